/*
 * Finds and calls user functions by name. FindUserFunc starts at a component and works outward
 * through the frames and forms that enclose it. It takes the first published method whose name
 * matches without regard to case and whose parameter types match the moc-recorded signature of the
 * rule's kind. CallFunc has its caller rule fill in the parameter list and the values. It then
 * invokes the found method through the meta-object with pointers to its locals and hands value and
 * quality back to the rule. During the call, the rule's tag can be read through
 * zovOpcUserFuncObjTag.
 */
#include "opccore/model/zovOpcUserFunc.h"

#include "opccore/model/zovOpcBindingXml.h"
#include "opccore/model/zovOpcNames.h"
#include "platform/classlib/Component.h"

#include <QMetaObject>
#include <QObject>

using namespace zovOpcXml;

namespace {

const char *const kListArgs = "ListArgs";

// 0 while no call is running. UserFuncTagScope restores the outer value when calls nest.
qintptr g_userFuncObjTag = 0;

// The parameter lists of the two kinds of user function, as moc records them.
class UserFuncSignatures : public QObject {
    Q_OBJECT
public:
    // The bodies are never run. Only the parameter lists that moc records are used, as the
    // reference signatures.
    Q_INVOKABLE void setFunc(const QString &aFullRelativeOpcName, TzovOpcListParUserFunc *aListParUserFunc,
                             int aIndexParChange, bool aAllConnected, bool aAllChanged, classlib::Variant &aValue,
                             quint16 &aQuality, bool &aSetProperties)
    {
    }
    Q_INVOKABLE void writeFunc(const QString &aFullRelativeOpcName, TzovOpcListParUserFunc *aListParUserFunc,
                               int aIndexParChange, bool aAllConnected, bool aAllChanged,
                               classlib::Variant &aWriteValue, bool &aQualitySpecified, quint16 &aWriteQuality,
                               bool &aWriting)
    {
    }
};

QMetaMethod referenceMethod(TzovOpcTypeRule aTypeRule)
{
    const QMetaObject &meta = UserFuncSignatures::staticMetaObject;
    // Any rule type other than trWrite gets the set signature. The strings have to be spelled in
    // moc's normalized form for indexOfMethod to find them.
    return meta.method(meta.indexOfMethod(aTypeRule == trWrite
                                              ? "writeFunc(QString,TzovOpcListParUserFunc*,int,bool,bool,"
                                                "classlib::Variant&,bool&,quint16&,bool&)"
                                              : "setFunc(QString,TzovOpcListParUserFunc*,int,bool,bool,"
                                                "classlib::Variant&,quint16&,bool&)"));
}

// The type a parameter names: references by the referenced type's metatype where Qt knows
// the name (so "ushort&" and "quint16&" agree), other parameters by their metatype.
int parameterTypeId(const QMetaMethod &method, int index, bool &isReference)
{
    const QByteArray name = method.parameterTypeName(index);
    // For example "quint16&" is chopped to "quint16" and looked up by name. A name that Qt does
    // not know gives UnknownType.
    isReference = name.endsWith('&');
    if (!isReference)
        return method.parameterMetaType(index).id();
    return QMetaType::fromName(name.chopped(1)).id();
}

// Same parameter types, whatever typedefs the declaration spells them with.
bool sameParameters(const QMetaMethod &method, const QMetaMethod &reference)
{
    // A user function must return void and take exactly as many parameters as the reference.
    if (method.parameterCount() != reference.parameterCount() || method.returnType() != QMetaType::Void)
        return false;
    for (int i = 0; i < reference.parameterCount(); ++i) {
        // Identical spellings are accepted without any metatype lookup.
        if (method.parameterTypeName(i) == reference.parameterTypeName(i))
            continue;
        bool methodByReference = false;
        bool referenceByReference = false;
        const int a = parameterTypeId(method, i, methodByReference);
        const int b = parameterTypeId(reference, i, referenceByReference);
        // A type that cannot be resolved rejects the method even when both sides are unknown.
        // Passing by value on one side and by reference on the other also rejects it.
        if (a == QMetaType::UnknownType || a != b || methodByReference != referenceByReference)
            return false;
    }
    return true;
}

bool isFrameOrForm(const QObject *object)
{
    // Checked by class name through classlib, so the model needs no frame or form types.
    for (const char *name : {"TFrame", "TForm", "TCustomFrame", "TCustomForm"}) {
        if (classlib::inheritsClass(object, name))
            return true;
    }
    return false;
}

// The next frame or form around aComponent: for a control up its parents, for a
// non-visual component its owner when that is one.
QObject *enclosingFrameOrForm(QObject *aComponent)
{
    if (aComponent && aComponent->isWidgetType()) {
        // A widget's parent object is its parent widget: the model needs no widget header.
        for (QObject *p = aComponent->parent(); p; p = p->parent()) {
            if (isFrameOrForm(p))
                return p;
        }
        return nullptr;
    }
    // A non-visual component looks only at its direct owner and does not go any further.
    QObject *owner = classlib::ownerOf(aComponent);
    return isFrameOrForm(owner) ? owner : nullptr;
}

class UserFuncTagScope {
public:
    // Saves the tag that was current before, so a nested call does not lose the outer one.
    explicit UserFuncTagScope(qintptr tag) : m_saved(g_userFuncObjTag) { g_userFuncObjTag = tag; }
    ~UserFuncTagScope() { g_userFuncObjTag = m_saved; }
    UserFuncTagScope(const UserFuncTagScope &) = delete;
    UserFuncTagScope &operator=(const UserFuncTagScope &) = delete;

private:
    qintptr m_saved;
};

} // namespace

qintptr zovOpcUserFuncObjTag()
{
    return g_userFuncObjTag;
}

// ---------------------------------------------------------------------------------------

TzovOpcArgUserFunc::TzovOpcArgUserFunc(const QString &aName, const QString &aValue,
                                       TzovOpcTypeSourceUserFunc aTypeSource, bool aIsAsString)
    : fName(aName), fValue(aValue), fTypeSource(aTypeSource), fIsAsString(aIsAsString)
{
}

void TzovOpcArgUserFunc::setTypeSource(TzovOpcTypeSourceUserFunc aType)
{
    fTypeSource = aType;
    m_unknownTypeSourceName.clear();
}

TzovOpcParUserFunc::TzovOpcParUserFunc(const QString &aName, const QString &aConstOrOpcName,
                                       TzovOpcTypeSourceUserFunc aTypeSource, bool aIsAsString,
                                       const classlib::Variant &aValue, quint16 aQuality, bool aConnected,
                                       bool aChanged)
    : fName(aName), fConstOrOpcName(aConstOrOpcName), fTypeSource(aTypeSource), fIsAsString(aIsAsString),
      fValue(aValue), fQuality(aQuality), fConnected(aConnected), fChanged(aChanged)
{
}

TzovOpcParUserFunc *TzovOpcListParUserFunc::GetParOverName(const QString &aName, int &aIndex) const
{
    // Searches from the end, so with duplicate names the last parameter wins and aIndex gives its
    // position. When none matches, aIndex is -1.
    for (aIndex = Count() - 1; aIndex >= 0; --aIndex) {
        if (Get(aIndex)->Name() == aName)
            return Get(aIndex);
    }
    aIndex = -1;
    return nullptr;
}

TzovOpcParUserFunc *TzovOpcListParUserFunc::GetParOverName(const QString &aName) const
{
    int index = -1;
    return GetParOverName(aName, index);
}

// ---------------------------------------------------------------------------------------

void TzovOpcUserFunc::LoadFromXML(const pugi::xml_node &aXMLOpcFunc, const QString &aFileName)
{
    // Clears first, so a reload replaces the arguments instead of appending to them.
    Clear();
    fName = readText(aXMLOpcFunc, "Name");
    for (const pugi::xml_node &e : childElements(aXMLOpcFunc, kListArgs)) {
        const QString typeName = readText(e, "TypeSource");
        TzovOpcTypeSourceUserFunc type = tsConst;
        const bool known = typeSourceUserFuncFromName(typeName, type);
        QString value = readText(e, "Value");
        // Only an argument whose source name converts to tsOpcTag has its value unbraced. A value
        // with an unknown source name is kept as read.
        if (known && type == tsOpcTag)
            value = UnbraceOpcName(value);
        auto *arg = new TzovOpcArgUserFunc(readText(e, "Name"), value, type, readBool(e, "IsAsString", aFileName));
        // The unread name is remembered so that SaveToXML writes it back unchanged.
        if (!known)
            arg->setUnknownTypeSourceName(typeName);
        Add(arg);
    }
}

void TzovOpcUserFunc::SaveToXML(pugi::xml_node aXMLOpcFunc) const
{
    writeText(aXMLOpcFunc, "Name", fName);
    ListElements list(aXMLOpcFunc, kListArgs);
    for (const TzovOpcArgUserFunc *arg : *this) {
        pugi::xml_node e = list.append();
        writeText(e, "Name", arg->Name());
        writeText(e, "Value", arg->Value());
        writeText(e, "TypeSource",
                  arg->unknownTypeSourceName().isEmpty() ? typeSourceUserFuncName(arg->TypeSource())
                                                         : arg->unknownTypeSourceName());
        writeBool(e, "IsAsString", arg->IsAsString());
    }
}

QString TzovOpcUserFunc::GetCaption() const
{
    QString arguments;
    for (const TzovOpcArgUserFunc *arg : *this) {
        if (!arguments.isEmpty())
            arguments += QStringLiteral(", ");
        arguments += QLatin1Char('"') + arg->Name() + QLatin1Char('"');
    }
    // Names "a" and "b" with function name "F" give: F ( "a", "b" ). An empty name and no
    // arguments give the two placeholder texts inside the same frame.
    return (fName.isEmpty() ? QStringLiteral("<имя не задано>") : fName) + QStringLiteral(" ( ") +
           (Count() == 0 ? QStringLiteral("<нет параметров>") : arguments) + QStringLiteral(" )");
}

TzovOpcArgUserFunc *TzovOpcUserFunc::GetArgOverName(const QString &aName) const
{
    // From the end, so among duplicate names the last argument is found.
    for (int i = Count() - 1; i >= 0; --i) {
        if (Get(i)->Name() == aName)
            return Get(i);
    }
    return nullptr;
}

QMetaMethod TzovOpcUserFunc::FindUserFunc(QObject *&aComponent, const QString &aName, TzovOpcTypeRule aTypeRule)
{
    const QMetaMethod reference = referenceMethod(aTypeRule);
    // On success aComponent is left at the object that declares the method. When nothing matches,
    // the walk ends with aComponent null.
    for (; aComponent; aComponent = enclosingFrameOrForm(aComponent)) {
        const QMetaObject *meta = aComponent->metaObject();
        // Later (more derived) declarations first, as a published method of a descendant
        // hides its ancestor's.
        for (int i = meta->methodCount() - 1; i >= 0; --i) {
            const QMetaMethod method = meta->method(i);
            // Only plain methods and slots count; signals and constructors are skipped.
            if (method.methodType() != QMetaMethod::Method && method.methodType() != QMetaMethod::Slot)
                continue;
            if (QString::fromLatin1(method.name()).compare(aName, Qt::CaseInsensitive) != 0)
                continue;
            if (sameParameters(method, reference))
                return method;
        }
    }
    return QMetaMethod();
}

bool TzovOpcUserFunc::CallFunc(TzovOpcUserFuncCaller &changeRule, bool &isWriteQuality, bool &accepted) const
{
    // Stays false unless a matching method is found and invoked.
    accepted = false;
    classlib::Variant value;
    quint16 quality = 0;
    TzovOpcListParUserFunc parameters;
    // Set before PrepareCallUserFunc, so the tag is also visible while the parameters are
    // prepared.
    const UserFuncTagScope tagScope(changeRule.userFuncObjTag());

    int indexParChange = -1;
    bool allConnected = false;
    bool allChanged = false;
    changeRule.PrepareCallUserFunc(*this, parameters, indexParChange, allConnected, allChanged, value, quality);

    const TzovOpcTypeRule typeRule = changeRule.userFuncRuleType();
    // Rules of any other kind still run the preparation, then return false with accepted false.
    if (typeRule != trSetProperty && typeRule != trWrite)
        return false;
    QObject *component = changeRule.userFuncStartComponent();
    const QMetaMethod method = FindUserFunc(component, fName, typeRule);
    if (!method.isValid())
        return false;

    // Passed by reference as the last parameter, so the user function can turn it to false.
    bool result = true;
    accepted = true;
    QString opcName = changeRule.userFuncFullRelativeOpcName();
    TzovOpcListParUserFunc *parametersArg = &parameters;
    if (typeRule == trSetProperty) {
        // Slot 0 is the return-value slot, null for a void method. The other slots point to
        // objects of each parameter's type, which is why the list is passed through a pointer
        // variable.
        void *argv[] = {nullptr,     &opcName, &parametersArg, &indexParChange, &allConnected,
                        &allChanged, &value,   &quality,       &result};
        QMetaObject::metacall(component, QMetaObject::InvokeMetaMethod, method.methodIndex(), argv);
    } else {
        // For a write function, isWriteQuality fills the quality-specified slot and result fills
        // the writing slot.
        void *argv[] = {nullptr,     &opcName, &parametersArg,  &indexParChange, &allConnected,
                        &allChanged, &value,   &isWriteQuality, &quality,        &result};
        QMetaObject::metacall(component, QMetaObject::InvokeMetaMethod, method.methodIndex(), argv);
    }
    // Value and quality are handed back to the rule even when the user function set the result to
    // false.
    changeRule.setUserFuncResult(value, quality);
    return result;
}

#include "zovOpcUserFunc.moc"
