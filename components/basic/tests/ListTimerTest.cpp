/*
 * Tests TzovListTimer, a list of alarms driven by a QTimer, against a ManualClock that SetUp
 * installs as the classlib Clock service and TearDown removes, so time moves only when a test
 * advances it. An integer first argument to AddAlarm sets an interval in milliseconds, and a
 * double sets a date-time in days. Each alarm gets a callback and the address of an int, into
 * which the list writes the alarm's id; the list clears that int to 0 when the alarm fires or is
 * deleted. CheckAllExecute runs due alarms directly. OnTimer is the timer path, and it also hands
 * errors to the application's display.
 */
#include "components/basic/zovListTimer.h"

#include "platform/classlib/Clock.h"
#include "platform/testing/TestEnv.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class ListTimerTest : public ::testing::Test {
protected:
    void SetUp() override { classlib::services().set<classlib::Clock>(&clock); }
    void TearDown() override { classlib::services().set<classlib::Clock>(nullptr); }

    classlib::ManualClock clock;
};

TEST_F(ListTimerTest, FirstAlarmGetsIdOneAndStartsTheTimer)
{
    TzovListTimer list(1000, true);
    // The second constructor argument is the active flag, yet the timer does not run while there
    // are no alarms.
    EXPECT_FALSE(list.Timer().isActive());
    // Preset to -5 so the test shows that AddAlarm overwrites the variable with the returned id.
    int id = -5;
    int calls = 0;
    EXPECT_EQ(list.AddAlarm(
                  300, [&] { ++calls; }, &id),
              1);
    EXPECT_EQ(id, 1);
    EXPECT_TRUE(list.Timer().isActive());
    // The timer interval drops to the shortest interval alarm.
    EXPECT_EQ(list.Timer().interval(), 300);

    // The alarm becomes due at exactly 300 ms elapsed: it does not fire at 299 and fires at 300.
    clock.advance(299);
    list.CheckAllExecute();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(id, 1);
    clock.advance(1);
    list.CheckAllExecute();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.Timer().isActive()); // emptied by the tick
}

TEST_F(ListTimerTest, IntervalOnlyFallsWhenAlarmsAreAdded)
{
    TzovListTimer list(1000, true);
    int a = 0, b = 0, c = 0;
    list.AddAlarm(
        200, [] {}, &a);
    // CheckInterval follows the 200 ms alarm, and the timer is reprogrammed to match.
    EXPECT_EQ(list.CheckInterval(), 200u);
    EXPECT_EQ(list.Timer().interval(), 200);
    list.AddAlarm(
        5000, [] {}, &b);
    list.AddAlarm(
        clock.now() + 1.0, [] {}, &c); // a date-time alarm leaves it alone
    EXPECT_EQ(list.CheckInterval(), 200u);
    EXPECT_EQ(list.Timer().interval(), 200);
    list.setCheckInterval(700); // may be raised explicitly
    EXPECT_EQ(list.Timer().interval(), 700);

    list.AddAlarm(
        0, [] {}, &a); // 0 must not stop the timer for good
    // A zero interval is raised to 1 ms, because 0 would leave the timer unable to tick.
    EXPECT_EQ(list.CheckInterval(), 1u);
    EXPECT_TRUE(list.Timer().isActive());
}

TEST_F(ListTimerTest, DateTimeAlarmFiresAtTheFirstTickAtOrAfterItsTime)
{
    TzovListTimer list(1000, true);
    int id = 0;
    int calls = 0;
    const double due = clock.now() + 10.0 / 86400.0; // ten seconds on
    list.AddAlarm(
        due, [&] { ++calls; }, &id);
    double stored = 0;
    EXPECT_TRUE(list.GetDateTimeAlarm(id, stored));
    EXPECT_DOUBLE_EQ(stored, due);
    list.CheckAllExecute();
    EXPECT_EQ(calls, 0);
    // Setting the clock exactly to the due time is enough, since the alarm fires at or after its
    // time.
    clock.setNow(due);
    list.CheckAllExecute();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(id, 0);
    EXPECT_FALSE(list.GetDateTimeAlarm(1, stored));
}

TEST_F(ListTimerTest, DeletedAlarmNeverFiresAndNoLongerTouchesTheVariable)
{
    TzovListTimer list(1000, true);
    auto owner = std::make_unique<int>(0);
    int calls = 0;
    list.AddAlarm(
        100, [&] { ++calls; }, owner.get());
    // The variable is cleared at once, while the alarm stays in the list, marked, until the next
    // tick.
    list.DeleteAlarm(owner.get());
    EXPECT_EQ(*owner, 0);
    EXPECT_EQ(list.Count(), 1); // marked, leaves at the next tick
    EXPECT_TRUE(list.Timer().isActive());

    *owner = 1; // the owner reuses its variable; the marked alarm must not answer to it
    // The marked alarm is no longer linked to the variable, so the reused value 1 finds nothing.
    EXPECT_EQ(list.GetTimerAlarmOverId(1), nullptr);
    owner.reset(); // and the owner may go away now

    clock.advance(1000);
    list.CheckAllExecute();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.Timer().isActive());

    int never = 7;
    // Deleting through a variable that matches no alarm still writes 0 into it.
    list.DeleteAlarm(&never); // nothing found: the variable is still cleared
    EXPECT_EQ(never, 0);
}

TEST_F(ListTimerTest, AlarmReArmedFromItsMethodKeepsTheNewId)
{
    TzovListTimer list(1000, true);
    int id = 0;
    int calls = 0;
    std::function<void()> tick = [&] {
        ++calls;
        // The id is cleared before the callback runs, so the callback sees 0 and can re-arm into
        // the same variable.
        EXPECT_EQ(id, 0);
        list.AddAlarm(100, tick, &id);
    };
    list.AddAlarm(100, tick, &id);
    clock.advance(100);
    list.CheckAllExecute(); // the new alarm waits for the next tick
    EXPECT_EQ(calls, 1);
    // The list does not clear the variable after the call, so the re-armed id 2 survives; ids keep
    // counting up, giving 3 on the next round.
    EXPECT_EQ(id, 2);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetTimerAlarmOverId(2), list.Get(0));
    clock.advance(100);
    list.CheckAllExecute();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(id, 3);
}

TEST_F(ListTimerTest, InactiveListKeepsItsAlarmsWithoutTicking)
{
    TzovListTimer list(1000, false);
    int id = 0;
    list.AddAlarm(
        10, [] {}, &id);
    EXPECT_FALSE(list.Timer().isActive());
    list.setActive(true);
    EXPECT_TRUE(list.Timer().isActive());
    // Activation starts the timer with the pending alarm's 10 ms interval.
    EXPECT_EQ(list.Timer().interval(), 10);
    list.setActive(false);
    EXPECT_FALSE(list.Timer().isActive());
    // Stopping keeps the alarm and its id.
    EXPECT_EQ(id, 1);
}

TEST_F(ListTimerTest, DestroyingTheListCallsNothingAndLeavesTheVariables)
{
    int id = 0;
    int calls = 0;
    {
        TzovListTimer list(1000, true);
        list.AddAlarm(
            10, [&] { ++calls; }, &id);
        // The alarm is overdue when the list is destroyed, yet its callback is never called and id
        // keeps 1.
        clock.advance(100);
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(id, 1);
}

TEST_F(ListTimerTest, UnsetMethodIsRemovedWhenDueButTheIdStays)
{
    TzovListTimer list(1000, true);
    int id = 0;
    // An empty TzovTimerNotify is removed when due without touching the variable.
    list.AddAlarm(10, TzovTimerNotify{}, &id);
    clock.advance(10);
    list.CheckAllExecute();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(id, 1);
}

TEST_F(ListTimerTest, LookupsByIdAndImmediateExecution)
{
    TzovListTimer list(1000, true);
    int interval = 0, dated = 0;
    int calls = 0;
    list.AddAlarm(
        60000, [&] { ++calls; }, &interval);
    list.AddAlarm(
        clock.now() + 1.0, [&] { calls += 10; }, &dated);
    // Ids 0, -1 and 99 match no alarm, so Execute, CheckExecute and SetDateTimeAlarm do nothing.
    for (int bad : {0, -1, 99}) {
        list.Execute(bad);
        list.CheckExecute(bad);
        list.SetDateTimeAlarm(bad, 1.0);
    }
    EXPECT_EQ(calls, 0);
    list.CheckExecute(dated); // not yet due
    EXPECT_EQ(calls, 0);
    // The date-time alarm got id 2; moving it to the current time makes it due for CheckExecute.
    list.SetDateTimeAlarm(dated, clock.now());
    list.CheckExecute(dated);
    EXPECT_EQ(calls, 10);
    // No time has passed, yet CheckExecute runs the interval alarm with id 1 and clears its
    // variable.
    list.CheckExecute(interval); // an interval alarm always counts as due here
    EXPECT_EQ(calls, 11);
    EXPECT_EQ(interval, 0);
    list.Execute(1); // already fired
    EXPECT_EQ(calls, 11);
}

// The tick ends at the failing alarm; that alarm is gone after the next tick, the others
// still fire then; the timer path hands the error to the application's display.
TEST_F(ListTimerTest, ExceptionFromAnAlarmMethodEndsTheTick)
{
    TzovListTimer list(1000, true);
    int first = 0, failing = 0;
    int firstCalls = 0;
    list.AddAlarm(
        10, [&] { ++firstCalls; }, &first);
    list.AddAlarm(
        10, [] { throw classlib::Exception(QStringLiteral("Сбой будильника")); }, &failing);
    clock.advance(10);
    EXPECT_THROW(list.CheckAllExecute(), classlib::Exception);
    // The alarm added second is checked first, so its throw ends the pass before the first alarm
    // runs, and both are still in the list.
    EXPECT_EQ(firstCalls, 0); // walked last to first: the failing one came first
    EXPECT_EQ(list.Count(), 2);

    testenv::recorder().clear();
    list.OnTimer();
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(list.Count(), 0);
    // The failing alarm is not called again and nothing reaches the display.
    EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty());

    list.AddAlarm(
        10, [] { throw classlib::Exception(QStringLiteral("Сбой будильника")); }, &failing);
    clock.advance(10);
    list.OnTimer();
    // On the timer path the exception's text reaches the display unchanged.
    EXPECT_EQ(testenv::recorder().messageTexts(), QStringList{QStringLiteral("Сбой будильника")});
}

TEST_F(ListTimerTest, ListDestroyedByAnAlarmMethodEndsTheTick)
{
    auto *list = new TzovListTimer(1000, true);
    int a = 0, b = 0;
    int calls = 0;
    list->AddAlarm(
        10, [&] { ++calls; }, &a);
    list->AddAlarm(
        10,
        [&] {
            ++calls;
            // b's callback runs first, since the walk goes from last to first, and deleting the
            // list ends the pass, so a's callback never runs and a keeps id 1.
            delete list;
        },
        &b);
    clock.advance(10);
    list->CheckAllExecute();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(a, 1);
}

TEST_F(ListTimerTest, IntervalsSurviveLargeClockValues)
{
    // Far beyond a 32-bit millisecond counter.
    clock.setMonotonicMs(qint64(1) << 40);
    TzovListTimer list(1000, true);
    int id = 0;
    int calls = 0;
    // 4,000,000,000 ms exceeds the signed 32-bit range but fits in quint32; the alarm fires at
    // exactly that elapsed time, counted from a monotonic clock starting at 2^40 ms.
    list.AddAlarm(
        quint32(4000000000u), [&] { ++calls; }, &id);
    clock.advance(3999999999);
    list.CheckAllExecute();
    EXPECT_EQ(calls, 0);
    clock.advance(1);
    list.CheckAllExecute();
    EXPECT_EQ(calls, 1);
}

} // namespace
