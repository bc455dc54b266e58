// The operator's road through the control form on a copy of the demo, in a real X server with
// a window manager (run under Xvfb and openbox with the xcb platform, see
// shell/CMakeLists.txt): the feeder window opened again by its link comes back where it was,
// with its whole frame in the work area; a scheme that closes itself by its command leaves
// the caption and printing to the scheme the operator then sees.

#include "../WorkModeFixture.h"

#include "shell/ControlPanel.h"

#include "components/svgpanel/zovSvg.h"
#include "opccore/client/zovOpcUsers.h"
#include "opccore/live/zovOpcAdminLink.h"
#include "platform/svgengine/SvgView.h"
#include "platform/testing/Files.h"

#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QtGui/qguiapplication_platform.h>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>

namespace {

// The copy's alias is pointed at a simulated server of the test's own.
const QString kProgId = QStringLiteral("Test.ShellRoad.1");
// The centre of the feeder Ф-1 panel on the main mimic: its link opens the feeder window.
const QPointF kFeederLink(300, 786);

// The window manager's frame around a window as the X server has it: the top-level ancestor
// below the root, in root coordinates. Null when the window is not framed.
QRect frameOnRoot(QWidget *w)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !w->testAttribute(Qt::WA_WState_Created))
        return {};
    xcb_connection_t *c = x11->connection();
    xcb_window_t win = xcb_window_t(w->winId());
    for (;;) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, win), nullptr);
        if (!tree)
            return {};
        const xcb_window_t root = tree->root;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root || parent == XCB_NONE)
            break;
        win = parent;
    }
    if (win == xcb_window_t(w->winId()))
        return {};
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, win), nullptr);
    if (!g)
        return {};
    const QRect r(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
    std::free(g);
    return r;
}

// Where the X server shows the window's client area, in root coordinates.
QPoint clientOnRoot(QWidget *w)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !w->testAttribute(Qt::WA_WState_Created))
        return {};
    xcb_connection_t *c = x11->connection();
    const xcb_window_t win = xcb_window_t(w->winId());
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, win), nullptr);
    if (!tree)
        return {};
    const xcb_window_t root = tree->root;
    std::free(tree);
    xcb_translate_coordinates_reply_t *t =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, win, root, 0, 0), nullptr);
    if (!t)
        return {};
    const QPoint p(t->dst_x, t->dst_y);
    std::free(t);
    return p;
}

// Runs the message loop until the condition holds, as the window manager answers; bounded.
bool loopUntil(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 10000);
}

class RecordingPrinter : public WindowPrinter {
public:
    QList<QImage> images;
    QStringList titles;
    void print(const QImage &image, const QString &title) override
    {
        images << image;
        titles << title;
    }
};

class ShellRoadX11 : public WorkModeOnSimulator {
protected:
    // The demo copy as the test wants it, before the workstation starts.
    void startOnDemo(const std::function<void(const QString &dir)> &adjust = {})
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server with a window manager (xvfb-run, openbox) and the xcb platform";
        dir = testenv::copyTree(QDir::cleanPath(QStringLiteral(ULV_SOURCE_DIR "/examples/demo")),
                                testenv::makeTempDir() + QStringLiteral("/demo"));
        const QString appFile = dir + QStringLiteral("/Dynamic/Ulvenor.xml");
        QByteArray app = testenv::readBytes(appFile);
        ASSERT_TRUE(app.contains("OpcServerName=\"Zov.Model.1\""));
        app.replace("OpcServerName=\"Zov.Model.1\"", "OpcServerName=\"" + kProgId.toLatin1() + '"');
        testenv::writeBytes(appFile, app);
        if (adjust)
            adjust(dir);
        // The demo runs once per computer: its lock goes to a folder of this run.
        qputenv("ULVENOR_LOCK_DIR", testenv::makeTempDir().toUtf8());
        classlib::services().set<WindowPrinter>(&printer);
        startWorkMode(dir, kProgId, dir + QStringLiteral("/opc-space.xml"),
                      [](QDialog *) { return int(QDialog::Rejected); });
        if (HasFatalFailure())
            return;
        pump(3);
        // Framed and maximised, and the schemes laid out at that size.
        ASSERT_TRUE(loopUntil([] {
            const QRect work = FormControl2->screen()->availableGeometry();
            return FormControl2->isVisible() && frameOnRoot(FormControl2).width() == work.width() &&
                   FormControl2->width() == work.width() && FormControl2->Panel1->width() == work.width();
        })) << "the window manager did not frame and maximise the control form";
    }
    void TearDown() override
    {
        classlib::services().set<WindowPrinter>(nullptr);
        WorkModeOnSimulator::TearDown();
    }
    // Rewrites a window file of the copy: each pair replaces a line.
    static void editWindow(const QString &file, const QList<QPair<QByteArray, QByteArray>> &edits)
    {
        QByteArray text = testenv::readBytes(file);
        for (const auto &[from, to] : edits) {
            ASSERT_TRUE(text.contains(from)) << from.constData();
            text.replace(from, to);
        }
        testenv::writeBytes(file, text);
    }
    TFormSvg *window(const QString &name) const
    {
        for (TFormSvg *w : host->loadedWindows())
            if (w->name() == name)
                return w;
        return nullptr;
    }
    // A left click on the mimic of a window where the drawing has `point`, through the view's
    // own mouse handling, as the operator clicks.
    void clickMimic(TFormSvg *w, QPointF point)
    {
        auto *panel = w->findChild<TzovSvgPanel *>();
        ASSERT_NE(panel, nullptr);
        svgengine::SvgView *view = panel->HandleSvgWidget();
        ASSERT_NE(view, nullptr);
        view->renderFrame();
        const QPoint at = view->rootToWidget().map(point).toPoint();
        ASSERT_FALSE(view->hitTest(at).isEmpty()) << "nothing to click at " << point.x() << "," << point.y();
        QTest::mouseClick(view, Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }
    void logOn(const QString &user, const QString &password)
    {
        TzovOpcUser *record = opcAdmin()->UserByName(user);
        ASSERT_NE(record, nullptr) << user.toStdString();
        record->Logon(password);
        pump(2);
    }
    // The feeder window opened by its link three times, closed by the operator in between:
    // each time framed, inside the work area, and where it was the first time.
    void openFeederThreeTimes(const std::function<void(const QRect &frame, const QRect &work)> &checkFirst)
    {
        TFormSvg *feeder = window(QStringLiteral("Feeder1"));
        ASSERT_NE(feeder, nullptr);
        ASSERT_FALSE(feeder->isVisible());
        const QRect work = FormControl2->screen()->availableGeometry();
        QRect first;
        for (int pass = 0; pass < 3; ++pass) {
            SCOPED_TRACE(testing::Message() << "opening " << pass + 1);
            clickMimic(window(QStringLiteral("Main")), kFeederLink);
            if (HasFatalFailure())
                return;
            // Framed, as the X server shows it (Qt's own idea of the frame may lag behind), and
            // settled where the program put the frame.
            ASSERT_TRUE(loopUntil([feeder] {
                const QRect frame = frameOnRoot(feeder);
                return feeder->isVisible() && frame.isValid() && frame.top() < clientOnRoot(feeder).y() &&
                       frame.topLeft() == QPoint(feeder->savedLeft(), feeder->savedTop());
            })) << "the feeder window did not open framed where it was put: visible "
                << feeder->isVisible() << ", frame " << frameOnRoot(feeder).x() << "," << frameOnRoot(feeder).y()
                << ", client " << clientOnRoot(feeder).y() << ", put at " << feeder->savedLeft() << ","
                << feeder->savedTop();
            const QRect frame = frameOnRoot(feeder);
            EXPECT_GE(frame.left(), work.left());
            EXPECT_GE(frame.top(), work.top());
            if (pass == 0) {
                first = frame;
                checkFirst(frame, work);
            } else {
                EXPECT_EQ(frame.topLeft(), first.topLeft()) << "opened again somewhere else";
            }
            // The operator closes it with the frame's close button.
            feeder->close();
            ASSERT_TRUE(loopUntil([feeder] { return !feeder->isVisible(); }));
        }
    }

    QString dir;
    RecordingPrinter printer;
};

} // namespace

TEST_F(ShellRoadX11, TheFeederWindowOpensAgainWhereItWasCentredOnTheMainScheme)
{
    startOnDemo();
    if (HasFatalFailure() || IsSkipped())
        return;
    TFormSvg *main = window(QStringLiteral("Main"));
    ASSERT_NE(main, nullptr);
    openFeederThreeTimes([main](const QRect &frame, const QRect &) {
        // Centred on the main scheme as the operator sees it (halves truncate).
        const QRect scheme(main->mapToGlobal(QPoint(0, 0)), main->size());
        const QPoint expected(scheme.left() + scheme.width() / 2 - frame.width() / 2,
                              scheme.top() + scheme.height() / 2 - frame.height() / 2);
        EXPECT_LE((frame.center() - scheme.center()).manhattanLength(), 24)
            << "frame " << frame.x() << "," << frame.y() << " expected near " << expected.x() << "," << expected.y();
    });
}

// A window taller than the screen, centred on it, keeps its title bar on the screen.
TEST_F(ShellRoadX11, ATallCentredWindowKeepsItsTitleBarOnTheScreen)
{
    startOnDemo([](const QString &dir) {
        editWindow(dir + QStringLiteral("/Static/Feeder1"),
                   {{"ClientHeight = 675", "ClientHeight = 1400"}, {"wpMainFormCenter", "wpScreenCenter"}});
    });
    if (HasFatalFailure() || IsSkipped())
        return;
    openFeederThreeTimes([](const QRect &frame, const QRect &work) {
        EXPECT_EQ(frame.top(), work.top());
        EXPECT_GT(frame.height(), work.height());
    });
}

// The feeder window as a second embedded scheme: shown with the panel's "next" button, it
// closes itself by its command; the caption and "Печать мнемосхемы" then act on the main
// scheme, which is what the screen shows.
TEST_F(ShellRoadX11, ASchemeThatClosesItselfLeavesCaptionAndPrintToTheSchemeBelow)
{
    startOnDemo([](const QString &dir) {
        editWindow(dir + QStringLiteral("/Static/Feeder1"),
                   {{"  WindowPosition = wpMainFormCenter\r\n", "  PanelType = tpMnemopnl\r\n"}});
    });
    if (HasFatalFailure() || IsSkipped())
        return;
    TFormSvg *main = window(QStringLiteral("Main"));
    TFormSvg *feeder = window(QStringLiteral("Feeder1"));
    ASSERT_TRUE(main && feeder);
    ASSERT_FALSE(feeder->isWindow());
    logOn(QStringLiteral("operator"), QStringLiteral("oper123"));
    TControl_Frame *panel = FormControl2->ControlFrame;

    QTest::mouseClick(panel->ButtonNext, Qt::LeftButton);
    ASSERT_TRUE(loopUntil([feeder] { return feeder->isVisible(); }));
    EXPECT_EQ(FormControl2->CurrentWindow, feeder);
    EXPECT_TRUE(FormControl2->windowTitle().endsWith(feeder->caption())) << FormControl2->windowTitle().toStdString();

    // The write rule's way: the command property of the window.
    ASSERT_TRUE(feeder->setProperty("cmd_Close", true));
    ASSERT_TRUE(loopUntil([feeder] { return !feeder->isVisible(); }));
    EXPECT_EQ(FormControl2->CurrentWindow, main);
    EXPECT_TRUE(FormControl2->windowTitle().endsWith(main->caption())) << FormControl2->windowTitle().toStdString();
    EXPECT_TRUE(panel->ButtonNext->isEnabled());
    EXPECT_FALSE(panel->ButtonPrev->isEnabled());

    // The screen shows the main scheme where the schemes sit.
    const QImage mainPicture = main->grab().toImage();
    const QPoint probe(main->width() / 2, main->height() / 2);
    const QPoint onScreen = main->mapToGlobal(probe);
    const QImage screen = FormControl2->screen()->grabWindow(0).toImage();
    EXPECT_EQ(screen.pixelColor(onScreen), mainPicture.pixelColor(probe));

    QTest::mouseClick(panel->btnConfig, Qt::LeftButton);
    ASSERT_TRUE(loopUntil([panel] { return panel->SpeedButton2->isVisible(); }));
    QTest::mouseClick(panel->SpeedButton2, Qt::LeftButton);
    ASSERT_EQ(printer.titles, QStringList{main->caption()});
    EXPECT_EQ(printer.images.first().size(), main->size());
    EXPECT_EQ(printer.images.first().pixelColor(probe), mainPicture.pixelColor(probe));
}
