/*
 * Connects a WebSocket to the bridge's /opcda path and sends requests that carry rising ids. Each
 * synchronous call blocks in a nested event loop until its matching reply, a timeout or a
 * disconnect ends it. Replies are kept only for ids someone is still waiting on. Events, including
 * a made-up "lost" event, are queued and flushed by a posted callback only when m_waitDepth is
 * zero. They are then dispatched to sinks looked up by object and cookie, so m_waitDepth is the
 * gate shared by the waiting and delivery paths.
 */
#include "platform/bridge/transport/ClientSession.h"

#include "platform/classlib/Exception.h"
#include "platform/classlib/Log.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace opcbridge {

using namespace opcda;

namespace {
// Reason handed to every shutdown sink that is still advised and was not yet told, when the
// connection drops.
const QString kLostReason = QStringLiteral("Связь с сервером OPC через мост потеряна");
}

ClientSession::ClientSession(BridgeSettings settings) : m_settings(std::move(settings))
{
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest);
    // Frames and whole messages above kMaxReplyBytes are refused by the socket itself, before any
    // decoding.
    m_socket->setMaxAllowedIncomingFrameSize(quint64(kMaxReplyBytes));
    m_socket->setMaxAllowedIncomingMessageSize(quint64(kMaxReplyBytes));
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, &ClientSession::onMessage);
    connect(m_socket, &QWebSocket::disconnected, this, &ClientSession::onDisconnected);
}

ClientSession::~ClientSession()
{
    // Detaching first keeps the close or abort below from running onDisconnected on a
    // half-destroyed session.
    disconnect(m_socket, nullptr, this, nullptr);
    // A connected socket gets a closing handshake; a socket in any other state is dropped at once.
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->close();
    else
        m_socket->abort();
    m_socket->deleteLater();
}

HResult ClientSession::open(const QString &host, quint16 port)
{
    QUrl url;
    url.setScheme(m_settings.tls ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setHost(host);
    url.setPort(port);
    url.setPath(QStringLiteral("/opcda"));
    if (!url.isValid())
        return E_INVALIDARG;
    if (m_settings.tls) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // The file's certificates are added to the default CA list rather than replacing it, so
        // the default roots still verify.
        if (!m_settings.caCertificateFile.isEmpty()) {
            QList<QSslCertificate> cas = ssl.caCertificates();
            cas += QSslCertificate::fromPath(m_settings.caCertificateFile);
            ssl.setCaCertificates(cas);
        }
        m_socket->setSslConfiguration(ssl);
    }

    // Tells a timeout apart from a refusal or error, which all end the loop the same way.
    bool timedOut = false;
    {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        // Any of the four signals ends the wait; only the socket state checked after the loop
        // decides the outcome.
        connect(&timer, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        connect(m_socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
        connect(m_socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
        connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), &loop, &QEventLoop::quit);
        timer.start(m_settings.connectTimeoutMs);
        // Raised during the handshake too, so events cannot be flushed inside this nested loop.
        ++m_waitDepth;
        // The token goes with the opening handshake as well as in the hello: the server then
        // counts this connection as its client's before the hello is read, and no crowd of
        // connections that never say hello can push it out meanwhile.
        QNetworkRequest request(url);
        if (!m_settings.token.isEmpty())
            request.setRawHeader("Authorization",
                                 "Bearer " + m_settings.token.toUtf8().toBase64(QByteArray::Base64UrlEncoding |
                                                                                QByteArray::OmitTrailingEquals));
        // The handshake starts only after the timer runs and every ending signal is connected, so
        // no outcome can slip past the loop.
        m_socket->open(request);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        --m_waitDepth;
    }
    // Timeout, error or early disconnect all leave the socket unconnected; it is aborted so no
    // half-open attempt lingers.
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        m_socket->abort();
        return timedOut ? RPC_E_TIMEOUT : RPC_S_SERVER_UNAVAILABLE;
    }
    // Must be set before the hello, because call refuses to send while disconnected.
    m_connected = true;

    QCborMap hello;
    hello[QStringLiteral("token")] = m_settings.token;
    hello[QStringLiteral("version")] = kProtocolVersion;
    QCborMap reply;
    // The hello goes through call, so the server's own hr for it becomes open's result.
    const HResult r = call(QStringLiteral("hello"), hello, reply);
    if (failed(r)) {
        // Cleared before the abort, so the disconnected signal finds onDisconnected's guard closed
        // and no "lost" event is queued.
        m_connected = false;
        m_socket->abort();
    }
    return r;
}

HResult ClientSession::call(const QString &op, QCborMap args, QCborMap &reply)
{
    // Cleared first, so a failing call never hands back a previous reply's content.
    reply = QCborMap();
    if (!m_connected)
        return RPC_E_DISCONNECTED;
    // Registered in m_waiting before sending, so a reply that comes back during waitFor is
    // accepted rather than dropped as late.
    const qint64 id = m_nextId++;
    // These keys overwrite any "op" or "id" entry already in args.
    args[QStringLiteral("op")] = op;
    args[QStringLiteral("id")] = id;
    m_waiting.insert(id);
    m_socket->sendBinaryMessage(encodeMessage(args));
    return waitFor(id, m_settings.callTimeoutMs, reply);
}

void ClientSession::post(const QString &op, QCborMap args)
{
    // Dropped silently when disconnected: there is no result to report.
    if (!m_connected)
        return;
    args[QStringLiteral("op")] = op;
    m_socket->sendBinaryMessage(encodeMessage(args));
}

HResult ClientSession::waitFor(qint64 id, int timeoutMs, QCborMap &reply)
{
    // A sink or a timer inside the nested loop may drop the last proxy.
    const auto self = shared_from_this();
    bool timedOut = false;
    // Counted even when no loop runs, so the decrement below always pairs with it.
    ++m_waitDepth;
    // The loop is skipped when an inner nested wait already stored this reply, or when the
    // connection is gone.
    if (!m_replies.contains(id) && m_connected) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        // Replies for other ids only get stored. For example, an outer call's answer arriving
        // inside an inner call's loop waits in m_replies until the outer loop resumes.
        connect(this, &ClientSession::replyArrived, &loop, [&](qint64 got) {
            if (got == id)
                loop.quit();
        });
        // A lost connection ends the wait at once instead of running out the timer.
        connect(this, &ClientSession::connectionLost, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    --m_waitDepth;
    // Once removed, a reply that turns up later for this id is dropped in onMessage.
    m_waiting.remove(id);
    HResult r;
    if (m_replies.contains(id)) {
        reply = m_replies.take(id);
        // A reply without a usable "hr" yields E_FAIL.
        r = toInt32(reply.value(QStringLiteral("hr")), E_FAIL);
    } else {
        r = m_connected ? RPC_E_TIMEOUT : RPC_E_DISCONNECTED;
    }
    // Only the outermost wait starts the flush of events held back while calls were nested.
    if (m_waitDepth == 0 && !m_events.isEmpty())
        scheduleFlush();
    return r;
}

void ClientSession::onMessage(const QByteArray &bytes)
{
    QCborMap message;
    QString why;
    // Messages fail decoding when malformed or when they exceed kMaxReplyItems.
    if (!decodeMessage(bytes, message, kMaxReplyItems, &why)) {
        // A peer that speaks something else cannot be trusted with the rest either.
        classlib::logMessage(
            classlib::Severity::Warning, QStringLiteral("bridge"),
            QStringLiteral("%1 from %2; connection closed").arg(why, m_socket->peerAddress().toString()));
        m_socket->abort();
        // Called directly so the loss is queued now; the later disconnected signal then meets the
        // m_connected guard and adds nothing.
        onDisconnected();
        return;
    }
    const QString op = message.value(QStringLiteral("op")).toString();
    if (op == QLatin1String("reply")) {
        // A missing id becomes -1, which is never issued since ids start at 1, so such a reply is
        // discarded.
        const qint64 id = toInt64(message.value(QStringLiteral("id")), -1);
        if (!m_waiting.contains(id))
            return; // late answer of a call that timed out
        m_replies.insert(id, message);
        Q_EMIT replyArrived(id);
    } else if (op == QLatin1String("event")) {
        // Events are never delivered here; the queue keeps their arrival order for flush.
        m_events.append(message);
        scheduleFlush();
    }
}

void ClientSession::onDisconnected()
{
    // Runs once per connection, although both the socket signal and a decode failure reach it.
    if (!m_connected)
        return;
    m_connected = false;
    QCborMap lost;
    lost[QStringLiteral("kind")] = QStringLiteral("lost");
    // Queued behind events that arrived earlier, so sinks receive pending data before the loss.
    m_events.append(lost);
    Q_EMIT connectionLost();
    scheduleFlush();
}

void ClientSession::scheduleFlush()
{
    // One posted flush at a time. With no application object there is nothing to post to, and
    // events stay queued.
    if (m_flushPosted || !QCoreApplication::instance())
        return;
    m_flushPosted = true;
    // Posted to the application object so that a sink dropping the last proxy does not
    // destroy this session inside one of its own slots.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak = weak_from_this()] {
            // The weak pointer makes the posted callback do nothing if the session was destroyed
            // before it ran.
            if (auto self = weak.lock())
                self->flush();
        },
        Qt::QueuedConnection);
}

void ClientSession::flush()
{
    // Cleared first, so events queued during delivery can post a new flush.
    m_flushPosted = false;
    const auto self = shared_from_this();
    // The depth is rechecked each round. A sink that makes a synchronous call stops this loop, and
    // the rest is flushed when that call's outermost wait ends.
    while (m_waitDepth == 0 && !m_events.isEmpty()) {
        const QCborMap event = m_events.takeFirst();
        classlib::guarded([&] { deliver(event); });
    }
}

void ClientSession::addSink(qint64 object, quint32 cookie, std::shared_ptr<Sink> sink)
{
    // Adding under an existing object and cookie replaces the earlier sink.
    m_sinks.insert({object, cookie}, std::move(sink));
}

void ClientSession::removeSink(qint64 object, quint32 cookie)
{
    m_sinks.remove({object, cookie});
    // Forgotten as well, so a sink advised again under the same key can be told of shutdown again.
    m_toldShutdown.remove({object, cookie});
}

void ClientSession::deliver(const QCborMap &event)
{
    const QString kind = event.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("lost")) {
        // Every shutdown sink still advised hears once that the server is gone.
        QList<std::pair<SinkKey, std::shared_ptr<ShutdownSink>>> told;
        // Collected first and called afterwards, because a sink's reaction may add or remove
        // entries in m_sinks.
        for (auto it = m_sinks.cbegin(); it != m_sinks.cend(); ++it) {
            if (m_toldShutdown.contains(it.key()))
                continue;
            if (auto s = std::dynamic_pointer_cast<ShutdownSink>(it.value()))
                told.append({it.key(), s});
        }
        // The hash order is replaced by object, then cookie; for example (1,5), (1,7), (2,1).
        std::sort(told.begin(), told.end(), [](const auto &a, const auto &b) {
            return a.first.object != b.first.object ? a.first.object < b.first.object : a.first.cookie < b.first.cookie;
        });
        for (const auto &entry : told) {
            // Not a structured binding: clang before 16 cannot capture one in the lambda.
            const SinkKey &key = entry.first;
            const auto &sink = entry.second;
            if (!m_sinks.contains(key) || m_toldShutdown.contains(key))
                continue; // unadvised by an earlier sink's reaction
            // Marked before the call, so delivery re-entered from the sink does not tell it twice.
            m_toldShutdown.insert(key);
            classlib::guarded([&] { sink->shutdownRequest(kLostReason); });
        }
        return;
    }

    const SinkKey key{toInt64(event.value(QStringLiteral("obj"))), toUInt32(event.value(QStringLiteral("cookie")))};
    // Unadvised before delivery: not delivered.
    const std::shared_ptr<Sink> sink = m_sinks.value(key);
    if (!sink)
        return;
    if (kind == QLatin1String("shutdown")) {
        auto s = std::dynamic_pointer_cast<ShutdownSink>(sink);
        // A server shutdown event is ignored for a sink already told, for example after a "lost"
        // event.
        if (!s || m_toldShutdown.contains(key))
            return;
        m_toldShutdown.insert(key);
        s->shutdownRequest(event.value(QStringLiteral("reason")).toString());
        return;
    }
    auto data = std::dynamic_pointer_cast<DataCallback>(sink);
    if (!data)
        return;
    const quint32 transactionId = toUInt32(event.value(QStringLiteral("transactionId")));
    const quint32 groupHandle = toUInt32(event.value(QStringLiteral("groupHandle")));
    const HResult masterQuality = toInt32(event.value(QStringLiteral("masterQuality")));
    const HResult masterError = toInt32(event.value(QStringLiteral("masterError")));
    // Items are decoded for every data kind, though cancelComplete passes none of them on.
    const QList<ItemState> items = decodeList<ItemState>(event.value(QStringLiteral("items")), decodeItemState);
    // Kinds other than these four are dropped without notice.
    if (kind == QLatin1String("dataChange"))
        data->onDataChange(transactionId, groupHandle, masterQuality, masterError, items);
    else if (kind == QLatin1String("readComplete"))
        data->onReadComplete(transactionId, groupHandle, masterQuality, masterError, items);
    else if (kind == QLatin1String("writeComplete"))
        data->onWriteComplete(transactionId, groupHandle, masterError, items);
    else if (kind == QLatin1String("cancelComplete"))
        data->onCancelComplete(transactionId, groupHandle);
}

} // namespace opcbridge
