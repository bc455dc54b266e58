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
        classlib::services().setHooks(WorkHostJournalHooks{});
        ArchiveFixture::TearDown();
    }
};

TEST_F(Wiring, TheApplicationObjectGetsAStorageWhereAnArchiveIsConfigured)
{
    {
        TVeskApplication app;
        ASSERT_NE(app.storage(), nullptr);
        auto *storage = qobject_cast<TzovArcStorage *>(app.storage()->component());
        ASSERT_NE(storage, nullptr);
        EXPECT_EQ(storage->objectName(), QStringLiteral("ApplicationStorage"));
        EXPECT_FALSE(storage->IsThrowError());

        QSignalSpy errors(storage, &TzovArcStorage::OnErrorConnect);
        app.ConnectArchiveStorage(QStringLiteral("Missing"));
        EXPECT_FALSE(storage->Connected());
        EXPECT_EQ(errors.count(), 1);
        // The alias, then why it did not open.
        EXPECT_EQ(testenv::recorder().messageTexts(),
                  QStringList{QStringLiteral("Не удалось подсоединить хранилище: Missing.\n"
                                             "архив \"Missing\" не описан в файле псевдонимов")});
        EXPECT_TRUE(storage->IsAutoReloadObjects());

        app.ConnectArchiveStorage(QStringLiteral("Demo"));
        EXPECT_TRUE(storage->Connected());
        EXPECT_EQ(storage->AliasName(), QStringLiteral("Demo"));
    }
    removeAliasFile();
    EXPECT_EQ(TVeskApplication().storage(), nullptr);
}

TEST_F(Wiring, AStorageThatMayRaiseRaisesOnAnUnknownAlias)
{
    TzovArcStorage s;
    s.setAliasName(QStringLiteral("Missing"));
    EXPECT_THROW(s.setConnected(true), classlib::Exception);
    s.setIsThrowError(false);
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
    app.LogPosterEvent(placed);
    app.LogPosterEvent(refused);
    app.LogPosterEvent(carried);
    // The grid shows them at once, newest first.
    ASSERT_GE(grid.rows().size(), 3);
    EXPECT_EQ(grid.rows()[0].Action, QStringLiteral("Команда выполнена"));
    EXPECT_EQ(grid.rows()[1].Action, QStringLiteral("Команда отклонена плакатом"));
    EXPECT_EQ(grid.rows()[2].Action, QStringLiteral("Повешен плакат"));

    const QList<archive::LogRow> rows =
        archive::readLastCount(*storage->database(), 10, archive::compileLogFilter(QString()));
    ASSERT_GE(rows.size(), 3);
    const archive::LogRow &a = rows[rows.size() - 3], &b = rows[rows.size() - 2], &c = rows.last();
    EXPECT_EQ(a.timeMs, placed.time.toMSecsSinceEpoch());
    EXPECT_EQ(a.action, QStringLiteral("Повешен плакат"));
    EXPECT_EQ(a.object, QStringLiteral("Северная\\Q1"));
    EXPECT_EQ(a.disp, QStringLiteral("operator"));
    EXPECT_EQ(a.comment, QStringLiteral("«Не включать! Работают люди»: бригада 3"));
    EXPECT_EQ(b.action, QStringLiteral("Команда отклонена плакатом"));
    EXPECT_EQ(b.opcName, QStringLiteral("Северная\\Q1\\Команда"));
    EXPECT_TRUE(b.comment.startsWith(QStringLiteral("включение")));
    EXPECT_EQ(c.action, QStringLiteral("Команда выполнена"));
    EXPECT_EQ(c.object, QStringLiteral("Северная\\Q2"));
    EXPECT_EQ(c.opcName, QStringLiteral("Северная\\Q2\\Команда"));
    EXPECT_EQ(c.disp, QStringLiteral("operator"));
    EXPECT_EQ(c.comment, QStringLiteral("отключение"));

    // An archive that cannot take the row: the operator's action stands, the log says so.
    app.ConnectArchiveStorage(QStringLiteral("Missing"));
    app.LogPosterEvent(placed);
    const QStringList lines = testenv::logTexts(QStringLiteral("posters"));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Запись в оперативный журнал архива не добавлена")));
}
