#pragma once
// Threads for the short parallel loops of a frame: reading the changed elements, drawing
// their sprites, composing the tiles. A frame runs several such loops a few hundred
// microseconds apart, and waking a sleeping thread costs about as much as a chunk of the
// work: the team's threads wait a little for the next loop before they sleep. A state of
// the services object (classlib::Services::state), made on first use.

#include "svgengine_export.h"

#include <atomic>
#include <condition_variable>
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

    // work(0) .. work(chunks - 1), each once, on the team's threads and the calling one,
    // which takes chunks from one counter: a thread held up delays one chunk, not a fixed
    // share. Returns when all are done. While the team runs another loop (a loop inside a
    // loop, another thread), the caller runs all chunks itself.
    void run(int chunks, const std::function<void(int)> &work);
    int threadCount() const { return m_helpers + 1; } // with the caller

    // Held while a frame is made: its loops come with serial work between them (placing
    // sprites, promoting overlaps), longer for first changes than the wait before sleep,
    // and each sleeping thread woke late for the next loop. While held, the threads wait
    // longer; sleeping ones are woken at once, ready for the frame's first loop.
    class SVGENGINE_EXPORT Hold {
    public:
        explicit Hold(WorkTeam &team);
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        WorkTeam &m_team;
    };

private:
    void start();
    void serve();

    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    const int m_helpers;
    std::vector<std::thread> m_threads; // started by the first loop worth sharing
    const std::function<void(int)> *m_work = nullptr;
    int m_chunks = 0;
    std::atomic<int> m_next{0};
    std::atomic<unsigned long long> m_generation{0}; // one more for each loop
    int m_inside = 0;                                // team threads in the current loop
    int m_sleeping = 0;
    unsigned long long m_alerts = 0; // one more each time a hold wakes the sleepers
    std::atomic<int> m_holds{0};
    bool m_stop = false;
    std::atomic_flag m_busy = ATOMIC_FLAG_INIT;
};

} // namespace svgengine
