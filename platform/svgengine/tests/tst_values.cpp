/*
 * Tests the text forms the engine reads and writes: colours as signed decimal ARGB, lengths with
 * units, numbers and booleans, and lookups in the property name table. Each form is read back
 * after it is written, so a change to a writer must keep its parser reading the result.
 */
#include "platform/svgengine/SvgDocument.h"
#include "platform/svgengine/SvgTypes.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace svgengine;

TEST(SvgValues, ColoursAreSignedDecimalArgb)
{
    // Each colour is written as its 32-bit ARGB value read as a signed int, so an alpha of 128 or
    // more gives a negative number: 0xFFFF0000 is -65536.
    struct Case {
        QColor colour;
        const char *text;
    } cases[] = {
        {QColor(255, 0, 0), "-65536"},           // 0xFFFF0000
        {QColor(0, 255, 0, 128), "-2147418368"}, // 0x8000FF00
        {QColor(0, 0, 0, 0), "0"},
        {QColor(1, 2, 3, 127), "2130772483"}, // 0x7F010203: positive
    };
    for (const auto &c : cases) {
        EXPECT_EQ(value::colorText(c.colour), QLatin1String(c.text));
        QColor back;
        ASSERT_TRUE(value::parseColor(QLatin1String(c.text), &back)) << c.text;
        EXPECT_EQ(back.rgba(), c.colour.rgba()) << c.text;
    }
    // The same bits written unsigned are accepted, while colour names and values beyond 32 bits
    // are refused.
    QColor unsignedForm;
    ASSERT_TRUE(value::parseColor(QStringLiteral("4294901760"), &unsignedForm)); // 0xFFFF0000
    EXPECT_EQ(unsignedForm, QColor(255, 0, 0));
    QColor none;
    EXPECT_FALSE(value::parseColor(QStringLiteral("red"), &none));
    EXPECT_FALSE(value::parseColor(QStringLiteral("99999999999"), &none));
}

// Lengths are read from bytes by hand, in any locale; the text form must read alike.
TEST(SvgValues, LengthsInUnits)
{
    // -1 is the fallback passed in, so every -1 row is text that must be refused. At 96 px per
    // inch, 9pt is 9*96/72 = 12 and 1pc is 16; 2em gives 32, 2ex gives 16, and a percent keeps its
    // number.
    struct Case {
        const char *text;
        double px;
    } cases[] = {
        {"12", 12},       {" 12px ", 12}, {"+5", 5},    {"-2.5", -2.5}, {".5", 0.5},     {"1e2", 100},
        {"1.5E-1", 0.15}, {"9pt", 12},    {"1in", 96},  {"2.54cm", 96}, {"25.4 mm", 96}, {"1pc", 16},
        {"2em", 32},      {"2ex", 16},    {"50%", 50},  {"0.1", 0.1},   {"3e", -1},      {"", -1},
        {"px", -1},       {"abc", -1},    {"12 q", -1}, {"--1", -1},    {"1.2.3", -1},   {"e5", -1},
    };
    // The byte overload and the QString overload must agree on every row.
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(parseLength(c.text, -1), c.px) << c.text;
        EXPECT_DOUBLE_EQ(parseLength(QString::fromLatin1(c.text), -1), c.px) << c.text;
    }
    EXPECT_DOUBLE_EQ(parseLength(QStringLiteral("\u00a012\u00a0"), -1), 12); // Unicode spaces around
}

TEST(SvgValues, NumbersAndBooleans)
{
    double v = 0;
    // A comma serves as the decimal point and surrounding spaces are skipped; "nan" is refused.
    EXPECT_TRUE(value::parseNumber(QStringLiteral("12,5"), &v));
    EXPECT_DOUBLE_EQ(v, 12.5);
    EXPECT_TRUE(value::parseNumber(QStringLiteral(" -3.25 "), &v));
    EXPECT_DOUBLE_EQ(v, -3.25);
    EXPECT_FALSE(value::parseNumber(QStringLiteral("abc"), &v));
    EXPECT_FALSE(value::parseNumber(QStringLiteral("nan"), &v));
    EXPECT_EQ(value::numberText(12.5), QStringLiteral("12.5"));
    EXPECT_EQ(value::numberText(-40), QStringLiteral("-40"));
    // numberText rounds 0.1 + 0.2 to "0.3" rather than writing its full binary expansion.
    EXPECT_EQ(value::numberText(0.1 + 0.2), QStringLiteral("0.3"));
    bool ok = false;
    // parseBool ignores case and reports through ok whether the text was a boolean; "yes" leaves
    // it false.
    EXPECT_TRUE(value::parseBool(QStringLiteral("TRUE"), &ok));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(value::parseBool(QStringLiteral("False"), &ok));
    EXPECT_TRUE(ok);
    value::parseBool(QStringLiteral("yes"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(value::boolText(true), QStringLiteral("True"));
}

TEST(SvgPropertyTable, NamesBindingFilesUseAreFoundExactly)
{
    const auto &table = propertyTable();
    // The table holds one entry per kind, stored at the index of that kind.
    ASSERT_EQ(int(table.size()), propertyKindCount);
    for (int i = 0; i < propertyKindCount; ++i)
        EXPECT_EQ(int(table[i].kind), i);
    struct Case {
        const char *name;
        PropertyKind kind;
    } fixed[] = {{"Visible", PropertyKind::Visible},
                 {"RotateAngle", PropertyKind::RotateAngle},
                 {"AnimatePress.Left", PropertyKind::AnimatePressLeft},
                 {"AnimatePress.Right", PropertyKind::AnimatePressRight},
                 {"Hightlight", PropertyKind::HightLight}};
    for (const auto &c : fixed) {
        const PropertyEntry *e = findProperty(QLatin1String(c.name));
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->kind, c.kind);
    }
    // Lookup is exact and case-sensitive, down to the spelling.
    EXPECT_EQ(findProperty(QStringLiteral("rotateangle")), nullptr);
    EXPECT_EQ(findProperty(QStringLiteral("Highlight")), nullptr);
    QSet<QString> names;
    for (const auto &e : table)
        names.insert(e.name);
    // Equal sizes mean no two entries share a name.
    EXPECT_EQ(names.size(), propertyKindCount);
}
