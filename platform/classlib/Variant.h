#pragma once
// A VARTYPE-tagged value: what OPC servers hand over and what bindings convert to text.
// Text conversions with the class library's rules live in VariantText.h.

#include "classlibcore_export.h"
#include <QList>
#include <QString>
#include <QtGlobal>

namespace classlib {

// VARTYPE codes as OPC and COM define them; binding files store these numbers.
enum VarType : quint16 {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
};

// A double as a 64-bit integer, toward zero, saturated at the type's ends; NaN gives 0.
// Values from files and peers may be any double, and a plain cast of one out of range is
// undefined behaviour.
CLASSLIBCORE_EXPORT qint64 saturatedInt64(double value);

class CLASSLIBCORE_EXPORT Variant {
public:
    Variant() = default; // VT_EMPTY
    static Variant null()
    {
        Variant v;
        v.m_type = VT_NULL;
        return v;
    }
    static Variant fromBool(bool b)
    {
        Variant v;
        v.m_type = VT_BOOL;
        v.m_int = b ? -1 : 0;
        return v;
    }
    static Variant fromInt(qint64 i, quint16 type = VT_I4);
    static Variant fromUInt(quint64 u, quint16 type = VT_UI4);
    static Variant fromDouble(double d, quint16 type = VT_R8);
    static Variant fromDate(double days) { return fromDouble(days, VT_DATE); }
    static Variant fromCurrency(double d) { return fromDouble(d, VT_CY); }
    static Variant fromString(const QString &s)
    {
        Variant v;
        v.m_type = VT_BSTR;
        v.m_text = s;
        return v;
    }
    static Variant fromError(qint32 scode)
    {
        Variant v;
        v.m_type = VT_ERROR;
        v.m_int = scode;
        return v;
    }
    // An array of elements of one type (VT_ARRAY | elementType).
    static Variant fromArray(quint16 elementType, QList<Variant> items);

    quint16 type() const { return m_type; }
    quint16 elementType() const { return m_type & ~quint16(VT_ARRAY); }
    bool isEmpty() const { return m_type == VT_EMPTY; }
    bool isNull() const { return m_type == VT_NULL; }
    bool isArray() const { return m_type & VT_ARRAY; }
    bool isString() const { return m_type == VT_BSTR; }
    bool isNumeric() const;
    bool isFloat() const
    {
        return m_type == VT_R4 || m_type == VT_R8 || m_type == VT_CY || m_type == VT_DATE || m_type == VT_DECIMAL;
    }

    // Raw payloads; the numeric ones convert between each other, strings do not parse here.
    qint64 toInt64() const;
    double toDouble() const;
    bool toBool() const;
    const QString &string() const { return m_text; }
    const QList<Variant> &items() const { return m_items; }

    // Same type and same payload (floats compared exactly, as a change detector must).
    bool operator==(const Variant &other) const;
    bool operator!=(const Variant &other) const { return !(*this == other); }

private:
    quint16 m_type = VT_EMPTY;
    qint64 m_int = 0;      // signed integers, booleans (-1/0), errors
    quint64 m_uint = 0;    // unsigned integers
    double m_double = 0.0; // floats, dates, currency
    QString m_text;
    QList<Variant> m_items;
};

} // namespace classlib
