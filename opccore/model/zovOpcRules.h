#pragma once
// The rules of a bound object. A set rule turns the value of one OPC item into property
// values through its states; a write rule writes a value when a mouse event reaches the
// object; either may call a user function first. The rules have no copy operation: the
// designer copies them as the text of an "OpcWidget" document and reads them back with
// TzovOpcListRules::LoadFromXML(..., aAdd = true).

#include "components/basic/zovListTemplate.h"
#include "opccore/model/zovOpcSetStates.h"
#include "opccore/model/zovOpcTypes.h"
#include "opccore/model/zovOpcUserFunc.h"
#include "opcmodel_export.h"

#include <QString>
#include <QtGlobal>

#include <memory>

#include <pugixml.hpp>

class OPCMODEL_EXPORT TzovOpcRule {
public:
    explicit TzovOpcRule(TzovOpcTypeRule aTypeRule) : fTypeRule(aTypeRule) {}
    virtual ~TzovOpcRule();
    TzovOpcRule(const TzovOpcRule &) = delete;
    TzovOpcRule &operator=(const TzovOpcRule &) = delete;

    // trSetProperty for set rules, trWrite for write rules.
    TzovOpcTypeRule TypeRule() const { return fTypeRule; }
    // Not stored: the designer shows such a rule without letting it be changed.
    bool ReadOnly() const { return fReadOnly; }
    void setReadOnly(bool aValue) { fReadOnly = aValue; }
    // Owned; nullptr when the rule calls no user function. Setting frees the one before.
    TzovOpcUserFunc *UserFunc() const { return fUserFunc.get(); }
    void setUserFunc(TzovOpcUserFunc *aUserFunc);

private:
    TzovOpcTypeRule fTypeRule;
    bool fReadOnly = false;
    std::unique_ptr<TzovOpcUserFunc> fUserFunc;
};

class OPCMODEL_EXPORT TzovOpcSetRule : public TzovOpcRule {
public:
    TzovOpcSetRule(const QString &aOpcName, bool aIsAsString, bool aIsBlink);
    ~TzovOpcSetRule() override;

    // The item that drives the rule, relative to the object's OPC name.
    const QString &OpcName() const { return fOpcName; }
    void setOpcName(const QString &aValue) { fOpcName = aValue; }
    bool IsAsString() const { return fIsAsString; }
    void setIsAsString(bool aValue) { fIsAsString = aValue; }
    // The states may blink; without it no "Blinking" is read or written.
    bool IsBlink() const { return fIsBlink; }
    void setIsBlink(bool aValue) { fIsBlink = aValue; }
    TzovOpcListSetStates *ListSetStates() const { return &fListSetStates; }
    // The last state has a rotation / a linear motion.
    bool IsRotation() const;
    bool IsLinearMotion() const;

private:
    QString fOpcName;
    bool fIsAsString;
    bool fIsBlink;
    mutable TzovOpcListSetStates fListSetStates;
};

class OPCMODEL_EXPORT TzovOpcWriteRule : public TzovOpcRule {
public:
    TzovOpcWriteRule(PzovOpcEvent aOpcEvent, TzovOpcTypeWrite aTypeSource, const QString &aSourceValue,
                     TzovOpcTypeWrite aTypeReceive, const QString &aReceiveValue, bool aIsWriteQuality,
                     quint16 aSourceQuality, bool aIsSourceAsString, bool aIsSourceConst, bool aIsSetOpcName);

    // The row of zovOpcEvents that triggers the rule; nullptr when the stored code has none.
    PzovOpcEvent OpcEvent() const { return fOpcEvent; }
    void setOpcEvent(PzovOpcEvent aEvent);
    bool IsWriteQuality() const { return fIsWriteQuality; }
    void setIsWriteQuality(bool aValue) { fIsWriteQuality = aValue; }
    // The receiving OPC name (relative to the object) or property reference.
    const QString &ReceiveValue() const { return fReceiveValue; }
    void setReceiveValue(const QString &aValue) { fReceiveValue = aValue; }
    // The constant text, source OPC name or property reference.
    const QString &SourceValue() const { return fSourceValue; }
    void setSourceValue(const QString &aValue) { fSourceValue = aValue; }
    quint16 SourceQuality() const { return fSourceQuality; }
    void setSourceQuality(quint16 aValue) { fSourceQuality = aValue; }
    bool IsSourceAsString() const { return fIsSourceAsString; }
    void setIsSourceAsString(bool aValue) { fIsSourceAsString = aValue; }
    bool IsSourceConst() const { return fIsSourceConst; }
    void setIsSourceConst(bool aValue) { fIsSourceConst = aValue; }
    // trOpcTag or trPropComp. A number a file holds beyond them is kept (TypeReceiveCode) and
    // is then neither.
    TzovOpcTypeWrite TypeReceive() const { return TzovOpcTypeWrite(qMin<quint16>(fTypeReceive, 0xFF)); }
    void setTypeReceive(TzovOpcTypeWrite aValue) { fTypeReceive = aValue; }
    quint16 TypeReceiveCode() const { return fTypeReceive; }
    void setTypeReceiveCode(quint16 aValue) { fTypeReceive = aValue; }
    TzovOpcTypeWrite TypeSource() const { return TzovOpcTypeWrite(qMin<quint16>(fTypeSource, 0xFF)); }
    void setTypeSource(TzovOpcTypeWrite aValue) { fTypeSource = aValue; }
    quint16 TypeSourceCode() const { return fTypeSource; }
    void setTypeSourceCode(quint16 aValue) { fTypeSource = aValue; }
    // A receiving object first gets the clicked object's OPC name.
    bool IsSetOpcName() const { return fIsSetOpcName; }
    void setIsSetOpcName(bool aValue) { fIsSetOpcName = aValue; }

    // The event code as stored: the row's code, or the code read from a file that names no
    // row (written back unchanged; such a rule reacts to no event).
    quint16 typeEventCode() const;
    void setUnknownTypeEvent(quint16 aCode) { m_unknownTypeEvent = aCode; }

private:
    PzovOpcEvent fOpcEvent;
    bool fIsWriteQuality;
    QString fReceiveValue;
    QString fSourceValue;
    quint16 fSourceQuality;
    bool fIsSourceAsString;
    bool fIsSourceConst;
    quint16 fTypeReceive;
    quint16 fTypeSource;
    bool fIsSetOpcName;
    quint16 m_unknownTypeEvent = 0;
};

// The rules of one object, in rule order; owning.
class OPCMODEL_EXPORT TzovOpcListRules : public TzovListTemplate<TzovOpcRule> {
public:
    TzovOpcListRules() : TzovListTemplate(true) {}

    // Reads the "ListSetRules" children of aXMLObj, then its "ListWriteRules" children, so
    // every set rule comes before every write rule. Unless aAdd, the list is cleared first. A
    // required attribute that is missing or does not convert raises classlib::Exception; the
    // rules appended before it stay.
    void LoadFromXML(const pugi::xml_node &aXMLObj, bool aAdd, const QString &aFileName = QString());
    // Rewrites the rule elements of aXMLObj in rule order (set and write rules may
    // interleave); rules of another kind are not written.
    void SaveToXML(pugi::xml_node aXMLObj) const;
};
