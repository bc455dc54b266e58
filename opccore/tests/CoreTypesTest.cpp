/*
 * Checks the core's fixed lookup tables and enums against their expected rows, texts, numeric
 * codes and stored names, and the lookup functions over those tables. The tables are compared row
 * by row and in order, because the designer shows the captions and finds rows by name. The enum
 * tests go through Qt's meta-enum registration, which is how binding files read and write these
 * members by name. The lookup tests expect a pointer into the same static table on an exact match
 * and nullptr otherwise.
 */
#include "opccore/model/zovOpcCoreCommon.h"

#include <QMetaEnum>
#include <gtest/gtest.h>

namespace {

// Uses Qt's meta-enum data for E, so E must be registered with Qt. A value without a key gives a
// null pointer from valueToKey, which becomes an empty string.
template <typename E> QString enumKey(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(value)));
}

} // namespace

// The designer lists the captions and recognises rows by name, so every text is checked.
TEST(CoreTypesTables, RowsInOrderWithTheirTexts)
{
    // Expected rows in table order: the enum code, the stored name and the Russian caption shown
    // to the user.
    const struct {
        TzovTypeEvent code;
        const char16_t *name;
        const char16_t *caption;
    } events[] = {
        {teLeftClick, u"$zovLeftClick", u"Клик левой клавишей мыши"},
        {teRightClick, u"$zovRightClick", u"Клик правой клавишей мыши"},
        {teLeftDblClick, u"$zovLeftDblClick", u"Двойной клик левой клавишей мыши"},
        {teRightDblClick, u"$zovRightDblClick", u"Двойной клик правой клавишей мыши"},
        {teLeftDown, u"$zovLeftDown", u"Левое нажатие клавиши мыши"},
        {teRightDown, u"$zovRightDown", u"Правое нажатие клавиши мыши"},
        {teLeftUp, u"$zovLeftUp", u"Левое отжатие клавиши мыши"},
        {teRightUp, u"$zovRightUp", u"Правое отжатие клавиши мыши"},
    };
    ASSERT_EQ(zovOpcEvents.size(), std::size(events));
    for (size_t i = 0; i < zovOpcEvents.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(zovOpcEvents[i].TypeEvent, events[i].code);
        EXPECT_EQ(zovOpcEvents[i].Name, QStringView(events[i].name));
        EXPECT_EQ(zovOpcEvents[i].Caption, QStringView(events[i].caption));
    }
    // The event codes are not contiguous (1–4, 7–8, 10–11), so a row's position in the table
    // cannot stand in for its code.
    const QList<int> eventCodes{1, 2, 3, 4, 7, 8, 10, 11};
    for (size_t i = 0; i < zovOpcEvents.size(); ++i)
        EXPECT_EQ(int(zovOpcEvents[i].TypeEvent), eventCodes[i]);

    // Only the last extra property is also checked by its type, since the lookup by type is tested
    // against that row further down.
    ASSERT_EQ(zovOpcExtraProperties.size(), 3u);
    EXPECT_EQ(zovOpcExtraProperties[0].Name, u"$zovBlink");
    EXPECT_EQ(zovOpcExtraProperties[0].Caption, u"Мигание");
    EXPECT_EQ(zovOpcExtraProperties[1].Name, u"$zovRotation");
    EXPECT_EQ(zovOpcExtraProperties[1].Caption, u"Вращение");
    EXPECT_EQ(zovOpcExtraProperties[2].TypeProperty, tepLinearMotion);
    EXPECT_EQ(zovOpcExtraProperties[2].Name, u"$zovLinearMotion");
    EXPECT_EQ(zovOpcExtraProperties[2].Caption, u"Прямолинейное движение");

    // Comparison signs in table order; rows are matched by text, and "!=" is the only
    // two-character sign.
    ASSERT_EQ(zovOpcSigns.size(), 4u);
    EXPECT_EQ(zovOpcSigns[0].Sign, u"=");
    EXPECT_EQ(zovOpcSigns[1].Sign, u">");
    EXPECT_EQ(zovOpcSigns[2].Sign, u"<");
    EXPECT_EQ(zovOpcSigns[3].Sign, u"!=");

    const char16_t *qualityCaptions[] = {u"Неопределённость", u"Внимание", u"Верхний предел", u"Нижний предел",
                                         u"Пользовательский"};
    // Each quality state's numeric value equals its row index, so the table can be indexed
    // directly by the state.
    ASSERT_EQ(zovOpcStatesQuality.size(), 5u);
    for (size_t i = 0; i < zovOpcStatesQuality.size(); ++i) {
        EXPECT_EQ(int(zovOpcStatesQuality[i].TypeState), int(i));
        EXPECT_EQ(zovOpcStatesQuality[i].Caption, QStringView(qualityCaptions[i]));
    }
    // The high-limit caption must lead to the state that tests the high-limited bit.
    EXPECT_EQ(zovOpcStatesQuality[2].TypeState, sqLimitHigh);

    // Blink periods in milliseconds: the faster the speed, the shorter the period (600, 400, 200),
    // and "none" has a row of its own with 0.
    const struct {
        TzovOpcTypeSpeed type;
        quint32 ms;
        const char16_t *caption;
    } speeds[] = {
        {tbNone, 0, u"Нет"}, {tbLow, 600, u"Медленное"}, {tbMedium, 400, u"Среднее"}, {tbHigh, 200, u"Быстрое"}};
    ASSERT_EQ(zovOpcSpeeds.size(), std::size(speeds));
    for (size_t i = 0; i < zovOpcSpeeds.size(); ++i) {
        EXPECT_EQ(zovOpcSpeeds[i].TypeSpeed, speeds[i].type);
        EXPECT_EQ(zovOpcSpeeds[i].Speed, speeds[i].ms);
        EXPECT_EQ(zovOpcSpeeds[i].Caption, QStringView(speeds[i].caption));
    }

    ASSERT_EQ(zovOpcTypesSourceUserFunc.size(), 2u);
    EXPECT_EQ(zovOpcTypesSourceUserFunc[0].Name, u"OPC тэг");
    EXPECT_EQ(zovOpcTypesSourceUserFunc[0].TypeSource, tsOpcTag);
    EXPECT_EQ(zovOpcTypesSourceUserFunc[1].Name, u"Константа");
    EXPECT_EQ(zovOpcTypesSourceUserFunc[1].TypeSource, tsConst);
}

// Binding files store these members by name and by number.
TEST(CoreTypesEnums, StoredNamesAndOneByteCodes)
{
    // Names must round-trip through the meta-enum; keyToValue fixes the stored numbers, for
    // example sqLimitLow is 3 and sqUser is 4.
    EXPECT_EQ(enumKey(sqBad), "sqBad");
    EXPECT_EQ(enumKey(sqUser), "sqUser");
    EXPECT_EQ(QMetaEnum::fromType<TzovOpcTypeStateQuality>().keyToValue("sqUser"), 4);
    EXPECT_EQ(QMetaEnum::fromType<TzovOpcTypeStateQuality>().keyToValue("sqLimitLow"), 3);
    EXPECT_EQ(enumKey(tbNone), "tbNone");
    EXPECT_EQ(QMetaEnum::fromType<TzovOpcTypeSpeed>().keyToValue("tbMedium"), 2);
    EXPECT_EQ(enumKey(tsOpcTag), "tsOpcTag");
    EXPECT_EQ(QMetaEnum::fromType<TzovOpcTypeSourceUserFunc>().keyToValue("tsConst"), 1);
    EXPECT_EQ(int(trPropComp), 1);
    EXPECT_EQ(int(trExtraProperty), 3);
    EXPECT_EQ(int(sltAbsolute), 2);
    // These enums must fit in one byte, matching the one-byte codes in binding files.
    EXPECT_EQ(sizeof(TzovOpcTypeStateQuality), 1u);
    EXPECT_EQ(sizeof(TzovOpcTypeRule), 1u);
}

TEST(CoreTypesLookups, FirstExactMatchOrNothing)
{
    // Name lookups return the address of the table row and match exactly: case and a trailing
    // blank both matter, and an empty name finds nothing.
    EXPECT_EQ(GetOpcEventOverName(QStringLiteral("$zovLeftDblClick")), &zovOpcEvents[2]);
    EXPECT_EQ(GetOpcEventOverName(QStringLiteral("$zovleftclick")), nullptr);
    EXPECT_EQ(GetOpcEventOverName(QStringLiteral("$zovLeftClick ")), nullptr);
    EXPECT_EQ(GetOpcEventOverName(QString()), nullptr);
    EXPECT_EQ(GetOpcEventOverCaption(QStringLiteral("Правое отжатие клавиши мыши")), &zovOpcEvents[7]);
    EXPECT_EQ(GetOpcEventOverCaption(QStringLiteral("правое отжатие клавиши мыши")), nullptr);

    EXPECT_EQ(GetOpcEventOverTypeEvent(teLeftUp), &zovOpcEvents[6]);
    // Codes with no row give nullptr. This covers teNone, the middle-button events, a code past
    // the table (13) and a negative one; the function takes a plain int.
    for (int code : {int(teNone), int(teMidClick), int(teMidDblClick), int(teMidDown), int(teMidUp), 13, -1})
        EXPECT_EQ(GetOpcEventOverTypeEvent(code), nullptr) << code;

    EXPECT_EQ(GetExtraPropertyOverName(QStringLiteral("$zovRotation")), &zovOpcExtraProperties[1]);
    // The lookup by name does not fall back to captions.
    EXPECT_EQ(GetExtraPropertyOverName(QStringLiteral("Вращение")), nullptr);
    EXPECT_EQ(GetExtraPropertyOverType(tepLinearMotion), &zovOpcExtraProperties[2]);

    // tbNone is a real row with period 0, not a missing entry, so callers can read Speed without a
    // null check.
    const PzovOpcSpeed none = GetOpcSpeedOverTypeSpeed(tbNone);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->Speed, 0u);
    EXPECT_EQ(GetOpcSpeedOverTypeSpeed(tbHigh)->Speed, 200u);
    EXPECT_EQ(GetOpcSpeedOverCaption(QStringLiteral("Среднее")), &zovOpcSpeeds[2]);
    // The lookup by caption does not accept the enum key.
    EXPECT_EQ(GetOpcSpeedOverCaption(QStringLiteral("tbMedium")), nullptr);
}
