#pragma once
// The vocabulary shared by every unit of the OPC binding core: what kind of rule, source,
// receiver, speed or quality state a binding uses, the table rows that pair such a code
// with its stored name and its caption for the engineer, and the method types through
// which the core calls its users back.

#include "components/basic/zovCommon.h"
#include "opcmodel_export.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/Variant.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <functional>

class TzovOpcItemTag;
class TzovOpcTag;
class TzovOpcServer;
class TzovOpcAlias;
class TzovOpcWidget;
class TzovOpcAnimateEvent;
class TzovOpcListParUserFunc;

// Binding files store the members of these enumerations by number or by name; the names
// come from the meta-object, so they must stay exactly as they are. Every code is one byte.
namespace zovOpcTypes {
Q_NAMESPACE_EXPORT(OPCMODEL_EXPORT)

// Which quality condition a set-rule state tests.
enum TzovOpcTypeStateQuality : quint8 { sqBad, sqAlarmed, sqLimitHigh, sqLimitLow, sqUser };
Q_ENUM_NS(TzovOpcTypeStateQuality)

// The extra effects a state can carry.
enum TzovOpcTypeExtraProperty : quint8 { tepBlink, tepRotation, tepLinearMotion };
Q_ENUM_NS(TzovOpcTypeExtraProperty)

// Source or receiver of a write rule: an OPC item, or a component property.
enum TzovOpcTypeWrite : quint8 { trOpcTag, trPropComp };
Q_ENUM_NS(TzovOpcTypeWrite)

// Blink and animation speed class.
enum TzovOpcTypeSpeed : quint8 { tbNone, tbLow, tbMedium, tbHigh };
Q_ENUM_NS(TzovOpcTypeSpeed)

// A user-function argument is an OPC item or a constant.
enum TzovOpcTypeSourceUserFunc : quint8 { tsOpcTag, tsConst };
Q_ENUM_NS(TzovOpcTypeSourceUserFunc)

// Kind of a rule.
enum TzovOpcTypeRule : quint8 { trNone, trSetProperty, trWrite, trExtraProperty };
Q_ENUM_NS(TzovOpcTypeRule)

// Which form of a name the designer's OPC browse picker returns.
enum TzovOpcBrowseSelectNameType : quint8 { sltRelativeParent, sltRelativeOpcTag, sltAbsolute };
Q_ENUM_NS(TzovOpcBrowseSelectNameType)

} // namespace zovOpcTypes

#ifndef Q_MOC_RUN
using zovOpcTypes::TzovOpcBrowseSelectNameType;
using zovOpcTypes::TzovOpcTypeExtraProperty;
using zovOpcTypes::TzovOpcTypeRule;
using zovOpcTypes::TzovOpcTypeSourceUserFunc;
using zovOpcTypes::TzovOpcTypeSpeed;
using zovOpcTypes::TzovOpcTypeStateQuality;
using zovOpcTypes::TzovOpcTypeWrite;
using enum zovOpcTypes::TzovOpcTypeStateQuality;
using enum zovOpcTypes::TzovOpcTypeExtraProperty;
using enum zovOpcTypes::TzovOpcTypeWrite;
using enum zovOpcTypes::TzovOpcTypeSpeed;
using enum zovOpcTypes::TzovOpcTypeSourceUserFunc;
using enum zovOpcTypes::TzovOpcTypeRule;
using enum zovOpcTypes::TzovOpcBrowseSelectNameType;
#endif

// Table rows. Texts are views of constant literals, so pointers to rows and their texts stay
// valid for the whole life of the process; a rule holds a pointer to its row, never a copy.

struct OPCMODEL_EXPORT TzovOpcEvent {
    TzovTypeEvent TypeEvent;
    QStringView Name;    // how the designer recognises the row, e.g. "$zovLeftClick"
    QStringView Caption; // shown to the engineer
};
using PzovOpcEvent = const TzovOpcEvent *;

struct OPCMODEL_EXPORT TzovOpcExtraProperty {
    TzovOpcTypeExtraProperty TypeProperty;
    QStringView Name;
    QStringView Caption;
};
using PzovOpcExtraProperty = const TzovOpcExtraProperty *;

struct OPCMODEL_EXPORT TzovOpcSign {
    QStringView Sign;
};

struct OPCMODEL_EXPORT TzovOpcStateQuality {
    TzovOpcTypeStateQuality TypeState;
    QStringView Caption;
};

struct OPCMODEL_EXPORT TzovOpcSpeed {
    TzovOpcTypeSpeed TypeSpeed;
    quint32 Speed; // interval in milliseconds; the faster class has the shorter interval
    QStringView Caption;
};
using PzovOpcSpeed = const TzovOpcSpeed *;

struct OPCMODEL_EXPORT TzovOpcSourceUserFunc {
    QStringView Name;
    TzovOpcTypeSourceUserFunc TypeSource;
};

// Method types: callbacks bound to their object; an empty function means "not set".

using TzovOpcEditChangedNotify = std::function<void()>;
using TzovOpcModifiedNotify = std::function<void()>;
using TzovOpcSetEventModifiedNotify = std::function<void()>;
using TzovOpcItemTagNotify = std::function<void(TzovOpcItemTag *aOpcItemTag)>;
using TzovOpcItemTagDisconnected = std::function<void(TzovOpcItemTag *aOpcItemTag, bool aFromServer)>;
using TzovOpcItemTagChangeNotify = std::function<void(TzovOpcItemTag *aOpcItemTag, const classlib::Variant &aValue,
                                                      quint16 aQuality, classlib::TDateTime aTimeStamp)>;
using TzovOpcTagNotify = std::function<void(TzovOpcTag *aOpcTag)>;
using TzovOpcTagChangeNotify = std::function<void(TzovOpcTag *aOpcTag, const classlib::Variant &aValue, quint16 Quality,
                                                  classlib::TDateTime aTimeStamp)>;
using TzovOpcServerNotify = std::function<void(TzovOpcServer *aOpcServer)>;
using TzovOpcAliasNotify = std::function<void(TzovOpcAlias *aOpcAlias)>;
using TzovOpcSelectVclCompNotify = std::function<void(QObject *aComp)>;
using TzovOpcCreateUserFuncNotify = std::function<void(const QString &aNameFunc)>;
using TzovOpcWidgetModifiedNotify = std::function<void(TzovOpcWidget *aOpcForm)>;
using TzovOpcSetPropNotify = std::function<void(const QString &aPropName, const QString &aPropValue)>;
using TzovOpcOnAnimateTimer = std::function<void(TzovOpcAnimateEvent *aAnimateEvent, bool aInBlink)>;

// The two signatures of the user functions that project windows and frames publish and that
// set rules and write rules call by name. The host implements them, so the order of the
// parameters and which of them are passed by reference are part of the core's interface.
using TzovOpcUserSetFuncNotify = std::function<void(
    const QString &aFullRelativeOpcName, TzovOpcListParUserFunc *aListParUserFunc, int aIndexParChange,
    bool aAllConnected, bool aAllChanged, classlib::Variant &aValue, quint16 &aQuality, bool &aSetProperties)>;
using TzovOpcUserWriteFuncNotify =
    std::function<void(const QString &aFullRelativeOpcName, TzovOpcListParUserFunc *aListParUserFunc,
                       int aIndexParChange, bool aAllConnected, bool aAllChanged, classlib::Variant &aWriteValue,
                       bool &aQualitySpecified, quint16 &aWriteQuality, bool &aWriting)>;

// Offered to the designer entry points so that a host could list, create and show user
// functions; nothing implements it and the host always passes none.
class OPCMODEL_EXPORT IzovOpcUserFuncProvider {
public:
    static constexpr const char *IID = "{CABA1031-B0E9-489D-849E-62622D5251E8}";
    virtual ~IzovOpcUserFuncProvider() = default;
    virtual QStringList GetUserFuncNames(TzovOpcTypeRule aTypeRule) = 0;
    virtual void CreateUserFunc(const QString &aNameFunc, TzovOpcTypeRule aTypeRule) = 0;
    virtual void ShowUserFunc(const QString &aNameFunc) = 0;
};
