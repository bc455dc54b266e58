/*
 * Turns a caught exception into text and routes it at callback boundaries: handleException hands
 * it to the handler registered in the services hooks, or else to the default, which ends the event
 * loop for an "Exit" and otherwise shows the message; a failure while showing is only logged.
 */
#include "Exception.h"
#include "FailureExit.h"

#include "ApplicationFace.h"
#include "UiServices.h"

#include <QCoreApplication>

namespace classlib {

Exception::Exception(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}

QString describe(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const Exception &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
    // Reached only for a null pointer, which yields an empty text.
    return {};
}

namespace {
void defaultHandler(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Exception &e) {
        if (e.isExit()) {
            // A FailureExit ends the program with code 1; a plain Exception::exit() ends it with
            // 0.
            QCoreApplication::exit(FailureExit::exitCodeOf(e));
            return;
        }
        ui().showMessage(MessageKind::Error, applicationTitle(), e.message());
    } catch (...) {
        ui().showMessage(MessageKind::Error, applicationTitle(), describe(error));
    }
}
} // namespace

void handleException(std::exception_ptr error)
{
    if (!error)
        return;
    try {
        if (const ExceptionHandler &handler = services().hooks<ExceptionHooks>().handler)
            handler(error);
        else
            defaultHandler(error);
    } catch (...) {
        // The display itself failed: nothing sensible is left to do but carry on.
        qCCritical(lcMessage).noquote() << "An error could not be shown:" << describe(error);
    }
}

// The "Exit" message makes isExit() true, so the default handler quits without showing anything.
FailureExit::FailureExit() : Exception(QStringLiteral("Exit")) {}

FailureExit::~FailureExit() = default;

int FailureExit::exitCodeOf(const Exception &exit)
{
    return dynamic_cast<const FailureExit *>(&exit) ? 1 : 0;
}

} // namespace classlib
