// The alarm journal under load: 5,000 alarms of one branch, all active, with 500 changes a
// second for 10 s of the server's clock. Prints the GUI-thread CPU time per second of
// changes, the longest refresh (a change is on view once the refresh after its delivery has
// run), the refreshes run, and the heap the journal takes.

#include "bench/common/BenchMachine.h"
#include "journals/Alarms.h"
#include "journals/TzovTableView.h"
#include "journals/tests/StationServer.h"
#include "platform/classlib/Services.h"

#include "opccore/client/zovOpcAlias.h"
#include "opccore/client/zovOpcCoreHost.h"
#include "platform/classlib/Clock.h"
#include "platform/opcda/SimulatedServer.h"
#include "shell/ShellHelpers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdio>
#include <ctime>

namespace {

// Builds a 5,000-alarm address space file and serves it from the in-process simulated server on a
// manual clock. It then binds an alarm window to that server and drives 100 steps of 100 ms, with
// 50 value changes per step. Each step sets its values first, then pump() moves the clock and
// drains events, so delivery and the journal's refresh both happen inside the timed call. The
// clock, host and port are registered in the services before the window is built. The port is
// unregistered before the alias it points to is freed.
constexpr int kAlarms = 5000;
constexpr int kChangesPerSecond = 500;
constexpr int kSeconds = 10;
// With 500 changes a second, a 100 ms step carries 50 changes, and 10 s makes 100 steps.
constexpr int kStepMs = 100;

// std::clock reports the processor time of the whole process, so work on every thread is counted.
double cpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}
size_t heapBytes()
{
    // glibc's uordblks is the number of bytes malloc has handed out and not yet freed; only the
    // difference between two readings is used.
    return mallinfo2().uordblks;
}

} // namespace

int main(int argc, char **argv)
{
    benchmachine::reportAtStartAndExit("alarms_bench");
    QApplication app(argc, argv);
    // Test mode sends QStandardPaths lookups to test locations, so the run leaves the user's own
    // settings alone.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/alarms.xml");
    {
        // The file is closed at the end of this block, before the simulated server is given its
        // path.
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<addressSpace vendor=\"ZOV\">\n"
                "<item name=\"updateRate\" type=\"I4\" access=\"r\" value=\"100\"/>\n"
                "<item name=\"Тип\" type=\"I4\" access=\"r\" value=\"1\"/>\n"
                "<alarms name=\"Сводная_тревога\" texts=\"Норма;Тревога;Ремонт\">\n");
        // Every alarm starts with value 1 and unacknowledged, so all of them are active before the
        // first change.
        for (int i = 0; i < kAlarms; ++i)
            f.write(QStringLiteral("<alarm name=\"%1\" description=\"ПС %2\\Ф-%3\\Защита\\Сигнал %1\\%4\\\" "
                                   "value=\"1\" acknowledged=\"false\"/>\n")
                        .arg(i)
                        .arg(i % 7)
                        .arg(i % 300)
                        .arg(i % 3)
                        .toUtf8());
        f.write("</alarms>\n</addressSpace>\n");
    }
    classlib::ManualClock clock;
    classlib::services().set<classlib::Clock>(&clock);
    journalstest::StationHost host;
    classlib::services().set<TzovOpcCoreHost>(&host);
    opcda::SimulatorOptions o;
    o.progId = QStringLiteral("Bench.Alarms");
    o.addressSpaceFile = file;
    auto device = opcda::registerSimulatedServer(o);
    auto alias = std::make_unique<TzovOpcAlias>(QStringLiteral("sim"), o.progId, QString(), QLatin1Char('\\'), true,
                                                false, 2000, 1000, true, false, 2700);
    if (!alias->Connect()) {
        std::fprintf(stderr, "no server\n");
        return 1;
    }
    journalstest::StationPort port;
    port.alias = alias.get();
    classlib::services().set<DefaultAliasPort>(&port);
    // One step of simulated time: the clock moves, the server ticks and events are drained. The
    // alias's list timers are then checked directly rather than waited for, and events are drained
    // once more.
    auto pump = [&](qint64 ms) {
        clock.advance(ms);
        device->tick();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        alias->ListTimer()->CheckAllExecute();
        QCoreApplication::processEvents();
    };

    // The heap difference spans building, showing and binding the window plus two 200 ms pumps, so
    // it includes whatever the first refreshes allocate.
    const size_t heapBefore = heapBytes();
    QElapsedTimer build;
    build.start();
    auto window = std::make_unique<TfrmAlarms>(nullptr, false);
    window->resize(1057, 607);
    window->show();
    window->bindTo(QStringLiteral("Сводная_тревога"));
    pump(200);
    pump(200);
    const qint64 buildMs = build.elapsed();
    const size_t heapAfter = heapBytes();
    const int shown = window->table(0)->getDataSource()->rowCount();

    int refreshes = window->refreshCount();
    qint64 longestStepMs = 0;
    const double cpu0 = cpuSeconds();
    int next = 0;
    for (int step = 0; step < kSeconds * 1000 / kStepMs; ++step) {
        for (int k = 0; k < kChangesPerSecond * kStepMs / 1000; ++k) {
            // 7919 shares no factor with 5,000, so n visits every alarm once before repeating. The
            // run's 5,000 writes (50 per step times 100 steps) therefore touch each alarm exactly
            // once.
            const int n = (next++ * 7919) % kAlarms;
            // Even steps write 2 and odd steps write 1.
            device->setValue(QStringLiteral("Сводная_тревога\\List\\%1").arg(n),
                             classlib::Variant::fromInt(step % 2 ? 1 : 2));
        }
        QElapsedTimer t;
        t.start();
        pump(kStepMs);
        // Wall time of the step's pump, which covers delivery of the step's writes and the refresh
        // that follows.
        longestStepMs = std::max(longestStepMs, t.elapsed());
    }
    const double cpu = cpuSeconds() - cpu0;
    // Only refreshes run during the loop are counted; those from the build are subtracted.
    refreshes = window->refreshCount() - refreshes;
    std::printf("alarms %d, rows shown %d, build and first refresh %lld ms, journal heap %.1f MB\n", kAlarms, shown,
                (long long)buildMs, double(heapAfter - heapBefore) / 1e6);
    // The CPU share is CPU seconds over the 10 s of simulated time: 0.35 s prints as 3.5 %.
    std::printf("%d changes/s for %d s: CPU %.3f s = %.1f %% of one core; %d refreshes; longest delivery+refresh "
                "%lld ms\n",
                kChangesPerSecond, kSeconds, cpu, 100.0 * cpu / kSeconds, refreshes, (long long)longestStepMs);
    // The window goes first. The port then leaves the services before the alias it points to is
    // destroyed.
    window.reset();
    classlib::services().set<DefaultAliasPort>(nullptr);
    alias.reset();
    return 0;
}
