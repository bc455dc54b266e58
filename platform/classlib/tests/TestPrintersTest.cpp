// The shared test support prints the Qt values tests compare as a reader needs them, in the
// failure of a check as well as alone.

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using ::testing::PrintToString;

// Each case pairs what the printer gives for one Qt value with the exact text a reader should see.
// Strings are quoted with C escapes, byte arrays carry a b prefix, and a QChar shows its hex code
// point.
TEST(TestPrinters, QtValuesPrintAsTheyRead)
{
    // Both fields are std::string, so the check compares plain text and does not itself go through
    // the printers under test.
    const struct {
        std::string printed, expected;
    } cases[] = {
        {PrintToString(QStringLiteral("Северная\\Q1")), "\"Северная\\\\Q1\""},
        {PrintToString(QString()), "\"\""},
        {PrintToString(QStringLiteral("a\"b\n\tc\x01")), "\"a\\\"b\\n\\tc\\x01\""},
        {PrintToString(QStringList{QStringLiteral("menu"), QStringLiteral("плакат")}), "{\"menu\", \"плакат\"}"},
        {PrintToString(QStringList{}), "{}"},
        {PrintToString(QByteArray("x\0y\xff", 4)), "b\"x\\x00y\xff\""},
        {PrintToString(QChar(u'Ж')), "'Ж' (U+416)"},
        {PrintToString(QList<QByteArray>{"a", "b"}), "{ b\"a\", b\"b\" }"},
        {PrintToString(QVariant(42)), "QVariant(int, 42)"},
        {PrintToString(QPoint(3, -4)), "QPoint(3,-4)"},
        {PrintToString(QRect(1, 2, 30, 40)), "QRect(1,2 30x40)"},
        {PrintToString(QColor(Qt::red)), "#ffff0000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.printed, c.expected);
}

// EXPECT_NONFATAL_FAILURE passes only if the inner check fails and its message contains the given
// text.
TEST(TestPrinters, AFailedComparisonOfStringListsNamesTheStrings)
{
    // The failure must show the longer list's elements, quoted, not an unreadable dump.
    EXPECT_NONFATAL_FAILURE(
        EXPECT_EQ(QStringList{QStringLiteral("menu")}, (QStringList{QStringLiteral("menu"), QStringLiteral("kinds")})),
        "{\"menu\", \"kinds\"}");
    // Cyrillic QStrings must appear quoted and readable in the failure message.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QStringLiteral("Плакаты"), QStringLiteral("Плакат")), "\"Плакат\"");
}
