// 20,000 subscribed items, 2,000 changes a second (200 every 100 ms of wall time), once
// against the in-process simulated server and once against the same server behind
// opcbridged on loopback. Prints the client's CPU per change and the latency from the
// change to its delivery in the client's sink, and the difference the bridge adds.

#include "bench/common/BenchMachine.h"
#include "platform/bridge/transport/BridgeClient.h"
#include "platform/bridge/transport/BridgeProtocol.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/SettingsStore.h"
#include "platform/opcda/SimulatedServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>

using namespace opcda;
using classlib::Variant;

namespace {

// Compares one OPC group of 20,000 items served in this process with the same group served by
// opcbridged, using the same run() for both. Each Side supplies how to create the server and how
// to apply a batch of changes and move that server's clock by one group period. run() builds and
// activates the group and waits for the first report of every item. For 100 steps it then applies
// 200 random changes, waits for their delivery to Sink, and sleeps out the rest of the 100 ms.
// Sink's report count and last delivery time are the only state shared between the callback and
// the loop.
constexpr int kItems = 20000;
constexpr int kChangesPerStep = 200; // every 100 ms: 2,000 a second
constexpr int kStepMs = 100;
constexpr int kSteps = 100; // 10 s
const QString kProgId = QStringLiteral("Bench.Bridge.1");
// Written to the machine settings in main() and also given to the bridge client's settings.
const QString kToken = QStringLiteral("bench-token");

// CPU time of every thread of this process, in ns.
double processCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

// utime + stime of another process, in ns.
double otherProcessCpuNs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    // A pid whose stat file cannot be opened reads as 0 ns.
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = f.readAll();
    // Fields are split after the last ')', because the command name in parentheses may itself
    // contain spaces or parentheses. The +2 skips ') ', which makes the state field index 0, so
    // utime and stime (fields 14 and 15 of the line) become indices 11 and 12.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    // Clock ticks are converted through the tick rate: 250 ticks at 100 per second are 2.5e9 ns.
    return ticks * 1e9 / double(sysconf(_SC_CLK_TCK));
}

// Counts delivered item states and stamps the latest delivery on the run's timer. clock must be
// set before advise, as run() does.
struct Sink : DataCallback {
    qint64 reports = 0;
    QElapsedTimer *clock = nullptr;
    qint64 lastDeliveryNs = 0;
    HResult onDataChange(quint32, quint32, HResult, HResult, const QList<ItemState> &items) override
    {
        reports += items.size();
        // Only the last delivery time is kept, so a step's latency runs to its final callback.
        lastDeliveryNs = clock->nsecsElapsed();
        return S_OK;
    }
    // Reads, writes and cancels are not used by the run; these callbacks only acknowledge.
    HResult onReadComplete(quint32, quint32, HResult, HResult, const QList<ItemState> &) override { return S_OK; }
    HResult onWriteComplete(quint32, quint32, HResult, const QList<ItemState> &) override { return S_OK; }
    HResult onCancelComplete(quint32, quint32) override { return S_OK; }
};

// Times are in ms, CPU in ns per delivered change, and latencies in microseconds per step.
// serverCpuNsPerChange stays 0 when there is no separate server process.
struct Figures {
    qint64 addItemsMs = 0;
    qint64 firstReportMs = 0;
    qint64 changes = 0;
    double clientCpuNsPerChange = 0;
    double serverCpuNsPerChange = 0;
    double latencyMeanUs = 0;
    double latencyP50Us = 0;
    double latencyP99Us = 0;
};

// What the run needs from either side.
struct Side {
    // Returns the object that run() queries for Server.
    std::function<std::shared_ptr<Unknown>()> create;
    std::function<void(const QStringList &, const QList<Variant> &)> change; // values + one period
    // 0 for the in-process side, which turns off the server CPU reading.
    qint64 serverPid = 0;
};

// Sleeps in the event loop until done() holds or guardMs pass.
void pump(const std::function<bool()> &done, int guardMs = 60000)
{
    bool expired = false;
    // The single-shot guard only sets expired. Its timeout is itself an event, so it also wakes
    // the blocking processEvents below.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { expired = true; });
    // A negative guard, as happens when a step has already overrun, is clamped to 0.
    guard.start(qMax(0, guardMs));
    // WaitForMoreEvents blocks until something arrives, so the loop sleeps instead of spinning;
    // done() is checked before each wait.
    while (!done() && !expired)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

Figures run(const Side &side, const QStringList &ids)
{
    Figures f;
    QElapsedTimer clock;
    clock.start();
    auto sink = std::make_shared<Sink>();
    sink->clock = &clock;
    // One server and group per run. The group starts inactive so all items are added before any
    // report.
    auto server = side.create()->query<Server>();
    AddGroupRequest req;
    req.name = QStringLiteral("DefaultOpcGroup");
    req.active = false;
    // The update rate equals one step, which is the period each Side's change() advances the
    // clock.
    req.requestedUpdateRate = kStepMs;
    quint32 handle = 0, revised = 0;
    std::shared_ptr<ItemMgt> group;
    server->addGroup(req, handle, revised, group);
    std::shared_ptr<ConnectionPoint> point;
    group->query<ConnectionPointContainer>()->findConnectionPoint(InterfaceId::DataCallback, point);
    quint32 cookie = 0;
    point->advise(sink, cookie);

    QList<ItemDef> defs;
    for (int i = 0; i < kItems; ++i) {
        ItemDef d;
        d.itemId = ids[i];
        // Client handles count from 1.
        d.clientHandle = quint32(i + 1);
        defs.append(d);
    }
    QList<ItemResult> results;
    QList<HResult> errors;
    QElapsedTimer t;
    t.start();
    // Times only the adding of all 20,000 items to the inactive group.
    group->addItems(defs, results, errors);
    f.addItemsMs = t.elapsed();
    t.restart();
    GroupStateChange on;
    on.active = true;
    // firstReportMs runs from activation until Sink has counted at least 20,000 item states.
    group->query<GroupStateMgt>()->setState(on, revised);
    pump([&] { return sink->reports >= kItems; });
    f.firstReportMs = t.elapsed();

    // The count restarts here, so f.changes covers only the timed steps.
    sink->reports = 0;
    // A fixed seed gives both sides the same picks and values.
    QRandomGenerator rng(42);
    QList<double> latencies;
    const double cpu0 = processCpuNs();
    const double server0 = side.serverPid ? otherProcessCpuNs(side.serverPid) : 0;
    for (int step = 0; step < kSteps; ++step) {
        const qint64 stepStart = clock.elapsed();
        QStringList changed;
        QList<Variant> values;
        QSet<int> picked;
        // The set makes the 200 picks distinct, so each step changes exactly 200 items, which is
        // the number of reports the wait below expects.
        while (picked.size() < kChangesPerStep)
            picked.insert(int(rng.bounded(kItems)));
        for (int i : picked) {
            changed.append(ids[i]);
            values.append(Variant::fromDouble(rng.generateDouble()));
        }
        const qint64 before = sink->reports;
        // The latency clock starts before change(), so it includes applying the values and, on the
        // bridged side, the calls that carry them.
        const qint64 t0 = clock.nsecsElapsed();
        side.change(changed, values);
        // Waits up to 5 s for the step's 200 reports.
        pump([&] { return sink->reports >= before + kChangesPerStep; }, 5000);
        latencies.append(double(sink->lastDeliveryNs - t0) / 1000.0);
        // Sleeps out the rest of the step so changes go out at 200 per 100 ms of wall time; a step
        // that already used its 100 ms ends at once.
        pump([&] { return clock.elapsed() >= stepStart + kStepMs; }, int(stepStart + kStepMs - clock.elapsed()));
    }
    f.changes = sink->reports;
    // CPU of the whole timed loop, including the waits and the random picks, divided by delivered
    // changes: 0.4 s over 20,000 changes is 20,000 ns. On the in-process side this also includes
    // the simulated server, which runs inside this process.
    f.clientCpuNsPerChange = (processCpuNs() - cpu0) / double(f.changes);
    if (side.serverPid)
        f.serverCpuNsPerChange = (otherProcessCpuNs(side.serverPid) - server0) / double(f.changes);
    std::sort(latencies.begin(), latencies.end());
    double sum = 0;
    for (double l : latencies)
        sum += l;
    f.latencyMeanUs = sum / double(latencies.size());
    f.latencyP50Us = latencies[latencies.size() / 2];
    // With 100 steps, p50 is index 50 and p99 is index 99, which is the largest latency.
    f.latencyP99Us = latencies[qMin(latencies.size() - 1, qsizetype(latencies.size() * 0.99))];
    // Stops callbacks into the sink; the group and server pointers are dropped on return.
    point->unadvise(cookie);
    return f;
}

void print(const char *name, const Figures &f)
{
    std::printf("%s\n", name);
    std::printf("  AddItems of %d items: %lld ms; first report of all items: %lld ms\n", kItems, qint64(f.addItemsMs),
                qint64(f.firstReportMs));
    std::printf("  changes delivered: %lld\n", f.changes);
    std::printf("  client CPU per change: %.0f ns\n", f.clientCpuNsPerChange);
    // Printed only for the bridged side, the only one with a server pid.
    if (f.serverCpuNsPerChange > 0)
        std::printf("  bridge server CPU per change: %.0f ns\n", f.serverCpuNsPerChange);
    std::printf("  change-to-sink latency per step of %d changes: mean %.0f us, p50 %.0f us, p99 %.0f us\n",
                kChangesPerStep, f.latencyMeanUs, f.latencyP50Us, f.latencyP99Us);
}

} // namespace

int main(int argc, char **argv)
{
    benchmachine::reportAtStartAndExit("bridge_bench");
    QTemporaryDir dir;
    // The token lives in the machine settings of this run only.
    qputenv("XDG_CONFIG_DIRS", dir.filePath(QStringLiteral("xdg")).toUtf8());
    // The variable is set before the application and settings exist. opcbridged, started later
    // through QProcess, inherits this environment.
    QCoreApplication app(argc, argv);
    {
        classlib::SettingsStore store = classlib::SettingsStore::machine(true);
        store.writeString(QString::fromLatin1(opcbridge::kSettingsKey), QStringLiteral("Token"), kToken);
    }

    const QString space = dir.filePath(QStringLiteral("space.xml"));
    {
        QFile f(space);
        f.open(QIODevice::WriteOnly);
        // One branch B holding items I0 to I19999, each a double starting at 0, matching the ids
        // built below.
        f.write("<addressSpace><branch name=\"B\">\n");
        for (int i = 0; i < kItems; ++i)
            f.write(QStringLiteral("<item name=\"I%1\" type=\"R8\" value=\"0\"/>\n").arg(i).toUtf8());
        f.write("</branch></addressSpace>\n");
    }
    QStringList ids;
    for (int i = 0; i < kItems; ++i)
        ids.append(QStringLiteral("B\\I%1").arg(i));

    // In process, on a manual clock moved one period per step.
    classlib::ManualClock manual;
    // Registered before the simulated server is created, and cleared before main returns.
    classlib::services().set<classlib::Clock>(&manual);
    SimulatorOptions o;
    o.progId = kProgId;
    o.addressSpaceFile = space;
    auto device = registerSimulatedServer(o);
    Side local;
    local.create = [&] {
        HResult r = E_FAIL;
        return ServerRegistry::instance().createByProgId(kProgId, QString(), r);
    };
    // Sets the values, then moves the clock one group period and ticks the server, so the period
    // has passed when the server runs.
    local.change = [&](const QStringList &changed, const QList<Variant> &values) {
        for (qsizetype i = 0; i < changed.size(); ++i)
            device->setValue(changed[i], values[i]);
        manual.advance(kStepMs);
        device->tick();
    };
    const Figures inProcess = run(local, ids);

    // Through the bridge: opcbridged beside this program, its clock moved the same way.
    QProcess daemon;
    // --port 0 leaves the port choice to the daemon, which prints it. --simulate serves the same
    // address space file under the same ProgID.
    daemon.start(QCoreApplication::applicationDirPath() + QStringLiteral("/opcbridged"),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--test-clock"),
                  QStringLiteral("--simulate"), kProgId + QLatin1Char('=') + space});
    quint16 port = 0;
    QString out;
    static const QRegularExpression re(QStringLiteral("port (\\d+)"));
    // Standard output is collected until "port N" appears. Each wait allows 30 s, and a wait that
    // times out ends the loop with port still 0.
    while (port == 0 && daemon.waitForReadyRead(30000)) {
        out += QString::fromUtf8(daemon.readAllStandardOutput());
        const auto m = re.match(out);
        if (m.hasMatch())
            port = quint16(m.captured(1).toUInt());
    }
    if (port == 0) {
        std::fprintf(stderr, "bridge_bench: opcbridged did not start: %s\n", daemon.readAllStandardError().constData());
        return 1;
    }
    opcbridge::BridgeSettings settings;
    settings.token = kToken;
    settings.callTimeoutMs = 30000;
    std::shared_ptr<Unknown> remote;
    Side bridged;
    // The pid lets run() read the daemon's CPU from /proc.
    bridged.serverPid = daemon.processId();
    bridged.create = [&] {
        HResult r = E_FAIL;
        // Stored in remote so that change() can send its test calls on the same connection.
        remote = opcbridge::createRemoteServer(QStringLiteral("127.0.0.1"), port, kProgId, {}, settings, r);
        return remote;
    };
    // Two calls per step: test.setValues with the changed ids and values, then test.advance by one
    // period. Their replies are not checked.
    bridged.change = [&](const QStringList &changed, const QList<Variant> &values) {
        QCborMap args;
        args[QStringLiteral("progId")] = kProgId;
        args[QStringLiteral("itemIds")] = opcbridge::encodeStrings(changed);
        args[QStringLiteral("values")] = opcbridge::encodeVariants(values);
        QCborMap reply;
        opcbridge::callOnConnection(remote, QStringLiteral("test.setValues"), args, reply);
        QCborMap advance;
        advance[QStringLiteral("ms")] = kStepMs;
        opcbridge::callOnConnection(remote, QStringLiteral("test.advance"), advance, reply);
    };
    const Figures throughBridge = run(bridged, ids);
    // The connection is dropped before the daemon is killed.
    remote.reset();
    daemon.kill();
    daemon.waitForFinished();

    // Derived figures: 200 per 100 ms is 2,000 a second, and 100 steps of 100 ms make 10 s.
    std::printf("bridge_bench: %d items, %d changes/s (%d every %d ms) for %d s, group rate %d ms\n", kItems,
                kChangesPerStep * 1000 / kStepMs, kChangesPerStep, kStepMs, kSteps * kStepMs / 1000, kStepMs);
    print("in process:", inProcess);
    print("through opcbridged on loopback:", throughBridge);
    // A positive difference means the bridged run cost more.
    std::printf("added by the bridge: client CPU %+.0f ns per change, latency %+.0f us mean, %+.0f us p99 "
                "per step\n",
                throughBridge.clientCpuNsPerChange - inProcess.clientCpuNsPerChange,
                throughBridge.latencyMeanUs - inProcess.latencyMeanUs,
                throughBridge.latencyP99Us - inProcess.latencyP99Us);
    // manual lives in this stack frame, so its services entry is cleared before return.
    classlib::services().set<classlib::Clock>(nullptr);
    return 0;
}
