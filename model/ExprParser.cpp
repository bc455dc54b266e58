/*
 * Turns a formula's text into a tree of expression nodes below a caller-supplied root, one
 * character at a time. The public parse functions go through one shared DExprParser. Its parse
 * peels off an optional configuration prefix, then has a ParseRun walk the characters: each step
 * asks the tokenizer for a token, checks it against a mask of allowed next tokens, and builds or
 * closes nodes on the parser's stack of open nodes. The run and its finish leave exactly the root
 * on that stack when they succeed. On failure, ReportError keeps the first message, and records
 * pointing into freed nodes are cleared.
 */
#include "ExprParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

// With QtWarningMsg as the threshold, the debug output of ReportError is hidden unless the
// category is enabled.
Q_LOGGING_CATEGORY(lcExpr, "ulv.model.expr", QtWarningMsg)

namespace model {

namespace {

// Sets of allowed next tokens.
constexpr int ExpectStart = 0x102D;     // open, not, operand, if, sqrt
constexpr int ExpectAfterOpen = 0x102F; // and close
constexpr int ExpectAfterClose = 0x52;  // close, connective/comparison, then/else
constexpr int ExpectAfterNot = 9;       // operand, open
constexpr int ExpectAfterCompare = 0x1029;
constexpr int ExpectAfterSqrt = 1;
constexpr int ExpectBranch = 0xD;       // open, not, operand
constexpr int ExpectOperand = 0x1A;     // close, operand, connective/comparison
constexpr int ExpectAfterBranch = 0x12; // close, connective/comparison
constexpr int ExpectAfterThenBranch = 0x80052;

constexpr int MaxMessageLength = 254;
constexpr qsizetype MaxExpressionLength = 1 << 28;

// Format strings: failAt fills %1 with the offending text and %2 with the current position.
const char16_t *const MsgUnexpectedChar = u"Неожидаемый символ = '%1'. позиция [%2].";
const char16_t *const MsgInvalidChar = u"Некорректный символ = '%1'. позиция [%2].";
const char16_t *const MsgUnfinishedWord = u"Незаконченное слово = '%1'. позиция [%2].";
const char16_t *const MsgThenMissing = u"Не найдено ключевое слово = 'then/то'. позиция [%1].";
const char16_t *const MsgNotExpected = u"Не ожидаемый символ/слово = '%1'. позиция [%2].";
const char16_t *const MsgBadConstant = u"Некорректное значение 'константы' (%1)";
const char16_t *const MsgExtraClose = u"Лишняя закрывающая скобка = '%1'. позиция [%2].";
const char16_t *const MsgEmpty = u"Пустое выражение. позиция [%1].";
const char16_t *const MsgOneOpen = u"Не хватает закрывающей скобки = ')'. позиция [конец].";
const char16_t *const MsgManyOpen = u"Не хватает закрывающих скобок = ')'. позиция [конец].";
const char16_t *const MsgUnfinishedIf = u"Незаконченное \"Условие\" = '%1'. позиция [конец].";
const char16_t *const MsgInternalCode =
    u"Ошибка! Выражение обработано некорректно. Обратитесь к разработчику. [Код %1]";
const char16_t *const MsgStack = u"Ошибка при обработке! Некорректый размер стека [%1]. Обратитесь к разработчику.";
const char16_t *const MsgInternal = u"Ошибка! Выражение обработано некорректно. Обратитесь к разработчику.";

bool isCyrillic(QChar c)
{
    // The Unicode Cyrillic block, used only to pick the Russian spelling of a keyword.
    return c.unicode() >= 0x0400 && c.unicode() <= 0x04FF;
}

// The name of a token in messages: a keyword spelled as a word by its English or Russian name,
// any other token by its character.
QString KeywordText(int token, bool spelled, QChar c)
{
    // Characters that are not keywords spelled as words are named by the character itself.
    if (!spelled)
        return QString(c);
    const bool ru = isCyrillic(c);
    switch (token) {
    case TokNot:
        return ru ? QStringLiteral("не") : QStringLiteral("not");
    case TokAnd:
        return ru ? QStringLiteral("и") : QStringLiteral("and");
    case TokOr:
        return ru ? QStringLiteral("или") : QStringLiteral("or");
    case TokIf:
        return ru ? QStringLiteral("если") : QStringLiteral("if");
    case TokThen:
        return ru ? QStringLiteral("то") : QStringLiteral("then");
    case TokElse:
        return ru ? QStringLiteral("иначе") : QStringLiteral("else");
    default:
        return QString(c);
    }
}

// The leading decimal digits of a word; false when they do not fit an operand number.
bool leadingNumber(QStringView w, quint32 &n)
{
    // Accumulates in 64 bits and checks after every digit, so for example "12x" gives 12 and an
    // empty word gives 0 with success.
    quint64 v = 0;
    for (QChar c : w) {
        if (c < u'0' || c > u'9')
            break;
        v = v * 10 + (c.unicode() - u'0');
        // Returning at once leaves n untouched; completeOperand then reports the whole word.
        if (v > MaxOperandNumber)
            return false;
    }
    n = quint32(v);
    return true;
}

// The longest leading decimal number of a constant (C locale); false when there is none.
bool leadingConstant(const QString &w, double &value)
{
    int i = 0;
    // Only a leading minus is taken; the scan then reads digits, an optional dot and more digits,
    // so "3.25abc" yields "3.25".
    if (i < w.size() && w[i] == u'-')
        ++i;
    int digits = 0;
    while (i < w.size() && w[i] >= u'0' && w[i] <= u'9') {
        ++i;
        ++digits;
    }
    if (i < w.size() && w[i] == u'.') {
        ++i;
        while (i < w.size() && w[i] >= u'0' && w[i] <= u'9') {
            ++i;
            ++digits;
        }
    }
    // The count covers digits on both sides of the dot, so a lone "-" or "." is refused.
    if (digits == 0)
        return false;
    // from_chars reads the C locale's form whatever locale the program runs in.
    const QByteArray latin = w.left(i).toLatin1();
    // Out-of-range input makes from_chars report an error, and the finiteness test refuses the
    // rest.
    const auto r = std::from_chars(latin.constData(), latin.constData() + latin.size(), value);
    return r.ec == std::errc() && std::isfinite(value);
}

} // namespace

// One parse: the state of the loop that the parser object does not keep between parses.
class ParseRun {
public:
    // The parser is borrowed for its stack, root and number sets, and the text is held by
    // reference, so the run must not outlive either.
    ParseRun(DExprParser &p, ExprKind kind, const QString &text, QList<stTokenInfo> *tokens, bool numbersAreSignals,
             ExprHost *host)
        : m_p(p), m_kind(kind), m_text(text), m_tokens(tokens), m_numbersAreSignals(numbersAreSignals), m_host(host)
    {
    }

    // Clears the stack, steps through every character and then checks the end state; false means
    // an error has already been reported.
    bool run();

private:
    struct Bracket {
        // The token before "(" (the one before "not" for a negated group); passed to afterOperand
        // when the group closes.
        int context;
        int ifState; // of the enclosing level, restored at ")"
        // The group node, checked against the top of the stack at ")".
        stVar *group;
    };

    // The previous token kind, kept in the tokenizer state so that NextToken sees it too.
    int &P() { return m_ts.previous; }
    // The caller's root serves as the bottom of the stack whenever no node is open.
    stVar *top() const { return m_p.m_open.empty() ? m_p.m_root : m_p.m_open.back().get(); }
    // Counts the root, so it is 1 when nothing is open.
    int stackSize() const { return int(m_p.m_open.size()) + 1; }
    QChar current() const { return m_text.at(m_pos); }

    bool step();
    bool finish();
    bool act(int T);
    bool completeOperand(bool atEnd);
    bool afterOperand(int context);
    bool closeNode();
    bool push(std::unique_ptr<stVar> node);
    bool append(std::unique_ptr<stVar> node);
    bool depthAllows(int extraLevels);
    std::unique_ptr<stVar> makeOperandNode(bool negated, quint32 n, bool marked);
    // Blanks pass regardless of the mask, because they restore the previous token rather than
    // replace it.
    bool passes(int T) const { return (T & m_expected) != 0 || T == TokBlank; }
    void record(int kind, stVar *node);

    bool fail(const QString &message, int position);
    bool failAt(const char16_t *format, const QString &what);
    bool failNotExpectedAfter();

    DExprParser &m_p;
    ExprKind m_kind;
    const QString &m_text;
    QList<stTokenInfo> *m_tokens;
    bool m_numbersAreSignals;
    ExprHost *m_host;

    int m_pos = 0;
    // While an if is open, its state (TokThen or TokElse) is OR'd into this mask so the keyword it
    // waits for passes.
    int m_expected = ExpectStart;
    // 0 outside an if; TokThen once the condition is read; TokElse once the then-branch is read.
    int m_ifState = 0;
    TokenizerState m_ts;
    // Raw characters gathered for the next token record; only filled when records are wanted.
    QString m_pending;
    // Set while digits (and a prefix) of an operand are being collected; the operand is built when
    // a token that cannot extend it arrives.
    bool m_operandPending = false;
    // The token before the operand's first character; decides whether it is negated and which
    // if-branch it completes.
    int m_operandContext = 0;
    int m_beforeNot = 0;
    // The token before a run of blanks, put back as the previous token when the run ends.
    int m_beforeBlanks = 0;
    std::vector<Bracket> m_brackets;
    bool m_spelled = false;      // the current token is a keyword spelled as a word
    bool m_lastSpelled = false;  // the same for the last token that was not a blank
    QChar m_lastChar;            // and its character
    int m_completedContext = -1; // a constant or group completed inside if/then/else
    int m_constantStart = 0;     // position of the opening quote of the constant being read
};

bool ParseRun::fail(const QString &message, int position)
{
    // Truncates to MaxMessageLength characters; returning false lets callers write "return
    // fail(...)".
    m_p.ReportError(message.left(MaxMessageLength), position);
    return false;
}

bool ParseRun::failAt(const char16_t *format, const QString &what)
{
    return fail(QString::fromUtf16(format).arg(what, QString::number(m_pos)), m_pos);
}

bool ParseRun::failNotExpectedAfter()
{
    // Inside an if waiting for "then", any unexpected token is reported as the missing keyword.
    if (m_ifState == TokThen)
        return fail(QString::fromUtf16(MsgThenMissing).arg(m_pos), m_pos);
    return failAt(MsgNotExpected, QString(current()));
}

void ParseRun::record(int kind, stVar *node)
{
    if (!m_tokens)
        return;
    // A blank record has kind 0 and empty text; m_pending is cleared in either case.
    m_tokens->append({kind, kind == 0 ? QString() : m_pending, node});
    m_pending.clear();
}

bool ParseRun::depthAllows(int extraLevels)
{
    // Every entry of the node stack becomes a child of the entry below it.
    if (stackSize() - 1 + extraLevels <= MaxExpressionDepth)
        return true;
    // Example: with 255 open nodes (stackSize 256), pushing a node of height h needs 255 + h + 2 ≤
    // 256 and fails.
    return fail(QString::fromUtf16(MsgStack).arg(stackSize()), m_pos);
}

bool ParseRun::append(std::unique_ptr<stVar> node)
{
    // The extra level is the edge from the current top to the node.
    if (!depthAllows(node->height() + 1))
        return false;
    top()->appendChild(std::move(node));
    return true;
}

bool ParseRun::push(std::unique_ptr<stVar> node)
{
    // Two extra levels: the node will sit on the stack and later become a child of the node below
    // it.
    if (!depthAllows(node->height() + 2))
        return false;
    m_p.m_open.push_back(std::move(node));
    return true;
}

std::unique_ptr<stVar> ParseRun::makeOperandNode(bool negated, quint32 n, bool marked)
{
    const bool analog = m_kind == ExprKind::Analog;
    bool makeAnalog = analog;
    // Groups (n 0) and operands marked as signals keep the kind of the formula. Otherwise the
    // analog set wins over the discrete one: number 7 in both sets gives an analog leaf even in a
    // discrete formula.
    if (n != 0 && !marked) {
        if (m_p.analogNumbers.contains(n))
            makeAnalog = true;
        else if (m_p.discreteNumbers.contains(n))
            makeAnalog = false;
    }
    if (makeAnalog)
        return std::make_unique<stAnalog>(negated, n, marked, m_host);
    return std::make_unique<stDiscret>(negated, n, marked, m_host);
}

bool ParseRun::closeNode()
{
    do {
        // Only the root is left, so there is nothing to close; reported as a stack error.
        if (stackSize() < 2)
            return fail(QString::fromUtf16(MsgStack).arg(stackSize()), 0);
        std::unique_ptr<stVar> node = std::move(m_p.m_open.back());
        m_p.m_open.pop_back();
        top()->appendChild(std::move(node));
        // A comparison that has just received its right operand is complete as well.
    } while (top() != m_p.m_root && top()->Kind() == KindCompare);
    return true;
}

bool ParseRun::afterOperand(int context)
{
    switch (context) {
    case TokIf:
        m_expected = TokThen;
        m_ifState = TokThen;
        return true;
    case TokThen:
        m_expected = ExpectAfterThenBranch;
        m_ifState = TokElse;
        return true;
    case TokElse:
        m_expected = ExpectAfterBranch;
        m_ifState = 0;
        if (top()->Kind() != KindIfThenElse)
            return fail(QString::fromUtf16(MsgInternalCode).arg(3), m_pos);
        return closeNode();
    case TokSqrt:
        if (top()->Kind() == KindFunction)
            return closeNode();
        return true;
    default:
        return true;
    }
}

bool ParseRun::completeOperand(bool atEnd)
{
    QStringView w(m_ts.word);
    // Kept unprefixed and whole for the error message.
    const QString raw = m_ts.word;
    bool prefixed = false;
    QChar prefix;
    if (!w.isEmpty() && (w[0] == u'a' || w[0] == u'd')) {
        prefix = w[0];
        w = w.mid(1);
        prefixed = true;
    }
    quint32 n = 0;
    // The number is read from the digits after the prefix; anything after the digits is ignored
    // here.
    if (!leadingNumber(w, n)) // its leaf id would not fit
        return failAt(MsgNotExpected, raw);
    // The prefix adds the number to its set; parse restores both sets when this run ends.
    if (prefixed)
        (prefix == u'a' ? m_p.analogNumbers : m_p.discreteNumbers).insert(n);

    const int context = m_operandContext;
    // The leaf is negated when "not" came right before it; it is marked as a signal only when it
    // has no prefix and numbersAreSignals is set.
    auto node = makeOperandNode(context == TokNot, n, m_numbersAreSignals && !prefixed);
    stVar *leaf = node.get();
    if (!append(std::move(node)))
        return false;
    m_ts.word.clear();
    m_operandPending = false;
    record(TokOperand, leaf);
    // An operand that completes a comparison closes it at once, and closeNode then closes any
    // comparison beneath it.
    if (top() != m_p.m_root && top()->Kind() == KindCompare && !closeNode())
        return false;

    // After "not", the context that decides the if-branch is the token before the "not".
    const int c = context == TokNot ? m_beforeNot : context;
    if (atEnd) {
        // The text ends with a complete branch.
        if ((c == TokThen || c == TokElse) && top()->Kind() == KindIfThenElse)
            return closeNode();
        return true;
    }
    if (!afterOperand(c))
        return false;
    // Inside an if, the previous token becomes the branch keyword, so step can demand "then" or
    // detect where the then-branch ends.
    if (m_ifState != 0)
        P() = c;
    // The operand is complete, so another digit may not follow without a separator.
    m_expected &= ~TokOperand;
    return true;
}

bool ParseRun::run()
{
    m_p.clearStack();
    for (m_pos = 0; m_pos < m_text.size(); ++m_pos) {
        if (!step())
            return false;
    }
    return finish();
}

bool ParseRun::step()
{
    const QChar c = current();
    int T;
    for (;;) {
        // NextToken may advance the tokenizer state in m_ts; the loop retries the same character
        // after completing a pending operand.
        T = NextToken(m_kind, m_text, m_pos, m_ts);
        if (T != TokStop && T != TokInvalid)
            break;
        // A stop character ends a pending operand unless its number reads as 0. Example: "d5" is
        // completed and the character is tried again, while "d" alone or "0" is reported as an
        // unexpected character.
        if (T == TokStop && m_operandPending) {
            quint32 n = 1;
            QStringView w(m_ts.word);
            if (!w.isEmpty() && (w[0] == u'a' || w[0] == u'd'))
                w = w.mid(1);
            if (!leadingNumber(w, n) || n != 0) {
                if (!completeOperand(false))
                    return false;
                continue; // the same character again, now after the operand
            }
        }
        return failAt(T == TokStop ? MsgUnexpectedChar : MsgInvalidChar, QString(c));
    }

    // Word characters only accumulate; the tokenizer later returns the keyword, with TokWordFlag
    // set, when the word is recognised.
    if (T == TokWord) {
        // Inside a constant every character belongs to the word, so the word is not restarted.
        if (P() != TokWord && P() != 0 && !m_ts.inConstant) {
            // A new word starts; an operand before it ends here as before a blank.
            if (m_operandPending && !completeOperand(false))
                return false;
            m_ts.wordContext = P();
            m_ts.word.clear();
            m_pending.clear();
        }
        m_ts.word += FoldChar(c);
        if (m_tokens)
            m_pending += c;
        P() = TokWord;
        return true;
    }

    // The flag only affects how the keyword is named in messages.
    m_spelled = (T & TokWordFlag) != 0;
    T &= ~TokWordFlag;

    if (!passes(T)) {
        if (m_ifState == TokThen)
            return fail(QString::fromUtf16(MsgThenMissing).arg(m_pos), m_pos);
        return failAt(MsgNotExpected, KeywordText(T, m_spelled, c));
    }

    // A token other than an operand character completes the pending operand first; the mask is
    // checked again because completing the operand changes it.
    if (m_operandPending && T != TokOperand) {
        if (!completeOperand(false))
            return false;
        if (!passes(T))
            return failNotExpectedAfter();
    } else if (P() == TokBlank && T != TokBlank) {
        // Returning P to the token before the blanks means the checks below see "if x  then" like
        // "if x then".
        P() = m_beforeBlanks; // blanks are transparent
    } else if (P() == TokWord) {
        // A word still pending when a non-word token arrives was not recognised as a keyword.
        if (T == TokBlank)
            return failAt(MsgUnfinishedWord, m_ts.word);
        return failAt(MsgUnexpectedChar, QString(c));
    }

    // "then" and "else" belong to an if-node of this bracket level; elsewhere (after a bracket
    // group, where the mask lets them through) they would leave a tree without its connective.
    if ((T == TokThen || T == TokElse) && m_ifState == 0)
        return failAt(MsgNotExpected, KeywordText(T, m_spelled, c));

    if (m_tokens)
        m_pending += c;

    // After the condition operand P is TokIf, so only "then" or a blank may follow.
    if (P() == TokIf && m_ifState == TokThen) {
        if (T != TokThen && T != TokBlank)
            return fail(QString::fromUtf16(MsgThenMissing).arg(m_pos), m_pos);
    } else if (P() == TokThen && m_ifState == TokElse && T != TokElse && T != TokBlank) {
        // The then-branch ends at the first token that is not "else".
        if (!closeNode())
            return false;
        // The closed if-then node is an operand of this level, so a connective or ")" may follow.
        m_expected = ExpectAfterBranch;
        m_ifState = 0;
        if (!passes(T))
            return failAt(MsgNotExpected, QString(c));
    }

    // Open, close, operand, if and sqrt are recorded in act together with the node they make.
    if (T == TokBlank) {
        if (m_tokens) {
            m_pending.clear();
            record(0, nullptr);
        }
    } else if (T != TokOpen && T != TokClose && T != TokOperand && T != TokIf && T != TokSqrt) {
        record(T, nullptr);
    }

    // act sets this when a constant or group completes an if-branch or a sqrt argument.
    m_completedContext = -1;
    if (!act(T))
        return false;
    if (T != TokBlank) {
        m_lastSpelled = m_spelled;
        m_lastChar = c;
    }
    // Inside an if, a completed branch becomes the previous token, as completeOperand does for
    // operands.
    P() = (m_completedContext >= 0 && m_ifState != 0) ? m_completedContext : T;
    return true;
}

bool ParseRun::act(int T)
{
    // Taken before the token acts, so a closing quote still sees the comparison it may complete.
    stVar *node = top();
    switch (T) {
    case TokBlank:
        // Only the first blank of a run saves the previous token.
        if (P() != TokBlank)
            m_beforeBlanks = P();
        m_ts.word.clear();
        return true;
    case TokOperand:
        // OR'ing in the if state lets "then" or "else" follow the operand directly.
        m_expected = ExpectOperand | m_ifState;
        if (!m_operandPending) {
            m_operandPending = true;
            m_operandContext = P();
        }
        m_ts.word += FoldChar(current());
        return true;
    case TokQuote: {
        // The tokenizer has already toggled inConstant, so true here means this quote opens the
        // constant.
        if (m_ts.inConstant) { // opening
            m_ts.wordContext = P();
            m_constantStart = m_pos;
            return true;
        }
        double value = 0;
        // Example: the constant text "2.5" becomes an analog constant leaf of value 2.5; a
        // constant without digits is refused.
        if (!leadingConstant(m_ts.word, value))
            return fail(QString::fromUtf16(MsgBadConstant).arg(m_ts.word), m_pos);
        m_ts.word.clear();
        if (!append(std::make_unique<stAnalog>(value)))
            return false;
        // A constant completes an operand like a signal does.
        m_expected = ExpectOperand | m_ifState;
        if (node != m_p.m_root && node->Kind() == KindCompare && !closeNode())
            return false;
        // Same mapping as for operands: after "not", the token before it decides the branch.
        const int context = m_ts.wordContext == TokNot ? m_beforeNot : m_ts.wordContext;
        if (!afterOperand(context))
            return false;
        m_expected &= ~TokOperand;
        m_completedContext = context;
        return true;
    }
    case TokOpen: {
        m_expected = ExpectAfterOpen;
        // "not (" makes a negated group node; operand number 0 marks it as a group.
        const bool negated = P() == TokNot;
        auto group = makeOperandNode(negated, 0, false);
        stVar *g = group.get();
        if (!push(std::move(group)))
            return false;
        // The enclosing if state is saved so the brackets can restart with none.
        m_brackets.push_back({negated ? m_beforeNot : P(), m_ifState, g});
        m_ifState = 0; // an if inside the brackets has its own state
        record(TokOpen, g);
        return true;
    }
    case TokClose: {
        m_expected = ExpectAfterClose;
        // Reports ")" with no open bracket.
        if (m_brackets.empty())
            return failAt(MsgExtraClose, QString(current()));
        // "()" is refused.
        if (node->childCount() == 0)
            return fail(QString::fromUtf16(MsgEmpty).arg(m_pos), m_pos);
        // Every node opened inside the brackets must be closed before ")".
        if (node != m_brackets.back().group)
            return fail(QString::fromUtf16(MsgInternalCode).arg(4), m_pos);
        record(TokClose, node);
        if (!closeNode())
            return false;
        const Bracket b = m_brackets.back();
        m_brackets.pop_back();
        // Restored before afterOperand, which may advance the enclosing if to its next branch.
        m_ifState = b.ifState;
        // A group whose "(" came right after another "(" is not treated as completing a branch or
        // function.
        if (b.context != TokOpen) {
            if (!afterOperand(b.context))
                return false;
            m_completedContext = b.context;
        }
        return true;
    }
    case TokNot:
        m_expected = ExpectAfterNot;
        // Saved so that the operand or group after "not" is attributed to the context before it.
        m_beforeNot = P();
        return true;
    case TokAnd:
    case TokOr:
        m_expected = ExpectStart;
        // The connective goes to the current top, the node for this bracket level, if or function.
        node->appendConnective(T == TokAnd);
        return true;
    case TokCompare: {
        m_expected = ExpectAfterCompare;
        // A comparison needs a left operand already appended at this level.
        if (node->childCount() == 0)
            return fail(QString::fromUtf16(MsgInternalCode).arg(2), m_pos);
        m_ts.word += FoldChar(current());
        // Moves the last operand into the comparison as its left operand; the comparison stays
        // open until its right operand arrives and closeNode pops it.
        auto cmp = std::make_unique<stCompare>(node->takeLastChild(), m_ts.word);
        m_ts.word.clear();
        return push(std::move(cmp));
    }
    case TokSqrt: {
        m_expected = ExpectAfterSqrt;
        // Completes the accumulated word with 't', and the math node gets that text; its argument
        // closes it in afterOperand.
        m_ts.word += QChar(u't');
        auto math = std::make_unique<stMath>(m_ts.word);
        m_ts.word.clear();
        stVar *m = math.get();
        if (!push(std::move(math)))
            return false;
        record(TokSqrt, m);
        return true;
    }
    case TokIf: {
        m_expected = ExpectBranch;
        auto ifNode = std::make_unique<stIfThenElse>();
        stVar *n = ifNode.get();
        if (!push(std::move(ifNode)))
            return false;
        record(TokIf, n);
        return true;
    }
    // Only the mask changes; the branch itself becomes a child of the if node already on top.
    case TokThen:
    case TokElse:
        m_expected = ExpectBranch;
        return true;
    default:
        return fail(QString::fromUtf16(MsgInternalCode).arg(1), m_pos);
    }
}

bool ParseRun::finish()
{
    // Positions in end-of-text messages refer to the last character.
    m_pos = int(m_text.size());
    // The message quotes everything from the opening quote to the end.
    if (m_ts.inConstant) {
        // A constant without its closing quote: named from its opening quote.
        const int last = m_pos - 1;
        return fail(QString::fromUtf16(MsgUnfinishedWord).arg(m_text.mid(m_constantStart), QString::number(last)),
                    last);
    }
    // Passing atEnd lets a trailing operand close an if branch, since no further token will.
    if (m_operandPending && !completeOperand(true))
        return false;
    // Trailing blanks are ignored when judging how the text ends.
    if (P() == TokBlank)
        P() = m_beforeBlanks;

    if (!m_brackets.empty())
        return fail(QString::fromUtf16(m_brackets.size() == 1 ? MsgOneOpen : MsgManyOpen), m_pos);

    const int last = m_pos - 1;
    // A text that ends with a connective, "not", a comparison or an unrecognised word is reported
    // at its last character.
    switch (P()) {
    case TokAnd:
    case TokOr:
    case TokNot:
    case TokCompare:
    case TokWord: {
        const QChar c = P() == TokWord ? m_text.at(last) : m_lastChar;
        const QString name = P() == TokWord ? QString(c) : KeywordText(P(), m_lastSpelled, c);
        return fail(QString::fromUtf16(MsgNotExpected).arg(name, QString::number(last)), last);
    }
    // Here a bare "then" (if node with 1 child) or "else" (2 children) is refused as unfinished. A
    // then- or else-branch completed by a group or constant leaves the if node open with 2 or 3
    // children, and it is closed here.
    case TokThen:
    case TokElse: {
        const size_t needed = P() == TokThen ? 2 : 3;
        if (top()->Kind() != KindIfThenElse || top()->childCount() != needed)
            return fail(QString::fromUtf16(MsgUnfinishedIf).arg(m_pending), m_pos);
        if (!closeNode())
            return false;
        break;
    }
    default:
        break;
    }

    // Anything still open at this point was not caught by an earlier check; the text is appended
    // to the bad-expression file as well as reported.
    if (stackSize() != 1) {
        m_p.recordBadExpression(m_text);
        return fail(QString::fromUtf16(MsgInternal), 0);
    }
    return true;
}

// --- DExprParser ---

DExprParser::DExprParser()
{
    // Empty when the platform has no data folder, and then nothing is recorded.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!data.isEmpty())
        m_badExpressionFile = QDir(data).filePath(QStringLiteral("bad_expr.txt"));
}

DExprParser::~DExprParser()
{
    // Frees any nodes still open; the root belongs to the caller.
    clearStack();
}

void DExprParser::ReportError(const QString &message, int position)
{
    m_lastError = message;
    m_lastErrorPosition = position;
    qCDebug(lcExpr).noquote() << message;
}

void DExprParser::clearStack()
{
    // Destroys every open node and its subtree; nodes already appended to the caller's root stay
    // there.
    m_open.clear();
}

// Records must not point at the nodes that a failed parse frees with its stack.
void DExprParser::forgetOpenNodes(QList<stTokenInfo> &tokens, qsizetype first) const
{
    // Gathers every node in the subtrees of the open stack, since all of them are freed with it.
    QSet<const stVar *> open;
    const std::function<void(const stVar *)> collect = [&](const stVar *node) {
        open.insert(node);
        for (size_t i = 0; i < node->childCount(); ++i)
            collect(node->child(i));
    };
    for (const auto &node : m_open)
        collect(node.get());
    // Only records added by this parse are touched; earlier records in the list are left alone.
    for (qsizetype i = first; i < tokens.size(); ++i) {
        if (open.contains(tokens[i].node))
            tokens[i].node = nullptr;
    }
}

void DExprParser::recordBadExpression(const QString &text)
{
    if (m_badExpressionFile.isEmpty())
        return;
    QFile file(m_badExpressionFile);
    // Once the file reaches MaxBadExpressionFileSize, further formulas are dropped with a warning.
    if (file.exists() && file.size() >= MaxBadExpressionFileSize) {
        qCWarning(lcExpr) << "not recorded, the file is full:" << m_badExpressionFile;
        return;
    }
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (!file.open(QIODevice::Append | QIODevice::Text)) {
        qCWarning(lcExpr) << "cannot record a mishandled formula in" << m_badExpressionFile << file.errorString();
        return;
    }
    // An append: a failure cannot lose what the file held, but it is not kept quiet either.
    const QByteArray line = text.toUtf8() + '\n';
    if (file.write(line) != line.size() || !file.flush())
        qCWarning(lcExpr) << "cannot record a mishandled formula in" << m_badExpressionFile << file.errorString();
}

bool DExprParser::parse(ExprKind kind, const QString &text, stVar *root, QList<stTokenInfo> *tokens,
                        bool numbersAreSignals, ExprHost *host)
{
    // Cleared first, so an empty lastError after false means a null root or a blank text.
    m_lastError.clear();
    m_lastErrorPosition = -1;
    // A null root fails without reporting an error.
    if (!root)
        return false;

    QString body = text;
    // Only the first "}" ends the prefix; the text before it sets AnyUndef if it contains that
    // word anywhere.
    const qsizetype brace = text.indexOf(u'}');
    if (brace >= 0) {
        auto config = std::make_unique<TExprConfig>();
        config->AnyUndef = QStringView(text).left(brace).contains(QLatin1String("AnyUndef"));
        root->setConfiguration(std::move(config));
        body = text.mid(brace + 1);
    }
    // A text of blanks only is as empty as no text.
    if (std::all_of(body.cbegin(), body.cend(), [](QChar c) { return c == u' '; }))
        return false;

    // Positions are ints; no formula comes near this.
    if (body.size() > MaxExpressionLength) {
        ReportError(QString::fromUtf16(MsgInternal), 0);
        return false;
    }

    // Prefixed operands extend the number sets for this parse only.
    const QSet<quint32> savedAnalog = analogNumbers;
    // Saved so that "a7"/"d7" prefixes met in this text do not extend the sets for later parses.
    const QSet<quint32> savedDiscrete = discreteNumbers;
    // ParseRun reaches the root through the parser as the bottom of the node stack.
    m_root = root;
    // The list may already hold records; only those from this parse are scrubbed on failure.
    const qsizetype firstRecord = tokens ? tokens->size() : 0;
    const bool ok = ParseRun(*this, kind, body, tokens, numbersAreSignals, host).run();
    // Must run before clearStack, while the open nodes to match against still exist.
    if (!ok && tokens)
        forgetOpenNodes(*tokens, firstRecord);
    // After a success the stack is already empty; after a failure this frees the open nodes, while
    // nodes already appended to root stay there.
    clearStack();
    m_root = nullptr;
    analogNumbers = savedAnalog;
    discreteNumbers = savedDiscrete;
    // The token records point at nodes: a tree parsed for display keeps its nodes where they are.
    if (ok && !tokens)
        root->compact();
    // Errors are read afterwards through lastError and lastErrorPosition.
    return ok;
}

DExprParser *GetExpressionParser()
{
    // A function-local static, so the number sets and the last error are shared by every caller of
    // the functions below.
    static DExprParser parser;
    return &parser;
}

bool ParseDiscreteExpression(const QString &text, stDiscret *root, QList<stTokenInfo> *tokens, bool numbersAreSignals,
                             ExprHost *host)
{
    return GetExpressionParser()->parse(ExprKind::Discrete, text, root, tokens, numbersAreSignals, host);
}

bool ParseAnalogExpression(const QString &text, stAnalog *root, QList<stTokenInfo> *tokens, bool numbersAreSignals,
                           ExprHost *host)
{
    return GetExpressionParser()->parse(ExprKind::Analog, text, root, tokens, numbersAreSignals, host);
}

void CollectExpressionSignals(const QSet<quint32> *numbers)
{
    // Replaces only the analog set; the discrete set keeps its contents.
    GetExpressionParser()->analogNumbers = numbers ? *numbers : QSet<quint32>();
}

} // namespace model
