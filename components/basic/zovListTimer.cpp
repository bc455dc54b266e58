/*
 * Keeps pending alarms in one owning list and checks them all on a single QTimer. Adding an alarm
 * gives it a fresh positive id, writes that id into the owner's variable and may lower the check
 * interval. On each tick, CheckAllExecute walks the list from last to first, fires the due alarms,
 * then drops the fired and deleted ones. Lookups by id go only through the owner's variable, so
 * clearing fId both hides an alarm and stops the list from writing to that variable. updateTimer
 * is the only place that starts or stops the QTimer.
 */
#include "zovListTimer.h"

#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"

#include <algorithm>

// The creation time comes from the monotonic clock, so the interval counts from when the alarm is
// made, not from the next tick.
TzovTimer::TzovTimer(quint32 aInterval, TzovTimerNotify aOnExecute, int *aId)
    : fId(aId), fOnExecute(std::move(aOnExecute)), fIsInterval(true), fInterval(aInterval),
      fTickCount(classlib::appClock().monotonicMs())
{
}

TzovTimer::TzovTimer(double aDateTimeAlarm, TzovTimerNotify aOnExecute, int *aId)
    : fId(aId), fDateTimeAlarm(aDateTimeAlarm), fOnExecute(std::move(aOnExecute)), fIsInterval(false)
{
}

void TzovTimer::Execute()
{
    if (!fOnExecute)
        return;
    // The variable is cleared before the call, so the method sees no pending alarm in it.
    if (fId)
        *fId = 0;
    // A copy: the method may free the list, and this alarm with it.
    const TzovTimerNotify onExecute = fOnExecute;
    onExecute();
}

bool TzovTimer::isDue() const
{
    const classlib::Clock &clock = classlib::appClock();
    if (fIsInterval)
        return clock.monotonicMs() - fTickCount >= qint64(fInterval);
    // A date in the past is due at the first check.
    return fDateTimeAlarm <= clock.now();
}

// ---------------------------------------------------------------------------------------

TzovListTimer::TzovListTimer(quint32 aCheckInterval, bool aActive)
    : TzovListTemplate<TzovTimer>(true), fCheckInterval(aCheckInterval), fActive(aActive)
{
    m_timer.setTimerType(Qt::CoarseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { OnTimer(); });
}

TzovListTimer::~TzovListTimer()
{
    fActive = false;
    m_timer.stop();
    // The alarms are freed by the base; TzovTimer's destructor leaves the variables alone.
}

int TzovListTimer::AddAlarm(double aDateTimeAlarm, TzovTimerNotify aOnExecute, int *aId)
{
    return addAlarm(new TzovTimer(aDateTimeAlarm, std::move(aOnExecute), aId));
}

int TzovListTimer::addAlarm(TzovTimer *aAlarm)
{
    std::unique_ptr<TzovTimer> alarm(aAlarm);
    alarm->fListTimerAlarm = this;
    // Ids stay positive: 0 and below mean "no alarm" to the owners.
    const int id = fGenId == std::numeric_limits<int>::max() ? 1 : fGenId + 1;
    Add(alarm.get());
    alarm.release();
    // The counter only moves after Add returns; if Add throws, the unique_ptr frees the alarm and
    // fGenId keeps its value.
    fGenId = id;
    if (aAlarm->fId)
        *aAlarm->fId = id;
    bool lowered = false;
    // An interval of 0 would stop the timer for good; such an alarm is due on the next tick.
    const quint32 interval = std::max<quint32>(aAlarm->fInterval, 1);
    // Only interval alarms lower the check interval. For example, CheckInterval 1000 plus a 200 ms
    // alarm means ticks every 200 ms from then on, for all alarms.
    if (aAlarm->fIsInterval && interval < fCheckInterval) {
        fCheckInterval = interval;
        lowered = true;
    }
    // The timer needs a restart only when it has to run faster, or when the list has just gone
    // from empty to one alarm.
    if (lowered || Count() == 1)
        updateTimer();
    return id;
}

void TzovListTimer::fire(TzovTimer *aAlarm)
{
    // The alarm is marked before its method runs, so a nested tick or Execute call cannot fire it
    // twice.
    aAlarm->fMarkDelete = true;
    int *variable = aAlarm->fId;
    // From here on the alarm no longer answers to (or writes) its owner's variable.
    aAlarm->fId = nullptr;
    if (aAlarm->fOnExecute) {
        if (variable)
            *variable = 0;
        aAlarm->Execute();
    }
}

void TzovListTimer::DeleteAlarm(int *aId)
{
    if (!aId)
        return;
    if (TzovTimer *alarm = GetTimerAlarmOverId(*aId)) {
        // The alarm stays in the list until a tick packs it away.
        alarm->fMarkDelete = true;
        alarm->fId = nullptr;
    }
    *aId = 0;
}

void TzovListTimer::Execute(int aId)
{
    TzovTimer *alarm = GetTimerAlarmOverId(aId);
    if (alarm && !alarm->fMarkDelete)
        fire(alarm);
}

void TzovListTimer::CheckExecute(int aId)
{
    TzovTimer *alarm = GetTimerAlarmOverId(aId);
    if (!alarm || alarm->fMarkDelete)
        return;
    // Here an interval alarm fires whatever time has passed; only a date-time alarm is checked
    // against now().
    if (alarm->fIsInterval || alarm->fDateTimeAlarm <= classlib::appClock().now())
        fire(alarm);
}

void TzovListTimer::CheckAllExecute()
{
    // If a method destroys the list, m_life dies with it, and the walk stops before touching the
    // list's members.
    const std::weak_ptr<int> alive = m_life;
    // Alarms added by a method are appended behind the walk and wait for the next tick.
    for (int i = Count() - 1; i >= 0; --i) {
        if (i >= Count()) // a method ran a nested tick, which packed the list
            continue;
        TzovTimer *alarm = Get(i);
        if (!alarm || alarm->fMarkDelete || !alarm->isDue())
            continue;
        fire(alarm);
        if (alive.expired())
            return;
    }
    // Removal waits until all methods have run, so indices stay stable during the walk.
    for (int i = Count() - 1; i >= 0; --i) {
        TzovTimer *alarm = Get(i);
        if (alarm && alarm->fMarkDelete)
            Put(i, nullptr);
    }
    Pack();
    // A list that still holds alarms keeps its timer running as it is.
    if (Count() == 0)
        updateTimer();
}

void TzovListTimer::SetDateTimeAlarm(int aId, double aDateTime)
{
    if (TzovTimer *alarm = GetTimerAlarmOverId(aId))
        alarm->fDateTimeAlarm = aDateTime;
}

bool TzovListTimer::GetDateTimeAlarm(int aId, double &aDateTime) const
{
    TzovTimer *alarm = GetTimerAlarmOverId(aId);
    if (!alarm)
        return false;
    aDateTime = alarm->fDateTimeAlarm;
    return true;
}

TzovTimer *TzovListTimer::GetTimerAlarmOverId(int aId) const
{
    if (aId <= 0)
        return nullptr;
    // The search runs from the end, so the newest alarm with this id wins.
    for (int i = Count() - 1; i >= 0; --i) {
        TzovTimer *alarm = Get(i);
        if (alarm && alarm->fId && *alarm->fId == aId)
            return alarm;
    }
    return nullptr;
}

void TzovListTimer::setCheckInterval(quint32 aValue)
{
    if (aValue == fCheckInterval)
        return;
    fCheckInterval = aValue;
    updateTimer();
}

void TzovListTimer::setActive(bool aValue)
{
    if (aValue == fActive)
        return;
    fActive = aValue;
    updateTimer();
}

void TzovListTimer::OnTimer()
{
    classlib::guarded([this] { CheckAllExecute(); });
}

void TzovListTimer::updateTimer()
{
    m_timer.stop();
    // The interval is clamped to int because QTimer takes an int; for example, 4000000000 becomes
    // 2147483647.
    if (fCheckInterval != 0 && fActive && Count() > 0) {
        const quint32 limit = quint32(std::numeric_limits<int>::max());
        m_timer.start(int(std::min(fCheckInterval, limit)));
        if (!m_timer.isActive())
            throw classlib::Exception(QStringLiteral("Not enough timers available"));
    }
}
