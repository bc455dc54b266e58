#include "AliasFile.h"

#include "platform/classlib/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace archive {

namespace {

const QString kGeneral = QStringLiteral("General");

} // namespace

QString aliasFilePath()
{
    const QString overridden = qEnvironmentVariable("ULV_ARCHIVE_ALIASES");
    if (!overridden.isEmpty())
        return overridden;
    return QFileInfo(classlib::SettingsStore::machineFilePath()).dir().filePath(QStringLiteral("ArchiveAliases.ini"));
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
        const QString backend = settings.value(QStringLiteral("Backend"), QStringLiteral("sqlite")).toString().toLower();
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
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(QStringLiteral("Ulvenor"));
}

} // namespace archive
