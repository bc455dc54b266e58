/*
 * Tests the quint16 quality-word helpers: the predicates that each read one kind of flag, the
 * setters that change one bit or replace the whole word, and the short text shown in the designer.
 * Each test walks a table of input words and expected results and traces the word in the failure
 * message.
 */
#include "opccore/model/zovOpcQuality.h"

#include <gtest/gtest.h>

TEST(QualityWord, TestsLookAtTheirOwnBitsOnly)
{
    const struct {
        quint16 q;
        bool good, lastKnown, limitLow, limitHigh, alarmed, user;
    } cases[] = {
        {0x00C0, true, false, false, false, false, false},  {0x05C3, true, false, true, true, true, true},
        {0x0040, false, false, false, false, false, false}, {0x0080, false, false, false, false, false, false},
        {0x0000, false, false, false, false, false, false}, {0x0014, false, true, false, false, false, false},
        {0x0054, false, true, false, false, false, false},  {0x00D4, true, true, false, false, false, false},
        {0x0010, false, false, false, false, false, false}, {0x0004, false, false, false, false, false, false},
        {0x0103, false, false, true, true, true, false},    {0x0400, false, false, false, false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.q);
        EXPECT_EQ(QualityIsGood(c.q), c.good);
        // For every case, bad is exactly the opposite of good.
        EXPECT_EQ(QualityIsBad(c.q), !c.good);
        EXPECT_EQ(QualityIsLastKnownValue(c.q), c.lastKnown);
        EXPECT_EQ(QualityGetLimitLow(c.q), c.limitLow);
        EXPECT_EQ(QualityGetLimitHigh(c.q), c.limitHigh);
        EXPECT_EQ(QualityGetAlarmed(c.q), c.alarmed);
        EXPECT_EQ(QualityGetUser(c.q), c.user);
    }
}

TEST(QualityWord, SettersReplaceTheWordOrOneBit)
{
    using Setter = void (*)(quint16 &, bool);
    const struct {
        Setter set;
        quint16 before;
        bool on;
        quint16 after;
    } cases[] = {
        {QualitySetAlarmed, 0x00C0, true, 0x01C0},   {QualitySetAlarmed, 0x01C0, false, 0x00C0},
        {QualitySetUser, 0x00C0, true, 0x04C0},      {QualitySetUser, 0xFFFF, false, 0xFBFF},
        {QualitySetLimitLow, 0x00C2, true, 0x00C3},  {QualitySetLimitLow, 0x05C3, false, 0x05C2},
        {QualitySetLimitHigh, 0x0001, true, 0x0003}, {QualitySetLimitHigh, 0x05C3, false, 0x05C1},
        {QualitySetAlarmed, 0x0000, false, 0x0000},
    };
    for (const auto &c : cases) {
        quint16 q = c.before;
        c.set(q, c.on);
        EXPECT_EQ(q, c.after) << std::hex << c.before << " " << c.on;
    }

    quint16 q = 0x05C3;
    QualitySetGood(q);
    // SetGood replaces the whole word with 0x00C0 and drops the flags that were set.
    EXPECT_EQ(q, 0x00C0);
    q = 0xFFFF;
    QualitySetBad(q);
    // SetBad zeroes every bit.
    EXPECT_EQ(q, 0);
}

TEST(QualityWord, TextForTheDesigner)
{
    const struct {
        quint16 q;
        const char *text;
    } cases[] = {
        {0x05C3, "GOOD [A][U][LL][LH]"},
        {0x00C0, "GOOD"},
        {0x00C2, "GOOD [LH]"},
        {0x00C1, "GOOD [LL]"},
        {0x04C0, "GOOD [U]"},
        {0x01D4, "GOOD [A]"},
        {0x0103, "BAD"},
        {0x0000, "BAD"},
        {0x0540, "BAD"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetQualityStr(c.q), QLatin1String(c.text)) << std::hex << c.q;
}
