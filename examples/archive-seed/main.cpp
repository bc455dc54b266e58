// ulvenor-archive-seed: makes (or adds to) an archive with a day of demo data.
//
//   ulvenor-archive-seed [--alias Demo] [--db FILE] [--day YYYY-MM-DD] [--log-rows N]
//
// With --db the alias is added to this machine's archive alias file as a SQLite archive in
// FILE (unless the alias is there already); without it the alias must exist (SQLite or
// PostgreSQL). The day is today (UTC) unless given.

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
    const QCommandLineOption dbFile(QStringLiteral("db"), QStringLiteral("SQLite archive file to register."), QStringLiteral("file"));
    const QCommandLineOption day(QStringLiteral("day"), QStringLiteral("Day to fill (UTC)."), QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption rows(QStringLiteral("log-rows"), QStringLiteral("Operational-log rows."), QStringLiteral("n"),
                                  QStringLiteral("240"));
    parser.addOptions({alias, dbFile, day, rows});
    parser.process(app);
    QTextStream err(stderr);

    const QString aliasFile = archive::aliasFilePath();
    if (parser.isSet(dbFile) && !archive::findAlias(parser.value(alias), aliasFile)) {
        QDir().mkpath(QFileInfo(aliasFile).absolutePath());
        QSettings s(aliasFile, QSettings::IniFormat);
        s.setValue(parser.value(alias) + QStringLiteral("/Backend"), QStringLiteral("sqlite"));
        s.setValue(parser.value(alias) + QStringLiteral("/Location"), QFileInfo(parser.value(dbFile)).absoluteFilePath());
        s.sync();
        if (s.status() != QSettings::NoError) {
            err << "Cannot write " << aliasFile << "\n";
            return 1;
        }
    }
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
    QString error;
    if (!seed::fillDemoDay(db, options, &error)) {
        err << "Writing the archive failed: " << error << "\n";
        return 1;
    }
    QTextStream(stdout) << "Archive " << parser.value(alias) << " filled for " << date.toString(Qt::ISODate) << " ("
                        << options.logRows << " log rows); alias file " << aliasFile << "\n";
    return 0;
}
