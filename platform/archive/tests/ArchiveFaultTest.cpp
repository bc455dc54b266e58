// Faults of the archive connection: a server that goes away and comes back, a damaged or
// locked file, statements the database refuses. Reconnection runs on a manual clock.

#include "PgCluster.h"
#include "SqliteLock.h"

#include "platform/archive/ArchiveLog.h"
#include "platform/classlib/Clock.h"
#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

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
        if (pg.start(&why))
            return true;
        if (archivetest::PgCluster::binDir().isEmpty())
            return false;
        ADD_FAILURE() << why.toStdString();
        return false;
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
