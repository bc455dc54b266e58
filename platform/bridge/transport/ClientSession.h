#pragma once
// One WebSocket connection from a client to a bridge server, carrying one created server
// object and its groups. Synchronous calls wait for their reply with a timeout in a nested
// event loop that skips user input; events (data changes, completions, shutdown) that
// arrive meanwhile are queued and delivered in order once no call is waiting, so a sink
// is never entered inside one of the client's own calls.

#include "opcbridge_export.h"
#include "platform/bridge/transport/BridgeProtocol.h"
#include "platform/bridge/transport/BridgeSettings.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <memory>

class QWebSocket;

namespace opcbridge {

class OPCBRIDGE_EXPORT ClientSession final : public QObject, public std::enable_shared_from_this<ClientSession> {
    Q_OBJECT
public:
    explicit ClientSession(BridgeSettings settings);
    ~ClientSession() override;

    // Connects to ws(s)://host:port and authenticates. E_ACCESSDENIED for a refused token,
    // RPC_S_SERVER_UNAVAILABLE when nobody answers, RPC_E_TIMEOUT when it takes too long.
    HResult open(const QString &host, quint16 port);
    bool isConnected() const { return m_connected; }

    // Sends op with args and waits for the reply; the answer is the reply's "hr", or
    // RPC_E_DISCONNECTED / RPC_E_TIMEOUT when the peer is gone or silent.
    HResult call(const QString &op, QCborMap args, QCborMap &reply);
    // A request without a reply ("release").
    void post(const QString &op, QCborMap args);

    // Sinks by (object, cookie); held until removed, as a connection point holds them.
    void addSink(qint64 object, quint32 cookie, std::shared_ptr<opcda::Sink> sink);
    void removeSink(qint64 object, quint32 cookie);

    // Synchronous calls now waiting (nested ones counted); events wait while it is not 0.
    int waitDepth() const { return m_waitDepth; }
    const BridgeSettings &settings() const { return m_settings; }

Q_SIGNALS:
    void replyArrived(qint64 id);
    void connectionLost();

private:
    struct SinkKey {
        qint64 object;
        quint32 cookie;
        bool operator==(const SinkKey &o) const { return object == o.object && cookie == o.cookie; }
    };
    friend size_t qHash(const SinkKey &k, size_t seed) { return qHashMulti(seed, k.object, k.cookie); }

    HResult waitFor(qint64 id, int timeoutMs, QCborMap &reply);
    void onMessage(const QByteArray &bytes);
    void onDisconnected();
    void scheduleFlush();
    void flush();
    void deliver(const QCborMap &event);

    BridgeSettings m_settings;
    QWebSocket *m_socket = nullptr;
    bool m_connected = false;
    qint64 m_nextId = 1;
    QSet<qint64> m_waiting;
    QHash<qint64, QCborMap> m_replies;
    int m_waitDepth = 0;
    QList<QCborMap> m_events;
    bool m_flushPosted = false;
    QHash<SinkKey, std::shared_ptr<opcda::Sink>> m_sinks;
    // Shutdown sinks already told, so a lost connection after the server's own shutdown
    // request does not tell them twice.
    QSet<SinkKey> m_toldShutdown;
};

} // namespace opcbridge
