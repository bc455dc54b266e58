/*
 * Builds the animation timer's subscriptions and their interval groups, each group an owning list
 * that CompareFunc keeps ordered by the address of its events.
 */
#include "opccore/live/zovOpcBlinkEvent.h"

#include <functional>

TzovOpcAnimateEvent::TzovOpcAnimateEvent(TzovOpcOnAnimateTimer aOnAnimateTimer,
                                         TzovOpcListTypeInterval *aListTypeInterval, void *aUserObj, void *aUserObj2)
    : fOnAnimateTimer(std::move(aOnAnimateTimer)), fListTypeInterval(aListTypeInterval), fUserObj(aUserObj),
      fUserObj2(aUserObj2)
{
}

TzovOpcListTypeInterval::TzovOpcListTypeInterval(quint32 aInterval, bool aIsBlink)
    : TzovListTemplate(true, &TzovOpcListTypeInterval::CompareFunc, true), fInterval(aInterval), fIsBlink(aIsBlink)
{
}

int TzovOpcListTypeInterval::CompareFunc(TzovOpcAnimateEvent *aItem1, TzovOpcAnimateEvent *aItem2)
{
    // std::less gives a total order even on unrelated pointers, where the built-in < on them is
    // unspecified; equal addresses compare 0.
    const std::less<const void *> less;
    if (less(aItem1, aItem2))
        return -1;
    return less(aItem2, aItem1) ? 1 : 0;
}
