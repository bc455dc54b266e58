#include "platform/classlib/Log.h"

#include "platform/classlib/Clock.h"
#include "platform/classlib/Services.h"

Q_LOGGING_CATEGORY(lcTrace, "ulv.trace", QtInfoMsg)
Q_LOGGING_CATEGORY(lcOpc, "ulv.opc", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLive, "ulv.live", QtWarningMsg)
Q_LOGGING_CATEGORY(lcShell, "ulv.shell", QtWarningMsg)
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
    if (m_entries.size() >= Capacity)
        m_entries.removeFirst();
    m_entries.append(entry);
    Q_EMIT written(entry);
}

void logMessage(Severity severity, const QString &tag, const QString &text)
{
    services().messageLog().write(severity, tag, text);
}

} // namespace classlib
