// Connecting, disconnecting and checking a server; the bridge loader.

#include "OpcCoreFixture.h"
#include "opccore/client/zovOpcQuessel.h"
#include "platform/testing/TestEnv.h"

#include <QLibrary>
#include <QTemporaryDir>

using namespace opccoretest;

TEST_F(OpcCoreTest, OpcServerConnectAndDisconnectFireTheEventsInOrder)
{
    // Each handler logs a '?' form when Connected() disagrees with the event, so the log also
    // checks the state at the moment of the call.
    alias->setOnConnected([&](TzovOpcServer *s) { log.append(s->Connected() ? "connected" : "connected?"); });
    alias->setOnDisconnected([&](TzovOpcServer *s) { log.append(s->Connected() ? "disconnected?" : "disconnected"); });
    // Set on a disconnected server, OnDisconnected runs at once.
    EXPECT_EQ(log, QStringList({"disconnected"}));
    log.clear();
    connect();
    // Connecting adds one group to the simulated device, and Disconnect removes it again, as
    // checked at the end.
    EXPECT_EQ(device->groupCount(), 1);
    // Connect on a connected server starts over.
    ASSERT_TRUE(alias->TzovOpcAlias::Connect());
    EXPECT_EQ(log, QStringList({"connected"}));
    // Setting the same server name, or an empty host on an alias that has none, does not
    // reconnect: the log is unchanged.
    alias->setOpcServerName(alias->OpcServerName() + QString()); // same text: nothing
    alias->setHostName(QString());
    EXPECT_EQ(log, QStringList({"connected"}));
    alias->Disconnect();
    EXPECT_EQ(log, QStringList({"connected", "disconnected"}));
    EXPECT_EQ(device->groupCount(), 0);
}

TEST_F(OpcCoreTest, OpcServerThatRefusesTheGroupIsNotReportedConnected)
{
    int observed = 0;
    // The observer checks that the sender maps back to the alias and that it is already not
    // connected when told.
    alias->AddConnectedNotify([&](QObject *sender) {
        ++observed;
        EXPECT_EQ(TzovOpcAlias::fromSender(sender), alias.get());
        EXPECT_FALSE(alias->Connected());
    });
    alias->setOnConnected([&](TzovOpcServer *) { log.append("connected"); });
    alias->setOnDisconnected([&](TzovOpcServer *) { log.append("disconnected"); });
    log.clear();
    // The device refuses the group, so OnConnected has already run when the connection falls back
    // to disconnected, as the log shows.
    device->faults().refuseAddGroup = 1;
    EXPECT_FALSE(alias->Connect());
    EXPECT_FALSE(alias->Connected());
    EXPECT_EQ(log, QStringList({"connected", "disconnected"}));
    // The observers hear of it once, as a disconnection.
    EXPECT_EQ(observed, 1);
}

TEST_F(OpcCoreTest, OpcServerConnectFailures)
{
    // An alias with an empty ProgID cannot connect.
    TzovOpcAlias empty(QStringLiteral("e"), QString(), QString(), QLatin1Char('\\'), true, false, 2000, 1000, true,
                       false, 2700);
    EXPECT_FALSE(empty.Connect());
    EXPECT_FALSE(empty.Connected());
    // The last Connect succeeds, so neither the refused create nor the unreachable host leaves the
    // alias unable to connect.
    device->faults().refuseCreate = 1;
    EXPECT_FALSE(alias->Connect());
    // Another computer without a transport to it is unreachable.
    alias->setHostName(QStringLiteral("far-away-host"));
    EXPECT_FALSE(alias->Connect());
    alias->setHostName(QString());
    EXPECT_TRUE(alias->Connect());
}

TEST_F(OpcCoreTest, OpcServerWithoutItemIoConnectsWithTheDefaultRate)
{
    // Without the ItemIO interface the connection still comes up, but the group gets a rate of
    // 1000 ms instead of the server's 500, and a read through the tag fails with E_FAIL.
    device->faults().withheld.insert(opcda::InterfaceId::ItemIO);
    connect();
    auto state = alias->DefaultOpcGroup()->GroupIntf()->query<opcda::GroupStateMgt>();
    opcda::GroupState s;
    state->getState(s);
    EXPECT_EQ(s.updateRate, 1000u);
    classlib::Variant v;
    quint16 q = 0;
    classlib::TDateTime t = 0;
    EXPECT_EQ(alias->ReadFromTag("Plant\\Current", v, q, t), opcda::E_FAIL);
}

TEST_F(OpcCoreTest, OpcServerUsesTheServersUpdateRate)
{
    connect();
    opcda::GroupState s;
    alias->DefaultOpcGroup()->GroupIntf()->query<opcda::GroupStateMgt>()->getState(s);
    EXPECT_EQ(s.updateRate, 500u);
    EXPECT_TRUE(s.active);
}

TEST_F(OpcCoreTest, OpcServerCheckStatusToleratesFourFailures)
{
    connect();
    // -1 makes every status call fail. Four failures in a row still answer true, and the fifth and
    // later ones answer false. One success resets the count to zero. A Suspended state counts as a
    // failure even though the call succeeds.
    device->faults().failGetStatus = -1;
    const QList<bool> expected = {true, true, true, true, false, false};
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(alias->CheckStatus(), expected[i]) << "check " << i + 1;
    device->faults().failGetStatus = 0;
    EXPECT_TRUE(alias->CheckStatus());
    EXPECT_EQ(alias->FailedCheckStatusCount(), 0);
    device->faults().serverState = opcda::ServerState::Suspended;
    alias->CheckStatus();
    EXPECT_EQ(alias->FailedCheckStatusCount(), 1);
}

TEST_F(OpcCoreTest, OpcServerShutdownRequestDisconnectsAndEveryoneHearsOnce)
{
    // On the shutdown request each subscriber, in the order it subscribed, gets an empty value
    // with quality 0 and then "lost", which means the server side ended it.
    Subscriber a(&log, "a"), b(&log, "b");
    connect();
    a.subscribe(alias.get(), "Plant\\Current");
    b.subscribe(alias.get(), "Plant\\Voltage");
    processEvents();
    log.clear();
    device->requestShutdown(QStringLiteral("bye"));
    processEvents();
    EXPECT_FALSE(alias->Connected());
    EXPECT_EQ(log, QStringList({"a:data:empty:0", "a:lost", "b:data:empty:0", "b:lost"}));
}

TEST_F(OpcCoreTest, OpcServerNeverConnectedStillFiresOnDisconnectedWhenDestroyed)
{
    bool fired = false;
    {
        TzovOpcAlias lone(QStringLiteral("lone"), QStringLiteral("No.Such.1"), QString(), QLatin1Char('\\'), true,
                          false, 2000, 1000, true, false, 2700);
        lone.setOnDisconnected([](TzovOpcServer *) {});
        // Replacing the handler on a disconnected alias runs the new one at once, so fired is
        // reset in order to see only the call made while the alias is destroyed.
        lone.setOnDisconnected([&](TzovOpcServer *) { fired = true; });
        fired = false;
    }
    EXPECT_TRUE(fired);
}

TEST_F(OpcCoreTest, OpcServerCreateItemTagDuringDisconnectAnswersNone)
{
    connect();
    // made starts as a non-null marker, so the check proves that the handler ran and got nullptr.
    TzovOpcItemTag *made = reinterpret_cast<TzovOpcItemTag *>(1);
    alias->setOnDisconnected(
        [&](TzovOpcServer *s) { made = s->CreateItemTag("Plant\\Current", 0, {}, {}, {}, {}, true); });
    alias->Disconnect();
    EXPECT_EQ(made, nullptr);
}

// --- the bridge ---------------------------------------------------------------------------

namespace {

// State shared by the fake bridge exports and the tests, which set the answer and read the
// recorded arguments.
std::shared_ptr<opcda::SimDevice> g_bridgeDevice;
qint32 g_bridgeAnswer = 0;
int g_initialized = 0;
int g_finalized = 0;
QString g_bridgeHost;
qint32 g_bridgePort = 0;

qint32 fakeInitialize()
{
    ++g_initialized;
    return 0;
}
qint32 fakeFinalize()
{
    ++g_finalized;
    return 0;
}
// Records the host and port, creates the simulated server in-process by ProgID and hands it out in
// a heap shared_ptr whatever code it returns. A failure code with a usable pointer thus checks
// that the alias looks at the code first.
qint32 fakeCreate(const char16_t *host, qint32 port, const char16_t *progId, const char *, void **server)
{
    g_bridgeHost = QString::fromUtf16(host);
    g_bridgePort = port;
    opcda::HResult r = opcda::E_FAIL;
    auto object = opcda::ServerRegistry::instance().createByProgId(QString::fromUtf16(progId), QString(), r);
    *server = object ? new std::shared_ptr<opcda::Unknown>(object) : nullptr;
    return g_bridgeAnswer;
}

// Gives the alias the loader through bridgeClient. The tests put the fixture's host back in the
// services before a BridgeHost goes out of scope.
struct BridgeHost : TestHost {
    TzovQuessel *bridge = nullptr;
    TzovQuessel *bridgeClient() override { return bridge; }
};

} // namespace

TEST_F(OpcCoreTest, OpcServerBridgeLibraryMissingIsReportedOnce)
{
    // Neither candidate path exists. Two Connects on a bridge alias with a remote host leave
    // exactly one load-error message in the recorder.
    const QString missing = QDir(testenv::makeTempDir()).filePath(QStringLiteral("libQuessel.so"));
    TzovQuessel loader(QStringList{missing, QStringLiteral("relative/libQuessel.so")});
    EXPECT_FALSE(loader.isLoaded());
    BridgeHost bridgeHost;
    bridgeHost.bridge = &loader;
    classlib::services().set<TzovOpcCoreHost>(&bridgeHost);
    alias->setUseBridge(true);
    alias->setHostName(QStringLiteral("remote-host"));
    EXPECT_FALSE(alias->Connect());
    EXPECT_FALSE(alias->Connect());
    EXPECT_EQ(testenv::recorder().messageTexts(), QStringList({"Ошибка загрузки библиотеки Quessel.dll"}));
    classlib::services().set<TzovOpcCoreHost>(&host);
}

// The loader frees its library object when it goes (it used to leak one per application
// object, which LeakSanitizer reports); the library itself stays loaded for the process.
TEST(OpcBridgeLoader, TheLibraryStaysLoadedWhenTheLoaderGoes)
{
    // The library path is supplied by the build.
    const QString file = QStringLiteral(ULV_BRIDGE_LIBRARY);
    {
        TzovQuessel loader(QStringList{file});
        ASSERT_TRUE(loader.isLoaded());
        EXPECT_TRUE(loader.checkErrorLibrary());
    }
    EXPECT_TRUE(QLibrary(file).isLoaded());
}

TEST_F(OpcCoreTest, OpcServerBridgeAnswerIsCheckedBeforeUse)
{
    // The loader takes the function pointers from Exports. It calls initializeLibrary when built
    // and finalizeLibrary when it goes, once each, as the counters check.
    TzovQuessel::Exports exports;
    exports.initializeLibrary = fakeInitialize;
    exports.createOpcServer = fakeCreate;
    exports.finalizeLibrary = fakeFinalize;
    g_initialized = g_finalized = 0;
    {
        TzovQuessel loader(exports);
        EXPECT_EQ(g_initialized, 1);
        BridgeHost bridgeHost;
        bridgeHost.bridge = &loader;
        classlib::services().set<TzovOpcCoreHost>(&bridgeHost);
        alias->setUseBridge(true);
        alias->setBridgePort(2711);
        alias->setHostName(QStringLiteral("remote-host"));

        g_bridgeAnswer = opcda::E_FAIL; // a pointer with a failure code is not used
        EXPECT_FALSE(alias->Connect());
        g_bridgeAnswer = opcda::S_OK;
        EXPECT_TRUE(alias->Connect());
        EXPECT_EQ(g_bridgeHost, QStringLiteral("remote-host"));
        EXPECT_EQ(g_bridgePort, 2711);
        // A new port on a connected bridge alias reconnects.
        alias->setBridgePort(2712);
        EXPECT_TRUE(alias->Connected());
        EXPECT_EQ(g_bridgePort, 2712);
        EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty());
        alias->Disconnect();
        classlib::services().set<TzovOpcCoreHost>(&host);
    }
    EXPECT_EQ(g_finalized, 1);
}

TEST_F(OpcCoreTest, OpcServerBridgeExportMissing)
{
    TzovQuessel::Exports exports;
    exports.initializeLibrary = fakeInitialize;
    exports.finalizeLibrary = fakeFinalize;
    // With no createOpcServer export, checkErrorLibrary fails each time but reports the missing
    // function only once.
    TzovQuessel loader(exports);
    EXPECT_FALSE(loader.checkErrorLibrary());
    EXPECT_FALSE(loader.checkErrorLibrary());
    EXPECT_EQ(testenv::recorder().messageTexts(),
              QStringList({"Функция CreateOPCServer не найдена в библиотеке Quessel.dll"}));
}

// Setting the handler that is already set (the same code) neither stores nor calls it again;
// another handler is called at once as usual.
TEST_F(OpcCoreTest, OpcServerSameHandlerSetTwiceRunsOnce)
{
    connect();
    int connectedCalls = 0, disconnectedCalls = 0, otherCalls = 0;
    const TzovOpcServerNotify onConnected = [&](TzovOpcServer *) { ++connectedCalls; };
    // The copy of the same std::function is recognised as already set, so the second call neither
    // stores it nor runs it again.
    alias->setOnConnected(onConnected);
    alias->setOnConnected(onConnected);
    EXPECT_EQ(connectedCalls, 1);
    alias->setOnConnected([&](TzovOpcServer *) { ++otherCalls; });
    EXPECT_EQ(otherCalls, 1);
    EXPECT_EQ(connectedCalls, 1);

    alias->Disconnect();
    const TzovOpcServerNotify onDisconnected = [&](TzovOpcServer *) { ++disconnectedCalls; };
    alias->setOnDisconnected(onDisconnected);
    alias->setOnDisconnected(onDisconnected);
    EXPECT_EQ(disconnectedCalls, 1);
}
