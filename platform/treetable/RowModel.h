#pragma once
// The source model of one table: a tree of rows under an invisible root, the column count
// and captions. Rows are either the program's (the model links them and never frees them)
// or generic rows that the model makes through its factory and frees itself.
//
// Changes bracketed by beginUpdate/endUpdate reach views as one model reset at the end, so
// a whole table can be rebuilt without a signal per row.

#include "Record.h"

#include <QAbstractItemModel>
#include <QStringList>

#include <functional>
#include <memory>

namespace treetable {

class RowModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // Makes generic rows (and the root); GenericRecord when empty.
    using Factory = std::function<Record *()>;

    explicit RowModel(Factory factory = {}, QObject *parent = nullptr);
    ~RowModel() override;

    Record *makeRecord() const;

    // Columns.
    int columnTotal() const { return m_columns; }
    void setColumnTotal(int count);
    void setColumnCaption(int column, const QString &caption);
    QString columnCaption(int column) const { return m_captions.value(column); }
    // The column set is complete: views lay out their header again.
    void columnsChanged();

    // Rows. The root is the invisible parent of the top-level rows.
    Record *root() const { return m_root.get(); }
    int topLevelCount() const { return m_root->childCount(); }
    Record *topLevelAt(int index) const { return m_root->child(index); }

    // Appends record (or, when null, a new generic row) under parent (null: the root).
    // Returns the row now in the table; null when record is already in another table.
    Record *insertRecord(Record *record, Record *parent = nullptr);
    // Takes the row and its descendants out of the table; generic ones are freed.
    void removeRecord(Record *record);
    void clear();

    void beginUpdate();
    void endUpdate();
    bool isUpdating() const { return m_updateDepth > 0; }

    // Cells of program rows changed: views repaint what they show.
    void refresh();

    Record *recordOf(const QModelIndex &index) const;
    // The row being freed right now (it answers no cells), or null.
    const Record *dyingRecord() const { return m_dying; }
    QModelIndex indexOf(const Record *record, int column = 0) const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

Q_SIGNALS:
    void refreshed();
    // The program finished setting up the columns.
    void columnSetComplete();
    // A user changed a cell (a check box); the row, column and role.
    void cellEdited(treetable::Record *record, int column, int role);

private:
    friend class Record;
    void recordChanged(Record *record, int column, int role);
    void recordDestroyed(Record *record);
    void unlinkTree(Record *record);
    void detachChild(Record *record);

    Factory m_factory;
    std::unique_ptr<Record> m_root;
    int m_columns = 0;
    QStringList m_captions;
    int m_updateDepth = 0;
    quint32 m_nextSerial = 1;
    quint32 m_cellChanges = 0;
    const Record *m_dying = nullptr; // a row whose own part is gone already
};

} // namespace treetable
