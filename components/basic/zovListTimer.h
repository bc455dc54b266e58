#pragma once
// Alarms for many owners on one QTimer. An owner asks for an alarm after an interval (or at
// a date and time), passing a method and the address of an int of its own; the list writes
// the alarm's id there and sets it back to 0 when the alarm fires or is deleted, so the
// variable always tells whether an alarm is pending.
//
// Lifetime: an owner that goes away while its alarm is pending must DeleteAlarm(&var)
// first. From then on the list no longer touches the variable; otherwise the list would
// write into the freed owner when the alarm fires.

#include "components/basic/zovListTemplate.h"
#include "orvel_export.h"

#include <QTimer>

#include <concepts>
#include <functional>
#include <limits>
#include <memory>

class TzovListTimer;

using TzovTimerNotify = std::function<void()>;

// One alarm.
class ORVEL_EXPORT TzovTimer {
public:
    // An interval alarm, counted from now on the application's monotonic clock.
    TzovTimer(quint32 aInterval, TzovTimerNotify aOnExecute, int *aId);
    // A date-time alarm (days since 1899-12-30, the application clock's now()).
    TzovTimer(double aDateTimeAlarm, TzovTimerNotify aOnExecute, int *aId);

    // When the method is set: the owner's variable is set to 0, then the method is called.
    // When unset nothing happens and the variable keeps its value.
    void Execute();

    bool isDue() const;

    int *fId;                 // the owner's variable; null once the alarm is marked
    bool fMarkDelete = false; // fired or deleted; leaves the list at the end of a tick
    TzovListTimer *fListTimerAlarm = nullptr;
    double fDateTimeAlarm = 0; // 0 for an interval alarm
    TzovTimerNotify fOnExecute;
    bool fIsInterval;
    quint32 fInterval = 0; // 0 for a date-time alarm
    qint64 fTickCount = 0; // monotonic ms when the interval alarm was made
};

class ORVEL_EXPORT TzovListTimer : public TzovListTemplate<TzovTimer> {
public:
    // The timer runs exactly when CheckInterval is not 0, the list is Active and holds at
    // least one alarm.
    explicit TzovListTimer(quint32 aCheckInterval = 1000, bool aActive = true);
    // Stops the timer and frees pending alarms without calling them; the owners' variables
    // are left as they are.
    ~TzovListTimer() override;

    // Returns the new id (also written into *aId). An interval below CheckInterval lowers
    // it; adding never raises it.
    template <std::integral I> int AddAlarm(I aInterval, TzovTimerNotify aOnExecute, int *aId)
    {
        quint32 interval = 0;
        if (aInterval > 0)
            interval = quint64(aInterval) > std::numeric_limits<quint32>::max() ? std::numeric_limits<quint32>::max()
                                                                                : quint32(aInterval);
        return addAlarm(new TzovTimer(interval, std::move(aOnExecute), aId));
    }
    int AddAlarm(double aDateTimeAlarm, TzovTimerNotify aOnExecute, int *aId);

    // Marks the alarm whose id *aId holds (it will not fire) and sets *aId to 0, whether or
    // not an alarm was found.
    void DeleteAlarm(int *aId);
    // Fires the alarm with that id at once, when found and pending.
    void Execute(int aId);
    // Fires it at once when found, pending and due (an interval alarm always counts as due).
    void CheckExecute(int aId);
    // One tick now: fires what is due, last to first, then drops fired and deleted alarms.
    // An exception from an alarm method ends the tick there and propagates.
    void CheckAllExecute();
    void SetDateTimeAlarm(int aId, double aDateTime);
    bool GetDateTimeAlarm(int aId, double &aDateTime) const;
    // The newest pending alarm with that id; ids of 0 or below find nothing.
    TzovTimer *GetTimerAlarmOverId(int aId) const;

    quint32 CheckInterval() const { return fCheckInterval; }
    void setCheckInterval(quint32 aValue);
    bool Active() const { return fActive; }
    void setActive(bool aValue);

    // What the timer runs: one tick, with any exception handed to the application's
    // exception display.
    void OnTimer();
    const QTimer &Timer() const { return m_timer; }

private:
    int addAlarm(TzovTimer *aAlarm);
    void fire(TzovTimer *aAlarm);
    void updateTimer();

    int fGenId = 0;
    quint32 fCheckInterval;
    bool fActive;
    QTimer m_timer;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};
