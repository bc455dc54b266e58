// The demo's operational log as the operator sees it: Work mode on a copy of examples/demo
// with an archive of its own, the window "Оперативный журнал" opened from the main scheme's
// button, a command given on the main scheme, and its row in the window's grid.

#include "shell/tests/WorkModeFixture.h"

#include "journals/Journals.h"
#include "journals/OperLog.h"

#include "components/svgpanel/zovSvg.h"
#include "opccore/client/zovOpcUsers.h"
#include "opccore/live/zovOpcAdminLink.h"
#include "platform/archive/AliasFile.h"
#include "platform/archive/ArchiveLog.h"
#include "platform/svgengine/SvgView.h"
#include "platform/testing/TestEnv.h"
#include "shell/ProjectWindow.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kProgId = QStringLiteral("Test.DemoOperLog.1");

class DemoOperLog : public WorkModeOnSimulator {
protected:
    void SetUp() override
    {
        installJournals();
        QString error;
        ASSERT_TRUE(archive::addSqliteAlias(QStringLiteral("Demo"),
                                            testenv::makeTempDir() + QStringLiteral("/archive.db"), &error))
            << error.toStdString();
        {
            // The archive's categories, as the demo's seeded archive names them.
            archive::ArchiveDatabase db;
            ASSERT_TRUE(db.open(QStringLiteral("Demo"))) << db.lastError().toStdString();
            archive::ArchiveWriter w(db);
            for (const archive::LogCategoryInfo &c : archive::logCategories())
                ASSERT_TRUE(w.setCategory(c.code, c.caption)) << w.lastError().toStdString();
        }
        const QString dir = copyDemoOnServer(kProgId, true);
        ASSERT_FALSE(dir.isEmpty());
        startWorkMode(dir, kProgId, dir + QStringLiteral("/opc-space.xml"),
                      [](QDialog *) { return int(QDialog::Rejected); });
        if (HasFatalFailure())
            return;
        for (TFormSvg *w : host->loadedWindows()) {
            if (w->name() == QStringLiteral("Main"))
                view = w->findChild<TzovSvgPanel *>()->HandleSvgWidget();
            if (w->name() == QStringLiteral("OperLog"))
                logWindow = w;
        }
        ASSERT_NE(view, nullptr);
        ASSERT_NE(logWindow, nullptr) << "the demo has no window of the operational log";
        grid = logWindow->findChild<TzovArcOperLog *>();
        ASSERT_NE(grid, nullptr);
        view->resize(1600, 900);
        pump(3);
        view->renderFrame();
    }
    void TearDown() override
    {
        WorkModeOnSimulator::TearDown();
        uninstallJournals();
        QFile::remove(archive::userAliasFilePath());
    }
    void click(const QString &id)
    {
        const pugi::xml_node n = view->document().findById(id);
        ASSERT_TRUE(n) << id.toStdString();
        QTest::mouseClick(view, Qt::LeftButton, {},
                          view->rootToWidget().mapRect(view->document().boundingBox(n)).center().toPoint());
        QCoreApplication::processEvents();
    }

    svgengine::SvgView *view = nullptr;
    TFormSvg *logWindow = nullptr;
    TzovArcOperLog *grid = nullptr;
};

} // namespace

TEST_F(DemoOperLog, ACommandOnTheMainSchemeShowsInTheOperationalLogWindow)
{
    // The window is free and closed at start; the main scheme's button opens it.
    EXPECT_FALSE(logWindow->isVisible());
    click(QStringLiteral("OperLog_link"));
    ASSERT_TRUE(logWindow->isVisible());
    EXPECT_EQ(logWindow->windowTitle(), QStringLiteral("Оперативный журнал"));
    // The grid reads the project's archive (the alias named by the server's "Архив" item).
    ASSERT_NE(grid->Storage(), nullptr);

    ASSERT_EQ(device->setValue(QStringLiteral("Северная\\Q1\\Команда"), classlib::Variant::fromInt(0)), opcda::S_OK);
    pump(2);
    TzovOpcUser *user = opcAdmin()->UserByName(QStringLiteral("operator"));
    ASSERT_NE(user, nullptr);
    user->Logon(QStringLiteral("oper123"));
    pump(2);

    auto &ui = testenv::recorder();
    ui.clear();
    ui.pushAnswer(classlib::Answer::Yes); // "Да" to "Включить выключатель Q1?"
    click(QStringLiteral("Q1_cmd1"));
    opcda::ItemValue written;
    device->readValue(QStringLiteral("Северная\\Q1\\Команда"), written);
    ASSERT_EQ(written.value.toInt64(), 1) << ui.messageTexts().join(u'|').toStdString();

    // The row is in the grid at once, newest first, as the grid draws it.
    ASSERT_FALSE(grid->rows().isEmpty());
    EXPECT_EQ(grid->RowCount(), grid->rows().size() + 1);
    const TzovArcLog &row = grid->rows().first();
    // What was done and its importance by name, in columns the grid shows.
    EXPECT_EQ(grid->ColAction()->cellText(row, 1), QStringLiteral("Команда выполнена: включение"));
    EXPECT_EQ(grid->ColSevCapt()->cellText(row, 1), QStringLiteral("Переключение"));
    EXPECT_EQ(grid->ColObject()->cellText(row, 1), QStringLiteral("Северная\\Q1"));
    EXPECT_EQ(grid->ColDisp()->cellText(row, 1), QStringLiteral("operator"));
}
