#pragma once
// User functions: a set rule or a write rule may name a method of the window or frame that
// holds the bound object (or of a window or frame around it), called with arguments taken
// from constants or OPC items before the rule applies its states or writes its value.
//
// The windows publish such methods as Q_INVOKABLE, under any letter case, with exactly one
// of these two parameter lists:
//
//   for a set rule (TzovOpcUserSetFuncNotify):
//     Q_INVOKABLE void name(const QString &aFullRelativeOpcName,
//                           TzovOpcListParUserFunc *aListParUserFunc, int aIndexParChange,
//                           bool aAllConnected, bool aAllChanged, classlib::Variant &aValue,
//                           quint16 &aQuality, bool &aSetProperties);
//   for a write rule (TzovOpcUserWriteFuncNotify):
//     Q_INVOKABLE void name(const QString &aFullRelativeOpcName,
//                           TzovOpcListParUserFunc *aListParUserFunc, int aIndexParChange,
//                           bool aAllConnected, bool aAllChanged, classlib::Variant &aWriteValue,
//                           bool &aQualitySpecified, quint16 &aWriteQuality, bool &aWriting);
//
// The references are in-out: the value and quality the rule goes on with, and false in
// aSetProperties / aWriting to stop the rule for this change or event. A method of that name
// with any other parameter list is not a user function: it is never called.

#include "components/basic/zovListTemplate.h"
#include "opccore/model/zovOpcTypes.h"
#include "opcmodel_export.h"
#include "platform/classlib/Variant.h"

#include <QMetaMethod>
#include <QString>
#include <QtGlobal>

#include <pugixml.hpp>

class QObject;
class TzovOpcUserFunc;

// One configured argument.
class OPCMODEL_EXPORT TzovOpcArgUserFunc {
public:
    TzovOpcArgUserFunc(const QString &aName, const QString &aValue, TzovOpcTypeSourceUserFunc aTypeSource,
                       bool aIsAsString);

    const QString &Name() const { return fName; }
    void setName(const QString &aName) { fName = aName; }
    // The constant text (tsConst) or the OPC name relative to the bound object (tsOpcTag).
    const QString &Value() const { return fValue; }
    void setValue(const QString &aValue) { fValue = aValue; }
    TzovOpcTypeSourceUserFunc TypeSource() const { return fTypeSource; }
    void setTypeSource(TzovOpcTypeSourceUserFunc aType);
    bool IsAsString() const { return fIsAsString; }
    void setIsAsString(bool aValue) { fIsAsString = aValue; }

    // A kind name read from a file that this version does not know: written back as read;
    // TypeSource() then says tsConst, which is how the live rule treats every kind that is
    // not an item.
    const QString &unknownTypeSourceName() const { return m_unknownTypeSourceName; }
    void setUnknownTypeSourceName(const QString &aName) { m_unknownTypeSourceName = aName; }

private:
    QString fName;
    QString fValue;
    TzovOpcTypeSourceUserFunc fTypeSource;
    bool fIsAsString;
    QString m_unknownTypeSourceName;
};

// One parameter handed to a call; read-only for the user function.
class OPCMODEL_EXPORT TzovOpcParUserFunc {
public:
    TzovOpcParUserFunc(const QString &aName, const QString &aConstOrOpcName, TzovOpcTypeSourceUserFunc aTypeSource,
                       bool aIsAsString, const classlib::Variant &aValue, quint16 aQuality, bool aConnected,
                       bool aChanged);

    const QString &Name() const { return fName; }
    // The constant text, or the item's OPC name as resolved for the bound object.
    const QString &ConstOrOpcName() const { return fConstOrOpcName; }
    TzovOpcTypeSourceUserFunc TypeSource() const { return fTypeSource; }
    bool IsAsString() const { return fIsAsString; }
    // The item's value; unassigned for a constant or an item that is not found.
    const classlib::Variant &Value() const { return fValue; }
    // The item's quality; bad (0) for a constant or an item that is not found.
    quint16 Quality() const { return fQuality; }
    bool Connected() const { return fConnected; }
    // The item's changed mark; the live rule counts it into aAllChanged.
    bool changed() const { return fChanged; }

private:
    QString fName;
    QString fConstOrOpcName;
    TzovOpcTypeSourceUserFunc fTypeSource;
    bool fIsAsString;
    classlib::Variant fValue;
    quint16 fQuality;
    bool fConnected;
    bool fChanged;
};

// The parameters of one call, one per configured argument in argument order; owning.
class OPCMODEL_EXPORT TzovOpcListParUserFunc : public TzovListTemplate<TzovOpcParUserFunc> {
public:
    TzovOpcListParUserFunc() : TzovListTemplate(true) {}
    // The last parameter with exactly this name (case-sensitive); nullptr and aIndex -1 when
    // there is none.
    TzovOpcParUserFunc *GetParOverName(const QString &aName, int &aIndex) const;
    TzovOpcParUserFunc *GetParOverName(const QString &aName) const;
};

// What a call needs of the live rule that makes it.
class OPCMODEL_EXPORT TzovOpcUserFuncCaller {
public:
    virtual ~TzovOpcUserFuncCaller() = default;
    // trSetProperty or trWrite: which of the two parameter lists the function has.
    virtual TzovOpcTypeRule userFuncRuleType() const = 0;
    // Tag of the live object whose rule calls; what GetUserFuncObjTag answers meanwhile.
    virtual qintptr userFuncObjTag() const = 0;
    // The form or frame that holds the rule's live object: where the search starts.
    virtual QObject *userFuncStartComponent() const = 0;
    // Relative OPC name of the bound object.
    virtual QString userFuncFullRelativeOpcName() const = 0;
    // Fills the parameters and sets the index of the changed one, the two flags, and the
    // rule's current value and quality.
    virtual void PrepareCallUserFunc(const TzovOpcUserFunc &aUserFunc, TzovOpcListParUserFunc &aListPar,
                                     int &aIndexParChange, bool &aAllConnected, bool &aAllChanged,
                                     classlib::Variant &aValue, quint16 &aQuality) = 0;
    // The value and quality the function left; the rule goes on with them.
    virtual void setUserFuncResult(const classlib::Variant &aValue, quint16 aQuality) = 0;
};

// The configured call: the method's name and its arguments (owned, in argument order).
class OPCMODEL_EXPORT TzovOpcUserFunc : public TzovListTemplate<TzovOpcArgUserFunc> {
public:
    TzovOpcUserFunc() : TzovListTemplate(true) {}

    const QString &Name() const { return fName; }
    void setName(const QString &aName) { fName = aName; }

    // Reads "Name" and the "ListArgs" children of aXMLOpcFunc (a "UserFunc" element). A
    // required attribute that is missing or does not convert raises classlib::Exception.
    void LoadFromXML(const pugi::xml_node &aXMLOpcFunc, const QString &aFileName = QString());
    void SaveToXML(pugi::xml_node aXMLOpcFunc) const;

    // "F ( "a", "b" )"; "<имя не задано>" for no name, "<нет параметров>" for no arguments.
    QString GetCaption() const;
    // The last argument with exactly this name, or nullptr.
    TzovOpcArgUserFunc *GetArgOverName(const QString &aName) const;

    // Calls the function for changeRule. False, with accepted false and nothing changed,
    // when no enclosing form or frame publishes it with the right parameter list. Otherwise
    // accepted is true and the result is what the function left in aSetProperties or
    // aWriting; isWriteQuality is handed in as aQualitySpecified of a write function and
    // takes what it left. Exceptions of the function pass to the caller.
    bool CallFunc(TzovOpcUserFuncCaller &changeRule, bool &isWriteQuality, bool &accepted) const;

    // The method that would be called: searched from aComponent outwards (aComponent itself,
    // then each enclosing frame or form), by name without regard to letter case, with the
    // parameter list of aTypeRule. aComponent becomes the object that publishes it; an
    // invalid method when none does.
    static QMetaMethod FindUserFunc(QObject *&aComponent, const QString &aName, TzovOpcTypeRule aTypeRule);

private:
    QString fName;
};

// Tag of the live object whose rule is calling a user function; 0 outside a call. A call
// made from inside a user function restores the outer call's tag when it returns.
OPCMODEL_EXPORT qintptr zovOpcUserFuncObjTag();
