/*
 * Builds the two fixed settings tables and the process default. Each of russian() and invariant()
 * fills a FormatSettings once, in a lambda that initializes a function-local static on the first
 * call, and hands out a const reference to it after that. formatSettings() keeps its own mutable
 * copy of the Russian table, taken on its first call, so editing it changes what the default
 * arguments of the formatting functions use while russian() stays as built here.
 */
#include "FormatSettings.h"

namespace classlib {

// Fields not set here keep the struct's defaults: timeAMString and timePMString stay empty and
// twoDigitYearCenturyWindow stays 50.
const FormatSettings &FormatSettings::russian()
{
    static const FormatSettings fs = [] {
        FormatSettings s;
        s.decimalSeparator = QLatin1Char(',');
        // U+00A0, a no-break space, as the header's description of this table says.
        s.thousandSeparator = QChar(0x00A0);
        s.dateSeparator = QLatin1Char('.');
        s.timeSeparator = QLatin1Char(':');
        s.shortDateFormat = QStringLiteral("dd.MM.yyyy");
        s.longDateFormat = QStringLiteral("d MMMM yyyy 'г.'");
        s.shortTimeFormat = QStringLiteral("h:nn");
        s.longTimeFormat = QStringLiteral("h:nn:ss");
        s.currencyString = QStringLiteral("р.");
        // By the field's table in the header, currency format 1 puts the currency string straight
        // after the number ("1$"); negCurrFormat 5 is one of the library's 0..15 layouts.
        s.currencyFormat = 1;
        s.negCurrFormat = 5;
        s.currencyDecimals = 2;
        // Month lists are January first and day lists Sunday first, the order the struct's fields
        // require.
        s.shortMonthNames = {QStringLiteral("янв"), QStringLiteral("фев"), QStringLiteral("мар"),
                             QStringLiteral("апр"), QStringLiteral("май"), QStringLiteral("июн"),
                             QStringLiteral("июл"), QStringLiteral("авг"), QStringLiteral("сен"),
                             QStringLiteral("окт"), QStringLiteral("ноя"), QStringLiteral("дек")};
        s.longMonthNames = {QStringLiteral("Январь"),  QStringLiteral("Февраль"), QStringLiteral("Март"),
                            QStringLiteral("Апрель"),  QStringLiteral("Май"),     QStringLiteral("Июнь"),
                            QStringLiteral("Июль"),    QStringLiteral("Август"),  QStringLiteral("Сентябрь"),
                            QStringLiteral("Октябрь"), QStringLiteral("Ноябрь"),  QStringLiteral("Декабрь")};
        s.shortDayNames = {QStringLiteral("Вс"), QStringLiteral("Пн"), QStringLiteral("Вт"), QStringLiteral("Ср"),
                           QStringLiteral("Чт"), QStringLiteral("Пт"), QStringLiteral("Сб")};
        s.longDayNames = {QStringLiteral("воскресенье"), QStringLiteral("понедельник"), QStringLiteral("вторник"),
                          QStringLiteral("среда"),       QStringLiteral("четверг"),     QStringLiteral("пятница"),
                          QStringLiteral("суббота")};
        return s;
    }();
    return fs;
}

const FormatSettings &FormatSettings::invariant()
{
    static const FormatSettings fs = [] {
        FormatSettings s;
        s.decimalSeparator = QLatin1Char('.');
        s.thousandSeparator = QLatin1Char(',');
        s.dateSeparator = QLatin1Char('/');
        s.timeSeparator = QLatin1Char(':');
        s.shortDateFormat = QStringLiteral("MM/dd/yyyy");
        s.longDateFormat = QStringLiteral("dddd, dd MMMM yyyy");
        s.shortTimeFormat = QStringLiteral("hh:nn");
        s.longTimeFormat = QStringLiteral("hh:nn:ss");
        s.timeAMString = QStringLiteral("AM");
        s.timePMString = QStringLiteral("PM");
        // U+00A4, the generic currency sign; currency format 0 puts it before the number ("$1").
        s.currencyString = QString(QChar(0x00A4));
        s.currencyFormat = 0;
        s.negCurrFormat = 0;
        s.currencyDecimals = 2;
        s.shortMonthNames = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                             QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                             QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                             QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
        s.longMonthNames = {QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
                            QStringLiteral("April"),   QStringLiteral("May"),      QStringLiteral("June"),
                            QStringLiteral("July"),    QStringLiteral("August"),   QStringLiteral("September"),
                            QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December")};
        s.shortDayNames = {QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                           QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat")};
        s.longDayNames = {QStringLiteral("Sunday"),    QStringLiteral("Monday"),   QStringLiteral("Tuesday"),
                          QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"),
                          QStringLiteral("Saturday")};
        return s;
    }();
    return fs;
}

// Returns a non-const reference: changes made through it apply process-wide. The copy is made
// once, on the first call, and later calls return that same object.
FormatSettings &formatSettings()
{
    static FormatSettings fs = FormatSettings::russian();
    return fs;
}

} // namespace classlib
