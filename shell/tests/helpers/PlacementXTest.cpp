// Work-mode placement of free windows on a real X server with a window manager (run under
// Xvfb and openbox with the xcb platform, see shell/CMakeLists.txt): Left and Top place the
// window's frame, so a window stored at the work area's origin shows its title bar, and the
// control form restored from maximised comes back with its whole frame on the screen.

#include "XFrame.h"

#include "shell/ControlForm.h"
#include "shell/ProjectPaths.h"
#include "shell/WorkHost.h"
#include "shell/WorkHostCore.h"

#include "platform/system/Broadcasts.h"
#include "platform/testing/Files.h"
#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

using xframe::frameOnRoot;
using xframe::loopUntil;

class PlacementX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server with a window manager (xvfb-run, openbox) and the xcb platform";
        classlib::services().set<ulvsystem::Broadcaster>(&broadcasts);
        dir = testenv::copyTree(QStringLiteral(ULV_TEST_DATA "/projects/placement"),
                                testenv::makeTempDir() + QStringLiteral("/placement"));
    }
    void TearDown() override
    {
        if (FormMain && !FormMain->exitSequenceDone())
            FormMain->ExitApplication();
        delete FormMain.data();
        delete FormControl2.data();
        if (started)
            finishSharedUnits();
        classlib::services().set<ulvsystem::Broadcaster>(nullptr);
    }
    void start()
    {
        ASSERT_TRUE(SetProjectFolders(dir));
        startSharedUnits({});
        started = true;
        new TFormControl(nullptr);
        new TFormMain(nullptr, workModeCore(), nullptr);
        ASSERT_EQ(FormMain->loadOutcome(), TFormMain::LoadOutcome::Loaded);
    }
    TFormSvg *window(const QString &name) const
    {
        for (TFormSvg *w : FormMain->loadedWindows())
            if (w && w->objectName() == name)
                return w;
        return nullptr;
    }

    QString dir;
    bool started = false;
    ulvsystem::RecordingBroadcaster broadcasts;
};

} // namespace

TEST_F(PlacementX11Test, AFreeWindowAtTheWorkAreaOriginShowsItsWholeFrame)
{
    // A red free window stored with no offset from the work area.
    QFile f(dir + QStringLiteral("/Static/Free"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("object Free: TFormSvg\r\n  Left = 0\r\n  Top = 0\r\n  Caption = 'Free'\r\n  ClientHeight = 120\r\n"
            "  ClientWidth = 320\r\n  Color = clRed\r\n  Topmost = True\r\n  AutoStart = True\r\n"
            "  SavedLeft = 0\r\n  SavedTop = 0\r\nend\r\n");
    f.close();
    start();
    TFormSvg *free = window(QStringLiteral("Free"));
    ASSERT_TRUE(free);
    ASSERT_TRUE(free->isWindow());
    const QRect work = free->screen()->availableGeometry();

    // Framed: Qt knows the frame and the server shows the frame window.
    auto framed = [free] {
        return free->isVisible() && free->geometry().top() > free->frameGeometry().top() && frameOnRoot(free).isValid();
    };
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "at start" : "opened again by its command");
        ASSERT_TRUE(loopUntil(QStringLiteral("the window manager frames the free window"), framed))
            << "the window manager did not frame the window: visible " << free->isVisible() << ", frame "
            << free->frameGeometry().y() << " client " << free->geometry().y() << ", frame window "
            << frameOnRoot(free).isValid();
        // Let the frame settle where the window manager puts it, and Qt hear of it: the
        // server's frame may be in place while Qt still holds the position it asked for.
        loopUntil(QStringLiteral("the frame settles at the work area's origin"), [free, work] {
            return frameOnRoot(free).topLeft() == work.topLeft() && free->frameGeometry().topLeft() == work.topLeft();
        });

        EXPECT_EQ(frameOnRoot(free).topLeft(), work.topLeft());
        EXPECT_EQ(free->frameGeometry().topLeft(), work.topLeft());
        EXPECT_EQ(QPoint(free->left(), free->top()), work.topLeft());
        EXPECT_GT(free->geometry().top(), work.top());

        // On the screen: the rows above the client area are the frame's (the title bar),
        // inside the screen; the client area starts with the window's colour.
        const QRect client = free->geometry();
        const int x = client.center().x();
        const int titleRow = (free->frameGeometry().top() + client.top()) / 2;
        ASSERT_GE(titleRow, 0);
        auto shot = [free] { return free->screen()->grabWindow(0).toImage(); };
        // Once the window has painted itself.
        loopUntil(QStringLiteral("the free window paints itself"),
                  [&] { return shot().pixelColor(x, client.top() + 2) == QColor(Qt::red); });
        const QImage screen = shot();
        EXPECT_EQ(screen.pixelColor(x, client.top() + 2), QColor(Qt::red));
        EXPECT_NE(screen.pixelColor(x, titleRow), QColor(Qt::red));
        EXPECT_NE(screen.pixelColor(x, titleRow), screen.pixelColor(x, client.bottom() + 40))
            << "the title bar is drawn";

        // Closed and opened again, it comes back to the same place, not drifted by its frame.
        free->close();
        ASSERT_TRUE(loopUntil(QStringLiteral("the free window closes"), [free] { return !free->isVisible(); }));
        free->setCmdOpen(true);
    }
}

TEST_F(PlacementX11Test, TheControlFormRestoredFromMaximisedShowsItsWholeFrame)
{
    start();
    TFormControl *form = FormControl2;
    ASSERT_TRUE(form);
    const xcb_window_t client = xcb_window_t(form->winId());
    ASSERT_TRUE(loopUntil(QStringLiteral("the window manager maps the control form maximised"), [form, client] {
        return form->isVisible() && xframe::isMaximised(client) && frameOnRoot(form).isValid();
    }));
    const QRect work = form->screen()->availableGeometry();
    const QRect maximised = frameOnRoot(form);

    // The operator restores it by the window manager's own action.
    xframe::setMaximised(client, false);
    ASSERT_TRUE(loopUntil(QStringLiteral("the window manager restores the control form"),
                          [client, maximised, form] {
                              return !xframe::isMaximised(client) && frameOnRoot(form).isValid() &&
                                     frameOnRoot(form) != maximised;
                          }))
        << "frame " << frameOnRoot(form).x() << "," << frameOnRoot(form).y();
    // Qt hears of the new place after the server has it.
    loopUntil(QStringLiteral("the restored frame settles"), [form] {
        return !(form->windowState() & Qt::WindowMaximized) && form->frameGeometry() == frameOnRoot(form);
    });

    const QRect frame = frameOnRoot(form);
    EXPECT_TRUE(work.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                      << frame.height() << " on a work area of " << work.width() << "x"
                                      << work.height();
    EXPECT_GT(form->geometry().top(), frame.top()) << "the title bar is above the client area, on the screen";
    EXPECT_EQ(form->geometry().size(), QSize(829, 463)) << "restored to the form's own client size";

    // Maximised again by the window manager, and restored again to the same place.
    xframe::setMaximised(client, true);
    ASSERT_TRUE(loopUntil(QStringLiteral("the window manager maximises the control form again"),
                          [client, form, frame] { return xframe::isMaximised(client) && frameOnRoot(form) != frame; }));
    xframe::setMaximised(client, false);
    ASSERT_TRUE(loopUntil(QStringLiteral("the window manager restores the control form again"),
                          [client, form, frame] { return !xframe::isMaximised(client) && frameOnRoot(form) == frame; }))
        << "frame " << frameOnRoot(form).x() << "," << frameOnRoot(form).y();
}
