#pragma once
// Live rules: one binding rule joined to one live object. A live set rule subscribes its
// item (or its user function's items) and turns every value into the object's look: the
// states are tried in order, each property is set by the first active state that names it,
// and blinking, rotation and linear motion follow the first active state that defines them.
// A live write rule turns a mouse event on its object into one write to an OPC item or a
// property (commands such as cmd_Open are properties).

#include "components/basic/zovCommon.h"
#include "components/basic/zovListTemplate.h"
#include "kelmond_export.h"
#include "opccore/client/zovOpcItemTag.h"
#include "opccore/model/zovOpcRules.h"
#include "opccore/model/zovOpcUserFunc.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/Variant.h"

#include <QString>
#include <QStringList>

class TzovOpcApplication;
class QObject;
class TzovOpcAlias;
class TzovOpcAnimateEvent;
class TzovOpcItemTag;
class TzovOpcRunObj;
class TzovOpcSetState;

class KELMOND_EXPORT TzovOpcRunRule : public TzovOpcUserFuncCaller, private TzovOpcItemTagListener {
public:
    TzovOpcRunRule(TzovOpcRule *aRule, TzovOpcRunObj *aRunObj);
    ~TzovOpcRunRule() override;
    TzovOpcRunRule(const TzovOpcRunRule &) = delete;
    TzovOpcRunRule &operator=(const TzovOpcRunRule &) = delete;

    TzovOpcRule *Rule() const { return fRule; }
    TzovOpcRunObj *RunObj() const { return fRunObj; }
    // The application object of the live object this rule belongs to.
    TzovOpcApplication *Application() const;
    const classlib::Variant &ChangeValue() const { return fChangeValue; }
    quint16 ChangeQuality() const { return fChangeQuality; }
    classlib::TDateTime ChangeTimeStamp() const { return fChangeTimeStamp; }

    virtual bool getIsAsString() const = 0;
    bool IsAsString() const { return getIsAsString(); }

    // The handlers every item tag of the rule carries.
    virtual void ItemTagConnected(TzovOpcItemTag *aItemTag);
    virtual void ItemTagDisconnected(TzovOpcItemTag *aItemTag, bool aFromServer);
    virtual void ItemTagDataChange(TzovOpcItemTag *aItemTag, const classlib::Variant &aValue, quint16 aQuality,
                                   classlib::TDateTime aTimeStamp);
    virtual void ItemTagDestroy(TzovOpcItemTag *aItemTag);
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void DoEventToObj(TzovTypeEvent aTypeEvent, bool &aAccepted, bool &repeatEvent,
                              bool &checkAccessNextCall) = 0;

    // Subscribes one item for this rule: "[alias]item" split, the alias looked up (none: no
    // subscription, no message), the item tag appended to the object's list and, when the
    // item already has a value, that value handed over at once.
    void CreateItemTag(const QString &aFullOpcName, bool aIsAsString);
    // Subscribes the item arguments of the rule's user function; false without one.
    bool CheckUserFuncStart();
    // The rule's item name (relative to the object, placeholders replaced) continued from the
    // object's relative name: the full name the rule subscribes.
    QString fullNameFor(const QString &aOpcName) const;

    // TzovOpcUserFuncCaller
    TzovOpcTypeRule userFuncRuleType() const override { return fRule->TypeRule(); }
    qintptr userFuncObjTag() const override;
    QObject *userFuncStartComponent() const override;
    QString userFuncFullRelativeOpcName() const override;
    void PrepareCallUserFunc(const TzovOpcUserFunc &aUserFunc, TzovOpcListParUserFunc &aListPar, int &aIndexParChange,
                             bool &aAllConnected, bool &aAllChanged, classlib::Variant &aValue,
                             quint16 &aQuality) override;
    void setUserFuncResult(const classlib::Variant &aValue, quint16 aQuality) override;

protected:
    // The name the user-function parameters compare with to find the changed argument.
    virtual QString userFuncReferenceName() const = 0;

    // TzovOpcItemTagListener: the item tags of the rule report here.
    void itemTagConnected(TzovOpcItemTag *aItemTag) final { ItemTagConnected(aItemTag); }
    void itemTagDisconnected(TzovOpcItemTag *aItemTag, bool aFromServer) final
    {
        ItemTagDisconnected(aItemTag, aFromServer);
    }
    void itemTagDataChange(TzovOpcItemTag *aItemTag, const classlib::Variant &aValue, quint16 aQuality,
                           classlib::TDateTime aTimeStamp) final
    {
        ItemTagDataChange(aItemTag, aValue, aQuality, aTimeStamp);
    }
    void itemTagDestroy(TzovOpcItemTag *aItemTag) final { ItemTagDestroy(aItemTag); }

    classlib::Variant fChangeValue;
    quint16 fChangeQuality;
    classlib::TDateTime fChangeTimeStamp = 0;

private:
    TzovOpcRule *fRule;
    TzovOpcRunObj *fRunObj;
};

class KELMOND_EXPORT TzovOpcRunSetRule : public TzovOpcRunRule {
public:
    TzovOpcRunSetRule(TzovOpcSetRule *aRule, TzovOpcRunObj *aRunObj);
    // Drops the blink and rotation events without their final calls: the object is going.
    ~TzovOpcRunSetRule() override;

    TzovOpcSetRule *SetRule() const { return static_cast<TzovOpcSetRule *>(Rule()); }
    bool getIsAsString() const override;
    // Set on the first evaluation, never cleared.
    bool Changed() const { return fChanged; }

    void ItemTagDataChange(TzovOpcItemTag *aItemTag, const classlib::Variant &aValue, quint16 aQuality,
                           classlib::TDateTime aTimeStamp) override;
    void Start() override;
    // Removes the blink (its final call restores the non-blinking look); the rotation stays.
    void Stop() override;
    void DoEventToObj(TzovTypeEvent aTypeEvent, bool &aAccepted, bool &repeatEvent, bool &checkAccessNextCall) override;

    // One evaluation; aIsBlink for the evaluations of a blink tick, aIsInBlink its phase.
    void SetItemChangeProperties(TzovOpcRunObj *aRunObj, bool aIsBlink, bool aIsInBlink);

    // The text a property gets: "$" the value's own text at any quality; a text without "%"
    // (and a value that is no date) as it is; otherwise empty at bad quality without the
    // last-known-value bits (unless aTimeStamp), else the run-time library's Format of the
    // value with its type rules, falling back to the value's plain text.
    static QString ValueText(const QString &aPattern, const classlib::Variant &aValue, quint16 aQuality,
                             bool aTimeStamp);

    TzovOpcAnimateEvent *BlinkEvent() const { return fBlinkEvent; }
    TzovOpcAnimateEvent *AnimateEvent() const { return fAnimateEvent; }
    // The item of the user function that caused the evaluation under way; empty otherwise.
    const QString &userFuncItemName() const { return m_userFuncItemName; }

    void AddBlink(TzovOpcRunObj *aUserObj, quint32 aInterval);
    void DeleteBlink();
    void TimerBlink(TzovOpcAnimateEvent *aAnimateEvent, bool aIsInBlink);
    void ProcessAnimate(TzovOpcRunObj *aUserObj, TzovOpcSetState *aState, quint32 aInterval);
    void TimerAnimate(TzovOpcAnimateEvent *aAnimateEvent, bool aIsInBlink);

protected:
    QString userFuncReferenceName() const override;

private:
    TzovOpcAnimateEvent *fBlinkEvent = nullptr;
    TzovOpcAnimateEvent *fAnimateEvent = nullptr;
    bool fChanged = false;
    QString m_userFuncItemName;
};

class KELMOND_EXPORT TzovOpcRunWriteRule : public TzovOpcRunRule {
public:
    TzovOpcRunWriteRule(TzovOpcWriteRule *aRule, TzovOpcRunObj *aRunObj);

    TzovOpcWriteRule *WriteRule() const { return static_cast<TzovOpcWriteRule *>(Rule()); }
    bool getIsAsString() const override;
    void Start() override;
    void Stop() override {}
    void DoEventToObj(TzovTypeEvent aTypeEvent, bool &aAccepted, bool &repeatEvent, bool &checkAccessNextCall) override;

    // A property reference: "[form.path:id]Prop" or "Prop" of the own object.
    struct PropRef {
        bool bracket = false;
        QString path;
        QString id;
        bool hasId = false;
        QString property;
    };
    static PropRef ParsePropRef(const QString &aText);
    // The open form named by the first segment, then the last segment searched anywhere in
    // it (the segments between must be direct children of the form); nullptr when not found.
    static QObject *FindComponentByPath(TzovOpcApplication *aApplication, const QString &aPath);

protected:
    QString userFuncReferenceName() const override;

private:
    bool readSource(const PropRef &aRef, classlib::Variant &aValue) const;
    bool posterRefusesBeforeAsking() const;
    void writeReceiver(const classlib::Variant &aValue, bool aWithQuality, quint16 aQuality, bool &repeatEvent,
                       bool &checkAccessNextCall);
};

// The live rules of one object, in evaluation order; owning.
class TzovOpcListRunRules : public TzovListTemplate<TzovOpcRunRule> {
public:
    explicit TzovOpcListRunRules(bool aDestroyItems = true) : TzovListTemplate(aDestroyItems) {}
    // A live set rule per set rule and a live write rule per write rule of aListRules,
    // appended in their order or, with aToBegin, put in front in their order.
    void AddRules(TzovOpcListRules *aListRules, TzovOpcRunObj *aRunObj, bool aToBegin);
};
