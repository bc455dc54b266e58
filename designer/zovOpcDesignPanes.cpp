/*
 * Builds the panes of the binding editor around a shared TzovOpcDesignState. The object tree
 * paints bound objects bold and inheriting ones brown from a cache that refreshPaintCache fills.
 * The object pane shows and edits the OPC name and the status line. The rule list shows own rules
 * after read-only groups inherited from frames, clone chains and pattern files, and it adds,
 * deletes, reorders, copies and pastes rules. The editors pane passes the selected rule to the set
 * or the write editor, and an event filter maps the undo and redo keys to the window's actions.
 * Each edit creates its entry through the lookup with aCreateNew, then calls CheckDeleteOpcObj,
 * nameNextStep and Modified or reportModified.
 */
#include "designer/zovOpcDesignPanes.h"

#include "designer/zovBrowse.h"
#include "designer/zovDesignWidgets.h"
#include "designer/zovOpcDesignState.h"
#include "designer/zovOpcDesignText.h"
#include "designer/zovOpcObjTree.h"
#include "designer/zovRulesA.h"
#include "designer/zovRulesW.h"
#include "designer/zovSelectProperty.h"
#include "designer/zovSvgPropsPane.h"

#include "components/svgpanel/zovSvgStructure.h"
#include "opccore/client/zovOpcCommonHelpers.h"
#include "opccore/live/zovOpcApplication.h"
#include "opccore/model/zovOpcCoreCommon.h"
#include "opccore/model/zovOpcObjs.h"
#include "opccore/model/zovOpcRules.h"
#include "opccore/model/zovOpcSetStates.h"
#include "opccore/model/zovOpcTypesObjs.h"
#include "opccore/model/zovOpcWidgets.h"
#include "platform/classlib/ApplicationFace.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/PropertyPath.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/WidgetUiServices.h"
#include "platform/schematic/Document.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

using classlib::Answer;
using classlib::Buttons;
using classlib::MessageKind;
using classlib::ui;

namespace {

// The text colour of objects whose paint state is 2, meaning they inherit rules.
const QColor kInheritedColour(170, 106, 0);

bool isSvgObj(const QObject *aObj)
{
    return aObj && CheckParentClass(aObj, "TzovSvgObj");
}

bool isOrsanObj(const QObject *aObj)
{
    return aObj && CheckParentClass(aObj, "TzovOrsanObj");
}

// True only for a write rule whose event is a left or right click. It decides whether the
// press-imitation properties are offered when a rule is added and removed when one is deleted.
bool isClickRule(const TzovOpcRule *aRule)
{
    if (!aRule || aRule->TypeRule() != trWrite)
        return false;
    const PzovOpcEvent event = static_cast<const TzovOpcWriteRule *>(aRule)->OpcEvent();
    return event && (event->TypeEvent == teLeftClick || event->TypeEvent == teRightClick);
}

bool hasRules(const TzovOpcObj *aObj)
{
    return aObj && aObj->ListRules()->Count() > 0;
}

QTreeWidgetItem *groupNode(QTreeWidget *aTree, const QString &aCaption)
{
    auto group = new QTreeWidgetItem(aTree);
    group->setText(0, aCaption);
    // Kind 0 marks a group caption that holds no rule. The first-rule search, reorder and copy all
    // skip it, and it can be neither dragged nor dropped on.
    group->setData(0, TzovRulesTree::KindRole, 0);
    group->setFlags(group->flags() & ~Qt::ItemIsDragEnabled & ~Qt::ItemIsDropEnabled);
    group->setIcon(0, aTree->style()->standardIcon(QStyle::SP_DirIcon));
    return group;
}

// Bound objects bold; objects inheriting rules bold and brown. Painted from the tree's
// cache only: painting never reads a binding file.
class TzovComponentsDelegate : public QStyledItemDelegate {
public:
    TzovComponentsDelegate(TzovDesignObjectTree *aTree) : QStyledItemDelegate(aTree), m_tree(aTree) {}

protected:
    void initStyleOption(QStyleOptionViewItem *aOption, const QModelIndex &aIndex) const override
    {
        QStyledItemDelegate::initStyleOption(aOption, aIndex);
        // The class column is always grey, whatever the object's state.
        if (aIndex.column() == TzovOpcListObjsFormDataSource::ColClass) {
            aOption->palette.setColor(QPalette::Text, Qt::gray);
            return;
        }
        if (aIndex.column() != TzovOpcListObjsFormDataSource::ColName)
            return;
        // The tree's cache decides the state; refreshPaintCache stores only 1 (bound) and 2
        // (inherits).
        const int state = m_tree->paintStateOf(TzovOpcListObjsFormDataSource::nodeOf(aIndex));
        if (state == 0)
            return;
        aOption->font.setBold(true);
        if (state == 2)
            aOption->palette.setColor(QPalette::Text, kInheritedColour);
    }

private:
    TzovDesignObjectTree *m_tree;
};

} // namespace

// ---------------------------------------------------------------------------------------
// Object tree

TzovDesignObjectTree::TzovDesignObjectTree(TzovOpcDesignState &aState, QWidget *aParent)
    : QWidget(aParent), m_state(aState)
{
    setObjectName(QStringLiteral("pListComponents"));
    setMinimumWidth(30);
    auto listLayout = new QVBoxLayout(this);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    QWidget *listHeader = designHeaderPanel(this, QStringLiteral("Компоненты формы:"));
    cbEasyMode = new QCheckBox(QStringLiteral("Упрощенный режим"), listHeader);
    cbEasyMode->setObjectName(QStringLiteral("cbEasyMode"));
    cbEasyMode->setToolTip(QStringLiteral("Скрыть не динамизированные компоненты"));
    static_cast<QHBoxLayout *>(listHeader->layout())->addStretch(1);
    listHeader->layout()->addWidget(cbEasyMode);
    listLayout->addWidget(listHeader);
    tlComponents = new QTreeView(this);
    tlComponents->setObjectName(QStringLiteral("tlComponents"));
    tlComponents->setHeaderHidden(true);
    // The model and the selection model come from the state, so selections made through the state
    // show here.
    tlComponents->setModel(m_state.componentsDataSource());
    tlComponents->setSelectionModel(m_state.componentsSelection());
    // The node column is hidden. The tree's nesting is drawn in the name column.
    tlComponents->setColumnHidden(TzovOpcListObjsFormDataSource::ColNode, true);
    // The node column is hidden: the tree's nesting is drawn in the name column.
    tlComponents->setTreePosition(TzovOpcListObjsFormDataSource::ColName);
    // The name column carries the nesting: it takes the width the class column leaves.
    tlComponents->header()->setStretchLastSection(false);
    tlComponents->header()->setSectionResizeMode(TzovOpcListObjsFormDataSource::ColName, QHeaderView::Stretch);
    tlComponents->setColumnWidth(TzovOpcListObjsFormDataSource::ColClass, 110);
    tlComponents->setItemDelegate(new TzovComponentsDelegate(this));
    tlComponents->setContextMenuPolicy(Qt::CustomContextMenu);
    listLayout->addWidget(tlComponents, 1);
    // Programmatic selection, as in rebuild and selectNode, sets m_lockSelectionChanged, so only
    // user moves emit userSelected.
    connect(tlComponents->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        if (!m_lockSelectionChanged)
            Q_EMIT userSelected();
    });
}

bool TzovDesignObjectTree::simplified() const
{
    return cbEasyMode->isChecked();
}

void TzovDesignObjectTree::rebuild()
{
    // The cache is cleared before the model is refilled, because its keys are pointers to the old
    // nodes.
    m_paintStates.clear();
    m_lockSelectionChanged = true;
    const bool simple = simplified();
    // The checkbox sets both flags, and they are always opposite.
    m_state.componentsDataSource()->SetForm(m_state.RulesForm(), simple, !simple);
    m_lockSelectionChanged = false;
    // Paint states are recomputed only after the model holds the new nodes.
    refreshPaintCache();
    // Only the top level is expanded.
    tlComponents->expandToDepth(0);
}

void TzovDesignObjectTree::selectNode(const TzovOpcObjForm *aNode)
{
    const QModelIndex index = m_state.componentsDataSource()->indexOfNode(aNode);
    // The lock keeps this programmatic selection from emitting userSelected; a root node is also
    // expanded.
    m_lockSelectionChanged = true;
    tlComponents->setCurrentIndex(index);
    tlComponents->scrollTo(index);
    if (!aNode->ParentObjForm())
        tlComponents->expand(index);
    m_lockSelectionChanged = false;
}

QStringList TzovDesignObjectTree::selectedPath() const
{
    QStringList path;
    const TzovOpcObjForm *node = TzovOpcListObjsFormDataSource::nodeOf(tlComponents->currentIndex());
    // Current node first, then each parent, as unique names.
    for (; node; node = node->ParentObjForm())
        path.append(m_state.uniqueName(node->GetObj()));
    return path;
}

void TzovDesignObjectTree::refreshPaintCache()
{
    m_paintStates.clear();
    TzovOpcListObjsForm *list = m_state.componentsDataSource()->ListObjsForm();
    const TzovOpcDesignLookup &lookup = m_state.lookup();
    // Without a form-class binding nothing is painted and the cache stays empty.
    if (m_state.OpcVclWidget()) {
        for (int i = 0; i < list->Count(); ++i) {
            const TzovOpcObjForm *node = list->Get(i);
            QObject *obj = node->GetObj();
            // The type-name lookup comes first, which for a schematic object means the type list.
            // If that entry is missing or has neither OPC name nor rules, the name lookup takes
            // over.
            const TzovOpcObj *entry = lookup.GetOpcObjOverObj(obj, true, false);
            if (!entry || (entry->ListRules()->Count() == 0 && entry->OpcName().isEmpty())) {
                const TzovOpcObj *named = lookup.GetOpcObjOverObj(obj, false, false);
                // A schematic object's per-file entry without an OPC name is ignored, even if it
                // has rules.
                if (named && !(isOrsanObj(obj) && named->OpcName().isEmpty()))
                    entry = named;
            }
            // Example: an entry with an OPC name and no rules gives 1. Rules inherited from a
            // frame, a clone chain or a pattern then raise the state to 2.
            int state = entry && (!entry->OpcName().isEmpty() || entry->ListRules()->Count() > 0) ? 1 : 0;
            QWidget *frame = nullptr;
            const TzovOpcObj *inherited = lookup.CheckInheritedVclOpcObj(obj, frame);
            bool inherits = inherited && inherited->ListRules()->Count() > 0;
            // The SVG checks run only when no frame rules were found. The pattern check may add
            // bindings to the SVG binding's linked list.
            if (!inherits && isSvgObj(obj)) {
                auto svgObj = static_cast<const TzovSvgObj *>(obj);
                if (TzovOpcSvgWidget *binding = lookup.SvgWidgetOfPanel(svgObj->Panel()))
                    inherits = lookup.CheckInheritedSvgOpcObj(binding, svgObj, false) ||
                               lookup.CheckExternSvgOpcObj(binding, svgObj);
            }
            if (inherits)
                state = 2;
            // Only states 1 and 2 are stored.
            if (state)
                m_paintStates.insert(node, state);
        }
    }
    // The view repaints from the new cache; the model itself is not touched.
    tlComponents->viewport()->update();
}

void TzovDesignObjectTree::selectInWindow(QObject *aObj)
{
    if (!aObj)
        return;
    // An SVG element is selected on its panel by node id, and a schematic object is highlighted in
    // its document. Components go to the host's callback, when one is set.
    if (isSvgObj(aObj)) {
        auto svgObj = static_cast<TzovSvgObj *>(aObj);
        if (svgObj->Panel())
            svgObj->Panel()->SelectSvgObjects(svgObj->NodeId());
    } else if (isOrsanObj(aObj)) {
        auto orsanObj = static_cast<TzovOrsanObj *>(aObj);
        if (orsanObj->OrsanPanel() && orsanObj->OrsanPanel()->Document() && orsanObj->Intf())
            orsanObj->OrsanPanel()->Document()->docHighLight(orsanObj->Intf(), 255, -1);
    } else if (const TzovOpcSelectVclCompNotify notify = m_state.onSelectVclComp()) {
        notify(aObj);
    }
}

// ---------------------------------------------------------------------------------------
// Object header and OPC name

TzovDesignObjectPane::TzovDesignObjectPane(TzovOpcDesignState &aState, QLabel *aStatusName, QLabel *aStatusTag,
                                           QWidget *aParent)
    : QWidget(aParent), m_state(aState), m_statusName(aStatusName), m_statusTag(aStatusTag)
{
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *compHeader = designHeaderPanel(this, QStringLiteral("Компонент"));
    lCompName = new QLabel(QStringLiteral("<не выбран>"), compHeader);
    lCompName->setObjectName(QStringLiteral("lCompName"));
    QFont bold = lCompName->font();
    bold.setBold(true);
    lCompName->setFont(bold);
    QPalette maroon = lCompName->palette();
    maroon.setColor(QPalette::WindowText, QColor(128, 0, 0));
    lCompName->setPalette(maroon);
    lCompName->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    compHeader->layout()->addWidget(lCompName);
    layout->addWidget(compHeader);

    pCompConfig = new QWidget(this);
    pCompConfig->setObjectName(QStringLiteral("pCompConfig"));
    auto configLayout = new QVBoxLayout(pCompConfig);
    configLayout->setContentsMargins(6, 4, 6, 4);
    // The visibility controls are never shown.
    pVisibility = new QWidget(pCompConfig);
    pVisibility->setObjectName(QStringLiteral("pVisibility"));
    pVisibility->hide();
    auto opcNamePanel = new QWidget(pCompConfig);
    opcNamePanel->setObjectName(QStringLiteral("pOpcName"));
    auto opcNameLayout = new QVBoxLayout(opcNamePanel);
    opcNameLayout->setContentsMargins(0, 0, 0, 0);
    lOpcName = new QLabel(QStringLiteral("OPC имя компонента"), opcNamePanel);
    lOpcName->setObjectName(QStringLiteral("lOpcName"));
    beOpcName = new QLineEdit(opcNamePanel);
    beOpcName->setObjectName(QStringLiteral("beOpcName"));
    // The button inside the edit opens the OPC name browser.
    beOpcNameButton =
        beOpcName->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
    beOpcNameButton->setObjectName(QStringLiteral("beOpcNameButton"));
    opcNameLayout->addWidget(lOpcName);
    opcNameLayout->addWidget(beOpcName);
    configLayout->addWidget(pVisibility);
    configLayout->addWidget(opcNamePanel);
    layout->addWidget(pCompConfig);
    connect(beOpcName, &QLineEdit::textChanged, this, [this] { classlib::guarded([this] { opcNameEdited(); }); });
    connect(beOpcNameButton, &QAction::triggered, this,
            [this] { classlib::guarded([this] { opcNameButtonClicked(); }); });
}

void TzovDesignObjectPane::setSimplified(bool aSimplified)
{
    m_simplified = aSimplified;
    // Only the caption and the mode change. The shown text is converted at the next showObject.
    lOpcName->setText(aSimplified ? QStringLiteral("Сигнал:") : QStringLiteral("OPC имя компонента"));
}

void TzovDesignObjectPane::showObject(QObject *aObj, bool aSimplified)
{
    m_simplified = aSimplified;
    beOpcName->setEnabled(true);
    // A schematic object without a binding id cannot take an OPC name, so its edit is disabled.
    if (isOrsanObj(aObj))
        beOpcName->setEnabled(!static_cast<TzovOrsanObj *>(aObj)->IdLink().isEmpty());
    const TzovOpcDesignLookup &lookup = m_state.lookup();
    const TzovOpcObj *entry = aObj ? lookup.GetOpcObjOverObj(aObj, false, false) : nullptr;
    // m_lockEdit keeps this setText from reaching opcNameEdited and storing the shown text back.
    m_lockEdit = true;
    QString shown = entry ? entry->OpcName() : QString();
    // In simplified mode the stored name is shown through simplifiedShown; opcNameEdited converts
    // it back with simplifiedStored.
    if (aSimplified)
        shown = TzovDesignCaptions::simplifiedShown(shown);
    beOpcName->setText(shown);
    m_lockEdit = false;
    bool isSvg = false;
    bool isOrsan = false;
    // The header shows a schematic object's type name with its panel's component name in front,
    // e.g. "Panel1:Valve".
    QString name = lookup.GetObjName(aObj, false, isSvg, isOrsan, true);
    if (isOrsan)
        name = lookup.GetVclCompName(static_cast<TzovOrsanObj *>(aObj)->OrsanPanel()) + QLatin1Char(':') + name;
    lCompName->setText(aObj ? name : QStringLiteral("<не выбран>"));
    lCompName->setToolTip(lCompName->text());
    // The shown name is recorded in the form-class binding as the last selected object.
    if (TzovOpcVclWidget *binding = m_state.OpcVclWidget(); binding && aObj)
        binding->setLastSelObjName(name);
}

void TzovDesignObjectPane::showStatus(QObject *aObj)
{
    TzovOpcApplication *app = m_state.OpcApplication();
    // When IntoIDE() is true or there is no application, the status labels are left as they are.
    if (IntoIDE() || !app)
        return;
    // The name comes from the binding model as it now stands (the live objects of the
    // designed window, if any, keep the names they were started with); the tag is live.
    QString opcName = m_state.lookup().ResultingOpcName(aObj);
    qintptr tag = 0;
    bool found = false;
    if (isSvgObj(aObj)) {
        auto svgObj = static_cast<TzovSvgObj *>(aObj);
        // found tells whether the live application knows the object; a schematic object gets no
        // tag.
        tag = app->GetTagOverSvgId(svgObj->Panel(), svgObj->NodeId(), &found);
    } else if (aObj && !isOrsanObj(aObj)) {
        tag = app->GetTagOverComp(aObj, &found);
    }
    // A relative name gets the separator in front; an absolute one has it already.
    if (!opcName.isEmpty() && !opcName.startsWith(QLatin1Char('\\')))
        opcName.prepend(QLatin1Char('\\'));
    // Example: a resulting name "Boiler.Temp" is shown as "\Boiler.Temp".
    m_statusName->setText(QStringLiteral("Результирующее относительное OPC-имя: \"%1\"").arg(opcName));
    // The tag line is emptied when the object has no live tag.
    m_statusTag->setText(found ? QStringLiteral("Tag: %1").arg(tag) : QString());
}

void TzovDesignObjectPane::opcNameButtonClicked()
{
    // While the pane is locked, the browser does not open.
    if (m_locked)
        return;
    const QString name = designer::SelectBrowseOpcName(m_state.OpcApplication(), QString(), window());
    if (!name.isEmpty())
        beOpcName->setText(name); // the edit handler stores it
}

void TzovDesignObjectPane::opcNameEdited()
{
    if (m_lockEdit)
        return;
    QObject *obj = m_state.SelectedObj();
    if (!m_state.OpcVclWidget() || !obj)
        return;
    QString text = beOpcName->text();
    // An entry is created only when there is text to store, so clearing the name of an object that
    // has no entry does nothing.
    TzovOpcObj *entry = m_state.lookup().GetOpcObjOverObj(obj, false, !text.isEmpty());
    if (!entry)
        return;
    if (m_simplified)
        text = TzovDesignCaptions::simplifiedStored(text);
    // Unchanged text, such as after the simplified round trip, neither names a step nor marks the
    // design modified.
    if (text == entry->OpcName())
        return;
    entry->setOpcName(text);
    // CheckDeleteOpcObj follows every change to an entry, here one that may now be emptied; entry
    // is not used after this call.
    m_state.CheckDeleteOpcObj(entry, obj);
    m_state.nameNextStep(QStringLiteral("изменение OPC имени"));
    m_state.reportModified(false);
    Q_EMIT opcNameChanged();
    // The status line is refreshed because the resulting name changed.
    showStatus(obj);
}

// ---------------------------------------------------------------------------------------
// Rule list

TzovDesignRuleList::TzovDesignRuleList(TzovOpcDesignState &aState, QAction *aAdd, QAction *aDelete, QWidget *aParent)
    : QWidget(aParent), m_state(aState)
{
    setObjectName(QStringLiteral("pRules"));
    auto rulesLayout = new QVBoxLayout(this);
    rulesLayout->setContentsMargins(0, 0, 0, 0);
    auto rulesBar = new QToolBar(this);
    rulesBar->setObjectName(QStringLiteral("tbRules"));
    rulesBar->addAction(aAdd);
    rulesBar->addAction(aDelete);
    rulesLayout->addWidget(rulesBar);
    tlRules = new TzovRulesTree(this);
    tlRules->setContextMenuPolicy(Qt::CustomContextMenu);
    tlRules->setMinimumHeight(60);
    rulesLayout->addWidget(tlRules);
    connect(tlRules, &QTreeWidget::itemSelectionChanged, this,
            [this] { classlib::guarded([this] { Q_EMIT currentRuleChanged(); }); });
    // Drag-moves of top-level rules are written back to the model by reordered.
    connect(tlRules, &TzovRulesTree::rootNodesMoved, this, [this] { classlib::guarded([this] { reordered(); }); });
}

void TzovDesignRuleList::clear()
{
    // Signals are blocked so that clearing does not emit currentRuleChanged.
    const QSignalBlocker blocker(tlRules);
    tlRules->clear();
}

void TzovDesignRuleList::addListRules(QTreeWidgetItem *aNode, TzovOpcListRules *aListRules, bool aReadOnly)
{
    if (!aListRules)
        return;
    for (int i = 0; i < aListRules->Count(); ++i) {
        TzovOpcRule *rule = aListRules->Get(i);
        // Each rule is marked read-only or editable as it is shown; deleteRule later refuses
        // read-only rules.
        rule->setReadOnly(aReadOnly);
        auto item = new QTreeWidgetItem();
        // The item stores the rule pointer, which ruleOf reads back for selection, deletion,
        // reorder and copy.
        item->setData(0, TzovRulesTree::RuleRole, QVariant::fromValue(quintptr(rule)));
        item->setData(0, TzovRulesTree::KindRole, int(rule->TypeRule()));
        item->setText(0, TzovDesignCaptions::ruleCaption(rule));
        item->setIcon(
            0, style()->standardIcon(rule->TypeRule() == trWrite ? QStyle::SP_ArrowRight : QStyle::SP_ArrowLeft));
        // Only top-level own rules stay draggable; inherited rules and children of a group cannot
        // be moved.
        if (aReadOnly || aNode)
            item->setFlags(item->flags() & ~Qt::ItemIsDragEnabled);
        if (aNode) {
            aNode->addChild(item);
            // Root decoration is turned on once a group holds children.
            tlRules->setRootIsDecorated(true);
        } else {
            tlRules->addTopLevelItem(item);
        }
    }
}

void TzovDesignRuleList::addInheritedSvgGroups(TzovOpcSvgWidget *aSvgWidget, const TzovSvgObj *aSvgObj,
                                               bool aFromCheckExtern, const QString &aPrefix)
{
    // Farthest first.
    const QList<TzovOpcObj *> found = m_state.lookup().CloneSourceEntries(aSvgWidget, aSvgObj, aFromCheckExtern);
    // CloneSourceEntries returns nearest first, so the loop runs backwards. Each entry with rules
    // becomes a read-only group captioned with its name and aPrefix.
    for (int i = found.size() - 1; i >= 0; --i)
        if (hasRules(found[i]))
            addListRules(groupNode(tlRules, TzovDesignCaptions::cloneGroup(aPrefix, found[i]->NameObj())),
                         found[i]->ListRules(), true);
}

void TzovDesignRuleList::addExternSvgGroups(TzovOpcSvgWidget *aSvgWidget, const TzovSvgObj *aSvgObj)
{
    const QList<TzovOpcSvgWidget *> patterns = m_state.lookup().PatternBindings(aSvgWidget, aSvgObj);
    // Pattern file paths are shown relative to the designed SVG file's folder, e.g.
    // "patterns/valve.svg".
    const QDir svgFolder = QFileInfo(aSvgWidget->FullFileName()).absoluteDir();
    // Farthest pattern first. Each pattern shows the element's own pattern entry, then its clone
    // chain inside that pattern under the same caption.
    for (int i = patterns.size() - 1; i >= 0; --i) {
        const QString caption =
            TzovDesignCaptions::externGroup(svgFolder.relativeFilePath(patterns[i]->FullFileName()));
        if (TzovOpcObj *entry = TzovOpcDesignLookup::PatternEntry(patterns[i], aSvgObj); hasRules(entry))
            addListRules(groupNode(tlRules, caption), entry->ListRules(), true);
        addInheritedSvgGroups(patterns[i], aSvgObj, true, caption);
    }
}

void TzovDesignRuleList::rebuild()
{
    // The blocker keeps the clear and the selection below from emitting; the signal is sent once
    // at the end.
    const QSignalBlocker blocker(tlRules);
    tlRules->clear();
    tlRules->setRootIsDecorated(false);
    QObject *obj = m_state.SelectedObj();
    if (obj) {
        // An SVG element shows pattern groups, then clone groups, then its own rules. Anything
        // else shows the frame group, then its own rules.
        if (isSvgObj(obj)) {
            auto svgObj = static_cast<TzovSvgObj *>(obj);
            if (TzovOpcSvgWidget *binding = m_state.lookup().SvgWidgetOfPanel(svgObj->Panel())) {
                addExternSvgGroups(binding, svgObj);
                addInheritedSvgGroups(binding, svgObj, false, QString());
            }
        } else {
            QWidget *frame = nullptr;
            TzovOpcObj *inherited = m_state.lookup().CheckInheritedVclOpcObj(obj, frame);
            // frame is non-null here, because CheckInheritedVclOpcObj returns an entry only after
            // it has found a frame.
            if (hasRules(inherited))
                addListRules(groupNode(tlRules, TzovDesignCaptions::frameGroup(
                                                    QString::fromLatin1(frame->metaObject()->className()))),
                             inherited->ListRules(), true);
        }
        // Own rules come last, at top level and editable.
        if (TzovOpcObj *own = m_state.GetSelectedOpcObj(true))
            addListRules(nullptr, own->ListRules(), false);
    }
    tlRules->expandAll();
    // The first rule node gets the focus.
    QTreeWidgetItem *first = nullptr;
    // Group nodes have kind 0 and are skipped.
    for (QTreeWidgetItemIterator it(tlRules); *it && !first; ++it)
        if (TzovRulesTree::kindOf(*it) != 0)
            first = *it;
    // Selected whatever modifiers are held (an undo by Ctrl+Z would toggle it off).
    if (first)
        tlRules->setCurrentItem(first, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    int nodes = 0;
    for (QTreeWidgetItemIterator it(tlRules); *it; ++it)
        ++nodes;
    // As high as its nodes (the pane scrolls), never empty-looking.
    tlRules->setFixedHeight(nodes ? nodes * 19 + 29 : 60);
    // Emitted by hand, because the blocker suppressed the selection signals above.
    Q_EMIT currentRuleChanged();
}

void TzovDesignRuleList::refreshCaptions()
{
    // Group nodes hold no rule and keep their captions.
    for (QTreeWidgetItemIterator it(tlRules); *it; ++it)
        if (TzovOpcRule *rule = TzovRulesTree::ruleOf(*it))
            (*it)->setText(0, TzovDesignCaptions::ruleCaption(rule));
}

TzovOpcRule *TzovDesignRuleList::selectedRule() const
{
    const QList<QTreeWidgetItem *> selected = tlRules->selectedItems();
    return selected.isEmpty() ? nullptr : TzovRulesTree::ruleOf(selected.first());
}

TzovOpcRule *TzovDesignRuleList::selectedRootRule() const
{
    const QList<QTreeWidgetItem *> selected = tlRules->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    QTreeWidgetItem *item = selected.first();
    // Climbs from the selection to its top-level item, so inside an inherited group the result is
    // that of the group node.
    while (item->parent())
        item = item->parent();
    return TzovRulesTree::ruleOf(item);
}

bool TzovDesignRuleList::selectRule(TzovOpcRule *aRule, bool aFocus)
{
    if (!aRule)
        return false;
    // Searches every item, including children of groups, and returns false when the rule is not
    // shown.
    for (QTreeWidgetItemIterator it(tlRules); *it; ++it)
        if (TzovRulesTree::ruleOf(*it) == aRule) {
            if (aFocus)
                tlRules->setFocus();
            tlRules->setCurrentItem(*it, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            tlRules->scrollToItem(*it);
            return true;
        }
    return false;
}

void TzovDesignRuleList::addRule()
{
    // A guarded pointer, because the picker below is modal and the object may be destroyed while
    // it is open.
    const QPointer<QObject> picked = m_state.SelectedObj();
    if (!m_state.RulesForm() || !m_state.OpcVclWidget() || !picked)
        return;
    // The unique name lets objectAgain find the object again after a rebuild.
    const QString pickedName = m_state.uniqueName(picked);
    QString names;
    TzovOpcTypeRule kind = trNone;
    // Any result but 1 from the picker cancels.
    if (designer::SelectProperty(picked, true, true, false, m_state.filterFormsList(), names, kind, window()) != 1)
        return;
    // Created only now: the tree may have been rebuilt while the picker was open.
    QObject *obj = m_state.objectAgain(picked, pickedName);
    // The entry is created here if missing. The type-name lookup sends a schematic object's new
    // rules to its type entry.
    TzovOpcObj *entry = obj && m_state.OpcVclWidget() ? m_state.lookup().GetOpcObjOverObj(obj, true, true) : nullptr;
    if (!entry)
        return;
    // names arrives as one string of CRLF-separated names, and empty pieces are dropped.
    const QStringList chosen = names.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    TzovOpcListRules *rules = entry->ListRules();
    // When the selected top-level rule is one of the entry's own rules, new rules go in front of
    // it; otherwise they are appended.
    const int position = rules->IndexOf(selectedRootRule());
    TzovOpcRule *last = nullptr;
    auto insert = [&](TzovOpcRule *aRule) {
        if (position >= 0)
            rules->Insert(position, aRule, false);
        else
            rules->Add(aRule);
        last = aRule;
    };
    auto remainingState = [] {
        return new TzovOpcSetState(false, QString(), QStringLiteral("$OPC_REMAINING_STATE"), 0);
    };
    // For a property pick, one set rule gets one state holding every chosen property. Each
    // property starts from the object's current value, or is empty when that value can't be read.
    if (kind == trSetProperty && !chosen.isEmpty()) {
        auto rule = new TzovOpcSetRule(QString(), false, false);
        TzovOpcSetState *state = remainingState();
        rule->ListSetStates()->Add(state);
        for (const QString &name : chosen) {
            bool ok = false;
            const QString value = GetObjPropValue(obj, name, ok).toString();
            state->ListSetProperties()->Add(
                new TzovOpcSetProperty(NameType(obj, name), 0, name, ok ? value : QString(), QString(), false));
        }
        insert(rule);
    } else if (kind == trWrite) {
        // Each known event name gets its own write rule, and unknown names are skipped. All are
        // inserted at the same position, so later ones land in front of earlier ones.
        for (const QString &name : chosen) {
            const PzovOpcEvent event = GetOpcEventOverName(name);
            if (!event)
                continue;
            insert(
                new TzovOpcWriteRule(event, trOpcTag, QString(), trOpcTag, QString(), false, 192, false, true, false));
            // A click event offers to set the press-imitation and highlight always-properties on
            // the entry.
            if (event->TypeEvent == teLeftClick || event->TypeEvent == teRightClick) {
                const Answer answer = ui().message(MessageKind::Question, classlib::applicationTitle(),
                                                   QStringLiteral("Установить свойства объекта для имитации нажатия ?"),
                                                   Buttons::YesNo, window());
                if (answer == Answer::Yes) {
                    TzovSvgPropsPane::storeAlwaysProp(entry,
                                                      event->TypeEvent == teLeftClick
                                                          ? QStringLiteral("AnimatePress.Left")
                                                          : QStringLiteral("AnimatePress.Right"),
                                                      QStringLiteral("True"));
                    TzovSvgPropsPane::storeAlwaysProp(entry, QStringLiteral("Hightlight"), QStringLiteral("True"));
                    Q_EMIT alwaysPropsChanged();
                }
            }
        }
    } else if (kind == trExtraProperty && !chosen.isEmpty()) {
        // Blink sets a flag on the rule. Rotation adds a state with a rotation, and any other
        // extra property adds one with linear motion.
        auto rule = new TzovOpcSetRule(QString(), false, false);
        for (const QString &name : chosen) {
            const PzovOpcExtraProperty extra = GetExtraPropertyOverName(name);
            if (!extra)
                continue;
            if (extra->TypeProperty == tepBlink) {
                rule->setIsBlink(true);
            } else {
                TzovOpcSetState *state = remainingState();
                if (extra->TypeProperty == tepRotation)
                    state->setRotation(new TzovOpcRotation);
                else
                    state->setLinearMotion(new TzovOpcLinearMotion);
                rule->ListSetStates()->Add(state);
            }
        }
        insert(rule);
    }
    // With nothing inserted, the entry created above may be empty, so CheckDeleteOpcObj runs and
    // no step is recorded.
    if (!last) {
        m_state.CheckDeleteOpcObj(entry, obj);
        return;
    }
    Q_EMIT rulesChanged();
    // rebuild selects the first rule; the new rule is selected after it.
    rebuild();
    selectRule(last, true);
    m_state.nameNextStep(QStringLiteral("добавление привязки"));
    m_state.Modified();
}

void TzovDesignRuleList::deleteRule()
{
    const QList<QTreeWidgetItem *> selected = tlRules->selectedItems();
    // The questions below are modal: the tree may be rebuilt meanwhile.
    const QPointer<QObject> obj = m_state.SelectedObj();
    const QString objName = m_state.uniqueName(obj);
    TzovOpcObj *entry = m_state.GetSelectedOpcObj(true);
    if (selected.isEmpty() || !obj || !entry)
        return;
    TzovOpcRule *rule = TzovRulesTree::ruleOf(selected.first());
    // Inherited read-only rules, and rules that are not in the object's own list, cannot be
    // deleted.
    if (!rule || rule->ReadOnly() || entry->ListRules()->IndexOf(rule) < 0)
        return;
    if (ui().message(
            MessageKind::Question, classlib::applicationTitle(),
            // The last letter of the first word is the Latin "a", as operators know the text.
            QStringLiteral("Привязкa \"%1\" будет удалена. Продолжить?").arg(TzovDesignCaptions::ruleCaption(rule)),
            Buttons::YesNoDefaultNo, window()) != Answer::Yes)
        return;
    if (isClickRule(rule)) {
        if (ui().message(MessageKind::Question, classlib::applicationTitle(),
                         QStringLiteral("Удалить свойства объекта для имитации нажатия ?"), Buttons::YesNoDefaultNo,
                         window()) == Answer::Yes) {
            // Only the press property for this rule's button is removed. Highlight goes only when
            // no other click rule remains on the entry.
            const bool left = static_cast<TzovOpcWriteRule *>(rule)->OpcEvent()->TypeEvent == teLeftClick;
            TzovSvgPropsPane::removeAlwaysProp(entry, left ? QStringLiteral("AnimatePress.Left")
                                                           : QStringLiteral("AnimatePress.Right"));
            bool otherClick = false;
            for (int i = 0; i < entry->ListRules()->Count(); ++i)
                if (entry->ListRules()->Get(i) != rule && isClickRule(entry->ListRules()->Get(i)))
                    otherClick = true;
            if (!otherClick)
                TzovSvgPropsPane::removeAlwaysProp(entry, QStringLiteral("Hightlight"));
            Q_EMIT alwaysPropsChanged();
        }
    }
    // The rule editors let go of the rule first.
    Q_EMIT rulesAboutToChange();
    entry->ListRules()->Delete(rule);
    // objectAgain finds the object again by its unique name, since it may be gone after the modal
    // questions.
    m_state.CheckDeleteOpcObj(entry, m_state.objectAgain(obj, objName));
    Q_EMIT rulesChanged();
    rebuild();
    m_state.nameNextStep(QStringLiteral("удаление привязки"));
    m_state.Modified();
}

void TzovDesignRuleList::reordered()
{
    QObject *obj = m_state.SelectedObj();
    // The entry is looked up by type name and created if missing, the same way addRule does.
    TzovOpcObj *entry = obj && m_state.OpcVclWidget() ? m_state.lookup().GetOpcObjOverObj(obj, true, true) : nullptr;
    if (!entry)
        return;
    // The new order is read from the top-level items with rule kinds; group nodes are skipped.
    QList<TzovOpcRule *> order;
    for (int i = 0; i < tlRules->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = tlRules->topLevelItem(i);
        if (TzovRulesTree::kindOf(item) == trSetProperty || TzovRulesTree::kindOf(item) == trWrite)
            order.append(TzovRulesTree::ruleOf(item));
    }
    // Refilled without freeing: the same rules in the new order.
    TzovOpcListRules *rules = entry->ListRules();
    // The list is cleared with ownership turned off, so the rules survive; ownership is restored
    // before the refill.
    const bool owning = rules->DestroyItems();
    rules->setDestroyItems(false);
    rules->Clear();
    rules->setDestroyItems(owning);
    for (TzovOpcRule *rule : order)
        rules->Add(rule);
    m_state.nameNextStep(QStringLiteral("перемещение привязки"));
    m_state.Modified();
}

bool TzovDesignRuleList::copyRules(bool aOnlySelected, bool aOnlyCheck)
{
    QList<TzovOpcRule *> rules;
    // The selected mode takes every selected rule item, including children of groups. Otherwise
    // only top-level rules are taken, which are the own rules.
    if (aOnlySelected) {
        for (QTreeWidgetItem *item : tlRules->selectedItems())
            if (TzovRulesTree::kindOf(item) == trSetProperty || TzovRulesTree::kindOf(item) == trWrite)
                rules.append(TzovRulesTree::ruleOf(item));
    } else {
        for (int i = 0; i < tlRules->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = tlRules->topLevelItem(i);
            if (TzovRulesTree::kindOf(item) == trSetProperty || TzovRulesTree::kindOf(item) == trWrite)
                rules.append(TzovRulesTree::ruleOf(item));
        }
    }
    if (rules.isEmpty())
        return false;
    // With aOnlyCheck nothing is copied; the result only tells whether there is something to copy.
    if (!aOnlyCheck) {
        auto data = new QMimeData;
        // The rules are turned into XML, encoded, and put on the clipboard under the codec's MIME
        // type.
        data->setData(TzovRulesClipboardCodec::mimeType(),
                      TzovRulesClipboardCodec::encode(TzovRulesClipboardCodec::rulesToXml(rules)));
        QGuiApplication::clipboard()->setMimeData(data);
    }
    return true;
}

bool TzovDesignRuleList::pasteRules(bool aOnlyCheck)
{
    QObject *obj = m_state.SelectedObj();
    if (!obj)
        return false;
    TzovOpcObj *entry = nullptr;
    // A check creates no entry. xmlToRules gets a null list and only tests the text.
    if (!aOnlyCheck) {
        entry = m_state.OpcVclWidget() ? m_state.lookup().GetOpcObjOverObj(obj, true, true) : nullptr;
        if (!entry)
            return false;
    }
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(TzovRulesClipboardCodec::mimeType()))
        return false;
    const QString text = TzovRulesClipboardCodec::decode(data->data(TzovRulesClipboardCodec::mimeType()));
    const bool result = TzovRulesClipboardCodec::xmlToRules(text, entry ? entry->ListRules() : nullptr, aOnlyCheck);
    // A failed paste may leave a freshly created entry empty, so CheckDeleteOpcObj is called for
    // it.
    if (entry && !result)
        m_state.CheckDeleteOpcObj(entry, obj);
    if (result && !aOnlyCheck)
        Q_EMIT rulesChanged();
    return result;
}

// ---------------------------------------------------------------------------------------
// Rule editors

TzovDesignRuleEditors::TzovDesignRuleEditors(TzovOpcDesignState &aState, QWidget *aParent)
    : QWidget(aParent), m_state(aState)
{
    setObjectName(QStringLiteral("pRulesG"));
    setMinimumWidth(30);
    auto rightLayout = new QVBoxLayout(this);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(designHeaderPanel(this, QStringLiteral("Установка свойств и поведения компонента:")));
    pConfigRules = new QWidget(this);
    pConfigRules->setObjectName(QStringLiteral("pConfigRules"));
    auto editorsLayout = new QVBoxLayout(pConfigRules);
    editorsLayout->setContentsMargins(0, 0, 0, 0);
    frmRulesA = new TfrmRulesA(pConfigRules);
    frmRulesW = new TfrmRulesW(pConfigRules);
    frmRulesA->hide();
    frmRulesW->hide();
    editorsLayout->addWidget(frmRulesA);
    editorsLayout->addWidget(frmRulesW);
    rightLayout->addWidget(pConfigRules, 1);
}

void TzovDesignRuleEditors::showRule(TzovOpcRule *aRule)
{
    QObject *obj = m_state.SelectedObj();
    TzovOpcObj *own = m_state.GetSelectedOpcObj(true);
    IzovOpcUserFuncProvider *provider = m_state.userFuncProvider();
    // Exactly one editor gets the rule, and the other is cleared first, so no editor keeps a rule
    // of another kind.
    if (aRule && aRule->TypeRule() == trSetProperty) {
        frmRulesW->SetCurRule(nullptr, nullptr, nullptr);
        frmRulesA->SetCurRule(m_state.OpcVclWidget(), static_cast<TzovOpcSetRule *>(aRule), obj, provider, own);
    } else if (aRule && aRule->TypeRule() == trWrite) {
        frmRulesA->SetCurRule(nullptr, nullptr, nullptr, provider, own);
        frmRulesW->SetCurRule(m_state.OpcVclWidget(), static_cast<TzovOpcWriteRule *>(aRule), provider);
    } else {
        frmRulesA->SetCurRule(nullptr, nullptr, nullptr, provider, own);
        frmRulesW->SetCurRule(nullptr, nullptr, nullptr);
    }
}

void TzovDesignRuleEditors::clear()
{
    // Unlike showRule, this also drops the provider and the own entry.
    frmRulesA->SetCurRule(nullptr, nullptr, nullptr, nullptr, nullptr);
    frmRulesW->SetCurRule(nullptr, nullptr, nullptr);
}

void TzovDesignRuleEditors::setOpcApplication(TzovOpcApplication *aOpcApplication)
{
    frmRulesA->setOpcApplication(aOpcApplication);
    frmRulesW->setOpcApplication(aOpcApplication);
}

void TzovDesignRuleEditors::idle(bool &aDone)
{
    // Both editors share the same aDone flag, A first, then W.
    frmRulesA->ApplicationOnIdle(aDone);
    frmRulesW->ApplicationOnIdle(aDone);
}

// ---------------------------------------------------------------------------------------
// Undo keys

TzovDesignUndoKeys::TzovDesignUndoKeys(QWidget *aWindow, QAction *aUndo, QAction *aRedo,
                                       std::function<void()> aActivated)
    : QObject(aWindow), m_window(aWindow), m_undo(aUndo), m_redo(aRedo), m_activated(std::move(aActivated))
{
    // Watches events of the whole application, so keys are seen before any widget of the window
    // handles them.
    qApp->installEventFilter(this);
}

bool TzovDesignUndoKeys::eventFilter(QObject *aWatched, QEvent *aEvent)
{
    const QEvent::Type type = aEvent->type();
    // Activation of the window calls m_activated, and the event is not consumed.
    if (type == QEvent::WindowActivate && aWatched == m_window) {
        m_activated();
        return false;
    }
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return false;
    auto widget = qobject_cast<QWidget *>(aWatched);
    // Only events aimed at widgets inside m_window are considered.
    if (!widget || widget->window() != m_window)
        return false;
    const auto key = static_cast<QKeyEvent *>(aEvent);
    // Modifiers other than Ctrl, Shift, Alt and Meta are masked out, so keypad keys with Ctrl
    // still compare equal.
    const Qt::KeyboardModifiers mods =
        key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    QAction *action = nullptr;
    if (key->key() == Qt::Key_Z && mods == Qt::ControlModifier)
        action = m_undo;
    else if ((key->key() == Qt::Key_Y && mods == Qt::ControlModifier) ||
             (key->key() == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier)))
        action = m_redo;
    // With no step of its own to take, the key is left to the host (the editor's undo).
    if (!action || !action->isEnabled())
        return false;
    // The override is taken, so the key comes to the focus widget, and is taken from it here.
    aEvent->accept();
    // ShortcutOverride only claims the key; the action fires on the following KeyPress.
    if (type == QEvent::KeyPress)
        action->trigger();
    return true;
}
