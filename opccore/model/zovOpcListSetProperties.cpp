/*
 * Builds set-property values, and reads and writes lists of them as "ListSetProp" elements. Each
 * value owns its text and pass flag and reaches its naming parts through a shared description; a
 * setter writes only when the new value differs, so an unchanged value keeps sharing. LoadFromXML
 * clears the list and appends one value per element, taking descriptions from SharedTexts when one
 * is current. SaveToXML writes the values back in list order.
 */
#include "opccore/model/zovOpcListSetProperties.h"

#include "opccore/model/zovOpcBindingXml.h"

using namespace zovOpcXml;

namespace {
const char *const kListSetProp = "ListSetProp";
}

TzovOpcSetProperty::TzovOpcSetProperty(const QString &aNameType, quint16 aTypeKind, const QString &aName,
                                       const QString &aValue, const QString &aPossibleValues, bool aIsPass)
    : m_description(new TzovOpcPropertyDescription), fValue(aValue), fIsPass(aIsPass)
{
    // A value made this way has a fresh description of its own; it becomes shared only when the
    // pointer is copied.
    m_description->name = aName;
    m_description->nameType = aNameType;
    m_description->possibleValues = aPossibleValues;
    m_description->typeKind = aTypeKind;
}

TzovOpcSetProperty::TzovOpcSetProperty(QSharedDataPointer<TzovOpcPropertyDescription> aDescription,
                                       const QString &aValue, bool aIsPass)
    : m_description(std::move(aDescription)), fValue(aValue), fIsPass(aIsPass)
{
}

// Read through the const pointer first: writing through it copies a shared description.
void TzovOpcSetProperty::setTypeKind(quint16 aTypeKind)
{
    if (std::as_const(m_description)->typeKind != aTypeKind)
        m_description->typeKind = aTypeKind;
}

void TzovOpcSetProperty::setPossibleValues(const QString &aValue)
{
    if (std::as_const(m_description)->possibleValues != aValue)
        m_description->possibleValues = aValue;
}

void TzovOpcListSetProperties::LoadFromXML(const pugi::xml_node &aXMLState, const QString &aFileName)
{
    Clear();
    // The elements are gathered first so that their count is known before SetCapacity reserves
    // room.
    const std::vector<pugi::xml_node> elements = childElements(aXMLState, kListSetProp);
    // Room for exactly these: a large project holds tens of thousands of such lists.
    SetCapacity(int(elements.size()));
    for (const pugi::xml_node &e : elements) {
        const QString nameType = readText(e, "NameType");
        // The typed reads take aFileName so that a conversion failure can name the file.
        const quint16 typeKind = readUInt16(e, "TypeKind", aFileName);
        const QString name = readText(e, "Name");
        const QString value = readText(e, "Value");
        const QString possibleValues = readText(e, "PossibleValues");
        const bool isPass = readBool(e, "IsPass", aFileName);
        // When SharedTexts::current() gives an object, values with equal name, type name, type
        // kind and possible values get one description; otherwise each value builds its own from
        // the same attributes.
        if (SharedTexts *shared = SharedTexts::current())
            Add(new TzovOpcSetProperty(shared->description(name, nameType, typeKind, possibleValues), value, isPass));
        else
            Add(new TzovOpcSetProperty(nameType, typeKind, name, value, possibleValues, isPass));
    }
}

void TzovOpcListSetProperties::SaveToXML(pugi::xml_node aXMLState) const
{
    // Each append adds one element per value, in list order, with the same attribute names that
    // LoadFromXML reads.
    ListElements list(aXMLState, kListSetProp);
    for (const TzovOpcSetProperty *p : *this) {
        pugi::xml_node e = list.append();
        writeText(e, "Name", p->Name());
        writeText(e, "Value", p->Value());
        writeText(e, "NameType", p->NameType());
        writeUInt(e, "TypeKind", p->TypeKind());
        writeText(e, "PossibleValues", p->PossibleValues());
        writeBool(e, "IsPass", p->IsPass());
    }
}
