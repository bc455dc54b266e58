/*
 * Classifies one formula character at a time into a token code, using the word read so far, the
 * folded next character and whether a quoted constant is open. NextToken handles brackets, quotes,
 * comparisons and digits itself. It passes letters to keywordToken, which recognises English and
 * Russian keywords letter by letter from the word prefix. Other characters go to operatorToken,
 * whose meaning depends on whether the formula is discrete or analog. NextToken never appends to
 * the word: it only clears it, or copies wordContext into previous when a keyword, comparison or
 * constant ends.
 */
#include "ExprTokenizer.h"

namespace model {

namespace {
// Upper-case А and Я; the letters between are contiguous, and each lower case sits 0x20 above.
constexpr char16_t CyrA = u'\u0410';
constexpr char16_t CyrYa = u'\u042F';

// The same sign means different things by kind: '+' and '|' are TokAnd (add) in analog formulas
// but TokOr in discrete ones, '-' is subtract in analog but negation in discrete, and '/' exists
// only in analog.
int operatorToken(ExprKind kind, QChar c)
{
    const bool analog = kind == ExprKind::Analog;
    switch (c.unicode()) {
    case '!':
        return TokNot;
    case '-':
        return analog ? TokOr : TokNot;
    case '&':
        return TokAnd;
    case '*':
        return analog ? TokCompare : TokAnd;
    case '+':
        return analog ? TokAnd : TokOr;
    case '|':
        return analog ? TokAnd : TokOr;
    case '/':
        return analog ? TokCompare : TokInvalid;
    default:
        return TokInvalid;
    }
}

// Only ASCII 0-9; other Unicode digits end as TokInvalid.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The keyword table; 0 when c is not one of its letters (TokEnd is never produced by a
// letter but "и" at the end, which is handled apart).
struct KeywordAnswer {
    // False only for characters outside the table; a table letter that does not fit the word keeps
    // TokStop, so it is reported as unexpected rather than invalid.
    bool isKeywordLetter = false;
    int token = TokStop;
    bool completes = false; // a keyword is complete
};

// Each case accepts its letter only after prefixes that lead to a keyword: with "o" so far, 'r'
// completes "or" as TokOr|TokWordFlag, while 'a' or a 'd' not ending "and" before a digit starts
// an operand.
KeywordAnswer keywordToken(QChar c, const QString &w, QChar next, bool atEnd)
{
    KeywordAnswer a;
    a.isKeywordLetter = true;
    auto word = [&](int token) { a.token = token; };
    auto keyword = [&](int token) {
        a.token = token | TokWordFlag;
        a.completes = true;
    };
    const bool empty = w.isEmpty();
    switch (c.unicode()) {
    case u'a':
        if (empty)
            word(isDigit(next) ? TokOperand : TokWord);
        break;
    case u'n':
        if (w == u"the")
            keyword(TokThen);
        else if (empty || w == u"a")
            word(TokWord);
        break;
    case u'd':
        if (w == u"an")
            keyword(TokAnd);
        else if (isDigit(next))
            word(TokOperand);
        break;
    case u'o':
        if (empty || w == u"n")
            word(TokWord);
        break;
    case u't':
        if (w == u"no")
            keyword(TokNot);
        else if (w == u"sqr") {
            a.token = TokSqrt;
            a.completes = true;
        } else if (empty)
            word(TokWord);
        break;
    case u'r':
        if (w == u"o")
            keyword(TokOr);
        else if (w == u"sq")
            word(TokWord);
        break;
    case u'i':
        if (empty)
            word(TokWord);
        break;
    case u'f':
        if (w == u"i")
            keyword(TokIf);
        break;
    case u'h':
        if (w == u"t")
            word(TokWord);
        break;
    case u'e':
        if (w == u"els")
            keyword(TokElse);
        else if (empty || w == u"th")
            word(TokWord);
        break;
    case u'l':
        if (w == u"e")
            word(TokWord);
        break;
    case u's':
        if (empty || w == u"el")
            word(TokWord);
        break;
    case u'q':
        if (w == u"s")
            word(TokWord);
        break;
    case u'\u043D': // н
        if (empty || w == u"и")
            word(TokWord);
        break;
    case u'\u0435': // е
        if (w == u"н")
            keyword(TokNot);
        else if (w == u"инач")
            keyword(TokElse);
        else if (empty)
            word(TokWord);
        break;
    case u'\u0438': // и
        if (w == u"ил")
            keyword(TokOr);
        else if (w == u"есл")
            keyword(TokIf);
        else if (empty) {
            // As the last character it is TokEnd; before л or н it begins или or иначе; otherwise
            // it is the conjunction itself, not marked complete, so the word is kept and previous
            // is left alone.
            if (atEnd)
                word(TokEnd);
            else if (next == u'\u043B' || next == u'\u043D')
                word(TokWord);
            else
                a.token = TokAnd | TokWordFlag; // "и" alone: the word began here, no context
        }
        break;
    case u'\u043B': // л
        if (w == u"и" || w == u"ес")
            word(TokWord);
        break;
    case u'\u0441': // с
        if (w == u"е")
            word(TokWord);
        break;
    case u'\u0442': // т
        if (empty)
            word(TokWord);
        break;
    case u'\u043E': // о
        if (w == u"т")
            keyword(TokThen);
        break;
    case u'\u0447': // ч
        if (w == u"ина")
            word(TokWord);
        break;
    case u'\u0430': // а
        if (w == u"ин")
            word(TokWord);
        break;
    default:
        a.isKeywordLetter = false;
        break;
    }
    return a;
}
} // namespace

// Folding the comma into '.' lets the '.' cases in NextToken accept either decimal separator.
QChar FoldChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'A' && u <= u'Z')
        return QChar(char16_t(u + 0x20));
    if (u >= CyrA && u <= CyrYa)
        return QChar(char16_t(u + 0x20));
    if (u == u',' || u == u'.')
        return QChar(u'.');
    return c;
}

int NextToken(ExprKind kind, const QString &text, int pos, TokenizerState &st)
{
    const QChar c = FoldChar(text.at(pos));
    const bool atEnd = pos + 1 >= text.size();
    // Past the end next is a null QChar, which matches none of the characters compared below.
    const QChar next = atEnd ? QChar() : FoldChar(text.at(pos + 1));
    QString &w = st.word;

    auto complete = [&](int token) {
        st.previous = st.wordContext;
        return token;
    };

    // A constant holds a number only: any other character in it is refused where it stands,
    // before a letter could start an operand or a bracket open or close a group. A letter of
    // the keywords is unexpected there as in a word; anything else is invalid.
    if (st.inConstant && !isDigit(c) && c != u'.' && c != u'-' && c != u'"' && c != u'\'')
        return keywordToken(c, w, next, atEnd).isKeywordLetter ? TokStop : TokInvalid;

    switch (c.unicode()) {
    case u' ':
        return TokBlank;
    case u'(':
    case u'[':
    case u'{':
        return TokOpen;
    case u')':
    case u']':
    case u'}':
        return TokClose;
    case u'"':
    case u'\'':
        if (!st.inConstant) {
            st.inConstant = true;
            return TokQuote;
        }
        // An empty constant is unexpected, and inConstant stays set.
        if (w.isEmpty())
            return TokStop;
        st.inConstant = false;
        return complete(TokQuote);
    case u'.':
        return st.inConstant ? TokWord : TokStop;
    case u'-':
        return st.inConstant ? TokWord : operatorToken(kind, c);
    case u'<':
    case u'>':
        // For "<=" or ">=" the first character only continues a word; the '=' case then completes
        // the comparison.
        if (next == u'=')
            return TokWord;
        return atEnd ? TokEnd : TokCompare;
    case u'!':
        if (next == u'=')
            return TokWord;
        return atEnd ? TokStop : operatorToken(kind, c);
    case u'=':
        // The second character of <=, >= or !=; the word itself is not cleared here.
        if (w == u">" || w == u"<" || w == u"!")
            return complete(TokCompare);
        if (next == u'=')
            return TokWord;
        return atEnd ? TokEnd : TokCompare;
    default:
        break;
    }
    if (isDigit(c))
        return st.inConstant ? TokWord : TokOperand;

    const KeywordAnswer k = keywordToken(c, w, next, atEnd);
    // Letters outside the table and the operator signs &, *, +, | and / arrive here.
    if (!k.isKeywordLetter)
        return operatorToken(kind, c);
    if (k.completes) {
        // Only the sqrt word survives completion; after any other keyword the next word starts
        // empty.
        if ((k.token & ~TokWordFlag) != TokSqrt)
            w.clear();
        return complete(k.token);
    }
    return k.token;
}

} // namespace model
