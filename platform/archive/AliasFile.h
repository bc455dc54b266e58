#pragma once
// The archive alias file: which database each storage alias names. It is an INI file beside
// the machine settings ("<first of $XDG_CONFIG_DIRS>/ZOV/ArchiveAliases.ini"), or beside the
// user's when the user has one, one section per alias:
//     [Demo]
//     Backend=sqlite
//     Location=demo-archive.db         ; relative to the alias file's folder
//     [Station]
//     Backend=postgresql
//     Host=archive-host                ; or a socket folder
//     Port=5432
//     Database=zovarc
//     User=operator                    ; the password comes from the PostgreSQL password
//                                      ; file (~/.pgpass) unless Password= is given here
// and an optional [General] section with ExportFolder=, the folder under which export
// and report files named by write rules are placed. No credential is built in.

#include <QString>
#include <QStringList>

#include <optional>

namespace archive {

enum class Backend { SQLite, PostgreSQL };

struct AliasConfig {
    QString alias;
    Backend backend = Backend::SQLite;
    // SQLite: the database file (absolute). PostgreSQL: the database name.
    QString location;
    QString host;
    int port = 5432;
    QString user;
    QString password;
};

// The alias file the program reads: the one ULV_ARCHIVE_ALIASES names, else the user's own
// ("$XDG_CONFIG_HOME/ZOV/ArchiveAliases.ini") when there is one, else the machine's.
QString aliasFilePath();
// The alias file a tool run by this user writes: the one ULV_ARCHIVE_ALIASES names, else the
// user's own; never the machine's.
QString userAliasFilePath();
// Adds a SQLite alias for dbFile to userAliasFilePath(); a new user file starts as a copy of
// the machine's, so that the aliases read before stay. False with *error when it fails.
bool addSqliteAlias(const QString &alias, const QString &dbFile, QString *error = nullptr);
// "An archive configuration exists": the alias file is there and names at least one alias.
bool configurationExists();
// Why there is no configuration, naming the alias files looked for; empty when there is one.
QString whyNotConfigured();
QStringList aliasNames(const QString &aliasFile = aliasFilePath());
// The alias (case-insensitive), or nothing when it is unknown or its backend is not known.
std::optional<AliasConfig> findAlias(const QString &alias, const QString &aliasFile = aliasFilePath());
// The configured export folder, else "<Documents>/Ulvenor".
QString exportFolder(const QString &aliasFile = aliasFilePath());

} // namespace archive
