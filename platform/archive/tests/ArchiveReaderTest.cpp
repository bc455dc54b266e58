/*
 * Runs the archive reader, writer, alias lookup, time conversion and export against real databases
 * and files. The parameterised ArchiveBackend fixture runs each read test once on SQLite, in a new
 * temporary file, and once on PostgreSQL, on one cluster shared by the whole suite. Before each
 * test it writes the same ten log rows. A missing PostgreSQL server skips its cases, while any
 * other start failure fails them. The alias tests change ULV_ARCHIVE_ALIASES and the user and
 * machine alias files, then put the variable back.
 */
#include "PgCluster.h"

#include "platform/archive/AliasFile.h"
#include "platform/archive/ArchiveLog.h"
#include "platform/archive/ExportFiles.h"
#include "platform/archive/ViewData.h"
#include "platform/classlib/SettingsStore.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <limits>

using namespace archive;

namespace {

// Shared by every case of the suite; created in SetUpTestSuite and deleted in TearDownTestSuite.
archivetest::PgCluster *g_pg = nullptr;
// Why PostgreSQL is not running. A "FAILED: " prefix marks a start failure that must fail the
// PostgreSQL cases instead of skipping them.
QString g_pgSkip;

// Each call makes a new temporary folder, so each SQLite case starts from an empty database file.
AliasConfig sqliteAlias()
{
    AliasConfig c;
    c.alias = QStringLiteral("Test");
    c.backend = Backend::SQLite;
    c.location = testenv::makeTempDir() + QStringLiteral("/archive.db");
    return c;
}

constexpr qint64 kDay = 86'400'000;
// Fixture row i is stored at kT0 plus i minutes.
const qint64 kT0 = 1'780'000'000'000; // a fixed UTC instant

// Fixed object, dispatcher and OPC name values let the read tests check that text fields,
// including a backslash, survive the round trip.
LogRow row(qint64 t, int category, const QString &action, bool kvit = false)
{
    LogRow r;
    r.timeMs = t;
    r.category = category;
    r.action = action;
    r.object = QStringLiteral("Ячейка 1");
    r.disp = QStringLiteral("Иванов");
    r.opcName = QStringLiteral("Подстанция\\Ячейка 1");
    r.kvit = kvit;
    return r;
}

} // namespace

class ArchiveBackend : public ::testing::TestWithParam<Backend> {
protected:
    static void SetUpTestSuite()
    {
        // On Absent, g_pgSkip holds the reason without the prefix, so the PostgreSQL cases are
        // skipped.
        g_pg = new archivetest::PgCluster;
        if (g_pg->startForTest(&g_pgSkip) == archivetest::PgCluster::Start::Failed)
            g_pgSkip = QStringLiteral("FAILED: ") + g_pgSkip;
    }
    static void TearDownTestSuite()
    {
        delete g_pg;
        g_pg = nullptr;
    }

    void SetUp() override
    {
        // FAIL and GTEST_SKIP return from SetUp, and gtest then does not run the test body.
        if (GetParam() == Backend::PostgreSQL) {
            if (!g_pg->running()) {
                if (g_pgSkip.startsWith(QLatin1String("FAILED")))
                    FAIL() << g_pgSkip.toStdString();
                GTEST_SKIP() << g_pgSkip.toStdString();
            }
            m_config = g_pg->alias();
        } else {
            m_config = sqliteAlias();
        }
        ASSERT_TRUE(m_db.open(m_config)) << m_db.lastError().toStdString();
        // The cluster lives across cases, so its tables are emptied. RESTART IDENTITY restarts the
        // id sequences so each case sees the same ids.
        if (GetParam() == Backend::PostgreSQL) {
            QSqlQuery q(m_db.db());
            ASSERT_TRUE(q.exec(QStringLiteral(
                "TRUNCATE oper_log, log_category, measurement, event, parameter, view_group RESTART IDENTITY")));
        }
        // Ten rows written in one transaction: category i % 5 + 1, acknowledged when i % 3 == 0
        // (rows 0, 3, 6 and 9). A positive return is the new row's id.
        ArchiveWriter w(m_db);
        ASSERT_TRUE(w.begin());
        // Ten rows a minute apart; every third one acknowledged.
        for (int i = 0; i < 10; ++i)
            ASSERT_GT(w.addLogEntry(row(kT0 + i * 60'000, i % 5 + 1, QStringLiteral("Событие %1").arg(i), i % 3 == 0)),
                      0);
        // Only category 3 gets a caption, so categoryCaption(4) finds none.
        ASSERT_TRUE(w.setCategory(3, QStringLiteral("Важное")));
        ASSERT_TRUE(w.commit());
    }

    AliasConfig m_config;
    ArchiveDatabase m_db;
};

// A window file's EventCount asks for any number of rows; one read gives at most the bound.
TEST_P(ArchiveBackend, ALastCountPastTheBoundReadsTheBoundsNewestRows)
{
    // The row bound belongs to the reader, so one backend is enough.
    if (GetParam() != Backend::SQLite)
        GTEST_SKIP() << "the bound is the reader's, whatever the database";
    // With the ten rows of the fixture, one row past the bound, in one statement.
    QSqlQuery q(m_db.db());
    // The recursive CTE counts i from 10 to kMaxLastCountRows and inserts one row per i, at kT0
    // plus i minutes, with action i. Together with the ten fixture rows that is kMaxLastCountRows
    // + 1 rows.
    ASSERT_TRUE(q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                      "INSERT INTO oper_log (time_ms, action) SELECT %2 + i * 60000, i FROM n")
                           .arg(kMaxLastCountRows)
                           .arg(kT0)));
    // The bound, one past it and INT_MAX all return exactly the bound. The dropped row is the
    // oldest, "Событие 0", and rows come back oldest first.
    for (const int count : {kMaxLastCountRows, kMaxLastCountRows + 1, std::numeric_limits<int>::max()}) {
        const QList<LogRow> rows = readLastCount(m_db, count, CompiledFilter{});
        ASSERT_EQ(rows.size(), kMaxLastCountRows) << count;
        EXPECT_EQ(rows.first().action, QStringLiteral("Событие 1"));
        EXPECT_EQ(rows.last().action, QString::number(kMaxLastCountRows));
    }
}

TEST_P(ArchiveBackend, ReadsTheNewestRowsAndRangesOldestFirst)
{
    // The newest three come back oldest first: rows 7, 8 and 9. Row 9 is acknowledged because 9 %
    // 3 == 0.
    const QList<LogRow> last = readLastCount(m_db, 3, CompiledFilter{});
    ASSERT_EQ(last.size(), 3);
    EXPECT_EQ(last.at(0).action, QStringLiteral("Событие 7"));
    EXPECT_EQ(last.at(2).action, QStringLiteral("Событие 9"));
    EXPECT_EQ(last.at(2).object, QStringLiteral("Ячейка 1"));
    EXPECT_EQ(last.at(2).opcName, QStringLiteral("Подстанция\\Ячейка 1"));
    EXPECT_TRUE(last.at(2).kvit);

    // Both ends are inclusive. 120000 ms and 240000 ms are rows 2 and 4, giving rows 2, 3 and 4.
    const QList<LogRow> range = readBetween(m_db, kT0 + 120'000, kT0 + 240'000, CompiledFilter{});
    ASSERT_EQ(range.size(), 3);
    EXPECT_EQ(range.first().action, QStringLiteral("Событие 2"));

    // Trace: category 2 or 3 means rows 1, 2, 6 and 7. Row 6 is acknowledged, which leaves 1, 2
    // and 7.
    const QList<LogRow> filtered =
        readLastCount(m_db, 100,
                      compileLogFilter(QStringLiteral("(\"Kvit\"=0) and "
                                                      "(\"Category\" >= 2 and \"Category\" <= 3)")));
    QStringList actions;
    for (const LogRow &r : filtered)
        actions << r.action;
    EXPECT_EQ(actions,
              (QStringList{QStringLiteral("Событие 1"), QStringLiteral("Событие 2"), QStringLiteral("Событие 7")}));
    // A date-time in a filter, as text or as the class library's days, selects by the stored time.
    const QString from =
        QDateTime::fromMSecsSinceEpoch(kT0 + 420'000, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const double until = fromStoredTime(kT0 + 480'000, false);
    const QList<LogRow> late = readLastCount(
        m_db, 100,
        compileLogFilter(QStringLiteral("DateTime >= '%1' and \"DateTime\" <= %2").arg(from).arg(until, 0, 'f', 10)));
    ASSERT_EQ(late.size(), 2);
    EXPECT_EQ(late.at(0).action, QStringLiteral("Событие 7"));
    EXPECT_EQ(late.at(1).action, QStringLiteral("Событие 8"));

    EXPECT_EQ(categoryCaption(m_db, 3).value_or(QString()), QStringLiteral("Важное"));
    EXPECT_FALSE(categoryCaption(m_db, 4).has_value());
}

TEST_P(ArchiveBackend, InjectionAttemptsSelectNothingAndChangeNothing)
{
    // Each text is refused by the compiler. Reading with the invalid filter returns no rows
    // instead of running unfiltered.
    for (const char *text : {"1=1; DROP TABLE oper_log", "Kvit = 0; DELETE FROM oper_log", "Disp = '' or ''=''",
                             "Kvit = 0 -- x", "Kvit = 0 /* */ or 1=1"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(readLastCount(m_db, 100, compileLogFilter(QString::fromUtf8(text))).isEmpty());
    }
    // A quote inside a text literal is data, not SQL.
    EXPECT_TRUE(
        readLastCount(m_db, 100, compileLogFilter(QStringLiteral("Disp = 'x''; DROP TABLE oper_log; --'"))).isEmpty());
    // All ten rows are still there afterwards.
    EXPECT_EQ(readLastCount(m_db, 100, CompiledFilter{}).size(), 10);
}

TEST_P(ArchiveBackend, FiltersTheGrammarAcceptsRunOnEveryBackend)
{
    // As many comparisons as the grammar takes, and the extremes of a 32-bit column.
    QStringList categories{QStringLiteral("Category = 3")};
    for (int i = 0; i < kMaxFilterComparisons - 3; ++i)
        categories << QStringLiteral("Category = %1").arg(i % 2 ? -2147483648LL : 2147483647LL);
    const CompiledFilter f =
        compileLogFilter(QStringLiteral("(%1) and Kvit = 0 and Id > 0").arg(categories.join(QStringLiteral(" or "))));
    ASSERT_TRUE(f.valid) << f.error.toStdString();
    ASSERT_EQ(f.params.size(), kMaxFilterComparisons);
    QString error;
    // An empty error means the statement with every parameter bound ran on this backend.
    const QList<LogRow> rows = readLastCount(m_db, 100, f, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    QStringList actions;
    for (const LogRow &r : rows)
        actions << r.action;
    // Only category 3 can match: rows 2 and 7, both unacknowledged and both with ids above 0.
    EXPECT_EQ(actions, (QStringList{QStringLiteral("Событие 2"), QStringLiteral("Событие 7")}));
}

TEST_P(ArchiveBackend, AcknowledgementAndInsertThroughAnotherConnectionAreSeen)
{
    // A second connection to the same database makes the changes that m_db must notice.
    ArchiveDatabase other;
    ASSERT_TRUE(other.open(m_config));
    QSignalSpy spy(&m_db, &ArchiveDatabase::changed);
    ArchiveWriter w(other);
    const qint64 id = w.addLogEntry(row(kT0 + 3'600'000, 1, QStringLiteral("Новое")));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(w.acknowledge(id, QStringLiteral("Петров"), kT0 + 3'700'000));
    // SQLite changes are seen only when poll is called: the first poll reports the change, a
    // second finds nothing new, and changed fires once. PostgreSQL delivers the signal on its own,
    // and spy.wait runs the event loop for up to 5 s.
    if (GetParam() == Backend::SQLite) {
        EXPECT_TRUE(m_db.poll());
        EXPECT_FALSE(m_db.poll());
        EXPECT_EQ(spy.count(), 1);
    } else {
        ASSERT_TRUE(spy.wait(5000));
    }
    // value(0) yields a default row when nothing is read, so the checks fail instead of crashing.
    const LogRow newest = readLastCount(m_db, 1, CompiledFilter{}).value(0);
    EXPECT_EQ(newest.id, id);
    EXPECT_TRUE(newest.kvit);
    EXPECT_EQ(newest.kvitDisp, QStringLiteral("Петров"));
    EXPECT_EQ(newest.kvitTimeMs.value_or(0), kT0 + 3'700'000);
}

INSTANTIATE_TEST_SUITE_P(Backends, ArchiveBackend, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto &info) { return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL"; });

TEST(ArchiveTime, StoredUtcMeetsTheClassLibraryDateTimeWithAndWithoutShift)
{
    // 2026-05-28 20:26:40 UTC.
    const qint64 ms = 1'780'000'000'000;
    // Without shift, the stored UTC instant decodes to the same wall clock, and it converts back
    // to the same milliseconds.
    const classlib::TDateTime utc = fromStoredTime(ms, false);
    int h = 0, m = 0, s = 0, z = 0;
    classlib::decodeTime(utc, h, m, s, z);
    EXPECT_EQ(h * 3600 + m * 60 + s, 20 * 3600 + 26 * 60 + 40);
    EXPECT_EQ(toStoredTime(utc, false), ms);
    const classlib::TDateTime local = fromStoredTime(ms, true);
    EXPECT_EQ(toStoredTime(local, true), ms);
    // Local minus UTC, in days times 86400, is the local UTC offset in seconds at that instant,
    // within 0.01 s.
    const int offset = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().offsetFromUtc();
    EXPECT_NEAR((local - utc) * 86400.0, offset, 0.01);
}

TEST(ArchiveAliases, TheAliasFileNamesBackendsAndLocations)
{
    const QString dir = testenv::makeTempDir();
    const QString file = dir + QStringLiteral("/aliases.ini");
    {
        QSettings s(file, QSettings::IniFormat);
        s.setValue(QStringLiteral("Demo/Backend"), QStringLiteral("sqlite"));
        s.setValue(QStringLiteral("Demo/Location"), QStringLiteral("db/demo.db"));
        s.setValue(QStringLiteral("Station/Backend"), QStringLiteral("postgresql"));
        s.setValue(QStringLiteral("Station/Database"), QStringLiteral("zovarc"));
        s.setValue(QStringLiteral("Station/User"), QStringLiteral("operator"));
        s.setValue(QStringLiteral("Odd/Backend"), QStringLiteral("oracle"));
        s.setValue(QStringLiteral("General/ExportFolder"), QStringLiteral("out"));
    }
    // Names come back sorted. The General section is not an alias, and Odd is listed although its
    // backend is unknown.
    EXPECT_EQ(aliasNames(file),
              (QStringList{QStringLiteral("Demo"), QStringLiteral("Odd"), QStringLiteral("Station")}));
    // Lookup ignores case ("demo" finds Demo). A relative location resolves against the alias
    // file's folder.
    const auto demo = findAlias(QStringLiteral("demo"), file);
    ASSERT_TRUE(demo);
    EXPECT_EQ(demo->location, dir + QStringLiteral("/db/demo.db"));
    const auto station = findAlias(QStringLiteral("Station"), file);
    ASSERT_TRUE(station);
    EXPECT_EQ(station->backend, Backend::PostgreSQL);
    EXPECT_TRUE(station->password.isEmpty());
    // An alias with an unknown backend is refused, as is a missing one.
    EXPECT_FALSE(findAlias(QStringLiteral("Odd"), file));
    EXPECT_FALSE(findAlias(QStringLiteral("Missing"), file));
    EXPECT_EQ(exportFolder(file), dir + QStringLiteral("/out"));
    ArchiveDatabase db;
    // Opening by a missing alias fails.
    EXPECT_FALSE(db.open(QStringLiteral("Missing"), file));
}

// A tool adds aliases to the user's own alias file, never the machine's; the user's file then
// is the one read, and it keeps the machine's aliases.
TEST(ArchiveAliases, AddedAliasesGoToTheUsersOwnFile)
{
    // The variable is saved and unset so the default user and machine lookup applies; it is
    // restored at the end.
    const QByteArray overridden = qgetenv("ULV_ARCHIVE_ALIASES");
    qunsetenv("ULV_ARCHIVE_ALIASES");
    const QString machine =
        QFileInfo(classlib::SettingsStore::machineFilePath()).dir().filePath(QStringLiteral("ArchiveAliases.ini"));
    const QString own = userAliasFilePath();
    // If both paths were the same, the test could not tell the files apart.
    ASSERT_NE(own, machine);
    QDir().mkpath(QFileInfo(machine).absolutePath());
    {
        QSettings s(machine, QSettings::IniFormat);
        s.setValue(QStringLiteral("Station/Backend"), QStringLiteral("postgresql"));
        s.setValue(QStringLiteral("Station/Database"), QStringLiteral("zovarc"));
    }
    QFile machineFile(machine);
    ASSERT_TRUE(machineFile.open(QIODevice::ReadOnly));
    const QByteArray machineBytes = machineFile.readAll();
    machineFile.close();
    QFile::remove(own);
    // With no user file, the machine file is the one read.
    EXPECT_EQ(aliasFilePath(), machine);

    const QString db = testenv::makeTempDir() + QStringLiteral("/demo.db");
    ASSERT_TRUE(addSqliteAlias(QStringLiteral("Demo"), db));
    ASSERT_TRUE(machineFile.open(QIODevice::ReadOnly));
    // Adding the alias leaves the machine file's bytes unchanged.
    EXPECT_EQ(machineFile.readAll(), machineBytes);
    machineFile.close();
    EXPECT_EQ(aliasFilePath(), own);
    // The user's file now holds Demo and also keeps the machine's Station.
    EXPECT_EQ(aliasNames(), (QStringList{QStringLiteral("Demo"), QStringLiteral("Station")}));
    EXPECT_EQ(findAlias(QStringLiteral("Demo"))->location, db);

    QFile::remove(own);
    QFile::remove(machine);
    if (!overridden.isNull())
        qputenv("ULV_ARCHIVE_ALIASES", overridden);
}

// Why no archive is configured names the alias file looked for and what is wrong with it.
TEST(ArchiveAliases, WhyNoneIsConfiguredNamesTheFilesLookedFor)
{
    // Saved here and restored after the cases, which set the variable in turn.
    const QByteArray overridden = qgetenv("ULV_ARCHIVE_ALIASES");
    const QString machine =
        QFileInfo(classlib::SettingsStore::machineFilePath()).dir().filePath(QStringLiteral("ArchiveAliases.ini"));
    const QString dir = testenv::makeTempDir();
    const QString empty = dir + QStringLiteral("/empty.ini");
    const QString named = dir + QStringLiteral("/named.ini");
    {
        QSettings s(empty, QSettings::IniFormat);
        s.setValue(QStringLiteral("General/ExportFolder"), QStringLiteral("out"));
        QSettings n(named, QSettings::IniFormat);
        n.setValue(QStringLiteral("Demo/Location"), QStringLiteral("demo.db"));
    }
    // With the machine file gone, the first case finds neither file.
    QFile::remove(machine);
    const struct {
        QString env; // empty: not set
        QString why; // empty: configured
    } cases[] = {
        {{},
         QStringLiteral("нет файла псевдонимов архива ни у пользователя (\"%1\"), ни у машины (\"%2\"); другой "
                        "файл задаёт ULV_ARCHIVE_ALIASES")
             .arg(QFileInfo(classlib::SettingsStore::userFilePath())
                      .dir()
                      .filePath(QStringLiteral("ArchiveAliases.ini")),
                  machine)},
        {dir + QStringLiteral("/missing.ini"),
         QStringLiteral("файл псевдонимов архива \"%1/missing.ini\" (ULV_ARCHIVE_ALIASES) не найден").arg(dir)},
        {dir, QStringLiteral("\"%1\" на месте файла псевдонимов архива — не обычный файл").arg(dir)},
        {empty, QStringLiteral("файл псевдонимов архива \"%1\" не называет ни одного архива").arg(empty)},
        {named, {}},
    };
    // Cases: unset variable with no files, a missing path, a folder in place of the file, a file
    // naming no archive, and a file naming one, which counts as configured.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.env.toStdString());
        if (c.env.isEmpty())
            qunsetenv("ULV_ARCHIVE_ALIASES");
        else
            qputenv("ULV_ARCHIVE_ALIASES", c.env.toUtf8());
        // Only the unset case removes the user file, since an earlier test may have left one.
        if (c.env.isEmpty())
            QFile::remove(userAliasFilePath());
        EXPECT_EQ(whyNotConfigured(), c.why);
        EXPECT_EQ(configurationExists(), c.why.isEmpty());
    }
    if (overridden.isNull())
        qunsetenv("ULV_ARCHIVE_ALIASES");
    else
        qputenv("ULV_ARCHIVE_ALIASES", overridden);
}

TEST(ArchiveExport, EveryFormatAndAReportAreWrittenAndReadBack)
{
    TableData t;
    t.title = QStringLiteral("События");
    t.headers = {QStringLiteral("Время"), QStringLiteral("Значение")};
    t.rows = {{QStringLiteral("01.01.2026 00:00:00"), QStringLiteral("1,500")},
              {QStringLiteral("a;\"b\"<c>"), QStringLiteral("x")}};
    const QString dir = testenv::makeTempDir();
    auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    ASSERT_TRUE(exportTable(t, ExportFormat::Spreadsheet, dir + QStringLiteral("/t.xls")));
    // "1,500", shown with a decimal comma, becomes Number 1.5. Quotes and angle brackets are
    // escaped as XML entities.
    const QString xls = QString::fromUtf8(read(dir + QStringLiteral("/t.xls")));
    // Shown with the decimal comma, the sheet takes the number with a point.
    EXPECT_TRUE(xls.contains(QStringLiteral("<Data ss:Type=\"Number\">1.5</Data>"))) << xls.toStdString();
    EXPECT_TRUE(xls.contains(QStringLiteral("a;&quot;b&quot;&lt;c&gt;")));
    ASSERT_TRUE(exportTable(t, ExportFormat::Csv, dir + QStringLiteral("/t.csv")));
    // A field holding ; or quotes is quoted with its quotes doubled. Fields are separated by ; and
    // each row ends with CRLF.
    EXPECT_TRUE(
        QString::fromUtf8(read(dir + QStringLiteral("/t.csv"))).contains(QStringLiteral("\"a;\"\"b\"\"<c>\";x\r\n")));
    ASSERT_TRUE(exportTable(t, ExportFormat::Html, dir + QStringLiteral("/t.html")));
    // HTML keeps the cell text as shown.
    EXPECT_TRUE(QString::fromUtf8(read(dir + QStringLiteral("/t.html"))).contains(QStringLiteral("<td>1,500</td>")));
    ASSERT_TRUE(exportTable(t, ExportFormat::Pdf, dir + QStringLiteral("/t.pdf")));
    // Only the PDF header is checked.
    EXPECT_TRUE(read(dir + QStringLiteral("/t.pdf")).startsWith("%PDF"));

    const QString templ = dir + QStringLiteral("/report.html");
    {
        QFile f(templ);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("<h1>{{title}}</h1><p>{{station}}</p>{{table}}").toUtf8());
    }
    // Placeholder values are HTML-escaped, and {{table}} is replaced by the table's cells.
    const QString filled = fillReportTemplate(QStringLiteral("<h1>{{title}}</h1><p>{{station}}</p>{{table}}"), t,
                                              {{QStringLiteral("station"), QStringLiteral("<b>ПС</b>")}});
    EXPECT_TRUE(filled.contains(QStringLiteral("<p>&lt;b&gt;ПС&lt;/b&gt;</p>")));
    EXPECT_TRUE(filled.contains(QStringLiteral("<td>1,500</td>")));
    // buildReport reads the template from the file and writes a PDF with at least one page; a
    // missing template makes it return false.
    ASSERT_TRUE(
        buildReport(templ, t, {{QStringLiteral("station"), QStringLiteral("ПС")}}, dir + QStringLiteral("/r.pdf")));
    const QByteArray pdf = read(dir + QStringLiteral("/r.pdf"));
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    EXPECT_TRUE(pdf.contains("/Type /Page"));
    EXPECT_FALSE(buildReport(dir + QStringLiteral("/missing.html"), t, {}, dir + QStringLiteral("/m.pdf")));
}
