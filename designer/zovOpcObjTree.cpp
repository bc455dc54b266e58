/*
 * Builds the flat node list behind the designer's object tree and serves it to views as an item
 * model. TzovOpcListObjsForm reads a window depth-first. It adds a root node for the window, then
 * the window's named non-visual components and named child controls, then goes down into each SVG
 * panel's element tree and each schematic panel's page objects, so a parent is always added before
 * its children. While reading, it registers change and selection observers on the SVG and
 * schematic panels it meets, under one fixed id; Clear and RemoveSelectObservers remove observers
 * with that id from every listed panel. The data source refills this list in SetForm or SetScreen
 * between beginResetModel and endResetModel, may prune it, and then regroups the rows by parent.
 */
#include "designer/zovOpcObjTree.h"

#include "components/basic/zovCommon.h"
#include "designer/zovDesignGlobals.h"
#include "designer/zovOpcDesignLookup.h"
#include "opccore/live/zovOpcApplication.h"
#include "platform/classlib/Component.h"
#include "platform/classlib/EditorOwn.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>

namespace {

// The single id under which every observer added here is registered and later removed.
constexpr int kObserverId = -1;

// Calls aFn for each non-null item of a panel list, and does nothing for a null list. It reaches
// every listed panel, not only those in the current tree.
template <typename List, typename Fn> void forEachPanel(List *aList, Fn aFn)
{
    if (!aList)
        return;
    for (int i = 0; i < aList->Count(); ++i)
        if (auto panel = aList->Get(i))
            aFn(panel);
}

} // namespace

// --- TzovOpcObjForm ----------------------------------------------------------------------

TzovOpcObjForm::TzovOpcObjForm(QObject *aObj, TzovOrsanObj *aOrsanObj, TzovSvgObj *aSvgObj,
                               TzovOpcObjForm *aParentObjForm)
    : fObj(aObj), fSvgObj(aSvgObj), fOrsanObj(aOrsanObj), fParentObjForm(aParentObjForm)
{
}

TzovOpcObjForm::~TzovOpcObjForm() = default;

// Returns the most specific object the node stands for: the element wrapper for an SVG node, the
// object wrapper for a schematic node, otherwise the component. The component reads as null once
// the QPointer sees it destroyed.
QObject *TzovOpcObjForm::GetObj() const
{
    if (fSvgObj)
        return fSvgObj.get();
    if (fOrsanObj)
        return fOrsanObj.get();
    return fObj.data();
}

// --- TzovOpcListObjsForm -----------------------------------------------------------------

TzovOpcListObjsForm::TzovOpcListObjsForm(TzovOrsanSelectObjNotify aOrsanSelectObjNotify,
                                         TzovSvgSelectObjsNotify aSvgSelectObjsNotify)
    : TzovListTemplate(true), fOrsanSelectObjNotify(std::move(aOrsanSelectObjNotify)),
      fSvgSelectObjsNotify(std::move(aSvgSelectObjsNotify))
{
}

TzovOpcListObjsForm::~TzovOpcListObjsForm()
{
    // No panel may keep an observer that calls into a freed list.
    Clear();
    // The selection observers are removed only when this list was given a handler and so may have
    // registered them.
    if (fSvgSelectObjsNotify || fOrsanSelectObjNotify)
        RemoveSelectObservers();
}

// Change observers are dropped from every listed panel before the nodes go, because reading
// registered them; the base list then does the actual clearing.
void TzovOpcListObjsForm::Clear(bool aCheckNextParam, bool aDestroyItems)
{
    forEachPanel(designer::listSvgPanels(), [](TzovSvgPanel *p) { p->RemoveChangeObjNotify(kObserverId); });
    forEachPanel(designer::listOrsanPanels(), [](TzovOrsanPanel *p) { p->RemoveChangeObjNotify(kObserverId); });
    TzovListTemplate::Clear(aCheckNextParam, aDestroyItems);
}

// Static, so it acts on all listed panels whichever list registered them; SetForm calls it before
// rereading.
void TzovOpcListObjsForm::RemoveSelectObservers()
{
    forEachPanel(designer::listSvgPanels(), [](TzovSvgPanel *p) { p->RemoveSelectObjNotify(kObserverId); });
    forEachPanel(designer::listOrsanPanels(), [](TzovOrsanPanel *p) { p->RemoveSelectObjNotify(kObserverId); });
}

// With isAdd false the previous tree is cleared first, so a null form leaves the list empty. The
// root node has no parent and becomes a top row.
void TzovOpcListObjsForm::ReadVclForm(QWidget *aForm, bool isAdd)
{
    if (!isAdd)
        Clear();
    if (!aForm)
        return;
    auto root = new TzovOpcObjForm(aForm, nullptr, nullptr, nullptr);
    Add(root);
    ReadVclObjects(aForm, root);
}

// Each screen form gets its own parentless root node, appended in screen order.
void TzovOpcListObjsForm::ReadVclForms()
{
    Clear();
    for (QWidget *form : designer::screenForms())
        ReadVclForm(form, true);
}

void TzovOpcListObjsForm::ReadVclObjects(QWidget *aWinControl, TzovOpcObjForm *aParentObjForm)
{
    if (!aWinControl)
        return;
    // The non-visual components the control owns (forms and frames).
    if (const classlib::ComponentBase *base = classlib::componentOf(aWinControl))
        for (QObject *comp : base->components())
            if (!comp->isWidgetType() && !comp->objectName().isEmpty())
                Add(new TzovOpcObjForm(comp, nullptr, nullptr, aParentObjForm));

    // Only direct children are taken and the recursion handles deeper levels, so each node's
    // parent is the node of its control's parent.
    const QList<QWidget *> children = aWinControl->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        // An unnamed control is an inner part, and the editor's own controls (its selection
        // frame) are no part of the window: skipped with everything inside them.
        if (child->objectName().isEmpty() || classlib::isEditorOwn(child))
            continue;
        auto node = new TzovOpcObjForm(child, nullptr, nullptr, aParentObjForm);
        Add(node);
        // A child counts as an SVG panel only when both the cast and CheckParentClass agree. Its
        // elements are read before its child controls, so under the panel node the element nodes
        // come first.
        if (auto svgPanel = qobject_cast<TzovSvgPanel *>(child); svgPanel && CheckParentClass(child, "TzovSvgPanel")) {
            svgPanel->AddChangeObjNotify([](TzovSvgPanel *) { designer::refreshDesignComponents(); }, kObserverId);
            if (TzovSvgStructure *structure = svgPanel->SvgStructure())
                ReadSvgObjects(svgPanel, node, structure->FirstNode());
            if (fSvgSelectObjsNotify)
                svgPanel->AddSelectObjNotify(fSvgSelectObjsNotify, kObserverId);
            ReadVclObjects(svgPanel, node);
        } else if (auto orsanPanel = qobject_cast<TzovOrsanPanel *>(child);
                   orsanPanel && CheckParentClass(child, "TzovOrsanPanel")) {
            orsanPanel->AddChangeObjNotify([](TzovOrsanPanel *) { designer::refreshDesignComponents(); }, kObserverId);
            // For a schematic panel only its document's objects are read; its child controls get
            // no nodes.
            ReadOrsanObjects(orsanPanel, node);
            if (fOrsanSelectObjNotify)
                orsanPanel->AddSelectObjNotify(fOrsanSelectObjNotify, kObserverId);
        } else {
            ReadVclObjects(child, node);
        }
    }
}

// Walks the siblings through nextNode and recurses into each node's first child, so document order
// is kept with parents first. A defs node or an invisible node is skipped together with its whole
// subtree. Each node's component is the panel, and the node owns a new TzovSvgObj wrapper.
void TzovOpcListObjsForm::ReadSvgObjects(TzovSvgPanel *aSvgPanel, TzovOpcObjForm *aParentObjForm,
                                         const TzovSvgNode *aNode)
{
    for (const TzovSvgNode *node = aNode; node; node = node->nextNode) {
        if (node->type_ == tsnDEFS || !node->isVisible)
            continue;
        auto treeNode = new TzovOpcObjForm(aSvgPanel, nullptr, new TzovSvgObj(aSvgPanel, node), aParentObjForm);
        Add(treeNode);
        ReadSvgObjects(aSvgPanel, treeNode, node->nextChildNode);
    }
}

// Adds the object's node, then each of its elements beneath it, depth-first. A null object adds
// nothing.
void TzovOpcListObjsForm::processOrsanObject(TzovOrsanPanel *aPanel, schematic::Object *aObject,
                                             TzovOpcObjForm *aParent)
{
    if (!aObject)
        return;
    auto node = new TzovOpcObjForm(aPanel, new TzovOrsanObj(aPanel, aObject), nullptr, aParent);
    Add(node);
    const schematic::Objects &elements = aObject->elements();
    for (int i = 0; i < elements.count(); ++i)
        processOrsanObject(aPanel, elements.item(i), node);
}

// Objects of all pages hang directly under the panel's node, because pages get no nodes of their
// own. A null panel, or one without a document, adds nothing.
void TzovOpcListObjsForm::ReadOrsanObjects(TzovOrsanPanel *aOrsanPanel, TzovOpcObjForm *aParentObjForm)
{
    schematic::Document *document = aOrsanPanel ? aOrsanPanel->Document() : nullptr;
    if (!document)
        return;
    const schematic::Pages &pages = document->pages();
    for (int p = 0; p < pages.count(); ++p) {
        const schematic::Objects &objects = pages.item(p)->objects();
        for (int i = 0; i < objects.count(); ++i)
            processOrsanObject(aOrsanPanel, objects.item(i), aParentObjForm);
    }
}

void TzovOpcListObjsForm::removeMarked()
{
    // Walks from the end, so a deletion does not shift the indices still to be visited.
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->fMarkDelete)
            Delete(i);
}

// Works in two passes. The first marks each node for deletion unless the lookup finds its object
// bound or inheriting. The second makes every kept node clear the mark on all its ancestors. For
// example, a window containing an unbound panel that holds one bound SVG element keeps all three
// nodes.
void TzovOpcListObjsForm::RemoveWithoutLinkComp(const TzovOpcDesignLookup &aLookup)
{
    for (int i = Count() - 1; i >= 0; --i) {
        TzovOpcObjForm *node = Get(i);
        // A schematic object's node is judged by its panel.
        QObject *testObj = node->SvgObj() ? static_cast<QObject *>(node->SvgObj()) : node->fObjPtr();
        node->fMarkDelete = !aLookup.IsLinkedOrInherits(testObj);
    }
    // Parent pointers lead only to nodes already in the list, so following the chain reaches every
    // ancestor.
    for (int i = Count() - 1; i >= 0; --i)
        if (!Get(i)->fMarkDelete)
            for (TzovOpcObjForm *p = Get(i)->ParentObjForm(); p; p = p->ParentObjForm())
                p->fMarkDelete = false;
    removeMarked();
}

void TzovOpcListObjsForm::HideInheritedSvgNodes()
{
    // Hidden are the nodes whose rules come from elsewhere: everything below a clone or a
    // pattern copy, and a clone directly inside another clone. The top clone, the top
    // pattern copy, plain elements and components stay, with their ancestors.
    auto inherits = [](const TzovSvgObj *aSvg) {
        // An element inherits when it uses another node by id or copies a node from an external
        // pattern file.
        return aSvg && (!aSvg->NodeIdUseLink().isEmpty() || !aSvg->LinkExtFile().isEmpty());
    };
    for (int i = 0; i < Count(); ++i) {
        TzovOpcObjForm *node = Get(i);
        bool hidden = false;
        if (const TzovSvgObj *svg = node->SvgObj()) {
            const TzovOpcObjForm *parent = node->ParentObjForm();
            // First rule: a clone whose direct parent is also a clone.
            hidden = !svg->NodeIdUseLink().isEmpty() && parent && parent->SvgObj() &&
                     !parent->SvgObj()->NodeIdUseLink().isEmpty();
            // Second rule: any inheriting SVG ancestor hides the node; non-SVG ancestors never do.
            for (const TzovOpcObjForm *p = parent; p && !hidden; p = p->ParentObjForm())
                hidden = inherits(p->SvgObj());
        }
        // Nodes without an SVG element are always kept at this point, so only element nodes can be
        // removed before the ancestors are restored.
        node->fMarkDelete = hidden;
    }
    for (int i = Count() - 1; i >= 0; --i)
        if (!Get(i)->fMarkDelete)
            for (TzovOpcObjForm *p = Get(i)->ParentObjForm(); p; p = p->ParentObjForm())
                p->fMarkDelete = false;
    removeMarked();
}

// --- TzovOpcListObjsFormDataSource -------------------------------------------------------

TzovOpcListObjsFormDataSource::TzovOpcListObjsFormDataSource(TzovOrsanSelectObjNotify aOrsanSelectObjNotify,
                                                             TzovSvgSelectObjsNotify aSvgSelectObjsNotify,
                                                             QObject *aParent)
    : TzovParentLinkedModel(aParent), fListObjsForm(std::make_unique<TzovOpcListObjsForm>(
                                          std::move(aOrsanSelectObjNotify), std::move(aSvgSelectObjsNotify)))
{
}

TzovOpcListObjsFormDataSource::~TzovOpcListObjsFormDataSource() = default;

void TzovOpcListObjsFormDataSource::SetForm(QWidget *aRulesForm, bool isShowOnlyLinkComp, bool isShowAsTree)
{
    beginResetModel();
    // The mode must be set before rebuildRows, because parentNode reads it to decide whether the
    // rows nest or stay flat.
    m_isShowAsTree = isShowAsTree;
    TzovOpcListObjsForm::RemoveSelectObservers();
    fListObjsForm->ReadVclForm(aRulesForm, false);
    // Pruning needs a lookup and runs only after the whole window has been read, so that the
    // ancestor pass sees every node.
    if (isShowOnlyLinkComp && m_lookup) {
        fListObjsForm->RemoveWithoutLinkComp(*m_lookup);
        fListObjsForm->HideInheritedSvgNodes();
    }
    rebuildRows(*fListObjsForm);
    endResetModel();
    if (OnAfterSetForm)
        OnAfterSetForm();
}

// Unlike SetForm, this neither drops selection observers, changes the tree mode nor prunes. Forms
// are matched by their Qt class name.
void TzovOpcListObjsFormDataSource::SetScreen(const QStringList &filterForms)
{
    beginResetModel();
    if (!filterForms.isEmpty()) {
        fListObjsForm->Clear();
        for (QWidget *form : designer::screenForms())
            if (filterForms.contains(QString::fromLatin1(form->metaObject()->className())))
                fListObjsForm->ReadVclForm(form, true);
    } else {
        fListObjsForm->ReadVclForms();
    }
    rebuildRows(*fListObjsForm);
    endResetModel();
}

TzovOpcObjForm *TzovOpcListObjsFormDataSource::GetParentRecordHandle(TzovOpcObjForm *aRecord) const
{
    return parentNode(aRecord);
}

TzovOpcObjForm *TzovOpcListObjsFormDataSource::parentNode(const TzovOpcObjForm *aNode) const
{
    // In flat mode every node reports no parent, so rebuildRows makes all nodes top rows in list
    // order.
    return m_isShowAsTree && aNode ? aNode->ParentObjForm() : nullptr;
}

QString TzovOpcListObjsFormDataSource::projectPath() const
{
    // Prefers the lookup's application and falls back to the designer's global one; when neither
    // exists the path is empty and relativeFile returns the bare file name.
    const TzovOpcApplication *app = m_lookup ? m_lookup->OpcApplication() : nullptr;
    if (!app)
        app = designer::opcApplication();
    return app ? app->ProjectPath() : QString();
}

namespace {

// The folder of aFileName relative to the project folder, then the file's name.
QString relativeFile(const QString &aFullFileName, const QString &aFileName, const QString &aProjectPath)
{
    if (aProjectPath.isEmpty() || aFullFileName.isEmpty())
        return aFileName;
    const QFileInfo info(aFullFileName);
    // For example, project folder /p and file /p/svg/a.svg give svg/a.svg; a file directly in /p
    // gives "." here, which becomes no prefix.
    QString folder = QDir(aProjectPath).relativeFilePath(info.absolutePath());
    if (folder == QLatin1String("."))
        folder.clear();
    else
        folder += QLatin1Char('/');
    return folder + info.fileName();
}

// Strips at most one leading and one trailing '+', so "+id+" becomes "id".
QString trimPlus(QString aId)
{
    if (aId.startsWith(QLatin1Char('+')))
        aId.remove(0, 1);
    if (aId.endsWith(QLatin1Char('+')))
        aId.chop(1);
    return aId;
}

} // namespace

QVariant TzovOpcListObjsFormDataSource::GetValue(TzovOpcObjForm *aRecord, int aItem) const
{
    if (!aRecord)
        return QVariant();
    switch (aItem) {
    case ColNode:
        // Carries the node pointer as an integer, so a view can map the row back to its node.
        return QVariant::fromValue(quintptr(aRecord));
    case ColName:
        // Node kinds are checked in the order SVG element, schematic object, component, matching
        // GetObj.
        if (const TzovSvgObj *svg = aRecord->SvgObj()) {
            // One separator in every path the designer shows, as in the rule list's groups.
            if (!svg->LinkExtFile().isEmpty())
                return svg->NodeId() + QStringLiteral(" [от patterns/") +
                       QString(svg->LinkExtFile()).replace(QLatin1Char('\\'), QLatin1Char('/')) + QStringLiteral("->") +
                       svg->NodeIdExtLink() + QLatin1Char(']');
            const TzovSvgNode *node = svg->SvgNode();
            // A use element is shown with the id of the node it clones.
            if (node && node->type_ == tsnUSE)
                return svg->NodeId() + QStringLiteral(" [от ") + svg->NodeIdUseLink() + QLatin1Char(']');
            return svg->NodeId();
        }
        if (const TzovOrsanObj *orsan = aRecord->OrsanObj()) {
            // A schematic object without an interface shows only its link.
            QString text = orsan->Intf() ? orsan->Intf()->ident() : QString();
            const QString id = trimPlus(orsan->IdLink());
            if (!id.isEmpty())
                text += QStringLiteral(" -> ") + id;
            return text;
        }
        // A component whose QPointer has gone null falls through to an invalid value.
        if (QObject *obj = aRecord->fObjPtr()) {
            QString text = obj->objectName();
            if (auto svgPanel = qobject_cast<TzovSvgPanel *>(obj)) {
                const QString file = relativeFile(svgPanel->getFullFileName(), svgPanel->FileName(), projectPath());
                text += file.isEmpty() ? QStringLiteral(" [ <svg-файл не задан> ]")
                                       : QStringLiteral(" [") + file + QLatin1Char(']');
            } else if (auto orsanPanel = qobject_cast<TzovOrsanPanel *>(obj)) {
                const QString file = relativeFile(orsanPanel->getFullFileName(), orsanPanel->FileName(), projectPath());
                text += file.isEmpty() ? QStringLiteral(" [ <файл схемы Орсан не задан> ]")
                                       : QStringLiteral(" [") + file + QLatin1Char(']');
            }
            return text;
        }
        return QVariant();
    case ColClass:
        if (const TzovSvgObj *svg = aRecord->SvgObj()) {
            const TzovSvgNode *node = svg->SvgNode();
            return QStringLiteral("[") + (node ? TzovSvg::GetNameTypeSvgNode(node->type_) : QString()) +
                   QLatin1Char(']');
        }
        if (const TzovOrsanObj *orsan = aRecord->OrsanObj())
            return QStringLiteral("[") + orsan->NameType() + QLatin1Char(']');
        if (QObject *obj = aRecord->fObjPtr())
            return QStringLiteral("[") + QString::fromLatin1(obj->metaObject()->className()) + QLatin1Char(']');
        return QVariant();
    default:
        return QVariant();
    }
}

// Static, because the node comes from the index's internal pointer and needs no model instance.
QObject *TzovOpcListObjsFormDataSource::GetObjFromNode(const QModelIndex &aIndex)
{
    TzovOpcObjForm *node = nodeOf(aIndex);
    return node ? node->GetObj() : nullptr;
}

int TzovOpcListObjsFormDataSource::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant TzovOpcListObjsFormDataSource::data(const QModelIndex &index, int role) const
{
    // Only the display role is served; every other role stays empty.
    if (role != Qt::DisplayRole)
        return QVariant();
    return GetValue(nodeOf(index), index.column());
}

QVariant TzovOpcListObjsFormDataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    // Column 0 carries no header text.
    case ColName:
        return QStringLiteral("Имя");
    case ColClass:
        return QStringLiteral("Класс");
    default:
        return QVariant();
    }
}

QObject *GetSelectedObj(QAbstractItemView *aTreeList)
{
    if (!aTreeList || !aTreeList->selectionModel())
        return nullptr;
    // selectedRows reports only rows whose columns are all selected; with several such rows, the
    // first one in the selection model's order decides.
    const QModelIndexList rows = aTreeList->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : TzovOpcListObjsFormDataSource::GetObjFromNode(rows.first());
}
