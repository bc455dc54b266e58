#pragma once
// Threads for the short parallel loops of a frame: reading the changed elements, drawing
// their sprites, composing the tiles. The workstation shares its cores with other programs,
// so a loop is never tied to a thread: the caller and each helper take chunks from one
// counter as they come, a helper that another process holds up delays at most the chunk it
// took, and an idle helper sleeps after a few microseconds instead of burning a core. A
// state of the services object (classlib::Services::state), made on first use.

#include "svgengine_export.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace svgengine {

class SVGENGINE_EXPORT WorkTeam {
public:
    WorkTeam();
    ~WorkTeam();
    WorkTeam(const WorkTeam &) = delete;
    WorkTeam &operator=(const WorkTeam &) = delete;

    // The team of the current services object.
    static WorkTeam &current();

    // work(0) .. work(chunks - 1), each once, on the calling thread and whichever helpers
    // are free. Returns when all are done; it waits for a helper only while that helper runs
    // a chunk it took, never for one that has not started. While the team runs another loop
    // (a loop inside a loop, another thread), the caller runs all chunks itself.
    void run(int chunks, const std::function<void(int)> &work);
    int threadCount() const { return m_helpers + 1; } // with the caller

private:
    void start();
    void serve();
    // Takes and runs chunks of the loop `ticket` belongs to until none is left or that loop
    // is over.
    void takeChunks(std::uint64_t ticket);

    // The current loop in one word, so a thread can neither take a chunk of a loop that has
    // ended nor mix one loop's count with another's: generation (32 bits), chunk count and
    // the next chunk (16 bits each).
    std::atomic<std::uint64_t> m_ticket{0};
    // A loop's work, by the parity of its generation: a helper that read a ticket takes a
    // chunk only while that loop is on, and loop g + 2 cannot start before loop g ended.
    std::array<std::atomic<const std::function<void(int)> *>, 2> m_work{};
    std::atomic<int> m_done{0}; // chunks of the current loop finished
    std::uint32_t m_generation = 0;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_sleeping = 0;
    bool m_stop = false;
    const int m_helpers;
    std::vector<std::thread> m_threads; // started by the first loop worth sharing
    std::atomic_flag m_busy = ATOMIC_FLAG_INIT;
};

} // namespace svgengine
