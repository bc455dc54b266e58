#pragma once
// The states of a set rule: each a condition on the value, time stamp or quality of the
// rule's item, with what the bound object shows while the state is active (property values,
// blinking, rotation, linear motion). The states are tried in list order; the last one is
// the default state, never tested and chosen when no other state matches.
//
// Names that a file holds and this version does not know (a quality state, a speed, a
// direction) are kept as read and written back unchanged; such a name never matches and
// gives no speed.

#include "components/basic/zovListTemplate.h"
#include "components/svgpanel/zovSvgAnimationDirection.h"
#include "opccore/model/zovOpcListSetProperties.h"
#include "opccore/model/zovOpcTypes.h"
#include "opcmodel_export.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/Variant.h"

#include <QString>
#include <QtGlobal>

#include <memory>

#include <pugixml.hpp>

// An extra action of a state: rotation or linear motion.
class OPCMODEL_EXPORT TzovOpcAction {
public:
    TzovOpcAction();
    virtual ~TzovOpcAction() = default;

    virtual TzovOpcTypeExtraProperty _Type() const = 0;

    // A row of zovOpcSpeeds; a new action has the first row (tbNone).
    PzovOpcSpeed OpcSpeed() const { return fOpcSpeed; }
    void setOpcSpeed(PzovOpcSpeed aSpeed);
    // The state leaves this action to the next active state.
    bool IsPass() const { return fIsPass; }
    void setIsPass(bool aValue) { fIsPass = aValue; }

    // The speed name read from a file that names no row; OpcSpeed() is then the first row.
    const QString &unknownSpeedName() const { return m_unknownSpeedName; }
    void setUnknownSpeedName(const QString &aName) { m_unknownSpeedName = aName; }

private:
    PzovOpcSpeed fOpcSpeed;
    bool fIsPass = false;
    QString m_unknownSpeedName;
};

class OPCMODEL_EXPORT TzovOpcRotation : public TzovOpcAction {
public:
    TzovOpcTypeExtraProperty _Type() const override { return tepRotation; }
    bool Clockwise() const { return fClockwise; }
    void setClockwise(bool aValue) { fClockwise = aValue; }

private:
    bool fClockwise = true;
};

class OPCMODEL_EXPORT TzovOpcLinearMotion : public TzovOpcAction {
public:
    TzovOpcTypeExtraProperty _Type() const override { return tepLinearMotion; }
    TzovSvgAnimationDirection Direction() const { return fDirection; }
    void setDirection(TzovSvgAnimationDirection aValue);

    // The direction name read from a file that names none; Direction() is then dRight.
    const QString &unknownDirectionName() const { return m_unknownDirectionName; }
    void setUnknownDirectionName(const QString &aName) { m_unknownDirectionName = aName; }

private:
    TzovSvgAnimationDirection fDirection = dRight;
    QString m_unknownDirectionName;
};

class OPCMODEL_EXPORT TzovOpcSetState {
public:
    // Bit 0 of Flags: compare and show the item's time stamp instead of its value.
    static constexpr quint32 FlagValueAsDateTimeStamp = 0x1;

    TzovOpcSetState(bool aIsCheckQuality, const QString &aValue, const QString &aConditions, quint32 aFlags);
    ~TzovOpcSetState();
    TzovOpcSetState(const TzovOpcSetState &) = delete;
    TzovOpcSetState &operator=(const TzovOpcSetState &) = delete;

    // With Conditions "=", the state tests the item's quality.
    bool IsCheckQuality() const { return fIsCheckQuality; }
    void setIsCheckQuality(bool aValue);
    // The text compared with the item's value; for a quality state the number of a
    // TzovOpcTypeStateQuality as decimal text ("0" to "4").
    const QString &Value() const { return fValue; }
    void setValue(const QString &aValue);
    // "=", ">", "<", "!=" or "<>"; any other sign never matches.
    const QString &Conditions() const { return fConditions; }
    void setConditions(const QString &aValue) { fConditions = aValue; }
    TzovOpcListSetProperties *ListSetProperties() const { return &fListSetProperties; }
    // Blink speed; nullptr for none.
    PzovOpcSpeed OpcSpeedBlink() const { return fOpcSpeedBlink; }
    void setOpcSpeedBlink(PzovOpcSpeed aSpeed);
    bool IsPassBlink() const { return fIsPassBlink; }
    void setIsPassBlink(bool aValue) { fIsPassBlink = aValue; }
    // Owned; nullptr for none. Setting frees the one held before.
    TzovOpcRotation *Rotation() const { return fRotation.get(); }
    void setRotation(TzovOpcRotation *aRotation) { fRotation.reset(aRotation); }
    TzovOpcLinearMotion *LinearMotion() const { return fLinearMotion.get(); }
    void setLinearMotion(TzovOpcLinearMotion *aMotion) { fLinearMotion.reset(aMotion); }
    // Bits other than bit 0 are carried unchanged.
    quint32 Flags() const { return fFlags; }
    void setFlags(quint32 aFlags) { fFlags = aFlags; }
    bool ValueAsDateTimeStamp() const { return fFlags & FlagValueAsDateTimeStamp; }
    void setValueAsDateTimeStamp(bool aValue);

    // True when the state does not blink (no speed, or tbNone).
    bool IsBlinkAlternative() const;

    // Whether the state matches the item now (the default state is never asked).
    bool IsActive(const classlib::Variant &aValue, quint16 aQuality, classlib::TDateTime aDateTimeStamp) const;

    // The comparison of a value state: aText converted after the variant type of aCompared
    // (integers: an integer, else a boolean; single and currency: single precision; double;
    // date-time; text; boolean; any other type: no match), with the process's number and
    // date settings and then with "." as the decimal separator, compared by aSign.
    static bool CompareValue(const classlib::Variant &aCompared, const QString &aSign, const QString &aText);

    // A quality state's name read from a file that this version does not know: kept to be
    // written back, and the state then never matches. Cleared by setValue and
    // setIsCheckQuality.
    const QString &unknownQualityName() const;
    void setUnknownQualityName(const QString &aName);
    // The blink speed name read from a file that names no row; OpcSpeedBlink() is nullptr.
    const QString &unknownBlinkName() const;
    void setUnknownBlinkName(const QString &aName);

private:
    bool qualityStateMatches(quint16 aQuality) const;
    // Names only a file of a later version brings; made when one is set.
    struct UnknownNames {
        QString quality;
        QString blink;
    };
    UnknownNames &unknownNames();

    bool fIsCheckQuality;
    QString fValue;
    QString fConditions;
    // Held in the state: a large project has tens of thousands of states.
    mutable TzovOpcListSetProperties fListSetProperties;
    PzovOpcSpeed fOpcSpeedBlink = nullptr;
    bool fIsPassBlink = false;
    std::unique_ptr<TzovOpcRotation> fRotation;
    std::unique_ptr<TzovOpcLinearMotion> fLinearMotion;
    quint32 fFlags;
    std::unique_ptr<UnknownNames> m_unknownNames;
};

// Owning, in the order the states are tried.
class OPCMODEL_EXPORT TzovOpcListSetStates : public TzovListTemplate<TzovOpcSetState> {
public:
    TzovOpcListSetStates() : TzovListTemplate(true) {}

    // Replaces the list with the "ListSetStates" children of aXMLRule; "Blinking" is read only
    // when aIsBlink. A required attribute that is missing or does not convert raises
    // classlib::Exception naming aFileName; the states before it stay.
    void LoadFromXML(const pugi::xml_node &aXMLRule, bool aIsBlink, const QString &aFileName = QString());
    // Rewrites the "ListSetStates" children of aXMLRule; with aIsBlink every state gets a
    // "Blinking" element ("tbNone" when it does not blink), without it none does.
    void SaveToXML(pugi::xml_node aXMLRule, bool aIsBlink) const;

    // The first state at or after aIndex (up to the last but one) that is active; else the
    // default state, with aIndex set to its position. An empty list gives nullptr and leaves
    // aIndex alone.
    TzovOpcSetState *GetNextActiveState(const classlib::Variant &aValue, quint16 aQuality,
                                        classlib::TDateTime aDateTimeStamp, int &aIndex) const;
    // The first active state at or after aIndex that does not blink, else the last state
    // reached; used while the rule blinks.
    TzovOpcSetState *GetBlinkAlternativeState(const classlib::Variant &aValue, quint16 aQuality,
                                              classlib::TDateTime aDateTimeStamp, int &aIndex) const;
};
