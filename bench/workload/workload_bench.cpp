// Work-mode load of a large generated project (50 windows, 20,000 bound elements by default).
//
// Measures, per run, the time from the start of the Ulvenor process to its WM_ULVENOR_LOADED
// signal, received on a private D-Bus session bus, and the process's peak resident memory
// (VmHWM read when the signal arrives, and ru_maxrss of the reaped process, which also
// covers the exit). It runs the program's test host (UlvenorTestHost, the same program with
// the scripted UI) offscreen with ULV_TEST_CLOSE_AFTER_LOAD=1 and the exit confirmed by
// ULV_TEST_UI_ANSWERS=yes, so it ends by itself after the load. Its debug markers are time-stamped from process start,
// which shows where the load spends its time.
//
//   workload_bench [--windows N] [--elements N] [--runs N] [--all-autostart] [--keep]
//                  [--program PATH] [--compare PATH]
//
// --compare runs another build of the test host in turn with the first (before and after a
// change, measured alike on a shared machine). Each program's first run is reported apart
// from the median of its later ones: the first pays for cold caches. Each program's summary
// ends with the goals of the load, met or not: the first run under 1 s, every run's VmHWM
// under 120 MB.

#include "bench/common/BenchMachine.h"
#include "bench/workload/ProjectGenerator.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Receives the workstation's broadcast; notes the moment it arrives.
class LoadedListener final : public QObject {
    Q_OBJECT
public:
    double loadedAt = 0;
    int count = 0;
public Q_SLOTS:
    void onLoaded(int, int)
    {
        if (count++ == 0)
            loadedAt = monotonicSeconds();
    }
};

// A dbus-daemon of our own, so the run neither needs nor disturbs a desktop session.
class PrivateBus {
public:
    explicit PrivateBus(const QString &folder)
    {
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                               QStringLiteral("--print-address=1"),
                               QStringLiteral("--address=unix:path=") + folder + QStringLiteral("/bus")});
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000))
            throw std::runtime_error("dbus-daemon does not start: " + m_daemon.errorString().toStdString());
        while (!m_daemon.canReadLine()) {
            if (!m_daemon.waitForReadyRead(5000))
                throw std::runtime_error("dbus-daemon gives no address");
        }
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(1000);
    }
    QString address;

private:
    QProcess m_daemon;
};

struct Marker {
    double at; // seconds since process start
    QString text;
};

struct RunResult {
    bool loaded = false;
    int exitStatus = -1;
    double loadSeconds = 0; // process start -> signal received
    double exitSeconds = 0; // process start -> reaped
    long hwmAtLoadKb = 0;   // VmHWM when the signal arrived
    long maxRssKb = 0;      // ru_maxrss of the whole process life
    double cpuSeconds = 0;  // user and system time of the whole process life (all threads)
    double systemSeconds = 0;
    long minorFaults = 0; // page faults of the whole process life (wait4)
    long majorFaults = 0;
    std::vector<Marker> markers;
    QString log;
};

long readHwmKb(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Markers as the program prints them with QT_MESSAGE_PATTERN below: "<seconds>|<text>".
std::vector<Marker> parseMarkers(const QString &logFile)
{
    std::vector<Marker> out;
    QFile file(logFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const qsizetype bar = line.indexOf(QLatin1Char('|'));
        bool ok = false;
        const double at = line.left(bar).toDouble(&ok);
        if (bar > 0 && ok)
            out.push_back({at, line.mid(bar + 1)});
    }
    return out;
}

RunResult runOnce(const QString &program, const workload::GeneratedProject &project, const QString &work,
                  const QString &busAddress, LoadedListener &listener)
{
    RunResult result;
    const QString config = work + QStringLiteral("/config");
    QDir(config).removeRecursively();
    QDir().mkpath(config + QStringLiteral("/ZOV"));
    {
        QFile ini(config + QStringLiteral("/ZOV/Ulvenor.ini"));
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Text))
            throw std::runtime_error("cannot write the settings file");
        ini.write("[Software]\nZOV\\Ulvenor\\Projects\\LastProject_0=" + project.projectFile.toUtf8() + "\n");
    }
    const QString logFile = work + QStringLiteral("/ulvenor.log");
    const QString uiFile = work + QStringLiteral("/messages.txt");
    QFile::remove(uiFile);

    QStringList env = QProcess::systemEnvironment();
    const auto setEnv = [&env](const QString &name, const QString &value) {
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const QString &e) { return e.startsWith(name + QLatin1Char('=')); }),
                  env.end());
        env.append(name + QLatin1Char('=') + value);
    };
    setEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    setEnv(QStringLiteral("XDG_CONFIG_HOME"), config);
    setEnv(QStringLiteral("ULV_OPCSIM_ADDRESS_SPACE"), project.addressSpaceFile);
    setEnv(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    setEnv(QStringLiteral("ULV_TEST_CLOSE_AFTER_LOAD"), QStringLiteral("1"));
    setEnv(QStringLiteral("ULV_TEST_UI"), uiFile);
    setEnv(QStringLiteral("ULV_TEST_UI_ANSWERS"), QStringLiteral("yes"));
    setEnv(QStringLiteral("ULVENOR_LOCK_DIR"), work);
    setEnv(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time process}|%{message}"));
    // The load markers are debug messages of a category that is off by default.
    setEnv(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("ulv.trace.debug=true"));

    // Built before the fork: the child only calls exec.
    std::vector<QByteArray> envBytes, argBytes{QFile::encodeName(program)};
    for (const QString &e : env)
        envBytes.push_back(e.toLocal8Bit());
    std::vector<char *> envp, argv;
    for (QByteArray &e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    argv.push_back(argBytes[0].data());
    argv.push_back(nullptr);
    const QByteArray logPath = QFile::encodeName(logFile);

    listener.count = 0;
    listener.loadedAt = 0;
    const double start = monotonicSeconds();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        const int fd = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }

    // Poll for the end; the signal comes in through the event loop meanwhile.
    rusage usage{};
    int status = 0;
    double end = 0;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (listener.count > 0 && result.hwmAtLoadKb == 0)
            result.hwmAtLoadKb = readHwmKb(pid);
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            end = monotonicSeconds();
            break;
        }
        if (monotonicSeconds() - start > 120) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            end = monotonicSeconds();
            std::fprintf(stderr, "the program did not end within 120 s; killed\n");
            break;
        }
        if (listener.count == 0)
            usleep(200);
        else
            usleep(1000);
    }
    // A signal sent just before the exit may still be on its way.
    for (int i = 0; i < 50 && listener.count == 0; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        usleep(1000);
    }
    result.loaded = listener.count > 0;
    result.loadSeconds = result.loaded ? listener.loadedAt - start : 0;
    result.exitSeconds = end - start;
    result.maxRssKb = usage.ru_maxrss;
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    result.systemSeconds = seconds(usage.ru_stime);
    result.cpuSeconds = seconds(usage.ru_utime) + result.systemSeconds;
    result.minorFaults = usage.ru_minflt;
    result.majorFaults = usage.ru_majflt;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.markers = parseMarkers(logFile);
    QFile ui(uiFile);
    if (ui.open(QIODevice::ReadOnly | QIODevice::Text))
        result.log = QString::fromUtf8(ui.readAll()).trimmed();
    return result;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Where the load spends its time, from the program's own markers: each window runs from
// its "new TFormSvg" (created) through "241" (read and handed to the core) to "244" (the
// events let run between windows).
struct Phases {
    bool known = false;
    int windows = 0;
    double startup = 0;  // process start to the first window
    double all = 0;      // first window to the end of the last
    double readBind = 0; // sum over the windows: read and hand to the core
    double events = 0;   // sum over the windows: events run between windows
    double firstReadBind = 0, medianReadBind = 0, firstEvents = 0, medianEvents = 0;
    double after = 0; // end of the last window to the signal
};

Phases phasesOf(const RunResult &r)
{
    Phases p;
    double firstWindow = -1, lastWindowEnd = -1, windowStart = -1, handed = -1;
    std::vector<double> readBind, events;
    for (const Marker &m : r.markers) {
        if (m.text == QLatin1String("new TFormSvg")) {
            if (firstWindow < 0)
                firstWindow = m.at;
            windowStart = m.at;
            handed = -1;
        } else if (m.text == QLatin1String("241") && windowStart >= 0) {
            handed = m.at;
            readBind.push_back(handed - windowStart);
        } else if (m.text == QLatin1String("244") && handed >= 0) {
            events.push_back(m.at - handed);
            lastWindowEnd = m.at;
            windowStart = handed = -1;
        }
    }
    if (firstWindow < 0 || events.empty())
        return p;
    const auto sum = [](const std::vector<double> &v) {
        double s = 0;
        for (double d : v)
            s += d;
        return s;
    };
    p.known = true;
    p.windows = int(events.size());
    p.startup = firstWindow;
    p.all = lastWindowEnd - firstWindow;
    p.readBind = sum(readBind);
    p.events = sum(events);
    p.firstReadBind = readBind.front();
    p.medianReadBind = median(readBind);
    p.firstEvents = events.front();
    p.medianEvents = median(events);
    p.after = r.loaded ? r.loadSeconds - lastWindowEnd : 0;
    return p;
}

void printPhases(const RunResult &r)
{
    const Phases p = phasesOf(r);
    if (!p.known) {
        std::printf("  (no window markers in the program's output)\n");
        return;
    }
    std::printf("  start-up before the first window   %7.3f s\n", p.startup);
    std::printf("  %3d windows                        %7.3f s\n", p.windows, p.all);
    std::printf("    read and hand to the core        %7.3f s  (first %.3f s, median %.4f s per window)\n", p.readBind,
                p.firstReadBind, p.medianReadBind);
    std::printf("    events run between windows       %7.3f s  (first %.3f s, median %.4f s per window)\n", p.events,
                p.firstEvents, p.medianEvents);
    if (r.loaded)
        std::printf("  after the last window to signal    %7.3f s\n", p.after);
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// One program's runs: the first apart, the later ones as medians.
// The goals of a Work-mode load of this project: loaded within a second even in a fresh
// process, in under 120 MB of resident memory.
constexpr double kGoalSeconds = 1.0;
constexpr double kGoalPeakMb = 120.0;

void printSummary(const QString &program, const std::vector<RunResult> &runs)
{
    std::printf("\n%s\n", qPrintable(program));
    if (runs.empty())
        return;
    const auto row = [](const char *label, const std::vector<const RunResult *> &rs) {
        std::vector<double> load, cpu, sys, hwm, rss, minor, major, startup, readBind, events, after;
        for (const RunResult *r : rs) {
            if (r->loaded)
                load.push_back(r->loadSeconds);
            cpu.push_back(r->cpuSeconds);
            sys.push_back(r->systemSeconds);
            hwm.push_back(r->hwmAtLoadKb / 1024.0);
            rss.push_back(r->maxRssKb / 1024.0);
            minor.push_back(double(r->minorFaults));
            major.push_back(double(r->majorFaults));
            const Phases p = phasesOf(*r);
            if (p.known) {
                startup.push_back(p.startup);
                readBind.push_back(p.readBind);
                events.push_back(p.events);
                after.push_back(p.after);
            }
        }
        std::printf(
            "  %-22s %6.3f s  %6.2f s (%4.2f s)  %6.3f s  %6.3f s  %6.3f s  %6.3f s  %6.1f / %6.1f MB  %7.0f / %.0f\n",
            label, median(load), median(cpu), median(sys), median(startup), median(readBind), median(events),
            median(after), median(hwm), median(rss), median(minor), median(major));
    };
    std::printf("  %-22s %8s  %17s  %8s  %8s  %8s  %8s  %s  %s\n", "", "loaded", "CPU (system)", "start-up",
                "read+hand", "events", "after", "VmHWM / peak RSS", "page faults minor / major");
    row("first run", {&runs.front()});
    if (runs.size() > 1) {
        std::vector<const RunResult *> later;
        for (size_t i = 1; i < runs.size(); ++i)
            later.push_back(&runs[i]);
        row(qPrintable(QStringLiteral("median of runs 2-%1").arg(runs.size())), later);
    }
    // The goals hold for every run: the first load of a fresh process, and the highest peak.
    const RunResult &first = runs.front();
    double highest = 0;
    for (const RunResult &r : runs)
        highest = std::max(highest, r.hwmAtLoadKb / 1024.0);
    std::printf("  goals: first load %.3f s, under %.0f s: %s; highest VmHWM %.1f MB, under %.0f MB: %s\n",
                first.loadSeconds, kGoalSeconds, first.loaded && first.loadSeconds < kGoalSeconds ? "met" : "NOT MET",
                highest, kGoalPeakMb, highest < kGoalPeakMb ? "met" : "NOT MET");
}

} // namespace

int main(int argc, char **argv)
{
    benchmachine::reportAtStartAndExit("workload_bench");
    QCoreApplication app(argc, argv);
    workload::ProjectShape shape;
    int runs = 3;
    bool keep = false;
    QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/UlvenorTestHost");
    QString compare;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        const auto next = [&]() -> QString {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "%s needs a value\n", qPrintable(a));
                std::exit(2);
            }
            return args.at(++i);
        };
        if (a == QLatin1String("--windows"))
            shape.windows = qMax(1, next().toInt());
        else if (a == QLatin1String("--elements"))
            shape.boundPerWindow = qMax(1, next().toInt());
        else if (a == QLatin1String("--runs"))
            runs = qMax(1, next().toInt());
        else if (a == QLatin1String("--all-autostart"))
            shape.allAutoStart = true;
        else if (a == QLatin1String("--keep"))
            keep = true;
        else if (a == QLatin1String("--program"))
            program = next();
        else if (a == QLatin1String("--compare"))
            compare = next();
        else {
            std::fprintf(stderr,
                         "usage: workload_bench [--windows N] [--elements N] [--runs N] [--all-autostart] [--keep] "
                         "[--program PATH] [--compare PATH]\n");
            return 2;
        }
    }
    if (!QFileInfo(program).isExecutable()) {
        std::fprintf(stderr, "no program at %s (build the target UlvenorTestHost, or give --program)\n",
                     qPrintable(program));
        return 1;
    }
    if (!compare.isEmpty() && !QFileInfo(compare).isExecutable()) {
        std::fprintf(stderr, "no program to compare at %s\n", qPrintable(compare));
        return 1;
    }
    QStringList programs{program};
    if (!compare.isEmpty())
        programs << compare;

    try {
        QTemporaryDir work(QDir::tempPath() + QStringLiteral("/ulv-workload-XXXXXX"));
        if (!work.isValid())
            throw std::runtime_error("no temporary folder");
        work.setAutoRemove(!keep);
        const QString projectFolder = work.path() + QStringLiteral("/project");
        QDir().mkpath(projectFolder);

        QElapsedTimer generation;
        generation.start();
        const workload::GeneratedProject project = workload::generateProject(projectFolder, shape);
        std::printf("Generated %d windows, %d bound elements, %d items, %.1f MB in %.2f s: %s\n", shape.windows,
                    project.boundElements, project.items, double(project.bytes) / 1e6, generation.elapsed() / 1000.0,
                    qPrintable(projectFolder));
        std::printf("Windows at start: %s\n", shape.allAutoStart ? "all" : "the main one (others are hidden schemes)");

        PrivateBus daemon(work.path());
        QDBusConnection bus = QDBusConnection::connectToBus(daemon.address, QStringLiteral("workload-bench"));
        if (!bus.isConnected())
            throw std::runtime_error("cannot connect to the private bus: " + bus.lastError().message().toStdString());
        LoadedListener listener;
        if (!bus.connect(QString(), QStringLiteral("/ru/zov/Ulvenor"), QStringLiteral("ru.zov.Ulvenor.Broadcast"),
                         QStringLiteral("WM_ULVENOR_LOADED"), &listener, SLOT(onLoaded(int, int))))
            throw std::runtime_error("cannot listen on the private bus");

        std::printf("Load average at start: %s\n", qPrintable(loadAverage()));
        std::vector<std::vector<RunResult>> results(programs.size());
        bool allLoaded = true;
        for (int run = 0; run < runs; ++run) {
            // In turn, so that both see the same machine.
            for (qsizetype k = 0; k < programs.size(); ++k) {
                const RunResult r = runOnce(programs.at(k), project, work.path(), daemon.address, listener);
                std::printf("Run %d%s: %s, exit %d; start->loaded %.3f s, start->exit %.3f s, CPU %.2f s (system "
                            "%.2f s); VmHWM at load %.1f MB, peak RSS %.1f MB; page faults %ld minor, %ld major; "
                            "load average %s\n",
                            run + 1, programs.size() > 1 ? qPrintable(QStringLiteral(" of program %1").arg(k + 1)) : "",
                            r.loaded ? "loaded" : "NO LOADED SIGNAL", r.exitStatus, r.loadSeconds, r.exitSeconds,
                            r.cpuSeconds, r.systemSeconds, r.hwmAtLoadKb / 1024.0, r.maxRssKb / 1024.0, r.minorFaults,
                            r.majorFaults, qPrintable(loadAverage()));
                if (!r.log.isEmpty())
                    std::printf("  messages shown:\n%s\n", qPrintable(r.log));
                printPhases(r);
                allLoaded = allLoaded && r.loaded && r.exitStatus == 0;
                results[size_t(k)].push_back(r);
            }
        }
        std::printf("\nGoals: loaded under %.0f s in the first run of a fresh process, peak memory (VmHWM) under "
                    "%.0f MB. Load average at end: %s",
                    kGoalSeconds, kGoalPeakMb, qPrintable(loadAverage()));
        for (qsizetype k = 0; k < programs.size(); ++k)
            printSummary(programs.at(k), results[size_t(k)]);
        if (keep)
            std::printf("Kept: %s\n", qPrintable(work.path()));
        bus.disconnectFromBus(QStringLiteral("workload-bench"));
        return allLoaded ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "workload_bench: %s\n", e.what());
        return 1;
    }
}

#include "workload_bench.moc"
