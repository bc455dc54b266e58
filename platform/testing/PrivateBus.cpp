/*
 * Starts a session dbus-daemon as a child process and keeps the address it prints. The destructor
 * kills it and waits up to 5 s.
 */
#include "platform/testing/PrivateBus.h"

#include <QStandardPaths>

namespace testenv {

PrivateBus::PrivateBus()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return;
    m_process.start(daemon,
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_process.waitForStarted(10000))
        return;
    // Reads until a whole line is buffered, waiting up to 10 s each time; when output stops first,
    // address takes what partial text there is.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
    }
    address = QString::fromUtf8(m_process.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

} // namespace testenv
