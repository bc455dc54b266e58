// What the rule editors compute without widgets: state and quality texts, the quality ticks,
// the set codec, argument names and the state list operations.

#include "designer/zovRulesLogic.h"
#include "opccore/model/zovOpcRules.h"
#include "opccore/model/zovOpcSetStates.h"
#include "opccore/model/zovOpcUserFunc.h"

#include <gtest/gtest.h>

using namespace zovRules;

// Each case builds a state from its quality flag, value text, sign and flags, then compares what
// GetConditionStr returns. Flags 0 names Value and flags 1 names TimeStamp. A $OPC_REMAINING_STATE
// sign ignores the value. A quality check shows the value as a quality row name, and "!=" puts "не
// " in front. Flags have no effect there: "4" with flags 1 still gives the quality name. 260 is
// 0x104, whose low byte is 4, so it reads like "4". An unknown row such as 9 leaves only the
// prefix.
TEST(RulesLogicTest, ConditionTexts)
{
    struct Case {
        bool quality;
        const char *value;
        const char *sign;
        quint32 flags;
        const char *text;
    };
    const Case cases[] = {
        {false, "5", "=", 0, "Value = 5"},
        {false, "1.5", ">", 1, "TimeStamp > 1.5"},
        {false, "", "$OPC_REMAINING_STATE", 0, "Остальные [Value]"},
        {false, "", "$OPC_REMAINING_STATE", 1, "Остальные [TimeStamp]"},
        {true, "0", "=", 0, "Неопределённость"},
        {true, "1", "!=", 0, "не Внимание"},
        {true, "4", "=", 1, "Пользовательский"},
        {true, "260", "=", 0, "Пользовательский"}, // low byte only
        {true, "x", "=", 0, "Неопределённость"},   // no number reads as 0
        {true, "9", "!=", 0, "не "},
    };
    // On failure the value and sign are streamed, so the failing row can be identified among the
    // cases.
    for (const Case &c : cases) {
        TzovOpcSetState state(c.quality, QString::fromUtf8(c.value), QString::fromUtf8(c.sign), c.flags);
        EXPECT_EQ(GetConditionStr(state), QString::fromUtf8(c.text)) << c.value << " " << c.sign;
    }
}

// A description is the word as 0x plus four uppercase hex digits, then the names of its set parts
// in a fixed order. The qualityToTicks and ticksToQuality round trip is checked only for these
// five words.
TEST(RulesLogicTest, QualityDescriptionsAndTicks)
{
    struct Case {
        quint16 quality;
        const char *text;
    };
    const Case cases[] = {
        {0x00C0, "0x00C0 [ GOOD ]"},
        {0x0000, "0x0000 [ BAD ]"},
        {0x0101, "0x0101 [ BAD, ALARM, LOW ]"},
        {0x04C2, "0x04C2 [ GOOD, HIGH, USER ]"},
        {0x05C3, "0x05C3 [ GOOD, ALARM, LOW, HIGH, USER ]"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(getQualityDescription(c.quality), QString::fromUtf8(c.text));
        // What the editor ticks for a word gives the word back when it has only our bits.
        EXPECT_EQ(ticksToQuality(qualityToTicks(c.quality)), c.quality);
    }
    // The tick vector has five entries. All false gives 0x00C0, the plain GOOD word of the table.
    // The fourth tick alone adds 2 to it, giving 0x00C2. The first two ticks together give 0x0100,
    // which has no 0x00C0 part.
    EXPECT_EQ(ticksToQuality({true, true, false, false, false}), 0x0100);
    EXPECT_EQ(ticksToQuality({false, false, false, true, false}), 0x00C2);
    EXPECT_EQ(ticksToQuality({false, false, false, false, false}), 0x00C0);
    // For the same undefined-quality text, the bracketed part follows the word passed in: BAD for
    // 0x0100, GOOD for 0x00C2.
    EXPECT_EQ(qualityBadCaption(0x0100), QStringLiteral("Неопределённость [BAD]"));
    EXPECT_EQ(qualityBadCaption(0x00C2), QStringLiteral("Неопределённость [GOOD]"));
}

TEST(RulesLogicTest, SetCodecTicksExactElementsOnly)
{
    // A trailing CRLF adds no empty item, so four items come back for four names.
    const QStringList items = possibleValueLines(QStringLiteral("a\r\nb\r\nc\r\nba\r\n"));
    ASSERT_EQ(items, (QStringList{"a", "b", "c", "ba"}));
    // decodeSet trims spaces and ticks an item only on an exact name match. So "[ab]" ticks
    // nothing, and "ba" never ticks "b" or "a". encodeSet writes the ticked items in list order
    // with no spaces, so "[ba,c]" comes back as "[c,ba]". Empty text decodes to no ticks and
    // encodes to "[]".
    struct Case {
        const char *value;
        QVector<bool> ticks;
        const char *encoded;
    };
    const Case cases[] = {
        {"[a,b]", {true, true, false, false}, "[a,b]"}, {"[ba,c]", {false, false, true, true}, "[c,ba]"},
        {"[]", {false, false, false, false}, "[]"},     {"[ a , c ]", {true, false, true, false}, "[a,c]"},
        {"[ab]", {false, false, false, false}, "[]"},   {"", {false, false, false, false}, "[]"},
    };
    for (const Case &c : cases) {
        const QVector<bool> ticks = decodeSet(QString::fromUtf8(c.value), items);
        EXPECT_EQ(ticks, c.ticks) << c.value;
        EXPECT_EQ(encodeSet(items, ticks), QString::fromUtf8(c.encoded)) << c.value;
    }
    // Empty text gives no items at all, not one empty item.
    EXPECT_TRUE(possibleValueLines(QString()).isEmpty());
}

// newArgName returns "Параметр" plus the smallest positive number not yet used. An empty function
// gives 1. Names {1,3} give 2, filling the gap. Names {1,2,3} give 4.
TEST(RulesLogicTest, NewArgumentTakesTheSmallestFreeNumber)
{
    TzovOpcUserFunc func;
    EXPECT_EQ(newArgName(func), QStringLiteral("Параметр1"));
    func.Add(new TzovOpcArgUserFunc(QStringLiteral("Параметр1"), {}, tsOpcTag, false));
    func.Add(new TzovOpcArgUserFunc(QStringLiteral("Параметр3"), {}, tsOpcTag, false));
    EXPECT_EQ(newArgName(func), QStringLiteral("Параметр2"));
    func.Add(new TzovOpcArgUserFunc(QStringLiteral("Параметр2"), {}, tsOpcTag, false));
    EXPECT_EQ(newArgName(func), QStringLiteral("Параметр4"));
}

TEST(RulesLogicTest, ConditionChoiceKeepsRemainingAndNotEqualQuality)
{
    // A new state gets the third quality row.
    TzovOpcSetState fresh(false, QString(), QStringLiteral("="), 0);
    // A quality choice turns IsCheckQuality on, sets the sign to "=" and stores qualityState as
    // number text, so row 2 becomes Value "2".
    ConditionChoice quality;
    quality.isCheckQuality = true;
    quality.qualityState = 2;
    applyCondition(fresh, quality);
    EXPECT_TRUE(fresh.IsCheckQuality());
    EXPECT_EQ(fresh.Conditions(), QStringLiteral("="));
    EXPECT_EQ(fresh.Value(), QStringLiteral("2"));

    // "не <quality>" survives OK.
    TzovOpcSetState notAlarm(true, QStringLiteral("1"), QStringLiteral("!="), 0);
    // conditionOf reads value "1" back as quality row 1. Applying that choice keeps the stored
    // "!=" and does not reset it to "=".
    ConditionChoice shown = conditionOf(notAlarm);
    EXPECT_TRUE(shown.isCheckQuality);
    EXPECT_EQ(shown.qualityState, 1);
    applyCondition(notAlarm, shown);
    EXPECT_EQ(notAlarm.Conditions(), QStringLiteral("!="));
    EXPECT_EQ(GetConditionStr(notAlarm), QStringLiteral("не Внимание"));

    // The remaining state only changes Value/TimeStamp.
    TzovOpcSetState remaining(false, QString(), RemainingState, 0);
    // On the remaining state, the choice's sign ">" and value "7" are dropped. Only asTimeStamp
    // reaches ValueAsDateTimeStamp, and the $OPC_REMAINING_STATE sign stays.
    ConditionChoice value;
    value.sign = QStringLiteral(">");
    value.value = QStringLiteral("7");
    value.asTimeStamp = true;
    applyCondition(remaining, value);
    EXPECT_EQ(remaining.Conditions(), RemainingState);
    EXPECT_TRUE(remaining.Value().isEmpty());
    EXPECT_TRUE(remaining.ValueAsDateTimeStamp());

    // A value condition stores sign and text unchecked.
    TzovOpcSetState state(true, QStringLiteral("3"), QStringLiteral("="), 0);
    // On a state that checked quality, a value choice turns quality off and stores ">" and "7"
    // exactly as given. Because asTimeStamp is set, the text reads TimeStamp.
    applyCondition(state, value);
    EXPECT_FALSE(state.IsCheckQuality());
    EXPECT_EQ(GetConditionStr(state), QStringLiteral("TimeStamp > 7"));
}

namespace {

// Builds a heap rule named T1 with aValueStates "=" states valued "0", "1" and so on, then ends it
// with the remaining state. The caller owns the result.
TzovOpcSetRule *ruleWithStates(int aValueStates)
{
    auto *rule = new TzovOpcSetRule(QStringLiteral("T1"), false, false);
    for (int i = 0; i < aValueStates; ++i)
        rule->ListSetStates()->Add(new TzovOpcSetState(false, QString::number(i), QStringLiteral("="), 0));
    ensureRemainingState(*rule);
    // If ensureRemainingState left some other state last, one more remaining state is appended.
    // Either way the list ends with it.
    if (rule->ListSetStates()->Last()->Conditions() != RemainingState)
        rule->ListSetStates()->Add(new TzovOpcSetState(false, QString(), RemainingState, 0));
    return rule;
}

} // namespace

// ensureRemainingState returns true only when it adds a state. On an empty rule the first call
// adds one and the second call returns false.
TEST(RulesLogicTest, StateListKeepsTheRemainingStateLast)
{
    std::unique_ptr<TzovOpcSetRule> empty(new TzovOpcSetRule(QStringLiteral("T"), false, false));
    EXPECT_TRUE(ensureRemainingState(*empty));
    EXPECT_FALSE(ensureRemainingState(*empty));
    ASSERT_EQ(empty->ListSetStates()->Count(), 1);
    EXPECT_TRUE(IsRemainingState(empty->ListSetStates()->First()));

    std::unique_ptr<TzovOpcSetRule> rule(ruleWithStates(2)); // 0, 1, remaining
    // insertIndex maps the selected row to an insert position. With -1 (nothing selected), the
    // position is that of the remaining state, 2. A selected row inserts before itself. Selecting
    // the remaining row still gives 2. A rule holding only the remaining state gives 0.
    EXPECT_EQ(insertIndex(*rule, -1), 2);
    EXPECT_EQ(insertIndex(*rule, 0), 0);
    EXPECT_EQ(insertIndex(*rule, 2), 2); // the remaining state selected: still before it
    EXPECT_EQ(insertIndex(*empty, -1), 0);

    // swapStates refuses when either index is the remaining state or both indices are equal.
    // Swapping 0 and 1 succeeds, so "1" comes first and the remaining state stays last.
    EXPECT_FALSE(swapStates(*rule, 0, 2));
    EXPECT_FALSE(swapStates(*rule, 2, 0));
    EXPECT_FALSE(swapStates(*rule, 1, 1));
    EXPECT_TRUE(swapStates(*rule, 0, 1));
    EXPECT_EQ(rule->ListSetStates()->Get(0)->Value(), QStringLiteral("1"));
    EXPECT_TRUE(IsRemainingState(rule->ListSetStates()->Last()));
}

// newStateLike makes an "=" state whose properties copy name type, value and possible values from
// the rule's last state, with the skip flag cleared. The new state also gets a rotation with
// Clockwise true and a linear motion with direction dRight.
TEST(RulesLogicTest, NewStateCopiesValuesButNotSkipFlags)
{
    std::unique_ptr<TzovOpcSetRule> rule(ruleWithStates(1));
    TzovOpcSetState *last = rule->ListSetStates()->Last();
    last->ListSetProperties()->Add(new TzovOpcSetProperty(QStringLiteral("TColor"), 1, QStringLiteral("Color"),
                                                          QStringLiteral("clRed"), QStringLiteral("clRed\r\nclLime"),
                                                          true));
    // Every state, the remaining one included, gets a rotation and a linear motion before the new
    // state is made.
    for (TzovOpcSetState *s : *rule->ListSetStates()) {
        s->setRotation(new TzovOpcRotation);
        s->setLinearMotion(new TzovOpcLinearMotion);
    }
    std::unique_ptr<TzovOpcSetState> state(newStateLike(*rule));
    EXPECT_EQ(state->Conditions(), QStringLiteral("="));
    ASSERT_EQ(state->ListSetProperties()->Count(), 1);
    const TzovOpcSetProperty *p = state->ListSetProperties()->First();
    EXPECT_EQ(p->Value(), QStringLiteral("clRed"));
    EXPECT_EQ(p->NameType(), QStringLiteral("TColor"));
    EXPECT_EQ(p->PossibleValues(), QStringLiteral("clRed\r\nclLime"));
    EXPECT_FALSE(p->IsPass());
    ASSERT_TRUE(state->Rotation());
    EXPECT_TRUE(state->Rotation()->Clockwise());
    ASSERT_TRUE(state->LinearMotion());
    EXPECT_EQ(state->LinearMotion()->Direction(), dRight);
}

// switchUserFunc turns the rule's user function on or off and returns the text for the name field.
// The field text is trimmed first. Blank text gives a function with no arguments and a placeholder
// text. " Tag.A " becomes argument Параметр1 with value Tag.A, and switching off returns that
// value. Switching off an empty function returns empty text and leaves OpcName at T1.
TEST(RulesLogicTest, UserFunctionSwitch)
{
    TzovOpcSetRule rule(QStringLiteral("T1"), false, false);
    // On with an empty field: a function without arguments.
    EXPECT_EQ(switchUserFunc(rule, true, QStringLiteral("  ")), QStringLiteral("<имя не задано> ( <нет параметров> )"));
    ASSERT_TRUE(rule.UserFunc());
    EXPECT_EQ(rule.UserFunc()->Count(), 0);
    // Off again: an empty field, OpcName untouched.
    EXPECT_EQ(switchUserFunc(rule, false, QString()), QString());
    EXPECT_FALSE(rule.UserFunc());
    EXPECT_EQ(rule.OpcName(), QStringLiteral("T1"));
    // On with an item: it becomes Параметр1, and comes back when switched off.
    switchUserFunc(rule, true, QStringLiteral(" Tag.A "));
    ASSERT_EQ(rule.UserFunc()->Count(), 1);
    EXPECT_EQ(rule.UserFunc()->First()->Name(), QStringLiteral("Параметр1"));
    EXPECT_EQ(rule.UserFunc()->First()->Value(), QStringLiteral("Tag.A"));
    EXPECT_EQ(switchUserFunc(rule, false, QString()), QStringLiteral("Tag.A"));
}

// toIntC ignores surrounding spaces. Any text that is not a whole integer, including one with a
// group space like "1 000", gives 0.
TEST(RulesLogicTest, NumbersReadInTheCLocale)
{
    EXPECT_EQ(toIntC(QStringLiteral("2")), 2);
    EXPECT_EQ(toIntC(QStringLiteral(" 3 ")), 3);
    EXPECT_EQ(toIntC(QStringLiteral("1 000")), 0);
    EXPECT_EQ(toIntC(QStringLiteral("abc")), 0);
}
