/*
 * Holds the tree and change-reporting logic shared by all rows, plus the cell store of generic
 * rows. A row sends cell changes and its own destruction to the RowModel it sits in, which
 * renumbers the siblings and tells the views.
 */
#include "Record.h"

#include "RowModel.h"

namespace treetable {

Record::~Record()
{
    if (m_model) {
        // Cleared so that the model's unlinking does not delete this row a second time.
        m_modelOwned = false; // being freed already
        m_model->recordDestroyed(this);
    }
    delete m_children;
}

Record *Record::child(int index) const
{
    // A childless row or an out-of-range index yields null.
    if (!m_children || index < 0 || index >= int(m_children->size()))
        return nullptr;
    return (*m_children)[size_t(index)];
}

void Record::notifyChanged(int column, int role)
{
    if (m_model)
        m_model->recordChanged(this, column, role);
}

QVariant GenericRecord::cell(int column, int role) const
{
    for (const Cell &c : m_cells) {
        if (c.column == column && c.role == role)
            return c.value;
    }
    return {};
}

void GenericRecord::setCell(int column, int role, const QVariant &value)
{
    for (auto it = m_cells.begin(); it != m_cells.end(); ++it) {
        if (it->column == column && it->role == role) {
            // A value counts as equal only with the same type as well, so the same value stored
            // again under another type is still stored and reported.
            if (value.isValid() && it->value.typeId() == value.typeId() && it->value == value)
                return;
            if (value.isValid())
                it->value = value;
            else
                m_cells.erase(it);
            notifyChanged(column, role);
            return;
        }
    }
    // Clearing a cell that was never set changes nothing and reports nothing.
    if (!value.isValid())
        return;
    m_cells.push_back({column, role, value});
    notifyChanged(column, role);
}

} // namespace treetable
