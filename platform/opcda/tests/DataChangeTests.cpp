// Subscriptions: item management, reports at the group's rate, activation, requested
// types, synchronous and asynchronous group I/O.

#include "SimFixture.h"

using namespace opcda;
using namespace opcda::test;
using classlib::Variant;

namespace {

TEST_F(SimTest, AddItemsAnswersPerItemCodes)
{
    // The group starts inactive, and every item below is asked for as VT_I4.
    auto g = addGroup(false);
    QList<HResult> errors;
    const auto handles = addItems(g, {"Plant\\Current", "Plant\\Nope", "Plant\\\\Current", "", "Plant\\Name", "Plant"},
                                  classlib::VT_I4, &errors);
    // Known number as I4; unknown id; malformed id; empty id; text as number; branch only.
    const QList<HResult> expected = {S_OK,          OPC_E_UNKNOWNITEMID, OPC_E_INVALIDITEMID, OPC_E_INVALIDITEMID,
                                     OPC_E_BADTYPE, OPC_E_UNKNOWNITEMID};
    EXPECT_EQ(errors, expected);
    // A failed item gets server handle 0 and a successful one a nonzero handle, so handles stay
    // aligned with the input positions.
    EXPECT_NE(handles[0], 0u);
    EXPECT_EQ(handles[1], 0u);
}

TEST_F(SimTest, FirstReportAfterActivationIsQueuedAndCarriesAllValues)
{
    auto g = addGroup(false);
    // Client handles follow list position from 1, which sink->last(1) to last(3) rely on.
    addItems(g, {"Plant\\Current", "Plant\\Breaker", "Plant\\Stale"});
    processEvents();
    EXPECT_TRUE(sink->calls.isEmpty()) << "an inactive group reports nothing";

    quint32 revised = 0;
    GroupStateChange on;
    on.active = true;
    ASSERT_EQ(g->query<GroupStateMgt>()->setState(on, revised), S_OK);
    // setState only queues the report; the sink sees it after the event loop runs.
    EXPECT_TRUE(sink->calls.isEmpty()) << "never called inside the client's own call";
    processEvents();
    ASSERT_EQ(sink->calls.size(), 1);
    EXPECT_EQ(sink->calls[0].groupHandle, 77u);
    ASSERT_EQ(sink->calls[0].items.size(), 3);
    EXPECT_EQ(sink->last(1)->value, Variant::fromDouble(12.5));
    EXPECT_EQ(sink->last(1)->quality, quality::Good);
    EXPECT_EQ(sink->last(2)->value, Variant::fromBool(true));
    // The Stale item reports LastKnown quality even in the first report.
    EXPECT_EQ(sink->last(3)->quality, quality::LastKnown);

    // Unchanged values are not sent again; a change goes out at the next period only.
    advance(500);
    EXPECT_EQ(sink->calls.size(), 1);
    device->setValue("Plant\\Current", Variant::fromDouble(13.0));
    device->setValue("Plant\\Breaker", Variant::fromBool(true)); // same value: no report
    // The group rate is 500 ms. The last report went out at t=500, so changes made then wait: at
    // t=999 nothing is sent, and at t=1000 only the changed Current goes out.
    advance(499);
    EXPECT_EQ(sink->calls.size(), 1);
    advance(1);
    ASSERT_EQ(sink->calls.size(), 2);
    ASSERT_EQ(sink->calls[1].items.size(), 1);
    EXPECT_EQ(sink->calls[1].items[0].clientHandle, 1u);
    EXPECT_EQ(sink->calls[1].items[0].value, Variant::fromDouble(13.0));

    // Same value with another quality is a change.
    device->setQuality("Plant\\Current", quality::Uncertain);
    advance(500);
    ASSERT_EQ(sink->calls.size(), 3);
    EXPECT_EQ(sink->calls[2].items[0].quality, quality::Uncertain);

    // Deactivated: changes wait; reactivated: every value again, at once.
    GroupStateChange off;
    off.active = false;
    g->query<GroupStateMgt>()->setState(off, revised);
    device->setValue("Plant\\Current", Variant::fromDouble(20.0));
    // While inactive, 2000 ms of periods send nothing even though Current changed.
    advance(2000);
    EXPECT_EQ(sink->calls.size(), 3);
    g->query<GroupStateMgt>()->setState(on, revised);
    // Reactivation queues a full report of all three items at once, without waiting for the next
    // period.
    processEvents();
    ASSERT_EQ(sink->calls.size(), 4);
    EXPECT_EQ(sink->calls[3].items.size(), 3);
}

TEST_F(SimTest, ItemsAddedToAnActiveGroupReportAtOnce)
{
    auto g = addGroup(true);
    addItems(g, {"Plant\\Current"});
    processEvents();
    ASSERT_EQ(sink->calls.size(), 1);
    // Transaction id 0 marks a report that no client request caused.
    EXPECT_EQ(sink->calls[0].transactionId, 0u);

    // Items added later get their first value; those the group had are not sent again,
    // unless they changed meanwhile.
    addItems(g, {"Plant\\Breaker"});
    processEvents();
    ASSERT_EQ(sink->calls.size(), 2);
    ASSERT_EQ(sink->calls[1].items.size(), 1);
    EXPECT_EQ(sink->calls[1].items[0].value, Variant::fromBool(true));
    device->setValue("Plant\\Current", Variant::fromDouble(13.0));
    addItems(g, {"Plant\\Stale"});
    processEvents();
    ASSERT_EQ(sink->calls.size(), 3);
    // Current changed before Stale was added, so the third report carries Stale and Current.
    EXPECT_EQ(sink->calls[2].items.size(), 2);
    // Items are counted over all callbacks: 1 + 1 + 2 = 4.
    EXPECT_EQ(device->callCount("OnDataChange.Items"), 4);
}

TEST_F(SimTest, RequestedTextTypeGivesText)
{
    struct Case {
        const char *item;
        QString text;
    } cases[] = {
        {"Plant\\Current", "12,5"}, // the server's decimal comma
        {"Plant\\Breaker", "-1"},
        {"Plant\\Deep\\Er\\Leaf", "65535"},
        {"Plant\\Name", "Feeder 1"},
    };
    auto g = addGroup(true);
    QStringList ids;
    for (const Case &c : cases)
        ids << QString::fromUtf8(c.item);
    QList<HResult> errors;
    addItems(g, ids, classlib::VT_BSTR, &errors);
    processEvents();
    // Client handle i + 1 belongs to cases[i], because handles follow list position.
    for (qsizetype i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(errors[i], S_OK);
        const ItemState *s = sink->last(quint32(i + 1));
        // ASSERT stops the test before a missing state would be dereferenced.
        ASSERT_NE(s, nullptr) << ids[i].toStdString();
        EXPECT_EQ(s->value, Variant::fromString(cases[i].text)) << ids[i].toStdString();
    }
}

TEST_F(SimTest, SameItemWithTwoRequestedTypesIsTwoServerItems)
{
    auto g = addGroup(true);
    QList<ItemDef> defs(2);
    defs[0].itemId = defs[1].itemId = "Plant\\Current";
    defs[0].clientHandle = 1;
    defs[1].clientHandle = 2;
    // defs[0] leaves its requested type unset and so receives the canonical VT_R8.
    defs[1].requestedDataType = classlib::VT_BSTR;
    QList<ItemResult> results;
    QList<HResult> errors;
    ASSERT_EQ(g->addItems(defs, results, errors), S_OK);
    // The same id with two requested types gives two server items with distinct handles.
    EXPECT_NE(results[0].serverHandle, results[1].serverHandle);
    EXPECT_EQ(results[0].canonicalDataType, classlib::VT_R8);
    processEvents();
    EXPECT_EQ(sink->last(1)->value.type(), classlib::VT_R8);
    EXPECT_EQ(sink->last(2)->value.type(), classlib::VT_BSTR);
}

TEST_F(SimTest, WriteEchoesAsDataChangeAndPassesPerItemCodes)
{
    auto g = addGroup(true);
    const auto h = addItems(g, {"Plant\\Current", "Plant\\ReadOnly", "Plant\\Name"});
    processEvents();
    // The first report is dropped so that only the echo of the write is counted.
    sink->calls.clear();

    QList<ItemVqt> vqts(4);
    // The I4 value is converted to Current's R8 type, and because a quality is specified it is
    // stored with the value.
    vqts[0].value = Variant::fromInt(42, classlib::VT_I4);
    vqts[0].qualitySpecified = true;
    vqts[0].quality = quality::Good | quality::LimitHigh;
    vqts[1].value = Variant::fromInt(1, classlib::VT_I4);
    // An empty I4 array cannot be written to the text item and gives OPC_E_BADTYPE, while 999 is
    // not a handle of this group.
    vqts[2].value = Variant::fromArray(classlib::VT_I4, {});
    vqts[3].value = Variant::fromInt(1, classlib::VT_I4);
    QList<HResult> errors;
    const HResult r = g->query<SyncIO2>()->writeVqt({h[0], h[1], h[2], 999}, vqts, errors);
    EXPECT_EQ(r, S_FALSE);
    const QList<HResult> expected = {S_OK, OPC_E_BADRIGHTS, OPC_E_BADTYPE, OPC_E_INVALIDHANDLE};
    EXPECT_EQ(errors, expected);

    // The write is not reported at once but at the next period, with only Current carrying the
    // written value and quality.
    advance(500);
    ASSERT_EQ(sink->calls.size(), 1);
    EXPECT_EQ(sink->calls[0].items.size(), 1);
    EXPECT_EQ(sink->last(1)->value, Variant::fromDouble(42.0));
    EXPECT_EQ(sink->last(1)->quality, quality::Good | quality::LimitHigh);

    // A clean write answers S_OK.
    errors.clear();
    EXPECT_EQ(g->query<SyncIO2>()->writeVqt({h[0]}, {vqts[0]}, errors), S_OK);
}

TEST_F(SimTest, SyncReadAndRemovedItems)
{
    auto g = addGroup(false);
    const auto h = addItems(g, {"Plant\\Current", "Plant\\Name"});
    QList<ItemState> values;
    QList<HResult> errors;
    auto io = g->query<SyncIO2>();
    // A device read works in an inactive group and answers the text value as stored.
    ASSERT_EQ(io->read(DataSource::Device, {h[0], h[1]}, values, errors), S_OK);
    EXPECT_EQ(values[1].value, Variant::fromString("Feeder 1"));
    // Cache reads of an inactive group are out of service.
    io->read(DataSource::Cache, {h[0]}, values, errors);
    EXPECT_EQ(values[0].quality, quality::OutOfService);

    // Removing an unknown handle fails only that entry; the removed handle is then invalid for
    // later reads.
    EXPECT_EQ(g->removeItems({h[0], 12345}, errors), S_FALSE);
    EXPECT_EQ(errors, (QList<HResult>{S_OK, OPC_E_INVALIDHANDLE}));
    EXPECT_EQ(io->read(DataSource::Device, {h[0]}, values, errors), S_FALSE);
    EXPECT_EQ(errors[0], OPC_E_INVALIDHANDLE);
}

TEST_F(SimTest, AsyncReadCompletesLaterWithTheTransactionId)
{
    auto g = addGroup(false);
    const auto h = addItems(g, {"Plant\\Current", "Plant\\Stale"});
    quint32 cancelId = 0;
    QList<HResult> errors;
    auto async = g->query<AsyncIO2>();
    // The invalid third handle makes the call answer S_FALSE, but the two valid items still go out
    // in a single callback after the event loop runs.
    ASSERT_EQ(async->read({h[0], h[1], 555}, 9, cancelId, errors), S_FALSE);
    EXPECT_EQ(errors[2], OPC_E_INVALIDHANDLE);
    EXPECT_TRUE(sink->calls.isEmpty());
    processEvents();
    ASSERT_EQ(sink->calls.size(), 1);
    EXPECT_EQ(sink->calls[0].kind, QStringLiteral("read"));
    EXPECT_EQ(sink->calls[0].transactionId, 9u);
    EXPECT_EQ(sink->calls[0].items.size(), 2);
    // A device read of Stale still reports LastKnown quality.
    EXPECT_EQ(sink->last(2)->quality, quality::LastKnown);

    // Refresh sends every active item even when nothing changed.
    GroupStateChange on;
    on.active = true;
    quint32 revised;
    g->query<GroupStateMgt>()->setState(on, revised);
    processEvents();
    // The group is activated and its first report drained before clearing, so the refresh callback
    // is counted alone.
    sink->calls.clear();
    ASSERT_EQ(async->refresh2(DataSource::Cache, 4, cancelId), S_OK);
    processEvents();
    ASSERT_EQ(sink->calls.size(), 1);
    EXPECT_EQ(sink->calls[0].transactionId, 4u);
    EXPECT_EQ(sink->calls[0].items.size(), 2);
}

TEST_F(SimTest, GroupsAndConnectionPoints)
{
    AddGroupRequest req;
    req.name = "Same";
    // Rate 0 is not supported. It is revised to a positive rate with the success code
    // OPC_S_UNSUPPORTEDRATE, and the group is created.
    req.requestedUpdateRate = 0;
    quint32 handle = 0, revised = 0;
    std::shared_ptr<ItemMgt> g;
    EXPECT_EQ(server->addGroup(req, handle, revised, g), OPC_S_UNSUPPORTEDRATE);
    EXPECT_GT(revised, 0u);
    std::shared_ptr<ItemMgt> g2;
    quint32 handle2 = 1;
    EXPECT_EQ(server->addGroup(req, handle2, revised, g2), OPC_E_DUPLICATENAME);
    // A failed addGroup zeroes the handle, even though it was preset to 1.
    EXPECT_EQ(handle2, 0u);

    std::shared_ptr<ConnectionPoint> point;
    auto cpc = g->query<ConnectionPointContainer>();
    // The group offers only the data callback point; the shutdown point belongs to the server.
    EXPECT_EQ(cpc->findConnectionPoint(InterfaceId::ShutdownSink, point), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(cpc->findConnectionPoint(InterfaceId::DataCallback, point), S_OK);
    quint32 cookie = 0, cookie2 = 0;
    // The data point rejects a sink of the wrong kind and accepts just one advised sink at a time.
    EXPECT_EQ(point->advise(std::make_shared<ShutdownRecorder>(), cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(point->advise(sink, cookie), S_OK);
    EXPECT_EQ(point->advise(std::make_shared<DataRecorder>(), cookie2), CONNECT_E_ADVISELIMIT);

    // After unadvise, reports already queued are not delivered.
    addItems(g, {"Plant\\Current"});
    EXPECT_EQ(point->unadvise(cookie), S_OK);
    processEvents();
    EXPECT_TRUE(sink->calls.isEmpty());

    EXPECT_EQ(server->removeGroup(handle, true), S_OK);
    // A second removal of the same handle gives E_INVALIDARG, and the group object still held by g
    // fails every call.
    EXPECT_EQ(server->removeGroup(handle, true), E_INVALIDARG);
    QList<HResult> errors;
    QList<ItemResult> results;
    EXPECT_EQ(g->addItems({ItemDef{}}, results, errors), E_FAIL) << "a removed group is dead";
}

} // namespace
