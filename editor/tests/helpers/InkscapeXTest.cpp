// Inkscape embedded in a real X server (run under Xvfb with the xcb platform): the stub
// program stands in for it; the real one is tried when it is installed.

#include "../EditorFixture.h"

#include "components/svgpanel/zovSvg.h"
#include "shell/ProjectPaths.h"

#include "platform/classlib/SettingsStore.h"
#include "platform/testing/Modal.h"
#include "platform/testing/TestEnv.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>
#include <QWindow>

namespace {

// Builds, after EditorTest, a project saved to a temporary folder with one TzovSvgPanel placed and
// selected, so that editSelected works on that panel.
class InkscapeX11Test : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // Placed after the base SetUp; skipping here also skips the test body.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server (xvfb-run) and the xcb platform";
        writeBytes(programDir() + QStringLiteral("/SVGPattern.svg"),
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>");
        form->project()->create();
        // Queues the file name for the save that follows, so SaveProjectAs goes to X.veskx in a
        // temporary folder.
        testenv::recorder().pushFileName(testenv::makeTempDir() + QStringLiteral("/X.veskx"));
        ASSERT_TRUE(form->project()->SaveProjectAs());
        // qobject_cast gives null when the added control is not a TzovSvgPanel.
        panel = qobject_cast<TzovSvgPanel *>(addControl(form, "TzovSvgPanel", form->windows().first(),
                                                        QRect(10, 10, 300, 200), 1, QStringLiteral("Svg")));
        form->surface()->SelectObject(panel);
    }
    void setInkscape(const QString &program)
    {
        // The program run for editing is read from this user setting, so tests point it at the
        // stub or at an installed Inkscape.
        classlib::SettingsStore::user().writeString(QStringLiteral("Software\\ZOV\\Ulvenor\\Editor"),
                                                    QStringLiteral("InkscapePath"), program);
    }
    // Runs the message loop and ticks the watch until the condition holds, waiting on the
    // child between ticks; a failure naming step when bound passes first.
    template <typename F> bool loopUntil(const QString &step, F condition, int bound = testenv::kStepBound)
    {
        // The deadline is bound milliseconds; the tick runs only while the session is watching,
        // and the 5 ms wait only while it has a child process.
        testenv::setStep(step);
        const QDeadlineTimer deadline(bound);
        while (!condition() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (form->inkscape()->session()->watching())
                form->inkscape()->session()->tick();
            if (form->inkscape()->session()->process())
                form->inkscape()->session()->process()->waitForFinished(5);
        }
        // Checked once more after the loop, so a condition met as the deadline expires still
        // passes.
        if (condition())
            return true;
        // Returning false lets callers stop through ASSERT_TRUE.
        ADD_FAILURE() << "step \"" << step.toStdString() << "\": not within " << bound << " ms";
        return false;
    }
    bool menusReduced() const
    {
        // True only when exactly one top-level menu shows and the exit-Inkscape action is visible.
        int shown = 0;
        for (QAction *a : form->menuBar()->actions())
            if (a->menu() && a->isVisible())
                ++shown;
        return shown == 1 && form->inkscape()->actionExitInkscape->isVisible();
    }

    TzovSvgPanel *panel = nullptr;
};

} // namespace

TEST_F(InkscapeX11Test, TheStubIsEmbeddedFollowsResizeClosesByEscAndThePanelReloads)
{
    const QString log = testenv::makeTempDir() + QStringLiteral("/stub.txt");
    // The stub writes its arguments and GDK_BACKEND to this file.
    qputenv("ULV_STUB_LOG", log.toUtf8());
    setInkscape(QStringLiteral(ULV_INKSCAPE_STUB));
    form->actions()->updateActions();
    EXPECT_TRUE(form->actions()->actionEditSvg->isVisible());
    EXPECT_EQ(form->actions()->actionEditSvg->text(), QStringLiteral("Создать мнемосхему"));

    form->inkscape()->editSelected();
    ASSERT_TRUE(form->inkscape()->running());
    EXPECT_TRUE(menusReduced());
    ASSERT_TRUE(loopUntil(QStringLiteral("the stub is embedded"),
                          [&] { return form->inkscape()->session()->container() != nullptr; }));
    // editSelected gives the panel this file in the SVG folder.
    const QString file = gSvgDir() + QStringLiteral("Svg_1.svg");
    EXPECT_EQ(panel->FileName(), file);
    EXPECT_EQ(form->inkscape()->session()->container()->geometry(), form->inkscape()->inkscapeArea());
    // SkipEmptyParts drops the empty piece after the final newline, leaving two arguments and the
    // backend.
    const QStringList args = QString::fromUtf8(readBytes(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(args.size(), 3);
    EXPECT_TRUE(args[0].startsWith(QStringLiteral("--app-id-tag=ulvenor")));
    EXPECT_EQ(args[1], file);
    EXPECT_EQ(args[2], QStringLiteral("x11"));

    // A second start is refused while it runs.
    form->inkscape()->EditSvgInInkscape(file);
    // Refused while running: a message is added and nothing is started.
    EXPECT_EQ(messages().last(), QStringLiteral("Конструктор ВЕСКа | Inkscape уже запущен!"));

    form->resize(900, 640);
    // Lets the resize reach the container, which must then match inkscapeArea and span the form's
    // width.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->inkscape()->session()->container()->geometry(), form->inkscape()->inkscapeArea());
    EXPECT_EQ(form->inkscape()->session()->container()->width(), form->width());

    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Esc reaches the form's window; the wait needs both the process ended and the watch stopped.
    QCoreApplication::sendEvent(form->windowHandle(), &esc);
    ASSERT_TRUE(loopUntil(QStringLiteral("the stub ends by Esc"),
                          [&] { return !form->inkscape()->running() && !form->inkscape()->session()->watching(); }));
    EXPECT_EQ(form->inkscape()->session()->container(), nullptr);
    EXPECT_FALSE(menusReduced());
    // The stub wrote the file on close; finding "stub-edited" through the panel shows it reloaded
    // the file.
    EXPECT_TRUE(readBytes(file).contains("stub-edited"));
    bool ok = false;
    panel->GetSvgProperty(tpVisible, QStringLiteral("stub-edited"), ok);
    EXPECT_TRUE(ok) << "the panel did not reload the edited file";
    // Keeps the log variable from leaking into later tests.
    qunsetenv("ULV_STUB_LOG");
}

TEST_F(InkscapeX11Test, TheRealInkscapeWhenInstalled)
{
    const QString inkscape = QStandardPaths::findExecutable(QStringLiteral("inkscape"));
    // findExecutable searches PATH; no Inkscape there skips the test.
    if (inkscape.isEmpty())
        GTEST_SKIP() << "Inkscape is not installed";
    setInkscape(inkscape);
    form->inkscape()->editSelected();
    // Its first start on a machine may take long (its caches).
    ASSERT_TRUE(loopUntil(
        QStringLiteral("Inkscape is embedded"), [&] { return form->inkscape()->session()->container() != nullptr; },
        60000));
    // Closes the session, then waits with the default bound for the process to end.
    form->inkscape()->close();
    EXPECT_TRUE(loopUntil(QStringLiteral("Inkscape ends"), [&] { return !form->inkscape()->running(); }));
}
