/*
 * Converts simulated OPC values between VARTYPEs, writes them as text and reads them back from
 * text. convertValue is the central path. It copies same-type or empty values and sends text
 * targets through valueToText. It parses text sources first as an exact 64-bit integer, then as a
 * double, and passes every numeric result to numericTo, which checks the target's range and rounds
 * floats to an integer. isKnownType and canDeliverAs say in advance whether a conversion can
 * exist. parseValue reads file text, splitting arrays on ';' and reusing convertValue for scalars.
 * typeFromName and typeName map codes to names, with "[]" marking the array bit.
 */
#include "ValueConvert.h"

#include <QDate>
#include <QTime>

#include <cmath>
#include <limits>

#include <cstring>

namespace opcda::sim {

using namespace classlib;

namespace {
bool isInteger(quint16 t)
{
    switch (t) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
        return true;
    default:
        return false;
    }
}
bool isFloatType(quint16 t)
{
    return t == VT_R4 || t == VT_R8 || t == VT_CY || t == VT_DATE;
}
bool isScalarNumeric(quint16 t)
{
    return isInteger(t) || isFloatType(t) || t == VT_BOOL;
}
// Only integer targets reach this, so the default branch stands for VT_UI8. The 64-bit bounds are
// doubles, which is why numericTo checks them again against 2^63 and 2^64.
void intRange(quint16 t, double &lo, double &hi)
{
    switch (t) {
    case VT_I1:
        lo = -128;
        hi = 127;
        break;
    case VT_I2:
        lo = -32768;
        hi = 32767;
        break;
    case VT_I4:
    case VT_INT:
        lo = -2147483648.0;
        hi = 2147483647.0;
        break;
    case VT_I8:
        lo = -9.2233720368547758e18;
        hi = 9.2233720368547758e18;
        break;
    case VT_UI1:
        lo = 0;
        hi = 255;
        break;
    case VT_UI2:
        lo = 0;
        hi = 65535;
        break;
    case VT_UI4:
    case VT_UINT:
        lo = 0;
        hi = 4294967295.0;
        break;
    default:
        lo = 0;
        hi = 1.8446744073709552e19;
        break;
    }
}
bool isUnsigned(quint16 t)
{
    return t == VT_UI1 || t == VT_UI2 || t == VT_UI4 || t == VT_UI8 || t == VT_UINT;
}

// 'g' drops trailing zeros and switches to an exponent for large or small magnitudes. With comma
// set, only the decimal point changes: 0.5 is written as "0,5".
QString numberText(double d, int precision, bool comma)
{
    QString s = QString::number(d, 'g', precision);
    if (comma)
        s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
}

// Accepts either decimal mark, so "1,5" and "1.5" both give 1.5. A text that has both marks, such
// as "1,234.5", becomes "1.234.5" and fails. Infinities and NaN are refused, so callers only ever
// get finite numbers.
bool parseNumber(QString text, double &out)
{
    text = text.trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    out = text.toDouble(&ok);
    return ok && std::isfinite(out);
}

// A number for a numeric target: integers exact, floats as they are.
HResult numericTo(double d, bool exactInt, qint64 i, quint64 u, bool fromUnsigned, quint16 to, Variant &out)
{
    if (to == VT_BOOL) {
        out = Variant::fromBool(exactInt ? (fromUnsigned ? u != 0 : i != 0) : d != 0.0);
        return S_OK;
    }
    if (isFloatType(to)) {
        // Only a finite magnitude above FLT_MAX is refused. The largest 64-bit integer is far
        // below it, so integer sources never fail here.
        if (to == VT_R4 && std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
            return OPC_E_RANGE;
        const double v = exactInt ? (fromUnsigned ? double(u) : double(i)) : d;
        // For R4 the value is narrowed to float and widened back, so the stored double carries
        // only float precision.
        out = Variant::fromDouble(to == VT_R4 ? double(float(v)) : v, to);
        return S_OK;
    }
    double lo, hi;
    intRange(to, lo, hi);
    if (exactInt) {
        // An unsigned source cannot be below zero, so only the upper bound is checked. For
        // example, 300 to VT_UI1 exceeds 255 and returns OPC_E_RANGE.
        if (fromUnsigned) {
            if (double(u) > hi)
                return OPC_E_RANGE;
            if (isUnsigned(to))
                out = Variant::fromUInt(u, to);
            else
                out = Variant::fromInt(qint64(u), to);
            return S_OK;
        }
        // A negative signed value fails for every unsigned target, because lo is 0. For example,
        // -1 to VT_UI4 returns OPC_E_RANGE.
        if (double(i) < lo || double(i) > hi)
            return OPC_E_RANGE;
        if (isUnsigned(to))
            out = Variant::fromUInt(quint64(i), to);
        else
            out = Variant::fromInt(i, to);
        return S_OK;
    }
    if (!std::isfinite(d))
        return OPC_E_RANGE;
    // Halves go to the even neighbour: 254.5 gives 254, so it fits UI1, while 255.5 gives 256 and
    // returns OPC_E_RANGE.
    const double r = std::nearbyint(d); // banker's rounding, as COM rounds
    // hi of the 64-bit types rounds up to 2^63 or 2^64 as a double, which no integer holds.
    if (r < lo || r > hi || r >= (isUnsigned(to) ? 18446744073709551616.0 : 9223372036854775808.0))
        return OPC_E_RANGE;
    if (isUnsigned(to))
        out = Variant::fromUInt(quint64(r), to);
    else
        out = Variant::fromInt(qint64(r), to);
    return S_OK;
}

// Days count from 30.12.1899, and the fraction is the time of day. For 1.5, whole is 1 and ms is
// 43200000, giving "31.12.1899 12:00:00". For 0.25, whole is 0, so only "06:00:00" is written. A
// negative day is floored, so -0.5 gives 29.12.1899 12:00:00.
QString dateText(double days)
{
    // Outside 0001..9999 there is no date to write; a client may send any double.
    if (!(days > -693594.0 && days < 2958466.0))
        return QString::number(days);
    const double whole = std::floor(days);
    const qint64 ms = qint64(std::llround((days - whole) * 86400000.0));
    const QDate date = QDate(1899, 12, 30).addDays(qint64(whole));
    const QTime time = QTime(0, 0).addMSecs(int(ms % 86400000));
    if (whole == 0.0)
        return time.toString(QStringLiteral("hh:mm:ss"));
    if (ms == 0)
        return date.toString(QStringLiteral("dd.MM.yyyy"));
    return date.toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ') + time.toString(QStringLiteral("hh:mm:ss"));
}
} // namespace

// An array is known when its element is a known non-empty type. Only one VT_ARRAY bit is removed
// before the recursive check. VT_NULL and any other code are unknown.
bool isKnownType(quint16 type)
{
    if (type & VT_ARRAY)
        return isKnownType(type & ~quint16(VT_ARRAY)) && (type & ~quint16(VT_ARRAY)) != VT_EMPTY;
    return type == VT_EMPTY || type == VT_BSTR || type == VT_ERROR || isScalarNumeric(type);
}

// Follows the same order of checks as convertValue: an empty or equal target always passes, and
// arrays pass only unchanged. Any scalar can become text. Text is refused as a source here,
// although convertValue parses it when a write supplies it.
bool canDeliverAs(quint16 from, quint16 to)
{
    if (!isKnownType(to))
        return false;
    if (to == VT_EMPTY || to == from)
        return true;
    if ((from & VT_ARRAY) || (to & VT_ARRAY))
        return false;
    if (to == VT_BSTR)
        return true;
    if (from == VT_BSTR)
        return false; // text is not a number in general
    return isScalarNumeric(from) && isScalarNumeric(to);
}

// Empty and null give an empty string. Booleans are written as COM writes VARIANT_TRUE, "-1", and
// false as "0". R4 is given 7 significant digits and R8 15, about what each type holds.
QString valueToText(const Variant &v, bool comma)
{
    switch (v.type()) {
    case VT_EMPTY:
    case VT_NULL:
        return QString();
    case VT_BSTR:
        return v.string();
    case VT_BOOL:
        return v.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
    case VT_R4:
        return numberText(v.toDouble(), 7, comma);
    case VT_R8:
        return numberText(v.toDouble(), 15, comma);
    case VT_CY: {
        // 'f' with 4 decimals always writes a point, so the loop stops there and never strips
        // zeros of the integer part: "100.0000" becomes "100" and "12.5000" becomes "12.5".
        QString s = QString::number(v.toDouble(), 'f', 4);
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
        if (comma)
            s.replace(QLatin1Char('.'), QLatin1Char(','));
        return s;
    }
    case VT_DATE:
        return dateText(v.toDouble());
    default:
        break;
    }
    if (isUnsigned(v.type()))
        return QString::number(quint64(v.toInt64()));
    if (isInteger(v.type()) || v.type() == VT_ERROR)
        return QString::number(v.toInt64());
    return QString();
}

HResult convertValue(const Variant &value, quint16 to, bool comma, Variant &out)
{
    const quint16 from = value.type();
    // An unchanged type, an empty target or an empty value is returned as given. This is the only
    // way an array passes through.
    if (to == VT_EMPTY || to == from || value.isEmpty()) {
        out = value;
        return S_OK;
    }
    if (!isKnownType(to) || value.isArray() || (to & VT_ARRAY))
        return OPC_E_BADTYPE;
    if (to == VT_BSTR) {
        out = Variant::fromString(valueToText(value, comma));
        return S_OK;
    }
    if (!isScalarNumeric(to))
        return OPC_E_BADTYPE;
    // The exact integer parse comes first, so a long digit string keeps every digit for an I8
    // target instead of being rounded through a double. "1.5" fails that parse, is read as 1.5 and
    // gives 2 for I4.
    if (from == VT_BSTR) {
        const QString t = value.string().trimmed();
        // Only the bool target accepts the words, in any case. Any other text is read as a number,
        // where nonzero gives true.
        if (to == VT_BOOL) {
            if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
                out = Variant::fromBool(true);
                return S_OK;
            }
            if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
                out = Variant::fromBool(false);
                return S_OK;
            }
        }
        bool ok = false;
        const qint64 i = t.toLongLong(&ok);
        if (ok)
            return numericTo(double(i), true, i, 0, false, to, out);
        double d;
        if (!parseNumber(t, d))
            return OPC_E_BADTYPE;
        return numericTo(d, false, 0, 0, false, to, out);
    }
    if (!isScalarNumeric(from))
        return OPC_E_BADTYPE;
    // Booleans go through toInt64 like integers, so numericTo's bool-to-number path is the integer
    // one.
    if (isInteger(from) || from == VT_BOOL) {
        if (isUnsigned(from))
            return numericTo(0, true, 0, quint64(value.toInt64()), true, to, out);
        return numericTo(0, true, value.toInt64(), 0, false, to, out);
    }
    return numericTo(value.toDouble(), false, 0, 0, false, to, out);
}

// Returns false when the text does not fit the type. out may then hold a partial value.
bool parseValue(const QString &text, quint16 type, Variant &out)
{
    if (type == VT_EMPTY) {
        out = Variant();
        return text.isEmpty();
    }
    if (type == VT_BSTR) {
        out = Variant::fromString(text);
        return true;
    }
    if (type & VT_ARRAY) {
        QList<Variant> items;
        const quint16 element = type & ~quint16(VT_ARRAY);
        // Blank text gives an empty array. Otherwise every ';' part must parse, so "1;;2" for I4
        // gives 1, 0, 2 because the empty middle part reads as zero. BSTR parts keep their spaces.
        if (!text.trimmed().isEmpty()) {
            for (const QString &part : text.split(QLatin1Char(';'))) {
                Variant item;
                if (!parseValue(element == VT_BSTR ? part : part.trimmed(), element, item))
                    return false;
                items.append(item);
            }
        }
        out = Variant::fromArray(element, items);
        return true;
    }
    const QString t = text.trimmed();
    // These words are matched case-sensitively, unlike in convertValue, and blank text means
    // false.
    if (type == VT_BOOL) {
        if (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("-1"))
            out = Variant::fromBool(true);
        else if (t == QLatin1String("false") || t == QLatin1String("0") || t.isEmpty())
            out = Variant::fromBool(false);
        else
            return false;
        return true;
    }
    // Blank numeric text means zero, reached through a real conversion so the target's own type is
    // set. VT_ERROR is not numeric, so blank ERROR text fails.
    if (t.isEmpty()) {
        Variant zero = Variant::fromInt(0, VT_I4);
        return succeeded(convertValue(zero, type, false, out));
    }
    if (!isScalarNumeric(type) && type != VT_ERROR)
        return false;
    if (type == VT_ERROR) {
        bool ok = false;
        // Base 0 accepts hex and octal prefixes: "0x10" reads as 16. The qint32 cast keeps the low
        // 32 bits, so 0x80000000 comes out negative. out is set even when parsing fails.
        const qint64 i = t.toLongLong(&ok, 0);
        out = Variant::fromError(qint32(i));
        return ok;
    }
    return succeeded(convertValue(Variant::fromString(t), type, false, out));
}

namespace {

// Holds the spellings the files use. typeName keeps its own table of the same 18 types, so a new
// type must be added to both.
const struct {
    const char *name;
    quint16 type;
} kTypeNames[] = {
    {"EMPTY", VT_EMPTY}, {"I1", VT_I1},   {"I2", VT_I2},     {"I4", VT_I4},     {"I8", VT_I8},     {"INT", VT_INT},
    {"UI1", VT_UI1},     {"UI2", VT_UI2}, {"UI4", VT_UI4},   {"UI8", VT_UI8},   {"UINT", VT_UINT}, {"R4", VT_R4},
    {"R8", VT_R8},       {"CY", VT_CY},   {"DATE", VT_DATE}, {"BSTR", VT_BSTR}, {"BOOL", VT_BOOL}, {"ERROR", VT_ERROR},
};

} // namespace

// An exact byte match avoids building a QString for the common spellings. Lower case, a "VT_"
// prefix, "[]" or a number fall through to the QString overload.
quint16 typeFromName(const char *name)
{
    // The names as the files write them, matched on the bytes; every other spelling through
    // the general reading.
    for (const auto &e : kTypeNames) {
        if (!std::strcmp(name, e.name))
            return e.type;
    }
    return typeFromName(QString::fromUtf8(name));
}

quint16 typeFromName(const QString &name)
{
    const auto &table = kTypeNames;
    QString n = name.trimmed().toUpper();
    bool ok = false;
    // Base 0 lets a type be given as "5" or in hex with "0x". A number that is not a known type
    // returns 0xFFFF rather than the number.
    const uint number = n.toUInt(&ok, 0);
    if (ok)
        return isKnownType(quint16(number)) ? quint16(number) : 0xFFFF;
    if (n.startsWith(QLatin1String("VT_")))
        n = n.mid(3);
    quint16 arrayBit = 0;
    if (n.endsWith(QLatin1String("[]"))) {
        n.chop(2);
        arrayBit = VT_ARRAY;
    }
    for (const auto &e : table) {
        if (n == QLatin1String(e.name))
            return quint16(e.type | arrayBit);
    }
    return 0xFFFF;
}

// Writes names that typeFromName reads back, with "[]" for the array bit. An unknown element
// writes the whole code as a decimal number, array bit included.
QString typeName(quint16 type)
{
    static const struct {
        quint16 type;
        const char *name;
    } table[] = {
        {VT_EMPTY, "EMPTY"}, {VT_I1, "I1"},     {VT_I2, "I2"},       {VT_I4, "I4"},   {VT_I8, "I8"},
        {VT_INT, "INT"},     {VT_UI1, "UI1"},   {VT_UI2, "UI2"},     {VT_UI4, "UI4"}, {VT_UI8, "UI8"},
        {VT_UINT, "UINT"},   {VT_R4, "R4"},     {VT_R8, "R8"},       {VT_CY, "CY"},   {VT_DATE, "DATE"},
        {VT_BSTR, "BSTR"},   {VT_BOOL, "BOOL"}, {VT_ERROR, "ERROR"},
    };
    const quint16 element = type & ~quint16(VT_ARRAY);
    for (const auto &e : table) {
        if (e.type == element)
            return QString::fromLatin1(e.name) + ((type & VT_ARRAY) ? QStringLiteral("[]") : QString());
    }
    return QString::number(type);
}

} // namespace opcda::sim
