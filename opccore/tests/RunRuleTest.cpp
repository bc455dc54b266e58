// The texts a set rule gives a property, and how write rules read property references.

#include "opccore/live/zovOpcRunRules.h"
#include "opccore/model/zovOpcQuality.h"
#include "platform/classlib/Format.h"
#include "platform/classlib/VariantText.h"

#include <gtest/gtest.h>

namespace {

using classlib::Variant;

// One row of the ValueText table: the pattern, value, quality and stamp flag passed in, the text
// expected back, and a name that labels a failing row.
struct TextCase {
    const char *name;
    QString pattern;
    Variant value;
    quint16 quality;
    bool stamp;
    QString expected;
};

TEST(RunRuleTest, ValueTextAtEachQuality)
{
    // The rows show that quality matters only for format patterns. "$" and fixed text come back at
    // bad quality too, while a pattern gives an empty string unless the quality is good or last
    // known, or the stamp flag is set for a date pattern.
    const quint16 good = 0xC0;
    const quint16 bad = 0x00;
    const quint16 lastKnown = 0x14; // bad, but the last known value
    const Variant real = Variant::fromDouble(12.5);
    // Serial date 45000.5: the .5 fraction of a day is noon, which is why "hh:nn" is expected to
    // give "12:00".
    const Variant date = Variant::fromDate(45000.5);
    // The expected texts for "$" and "%.1f" come from the class library's own conversions, so
    // those rows check which conversion is chosen rather than fixed digits.
    const TextCase cases[] = {
        {"$ good", "$", real, good, false, classlib::varToStr(real)},
        {"$ bad shows the value anyway", "$", real, bad, false, classlib::varToStr(real)},
        {"$ empty value", "$", Variant(), bad, false, QString()},
        {"fixed text at bad quality", "Авария", real, bad, false, QStringLiteral("Авария")},
        {"pattern good", "%d A", Variant::fromInt(5), good, false, QStringLiteral("5 A")},
        {"pattern bad", "%d A", Variant::fromInt(5), bad, false, QString()},
        {"pattern last known value", "%d A", Variant::fromInt(5), lastKnown, false, QStringLiteral("5 A")},
        {"pattern of the wrong kind falls back", "%d", Variant::fromString(QStringLiteral("abc")), good, false,
         QStringLiteral("abc")},
        {"float through Format", "%.1f", real, good, false, classlib::formatValue(QStringLiteral("%.1f"), real)},
        {"date pattern without %", "hh:nn", date, good, false, QStringLiteral("12:00")},
        {"time stamp at bad quality", "hh:nn", date, bad, true, QStringLiteral("12:00")},
        {"date at bad quality without stamp", "hh:nn", date, bad, false, QString()},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(TzovOpcRunSetRule::ValueText(c.pattern, c.value, c.quality, c.stamp), c.expected) << c.name;
}

TEST(RunRuleTest, PropertyReferences)
{
    // The expected split of one reference: whether it opened with a bracket, the path inside,
    // whether a colon gave an id, the id, and the property after the closing bracket.
    struct Case {
        QString text;
        bool bracket;
        QString path;
        bool hasId;
        QString id;
        QString property;
    } cases[] = {
        {"Caption", false, "", false, "", "Caption"},
        {"[Feeder]cmd_Open", true, "Feeder", false, "", "cmd_Open"},
        {"[Main.Panel1:breaker1]BrushColor", true, "Main.Panel1", true, "breaker1", "BrushColor"},
        {"]x[Caption", false, "", false, "", "]x[Caption"},
        {"[Main:a:b]P", true, "Main", true, "a:b", "P"},
    };
    // In "[Main:a:b]P" the split is at the first colon, so the path is "Main" and the id keeps the
    // rest, "a:b". "]x[Caption" does not start with "[", so the whole text is the property.
    for (const Case &c : cases) {
        const TzovOpcRunWriteRule::PropRef ref = TzovOpcRunWriteRule::ParsePropRef(c.text);
        EXPECT_EQ(ref.bracket, c.bracket) << qPrintable(c.text);
        EXPECT_EQ(ref.path, c.path) << qPrintable(c.text);
        EXPECT_EQ(ref.hasId, c.hasId) << qPrintable(c.text);
        EXPECT_EQ(ref.id, c.id) << qPrintable(c.text);
        EXPECT_EQ(ref.property, c.property) << qPrintable(c.text);
    }
}

} // namespace
