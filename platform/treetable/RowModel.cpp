/*
 * Keeps a tree of Record rows under an invisible root and presents it as a QAbstractItemModel.
 * Each QModelIndex carries the parent row as its internal pointer and the child's position as its
 * row, so recordOf and indexOf convert both ways without a lookup table. Inserting, removing and
 * destroying rows keep every row's m_row equal to its position in the parent's vector. While
 * beginUpdate/endUpdate calls are nested, per-change signals are skipped and the single reset
 * opened at depth 0 covers them.
 */
#include "RowModel.h"

#include <algorithm>

namespace treetable {

RowModel::RowModel(Factory factory, QObject *parent) : QAbstractItemModel(parent), m_factory(std::move(factory))
{
    // The root comes from the same factory as generic rows but is never linked, so its m_model
    // stays null and freeing it reports nothing.
    m_root.reset(makeRecord());
}

RowModel::~RowModel()
{
    // With the depth set to 1, clear() emits no reset; the root is then freed by m_root with no
    // children left.
    m_updateDepth = 1; // no signals while going away
    clear();
}

Record *RowModel::makeRecord() const
{
    Record *record = m_factory ? m_factory() : nullptr;
    // A factory that returns null falls back to GenericRecord.
    return record ? record : new GenericRecord;
}

void RowModel::setColumnTotal(int count)
{
    count = std::max(0, count);
    if (count == m_columns)
        return;
    const bool signal = !isUpdating();
    if (signal)
        beginResetModel();
    m_columns = count;
    // Captions past the new count are dropped; columns added later start without a caption.
    while (m_captions.size() > count)
        m_captions.removeLast();
    if (signal)
        endResetModel();
}

void RowModel::setColumnCaption(int column, const QString &caption)
{
    if (column < 0 || column >= m_columns)
        return;
    // The caption list grows only as far as needed, with empty captions in between.
    while (m_captions.size() <= column)
        m_captions.append(QString());
    m_captions[column] = caption;
    if (!isUpdating())
        Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

void RowModel::columnsChanged()
{
    if (!isUpdating() && m_columns > 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, m_columns - 1);
    // This signal is sent even during an update, unlike the header signal.
    Q_EMIT columnSetComplete();
}

Record *RowModel::insertRecord(Record *record, Record *parent)
{
    if (!parent)
        parent = m_root.get();
    if (parent != m_root.get() && parent->m_model != this)
        return nullptr;
    bool owned = false;
    if (!record) {
        record = makeRecord();
        owned = true;
    } else if (record->m_model == this) {
        return record;
    } else if (record->m_model || record == m_root.get()) {
        return nullptr;
    }
    if (!parent->m_children)
        parent->m_children = new std::vector<Record *>;
    // New rows are always appended, so the new position equals the current child count.
    const int row = int(parent->m_children->size());
    const bool signal = !isUpdating();
    if (signal)
        beginInsertRows(indexOf(parent), row, row);
    record->m_model = this;
    record->m_parent = parent;
    record->m_row = row;
    record->m_modelOwned = owned;
    // Serials start at 1 and grow with each insertion, so a row reinserted later gets a new
    // serial.
    record->m_serial = m_nextSerial++;
    parent->m_children->push_back(record);
    if (signal)
        endInsertRows();
    return record;
}

void RowModel::removeRecord(Record *record)
{
    if (!record || record->m_model != this)
        return;
    const bool signal = !isUpdating();
    if (signal)
        beginRemoveRows(indexOf(record->m_parent), record->m_row, record->m_row);
    detachChild(record);
    if (signal)
        endRemoveRows();
    // Unlinking runs after endRemoveRows, once views are done with the rows and before generic
    // ones are deleted.
    unlinkTree(record);
}

// The row's own part is gone already, so no view may ask it for a cell any more: the
// views are reset instead of told of one removed row.
void RowModel::recordDestroyed(Record *record)
{
    const bool signal = !isUpdating();
    // While set, data() answers nothing for this row during the reset.
    m_dying = record;
    if (signal)
        beginResetModel();
    detachChild(record);
    unlinkTree(record);
    m_dying = nullptr;
    if (signal)
        endResetModel();
}

void RowModel::detachChild(Record *record)
{
    std::vector<Record *> &siblings = *record->m_parent->m_children;
    // Example: removing b from [a, b, c] leaves [a, c] and renumbers c from 2 to 1; rows before
    // the removed one keep their numbers.
    siblings.erase(siblings.begin() + record->m_row);
    for (size_t i = size_t(record->m_row); i < siblings.size(); ++i)
        siblings[i]->m_row = int(i);
    record->m_parent = nullptr;
}

// Forgets a subtree already taken out of its parent; frees the generic rows of it.
void RowModel::unlinkTree(Record *record)
{
    if (record->m_children) {
        for (Record *child : *record->m_children) {
            child->m_parent = nullptr;
            // Descendants are unlinked depth-first, so each generic row is deleted only after its
            // own subtree is done.
            unlinkTree(child);
        }
        record->m_children->clear();
    }
    record->m_model = nullptr;
    record->m_row = -1;
    record->m_viewRow = -1;
    if (record->m_modelOwned) {
        record->m_modelOwned = false;
        // A generic row's destructor frees its child vector and, with m_model already null,
        // reports nothing back.
        delete record;
    } else if (record->m_children) {
        // A program row survives with no child vector, so it can be inserted again later.
        delete record->m_children;
        record->m_children = nullptr;
    }
}

void RowModel::clear()
{
    Record *root = m_root.get();
    if (!root->m_children || root->m_children->empty())
        return;
    const bool signal = !isUpdating();
    if (signal)
        beginResetModel();
    std::vector<Record *> rows;
    // Swapping the children out leaves the root empty before any row is unlinked.
    rows.swap(*root->m_children);
    for (Record *row : rows) {
        row->m_parent = nullptr;
        unlinkTree(row);
    }
    if (signal)
        endResetModel();
}

void RowModel::beginUpdate()
{
    // Only the outermost beginUpdate opens a reset; nested calls just count the depth.
    if (m_updateDepth++ == 0)
        beginResetModel();
}

void RowModel::endUpdate()
{
    // An endUpdate without a matching beginUpdate is ignored, so the depth never goes below 0.
    if (m_updateDepth == 0)
        return;
    if (--m_updateDepth == 0)
        endResetModel();
}

void RowModel::refresh()
{
    if (!isUpdating())
        Q_EMIT refreshed();
}

void RowModel::recordChanged(Record *record, int column, int role)
{
    // Also inside an update: a view re-reads after it only the rows whose cells changed.
    record->m_cellStamp = ++m_cellChanges;
    if (isUpdating() || record == m_root.get())
        return;
    if (m_columns == 0)
        return;
    // Column -1 stands for the whole row, from column 0 to m_columns - 1.
    const QModelIndex first = indexOf(record, column < 0 ? 0 : column);
    const QModelIndex last = column < 0 ? first.siblingAtColumn(m_columns - 1) : first;
    // first is invalid for a row that is not in this model.
    if (first.isValid())
        Q_EMIT dataChanged(first, last, {role});
}

Record *RowModel::recordOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    // The internal pointer is the parent row, and the index's row picks the child.
    auto *parent = static_cast<Record *>(index.internalPointer());
    return parent->child(index.row());
}

QModelIndex RowModel::indexOf(const Record *record, int column) const
{
    if (!record || record->m_model != this || !record->m_parent)
        return {};
    return createIndex(record->m_row, column, record->m_parent);
}

QModelIndex RowModel::index(int row, int column, const QModelIndex &parent) const
{
    Record *owner = parent.isValid() ? recordOf(parent) : m_root.get();
    if (!owner || row < 0 || row >= owner->childCount() || column < 0 || column >= m_columns)
        return {};
    return createIndex(row, column, owner);
}

QModelIndex RowModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    auto *owner = static_cast<Record *>(child.internalPointer());
    // Top-level rows carry the root as their owner, so their parent is the invalid index.
    if (owner == m_root.get())
        return {};
    return indexOf(owner);
}

int RowModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_root->childCount();
    // Only column 0 has children, as tree views expect.
    if (parent.column() > 0)
        return 0;
    const Record *owner = recordOf(parent);
    return owner ? owner->childCount() : 0;
}

int RowModel::columnCount(const QModelIndex &) const
{
    return m_columns;
}

bool RowModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant RowModel::data(const QModelIndex &index, int role) const
{
    const Record *record = recordOf(index);
    return record && record != m_dying ? record->cell(index.column(), role) : QVariant();
}

bool RowModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    Record *record = recordOf(index);
    // Only check-state edits are accepted; every other role is read-only.
    if (!record || role != CheckStateRole)
        return false;
    record->setCell(index.column(), role, value);
    // cellEdited follows every accepted edit, after the row has had the value.
    Q_EMIT cellEdited(record, index.column(), role);
    return true;
}

Qt::ItemFlags RowModel::flags(const QModelIndex &index) const
{
    const Record *record = recordOf(index);
    if (!record)
        return Qt::NoItemFlags;
    // Checkable everywhere: a cell without a check state shows no box to click, and flags
    // must not ask a row for cells (a row being freed is asked for its flags).
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

QVariant RowModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns)
        return {};
    // Captions past the end of the list read as empty.
    if (role == Qt::DisplayRole)
        return m_captions.value(section);
    return {};
}

} // namespace treetable
