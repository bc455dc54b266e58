// Parses 100,000 generated formulas of 1 to 30 operands (half discrete, half analog) and
// evaluates each tree against a table host, as the expression display does once a second:
// formulas parsed per second, evaluations per second on one core, heap per tree.

#include "bench/common/BenchMachine.h"
#include "model/ExprParser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QRandomGenerator>

#include <malloc.h>

#include <cstdio>
#include <memory>
#include <vector>

using namespace model;

namespace {

// 100,000 formulas over signal numbers 1 to 4,999, each tree evaluated 20 times in each of the two
// evaluation passes.
constexpr int kFormulas = 100000;
constexpr int kSignals = 5000;
constexpr int kEvaluationRounds = 20;

// Answers signal lookups from the two hashes. An unknown discrete id reads as 0, and an unknown
// analog id as StateBad with value 0.
class TableHost : public ExprHost {
public:
    QHash<qint32, quint16> discrete;
    QHash<qint32, ExprResult> analog;

    quint16 DiscreteSignalState(qint32 id) override { return discrete.value(id, 0); }
    void AnalogSignalState(qint32 id, ExprResult &result) override
    {
        result = analog.value(id, ExprResult{StateBad, 0});
    }
};

// rng.bounded(1, kSignals) excludes its upper bound, giving 1 to 4,999. One operand in six gets
// the "не " prefix.
QString discreteOperand(QRandomGenerator &rng)
{
    QString s = QString::number(rng.bounded(1, kSignals));
    if (rng.bounded(6) == 0)
        s = QStringLiteral("не ") + s;
    return s;
}

// A discrete formula: operands joined by connectives, some in brackets or compared.
QString discreteFormula(QRandomGenerator &rng, int operands)
{
    // One of six connectives, Russian, English or symbolic, is picked uniformly at each join.
    static const char16_t *const joins[] = {u" и ", u" или ", u" & ", u" | ", u" and ", u" or "};
    QString f;
    int open = 0;
    for (int i = 0; i < operands; ++i) {
        if (i > 0)
            f += QString::fromUtf16(joins[rng.bounded(6)]);
        // A bracket opens only when at least two operand slots remain after this one. The close
        // check at the end of the same iteration can still shut it straight away, as in "(12)".
        if (i + 2 < operands && rng.bounded(5) == 0) {
            f += u'(';
            ++open;
        }
        f += discreteOperand(rng);
        // A comparison " > N" uses up the next operand slot through ++i, and only when one
        // remains, so the formula keeps exactly `operands` operands.
        if (i + 1 < operands && rng.bounded(8) == 0) {
            f += QStringLiteral(" > ") + QString::number(rng.bounded(1, kSignals));
            ++i;
        }
        if (open > 0 && rng.bounded(3) == 0) {
            f += u')';
            --open;
        }
    }
    // Closes any brackets still open, so every formula is balanced.
    f += QString(open, u')');
    return f;
}

// One in five is a quoted constant with a decimal comma, such as '42,5', one in five is sqrt of a
// signal, and the rest are plain signal numbers.
QString analogOperand(QRandomGenerator &rng)
{
    switch (rng.bounded(5)) {
    case 0:
        return QStringLiteral("'%1,5'").arg(rng.bounded(100));
    case 1:
        return QStringLiteral("sqrt(%1)").arg(rng.bounded(1, kSignals));
    default:
        return QString::number(rng.bounded(1, kSignals));
    }
}

QString analogFormula(QRandomGenerator &rng, int operands)
{
    static const char16_t *const ops[] = {u" + ", u" - ", u" * ", u" / ", u" > "};
    QString f;
    // With three or more operands, one formula in four becomes a conditional. The condition takes
    // one operand and the rest split between the branches: 7 operands give 3 to the then branch
    // and 3 to the else branch, and each branch may nest again.
    if (operands >= 3 && rng.bounded(4) == 0) {
        f = QStringLiteral("if d%1 then (").arg(rng.bounded(1, kSignals));
        f += analogFormula(rng, (operands - 1) / 2) + QStringLiteral(") else (");
        f += analogFormula(rng, operands - 1 - (operands - 1) / 2) + u')';
        return f;
    }
    for (int i = 0; i < operands; ++i) {
        if (i > 0)
            f += QString::fromUtf16(ops[rng.bounded(5)]);
        f += analogOperand(rng);
    }
    return f;
}

// glibc's mallinfo2: uordblks counts bytes in allocated heap chunks and hblkhd bytes in mmap'ed
// blocks, so both small and large allocations are included.
size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

} // namespace

int main(int argc, char **argv)
{
    benchmachine::reportAtStartAndExit("model_bench");
    QCoreApplication app(argc, argv);
    // A fixed seed gives the same signals and formulas on every run, so figures compare across
    // runs.
    QRandomGenerator rng(20261213);

    TableHost host;
    // Each signal number gets a discrete state under both discreteSignalId(n) and the bare n, and
    // an analog value under analogSignalId(n). One in twenty has StateBad OR'ed into all three
    // entries. The discrete bit is random 0 or 1 and the analog value is below 1000.
    for (quint32 n = 1; n < kSignals; ++n) {
        const quint16 bad = rng.bounded(20) == 0 ? StateBad : 0;
        host.discrete.insert(discreteSignalId(n), quint16(bad | rng.bounded(2)));
        host.discrete.insert(qint32(n), quint16(bad | rng.bounded(2)));
        host.analog.insert(analogSignalId(n), ExprResult{bad, rng.bounded(1000.0)});
    }

    std::vector<QString> texts;
    std::vector<ExprKind> kinds;
    texts.reserve(kFormulas);
    for (int i = 0; i < kFormulas; ++i) {
        // Between 1 and 30 operands. Even-numbered formulas are discrete and odd-numbered ones
        // analog.
        const int operands = 1 + int(rng.bounded(30));
        const bool analog = i % 2 == 1;
        kinds.push_back(analog ? ExprKind::Analog : ExprKind::Discrete);
        texts.push_back(analog ? analogFormula(rng, operands) : discreteFormula(rng, operands));
    }

    DExprParser parser;
    parser.setBadExpressionFile(QString());
    std::vector<std::unique_ptr<stVar>> roots;
    roots.reserve(kFormulas);
    // roots.reserve comes before this reading, so the vector's own storage is left out of the
    // per-tree heap figure.
    const size_t heapBefore = heapInUse();
    QElapsedTimer t;
    t.start();
    int failed = 0;
    for (int i = 0; i < kFormulas; ++i) {
        std::unique_ptr<stVar> root;
        if (kinds[i] == ExprKind::Analog)
            root = std::make_unique<stAnalog>();
        else
            root = std::make_unique<stDiscret>();
        // The root type follows the formula kind. Failed parses are counted and their roots kept
        // and evaluated like the others; only the first three are printed.
        if (!parser.parse(kinds[i], texts[i], root.get(), nullptr, true, &host)) {
            ++failed;
            if (failed <= 3)
                std::printf("not parsed: %s (%s)\n", qPrintable(texts[i]), qPrintable(parser.lastError()));
        }
        roots.push_back(std::move(root));
    }
    const qint64 parseNs = t.nsecsElapsed();
    const size_t heapAfter = heapInUse();

    // The same texts into one reused root per kind, as the display parses: no heap growth.
    stDiscret discreteRoot;
    stAnalog analogRoot;
    t.restart();
    for (int i = 0; i < kFormulas; ++i) {
        stVar *root = kinds[i] == ExprKind::Analog ? static_cast<stVar *>(&analogRoot) : &discreteRoot;
        // Clearing the reused root before each parse keeps it from collecting the children of
        // earlier formulas.
        root->ClearChildren();
        parser.parse(kinds[i], texts[i], root, nullptr, true, &host);
    }
    const qint64 reparseNs = t.nsecsElapsed();

    // Analog trees give their result value converted to an integer, and discrete trees give their
    // state. Everything is summed into sink, and the sum is printed as a checksum so the
    // evaluations are not dropped as unused.
    const auto evaluate = [&](int i) -> quint64 {
        if (kinds[i] == ExprKind::Analog)
            return quint64(roots[i]->GetResult(0x8040, 0, true).value);
        return roots[i]->GetState(0x8040, 0, true);
    };
    // Cold: every tree in turn, so the trees come from main memory. The first round (the
    // first evaluation of every tree after its parse) is timed on its own.
    t.restart();
    // Wall time and thread CPU are taken together, so the printout can show what share of the pass
    // the thread actually spent on the CPU.
    const double coldCpuStart = benchmachine::threadCpuSeconds();
    quint64 sink = 0;
    qint64 firstRoundNs = 0;
    for (int round = 0; round < kEvaluationRounds; ++round) {
        for (int i = 0; i < kFormulas; ++i)
            sink += evaluate(i);
        if (round == 0)
            firstRoundNs = t.nsecsElapsed();
    }
    const qint64 coldNs = t.nsecsElapsed();
    const double coldCpu = benchmachine::threadCpuSeconds() - coldCpuStart;
    // Warm: one tree again and again, as a display re-evaluates the formula it shows.
    t.restart();
    const double warmCpuStart = benchmachine::threadCpuSeconds();
    // Same 2,000,000 evaluations with the loops swapped: all 20 rounds of one tree come before the
    // next tree, keeping it in cache.
    for (int i = 0; i < kFormulas; ++i) {
        for (int round = 0; round < kEvaluationRounds; ++round)
            sink += evaluate(i);
    }
    const qint64 warmNs = t.nsecsElapsed();
    const double warmCpu = benchmachine::threadCpuSeconds() - warmCpuStart;
    const double evaluations = double(kFormulas) * kEvaluationRounds;

    std::printf("formulas: %d (1 to 30 operands, half analog), not parsed: %d\n", kFormulas, failed);
    std::printf("parse, keeping every tree: %.0f formulas/s (%.2f us each)\n", kFormulas / (parseNs / 1e9),
                parseNs / 1e3 / kFormulas);
    std::printf("parse into one reused root: %.0f formulas/s (%.2f us each)\n", kFormulas / (reparseNs / 1e9),
                reparseNs / 1e3 / kFormulas);
    std::printf("evaluate, refresh from the host, cold (all trees in turn): %.0f/s (%.2f us each)\n",
                evaluations / (coldNs / 1e9), coldNs / 1e3 / evaluations);
    // Thread CPU seconds over wall seconds × 100: below 100% means the thread was off the CPU for
    // part of the pass.
    std::printf("  per second of the thread's CPU: %.0f/s (%.0f%% of the wall-clock time on the CPU)\n",
                evaluations / coldCpu, 100.0 * coldCpu / (coldNs / 1e9));
    std::printf("  of which the first round (first evaluation of every tree): %.0f/s (%.2f us each)\n",
                kFormulas / (firstRoundNs / 1e9), firstRoundNs / 1e3 / kFormulas);
    std::printf("evaluate, refresh from the host, warm (one tree repeatedly): %.0f/s (%.2f us each)\n",
                evaluations / (warmNs / 1e9), warmNs / 1e3 / evaluations);
    std::printf("  per second of the thread's CPU: %.0f/s (%.0f%% of the wall-clock time on the CPU)\n",
                evaluations / warmCpu, 100.0 * warmCpu / (warmNs / 1e9));
    // For example, a growth of 40,000,000 bytes gives 400 bytes per tree. The figure includes
    // anything the parser allocated and kept during the first pass.
    std::printf("heap per tree: %.0f bytes\n", double(heapAfter - heapBefore) / kFormulas);
    std::printf("(checksum %llu)\n", static_cast<unsigned long long>(sink));
    return 0;
}
