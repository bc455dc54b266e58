#pragma once
// Threads for the short parallel loops of a frame: reading the changed elements, drawing
// their sprites, composing the tiles. The workstation shares its cores with other programs,
// so a loop is never tied to a thread: the caller and each helper take chunks from one
// counter as they come, a helper that another process holds up delays at most the chunk it
// took, and an idle helper sleeps after a few microseconds instead of burning a core. How
// many helpers a loop gets is learnt from the earlier loops of the same place in the code
// (`LoopGovernor`): none while the other cores are busy with other programs, since a helper
// held up in its chunk then costs the frame more than it saves. A state of the services
// object (classlib::Services::state), made on first use.

#include "svgengine_export.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace svgengine {

// Chooses the number of helpers for the loops of one place in the code from what its earlier
// loops cost, per chunk: the wall time of the loop and the time threads spent in its chunks
// (a thread another process holds up in a chunk counts the whole wait). The choice is the
// quickest size whose chunk time stays within `cpuBudget` of the calling thread's alone,
// so helpers are taken only while they pay in time and cost little more work. Every few
// loops another size is tried, to see the machine change: the caller alone or a neighbour
// of the size in use. Tries that change nothing grow rarer. No clock of its own: it is fed
// the figures, and tests feed their own.
class SVGENGINE_EXPORT LoopGovernor {
public:
    static constexpr double cpuBudget = 1.25;

    // `stagger` delays the first try by that many loops: places made together would
    // otherwise try in the same frames, and such a frame would run all its loops alone.
    explicit LoopGovernor(int helpers, int stagger = 0);

    // Helpers for the next loop.
    int next();
    // What a loop with `helpers` helpers cost: its wall time and the threads' time in its
    // chunks, both in nanoseconds.
    void ended(int helpers, int chunks, double wallNs, double chunkNs);
    // The size chosen from the figures so far (tries aside).
    int best() const { return m_best; }

private:
    struct Figures {
        double wall = 0, work = 0; // per chunk, smoothed
        int samples = 0;
    };
    void choose();

    std::vector<Figures> m_figures; // by number of helpers
    int m_best;
    int m_untilTry;
    int m_tryEvery;
    unsigned m_tries = 0;
    bool m_tryMore = false; // which neighbour the next try takes
    int m_trying = -1;      // the size the loop under way tries, or -1
};

class SVGENGINE_EXPORT WorkTeam {
public:
    explicit WorkTeam(int helpers = -1); // -1: one per core this process may use, less the caller
    ~WorkTeam();
    WorkTeam(const WorkTeam &) = delete;
    WorkTeam &operator=(const WorkTeam &) = delete;

    // The team of the current services object.
    static WorkTeam &current();

    // work(0) .. work(chunks - 1), each once, on the calling thread and as many helpers as
    // the loops of `site` have shown to pay (a string that outlives the team, naming the
    // place in the code). Returns when all are done; it waits for a helper only while that
    // helper runs a chunk it took, never for one that has not started. While the team runs
    // another loop (a loop inside a loop, another thread), the caller runs all chunks itself.
    void run(int chunks, const std::function<void(int)> &work, const char *site = "");
    int threadCount() const { return m_helpers + 1; } // with the caller
    // The most helpers any loop may take from now on; the bench sets 0 to measure the caller
    // alone in the same process.
    void setMostHelpers(int most) { m_most.store(most, std::memory_order_relaxed); }
    // Helpers each site's loops get now, for the bench's report.
    std::vector<std::pair<std::string, int>> choices() const;

private:
    struct Helper;
    struct Loop {
        std::atomic<const std::function<void(int)> *> work{nullptr};
        std::atomic<int> helpers{0};
        std::atomic<std::int64_t> chunkNs{0}; // threads' time in this loop's chunks
    };

    void start();
    void serve(int index);
    // Rings helper `index` if it sleeps; a helper that is looking sees the loop anyway.
    void wake(int index);
    // Takes and runs chunks of the loop `ticket` belongs to until none is left or that loop
    // is over.
    void takeChunks(std::uint64_t ticket);
    // Runs the loop with this many helpers (none: on the caller), tells the governor and
    // lets the team go (m_busy).
    void share(int chunks, const std::function<void(int)> &work, int helpers, LoopGovernor &governor);
    LoopGovernor &governor(const char *site);

    // The current loop in one word, so a thread can neither take a chunk of a loop that has
    // ended nor mix one loop's count with another's: generation (32 bits), chunk count and
    // the next chunk (16 bits each).
    std::atomic<std::uint64_t> m_ticket{0};
    // A loop's work, by the parity of its generation: a helper that read a ticket takes a
    // chunk only while that loop is on, and loop g + 2 cannot start before loop g ended.
    std::array<Loop, 2> m_loops;
    std::atomic<int> m_done{0}; // chunks of the current loop finished
    std::uint32_t m_generation = 0;
    std::atomic<bool> m_stop{false};

    const int m_helpers;
    std::atomic<int> m_most;
    std::unique_ptr<Helper[]> m_team; // started by the first loop worth sharing
    // Touched only by the thread that holds m_busy.
    std::vector<std::pair<const char *, LoopGovernor>> m_governors;
    std::atomic_flag m_busy = ATOMIC_FLAG_INIT;
};

} // namespace svgengine
