/*
 * Checks the classlib number and date text routines against fixed tables. Most cases run under
 * both the Russian and the invariant settings. floatToStr and floatToStrF turn doubles into text,
 * tryStrToFloat and the date readers turn text back, formatValue and tryFormat apply a printf-like
 * pattern to a Variant, and formatDateTime applies a date pattern to a day count whose fraction is
 * the time of day. The tables also fix the fallbacks: a pattern that does not fit its value yields
 * the value's own text, and results longer than kMaxFormatLength are refused.
 */
#include "platform/classlib/Format.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace classlib;

namespace {
// Russian settings as the tables expect them: decimal comma, non-breaking-space digit groups, an
// "р." currency suffix and dd.mm.yyyy dates.
const FormatSettings &ru()
{
    return FormatSettings::russian();
}
// Invariant settings as the tables expect them: decimal point, comma digit groups, a ¤ currency
// prefix with parentheses for negatives, and mm/dd/yyyy dates.
const FormatSettings &inv()
{
    return FormatSettings::invariant();
}
// The Russian digit-group separator, U+00A0, which the Number case splices between groups of
// three.
const QString nbsp(QChar(0x00A0));
} // namespace

TEST(Format, FloatToStrTable)
{
    // Each row gives the expected text under both settings; only the decimal separator differs,
    // and NaN and infinity are spelt the same.
    struct Case {
        double v;
        const char *ru;
        const char *inv;
    } cases[] = {
        {0.0, "0", "0"},
        {0.1, "0,1", "0.1"},
        {-1.5, "-1,5", "-1.5"},
        {100.0, "100", "100"},
        {1.0 / 3, "0,333333333333333", "0.333333333333333"},
        {2.0 / 3, "0,666666666666667", "0.666666666666667"},
        {0.1 + 0.2, "0,3", "0.3"},
        {1e14, "100000000000000", "100000000000000"},
        {1e15, "1E15", "1E15"},
        {1.5e20, "1,5E20", "1.5E20"},
        {-2.5e-20, "-2,5E-20", "-2.5E-20"},
        {0.0001, "0,0001", "0.0001"},
        {0.00001, "1E-5", "1E-5"},
        {123456.789, "123456,789", "123456.789"},
        {999999999999999.9, "1E15", "1E15"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN", "NAN"},
        {-std::numeric_limits<double>::infinity(), "-INF", "-INF"},
    };
    // The expected text is streamed as the failure message, so a failing row names itself.
    for (const Case &c : cases) {
        EXPECT_EQ(floatToStr(c.v, ru()), QString::fromUtf8(c.ru)) << c.ru;
        EXPECT_EQ(floatToStr(c.v, inv()), QString::fromUtf8(c.inv)) << c.inv;
    }
}

// floatToStrF rounds half away from zero, so 2.5 and -2.5 with no decimals give 3 and -3. 1.005 is
// stored just below 1.005 and so rounds down to 1,00. 9.999 to two decimals carries into a new
// digit, giving 10,00.
TEST(Format, FloatToStrFForms)
{
    EXPECT_EQ(floatToStrF(2.5, FloatFormat::Fixed, 15, 0, ru()), QStringLiteral("3")); // ties away from zero
    EXPECT_EQ(floatToStrF(-2.5, FloatFormat::Fixed, 15, 0, ru()), QStringLiteral("-3"));
    EXPECT_EQ(floatToStrF(1.005, FloatFormat::Fixed, 15, 2, ru()), QStringLiteral("1,00")); // 1.00499999...
    EXPECT_EQ(floatToStrF(9.999, FloatFormat::Fixed, 15, 2, ru()), QStringLiteral("10,00"));
    EXPECT_EQ(floatToStrF(0.004, FloatFormat::Fixed, 15, 2, ru()), QStringLiteral("0,00"));
    // Number groups the integer part by threes with the settings' separator: 1234567.5 reads 1 234
    // 567,5 with non-breaking spaces.
    EXPECT_EQ(floatToStrF(1234567.5, FloatFormat::Number, 15, 1, ru()),
              QStringLiteral("1") + nbsp + "234" + nbsp + "567,5");
    // Exponent writes precision 4 as four significant digits and pads the exponent to the digits
    // argument, 2, giving E-04.
    EXPECT_EQ(floatToStrF(0.000123, FloatFormat::Exponent, 4, 2, inv()), QStringLiteral("1.230E-04"));
    // Fixed falls back to exponent form when the integer part has more digits than the precision
    // of 15.
    EXPECT_EQ(floatToStrF(1e20, FloatFormat::Fixed, 15, 2, inv()), QStringLiteral("1E20"));
    EXPECT_EQ(floatToStrF(1.0 / 3, FloatFormat::General, 4, 0, inv()), QStringLiteral("0.3333"));
}

// Reading allows surrounding blanks and an exponent but only the settings' own decimal separator.
// Under Russian settings "12.5" fails, as do digit-group separators, an empty exponent, a lone
// comma and trailing text.
TEST(Format, StrToFloat)
{
    double v = 0;
    EXPECT_TRUE(tryStrToFloat(u" 12,5 ", v, ru()));
    EXPECT_EQ(v, 12.5);
    EXPECT_TRUE(tryStrToFloat(u"-1,5E3", v, ru()));
    EXPECT_EQ(v, -1500.0);
    EXPECT_TRUE(tryStrToFloat(u"12.5", v, inv()));
    EXPECT_EQ(v, 12.5);
    for (const char16_t *bad : {u"12.5", u"", u"1 000", u"abc", u"1e", u",", u"1,5x"})
        EXPECT_FALSE(tryStrToFloat(bad, v, ru())) << QString::fromUtf16(bad).toStdString();
    // tryStrToFloat reports failure through its result, whereas strToFloat throws Exception.
    EXPECT_THROW(strToFloat(u"x", ru()), Exception);
}

// formatValue takes a directive with optional index ("%0:"), left-justify flag, width and
// precision, and renders it by the Variant's type. %x and %u treat an int of -1 as 32-bit
// unsigned, giving FFFFFFFF and 4294967295. An unsigned 3000000000 under %d wraps to -1294967296,
// while a VT_I8 keeps all ten digits. An empty or null Variant gives empty text.
TEST(Format, FormatValueRussianTable)
{
    // 5 March 2024 plus the fraction for 07:08:09, used by the date-pattern row.
    const double date = encodeDate(2024, 3, 5) + encodeTime(7, 8, 9, 0);
    struct Case {
        const char *pattern;
        Variant value;
        const char *expected;
    } cases[] = {
        {"%d", Variant::fromInt(42), "42"},
        {"%5d", Variant::fromInt(42), "   42"},
        {"%-5d|", Variant::fromInt(42), "42   |"},
        {"%.3d", Variant::fromInt(-5), "-005"},
        {"%x", Variant::fromInt(255, VT_I2), "FF"},
        {"%x", Variant::fromInt(-1), "FFFFFFFF"},
        {"%u", Variant::fromInt(-1), "4294967295"},
        {"%d", Variant::fromUInt(3000000000u, VT_UI4), "-1294967296"},
        {"%d", Variant::fromInt(5000000000LL, VT_I8), "5000000000"},
        {"Ток %0:d А", Variant::fromUInt(7, VT_UI1), "Ток 7 А"},
        {"%d%%", Variant::fromInt(50), "50%"},
        {"%.2f", Variant::fromDouble(3.14159), "3,14"},
        {"%f", Variant::fromDouble(1.5, VT_R4), "1,50"},
        {"%8.1f", Variant::fromDouble(-2.25), "    -2,3"},
        {"%.0f", Variant::fromDouble(2.5), "3"},
        {"%e", Variant::fromDouble(1234.5), "1,23450000000000E+003"},
        {"%.3e", Variant::fromDouble(-1234.5), "-1,23E+003"},
        {"%g", Variant::fromDouble(0.5), "0,5"},
        {"%n", Variant::fromDouble(1234567.891), "1\u00A0234\u00A0567,89"},
        {"%m", Variant::fromDouble(1234.5), "1\u00A0234,50р."},
        {"%m", Variant::fromDouble(-1234.5), "-1\u00A0234,50р."},
        {"%m", Variant::fromCurrency(12.5), "12,50р."},
        {"%s", Variant::fromString(QStringLiteral("abc")), "abc"},
        {"[%.2s]", Variant::fromString(QStringLiteral("abc")), "[ab]"},
        {"%-4s|", Variant::fromString(QStringLiteral("ab")), "ab  |"},
        {"%d", Variant(), ""},
        {"%d", Variant::null(), ""},
        {"dd.mm.yyyy hh:nn", Variant::fromDate(date), "05.03.2024 07:08"},
        {"%f", Variant::fromDate(0.5), "0,50"},
        {"%.2f", Variant::fromDate(0.5), "%.2f"}, // "." makes it a date-time pattern
        // The pattern does not fit: the value's own text.
        {"%d", Variant::fromDouble(1.5), "1,5"},
        {"%d", Variant::fromCurrency(12.5), "12,5"},
        {"%f", Variant::fromInt(5), "5"},
        {"%f", Variant::fromString(QStringLiteral("abc")), "abc"},
        {"%s", Variant::fromInt(5), "5"},
        {"%s", Variant::fromBool(true), "-1"},
        {"%d", Variant::fromBool(false), "0"},
        {"%d %d", Variant::fromInt(1), "1"},
        {"%1:d", Variant::fromInt(1), "1"},
        {"%*d", Variant::fromInt(1), "1"},
        {"%.*f", Variant::fromDouble(1.5), "1,5"},
        {"50%", Variant::fromInt(1), "1"},
        {"%z", Variant::fromInt(1), "1"},
        {"%p", Variant::fromInt(1), "1"},
        {"%s", Variant::fromDate(0.5), "12:00:00"},
    };
    // Every row runs under Russian settings only; the invariant spellings are checked in the next
    // test.
    for (const Case &c : cases) {
        const QString pattern = QString::fromUtf8(c.pattern);
        EXPECT_EQ(formatValue(pattern, c.value, ru()), QString::fromUtf8(c.expected)) << c.pattern;
    }
    // A refused tryFormat leaves the output string exactly as it was, unlike formatValue, which
    // falls back to the value's text.
    QString out = QStringLiteral("untouched");
    EXPECT_FALSE(tryFormat(QStringLiteral("%d"), Variant::fromDouble(1.5), out, ru()));
    EXPECT_EQ(out, QStringLiteral("untouched"));
    // 1.25 is exact in binary, so to one decimal it is a true tie and rounds away from zero to
    // 1,3.
    EXPECT_TRUE(tryFormat(QStringLiteral("%.1f"), Variant::fromDouble(1.25), out, ru()));
    EXPECT_EQ(out, QStringLiteral("1,3"));
}

// Invariant settings put ¤ before the amount and wrap a negative amount in parentheses. %e gives a
// signed three-digit exponent, %g writes 1.5e20 as 1.5E020, and %d of a double falls back to its
// own text, 1.5E+20.
TEST(Format, FormatValueInvariantTable)
{
    struct Case {
        const char *pattern;
        Variant value;
        const char *expected;
    } cases[] = {
        {"%.2f", Variant::fromDouble(3.14159), "3.14"},
        {"%n", Variant::fromDouble(1234567.891), "1,234,567.89"},
        {"%m", Variant::fromDouble(1234.5), "\u00A41,234.50"},
        {"%m", Variant::fromDouble(-1234.5), "(\u00A41,234.50)"},
        {"%e", Variant::fromDouble(1234.5), "1.23450000000000E+003"},
        {"%g", Variant::fromDouble(1.5e20), "1.5E020"},
        {"%d", Variant::fromDouble(1.5e20), "1.5E+20"},
    };
    // The pattern is streamed as the failure message so the failing row is named.
    for (const Case &c : cases)
        EXPECT_EQ(formatValue(QString::fromUtf8(c.pattern), c.value, inv()), QString::fromUtf8(c.expected))
            << c.pattern;
}

// formatDateTime reads runs of letters as fields. m right after h is minutes, so "hh:mm" gives
// 07:08, while the second "MM" is the month. "/" is the settings' date separator, so mm/dd/yyyy
// prints with dots under Russian settings. An am/pm marker turns hours to 12-hour form, so 19
// becomes 07, but quoted text is copied unchanged and keeps 19. "ampm" is the settings' own
// marker, empty under Russian settings.
TEST(Format, FormatDateTimeTable)
{
    // 45 ms, so "z" gives 45 and "zzz" pads it to 045.
    const double t = encodeDate(2024, 3, 5) + encodeTime(7, 8, 9, 45); // a Tuesday
    const double evening = encodeDate(2024, 3, 5) + encodeTime(19, 5, 0, 0);
    // A whole day count: "c" or an empty pattern drops the time part for it.
    const double midnight = encodeDate(2024, 3, 5);
    struct Case {
        const char *format;
        double value;
        const char *ru;
        const char *inv;
    } cases[] = {
        {"dd.mm.yyyy hh:nn:ss", t, "05.03.2024 07:08:09", "05.03.2024 07:08:09"},
        {"d.m.yy h:n:s", t, "5.3.24 7:8:9", "5.3.24 7:8:9"},
        {"hh:mm", t, "07:08", "07:08"},
        {"HH:MM MM", t, "07:08 03", "07:08 03"},
        {"mm/dd/yyyy", t, "03.05.2024", "03/05/2024"},
        {"ddd dddd", t, "Вт вторник", "Tue Tuesday"},
        {"mmm mmmm", t, "мар Март", "Mar March"},
        {"c", t, "05.03.2024 7:08:09", "03/05/2024 07:08:09"},
        {"", t, "05.03.2024 7:08:09", "03/05/2024 07:08:09"},
        {"", midnight, "05.03.2024", "03/05/2024"},
        {"ddddd", t, "05.03.2024", "03/05/2024"},
        {"dddddd", t, "5 Март 2024 г.", "Tuesday, 05 March 2024"},
        {"t|tt", t, "7:08|7:08:09", "07:08|07:08:09"},
        {"z zzz", t, "45 045", "45 045"},
        {"hh:nn am/pm", evening, "07:05 pm", "07:05 pm"},
        {"hh:nn AM/PM", t, "07:08 AM", "07:08 AM"},
        {"h a/p", evening, "7 p", "7 p"},
        {"hh ampm", evening, "07 ", "07 PM"},
        {"hh 'am/pm'", evening, "19 am/pm", "19 am/pm"},
        {"'Дата:' dd \"hh\"", t, "Дата: 05 hh", "Дата: 05 hh"},
        {"yyyy-mm-dd", t, "2024-03-05", "2024-03-05"},
        {"yyy y", t, "2024 24", "2024 24"},
        {"aaaa", t, "вторник", "Tuesday"},
        {"dd.mm.yyyy", 0.5, "30.12.1899", "30.12.1899"},
    };
    // Each pattern is checked under both settings, with the pattern as the failure message.
    for (const Case &c : cases) {
        const QString f = QString::fromUtf8(c.format);
        EXPECT_EQ(formatDateTime(f, c.value, ru()), QString::fromUtf8(c.ru)) << c.format;
        EXPECT_EQ(formatDateTime(f, c.value, inv()), QString::fromUtf8(c.inv)) << c.format;
    }
    // Day 0 is 30.12.1899, and a fraction of 0.5 is noon.
    EXPECT_EQ(dateTimeToStr(0.5, ru()), QStringLiteral("30.12.1899 12:00:00"));
}

// A binding file's pattern of 300 directives of width 1,000,000 used to build 300 million
// characters on every value change.
TEST(Format, TextsPastTheLengthCapAreRefused)
{
    const Variant one = Variant::fromInt(1, VT_I4);
    QString out = QStringLiteral("untouched");
    // 300 directives of width 1,000,000 are far past kMaxFormatLength. tryFormat refuses them and
    // leaves out untouched, while formatValue falls back to the value's own text "1".
    EXPECT_FALSE(tryFormat(QStringLiteral("%1000000d").repeated(300), one, out, ru()));
    EXPECT_EQ(out, QStringLiteral("untouched"));
    EXPECT_EQ(formatValue(QStringLiteral("%1000000d").repeated(300), one, ru()), QStringLiteral("1"));
    // One over-wide directive, and a pattern longer than the cap, are refused just the same.
    EXPECT_FALSE(tryFormat(QStringLiteral("%-1000000s"), Variant::fromString(QStringLiteral("x")), out, ru()));
    EXPECT_FALSE(tryFormat(QStringLiteral("x").repeated(kMaxFormatLength + 1), one, out, ru()));
    // Up to the cap everything is still made.
    EXPECT_TRUE(
        tryFormat(QStringLiteral("%") + QString::number(kMaxFormatLength) + QStringLiteral("d"), one, out, ru()));
    // A width equal to kMaxFormatLength pads "1" to exactly the cap, so the limit is inclusive.
    EXPECT_EQ(out.size(), kMaxFormatLength);

    const double t = encodeDate(2024, 3, 5);
    // kMaxFormatLength/8 copies of a seven-character pattern. Each copy expands to "5 Март 2024 г.
    // ", 15 characters, so the whole result passes the cap.
    const QString longDates = QStringLiteral("dddddd ").repeated(kMaxFormatLength / 8);
    // Past the cap formatDateTime gives empty text. formatValue on a date Variant then falls back
    // to the date's own text, the date alone at midnight.
    EXPECT_EQ(formatDateTime(longDates, t, ru()), QString());
    EXPECT_FALSE(tryFormatDateTime(longDates, t, out, ru()));
    EXPECT_EQ(formatValue(QStringLiteral("dd.mm ") + longDates, Variant::fromDouble(t, VT_DATE), ru()),
              QStringLiteral("05.03.2024"));
    // 100 copies of "dd.mm " give 100 × 6 = 600 characters, well under the cap.
    EXPECT_EQ(formatDateTime(QStringLiteral("dd.mm ").repeated(100), t, ru()).size(), 600);
}

// Dates a file or peer controls may be any double; out of range they give no date, never
// undefined behaviour.
TEST(Format, DatesOutOfRangeGiveNoDate)
{
    // The values cover huge, non-finite and merely out-of-calendar day counts such as 3e6 and
    // -7e5. Each must decode to year 0, a weekday within 1..7, an invalid QDateTime and a zero
    // file time.
    for (const double v : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(), 9.3e15, -9.3e15, 3e6, -7e5}) {
        // The fields start at 1 so that y == 0 proves decodeDate wrote to it rather than leaving
        // it.
        int y = 1, m = 1, d = 1, h = 1, n = 1, s = 1, z = 1;
        decodeDate(v, y, m, d);
        decodeTime(v, h, n, s, z);
        EXPECT_EQ(y, 0) << v;
        EXPECT_GE(dayOfWeek(v), 1);
        EXPECT_LE(dayOfWeek(v), 7);
        EXPECT_FALSE(dateTimeToQDateTime(v).isValid()) << v;
        EXPECT_EQ(localDateTimeToFileTime(v), 0u);
        (void)formatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), v, ru());
    }
    // Conversion to a 64-bit integer saturates at the type's limits and gives 0 for NaN. It
    // truncates toward zero, so -2.9 gives -2.
    EXPECT_EQ(Variant::fromDouble(1e300, VT_DATE).toInt64(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(Variant::fromDouble(-1e300).toInt64(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(Variant::fromDouble(std::numeric_limits<double>::quiet_NaN()).toInt64(), 0);
    EXPECT_EQ(Variant::fromDouble(-2.9).toInt64(), -2);
}

// The date readers follow the settings' separator and field order. They take a two-digit year (24
// read as 2024), optional seconds and an AM/PM marker. They reject an impossible date, hour 25, a
// dangling separator and trailing text.
TEST(Format, ReadingDatesAndTimes)
{
    TDateTime v = 0;
    ASSERT_TRUE(tryStrToDateTime(u"05.03.2024 7:08:09", v, ru()));
    // Compared within a tolerance because the time is a day fraction that need not round-trip bit
    // for bit.
    EXPECT_NEAR(v, encodeDate(2024, 3, 5) + encodeTime(7, 8, 9, 0), 1e-9);
    ASSERT_TRUE(tryStrToDate(u"03/05/2024", v, inv()));
    EXPECT_EQ(v, encodeDate(2024, 3, 5));
    ASSERT_TRUE(tryStrToTime(u"7:08", v, ru()));
    EXPECT_NEAR(v, encodeTime(7, 8, 0, 0), 1e-12);
    ASSERT_TRUE(tryStrToTime(u"07:08 PM", v, inv()));
    EXPECT_NEAR(v, encodeTime(19, 8, 0, 0), 1e-12);
    ASSERT_TRUE(tryStrToDate(u"5.3.24", v, ru()));
    EXPECT_EQ(v, encodeDate(2024, 3, 5));
    for (const char16_t *bad : {u"31.02.2024", u"25:00", u"7:08:", u"abc", u"05.03.2024 x"})
        EXPECT_FALSE(tryStrToDateTime(bad, v, ru())) << QString::fromUtf16(bad).toStdString();
}
