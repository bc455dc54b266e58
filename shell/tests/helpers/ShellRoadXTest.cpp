// The operator's road through the control form on a copy of the demo, in a real X server with
// a window manager (run under Xvfb and openbox with the xcb platform, see
// shell/CMakeLists.txt): the feeder window opened again by its link comes back where it was,
// with its whole frame in the work area; a scheme that closes itself by its command leaves
// the caption and printing to the scheme the operator then sees.

#include "XFrame.h"

#include "../ShellWindowFakes.h"
#include "../WorkModeFixture.h"

#include "shell/ControlPanel.h"
#include "shell/KeyboardLock.h"
#include "shell/RecentProjects.h"

#include "components/svgpanel/zovSvg.h"
#include "opccore/client/zovOpcUsers.h"
#include "opccore/live/zovOpcAdminLink.h"
#include "platform/classlib/BoxesInFront.h"
#include "platform/classlib/Services.h"
#include "platform/classlib/WidgetUiServices.h"
#include "platform/svgengine/SvgView.h"
#include "platform/system/InstanceLock.h"
#include "platform/testing/Files.h"
#include "platform/testing/Modal.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QtGui/qguiapplication_platform.h>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <tuple>

#ifdef ULV_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef KeyPress
#undef KeyRelease
// libXtst without its development header: the one call the test needs.
extern "C" int XTestFakeKeyEvent(Display *display, unsigned int keycode, Bool isPress, unsigned long delay);
#endif

namespace {

// The copy's alias is pointed at a simulated server of the test's own.
const QString kProgId = QStringLiteral("Test.ShellRoad.1");
// The centre of the feeder Ф-1 panel on the main mimic: its link opens the feeder window.
const QPointF kFeederLink(300, 786);
// The "Главная схема" button on the feeder mimic: it closes the feeder window by its command.
const QPointF kFeederBackButton(1483, 40);

using xframe::frameOnRoot;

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

// Bounded, and named by its step: the road's windows answer within seconds.
bool loopUntil(const QString &step, const std::function<bool()> &condition)
{
    return xframe::loopUntil(step, condition, testenv::kStepBound);
}

// A 32-bit property of a window as the X server holds it.
QList<quint32> windowProperty(xcb_window_t window, const char *name)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11->connection();
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(qstrlen(name)), name), nullptr);
    if (!atom)
        return {};
    const xcb_atom_t a = atom->atom;
    std::free(atom);
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, a, XCB_ATOM_ANY, 0, 64), nullptr);
    QList<quint32> values;
    if (reply && reply->format == 32) {
        const auto *v = static_cast<const quint32 *>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            values << v[i];
    }
    std::free(reply);
    return values;
}

xcb_window_t rootWindow()
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return xcb_setup_roots_iterator(xcb_get_setup(x11->connection())).data->root;
}

// The names of the atoms in a window's atom-list property.
QStringList atomNames(xcb_window_t window, const char *property)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11->connection();
    QStringList names;
    for (quint32 atom : windowProperty(window, property)) {
        xcb_get_atom_name_reply_t *r = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr);
        if (r)
            names << QString::fromLatin1(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r));
        std::free(r);
    }
    return names;
}

// The environment of a start of the workstation: variables set, or removed when empty.
class EnvironmentOfAStart {
public:
    explicit EnvironmentOfAStart(const QList<QPair<const char *, QString>> &values)
    {
        for (const auto &[name, value] : values) {
            m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            value.isEmpty() ? qunsetenv(name) : qputenv(name, value.toUtf8());
        }
    }
    ~EnvironmentOfAStart()
    {
        for (const auto &[name, value, set] : m_saved)
            set ? qputenv(name, value) : qunsetenv(name);
    }

private:
    QList<std::tuple<const char *, QByteArray, bool>> m_saved;
};

// A second workstation of the same user, as a program of its own: the test host (its boxes
// to a file, none answered) on the project, in this process's environment changed by
// `changes` (a variable with an empty value is removed). Its exit code and boxes.
QPair<int, QStringList> startAnotherWorkstation(const QString &projectFile, const QMap<QString, QString> &changes)
{
    const QString home = testenv::makeTempDir();
    {
        const EnvironmentOfAStart own({{"XDG_CONFIG_HOME", home}});
        AddRecentProject(projectFile);
    }
    const QString log = home + QStringLiteral("/boxes.txt");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ULV_TEST_UI"), log);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    for (auto it = changes.begin(); it != changes.end(); ++it)
        it.value().isEmpty() ? env.remove(it.key()) : env.insert(it.key(), it.value());
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/UlvenorTestHost"), {});
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return {-1, {}};
    }
    QStringList boxes;
    QFile file(log);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        boxes = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2, boxes};
}

class ShellRoadX11 : public WorkModeOnSimulator {
protected:
    // The demo copy as the test wants it, before the workstation starts.
    void startOnDemo(const std::function<void(const QString &dir)> &adjust = {})
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server with a window manager (xvfb-run, openbox) and the xcb platform";
        dir = copyDemoOnServer(kProgId);
        ASSERT_FALSE(dir.isEmpty());
        if (adjust)
            adjust(dir);
        classlib::services().set<WindowPrinter>(&printer);
        startWorkMode(dir, kProgId, dir + QStringLiteral("/opc-space.xml"),
                      [](QDialog *) { return int(QDialog::Rejected); });
        if (HasFatalFailure())
            return;
        pump(3);
        // Framed and maximised, and the schemes laid out at that size.
        ASSERT_TRUE(loopUntil(QStringLiteral("the control form is framed and maximised"), [] {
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
        QPoint at;
        // What the operator clicks is drawn there first.
        ASSERT_TRUE(loopUntil(QStringLiteral("the mimic of %1 shows what is clicked").arg(w->name()),
                              [&] {
                                  view->renderFrame();
                                  at = view->rootToWidget().map(point).toPoint();
                                  return view->isVisible() && !view->hitTest(at).isEmpty();
                              }))
            << "nothing to click at " << point.x() << "," << point.y();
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
            ASSERT_TRUE(loopUntil(QStringLiteral("the feeder window opens framed where it was put"),
                                  [feeder] {
                                      const QRect frame = frameOnRoot(feeder);
                                      return feeder->isVisible() && frame.isValid() &&
                                             frame.top() < clientOnRoot(feeder).y() &&
                                             frame.topLeft() == QPoint(feeder->savedLeft(), feeder->savedTop());
                                  }))
                << "the feeder window did not open framed where it was put: visible " << feeder->isVisible()
                << ", frame " << frameOnRoot(feeder).x() << "," << frameOnRoot(feeder).y() << ", client "
                << clientOnRoot(feeder).y() << ", put at " << feeder->savedLeft() << "," << feeder->savedTop();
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
            ASSERT_TRUE(
                loopUntil(QStringLiteral("the feeder window closes"), [feeder] { return !feeder->isVisible(); }));
        }
    }

    void tallWindowOpensWhereItOpensLater(const char *position)
    {
        startOnDemo([position](const QString &dir) {
            editWindow(dir + QStringLiteral("/Static/Feeder1"),
                       {{"ClientHeight = 675", "ClientHeight = 1040"}, {"wpMainFormCenter", position}});
        });
        if (HasFatalFailure() || IsSkipped())
            return;
        const QRect work = FormControl2->screen()->availableGeometry();
        QCursor::setPos(work.left() + 200, work.bottom() - 60);
        openFeederThreeTimes([](const QRect &frame, const QRect &work) {
            EXPECT_LE(frame.bottom(), work.bottom()) << "the frame's bottom is off the screen";
            EXPECT_GT(frame.height(), 1040);
        });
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
// closes itself by its command (its "Главная схема" button); the caption and "Печать мнемосхемы" then act on the main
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
    ASSERT_TRUE(loopUntil(QStringLiteral("the next scheme is shown"), [feeder] { return feeder->isVisible(); }));
    EXPECT_EQ(FormControl2->CurrentWindow, feeder);
    EXPECT_TRUE(FormControl2->windowTitle().endsWith(feeder->caption())) << FormControl2->windowTitle().toStdString();

    // Its "Главная схема" button writes True to the window's cmd_Close.
    clickMimic(feeder, kFeederBackButton);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(loopUntil(QStringLiteral("the scheme closes itself"), [feeder] { return !feeder->isVisible(); }));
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
    ASSERT_TRUE(
        loopUntil(QStringLiteral("the print button is shown"), [panel] { return panel->SpeedButton2->isVisible(); }));
    QTest::mouseClick(panel->SpeedButton2, Qt::LeftButton);
    ASSERT_EQ(printer.titles, QStringList{main->caption()});
    EXPECT_EQ(printer.images.first().size(), main->size());
    EXPECT_EQ(printer.images.first().pixelColor(probe), mainPicture.pixelColor(probe));
}

// A frame of a single line (StoredBorderStyle bsSingle) is not sizeable: the window manager
// offers neither sizing nor maximising.
TEST_F(ShellRoadX11, ASingleLineFrameIsNotSizeable)
{
    startOnDemo([](const QString &dir) {
        editWindow(dir + QStringLiteral("/Static/Feeder1"),
                   {{"  WindowPosition = wpMainFormCenter\r\n",
                     "  WindowPosition = wpMainFormCenter\r\n  StoredBorderStyle = bsSingle\r\n"}});
    });
    if (HasFatalFailure() || IsSkipped())
        return;
    TFormSvg *feeder = window(QStringLiteral("Feeder1"));
    ASSERT_NE(feeder, nullptr);
    clickMimic(window(QStringLiteral("Main")), kFeederLink);
    // openbox lists what it offers once it manages the window, and again once it has read the
    // window's fixed size (on a loaded machine the second list may come a moment later): the
    // wait ends when sizing is gone, and fails at its bound when it never goes.
    ASSERT_TRUE(loopUntil(QStringLiteral("the window manager offers no sizing"), [feeder] {
        if (!feeder->isVisible())
            return false;
        const QStringList offered = atomNames(xcb_window_t(feeder->winId()), "_NET_WM_ALLOWED_ACTIONS");
        return offered.contains(QStringLiteral("_NET_WM_ACTION_MOVE")) &&
               !offered.contains(QStringLiteral("_NET_WM_ACTION_RESIZE"));
    }));
    const QStringList offered = atomNames(xcb_window_t(feeder->winId()), "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_FALSE(offered.contains(QStringLiteral("_NET_WM_ACTION_RESIZE"))) << offered.join(u' ').toStdString();
    EXPECT_FALSE(offered.contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE_VERT"))) << offered.join(u' ').toStdString();
}

// A window a little lower than the screen, centred on it or opened at the cursor near the
// bottom: its first opening already counts the frame the window manager gives it, so it comes
// where the later openings do, its whole frame on the screen.
TEST_F(ShellRoadX11, ATallCentredWindowOpensTheFirstTimeWhereItOpensLater)
{
    tallWindowOpensWhereItOpensLater("wpScreenCenter");
}

TEST_F(ShellRoadX11, ATallWindowAtTheCursorOpensTheFirstTimeWhereItOpensLater)
{
    tallWindowOpensWhereItOpensLater("wpCursor");
}

// "Печать мнемосхемы" of the demo's main scheme, "ПС 110/10 кВ «Северная» — главная схема":
// the print dialog offers a file of that name in the home folder, not a folder "ПС 110", and
// printing to it writes the file.
TEST_F(ShellRoadX11, PrintingASchemeWhoseCaptionHoldsASlashOffersOneFile)
{
    const QString home = testenv::makeTempDir();
    const EnvironmentOfAStart env({{"HOME", home}});
    startOnDemo();
    if (HasFatalFailure() || IsSkipped())
        return;
    classlib::services().set<WindowPrinter>(nullptr); // the real print dialog
    TFormSvg *main = window(QStringLiteral("Main"));
    ASSERT_TRUE(main->caption().contains(u'/')) << main->caption().toStdString();
    logOn(QStringLiteral("operator"), QStringLiteral("oper123"));
    TControl_Frame *panel = FormControl2->ControlFrame;
    QTest::mouseClick(panel->btnConfig, Qt::LeftButton);
    ASSERT_TRUE(
        loopUntil(QStringLiteral("the print button is shown"), [panel] { return panel->SpeedButton2->isVisible(); }));

    // An earlier test's exit sequence asked the event loop to end, and no loop has run since:
    // the dialog's own loop would return at once. A loop run to its end clears that.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();

    QString offered;
    bool answered = false;
    // The dialog runs its own loop: it is read and answered from inside it once it is on the
    // screen; one that never comes fails the step, and whatever is up instead is closed.
    testenv::whenShown(
        QStringLiteral("the print dialog"),
        [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (qobject_cast<QPrintDialog *>(w) && testenv::onScreen(w))
                    return w;
            return static_cast<QWidget *>(nullptr);
        },
        [&](QWidget *w) {
            auto *file = w->findChild<QLineEdit *>(QStringLiteral("filename"));
            offered = file ? file->text() : QString();
            answered = true;
            static_cast<QPrintDialog *>(w)->accept();
        });
    // Where the operator's pointer is when the button is pressed (a test before may have
    // left it anywhere).
    QCursor::setPos(panel->SpeedButton2->mapToGlobal(panel->SpeedButton2->rect().center()));
    QTest::mouseClick(panel->SpeedButton2, Qt::LeftButton);
    ASSERT_TRUE(answered) << "no print dialog; boxes: " << testenv::recorder().messageTexts().join(u'\n').toStdString()
                          << "; printed " << printer.images.size();
    const QString expected = home + QStringLiteral("/ПС 110_10 кВ «Северная» — главная схема.pdf");
    EXPECT_EQ(offered, expected);
    EXPECT_GT(QFileInfo(expected).size(), 0) << "nothing printed to " << expected.toStdString();
}

// One user starts the demo twice: first in a desktop session (with XDG_RUNTIME_DIR), then
// through sudo, ssh or a timer (without it). The second start meets the first one's lock.
TEST_F(ShellRoadX11, ASecondStartOfTheUserFromAnotherEnvironmentIsRefused)
{
    const EnvironmentOfAStart session({{"ULVENOR_LOCK_DIR", QString()},
                                       {"XDG_RUNTIME_DIR", testenv::makeTempDir()},
                                       {"XDG_STATE_HOME", testenv::makeTempDir()}});
    // The workstation in this process takes its lock in the real folders too.
    classlib::services().state<ulvsystem::LockFolderOverride>().folder.clear();
    // The lock of this run only: the copy gets a GUID of its own.
    const QString guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    QString lockFile;
    const auto removeLock = qScopeGuard([&] {
        if (!lockFile.isEmpty())
            QFile::remove(lockFile);
    });
    startOnDemo([&](const QString &dir) {
        const QString application = dir + QStringLiteral("/Static/Application");
        QByteArray text = testenv::readBytes(application);
        const qsizetype at = text.indexOf("VeskGUID = '");
        ASSERT_GE(at, 0);
        const qsizetype end = text.indexOf('\'', at + 12);
        text.replace(at + 12, end - at - 12, guid.toLatin1());
        testenv::writeBytes(application, text);
        lockFile = QDir(ulvsystem::InstanceLock::lockDirectories().value(0))
                       .filePath(ulvsystem::InstanceLock::fileNameFor(guid));
    });
    if (HasFatalFailure() || IsSkipped())
        return;
    ASSERT_TRUE(QFileInfo::exists(lockFile)) << lockFile.toStdString();

    for (const QMap<QString, QString> &other :
         {QMap<QString, QString>{{"XDG_RUNTIME_DIR", QString()}, {"XDG_STATE_HOME", QString()}},
          QMap<QString, QString>{{"XDG_RUNTIME_DIR", testenv::makeTempDir()}, {"HOME", testenv::makeTempDir()}}}) {
        SCOPED_TRACE(other.keys().join(u',').toStdString());
        const auto [code, boxes] = startAnotherWorkstation(dir + QStringLiteral("/Demo.veskx"), other);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(boxes,
                  QStringList{QStringLiteral("information | Запуск ВЕСК | ВЕСК уже запущен на этом компьютере!")});
    }
    // The first workstation still runs.
    EXPECT_TRUE(FormControl2->isVisible());
}

// The About box (and the loading window, made the same way) has a frame without minimise and
// maximise, under openbox too.
TEST_F(ShellRoadX11, TheAboutBoxOffersNeitherMinimiseNorMaximise)
{
    startOnDemo();
    if (HasFatalFailure() || IsSkipped())
        return;
    QTest::mouseClick(FormControl2->ControlFrame->JvBmpAnimator1, Qt::LeftButton);
    QWidget *about = nullptr;
    ASSERT_TRUE(loopUntil(QStringLiteral("the About box opens framed"), [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("FormAbout") && w->isVisible())
                about = w;
        return about && atomNames(xcb_window_t(about->winId()), "_NET_WM_ALLOWED_ACTIONS")
                            .contains(QStringLiteral("_NET_WM_ACTION_MOVE"));
    })) << "the About box did not open framed";
    const QStringList offered = atomNames(xcb_window_t(about->winId()), "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_FALSE(offered.contains(QStringLiteral("_NET_WM_ACTION_MINIMIZE"))) << offered.join(u' ').toStdString();
    EXPECT_FALSE(offered.contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE_VERT"))) << offered.join(u' ').toStdString();
    EXPECT_TRUE(offered.contains(QStringLiteral("_NET_WM_ACTION_CLOSE")));
    about->close();
}

#ifdef ULV_HAVE_XTEST
namespace {

// Presses the keys in order and lets them go in reverse, as a person does, through the X
// server's test extension: the server decides who gets them, as for a keyboard.
void pressCombination(std::initializer_list<KeySym> keys)
{
    Display *d = qApp->nativeInterface<QNativeInterface::QX11Application>()->display();
    for (KeySym k : keys)
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, 0);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, *it), False, 0);
    XFlush(d);
}

} // namespace

// The locks of Settings.xml under openbox, which keeps Win+D and Alt+Tab to itself: the keys
// still do not reach it while the workstation is active, and the frame's Motif hint offers
// no minimise, maximise or close.
TEST_F(ShellRoadX11, TheKeyboardLockHoldsTheDesktopKeysUnderOpenbox)
{
    startOnDemo([](const QString &dir) {
        QByteArray settings = testenv::readBytes(dir + QStringLiteral("/Settings.xml"));
        for (const char *name : {"MainWindowDisableClose", "MainWindowDisableMinimize", "MainWindowDisableMaximize"})
            settings.replace(QByteArray(name) + "=\"false\"", QByteArray(name) + "=\"true\"");
        testenv::writeBytes(dir + QStringLiteral("/Settings.xml"), settings);
    });
    if (HasFatalFailure() || IsSkipped())
        return;
    KeyboardLock *lock = FormControl2->keyboardLock();
    ASSERT_NE(lock, nullptr);
    ASSERT_STREQ(lock->kind(), "x11");
    FormControl2->activateWindow();
    ASSERT_TRUE(loopUntil(QStringLiteral("the workstation is active"),
                          [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
    EXPECT_TRUE(lock->unheld().isEmpty()) << lock->unheld().join(QLatin1Char(',')).toStdString();

    // Motif hint: flags, functions, decorations. Functions named one by one (no "all"), and
    // none of minimise (8), maximise (16) or close (32).
    const QList<quint32> hint = windowProperty(xcb_window_t(FormControl2->winId()), "_MOTIF_WM_HINTS");
    ASSERT_GE(hint.size(), 3);
    EXPECT_TRUE(hint[0] & 1) << "functions given";
    EXPECT_EQ(hint[1] & (1 | 8 | 16 | 32), 0u);
    EXPECT_EQ(hint[2] & (1 | 32 | 64), 0u) << "no minimise or maximise button asked for";

    const int before = lock->swallowed();
    pressCombination({XK_Super_L, XK_d});
    ASSERT_TRUE(loopUntil(QStringLiteral("Win+D is swallowed"), [&] { return lock->swallowed() == before + 1; }))
        << "Win+D went past the workstation";
    pressCombination({XK_Alt_L, XK_Tab});
    ASSERT_TRUE(loopUntil(QStringLiteral("Alt+Tab is swallowed"), [&] { return lock->swallowed() == before + 2; }))
        << "Alt+Tab went past the workstation";
    // The window manager never saw them: the desktop is not shown.
    const QList<quint32> showing = windowProperty(rootWindow(), "_NET_SHOWING_DESKTOP");
    EXPECT_TRUE(showing.isEmpty() || showing.first() == 0);
    EXPECT_TRUE(FormControl2->isVisible());
    EXPECT_FALSE(FormControl2->isMinimized());
}

// A held Enter under a refusal: pressed on the scheme before the box appeared and held while X
// repeats it into the box (as a release and a press each time), then let go. The box is still
// up; an Enter pressed once the box could be read closes it.
TEST(ShellRoadX11Keys, AHeldEnterNeverClosesARefusalShownUnderIt)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server with a window manager (xvfb-run, openbox) and the xcb platform";
    Display *d = qApp->nativeInterface<QNativeInterface::QX11Application>()->display();
    const KeyCode enter = XKeysymToKeycode(d, XK_Return);
    auto key = [&](bool down) {
        XTestFakeKeyEvent(d, enter, down ? True : False, 0);
        XFlush(d);
    };
    QWidget scheme;
    scheme.setWindowTitle(QStringLiteral("Главная схема"));
    scheme.resize(800, 600);
    scheme.show();
    xframe::activate(xcb_window_t(scheme.winId()));
    ASSERT_TRUE(testenv::waitForActive(QStringLiteral("the scheme has the keyboard"), &scheme));

    // Every Enter that reaches the box, counted before the box decides what to take.
    struct Seen : QObject {
        QPointer<QWidget> box;
        int presses = 0;
        int releases = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            auto *w = qobject_cast<QWidget *>(watched);
            if (!box || !w || (w != box && !box->isAncestorOf(w)) ||
                (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) ||
                static_cast<QKeyEvent *>(event)->key() != Qt::Key_Return)
                return false;
            ++(event->type() == QEvent::KeyPress ? presses : releases);
            return false;
        }
    } seen;
    QStringList lost;
    bool closedByTheLastEnter = false;
    testenv::whenShown(
        QStringLiteral("the refusal box"),
        [] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            return testenv::onScreen(box) ? box : nullptr;
        },
        [&](QWidget *w) {
            seen.box = w;
            qApp->installEventFilter(&seen);
            // The keyboard in the box, as the window manager gives it to a new window (asked for
            // when it has not yet).
            if (QApplication::activeWindow() != w) {
                xframe::activate(xcb_window_t(w->winId()));
                if (!testenv::waitForActive(QStringLiteral("the refusal has the keyboard"), w)) {
                    lost << QStringLiteral("the refusal never had the keyboard");
                    return;
                }
            }
            // Repeats of the held key reach the box, past its first half second.
            if (!testenv::waitFor(QStringLiteral("the held Enter repeats into the box"), [&] {
                    return !seen.box || !seen.box->isVisible() || (seen.presses >= 5 && !classlib::keysHeld(*w));
                }))
                lost << QStringLiteral("no repeats reached the box");
            key(false);
            // Every event of the key up to its release is with the program once the server has
            // answered a round trip; they are handled at the next turn of the loop.
            XSync(d, False);
            const int releases = seen.releases;
            testenv::waitFor(QStringLiteral("the Enter let go"),
                             [&] { return !seen.box || !seen.box->isVisible() || seen.releases > releases; });
            if (!seen.box || !seen.box->isVisible()) {
                lost << QStringLiteral("the held Enter closed the box");
                return;
            }
            const int before = seen.presses;
            // A new press, a moment after the release in the server's time: a release and a
            // press at one time are how X repeats a key.
            XTestFakeKeyEvent(d, enter, True, 20);
            key(false);
            closedByTheLastEnter = testenv::waitFor(QStringLiteral("a new Enter closes the box"),
                                                    [&] { return !seen.box || !seen.box->isVisible(); }) &&
                                   seen.presses > before;
        });
    key(true);
    QTimer::singleShot(100, &scheme, [&] {
        classlib::WidgetUiServices().showRefusal(QStringLiteral("Команда не выполнена"),
                                                 QStringLiteral("Пользователь не зарегистрирован."), &scheme);
    });
    ASSERT_TRUE(testenv::waitFor(
        QStringLiteral("the refusal closed"),
        [&] {
            return seen.box.isNull() && !QApplication::activeModalWidget() && (closedByTheLastEnter || !lost.isEmpty());
        },
        3 * testenv::kStepBound));
    key(false);
    qApp->removeEventFilter(&seen);
    EXPECT_TRUE(lost.isEmpty()) << lost.join(u'|').toStdString();
    EXPECT_TRUE(closedByTheLastEnter);
}
#endif

// A FIFO named Posters.txt in the project folder used to hold the start for ever at the first
// window. The start ends: one box names the file and why, the schemes are shown, and posters
// are taken on every bound element.
TEST_F(ShellRoadX11, AFifoNamedPostersTxtEndsTheStartWithABoxThatNamesIt)
{
    QString fifo;
    std::unique_ptr<testenv::FifoRelease> release;
    startOnDemo([&](const QString &dir) {
        fifo = dir + QStringLiteral("/Posters.txt");
        ASSERT_TRUE(QFile::remove(fifo));
        testenv::makeFifo(fifo);
        release = std::make_unique<testenv::FifoRelease>(fifo);
    });
    if (IsSkipped())
        return;
    const bool released = release && release->released();
    release.reset();
    EXPECT_FALSE(released) << "the start waited on the FIFO";
    ASSERT_FALSE(HasFatalFailure());
    const QList<classlib::RecordingUiServices::Record> boxes = testenv::recorder().records();
    ASSERT_EQ(boxes.size(), 1) << testenv::recorder().messageTexts().join(u'\n').toStdString();
    EXPECT_EQ(boxes.first().caption, QStringLiteral("Чтение конфигурации"));
    EXPECT_TRUE(boxes.first().text.contains(QDir::toNativeSeparators(fifo) + QStringLiteral(": это не обычный файл")))
        << boxes.first().text.toStdString();
    EXPECT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
    TFormSvg *main = window(QStringLiteral("Main"));
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(host->posterItems().isEmpty());
}
