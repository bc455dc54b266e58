/*
 * Runs the live rules of a bound object. A set rule turns the values its item tags report into
 * property writes on its live object, and a write rule turns a panel or control event into a write
 * to an OPC item or to a component property. On Start each rule subscribes through its alias,
 * under the full name built from the live object's relative OPC name. The newest value, quality
 * and time stamp it is told of stay in fChangeValue, fChangeQuality and fChangeTimeStamp, and user
 * functions read their arguments through PrepareCallUserFunc. Blink and rotation run as events of
 * the application's animate timer, which call back into the rule with the live object as their
 * user object.
 */
#include "opccore/live/zovOpcRunRules.h"
#include "opccore/live/zovOpcPosters.h"

#include "components/schematic/zovOrsan.h"
#include "components/svgpanel/zovSvg.h"
#include "opccore/client/zovOpcAlias.h"
#include "opccore/client/zovOpcCommonHelpers.h"
#include "opccore/live/zovOpcAnimateTimer.h"
#include "opccore/live/zovOpcApplication.h"
#include "opccore/live/zovOpcRunObjs.h"
#include "opccore/model/zovOpcNames.h"
#include "opccore/model/zovOpcQuality.h"
#include "platform/classlib/Format.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/VariantText.h"

#include <QApplication>
#include <QLocale>
#include <QWidget>

#include <vector>

namespace {

// Null when there is no application, so every timer use below checks for null before adding or
// deleting an event.
TzovOpcAnimateTimer *animateTimer(const TzovOpcApplication *aApplication)
{
    return aApplication ? aApplication->AnimateTimer() : nullptr;
}

} // namespace

// --- TzovOpcRunRule ------------------------------------------------------------------

TzovOpcRunRule::TzovOpcRunRule(TzovOpcRule *aRule, TzovOpcRunObj *aRunObj)
    : fChangeQuality(zovOpcQualityBits::Good), fRule(aRule), fRunObj(aRunObj)
{
}

TzovOpcRunRule::~TzovOpcRunRule() = default;

TzovOpcApplication *TzovOpcRunRule::Application() const
{
    // Null when the rule has no live object or that object has no application; CreateItemTag then
    // subscribes nothing.
    return fRunObj ? fRunObj->Application() : nullptr;
}

QString TzovOpcRunRule::fullNameFor(const QString &aOpcName) const
{
    // The rule's own name is first completed with the arguments of the live object's nearest
    // argument list, then joined to the live object's relative name. Subscribing and later lookups
    // both go through here, so a tag is found under exactly the name it was created with.
    QStringList arguments;
    const QString relative = fRunObj->getRelativeOpcName(&arguments);
    return OpcNameConcatenateOpcNames(relative, formatEndOpcName(aOpcName, arguments), true);
}

void TzovOpcRunRule::CreateItemTag(const QString &aFullOpcName, bool aIsAsString)
{
    // Without an application there is no alias list to subscribe through, and the rule simply gets
    // no item tag.
    if (!Application())
        return;
    QString aliasName;
    QString itemName;
    // The alias part picks the alias, and the rest is the item id within it.
    OpcNameStripping(aFullOpcName, aliasName, itemName);
    TzovOpcAlias *alias = Application()->ListAliases()->GetAliasOverName(aliasName);
    if (!alias)
        return;
    // GetRequestedType decides the requested type from aIsAsString; a null tag leaves the rule
    // without a subscription.
    TzovOpcItemTag *itemTag = alias->CreateItemTag(itemName, GetRequestedType(aIsAsString), this, false);
    if (!itemTag)
        return;
    // The alias is part of the item's identity: a source item is found by alias, item id
    // and type, never by the item id alone.
    itemTag->setInternalPtr(qint64(quintptr(alias)));
    // Kept in the live object's list, where GetItemTagOverFullOpcName later finds it by alias,
    // item id and type.
    fRunObj->ListItemTag()->Add(itemTag);
    // A tag that already has a changed value replays it at once, so the rule shows it without
    // waiting for the next change.
    if (itemTag->Changed())
        itemTag->DoDataChange(itemTag->Value(), itemTag->Quality(), itemTag->TimeStamp());
}

// With a user function the rule subscribes to each of its OPC tag arguments instead of its own
// item. A function with no tag arguments still returns true, so such a rule subscribes to nothing.
bool TzovOpcRunRule::CheckUserFuncStart()
{
    const TzovOpcUserFunc *func = fRule->UserFunc();
    if (!func)
        return false;
    for (TzovOpcArgUserFunc *arg : *func)
        if (arg->TypeSource() == tsOpcTag)
            CreateItemTag(fullNameFor(arg->Value()), arg->IsAsString());
    return true;
}

void TzovOpcRunRule::ItemTagConnected(TzovOpcItemTag *aItemTag)
{
    Q_UNUSED(aItemTag);
    // A connection shows the object again only when the application hides unconnected objects and
    // the visibility has not been changed yet.
    if (Application() && !Application()->VisibleForNoConnectedObjects() && !fRunObj->VisibleChange())
        fRunObj->SetVisibleAfterChangeConnect(true);
}

void TzovOpcRunRule::ItemTagDisconnected(TzovOpcItemTag *aItemTag, bool aFromServer)
{
    Q_UNUSED(aItemTag);
    // A disconnect from the server always hides the object, and the flag is cleared first so the
    // condition ItemTagConnected checks holds again. A local disconnect hides only under the
    // conditions a connect would show.
    if (aFromServer) {
        fRunObj->setVisibleChange(false);
        fRunObj->SetVisibleAfterChangeConnect(false);
    } else if (Application() && !Application()->VisibleForNoConnectedObjects() && !fRunObj->VisibleChange()) {
        fRunObj->SetVisibleAfterChangeConnect(false);
    }
}

void TzovOpcRunRule::ItemTagDataChange(TzovOpcItemTag *aItemTag, const classlib::Variant &aValue, quint16 aQuality,
                                       classlib::TDateTime aTimeStamp)
{
    Q_UNUSED(aItemTag);
    // Only stores the report; the set rule's override goes on to apply it.
    fChangeValue = aValue;
    fChangeQuality = aQuality;
    fChangeTimeStamp = aTimeStamp;
}

void TzovOpcRunRule::ItemTagDestroy(TzovOpcItemTag *aItemTag)
{
    // The tag is going away, so it is dropped from the live object's list and leaves no stale
    // pointer there.
    fRunObj->ListItemTag()->Remove(aItemTag);
}

// These three give a user function the context of the live object: its tag, the form or frame that
// holds it, and its full relative OPC name.
qintptr TzovOpcRunRule::userFuncObjTag() const
{
    return fRunObj->Tag();
}

QObject *TzovOpcRunRule::userFuncStartComponent() const
{
    return fRunObj->GetParentFormOrFrame();
}

QString TzovOpcRunRule::userFuncFullRelativeOpcName() const
{
    return fRunObj->getRelativeOpcName();
}

void TzovOpcRunRule::PrepareCallUserFunc(const TzovOpcUserFunc &aUserFunc, TzovOpcListParUserFunc &aListPar,
                                         int &aIndexParChange, bool &aAllConnected, bool &aAllChanged,
                                         classlib::Variant &aValue, quint16 &aQuality)
{
    // Builds one parameter per argument, in argument order, and reports whether every tag argument
    // is connected and changed. aIndexParChange becomes the index of the first tag argument whose
    // item name equals the reference name, and otherwise stays -1. Example: for arguments
    // (constant k, tag A, tag B) where B caused the change, there are three parameters and the
    // index is 2.
    aIndexParChange = -1;
    aAllConnected = true;
    aAllChanged = true;
    const QString reference = userFuncReferenceName();
    // The rule's last stored value and quality are the starting result.
    aValue = fChangeValue;
    aQuality = fChangeQuality;
    QStringList arguments;
    // Only the argument list is wanted here; fullNameFor builds the relative name again on its
    // own.
    fRunObj->getRelativeOpcName(&arguments);
    for (int i = 0; i < aUserFunc.Count(); ++i) {
        const TzovOpcArgUserFunc *arg = aUserFunc.Get(i);
        // Constant and other non-tag arguments carry their own text and no value.
        if (arg->TypeSource() != tsOpcTag) {
            aListPar.Add(new TzovOpcParUserFunc(arg->Name(), arg->Value(), arg->TypeSource(), arg->IsAsString(),
                                                classlib::Variant(), 0, false, false));
            continue;
        }
        QString aliasName;
        QString withoutAlias;
        OpcNameStripping(arg->Value(), aliasName, withoutAlias);
        // The name shown to the function has the alias stripped and the argument list filled in.
        const QString constOrOpcName = formatEndOpcName(withoutAlias, arguments);
        // Searched under the same name it was subscribed with, alias included.
        TzovOpcItemTag *itemTag =
            fRunObj->GetItemTagOverFullOpcName(fullNameFor(arg->Value()), GetRequestedType(arg->IsAsString()));
        if (itemTag) {
            aListPar.Add(new TzovOpcParUserFunc(arg->Name(), constOrOpcName, arg->TypeSource(), arg->IsAsString(),
                                                itemTag->Value(), itemTag->Quality(), itemTag->Connected(),
                                                itemTag->Changed()));
            // The index is set only once, and an empty reference never matches.
            if (aIndexParChange == -1 && !reference.isEmpty() && itemTag->OpcName() == reference)
                aIndexParChange = i;
            if (!itemTag->Connected())
                aAllConnected = false;
            if (!itemTag->Changed())
                aAllChanged = false;
        } else {
            // An argument with no subscribed tag counts as neither connected nor changed, the same
            // as a disconnected item.
            aListPar.Add(new TzovOpcParUserFunc(arg->Name(), constOrOpcName, arg->TypeSource(), arg->IsAsString(),
                                                classlib::Variant(), 0, false, false));
            aAllConnected = false;
            aAllChanged = false;
        }
    }
}

// Whatever the rule applies next reads the result from these two fields.
void TzovOpcRunRule::setUserFuncResult(const classlib::Variant &aValue, quint16 aQuality)
{
    fChangeValue = aValue;
    fChangeQuality = aQuality;
}

// --- TzovOpcRunSetRule ----------------------------------------------------------------

TzovOpcRunSetRule::TzovOpcRunSetRule(TzovOpcSetRule *aRule, TzovOpcRunObj *aRunObj) : TzovOpcRunRule(aRule, aRunObj) {}

TzovOpcRunSetRule::~TzovOpcRunSetRule()
{
    // Both the blink and the rotation event are taken down. Without a timer they are only cleared
    // and forgotten.
    TzovOpcAnimateTimer *timer = animateTimer(Application());
    for (TzovOpcAnimateEvent **event : {&fBlinkEvent, &fAnimateEvent}) {
        if (!*event)
            continue;
        // No final call: it would reach an object that is being destroyed.
        (*event)->clearOnAnimateTimer();
        if (timer)
            timer->DeleteEvent(*event);
        *event = nullptr;
    }
}

bool TzovOpcRunSetRule::getIsAsString() const
{
    return SetRule()->IsAsString();
}

QString TzovOpcRunSetRule::userFuncReferenceName() const
{
    // The item whose change is being applied right now; it is set only for the duration of
    // ItemTagDataChange.
    return m_userFuncItemName;
}

void TzovOpcRunSetRule::ItemTagDataChange(TzovOpcItemTag *aItemTag, const classlib::Variant &aValue, quint16 aQuality,
                                          classlib::TDateTime aTimeStamp)
{
    // Value, quality and stamp are stored first, since SetItemChangeProperties reads them from the
    // fields.
    TzovOpcRunRule::ItemTagDataChange(aItemTag, aValue, aQuality, aTimeStamp);
    const bool hasUserFunc = SetRule()->UserFunc() != nullptr;
    // The causing item's name lives here, in the live rule; the shared model rule is never
    // written (it is saved by the designer and shared by every window of the class).
    const QString outer = m_userFuncItemName;
    // Only a rule with a user function records the causing item; without one the name keeps its
    // outer value.
    if (hasUserFunc)
        m_userFuncItemName = aItemTag ? aItemTag->OpcName() : QString();
    // Puts the previous name back when this call ends, even after an early return. A data change
    // that comes in while another is being applied thus gets its own name and then hands the outer
    // one back.
    struct Restore {
        QString &name;
        QString value;
        ~Restore() { name = value; }
    } restore{m_userFuncItemName, outer};
    RunObj()->SetItemChangeProperties(this);
}

void TzovOpcRunSetRule::Start()
{
    // Subscribes to the rule's own item only when there is no user function.
    if (!CheckUserFuncStart())
        CreateItemTag(fullNameFor(SetRule()->OpcName()), SetRule()->IsAsString());
}

void TzovOpcRunSetRule::Stop()
{
    // Only blink stops here. A running rotation event stays until ProcessAnimate replaces it or
    // the rule is destroyed.
    DeleteBlink();
}

void TzovOpcRunSetRule::DoEventToObj(TzovTypeEvent aTypeEvent, bool &aAccepted, bool &repeatEvent,
                                     bool &checkAccessNextCall)
{
    Q_UNUSED(aTypeEvent);
    Q_UNUSED(repeatEvent);
    Q_UNUSED(checkAccessNextCall);
    // Set rules never take panel or control events.
    aAccepted = false;
}

QString TzovOpcRunSetRule::ValueText(const QString &aPattern, const classlib::Variant &aValue, quint16 aQuality,
                                     bool aTimeStamp)
{
    // "$" gives the value as text, even under bad quality. A pattern without "%" is used as it
    // stands unless the value is a date. Bad quality that is not last-known blanks the text,
    // except for a time-stamp state. Otherwise the pattern formats the value. Example: value 5
    // gives "5" with the pattern "$" and "red" with the pattern "red".
    if (aPattern == QLatin1String("$"))
        return classlib::varToStr(aValue);
    if (!aPattern.contains(QLatin1Char('%')) && aValue.type() != classlib::VT_DATE)
        return aPattern;
    if (!aTimeStamp && QualityIsBad(aQuality) && !QualityIsLastKnownValue(aQuality))
        return QString();
    return classlib::formatValue(aPattern, aValue);
}

void TzovOpcRunSetRule::SetItemChangeProperties(TzovOpcRunObj *aRunObj, bool aIsBlink, bool aIsInBlink)
{
    // Marks the rule as evaluated even when it has no states and nothing is written.
    fChanged = true;
    if (Application())
        Application()->countSetRuleEvaluation();
    const TzovOpcListSetStates *states = SetRule()->ListSetStates();
    if (!states || states->Count() == 0)
        return;
    // The last state is the default one, and its properties set which properties the rule
    // controls.
    const int lastIndex = states->Count() - 1;
    const TzovOpcSetState *lastState = states->Get(lastIndex);

    // The properties the rule controls: those the default state names, each once, whatever
    // the case (compared in place: this runs for every value an item reports).
    std::vector<QString> pending;
    const auto findPending = [&pending](const QString &name) {
        return std::find_if(pending.begin(), pending.end(),
                            [&name](const QString &key) { return key.compare(name, Qt::CaseInsensitive) == 0; });
    };
    for (TzovOpcSetProperty *prop : *lastState->ListSetProperties()) {
        if (findPending(prop->Name()) == pending.end())
            pending.push_back(prop->Name());
    }
    // Blink, rotation and linear motion each count as done when the rule has none of them. On a
    // blink tick (aIsBlink) the blink itself is not decided again.
    bool blinkDone = lastState->OpcSpeedBlink() == nullptr || aIsBlink;
    bool rotationDone = !SetRule()->IsRotation();
    bool motionDone = !SetRule()->IsLinearMotion();
    // A rule whose default state names no property and that has neither rotation nor motion does
    // nothing, not even blink.
    if (pending.empty() && rotationDone && motionDone)
        return;

    TzovOpcUserFunc *func = SetRule()->UserFunc();
    int i = 0;
    // Walks the states and takes from each only the properties no earlier visited state gave, so
    // the first state to give a property wins. Example: the first state gives Color, and a later
    // one gives Color and Text; Color comes from the first and Text from the later one.
    while (i <= lastIndex && (!pending.empty() || !blinkDone || !rotationDone || !motionDone)) {
        // The user function is called again on each pass, before a state is chosen, and its result
        // is what the state is matched against. A failed call stops all further writes.
        if (func) {
            bool withQuality = false;
            bool accepted = false;
            if (!func->CallFunc(*this, withQuality, accepted))
                return;
        }
        // On a blink tick outside the blink phase, the blink's alternative state is used instead
        // of the active one.
        TzovOpcSetState *state =
            (aIsBlink && !aIsInBlink)
                ? states->GetBlinkAlternativeState(fChangeValue, fChangeQuality, fChangeTimeStamp, i)
                : states->GetNextActiveState(fChangeValue, fChangeQuality, fChangeTimeStamp, i);
        // No further active state: the properties still pending keep their current values.
        if (!state)
            return;
        // Blink, rotation and motion are decided only on a data change, never on a blink tick.
        if (!aIsBlink) {
            // The first active state with a blink speed that is not passed decides. A speed other
            // than tbNone starts or keeps the blink, and tbNone stops it.
            if (!blinkDone && state->OpcSpeedBlink() && !state->IsPassBlink()) {
                blinkDone = true;
                if (state->OpcSpeedBlink()->TypeSpeed != tbNone)
                    AddBlink(aRunObj, state->OpcSpeedBlink()->Speed);
                else
                    DeleteBlink();
            }
            if (!rotationDone && state->Rotation() && !state->Rotation()->IsPass()) {
                ProcessAnimate(aRunObj, state, state->Rotation()->OpcSpeed()->Speed);
                rotationDone = true;
            }
            if (!motionDone && state->LinearMotion() && !state->LinearMotion()->IsPass()) {
                // Only an SVG live object moves. For any other object motionDone stays false, and
                // the loop goes on walking states.
                if (auto *svgObj = dynamic_cast<TzovOpcRunSvgObj *>(aRunObj)) {
                    if (TzovSvgPanel *panel = svgObj->SvgPanel())
                        panel->startLinearMotionAnimation(
                            svgObj->Id(), TzovSvgAnimationSpeed(state->LinearMotion()->OpcSpeed()->TypeSpeed),
                            state->LinearMotion()->Direction());
                    motionDone = true;
                }
            }
        }
        // A state that shows the time stamp writes the report's time instead of the value.
        const bool stamp = state->ValueAsDateTimeStamp();
        for (TzovOpcSetProperty *prop : *state->ListSetProperties()) {
            if (pending.empty())
                break;
            if (prop->IsPass())
                continue;
            const auto it = findPending(prop->Name());
            if (it == pending.end())
                continue;
            pending.erase(it);
            const classlib::Variant value = stamp ? classlib::Variant::fromDate(fChangeTimeStamp) : fChangeValue;
            // Each write reaches sub-elements too and is not marked as coming from a connection
            // change.
            aRunObj->SetPropValue(prop->Name(), ValueText(prop->Value(), value, fChangeQuality, stamp), true, false);
        }
        ++i;
    }
}

void TzovOpcRunSetRule::AddBlink(TzovOpcRunObj *aUserObj, quint32 aInterval)
{
    TzovOpcAnimateTimer *timer = animateTimer(Application());
    if (!timer)
        return;
    // A rule already blinking at this speed stays in its group and its phase: every element
    // of one speed blinks in step.
    if (fBlinkEvent && fBlinkEvent->ListTypeInterval()->Interval() == aInterval && fBlinkEvent->UserObj() == aUserObj)
        return;
    // A different speed or object moves the rule to a new timer event, and the old one goes first.
    DeleteBlink();
    // The live object is stored as the event's user object, and TimerBlink reads it back.
    fBlinkEvent = timer->AddEvent(
        aInterval, [this](TzovOpcAnimateEvent *e, bool inBlink) { TimerBlink(e, inBlink); }, aUserObj, nullptr, true);
}

void TzovOpcRunSetRule::DeleteBlink()
{
    if (!fBlinkEvent)
        return;
    // The field is cleared before the timer deletes the event, so nothing reached during that
    // deletion sees an event being freed.
    TzovOpcAnimateEvent *event = fBlinkEvent;
    fBlinkEvent = nullptr;
    if (TzovOpcAnimateTimer *timer = animateTimer(Application()))
        timer->DeleteEvent(event);
}

void TzovOpcRunSetRule::TimerBlink(TzovOpcAnimateEvent *aAnimateEvent, bool aIsInBlink)
{
    // AddBlink stored the live object as the user object; it applies the rule in the given phase.
    static_cast<TzovOpcRunObj *>(aAnimateEvent->UserObj())->SetStateBlink(this, aIsInBlink);
}

void TzovOpcRunSetRule::ProcessAnimate(TzovOpcRunObj *aUserObj, TzovOpcSetState *aState, quint32 aInterval)
{
    TzovOpcAnimateTimer *timer = animateTimer(Application());
    if (!timer)
        return;
    // A running rotation is always replaced, and an interval of 0 only stops it. The field is
    // cleared before deletion, as in DeleteBlink.
    TzovOpcAnimateEvent *running = fAnimateEvent;
    fAnimateEvent = nullptr;
    timer->DeleteEvent(running);
    if (aInterval != 0)
        fAnimateEvent = timer->AddEvent(
            aInterval, [this](TzovOpcAnimateEvent *e, bool inBlink) { TimerAnimate(e, inBlink); }, aUserObj, aState,
            false);
}

void TzovOpcRunSetRule::TimerAnimate(TzovOpcAnimateEvent *aAnimateEvent, bool aIsInBlink)
{
    // ProcessAnimate stored this state as the event's second user object.
    const auto *state = static_cast<TzovOpcSetState *>(aAnimateEvent->UserObj2());
    if (!state || !state->Rotation())
        return;
    auto *obj = static_cast<TzovOpcRunObj *>(aAnimateEvent->UserObj());
    static const QString kRotateAngle = QStringLiteral("RotateAngle");
    // Outside the phase the angle goes back to 0, written to sub-elements too. Inside the phase
    // each tick turns it by 20 degrees, positive when clockwise. Example: "40" is written back as
    // "60" when clockwise and "20" when counter-clockwise.
    if (!aIsInBlink) {
        obj->SetPropValue(kRotateAngle, QStringLiteral("0.0"), true, false);
        return;
    }
    bool ok = false;
    const QString text = obj->GetPropValue(kRotateAngle, ok);
    if (!ok)
        return;
    bool parsed = false;
    // The C locale parses "12.5" whatever the system locale is, and unparsable text leaves the
    // angle untouched.
    double angle = QLocale::c().toDouble(text.trimmed(), &parsed);
    if (!parsed)
        return;
    angle += state->Rotation()->Clockwise() ? 20.0 : -20.0;
    // Written back the way it is read: with "." as the decimal separator.
    obj->SetPropValue(kRotateAngle, QLocale::c().toString(angle, 'g', 15), false, false);
}

// --- TzovOpcRunWriteRule -------------------------------------------------------------

TzovOpcRunWriteRule::TzovOpcRunWriteRule(TzovOpcWriteRule *aRule, TzovOpcRunObj *aRunObj)
    : TzovOpcRunRule(aRule, aRunObj)
{
}

bool TzovOpcRunWriteRule::getIsAsString() const
{
    return WriteRule()->IsSourceAsString();
}

QString TzovOpcRunWriteRule::userFuncReferenceName() const
{
    // A user function's change index points at the argument whose item name equals the rule's
    // source value.
    return WriteRule()->SourceValue();
}

void TzovOpcRunWriteRule::Start()
{
    // With a user function only its tag arguments are subscribed, and neither the source nor the
    // receiver is.
    if (CheckUserFuncStart())
        return;
    const TzovOpcWriteRule *rule = WriteRule();
    // A constant source needs no subscription. The receiver item is subscribed too and requested
    // not as string, although writeReceiver writes through the alias.
    if (rule->TypeSource() == trOpcTag && !rule->IsSourceConst())
        CreateItemTag(fullNameFor(rule->SourceValue()), rule->IsSourceAsString());
    if (rule->TypeReceive() == trOpcTag)
        CreateItemTag(fullNameFor(rule->ReceiveValue()), false);
}

TzovOpcRunWriteRule::PropRef TzovOpcRunWriteRule::ParsePropRef(const QString &aText)
{
    // Splits "[path:id]property", using the first '[' and the first ']' and the first ':' inside
    // them. Text without such a pair is a property of the rule's own live object. Example:
    // "[F.P:r3]fill" gives path "F.P", id "r3" and property "fill", and "Caption" gives the
    // property alone.
    PropRef ref;
    const qsizetype p1 = aText.indexOf(QLatin1Char('['));
    const qsizetype p2 = aText.indexOf(QLatin1Char(']'));
    if (p1 >= 0 && p2 >= 0 && p1 < p2) {
        ref.bracket = true;
        const QString inner = aText.mid(p1 + 1, p2 - p1 - 1);
        ref.property = aText.mid(p2 + 1);
        const qsizetype colon = inner.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            ref.hasId = true;
            ref.id = inner.mid(colon + 1);
            ref.path = inner.left(colon);
        } else {
            ref.path = inner;
        }
    } else {
        ref.property = aText;
    }
    return ref;
}

namespace {

QWidget *findChildControl(QWidget *aParent, const QString &aName)
{
    // Looks only at direct widget children and matches the object name exactly; the first match in
    // child order wins.
    for (QObject *child : aParent->children())
        if (child->isWidgetType() && child->objectName() == aName)
            return static_cast<QWidget *>(child);
    return nullptr;
}

QWidget *findControlDeep(QWidget *aParent, const QString &aName)
{
    if (QWidget *direct = findChildControl(aParent, aName))
        return direct;
    // After the direct children, each widget child's subtree is searched depth-first, from the
    // last child to the first.
    const QObjectList children = aParent->children();
    for (qsizetype i = children.size() - 1; i >= 0; --i)
        if (children.at(i)->isWidgetType())
            if (QWidget *found = findControlDeep(static_cast<QWidget *>(children.at(i)), aName))
                return found;
    return nullptr;
}

} // namespace

QObject *TzovOpcRunWriteRule::FindComponentByPath(TzovOpcApplication *aApplication, const QString &aPath)
{
    if (!aApplication)
        return nullptr;
    // The first part names a screen form, searched from the last form back, and the last part
    // names a control at any depth of that form. Middle parts need only exist as direct children
    // of the form. Example: "Main.Group.Btn" needs a direct child "Group" of Main, then finds
    // "Btn" anywhere under Main.
    const qsizetype dot = aPath.indexOf(QLatin1Char('.'));
    const QString formName = dot < 0 ? aPath : aPath.left(dot);
    const QList<QWidget *> forms = aApplication->ScreenForms();
    QWidget *form = nullptr;
    for (qsizetype i = forms.size() - 1; i >= 0 && !form; --i)
        if (forms.at(i)->objectName() == formName)
            form = forms.at(i);
    // A path without a dot yields the form itself.
    if (!form || dot < 0)
        return form;
    QString rest = aPath.mid(dot + 1);
    qsizetype next;
    while ((next = rest.indexOf(QLatin1Char('.'))) >= 0) {
        if (!findChildControl(form, rest.left(next)))
            return nullptr;
        rest = rest.mid(next + 1);
    }
    return findControlDeep(form, rest);
}

bool TzovOpcRunWriteRule::readSource(const PropRef &aRef, classlib::Variant &aValue) const
{
    // An unbracketed source is read from the rule's own live object. The ok flag is not checked,
    // and the returned text is the value.
    if (!aRef.bracket) {
        bool ok = false;
        aValue = classlib::Variant::fromString(RunObj()->GetPropValue(aRef.property, ok));
        return true;
    }
    QObject *comp = FindComponentByPath(Application(), aRef.path);
    if (!comp)
        return false;
    bool ok = false;
    QVariant value;
    // An id picks an element of an SVG or schematic panel. Without an id, or for any other class,
    // the property is read from the component itself.
    if (aRef.hasId && CheckParentClass(comp, "TzovSvgPanel")) {
        value = GetSvgObjPropValue(comp, aRef.property, aRef.id, ok);
    } else if (aRef.hasId && CheckParentClass(comp, "TzovOrsanPanel")) {
        value = GetOrsanObjPropValue(static_cast<TzovOrsanPanel *>(comp), aRef.property, aRef.id, ok);
    } else {
        value = GetVclObjPropValue(comp, aRef.property, ok);
    }
    if (!ok || !value.isValid())
        return false;
    // Integers of up to 32 bits become VT_I4 and LongLong becomes VT_I8. Every other type,
    // unsigned 64-bit included, becomes text.
    switch (value.typeId()) {
    case QMetaType::Bool:
        aValue = classlib::Variant::fromBool(value.toBool());
        break;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        aValue = classlib::Variant::fromInt(value.toLongLong(),
                                            value.typeId() == QMetaType::LongLong ? classlib::VT_I8 : classlib::VT_I4);
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        aValue = classlib::Variant::fromDouble(value.toDouble());
        break;
    default:
        aValue = classlib::Variant::fromString(value.toString());
    }
    return true;
}

void TzovOpcRunWriteRule::writeReceiver(const classlib::Variant &aValue, bool aWithQuality, quint16 aQuality,
                                        bool &repeatEvent, bool &checkAccessNextCall)
{
    const TzovOpcWriteRule *rule = WriteRule();
    if (rule->TypeReceive() == trOpcTag) {
        // An empty value is never written to an item.
        if (aValue.isEmpty() || !Application())
            return;
        QString aliasName;
        QString itemId;
        // The receiver is resolved like a subscription name, so alias and item id follow the live
        // object's relative name.
        OpcNameStripping(fullNameFor(rule->ReceiveValue()), aliasName, itemId);
        TzovOpcAlias *alias = Application()->ListAliases()->GetAliasOverName(aliasName);
        if (!alias)
            return;
        bool shown = false;
        // The alias hands back shown and checkAccessNextCall; a message it showed itself is not
        // repeated below.
        const opcda::HResult result =
            alias->WriteToTag_(itemId, aValue, aWithQuality, aQuality, shown, checkAccessNextCall);
        // Taken by the server: the operational log has the command beside the refused ones.
        if (!shown && opcda::succeeded(result))
            PosterCommandCarriedOut(itemId, classlib::varToStr(aValue));
        // A command the operator gave ("Да" included) that does not reach the server is told:
        // silence would read as a command given. A lost connection leaves no way to write.
        if (!shown && opcda::failed(result) && checkAccessNextCall) {
            // With the alias connected, the text gives the server's code as eight hex digits.
            // Otherwise it gives the alias name and its connection problem, if there is one.
            const QString why =
                alias->Connected()
                    ? QStringLiteral("сервер не принял запись, код 0x%1").arg(quint32(result), 8, 16, QLatin1Char('0'))
                    : QStringLiteral("нет связи с OPC сервером \"%1\"%2")
                          .arg(alias->Name(), alias->ConnectionProblem().isEmpty()
                                                  ? QString()
                                                  : QStringLiteral(" (") + alias->ConnectionProblem() + u')');
            const QString text = QStringLiteral("Команда элементу \"%1\" не выполнена: %2.").arg(itemId, why);
            classlib::logMessage(classlib::Severity::Error, QStringLiteral("opc"), text);
            classlib::ui().showRefusal(QStringLiteral("Команда не выполнена"), text);
            shown = true;
        }
        if (shown) {
            // Through repeatEvent the caller learns that a message was shown.
            repeatEvent = true;
            // One explanation per event: later refusals of this event stay silent.
            checkAccessNextCall = false;
        }
        return;
    }
    // Receivers other than an item or a component property are ignored.
    if (rule->TypeReceive() != trPropComp)
        return;
    // The value goes as text, except that a boolean written to a component is passed as a bool.
    const QString text = classlib::varToStr(aValue);
    const PropRef ref = ParsePropRef(rule->ReceiveValue());
    if (!ref.bracket) {
        // An unbracketed receiver is a property of the rule's own live object.
        RunObj()->SetPropValue(ref.property, text, true, false);
        return;
    }
    QObject *comp = FindComponentByPath(Application(), ref.path);
    if (!comp || !Application())
        return;
    // DoEventToObj set the current relative name before this call. When IsSetOpcName is on, the
    // target is given this absolute name before its property is written.
    const QString absolute = OpcNameSetAbsolute(Application()->CurFullRelativeOpcName());
    if (ref.hasId && CheckParentClass(comp, "TzovSvgPanel")) {
        auto *panel = static_cast<TzovSvgPanel *>(comp);
        if (rule->IsSetOpcName())
            Application()->SetOpcNameForSvgObjName(panel, ref.id, absolute);
        SetSvgObjPropValue(panel, ref.property, ref.id, text, true);
    } else if (ref.hasId && CheckParentClass(comp, "TzovOrsanPanel")) {
        auto *panel = static_cast<TzovOrsanPanel *>(comp);
        if (rule->IsSetOpcName())
            Application()->SetOpcNameForOrsanObjName(panel, ref.id, absolute);
        SetOrsanObjPropValue(panel, ref.property, ref.id, text);
    } else {
        if (rule->IsSetOpcName())
            Application()->SetOpcNameForComp(comp, absolute);
        QVariant value;
        if (aValue.type() == classlib::VT_BOOL)
            value = aValue.toInt64() != 0;
        else
            value = text;
        SetVclObjPropValue(comp, ref.property, value);
    }
}

bool TzovOpcRunWriteRule::posterRefusesBeforeAsking() const
{
    // A poster is judged before a user function asks the operator anything: the value is
    // the constant source or the function's constant "Значение" when there is one.
    const TzovOpcWriteRule *rule = WriteRule();
    // With a user function only a constant "Значение" argument makes the value known; without one,
    // only a constant OPC source does. An unknown value reaches PosterRefusesWrite as null.
    QString value;
    bool known = false;
    if (const TzovOpcUserFunc *func = rule->UserFunc()) {
        if (const TzovOpcArgUserFunc *arg = func->GetArgOverName(QStringLiteral("Значение"));
            arg && arg->TypeSource() == tsConst) {
            value = arg->Value();
            known = true;
        }
    } else if (rule->TypeSource() == trOpcTag && rule->IsSourceConst()) {
        value = rule->SourceValue();
        known = true;
    }
    QString aliasName, itemId;
    // The item id comes from the same resolved receiver name that writeReceiver writes to.
    OpcNameStripping(fullNameFor(rule->ReceiveValue()), aliasName, itemId);
    return PosterRefusesWrite(itemId, known ? &value : nullptr);
}

void TzovOpcRunWriteRule::DoEventToObj(TzovTypeEvent aTypeEvent, bool &aAccepted, bool &repeatEvent,
                                       bool &checkAccessNextCall)
{
    aAccepted = false;
    classlib::Variant value;
    quint16 quality = 0;
    bool withQuality = false;
    if (Application()) {
        // Published before the event type is checked, and writeReceiver reads the relative name
        // back from here.
        Application()->SetCurFullRelativeOpcName(RunObj()->getRelativeOpcName());
        Application()->SetCurEventComponent(RunObj()->GetCurVclComponent());
    }
    const TzovOpcWriteRule *rule = WriteRule();
    // A stored event code without a row reacts to nothing.
    if (!rule->OpcEvent() || rule->OpcEvent()->TypeEvent != aTypeEvent)
        return;
    // Matching the event type is what accepts it: the event counts as taken even when the write is
    // then refused or no value is got.
    aAccepted = true;
    // A poster refusal ends the event before any user function runs, so the operator is not asked
    // about a write that will not happen.
    if (rule->TypeReceive() == trOpcTag && posterRefusesBeforeAsking())
        return;
    if (rule->TypeSource() == trOpcTag) {
        if (const TzovOpcUserFunc *func = rule->UserFunc()) {
            withQuality = false;
            // aAccepted goes to the function, which may change it, and a false return drops the
            // write.
            if (!func->CallFunc(*this, withQuality, aAccepted))
                return;
            value = fChangeValue;
            quality = fChangeQuality;
        } else {
            // Without a function, quality is written only when the rule asks for it, and then with
            // the rule's stored quality.
            withQuality = rule->IsWriteQuality();
            quality = rule->SourceQuality();
            if (rule->IsSourceConst()) {
                value = classlib::Variant::fromString(rule->SourceValue());
            } else {
                const TzovOpcItemTag *itemTag = RunObj()->GetItemTagOverFullOpcName(
                    fullNameFor(rule->SourceValue()), GetRequestedType(rule->IsSourceAsString()));
                // A source item that was never subscribed (for instance under an unknown alias)
                // writes nothing.
                if (!itemTag)
                    return;
                value = itemTag->Value();
            }
        }
    } else if (rule->TypeSource() == trPropComp) {
        // The result is not checked: when no component is found, the value stays as it was
        // constructed.
        readSource(ParsePropRef(rule->SourceValue()), value);
    } else {
        return;
    }
    writeReceiver(value, withQuality, quality, repeatEvent, checkAccessNextCall);
}

// --- TzovOpcListRunRules -------------------------------------------------------------

void TzovOpcListRunRules::AddRules(TzovOpcListRules *aListRules, TzovOpcRunObj *aRunObj, bool aToBegin)
{
    if (!aListRules)
        return;
    // Room for exactly these: every bound element of a large project has such a list.
    if (Capacity() < Count() + aListRules->Count())
        SetCapacity(Count() + aListRules->Count());
    // With aToBegin the new rules go in front in model order, because at counts up. Example: A and
    // B added before X give A, B, X.
    int at = 0;
    for (TzovOpcRule *rule : *aListRules) {
        TzovOpcRunRule *runRule = nullptr;
        // Only set and write rules become live rules; any other type is skipped through ULV_CHECK.
        if (rule->TypeRule() == trSetProperty)
            runRule = new TzovOpcRunSetRule(static_cast<TzovOpcSetRule *>(rule), aRunObj);
        else if (rule->TypeRule() == trWrite)
            runRule = new TzovOpcRunWriteRule(static_cast<TzovOpcWriteRule *>(rule), aRunObj);
        // A binding holds set and write rules only.
        ULV_CHECK(runRule, continue);
        if (aToBegin)
            Insert(at++, runRule);
        else
            Add(runRule);
    }
}
