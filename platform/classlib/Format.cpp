/*
 * Converts numbers, variants and date-times to text and back, driven throughout by a
 * FormatSettings that supplies separators, names and currency layout. Floating-point output goes
 * through toDecimal, which rounds into a Decimal digit string; general, exponent and fixed-point
 * renderers then lay that string out. Format reads a pattern directive by directive against the
 * single FormatArg built from a Variant, and switches to date formatting for date values.
 * FormatDateTime walks its pattern token by token, recursing for named sub-formats. The
 * Scanner-based readers parse dates, times and integers and report failure by returning false;
 * strToFloat throws instead.
 */
#include "Format.h"

#include "Clock.h"
#include "Exception.h"
#include "VariantText.h"

#include <cmath>
#include <cstdio>

namespace classlib {

namespace {

// A number as decimal digits: value = 0.d1d2d3... * 10^exponent.
struct Decimal {
    QByteArray digits; // no trailing zeros; empty for zero
    int exponent = 0;
    bool negative = false;
};

// Rounds to at most `precision` significant digits and at most `decimals` digits after the
// point, ties away from zero, from the 18 significant digits the class library works with.
Decimal toDecimal(double value, int precision, int decimals)
{
    Decimal r;
    // Zero yields an empty digit string with exponent 0, the form every caller tests for.
    if (value == 0.0)
        return r;
    char buf[64];
    // %.17e prints 18 significant digits as d.ddd…e±XX. The loop keeps the digits before 'e' and
    // drops the point, and atoi reads the signed exponent after it. For example, 1234.5 gives all
    // = "123450000000000000" and exp10 = 3.
    std::snprintf(buf, sizeof buf, "%.17e", std::fabs(value));
    QByteArray all;
    const char *p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            all.append(*p);
    const int exp10 = std::atoi(p + 1);
    r.negative = value < 0;
    // Plus one because the printed form is d.ddd × 10^exp10, while Decimal stores 0.dddd ×
    // 10^exponent; 1234.5 gets exponent 4.
    r.exponent = exp10 + 1;
    int keep = precision;
    // 9999 means no limit on decimals. Otherwise the kept digits stop at the last allowed decimal
    // place: 1234.5 with 0 decimals keeps 4 digits, "1234", and the next digit '5' rounds it to
    // "1235".
    if (decimals < 9999 && r.exponent + decimals < keep)
        keep = r.exponent + decimals;
    // A negative keep means the value lies below the last allowed decimal place by more than one
    // digit, so it rounds to zero; 0.0004 with 2 decimals gives keep = -1.
    if (keep < 0) {
        return Decimal();
    }
    QByteArray d = all.left(keep);
    // Only the first dropped digit decides, and it is compared on the magnitude, so ties go away
    // from zero for both signs.
    const bool roundUp = keep < all.size() && all[keep] >= '5';
    if (roundUp) {
        int i = d.size() - 1;
        // Carries through trailing nines. When every digit was 9, the leading 1 shifts the
        // exponent up and the chop restores the length, so "999" becomes "100" one power higher.
        // With keep 0, 0.005 at 2 decimals becomes digits "1" and exponent -1, which is 0.01.
        while (i >= 0 && d[i] == '9') {
            d[i] = '0';
            --i;
        }
        if (i < 0) {
            d.prepend('1');
            ++r.exponent;
            d.chop(1);
            if (d.isEmpty() || keep == 0)
                d = "1";
        } else {
            d[i] = char(d[i] + 1);
        }
    }
    // Restores the no-trailing-zeros rule after rounding; an all-zero result becomes the empty
    // zero form.
    while (!d.isEmpty() && d.endsWith('0'))
        d.chop(1);
    if (d.isEmpty())
        return Decimal();
    r.digits = d;
    return r;
}

// Writes the sign only for negative exponents unless plusSign is set, and pads the magnitude with
// zeros to minDigits: exp -5 with 3 digits gives "E-005".
QString exponentText(int exp, int minDigits, bool plusSign)
{
    QString s = QStringLiteral("E");
    if (exp < 0)
        s += QLatin1Char('-');
    else if (plusSign)
        s += QLatin1Char('+');
    s += QString::number(std::abs(exp)).rightJustified(minDigits, QLatin1Char('0'));
    return s;
}

QString digitsAt(const Decimal &d, int i)
{
    // Positions past the stored digits read as '0', because trailing zeros were stripped. Digits
    // "12" with exponent 4 therefore read "1200".
    return i < d.digits.size() ? QString(QLatin1Char(d.digits[i])) : QStringLiteral("0");
}

// Switches to scientific form when the integer part needs more than precision digits, or the value
// is below 0.0001 (exponent under -3). With digits 0, 1e-5 prints "1E-5".
QString generalText(double value, int precision, int digits, const FormatSettings &fs)
{
    const Decimal d = toDecimal(value, precision, 9999);
    if (d.digits.isEmpty())
        return QStringLiteral("0");
    QString s;
    if (d.negative)
        s += QLatin1Char('-');
    if (d.exponent > precision || d.exponent < -3) {
        s += QLatin1Char(d.digits[0]);
        if (d.digits.size() > 1) {
            s += fs.decimalSeparator;
            s += QString::fromLatin1(d.digits.mid(1));
        }
        s += exponentText(d.exponent - 1, digits, false);
        return s;
    }
    // Values below 1 get "0", the separator, and -exponent zeros before the digits: 0.00123 has
    // exponent -2 and prints "0.00123".
    if (d.exponent <= 0) {
        s += QLatin1Char('0');
        s += fs.decimalSeparator;
        s += QString(-d.exponent, QLatin1Char('0'));
        s += QString::fromLatin1(d.digits);
        return s;
    }
    // Integer digits are padded with zeros where the stored digits run out; any digits left over
    // become the fraction.
    for (int i = 0; i < d.exponent; ++i)
        s += digitsAt(d, i);
    if (d.digits.size() > d.exponent) {
        s += fs.decimalSeparator;
        s += QString::fromLatin1(d.digits.mid(d.exponent));
    }
    return s;
}

// The mantissa always shows precision digits and the exponent always has a sign. Zero prints as
// 0.000…E+0…, with the exponent padded to digits. 1234.5 at precision 4 and 2 exponent digits
// gives "1.235E+03".
QString exponentFormText(double value, int precision, int digits, const FormatSettings &fs)
{
    const Decimal d = toDecimal(value, precision, 9999);
    QString s;
    if (d.negative)
        s += QLatin1Char('-');
    s += d.digits.isEmpty() ? QStringLiteral("0") : digitsAt(d, 0);
    if (precision > 1) {
        s += fs.decimalSeparator;
        for (int i = 1; i < precision; ++i)
            s += digitsAt(d, i);
    }
    s += exponentText(d.digits.isEmpty() ? 0 : d.exponent - 1, digits, true);
    return s;
}

// Integer part and decimals of a fixed-point text, without sign.
void fixedParts(const Decimal &d, int decimals, QString &intPart, QString &fracPart)
{
    intPart.clear();
    fracPart.clear();
    // Pure fractions and zero get "0" as their integer part.
    if (d.exponent <= 0 || d.digits.isEmpty())
        intPart = QStringLiteral("0");
    else
        for (int i = 0; i < d.exponent; ++i)
            intPart += digitsAt(d, i);
    // Fraction positions before the first stored digit (negative idx) are zeros: 0.01 has digits
    // "1" and exponent -1, so 3 decimals read positions -1, 0 and 1 and give "010".
    for (int i = 0; i < decimals; ++i) {
        const int idx = d.exponent + i;
        fracPart += idx >= 0 && !d.digits.isEmpty() ? digitsAt(d, idx) : QStringLiteral("0");
    }
}

// Inserts sep after a character whenever a positive multiple of three characters still follows:
// "1234567" becomes "1,234,567". A null separator turns grouping off.
QString groupThousands(const QString &intPart, QChar sep)
{
    if (sep.isNull())
        return intPart;
    QString out;
    const int n = intPart.size();
    for (int i = 0; i < n; ++i) {
        out += intPart[i];
        const int left = n - 1 - i;
        if (left > 0 && left % 3 == 0)
            out += sep;
    }
    return out;
}

QString currencyText(const QString &number, bool negative, const FormatSettings &fs)
{
    // number arrives unsigned; the minus sign or parentheses come only from negCurrFormat.
    // currencyFormat values above 2 and negCurrFormat values above 14 fall to the default layouts.
    // Layout 8 with "$" and "1.50" gives "-1.50 $".
    const QString &c = fs.currencyString;
    if (!negative) {
        switch (fs.currencyFormat) {
        case 0:
            return c + number;
        case 1:
            return number + c;
        case 2:
            return c + QLatin1Char(' ') + number;
        default:
            return number + QLatin1Char(' ') + c;
        }
    }
    const QString n = number;
    switch (fs.negCurrFormat) {
    case 0:
        return QLatin1Char('(') + c + n + QLatin1Char(')');
    case 1:
        return QLatin1Char('-') + c + n;
    case 2:
        return c + QLatin1Char('-') + n;
    case 3:
        return c + n + QLatin1Char('-');
    case 4:
        return QLatin1Char('(') + n + c + QLatin1Char(')');
    case 5:
        return QLatin1Char('-') + n + c;
    case 6:
        return n + QLatin1Char('-') + c;
    case 7:
        return n + c + QLatin1Char('-');
    case 8:
        return QLatin1Char('-') + n + QLatin1Char(' ') + c;
    case 9:
        return QLatin1Char('-') + c + QLatin1Char(' ') + n;
    case 10:
        return n + QLatin1Char(' ') + c + QLatin1Char('-');
    case 11:
        return c + QLatin1Char(' ') + n + QLatin1Char('-');
    case 12:
        return c + QLatin1Char(' ') + QLatin1Char('-') + n;
    case 13:
        return n + QLatin1Char('-') + QLatin1Char(' ') + c;
    case 14:
        return QStringLiteral("(") + c + QLatin1Char(' ') + n + QLatin1Char(')');
    default:
        return QLatin1Char('(') + n + QLatin1Char(' ') + c + QLatin1Char(')');
    }
}

} // namespace

QString floatToStrF(double value, FloatFormat format, int precision, int digits, const FormatSettings &fs)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Precision is clamped to 1..18. General and Exponent clamp the exponent's minimum digit count
    // to 0..4; the fixed formats read digits as the number of decimals, clamped to 0..18.
    precision = qBound(1, precision, 18);
    switch (format) {
    case FloatFormat::General:
        return generalText(value, precision, qBound(0, digits, 4), fs);
    case FloatFormat::Exponent:
        return exponentFormText(value, precision, qBound(0, digits, 4), fs);
    case FloatFormat::Fixed:
    case FloatFormat::Number:
    case FloatFormat::Currency: {
        digits = qBound(0, digits, 18);
        // Rounds to the requested decimals within 18 significant digits. An integer part longer
        // than precision falls back to general form, so 1e20 at precision 15 prints "1E20".
        const Decimal d = toDecimal(value, 18, digits);
        if (d.exponent > precision)
            return generalText(value, precision, 0, fs);
        QString intPart, fracPart;
        fixedParts(d, digits, intPart, fracPart);
        if (format != FloatFormat::Fixed)
            intPart = groupThousands(intPart, fs.thousandSeparator);
        QString number = intPart;
        if (digits > 0)
            number += fs.decimalSeparator + fracPart;
        if (format == FloatFormat::Currency)
            return currencyText(number, d.negative, fs);
        // The sign comes from the rounded Decimal, so a negative value that rounds to zero loses
        // it: -0.001 with 2 decimals prints "0.00".
        return d.negative ? QLatin1Char('-') + number : number;
    }
    }
    return QString();
}

QString floatToStr(double value, const FormatSettings &fs)
{
    // General form at 15 significant digits, with no minimum exponent width.
    return floatToStrF(value, FloatFormat::General, 15, 0, fs);
}

bool tryStrToFloat(QStringView text, double &value, const FormatSettings &fs)
{
    // Accepts surrounding whitespace, an optional sign, digits with an optional
    // fs.decimalSeparator and more digits (at least one digit in total), then an optional exponent
    // that must have digits. Any other character fails. The accepted text is rebuilt for strtod
    // with '.' as the point, so ",5" with a comma separator becomes ".5".
    const QStringView t = text.trimmed();
    if (t.isEmpty())
        return false;
    QByteArray c;
    c.reserve(t.size());
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))
        c.append(char(t[i++].unicode()));
    bool anyDigit = false;
    while (i < n && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9')) {
        c.append(char(t[i++].unicode()));
        anyDigit = true;
    }
    if (i < n && t[i] == fs.decimalSeparator) {
        c.append('.');
        ++i;
        while (i < n && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9')) {
            c.append(char(t[i++].unicode()));
            anyDigit = true;
        }
    }
    if (!anyDigit)
        return false;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        c.append('e');
        ++i;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
            c.append(char(t[i++].unicode()));
        bool expDigit = false;
        while (i < n && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9')) {
            c.append(char(t[i++].unicode()));
            expDigit = true;
        }
        if (!expDigit)
            return false;
    }
    if (i != n)
        return false;
    char *end = nullptr;
    const double v = std::strtod(c.constData(), &end);
    // Overflow to infinity, such as "1e999", is rejected; underflow is not.
    if (end != c.constData() + c.size() || std::isinf(v))
        return false;
    value = v;
    return true;
}

double strToFloat(QStringView text, const FormatSettings &fs)
{
    double v = 0;
    if (!tryStrToFloat(text, v, fs))
        throw Exception(QStringLiteral("'%1' is not a valid floating point value").arg(text.toString()));
    return v;
}

bool tryStrToInt(QStringView text, qint32 &value)
{
    // Follows parseDelphiInt's rules: 32-bit range, hex prefixes, and no trailing blanks.
    return parseDelphiInt(text, value);
}

bool tryStrToInt64(QStringView text, qint64 &value)
{
    // Only leading spaces are skipped; trailing blanks make the text fail.
    QStringView t = text;
    while (!t.isEmpty() && t.front() == QLatin1Char(' '))
        t = t.mid(1);
    bool negative = false;
    if (!t.isEmpty() && (t.front() == QLatin1Char('-') || t.front() == QLatin1Char('+'))) {
        negative = t.front() == QLatin1Char('-');
        t = t.mid(1);
    }
    int base = 10;
    // '$', 'x' or "0x" selects hex. The single 'x' test comes first, but "0x" starts with '0', so
    // it reaches the second branch.
    if (t.startsWith(QLatin1Char('$')) || t.startsWith(QLatin1Char('x'), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    }
    if (t.isEmpty())
        return false;
    // The ASCII test rejects non-Latin digits that QChar::isDigit would accept.
    for (QChar ch : t)
        if (!(ch.unicode() < 0x80 && (ch.isDigit() || (base == 16 && QStringLiteral("abcdefABCDEF").contains(ch)))))
            return false;
    bool ok = false;
    if (base == 16) {
        const quint64 u = t.toULongLong(&ok, 16);
        if (!ok)
            return false;
        // Hex accepts any 64-bit pattern and wraps, so "$FFFFFFFFFFFFFFFF" is -1 and "-$1" is -1.
        value = negative ? qint64(0ull - u) : qint64(u);
        return true;
    }
    const quint64 u = t.toULongLong(&ok, 10);
    // Decimal input is range-checked: magnitudes up to 2^63 pass with a minus sign, so
    // "-9223372036854775808" is accepted.
    if (!ok || u > (negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull))
        return false;
    value = negative ? qint64(0ull - u) : qint64(u);
    return true;
}

// ---------------------------------------------------------------------------------------
// Format

namespace {

enum class ArgKind { Int32, Int64, Extended, Currency, Boolean, Text };

// One format argument. Integer kinds use i, floating kinds use d, and Text uses s; Boolean carries
// nothing and fits no directive.
struct FormatArg {
    ArgKind kind = ArgKind::Text;
    qint64 i = 0;
    double d = 0;
    QString s;
};

QString hexText(quint64 v)
{
    // Uppercase hex digits with no prefix.
    return QString::number(v, 16).toUpper();
}

// One directive applied to the argument; false when they do not fit.
bool convertDirective(QChar type, int prec, const FormatArg &arg, const FormatSettings &fs, QString &out)
{
    // Letters are matched case-insensitively. Integer letters need Int32 or Int64, floating
    // letters need Extended or Currency, and 'S' needs Text.
    const char t = char(type.toUpper().unicode());
    const bool isInt = arg.kind == ArgKind::Int32 || arg.kind == ArgKind::Int64;
    const bool isFloat = arg.kind == ArgKind::Extended || arg.kind == ArgKind::Currency;
    switch (t) {
    case 'D':
    case 'U':
    case 'X': {
        if (!isInt)
            return false;
        QString digits;
        bool negative = false;
        if (t == 'D') {
            negative = arg.i < 0;
            // The magnitude is taken in unsigned arithmetic, so the most negative 64-bit value
            // does not overflow. The minus sign goes outside the zero padding: %.5d of -42 gives
            // "-00042".
            digits = QString::number(negative ? 0ull - quint64(arg.i) : quint64(arg.i));
        } else {
            // 'U' and 'X' read Int32 as its 32-bit pattern and Int64 as 64 bits: -1 prints
            // "FFFFFFFF" or sixteen Fs.
            const quint64 u = arg.kind == ArgKind::Int32 ? quint64(quint32(qint32(arg.i))) : quint64(arg.i);
            digits = t == 'U' ? QString::number(u) : hexText(u);
        }
        if (prec >= 0 && digits.size() < prec)
            digits = digits.rightJustified(qMin(prec, 64), QLatin1Char('0'));
        out = negative ? QLatin1Char('-') + digits : digits;
        return true;
    }
    case 'E':
    case 'F':
    case 'G':
    case 'N':
    case 'M': {
        if (!isFloat)
            return false;
        // Default precisions are 15 digits for E and G, 2 decimals for F and N, and
        // fs.currencyDecimals for M. E and G ask for three exponent digits, so %e of 1234.5 gives
        // "1.23450000000000E+003".
        switch (t) {
        case 'E':
            out = floatToStrF(arg.d, FloatFormat::Exponent, prec < 0 ? 15 : qMin(prec, 18), 3, fs);
            break;
        case 'F':
            out = floatToStrF(arg.d, FloatFormat::Fixed, 18, prec < 0 ? 2 : prec, fs);
            break;
        case 'G':
            out = floatToStrF(arg.d, FloatFormat::General, prec < 0 ? 15 : qMin(prec, 18), 3, fs);
            break;
        case 'N':
            out = floatToStrF(arg.d, FloatFormat::Number, 18, prec < 0 ? 2 : prec, fs);
            break;
        default:
            out = floatToStrF(arg.d, FloatFormat::Currency, 18, prec < 0 ? fs.currencyDecimals : prec, fs);
            break;
        }
        return true;
    }
    case 'S':
        if (arg.kind != ArgKind::Text)
            return false;
        // For strings the precision truncates: %.3s of "abcdef" gives "abc".
        out = prec >= 0 && prec < arg.s.size() ? arg.s.left(prec) : arg.s;
        return true;
    default: // 'P' and unknown letters: nothing of ours is a pointer
        return false;
    }
}

// Accepts % [index:] [-] [width] [.prec] type, with "%%" as a literal percent. Only argument 0
// exists, so any directive that names or implies another index fails, and '*' widths or precisions
// fail as well. The text built stays within kMaxFormatLength.
bool formatOne(const QString &pattern, const FormatArg &arg, const FormatSettings &fs, QString &result)
{
    QString out;
    int nextArg = 0;
    const int n = pattern.size();
    int i = 0;
    const auto isDigit = [&](int k) {
        return k < n && pattern[k] >= QLatin1Char('0') && pattern[k] <= QLatin1Char('9');
    };
    const auto readNumber = [&](int &k) {
        qint64 v = 0;
        while (isDigit(k)) {
            // Numbers are capped at 1,000,000 while read, so long digit runs cannot overflow an
            // int.
            v = qMin<qint64>(v * 10 + (pattern[k].unicode() - '0'), 1'000'000);
            ++k;
        }
        return int(v);
    };
    while (i < n) {
        const QChar c = pattern[i];
        if (c != QLatin1Char('%')) {
            // Literal characters are copied one by one until the output reaches the length limit.
            if (out.size() >= kMaxFormatLength)
                return false;
            out += c;
            ++i;
            continue;
        }
        int k = i + 1;
        if (k >= n)
            return false;
        if (pattern[k] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i = k + 1;
            continue;
        }
        if (pattern[k] == QLatin1Char('*'))
            return false;
        int index = -1;
        int width = -1;
        int prec = -1;
        bool left = false;
        // Leading digits are an index only when ':' follows. Otherwise the position is rewound and
        // they are read again as the width: "%5d" has width 5, "%3:d" has index 3.
        if (isDigit(k)) {
            const int start = k;
            const int v = readNumber(k);
            if (k < n && pattern[k] == QLatin1Char(':')) {
                index = v;
                ++k;
            } else {
                k = start; // it was the width
            }
        }
        if (k < n && pattern[k] == QLatin1Char('-')) {
            left = true;
            ++k;
        }
        if (k < n && pattern[k] == QLatin1Char('*'))
            return false;
        if (isDigit(k))
            width = readNumber(k);
        if (k < n && pattern[k] == QLatin1Char('.')) {
            ++k;
            if (k < n && pattern[k] == QLatin1Char('*'))
                return false;
            prec = readNumber(k);
        }
        if (k >= n)
            return false;
        const QChar type = pattern[k];
        const int argIndex = index >= 0 ? index : nextArg;
        // An unindexed directive takes the argument after the previous one, so "%d %d" fails at
        // its second directive while "%d %0:d" succeeds.
        nextArg = argIndex + 1;
        if (argIndex != 0)
            return false;
        QString piece;
        if (!convertDirective(type, prec, arg, fs, piece))
            return false;
        // The length check counts the width when padding will make the piece longer than its text.
        if (out.size() + std::max<qsizetype>(width, piece.size()) > kMaxFormatLength)
            return false;
        // Pads with spaces on the left, or on the right when '-' was given.
        if (width > piece.size()) {
            const QString pad(width - piece.size(), QLatin1Char(' '));
            piece = left ? piece + pad : pad + piece;
        }
        out += piece;
        i = k + 1;
    }
    result = out;
    return true;
}

} // namespace

bool tryFormat(const QString &pattern, const Variant &value, QString &out, const FormatSettings &fs)
{
    FormatArg arg;
    switch (value.type()) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
        arg.kind = ArgKind::Int32;
        // 32-bit types keep only their low 32 bits as a signed value: a value whose low 32 bits
        // are all ones reads -1 under %d and 4294967295 under %u.
        arg.i = qint32(quint32(quint64(value.toInt64())));
        break;
    case VT_I8:
    case VT_UI8:
        arg.kind = ArgKind::Int64;
        arg.i = value.toInt64();
        break;
    case VT_R4:
    case VT_R8:
    case VT_DECIMAL:
        arg.kind = ArgKind::Extended;
        arg.d = value.toDouble();
        break;
    case VT_CY:
        arg.kind = ArgKind::Currency;
        arg.d = value.toDouble();
        break;
    case VT_DATE:
        // A date is treated as a date-time pattern when the pattern holds '.' or ':'; otherwise it
        // is formatted as its floating value.
        if (pattern.contains(QLatin1Char('.')) || pattern.contains(QLatin1Char(':'))) {
            return tryFormatDateTime(pattern, value.toDouble(), out, fs);
        }
        arg.kind = ArgKind::Extended;
        arg.d = value.toDouble();
        break;
    case VT_BOOL:
        arg.kind = ArgKind::Boolean;
        break;
    case VT_BSTR:
        arg.kind = ArgKind::Text;
        arg.s = value.string();
        break;
    default: // empty, null, errors, arrays, objects
        // Types without a mapping give empty text and still succeed.
        out.clear();
        return true;
    }
    return formatOne(pattern, arg, fs, out);
}

QString formatValue(const QString &pattern, const Variant &value, const FormatSettings &fs)
{
    QString out;
    // When the pattern does not fit the value, the value's own string conversion is used; if that
    // also fails, the result is empty.
    if (tryFormat(pattern, value, out, fs))
        return out;
    Variant text;
    if (changeType(value, VT_BSTR, text, fs))
        return text.string();
    return QString();
}

// ---------------------------------------------------------------------------------------
// FormatDateTime

namespace {

// Expands a date-time pattern into out. The level counter lets a named format (ddddd, dddddd, c,
// t, tt) expand its own pattern one level further, while any named format inside that one expands
// to nothing. Every nested call appends to the same out.
struct DateTimeFormatter {
    TDateTime dt;
    const FormatSettings &fs;
    QString out;
    int level = 0;

    void number(int v, int minDigits) { out += QString::number(v).rightJustified(minDigits, QLatin1Char('0')); }

    static bool startsWithCi(QStringView s, int at, const char *what)
    {
        const QLatin1String w(what);
        return s.mid(at).startsWith(w, Qt::CaseInsensitive);
    }

    void append(QStringView f)
    {
        if (level >= 2)
            return;
        ++level;
        int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0;
        decodeDate(dt, year, month, day);
        decodeTime(dt, hour, min, sec, msec);
        const int dow = dayOfWeek(dt);
        const auto name = [](const QStringList &list, int i) {
            return i >= 1 && i <= list.size() ? list[i - 1] : QString();
        };
        // Tracks the last letter seen, so an 'm' right after an hour letter means minutes: "hh:mm"
        // gives minutes, a lone "mm" gives the month. Only letters update it, so the ':' between
        // them does not break the link.
        QChar lastToken = QLatin1Char(' ');
        bool use12Hour = false;
        int i = 0;
        const int n = f.size();
        // Stops once the output exceeds kMaxFormatLength; tryFormatDateTime then reports failure.
        while (i < n && out.size() <= kMaxFormatLength) {
            const QChar starter = f[i];
            ++i;
            // Non-ASCII characters are not upper-cased and fall through as literals.
            QChar token = starter.unicode() < 0x80 ? starter.toUpper() : starter;
            if (token >= QLatin1Char('A') && token <= QLatin1Char('Z')) {
                if (token == QLatin1Char('M') && lastToken == QLatin1Char('H'))
                    token = QLatin1Char('N');
                lastToken = token;
            }
            int count = 1;
            const auto getCount = [&] {
                while (i < n && f[i] == starter) {
                    ++count;
                    ++i;
                }
            };
            switch (token.unicode()) {
            case 'Y':
                getCount();
                // One or two letters give the year modulo 100 in two digits; three or more give
                // four digits.
                if (count <= 2)
                    number(year % 100, 2);
                else
                    number(year, 4);
                break;
            case 'M':
                getCount();
                // "m" prints the month unpadded and "mm" pads it to two digits. "mmm" and "mmmm"
                // (and longer) give the short and long names; out-of-range indices give an empty
                // name.
                if (count <= 2)
                    number(month, count);
                else if (count == 3)
                    out += name(fs.shortMonthNames, month);
                else
                    out += name(fs.longMonthNames, month);
                break;
            case 'D':
                getCount();
                // The ddd and dddd names are indexed by dayOfWeek from 1; ddddd expands the short
                // date format and six or more letters expand the long one.
                if (count <= 2)
                    number(day, count);
                else if (count == 3)
                    out += name(fs.shortDayNames, dow);
                else if (count == 4)
                    out += name(fs.longDayNames, dow);
                else if (count == 5)
                    append(fs.shortDateFormat);
                else
                    append(fs.longDateFormat);
                break;
            case 'H': {
                getCount();
                // 12-hour clock when an am/pm marker follows before the next hour.
                bool quoted = false;
                // The scan stops at the next unquoted 'a' or at the next h/H. Once set, use12Hour
                // stays on for the rest of this expansion. For example, "h:nn am/pm" at 13:05
                // prints "1:05 pm".
                for (int p = i; p < n; ++p) {
                    const QChar ch = f[p];
                    if ((ch == QLatin1Char('a') || ch == QLatin1Char('A')) && !quoted) {
                        if (startsWithCi(f, p, "am/pm") || startsWithCi(f, p, "a/p") || startsWithCi(f, p, "ampm"))
                            use12Hour = true;
                        break;
                    }
                    if (ch == QLatin1Char('h') || ch == QLatin1Char('H'))
                        break;
                    if (ch == QLatin1Char('\'') || ch == QLatin1Char('"'))
                        quoted = !quoted;
                }
                int h = hour;
                // The 12-hour clock maps 0 to 12 and 13..23 to 1..11.
                if (use12Hour) {
                    if (h == 0)
                        h = 12;
                    else if (h > 12)
                        h -= 12;
                }
                number(h, qMin(count, 2));
                break;
            }
            case 'N':
                getCount();
                number(min, qMin(count, 2));
                break;
            case 'S':
                getCount();
                number(sec, qMin(count, 2));
                break;
            case 'T':
                getCount();
                // "t" expands the short time format; "tt" or longer expands the long one.
                append(count == 1 ? QStringView(fs.shortTimeFormat) : QStringView(fs.longTimeFormat));
                break;
            case 'Z':
                getCount();
                // "z" prints milliseconds unpadded and "zzz" pads them to three digits, so 7 ms
                // becomes "007".
                number(msec, qMin(count, 3));
                break;
            case 'A': {
                // i already points past the 'a', so the skips consume only the rest of the marker.
                // "am/pm" and "a/p" copy the marker's own half from the pattern, keeping its case,
                // while "ampm" uses the settings strings. Longer day-name forms are tested before
                // shorter ones, and a lone 'a' is literal.
                const int p = i - 1;
                if (startsWithCi(f, p, "am/pm")) {
                    out += f.mid(hour >= 12 ? p + 3 : p, 2);
                    i += 4;
                    use12Hour = true;
                } else if (startsWithCi(f, p, "a/p")) {
                    out += f.mid(hour >= 12 ? p + 2 : p, 1);
                    i += 2;
                    use12Hour = true;
                } else if (startsWithCi(f, p, "ampm")) {
                    out += hour < 12 ? fs.timeAMString : fs.timePMString;
                    i += 3;
                    use12Hour = true;
                } else if (startsWithCi(f, p, "aaaa")) {
                    out += name(fs.longDayNames, dow);
                    i += 3;
                } else if (startsWithCi(f, p, "aaa")) {
                    out += name(fs.shortDayNames, dow);
                    i += 2;
                } else {
                    out += starter;
                }
                break;
            }
            case 'C':
                getCount();
                append(fs.shortDateFormat);
                // Adds the long time only when the hour, minute or second is non-zero;
                // milliseconds are ignored.
                if (hour != 0 || min != 0 || sec != 0) {
                    out += QLatin1Char(' ');
                    append(fs.longTimeFormat);
                }
                break;
            case '/':
                // A null separator prints nothing.
                if (!fs.dateSeparator.isNull())
                    out += fs.dateSeparator;
                break;
            case ':':
                if (!fs.timeSeparator.isNull())
                    out += fs.timeSeparator;
                break;
            case '\'':
            case '"': {
                // Quoted text is copied verbatim up to the matching quote; an unclosed quote runs
                // to the end of the pattern.
                const int start = i;
                while (i < n && f[i] != starter)
                    ++i;
                out += f.mid(start, i - start);
                if (i < n)
                    ++i;
                break;
            }
            default:
                out += starter;
                break;
            }
        }
        --level;
    }
};

} // namespace

bool tryFormatDateTime(QStringView format, TDateTime dateTime, QString &out, const FormatSettings &fs)
{
    DateTimeFormatter f{dateTime, fs, QString()};
    // An empty format means "C", the short date plus any time of day.
    f.append(format.isEmpty() ? QStringView(u"C") : format);
    if (f.out.size() > kMaxFormatLength)
        return false;
    out = f.out;
    return true;
}

QString formatDateTime(QStringView format, TDateTime dateTime, const FormatSettings &fs)
{
    QString out;
    // Yields an empty string when the output grew past kMaxFormatLength.
    return tryFormatDateTime(format, dateTime, out, fs) ? out : QString();
}

QString dateTimeToStr(TDateTime dateTime, const FormatSettings &fs)
{
    return formatDateTime(QStringView(), dateTime, fs);
}

QString dateToStr(TDateTime dateTime, const FormatSettings &fs)
{
    // "ddddd" is the short date format; timeToStr uses "tt", the long time format.
    return formatDateTime(u"ddddd", dateTime, fs);
}

QString timeToStr(TDateTime dateTime, const FormatSettings &fs)
{
    return formatDateTime(u"tt", dateTime, fs);
}

// ---------------------------------------------------------------------------------------
// Reading dates and times

namespace {

// Cursor over the text. Each read first skips spaces, and only ' ' counts as a blank.
struct Scanner {
    QStringView s;
    qsizetype pos = 0;

    void blanks()
    {
        while (pos < s.size() && s[pos] == QLatin1Char(' '))
            ++pos;
    }
    bool atEnd()
    {
        blanks();
        return pos >= s.size();
    }
    // Reads at most maxDigits digits and leaves the rest: "12345" with the default 4 reads 1234.
    // digits reports how many were read, which lets callers tell two-digit years apart.
    bool number(int &value, int &digits, int maxDigits = 4)
    {
        blanks();
        digits = 0;
        qint64 v = 0;
        while (pos < s.size() && s[pos] >= QLatin1Char('0') && s[pos] <= QLatin1Char('9') && digits < maxDigits) {
            v = v * 10 + (s[pos].unicode() - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0)
            return false;
        value = int(v);
        return true;
    }
    bool character(QChar c)
    {
        blanks();
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
};

enum class DateOrder { MDY, DMY, YMD };

DateOrder dateOrder(const QString &shortDateFormat)
{
    // The first D, M or Y in the short date format decides the order: "dd/mm/yyyy" gives DMY and
    // "yyyy-MM-dd" gives YMD. A format with none of them gives MDY.
    for (QChar c : shortDateFormat) {
        switch (c.toUpper().unicode()) {
        case 'D':
            return DateOrder::DMY;
        case 'M':
            return DateOrder::MDY;
        case 'Y':
            return DateOrder::YMD;
        default:
            break;
        }
    }
    return DateOrder::MDY;
}

bool scanDate(Scanner &sc, TDateTime &value, const FormatSettings &fs)
{
    int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
    // Needs two or three numbers separated by fs.dateSeparator.
    if (!sc.number(n1, l1) || !sc.character(fs.dateSeparator) || !sc.number(n2, l2))
        return false;
    const qsizetype save = sc.pos;
    bool three = false;
    if (sc.character(fs.dateSeparator)) {
        if (!sc.number(n3, l3))
            return false;
        three = true;
    } else {
        // Rewinds so the blanks skipped while looking for a third separator are left for the next
        // reader.
        sc.pos = save;
    }
    int year = 0, month = 0, day = 0, yearDigits = 0;
    int curYear = 0, curMonth = 0, curDay = 0;
    decodeDate(appClock().now(), curYear, curMonth, curDay);
    const DateOrder order = dateOrder(fs.shortDateFormat);
    // Two numbers take the current year from appClock. Only DMY puts the day first; YMD reads them
    // as month then day.
    if (!three) {
        year = curYear;
        yearDigits = 4;
        if (order == DateOrder::DMY) {
            day = n1;
            month = n2;
        } else {
            month = n1;
            day = n2;
        }
    } else {
        switch (order) {
        case DateOrder::MDY:
            month = n1;
            day = n2;
            year = n3;
            yearDigits = l3;
            break;
        case DateOrder::DMY:
            day = n1;
            month = n2;
            year = n3;
            yearDigits = l3;
            break;
        case DateOrder::YMD:
            year = n1;
            month = n2;
            day = n3;
            yearDigits = l1;
            break;
        }
    }
    // A year of at most two digits moves into the current century. With a window, it then moves up
    // 100 years if it lands more than the window before now: with the current year ending in 30
    // and a window of 50, "75" first lands 55 years back and so moves forward a century.
    if (yearDigits <= 2) {
        year += curYear / 100 * 100;
        if (fs.twoDigitYearCenturyWindow > 0 && year < curYear - fs.twoDigitYearCenturyWindow)
            year += 100;
    }
    return tryEncodeDate(year, month, day, value);
}

bool scanTime(Scanner &sc, TDateTime &value, const FormatSettings &fs)
{
    int h = 0, m = 0, s = 0, ms = 0, l = 0;
    // Hour, then optional minutes and seconds, each up to two digits, then an optional fraction
    // after '.' or fs.decimalSeparator.
    if (!sc.number(h, l, 2))
        return false;
    if (sc.character(fs.timeSeparator)) {
        if (!sc.number(m, l, 2))
            return false;
        if (sc.character(fs.timeSeparator)) {
            if (!sc.number(s, l, 2))
                return false;
            if (sc.character(QLatin1Char('.')) || sc.character(fs.decimalSeparator)) {
                if (!sc.number(ms, l, 3))
                    return false;
                // Scales the fraction to milliseconds: ".5" gives 500 and ".05" gives 50.
                while (l < 3) {
                    ms *= 10;
                    ++l;
                }
            }
        }
    }
    sc.blanks();
    const QStringView rest = sc.s.mid(sc.pos);
    int pm = -1;
    const auto marker = [&](const QString &word, int isPm) {
        // Only the first matching marker is consumed, trying the settings strings before the
        // English ones, case-insensitively; empty settings strings are skipped.
        if (pm < 0 && !word.isEmpty() && rest.startsWith(word, Qt::CaseInsensitive)) {
            pm = isPm;
            sc.pos += word.size();
        }
    };
    marker(fs.timeAMString, 0);
    marker(fs.timePMString, 1);
    marker(QStringLiteral("AM"), 0);
    marker(QStringLiteral("PM"), 1);
    if (pm >= 0) {
        // With a marker the hour must be 1..12: 12 AM becomes 0, 12 PM stays 12, and 1 PM becomes
        // 13.
        if (h == 0 || h > 12)
            return false;
        if (pm == 1 && h != 12)
            h += 12;
        else if (pm == 0 && h == 12)
            h = 0;
    }
    return tryEncodeTime(h, m, s, ms, value);
}

} // namespace

bool tryStrToDate(QStringView text, TDateTime &value, const FormatSettings &fs)
{
    Scanner sc{text};
    TDateTime d = 0;
    // The whole text must be consumed apart from trailing spaces, and value is left untouched on
    // failure; tryStrToTime follows the same rule.
    if (!scanDate(sc, d, fs) || !sc.atEnd())
        return false;
    value = d;
    return true;
}

bool tryStrToTime(QStringView text, TDateTime &value, const FormatSettings &fs)
{
    Scanner sc{text};
    TDateTime t = 0;
    if (!scanTime(sc, t, fs) || !sc.atEnd())
        return false;
    value = t;
    return true;
}

bool tryStrToDateTime(QStringView text, TDateTime &value, const FormatSettings &fs)
{
    Scanner sc{text};
    TDateTime d = 0, t = 0;
    // Accepts a date alone or a date followed by a time. If no date is read, the text is rescanned
    // from the start as a time alone.
    if (scanDate(sc, d, fs)) {
        if (sc.atEnd()) {
            value = d;
            return true;
        }
        if (!scanTime(sc, t, fs) || !sc.atEnd())
            return false;
        // For negative dates the time is subtracted so that it moves away from zero like the day
        // part: a date of -2 with 0.25 gives -2.25.
        value = d >= 0 ? d + t : d - t;
        return true;
    }
    sc.pos = 0;
    if (!scanTime(sc, t, fs) || !sc.atEnd())
        return false;
    value = t;
    return true;
}

bool parseDelphiInt(QStringView text, qint32 &value)
{
    // Accepts leading spaces, a sign, an optional '$', 'x' or "0x" prefix, then only ASCII digits
    // or hex letters; any other character, trailing spaces included, fails.
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i < n && (text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X'))) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') &&
               (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    if (i >= n)
        return false;
    quint64 acc = 0;
    for (; i < n; ++i) {
        const int d =
            QChar(text[i]).isDigit() && text[i].unicode() < 0x80                 ? text[i].unicode() - '0'
            : base == 16 && text[i].unicode() >= 'a' && text[i].unicode() <= 'f' ? text[i].unicode() - 'a' + 10
            : base == 16 && text[i].unicode() >= 'A' && text[i].unicode() <= 'F' ? text[i].unicode() - 'A' + 10
                                                                                 : -1;
        if (d < 0)
            return false;
        acc = acc * quint64(base) + quint64(d);
        // Checked after every digit, so acc never grows beyond 32 bits before the next multiply
        // and cannot overflow.
        if (acc > 0xFFFFFFFFull)
            return false;
    }
    if (base == 16) {
        // Hex fills the 32 bits: $FF00000F is a negative number.
        qint32 v = qint32(quint32(acc));
        // Negation wraps in 32 bits, so "-$1" is -1 and "-$80000000" stays the most negative
        // value.
        value = negative ? qint32(0u - quint32(v)) : v;
        return true;
    }
    // Decimal text must fit the signed range, with one extra unit allowed on the negative side:
    // "-2147483648" is accepted and "2147483648" is not.
    if (negative ? acc > 0x80000000ull : acc > 0x7FFFFFFFull)
        return false;
    value = negative ? qint32(-qint64(acc)) : qint32(acc);
    return true;
}

} // namespace classlib
