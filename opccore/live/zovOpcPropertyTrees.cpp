/*
 * Builds the flat, depth-first property list for one object. ReadObjProperties clears the list and
 * hands the object, by class, to one of three readers. Each reader appends a node before any nodes
 * below it and links them to it through the parent pointer, so a node's subtree directly follows
 * it. Component reading recurses into held embedded frames and persistent non-component objects,
 * carrying the chain of objects being read so that a self-holding object is not followed again.
 * Schematic reading recurses into group parameters, and GetPropFullName rebuilds a node's dotted
 * name from its parent chain.
 */
#include "opccore/live/zovOpcPropertyTrees.h"

#include "components/basic/zovCommon.h"
#include "components/schematic/zovOrsan.h"
#include "components/svgpanel/zovSvg.h"
#include "components/svgpanel/zovSvgStructure.h"
#include "opccore/client/zovOpcCommonHelpers.h"
#include "platform/classlib/Component.h"
#include "platform/classlib/PropertyPath.h"
#include "platform/schematic/Document.h"

#include <algorithm>

// --- TzovOpcObjProperty --------------------------------------------------------------------

TzovOpcObjProperty::TzovOpcObjProperty(const QString &aName, int aTypeKind, const QString &aNameType,
                                       const QString &aDescription, TzovOpcObjProperty *aParentProperty)
    : fName(aName), fNameType(aNameType), fTypeKind(aTypeKind), fDescription(aDescription),
      fParentProperty(aParentProperty)
{
}

// Each ancestor is put in front, nearest first. "Size" under "Font", whose parent is null, gives
// "Font.Size"; a null aParentProperty returns aName unchanged.
QString TzovOpcObjProperty::GetPropFullName(const QString &aName, const TzovOpcObjProperty *aParentProperty)
{
    QString result = aName;
    for (const TzovOpcObjProperty *p = aParentProperty; p; p = p->ParentProperty())
        result = p->Name() + QLatin1Char('.') + result;
    return result;
}

// --- TzovOpcObjectProperties ---------------------------------------------------------------

TzovOpcObjProperty *TzovOpcObjectProperties::append(TzovOpcObjProperty *aProperty)
{
    // The list is built owning, so the node appended here is freed with the list.
    Add(aProperty);
    return aProperty;
}

void TzovOpcObjectProperties::ReadObjProperties(QObject *aObject)
{
    // The list is cleared first, so reading again replaces the nodes instead of adding to them.
    Clear();
    if (!aObject)
        return;
    // The class name is checked first, then the cast. If the name matches but the cast fails, the
    // object falls through to component reading.
    if (CheckParentClass(aObject, "TzovSvgObj")) {
        if (auto *svgObj = qobject_cast<TzovSvgObj *>(aObject)) {
            ReadSvgObjProperties(svgObj);
            return;
        }
    } else if (CheckParentClass(aObject, "TzovOrsanObj")) {
        if (auto *orsanObj = qobject_cast<TzovOrsanObj *>(aObject)) {
            ReadOrsanProperties(orsanObj, nullptr);
            return;
        }
    }
    ReadVclObjProperties(aObject, nullptr);
}

void TzovOpcObjectProperties::ReadVclObjProperties(QObject *aObject, TzovOpcObjProperty *aParentProperty)
{
    // Each top-level call starts with an empty chain of objects.
    QList<const QObject *> path;
    readVcl(aObject, aParentProperty, path);
}

void TzovOpcObjectProperties::readVcl(QObject *aObject, TzovOpcObjProperty *aParentProperty,
                                      QList<const QObject *> &aPath)
{
    if (!aObject)
        return;
    // An object that (directly or not) holds itself is listed once, not followed for ever.
    if (aPath.contains(aObject))
        return;
    // The path holds only the chain currently being read and is popped at the end. An object held
    // by two sibling properties is therefore expanded under both; only a cycle back into the chain
    // is cut.
    aPath.append(aObject);

    // Names are compared case-insensitively, and the stable sort keeps names equal in that
    // comparison in their published order.
    QList<QMetaProperty> properties = classlib::publishedProperties(aObject);
    std::stable_sort(properties.begin(), properties.end(), [](const QMetaProperty &a, const QMetaProperty &b) {
        return QString::fromLatin1(a.name()).compare(QString::fromLatin1(b.name()), Qt::CaseInsensitive) < 0;
    });

    for (const QMetaProperty &p : properties) {
        const int kind = classlib::typeKindOf(p);
        // Method-typed (event) properties get no node.
        if (kind == classlib::tkMethod)
            continue;
        // The node is appended before any recursion, so the nodes of the held object come right
        // after it and point to it.
        TzovOpcObjProperty *node = append(new TzovOpcObjProperty(QString::fromLatin1(p.name()), kind,
                                                                 classlib::typeNameOf(p), QString(), aParentProperty));
        // Only class-typed properties holding an object can be expanded; all others stay leaves.
        if (kind != classlib::tkClass || !classlib::isObjectProperty(p))
            continue;
        QObject *held = p.read(aObject).value<QObject *>();
        if (!held)
            continue;
        const classlib::ComponentBase *component = classlib::componentOf(held);
        const bool embeddedFrame = component && (component->componentState() & classlib::csInline);
        const bool persistent = !component && classlib::persistentOf(held);
        // An inline component (embedded frame) or a persistent object that is not a component is
        // followed. Any other component is listed but not expanded.
        if (embeddedFrame || persistent)
            readVcl(held, node, aPath);
    }
    aPath.removeLast();
}

void TzovOpcObjectProperties::ReadSvgObjProperties(TzovSvgObj *aSvgObj)
{
    if (!aSvgObj)
        return;
    for (const TzovSvgPropertyBase &entry : TzovSvg::ListSvgProps()) {
        bool ok = false;
        // The value is read only to learn whether the element answers the property. Properties it
        // does not answer get no node.
        GetSvgObjPropValue(aSvgObj->Panel(), entry.name, aSvgObj->NodeId(), ok);
        if (!ok)
            continue;
        // SVG properties are flat: no parent, and no description.
        append(new TzovOpcObjProperty(entry.name, int(entry.typeKind), svgTypePropertyName(entry.typeProperty),
                                      QString(), nullptr));
    }
}

void TzovOpcObjectProperties::ReadOrsanProperties(TzovOrsanObj *aOrsanObj, TzovOpcObjProperty *aParentProperty)
{
    if (!aOrsanObj)
        return;
    const schematic::Object *object = aOrsanObj->Intf();
    // An object without a schematic interface or parameters adds nothing.
    if (object && object->params())
        fillParams(object->params(), aParentProperty);
}

void TzovOpcObjectProperties::fillParams(const schematic::Params *aParams, TzovOpcObjProperty *aParentProperty)
{
    for (int i = 0; i < aParams->count(); ++i) {
        const schematic::Param *param = aParams->item(i);
        if (!param)
            continue;
        const schematic::ParamInfo info = param->info();
        // Parameters without a name or without the published flag are skipped.
        if (info.name.isEmpty() || !(info.flags & schematic::ParamFlag::Published))
            continue;
        const bool isArray = info.flags & schematic::ParamFlag::Array;
        // Array elements are numbered from 1. With arrayLength 3 and labels "", "B", "", the nodes
        // are "Name[1]", "Name[B]", "Name[3]".
        const int count = isArray ? info.arrayLength : 1;
        const int typeKind = orsanAttributeTypeToTypeKind(int(info.kind), info.flags);
        for (int k = 1; k <= count; ++k) {
            QString name = info.name;
            if (isArray) {
                QString label = param->label(k);
                if (label.isEmpty())
                    label = QString::number(k);
                name += QLatin1Char('[') + label + QLatin1Char(']');
            }
            TzovOpcObjProperty *node =
                append(new TzovOpcObjProperty(name, typeKind, QString(), info.description, aParentProperty));
            // For a group, the members are looked up in the same parameter set by the group's name
            // and placed under each element node. An array of groups therefore repeats the members
            // under every element.
            if (info.kind == schematic::ParamKind::Group)
                if (const schematic::Params *members = aParams->group(info.name))
                    fillParams(members, node);
        }
    }
}
