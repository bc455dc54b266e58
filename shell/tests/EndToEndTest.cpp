// The program run as the operator starts it, through its test host: offscreen, message
// boxes answered and logged by the scripted UI (ULV_TEST_UI), the project taken from the
// recent list of a private per-user store. The shipped program itself must ignore those
// variables.

#include "shell/RecentProjects.h"

#include "platform/classlib/Services.h"
#include "platform/system/Broadcasts.h"
#include "platform/system/InstanceLock.h"
#include "platform/testing/Files.h"
#include "platform/testing/PrivateBus.h"
#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <functional>

namespace {

struct ProgramRun {
    int exitCode = -1;
    QStringList boxes; // "kind | caption | text"
};

QString copyProject(const QString &name)
{
    const QString source = QStringLiteral(ULV_TEST_DATA "/projects/") + name;
    return testenv::copyTree(source, testenv::makeTempDir() + QLatin1Char('/') + name);
}

// A private per-user store whose recent list names the project.
QString homeWithRecent(const QString &projectFile)
{
    const QString home = testenv::makeTempDir();
    // The recent list lives in the child's per-user store.
    const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.toUtf8());
    AddRecentProject(projectFile);
    qputenv("XDG_CONFIG_HOME", oldHome);
    return home;
}

ProgramRun runProgram(const QString &projectFile, const QStringList &arguments, const QString &answers,
                      bool closeAfterLoad, const std::function<void()> &inChild = {})
{
    const QString home = homeWithRecent(projectFile);
    const QString log = home + QStringLiteral("/boxes.txt");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ULV_TEST_UI"), log);
    env.insert(QStringLiteral("ULV_TEST_UI_ANSWERS"), answers);
    if (closeAfterLoad)
        env.insert(QStringLiteral("ULV_TEST_CLOSE_AFTER_LOAD"), QStringLiteral("1"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (inChild)
        process.setChildProcessModifier(inChild);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/UlvenorTestHost"), arguments);
    ProgramRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    QFile file(log);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        run.boxes = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

} // namespace

// A termination signal that comes before the program could install its handlers (here: one
// already pending as it starts, as while its libraries load) ends it through its own end with
// a listed code, never by the signal's default action, and never lies unheard while the
// program runs on.
TEST(EndToEnd, ASignalBeforeTheHandlersAreInPlaceEndsTheStartWithAListedCode)
{
    const QString dir = copyProject(QStringLiteral("basic"));
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const ProgramRun run =
            runProgram(dir + QStringLiteral("/Basic.veskx"), {}, QStringLiteral("ok"), false, [signal] {
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, signal);
                sigprocmask(SIG_BLOCK, &set, nullptr);
                raise(signal);
            });
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << "exit code " << run.exitCode;
    }
}

// A termination signal while the libraries' static constructors run, before any code of the
// program's own objects (here raised by a preloaded library), is held back until the
// handlers are in place, in the program and in its test host alike: the start ends with a
// listed code, not by the signal's default action (143).
TEST(EndToEnd, ASignalWhileTheLibrariesAreInitialisedEndsTheStartWithAListedCode)
{
    const QString dir = copyProject(QStringLiteral("empty"));
    for (const char *program : {"Ulvenor", "UlvenorTestHost"}) {
        SCOPED_TRACE(program);
        const QString home = homeWithRecent(dir + QStringLiteral("/Empty.veskx"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ULV_TEST_UI"), home + QStringLiteral("/boxes.txt"));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ULV_SIGNAL_AT_LOAD));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(program), {});
        const auto end = qScopeGuard([&process] {
            process.kill();
            process.waitForFinished(10000);
        });
        ASSERT_TRUE(process.waitForFinished(120000)) << "step \"the start ends on the signal\"";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by the signal";
        EXPECT_TRUE(process.exitCode() == 0 || process.exitCode() == 1) << "exit code " << process.exitCode();
    }
}

// Before the executable's first code (the pre-initialiser that holds the signals) the system's
// loader maps and links every library it names, and a termination signal then takes its
// default action (143). The executable the operator runs names only the runtimes, so that time
// is theirs alone; the program's own libraries, Qt's and the rest are loaded while the signals
// are held. (The loader's own listing: what it maps for the executable before it runs.)
TEST(EndToEnd, TheLoaderMapsOnlyTheRuntimesBeforeTheProgramHoldsTheSignals)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Ulvenor"), {});
    ASSERT_TRUE(process.waitForFinished(60000)) << "step: the loader's listing";
    ASSERT_EQ(process.exitCode(), 0);
    QStringList mapped;
    for (const QString &line : QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QString name = line.trimmed().section(QLatin1Char(' '), 0, 0);
        if (!name.isEmpty() && !name.startsWith(QLatin1String("linux-vdso")) &&
            !name.contains(QLatin1String("ld-linux")))
            mapped << name;
    }
    ASSERT_FALSE(mapped.isEmpty()) << "no listing";
    const QStringList runtimes{QStringLiteral("libc.so"),    QStringLiteral("libstdc++.so"),
                               QStringLiteral("libm.so"),    QStringLiteral("libgcc_s.so"),
                               QStringLiteral("libasan.so"), QStringLiteral("libubsan.so")};
    for (const QString &name : mapped)
        EXPECT_TRUE(
            std::any_of(runtimes.cbegin(), runtimes.cend(), [&](const QString &r) { return name.startsWith(r); }))
            << "mapped before the signals are held: " << name.toStdString() << " (" << mapped.size() << " libraries)";
}

// Load with one window file missing, then the operator closes the control form and confirms.
TEST(EndToEnd, LoadsWarnsOnceAndExitsWhenConfirmed)
{
    const QString dir = copyProject(QStringLiteral("basic"));
    const ProgramRun run = runProgram(dir + QStringLiteral("/Basic.veskx"), {}, QStringLiteral("ok,yes"), true);
    EXPECT_EQ(run.exitCode, 0);
    const QString missing = QDir::toNativeSeparators(dir + QStringLiteral("/Static/Missing"));
    EXPECT_EQ(run.boxes,
              (QStringList{
                  QStringLiteral("warning | Чтение конфигурации | Не найден файл ") + missing + QStringLiteral(" !"),
                  QStringLiteral("question | Выход | Вы действительно хотите выйти?"),
              }));
}

// The demo as an operator starts it (./run.sh, with the demo's archive): a normal run, loaded
// and closed, writes nothing to stderr. Every category is quiet by default, and the demo has
// nothing to complain of.
TEST(EndToEnd, DemoRunPrintsNothingToStderr)
{
    const QString demo = QDir::cleanPath(QStringLiteral(ULV_TEST_DATA "/../../../examples/demo"));
    const QString dir = testenv::copyTree(demo, testenv::makeTempDir() + QStringLiteral("/demo"));
    const QString home = homeWithRecent(dir + QStringLiteral("/Demo.veskx"));
    // The archive the project's "Архив" item names, as run.sh gives it: its operational log's
    // window is read only with one.
    const QString aliases = home + QStringLiteral("/ZOV/ArchiveAliases.ini");
    testenv::writeBytes(aliases, "[Demo]\nBackend=sqlite\nLocation=demo-archive.db\n");
    const QString runtime = testenv::makeTempDir();
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ULV_OPCSIM_ADDRESS_SPACE"), dir + QStringLiteral("/opc-space.xml"));
    env.insert(QStringLiteral("ULV_TEST_UI"), home + QStringLiteral("/boxes.txt"));
    env.insert(QStringLiteral("ULV_TEST_UI_ANSWERS"), QStringLiteral("yes"));
    env.insert(QStringLiteral("ULV_TEST_CLOSE_AFTER_LOAD"), QStringLiteral("1"));
    env.insert(QStringLiteral("ULV_ARCHIVE_ALIASES"), aliases);
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/UlvenorTestHost"), {});
    ASSERT_TRUE(process.waitForFinished(120000)) << "the demo did not load and close";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    // The offscreen platform says what it cannot do for a window; a screen's platform does not.
    QStringList lines = QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.removeIf([](const QString &l) { return l.startsWith(QLatin1String("This plugin does not support")); });
    EXPECT_EQ(lines.join(QLatin1Char('\n')).toStdString(), std::string());
}

// A shutdown's SIGTERM ends the program by its exit sequence, as a normal exit does (which
// is where the alarm journals write their view settings), without the exit question and
// without being killed by the signal.
TEST(EndToEnd, SigtermEndsTheProgramByItsExitSequence)
{
    const QString dir = copyProject(QStringLiteral("basic"));
    const QString home = homeWithRecent(dir + QStringLiteral("/Basic.veskx"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ULV_TEST_UI"), home + QStringLiteral("/boxes.txt"));
    env.insert(QStringLiteral("ULV_TEST_UI_ANSWERS"), QStringLiteral("ok"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("ulv.trace.debug=true"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/UlvenorTestHost"), {});
    ASSERT_TRUE(process.waitForStarted());
    // Its loop runs once the handlers are in place: the marker comes just before it.
    QByteArray err;
    const QDeadlineTimer deadline(120000);
    while (!err.contains("termination signals") && process.state() == QProcess::Running && !deadline.hasExpired()) {
        process.waitForReadyRead(1000);
        err += process.readAllStandardError();
    }
    ASSERT_TRUE(err.contains("termination signals")) << err.toStdString();
    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    err += process.readAllStandardError();
    EXPECT_TRUE(err.contains("signal 15 received")) << err.toStdString();
    QFile boxes(home + QStringLiteral("/boxes.txt"));
    if (boxes.open(QIODevice::ReadOnly))
        EXPECT_FALSE(boxes.readAll().contains("Выход")); // no question on the operator's behalf
}

// The end of a session sends its signals when it pleases: one that comes as the process tears
// down, in exit() after the exit sequence, the application object and the services are gone,
// still ends the program with a listed code and never by the signal's default action (143,
// 129, 130): a signal of another kind is noted, the same one again cuts the end short.
TEST(EndToEnd, ASignalWhileTheProcessTearsDownEndsItWithAListedCode)
{
    const struct {
        const char *what;
        QStringList arguments;
        bool terminate; // SIGTERM once the loop runs; else the operator's own exit
        const char *atExit;
        int code;
    } cases[] = {
        {"SIGHUP in the teardown after SIGTERM", {}, true, "1", 0},
        {"SIGINT and SIGHUP in the teardown after SIGTERM", {}, true, "2,1", 0},
        {"SIGTERM again in the teardown", {}, true, "15", 2},
        {"SIGTERM then SIGHUP in the teardown after the operator's exit", {}, false, "15,1", 0},
        {"Config mode: SIGHUP in the teardown after SIGTERM", {QStringLiteral("/cfg")}, true, "1", 0},
    };
    const QString dir = copyProject(QStringLiteral("empty"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString home = homeWithRecent(dir + QStringLiteral("/Empty.veskx"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ULV_TEST_UI"), home + QStringLiteral("/boxes.txt"));
        env.insert(QStringLiteral("ULV_TEST_UI_ANSWERS"), QStringLiteral("yes"));
        env.insert(QStringLiteral("ULV_TEST_SIGNALS_AT_EXIT"), QString::fromLatin1(c.atExit));
        if (c.terminate)
            env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("ulv.trace.debug=true"));
        else
            env.insert(QStringLiteral("ULV_TEST_CLOSE_AFTER_LOAD"), QStringLiteral("1"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/UlvenorTestHost"), c.arguments);
        ASSERT_TRUE(process.waitForStarted());
        const auto end = qScopeGuard([&process] {
            process.kill();
            process.waitForFinished(10000);
        });
        QByteArray err;
        if (c.terminate) {
            // Either mode's loop runs just after the marker.
            const QDeadlineTimer deadline(120000);
            const auto running = [&err] { return err.contains("termination signals"); };
            while (!running() && process.state() == QProcess::Running && !deadline.hasExpired()) {
                process.waitForReadyRead(1000);
                err += process.readAllStandardError();
            }
            ASSERT_TRUE(running()) << "step \"the loop runs\": " << err.toStdString();
            ::kill(pid_t(process.processId()), SIGTERM);
        }
        ASSERT_TRUE(process.waitForFinished(60000)) << "step \"the program ends\"";
        err += process.readAllStandardError();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by a signal: " << err.toStdString();
        EXPECT_EQ(process.exitCode(), c.code) << err.toStdString();
    }
}

TEST(EndToEnd, SecondStartOfASingleInstanceProjectEnds)
{
    const QString dir = copyProject(QStringLiteral("basic"));
    // This test process stands for the first workstation.
    ulvsystem::InstanceLock::Outcome outcome;
    auto first =
        ulvsystem::InstanceLock::tryAcquire(QStringLiteral("{B0A4D1C2-3E5F-4A6B-8C7D-9E0F1A2B3C4D}"), &outcome);
    ASSERT_TRUE(first);
    const ProgramRun run = runProgram(dir + QStringLiteral("/Basic.veskx"), {}, QString(), false);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.boxes,
              QStringList{QStringLiteral("information | Запуск ВЕСК | ВЕСК уже запущен на этом компьютере!")});
}

// One user starts the project twice from different environments: a desktop session with its
// runtime folder, and a start through sudo, ssh or a timer without one. The second start is
// refused either way round.
TEST(EndToEnd, ASecondStartIsRefusedWhateverItsEnvironment)
{
    const QString dir = copyProject(QStringLiteral("basic"));
    const QString key = QStringLiteral("{B0A4D1C2-3E5F-4A6B-8C7D-9E0F1A2B3C4D}");
    const QByteArray savedLocks = qgetenv("ULVENOR_LOCK_DIR");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const bool runtimeWasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const QByteArray savedState = qgetenv("XDG_STATE_HOME");
    const bool stateWasSet = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("ULVENOR_LOCK_DIR", savedLocks);
        runtimeWasSet ? qputenv("XDG_RUNTIME_DIR", savedRuntime) : qunsetenv("XDG_RUNTIME_DIR");
        stateWasSet ? qputenv("XDG_STATE_HOME", savedState) : qunsetenv("XDG_STATE_HOME");
    });
    qunsetenv("ULVENOR_LOCK_DIR");
    // This process's locks follow the real folders too, as the program's do.
    classlib::services().state<ulvsystem::LockFolderOverride>().folder.clear();
    const auto session = [] {
        qputenv("XDG_RUNTIME_DIR", testenv::makeTempDir().toUtf8());
        qputenv("XDG_STATE_HOME", testenv::makeTempDir().toUtf8());
    };
    const auto sudo = [] {
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_STATE_HOME");
    };
    for (bool sessionFirst : {true, false}) {
        SCOPED_TRACE(sessionFirst ? "the session first, then sudo" : "sudo first, then the session");
        sessionFirst ? session() : sudo();
        // This test process stands for the first workstation.
        ulvsystem::InstanceLock::Outcome outcome;
        auto first = ulvsystem::InstanceLock::tryAcquireWithFallback(key, &outcome);
        ASSERT_TRUE(first);
        const QString lockFile = first->filePath();
        const auto removeLock = qScopeGuard([&] {
            first.reset();
            QFile::remove(lockFile);
        });
        sessionFirst ? sudo() : session();
        const ProgramRun run = runProgram(dir + QStringLiteral("/Basic.veskx"), {}, QString(), false);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.boxes,
                  QStringList{QStringLiteral("information | Запуск ВЕСК | ВЕСК уже запущен на этом компьютере!")});
    }
}

// A project file that is there but does not read ends the start as a failure, never as the
// operator's own end, and is never taken for a missing one: a damaged or FIFO
// Dynamic/Ulvenor.xml is not replaced by the built-in aliases.
TEST(EndToEnd, AnUnreadableApplicationFileEndsWithTheFailureCode)
{
    for (bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "cut in half");
        const QString dir = copyProject(QStringLiteral("basic"));
        const QString file = dir + QStringLiteral("/Dynamic/Ulvenor.xml");
        if (fifo) {
            QFile::remove(file);
            ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else {
            const QByteArray text = testenv::readBytes(file);
            testenv::writeBytes(file, text.left(text.size() / 2));
        }
        const ProgramRun run = runProgram(dir + QStringLiteral("/Basic.veskx"), {}, QString(), true);
        EXPECT_EQ(run.exitCode, 1);
        // The refresh of the Dynamic folder may have said so first; the load says it last.
        ASSERT_FALSE(run.boxes.isEmpty());
        EXPECT_TRUE(run.boxes.last().startsWith(QStringLiteral("error | ВЕСК | Ошибка чтения файла ") +
                                                QDir::toNativeSeparators(file)))
            << run.boxes.join(u'\n').toStdString();
        EXPECT_EQ(QFileInfo(file).isFile(), !fifo) << "the file was replaced";
    }
}

TEST(EndToEnd, ProjectChoiceAndConfigMode)
{
    const QString dir = copyProject(QStringLiteral("empty"));
    // An empty project loads and says so on the control form; the operator may then leave.
    ProgramRun run = runProgram(dir + QStringLiteral("/Empty.veskx"), {}, QStringLiteral("yes"), true);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.boxes, QStringList{QStringLiteral("question | Выход | Вы действительно хотите выйти?")});

    // Refusing to choose a project ends with the failure code.
    run = runProgram(dir + QStringLiteral("/Gone.veskx"), {}, QStringLiteral("no"), false);
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.boxes.size(), 1);
    EXPECT_TRUE(run.boxes.first().startsWith(QStringLiteral("question | Выбор проекта |")));

    // Config mode opens the editor on the recent project; closing it unmodified ends quietly.
    run = runProgram(dir + QStringLiteral("/Empty.veskx"), {QStringLiteral("/cfg")}, QString(), true);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.boxes.isEmpty()) << run.boxes.join(QLatin1Char('\n')).toStdString();
}

class LoadListener : public QObject {
    Q_OBJECT
public:
    bool loaded = false;
public Q_SLOTS:
    void onLoaded(int, int) { loaded = true; }
};

// The program an operator runs reads no test variable: no box goes to the file, none is
// answered, and the control form is not closed after the load.
TEST(EndToEnd, ShippedProgramIgnoresTheTestVariables)
{
    const QString bin = QCoreApplication::applicationDirPath();
    // Nothing of the shipped program even names the variables.
    QStringList shipped{bin + QStringLiteral("/Ulvenor")};
    for (const QFileInfo &lib : QDir(bin).entryInfoList({QStringLiteral("*.so")}, QDir::Files))
        shipped.append(lib.absoluteFilePath());
    for (const QString &file : shipped) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        EXPECT_FALSE(f.readAll().contains("ULV_TEST_")) << file.toStdString();
    }

    testenv::PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not available";
    const auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("ulv-e2e")); });
    QDBusConnection listenerBus = QDBusConnection::connectToBus(bus.address, QStringLiteral("ulv-e2e"));
    ASSERT_TRUE(listenerBus.isConnected());
    LoadListener listener;
    ASSERT_TRUE(listenerBus.connect(QString(), ulvsystem::BroadcastPath, ulvsystem::BroadcastInterface,
                                    ulvsystem::MsgUlvenorLoaded, &listener, SLOT(onLoaded(int, int))));
    // A round trip makes sure the match rule is in place before the program starts.
    listenerBus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                    QStringLiteral("/org/freedesktop/DBus"),
                                                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));

    const QString dir = copyProject(QStringLiteral("empty"));
    const QString home = homeWithRecent(dir + QStringLiteral("/Empty.veskx"));
    const QString log = home + QStringLiteral("/boxes.txt");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
    env.insert(QStringLiteral("ULV_TEST_UI"), log);
    env.insert(QStringLiteral("ULV_TEST_UI_ANSWERS"), QStringLiteral("yes,yes,yes"));
    env.insert(QStringLiteral("ULV_TEST_CLOSE_AFTER_LOAD"), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(bin + QStringLiteral("/Ulvenor"), {});
    const auto end = qScopeGuard([&process] {
        process.kill();
        process.waitForFinished(10000);
    });
    ASSERT_TRUE(process.waitForStarted(10000));

    const QDeadlineTimer deadline(120000);
    while (!listener.loaded && process.state() == QProcess::Running && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_TRUE(listener.loaded) << "the program did not announce its load";
    // Loaded and still running, with nothing written: the test host would by now be on its
    // way out through an answered exit question.
    EXPECT_EQ(process.state(), QProcess::Running);
    EXPECT_FALSE(QFile::exists(log));
}

#include "EndToEndTest.moc"
