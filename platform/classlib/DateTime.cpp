#include "DateTime.h"

#include "Exception.h"

#include <cmath>
#include <limits>

namespace classlib {

namespace {
constexpr qint64 kFileTimeTicksPerDay = 864'000'000'000LL;
constexpr qint64 kFileTimeToDateTimeDays = 109205; // 1601-01-01 to 1899-12-30
constexpr qint64 kMsPerDay = 86'400'000LL;
// kDateDelta counts 0001-01-01 as day 1; these helpers count it as day 0.
constexpr qint64 kDaysTo18991230 = kDateDelta - 1;

// Whole days and milliseconds of the day, rounded as the class library rounds.
void split(TDateTime dt, qint64 &days, qint64 &ms)
{
    const double total = std::round(dt * kMSecsPerDay);
    // Far outside 0001..9999 (or NaN): a day no date has, without converting the double.
    if (!(std::fabs(total) < 1e15)) {
        days = -kDaysTo18991230 - 1;
        ms = 0;
        return;
    }
    const qint64 t = qint64(total);
    days = t / kMsPerDay; // toward zero
    ms = t % kMsPerDay;
    if (ms < 0)
        ms = -ms;
}

// Days since 0001-01-01 to (year, month, day).
void civilFromDays(qint64 n, int &year, int &month, int &day)
{
    const QDate d = QDate(1, 1, 1).addDays(n);
    year = d.year();
    month = d.month();
    day = d.day();
}
} // namespace

bool isLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int daysInMonth(int year, int month)
{
    static const int table[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && isLeapYear(year) ? 29 : table[month - 1];
}

bool tryEncodeDate(int year, int month, int day, TDateTime &result)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return false;
    const qint64 y = year - 1;
    qint64 days = y * 365 + y / 4 - y / 100 + y / 400;
    for (int m = 1; m < month; ++m)
        days += daysInMonth(year, m);
    days += day - 1;
    result = double(days - kDaysTo18991230);
    return true;
}

bool tryEncodeTime(int hour, int min, int sec, int msec, TDateTime &result)
{
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
        return false;
    result = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / kMSecsPerDay;
    return true;
}

TDateTime encodeDate(int year, int month, int day)
{
    TDateTime r = 0;
    if (!tryEncodeDate(year, month, day, r))
        throw Exception(QStringLiteral("Invalid argument to date encode"));
    return r;
}

TDateTime encodeTime(int hour, int min, int sec, int msec)
{
    TDateTime r = 0;
    if (!tryEncodeTime(hour, min, sec, msec, r))
        throw Exception(QStringLiteral("Invalid argument to time encode"));
    return r;
}

void decodeDate(TDateTime dateTime, int &year, int &month, int &day)
{
    qint64 days = 0, ms = 0;
    split(dateTime, days, ms);
    const qint64 n = days + kDaysTo18991230;
    if (n < 0 || n > 3652058) { // outside 0001-01-01 .. 9999-12-31
        year = month = day = 0;
        return;
    }
    civilFromDays(n, year, month, day);
}

void decodeTime(TDateTime dateTime, int &hour, int &min, int &sec, int &msec)
{
    qint64 days = 0, ms = 0;
    split(dateTime, days, ms);
    hour = int(ms / 3600000);
    min = int(ms / 60000 % 60);
    sec = int(ms / 1000 % 60);
    msec = int(ms % 1000);
}

int dayOfWeek(TDateTime dateTime)
{
    qint64 days = 0, ms = 0;
    split(dateTime, days, ms);
    // 1899-12-30 was a Saturday (7).
    qint64 r = (days + 6) % 7;
    if (r < 0)
        r += 7;
    return int(r) + 1;
}

QDateTime dateTimeToQDateTime(TDateTime dateTime)
{
    int y, mo, d, h, mi, s, ms;
    decodeDate(dateTime, y, mo, d);
    decodeTime(dateTime, h, mi, s, ms);
    if (y == 0)
        return QDateTime();
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

TDateTime qDateTimeToDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return 0.0;
    const QDateTime local = dateTime.toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    TDateTime d = 0, t = 0;
    if (!tryEncodeDate(date.year(), date.month(), date.day(), d))
        return 0.0;
    tryEncodeTime(time.hour(), time.minute(), time.second(), time.msec(), t);
    return d >= 0 ? d + t : d - t;
}

TDateTime fileTimeToDateTime(quint64 fileTime, const QTimeZone &zone)
{
    // Offset of the zone at that instant; whole seconds are exact in 100 ns units.
    const qint64 utcMs = qint64(fileTime / 10000) - 11'644'473'600'000LL;
    const int offset = zone.isValid() ? zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC)) : 0;
    const qint64 local = qint64(fileTime) + qint64(offset) * 10'000'000LL;
    // Whole days and the remainder separately keep full precision for modern dates.
    const qint64 wholeDays = local / kFileTimeTicksPerDay;
    const qint64 rest = local % kFileTimeTicksPerDay;
    return double(wholeDays - kFileTimeToDateTimeDays) + double(rest) / double(kFileTimeTicksPerDay);
}

TDateTime fileTimeToLocalDateTime(quint64 fileTime)
{
    // Every OPC value passes here, so the zone's offset is remembered per quarter of an hour
    // of UTC: zones change their offset only on such boundaries, and asking the zone
    // database for each value costs more than the rest of a data change.
    struct OffsetCache {
        QTimeZone zone = QTimeZone::systemTimeZone();
        qint64 quarter = std::numeric_limits<qint64>::min();
        qint64 offsetTicks = 0;
    };
    thread_local OffsetCache cache;
    constexpr qint64 kQuarterTicks = 15LL * 60 * 10'000'000;
    const qint64 quarter = qint64(fileTime) / kQuarterTicks;
    if (quarter != cache.quarter) {
        const qint64 utcMs = qint64(fileTime / 10000) - 11'644'473'600'000LL;
        const int offset =
            cache.zone.isValid() ? cache.zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC)) : 0;
        cache.quarter = quarter;
        cache.offsetTicks = qint64(offset) * 10'000'000LL;
    }
    const qint64 local = qint64(fileTime) + cache.offsetTicks;
    const qint64 wholeDays = local / kFileTimeTicksPerDay;
    const qint64 rest = local % kFileTimeTicksPerDay;
    return double(wholeDays - kFileTimeToDateTimeDays) + double(rest) / double(kFileTimeTicksPerDay);
}

quint64 localDateTimeToFileTime(TDateTime dateTime)
{
    const QDateTime local = dateTimeToQDateTime(dateTime);
    if (!local.isValid())
        return 0;
    const qint64 ms = local.toMSecsSinceEpoch() + 11'644'473'600'000LL;
    return ms < 0 ? 0 : quint64(ms) * 10000;
}

} // namespace classlib
