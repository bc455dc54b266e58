/*
 * Presents a RowModel's top-level rows filtered by column texts, sorted by one column, and
 * optionally grouped under synthetic group rows, as a Qt proxy model. Rows are held in Mapping
 * objects: m_top for the top level, plus one child mapping per owner that is made lazily when a
 * view first asks for that owner's children. Each index carries its Mapping as its internal
 * pointer, and each Record's m_viewRow holds its position there, so mapping a record to an index
 * needs no search. Flat top-level inserts and removals are applied incrementally; nested changes
 * and any change in tree mode become a full reset, with m_structural carried between the before
 * and after signals. sortRows reads each row's key once, and keys are reused through m_keyCache
 * (one sort column, by source row) and m_storedKeys (per row, checked by serial and cell stamp).
 */
#include "ViewModel.h"

#include "CellFormat.h"
#include "RowModel.h"

#include <QDateTime>

#include <algorithm>

namespace treetable {

namespace {

// data() answers only these roles; any other role gives an empty QVariant, even if the source
// could answer it.
bool isShownRole(int role)
{
    switch (role) {
    case DisplayRole:
    case FontRole:
    case AlignmentRole:
    case BackgroundRole:
    case TextColorRole:
    case CheckStateRole:
    case SortRole:
    case UserDataRole:
        return true;
    default:
        return false;
    }
}

} // namespace

ViewModel::ViewModel(RowModel *source, QObject *parent) : QAbstractProxyModel(parent), m_source(source)
{
    QAbstractProxyModel::setSourceModel(source);
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, &ViewModel::sourceAboutToChange);
    connect(source, &QAbstractItemModel::modelReset, this, &ViewModel::sourceChanged);
    // Nested inserts, and any insert in tree mode, are answered with a reset; the flag tells
    // sourceRowsInserted to close it with sourceChanged instead of inserting rows one by one.
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this, [this](const QModelIndex &parent, int, int) {
        if (parent.isValid() || m_groupColumn >= 0) {
            m_structural = true;
            sourceAboutToChange();
        }
    });
    connect(source, &QAbstractItemModel::rowsInserted, this, &ViewModel::sourceRowsInserted);
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, &ViewModel::sourceRowsAboutToBeRemoved);
    connect(source, &QAbstractItemModel::rowsRemoved, this, &ViewModel::sourceRowsRemoved);
    connect(source, &QAbstractItemModel::dataChanged, this, &ViewModel::sourceDataChanged);
    connect(source, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
    // A refresh invalidates only the per-column key cache; m_storedKeys entries are checked row by
    // row with serial and stamp before use.
    connect(source, &RowModel::refreshed, this, [this] { m_keyCacheColumn = -1; });
    // No view can hold indexes of this model yet inside the constructor, so the first build runs
    // without begin/endResetModel.
    rebuild();
}

ViewModel::~ViewModel() = default;

// Filters and groups compare this text: the DisplayRole value passed through m_textOf when one is
// set, else QVariant::toString.
QString ViewModel::cellText(const Record *record, int column) const
{
    const QVariant value = record->cell(column, DisplayRole);
    return m_textOf ? m_textOf(value, column) : value.toString();
}

// ---- filters, sorting, groups ----

void ViewModel::setColumnFilter(int column, const QString &text)
{
    // An absent filter reads as an empty string, so clearing a column that has no filter returns
    // here without a reset; m_filters only ever holds non-empty texts.
    if (column < 0 || m_filters.value(column) == text)
        return;
    beginResetModel();
    if (text.isEmpty())
        m_filters.remove(column);
    else
        m_filters.insert(column, text);
    // rebuild(false) filters the kept m_order without sorting again; when unsorted it takes the
    // source order.
    rebuild(false);
    endResetModel();
}

void ViewModel::resetFilters()
{
    if (m_filters.isEmpty())
        return;
    beginResetModel();
    m_filters.clear();
    rebuild(false);
    endResetModel();
}

void ViewModel::setGroupColumn(int column)
{
    // Every negative column means the flat table and is normalized to -1, so passing -2 while
    // already flat emits no reset.
    if (column < 0)
        column = -1;
    if (column == m_groupColumn)
        return;
    beginResetModel();
    m_groupColumn = column;
    rebuild(false);
    endResetModel();
}

bool ViewModel::isGroupRecord(const Record *record) const
{
    // True only for the records buildGroups makes; null gives false.
    return record && record->m_groupRow;
}

void ViewModel::sortBy(int column, Qt::SortOrder order, bool useCache)
{
    if (column < 0)
        column = -1;
    // In tree mode the group rows and their mappings are made anew, so the change is a reset
    // rather than a layout change.
    if (m_groupColumn >= 0) {
        // Group rows are made anew for the new order.
        beginResetModel();
        m_sortColumn = column;
        m_sortOrder = order;
        rebuild(true, useCache);
        endResetModel();
        return;
    }
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes are saved as (record, column) pairs because rows move while their records
    // stay the same objects.
    const QModelIndexList from = persistentIndexList();
    std::vector<std::pair<Record *, int>> kept;
    kept.reserve(size_t(from.size()));
    for (const QModelIndex &index : from)
        kept.emplace_back(recordAt(index), index.column());

    m_sortColumn = column;
    m_sortOrder = order;
    // What is shown now is known by each top-level row's position in the top mapping.
    auto shown = [this](Record *record) {
        return record->m_viewRow >= 0 && size_t(record->m_viewRow) < m_top.rows.size() &&
               m_top.rows[size_t(record->m_viewRow)] == record;
    };
    std::vector<Record *> next;
    // All top-level rows are sorted into m_order first and only then filtered down to the shown
    // ones, so a later filter change can reuse m_order without sorting.
    if (column >= 0) {
        const Record *root = m_source->root();
        m_order.assign(root->m_children ? root->m_children->begin() : std::vector<Record *>::iterator(),
                       root->m_children ? root->m_children->end() : std::vector<Record *>::iterator());
        sortRows(m_order, useCache);
        next.reserve(m_top.rows.size());
        for (Record *record : m_order) {
            if (shown(record))
                next.push_back(record);
        }
    } else {
        // Column -1 returns to the source order, and m_order is freed because it is kept only
        // while sorted.
        m_order.clear();
        m_order.shrink_to_fit();
        for (int i = 0; i < m_source->topLevelCount(); ++i) {
            Record *record = m_source->topLevelAt(i);
            if (shown(record))
                next.push_back(record);
        }
    }
    m_top.rows.swap(next);
    renumber(m_top.rows);
    // Only child mappings already made are reordered; the key cache holds top-level keys, so these
    // sort without it, and with column -1 they take their owner's child order again.
    for (auto &entry : m_children) {
        Mapping &mapping = *entry.second;
        if (column >= 0) {
            sortRows(mapping.rows, false);
        } else {
            const Record *owner = mapping.owner;
            mapping.rows.assign(owner->m_children->begin(), owner->m_children->end());
        }
        renumber(mapping.rows);
    }

    QModelIndexList to;
    to.reserve(from.size());
    // A record no longer shown gives an invalid index, so changePersistentIndexList invalidates
    // that persistent index.
    for (const auto &[record, col] : kept)
        to.append(indexOfRecord(record, col));
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Bools, numbers, QDateTime (milliseconds since epoch) and DateTimeValue (days) all become kind 1
// and compare as one double; everything else is kind 2 case-folded text; an invalid value is kind
// 0. With keyLess an empty cell sorts before 3, and 3 before "apple".
ViewModel::SortKey ViewModel::keyOf(const QVariant &value)
{
    SortKey key;
    const int type = value.typeId();
    if (type == QMetaType::UnknownType)
        return key;
    if (type == QMetaType::Bool || CellFormat::isNumber(value)) {
        key.kind = 1;
        key.number = value.toDouble();
    } else if (type == QMetaType::QDateTime) {
        key.kind = 1;
        key.number = double(value.toDateTime().toMSecsSinceEpoch());
    } else if (type == qMetaTypeId<DateTimeValue>()) {
        key.kind = 1;
        key.number = value.value<DateTimeValue>().days;
    } else {
        key.kind = 2;
        key.text = value.toString().toCaseFolded();
    }
    return key;
}

// Kind decides first, then the value within a kind; two kind-0 keys compare equal, so stable sorts
// keep their order.
bool ViewModel::keyLess(const SortKey &a, const SortKey &b)
{
    if (a.kind != b.kind)
        return a.kind < b.kind;
    if (a.kind == 1)
        return a.number < b.number;
    if (a.kind == 2)
        return a.text < b.text;
    return false;
}

static QVariant sortValueOf(const Record *record, int column)
{
    // The sort role wins; a cell without one falls back to its display value.
    QVariant value = record->cell(column, SortRole);
    if (!value.isValid())
        value = record->cell(column, DisplayRole);
    return value;
}

// Sorts a permutation of positions instead of the rows, so each row's key is read once; the key
// cache applies only to top-level rows, detected by the first row's parent being the source root.
void ViewModel::sortRows(std::vector<Record *> &rows, bool useCache) const
{
    if (m_sortColumn < 0 || rows.size() < 2)
        return;
    const bool topLevel = rows.front()->m_parent == m_source->root();
    // The cache is valid only if it was filled for this very column and has one key per top-level
    // row.
    const bool cached = topLevel && useCache && m_keyCacheColumn == m_sortColumn &&
                        m_keyCache.size() == size_t(m_source->topLevelCount());
    // Keys are read once per row; the sort moves only positions, never the keys.
    std::vector<SortKey> computed;
    if (!cached) {
        computed.reserve(rows.size());
        for (const Record *record : rows)
            computed.push_back(sortKeyOf(record));
    }
    // A cached key is found by the record's source row (m_row), a freshly computed one by its
    // position in rows.
    auto key = [&](quint32 i) -> const SortKey & { return cached ? m_keyCache[size_t(rows[i]->m_row)] : computed[i]; };
    std::vector<quint32> order(rows.size());
    for (quint32 i = 0; i < order.size(); ++i)
        order[i] = i;
    // Descending swaps the comparison's arguments instead of reversing the result, so rows with
    // equal keys keep their relative order in both directions.
    if (m_sortOrder == Qt::AscendingOrder)
        std::stable_sort(order.begin(), order.end(), [&](quint32 a, quint32 b) { return keyLess(key(a), key(b)); });
    else
        std::stable_sort(order.begin(), order.end(), [&](quint32 a, quint32 b) { return keyLess(key(b), key(a)); });

    // The cache is filled only from a sort over every top-level row, because it is indexed by
    // source row: with 5 top-level rows, the 5 keys land at m_row 0 to 4 whatever their sorted
    // positions.
    if (topLevel && useCache && !cached && rows.size() == size_t(m_source->topLevelCount())) {
        m_keyCache.assign(rows.size(), SortKey());
        for (size_t i = 0; i < rows.size(); ++i)
            m_keyCache[size_t(rows[i]->m_row)] = std::move(computed[i]);
        m_keyCacheColumn = m_sortColumn;
    } else if (!useCache) {
        m_keyCache.clear();
        m_keyCache.shrink_to_fit();
        m_keyCacheColumn = -1;
    }
    std::vector<Record *> sorted(rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        sorted[i] = rows[order[i]];
    rows.swap(sorted);
}

ViewModel::SortKey ViewModel::sortKeyOf(const Record *record) const
{
    // Only top-level rows that store their cells are remembered, by source row; an entry is reused
    // while the row's serial, cell stamp and sort column all match what it was read at, and any
    // mismatch re-reads and overwrites it.
    const bool stored = record->storesCells() && record->m_parent == m_source->root() && record->m_row >= 0;
    if (stored && size_t(record->m_row) < m_storedKeys.size()) {
        const StoredKey &known = m_storedKeys[size_t(record->m_row)];
        if (known.serial == record->m_serial && known.stamp == record->m_cellStamp && known.column == m_sortColumn)
            return known.key;
    }
    ++m_sortValueReads;
    SortKey key = keyOf(sortValueOf(record, m_sortColumn));
    if (stored) {
        // The vector grows up to the highest row seen; rebuild trims it back to the top-level
        // count.
        if (m_storedKeys.size() <= size_t(record->m_row))
            m_storedKeys.resize(size_t(record->m_row) + 1);
        m_storedKeys[size_t(record->m_row)] = {record->m_serial, record->m_cellStamp, m_sortColumn, key};
    }
    return key;
}

// Used by the binary searches in sourceRowsInserted; it follows sortRows' direction, so
// upper_bound puts a new row after the rows whose keys equal its own.
bool ViewModel::rowLess(const Record *a, const Record *b) const
{
    const SortKey ka = sortKeyOf(a);
    const SortKey kb = sortKeyOf(b);
    return m_sortOrder == Qt::AscendingOrder ? keyLess(ka, kb) : keyLess(kb, ka);
}

// Every filter must match. With filters {1: "ab", 3: "x"}, a row showing "Cab" in column 1 and
// "X2" in column 3 passes; with no filters every row passes.
bool ViewModel::accepts(const Record *record) const
{
    for (auto it = m_filters.cbegin(); it != m_filters.cend(); ++it) {
        if (!cellText(record, it.key()).contains(it.value(), Qt::CaseInsensitive))
            return false;
    }
    return true;
}

// Callers pass the first position that changed, so rows before it keep their numbers and an insert
// or removal costs only the tail.
void ViewModel::renumber(std::vector<Record *> &rows, size_t from)
{
    for (size_t i = from; i < rows.size(); ++i)
        rows[i]->m_viewRow = int(i);
}

// m_groups owns the group records, so clearing it frees them together with the mappings in
// m_children that refer to them.
void ViewModel::clearMappings()
{
    m_top.rows.clear();
    m_children.clear();
    m_groupOf.clear();
    m_groups.clear();
}

// Rebuilds every mapping from the source without emitting signals; callers wrap it in a reset,
// except the constructor. With a sort column and resort false, the last m_order is reused;
// otherwise the source's top-level order is taken and, if sorted, sorted again and stored in
// m_order.
void ViewModel::rebuild(bool resort, bool useCache)
{
    clearMappings();
    const Record *root = m_source->root();
    // Entries past the current top-level count are cut off; the ones kept are still checked by
    // serial and stamp before reuse.
    if (m_storedKeys.size() > size_t(m_source->topLevelCount()))
        m_storedKeys.resize(size_t(m_source->topLevelCount()));
    std::vector<Record *> all;
    if (m_sortColumn >= 0 && !resort) {
        all = m_order;
    } else if (root->m_children) {
        all = *root->m_children;
    }
    if (m_sortColumn >= 0) {
        if (resort) {
            sortRows(all, useCache);
            m_order = all;
        }
    } else {
        m_order.clear();
        m_order.shrink_to_fit();
    }
    // Every top-level row is first marked unshown, so a row the filters drop fails the position
    // checks in sortBy and indexOfRecord.
    for (Record *record : all)
        record->m_viewRow = -1;
    if (m_filters.isEmpty()) {
        m_top.rows = std::move(all);
    } else {
        for (Record *record : all) {
            if (accepts(record))
                m_top.rows.push_back(record);
        }
    }
    renumber(m_top.rows);
    if (m_groupColumn >= 0)
        buildGroups();
}

// Groups members by the group column's cell text, in first-seen order, then orders the groups by
// the sort key of the first member's value in that column. The stable sort keeps first-seen order
// among equal keys, and members keep their filtered, sorted order within a group. Groups sort
// descending only when the sort column is the group column.
void ViewModel::buildGroups()
{
    std::vector<Record *> members;
    members.swap(m_top.rows);
    struct Group {
        QString text;
        std::vector<Record *> rows;
        SortKey key;
    };
    std::vector<Group> groups;
    QHash<QString, size_t> byText;
    for (Record *record : members) {
        const QString text = cellText(record, m_groupColumn);
        auto it = byText.find(text);
        if (it == byText.end()) {
            it = byText.insert(text, groups.size());
            groups.push_back({text, {}, keyOf(sortValueOf(record, m_groupColumn))});
        }
        groups[it.value()].rows.push_back(record);
    }
    const bool descending = m_sortColumn == m_groupColumn && m_sortOrder == Qt::DescendingOrder;
    std::stable_sort(groups.begin(), groups.end(), [descending](const Group &a, const Group &b) {
        return descending ? keyLess(b.key, a.key) : keyLess(a.key, b.key);
    });
    const QString caption = m_source->columnCaption(m_groupColumn);
    for (Group &group : groups) {
        // Each group row is a new record from the source, owned through m_groups; with caption
        // "State" and 3 members showing "Open", column 0 reads "State: Open (3)".
        Record *row = m_source->makeRecord();
        row->m_groupRow = true;
        const QString count = QStringLiteral(" (%1)").arg(group.rows.size());
        row->setCell(0, DisplayRole,
                     (caption.isEmpty() ? QString() : caption + QStringLiteral(": ")) + group.text + count);
        // When grouping by column 0 that cell already holds the caption line, so the plain group
        // text goes only into another column.
        if (m_groupColumn != 0)
            row->setCell(m_groupColumn, DisplayRole, group.text);
        row->m_viewRow = int(m_top.rows.size());
        m_top.rows.push_back(row);
        auto mapping = std::make_unique<Mapping>();
        mapping->owner = row;
        mapping->parent = &m_top;
        mapping->rows = std::move(group.rows);
        renumber(mapping->rows);
        // m_groupOf maps each member back to its group's mapping; mappingShowing and
        // shownRecordCount rely on it.
        for (Record *member : mapping->rows)
            m_groupOf[member] = mapping.get();
        m_children[row] = std::move(mapping);
        m_groups.emplace_back(row);
    }
}

// ---- source changes ----

void ViewModel::sourceAboutToChange()
{
    // Mappings are dropped before the source changes, so none keeps pointers into rows being
    // changed; sourceChanged or sourceRowsRemoved closes this reset.
    beginResetModel();
    clearMappings();
    m_keyCacheColumn = -1;
}

void ViewModel::sourceChanged()
{
    // Closes the reset opened by sourceAboutToChange; it must never run without one being open.
    m_structural = false;
    rebuild();
    endResetModel();
}

void ViewModel::sourceRowsInserted(const QModelIndex &parent, int first, int last)
{
    m_keyCacheColumn = -1;
    if (m_structural) {
        sourceChanged();
        return;
    }
    if (parent.isValid())
        return;
    // Each flat top-level insert goes into m_order by binary search when sorted and, if it passes
    // the filters, into m_top at its sorted position, or at the end when unsorted, with one
    // beginInsertRows per row.
    for (int i = first; i <= last; ++i) {
        Record *record = m_source->topLevelAt(i);
        auto before = [this](const Record *a, const Record *b) { return rowLess(a, b); };
        if (m_sortColumn >= 0)
            m_order.insert(std::upper_bound(m_order.begin(), m_order.end(), record, before), record);
        record->m_viewRow = -1;
        if (!accepts(record))
            continue;
        const auto at = m_sortColumn >= 0 ? std::upper_bound(m_top.rows.begin(), m_top.rows.end(), record, before)
                                          : m_top.rows.end();
        const int pos = int(at - m_top.rows.begin());
        beginInsertRows({}, pos, pos);
        m_top.rows.insert(at, record);
        renumber(m_top.rows, size_t(pos));
        endInsertRows();
    }
}

void ViewModel::sourceRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    m_keyCacheColumn = -1;
    // Nested removals and any removal in tree mode reset the model; sourceRowsRemoved closes that
    // reset after the source has changed.
    if (parent.isValid() || m_groupColumn >= 0) {
        m_structural = true;
        sourceAboutToChange();
        return;
    }
    // Rows are taken from last to first while still in the source, so topLevelAt(i) still finds
    // each one; removal from m_order is a linear search.
    for (int i = last; i >= first; --i) {
        Record *record = m_source->topLevelAt(i);
        if (m_sortColumn >= 0) {
            auto it = std::find(m_order.begin(), m_order.end(), record);
            if (it != m_order.end())
                m_order.erase(it);
        }
        const int pos = record->m_viewRow;
        // m_viewRow is trusted only if m_top really holds the record there; a filtered-out row
        // removes nothing from the view.
        if (pos >= 0 && size_t(pos) < m_top.rows.size() && m_top.rows[size_t(pos)] == record) {
            beginRemoveRows({}, pos, pos);
            m_top.rows.erase(m_top.rows.begin() + pos);
            renumber(m_top.rows, size_t(pos));
            endRemoveRows();
        }
        // Child mappings of the row and of all its descendants are dropped, since they point at
        // records about to go.
        forgetSubtree(record);
    }
}

void ViewModel::sourceRowsRemoved(const QModelIndex &, int, int)
{
    if (m_structural)
        sourceChanged();
}

void ViewModel::forgetSubtree(Record *record)
{
    // Only records with children can own a mapping, because childMapping makes none for a record
    // without them.
    if (!record->m_children)
        return;
    m_children.erase(record);
    for (Record *child : *record->m_children)
        forgetSubtree(child);
}

void ViewModel::sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // A changed cell may alter a sort key, so the cached column is dropped; the view is neither
    // re-sorted nor re-filtered here.
    m_keyCacheColumn = -1;
    // One cell at a time: views repaint a single cell's rectangle, but a whole viewport
    // for a range.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const Record *record = m_source->recordOf(m_source->index(row, 0, topLeft.parent()));
        for (int column = topLeft.column(); column <= bottomRight.column(); ++column) {
            const QModelIndex cell = indexOfRecord(record, column);
            // A row not shown gives an invalid index, which ends that row's columns.
            if (!cell.isValid())
                break;
            Q_EMIT dataChanged(cell, cell, roles);
        }
    }
}

// ---- mapping ----

ViewModel::Mapping *ViewModel::mappingOf(const QModelIndex &index) const
{
    // Every index this model creates carries the mapping holding its row; parent() and recordAt
    // depend on it.
    return static_cast<Mapping *>(index.internalPointer());
}

ViewModel::Mapping *ViewModel::childMapping(Record *owner) const
{
    // A null owner is the invisible root, so it maps to m_top.
    if (!owner)
        return const_cast<Mapping *>(&m_top);
    auto it = m_children.find(owner);
    if (it != m_children.end())
        return it->second.get();
    // A new mapping is made only for a record that has children, is not a group row (buildGroups
    // made those) and is itself shown; it is sorted by the current column and kept in m_children
    // until a reset or forgetSubtree.
    if (!owner->m_children || owner->m_groupRow)
        return nullptr;
    const Mapping *shownIn = mappingShowing(owner);
    if (!shownIn)
        return nullptr;
    auto mapping = std::make_unique<Mapping>();
    mapping->owner = owner;
    mapping->parent = const_cast<Mapping *>(shownIn);
    mapping->rows = *owner->m_children;
    sortRows(mapping->rows, false);
    renumber(mapping->rows);
    Mapping *result = mapping.get();
    m_children[owner] = std::move(mapping);
    return result;
}

// Null for a record of another model, for a top-level row that belongs to no group in tree mode,
// and for a nested row whose parent's mapping has not been made yet.
const ViewModel::Mapping *ViewModel::mappingShowing(const Record *record) const
{
    if (!record)
        return nullptr;
    if (record->m_groupRow)
        return &m_top;
    if (record->m_model != m_source)
        return nullptr;
    if (record->m_parent == m_source->root()) {
        if (m_groupColumn < 0)
            return &m_top;
        auto it = m_groupOf.find(record);
        return it == m_groupOf.end() ? nullptr : it->second;
    }
    auto it = m_children.find(record->m_parent);
    return it == m_children.end() ? nullptr : it->second.get();
}

Record *ViewModel::recordAt(const QModelIndex &index) const
{
    // Indexes of other models are rejected, and a row past its mapping's end gives null.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    const Mapping *mapping = mappingOf(index);
    if (size_t(index.row()) >= mapping->rows.size())
        return nullptr;
    return mapping->rows[size_t(index.row())];
}

QModelIndex ViewModel::indexOfRecord(const Record *record, int column) const
{
    const Mapping *mapping = mappingShowing(record);
    if (!mapping)
        return {};
    const int row = record->m_viewRow;
    // m_viewRow is trusted only after checking that the mapping holds the record at that position,
    // so a stale number gives an invalid index, never a wrong row.
    if (row < 0 || size_t(row) >= mapping->rows.size() || mapping->rows[size_t(row)] != record)
        return {};
    return createIndex(row, column, const_cast<Mapping *>(mapping));
}

QModelIndex ViewModel::revealRecord(const Record *record) const
{
    if (!record || record->m_model != m_source)
        return {};
    // Recurses up until an ancestor is shown, then makes each child mapping on the way down: for a
    // grandchild of a shown top-level row, the top-level row's mapping is made first, then its
    // child's.
    if (!mappingShowing(record) && record->m_parent && record->m_parent != m_source->root()) {
        if (!revealRecord(record->m_parent).isValid())
            return {};
        childMapping(record->m_parent);
    }
    return indexOfRecord(record);
}

int ViewModel::shownRecordCount() const
{
    if (m_groupColumn < 0)
        return int(m_top.rows.size());
    // In tree mode m_groupOf holds one entry per member row, so group rows are not counted.
    return int(m_groupOf.size());
}

QModelIndex ViewModel::mapToSource(const QModelIndex &proxyIndex) const
{
    const Record *record = recordAt(proxyIndex);
    // Group rows have no source row and map to an invalid index.
    if (!record || record->m_groupRow)
        return {};
    return m_source->indexOf(record, proxyIndex.column());
}

QModelIndex ViewModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    return indexOfRecord(m_source->recordOf(sourceIndex), sourceIndex.column());
}

QModelIndex ViewModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= m_source->columnTotal())
        return {};
    // Asking for a child index makes the parent's child mapping if it does not exist yet.
    Mapping *mapping = parent.isValid() ? childMapping(recordAt(parent)) : const_cast<Mapping *>(&m_top);
    if (!mapping || size_t(row) >= mapping->rows.size())
        return {};
    return createIndex(row, column, mapping);
}

QModelIndex ViewModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const Mapping *mapping = mappingOf(child);
    if (mapping == &m_top || !mapping->owner)
        return {};
    // The owner's row is its m_viewRow in the mapping that shows it, which is kept in
    // Mapping::parent.
    return createIndex(mapping->owner->m_viewRow, 0, mapping->parent);
}

int ViewModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_top.rows.size());
    // Only column 0 has children.
    if (parent.column() > 0)
        return 0;
    const Mapping *mapping = childMapping(recordAt(parent));
    return mapping ? int(mapping->rows.size()) : 0;
}

int ViewModel::columnCount(const QModelIndex &) const
{
    return m_source->columnTotal();
}

bool ViewModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return !m_top.rows.empty();
    if (parent.column() > 0)
        return false;
    const Record *record = recordAt(parent);
    // Answers without making a mapping: a group row always has children, other rows by their
    // source children.
    return record && (record->m_groupRow || record->hasChildren());
}

QVariant ViewModel::data(const QModelIndex &index, int role) const
{
    // EditRole reads as DisplayRole, so an editor starts from the shown value.
    if (role == Qt::EditRole)
        role = DisplayRole;
    if (!isShownRole(role))
        return {};
    const Record *record = recordAt(index);
    // The record the source reports as dyingRecord yields an empty value.
    return record && record != m_source->dyingRecord() ? record->cell(index.column(), role) : QVariant();
}

bool ViewModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const QModelIndex source = mapToSource(index);
    // Group rows map to an invalid source index, so editing them fails.
    return source.isValid() && m_source->setData(source, value, role);
}

Qt::ItemFlags ViewModel::flags(const QModelIndex &index) const
{
    const Record *record = recordAt(index);
    if (!record)
        return Qt::NoItemFlags;
    // Group rows can be selected but not edited; other rows take the source's flags for the same
    // cell.
    if (record->m_groupRow)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return m_source->flags(m_source->indexOf(record, index.column()));
}

QVariant ViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return m_source->headerData(section, orientation, role);
}

} // namespace treetable
