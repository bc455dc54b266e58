/*
 * Loads, saves and searches the bound objects of a binding and each object's set-always properties
 * as pugixml elements. Each load clears its list, adds one entry per child element in document
 * order and sorts once at the end. The name lookups depend on that order: they hand the template's
 * Find a probe entry that carries only the key. An object's rules and properties are read after
 * the object joins its list, into the lists the object holds. AddProps merges another list and
 * keeps the order by inserting each new entry at the search position.
 */
#include "opccore/model/zovOpcObjs.h"

#include "opccore/model/zovOpcBindingXml.h"

using namespace zovOpcXml;

namespace {
const char *const kListOpcObjs = "ListOpcObjs";
const char *const kListSetAlwaysProps = "ListSetAlwaysProps";

// A case-sensitive compare orders by UTF-16 code units, so "B" (0x42) sorts before "a" (0x61), and
// "a" and "A" are different names.
int compareOrdinal(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseSensitive);
}
} // namespace

TzovOpcListSetAlwaysProps::TzovOpcListSetAlwaysProps() : TzovListTemplate(true, &CompareNames) {}

int TzovOpcListSetAlwaysProps::CompareNames(TzovOpcSetAlwaysProp *aItem1, TzovOpcSetAlwaysProp *aItem2)
{
    return compareOrdinal(aItem1->Name(), aItem2->Name());
}

void TzovOpcListSetAlwaysProps::LoadFromXML(const pugi::xml_node &aXMLObj, const QString &aFileName)
{
    Clear();
    for (const pugi::xml_node &e : childElements(aXMLObj, kListSetAlwaysProps))
        Add(new TzovOpcSetAlwaysProp(readText(e, "Name"), readBool(e, "Inherited", aFileName), readText(e, "Value")));
    // There is one sort after all the adds, because the halving lookups below give wrong misses on
    // an unsorted list.
    Sort();
}

void TzovOpcListSetAlwaysProps::SaveToXML(pugi::xml_node aXMLObj) const
{
    ListElements list(aXMLObj, kListSetAlwaysProps);
    for (const TzovOpcSetAlwaysProp *p : *this) {
        pugi::xml_node e = list.append();
        writeText(e, "Name", p->Name());
        writeBool(e, "Inherited", p->Inherited_());
        writeText(e, "Value", p->Value());
    }
}

TzovOpcSetAlwaysProp *TzovOpcListSetAlwaysProps::GetPropOverName(const QString &aName, int &aIndex) const
{
    // Only the name is compared, so the flag and value of this stack probe do not matter; the list
    // never holds the probe.
    TzovOpcSetAlwaysProp probe(aName, false, QString());
    return Find(&probe, aIndex) ? Get(aIndex) : nullptr;
}

TzovOpcSetAlwaysProp *TzovOpcListSetAlwaysProps::GetPropOverName(const QString &aName) const
{
    int index = 0;
    return GetPropOverName(aName, index);
}

void TzovOpcListSetAlwaysProps::AddProps(const TzovOpcListSetAlwaysProps &aList)
{
    // Each source entry is looked up afresh, so every insert lands at a position that keeps this
    // list sorted: with "a","c" here and "b" in aList, the miss gives index 1 and the list becomes
    // "a","b","c".
    for (int i = aList.Count() - 1; i >= 0; --i) {
        const TzovOpcSetAlwaysProp *source = aList.Get(i);
        // A matching target only gets the value; its own Inherited_ flag stays as it was.
        if (source->Inherited_())
            continue;
        int index = 0;
        if (TzovOpcSetAlwaysProp *target = GetPropOverName(source->Name(), index))
            target->setValue(source->Value());
        else
            Insert(index, new TzovOpcSetAlwaysProp(source->Name(), false, source->Value()));
    }
}

// ---------------------------------------------------------------------------------------

TzovOpcObj::TzovOpcObj(const QString &aNameObj, const QString &aOpcName, bool aVisibleNoConnected,
                       bool aVisibleAsParent)
    : fNameObj(aNameObj), fOpcName(aOpcName), fVisibleNoConnected(aVisibleNoConnected),
      fVisibleAsParent(aVisibleAsParent)
{
}

TzovOpcObj::~TzovOpcObj() = default;

TzovOpcListObjs::TzovOpcListObjs(bool aDestroyItems) : TzovListTemplate(aDestroyItems, &CompareNameDynObjs) {}

int TzovOpcListObjs::CompareNameDynObjs(TzovOpcObj *aItem1, TzovOpcObj *aItem2)
{
    return compareOrdinal(aItem1->NameObj(), aItem2->NameObj());
}

void TzovOpcListObjs::LoadFromXML(const pugi::xml_node &aXMLParent, const QString &aFileName)
{
    Clear();
    for (const pugi::xml_node &e : childElements(aXMLParent, kListOpcObjs)) {
        const QString nameObj = readText(e, "NameObj");
        const QString opcName = readOpcName(e, "OpcName");
        const bool visNoCon = readBool(e, "VisNoCon", aFileName);
        const bool visAsParent = readBool(e, "VisAsParent", aFileName);
        auto *obj = new TzovOpcObj(nameObj, opcName, visNoCon, visAsParent);
        // The object is added before its rules and properties are read, so an exception from those
        // reads leaves it in the list instead of lost.
        Add(obj);
        obj->ListRules()->LoadFromXML(e, false, aFileName);
        obj->ListSetAlwaysProps()->LoadFromXML(e, aFileName);
    }
    Sort();
}

void TzovOpcListObjs::SaveToXML(pugi::xml_node aXMLParent) const
{
    ListElements list(aXMLParent, kListOpcObjs);
    for (const TzovOpcObj *obj : *this) {
        pugi::xml_node e = list.append();
        writeText(e, "NameObj", obj->NameObj());
        writeText(e, "OpcName", obj->OpcName());
        writeBool(e, "VisNoCon", obj->VisibleNoConnected());
        writeBool(e, "VisAsParent", obj->VisibleAsParent());
        obj->ListRules()->SaveToXML(e);
        obj->ListSetAlwaysProps()->SaveToXML(e);
    }
}

TzovOpcObj *TzovOpcListObjs::GetOpcObjOverNameDynObj(const QString &aNameObj, int &aIndex) const
{
    TzovOpcObj probe(aNameObj, QString(), false, false);
    return Find(&probe, aIndex) ? Get(aIndex) : nullptr;
}

TzovOpcObj *TzovOpcListObjs::GetOpcObjOverNameDynObj(const QString &aNameObj) const
{
    int index = 0;
    return GetOpcObjOverNameDynObj(aNameObj, index);
}
