/*
 * Finds the binding-model entries for the objects of a designed window. GetObjName turns a
 * component, SVG element or schematic object into its key. GetOpcObjOverObj then picks the list
 * that holds the key: the form-class binding, an SVG or schematic file binding, or the type list.
 * It finds the entry through fileBinding and lookupOrCreate, which can insert missing entries at
 * the place the lookup reports. The inheritance checks walk up from a widget to the nearest frame,
 * follow a clone's use chain in the SVG structure, and visit the pattern-file bindings reached
 * from an element and its ancestors. IsLinkedOrInherits and ResultingOpcName build on these
 * lookups, and every lookup gives null or empty once the guarded designed-window pointer is
 * cleared.
 */
#include "designer/zovOpcDesignLookup.h"

#include "components/basic/zovCommon.h"
#include "components/schematic/zovOrsan.h"
#include "components/svgpanel/zovSvg.h"
#include "components/svgpanel/zovSvgStructure.h"
#include "opccore/live/zovOpcApplication.h"
#include "opccore/model/zovOpcNames.h"
#include "opccore/model/zovOpcObjs.h"
#include "opccore/model/zovOpcRules.h"
#include "opccore/model/zovOpcTypesObjs.h"
#include "opccore/model/zovOpcWidgets.h"
#include "platform/classlib/Component.h"

#include <QFileInfo>
#include <QList>

#include <algorithm>

namespace {

QString className(const QObject *aObj)
{
    // The exact run-time class name, the most derived class rather than an ancestor; it is the key
    // of form and frame class bindings.
    return QString::fromLatin1(aObj->metaObject()->className());
}

bool hasRules(const TzovOpcObj *aObj)
{
    // A null entry and an entry whose rule list is missing both count as having no rules.
    return aObj && aObj->ListRules() && aObj->ListRules()->Count() > 0;
}

TzovOpcObj *lookupOrCreate(TzovOpcListObjs *aList, const QString &aName, bool aCreateNew)
{
    if (!aList)
        return nullptr;
    // The lookup also sets index to the place where the name belongs, and a new entry is inserted
    // at that index.
    int index = 0;
    TzovOpcObj *obj = aList->GetOpcObjOverNameDynObj(aName, index);
    if (!obj && aCreateNew) {
        // A new entry: no OPC name, visible as its parent, VisibleNoConnected off.
        obj = new TzovOpcObj(aName, QString(), false, true);
        // The list holds the new entry from here on; callers get the same pointer back.
        aList->Insert(index, obj, false);
    }
    return obj;
}

// The binding of an SVG or schematic file, made and inserted at its sorted place on request.
template <typename Widget, typename Find, typename Insert>
Widget *fileBinding(TzovOpcWidgetHost *aApp, const QString &aFullFileName, bool aCreateNew, Find aFind, Insert aInsert)
{
    // aFind gives the file's binding, or null with index set to the place where a new binding
    // would go.
    int index = 0;
    Widget *binding = aFind(aFullFileName, index);
    // A file whose binding exists on disk but was never asked for (Config mode registers
    // none) is taken in too: otherwise its stored rules would not show. It loads on first use.
    if (!binding && !aCreateNew && !aFullFileName.isEmpty())
        aCreateNew = QFileInfo::exists(Widget(aApp, aFullFileName).bindingFileName());
    // With aCreateNew still false, an empty file name, or no binding file on disk, the result
    // stays null.
    if (!binding && aCreateNew) {
        binding = new Widget(aApp, aFullFileName);
        aInsert(index, binding);
    }
    return binding;
}

} // namespace

bool TzovOpcDesignLookup::IsFormOrFrame(const QObject *aObj)
{
    // Tested by ancestor class name, so any subclass of TForm or TFrame counts.
    return CheckParentClass(aObj, "TForm") || CheckParentClass(aObj, "TFrame");
}

bool TzovOpcDesignLookup::IsComponent(const QObject *aObj)
{
    // Anything non-null that is neither an SVG element nor a schematic object counts, including
    // plain QObjects.
    return aObj && !CheckParentClass(aObj, "TzovSvgObj") && !CheckParentClass(aObj, "TzovOrsanObj");
}

void TzovOpcDesignLookup::setRulesForm(QWidget *aForm)
{
    fRulesForm = aForm;
}

TzovOpcVclWidget *TzovOpcDesignLookup::OpcVclWidget() const
{
    // The binding is looked up again on every call by the window's run-time class name, so nothing
    // needs resetting when the window or the host changes.
    if (!fOpcApplication || !fRulesForm)
        return nullptr;
    return fOpcApplication->ListVclWidgets()->GetOpcVclWidgetOverClassName(className(fRulesForm.data()));
}

QString TzovOpcDesignLookup::GetVclCompName(const QObject *aComp) const
{
    if (!aComp)
        return QString();
    QString name = aComp->objectName();
    const QWidget *rulesForm = fRulesForm.data();
    // The designed window's own name stays plain, and so does any name while no window is set.
    if (!rulesForm || aComp == rulesForm)
        return name;
    const QObject *start = nullptr;
    // A form or frame starts from its parent, so its own name is not added twice; a classlib
    // component starts from its owner; anything else starts from its parent.
    if (IsFormOrFrame(aComp)) {
        start = aComp->parent();
    } else if (const classlib::ComponentBase *base = classlib::componentOf(aComp)) {
        start = base->owner();
    } else {
        start = aComp->parent();
    }
    // A start that is null or not a widget leaves the name plain.
    const QWidget *control = qobject_cast<const QWidget *>(start);
    // Example: OkButton on panel P inside frame SwitchFrame on the window. start is P, the inner
    // loop climbs from P to SwitchFrame, and the name becomes "SwitchFrame.OkButton". The walk
    // then goes on from SwitchFrame's parent and stops at the window.
    while (control && control->parentWidget() && control != rulesForm) {
        // Up through parents to the nearest frame, form or the designed window.
        while (control && control != rulesForm && !IsFormOrFrame(control))
            control = control->parentWidget();
        // Reaching the top or the designed window ends the walk, so the window's name never
        // becomes a prefix.
        if (!control || control == rulesForm)
            break;
        name = control->objectName() + QLatin1Char('.') + name;
        control = control->parentWidget();
    }
    return name;
}

QString TzovOpcDesignLookup::GetObjName(const QObject *aObj, bool aIsUniqueName, bool &aIsSvgObj, bool &aIsOrsanObj,
                                        bool aGetIsTypeName) const
{
    // Both flags are cleared first, so callers can read them even after a null object.
    aIsSvgObj = false;
    aIsOrsanObj = false;
    if (!aObj)
        return QString();
    if (CheckParentClass(aObj, "TzovSvgObj")) {
        aIsSvgObj = true;
        auto svgObj = static_cast<const TzovSvgObj *>(aObj);
        if (aIsUniqueName)
            return GetVclCompName(svgObj->Panel()) + QLatin1Char(':') + svgObj->NodeId();
        return svgObj->NodeId();
    }
    if (CheckParentClass(aObj, "TzovOrsanObj")) {
        aIsOrsanObj = true;
        auto orsanObj = static_cast<const TzovOrsanObj *>(aObj);
        if (aIsUniqueName)
            return GetVclCompName(orsanObj->OrsanPanel()) + QLatin1Char(':') + QString::number(orsanObj->RTID());
        // Without aIsUniqueName a schematic object is keyed by its binding id, or by its type name
        // when the type list is meant.
        return aGetIsTypeName ? orsanObj->NameType() : orsanObj->IdLink();
    }
    return GetVclCompName(aObj);
}

TzovOpcSvgWidget *TzovOpcDesignLookup::SvgWidgetOfPanel(const QObject *aSvgPanel) const
{
    auto panel = qobject_cast<const TzovSvgPanel *>(aSvgPanel);
    if (!fOpcApplication || !panel)
        return nullptr;
    // This only finds a binding and never creates one; anything that is not an SVG panel gives
    // null.
    return fOpcApplication->ListSvgWidgets()->GetSvgWidgetOverSvgFullFileName(panel->getFullFileName());
}

TzovOpcObj *TzovOpcDesignLookup::GetOpcObjOverObj(const QObject *aObj, bool aGetIsTypeName, bool aCreateNew) const
{
    if (!fOpcApplication || !aObj)
        return nullptr;
    bool isSvg = false;
    bool isOrsan = false;
    // Plain names are enough here, because each list below belongs to one file or one form class.
    const QString name = GetObjName(aObj, false, isSvg, isOrsan, aGetIsTypeName);
    if (isSvg) {
        const TzovSvgPanel *panel = static_cast<const TzovSvgObj *>(aObj)->Panel();
        TzovOpcListSvgWidgets *list = fOpcApplication->ListSvgWidgets();
        // An element without a panel has no file to bind to, so no entry is found or made.
        TzovOpcSvgWidget *binding =
            panel ? fileBinding<TzovOpcSvgWidget>(
                        fOpcApplication, panel->getFullFileName(), aCreateNew,
                        [list](const QString &f, int &i) { return list->GetSvgWidgetOverSvgFullFileName(f, i); },
                        [list](int i, TzovOpcSvgWidget *w) { list->Insert(i, w, false); })
                  : nullptr;
        return binding ? lookupOrCreate(binding->ListOpcObjs(), name, aCreateNew) : nullptr;
    }
    if (isOrsan) {
        // With aGetIsTypeName a schematic object resolves in the application-wide type list by its
        // type name, not in its file's binding.
        if (aGetIsTypeName)
            return lookupOrCreate(fOpcApplication->ListTypesObjs(), name, aCreateNew);
        const TzovOrsanPanel *panel = static_cast<const TzovOrsanObj *>(aObj)->OrsanPanel();
        TzovOpcListOrsanWidgets *list = fOpcApplication->ListOrsanWidgets();
        TzovOpcOrsanWidget *binding =
            panel ? fileBinding<TzovOpcOrsanWidget>(
                        fOpcApplication, panel->getFullFileName(), aCreateNew,
                        [list](const QString &f, int &i) { return list->GetOrsanWidgetOverFullFileName(f, i); },
                        [list](int i, TzovOpcOrsanWidget *w) { list->Insert(i, w, false); })
                  : nullptr;
        return binding ? lookupOrCreate(binding->ListOpcObjs(), name, aCreateNew) : nullptr;
    }
    // Components go to the form-class binding. With no designed window or no class binding the
    // result is null, even when aCreateNew is set.
    TzovOpcVclWidget *vclWidget = OpcVclWidget();
    return vclWidget ? lookupOrCreate(vclWidget->ListOpcObjs(), name, aCreateNew) : nullptr;
}

TzovOpcObj *TzovOpcDesignLookup::CheckInheritedVclOpcObj(const QObject *aObj, QWidget *&aParent) const
{
    // Cleared first, so aParent is null after every early return before the frame search.
    aParent = nullptr;
    QWidget *rulesForm = fRulesForm.data();
    if (!rulesForm || !aObj || aObj == rulesForm || !fOpcApplication)
        return nullptr;
    QWidget *frame = nullptr;
    // A frame is its own source. A widget takes its nearest frame ancestor. A non-visual component
    // takes its owner, but only when that owner is itself a frame.
    if (CheckParentClass(aObj, "TFrame")) {
        frame = const_cast<QWidget *>(static_cast<const QWidget *>(aObj));
    } else if (auto widget = qobject_cast<const QWidget *>(aObj)) {
        for (QWidget *p = widget->parentWidget(); p; p = p->parentWidget())
            if (CheckParentClass(p, "TFrame")) {
                frame = p;
                break;
            }
    } else if (const classlib::ComponentBase *base = classlib::componentOf(aObj)) {
        if (CheckParentClass(base->owner(), "TFrame"))
            frame = static_cast<QWidget *>(base->owner());
    }
    // Set before the checks below, so aParent reports the frame even when null is returned.
    aParent = frame;
    // Objects placed directly on the designed window inherit nothing: that window's binding holds
    // their own entries.
    if (!frame || frame == rulesForm)
        return nullptr;
    TzovOpcVclWidget *binding = fOpcApplication->ListVclWidgets()->GetOpcVclWidgetOverClassName(className(frame));
    if (!binding)
        return nullptr;
    // The frame itself is keyed by its class name without the first letter.
    const QString key = aObj == frame ? className(frame).mid(1) : aObj->objectName();
    // The lookup never creates an entry. A frame's children are keyed by their plain object names;
    // the frame itself is keyed by its class name, e.g. class TSwitchFrame gives "SwitchFrame".
    return binding->ListOpcObjs()->GetOpcObjOverNameDynObj(key);
}

QList<TzovOpcObj *> TzovOpcDesignLookup::CloneSourceEntries(TzovOpcSvgWidget *aSvgWidget, const TzovSvgObj *aSvgObj,
                                                            bool aFromCheckExtern) const
{
    QList<TzovOpcObj *> found;
    // Only a clone on a panel yields entries; any other element gives an empty list.
    if (!aSvgWidget || !aSvgObj || !aSvgObj->IsClone() || !aSvgObj->Panel())
        return found;
    const TzovSvgStructure *structure = aSvgObj->Panel()->SvgStructure();
    if (!structure)
        return found;
    QList<const TzovSvgNode *> visited;
    // The walk starts at the node the clone's use link names, not at the clone itself.
    const TzovSvgNode *node = structure->GetNodeOverNodeId(aSvgObj->NodeIdUseLink());
    // A use chain that loops back would never end; each node is visited once.
    while (node && !visited.contains(node)) {
        visited.append(node);
        // A null is appended when a node has no entry, so positions follow chain depth: clone → A
        // → B gives [entry of A, entry of B].
        found.append(
            aSvgWidget->ListOpcObjs()->GetOpcObjOverNameDynObj(aFromCheckExtern ? node->nodeIdExtLink() : node->id));
        if (node->nodeIdUseLink().isEmpty())
            break;
        node = structure->GetNodeOverNodeId(node->nodeIdUseLink());
    }
    return found;
}

bool TzovOpcDesignLookup::CheckInheritedSvgOpcObj(TzovOpcSvgWidget *aSvgWidget, const TzovSvgObj *aSvgObj,
                                                  bool aFromCheckExtern) const
{
    const QList<TzovOpcObj *> found = CloneSourceEntries(aSvgWidget, aSvgObj, aFromCheckExtern);
    // True when any entry on the chain has rules; nulls count as none.
    return std::any_of(found.cbegin(), found.cend(), [](const TzovOpcObj *o) { return hasRules(o); });
}

QList<TzovOpcSvgWidget *> TzovOpcDesignLookup::PatternBindings(TzovOpcSvgWidget *aSvgWidget,
                                                               const TzovSvgObj *aSvgObj) const
{
    QList<TzovOpcSvgWidget *> patterns;
    if (!aSvgWidget || !aSvgObj || !aSvgObj->Panel() || !aSvgObj->Panel()->SvgStructure() || !aSvgObj->SvgNode())
        return patterns;
    const TzovSvgStructure *structure = aSvgObj->Panel()->SvgStructure();
    TzovOpcListSvgWidgets *links = aSvgWidget->ListLinkSvgWidgets();
    auto addPatternOf = [&](const TzovSvgNode *aNode) {
        // A node without an external file link adds nothing, and neither does any node when the
        // designed binding has no list of linked bindings.
        if (!aNode || aNode->linkExtFile().isEmpty() || !links)
            return;
        // aCreateNew is true here, so even a pure query puts missing pattern bindings into the
        // linked list.
        TzovOpcSvgWidget *binding = fileBinding<TzovOpcSvgWidget>(
            // The same file Work mode reads for the link.
            aSvgWidget->OpcApplication(), zovOpcPatternFullFileName(aSvgWidget->FullFileName(), aNode->linkExtFile()),
            true, [links](const QString &f, int &i) { return links->GetSvgWidgetOverSvgFullFileName(f, i); },
            [links](int i, TzovOpcSvgWidget *w) { links->Insert(i, w, false); });
        // Several nodes may link to the same file; each binding appears once, at the place of its
        // nearest use.
        if (!patterns.contains(binding))
            patterns.append(binding);
    };
    // Nearest first: the element and then each ancestor. Each node with a use link is followed by
    // the node it refers to and that node's ancestors.
    for (const TzovSvgNode *node = aSvgObj->SvgNode(); node; node = node->parent) {
        addPatternOf(node);
        if (!node->nodeIdUseLink().isEmpty())
            for (const TzovSvgNode *ref = structure->GetNodeOverNodeId(node->nodeIdUseLink()); ref; ref = ref->parent)
                addPatternOf(ref);
    }
    return patterns;
}

TzovOpcObj *TzovOpcDesignLookup::PatternEntry(TzovOpcSvgWidget *aPattern, const TzovSvgObj *aSvgObj)
{
    const TzovSvgNode *own = aSvgObj ? aSvgObj->SvgNode() : nullptr;
    // Clones get nothing here; their pattern rules are found through CheckInheritedSvgOpcObj with
    // aFromCheckExtern.
    if (!aPattern || !own || !own->nodeIdUseLink().isEmpty())
        return nullptr;
    return aPattern->ListOpcObjs()->GetOpcObjOverNameDynObj(own->nodeIdExtLink());
}

bool TzovOpcDesignLookup::CheckExternSvgOpcObj(TzovOpcSvgWidget *aSvgWidget, const TzovSvgObj *aSvgObj) const
{
    const QList<TzovOpcSvgWidget *> patterns = PatternBindings(aSvgWidget, aSvgObj);
    // A pattern counts when the element's own pattern entry, or any entry along its clone chain
    // inside that pattern, has rules.
    for (int i = patterns.size() - 1; i >= 0; --i)
        if (hasRules(PatternEntry(patterns[i], aSvgObj)) || CheckInheritedSvgOpcObj(patterns[i], aSvgObj, true))
            return true;
    return false;
}

bool TzovOpcDesignLookup::IsLinkedOrInherits(const QObject *aTestObj) const
{
    // The type-name lookup comes first, so a schematic object counts as bound through its type
    // entry; nothing is created.
    const TzovOpcObj *entry = GetOpcObjOverObj(aTestObj, true, false);
    if (entry && (!entry->OpcName().isEmpty() || hasRules(entry)))
        return true;
    QWidget *frame = nullptr;
    // frame is only an out-parameter here.
    if (hasRules(CheckInheritedVclOpcObj(aTestObj, frame)))
        return true;
    if (CheckParentClass(aTestObj, "TzovSvgObj")) {
        auto svgObj = static_cast<const TzovSvgObj *>(aTestObj);
        // An element whose panel file has no binding cannot inherit clone or pattern rules. The
        // pattern check may add bindings to the linked list.
        if (TzovOpcSvgWidget *binding = SvgWidgetOfPanel(svgObj->Panel()))
            return CheckInheritedSvgOpcObj(binding, svgObj, false) || CheckExternSvgOpcObj(binding, svgObj);
    }
    return false;
}

QString TzovOpcDesignLookup::ResultingOpcName(const QObject *aObj) const
{
    // A schematic object never gets a resulting name.
    if (!aObj || CheckParentClass(aObj, "TzovOrsanObj"))
        return QString();
    auto opcNameOf = [](const TzovOpcObj *aEntry) { return aEntry ? aEntry->OpcName() : QString(); };
    QString own;
    QStringList enclosing;
    if (CheckParentClass(aObj, "TzovSvgObj")) {
        auto svgObj = static_cast<const TzovSvgObj *>(aObj);
        own = opcNameOf(GetOpcObjOverObj(aObj, false, false));
        TzovOpcSvgWidget *svgBinding = SvgWidgetOfPanel(svgObj->Panel());
        const TzovSvgNode *node = svgObj->SvgNode();
        // The walk starts at the parent node, so the element's own entry is not counted twice;
        // each ancestor adds its OPC name, or an empty one, nearest first.
        for (node = node ? node->parent : nullptr; node; node = node->parent)
            enclosing << opcNameOf(svgBinding ? svgBinding->ListOpcObjs()->GetOpcObjOverNameDynObj(node->id) : nullptr);
        // The panel's own resulting name comes last. It is computed recursively as a component, so
        // the chain goes on up to the designed window.
        enclosing << ResultingOpcName(svgObj->Panel());
    } else if (IsComponent(aObj)) {
        own = opcNameOf(GetOpcObjOverObj(aObj, false, false));
        QWidget *window = RulesForm();
        if (aObj == window) {
            // The designed window encloses everything it holds.
        } else if (aObj->isWidgetType()) {
            // A control collects the name of every parent up to and including the designed window,
            // or up to the top if the window is not among its parents.
            for (QWidget *w = static_cast<const QWidget *>(aObj)->parentWidget(); w; w = w->parentWidget()) {
                enclosing << opcNameOf(GetOpcObjOverObj(w, false, false));
                if (w == window)
                    break;
            }
        } else if (QObject *owner = classlib::ownerOf(aObj)) {
            // A non-visual component takes only its owner's name, not the owner's chain.
            enclosing << opcNameOf(GetOpcObjOverObj(owner, false, false));
        }
    } else {
        return QString();
    }
    QStringList arguments;
    // The enclosing names are passed nearest first; the arguments list is not read after the call.
    return OpcNameContinueEnclosing(own, enclosing, arguments);
}
