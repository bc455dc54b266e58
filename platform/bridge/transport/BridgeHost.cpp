#include "platform/bridge/transport/BridgeHost.h"

#include "platform/bridge/transport/BridgeProtocol.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/opcda/ServerRegistry.h"
#include "platform/opcda/SimulatedServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>

namespace opcbridge {

using namespace opcda;
using classlib::Variant;

namespace {

// Compares without leaking through timing how much of the token matched.
bool sameToken(const QString &given, const QString &expected)
{
    const QByteArray a = QCryptographicHash::hash(given.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(expected.toUtf8(), QCryptographicHash::Sha256);
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0 && !expected.isEmpty();
}

constexpr int kHelloTimeoutMs = 10000;

} // namespace

class HostSession final : public QObject {
    Q_OBJECT
public:
    HostSession(BridgeHost *host, QWebSocket *socket, QString token)
        : m_host(host), m_socket(socket), m_token(std::move(token))
    {
        m_socket->setParent(this);
        m_socket->setMaxAllowedIncomingMessageSize(quint64(kMaxMessageBytes));
        m_peer = QStringLiteral("%1:%2").arg(m_socket->peerAddress().toString()).arg(m_socket->peerPort());
        connect(m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &b) {
            classlib::guarded([&] { onMessage(b); });
        });
        connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &) {
            refuse(QStringLiteral("text frame"));
        });
        connect(m_socket, &QWebSocket::disconnected, this, &HostSession::end);
        m_helloTimer.setSingleShot(true);
        connect(&m_helloTimer, &QTimer::timeout, this, [this] { refuse(QStringLiteral("no hello")); });
        m_helloTimer.start(kHelloTimeoutMs);
    }

    ~HostSession() override { releaseAll(); }

    // Called by the relay sinks; the server queued the call, so it never runs inside ours.
    void sendEvent(QCborMap event)
    {
        if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        event[QStringLiteral("op")] = QStringLiteral("event");
        m_socket->sendBinaryMessage(encodeMessage(event));
    }

private:
    struct Advised {
        qint64 object;
        QString kind;
        quint32 cookie;
        std::shared_ptr<ConnectionPoint> point;
    };

    void refuse(const QString &why)
    {
        if (m_ended)
            return;
        // The token is never part of the message.
        qWarning("opcbridged: refused %s: %s", qPrintable(m_peer), qPrintable(why));
        m_socket->close(QWebSocketProtocol::CloseCodePolicyViolated, why);
        end();
    }

    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        m_helloTimer.stop();
        releaseAll();
        if (m_authenticated)
            qInfo("opcbridged: %s disconnected", qPrintable(m_peer));
        deleteLater();
    }

    void releaseAll()
    {
        // Unadvise first so no queued event reaches a dead connection's relay.
        for (const Advised &a : std::as_const(m_advised))
            a.point->unadvise(a.cookie);
        m_advised.clear();
        m_objects.clear();
    }

    void reply(const QCborMap &request, HResult hr, QCborMap out = {})
    {
        const QCborValue id = request.value(QStringLiteral("id"));
        if (!id.isInteger())
            return; // a request without id wants no answer
        out[QStringLiteral("op")] = QStringLiteral("reply");
        out[QStringLiteral("id")] = id;
        out[QStringLiteral("hr")] = hr;
        m_socket->sendBinaryMessage(encodeMessage(out));
    }

    void onMessage(const QByteArray &bytes)
    {
        if (m_ended)
            return;
        QCborMap m;
        if (!decodeMessage(bytes, m)) {
            refuse(QStringLiteral("malformed message"));
            return;
        }
        const QString op = m.value(QStringLiteral("op")).toString();
        if (!m_authenticated) {
            if (op != QLatin1String("hello")) {
                refuse(QStringLiteral("request before hello"));
                return;
            }
            if (!sameToken(m.value(QStringLiteral("token")).toString(), m_token)) {
                reply(m, E_ACCESSDENIED);
                refuse(QStringLiteral("wrong token"));
                return;
            }
            if (m.value(QStringLiteral("version")).toInteger() != kProtocolVersion) {
                reply(m, E_NOTIMPL);
                refuse(QStringLiteral("protocol version"));
                return;
            }
            m_authenticated = true;
            m_helloTimer.stop();
            qInfo("opcbridged: %s connected", qPrintable(m_peer));
            QCborMap out;
            out[QStringLiteral("version")] = kProtocolVersion;
            reply(m, S_OK, out);
            return;
        }
        QCborMap out;
        const HResult hr = dispatch(op, m, out);
        reply(m, hr, out);
    }

    template <class I>
    std::shared_ptr<I> target(const QCborMap &m, HResult &hr)
    {
        const auto it = m_objects.constFind(m.value(QStringLiteral("obj")).toInteger(-1));
        if (it == m_objects.cend()) {
            hr = E_INVALIDARG;
            return nullptr;
        }
        auto i = (*it)->template query<I>();
        hr = i ? S_OK : E_NOINTERFACE;
        return i;
    }

    qint64 keep(std::shared_ptr<Unknown> object)
    {
        const qint64 id = m_nextObject++;
        m_objects.insert(id, std::move(object));
        return id;
    }

    HResult dispatch(const QString &op, const QCborMap &m, QCborMap &out);
    HResult dispatchTest(const QString &op, const QCborMap &m, QCborMap &out);
    HResult advise(const QCborMap &m, QCborMap &out);
    HResult unadvise(const QCborMap &m);

    BridgeHost *m_host;
    QWebSocket *m_socket;
    QString m_token;
    QString m_peer;
    QTimer m_helloTimer;
    bool m_authenticated = false;
    bool m_ended = false;
    QHash<qint64, std::shared_ptr<Unknown>> m_objects;
    qint64 m_nextObject = 1;
    QList<Advised> m_advised;
};

namespace {

class RelayShutdownSink final : public ShutdownSink {
public:
    RelayShutdownSink(HostSession *session, qint64 object) : m_session(session), m_object(object) {}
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

class RelayDataSink final : public DataCallback {
public:
    RelayDataSink(HostSession *session, qint64 object) : m_session(session), m_object(object) {}
    quint32 cookie = 0;

    HResult onDataChange(quint32 tid, quint32 group, HResult mq, HResult me, const QList<ItemState> &items) override
    {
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
        send(QStringLiteral("writeComplete"), tid, group, S_OK, me, items);
        return S_OK;
    }
    HResult onCancelComplete(quint32 tid, quint32 group) override
    {
        send(QStringLiteral("cancelComplete"), tid, group, S_OK, S_OK, {});
        return S_OK;
    }

private:
    void send(const QString &kind, quint32 tid, quint32 group, HResult mq, HResult me,
              const QList<ItemState> &items)
    {
        if (!m_session)
            return;
        QCborMap e;
        e[QStringLiteral("kind")] = kind;
        e[QStringLiteral("obj")] = m_object;
        e[QStringLiteral("cookie")] = cookie;
        e[QStringLiteral("transactionId")] = tid;
        e[QStringLiteral("groupHandle")] = group;
        e[QStringLiteral("masterQuality")] = mq;
        e[QStringLiteral("masterError")] = me;
        e[QStringLiteral("items")] = encodeList(items, encodeItemState);
        m_session->sendEvent(e);
    }

    QPointer<HostSession> m_session;
    qint64 m_object;
};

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
    return decodeList<quint16>(v, [](const QCborValue &x) { return quint16(toUInt32(x) & 0xFFFF); });
}

} // namespace

HResult HostSession::advise(const QCborMap &m, QCborMap &out)
{
    HResult hr;
    auto cpc = target<ConnectionPointContainer>(m, hr);
    if (!cpc)
        return hr;
    bool ok;
    const QString kindName = m.value(QStringLiteral("kind")).toString();
    const InterfaceId kind = sinkKind(kindName, ok);
    if (!ok)
        return CONNECT_E_NOCONNECTION;
    std::shared_ptr<ConnectionPoint> point;
    hr = cpc->findConnectionPoint(kind, point);
    if (failed(hr) || !point)
        return failed(hr) ? hr : CONNECT_E_NOCONNECTION;
    const qint64 object = m.value(QStringLiteral("obj")).toInteger();
    quint32 cookie = 0;
    if (kind == InterfaceId::ShutdownSink) {
        auto relay = std::make_shared<RelayShutdownSink>(this, object);
        hr = point->advise(relay, cookie);
        relay->cookie = cookie;
    } else {
        auto relay = std::make_shared<RelayDataSink>(this, object);
        hr = point->advise(relay, cookie);
        relay->cookie = cookie;
    }
    if (succeeded(hr)) {
        m_advised.append({object, kindName, cookie, point});
        out[QStringLiteral("cookie")] = cookie;
    }
    return hr;
}

HResult HostSession::unadvise(const QCborMap &m)
{
    const qint64 object = m.value(QStringLiteral("obj")).toInteger(-1);
    const QString kind = m.value(QStringLiteral("kind")).toString();
    const quint32 cookie = toUInt32(m.value(QStringLiteral("cookie")));
    for (qsizetype i = 0; i < m_advised.size(); ++i) {
        const Advised &a = m_advised[i];
        if (a.object == object && a.kind == kind && a.cookie == cookie) {
            const HResult hr = a.point->unadvise(cookie);
            m_advised.removeAt(i);
            return hr;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

HResult HostSession::dispatch(const QString &op, const QCborMap &m, QCborMap &out)
{
    HResult hr = E_FAIL;
    const auto s = [&m](const char *key) { return m.value(QLatin1String(key)); };

    if (op == QLatin1String("create")) {
        const QString progId = s("progId").toString();
        auto &registry = ServerRegistry::instance();
        std::shared_ptr<Unknown> object;
        if (!progId.isEmpty())
            object = registry.createByProgId(progId, QString(), hr);
        const QUuid clsid = QUuid::fromString(s("clsid").toString());
        if (!object && (progId.isEmpty() || hr == CO_E_CLASSSTRING) && !clsid.isNull())
            object = registry.createInstance(clsid, QString(), hr);
        if (!object)
            return failed(hr) ? hr : E_FAIL;
        out[QStringLiteral("interfaces")] = offeredInterfaces(*object);
        out[QStringLiteral("obj")] = keep(object);
        return hr;
    }
    if (op == QLatin1String("release")) {
        const qint64 object = s("obj").toInteger(-1);
        for (qsizetype i = m_advised.size() - 1; i >= 0; --i) {
            if (m_advised[i].object == object) {
                m_advised[i].point->unadvise(m_advised[i].cookie);
                m_advised.removeAt(i);
            }
        }
        return m_objects.remove(object) ? S_OK : E_INVALIDARG;
    }
    if (op == QLatin1String("ping")) {
        // Whatever the servers queued so far goes out before the answer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        return S_OK;
    }
    if (op == QLatin1String("findConnectionPoint")) {
        auto cpc = target<ConnectionPointContainer>(m, hr);
        if (!cpc)
            return hr;
        bool ok;
        const InterfaceId kind = sinkKind(s("kind").toString(), ok);
        if (!ok)
            return CONNECT_E_NOCONNECTION;
        std::shared_ptr<ConnectionPoint> point;
        return cpc->findConnectionPoint(kind, point);
    }
    if (op == QLatin1String("advise"))
        return advise(m, out);
    if (op == QLatin1String("unadvise"))
        return unadvise(m);

    // Server
    if (op == QLatin1String("addGroup")) {
        auto server = target<Server>(m, hr);
        if (!server)
            return hr;
        AddGroupRequest req;
        req.name = s("name").toString();
        req.active = s("active").toBool(true);
        req.requestedUpdateRate = toUInt32(s("requestedUpdateRate"));
        req.clientGroupHandle = toUInt32(s("clientGroupHandle"));
        req.timeBias = toInt32(s("timeBias"));
        req.percentDeadband = float(s("percentDeadband").toDouble());
        req.localeId = toUInt32(s("localeId"));
        quint32 handle = 0, revised = 0;
        std::shared_ptr<ItemMgt> group;
        hr = server->addGroup(req, handle, revised, group);
        out[QStringLiteral("serverGroupHandle")] = handle;
        out[QStringLiteral("revisedUpdateRate")] = revised;
        if (succeeded(hr) && group) {
            out[QStringLiteral("interfaces")] = offeredInterfaces(*group);
            out[QStringLiteral("group")] = keep(group);
        }
        return hr;
    }
    if (op == QLatin1String("removeGroup")) {
        auto server = target<Server>(m, hr);
        return server ? server->removeGroup(toUInt32(s("serverGroupHandle")), s("force").toBool()) : hr;
    }
    if (op == QLatin1String("getStatus")) {
        auto server = target<Server>(m, hr);
        if (!server)
            return hr;
        ServerStatus status;
        hr = server->getStatus(status);
        if (succeeded(hr))
            out[QStringLiteral("status")] = encodeStatus(status);
        return hr;
    }
    if (op == QLatin1String("getErrorString")) {
        auto server = target<Server>(m, hr);
        if (!server)
            return hr;
        QString text;
        hr = server->getErrorString(toInt32(s("error")), toUInt32(s("localeId")), text);
        out[QStringLiteral("text")] = text;
        return hr;
    }

    // ItemMgt
    if (op == QLatin1String("addItems") || op == QLatin1String("validateItems")) {
        auto mgt = target<ItemMgt>(m, hr);
        if (!mgt)
            return hr;
        const QList<ItemDef> defs = decodeList<ItemDef>(s("items"), decodeItemDef);
        QList<ItemResult> results;
        QList<HResult> errors;
        hr = op == QLatin1String("addItems") ? mgt->addItems(defs, results, errors)
                                             : mgt->validateItems(defs, results, errors);
        out[QStringLiteral("results")] = encodeList(results, encodeItemResult);
        out[QStringLiteral("errors")] = encodeHResults(errors);
        return hr;
    }
    if (op == QLatin1String("removeItems") || op == QLatin1String("setActiveState")
        || op == QLatin1String("setDatatypes")) {
        auto mgt = target<ItemMgt>(m, hr);
        if (!mgt)
            return hr;
        const QList<quint32> handles = decodeUInts(s("handles"));
        QList<HResult> errors;
        if (op == QLatin1String("removeItems"))
            hr = mgt->removeItems(handles, errors);
        else if (op == QLatin1String("setActiveState"))
            hr = mgt->setActiveState(handles, s("active").toBool(), errors);
        else
            hr = mgt->setDatatypes(handles, toTypes(s("types")), errors);
        out[QStringLiteral("errors")] = encodeHResults(errors);
        return hr;
    }

    // GroupStateMgt
    if (op == QLatin1String("getState")) {
        auto g = target<GroupStateMgt>(m, hr);
        if (!g)
            return hr;
        GroupState state;
        hr = g->getState(state);
        out[QStringLiteral("state")] = encodeGroupState(state);
        return hr;
    }
    if (op == QLatin1String("setState")) {
        auto g = target<GroupStateMgt>(m, hr);
        if (!g)
            return hr;
        quint32 revised = 0;
        hr = g->setState(decodeStateChange(s("change")), revised);
        out[QStringLiteral("revisedUpdateRate")] = revised;
        return hr;
    }
    if (op == QLatin1String("setName")) {
        auto g = target<GroupStateMgt>(m, hr);
        return g ? g->setName(s("name").toString()) : hr;
    }

    // SyncIO2
    if (op == QLatin1String("syncRead")) {
        auto io = target<SyncIO2>(m, hr);
        if (!io)
            return hr;
        QList<ItemState> values;
        QList<HResult> errors;
        hr = io->read(DataSource(toUInt32(s("source"), 1)), decodeUInts(s("handles")), values, errors);
        out[QStringLiteral("values")] = encodeList(values, encodeItemState);
        out[QStringLiteral("errors")] = encodeHResults(errors);
        return hr;
    }
    if (op == QLatin1String("syncWrite")) {
        auto io = target<SyncIO2>(m, hr);
        if (!io)
            return hr;
        QList<HResult> errors;
        hr = io->write(decodeUInts(s("handles")), decodeVariants(s("values")), errors);
        out[QStringLiteral("errors")] = encodeHResults(errors);
        return hr;
    }
    if (op == QLatin1String("syncReadMaxAge")) {
        auto io = target<SyncIO2>(m, hr);
        if (!io)
            return hr;
        QList<ItemValue> values;
        QList<HResult> errors;
        hr = io->readMaxAge(decodeUInts(s("handles")), decodeUInts(s("maxAges")), values, errors);
        out[QStringLiteral("values")] = encodeList(values, encodeItemValue);
        out[QStringLiteral("errors")] = encodeHResults(errors);
        return hr;
    }
    if (op == QLatin1String("syncWriteVqt")) {
        auto io = target<SyncIO2>(m, hr);
        if (!io)
            return hr;
        QList<HResult> errors;
        hr = io->writeVqt(decodeUInts(s("handles")), decodeList<ItemVqt>(s("values"), decodeItemVqt), errors);
        out[QStringLiteral("errors")] = encodeHResults(errors);
        return hr;
    }

    // AsyncIO2
    if (op == QLatin1String("asyncRead") || op == QLatin1String("asyncWrite")) {
        auto io = target<AsyncIO2>(m, hr);
        if (!io)
            return hr;
        quint32 cancelId = 0;
        QList<HResult> errors;
        if (op == QLatin1String("asyncRead"))
            hr = io->read(decodeUInts(s("handles")), toUInt32(s("transactionId")), cancelId, errors);
        else
            hr = io->write(decodeUInts(s("handles")), decodeVariants(s("values")),
                           toUInt32(s("transactionId")), cancelId, errors);
        out[QStringLiteral("cancelId")] = cancelId;
        out[QStringLiteral("errors")] = encodeHResults(errors);
        return hr;
    }
    if (op == QLatin1String("refresh2")) {
        auto io = target<AsyncIO2>(m, hr);
        if (!io)
            return hr;
        quint32 cancelId = 0;
        hr = io->refresh2(DataSource(toUInt32(s("source"), 1)), toUInt32(s("transactionId")), cancelId);
        out[QStringLiteral("cancelId")] = cancelId;
        return hr;
    }
    if (op == QLatin1String("cancel2")) {
        auto io = target<AsyncIO2>(m, hr);
        return io ? io->cancel2(toUInt32(s("cancelId"))) : hr;
    }
    if (op == QLatin1String("setEnable")) {
        auto io = target<AsyncIO2>(m, hr);
        return io ? io->setEnable(s("enable").toBool()) : hr;
    }
    if (op == QLatin1String("getEnable")) {
        auto io = target<AsyncIO2>(m, hr);
        if (!io)
            return hr;
        bool enable = false;
        hr = io->getEnable(enable);
        out[QStringLiteral("enable")] = enable;
        return hr;
    }

    // ItemIO
    if (op == QLatin1String("itemRead")) {
        auto io = target<ItemIO>(m, hr);
        if (!io)
            return hr;
        QList<ItemValue> values;
        QList<HResult> errors;
        hr = io->read(decodeStrings(s("itemIds")), decodeUInts(s("maxAges")), values, errors);
        out[QStringLiteral("values")] = encodeList(values, encodeItemValue);
        out[QStringLiteral("errors")] = encodeHResults(errors);
        return hr;
    }
    if (op == QLatin1String("itemWriteVqt")) {
        auto io = target<ItemIO>(m, hr);
        if (!io)
            return hr;
        QList<HResult> errors;
        hr = io->writeVqt(decodeStrings(s("itemIds")), decodeList<ItemVqt>(s("values"), decodeItemVqt), errors);
        out[QStringLiteral("errors")] = encodeHResults(errors);
        return hr;
    }

    // Browse (DA 3.0)
    if (op == QLatin1String("getProperties")) {
        auto b = target<Browse>(m, hr);
        if (!b)
            return hr;
        QList<ElementProperties> result;
        hr = b->getProperties(decodeStrings(s("itemIds")), s("returnPropertyValues").toBool(),
                              decodeUInts(s("propertyIds")), result);
        out[QStringLiteral("result")] = encodeList(result, encodeElementProperties);
        return hr;
    }
    if (op == QLatin1String("browse")) {
        auto b = target<Browse>(m, hr);
        if (!b)
            return hr;
        QString continuation;
        bool more = false;
        QList<BrowseElement> elements;
        hr = b->browse(decodeBrowseRequest(s("request")), continuation, more, elements);
        out[QStringLiteral("continuationPoint")] = continuation;
        out[QStringLiteral("moreElements")] = more;
        out[QStringLiteral("elements")] = encodeList(elements, encodeBrowseElement);
        return hr;
    }

    // BrowseServerAddressSpace (DA 2.0)
    if (op == QLatin1String("queryOrganization")) {
        auto b = target<BrowseServerAddressSpace>(m, hr);
        if (!b)
            return hr;
        NamespaceType type = NamespaceType::Hierarchical;
        hr = b->queryOrganization(type);
        out[QStringLiteral("type")] = quint32(type);
        return hr;
    }
    if (op == QLatin1String("changeBrowsePosition")) {
        auto b = target<BrowseServerAddressSpace>(m, hr);
        return b ? b->changeBrowsePosition(BrowseDirection(toUInt32(s("direction"))), s("name").toString()) : hr;
    }
    if (op == QLatin1String("browseOpcItemIds")) {
        auto b = target<BrowseServerAddressSpace>(m, hr);
        if (!b)
            return hr;
        QStringList names;
        hr = b->browseOpcItemIds(BrowseType(toUInt32(s("type"))), s("filter").toString(),
                                 quint16(toUInt32(s("dataTypeFilter"))), toUInt32(s("accessRightsFilter")), names);
        out[QStringLiteral("names")] = encodeStrings(names);
        return hr;
    }
    if (op == QLatin1String("getItemId")) {
        auto b = target<BrowseServerAddressSpace>(m, hr);
        if (!b)
            return hr;
        QString itemId;
        hr = b->getItemId(s("itemDataId").toString(), itemId);
        out[QStringLiteral("itemId")] = itemId;
        return hr;
    }
    if (op == QLatin1String("browseAccessPaths")) {
        auto b = target<BrowseServerAddressSpace>(m, hr);
        if (!b)
            return hr;
        QStringList paths;
        hr = b->browseAccessPaths(s("itemId").toString(), paths);
        out[QStringLiteral("accessPaths")] = encodeStrings(paths);
        return hr;
    }

    // ItemProperties
    if (op == QLatin1String("queryAvailableProperties")) {
        auto p = target<ItemProperties>(m, hr);
        if (!p)
            return hr;
        QList<PropertyInfo> props;
        hr = p->queryAvailableProperties(s("itemId").toString(), props);
        out[QStringLiteral("properties")] = encodeList(props, encodePropertyInfo);
        return hr;
    }
    if (op == QLatin1String("getItemProperties")) {
        auto p = target<ItemProperties>(m, hr);
        if (!p)
            return hr;
        QList<Variant> values;
        QList<HResult> errors;
        hr = p->getItemProperties(s("itemId").toString(), decodeUInts(s("propertyIds")), values, errors);
        out[QStringLiteral("values")] = encodeVariants(values);
        out[QStringLiteral("errors")] = encodeHResults(errors);
        return hr;
    }
    if (op == QLatin1String("lookupItemIds")) {
        auto p = target<ItemProperties>(m, hr);
        if (!p)
            return hr;
        QStringList ids;
        QList<HResult> errors;
        hr = p->lookupItemIds(s("itemId").toString(), decodeUInts(s("propertyIds")), ids, errors);
        out[QStringLiteral("itemIds")] = encodeStrings(ids);
        out[QStringLiteral("errors")] = encodeHResults(errors);
        return hr;
    }

    if (op.startsWith(QLatin1String("test.")) && m_host->testControlEnabled())
        return dispatchTest(op, m, out);
    return E_NOTIMPL;
}

HResult HostSession::dispatchTest(const QString &op, const QCborMap &m, QCborMap &out)
{
    const auto s = [&m](const char *key) { return m.value(QLatin1String(key)); };
    if (op == QLatin1String("test.advance")) {
        m_host->testClock()->advance(s("ms").toInteger());
        m_host->tickTestDevices();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        return S_OK;
    }
    auto device = m_host->testDevice(s("progId").toString());
    if (!device)
        return E_INVALIDARG;
    if (op == QLatin1String("test.setValue"))
        return device->setValue(s("itemId").toString(), decodeVariant(s("value")),
                                quint16(toUInt32(s("quality"), quality::Good)));
    if (op == QLatin1String("test.setValues")) {
        const QStringList ids = decodeStrings(s("itemIds"));
        const QList<Variant> values = decodeVariants(s("values"));
        if (ids.size() != values.size())
            return E_INVALIDARG;
        HResult hr = S_OK;
        for (qsizetype i = 0; i < ids.size(); ++i)
            if (failed(device->setValue(ids[i], values[i])))
                hr = S_FALSE;
        return hr;
    }
    if (op == QLatin1String("test.shutdown")) {
        device->requestShutdown(s("reason").toString());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        return S_OK;
    }
    if (op == QLatin1String("test.faults")) {
        SimFaults &f = device->faults();
        f.withheld.clear();
        for (const QCborValue &n : s("withheld").toArray()) {
            InterfaceId id;
            if (interfaceFromName(n.toString(), id))
                f.withheld.insert(id);
        }
        f.failGetStatus = int(s("failGetStatus").toInteger());
        f.refuseAddGroup = int(s("refuseAddGroup").toInteger());
        return S_OK;
    }
    if (op == QLatin1String("test.callCount")) {
        out[QStringLiteral("count")] = device->callCount(s("method").toString());
        return S_OK;
    }
    return E_NOTIMPL;
}

BridgeHost::BridgeHost(BridgeSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings))
{
}

BridgeHost::~BridgeHost()
{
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
    if (m_settings.token.isEmpty())
        return fail(QStringLiteral("no token in the machine settings (%1\\Token); refusing to serve")
                        .arg(QString::fromLatin1(kSettingsKey)));
    const bool wantTls = !m_settings.certificateFile.isEmpty() || !m_settings.keyFile.isEmpty();
    m_secure = wantTls;
    m_server = new QWebSocketServer(QStringLiteral("opcbridged"),
                                    wantTls ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode,
                                    this);
    m_server->setMaxPendingConnections(64);
    if (wantTls) {
        QFile certFile(m_settings.certificateFile);
        QFile keyFile(m_settings.keyFile);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read the certificate or key file"));
        const QSslCertificate cert(certFile.readAll(), QSsl::Pem);
        const QByteArray keyData = keyFile.readAll();
        QSslKey key(keyData, QSsl::Rsa, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(keyData, QSsl::Ec, QSsl::Pem);
        if (cert.isNull() || key.isNull())
            return fail(QStringLiteral("the certificate or key file holds no usable PEM data"));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setLocalCertificate(cert);
        ssl.setPrivateKey(key);
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server->setSslConfiguration(ssl);
    }
    if (!m_server->listen(m_settings.listenAddress, port))
        return fail(m_server->errorString());
    connect(m_server, &QWebSocketServer::newConnection, this, &BridgeHost::onNewConnection);
    return true;
}

quint16 BridgeHost::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

int BridgeHost::sessionCount() const
{
    int n = 0;
    for (const QPointer<HostSession> &s : m_sessions)
        n += s ? 1 : 0;
    return n;
}

void BridgeHost::enableTestControl(classlib::ManualClock *clock,
                                   QHash<QString, std::shared_ptr<SimDevice>> devices)
{
    m_clock = clock;
    m_devices = std::move(devices);
}

std::shared_ptr<SimDevice> BridgeHost::testDevice(const QString &progId) const
{
    return m_devices.value(progId);
}

void BridgeHost::tickTestDevices()
{
    for (const auto &d : std::as_const(m_devices))
        d->tick();
}

void BridgeHost::onNewConnection()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        m_sessions.removeAll(nullptr);
        m_sessions.append(new HostSession(this, socket, m_settings.token));
    }
}

} // namespace opcbridge

#include "BridgeHost.moc"
