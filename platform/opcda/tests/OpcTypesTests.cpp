// File times, result names and the value conversions behind requested types.

#include "platform/opcda/OpcTypes.h"
#include "platform/opcda/internal/ValueConvert.h"

#include <gtest/gtest.h>

using namespace opcda;
using classlib::Variant;
using namespace classlib;

namespace {

// The FILETIME tests convert in both directions, between epoch milliseconds and file time and
// between day-count dates and file time.
TEST(FileTime, RoundTripsThroughLocalDateTime)
{
    // Millisecond zero of the epoch maps to this file time, and the second line maps it back, so
    // the offset is pinned in both directions.
    EXPECT_EQ(fileTimeFromMSecsSinceEpoch(0), 116444736000000000ULL);
    EXPECT_EQ(fileTimeToMSecsSinceEpoch(116444736000000000ULL), 0);
    // The fraction .999988426 of a day is 86399 seconds, one second before the next day; the
    // tolerance of 1e-8 day is under a millisecond.
    for (double dt : {45000.0, 45000.5, 45123.0 + 1.0 / 24.0, 36526.999988426}) {
        EXPECT_NEAR(fileTimeToLocalDateTime(fileTimeFromLocalDateTime(dt)), dt, 1e-8) << dt;
    }
    // One hour later is 1/24 of a day later.
    const quint64 t = fileTimeFromLocalDateTime(45000.25);
    // One hour is 3600 seconds times 10^7 ticks, so a file time counts 100-nanosecond ticks.
    EXPECT_NEAR(fileTimeToLocalDateTime(t + 36000000000ULL) - 45000.25, 1.0 / 24.0, 1e-9);
}

TEST(HResult, NamesAndSigns)
{
    EXPECT_EQ(hresultName(OPC_E_UNKNOWNITEMID), "OPC_E_UNKNOWNITEMID");
    // A code that has no name comes back as 0x followed by eight hex digits.
    EXPECT_EQ(hresultName(hr(0x80001234)), "0x80001234");
    EXPECT_TRUE(succeeded(S_FALSE));
    // Success is not limited to the named codes: the plain positive value 2 also counts as
    // success.
    EXPECT_TRUE(succeeded(2));
    EXPECT_TRUE(failed(E_FAIL));
    // The numeric value of the code is pinned so that a change to the constant shows up here.
    EXPECT_EQ(quint32(OPC_E_BADRIGHTS), 0xC0040006u);
}

TEST(ValueConvert, Conversions)
{
    // Each row gives a source value, a target VT type, the expected result and, for rows that
    // succeed, the expected output.
    struct Case {
        Variant from;
        quint16 to;
        HResult result;
        Variant expected;
    } cases[] = {
        {Variant::fromDouble(2.5), VT_I4, S_OK, Variant::fromInt(2)}, // banker's rounding
        {Variant::fromDouble(3.5), VT_I4, S_OK, Variant::fromInt(4)},
        {Variant::fromInt(300), VT_UI1, OPC_E_RANGE, Variant()},
        {Variant::fromInt(-1), VT_UI4, OPC_E_RANGE, Variant()},
        {Variant::fromInt(5), VT_BOOL, S_OK, Variant::fromBool(true)},
        {Variant::fromBool(true), VT_I2, S_OK, Variant::fromInt(-1, VT_I2)},
        {Variant::fromString(" 12,5 "), VT_R8, S_OK, Variant::fromDouble(12.5)},
        {Variant::fromString("abc"), VT_I4, OPC_E_BADTYPE, Variant()},
        {Variant::fromString("true"), VT_BOOL, S_OK, Variant::fromBool(true)},
        {Variant::fromDouble(0.1), VT_BSTR, S_OK, Variant::fromString("0,1")},
        {Variant::fromDouble(1.0 / 3.0, VT_R4), VT_BSTR, S_OK, Variant::fromString("0,3333333")},
        {Variant::fromUInt(18446744073709551615ULL, VT_UI8), VT_BSTR, S_OK,
         Variant::fromString("18446744073709551615")},
        {Variant::fromDate(45000.5), VT_BSTR, S_OK, Variant::fromString("15.03.2023 12:00:00")},
        {Variant::fromBool(false), VT_BSTR, S_OK, Variant::fromString("0")},
        {Variant::fromArray(VT_I4, {Variant::fromInt(1)}), VT_BSTR, OPC_E_BADTYPE, Variant()},
        {Variant::fromInt(7), VT_EMPTY, S_OK, Variant::fromInt(7)},
        {Variant::fromInt(7), 99, OPC_E_BADTYPE, Variant()},
        // Doubles at the 64-bit ends round to 2^63 / 2^64, which no integer holds.
        {Variant::fromDouble(9223372036854775807.0), VT_I8, OPC_E_RANGE, Variant()},
        {Variant::fromDouble(18446744073709551615.0), VT_UI8, OPC_E_RANGE, Variant()},
        {Variant::fromDouble(-9223372036854775808.0), VT_I8, S_OK, Variant::fromInt(INT64_MIN, VT_I8)},
        {Variant::fromDate(1e300), VT_BSTR, S_OK, Variant::fromString("1e+300")},
    };
    // Text uses a comma as the decimal separator in both directions, so " 12,5 " parses to 12.5
    // and 0.1 prints as "0,1"; true converts to -1 as an integer, and any non-zero number converts
    // to true.
    for (const Case &c : cases) {
        Variant out;
        // The target type is streamed so a failing row can be told apart; failing rows carry a
        // placeholder Variant() that is never compared.
        EXPECT_EQ(sim::convertValue(c.from, c.to, true, out), c.result) << c.to;
        if (c.result == S_OK) {
            EXPECT_EQ(out, c.expected) << c.to;
        }
    }
    // canDeliverAs answers per type pair, so it refuses BSTR as a source for I4 even though
    // convertValue parses numeric text; it also refuses arrays as a source for BSTR, as the
    // failing array row does.
    EXPECT_TRUE(sim::canDeliverAs(VT_R8, VT_BSTR));
    EXPECT_TRUE(sim::canDeliverAs(VT_BOOL, VT_R4));
    EXPECT_FALSE(sim::canDeliverAs(VT_BSTR, VT_I4));
    EXPECT_FALSE(sim::canDeliverAs(VT_ARRAY | VT_I4, VT_BSTR));
    // Names are accepted with the VT_ prefix, or in lower case with [] marking an array; an
    // unknown name yields 0xFFFF.
    EXPECT_EQ(sim::typeFromName("VT_R8"), VT_R8);
    EXPECT_EQ(sim::typeFromName("bstr[]"), VT_ARRAY | VT_BSTR);
    EXPECT_EQ(sim::typeFromName("R9"), 0xFFFF);
}

} // namespace
