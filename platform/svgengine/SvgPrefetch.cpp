#include "platform/svgengine/SvgPrefetch.h"

#include <QFileInfo>
#include <QRunnable>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace svgengine {

// One parse: run by a worker, or dropped when nobody takes it.
class SvgPrefetch::Job : public QRunnable {
public:
    explicit Job(const QString &fileName) : m_fileName(fileName) { setAutoDelete(false); }

    void run() override
    {
        auto parsed = std::make_unique<Parsed>();
        try {
            parsed->ok = parsed->document.loadFromFile(m_fileName, &parsed->error);
            // The element tree a window's bindings walk first is made here too.
            parsed->document.prepareNodeTree();
        } catch (...) {
            // Out of memory and the like: the taker reads the file itself and meets it there.
            parsed.reset();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_result = std::move(parsed);
        m_done = true;
        m_finished.notify_all();
    }

    std::unique_ptr<Parsed> result()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_finished.wait(lock, [this] { return m_done; });
        return std::move(m_result);
    }

private:
    const QString m_fileName;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    std::unique_ptr<Parsed> m_result;
};

SvgPrefetch::SvgPrefetch()
{
    // The GUI thread goes on with its own work meanwhile; two readers keep ahead of it.
    m_pool.setMaxThreadCount(qBound(1, QThread::idealThreadCount() - 1, 2));
}

SvgPrefetch::~SvgPrefetch()
{
    clear();
}

QString SvgPrefetch::keyOf(const QString &fileName)
{
    return QFileInfo(fileName).absoluteFilePath();
}

void SvgPrefetch::prefetch(const QStringList &fileNames)
{
    for (const QString &name : fileNames) {
        const QString key = keyOf(name);
        if (!name.isEmpty() && !m_jobs.count(key) && std::find(m_queue.begin(), m_queue.end(), key) == m_queue.end())
            m_queue.push_back(key);
    }
    startMore();
}

void SvgPrefetch::startMore()
{
    while (int(m_jobs.size()) < kAhead && !m_queue.empty()) {
        const QString key = m_queue.front();
        m_queue.pop_front();
        auto job = std::make_shared<Job>(key);
        m_jobs.emplace(key, job);
        m_pool.start(job.get());
    }
}

std::optional<SvgPrefetch::Parsed> SvgPrefetch::take(const QString &fileName)
{
    if (fileName.isEmpty())
        return std::nullopt;
    const QString key = keyOf(fileName);
    const auto it = m_jobs.find(key);
    if (it == m_jobs.end()) {
        // Asked for out of order: read by the caller, and no longer parsed ahead.
        m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), key), m_queue.end());
        return std::nullopt;
    }
    const std::shared_ptr<Job> job = it->second;
    m_jobs.erase(it);
    std::unique_ptr<Parsed> parsed;
    if (!m_pool.tryTake(job.get()))
        parsed = job->result();
    startMore();
    if (!parsed)
        return std::nullopt;
    return std::move(*parsed);
}

void SvgPrefetch::clear()
{
    m_queue.clear();
    const std::map<QString, std::shared_ptr<Job>> jobs = std::exchange(m_jobs, {});
    for (const auto &[name, job] : jobs)
        if (!m_pool.tryTake(job.get()))
            job->result();
}

} // namespace svgengine
