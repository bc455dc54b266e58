/*
 * Checks the expression tree nodes: a table of formulas evaluated against a FakeHost's signal
 * records, then single tests for refreshing, marks, node kinds, the stored forms of compound
 * nodes, the double-to-word conversion and the one-block layout of trees parsed without token
 * records. Each table case parses its text with DExprParser into a fresh stDiscret or stAnalog
 * root. The root's GetState or GetResult asks the host for leaf states, and the case then checks
 * the result, the undefined flag and the 16-bit word Value() gives. An undefined result reports
 * back the mark it was given, so the table's value only counts when the case is defined.
 */
#include "model/ExprNodes.h"
#include "model/ExprDump.h"
#include "model/ExprParser.h"

#include "FakeHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace model;

namespace {

constexpr ExprKind D = ExprKind::Discrete;
constexpr ExprKind A = ExprKind::Analog;
// Used both as a signal value and as an expected result; since NaN never equals itself, expected
// NaNs are checked with std::isnan.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Operands are written with their prefix, so a leaf's id is its number: d1 is the id 1.
struct Sig {
    // The key the host is filled under. A bare number in a discrete formula is a marked leaf whose
    // id is number * 50 + 99951, so "1" reads the record 100001.
    qint32 id;
    // One number serves both host tables: it is the discrete state and also the state half of the
    // analog record.
    quint16 state;
    double value;
};

// One formula, the signals the host holds for it, the mark and flags given to the evaluation, and
// what must come out.
struct EvalCase {
    const char *what;
    ExprKind kind;
    const char16_t *text;
    std::vector<Sig> signals;
    quint16 mark;
    quint32 flags;
    // When set, the evaluation must return the mark (and value 0 for analog), and IsUndefined must
    // agree.
    bool undefined;
    double value; // of GetState (discrete) or GetResult (analog) when defined
    // Value() after the evaluation, as a 16-bit word; for undefined cases it can still be nonzero,
    // e.g. 2 for "a1 + '2'" and 1 for the flag-1 "and" case.
    quint16 word; // Value()
};

// Lets gtest name a failing parameter by its description instead of a byte dump of the struct.
void PrintTo(const EvalCase &c, std::ostream *os)
{
    *os << c.what;
}

const EvalCase evalCases[] = {
    {"and skips an undefined child", D, u"d1 и d2", {{1, 0x8000, 0}, {2, 1, 0}}, 0x8000, 0, false, 1, 1},
    {"all undefined", D, u"d1 и d2", {{1, 0x8000, 0}, {2, 0x8000, 0}}, 0x8000, 0, true, 0, 0},
    {"any undefined with flag 1", D, u"d1 и d2", {{1, 0x8000, 0}, {2, 1, 0}}, 0x8000, 1, true, 0, 1},
    {"left to right: (1 or 0) and 0", D, u"d1 или d2 и d3", {{1, 1, 0}, {2, 0, 0}, {3, 0, 0}}, 0x8000, 0, false, 0, 0},
    {"left to right: (0 and 0) or 1", D, u"d1 и d2 или d3", {{1, 0, 0}, {2, 0, 0}, {3, 1, 0}}, 0x8000, 0, false, 1, 1},
    {"negated leaf", D, u"не d1", {{1, 0, 0}}, 0x8000, 0, false, 1, 1},
    {"negated group", D, u"не (d1 и d2)", {{1, 1, 0}, {2, 1, 0}}, 0x8000, 0, false, 0, 0},
    {"unmarked leaf reads 14 bits", D, u"d1", {{1, 6, 0}}, 0x8000, 0, false, 1, 1},
    // an unmarked leaf's value is its state's 14 low bits, not a truth value
    {"unmarked leaves compare their states", D, u"d3 > d2", {{3, 6, 0}, {2, 1, 0}}, 0x8000, 0, false, 1, 1},
    {"unmarked leaves compare high bits", D, u"d3 = d2", {{3, 0x3FFE, 0}, {2, 0x7FFE, 0}}, 0x8000, 0, false, 1, 1},
    {"unmarked leaf in an analog formula", A, u"d31", {{31, 6, 0}}, 0x8000, 0, false, 6, 6},
    {"negated unmarked leaf", A, u"не d31", {{31, 6, 0}}, 0x8000, 0, false, 0, 0},
    {"marked leaf in repair, mark 2", D, u"1", {{100001, 2, 0}}, 2, 0, true, 0, 0},
    {"marked leaf in repair, flags 2", D, u"1", {{100001, 2, 0}}, 2, 2, false, 0, 0},
    // a group reads its children's values as defined for flags 0, so the leaf that flags 2 keeps
    // defined is skipped there
    {"marked leaf in repair, flags 2, mark 0x8042", D, u"1", {{100001, 3, 0}}, 0x8042, 2, false, 0, 0},
    {"marked leaf bad, flags 2", D, u"1", {{100001, 0x8001, 0}}, 0, 2, true, 0, 1},
    {"marked leaf, other mark bit", D, u"1", {{100001, 0x41, 0}}, 0x8040, 0, true, 0, 0},
    {"unmarked leaf ignores the mark", D, u"d1", {{1, 2, 0}}, 2, 0, false, 1, 1},
    {"unmarked leaf bad", D, u"d1", {{1, 0x8000, 0}}, 2, 0, true, 0, 0},
    {"signal not shown: discrete", D, u"d9", {}, 0x8000, 0, false, 0, 0},
    {"empty operand", D, u"0", {}, 0x8000, 1, false, 0, 0},
    {"signal not shown: analog", A, u"a9", {}, 0x8000, 0, true, 0, 0},
    {"constants only are never undefined", A, u"'1' + '2'", {}, 0x8000, 0, false, 3, 3},
    {"undefined leaf beside a constant", A, u"a1 + '2'", {{1, 0x8000, 5}}, 0x8000, 0, true, 0, 2},
    {"not leaves an analog value alone", A, u"не a1", {{1, 0, 5}}, 0x8000, 0, false, 5, 5},
    {"analog leaf in a discrete formula", D, u"a1 и d2", {{1, 0, 0.4}, {2, 1, 0}}, 0x8000, 0, false, 0, 0},
    {"sum and difference", A, u"a1 + a2 - '0,5'", {{1, 0, 2}, {2, 0, 1.25}}, 0x8000, 0, false, 2.75, 2},
    {"0.5 as a word", A, u"a1", {{1, 0, 0.5}}, 0x8000, 0, false, 0.5, 0},
    {"70000 as a word", A, u"a1", {{1, 0, 70000}}, 0x8000, 0, false, 70000, 4464},
    {"-1 as a word", A, u"a1", {{1, 0, -1.5}}, 0x8000, 0, false, -1.5, 0xFFFF},
    {"huge as a word", A, u"a1", {{1, 0, 1e300}}, 0x8000, 0, false, 1e300, 0xFFFF},
    {"greater", A, u"a1 > a2", {{1, 0, 2}, {2, 0, 1}}, 0x8000, 0, false, 1, 1},
    {"greater or equal", A, u"a1 >= a2", {{1, 0, 1}, {2, 0, 1}}, 0x8000, 0, false, 1, 1},
    {"less", A, u"a1 < a2", {{1, 0, 2}, {2, 0, 1}}, 0x8000, 0, false, 0, 0},
    {"less or equal", A, u"a1 <= a2", {{1, 0, 2}, {2, 0, 1}}, 0x8000, 0, false, 0, 0},
    {"equal", A, u"a1 = a2", {{1, 0, 2}, {2, 0, 2}}, 0x8000, 0, false, 1, 1},
    {"multiply", A, u"a1 * a2", {{1, 0, 2}, {2, 0, 1}}, 0x8000, 0, false, 2, 2},
    {"divide", A, u"a1 / a2", {{1, 0, 2}, {2, 0, 1}}, 0x8000, 0, false, 2, 2},
    {"NaN greater", A, u"a1 > a2", {{1, 0, NaN}, {2, 0, 1}}, 0x8000, 0, false, 0, 0},
    {"NaN equal", A, u"a1 = a1", {{1, 0, NaN}}, 0x8000, 0, false, 0, 0},
    {"NaN not equal", A, u"a1 != a2", {{1, 0, NaN}, {2, 0, 1}}, 0x8000, 0, false, 1, 1},
    {"divide by zero has no value", A, u"a1 / a2", {{1, 0, 2}, {2, 0, 0}}, 0x8000, 0, false, NaN, 0},
    {"root of a negative value", A, u"sqrt(a1)", {{1, 0, -4}}, 0x8000, 0, false, NaN, 0},
    {"root", A, u"sqrt(a1)", {{1, 0, 16}}, 0x8000, 0, false, 4, 4},
    {"if 0 without else: defined 0", D, u"if d1 then d2", {{1, 0, 0}, {2, 1, 0}}, 0x8000, 0, false, 0, 0},
    {"if true", D, u"if d1 then d2 else d3", {{1, 1, 0}, {2, 1, 0}, {3, 0, 0}}, 0x8000, 0, false, 1, 1},
    {"if false", D, u"if d1 then d2 else d3", {{1, 0, 0}, {2, 1, 0}, {3, 0, 0}}, 0x8000, 0, false, 0, 0},
    {"if condition undefined", D, u"if d1 then d2 else d3", {{1, 0x8000, 0}, {2, 1, 0}}, 0x8000, 0, true, 0, 0},
    {"if taken branch undefined", D, u"if d1 then d2 else d3", {{1, 1, 0}, {2, 0x8000, 0}}, 0x8000, 0, true, 0, 0},
    {"if untaken branch undefined",
     D,
     u"if d1 then d2 else d3",
     {{1, 0, 0}, {2, 0x8000, 0}, {3, 1, 0}},
     0x8000,
     0,
     false,
     1,
     1},
    // an analog condition is its 16-bit word: 0.5, 65536 and NaN are false everywhere
    {"if 0.5 is false", A, u"if a1 then a2 else a3", {{1, 0, 0.5}, {2, 0, 7}, {3, 0, 9}}, 0x8000, 0, false, 9, 9},
    {"if 65536 is false", A, u"if a1 then a2 else a3", {{1, 0, 65536}, {2, 0, 7}, {3, 0, 9}}, 0x8000, 0, false, 9, 9},
    {"if NaN is false", A, u"if a1 then a2 else a3", {{1, 0, NaN}, {2, 0, 7}, {3, 0, 9}}, 0x8000, 0, false, 9, 9},
    {"if 1.5 is true", A, u"if a1 then a2 else a3", {{1, 0, 1.5}, {2, 0, 7}, {3, 0, 9}}, 0x8000, 0, false, 7, 7},
    {"if with a comparison", A, u"if d1 then (a7 > '10') else '0'", {{1, 1, 0}, {7, 0, 11}}, 0x8000, 0, false, 1, 1},
};

class EvalTable : public ::testing::TestWithParam<EvalCase> {};

TEST_P(EvalTable, Evaluates)
{
    const EvalCase &c = GetParam();
    FakeHost host;
    // Each signal goes into both host maps, so a leaf finds a record whichever kind the parser
    // chose; "a1 и d2" in a discrete formula relies on this.
    for (const Sig &s : c.signals) {
        host.discrete.insert(s.id, s.state);
        host.analog.insert(s.id, ExprResult{s.state, s.value});
    }
    DExprParser parser;
    parser.setBadExpressionFile(QString());
    std::unique_ptr<stVar> root;
    // The root's kind has to match c.kind, because the parser fills the root it is given.
    if (c.kind == D)
        root = std::make_unique<stDiscret>();
    else
        root = std::make_unique<stAnalog>();
    // No token records, and true so bare numbers become marked signal leaves. ASSERT ends the case
    // with the parser's own message when the text does not parse.
    ASSERT_TRUE(parser.parse(c.kind, QString::fromUtf16(c.text), root.get(), nullptr, true, &host))
        << parser.lastError().toStdString();

    if (c.kind == D) {
        // The third argument true makes the leaves re-read the host. An undefined result must be
        // exactly the mark passed in; otherwise the state is the expected value cut to 16 bits.
        const quint16 s = root->GetState(c.mark, c.flags, true);
        EXPECT_EQ(s, c.undefined ? c.mark : quint16(c.value)) << dumpExpression(*root).toStdString();
    } else {
        const ExprResult r = root->GetResult(c.mark, c.flags, true);
        // Undefined analog results carry the mark as state and a zero value, whatever the leaves
        // held.
        if (c.undefined) {
            EXPECT_EQ(r.state, c.mark);
            EXPECT_EQ(r.value, 0);
        } else if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(r.value)) << r.value;
        } else {
            EXPECT_DOUBLE_EQ(r.value, c.value);
        }
    }
    // Asked after the evaluation, with the case's flags, so it tests the state the evaluation just
    // left.
    EXPECT_EQ(root->IsUndefined(false, c.flags), c.undefined);
    // Value() reads what the last refresh stored and does not ask the host again.
    EXPECT_EQ(root->Value(), c.word);
}

INSTANTIATE_TEST_SUITE_P(Nodes, EvalTable, ::testing::ValuesIn(evalCases));

// d1 is 0, so only the else branch may be asked. host.asked counts two lookups, and the then-leaf
// keeps its initial state 0 even though the host holds 1 for d2.
TEST(Nodes, OnlyTheTakenBranchIsRefreshed)
{
    FakeHost host;
    host.discrete = {{1, 0}, {2, 1}, {3, 1}};
    DExprParser parser;
    stDiscret root;
    ASSERT_TRUE(parser.parse(D, QStringLiteral("if d1 then d2 else d3"), &root, nullptr, true, &host));
    root.GetState(0x8000, 0, true);
    EXPECT_EQ(host.asked, 2); // the condition and the else-branch
    stVar *ifNode = root.child(0);
    EXPECT_EQ(static_cast<stDiscret *>(ifNode->child(1))->state, 0);
    EXPECT_EQ(static_cast<stDiscret *>(ifNode->child(2))->state, 1);
}

// Value() and GetState(..., false) both report what the last refresh read. Only GetState(...,
// true) asks the host again, so changing the host to 0 is seen only on the last call. A node
// without a host reads 0 as its value even when its state is set, while an analog node without a
// host keeps its stored record.
TEST(Nodes, ValuesReadTheStatesOfTheLastRefresh)
{
    FakeHost host;
    host.discrete = {{1, 1}};
    stDiscret leaf(false, 1, false, &host);
    EXPECT_EQ(leaf.Value(), 0);
    EXPECT_EQ(leaf.GetState(0x8000, 0, true), 1);
    host.discrete[1] = 0;
    EXPECT_EQ(leaf.Value(), 1);
    EXPECT_EQ(leaf.GetState(0x8000, 0, false), 1);
    EXPECT_EQ(leaf.GetState(0x8000, 0, true), 0);
    stDiscret orphan(false, 1, false, nullptr);
    orphan.state = 1;
    EXPECT_FALSE(orphan.IsUndefined(true, 0));
    EXPECT_EQ(orphan.Value(), 0); // no host: state 0
    stAnalog analogOrphan(false, 1, false, nullptr);
    analogOrphan.stored = {0, 5};
    EXPECT_FALSE(analogOrphan.IsUndefined(true, 0));
    EXPECT_EQ(analogOrphan.AnalogValue().value, 5); // no host: the record stays
}

// The mark a root's GetState or GetResult is given is recorded and returned by discreteMark() and
// analogMark(). A leaf whose id the host lacks (3 here) is undefined and answers with that mark
// from both calls.
TEST(Nodes, MarksAreSetByTheRootsGetStateAndGetResult)
{
    stDiscret d;
    d.GetState(0x8042, 0, false);
    EXPECT_EQ(discreteMark(), 0x8042);
    stAnalog a;
    const ExprResult r = a.GetResult(0x8040, 0, false);
    EXPECT_EQ(analogMark().state, 0x8040);
    EXPECT_EQ(r.state, 0); // an empty group is defined
    FakeHost host;
    stAnalog leaf(false, 3, true, &host);
    const ExprResult undefined = leaf.GetResult(0x8040, 0, true);
    EXPECT_EQ(undefined.state, 0x8040);
    EXPECT_EQ(leaf.GetState(0x8040, 0, true), 0x8040);
}

// "if d1 then (sqrt(a2)) else (a3 > '1') + '4' + 7" gives a root with three children: the if-node,
// the constant '4' and the leaf for 7. The if-node's branches are groups, one around the function
// and one around the comparison. Their result types are analog and discrete, so the if-node is
// mixed. A constant has no result type, and a group holding one reports none too.
TEST(Nodes, KindsIdsAndResultTypes)
{
    FakeHost host;
    DExprParser parser;
    stAnalog root;
    ASSERT_TRUE(parser.parse(A, QStringLiteral("if d1 then (sqrt(a2)) else (a3 > '1') + '4' + 7"), &root, nullptr, true,
                             &host));
    EXPECT_EQ(root.Kind(), KindAnalogGroup);
    stVar *ifNode = root.child(0);
    EXPECT_EQ(ifNode->Kind(), KindIfThenElse);
    EXPECT_EQ(ifNode->child(0)->Kind(), KindDiscreteLeaf);
    EXPECT_EQ(ifNode->child(1)->child(0)->Kind(), KindFunction);
    EXPECT_EQ(ifNode->child(2)->Kind(), KindAnalogGroup);
    EXPECT_EQ(ifNode->child(2)->child(0)->Kind(), KindCompare);
    EXPECT_EQ(ifNode->child(1)->ResultType(), ResultAnalog);
    EXPECT_EQ(ifNode->child(2)->ResultType(), ResultDiscrete);
    EXPECT_EQ(ifNode->ResultType(), ResultMixed);
    EXPECT_EQ(root.child(1)->Kind(), KindConstant);
    EXPECT_EQ(root.child(2)->Kind(), KindAnalogLeaf);
    // A bare 7 in an analog formula gets the id analogSignalId(7); the two id functions must turn
    // back into the signal number, even for the largest number the parser accepts.
    EXPECT_EQ(root.child(2)->id, analogSignalId(7));
    EXPECT_EQ(signalNumberOfAnalogId(root.child(2)->id), 7u);
    EXPECT_EQ(signalNumberOfDiscreteId(discreteSignalId(42947673)), 42947673u);
    EXPECT_TRUE(root.child(1)->IsConstant());
    EXPECT_FALSE(root.IsConstant());
    EXPECT_EQ(root.child(1)->ResultType(), ResultNone);
    EXPECT_EQ(root.ResultType(), ResultNone); // a constant child has no type

    // After clearing, the root has no children and asks for no connective before index 1.
    root.ClearChildren();
    EXPECT_EQ(root.childCount(), 0u);
    EXPECT_FALSE(root.hasConnectiveBefore(1));
}

// a1 * '2' is 6. a2's record is undefined, so the second product stores the mark 0x8000. The
// Stored accessors report these; the plain stVar calls return 0. The group sums only the defined
// product and gets 6.
TEST(Nodes, StoredFormsOfTheCompoundNodes)
{
    FakeHost host;
    host.analog = {{1, {0, 3}}, {2, {0x8000, 0}}};
    DExprParser parser;
    stAnalog root;
    ASSERT_TRUE(parser.parse(A, QStringLiteral("a1 * '2' + a2 * '2'"), &root, nullptr, true, &host));
    root.GetResult(0x8000, 0, true);
    auto *good = static_cast<stCompare *>(root.child(0));
    auto *bad = static_cast<stCompare *>(root.child(1));
    EXPECT_EQ(good->GetStateStored(0x8000, 0), 6);
    EXPECT_EQ(good->GetResultStored(0x8000, 0).value, 6);
    EXPECT_EQ(bad->GetStateStored(0x8000, 0), 0x8000);
    EXPECT_EQ(bad->GetResultStored(0x8000, 0).state, 0x8000);
    // as stVar they answer nothing of their own
    EXPECT_EQ(good->GetState(0x8000, 0, false), 0);
    EXPECT_EQ(good->GetResult(0x8000, 0, false).value, 0);
    // the group skips the undefined product
    EXPECT_EQ(root.AnalogValue().value, 6);
}

// Each pair is checked: fractions are dropped (1.9 gives 1, -0.5 gives 0), 70000 and 65536 give
// 4464 and 0, and -1, 1e300 and +infinity give 0xFFFF. NaN and -infinity give 0.
TEST(Nodes, WordOfDouble)
{
    const struct {
        double in;
        quint16 out;
    } cases[] = {
        {0.5, 0},
        {-0.5, 0},
        {1.9, 1},
        {70000, 4464},
        {65536, 0},
        {-1, 0xFFFF},
        {NaN, 0},
        {std::numeric_limits<double>::infinity(), 0xFFFF},
        {-std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wordOfDouble(c.in), c.out) << c.in;
}

} // namespace

// A tree parsed without token records is laid out again in one block: it must be the tree
// the parser made, node for node, and stay usable when changed, cleared and parsed again.
TEST(Nodes, ALaidOutTreeIsTheTreeTheParserMade)
{
    // Ids 1 to 9 get discrete states id % 2 and analog values id * 1.5. Leaves outside that range
    // have no record, but both trees of a case see the same host, so their results still compare.
    FakeHost host;
    for (qint32 id = 1; id < 10; ++id) {
        host.discrete.insert(id, quint16(id % 2));
        host.analog.insert(id, ExprResult{0, double(id) * 1.5});
    }
    DExprParser parser;
    parser.setBadExpressionFile(QString());
    for (const EvalCase &c : evalCases) {
        auto make = [&]() -> std::unique_ptr<stVar> {
            if (c.kind == D)
                return std::make_unique<stDiscret>();
            return std::make_unique<stAnalog>();
        };
        const QString text = QString::fromUtf16(c.text);
        // inPlace is parsed with token records, so its nodes stay where the parser made them;
        // laidOut is parsed without, so it is laid out in one block. Dump, state and word must
        // match.
        std::unique_ptr<stVar> inPlace = make(), laidOut = make();
        QList<stTokenInfo> tokens; // with records the nodes stay where the parser made them
        ASSERT_TRUE(parser.parse(c.kind, text, inPlace.get(), &tokens, true, &host)) << c.what;
        ASSERT_TRUE(parser.parse(c.kind, text, laidOut.get(), nullptr, true, &host)) << c.what;
        EXPECT_EQ(dumpExpression(*laidOut), dumpExpression(*inPlace)) << c.what;
        EXPECT_EQ(laidOut->GetState(0x8000, 0, true), inPlace->GetState(0x8000, 0, true)) << c.what;
        EXPECT_EQ(laidOut->Value(), inPlace->Value()) << c.what;
        // Parsed again into the same root, over and over: the old block goes each time.
        for (int round = 0; round < 3; ++round) {
            laidOut->ClearChildren();
            ASSERT_TRUE(parser.parse(c.kind, text, laidOut.get(), nullptr, true, &host)) << c.what;
        }
        EXPECT_EQ(dumpExpression(*laidOut), dumpExpression(*inPlace)) << c.what;
    }

    // Changed after the layout: a child taken out and put back, another appended; the
    // laid-out array moves to the heap and the taken node stays valid.
    stDiscret root;
    // The host gives d1..d5 the states 1, 0, 1, 0, 1. The last child is taken out and put back
    // after a true connective; the dump is unchanged, so true is the "и" the text had. Adding a
    // false connective and d5 gives ((1 and (0 or 1)) and 0) or 1 = 1, still read from the left.
    ASSERT_TRUE(parser.parse(D, QStringLiteral("d1 и (d2 или d3) и d4"), &root, nullptr, true, &host));
    const QString before = dumpExpression(root);
    std::unique_ptr<stVar> last = root.takeLastChild();
    ASSERT_TRUE(last);
    root.appendConnective(true);
    root.appendChild(std::move(last));
    EXPECT_EQ(dumpExpression(root), before);
    root.appendConnective(false);
    root.appendChild(std::make_unique<stDiscret>(false, 5, false, &host));
    EXPECT_EQ(root.childCount(), 4u);
    EXPECT_EQ(root.GetState(0x8000, 0, true), 1); // (1 и (0 или 1) и 0) или 1
    root.ClearChildren();
    EXPECT_EQ(root.childCount(), 0u);
}
