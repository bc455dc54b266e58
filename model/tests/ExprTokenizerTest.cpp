/*
 * Checks the expression tokenizer's character classifier against a table of single calls and a few
 * sequences of calls. Each table row sets up a TokenizerState (the folded word read so far and
 * whether a quoted constant is open), calls NextToken on one position of a text, and checks two
 * things: the returned token, and whether the state's previous token was replaced by the word
 * context. The separate tests follow the state across calls: which keywords clear the word, how
 * quotes open and close a constant, and how FoldChar maps single characters.
 */
#include "model/ExprTokenizer.h"

#include <gtest/gtest.h>

using namespace model;

namespace {

// One table row: the expression kind and text, the position classified in it, the state given
// beforehand, and what NextToken must return and do to the state.
struct TokenCase {
    ExprKind kind;
    const char16_t *text;
    // Index into text of the character being classified; the word field holds the characters
    // before it, already folded.
    int pos;
    const char16_t *word; // folded word before the character
    // Whether a quoted constant is open before this character; inside one, digits, signs and
    // separators are judged as parts of a number.
    bool inConstant;
    // Expected return value, a token possibly OR-ed with TokWordFlag when a keyword is finished at
    // this character.
    int token;
    bool completes; // previous token set to the word's context
};

// Lets gtest show a failing row by kind, text and position rather than by raw bytes; only analog
// rows get a prefix.
void PrintTo(const TokenCase &c, std::ostream *os)
{
    *os << (c.kind == ExprKind::Analog ? "analog " : "") << QString::fromUtf16(c.text).toStdString() << " @" << c.pos;
}

// Short aliases keep each table row on one line.
constexpr ExprKind D = ExprKind::Discrete;
constexpr ExprKind A = ExprKind::Analog;

// Keywords are recognised at their last character, given the folded word before it: for "AND" at 2
// the word "an" plus "d" gives TokAnd with TokWordFlag and completes. A lone "и" is decided at
// position 0 by what follows. A blank or bracket after it makes it TokAnd, a letter after it keeps
// it a word, and at the text's end it is TokEnd. "sqrt" is a keyword only in analog expressions.
// Operator characters map by kind, e.g. '+' is TokOr in discrete and TokAnd in analog ones.
const TokenCase tokenCases[] = {
    // keywords in both spellings and any case
    {D, u"НЕ 5", 1, u"н", false, TokNot | TokWordFlag, true},
    {D, u"Не 5", 1, u"н", false, TokNot | TokWordFlag, true},
    {D, u"AND", 2, u"an", false, TokAnd | TokWordFlag, true},
    {D, u"And", 2, u"an", false, TokAnd | TokWordFlag, true},
    {D, u"or", 1, u"o", false, TokOr | TokWordFlag, true},
    {D, u"или", 2, u"ил", false, TokOr | TokWordFlag, true},
    {D, u"if", 1, u"i", false, TokIf | TokWordFlag, true},
    {D, u"ЕСЛИ", 3, u"есл", false, TokIf | TokWordFlag, true},
    {D, u"then", 3, u"the", false, TokThen | TokWordFlag, true},
    {D, u"то", 1, u"т", false, TokThen | TokWordFlag, true},
    {D, u"else", 3, u"els", false, TokElse | TokWordFlag, true},
    {D, u"иначе", 4, u"инач", false, TokElse | TokWordFlag, true},
    {A, u"sqrt", 3, u"sqr", false, TokSqrt, true},
    {D, u"sqrt", 2, u"sq", false, TokWord, false},
    // "и" alone, at a word's start and at the end
    {D, u"и 5", 0, u"", false, TokAnd | TokWordFlag, false},
    {D, u"и(5", 0, u"", false, TokAnd | TokWordFlag, false},
    {D, u"или", 0, u"", false, TokWord, false},
    {D, u"иначе", 0, u"", false, TokWord, false},
    {D, u"5 и", 2, u"", false, TokEnd, false},
    // operand prefixes
    {D, u"a1", 0, u"", false, TokOperand, false},
    {D, u"an", 0, u"", false, TokWord, false},
    {D, u"d1", 0, u"", false, TokOperand, false},
    {D, u"xd1", 1, u"x", false, TokOperand, false},
    {D, u"dx", 0, u"", false, TokStop, false},
    {D, u"ai", 1, u"a", false, TokStop, false},
    {D, u"ax", 1, u"a", false, TokInvalid, false},
    {D, u"5", 0, u"", false, TokOperand, false},
    // comparisons
    {D, u"5<", 1, u"", false, TokEnd, false},
    {D, u"5>", 1, u"", false, TokEnd, false},
    {D, u"5=", 1, u"", false, TokEnd, false},
    {D, u"5!", 1, u"", false, TokStop, false},
    {D, u"5>=6", 1, u"", false, TokWord, false},
    {D, u"5>=6", 2, u">", false, TokCompare, true},
    {D, u"5<=6", 2, u"<", false, TokCompare, true},
    {D, u"5!=6", 2, u"!", false, TokCompare, true},
    {D, u"5==6", 1, u"", false, TokWord, false},
    {D, u"5==6", 2, u"=", false, TokCompare, false},
    {D, u"5>6", 1, u"", false, TokCompare, false},
    // constants
    {D, u"'1'", 0, u"", false, TokQuote, false},
    {D, u"''", 1, u"", true, TokStop, false},
    {D, u"'1'", 2, u"1", true, TokQuote, true},
    {D, u"\"1\"", 2, u"1", true, TokQuote, true},
    {D, u"'15", 1, u"", true, TokWord, false},
    {D, u"'-1", 1, u"", true, TokWord, false},
    {D, u"'1.5", 2, u"1", true, TokWord, false},
    {D, u"'1,5", 2, u"1", true, TokWord, false},
    {D, u"'1x", 2, u"1", true, TokInvalid, false},
    {D, u"'1a", 2, u"1", true, TokStop, false},
    // a letter that would start an operand, or a bracket, is refused inside a constant
    {D, u"'d2", 1, u"", true, TokStop, false},
    {D, u"'1)", 2, u"1", true, TokInvalid, false},
    {D, u"'1 5'", 2, u"1", true, TokInvalid, false}, // a blank does not silently cut a constant
    // brackets and blanks
    {D, u"[", 0, u"", false, TokOpen, false},
    {D, u"{", 0, u"", false, TokOpen, false},
    {D, u"]", 0, u"", false, TokClose, false},
    {D, u" ", 0, u"", false, TokBlank, false},
    {D, u"5,", 1, u"", false, TokStop, false},
    {D, u"5.", 1, u"", false, TokStop, false},
    // invalid characters and the operator tables
    {D, u"\t", 0, u"", false, TokInvalid, false},
    {D, u"b", 0, u"", false, TokInvalid, false},
    {D, u"x", 0, u"", false, TokInvalid, false},
    {D, u"ж", 0, u"", false, TokInvalid, false},
    {D, u"Ё", 0, u"", false, TokInvalid, false},
    {D, u"/", 0, u"", false, TokInvalid, false},
    {A, u"/", 0, u"", false, TokCompare, false},
    {D, u"-", 0, u"", false, TokNot, false},
    {A, u"-", 0, u"", false, TokOr, false},
    {D, u"!5", 0, u"", false, TokNot, false},
    {A, u"!5", 0, u"", false, TokNot, false},
    {D, u"&", 0, u"", false, TokAnd, false},
    {D, u"*", 0, u"", false, TokAnd, false},
    {A, u"*", 0, u"", false, TokCompare, false},
    {D, u"+", 0, u"", false, TokOr, false},
    {A, u"+", 0, u"", false, TokAnd, false},
    {D, u"|", 0, u"", false, TokOr, false},
    {A, u"|", 0, u"", false, TokAnd, false},
};

// Value-parameterised fixture; its rows are supplied by INSTANTIATE_TEST_SUITE_P below.
class TokenTable : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenTable, Classifies)
{
    const TokenCase &c = GetParam();
    TokenizerState st;
    st.word = QString::fromUtf16(c.word);
    st.inConstant = c.inConstant;
    // Distinct sentinels: previous ends as 77 only if NextToken copied the word context into it,
    // and stays 512 otherwise, which is exactly what the completes column checks.
    st.previous = 512;
    st.wordContext = 77;
    EXPECT_EQ(NextToken(c.kind, QString::fromUtf16(c.text), c.pos, st), c.token);
    EXPECT_EQ(st.previous, c.completes ? 77 : 512);
}

// Each row of tokenCases runs as its own test case and is printed through PrintTo when it fails.
INSTANTIATE_TEST_SUITE_P(Tokenizer, TokenTable, ::testing::ValuesIn(tokenCases));

// Completing a discrete keyword clears the accumulated word so the next word starts empty, yet the
// analog sqrt completes while leaving "sqr" in place.
TEST(Tokenizer, KeywordsEmptyTheWordButSqrtKeepsIt)
{
    TokenizerState st;
    st.word = QStringLiteral("an");
    NextToken(ExprKind::Discrete, QStringLiteral("and"), 2, st);
    EXPECT_TRUE(st.word.isEmpty());
    st.word = QStringLiteral("sqr");
    NextToken(ExprKind::Analog, QStringLiteral("sqrt"), 3, st);
    EXPECT_EQ(st.word, QStringLiteral("sqr"));
}

// In "''1'" the quote at 0 opens a constant, the quote at 1 meets an empty word, and the quote at
// 3 closes the constant.
TEST(Tokenizer, QuotesOpenAndCloseTheConstant)
{
    TokenizerState st;
    const QString text = QStringLiteral("''1'");
    NextToken(ExprKind::Discrete, text, 0, st);
    EXPECT_TRUE(st.inConstant);
    NextToken(ExprKind::Discrete, text, 1, st); // empty word: the constant stays open
    EXPECT_TRUE(st.inConstant);
    // Set by hand because these calls are not fed the characters between quotes; a non-empty word
    // is what lets the next quote close the constant.
    st.word = QStringLiteral("1");
    NextToken(ExprKind::Discrete, text, 3, st);
    EXPECT_FALSE(st.inConstant);
}

// Folding lower-cases Latin and Cyrillic capitals and turns a comma into a dot. Ё, ё, digits and
// other signs pass through unchanged.
TEST(Tokenizer, FoldChar)
{
    const struct {
        char16_t in, out;
    } cases[] = {
        {u'A', u'a'}, {u'Z', u'z'}, {u'a', u'a'}, {u'А', u'а'}, {u'Я', u'я'}, {u'Ё', u'Ё'},
        {u'ё', u'ё'}, {u',', u'.'}, {u'.', u'.'}, {u'5', u'5'}, {u'@', u'@'},
    };
    // The input's code is streamed so a failing case is identified even when the character cannot
    // be printed.
    for (const auto &c : cases)
        EXPECT_EQ(FoldChar(QChar(c.in)), QChar(c.out)) << int(c.in);
}

} // namespace
