/*
 * A tree of the project's objects that mirrors the design surface. Each node holds a guarded
 * pointer to its object, and the tree is rebuilt from the objects' own widget children. Choosing a
 * node selects the object on the surface through treeChanged. The context-menu actions call the
 * component commands on the selected node. A drag, whether of a node or of a palette entry, is
 * checked by canDrop at every move and carried out by drop, which places the component and records
 * one session step. The dragged object is not in the mime data: it travels in
 * commands()->CreatedComponent, set when a node drag starts. The palette class travels in
 * TFormPalette::SelectedClassId, set just before drop. The Updating flag keeps a clear of the tree
 * from reaching the surface.
 */
#include "StructureForm.h"

#include "ComponentCommands.h"
#include "ConfigForm.h"
#include "DesignSurface.h"
#include "EditorActions.h"
#include "PaletteForm.h"

#include "shell/ComponentRegistry.h"
#include "shell/ProjectWindow.h"
#include "shell/VeskApplication.h"

#include "platform/classlib/Component.h"

#include <QAction>
#include <QActionGroup>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QVBoxLayout>

using classlib::componentOf;

// The payload under this type is only a marker; the node's object is passed through
// CreatedComponent.
const QString TFormStructure::NodeMimeType = QStringLiteral("application/x-ulvenor-structure-node");

// ---------------------------------------------------------------------------------------

StructureTree::StructureTree(TFormConfig *config, QWidget *parent) : QTreeWidget(parent), m_config(config)
{
    setHeaderHidden(true);
    setIndentation(19);
    // Node captions cannot be edited in place; names change only through the rename action.
    setEditTriggers(NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(DragDrop);
}

QStringList StructureTree::mimeTypes() const
{
    return {TFormStructure::NodeMimeType};
}

QMimeData *StructureTree::mimeData(const QList<QTreeWidgetItem *> &items) const
{
    auto *data = new QMimeData;
    data->setData(TFormStructure::NodeMimeType, QByteArray("node"));
    // Only the first dragged item is carried, and it is stored before the drag begins, so
    // dragMoveEvent and dropEvent can test it.
    if (!items.isEmpty())
        m_config->commands()->CreatedComponent = static_cast<StructureNode *>(items.first())->object.data();
    return data;
}

void StructureTree::mousePressEvent(QMouseEvent *event)
{
    // A press beside every node selects nothing: the commands and the inspector must not
    // go on acting on a node that no longer shows as selected.
    if (!itemAt(event->position().toPoint()))
        setCurrentItem(nullptr);
    QTreeWidget::mousePressEvent(event);
}

namespace {
QObject *targetAt(QTreeWidget *tree, const QPoint &pos)
{
    // Null beside every node, and also when the node's object has been destroyed.
    auto *node = static_cast<StructureNode *>(tree->itemAt(pos));
    return node ? node->object.data() : nullptr;
}
} // namespace

void StructureTree::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *md = event->mimeData();
    // Any node or palette drag may enter; whether it may land is decided per position in
    // dragMoveEvent.
    if (md->hasFormat(TFormStructure::NodeMimeType) || md->hasFormat(PaletteList::MimeType))
        event->acceptProposedAction();
    else
        event->ignore();
}

void StructureTree::dragMoveEvent(QDragMoveEvent *event)
{
    auto *form = static_cast<TFormStructure *>(parentWidget());
    const bool fromTree = event->mimeData()->hasFormat(TFormStructure::NodeMimeType);
    if (form->canDrop(m_config->commands()->CreatedComponent, fromTree, targetAt(this, event->position().toPoint())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void StructureTree::dropEvent(QDropEvent *event)
{
    auto *form = static_cast<TFormStructure *>(parentWidget());
    const bool fromTree = event->mimeData()->hasFormat(TFormStructure::NodeMimeType);
    QObject *target = targetAt(this, event->position().toPoint());
    if (!form->canDrop(m_config->commands()->CreatedComponent, fromTree, target)) {
        event->ignore();
        return;
    }
    // The tree itself is rebuilt by the drop; Qt must not move items on its own.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (!fromTree) {
        bool ok = false;
        // The palette sends its class id as text. If the text does not parse, the previous
        // SelectedClassId stays.
        const int id = event->mimeData()->data(PaletteList::MimeType).toInt(&ok);
        if (ok)
            TFormPalette::SelectedClassId = id;
    }
    form->drop(m_config->commands()->CreatedComponent, fromTree, target);
}

// ---------------------------------------------------------------------------------------

TFormStructure::TFormStructure(TFormConfig *config) : QWidget(config), m_config(config)
{
    setWindowTitle(QStringLiteral("Структура"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    TreeView1 = new StructureTree(config, this);
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(TreeView1);

    auto make = [this](const QString &caption, const QString &hint, const QKeySequence &key) {
        auto *a = new QAction(caption, this);
        a->setStatusTip(hint);
        // The tooltip falls back to the caption when there is no hint, which here is only the Show
        // action.
        a->setToolTip(hint.isEmpty() ? caption : hint);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        return a;
    };
    actionShow = make(QStringLiteral("Показать объект"), QString(), QKeySequence(Qt::CTRL | Qt::Key_J));
    actionCut = make(QStringLiteral("Вырезать"), QStringLiteral("Вырезать объект"), QKeySequence(Qt::CTRL | Qt::Key_X));
    actionCopy =
        make(QStringLiteral("Копировать"), QStringLiteral("Копировать объект"), QKeySequence(Qt::CTRL | Qt::Key_C));
    actionPaste =
        make(QStringLiteral("Вставить объект"), QStringLiteral("Вставить"), QKeySequence(Qt::CTRL | Qt::Key_V));
    actionDuplicate =
        make(QStringLiteral("Дублировать объект"), QStringLiteral("Дублировать"), QKeySequence(Qt::CTRL | Qt::Key_D));
    actionDelete = make(QStringLiteral("Удалить..."), QStringLiteral("Удалить"), QKeySequence(Qt::Key_Delete));

    connect(actionShow, &QAction::triggered, this, [this] { m_config->commands()->ShowObject(SelectedNodeObject()); });
    connect(actionCut, &QAction::triggered, this, [this] { m_config->commands()->CutSelected(); });
    connect(actionCopy, &QAction::triggered, this, [this] { m_config->commands()->CopySelected(); });
    connect(actionPaste, &QAction::triggered, this, [this] { m_config->commands()->PasteFromClipboard(PasteParent); });
    // Duplicate is the copy command followed by the paste command into PasteParent, the same as
    // Copy then Paste.
    connect(actionDuplicate, &QAction::triggered, this, [this] {
        m_config->commands()->CopySelected();
        m_config->commands()->PasteFromClipboard(PasteParent);
    });
    connect(actionDelete, &QAction::triggered, this, [this] { m_config->commands()->DeleteSelected(); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(actionShow);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(config->actions()->actionNewForm);
    PopupMenu1->addAction(config->actions()->actionNewComponent);
    PopupMenu1->addAction(config->actions()->actionMakeMain);
    typeMenu = PopupMenu1->addMenu(QStringLiteral("Задать тип формы"));
    auto *group = new QActionGroup(this);
    // Item i calls ChangeTypePnl(i). When the menu opens, the checked item is the one whose index
    // equals the window's panelType() value. The action group keeps the items exclusive.
    const char *const types[] = {"tpNone", "tpMain", "tpMnemopnl", "tpEquipment"};
    for (int i = 0; i < 4; ++i) {
        QAction *a = typeMenu->addAction(QString::fromLatin1(types[i]));
        a->setCheckable(true);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] { m_config->commands()->ChangeTypePnl(i); });
        typeItems << a;
    }
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(actionCut);
    PopupMenu1->addAction(actionCopy);
    PopupMenu1->addAction(actionPaste);
    PopupMenu1->addAction(actionDuplicate);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(config->actions()->actionRename);
    PopupMenu1->addAction(actionDelete);
    // The selection may have changed since the last update, so the actions are refreshed on every
    // opening. Setting a type is offered only for windows.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] {
        updateActions();
        auto *w = qobject_cast<TFormSvg *>(SelectedNodeObject());
        typeMenu->setEnabled(w != nullptr);
        if (w)
            typeItems.value(int(w->panelType()))->setChecked(true);
    });
    connect(TreeView1, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // A right press beside every node has already cleared the selection in mousePressEvent.
        // The menu then opens with the node commands off.
        if (QTreeWidgetItem *item = TreeView1->itemAt(pos))
            TreeView1->setCurrentItem(item);
        PopupMenu1->popup(TreeView1->viewport()->mapToGlobal(pos));
    });
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this] { treeChanged(); });
    connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        item->setExpanded(!item->isExpanded());
        m_config->commands()->ShowObject(SelectedNodeObject());
    });
    updateActions();
}

QIcon TFormStructure::iconFor(QObject *component) const
{
    const ControlSet *set = m_config->ClassRegistry.get();
    // The icon is looked up by the object's class name. With no registry, or an unknown class
    // (index -1), the node gets no icon.
    const int index = set ? set->GetIconIndex(QString::fromLatin1(component->metaObject()->className())) : -1;
    return index >= 0 ? QIcon(images.image(index)) : QIcon();
}

StructureNode *TFormStructure::AddNode(QObject *parent, QObject *component)
{
    if (!component)
        return nullptr;
    auto *node = new StructureNode(component);
    node->setText(0, component->objectName());
    node->setIcon(0, iconFor(component));
    // A parent with no node, or no parent at all, puts the node at the top level.
    if (StructureNode *p = parent ? FindNode(parent) : nullptr)
        p->addChild(node);
    else
        TreeView1->addTopLevelItem(node);
    // The subtree is built from the object's widget children whose component has a non-zero tag.
    // The application's children are never walked.
    if (auto *w = qobject_cast<QWidget *>(component); w && !qobject_cast<TVeskApplication *>(component)) {
        for (QObject *child : w->children()) {
            const classlib::ComponentBase *c = componentOf(child);
            if (c && c->tag() != 0 && qobject_cast<QWidget *>(child))
                AddNode(component, child);
        }
    }
    for (QTreeWidgetItem *p = node->parent(); p; p = p->parent())
        p->setExpanded(true);
    // Each recursive call selects its own node first, but this call runs last, so the top node
    // added ends up current. Becoming current fires currentItemChanged, and so treeChanged, unless
    // Updating is set.
    TreeView1->setCurrentItem(node);
    return node;
}

StructureNode *TFormStructure::FindNode(QObject *object) const
{
    if (!object)
        return nullptr;
    // A linear walk over every node; the first node holding the object wins.
    for (QTreeWidgetItemIterator it(TreeView1); *it; ++it)
        if (static_cast<StructureNode *>(*it)->object == object)
            return static_cast<StructureNode *>(*it);
    return nullptr;
}

void TFormStructure::SelectNode(QObject *object)
{
    if (StructureNode *n = FindNode(object))
        TreeView1->setCurrentItem(n);
}

void TFormStructure::DeleteNode(QObject *object)
{
    // Removes the node together with all of its children; with no node found, nothing is deleted.
    delete FindNode(object);
}

void TFormStructure::ClearTree()
{
    if (TreeView1->topLevelItemCount() == 0)
        return;
    // Clearing changes the current item. Updating keeps that change from reaching treeChanged, so
    // no null selection is pushed to the surface.
    Updating = true;
    TreeView1->clear();
    Updating = false;
    TreeView1->viewport()->update();
    // Nothing is selected now: the commands on a node go off.
    updateActions();
}

void TFormStructure::RenameNode(QObject *object, const QString &text)
{
    if (StructureNode *n = FindNode(object))
        n->setText(0, text);
}

void TFormStructure::SetNodeBold(QObject *object, bool bold)
{
    if (StructureNode *n = FindNode(object)) {
        QFont f = n->font(0);
        f.setBold(bold);
        n->setFont(0, f);
    }
}

QObject *TFormStructure::SelectedNodeObject() const
{
    auto *n = static_cast<StructureNode *>(TreeView1->currentItem());
    return n ? n->object.data() : nullptr;
}

void TFormStructure::treeChanged()
{
    // Changes made while the tree is being cleared are not passed to the surface.
    if (Updating)
        return;
    m_config->surface()->SelectObject(SelectedNodeObject(), this);
    updateActions();
}

void TFormStructure::updateActions()
{
    QObject *o = SelectedNodeObject();
    const bool isApp = qobject_cast<TVeskApplication *>(o) != nullptr;
    const bool isWindow = qobject_cast<TFormSvg *>(o) != nullptr;
    const QString name = o ? o->objectName() : QString();
    actionShow->setEnabled(o != nullptr);
    // Example: with window "Main" selected, Show, Paste and Delete are on, while Cut, Copy and
    // Duplicate are off and keep their plain captions. For the application only Show is on.
    const bool copyable = o && !isApp && !isWindow;
    // Cut is copy and delete in one: enabled where both are.
    actionCut->setEnabled(copyable);
    actionCut->setText(copyable ? QStringLiteral("Вырезать \"%1\"").arg(name) : QStringLiteral("Вырезать"));
    actionCopy->setEnabled(copyable);
    actionCopy->setText(copyable ? QStringLiteral("Копировать \"%1\"").arg(name) : QStringLiteral("Копировать"));
    actionDuplicate->setEnabled(copyable);
    actionDuplicate->setText(copyable ? QStringLiteral("Дублировать \"%1\"").arg(name)
                                      : QStringLiteral("Дублировать объект"));
    actionPaste->setEnabled(o && !isApp);
    actionDelete->setEnabled(o && !isApp);
}

bool TFormStructure::canDrop(QObject *dragged, bool fromTree, QObject *target) const
{
    // Only containers take children, so the tree never shows what the windows do not hold.
    if (!DesignSurface::isContainer(target))
        return false;
    // A palette entry may go into any container.
    if (!fromTree)
        return true;
    if (!dragged || qobject_cast<TFormSvg *>(dragged) || qobject_cast<TVeskApplication *>(dragged))
        return false;
    // Not onto itself or anything inside it.
    for (StructureNode *n = FindNode(target); n; n = static_cast<StructureNode *>(n->parent()))
        if (n->object == dragged)
            return false;
    return true;
}

QObject *TFormStructure::drop(QObject *dragged, bool fromTree, QObject *target)
{
    if (!canDrop(dragged, fromTree, target))
        return nullptr;
    QObject *component = dragged;
    if (fromTree) {
        // A moved component loses its old node and subtree; AddNode below builds them again under
        // the target from the object's own children.
        DeleteNode(dragged);
    } else {
        component = m_config->commands()->CreatePaletteComponent();
        if (!component)
            return nullptr;
    }
    StructureNode *node = AddNode(target, component);
    m_config->commands()->PlaceComponent(target, component);
    // The caption, like the step's name, is taken after PlaceComponent, so both show the name the
    // component has once placed.
    if (node)
        node->setText(0, component->objectName());
    // A move between windows changes both.
    m_config->sessionView()->commit((fromTree ? QStringLiteral("перемещение ") : QStringLiteral("добавление ")) +
                                        component->objectName(),
                                    fromTree ? nullptr : component);
    return component;
}
