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
