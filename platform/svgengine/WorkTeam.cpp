#include "platform/svgengine/WorkTeam.h"

#include "platform/classlib/Services.h"

#include <QThread>

#include <algorithm>
#include <chrono>

#ifdef __linux__
#include <pthread.h>
#endif

namespace svgengine {

namespace {

// How long an idle thread looks for the next loop before it sleeps: a few microseconds,
// enough for loops that follow each other at once, too short to take a core from another
// program. Waking costs a helper a few tens of microseconds, and the loop does not wait for it.
constexpr std::chrono::microseconds spinTime(5);

constexpr int chunkBits = 16;
constexpr std::uint64_t chunkMask = (std::uint64_t(1) << chunkBits) - 1;
constexpr int maxChunks = int(chunkMask);

constexpr std::uint32_t generationOf(std::uint64_t t)
{
    return std::uint32_t(t >> (2 * chunkBits));
}
constexpr int countOf(std::uint64_t t)
{
    return int((t >> chunkBits) & chunkMask);
}
constexpr int nextOf(std::uint64_t t)
{
    return int(t & chunkMask);
}
constexpr std::uint64_t ticketOf(std::uint32_t generation, int count)
{
    return (std::uint64_t(generation) << (2 * chunkBits)) | (std::uint64_t(count) << chunkBits);
}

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
    if (chunks > maxChunks) {
        // More chunks than a ticket counts: runs of neighbouring chunks become one.
        const int per = (chunks + maxChunks - 1) / maxChunks;
        run((chunks + per - 1) / per, [&](int g) {
            for (int c = g * per, end = std::min(chunks, c + per); c < end; ++c)
                work(c);
        });
        return;
    }
    if (chunks == 1 || m_helpers == 0 || m_busy.test_and_set(std::memory_order_acquire)) {
        for (int c = 0; c < chunks; ++c)
            work(c);
        return;
    }
    if (m_threads.empty())
        start();
    const std::uint32_t generation = ++m_generation;
    m_work[generation & 1].store(&work, std::memory_order_relaxed);
    m_done.store(0, std::memory_order_relaxed);
    const std::uint64_t ticket = ticketOf(generation, chunks);
    m_ticket.store(ticket, std::memory_order_release);
    bool sleepers;
    {
        // Taken after the ticket is out: a helper going to sleep either sees the new loop or
        // is counted here, and then woken.
        std::lock_guard<std::mutex> lock(m_mutex);
        sleepers = m_sleeping > 0;
    }
    // One sleeper is woken here, and each woken helper that finds more chunks wakes two
    // more: waking a thread is a system call of a few microseconds, which a small loop
    // would spend many times over on the calling thread.
    if (sleepers)
        m_wake.notify_one();
    takeChunks(ticket);
    // Only chunks that helpers took and still run are left: wait for those alone.
    for (int done; (done = m_done.load(std::memory_order_acquire)) < chunks;)
        m_done.wait(done, std::memory_order_acquire);
    m_busy.clear(std::memory_order_release);
}

void WorkTeam::takeChunks(std::uint64_t ticket)
{
    const std::uint32_t generation = generationOf(ticket);
    const std::function<void(int)> *work = m_work[generation & 1].load(std::memory_order_relaxed);
    const int chunks = countOf(ticket);
    for (;;) {
        if (generationOf(ticket) != generation || nextOf(ticket) >= chunks)
            return;
        // Taken only if the ticket is still this loop's with this chunk next: a thread that
        // read an old ticket can never take a chunk of a newer loop.
        if (!m_ticket.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acquire, std::memory_order_acquire))
            continue;
        (*work)(nextOf(ticket));
        if (m_done.fetch_add(1, std::memory_order_acq_rel) + 1 == chunks)
            m_done.notify_one();
        ticket = m_ticket.load(std::memory_order_acquire);
    }
}

void WorkTeam::serve()
{
#ifdef __linux__
    pthread_setname_np(pthread_self(), "svg-team"); // in profiles and debuggers
#endif
    std::uint32_t seen = 0;
    for (;;) {
        std::uint64_t ticket = m_ticket.load(std::memory_order_acquire);
        const auto since = std::chrono::steady_clock::now();
        while (generationOf(ticket) == seen) {
            if (std::chrono::steady_clock::now() - since >= spinTime)
                break;
            relax();
            ticket = m_ticket.load(std::memory_order_acquire);
        }
        if (generationOf(ticket) == seen) {
            int sleepers;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                ++m_sleeping;
                m_wake.wait(lock, [&] {
                    ticket = m_ticket.load(std::memory_order_acquire);
                    return m_stop || generationOf(ticket) != seen;
                });
                --m_sleeping;
                if (m_stop)
                    return;
                sleepers = m_sleeping;
            }
            // Chunks beyond the one this thread takes: the wake passes on, doubling.
            const int left = countOf(ticket) - nextOf(ticket) - 1;
            for (int i = 0; i < std::min({2, sleepers, left}); ++i)
                m_wake.notify_one();
        }
        seen = generationOf(ticket);
        takeChunks(ticket);
    }
}

} // namespace svgengine
