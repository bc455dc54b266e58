#include "SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace classlib {

namespace {

QStringList keyParts(const QString &keyPath)
{
    QString k = keyPath;
    k.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return k.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

QString findCi(const QStringList &names, const QString &name)
{
    for (const QString &n : names)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return n;
    return QString();
}

// The stored spelling of the key path; parts not stored yet keep the given spelling.
// Leaves `settings` in the root group.
QString groupPath(QSettings &settings, const QString &keyPath, bool *exists = nullptr)
{
    QStringList out;
    bool found = true;
    int depth = 0;
    for (const QString &part : keyParts(keyPath)) {
        const QString stored = found ? findCi(settings.childGroups(), part) : QString();
        if (stored.isEmpty())
            found = false;
        out << (stored.isEmpty() ? part : stored);
        settings.beginGroup(out.last());
        ++depth;
    }
    while (depth-- > 0)
        settings.endGroup();
    if (exists)
        *exists = found;
    return out.join(QLatin1Char('/'));
}

QString valueKey(QSettings &settings, const QString &keyPath, const QString &valueName, bool *exists)
{
    bool groupFound = false;
    const QString group = groupPath(settings, keyPath, &groupFound);
    QString name = valueName;
    bool found = false;
    if (groupFound) {
        settings.beginGroup(group);
        const QString stored = findCi(settings.childKeys(), valueName);
        settings.endGroup();
        if (!stored.isEmpty()) {
            name = stored;
            found = true;
        }
    }
    if (exists)
        *exists = found;
    return group.isEmpty() ? name : group + QLatin1Char('/') + name;
}

QString configHome()
{
    const QString env = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!env.isEmpty() && QDir::isAbsolutePath(env))
        return env;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString configDir()
{
    for (const QString &d : qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d))
            return d;
    return QStringLiteral("/etc/xdg");
}

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

SettingsStore::SettingsStore(QString filePath, bool writable) : m_path(std::move(filePath)), m_writable(writable) {}

QString SettingsStore::userFilePath()
{
    return configHome() + QStringLiteral("/ZOV/Ulvenor.ini");
}

QString SettingsStore::machineFilePath()
{
    return configDir() + QStringLiteral("/ZOV/Ulvenor.ini");
}

SettingsStore SettingsStore::user()
{
    return SettingsStore(userFilePath(), true);
}

SettingsStore SettingsStore::machine(bool writable)
{
    return SettingsStore(machineFilePath(), writable);
}

bool SettingsStore::contains(const QString &keyPath, const QString &valueName) const
{
    QString v;
    return readString(keyPath, valueName, v);
}

bool SettingsStore::readString(const QString &keyPath, const QString &valueName, QString &value) const
{
    if (!QFileInfo::exists(m_path))
        return false;
    QSettings s(m_path, QSettings::IniFormat);
    bool exists = false;
    const QString key = valueKey(s, keyPath, valueName, &exists);
    if (!exists)
        return false;
    value = s.value(key).toString();
    return true;
}

QString SettingsStore::readString(const QString &keyPath, const QString &valueName, const QString &defaultValue) const
{
    QString v;
    return readString(keyPath, valueName, v) ? v : defaultValue;
}

int SettingsStore::readInt(const QString &keyPath, const QString &valueName, int defaultValue) const
{
    QString v;
    if (!readString(keyPath, valueName, v))
        return defaultValue;
    bool ok = false;
    const int i = v.trimmed().toInt(&ok);
    return ok ? i : defaultValue;
}

bool SettingsStore::writeString(const QString &keyPath, const QString &valueName, const QString &value, QString *error)
{
    if (!m_writable)
        return fail(error, QStringLiteral("Хранилище настроек %1 доступно только для чтения").arg(m_path));
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return fail(error, QStringLiteral("Не удалось создать папку для %1").arg(m_path));
    QSettings s(m_path, QSettings::IniFormat);
    const QString key = valueKey(s, keyPath, valueName, nullptr);
    s.setValue(key, value);
    s.sync();
    if (s.status() != QSettings::NoError)
        return fail(error, QStringLiteral("Не удалось записать настройки в %1").arg(m_path));
    return true;
}

bool SettingsStore::writeInt(const QString &keyPath, const QString &valueName, int value, QString *error)
{
    return writeString(keyPath, valueName, QString::number(value), error);
}

bool SettingsStore::removeValue(const QString &keyPath, const QString &valueName, QString *error)
{
    if (!m_writable)
        return fail(error, QStringLiteral("Хранилище настроек %1 доступно только для чтения").arg(m_path));
    if (!QFileInfo::exists(m_path))
        return true;
    QSettings s(m_path, QSettings::IniFormat);
    bool exists = false;
    const QString key = valueKey(s, keyPath, valueName, &exists);
    if (!exists)
        return true;
    s.remove(key);
    s.sync();
    if (s.status() != QSettings::NoError)
        return fail(error, QStringLiteral("Не удалось записать настройки в %1").arg(m_path));
    return true;
}

QStringList SettingsStore::valueNames(const QString &keyPath) const
{
    if (!QFileInfo::exists(m_path))
        return {};
    QSettings s(m_path, QSettings::IniFormat);
    bool exists = false;
    const QString group = groupPath(s, keyPath, &exists);
    if (!exists)
        return {};
    s.beginGroup(group);
    return s.childKeys();
}

QStringList SettingsStore::subKeys(const QString &keyPath) const
{
    if (!QFileInfo::exists(m_path))
        return {};
    QSettings s(m_path, QSettings::IniFormat);
    bool exists = false;
    const QString group = groupPath(s, keyPath, &exists);
    if (!exists)
        return {};
    s.beginGroup(group);
    return s.childGroups();
}

} // namespace classlib
