#pragma once
// One cell value of a table: a type code, a null mark and the value. The codes are the ones
// the tables and the cell conversions agree on; text and the widget's own values are shared
// by Qt's implicit sharing, so copying a cell never copies its text.

#include "platform/classlib/Color.h"

#include <QString>
#include <QVariant>
#include <QtGlobal>

class DVariant {
public:
    enum Code : int {
        None = 0,
        Bool = 1,
        Int8 = 2,
        Int8Alt = 3,
        Int32 = 4,
        UInt32 = 5,
        Int32Alt = 6,
        UInt32Alt = 7,
        Double = 8,
        DoubleAlt = 9,
        Text = 10,
        DateTime = 16,
        WidgetValue = 17, // a value in the widget's own form (fonts among them)
        Shared = 18,
        Color = 67,   // 0xAARRGGBB
        Pointer = 68, // one of the program's objects (user data of a row)
    };

    // CreateEmpty.
    DVariant() = default;
    // Payload zero; null exactly when the code is 0.
    static DVariant Create(int code);
    static DVariant CreateEmpty() { return DVariant(); }

    static DVariant fromBool(bool value);
    static DVariant fromInt(qint32 value, int code = Int32);
    static DVariant fromUInt(quint32 value, int code = UInt32);
    static DVariant fromDouble(double value);
    // createStringW: a text value.
    static DVariant fromText(const QString &text);
    // Days since 1899-12-30, fraction = time of day.
    static DVariant fromDateTime(double days);
    static DVariant fromColor(quint32 argb);
    static DVariant fromPointer(void *pointer);
    static DVariant fromWidgetValue(const QVariant &value);

    int code() const { return m_code; }
    bool isNull() const { return m_null; }
    void setNull(bool null) { m_null = null; }

    bool boolValue() const { return m_payload.b; }
    qint8 int8Value() const { return m_payload.c; }
    qint32 intValue() const { return m_payload.i; }
    quint32 uintValue() const { return m_payload.u; }
    double doubleValue() const { return m_payload.d; }
    void *pointerValue() const { return m_payload.p; }
    quint32 colorValue() const { return m_payload.u; }
    const QString &text() const { return m_text; }
    const QVariant &widgetValue() const { return m_shared; }

    // The value as the widget shows it, and back.
    QVariant toQVariant() const;
    static DVariant fromQVariant(const QVariant &value);

    bool operator==(const DVariant &other) const;

private:
    int m_code = None;
    bool m_null = true;
    union Payload {
        quint64 bits;
        bool b;
        qint8 c;
        qint32 i;
        quint32 u;
        double d;
        void *p;
    } m_payload{0};
    QString m_text;
    QVariant m_shared;
};

// QVariantToVariant: the plain value of a value in the widget's own form (code 17 or 18);
// other values are copied.
DVariant QVariantToVariant(const DVariant &value);

// The font description handed to createFont; only the field mask is used here.
struct FontInfo {
    quint16 mask = 0;
};
// Zeroes the description and sets bit n of its mask.
void InitFontInfo(FontInfo &info, int n);
// A font value (the widget's default font; the description's other fields are not used).
DVariant createFont(const FontInfo &info);

// Between the class library's 0x00BBGGRR (system colours resolved first) and the widget's
// 0xAARRGGBB: the one place where channels are swapped.
quint32 ColorToWidgetRgb(TColor color);
TColor WidgetRgbToColor(quint32 argb);
