#pragma once
// The one exception type of the system and the one place that shows it.

#include "classlibcore_export.h"
#include "platform/classlib/Services.h"

#include <QString>
#include <exception>
#include <functional>
#include <stdexcept>

namespace classlib {

// An error raised by our code; what() gives the UTF-8 text.
class CLASSLIBCORE_EXPORT Exception : public std::runtime_error {
public:
    explicit Exception(const QString &message);
    const QString &message() const { return m_message; }

    // The class library's "Exit": ends the program quietly.
    static Exception exit() { return Exception(QStringLiteral("Exit")); }
    bool isExit() const { return m_message == QLatin1String("Exit"); }

private:
    QString m_message;
};

// What happens to an exception that reaches a callback boundary. The default shows it
// through the UI service (caption: the application's name) and, for "Exit", quits the
// event loop with code 0 without a message.
// Another handler is registered with the services object:
// services().setHooks(ExceptionHooks{handler}).
using ExceptionHandler = std::function<void(std::exception_ptr)>;
struct CLASSLIBCORE_EXPORT ExceptionHooks {
    ExceptionHandler handler;
};
CLASSLIBCORE_EXPORT void handleException(std::exception_ptr error);

// Runs fn and hands anything it throws to handleException: use at every callback
// boundary (timers, posted events, engine and OPC callbacks) so nothing crosses Qt.
template <typename Fn> void guarded(Fn &&fn) noexcept
{
    try {
        fn();
    } catch (...) {
        handleException(std::current_exception());
    }
}

// Text of an exception_ptr for logs and messages.
CLASSLIBCORE_EXPORT QString describe(std::exception_ptr error);

} // namespace classlib
