#include "platform/svgengine/WorkTeam.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using svgengine::WorkTeam;

// Each chunk runs exactly once, whatever the count, loop after loop: threads that wait for
// the next loop, and those that come late to one, must neither miss nor repeat a chunk.
TEST(WorkTeam, RunsEveryChunkOnceInLoopAfterLoop)
{
    WorkTeam team;
    for (int chunks : {0, 1, 2, 7, 64, 1000}) {
        for (int round = 0; round < 50; ++round) {
            std::vector<std::atomic<int>> runs(size_t(std::max(chunks, 1)));
            team.run(chunks, [&](int c) { runs[size_t(c)].fetch_add(1); });
            for (int c = 0; c < chunks; ++c)
                ASSERT_EQ(runs[size_t(c)].load(), 1) << chunks << " chunks, round " << round << ", chunk " << c;
        }
    }
}

// A loop inside a loop, and loops from two threads at once, run on the caller instead of
// waiting for the team: nothing deadlocks and every chunk still runs once.
TEST(WorkTeam, LoopsInsideLoopsAndFromOtherThreadsRunOnTheCaller)
{
    WorkTeam team;
    std::atomic<int> inner{0}, outer{0};
    team.run(16, [&](int) {
        outer.fetch_add(1);
        team.run(8, [&](int) { inner.fetch_add(1); });
    });
    EXPECT_EQ(outer.load(), 16);
    EXPECT_EQ(inner.load(), 16 * 8);

    std::atomic<int> total{0};
    auto caller = [&] {
        for (int round = 0; round < 200; ++round)
            team.run(10, [&](int) { total.fetch_add(1); });
    };
    std::thread other(caller);
    caller();
    other.join();
    EXPECT_EQ(total.load(), 2 * 200 * 10);
}

// Loops back to back, with the helpers asleep or still looking, and loops of more chunks
// than one ticket counts: every chunk still runs once, and a helper that read an old loop
// never runs a chunk of the next one with the old work.
TEST(WorkTeam, LoopsOfEverySizeBackToBackRunEveryChunkOnce)
{
    WorkTeam team;
    for (int round = 0; round < 300; ++round) {
        const int chunks = 2 + round % 13;
        std::atomic<int> mine{0};
        std::atomic<int> stray{0};
        const int token = round;
        team.run(chunks, [&, token](int c) {
            if (token != round || c >= chunks)
                stray.fetch_add(1);
            mine.fetch_add(1);
        });
        ASSERT_EQ(mine.load(), chunks) << "round " << round;
        ASSERT_EQ(stray.load(), 0) << "round " << round;
    }
    std::vector<std::atomic<unsigned char>> runs(100000);
    team.run(int(runs.size()), [&](int c) { runs[size_t(c)].fetch_add(1); });
    for (size_t c = 0; c < runs.size(); ++c)
        ASSERT_EQ(runs[c].load(), 1) << "chunk " << c;
}

// The governor tries the caller alone now and then; in a loop the team shares, the try runs
// a sample of the chunks alone and the team the others: all of them still run once, whatever
// the count.
TEST(WorkTeam, TriesOfTheCallerAloneStillRunEveryChunkOnce)
{
    WorkTeam team(3);
    for (int round = 0; round < 600; ++round) {
        const int chunks = 2 + round % 31;
        std::vector<std::atomic<int>> runs(static_cast<size_t>(chunks));
        team.run(
            chunks, [&](int c) { runs[size_t(c)].fetch_add(1); }, "tries");
        for (int c = 0; c < chunks; ++c)
            ASSERT_EQ(runs[size_t(c)].load(), 1) << chunks << " chunks, round " << round << ", chunk " << c;
    }
}

namespace {

using svgengine::LoopGovernor;

// A machine as the governor sees it: wall time and threads' time per chunk of a loop with
// k helpers.
struct Machine {
    const char *name;
    double (*wall)(int k);
    double (*work)(int k);
};

// Helpers that pay and cost little more work.
const Machine freeCores{"free cores", [](int k) { return 1000.0 / (1 + k) * (1 + 0.05 * k); },
                        [](int k) { return 1000.0 * (1 + 0.05 * k); }};
// Helpers held up in their chunks by other programs: every helper makes the loop slower.
const Machine busyCores{"busy cores", [](int k) { return 1000.0 * (1 + 0.5 * k); },
                        [](int k) { return 1000.0 * (1 + 2.0 * k); }};
// Helpers that pay in time but each costs a fifth more work: only one stays in budget.
const Machine costlyHelpers{"costly helpers", [](int k) { return 1000.0 / (1 + k); },
                            [](int k) { return 1000.0 * (1 + 0.2 * k); }};

// Helpers that save too little: each takes a sixtieth off the wall time, within the work
// budget; the whole team saves less than a twentieth, so it is not worth the cores.
const Machine marginalHelpers{"marginal helpers", [](int k) { return 1000.0 * (1 - 0.015 * k); },
                              [](int k) { return 1000.0 * (1 + 0.05 * k); }};

// Runs `loops` loops on `machine`; returns how many of them had helpers.
int drive(LoopGovernor &governor, const Machine &machine, int loops, int *withHelpers = nullptr)
{
    int helped = 0;
    for (int i = 0; i < loops; ++i) {
        const int k = governor.next();
        helped += k > 0;
        governor.ended(k, 10, machine.wall(k) * 10, machine.work(k) * 10);
    }
    if (withHelpers)
        *withHelpers = helped;
    return governor.best();
}

} // namespace

// The number of helpers follows what they are worth: all of them where they pay, none where
// other programs hold them up, and no more than the work budget allows; tries of other sizes
// stay rare once nothing changes.
TEST(LoopGovernor, TakesTheHelpersThatPayWithinTheWorkBudget)
{
    struct Case {
        const Machine &machine;
        int best;
        int maxOtherLoops; // loops of 1,000 after settling that use another size
    } cases[] = {{freeCores, 3, 40}, {busyCores, 0, 40}, {costlyHelpers, 1, 40}, {marginalHelpers, 0, 40}};
    for (const Case &c : cases) {
        LoopGovernor governor(3);
        EXPECT_EQ(drive(governor, c.machine, 200), c.best) << c.machine.name;
        int other = 0;
        for (int i = 0; i < 1000; ++i) {
            const int k = governor.next();
            other += k != c.best;
            governor.ended(k, 10, c.machine.wall(k) * 10, c.machine.work(k) * 10);
        }
        EXPECT_EQ(governor.best(), c.best) << c.machine.name;
        EXPECT_LE(other, c.maxOtherLoops) << c.machine.name;
    }
}

// Other programs taking the cores are seen within a few loops; the cores freed again are
// found by the tries, in a few hundred loops at most.
TEST(LoopGovernor, FollowsTheMachineWhenOtherProgramsComeAndGo)
{
    LoopGovernor governor(3);
    ASSERT_EQ(drive(governor, freeCores, 300), 3);
    int loops = 0;
    while (governor.best() != 0 && loops < 1000) {
        drive(governor, busyCores, 1);
        ++loops;
    }
    EXPECT_LE(loops, 30) << "loops until the team was left alone";
    drive(governor, busyCores, 500);
    loops = 0;
    while (governor.best() != 3 && loops < 2000) {
        drive(governor, freeCores, 1);
        ++loops;
    }
    EXPECT_LE(loops, 400) << "loops until the free cores were used again";
    // A team without helpers has nothing to choose.
    LoopGovernor alone(0);
    EXPECT_EQ(drive(alone, busyCores, 50), 0);
}
