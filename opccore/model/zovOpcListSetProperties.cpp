#include "opccore/model/zovOpcListSetProperties.h"

#include "opccore/model/zovOpcBindingXml.h"

using namespace zovOpcXml;

namespace {
const char *const kListSetProp = "ListSetProp";
}

TzovOpcSetProperty::TzovOpcSetProperty(const QString &aNameType, quint16 aTypeKind, const QString &aName,
                                       const QString &aValue, const QString &aPossibleValues, bool aIsPass)
    : fName(aName), fValue(aValue), fTypeKind(aTypeKind), fNameType(aNameType), fPossibleValues(aPossibleValues),
      fIsPass(aIsPass)
{
}

void TzovOpcListSetProperties::LoadFromXML(const pugi::xml_node &aXMLState, const QString &aFileName)
{
    Clear();
    for (const pugi::xml_node &e : childElements(aXMLState, kListSetProp)) {
        const QString nameType = readText(e, "NameType");
        const quint16 typeKind = readUInt16(e, "TypeKind", aFileName);
        const QString name = readText(e, "Name");
        const QString value = readText(e, "Value");
        const QString possibleValues = readText(e, "PossibleValues");
        const bool isPass = readBool(e, "IsPass", aFileName);
        Add(new TzovOpcSetProperty(nameType, typeKind, name, value, possibleValues, isPass));
    }
}

void TzovOpcListSetProperties::SaveToXML(pugi::xml_node aXMLState) const
{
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
