// The archive window and the operational log when the archive fails under them: the
// operator is told, the rows shown stay, the storage reconnects and the views reload.

#include "JournalsFixture.h"

#include "journals/ArchForm.h"
#include "journals/ArchiveView.h"
#include "journals/OperLog.h"
#include "platform/archive/tests/PgCluster.h"
#include "platform/archive/tests/SqliteLock.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Services.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

using namespace journalstest;

namespace {

// The archive window without its modal loop.
class OpenArchiveWindow : public TFormArch {
public:
    using TFormArch::TFormArch;

protected:
    // Showing the window without a modal loop lets ShowArchive return with the window on screen.
    // The test can then click its Reload button and read its pages while the archive fails and
    // recovers.
    void runModal() override { show(); }
};

// Collects the Action of each row the grid holds, in the grid's own order. Of rows written at one
// instant, the grid lists the last written first, as the assertions below show.
QStringList actions(const TzovArcOperLog &grid)
{
    QStringList out;
    for (const TzovArcLog &r : grid.rows())
        out << r.Action;
    return out;
}

// Entries of the message log from the archive with the given severity.
QStringList archiveMessages(classlib::Severity severity)
{
    QStringList out;
    // Severity and the "archive" tag both have to match. That lets a test count the archive's
    // warnings apart from its info messages, such as the notice that the connection came back.
    for (const classlib::LogEntry &e : classlib::services().messageLog().entries())
        if (e.tag == QLatin1String("archive") && e.severity == severity)
            out << e.text;
    return out;
}

archive::LogRow logRow(qint64 timeMs, const QString &action)
{
    // Only the time, category and action are set; the other fields keep the values a default
    // LogRow has.
    archive::LogRow r;
    r.timeMs = timeMs;
    r.category = 1;
    r.action = action;
    return r;
}

} // namespace

// Installs a manual clock as the application clock. Reconnection attempts then fall due only when
// a test advances it, never from real time passing.
class ArchiveFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock.setNow(46100.25);
        classlib::services().set<classlib::Clock>(&clock);
    }
    void TearDown() override
    {
        // Unregistered before the fixture's clock member is destroyed, so the services registry is
        // not left pointing at it.
        classlib::services().set<classlib::Clock>(nullptr);
        removeAliasFile();
    }
    // Milliseconds of the application clock's now, as stored.
    qint64 nowMs() const { return archive::toStoredTime(clock.now(), true); }

    classlib::ManualClock clock;
};

TEST_F(ArchiveFaults, APostgreSQLRestartUnderTheArchiveWindowAndTheLogIsToldKeptAndReloaded)
{
    archivetest::PgCluster pg;
    QString why;
    // GTEST_SKIP and FAIL both return from the test body, so no case falls through into the next.
    switch (pg.startForTest(&why)) {
    case archivetest::PgCluster::Start::Running:
        break;
    case archivetest::PgCluster::Start::Absent:
        GTEST_SKIP() << why.toStdString();
    case archivetest::PgCluster::Start::Failed:
        FAIL() << why.toStdString();
    }
    {
        // The inner scope destroys the QSettings, which writes the "Pg" alias to the alias file
        // before the recorder and the storage open it.
        QSettings s(archive::aliasFilePath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("Pg/Backend"), QStringLiteral("postgresql"));
        s.setValue(QStringLiteral("Pg/Host"), pg.folder());
        s.setValue(QStringLiteral("Pg/Port"), 5432);
        s.setValue(QStringLiteral("Pg/Database"), QStringLiteral("postgres"));
        s.setValue(QStringLiteral("Pg/User"), QStringLiteral("ulvtest"));
    }
    // The station's recorder, on its own connection.
    archive::ArchiveDatabase recorderDb;
    // The recorder has its own ArchiveDatabase. Its loss and reconnection are therefore separate
    // from the storage's, which is why it has to reconnect on its own later in the test.
    ASSERT_TRUE(recorderDb.open(pg.alias())) << recorderDb.lastError().toStdString();
    archive::ArchiveWriter recorder(recorderDb);
    const qint64 breaker =
        recorder.addParameter({QStringLiteral("ПС\\Ф-1\\Q"), QStringLiteral("Выключатель"), QString(), 4});
    ASSERT_GT(breaker, 0);
    ASSERT_GT(recorder.addEvent(breaker, nowMs(), QStringLiteral("Отключен"), 0), 0);
    // The three entries share one timestamp; the grid below lists them C, B, A.
    for (const char *a : {"A", "B", "C"})
        ASSERT_GT(recorder.addLogEntry(logRow(nowMs(), QString::fromLatin1(a))), 0);

    TzovArcStorage storage;
    // Alias name and error mode are set before setConnected(true), which opens the alias named
    // here.
    storage.setIsThrowError(false);
    storage.setAliasName(QStringLiteral("Pg"));
    storage.setConnected(true);
    ASSERT_TRUE(storage.Connected());
    // The spies are attached before the kill, so each count covers only the loss and restore this
    // test causes.
    QSignalSpy lost(&storage, &TzovArcStorage::OnLostConnect);
    QSignalSpy restored(&storage, &TzovArcStorage::OnAfterRestoreConnect);

    TzovArcOperLog grid;
    // setStorage reads the rows at once: the assertion that follows makes no separate read call.
    grid.loaded();
    grid.setStorage(&storage);
    ASSERT_EQ(actions(grid), (QStringList{QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("A")}));
    OpenArchiveWindow window;
    window.view()->setStorage(&storage);
    window.ShowArchive(QString(), 0, 0);
    QTableWidget *events = window.view()->pageTable(TzovArcViewX::pgEvents);
    ASSERT_EQ(events->rowCount(), 1);
    EXPECT_TRUE(window.view()->statusText().isEmpty());

    pg.kill();
    // The driver sees its socket close and counts itself closed: the next query fails
    // without a word. Both read before anything else noticed the crash: the failed query is
    // a failure, not an empty answer, whatever its text.
    QCoreApplication::processEvents();
    // Both reads fail, and the rows and the event already shown must survive. An emptied table
    // would be taken for an empty archive.
    grid.UpdateListPars();
    EXPECT_EQ(actions(grid).size(), 3);
    QTest::mouseClick(window.Reload, Qt::LeftButton);
    EXPECT_EQ(events->rowCount(), 1);
    // The two failed reads alone do not raise the loss. Only this connection check emits
    // OnLostConnect, exactly once, and marks the storage disconnected.
    storage.database()->poll(); // the connection check its timer runs
    EXPECT_EQ(lost.count(), 1);
    EXPECT_FALSE(storage.Connected());
    // Told in both windows and in the message log; the rows shown stay.
    // In the operator's words; the driver's stay in the developer log.
    EXPECT_TRUE(grid.statusText().startsWith(
        QStringLiteral("Нет связи с архивом \"Pg\": сервер архива недоступен. Показаны данные на ")))
        << grid.statusText().toStdString();
    EXPECT_TRUE(window.view()->statusText().startsWith(QStringLiteral("Нет связи с архивом \"Pg\"")));
    // The loss reached the grid, the window and the check, yet the message log gets exactly one
    // warning.
    EXPECT_EQ(archiveMessages(classlib::Severity::Warning),
              QStringList{QStringLiteral("Нет связи с архивом \"Pg\": сервер архива недоступен. Показаны данные, "
                                         "прочитанные до обрыва; связь восстанавливается.")});
    EXPECT_EQ(actions(grid).size(), 3);
    // Once the loss is known, reloading still keeps the shown row and leaves the status text set.
    QTest::mouseClick(window.Reload, Qt::LeftButton);
    EXPECT_EQ(events->rowCount(), 1);
    EXPECT_FALSE(window.view()->statusText().isEmpty());

    // The first attempt finds the server still down.
    clock.advance(1000);
    // After the clock advance the attempt is due but the server is still down, so reconnectIfDue
    // fails and no restore is signalled.
    EXPECT_FALSE(storage.database()->reconnectIfDue());
    EXPECT_EQ(restored.count(), 0);

    ASSERT_TRUE(pg.startServer(&why)) << why.toStdString();
    // The recorder's write after the restart fails and is reported; the next one, once its
    // attempt is due, reconnects.
    EXPECT_EQ(recorder.addLogEntry(logRow(nowMs(), QStringLiteral("D"))), -1);
    clock.advance(2000);
    ASSERT_GT(recorder.addLogEntry(logRow(nowMs(), QStringLiteral("D"))), 0) << recorder.lastError().toStdString();
    // This second event is what lets the events page reach two rows once the storage reloads.
    ASSERT_GT(recorder.addEvent(breaker, nowMs(), QStringLiteral("Включен"), 1), 0);

    // A successful reconnect emits OnAfterRestoreConnect once. Both views then reload by
    // themselves: the grid shows D first, the page shows both events, and both status texts clear
    // with no read or click from the test.
    ASSERT_TRUE(storage.database()->reconnectIfDue()) << storage.database()->lastError().toStdString();
    EXPECT_EQ(restored.count(), 1);
    EXPECT_TRUE(storage.Connected());
    EXPECT_EQ(actions(grid),
              (QStringList{QStringLiteral("D"), QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_TRUE(grid.statusText().isEmpty());
    EXPECT_EQ(events->rowCount(), 2);
    EXPECT_TRUE(window.view()->statusText().isEmpty());
    // Recovery is logged as exactly one info message, separate from the earlier warning.
    EXPECT_EQ(archiveMessages(classlib::Severity::Info),
              QStringList{QStringLiteral("Связь с архивом \"Pg\" восстановлена")});
    window.close();
}

using ArchiveFaultsSqlite = ArchiveClockFixture;

TEST_F(ArchiveFaultsSqlite, AFailingQueryIsToldOnceAndKeepsTheRowsShown)
{
    addRow(1'780'000'000'000, 1, QStringLiteral("A"));
    TzovArcOperLog grid;
    grid.loaded();
    grid.setStorage(storage.get());
    ASSERT_EQ(actions(grid), QStringList{QStringLiteral("A")});
    QSignalSpy lost(storage.get(), &TzovArcStorage::OnLostConnect);

    // A second connection renames the table behind the storage's back. Queries then fail while the
    // connection itself stays open, which is why no loss is signalled.
    archive::ArchiveDatabase other;
    ASSERT_TRUE(other.open(storage->database()->config()));
    ASSERT_TRUE(QSqlQuery(other.db()).exec(QStringLiteral("ALTER TABLE oper_log RENAME TO oper_log_away")));
    // Two reads with the same error still leave one warning, and the row already shown stays.
    grid.UpdateListPars();
    grid.UpdateListPars();
    EXPECT_EQ(actions(grid), QStringList{QStringLiteral("A")});
    EXPECT_TRUE(grid.statusText().startsWith(
        QStringLiteral("Ошибка чтения архива: запрос к архиву не выполнен. Показаны данные на ")))
        << grid.statusText().toStdString();
    EXPECT_EQ(archiveMessages(classlib::Severity::Warning).size(), 1) << "once per distinct error";
    EXPECT_EQ(lost.count(), 0) << "the connection itself is fine";

    ASSERT_TRUE(QSqlQuery(other.db()).exec(QStringLiteral("ALTER TABLE oper_log_away RENAME TO oper_log")));
    // No read is called here. The timer's check alone makes the grid read again once the table is
    // back, and that clears its status.
    storage->database()->poll();
    EXPECT_EQ(actions(grid), QStringList{QStringLiteral("A")});
    EXPECT_TRUE(grid.statusText().isEmpty());

    // A filter longer than the databases take is refused by the grammar, and said so.
    QStringList intervals;
    // A thousand "i-i" intervals exceed archive::kMaxFilterComparisons. Unlike a failed read, the
    // refused filter empties the grid, and the status states the limit.
    for (int i = 0; i < 1000; ++i)
        intervals << QStringLiteral("%1-%1").arg(i);
    grid.setBoundsStr(intervals.join(QLatin1Char(';')));
    EXPECT_TRUE(grid.rows().isEmpty());
    EXPECT_EQ(grid.statusText().toStdString(), QStringLiteral("Фильтр журнала не принят: больше %1 сравнений")
                                                   .arg(archive::kMaxFilterComparisons)
                                                   .toStdString());
}

TEST_F(ArchiveFaultsSqlite, ALockedArchiveFailsTheConnectionQuicklyAndIsConnectedWhenTheLockGoes)
{
    addRow(1'780'000'000'000, 1, QStringLiteral("A"));
    const archive::AliasConfig config = storage->database()->config();
    // Both of this process's connections are dropped so that only the locker holds the archive
    // file when the storage connects.
    writer.reset();
    storage.reset();
    archivetest::SqliteLock locker;
    ASSERT_TRUE(locker.lock(config.location));
    storage = std::make_unique<TzovArcStorage>();
    storage->setIsThrowError(false);
    storage->setAliasName(QStringLiteral("Demo"));
    QSignalSpy failed(storage.get(), &TzovArcStorage::OnErrorConnect);
    QSignalSpy connected(storage.get(), &TzovArcStorage::OnAfterConnect);
    QElapsedTimer held;
    held.start();
    // With the file locked, the connection attempt has to give up in under half of
    // archive::kBusyTimeoutMs, emit OnErrorConnect once and log one warning.
    storage->setConnected(true);
    // Not the two 5 s busy waits of before.
    EXPECT_LT(held.elapsed(), archive::kBusyTimeoutMs / 2);
    EXPECT_FALSE(storage->Connected());
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(archiveMessages(classlib::Severity::Warning).size(), 1);
    TzovArcOperLog grid;
    grid.loaded();
    // A grid attached after the failure has no rows to keep, but its status still gives the
    // reason.
    grid.setStorage(storage.get());
    EXPECT_TRUE(grid.statusText().startsWith(
        QStringLiteral("Нет связи с архивом \"Demo\": файл архива занят другой программой")))
        << grid.statusText().toStdString();

    locker.release();
    clock.advance(1000);
    // After the lock is released and the clock advanced, the due attempt connects. Because the
    // storage had never been connected, this emits OnAfterConnect, not the restore signal, and the
    // grid reads row A without being asked.
    ASSERT_TRUE(storage->database()->reconnectIfDue()) << storage->database()->lastError().toStdString();
    EXPECT_TRUE(storage->Connected());
    EXPECT_EQ(connected.count(), 1);
    EXPECT_EQ(actions(grid), QStringList{QStringLiteral("A")});
    EXPECT_TRUE(grid.statusText().isEmpty());
}
