#pragma once
// SVG files read and parsed, and their element trees made, on worker threads while the GUI
// thread builds the windows that show them. A view that is given one of these files takes its parse instead of reading
// the file again; each parse is taken once. Kept in the services object while a load runs.

#include "platform/classlib/AheadJob.h"
#include "platform/svgengine/SvgDocument.h"
#include "svgengine_export.h"

#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <deque>
#include <map>
#include <memory>
#include <optional>

namespace svgengine {

class SVGENGINE_EXPORT SvgPrefetch {
public:
    // What loadFromFile would have given for the file.
    struct Parsed {
        SvgDocument document;
        bool ok = false;
        QString error;
    };

    SvgPrefetch();
    // Waits for the parses running; those not started are dropped.
    ~SvgPrefetch();
    SvgPrefetch(const SvgPrefetch &) = delete;
    SvgPrefetch &operator=(const SvgPrefetch &) = delete;

    // Queues the files, in the order they will be asked for. Only a few are parsed ahead of
    // the taker, so the parses waiting add little to the memory of the load.
    void prefetch(const QStringList &fileNames);
    // The parse of that file (waited for when it is running); nothing when the file was not
    // queued, or is queued but not yet started (the caller reads it, as it would anyway).
    std::optional<Parsed> take(const QString &fileName);
    // Drops what was not taken.
    void clear();

    // Parses kept ahead of the taker.
    static constexpr int kAhead = 4;

private:
    using Job = classlib::AheadJob<Parsed>;
    static QString keyOf(const QString &fileName);
    void startMore();

    std::deque<QString> m_queue;
    std::map<QString, std::shared_ptr<Job>> m_jobs;
    QThreadPool m_pool;
};

} // namespace svgengine
