// 20,000 subscribed items and 2,000 changes a second through the simulated server: what the
// client spends per change, and what a subscription costs in memory.

#include "bench/common/BenchMachine.h"
#include "opccore/client/zovOpcAlias.h"
#include "platform/classlib/Clock.h"
#include "platform/opcda/SimulatedServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

constexpr int kItems = 20000;
constexpr int kChangesPerSecond = 2000;
// The group reports at the server's rate; 2,000 changes a second is 1,000 per 500 ms report.
constexpr int kUpdateRateMs = 500;
constexpr int kChangesPerReport = kChangesPerSecond * kUpdateRateMs / 1000;

QString itemId(int i)
{
    return QStringLiteral("B%1\\I%2").arg(i / 1000).arg(i % 1000);
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

struct Setup {
    QTemporaryDir dir;
    classlib::ManualClock clock;
    std::shared_ptr<opcda::SimDevice> device;
    std::unique_ptr<TzovOpcAlias> alias;
    std::vector<std::unique_ptr<TzovOpcItemTag>> tags;
    long long notified = 0;
    double bytesPerItem = 0;

    Setup()
    {
        classlib::services().set<classlib::Clock>(&clock);
        QFile file(dir.filePath(QStringLiteral("space.xml")));
        file.open(QIODevice::WriteOnly);
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<addressSpace>\n"
                         "<item name=\"updateRate\" type=\"I4\" access=\"r\" value=\"500\"/>\n";
        for (int b = 0; b < kItems / 1000; ++b) {
            xml += "<branch name=\"B" + QByteArray::number(b) + "\">\n";
            for (int i = 0; i < 1000; ++i)
                xml += "<item name=\"I" + QByteArray::number(i) + "\" type=\"R8\" value=\"0\"/>\n";
            xml += "</branch>\n";
        }
        xml += "</addressSpace>\n";
        file.write(xml);
        file.close();

        opcda::SimulatorOptions o;
        o.progId = QStringLiteral("Bench.Core.1");
        o.addressSpaceFile = file.fileName();
        device = opcda::registerSimulatedServer(o);
        alias = std::make_unique<TzovOpcAlias>(QStringLiteral("bench"), o.progId, QString(), QLatin1Char('\\'), true,
                                               false, 2000, 1000, true, false, 2700);
        alias->Connect();
        pump();

        // Server-side item state is counted too: the simulator keeps one record per item of
        // every group, about as large as a real server's.
        const size_t before = heapInUse();
        tags.reserve(kItems);
        for (int i = 0; i < kItems; ++i) {
            tags.push_back(std::make_unique<TzovOpcItemTag>());
            alias->AddItemTag(
                tags.back().get(), itemId(i), 0, {}, {},
                [this](TzovOpcItemTag *, const classlib::Variant &, quint16, classlib::TDateTime) { ++notified; }, {},
                true);
        }
        pump();
        bytesPerItem = double(heapInUse() - before) / kItems;
    }

    void pump()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

// The whole road: the server's report, the queued delivery, the group, the tags, the
// subscribers. The values are set outside the timing.
void BM_ChangesThroughSimulatedServer(benchmark::State &state)
{
    Setup &s = setup();
    int next = 0;
    double value = 1;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kChangesPerReport; ++i, next = (next + 1) % kItems)
            s.device->setValue(itemId(next), classlib::Variant::fromDouble(value));
        value += 1;
        s.clock.advance(kUpdateRateMs);
        state.ResumeTiming();
        s.device->tick();
        s.pump();
    }
    state.SetItemsProcessed(state.iterations() * kChangesPerReport);
    state.counters["bytes_per_subscribed_item"] = s.bytesPerItem;
    state.counters["subscribed"] = double(s.alias->DefaultOpcGroup()->ListConnectedTag()->Count());
}
BENCHMARK(BM_ChangesThroughSimulatedServer)->Unit(benchmark::kMicrosecond);

// The client's own part: one report of 1,000 changed items handed to the group.
void BM_ClientDataChange(benchmark::State &state)
{
    Setup &s = setup();
    TzovOpcListTag *connected = s.alias->DefaultOpcGroup()->ListConnectedTag();
    QList<opcda::ItemState> report(kChangesPerReport);
    double value = 1e6;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kChangesPerReport; ++i) {
            report[i].clientHandle = connected->Get((i * 19) % connected->Count())->ClientHandle();
            report[i].value = classlib::Variant::fromDouble(value);
            report[i].quality = 0xC0;
            report[i].timeStamp = opcda::fileTimeNow();
        }
        value += 1;
        state.ResumeTiming();
        s.alias->DefaultOpcGroup()->DoDataChange(report);
    }
    state.SetItemsProcessed(state.iterations() * kChangesPerReport);
}
BENCHMARK(BM_ClientDataChange)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchmachine::reportAtStartAndExit("opccore_bench");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
