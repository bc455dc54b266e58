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

// A hold wakes the team ahead of a frame's first loop and keeps it waiting awake between
// loops; loops under a hold, and after it, still run every chunk once.
TEST(WorkTeam, LoopsUnderAHoldRunEveryChunkOnce)
{
    WorkTeam team;
    {
        WorkTeam::Hold early(team); // before the threads exist: nothing to wake
    }
    for (int round = 0; round < 100; ++round) {
        std::atomic<int> total{0};
        {
            WorkTeam::Hold hold(team);
            for (int loop = 0; loop < 3; ++loop)
                team.run(32, [&](int) { total.fetch_add(1); });
            WorkTeam::Hold inner(team); // holds nest
            team.run(5, [&](int) { total.fetch_add(1); });
        }
        team.run(7, [&](int) { total.fetch_add(1); });
        ASSERT_EQ(total.load(), 3 * 32 + 5 + 7) << "round " << round;
    }
}
