/*
 * Serves this process's opcda servers to remote peers over WebSocket, optionally with TLS.
 * BridgeHost accepts each connection as a HostSession and limits, per address key, how many silent
 * peers may wait. A HostSession accepts only a "hello" carrying the token and protocol version at
 * first. After that it dispatches each CBOR request by its "op" name through a static handler
 * table to the object named by "obj", and answers with a reply keyed by the request's id. Advised
 * relay sinks turn server callbacks into "event" messages, and subscription reports are merged
 * while the peer's send queue is long. Ending a session unadvises its sinks and drops its objects,
 * and a one-second timer refuses peers still silent past the hello deadline.
 */
#include "platform/bridge/transport/BridgeHost.h"

#include "platform/bridge/transport/BridgeProtocol.h"
#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Log.h"
#include "platform/opcda/ServerRegistry.h"
#include "platform/opcda/SimulatedServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

namespace opcbridge {

using namespace opcda;
using classlib::Variant;

namespace {

// Compares without leaking through timing how much of the token matched.
bool sameToken(const QString &given, const QString &expected)
{
    // Both strings are hashed first, so the loop always runs over two digests of equal, fixed
    // length whatever the inputs' lengths are. OR-ing each byte difference collects any mismatch
    // without leaving the loop early.
    const QByteArray a = QCryptographicHash::hash(given.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(expected.toUtf8(), QCryptographicHash::Sha256);
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    // An empty expected token matches nothing, not even an empty given one, so a host whose token
    // is empty can never authenticate anyone.
    return diff == 0 && !expected.isEmpty();
}

// An event carrying item states ("dataChange", "readComplete", "writeComplete", ...).
QCborMap itemsEvent(const QString &kind, qint64 object, quint32 cookie, quint32 tid, quint32 group, HResult mq,
                    HResult me, const QList<ItemState> &items)
{
    // The "op" field is not set here; sendEvent and sendHeldReports add it. Subscription reports
    // pass 0 as the transaction id.
    QCborMap e;
    e[QStringLiteral("kind")] = kind;
    e[QStringLiteral("obj")] = object;
    e[QStringLiteral("cookie")] = cookie;
    e[QStringLiteral("transactionId")] = tid;
    e[QStringLiteral("groupHandle")] = group;
    e[QStringLiteral("masterQuality")] = mq;
    e[QStringLiteral("masterError")] = me;
    e[QStringLiteral("items")] = encodeList(items, encodeItemState);
    return e;
}

// The token a client sent with its opening handshake ("Authorization: Bearer <base64url>").
QString handshakeToken(const QWebSocket &socket)
{
    // A missing header gives an empty array, which fails the prefix test below, so the result is
    // an empty token that sameToken never accepts.
    const QByteArray value = socket.request().rawHeader("Authorization");
    static const QByteArray scheme = QByteArrayLiteral("Bearer ");
    if (!value.startsWith(scheme))
        return {};
    // The text after "Bearer " is decoded as unpadded base64url and read as UTF-8; for example
    // "Bearer YWJj" gives "abc".
    return QString::fromUtf8(QByteArray::fromBase64(value.mid(scheme.size()),
                                                    QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

// One accepted peer connection, from the opening handshake to its end. It owns its socket, answers
// the hello and then requests, keeps the objects and advises the peer created, and holds back
// subscription reports while the peer falls behind. When the session ends it deletes itself with
// deleteLater; BridgeHost deletes any sessions still alive when it is destroyed.
class HostSession final : public QObject {
    Q_OBJECT
public:
    // Everything the admission rule needs (address key, start time, handshake token check) is
    // fixed here, before any message is read.
    HostSession(BridgeHost *host, QWebSocket *socket, QString token)
        : m_host(host), m_socket(socket), m_token(std::move(token)), m_startedMs(classlib::appClock().monotonicMs())
    {
        // Parenting ties the socket's lifetime to the session's, so the deleteLater in end() frees
        // both.
        m_socket->setParent(this);
        // Until the hello is through, a peer may send only the hello: nothing it sends can
        // make the server hold more than this.
        m_socket->setMaxAllowedIncomingFrameSize(quint64(kMaxHelloBytes));
        // These limits are raised to kMaxMessageBytes only after a good hello.
        m_socket->setMaxAllowedIncomingMessageSize(quint64(kMaxHelloBytes));
        // The key groups IPv4 peers by address and IPv6 peers by /64 prefix, so all peers of one
        // network prefix share one count.
        m_address = BridgeHost::admissionKey(m_socket->peerAddress());
        m_peer = QStringLiteral("%1:%2").arg(m_socket->peerAddress().toString()).arg(m_socket->peerPort());
        // The handshake token only decides holdsPlace; authentication still needs the token sent
        // in the hello.
        m_presentedToken = sameToken(handshakeToken(*m_socket), m_token);
        connect(m_socket, &QWebSocket::binaryMessageReceived, this,
                [this](const QByteArray &b) { classlib::guarded([&] { onMessage(b); }); });
        // The protocol is binary only, so any text frame ends the session as a policy violation.
        connect(m_socket, &QWebSocket::textMessageReceived, this,
                [this](const QString &) { refuse(QStringLiteral("text frame")); });
        // A disconnect from either side runs end(), which does nothing after its first call.
        connect(m_socket, &QWebSocket::disconnected, this, &HostSession::end);
        // Once the socket's queue has drained to kSendQueueCoalesceBytes or less, held reports are
        // flushed. A peer that catches up therefore gets the latest states without waiting for the
        // next report.
        connect(m_socket, &QWebSocket::bytesWritten, this, [this] {
            if (!m_held.isEmpty() && m_socket->bytesToWrite() <= kSendQueueCoalesceBytes)
                sendHeldReports();
        });
    }

    // Deletion by BridgeHost's destructor can come without end(), so the sinks are unadvised here
    // as well. After end() has run, the lists are already empty.
    ~HostSession() override { releaseAll(); }

    bool isAuthenticated() const { return m_authenticated; }
    bool isEnded() const { return m_ended; }
    // A session is waiting from construction until either a good hello or its end.
    bool isWaiting() const { return !m_authenticated && !m_ended; }
    // Waiting without the right token in its opening handshake: only such a peer takes one
    // of the places before the hello, so a crowd of them never pushes the client out.
    bool holdsPlace() const { return isWaiting() && !m_presentedToken; }
    // Monotonic time of acceptance; used for the hello deadline and to pick the oldest waiting
    // peer for refusal.
    qint64 startedMs() const { return m_startedMs; }
    // Bytes handed to the socket that the peer has not taken yet.
    qint64 sendQueueBytes() const { return m_ended ? 0 : m_socket->bytesToWrite(); }
    // What the admission rule counts the peer under (BridgeHost::admissionKey).
    const QString &address() const { return m_address; }

    // Called by the relay sinks; the server queued the call, so it never runs inside ours.
    void sendEvent(QCborMap event)
    {
        // Once the session has ended or the socket has left the connected state, events are
        // dropped, not queued.
        if (!isOpen())
            return;
        event[QStringLiteral("op")] = QStringLiteral("event");
        // Going through send() flushes held reports first and applies the send queue limit.
        send(encodeMessage(event));
    }

    // A subscription report: sent at once while the peer keeps up. While more than
    // kSendQueueCoalesceBytes wait for it, the report is held instead, each item keeping
    // only its latest state, as a server does for a slow client; what is held goes before
    // any other message, so the peer never sees an older value after a newer one.
    void sendReport(qint64 object, quint32 cookie, quint32 group, HResult mq, HResult me, const QList<ItemState> &items)
    {
        if (!isOpen())
            return;
        // A report goes straight out only when nothing is held. Otherwise it would overtake older
        // held states of the same items.
        if (m_held.isEmpty() && m_socket->bytesToWrite() <= kSendQueueCoalesceBytes) {
            sendEvent(itemsEvent(QStringLiteral("dataChange"), object, cookie, 0, group, mq, me, items));
            return;
        }
        // Held reports are matched by object and cookie, that is one per advise, with a linear
        // search.
        auto held = std::find_if(m_held.begin(), m_held.end(),
                                 [&](const HeldReport &h) { return h.object == object && h.cookie == cookie; });
        if (held == m_held.end())
            held = m_held.insert(m_held.end(), HeldReport{object, cookie, group, {}, {}});
        // The group handle of the latest report replaces any earlier one.
        held->group = group;
        for (const ItemState &s : items) {
            // A handle keeps the position where it was first held; later states replace its value
            // but do not move it. For example, with handles [3,7] held, a report for 7 and 9 gives
            // order [3,7,9], and 7 holds the new state.
            if (!held->items.contains(s.clientHandle))
                held->order.append(s.clientHandle);
            held->items.insert(s.clientHandle, s);
        }
    }

    void refuse(const QString &why)
    {
        // A second refusal, or a refusal after a disconnect, does nothing, so it is logged at most
        // once.
        if (m_ended)
            return;
        // The token is never part of the message.
        m_host->logRefusal(m_peer, why);
        // The reason text goes to the peer in the close frame; end() then releases everything at
        // once, without waiting for the close to complete.
        m_socket->close(QWebSocketProtocol::CloseCodePolicyViolated, why);
        end();
    }

private:
    // One successful advise. It is recorded so that unadvise, release and end can call
    // point->unadvise with the cookie. kind keeps the request's own name ("shutdown" or "data"),
    // and unadvise matches against it.
    struct Advised {
        qint64 object;
        QString kind;
        quint32 cookie;
        std::shared_ptr<ConnectionPoint> point;
    };

    // One request: its name, its map and the outputs of the reply.
    struct Call {
        // All members are references: a Call lives only during one handler call in onMessage,
        // where op, m and out are local variables.
        const QString &op;
        const QCborMap &m;
        QCborMap &out;
        // A missing key gives an undefined QCborValue. For example, addGroup's toBool(true) on an
        // absent "active" yields true.
        QCborValue arg(const char *key) const { return m.value(QLatin1String(key)); }
    };
    using Handler = HResult (*)(HostSession &, const Call &);
    static const QHash<QString, Handler> &handlers();
    static const QHash<QString, Handler> &testHandlers();

    // Both checks are needed: m_ended covers a session already ended while the socket is still
    // open, and the socket state covers a peer gone before end() has run.
    bool isOpen() const { return !m_ended && m_socket->state() == QAbstractSocket::ConnectedState; }

    // Every message but a held report goes this way.
    void send(const QByteArray &message)
    {
        // Flushing first keeps held reports ahead of everything sent later, including replies.
        sendHeldReports();
        m_socket->sendBinaryMessage(message);
        const qint64 waiting = m_socket->bytesToWrite();
        // The backlog is measured after queueing. Beyond kMaxSendQueueBytes the peer is taken as
        // not reading and is cut off; the m_ended test keeps a session that has already ended from
        // being ended a second time.
        if (waiting <= kMaxSendQueueBytes || m_ended)
            return;
        classlib::logMessage(classlib::Severity::Warning, QStringLiteral("bridge"),
                             QStringLiteral("dropped %1: not reading, %2 bytes waiting").arg(m_peer).arg(waiting));
        // abort drops the queued bytes at once, where close would try to deliver them first.
        m_socket->abort();
        end();
    }

    void sendHeldReports()
    {
        // std::exchange empties m_held before the loop, so the loop walks a detached list.
        // Messages go through sendBinaryMessage directly because send() would call this function
        // again.
        for (const HeldReport &h : std::exchange(m_held, {})) {
            QList<ItemState> items;
            items.reserve(h.order.size());
            // The master codes are recomputed from the merged states, since these may come from
            // several reports. Each becomes S_FALSE when any item's quality bits under the mask
            // 0xC0 differ from quality::Good, or when any item carries an error.
            HResult mq = S_OK, me = S_OK;
            for (const quint32 handle : h.order) {
                // Items go out in the order they were first held, each with its latest state.
                const ItemState &s = items.emplace_back(h.items.value(handle));
                if ((s.quality & 0xC0) != quality::Good)
                    mq = S_FALSE;
                if (s.error != S_OK)
                    me = S_FALSE;
            }
            QCborMap e = itemsEvent(QStringLiteral("dataChange"), h.object, h.cookie, 0, h.group, mq, me, items);
            e[QStringLiteral("op")] = QStringLiteral("event");
            m_socket->sendBinaryMessage(encodeMessage(e));
        }
    }

    void end()
    {
        if (m_ended)
            return;
        // m_ended is set before releasing, so any event still arriving finds isOpen() false and is
        // dropped.
        m_ended = true;
        releaseAll();
        // Only authenticated peers are logged here; refusals are already logged through
        // logRefusal.
        if (m_authenticated)
            qCInfo(lcBridge, "%s disconnected", qPrintable(m_peer));
        // Deletion is deferred because end() often runs inside a socket signal or a handler of
        // this session.
        deleteLater();
    }

    void releaseAll()
    {
        // Unadvise first so no queued event reaches a dead connection's relay.
        for (const Advised &a : std::as_const(m_advised))
            a.point->unadvise(a.cookie);
        // Dropping the map gives up the session's shared references; an object lives on only while
        // something else still holds it.
        m_advised.clear();
        m_objects.clear();
        // Held reports are discarded without being sent.
        m_held.clear();
    }

    void reply(const QCborMap &request, HResult hr, QCborMap out = {})
    {
        // Any integer id is copied back into the reply unchanged.
        const QCborValue id = request.value(QStringLiteral("id"));
        if (!id.isInteger())
            return; // a request without id wants no answer
        // The handler's outputs share one map with op, id and hr; a handler must not use these
        // three keys itself.
        out[QStringLiteral("op")] = QStringLiteral("reply");
        out[QStringLiteral("id")] = id;
        out[QStringLiteral("hr")] = hr;
        // The reply goes through send(), so held reports go out before it.
        send(encodeMessage(out));
    }

    void onMessage(const QByteArray &bytes)
    {
        if (m_ended)
            return;
        QCborMap m;
        QString why;
        // A message that fails to decode, or has more than kMaxMessageItems items, ends the
        // session with decodeMessage's reason.
        if (!decodeMessage(bytes, m, kMaxMessageItems, &why)) {
            refuse(why);
            return;
        }
        // A missing or non-string op gives an empty name, which matches no handler.
        const QString op = m.value(QStringLiteral("op")).toString();
        // Before authentication, every message goes to hello().
        if (!m_authenticated) {
            hello(op, m);
            return;
        }
        QCborMap out;
        const Call call{op, m, out};
        // An unknown op gets a reply with E_NOTIMPL and the session stays open. Test ops are
        // looked up only when the host has test control enabled, so otherwise they answer
        // E_NOTIMPL too.
        HResult hr = E_NOTIMPL;
        if (const Handler h = handlers().value(op))
            hr = h(*this, call);
        else if (const Handler t = m_host->testControlEnabled() ? testHandlers().value(op) : nullptr)
            hr = t(*this, call);
        // Every handled request is answered, provided it carries an id.
        reply(m, hr, out);
    }

    // Answered at once, right or wrong: a hello held back would hold a place that the
    // client at the same address needs, and the right token is never kept waiting for the
    // wrong ones sent beside it.
    void hello(const QString &op, const QCborMap &m)
    {
        // Any other first request ends the session without a reply.
        if (op != QLatin1String("hello")) {
            refuse(QStringLiteral("request before hello"));
            return;
        }
        if (!sameToken(m.value(QStringLiteral("token")).toString(), m_token)) {
            // The refusing reply is queued before the close, so a peer that reads it sees
            // E_ACCESSDENIED rather than just a closed connection.
            reply(m, E_ACCESSDENIED);
            refuse(QStringLiteral("wrong token"));
            return;
        }
        // Only an exact match with kProtocolVersion passes; the peer gets E_NOTIMPL for any other
        // value.
        if (toInt64(m.value(QStringLiteral("version"))) != kProtocolVersion) {
            reply(m, E_NOTIMPL);
            refuse(QStringLiteral("protocol version"));
            return;
        }
        m_authenticated = true;
        // Only now may the peer send messages up to the full size.
        m_socket->setMaxAllowedIncomingFrameSize(quint64(kMaxMessageBytes));
        m_socket->setMaxAllowedIncomingMessageSize(quint64(kMaxMessageBytes));
        qCInfo(lcBridge, "%s connected", qPrintable(m_peer));
        QCborMap out;
        // The accepted version is echoed back in the hello's reply.
        out[QStringLiteral("version")] = kProtocolVersion;
        reply(m, S_OK, out);
    }

    template <class I> std::shared_ptr<I> target(const QCborMap &m, HResult &hr)
    {
        // Ids handed out by keep() start at 1, so the fallback -1 for a missing or non-integer
        // "obj" finds nothing.
        const auto it = m_objects.constFind(toInt64(m.value(QStringLiteral("obj")), -1));
        if (it == m_objects.cend()) {
            hr = E_INVALIDARG;
            return nullptr;
        }
        auto i = (*it)->template query<I>();
        hr = i ? S_OK : E_NOINTERFACE;
        return i;
    }

    // The request's object seen as I, handed to f; the lookup's code when it has no such one.
    template <class I, class F> HResult on(const Call &c, F &&f)
    {
        // target() always overwrites hr, so E_FAIL never reaches the peer; f runs only when the
        // lookup succeeded.
        HResult hr = E_FAIL;
        const std::shared_ptr<I> i = target<I>(c.m, hr);
        return i ? f(*i) : hr;
    }

    qint64 keep(std::shared_ptr<Unknown> object)
    {
        // Ids are never reused within a session. Keeping the same object twice gives it two ids,
        // and each must be released on its own.
        const qint64 id = m_nextObject++;
        m_objects.insert(id, std::move(object));
        return id;
    }

    HResult create(const Call &c);
    HResult release(const Call &c);
    HResult advise(const Call &c);
    HResult unadvise(const Call &c);
    HResult addGroup(const Call &c);

    // Not owned: the host keeps the session list, deletes live sessions in its destructor, and
    // serves refusal logging and test control.
    BridgeHost *m_host;
    QWebSocket *m_socket;
    // Copied from the host's settings when the connection was accepted.
    QString m_token;
    // Holds the admissionKey of the peer address; the admission rule groups peers by it.
    QString m_address;
    // Holds "address:port", used only in log lines.
    QString m_peer;
    qint64 m_startedMs;
    bool m_authenticated = false;
    bool m_ended = false;
    bool m_presentedToken = false;
    // Holds every object the peer can name by "obj", with shared ownership.
    QHash<qint64, std::shared_ptr<Unknown>> m_objects;
    qint64 m_nextObject = 1;
    // Holds every live advise made through this session, so each can be unadvised again.
    QList<Advised> m_advised;
    // Subscription reports held for a peer that is behind, one per advise.
    struct HeldReport {
        qint64 object = 0;
        quint32 cookie = 0;
        quint32 group = 0;
        QList<quint32> order; // client handles, first held first
        // Holds the latest state for each client handle; order gives the sending order.
        QHash<quint32, ItemState> items;
    };
    QList<HeldReport> m_held;
};

namespace {

// Given to a server's shutdown connection point. It forwards shutdownRequest to the peer as a
// "shutdown" event. The session is held through a QPointer, so once the session has been deleted
// the call does nothing and still returns S_OK.
class RelayShutdownSink final : public ShutdownSink {
public:
    RelayShutdownSink(HostSession *session, qint64 object) : m_session(session), m_object(object) {}
    // Set by HostSession::advise once point->advise has returned the cookie; every event carries
    // it so the peer can tell its advises apart.
    quint32 cookie = 0;
    HResult shutdownRequest(const QString &reason) override
    {
        if (!m_session)
            return S_OK;
        QCborMap e;
        e[QStringLiteral("kind")] = QStringLiteral("shutdown");
        e[QStringLiteral("obj")] = m_object;
        e[QStringLiteral("cookie")] = cookie;
        e[QStringLiteral("reason")] = reason;
        m_session->sendEvent(e);
        return S_OK;
    }

private:
    QPointer<HostSession> m_session;
    qint64 m_object;
};

// Given to a group's data connection point. It turns each callback into an event for the peer.
// Subscription reports (tid 0) go through sendReport, so they can be merged; completions of reads,
// writes and cancels are sent at once as they are.
class RelayDataSink final : public DataCallback {
public:
    RelayDataSink(HostSession *session, qint64 object) : m_session(session), m_object(object) {}
    quint32 cookie = 0;

    HResult onDataChange(quint32 tid, quint32 group, HResult mq, HResult me, const QList<ItemState> &items) override
    {
        // A nonzero tid marks a reply to a peer's request, so it is never merged with other
        // reports. Without a session, the call falls to send(), which also does nothing.
        if (tid == 0 && m_session)
            m_session->sendReport(m_object, cookie, group, mq, me, items);
        else
            send(QStringLiteral("dataChange"), tid, group, mq, me, items);
        return S_OK;
    }
    HResult onReadComplete(quint32 tid, quint32 group, HResult mq, HResult me, const QList<ItemState> &items) override
    {
        send(QStringLiteral("readComplete"), tid, group, mq, me, items);
        return S_OK;
    }
    HResult onWriteComplete(quint32 tid, quint32 group, HResult me, const QList<ItemState> &items) override
    {
        // A write completion has no master quality, so S_OK fills that field.
        send(QStringLiteral("writeComplete"), tid, group, S_OK, me, items);
        return S_OK;
    }
    HResult onCancelComplete(quint32 tid, quint32 group) override
    {
        // A cancel completion carries no items and S_OK for both master codes.
        send(QStringLiteral("cancelComplete"), tid, group, S_OK, S_OK, {});
        return S_OK;
    }

private:
    void send(const QString &kind, quint32 tid, quint32 group, HResult mq, HResult me, const QList<ItemState> &items)
    {
        if (m_session)
            m_session->sendEvent(itemsEvent(kind, m_object, cookie, tid, group, mq, me, items));
    }

    QPointer<HostSession> m_session;
    qint64 m_object;
};

// Maps the protocol's sink names to interface ids. Any other name sets ok to false and returns
// Unknown; both callers answer that with CONNECT_E_NOCONNECTION.
InterfaceId sinkKind(const QString &name, bool &ok)
{
    ok = true;
    if (name == QLatin1String("shutdown"))
        return InterfaceId::ShutdownSink;
    if (name == QLatin1String("data"))
        return InterfaceId::DataCallback;
    ok = false;
    return InterfaceId::Unknown;
}

QList<quint16> toTypes(const QCborValue &v)
{
    // Each type keeps only its low 16 bits; for example 0x10005 becomes 5.
    return decodeList<quint16>(v, [](const QCborValue &x) { return quint16(toUInt32(x) & 0xFFFF); });
}

} // namespace

// Tries progId first. It falls back to clsid only when there is no progId, or when the registry
// answered CO_E_CLASSSTRING, and only when clsid parses to a non-null uuid. If a known progId
// fails with another code, that code is returned and clsid is not tried.
HResult HostSession::create(const Call &c)
{
    HResult hr = E_FAIL;
    const QString progId = c.arg("progId").toString();
    auto &registry = ServerRegistry::instance();
    std::shared_ptr<Unknown> object;
    if (!progId.isEmpty())
        object = registry.createByProgId(progId, QString(), hr);
    // An empty or malformed "clsid" string gives a null uuid, which skips the fallback.
    const QUuid clsid = QUuid::fromString(c.arg("clsid").toString());
    if (!object && (progId.isEmpty() || hr == CO_E_CLASSSTRING) && !clsid.isNull())
        object = registry.createInstance(clsid, QString(), hr);
    if (!object)
        return failed(hr) ? hr : E_FAIL;
    // The peer learns which interfaces the object offers along with the id it must name the object
    // by.
    c.out[QStringLiteral("interfaces")] = offeredInterfaces(*object);
    c.out[QStringLiteral("obj")] = keep(object);
    // This is the registry's own code, which may be a success code other than S_OK.
    return hr;
}

HResult HostSession::release(const Call &c)
{
    const qint64 object = toInt64(c.arg("obj"), -1);
    // The walk runs backwards so removeAt does not skip an entry. Every advise on the object is
    // unadvised before the object is dropped.
    for (qsizetype i = m_advised.size() - 1; i >= 0; --i) {
        if (m_advised[i].object == object) {
            m_advised[i].point->unadvise(m_advised[i].cookie);
            m_advised.removeAt(i);
        }
    }
    // An unknown id answers E_INVALIDARG; any matching advises have been removed by then anyway.
    return m_objects.remove(object) ? S_OK : E_INVALIDARG;
}

HResult HostSession::advise(const Call &c)
{
    HResult hr;
    // Only objects offering ConnectionPointContainer can be advised; target's code is answered
    // otherwise.
    auto cpc = target<ConnectionPointContainer>(c.m, hr);
    if (!cpc)
        return hr;
    bool ok;
    const QString kindName = c.arg("kind").toString();
    const InterfaceId kind = sinkKind(kindName, ok);
    if (!ok)
        return CONNECT_E_NOCONNECTION;
    std::shared_ptr<ConnectionPoint> point;
    hr = cpc->findConnectionPoint(kind, point);
    if (failed(hr) || !point)
        return failed(hr) ? hr : CONNECT_E_NOCONNECTION;
    // target() has already proven that this id exists in m_objects.
    const qint64 object = toInt64(c.arg("obj"));
    quint32 cookie = 0;
    if (kind == InterfaceId::ShutdownSink) {
        // The relay holds only a weak QPointer to the session, while the server holds the relay.
        // The cookie is filled in after advise returns it.
        auto relay = std::make_shared<RelayShutdownSink>(this, object);
        hr = point->advise(relay, cookie);
        relay->cookie = cookie;
    } else {
        auto relay = std::make_shared<RelayDataSink>(this, object);
        hr = point->advise(relay, cookie);
        relay->cookie = cookie;
    }
    // Only a successful advise is recorded, so a failed one leaves nothing to unadvise later.
    if (succeeded(hr)) {
        m_advised.append({object, kindName, cookie, point});
        c.out[QStringLiteral("cookie")] = cookie;
    }
    return hr;
}

HResult HostSession::unadvise(const Call &c)
{
    const qint64 object = toInt64(c.arg("obj"), -1);
    const QString kind = c.arg("kind").toString();
    const quint32 cookie = toUInt32(c.arg("cookie"));
    for (qsizetype i = 0; i < m_advised.size(); ++i) {
        const Advised &a = m_advised[i];
        // All three fields must match, so a cookie from another object or another sink kind is not
        // unadvised.
        if (a.object == object && a.kind == kind && a.cookie == cookie) {
            const HResult hr = a.point->unadvise(cookie);
            // The record is removed even when the point's unadvise fails; that failure code is
            // answered.
            m_advised.removeAt(i);
            return hr;
        }
    }
    // With no matching record, the server is not called at all.
    return CONNECT_E_NOCONNECTION;
}

HResult HostSession::addGroup(const Call &c)
{
    // The group's handle and revised rate are answered even when adding fails. The group is kept
    // under a new id, with its interfaces listed, only on success with a non-null group; the peer
    // then names the group by that id.
    return on<Server>(c, [&](Server &server) {
        AddGroupRequest req;
        req.name = c.arg("name").toString();
        req.active = c.arg("active").toBool(true);
        req.requestedUpdateRate = toUInt32(c.arg("requestedUpdateRate"));
        req.clientGroupHandle = toUInt32(c.arg("clientGroupHandle"));
        req.timeBias = toInt32(c.arg("timeBias"));
        // The peer sends a double, which is narrowed to float here.
        req.percentDeadband = float(c.arg("percentDeadband").toDouble());
        req.localeId = toUInt32(c.arg("localeId"));
        quint32 handle = 0, revised = 0;
        std::shared_ptr<ItemMgt> group;
        const HResult hr = server.addGroup(req, handle, revised, group);
        c.out[QStringLiteral("serverGroupHandle")] = handle;
        c.out[QStringLiteral("revisedUpdateRate")] = revised;
        if (succeeded(hr) && group) {
            c.out[QStringLiteral("interfaces")] = offeredInterfaces(*group);
            c.out[QStringLiteral("group")] = keep(group);
        }
        return hr;
    });
}

// One handler per request of docs/bridge-protocol.md; a name missing here answers E_NOTIMPL.
const QHash<QString, HostSession::Handler> &HostSession::handlers()
{
    // Built once, on first use, and shared by every session; handlers reach session state only
    // through their HostSession argument.
    static const QHash<QString, Handler> table{
        {QStringLiteral("create"), [](HostSession &h, const Call &c) { return h.create(c); }},
        {QStringLiteral("release"), [](HostSession &h, const Call &c) { return h.release(c); }},
        {QStringLiteral("ping"),
         [](HostSession &, const Call &) {
             // Whatever the servers queued so far goes out before the answer.
             QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
             return S_OK;
         }},
        {QStringLiteral("findConnectionPoint"),
         [](HostSession &h, const Call &c) {
             // This answers only whether the point exists; the point found is discarded, and
             // advise looks it up again.
             return h.on<ConnectionPointContainer>(c, [&](ConnectionPointContainer &cpc) {
                 bool ok;
                 const InterfaceId kind = sinkKind(c.arg("kind").toString(), ok);
                 if (!ok)
                     return CONNECT_E_NOCONNECTION;
                 std::shared_ptr<ConnectionPoint> point;
                 return cpc.findConnectionPoint(kind, point);
             });
         }},
        {QStringLiteral("advise"), [](HostSession &h, const Call &c) { return h.advise(c); }},
        {QStringLiteral("unadvise"), [](HostSession &h, const Call &c) { return h.unadvise(c); }},

        // Server
        {QStringLiteral("addGroup"), [](HostSession &h, const Call &c) { return h.addGroup(c); }},
        {QStringLiteral("removeGroup"),
         [](HostSession &h, const Call &c) {
             return h.on<Server>(c, [&](Server &server) {
                 // An absent "force" reads as false.
                 return server.removeGroup(toUInt32(c.arg("serverGroupHandle")), c.arg("force").toBool());
             });
         }},
        {QStringLiteral("getStatus"),
         [](HostSession &h, const Call &c) {
             return h.on<Server>(c, [&](Server &server) {
                 ServerStatus status;
                 const HResult hr = server.getStatus(status);
                 if (succeeded(hr))
                     c.out[QStringLiteral("status")] = encodeStatus(status);
                 return hr;
             });
         }},
        {QStringLiteral("getErrorString"),
         [](HostSession &h, const Call &c) {
             return h.on<Server>(c, [&](Server &server) {
                 QString text;
                 const HResult hr = server.getErrorString(toInt32(c.arg("error")), toUInt32(c.arg("localeId")), text);
                 // The text is answered whatever the server's code.
                 c.out[QStringLiteral("text")] = text;
                 return hr;
             });
         }},

        // ItemMgt
        {QStringLiteral("addItems"),
         [](HostSession &h, const Call &c) {
             return h.on<ItemMgt>(c, [&](ItemMgt &mgt) {
                 QList<ItemResult> results;
                 QList<HResult> errors;
                 // Results and errors are answered as the server filled them, even when hr is a
                 // failure.
                 const HResult hr = mgt.addItems(decodeList<ItemDef>(c.arg("items"), decodeItemDef), results, errors);
                 c.out[QStringLiteral("results")] = encodeList(results, encodeItemResult);
                 c.out[QStringLiteral("errors")] = encodeHResults(errors);
                 return hr;
             });
         }},
        {QStringLiteral("validateItems"),
         [](HostSession &h, const Call &c) {
             return h.on<ItemMgt>(c, [&](ItemMgt &mgt) {
                 QList<ItemResult> results;
                 QList<HResult> errors;
                 const HResult hr =
                     mgt.validateItems(decodeList<ItemDef>(c.arg("items"), decodeItemDef), results, errors);
                 c.out[QStringLiteral("results")] = encodeList(results, encodeItemResult);
                 c.out[QStringLiteral("errors")] = encodeHResults(errors);
                 return hr;
             });
         }},
        {QStringLiteral("removeItems"),
         [](HostSession &h, const Call &c) {
             return h.on<ItemMgt>(c, [&](ItemMgt &mgt) {
                 QList<HResult> errors;
                 const HResult hr = mgt.removeItems(decodeUInts(c.arg("handles")), errors);
                 c.out[QStringLiteral("errors")] = encodeHResults(errors);
                 return hr;
             });
         }},
        {QStringLiteral("setActiveState"),
         [](HostSession &h, const Call &c) {
             return h.on<ItemMgt>(c, [&](ItemMgt &mgt) {
                 QList<HResult> errors;
                 const HResult hr = mgt.setActiveState(decodeUInts(c.arg("handles")), c.arg("active").toBool(), errors);
                 c.out[QStringLiteral("errors")] = encodeHResults(errors);
                 return hr;
             });
         }},
        {QStringLiteral("setDatatypes"),
         [](HostSession &h, const Call &c) {
             return h.on<ItemMgt>(c, [&](ItemMgt &mgt) {
                 QList<HResult> errors;
                 // Types are cut to 16 bits by toTypes before the server sees them.
                 const HResult hr = mgt.setDatatypes(decodeUInts(c.arg("handles")), toTypes(c.arg("types")), errors);
                 c.out[QStringLiteral("errors")] = encodeHResults(errors);
                 return hr;
             });
         }},

        // GroupStateMgt
        {QStringLiteral("getState"),
         [](HostSession &h, const Call &c) {
             return h.on<GroupStateMgt>(c, [&](GroupStateMgt &g) {
                 GroupState state;
                 const HResult hr = g.getState(state);
                 // The state is encoded whatever hr is, so a failed getState still sends the
                 // default-constructed fields.
                 c.out[QStringLiteral("state")] = encodeGroupState(state);
                 return hr;
             });
         }},
        {QStringLiteral("setState"),
         [](HostSession &h, const Call &c) {
             return h.on<GroupStateMgt>(c, [&](GroupStateMgt &g) {
                 quint32 revised = 0;
                 const HResult hr = g.setState(decodeStateChange(c.arg("change")), revised);
                 c.out[QStringLiteral("revisedUpdateRate")] = revised;
                 return hr;
             });
         }},
        {QStringLiteral("setName"),
         [](HostSession &h, const Call &c) {
             return h.on<GroupStateMgt>(c, [&](GroupStateMgt &g) { return g.setName(c.arg("name").toString()); });
         }},

        // SyncIO2
        {QStringLiteral("syncRead"),
         [](HostSession &h, const Call &c) {
             return h.on<SyncIO2>(c, [&](SyncIO2 &io) {
                 QList<ItemState> values;
                 QList<HResult> errors;
                 const HResult hr =
                     io.read(DataSource(toUInt32(c.arg("source"), 1)), decodeUInts(c.arg("handles")), values, errors);
                 c.out[QStringLiteral("values")] = encodeList(values, encodeItemState);
                 c.out[QStringLiteral("errors")] = encodeHResults(errors);
                 return hr;
             });
         }},
        {QStringLiteral("syncWrite"),
         [](HostSession &h, const Call &c) {
             return h.on<SyncIO2>(c, [&](SyncIO2 &io) {
                 QList<HResult> errors;
                 // Handles and values are decoded separately; pairing them by position is up to
                 // the server.
                 const HResult hr = io.write(decodeUInts(c.arg("handles")), decodeVariants(c.arg("values")), errors);
                 c.out[QStringLiteral("errors")] = encodeHResults(errors);
                 return hr;
             });
         }},
        {QStringLiteral("syncReadMaxAge"),
         [](HostSession &h, const Call &c) {
             return h.on<SyncIO2>(c, [&](SyncIO2 &io) {
                 QList<ItemValue> values;
                 QList<HResult> errors;
                 const HResult hr =
                     io.readMaxAge(decodeUInts(c.arg("handles")), decodeUInts(c.arg("maxAges")), values, errors);
                 c.out[QStringLiteral("values")] = encodeList(values, encodeItemValue);
                 c.out[QStringLiteral("errors")] = encodeHResults(errors);
                 return hr;
             });
         }},
        {QStringLiteral("syncWriteVqt"),
         [](HostSession &h, const Call &c) {
             return h.on<SyncIO2>(c, [&](SyncIO2 &io) {
                 QList<HResult> errors;
                 const HResult hr = io.writeVqt(decodeUInts(c.arg("handles")),
                                                decodeList<ItemVqt>(c.arg("values"), decodeItemVqt), errors);
                 c.out[QStringLiteral("errors")] = encodeHResults(errors);
                 return hr;
             });
         }},

        // AsyncIO2
        {QStringLiteral("asyncRead"),
         [](HostSession &h, const Call &c) {
             return h.on<AsyncIO2>(c, [&](AsyncIO2 &io) {
                 quint32 cancelId = 0;
                 QList<HResult> errors;
                 const HResult hr =
                     io.read(decodeUInts(c.arg("handles")), toUInt32(c.arg("transactionId")), cancelId, errors);
                 // This reply carries only the cancel id and the per-item errors; values reach the
                 // peer later through an advised data sink as a readComplete event.
                 c.out[QStringLiteral("cancelId")] = cancelId;
                 c.out[QStringLiteral("errors")] = encodeHResults(errors);
                 return hr;
             });
         }},
        {QStringLiteral("asyncWrite"),
         [](HostSession &h, const Call &c) {
             return h.on<AsyncIO2>(c, [&](AsyncIO2 &io) {
                 quint32 cancelId = 0;
                 QList<HResult> errors;
                 const HResult hr = io.write(decodeUInts(c.arg("handles")), decodeVariants(c.arg("values")),
                                             toUInt32(c.arg("transactionId")), cancelId, errors);
                 c.out[QStringLiteral("cancelId")] = cancelId;
                 c.out[QStringLiteral("errors")] = encodeHResults(errors);
                 return hr;
             });
         }},
        {QStringLiteral("refresh2"),
         [](HostSession &h, const Call &c) {
             return h.on<AsyncIO2>(c, [&](AsyncIO2 &io) {
                 quint32 cancelId = 0;
                 const HResult hr =
                     io.refresh2(DataSource(toUInt32(c.arg("source"), 1)), toUInt32(c.arg("transactionId")), cancelId);
                 c.out[QStringLiteral("cancelId")] = cancelId;
                 return hr;
             });
         }},
        {QStringLiteral("cancel2"),
         [](HostSession &h, const Call &c) {
             return h.on<AsyncIO2>(c, [&](AsyncIO2 &io) { return io.cancel2(toUInt32(c.arg("cancelId"))); });
         }},
        {QStringLiteral("setEnable"),
         [](HostSession &h, const Call &c) {
             return h.on<AsyncIO2>(c, [&](AsyncIO2 &io) { return io.setEnable(c.arg("enable").toBool()); });
         }},
        {QStringLiteral("getEnable"),
         [](HostSession &h, const Call &c) {
             return h.on<AsyncIO2>(c, [&](AsyncIO2 &io) {
                 bool enable = false;
                 const HResult hr = io.getEnable(enable);
                 c.out[QStringLiteral("enable")] = enable;
                 return hr;
             });
         }},

        // ItemIO
        {QStringLiteral("itemRead"),
         [](HostSession &h, const Call &c) {
             return h.on<ItemIO>(c, [&](ItemIO &io) {
                 QList<ItemValue> values;
                 QList<HResult> errors;
                 const HResult hr =
                     io.read(decodeStrings(c.arg("itemIds")), decodeUInts(c.arg("maxAges")), values, errors);
                 c.out[QStringLiteral("values")] = encodeList(values, encodeItemValue);
                 c.out[QStringLiteral("errors")] = encodeHResults(errors);
                 return hr;
             });
         }},
        {QStringLiteral("itemWriteVqt"),
         [](HostSession &h, const Call &c) {
             return h.on<ItemIO>(c, [&](ItemIO &io) {
                 QList<HResult> errors;
                 const HResult hr = io.writeVqt(decodeStrings(c.arg("itemIds")),
                                                decodeList<ItemVqt>(c.arg("values"), decodeItemVqt), errors);
                 c.out[QStringLiteral("errors")] = encodeHResults(errors);
                 return hr;
             });
         }},

        // Browse (DA 3.0)
        {QStringLiteral("getProperties"),
         [](HostSession &h, const Call &c) {
             return h.on<Browse>(c, [&](Browse &b) {
                 QList<ElementProperties> result;
                 const HResult hr =
                     b.getProperties(decodeStrings(c.arg("itemIds")), c.arg("returnPropertyValues").toBool(),
                                     decodeUInts(c.arg("propertyIds")), result);
                 c.out[QStringLiteral("result")] = encodeList(result, encodeElementProperties);
                 return hr;
             });
         }},
        {QStringLiteral("browse"),
         [](HostSession &h, const Call &c) {
             return h.on<Browse>(c, [&](Browse &b) {
                 QString continuation;
                 bool more = false;
                 QList<BrowseElement> elements;
                 // The continuation point and moreElements flag are passed back so the peer can
                 // ask for the next page.
                 const HResult hr = b.browse(decodeBrowseRequest(c.arg("request")), continuation, more, elements);
                 c.out[QStringLiteral("continuationPoint")] = continuation;
                 c.out[QStringLiteral("moreElements")] = more;
                 c.out[QStringLiteral("elements")] = encodeList(elements, encodeBrowseElement);
                 return hr;
             });
         }},

        // BrowseServerAddressSpace (DA 2.0)
        {QStringLiteral("queryOrganization"),
         [](HostSession &h, const Call &c) {
             return h.on<BrowseServerAddressSpace>(c, [&](BrowseServerAddressSpace &b) {
                 NamespaceType type = NamespaceType::Hierarchical;
                 const HResult hr = b.queryOrganization(type);
                 // The namespace type travels as its numeric value.
                 c.out[QStringLiteral("type")] = quint32(type);
                 return hr;
             });
         }},
        {QStringLiteral("changeBrowsePosition"),
         [](HostSession &h, const Call &c) {
             return h.on<BrowseServerAddressSpace>(c, [&](BrowseServerAddressSpace &b) {
                 return b.changeBrowsePosition(BrowseDirection(toUInt32(c.arg("direction"))), c.arg("name").toString());
             });
         }},
        {QStringLiteral("browseOpcItemIds"),
         [](HostSession &h, const Call &c) {
             return h.on<BrowseServerAddressSpace>(c, [&](BrowseServerAddressSpace &b) {
                 QStringList names;
                 const HResult hr = b.browseOpcItemIds(BrowseType(toUInt32(c.arg("type"))), c.arg("filter").toString(),
                                                       quint16(toUInt32(c.arg("dataTypeFilter"))),
                                                       toUInt32(c.arg("accessRightsFilter")), names);
                 c.out[QStringLiteral("names")] = encodeStrings(names);
                 return hr;
             });
         }},
        {QStringLiteral("getItemId"),
         [](HostSession &h, const Call &c) {
             return h.on<BrowseServerAddressSpace>(c, [&](BrowseServerAddressSpace &b) {
                 QString itemId;
                 const HResult hr = b.getItemId(c.arg("itemDataId").toString(), itemId);
                 c.out[QStringLiteral("itemId")] = itemId;
                 return hr;
             });
         }},
        {QStringLiteral("browseAccessPaths"),
         [](HostSession &h, const Call &c) {
             return h.on<BrowseServerAddressSpace>(c, [&](BrowseServerAddressSpace &b) {
                 QStringList paths;
                 const HResult hr = b.browseAccessPaths(c.arg("itemId").toString(), paths);
                 c.out[QStringLiteral("accessPaths")] = encodeStrings(paths);
                 return hr;
             });
         }},

        // ItemProperties
        {QStringLiteral("queryAvailableProperties"),
         [](HostSession &h, const Call &c) {
             return h.on<ItemProperties>(c, [&](ItemProperties &p) {
                 QList<PropertyInfo> props;
                 const HResult hr = p.queryAvailableProperties(c.arg("itemId").toString(), props);
                 c.out[QStringLiteral("properties")] = encodeList(props, encodePropertyInfo);
                 return hr;
             });
         }},
        {QStringLiteral("getItemProperties"),
         [](HostSession &h, const Call &c) {
             return h.on<ItemProperties>(c, [&](ItemProperties &p) {
                 QList<Variant> values;
                 QList<HResult> errors;
                 const HResult hr =
                     p.getItemProperties(c.arg("itemId").toString(), decodeUInts(c.arg("propertyIds")), values, errors);
                 // encodeVariants handles the values, since each Variant needs its own encoding.
                 c.out[QStringLiteral("values")] = encodeVariants(values);
                 c.out[QStringLiteral("errors")] = encodeHResults(errors);
                 return hr;
             });
         }},
        {QStringLiteral("lookupItemIds"),
         [](HostSession &h, const Call &c) {
             return h.on<ItemProperties>(c, [&](ItemProperties &p) {
                 QStringList ids;
                 QList<HResult> errors;
                 const HResult hr =
                     p.lookupItemIds(c.arg("itemId").toString(), decodeUInts(c.arg("propertyIds")), ids, errors);
                 c.out[QStringLiteral("itemIds")] = encodeStrings(ids);
                 c.out[QStringLiteral("errors")] = encodeHResults(errors);
                 return hr;
             });
         }},
    };
    return table;
}

// The "test.*" requests, answered only when the host runs with test control.
const QHash<QString, HostSession::Handler> &HostSession::testHandlers()
{
    // The simulated device the request names, handed to f; E_INVALIDARG when there is none.
    static const auto withDevice = [](HostSession &h, const Call &c, auto &&f) -> HResult {
        // Devices come from the map given to enableTestControl, keyed by progId.
        auto device = h.m_host->testDevice(c.arg("progId").toString());
        return device ? f(*device) : E_INVALIDARG;
    };
    // Reachable only through onMessage's second lookup, after the main table has missed.
    static const QHash<QString, Handler> table{
        {QStringLiteral("test.advance"),
         [](HostSession &h, const Call &c) {
             // The steps run in order: the clock moves, the devices tick at the new time, and
             // their queued callbacks are delivered. The resulting events are therefore queued
             // before this request's reply.
             h.m_host->testClock()->advance(toInt64(c.arg("ms")));
             h.m_host->tickTestDevices();
             QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
             // Deadlines of peers that never said hello run on the same clock.
             h.m_host->checkWaitingPeers();
             return S_OK;
         }},
        {QStringLiteral("test.setValue"),
         [](HostSession &h, const Call &c) {
             return withDevice(h, c, [&](SimDevice &device) {
                 // quality::Good is passed as the fallback when "quality" is absent.
                 return device.setValue(c.arg("itemId").toString(), decodeVariant(c.arg("value")),
                                        quint16(toUInt32(c.arg("quality"), quality::Good)));
             });
         }},
        {QStringLiteral("test.setValues"),
         [](HostSession &h, const Call &c) {
             return withDevice(h, c, [&](SimDevice &device) {
                 const QStringList ids = decodeStrings(c.arg("itemIds"));
                 const QList<Variant> values = decodeVariants(c.arg("values"));
                 // When the lengths differ, the whole request is refused before any value is set.
                 if (ids.size() != values.size())
                     return E_INVALIDARG;
                 HResult hr = S_OK;
                 // Each value is set on its own; a failure does not stop the rest but turns the
                 // result into S_FALSE. For example, with three ids and an unknown second one, the
                 // first and third are set and S_FALSE is answered.
                 for (qsizetype i = 0; i < ids.size(); ++i)
                     if (failed(device.setValue(ids[i], values[i])))
                         hr = S_FALSE;
                 return hr;
             });
         }},
        {QStringLiteral("test.shutdown"),
         [](HostSession &h, const Call &c) {
             return withDevice(h, c, [&](SimDevice &device) {
                 device.requestShutdown(c.arg("reason").toString());
                 // Delivering the queued calls puts the shutdown events ahead of the reply.
                 QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
                 return S_OK;
             });
         }},
        {QStringLiteral("test.faults"),
         [](HostSession &h, const Call &c) {
             return withDevice(h, c, [&](SimDevice &device) {
                 SimFaults &f = device.faults();
                 // The withheld set is replaced rather than merged; names that interfaceFromName
                 // does not know are skipped.
                 f.withheld.clear();
                 for (const QCborValue &n : c.arg("withheld").toArray()) {
                     InterfaceId id;
                     if (interfaceFromName(n.toString(), id))
                         f.withheld.insert(id);
                 }
                 f.failGetStatus = toInt32(c.arg("failGetStatus"));
                 f.refuseAddGroup = toInt32(c.arg("refuseAddGroup"));
                 return S_OK;
             });
         }},
        {QStringLiteral("test.sendQueues"),
         [](HostSession &h, const Call &c) {
             // This counts every session, the one asking included; ended sessions count as 0.
             c.out[QStringLiteral("bytes")] = h.m_host->largestSendQueue();
             return S_OK;
         }},
        {QStringLiteral("test.callCount"),
         [](HostSession &h, const Call &c) {
             return withDevice(h, c, [&](SimDevice &device) {
                 c.out[QStringLiteral("count")] = device.callCount(c.arg("method").toString());
                 return S_OK;
             });
         }},
    };
    return table;
}

BridgeHost::BridgeHost(BridgeSettings settings, QObject *parent) : QObject(parent), m_settings(std::move(settings))
{
    // The timer is created here but started only by a successful listen.
    m_silenceCheck = new QTimer(this);
    // Deadlines are checked once a second, so a silent peer is refused between kHelloTimeoutMs and
    // about a second after that.
    m_silenceCheck->setInterval(1000);
    connect(m_silenceCheck, &QTimer::timeout, this, &BridgeHost::checkWaitingPeers);
}

BridgeHost::~BridgeHost()
{
    // Sessions have no QObject parent, so the host deletes the ones still alive. A QPointer whose
    // session deleteLater has already removed is null, and deleting null does nothing.
    for (const QPointer<HostSession> &s : std::as_const(m_sessions))
        delete s.data();
}

bool BridgeHost::listen(quint16 port, QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    // With an empty token no hello could ever pass sameToken, so the host refuses to listen at
    // all.
    if (m_settings.token.isEmpty())
        return fail(QStringLiteral("no token in the machine settings (%1\\Token); refusing to serve")
                        .arg(QString::fromLatin1(kSettingsKey)));
    // Either file alone asks for TLS, and both must then load.
    const bool wantTls = !m_settings.certificateFile.isEmpty() || !m_settings.keyFile.isEmpty();
    m_secure = wantTls;
    m_server = new QWebSocketServer(QStringLiteral("opcbridged"),
                                    wantTls ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode, this);
    // Excess pending connections are handled by QWebSocketServer, not by the admission rule below.
    m_server->setMaxPendingConnections(64);
    // The opening handshake is the first thing a peer owes; it gets the hello's time.
    m_server->setHandshakeTimeout(std::chrono::milliseconds(kHelloTimeoutMs));
    if (wantTls) {
        QByteArray certData;
        QByteArray keyData;
        QString why;
        if (!classlib::readRegularFile(m_settings.certificateFile, &certData, &why) ||
            !classlib::readRegularFile(m_settings.keyFile, &keyData, &why))
            return fail(QStringLiteral("cannot read the certificate or key file: ") + why);
        const QSslCertificate cert(certData, QSsl::Pem);
        // The key is tried as RSA first and then as EC; one that parses as neither fails below.
        QSslKey key(keyData, QSsl::Rsa, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(keyData, QSsl::Ec, QSsl::Pem);
        if (cert.isNull() || key.isNull())
            return fail(QStringLiteral("the certificate or key file holds no usable PEM data"));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setLocalCertificate(cert);
        ssl.setPrivateKey(key);
        // Clients are not asked for certificates; peers prove themselves only with the token in
        // the hello.
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server->setSslConfiguration(ssl);
    }
    // With port 0 the system picks a free port, which port() then reports.
    if (!m_server->listen(m_settings.listenAddress, port))
        return fail(m_server->errorString());
    // Connected only after listen has succeeded, so a failed listen never accepts anyone.
    connect(m_server, &QWebSocketServer::newConnection, this, &BridgeHost::onNewConnection);
    m_silenceCheck->start();
    // Every hello is answered at once, so guessing meets nothing but the token itself.
    if (m_settings.token.size() < kMinAdvisedTokenLength)
        classlib::logMessage(classlib::Severity::Warning, QStringLiteral("bridge"),
                             QStringLiteral("the token has %1 characters: a guesser meets nothing but the token, "
                                            "so %2 or more random ones are advised")
                                 .arg(m_settings.token.size())
                                 .arg(kMinAdvisedTokenLength));
    return true;
}

quint16 BridgeHost::port() const
{
    // Before a successful listen there is no server, and 0 is answered.
    return m_server ? m_server->serverPort() : 0;
}

qint64 BridgeHost::largestSendQueue() const
{
    qint64 largest = 0;
    // Sessions already deleted count as 0.
    for (const QPointer<HostSession> &s : m_sessions)
        largest = std::max(largest, s ? s->sendQueueBytes() : 0);
    return largest;
}

int BridgeHost::sessionCount() const
{
    int n = 0;
    // Counts every live session, the unauthenticated ones included.
    for (const QPointer<HostSession> &s : m_sessions)
        n += s ? 1 : 0;
    return n;
}

void BridgeHost::enableTestControl(classlib::ManualClock *clock, QHash<QString, std::shared_ptr<SimDevice>> devices)
{
    // The clock is not owned; test.advance moves it and ticks the devices.
    m_clock = clock;
    m_devices = std::move(devices);
}

std::shared_ptr<SimDevice> BridgeHost::testDevice(const QString &progId) const
{
    // An unknown progId gives a null pointer, which withDevice answers with E_INVALIDARG.
    return m_devices.value(progId);
}

void BridgeHost::tickTestDevices()
{
    for (const auto &d : std::as_const(m_devices))
        d->tick();
}

QString BridgeHost::admissionKey(const QHostAddress &address)
{
    bool isV4 = false;
    // Both IPv4 addresses and IPv4-mapped IPv6 addresses succeed here, so both forms of one IPv4
    // peer share a key.
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4).toString();
    // An address of any other protocol is keyed by its text as it stands.
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address.toString();
    // One host on a network picks from a whole /64: the prefix is the address.
    const Q_IPV6ADDR a = address.toIPv6Address();
    // The first 8 bytes are the /64 prefix, written as hex; for example 2001:db8:1:2::5 gives
    // "20010db800010002::/64".
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(a.c), 8).toHex()) + QStringLiteral("::/64");
}

// Answers kAdmit when there is room, else the index in waiting of the peer to refuse. For example:
// with the total at its limit, peers waiting from A, A and B, and a newcomer from C whose share is
// not full, the most per address is 2. Only the A peers are then candidates, and the older of them
// is refused.
int BridgeHost::admissionVictim(const QList<WaitingPeer> &waiting, const QString &address)
{
    QHash<QString, int> perAddress;
    for (const WaitingPeer &w : waiting)
        ++perAddress[w.address];
    // The newcomer's own address is counted among the peers already waiting; the newcomer itself
    // is not in the list.
    const bool addressFull = perAddress.value(address) >= kMaxUnauthenticatedPerAddress;
    if (!addressFull && waiting.size() < kMaxUnauthenticatedPeers)
        return kAdmit;
    // Its own address's place when it has its share, else one of the address holding the
    // most: a newcomer never costs an address with fewer than the most. A real client says
    // hello as soon as it is connected, so the oldest silent peer is the likeliest idle.
    int most = 0;
    for (const int n : std::as_const(perAddress))
        most = std::max(most, n);
    int victim = kAdmit;
    for (int i = 0; i < waiting.size(); ++i) {
        const WaitingPeer &w = waiting[i];
        // When the newcomer's address is full, only that address's peers are candidates; otherwise
        // only peers of the addresses holding the most.
        if (addressFull ? w.address != address : perAddress.value(w.address) < most)
            continue;
        // The oldest candidate is picked; on equal times the earlier index is kept.
        if (victim == kAdmit || w.sinceMs < waiting[victim].sinceMs)
            victim = i;
    }
    return victim;
}

void BridgeHost::onNewConnection()
{
    // The loop drains every pending connection, so several accepted together are each admitted in
    // turn.
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        // Sessions deleted since the last call are pruned here, the only place the list shrinks.
        m_sessions.removeAll(nullptr);
        QList<WaitingPeer> waiting;
        QList<HostSession *> waitingSessions;
        for (const QPointer<HostSession> &s : std::as_const(m_sessions)) {
            // Only peers whose handshake lacked the right token count, per holdsPlace.
            if (s && s->holdsPlace()) {
                waiting.append({s->address(), s->startedMs()});
                waitingSessions.append(s);
            }
        }
        const int victim = admissionVictim(waiting, admissionKey(socket->peerAddress()));
        // A refused session ends at once, and holdsPlace turns false for it, so it stops counting
        // for the next connection in this loop.
        if (victim >= 0)
            waitingSessions[victim]->refuse(QStringLiteral("too many connections without hello"));
        // The newcomer is always admitted; room is made by refusing someone else, never by turning
        // it away.
        m_sessions.append(new HostSession(this, socket, m_settings.token));
    }
}

void BridgeHost::logRefusal(const QString &peer, const QString &why)
{
    const qint64 now = classlib::appClock().monotonicMs();
    // The window restarts after a second, or when the clock goes backwards, so a reset clock
    // cannot silence logging.
    if (now - m_logWindowStartMs >= 1000 || now < m_logWindowStartMs) {
        m_logWindowStartMs = now;
        m_logLinesInWindow = 0;
    }
    // Refusals beyond kMaxRefusalLinesPerSecond in one window are only counted.
    if (m_logLinesInWindow >= kMaxRefusalLinesPerSecond) {
        ++m_logLinesHeld;
        return;
    }
    ++m_logLinesInWindow;
    // The count of unlogged refusals is reported just before the next refusal that is logged, then
    // cleared.
    if (m_logLinesHeld > 0) {
        classlib::logMessage(classlib::Severity::Warning, QStringLiteral("bridge"),
                             QStringLiteral("%1 more refused peers were not logged").arg(m_logLinesHeld));
        m_logLinesHeld = 0;
    }
    classlib::logMessage(classlib::Severity::Warning, QStringLiteral("bridge"),
                         QStringLiteral("refused %1: %2").arg(peer, why));
}

void BridgeHost::checkWaitingPeers()
{
    // Both the timer and test.advance call this, so it uses the application clock that
    // test.advance moves.
    const qint64 now = classlib::appClock().monotonicMs();
    // Refusing ends a session, which may change the list: walk a copy.
    const QList<QPointer<HostSession>> sessions = m_sessions;
    // Every waiting peer is checked, including one that sent the right token in its handshake but
    // no hello yet.
    for (const QPointer<HostSession> &s : sessions)
        if (s && s->isWaiting() && now - s->startedMs() >= kHelloTimeoutMs)
            s->refuse(QStringLiteral("no hello"));
}

} // namespace opcbridge

#include "BridgeHost.moc"
