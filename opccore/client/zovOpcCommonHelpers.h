#pragma once
// Free routines that the core, the binding designer and the property trees share: time and
// error conversions, creation of server objects here or on another computer, property
// access by path on components, SVG elements and schematic objects, the head form of a
// component, and the two root folders of the per-machine settings.
//
// Component properties go through the property-path facade of classlib. SVG elements are
// served by whoever installs the SVG access below (the SVG panel module); until then their
// reads fail and their writes do nothing. An SVG element object (class "TzovSvgObj") is read
// through the facade, where the SVG panel module registers its back-end.

#include "kelmond_export.h"
#include "opccore/model/zovOpcCoreCommon.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/PropertyPath.h"
#include "platform/opcda/OpcInterfaces.h"

#include <QString>
#include <QUuid>
#include <QVariant>

#include <memory>
#include <pugixml.hpp>

class QWidget;
class TzovOrsanPanel;

// --- time, errors, requested type -----------------------------------------------------

// A server's FILETIME (UTC) as local date and time, with the zone's offset at that instant.
KELMOND_EXPORT classlib::TDateTime FileTimeToLocalDateTime(quint64 aFileTime);
// The low 16 bits of a result code.
KELMOND_EXPORT int ScodeCode(opcda::HResult aResult);
// The operating system's text for an error number; without argument for errno.
KELMOND_EXPORT QString GetSystemError(int aCode);
KELMOND_EXPORT QString GetSystemError();
// 8 (text) when the subscriber wants the value as text, else 0 (the server's own type).
KELMOND_EXPORT quint16 GetRequestedType(bool aAsString);

// --- creation of server objects ---------------------------------------------------------

// In this process; null on failure, with aResult telling why. Never throws.
KELMOND_EXPORT std::shared_ptr<opcda::Unknown> CreateComObject(const QUuid &aClassId, opcda::HResult &aResult);
// On aMachineName: this computer (empty, or its own name in any letter case) creates here;
// another computer goes through the registry's remote creator (the bridge transport), and
// without one fails as an unreachable host does. Null on failure. Never throws.
KELMOND_EXPORT std::shared_ptr<opcda::Unknown> CreateRemoteComObject(const QString &aMachineName, const QUuid &aClassId,
                                                                     opcda::HResult &aResult);

// --- property access by path -------------------------------------------------------------

// What the SVG panel module offers for elements addressed by panel and element id.
class KELMOND_EXPORT TzovOpcSvgAccess {
public:
    virtual ~TzovOpcSvgAccess() = default;
    // Raise classlib::Exception for a name the SVG property table does not have.
    virtual QVariant getProperty(QObject *aPanel, const QString &aPropName, const QString &aSvgId, bool &aOk) = 0;
    virtual bool setProperty(QObject *aPanel, const QString &aPropName, const QString &aSvgId, const QVariant &aValue,
                             bool aApplyForSubElements) = 0;
    // The element's visibility; false when the panel cannot read it.
    virtual bool visible(QObject *aPanel, const QString &aSvgId) = 0;
};
// The access registered with the services object (services().set<TzovOpcSvgAccess>(), not
// owned), or null.
KELMOND_EXPORT TzovOpcSvgAccess *opcSvgAccess();

// True when the path resolves to a property of the object (any kind of bound object).
KELMOND_EXPORT bool IsHasProperty(QObject *aObject, const QString &aPath);
// The last property of a component path; none when the path does not resolve.
KELMOND_EXPORT std::optional<classlib::ResolvedProperty> GetPropInfo(QObject *aObject, const QString &aPath);
// By the kind of object: schematic object, SVG element, otherwise component.
KELMOND_EXPORT QVariant GetObjPropValue(QObject *aObject, const QString &aPath, bool &aOk);
// Enumerations and sets as their names; a class-typed property gives an invalid value with
// aOk true.
KELMOND_EXPORT QVariant GetVclObjPropValue(QObject *aObject, const QString &aPath, bool &aOk);
// Sets a component property from a value: "true"/"false" in any letter case for a Boolean,
// any other value as its text. Nothing while the component is designed or destroyed, when
// the path does not resolve, or for a class-typed property (an object is never made from a
// value). A value that does not fit raises classlib::Exception.
KELMOND_EXPORT void SetVclObjPropValue(QObject *aComponent, const QString &aPath, const QVariant &aValue);
KELMOND_EXPORT QVariant GetSvgObjPropValue(QObject *aSvgPanel, const QString &aPropName, const QString &aSvgId,
                                           bool &aOk);
KELMOND_EXPORT bool SetSvgObjPropValue(QObject *aSvgPanel, const QString &aPropName, const QString &aSvgId,
                                       const QVariant &aValue, bool aApplyForSubElements);
KELMOND_EXPORT bool GetSvgObjVisible(QObject *aSvgPanel, const QString &aSvgId);
// A parameter of the schematic object with that binding id; a choice set stored as "[a;b]"
// is read without its brackets.
KELMOND_EXPORT QString GetOrsanObjPropValue(TzovOrsanPanel *aPanel, const QString &aParamName,
                                            const QString &aBindingId, bool &aOk);
KELMOND_EXPORT bool SetOrsanObjPropValue(TzovOrsanPanel *aPanel, const QString &aParamName, const QString &aBindingId,
                                         const QVariant &aValue);
KELMOND_EXPORT int PropType(QObject *aObject, const QString &aPath);
KELMOND_EXPORT QString NameType(QObject *aObject, const QString &aPath);
// One value per line, lines joined by CR LF; empty when the property has no value list.
KELMOND_EXPORT QString GetPossibleValues(QObject *aObject, const QString &aPath);
KELMOND_EXPORT QString GetEnumNameList(QObject *aObject, const QString &aPath);
KELMOND_EXPORT QString GetSetNameList(QObject *aObject, const QString &aPath);
// The type kind of a schematic parameter from its information kind and flags.
KELMOND_EXPORT int orsanAttributeTypeToTypeKind(int aKind, int aFlags);
// "crNoChange" for -64, else the cursor's identifier, or its number as text.
KELMOND_EXPORT QString CursorToString(int aCursor);

// --- component tree --------------------------------------------------------------------

// For a control the top of its parent chain when that is a form; for another component the
// head form of its owner when the owner is a form; else null.
KELMOND_EXPORT QWidget *GetHeadForm(QObject *aComponent);
// A window that is not a TForm but is bound like one, through the project's binding of its
// class: it declares Q_CLASSINFO("BoundForm", "true"). It is its own head form even when it
// has a parent (a dialog owned by another window).
KELMOND_EXPORT bool IsBoundWindow(const QObject *aObject);
// The nearest form or frame above a control (itself excluded), or a component's owner when
// that is one; else null.
KELMOND_EXPORT QWidget *GetParentFormOrFrame(QObject *aComponent);

// --- XML and installation -----------------------------------------------------------------

// True when a direct child element has exactly that name.
KELMOND_EXPORT bool IsHasChildXmlNodeName(const pugi::xml_node &aNode, const QString &aName);
// "RootDir" of "SOFTWARE\ZOV\Fennik3" in the machine settings; empty when absent.
KELMOND_EXPORT QString GetRootPath();
// "RootDir" of "SoftWare\ZOV" followed by the folder "bin"; empty when that value is
// missing or empty (never a bare "bin" at the file system's root).
KELMOND_EXPORT QString getZovBinPath();
// Whether the process is the development environment; never, here, but computed as the
// system always did.
KELMOND_EXPORT bool IntoIDE();
