/*
 * Implements the Variant factories, the numeric conversions between its payloads, and exact
 * equality. Each value keeps its payload in one of three fields chosen by its VARTYPE, so every
 * reader first classifies the type and then reads only the matching field.
 */
#include "Variant.h"

#include <cmath>
#include <limits>

namespace classlib {

namespace {
bool isUnsignedType(quint16 t)
{
    return t == VT_UI1 || t == VT_UI2 || t == VT_UI4 || t == VT_UI8 || t == VT_UINT;
}
// VT_BOOL and VT_ERROR count as signed because their payloads live in m_int.
bool isSignedType(quint16 t)
{
    return t == VT_I1 || t == VT_I2 || t == VT_I4 || t == VT_I8 || t == VT_INT || t == VT_BOOL || t == VT_ERROR;
}
} // namespace

Variant Variant::fromInt(qint64 i, quint16 type)
{
    Variant v;
    v.m_type = type;
    v.m_int = i;
    return v;
}

Variant Variant::fromUInt(quint64 u, quint16 type)
{
    Variant v;
    v.m_type = type;
    v.m_uint = u;
    return v;
}

Variant Variant::fromDouble(double d, quint16 type)
{
    Variant v;
    v.m_type = type;
    v.m_double = d;
    return v;
}

Variant Variant::fromArray(quint16 elementType, QList<Variant> items)
{
    Variant v;
    // The element type is OR-ed with VT_ARRAY, so elementType() recovers it by masking the flag
    // off.
    v.m_type = quint16(elementType | VT_ARRAY);
    v.m_items = std::move(items);
    return v;
}

bool Variant::isNumeric() const
{
    return isSignedType(m_type) || isUnsignedType(m_type) || isFloat();
}

// Example: 1e19 is at or above 2^63 and gives the qint64 maximum; -2.5 truncates toward zero to
// -2.
qint64 saturatedInt64(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is exact as a double; everything below it in magnitude converts.
    constexpr double kLimit = 9223372036854775808.0;
    if (value >= kLimit)
        return std::numeric_limits<qint64>::max();
    if (value <= -kLimit)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

qint64 Variant::toInt64() const
{
    if (isSignedType(m_type))
        return m_int;
    if (isUnsignedType(m_type))
        return qint64(m_uint);
    if (isFloat())
        return saturatedInt64(m_double);
    // Empty, null, string and array values read as 0.
    return 0;
}

double Variant::toDouble() const
{
    if (isFloat())
        return m_double;
    if (isSignedType(m_type))
        return double(m_int);
    if (isUnsignedType(m_type))
        return double(m_uint);
    return 0.0;
}

bool Variant::toBool() const
{
    if (isFloat())
        return m_double != 0.0;
    if (isUnsignedType(m_type))
        return m_uint != 0;
    // Booleans store -1 for true, so any nonzero m_int counts; errors and non-numeric types also
    // read m_int here.
    return m_int != 0;
}

bool Variant::operator==(const Variant &o) const
{
    // Every payload field is compared, not only the one the type uses; the extra clause makes two
    // NaNs equal, so a NaN reading is not seen as a new value each time.
    return m_type == o.m_type && m_int == o.m_int && m_uint == o.m_uint &&
           (m_double == o.m_double || (m_double != m_double && o.m_double != o.m_double)) && m_text == o.m_text &&
           m_items == o.m_items;
}

} // namespace classlib
