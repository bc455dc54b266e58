#pragma once
// One subscription of the animation timer and the group of subscriptions that share one
// interval and blink flag, and therefore one due time and one phase.

#include "components/basic/zovListTemplate.h"
#include "kelmond_export.h"
#include "opccore/model/zovOpcTypes.h"

#include <QtGlobal>

class TzovOpcListTypeInterval;

class KELMOND_EXPORT TzovOpcAnimateEvent {
public:
    TzovOpcAnimateEvent(TzovOpcOnAnimateTimer aOnAnimateTimer, TzovOpcListTypeInterval *aListTypeInterval,
                        void *aUserObj, void *aUserObj2);

    const TzovOpcOnAnimateTimer &OnAnimateTimer() const { return fOnAnimateTimer; }
    // A subscriber that is going away drops its callback first, so that neither a tick nor
    // the final call of DeleteEvent reaches it.
    void clearOnAnimateTimer() { fOnAnimateTimer = nullptr; }
    TzovOpcListTypeInterval *ListTypeInterval() const { return fListTypeInterval; }
    void *UserObj() const { return fUserObj; }
    void *UserObj2() const { return fUserObj2; }

private:
    TzovOpcOnAnimateTimer fOnAnimateTimer;
    TzovOpcListTypeInterval *fListTypeInterval;
    void *fUserObj;
    void *fUserObj2;
};

// The events of one interval and blink flag; owning, ordered by event identity.
class TzovOpcListTypeInterval : public TzovListTemplate<TzovOpcAnimateEvent> {
public:
    TzovOpcListTypeInterval(quint32 aInterval, bool aIsBlink);

    static int CompareFunc(TzovOpcAnimateEvent *aItem1, TzovOpcAnimateEvent *aItem2);

    quint32 Interval() const { return fInterval; }
    bool IsBlink() const { return fIsBlink; }
    // The phase the next tick shows; a new group starts with false.
    bool InBlink() const { return fInBlink; }
    void setInBlink(bool aValue) { fInBlink = aValue; }
    // Monotonic milliseconds (the application clock) at which the group is next due; 0 for
    // a new group, which is due at the next tick.
    qint64 TimerTickCount() const { return fTimerTickCount; }
    void setTimerTickCount(qint64 aValue) { fTimerTickCount = aValue; }

private:
    bool fInBlink = false;
    quint32 fInterval;
    qint64 fTimerTickCount = 0;
    bool fIsBlink;
};
