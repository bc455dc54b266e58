/*
 * Tests how the shell attaches an archive storage to the application object and how safety poster
 * events reach the operational log. The Wiring fixture installs the journals after the archive
 * fixture's setup. On teardown it resets the archive and work-host journal hooks to empty values
 * before the base teardown, so no hooks carry over into the next test. The tests build a
 * TVeskApplication, take the TzovArcStorage inside its storage wrapper, and connect it by alias
 * name. They then pass PosterEvent values to LogPosterEvent and check both a grid bound to that
 * storage and the rows read back from its database.
 */
#include "JournalsFixture.h"

#include "journals/Journals.h"
#include "journals/OperLog.h"
#include "platform/archive/ArchiveLog.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Services.h"
#include "platform/svgengine/Posters.h"
#include "shell/NeighbourServices.h"
#include "shell/ProjectPaths.h"
#include "shell/VeskApplication.h"
#include "shell/WorkHost.h"

#include <QSignalSpy>

using namespace journalstest;

class Wiring : public ArchiveFixture {
protected:
    void SetUp() override
    {
        ArchiveFixture::SetUp();
        installJournals();
    }
    void TearDown() override
    {
        classlib::services().setHooks(ArchiveHooks{});
        // Both hook sets are reset, whichever of them the test installed.
        classlib::services().setHooks(WorkHostJournalHooks{});
        ArchiveFixture::TearDown();
    }
};

TEST_F(Wiring, TheApplicationObjectGetsAStorageWhereAnArchiveIsConfigured)
{
    {
        // The application lives in its own block, so it is destroyed before the alias file is
        // removed and a fresh application is built without one.
        TVeskApplication app;
        ASSERT_NE(app.storage(), nullptr);
        // qobject_cast yields null if the component is not a TzovArcStorage, and the next
        // assertion catches that.
        auto *storage = qobject_cast<TzovArcStorage *>(app.storage()->component());
        ASSERT_NE(storage, nullptr);
        EXPECT_EQ(storage->objectName(), QStringLiteral("ApplicationStorage"));
        // The application's storage does not throw. A failed connection is reported by the signal
        // and a message, whereas a storage built by default throws, as the next test shows.
        EXPECT_FALSE(storage->IsThrowError());

        // The spy counts OnErrorConnect emissions, and exactly one is expected per failed
        // connection.
        QSignalSpy errors(storage, &TzovArcStorage::OnErrorConnect);
        app.ConnectArchiveStorage(QStringLiteral("Missing"));
        EXPECT_FALSE(storage->Connected());
        EXPECT_EQ(errors.count(), 1);
        // The alias, then why it did not open.
        EXPECT_EQ(testenv::recorder().messageTexts(),
                  QStringList{QStringLiteral("Не удалось подсоединить хранилище: Missing.\n"
                                             "архив \"Missing\" не описан в файле псевдонимов")});
        // The failed connection leaves automatic object reloading switched on.
        EXPECT_TRUE(storage->IsAutoReloadObjects());

        // The same storage object reconnects to a valid alias after the failure.
        app.ConnectArchiveStorage(QStringLiteral("Demo"));
        EXPECT_TRUE(storage->Connected());
        EXPECT_EQ(storage->AliasName(), QStringLiteral("Demo"));
    }
    removeAliasFile();
    // With no alias file, a new application has no storage at all.
    EXPECT_EQ(TVeskApplication().storage(), nullptr);
}

TEST_F(Wiring, AStorageThatMayRaiseRaisesOnAnUnknownAlias)
{
    TzovArcStorage s;
    s.setAliasName(QStringLiteral("Missing"));
    // A storage built by default raises classlib::Exception when the alias is unknown.
    EXPECT_THROW(s.setConnected(true), classlib::Exception);
    s.setIsThrowError(false);
    // With throwing off, the same failure returns normally and leaves the storage disconnected.
    EXPECT_NO_THROW(s.setConnected(true));
    EXPECT_FALSE(s.Connected());
}

TEST_F(Wiring, SafetyPostersGoToTheOperationalLogAndAFailedWriteIsLoggedNotThrown)
{
    using svgengine::posters::PosterEvent;
    TVeskApplication app;
    ASSERT_NE(app.storage(), nullptr);
    app.ConnectArchiveStorage(QStringLiteral("Demo"));
    auto *storage = qobject_cast<TzovArcStorage *>(app.storage()->component());
    ASSERT_TRUE(storage && storage->Connected());
    // An operational-log grid of a project window, on the application's storage.
    TzovArcOperLog grid;
    // loaded() is called before setStorage, in the order that reading a window file would leave
    // the grid in.
    grid.loaded(); // as after reading its window file
    grid.setStorage(storage);

    PosterEvent placed;
    placed.action = PosterEvent::Placed;
    placed.time = QDateTime(QDate(2036, 12, 15), QTime(5, 0), Qt::UTC); // after anything the archive holds
    placed.user = QStringLiteral("operator");
    placed.elementItem = QStringLiteral("Северная\\Q1");
    placed.poster.kind = QStringLiteral("no-switch-people");
    placed.poster.comment = QStringLiteral("бригада 3");
    placed.poster.user = QStringLiteral("operator");
    // The refused event is a copy of the placed one with a new action, a time one second later and
    // no user, so only the fields a refusal needs differ.
    PosterEvent refused = placed;
    refused.action = PosterEvent::Refused;
    refused.time = placed.time.addSecs(1);
    refused.user.clear();
    refused.item = QStringLiteral("Северная\\Q1\\Команда");
    refused.what = QStringLiteral("включение");
    // A command carried out goes there as a refused one does.
    PosterEvent carried;
    carried.action = PosterEvent::Carried;
    carried.time = placed.time.addSecs(2);
    carried.user = QStringLiteral("operator");
    carried.elementItem = QStringLiteral("Северная\\Q2");
    carried.item = QStringLiteral("Северная\\Q2\\Команда");
    carried.what = QStringLiteral("отключение");
    // The events are logged in time order: placed, refused, carried.
    app.LogPosterEvent(placed);
    app.LogPosterEvent(refused);
    app.LogPosterEvent(carried);
    // The grid shows them at once, newest first.
    ASSERT_GE(grid.rows().size(), 3);
    EXPECT_EQ(grid.rows()[0].Action, QStringLiteral("Команда выполнена: отключение"));
    EXPECT_EQ(grid.rows()[1].Action,
              QStringLiteral("Команда отклонена плакатом «Не включать! Работают люди»: включение"));
    EXPECT_EQ(grid.rows()[2].Action, QStringLiteral("Повешен плакат «Не включать! Работают люди»"));

    // Reads at most 10 rows with an empty compiled filter. The last three rows of the result are
    // the ones written here, oldest first.
    const QList<archive::LogRow> rows =
        archive::readLastCount(*storage->database(), 10, archive::compileLogFilter(QString()));
    ASSERT_GE(rows.size(), 3);
    const archive::LogRow &a = rows[rows.size() - 3], &b = rows[rows.size() - 2], &c = rows.last();
    EXPECT_EQ(a.timeMs, placed.time.toMSecsSinceEpoch());
    EXPECT_EQ(a.action, QStringLiteral("Повешен плакат «Не включать! Работают люди»"));
    EXPECT_EQ(a.object, QStringLiteral("Северная\\Q1"));
    EXPECT_EQ(a.disp, QStringLiteral("operator"));
    // The comment joins the poster's caption in guillemets with the poster's own comment, giving
    // "«...»: бригада 3".
    EXPECT_EQ(a.comment, QStringLiteral("«Не включать! Работают люди»: бригада 3"));
    EXPECT_EQ(b.action, QStringLiteral("Команда отклонена плакатом «Не включать! Работают люди»: включение"));
    EXPECT_EQ(b.opcName, QStringLiteral("Северная\\Q1\\Команда"));
    // The refused row's comment begins with the command's what text.
    EXPECT_TRUE(b.comment.startsWith(QStringLiteral("включение")));
    EXPECT_EQ(c.action, QStringLiteral("Команда выполнена: отключение"));
    EXPECT_EQ(c.object, QStringLiteral("Северная\\Q2"));
    EXPECT_EQ(c.opcName, QStringLiteral("Северная\\Q2\\Команда"));
    EXPECT_EQ(c.disp, QStringLiteral("operator"));
    EXPECT_EQ(c.comment, QStringLiteral("отключение"));

    // An archive that cannot take the row: the operator's action stands, the log says so.
    app.ConnectArchiveStorage(QStringLiteral("Missing"));
    app.LogPosterEvent(placed);
    const QStringList lines = testenv::logTexts(QStringLiteral("posters"));
    ASSERT_FALSE(lines.isEmpty());
    // The failure appears as the last line of the posters log, not as an exception.
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Запись в оперативный журнал архива не добавлена")));
}

// Every row the workstation writes tells in its event's text what was done (the grid shows no
// comment) and takes a category the archive names, so its importance reads by name.
TEST_F(Wiring, TheWorkstationsRowsSayWhatWasDoneAndTheirImportanceByName)
{
    using svgengine::posters::PosterEvent;
    using svgengine::posters::WriteKind;
    // Every category the archive lists is registered through the writer first, so each row's
    // category resolves to a caption in the importance column.
    for (const archive::LogCategoryInfo &c : archive::logCategories())
        ASSERT_TRUE(writer->setCategory(c.code, c.caption)) << writer->lastError().toStdString();
    TVeskApplication app;
    ASSERT_NE(app.storage(), nullptr);
    app.ConnectArchiveStorage(QStringLiteral("Demo"));
    auto *storage = qobject_cast<TzovArcStorage *>(app.storage()->component());
    ASSERT_TRUE(storage && storage->Connected());
    TzovArcOperLog grid;
    grid.loaded();
    grid.setStorage(storage);

    PosterEvent base;
    base.time = QDateTime(QDate(2036, 12, 15), QTime(5, 0), Qt::UTC);
    base.user = QStringLiteral("operator");
    base.elementItem = QStringLiteral("Северная\\Q2");
    base.item = QStringLiteral("Северная\\Q2\\Команда");
    base.poster.kind = QStringLiteral("grounded");
    base.poster.comment = QStringLiteral("бригада 3");
    base.poster.user = QStringLiteral("operator");
    const struct {
        PosterEvent::Action action;
        WriteKind write;
        // Marks a refusal where the element's posters are unknown, which changes both the event
        // text and the comment.
        bool unknown;
        QString event;
        QString importance;
        QString comment; // as it was: the whole story stays there
    } cases[] = {
        {PosterEvent::Placed, WriteKind::Other, false, QStringLiteral("Повешен плакат «Заземлено»"),
         QStringLiteral("Действие оператора"), QStringLiteral("«Заземлено»: бригада 3")},
        {PosterEvent::Removed, WriteKind::Other, false, QStringLiteral("Снят плакат «Заземлено»"),
         QStringLiteral("Действие оператора"), QStringLiteral("«Заземлено»: бригада 3 (повесил operator)")},
        {PosterEvent::RemovedAll, WriteKind::Other, false, QStringLiteral("Сняты все плакаты"),
         QStringLiteral("Действие оператора"), QStringLiteral("2 шт.")},
        {PosterEvent::Carried, WriteKind::SwitchOn, false, QStringLiteral("Команда выполнена: включение"),
         QStringLiteral("Переключение"), QStringLiteral("включение")},
        {PosterEvent::Carried, WriteKind::SwitchOff, false, QStringLiteral("Команда выполнена: отключение"),
         QStringLiteral("Переключение"), QStringLiteral("отключение")},
        {PosterEvent::Carried, WriteKind::Other, false, QStringLiteral("Команда выполнена: запись"),
         QStringLiteral("Действие оператора"), QStringLiteral("запись")},
        {PosterEvent::Refused, WriteKind::SwitchOn, false,
         QStringLiteral("Команда отклонена плакатом «Заземлено»: включение"), QStringLiteral("Предупреждение"),
         QStringLiteral("включение: «Заземлено»: бригада 3 (повесил operator)")},
        {PosterEvent::Refused, WriteKind::SwitchOn, true,
         QStringLiteral("Команда отклонена плакатом: включение (плакаты неизвестны)"), QStringLiteral("Предупреждение"),
         QStringLiteral("включение: плакаты элемента неизвестны")},
    };
    // Each case is one second later than the one before, so its row is the newest and lands first
    // in the grid.
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.event.toStdString());
        PosterEvent e = base;
        e.action = c.action;
        e.time = base.time.addSecs(++n);
        e.write = c.write;
        // The what text follows the write kind: switching on, switching off, or "запись" for any
        // other kind.
        e.what = c.write == WriteKind::SwitchOn    ? QStringLiteral("включение")
                 : c.write == WriteKind::SwitchOff ? QStringLiteral("отключение")
                                                   : QStringLiteral("запись");
        e.unknown = c.unknown;
        // The count is shown only by the RemovedAll case, whose comment becomes "2 шт.".
        e.count = 2;
        app.LogPosterEvent(e);
        // The newest row first, as the grid draws its cells.
        ASSERT_FALSE(grid.rows().isEmpty());
        const TzovArcLog &row = grid.rows().first();
        // The text is read as the grid's column draws it, so the check covers the column's
        // rendering and not only the stored field.
        EXPECT_EQ(grid.ColAction()->cellText(row, 1), c.event);
        EXPECT_EQ(grid.ColSevCapt()->cellText(row, 1), c.importance);
        // The stored comment keeps the full detail even though the grid shows no comment.
        EXPECT_EQ(row.Comment, c.comment);
    }
}
