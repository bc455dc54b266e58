/*
 * Supplies the machine's clocks, and appClock picks the one registered with the services object,
 * falling back to the system clock.
 */
#include "Clock.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace classlib {

qint64 SystemClock::monotonicMs() const
{
    // The timer starts on the first call, so the counter counts from that moment.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

double SystemClock::now() const
{
    // Local time, as the class library's Now gives it.
    const QDateTime local = QDateTime::currentDateTime();
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    // Local time is relabelled as UTC, so msecsTo applies no offset; 1899-12-31 12:00 gives 1.5.
    const QDateTime asUtc(local.date(), local.time(), Qt::UTC);
    return double(epoch.msecsTo(asUtc)) / 86'400'000.0;
}

namespace {
SystemClock g_systemClock;
} // namespace

Clock &appClock()
{
    Clock *clock = services().get<Clock>();
    return clock ? *clock : g_systemClock;
}

} // namespace classlib
