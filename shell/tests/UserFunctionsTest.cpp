/*
 * Tests the user functions that TFormSvg publishes for OPC binding rules against fakes for the
 * default alias, the users object and the alias lookup. These are set_bits with its helpers
 * evaluateBitCondition and computeSetBits, confirm_write, confirm_write_2 and cmd_showRepair.
 * Parameter lists are built with fill for tag items and with constants for constant parameters,
 * then passed to the window's methods. RecordingAlias keeps every write so a test can see what
 * reached the alias, and the test recorder captures messages and supplies queued answers to
 * questions. The UserFunctions fixture installs its fakes as services in SetUp and restores or
 * clears them in TearDown.
 */
#include "ShellWindowFakes.h"

#include "shell/ControlForm.h"
#include "shell/WindowUserFunctions.h"

#include "opccore/model/zovOpcNames.h"
#include "opccore/model/zovOpcQuality.h"
#include "opccore/model/zovOpcUserFunc.h"
#include "platform/classlib/VariantText.h"
#include "platform/testing/TestEnv.h"

#include <gtest/gtest.h>

using classlib::Variant;

// Records the write with its value as text and reports success (0), so every write a function
// makes appears to succeed.
opcda::HResult RecordingAlias::WriteToTag(const QString &aFullOpcName, const Variant &aValue, bool aQualitySpecified,
                                          quint16 aQuality)
{
    writes.append({aFullOpcName, classlib::varToStr(aValue), aQualitySpecified, aQuality});
    return 0;
}

namespace {

// The quality these tests treat as good; it is 192, the value a written quality is compared with
// below.
constexpr quint16 kGood = 0xC0;

// One parameter: name carries the condition text, item chooses between a tag whose ConstOrOpcName
// is Item and a constant named by name, and asString marks an item read as text.
struct Par {
    const char *name;
    Variant value;
    quint16 quality = kGood;
    bool item = true;
    bool asString = false;
};

// Every item gets the ConstOrOpcName Item, so lists of item names, such as notNumbers, show Item
// for each one.
void fill(TzovOpcListParUserFunc &list, std::initializer_list<Par> pars)
{
    for (const Par &p : pars)
        list.Add(new TzovOpcParUserFunc(QString::fromUtf8(p.name), QString::fromUtf8(p.item ? "Item" : p.name),
                                        p.item ? tsOpcTag : tsConst, p.asString, p.value, p.quality, true, false));
}

// Constants carry their text in ConstOrOpcName.
void constants(TzovOpcListParUserFunc &list, QStringList texts)
{
    // Constants have an empty name, no value and quality 0; only their text takes part.
    for (const QString &t : texts)
        list.Add(new TzovOpcParUserFunc(QString(), t, tsConst, false, Variant(), 0, false, false));
}

class UserFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears the recorder so that message checks see only this test's messages.
        testenv::recorder().clear();
        aliases.add(QString(), QLatin1Char('.'));
        // Saves the lookup in place so TearDown can put it back. The port points at the recording
        // alias, so writes made by the functions land in alias.writes.
        previousLookup = opcAliasLookup();
        classlib::services().set<const TzovOpcAliasLookup>(&aliases);
        port.alias = &alias;
        classlib::services().set<DefaultAliasPort>(&port);
        classlib::services().set<WorkstationUsers>(&users);
    }
    void TearDown() override
    {
        classlib::services().set<WorkstationUsers>(nullptr);
        classlib::services().set<DefaultAliasPort>(nullptr);
        classlib::services().set<const TzovOpcAliasLookup>(previousLookup);
    }

    // Runs confirm_write; returns (writing, value text, quality specified).
    std::tuple<bool, QString, bool> confirmWrite(TzovOpcListParUserFunc &pars)
    {
        // The value starts as engine and the quality flag as true, so any change the tuple shows
        // was made by confirm_write.
        Variant value = Variant::fromString(QStringLiteral("engine"));
        bool qualitySpecified = true, writing = true;
        quint16 quality = kGood;
        window.confirm_write(QStringLiteral("Obj"), &pars, 0, true, false, value, qualitySpecified, quality, writing);
        return {writing, classlib::varToStr(value), qualitySpecified};
    }

    TzovOpcAliasTable aliases;
    const TzovOpcAliasLookup *previousLookup = nullptr;
    RecordingAlias alias;
    AliasPort port;
    FakeUsers users;
    // Declared last so it is destroyed first, while the fakes it may use still exist.
    TFormSvg window;
};

} // namespace

TEST(SetBitsCondition, OperatorsOperandsAndQualityTests)
{
    struct Case {
        const char *name;
        qint32 value;
        bool hasValue;
        quint16 quality;
        bool expected;
    };
    // A name without an operator holds for good quality and a nonzero value. Otherwise the last
    // operator found decides, with => read as >= and =! as !=, and the digits after it form the
    // operand (0 when there are none). The operand u, in either case, tests quality instead: =u
    // holds for quality 0 even without a value, and !=u holds for good quality. With no value,
    // every value test fails.
    const Case cases[] = {
        {"plain", 7, true, kGood, true},   {"plain", 0, true, kGood, false},
        {"plain", 7, true, 0, false},      {"x=", 5, true, kGood, true}, // operator last: good and not 0
        {"=1", 1, true, kGood, true},      {"==1", 1, true, kGood, true},
        {">=5", 4, true, kGood, false},    {"=>5", 5, true, kGood, true},
        {"<= 3", 3, true, kGood, true},    {"<3", 3, true, kGood, false},
        {">-2", -1, true, kGood, true},    {"a>b>2", 3, true, kGood, true}, // the last operator counts
        {"!=4", 4, true, kGood, false},    {"=!4", 5, true, kGood, true},
        {"=12abc", 12, true, kGood, true}, {"=abc", 0, true, kGood, true}, // no digits: 0
        {"= ", 0, true, kGood, true},      {"<>3", 1, true, kGood, false}, // no such operator
        {"!=u", 0, true, kGood, true},     {"!=U", 0, true, 0, false},
        {"=u", 9, true, 0, true},          {">u", 9, true, 0, false},
        {"=u", 0, false, 0, true},         {"=5", 0, false, kGood, false}, // no value: value tests fail
    };
    for (const Case &c : cases)
        EXPECT_EQ(evaluateBitCondition(QString::fromUtf8(c.name), c.value, c.hasValue, c.quality), c.expected)
            << c.name << " v=" << c.value;
}

TEST(SetBits, MaskAndMergedQuality)
{
    {
        TzovOpcListParUserFunc pars;
        // Bit i of the mask is set when parameter i's condition holds: =1 on 1 sets bit 0, >=5 on
        // 4 fails, !=u with good quality sets bit 2 and plain on 7 sets bit 3, giving 1+4+8 = 13.
        fill(pars, {{"=1", Variant::fromInt(1)},
                    {">=5", Variant::fromInt(4)},
                    {"!=u", Variant::fromString("x")},
                    {"plain", Variant::fromInt(7)}});
        const SetBitsResult r = computeSetBits(pars);
        EXPECT_EQ(r.mask, 13);
        EXPECT_EQ(r.quality, kGood);
    }
    {
        // A bad item that is read as a number spoils the quality whatever the bits; one read
        // as a string does not; a constant adds no bit.
        TzovOpcListParUserFunc pars;
        // The item =0 on 0 still sets bit 1 although its quality is 0, so the mask is 3 while the
        // merged quality drops to 0.
        fill(pars, {{"plain", Variant::fromInt(1)}, {"=0", Variant::fromInt(0), 0}, {"const", Variant(), 0, false}});
        EXPECT_EQ(computeSetBits(pars).quality, 0);
        EXPECT_EQ(computeSetBits(pars).mask, 3); // comparisons look at the value only
        TzovOpcListParUserFunc asString;
        // The same bad item, read as a string, leaves the merged quality good.
        fill(asString, {{"plain", Variant::fromInt(1)}, {"=0", Variant::fromInt(0), 0, true, true}});
        EXPECT_EQ(computeSetBits(asString).quality, kGood);
    }
    {
        // Flags of good items are merged in.
        TzovOpcListParUserFunc pars;
        // Both qualities are good and each carries a different flag; the result carries both flags
        // and stays good.
        fill(pars, {{"a", Variant::fromInt(1), quint16(kGood | 0x0100)},
                    {"b", Variant::fromInt(1), quint16(kGood | 0x0002)}});
        const SetBitsResult r = computeSetBits(pars);
        EXPECT_TRUE(QualityGetAlarmed(r.quality));
        EXPECT_TRUE(QualityGetLimitHigh(r.quality));
        EXPECT_TRUE(QualityIsGood(r.quality));
    }
}

TEST_F(UserFunctions, SetBitsTreatsATextThatIsNoNumberAsNoValue)
{
    TzovOpcListParUserFunc pars;
    // The text abc parses as no number, so plain fails and bit 0 stays clear. The !=u item tests
    // only quality and sets bit 1, and the text 3 converts and sets bit 2, giving 6 with good
    // quality.
    fill(pars, {{"plain", Variant::fromString(QStringLiteral("abc"))},
                {"!=u", Variant::fromString(QStringLiteral("abc"))},
                {"=3", Variant::fromString(QStringLiteral("3"))}});
    Variant value;
    quint16 quality = 0;
    bool setProperties = false;
    window.set_bits(QStringLiteral("Obj"), &pars, 0, true, true, value, quality, setProperties);
    EXPECT_TRUE(setProperties);
    EXPECT_EQ(value.toInt64(), 2 + 4);
    EXPECT_EQ(quality, kGood);
    // Each non-numeric item is listed by its ConstOrOpcName, which fill makes Item, so Item
    // appears twice.
    EXPECT_EQ(computeSetBits(pars).notNumbers, QStringList({QStringLiteral("Item"), QStringLiteral("Item")}));
}

TEST_F(UserFunctions, TheBindingModelFindsThePublishedFunctionsWithTheirSignatures)
{
    QObject *where = &window;
    // SET_BITS is published for trSetProperty and the three others for trWrite; where is reset to
    // the window before each lookup.
    EXPECT_TRUE(TzovOpcUserFunc::FindUserFunc(where, QStringLiteral("SET_BITS"), trSetProperty).isValid());
    for (const char *name : {"confirm_write", "confirm_write_2", "showPosters"}) {
        where = &window;
        EXPECT_TRUE(TzovOpcUserFunc::FindUserFunc(where, QString::fromLatin1(name), trWrite).isValid()) << name;
    }
    where = &window;
    // The lookup does not match lowercase set_bits under trWrite, and cmd_showRepair is not
    // published as a user function.
    EXPECT_FALSE(TzovOpcUserFunc::FindUserFunc(where, QStringLiteral("set_bits"), trWrite).isValid());
    where = &window;
    EXPECT_FALSE(TzovOpcUserFunc::FindUserFunc(where, QStringLiteral("cmd_showRepair"), trWrite).isValid());
}

TEST_F(UserFunctions, ConfirmWriteRefusesWrongParameters)
{
    // Two constants are refused on their count. The list a, an item, c is refused because its
    // second parameter is not a constant. No logon dialog appears, so parameters are checked
    // before the user.
    TzovOpcListParUserFunc two;
    constants(two, {QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(std::get<0>(confirmWrite(two)), false);
    TzovOpcListParUserFunc withItem;
    constants(withItem, {QStringLiteral("a")});
    fill(withItem, {{"item", Variant::fromInt(1)}});
    constants(withItem, {QStringLiteral("c")});
    EXPECT_EQ(std::get<0>(confirmWrite(withItem)), false);
    EXPECT_EQ(testenv::recorder().messageTexts(),
              QStringList({QStringLiteral("Поль.функция \"confirm_write\" должна принимать 3 значения."),
                           QStringLiteral("2-ый параметр поль.функция \"confirm_write\" должен быть константой.")}));
    EXPECT_EQ(users.logonDialogs, 0);
}

TEST_F(UserFunctions, ConfirmWriteChecksTheUserThenAsks)
{
    TzovOpcListParUserFunc pars;
    // Three constants: the caption, the question and the value to write.
    constants(pars, {QStringLiteral("Команда"), QStringLiteral("Отключить?"), QStringLiteral("0")});

    // Nobody logs on: refused after the logon dialog.
    EXPECT_EQ(std::get<0>(confirmWrite(pars)), false);
    // logonSucceeds stays false, so the dialog is shown once and the user is still not logged on.
    EXPECT_EQ(users.logonDialogs, 1);
    EXPECT_EQ(testenv::recorder().messageTexts().last(),
              QStringLiteral("Действие не может быть выполнено без регистрации пользователя."));

    // Category 3 has no right.
    users.logged = true;
    users.categoryId = 3;
    EXPECT_EQ(std::get<0>(confirmWrite(pars)), false);
    EXPECT_EQ(testenv::recorder().messageTexts().last(),
              QStringLiteral("У Вас недостаточно прав для выполнения данного действия."));

    // Category 2: the operator answers No, then Yes.
    users.categoryId = 2;
    testenv::recorder().clear();
    // The queued answer replies to the question; clearing the recorder first makes the question
    // its only record.
    testenv::recorder().pushAnswer(classlib::Answer::No);
    EXPECT_EQ(std::get<0>(confirmWrite(pars)), false);
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_EQ(testenv::recorder().records()[0].caption, QStringLiteral("Команда"));
    EXPECT_EQ(testenv::recorder().records()[0].text, QStringLiteral("Отключить?"));
    EXPECT_EQ(testenv::recorder().records()[0].messageKind, classlib::MessageKind::Plain) << "a question without icon";
    // A command to a device: "Нет" by default, so a stray Enter gives none.
    EXPECT_EQ(testenv::recorder().records()[0].buttons, classlib::Buttons::YesNoDefaultNo);
    testenv::recorder().pushAnswer(classlib::Answer::Yes);
    // On Yes, writing stays true, the value becomes the third constant 0 and the quality is no
    // longer specified.
    EXPECT_EQ(confirmWrite(pars), std::make_tuple(true, QStringLiteral("0"), false));
    EXPECT_TRUE(alias.writes.isEmpty()); // the rule writes, not the function
}

TEST_F(UserFunctions, ConfirmWrite2WritesPairsAfterOneQuestion)
{
    TzovOpcListParUserFunc pars;
    // After the caption and the question, the constants come in pairs of value and item name: 1
    // goes to Cmd, and orphan has no partner and is not written.
    constants(pars, {QStringLiteral("Caption"), QStringLiteral("Sure?"), QStringLiteral("1"), QStringLiteral("Cmd"),
                     QStringLiteral("orphan")});
    Variant value = Variant::fromString(QStringLiteral("kept"));
    bool qualitySpecified = false, writing = true;
    quint16 quality = kGood;
    testenv::recorder().pushAnswer(classlib::Answer::Yes);
    window.confirm_write_2(QStringLiteral("Feeder1"), &pars, 0, true, false, value, qualitySpecified, quality, writing);
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_EQ(testenv::recorder().records()[0].buttons, classlib::Buttons::YesNoDefaultNo);
    ASSERT_EQ(alias.writes.size(), 1);
    // The item name is joined to the object name Feeder1 by OpcNameConcatenateOpcNames.
    EXPECT_EQ(alias.writes[0].name, OpcNameConcatenateOpcNames(QStringLiteral("Feeder1"), QStringLiteral("Cmd"), true));
    EXPECT_FALSE(alias.writes[0].name.isEmpty());
    EXPECT_EQ(alias.writes[0].value, QStringLiteral("1"));
    // The pair is written with its quality specified and good (192). Writing stays true and the
    // rule's own value, kept, is left untouched.
    EXPECT_TRUE(alias.writes[0].qualitySpecified);
    EXPECT_EQ(alias.writes[0].quality, 192);
    EXPECT_TRUE(writing);
    EXPECT_EQ(classlib::varToStr(value), QStringLiteral("kept"));

    TzovOpcListParUserFunc one;
    constants(one, {QStringLiteral("Caption")});
    // A single constant is refused with a message, and nothing is written.
    window.confirm_write_2(QStringLiteral("Feeder1"), &one, 0, true, false, value, qualitySpecified, quality, writing);
    EXPECT_EQ(testenv::recorder().messageTexts().last(),
              QStringLiteral("Поль.функция \"confirm_write_2\" должна принимать хотя бы 2 аргумента."));
    EXPECT_EQ(alias.writes.size(), 1);
}

TEST_F(UserFunctions, ShowRepairWritesTheCommandByTag)
{
    TComponent button;
    // Tag 1 writes 7 and tag 0 writes 3 to the item Команда, with no quality specified.
    button.setTag(1);
    window.cmd_showRepair(&button);
    button.setTag(0);
    window.cmd_showRepair(&button);
    ASSERT_EQ(alias.writes.size(), 2);
    EXPECT_EQ(alias.writes[0].name, QStringLiteral("Команда"));
    EXPECT_EQ(alias.writes[0].value, QStringLiteral("7"));
    EXPECT_FALSE(alias.writes[0].qualitySpecified);
    EXPECT_EQ(alias.writes[1].value, QStringLiteral("3"));
}
