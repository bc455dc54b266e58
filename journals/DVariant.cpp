/*
 * Builds table cell values by type code and converts them to and from the widgets' QVariant.
 * Create sets only the code and the null mark. Each factory then fills one union member, the text
 * or the shared QVariant. fromQVariant keeps types it does not know as widget values (code 17),
 * which QVariantToVariant later unwraps by running them through fromQVariant again. Colours are
 * stored as 0xAARRGGBB, and the last two functions convert them to and from the class library's
 * 0x00BBGGRR.
 */
#include "DVariant.h"

#include "platform/classlib/DateTime.h"
#include "platform/treetable/Record.h"

#include <QColor>
#include <QDateTime>
#include <QFont>

DVariant DVariant::Create(int code)
{
    DVariant v;
    v.m_code = code;
    // Create(0) is null and every other code is not, so the factories below produce non-null
    // values.
    v.m_null = code == None;
    return v;
}

DVariant DVariant::fromBool(bool value)
{
    DVariant v = Create(Bool);
    v.m_payload.b = value;
    return v;
}

DVariant DVariant::fromInt(qint32 value, int code)
{
    DVariant v = Create(code);
    // The Int8 codes keep only the low byte, so fromInt(300, Int8) stores 44.
    if (code == Int8 || code == Int8Alt)
        v.m_payload.c = qint8(value);
    else
        v.m_payload.i = value;
    return v;
}

DVariant DVariant::fromUInt(quint32 value, int code)
{
    DVariant v = Create(code);
    v.m_payload.u = value;
    return v;
}

DVariant DVariant::fromDouble(double value)
{
    DVariant v = Create(Double);
    v.m_payload.d = value;
    return v;
}

DVariant DVariant::fromText(const QString &text)
{
    DVariant v = Create(Text);
    v.m_text = text;
    return v;
}

DVariant DVariant::fromDateTime(double days)
{
    DVariant v = Create(DateTime);
    v.m_payload.d = days;
    return v;
}

DVariant DVariant::fromColor(quint32 argb)
{
    DVariant v = Create(Color);
    v.m_payload.u = argb;
    return v;
}

DVariant DVariant::fromPointer(void *pointer)
{
    DVariant v = Create(Pointer);
    v.m_payload.p = pointer;
    return v;
}

DVariant DVariant::fromWidgetValue(const QVariant &value)
{
    DVariant v = Create(WidgetValue);
    v.m_shared = value;
    return v;
}

QVariant DVariant::toQVariant() const
{
    // The null mark wins over the code: a value marked with setNull gives an invalid QVariant
    // whatever its payload.
    if (m_null)
        return {};
    switch (m_code) {
    case Bool:
        return m_payload.b;
    case Int8:
    case Int8Alt:
        return int(m_payload.c);
    case Int32:
    case Int32Alt:
        return m_payload.i;
    case UInt32:
    case UInt32Alt:
        return m_payload.u;
    case Double:
    case DoubleAlt:
        return m_payload.d;
    case Text:
        return m_text;
    case DateTime:
        // Wrapping the days lets fromQVariant recognise them and restore code 16, where a plain
        // double would become code 8.
        return QVariant::fromValue(treetable::DateTimeValue{m_payload.d});
    case WidgetValue:
    case Shared:
        return m_shared;
    case Color:
        return QColor::fromRgba(m_payload.u);
    case Pointer:
        return QVariant::fromValue(m_payload.p);
    default:
        return {};
    }
}

DVariant DVariant::fromQVariant(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::Bool:
        return fromBool(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
        return fromInt(value.toInt());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return fromUInt(value.toUInt());
    // 64-bit integers become doubles and lose precision above 2^53.
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return fromDouble(value.toDouble());
    case QMetaType::QString:
        return fromText(value.toString());
    case QMetaType::QDateTime:
        return fromDateTime(classlib::qDateTimeToDateTime(value.toDateTime()));
    case QMetaType::QColor:
        return fromColor(value.value<QColor>().rgba());
    case QMetaType::VoidStar:
        return fromPointer(value.value<void *>());
    default:
        if (value.typeId() == qMetaTypeId<treetable::DateTimeValue>())
            return fromDateTime(value.value<treetable::DateTimeValue>().days);
        // Any other type is kept whole as a widget value.
        return fromWidgetValue(value);
    }
}

bool DVariant::operator==(const DVariant &other) const
{
    // Comparing all 64 bits works because the payload starts at zero, so a narrower member leaves
    // the upper bits equal.
    return m_code == other.m_code && m_null == other.m_null && m_payload.bits == other.m_payload.bits &&
           m_text == other.m_text && m_shared == other.m_shared;
}

DVariant QVariantToVariant(const DVariant &value)
{
    if (value.code() != DVariant::WidgetValue && value.code() != DVariant::Shared)
        return value;
    return DVariant::fromQVariant(value.widgetValue());
}

void InitFontInfo(FontInfo &info, int n)
{
    info = FontInfo();
    // An n outside 0..15 leaves the mask zero; n = 3 gives mask 8.
    if (n >= 0 && n < 16)
        info.mask = quint16(1u << n);
}

DVariant createFont(const FontInfo &)
{
    return DVariant::fromWidgetValue(QFont());
}

quint32 ColorToWidgetRgb(TColor color)
{
    if (color & classlib::clSystemColor) {
        const QColor resolved = classlib::colorToQColor(color);
        // A resolved system colour is made opaque. One that does not resolve falls through to the
        // plain swap below.
        if (resolved.isValid())
            return 0xFF000000u | (resolved.rgb() & 0x00FFFFFFu);
    }
    const quint32 c = quint32(color);
    // For example, 0x00332211 becomes 0xFF112233.
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

TColor WidgetRgbToColor(quint32 argb)
{
    // Alpha is dropped, so this undoes the swap of ColorToWidgetRgb for opaque colours.
    return TColor(((argb >> 16) & 0xFFu) | (argb & 0xFF00u) | ((argb & 0xFFu) << 16));
}
