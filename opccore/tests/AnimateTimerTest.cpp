// The animation timer: groups by interval and blink flag, phases and due times on the
// application clock, the final call of a deleted event, and changes made from inside a tick.

#include "opccore/live/zovOpcAnimateTimer.h"
#include "platform/classlib/Clock.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

class AnimateTimerTest : public ::testing::Test {
protected:
    // Far beyond a 32-bit tick count: the timer must keep going there.
    classlib::ManualClock clock{qint64(1) << 33};
    // The manual clock becomes the application clock for each test and is removed afterwards,
    // because it dies with the fixture.
    void SetUp() override { classlib::services().set<classlib::Clock>(&clock); }
    void TearDown() override { classlib::services().set<classlib::Clock>(nullptr); }
    // Runs the timer at the current time, then moves the clock by 100 ms, so the n-th tick runs n
    // × 100 ms after the start.
    void tick(TzovOpcAnimateTimer &timer)
    {
        timer.Timer();
        clock.advance(100);
    }
};

TEST_F(AnimateTimerTest, BlinkPhasesFollowTheSpeed)
{
    TzovOpcAnimateTimer timer;
    QStringList calls;
    int ms = 0;
    timer.AddEvent(
        200, [&](TzovOpcAnimateEvent *, bool on) { calls << QStringLiteral("%1:%2").arg(ms).arg(on); }, nullptr,
        nullptr, true);
    for (ms = 0; ms <= 1000; ms += 100)
        tick(timer);
    // At speed 200 the off phase lasts 400 ms and the on phase 200 ms: off at 0, on at 400, off at
    // 600, on at 1000.
    EXPECT_EQ(calls, (QStringList{"0:0", "400:1", "600:0", "1000:1"}));
}

TEST_F(AnimateTimerTest, SubscribersOfOneSpeedShareGroupAndPhase)
{
    TzovOpcAnimateTimer timer;
    QList<bool> first;
    QList<bool> second;
    timer.AddEvent(
        200, [&](TzovOpcAnimateEvent *, bool on) { first << on; }, nullptr, nullptr, true);
    tick(timer); // first: off, next due in 400 ms
    // Joins the existing group mid-phase, so its first call is the group's next phase, on at 400
    // ms.
    timer.AddEvent(
        200, [&](TzovOpcAnimateEvent *, bool on) { second << on; }, nullptr, nullptr, true);
    for (int i = 0; i < 4; ++i)
        tick(timer);
    EXPECT_EQ(first, (QList<bool>{false, true}));
    EXPECT_EQ(second, (QList<bool>{true}));
    EXPECT_EQ(timer.Count(), 1);
    EXPECT_NE(timer.Find(200, true), nullptr);
    EXPECT_EQ(timer.Find(200, false), nullptr);
    // The same interval without blinking makes a separate group.
    timer.AddEvent(200, {}, nullptr, nullptr, false);
    EXPECT_NE(timer.Find(200, false), timer.Find(200, true));
}

TEST_F(AnimateTimerTest, DeleteCallsOnceMoreWithOffAndDestroyDoesNot)
{
    QList<bool> calls;
    {
        TzovOpcAnimateTimer timer;
        TzovOpcAnimateEvent *event = timer.AddEvent(
            400, [&](TzovOpcAnimateEvent *, bool on) { calls << on; }, nullptr, nullptr, false);
        tick(timer);
        timer.DeleteEvent(event);
        // A non-blinking event runs with on set; deleting it makes one final call with off.
        EXPECT_EQ(calls, (QList<bool>{true, false}));
        EXPECT_EQ(timer.Count(), 0);
        // A null event is ignored.
        timer.DeleteEvent(nullptr);
        timer.AddEvent(
            400, [&](TzovOpcAnimateEvent *, bool on) { calls << on; }, nullptr, nullptr, false);
    }
    // An event still registered when the timer is destroyed gets no final call.
    EXPECT_EQ(calls.size(), 2);
}

TEST_F(AnimateTimerTest, GroupEmptiedDuringItsRunGoesAfterTheRun)
{
    TzovOpcAnimateTimer timer;
    TzovOpcAnimateEvent *a = nullptr;
    TzovOpcAnimateEvent *b = nullptr;
    int calls = 0;
    auto removeBoth = [&](TzovOpcAnimateEvent *, bool on) {
        ++calls;
        if (!on)
            return; // the final calls
        // Both pointers are cleared before deletion so that neither can be deleted twice.
        TzovOpcAnimateEvent *x = std::exchange(a, nullptr);
        TzovOpcAnimateEvent *y = std::exchange(b, nullptr);
        timer.DeleteEvent(x);
        timer.DeleteEvent(y);
    };
    a = timer.AddEvent(100, removeBoth, nullptr, nullptr, false);
    b = timer.AddEvent(100, removeBoth, nullptr, nullptr, false);
    tick(timer);
    EXPECT_EQ(calls, 3); // one tick call, two final calls; the second event was not run
    EXPECT_EQ(timer.Count(), 0);
    // The emptied group goes once the run ends, so the next tick calls nothing.
    EXPECT_EQ(timer.GetCountEvents(), 0u);
    tick(timer);
    EXPECT_EQ(calls, 3);
}

TEST_F(AnimateTimerTest, FailingSubscriberDoesNotStopOtherGroups)
{
    TzovOpcAnimateTimer timer;
    int good = 0;
    timer.AddEvent(
        100, [&](TzovOpcAnimateEvent *, bool) { ++good; }, nullptr, nullptr, false);
    timer.AddEvent(
        300,
        [](TzovOpcAnimateEvent *, bool on) {
            if (on)
                throw classlib::Exception(QStringLiteral("boom"));
        },
        nullptr, nullptr, false);
    // The hook swallows the exception so the test can go on; it is reset afterwards.
    classlib::services().setHooks(classlib::ExceptionHooks{[](std::exception_ptr) {}});
    tick(timer);
    tick(timer);
    classlib::services().setHooks(classlib::ExceptionHooks{{}});
    // The 100 ms group runs on both ticks even though the 300 ms group throws on its first run.
    EXPECT_EQ(good, 2);
}

} // namespace
