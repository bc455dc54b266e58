// The connection itself: who is let in, what a lost or silent bridge server does to the
// client, reconnection, event order around synchronous calls, and the library exports.

#include "BridgeTestSupport.h"

#include "platform/bridge/BridgeApi.h"
#include "platform/bridge/transport/BridgeHost.h"
#include "platform/opcda/ServerRegistry.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QStandardPaths>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <csignal>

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

    explicit Peer(quint16 port)
    {
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray &) { answered = true; });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/opcda").arg(port)));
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
// address has its share, any address's oldest silent peer once all places are taken, and
// nobody who has said hello (that peer waits for its address's delay).
TEST(BridgeAdmission, OneAddressCannotKeepTheOthersOut)
{
    using opcbridge::BridgeHost;
    using W = BridgeHost::WaitingPeer;
    const auto peers = [](std::initializer_list<std::pair<const char *, int>> byAddress, bool saidHello = false) {
        QList<W> list;
        qint64 t = 100;
        for (const auto &[address, count] : byAddress)
            for (int i = 0; i < count; ++i)
                list.append({QString::fromLatin1(address), t--, saidHello}); // later in the list: older
        return list;
    };
    const int share = opcbridge::kMaxUnauthenticatedPerAddress;
    const int all = opcbridge::kMaxUnauthenticatedPeers;
    ASSERT_EQ(all % share, 0);
    QList<W> full = peers({{"10.0.0.1", share}, {"10.0.0.2", share}, {"10.0.0.3", share}, {"10.0.0.4", share}});
    QList<W> fullSaidHello = full;
    for (W &w : fullSaidHello)
        w.saidHello = true;
    QList<W> mixed = peers({{"10.0.0.1", share}});
    mixed.last().saidHello = true; // the oldest of its address has said hello
    struct Case {
        const char *what;
        QList<W> waiting;
        const char *address;
        int victim;
    };
    const Case cases[] = {
        {"room", peers({{"10.0.0.1", share - 1}}), "10.0.0.1", BridgeHost::kAdmit},
        {"the address's share is taken", peers({{"10.0.0.2", 1}, {"10.0.0.1", share}}), "10.0.0.1", share},
        {"another address is let in", peers({{"10.0.0.1", share}}), "10.0.0.9", BridgeHost::kAdmit},
        {"all places taken: the oldest of any address", full, "10.0.0.9", all - 1},
        {"the oldest silent one, not one that said hello", mixed, "10.0.0.1", share - 2},
        {"nobody silent to close", fullSaidHello, "10.0.0.9", BridgeHost::kTurnAway},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BridgeHost::admissionVictim(c.waiting, QString::fromLatin1(c.address)), c.victim) << c.what;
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

// A raw peer's hello and the code of its answer (0 until answered).
struct Hello : Peer {
    HResult hr = S_OK;
    bool gotReply = false;
    Hello(quint16 port, const QString &token) : Peer(port)
    {
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray &b) {
            QCborMap m;
            if (opcbridge::decodeMessage(b, m) && !gotReply) {
                gotReply = true;
                hr = opcbridge::toInt32(m.value(QStringLiteral("hr")), E_FAIL);
            }
        });
        QObject::connect(&socket, &QWebSocket::connected,
                         [this, token] { socket.sendBinaryMessage(opcbridge::encodeMessage(helloWith(token))); });
    }
};

} // namespace

TEST_F(Connection, RepeatedWrongTokensFromOneAddressWaitLongerEachTime)
{
    HResult r = E_FAIL;
    auto control = connect(r);
    ASSERT_TRUE(control);
    for (int i = 0; i < opcbridge::kFreeWrongTokens; ++i) {
        EXPECT_FALSE(connect(r, clientSettings(QStringLiteral("guess"))));
        EXPECT_EQ(r, E_ACCESSDENIED);
    }
    // Now every hello from the address waits for the delay, the right one too; it is
    // delayed, not refused.
    Hello guess(daemon.port(), QStringLiteral("guess"));
    ASSERT_TRUE(guess.connected());
    Hello right(daemon.port(), kToken);
    ASSERT_TRUE(right.connected());
    advance(control, opcbridge::kWrongTokenDelayMs - 1);
    settle();
    EXPECT_FALSE(right.gotReply);
    EXPECT_FALSE(guess.gotReply);
    // When it is over, both are looked at in turn: the guess is refused and the right token
    // gets in.
    advance(control, 1);
    ASSERT_TRUE(waitUntil([&] { return right.gotReply && guess.closed; }));
    EXPECT_EQ(right.hr, S_OK);
    EXPECT_FALSE(right.closed);
    EXPECT_EQ(guess.hr, E_ACCESSDENIED);

    // The right token cleared the record; after three more guesses a fourth doubles the wait.
    for (int i = 0; i < opcbridge::kFreeWrongTokens; ++i)
        EXPECT_FALSE(connect(r, clientSettings(QStringLiteral("guess"))));
    Hello fourth(daemon.port(), QStringLiteral("guess"));
    ASSERT_TRUE(fourth.connected());
    advance(control, opcbridge::kWrongTokenDelayMs);
    ASSERT_TRUE(waitUntil([&] { return fourth.closed; }));
    Hello late(daemon.port(), kToken);
    ASSERT_TRUE(late.connected());
    advance(control, opcbridge::kWrongTokenDelayMs);
    settle();
    EXPECT_FALSE(late.gotReply) << "the delay has doubled";
    advance(control, opcbridge::kWrongTokenDelayMs);
    ASSERT_TRUE(waitUntil([&] { return late.gotReply; }));
    EXPECT_EQ(late.hr, S_OK);
    EXPECT_TRUE(connect(r));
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
