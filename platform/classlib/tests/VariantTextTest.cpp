/*
 * Checks how Variant values turn into text (varToStr) and how changeType converts between variant
 * types, under Russian and invariant format settings. Each test is a table run in a loop, so a new
 * case is one more row, and a failure message names the failing row's text or index.
 */
#include "platform/classlib/VariantText.h"
#include "platform/classlib/DateTime.h"

#include <gtest/gtest.h>

using namespace classlib;

TEST(VariantText, VarToStrTable)
{
    const FormatSettings &ru = FormatSettings::russian();
    const FormatSettings &inv = FormatSettings::invariant();
    // The date and time parts add into one double, so the value carries a time of day. The Russian
    // form shows the hour without a leading zero ("7:08:09") and the invariant form shows it with
    // one. A whole-number date such as 45000.0 shows no time at all.
    const double dt = encodeDate(2024, 3, 5) + encodeTime(7, 8, 9, 0);
    // The rows fix rules that are easy to miss: empty and null both give an empty string, and so
    // does an array. A VT_R4 value prints at float precision as "0,1", currency keeps four
    // decimals, and the exponent is written "E20" with no sign.
    struct Case {
        Variant value;
        const char *ru;
        const char *inv;
    } cases[] = {
        {Variant(), "", ""},
        {Variant::null(), "", ""},
        {Variant::fromBool(true), "True", "True"},
        {Variant::fromBool(false), "False", "False"},
        {Variant::fromInt(-7, VT_I2), "-7", "-7"},
        {Variant::fromUInt(4000000000u, VT_UI4), "4000000000", "4000000000"},
        {Variant::fromInt(-9000000000LL, VT_I8), "-9000000000", "-9000000000"},
        {Variant::fromDouble(12.5), "12,5", "12.5"},
        {Variant::fromDouble(1.5e20), "1,5E20", "1.5E20"},
        {Variant::fromDouble(double(0.1f), VT_R4), "0,1", "0.1"},
        {Variant::fromCurrency(12.3456), "12,3456", "12.3456"},
        {Variant::fromDate(dt), "05.03.2024 7:08:09", "03/05/2024 07:08:09"},
        {Variant::fromDate(45000.0), "15.03.2023", "03/15/2023"},
        {Variant::fromString(QStringLiteral("Текст")), "Текст", "Текст"},
        {Variant::fromArray(VT_I4, {Variant::fromInt(1)}), "", ""},
    };
    for (const Case &c : cases) {
        // The expected text is streamed into the failure message, so a failing case names itself.
        EXPECT_EQ(varToStr(c.value, ru), QString::fromUtf8(c.ru)) << c.ru;
        EXPECT_EQ(varToStr(c.value, inv), QString::fromUtf8(c.inv)) << c.inv;
    }
}

TEST(VariantText, ChangeTypeTable)
{
    const FormatSettings &ru = FormatSettings::russian();
    // Under Russian settings a string parses with either a comma or a point, outer spaces are
    // trimmed, and halves round to even (12,5 to 12, 13,5 to 14). Out-of-range values fail:
    // "40000" for VT_I2, 300 for VT_UI1, 2147483648.0 for VT_I4, while -2147483648.0 still fits.
    // True becomes -1 and the text "-1". A double becomes "1,5E+20" here but "1,5E20" through
    // varToStr.
    struct Case {
        Variant from;
        quint16 to;
        bool ok;
        Variant expected;
    } cases[] = {
        {Variant::fromString(QStringLiteral("12,5")), VT_R8, true, Variant::fromDouble(12.5)},
        {Variant::fromString(QStringLiteral("12.5")), VT_R8, true, Variant::fromDouble(12.5)},
        {Variant::fromString(QStringLiteral(" 7 ")), VT_I4, true, Variant::fromInt(7)},
        {Variant::fromString(QStringLiteral("12,5")), VT_I4, true, Variant::fromInt(12)}, // to even
        {Variant::fromString(QStringLiteral("13,5")), VT_I4, true, Variant::fromInt(14)},
        {Variant::fromString(QStringLiteral("abc")), VT_R8, false, Variant()},
        {Variant::fromString(QStringLiteral("")), VT_I4, false, Variant()},
        {Variant::fromString(QStringLiteral("40000")), VT_I2, false, Variant()},
        {Variant::fromString(QStringLiteral("TRUE")), VT_BOOL, true, Variant::fromBool(true)},
        {Variant::fromString(QStringLiteral("0")), VT_BOOL, true, Variant::fromBool(false)},
        {Variant::fromString(QStringLiteral("5")), VT_BOOL, true, Variant::fromBool(true)},
        {Variant::fromString(QStringLiteral("true")), VT_I4, false, Variant()},
        {Variant::fromString(QStringLiteral("05.03.2024")), VT_DATE, true, Variant::fromDate(45356.0)},
        {Variant::fromString(QStringLiteral("0,1")), VT_R4, true, Variant::fromDouble(double(0.1f), VT_R4)},
        {Variant::fromDouble(1.5), VT_BSTR, true, Variant::fromString(QStringLiteral("1,5"))},
        {Variant::fromDouble(1.5e20), VT_BSTR, true, Variant::fromString(QStringLiteral("1,5E+20"))},
        {Variant::fromDouble(double(0.1f), VT_R4), VT_BSTR, true, Variant::fromString(QStringLiteral("0,1"))},
        {Variant::fromCurrency(12.5), VT_BSTR, true, Variant::fromString(QStringLiteral("12,5"))},
        {Variant::fromBool(true), VT_BSTR, true, Variant::fromString(QStringLiteral("-1"))},
        {Variant::fromDate(0.5), VT_BSTR, true, Variant::fromString(QStringLiteral("12:00:00"))},
        {Variant::fromDate(45000.0), VT_BSTR, true, Variant::fromString(QStringLiteral("15.03.2023"))},
        {Variant::fromInt(300), VT_UI1, false, Variant()},
        {Variant::fromDouble(-1.0), VT_UI4, false, Variant()},
        {Variant::fromDouble(2147483647.4), VT_I4, true, Variant::fromInt(2147483647)},
        {Variant::fromDouble(2147483648.0), VT_I4, false, Variant()},
        {Variant::fromDouble(-2147483648.0), VT_I4, true, Variant::fromInt(-2147483647LL - 1)},
        {Variant::fromUInt(4000000000u, VT_UI4), VT_I4, false, Variant()},
        {Variant::fromInt(-1), VT_BOOL, true, Variant::fromBool(true)},
        {Variant::fromBool(true), VT_I4, true, Variant::fromInt(-1)},
        {Variant::fromInt(5), VT_R8, true, Variant::fromDouble(5.0)},
        {Variant::null(), VT_BSTR, false, Variant()},
        {Variant(), VT_BSTR, true, Variant::fromString(QString())},
        {Variant(), VT_I4, true, Variant::fromInt(0)},
        {Variant::fromError(-2147352567), VT_BSTR, false, Variant()},
        {Variant::fromArray(VT_I4, {}), VT_BSTR, false, Variant()},
    };
    // Counts table rows from 0 so that a failure message points at the case.
    int row = 0;
    for (const Case &c : cases) {
        Variant out;
        QString error;
        // Empty converts to an empty string and to 0, but null, an error code and an array fail,
        // and every failure must leave a non-empty error text.
        EXPECT_EQ(changeType(c.from, c.to, out, ru, &error), c.ok) << "row " << row;
        // Only successful rows compare out; after a failure its content is not checked.
        if (c.ok)
            EXPECT_TRUE(out == c.expected) << "row " << row << ": " << varToStr(out).toStdString();
        else
            EXPECT_FALSE(error.isEmpty()) << "row " << row;
        ++row;
    }
}
