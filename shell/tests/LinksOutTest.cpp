// A project folder is outside input: a symbolic link out of it at any name Work mode writes there
// (the template refresh of "Dynamic" and the settings at its start, the simulated server's state
// when a poster is hung) leaves the file outside as it was, and the operator is told which file,
// in a box and in the message log.

#include "LinksOut.h"
#include "WorkModeFixture.h"

#include "shell/ControlForm.h"
#include "shell/ControlPanel.h"

#include "components/svgpanel/zovSvg.h"
#include "opccore/client/zovOpcUsers.h"
#include "opccore/live/zovOpcAdminLink.h"
#include "platform/classlib/Exception.h"
#include "platform/svgengine/PosterLayer.h"
#include "platform/svgengine/SvgView.h"

#include <QToolButton>

#include <gtest/gtest.h>

namespace {

const QString kProgId = QStringLiteral("Test.LinksOut.1");

class LinksOut : public WorkModeOnSimulator {
protected:
    // Work mode's start as the program makes it (the project's folders and their refresh, the
    // control form, the main window's load), whatever the load's outcome.
    bool start(const QString &dir)
    {
        testenv::recorder().clear();
        classlib::services().set<classlib::Clock>(&clock);
        classlib::services().set<ulvsystem::Broadcaster>(&broadcasts);
        classlib::services().setHooks(TzovOpcModalHooks{[](QDialog *) { return int(QDialog::Rejected); }});
        opcda::SimulatorOptions options;
        options.progId = kProgId;
        options.addressSpaceFile = dir + QStringLiteral("/opc-space.xml");
        device = opcda::registerSimulatedServer(options);
        startSharedUnits({});
        gOpcApplication->AnimateTimer()->stopWallClockTimer();
        if (!SetProjectFolders(dir))
            return false;
        // A project whose application file cannot be read ends Work mode, as the program does.
        try {
            new TFormControl(nullptr);
            host = new TFormMain(nullptr, workModeCore(), nullptr);
        } catch (const classlib::Exception &) {
            return false;
        }
        return host->loadOutcome() == TFormMain::LoadOutcome::Loaded;
    }

    void stop()
    {
        TearDown();
        opcda::ServerRegistry::instance().unregisterClass(kProgId);
        device.reset();
        host = nullptr;
    }

    // "Плакаты" and a poster on Q1, as the operator hangs one: the server keeps it in its state file.
    void hangPoster()
    {
        TzovSvgPanel *panel = nullptr;
        for (TFormSvg *w : host->loadedWindows())
            if (auto *p = w->findChild<TzovSvgPanel *>(); p && !panel)
                panel = p;
        ASSERT_NE(panel, nullptr);
        svgengine::SvgView *view = panel->HandleSvgWidget();
        ASSERT_NE(view, nullptr);
        view->resize(1600, 900);
        pump(3);
        view->renderFrame();
        TzovOpcUser *user = opcAdmin()->UserByName(QStringLiteral("operator"));
        ASSERT_NE(user, nullptr);
        user->Logon(QStringLiteral("oper123"));
        pump(2);
        FormControl2->ControlFrame->btnConfig->click();
        FormControl2->ControlFrame->BtnPlacard->click();
        ASSERT_TRUE(view->postersMode());
        const pugi::xml_node q1 = view->document().findById(QStringLiteral("Q1_cmd1"));
        ASSERT_TRUE(q1);
        const QPoint at = view->rootToWidget().mapRect(view->document().boundingBox(q1)).center().toPoint();
        testenv::recorder().pushText(QStringLiteral("ремонт привода"));
        view->posterLayer().placePoster(view->posterLayer().targetAt(at), QStringLiteral("no-switch-people"));
        FormControl2->ControlFrame->BtnPlacardClick();
    }
};

} // namespace

TEST_F(LinksOut, WorkModeWritesNoFileThroughALinkOutOfTheProjectAndNamesIt)
{
    for (const linksout::Case &c : linksout::cases()) {
        SCOPED_TRACE(c.name);
        linksout::useProgramTemplates();
        const QString dir = copyDemoOnServer(kProgId);
        ASSERT_FALSE(dir.isEmpty());
        // The server's state is read once, at the start: a link put there while Work mode runs
        // (by a second user of a shared folder) meets the write of the next poster.
        linksout::Planted planted;
        if (!c.workModeOnly)
            planted = linksout::plant(dir, c);
        const bool loaded = start(dir);
        if (c.workModeOnly) {
            ASSERT_TRUE(loaded) << testenv::recorder().messageTexts().join(u'|').toStdString();
            planted = linksout::plant(dir, c);
            hangPoster();
        }
        planted.expectUntouched();
        EXPECT_TRUE(linksout::toldInTheLog(planted, c));
        // The poster is the server's to keep: its refusal is the message log's, the window
        // knows nothing of the file.
        if (!c.workModeOnly) {
            EXPECT_TRUE(linksout::toldInABox(planted)) << testenv::recorder().messageTexts().join(u'|').toStdString();
        }
        stop();
    }
}

// The main form's binding file that does not read (a link out of the project, or a damaged
// text) ends Work mode's start as the application file's would: the box and the message log
// name the file and why it was not read.
TEST_F(LinksOut, AnUnreadableFormBindingEndsTheStartNamingWhy)
{
    const struct {
        const char *what;
        bool link;
        const char *reason;
    } cases[] = {
        {"a link out of the project", true, "это символическая ссылка на файл вне папки"},
        {"a damaged text", false, "(строка 1, позиция"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        linksout::useProgramTemplates();
        const QString dir = copyDemoOnServer(kProgId);
        ASSERT_FALSE(dir.isEmpty());
        const linksout::Case form = {"Dynamic/SimpleForm.xml", "opc", linksout::Case::Absolute, false};
        linksout::Planted planted;
        if (c.link)
            planted = linksout::plant(dir, form);
        else
            testenv::writeBytes(dir + QStringLiteral("/Dynamic/SimpleForm.xml"), "<OpcWidget><ListOpcObjs>");
        EXPECT_FALSE(start(dir));
        const QString told = QStringLiteral("Ошибка чтения файла ") +
                             QDir::toNativeSeparators(dir + QStringLiteral("/Dynamic/SimpleForm.xml")) +
                             QLatin1Char('\n');
        const QStringList boxes = testenv::recorder().messageTexts();
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_TRUE(boxes.last().startsWith(told)) << boxes.last().toStdString();
        EXPECT_TRUE(boxes.last().contains(QString::fromUtf8(c.reason))) << boxes.last().toStdString();
        EXPECT_TRUE(testenv::logTexts(QStringLiteral("opc")).contains(boxes.last()))
            << testenv::logTexts(QStringLiteral("opc")).join(u'|').toStdString();
        if (c.link)
            planted.expectUntouched();
        stop();
    }
}

// The pictures' folder a link out of the project: the picture of the main window does not read,
// nor does its binding file beside it, which ends the start. One box names both.
TEST_F(LinksOut, APictureFolderOutOfTheProjectIsToldInTheOneBoxThatEndsTheStart)
{
    linksout::useProgramTemplates();
    const QString dir = copyDemoOnServer(kProgId);
    ASSERT_FALSE(dir.isEmpty());
    const QString outside = QFileInfo(dir).absolutePath() + QStringLiteral("/outside");
    testenv::copyTree(dir + QStringLiteral("/SVG"), outside);
    ASSERT_TRUE(QDir(dir + QStringLiteral("/SVG")).removeRecursively());
    linksout::symlinkAt(outside, dir + QStringLiteral("/SVG"));
    EXPECT_FALSE(start(dir));
    const QStringList boxes = testenv::recorder().messageTexts();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(u'|').toStdString();
    const QString picture = dir + QStringLiteral("/SVG/Main.svg");
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Файл ") + picture + QStringLiteral(" не прочитан: ")))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("\nОшибка чтения файла ") +
                                  QDir::toNativeSeparators(dir + QStringLiteral("/SVG/Main.xml"))))
        << boxes[0].toStdString();
    EXPECT_TRUE(testenv::logTexts(QStringLiteral("svg")).join(u'\n').contains(picture))
        << testenv::logTexts(QStringLiteral("svg")).join(u'|').toStdString();
    stop();
}
