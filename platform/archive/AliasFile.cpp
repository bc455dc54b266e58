#include "AliasFile.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace archive {

namespace {

const QString kGeneral = QStringLiteral("General");
const QString kFileName = QStringLiteral("ArchiveAliases.ini");

QString machineAliasFilePath()
{
    return QFileInfo(classlib::SettingsStore::machineFilePath()).dir().filePath(kFileName);
}

} // namespace

QString aliasFilePath()
{
    const QString own = userAliasFilePath();
    if (!qEnvironmentVariable("ULV_ARCHIVE_ALIASES").isEmpty() || QFileInfo(own).isFile())
        return own;
    return machineAliasFilePath();
}

QString userAliasFilePath()
{
    const QString overridden = qEnvironmentVariable("ULV_ARCHIVE_ALIASES");
    if (!overridden.isEmpty())
        return overridden;
    return QFileInfo(classlib::SettingsStore::userFilePath()).dir().filePath(kFileName);
}

bool addSqliteAlias(const QString &alias, const QString &dbFile, QString *error)
{
    const QString file = userAliasFilePath();
    QDir().mkpath(QFileInfo(file).absolutePath());
    const QString machine = machineAliasFilePath();
    // Written through the settings store: atomically, and never over a file it cannot read.
    if (!QFileInfo(file).exists() && QFileInfo(machine).isFile()) {
        QByteArray bytes;
        if (!classlib::readRegularFile(machine, &bytes, error) || !classlib::writeFileAtomically(file, bytes, error))
            return false;
    }
    classlib::SettingsStore store(file, true);
    return store.apply({{alias, QStringLiteral("Backend"), QStringLiteral("sqlite")},
                        {alias, QStringLiteral("Location"), QFileInfo(dbFile).absoluteFilePath()}},
                       error);
}

bool configurationExists()
{
    return !aliasNames().isEmpty();
}

QStringList aliasNames(const QString &aliasFile)
{
    if (!QFileInfo(aliasFile).isFile())
        return {};
    QSettings settings(aliasFile, QSettings::IniFormat);
    QStringList names = settings.childGroups();
    names.removeIf([](const QString &n) { return n.compare(kGeneral, Qt::CaseInsensitive) == 0; });
    return names;
}

std::optional<AliasConfig> findAlias(const QString &alias, const QString &aliasFile)
{
    if (alias.isEmpty() || !QFileInfo(aliasFile).isFile())
        return std::nullopt;
    QSettings settings(aliasFile, QSettings::IniFormat);
    for (const QString &group : settings.childGroups()) {
        if (group.compare(alias, Qt::CaseInsensitive) != 0 || group.compare(kGeneral, Qt::CaseInsensitive) == 0)
            continue;
        settings.beginGroup(group);
        AliasConfig config;
        config.alias = group;
        const QString backend =
            settings.value(QStringLiteral("Backend"), QStringLiteral("sqlite")).toString().toLower();
        if (backend == QLatin1String("sqlite")) {
            config.backend = Backend::SQLite;
            const QString location = settings.value(QStringLiteral("Location")).toString();
            if (location.isEmpty())
                return std::nullopt;
            config.location = QFileInfo(aliasFile).dir().absoluteFilePath(location);
        } else if (backend == QLatin1String("postgresql")) {
            config.backend = Backend::PostgreSQL;
            config.location = settings.value(QStringLiteral("Database")).toString();
            config.host = settings.value(QStringLiteral("Host")).toString();
            config.port = settings.value(QStringLiteral("Port"), 5432).toInt();
            config.user = settings.value(QStringLiteral("User")).toString();
            config.password = settings.value(QStringLiteral("Password")).toString();
            if (config.location.isEmpty())
                return std::nullopt;
        } else {
            return std::nullopt;
        }
        return config;
    }
    return std::nullopt;
}

QString exportFolder(const QString &aliasFile)
{
    if (QFileInfo(aliasFile).isFile()) {
        QSettings settings(aliasFile, QSettings::IniFormat);
        const QString folder = settings.value(kGeneral + QStringLiteral("/ExportFolder")).toString();
        if (!folder.isEmpty())
            return QFileInfo(aliasFile).dir().absoluteFilePath(folder);
    }
    // Never a relative folder: it would name one in the working folder, the program's own.
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty() || QDir::isRelativePath(documents))
        documents = QDir::homePath();
    return QDir(documents).filePath(QStringLiteral("Ulvenor"));
}

} // namespace archive
