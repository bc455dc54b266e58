/*
 * Compiles a filter text over the operational-log columns into an SQL WHERE fragment whose
 * literals become '?' placeholders, with a matching parameter list. Parser first tokenizes the
 * whole text. It then descends recursively, OR over AND over NOT and parentheses over single
 * comparisons, building the SQL string as each call returns. Each comparison maps a filter name to
 * a column through kColumns, checks the literal's type against the column's kind and turns
 * date-time literals into stored milliseconds. The first error stops the parse and comes back as
 * an invalid result carrying its message.
 */
#include "LogFilter.h"

#include "ArchiveDatabase.h"

#include "platform/classlib/DateTime.h"

#include <QDateTime>
#include <QHash>

#include <cmath>
#include <limits>
#include <optional>

namespace archive {

namespace {

enum class Kind { Number, Text, DateTime };

// Maps a name accepted in filter text to its table column, and its kind decides which literals
// that name takes.
struct ColumnInfo {
    const char *name;   // as written in filters
    const char *column; // in the table
    Kind kind;
};

constexpr Kind N = Kind::Number;
constexpr Kind T = Kind::Text;
constexpr Kind D = Kind::DateTime;
// Names match regardless of letter case, and Object_ is a second name for the object column. This
// order is also the order logFilterColumns returns.
const ColumnInfo kColumns[] = {
    {"Id", "id", N},
    {"Kind", "kind", N},
    {"Action", "action", T},
    {"Object", "object", T},
    {"Object_", "object", T},
    {"Disp", "disp", T},
    {"Comment", "comment", T},
    {"Category", "category", N},
    {"OPCName", "opc_name", T},
    {"Kvit", "kvit", N},
    {"KvitDisp", "kvit_disp", T},
    {"ObjectId", "object_id", N},
    {"GroupId", "group_id", N},
    {"Value", "value", N},
    {"Stub", "stub", N},
    {"DateTime", "time_ms", D},
    {"KvitDateTime", "kvit_time_ms", D},
};

// A date-time literal: the class library's number of days, or a wall-clock text.
constexpr double kMinDateTimeDays = -693593.0; // 0001-01-01
constexpr double kMaxDateTimeDays = 2958466.0; // 10000-01-01

std::optional<classlib::TDateTime> dateTimeLiteral(const QVariant &literal, bool isText)
{
    if (!isText) {
        // Days from 1899-12-30: the years 0001 to 9999, as the class library's dates go; a
        // number outside them (or no number) is no date.
        const double days = literal.toDouble();
        if (!std::isfinite(days) || days < kMinDateTimeDays || days > kMaxDateTimeDays)
            return std::nullopt;
        return days;
    }
    // The formats are tried in order and the first that parses wins. A format must match the whole
    // text, so a date with no time matches only the date-only formats. QDateTime::fromString with
    // a format yields local time.
    static const char *const formats[] = {"yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-dd hh:mm:ss", "yyyy-MM-ddThh:mm:ss",
                                          "yyyy-MM-dd hh:mm",        "yyyy-MM-dd",          "dd.MM.yyyy hh:mm:ss",
                                          "dd.MM.yyyy hh:mm",        "dd.MM.yyyy"};
    const QString text = literal.toString().trimmed();
    for (const char *f : formats) {
        const QDateTime dt = QDateTime::fromString(text, QLatin1String(f));
        if (dt.isValid())
            return classlib::qDateTimeToDateTime(dt);
    }
    return std::nullopt;
}

// The stored types of the numeric columns: the id is 64-bit, the others 32-bit integers. A
// number outside them, or a decimal, is refused here rather than by one backend only.
bool isInt64Column(const ColumnInfo &c)
{
    return qstrcmp(c.column, "id") == 0;
}

const ColumnInfo *findColumn(const QString &name)
{
    // Returns the first entry whose name matches, ignoring case, or null for an unknown name.
    for (const ColumnInfo &c : kColumns)
        if (name.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

enum class Tok { End, Ident, QuotedIdent, Number, String, Op, LParen, RParen };

struct Token {
    Tok kind = Tok::End;
    QString text;
    QVariant value;
};

// A hand-written recursive descent. m_pos advances over m_tokens, and once m_error is set every
// later step returns early.
class Parser {
public:
    Parser(const QString &text, bool shiftDateTime) : m_text(text), m_shift(shiftDateTime) {}

    CompiledFilter run()
    {
        CompiledFilter result;
        if (!tokenize()) {
            result.valid = false;
            result.error = m_error;
            return result;
        }
        // An empty or all-blank text tokenizes to the End token alone and yields a
        // default-constructed CompiledFilter.
        if (m_tokens.size() == 1) // only End
            return result;
        QString where = parseOr();
        // Tokens left over after a whole expression are an error: Id = 1 2 stops at the 2.
        if (m_error.isEmpty() && peek().kind != Tok::End)
            fail(QStringLiteral("лишнее \"%1\"").arg(peek().text));
        if (!m_error.isEmpty()) {
            result.valid = false;
            result.error = m_error;
            return result;
        }
        result.where = where;
        result.params = m_params;
        return result;
    }

private:
    bool tokenize()
    {
        int i = 0;
        const int n = int(m_text.size());
        while (i < n) {
            const QChar c = m_text.at(i);
            if (c.isSpace()) {
                ++i;
            } else if (c == QLatin1Char('(')) {
                m_tokens.append({Tok::LParen, QStringLiteral("("), {}});
                ++i;
            } else if (c == QLatin1Char(')')) {
                m_tokens.append({Tok::RParen, QStringLiteral(")"), {}});
                ++i;
            } else if (c == QLatin1Char('"')) {
                // A quoted name has no escape. It ends at the next double quote and may hold any
                // characters, which findColumn then has to recognise.
                const int close = int(m_text.indexOf(QLatin1Char('"'), i + 1));
                if (close < 0)
                    return fail(QStringLiteral("не закрыты кавычки имени"));
                m_tokens.append({Tok::QuotedIdent, m_text.mid(i + 1, close - i - 1), {}});
                i = close + 1;
            } else if (c == QLatin1Char('\'')) {
                QString value;
                int j = i + 1;
                bool closed = false;
                while (j < n) {
                    if (m_text.at(j) == QLatin1Char('\'')) {
                        // Two apostrophes inside a text stand for one: 'it''s' gives it's.
                        if (j + 1 < n && m_text.at(j + 1) == QLatin1Char('\'')) {
                            value += QLatin1Char('\'');
                            j += 2;
                            continue;
                        }
                        closed = true;
                        break;
                    }
                    // A NUL character inside a text literal is refused.
                    if (m_text.at(j).unicode() == 0)
                        return fail(QStringLiteral("нулевой символ в тексте"));
                    value += m_text.at(j++);
                }
                if (!closed)
                    return fail(QStringLiteral("не закрыты кавычки текста"));
                m_tokens.append({Tok::String, value, value});
                i = j + 1;
            } else if (c.isDigit() || (c == QLatin1Char('-') && i + 1 < n && m_text.at(i + 1).isDigit())) {
                int j = i + 1;
                bool dot = false;
                // At most one dot is taken: 1.2.3 reads 1.2 and then fails on the second dot. Any
                // number with a dot becomes a double, even 5.0.
                while (j < n && (m_text.at(j).isDigit() || (!dot && m_text.at(j) == QLatin1Char('.')))) {
                    if (m_text.at(j) == QLatin1Char('.'))
                        dot = true;
                    ++j;
                }
                const QString number = m_text.mid(i, j - i);
                bool ok = false;
                QVariant value;
                if (dot)
                    value = number.toDouble(&ok);
                else
                    value = number.toLongLong(&ok);
                // An integer beyond 64 bits fails toLongLong and is refused here.
                if (!ok)
                    return fail(QStringLiteral("неверное число %1").arg(number));
                m_tokens.append({Tok::Number, number, value});
                i = j;
            } else if (c.isLetter() || c == QLatin1Char('_')) {
                int j = i + 1;
                while (j < n && (m_text.at(j).isLetterOrNumber() || m_text.at(j) == QLatin1Char('_')))
                    ++j;
                m_tokens.append({Tok::Ident, m_text.mid(i, j - i), {}});
                i = j;
            } else {
                // Two-character operators are tried before one-character ones, so <= is not read
                // as < followed by =.
                static const char *const ops[] = {"<=", ">=", "<>", "!=", "=", "<", ">"};
                bool matched = false;
                for (const char *op : ops) {
                    const QLatin1String o(op);
                    if (QStringView(m_text).mid(i).startsWith(o)) {
                        m_tokens.append({Tok::Op, QString(o), {}});
                        i += int(o.size());
                        matched = true;
                        break;
                    }
                }
                // Any other character, such as a comma or an asterisk, ends the parse.
                if (!matched)
                    return fail(QStringLiteral("символ \"%1\" не допускается").arg(c));
            }
        }
        // End is always the last token. take() never moves past it, so reading beyond the text
        // keeps returning End and the grammar then fails on it.
        m_tokens.append({Tok::End, QString(), {}});
        return true;
    }

    const Token &peek() const { return m_tokens.at(m_pos); }
    Token take() { return m_tokens.at(m_pos < m_tokens.size() - 1 ? m_pos++ : m_pos); }
    bool isWord(const Token &t, const char *word) const
    {
        return t.kind == Tok::Ident && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    // Only the first message is kept, so calls made while the parse unwinds do not overwrite it.
    // It returns false so that tokenize can return its result directly.
    bool fail(const QString &message)
    {
        if (m_error.isEmpty())
            m_error = message;
        return false;
    }

    QString parseOr()
    {
        QString left = parseAnd();
        // parseOr takes each operand from parseAnd, so AND binds tighter: a or b and c becomes a
        // OR b AND c, which SQL reads the same way. Both loops stop once an error is set.
        while (m_error.isEmpty() && isWord(peek(), "or")) {
            take();
            left = QStringLiteral("%1 OR %2").arg(left, parseAnd());
        }
        return left;
    }

    QString parseAnd()
    {
        QString left = parseNot();
        while (m_error.isEmpty() && isWord(peek(), "and")) {
            take();
            left = QStringLiteral("%1 AND %2").arg(left, parseNot());
        }
        return left;
    }

    QString parseNot()
    {
        if (!m_error.isEmpty())
            return {};
        // Each NOT and each parenthesis adds one parseNot level. A comparison inside 63 of them
        // passes, and 64 are refused, which bounds the recursion.
        if (++m_depth > 64) {
            fail(QStringLiteral("слишком глубокая вложенность скобок"));
            return {};
        }
        QString result;
        if (isWord(peek(), "not")) {
            take();
            result = QStringLiteral("NOT ") + parseNot();
        } else if (peek().kind == Tok::LParen) {
            take();
            const QString inner = parseOr();
            // A missing ) is reported, but the bracketed text is still returned; run discards it
            // because the error is set.
            if (take().kind != Tok::RParen)
                fail(QStringLiteral("нет закрывающей скобки \")\""));
            result = QStringLiteral("(") + inner + QStringLiteral(")");
        } else {
            result = parseComparison();
        }
        --m_depth;
        return result;
    }

    QString parseComparison()
    {
        // At the end of the text this takes End, whose empty text shows up as an unknown field "".
        const Token name = take();
        const ColumnInfo *column = nullptr;
        if (name.kind == Tok::Ident || name.kind == Tok::QuotedIdent)
            column = findColumn(name.text);
        if (!column) {
            fail(QStringLiteral("неизвестное поле \"%1\"").arg(name.text));
            return {};
        }
        const Token op = take();
        QString sqlOp;
        // != is written as SQL <>. The word LIKE, in any letter case, is accepted only for text
        // columns; any other word here, or LIKE on a number or date-time column, is an error.
        if (op.kind == Tok::Op)
            sqlOp = op.text == QLatin1String("!=") ? QStringLiteral("<>") : op.text;
        else if (isWord(op, "like") && column->kind == Kind::Text)
            sqlOp = QStringLiteral("LIKE");
        if (sqlOp.isEmpty()) {
            fail(QStringLiteral("после \"%1\" нужно сравнение").arg(name.text));
            return {};
        }
        const Token literal = take();
        // Text columns take only quoted texts and number columns only numbers. Date-time columns
        // take either: a number counts as days, a text as a date.
        const bool wrongKind = column->kind == Kind::Text ? literal.kind != Tok::String
                               : column->kind == Kind::Number
                                   ? literal.kind != Tok::Number
                                   : literal.kind != Tok::String && literal.kind != Tok::Number;
        if (wrongKind) {
            fail(QStringLiteral("значение не того типа для \"%1\"").arg(name.text));
            return {};
        }
        // Example: Kind = 3000000000 is refused as beyond 32 bits, while Id = 3000000000 passes.
        // Value = 1.5 is refused because it was parsed as a double.
        if (column->kind == Kind::Number && !fitsColumn(*column, literal.value)) {
            fail(QStringLiteral("%1 вне допустимых значений \"%2\"").arg(literal.text, name.text));
            return {};
        }
        // The count covers every comparison in the text, whatever its nesting.
        if (++m_comparisons > kMaxFilterComparisons) {
            fail(QStringLiteral("больше %1 сравнений").arg(kMaxFilterComparisons));
            return {};
        }
        if (column->kind == Kind::DateTime) {
            // Stored as milliseconds: the literal is compared as the reader stores times.
            const std::optional<classlib::TDateTime> at = dateTimeLiteral(literal.value, literal.kind == Tok::String);
            if (!at) {
                fail(QStringLiteral("\"%1\" не дата и время").arg(literal.text));
                return {};
            }
            // The shiftDateTime flag given to compileLogFilter is used here, in the conversion to
            // stored time, and nowhere else.
            m_params.append(toStoredTime(*at, m_shift));
        } else {
            m_params.append(literal.value);
        }
        // The SQL names only columns taken from kColumns, never the user's text, and each literal
        // travels as a parameter. Parameters are appended in the same left-to-right order as their
        // placeholders appear in the fragment.
        return QStringLiteral("%1 %2 ?").arg(QLatin1String(column->column), sqlOp);
    }

    static bool fitsColumn(const ColumnInfo &column, const QVariant &value)
    {
        if (value.typeId() != QMetaType::LongLong)
            return false; // every numeric column holds integers
        const qint64 v = value.toLongLong();
        return isInt64Column(column) ||
               (v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max());
    }

    // This is a reference, so the text must outlive the Parser.
    const QString &m_text;
    bool m_shift;
    QList<Token> m_tokens;
    int m_comparisons = 0;
    qsizetype m_pos = 0;
    int m_depth = 0;
    QString m_error;
    QVariantList m_params;
};

} // namespace

CompiledFilter compileLogFilter(const QString &text, bool shiftDateTime)
{
    // A temporary Parser per call: the text it references stays alive for the whole expression.
    return Parser(text, shiftDateTime).run();
}

QStringList logFilterColumns()
{
    QStringList names;
    // The names as written in filters, the alias Object_ included, in table order.
    for (const ColumnInfo &c : kColumns)
        names << QLatin1String(c.name);
    return names;
}

} // namespace archive
