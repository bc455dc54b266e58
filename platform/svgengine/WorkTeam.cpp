#include "platform/svgengine/WorkTeam.h"

#include "platform/classlib/Services.h"

#include <QThread>

#include <chrono>

#ifdef __linux__
#include <pthread.h>
#endif

namespace svgengine {

namespace {

// How long a thread waits for the next loop before it sleeps: longer than the gaps between
// a frame's loops, short against the time between frames.
constexpr std::chrono::microseconds spinTime(300);
// While a frame holds the team: longer than the serial steps between a frame's loops.
constexpr std::chrono::microseconds heldSpinTime(3000);

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

WorkTeam::WorkTeam() : m_helpers(std::max(0, QThread::idealThreadCount() - 1)) {}

WorkTeam::~WorkTeam()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

WorkTeam &WorkTeam::current()
{
    return classlib::Services::current().state<WorkTeam>();
}

void WorkTeam::start()
{
    m_threads.reserve(size_t(m_helpers));
    for (int i = 0; i < m_helpers; ++i)
        m_threads.emplace_back([this] { serve(); });
}

void WorkTeam::run(int chunks, const std::function<void(int)> &work)
{
    if (chunks <= 0)
        return;
    if (chunks == 1 || m_helpers == 0 || m_busy.test_and_set(std::memory_order_acquire)) {
        for (int c = 0; c < chunks; ++c)
            work(c);
        return;
    }
    if (m_threads.empty())
        start();
    bool sleepers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_work = &work;
        m_chunks = chunks;
        m_next.store(0, std::memory_order_relaxed);
        m_generation.fetch_add(1, std::memory_order_release);
        sleepers = m_sleeping > 0;
    }
    // Threads still waiting see the new loop by themselves; only sleepers need a wake-up.
    if (sleepers)
        m_wake.notify_all();
    for (int c; (c = m_next.fetch_add(1, std::memory_order_relaxed)) < chunks;)
        work(c);
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return m_inside == 0; });
        // A thread that comes late finds no loop: it only notes the generation.
        m_work = nullptr;
    }
    m_busy.clear(std::memory_order_release);
}

WorkTeam::Hold::Hold(WorkTeam &team) : m_team(team)
{
    m_team.m_holds.fetch_add(1, std::memory_order_relaxed);
    bool sleepers;
    {
        std::lock_guard<std::mutex> lock(m_team.m_mutex);
        sleepers = m_team.m_sleeping > 0;
        if (sleepers)
            ++m_team.m_alerts;
    }
    if (sleepers)
        m_team.m_wake.notify_all();
}

WorkTeam::Hold::~Hold()
{
    m_team.m_holds.fetch_sub(1, std::memory_order_relaxed);
}

void WorkTeam::serve()
{
#ifdef __linux__
    pthread_setname_np(pthread_self(), "svg-team"); // in profiles and debuggers
#endif
    unsigned long long seen = 0, alerted = 0;
    for (;;) {
        const auto since = std::chrono::steady_clock::now();
        while (m_generation.load(std::memory_order_acquire) == seen) {
            const auto wait = m_holds.load(std::memory_order_relaxed) > 0 ? heldSpinTime : spinTime;
            if (std::chrono::steady_clock::now() - since >= wait)
                break;
            relax();
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_stop && m_generation.load(std::memory_order_relaxed) == seen) {
            ++m_sleeping;
            m_wake.wait(lock, [&] {
                return m_stop || m_generation.load(std::memory_order_relaxed) != seen || m_alerts != alerted;
            });
            --m_sleeping;
            alerted = m_alerts;
        }
        if (m_stop)
            return;
        if (m_generation.load(std::memory_order_relaxed) == seen)
            continue; // woken by a hold: wait awake for its first loop
        seen = m_generation.load(std::memory_order_relaxed);
        const std::function<void(int)> *work = m_work;
        const int chunks = m_chunks;
        if (!work)
            continue;
        ++m_inside;
        lock.unlock();
        for (int c; (c = m_next.fetch_add(1, std::memory_order_relaxed)) < chunks;)
            (*work)(c);
        lock.lock();
        if (--m_inside == 0)
            m_idle.notify_one();
    }
}

} // namespace svgengine
