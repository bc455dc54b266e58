#pragma once
// How the widget turns a cell value into the text it shows, exports and filters by:
// floating numbers with a fixed number of decimals and optional digit groups, date-times
// with a format and an optional split between date and time.

#include <QString>
#include <QVariant>

namespace treetable {

class CellFormat {
public:
    int doublePrecision = 2;
    bool separateNumericDigits = true;
    // Qt's date-time format; empty gives "dd.MM.yyyy hh:mm:ss".
    QString dateTimeFormat;
    bool splitDateTime = false;
    QString dateTimeSplitChars;

    QString text(const QVariant &value) const;
    QString numberText(double value) const;
    QString dateTimeText(const QDateTime &value) const;
    // A date-time cell (days since 1899-12-30, local wall clock).
    QString wallClockText(double days) const;
    // Whether the value is a number (exports write it as one).
    static bool isNumber(const QVariant &value);
};

} // namespace treetable
