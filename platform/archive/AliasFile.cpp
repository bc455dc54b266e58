/*
 * Finds the archive alias file and reads or extends it through the settings store. Lookups take
 * the ULV_ARCHIVE_ALIASES override first, then the user's file if it is a regular file, then the
 * machine's. Writes go only to the override or the user's file, which is seeded from the machine's
 * on its first write. Each reader checks for a regular file before it opens a store, so a missing
 * or special file gives an empty answer rather than an error. Section names are the aliases,
 * except General, which holds the export folder.
 */
#include "AliasFile.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace archive {

namespace {

// Section for settings that cover the whole file; it is matched case-insensitively, so it is never
// taken for an alias.
const QString kGeneral = QStringLiteral("General");
const QString kFileName = QStringLiteral("ArchiveAliases.ini");

// Built from the folder of the machine settings file; that file's own name is not used.
QString machineAliasFilePath()
{
    return QFileInfo(classlib::SettingsStore::machineFilePath()).dir().filePath(kFileName);
}

// Read through the settings store, as it is written: one reader and writer of the format, and a
// FIFO at the name is refused rather than waited on.
classlib::SettingsStore aliasStore(const QString &aliasFile)
{
    return classlib::SettingsStore(aliasFile, false);
}

QStringList sections(const classlib::SettingsStore &store)
{
    // Top-level groups of the file minus General: for example [General], [Demo] and [Station] give
    // Demo and Station.
    QStringList names = store.subKeys(QString());
    names.removeIf([](const QString &n) { return n.compare(kGeneral, Qt::CaseInsensitive) == 0; });
    return names;
}

} // namespace

// An override is returned even when its file does not exist, so whyNotConfigured reports that
// exact file. The user's own file wins only when it is a regular file.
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
    // The folder is made first so that both the seeding copy and the store can create the file
    // there.
    QDir().mkpath(QFileInfo(file).absolutePath());
    const QString machine = machineAliasFilePath();
    // Written through the settings store: atomically, and never over a file it cannot read.
    if (!QFileInfo(file).exists() && QFileInfo(machine).isFile()) {
        // The machine file is copied byte for byte, so every alias it named stays visible once the
        // user's file shadows it. A failed read or write stops here, before the alias is added.
        QByteArray bytes;
        if (!classlib::readRegularFile(machine, &bytes, error) || !classlib::writeFileAtomically(file, bytes, error))
            return false;
    }
    classlib::SettingsStore store(file, true);
    // Both keys are written in one apply call under the alias's section. Location is stored
    // absolute, so findAlias's rule for relative paths leaves it as it is.
    return store.apply({{alias, QStringLiteral("Backend"), QStringLiteral("sqlite")},
                        {alias, QStringLiteral("Location"), QFileInfo(dbFile).absoluteFilePath()}},
                       error);
}

bool configurationExists()
{
    // Follows aliasNames' rules: a file that is missing, not regular, or has only General counts
    // as no configuration.
    return !aliasNames().isEmpty();
}

QString whyNotConfigured()
{
    const QString file = aliasFilePath();
    const QFileInfo info(file);
    const bool named = !qEnvironmentVariable("ULV_ARCHIVE_ALIASES").isEmpty();
    // With the override set, only the named file is reported. Otherwise both places are named: the
    // user's path and the machine path that aliasFilePath fell back to.
    if (!info.exists()) {
        if (named)
            return QStringLiteral("файл псевдонимов архива \"%1\" (ULV_ARCHIVE_ALIASES) не найден").arg(file);
        return QStringLiteral("нет файла псевдонимов архива ни у пользователя (\"%1\"), ни у машины (\"%2\"); "
                              "другой файл задаёт ULV_ARCHIVE_ALIASES")
            .arg(userAliasFilePath(), file);
    }
    // The path exists but is not a regular file, for example a folder or a FIFO.
    if (!info.isFile())
        return QStringLiteral("\"%1\" на месте файла псевдонимов архива — не обычный файл").arg(file);
    if (!info.isReadable())
        return QStringLiteral("файл псевдонимов архива \"%1\" не читается: нет прав").arg(file);
    if (aliasNames(file).isEmpty())
        return QStringLiteral("файл псевдонимов архива \"%1\" не называет ни одного архива").arg(file);
    // An empty string means the file is configured, which agrees with configurationExists for the
    // same file.
    return {};
}

QStringList aliasNames(const QString &aliasFile)
{
    if (!QFileInfo(aliasFile).isFile())
        return {};
    return sections(aliasStore(aliasFile));
}

std::optional<AliasConfig> findAlias(const QString &alias, const QString &aliasFile)
{
    if (alias.isEmpty() || !QFileInfo(aliasFile).isFile())
        return std::nullopt;
    const classlib::SettingsStore store = aliasStore(aliasFile);
    // The first section that matches case-insensitively decides. The result keeps the file's
    // spelling: asking for demo finds [Demo] and returns Demo.
    for (const QString &group : sections(store)) {
        if (group.compare(alias, Qt::CaseInsensitive) != 0)
            continue;
        AliasConfig config;
        config.alias = group;
        // A missing Backend means sqlite, and the value is lowercased, so SQLite and SQLITE both
        // match.
        const QString backend = store.readString(group, QStringLiteral("Backend"), QStringLiteral("sqlite")).toLower();
        if (backend == QLatin1String("sqlite")) {
            config.backend = Backend::SQLite;
            const QString location = store.readString(group, QStringLiteral("Location"));
            if (location.isEmpty())
                return std::nullopt;
            // A relative Location is resolved against the alias file's folder, not the working
            // folder. An absolute one passes through unchanged.
            config.location = QFileInfo(aliasFile).dir().absoluteFilePath(location);
        } else if (backend == QLatin1String("postgresql")) {
            config.backend = Backend::PostgreSQL;
            config.location = store.readString(group, QStringLiteral("Database"));
            config.host = store.readString(group, QStringLiteral("Host"));
            config.port = store.readInt(group, QStringLiteral("Port"), 5432);
            config.user = store.readString(group, QStringLiteral("User"));
            config.password = store.readString(group, QStringLiteral("Password"));
            // Host, user and password may be empty; only a missing database name rejects the
            // alias.
            if (config.location.isEmpty())
                return std::nullopt;
        } else {
            // An unrecognised backend gives no configuration at all.
            return std::nullopt;
        }
        return config;
    }
    return std::nullopt;
}

QString exportFolder(const QString &aliasFile)
{
    // ExportFolder is resolved like Location, relative to the alias file's folder.
    if (QFileInfo(aliasFile).isFile()) {
        const QString folder = aliasStore(aliasFile).readString(kGeneral, QStringLiteral("ExportFolder"));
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
