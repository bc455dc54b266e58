/*
 * Implements the table rows and the data source that feeds a table. Rows the table makes keep
 * their cells in a list keyed by column and role, and report only real changes. Program rows
 * compute each cell by role through their hooks. DVclDataSource forwards every table call to an
 * inner model, which is the shared do-nothing model until a table attaches. It lists, and when
 * owning frees, only the program rows it added itself.
 */
#include "TableData.h"

#include <algorithm>

QVariant iRecordBase::cell(int column, int role) const
{
    DVariant value;
    data(column, value, role);
    return value.toQVariant();
}

void iRecordBase::setCell(int column, int role, const QVariant &value)
{
    setData(column, DVariant::fromQVariant(value), role);
}

void WidgetRecord::setData(int column, DVariant value, int role)
{
    // Linear search over the column and role pairs stored so far; a pair is added only on its
    // first write.
    auto it = std::find_if(m_cells.begin(), m_cells.end(),
                           [&](const Cell &c) { return c.column == column && c.role == role; });
    // A refresh writes every cell of its rows: only a new value is a change the views re-read.
    if (it != m_cells.end()) {
        if (it->value == value)
            return;
        it->value = std::move(value);
    } else {
        m_cells.push_back({column, role, std::move(value)});
    }
    notifyChanged(column, role);
}

void WidgetRecord::data(int column, DVariant &out, int role) const
{
    for (const Cell &c : m_cells) {
        if (c.column == column && c.role == role) {
            out = c.value;
            return;
        }
    }
    // A pair never written reads as an empty DVariant.
    out = DVariant();
}

void VRecord::data(int column, DVariant &out, int role) const
{
    switch (role) {
    case irFont:
        out = font(column);
        break;
    case irAlignment:
        out = alignment(column);
        break;
    case irBackground:
        out = background(column);
        break;
    case irTextColor:
        out = textColor(column);
        break;
    case irCheckState:
        out = checkState(column);
        break;
    case irSortValue:
        out = sortValue(column);
        break;
    default:
        // irDisplay, irUserData and any role not listed above go to value, which is given the
        // role.
        out = value(column, role);
        break;
    }
}

iDataSource &iDataSource::nullModel()
{
    // Built on first call and kept until exit, so every source that is not attached can point here
    // and its calls do nothing.
    static iDataSource model;
    return model;
}

DVclDataSource::DVclDataSource(bool ownsRows) : m_inner(&nullModel()), m_ownsRows(ownsRows) {}

DVclDataSource::~DVclDataSource()
{
    // Detach first so the table drops these rows before the loop below deletes them.
    m_inner->detachSource();
    if (m_ownsRows) {
        for (iRecordBase *row : m_rows)
            delete row;
    }
}

iRecordBase *DVclDataSource::addRecord(iRecordBase *row, iRecordBase *parent)
{
    // A row already in a table is listed by the source that added it, never twice.
    const bool fresh = row && !row->model();
    iRecordBase *node = m_inner->insertRecord(row, parent);
    if (fresh && m_ownsRows)
        m_rows.push_back(row);
    return node;
}

iRecordBase *DVclDataSource::addValueRow(DVariant value, iRecordBase *parent)
{
    // Without a column, column 0 would not exist to hold the value.
    if (columnCount() == 0)
        setColumnCount(1);
    iRecordBase *row = addRow(parent);
    if (row)
        row->setData(0, value, irDisplay);
    return row;
}

void DVclDataSource::removeRecord(iRecordBase *row)
{
    if (!row)
        return;
    // For a program row both pointers are the row itself. For a table-made row counterpart is
    // null, so the row leaves the table but is not freed here.
    iRecordBase *node = row->isProgramRecord() ? row->counterpart() : row;
    iRecordBase *programRow = row->isProgramRecord() ? row : row->counterpart();
    m_inner->removeRecord(node);
    if (!programRow || !m_ownsRows)
        return;
    // Only a row this source listed is its to free.
    auto it = std::find(m_rows.begin(), m_rows.end(), programRow);
    if (it != m_rows.end()) {
        m_rows.erase(it);
        delete programRow;
    }
}

void DVclDataSource::clear()
{
    m_inner->clear();
    if (m_ownsRows) {
        for (iRecordBase *row : m_rows)
            delete row;
    }
    // Emptied whether or not rows are owned, so no removed row stays listed.
    m_rows.clear();
}
