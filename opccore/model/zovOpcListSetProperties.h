#pragma once
// The property values of a set-rule state: which property of the bound object gets which
// value while the state is active ("ListSetProp" elements of a binding file).

#include "components/basic/zovListTemplate.h"
#include "opcmodel_export.h"

#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>
#include <QtGlobal>

#include <pugixml.hpp>

// The parts of a property value that name the property: the same on every element of a
// binding that sets that property, so the values read from one file share them (a large
// project has tens of thousands of values); a value that changes one gets its own copy.
struct OPCMODEL_EXPORT TzovOpcPropertyDescription : public QSharedData {
    QString name;
    QString nameType;
    QString possibleValues;
    quint16 typeKind = 0;
};

class OPCMODEL_EXPORT TzovOpcSetProperty {
public:
    TzovOpcSetProperty(const QString &aNameType, quint16 aTypeKind, const QString &aName, const QString &aValue,
                       const QString &aPossibleValues, bool aIsPass);
    // Shares aDescription with the other values made with it.
    TzovOpcSetProperty(QSharedDataPointer<TzovOpcPropertyDescription> aDescription, const QString &aValue,
                       bool aIsPass);

    // The property set on the object; fixed once made.
    const QString &Name() const { return m_description->name; }
    // The value set; "$" alone stands for the item's value, other text is a pattern for it.
    const QString &Value() const { return fValue; }
    void setValue(const QString &aValue) { fValue = aValue; }
    // The class library's type kind of the property (0 unknown, 1 integer, 3 enumeration,
    // 4 floating point, 10 ANSI string, ...); the designer picks its editor by it.
    quint16 TypeKind() const { return m_description->typeKind; }
    void setTypeKind(quint16 aTypeKind);
    // Type name of the property; fixed once made.
    const QString &NameType() const { return m_description->nameType; }
    // The allowed values, one per line, for the designer's lists.
    const QString &PossibleValues() const { return m_description->possibleValues; }
    void setPossibleValues(const QString &aValue);
    // The state leaves this property to the next active state.
    bool IsPass() const { return fIsPass; }
    void setIsPass(bool aValue) { fIsPass = aValue; }

private:
    QSharedDataPointer<TzovOpcPropertyDescription> m_description;
    QString fValue;
    bool fIsPass;
};

// Owning, in file order.
class OPCMODEL_EXPORT TzovOpcListSetProperties : public TzovListTemplate<TzovOpcSetProperty> {
public:
    TzovOpcListSetProperties() : TzovListTemplate(true) {}

    // Replaces the list with the "ListSetProp" children of aXMLState. A required attribute
    // that is missing or does not convert raises classlib::Exception naming aFileName; the
    // entries before it stay.
    void LoadFromXML(const pugi::xml_node &aXMLState, const QString &aFileName = QString());
    // Rewrites the "ListSetProp" children of aXMLState from the list.
    void SaveToXML(pugi::xml_node aXMLState) const;
};
