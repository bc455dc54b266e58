#pragma once
// The property tree of one bound object, for the binding designer's property picker: a flat
// list of nodes with parent links, each node directly followed by the nodes below it (depth
// first). A component gives its published properties, an SVG element the properties of the
// engine's property table that it answers, a schematic object its parameters. The designer
// reads each node's current value by its dotted full name (GetPropFullName) through the
// common property readers. No widget is needed.

#include "components/basic/zovListTemplate.h"
#include "kelmond_export.h"

#include <QList>
#include <QString>
#include <QtGlobal>

class QObject;
class TzovOrsanObj;
class TzovSvgObj;

namespace schematic {
class Params;
}

class KELMOND_EXPORT TzovOpcObjProperty {
public:
    TzovOpcObjProperty(const QString &aName, int aTypeKind, const QString &aNameType, const QString &aDescription,
                       TzovOpcObjProperty *aParentProperty);
    virtual ~TzovOpcObjProperty() = default;

    // The property or parameter name ("Size", "Тип[2]").
    const QString &Name() const { return fName; }
    // The type's name for a component property, the property kind's member name for an SVG
    // property ("tpPenColor"), empty for a schematic parameter.
    const QString &NameType() const { return fNameType; }
    // The class library's type kind (classlib::TypeKind numbers).
    int TypeKind() const { return fTypeKind; }
    // Only schematic parameters have one.
    const QString &Description() const { return fDescription; }
    // The node whose object this property belongs to; not owned.
    TzovOpcObjProperty *ParentProperty() const { return fParentProperty; }

    // aName preceded by the names of aParentProperty and its ancestors, each followed by
    // ".": "Font" and "Size" give "Font.Size".
    static QString GetPropFullName(const QString &aName, const TzovOpcObjProperty *aParentProperty);
    QString FullName() const { return GetPropFullName(fName, fParentProperty); }

private:
    QString fName;
    QString fNameType;
    int fTypeKind;
    QString fDescription;
    TzovOpcObjProperty *fParentProperty;
};

class TzovOpcSvgObjProperty : public TzovOpcObjProperty {
public:
    using TzovOpcObjProperty::TzovOpcObjProperty;
};

class TzovOpcVclObjProperty : public TzovOpcObjProperty {
public:
    using TzovOpcObjProperty::TzovOpcObjProperty;
};

// Owning, in reading order.
class KELMOND_EXPORT TzovOpcObjectProperties : public TzovListTemplate<TzovOpcObjProperty> {
public:
    TzovOpcObjectProperties() : TzovListTemplate(true) {}

    // Clears the list, then reads the object: an SVG element object ("TzovSvgObj"), a
    // schematic object ("TzovOrsanObj"), anything else as a component; nothing for none.
    // An error ends the reading and keeps the nodes read so far.
    void ReadObjProperties(QObject *aObject);
    // Appends the published properties except events, sorted by name; a property holding an
    // embedded frame or a persistent object that is not a component (a font) is followed by
    // that object's nodes; a referenced component is not expanded.
    void ReadVclObjProperties(QObject *aObject, TzovOpcObjProperty *aParentProperty = nullptr);
    // Appends, in the engine table's order, the properties whose value the element answers.
    void ReadSvgObjProperties(TzovSvgObj *aSvgObj);
    // Appends the published parameters: an array gives one node per element ("Name[label]",
    // the element's number when it has no label), a group its node followed by its members.
    void ReadOrsanProperties(TzovOrsanObj *aOrsanObj, TzovOpcObjProperty *aParentProperty = nullptr);

private:
    TzovOpcObjProperty *append(TzovOpcObjProperty *aProperty);
    void readVcl(QObject *aObject, TzovOpcObjProperty *aParentProperty, QList<const QObject *> &aPath);
    void fillParams(const schematic::Params *aParams, TzovOpcObjProperty *aParentProperty);
};
