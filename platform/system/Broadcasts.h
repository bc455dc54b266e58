#pragma once
// The workstation's announcements to other programs of the desktop session. Each is a
// D-Bus signal on the session bus, named after the message it stands for, carrying the
// message's two parameters (docs/dbus.md). Without a session bus nothing is sent and
// nothing fails: the announcements are a courtesy to listeners, not a duty.

#include "platform/classlib/Services.h"

#include <QDBusConnection>
#include <QList>
#include <QString>

namespace ulvsystem {

// Signal names (the registered window message names of the original design).
inline const QString MsgUlvenorLoaded = QStringLiteral("WM_ULVENOR_LOADED");
inline const QString MsgOnUserLogon = QStringLiteral("WM_ON_USER_LOGON");
// Where the signals come from.
inline const QString BroadcastPath = QStringLiteral("/ru/zov/Ulvenor");
inline const QString BroadcastInterface = QStringLiteral("ru.zov.Ulvenor.Broadcast");

class Broadcaster {
public:
    virtual ~Broadcaster() = default;
    // Sends the message to every listener; never blocks and never throws.
    virtual void post(const QString &message, qint32 wParam, qint32 lParam) = 0;
};

// Emits the signals on one bus connection; nothing when the connection is not connected.
class DBusBroadcaster final : public Broadcaster {
public:
    explicit DBusBroadcaster(const QDBusConnection &connection) : m_connection(connection) {}
    void post(const QString &message, qint32 wParam, qint32 lParam) override;

private:
    QDBusConnection m_connection;
};

// Keeps what was posted; for tests.
class RecordingBroadcaster final : public Broadcaster {
public:
    struct Post {
        QString message;
        qint32 wParam;
        qint32 lParam;
        bool operator==(const Post &) const = default;
    };
    void post(const QString &message, qint32 wParam, qint32 lParam) override
    {
        posts.append({message, wParam, lParam});
    }
    QList<Post> posts;
};

// True when a session bus is named by the environment ($DBUS_SESSION_BUS_ADDRESS, or the
// standard socket $XDG_RUNTIME_DIR/bus). Without one the bus is not asked at all, so no
// helper program is auto-launched on a headless machine.
bool sessionBusConfigured();

// The process's broadcaster: the session bus when one is configured and reachable, else a
// silent one. Another is registered with the services object: services().set<Broadcaster>().
Broadcaster &broadcaster();

} // namespace ulvsystem
