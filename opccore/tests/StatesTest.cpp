/*
 * Checks how a list of set states picks its active state from an item's value, quality and time
 * stamp. makeState turns a short text code into a state and fill adds them in order, so a row's
 * position in its list is the index the search reports. CompareValue is tested alone for each
 * variant type, sign and text, then GetNextActiveState walks a list from a start index with its
 * last entry as the default, and GetBlinkAlternativeState skips the states that blink. One test
 * swaps the process-wide format settings and puts them back before it ends.
 */
#include "BindingTestUtil.h"

#include "opccore/model/zovOpcCoreConsts.h"
#include "opccore/model/zovOpcSetStates.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/FormatSettings.h"

#include <vector>

using classlib::Variant;

namespace {

// The item's time stamp in every selection. The "t" states compare against it, and the date rows
// compare a date value set to this noon.
const classlib::TDateTime kNoon = classlib::encodeDate(2024, 5, 12) + classlib::encodeTime(12, 0, 0, 0);

// "v>3": value state; "q=1": quality state (IsCheckQuality with "="); "Q>3": IsCheckQuality
// with another sign; "t>...": value state that compares the time stamp; "*": default.
TzovOpcSetState *makeState(const QString &desc)
{
    // The default state has empty text, sign "=" and no flags; the selection rows show that the
    // last entry is returned without being tested.
    if (desc == QLatin1String("*"))
        return new TzovOpcSetState(false, QString(), QStringLiteral("="), 0);
    const QChar kind = desc.at(0);
    QString sign;
    qsizetype i = 1;
    // The sign is every character of "=<>!" in a row after the kind letter, so "!=", "<>" and "=="
    // stay whole. For example, "t>12.05.2024 11:00:00" gives kind 't', sign ">" and the date text
    // as value.
    while (i < desc.size() && QStringLiteral("=<>!").contains(desc.at(i)))
        sign += desc.at(i++);
    const QString value = desc.mid(i);
    const bool quality = kind == QLatin1Char('q') || kind == QLatin1Char('Q');
    // Flags 1 sets bit zero, which ValueAsDateTimeStamp reads, so a 't' state compares the time
    // stamp instead of the value.
    return new TzovOpcSetState(quality, value, sign, kind == QLatin1Char('t') ? 1 : 0);
}

// States are added in the order given, which matters because the search returns the first one that
// matches.
void fill(TzovOpcListSetStates &states, const QStringList &descriptions)
{
    for (const QString &desc : descriptions)
        states.Add(makeState(desc));
}

} // namespace

TEST(States, ValueComparisonFollowsTheVariantTypeOfTheItem)
{
    struct Row {
        Variant value;
        const char *sign;
        QString text;
        bool matches;
    };
    // The text is parsed by the item's variant type: " -2 " matches with its spaces, an integer
    // accepts "$FF" or "0xff" but not "5,0", and VT_UI8 has no rule, so it never matches.
    const std::vector<Row> rows = {
        {Variant::fromInt(5, classlib::VT_I4), ">", "3", true},
        {Variant::fromInt(5, classlib::VT_I2), "<", "3", false},
        {Variant::fromInt(-2, classlib::VT_I1), "=", " -2 ", true},
        {Variant::fromUInt(4000000000u, classlib::VT_UI4), ">", "3999999999", true},
        {Variant::fromUInt(200, classlib::VT_UI1), "!=", "200", false},
        {Variant::fromUInt(7, classlib::VT_UI2), "<>", "8", true},
        {Variant::fromInt(1LL << 40, classlib::VT_I8), "=", "1099511627776", true},
        // Hex as the class library writes it.
        {Variant::fromInt(255, classlib::VT_I4), "=", "$FF", true},
        {Variant::fromUInt(255, classlib::VT_UI1), "=", "0xff", true},
        {Variant::fromInt(16, classlib::VT_I2), "<", "$1F", true},
        {Variant::fromInt(255, classlib::VT_I4), "=", "$FG", false},
        // An integer against a boolean word: true counts as -1.
        {Variant::fromInt(-1, classlib::VT_I4), "=", "TRUE", true},
        {Variant::fromInt(0, classlib::VT_I4), "=", "false", true},
        {Variant::fromInt(5, classlib::VT_I4), "=", "5,0", false},
        {Variant::fromInt(5, classlib::VT_I4), "=", "пять", false},
        // Single precision: the state's text is parsed at single precision too.
        {Variant::fromDouble(double(0.1f), classlib::VT_R4), "=", "0,1", true},
        {Variant::fromDouble(double(0.1f), classlib::VT_R4), "=", "0.1", true},
        {Variant::fromCurrency(0.1), "=", "0,1", true},
        {Variant::fromDouble(0.1), "=", "0,1", true},
        {Variant::fromDouble(0.1), "=", "0.1", true},
        {Variant::fromDouble(2.5), ">", "2,25", true},
        {Variant::fromDouble(2.5), "=", "abc", false},
        {Variant::fromDate(kNoon), ">", "12.05.2024 10:00:00", true},
        {Variant::fromDate(kNoon), "<", "12.05.2024", false},
        {Variant::fromString("Abc"), "=", "Abc", true},
        {Variant::fromString("Abc"), "=", "abc", false},
        {Variant::fromString("Abc"), ">", "Abb", true},
        {Variant::fromBool(true), "=", "True", true},
        {Variant::fromBool(true), "=", "-1", true},
        {Variant::fromBool(false), "!=", "1", true},
        {Variant::fromBool(false), "=", "нет", false},
        // Types without a rule never match.
        {Variant(), "=", "", false},
        {Variant::null(), "=", "", false},
        {Variant::fromUInt(5, classlib::VT_UI8), "=", "5", false},
        {Variant::fromArray(classlib::VT_I4, {Variant::fromInt(5)}), "=", "5", false},
        // Signs other than the five never match.
        {Variant::fromInt(5, classlib::VT_I4), "==", "5", false},
        {Variant::fromInt(5, classlib::VT_I4), ">=", "5", false},
        {Variant::fromInt(5, classlib::VT_I4), "", "5", false},
    };
    for (const Row &row : rows) {
        // Labels each failure with the variant type number, the sign and the text, because the
        // rows have no names.
        SCOPED_TRACE(QStringLiteral("type %1, %2 \"%3\"")
                         .arg(row.value.type())
                         .arg(QLatin1String(row.sign), row.text)
                         .toStdString());
        EXPECT_EQ(TzovOpcSetState::CompareValue(row.value, QLatin1String(row.sign), row.text), row.matches);
    }
}

TEST(States, StateSelection)
{
    struct Row {
        const char *what;
        Variant value;
        quint16 quality;
        QStringList states;
        int start;
        int chosen;
    };
    const Variant five = Variant::fromInt(5, classlib::VT_I4);
    // Worked case "bad quality: first quality state": quality 0 skips "v=5", and "q=0" matches, so
    // the index is 1. In "quality number taken modulo 128", 132 mod 128 is 4, matching 0x4C0 just
    // as "q=4" matches 0x400.
    const std::vector<Row> rows = {
        {"one state is always chosen", five, 0, {"v=7"}, 0, 0},
        {"first matching value state", five, 0xC0, {"v>3", "v=5", "*"}, 0, 0},
        {"none matches: default", five, 0xC0, {"v>7", "v=6", "*"}, 0, 2},
        {"bad quality: no value state", five, 0x00, {"v=5", "*"}, 0, 1},
        {"bad quality: first quality state", five, 0x00, {"v=5", "q=0", "*"}, 0, 1},
        {"uncertain quality is bad", five, 0x40, {"q=0", "*"}, 0, 0},
        {"last known value counts as good", five, 0x14, {"v=5", "*"}, 0, 0},
        {"good: sqBad does not match", five, 0xC0, {"q=0", "v=5", "*"}, 0, 1},
        {"alarmed", five, 0x1C0, {"q=1", "v=5", "*"}, 0, 0},
        {"high limit", five, 0xC2, {"q=3", "q=2", "*"}, 0, 1},
        {"low limit", five, 0xC1, {"q=3", "*"}, 0, 0},
        {"user bit, even with bad quality", five, 0x400, {"q=4", "*"}, 0, 0},
        {"quality number taken modulo 128", five, 0x4C0, {"q=132", "*"}, 0, 0},
        {"quality number outside the table", five, 0x0, {"q=7", "*"}, 0, 1},
        {"quality state with another sign tests its number", five, 0xC0, {"Q>3", "*"}, 0, 0},
        {"the default is never tested", five, 0xC0, {"v=6", "v=5"}, 0, 1},
        {"search starts at the index", five, 0xC0, {"v=5", "v>3", "*"}, 1, 1},
        {"index past the last but one: default at once", five, 0xC0, {"v=5", "v>3", "*"}, 2, 2},
        {"time stamp instead of the value", five, 0xC0, {"t>12.05.2024 11:00:00", "*"}, 0, 0},
        {"time stamp not later", five, 0xC0, {"t>12.05.2024 13:00:00", "*"}, 0, 1},
        {"text differs in case only", Variant::fromString("Вкл"), 0xC0, {"v=вкл", "v=Вкл", "*"}, 0, 1},
        {"single precision", Variant::fromDouble(double(0.1f), classlib::VT_R4), 0xC0, {"v=0,1", "*"}, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        TzovOpcListSetStates states;
        fill(states, row.states);
        int index = row.start;
        // The index is both the start of the search and where the chosen position is written back,
        // so the returned pointer must be the entry at that index.
        TzovOpcSetState *chosen = states.GetNextActiveState(row.value, row.quality, kNoon, index);
        EXPECT_EQ(index, row.chosen);
        EXPECT_EQ(chosen, states.Get(row.chosen));
    }
    // With an empty list the search returns null and leaves the index as it was, here 3.
    TzovOpcListSetStates empty;
    int index = 3;
    EXPECT_EQ(empty.GetNextActiveState(five, 0xC0, kNoon, index), nullptr);
    EXPECT_EQ(index, 3);
}

TEST(States, ValuesParseWithTheProcessSettingsAndThenWithAPoint)
{
    classlib::FormatSettings &fs = classlib::formatSettings();
    // The settings are global, so they are saved and assigned back at the end; an EXPECT failure
    // does not leave the test early, so the restore still runs.
    const classlib::FormatSettings saved = fs;
    fs = classlib::FormatSettings::invariant();
    // With the invariant settings only the point parses; with the Russian settings the comma
    // parses and the point still does, as a fallback.
    EXPECT_TRUE(TzovOpcSetState::CompareValue(Variant::fromDouble(1.5), QStringLiteral("="), QStringLiteral("1.5")));
    EXPECT_FALSE(TzovOpcSetState::CompareValue(Variant::fromDouble(1.5), QStringLiteral("="), QStringLiteral("1,5")));
    fs = classlib::FormatSettings::russian();
    EXPECT_TRUE(TzovOpcSetState::CompareValue(Variant::fromDouble(1.5), QStringLiteral("="), QStringLiteral("1,5")));
    EXPECT_TRUE(TzovOpcSetState::CompareValue(Variant::fromDouble(1.5), QStringLiteral("="), QStringLiteral("1.5")));
    fs = saved;
}

TEST(States, BlinkAlternativeIsTheFirstActiveStateThatDoesNotBlink)
{
    const Variant five = Variant::fromInt(5, classlib::VT_I4);
    TzovOpcListSetStates states;
    fill(states, {"v>3", "v=5", "*"});
    // Only state 0 blinks, so the alternative is state 1, the next state that is active for the
    // value 5 and does not blink.
    states.Get(0)->setOpcSpeedBlink(&zovOpcSpeeds[1]);
    int index = 0;
    EXPECT_EQ(states.GetBlinkAlternativeState(five, 0xC0, kNoon, index), states.Get(1));
    EXPECT_EQ(index, 1);

    // A blink speed of tbNone does not blink.
    states.Get(1)->setOpcSpeedBlink(&zovOpcSpeeds[3]);
    // State 1 now blinks as well, so the search goes on to the default at index 2, whose speed
    // does not blink.
    states.Get(2)->setOpcSpeedBlink(&zovOpcSpeeds[0]);
    index = 0;
    EXPECT_EQ(states.GetBlinkAlternativeState(five, 0xC0, kNoon, index), states.Get(2));
    EXPECT_EQ(index, 2);

    // When every state blinks, the last one reached.
    states.Get(2)->setOpcSpeedBlink(&zovOpcSpeeds[2]);
    index = 0;
    EXPECT_EQ(states.GetBlinkAlternativeState(five, 0xC0, kNoon, index), states.Get(2));
    EXPECT_EQ(index, 2);
}

TEST(States, ValueAsDateTimeStampIsBitZeroOfTheFlags)
{
    // 0x84 has bit zero clear. The setter changes only that bit, giving 0x85 and back 0x84, and
    // keeps the other flag bits.
    TzovOpcSetState state(false, QString(), QStringLiteral("="), 0x84);
    EXPECT_FALSE(state.ValueAsDateTimeStamp());
    state.setValueAsDateTimeStamp(true);
    EXPECT_EQ(state.Flags(), 0x85u);
    state.setValueAsDateTimeStamp(false);
    EXPECT_EQ(state.Flags(), 0x84u);
}
