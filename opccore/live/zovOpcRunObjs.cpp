/*
 * The live side of one bound object comes in three kinds: a form component, an SVG panel element
 * by id, and a schematic panel object by id. The base keeps the OPC name, the two visibility
 * flags, the run rules built from the model object and the item tags, and drives Start and Stop
 * through the rules. Each kind supplies how a property is written to and read from its target,
 * which live objects enclose it (for relative names and visibility as parent), and what a rename
 * restarts. The owning live widget provides the application, the lists used to find neighbouring
 * live objects, and the panel. Once m_gone is set, the kinds answer as if their target were
 * absent.
 */
#include "opccore/live/zovOpcRunObjs.h"

#include "components/schematic/zovOrsan.h"
#include "components/svgpanel/zovSvg.h"
#include "opccore/client/zovOpcAlias.h"
#include "opccore/client/zovOpcCommonHelpers.h"
#include "opccore/live/zovOpcApplication.h"
#include "opccore/live/zovOpcRunWidgets.h"
#include "opccore/model/zovOpcNames.h"
#include "opccore/model/zovOpcObjs.h"
#include "opccore/model/zovOpcWidgets.h"
#include "platform/classlib/Log.h"
#include "platform/schematic/Document.h"

#include <QWidget>

#include <functional>

namespace {
// Matched case-sensitively by the base SetPropValue; also the name written on a connection change.
const QString kVisible = QStringLiteral("Visible");
} // namespace

// --- TzovOpcRunObj -------------------------------------------------------------------

TzovOpcRunObj::TzovOpcRunObj(TzovOpcObj *aOpcObj) : fListItemTag(false), fListRunRules(true)
{
    // A null model object is ignored, leaving name and flags at their defaults. Rules come only
    // through AddRules.
    AssignOpcObj(aOpcObj);
}

TzovOpcRunObj::~TzovOpcRunObj()
{
    // The rules are cleared before the item tags are freed.
    fListRunRules.Clear(false, true);
    FreeItemTags();
}

void TzovOpcRunObj::AssignOpcObj(TzovOpcObj *aOpcObj)
{
    if (!aOpcObj)
        return;
    fOpcName = aOpcObj->OpcName();
    fVisibleNoConnected = aOpcObj->VisibleNoConnected();
    fVisibleAsParent = aOpcObj->VisibleAsParent();
}

// Each tag is removed from the list before it is deleted, so the list never holds a freed pointer.
void TzovOpcRunObj::FreeItemTags()
{
    // Freeing a tag never calls back; take them out first anyway, one at a time.
    while (fListItemTag.Count() > 0) {
        TzovOpcItemTag *tag = fListItemTag.Last();
        fListItemTag.Delete(fListItemTag.Count() - 1);
        delete tag;
    }
}

// The kind's enclosing names continue this object's own name. aStrings, when given, receives the
// parts; otherwise a throwaway list is used.
QString TzovOpcRunObj::getRelativeOpcName(QStringList *aStrings) const
{
    QStringList local;
    return OpcNameContinueEnclosing(fOpcName, enclosingOpcNames(), aStrings ? *aStrings : local);
}

void TzovOpcRunObj::SetPropValue(const QString &aPropName, const QString &aPropValue, bool aApplyForSubElemets,
                                 bool aFromChangeConnect)
{
    // The base only records a Visible write that did not come from a connection change, in
    // m_visibleChange; Stop resets the flag.
    Q_UNUSED(aPropValue);
    Q_UNUSED(aApplyForSubElemets);
    if (!aFromChangeConnect && aPropName == kVisible)
        m_visibleChange = true;
}

void TzovOpcRunObj::AddRules(TzovOpcObj *aOpcObj, bool aToBegin)
{
    // The model object's rules are bound to this live object, appended or placed first when
    // aToBegin is set.
    if (aOpcObj)
        fListRunRules.AddRules(aOpcObj->ListRules(), this, aToBegin);
}

void TzovOpcRunObj::Start()
{
    // Rules start in list order.
    for (int i = 0; i < fListRunRules.Count(); ++i)
        fListRunRules.Get(i)->Start();
}

void TzovOpcRunObj::Stop()
{
    m_visibleChange = false;
    for (int i = 0; i < fListRunRules.Count(); ++i)
        fListRunRules.Get(i)->Stop();
    // After the rules stop, the item tags are freed, so a restart begins with none.
    FreeItemTags();
}

void TzovOpcRunObj::DoEvent(TzovTypeEvent aTypeEvent, bool &aAccepted)
{
    // All rules share the same local flags, so a rule that changes checkAccess or repeat affects
    // the rules after it. aAccepted becomes true once any rule accepts and is never cleared here.
    bool accepted = aAccepted;
    bool checkAccess = true;
    bool repeat = false;
    for (int i = 0; i < fListRunRules.Count(); ++i) {
        fListRunRules.Get(i)->DoEventToObj(aTypeEvent, accepted, repeat, checkAccess);
        if (accepted)
            aAccepted = true;
    }
}

void TzovOpcRunObj::SetItemChangeProperties(TzovOpcRunSetRule *aRunSetRule)
{
    for (int i = 0; i < fListRunRules.Count(); ++i) {
        // Only set rules are considered; the given rule and any rule reporting Changed are
        // applied.
        auto *rule = dynamic_cast<TzovOpcRunSetRule *>(fListRunRules.Get(i));
        if (rule && (rule == aRunSetRule || rule->Changed()))
            rule->SetItemChangeProperties(this, false, false);
    }
}

void TzovOpcRunObj::SetStateBlink(TzovOpcRunSetRule *aSetRunRule, bool aIsInBlink)
{
    // While blinking, only the blinking rule is applied. Afterwards every set rule is applied,
    // with the last flag false only for the rule that stopped blinking.
    if (aIsInBlink) {
        aSetRunRule->SetItemChangeProperties(this, true, true);
        return;
    }
    for (int i = 0; i < fListRunRules.Count(); ++i)
        if (auto *rule = dynamic_cast<TzovOpcRunSetRule *>(fListRunRules.Get(i)))
            rule->SetItemChangeProperties(this, true, rule != aSetRunRule);
}

void TzovOpcRunObj::SetVisibleAfterChangeConnect(bool aConnected)
{
    // Both writes pass aFromChangeConnect, so m_visibleChange stays untouched. Going disconnected
    // hides the target only when none of its item tags is still connected.
    if (aConnected)
        SetPropValue(kVisible, QStringLiteral("true"), true, true);
    else if (!fListItemTag.IsOneItemConnected())
        SetPropValue(kVisible, QStringLiteral("false"), true, true);
}

TzovOpcItemTag *TzovOpcRunObj::GetItemTagOverFullOpcName(const QString &aFullOpcName, quint16 aRequestedType) const
{
    QString aliasName;
    QString itemId;
    OpcNameStripping(aFullOpcName, aliasName, itemId);
    // The alias part is resolved through the application's alias list. With no application or an
    // unknown alias, the answer is nullptr.
    const TzovOpcAlias *alias = fApplication ? fApplication->ListAliases()->GetAliasOverName(aliasName) : nullptr;
    if (!alias)
        return nullptr;
    // A tag matches when its internal pointer is that alias object and both the requested type and
    // the item id agree. The search runs from the end, so the most recently added match wins.
    for (int i = fListItemTag.Count() - 1; i >= 0; --i) {
        TzovOpcItemTag *tag = fListItemTag.Get(i);
        if (tag && quintptr(tag->InternalPtr()) == quintptr(alias) && tag->RequestedType() == aRequestedType &&
            tag->OpcName() == itemId)
            return tag;
    }
    return nullptr;
}

// --- TzovOpcRunVclObj ----------------------------------------------------------------

TzovOpcRunVclObj::TzovOpcRunVclObj(TzovOpcObj *aOpcObj, QObject *aComp, TzovOpcRunVclWidget *aRunVclWidget)
    : TzovOpcRunObj(aOpcObj), fComp(aComp), m_compKey(aComp), fRunVclWidget(aRunVclWidget)
{
    fApplication = aRunVclWidget ? aRunVclWidget->Application() : nullptr;
}

TzovOpcRunVclObj::~TzovOpcRunVclObj()
{
    // Disconnects m_watch so that the connection no longer reaches this object once it is freed.
    QObject::disconnect(m_watch);
}

void TzovOpcRunVclObj::componentGone()
{
    // From here on, property reads and writes, Start, Stop and enclosing names all treat the
    // component as absent.
    m_gone = true;
    fComp.clear();
}

void TzovOpcRunVclObj::SetPropValue(const QString &aPropName, const QString &aPropValue, bool aApplyForSubElemets,
                                    bool aFromChangeConnect)
{
    TzovOpcRunObj::SetPropValue(aPropName, aPropValue, aApplyForSubElemets, aFromChangeConnect);
    // The base runs first to record a Visible change; the component is written only while it
    // exists.
    if (!m_gone && fComp)
        SetVclObjPropValue(fComp, aPropName, aPropValue);
}

QString TzovOpcRunVclObj::GetPropValue(const QString &aPropName, bool &aOk) const
{
    aOk = false;
    if (m_gone || !fComp)
        return QString();
    const QVariant value = GetVclObjPropValue(fComp, aPropName, aOk);
    // A boolean comes back as "True" or "False". Any other value uses QVariant::toString, and aOk
    // is whatever the reader set.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return value.toString();
}

QStringList TzovOpcRunVclObj::enclosingOpcNames() const
{
    QStringList names;
    QObject *comp = fComp.data();
    if (!comp)
        return names;
    // A widget collects every bound ancestor widget, nearest first. A non-widget gets only its
    // owner's name, one level up.
    if (comp->isWidgetType()) {
        for (QWidget *w = static_cast<QWidget *>(comp)->parentWidget(); w; w = w->parentWidget())
            if (TzovOpcRunVclObj *obj = fRunVclWidget->ListRunVclObjs()->GetRunVclObjOverComponent(w))
                names.append(obj->OpcName());
    } else if (QObject *owner = classlib::ownerOf(comp)) {
        if (TzovOpcRunVclObj *obj = fRunVclWidget->ListRunVclObjs()->GetRunVclObjOverComponent(owner))
            names.append(obj->OpcName());
    }
    return names;
}

// Walks up the parents. The first bound ancestor with VisibleAsParent false is returned. Otherwise
// the top-level widget's live object is returned, which may be nullptr. For a button in frame F
// (flag false) inside form W, the answer is F.
TzovOpcRunObj *TzovOpcRunVclObj::GetIsVisibleAsParent() const
{
    QObject *comp = fComp.data();
    if (!comp || !comp->isWidgetType())
        return nullptr;
    QWidget *w = static_cast<QWidget *>(comp)->parentWidget();
    while (w) {
        TzovOpcRunVclObj *obj = fRunVclWidget->ListRunVclObjs()->GetRunVclObjOverComponent(w);
        if (!w->parentWidget())
            return obj;
        if (obj && !obj->VisibleAsParent())
            return obj;
        w = w->parentWidget();
    }
    return nullptr;
}

void TzovOpcRunVclObj::Start()
{
    TzovOpcRunObj::Start();
    if (m_gone || !fComp)
        return;
    // Besides its own rules, an SVG or schematic panel component starts its panel's element
    // objects. The static_cast relies on the class-name check.
    if (CheckParentClass(fComp, "TzovSvgPanel"))
        StartForSvgPanel(Application(), static_cast<TzovSvgPanel *>(fComp.data()), nullptr);
    else if (CheckParentClass(fComp, "TzovOrsanPanel"))
        StartForOrsanPanel(Application(), static_cast<TzovOrsanPanel *>(fComp.data()), nullptr);
}

void TzovOpcRunVclObj::Stop()
{
    TzovOpcRunObj::Stop();
    if (m_gone || !fComp)
        return;
    if (CheckParentClass(fComp, "TzovSvgPanel"))
        StopForSvgPanel(Application(), static_cast<TzovSvgPanel *>(fComp.data()), nullptr);
    else if (CheckParentClass(fComp, "TzovOrsanPanel"))
        StopForOrsanPanel(Application(), static_cast<TzovOrsanPanel *>(fComp.data()), nullptr);
}

QObject *TzovOpcRunVclObj::GetParentFormOrFrame() const
{
    QObject *comp = fComp.data();
    if (!comp)
        return nullptr;
    // The enclosing form or frame; failing that, the component itself when it is a form or frame.
    if (QWidget *parent = ::GetParentFormOrFrame(comp))
        return parent;
    if (CheckParentClass(comp, "TForm") || CheckParentClass(comp, "TFrame"))
        return comp;
    return nullptr;
}

void TzovOpcRunVclObj::SetOpcNameWithCheckEqual(const QString &aOpcName, bool aCheckEqual)
{
    // The order is: the widget stops the component's binding, this object restarts, then the
    // widget starts the binding again.
    if (aCheckEqual && aOpcName == OpcName())
        return;
    storeOpcName(aOpcName);
    QObject *comp = fComp.data();
    if (comp)
        fRunVclWidget->Stop(comp, false);
    Stop();
    Start();
    // fComp is checked again because it may have been cleared during the restart.
    if (comp && fComp)
        fRunVclWidget->Start(comp, false);
}

void TzovOpcRunVclObj::DoEventToComponent(TzovTypeEvent aTypeEvent, bool &repeatEvent)
{
    // accepted starts true and is not reported back. repeatEvent is set once any rule asks for a
    // repeat and is never cleared here.
    bool accepted = true;
    bool checkAccess = true;
    bool repeat = false;
    for (int i = 0; i < ListRunRules()->Count(); ++i) {
        ListRunRules()->Get(i)->DoEventToObj(aTypeEvent, accepted, repeat, checkAccess);
        if (repeat)
            repeatEvent = true;
    }
}

void TzovOpcRunVclObj::StartForSvgPanel(TzovOpcApplication *aApplication, TzovSvgPanel *aSvgPanel,
                                        TzovOpcRunSvgWidget *aRunSvgWidget)
{
    // The widget passed in is preferred; otherwise it is looked up through the application, and
    // without either there is none.
    TzovOpcRunSvgWidget *widget = aRunSvgWidget  ? aRunSvgWidget
                                  : aApplication ? aApplication->GetRunSvgWidgetOverSvgPanel(aSvgPanel)
                                                 : nullptr;
    // The loop runs over a snapshot, but membership is checked again, so objects removed from the
    // list by an earlier Start are skipped.
    if (widget)
        for (TzovOpcRunSvgObj *obj : widget->ListRunSvgObjs()->snapshot())
            if (widget->ListRunSvgObjs()->Contains(obj))
                obj->Start();
    // The panel rechecks its posters even when it has no live widget.
    aSvgPanel->CheckPosters();
}

void TzovOpcRunVclObj::StopForSvgPanel(TzovOpcApplication *aApplication, TzovSvgPanel *aSvgPanel,
                                       TzovOpcRunSvgWidget *aRunSvgWidget)
{
    TzovOpcRunSvgWidget *widget = aRunSvgWidget  ? aRunSvgWidget
                                  : aApplication ? aApplication->GetRunSvgWidgetOverSvgPanel(aSvgPanel)
                                                 : nullptr;
    // Stopping uses the snapshot without rechecking membership.
    if (widget)
        for (TzovOpcRunSvgObj *obj : widget->ListRunSvgObjs()->snapshot())
            obj->Stop();
}

void TzovOpcRunVclObj::StartForOrsanPanel(TzovOpcApplication *aApplication, TzovOrsanPanel *aOrsanPanel,
                                          TzovOpcRunOrsanWidget *aRunOrsanWidget)
{
    TzovOpcRunOrsanWidget *widget = aRunOrsanWidget ? aRunOrsanWidget
                                    : aApplication  ? aApplication->GetRunOrsanWidgetOverOrsanPanel(aOrsanPanel)
                                                    : nullptr;
    if (widget)
        for (TzovOpcRunOrsanObj *obj : widget->ListRunOrsanObjs()->snapshot())
            obj->Start();
}

void TzovOpcRunVclObj::StopForOrsanPanel(TzovOpcApplication *aApplication, TzovOrsanPanel *aOrsanPanel,
                                         TzovOpcRunOrsanWidget *aRunOrsanWidget)
{
    TzovOpcRunOrsanWidget *widget = aRunOrsanWidget ? aRunOrsanWidget
                                    : aApplication  ? aApplication->GetRunOrsanWidgetOverOrsanPanel(aOrsanPanel)
                                                    : nullptr;
    if (widget)
        for (TzovOpcRunOrsanObj *obj : widget->ListRunOrsanObjs()->snapshot())
            obj->Stop();
}

// --- TzovOpcRunSvgObj ----------------------------------------------------------------

TzovOpcRunSvgObj::TzovOpcRunSvgObj(TzovOpcRunSvgWidget *aRunSvgWidget, TzovOpcObj *aOpcObj, const QString &aId)
    : TzovOpcRunObj(aOpcObj), fId(aId), fRunSvgWidget(aRunSvgWidget)
{
    // Without a widget there is no application, and alias lookups for item tags find nothing.
    fApplication = aRunSvgWidget ? aRunSvgWidget->Application() : nullptr;
}

TzovOpcRunSvgObj::~TzovOpcRunSvgObj() = default;

TzovSvgPanel *TzovOpcRunSvgObj::SvgPanel() const
{
    // Every read and write of the element goes through this, so a gone object touches no panel.
    return m_gone ? nullptr : fRunSvgWidget->SvgPanel();
}

void TzovOpcRunSvgObj::SetPropValue(const QString &aPropName, const QString &aPropValue, bool aApplyForSubElemets,
                                    bool aFromChangeConnect)
{
    TzovOpcRunObj::SetPropValue(aPropName, aPropValue, aApplyForSubElemets, aFromChangeConnect);
    if (TzovSvgPanel *panel = SvgPanel())
        writeSvgProperty(panel, aPropName, aPropValue, aApplyForSubElemets);
}

void TzovOpcRunSvgObj::writeSvgProperty(TzovSvgPanel *aPanel, const QString &aPropName, const QVariant &aValue,
                                        bool aApplyForSubElements) const
{
    // A name the SVG property table does not have raises, as a binding file's error does.
    const TzovSvgPropertyBase &row = TzovSvg::GetSvgPropertyBaseOverFullName(aPropName);
    // A successful write returns quietly.
    if (aPanel->SetSvgProperty(row.typeProperty, fId, aValue, aApplyForSubElements))
        return;
    // Rules write on every change and animations on every tick: a refusal is told once per
    // load of the picture, once for the whole panel while it shows none.
    const TzovSvgStructure *structure = aPanel->SvgStructure();
    // A panel with no structure or no first node counts as showing no picture.
    const bool noPicture = !structure || !structure->FirstNode();
    // Refusals are warned about only the first time their key is seen. The key is id, newline and
    // property (for example "r1" and "Fill" give "r1\nFill"). The no-picture case uses one key for
    // the whole panel.
    if (!fRunSvgWidget->firstRefusal(noPicture ? QString() : fId + QLatin1Char('\n') + aPropName))
        return;
    if (noPicture)
        qCWarning(lcLive).noquote() << "SVG properties of the elements in" << aPanel->objectName()
                                    << "not written: the panel shows no picture";
    else
        qCWarning(lcLive).noquote() << "SVG property" << aPropName << "of element" << fId << "in"
                                    << aPanel->objectName() << "not written:" << aValue.toString();
}

QString TzovOpcRunSvgObj::GetPropValue(const QString &aPropName, bool &aOk) const
{
    aOk = false;
    TzovSvgPanel *panel = SvgPanel();
    if (!panel)
        return QString();
    // The value comes back as QVariant::toString, and aOk is set by the reader.
    return GetSvgObjPropValue(panel, aPropName, fId, aOk).toString();
}

QStringList TzovOpcRunSvgObj::enclosingOpcNames() const
{
    QStringList names;
    TzovSvgPanel *panel = SvgPanel();
    if (!panel)
        return names;
    // Bound ancestors with ids are listed nearest first, then the panel's own name last.
    if (TzovSvgStructure *structure = panel->SvgStructure())
        if (const TzovSvgNode *node = structure->GetNodeOverNodeId(fId))
            for (const TzovSvgNode *up = node->parent; up; up = up->parent)
                if (!up->id.isEmpty())
                    if (TzovOpcRunSvgObj *obj = fRunSvgWidget->ListRunSvgObjs()->GetRunSvgObjOverId(up->id))
                        names.append(obj->OpcName());
    // The panel's own name, from the live form that holds it.
    if (TzovOpcRunVclWidget *form = fRunSvgWidget->RunVclWidget())
        names.append(form->panelOpcName(panel));
    return names;
}

TzovOpcRunObj *TzovOpcRunSvgObj::GetIsVisibleAsParent() const
{
    TzovSvgPanel *panel = SvgPanel();
    if (!panel)
        return nullptr;
    // Parents come as newline-separated ids, checked from the last one back. The first bound
    // parent with VisibleAsParent false is returned.
    const QStringList parents = panel->GetParentNames(fId).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = parents.size() - 1; i >= 0; --i)
        if (TzovOpcRunSvgObj *obj = fRunSvgWidget->ListRunSvgObjs()->GetRunSvgObjOverId(parents.at(i).trimmed()))
            if (!obj->VisibleAsParent())
                return obj;
    TzovOpcRunVclWidget *form = fRunSvgWidget->RunVclWidget();
    // Failing that, the panel and its ancestors are searched. The first bound one decides: its own
    // answer if it passes visibility on, otherwise itself.
    for (QWidget *w = panel; w && form; w = w->parentWidget())
        if (TzovOpcRunVclObj *obj = form->ListRunVclObjs()->GetRunVclObjOverComponent(w))
            return obj->VisibleAsParent() ? obj->GetIsVisibleAsParent() : obj;
    return nullptr;
}

void TzovOpcRunSvgObj::AddRules(TzovOpcObj *aOpcObj, bool aToBegin)
{
    TzovOpcRunObj::AddRules(aOpcObj, aToBegin);
    if (!aOpcObj)
        return;
    // The always-properties list is made only when the model object has such properties, and each
    // AddRules adds to it.
    if (aOpcObj->ListSetAlwaysProps()->Count() > 0) {
        if (!fListSetAlwaysProps)
            fListSetAlwaysProps = std::make_unique<TzovOpcListSetAlwaysProps>();
        fListSetAlwaysProps->AddProps(*aOpcObj->ListSetAlwaysProps());
    }
    // The always-properties are written at once, before Start.
    SetAlwaysProps();
    TzovSvgPanel *panel = SvgPanel();
    if (!panel)
        return;
    // A write rule triggered by a left or right click makes the panel emit presses of that button
    // for this element. Buttons already set are kept, and the panel is told only when something
    // changed.
    TzovSvgMouseButtons buttons = panel->getEmitPressButtons(fId);
    const TzovSvgMouseButtons before = buttons;
    for (TzovOpcRule *rule : *aOpcObj->ListRules()) {
        if (rule->TypeRule() != trWrite)
            continue;
        const PzovOpcEvent event = static_cast<TzovOpcWriteRule *>(rule)->OpcEvent();
        if (!event)
            continue;
        if (event->TypeEvent == teLeftClick)
            buttons |= mbLeftButton;
        else if (event->TypeEvent == teRightClick)
            buttons |= mbRightButton;
    }
    if (buttons != before)
        panel->setEmitPressButtons(fId, buttons);
}

void TzovOpcRunSvgObj::SetAlwaysProps()
{
    TzovSvgPanel *panel = SvgPanel();
    if (!panel || !fListSetAlwaysProps)
        return;
    // Always-properties are applied to sub-elements as well.
    for (TzovOpcSetAlwaysProp *prop : *fListSetAlwaysProps)
        writeSvgProperty(panel, prop->Name(), prop->Value(), true);
}

void TzovOpcRunSvgObj::Start()
{
    // The always-properties are written before the rules start, so values written by the rules
    // come after them.
    SetAlwaysProps();
    TzovOpcRunObj::Start();
}

void TzovOpcRunSvgObj::Stop()
{
    TzovOpcRunObj::Stop();
}

QObject *TzovOpcRunSvgObj::GetParentFormOrFrame() const
{
    TzovSvgPanel *panel = SvgPanel();
    return panel ? ::GetParentFormOrFrame(panel) : nullptr;
}

// The panel stands in as the component for an element.
QObject *TzovOpcRunSvgObj::GetCurVclComponent() const
{
    return SvgPanel();
}

void TzovOpcRunSvgObj::SetOpcNameWithCheckEqual(const QString &aOpcName, bool aCheckEqual)
{
    if (aCheckEqual && aOpcName == OpcName())
        return;
    // Relative names of bound descendants include this object's name through their enclosing
    // names. So all of them are stopped and then started again, and this object starts last.
    storeOpcName(aOpcName);
    Stop();
    QList<TzovOpcRunSvgObj *> below;
    TzovSvgPanel *panel = SvgPanel();
    const TzovSvgNode *node = panel && panel->SvgStructure() ? panel->SvgStructure()->GetNodeOverNodeId(fId) : nullptr;
    if (node) {
        // Each node before its children, then the next sibling.
        std::function<void(const TzovSvgNode *)> walk = [&](const TzovSvgNode *n) {
            for (; n; n = n->nextNode) {
                if (!n->id.isEmpty())
                    if (TzovOpcRunSvgObj *obj = fRunSvgWidget->ListRunSvgObjs()->GetRunSvgObjOverId(n->id))
                        if (obj != this)
                            below.append(obj);
                walk(n->nextChildNode);
            }
        };
        // The walk starts at this node's children, so siblings and the node itself are never
        // collected.
        walk(node->nextChildNode);
    }
    for (TzovOpcRunSvgObj *obj : below)
        obj->Stop();
    for (TzovOpcRunSvgObj *obj : below)
        obj->Start();
    Start();
}

// --- TzovOpcRunOrsanObj --------------------------------------------------------------

TzovOpcRunOrsanObj::TzovOpcRunOrsanObj(TzovOpcRunOrsanWidget *aRunOrsanWidget, TzovOpcObj *aOpcObj, const QString &aId)
    : TzovOpcRunObj(aOpcObj), fId(aId), fRunOrsanWidget(aRunOrsanWidget)
{
    // Without a widget there is no application, and alias lookups for item tags find nothing.
    fApplication = aRunOrsanWidget ? aRunOrsanWidget->Application() : nullptr;
}

TzovOrsanPanel *TzovOpcRunOrsanObj::OrsanPanel() const
{
    return m_gone ? nullptr : fRunOrsanWidget->OrsanPanel();
}

void TzovOpcRunOrsanObj::SetPropValue(const QString &aPropName, const QString &aPropValue, bool aApplyForSubElemets,
                                      bool aFromChangeConnect)
{
    TzovOpcRunObj::SetPropValue(aPropName, aPropValue, aApplyForSubElemets, aFromChangeConnect);
    TzovOrsanPanel *panel = OrsanPanel();
    if (!panel)
        return;
    QString name = aPropName;
    QString value = aPropValue;
    // Visible, in any letter case, is mapped to the schematic's visibility parameter, and
    // "true"/"false" to its values. Other values and names pass through unchanged.
    if (name.compare(QLatin1String("visible"), Qt::CaseInsensitive) == 0) {
        name = QStringLiteral("видимость");
        if (value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            value = QStringLiteral("не_виден");
        else if (value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            value = QStringLiteral("виден");
    }
    SetOrsanObjPropValue(panel, name, fId, value);
}

QString TzovOpcRunOrsanObj::GetPropValue(const QString &aPropName, bool &aOk) const
{
    aOk = false;
    TzovOrsanPanel *panel = OrsanPanel();
    // aOk stays false when there is no panel.
    return panel ? GetOrsanObjPropValue(panel, aPropName, fId, aOk) : QString();
}

QStringList TzovOpcRunOrsanObj::enclosingOpcNames() const
{
    QStringList names;
    TzovOrsanPanel *panel = OrsanPanel();
    if (!panel)
        return names;
    // Bound schematic ancestors with non-empty ids are listed nearest first, then the panel's own
    // name last.
    if (schematic::Object *object = panel->getOrsanObjOverId(fId))
        for (schematic::Object *up = object->parentObject(); up; up = up->parentObject()) {
            const QString id = TzovOrsanPanel::GetOrsanId(up);
            if (id.isEmpty())
                continue;
            if (TzovOpcRunOrsanObj *obj = fRunOrsanWidget->ListRunOrsanObjs()->GetRunOrsanObjOverId(id))
                names.append(obj->OpcName());
        }
    if (TzovOpcRunVclWidget *form = fRunOrsanWidget->RunVclWidget())
        names.append(form->panelOpcName(panel));
    return names;
}

TzovOpcRunObj *TzovOpcRunOrsanObj::GetIsVisibleAsParent() const
{
    // Only the panel and the widgets holding it are consulted; schematic parent objects are not.
    TzovOrsanPanel *panel = OrsanPanel();
    TzovOpcRunVclWidget *form = fRunOrsanWidget->RunVclWidget();
    for (QWidget *w = panel; w && form; w = w->parentWidget())
        if (TzovOpcRunVclObj *obj = form->ListRunVclObjs()->GetRunVclObjOverComponent(w))
            return obj->VisibleAsParent() ? obj->GetIsVisibleAsParent() : obj;
    return nullptr;
}

QObject *TzovOpcRunOrsanObj::GetParentFormOrFrame() const
{
    TzovOrsanPanel *panel = OrsanPanel();
    return panel ? ::GetParentFormOrFrame(panel) : nullptr;
}

QObject *TzovOpcRunOrsanObj::GetCurVclComponent() const
{
    return OrsanPanel();
}

void TzovOpcRunOrsanObj::SetOpcNameWithCheckEqual(const QString &aOpcName, bool aCheckEqual)
{
    if (aCheckEqual && aOpcName == OpcName())
        return;
    // Like the SVG rename, this object and its bound descendants are stopped, because the
    // descendants' relative names contain this name.
    storeOpcName(aOpcName);
    Stop();
    TzovOrsanPanel *panel = OrsanPanel();
    schematic::Object *object = panel ? panel->getOrsanObjOverId(fId) : nullptr;
    QList<TzovOpcRunOrsanObj *> below;
    if (object) {
        // Depth first: each child is collected, then its own elements.
        std::function<void(schematic::Object *)> walk = [&](schematic::Object *o) {
            for (schematic::Object *child : o->elements().toList()) {
                if (TzovOpcRunOrsanObj *obj =
                        fRunOrsanWidget->ListRunOrsanObjs()->GetRunOrsanObjOverId(TzovOrsanPanel::GetOrsanId(child)))
                    if (obj != this)
                        below.append(obj);
                walk(child);
            }
        };
        walk(object);
    }
    for (TzovOpcRunOrsanObj *obj : below)
        obj->Stop();
    TzovOpcRunVclWidget *form = fRunOrsanWidget->RunVclWidget();
    // Everything is started again only while the form's live widget is started. Otherwise this
    // object and its descendants stay stopped.
    if (form && form->IsStarted()) {
        for (TzovOpcRunOrsanObj *obj : below)
            obj->Start();
        Start();
    }
}
