#pragma once
// The locale settings that number and date texts are made and read with. Stored patterns and
// texts keep their meaning only under fixed settings, so they are not taken from the host's
// locale: the process default is the Russian table the workstations ran with.

#include "classlibcore_export.h"
#include <QChar>
#include <QString>
#include <QStringList>

namespace classlib {

struct CLASSLIBCORE_EXPORT FormatSettings {
    QChar decimalSeparator;
    QChar thousandSeparator;
    QChar dateSeparator;
    QChar timeSeparator;
    QString shortDateFormat;
    QString longDateFormat;
    QString shortTimeFormat;
    QString longTimeFormat;
    QString timeAMString;
    QString timePMString;
    QString currencyString;
    int currencyFormat = 0; // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
    int negCurrFormat = 0;  // 0..15 as the class library numbers them
    int currencyDecimals = 2;
    int twoDigitYearCenturyWindow = 50;
    QStringList shortMonthNames; // 12, January first
    QStringList longMonthNames;
    QStringList shortDayNames; // 7, Sunday first
    QStringList longDayNames;

    // Russian: ',' and no-break space, "dd.MM.yyyy", "h:nn:ss", "р." after the number.
    static const FormatSettings &russian();
    // Locale-free: '.' and ',', "MM/dd/yyyy", "hh:nn:ss", English names, currency "¤".
    static const FormatSettings &invariant();
};

// The process's settings (Russian unless changed); what "the user's locale" means here.
CLASSLIBCORE_EXPORT FormatSettings &formatSettings();

} // namespace classlib
