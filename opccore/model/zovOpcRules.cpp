/*
 * Reads and writes a bound object's set rules and write rules as pugixml elements, and keeps what
 * a rule holds beyond the file. Loading takes every set-rule element before any write-rule
 * element. Saving writes both kinds in rule order into one run, placed where the first old rule
 * element stood, and removes the old elements last. Event and type codes that a file holds but
 * this version has no row or enum value for are stored raw, so a save writes them back unchanged.
 */
#include "opccore/model/zovOpcRules.h"

#include "opccore/model/zovOpcBindingXml.h"
#include "opccore/model/zovOpcCoreCommon.h"

#include <algorithm>

using namespace zovOpcXml;

namespace {

const char *const kListSetRules = "ListSetRules";
const char *const kListWriteRules = "ListWriteRules";
const char *const kUserFunc = "UserFunc";

// The user function of a rule element, when it has a "UserFunc" child.
void readUserFunc(TzovOpcRule &rule, const pugi::xml_node &e, const QString &fileName)
{
    if (const pugi::xml_node func = e.child(kUserFunc)) {
        // The function is handed to the rule before it is loaded, so the rule owns it even if the
        // load ends in an exception.
        auto *userFunc = new TzovOpcUserFunc;
        rule.setUserFunc(userFunc);
        userFunc->LoadFromXML(func, fileName);
    }
}

void writeUserFunc(const TzovOpcRule &rule, pugi::xml_node e)
{
    if (const TzovOpcUserFunc *userFunc = rule.UserFunc())
        userFunc->SaveToXML(e.append_child(kUserFunc));
}

} // namespace

TzovOpcRule::~TzovOpcRule() = default;

void TzovOpcRule::setUserFunc(TzovOpcUserFunc *aUserFunc)
{
    fUserFunc.reset(aUserFunc);
}

// ---------------------------------------------------------------------------------------

TzovOpcSetRule::TzovOpcSetRule(const QString &aOpcName, bool aIsAsString, bool aIsBlink)
    : TzovOpcRule(trSetProperty), fOpcName(aOpcName), fIsAsString(aIsAsString), fIsBlink(aIsBlink)
{
}

TzovOpcSetRule::~TzovOpcSetRule() = default;

bool TzovOpcSetRule::IsRotation() const
{
    // Only the last state counts; an empty list gives false.
    return fListSetStates.Count() > 0 && fListSetStates.Last()->Rotation();
}

bool TzovOpcSetRule::IsLinearMotion() const
{
    return fListSetStates.Count() > 0 && fListSetStates.Last()->LinearMotion();
}

// ---------------------------------------------------------------------------------------

TzovOpcWriteRule::TzovOpcWriteRule(PzovOpcEvent aOpcEvent, TzovOpcTypeWrite aTypeSource, const QString &aSourceValue,
                                   TzovOpcTypeWrite aTypeReceive, const QString &aReceiveValue, bool aIsWriteQuality,
                                   quint16 aSourceQuality, bool aIsSourceAsString, bool aIsSourceConst,
                                   bool aIsSetOpcName)
    : TzovOpcRule(trWrite), fOpcEvent(aOpcEvent), fIsWriteQuality(aIsWriteQuality), fReceiveValue(aReceiveValue),
      fSourceValue(aSourceValue), fSourceQuality(aSourceQuality), fIsSourceAsString(aIsSourceAsString),
      fIsSourceConst(aIsSourceConst), fTypeReceive(aTypeReceive), fTypeSource(aTypeSource), fIsSetOpcName(aIsSetOpcName)
{
}

void TzovOpcWriteRule::setOpcEvent(PzovOpcEvent aEvent)
{
    fOpcEvent = aEvent;
    // A raw code from a file stands only for a missing row, so picking an event drops it; setting
    // nullptr then reports code 0.
    m_unknownTypeEvent = 0;
}

quint16 TzovOpcWriteRule::typeEventCode() const
{
    // Example: a file with TypeEvent 200 and no matching row leaves fOpcEvent null and
    // m_unknownTypeEvent at 200, so 200 is saved again.
    return fOpcEvent ? quint16(fOpcEvent->TypeEvent) : m_unknownTypeEvent;
}

// ---------------------------------------------------------------------------------------

void TzovOpcListRules::LoadFromXML(const pugi::xml_node &aXMLObj, bool aAdd, const QString &aFileName)
{
    // With aAdd, the rules read here are appended after the ones already held.
    if (!aAdd)
        Clear();
    const std::vector<pugi::xml_node> setRules = childElements(aXMLObj, kListSetRules);
    const std::vector<pugi::xml_node> writeRules = childElements(aXMLObj, kListWriteRules);
    // Room for exactly these: a large project holds tens of thousands of such lists.
    if (Capacity() < Count() + int(setRules.size() + writeRules.size()))
        SetCapacity(Count() + int(setRules.size() + writeRules.size()));
    for (const pugi::xml_node &e : setRules) {
        // The rule is held by unique_ptr until Add, so a read below that raises frees the
        // half-built rule.
        auto rule = std::make_unique<TzovOpcSetRule>(readOpcName(e, "OpcName"), readBool(e, "IsAsString", aFileName),
                                                     readBool(e, "IsBlink", aFileName));
        // The rule's blink flag decides whether the states read their "Blinking" elements.
        rule->ListSetStates()->LoadFromXML(e, rule->IsBlink(), aFileName);
        readUserFunc(*rule, e, aFileName);
        Add(rule.release());
    }
    for (const pugi::xml_node &e : writeRules) {
        // These four reads have defaults for files that lack them: source const true, set OPC name
        // false, and both types 0. The reads without a default are required.
        const bool isSourceConst = readBool(e, "IsSourceConst", true, aFileName);
        const bool isSetOpcName = readBool(e, "IsSetOpcName", false, aFileName);
        const quint16 typeSource = readUInt16(e, "TypeSource", 0, aFileName);
        const QString sourceValue = readText(e, "SourceValue");
        const quint16 typeReceive = readUInt16(e, "TypeReceive", 0, aFileName);
        const QString receiveValue = readOpcName(e, "ReceiveValue");
        const bool isWriteQuality = readBool(e, "IsWriteQuality", aFileName);
        const quint16 sourceQuality = readUInt16(e, "SourceQuality", aFileName);
        const bool isSourceAsString = readBool(e, "IsSourceAsString", aFileName);
        const quint16 typeEvent = readUInt16(e, "TypeEvent", aFileName);
        const PzovOpcEvent event = GetOpcEventOverTypeEvent(typeEvent);
        // The types passed here are placeholders. The raw codes set next replace them, so a number
        // beyond the enum survives: a TypeSourceCode of 300 reads back as TypeSource() 0xFF.
        auto rule =
            std::make_unique<TzovOpcWriteRule>(event, trOpcTag, sourceValue, trOpcTag, receiveValue, isWriteQuality,
                                               sourceQuality, isSourceAsString, isSourceConst, isSetOpcName);
        rule->setTypeSourceCode(typeSource);
        rule->setTypeReceiveCode(typeReceive);
        // The unknown code is stored after construction, and a later setOpcEvent clears it again.
        if (!event)
            rule->setUnknownTypeEvent(typeEvent);
        readUserFunc(*rule, e, aFileName);
        Add(rule.release());
    }
}

void TzovOpcListRules::SaveToXML(pugi::xml_node aXMLObj) const
{
    // Both kinds share one run of elements, in rule order; other children keep their place.
    std::vector<pugi::xml_node> old = childElements(aXMLObj, kListSetRules);
    const std::vector<pugi::xml_node> oldWrite = childElements(aXMLObj, kListWriteRules);
    old.insert(old.end(), oldWrite.begin(), oldWrite.end());
    // The first old rule element in document order becomes the anchor; with none, the new elements
    // go to the end.
    pugi::xml_node before;
    for (pugi::xml_node n = aXMLObj.first_child(); n && !before; n = n.next_sibling()) {
        if (std::find(old.begin(), old.end(), n) != old.end())
            before = n;
    }
    // Inserting each element before the same anchor puts the new elements in rule order directly
    // ahead of it. The old elements stay until the end so that the anchor is still in the tree.
    const auto appendRule = [&](const char *name) {
        return before ? aXMLObj.insert_child_before(name, before) : aXMLObj.append_child(name);
    };

    for (const TzovOpcRule *rule : *this) {
        // TypeRule picks the static_cast; rules of any other type write no element.
        if (rule->TypeRule() == trSetProperty) {
            const auto *setRule = static_cast<const TzovOpcSetRule *>(rule);
            pugi::xml_node e = appendRule(kListSetRules);
            writeText(e, "OpcName", setRule->OpcName());
            writeBool(e, "IsAsString", setRule->IsAsString());
            writeBool(e, "IsBlink", setRule->IsBlink());
            setRule->ListSetStates()->SaveToXML(e, setRule->IsBlink());
            writeUserFunc(*rule, e);
        } else if (rule->TypeRule() == trWrite) {
            const auto *writeRule = static_cast<const TzovOpcWriteRule *>(rule);
            pugi::xml_node e = appendRule(kListWriteRules);
            // typeEventCode keeps an event code from the file that names no row.
            writeUInt(e, "TypeEvent", writeRule->typeEventCode());
            writeUInt(e, "TypeSource", writeRule->TypeSourceCode());
            writeText(e, "SourceValue", writeRule->SourceValue());
            writeUInt(e, "TypeReceive", writeRule->TypeReceiveCode());
            writeText(e, "ReceiveValue", writeRule->ReceiveValue());
            writeBool(e, "IsWriteQuality", writeRule->IsWriteQuality());
            writeUInt(e, "SourceQuality", writeRule->SourceQuality());
            writeBool(e, "IsSourceAsString", writeRule->IsSourceAsString());
            writeBool(e, "IsSourceConst", writeRule->IsSourceConst());
            writeUserFunc(*rule, e);
            writeBool(e, "IsSetOpcName", writeRule->IsSetOpcName());
        }
    }
    // The old elements are removed only now, after the anchor has served every insert.
    for (const pugi::xml_node &n : old)
        aXMLObj.remove_child(n);
}
