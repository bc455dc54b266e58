#pragma once
// The bound objects of a binding: each names a component, an SVG element or a schematic
// object, gives its OPC name and visibility settings, and holds its rules and the SVG
// property values it always gets. Object lists are kept sorted by NameObj.

#include "components/basic/zovListTemplate.h"
#include "opccore/model/zovOpcRules.h"
#include "opcmodel_export.h"

#include <QString>

#include <memory>

#include <pugixml.hpp>

// An SVG property value applied whenever the element's live binding starts.
class OPCMODEL_EXPORT TzovOpcSetAlwaysProp {
public:
    TzovOpcSetAlwaysProp(const QString &aName, bool aInherited_, const QString &aValue)
        : fName(aName), fValue(aValue), fInherited_(aInherited_)
    {
    }

    const QString &Name() const { return fName; }
    void setName(const QString &aName) { fName = aName; }
    const QString &Value() const { return fValue; }
    void setValue(const QString &aValue) { fValue = aValue; }
    // The live object skips the entry.
    bool Inherited_() const { return fInherited_; }
    void setInherited_(bool aValue) { fInherited_ = aValue; }

private:
    QString fName;
    QString fValue;
    bool fInherited_;
};

// Owning, sorted by Name (case-sensitive) after a read and kept so by inserting at the
// search position.
class OPCMODEL_EXPORT TzovOpcListSetAlwaysProps : public TzovListTemplate<TzovOpcSetAlwaysProp> {
public:
    TzovOpcListSetAlwaysProps();

    static int CompareNames(TzovOpcSetAlwaysProp *aItem1, TzovOpcSetAlwaysProp *aItem2);

    void LoadFromXML(const pugi::xml_node &aXMLObj, const QString &aFileName = QString());
    void SaveToXML(pugi::xml_node aXMLObj) const;
    // Halving search; aIndex is the entry's index or, on a miss, the insert position.
    TzovOpcSetAlwaysProp *GetPropOverName(const QString &aName, int &aIndex) const;
    TzovOpcSetAlwaysProp *GetPropOverName(const QString &aName) const;
    // Takes over the entries of aList that are not inherited: an entry of the same name gets
    // the value, any other is inserted at its place.
    void AddProps(const TzovOpcListSetAlwaysProps &aList);
};

class OPCMODEL_EXPORT TzovOpcObj {
public:
    TzovOpcObj(const QString &aNameObj, const QString &aOpcName, bool aVisibleNoConnected, bool aVisibleAsParent);
    ~TzovOpcObj();
    TzovOpcObj(const TzovOpcObj &) = delete;
    TzovOpcObj &operator=(const TzovOpcObj &) = delete;

    // A component name, an SVG element id or a schematic object's binding id; in the binding
    // of a frame or form class, the class name without its first character stands for the
    // frame or form itself. Changing it does not re-sort the list that holds the object.
    const QString &NameObj() const { return fNameObj; }
    void setNameObj(const QString &aValue) { fNameObj = aValue; }
    // Base of the OPC names of the rules.
    const QString &OpcName() const { return fOpcName; }
    void setOpcName(const QString &aValue) { fOpcName = aValue; }
    // While none of the object's items is connected: true leaves its visibility alone, false
    // hides it.
    bool VisibleNoConnected() const { return fVisibleNoConnected; }
    void setVisibleNoConnected(bool aValue) { fVisibleNoConnected = aValue; }
    // The visibility follows the nearest bound parent.
    bool VisibleAsParent() const { return fVisibleAsParent; }
    void setVisibleAsParent(bool aValue) { fVisibleAsParent = aValue; }
    TzovOpcListRules *ListRules() const { return &fListRules; }
    TzovOpcListSetAlwaysProps *ListSetAlwaysProps() const { return &fListSetAlwaysProps; }

private:
    QString fNameObj;
    QString fOpcName;
    bool fVisibleNoConnected;
    bool fVisibleAsParent;
    // Held in the object: one bound element of a large project is one object.
    mutable TzovOpcListRules fListRules;
    mutable TzovOpcListSetAlwaysProps fListSetAlwaysProps;
};

// Sorted by NameObj (case-sensitive ordinal order): sorted after a read, kept so by inserting
// at the search position. Two objects of one name may both be held.
class OPCMODEL_EXPORT TzovOpcListObjs : public TzovListTemplate<TzovOpcObj> {
public:
    explicit TzovOpcListObjs(bool aDestroyItems = true);

    static int CompareNameDynObjs(TzovOpcObj *aItem1, TzovOpcObj *aItem2);

    // Replaces the list with the "ListOpcObjs" children of aXMLParent (the root of a
    // binding file), then sorts it. A required attribute that is missing or does not
    // convert raises classlib::Exception naming aFileName; the objects read before it stay.
    void LoadFromXML(const pugi::xml_node &aXMLParent, const QString &aFileName = QString());
    // Rewrites the "ListOpcObjs" children of aXMLParent in list order, where the first old
    // one stood; everything inside an object element is made anew.
    void SaveToXML(pugi::xml_node aXMLParent) const;
    // Halving search; aIndex is the object's index or, on a miss, the insert position.
    TzovOpcObj *GetOpcObjOverNameDynObj(const QString &aNameObj, int &aIndex) const;
    TzovOpcObj *GetOpcObjOverNameDynObj(const QString &aNameObj) const;
};
