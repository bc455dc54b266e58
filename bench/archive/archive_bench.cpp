// Reads of a large operational log, SQLite and PostgreSQL side by side: the newest 1,000
// rows, one day's rows with a filter, the grid's first paint and the delay until a row added
// through another connection is seen. Prints a table (figures in docs/performance/archive.md).
//
//   archive_bench [--rows N]        (default 1,000,000 rows over 30 days)

#include "bench/common/BenchMachine.h"
#include "journals/ArchiveComponents.h"
#include "journals/OperLog.h"
#include "platform/archive/ArchiveLog.h"
#include "platform/archive/tests/PgCluster.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

// Fills an operational log through one alias with rows spread evenly over 30 days, then times four
// reads as medians of repeated runs and prints them as a table with one column per backend. main()
// writes an alias file for an SQLite database, and also for PostgreSQL when a local cluster
// starts. It points the archive at that file through an environment variable and runs measure()
// once per alias. measure() owns the storage, the filled database and the grids it builds. A
// failed connection or fill leaves that column's figures at zero.
constexpr qint64 kDay = 86'400'000;
const qint64 kStart = 1'780'012'800'000; // a UTC midnight

// Each figure is in milliseconds; dayRows is the number of rows the filtered one-day read
// returned.
struct Figures {
    double lastRead = 0, dayRead = 0, firstPaint = 0, changeSeen = 0;
    int dayRows = 0;
};

bool fill(archive::ArchiveDatabase &db, int rows)
{
    // Row spacing in ms: 30 days over 1,000,000 rows is 2,592 ms, so the last row falls just
    // before kStart plus 30 days. rows must be positive.
    const qint64 step = 30 * kDay / rows;
    QString sql;
    // Both statements generate i from 0 through rows - 1 and write time kStart + i * step,
    // category 1 to 7, and kvit set on every third row. The modulo operators have a space after %,
    // so arg() does not read them as placeholders. PostgreSQL's comparison yields a boolean, so
    // its CASE writes the same 0 or 1 that SQLite stores.
    if (db.backend() == archive::Backend::SQLite)
        sql = QStringLiteral(
            "WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < %1) "
            "INSERT INTO oper_log (time_ms, category, action, object, disp, opc_name, kvit) "
            "SELECT %2 + i * %3, 1 + i % 7, 'Событие ' || i, 'Северная\\10 кВ\\Ф-' || (i % 6), 'Иванов', "
            "'Северная\\10 кВ\\Q' || (i % 6), i % 3 = 0 FROM s");
    else
        sql = QStringLiteral(
            "INSERT INTO oper_log (time_ms, category, action, object, disp, opc_name, kvit) "
            "SELECT %2 + i * %3, 1 + i % 7, 'Событие ' || i, 'Северная\\10 кВ\\Ф-' || (i % 6), 'Иванов', "
            "'Северная\\10 кВ\\Q' || (i % 6), CASE WHEN i % 3 = 0 THEN 1 ELSE 0 END "
            "FROM generate_series(0::bigint, %1) AS i");
    QSqlQuery q(db.db());
    // The arguments fill %1, %2 and %3 in that order: the last index, the first time and the step.
    if (!q.exec(sql.arg(rows - 1).arg(kStart).arg(step))) {
        std::fprintf(stderr, "fill failed: %s\n", qPrintable(q.lastError().text()));
        return false;
    }
    // A long-lived archive has its log checkpointed and its statistics gathered.
    if (db.backend() == archive::Backend::PostgreSQL) {
        q.exec(QStringLiteral("ANALYZE oper_log"));
    } else {
        // Truncating the write-ahead log moves the inserted pages into the main database file
        // before any read is timed.
        q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        q.exec(QStringLiteral("ANALYZE"));
    }
    return true;
}

// Runs f the given number of times and returns the middle of the sorted wall times in ms. With 9
// runs that is the fifth fastest; with an even count it is the upper of the two middle values.
// runs must be at least 1.
template <typename F> double medianMs(int runs, F &&f)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        times << t.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

Figures measure(const QString &alias, int rows)
{
    Figures f;
    TzovArcStorage storage;
    // Errors are not thrown, so a failed connection shows up as Connected() false, which is
    // reported below.
    storage.setIsThrowError(false);
    storage.setAliasName(alias);
    storage.setConnected(true);
    if (!storage.Connected()) {
        std::fprintf(stderr, "cannot connect %s\n", qPrintable(alias));
        return f;
    }
    archive::ArchiveDatabase &db = *storage.database();
    // The log is filled on every call; there is one call per alias.
    if (!fill(db, rows))
        return f;
    const archive::CompiledFilter none;
    // The newest 1,000 rows, read with an empty filter.
    f.lastRead = medianMs(9, [&] { archive::readLastCount(db, 1000, none); });
    // Kvit 0 with category 1, 2, 5, 6 or 7 matches 10 rows in every 21 consecutive rows. One day
    // of 1,000,000 rows holds about 33,300 rows, so about 15,900 pass the filter.
    const archive::CompiledFilter filter = archive::compileLogFilter(QStringLiteral(
        "(\"Kvit\"=0) and ((\"Category\" >= 1 and \"Category\" <= 2) or (\"Category\" >= 5 and \"Category\" <= 7))"));
    f.dayRead = medianMs(9, [&] {
        // Reads the eleventh day: from kStart plus 10 days to one ms before kStart plus 11 days.
        f.dayRows = int(archive::readBetween(db, kStart + 10 * kDay, kStart + 11 * kDay - 1, filter).size());
    });

    // The grid: the newest 1,000 rows read and drawn once.
    f.firstPaint = medianMs(5, [&] {
        // A fresh grid is built on each run, so construction is timed as well; grab() forces a
        // render into a pixmap.
        TzovArcOperLog grid;
        grid.resize(1000, 700);
        grid.setEventCount(1000);
        grid.loaded();
        grid.setStorage(&storage);
        grid.grab();
    });

    // A row through another connection until the grid's reader has it.
    TzovArcOperLog grid;
    grid.setEventCount(1000);
    grid.loaded();
    grid.setStorage(&storage);
    // A second database handle on the same alias acts as the other connection, separate from the
    // storage's own handle.
    archive::ArchiveDatabase other;
    other.open(alias);
    archive::ArchiveWriter writer(other);
    f.changeSeen = medianMs(5, [&] {
        // The spy is attached before the write, so a notification that arrives during addLogEntry
        // is not missed.
        QSignalSpy spy(&grid, &TzovArcOperLog::OnLogAfterChange);
        archive::LogRow r;
        // 31 days after kStart lies past every filled row, so the new row is always the newest.
        r.timeMs = kStart + 31 * kDay;
        r.action = QStringLiteral("Новое");
        writer.addLogEntry(r);
        // With SQLite the figure is the write plus one explicit poll. With PostgreSQL it is the
        // write plus the wait for OnLogAfterChange, up to 5 s.
        if (db.backend() == archive::Backend::SQLite)
            db.poll(); // the timer's poll; it runs every MinIntervalUpdate seconds
        else
            spy.wait(5000);
    });
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    benchmachine::reportAtStartAndExit("archive_bench");
    // Offscreen is used unless the caller set a platform, so the grids can be built without a
    // display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    int rows = 1'000'000;
    const QStringList args = app.arguments();
    // --rows takes the argument that follows it; when none follows, the default stays.
    if (const qsizetype i = args.indexOf(QStringLiteral("--rows")); i >= 0 && i + 1 < args.size())
        rows = args.at(i + 1).toInt();

    QTemporaryDir dir;
    const QString aliasFile = dir.filePath(QStringLiteral("aliases.ini"));
    // Set before any storage connects, so every alias lookup in this run reads the temporary file.
    qputenv("ULV_ARCHIVE_ALIASES", aliasFile.toUtf8());
    archivetest::PgCluster pg;
    QString why;
    // When no cluster could be started, why receives the reason.
    const bool havePg = pg.start(&why);
    {
        // This QSettings object is destroyed at the end of the block, which writes the file before
        // measure() reads it.
        QSettings s(aliasFile, QSettings::IniFormat);
        s.setValue(QStringLiteral("Lite/Backend"), QStringLiteral("sqlite"));
        s.setValue(QStringLiteral("Lite/Location"), dir.filePath(QStringLiteral("bench.db")));
        if (havePg) {
            const archive::AliasConfig c = pg.alias();
            s.setValue(QStringLiteral("Pg/Backend"), QStringLiteral("postgresql"));
            s.setValue(QStringLiteral("Pg/Database"), c.location);
            s.setValue(QStringLiteral("Pg/Host"), c.host);
            s.setValue(QStringLiteral("Pg/Port"), c.port);
            s.setValue(QStringLiteral("Pg/User"), c.user);
        }
    }
    const Figures lite = measure(QStringLiteral("Lite"), rows);
    // Without PostgreSQL this stays at zero, and line() prints a dash in its place.
    Figures post;
    if (havePg)
        post = measure(QStringLiteral("Pg"), rows);
    else
        std::printf("PostgreSQL not measured: %s\n", qPrintable(why));

    QTextStream out(stdout);
    out << "Operational log of " << rows << " rows over 30 days; medians, ms\n";
    out << "| figure | SQLite | PostgreSQL |\n|---|---|---|\n";
    auto line = [&](const char *name, double a, double b) {
        out << "| " << name << " | " << QString::number(a, 'f', 1) << " | "
            << (havePg ? QString::number(b, 'f', 1) : QStringLiteral("-")) << " |\n";
    };
    line("newest 1,000 rows", lite.lastRead, post.lastRead);
    line("one day with a filter", lite.dayRead, post.dayRead);
    line("grid: read 1,000 and first paint", lite.firstPaint, post.firstPaint);
    line("change seen after the poll or notification", lite.changeSeen, post.changeSeen);
    // Only the SQLite count is printed; both backends read the same generated rows.
    out << "rows of the filtered day: " << lite.dayRows << "\n";
    return 0;
}
