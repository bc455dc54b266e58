#include "platform/system/TerminationSignals.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

using ulvsystem::TerminationSignals;

namespace {

void processEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void (*currentHandler(int signal))(int)
{
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

} // namespace

// Each signal that asks the program to end becomes one call on the event loop, never a call
// inside the handler; the handlers found before come back when the object goes.
TEST(TerminationSignals, ASignalBecomesOneCallOnTheLoopAndTheOldHandlersComeBack)
{
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        const auto before = currentHandler(signal);
        std::vector<int> requests;
        {
            const TerminationSignals signals([&](int s) { requests.push_back(s); });
            ASSERT_TRUE(signals.isActive());
            std::raise(signal);
            EXPECT_TRUE(requests.empty()); // the handler only wrote to its pipe
            processEvents();
            EXPECT_EQ(requests, std::vector<int>{signal});
            processEvents();
            EXPECT_EQ(requests.size(), 1u);
        }
        EXPECT_EQ(currentHandler(signal), before);
    }
}

// A second signal while the first is handled (an exit that hangs) ends the process as the
// signal's default would.
TEST(TerminationSignalsDeathTest, ASecondSignalEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const TerminationSignals signals([](int) {});
            std::raise(SIGTERM);
            std::raise(SIGTERM);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
}
