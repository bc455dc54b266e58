/*
 * Defines the logging categories with their default levels and the write path of the message log.
 * MessageLog::write stamps each entry with appClock().now(), copies it to "ulv.log" at the Qt
 * level that matches its severity, stores it in a bounded in-memory list and then emits written.
 * logMessage routes to the message log of services(), and logFailedCheck, which ULV_CHECK calls,
 * shortens the file path and logs an Error tagged "check".
 */
#include "platform/classlib/Log.h"

#include "platform/classlib/Clock.h"
#include "platform/classlib/Services.h"

// The third argument is the lowest level a category shows by default: info for trace and bridge,
// warnings for the rest.
Q_LOGGING_CATEGORY(lcTrace, "ulv.trace", QtInfoMsg)
Q_LOGGING_CATEGORY(lcOpc, "ulv.opc", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLive, "ulv.live", QtWarningMsg)
Q_LOGGING_CATEGORY(lcShell, "ulv.shell", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPanels, "ulv.panels", QtWarningMsg)
Q_LOGGING_CATEGORY(lcBridge, "ulv.bridge", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMessage, "ulv.log", QtWarningMsg)

namespace classlib {

void MessageLog::write(Severity severity, const QString &tag, const QString &text)
{
    LogEntry entry{appClock().now(), severity, tag, text};
    switch (severity) {
    case Severity::Info:
        qCInfo(lcMessage).noquote() << tag << text;
        break;
    case Severity::Warning:
        qCWarning(lcMessage).noquote() << tag << text;
        break;
    case Severity::Error:
        qCCritical(lcMessage).noquote() << tag << text;
        break;
    }
    // The oldest entry is dropped before appending, so the list never passes Capacity: with 2000
    // entries held, the next write removes the first and the count stays 2000. The signal fires
    // after the append, so a slot already sees the entry in entries().
    if (m_entries.size() >= Capacity)
        m_entries.removeFirst();
    m_entries.append(entry);
    Q_EMIT written(entry);
}

void logMessage(Severity severity, const QString &tag, const QString &text)
{
    services().messageLog().write(severity, tag, text);
}

void logFailedCheck(const char *condition, const char *file, int line)
{
    // The source root as the compiler spells it: this file's own path without its place.
    const QLatin1String self(__FILE__), place("platform/classlib/Log.cpp");
    // With __FILE__ "/src/platform/classlib/Log.cpp" the root is "/src/", and a file
    // "/src/app/main.cpp" is logged as "app/main.cpp". When __FILE__ does not end with the
    // expected place, the root is empty and every path is logged whole.
    const QLatin1String root = self.endsWith(place) ? self.chopped(place.size()) : QLatin1String();
    QLatin1String path(file);
    if (!root.isEmpty() && path.startsWith(root))
        path = path.sliced(root.size());
    logMessage(Severity::Error, QStringLiteral("check"),
               QStringLiteral("Check failed: %1 (%2:%3)").arg(QLatin1String(condition), path).arg(line));
}

} // namespace classlib
