// ulvenor-archive-seed: makes (or adds to) an archive with a day of demo data.
//
//   ulvenor-archive-seed [--alias Demo] [--db FILE] [--day YYYY-MM-DD] [--log-rows N]
//
// With --db the alias is added as a SQLite archive in FILE to the user's own alias file, or to
// the one ULV_ARCHIVE_ALIASES names (where the alias names another archive already, nothing is
// filled); without it the alias must exist (SQLite or PostgreSQL). The day is today (UTC)
// unless given.

#include "Seed.h"

#include "platform/archive/AliasFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fills an archive with a day of demo data."));
    parser.addHelpOption();
    const QCommandLineOption alias(QStringLiteral("alias"), QStringLiteral("Storage alias."), QStringLiteral("name"),
                                   QStringLiteral("Demo"));
    const QCommandLineOption dbFile(QStringLiteral("db"), QStringLiteral("SQLite archive file to register."),
                                    QStringLiteral("file"));
    const QCommandLineOption day(QStringLiteral("day"), QStringLiteral("Day to fill (UTC)."),
                                 QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption rows(QStringLiteral("log-rows"), QStringLiteral("Operational-log rows."),
                                  QStringLiteral("n"), QStringLiteral("240"));
    parser.addOptions({alias, dbFile, day, rows});
    parser.process(app);
    QTextStream err(stderr);

    if (parser.isSet(dbFile)) {
        const std::optional<archive::AliasConfig> known =
            archive::findAlias(parser.value(alias), archive::aliasFilePath());
        const QString wanted = QFileInfo(parser.value(dbFile)).absoluteFilePath();
        if (!known) {
            // Into the user's own alias file (or the one ULV_ARCHIVE_ALIASES names), never the
            // machine's.
            QString error;
            if (!archive::addSqliteAlias(parser.value(alias), parser.value(dbFile), &error)) {
                err << "Cannot add the alias: " << error << "\n";
                return 1;
            }
        } else if (known->backend != archive::Backend::SQLite ||
                   QFileInfo(known->location).absoluteFilePath() != wanted) {
            // The file named is the one filled, or none: filling the alias's other archive
            // would put a demo day into a database the caller did not name.
            err << "The alias " << parser.value(alias) << " in " << archive::aliasFilePath()
                << " names another archive (" << known->location << "), not " << wanted
                << ": nothing filled. Give another --alias, or remove that "
                << "alias.\n";
            return 1;
        }
    }
    const QString aliasFile = archive::aliasFilePath();
    archive::ArchiveDatabase db;
    if (!db.open(parser.value(alias), aliasFile)) {
        err << "Cannot open archive " << parser.value(alias) << ": " << db.lastError() << "\n";
        return 1;
    }
    seed::Options options;
    QDate date = QDateTime::currentDateTimeUtc().date();
    if (parser.isSet(day)) {
        date = QDate::fromString(parser.value(day), Qt::ISODate);
        if (!date.isValid()) {
            err << "Bad day " << parser.value(day) << "\n";
            return 1;
        }
    }
    options.dayStartMs = QDateTime(date, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    options.logRows = parser.value(rows).toInt();
    options.logEndMs = QDateTime::currentMSecsSinceEpoch();
    QString error;
    if (!seed::fillDemoDay(db, options, &error)) {
        err << "Writing the archive failed: " << error << "\n";
        return 1;
    }
    QTextStream(stdout) << "Archive " << parser.value(alias) << " filled for " << date.toString(Qt::ISODate) << " ("
                        << options.logRows << " log rows); alias file " << aliasFile << "\n";
    return 0;
}
