// The road of a value under load: a window with an SVG panel of 3,000 elements, 1,000 of
// them bound to 1,000 items of the simulated server, which changes 1,000 items a second.
// Prints GUI-thread CPU per change, the time from the data-change delivery to the drawn
// frame (median and 99th percentile over 10 ms batches) and the resident memory.

#include "bench/common/BenchMachine.h"
#include "components/schematic/zovOrsan.h"
#include "components/svgpanel/zovSvg.h"
#include "opccore/live/zovOpcAnimateTimer.h"
#include "opccore/live/zovOpcApplication.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Controls.h"
#include "platform/opcda/SimulatedServer.h"
#include "platform/svgengine/SvgView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// 3,000 rectangles drawn, 1,000 of them bound, run for 5 simulated seconds in 10 ms batches.
constexpr int kElements = 3000;
constexpr int kBound = 1000;
constexpr int kSeconds = 5;
constexpr int kBatchMs = 10;

// CPU time of the calling thread only, in milliseconds. It is read on the GUI thread around the
// loop, so work done on other threads is not counted.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Current resident set (VmRSS) in kB, or 0 if the file or the line is missing.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

void write(const QString &path, const QByteArray &text)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
}

} // namespace

int main(int argc, char **argv)
{
    benchmachine::reportAtStartAndExit("live_bench");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    // With the manual clock installed, time moves only through clock.advance, so the "seconds" of
    // the run are sums of advance calls, not wall time.
    classlib::ManualClock clock;
    classlib::services().set<classlib::Clock>(&clock);
    QTemporaryDir dir;
    const QString d = dir.path();

    // The updateRate item is 10, the same as kBatchMs.
    QByteArray space = "<?xml version=\"1.0\"?><addressSpace decimal=\"point\">"
                       "<item name=\"updateRate\" type=\"I4\" access=\"r\" value=\"10\"/><branch name=\"P\">";
    QByteArray svg = "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"750\">";
    QByteArray binding = "<?xml version=\"1.0\"?><OpcWidget LastSelObjName=\"\">";
    // Lays the rectangles out 60 to a row, 20 px apart across and 15 px down. For example e61 sits
    // at x=20, y=15, and the last row (49) is at y=735, inside the 750 px height.
    for (int i = 0; i < kElements; ++i) {
        const QByteArray n = QByteArray::number(i);
        svg += "<rect id=\"e" + n + "\" x=\"" + QByteArray::number((i % 60) * 20) + "\" y=\"" +
               QByteArray::number((i / 60) * 15) + "\" width=\"16\" height=\"12\" fill=\"#808080\"/>";
    }
    // Every third element is bound (e0, e3 … e2997). The sort compares bytes, so the order is
    // "e0", "e102", "e105" … rather than numeric.
    QList<QByteArray> ids;
    for (int i = 0; i < kBound; ++i)
        ids << "e" + QByteArray::number(i * 3);
    std::sort(ids.begin(), ids.end());
    for (int i = 0; i < kBound; ++i)
        space += "<item name=\"V" + QByteArray::number(i) + "\" type=\"I4\" value=\"0\"/>";
    for (const QByteArray &id : ids) {
        // The item is recovered from the id: e2997 gives 2997/3 = 999, so V999. Each bound element
        // therefore has an item of its own.
        const QByteArray item = "V" + QByteArray::number(id.mid(1).toInt() / 3);
        // Each binding has two states setting BrushColor: clRed for the value 1, and clLime for
        // the state with an empty Value.
        binding += "<ListOpcObjs NameObj=\"" + id +
                   "\" OpcName=\"\" VisNoCon=\"true\" VisAsParent=\"true\">"
                   "<ListSetRules OpcName=\"P\\" +
                   item +
                   "\" IsAsString=\"false\" IsBlink=\"false\">"
                   "<ListSetStates IsCheckQuality=\"false\" Value=\"1\" Conditions=\"=\" Flags=\"0\">"
                   "<ListSetProp Name=\"BrushColor\" Value=\"clRed\" NameType=\"\" TypeKind=\"1\" PossibleValues=\"\" "
                   "IsPass=\"false\"/></ListSetStates>"
                   "<ListSetStates IsCheckQuality=\"false\" Value=\"\" Conditions=\"=\" Flags=\"0\">"
                   "<ListSetProp Name=\"BrushColor\" Value=\"clLime\" NameType=\"\" TypeKind=\"1\" PossibleValues=\"\" "
                   "IsPass=\"false\"/></ListSetStates>"
                   "</ListSetRules></ListOpcObjs>";
    }
    space += "</branch></addressSpace>";
    svg += "</svg>";
    binding += "</OpcWidget>";
    write(d + QStringLiteral("/space.xml"), space);
    write(d + QStringLiteral("/big.svg"), svg);
    write(d + QStringLiteral("/big.xml"), binding);
    write(d + QStringLiteral("/Ulvenor.xml"),
          "<?xml version=\"1.0\"?><OpcApplication Version=\"1\" DefaultAliasName=\"sim\">"
          "<ListOpcAliases Name=\"sim\" OpcServerName=\"Bench.Live.1\" HostName=\"\" Separator=\"\\\" "
          "IsAllowWrite=\"true\" IsAutoConnect=\"true\" IntervalPing=\"2000\" IntervalBrowseRead=\"1000\" "
          "IsAutoBrowseConnect=\"true\" UseBridge=\"false\" BridgePort=\"2700\"/></OpcApplication>");

    opcda::SimulatorOptions o;
    // The progId matches OpcServerName in the application file written above.
    o.progId = QStringLiteral("Bench.Live.1");
    o.addressSpaceFile = d + QStringLiteral("/space.xml");
    auto device = opcda::registerSimulatedServer(o);

    initSvgPanels();
    initOrsanPanels();
    TzovOpcApplication *app = createOpcApplication();
    app->setCommandLine({});
    app->setProjectPath(d + QLatin1Char('/'));
    // Measured after the application object exists but before the window, so the later figures
    // show what the window and its bindings add.
    const long rssBefore = residentKb();
    auto *form = new TForm;
    form->setName(QStringLiteral("BenchForm"));
    form->resize(1200, 750);
    auto *panel = new TzovSvgPanel(form);
    panel->setParentControl(form);
    panel->setBounds(0, 0, 1200, 750);
    panel->SetFilePath(d);
    panel->setFileName(QStringLiteral("big.svg"));
    form->show();
    QCoreApplication::processEvents();
    app->Start(true);
    app->AddForm(form);
    // Five warm-up ticks of 20 ms let the connection and the subscriptions settle before the
    // bound-memory reading. They stay outside the timed loop.
    for (int i = 0; i < 5; ++i) {
        clock.advance(20);
        device->tick();
        QCoreApplication::processEvents();
    }
    const long rssBound = residentKb();

    std::vector<double> latencies;
    const double cpuStart = threadCpuMs();
    int changes = 0;
    int value = 1;
    // 1000 changes a second × 10 ms / 1000 = 10 changes per batch; 5 s × 1000 / 10 = 500 batches,
    // so 5,000 changes in all.
    const int perBatch = 1000 * kBatchMs / 1000;
    for (int batch = 0; batch < kSeconds * 1000 / kBatchMs; ++batch) {
        for (int k = 0; k < perBatch; ++k) {
            // Items are written in order 0 to 999, so each item changes once every 100 batches,
            // one simulated second.
            const int item = (batch * perBatch + k) % kBound;
            device->setValue(QStringLiteral("P\\V%1").arg(item), classlib::Variant::fromInt(value));
            ++changes;
        }
        // Flips the value after the last batch of each pass, when batch × 10 mod 1000 is 990
        // (batches 99, 199 …). One pass writes 1 to every item and the next writes 0, so every
        // write is a real change from the item's previous value; the first pass changes the
        // initial 0 to 1.
        if ((batch * perBatch) % kBound == kBound - perBatch)
            value = 1 - value;
        clock.advance(kBatchMs);
        // Only the tick, the event loop pass and the repaint are timed. setValue and the clock
        // advance happen before the timer starts.
        QElapsedTimer t;
        t.start();
        device->tick();
        QCoreApplication::processEvents(); // data-change callbacks: the road of a value
        if (svgengine::SvgView *view = panel->HandleSvgWidget())
            view->repaint(); // the frame that shows the changes
        latencies.push_back(t.nsecsElapsed() / 1e6);
        // Every tenth batch (100 simulated ms) the animate timer is fired by hand, after the
        // latency reading. Its cost enters the CPU figure but not the latencies.
        if (batch % 10 == 9)
            app->AnimateTimer()->Timer();
    }
    const double cpuMs = threadCpuMs() - cpuStart;
    std::sort(latencies.begin(), latencies.end());
    // With 500 samples, the median is index 250, and the p99 index is size_t(495) = 495, the fifth
    // largest.
    const double median = latencies[latencies.size() / 2];
    const double p99 = latencies[size_t(latencies.size() * 0.99)];
    std::printf("changes: %d in %d simulated seconds, %d bound of %d elements\n", changes, kSeconds, kBound, kElements);
    // CPU ms per change × 1000 changes a second gives ms per second, and dividing by 10 turns that
    // into percent of 1000 ms. For example 0.05 ms gives 50 ms/s, which prints as 5.0%.
    std::printf("GUI-thread CPU per change: %.3f ms (%.1f%% of one core at 1000 changes/s)\n", cpuMs / changes,
                cpuMs / changes * 1000.0 / 10.0);
    std::printf("delivery to drawn frame per %d ms batch: median %.2f ms, p99 %.2f ms\n", kBatchMs, median, p99);
    std::printf("resident memory: %ld kB before the window, %ld kB bound, %ld kB after the run\n", rssBefore, rssBound,
                residentKb());
    // The form goes before the OPC application is freed, and the panel kinds are finalized after
    // both.
    delete form;
    freeOpcApplication();
    finalizeOrsanPanels();
    finalizeSvgPanels();
    classlib::services().set<classlib::Clock>(nullptr);
    return 0;
}
