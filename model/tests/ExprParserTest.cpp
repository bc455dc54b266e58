/*
 * Checks DExprParser through two tables, one of texts with the tree dump each must give and one of
 * texts with the message and position each must fail with. Single tests then cover configuration
 * prefixes, the partial tree a failure leaves, leaf ids, the analog and discrete number sets, the
 * process-wide entry points, token records for the display, the file of mishandled formulas, the
 * nesting bound, message length and random text. parseWith parses into a fresh root with no host
 * and collects the result, the dump, the last error and its position, so most checks read the
 * parser only through these four values. The fixture gives every test a fresh file for mishandled
 * formulas in a temporary directory.
 */
#include "model/ExprParser.h"
#include "model/ExprDump.h"

#include "FakeHost.h"
#include "platform/testing/TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace model;

namespace {

constexpr ExprKind D = ExprKind::Discrete;
constexpr ExprKind A = ExprKind::Analog;

// position stays -1 only if lastErrorPosition reports that; a successful parse is not checked for
// it.
struct Parsed {
    bool ok = false;
    QString dump;
    QString error;
    int position = -1;
};

// The dump is taken even when the parse fails, so the tree a failure leaves can be compared as
// text.
Parsed parseWith(DExprParser &parser, ExprKind kind, const QString &text, QList<stTokenInfo> *tokens = nullptr)
{
    std::unique_ptr<stVar> root;
    if (kind == D)
        root = std::make_unique<stDiscret>();
    else
        root = std::make_unique<stAnalog>();
    Parsed p;
    // No host, and true so bare numbers become marked signal leaves.
    p.ok = parser.parse(kind, text, root.get(), tokens, true, nullptr);
    p.dump = dumpExpression(*root);
    p.error = parser.lastError();
    p.position = parser.lastErrorPosition();
    return p;
}

class ParserTest : public ::testing::Test {
protected:
    // A new temporary directory for each test, so the file read back in
    // MishandledFormulaIsRecordedForTheDeveloper holds only that test's lines.
    void SetUp() override { parser.setBadExpressionFile(testenv::makeTempDir() + "/bad_expr.txt"); }
    Parsed parse(ExprKind kind, const QString &text, QList<stTokenInfo> *tokens = nullptr)
    {
        return parseWith(parser, kind, text, tokens);
    }
    DExprParser parser;
};

// A successful parse and the tree it builds.
struct TreeCase {
    ExprKind kind;
    const char16_t *text;
    const char16_t *dump;
};

void PrintTo(const TreeCase &c, std::ostream *os)
{
    *os << (c.kind == A ? "analog " : "") << QString::fromUtf16(c.text).toStdString();
}

// Connectives have several spellings: "и", "&", "and", "*" and any case of "AND" all dump as "and"
// in a discrete formula. In an analog formula "и" and "или" become + and -, while "*" and "/" make
// nested binary nodes, so "a3 * a4 * a5" nests to the left. A constant keeps its longest leading
// number: '1.2.3' gives 1.2 and '1-2' gives 1. "0" in a discrete formula is an empty group. A
// comparison after an if-branch takes the whole if-node as its left side.
const TreeCase treeCases[] = {
    {D, u"12 и 15", u"(d d#12 and d#15)"},
    {D, u"12 & 15", u"(d d#12 and d#15)"},
    {D, u"12 and 15", u"(d d#12 and d#15)"},
    {D, u"12*15", u"(d d#12 and d#15)"},
    {D, u"12 AND 15", u"(d d#12 and d#15)"},
    {D, u"12и15и31", u"(d d#12 and d#15 and d#31)"},
    {D, u"1 + 2 | 3", u"(d d#1 or d#2 or d#3)"},
    // no priority: a flat list read from the left
    {D, u"1 или 2 и 3", u"(d d#1 or d#2 and d#3)"},
    {D, u"d1 и d2 или d3", u"(d d1 and d2 or d3)"},
    {D, u"d1and d2", u"(d d1 and d2)"},
    {D, u"не 5", u"(d !d#5)"},
    {D, u"!5", u"(d !d#5)"},
    {D, u"-5", u"(d !d#5)"},
    {D, u"НЕ 5", u"(d !d#5)"},
    {D, u"не (12 & 15)", u"(d (!d d#12 and d#15))"},
    {D, u"[12 & 15]", u"(d (d d#12 and d#15))"},
    {D, u"d1>=5", u"(d (>= d1 d#5))"},
    {D, u"d1 >= 5", u"(d (>= d1 d#5))"},
    {D, u"d1 != 5", u"(d (!= d1 d#5))"},
    {D, u"d1 & d2 > 5", u"(d d1 and (> d2 d#5))"},
    {D, u"(d1) > 5", u"(d (> (d d1) d#5))"},
    {A, u"a3 + a4 * a5", u"(a a3 + (* a4 a5))"},
    {A, u"a3 * a4 * a5", u"(a (* (* a3 a4) a5))"},
    {A, u"a3 - a4 - a5", u"(a a3 - a4 - a5)"},
    {A, u"a3 / a4", u"(a (/ a3 a4))"},
    {A, u"3 и 4 или 5", u"(a a#3 + a#4 - a#5)"},
    {D, u"'0'", u"(d '0')"},
    {A, u"'0'", u"(a '0')"},
    {A, u"'1,5'", u"(a '1.5')"},
    {A, u"'1.5'", u"(a '1.5')"},
    {A, u"'-2'", u"(a '-2')"},
    // the longest leading number
    {A, u"'1.'", u"(a '1')"},
    {A, u"'.5'", u"(a '0.5')"},
    {A, u"'1.2.3'", u"(a '1.2')"},
    {A, u"'1-2'", u"(a '1')"},
    {A, u"\"7\"", u"(a '7')"},
    {A, u"не '5'", u"(a '5')"}, // a constant is never negated
    {A, u"if d1 then '1' else '0'", u"(a (if d1 '1' '0'))"},
    {A, u"если d1 то '1' иначе '0'", u"(a (if d1 '1' '0'))"},
    {D, u"{AnyUndef}(d1 & d2)", u"{AnyUndef}(d (d d1 and d2))"},
    {D, u"{other}d1", u"(d d1)"},
    {D, u"5", u"(d d#5)"},
    {D, u"d5", u"(d d5)"},
    {A, u"5", u"(a a#5)"},
    {D, u"a5", u"(d a5)"},
    {D, u"0", u"(d (d))"},
    {D, u"5d1", u"(d d#5)"},
    {A, u"sqrt(a1)", u"(a (sqrt (a a1)))"},
    {A, u"sqrt(a1) * 2", u"(a (* (sqrt (a a1)) a#2))"},
    {D, u"if d1 then d2 & d3", u"(d (if d1 d2) and d3)"},
    {D, u"if d1 then (d2) & d3", u"(d (if d1 (d d2)) and d3)"},
    {D, u"if d1 then d2 else d3", u"(d (if d1 d2 d3))"},
    {D, u"if d1 then d2 else d3 ", u"(d (if d1 d2 d3))"},
    {D, u"if d1 then d2 ", u"(d (if d1 d2))"},
    {D, u"if d1 then (d2)", u"(d (if d1 (d d2)))"},
    {D, u"if (d1 > 5) then d2", u"(d (if (d (> d1 d#5)) d2))"},
    {D, u"if d1 then не d2 else (d3)", u"(d (if d1 !d2 (d d3)))"},
    // a comparison after a branch takes the whole if-node
    {D, u"if d1 then d2 > d3", u"(d (> (if d1 d2) d3))"},
    {D, u"if d1 then d2 else d3 > d4", u"(d (> (if d1 d2 d3) d4))"},
    {D, u"(if d1 then d2)", u"(d (d (if d1 d2)))"},
    // a constant completes an operand
    {A, u"'1' + a2", u"(a '1' + a2)"},
    {A, u"a1 > '5' & a2", u"(a (> a1 '5') + a2)"},
    {A, u"(a1 > '5')", u"(a (a (> a1 '5')))"},
    {A, u"if d1 then (a7 > '10') else '0'", u"(a (if d1 (a (> a7 '10')) '0'))"},
    // an if inside brackets in a branch of another if
    {D, u"if d1 then (if d2 then d3 else d4) else d5", u"(d (if d1 (d (if d2 d3 d4)) d5))"},
    {D, u"if d1 then (if (d2) then d3) else d5", u"(d (if d1 (d (if (d d2) d3)) d5))"},
    {D, u"if d1 then d2 else (if d3 then d4)", u"(d (if d1 d2 (d (if d3 d4))))"},
    // a well-formed zero constant
    {A, u"'0.0'", u"(a '0')"},
    {A, u"'-0'", u"(a '0')"},
    {D, u"42947673", u"(d d#42947673)"},
};

class TreeTable : public ParserTest, public ::testing::WithParamInterface<TreeCase> {};

// p.error and p.position go into the failure text so an unexpected refusal is readable.
TEST_P(TreeTable, Parses)
{
    const TreeCase &c = GetParam();
    const Parsed p = parse(c.kind, QString::fromUtf16(c.text));
    EXPECT_TRUE(p.ok) << p.error.toStdString() << " at " << p.position;
    EXPECT_EQ(p.dump.toStdString(), QString::fromUtf16(c.dump).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Parser, TreeTable, ::testing::ValuesIn(treeCases));

// A failed parse: the message as the operator's display gets it, and its position.
struct ErrorCase {
    ExprKind kind;
    const char16_t *text;
    const char16_t *error;
    int position;
};

void PrintTo(const ErrorCase &c, std::ostream *os)
{
    *os << (c.kind == A ? "analog " : "") << QString::fromUtf16(c.text).toStdString();
}

// The leaf-id cases are the 32-bit limit in numbers: 42947673 * 50 + 99951 = 2147483601 fits a
// signed 32-bit integer, while 42947674 gives 2147483651, which does not. The position then points
// just past the number. "if d1" is the one case that gets the message for the developer, at
// position 0.
const ErrorCase errorCases[] = {
    {D, u"не не 5", u"Не ожидаемый символ/слово = 'не'. позиция [4].", 4},
    {D, u"not not 5", u"Не ожидаемый символ/слово = 'not'. позиция [6].", 6},
    {D, u"5 6", u"Не ожидаемый символ/слово = '6'. позиция [2].", 2},
    {D, u"5'1'", u"Не ожидаемый символ/слово = '''. позиция [1].", 1},
    {D, u"d1 == 5", u"Неожидаемый символ = '='. позиция [4].", 4},
    {A, u"-a3", u"Не ожидаемый символ/слово = '-'. позиция [0].", 0},
    {D, u"''", u"Неожидаемый символ = '''. позиция [1].", 1},
    {A, u"'-'", u"Некорректное значение 'константы' (-)", 2},
    {A, u"'.'", u"Некорректное значение 'константы' (.)", 2},
    {A, u"'1 5'", u"Некорректный символ = ' '. позиция [2].", 2},
    {A, u"'1e5'", u"Неожидаемый символ = 'e'. позиция [2].", 2},
    {A, u"sqrt a1", u"Не ожидаемый символ/слово = 'a'. позиция [5].", 5},
    {D, u"if d1 > 5 then d2", u"Не найдено ключевое слово = 'then/то'. позиция [6].", 6},
    {D, u"if d1 & d2 then d3", u"Не найдено ключевое слово = 'then/то'. позиция [6].", 6},
    {D, u"d1 x", u"Некорректный символ = 'x'. позиция [3].", 3},
    {D, u"d1\t", u"Некорректный символ = '\t'. позиция [2].", 2},
    {D, u"d1 / d2", u"Некорректный символ = '/'. позиция [3].", 3},
    {D, u"5,", u"Неожидаемый символ = ','. позиция [1].", 1},
    {D, u"0,", u"Неожидаемый символ = ','. позиция [1].", 1},
    {D, u"d1 an d2", u"Незаконченное слово = 'an'. позиция [5].", 5},
    {D, u"(an)", u"Неожидаемый символ = ')'. позиция [3].", 3},
    {D, u"d1)", u"Лишняя закрывающая скобка = ')'. позиция [2].", 2},
    {D, u"()", u"Пустое выражение. позиция [1].", 1},
    {D, u"(d1", u"Не хватает закрывающей скобки = ')'. позиция [конец].", 3},
    {D, u"((d1", u"Не хватает закрывающих скобок = ')'. позиция [конец].", 4},
    {D, u"if d1 then", u"Незаконченное \"Условие\" = ''. позиция [конец].", 10},
    {D, u"if d1 then d2 else ", u"Незаконченное \"Условие\" = ''. позиция [конец].", 19},
    {D, u"d1 &", u"Не ожидаемый символ/слово = '&'. позиция [3].", 3},
    {D, u"d1 and ", u"Не ожидаемый символ/слово = 'and'. позиция [6].", 6},
    {D, u"d1 или", u"Не ожидаемый символ/слово = 'или'. позиция [5].", 5},
    {D, u"d1 не", u"Не ожидаемый символ/слово = 'не'. позиция [4].", 4},
    {D, u"d1 и", u"Не ожидаемый символ/слово = 'и'. позиция [3].", 3},
    {D, u"d1 >", u"Не ожидаемый символ/слово = '>'. позиция [3].", 3},
    {D, u"d1 > ", u"Не ожидаемый символ/слово = '>'. позиция [4].", 4},
    {D, u"d1 an", u"Не ожидаемый символ/слово = 'n'. позиция [4].", 4},
    {D, u"if d1", u"Ошибка! Выражение обработано некорректно. Обратитесь к разработчику.", 0},
    {D, u"{AnyUndef}5 6", u"Не ожидаемый символ/слово = '6'. позиция [2].", 2},
    // after trailing blanks the message names the last token, at the last character
    {D, u"d1 &   ", u"Не ожидаемый символ/слово = '&'. позиция [6].", 6},
    // "then" and "else" without an open if are refused at the word itself, also after a group
    {D, u"(d1) then d2", u"Не ожидаемый символ/слово = 'then'. позиция [8].", 8},
    {D, u"(d1) then d2 ", u"Не ожидаемый символ/слово = 'then'. позиция [8].", 8},
    {D, u"(d1) else d2", u"Не ожидаемый символ/слово = 'else'. позиция [8].", 8},
    {D, u"(d1) то d2", u"Не ожидаемый символ/слово = 'то'. позиция [6].", 6},
    {D, u"((d1) then d2 else d3)", u"Не ожидаемый символ/слово = 'then'. позиция [9].", 9},
    {D, u"if ((d1) then d2)", u"Не ожидаемый символ/слово = 'then'. позиция [12].", 12},
    {A, u"if d1 then (('1') иначе '2')", u"Не ожидаемый символ/слово = 'иначе'. позиция [22].", 22},
    // a constant left open at the end
    {A, u"5 & '", u"Незаконченное слово = '''. позиция [4].", 4},
    {A, u"5 & '12", u"Незаконченное слово = ''12'. позиция [6].", 6},
    {D, u"(d1 & \"3", u"Незаконченное слово = '\"3'. позиция [7].", 7},
    // a quote before a bracket: the ordinary refusal at the offending character
    {D, u"(if d1 then 'd2)", u"Неожидаемый символ = 'd'. позиция [13].", 13},
    {D, u"(if 'a1) then d2", u"Неожидаемый символ = 'a'. позиция [5].", 5},
    {A, u"(if d1 then 'd2)", u"Неожидаемый символ = 'd'. позиция [13].", 13},
    {A, u"(if 'a1) then d2", u"Неожидаемый символ = 'a'. позиция [5].", 5},
    {D, u"('d1)", u"Неожидаемый символ = 'd'. позиция [2].", 2},
    {D, u"(d1 & '5)", u"Некорректный символ = ')'. позиция [8].", 8},
    {A, u"('5(')", u"Некорректный символ = '('. позиция [3].", 3},
    // an operand whose leaf id would not fit a 32-bit integer
    {D, u"42947674", u"Не ожидаемый символ/слово = '42947674'. позиция [8].", 8},
    {D, u"d99999999999999999999 & 1", u"Не ожидаемый символ/слово = 'd99999999999999999999'. позиция [21].", 21},
};

class ErrorTable : public ParserTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorTable, FailsWithMessage)
{
    const ErrorCase &c = GetParam();
    const Parsed p = parse(c.kind, QString::fromUtf16(c.text));
    // The dump is printed on failure to show what the parser built from a text it should have
    // refused.
    EXPECT_FALSE(p.ok) << p.dump.toStdString();
    EXPECT_EQ(p.error.toStdString(), QString::fromUtf16(c.error).toStdString());
    EXPECT_EQ(p.position, c.position);
}

INSTANTIATE_TEST_SUITE_P(Parser, ErrorTable, ::testing::ValuesIn(errorCases));

// Empty or blank text, text only in braces, an unmatched brace and a prefix with nothing after it
// are refused with an empty message, so nothing is shown to the operator.
TEST_F(ParserTest, NothingToParseFailsWithoutMessage)
{
    for (const char *text : {"", "   ", "{d1 & d2}", "(d1 & d2}", "{AnyUndef}  "}) {
        const Parsed p = parse(D, QString::fromUtf8(text));
        EXPECT_FALSE(p.ok) << text;
        EXPECT_TRUE(p.error.isEmpty()) << text;
    }
}

// The prefix's flag is kept in the root's configuration. A later text without a prefix leaves it
// set, and a wrong-case prefix is taken as a prefix but clears the flag.
TEST_F(ParserTest, ConfigurationPrefixIsStoredInTheRootAndKeptWithoutOne)
{
    stDiscret root;
    ASSERT_TRUE(parser.parse(D, QStringLiteral("{AnyUndef}d1"), &root, nullptr, true, nullptr));
    ASSERT_TRUE(root.GetConfig());
    EXPECT_TRUE(root.GetConfig()->AnyUndef);
    root.ClearChildren();
    ASSERT_TRUE(parser.parse(D, QStringLiteral("d1"), &root, nullptr, true, nullptr));
    ASSERT_TRUE(root.GetConfig()); // a text without a prefix leaves it as it was
    EXPECT_TRUE(root.GetConfig()->AnyUndef);
    root.ClearChildren();
    ASSERT_TRUE(parser.parse(D, QStringLiteral("{anyundef}d1"), &root, nullptr, true, nullptr));
    EXPECT_FALSE(root.GetConfig()->AnyUndef); // the flag's name is case-sensitive
}

// "d1" and the closed group reach the root; the unclosed "(d4" is dropped, so the dump shows only
// what was closed.
TEST_F(ParserTest, FailedParseKeepsWhatWasClosedIntoTheRoot)
{
    const Parsed p = parse(D, QStringLiteral("d1 & (d2 & d3) & (d4"));
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.dump, QStringLiteral("(d d1 and (d d2 and d3))"));
}

// Discrete bare 12 gives 12 * 50 + 99951 = 100551 and is marked, while "d12" keeps the id 12.
// Analog bare 12 gives (12 - 1) * 50 + 1 = 551. Every leaf carries the host it was parsed with.
TEST_F(ParserTest, LeavesGetSignalIdsAndTheHost)
{
    FakeHost host;
    stDiscret droot;
    ASSERT_TRUE(parser.parse(D, QStringLiteral("12 & d12"), &droot, nullptr, true, &host));
    EXPECT_EQ(droot.child(0)->id, 12 * 50 + 99951);
    EXPECT_TRUE(droot.child(0)->marked);
    EXPECT_EQ(droot.child(0)->host, &host);
    EXPECT_EQ(droot.child(1)->id, 12);
    EXPECT_FALSE(droot.child(1)->marked);
    stAnalog aroot;
    ASSERT_TRUE(parser.parse(A, QStringLiteral("12 + a12"), &aroot, nullptr, true, &host));
    EXPECT_EQ(aroot.child(0)->id, (12 - 1) * 50 + 1);
    EXPECT_EQ(aroot.child(1)->id, 12);
    // numbers that are not signals make unmarked leaves of the raw number
    stDiscret raw;
    // With false, a bare number is an unmarked leaf with the number itself as id.
    ASSERT_TRUE(parser.parse(D, QStringLiteral("12"), &raw, nullptr, false, &host));
    EXPECT_EQ(raw.child(0)->id, 12);
    EXPECT_FALSE(raw.child(0)->marked);
}

// A number in analogNumbers makes a "d" leaf analog, and a number missing from discreteNumbers
// makes an analog formula's "d6" stay discrete. Writing "a7" adds 7 to the analog set for that
// parse only, so the later "d7" is analog there. The sets are restored after every parse, also
// after the failing "a8 & d8 &".
TEST_F(ParserTest, NumberSetsChooseTheLeafKindAndAreRestoredAfterEveryParse)
{
    parser.analogNumbers = {5};
    parser.discreteNumbers = {};
    EXPECT_EQ(parse(D, QStringLiteral("d5")).dump, QStringLiteral("(d a5)"));
    EXPECT_EQ(parse(A, QStringLiteral("d6 + 6")).dump, QStringLiteral("(a d6 + a#6)"));
    // a prefix extends the set for the rest of its own parse only
    EXPECT_EQ(parse(D, QStringLiteral("a7 & d7")).dump, QStringLiteral("(d a7 and a7)"));
    EXPECT_FALSE(parse(D, QStringLiteral("a8 & d8 &")).ok);
    EXPECT_EQ(parser.analogNumbers, QSet<quint32>({5}));
    EXPECT_TRUE(parser.discreteNumbers.isEmpty());
    EXPECT_EQ(parse(D, QStringLiteral("d7")).dump, QStringLiteral("(d d7)"));
}

// CollectExpressionSignals sets the shared parser's analog set, so "d9" parses as "a9". Passing
// nullptr empties the set again, which leaves the shared parser as later tests expect it.
TEST(ExpressionParser, ProcessWideEntryPointsShareOneParser)
{
    EXPECT_EQ(GetExpressionParser(), GetExpressionParser());
    const QSet<quint32> analog{9};
    CollectExpressionSignals(&analog);
    stDiscret root;
    ASSERT_TRUE(ParseDiscreteExpression(QStringLiteral("d9"), &root, nullptr, true, nullptr));
    EXPECT_EQ(dumpExpression(root), QStringLiteral("(d a9)"));
    CollectExpressionSignals(nullptr);
    EXPECT_TRUE(GetExpressionParser()->analogNumbers.isEmpty());
    stAnalog aroot;
    EXPECT_TRUE(ParseAnalogExpression(QStringLiteral("sqrt(9)"), &aroot, nullptr, true, nullptr));
}

// kind and text as the record holds them. nodeChild indexes the nodes vector passed to
// expectRecords, because the nodes exist only after the parse.
struct Rec {
    int kind;
    const char16_t *text;
    int nodeChild; // -1 none, else the index in the list of expected nodes
};

// The size is asserted first so that the indexed reads below stay within got.
void expectRecords(const QList<stTokenInfo> &got, std::initializer_list<Rec> want, const std::vector<stVar *> &nodes)
{
    ASSERT_EQ(size_t(got.size()), want.size());
    size_t i = 0;
    for (const Rec &r : want) {
        EXPECT_EQ(got[i].kind, r.kind) << i;
        EXPECT_EQ(got[i].text, QString::fromUtf16(r.text)) << i;
        EXPECT_EQ(got[i].node, r.nodeChild < 0 ? nullptr : nodes[r.nodeChild]) << i;
        ++i;
    }
}

// Blanks between tokens give records of kind 0 with empty text and no node. Connectives and "then"
// point at no node, a leaf or "if" points at its node, and brackets point at their group. No
// record is made for the "{AnyUndef}" prefix. The constant '1,5' gives two records, the opening
// quote and the rest, with no node, and the function's brackets point at the group inside it.
TEST_F(ParserTest, TokenRecordsForTheDisplay)
{
    QList<stTokenInfo> t;
    stDiscret root;
    ASSERT_TRUE(parser.parse(D, QStringLiteral("d1 & d2"), &root, &t, true, nullptr));
    expectRecords(t, {{8, u"d1", 0}, {0, u"", -1}, {65552, u"&", -1}, {0, u"", -1}, {8, u"d2", 1}},
                  {root.child(0), root.child(1)});

    t.clear();
    root.ClearChildren();
    ASSERT_TRUE(parser.parse(D, QStringLiteral("(d1)"), &root, &t, true, nullptr));
    stVar *group = root.child(0);
    expectRecords(t, {{1, u"(", 0}, {8, u"d1", 1}, {2, u")", 0}}, {group, group->child(0)});

    t.clear();
    root.ClearChildren();
    ASSERT_TRUE(parser.parse(D, QStringLiteral("{AnyUndef}Не d1 AND d2"), &root, &t, true, nullptr));
    expectRecords(
        t,
        {{4, u"Не", -1}, {0, u"", -1}, {8, u"d1", 0}, {0, u"", -1}, {65552, u"AND", -1}, {0, u"", -1}, {8, u"d2", 1}},
        {root.child(0), root.child(1)});

    t.clear();
    root.ClearChildren();
    ASSERT_TRUE(parser.parse(D, QStringLiteral("if d1 then d2"), &root, &t, true, nullptr));
    stVar *ifNode = root.child(0);
    expectRecords(
        t,
        {{32, u"if", 0}, {0, u"", -1}, {8, u"d1", 1}, {0, u"", -1}, {262208, u"then", -1}, {0, u"", -1}, {8, u"d2", 2}},
        {ifNode, ifNode->child(0), ifNode->child(1)});

    t.clear();
    stAnalog aroot;
    ASSERT_TRUE(parser.parse(A, QStringLiteral("sqrt('1,5')"), &aroot, &t, true, nullptr));
    stVar *math = aroot.child(0);
    expectRecords(t, {{4096, u"sqrt", 0}, {1, u"(", 1}, {2097160, u"'", -1}, {2097160, u"1,5'", -1}, {2, u")", 1}},
                  {math, math->child(0)});
}

// "d1 & (d2 & d3" gives ten records: d1, blank, &, blank, "(", d2, blank, &, blank and d3. Only d1
// was closed into the root, so the record for "(" and those after it point at nothing once the
// unclosed group is gone.
TEST_F(ParserTest, RecordsOfAFailedParsePointOnlyAtNodesThatLive)
{
    QList<stTokenInfo> t;
    stDiscret root;
    EXPECT_FALSE(parser.parse(D, QStringLiteral("d1 & (d2 & d3"), &root, &t, true, nullptr));
    ASSERT_EQ(t.size(), 10);
    EXPECT_EQ(t[0].node, root.child(0)); // d1 was closed into the root
    EXPECT_EQ(t[4].kind, 1);
    EXPECT_EQ(t[4].node, nullptr); // the group and its leaves went with the stack
    EXPECT_EQ(t[5].node, nullptr);
    EXPECT_EQ(t[9].node, nullptr);
}

// Only formulas that get the developer's message are written, one per line and without their
// prefix. "если д1" fails with an ordinary message and is not written.
TEST_F(ParserTest, MishandledFormulaIsRecordedForTheDeveloper)
{
    const QString file = parser.badExpressionFile();
    EXPECT_FALSE(parse(D, QStringLiteral("{AnyUndef}if d1")).ok);
    EXPECT_FALSE(parse(D, QStringLiteral("если д1")).ok); // a plain error: not recorded
    EXPECT_FALSE(parse(D, QStringLiteral("если 1")).ok);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("if d1\nесли 1\n"));
}

// A file already at MaxBadExpressionFileSize is not extended. With a path that cannot be opened,
// the parse still fails with the same developer message and nothing else happens.
TEST_F(ParserTest, BadExpressionFileStopsGrowingAndFailuresToWriteAreSilent)
{
    const QString file = parser.badExpressionFile();
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(MaxBadExpressionFileSize, 'x'));
    }
    EXPECT_FALSE(parse(D, QStringLiteral("if d1")).ok);
    EXPECT_EQ(QFileInfo(file).size(), MaxBadExpressionFileSize);

    parser.setBadExpressionFile(QStringLiteral("/proc/no-such-dir/bad_expr.txt"));
    const Parsed p = parse(D, QStringLiteral("if d1"));
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, QStringLiteral("Ошибка! Выражение обработано некорректно. Обратитесь к разработчику."));
}

// Brackets nested MaxExpressionDepth - 2 deep still parse, and 100000 fail with the stack-size
// message. 1001 analog products fail as well, because each "*" nests the tree one level deeper, as
// in "a3 * a4 * a5". 10001 leaves joined by "&" stay one flat group and parse.
TEST_F(ParserTest, NestingIsBoundedSoEvaluationCannotRunOutOfStack)
{
    const auto nested = [](int depth) { return QString(depth, u'(') + QStringLiteral("d1") + QString(depth, u')'); };
    EXPECT_TRUE(parse(D, nested(MaxExpressionDepth - 2)).ok);
    const Parsed deep = parse(D, nested(100000));
    EXPECT_FALSE(deep.ok);
    EXPECT_TRUE(deep.error.startsWith(QStringLiteral("Ошибка при обработке! Некорректый размер стека")))
        << deep.error.toStdString();

    QString chain = QStringLiteral("a1");
    for (int i = 0; i < 1000; ++i)
        chain += QStringLiteral(" * a1");
    EXPECT_FALSE(parse(A, chain).ok);
    QString longFlat = QStringLiteral("d1");
    for (int i = 0; i < 10000; ++i)
        longFlat += QStringLiteral(" & d1");
    EXPECT_TRUE(parse(D, longFlat).ok); // a long flat list is no deep tree
}

// 400 nines overflow a double, so the constant is refused. The message quotes the text but is cut
// to 254 characters, and a long unknown word is kept within the same bound.
TEST_F(ParserTest, LongWordsInMessagesAreCut)
{
    const Parsed huge = parse(A, u'\'' + QString(400, u'9') + u'\'');
    EXPECT_FALSE(huge.ok); // no finite value
    EXPECT_TRUE(huge.error.startsWith(QStringLiteral("Некорректное значение 'константы' (999")));
    EXPECT_EQ(huge.error.size(), 254);

    const Parsed p = parse(D, QStringLiteral("d1 ") + QString(1000, u'a'));
    EXPECT_FALSE(p.ok);
    EXPECT_LE(p.error.size(), 254);
}

// Any text parses to a tree or to an error with a position within the text.
TEST_F(ParserTest, ArbitraryTextNeverBreaksTheParser)
{
    // Letters of the keywords in both languages, brackets, quotes, operators, a tab, an unknown
    // letter and non-ASCII characters, so random texts often form tokens and near-tokens.
    const QString alphabet = QStringLiteral("0123456789 ad()[]{}'\",.-+*/&|!<>=иилнеслтоачANDOTIFHENLSQRsqrt\tx\0Ё");
    // A fixed seed repeats the same 20000 texts on every run, so a failure can be reproduced.
    QRandomGenerator rng(2026);
    for (int i = 0; i < 20000; ++i) {
        QString text;
        // Lengths from 0 to 23 characters, empty text included.
        const int len = int(rng.bounded(24));
        for (int k = 0; k < len; ++k)
            text += alphabet.at(int(rng.bounded(int(alphabet.size()))));
        for (ExprKind kind : {D, A}) {
            const Parsed p = parseWith(parser, kind, text);
            // A refusal without a message is allowed. Any message must have a position from 0 to
            // the text length and must never be the developer's internal message.
            if (!p.ok && !p.error.isEmpty()) {
                EXPECT_GE(p.position, 0) << text.toStdString();
                EXPECT_LE(p.position, text.size()) << text.toStdString();
                // a typo gets a message about the text, never the developer's internal one
                EXPECT_FALSE(p.error.contains(QStringLiteral("[Код"))) << text.toStdString();
            }
            // a trailing blank changes nothing
            const Parsed blank = parseWith(parser, kind, text + u' ');
            EXPECT_EQ(blank.ok, p.ok) << text.toStdString();
            if (p.ok)
                EXPECT_EQ(blank.dump, p.dump) << text.toStdString();
        }
    }
}

} // namespace
