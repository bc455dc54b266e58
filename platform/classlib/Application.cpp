/*
 * Wraps every event delivery so an exception from any handler goes to handleException, and the
 * event is reported unhandled.
 */
#include "Application.h"

#include "Exception.h"

namespace classlib {

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handleException(std::current_exception());
    }
    return false;
}

} // namespace classlib
