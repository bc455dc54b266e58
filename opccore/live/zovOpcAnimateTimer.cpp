/*
 * The timer's list owns one group of events per interval and blink flag. Each tick of a coarse
 * QTimer runs the SVG animation step and then the callbacks of every due group, and after each
 * group it sets that group's next due time. Callbacks may add or delete events during a tick. The
 * m_ticking counter keeps groups that empty during a tick in the list until the outermost tick
 * ends, so the copies a tick walks never hold freed groups. Deleting an event first calls its
 * callback once more with false, then frees it and drops its group when empty.
 */
#include "opccore/live/zovOpcAnimateTimer.h"

#include "components/svgpanel/zovSvgStructure.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"

#include <QList>
#include <QPointer>

// True makes the list own its groups.
TzovOpcAnimateTimer::TzovOpcAnimateTimer() : TzovListTemplate(true)
{
    m_timer.setTimerType(Qt::CoarseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Timer(); });
    // A timer that did not start raises, so no object exists whose animations would never run.
    m_timer.start(int(fCheckInterval));
    if (!m_timer.isActive())
        throw classlib::Exception(QStringLiteral("Not enough timers available"));
}

TzovOpcAnimateTimer::~TzovOpcAnimateTimer()
{
    fActive = false;
    m_timer.stop();
    Clear(false, true);
}

TzovOpcAnimateEvent *TzovOpcAnimateTimer::AddEvent(quint32 aInterval, TzovOpcOnAnimateTimer aOnAnimateTimer,
                                                   void *aUserObj, void *aUserObj2, bool aIsBlink)
{
    // An existing non-empty group is reused, so all subscribers of one interval and flag share one
    // due time and phase.
    TzovOpcListTypeInterval *group = Find(aInterval, aIsBlink);
    if (!group) {
        group = new TzovOpcListTypeInterval(aInterval, aIsBlink);
        Add(group);
    }
    auto *event = new TzovOpcAnimateEvent(std::move(aOnAnimateTimer), group, aUserObj, aUserObj2);
    group->Add(event);
    return event;
}

TzovOpcListTypeInterval *TzovOpcAnimateTimer::Find(quint32 aInterval, bool aIsBlink) const
{
    // An empty group kept only until the end of a tick is skipped here, so a new subscriber gets a
    // fresh group.
    for (int i = Count() - 1; i >= 0; --i) {
        TzovOpcListTypeInterval *group = Get(i);
        // A group emptied during a tick is gone for everyone but the tick that holds it.
        if (group && group->Count() > 0 && group->Interval() == aInterval && group->IsBlink() == aIsBlink)
            return group;
    }
    return nullptr;
}

void TzovOpcAnimateTimer::DeleteEvent(TzovOpcAnimateEvent *aAnimateEvent)
{
    if (!aAnimateEvent)
        return;
    TzovOpcListTypeInterval *group = aAnimateEvent->ListTypeInterval();
    // The final call gets false so the subscriber can restore its look before it goes.
    if (const TzovOpcOnAnimateTimer callback = aAnimateEvent->OnAnimateTimer())
        callback(aAnimateEvent, false);
    // The final call may have deleted the event itself.
    if (IndexOf(group) < 0 || group->IndexOf(aAnimateEvent) < 0)
        return;
    group->Delete(aAnimateEvent);
    // During a tick the empty group stays for removeEmptyGroups, because the tick's copy may still
    // point at it.
    if (group->Count() == 0 && m_ticking == 0)
        Delete(group);
}

void TzovOpcAnimateTimer::DeleteAllEvents()
{
    // Deletes one event at a time, so each gets its final call and may delete others.
    while (Count() > 0) {
        TzovOpcListTypeInterval *group = First();
        if (group->Count() == 0) {
            Delete(0);
            continue;
        }
        const int before = Count();
        DeleteEvent(group->First());
        if (Count() == before && IndexOf(group) == 0 && group->Count() == 0)
            Delete(0); // emptied inside a tick: nothing else will sweep it here
    }
}

quint32 TzovOpcAnimateTimer::GetCountEvents() const
{
    quint32 count = 0;
    for (TzovOpcListTypeInterval *group : *this)
        count += quint32(group->Count());
    return count;
}

void TzovOpcAnimateTimer::Timer()
{
    ++m_ticking;
    // An exception from the animation step is caught by guarded, so the groups still run.
    classlib::guarded([] { TzovSvg::TimeoutAnimation(); });
    const qint64 now = classlib::appClock().monotonicMs();
    // Callbacks may add and delete events and groups: walk a copy and skip what went.
    QList<TzovOpcListTypeInterval *> groups;
    groups.reserve(Count());
    // Copied from the last group to the first, so the groups run in that order and a callback's
    // changes to the list do not disturb the walk.
    for (int i = Count() - 1; i >= 0; --i)
        groups.append(Get(i));
    for (TzovOpcListTypeInterval *group : groups) {
        // Skips groups removed during this tick, empty groups and groups not yet due; a group is
        // due when its tick count is at most now.
        if (IndexOf(group) < 0 || group->Count() == 0 || group->TimerTickCount() > now)
            continue;
        classlib::guarded([&] { runGroup(group, now); });
    }
    --m_ticking;
    if (m_ticking == 0)
        removeEmptyGroups();
}

void TzovOpcAnimateTimer::runGroup(TzovOpcListTypeInterval *aGroup, qint64 aNow)
{
    // When a callback adds or deletes an event of this group, the count no longer matches and the
    // rest of the group waits for the next tick.
    const int count = aGroup->Count();
    // A group that does not blink always gets true.
    const bool phase = aGroup->IsBlink() ? aGroup->InBlink() : true;
    for (int i = count - 1; i >= 0; --i) {
        if (aGroup->Count() != count)
            break;
        TzovOpcAnimateEvent *event = aGroup->Get(i);
        if (const TzovOpcOnAnimateTimer callback = event->OnAnimateTimer())
            callback(event, phase);
    }
    if (aGroup->Count() == 0)
        return; // swept after the tick; its phase no longer matters
    if (aGroup->IsBlink()) {
        // Interval 500, tick at 10000 with InBlink false: the callbacks got false, InBlink becomes
        // true and the next due time is 11000. At 11000 they get true, InBlink becomes false and
        // the next due time is 11500.
        aGroup->setInBlink(!aGroup->InBlink());
        aGroup->setTimerTickCount(aNow +
                                  (aGroup->InBlink() ? 2 * qint64(aGroup->Interval()) : qint64(aGroup->Interval())));
    } else {
        aGroup->setTimerTickCount(aNow + qint64(aGroup->Interval()));
    }
}

void TzovOpcAnimateTimer::removeEmptyGroups()
{
    // Only the outermost tick reaches this, so no tick still walks these groups.
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->Count() == 0)
            Delete(i);
}
