/*
 * Checks the day-number date and time functions against fixed values. Whole days count from
 * 1899-12-30 as day 0, and the fraction of a day is the time. Encode and decode, the try forms,
 * day of week, and the Qt and FILETIME conversions are each either compared with known numbers or
 * round-tripped.
 */
#include "platform/classlib/DateTime.h"
#include "platform/classlib/Exception.h"

#include <gtest/gtest.h>

#include <array>

using namespace classlib;

TEST(DateTime, EncodeDateTable)
{
    struct Case {
        int y, m, d;
        double days;
    } cases[] = {
        {1899, 12, 30, 0},    {1900, 1, 1, 2},    {2000, 1, 1, 36526},     {2023, 3, 15, 45000},
        {2024, 2, 29, 45351}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(encodeDate(c.y, c.m, c.d), c.days) << c.y << '-' << c.m << '-' << c.d;
        int y, m, d;
        decodeDate(c.days, y, m, d);
        // The date is packed into one number like 20230315, so a mismatch prints both dates as one
        // readable value.
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.days;
    }
    TDateTime r = 0;
    // The try forms report bad input by returning false. 2023 is no leap year, and year 0 lies
    // below the range, whose first day is 0001-01-01 per the table.
    EXPECT_FALSE(tryEncodeDate(2023, 2, 29, r));
    EXPECT_FALSE(tryEncodeDate(0, 1, 1, r));
    EXPECT_FALSE(tryEncodeDate(2024, 13, 1, r));
    EXPECT_FALSE(tryEncodeTime(24, 0, 0, 0, r));
    EXPECT_FALSE(tryEncodeTime(1, 60, 0, 0, r));
    // The throwing form raises Exception for the same kind of invalid date.
    EXPECT_THROW(encodeDate(2023, 2, 30), Exception);
}

TEST(DateTime, TimeAndRounding)
{
    EXPECT_EQ(encodeTime(12, 0, 0, 0), 0.5);
    EXPECT_EQ(encodeTime(6, 0, 0, 0), 0.25);
    int h, mi, s, ms, y, mo, d;
    decodeTime(encodeTime(23, 59, 59, 999), h, mi, s, ms);
    EXPECT_EQ((std::array{h, mi, s, ms}), (std::array{23, 59, 59, 999}));
    // Less than half a millisecond before midnight is midnight of the next day.
    const double almost = 45000.0 + (86'400'000.0 - 0.4) / 86'400'000.0;
    // almost lies 0.4 ms short of day 45001. Rounding to the millisecond carries into the date,
    // giving 2023-03-16 00:00:00.000.
    decodeDate(almost, y, mo, d);
    decodeTime(almost, h, mi, s, ms);
    EXPECT_EQ((std::array{y, mo, d, h, mi, s, ms}), (std::array{2023, 3, 16, 0, 0, 0, 0}));
    // Negative values: the date is truncated, the time is the fraction's absolute value.
    decodeDate(-1.25, y, mo, d);
    decodeTime(-1.25, h, mi, s, ms);
    // For -1.25 the integer part -1 gives 1899-12-29, and the fraction 0.25 gives 06:00, not
    // 18:00.
    EXPECT_EQ((std::array{y, mo, d, h, mi}), (std::array{1899, 12, 29, 6, 0}));
    // Days run from Sunday = 1 to Saturday = 7, and the time fraction is ignored: 45000.7 is still
    // Wednesday 2023-03-15.
    EXPECT_EQ(dayOfWeek(0.0), 7);     // Saturday
    EXPECT_EQ(dayOfWeek(45000.7), 4); // Wednesday
    // Day -1 is the Friday before day 0, so it gives 6.
    EXPECT_EQ(dayOfWeek(-1.0), 6);
}

TEST(DateTime, QDateTimeRoundTrip)
{
    const double v = encodeDate(2024, 3, 5) + encodeTime(7, 8, 9, 45);
    const QDateTime q = dateTimeToQDateTime(v);
    EXPECT_EQ(q.date(), QDate(2024, 3, 5));
    EXPECT_EQ(q.time(), QTime(7, 8, 9, 45));
    EXPECT_NEAR(qDateTimeToDateTime(q), v, 1e-10);
    // The reverse keeps the negative convention: 1899-12-29 06:00 maps back to -1.25.
    EXPECT_NEAR(qDateTimeToDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25, 1e-12);
}

TEST(DateTime, FileTimeToDateTime)
{
    // 86,400 seconds times ten million 100 ns ticks per second.
    const quint64 ticksPerDay = 864'000'000'000ULL;
    const quint64 epoch = 109205ULL * ticksPerDay; // 1899-12-30 00:00 in FILETIME units
    const QTimeZone utc(0);
    EXPECT_EQ(fileTimeToDateTime(epoch, utc), 0.0);
    // One hour of ticks past the epoch is exactly 1/24 of a day.
    EXPECT_DOUBLE_EQ(fileTimeToDateTime(epoch + ticksPerDay / 24, utc), 1.0 / 24);
    // Three hours east of UTC: local midnight is 21:00 UTC the day before.
    EXPECT_EQ(fileTimeToDateTime(epoch - 3 * ticksPerDay / 24, QTimeZone(3 * 3600)), 0.0);
    // 100 ns resolution is kept for a modern stamp.
    const quint64 stamp = (109205ULL + 45000ULL) * ticksPerDay + 1234567;
    // 1234567 ticks is about 0.12 s. A tolerance of 1e-11 day is under a microsecond, so the
    // sub-millisecond part must survive the conversion.
    EXPECT_NEAR(fileTimeToDateTime(stamp, utc), 45000.0 + 1234567.0 / ticksPerDay, 1e-11);
    // The local conversions are each other's reverse.
    const double local = encodeDate(2024, 7, 1) + encodeTime(13, 30, 0, 0);
    // The local-time pair must round-trip within about 86 microseconds.
    EXPECT_NEAR(fileTimeToLocalDateTime(localDateTimeToFileTime(local)), local, 1e-9);
}
