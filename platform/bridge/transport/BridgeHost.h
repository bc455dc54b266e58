#pragma once
// The server side of the OPC bridge: accepts WebSocket clients, checks their token, and
// serves each one the servers of this computer's registry (created in this process), one
// object table per connection. A connection that closes releases everything it created.

#include "opcbridge_export.h"
#include "platform/bridge/transport/BridgeSettings.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

class QHostAddress;
class QTimer;
class QWebSocketServer;

namespace classlib {
class ManualClock;
}
namespace opcda {
class SimDevice;
}

namespace opcbridge {

class HostSession;

class OPCBRIDGE_EXPORT BridgeHost final : public QObject {
    Q_OBJECT
public:
    explicit BridgeHost(BridgeSettings settings, QObject *parent = nullptr);
    ~BridgeHost() override;

    // Listens on the configured address; port 0 takes a free one. TLS when a certificate
    // and key are configured. False with a message when it cannot (no token, bad
    // certificate, port taken).
    bool listen(quint16 port, QString *error);
    quint16 port() const;
    bool isSecure() const { return m_secure; }
    int sessionCount() const;
    // The most bytes waiting to be written to one peer.
    qint64 largestSendQueue() const;

    // Test runs only: the "test.*" requests drive this manual clock and these simulated
    // devices. Off unless set.
    void enableTestControl(classlib::ManualClock *clock, QHash<QString, std::shared_ptr<opcda::SimDevice>> devices);
    bool testControlEnabled() const { return m_clock != nullptr; }
    classlib::ManualClock *testClock() const { return m_clock; }
    std::shared_ptr<opcda::SimDevice> testDevice(const QString &progId) const;
    void tickTestDevices();

    // Closes the connections that have not said hello within kHelloTimeoutMs.
    void checkWaitingPeers();
    // "opcbridged: refused <peer>: <why>", at most kMaxRefusalLinesPerSecond a second.
    void logRefusal(const QString &peer, const QString &why);

    // A connection that has not said hello yet, as the admission rule sees it: every such
    // one is silent, as a hello is answered at once.
    struct WaitingPeer {
        QString address; // admissionKey
        qint64 sinceMs = 0;
    };
    // What places are counted under: the IPv4 address (also when mapped into IPv6), or the
    // /64 prefix of an IPv6 address.
    static QString admissionKey(const QHostAddress &address);
    // Whom a new connection from address displaces among the waiting ones: the index of the
    // oldest peer of its own address when that address has kMaxUnauthenticatedPerAddress
    // waiting, else, when kMaxUnauthenticatedPeers wait, of the oldest peer of the addresses
    // holding the most; kAdmit when there is room.
    static constexpr int kAdmit = -1;
    static int admissionVictim(const QList<WaitingPeer> &waiting, const QString &address);

private:
    void onNewConnection();

    BridgeSettings m_settings;
    QWebSocketServer *m_server = nullptr;
    bool m_secure = false;
    QList<QPointer<HostSession>> m_sessions;
    QTimer *m_silenceCheck = nullptr;
    qint64 m_logWindowStartMs = 0;
    int m_logLinesInWindow = 0;
    qint64 m_logLinesHeld = 0;
    classlib::ManualClock *m_clock = nullptr;
    QHash<QString, std::shared_ptr<opcda::SimDevice>> m_devices;
};

} // namespace opcbridge
