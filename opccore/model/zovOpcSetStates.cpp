/*
 * Decides which state of a set rule applies to an item's value, quality and timestamp, and reads
 * and writes the states with their properties, blinking, rotation and linear motion. A state is
 * active when its condition sign and text match the value, compared in the value's own variant
 * type. For a quality state with "=", it is active instead when the quality word has the flag its
 * number picks. The list is scanned from a start index, and its last state is returned when no
 * earlier one is active, so the last state acts as the default. Speed, direction and quality names
 * this version does not know are kept as read and written back.
 */
#include "opccore/model/zovOpcSetStates.h"

#include "opccore/model/zovOpcBindingXml.h"
#include "opccore/model/zovOpcCoreConsts.h"
#include "opccore/model/zovOpcQuality.h"
#include "platform/classlib/Format.h"
#include "platform/classlib/VariantText.h"

using namespace zovOpcXml;
using classlib::Variant;

namespace {

const char *const kListSetStates = "ListSetStates";

enum class Sign { Equal, Greater, Less, NotEqual, None };

// Any text other than these five, such as ">=" or an empty one, gives None, and a state with it
// never matches.
Sign signOf(const QString &text)
{
    if (text == QLatin1String("="))
        return Sign::Equal;
    if (text == QLatin1String(">"))
        return Sign::Greater;
    if (text == QLatin1String("<"))
        return Sign::Less;
    if (text == QLatin1String("!=") || text == QLatin1String("<>"))
        return Sign::NotEqual;
    return Sign::None;
}

template <typename T> bool compareBy(Sign sign, const T &a, const T &b)
{
    switch (sign) {
    case Sign::Equal:
        return a == b;
    case Sign::Greater:
        return a > b;
    case Sign::Less:
        return a < b;
    case Sign::NotEqual:
        return a != b;
    case Sign::None:
        break;
    }
    return false;
}

// A whole number as the class library reads one: decimal or hex ("$FF", "0xFF"), blanks
// around allowed; "5.0" or "1e3" are not.
bool textToInteger(const QString &text, qint64 &value)
{
    return classlib::tryStrToInt64(text.trimmed(), value);
}

// The state text converted to the variant type `type`; false when it does not convert.
bool convertText(const QString &text, quint16 type, Variant &result)
{
    return classlib::changeType(Variant::fromString(text), type, result, classlib::formatSettings());
}

} // namespace

// ---------------------------------------------------------------------------------------

TzovOpcAction::TzovOpcAction() : fOpcSpeed(&zovOpcSpeeds[0]) {}

void TzovOpcAction::setOpcSpeed(PzovOpcSpeed aSpeed)
{
    // A nullptr falls back to the first row, as the constructor does, so neither of them leaves
    // OpcSpeed() null; actionSpeedName dereferences it.
    fOpcSpeed = aSpeed ? aSpeed : &zovOpcSpeeds[0];
    // A chosen row replaces any unknown name read from a file, so the row is what gets saved.
    m_unknownSpeedName.clear();
}

void TzovOpcLinearMotion::setDirection(TzovSvgAnimationDirection aValue)
{
    fDirection = aValue;
    m_unknownDirectionName.clear();
}

// ---------------------------------------------------------------------------------------

TzovOpcSetState::TzovOpcSetState(bool aIsCheckQuality, const QString &aValue, const QString &aConditions,
                                 quint32 aFlags)
    : fIsCheckQuality(aIsCheckQuality), fValue(aValue), fConditions(aConditions), fFlags(aFlags)
{
}

TzovOpcSetState::~TzovOpcSetState() = default;

namespace {
const QString &noName()
{
    static const QString none;
    return none;
}
} // namespace

TzovOpcSetState::UnknownNames &TzovOpcSetState::unknownNames()
{
    // The names are created on first need, so a state without unknown names holds just an empty
    // pointer.
    if (!m_unknownNames)
        m_unknownNames = std::make_unique<UnknownNames>();
    return *m_unknownNames;
}

const QString &TzovOpcSetState::unknownQualityName() const
{
    return m_unknownNames ? m_unknownNames->quality : noName();
}

void TzovOpcSetState::setUnknownQualityName(const QString &aName)
{
    // Clearing a name on a state that has none allocates nothing.
    if (m_unknownNames || !aName.isEmpty())
        unknownNames().quality = aName;
}

const QString &TzovOpcSetState::unknownBlinkName() const
{
    return m_unknownNames ? m_unknownNames->blink : noName();
}

void TzovOpcSetState::setUnknownBlinkName(const QString &aName)
{
    if (m_unknownNames || !aName.isEmpty())
        unknownNames().blink = aName;
}

void TzovOpcSetState::setIsCheckQuality(bool aValue)
{
    fIsCheckQuality = aValue;
    // The unknown quality name stands for the value text read from a file, so a new flag or value
    // drops it.
    setUnknownQualityName(QString());
}

void TzovOpcSetState::setValue(const QString &aValue)
{
    fValue = aValue;
    setUnknownQualityName(QString());
}

void TzovOpcSetState::setOpcSpeedBlink(PzovOpcSpeed aSpeed)
{
    fOpcSpeedBlink = aSpeed;
    setUnknownBlinkName(QString());
}

void TzovOpcSetState::setValueAsDateTimeStamp(bool aValue)
{
    if (aValue)
        fFlags |= FlagValueAsDateTimeStamp;
    else
        fFlags &= ~FlagValueAsDateTimeStamp;
}

bool TzovOpcSetState::IsBlinkAlternative() const
{
    // No blink row, or a row of type tbNone, marks a state that does not blink.
    return !fOpcSpeedBlink || fOpcSpeedBlink->TypeSpeed == tbNone;
}

bool TzovOpcSetState::qualityStateMatches(quint16 aQuality) const
{
    // A quality name that this version does not know matches no quality.
    if (!unknownQualityName().isEmpty())
        return false;
    qint64 number = 0;
    // Value text that is not a whole number counts as 0.
    if (!textToInteger(fValue, number))
        number = 0;
    // Non-negative numbers that differ by 128 pick the same flag, so 130 acts as 2. C++ keeps the
    // sign of a negative remainder, so -1 stays -1 and matches no case.
    switch (number % 128) {
    case sqBad:
        return QualityIsBad(aQuality);
    case sqAlarmed:
        return QualityGetAlarmed(aQuality);
    case sqLimitHigh:
        return QualityGetLimitHigh(aQuality);
    case sqLimitLow:
        return QualityGetLimitLow(aQuality);
    case sqUser:
        return QualityGetUser(aQuality);
    default:
        return false;
    }
}

bool TzovOpcSetState::IsActive(const Variant &aValue, quint16 aQuality, classlib::TDateTime aDateTimeStamp) const
{
    // Only a quality state with "=" tests flags; a quality state with any other sign falls through
    // to the value comparison below.
    if (fIsCheckQuality && fConditions == QLatin1String("="))
        return qualityStateMatches(aQuality);
    // A value is only trusted when good, or when the server marks it as the last known one.
    if (!QualityIsGood(aQuality) && !QualityIsLastKnownValue(aQuality))
        return false;
    // With the timestamp flag set, the item's timestamp, as a date variant, is compared instead of
    // its value.
    return CompareValue(ValueAsDateTimeStamp() ? Variant::fromDate(aDateTimeStamp) : aValue, fConditions, fValue);
}

bool TzovOpcSetState::CompareValue(const Variant &aCompared, const QString &aSign, const QString &aText)
{
    const Sign sign = signOf(aSign);
    if (sign == Sign::None)
        return false;
    Variant converted;
    // The item's variant type picks how the state text is converted and compared; types not listed
    // here never match.
    switch (aCompared.type()) {
    case classlib::VT_I2:
    case classlib::VT_I4:
    case classlib::VT_I1:
    case classlib::VT_UI1:
    case classlib::VT_UI2:
    case classlib::VT_UI4:
    case classlib::VT_I8: {
        qint64 number = 0;
        // Hex is allowed: item 12 with ">" and text "0x0A" compares 12 > 10, so the state is
        // active.
        if (textToInteger(aText, number))
            return compareBy(sign, aCompared.toInt64(), number);
        // A boolean word against a number: true counts as -1, as the variant comparison has it.
        if (!convertText(aText, classlib::VT_BOOL, converted))
            return false;
        return compareBy(sign, aCompared.toInt64(), qint64(converted.toBool() ? -1 : 0));
    }
    case classlib::VT_R4:
    case classlib::VT_CY:
        // Both sides at single precision, so 0.1 typed in a state equals the item's 0.1.
        if (!convertText(aText, classlib::VT_R4, converted))
            return false;
        return compareBy(sign, float(aCompared.toDouble()), float(converted.toDouble()));
    case classlib::VT_R8:
    case classlib::VT_DATE:
        // The text is converted to the item's own type, double or date, and then both sides are
        // compared as doubles.
        if (!convertText(aText, aCompared.type(), converted))
            return false;
        return compareBy(sign, aCompared.toDouble(), converted.toDouble());
    case classlib::VT_BSTR:
        // This is a plain QString comparison, case-sensitive by code unit: item "abc" with "<" and
        // text "b" is active.
        return compareBy(sign, aCompared.string(), aText);
    case classlib::VT_BOOL:
        if (!convertText(aText, classlib::VT_BOOL, converted))
            return false;
        // Both sides are compared as ints, false 0 and true 1, so ">" holds only for item true
        // against text false.
        return compareBy(sign, int(aCompared.toBool()), int(converted.toBool()));
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------

TzovOpcSetState *TzovOpcListSetStates::GetNextActiveState(const Variant &aValue, quint16 aQuality,
                                                          classlib::TDateTime aDateTimeStamp, int &aIndex) const
{
    // An empty list returns nullptr and leaves aIndex unchanged.
    if (Count() == 0)
        return nullptr;
    const int last = Count() - 1;
    // A negative start counts as 0. The scan stops before the last state, and a start at or past
    // the last state skips straight to it.
    for (int i = qMax(aIndex, 0); i < last; ++i) {
        if (Get(i)->IsActive(aValue, aQuality, aDateTimeStamp)) {
            aIndex = i;
            return Get(i);
        }
    }
    aIndex = last;
    // The last state is returned whether or not it is active: with three states and neither 0 nor
    // 1 active, aIndex becomes 2.
    return Get(last);
}

TzovOpcSetState *TzovOpcListSetStates::GetBlinkAlternativeState(const Variant &aValue, quint16 aQuality,
                                                                classlib::TDateTime aDateTimeStamp, int &aIndex) const
{
    TzovOpcSetState *state = nullptr;
    // Steps past each active state that blinks until it finds one that does not blink, or reaches
    // the last state.
    do {
        state = GetNextActiveState(aValue, aQuality, aDateTimeStamp, aIndex);
        ++aIndex;
    } while (state && !state->IsBlinkAlternative() && aIndex < Count());
    // Undoes the final increment so that aIndex is the returned state's index. Example: three
    // states, where 0 (blinks) and 1 (does not) are both active, with start 0. The first pass
    // gives state 0 and aIndex 1; the second gives state 1 and stops; aIndex ends at 1.
    --aIndex;
    return state;
}

namespace {
// A speed name of the table, or kept as read when this version does not know it.
void readActionSpeed(const pugi::xml_node &aNode, TzovOpcAction &aAction)
{
    const QString name = readText(aNode, "Speed");
    PzovOpcSpeed row = nullptr;
    // An unknown name is kept as text, so a save writes it back.
    if (speedFromName(name, row))
        aAction.setOpcSpeed(row);
    else
        aAction.setUnknownSpeedName(name);
}
} // namespace

void TzovOpcListSetStates::LoadFromXML(const pugi::xml_node &aXMLRule, bool aIsBlink, const QString &aFileName)
{
    Clear();
    const std::vector<pugi::xml_node> elements = childElements(aXMLRule, kListSetStates);
    // Room for exactly these: a large project holds tens of thousands of such lists.
    SetCapacity(int(elements.size()));
    for (const pugi::xml_node &e : elements) {
        const bool isCheckQuality = readBool(e, "IsCheckQuality", aFileName);
        QString value = readText(e, "Value");
        QString unknownQuality;
        if (isCheckQuality) {
            // A known quality name is stored as its number text. An unknown one stays in the value
            // and is also kept as the unknown name, so the state matches no quality.
            int number = 0;
            if (stateQualityFromName(value, number))
                value = QString::number(number);
            else
                unknownQuality = value;
        }
        auto *state =
            new TzovOpcSetState(isCheckQuality, value, readText(e, "Conditions"), readUInt32(e, "Flags", 0, aFileName));
        // The unknown name is set here because the constructor takes none; a later
        // setIsCheckQuality or setValue clears it again.
        state->setUnknownQualityName(unknownQuality);
        // The state is added before its properties and actions are read, so an exception from
        // those reads leaves it in the list.
        Add(state);
        state->ListSetProperties()->LoadFromXML(e, aFileName);

        // Blinking is read only when the rule blinks; in a rule that does not blink, a Blinking
        // element is ignored even if present.
        if (const pugi::xml_node blinking = e.child("Blinking"); aIsBlink && blinking) {
            const QString name = readText(blinking, "TypeBlink");
            PzovOpcSpeed row = nullptr;
            if (speedFromName(name, row))
                state->setOpcSpeedBlink(row);
            else
                state->setUnknownBlinkName(name);
            state->setIsPassBlink(readBool(blinking, "IsPass", aFileName));
        }
        if (const pugi::xml_node rotation = e.child("Rotation")) {
            auto *action = new TzovOpcRotation;
            state->setRotation(action);
            readActionSpeed(rotation, *action);
            action->setClockwise(readBool(rotation, "Clockwise", aFileName));
            action->setIsPass(readBool(rotation, "IsPass", aFileName));
        }
        if (const pugi::xml_node motion = e.child("LinearMotion")) {
            auto *action = new TzovOpcLinearMotion;
            state->setLinearMotion(action);
            readActionSpeed(motion, *action);
            const QString directionName = readText(motion, "Direction");
            // dRight is only a starting value: a direction name that is not known is not applied
            // to the action and is kept as text instead.
            TzovSvgAnimationDirection direction = dRight;
            if (svgAnimationDirectionFromName(directionName, direction))
                action->setDirection(direction);
            else
                action->setUnknownDirectionName(directionName);
            action->setIsPass(readBool(motion, "IsPass", aFileName));
        }
    }
}

namespace {

QString actionSpeedName(const TzovOpcAction &action)
{
    // An unknown name read from a file wins over the row, so it is written back as read.
    if (!action.unknownSpeedName().isEmpty())
        return action.unknownSpeedName();
    return speedName(action.OpcSpeed()->TypeSpeed);
}

} // namespace

void TzovOpcListSetStates::SaveToXML(pugi::xml_node aXMLRule, bool aIsBlink) const
{
    ListElements list(aXMLRule, kListSetStates);
    for (const TzovOpcSetState *state : *this) {
        pugi::xml_node e = list.append();
        writeBool(e, "IsCheckQuality", state->IsCheckQuality());
        QString value = state->Value();
        if (state->IsCheckQuality()) {
            // An unknown quality name is written back as read; otherwise a number that has a name
            // is written as that name.
            if (!state->unknownQualityName().isEmpty()) {
                value = state->unknownQualityName();
            } else {
                // A number without a name is written as it is, so that it reads back unchanged.
                bool ok = false;
                const QString name = stateQualityName(value.trimmed().toInt(&ok));
                if (ok && !name.isEmpty())
                    value = name;
            }
        }
        writeText(e, "Value", value);
        writeText(e, "Conditions", state->Conditions());
        writeUInt(e, "Flags", state->Flags());
        state->ListSetProperties()->SaveToXML(e);

        // Every state of a blinking rule gets a Blinking element, and a state with no blink row is
        // written with the tbNone name.
        if (aIsBlink) {
            pugi::xml_node blinking = e.append_child("Blinking");
            QString name = state->unknownBlinkName();
            if (name.isEmpty())
                name = speedName(state->OpcSpeedBlink() ? state->OpcSpeedBlink()->TypeSpeed : tbNone);
            writeText(blinking, "TypeBlink", name);
            writeBool(blinking, "IsPass", state->IsPassBlink());
        }
        if (const TzovOpcRotation *rotation = state->Rotation()) {
            pugi::xml_node r = e.append_child("Rotation");
            writeText(r, "Speed", actionSpeedName(*rotation));
            writeBool(r, "Clockwise", rotation->Clockwise());
            writeBool(r, "IsPass", rotation->IsPass());
        }
        if (const TzovOpcLinearMotion *motion = state->LinearMotion()) {
            pugi::xml_node m = e.append_child("LinearMotion");
            writeText(m, "Speed", actionSpeedName(*motion));
            // An unknown direction name read from a file is written back instead of the enum's
            // name.
            writeText(m, "Direction",
                      motion->unknownDirectionName().isEmpty() ? svgAnimationDirectionName(motion->Direction())
                                                               : motion->unknownDirectionName());
            writeBool(m, "IsPass", motion->IsPass());
        }
    }
}
