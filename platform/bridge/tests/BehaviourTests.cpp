// The OPC-layer behaviour a client relies on, written once and run against the
// in-process simulated server and against the same server behind opcbridged, reached
// through the bridge library's CreateOPCServer.

#include "BridgeTestSupport.h"

#include "platform/bridge/BridgeApi.h"
#include "platform/classlib/Clock.h"
#include "platform/opcda/ServerRegistry.h"
#include "platform/opcda/SimulatedServer.h"

#include <QLibrary>

using namespace bridgetest;
using namespace opcda;
using classlib::Variant;

namespace {

// Moves the server's time, delivers what it queued, and lets tests poke the device.
class Backend {
public:
    // Each backend yields a server object and drives its time, delivery, shutdown and faults, so
    // one typed test body runs unchanged over both.
    virtual ~Backend() = default;
    virtual std::shared_ptr<Unknown> create(HResult &result) = 0;
    virtual void advance(qint64 ms) = 0;
    // Delivers every callback queued so far.
    virtual void settle() = 0;
    virtual void requestShutdown(const QString &reason) = 0;
    virtual void withhold(const QStringList &interfaces) = 0;
};

// Runs the simulated server in this process with a manual clock, creating it through the registry
// by ProgID.
class InProcess final : public Backend {
public:
    InProcess()
    {
        // The manual clock is installed as the Clock service before the device is registered, so
        // the device reads time from it.
        classlib::services().set<classlib::Clock>(&m_clock);
        SimulatorOptions o;
        // The counter gives each fixture a new ProgID, so a class registered by an earlier test
        // cannot clash with this one.
        o.progId = QStringLiteral("Test.Bridge.InProcess.%1").arg(++s_counter);
        o.addressSpaceFile = fixture("space.xml");
        m_device = registerSimulatedServer(o);
    }
    ~InProcess() override
    {
        // The class is unregistered first, then pending events run while the clock service still
        // exists, and only then is the clock removed.
        ServerRegistry::instance().unregisterClass(m_device->options().progId);
        QCoreApplication::processEvents();
        classlib::services().set<classlib::Clock>(nullptr);
    }
    std::shared_ptr<Unknown> create(HResult &result) override
    {
        return ServerRegistry::instance().createByProgId(m_device->options().progId, QString(), result);
    }
    // Moving the clock alone does nothing until tick() lets the device do its periodic work;
    // settle() then delivers what that work queued.
    void advance(qint64 ms) override
    {
        m_clock.advance(ms);
        m_device->tick();
        settle();
    }
    void settle() override
    {
        // A second pass delivers events posted while the first pass ran.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void requestShutdown(const QString &reason) override { m_device->requestShutdown(reason); }
    void withhold(const QStringList &interfaces) override
    {
        // Names that interfaceFromName does not know are skipped silently.
        for (const QString &name : interfaces) {
            InterfaceId id;
            if (opcbridge::interfaceFromName(name, id))
                m_device->faults().withheld.insert(id);
        }
    }

private:
    classlib::ManualClock m_clock;
    std::shared_ptr<SimDevice> m_device;
    static inline int s_counter = 0;
};

// Runs the same simulated server inside a started opcbridged and reaches it through the bridge
// library loaded from disk, as a client program would.
class ThroughBridge final : public Backend {
public:
    ThroughBridge()
    {
        // The daemon refuses to serve without a token, so settings are written before it starts,
        // with port 0 so that it takes a free one. They are rewritten with the port it actually
        // took, because CreateOPCServer reads the machine settings when it connects.
        writeMachineSettings(kToken, 0);
        EXPECT_TRUE(m_daemon.start()) << m_daemon.standardError().toStdString();
        writeMachineSettings(kToken, m_daemon.port());
        m_library.setFileName(QStringLiteral(ULV_BRIDGE_LIBRARY));
        EXPECT_TRUE(m_library.load()) << m_library.errorString().toStdString();
        m_create = reinterpret_cast<BridgeCreateOpcServerFn>(m_library.resolve("CreateOPCServer"));
        EXPECT_TRUE(m_create);
    }
    // Follows the CreateOPCServer contract: the heap-allocated shared_ptr in out is copied and
    // deleted here. Only a weak reference is kept, so the list never keeps a released server
    // alive.
    std::shared_ptr<Unknown> create(HResult &result) override
    {
        void *out = nullptr;
        const std::u16string host = u"127.0.0.1";
        const std::u16string progId = kProgId.toStdU16String();
        result = m_create(host.c_str(), m_daemon.port(), progId.c_str(), "IOPCServer", &out);
        if (!out)
            return nullptr;
        auto *held = static_cast<std::shared_ptr<Unknown> *>(out);
        std::shared_ptr<Unknown> server = *held;
        delete held;
        m_connections.append(server);
        return server;
    }
    void advance(qint64 ms) override
    {
        // The daemon's test control moves its manual clock; settle() then collects the reports
        // that move produced.
        QCborMap args;
        args[QStringLiteral("ms")] = ms;
        control(QStringLiteral("test.advance"), args);
        settle();
    }
    void settle() override
    {
        // Each connection's events precede its answer to a ping.
        for (const auto &weak : std::as_const(m_connections)) {
            if (auto c = weak.lock()) {
                QCborMap reply;
                opcbridge::callOnConnection(c, QStringLiteral("ping"), {}, reply);
            }
        }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void requestShutdown(const QString &reason) override
    {
        QCborMap args;
        args[QStringLiteral("reason")] = reason;
        control(QStringLiteral("test.shutdown"), args);
    }
    void withhold(const QStringList &interfaces) override
    {
        QCborMap args;
        QCborArray names;
        for (const QString &n : interfaces)
            names.append(n);
        args[QStringLiteral("withheld")] = names;
        control(QStringLiteral("test.faults"), args);
    }

private:
    // args is taken by value, so the ProgID can be added without touching the caller's map. The
    // request goes on the first connection that is still alive and then stops; with none alive the
    // test fails.
    void control(const QString &op, QCborMap args)
    {
        args[QStringLiteral("progId")] = kProgId;
        for (const auto &weak : std::as_const(m_connections)) {
            if (auto c = weak.lock()) {
                QCborMap reply;
                ASSERT_EQ(opcbridge::callOnConnection(c, op, args, reply), S_OK) << op.toStdString();
                return;
            }
        }
        FAIL() << "no connection to send " << op.toStdString() << " on";
    }

    Daemon m_daemon;
    QLibrary m_library;
    BridgeCreateOpcServerFn m_create = nullptr;
    QList<std::weak_ptr<Unknown>> m_connections;
};

// Every test gets a fresh backend, one server created through it and a new data recorder. SetUp
// stops at the first failed assertion, leaving server null.
template <class B> class Behaviour : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend = std::make_unique<B>();
        HResult r = E_FAIL;
        auto unknown = backend->create(r);
        ASSERT_EQ(r, S_OK) << hresultName(r).toStdString();
        ASSERT_TRUE(unknown);
        server = unknown->query<Server>();
        ASSERT_TRUE(server);
    }
    void TearDown() override
    {
        // The server is released first and settled, so that release reaches the backend before the
        // backend is destroyed.
        server.reset();
        backend->settle();
        backend.reset();
    }

    std::unique_ptr<Backend> backend;
    std::shared_ptr<Server> server;
    std::shared_ptr<DataRecorder> sink = std::make_shared<DataRecorder>();
};

using Backends = ::testing::Types<InProcess, ThroughBridge>;
class BackendNames {
public:
    // There are only two backend types, so anything that is not InProcess is named ThroughBridge.
    template <class T> static std::string GetName(int)
    {
        return std::is_same_v<T, InProcess> ? "InProcess" : "ThroughBridge";
    }
};
TYPED_TEST_SUITE(Behaviour, Backends, BackendNames);

TYPED_TEST(Behaviour, ConnectsWithEveryServerInterfaceAndStatus)
{
    for (InterfaceId id : {InterfaceId::Server, InterfaceId::ItemProperties, InterfaceId::BrowseServerAddressSpace,
                           InterfaceId::Browse, InterfaceId::ItemIO, InterfaceId::ConnectionPointContainer})
        EXPECT_TRUE(this->server->queryInterface(id)) << opcbridge::interfaceName(id).toStdString();
    // SyncIO2 belongs to groups, so the server object itself must not answer it.
    EXPECT_FALSE(this->server->queryInterface(InterfaceId::SyncIO2)) << "a group interface";

    ServerStatus status;
    ASSERT_EQ(this->server->getStatus(status), S_OK);
    EXPECT_EQ(status.serverState, ServerState::Running);
    EXPECT_EQ(status.vendorInfo, QStringLiteral("Bridge test vendor"));
    EXPECT_NE(status.startTime, 0u);
}

TYPED_TEST(Behaviour, SubscribesAndReceivesDataChangesQueued)
{
    // The group is added inactive, so adding items must not report anything until activate() is
    // called.
    auto g = addGroup(this->server, this->sink, false);
    ASSERT_TRUE(g);
    QList<HResult> errors;
    const QStringList ids = {"Plant\\Current", "Plant\\Breaker", "Plant\\Name",
                             "Plant\\Counter", "Plant\\Levels",  "Plant\\Stale"};
    const auto handles = addItems(g, ids, &errors);
    EXPECT_EQ(errors, QList<HResult>(ids.size(), S_OK));
    this->backend->settle();
    EXPECT_TRUE(this->sink->calls.isEmpty()) << "an inactive group reports nothing";

    // The flag is raised only around the client's own call, so the recorder can mark a callback
    // that runs inside it; reports must arrive later, during settle().
    DataRecorder::s_clientCallRunning = true;
    ASSERT_EQ(activate(g), S_OK);
    DataRecorder::s_clientCallRunning = false;
    this->backend->settle();
    EXPECT_FALSE(this->sink->reentered) << "a sink ran inside the client's own call";
    ASSERT_EQ(this->sink->calls.size(), 1);
    // 77 is the client group handle expected from addGroup, and the client item handles checked by
    // last() number the items from 1 in the order of ids.
    EXPECT_EQ(this->sink->calls[0].groupHandle, 77u);
    EXPECT_EQ(this->sink->calls[0].items.size(), ids.size());
    EXPECT_EQ(this->sink->last(1)->value, Variant::fromDouble(12.5));
    EXPECT_EQ(this->sink->last(2)->value, Variant::fromBool(true));
    EXPECT_EQ(this->sink->last(3)->value, Variant::fromString(QStringLiteral("Фидер 1")));
    EXPECT_EQ(this->sink->last(4)->value, Variant::fromInt(9007199254740993LL, classlib::VT_I8));
    EXPECT_EQ(this->sink->last(5)->value,
              Variant::fromArray(classlib::VT_R8,
                                 {Variant::fromDouble(1.5), Variant::fromDouble(2.5), Variant::fromDouble(-3)}));
    // Plant\Stale is read back with LastKnown quality, not Good, so quality must survive the trip
    // as well as the value.
    EXPECT_EQ(this->sink->last(6)->quality, quality::LastKnown);

    // A write comes back as a data change of that item only, at the next period.
    QList<HResult> writeErrors;
    ASSERT_EQ(g->template query<SyncIO2>()->write({handles[0]}, {Variant::fromDouble(13.25)}, writeErrors), S_OK);
    this->backend->advance(100);
    ASSERT_EQ(this->sink->calls.size(), 2);
    ASSERT_EQ(this->sink->calls[1].items.size(), 1);
    EXPECT_EQ(this->sink->calls[1].items[0].clientHandle, 1u);
    EXPECT_EQ(this->sink->calls[1].items[0].value, Variant::fromDouble(13.25));

    // Unadvised before the queued report is delivered: not delivered.
    std::shared_ptr<ConnectionPoint> point;
    ASSERT_EQ(g->template query<ConnectionPointContainer>()->findConnectionPoint(InterfaceId::DataCallback, point),
              S_OK);
    g->template query<SyncIO2>()->write({handles[0]}, {Variant::fromDouble(14)}, writeErrors);
    this->backend->advance(100);
    ASSERT_EQ(this->sink->calls.size(), 3);
    g->template query<SyncIO2>()->write({handles[0]}, {Variant::fromDouble(15)}, writeErrors);
    // The write of 15 is queued for the next period, but the unadvise comes before that advance,
    // so the call count stays at 3. Cookie 1 is taken to be the sink that addGroup advised.
    ASSERT_EQ(point->unadvise(1), S_OK);
    this->backend->advance(100);
    EXPECT_EQ(this->sink->calls.size(), 3);
}

TYPED_TEST(Behaviour, WritesAndReadsWithPerItemCodes)
{
    auto io = this->server->template query<ItemIO>();
    ASSERT_TRUE(io);
    ItemVqt v;
    v.value = Variant::fromDouble(20.5);
    QList<HResult> errors;
    // One bad item does not fail the call: the result is S_FALSE and each item gets its own code,
    // here OK, bad rights and unknown ID.
    EXPECT_EQ(io->writeVqt({"Plant\\Current", "Plant\\ReadOnly", "Plant\\Nope"}, {v, v, v}, errors), S_FALSE);
    EXPECT_EQ(errors, (QList<HResult>{S_OK, OPC_E_BADRIGHTS, OPC_E_UNKNOWNITEMID}));

    QList<ItemValue> values;
    ASSERT_EQ(io->read({"Plant\\Current", "Plant\\ReadOnly"}, {0, 0}, values, errors), S_OK);
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0].value, Variant::fromDouble(20.5));
    // ReadOnly rejected the write above, so it still holds its own value 7 with Good quality.
    EXPECT_EQ(values[1].value, Variant::fromInt(7));
    EXPECT_EQ(values[1].quality, quality::Good);

    // Rejected as a whole: mismatched lists.
    EXPECT_EQ(io->writeVqt({"Plant\\Current"}, {}, errors), E_INVALIDARG);

    // Group I/O: synchronous read from cache, asynchronous read answered queued.
    auto g = addGroup(this->server, this->sink, true);
    // This group is added active, so its first report is settled and cleared before the
    // asynchronous read, and only the read answer is counted.
    const auto handles = addItems(g, {"Plant\\Current", "Plant\\Name"});
    QList<ItemState> states;
    ASSERT_EQ(g->template query<SyncIO2>()->read(DataSource::Device, handles, states, errors), S_OK);
    EXPECT_EQ(states[0].value, Variant::fromDouble(20.5));
    EXPECT_EQ(states[1].clientHandle, 2u);
    this->backend->settle();
    this->sink->calls.clear();

    quint32 cancelId = 0;
    DataRecorder::s_clientCallRunning = true;
    // The answer must carry the client's transaction ID 4242 and come as a "read" call after the
    // call returns, not inside it.
    ASSERT_EQ(g->template query<AsyncIO2>()->read(handles, 4242, cancelId, errors), S_OK);
    DataRecorder::s_clientCallRunning = false;
    this->backend->settle();
    EXPECT_FALSE(this->sink->reentered);
    ASSERT_EQ(this->sink->calls.size(), 1);
    EXPECT_EQ(this->sink->calls[0].kind, QStringLiteral("read"));
    EXPECT_EQ(this->sink->calls[0].transactionId, 4242u);
    EXPECT_EQ(this->sink->calls[0].items.size(), 2);
}

TYPED_TEST(Behaviour, BrowsesBothWaysWithProperties)
{
    auto b2 = this->server->template query<BrowseServerAddressSpace>();
    ASSERT_TRUE(b2);
    EXPECT_EQ(b2->changeBrowsePosition(BrowseDirection::Up, QString()), E_FAIL) << "up at the root";
    QStringList names;
    ASSERT_EQ(b2->browseOpcItemIds(BrowseType::Branch, QString(), 0, 0, names), S_OK);
    // Branches at the root come back in the server's order, and "Up" at the root fails with
    // E_FAIL.
    EXPECT_EQ(names, (QStringList{"Plant", "Gen"}));
    ASSERT_EQ(b2->changeBrowsePosition(BrowseDirection::Down, QStringLiteral("Plant")), S_OK);
    ASSERT_EQ(b2->browseOpcItemIds(BrowseType::Leaf, QStringLiteral("C*"), 0, 0, names), S_OK);
    EXPECT_EQ(names, (QStringList{"Current", "Counter"}));
    QString id;
    ASSERT_EQ(b2->getItemId(QStringLiteral("Current"), id), S_OK);
    EXPECT_EQ(id, QStringLiteral("Plant\\Current"));

    // DA 3.0 browse in pages of two, following the continuation point.
    auto b3 = this->server->template query<Browse>();
    BrowseRequest req;
    req.itemId = QStringLiteral("Plant");
    req.maxElementsReturned = 2;
    QStringList all;
    // Seven leaves in pages of two take four pages; an empty continuation point ends the loop, and
    // the limit of ten stops a server that never returns one.
    for (int page = 0; page < 10; ++page) {
        QString cont;
        bool more = false;
        QList<BrowseElement> elements;
        ASSERT_TRUE(succeeded(b3->browse(req, cont, more, elements)));
        for (const BrowseElement &e : elements)
            all.append(e.name);
        if (cont.isEmpty())
            break;
        req.continuationPoint = cont;
    }
    EXPECT_EQ(all, (QStringList{"Current", "Breaker", "Name", "ReadOnly", "Counter", "Levels", "Stale"}));

    auto props = this->server->template query<ItemProperties>();
    QList<Variant> values;
    QList<HResult> errors;
    // 9999 is an unknown property ID, so the call gives S_FALSE with per-ID codes while the known
    // IDs still return values.
    ASSERT_EQ(props->getItemProperties(QStringLiteral("Plant\\Current"), {100, 101, 9999}, values, errors), S_FALSE);
    EXPECT_EQ(values[0], Variant::fromString(QStringLiteral("A")));
    EXPECT_EQ(values[1], Variant::fromString(QStringLiteral("Phase A current")));
    EXPECT_EQ(errors[2], OPC_E_INVALID_PID);
}

TYPED_TEST(Behaviour, PassesFailuresThrough)
{
    auto g = addGroup(this->server, this->sink, false);
    QList<HResult> errors;
    // All three items are added asking for VT_I4: Current is accepted, the unknown ID fails, and
    // the text item Name cannot take that type.
    addItems(g, {"Plant\\Current", "Plant\\Nope", "Plant\\Name"}, &errors, classlib::VT_I4);
    EXPECT_EQ(errors, (QList<HResult>{S_OK, OPC_E_UNKNOWNITEMID, OPC_E_BADTYPE}));

    // Sinks: the wrong kind, and a second data sink on one group.
    std::shared_ptr<ConnectionPoint> point;
    ASSERT_EQ(g->template query<ConnectionPointContainer>()->findConnectionPoint(InterfaceId::DataCallback, point),
              S_OK);
    quint32 cookie = 0;
    // A shutdown sink is the wrong kind for the data point, and addGroup has already advised a
    // data sink, so a second one hits the advise limit.
    EXPECT_EQ(point->advise(std::make_shared<ShutdownRecorder>(), cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(point->advise(std::make_shared<DataRecorder>(), cookie), CONNECT_E_ADVISELIMIT);
    EXPECT_EQ(point->unadvise(999), CONNECT_E_NOCONNECTION);

    // removeGroup takes the server group handle, which has to be read from the group state; an
    // unknown handle is an invalid argument.
    EXPECT_EQ(this->server->removeGroup(12345, true), E_INVALIDARG);
    GroupState state;
    ASSERT_EQ(g->template query<GroupStateMgt>()->getState(state), S_OK);
    EXPECT_EQ(this->server->removeGroup(state.serverGroupHandle, true), S_OK);
}

TYPED_TEST(Behaviour, ShutdownRequestReachesEveryShutdownSinkOnce)
{
    std::shared_ptr<ConnectionPoint> point;
    ASSERT_EQ(
        this->server->template query<ConnectionPointContainer>()->findConnectionPoint(InterfaceId::ShutdownSink, point),
        S_OK);
    auto first = std::make_shared<ShutdownRecorder>();
    auto second = std::make_shared<ShutdownRecorder>();
    quint32 c1 = 0, c2 = 0;
    ASSERT_EQ(point->advise(first, c1), S_OK);
    ASSERT_EQ(point->advise(second, c2), S_OK);
    // A data sink is refused on the shutdown point, even though that point takes two shutdown
    // sinks.
    EXPECT_EQ(point->advise(std::make_shared<DataRecorder>(), c2), CONNECT_E_CANNOTCONNECT);
    this->backend->requestShutdown(QStringLiteral("maintenance"));
    this->backend->settle();
    // Each list must hold the reason exactly once, so a second delivery to the same sink would
    // fail the test.
    EXPECT_EQ(first->reasons, QStringList{QStringLiteral("maintenance")});
    EXPECT_EQ(second->reasons, QStringList{QStringLiteral("maintenance")});
}

TYPED_TEST(Behaviour, WithheldInterfacesAnswerNull)
{
    // The faults apply to servers created afterwards, so a new server is made here rather than
    // checking the one from SetUp.
    this->backend->withhold({QStringLiteral("ItemIO"), QStringLiteral("Browse"), QStringLiteral("AsyncIO2")});
    HResult r = E_FAIL;
    const std::shared_ptr<Unknown> unknown = this->backend->create(r);
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->query<ItemIO>());
    EXPECT_FALSE(unknown->query<Browse>());
    EXPECT_TRUE(unknown->query<BrowseServerAddressSpace>());
    const std::shared_ptr<ItemMgt> g = addGroup(unknown->query<Server>(), this->sink, false);
    ASSERT_TRUE(g);
    // A withheld group interface hides only that interface; SyncIO2 on the same group must still
    // answer.
    EXPECT_FALSE(g->query<AsyncIO2>());
    EXPECT_TRUE(g->query<SyncIO2>());
}

} // namespace
