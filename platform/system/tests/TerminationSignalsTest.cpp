#include "platform/system/TerminationSignals.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>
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

// The end of a session sends SIGTERM and SIGHUP in the same instant (a terminal's Ctrl+C may
// follow): the first asks once, the others are only noted, and the exit sequence's bound runs
// from the first until the object goes.
TEST(TerminationSignals, SignalsOfOtherKindsDuringTheSequenceAskNothingMore)
{
    std::vector<int> requests;
    {
        const TerminationSignals signals([&](int s) { requests.push_back(s); }, {2, 30});
        EXPECT_EQ(alarm(0), 0u) << "no bound before a signal";
        std::raise(SIGTERM);
        std::raise(SIGHUP);
        processEvents();
        std::raise(SIGINT);
        processEvents();
        EXPECT_EQ(requests, std::vector<int>{SIGTERM});
        const unsigned left = alarm(30);
        EXPECT_GT(left, 0u);
        EXPECT_LE(left, 30u);
    }
    EXPECT_EQ(alarm(0), 0u) << "the bound goes with the object";
}

// The same signal again (an exit that hangs, a second Ctrl+C), or the sequence outliving its
// bound (SIGALRM), ends the process at once with the cut-short code; signals of other kinds
// do not, nor does an alarm before any signal came.
TEST(TerminationSignalsDeathTest, TheSameSignalAgainOrTheBoundPassedCutsTheSequenceShort)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char *what;
        std::vector<int> sent;
        int code;
    } cases[] = {
        {"SIGTERM twice", {SIGTERM, SIGTERM}, 7},
        {"SIGHUP after SIGTERM, SIGHUP again", {SIGTERM, SIGHUP, SIGHUP}, 7},
        {"SIGINT twice", {SIGINT, SIGINT}, 7},
        {"the bound passed", {SIGTERM, SIGALRM}, 7},
        {"all three once", {SIGTERM, SIGHUP, SIGINT}, 0},
        {"an alarm before any signal", {SIGALRM}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                const TerminationSignals signals([](int) {}, {7, 30});
                for (const int s : c.sent)
                    std::raise(s);
                std::_Exit(0);
            },
            testing::ExitedWithCode(c.code), "");
    }
}

// The program's handlers outlive their object until the process is gone: a signal as it tears
// down (after the loop, among the static data's destructors, in exit()) is noted as during the
// sequence, the same one again still cuts the end short, and the default action never comes
// back to end the process by the signal.
TEST(TerminationSignalsDeathTest, TheProgramsHandlingLastsUntilTheProcessEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char *what;
        std::vector<int> during; // while the object lives
        std::vector<int> after;  // once it is gone
        int code;
    } cases[] = {
        {"SIGHUP after SIGTERM", {SIGTERM}, {SIGHUP}, 0},
        {"SIGINT and SIGHUP after SIGTERM", {SIGTERM}, {SIGINT, SIGHUP}, 0},
        {"SIGTERM again after SIGTERM", {SIGTERM}, {SIGTERM}, 7},
        {"a first signal after the object", {}, {SIGTERM}, 0},
        {"a first signal after the object, then the same again", {}, {SIGHUP, SIGHUP}, 7},
        {"the bound passed after the object", {SIGTERM}, {SIGALRM}, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                {
                    const TerminationSignals signals([](int) {}, {7, 30},
                                                     TerminationSignals::Lasting::UntilTheProcessEnds);
                    for (const int s : c.during)
                        std::raise(s);
                }
                for (const int s : c.after)
                    std::raise(s);
                std::_Exit(0);
            },
            testing::ExitedWithCode(c.code), "");
    }
}
