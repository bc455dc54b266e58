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

QString applicationTitle()
{
    const auto *app = qobject_cast<const Application *>(QCoreApplication::instance());
    return app && !app->title().isEmpty() ? app->title() : QCoreApplication::applicationName();
}

} // namespace classlib
