/*
 * Builds and runs the live binding of one open form and of the SVG and schematic panels on it.
 * Start walks the form's child controls. Nested forms and frames that have a class binding add
 * their own bound objects. Each panel gets a live panel widget, which the application keeps per
 * file binding. Each bound component or panel gets a live object, kept in a sorted list and
 * watched for destruction. Live objects start and stop from the last in the list to the first, and
 * Stop returns panels to the application before stopping them. The panel widgets turn binding
 * objects, pattern rules and use-chain rules into live objects keyed by element id, and route
 * panel events to them one id at a time.
 */
#include "opccore/live/zovOpcRunWidgets.h"

#include "components/schematic/zovOrsan.h"
#include "components/svgpanel/zovSvg.h"
#include "components/svgpanel/zovSvgStructure.h"
#include "opccore/live/zovOpcApplication.h"
#include "opccore/model/zovOpcObjs.h"
#include "opccore/model/zovOpcTypesObjs.h"
#include "opccore/model/zovOpcWidgets.h"
#include "platform/classlib/Component.h"
#include "platform/classlib/Log.h"
#include "platform/schematic/Document.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Only direct children that are widgets are kept; callers recurse one widget level at a time.
QList<QWidget *> childWidgets(QWidget *aParent)
{
    QList<QWidget *> list;
    for (QObject *child : aParent->children())
        if (child->isWidgetType())
            list.append(static_cast<QWidget *>(child));
    return list;
}

bool isSvgPanel(const QObject *o)
{
    return CheckParentClass(o, "TzovSvgPanel");
}
bool isOrsanPanel(const QObject *o)
{
    return CheckParentClass(o, "TzovOrsanPanel");
}
// Form and frame children are where walkControls looks for a class binding of their own.
bool isFormOrFrame(const QObject *o)
{
    return CheckParentClass(o, "TFrame") || CheckParentClass(o, "TForm");
}

// Accepts both LF and CRLF text, and blank lines are dropped. Example: "a\r\n\r\nb" splits into
// "a\r", "\r", "b"; chopping the CRs gives "a", "", "b", so the result is ["a", "b"].
QStringList idLines(const QString &aIds)
{
    QStringList ids;
    for (QString line : aIds.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty())
            ids.append(line);
    }
    return ids;
}

} // namespace

// --- TzovOpcRunVclWidget -------------------------------------------------------------

TzovOpcRunVclWidget::TzovOpcRunVclWidget(TzovOpcApplication *aApplication, QWidget *aWidget,
                                         TzovOpcVclWidget *aOpcVclWidget)
    : fApplication(aApplication), fWidget(aWidget), m_widgetKey(aWidget), fOpcVclWidget(aOpcVclWidget)
{
}

// Stop returns early when the widget never started, so the Clear still frees any objects made
// through findOrCreateObj alone.
TzovOpcRunVclWidget::~TzovOpcRunVclWidget()
{
    Stop();
    fListRunVclObjs.Clear();
}

void TzovOpcRunVclWidget::Start()
{
    // A second Start does nothing, and a form whose widget is already gone (the QPointer is null)
    // starts nothing.
    if (fIsStarted || !fWidget)
        return;
    // Binding comes first; the next call then gives the form itself a live object even when no
    // binding object names it.
    AddRunVclObjs(fOpcVclWidget, fWidget);
    findOrCreateObj(fWidget, nullptr);
    // A live object's Start may remove others from the list, so the loop runs over a copy and
    // skips objects no longer listed.
    const QList<TzovOpcRunVclObj *> objs = fListRunVclObjs.snapshot();
    for (qsizetype i = objs.size() - 1; i >= 0; --i)
        if (fListRunVclObjs.Contains(objs.at(i)))
            objs.at(i)->Start();
    fIsStarted = true;
}

void TzovOpcRunVclWidget::Stop()
{
    if (!fIsStarted)
        return;
    // The flag is cleared before the loop, so a Stop reached again from inside an object's Stop
    // returns at once.
    fIsStarted = false;
    const QList<TzovOpcRunVclObj *> objs = fListRunVclObjs.snapshot();
    for (qsizetype i = objs.size() - 1; i >= 0; --i) {
        TzovOpcRunVclObj *obj = objs.at(i);
        if (!fListRunVclObjs.Contains(obj))
            continue;
        // A panel goes back to the application before its live object stops.
        releasePanel(obj);
        obj->Stop();
    }
    // Every live object goes; the next Start builds them afresh from the binding.
    fListRunVclObjs.Clear();
}

void TzovOpcRunVclWidget::Restart()
{
    Stop();
    Start();
}

void TzovOpcRunVclWidget::releasePanel(TzovOpcRunVclObj *aObj)
{
    QObject *comp = aObj->Comp();
    if (!comp || !fApplication)
        return;
    if (isSvgPanel(comp))
        fApplication->releaseSvgPanel(static_cast<TzovSvgPanel *>(comp));
    else if (isOrsanPanel(comp))
        fApplication->releaseOrsanPanel(static_cast<TzovOrsanPanel *>(comp));
}

// A component with no live object still has its children visited, and a non-widget component ends
// the descent after its own object.
void TzovOpcRunVclWidget::Start(QObject *aComp, bool aForComp)
{
    if (!aComp)
        return;
    if (aForComp)
        if (TzovOpcRunVclObj *obj = fListRunVclObjs.GetRunVclObjOverComponent(aComp))
            obj->Start();
    if (!aComp->isWidgetType())
        return;
    const QList<QWidget *> children = childWidgets(static_cast<QWidget *>(aComp));
    for (qsizetype i = children.size() - 1; i >= 0; --i)
        Start(children.at(i), true);
}

void TzovOpcRunVclWidget::Stop(QObject *aComp, bool aForComp)
{
    if (!aComp)
        return;
    if (aForComp)
        if (TzovOpcRunVclObj *obj = fListRunVclObjs.GetRunVclObjOverComponent(aComp))
            obj->Stop();
    if (!aComp->isWidgetType())
        return;
    const QList<QWidget *> children = childWidgets(static_cast<QWidget *>(aComp));
    for (qsizetype i = children.size() - 1; i >= 0; --i)
        Stop(children.at(i), true);
}

// The connection is kept in the live object. Because fApplication is the context, the lambda runs
// only while the application object lives.
void TzovOpcRunVclWidget::watch(TzovOpcRunVclObj *aObj)
{
    QObject *comp = aObj->Comp();
    if (!comp || !fApplication)
        return;
    aObj->watch() =
        QObject::connect(comp, &QObject::destroyed, fApplication, [this, comp] { componentDestroyed(comp); });
}

// On a miss the lookup also gives the sorted position, so Insert keeps the list ordered by
// component. aCreated reports whether a new object was made.
TzovOpcRunVclObj *TzovOpcRunVclWidget::findOrCreateObj(QObject *aComp, TzovOpcObj *aOpcObj, bool *aCreated)
{
    int index = 0;
    TzovOpcRunVclObj *obj = fListRunVclObjs.GetRunVclObjOverComponent(aComp, &index);
    if (aCreated)
        *aCreated = !obj;
    if (obj)
        return obj;
    obj = new TzovOpcRunVclObj(aOpcObj, aComp, this);
    fListRunVclObjs.Insert(index, obj);
    watch(obj);
    return obj;
}

// The object is taken out of the list, and the unique_ptr deletes it when this function returns,
// after componentGone has been told.
void TzovOpcRunVclWidget::componentDestroyed(QObject *aComp)
{
    // The component is half destroyed: it is only a key now.
    TzovOpcRunVclObj *obj = fListRunVclObjs.GetRunVclObjOverComponent(aComp);
    if (!obj)
        return;
    obj->componentGone();
    std::unique_ptr<TzovOpcRunVclObj> taken = fListRunVclObjs.Extract(obj);
}

// The live objects stay listed but stop touching their components; clearing fWidget makes any
// later Start return at once.
void TzovOpcRunVclWidget::formGone()
{
    for (TzovOpcRunVclObj *obj : fListRunVclObjs.snapshot())
        obj->componentGone();
    fWidget.clear();
}

// Panels and nested forms under aWidget are bound first, then this binding's own objects.
void TzovOpcRunVclWidget::AddRunVclObjs(TzovOpcVclWidget *aOpcVclWidget, QWidget *aWidget)
{
    if (!aWidget)
        return;
    walkControls(aWidget);
    if (!aOpcVclWidget)
        return;
    TzovOpcListObjs *objs = aOpcVclWidget->ListOpcObjs();
    if (!objs)
        return;
    for (TzovOpcObj *opcObj : *objs) {
        QObject *comp = nullptr;
        // A name equal to the widget's object name binds the widget itself. Otherwise each
        // dot-separated part is looked up under the previous one: "Frame1.Button2" finds Frame1
        // under aWidget, then Button2 under Frame1. A missing part skips that binding object.
        if (opcObj->NameObj() == aWidget->objectName()) {
            comp = aWidget;
        } else {
            comp = aWidget;
            for (const QString &part : opcObj->NameObj().split(QLatin1Char('.'))) {
                // A bound window that is no component (a plain Qt dialog) names its controls
                // by object name.
                classlib::ComponentBase *base = classlib::componentOf(comp);
                comp = base ? base->findComponent(part) : comp->findChild<QWidget *>(part);
                if (!comp)
                    break;
            }
        }
        if (!comp)
            continue;
        // A component that already has a live object (from a panel or the walk) is handed this
        // binding object. Rules are added only while it has none, so the first binding object that
        // reaches it supplies them.
        bool created = false;
        TzovOpcRunVclObj *obj = findOrCreateObj(comp, opcObj, &created);
        if (!created)
            obj->AssignOpcObj(opcObj);
        if (!obj->IsHasRunRules())
            obj->AddRules(opcObj, false);
    }
    // The live objects hold what they need of the binding; its document is only for a save,
    // which reads the file again.
    aOpcVclWidget->releaseDocument();
}

// Children are walked last to first. SVG panels have their children walked too; schematic panels
// do not.
void TzovOpcRunVclWidget::walkControls(QWidget *aParent)
{
    const QList<QWidget *> children = childWidgets(aParent);
    for (qsizetype i = children.size() - 1; i >= 0; --i) {
        QWidget *child = children.at(i);
        if (isSvgPanel(child)) {
            CheckAddSvgWidget(static_cast<TzovSvgPanel *>(child));
            walkControls(child);
        } else if (isOrsanPanel(child)) {
            CheckAddOrsanWidget(static_cast<TzovOrsanPanel *>(child));
        } else if (isFormOrFrame(child)) {
            // The class binding is found by the Qt class name. The frame's own object is looked up
            // by that name without its first character, so "TFrameX" looks for "FrameX". A form
            // without a class binding is only walked through.
            const QString className = QString::fromLatin1(child->metaObject()->className());
            TzovOpcVclWidget *binding =
                fApplication ? fApplication->ListVclWidgets()->GetOpcVclWidgetOverClassName(className) : nullptr;
            if (!binding) {
                walkControls(child);
                continue;
            }
            if (TzovOpcListObjs *objs = binding->ListOpcObjs())
                if (TzovOpcObj *own = objs->GetOpcObjOverNameDynObj(className.mid(1))) {
                    TzovOpcRunVclObj *obj = findOrCreateObj(child, own);
                    obj->AddRules(own, false);
                }
            // Recursion through AddRunVclObjs walks the nested form's children and binds its
            // objects.
            AddRunVclObjs(binding, child);
        } else {
            walkControls(child);
        }
    }
}

// The panel's live object is made first. The application then gives the binding of the panel's
// file and the list of live widgets for that binding. A panel already listed returns its widget,
// so each panel is added once.
TzovOpcRunSvgWidget *TzovOpcRunVclWidget::CheckAddSvgWidget(TzovSvgPanel *aSvgPanel)
{
    if (!aSvgPanel || !fApplication)
        return nullptr;
    const QString fullName = aSvgPanel->getFullFileName();
    findOrCreateObj(aSvgPanel, nullptr);
    TzovOpcSvgWidget *binding = fApplication->svgWidgetFor(fullName);
    TzovOpcListRunSvgWidgets &list = fApplication->runSvgWidgets(binding);
    int index = 0;
    if (TzovOpcRunSvgWidget *widget = list.GetRunSvgWidgetOverSvgPanel(aSvgPanel, &index))
        return widget;
    auto *widget = new TzovOpcRunSvgWidget(binding, aSvgPanel, this);
    // The new widget goes in at the sorted position before its objects are built.
    list.Insert(index, widget);
    widget->AddRunSvgObjs();
    return widget;
}

// Works the same way as CheckAddSvgWidget, for schematic panels.
TzovOpcRunOrsanWidget *TzovOpcRunVclWidget::CheckAddOrsanWidget(TzovOrsanPanel *aOrsanPanel)
{
    if (!aOrsanPanel || !fApplication)
        return nullptr;
    const QString fullName = aOrsanPanel->getFullFileName();
    findOrCreateObj(aOrsanPanel, nullptr);
    TzovOpcOrsanWidget *binding = fApplication->orsanWidgetFor(fullName);
    TzovOpcListRunOrsanWidgets &list = fApplication->runOrsanWidgets(binding);
    int index = 0;
    if (TzovOpcRunOrsanWidget *widget = list.GetRunOrsanWidgetOverOrsanPanel(aOrsanPanel, &index))
        return widget;
    auto *widget = new TzovOpcRunOrsanWidget(binding, aOrsanPanel, this);
    list.Insert(index, widget);
    widget->AddRunOrsanObjs();
    return widget;
}

QString TzovOpcRunVclWidget::panelOpcName(const QObject *aPanel) const
{
    const TzovOpcRunVclObj *obj = fListRunVclObjs.GetRunVclObjOverComponent(aPanel);
    return obj ? obj->getRelativeOpcName() : QString();
}

// Events on controls without a live object are dropped and leave repeatEvent untouched.
void TzovOpcRunVclWidget::DoEventToComponent(TzovTypeEvent aTypeEvent, QObject *aControl, bool &repeatEvent)
{
    if (TzovOpcRunVclObj *obj = fListRunVclObjs.GetRunVclObjOverComponent(aControl))
        obj->DoEventToComponent(aTypeEvent, repeatEvent);
}

// --- TzovOpcRunSvgWidget -------------------------------------------------------------

TzovOpcRunSvgWidget::TzovOpcRunSvgWidget(TzovOpcSvgWidget *aOpcSvgWidget, TzovSvgPanel *aSvgPanel,
                                         TzovOpcRunVclWidget *aRunVclWidget)
    : fSvgPanel(aSvgPanel), m_panelKey(aSvgPanel), fOpcSvgWidget(aOpcSvgWidget), fRunVclWidget(aRunVclWidget)
{
    // A change of the panel's structure is sent to the application together with this form. The
    // notification id is kept so the destructor can remove it.
    if (aSvgPanel && aRunVclWidget) {
        TzovOpcRunVclWidget *form = aRunVclWidget;
        fIdNotifyChange = aSvgPanel->AddChangeObjNotify([form](TzovSvgPanel *panel) {
            if (TzovOpcApplication *app = form->Application())
                app->ChangeStructureSvgPanel(form, panel);
        });
    }
}

TzovOpcRunSvgWidget::~TzovOpcRunSvgWidget()
{
    fListRunSvgObjs.Clear();
    // The observer is removed only while the panel lives and an id is held; panelGone sets the id
    // to 0 first.
    if (fSvgPanel && fIdNotifyChange)
        fSvgPanel->RemoveChangeObjNotify(fIdNotifyChange);
}

// The objects are told before the list frees them, and the panel is forgotten so the destructor no
// longer touches it.
void TzovOpcRunSvgWidget::panelGone()
{
    for (TzovOpcRunSvgObj *obj : fListRunSvgObjs.snapshot())
        obj->panelGone();
    fListRunSvgObjs.Clear();
    fIdNotifyChange = 0;
    fSvgPanel.clear();
}

// Binding objects sorted as "A", "A", "B" give two live objects: A, carrying both rule sets, and
// B. The list is sorted after appending. Inherited rules are added node by node, and the bound ids
// are passed to the panel.
void TzovOpcRunSvgWidget::AddRunSvgObjs()
{
    if (!fOpcSvgWidget)
        return;
    TzovOpcListObjs *objs = fOpcSvgWidget->ListOpcObjs();
    if (objs) {
        TzovOpcRunSvgObj *previous = nullptr;
        for (TzovOpcObj *opcObj : *objs) {
            // Objects of one name (adjacent in the sorted binding) share one live object.
            if (previous && previous->Id() == opcObj->NameObj()) {
                previous->AddRules(opcObj, false);
                continue;
            }
            auto *obj = new TzovOpcRunSvgObj(this, opcObj, opcObj->NameObj());
            fListRunSvgObjs.Append(obj);
            obj->AddRules(opcObj, false);
            previous = obj;
        }
    }
    fListRunSvgObjs.Sort();
    if (TzovSvgPanel *panel = fSvgPanel.data()) {
        panel->EnumerationSvgNodes([this](TzovSvgNode *node) { CheckInheritedRulesSvgNode(node); });
        // Bound elements are known now: the view draws them apart, so their first change
        // does not redraw the whole picture.
        QStringList ids, missing;
        // A picture not read (already reported) lacks every element: no list of them.
        const TzovSvgStructure *structure = panel->SvgStructure();
        // A structure with no first node counts as unread, so no element is reported missing.
        if (structure && !structure->FirstNode())
            structure = nullptr;
        for (const TzovOpcRunSvgObj *obj : fListRunSvgObjs.snapshot()) {
            ids << obj->Id();
            if (structure && !structure->GetNodeOverNodeId(obj->Id()))
                missing << obj->Id();
        }
        panel->SetChangingElements(ids);
        // Rules on a name the picture lacks never show: the engineer hears of it.
        if (!missing.isEmpty())
            classlib::logMessage(classlib::Severity::Warning, QStringLiteral("binding"),
                                 QStringLiteral("%1: the binding names elements the picture lacks: %2")
                                     .arg(QDir::toNativeSeparators(panel->getFullFileName()), missing.join(u", ")));
    }
    // The rules are taken over: the documents of this binding and of its patterns are only
    // for a save, which reads the files again.
    fOpcSvgWidget->releaseDocument();
    // This also releases pattern bindings that patternBinding added while the nodes were
    // enumerated.
    for (TzovOpcSvgWidget *pattern : *fOpcSvgWidget->ListLinkSvgWidgets())
        pattern->releaseDocument();
}

// An id already present returns its object unchanged, so aOpcObj and aClearOpcName apply only to a
// new object.
TzovOpcRunSvgObj *TzovOpcRunSvgWidget::findOrCreateObj(const QString &aId, TzovOpcObj *aOpcObj, bool aClearOpcName)
{
    int index = 0;
    if (TzovOpcRunSvgObj *obj = fListRunSvgObjs.GetRunSvgObjOverId(aId, &index))
        return obj;
    auto *obj = new TzovOpcRunSvgObj(this, aOpcObj, aId);
    fListRunSvgObjs.Insert(index, obj);
    // A copy takes the rules of what it copies, never its OPC name; nothing has started yet.
    if (aClearOpcName)
        obj->initOpcName(QString());
    return obj;
}

// The pattern's full file name is resolved against this binding's file. Each pattern binding is
// made once and kept in the link list, so every link to the same file shares it.
TzovOpcSvgWidget *TzovOpcRunSvgWidget::patternBinding(const QString &aLinkExtFile)
{
    const QString fullName = zovOpcPatternFullFileName(fOpcSvgWidget->FullFileName(), aLinkExtFile);
    TzovOpcListSvgWidgets *links = fOpcSvgWidget->ListLinkSvgWidgets();
    int index = 0;
    if (TzovOpcSvgWidget *binding = links->GetSvgWidgetOverSvgFullFileName(fullName, index))
        return binding;
    auto *binding = new TzovOpcSvgWidget(fOpcSvgWidget->OpcApplication(), fullName);
    links->Insert(index, binding);
    return binding;
}

// Goes from the node up through its parents, and for each node with a use link also through the
// used node and its parents. Bindings are kept in order of first appearance, without duplicates.
void TzovOpcRunSvgWidget::collectPatternBindings(const TzovSvgNode *aNode, QList<TzovOpcSvgWidget *> &aBindings,
                                                 QSet<const TzovSvgNode *> &aVisited) const
{
    Q_UNUSED(aVisited);
    auto *self = const_cast<TzovOpcRunSvgWidget *>(this);
    auto take = [&](const TzovSvgNode *n) {
        if (n->linkExtFile().isEmpty())
            return;
        TzovOpcSvgWidget *binding = self->patternBinding(n->linkExtFile());
        if (!aBindings.contains(binding))
            aBindings.append(binding);
    };
    TzovSvgStructure *structure = fSvgPanel ? fSvgPanel->SvgStructure() : nullptr;
    for (const TzovSvgNode *n = aNode; n; n = n->parent) {
        take(n);
        if (!n->nodeIdUseLink().isEmpty() && structure)
            for (const TzovSvgNode *r = structure->GetNodeOverNodeId(n->nodeIdUseLink()); r; r = r->parent)
                take(r);
    }
}

// Follows the use links from aNode. Each node on the chain whose id (or external-link id, when
// aByExtLink) names a binding object is remembered, nearest first.
void TzovOpcRunSvgWidget::addUseChainRules(const TzovSvgNode *aNode, TzovOpcSvgWidget *aBinding, bool aByExtLink)
{
    if (aNode->nodeIdUseLink().isEmpty() || !aBinding || !fSvgPanel || !fSvgPanel->SvgStructure())
        return;
    TzovOpcListObjs *objs = aBinding->ListOpcObjs();
    if (!objs)
        return;
    TzovSvgStructure *structure = fSvgPanel->SvgStructure();
    QList<TzovOpcObj *> remembered;
    // A use chain that comes back on itself ends where it repeats.
    QSet<const TzovSvgNode *> visited{aNode};
    const TzovSvgNode *r = structure->GetNodeOverNodeId(aNode->nodeIdUseLink());
    // The visited set stops a chain such as N -> R1 -> N.
    while (r && !visited.contains(r)) {
        visited.insert(r);
        if (TzovOpcObj *o = objs->GetOpcObjOverNameDynObj(aByExtLink ? r->nodeIdExtLink() : r->id))
            remembered.append(o);
        if (r->nodeIdUseLink().isEmpty())
            break;
        r = structure->GetNodeOverNodeId(r->nodeIdUseLink());
    }
    if (remembered.isEmpty())
        return;
    // For N -> R1 -> R2 with both bound, remembered is [R1, R2]. The object is made with R1, rules
    // are added from R2 and then R1, and the nearest rules come last.
    TzovOpcRunSvgObj *obj = findOrCreateObj(aNode->id, remembered.first(), true);
    for (qsizetype k = remembered.size() - 1; k >= 0; --k)
        obj->AddRules(remembered.at(k), true);
}

// Nodes without an id are skipped. Pattern rules are added by external-link id only to nodes that
// are not uses. When no panel shows a pattern's file, the application is asked for one. Finally,
// this binding's use chain is followed by plain ids.
void TzovOpcRunSvgWidget::CheckInheritedRulesSvgNode(const TzovSvgNode *aSvgNode)
{
    if (!aSvgNode || aSvgNode->id.isEmpty())
        return;
    QList<TzovOpcSvgWidget *> patterns;
    QSet<const TzovSvgNode *> visited;
    collectPatternBindings(aSvgNode, patterns, visited);
    for (qsizetype k = patterns.size() - 1; k >= 0; --k) {
        TzovOpcSvgWidget *pattern = patterns.at(k);
        if (aSvgNode->nodeIdUseLink().isEmpty())
            if (TzovOpcListObjs *objs = pattern->ListOpcObjs())
                if (TzovOpcObj *o = objs->GetOpcObjOverNameDynObj(aSvgNode->nodeIdExtLink()))
                    findOrCreateObj(aSvgNode->id, o, true)->AddRules(o, true);
        TzovSvgListPanels *panels = svgPanelList();
        if (Application() && panels && !panels->GetPanelOverFileName(pattern->FullFileName()))
            Application()->patternPanel(pattern->FullFileName());
        addUseChainRules(aSvgNode, pattern, true);
    }
    addUseChainRules(aSvgNode, fOpcSvgWidget, false);
}

// Ids are tried in order until one accepts the event. The panel is held in a QPointer so the loop
// can see that it was destroyed.
void TzovOpcRunSvgWidget::OnEventToSvgObj(const QString &aIdObjs, TzovTypeEvent aTypeEvent)
{
    bool accepted = false;
    QPointer<TzovSvgPanel> panel = fSvgPanel;
    for (const QString &id : idLines(aIdObjs)) {
        if (TzovOpcRunSvgObj *obj = fListRunSvgObjs.GetRunSvgObjOverId(id))
            obj->DoEvent(aTypeEvent, accepted);
        // A rule may have rebuilt this widget (a reload of its panel): stop here then.
        if (accepted || !panel || !Application() || Application()->GetRunSvgWidgetOverSvgPanel(panel) != this)
            break;
    }
}

// --- TzovOpcRunOrsanWidget -----------------------------------------------------------

TzovOpcRunOrsanWidget::TzovOpcRunOrsanWidget(TzovOpcOrsanWidget *aOpcOrsanWidget, TzovOrsanPanel *aOrsanPanel,
                                             TzovOpcRunVclWidget *aRunVclWidget)
    : fOrsanPanel(aOrsanPanel), m_panelKey(aOrsanPanel), fOpcOrsanWidget(aOpcOrsanWidget), fRunVclWidget(aRunVclWidget)
{
    if (aOrsanPanel && aRunVclWidget) {
        TzovOpcRunVclWidget *form = aRunVclWidget;
        fIdNotifyChange = aOrsanPanel->AddChangeObjNotify([form](TzovOrsanPanel *panel) {
            if (TzovOpcApplication *app = form->Application())
                app->ChangeStructureOrsanPanel(form, panel);
        });
    }
}

TzovOpcRunOrsanWidget::~TzovOpcRunOrsanWidget()
{
    fListRunOrsanObjs.Clear();
    if (fOrsanPanel && fIdNotifyChange)
        fOrsanPanel->RemoveChangeObjNotify(fIdNotifyChange);
}

void TzovOpcRunOrsanWidget::panelGone()
{
    for (TzovOpcRunOrsanObj *obj : fListRunOrsanObjs.snapshot())
        obj->panelGone();
    fListRunOrsanObjs.Clear();
    fIdNotifyChange = 0;
    fOrsanPanel.clear();
}

// For every type object, each document object whose aParamName parameter equals the type's name
// gets a live object with the type's rules. Ids already present are skipped, so the first type
// that reaches an id wins.
void TzovOpcRunOrsanWidget::addTyped(const QString &aParamName)
{
    TzovOrsanPanel *panel = fOrsanPanel.data();
    if (!panel || !Application() || !Application()->ListTypesObjs())
        return;
    schematic::Document *document = panel->Document();
    if (!document)
        return;
    for (TzovOpcObj *type : *Application()->ListTypesObjs()) {
        for (schematic::Object *object : document->findObjectsByParam(aParamName, type->NameObj())) {
            const QString id = TzovOrsanPanel::GetOrsanId(object);
            int index = 0;
            if (fListRunOrsanObjs.GetRunOrsanObjOverId(id, &index))
                continue;
            auto *obj = new TzovOpcRunOrsanObj(this, type, id);
            obj->AddRules(type, false);
            fListRunOrsanObjs.Insert(index, obj);
        }
    }
}

void TzovOpcRunOrsanWidget::AddRunOrsanObjs()
{
    // The fallback parameter adds only objects that the first pass did not find.
    addTyped(zovOrsanParams::typeName);
    addTyped(zovOrsanParams::typeNameFallback);
    if (!fOpcOrsanWidget)
        return;
    // Binding objects add no live objects here. They only set the OPC name of ids that a type
    // already produced; other names are ignored.
    if (TzovOpcListObjs *objs = fOpcOrsanWidget->ListOpcObjs())
        for (TzovOpcObj *opcObj : *objs)
            if (TzovOpcRunOrsanObj *obj = fListRunOrsanObjs.GetRunOrsanObjOverId(opcObj->NameObj()))
                obj->initOpcName(opcObj->OpcName());
    fOpcOrsanWidget->releaseDocument();
}

// Works the same way as OnEventToSvgObj, for the schematic panel.
void TzovOpcRunOrsanWidget::OnEventToOrsanObj(const QString &aIdObjs, TzovTypeEvent aTypeEvent)
{
    bool accepted = false;
    QPointer<TzovOrsanPanel> panel = fOrsanPanel;
    for (const QString &id : idLines(aIdObjs)) {
        if (TzovOpcRunOrsanObj *obj = fListRunOrsanObjs.GetRunOrsanObjOverId(id))
            obj->DoEvent(aTypeEvent, accepted);
        if (accepted || !panel || !Application() || Application()->GetRunOrsanWidgetOverOrsanPanel(panel) != this)
            break;
    }
}
