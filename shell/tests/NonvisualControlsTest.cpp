/*
 * Tests the non-visual controls (users, sound player, shell command, video player), which show as
 * a palette icon in the editor and stay invisible at work. The fixture makes each test a Work-mode
 * run on a fresh temporary project folder, and installs a recording sound channel and process
 * launcher as services, so a control's sounds and program starts are recorded and checked instead
 * of happening. Boxes go to the test recorder, which is cleared first. The editor tests add a
 * FakeEditor through EditorScope, and the video tests also put a fake player path into the machine
 * settings.
 */
#include "FakeEditor.h"

#include "shell/ComponentRegistry.h"
#include "shell/ComponentStreaming.h"
#include "shell/NonvisualControls.h"
#include "shell/ProjectPaths.h"
#include "shell/StartedWindowState.h"

#include "components/basic/SoundChannel.h"
#include "platform/classlib/ComponentStream.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/SettingsStore.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace classlib;

namespace {

void touch(const QString &path, bool executable = false)
{
    // A path such as "Sounds/alarm 1.wav" names a folder that a fresh temporary project does not
    // have, so the parent folders are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // ASSERT inside a void helper returns only from the helper, so a failed open skips the write
    // but the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/true\n");
    file.close();
    // The shell command and the video player are tested with paths that must count as programs, so
    // those files get the owner's execute bits.
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

// Each test starts in Work mode (gConfigMode false) on its own empty project folder. The global
// mode and project folder are saved and put back, so no test sees another's.
class NonvisualTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::recorder().clear();
        // Saved before being overwritten, because TearDown restores exactly these values.
        m_savedMode = gConfigMode();
        m_savedProject = gProjectDir();
        gConfigMode() = false;
        project = testenv::makeTempDir();
        gProjectDir() = project;
        classlib::services().set<orvel::SoundChannel>(&sound);
        classlib::services().set<ProcessLauncher>(&launcher);
    }
    void TearDown() override
    {
        // The sound channel and launcher are members that die with the fixture, and a UsersHooks
        // lambda may hold references to a test's locals. Clearing them keeps the services from
        // pointing at gone objects.
        classlib::services().set<ProcessLauncher>(nullptr);
        classlib::services().set<orvel::SoundChannel>(nullptr);
        classlib::services().setHooks(UsersHooks{});
        gProjectDir() = m_savedProject;
        gConfigMode() = m_savedMode;
    }

    QString project;
    // Each call records a kind, a name and flags.
    orvel::RecordingSoundChannel sound;
    // Records starts, opened addresses, prints and window raises. The startResult and printResult
    // fields make the matching calls fail.
    RecordingProcessLauncher launcher;

private:
    bool m_savedMode = false;
    QString m_savedProject;
};

// ---- the base: icon in the editor, invisible at work ----

TEST_F(NonvisualTest, InTheEditorEachShowsItsPaletteIconInABlackFrame)
{
    FakeEditor editor;
    EditorScope scope(editor);
    // Each control paired with the palette index of its icon: 8 to 11.
    const std::pair<std::function<TNonvisualControl *()>, int> cases[] = {
        {[] { return new TSoundPlayer; }, 8},
        {[] { return new TUsers; }, 9},
        {[] { return new TVideoPlayer; }, 10},
        {[] { return new TShellExec; }, 11},
    };
    // Every control is checked the same way: fixed 50 by 50 size, constraints that hold it there,
    // and visible in the editor.
    for (const auto &[make, iconIndex] : cases) {
        std::unique_ptr<TNonvisualControl> control(make());
        EXPECT_EQ(control->IconIndex(), iconIndex);
        EXPECT_EQ(control->size(), QSize(50, 50));
        EXPECT_EQ(control->constraints()->minWidth(), 50);
        EXPECT_EQ(control->constraints()->maxHeight(), 50);
        EXPECT_TRUE(control->isVisibleProperty());

        // Asking for 80 by 80 leaves 50 by 50, because min and max constraints are both 50.
        control->setBounds(0, 0, 80, 80);
        EXPECT_EQ(control->size(), QSize(50, 50)) << "the size cannot change";
        // The corners (0,0) and (49,49) are black frame, and the pixel at (25,25) matches the
        // icon's (24,24), so the icon is drawn one pixel in, inside the frame.
        const QImage picture = control->grab().toImage();
        EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::black));
        EXPECT_EQ(picture.pixelColor(49, 49), QColor(Qt::black));
        EXPECT_EQ(picture.pixelColor(25, 25), editor.paletteWindow.icons.image(iconIndex).toImage().pixelColor(24, 24));
    }

    // An index with no image gives an empty picture: the frame alone.
    editor.paletteWindow.icons.images.resize(8);
    // TUsers uses index 9, and only images 0 to 7 remain, so the picture is empty and the size is
    // 2 by 2: a one-pixel frame on each side.
    TUsers users;
    EXPECT_EQ(users.size(), QSize(2, 2));
}

TEST_F(NonvisualTest, AtWorkTheyAreInvisibleAndTheirIconIsNotStored)
{
    // No editor is installed yet, so this control is built for work: not visible and with icon
    // index 0.
    TShellExec atWork;
    EXPECT_FALSE(atWork.isVisibleProperty());
    EXPECT_EQ(atWork.IconIndex(), 0);

    FakeEditor editor;
    EditorScope scope(editor);
    // Both registrations come before writing, so the writer knows the form and the shell's
    // component classes.
    RegisterStreamClasses();
    RegisterShellComponentClasses();
    TForm window;
    window.setObjectName(QStringLiteral("Main"));
    auto *player = new TSoundPlayer(&window);
    player->setObjectName(QStringLiteral("SoundPlayer_1"));
    // Made a child control of the window, so the player is written inside the window's text.
    player->setParentControl(&window);
    const QByteArray text = writeComponentText(&window);
    EXPECT_TRUE(text.contains("object SoundPlayer_1: TSoundPlayer"));
    EXPECT_FALSE(text.contains("TImage")) << "the icon belongs to the component, not to the window";
}

// ---- users ----

TEST_F(NonvisualTest, UsersPassTheirBranchToTheUsersObjectAtWorkAndOpenTheLogon)
{
    QStringList names;
    int dialogs = 0;
    // The hook records each name it is handed and throws for a bracketed one; the second hook
    // counts logon dialogs.
    classlib::services().setHooks(UsersHooks({[&](const QString &name) {
                                                  if (name.startsWith('['))
                                                      throw Exception(QStringLiteral("no such alias"));
                                                  names << name;
                                              },
                                              [&] { ++dialogs; }}));
    TUsers users;
    // In Work mode, setting the name hands it to the hook at once.
    users.setUsersOpcName(QStringLiteral("Users"));
    EXPECT_EQ(names, QStringList{"Users"});
    // The hook's exception goes through the setter to the caller unchanged.
    EXPECT_THROW(users.setUsersOpcName(QStringLiteral("[Nope]Users")), Exception) << "the error reaches the writer";

    // Writing false opens nothing; writing true opens one logon dialog and reads back as true.
    users.setCmd_Login(false);
    EXPECT_EQ(dialogs, 0);
    users.setCmd_Login(true);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(users.cmd_Login());

    users.setCheckRegisterUser(true);
    EXPECT_FALSE(users.CheckRegisterUser());

    // Editor mode from here on, for objects built afterwards.
    gConfigMode() = true;
    TUsers designed;
    designed.setUsersOpcName(QStringLiteral("Other"));
    EXPECT_EQ(names, QStringList{"Users"}) << "the editor only stores the name";
    designed.setCmd_Login(true);
    EXPECT_EQ(dialogs, 2) << "logon opens in either mode";
}

// ---- sound player ----

TEST_F(NonvisualTest, WithoutASoundFileTheAlarmResourceLoops)
{
    TSoundPlayer player;
    // With no file set, play and then stop make exactly two channel calls.
    player.setCmd_Play(true);
    player.setCmd_Play(false);
    ASSERT_EQ(sound.calls.size(), 2);
    EXPECT_EQ(sound.calls[0].kind, orvel::RecordingSoundChannel::Call::Kind::Play);
    // Compared upper-cased so letter case in the resource name does not matter.
    EXPECT_EQ(sound.calls[0].name.toUpper(), orvel::soundAlarmResourceName());
    EXPECT_EQ(sound.calls[0].flags, 0x4000Du);
    EXPECT_EQ(sound.calls[1].kind, orvel::RecordingSoundChannel::Call::Kind::Stop);
    // The resource name must resolve to a path the program carries.
    EXPECT_FALSE(orvel::soundResourcePath(sound.calls[0].name).isEmpty()) << "the program carries the sound";
}

TEST_F(NonvisualTest, ASoundFileIsTakenFromTheProjectAndStoredRelativeToIt)
{
    touch(project + "/Sounds/alarm 1.wav");
    touch(project + "/bell.wav");
    // Playing first and then clearing the calls leaves only the calls caused by changing the file
    // while playing.
    TSoundPlayer player;
    player.setCmd_Play(true);
    sound.calls.clear();

    // A relative name with backslashes is resolved against the project folder and kept as written.
    player.setSoundFileName(QStringLiteral("Sounds\\alarm 1.wav"));
    EXPECT_EQ(player.soundFilePath(), project + "/Sounds/alarm 1.wav");
    EXPECT_EQ(player.SoundFileName(), QStringLiteral("Sounds\\alarm 1.wav"));
    ASSERT_NE(player.Player(), nullptr);
    EXPECT_EQ(player.Player()->objectName(), QStringLiteral("WavePlayer"));
    EXPECT_TRUE(player.Player()->Loop());
    ASSERT_FALSE(sound.calls.isEmpty()) << "a playing sound goes on with the new file";
    EXPECT_EQ(sound.calls.last().name, project + "/Sounds/alarm 1.wav");

    // An absolute path inside the project is stored relative to it, here "bell.wav", and the
    // playing sound switches to it.
    player.setSoundFileName(project + "/bell.wav");
    EXPECT_EQ(player.SoundFileName(), QStringLiteral("bell.wav"));
    EXPECT_EQ(sound.calls.last().name, project + "/bell.wav");

    sound.calls.clear();
    // A name with no file behind it is dropped (empty), so the next play falls back to the alarm
    // flags.
    player.setSoundFileName(QStringLiteral("missing.wav"));
    EXPECT_TRUE(player.SoundFileName().isEmpty());
    player.setCmd_Play(true);
    EXPECT_EQ(sound.calls.last().flags, 0x4000Du) << "a missing file leaves the alarm sound";
}

// ---- shell command ----

TEST_F(NonvisualTest, ShellCommandStartsAProgramWithAnArgumentList)
{
    const QString program = project + "/my tools/run prog";
    touch(program, true);
    TShellExec exec;
    // The padding is trimmed: the start gets the path with no spaces, though both folder and file
    // names hold spaces inside.
    exec.setExecPath("  " + program + "  ");
    // The quoted "a b.txt" stays one argument, so the list has three entries.
    exec.setExecuteParams(QStringLiteral("-f \"a b.txt\" plain"));
    exec.setShellOper(TShellExec::Open);
    // sw_SHOWMAXIMIZED reaches the launcher as show command 3.
    exec.setShowType(TShellExec::sw_SHOWMAXIMIZED);
    exec.setCmd_Exec(false);
    ASSERT_EQ(launcher.starts.size(), 1) << "false runs the command as well";
    EXPECT_EQ(launcher.starts[0].program, program);
    EXPECT_EQ(launcher.starts[0].arguments, QStringList({"-f", "a b.txt", "plain"}));
    EXPECT_EQ(launcher.starts[0].showCommand, 3) << "ShowType reaches the start";
    EXPECT_FALSE(exec.IsError());

    // A second write makes a second start and no box.
    exec.setCmd_Exec(false);
    EXPECT_EQ(launcher.starts.size(), 2) << "every write runs it";
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
}

TEST_F(NonvisualTest, ShellCommandResultsFollowWhatThePathIs)
{
    touch(project + "/doc.txt");
    touch(project + "/bin/tool", true);
    QDir().mkpath(project + "/folder");
    // starts counts programs started, opens counts addresses handed to the desktop, and error is
    // the expected box text.
    struct Case {
        const char *name;
        QString path;
        TShellExec::ShellOperation verb;
        QString folder;
        int starts, opens;
        QString error; // empty: success
    };
    const QList<Case> cases = {
        {"document opens", "doc.txt", TShellExec::none, {}, 0, 1, {}},
        {"document edits", project + "/doc.txt", TShellExec::Edit, {}, 0, 1, {}},
        {"folder explores", "folder", TShellExec::Explore, {}, 0, 1, {}},
        {"document's folder explores", "doc.txt", TShellExec::Explore, {}, 0, 1, {}},
        {"folder finds", "folder", TShellExec::Find, {}, 0, 1, {}},
        {"a folder does not print", "folder", TShellExec::Print, {}, 0, 0, "Код ошибки: 31"},
        {"address opens", "https://example.org/a b", TShellExec::Open, {}, 0, 1, {}},
        {"relative to the working folder", "tool", TShellExec::none, project + "/bin", 1, 0, {}},
        {"missing file", "nothing.txt", TShellExec::Open, {}, 0, 0, "Код ошибки: 2"},
        {"missing working folder", "doc.txt", TShellExec::Open, "no folder", 0, 0, "Код ошибки: 3"},
        {"empty path", "   ", TShellExec::Open, {}, 0, 0, "Код ошибки: 2"},
    };
    // Each case gets a fresh control, an empty recorder and an empty launcher log, so counts
    // belong to that case alone.
    for (const Case &c : cases) {
        testenv::recorder().clear();
        launcher.starts.clear();
        launcher.urls.clear();
        TShellExec exec;
        exec.setExecPath(c.path);
        exec.setShellOper(c.verb);
        // Only the "relative to the working folder" case sets a folder: "tool" is found in
        // project/bin and started as a program.
        exec.setMakeCurrentDir(c.folder);
        exec.setCmd_Exec(true);
        EXPECT_EQ(launcher.starts.size(), c.starts) << c.name;
        EXPECT_EQ(launcher.urls.size(), c.opens) << c.name;
        // IsError must be set exactly when a box text is expected.
        EXPECT_EQ(exec.IsError(), !c.error.isEmpty()) << c.name;
        if (c.error.isEmpty()) {
            EXPECT_TRUE(testenv::recorder().records().isEmpty()) << c.name;
        } else {
            // An error gives exactly one box, with the command-error caption and the Error kind.
            ASSERT_EQ(testenv::recorder().records().size(), 1) << c.name;
            EXPECT_EQ(testenv::recorder().records()[0].text, c.error) << c.name;
            EXPECT_EQ(testenv::recorder().records()[0].caption, QStringLiteral("Ошибка выполнения команды"));
            EXPECT_EQ(testenv::recorder().records()[0].messageKind, MessageKind::Error);
        }
    }
}

// "print" goes to the desktop's print command; without one the shell's "no association".
TEST_F(NonvisualTest, ShellCommandPrintsThroughThePrintCommand)
{
    touch(project + "/doc.txt");
    TShellExec exec;
    exec.setExecPath(QStringLiteral("doc.txt"));
    exec.setShellOper(TShellExec::Print);
    exec.setCmd_Exec(true);
    // The relative name is resolved against the project, so the print command gets the full path.
    EXPECT_EQ(launcher.prints, QStringList{project + "/doc.txt"});
    EXPECT_FALSE(exec.IsError());
    EXPECT_TRUE(testenv::recorder().records().isEmpty());

    // A failed print gives the box with code 31 and sets IsError.
    launcher.printResult = false;
    exec.setCmd_Exec(true);
    EXPECT_EQ(testenv::recorder().messageTexts(), QStringList{"Код ошибки: 31"});
    EXPECT_TRUE(exec.IsError());
}

TEST_F(NonvisualTest, ShellCommandFailuresAreReported)
{
    touch(project + "/tool", true);
    TShellExec exec;
    exec.setExecPath(QStringLiteral("tool"));
    exec.setExecuteParams(QStringLiteral("x y"));

    // A failed start of an existing program gives the box with code 11.
    launcher.startResult = false;
    exec.setCmd_Exec(true);
    EXPECT_EQ(testenv::recorder().messageTexts(), QStringList{"Код ошибки: 11"});
    EXPECT_TRUE(exec.IsError());

    // A launcher whose start throws: a std::runtime_error, or a classlib Exception when ours is
    // set.
    struct Throwing : ProcessLauncher {
        bool ours = false;
        bool startDetached(const QString &, const QStringList &, const QString &, int) override
        {
            if (ours)
                throw Exception(QStringLiteral("ours"));
            throw std::runtime_error("theirs");
        }
        // Only startDetached is reached here; the other calls just report failure.
        bool openUrl(const QUrl &) override { return false; }
        bool printDocument(const QString &) override { return false; }
        bool raiseWindowTitled(const QStringList &) override { return false; }
    } throwing;
    // A local object; TearDown clears the launcher service before it is gone.
    classlib::services().set<ProcessLauncher>(&throwing);
    testenv::recorder().clear();
    exec.setCmd_Exec(true);
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_EQ(testenv::recorder().records()[0].caption, QStringLiteral("Ошибка выполнения"));
    // An exception other than classlib's gets a generic caption and a text naming the command and
    // its parameters, separated by blank lines.
    EXPECT_EQ(testenv::recorder().records()[0].text,
              QStringLiteral("Неопознанная ошибка при выполнении команды:\n\ntool\n\nx y"));
    EXPECT_TRUE(exec.IsError());

    throwing.ours = true;
    testenv::recorder().clear();
    exec.setCmd_Exec(true);
    // A classlib Exception goes to the exception display with its own text, again as one box.
    ASSERT_EQ(testenv::recorder().records().size(), 1) << "our errors go to the one exception display";
    EXPECT_TRUE(testenv::recorder().records()[0].text.contains(QStringLiteral("ours")));
    EXPECT_TRUE(exec.IsError());
}

TEST_F(NonvisualTest, ShellCommandRunsARealProgramWithoutAShell)
{
    // The test stops here if no "true" program is found on PATH.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("true"));
    ASSERT_FALSE(program.isEmpty());
    // The recording launcher is cleared, so no recorder stands in for the start.
    classlib::services().set<ProcessLauncher>(nullptr);
    TShellExec exec;
    exec.setExecPath(program);
    // Would be a syntax error for a shell; a program takes it as two plain arguments.
    exec.setExecuteParams(QStringLiteral("\"a b; (\" 'c"));
    // No error and no box show the argument text reached the program without a syntax error.
    exec.setCmd_Exec(true);
    EXPECT_FALSE(exec.IsError());
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
}

// ---- video player ----

class VideoTest : public NonvisualTest {
protected:
    void SetUp() override
    {
        // The base SetUp comes first, since the fake player is placed in the project folder it
        // makes.
        NonvisualTest::SetUp();
        vlc = project + "/VideoLAN/vlc";
        touch(vlc, true);
        // The fake player's path is written to the machine settings key the player looks in.
        SettingsStore::machine(true).writeString(TVideoPlayer::PlayerRegKey(), QStringLiteral("Default"), vlc);
    }
    void TearDown() override
    {
        // Removed again so later tests do not find a player path inside this test's folder.
        SettingsStore::machine(true).removeValue(TVideoPlayer::PlayerRegKey(), QStringLiteral("Default"));
        NonvisualTest::TearDown();
    }
    QString vlc;
};

TEST_F(VideoTest, ThePlayerGetsItsSwitchesAndTheFileAsOneArgument)
{
    touch(project + "/Video/my clip.avi");
    TVideoPlayer player;
    // The path is looked up when the player is built, since the test runs in Work mode.
    EXPECT_EQ(player.playerPath(TVideoPlayer::VLC), vlc) << "found at construction in Work mode";
    player.setVideoFileName(project + "/Video/my clip.avi");
    // Writing false starts nothing.
    player.setCmd_Play(false);
    EXPECT_TRUE(launcher.starts.isEmpty());

    player.setCmd_Play(true);
    ASSERT_EQ(launcher.starts.size(), 1);
    EXPECT_EQ(launcher.starts[0].program, vlc);
    // Default height and width are 0, one instance adds "--one-instance", and the file with its
    // space is one last argument.
    EXPECT_EQ(launcher.starts[0].arguments,
              QStringList({"--height=0", "--width=0", "--one-instance", project + "/Video/my clip.avi"}));

    player.setRunOnlyOneInstance(false);
    player.setPlayerWidth(640);
    player.setPlayerHeight(480);
    // A relative name with backslashes becomes the full project path in the arguments.
    player.setVideoFileName(QStringLiteral("Video\\my clip.avi"));
    player.setCmd_Play(true);
    EXPECT_EQ(launcher.starts[1].arguments,
              QStringList({"--height=480", "--width=640", project + "/Video/my clip.avi"}));
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
}

// With one instance the running player takes the file, and its window comes to the front:
// the first window whose title names the player and the file (letter case counts).
TEST_F(VideoTest, OneInstanceRaisesTheRunningPlayer)
{
    touch(project + "/Video/my clip.avi");
    TVideoPlayer player;
    player.setVideoFileName(QStringLiteral("Video\\my clip.avi"));
    launcher.windowTitles = {QStringLiteral("my clip.avi - заметки"), QStringLiteral("My Clip.avi - Медиаплеер VLC"),
                             QStringLiteral("my clip.avi - Медиаплеер VLC"), QStringLiteral("Медиаплеер VLC")};
    player.setCmd_Play(true);
    ASSERT_EQ(launcher.starts.size(), 1);
    // One raise attempt per player title, each with the file's name.
    EXPECT_EQ(launcher.raises,
              (QList<QStringList>{{"Медиа-проигрыватель VLC", "my clip.avi"}, {"Медиаплеер VLC", "my clip.avi"}}));
    // Index 2 is the first title holding both words exactly: title 0 lacks the player's name, and
    // title 1 differs in letter case.
    EXPECT_EQ(firstTitleHolding(launcher.windowTitles, launcher.raises.last()), 2);

    // No window of it yet (the player's first start), or a player of its own: nothing raised.
    launcher.raises.clear();
    launcher.windowTitles.clear();
    // With no windows, one attempt is still made for each title, and none matches.
    player.setCmd_Play(true);
    EXPECT_EQ(launcher.raises.size(), TVideoPlayer::playerTitles().size());
    launcher.raises.clear();
    player.setRunOnlyOneInstance(false);
    // Without one instance no raise is attempted.
    player.setCmd_Play(true);
    EXPECT_TRUE(launcher.raises.isEmpty());
    // A start that fails raises nothing either.
    player.setRunOnlyOneInstance(true);
    launcher.startResult = false;
    // A failed start is followed by no raise attempt.
    player.setCmd_Play(true);
    EXPECT_TRUE(launcher.raises.isEmpty());
}

TEST_F(VideoTest, AMissingPlayerIsReported)
{
    // With the settings key gone and PATH set to an empty folder, the player cannot be found
    // anywhere.
    SettingsStore::machine(true).removeValue(TVideoPlayer::PlayerRegKey(), QStringLiteral("Default"));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", testenv::makeTempDir().toLocal8Bit());
    TVideoPlayer player;
    player.setCmd_Play(true);
    // PATH is restored before any ASSERT can leave the test early with it changed.
    qputenv("PATH", path);
    EXPECT_TRUE(launcher.starts.isEmpty());
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_EQ(testenv::recorder().records()[0].text, QStringLiteral("Плеер не найден."));
    EXPECT_EQ(testenv::recorder().records()[0].caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(testenv::recorder().records()[0].messageKind, MessageKind::Error);
}

} // namespace

// Maps each show type to the state the started program's window is asked for; normal, show and
// restore all leave it to the program.
TEST(StartedWindowState, ShowTypesThatAskForAState)
{
    const struct {
        TShellExec::ShowTypeEnum showType;
        StartedWindowState state;
    } rows[] = {
        {TShellExec::sw_HIDE, StartedWindowState::Hidden},
        {TShellExec::sw_SHOWMINIMIZED, StartedWindowState::Minimized},
        {TShellExec::sw_MINIMIZE, StartedWindowState::Minimized},
        {TShellExec::sw_SHOWMINNOACTIVE, StartedWindowState::Minimized},
        {TShellExec::sw_FORCEMINIMIZE, StartedWindowState::Minimized},
        {TShellExec::sw_SHOWMAXIMIZED, StartedWindowState::Maximized},
        {TShellExec::sw_SHOW, StartedWindowState::AsTheProgramWants},
        {TShellExec::sw_SHOWNORMAL, StartedWindowState::AsTheProgramWants},
        {TShellExec::sw_RESTORE, StartedWindowState::AsTheProgramWants},
    };
    for (const auto &row : rows)
        EXPECT_EQ(startedWindowState(int(row.showType)), row.state) << int(row.showType);
}
