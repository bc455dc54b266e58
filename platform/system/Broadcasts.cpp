/*
 * Gives the process a broadcaster to post its announcements through. A broadcaster registered with
 * the services object wins; otherwise a default made once emits session-bus signals, or does
 * nothing when no bus is configured and connected.
 */
#include "Broadcasts.h"

#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>

#include <memory>

namespace ulvsystem {

void DBusBroadcaster::post(const QString &message, qint32 wParam, qint32 lParam)
{
    if (!m_connection.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(BroadcastPath, BroadcastInterface, message);
    signal << wParam << lParam;
    m_connection.send(signal); // queued; a listener that is slow or gone does not hold us
}

bool sessionBusConfigured()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // This only checks that the socket path exists, not that a bus answers there; the connection
    // is tested again before use.
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
}

namespace {
class SilentBroadcaster final : public Broadcaster {
public:
    void post(const QString &, qint32, qint32) override {}
};

Broadcaster &defaultBroadcaster()
{
    // Made on first use; the connection is Qt's shared session connection.
    static std::unique_ptr<Broadcaster> instance = []() -> std::unique_ptr<Broadcaster> {
        if (sessionBusConfigured()) {
            QDBusConnection bus = QDBusConnection::sessionBus();
            if (bus.isConnected())
                return std::make_unique<DBusBroadcaster>(bus);
        }
        // The default is chosen once per process, so a bus that appears later is never used.
        return std::make_unique<SilentBroadcaster>();
    }();
    return *instance;
}
} // namespace

Broadcaster &broadcaster()
{
    Broadcaster *registered = classlib::services().get<Broadcaster>();
    // The services object is asked on every call, so a broadcaster registered later takes over
    // from the default.
    return registered ? *registered : defaultBroadcaster();
}

} // namespace ulvsystem
