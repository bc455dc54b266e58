#pragma once
// Reading a cell of a table row and turning it into the class library's values.

#include "TableData.h"

#include "platform/classlib/DateTime.h"
#include "platform/classlib/Variant.h"

#include <QString>

// The cell of row (null: the null value) under column and role.
DVariant GetCellValue(const iRecordBase *row, int column, int role);
// By type code; an unassigned variant for codes it does not know. Conversion errors pass
// to the caller.
classlib::Variant CellValueToVariant(const DVariant &value);
// Text of any value; the empty text with ok false when a conversion fails.
QString CellValueToText(const DVariant &value, bool *ok = nullptr);
// A date-time value (code 16), or a widget value that converts to one; otherwise 0 with ok
// false.
classlib::TDateTime CellValueToDateTime(const DVariant &value, bool *ok = nullptr);
