/*
 * Reads and writes a textual object tree: object, inherited or inline blocks holding name = value
 * properties and then child objects, each closed by end. Parser walks a decoded QString with a
 * position and a line counter, builds TextFormObject trees of TextFormValue properties, and throws
 * Exception with the line number on the first error. A Nesting guard caps the depth of objects,
 * lists and collections. Writer turns the same tree back into Latin-1 bytes with two-space indents
 * and CR LF line ends, escaping strings through stringLines. decodeTextForm chooses UTF-8 or
 * Windows-1251 before parsing.
 */
#include "TextForm.h"

#include "Encoding.h"
#include "Exception.h"

#include <cmath>
#include <cstdio>

namespace classlib {

// ---------------------------------------------------------------------------------------
// Values

TextFormValue TextFormValue::integer(qint64 value)
{
    // Each factory starts from a default value and fills in the kind plus the one field that kind
    // reads: Integer and Boolean use m_integer, String and Ident use m_text, Set uses m_members,
    // and List and Collection use a newly allocated list.
    TextFormValue v;
    v.m_kind = Kind::Integer;
    v.m_integer = value;
    return v;
}

TextFormValue TextFormValue::floating(double value, char suffix)
{
    TextFormValue v;
    v.m_kind = Kind::Float;
    v.m_double = value;
    v.m_suffix = suffix;
    return v;
}

TextFormValue TextFormValue::string(const QString &text)
{
    TextFormValue v;
    v.m_kind = Kind::String;
    v.m_text = text;
    return v;
}

TextFormValue TextFormValue::ident(const QString &name)
{
    TextFormValue v;
    v.m_kind = Kind::Ident;
    v.m_text = name;
    return v;
}

TextFormValue TextFormValue::boolean(bool value)
{
    TextFormValue v;
    v.m_kind = Kind::Boolean;
    // Booleans share the integer slot as 0 or 1, and operator== compares them like integers.
    v.m_integer = value ? 1 : 0;
    return v;
}

TextFormValue TextFormValue::nil()
{
    return TextFormValue();
}

TextFormValue TextFormValue::null()
{
    TextFormValue v;
    v.m_kind = Kind::Null;
    return v;
}

TextFormValue TextFormValue::set(const QStringList &members)
{
    TextFormValue v;
    v.m_kind = Kind::Set;
    v.m_members = members;
    return v;
}

TextFormValue TextFormValue::list(const QList<TextFormValue> &items)
{
    TextFormValue v;
    v.m_kind = Kind::List;
    v.m_items = std::make_shared<QList<TextFormValue>>(items);
    return v;
}

TextFormValue TextFormValue::binary(const QByteArray &bytes)
{
    TextFormValue v;
    v.m_kind = Kind::Binary;
    v.m_bytes = bytes;
    return v;
}

TextFormValue TextFormValue::collection(const QList<TextFormCollectionItem> &items)
{
    TextFormValue v;
    v.m_kind = Kind::Collection;
    v.m_collection = std::make_shared<QList<TextFormCollectionItem>>(items);
    return v;
}

const QList<TextFormValue> &TextFormValue::items() const
{
    // A value of any other kind has no list, so a static empty list stands in. Callers can iterate
    // items() on any value without checking its kind first.
    static const QList<TextFormValue> empty;
    return m_items ? *m_items : empty;
}

const QList<TextFormCollectionItem> &TextFormValue::collectionItems() const
{
    static const QList<TextFormCollectionItem> empty;
    return m_collection ? *m_collection : empty;
}

bool TextFormValue::operator==(const TextFormValue &o) const
{
    // Kinds must match first, so Integer 1 never equals Boolean True, even though both hold 1 in
    // m_integer.
    if (m_kind != o.m_kind)
        return false;
    switch (m_kind) {
    case Kind::Integer:
    case Kind::Boolean:
        return m_integer == o.m_integer;
    case Kind::Float:
        // Floats compare by value and suffix together: 1.5 with suffix 'd' differs from 1.5 with
        // none, and a NaN never equals itself.
        return m_double == o.m_double && m_suffix == o.m_suffix;
    case Kind::String:
        return m_text == o.m_text;
    case Kind::Ident:
        // Identifiers compare without regard to case, the same way the parser matches its
        // keywords.
        return m_text.compare(o.m_text, Qt::CaseInsensitive) == 0;
    case Kind::Nil:
    case Kind::Null:
        return true;
    case Kind::Set: {
        // Order is ignored. The sizes must be equal and every member of this set must appear in
        // the other, case-insensitively, so [A, b] equals [B, a].
        if (m_members.size() != o.m_members.size())
            return false;
        for (const QString &m : m_members)
            if (!o.m_members.contains(m, Qt::CaseInsensitive))
                return false;
        return true;
    }
    case Kind::List:
        return items() == o.items();
    case Kind::Binary:
        return m_bytes == o.m_bytes;
    case Kind::Collection:
        return collectionItems() == o.collectionItems();
    }
    return false;
}

const TextFormProperty *TextFormObject::property(const QString &propertyName) const
{
    // The lookup is a linear, case-insensitive scan that returns the first match. The pointer
    // points into properties and stays usable only while that list is not changed.
    for (const TextFormProperty &p : properties)
        if (p.name.compare(propertyName, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Formatting

QString formatTextFormFloat(double value)
{
    // Sixteen significant digits, then fixed with eighteen decimals: "1.500000000000000000".
    if (!std::isfinite(value))
        return QStringLiteral("0.000000000000000000");
    // Magnitudes of 1e16 and above switch to uppercase scientific form with fifteen decimals, e.g.
    // 2e16 gives "2.000000000000000E+16".
    if (value != 0.0 && std::fabs(value) >= 1e16) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15E", value);
        return QString::fromLatin1(buf);
    }
    char sci[64];
    // The digits come from %.15e, so the fixed form shows nothing past the sixteenth significant
    // digit. For example, 0.1 prints as "0.100000000000000000", not as its longer binary
    // expansion.
    std::snprintf(sci, sizeof sci, "%.15e", value); // d.ddddddddddddddde±xx
    const QString s = QString::fromLatin1(sci);
    const bool negative = s.startsWith(QLatin1Char('-'));
    const QString body = negative ? s.mid(1) : s;
    const int ePos = body.indexOf(QLatin1Char('e'));
    QString digits = body.left(ePos);
    digits.remove(QLatin1Char('.'));
    const int exponent = body.mid(ePos + 1).toInt();
    // Zero is handled here, not by the exponent arithmetic. -0.0 compares equal to 0.0, so it also
    // prints without a sign.
    if (value == 0.0)
        return QStringLiteral("0.000000000000000000");
    // digits: 16 significant digits, the first at 10^exponent.
    QString intPart;
    QString fracPart;
    // Example 1.5: "1.500000000000000e+00" gives digits "1500000000000000" and exponent 0. That
    // makes intPart "1" and fracPart "500000000000000", which is padded to "1.500000000000000000".
    if (exponent >= 0) {
        intPart = digits.left(exponent + 1);
        while (intPart.size() < exponent + 1)
            intPart += QLatin1Char('0');
        fracPart = digits.mid(exponent + 1);
    } else {
        intPart = QStringLiteral("0");
        // Example 0.025: "2.500000000000000e-02" has exponent -2, so one zero goes before the 16
        // digits. After padding the result is "0.025000000000000000".
        fracPart = QString(-exponent - 1, QLatin1Char('0')) + digits;
    }
    if (fracPart.size() > 18)
        fracPart.truncate(18); // only zeros beyond 16 significant digits, or rounding noise below 1e-18
    while (fracPart.size() < 18)
        fracPart += QLatin1Char('0');
    QString out = intPart + QLatin1Char('.') + fracPart;
    if (negative)
        out.prepend(QLatin1Char('-'));
    return out;
}

namespace {

// Folding counts source characters, not output characters: each #nnn escape counts as one
// character toward the 64.
constexpr int kLineLength = 64;   // characters of a string per line
constexpr int kBytesPerLine = 32; // bytes of binary data per line

bool isPlainChar(QChar c)
{
    // Printable ASCII other than the quote counts as plain. A quote is written as #39, never
    // doubled inside quotes.
    return c.unicode() >= 0x20 && c.unicode() <= 0x7E && c != QLatin1Char('\'');
}

// The pieces of a string as the original writes them: quoted runs of plain ASCII and #nnn
// for the rest, folded into lines of at most kLineLength source characters.
QStringList stringLines(const QString &s)
{
    QStringList lines;
    if (s.isEmpty()) {
        // An empty string still needs a literal, the empty pair of quotes.
        lines << QStringLiteral("''");
        return lines;
    }
    const int length = int(s.size());
    int i = 0;
    while (i < length) {
        QString line;
        const int start = i;
        bool lineBreak = false;
        do {
            // A quoted run ends at the first non-plain character or once the line has used 64
            // source characters. For example, "Hi\r\n" gives the single line 'Hi'#13#10, and 100
            // plain characters give quoted lines of 64 and 36 characters.
            if (isPlainChar(s[i])) {
                const int j = i;
                do {
                    ++i;
                } while (i < length && isPlainChar(s[i]) && (i - start) < kLineLength);
                if (i - start >= kLineLength)
                    lineBreak = true;
                line += QLatin1Char('\'') + s.mid(j, i - j) + QLatin1Char('\'');
            } else {
                // Every other character, non-ASCII letters included, becomes its UTF-16 code unit
                // in decimal, so the folded text is always ASCII.
                line += QLatin1Char('#') + QString::number(s[i].unicode());
                ++i;
                if (i - start >= kLineLength)
                    lineBreak = true;
            }
        } while (!lineBreak && i < length);
        lines << line;
    }
    return lines;
}

class Writer {
public:
    // String values are already ASCII through stringLines. Names, class names, identifiers and set
    // members go out as Latin-1.
    QByteArray result() const { return m_out.toLatin1(); }

    void writeObject(const TextFormObject &o, int level)
    {
        indent(level);
        switch (o.kind) {
        case TextFormObject::Kind::Object:
            m_out += QLatin1String("object ");
            break;
        case TextFormObject::Kind::Inherited:
            m_out += QLatin1String("inherited ");
            break;
        case TextFormObject::Kind::Inline:
            m_out += QLatin1String("inline ");
            break;
        }
        // An unnamed object is written as its class name alone. The optional [n] follows it, the
        // same shape parseObject reads back.
        if (!o.name.isEmpty())
            m_out += o.name + QLatin1String(": ");
        m_out += o.className;
        if (o.childPos)
            m_out += QLatin1String(" [") + QString::number(*o.childPos) + QLatin1Char(']');
        newLine();
        // Properties must be written before children: parseObject stops reading properties at the
        // first object, inherited or inline word.
        for (const TextFormProperty &p : o.properties)
            writeProperty(p, level + 1);
        for (const TextFormObject &child : o.children)
            writeObject(child, level + 1);
        indent(level);
        m_out += QLatin1String("end");
        newLine();
    }

private:
    void indent(int level) { m_out += QString(level * 2, QLatin1Char(' ')); }
    // Lines end in CR LF on every platform.
    void newLine() { m_out += QLatin1String("\r\n"); }
    void breakTo(int level)
    {
        newLine();
        indent(level);
    }

    void writeProperty(const TextFormProperty &p, int level)
    {
        indent(level);
        m_out += p.name + QLatin1String(" = ");
        writeValue(p.value, level);
        newLine();
    }

    // The value continues the current line; folded parts go one level deeper.
    void writeValue(const TextFormValue &v, int level)
    {
        switch (v.kind()) {
        case TextFormValue::Kind::Integer:
            m_out += QString::number(v.toInteger());
            break;
        case TextFormValue::Kind::Float:
            // A float read from text keeps its literal, so it is written back exactly as it
            // appeared, e.g. 1.5E-3 or 2s. A float built in code with a suffix uses up to 15
            // significant digits plus the suffix. One without a suffix uses the 18-decimal form.
            if (!v.floatLiteral().isEmpty()) {
                m_out += v.floatLiteral();
            } else {
                m_out += v.floatSuffix() ? QString::number(v.toDouble(), 'g', 15) : formatTextFormFloat(v.toDouble());
                if (v.floatSuffix())
                    m_out += QLatin1Char(v.floatSuffix());
            }
            break;
        case TextFormValue::Kind::String: {
            const QStringList lines = stringLines(v.text());
            // The choice depends on the string's length, not its piece count. A string over 64
            // characters starts on a new line one level deeper, with " +" between its pieces. A
            // shorter one fits in one piece and stays on the property line, even if it mixes
            // quoted runs and #codes.
            if (int(v.text().size()) > kLineLength) {
                for (int i = 0; i < lines.size(); ++i) {
                    breakTo(level + 1);
                    m_out += lines[i];
                    if (i + 1 < lines.size())
                        m_out += QLatin1String(" +");
                }
            } else {
                m_out += lines.join(QString());
            }
            break;
        }
        case TextFormValue::Kind::Ident:
            m_out += v.text();
            break;
        case TextFormValue::Kind::Boolean:
            // Booleans are written capitalised; the parser accepts them in any case.
            m_out += v.toBool() ? QLatin1String("True") : QLatin1String("False");
            break;
        case TextFormValue::Kind::Nil:
            m_out += QLatin1String("nil");
            break;
        case TextFormValue::Kind::Null:
            m_out += QLatin1String("Null");
            break;
        case TextFormValue::Kind::Set:
            // Members are joined by comma and space inside brackets, so an empty set gives [].
            m_out += QLatin1Char('[') + v.members().join(QLatin1String(", ")) + QLatin1Char(']');
            break;
        case TextFormValue::Kind::List:
            // Each item starts a new line one level deeper. The closing parenthesis follows the
            // last item directly, so an empty list is ().
            m_out += QLatin1Char('(');
            for (const TextFormValue &item : v.items()) {
                breakTo(level + 1);
                writeValue(item, level + 1);
            }
            m_out += QLatin1Char(')');
            break;
        case TextFormValue::Kind::Binary: {
            m_out += QLatin1Char('{');
            const QByteArray &b = v.bytes();
            // Data of 32 bytes or more puts each 32-byte chunk, as 64 uppercase hex digits, on its
            // own deeper line. Shorter data stays inside the braces on the property line. For
            // example, 40 bytes give one line of 64 digits and one of 16.
            const bool multiLine = b.size() >= kBytesPerLine;
            for (qsizetype pos = 0; pos < b.size(); pos += kBytesPerLine) {
                if (multiLine)
                    breakTo(level + 1);
                m_out += QString::fromLatin1(b.mid(pos, kBytesPerLine).toHex().toUpper());
            }
            m_out += QLatin1Char('}');
            break;
        }
        case TextFormValue::Kind::Collection:
            m_out += QLatin1Char('<');
            // Each item gets its own line with an optional [index] and its properties two levels
            // deeper. Its end is one level deeper and carries no newline, so the closing > follows
            // directly as end>.
            for (const TextFormCollectionItem &item : v.collectionItems()) {
                breakTo(level + 1);
                m_out += QLatin1String("item");
                if (item.index)
                    m_out += QLatin1String(" [") + QString::number(*item.index) + QLatin1Char(']');
                newLine();
                for (const TextFormProperty &p : item.properties)
                    writeProperty(p, level + 2);
                indent(level + 1);
                m_out += QLatin1String("end");
            }
            m_out += QLatin1Char('>');
            break;
        }
    }

    QString m_out;
};

// ---------------------------------------------------------------------------------------
// Reading

class Parser {
public:
    // The parser keeps only a reference to text, so the string must outlive it. Each public parse
    // function creates it and uses it within one call.
    explicit Parser(const QString &text) : m_s(text) {}

    TextFormValue parseSingleValue()
    {
        TextFormValue v = parseValue();
        skipBlanks();
        // Only blanks may follow the value; anything else, such as a second value, fails.
        if (m_pos < m_s.size())
            fail(QStringLiteral("ожидался конец значения"));
        return v;
    }

    TextFormObject parseRoot()
    {
        skipBlanks();
        TextFormObject root = parseObject();
        skipBlanks();
        if (m_pos < m_s.size())
            fail(QStringLiteral("ожидался конец файла"));
        return root;
    }

private:
    [[noreturn]] void fail(const QString &what) const
    {
        // Every error message carries m_line, the count of newlines passed so far, starting from
        // 1.
        throw Exception(QStringLiteral("Строка %1: %2").arg(m_line).arg(what));
    }

    // Held while one object, list or collection item is read.
    class Nesting {
    public:
        explicit Nesting(Parser &p) : m_p(p)
        {
            // The increment is undone before throwing, because a constructor that throws never
            // gets its destructor run.
            if (++m_p.m_depth > kMaxTextFormDepth) {
                --m_p.m_depth;
                m_p.fail(QStringLiteral("вложенность глубже %1 уровней").arg(kMaxTextFormDepth));
            }
        }
        ~Nesting() { --m_p.m_depth; }
        Nesting(const Nesting &) = delete;
        Nesting &operator=(const Nesting &) = delete;

    private:
        Parser &m_p;
    };

    QChar peek(int ahead = 0) const
    {
        const qsizetype p = m_pos + ahead;
        // Past the end, peek returns a null QChar, which matches none of the character tests.
        // Lookahead such as peek(2) therefore needs no bounds check.
        return p < m_s.size() ? m_s[p] : QChar();
    }
    bool atEnd() const { return m_pos >= m_s.size(); }

    void skipBlanks()
    {
        while (!atEnd()) {
            const QChar c = m_s[m_pos];
            // Only newlines advance the line count. Every character at or below space, including
            // CR and tab, is skipped as blank.
            if (c == QLatin1Char('\n'))
                ++m_line;
            if (c.unicode() > 0x20)
                break;
            ++m_pos;
        }
    }

    static bool isIdentStart(QChar c)
    {
        return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               c == QLatin1Char('_');
    }
    static bool isIdentChar(QChar c) { return isIdentStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')); }

    // A simple identifier at the current position, or empty.
    QString readIdent()
    {
        skipBlanks();
        // Identifiers are ASCII letters, digits and underscore, starting with a letter or
        // underscore. Otherwise nothing but blanks is consumed and the result is empty.
        if (!isIdentStart(peek()))
            return {};
        const qsizetype start = m_pos;
        while (isIdentChar(peek()))
            ++m_pos;
        return m_s.mid(start, m_pos - start);
    }

    // Identifiers joined by dots (property paths, qualified references).
    QString readDottedIdent()
    {
        QString name = readIdent();
        if (name.isEmpty())
            return name;
        // A dot joins only when a letter or underscore follows it, so for A.B.5 the name stops at
        // A.B.
        while (peek() == QLatin1Char('.') && isIdentStart(peek(1))) {
            ++m_pos;
            name += QLatin1Char('.') + readIdent();
        }
        return name;
    }

    QString expectIdent(const char *what)
    {
        const QString s = readIdent();
        if (s.isEmpty())
            fail(QStringLiteral("ожидалось: %1").arg(QLatin1String(what)));
        return s;
    }

    void expectChar(QChar c)
    {
        skipBlanks();
        if (peek() != c)
            fail(QStringLiteral("ожидалось '%1'").arg(c));
        ++m_pos;
    }

    // Peeks at the next word without consuming it.
    QString peekWord()
    {
        // Both position and line are restored, since readIdent's blank skipping may have counted
        // newlines that the next real read will count again.
        const qsizetype savePos = m_pos;
        const int saveLine = m_line;
        const QString w = readIdent();
        m_pos = savePos;
        m_line = saveLine;
        return w;
    }

    static bool is(const QString &word, const char *keyword)
    {
        // Keywords match without regard to case, so OBJECT, End and nil all work.
        return word.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
    }

    TextFormObject parseObject()
    {
        const Nesting nesting(*this);
        TextFormObject o;
        skipBlanks();
        // The line is taken after blanks, so it is the line of the object's keyword.
        o.line = m_line;
        const QString keyword = readIdent();
        if (is(keyword, "object"))
            o.kind = TextFormObject::Kind::Object;
        else if (is(keyword, "inherited"))
            o.kind = TextFormObject::Kind::Inherited;
        else if (is(keyword, "inline"))
            o.kind = TextFormObject::Kind::Inline;
        else
            fail(QStringLiteral("ожидалось 'object'"));

        QString first = expectIdent("Identifier");
        skipBlanks();
        // "Name: Class" gives both a name and a class; a lone word is the class of an unnamed
        // object.
        if (peek() == QLatin1Char(':')) {
            ++m_pos;
            o.name = first;
            o.className = expectIdent("Class name");
        } else {
            o.className = first;
        }
        skipBlanks();
        if (peek() == QLatin1Char('[')) {
            ++m_pos;
            // The [n] after the class is an integer, in decimal or $hex, stored in childPos.
            o.childPos = parseIntegerToken();
            expectChar(QLatin1Char(']'));
        }

        // Properties first, then the owned objects, as the original reader expects.
        for (;;) {
            skipBlanks();
            if (atEnd())
                fail(QStringLiteral("ожидалось 'end'"));
            const QString w = peekWord();
            if (w.isEmpty())
                fail(QStringLiteral("ожидался идентификатор"));
            // The test looks at the next word alone. A property named end, object, inherited or
            // inline, in any case, is therefore read as the end of the property list.
            if (is(w, "end") || is(w, "object") || is(w, "inherited") || is(w, "inline"))
                break;
            o.properties << parseProperty();
        }
        // Once properties end, only child objects and end may follow. A property placed after a
        // child fails with the expected-end message.
        for (;;) {
            skipBlanks();
            const QString w = peekWord();
            if (is(w, "end")) {
                readIdent();
                break;
            }
            if (!(is(w, "object") || is(w, "inherited") || is(w, "inline")))
                fail(QStringLiteral("ожидалось 'end'"));
            o.children << parseObject();
        }
        return o;
    }

    TextFormProperty parseProperty()
    {
        TextFormProperty p;
        // Property names may be dotted paths such as Font.Name.
        p.name = readDottedIdent();
        if (p.name.isEmpty())
            fail(QStringLiteral("ожидалось имя свойства"));
        expectChar(QLatin1Char('='));
        p.value = parseValue();
        return p;
    }

    qint64 parseIntegerToken()
    {
        skipBlanks();
        bool negative = false;
        // A sign may come before either form. Hex digits are converted as unsigned 64-bit before
        // the sign is applied. An empty digit run fails, because converting an empty string does
        // not report ok.
        if (peek() == QLatin1Char('-') || peek() == QLatin1Char('+')) {
            negative = peek() == QLatin1Char('-');
            ++m_pos;
        }
        const qsizetype start = m_pos;
        bool ok = false;
        qint64 value = 0;
        if (peek() == QLatin1Char('$')) {
            ++m_pos;
            const qsizetype digits = m_pos;
            while (isHexDigit(peek()))
                ++m_pos;
            value = qint64(m_s.mid(digits, m_pos - digits).toULongLong(&ok, 16));
        } else {
            while (peek().isDigit())
                ++m_pos;
            value = m_s.mid(start, m_pos - start).toLongLong(&ok);
        }
        if (!ok)
            fail(QStringLiteral("ожидалось целое число"));
        return negative ? -value : value;
    }

    static bool isHexDigit(QChar c)
    {
        return c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    }

    TextFormValue parseNumber()
    {
        const qsizetype start = m_pos;
        if (peek() == QLatin1Char('-') || peek() == QLatin1Char('+'))
            ++m_pos;
        // $hex numbers are always integers, so the position rewinds to the sign and
        // parseIntegerToken reads the sign and digits together.
        if (peek() == QLatin1Char('$')) {
            m_pos = start;
            return TextFormValue::integer(parseIntegerToken());
        }
        bool isFloat = false;
        while (peek().isDigit())
            ++m_pos;
        // A dot counts only with a digit after it. An exponent counts only with a digit after the
        // e, optionally behind a sign, and m_pos += 2 steps over the e and that sign or first
        // digit.
        if (peek() == QLatin1Char('.') && peek(1).isDigit()) {
            isFloat = true;
            ++m_pos;
            while (peek().isDigit())
                ++m_pos;
        }
        if ((peek() == QLatin1Char('e') || peek() == QLatin1Char('E')) &&
            (peek(1).isDigit() ||
             ((peek(1) == QLatin1Char('-') || peek(1) == QLatin1Char('+')) && peek(2).isDigit()))) {
            isFloat = true;
            m_pos += 2;
            while (peek().isDigit())
                ++m_pos;
        }
        const QString number = m_s.mid(start, m_pos - start);
        char suffix = 0;
        const QChar s = peek().toLower();
        // A trailing s, c or d in either case, with no identifier character after it, marks a
        // float and is stored lowercase. It is left out of the converted text: 12.5d converts
        // "12.5" with suffix 'd'.
        if ((s == QLatin1Char('s') || s == QLatin1Char('c') || s == QLatin1Char('d')) && !isIdentChar(peek(1))) {
            suffix = char(s.unicode());
            isFloat = true;
            ++m_pos;
        }
        // A letter, digit or underscore right after the number, as in 12px, makes the number
        // invalid rather than leaving a word behind.
        if (isIdentChar(peek()))
            fail(QStringLiteral("недопустимое число"));
        bool ok = false;
        if (!isFloat) {
            const qint64 v = number.toLongLong(&ok);
            if (!ok)
                fail(QStringLiteral("недопустимое число"));
            return TextFormValue::integer(v);
        }
        const double d = number.toDouble(&ok);
        if (!ok)
            fail(QStringLiteral("недопустимое число"));
        // The literal covers sign, digits and suffix. For example, -1.5E3s is stored with value
        // -1500 and exactly that text.
        TextFormValue v = TextFormValue::floating(d, suffix);
        v.setFloatLiteral(m_s.mid(start, m_pos - start));
        return v;
    }

    // 'quoted'#13#10'more' with '+' continuations.
    QString parseStringExpr()
    {
        QString out;
        for (;;) {
            bool any = false;
            for (;;) {
                const QChar c = peek();
                // Inside quotes, a doubled quote stands for one quote character. The string may
                // not run into a line end or the end of the text.
                if (c == QLatin1Char('\'')) {
                    any = true;
                    ++m_pos;
                    for (;;) {
                        if (atEnd() || peek() == QLatin1Char('\n') || peek() == QLatin1Char('\r'))
                            fail(QStringLiteral("незакрытая строка"));
                        if (peek() == QLatin1Char('\'')) {
                            if (peek(1) == QLatin1Char('\'')) {
                                out += QLatin1Char('\'');
                                m_pos += 2;
                                continue;
                            }
                            ++m_pos;
                            break;
                        }
                        out += m_s[m_pos++];
                    }
                } else if (c == QLatin1Char('#')) {
                    any = true;
                    ++m_pos;
                    bool ok = false;
                    uint code = 0;
                    const qsizetype start = m_pos;
                    // #$hh takes a hexadecimal code and #nnn a decimal one, so #9 and #$09 give
                    // the same character. Either must be at most 0xFFFF, one UTF-16 code unit.
                    if (peek() == QLatin1Char('$')) {
                        ++m_pos;
                        while (isHexDigit(peek()))
                            ++m_pos;
                        code = m_s.mid(start + 1, m_pos - start - 1).toUInt(&ok, 16);
                    } else {
                        while (peek().isDigit())
                            ++m_pos;
                        code = m_s.mid(start, m_pos - start).toUInt(&ok);
                    }
                    if (!ok || code > 0xFFFF)
                        fail(QStringLiteral("недопустимый код символа"));
                    out += QChar(char16_t(code));
                } else {
                    break;
                }
            }
            // Each part of a + chain must hold at least one quoted run or #code.
            if (!any)
                fail(QStringLiteral("ожидалась строка"));
            // Blanks are looked past only to find a +. Without one, position and line are put
            // back, so the caller's own blank skipping counts those newlines only once.
            const qsizetype savePos = m_pos;
            const int saveLine = m_line;
            skipBlanks();
            if (peek() == QLatin1Char('+')) {
                ++m_pos;
                skipBlanks();
                continue;
            }
            m_pos = savePos;
            m_line = saveLine;
            return out;
        }
    }

    TextFormValue parseValue()
    {
        skipBlanks();
        const QChar c = peek();
        if (c == QLatin1Char('\'') || c == QLatin1Char('#'))
            return TextFormValue::string(parseStringExpr());
        // The first character picks the kind: a quote or # starts a string; a digit, sign or $
        // starts a number; then a bracket or letter picks set, list, binary, collection or
        // identifier.
        if (c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('$'))
            return parseNumber();
        if (c == QLatin1Char('[')) {
            ++m_pos;
            QStringList members;
            skipBlanks();
            // A set holds plain identifiers separated by commas. [] is empty, and a trailing comma
            // fails because another identifier is then required.
            if (peek() != QLatin1Char(']')) {
                for (;;) {
                    members << expectIdent("Identifier");
                    skipBlanks();
                    if (peek() == QLatin1Char(',')) {
                        ++m_pos;
                        continue;
                    }
                    break;
                }
            }
            expectChar(QLatin1Char(']'));
            return TextFormValue::set(members);
        }
        if (c == QLatin1Char('(')) {
            const Nesting nesting(*this);
            ++m_pos;
            QList<TextFormValue> items;
            // List items are separated only by blanks, and nested lists count toward the depth
            // limit.
            for (;;) {
                skipBlanks();
                if (atEnd())
                    fail(QStringLiteral("ожидалось ')'"));
                if (peek() == QLatin1Char(')')) {
                    ++m_pos;
                    break;
                }
                items << parseValue();
            }
            return TextFormValue::list(items);
        }
        if (c == QLatin1Char('{')) {
            ++m_pos;
            QByteArray hex;
            for (;;) {
                if (atEnd())
                    fail(QStringLiteral("ожидалось '}'"));
                // Blanks and line breaks inside braces are skipped, with newlines still counted,
                // so binary data may span lines. The total hex digit count must be even.
                const QChar h = m_s[m_pos++];
                if (h == QLatin1Char('}'))
                    break;
                if (h == QLatin1Char('\n'))
                    ++m_line;
                if (h.unicode() <= 0x20)
                    continue;
                if (!isHexDigit(h))
                    fail(QStringLiteral("недопустимое двоичное значение"));
                hex += char(h.unicode());
            }
            if (hex.size() % 2)
                fail(QStringLiteral("недопустимое двоичное значение"));
            return TextFormValue::binary(QByteArray::fromHex(hex));
        }
        if (c == QLatin1Char('<')) {
            const Nesting nesting(*this);
            ++m_pos;
            QList<TextFormCollectionItem> items;
            for (;;) {
                skipBlanks();
                if (peek() == QLatin1Char('>')) {
                    ++m_pos;
                    break;
                }
                // Each entry is the word item, an optional [index], then properties up to end. The
                // collection closes with >.
                if (!is(readIdent(), "item"))
                    fail(QStringLiteral("ожидалось 'item'"));
                TextFormCollectionItem item;
                skipBlanks();
                if (peek() == QLatin1Char('[')) {
                    ++m_pos;
                    item.index = parseIntegerToken();
                    expectChar(QLatin1Char(']'));
                }
                for (;;) {
                    skipBlanks();
                    if (atEnd())
                        fail(QStringLiteral("ожидалось 'end'"));
                    if (is(peekWord(), "end")) {
                        readIdent();
                        break;
                    }
                    item.properties << parseProperty();
                }
                items << item;
            }
            return TextFormValue::collection(items);
        }
        if (isIdentStart(c)) {
            const QString name = readDottedIdent();
            // True, False, nil and Null, in any case, become their own kinds. Any other name,
            // dotted or not, stays an Ident.
            if (is(name, "True"))
                return TextFormValue::boolean(true);
            if (is(name, "False"))
                return TextFormValue::boolean(false);
            if (is(name, "nil"))
                return TextFormValue::nil();
            if (is(name, "Null"))
                return TextFormValue::null();
            return TextFormValue::ident(name);
        }
        fail(QStringLiteral("Недопустимое значение свойства"));
    }

    // m_s is only referenced. m_pos indexes into it, and m_line counts newlines passed by
    // skipBlanks and by binary reading. m_depth is changed only by Nesting.
    const QString &m_s;
    qsizetype m_pos = 0;
    int m_line = 1;
    int m_depth = 0;
};

} // namespace

QString TextFormValue::toDisplayText() const
{
    switch (m_kind) {
    case Kind::Integer:
        return QString::number(m_integer);
    case Kind::Float:
        // A float shows m_text when that is set; otherwise it shows up to 15 significant digits.
        return m_text.isEmpty() ? QString::number(m_double, 'g', 15) : m_text;
    case Kind::String:
        return m_text;
    case Kind::Ident:
        return m_text;
    case Kind::Boolean:
        return m_integer ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Nil:
        return QStringLiteral("nil");
    case Kind::Null:
        return QStringLiteral("Null");
    case Kind::Set:
        // Unlike the writer, this joins set members with a bare comma and list items with spaces,
        // all on one line. Collections are not expanded.
        return QLatin1Char('[') + m_members.join(QLatin1Char(',')) + QLatin1Char(']');
    case Kind::List: {
        QStringList parts;
        for (const TextFormValue &v : items())
            parts << v.toDisplayText();
        return QLatin1Char('(') + parts.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    case Kind::Binary:
        return QLatin1Char('{') + QString::fromLatin1(m_bytes.toHex().toUpper()) + QLatin1Char('}');
    case Kind::Collection:
        return QStringLiteral("<...>");
    }
    return {};
}

QString formatTextFormString(const QString &text)
{
    return stringLines(text).join(QString());
}

QString decodeTextForm(const QByteArray &bytes)
{
    // Bytes starting with the UTF-8 byte order mark are decoded as UTF-8 without the mark. All
    // other bytes are read as Windows-1251.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    return decodeWindows1251(bytes);
}

TextFormObject parseTextForm(const QString &text)
{
    Parser parser(text);
    // Parsing stops at the first syntax error with an Exception and returns no partial tree.
    return parser.parseRoot();
}

TextFormObject parseTextForm(const QByteArray &bytes)
{
    return parseTextForm(decodeTextForm(bytes));
}

TextFormValue parseTextFormValue(const QString &text)
{
    Parser parser(text);
    // Reads one value on its own, as it would appear after a property's =, and rejects any text
    // after it.
    return parser.parseSingleValue();
}

QByteArray writeTextForm(const TextFormObject &root)
{
    Writer w;
    // The root is written at level 0, and result() converts the gathered text once at the end.
    w.writeObject(root, 0);
    return w.result();
}

} // namespace classlib
