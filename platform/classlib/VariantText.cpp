/*
 * Converts Variants to text and between VARTYPEs under the class library's rules, with OLE-style
 * error texts. varToStr is the display conversion; changeType is the coercion. After handling
 * same-type, empty, null and array cases, changeType reduces the source to a Plain record, turns
 * text into a number, boolean word or date, and then builds the target as text, boolean, float or
 * range-checked integer. Failures return false and, when an error pointer is given, store "Type
 * mismatch", "Overflow" or "Invalid use of Null".
 */
#include "VariantText.h"

#include "Format.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <QRegularExpression>

namespace classlib {

namespace {

// Unlike Variant's own helpers, VT_BOOL and VT_ERROR are not counted as signed here, so toPlain
// handles them on their own.
bool isSignedInt(quint16 t)
{
    return t == VT_I1 || t == VT_I2 || t == VT_I4 || t == VT_I8 || t == VT_INT;
}
bool isUnsignedInt(quint16 t)
{
    return t == VT_UI1 || t == VT_UI2 || t == VT_UI4 || t == VT_UI8 || t == VT_UINT;
}
bool isFloatType(quint16 t)
{
    return t == VT_R4 || t == VT_R8 || t == VT_DECIMAL || t == VT_CY || t == VT_DATE;
}

// %.NG as the operating system's variant conversion writes floats, with the decimal
// separator of the settings.
QString osFloatText(double v, int significant, const FormatSettings &fs)
{
    // NaN and infinity skip printf, so their text follows floatToStr.
    if (std::isnan(v) || std::isinf(v))
        return floatToStr(v, fs);
    char buf[64];
    // Example: 0.1 with 15 significant digits prints "0.1"; 1e20 prints "1E+20".
    std::snprintf(buf, sizeof buf, "%.*G", significant, v);
    QString s = QString::fromLatin1(buf);
    // Only the '.' printf writes is replaced; the exponent's sign and digits are left as they are.
    s.replace(QLatin1Char('.'), fs.decimalSeparator);
    return s;
}

QString currencyPlain(double v, const FormatSettings &fs)
{
    // After rounding to four places, trailing zeros are stripped and then one trailing non-digit,
    // so a fixed "3.0000" ends as "3" and "2.5000" as "2.5".
    return floatToStrF(std::round(v * 10000.0) / 10000.0, FloatFormat::Fixed, 18, 4, fs)
        .remove(QRegularExpression(QStringLiteral("0+$")))
        .remove(QRegularExpression(QStringLiteral("[^0-9]$")));
}

QString osDateText(double v, const FormatSettings &fs)
{
    int h = 0, m = 0, s = 0, ms = 0;
    decodeTime(v, h, m, s, ms);
    // Milliseconds alone do not count as a time. Midnight prints only the date, day zero prints
    // only the time, and 0.0 still prints its date, so the text is never empty.
    const bool hasTime = h || m || s;
    const bool hasDate = std::trunc(v) != 0.0 || !hasTime;
    QString out;
    if (hasDate)
        out = formatDateTime(fs.shortDateFormat, v, fs);
    if (hasTime) {
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        out += formatDateTime(fs.longTimeFormat, v, fs);
    }
    return out;
}

// Round half to even, as the OLE conversions to integers do.
double roundEven(double v)
{
    // nearbyint follows the current rounding mode, which is round-to-nearest-even by default: 2.5
    // gives 2 and 3.5 gives 4.
    return std::nearbyint(v);
}

// Always returns false, so callers can write "return setError(...)".
bool setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

QString typeMismatch()
{
    return QStringLiteral("Type mismatch");
}
QString overflow()
{
    return QStringLiteral("Overflow");
}

// Fills the inclusive bounds of an integer target. A false return means the target is not an
// integer type, and the caller reports a type mismatch.
bool intRange(quint16 t, qint64 &lo, quint64 &hi)
{
    switch (t) {
    case VT_I1:
        lo = -128;
        hi = 127;
        return true;
    case VT_UI1:
        lo = 0;
        hi = 255;
        return true;
    case VT_I2:
        lo = -32768;
        hi = 32767;
        return true;
    case VT_UI2:
        lo = 0;
        hi = 65535;
        return true;
    case VT_I4:
    case VT_INT:
        lo = std::numeric_limits<qint32>::min();
        hi = 0x7FFFFFFF;
        return true;
    case VT_UI4:
    case VT_UINT:
        lo = 0;
        hi = 0xFFFFFFFFull;
        return true;
    case VT_I8:
        lo = std::numeric_limits<qint64>::min();
        hi = 0x7FFFFFFFFFFFFFFFull;
        return true;
    case VT_UI8:
        lo = 0;
        hi = std::numeric_limits<quint64>::max();
        return true;
    default:
        return false;
    }
}

// A source reduced to one of: integer (signed or unsigned), double, text, bool.
struct Plain {
    // Bool carries -1 or 0 in i, so it shares the Int paths for text and integer ranges.
    enum Kind { Int, UInt, Real, Text, Bool } kind = Int;
    qint64 i = 0;
    quint64 u = 0;
    double d = 0;
    QString s;
};

bool toPlain(const Variant &v, Plain &p, QString *error)
{
    const quint16 t = v.type();
    if (t == VT_BOOL) {
        p.kind = Plain::Bool;
        // Normalised to -1 or 0, whatever nonzero value the source held.
        p.i = v.toBool() ? -1 : 0;
        return true;
    }
    if (isSignedInt(t) || t == VT_ERROR) {
        // An error code converts to no other type, text included; only same-type copies and
        // VT_EMPTY targets succeed, and both are handled before toPlain is called.
        if (t == VT_ERROR)
            return setError(error, typeMismatch());
        p.kind = Plain::Int;
        p.i = v.toInt64();
        return true;
    }
    if (isUnsignedInt(t)) {
        p.kind = Plain::UInt;
        // Read through toInt64 and cast back, which keeps the 64-bit pattern of the unsigned
        // payload.
        p.u = quint64(v.toInt64());
        return true;
    }
    if (isFloatType(t)) {
        p.kind = Plain::Real;
        p.d = v.toDouble();
        return true;
    }
    if (t == VT_BSTR) {
        p.kind = Plain::Text;
        p.s = v.string();
        return true;
    }
    return setError(error, typeMismatch());
}

} // namespace

// Tries the settings' separator first and then '.', so "1.5" still parses where the separator is a
// comma.
bool textToDouble(const QString &text, double &value, const FormatSettings &fs)
{
    if (tryStrToFloat(text, value, fs))
        return true;
    if (fs.decimalSeparator != QLatin1Char('.')) {
        FormatSettings dot = fs;
        dot.decimalSeparator = QLatin1Char('.');
        return tryStrToFloat(text, value, dot);
    }
    return false;
}

QString varToStr(const Variant &value, const FormatSettings &fs)
{
    const quint16 t = value.type();
    // Arrays, like empty and null values, give empty text rather than an error.
    if (value.isArray())
        return QString();
    switch (t) {
    case VT_EMPTY:
    case VT_NULL:
        return QString();
    case VT_BOOL:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case VT_BSTR:
        return value.string();
    case VT_R4:
        return floatToStrF(value.toDouble(), FloatFormat::General, 7, 0, fs);
    case VT_R8:
    case VT_DECIMAL:
        return floatToStr(value.toDouble(), fs);
    case VT_CY:
        // Currency is rounded to the four decimal places it keeps before being written.
        return floatToStr(std::round(value.toDouble() * 10000.0) / 10000.0, fs);
    case VT_DATE:
        return dateTimeToStr(value.toDouble(), fs);
    case VT_ERROR:
        return QString::number(value.toInt64());
    default:
        if (isSignedInt(t))
            return QString::number(value.toInt64());
        // Unsigned payloads print from their full 64-bit pattern, so values above the qint64
        // maximum stay positive.
        if (isUnsignedInt(t))
            return QString::number(quint64(value.toInt64()));
        return QString();
    }
}

bool changeType(const Variant &value, quint16 target, Variant &result, const FormatSettings &fs, QString *error)
{
    const quint16 src = value.type();
    // An array is never copied here, even to its own type; it falls through to the mismatch below
    // unless the target is VT_EMPTY.
    if (src == target && !value.isArray()) {
        result = value;
        return true;
    }
    // Any source, arrays and null included, may be converted to empty.
    if (target == VT_EMPTY) {
        result = Variant();
        return true;
    }
    if (value.isArray() || (target & VT_ARRAY))
        return setError(error, typeMismatch());
    if (src == VT_NULL)
        return setError(error, QStringLiteral("Invalid use of Null"));
    if (target == VT_NULL)
        return setError(error, typeMismatch());
    if (src == VT_EMPTY) {
        // Empty is zero, false or the empty text.
        if (target == VT_BSTR) {
            result = Variant::fromString(QString());
            return true;
        }
        // Example: Empty to VT_R8 goes through integer 0 and yields 0.0; to VT_BOOL it yields
        // False.
        return changeType(Variant::fromInt(0, VT_I4), target, result, fs, error);
    }

    Plain p;
    if (!toPlain(value, p, error))
        return false;

    if (target == VT_BSTR) {
        QString s;
        switch (p.kind) {
        case Plain::Bool:
            // A boolean becomes "-1" or "0" here, unlike varToStr's "True" and "False".
            s = QString::number(p.i);
            break;
        case Plain::Int:
            s = QString::number(p.i);
            break;
        case Plain::UInt:
            s = QString::number(p.u);
            break;
        case Plain::Text:
            s = p.s;
            break;
        case Plain::Real:
            // Dates print their date and time parts, currency at most four decimals, R4 with 7
            // significant digits and other floats with 15.
            if (src == VT_DATE)
                s = osDateText(p.d, fs);
            else if (src == VT_CY)
                s = currencyPlain(p.d, fs);
            else
                s = osFloatText(p.d, src == VT_R4 ? 7 : 15, fs);
            break;
        }
        result = Variant::fromString(s);
        return true;
    }

    // Text first becomes a number (or a boolean word).
    if (p.kind == Plain::Text) {
        // Whitespace around the text is ignored before parsing.
        const QString text = p.s.trimmed();
        if (target == VT_DATE) {
            TDateTime dt = 0;
            double d = 0;
            // A date target accepts date text first and a plain day number second.
            if (tryStrToDateTime(text, dt, fs))
                p.d = dt;
            else if (textToDouble(text, d, fs))
                p.d = d;
            else
                return setError(error, typeMismatch());
            p.kind = Plain::Real;
        } else if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ||
                   text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
            // The words True and False convert only to VT_BOOL; toward a number they are a type
            // mismatch.
            if (target != VT_BOOL)
                return setError(error, typeMismatch());
            p.kind = Plain::Bool;
            p.i = text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ? -1 : 0;
        } else {
            double d = 0;
            if (!textToDouble(text, d, fs))
                return setError(error, typeMismatch());
            p.kind = Plain::Real;
            p.d = d;
        }
    }

    if (target == VT_BOOL) {
        bool b = false;
        switch (p.kind) {
        case Plain::Bool:
        case Plain::Int:
            b = p.i != 0;
            break;
        case Plain::UInt:
            b = p.u != 0;
            break;
        // A NaN compares unequal to 0.0 and so becomes True.
        case Plain::Real:
            b = p.d != 0.0;
            break;
        case Plain::Text:
            return setError(error, typeMismatch());
        }
        result = Variant::fromBool(b);
        return true;
    }

    if (target == VT_R4 || target == VT_R8 || target == VT_DATE || target == VT_CY || target == VT_DECIMAL) {
        double d = 0;
        switch (p.kind) {
        case Plain::Bool:
        case Plain::Int:
            d = double(p.i);
            break;
        case Plain::UInt:
            d = double(p.u);
            break;
        case Plain::Real:
            d = p.d;
            break;
        case Plain::Text:
            return setError(error, typeMismatch());
        }
        if (target == VT_R4) {
            // Infinities pass through unchanged; only finite values beyond the largest float
            // overflow.
            if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
                return setError(error, overflow());
            d = double(float(d));
        } else if (target == VT_CY) {
            // The bound is the largest currency value, the qint64 maximum scaled down by 10000.
            if (std::fabs(d) > 922337203685477.5807)
                return setError(error, overflow());
            d = std::round(d * 10000.0) / 10000.0;
        } else if (target == VT_DATE) {
            if (d < -657434.0 || d >= 2958466.0)
                return setError(error, overflow());
        }
        result = Variant::fromDouble(d, target);
        return true;
    }

    qint64 lo = 0;
    quint64 hi = 0;
    if (!intRange(target, lo, hi))
        return setError(error, typeMismatch());
    bool negative = false;
    quint64 magnitude = 0;
    switch (p.kind) {
    case Plain::Bool:
    case Plain::Int:
        negative = p.i < 0;
        // Negating in unsigned arithmetic lets the qint64 minimum give magnitude 2^63 without
        // signed overflow.
        magnitude = negative ? 0ull - quint64(p.i) : quint64(p.i);
        break;
    case Plain::UInt:
        magnitude = p.u;
        break;
    case Plain::Real: {
        const double r = roundEven(p.d);
        // Accepts the union of both integer ranges, [-2^63, 2^64); the target's own range is
        // checked below.
        if (!std::isfinite(r) || r >= 18446744073709551616.0 || r < -9223372036854775808.0)
            return setError(error, overflow());
        negative = r < 0;
        // Adding and removing 1 keeps the cast in range: for r = -2^63, -(r + 1) is 2^63 - 1,
        // which fits, and adding 1 gives 2^63.
        magnitude = negative ? quint64(-(r + 1.0)) + 1 : quint64(r);
        break;
    }
    case Plain::Text:
        return setError(error, typeMismatch());
    }
    // Example: -1 to VT_UI2 fails because lo is 0; -128 to VT_I1 has magnitude 128, equal to 0 -
    // lo, and passes; 300 to VT_UI1 exceeds hi = 255.
    if (negative ? (lo >= 0 || magnitude > 0ull - quint64(lo)) : magnitude > hi)
        return setError(error, overflow());
    // Unsigned targets store the magnitude, which is the whole value, since negative values failed
    // above.
    if (target == VT_UI1 || target == VT_UI2 || target == VT_UI4 || target == VT_UI8 || target == VT_UINT)
        result = Variant::fromUInt(magnitude, target);
    else
        result = Variant::fromInt(negative ? qint64(0ull - magnitude) : qint64(magnitude), target);
    return true;
}

// Any failure gives empty text; no error message is kept.
QString changeTypeToString(const Variant &value, const FormatSettings &fs)
{
    Variant r;
    if (changeType(value, VT_BSTR, r, fs))
        return r.string();
    return QString();
}

} // namespace classlib
