#pragma once
// What a table's view shows of its row model: the top-level rows that pass the column
// filters, in the order of the sort column, optionally grouped into a tree by the text of
// one column. Sort values are read once per row per sort (not once per comparison), and a
// filter keeps the sorted order, so neither costs more than one pass plus one sort.
//
// Each row remembers its position in the mapping that shows it, so mapping a row to its
// index is constant time and a table of n rows costs the view about 2n pointers.

#include "Record.h"

#include <QAbstractProxyModel>
#include <QMap>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace treetable {

class RowModel;

class ViewModel : public QAbstractProxyModel {
    Q_OBJECT
public:
    // The text a cell shows, used by filters and groups.
    using TextOf = std::function<QString(const QVariant &value, int column)>;

    explicit ViewModel(RowModel *source, QObject *parent = nullptr);
    ~ViewModel() override;

    RowModel *rowModel() const { return m_source; }
    void setTextOf(TextOf textOf) { m_textOf = std::move(textOf); }
    QString cellText(const Record *record, int column) const;

    // Filters: a top-level row is shown when, for every filtered column, the text it shows
    // contains the filter text (letter case ignored). Its descendants follow it.
    void setColumnFilter(int column, const QString &text);
    QString columnFilter(int column) const { return m_filters.value(column); }
    bool hasFilters() const { return !m_filters.isEmpty(); }
    void resetFilters();

    // Sorting by the sort role at every level; column -1 keeps the rows' own order.
    // useCache reuses the sort values read by the last sort of the same column when no
    // row changed since.
    void sortBy(int column, Qt::SortOrder order, bool useCache = false);
    void sort(int column, Qt::SortOrder order) override { sortBy(column, order); }
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // Tree mode: the shown top-level rows under one group row per distinct text of the
    // column; -1 returns to the flat table.
    void setGroupColumn(int column);
    int groupColumn() const { return m_groupColumn; }
    bool isGroupRecord(const Record *record) const;

    Record *recordAt(const QModelIndex &index) const;
    QModelIndex indexOfRecord(const Record *record, int column = 0) const;
    // The index of a nested row the view has not asked for yet: its ancestors' rows are
    // mapped first, as the view's asking would map them. Invalid for a row not shown.
    QModelIndex revealRecord(const Record *record) const;
    // Shown rows at the top level (group rows in tree mode).
    int shownCount() const { return int(m_top.rows.size()); }
    // Shown program or generic rows in total, below groups included.
    int shownRecordCount() const;
    // Rows whose sort value was read (not taken from what an earlier sort read), since the
    // model was made: a rebuild re-reads only the rows whose cells changed.
    quint64 sortValueReads() const { return m_sortValueReads; }

    // QAbstractProxyModel
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Mapping {
        Record *owner = nullptr;   // the row whose children these are; null at the top
        Mapping *parent = nullptr; // the mapping that shows owner
        std::vector<Record *> rows;
    };
    struct SortKey {
        int kind = 0; // 0 none, 1 number, 2 text
        double number = 0;
        QString text;
    };

    void sourceAboutToChange();
    void sourceChanged();
    void sourceRowsInserted(const QModelIndex &parent, int first, int last);
    void sourceRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void sourceRowsRemoved(const QModelIndex &parent, int first, int last);
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);

    // resort false keeps the sorted order known (a filter or group change).
    void rebuild(bool resort = true, bool useCache = false);
    void clearMappings();
    Mapping *mappingOf(const QModelIndex &index) const;
    Mapping *childMapping(Record *owner) const;
    const Mapping *mappingShowing(const Record *record) const;
    bool accepts(const Record *record) const;
    static SortKey keyOf(const QVariant &value);
    static bool keyLess(const SortKey &a, const SortKey &b);
    void sortRows(std::vector<Record *> &rows, bool useCache) const;
    bool rowLess(const Record *a, const Record *b) const;
    static void renumber(std::vector<Record *> &rows, size_t from = 0);
    void buildGroups();
    void forgetSubtree(Record *record);

    RowModel *m_source;
    TextOf m_textOf;
    QMap<int, QString> m_filters;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    int m_groupColumn = -1;

    Mapping m_top;
    // All top-level rows in sort order, kept only while sorted, so a filter change need
    // not sort again.
    std::vector<Record *> m_order;
    mutable std::unordered_map<const Record *, std::unique_ptr<Mapping>> m_children;
    std::vector<std::unique_ptr<Record>> m_groups;
    std::unordered_map<const Record *, Mapping *> m_groupOf;
    mutable std::vector<SortKey> m_keyCache; // by top-level source row
    mutable int m_keyCacheColumn = -1;
    // The sort keys of top-level rows that store their cells, by source row, each with the
    // row and the cell change it was read at: valid across rebuilds until the row changes.
    struct StoredKey {
        quint32 serial = 0;
        quint32 stamp = 0;
        int column = -1;
        SortKey key;
    };
    mutable std::vector<StoredKey> m_storedKeys;
    mutable quint64 m_sortValueReads = 0;
    SortKey sortKeyOf(const Record *record) const;
    bool m_structural = false; // a source change this model answers with a reset
};

} // namespace treetable
