// The connection itself: who is let in, what a lost or silent bridge server does to the
// client, reconnection, event order around synchronous calls, and the library exports.

#include "BridgeTestSupport.h"

#include "platform/bridge/BridgeApi.h"
#include "platform/bridge/transport/BridgeHost.h"
#include "platform/opcda/ServerRegistry.h"
#include "platform/testing/TestEnv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QNetworkRequest>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <optional>

using namespace bridgetest;
using namespace opcda;
using classlib::Variant;

namespace {

class Connection : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeMachineSettings(kToken, 0);
        ASSERT_TRUE(daemon.start()) << daemon.standardError().toStdString();
        writeMachineSettings(kToken, daemon.port());
    }

    std::shared_ptr<Unknown> connect(HResult &r, const opcbridge::BridgeSettings &settings = clientSettings())
    {
        return opcbridge::createRemoteServer(QStringLiteral("127.0.0.1"), daemon.port(), kProgId, {}, settings, r);
    }

    void advance(const std::shared_ptr<Unknown> &on, qint64 ms)
    {
        QCborMap args;
        args[QStringLiteral("ms")] = ms;
        QCborMap reply;
        ASSERT_EQ(opcbridge::callOnConnection(on, QStringLiteral("test.advance"), args, reply), S_OK);
    }

    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    Daemon daemon;
};

TEST_F(Connection, WrongOrMissingTokenIsRefusedAndLoggedWithoutIt)
{
    const QString wrong = QStringLiteral("not-the-token-0xDEADBEEF");
    for (const QString &token : {wrong, QString()}) {
        HResult r = S_OK;
        EXPECT_FALSE(connect(r, clientSettings(token)));
        EXPECT_EQ(r, E_ACCESSDENIED);
    }
    ASSERT_TRUE(waitUntil([&] { return daemon.standardError().count(QStringLiteral("refused")) >= 2; }))
        << daemon.standardError().toStdString();
    EXPECT_TRUE(daemon.standardError().contains(QStringLiteral("wrong token")));
    EXPECT_FALSE(daemon.standardError().contains(wrong));
    EXPECT_FALSE(daemon.standardError().contains(kToken));

    // A peer that skips the hello is refused as well; the right token still gets in.
    HResult r = E_FAIL;
    EXPECT_TRUE(connect(r));
    EXPECT_EQ(r, S_OK);
}

// Peers that do not follow the protocol are dropped before they reach any server.
TEST_F(Connection, PeersBreakingTheProtocolAreClosedAndLogged)
{
    QCborMap create;
    create[QStringLiteral("op")] = QStringLiteral("create");
    create[QStringLiteral("id")] = 1;
    create[QStringLiteral("progId")] = kProgId;
    const struct {
        const char *what;
        std::function<void(QWebSocket &)> send;
    } cases[] = {
        {"request before hello", [&](QWebSocket &s) { s.sendBinaryMessage(opcbridge::encodeMessage(create)); }},
        {"malformed message", [](QWebSocket &s) { s.sendBinaryMessage(QByteArray("\xff\xfe not cbor")); }},
        {"text frame", [](QWebSocket &s) { s.sendTextMessage(QStringLiteral("{\"op\":\"hello\"}")); }},
    };
    for (const auto &c : cases) {
        // Declared before the socket: its destructor still reports the disconnection.
        bool closed = false;
        bool answered = false;
        QWebSocket socket;
        QObject::connect(&socket, &QWebSocket::disconnected, [&] { closed = true; });
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [&](const QByteArray &) { answered = true; });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/opcda").arg(daemon.port())));
        ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        c.send(socket);
        ASSERT_TRUE(waitUntil([&] { return closed; })) << c.what;
        EXPECT_FALSE(answered) << c.what;
        ASSERT_TRUE(waitUntil([&] { return daemon.standardError().contains(QString::fromLatin1(c.what)); }))
            << c.what << "\n"
            << daemon.standardError().toStdString();
    }
}

// A peer that has not authenticated: one small message, a few seconds, a bounded number of
// such peers, and a growing wait after wrong tokens. Every limit leaves the right client in.
namespace {

// A raw WebSocket peer that records whether it was closed or answered.
struct Peer {
    bool closed = false;
    bool answered = false;
    QWebSocket socket;

    explicit Peer(quint16 port) : Peer(QNetworkRequest(QUrl(QStringLiteral("ws://127.0.0.1:%1/opcda").arg(port)))) {}
    explicit Peer(const QNetworkRequest &request)
    {
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray &) { answered = true; });
        socket.open(request);
    }
    bool connected()
    {
        return waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState || closed; }) && !closed;
    }
};

} // namespace

TEST_F(Connection, BeforeTheHelloOnlyASmallMessageIsAccepted)
{
    Peer peer(daemon.port());
    ASSERT_TRUE(peer.connected());
    QCborMap hello;
    hello[QStringLiteral("op")] = QStringLiteral("hello");
    hello[QStringLiteral("id")] = 1;
    hello[QStringLiteral("token")] = QString(int(opcbridge::kMaxHelloBytes), QLatin1Char('x'));
    hello[QStringLiteral("version")] = opcbridge::kProtocolVersion;
    peer.socket.sendBinaryMessage(opcbridge::encodeMessage(hello));
    ASSERT_TRUE(waitUntil([&] { return peer.closed; }));
    EXPECT_FALSE(peer.answered);

    // Once authenticated, large messages are the protocol's own (AddItems of many items).
    HResult r = E_FAIL;
    auto server = connect(r);
    ASSERT_TRUE(server);
    QCborMap args;
    args[QStringLiteral("progId")] = kProgId;
    args[QStringLiteral("reason")] = QString(int(opcbridge::kMaxHelloBytes) * 4, QLatin1Char('y'));
    QCborMap reply;
    EXPECT_EQ(opcbridge::callOnConnection(server, QStringLiteral("test.callCount"), args, reply), S_OK);
}

TEST_F(Connection, PeersWithoutHelloAreClosedAfterTheTimeoutAndTheirNumberIsBounded)
{
    HResult r = E_FAIL;
    auto control = connect(r);
    ASSERT_TRUE(control);

    // Silent peers from one address: each one past the address's share closes the oldest.
    std::vector<std::unique_ptr<Peer>> silent;
    for (int i = 0; i < opcbridge::kMaxUnauthenticatedPeers; ++i) {
        silent.push_back(std::make_unique<Peer>(daemon.port()));
        ASSERT_TRUE(waitUntil([&] { return silent.back()->socket.state() == QAbstractSocket::ConnectedState; })) << i;
    }
    const int kept = opcbridge::kMaxUnauthenticatedPerAddress;
    for (int i = 0; i < opcbridge::kMaxUnauthenticatedPeers - kept; ++i)
        ASSERT_TRUE(waitUntil([&] { return silent[i]->closed; })) << i;
    settle();
    for (int i = opcbridge::kMaxUnauthenticatedPeers - kept; i < opcbridge::kMaxUnauthenticatedPeers; ++i)
        EXPECT_FALSE(silent[i]->closed) << i;
    EXPECT_TRUE(daemon.standardError().contains(QStringLiteral("too many connections without hello")));
    // They keep no client out: the right token gets in from the same address.
    EXPECT_TRUE(connect(r));
    EXPECT_EQ(r, S_OK);

    advance(control, opcbridge::kHelloTimeoutMs - 1);
    settle();
    EXPECT_FALSE(silent.back()->closed);
    advance(control, 1);
    for (const auto &p : silent)
        ASSERT_TRUE(waitUntil([&] { return p->closed; }));
    EXPECT_GE(daemon.standardError().count(QStringLiteral("no hello")), kept - 1);
    EXPECT_TRUE(connect(r));
    EXPECT_EQ(r, S_OK);
}

// Who makes room for a new connection: its own address's oldest silent peer once that
// address has its share, and once every place is taken the oldest of the addresses holding
// the most, so an address with fewer than the most (a clean one, or a client's own) is never
// the one to pay for a crowd from others.
TEST(BridgeAdmission, OneAddressCannotKeepTheOthersOut)
{
    using opcbridge::BridgeHost;
    using W = BridgeHost::WaitingPeer;
    const auto peers = [](std::initializer_list<std::pair<const char *, int>> byAddress) {
        QList<W> list;
        qint64 t = 1000;
        for (const auto &[address, count] : byAddress)
            for (int i = 0; i < count; ++i)
                list.append({QString::fromLatin1(address), t--}); // later in the list: older
        return list;
    };
    const int share = opcbridge::kMaxUnauthenticatedPerAddress;
    const int all = opcbridge::kMaxUnauthenticatedPeers;
    ASSERT_EQ(all % share, 0);
    QList<W> full;
    for (int a = 0; a < all / share; ++a)
        full += peers({{qPrintable(QStringLiteral("10.0.1.%1").arg(a)), share}});
    // Every place taken, the client's own address holding one of them (the newest).
    QList<W> fullWithClient = peers({{"10.0.0.7", 1}});
    fullWithClient += full.mid(1);
    // Every place taken by one peer per address: the oldest goes.
    QList<W> spread;
    for (int a = 0; a < all; ++a)
        spread.append({QStringLiteral("10.0.2.%1").arg(a), 1000 - a});
    struct Case {
        const char *what;
        QList<W> waiting;
        const char *address;
        int victim;
    };
    const Case cases[] = {
        {"room", peers({{"10.0.0.1", share - 1}}), "10.0.0.1", BridgeHost::kAdmit},
        {"the address's share is taken: its oldest", peers({{"10.0.0.2", 1}, {"10.0.0.1", share}}), "10.0.0.1", share},
        {"another address is let in", peers({{"10.0.0.1", share}}), "10.0.0.9", BridgeHost::kAdmit},
        {"all places taken: a clean address is let in, the oldest of the fullest goes", full, "10.0.0.9", share - 1},
        {"all places taken: the client's own place is never the one to go", fullWithClient, "10.0.1.0", 2 * share - 1},
        {"all places taken, one each: the oldest goes", spread, "10.0.0.9", all - 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BridgeHost::admissionVictim(c.waiting, QString::fromLatin1(c.address)), c.victim) << c.what;
}

// Places are counted per address: an IPv4 address however it is written, an IPv6 /64.
TEST(BridgeAdmission, PlacesAreCountedPerAddressAndIPv6Prefix)
{
    using opcbridge::BridgeHost;
    const auto key = [](const char *a) { return BridgeHost::admissionKey(QHostAddress(QString::fromLatin1(a))); };
    EXPECT_EQ(key("127.0.0.2"), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(key("::ffff:127.0.0.2"), key("127.0.0.2"));
    EXPECT_NE(key("127.0.0.2"), key("127.0.0.3"));
    EXPECT_EQ(key("2001:db8:1:2::1"), key("2001:db8:1:2:ffff:ffff:ffff:ffff"));
    EXPECT_NE(key("2001:db8:1:2::1"), key("2001:db8:1:3::1"));
    EXPECT_NE(key("::1"), key("127.0.0.1"));
}

namespace {

QCborMap helloWith(const QString &token)
{
    QCborMap hello;
    hello[QStringLiteral("op")] = QStringLiteral("hello");
    hello[QStringLiteral("id")] = 1;
    hello[QStringLiteral("token")] = token;
    hello[QStringLiteral("version")] = opcbridge::kProtocolVersion;
    return hello;
}

// A raw peer's hello and the code of its answer (0 until answered). Given a request, it
// opens with that request and says hello only when told.
struct Hello : Peer {
    HResult hr = S_OK;
    bool gotReply = false;
    QString token;
    Hello(quint16 port, const QString &token) : Peer(port), token(token) { listen(true); }
    Hello(quint16 port, const QString &token, const QNetworkRequest &request) : Peer(request), token(token)
    {
        listen(false);
    }
    void sayHello() { socket.sendBinaryMessage(opcbridge::encodeMessage(helloWith(token))); }

private:
    void listen(bool helloOnConnect)
    {
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray &b) {
            QCborMap m;
            if (opcbridge::decodeMessage(b, m) && !gotReply) {
                gotReply = true;
                hr = opcbridge::toInt32(m.value(QStringLiteral("hr")), E_FAIL);
            }
        });
        if (helloOnConnect)
            QObject::connect(&socket, &QWebSocket::connected, [this] { sayHello(); });
    }
};

} // namespace

// A client sends its token with the opening handshake too: until its hello is read it holds
// none of its address's places, so a crowd of silent peers from that address, each pushing
// out the oldest silent one, cannot push it out.
TEST_F(Connection, TheTokenInTheOpeningHandshakeKeepsAClientNotYetHeardIn)
{
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/opcda").arg(daemon.port())));
    request.setRawHeader("Authorization", "Bearer " + kToken.toUtf8().toBase64(QByteArray::Base64UrlEncoding |
                                                                               QByteArray::OmitTrailingEquals));
    Hello client(daemon.port(), kToken, request);
    ASSERT_TRUE(client.connected());
    std::vector<std::unique_ptr<Peer>> silent;
    for (int i = 0; i < 2 * opcbridge::kMaxUnauthenticatedPerAddress; ++i) {
        silent.push_back(std::make_unique<Peer>(daemon.port()));
        ASSERT_TRUE(silent.back()->connected()) << i;
    }
    ASSERT_TRUE(waitUntil([&] { return silent.front()->closed; })) << "the crowd is past its share";
    EXPECT_FALSE(client.closed);
    client.sayHello();
    ASSERT_TRUE(waitUntil([&] { return client.gotReply; }));
    EXPECT_EQ(client.hr, S_OK);
    EXPECT_FALSE(client.closed);
}

// A hostile peer from a loopback address of its choosing (all of 127.0.0.0/8 is loopback on
// Linux): it opens the WebSocket, then says nothing or sends one hello, and connects anew as
// soon as it is closed.
class HostilePeer {
public:
    HostilePeer(quint16 port, const QString &from, std::optional<QString> token)
        : m_port(port), m_from(from), m_token(std::move(token))
    {
        open();
    }
    ~HostilePeer()
    {
        if (m_socket)
            QObject::disconnect(m_socket, nullptr, nullptr, nullptr);
        delete m_socket;
        qDeleteAll(m_closedSockets);
    }
    std::atomic<int> opened = 0; // WebSocket handshakes completed
    std::atomic<int> closed = 0;

private:
    static QByteArray maskedBinaryFrame(const QByteArray &payload)
    {
        QByteArray frame;
        frame.append(char(0x82));
        if (payload.size() < 126) {
            frame.append(char(0x80 | payload.size()));
        } else {
            frame.append(char(0x80 | 126));
            frame.append(char(payload.size() >> 8));
            frame.append(char(payload.size() & 0xFF));
        }
        const char mask[4] = {0x1B, 0x2C, 0x3D, 0x4E};
        frame.append(mask, 4);
        for (qsizetype i = 0; i < payload.size(); ++i)
            frame.append(char(payload[i] ^ mask[i % 4]));
        return frame;
    }

    void open()
    {
        qDeleteAll(std::exchange(m_closedSockets, {}));
        auto *s = new QTcpSocket;
        m_socket = s;
        m_in.clear();
        EXPECT_TRUE(s->bind(QHostAddress(m_from), 0)) << m_from.toStdString();
        QObject::connect(s, &QTcpSocket::connected, [s] {
            s->write("GET /opcda HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        });
        QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
            const bool wasOpen = m_in.contains("\r\n\r\n");
            m_in += s->readAll();
            if (wasOpen || !m_in.contains("\r\n\r\n"))
                return;
            ++opened;
            if (m_token)
                s->write(maskedBinaryFrame(opcbridge::encodeMessage(helloWith(*m_token))));
        });
        QObject::connect(s, &QTcpSocket::stateChanged, [this, s](QAbstractSocket::SocketState state) {
            if (state != QAbstractSocket::UnconnectedState || m_socket != s)
                return;
            ++closed;
            QObject::disconnect(s, nullptr, nullptr, nullptr);
            m_closedSockets.append(s);
            m_socket = nullptr;
            QTimer::singleShot(0, &m_guard, [this] { open(); });
        });
        s->connectToHost(QHostAddress::LocalHost, m_port);
    }

    quint16 m_port;
    QString m_from;
    std::optional<QString> m_token;
    QTcpSocket *m_socket = nullptr;
    QList<QTcpSocket *> m_closedSockets;
    QByteArray m_in;
    QObject m_guard; // cancels a reconnection still to come
};

// Hostile peers on a thread of their own, so that they connect again as fast as the server
// closes them, whatever the test's own thread is waiting for.
class HostileCrowd {
public:
    HostileCrowd()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
    }
    ~HostileCrowd()
    {
        QMetaObject::invokeMethod(
            &m_context, [this] { m_peers.clear(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    void add(quint16 port, const QString &from, const std::optional<QString> &token)
    {
        QMetaObject::invokeMethod(
            &m_context, [=, this] { m_peers.push_back(std::make_unique<HostilePeer>(port, from, token)); },
            Qt::BlockingQueuedConnection);
    }
    bool allOpened() const
    {
        return std::all_of(m_peers.begin(), m_peers.end(), [](const auto &p) { return p->opened > 0; });
    }
    int closed() const
    {
        int n = 0;
        for (const auto &p : m_peers)
            n += p->closed;
        return n;
    }

private:
    QThread m_thread;
    QObject m_context;
    std::vector<std::unique_ptr<HostilePeer>> m_peers; // touched by the crowd's thread only once added
};

// Peers that never authenticate, however many and from whichever addresses, keep no client
// with the right token out: not wrong tokens (from other addresses or from the client's
// own), not silent peers that connect again as soon as they are closed.
TEST_F(Connection, HostilePeersKeepNoClientWithTheRightTokenOut)
{
    const QString wrong = QStringLiteral("guess");
    const int share = opcbridge::kMaxUnauthenticatedPerAddress;
    // Enough silent peers from other addresses to take every place, each address its share.
    const int everyPlace = opcbridge::kMaxUnauthenticatedPeers / share + 1;
    const struct {
        const char *what;
        int addresses; // 127.0.0.2 onwards; 0: the client's own, 127.0.0.1
        int perAddress;
        std::optional<QString> token;
    } cases[] = {
        {"wrong tokens, four from each of four other addresses", 4, 4, wrong},
        {"wrong tokens from the client's own address", 0, 4, wrong},
        {"silent peers taking every place, connecting again at once", everyPlace, share, std::nullopt},
        {"silent peers from the client's own address, connecting again at once", 0, 4 * share, std::nullopt},
    };
    const int tries = 20;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        daemon.kill();
        ASSERT_TRUE(daemon.start());
        HostileCrowd crowd;
        for (int a = 0; a < std::max(c.addresses, 1); ++a) {
            const QString from = QStringLiteral("127.0.0.%1").arg(c.addresses ? a + 2 : 1);
            for (int i = 0; i < c.perAddress; ++i)
                crowd.add(daemon.port(), from, c.token);
        }
        // Every peer is in place, and wrong ones have been refused a few times per address.
        // The crowd works on its own thread: this one is woken to look.
        QTimer look;
        look.start(5);
        ASSERT_TRUE(waitUntil(
            [&] { return crowd.allOpened() && (!c.token || crowd.closed() >= 3 * std::max(c.addresses, 1)); }));
        int admitted = 0;
        for (int i = 0; i < tries; ++i) {
            HResult r = E_FAIL;
            admitted += connect(r) ? 1 : 0;
        }
        EXPECT_EQ(admitted, tries) << daemon.standardError().right(2000).toStdString();
    }
}

// A hello is answered as soon as it comes: however many wrong tokens an address has sent,
// the next wrong one is refused at once and the right one from the same address gets in at
// once, with no time passing on the server's clock.
TEST_F(Connection, WrongTokensAreAnsweredAtOnceAndNeverHoldTheRightOneBack)
{
    for (int i = 0; i < 8; ++i) {
        Hello guess(daemon.port(), QStringLiteral("guess"));
        ASSERT_TRUE(waitUntil([&] { return guess.gotReply && guess.closed; })) << i;
        EXPECT_EQ(guess.hr, E_ACCESSDENIED);
    }
    Hello right(daemon.port(), kToken);
    ASSERT_TRUE(waitUntil([&] { return right.gotReply; }));
    EXPECT_EQ(right.hr, S_OK);
    EXPECT_FALSE(right.closed);
    HResult r = E_FAIL;
    EXPECT_TRUE(connect(r));
    EXPECT_EQ(r, S_OK);
}

// A subscriber on a thread of its own that stops reading when told, as a client whose
// thread hangs would; the server's clock and values are driven from the test's thread.
// Before it stops it subscribes to Plant\Name (client handle 1) and sends `pipelinedReads`
// reads of it whose replies it leaves unread.
class StalledSubscriber : public QThread {
public:
    StalledSubscriber(quint16 port, int pipelinedReads) : m_port(port), m_pipelinedReads(pipelinedReads) {}
    ~StalledSubscriber() override
    {
        resume.release();
        wait();
    }
    QSemaphore subscribed;
    QSemaphore resume;
    // Once resumed and caught up: the rounds its reports carried for Plant\Name, in order.
    std::atomic<int> lastRound = -1;
    QList<int> rounds;
    std::atomic<bool> closed = false;
    std::atomic<bool> failed = false;

    // A value of Plant\Name that says which round set it.
    static QString value(int round, int size)
    {
        QString v = QStringLiteral("round %1:").arg(round);
        v.resize(size, QLatin1Char('x'));
        return v;
    }

protected:
    void run() override
    {
        QWebSocket socket;
        QHash<qint64, QCborMap> replies;
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [&](const QByteArray &b) {
            QCborMap m;
            if (!opcbridge::decodeMessage(b, m))
                return;
            if (m.value(QStringLiteral("op")).toString() == QLatin1String("reply"))
                replies.insert(m.value(QStringLiteral("id")).toInteger(), m);
            else if (m.value(QStringLiteral("kind")).toString() == QLatin1String("dataChange"))
                for (const QCborValue &v : m.value(QStringLiteral("items")).toArray()) {
                    const ItemState item = opcbridge::decodeItemState(v);
                    const QString text = item.value.string();
                    if (item.clientHandle == 1 && text.startsWith(QLatin1String("round "))) {
                        rounds.append(text.mid(6, text.indexOf(QLatin1Char(':')) - 6).toInt());
                        lastRound = rounds.last();
                    }
                }
        });
        qint64 nextId = 1;
        const auto send = [&](const QString &op, QCborMap args) {
            args[QStringLiteral("op")] = op;
            args[QStringLiteral("id")] = nextId;
            socket.sendBinaryMessage(opcbridge::encodeMessage(args));
            return nextId++;
        };
        const auto until = [&](const std::function<bool()> &done) {
            QDeadlineTimer guard(10000);
            while (!done() && !closed && !guard.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            return done();
        };
        const auto call = [&](const QString &op, QCborMap args) {
            const qint64 id = send(op, std::move(args));
            if (!until([&] { return replies.contains(id); }))
                failed = true;
            return replies.take(id);
        };
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/opcda").arg(m_port)));
        if (!until([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
            failed = true;
        call(QStringLiteral("hello"), helloWith(kToken));
        const QCborMap server = call(QStringLiteral("create"), {{QStringLiteral("progId"), kProgId}});
        const QCborMap group = call(QStringLiteral("addGroup"), {{QStringLiteral("obj"), server[QStringLiteral("obj")]},
                                                                 {QStringLiteral("name"), QStringLiteral("g")},
                                                                 {QStringLiteral("active"), true},
                                                                 {QStringLiteral("requestedUpdateRate"), 100},
                                                                 {QStringLiteral("clientGroupHandle"), 77}});
        ItemDef name;
        name.itemId = QStringLiteral("Plant\\Name");
        name.clientHandle = 1;
        const QCborMap added =
            call(QStringLiteral("addItems"), {{QStringLiteral("obj"), group[QStringLiteral("group")]},
                                              {QStringLiteral("items"), QCborArray{opcbridge::encodeItemDef(name)}}});
        const ItemResult result = opcbridge::decodeItemResult(added[QStringLiteral("results")].toArray().at(0));
        call(QStringLiteral("advise"), {{QStringLiteral("obj"), group[QStringLiteral("group")]},
                                        {QStringLiteral("kind"), QStringLiteral("data")}});
        for (int i = 0; i < m_pipelinedReads; ++i)
            send(QStringLiteral("syncRead"), {{QStringLiteral("obj"), group[QStringLiteral("group")]},
                                              {QStringLiteral("source"), 1},
                                              {QStringLiteral("handles"), QCborArray{result.serverHandle}}});
        socket.flush();
        subscribed.release();
        resume.acquire(); // reads nothing meanwhile: the server's sends pile up
        until([&] { return lastRound == m_finalRound; });
        QObject::disconnect(&socket, nullptr, nullptr, nullptr);
        socket.abort();
    }

public:
    int m_finalRound = -2; // set before resuming

private:
    quint16 m_port;
    int m_pipelinedReads;
};

// A subscriber that stops reading costs the server a bounded send queue: its reports are
// held and each item keeps only its latest value until it reads again, and then it gets
// the latest values, never an older one after a newer. A peer that leaves replies unread
// past the bound is dropped with a log line.
TEST_F(Connection, APeerThatStopsReadingCostsTheServerABoundedQueue)
{
    HResult r = E_FAIL;
    auto control = connect(r);
    ASSERT_TRUE(control);
    const auto queue = [&] {
        QCborMap reply;
        EXPECT_EQ(opcbridge::callOnConnection(control, QStringLiteral("test.sendQueues"), {}, reply), S_OK);
        return reply.value(QStringLiteral("bytes")).toInteger();
    };
    const int size = 128 * 1024;
    const int rounds = 200; // 25 MiB of reports
    const auto setName = [&](int round) {
        QCborMap args{{QStringLiteral("progId"), kProgId},
                      {QStringLiteral("itemId"), QStringLiteral("Plant\\Name")},
                      {QStringLiteral("value"),
                       opcbridge::encodeVariant(Variant::fromString(StalledSubscriber::value(round, size)))}};
        QCborMap reply;
        ASSERT_EQ(opcbridge::callOnConnection(control, QStringLiteral("test.setValue"), args, reply), S_OK);
        advance(control, 100);
    };

    StalledSubscriber subscriber(daemon.port(), 0);
    subscriber.start();
    ASSERT_TRUE(subscriber.subscribed.tryAcquire(1, 10000));
    qint64 largest = 0;
    for (int round = 0; round < rounds; ++round) {
        setName(round);
        largest = std::max(largest, queue());
    }
    EXPECT_LE(largest, opcbridge::kSendQueueCoalesceBytes + 2 * size);
    subscriber.m_finalRound = rounds - 1;
    subscriber.resume.release();
    ASSERT_TRUE(subscriber.wait(QDeadlineTimer(60000))) << "step \"the stalled subscriber ends\": not within 60000 ms";
    EXPECT_FALSE(subscriber.failed);
    EXPECT_FALSE(subscriber.closed);
    EXPECT_EQ(subscriber.lastRound, rounds - 1);
    EXPECT_TRUE(std::is_sorted(subscriber.rounds.begin(), subscriber.rounds.end()));
    EXPECT_LT(subscriber.rounds.size(), rounds) << "held reports were coalesced";

    // Replies are not coalesced: left unread past the bound, they cost the peer its connection.
    const int reads = int(2 * opcbridge::kMaxSendQueueBytes / size); // more than the kernel's buffers take
    StalledSubscriber reader(daemon.port(), reads);
    reader.start();
    ASSERT_TRUE(reader.subscribed.tryAcquire(1, 10000));
    ASSERT_TRUE(waitUntil([&] { return daemon.standardError().contains(QStringLiteral("not reading")); }))
        << daemon.standardError().toStdString();
    EXPECT_LE(queue(), opcbridge::kSendQueueCoalesceBytes + 2 * size);
    reader.resume.release();
    ASSERT_TRUE(reader.wait(QDeadlineTimer(60000))) << "step \"the stalled reader ends\": not within 60000 ms";
    EXPECT_TRUE(reader.closed);
}

// A peer refused again and again costs a bounded number of log lines a second; the rest
// are counted in the next line let through.
TEST_F(Connection, RefusedPeersAreLoggedAtABoundedRate)
{
    HResult r = E_FAIL;
    auto control = connect(r);
    ASSERT_TRUE(control);
    const int tries = opcbridge::kMaxRefusalLinesPerSecond + 15;
    for (int i = 0; i < tries; ++i) {
        Peer peer(daemon.port());
        ASSERT_TRUE(peer.connected()) << i;
        peer.socket.sendBinaryMessage(
            opcbridge::encodeMessage(QCborMap{{QStringLiteral("op"), QStringLiteral("create")}}));
        ASSERT_TRUE(waitUntil([&] { return peer.closed; })) << i;
    }
    QCborMap reply;
    ASSERT_EQ(opcbridge::callOnConnection(control, QStringLiteral("ping"), {}, reply), S_OK);
    ASSERT_TRUE(waitUntil([&] {
        return daemon.standardError().count(QStringLiteral("refused 127.0.0.1")) >=
               opcbridge::kMaxRefusalLinesPerSecond;
    }));
    settle();
    EXPECT_EQ(daemon.standardError().count(QStringLiteral("refused 127.0.0.1")), opcbridge::kMaxRefusalLinesPerSecond);
    advance(control, 1000);
    Peer next(daemon.port());
    ASSERT_TRUE(next.connected());
    next.socket.sendBinaryMessage(QByteArray("\xff not cbor"));
    ASSERT_TRUE(waitUntil([&] {
        return daemon.standardError().contains(QStringLiteral("15 more refused peers were not logged"));
    })) << daemon.standardError().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        return daemon.standardError().count(QStringLiteral("refused 127.0.0.1")) ==
               opcbridge::kMaxRefusalLinesPerSecond + 1;
    }));
}

// Replies and events reach the client's GUI thread: a server's reply with too many items,
// or too many bytes, closes the connection instead of being decoded.
TEST(BridgeClientLimits, AnOversizedReplyClosesTheConnection)
{
    const auto manyItems = [] {
        QCborArray a;
        for (qint64 i = 0; i <= opcbridge::kMaxReplyItems; ++i)
            a.append(0);
        return QCborValue(a);
    };
    const struct {
        const char *what;
        QCborValue pad;
    } cases[] = {
        {"items", manyItems()},
        {"bytes", QCborValue(QByteArray(int(opcbridge::kMaxReplyBytes), 'x'))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QWebSocketServer server(QStringLiteral("fake"), QWebSocketServer::NonSecureMode);
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        std::vector<std::unique_ptr<QWebSocket>> peers;
        QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
            peers.emplace_back(server.nextPendingConnection());
            QWebSocket *s = peers.back().get();
            QObject::connect(s, &QWebSocket::binaryMessageReceived, [s, &c](const QByteArray &b) {
                QCborMap request;
                ASSERT_TRUE(opcbridge::decodeMessage(b, request));
                QCborMap reply{{QStringLiteral("op"), QStringLiteral("reply")},
                               {QStringLiteral("id"), request.value(QStringLiteral("id"))},
                               {QStringLiteral("hr"), 0},
                               {QStringLiteral("version"), 1},
                               {QStringLiteral("pad"), c.pad}};
                s->sendBinaryMessage(opcbridge::encodeMessage(reply));
            });
        });
        opcbridge::BridgeSettings settings = clientSettings();
        settings.callTimeoutMs = 20000;
        HResult r = S_OK;
        EXPECT_FALSE(
            opcbridge::createRemoteServer(QStringLiteral("127.0.0.1"), server.serverPort(), kProgId, {}, settings, r));
        EXPECT_EQ(r, opcbridge::RPC_E_DISCONNECTED);
    }
}

TEST_F(Connection, ServerWithoutTokenRefusesToStart)
{
    const QString emptyConfig = testenv::makeTempDir();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), emptyConfig);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ULV_BRIDGE_DAEMON), {QStringLiteral("--port"), QStringLiteral("0")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_NE(p.exitCode(), 0);
    const QString error = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(error.contains(QStringLiteral("no token"))) << error.toStdString();
    // The file it read, where the token belongs.
    EXPECT_TRUE(error.contains(emptyConfig + QStringLiteral("/ZOV/Ulvenor.ini"))) << error.toStdString();
}

// Guessing meets nothing but the token: a short one is warned about, without being shown.
TEST_F(Connection, AShortTokenIsWarnedAboutWhenTheServerStarts)
{
    EXPECT_FALSE(daemon.standardError().contains(QStringLiteral("the token has")));
    daemon.kill();
    const QString shortToken = QStringLiteral("0123456789abcdefghi");
    ASSERT_LT(shortToken.size(), opcbridge::kMinAdvisedTokenLength);
    writeMachineSettings(shortToken, 0);
    ASSERT_TRUE(daemon.start());
    ASSERT_TRUE(waitUntil([&] {
        return daemon.standardError().contains(QStringLiteral("the token has 19 characters"));
    })) << daemon.standardError().toStdString();
    EXPECT_FALSE(daemon.standardError().contains(shortToken));
}

TEST_F(Connection, NobodyListeningFailsCleanly)
{
    const quint16 port = daemon.port();
    daemon.kill();
    HResult r = S_OK;
    EXPECT_FALSE(opcbridge::createRemoteServer(QStringLiteral("127.0.0.1"), port, kProgId, {}, clientSettings(), r));
    EXPECT_EQ(r, RPC_S_SERVER_UNAVAILABLE);
}

TEST_F(Connection, UnknownProgIdIsTheRemoteCreationCode)
{
    HResult r = S_OK;
    EXPECT_FALSE(opcbridge::createRemoteServer(QStringLiteral("127.0.0.1"), daemon.port(),
                                               QStringLiteral("No.Such.Server"), {}, clientSettings(), r));
    EXPECT_EQ(r, CO_E_CLASSSTRING);
}

// Events that arrive while a synchronous call waits are held and delivered after it, in
// the order they came.
TEST_F(Connection, EventsWaitForTheCallAndKeepTheirOrder)
{
    HResult r = E_FAIL;
    auto unknown = connect(r);
    ASSERT_TRUE(unknown);
    auto sink = std::make_shared<DataRecorder>();
    auto g = addGroup(unknown->query<Server>(), sink, true);
    const auto handles = addItems(g, {"Plant\\Current"});
    settle();
    advance(unknown, 0);
    settle();
    ASSERT_EQ(sink->calls.size(), 1);

    DataRecorder::s_clientCallRunning = true;
    auto io = g->query<SyncIO2>();
    QList<HResult> errors;
    for (double v : {1.0, 2.0, 3.0}) {
        ASSERT_EQ(io->write(handles, {Variant::fromDouble(v)}, errors), S_OK);
        // The server sends the report before answering this call.
        advance(unknown, 100);
    }
    DataRecorder::s_clientCallRunning = false;
    EXPECT_EQ(sink->calls.size(), 1) << "delivered inside a synchronous call";
    settle();
    EXPECT_FALSE(sink->reentered);
    ASSERT_EQ(sink->calls.size(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sink->calls[i + 1].items.value(0).value, Variant::fromDouble(1.0 + i));
}

TEST_F(Connection, SilentServerMakesCallsTimeOutWithoutLosingTheConnection)
{
    // Long enough for the hello and the creation under a sanitizer build on a busy machine;
    // the stopped server below costs this much once.
    opcbridge::BridgeSettings settings = clientSettings();
    settings.callTimeoutMs = 2000;
    HResult r = E_FAIL;
    auto unknown = connect(r, settings);
    ASSERT_TRUE(unknown);
    auto server = unknown->query<Server>();
    ServerStatus status;
    ASSERT_EQ(server->getStatus(status), S_OK);

    // A stopped process can never answer, however long one waits.
    ::kill(pid_t(daemon.process()->processId()), SIGSTOP);
    EXPECT_EQ(server->getStatus(status), opcbridge::RPC_E_TIMEOUT);
    ::kill(pid_t(daemon.process()->processId()), SIGCONT);

    // The late answer of the timed-out call is dropped; the next call gets its own.
    status.vendorInfo.clear();
    EXPECT_EQ(server->getStatus(status), S_OK);
    EXPECT_EQ(status.vendorInfo, QStringLiteral("Bridge test vendor"));
}

// What the alias does: on a shutdown request or a failed status check it drops the
// connection, creates the server again and subscribes every item of its group again.
class Reconnector {
public:
    explicit Reconnector(quint16 port) : m_port(port) {}

    bool connect()
    {
        HResult r = E_FAIL;
        m_unknown =
            opcbridge::createRemoteServer(QStringLiteral("127.0.0.1"), m_port, kProgId, {}, clientSettings(), r);
        if (!m_unknown)
            return false;
        m_server = m_unknown->query<Server>();
        std::shared_ptr<ConnectionPoint> point;
        m_server->query<ConnectionPointContainer>()->findConnectionPoint(InterfaceId::ShutdownSink, point);
        quint32 cookie = 0;
        point->advise(shutdown, cookie);
        m_group = addGroup(m_server, data, true);
        return m_group && addItems(m_group, items).size() == items.size();
    }
    void disconnect()
    {
        m_group.reset();
        m_server.reset();
        m_unknown.reset();
    }
    bool checkStatus()
    {
        ServerStatus status;
        return m_server && succeeded(m_server->getStatus(status));
    }
    const std::shared_ptr<Unknown> &connection() const { return m_unknown; }

    QStringList items;
    std::shared_ptr<ShutdownRecorder> shutdown = std::make_shared<ShutdownRecorder>();
    std::shared_ptr<DataRecorder> data = std::make_shared<DataRecorder>();

private:
    quint16 m_port;
    std::shared_ptr<Unknown> m_unknown;
    std::shared_ptr<Server> m_server;
    std::shared_ptr<ItemMgt> m_group;
};

TEST_F(Connection, KilledServerTellsEachSubscriberOnceAndComesBackWithCurrentValues)
{
    const quint16 port = daemon.port();
    Reconnector alias(port);
    alias.items = {"Plant\\Current", "Plant\\Breaker", "Plant\\Name", "Plant\\Counter", "Gen\\Ramp"};
    ASSERT_TRUE(alias.connect());
    // A second connection of the same workstation hears of the loss as well.
    Reconnector other(port);
    other.items = {"Plant\\Current"};
    ASSERT_TRUE(other.connect());
    // The alias disconnects inside its shutdown sink.
    alias.shutdown->onShutdown = [&] { alias.disconnect(); };
    settle();
    advance(alias.connection(), 0);
    settle();
    ASSERT_EQ(alias.data->calls.size(), 1);
    EXPECT_EQ(alias.data->calls[0].items.size(), alias.items.size());

    daemon.kill();
    ASSERT_TRUE(waitUntil([&] { return !alias.shutdown->reasons.isEmpty() && !other.shutdown->reasons.isEmpty(); }));
    settle();
    EXPECT_EQ(alias.shutdown->reasons.size(), 1);
    EXPECT_EQ(other.shutdown->reasons.size(), 1);
    EXPECT_FALSE(other.checkStatus()) << "a lost server fails the status check";
    EXPECT_FALSE(alias.checkStatus());
    EXPECT_FALSE(alias.connect()) << "nobody listens yet";

    // The bridge server comes back on its port; the values there are current ones.
    ASSERT_TRUE(daemon.start(port)) << daemon.standardError().toStdString();
    ASSERT_TRUE(alias.connect());
    QCborMap args;
    args[QStringLiteral("progId")] = kProgId;
    args[QStringLiteral("itemId")] = QStringLiteral("Plant\\Current");
    args[QStringLiteral("value")] = opcbridge::encodeVariant(Variant::fromDouble(99.5));
    QCborMap reply;
    alias.data->calls.clear();
    ASSERT_EQ(opcbridge::callOnConnection(alias.connection(), QStringLiteral("test.setValue"), args, reply), S_OK);
    advance(alias.connection(), 100);
    settle();
    // Every subscription is back, each with a value, the changed one with its new value.
    QSet<quint32> seen;
    for (const auto &call : alias.data->calls)
        for (const ItemState &s : call.items)
            seen.insert(s.clientHandle);
    EXPECT_EQ(seen.size(), alias.items.size());
    ASSERT_TRUE(alias.data->last(1));
    EXPECT_EQ(alias.data->last(1)->value, Variant::fromDouble(99.5));
    EXPECT_EQ(alias.data->last(1)->quality, quality::Good);
    EXPECT_EQ(alias.shutdown->reasons.size(), 1) << "told once, not again on reconnection";
    EXPECT_TRUE(alias.checkStatus());
}

TEST_F(Connection, LibraryExportsCreateThroughTheBridgeAndInstallTheRemotePath)
{
    QLibrary lib(QStringLiteral(ULV_BRIDGE_LIBRARY));
    ASSERT_TRUE(lib.load()) << lib.errorString().toStdString();
    auto init = reinterpret_cast<BridgeInitializeLibraryFn>(lib.resolve("InitializeLibrary"));
    auto create = reinterpret_cast<BridgeCreateOpcServerFn>(lib.resolve("CreateOPCServer"));
    auto fini = reinterpret_cast<BridgeFinalizeLibraryFn>(lib.resolve("FinalizeLibrary"));
    ASSERT_TRUE(init && create && fini);
    ASSERT_EQ(init(), S_OK);

    const std::u16string host = u"127.0.0.1";
    const std::u16string progId = kProgId.toStdU16String();
    const std::u16string unknownProgId = u"No.Such.Server";
    struct Case {
        const char16_t *host;
        qint32 port;
        const char16_t *progId;
        const char *iid;
        HResult expected;
    };
    const Case cases[] = {
        {host.c_str(), daemon.port(), progId.c_str(), "IOPCServer", S_OK},
        {host.c_str(), daemon.port(), progId.c_str(), "IOPCGroupStateMgt", E_NOINTERFACE},
        {host.c_str(), 0, progId.c_str(), "IOPCServer", E_INVALIDARG},
        {host.c_str(), 70000, progId.c_str(), "IOPCServer", E_INVALIDARG},
        {nullptr, daemon.port(), progId.c_str(), "IOPCServer", E_INVALIDARG},
        {u"", daemon.port(), progId.c_str(), "IOPCServer", E_INVALIDARG},
        {host.c_str(), daemon.port(), unknownProgId.c_str(), "IOPCServer", CO_E_CLASSSTRING},
    };
    for (const Case &c : cases) {
        void *out = reinterpret_cast<void *>(0x1);
        EXPECT_EQ(create(c.host, c.port, c.progId, c.iid, &out), c.expected);
        EXPECT_EQ(out != nullptr, c.expected == S_OK);
        if (out) {
            auto *held = static_cast<std::shared_ptr<Unknown> *>(out);
            EXPECT_TRUE((*held)->query<Server>());
            delete held;
        }
    }
    EXPECT_EQ(create(host.c_str(), daemon.port(), progId.c_str(), "IOPCServer", nullptr), E_POINTER);

    // A named host without the bridge goes the same way, on the port of the settings.
    HResult r = E_FAIL;
    auto remote = ServerRegistry::instance().createByProgId(kProgId, QStringLiteral("127.0.0.1"), r);
    EXPECT_EQ(r, CO_E_CLASSSTRING) << "resolved on this computer first, as before";
    ServerClassInfo info;
    info.progId = kProgId;
    info.clsid = QUuid::createUuidV5(QUuid(), kProgId);
    ServerRegistry::instance().registerClass(info, [](HResult &res) {
        res = E_FAIL;
        return std::shared_ptr<Unknown>();
    });
    remote = ServerRegistry::instance().createByProgId(kProgId, QStringLiteral("127.0.0.1"), r);
    EXPECT_EQ(r, S_OK) << hresultName(r).toStdString();
    ASSERT_TRUE(remote);
    ServerStatus status;
    EXPECT_EQ(remote->query<Server>()->getStatus(status), S_OK);
    EXPECT_EQ(status.vendorInfo, QStringLiteral("Bridge test vendor"));

    ASSERT_EQ(fini(), S_OK);
    remote = ServerRegistry::instance().createByProgId(kProgId, QStringLiteral("127.0.0.1"), r);
    EXPECT_EQ(r, RPC_S_SERVER_UNAVAILABLE);
    ServerRegistry::instance().unregisterClass(kProgId);
}

// wss with a certificate made for this run; a plain client is not let in.
TEST_F(Connection, TlsWhenACertificateIsConfigured)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl is needed to make a certificate";
    const QString dir = testenv::makeTempDir();
    const QString cert = dir + QStringLiteral("/cert.pem");
    const QString key = dir + QStringLiteral("/key.pem");
    QProcess gen;
    gen.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=localhost",
                        "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", key, "-out", cert});
    ASSERT_TRUE(gen.waitForFinished(60000));
    ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();

    // The server's own machine settings, in a folder of its own.
    const QString configDirs = dir + QStringLiteral("/xdg");
    {
        classlib::SettingsStore store(configDirs + QStringLiteral("/ZOV/Ulvenor.ini"), true);
        const QString k = QString::fromLatin1(opcbridge::kSettingsKey);
        ASSERT_TRUE(store.writeString(k, QStringLiteral("Token"), kToken));
        ASSERT_TRUE(store.writeString(k, QStringLiteral("CertificateFile"), cert));
        ASSERT_TRUE(store.writeString(k, QStringLiteral("KeyFile"), key));
    }
    ASSERT_EQ(classlib::SettingsStore::machineFilePath().endsWith(QStringLiteral("/ZOV/Ulvenor.ini")), true);
    daemon.kill();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), configDirs);
    ASSERT_TRUE(daemon.start(0, env)) << daemon.standardError().toStdString();
    EXPECT_TRUE(daemon.standardOutput().contains(QStringLiteral("(wss)")));

    opcbridge::BridgeSettings settings = clientSettings();
    settings.tls = true;
    settings.caCertificateFile = cert;
    HResult r = E_FAIL;
    auto unknown = connect(r, settings);
    ASSERT_TRUE(unknown) << hresultName(r).toStdString();
    ServerStatus status;
    EXPECT_EQ(unknown->query<Server>()->getStatus(status), S_OK);

    settings.tls = false;
    EXPECT_FALSE(connect(r, settings));
    EXPECT_TRUE(failed(r));
    // Without the CA the certificate is not trusted.
    settings.tls = true;
    settings.caCertificateFile.clear();
    EXPECT_FALSE(connect(r, settings));
}

} // namespace
