// Speed of the SVG engine on a large generated drawing: one animation tick (500 elements
// changing colour or text, then the frame), the same tick done the plain way (the whole
// document written out, parsed again and rendered), and load with the first render.
// Prints a summary of medians first, then Google Benchmark's own figures. BENCH_TICK_LOG=1
// also prints every measured tick on stderr: wall, calling thread and process CPU, and
// whether it redrew holes (first changes of undeclared elements). BENCH_BUSY=n compares the
// engine's team with the engine alone while n of the run's cores are busy with other
// processes (see busyCoresTable). BENCH_WRITES=1 prints the property writes of a tick alone
// (writesTable).

#include "bench/common/BenchMachine.h"
#include "platform/svgengine/SvgEngine.h"
#include "platform/svgengine/SvgView.h"
#include "platform/svgengine/WorkTeam.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThreadPool>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <sched.h>
#include <unistd.h>
#include <vector>

using namespace svgengine;

namespace {

constexpr int shapeCount = 3000, textCount = 3000, changing = 500;
const QSize viewSize(1600, 1000);

// An Inkscape-style drawing: a layer per 500 shapes, each cell a group with a shape and
// its label; a few clones and transforms as real diagrams have.
QString drawing()
{
    QString s;
    s += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                        "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" "
                        "xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\" "
                        "width=\"2000\" height=\"1250\" viewBox=\"0 0 2000 1250\" id=\"svg1\">\n"
                        "<sodipodi:namedview id=\"nv\" pagecolor=\"#ffffff\"/>\n"
                        "<defs id=\"defs1\"><linearGradient id=\"g1\"><stop offset=\"0\" style=\"stop-color:#ccc\"/>"
                        "<stop offset=\"1\" style=\"stop-color:#888\"/></linearGradient></defs>\n");
    for (int i = 0; i < shapeCount; ++i) {
        if (i % 500 == 0) {
            if (i)
                s += QStringLiteral("</g>\n");
            s += QStringLiteral("<g inkscape:groupmode=\"layer\" inkscape:label=\"Слой %1\" id=\"layer%1\" "
                                "transform=\"translate(0,%2)\">\n")
                     .arg(i / 500)
                     .arg((i / 500) * 200);
        }
        const int x = (i % 60) * 33 + 5, y = ((i % 500) / 60) * 24 + 5;
        s += QStringLiteral("<g id=\"cell%1\">").arg(i);
        if (i % 3 == 0)
            s += QStringLiteral("<rect id=\"s%1\" x=\"%2\" y=\"%3\" width=\"20\" height=\"10\" rx=\"2\" "
                                "style=\"fill:#33aa33;stroke:#000000;stroke-width:0.8\"/>")
                     .arg(i)
                     .arg(x)
                     .arg(y);
        else if (i % 3 == 1)
            s += QStringLiteral("<circle id=\"s%1\" cx=\"%2\" cy=\"%3\" r=\"5\" "
                                "style=\"fill:url(#g1);stroke:#202020;stroke-width:0.8\"/>")
                     .arg(i)
                     .arg(x + 10)
                     .arg(y + 5);
        else
            s += QStringLiteral("<path id=\"s%1\" d=\"m %2,%3 h 20 l -10,10 z\" "
                                "style=\"fill:#cc3333;stroke:#000000;stroke-width:0.8\"/>")
                     .arg(i)
                     .arg(x)
                     .arg(y);
        s += QStringLiteral(
                 "<text id=\"t%1\" x=\"%2\" y=\"%3\" style=\"font-size:7px;font-family:sans-serif;fill:#000000\">"
                 "<tspan sodipodi:role=\"line\" id=\"ts%1\" x=\"%2\" y=\"%3\">%4</tspan></text></g>\n")
                 .arg(i)
                 .arg(x)
                 .arg(y + 19)
                 .arg(i * 7 % 1000);
    }
    s += QStringLiteral("</g>\n</svg>\n");
    return s;
}

// Element ids are made once, as bindings keep theirs; values are made for each change, as
// they come from the server.
const QString &cellId(char kind, int i)
{
    static std::vector<QString> shapes, texts;
    std::vector<QString> &ids = kind == 's' ? shapes : texts;
    if (size_t(i) >= ids.size()) {
        const size_t from = ids.size();
        ids.resize(size_t(i) + 1);
        for (size_t k = from; k < ids.size(); ++k)
            ids[k] = QLatin1Char(kind) + QString::number(k);
    }
    return ids[size_t(i)];
}

// The k-th change of a tick on cell i: even ones a fill colour, odd ones a caption.
void changeCell(SvgView &view, int tick, int k, int i)
{
    if (k % 2 == 0)
        view.setSvgProperty(PropertyKind::BrushColor, cellId('s', i),
                            QString::number(qint32(0xFF000000u | quint32((tick * 40 + k) * 2654435761u & 0xFFFFFF))),
                            false);
    else
        view.setSvgProperty(PropertyKind::TextCaption, cellId('t', i), QString::number((tick * 13 + k) % 10000), false);
}

struct Scene {
    QString text = drawing();
    int tick = 0;
    void change(SvgView &view)
    {
        ++tick;
        for (int k = 0; k < changing; ++k)
            changeCell(view, tick, k, (k * 11) % shapeCount);
    }
};

Scene &scene()
{
    static Scene s;
    return s;
}

long rssKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const auto parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * 4 : 0;
}

// The cores this process may run on.
std::vector<int> usableCores()
{
    std::vector<int> cores;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set))
                cores.push_back(c);
    return cores;
}

// The machine the figures come from: a ratio against the browser means little without the
// processor, the cores both sides could use and what else was running.
void printMachine()
{
    QByteArray model = "unknown processor";
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (cpuinfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : cpuinfo.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                model = line.mid(line.indexOf(':') + 1).trimmed();
                break;
            }
        }
    }
    const std::vector<int> usable = usableCores();
    QByteArray cores;
    for (int c : usable)
        cores += (cores.isEmpty() ? "" : ",") + QByteArray::number(c);
    QByteArray load = "unknown";
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (loadavg.open(QIODevice::ReadOnly))
        load = loadavg.readAll().split(' ').mid(0, 3).join(' ');
    std::printf("Machine: %s; %d of %ld cores usable by this run (%s), %d threads in the engine's team; load "
                "average %s; the browser side inherits the same cores\n",
                model.constData(), int(usable.size()), sysconf(_SC_NPROCESSORS_ONLN), cores.constData(),
                WorkTeam::current().threadCount(), load.constData());
    std::fflush(stdout);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void naiveTick(SvgView &view)
{
    // The plain way: write the whole tree out, parse it again, render all of it.
    const QByteArray text = view.document().serialize(nullptr, true);
    const QImage img = SvgRenderer::renderText(text, viewSize, view.renderer().docPxToDevice(), Qt::white,
                                               {true, false, false}, view.document().intrinsicSize());
    benchmark::DoNotOptimize(img.constBits());
}

void summary()
{
    Scene &sc = scene();
    const long before = rssKb();
    QElapsedTimer t;
    t.start();
    SvgView view;
    view.resize(viewSize);
    view.setSvgText(sc.text);
    const double loadMs = t.nsecsElapsed() / 1e6;
    view.renderFrame();
    const double firstMs = t.nsecsElapsed() / 1e6;
    const long afterLoad = rssKb();
    // Warm-up: the changing elements become units once.
    for (int i = 0; i < 3; ++i) {
        sc.change(view);
        view.renderFrame();
    }
    std::vector<double> ticks, setOnly, naive;
    for (int i = 0; i < 30; ++i) {
        t.restart();
        sc.change(view);
        const double s = t.nsecsElapsed() / 1e6;
        view.renderFrame();
        ticks.push_back(t.nsecsElapsed() / 1e6);
        setOnly.push_back(s);
    }
    for (int i = 0; i < 7; ++i) {
        sc.change(view);
        t.restart();
        naiveTick(view);
        naive.push_back(t.nsecsElapsed() / 1e6 + setOnly[i]);
    }
    const long afterTicks = rssKb();
    std::printf("drawing: %d shapes, %d texts, %d changing per tick, view %dx%d, %d threads\n", shapeCount, textCount,
                changing, viewSize.width(), viewSize.height(), QThreadPool::globalInstance()->maxThreadCount());
    std::printf("load (parse into the tree): %.1f ms\n", loadMs);
    std::printf("load + first render:        %.1f ms\n", firstMs);
    std::printf("tick, median of 30:         %.2f ms (property changes %.2f ms)\n", median(ticks), median(setOnly));
    std::printf("naive tick, median of 7:    %.2f ms\n", median(naive));
    std::printf("tick / naive:               %.3f\n", median(ticks) / median(naive));
    std::printf("units (separately drawn):   %d\n", view.renderer().unitCount());
    std::printf("memory of one view:         %ld KiB after load and render, %ld KiB after ticks\n", afterLoad - before,
                afterTicks - before);
    std::fflush(stdout);
}

// ---- tick series: changed elements per tick, fixed and moving sets ----

// The browser comparison page's drawing: 3,000 rects and 3,000 texts without a font
// family on a 1920x1080 page.
QString pageDrawing()
{
    QString s = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1920\" height=\"1080\" "
                               "viewBox=\"0 0 1920 1080\">\n");
    for (int i = 0; i < 3000; ++i) {
        const int x = (i % 60) * 32, y = (i / 60) * 21;
        s += QStringLiteral("<rect id=\"s%1\" x=\"%2\" y=\"%3\" width=\"30\" height=\"8\" fill=\"#33aa33\"/>"
                            "<text id=\"t%1\" x=\"%2\" y=\"%4\" font-size=\"9\" fill=\"#000\">%5</text>\n")
                 .arg(i)
                 .arg(x)
                 .arg(y + 1)
                 .arg(y + 19)
                 .arg(i * 7 % 1000);
    }
    s += QStringLiteral("</svg>\n");
    return s;
}

struct Figures {
    double median = 0, p90 = 0, p99 = 0, mainCpu = 0, cpu = 0;
    // The calling thread's CPU at the p99: a slow tick whose CPU stayed at the median was
    // the machine's (the thread waited for a core), not the engine's.
    double mainCpuP99 = 0;
    int baseRenders = 0, holeRenders = 0;
};

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

double cpuMs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// count elements change per tick: half get a fill colour, half a caption. A fixed set is
// the same elements every tick; a moving set takes the next elements each tick, so most
// ticks change elements for the first time.
// Every measured tick of several series, pooled.
struct Samples {
    std::vector<double> wall, cpu;
};

Figures tickSeries(const QString &text, QSize size, int elements, int count, bool moving, bool declare, int ticks,
                   Samples *pool = nullptr)
{
    SvgView view;
    view.resize(size);
    view.setSvgText(text);
    if (declare) {
        QStringList ids;
        for (int i = 0; i < elements; ++i)
            ids << QStringLiteral("s%1").arg(i) << QStringLiteral("t%1").arg(i);
        view.setChangingElements(ids);
    }
    view.renderFrame();
    int tick = 0;
    auto change = [&] {
        ++tick;
        const int start = moving ? (tick * count / 2 * 7) % elements : 0;
        for (int k = 0; k < count; ++k)
            changeCell(view, tick, k, (start + (k / 2) * 7 + (k % 2) * 3) % elements);
        view.renderFrame();
    };
    for (int i = 0; i < 3; ++i)
        change();
    const int bases = view.renderer().baseRenderCount(), holes = view.renderer().holeRenderCount();
    std::vector<double> wall, mainCpu, cpu;
    QElapsedTimer t;
    for (int i = 0; i < ticks; ++i) {
        const int holes0 = view.renderer().holeRenderCount();
        // Read before the clocks start: a tick's faults tell a first touch of new memory from work.
        const long faults0 = benchmachine::selfUsage().minorFaults;
        const double m0 = cpuMs(CLOCK_THREAD_CPUTIME_ID), c0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        t.restart();
        change();
        wall.push_back(t.nsecsElapsed() / 1e6);
        mainCpu.push_back(cpuMs(CLOCK_THREAD_CPUTIME_ID) - m0);
        cpu.push_back(cpuMs(CLOCK_PROCESS_CPUTIME_ID) - c0);
        if (qEnvironmentVariableIsSet("BENCH_TICK_LOG"))
            std::fprintf(stderr, "tick %d wall %.3f main %.3f cpu %.3f holes %d faults %ld\n", i, wall.back(),
                         mainCpu.back(), cpu.back(), view.renderer().holeRenderCount() - holes0,
                         benchmachine::selfUsage().minorFaults - faults0);
    }
    if (pool) {
        pool->wall.insert(pool->wall.end(), wall.begin(), wall.end());
        pool->cpu.insert(pool->cpu.end(), cpu.begin(), cpu.end());
    }
    Figures f;
    f.median = percentile(wall, 0.5);
    f.p90 = percentile(wall, 0.9);
    f.p99 = percentile(wall, 0.99);
    f.mainCpu = percentile(mainCpu, 0.5);
    f.mainCpuP99 = percentile(mainCpu, 0.99);
    f.cpu = percentile(cpu, 0.5);
    f.baseRenders = view.renderer().baseRenderCount() - bases;
    f.holeRenders = view.renderer().holeRenderCount() - holes;
    return f;
}

// Engine figures by changes per tick and set (0 fixed, 1 moving, 2 moving declared).
using Table = std::map<std::pair<int, int>, Figures>;

// BENCH_RUNS=n measures each row n times in a fresh view (one line each, the run's number
// in the first column) and ends with the worst p99 / median of each row: the tail goal holds
// only when it holds in every run.
Table tickTable(const char *title, const QString &text, QSize size, int elements, int ticks)
{
    const int runs = std::max(1, qEnvironmentVariableIntValue("BENCH_RUNS"));
    std::printf("\n%s (view %dx%d, %d ticks after 3 warm-up ticks, %d run(s) of each row)\n", title, size.width(),
                size.height(), ticks, runs);
    std::printf(
        "| run | changes/tick | set | median | p90 | p99 | p99 / median | main thread CPU, median / p99 | CPU | "
        "base / tile renders |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    std::map<std::pair<int, int>, double> worst;
    struct Set {
        const char *name;
        bool moving, declare;
    } sets[] = {{"fixed", false, false}, {"moving", true, false}, {"moving, declared", true, true}};
    // BENCH_COUNT and BENCH_SET (0 fixed, 1 moving, 2 moving declared) pick one row, for profiling.
    const int onlyCount = qEnvironmentVariableIntValue("BENCH_COUNT");
    const int onlySet = qEnvironmentVariableIsSet("BENCH_SET") ? qEnvironmentVariableIntValue("BENCH_SET") : -1;
    Table table;
    for (int count : {50, 500, 1000, 2000}) {
        if (onlyCount && count != onlyCount)
            continue;
        for (const Set &set : sets) {
            if (onlySet >= 0 && &set - sets != onlySet)
                continue;
            for (int run = 1; run <= runs; ++run) {
                const Figures f = tickSeries(text, size, elements, count, set.moving, set.declare, ticks);
                table[{count, int(&set - sets)}] = f;
                const double ratio = f.median > 0 ? f.p99 / f.median : 0;
                double &w = worst[{count, int(&set - sets)}];
                w = std::max(w, ratio);
                std::printf(
                    "| %d | %d | %s | %.2f ms | %.2f ms | %.2f ms | %.2f | %.2f / %.2f ms | %.2f ms | %d / %d |\n", run,
                    count, set.name, f.median, f.p90, f.p99, ratio, f.mainCpu, f.mainCpuP99, f.cpu, f.baseRenders,
                    f.holeRenders);
                std::fflush(stdout);
            }
        }
    }
    static const char *const names[] = {"fixed", "moving", "moving, declared"};
    std::printf("\nWorst p99 / median of %d run(s): ", runs);
    for (const auto &[key, ratio] : worst)
        std::printf("%d %s %.2f%s; ", key.first, names[key.second], ratio, ratio > 2 ? " (over 2)" : "");
    std::printf("\n");
    std::fflush(stdout);
    return table;
}

// BENCH_WRITES=1: the property writes of a tick alone (finding the element by its id, the
// write, the renderer told), page drawing, 1,000 changes (or BENCH_COUNT's) a tick; the frame
// between the ticks is drawn but not measured.
void writesTable(int ticks)
{
    const int count =
        qEnvironmentVariableIntValue("BENCH_COUNT") > 0 ? qEnvironmentVariableIntValue("BENCH_COUNT") : 1000;
    std::printf("\nProperty writes of a tick, page drawing, %d changes per tick (%d ticks after 3 warm-up ticks)\n",
                count, ticks);
    std::printf("| set | writes median | writes p99 | calling thread CPU of the writes | whole tick median |\n");
    std::printf("|---|---|---|---|---|\n");
    const int elements = 3000;
    for (const bool moving : {false, true}) {
        SvgView view;
        view.resize(QSize(1920, 1080));
        view.setSvgText(pageDrawing());
        view.renderFrame();
        std::vector<double> writes, cpu, whole;
        QElapsedTimer t;
        for (int tick = 1; tick <= ticks + 3; ++tick) {
            const int start = moving ? (tick * count / 2 * 7) % elements : 0;
            const double c0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
            t.restart();
            for (int k = 0; k < count; ++k)
                changeCell(view, tick, k, (start + (k / 2) * 7 + (k % 2) * 3) % elements);
            const double w = t.nsecsElapsed() / 1e6, c = cpuMs(CLOCK_THREAD_CPUTIME_ID) - c0;
            view.renderFrame();
            if (tick > 3) {
                writes.push_back(w);
                cpu.push_back(c);
                whole.push_back(t.nsecsElapsed() / 1e6);
            }
        }
        std::printf("| %s | %.2f ms | %.2f ms | %.2f ms | %.2f ms |\n", moving ? "moving" : "fixed",
                    percentile(writes, 0.5), percentile(writes, 0.99), percentile(cpu, 0.5), percentile(whole, 0.5));
        std::fflush(stdout);
    }
}

// The browser page's rows as the runner prints them: | count | fixed or moving | median ms | p90 ms | p99 ms | ...
Table browserTable(const QByteArray &output)
{
    Table table;
    static const QRegularExpression row(
        QStringLiteral("^\\| (\\d+) \\| (fixed|moving) \\| ([\\d.]+) ms \\| ([\\d.]+) ms \\| ([\\d.]+) ms"));
    for (const QByteArray &line : output.split('\n')) {
        const auto m = row.match(QString::fromUtf8(line));
        if (!m.hasMatch())
            continue;
        Figures f;
        f.median = m.captured(3).toDouble();
        f.p90 = m.captured(4).toDouble();
        f.p99 = m.captured(5).toDouble();
        table[{m.captured(1).toInt(), m.captured(2) == QLatin1String("moving") ? 1 : 0}] = f;
    }
    return table;
}

// How many times faster the engine is than the browser page, measured in the same run, and
// how far the engine's slow ticks are from its median.
bool ratioTable(const Table &engine, const Table &browser, const QString &counts)
{
    const QStringList asked = counts.split(QLatin1Char(','), Qt::SkipEmptyParts);
    bool complete = true;
    std::printf("\nBrowser / engine (page drawing, same run; the browser has no declared set: its moving set is "
                "compared with both)\n");
    std::printf("| changes/tick | set | median | p90 | p99 | engine p90 / median | engine p99 / median |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    static const char *const names[] = {"fixed", "moving", "moving, declared"};
    for (const auto &[key, e] : engine) {
        if (!asked.contains(QString::number(key.first)))
            continue; // not asked of the browser
        const auto b = browser.find({key.first, std::min(key.second, 1)});
        if (b == browser.end() || e.median <= 0) {
            std::fprintf(stderr, "no browser figure for %d changes, %s: the ratio table is incomplete\n", key.first,
                         names[key.second]);
            complete = false;
            continue;
        }
        std::printf("| %d | %s | %.1f | %.1f | %.1f | %.2f | %.2f |\n", key.first, names[key.second],
                    b->second.median / e.median, b->second.p90 / e.p90, b->second.p99 / e.p99, e.p90 / e.median,
                    e.p99 / e.median);
    }
    std::fflush(stdout);
    return complete;
}

// ---- other programs on the engine's cores ----

// A program started on one core only.
void startOnCore(QProcess &process, int core, const QString &program, const QStringList &arguments)
{
    process.setChildProcessModifier([core] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        sched_setaffinity(0, sizeof one, &one);
    });
    process.start(program, arguments);
    process.waitForStarted(-1);
}

void printChoices(const char *when)
{
    std::printf("helpers each loop of the frame took (%s):", when);
    for (const auto &[site, helpers] : WorkTeam::current().choices())
        std::printf(" %s %d;", site.c_str(), helpers);
    std::printf("\n");
}

// BENCH_BUSY=n: the page drawing's 1,000-change ticks (or BENCH_COUNT's) with the engine's team against the
// same ticks on the calling thread alone, first on free cores, then with n of the cores this
// run may use busy with other processes (an endless shell loop on each). The team and the
// caller alone take turns in blocks of ticks, so a change of the machine's speed during the
// run (a shared host) falls on both.
bool busyCoresTable(int busy, int ticks)
{
    const std::vector<int> cores = usableCores();
    if (int(cores.size()) < busy + 1 || WorkTeam::current().threadCount() < 2) {
        std::fprintf(stderr, "BENCH_BUSY=%d needs at least %d usable cores, this run has %zu\n", busy, busy + 1,
                     cores.size());
        return false;
    }
    // BENCH_COUNT picks another number of changes per tick.
    const int count =
        qEnvironmentVariableIntValue("BENCH_COUNT") > 0 ? qEnvironmentVariableIntValue("BENCH_COUNT") : 1000;
    constexpr int rounds = 5;
    const int block = std::max(5, ticks / rounds);
    const QString page = pageDrawing();
    WorkTeam &team = WorkTeam::current();
    static const char *const names[] = {"fixed", "moving", "moving, declared"};
    struct Row {
        Samples alone, team;
    };
    auto measure = [&](Row(&rows)[3]) {
        for (int round = 0; round < rounds; ++round) {
            for (int set = 0; set < 3; ++set) {
                for (const bool alone : {round % 2 == 0, round % 2 != 0}) {
                    team.setMostHelpers(alone ? 0 : team.threadCount() - 1);
                    tickSeries(page, QSize(1920, 1080), 3000, count, set > 0, set == 2, block,
                               alone ? &rows[set].alone : &rows[set].team);
                }
            }
        }
        team.setMostHelpers(team.threadCount() - 1);
    };
    Row free[3], loaded[3];
    measure(free);
    printChoices("free cores");
    std::vector<std::unique_ptr<QProcess>> loads;
    for (int i = 0; i < busy; ++i) {
        loads.push_back(std::make_unique<QProcess>());
        startOnCore(*loads.back(), cores[cores.size() - 1 - size_t(i)], QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
    }
    measure(loaded);
    printChoices("busy cores");
    for (auto &load : loads) {
        load->kill();
        load->waitForFinished(-1);
    }
    std::printf("\nThe team of %d threads against the calling thread alone, %d changes per tick, medians of %d "
                "ticks each taken in turns; in the last three columns %d of the %zu cores run another process's "
                "busy loop\n",
                team.threadCount(), count, rounds * block, busy, cores.size());
    std::printf(
        "| set | alone | team | team CPU / alone CPU | alone, busy | team, busy | team, busy / alone, busy |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (int set = 0; set < 3; ++set) {
        const Samples &a = free[set].alone, &t = free[set].team, &ab = loaded[set].alone, &tb = loaded[set].team;
        std::printf("| %s | %.2f ms | %.2f ms | %.2f | %.2f ms | %.2f ms | %.2f |\n", names[set],
                    percentile(a.wall, 0.5), percentile(t.wall, 0.5), percentile(t.cpu, 0.5) / percentile(a.cpu, 0.5),
                    percentile(ab.wall, 0.5), percentile(tb.wall, 0.5),
                    percentile(tb.wall, 0.5) / percentile(ab.wall, 0.5));
    }
    std::fflush(stdout);
    return true;
}

void BM_Tick(benchmark::State &state)
{
    SvgView view;
    view.resize(viewSize);
    view.setSvgText(scene().text);
    view.renderFrame();
    for (int i = 0; i < 3; ++i) {
        scene().change(view);
        view.renderFrame();
    }
    for (auto _ : state) {
        scene().change(view);
        benchmark::DoNotOptimize(view.renderFrame().constBits());
    }
}
BENCHMARK(BM_Tick)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_NaiveTick(benchmark::State &state)
{
    SvgView view;
    view.resize(viewSize);
    view.setSvgText(scene().text);
    view.renderFrame();
    for (auto _ : state) {
        scene().change(view);
        naiveTick(view);
    }
}
BENCHMARK(BM_NaiveTick)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_LoadAndFirstRender(benchmark::State &state)
{
    for (auto _ : state) {
        SvgView view;
        view.resize(viewSize);
        view.setSvgText(scene().text);
        benchmark::DoNotOptimize(view.renderFrame().constBits());
    }
}
BENCHMARK(BM_LoadAndFirstRender)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    benchmachine::reportAtStartAndExit("svgengine_bench");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("BENCH_THREADS"))
        QThreadPool::globalInstance()->setMaxThreadCount(qEnvironmentVariableIntValue("BENCH_THREADS"));
    printMachine();
    const int ticks = qEnvironmentVariableIsSet("BENCH_TICKS") ? qEnvironmentVariableIntValue("BENCH_TICKS") : 40;
    if (qEnvironmentVariableIsSet("BENCH_BUSY"))
        return busyCoresTable(qEnvironmentVariableIntValue("BENCH_BUSY"), ticks) ? 0 : 1;
    if (qEnvironmentVariableIsSet("BENCH_WRITES")) {
        writesTable(ticks);
        return 0;
    }
    if (!qEnvironmentVariableIsSet("BENCH_TABLES_ONLY"))
        summary();
    const int drawing = qEnvironmentVariableIsSet("BENCH_DRAWING") ? qEnvironmentVariableIntValue("BENCH_DRAWING") : -1;
    if (drawing != 1)
        tickTable("Editor-style drawing", scene().text, viewSize, shapeCount, ticks);
    Table page;
    if (drawing != 0)
        page = tickTable("Browser page drawing (3,000 rects, 3,000 texts without font family)", pageDrawing(),
                         QSize(1920, 1080), 3000, ticks);
    if (drawing != 0 && qEnvironmentVariableIsSet("BENCH_BROWSER")) {
        // The same drawing and changes in headless Chromium, in the same run.
        const QString counts = qEnvironmentVariableIsSet("BENCH_COUNT") ? qEnvironmentVariable("BENCH_COUNT")
                                                                        : QStringLiteral("50,500,1000,2000");
        std::printf(
            "\nThe same page in headless Chromium (rAF to rAF, frame rate unlimited, %d ticks after 3 warm-up ticks)\n",
            ticks);
        std::fflush(stdout);
        QProcess browser;
        browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        browser.start(QStringLiteral("python3"),
                      {QStringLiteral(SVGBENCH_BROWSER_RUNNER), counts, QString::number(ticks)});
        browser.waitForFinished(-1);
        const QByteArray rows = browser.readAllStandardOutput();
        std::fwrite(rows.constData(), 1, size_t(rows.size()), stdout);
        if (browser.exitStatus() != QProcess::NormalExit || browser.exitCode() != 0) {
            std::fprintf(stderr, "the browser side failed (exit code %d): no ratio table\n", browser.exitCode());
            return 1;
        }
        if (!ratioTable(page, browserTable(rows), counts))
            return 1;
    }
    if (qEnvironmentVariableIsSet("BENCH_TABLES_ONLY"))
        return 0;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
