#include "platform/svgengine/WorkTeam.h"

#include "platform/classlib/Services.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstring>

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

// A try of the caller alone runs one chunk in this many by itself.
constexpr int sampleEvery = 4;

// Loops between tries of another team size: often at first, then, while tries change
// nothing, up to every 64th loop of a place (a few seconds of animation).
constexpr int firstTryEvery = 8;
constexpr int lastTryEvery = 64;
// More helpers are taken only for a twentieth off the wall time: fewer, for the same time,
// leave the cores to other programs.
constexpr double gainNeeded = 0.95;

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

inline std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// ---- LoopGovernor ----

LoopGovernor::LoopGovernor(int helpers, int stagger)
    : m_figures(size_t(std::max(0, helpers)) + 1), m_best(std::max(0, helpers)),
      m_untilTry(firstTryEvery + std::max(0, stagger)), m_tryEvery(firstTryEvery)
{
}

int LoopGovernor::next()
{
    const int sizes = int(m_figures.size());
    m_trying = -1;
    if (sizes == 1 || --m_untilTry > 0)
        return m_best;
    // A place starts with the whole team, which pays on free cores, so rare loops (the
    // first changes' holes) are not left to tries. Every other try is the caller alone, and
    // the first of all: the other sizes' work is weighed against its figures, which must
    // not grow old. The others take a neighbour of the size in use, one side then the other.
    ++m_tries;
    if (m_best > 0 && (m_figures[0].samples == 0 || m_tries % 2 == 1)) {
        m_trying = 0;
    } else {
        m_tryMore = !m_tryMore;
        const bool more = (m_tryMore && m_best + 1 < sizes) || m_best == 0;
        m_trying = more ? m_best + 1 : m_best - 1;
    }
    m_untilTry = m_tryEvery;
    return m_trying;
}

void LoopGovernor::ended(int helpers, int chunks, double wallNs, double chunkNs)
{
    if (chunks <= 0 || helpers < 0 || helpers >= int(m_figures.size()))
        return;
    Figures &f = m_figures[size_t(helpers)];
    const double wall = wallNs / chunks, work = chunkNs / chunks;
    // A tried size's figures may be long out of date: the try replaces them. The size in
    // use is measured at every loop and smoothed.
    if (f.samples == 0 || helpers == m_trying) {
        f.wall = wall;
        f.work = work;
    } else {
        f.wall += (wall - f.wall) / 4;
        f.work += (work - f.work) / 4;
    }
    f.samples = std::min(f.samples + 1, 1 << 20);
    const int before = m_best;
    choose();
    if (m_trying >= 0) {
        // Tries that change nothing grow rarer; a change makes them frequent again.
        m_tryEvery = m_best == before ? std::min(lastTryEvery, m_tryEvery * 2) : firstTryEvery;
        m_untilTry = m_tryEvery;
        m_trying = -1;
    }
}

void LoopGovernor::choose()
{
    if (m_figures[size_t(m_best)].samples == 0)
        return; // the starting size is kept until it has been measured
    const Figures &alone = m_figures[0];
    int best = -1;
    double bestWall = 0;
    for (int k = 0; k < int(m_figures.size()); ++k) {
        const Figures &f = m_figures[size_t(k)];
        if (f.samples == 0 || (k > 0 && alone.samples > 0 && f.work > cpuBudget * alone.work))
            continue;
        if (best < 0 || f.wall < bestWall * gainNeeded) {
            best = k;
            bestWall = f.wall;
        }
    }
    if (best >= 0)
        m_best = best;
}

// ---- WorkTeam ----

// Each helper on its own cache line: its bell is rung by whoever starts a loop.
struct alignas(64) WorkTeam::Helper {
    std::atomic<std::uint32_t> bell{0};
    std::atomic<bool> asleep{false};
    std::thread thread;
};

WorkTeam::WorkTeam(int helpers)
    : m_helpers(helpers >= 0 ? helpers : std::max(0, QThread::idealThreadCount() - 1)), m_most(m_helpers)
{
}

WorkTeam::~WorkTeam()
{
    if (!m_team)
        return;
    m_stop.store(true, std::memory_order_seq_cst);
    for (int i = 0; i < m_helpers; ++i) {
        m_team[size_t(i)].bell.fetch_add(1, std::memory_order_seq_cst);
        m_team[size_t(i)].bell.notify_one();
    }
    for (int i = 0; i < m_helpers; ++i)
        m_team[size_t(i)].thread.join();
}

WorkTeam &WorkTeam::current()
{
    return classlib::Services::current().state<WorkTeam>();
}

void WorkTeam::start()
{
    m_team = std::make_unique<Helper[]>(size_t(m_helpers));
    for (int i = 0; i < m_helpers; ++i)
        m_team[size_t(i)].thread = std::thread([this, i] { serve(i); });
}

LoopGovernor &WorkTeam::governor(const char *site)
{
    for (auto &[name, governor] : m_governors)
        if (name == site || std::strcmp(name, site) == 0)
            return governor;
    m_governors.emplace_back(site, LoopGovernor(m_helpers, int(m_governors.size()) * 3));
    return m_governors.back().second;
}

std::vector<std::pair<std::string, int>> WorkTeam::choices() const
{
    std::vector<std::pair<std::string, int>> out;
    for (const auto &[name, governor] : m_governors)
        out.emplace_back(name, governor.best());
    return out;
}

void WorkTeam::run(int chunks, const std::function<void(int)> &work, const char *site)
{
    if (chunks <= 0)
        return;
    if (chunks > maxChunks) {
        // More chunks than a ticket counts: runs of neighbouring chunks become one.
        const int per = (chunks + maxChunks - 1) / maxChunks;
        run((chunks + per - 1) / per,
            [&](int g) {
                for (int c = g * per, end = std::min(chunks, c + per); c < end; ++c)
                    work(c);
            },
            site);
        return;
    }
    const int most = m_most.load(std::memory_order_relaxed);
    if (chunks == 1 || most <= 0 || m_busy.test_and_set(std::memory_order_acquire)) {
        for (int c = 0; c < chunks; ++c)
            work(c);
        return;
    }
    LoopGovernor &governor = this->governor(site);
    const int helpers = std::min({governor.next(), chunks - 1, most});
    if (helpers == 0 && governor.best() > 0 && chunks >= 2 * sampleEvery) {
        const std::int64_t begun = nowNs();
        // A try of the caller alone in a loop the team shares: every sampleEvery-th chunk
        // alone gives its figures, the team then takes the rest. Run whole, the try made the
        // frame it fell in the slowest of its run, by up to twice the others on free cores.
        int sampled = 0;
        for (int c = 0; c < chunks; c += sampleEvery, ++sampled)
            work(c);
        const double wall = double(nowNs() - begun);
        governor.ended(0, sampled, wall, wall);
        const int rest = chunks - sampled;
        const std::function<void(int)> others = [&work](int i) { work(i + i / (sampleEvery - 1) + 1); };
        share(rest, others, std::min({governor.next(), rest - 1, most}), governor);
        return;
    }
    share(chunks, work, helpers, governor);
}

void WorkTeam::share(int chunks, const std::function<void(int)> &work, int helpers, LoopGovernor &governor)
{
    const std::int64_t begun = nowNs();
    if (helpers <= 0) {
        for (int c = 0; c < chunks; ++c)
            work(c);
        const double wall = double(nowNs() - begun);
        governor.ended(0, chunks, wall, wall);
        m_busy.clear(std::memory_order_release);
        return;
    }
    if (!m_team)
        start();
    const std::uint32_t generation = ++m_generation;
    Loop &loop = m_loops[generation & 1];
    loop.work.store(&work, std::memory_order_relaxed);
    loop.helpers.store(helpers, std::memory_order_relaxed);
    loop.chunkNs.store(0, std::memory_order_relaxed);
    m_done.store(0, std::memory_order_relaxed);
    const std::uint64_t ticket = ticketOf(generation, chunks);
    // Sequentially consistent with a helper's "asleep, then look at the ticket": either it
    // sees this loop or it is rung.
    m_ticket.store(ticket, std::memory_order_seq_cst);
    // The first helper is rung here, and each helper that joins rings two more: ringing is
    // a system call of a few microseconds, which a small loop would spend many times over
    // on the calling thread.
    wake(0);
    takeChunks(ticket);
    // Only chunks that helpers took and still run are left: wait for those alone.
    for (int done; (done = m_done.load(std::memory_order_acquire)) < chunks;)
        m_done.wait(done, std::memory_order_acquire);
    governor.ended(helpers, chunks, double(nowNs() - begun), double(loop.chunkNs.load(std::memory_order_relaxed)));
    m_busy.clear(std::memory_order_release);
}

void WorkTeam::wake(int index)
{
    Helper &h = m_team[size_t(index)];
    if (h.asleep.exchange(false, std::memory_order_seq_cst)) {
        h.bell.fetch_add(1, std::memory_order_release);
        h.bell.notify_one();
    }
}

void WorkTeam::takeChunks(std::uint64_t ticket)
{
    const std::uint32_t generation = generationOf(ticket);
    Loop &loop = m_loops[generation & 1];
    const std::function<void(int)> *work = loop.work.load(std::memory_order_relaxed);
    const int chunks = countOf(ticket);
    for (;;) {
        if (generationOf(ticket) != generation || nextOf(ticket) >= chunks)
            return;
        // Taken only if the ticket is still this loop's with this chunk next: a thread that
        // read an old ticket can never take a chunk of a newer loop.
        if (!m_ticket.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acquire, std::memory_order_acquire))
            continue;
        const std::int64_t begun = nowNs();
        (*work)(nextOf(ticket));
        // Counted before the chunk is done, so the caller reads the loop's whole time.
        loop.chunkNs.fetch_add(nowNs() - begun, std::memory_order_relaxed);
        if (m_done.fetch_add(1, std::memory_order_acq_rel) + 1 == chunks)
            m_done.notify_one();
        ticket = m_ticket.load(std::memory_order_acquire);
    }
}

void WorkTeam::serve(int index)
{
#ifdef __linux__
    pthread_setname_np(pthread_self(), "svg-team"); // in profiles and debuggers
#endif
    Helper &me = m_team[size_t(index)];
    std::uint32_t seen = 0;
    for (;;) {
        std::uint64_t ticket = m_ticket.load(std::memory_order_acquire);
        const auto since = std::chrono::steady_clock::now();
        while (generationOf(ticket) == seen && std::chrono::steady_clock::now() - since < spinTime) {
            relax();
            ticket = m_ticket.load(std::memory_order_acquire);
        }
        while (generationOf(ticket) == seen) {
            const std::uint32_t bell = me.bell.load(std::memory_order_acquire);
            me.asleep.store(true, std::memory_order_seq_cst);
            ticket = m_ticket.load(std::memory_order_seq_cst);
            if (m_stop.load(std::memory_order_seq_cst))
                return;
            if (generationOf(ticket) == seen)
                me.bell.wait(bell, std::memory_order_acquire);
            me.asleep.store(false, std::memory_order_relaxed);
            if (m_stop.load(std::memory_order_acquire))
                return;
            ticket = m_ticket.load(std::memory_order_acquire);
        }
        seen = generationOf(ticket);
        // A loop that asked for fewer helpers than this one's place is left to them. The
        // count may be a newer loop's when this one is already over; the ticket then turns
        // every take away.
        const int asked = m_loops[seen & 1].helpers.load(std::memory_order_relaxed);
        if (index >= asked)
            continue;
        if (countOf(ticket) - nextOf(ticket) > 1) {
            for (int child : {2 * index + 1, 2 * index + 2})
                if (child < asked)
                    wake(child);
        }
        takeChunks(ticket);
    }
}

} // namespace svgengine
