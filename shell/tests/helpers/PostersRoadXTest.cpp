// The operator's road with safety posters across two workstations, on a real X server with a
// window manager (Xvfb and openbox, see shell/CMakeLists.txt). One simulated server behind the
// bridge server (opcbridged) serves two copies of the demo: the first workstation runs in this
// process and is driven through its own widgets (the control panel, the scheme, the poster
// menu, the logon and comment dialogs, real message boxes); the second is the test host, a
// program of its own, which reports the posters its schemes draw. Waits poll with a bound and
// time nothing.

#include "../WorkModeFixture.h"
#include "XFrame.h"

#include "shell/ControlPanel.h"
#include "shell/RecentProjects.h"

#include "components/svgpanel/zovSvg.h"
#include "opccore/client/zovOpcUsers.h"
#include "opccore/live/zovOpcAdminLink.h"
#include "opccore/live/zovOpcApplication.h"
#include "opccore/ui/zovOpcUserDialogs.h"
#include "platform/bridge/transport/BridgeSettings.h"
#include "platform/classlib/BoxesInFront.h"
#include "platform/classlib/SettingsStore.h"
#include "platform/classlib/WidgetUiServices.h"
#include "platform/svgengine/PosterBook.h"
#include "platform/svgengine/PosterLayer.h"
#include "platform/svgengine/Posters.h"
#include "platform/svgengine/SvgEngine.h"
#include "platform/svgengine/SvgView.h"
#include "platform/testing/ArchiveWindows.h"
#include "platform/testing/Files.h"
#include "platform/testing/Modal.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <csignal>
#include <sys/prctl.h>

namespace {

using svgengine::posters::readItem;

const QString kToken = QStringLiteral("posters-road-token-of-the-test-run");
const QString kProgId = QStringLiteral("Zov.Model.1");
const QString kQ1 = QStringLiteral("Северная\\Q1");
const QString kPosters = QStringLiteral("Северная\\Q1\\Плакаты");
const QString kCommand = QStringLiteral("Северная\\Q1\\Команда");
const QString kPosition = QStringLiteral("Северная\\Q1\\Положение");
const QString kKindCaption = QStringLiteral("Не включать! Работают люди");
const QString kComment = QStringLiteral("ремонт привода, бригада 3");
// Every wait is for something the road makes happen; the bound only keeps a fault from hanging.
constexpr int kBound = testenv::kStepBound;
// A program's start on a loaded machine, and a workstation's reconnection: it retries a lost
// remote server only every 15 pings (30 s in the demo).
constexpr int kSlowBound = 60000;

using testenv::whenShown;

// A wait of the step named last (testenv::setStep), which its failure names.
bool waitFor(const std::function<bool()> &condition, int bound = kBound)
{
    return testenv::waitFor(testenv::currentStep(), condition, bound);
}

// Types text key by key into the field, as the keyboard does (Cyrillic included).
void typeText(QWidget *field, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &release);
    }
}

// A click as the mouse gives it: on a window of the desktop it first makes that window the
// active one, as the window manager does with a real click. Otherwise a window that the window
// manager activates late on a loaded machine (one mapped at the start) takes the activation
// from under the menu the click opened, and the menu closes, as on any desktop.
void click(QWidget *w, QPoint at = {})
{
    QWidget *window = w->window();
    if (window->windowType() == Qt::Window && !QApplication::activePopupWidget() &&
        !QApplication::activeModalWidget() && QApplication::activeWindow() != window) {
        window->activateWindow();
        testenv::waitFor(testenv::currentStep() + QStringLiteral(": the window clicked is active"),
                         [window] { return QApplication::activeWindow() == window; });
    }
    QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
}

// The open popup menu whose first entry (the title) or own title is `title`. Open means on the
// screen: a click sent before the menu is mapped falls outside it and closes it.
QMenu *openMenu(const QString &title)
{
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!testenv::onScreen(menu))
        return nullptr;
    const QList<QAction *> entries = menu->actions();
    if (menu->title() == title || (!entries.isEmpty() && entries.first()->text() == title))
        return menu;
    return nullptr;
}

template <class Dialog> Dialog *openDialog()
{
    auto *dialog = dynamic_cast<Dialog *>(QApplication::activeModalWidget());
    return testenv::onScreen(dialog) ? dialog : nullptr;
}

QAction *entryStartingWith(QMenu *menu, const QString &start)
{
    for (QAction *a : menu->actions())
        if (a->isVisible() && a->text().startsWith(start))
            return a;
    return nullptr;
}

// The programs the road starts end with it, even when it ends itself at its limit (TestMain.cpp)
// or is killed: none is left serving or drawing after the run.
void dieWithTheTest()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// The second workstation: the test host on its own copy of the demo, its boxes to a file
// (none answered), its posters reported as they change (ULV_TEST_POSTERS).
class SecondWorkstation {
public:
    ~SecondWorkstation() { stop(); }

    void start(const QString &projectFile)
    {
        stop();
        const QString home = testenv::makeTempDir();
        const QByteArray ownHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.toUtf8());
        AddRecentProject(projectFile);
        qputenv("XDG_CONFIG_HOME", ownHome);
        m_report = home + QStringLiteral("/posters.txt");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
        env.insert(QStringLiteral("ULV_TEST_UI"), home + QStringLiteral("/boxes.txt"));
        env.insert(QStringLiteral("ULV_TEST_POSTERS"), m_report);
        env.insert(QStringLiteral("ULVENOR_LOCK_DIR"), testenv::makeTempDir());
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_process = std::make_unique<QProcess>();
        m_process->setChildProcessModifier(dieWithTheTest);
        m_process->setProcessEnvironment(env);
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(QCoreApplication::applicationDirPath() + QStringLiteral("/UlvenorTestHost"), {});
    }
    void stop()
    {
        if (!m_process)
            return;
        m_process->kill();
        m_process->waitForFinished(kBound);
        m_process.reset();
    }
    bool running() const { return m_process && m_process->state() == QProcess::Running; }
    qint64 pid() const { return m_process ? m_process->processId() : 0; }
    // What the workstation has shown since it loaded the project, one entry per change, each
    // the sorted poster lines ("item<TAB>kind<TAB>user<TAB>comment"); empty before the load.
    QList<QStringList> shown() const
    {
        QFile file(m_report);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QStringList> states;
        QStringList current;
        bool open = false;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            if (line == QLatin1String("loaded")) {
                current.clear();
                open = true;
            } else if (line == QLatin1String("end") && open) {
                states << current;
                open = false;
            } else if (open) {
                current << line;
            }
        }
        return states;
    }
    // What it shows now; "not loaded" before the load.
    QStringList showsNow() const
    {
        const QList<QStringList> states = shown();
        return states.isEmpty() ? QStringList{QStringLiteral("not loaded")} : states.last();
    }

private:
    std::unique_ptr<QProcess> m_process;
    QString m_report;
};

// opcbridged serving the simulated server on a copy of the demo's address space.
class BridgeServer {
public:
    ~BridgeServer() { stop(); }

    // port 0: a free one.
    bool start(const QString &addressSpace, quint16 port)
    {
        m_process = std::make_unique<QProcess>();
        m_process->setChildProcessModifier(dieWithTheTest);
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(QStringLiteral(ULV_BRIDGE_DAEMON),
                         {QStringLiteral("--port"), QString::number(port), QStringLiteral("--simulate"),
                          kProgId + u'=' + addressSpace});
        if (!m_process->waitForStarted(kBound))
            return false;
        static const QRegularExpression listening(QStringLiteral("listening on \\S+ port (\\d+)"));
        QString out;
        QDeadlineTimer deadline(kBound);
        while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
            m_process->waitForReadyRead(100);
            out += QString::fromUtf8(m_process->readAllStandardOutput());
            const QRegularExpressionMatch match = listening.match(out);
            if (match.hasMatch()) {
                m_port = quint16(match.captured(1).toUInt());
                return true;
            }
        }
        return false;
    }
    void stop()
    {
        if (!m_process)
            return;
        m_process->kill();
        m_process->waitForFinished(kBound);
        m_process.reset();
    }
    quint16 port() const { return m_port; }

private:
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

class PostersRoadX11 : public WorkModeOnSimulator {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server with a window manager (xvfb-run, openbox) and the xcb platform";
        // The bridge and its clients read the token from this run's machine settings.
        classlib::SettingsStore machine = classlib::SettingsStore::machine(true);
        ASSERT_TRUE(machine.writeString(QString::fromLatin1(opcbridge::kSettingsKey), QStringLiteral("Token"), kToken));

        // The server's own copy of the address space, Q1 switched off: the click on Q1 would
        // switch it on.
        const QString root = testenv::makeTempDir();
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/server")));
        m_space = root + QStringLiteral("/server/opc-space.xml");
        QByteArray space = testenv::readBytes(QStringLiteral(ULV_SOURCE_DIR "/examples/demo/opc-space.xml"));
        const QByteArray on = QStringLiteral("value=\"1\" description=\"Выключатель ВЛ 110 кВ Л-1:").toUtf8();
        ASSERT_EQ(space.count(on), 2); // Положение and Команда
        space.replace(on, QStringLiteral("value=\"0\" description=\"Выключатель ВЛ 110 кВ Л-1:").toUtf8());
        testenv::writeBytes(m_space, space);
        ASSERT_TRUE(server.start(m_space, 0));

        m_first = demoOnBridge(root + QStringLiteral("/first"));
        m_second = demoOnBridge(root + QStringLiteral("/second"));
        ASSERT_FALSE(HasFailure());
        second.start(m_second + QStringLiteral("/Demo.veskx"));

        // The first workstation in this process, as the program wires Work mode; boxes during
        // the load go to the recorder (there must be none), then real ones are shown.
        testenv::recorder().clear();
        classlib::services().set<ulvsystem::Broadcaster>(&broadcasts);
        startSharedUnits({});
        ASSERT_TRUE(SetProjectFolders(m_first));
        new TFormControl(nullptr);
        host = new TFormMain(nullptr, workModeCore(), nullptr);
        RegisterServerNotify(
            host, [h = host](TzovOpcServer *alias) { h->zovOpcServerNotify(alias); }, true);
        ASSERT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
        ASSERT_TRUE(gOpcApplication->DefaultAlias() && gOpcApplication->DefaultAlias()->Connected())
            << (gOpcApplication->DefaultAlias() ? gOpcApplication->DefaultAlias()->ConnectionProblem().toStdString()
                                                : std::string("no alias"));
        ASSERT_TRUE(testenv::recorder().records().isEmpty())
            << testenv::recorder().messageTexts().join(u'|').toStdString();
        classlib::services().set<classlib::UiServices>(&boxes);

        for (TFormSvg *w : host->loadedWindows())
            if (auto *p = w->findChild<TzovSvgPanel *>();
                p && !view && p->HandleSvgWidget() && p->HandleSvgWidget()->document().findById(QStringLiteral("Q1")))
                view = p->HandleSvgWidget();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(testenv::waitOnScreen(QStringLiteral("the workstation's mimic is on the screen"), view->window()));
    }

    void TearDown() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        second.stop();
        classlib::services().set<classlib::UiServices>(&testenv::recorder());
        WorkModeOnSimulator::TearDown();
        server.stop();
    }

    // A copy of the demo whose alias reaches the simulated server through the bridge, without
    // the operational log's window: this process has no journals, and neither workstation an
    // archive.
    QString demoOnBridge(const QString &to)
    {
        const QString dir = testenv::copyTree(QStringLiteral(ULV_SOURCE_DIR "/examples/demo"), to);
        testenv::dropArchiveWindows(dir);
        // The demo's own in-process server is not this road's.
        EXPECT_TRUE(QFile::remove(dir + QStringLiteral("/opcsim.ini")));
        const QString appFile = dir + QStringLiteral("/Dynamic/Ulvenor.xml");
        QByteArray app = testenv::readBytes(appFile);
        const QByteArray local = "OpcServerName=\"Zov.Model.1\" HostName=\"\"";
        const QByteArray noBridge = "UseBridge=\"false\" BridgePort=\"2700\"";
        EXPECT_TRUE(app.contains(local) && app.contains(noBridge));
        app.replace(local, "OpcServerName=\"Zov.Model.1\" HostName=\"127.0.0.1\"");
        app.replace(noBridge, "UseBridge=\"true\" BridgePort=\"" + QByteArray::number(server.port()) + '"');
        testenv::writeBytes(appFile, app);
        return dir;
    }

    TControl_Frame *panel() const { return FormControl2->ControlFrame; }
    QPoint centreOf(const QString &id)
    {
        const pugi::xml_node n = view->document().findById(id);
        EXPECT_TRUE(n) << id.toStdString();
        return view->rootToWidget().mapRect(view->document().boundingBox(n)).center().toPoint();
    }
    // The item as the server holds it now, read from it (not from a subscription).
    bool readServer(const QString &item, classlib::Variant &value)
    {
        TzovOpcAlias *alias = gOpcApplication->DefaultAlias();
        quint16 quality = 0;
        classlib::TDateTime time{};
        return alias && alias->Connected() && opcda::succeeded(alias->ReadFromTag(item, value, quality, time)) &&
               (quality & 0xC0) == 0xC0;
    }
    int serverInt(const QString &item)
    {
        classlib::Variant v;
        return readServer(item, v) ? int(v.toInt64()) : -1;
    }
    svgengine::posters::ItemPosters serverPosters()
    {
        classlib::Variant v;
        if (!readServer(kPosters, v))
            return {};
        return readItem(v.string());
    }
    QList<svgengine::PosterLayer::Drawn> drawn() const { return view->posterLayer().layout(); }
    void togglePosterMode()
    {
        if (!panel()->BtnPlacard->isVisible())
            click(panel()->btnConfig); // "Инструменты" shows the tools with "Плакаты"
        ASSERT_TRUE(panel()->BtnPlacard->isVisible());
        click(panel()->BtnPlacard);
    }
    // The logon dialog offered by the panel: the user chosen, the password typed, "Начать
    // сеанс". An empty user cancels it.
    void answerLogon(const QString &user, const QString &password, QStringList &asked)
    {
        whenShown(
            QStringLiteral("the logon dialog"), [] { return openDialog<TfrLogin>(); },
            [=, &asked](QWidget *w) {
                auto *dialog = static_cast<TfrLogin *>(w);
                asked << QStringLiteral("logon");
                if (user.isEmpty()) {
                    click(dialog->btnCancel);
                    return;
                }
                // Entries read "name (category)".
                const int index = dialog->cbxName->findText(user + QStringLiteral(" ("), Qt::MatchStartsWith);
                ASSERT_GE(index, 0) << user.toStdString();
                dialog->cbxName->setCurrentIndex(index);
                typeText(dialog->edtPwd, password);
                click(dialog->btnOK);
            });
    }
    // Every message box shown meanwhile: its text recorded, then closed by its refusing button.
    void recordBoxes(QStringList &texts, int count)
    {
        if (count <= 0)
            return;
        whenShown(
            QStringLiteral("a message box"), [] { return openDialog<QMessageBox>(); },
            [this, &texts, count](QWidget *w) {
                auto *box = static_cast<QMessageBox *>(w);
                texts << box->text();
                QAbstractButton *b = box->button(QMessageBox::No);
                if (!b)
                    b = box->button(QMessageBox::Cancel);
                if (!b)
                    b = box->button(QMessageBox::Ok);
                if (!b)
                    b = box->buttons().value(0);
                ASSERT_NE(b, nullptr);
                recordBoxes(texts, count - 1);
                click(b);
            });
    }

    // A menu or dialog left up past the bound (a step failed before answering it) is closed, naming the step.
    testenv::OpenWindowWatch watchdog;
    BridgeServer server;
    SecondWorkstation second;
    classlib::WidgetUiServices boxes;
    svgengine::SvgView *view = nullptr;
    QString m_space;
    QString m_first;
    QString m_second;
};

} // namespace

TEST_F(PostersRoadX11, APosterHungOnOneWorkstationIsSeenAndEnforcedOnTheOtherAndOutlivesRestarts)
{
    const QString q1Line =
        QStringList{kQ1, QStringLiteral("no-switch-people"), QStringLiteral("operator"), kComment}.join(u'\t');
    const QPoint q1 = centreOf(QStringLiteral("Q1_cmd1"));
    // Both workstations show Q1 switched off and no posters. The first shows Q1's posters once
    // its window is bound and they are read: a click before that would meet "unknown".
    ASSERT_TRUE(testenv::waitFor(QStringLiteral("the first workstation shows Q1 without posters"), [&] {
        const svgengine::PosterLayer::Target t = view->posterLayer().targetAt(q1);
        return view->hitTest(q1).contains(QStringLiteral("Q1_cmd1")) && t.item == kQ1 && t.seen.known &&
               t.seen.posters.isEmpty();
    }));
    ASSERT_TRUE(testenv::waitFor(
        QStringLiteral("the second workstation shows no posters"), [&] { return second.showsNow().isEmpty(); },
        kSlowBound))
        << second.showsNow().join(u'|').toStdString();
    ASSERT_TRUE(drawn().isEmpty());
    const QImage before = view->grab().toImage();

    // ---- "Плакаты", a click on Q1, "Повесить плакат", the kind, the logon offered, the comment ----
    testenv::setStep(QStringLiteral("a poster hung on Q1"));
    togglePosterMode();
    ASSERT_TRUE(view->postersMode());
    // The real pointer kept away from where the menus open: its motion arriving late would make
    // another entry current and close the kinds the road opened.
    QCursor::setPos(view->screen()->geometry().topLeft() + QPoint(1, 1));
    QStringList asked;
    whenShown(
        QStringLiteral("the poster menu"), [] { return openMenu(QStringLiteral("Плакаты: Северная\\Q1")); },
        [&](QWidget *w) {
            auto *menu = static_cast<QMenu *>(w);
            asked << QStringLiteral("menu");
            QAction *place = testenv::menuEntry(menu, QStringLiteral("Повесить плакат"));
            ASSERT_NE(place, nullptr);
            whenShown(
                QStringLiteral("the kinds"), [] { return openMenu(QStringLiteral("Повесить плакат")); },
                [&](QWidget *k) {
                    auto *kinds = static_cast<QMenu *>(k);
                    asked << QStringLiteral("kinds");
                    QAction *kind = testenv::menuEntry(kinds, kKindCaption);
                    ASSERT_NE(kind, nullptr);
                    click(kinds, kinds->actionGeometry(kind).center());
                });
            click(menu, menu->actionGeometry(place).center());
        });
    answerLogon(QStringLiteral("operator"), QStringLiteral("oper123"), asked);
    whenShown(
        QStringLiteral("the comment dialog"), [] { return openDialog<QInputDialog>(); },
        [&](QWidget *w) {
            asked << QStringLiteral("comment");
            auto *field = w->findChild<QLineEdit *>();
            ASSERT_NE(field, nullptr);
            typeText(field, kComment);
            click(w->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
        });
    // Under load the window manager may make a window it mapped at the start active only after
    // the click, and that closes the menu before it is on the screen, as on any desktop: the
    // operator then clicks again. Nothing else is open when the click returns (the menu runs
    // its own loop), so a second click opens the one menu the road acts on.
    for (int attempt = 1; attempt <= 5 && asked.isEmpty(); ++attempt) {
        if (attempt > 1)
            qInfo() << "the poster menu closed before it was on the screen; click" << attempt;
        click(view, q1);
    }
    ASSERT_EQ(asked, (QStringList{QStringLiteral("menu"), QStringLiteral("kinds"), QStringLiteral("logon"),
                                  QStringLiteral("comment")}));

    // Drawn on the mimic, over the picture, and kept on the server. Over the bridge the mimic
    // shows it once the server has answered, a moment after the dialog closed.
    testenv::waitFor(QStringLiteral("the poster is drawn on Q1"), [&] { return !drawn().isEmpty(); });
    ASSERT_EQ(drawn().size(), 1);
    EXPECT_EQ(drawn().first().item, kQ1);
    EXPECT_EQ(drawn().first().poster.kind, QStringLiteral("no-switch-people"));
    EXPECT_EQ(drawn().first().poster.comment, kComment);
    {
        const QImage after = view->grab().toImage();
        const QRect rect = drawn().first().rect.toAlignedRect().intersected(after.rect());
        ASSERT_FALSE(rect.isEmpty());
        int changed = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                changed += after.pixel(x, y) != before.pixel(x, y);
        EXPECT_GT(changed, rect.width() * rect.height() / 4) << "the poster's place looks as before";
    }
    svgengine::posters::ItemPosters onServer = serverPosters();
    ASSERT_TRUE(onServer.known);
    ASSERT_EQ(onServer.posters.size(), 1);
    EXPECT_EQ(onServer.posters.first().user, QStringLiteral("operator"));

    // The second workstation shows it (its sync reads the server twice a second).
    testenv::setStep(QStringLiteral("the second workstation shows the poster"));
    EXPECT_TRUE(waitFor([&] { return second.showsNow() == QStringList{q1Line}; }))
        << second.showsNow().join(u'|').toStdString();
    togglePosterMode();
    ASSERT_FALSE(view->postersMode());

    // ---- a click on Q1 in normal mode asks nothing, writes nothing, and names the poster ----
    testenv::setStep(QStringLiteral("a click on Q1 in normal mode"));
    QStringList texts;
    recordBoxes(texts, 1);
    click(view, q1);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.first().startsWith(QStringLiteral("Команда заблокирована плакатом \"") + kKindCaption))
        << texts.first().toStdString();
    EXPECT_TRUE(texts.first().contains(kComment)) << texts.first().toStdString();
    EXPECT_TRUE(texts.first().contains(QStringLiteral("operator"))) << texts.first().toStdString();
    EXPECT_EQ(serverInt(kCommand), 0);
    EXPECT_EQ(serverInt(kPosition), 0);

    // ---- a workstation started afresh shows the server's posters at once ----
    testenv::setStep(QStringLiteral("the second workstation restarted shows the poster"));
    second.start(m_second + QStringLiteral("/Demo.veskx"));
    ASSERT_TRUE(waitFor([&] { return second.showsNow() == QStringList{q1Line}; }, kSlowBound))
        << second.showsNow().join(u'|').toStdString();
    // From its first picture on, Q1 was never shown without its poster.
    for (const QStringList &state : second.shown())
        EXPECT_TRUE(state.join(u'\n').contains(kQ1)) << state.join(u'|').toStdString();

    // ---- the simulated server restarted keeps the posters ----
    testenv::setStep(QStringLiteral("the server restarted keeps the poster"));
    const quint16 port = server.port();
    server.stop();
    ASSERT_TRUE(server.start(m_space, port));
    ASSERT_TRUE(waitFor([&] { return serverPosters().known; }, kSlowBound));
    onServer = serverPosters();
    ASSERT_EQ(onServer.posters.size(), 1);
    EXPECT_EQ(onServer.posters.first().comment, kComment);
    EXPECT_TRUE(waitFor([&] { return drawn().size() == 1 && !drawn().first().unknown; }, kSlowBound));
    EXPECT_TRUE(waitFor([&] { return second.showsNow() == QStringList{q1Line}; }, kSlowBound))
        << second.showsNow().join(u'|').toStdString();

    // ---- removing: without a logged-on user refused, with one done ----
    if (opcAdmin()->Logged())
        opcAdmin()->Logoff();
    auto removeFromMenu = [&] {
        whenShown(
            QStringLiteral("the poster menu"), [] { return openMenu(QStringLiteral("Плакаты: Северная\\Q1")); },
            [&](QWidget *w) {
                auto *menu = static_cast<QMenu *>(w);
                asked << QStringLiteral("menu");
                QAction *remove = entryStartingWith(menu, QStringLiteral("Снять «") + kKindCaption + u'»');
                ASSERT_NE(remove, nullptr);
                click(menu, menu->actionGeometry(remove).center());
            });
    };
    // The poster menu opened by a click on Q1, clicked again when a late activation closed it
    // before it was on the screen (see the first click).
    auto clickForTheMenu = [&] {
        for (int attempt = 1; attempt <= 5 && asked.isEmpty(); ++attempt) {
            if (attempt > 1)
                qInfo() << "the poster menu closed before it was on the screen; click" << attempt;
            click(view, q1);
        }
    };
    testenv::setStep(QStringLiteral("removing without a logged-on user"));
    togglePosterMode();
    ASSERT_TRUE(view->postersMode());
    asked.clear();
    texts.clear();
    removeFromMenu();
    answerLogon(QString(), QString(), asked);
    recordBoxes(texts, 1);
    clickForTheMenu();
    EXPECT_EQ(asked, (QStringList{QStringLiteral("menu"), QStringLiteral("logon")}));
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.first().contains(QStringLiteral("не зарегистрирован"))) << texts.first().toStdString();
    EXPECT_EQ(serverPosters().posters.size(), 1);
    EXPECT_EQ(drawn().size(), 1);

    // The removal asks first, naming the poster, the element, who hung it and when, "Нет" by
    // default: "Нет" keeps the poster, "Да" removes it.
    auto answerRemoval = [&](QMessageBox::StandardButton answer) {
        whenShown(
            QStringLiteral("the removal question"), [] { return openDialog<QMessageBox>(); },
            [&asked, answer](QWidget *w) {
                auto *box = static_cast<QMessageBox *>(w);
                asked << QStringLiteral("question");
                EXPECT_TRUE(box->text().startsWith(QStringLiteral("Снять плакат «") + kKindCaption +
                                                   QStringLiteral("» с элемента «Северная\\Q1»?")))
                    << box->text().toStdString();
                EXPECT_TRUE(box->text().contains(QStringLiteral("Повесил: operator, "))) << box->text().toStdString();
                EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
                ASSERT_NE(box->button(answer), nullptr);
                click(box->button(answer));
            });
    };
    testenv::setStep(QStringLiteral("removing answered \"Нет\""));
    asked.clear();
    removeFromMenu();
    answerLogon(QStringLiteral("admin"), QStringLiteral("admin123"), asked);
    answerRemoval(QMessageBox::No);
    clickForTheMenu();
    EXPECT_EQ(asked, (QStringList{QStringLiteral("menu"), QStringLiteral("logon"), QStringLiteral("question")}));
    EXPECT_EQ(serverPosters().posters.size(), 1);
    EXPECT_EQ(drawn().size(), 1);

    testenv::setStep(QStringLiteral("removing answered \"Да\""));
    asked.clear();
    removeFromMenu();
    answerRemoval(QMessageBox::Yes);
    clickForTheMenu();
    EXPECT_EQ(asked, (QStringList{QStringLiteral("menu"), QStringLiteral("question")}));
    onServer = serverPosters();
    EXPECT_TRUE(onServer.known);
    EXPECT_TRUE(onServer.posters.isEmpty());
    // The mimic follows its subscription: a moment later on a loaded machine.
    EXPECT_TRUE(waitFor([&] { return drawn().isEmpty(); }));
    EXPECT_TRUE(waitFor([&] { return second.showsNow().isEmpty(); })) << second.showsNow().join(u'|').toStdString();
    togglePosterMode();
    EXPECT_FALSE(view->postersMode());
}

// A stray Enter: the operator logs on with Enter and, the key pressed once more, the switching
// question that follows gets it at once: the box takes no key for its first half second, and
// stays. An Enter after that answers "Нет", its default: Q1 stays as it was.
TEST_F(PostersRoadX11, AStrayEnterOnTheSwitchingQuestionCommandsNothing)
{
    const QPoint q1 = centreOf(QStringLiteral("Q1_cmd1"));
    ASSERT_TRUE(waitFor([&] { return view->hitTest(q1).contains(QStringLiteral("Q1_cmd1")); }));
    ASSERT_EQ(serverInt(kCommand), 0);
    if (opcAdmin()->Logged())
        opcAdmin()->Logoff();
    QStringList asked;
    whenShown(
        QStringLiteral("the logon dialog"), [] { return openDialog<TfrLogin>(); },
        [&](QWidget *w) {
            auto *dialog = static_cast<TfrLogin *>(w);
            asked << QStringLiteral("logon");
            const int index = dialog->cbxName->findText(QStringLiteral("operator ("), Qt::MatchStartsWith);
            ASSERT_GE(index, 0);
            dialog->cbxName->setCurrentIndex(index);
            typeText(dialog->edtPwd, QStringLiteral("oper123"));
            QTest::keyClick(dialog->edtPwd, Qt::Key_Return);
        });
    // The question comes once the logon dialog has gone.
    whenShown(
        QStringLiteral("the switching question"),
        [] {
            auto *box = openDialog<QMessageBox>();
            return box && box->windowHandle() && box->windowHandle()->isExposed() ? box : nullptr;
        },
        [&](QWidget *w) {
            auto *box = static_cast<QMessageBox *>(w);
            const QPointer<QMessageBox> shown = box;
            asked << box->windowTitle() + QStringLiteral(": ") + box->text();
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
            EXPECT_TRUE(shown && shown->isVisible()) << "the Enter pressed at once answered the box";
            if (!shown || !testenv::waitFor(QStringLiteral("the box takes keys"),
                                            [&] { return !shown || !classlib::keysHeld(*shown); }))
                return;
            QTest::keyClick(shown->focusWidget() ? shown->focusWidget() : shown.data(), Qt::Key_Return);
        });
    click(view, q1);
    ASSERT_TRUE(waitFor([] { return !QApplication::activeModalWidget(); })) << "a box is left open";
    ASSERT_EQ(asked.size(), 2) << asked.join(u'|').toStdString();
    EXPECT_EQ(asked.last(), QStringLiteral("Телеуправление: Включить выключатель Q1?"));
    EXPECT_TRUE(opcAdmin()->Logged());
    EXPECT_EQ(serverInt(kCommand), 0) << "the stray Enter switched Q1";
    EXPECT_EQ(serverInt(kPosition), 0);
}

// The race of two workstations over the bridge: while this one's "Включить выключатель Q1?" is
// up, a blocking poster is hung on Q1 on the server (as another workstation hangs it), and
// "Да" is clicked at once or after a few turns of the event loop, before this workstation's
// subscription brings the poster. 100 runs: no command goes through, each is refused with the
// box naming the poster.
TEST_F(PostersRoadX11, ACommandConfirmedJustAfterABlockingPosterIsHungElsewhereIsRefused)
{
    const QPoint q1 = centreOf(QStringLiteral("Q1_cmd1"));
    ASSERT_TRUE(waitFor([&] { return view->hitTest(q1).contains(QStringLiteral("Q1_cmd1")); }));
    ASSERT_EQ(serverInt(kCommand), 0);
    opcAdmin()->UserByName(QStringLiteral("operator"))->Logon(QStringLiteral("oper123"));
    ASSERT_TRUE(opcAdmin()->Logged());
    svgengine::posters::Poster poster;
    poster.kind = QStringLiteral("no-open-people");
    poster.comment = QStringLiteral("бригада 5 на приводе");
    poster.user = QStringLiteral("dispatcher");
    poster.placed = QDateTime::currentDateTimeUtc();
    const QString hung = svgengine::posters::writeItem({poster});
    const QString none = svgengine::posters::writeItem({});
    TzovOpcAlias *alias = gOpcApplication->DefaultAlias();
    const auto &book = svgengine::SvgEngine::instance().posters();
    for (int run = 0; run < 100; ++run) {
        SCOPED_TRACE(run);
        // No poster, as this workstation knows it.
        ASSERT_TRUE(opcda::succeeded(alias->WriteToTag(kPosters, classlib::Variant::fromString(none), false, 0)));
        ASSERT_TRUE(waitFor([&] { return !book.checkWrite(kCommand, QStringLiteral("1")).refused; }))
            << "step: the poster taken off";
        QStringList texts;
        whenShown(
            QStringLiteral("the switching question"), [] { return openDialog<QMessageBox>(); },
            [&, run](QWidget *w) {
                auto *box = static_cast<QMessageBox *>(w);
                texts << box->text();
                ASSERT_TRUE(
                    opcda::succeeded(alias->WriteToTag(kPosters, classlib::Variant::fromString(hung), false, 0)));
                for (int turn = 0; turn < run % 4; ++turn)
                    QCoreApplication::processEvents();
                recordBoxes(texts, 1);
                click(box->button(QMessageBox::Yes));
            });
        click(view, q1);
        ASSERT_TRUE(waitFor([&] { return texts.size() == 2; }))
            << "step: the refusal " << texts.join(u'|').toStdString();
        EXPECT_EQ(texts.first(), QStringLiteral("Включить выключатель Q1?"));
        EXPECT_TRUE(
            texts.last().startsWith(QStringLiteral("Команда заблокирована плакатом \"Не открывать! Работают люди\"")))
            << texts.last().toStdString();
        ASSERT_EQ(serverInt(kCommand), 0) << "the command went through";
    }
    ASSERT_TRUE(opcda::succeeded(alias->WriteToTag(kPosters, classlib::Variant::fromString(none), false, 0)));
}

// A refusal is told until the operator has read it: the box stays up, in front, while the
// workstation goes on with its own work under it (its posters read from the server tick after
// tick, the poster hung elsewhere arriving through its subscription and drawn on the mimic, the
// scheme's posters checked again) and goes only by its own button. Two refusals: a poster
// refused because another workstation's came first (hung on the server while this one's
// comment dialog was up, the dialog's OK a moment later), and a command refused at its write
// after a poster was hung elsewhere while the switching question was up, answered "Да" once
// this workstation's copy shows the poster (0.4 s and more after it was hung).
TEST_F(PostersRoadX11, ARefusalStaysOnTheScreenUntilTheOperatorClosesIt)
{
    const QPoint q1 = centreOf(QStringLiteral("Q1_cmd1"));
    ASSERT_TRUE(testenv::waitFor(QStringLiteral("the first workstation shows Q1 without posters"), [&] {
        const svgengine::PosterLayer::Target t = view->posterLayer().targetAt(q1);
        return view->hitTest(q1).contains(QStringLiteral("Q1_cmd1")) && t.item == kQ1 && t.seen.known &&
               t.seen.posters.isEmpty();
    }));
    // The second workstation is on the screen: its window is the one that comes to the front.
    ASSERT_TRUE(testenv::waitFor(
        QStringLiteral("the second workstation shows no posters"), [&] { return second.showsNow().isEmpty(); },
        kSlowBound))
        << second.showsNow().join(u'|').toStdString();
    opcAdmin()->UserByName(QStringLiteral("operator"))->Logon(QStringLiteral("oper123"));
    ASSERT_TRUE(opcAdmin()->Logged());
    TzovOpcAlias *alias = gOpcApplication->DefaultAlias();
    svgengine::PosterBook &book = svgengine::SvgEngine::instance().posters();
    svgengine::posters::Poster elsewhere;
    elsewhere.kind = QStringLiteral("no-open-people");
    elsewhere.comment = QStringLiteral("бригада 5 на приводе");
    elsewhere.user = QStringLiteral("dispatcher");
    elsewhere.placed = QDateTime::currentDateTimeUtc();
    const QString hungElsewhere = svgengine::posters::writeItem({elsewhere});
    auto hangElsewhere = [&] {
        ASSERT_TRUE(
            opcda::succeeded(alias->WriteToTag(kPosters, classlib::Variant::fromString(hungElsewhere), false, 0)));
    };
    auto takeOff = [&] {
        ASSERT_TRUE(opcda::succeeded(
            alias->WriteToTag(kPosters, classlib::Variant::fromString(svgengine::posters::writeItem({})), false, 0)));
        ASSERT_TRUE(waitFor([&] {
            return drawn().isEmpty() && !book.checkWrite(kCommand, QStringLiteral("1")).refused;
        })) << "step: the poster taken off";
    };
    auto elsewhereDrawn = [&] {
        const QList<svgengine::PosterLayer::Drawn> d = drawn();
        return d.size() == 1 && d.first().poster.user == elsewhere.user;
    };

    // The refusal box, once on the screen, watched from its own loop: another window comes to
    // the front over the workstation (as another program's does when it takes the keyboard back
    // after its own dialog), and the box must still be up and in front of it after the poster
    // hung elsewhere is drawn here, the scheme's posters were checked again and a few more reads
    // of the server; then its button closes it.
    struct Watched {
        QString text;
        QStringList lost; // what happened to the box before its button was clicked
        bool closedByButton = false;
    };
    auto watchRefusal = [&](Watched &seen) {
        whenShown(
            QStringLiteral("the refusal box"),
            [] {
                auto *box = openDialog<QMessageBox>();
                return box && box->icon() == QMessageBox::Warning ? box : nullptr;
            },
            [&](QWidget *w) {
                const QPointer<QMessageBox> box = static_cast<QMessageBox *>(w);
                seen.text = box->text();
                const int readsAtShow = book.serverReads();
                // The second workstation's main window (its largest) comes to the front.
                xcb_window_t other = XCB_NONE;
                qint64 largest = 0;
                for (const xcb_window_t w : xframe::windowsOfProcess(second.pid()))
                    if (const QRect r = xframe::frameRect(w); qint64(r.width()) * r.height() > largest) {
                        largest = qint64(r.width()) * r.height();
                        other = w;
                    }
                if (other == XCB_NONE)
                    seen.lost << QStringLiteral("the second workstation shows no window");
                xframe::activate(other);
                auto *timer = new QTimer;
                auto deadline = std::make_shared<QDeadlineTimer>(kBound);
                auto checked = std::make_shared<bool>(false);
                auto otherInFront = std::make_shared<bool>(false);
                auto asked = std::make_shared<int>(0);
                // Time under the box since the scheme was checked again: several periods of the
                // poster reads (a tick reads only what has to be read, maybe nothing).
                auto sinceChecked = std::make_shared<QElapsedTimer>();
                QObject::connect(timer, &QTimer::timeout, [=, &seen, &book] {
                    auto stop = [timer] {
                        timer->stop();
                        timer->deleteLater();
                    };
                    if (!box || !box->isVisible()) {
                        seen.lost << QStringLiteral("closed without its button");
                        stop();
                        return;
                    }
                    if (QApplication::activeModalWidget() != box.data()) {
                        seen.lost << QStringLiteral("another window took the front: ") +
                                         (QApplication::activeModalWidget()
                                              ? QString::fromLatin1(
                                                    QApplication::activeModalWidget()->metaObject()->className())
                                              : QStringLiteral("none"));
                        stop();
                        return;
                    }
                    // The window manager has put the other window over the workstation's.
                    if (!*otherInFront &&
                        xframe::stackedAbove(xframe::frameOf(other), xframe::frameWindow(view->window())))
                        *otherInFront = true;
                    // Asked again until done: this workstation's own activation (the keyboard
                    // back to its window as a dialog closes) may reach the window manager later.
                    if (!*otherInFront && ++*asked % 10 == 0)
                        xframe::activate(other);
                    if (*otherInFront && !xframe::stackedAbove(xframe::frameWindow(box), xframe::frameOf(other))) {
                        seen.lost << QStringLiteral("buried under another window");
                        stop();
                        click(box->button(QMessageBox::Ok));
                        return;
                    }
                    if (!*checked && elsewhereDrawn()) {
                        // The scheme's posters read afresh, as when its bindings start again.
                        view->posterLayer().check();
                        *checked = true;
                        sinceChecked->start();
                    }
                    // Several periods of the poster reads after the poster was drawn here.
                    const bool settled =
                        *otherInFront && *checked && sinceChecked->elapsed() >= 4 * svgengine::PosterBook::kPollMs;
                    if (!settled && !deadline->hasExpired())
                        return;
                    if (!settled)
                        seen.lost << QStringLiteral("the workstation did not get on with its work under the box: "
                                                    "other window in front %1, drawn %2, checked %3, reads %4")
                                         .arg(*otherInFront)
                                         .arg(drawn().size())
                                         .arg(*checked)
                                         .arg(book.serverReads() - readsAtShow);
                    stop();
                    seen.closedByButton = true;
                    click(box->button(QMessageBox::Ok));
                });
                timer->start(20);
            });
    };

    // ---- a poster refused: another workstation's came first ----
    testenv::setStep(QStringLiteral("a poster refused, another came first"));
    togglePosterMode();
    ASSERT_TRUE(view->postersMode());
    QCursor::setPos(view->screen()->geometry().topLeft() + QPoint(1, 1));
    QStringList asked;
    Watched placed;
    whenShown(
        QStringLiteral("the poster menu"), [] { return openMenu(QStringLiteral("Плакаты: Северная\\Q1")); },
        [&](QWidget *w) {
            auto *menu = static_cast<QMenu *>(w);
            asked << QStringLiteral("menu");
            QAction *place = testenv::menuEntry(menu, QStringLiteral("Повесить плакат"));
            ASSERT_NE(place, nullptr);
            whenShown(
                QStringLiteral("the kinds"), [] { return openMenu(QStringLiteral("Повесить плакат")); },
                [&](QWidget *k) {
                    auto *kinds = static_cast<QMenu *>(k);
                    QAction *kind = testenv::menuEntry(kinds, kKindCaption);
                    ASSERT_NE(kind, nullptr);
                    click(kinds, kinds->actionGeometry(kind).center());
                });
            click(menu, menu->actionGeometry(place).center());
        });
    whenShown(
        QStringLiteral("the comment dialog"), [] { return openDialog<QInputDialog>(); },
        [&](QWidget *w) {
            asked << QStringLiteral("comment");
            auto *field = w->findChild<QLineEdit *>();
            ASSERT_NE(field, nullptr);
            typeText(field, kComment);
            // The other workstation's OK a moment before this one's.
            hangElsewhere();
            watchRefusal(placed);
            click(w->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
        });
    for (int attempt = 1; attempt <= 5 && asked.isEmpty(); ++attempt)
        click(view, q1);
    ASSERT_EQ(asked, (QStringList{QStringLiteral("menu"), QStringLiteral("comment")}));
    EXPECT_TRUE(placed.text.startsWith(QStringLiteral("Плакат не повешен"))) << placed.text.toStdString();
    EXPECT_TRUE(placed.lost.isEmpty()) << placed.lost.join(u'|').toStdString();
    EXPECT_TRUE(placed.closedByButton);
    svgengine::posters::ItemPosters onServer = serverPosters();
    ASSERT_EQ(onServer.posters.size(), 1);
    EXPECT_EQ(onServer.posters.first().user, elsewhere.user);
    togglePosterMode();
    ASSERT_FALSE(view->postersMode());
    takeOff();

    // ---- a command refused at its write: the poster was hung elsewhere under the question ----
    testenv::setStep(QStringLiteral("a command refused after a poster was hung elsewhere"));
    Watched commanded;
    QString question;
    whenShown(
        QStringLiteral("the switching question"), [] { return openDialog<QMessageBox>(); },
        [&](QWidget *w) {
            const QPointer<QMessageBox> box = static_cast<QMessageBox *>(w);
            question = box->text();
            hangElsewhere();
            // "Да" once this workstation's copy shows the poster: the subscription's update.
            auto *timer = new QTimer;
            auto deadline = std::make_shared<QDeadlineTimer>(kBound);
            QObject::connect(timer, &QTimer::timeout, [=, &commanded, &book] {
                if (box && book.state(kQ1).posters.isEmpty() && !deadline->hasExpired())
                    return;
                timer->stop();
                timer->deleteLater();
                if (!box)
                    return;
                watchRefusal(commanded);
                click(box->button(QMessageBox::Yes));
            });
            timer->start(10);
        });
    click(view, q1);
    ASSERT_TRUE(waitFor([&] { return commanded.closedByButton || !commanded.lost.isEmpty(); }))
        << "step: the command's refusal";
    EXPECT_EQ(question, QStringLiteral("Включить выключатель Q1?"));
    EXPECT_TRUE(
        commanded.text.startsWith(QStringLiteral("Команда заблокирована плакатом \"Не открывать! Работают люди\"")))
        << commanded.text.toStdString();
    EXPECT_TRUE(commanded.lost.isEmpty()) << commanded.lost.join(u'|').toStdString();
    EXPECT_EQ(serverInt(kCommand), 0) << "the command went through";
    takeOff();
}

// Not run by itself: the other workstation's side of AQuestionComesInFrontOfARefusalUpOnAnother-
// Workstation, started by it as a program of its own. A window with the refusal box a
// workstation shows (in front of every window until its operator closes it), up until the
// program is ended.
TEST(PostersRoadX11Peer, DISABLED_ShowsARefusalUntilEnded)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("ВЕСК — другая станция"));
    window.resize(900, 600);
    window.show();
    classlib::WidgetUiServices().showRefusal(
        QStringLiteral("Плакаты"),
        QStringLiteral("Плакат не повешен. Плакаты элемента \"Северная\\Q3\" изменились: посмотрите их."), &window);
}

// Two workstations on one screen: the other's refusal is up, in front of every window until its
// operator closes it. The switching question this workstation then asks its own operator comes
// in front of that box, with the keyboard: a question nobody sees would still take the keys.
// The other program takes the keyboard back to its box a moment after this window is activated
// (its box is modal), so the question often comes up while that box holds the keyboard.
TEST_F(PostersRoadX11, AQuestionComesInFrontOfARefusalUpOnAnotherWorkstation)
{
    const QPoint q1 = centreOf(QStringLiteral("Q1_cmd1"));
    ASSERT_TRUE(waitFor([&] { return view->hitTest(q1).contains(QStringLiteral("Q1_cmd1")); }));
    ASSERT_EQ(serverInt(kCommand), 0);
    opcAdmin()->UserByName(QStringLiteral("operator"))->Logon(QStringLiteral("oper123"));
    ASSERT_TRUE(opcAdmin()->Logged());

    testenv::setStep(QStringLiteral("the other workstation's refusal is on the screen"));
    QProcess other;
    other.setChildProcessModifier(dieWithTheTest);
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=PostersRoadX11Peer.DISABLED_ShowsARefusalUntilEnded")});
    const auto endOther = qScopeGuard([&] {
        other.kill();
        other.waitForFinished(kBound);
    });
    const xcb_atom_t above = xframe::atom("_NET_WM_STATE_ABOVE");
    xcb_window_t refusal = XCB_NONE;
    ASSERT_TRUE(xframe::loopUntil(
        testenv::currentStep(),
        [&] {
            for (const xcb_window_t w : xframe::windowsOfProcess(other.processId()))
                if (xframe::cardinals(w, "_NET_WM_STATE").contains(above) && !xframe::frameRect(w).isNull())
                    refusal = w;
            return refusal != XCB_NONE &&
                   xframe::stackedAbove(xframe::frameOf(refusal), xframe::frameWindow(view->window()));
        },
        kSlowBound));

    // The operator turns to this workstation: a click on its window gives it the keyboard, as
    // the window manager gives it on a real click (the test's own clicks do not reach it).
    testenv::setStep(QStringLiteral("this workstation is the active one again"));
    xframe::activate(xcb_window_t(view->window()->winId()));
    ASSERT_TRUE(xframe::loopUntil(
        testenv::currentStep(), [&] { return QApplication::activeWindow() == view->window(); }, kSlowBound));

    testenv::setStep(QStringLiteral("the switching question with the other's refusal up"));
    QString question;
    QStringList hidden;
    QString ownership = QStringLiteral("the box was never framed");
    bool ownedByTheProgram = false;
    whenShown(
        QStringLiteral("the switching question"), [] { return openDialog<QMessageBox>(); },
        [&](QWidget *w) {
            const QPointer<QMessageBox> box = static_cast<QMessageBox *>(w);
            question = box->text();
            // In front of the other's box once the window manager has framed it, and the one
            // the keyboard is in. seen: what the last look saw, while the box was still up.
            QString seen;
            auto inFront = [&] {
                QWidget *active = QApplication::activeWindow();
                const bool above = box && xframe::stackedAbove(xframe::frameWindow(box), xframe::frameOf(refusal));
                const bool keyboard = box && active == box.data();
                seen =
                    QStringLiteral("in front %1, with the keyboard %2, kept in front %3, the window active %4")
                        .arg(above)
                        .arg(keyboard)
                        .arg(box && (box->windowFlags() & Qt::WindowStaysOnTopHint) ? 1 : 0)
                        .arg(active ? QString::fromLatin1(active->metaObject()->className()) : QStringLiteral("none"));
                return above && keyboard;
            };
            // Bounded below the watch that closes a box left up, so that what is told is the box's
            // own state, not that of a box already closed.
            if (!xframe::loopUntil(QStringLiteral("the question in front of the other's refusal, with the keyboard"),
                                   inFront, kBound / 2))
                hidden << seen;
            // The program's own for the window manager, not its opener's: owned by the
            // program's window group (a transient of the group leader), never by the window
            // that asked, which would keep it in that window's layer.
            if (box && xframe::frameWindow(box) != XCB_NONE) {
                const xcb_window_t own = xcb_window_t(box->winId());
                const QList<quint32> transientFor = xframe::cardinals(own, "WM_TRANSIENT_FOR");
                const QList<quint32> hints = xframe::cardinals(own, "WM_HINTS");
                const quint32 group = hints.size() > 8 && (hints[0] & (1u << 6)) ? hints[8] : 0;
                ownership = QStringLiteral("owner %1, group %2, opener %3")
                                .arg(transientFor.value(0))
                                .arg(group)
                                .arg(quint32(view->window()->winId()));
                ownedByTheProgram = group != 0 && transientFor.value(0) == group &&
                                    transientFor.value(0) != quint32(view->window()->winId());
            }
            if (box)
                click(box->button(QMessageBox::No));
        });
    click(view, q1);
    ASSERT_TRUE(waitFor([&] { return !question.isEmpty() && !QApplication::activeModalWidget(); }))
        << "step: the question answered";
    EXPECT_EQ(question, QStringLiteral("Включить выключатель Q1?"));
    EXPECT_TRUE(hidden.isEmpty()) << hidden.join(u'|').toStdString();
    EXPECT_TRUE(ownedByTheProgram) << ownership.toStdString();
    EXPECT_EQ(serverInt(kCommand), 0);
    // The other's refusal is still up: nothing here closed it.
    EXPECT_TRUE(other.state() == QProcess::Running);
}

// Not run by itself: the other workstation's side of ABoxOpensBesideAnotherWorkstationsBox-
// OnItsSpot, started by it as a program of its own. A small box of another program, centred on
// the point ULV_PEER_CENTRE ("x,y") names, up until the program is ended.
TEST(PostersRoadX11Peer, DISABLED_ShowsASmallBoxOnAPoint)
{
    const QStringList xy = qEnvironmentVariable("ULV_PEER_CENTRE").split(u',');
    ASSERT_EQ(xy.size(), 2);
    QWidget window;
    window.setWindowTitle(QStringLiteral("ВЕСК — другая станция"));
    window.resize(400, 300);
    window.move(QPoint(xy[0].toInt(), xy[1].toInt()) - QPoint(200, 150));
    window.show();
    classlib::WidgetUiServices().message(classlib::MessageKind::Plain, QStringLiteral("Вопрос"), QStringLiteral("?"),
                                         classlib::Buttons::Ok, &window);
}

// Two workstations on one screen, their schemes one over the other: the other's box is up where
// this workstation's question would open, centred on its scheme. The question opens a step aside,
// the other box's title bar in sight: a newer box never wholly hides an older one.
TEST_F(PostersRoadX11, ABoxOpensBesideAnotherWorkstationsBoxOnItsSpot)
{
    const QPoint q1 = centreOf(QStringLiteral("Q1_cmd1"));
    ASSERT_TRUE(waitFor([&] { return view->hitTest(q1).contains(QStringLiteral("Q1_cmd1")); }));
    opcAdmin()->UserByName(QStringLiteral("operator"))->Logon(QStringLiteral("oper123"));
    ASSERT_TRUE(opcAdmin()->Logged());

    testenv::setStep(QStringLiteral("the other workstation's box is on the screen"));
    const QPoint centre = view->window()->geometry().center();
    QProcess other;
    other.setChildProcessModifier(dieWithTheTest);
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ULV_PEER_CENTRE"), QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y()));
    other.setProcessEnvironment(env);
    other.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=PostersRoadX11Peer.DISABLED_ShowsASmallBoxOnAPoint")});
    const auto endOther = qScopeGuard([&] {
        other.kill();
        other.waitForFinished(kBound);
    });
    const xcb_atom_t dialog = xframe::atom("_NET_WM_WINDOW_TYPE_DIALOG");
    xcb_window_t otherBox = XCB_NONE;
    ASSERT_TRUE(xframe::loopUntil(
        testenv::currentStep(),
        [&] {
            for (const xcb_window_t w : xframe::windowsOfProcess(other.processId()))
                if (xframe::cardinals(w, "_NET_WM_WINDOW_TYPE").contains(dialog) && !xframe::frameRect(w).isNull())
                    otherBox = w;
            return otherBox != XCB_NONE;
        },
        kSlowBound));
    const QRect theirs = xframe::frameRect(otherBox);
    // The road holds only with the other box where this one would open.
    ASSERT_LE((theirs.center() - centre).manhattanLength(), 80)
        << "the other box is at " << theirs.x() << "," << theirs.y() << ", not on " << centre.x() << "," << centre.y();
    const int titleBar = qMax(20, int(xframe::cardinals(otherBox, "_NET_FRAME_EXTENTS").value(2)));

    testenv::setStep(QStringLiteral("this workstation is the active one again"));
    xframe::activate(xcb_window_t(view->window()->winId()));
    ASSERT_TRUE(xframe::loopUntil(
        testenv::currentStep(), [&] { return QApplication::activeWindow() == view->window(); }, kSlowBound));

    testenv::setStep(QStringLiteral("the switching question with the other's box up"));
    QRect ours;
    whenShown(
        QStringLiteral("the switching question"), [] { return openDialog<QMessageBox>(); },
        [&](QWidget *w) {
            const QPointer<QMessageBox> box = static_cast<QMessageBox *>(w);
            xframe::loopUntil(QStringLiteral("the question framed"),
                              [&] { return !box || !xframe::frameOnRoot(box).isNull(); });
            if (box)
                ours = xframe::frameOnRoot(box);
            if (box)
                click(box->button(QMessageBox::No));
        });
    click(view, q1);
    ASSERT_TRUE(waitFor([&] { return !ours.isNull() && !QApplication::activeModalWidget(); }))
        << "step: the question answered";
    EXPECT_FALSE(ours.intersects(QRect(theirs.left(), theirs.top(), theirs.width(), titleBar)))
        << "the question at " << ours.x() << "," << ours.y() << " " << ours.width() << "x" << ours.height()
        << " hides the title bar of the other's box at " << theirs.x() << "," << theirs.y() << " " << theirs.width()
        << "x" << theirs.height();
    EXPECT_FALSE(ours.contains(theirs));
    EXPECT_EQ(serverInt(kCommand), 0);
}

// The logon dialog, offered by a click on a device while nobody is logged on, opens under
// another workstation's box kept in front on its spot: it stands in front as the boxes do and a
// step aside, the other box's title bar in sight, so that the password is not typed blind.
TEST_F(PostersRoadX11, ALogonDialogOpensInFrontAndBesideAnotherWorkstationsBox)
{
    const QPoint q1 = centreOf(QStringLiteral("Q1_cmd1"));
    ASSERT_TRUE(waitFor([&] { return view->hitTest(q1).contains(QStringLiteral("Q1_cmd1")); }));
    if (opcAdmin()->Logged())
        opcAdmin()->Logoff();

    testenv::setStep(QStringLiteral("where the logon dialog opens alone"));
    QRect alone;
    whenShown(
        QStringLiteral("the logon dialog alone"), [] { return openDialog<TfrLogin>(); },
        [&](QWidget *w) {
            const QPointer<TfrLogin> dialog = static_cast<TfrLogin *>(w);
            xframe::loopUntil(QStringLiteral("the logon dialog framed"),
                              [&] { return !dialog || !xframe::frameOnRoot(dialog).isNull(); });
            if (dialog) {
                alone = xframe::frameOnRoot(dialog);
                click(dialog->btnCancel);
            }
        });
    // Nobody logged on, the command is then refused in a box.
    QStringList refusals;
    recordBoxes(refusals, 1);
    click(view, q1);
    ASSERT_TRUE(waitFor([&] { return refusals.size() == 1 && !QApplication::activeModalWidget(); }))
        << "step: the logon dialog and the refusal closed";

    testenv::setStep(QStringLiteral("the other workstation's box is on the screen"));
    QProcess other;
    other.setChildProcessModifier(dieWithTheTest);
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ULV_PEER_CENTRE"),
               QStringLiteral("%1,%2").arg(alone.center().x()).arg(alone.center().y()));
    other.setProcessEnvironment(env);
    other.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=PostersRoadX11Peer.DISABLED_ShowsASmallBoxOnAPoint")});
    const auto endOther = qScopeGuard([&] {
        other.kill();
        other.waitForFinished(kBound);
    });
    const xcb_atom_t dialogType = xframe::atom("_NET_WM_WINDOW_TYPE_DIALOG");
    xcb_window_t otherBox = XCB_NONE;
    ASSERT_TRUE(xframe::loopUntil(
        testenv::currentStep(),
        [&] {
            for (const xcb_window_t w : xframe::windowsOfProcess(other.processId()))
                if (xframe::cardinals(w, "_NET_WM_WINDOW_TYPE").contains(dialogType) && !xframe::frameRect(w).isNull())
                    otherBox = w;
            return otherBox != XCB_NONE;
        },
        kSlowBound));
    const QRect theirs = xframe::frameRect(otherBox);
    const int titleBar = qMax(20, int(xframe::cardinals(otherBox, "_NET_FRAME_EXTENTS").value(2)));
    // The road holds only where the logon dialog, opened alone, would hide the other box's title bar.
    ASSERT_TRUE(alone.intersects(QRect(theirs.left(), theirs.top(), theirs.width(), titleBar)))
        << "the other box is at " << theirs.x() << "," << theirs.y() << ", not under the logon dialog's place at "
        << alone.x() << "," << alone.y();

    testenv::setStep(QStringLiteral("this workstation is the active one again"));
    xframe::activate(xcb_window_t(view->window()->winId()));
    ASSERT_TRUE(xframe::loopUntil(
        testenv::currentStep(), [&] { return QApplication::activeWindow() == view->window(); }, kSlowBound));

    testenv::setStep(QStringLiteral("the logon dialog with the other's box up"));
    QRect ours;
    bool above = false;
    whenShown(
        QStringLiteral("the logon dialog"), [] { return openDialog<TfrLogin>(); },
        [&](QWidget *w) {
            const QPointer<TfrLogin> dialog = static_cast<TfrLogin *>(w);
            xframe::loopUntil(QStringLiteral("the logon dialog framed"),
                              [&] { return !dialog || !xframe::frameOnRoot(dialog).isNull(); });
            if (dialog) {
                ours = xframe::frameOnRoot(dialog);
                above = xframe::cardinals(xcb_window_t(dialog->winId()), "_NET_WM_STATE")
                            .contains(xframe::atom("_NET_WM_STATE_ABOVE"));
                click(dialog->btnCancel);
            }
        });
    recordBoxes(refusals, 1);
    click(view, q1);
    ASSERT_TRUE(waitFor([&] { return refusals.size() == 2 && !QApplication::activeModalWidget(); }))
        << "step: the logon dialog and the refusal closed";
    EXPECT_TRUE(above) << "the logon dialog is not kept in front as the other's box is";
    EXPECT_FALSE(ours.intersects(QRect(theirs.left(), theirs.top(), theirs.width(), titleBar)))
        << "the logon dialog at " << ours.x() << "," << ours.y() << " " << ours.width() << "x" << ours.height()
        << " hides the title bar of the other's box at " << theirs.x() << "," << theirs.y();
    EXPECT_EQ(serverInt(kCommand), 0);
}
