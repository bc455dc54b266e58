#pragma once
// TDateTime: days since 1899-12-30 00:00 local time as a double; the fraction is the time of
// day (for negative values its absolute value is, so -1.25 is 1899-12-29 06:00).

#include "classlibcore_export.h"
#include <QDateTime>
#include <QTimeZone>
#include <QtGlobal>

namespace classlib {

using TDateTime = double;

constexpr double kMSecsPerDay = 86'400'000.0;
// 1899-12-30 as a day number that counts 0001-01-01 as day 1.
constexpr qint64 kDateDelta = 693594;

// False for an invalid date (year 1..9999, month 1..12, day in the month).
CLASSLIBCORE_EXPORT bool tryEncodeDate(int year, int month, int day, TDateTime &result);
// False for hour > 23, min > 59, sec > 59, msec > 999.
CLASSLIBCORE_EXPORT bool tryEncodeTime(int hour, int min, int sec, int msec, TDateTime &result);
// Throw classlib::Exception on invalid arguments, as the class library's routines raise.
CLASSLIBCORE_EXPORT TDateTime encodeDate(int year, int month, int day);
CLASSLIBCORE_EXPORT TDateTime encodeTime(int hour, int min, int sec, int msec);

// The value is first rounded to whole milliseconds, so 23:59:59.9996 becomes the next day.
CLASSLIBCORE_EXPORT void decodeDate(TDateTime dateTime, int &year, int &month, int &day);
CLASSLIBCORE_EXPORT void decodeTime(TDateTime dateTime, int &hour, int &min, int &sec, int &msec);
// 1 = Sunday ... 7 = Saturday.
CLASSLIBCORE_EXPORT int dayOfWeek(TDateTime dateTime);
CLASSLIBCORE_EXPORT bool isLeapYear(int year);
CLASSLIBCORE_EXPORT int daysInMonth(int year, int month);

// Local wall-clock time, as the value means.
CLASSLIBCORE_EXPORT QDateTime dateTimeToQDateTime(TDateTime dateTime);
CLASSLIBCORE_EXPORT TDateTime qDateTimeToDateTime(const QDateTime &dateTime);

// FILETIME (100 ns units since 1601-01-01 UTC) to local TDateTime, with the zone's offset at
// that instant (not today's), so stamps from the other side of a DST change stay right.
CLASSLIBCORE_EXPORT TDateTime fileTimeToLocalDateTime(quint64 fileTime);
CLASSLIBCORE_EXPORT TDateTime fileTimeToDateTime(quint64 fileTime, const QTimeZone &zone);
// The reverse, for servers that stamp values.
CLASSLIBCORE_EXPORT quint64 localDateTimeToFileTime(TDateTime dateTime);

} // namespace classlib
