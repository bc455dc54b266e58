/*
 * Reads a row's cell into a DVariant and turns it into the class library's Variant, text or
 * date-time. CellValueToVariant switches on the type code. It sends text and date-time through
 * CellValueToText and CellValueToDateTime, and it unwraps widget values with QVariantToVariant
 * before converting them again. The text and date-time helpers catch class-library exceptions, log
 * them at debug level and report the failure through ok.
 */
#include "CellValues.h"

#include "platform/classlib/Exception.h"
#include "platform/classlib/VariantText.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCellValues, "ulv.journals.cells", QtWarningMsg)

using classlib::Variant;

DVariant GetCellValue(const iRecordBase *row, int column, int role)
{
    // Starting from the empty value means a null row, or a row whose data sets nothing, gives the
    // null value.
    DVariant value = DVariant::CreateEmpty();
    if (row)
        row->data(column, value, role);
    return value;
}

Variant CellValueToVariant(const DVariant &value)
{
    switch (value.code()) {
    case DVariant::Bool:
        return Variant::fromBool(value.boolValue());
    case DVariant::Int8:
    case DVariant::Int8Alt:
        return Variant::fromInt(value.int8Value(), classlib::VT_I1);
    case DVariant::Int32:
    case DVariant::Int32Alt:
        return Variant::fromInt(value.intValue(), classlib::VT_I4);
    case DVariant::UInt32:
    case DVariant::UInt32Alt:
        return Variant::fromUInt(value.uintValue(), classlib::VT_UI4);
    case DVariant::Double:
    case DVariant::DoubleAlt:
        return Variant::fromDouble(value.doubleValue());
    case DVariant::Text:
        return Variant::fromString(CellValueToText(value));
    case DVariant::DateTime:
        return Variant::fromDate(CellValueToDateTime(value));
    case DVariant::WidgetValue: {
        // fromQVariant can give any code, for example a QColor becomes code 67 and is converted
        // below. The recursion ends because a result still coded 17 or 18 is refused.
        const DVariant plain = QVariantToVariant(value);
        // A value that stays in the widget's form (a font) has no plain equivalent.
        if (plain.code() == DVariant::WidgetValue || plain.code() == DVariant::Shared)
            return Variant();
        return CellValueToVariant(plain);
    }
    case DVariant::Color:
        // The payload is 0xAARRGGBB, and this reorders it, so 0xFF112233 becomes 0x332211 with
        // alpha dropped.
        return Variant::fromInt(WidgetRgbToColor(value.colorValue()), classlib::VT_I4);
    default:
        return Variant();
    }
}

QString CellValueToText(const DVariant &value, bool *ok)
{
    if (ok)
        *ok = true;
    // Text returns here without going through CellValueToVariant, which would call this function
    // again.
    if (value.code() == DVariant::Text)
        return value.text();
    try {
        return classlib::varToStr(CellValueToVariant(value));
    } catch (const classlib::Exception &e) {
        qCDebug(lcCellValues) << "cell to text:" << e.message();
    }
    if (ok)
        *ok = false;
    return {};
}

classlib::TDateTime CellValueToDateTime(const DVariant &value, bool *ok)
{
    if (ok)
        *ok = false;
    if (value.code() == DVariant::DateTime) {
        if (ok)
            *ok = true;
        return value.doubleValue();
    }
    // Only widget values try a conversion. Any other code, Double included, gives 0 with ok false.
    if (value.code() != DVariant::WidgetValue)
        return 0;
    Variant date;
    try {
        if (!classlib::changeType(CellValueToVariant(value), classlib::VT_DATE, date))
            return 0;
    } catch (const classlib::Exception &e) {
        qCDebug(lcCellValues) << "cell to date-time:" << e.message();
        return 0;
    }
    if (ok)
        *ok = true;
    return date.toDouble();
}
