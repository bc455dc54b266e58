#pragma once
// Property access by dotted path ("Font.Color"), shared by streaming, the OPC core, the
// inspector and the designer. One facade, several back-ends: components (here) answer for
// every QObject; the SVG and schematic panels add theirs for their element objects.
//
// Values as text follow the class library: Booleans "True"/"False", enumerations by member
// name, sets "[a,b]", colours by identifier (clBtnFace) or "$00BBGGRR", other integers in
// decimal, floats with '.' (',' is read too).

#include "classlib_export.h"
#include <QMetaProperty>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace classlib {

class TextFormValue;

// The class library's TTypeKind numbers; binding files store them.
enum TypeKind : quint16 {
    tkUnknown = 0,
    tkInteger = 1,
    tkChar = 2,
    tkEnumeration = 3,
    tkFloat = 4,
    tkString = 5,
    tkSet = 6,
    tkClass = 7,
    tkMethod = 8,
    tkWChar = 9,
    tkLString = 10,
    tkWString = 11,
    tkVariant = 12,
    tkArray = 13,
    tkRecord = 14,
    tkInterface = 15,
    tkInt64 = 16,
    tkDynArray = 17,
    tkUString = 18,
    tkClassRef = 19,
    tkPointer = 20,
    tkProcedure = 21,
};
// "tkInteger" etc.; empty for numbers outside 0..21.
CLASSLIB_EXPORT QString typeKindName(int kind);

// A path resolved on a component: the object that holds the last property, and it.
struct CLASSLIB_EXPORT ResolvedProperty {
    QObject *object = nullptr;
    QMetaProperty property;
};
// Every part but the last must name a published property holding an object; the last a
// published property of that object. Names are compared ignoring case.
CLASSLIB_EXPORT std::optional<ResolvedProperty> resolvePropertyPath(QObject *object, const QString &path);
// The published properties of an object, in streaming order (inherited first).
CLASSLIB_EXPORT QList<QMetaProperty> publishedProperties(const QObject *object);
// A published property of the object's class by name ignoring case.
CLASSLIB_EXPORT std::optional<QMetaProperty> findPublishedProperty(const QObject *object, const QString &name);

// Facts about one property, for component properties (from their meta-type).
CLASSLIB_EXPORT TypeKind typeKindOf(const QMetaProperty &property);
CLASSLIB_EXPORT QString typeNameOf(const QMetaProperty &property); // "TColor", "Boolean", "Integer", "TAlign"
CLASSLIB_EXPORT bool isObjectProperty(const QMetaProperty &property);

// Conversions between a property's value and text.
CLASSLIB_EXPORT QString propertyValueToText(const QMetaProperty &property, const QVariant &value);
// Throws classlib::Exception("Недопустимое значение свойства") when the text does not fit.
CLASSLIB_EXPORT QVariant propertyValueFromText(const QMetaProperty &property, const QString &text);

// Conversions between a property's value and a text form value (for streaming).
CLASSLIB_EXPORT TextFormValue propertyValueToTextForm(const QMetaProperty &property, const QVariant &value);
CLASSLIB_EXPORT QVariant propertyValueFromTextForm(const QMetaProperty &property, const TextFormValue &value);

// Integer properties whose values have identifiers in files (TColor, TCursor,
// TFontCharset). Keyed by type name.
struct CLASSLIB_EXPORT IntegerIdents {
    std::function<bool(int value, QString &ident)> toIdent;
    std::function<bool(const QString &ident, int &value)> fromIdent;
};
CLASSLIB_EXPORT void registerIntegerIdents(const QString &typeName, IntegerIdents idents);
CLASSLIB_EXPORT const IntegerIdents *integerIdentsFor(const QString &typeName);

// One back-end of the facade: answers for the objects it accepts.
class CLASSLIB_EXPORT PropertyBackend {
public:
    virtual ~PropertyBackend() = default;
    virtual bool accepts(const QObject *object) const = 0;
    virtual bool hasProperty(QObject *object, const QString &path) const = 0;
    // Invalid variant and *ok false when the property does not exist; enumerations and
    // sets come as their names (sets without brackets), a class-typed property as an
    // invalid variant with *ok true.
    virtual QVariant value(QObject *object, const QString &path, bool *ok) const = 0;
    virtual QString text(QObject *object, const QString &path, bool *ok) const = 0;
    // Throws classlib::Exception for an unknown path or a value that does not fit.
    virtual void setText(QObject *object, const QString &path, const QString &text) const = 0;
    virtual int typeKind(QObject *object, const QString &path) const = 0;
    virtual QString typeName(QObject *object, const QString &path) const = 0;
    virtual QStringList possibleValues(QObject *object, const QString &path) const = 0;
};

// Back-ends are asked newest first; the component back-end answers for the rest.
CLASSLIB_EXPORT void registerPropertyBackend(std::shared_ptr<PropertyBackend> backend);
CLASSLIB_EXPORT void unregisterPropertyBackend(const std::shared_ptr<PropertyBackend> &backend);

// The facade.
CLASSLIB_EXPORT bool hasProperty(QObject *object, const QString &path);
CLASSLIB_EXPORT QVariant propertyValue(QObject *object, const QString &path, bool *ok = nullptr);
CLASSLIB_EXPORT QString propertyText(QObject *object, const QString &path, bool *ok = nullptr);
// An unknown path is an error, never a new dynamic property; a class-typed property is
// never set from text.
CLASSLIB_EXPORT void setPropertyText(QObject *object, const QString &path, const QString &text);
CLASSLIB_EXPORT int propertyTypeKind(QObject *object, const QString &path); // tkUnknown when unknown
CLASSLIB_EXPORT QString propertyTypeName(QObject *object, const QString &path);
// Enumeration member names (lowest first; "False", "True" for Booleans) or set member
// names; empty for other kinds.
CLASSLIB_EXPORT QStringList propertyPossibleValues(QObject *object, const QString &path);

} // namespace classlib
