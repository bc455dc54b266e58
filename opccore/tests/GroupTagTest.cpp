// Subscriptions through the default group against the simulated server.

#include "OpcCoreFixture.h"

using namespace opccoretest;

namespace {

// Ids of items on the simulated server; Current first reports 12.5 and Voltage reports 10.
const QString kCurrent = QStringLiteral("Plant\\Current");
const QString kVoltage = QStringLiteral("Plant\\Voltage");

// Builds a server report for the client handle of the tag behind itemTag, so DoDataChange and
// DoReadComplete route it as if the server had sent it, stamped with the current time.
opcda::ItemState report(TzovOpcItemTag *itemTag, const classlib::Variant &value, quint16 quality)
{
    opcda::ItemState s;
    s.clientHandle = itemTag->Tag()->ClientHandle();
    s.value = value;
    s.quality = quality;
    s.timeStamp = opcda::fileTimeNow();
    return s;
}

} // namespace

TEST_F(OpcCoreTest, GroupDataChangeReachesEveryItemTagAndDropsUnchangedReports)
{
    // Each Subscriber logs "name:event" lines into log, with data lines written as value:quality.
    Subscriber a(&log, "a"), b(&log, "b");
    connect();
    a.subscribe(alias.get(), kCurrent);
    b.subscribe(alias.get(), kCurrent);
    processEvents();
    // Both item tags for Current share one tag, so the single first value from the connect pass
    // run by processEvents reaches both of them.
    EXPECT_EQ(log, QStringList({"a:connected", "b:connected", "a:data:12.5:192", "b:data:12.5:192"}));

    log.clear();
    device->setValue(kCurrent, classlib::Variant::fromDouble(13));
    // Advances the simulated clock 500 ms so that the server sends the changed value.
    advance(500);
    EXPECT_EQ(log, QStringList({"a:data:13:192", "b:data:13:192"}));

    // The tag itself drops a report that changes neither value nor quality.
    TzovOpcGroup *group = alias->DefaultOpcGroup();
    log.clear();
    // Value 13 and quality 192 both equal the stored report, so nothing is logged.
    group->DoDataChange({report(a.tag.get(), classlib::Variant::fromDouble(13), 192)});
    EXPECT_TRUE(log.isEmpty());
    // Only the quality changes, to 0x40, which the log writes as 64. A report for a's tag still
    // reaches b because they share a tag.
    group->DoDataChange({report(a.tag.get(), classlib::Variant::fromDouble(13), 0x40)});
    EXPECT_EQ(log, QStringList({"a:data:13:64", "b:data:13:64"}));
    EXPECT_EQ(a.tag->Quality(), 0x40);

    // An unknown client handle is skipped, the next item still served.
    log.clear();
    opcda::ItemState stray = report(a.tag.get(), classlib::Variant::fromDouble(1), 192);
    // A handle that no tag owns. The report after it in the same batch still reaches both
    // subscribers.
    stray.clientHandle = 0xFFFFFFF0u;
    group->DoDataChange({stray, report(a.tag.get(), classlib::Variant::fromDouble(2), 192)});
    EXPECT_EQ(log, QStringList({"a:data:2:192", "b:data:2:192"}));
}

TEST_F(OpcCoreTest, GroupBurstOfSubscriptionsIsOneAddItemsCall)
{
    connect();
    device->resetCallCounts();
    std::vector<std::unique_ptr<Subscriber>> subscribers;
    const QStringList items = {kCurrent, kVoltage, "Plant\\Breaker", "Plant\\ReadOnly", "Plant\\Deep\\Leaf"};
    for (const QString &item : items) {
        // Five items times types 0 and 8 make ten subscriptions, all made before any pass runs.
        for (quint16 type : {quint16(0), quint16(8)}) {
            subscribers.push_back(std::make_unique<Subscriber>(&log, item));
            subscribers.back()->subscribe(alias.get(), item, type);
        }
    }
    // Locked from the post until the pass has run.
    EXPECT_EQ(host.paintLocks, 1);
    EXPECT_EQ(host.scanLocks, 1);
    processEvents();
    // All ten subscriptions go to the server in one AddItems call, and each host lock is taken
    // once rather than once per subscription.
    EXPECT_EQ(device->callCount("AddItems"), 1);
    EXPECT_EQ(host.paintLocks, 0);
    EXPECT_EQ(host.scanLocks, 0);
    // The same id with types 0 and 8 is two tags.
    EXPECT_EQ(alias->DefaultOpcGroup()->ListConnectedTag()->Count(), 10);
    // Type 0 keeps the server's own double; type 8 gets the value as text, and the shown text uses
    // a comma as the decimal mark.
    EXPECT_EQ(subscribers[0]->tag->Value().type(), classlib::VT_R8);
    EXPECT_EQ(subscribers[1]->tag->Value().type(), classlib::VT_BSTR);
    EXPECT_EQ(subscribers[1]->tag->Value().string(), QStringLiteral("12,5"));
}

// Three windows bind their items one after the other, each in a connect pass of its own; the
// server sends each item's first value once, not again for every later window. The group
// given to AddGroup active or not (the parameter), the passes leave it active.
class GroupWindowsInTurnTest : public OpcCoreTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GroupWindowsInTurnTest, EachFirstValueArrivesOnce)
{
    const QList<QStringList> windows = {
        {kCurrent, kVoltage}, {"Plant\\Breaker", "Plant\\ReadOnly"}, {"Plant\\Setpoint", "Plant\\Deep\\Leaf"}};
    // The parameter sets the group's active flag before connect hands it to the server.
    alias->DefaultOpcGroup()->setActive(GetParam());
    connect();
    device->resetCallCounts();
    std::vector<std::unique_ptr<Subscriber>> subscribers;
    for (const QStringList &window : windows) {
        for (const QString &item : window) {
            subscribers.push_back(std::make_unique<Subscriber>(&log, item));
            subscribers.back()->subscribe(alias.get(), item);
        }
        // One pass per window, so each window's two items arrive in an AddItems call of their own.
        processEvents();
    }
    // Three passes make three AddItems calls. Six item reports means each of the six items sent
    // its first value once.
    EXPECT_EQ(device->callCount("AddItems"), 3);
    EXPECT_EQ(device->callCount("OnDataChange.Items"), 6);
    for (const auto &s : subscribers)
        EXPECT_EQ(log.filter(s->name + QStringLiteral(":data:")).size(), 1) << s->name.toStdString();
    opcda::GroupState state;
    // Reads the group state back through the server's group interface; it is active for either
    // parameter.
    alias->DefaultOpcGroup()->GroupIntf()->query<opcda::GroupStateMgt>()->getState(state);
    EXPECT_TRUE(state.active);

    // A change made before the next window's pass arrives once too, with that window's item.
    device->setValue(kCurrent, classlib::Variant::fromDouble(14));
    Subscriber text(&log, "text");
    text.subscribe(alias.get(), kVoltage, classlib::VT_BSTR);
    processEvents();
    advance(500);
    EXPECT_EQ(log.filter(QStringLiteral(":data:14:")).size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral("text:data:10:")).size(), 1);
    // Eight is the six first values plus the changed Current value (14) plus the first value of
    // text's new Voltage tag (10).
    EXPECT_EQ(device->callCount("OnDataChange.Items"), 8);
}

// Runs the suite twice, with the group inactive and then active at AddGroup.
INSTANTIATE_TEST_SUITE_P(ActiveAtAddGroup, GroupWindowsInTurnTest, ::testing::Bool());

TEST_F(OpcCoreTest, GroupLateSubscriberGetsTheCachedValueAtOnce)
{
    Subscriber a(&log, "a"), late(&log, "late"), quiet(&log, "quiet");
    connect();
    a.subscribe(alias.get(), kCurrent);
    processEvents();
    log.clear();
    device->resetCallCounts();
    // Current is already on the server, so late gets connected and the cached 12.5 during
    // subscribe itself. quiet passes false as the fourth argument and gets only connected.
    late.subscribe(alias.get(), kCurrent);
    quiet.subscribe(alias.get(), kCurrent, 0, false);
    EXPECT_EQ(log, QStringList({"late:connected", "late:data:12.5:192", "quiet:connected"}));
    processEvents();
    // No pass sends anything, because no new tag was made.
    EXPECT_EQ(device->callCount("AddItems"), 0);
}

TEST_F(OpcCoreTest, TagStatesOfRefusedAndDisconnectedItems)
{
    Subscriber early(&log, "early"), bad(&log, "bad"), bad2(&log, "bad2");
    // Before connect the subscription is told lost at once and waits; connect then sends connected
    // and the first value.
    early.subscribe(alias.get(), kCurrent);
    EXPECT_EQ(log, QStringList({"early:lost"}));
    connect();
    bad.subscribe(alias.get(), "Plant\\Nothing");
    processEvents();
    EXPECT_EQ(log, QStringList({"early:lost", "early:connected", "early:data:12.5:192", "bad:refused"}));
    log.clear();
    // The second subscription to an unknown id is refused during subscribe without a pass, and the
    // refused entry stays single.
    bad2.subscribe(alias.get(), "Plant\\Nothing");
    EXPECT_EQ(log, QStringList({"bad2:refused"}));
    EXPECT_EQ(alias->DefaultOpcGroup()->ListBadTag()->Count(), 1);
}

TEST_F(OpcCoreTest, TagDisconnectionIsReportedOnceAndSubscriptionsSurviveIt)
{
    Subscriber a(&log, "a"), b(&log, "b");
    connect();
    a.subscribe(alias.get(), kCurrent);
    b.subscribe(alias.get(), kCurrent);
    processEvents();
    log.clear();
    // Disconnect sends each item tag an empty value with quality 0, then a loss notification. A
    // second Disconnect finds nothing to tell.
    alias->Disconnect();
    EXPECT_EQ(log, QStringList({"a:data:empty:0", "b:data:empty:0", "a:lost", "b:lost"}));
    EXPECT_FALSE(a.tag->Connected());
    log.clear();
    alias->Disconnect();
    EXPECT_TRUE(log.isEmpty());
    // One shared tag waits to reconnect, so connect restores both subscribers with one server
    // item.
    EXPECT_EQ(alias->DefaultOpcGroup()->ListTagToConnect()->Count(), 1);

    connect();
    EXPECT_EQ(log, QStringList({"a:connected", "b:connected", "a:data:12.5:192", "b:data:12.5:192"}));
    // Nothing is duplicated on the server.
    EXPECT_EQ(alias->DefaultOpcGroup()->ListConnectedTag()->Count(), 1);
}

TEST_F(OpcCoreTest, TagItemTagFreedInsideANotificationIsSafe)
{
    connect();
    auto *first = new TzovOpcItemTag;
    auto *second = new TzovOpcItemTag;
    Subscriber third(&log, "third");
    int firstCalls = 0;
    // This handler deletes second and then its own item tag in the middle of the notification,
    // while the tag is still walking its item tags.
    first->setOnDataChange([&](TzovOpcItemTag *self, const classlib::Variant &, quint16, classlib::TDateTime) {
        ++firstCalls;
        delete second;
        second = nullptr;
        delete self;
    });
    second->setOnDataChange([&](TzovOpcItemTag *, const classlib::Variant &, quint16, classlib::TDateTime) {
        log.append("second called");
    });
    // Each item tag is given its own data change function. The test never deletes first and second
    // after that; the handler does.
    alias->AddItemTag(first, kCurrent, 0, {}, {}, first->OnDataChange(), {}, true);
    alias->AddItemTag(second, kCurrent, 0, {}, {}, second->OnDataChange(), {}, true);
    third.subscribe(alias.get(), kCurrent);
    processEvents();
    EXPECT_EQ(firstCalls, 1);
    // second is deleted before its turn comes, so "second called" never appears and third is still
    // served.
    EXPECT_EQ(log, QStringList({"third:connected", "third:data:12.5:192"}));
    EXPECT_EQ(third.tag->Tag()->ItemTagCount(), 1);
    EXPECT_EQ(third.tag->Tag()->Count(), 1);
}

TEST_F(OpcCoreTest, TagLastSubscriberGoneLeavesTheServerAtTheNextPass)
{
    // Held in a unique_ptr so that reset can delete it midway through the test.
    auto a = std::make_unique<Subscriber>(&log, "a");
    Subscriber b(&log, "b");
    connect();
    a->subscribe(alias.get(), kCurrent);
    processEvents();
    device->resetCallCounts();
    a.reset();
    processEvents();
    // Freeing the last item tag does not remove the item by itself; it stays on the server until
    // some later pass runs.
    EXPECT_EQ(device->callCount("RemoveItems"), 0);
    EXPECT_EQ(alias->DefaultOpcGroup()->ListConnectedTag()->Count(), 1);
    b.subscribe(alias.get(), kVoltage);
    processEvents();
    // b's subscription triggers a pass, which removes Current and adds Voltage, leaving one
    // connected tag.
    EXPECT_EQ(device->callCount("RemoveItems"), 1);
    EXPECT_EQ(alias->DefaultOpcGroup()->ListConnectedTag()->Count(), 1);
    EXPECT_EQ(alias->DefaultOpcGroup()->ListConnectedTag()->Get(0)->OpcName(), kVoltage);
}

TEST_F(OpcCoreTest, TagRenameMovesTheItemTag)
{
    Subscriber a(&log, "a"), v(&log, "v");
    connect();
    a.subscribe(alias.get(), kCurrent);
    v.subscribe(alias.get(), kVoltage);
    processEvents();
    log.clear();
    // Renaming moves a onto v's existing tag, and the cached Voltage value 10 arrives without a
    // pass.
    a.tag->setOpcName(kVoltage);
    EXPECT_EQ(log, QStringList({"a:connected", "a:data:10:192"}));
    EXPECT_EQ(a.tag->OpcName(), kVoltage);
    EXPECT_EQ(a.tag->Tag(), v.tag->Tag());
    log.clear();
    // Changing the type needs a pass before a is connected again and receives the value.
    a.tag->setRequestedType(8);
    processEvents();
    EXPECT_EQ(log, QStringList({"a:connected", "a:data:10:192"}));
}

TEST_F(OpcCoreTest, TagReadCompletionStoresNoValueAtBadQuality)
{
    Subscriber a(&log, "a");
    connect();
    a.subscribe(alias.get(), kCurrent);
    processEvents();
    log.clear();
    // Quality 0: the subscriber still gets 99, but the tag stores an empty value and marks itself
    // changed.
    alias->DefaultOpcGroup()->DoReadComplete({report(a.tag.get(), classlib::Variant::fromDouble(99), 0)});
    EXPECT_EQ(log, QStringList({"a:data:99:0"}));
    EXPECT_TRUE(a.tag->Value().isEmpty());
    EXPECT_TRUE(a.tag->Changed());

    // An asynchronous read through the server reaches the subscribers.
    log.clear();
    // Asks the server for an asynchronous read; its completion, 12.5, arrives after processEvents.
    EXPECT_TRUE(alias->EmitChangeTag(kCurrent));
    processEvents();
    EXPECT_EQ(log, QStringList({"a:data:12.5:192"}));
}

TEST_F(OpcCoreTest, GroupDestroyingTheServerFreesItemTagsAfterTellingThem)
{
    // Allocated with new so the destroy handler can release the unique_ptr first; the core frees
    // the item tag and delete kept then frees only the subscriber.
    auto *kept = new Subscriber(&log, "kept");
    connect();
    kept->subscribe(alias.get(), kCurrent);
    processEvents();
    log.clear();
    kept->tag->setOnDestroyNotify([&](TzovOpcItemTag *) {
        log.append("kept:destroy");
        kept->tag.release(); // the core frees it
    });
    // Destroying the alias tells the item tag the empty value, then the loss, then destroy, in
    // that order.
    alias.reset();
    EXPECT_EQ(log, QStringList({"kept:data:empty:0", "kept:lost", "kept:destroy"}));
    delete kept;
}

TEST_F(OpcCoreTest, TagWriteThroughTheGroup)
{
    Subscriber a(&log, "a"), none(&log, "none");
    connect();
    a.subscribe(alias.get(), kVoltage);
    processEvents();
    EXPECT_EQ(a.tag->Write(classlib::Variant::fromDouble(42)), opcda::S_OK);
    opcda::ItemValue value;
    device->readValue(kVoltage, value);
    EXPECT_EQ(value.value.toDouble(), 42.0);
    // none never subscribed, so its write fails and no asynchronous read starts.
    EXPECT_EQ(none.tag->Write(classlib::Variant::fromDouble(1)), opcda::E_FAIL);
    EXPECT_FALSE(none.tag->ReadAsync());
}

namespace {

// Logs every event of the item tags that report to it.
class LoggingListener final : public TzovOpcItemTagListener {
public:
    explicit LoggingListener(QStringList *aLog) : m_log(aLog) {}
    void itemTagConnected(TzovOpcItemTag *) override { m_log->append("listener:connected"); }
    void itemTagDisconnected(TzovOpcItemTag *, bool aFromServer) override
    {
        // true means the server went away (lost); false means the server refused the item.
        m_log->append(aFromServer ? "listener:lost" : "listener:refused");
    }
    void itemTagDataChange(TzovOpcItemTag *, const classlib::Variant &aValue, quint16 aQuality,
                           classlib::TDateTime) override
    {
        m_log->append(QStringLiteral("listener:data:%1:%2").arg(Subscriber::text(aValue)).arg(aQuality));
    }
    void itemTagDestroy(TzovOpcItemTag *aItemTag) override
    {
        m_log->append("listener:destroy");
        // Kept only so the test can compare it; by then the core frees the item tag.
        freedByCore = aItemTag;
    }
    TzovOpcItemTag *freedByCore = nullptr;

private:
    QStringList *m_log;
};

} // namespace

TEST_F(OpcCoreTest, ItemTagListenerTakesEveryEventThatNoFunctionWasSetFor)
{
    LoggingListener listener(&log);
    connect();
    // The item tag is made by the core with the listener attached. The test never deletes it;
    // alias.reset frees it.
    TzovOpcItemTag *itemTag = alias->CreateItemTag(kCurrent, 0, &listener, true);
    ASSERT_NE(itemTag, nullptr);
    processEvents();
    EXPECT_EQ(log, QStringList({"listener:connected", "listener:data:12.5:192"}));

    // A read's completion comes as a data change; a read through the getter's function too.
    log.clear();
    alias->DefaultOpcGroup()->DoReadComplete({report(itemTag, classlib::Variant::fromDouble(99), 0)});
    // Calling the getter's function with no function set forwards to the listener as a data
    // change.
    itemTag->OnReadComplete()(itemTag, classlib::Variant::fromDouble(7), 192, 0);
    EXPECT_EQ(log, QStringList({"listener:data:99:0", "listener:data:7:192"}));

    // A function set for one event takes that event; an empty one silences it; the
    // listener keeps the others.
    log.clear();
    itemTag->setOnDataChange([&](TzovOpcItemTag *, const classlib::Variant &v, quint16 q, classlib::TDateTime) {
        log.append(QStringLiteral("function:data:%1:%2").arg(Subscriber::text(v)).arg(q));
    });
    // An empty function silences connected. Disconnected still forwards to the listener, so its
    // getter returns a non-empty function even though none was set.
    itemTag->setOnConnected({});
    device->setValue(kCurrent, classlib::Variant::fromDouble(13));
    advance(500);
    EXPECT_EQ(log, QStringList({"function:data:13:192"}));
    EXPECT_FALSE(itemTag->OnConnected());
    EXPECT_TRUE(itemTag->OnDisconnected());

    // The server going away: the last value, the loss, then the core frees the item tag.
    log.clear();
    alias.reset();
    // The last value goes to the function that was set; the loss and the destroy go to the
    // listener.
    EXPECT_EQ(log, QStringList({"function:data:empty:0", "listener:lost", "listener:destroy"}));
    EXPECT_EQ(listener.freedByCore, itemTag);
}
