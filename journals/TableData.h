#pragma once
// The data model of the operator tables: rows (iRecordBase), the program's row base
// (VRecord), whose cells are computed on demand by column and role, and data sources
// (iDataSource, DVclDataSource) that forward row operations to the table they are shown in.
//
// Ownership: a DVclDataSource made with ownsRows frees the program rows added to it (on
// removeRecord, clear and its own end); one made without frees none. Generic rows (addRow)
// belong to the table. A program row freed while shown leaves its table first.

#include "DVariant.h"

#include "platform/treetable/Record.h"

#include <vector>

// Item roles of the cell operations.
enum TableItemRole : int {
    irDisplay = 0,
    irFont = 6,
    irAlignment = 7, // 4 = centred horizontally
    irBackground = 8,
    irTextColor = 9,
    irCheckState = 10,
    irSortValue = 34,
    irUserData = 97,
};

class iRecordBase : public treetable::Record {
public:
    // True for the program's rows (VRecord), false for the table's own.
    virtual bool isProgramRecord() const = 0;
    // Stores a cell (the table's rows) or drops it (program rows).
    virtual void setData(int column, DVariant value, int role) = 0;
    virtual void data(int column, DVariant &out, int role) const = 0;
    // For a program row the row itself (a program row is its own node in the table); for
    // the table's rows null (no program row is attached to them).
    virtual iRecordBase *counterpart() { return nullptr; }

    iRecordBase *child(int index) const { return dynamic_cast<iRecordBase *>(Record::child(index)); }

    // What the widget asks.
    QVariant cell(int column, int role) const final;
    void setCell(int column, int role, const QVariant &value) final;
};

// A row the table makes and stores cells in (addRow, group rows of tree mode).
class WidgetRecord : public iRecordBase {
public:
    bool isProgramRecord() const override { return false; }
    bool storesCells() const override { return true; }
    void setData(int column, DVariant value, int role) override;
    void data(int column, DVariant &out, int role) const override;

private:
    struct Cell {
        int column;
        int role;
        DVariant value;
    };
    std::vector<Cell> m_cells;
};

// Base of every program row class: answers each cell by role from the operations below.
class VRecord : public iRecordBase {
public:
    bool isProgramRecord() const override { return true; }
    void setData(int column, DVariant value, int role) override {}
    void data(int column, DVariant &out, int role) const override;
    iRecordBase *counterpart() override { return this; }

    virtual DVariant value(int column, int role) const = 0;
    virtual DVariant background(int column) const { return {}; }
    virtual DVariant textColor(int column) const { return {}; }
    virtual DVariant font(int column) const { return {}; }
    virtual DVariant alignment(int column) const { return {}; }
    virtual DVariant checkState(int column) const { return {}; }
    virtual DVariant sortValue(int column) const { return value(column, irDisplay); }
};

class iDataSource {
public:
    virtual ~iDataSource() = default;

    virtual void clear() {}
    virtual int columnCount() const { return 0; }
    // Top-level rows.
    virtual int rowCount() const { return 0; }
    // The invisible root, whose children are the top-level rows.
    virtual iRecordBase *rootRecord() const { return nullptr; }
    // Puts row (or, when null, a new row of the table) under parent; the row in the table.
    virtual iRecordBase *insertRecord(iRecordBase *row, iRecordBase *parent) { return nullptr; }
    virtual void removeRecord(iRecordBase *row) {}
    virtual void removeRow(int index) {}
    virtual iRecordBase *recordAt(int index) const { return nullptr; }
    virtual void setColumnCount(int count) {}
    virtual void setColumnCaption(int column, const QString &caption) {}
    virtual void clearColumns() { setColumnCount(0); }
    // The column set is complete.
    virtual void columnsChanged() {}
    // Cells of program rows changed: redraw.
    virtual void dataChanged() {}
    virtual void beginUpdate() {}
    virtual void endUpdate() {}
    // The source going away leaves the table.
    virtual void detachSource() {}

    // The do-nothing model every source starts with, shared by the process.
    static iDataSource &nullModel();
};

class DVclDataSource : public iDataSource {
public:
    explicit DVclDataSource(bool ownsRows = true);
    ~DVclDataSource() override;
    DVclDataSource(const DVclDataSource &) = delete;
    DVclDataSource &operator=(const DVclDataSource &) = delete;

    void clear() override;
    int columnCount() const override { return m_inner->columnCount(); }
    int rowCount() const override { return m_inner->rowCount(); }
    iRecordBase *rootRecord() const override { return m_inner->rootRecord(); }
    void removeRecord(iRecordBase *row) override;
    void removeRow(int index) override { removeRecord(recordAt(index)); }
    iRecordBase *recordAt(int index) const override { return m_inner->recordAt(index); }
    void setColumnCount(int count) override { m_inner->setColumnCount(count); }
    void columnsChanged() override { m_inner->columnsChanged(); }
    void dataChanged() override { m_inner->dataChanged(); }
    void beginUpdate() override { m_inner->beginUpdate(); }
    void endUpdate() override { m_inner->endUpdate(); }

    // Shows row under parent (null: top level); null row makes a row of the table.
    iRecordBase *addRecord(iRecordBase *row, iRecordBase *parent = nullptr);
    iRecordBase *addRow(iRecordBase *parent = nullptr) { return addRecord(nullptr, parent); }
    // A table row whose column 0 holds value; makes one column when there is none.
    iRecordBase *addValueRow(DVariant value, iRecordBase *parent = nullptr);
    void setColumnCaption(int column, const QString &caption) override { m_inner->setColumnCaption(column, caption); }

    bool ownsRows() const { return m_ownsRows; }
    // The table's model this source forwards to (the do-nothing model when none).
    iDataSource *innerModel() const { return m_inner; }
    void setInnerModel(iDataSource *inner) { m_inner = inner ? inner : &nullModel(); }

private:
    iDataSource *m_inner;
    bool m_ownsRows;
    std::vector<iRecordBase *> m_rows;
};
