/*
 * Gives the OPC core shared helpers for time and error codes, creating server objects, reading and
 * writing properties by path, and walking the component tree. Property access first checks what
 * kind of object it has: a schematic object (TzovOrsanObj) is answered from its parameter list,
 * and any other object goes through classlib's property-path facade. SVG panels go through
 * whatever TzovOpcSvgAccess the services object holds at the time of the call. Form lookup climbs
 * parent widgets or owners, and a bound window counts as a form.
 */
#include "opccore/client/zovOpcCommonHelpers.h"
#include "platform/classlib/Services.h"

#include "components/basic/zovCommon.h"
#include "components/schematic/zovOrsan.h"
#include "platform/classlib/Component.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/SettingsStore.h"
#include "platform/opcda/ServerRegistry.h"
#include "platform/schematic/Document.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include <cerrno>
#include <cstring>

namespace {

// Every value list built here joins its entries with CR LF, so callers get one value per line.
const QString kLineBreak = QStringLiteral("\r\n");

bool isOrsanObj(const QObject *aObject)
{
    return CheckParentClass(aObject, "TzovOrsanObj");
}

// A null object or an object with no parameter collection gives null. Callers treat that as "no
// such property" and never as an error.
schematic::Param *orsanParam(schematic::Object *aObject, const QString &aName)
{
    if (!aObject || !aObject->params())
        return nullptr;
    return aObject->params()->item(aName);
}

QString orsanParamText(const schematic::Param *aParam)
{
    QString text = aParam->value();
    // This only applies to a parameter of the kind and flag that orsanAttributeTypeToTypeKind
    // reads as a set. "[a;b]" becomes "a;b" and "[]" becomes "". The size check keeps a lone "["
    // from counting as both the opening and the closing bracket.
    if ((aParam->flags() & 8) && int(aParam->kind()) == 3 && text.size() > 1 && text.startsWith(QLatin1Char('[')) &&
        text.endsWith(QLatin1Char(']')))
        text = text.mid(1, text.size() - 2);
    return text;
}

QString orsanListText(const schematic::Param *aParam)
{
    // A list text "a;b;c" becomes "a", "b" and "c" on separate CR LF lines.
    return aParam->listText().split(QLatin1Char(';')).join(kLineBreak);
}

schematic::Object *orsanObjIntf(QObject *aObject)
{
    // This is null for any object that is not a TzovOrsanObj, and orsanParam then gives null as
    // well.
    auto *obj = qobject_cast<TzovOrsanObj *>(aObject);
    return obj ? obj->Intf() : nullptr;
}

bool isForm(const QObject *aObject)
{
    return CheckParentClass(aObject, "TForm") || IsBoundWindow(aObject);
}

bool isFormOrFrame(const QObject *aObject)
{
    return isForm(aObject) || CheckParentClass(aObject, "TFrame");
}

bool isDesignedOrDestroyed(QObject *aComponent)
{
    // An object with no classlib component record counts as neither designed nor destroyed, so
    // writes to it go ahead.
    const classlib::ComponentBase *c = classlib::componentOf(aComponent);
    return c && (c->isDesigning() || c->isDestroying());
}

bool computeIntoIde()
{
    // Only the file name of the running executable is compared, after upper-casing, so its letter
    // case makes no difference.
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUpper();
    return exe == QLatin1String("BDS.EXE");
}

} // namespace

// --- time, errors, requested type -----------------------------------------------------

classlib::TDateTime FileTimeToLocalDateTime(quint64 aFileTime)
{
    return classlib::fileTimeToLocalDateTime(aFileTime);
}

int ScodeCode(opcda::HResult aResult)
{
    // For example, 0x80070005 gives 5.
    return int(quint32(aResult) & 0xFFFF);
}

QString GetSystemError(int aCode)
{
    return QString::fromLocal8Bit(std::strerror(aCode));
}

QString GetSystemError()
{
    return GetSystemError(errno);
}

quint16 GetRequestedType(bool aAsString)
{
    return aAsString ? quint16(classlib::VT_BSTR) : quint16(classlib::VT_EMPTY);
}

// --- creation ------------------------------------------------------------------------------

std::shared_ptr<opcda::Unknown> CreateComObject(const QUuid &aClassId, opcda::HResult &aResult)
{
    // An empty machine name asks the registry to create the object on this computer.
    return CreateRemoteComObject(QString(), aClassId, aResult);
}

std::shared_ptr<opcda::Unknown> CreateRemoteComObject(const QString &aMachineName, const QUuid &aClassId,
                                                      opcda::HResult &aResult)
{
    try {
        // The result is set to failure first, so that a throw from createInstance before it writes
        // aResult still leaves a failure code.
        aResult = opcda::E_FAIL;
        auto object = opcda::ServerRegistry::instance().createInstance(aClassId, aMachineName, aResult);
        if (opcda::failed(aResult))
            return nullptr;
        // The registry may report success but return no object; that case is turned into
        // E_NOINTERFACE.
        if (!object)
            aResult = opcda::E_NOINTERFACE;
        return object;
    } catch (...) {
        classlib::logMessage(classlib::Severity::Warning, QStringLiteral("opc"),
                             QStringLiteral("Server %1 on \"%2\" not created: %3")
                                 .arg(aClassId.toString(), aMachineName, classlib::describe(std::current_exception())));
        // A failure code the registry already set is kept. Only a success code is replaced, so the
        // caller never sees success together with a null object.
        if (opcda::succeeded(aResult))
            aResult = opcda::E_FAIL;
        return nullptr;
    }
}

// --- property access -------------------------------------------------------------------------

TzovOpcSvgAccess *opcSvgAccess()
{
    return classlib::services().get<TzovOpcSvgAccess>();
}

bool IsHasProperty(QObject *aObject, const QString &aPath)
{
    if (!aObject)
        return false;
    if (isOrsanObj(aObject))
        return orsanParam(orsanObjIntf(aObject), aPath) != nullptr;
    return classlib::hasProperty(aObject, aPath);
}

std::optional<classlib::ResolvedProperty> GetPropInfo(QObject *aObject, const QString &aPath)
{
    if (!aObject)
        return std::nullopt;
    return classlib::resolvePropertyPath(aObject, aPath);
}

QVariant GetObjPropValue(QObject *aObject, const QString &aPath, bool &aOk)
{
    aOk = false;
    if (!aObject)
        return QVariant();
    if (isOrsanObj(aObject)) {
        const schematic::Param *param = orsanParam(orsanObjIntf(aObject), aPath);
        // A missing parameter answers an empty string with aOk still false.
        if (!param)
            return QString();
        aOk = true;
        return orsanParamText(param);
    }
    // SVG element objects are answered by the back-end their module registers.
    return GetVclObjPropValue(aObject, aPath, aOk);
}

QVariant GetVclObjPropValue(QObject *aObject, const QString &aPath, bool &aOk)
{
    aOk = false;
    if (!aObject)
        return QVariant();
    bool ok = false;
    QVariant value = classlib::propertyValue(aObject, aPath, &ok);
    aOk = ok;
    // On failure the answer is an invalid value, never a partly read one.
    return ok ? value : QVariant();
}

void SetVclObjPropValue(QObject *aComponent, const QString &aPath, const QVariant &aValue)
{
    // The checks run from cheapest to dearest, and any failure returns without a write or an
    // error.
    if (!aComponent || isDesignedOrDestroyed(aComponent) || !classlib::hasProperty(aComponent, aPath))
        return;
    const int kind = classlib::propertyTypeKind(aComponent, aPath);
    // A number is never taken as an object reference.
    if (kind == classlib::tkClass)
        return;
    QString text = aValue.toString();
    // Boolean text is recased, so "TRUE" or "true" is written as "True". Any other enumeration
    // text is passed on as it is.
    if (kind == classlib::tkEnumeration) {
        const QString lower = text.toLower();
        if (lower == QLatin1String("true"))
            text = QStringLiteral("True");
        else if (lower == QLatin1String("false"))
            text = QStringLiteral("False");
    }
    classlib::setPropertyText(aComponent, aPath, text);
}

QVariant GetSvgObjPropValue(QObject *aSvgPanel, const QString &aPropName, const QString &aSvgId, bool &aOk)
{
    aOk = false;
    TzovOpcSvgAccess *access = opcSvgAccess();
    // Without a registered access or a panel the answer is the number 0 with aOk false, not an
    // invalid value.
    if (!access || !aSvgPanel)
        return 0;
    return access->getProperty(aSvgPanel, aPropName, aSvgId, aOk);
}

bool SetSvgObjPropValue(QObject *aSvgPanel, const QString &aPropName, const QString &aSvgId, const QVariant &aValue,
                        bool aApplyForSubElements)
{
    TzovOpcSvgAccess *access = opcSvgAccess();
    if (!access || !aSvgPanel)
        return false;
    return access->setProperty(aSvgPanel, aPropName, aSvgId, aValue, aApplyForSubElements);
}

bool GetSvgObjVisible(QObject *aSvgPanel, const QString &aSvgId)
{
    TzovOpcSvgAccess *access = opcSvgAccess();
    if (!access || !aSvgPanel)
        return false;
    return access->visible(aSvgPanel, aSvgId);
}

QString GetOrsanObjPropValue(TzovOrsanPanel *aPanel, const QString &aParamName, const QString &aBindingId, bool &aOk)
{
    aOk = false;
    if (!aPanel)
        return QString();
    // getOrsanObjOverId may find nothing; orsanParam then answers null and the call reports
    // failure.
    const schematic::Param *param = orsanParam(aPanel->getOrsanObjOverId(aBindingId), aParamName);
    if (!param)
        return QString();
    aOk = true;
    return orsanParamText(param);
}

bool SetOrsanObjPropValue(TzovOrsanPanel *aPanel, const QString &aParamName, const QString &aBindingId,
                          const QVariant &aValue)
{
    if (!aPanel)
        return false;
    schematic::Param *param = orsanParam(aPanel->getOrsanObjOverId(aBindingId), aParamName);
    if (!param)
        return false;
    // The value is stored as its text, whatever its type.
    param->setValue(aValue.toString());
    return true;
}

int PropType(QObject *aObject, const QString &aPath)
{
    if (!aObject)
        return classlib::tkUnknown;
    if (isOrsanObj(aObject)) {
        const schematic::Param *param = orsanParam(orsanObjIntf(aObject), aPath);
        // A missing parameter gives tkUnknown, just as a null object does.
        return param ? orsanAttributeTypeToTypeKind(int(param->kind()), param->flags()) : int(classlib::tkUnknown);
    }
    return classlib::propertyTypeKind(aObject, aPath);
}

QString NameType(QObject *aObject, const QString &aPath)
{
    // Schematic objects have no type names, so they answer empty.
    if (!aObject || isOrsanObj(aObject))
        return QString();
    return classlib::propertyTypeName(aObject, aPath);
}

QString GetPossibleValues(QObject *aObject, const QString &aPath)
{
    if (!aObject)
        return QString();
    if (isOrsanObj(aObject)) {
        const schematic::Param *param = orsanParam(orsanObjIntf(aObject), aPath);
        return param ? orsanListText(param) : QString();
    }
    switch (classlib::propertyTypeKind(aObject, aPath)) {
    case classlib::tkEnumeration:
        return GetEnumNameList(aObject, aPath);
    case classlib::tkSet:
        return GetSetNameList(aObject, aPath);
    default:
        return QString();
    }
}

QString GetEnumNameList(QObject *aObject, const QString &aPath)
{
    if (!aObject)
        return QString();
    // A WordBool property is offered as False/True even though its type kind is not an
    // enumeration.
    if (classlib::propertyTypeName(aObject, aPath) == QLatin1String("WordBool"))
        return QStringLiteral("False") + kLineBreak + QStringLiteral("True");
    if (classlib::propertyTypeKind(aObject, aPath) != classlib::tkEnumeration)
        return QString();
    return classlib::propertyPossibleValues(aObject, aPath).join(kLineBreak);
}

QString GetSetNameList(QObject *aObject, const QString &aPath)
{
    if (!aObject || classlib::propertyTypeKind(aObject, aPath) != classlib::tkSet)
        return QString();
    return classlib::propertyPossibleValues(aObject, aPath).join(kLineBreak);
}

int orsanAttributeTypeToTypeKind(int aKind, int aFlags)
{
    switch (aKind) {
    case 1:
    case 2:
        return classlib::tkInteger;
    case 3:
        // Flag bit 8 turns a kind-3 choice into a set. This matches the brackets that
        // orsanParamText removes.
        return (aFlags & 8) ? classlib::tkSet : classlib::tkEnumeration;
    case 4:
        return classlib::tkFloat;
    case 5:
        return classlib::tkString;
    case 6:
    case 7:
        return classlib::tkClass;
    case 8:
        return classlib::tkEnumeration;
    default:
        return classlib::tkUnknown;
    }
}

QString CursorToString(int aCursor)
{
    // -64 is checked before the identifier table, so it gets this name whatever the table holds.
    if (aCursor == -64)
        return QStringLiteral("crNoChange");
    if (const classlib::IntegerIdents *idents = classlib::integerIdentsFor(QStringLiteral("TCursor"))) {
        QString ident;
        // The table or its converter may be missing. In that case, or when the value has no
        // identifier, the cursor is given as its number, for example "5".
        if (idents->toIdent && idents->toIdent(aCursor, ident))
            return ident;
    }
    return QString::number(aCursor);
}

// --- component tree ------------------------------------------------------------------------------

bool IsBoundWindow(const QObject *aObject)
{
    // All three checks must hold. A widget that is not a window, or that lacks the "BoundForm"
    // class info, is not a bound window.
    return aObject && aObject->isWidgetType() && static_cast<const QWidget *>(aObject)->isWindow() &&
           aObject->metaObject()->indexOfClassInfo("BoundForm") >= 0;
}

QWidget *GetHeadForm(QObject *aComponent)
{
    if (!aComponent)
        return nullptr;
    if (auto *control = qobject_cast<QWidget *>(aComponent)) {
        QWidget *top = control;
        // The climb stops at the first bound window, so a dialog with a parent is its own head
        // form. A top that is not a form gives null, not the top widget.
        while (top->parentWidget() && !IsBoundWindow(top))
            top = top->parentWidget();
        return isForm(top) ? top : nullptr;
    }
    QObject *owner = classlib::ownerOf(aComponent);
    // For a non-widget, the search moves to the owner only when the owner is itself a form;
    // otherwise the answer is null.
    return owner && isForm(owner) ? GetHeadForm(owner) : nullptr;
}

QWidget *GetParentFormOrFrame(QObject *aComponent)
{
    if (!aComponent)
        return nullptr;
    if (auto *control = qobject_cast<QWidget *>(aComponent)) {
        // The search starts at the parent, so a form or frame passed in is never its own answer.
        for (QWidget *p = control->parentWidget(); p; p = p->parentWidget()) {
            if (isFormOrFrame(p))
                return p;
        }
        return nullptr;
    }
    QObject *owner = classlib::ownerOf(aComponent);
    // An owner that passes isFormOrFrame but is not a QWidget gives null through the cast.
    return owner && isFormOrFrame(owner) ? qobject_cast<QWidget *>(owner) : nullptr;
}

// --- XML and installation ---------------------------------------------------------------------

bool IsHasChildXmlNodeName(const pugi::xml_node &aNode, const QString &aName)
{
    const QByteArray name = aName.toUtf8();
    for (pugi::xml_node child = aNode.first_child(); child; child = child.next_sibling()) {
        // Only element nodes are compared, by their UTF-8 bytes and with letter case kept, so
        // "Item" does not match "item". Text and comment nodes are skipped.
        if (child.type() == pugi::node_element && name == child.name())
            return true;
    }
    return false;
}

QString GetRootPath()
{
    // This reads a different key path from getZovBinPath.
    return classlib::SettingsStore::machine().readString(QStringLiteral("SOFTWARE\\ZOV\\Fennik3"),
                                                         QStringLiteral("RootDir"));
}

QString getZovBinPath()
{
    const QString root =
        classlib::SettingsStore::machine().readString(QStringLiteral("SoftWare\\ZOV"), QStringLiteral("RootDir"));
    // Without this check, QDir("").filePath would give a bare "bin".
    if (root.isEmpty())
        return QString();
    return QDir(root).filePath(QStringLiteral("bin"));
}

bool IntoIDE()
{
    // The check is computed once, on the first call; C++ makes the local static's initialisation
    // thread-safe.
    static const bool flag = computeIntoIde();
    return flag;
}
