#pragma once
// A row of the table widget. The widget asks a row for each cell by column and item role;
// a row either stores its cells (generic rows, made by the widget) or computes them on
// demand (the program's own rows). The widget keeps its tree links inside the row, so a
// row costs the widget no separate node.

#include <QMetaType>
#include <QVariant>

#include <vector>

namespace treetable {

class RowModel;

// Item roles. The numbers below 14 are Qt's own; sort value and user data are the widget's.
enum ItemRole : int {
    DisplayRole = 0,     // Qt::DisplayRole
    FontRole = 6,        // Qt::FontRole
    AlignmentRole = 7,   // Qt::TextAlignmentRole (4 = centred horizontally)
    BackgroundRole = 8,  // Qt::BackgroundRole
    TextColorRole = 9,   // Qt::ForegroundRole
    CheckStateRole = 10, // Qt::CheckStateRole
    SortRole = 34,
    UserDataRole = 97,
};

// A date-time cell: days since 1899-12-30, fraction = time of day (local wall clock).
// Kept as a number so that sorting and filtering never touch time zones.
struct DateTimeValue {
    double days = 0;
    bool operator==(const DateTimeValue &o) const { return days == o.days; }
};

class Record {
public:
    Record() = default;
    // A copy is a new row: it is in no table.
    Record(const Record &) {}
    Record &operator=(const Record &) { return *this; }
    // A row deleted while a table shows it leaves that table first.
    virtual ~Record();

    // The value of one cell under one role; an invalid QVariant for none.
    virtual QVariant cell(int column, int role) const = 0;
    // Generic rows store the value; program rows ignore it.
    virtual void setCell(int column, int role, const QVariant &value) {}
    // True for a row whose cells change only through setCell (it stores them): a view may
    // keep what it read of such a row until a cell of it changes. A row that computes its
    // cells says false.
    virtual bool storesCells() const { return false; }

    // Tree links, kept by the model that holds the row.
    RowModel *model() const { return m_model; }
    Record *parent() const { return m_parent; }
    int childCount() const { return m_children ? int(m_children->size()) : 0; }
    bool hasChildren() const { return childCount() > 0; }
    Record *child(int index) const;
    // The row's position among its siblings (-1 when in no table).
    int index() const { return m_row; }
    // Tells a row apart from an earlier one that lived at the same address.
    quint32 serial() const { return m_serial; }

    // Tells the model that a cell changed (column -1: the whole row), so views repaint
    // only that cell or row.
    void notifyChanged(int column, int role);

private:
    friend class RowModel;
    friend class ViewModel;
    RowModel *m_model = nullptr;
    Record *m_parent = nullptr;
    std::vector<Record *> *m_children = nullptr;
    int m_row = -1;
    int m_viewRow = -1; // position in the view's mapping that shows the row
    quint32 m_serial = 0;
    quint32 m_cellStamp = 0;   // the model's count of cell changes at this row's last one
    bool m_modelOwned = false; // made by the model (generic rows): the model deletes it
    bool m_groupRow = false;   // a group row of a view in tree mode
};

// A row that stores its cells by column and role; what the widget makes for generic rows
// and group rows unless the model's factory makes something else.
class GenericRecord : public Record {
public:
    QVariant cell(int column, int role) const override;
    // An equal value changes nothing and tells nobody.
    void setCell(int column, int role, const QVariant &value) override;
    bool storesCells() const override { return true; }

private:
    struct Cell {
        int column;
        int role;
        QVariant value;
    };
    std::vector<Cell> m_cells;
};

} // namespace treetable

Q_DECLARE_METATYPE(treetable::DateTimeValue)
