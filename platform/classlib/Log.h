#pragma once
// One diagnostics channel for every layer.
//
// Developer traces go through Qt logging categories (qCDebug(lcTrace) ...). Trace markers
// of the load ("START", "new TFormSvg", the window numbers) are debug messages of
// "ulv.trace", off unless switched on (QT_LOGGING_RULES="ulv.trace.debug=true", as the
// benchmarks do). The other categories show warnings and above by default.
//
// What the operator or a support engineer may need to see later goes to the message log
// of the services object: a tag (the part that speaks: "opc", "shell", ...), a severity and
// a text. It keeps the last entries in memory for the windows that will show them, and
// copies each entry to the "ulv.log" category. It knows nothing of widgets.
//
// Every category is named "ulv.<part>" and declared with a default level (warnings, or
// info for traces), so a normal run prints nothing and rules switch debug on per part.

#include "classlibcore_export.h"
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

// The categories are functions every library calls: part of the library's face.
#pragma GCC visibility push(default)
Q_DECLARE_LOGGING_CATEGORY(lcTrace)   // "ulv.trace": load markers and timings; off by default
Q_DECLARE_LOGGING_CATEGORY(lcOpc)     // "ulv.opc": OPC client, groups, items
Q_DECLARE_LOGGING_CATEGORY(lcLive)    // "ulv.live": live bindings, rules, animation
Q_DECLARE_LOGGING_CATEGORY(lcShell)   // "ulv.shell": project, windows, settings
Q_DECLARE_LOGGING_CATEGORY(lcPanels)  // "ulv.panels": SVG and schematic panels
Q_DECLARE_LOGGING_CATEGORY(lcBridge)  // "ulv.bridge": OPC bridge sessions; info on (the server's own log)
Q_DECLARE_LOGGING_CATEGORY(lcMessage) // "ulv.log": copies of the message log's entries
#pragma GCC visibility pop

namespace classlib {

enum class Severity { Info, Warning, Error };

struct CLASSLIBCORE_EXPORT LogEntry {
    double time = 0; // TDateTime of the application clock
    Severity severity = Severity::Info;
    QString tag;
    QString text;
};

class CLASSLIBCORE_EXPORT MessageLog : public QObject {
    Q_OBJECT
public:
    // At most this many entries are kept; the oldest go first.
    static constexpr int Capacity = 2000;

    void write(Severity severity, const QString &tag, const QString &text);
    const QList<LogEntry> &entries() const { return m_entries; }
    void clear() { m_entries.clear(); }

Q_SIGNALS:
    void written(const classlib::LogEntry &entry);

private:
    QList<LogEntry> m_entries;
};

// Writes to the message log of the current services object.
CLASSLIBCORE_EXPORT void logMessage(Severity severity, const QString &tag, const QString &text);

// What ULV_CHECK writes: an error tagged "check" naming the condition, the file (from the
// source root) and the line.
void logFailedCheck(const char *condition, const char *file, int line);

} // namespace classlib

// A soft check for a state that means a bug: when cond is false the message log gets the
// condition with its file and line, and action runs (return, return false, continue, ...).
// The program goes on, as it would have silently before.
#define ULV_CHECK(cond, action)                                                                                        \
    if (Q_LIKELY(cond)) {                                                                                              \
    } else {                                                                                                           \
        ::classlib::logFailedCheck(#cond, __FILE__, __LINE__);                                                         \
        action;                                                                                                        \
    }
