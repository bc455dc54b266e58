#pragma once
// The one animation timer of the process (TzovOpcApplication::AnimateTimer()): every 100 ms it
// lets the SVG engine take its animation step, then calls the subscribers whose group is
// due. A blinking group calls with the phases false, true, false, ...: the look for false
// lasts two intervals, the look for true one. Subscribers of equal interval and blink flag
// share one group, so they blink in step. Due times come from the application clock's
// 64-bit monotonic milliseconds.

#include "components/basic/zovListTemplate.h"
#include "kelmond_export.h"
#include "opccore/live/zovOpcBlinkEvent.h"

#include <QTimer>

class KELMOND_EXPORT TzovOpcAnimateTimer : public TzovListTemplate<TzovOpcListTypeInterval> {
public:
    static constexpr quint32 kCheckInterval = 100;

    // Starts the 100 ms timer, which runs until destruction.
    TzovOpcAnimateTimer();
    // Frees the groups and their events without final calls.
    ~TzovOpcAnimateTimer() override;

    bool Active() const { return fActive; }
    void setActive(bool aValue) { fActive = aValue; }

    // Joins the group of that interval and flag (made when there is none); the caller keeps
    // the event to delete it.
    TzovOpcAnimateEvent *AddEvent(quint32 aInterval, TzovOpcOnAnimateTimer aOnAnimateTimer, void *aUserObj,
                                  void *aUserObj2, bool aIsBlink);
    // The group of exactly that interval and flag, searched from the last; nullptr when none.
    TzovOpcListTypeInterval *Find(quint32 aInterval, bool aIsBlink) const;
    // Calls the event once more with false (when it has a callback), then frees it; a group
    // left empty goes (after the tick when it empties during its own run). Nil is ignored.
    void DeleteEvent(TzovOpcAnimateEvent *aAnimateEvent);
    void DeleteAllEvents();
    quint32 GetCountEvents() const;

    // One tick: the engine's animation step, then every due group from the last to the first.
    // Exceptions of the step or a subscriber go to the exception display; the tick goes on
    // with the next group.
    void Timer();
    const QTimer &qtimer() const { return m_timer; }
    // Stops the wall-clock timer for a host that calls Timer() itself on its own clock
    // (tests on a manual clock): otherwise a late wall-clock tick would run a group early.
    void stopWallClockTimer() { m_timer.stop(); }

private:
    void runGroup(TzovOpcListTypeInterval *aGroup, qint64 aNow);
    void removeEmptyGroups();

    bool fActive = true;
    quint32 fCheckInterval = kCheckInterval;
    QTimer m_timer;
    int m_ticking = 0; // nesting depth of Timer(); empty groups wait for its end
};
