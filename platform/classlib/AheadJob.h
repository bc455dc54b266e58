#pragma once
// Work done on a thread pool ahead of the one who will want its result (a file parsed while
// the GUI thread builds something else). The job is kept by its owner, not the pool; its
// result is taken once.

#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QtGlobal>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace classlib {

// Workers for work ahead of the GUI thread: it goes on with its own work meanwhile, and two
// keep well ahead of it without taking the machine.
inline int aheadThreadCount()
{
    return qBound(1, QThread::idealThreadCount() - 1, 2);
}

template <class Result> class AheadJob final : public QRunnable {
public:
    // work may throw: the result is then empty (out of memory and the like: the taker does
    // the work itself and meets the failure there).
    explicit AheadJob(std::function<std::unique_ptr<Result>()> work) : m_work(std::move(work)) { setAutoDelete(false); }

    void run() override
    {
        std::unique_ptr<Result> result;
        try {
            result = m_work();
        } catch (...) {
            result.reset(); // see the constructor
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_result = std::move(result);
        m_done = true;
        m_finished.notify_all();
    }

    // The result, waited for while a worker runs the job. A job no worker has begun is taken
    // off the pool and run here when runHere says so, else left undone (nullptr).
    std::unique_ptr<Result> takeFrom(QThreadPool &pool, bool runHere)
    {
        if (pool.tryTake(this)) {
            if (!runHere)
                return nullptr;
            run();
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        m_finished.wait(lock, [this] { return m_done; });
        return std::move(m_result);
    }

    // Given up: taken off the pool, or waited for when a worker runs it.
    void dropFrom(QThreadPool &pool) { takeFrom(pool, false); }

private:
    const std::function<std::unique_ptr<Result>()> m_work;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    std::unique_ptr<Result> m_result;
};

} // namespace classlib
