#include "shell/WorkHost.h"
#include "shell/ComponentStreaming.h"
#include "shell/ControlForm.h"
#include "shell/ControlPanel.h"
#include "shell/KeyboardLock.h"
#include "shell/LoadingWindow.h"
#include "shell/NeighbourServices.h"
#include "shell/ProjectPaths.h"
#include "shell/RecentProjects.h"
#include "shell/Settings.h"

#include "components/schematic/zovOrsan.h"
#include "components/svgpanel/zovSvg.h"
#include "opccore/client/zovOpcAlias.h"
#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Services.h"
#include "platform/classlib/WidgetUiServices.h"
#include "platform/classlib/WinPath.h"
#include "platform/system/Broadcasts.h"
#include "platform/system/InstanceLock.h"
#include "platform/system/TerminationSignals.h"
#include "platform/testing/Files.h"
#include "platform/testing/Modal.h"
#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include <functional>
#include <memory>

#include <csignal>
#include <sys/stat.h>

namespace {

// A binding core that keeps what the host asks of it. The aliases are real ones on the
// simulated server.
class FakeCore final : public WorkModeCore {
public:
    void restart(const QString &dynamicDir) override { calls << QStringLiteral("restart ") + dynamicDir; }
    QList<TzovOpcAlias *> aliases() const override
    {
        QList<TzovOpcAlias *> list;
        for (const auto &a : ownedAliases)
            list.append(a.get());
        return list;
    }
    void addWindow(QWidget *window) override { calls << QStringLiteral("add ") + window->objectName(); }
    void prefetchBindings(const QStringList &svgFullFileNames) override
    {
        calls << QStringLiteral("prefetch ") + svgFullFileNames.join(u',');
    }
    void dropPrefetchedBindings() override { calls << QStringLiteral("drop"); }
    void setLogonHandler(std::function<void()> handler) override { logon = std::move(handler); }
    bool userLogged() const override { return logged; }
    void logoff() override
    {
        calls << QStringLiteral("logoff");
        // As the users object does: a logoff of a logged-on user raises the logon event.
        if (logged) {
            logged = false;
            if (logon)
                logon();
        }
    }
    void stop() override
    {
        int alive = 0;
        if (FormMain) {
            for (TFormSvg *w : FormMain->loadedWindows())
                alive += w ? 1 : 0;
        }
        calls << QStringLiteral("stop with %1 windows").arg(alive);
        if (atStop)
            atStop();
    }

    void addAlias(const QString &name, const QString &progId)
    {
        ownedAliases.push_back(std::make_unique<TzovOpcAlias>(name, progId, QString(), QLatin1Char('\\'), true, false,
                                                              2000, 1000, true, false, 2700));
    }

    QStringList calls;
    std::function<void()> atStop;
    std::function<void()> logon;
    bool logged = false;
    std::vector<std::unique_ptr<TzovOpcAlias>> ownedAliases;
};

QString copyProject(const QString &name)
{
    const QString source = QStringLiteral(ULV_TEST_DATA "/projects/") + name;
    return testenv::copyTree(source, testenv::makeTempDir() + QLatin1Char('/') + name);
}

// One Work-mode start on a copy of a fixture project, torn down in the program's order.
class WorkHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        initSvgPanels();
        initOrsanPanels();
        classlib::services().set<ulvsystem::Broadcaster>(&broadcasts);
        gServerHostName().clear();
    }
    void TearDown() override
    {
        if (FormMain && !FormMain->exitSequenceDone())
            FormMain->ExitApplication();
        delete FormMain.data();
        delete FormControl2.data();
        classlib::services().set<ulvsystem::Broadcaster>(nullptr);
        finalizeOrsanPanels();
        finalizeSvgPanels();
        gServerHostName().clear();
    }
    TFormMain *start(const QString &project)
    {
        EXPECT_TRUE(SetProjectFolders(copyProject(project)));
        new TFormControl(nullptr);
        return new TFormMain(nullptr, &core, nullptr);
    }
    static QStringList names(const QList<TFormSvg *> &windows)
    {
        QStringList result;
        for (TFormSvg *w : windows)
            result << w->objectName();
        return result;
    }

    FakeCore core;
    ulvsystem::RecordingBroadcaster broadcasts;
};

} // namespace

TEST_F(WorkHostTest, LoadsEveryWindowItFindsAndEmbedsTheSchemes)
{
    TFormMain *host = start(QStringLiteral("basic"));
    ASSERT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
    EXPECT_FALSE(host->terminateRequested());

    // The missing window gives one warning; the others load in list order.
    const QStringList messages = testenv::recorder().messageTexts();
    ASSERT_EQ(messages.size(), 1) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("Не найден файл ")));
    EXPECT_TRUE(messages.first().endsWith(QStringLiteral("Missing !")));
    EXPECT_EQ(names(host->loadedWindows()), (QStringList{"Main", "Free", "Second"}));
    // The windows' bindings may be read ahead from the first window on; what is left is dropped
    // after the last.
    EXPECT_EQ(core.calls, (QStringList{QStringLiteral("restart ") + gDynamicDir(), "prefetch ", "add Main", "add Free",
                                       "add Second", "drop"}));

    // Two tpMain windows (one made so by IsMainForm): the later is the main window.
    TFormSvg *main = host->loadedWindows().at(0);
    TFormSvg *free = host->loadedWindows().at(1);
    TFormSvg *second = host->loadedWindows().at(2);
    EXPECT_EQ(main->panelType(), TFormSvg::tpMain);
    EXPECT_EQ(host->GetMainWindow(), second);
    EXPECT_EQ(FormControl2->CurrentWindow, second);
    // The control panel puts the user before the window caption.
    EXPECT_TRUE(FormControl2->caption().endsWith(QStringLiteral(". Second scheme")))
        << FormControl2->caption().toStdString();
    EXPECT_EQ(main->LoadedCaption, QStringLiteral("Main scheme"));

    // Schemes sit in the control form; a tpNone window stays a free window.
    EXPECT_EQ(main->parentWidget(), FormControl2->Panel1);
    EXPECT_EQ(second->parentWidget(), FormControl2->Panel1);
    EXPECT_EQ(main->borderStyle(), TForm::TFormBorderStyle::bsNone);
    EXPECT_EQ(free->parentWidget(), nullptr);
    EXPECT_EQ(ownerOf(free), FormControl2.data());

    // AutoStart decides, then the main window is shown.
    EXPECT_TRUE(main->isVisibleProperty());
    EXPECT_FALSE(free->isVisibleProperty());
    EXPECT_TRUE(second->isVisibleProperty());
    EXPECT_TRUE(FormControl2->isVisible());
    EXPECT_EQ(host->CountVisibleMainWindows(), 1); // only Main has IsMainForm
    EXPECT_EQ(host->CountOtherMainWindows(second), 1);
    EXPECT_EQ(host->CountOtherMainWindows(nullptr), 0);

    EXPECT_EQ(broadcasts.posts, (QList<ulvsystem::RecordingBroadcaster::Post>{{ulvsystem::MsgUlvenorLoaded, 0, 0}}));
    ASSERT_TRUE(core.logon);
    core.logged = true;
    core.logon();
    core.logged = false;
    core.logon();
    EXPECT_EQ(broadcasts.posts.mid(1), (QList<ulvsystem::RecordingBroadcaster::Post>{
                                           {ulvsystem::MsgOnUserLogon, 0, 1}, {ulvsystem::MsgOnUserLogon, 0, 0}}));
}

namespace {

// A window file with a picture panel for each name, as the editor writes them.
QByteArray windowWithPictures(const QString &name, const QStringList &pictures)
{
    QByteArray text = "object " + name.toUtf8() +
                      ": TFormSvg\r\n  Left = 0\r\n  Top = 0\r\n  Caption = 'Scheme'\r\n  ClientHeight = 300\r\n"
                      "  ClientWidth = 400\r\n  PanelType = tpMain\r\n  AutoStart = True\r\n";
    for (int i = 0; i < pictures.size(); ++i)
        text += "  object Picture" + QByteArray::number(i) +
                ": TzovSvgPanel\r\n    Left = 0\r\n    Top = 0\r\n    Width = 200\r\n    Height = 100\r\n"
                "    NotifyIfFileNotFound = False\r\n    FileName = '" +
                pictures[i].toUtf8() + "'\r\n  end\r\n";
    return text + "end\r\n";
}

QStringList svgLogLines()
{
    QStringList texts;
    for (const classlib::LogEntry &e : classlib::services().messageLog().entries())
        if (e.tag == QStringLiteral("svg"))
            texts << e.text;
    return texts;
}

// The recorder's answers, with a termination signal arriving under the first box.
class SignalUnderFirstBox final : public classlib::UiServices {
public:
    classlib::Answer message(classlib::MessageKind kind, const QString &caption, const QString &text,
                             classlib::Buttons buttons, QWidget *parent) override
    {
        classlib::setEndingOnSignal(true);
        return testenv::recorder().message(kind, caption, text, buttons, parent);
    }
    QString openFileName(const QString &, const QString &, const QString &, QWidget *) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &, QWidget *) override { return {}; }
    QString existingDirectory(const QString &, const QString &, QWidget *) override { return {}; }
};

} // namespace

// Windows whose pictures are missing (named in the project's folder, or by a path into a folder
// that is gone, as a copy of a project may hold): the load tells them all in one box once every
// window is read, each picture once, and the message log names each; a termination signal
// under an earlier box leaves no box of them.
TEST_F(WorkHostTest, MissingPicturesAreToldInOneBoxAndLogged)
{
    const QString dir = copyProject(QStringLiteral("basic"));
    const QString gone = testenv::makeTempDir() + QStringLiteral("/gone");
    QDir().mkpath(dir + QStringLiteral("/SVG"));
    testenv::copyTree(QStringLiteral(ULV_TEST_DATA "/projects/live/SVG"), dir + QStringLiteral("/SVG"));
    testenv::writeBytes(
        dir + QStringLiteral("/Static/Main"),
        windowWithPictures(QStringLiteral("Main"), {QStringLiteral("SVG\\Main.svg"), QStringLiteral("SVG\\Lost.svg"),
                                                    classlib::toBackslashes(gone + QStringLiteral("/Old.svg"))}));
    testenv::writeBytes(dir + QStringLiteral("/Static/Second"),
                        windowWithPictures(QStringLiteral("Second"),
                                           {QStringLiteral("SVG\\Lost.svg"), QStringLiteral("SVG\\Second.svg")}));
    const auto missing = [](const QString &full) { return QStringLiteral("Файл %1 не найден").arg(full); };
    const QStringList lines = {missing(dir + QStringLiteral("/SVG/Lost.svg")),
                               missing(gone + QStringLiteral("/Old.svg")),
                               missing(dir + QStringLiteral("/SVG/Second.svg"))};

    classlib::services().messageLog().clear();
    ASSERT_TRUE(SetProjectFolders(dir));
    new TFormControl(nullptr);
    auto *host = new TFormMain(nullptr, &core, nullptr);
    ASSERT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
    const QStringList messages = testenv::recorder().messageTexts();
    ASSERT_EQ(messages.size(), 2) << messages.join(u'\n').toStdString();
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Не найден файл "))); // the window "Missing"
    EXPECT_EQ(messages[1], lines.join(u'\n'));
    EXPECT_EQ(testenv::recorder().records()[1].messageKind, classlib::MessageKind::Error);
    const QStringList logged = svgLogLines();
    EXPECT_EQ(logged, (QStringList{lines[0], lines[1], lines[0], lines[2]})) << logged.join(u'\n').toStdString();
    host->ExitApplication();
    delete host;
    delete FormControl2.data();

    // The signal comes under the box of the missing window, after Main was read.
    testenv::recorder().clear();
    SignalUnderFirstBox signalled;
    classlib::services().set<classlib::UiServices>(&signalled);
    const auto restore = qScopeGuard([] {
        classlib::services().set<classlib::UiServices>(&testenv::recorder());
        classlib::setEndingOnSignal(false);
    });
    new TFormControl(nullptr);
    host = new TFormMain(nullptr, &core, nullptr);
    EXPECT_NE(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
    const QStringList shown = testenv::recorder().messageTexts();
    ASSERT_EQ(shown.size(), 1) << shown.join(u'\n').toStdString();
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Не найден файл ")));
}

// An editor's save of the project cut short (one window put in place, the new list not, the
// old window not put back): the load finishes it before it reads a file, and loads the windows
// of the new list only.
TEST_F(WorkHostTest, ASaveCutShortIsFinishedBeforeTheLoad)
{
    const QString dir = copyProject(QStringLiteral("basic"));
    ASSERT_TRUE(SetProjectFolders(dir));
    const QString list = dir + QStringLiteral("/Static/ListOfForms.xml");
    const QByteArray newList = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FormList>\n  <Forms FormName=\"Main\" "
                               "/>\n  <Forms FormName=\"Second\" />\n</FormList>\n";
    {
        testenv::FailingRenames faults({2, 3});
        classlib::services().set<classlib::WriteFaults>(&faults);
        classlib::FileTransaction t(dir);
        const QString main = dir + QStringLiteral("/Static/Main");
        ASSERT_TRUE(classlib::writeFileAtomically(main, testenv::readBytes(main)));
        ASSERT_TRUE(classlib::writeFileAtomically(list, newList));
        t.putLast(list);
        EXPECT_FALSE(t.commit());
        EXPECT_FALSE(t.unchangedOnDisk());
        classlib::services().set<classlib::WriteFaults>(nullptr);
    }
    ASSERT_NE(testenv::readBytes(list), newList);

    new TFormControl(nullptr);
    TFormMain *host = new TFormMain(nullptr, &core, nullptr);
    ASSERT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
    EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty())
        << testenv::recorder().messageTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(names(host->loadedWindows()), (QStringList{"Main", "Second"}));
    EXPECT_EQ(testenv::readBytes(list), newList);
    QDirIterator it(dir, {QStringLiteral(".ulv*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
}

// A save that cannot be trusted (its record damaged) is told in a box and in the message log,
// with the way out offered: "Да" keeps the project's files as they are and sets the record and
// its files aside beside the project; the project then loads.
TEST_F(WorkHostTest, ADamagedSaveRecordIsToldAndCanBeSetAside)
{
    const QString dir = copyProject(QStringLiteral("basic"));
    ASSERT_TRUE(SetProjectFolders(dir));
    testenv::writeBytes(dir + QStringLiteral("/.ulv00000000000000aa.tmp"), "maybe the only copy");
    testenv::writeBytes(dir + QStringLiteral("/.ulv00000000000000bb.commit"), "ulvenor-commit 1\nfile ../x");
    testenv::recorder().pushAnswer(classlib::Answer::Yes);
    new TFormControl(nullptr);
    TFormMain *host = new TFormMain(nullptr, &core, nullptr);
    ASSERT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
    const QString told = testenv::recorder().messageTexts().join(QLatin1Char('\n'));
    EXPECT_TRUE(told.contains(QStringLiteral(".ulv00000000000000bb.commit не читается")) &&
                told.contains(QStringLiteral("перенесены в папку")))
        << told.toStdString();
    EXPECT_FALSE(testenv::logTexts(QStringLiteral("Сохранение проекта")).isEmpty());
    QDirIterator it(dir, {QStringLiteral(".ulv*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
    QDirIterator aside(QFileInfo(dir).absolutePath(), {QFileInfo(dir).fileName() + QStringLiteral(".*")}, QDir::Dirs);
    ASSERT_TRUE(aside.hasNext());
    EXPECT_EQ(testenv::readBytes(aside.next() + QStringLiteral("/.ulv00000000000000aa.tmp")),
              QByteArray("maybe the only copy"));
}

// A cut save in a folder Work mode may not write: the start says in a box (and in the message
// log) that the last save was cut short and cannot be finished without write access, touches
// nothing, and runs the project as it is.
TEST_F(WorkHostTest, ACutSaveInAFolderThatCannotBeWrittenIsToldInABox)
{
    const QString dir = copyProject(QStringLiteral("basic"));
    ASSERT_TRUE(SetProjectFolders(dir));
    const QString list = dir + QStringLiteral("/Static/ListOfForms.xml");
    {
        testenv::FailingRenames faults({2, 3});
        classlib::services().set<classlib::WriteFaults>(&faults);
        classlib::FileTransaction t(dir);
        const QString main = dir + QStringLiteral("/Static/Main");
        ASSERT_TRUE(classlib::writeFileAtomically(main, testenv::readBytes(main)));
        ASSERT_TRUE(classlib::writeFileAtomically(list, "<FormList/>\n"));
        t.putLast(list);
        EXPECT_FALSE(t.commit());
        classlib::services().set<classlib::WriteFaults>(nullptr);
    }
    QStringList before;
    QDirIterator it(dir, {QStringLiteral(".ulv*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        before << it.next();
    ASSERT_FALSE(before.isEmpty());
    const QByteArray listBefore = testenv::readBytes(list);
    {
        testenv::OrdinaryUser user(dir, {dir, dir + QStringLiteral("/Static")});
        new TFormControl(nullptr);
        TFormMain *host = new TFormMain(nullptr, &core, nullptr);
        EXPECT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
    }
    const QString told = testenv::recorder().messageTexts().join(QLatin1Char('\n'));
    EXPECT_TRUE(told.contains(QStringLiteral("сохранение проекта было прервано")) &&
                told.contains(QStringLiteral("без права записи")))
        << told.toStdString();
    EXPECT_TRUE(testenv::logTexts(QStringLiteral("Сохранение проекта"))
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("без права записи")));
    for (const QString &f : std::as_const(before))
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    EXPECT_EQ(testenv::readBytes(list), listBefore);
}

// A cut save Work mode cannot take (its record or a temporary unreadable to this user, as a save by
// another user with umask 077 leaves it; or a file system that refuses locks) is never passed over: the start
// tells it in a box and in the message log, touches nothing, and runs the files as they are.
TEST_F(WorkHostTest, ACutSaveWorkModeCannotTakeIsToldInABox)
{
    struct Case {
        const char *what;
        const char *told;
    };
    for (const Case &c :
         {Case{"a record it cannot read", "недоступна"}, Case{"a temporary it cannot read", "недоступен"},
          Case{"a file system without locks", "не дает заблокировать папку"}}) {
        SCOPED_TRACE(c.what);
        testenv::recorder().clear();
        const QString dir = copyProject(QStringLiteral("basic"));
        ASSERT_TRUE(SetProjectFolders(dir));
        const QString list = dir + QStringLiteral("/Static/ListOfForms.xml");
        {
            testenv::FailingRenames faults({2, 3});
            classlib::services().set<classlib::WriteFaults>(&faults);
            classlib::FileTransaction t(dir);
            const QString main = dir + QStringLiteral("/Static/Main");
            ASSERT_TRUE(classlib::writeFileAtomically(main, testenv::readBytes(main)));
            ASSERT_TRUE(classlib::writeFileAtomically(list, "<FormList/>\n"));
            t.putLast(list);
            EXPECT_FALSE(t.commit());
            classlib::services().set<classlib::WriteFaults>(nullptr);
        }
        QStringList before;
        QDirIterator it(dir, {QStringLiteral(".ulv*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            before << it.next();
        QDirIterator record(dir, {QStringLiteral(".ulv*.commit")}, QDir::Files | QDir::Hidden);
        ASSERT_TRUE(record.hasNext());
        const QByteArray listBefore = testenv::readBytes(list);
        const bool unreadable = QByteArray(c.what) == "a record it cannot read";
        const bool unreadableTemp = QByteArray(c.what) == "a temporary it cannot read";
        if (unreadable)
            testenv::shareFolderBut(dir, record.next());
        QDirIterator temp(dir, {QStringLiteral(".ulv*.tmp")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        ASSERT_TRUE(temp.hasNext());
        testenv::UnreadableFile unreadableFile(QLatin1Char('/') + QDir(dir).relativeFilePath(temp.next()));
        {
            std::optional<testenv::SecondUser> user;
            testenv::NoLocks noLocks;
            if (unreadable)
                user.emplace();
            else if (unreadableTemp)
                classlib::services().set<classlib::WriteFaults>(&unreadableFile);
            else
                classlib::services().set<classlib::WriteFaults>(&noLocks);
            new TFormControl(nullptr);
            TFormMain *host = new TFormMain(nullptr, &core, nullptr);
            classlib::services().set<classlib::WriteFaults>(nullptr);
            EXPECT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
            host->ExitApplication();
            delete FormMain.data();
            delete FormControl2.data();
        }
        const QString told = testenv::recorder().messageTexts().join(QLatin1Char('\n'));
        EXPECT_TRUE(told.contains(QString::fromUtf8(c.told))) << told.toStdString();
        EXPECT_TRUE(testenv::logTexts(QStringLiteral("Сохранение проекта"))
                        .join(QLatin1Char('\n'))
                        .contains(QString::fromUtf8(c.told)));
        for (const QString &f : std::as_const(before))
            EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
        EXPECT_EQ(testenv::readBytes(list), listBefore);
    }
}

// Started while the editor commits a save, Work mode waits for the commit (bounded) and reads
// the files it finished, never the mix on disk meanwhile.
TEST_F(WorkHostTest, AStartWaitsForASaveAtWork)
{
    const QString dir = copyProject(QStringLiteral("basic"));
    ASSERT_TRUE(SetProjectFolders(dir));
    const QString list = dir + QStringLiteral("/Static/ListOfForms.xml");
    const QByteArray newList = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FormList>\n  <Forms FormName=\"Main\" "
                               "/>\n  <Forms FormName=\"Second\" />\n</FormList>\n";
    // The window goes in place, and the commit holds the folder before the list follows it.
    QProcess editor;
    editor.start(
        QStringLiteral(ULV_COMMIT_HELPER),
        {QStringLiteral("hold"), dir, QStringLiteral("2"),
         QStringLiteral("Static/Main=") + QString::fromUtf8(testenv::readBytes(dir + QStringLiteral("/Static/Main"))),
         QStringLiteral("Static/ListOfForms.xml=") + QString::fromUtf8(newList), QStringLiteral("--last"),
         QStringLiteral("Static/ListOfForms.xml")});
    ASSERT_TRUE(editor.waitForReadyRead(60000));
    ASSERT_EQ(editor.readLine().trimmed(), QByteArray("holding"));
    ASSERT_NE(testenv::readBytes(list), newList);
    // The commit goes on only once the start waits for it.
    class LetGo final : public classlib::WriteFaults {
    public:
        explicit LetGo(QProcess &child) : m_child(child) {}
        bool failWrite(const QString &) override { return false; }
        bool stopWaiting(const QString &) override
        {
            if (!told) {
                told = true;
                m_child.write("go\n");
                m_child.waitForBytesWritten(60000);
            }
            return false;
        }
        bool told = false;

    private:
        QProcess &m_child;
    } letGo(editor);
    classlib::services().set<classlib::WriteFaults>(&letGo);
    new TFormControl(nullptr);
    TFormMain *host = new TFormMain(nullptr, &core, nullptr);
    classlib::services().set<classlib::WriteFaults>(nullptr);
    // The start's own event loop may have seen the commit's end already.
    if (editor.state() != QProcess::NotRunning) {
        ASSERT_TRUE(editor.waitForFinished(60000));
    }
    EXPECT_EQ(editor.exitCode(), 0);
    EXPECT_TRUE(letGo.told);
    ASSERT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
    EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty())
        << testenv::recorder().messageTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(names(host->loadedWindows()), (QStringList{"Main", "Second"}));
}

// A termination signal while the start reads a cut save's files is seen between the pieces it
// reads: the start ends with nothing of the save finished, and the record stays for the next
// opening.
TEST_F(WorkHostTest, ASignalWhileTheStartChecksACutSaveEndsItAndKeepsTheRecord)
{
    const QString dir = copyProject(QStringLiteral("basic"));
    ASSERT_TRUE(SetProjectFolders(dir));
    const QByteArray big(4 << 20, 'a');
    const QString temp = dir + QStringLiteral("/Static/.ulv0000000000000001.tmp");
    testenv::writeBytes(temp, big);
    const QString record = dir + QStringLiteral("/.ulv00000000000000dd.commit");
    testenv::writeBytes(record, "ulvenor-commit 1\nfile Static/Big Static/.ulv0000000000000001.tmp * " +
                                    QByteArray::number(big.size()) + ' ' +
                                    QCryptographicHash::hash(big, QCryptographicHash::Sha256).toHex() + "\nend 1\n");
    const ulvsystem::TerminationSignals shutdown([](int) { classlib::setEndingOnSignal(true); });
    ASSERT_TRUE(shutdown.isActive());
    const auto ended = qScopeGuard([] { classlib::setEndingOnSignal(false); });
    // The signal comes as the first file's digest begins.
    class SignalAtRead final : public classlib::WriteFaults {
    public:
        bool failWrite(const QString &) override { return false; }
        void checking(const QString &) override
        {
            if (!raised) {
                raised = true;
                std::raise(SIGTERM);
            }
        }
        void read(const QString &, qint64 bytes) override { readBytes += bytes; }
        bool raised = false;
        qint64 readBytes = 0;
    } signalAtRead;
    classlib::services().set<classlib::WriteFaults>(&signalAtRead);
    new TFormControl(nullptr);
    TFormMain *host = new TFormMain(nullptr, &core, nullptr);
    classlib::services().set<classlib::WriteFaults>(nullptr);
    EXPECT_TRUE(signalAtRead.raised);
    EXPECT_TRUE(classlib::endingOnSignal());
    EXPECT_LT(signalAtRead.readBytes, big.size());
    EXPECT_NE(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
    EXPECT_TRUE(host->loadedWindows().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(record));
    EXPECT_EQ(testenv::readBytes(temp), big);
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/Static/Big")));
}

namespace {
// An editor's commit of a new window list held at its second rename (the window in place, the
// list not yet): the folder is locked by the helper until it reads "go".
struct HeldSave {
    QProcess editor;
    QByteArray newList = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FormList>\n  <Forms FormName=\"Main\" "
                         "/>\n  <Forms FormName=\"Second\" />\n</FormList>\n";
    explicit HeldSave(const QString &dir)
    {
        editor.start(QStringLiteral(ULV_COMMIT_HELPER),
                     {QStringLiteral("hold"), dir, QStringLiteral("2"),
                      QStringLiteral("Static/Main=") +
                          QString::fromUtf8(testenv::readBytes(dir + QStringLiteral("/Static/Main"))),
                      QStringLiteral("Static/ListOfForms.xml=") + QString::fromUtf8(newList), QStringLiteral("--last"),
                      QStringLiteral("Static/ListOfForms.xml")});
        held = editor.waitForReadyRead(60000) && editor.readLine().trimmed() == "holding";
    }
    void letGo()
    {
        if (editor.state() == QProcess::NotRunning)
            return;
        editor.write("go\n");
        editor.waitForBytesWritten(60000);
    }
    ~HeldSave()
    {
        letGo();
        if (editor.state() != QProcess::NotRunning && !editor.waitForFinished(60000))
            editor.kill();
    }
    bool held = false;
};
} // namespace

// Work mode started while the editor's save holds the folder past the opening's bound never
// runs the project half saved and says nothing of a busy folder: it waits for the save to end
// and loads the whole new project.
TEST_F(WorkHostTest, AStartWaitsPastTheBoundAndNeverRunsAMix)
{
    const QString dir = copyProject(QStringLiteral("basic"));
    ASSERT_TRUE(SetProjectFolders(dir));
    HeldSave save(dir);
    ASSERT_TRUE(save.held);
    // Every look at the held folder ends the wait as its bound would; the save ends after the
    // start has given up waiting twice.
    class BoundPassed final : public classlib::WriteFaults {
    public:
        explicit BoundPassed(HeldSave &save) : m_save(save) {}
        bool failWrite(const QString &) override { return false; }
        bool stopWaiting(const QString &) override
        {
            if (++looks == 2)
                m_save.letGo();
            return true;
        }
        std::atomic<int> looks{0};

    private:
        HeldSave &m_save;
    } bound(save);
    classlib::services().set<classlib::WriteFaults>(&bound);
    new TFormControl(nullptr);
    TFormMain *host = new TFormMain(nullptr, &core, nullptr);
    classlib::services().set<classlib::WriteFaults>(nullptr);
    EXPECT_GE(bound.looks.load(), 2);
    ASSERT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
    EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty())
        << testenv::recorder().messageTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(names(host->loadedWindows()), (QStringList{"Main", "Second"}));
}

// The program's start as it runs: the project is chosen from the recent list, and nothing of
// its folder is read or written (the settings, the template refresh of "Dynamic") before a
// save of it cut short is finished and a save at work has ended.
namespace {
struct NoKeyboardLock final : KeyboardLock {
    bool install() override { return installed = true; }
    void uninstall() override { installed = false; }
    bool isInstalled() const override { return installed; }
    const char *kind() const override { return "test"; }
    bool installed = false;
};

// The first template of the program's "Dynamic" that every opening puts over its copy.
QString refreshedTemplate()
{
    for (const QFileInfo &f : QDir(dynamicTemplateDir()).entryInfoList(QDir::Files, QDir::Name))
        if (f.fileName() != ProjectNames::SimpleForm && f.fileName() != ProjectNames::ApplicationXml)
            return ProjectNames::DynamicFolder + QLatin1Char('/') + f.fileName();
    return {};
}
} // namespace

TEST_F(WorkHostTest, TheStartReadsTheSettingsOfTheRecoveredSave)
{
    const QString dir = copyProject(QStringLiteral("basic"));
    const QString settingsFile = dir + QStringLiteral("/Settings.xml");
    TSettingsControl before;
    before.SetMainWindowDisableMinimize(false);
    before.Save(settingsFile);
    TSettingsControl after;
    after.SetMainWindowDisableMinimize(true);
    const QString saved = testenv::makeTempDir() + QStringLiteral("/Settings.xml");
    after.Save(saved);
    {
        // A window is put in place, the settings are not: the record finishes the save.
        testenv::FailingRenames faults({2, 3});
        classlib::services().set<classlib::WriteFaults>(&faults);
        classlib::FileTransaction t(dir);
        const QString main = dir + QStringLiteral("/Static/Main");
        ASSERT_TRUE(classlib::writeFileAtomically(main, testenv::readBytes(main)));
        ASSERT_TRUE(classlib::writeFileAtomically(settingsFile, testenv::readBytes(saved)));
        t.putLast(settingsFile);
        EXPECT_FALSE(t.commit());
        classlib::services().set<classlib::WriteFaults>(nullptr);
    }
    ASSERT_NE(testenv::readBytes(settingsFile), testenv::readBytes(saved));
    classlib::services().setHooks(KeyboardLockFactory{[] { return std::make_unique<NoKeyboardLock>(); }});

    AddRecentProject(dir + QStringLiteral("/Basic.veskx"));
    ASSERT_EQ(ChooseStartProject(), StartChoice::Proceed);
    new TFormControl(nullptr);
    TFormMain *host = new TFormMain(nullptr, &core, nullptr);
    classlib::services().setHooks(KeyboardLockFactory{});
    ASSERT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
    // The fixture's list names a window that is not there; nothing else is told.
    EXPECT_EQ(testenv::recorder().messageTexts().size(), 1)
        << testenv::recorder().messageTexts().join(QLatin1Char('\n')).toStdString();
    for (const QString &told : testenv::recorder().messageTexts())
        EXPECT_FALSE(told.contains(QStringLiteral("Настроек"))) << told.toStdString();
    EXPECT_EQ(testenv::readBytes(settingsFile), testenv::readBytes(saved));
    EXPECT_TRUE(TSettingsControl::Instance().GetMainWindowDisableMinimize());
    EXPECT_NE(FormControl2->keyboardLock(), nullptr) << "the control form read the settings before the recovery";
}

TEST_F(WorkHostTest, TheTemplateRefreshWaitsForASaveAtWork)
{
    const QString dir = copyProject(QStringLiteral("basic"));
    const QString name = refreshedTemplate();
    ASSERT_FALSE(name.isEmpty());
    const QString copy = dir + QLatin1Char('/') + name;
    testenv::writeBytes(copy, "the project's old copy");
    HeldSave save(dir);
    ASSERT_TRUE(save.held);
    class Looks final : public classlib::WriteFaults {
    public:
        Looks(HeldSave &save, const QString &copy) : m_save(save), m_copy(copy) {}
        bool failWrite(const QString &) override { return false; }
        bool stopWaiting(const QString &) override
        {
            seenDuringTheSave << testenv::readBytes(m_copy);
            if (++looks == 2)
                m_save.letGo();
            return true;
        }
        std::atomic<int> looks{0};
        QList<QByteArray> seenDuringTheSave;

    private:
        HeldSave &m_save;
        QString m_copy;
    } looks(save, copy);

    AddRecentProject(dir + QStringLiteral("/Basic.veskx"));
    ASSERT_EQ(ChooseStartProject(), StartChoice::Proceed);
    EXPECT_EQ(testenv::readBytes(copy), QByteArray("the project's old copy")) << "refreshed at the choice";
    classlib::services().set<classlib::WriteFaults>(&looks);
    new TFormControl(nullptr);
    TFormMain *host = new TFormMain(nullptr, &core, nullptr);
    classlib::services().set<classlib::WriteFaults>(nullptr);
    ASSERT_GE(looks.looks.load(), 2);
    for (const QByteArray &seen : std::as_const(looks.seenDuringTheSave))
        EXPECT_EQ(seen, QByteArray("the project's old copy"));
    ASSERT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
    EXPECT_EQ(testenv::readBytes(copy), testenv::readBytes(dynamicTemplateDir() + name.mid(name.indexOf('/'))));
}

// While it waits for another program's save, the loading window is painted, says who saves
// (its process), no longer stays on top of other programs' windows, and offers to leave: the
// start then ends with code 1 having read nothing and touched nothing of the folder.
TEST_F(WorkHostTest, TheWaitForASaveIsShownAndCanBeLeft)
{
    const QString dir = copyProject(QStringLiteral("basic"));
    ASSERT_TRUE(SetProjectFolders(dir));
    const QString list = dir + QStringLiteral("/Static/ListOfForms.xml");
    const QByteArray listBefore = testenv::readBytes(list);
    HeldSave save(dir);
    ASSERT_TRUE(save.held);
    auto ownFiles = [&dir] {
        QStringList found;
        QDirIterator it(dir, {QStringLiteral(".ulv*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    };
    const QStringList inFlight = ownFiles();
    ASSERT_FALSE(inFlight.isEmpty());

    new TFormControl(nullptr);
    auto *loading = new TfrmLoading(nullptr);
    struct PaintCount final : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    bool inStart = true;
    bool seen = false;
    QTimer::singleShot(0, loading, [&] {
        if (!inStart || !testenv::waitFor(QStringLiteral("the loading window waits for the save"),
                                          [&] { return loading->waiting(); }))
            return;
        seen = true;
        EXPECT_TRUE(loading->labForm->text().contains(QStringLiteral("процесс %1").arg(save.editor.processId())))
            << loading->labForm->text().toStdString();
        EXPECT_FALSE(loading->windowFlags() & Qt::WindowStaysOnTopHint);
        ASSERT_TRUE(loading->windowHandle());
        EXPECT_FALSE(loading->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(loading->btnLeave->isVisible());
        for (QWidget *w : loading->findChildren<QWidget *>())
            w->installEventFilter(&counter);
        loading->installEventFilter(&counter);
        loading->update();
        testenv::waitFor(QStringLiteral("the waiting window is painted"), [&] { return counter.paints > 0; });
        loading->btnLeave->click();
    });
    TFormMain *host = new TFormMain(nullptr, &core, loading);
    inStart = false;
    EXPECT_TRUE(seen);
    EXPECT_TRUE(host->terminateRequested());
    EXPECT_EQ(host->exitCode(), 1);
    EXPECT_NE(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
    EXPECT_TRUE(host->loadedWindows().isEmpty());
    // The core was never started on the project.
    EXPECT_FALSE(core.calls.join(QLatin1Char('\n')).contains(QStringLiteral("restart")))
        << core.calls.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty())
        << testenv::recorder().messageTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ownFiles(), inFlight);
    EXPECT_EQ(testenv::readBytes(list), listBefore);
    delete loading;
}

// A free window marked AutoStart appears with the frame and state it was designed with; the
// control form is shown once, maximised; the main window is on top of the other schemes.
TEST_F(WorkHostTest, StartShowsFreeWindowsAsDesigned)
{
    const QString dir = copyProject(QStringLiteral("basic"));
    auto rewrite = [&](const char *name, const QByteArray &text) {
        QFile f(dir + QStringLiteral("/Static/") + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    rewrite("Free", "object Free: TFormSvg\r\n  Left = 10\r\n  Top = 10\r\n  Caption = 'Free window'\r\n"
                    "  ClientHeight = 100\r\n  ClientWidth = 200\r\n  StoredBorderStyle = bsNone\r\n"
                    "  AutoStart = True\r\nend\r\n");
    rewrite("Missing", "object Missing: TFormSvg\r\n  Caption = 'Tool'\r\n  ClientHeight = 100\r\n"
                       "  ClientWidth = 200\r\n  StoredWState = wsMaximized\r\n"
                       "  StoredBorderStyle = bsToolWindow\r\n  AutoStart = True\r\nend\r\n");
    ASSERT_TRUE(SetProjectFolders(dir));
    new TFormControl(nullptr);
    TFormMain *host = new TFormMain(nullptr, &core, nullptr);
    ASSERT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
    ASSERT_EQ(names(host->loadedWindows()), (QStringList{"Main", "Missing", "Free", "Second"}));
    TFormSvg *tool = host->loadedWindows().at(1);
    TFormSvg *free = host->loadedWindows().at(2);
    TFormSvg *second = host->loadedWindows().at(3);

    EXPECT_TRUE(free->isWindow());
    EXPECT_TRUE(free->isVisible());
    EXPECT_TRUE(free->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(tool->isVisible());
    EXPECT_EQ(tool->QWidget::windowType(), Qt::Tool);
    EXPECT_FALSE(tool->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(tool->windowState() & Qt::WindowMaximized);

    EXPECT_TRUE(FormControl2->isVisible());
    EXPECT_TRUE(FormControl2->windowState() & Qt::WindowMaximized);
    // The main window is the last, so the topmost, of the schemes in the panel.
    QWidget *topScheme = nullptr;
    for (QObject *child : FormControl2->Panel1->children())
        if (qobject_cast<TFormSvg *>(child))
            topScheme = static_cast<QWidget *>(child);
    EXPECT_EQ(topScheme, second);
}

TEST_F(WorkHostTest, EmptyWindowListSaysSoOnTheControlForm)
{
    TFormMain *host = start(QStringLiteral("empty"));
    ASSERT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
    EXPECT_TRUE(host->loadedWindows().isEmpty());
    EXPECT_EQ(FormControl2->Panel1->caption(), TFormMain::NoWindowsCaption);
    EXPECT_TRUE(FormControl2->Panel1->showCaption());
    EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty());
}

// A close handler asks for the exit: it runs on the next loop pass, so the window whose
// handler asked is not freed under it; then core, windows, in that order, and code 0.
TEST_F(WorkHostTest, ExitIsQueuedAndStopsTheCoreBeforeFreeingWindows)
{
    TFormMain *host = start(QStringLiteral("basic"));
    QPointer<TFormSvg> main = host->loadedWindows().first();
    core.calls.clear();

    FormControl2->Panel1->setFocus();
    host->exitApplication();
    host->exitApplication();
    EXPECT_TRUE(main);
    EXPECT_FALSE(host->exitSequenceDone());
    QCoreApplication::processEvents();
    EXPECT_TRUE(host->exitSequenceDone());
    EXPECT_FALSE(main);
    EXPECT_EQ(core.calls, (QStringList{"logoff", "stop with 3 windows"}));
    EXPECT_TRUE(host->terminateRequested());
    EXPECT_EQ(host->exitCode(), 0);
}

// The windows the control form holds besides the schemes (a journal under the control
// panel, a dialog it made, a free window the form owns without being its parent) hold item
// tags on the aliases: they are gone before the core stops; the schemes are still there.
TEST_F(WorkHostTest, TheControlFormsOtherWindowsGoBeforeTheCoreStops)
{
    TFormMain *host = start(QStringLiteral("basic"));
    ASSERT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
    QPointer<QWidget> journal = new QWidget(FormControl2->ControlFrame, Qt::Window);
    QPointer<QWidget> dialog = new QDialog(journal);
    auto *free = new TForm(FormControl2.data());
    ASSERT_TRUE(free->isWindow() && free->parent() == nullptr);
    QPointer<QWidget> freeWindow = free;
    QStringList atStop;
    core.atStop = [&] {
        for (const auto &[name, w] : {std::pair{"journal", journal}, {"dialog", dialog}, {"free", freeWindow}})
            atStop << QStringLiteral("%1 %2").arg(QLatin1String(name),
                                                  w ? QStringLiteral("alive") : QStringLiteral("gone"));
    };
    core.calls.clear();
    host->ExitApplication();
    EXPECT_EQ(atStop, (QStringList{"journal gone", "dialog gone", "free gone"}));
    EXPECT_EQ(core.calls, (QStringList{"logoff", "stop with 3 windows"}));
    core.atStop = nullptr;
}

// SIGTERM under a dialog and a box over it: both close as cancelled (no answer is given for
// the operator), a box their callers open meanwhile too, and the exit sequence runs once the
// callers are done with the windows, not inside the dialogs' loops where it freed them.
TEST_F(WorkHostTest, TerminationSignalUnderDialogsCancelsThemThenExitsOutsideTheirLoops)
{
    TFormMain *host = start(QStringLiteral("basic"));
    ASSERT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
    QPointer<TFormSvg> main = host->loadedWindows().first();
    ASSERT_TRUE(main);
    const ulvsystem::TerminationSignals shutdown([host](int) { host->exitOnSignal(); });
    ASSERT_TRUE(shutdown.isActive());
    classlib::WidgetUiServices widgets;
    QStringList seen;
    const auto state = [&] {
        return QStringLiteral("window %1, exit %2")
            .arg(main ? QStringLiteral("alive") : QStringLiteral("gone"),
                 host->exitSequenceDone() ? QStringLiteral("done") : QStringLiteral("not done"));
    };

    // The application's own loop, as the program runs it (an earlier exit would end a plain
    // QEventLoop at once).
    QObject context;
    QTimer::singleShot(0, &context, [&] {
        QDialog dialog(main);
        QTimer::singleShot(0, &dialog, [&] {
            QTimer::singleShot(0, [] { std::raise(SIGTERM); });
            const classlib::Answer answer =
                widgets.message(classlib::MessageKind::Question, QStringLiteral("Запись"),
                                QStringLiteral("Записать значение?"), classlib::Buttons::YesNo, &dialog);
            seen << QStringLiteral("box %1, %2").arg(int(answer)).arg(state());
            // The caller's next box, as after a refused write.
            const classlib::Answer next =
                widgets.message(classlib::MessageKind::Information, QStringLiteral("Запись"),
                                QStringLiteral("Значение не записано"), classlib::Buttons::Ok, &dialog);
            seen << QStringLiteral("next box %1, %2").arg(int(next)).arg(state());
        });
        const int result = classlib::execDialog(dialog);
        seen << QStringLiteral("dialog %1, %2").arg(result).arg(state());
    });
    // Only a fault gets here: the loop ends by the exit sequence's quit.
    const QDeadlineTimer bound(testenv::kStepBound);
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, &context, [&] {
        if (!bound.hasExpired())
            return;
        ADD_FAILURE() << "step \"the signal under the dialog\": the exit sequence did not end the loop within "
                      << testenv::kStepBound << " ms";
        QCoreApplication::exit(1);
    });
    watchdog.start(10);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    seen << state();

    const int cancel = int(classlib::Answer::Cancel);
    EXPECT_EQ(seen.join(u'\n').toStdString(),
              QStringList({QStringLiteral("box %1, window alive, exit not done").arg(cancel),
                           QStringLiteral("next box %1, window alive, exit not done").arg(cancel),
                           QStringLiteral("dialog %1, window alive, exit not done").arg(int(QDialog::Rejected)),
                           QStringLiteral("window gone, exit done")})
                  .join(u'\n')
                  .toStdString());
    EXPECT_EQ(host->exitCode(), 0);
    EXPECT_EQ(core.calls.filter(QStringLiteral("stop")).size(), 1);
}

// The same under a menu: it closes with no entry chosen, then the exit sequence runs.
TEST_F(WorkHostTest, TerminationSignalUnderAMenuClosesItWithNoEntryThenExits)
{
    TFormMain *host = start(QStringLiteral("basic"));
    ASSERT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
    QPointer<TFormSvg> main = host->loadedWindows().first();
    ASSERT_TRUE(main);
    const ulvsystem::TerminationSignals shutdown([host](int) { host->exitOnSignal(); });
    ASSERT_TRUE(shutdown.isActive());
    QStringList seen;

    QObject context;
    QTimer::singleShot(0, &context, [&] {
        QMenu menu(main);
        QAction *entry = menu.addAction(QStringLiteral("Повесить плакат"));
        QTimer::singleShot(0, &menu, [] { std::raise(SIGTERM); });
        const QAction *chosen = menu.exec(main->mapToGlobal(QPoint(10, 10)));
        seen << QStringLiteral("%1, window %2, exit %3")
                    .arg(chosen == entry ? QStringLiteral("entry")
                         : chosen        ? QStringLiteral("other")
                                         : QStringLiteral("none"),
                         main ? QStringLiteral("alive") : QStringLiteral("gone"),
                         host->exitSequenceDone() ? QStringLiteral("done") : QStringLiteral("not done"));
    });
    const QDeadlineTimer bound(testenv::kStepBound);
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, &context, [&] {
        if (!bound.hasExpired())
            return;
        ADD_FAILURE() << "step \"the signal under the menu\": the exit sequence did not end the loop within "
                      << testenv::kStepBound << " ms";
        QCoreApplication::exit(1);
    });
    watchdog.start(10);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(seen, QStringList{QStringLiteral("none, window alive, exit not done")});
    EXPECT_TRUE(host->exitSequenceDone());
    EXPECT_FALSE(main);
}

TEST_F(WorkHostTest, ExitWithAUserLoggedOnAnnouncesTheLogoff)
{
    TFormMain *host = start(QStringLiteral("basic"));
    core.logged = true;
    broadcasts.posts.clear();
    host->ExitApplication();
    EXPECT_EQ(broadcasts.posts, (QList<ulvsystem::RecordingBroadcaster::Post>{{ulvsystem::MsgOnUserLogon, 0, 0}}));
    EXPECT_FALSE(core.logon) << "the handler goes after the logoff";
}

TEST_F(WorkHostTest, LoadFailuresEndTheProgramWithAFailureCode)
{
    struct Case {
        const char *what;
        const char *removeFile;
        const char *message;
    } cases[] = {
        {"no Static folder", "Static", "Не найдена директория проекта= \""},
        {"no application object", "Static/Application", "Файл с объектом приложения не существует!\n\""},
    };
    for (const Case &c : cases) {
        testenv::recorder().clear();
        const QString dir = copyProject(QStringLiteral("basic"));
        const QString victim = dir + QLatin1Char('/') + QString::fromUtf8(c.removeFile);
        QFileInfo(victim).isDir() ? QDir(victim).removeRecursively() : QFile::remove(victim);
        ASSERT_TRUE(SetProjectFolders(dir));
        new TFormControl(nullptr);
        auto *host = new TFormMain(nullptr, &core, nullptr);
        EXPECT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Failed) << c.what;
        EXPECT_TRUE(host->terminateRequested()) << c.what;
        EXPECT_EQ(host->exitCode(), 1) << c.what;
        EXPECT_TRUE(host->exitSequenceDone()) << c.what;
        ASSERT_EQ(testenv::recorder().messageTexts().size(), 1) << c.what;
        EXPECT_TRUE(testenv::recorder().messageTexts().first().startsWith(QString::fromUtf8(c.message))) << c.what;
        // The box names what is missing.
        EXPECT_TRUE(testenv::recorder().messageTexts().first().contains(QDir::toNativeSeparators(victim)))
            << c.what << ": " << testenv::recorder().messageTexts().first().toStdString();
        EXPECT_TRUE(broadcasts.posts.isEmpty()) << c.what;
        delete host;
        delete FormControl2.data();
    }
}

// A file that is there but cannot be read is told for what it is, never as a missing one: a
// damaged or unopenable application object gives the reader's reason, then the host's box, and
// ends the start; a window file that is no regular file is skipped with a box that says so.
TEST_F(WorkHostTest, UnreadableFilesAreToldForWhatTheyAre)
{
    const auto fifo = [](const QString &path) {
        QFile::remove(path);
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    };
    struct Case {
        const char *what;
        std::function<void(const QString &dir)> damage;
        QStringList messages; // the beginning of each box, in order
        bool loads;
    } cases[] = {
        {"application object cut in half",
         [](const QString &dir) {
             testenv::writeBytes(dir + QStringLiteral("/Static/Application"),
                                 "object Project: TVeskApplication\r\n  Left = 0\r\n  Top");
         },
         {QStringLiteral("Ошибка чтения из файла "), QStringLiteral("Объект приложения не может быть загружен!")},
         false},
        {"application object of noise",
         [](const QString &dir) { testenv::writeBytes(dir + QStringLiteral("/Static/Application"), "\x01\xff\x7fzz"); },
         {QStringLiteral("Ошибка чтения из файла "), QStringLiteral("Объект приложения не может быть загружен!")},
         false},
        {"application object a FIFO",
         [&](const QString &dir) { fifo(dir + QStringLiteral("/Static/Application")); },
         {QStringLiteral("Не удалось прочитать файл "), QStringLiteral("Объект приложения не может быть загружен!")},
         false},
        {"window file a FIFO",
         [&](const QString &dir) { fifo(dir + QStringLiteral("/Static/Free")); },
         {QStringLiteral("Не найден файл "), QStringLiteral("Файл окна ")},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testenv::recorder().clear();
        const QString dir = copyProject(QStringLiteral("basic"));
        c.damage(dir);
        ASSERT_TRUE(SetProjectFolders(dir));
        new TFormControl(nullptr);
        auto *host = new TFormMain(nullptr, &core, nullptr);
        const QStringList messages = testenv::recorder().messageTexts();
        ASSERT_EQ(messages.size(), c.messages.size()) << messages.join(u'\n').toStdString();
        for (int i = 0; i < messages.size(); ++i)
            EXPECT_TRUE(messages[i].startsWith(c.messages[i])) << messages[i].toStdString();
        if (c.loads) {
            EXPECT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
            EXPECT_TRUE(messages.last().contains(QStringLiteral("Free не прочитан: это не обычный файл")))
                << messages.last().toStdString();
            EXPECT_EQ(names(host->loadedWindows()), (QStringList{"Main", "Second"}));
        } else {
            EXPECT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Failed);
            EXPECT_EQ(host->exitCode(), 1);
            EXPECT_TRUE(host->exitSequenceDone());
        }
        if (!host->exitSequenceDone())
            host->ExitApplication();
        delete host;
        delete FormControl2.data();
    }
}

// A window holding the archive's grid on a machine with no archive configured: the box the
// operator knows, the start ends with 1, and the message log names the window that needs the
// archive and where the archive was looked for.
TEST_F(WorkHostTest, AWindowThatNeedsTheArchiveIsNamedInTheLogWhenThereIsNone)
{
    const QString why = QStringLiteral("файл псевдонимов архива \"/etc/xdg/ZOV/ArchiveAliases.ini\" не найден");
    ArchiveHooks archive;
    archive.whyNoArchive = [why] { return why; };
    classlib::services().setHooks(std::move(archive));
    // As the program's entry has it: a window that does not read ends Work mode.
    int terminations = 0;
    classlib::services().setHooks(StreamingHooks{true, [&] { ++terminations; }});
    testenv::recorder().clear();
    const QString dir = copyProject(QStringLiteral("basic"));
    testenv::writeBytes(dir + QStringLiteral("/Static/Free"), "object Free: TFormSvg\r\n"
                                                              "  Caption = 'Log'\r\n"
                                                              "  object Log: TzovArcOperLog\r\n"
                                                              "    EventCount = 50\r\n"
                                                              "  end\r\n"
                                                              "end\r\n");
    ASSERT_TRUE(SetProjectFolders(dir));
    new TFormControl(nullptr);
    auto *host = new TFormMain(nullptr, &core, nullptr);
    // The fixture's list also names a window that is not there, which has a box of its own.
    ASSERT_FALSE(testenv::recorder().messageTexts().isEmpty());
    EXPECT_EQ(testenv::recorder().messageTexts().last(),
              QStringLiteral("Невозможно открыть проект. \nВозможно, не установлен дистрибутив \"Толвар\""));
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(testenv::logTexts(QStringLiteral("archive")),
              QStringList{QStringLiteral("Окно \"%1\" не прочитано: в нём компонент архива, а архив не настроен "
                                         "(Класс не зарегистрирован): %2")
                              .arg(QDir::toNativeSeparators(dir + QStringLiteral("/Static/Free")), why)});
    if (!host->exitSequenceDone())
        host->ExitApplication();
    delete host;
    delete FormControl2.data();
    classlib::services().setHooks(StreamingHooks{});
    classlib::services().setHooks(ArchiveHooks{});
}

TEST_F(WorkHostTest, SecondStartOfASingleInstanceProjectIsRefused)
{
    ulvsystem::InstanceLock::Outcome outcome;
    auto held = ulvsystem::InstanceLock::tryAcquire(QStringLiteral("{B0A4D1C2-3E5F-4A6B-8C7D-9E0F1A2B3C4D}"), &outcome);
    ASSERT_TRUE(held) << "another run of this test holds the fixture's lock";

    TFormMain *host = start(QStringLiteral("basic"));
    EXPECT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::AlreadyRunning);
    EXPECT_EQ(testenv::recorder().messageTexts(), QStringList{QStringLiteral("ВЕСК уже запущен на этом компьютере!")});
    EXPECT_EQ(testenv::recorder().records().first().caption, QStringLiteral("Запуск ВЕСК"));
    EXPECT_TRUE(host->loadedWindows().isEmpty());
    EXPECT_EQ(host->exitCode(), 1);

    // The first one going away frees the project for the next start.
    held.reset();
    delete host;
    delete FormControl2.data();
    testenv::recorder().clear();
    TFormMain *next = start(QStringLiteral("basic"));
    EXPECT_EQ(next->loadOutcome(), TFormMain::LoadOutcome::Loaded);
}

// A lock that cannot be made, even in the user's private folder, is said in a box and in the
// message log; the workstation still starts.
TEST_F(WorkHostTest, ALockThatCannotBeMadeIsSaidNotPassedOver)
{
    QString &lockFolder = classlib::services().state<ulvsystem::LockFolderOverride>().folder;
    const QString saved = lockFolder;
    const QString open = testenv::makeTempDir();
    ASSERT_TRUE(QFile::setPermissions(open, QFile::Permissions(0x7777))); // others may write: refused
    lockFolder = open;
    TFormMain *host = start(QStringLiteral("basic"));
    lockFolder = saved;
    EXPECT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
    // The box comes first; the fixture's missing window is warned of after it.
    ASSERT_FALSE(testenv::recorder().records().isEmpty());
    EXPECT_EQ(testenv::recorder().records().first().caption, QStringLiteral("Запуск ВЕСК"));
    const QString text = testenv::recorder().messageTexts().first();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Не удалось проверить, не запущен ли ВЕСК уже на этом компьютере (") +
                                open + QStringLiteral(": в эту папку могут писать другие пользователи")))
        << text.toStdString();
    bool logged = false;
    for (const classlib::LogEntry &e : classlib::services().messageLog().entries())
        logged |= e.severity == classlib::Severity::Error && e.text == text;
    EXPECT_TRUE(logged);
}

// With a host override the aliases connect last to first and the first failure ends the
// start; without one every alias is made auto-connecting and failures are not reported.
TEST_F(WorkHostTest, AliasesConnectLastToFirst)
{
    const QString dir = copyProject(QStringLiteral("empty"));
    ASSERT_TRUE(SetProjectFolders(dir));
    const QString settingsFile = dir + QStringLiteral("/Settings.xml");
    {
        TSettingsControl settings;
        settings.SetUseOPCServer(true);
        settings.SetOPCServerName(QSysInfo::machineHostName()); // this computer: servers in process
        settings.Save(settingsFile);
    }
    core.addAlias(QStringLiteral("A"), QStringLiteral("Zov.Model.1"));
    core.addAlias(QStringLiteral("B"), QStringLiteral("Zov.Model.1"));
    core.addAlias(QStringLiteral("C"), QStringLiteral("No.Such.Server.1"));
    new TFormControl(nullptr);
    auto *host = new TFormMain(nullptr, &core, nullptr);
    EXPECT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Failed);
    EXPECT_EQ(testenv::recorder().messageTexts(),
              QStringList{QStringLiteral("Ошибка при подключении к ОРС-серверу (имя хоста : ") +
                          QSysInfo::machineHostName() + QStringLiteral(")")});
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(core.ownedAliases[i]->HostName().isEmpty()) << i;
        EXPECT_FALSE(core.ownedAliases[i]->Connected()) << i;
    }
    delete host;
    delete FormControl2.data();

    testenv::recorder().clear();
    {
        TSettingsControl settings;
        settings.Save(settingsFile);
    }
    new TFormControl(nullptr);
    host = new TFormMain(nullptr, &core, nullptr);
    EXPECT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
    EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty());
    for (const auto &alias : core.ownedAliases)
        EXPECT_TRUE(alias->IsAutoConnect()) << alias->Name().toStdString();
    EXPECT_TRUE(core.ownedAliases[0]->Connected());
    EXPECT_TRUE(core.ownedAliases[1]->Connected());
    EXPECT_FALSE(core.ownedAliases[2]->Connected());
    for (const auto &alias : core.ownedAliases)
        alias->Disconnect();
}
