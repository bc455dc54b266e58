// Fault injection, shutdown requests, withheld interfaces and call counters.

#include "SimFixture.h"

using namespace opcda;
using namespace opcda::test;
using classlib::Variant;

namespace {

TEST_F(SimTest, RefusedGroupAndFailingItems)
{
    // Fault counters count down per call, so 1 refuses only the next AddGroup.
    device->faults().refuseAddGroup = 1;
    AddGroupRequest req;
    req.requestedUpdateRate = 1000;
    quint32 handle = 1, revised = 1;
    std::shared_ptr<ItemMgt> g;
    EXPECT_EQ(server->addGroup(req, handle, revised, g), E_FAIL);
    EXPECT_FALSE(g);
    // The refused call leaves g empty and zeroes the preset handle.
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(server->addGroup(req, handle, revised, g), S_OK) << "only the next call was refused";

    device->faults().failAddItems = 1;
    device->faults().addItemErrors.insert("Plant\\Name", OPC_E_BADRIGHTS);
    QList<HResult> errors;
    auto g2 = addGroup();
    // failAddItems fails the whole next call, so the helper returns no handles, while
    // addItemErrors injects a code for one id only.
    EXPECT_TRUE(addItems(g2, {"Plant\\Current"}, 0, &errors).isEmpty());
    addItems(g2, {"Plant\\Current", "Plant\\Name"}, 0, &errors);
    EXPECT_EQ(errors, (QList<HResult>{S_OK, OPC_E_BADRIGHTS}));
    // Counters include refused calls: AddGroup counts the refused call, the accepted call and the
    // helper's group, giving 3.
    EXPECT_EQ(device->callCount("AddItems"), 2);
    EXPECT_EQ(device->callCount("AddGroup"), 3);
}

TEST_F(SimTest, GetStatusFailsTheGivenNumberOfTimes)
{
    // The first two calls fail and the third succeeds; all four calls below are counted.
    device->faults().failGetStatus = 2;
    ServerStatus status;
    EXPECT_EQ(server->getStatus(status), E_FAIL);
    EXPECT_EQ(server->getStatus(status), E_FAIL);
    ASSERT_EQ(server->getStatus(status), S_OK);
    EXPECT_EQ(status.serverState, ServerState::Running);
    EXPECT_EQ(status.vendorInfo, "Test vendor");
    EXPECT_EQ(status.currentTime, fileTimeFromLocalDateTime(clock.now()));
    device->faults().serverState = ServerState::Suspended;
    server->getStatus(status);
    EXPECT_EQ(status.serverState, ServerState::Suspended);
    EXPECT_EQ(device->callCount("GetStatus"), 4);
}

TEST_F(SimTest, ShutdownRequestReachesEverySinkQueued)
{
    auto cpc = server->query<ConnectionPointContainer>();
    std::shared_ptr<ConnectionPoint> point;
    ASSERT_EQ(cpc->findConnectionPoint(InterfaceId::ShutdownSink, point), S_OK);
    auto a = std::make_shared<ShutdownRecorder>();
    auto b = std::make_shared<ShutdownRecorder>();
    quint32 ca = 0, cb = 0;
    point->advise(a, ca);
    point->advise(b, cb);
    point->unadvise(cb);
    // Shutdown requests are queued like reports, and the unadvised sink b never receives one.
    device->requestShutdown("maintenance");
    EXPECT_TRUE(a->reasons.isEmpty());
    processEvents();
    EXPECT_EQ(a->reasons, QStringList({"maintenance"}));
    EXPECT_TRUE(b->reasons.isEmpty());
}

TEST_F(SimTest, WithheldInterfacesAnswerNone)
{
    // A withheld id makes query answer null on the server and on groups; the other interfaces are
    // still offered.
    device->faults().withheld = {InterfaceId::ItemIO, InterfaceId::BrowseServerAddressSpace, InterfaceId::AsyncIO2};
    EXPECT_FALSE(server->query<ItemIO>());
    EXPECT_FALSE(server->query<BrowseServerAddressSpace>());
    EXPECT_TRUE(server->query<Browse>());
    EXPECT_TRUE(server->query<ItemProperties>());
    auto g = addGroup();
    EXPECT_FALSE(g->query<AsyncIO2>());
    EXPECT_TRUE(g->query<SyncIO2>());
    EXPECT_FALSE(server->queryInterface(InterfaceId::DataCallback)) << "sinks are not server interfaces";
}

TEST_F(SimTest, DelayedAnswersWaitForTheClock)
{
    auto g = addGroup(false);
    const auto h = addItems(g, {"Plant\\Current"});
    // The delay is set after items are added, so it applies only to the read: nothing arrives at
    // 2999 ms, and the callback arrives at 3000 ms.
    device->faults().answerDelayMs = 3000;
    quint32 cancel;
    QList<HResult> errors;
    ASSERT_EQ(g->query<AsyncIO2>()->read(h, 5, cancel, errors), S_OK);
    advance(2999);
    EXPECT_TRUE(sink->calls.isEmpty());
    advance(1);
    ASSERT_EQ(sink->calls.size(), 1);
    EXPECT_EQ(sink->calls[0].transactionId, 5u);
}

TEST_F(SimTest, RefusedCreationAndConnectionEnd)
{
    device->faults().refuseCreate = 1;
    HResult r = S_OK;
    // refuseCreate makes creation through the registry fail with E_FAIL and no object.
    EXPECT_FALSE(ServerRegistry::instance().createByProgId(device->options().progId, QString(), r));
    EXPECT_EQ(r, E_FAIL);
    auto again = connect();
    // The refused creation adds no connection, so the count is the fixture's server plus again.
    EXPECT_EQ(device->connectionCount(), 2);
    addGroup(true, 500, again);
    EXPECT_EQ(device->groupCount(), 1);
    // Releasing a connection also removes the groups it created.
    again.reset();
    EXPECT_EQ(device->connectionCount(), 1);
    EXPECT_EQ(device->groupCount(), 0);
}

} // namespace
