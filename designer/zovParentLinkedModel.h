#pragma once
// An item model over a flat list of nodes in which every node names its parent and comes after
// it (the object tree and the property tree). The rows under each node are rebuilt from the
// list at once; the model answers index, parent and row count from them.

#include <QAbstractItemModel>
#include <QHash>
#include <QList>

template <typename Node> class TzovParentLinkedModel : public QAbstractItemModel {
public:
    using QAbstractItemModel::QAbstractItemModel;

    static Node *nodeOf(const QModelIndex &aIndex)
    {
        return aIndex.isValid() ? static_cast<Node *>(aIndex.internalPointer()) : nullptr;
    }

    QModelIndex indexOfNode(const Node *aNode, int aColumn) const
    {
        if (!aNode || !m_row.contains(aNode))
            return QModelIndex();
        return createIndex(m_row.value(aNode), aColumn, const_cast<Node *>(aNode));
    }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override
    {
        const QList<Node *> children = m_children.value(nodeOf(parent));
        if (row < 0 || row >= children.size() || column < 0 || column >= columnCount(parent))
            return QModelIndex();
        return createIndex(row, column, children[row]);
    }

    QModelIndex parent(const QModelIndex &child) const override
    {
        const Node *node = nodeOf(child);
        return node ? indexOfNode(parentNode(node), 0) : QModelIndex();
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        if (parent.isValid() && parent.column() != 0)
            return 0;
        return int(m_children.value(nodeOf(parent)).size());
    }

protected:
    // The node the given one is shown under; null for a top row.
    virtual Node *parentNode(const Node *aNode) const = 0;

    // Call between beginResetModel and endResetModel, with the nodes in list order.
    template <typename List> void rebuildRows(const List &aList)
    {
        m_children.clear();
        m_row.clear();
        for (int i = 0; i < aList.Count(); ++i) {
            Node *node = aList.Get(i);
            QList<Node *> &siblings = m_children[parentNode(node)];
            m_row.insert(node, int(siblings.size()));
            siblings.append(node);
        }
    }

private:
    QHash<const Node *, QList<Node *>> m_children;
    QHash<const Node *, int> m_row;
};
