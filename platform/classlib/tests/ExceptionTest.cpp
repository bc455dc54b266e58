/*
 * Checks that guarded shows a thrown Exception's or std::exception's message once through the
 * recorded UI service and stays silent for Exception::exit. Also checks that a ManualClock
 * installed as the Clock service moves monotonic and calendar time together.
 */
#include "platform/classlib/Exception.h"
#include "platform/classlib/Clock.h"
#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace classlib;

TEST(Exception, GuardedShowsTheMessageOnceThroughTheUiService)
{
    guarded([] { throw Exception(QStringLiteral("Ошибка чтения")); });
    ASSERT_EQ(testenv::recorder().messageTexts(), QStringList{QStringLiteral("Ошибка чтения")});
}

TEST(Exception, ExitEndsQuietly)
{
    guarded([] { throw Exception::exit(); });
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
}

TEST(Exception, ForeignExceptionsAreShownToo)
{
    guarded([] { throw std::runtime_error("boom"); });
    EXPECT_EQ(testenv::recorder().messageTexts(), QStringList{QStringLiteral("boom")});
}

TEST(Clock, ManualClockMovesBothTimes)
{
    ManualClock c(0, 45000.0);
    classlib::services().set<classlib::Clock>(&c);
    c.advance(86'400'000 / 2);
    // Half a day is 43,200,000 ms on the monotonic clock and 0.5 on the day-number clock, so 45000
    // becomes 45000.5.
    EXPECT_EQ(appClock().monotonicMs(), 43'200'000);
    EXPECT_DOUBLE_EQ(appClock().now(), 45000.5);
    // Uninstalls the clock so later tests don't read this stack object.
    classlib::services().set<classlib::Clock>(nullptr);
}
