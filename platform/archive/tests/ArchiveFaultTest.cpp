// Faults of the archive connection: a server that goes away and comes back, a damaged or
// locked file, statements the database refuses. Reconnection runs on a manual clock.

#include "PgCluster.h"
#include "SqliteLock.h"

#include "platform/archive/ArchiveLog.h"
#include "platform/classlib/Clock.h"
#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <functional>
#include <sys/fsuid.h>
#include <unistd.h>

using namespace archive;

namespace {

const qint64 kT0 = 1'780'000'000'000;

LogRow logRow(qint64 t, const QString &action)
{
    LogRow r;
    r.timeMs = t;
    r.category = 1;
    r.action = action;
    return r;
}

AliasConfig sqliteAlias()
{
    AliasConfig c;
    c.alias = QStringLiteral("Test");
    c.location = testenv::makeTempDir() + QStringLiteral("/archive.db");
    return c;
}

QStringList actions(ArchiveDatabase &db)
{
    QStringList out;
    QString error;
    for (const LogRow &r : readLastCount(db, 100, CompiledFilter{}, &error))
        out << r.action;
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return out;
}

class ArchiveFault : public ::testing::Test {
protected:
    void SetUp() override { classlib::services().set<classlib::Clock>(&clock); }
    void TearDown() override { classlib::services().set<classlib::Clock>(nullptr); }

    // Starts a private cluster, or skips where PostgreSQL is not installed.
    bool startPg()
    {
        QString why;
        const archivetest::PgCluster::Start started = pg.startForTest(&why);
        if (started == archivetest::PgCluster::Start::Failed)
            ADD_FAILURE() << why.toStdString();
        return started == archivetest::PgCluster::Start::Running;
    }

    classlib::ManualClock clock;
    archivetest::PgCluster pg;
};

} // namespace

TEST_F(ArchiveFault, WriterReconnectsAfterAServerRestartAndReportsEveryWriteThatFailed)
{
    if (!startPg())
        GTEST_SKIP() << "PostgreSQL is not installed; its archive tests are skipped";
    ArchiveDatabase db;
    ASSERT_TRUE(db.open(pg.alias())) << db.lastError().toStdString();
    QSignalSpy lost(&db, &ArchiveDatabase::connectionLost);
    QSignalSpy restored(&db, &ArchiveDatabase::connectionRestored);
    ArchiveWriter w(db);
    ASSERT_GT(w.addLogEntry(logRow(kT0, QStringLiteral("до"))), 0);

    pg.stop(); // a restart: the server ends every session
    EXPECT_EQ(w.addLogEntry(logRow(kT0 + 1, QStringLiteral("потеряно"))), -1);
    EXPECT_FALSE(w.lastError().isEmpty());
    EXPECT_EQ(lost.count(), 1);
    EXPECT_TRUE(db.isReconnecting());
    // Before an attempt is due a write fails at once and says why.
    EXPECT_FALSE(w.setCategory(1, QStringLiteral("x")));
    EXPECT_TRUE(w.lastError().contains(QLatin1String("next attempt in 1000 ms"))) << w.lastError().toStdString();
    // Attempts back off: 1 s, then 2 s, then 4 s.
    clock.advance(1000);
    EXPECT_EQ(w.addLogEntry(logRow(kT0 + 2, QStringLiteral("потеряно"))), -1);
    EXPECT_EQ(db.nextAttemptMs() - clock.monotonicMs(), 2000);
    clock.advance(2000);
    EXPECT_FALSE(db.reconnectIfDue());
    EXPECT_EQ(db.nextAttemptMs() - clock.monotonicMs(), 4000);

    QString why;
    ASSERT_TRUE(pg.startServer(&why)) << why.toStdString();
    clock.advance(3999);
    EXPECT_EQ(w.addLogEntry(logRow(kT0 + 3, QStringLiteral("потеряно"))), -1);
    EXPECT_EQ(restored.count(), 0);
    clock.advance(1);
    EXPECT_GT(w.addLogEntry(logRow(kT0 + 4, QStringLiteral("после"))), 0) << w.lastError().toStdString();
    EXPECT_EQ(restored.count(), 1);

    // A batch that a restart breaks is not written at all, and its commit says so.
    ASSERT_TRUE(w.begin());
    EXPECT_GT(w.addLogEntry(logRow(kT0 + 5, QStringLiteral("пакет"))), 0);
    pg.stop(); // a restart: the server ends every session
    ASSERT_TRUE(pg.startServer(&why)) << why.toStdString();
    EXPECT_EQ(w.addLogEntry(logRow(kT0 + 6, QStringLiteral("пакет"))), -1);
    EXPECT_FALSE(w.commit());
    // Broken again within a minute of connecting: the back-off goes on growing.
    EXPECT_EQ(db.nextAttemptMs() - clock.monotonicMs(), 8000);
    clock.advance(8000);
    ASSERT_TRUE(db.reconnectIfDue()) << db.lastError().toStdString();
    EXPECT_EQ(actions(db), (QStringList{QStringLiteral("до"), QStringLiteral("после")}));
}

// A crash the driver noticed on its own (its socket closed) makes it fail the next statement
// without a word: that is still a failure, reported, and never an empty answer.
TEST_F(ArchiveFault, AReadBetweenACrashAndItsDetectionIsAFailureWithoutAText)
{
    if (!startPg())
        GTEST_SKIP() << "PostgreSQL is not installed; its archive tests are skipped";
    ArchiveDatabase db;
    ASSERT_TRUE(db.open(pg.alias())) << db.lastError().toStdString();
    ArchiveWriter w(db);
    ASSERT_GT(w.addLogEntry(logRow(kT0, QStringLiteral("до"))), 0);
    ASSERT_EQ(actions(db), QStringList{QStringLiteral("до")});
    QSignalSpy lost(&db, &ArchiveDatabase::connectionLost);

    pg.kill();
    QCoreApplication::processEvents(); // the driver's socket notifier
    const quint64 failures = db.failureCount();
    QString error;
    EXPECT_TRUE(readLastCount(db, 10, CompiledFilter{}, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(db.failureCount(), failures + 1);
    EXPECT_EQ(lost.count(), 1);
    EXPECT_TRUE(db.isReconnecting());
}

namespace {

// This thread's file-system identity as an unprivileged user while it lives: what a file's
// permissions refuse is refused even when the tests run as root.
class UnprivilegedFiles {
public:
    UnprivilegedFiles()
    {
        if (geteuid() == 0)
            m_previous = int(::setfsuid(65534));
    }
    ~UnprivilegedFiles()
    {
        if (m_previous >= 0)
            ::setfsuid(uid_t(m_previous));
    }
    UnprivilegedFiles(const UnprivilegedFiles &) = delete;
    UnprivilegedFiles &operator=(const UnprivilegedFiles &) = delete;

private:
    int m_previous = -1;
};

} // namespace

// An archive the user may only read is opened for reading: in a folder the user may write
// (its shared-memory file is made there) and in one the user may not (a snapshot, opened
// again when the file changes). Writes are refused with a reason, never taken.
TEST_F(ArchiveFault, AnArchiveTheUserMayOnlyReadIsOpenedForReading)
{
    for (const bool folderWritable : {true, false}) {
        SCOPED_TRACE(folderWritable ? "folder writable" : "folder read-only");
        const QString folder = testenv::makeTempDir() + QStringLiteral("/archive");
        ASSERT_TRUE(QDir().mkpath(folder));
        AliasConfig c;
        c.alias = QStringLiteral("Test");
        c.location = folder + QStringLiteral("/archive.db");
        {
            ArchiveDatabase seed;
            ASSERT_TRUE(seed.open(c));
            ArchiveWriter w(seed);
            ASSERT_GT(w.addLogEntry(logRow(kT0, QStringLiteral("строка"))), 0);
        }
        ASSERT_FALSE(QFile::exists(c.location + QStringLiteral("-shm"))) << "closed cleanly";
        const auto readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
        const auto enterable = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        // The test's own temporary folders let the other user through.
        for (const QString &up : {QFileInfo(folder).path(), QFileInfo(QFileInfo(folder).path()).path()})
            ASSERT_TRUE(QFile::setPermissions(up, QFile::permissions(up) | enterable));
        ASSERT_TRUE(QFile::setPermissions(c.location, readable));
        ASSERT_TRUE(QFile::setPermissions(folder, readable | enterable |
                                                      (folderWritable
                                                           ? QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther
                                                           : QFileDevice::Permissions())));
        ArchiveDatabase db;
        {
            UnprivilegedFiles user;
            ASSERT_TRUE(db.open(c)) << db.lastError().toStdString();
            EXPECT_TRUE(db.isReadOnly());
            EXPECT_EQ(actions(db), QStringList{QStringLiteral("строка")});
            ArchiveWriter w(db);
            EXPECT_EQ(w.addLogEntry(logRow(kT0 + 1, QStringLiteral("нельзя"))), -1);
            EXPECT_FALSE(w.lastError().isEmpty());
            EXPECT_EQ(actions(db), QStringList{QStringLiteral("строка")});
        }
        // The file's owner writes: the reader sees it at its next check.
        const auto writable = readable | enterable | QFile::WriteOwner;
        ASSERT_TRUE(QFile::setPermissions(folder, writable));
        ASSERT_TRUE(QFile::setPermissions(c.location, readable | QFile::WriteOwner));
        {
            ArchiveDatabase owner;
            ASSERT_TRUE(owner.open(c));
            ASSERT_GT(ArchiveWriter(owner).addLogEntry(logRow(kT0 + 2, QStringLiteral("новая"))), 0);
        }
        ASSERT_TRUE(QFile::setPermissions(c.location, readable));
        {
            UnprivilegedFiles user;
            EXPECT_TRUE(db.poll());
            EXPECT_EQ(actions(db), (QStringList{QStringLiteral("строка"), QStringLiteral("новая")}));
        }
    }
}

namespace {

// The warnings Qt and the archive log while it lives.
class WarningCapture {
public:
    WarningCapture()
    {
        lines().clear();
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (type == QtWarningMsg)
                lines() << QString::fromLatin1(context.category ? context.category : "") + QStringLiteral(": ") + text;
        });
    }
    ~WarningCapture() { qInstallMessageHandler(m_previous); }
    WarningCapture(const WarningCapture &) = delete;
    WarningCapture &operator=(const WarningCapture &) = delete;
    static QStringList &lines()
    {
        static QStringList all;
        return all;
    }
    QStringList from(const char *category) const
    {
        return lines().filter(QRegularExpression(QStringLiteral("^%1: ").arg(QLatin1String(category))));
    }

private:
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// A full disk fails every row with the same words: logged once for the outage (and again for
// the next one), not once per row. Attempts to open a damaged file again leave no connection
// half removed.
TEST_F(ArchiveFault, ARepeatedFailureIsLoggedOncePerOutage)
{
    const AliasConfig c = sqliteAlias();
    ArchiveDatabase db;
    ASSERT_TRUE(db.open(c));
    ArchiveWriter w(db);
    ASSERT_GT(w.addLogEntry(logRow(kT0, QStringLiteral("первая"))), 0);
    const auto fillTheDisk = [&](bool full) {
        QSqlQuery q(db.db());
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA page_count")) && q.next());
        ASSERT_TRUE(QSqlQuery(db.db()).exec(
            QStringLiteral("PRAGMA max_page_count = %1").arg(full ? q.value(0).toLongLong() : 1'000'000)));
    };
    LogRow big = logRow(kT0, QStringLiteral("строка"));
    big.comment = QString(20'000, QLatin1Char('x'));
    {
        WarningCapture capture;
        for (int outage = 0; outage < 2; ++outage) {
            fillTheDisk(true);
            for (int i = 0; i < 50; ++i)
                EXPECT_EQ(w.addLogEntry(big), -1);
            fillTheDisk(false);
            EXPECT_GT(w.addLogEntry(big), 0) << w.lastError().toStdString();
        }
        EXPECT_EQ(capture.from("ulv.archive").size(), 2) << capture.lines().join(QLatin1Char('\n')).toStdString();
    }

    db.close(); // the log is folded into the file
    ASSERT_TRUE(db.open(c));
    {
        QFile f(c.location);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(QByteArray(f.size(), 'x'));
    }
    WarningCapture capture;
    QString error;
    EXPECT_TRUE(readLastCount(db, 10, CompiledFilter{}, &error).isEmpty());
    ASSERT_TRUE(db.isReconnecting());
    QCoreApplication::processEvents(); // the broken connection is dropped
    for (int attempt = 0; attempt < 3; ++attempt) {
        clock.advance(db.nextAttemptMs() - clock.monotonicMs());
        EXPECT_FALSE(db.reconnectIfDue());
    }
    EXPECT_TRUE(capture.lines().filter(QStringLiteral("still in use")).isEmpty())
        << capture.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ArchiveFault, AFailedWriteInABatchRollsTheBatchBack)
{
    const AliasConfig c = sqliteAlias();
    ArchiveDatabase db;
    ASSERT_TRUE(db.open(c));
    ArchiveWriter w(db);
    ASSERT_TRUE(w.begin());
    EXPECT_GT(w.addLogEntry(logRow(kT0, QStringLiteral("a"))), 0);
    EXPECT_FALSE(w.addMeasurement(999, kT0, 1.0)); // no such parameter
    EXPECT_FALSE(w.addMeasurement(999, kT0, 2.0));
    EXPECT_TRUE(w.lastError().contains(QLatin1String("nothing of the batch"))) << w.lastError().toStdString();
    EXPECT_FALSE(w.commit());
    EXPECT_TRUE(actions(db).isEmpty());
    EXPECT_FALSE(db.isReconnecting());
    // The connection goes on: the next batch is written.
    ASSERT_TRUE(w.begin());
    EXPECT_GT(w.addLogEntry(logRow(kT0, QStringLiteral("b"))), 0);
    EXPECT_TRUE(w.commit());
    EXPECT_EQ(actions(db), QStringList{QStringLiteral("b")});
}

TEST_F(ArchiveFault, ADamagedFileIsReportedAndOpenedAgainOnceItIsRestored)
{
    const AliasConfig c = sqliteAlias();
    {
        ArchiveDatabase seed;
        ASSERT_TRUE(seed.open(c));
        ArchiveWriter w(seed);
        ASSERT_GT(w.addLogEntry(logRow(kT0, QStringLiteral("строка"))), 0);
    }
    QFile::copy(c.location, c.location + QStringLiteral(".backup"));
    ArchiveDatabase db;
    ASSERT_TRUE(db.open(c));
    QSignalSpy lost(&db, &ArchiveDatabase::connectionLost);
    QSignalSpy restored(&db, &ArchiveDatabase::connectionRestored);
    {
        QFile f(c.location);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(QByteArray(f.size(), 'x'));
    }
    QString error;
    EXPECT_TRUE(readLastCount(db, 10, CompiledFilter{}, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(lost.count(), 1);
    ASSERT_TRUE(db.isReconnecting());
    // Opening the damaged file again fails; the restored one opens.
    clock.advance(1000);
    EXPECT_FALSE(db.reconnectIfDue());
    ASSERT_TRUE(QFile::remove(c.location));
    QFile::remove(c.location + QStringLiteral("-wal"));
    QFile::remove(c.location + QStringLiteral("-shm"));
    ASSERT_TRUE(QFile::copy(c.location + QStringLiteral(".backup"), c.location));
    clock.advance(2000);
    EXPECT_TRUE(db.reconnectIfDue()) << db.lastError().toStdString();
    EXPECT_EQ(restored.count(), 1);
    EXPECT_EQ(actions(db), QStringList{QStringLiteral("строка")});
}

TEST_F(ArchiveFault, ALockedFileFailsTheConnectionQuicklyAndAWritersTransactionDoesNotBlockIt)
{
    const AliasConfig c = sqliteAlias();
    {
        // A writer of the archive holds its transaction open: the schema is only read.
        ArchiveDatabase recorder;
        ASSERT_TRUE(recorder.open(c));
        ArchiveWriter w(recorder);
        ASSERT_TRUE(w.begin());
        ASSERT_GT(w.addLogEntry(logRow(kT0, QStringLiteral("a"))), 0);
        ArchiveDatabase db;
        EXPECT_TRUE(db.open(c)) << db.lastError().toStdString();
        EXPECT_TRUE(w.commit());
    }

    // Another program holds the whole file locked.
    archivetest::SqliteLock locker;
    ASSERT_TRUE(locker.lock(c.location));
    ArchiveDatabase db;
    QSignalSpy restored(&db, &ArchiveDatabase::connectionRestored);
    QElapsedTimer held;
    held.start();
    EXPECT_FALSE(db.open(c));
    // The caller (the GUI thread) is held for the short connect timeout, not for the 5 s
    // busy waits of a running connection.
    EXPECT_LT(held.elapsed(), kBusyTimeoutMs / 2);
    EXPECT_TRUE(db.lastError().contains(QLatin1String("locked"))) << db.lastError().toStdString();
    db.reconnectLater();
    clock.advance(1000);
    EXPECT_FALSE(db.reconnectIfDue());
    locker.release();
    clock.advance(2000);
    EXPECT_TRUE(db.reconnectIfDue()) << db.lastError().toStdString();
    EXPECT_EQ(restored.count(), 1);
    EXPECT_EQ(actions(db), QStringList{QStringLiteral("a")});
}

TEST_F(ArchiveFault, AStatementTheDatabaseRefusesIsReportedToTheReader)
{
    const AliasConfig c = sqliteAlias();
    ArchiveDatabase db;
    ASSERT_TRUE(db.open(c));
    QSignalSpy failed(&db, &ArchiveDatabase::queryFailed);
    // Deeper than the database takes; the grammar never builds it (kMaxFilterComparisons).
    CompiledFilter deep;
    QStringList terms;
    for (int i = 0; i < 1000; ++i) {
        terms << QStringLiteral("category = ?");
        deep.params << i;
    }
    deep.where = terms.join(QStringLiteral(" OR "));
    QString error;
    EXPECT_TRUE(readLastCount(db, 10, deep, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(db.failureCount(), 1u);
    EXPECT_TRUE(db.isOpen()); // the statement failed, not the connection
}

// An archive that does not open is named with its file and why, in the operator's words: no
// line of the log is the database's English.
TEST_F(ArchiveFault, AnArchiveThatDoesNotOpenIsToldWithItsFileAndWhy)
{
    struct Case {
        const char *name;
        std::function<void(const QString &file)> spoil;
        QString why;
    };
    const Case cases[] = {
        {"a folder at the file's name", [](const QString &file) { QDir().mkpath(file); },
         QStringLiteral("на месте файла архива папка")},
        {"a file that is no archive",
         [](const QString &file) {
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(4096, 'x'));
         },
         QStringLiteral("файл архива повреждён")},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const AliasConfig c = sqliteAlias();
        k.spoil(c.location);
        WarningCapture warnings;
        ArchiveDatabase db;
        EXPECT_FALSE(db.open(c));
        EXPECT_TRUE(db.reason().startsWith(k.why)) << db.reason().toStdString();
        EXPECT_TRUE(db.reason().contains(c.location)) << db.reason().toStdString();
        const QStringList lines = warnings.from("ulv.archive");
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_FALSE(lines.filter(c.location).filter(k.why).isEmpty()) << lines.join(u'|').toStdString();
        for (QString line : lines) {
            line.remove(c.location).remove(c.alias).remove(QStringLiteral("ulv.archive"));
            EXPECT_FALSE(line.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2,}")))) << line.toStdString();
        }
    }
}
