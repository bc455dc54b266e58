// Subscribes 20,000 items of the simulated server in one group, changes 10% of them per
// second of (manual) clock time and reports what the client side pays per change: the
// queued delivery and a sink that keeps value, quality and time per client handle and
// drops unchanged reports, as the OPC core's tags do.

#include "bench/common/BenchMachine.h"
#include "platform/classlib/Clock.h"
#include "platform/opcda/SimulatedServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

using namespace opcda;
using classlib::Variant;

namespace {

constexpr int kItems = 20000;
// 20,000 / 10 gives 2,000 random writes per simulated second, so 60,000 over the 30 seconds;
// indices can repeat within a second, so fewer distinct items may change.
constexpr int kChangesPerSecond = kItems / 10;
constexpr int kSeconds = 30;

// Each client handle's last value, quality and timestamp are kept here; the counters are read by
// main after each processEvents call.
struct TagSink : DataCallback {
    struct Tag {
        Variant value;
        quint16 quality = 0;
        quint64 time = 0;
        bool changed = false;
    };
    QHash<quint32, Tag> tags;
    qint64 reports = 0;
    qint64 applied = 0;
    qint64 handlerNs = 0;

    HResult onDataChange(quint32, quint32, HResult, HResult, const QList<ItemState> &items) override
    {
        QElapsedTimer t;
        t.start();
        for (const ItemState &s : items) {
            ++reports;
            auto it = tags.find(s.clientHandle);
            // Handles with no entry in tags are counted in reports but never applied.
            if (it == tags.end())
                continue;
            // A tag's first report is always applied because changed starts false; after that, a
            // report is dropped only if both quality and value are equal, so a report that differs
            // only in timestamp is dropped.
            if (it->changed && it->quality == s.quality && it->value == s.value)
                continue;
            it->value = s.value;
            it->quality = s.quality;
            it->time = s.timeStamp;
            it->changed = true;
            ++applied;
        }
        // Only the time spent inside the callback is added, so it leaves out the queued dispatch
        // that deliveryNs includes.
        handlerNs += t.nsecsElapsed();
        return S_OK;
    }
    HResult onReadComplete(quint32, quint32, HResult, HResult, const QList<ItemState> &) override { return S_OK; }
    HResult onWriteComplete(quint32, quint32, HResult, const QList<ItemState> &) override { return S_OK; }
    HResult onCancelComplete(quint32, quint32) override { return S_OK; }
};

} // namespace

int main(int argc, char **argv)
{
    benchmachine::reportAtStartAndExit("opcda_bench");
    QCoreApplication app(argc, argv);
    // The manual clock is registered as the Clock service, so time moves only when advance is
    // called; it is unregistered at the end, before it goes out of scope.
    classlib::ManualClock clock;
    classlib::services().set<classlib::Clock>(&clock);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("space.xml"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("<addressSpace><branch name=\"B\">\n");
        for (int i = 0; i < kItems; ++i)
            f.write(QStringLiteral("<item name=\"I%1\" type=\"R8\" value=\"0\"/>\n").arg(i).toUtf8());
        f.write("</branch></addressSpace>\n");
    }
    SimulatorOptions options;
    options.progId = QStringLiteral("Bench.Sim.1");
    options.addressSpaceFile = path;
    auto device = registerSimulatedServer(options);

    HResult r = E_FAIL;
    QElapsedTimer total;
    total.start();
    // loadMs covers creating the server, which includes loading the 20,000-item address space.
    auto server = ServerRegistry::instance().createByProgId(options.progId, QString(), r)->query<Server>();
    const qint64 loadMs = total.elapsed();

    AddGroupRequest req;
    req.name = QStringLiteral("DefaultOpcGroup");
    // The group starts inactive, so adding items does not trigger reports until setState activates
    // it.
    req.active = false;
    req.requestedUpdateRate = 1000;
    quint32 handle = 0, revised = 0;
    std::shared_ptr<ItemMgt> group;
    server->addGroup(req, handle, revised, group);
    auto sink = std::make_shared<TagSink>();
    std::shared_ptr<ConnectionPoint> point;
    group->query<ConnectionPointContainer>()->findConnectionPoint(InterfaceId::DataCallback, point);
    quint32 cookie = 0;
    point->advise(sink, cookie);

    QList<ItemDef> defs;
    for (int i = 0; i < kItems; ++i) {
        ItemDef d;
        d.itemId = QStringLiteral("B\\I%1").arg(i);
        // Handles run from 1 to 20,000. Every handle is put into the sink first, so each report
        // finds its tag.
        d.clientHandle = quint32(i + 1);
        defs.append(d);
        sink->tags.insert(d.clientHandle, {});
    }
    QList<ItemResult> results;
    QList<HResult> errors;
    QElapsedTimer t;
    t.start();
    group->addItems(defs, results, errors);
    const qint64 addItemsMs = t.elapsed();
    GroupStateChange on;
    on.active = true;
    group->query<GroupStateMgt>()->setState(on, revised);
    t.restart();
    // The queued report made on activation is delivered here; firstReports counts how many items
    // it carried.
    QCoreApplication::processEvents();
    const qint64 firstReportMs = t.elapsed();
    const qint64 firstReports = sink->reports;

    // The counters are reset so the per-change figures cover only the timed loop.
    sink->reports = sink->applied = sink->handlerNs = 0;
    // Ids are built before the loop so that string formatting is not counted in serverNs.
    QStringList ids;
    for (int i = 0; i < kItems; ++i)
        ids.append(QStringLiteral("B\\I%1").arg(i));
    // A fixed seed gives the same item and value sequence on every run.
    QRandomGenerator rng(42);
    qint64 serverNs = 0, deliveryNs = 0;
    for (int s = 0; s < kSeconds; ++s) {
        t.restart();
        for (int c = 0; c < kChangesPerSecond; ++c) {
            const int i = int(rng.bounded(kItems));
            device->setValue(ids[i], Variant::fromDouble(rng.generateDouble()));
        }
        // Advancing by the requested 1000 ms rate before tick lets the server scan and collect one
        // second's changes; serverNs covers the writes and the tick.
        clock.advance(1000);
        device->tick();
        serverNs += t.nsecsElapsed();
        t.restart();
        QCoreApplication::processEvents();
        deliveryNs += t.nsecsElapsed();
    }
    // Costs are divided by reports delivered, not by the writes made, so repeated writes to one
    // item within a second are not counted twice.
    const double changes = double(sink->reports);
    std::printf("opcda_bench: %d items, %d changes/s for %d s (manual clock), group rate %u ms\n", kItems,
                kChangesPerSecond, kSeconds, revised);
    std::printf("  load address space + connect: %lld ms\n", qint64(loadMs));
    std::printf("  AddItems of %d items: %lld ms\n", kItems, qint64(addItemsMs));
    std::printf("  first report after activation: %lld items in %lld ms\n", firstReports, firstReportMs);
    std::printf("  reports delivered: %.0f (applied %lld)\n", changes, sink->applied);
    std::printf("  client cost per change, delivery incl. queued dispatch: %.0f ns\n", double(deliveryNs) / changes);
    std::printf("  client cost per change, sink handler alone: %.0f ns\n", double(sink->handlerNs) / changes);
    std::printf("  server cost per change (store + scan + collect): %.0f ns\n", double(serverNs) / changes);
    std::printf("  total wall time: %lld ms\n", qint64(total.elapsed()));
    classlib::services().set<classlib::Clock>(nullptr);
    return 0;
}
