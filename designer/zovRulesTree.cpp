/*
 * Keeps a flat rule list whose top-level rows can be reordered only by dragging one row within the
 * same tree onto another top-level row. Each row carries its rule pointer and a kind number in
 * item data roles, and kind 0 marks a row that may neither move nor be a target. dragEnterEvent
 * and dragMoveEvent record in m_lastDragAccepted whether the current drag qualifies. dropEvent
 * relies on that flag, then performs the move itself through moveRootNode, which emits
 * rootNodesMoved.
 */
#include "designer/zovRulesTree.h"

#include <QDragMoveEvent>
#include <QDropEvent>

TzovRulesTree::TzovRulesTree(QWidget *aParent) : QTreeWidget(aParent)
{
    setObjectName(QStringLiteral("tlRules"));
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setRootIsDecorated(false);
}

TzovOpcRule *TzovRulesTree::ruleOf(const QTreeWidgetItem *aItem)
{
    // The pointer is stored as a quintptr, so a null item, or one without RuleRole data, yields
    // null.
    return aItem ? reinterpret_cast<TzovOpcRule *>(aItem->data(0, RuleRole).value<quintptr>()) : nullptr;
}

int TzovRulesTree::kindOf(const QTreeWidgetItem *aItem)
{
    return aItem ? aItem->data(0, KindRole).toInt() : 0;
}

bool TzovRulesTree::dragAcceptable() const
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    return selected.size() == 1 && !selected.first()->parent() && kindOf(selected.first()) != 0;
}

void TzovRulesTree::dragEnterEvent(QDragEnterEvent *aEvent)
{
    m_lastDragAccepted = aEvent->source() == this && dragAcceptable();
    if (m_lastDragAccepted)
        QTreeWidget::dragEnterEvent(aEvent);
    else
        aEvent->ignore();
}

void TzovRulesTree::dragMoveEvent(QDragMoveEvent *aEvent)
{
    QTreeWidgetItem *over = itemAt(aEvent->position().toPoint());
    // Only among the own rules (top-level rule nodes), never into a group or onto a child.
    m_lastDragAccepted = aEvent->source() == this && dragAcceptable() && over && !over->parent() && kindOf(over) != 0;
    if (m_lastDragAccepted)
        aEvent->acceptProposedAction();
    else
        aEvent->ignore();
}

void TzovRulesTree::dropEvent(QDropEvent *aEvent)
{
    QTreeWidgetItem *over = itemAt(aEvent->position().toPoint());
    // The flag only reflects the last move event, so the target row and the single selection are
    // checked again here.
    if (!m_lastDragAccepted || !over || over->parent() || selectedItems().size() != 1) {
        aEvent->ignore();
        return;
    }
    const int from = indexOfTopLevelItem(selectedItems().first());
    const int to = indexOfTopLevelItem(over);
    aEvent->setDropAction(Qt::IgnoreAction); // the move is ours; the view must not remove anything
    aEvent->accept();
    moveRootNode(from, to);
}

bool TzovRulesTree::moveRootNode(int aFrom, int aTo)
{
    // With four top-level rows, (1, 1) or (0, 4) returns false and leaves the tree untouched.
    if (aFrom < 0 || aTo < 0 || aFrom >= topLevelItemCount() || aTo >= topLevelItemCount() || aFrom == aTo)
        return false;
    if (kindOf(topLevelItem(aFrom)) == 0 || kindOf(topLevelItem(aTo)) == 0)
        return false;
    // Take then insert: for A,B,C,D, moving 0 to 2 gives B,C,A,D (after the target), and moving 3
    // to 1 gives A,D,B,C (before it).
    QTreeWidgetItem *item = takeTopLevelItem(aFrom);
    insertTopLevelItem(aTo, item);
    setCurrentItem(item);
    Q_EMIT rootNodesMoved();
    return true;
}

// ---------------------------------------------------------------------------------------
// Form
