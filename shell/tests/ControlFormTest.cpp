/*
 * Tests the control form's keyboard lock and main-window restrictions. They cover the filter
 * deciding which desktop shortcuts to swallow, the form installing a lock only when minimising is
 * forbidden, and a single box for keys the lock cannot hold. They also cover settings turned into
 * border icons and a maximised state set before the first show, and the exit confirmation. The
 * fixture points the project folder at a temporary directory, registers a FakeHost and a factory
 * of counting locks. makeForm then writes Settings.xml, loads it into the shared settings instance
 * and applies the lock, in that order.
 */
#include "ShellWindowFakes.h"

#include "shell/ControlForm.h"
#include "shell/KeyboardLock.h"
#include "shell/ProjectPaths.h"
#include "shell/Settings.h"

#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using Key = KeyboardLockFilter::Key;
using Action = KeyboardLockFilter::Action;

class CountingLock : public KeyboardLock {
public:
    // Static so that it counts installs across every lock the factory makes; SetUp resets it to
    // zero.
    static inline int installs = 0;
    bool installed = false;
    bool install() override
    {
        ++installs;
        // The assignment's value, true, is what install reports.
        return installed = true;
    }
    void uninstall() override { installed = false; }
    bool isInstalled() const override { return installed; }
    const char *kind() const override { return "test"; }
};

// Writes Settings.xml of a fresh project with the main-window settings and makes the form.
class ControlFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::recorder().clear();
        gProjectDir() = testenv::makeTempDir();
        classlib::services().set<WorkModeHost>(&host);
        CountingLock::installs = 0;
        // Every lock the form asks for comes from this factory, which lets a test count installs
        // or swap in another lock.
        classlib::services().setHooks(KeyboardLockFactory{[] { return std::make_unique<CountingLock>(); }});
    }
    std::unique_ptr<TFormControl> makeForm(bool panelVisible, bool noClose, bool noMinimize, bool noMaximize)
    {
        TSettingsControl s;
        s.SetMainWindowPanelVisible(panelVisible);
        s.SetMainWindowDisableClose(noClose);
        s.SetMainWindowDisableMinimize(noMinimize);
        s.SetMainWindowDisableMaximize(noMaximize);
        // The settings reach the form only through this file and the shared TSettingsControl
        // instance, which is why the file is saved before it is loaded.
        s.Save(gProjectDir() + QStringLiteral("/Settings.xml"));
        // As the host does once the project folder was seen to.
        auto form = std::make_unique<TFormControl>();
        TSettingsControl::Instance().Load(gProjectDir() + QStringLiteral("/Settings.xml"));
        // Applied after the load, so the lock follows the minimise setting just read.
        form->ApplyKeyboardLock();
        return form;
    }

    FakeHost host;
};

} // namespace

TEST(KeyboardLockFilter, SwallowsOnlyTheDesktopKeysWhileActive)
{
    KeyboardLockFilter f;
    f.setApplicationActive(true);
    // The Win key itself passes, but while it is held the filter swallows D and M; the comment on
    // Win+E marks Key::Other, which passes.
    EXPECT_FALSE(f.filter(Action::KeyDown, Key::LeftWin, false)); // the key itself passes
    EXPECT_TRUE(f.filter(Action::KeyDown, Key::D, false));
    EXPECT_TRUE(f.filter(Action::KeyDown, Key::M, false));
    EXPECT_FALSE(f.filter(Action::KeyDown, Key::Other, false)); // Win+E
    EXPECT_FALSE(f.filter(Action::KeyUp, Key::D, false));
    EXPECT_FALSE(f.filter(Action::KeyUp, Key::LeftWin, false));
    // The filter tracks the Win key from the key-up event it was given, so plain D passes again
    // afterwards.
    EXPECT_FALSE(f.filter(Action::KeyDown, Key::D, false)); // plain D after the key went up
    // Alt+Tab is swallowed only when the last argument is true.
    EXPECT_TRUE(f.filter(Action::SysKeyDown, Key::Tab, true));
    EXPECT_FALSE(f.filter(Action::SysKeyDown, Key::Tab, false));

    // While the application is inactive nothing is swallowed, even with Win held down.
    f.setApplicationActive(false);
    EXPECT_FALSE(f.filter(Action::SysKeyDown, Key::Tab, true));
    f.filter(Action::KeyDown, Key::RightWin, false);
    EXPECT_FALSE(f.filter(Action::KeyDown, Key::D, false));
}

TEST_F(ControlFormTest, KeyboardLockFollowsTheMinimiseSetting)
{
    // The third argument forbids minimising; with it false the form installs no lock.
    auto open = makeForm(true, false, false, false);
    EXPECT_EQ(open->keyboardLock(), nullptr);
    auto locked = makeForm(true, false, true, false);
    ASSERT_NE(locked->keyboardLock(), nullptr);
    EXPECT_TRUE(locked->keyboardLock()->isInstalled());
    // One install for the one locked form.
    EXPECT_EQ(CountingLock::installs, 1);
}

// What the lock cannot hold goes to the message log each time and to the engineer once.
TEST_F(ControlFormTest, KeysTheLockCannotHoldAreToldOnce)
{
    // Refuses to install and lists every combination as unheld, to drive the reporting path.
    struct RefusingLock : CountingLock {
        bool install() override
        {
            CountingLock::install();
            return false;
        }
        QStringList unheld() const override { return Combinations; }
        // Exposes the protected reportUnheld so the test can report a second time.
        void refuseAgain(const QStringList &keys) { reportUnheld(keys); }
    };
    classlib::services().setHooks(KeyboardLockFactory{[] { return std::make_unique<RefusingLock>(); }});
    // Entries already in the log are counted, so only those added by this test are checked.
    const qsizetype logged = classlib::services().messageLog().entries().size();
    auto form = makeForm(true, false, true, false);
    // The box is checked only after pending events have been processed.
    QCoreApplication::processEvents();
    const QString text = QStringLiteral(
        "Блокировка клавиатуры не удерживает Win+D, Win+M, Alt+Tab: оконная система не даёт их перехватить.");
    EXPECT_EQ(testenv::recorder().messageTexts(), QStringList{text});
    EXPECT_EQ(testenv::recorder().records().first().caption, QStringLiteral("Блокировка клавиатуры"));

    static_cast<RefusingLock *>(form->keyboardLock())->refuseAgain({QStringLiteral("Alt+Tab")});
    QCoreApplication::processEvents();
    // A second report adds no box; the engineer is told only once.
    EXPECT_EQ(testenv::recorder().messageTexts().size(), 1);
    const QList<classlib::LogEntry> &entries = classlib::services().messageLog().entries();
    // Each report is logged, so two reports add two entries and the first is a warning.
    ASSERT_EQ(entries.size(), logged + 2);
    EXPECT_EQ(entries[logged].text, text);
    EXPECT_EQ(entries[logged].severity, classlib::Severity::Warning);
    EXPECT_TRUE(entries[logged + 1].text.contains(QStringLiteral("удерживает Alt+Tab:")));
}

TEST_F(ControlFormTest, MainWindowSettingsBecomeLocks)
{
    auto form = makeForm(false, true, true, true);
    form->ApplyMainWindowSettings();
    // Applying the settings leaves the form hidden; showing it is a separate step.
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->ControlFrame->isVisibleProperty());
    // With minimise and maximise forbidden, only the system menu icon stays.
    EXPECT_EQ(form->borderIcons(), TForm::TBorderIcons(TForm::biSystemMenu));
    EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(form->windowStateValue(), TForm::wsMaximized);

    auto plain = makeForm(true, false, false, false);
    plain->ApplyMainWindowSettings();
    EXPECT_TRUE(plain->ControlFrame->isVisibleProperty());
    EXPECT_EQ(plain->borderIcons(), TForm::TBorderIcons(TForm::biSystemMenu | TForm::biMinimize | TForm::biMaximize));
}

// The window manager keeps a maximised state only when the window is first mapped with it:
// the form is prepared hidden, with its final flags, and shown once.
TEST_F(ControlFormTest, IsShownOnceMaximisedWithItsFinalFlags)
{
    struct Counter : QObject {
        int shows = 0, hides = 0, recreations = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            shows += e->type() == QEvent::Show;
            hides += e->type() == QEvent::Hide;
            recreations += e->type() == QEvent::WinIdChange;
            return false;
        }
    } counter;
    auto form = makeForm(true, false, true, true);
    form->installEventFilter(&counter);
    form->ApplyMainWindowSettings();
    // Preparing the window must neither show nor hide it.
    EXPECT_EQ(counter.shows, 0);
    EXPECT_EQ(counter.hides, 0);
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
    // The platform window carries the state before it is mapped: the window manager maps it
    // maximised (this platform itself does not place it).
    ASSERT_TRUE(form->windowHandle());
    EXPECT_TRUE(form->windowHandle()->windowStates() & Qt::WindowMaximized);
    const Qt::WindowFlags flags = form->windowFlags();
    const int recreationsBefore = counter.recreations;

    form->showMaximized();
    EXPECT_EQ(counter.shows, 1);
    EXPECT_EQ(counter.hides, 0);
    // Showing must not change the flags, since changing them would recreate the window and lose
    // the maximised state.
    EXPECT_EQ(form->windowFlags(), flags);
    // At most one platform window may be created by the first show.
    EXPECT_LE(counter.recreations - recreationsBefore, 1);
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
}

TEST_F(ControlFormTest, CloseIsRefusedSilentlyWhenForbidden)
{
    auto form = makeForm(true, true, false, false);
    form->show();
    // close returns false with no question asked, and the host is not told to exit.
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
    EXPECT_EQ(host.exits, 0);
}

TEST_F(ControlFormTest, CloseAsksBeforeExit)
{
    auto form = makeForm(true, false, false, false);
    form->show();
    // The queued answer is what the next confirmation box returns.
    testenv::recorder().pushAnswer(classlib::Answer::No);
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(host.exits, 0);
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_EQ(testenv::recorder().records()[0].text, QStringLiteral("Вы действительно хотите выйти?"));
    EXPECT_EQ(testenv::recorder().records()[0].caption, QStringLiteral("Выход"));
    // A stray Enter does not end the workstation.
    EXPECT_EQ(testenv::recorder().records()[0].buttons, classlib::Buttons::YesNoDefaultNo);

    testenv::recorder().pushAnswer(classlib::Answer::Yes);
    form->close();
    // Answering Yes lets the close go through to the host's exit.
    EXPECT_EQ(host.exits, 1);
}
