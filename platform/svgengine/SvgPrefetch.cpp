#include "platform/svgengine/SvgPrefetch.h"

#include <QFileInfo>

#include <algorithm>

namespace svgengine {

SvgPrefetch::SvgPrefetch()
{
    m_pool.setMaxThreadCount(classlib::aheadThreadCount());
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
        auto job = std::make_shared<Job>([key] {
            auto parsed = std::make_unique<Parsed>();
            parsed->ok = parsed->document.loadFromFile(key, &parsed->error);
            // The element tree a window's bindings walk first is made here too.
            parsed->document.prepareNodeTree();
            return parsed;
        });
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
    // One not begun yet is left to the caller, which reads the file as it would anyway.
    std::unique_ptr<Parsed> parsed = job->takeFrom(m_pool, false);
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
        job->dropFrom(m_pool);
}

} // namespace svgengine
