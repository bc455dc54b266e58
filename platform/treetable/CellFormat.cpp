/*
 * Turns cell values into the text the table shows, exports and filters by, following the public
 * fields of CellFormat. text() picks a path by the value's type: floating numbers go to
 * numberText, QDateTime goes to dateTimeText, and DateTimeValue day counts go to wallClockText,
 * which builds a QDateTime and formats it through dateTimeText. Other types use QVariant's own
 * string conversion, so integers get no digit grouping.
 */
#include "CellFormat.h"

#include "Record.h"

#include "platform/classlib/DateTime.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace treetable {

// Only integer and floating types count; bool, strings and date-times are not numbers, so exports
// write them as text.
bool CellFormat::isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

QString CellFormat::numberText(double value) const
{
    if (!std::isfinite(value))
        return QString::number(value);
    // The clamp keeps the decimal count between 0 and 15, so a negative or huge doublePrecision
    // cannot reach QString::number.
    const int decimals = std::clamp(doublePrecision, 0, 15);
    // Formatting the absolute value keeps the sign out of the grouping. For example, -1234567.891
    // at precision 2 gives "1234567.89", with whole part "1234567" and fraction "89".
    QString text = QString::number(std::abs(value), 'f', decimals);
    QString whole = text.section(QLatin1Char('.'), 0, 0);
    const QString fraction = decimals > 0 ? text.section(QLatin1Char('.'), 1, 1) : QString();
    if (separateNumericDigits) {
        // A no-break space goes in every three digits from the right: "1234567" gets one at
        // position 4, then at 1, giving "1 234 567".
        for (int i = int(whole.size()) - 3; i > 0; i -= 3)
            whole.insert(i, QChar(0x00A0));
    }
    // A value that rounds to all zeros loses its sign, so -0.001 at precision 2 gives "0,00", not
    // "-0,00".
    const bool negative = value < 0 && text.contains(QRegularExpression(QStringLiteral("[1-9]")));
    // The decimal separator is a comma whatever the locale, and it is left out when there are no
    // decimals.
    return (negative ? QStringLiteral("-") : QString()) + whole +
           (fraction.isEmpty() ? QString() : QStringLiteral(",") + fraction);
}

QString CellFormat::dateTimeText(const QDateTime &value) const
{
    const QString format = dateTimeFormat.isEmpty() ? QStringLiteral("dd.MM.yyyy hh:mm:ss") : dateTimeFormat;
    if (!splitDateTime)
        return value.toString(format);
    // The date part is the format up to its first blank run, the time part follows it.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QRegularExpressionMatch m = blanks.match(format);
    if (!m.hasMatch())
        return value.toString(format);
    // With "dd.MM.yyyy hh:mm:ss" the blank is at 10, so the date part is "dd.MM.yyyy" and the time
    // part "hh:mm:ss", joined by dateTimeSplitChars.
    return value.toString(format.left(m.capturedStart())) + dateTimeSplitChars +
           value.toString(format.mid(m.capturedEnd()));
}

QString CellFormat::wallClockText(double days) const
{
    // The value is the wall clock itself. Held as UTC with the same fields it is shown
    // without asking the local time zone, which reads the zone file for every cell; only a
    // format that shows the zone needs it.
    const QString format = dateTimeFormat.isEmpty() ? QStringLiteral("dd.MM.yyyy hh:mm:ss") : dateTimeFormat;
    if (format.contains(QLatin1Char('t')))
        return dateTimeText(classlib::dateTimeToQDateTime(days));
    int year, month, day, hour, minute, second, ms;
    classlib::decodeDate(days, year, month, day);
    classlib::decodeTime(days, hour, minute, second, ms);
    // A decoded year of 0 is formatted as an invalid QDateTime, whose text is empty.
    if (year == 0)
        return dateTimeText(QDateTime());
    return dateTimeText(QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::UTC));
}

QString CellFormat::text(const QVariant &value) const
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("Да") : QStringLiteral("Нет");
    case QMetaType::Double:
    case QMetaType::Float:
        return numberText(value.toDouble());
    case QMetaType::QDateTime:
        return dateTimeText(value.toDateTime());
    case QMetaType::QColor:
    case QMetaType::QFont:
        return {};
    default:
        // DateTimeValue's type id is only known at run time, so it is matched here instead of by a
        // case label.
        if (value.typeId() == qMetaTypeId<DateTimeValue>())
            return wallClockText(value.value<DateTimeValue>().days);
        return value.toString();
    }
}

} // namespace treetable
