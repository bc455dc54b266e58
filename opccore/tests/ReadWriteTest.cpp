// Synchronous reads and writes, refused writes explained to the operator, item properties.

#include "OpcCoreFixture.h"
#include "platform/testing/TestEnv.h"

using namespace opccoretest;

namespace {

// Builds an owning list of write entries, each with a double value, the quality flag off and the
// quality 0.
struct Batch {
    TzovOpcListVQTag list{true};
    Batch(std::initializer_list<std::pair<const char *, double>> entries)
    {
        for (const auto &[name, value] : entries)
            list.Add(new TzovOpcVQTag(QString::fromUtf8(name), classlib::Variant::fromDouble(value), false, 0));
    }
    // Each entry's result, in list order.
    QList<opcda::HResult> results() const
    {
        QList<opcda::HResult> r;
        for (TzovOpcVQTag *e : list)
            r.append(e->Result());
        return r;
    }
};

} // namespace

TEST_F(OpcCoreTest, ReadWriteBatchReadFillsEveryEntry)
{
    connect();
    Batch batch{{"Plant\\Current", 0}, {"Plant\\ReadOnly", 0}};
    EXPECT_EQ(alias->ReadListTag(batch.list), opcda::S_OK);
    EXPECT_EQ(batch.results(), QList<opcda::HResult>({opcda::S_OK, opcda::S_OK}));
    EXPECT_EQ(batch.list.Get(0)->Value().toDouble(), 12.5);
    // The fixture's device holds 7 with the quality 192 for this item.
    EXPECT_EQ(batch.list.Get(1)->Value().toInt64(), 7);
    EXPECT_EQ(batch.list.Get(1)->Quality(), 192);
    // TDateTime counts in days, so 1.0 / 86400 allows one second of difference from the fixture
    // clock.
    EXPECT_NEAR(batch.list.Get(0)->TimeStamp(), clock.now(), 1.0 / 86400);

    // An unknown item: its own code; the caller's outputs stay as they were.
    classlib::Variant value = classlib::Variant::fromString("kept");
    // Sentinel values: a failed read must leave each output untouched.
    quint16 quality = 7;
    classlib::TDateTime time = 3;
    EXPECT_EQ(alias->ReadFromTag("Plant\\Nothing", value, quality, time), opcda::OPC_E_UNKNOWNITEMID);
    EXPECT_EQ(value.string(), QStringLiteral("kept"));
    EXPECT_EQ(quality, 7);
    EXPECT_EQ(time, 3);
}

TEST_F(OpcCoreTest, ReadWriteCachedModeAnswersFromTheSubscription)
{
    // Set before connecting, so that reads go to the group's subscription.
    alias->setIsCachedTags(true);
    connect();
    classlib::Variant value;
    quint16 quality = 0;
    classlib::TDateTime time = 0;
    EXPECT_EQ(alias->ReadFromTag("Plant\\Voltage", value, quality, time), opcda::S_OK);
    // Processing events lets the first read's subscription deliver its value, which marks the tag
    // as changed.
    processEvents();
    auto *tag = alias->DefaultOpcGroup()->ListConnectedTag()->GetOpcTagOverOpcName("Plant\\Voltage", 0);
    ASSERT_NE(tag, nullptr);
    EXPECT_TRUE(tag->Changed());
    device->resetCallCounts();
    device->setValue("Plant\\Voltage", classlib::Variant::fromDouble(11));
    // Moving the fixture clock forward lets the subscription deliver the new value 11.
    advance(500);
    EXPECT_EQ(alias->ReadFromTag("Plant\\Voltage", value, quality, time), opcda::S_OK);
    EXPECT_EQ(value.toDouble(), 11.0);
    // No ItemIO.Read call: the value came from the subscription.
    EXPECT_EQ(device->callCount("ItemIO.Read"), 0);
    EXPECT_EQ(alias->DefaultOpcGroup()->ListConnectedTag()->Count(), 2); // with "updateRate", read at the connection
}

// Every outcome of a write through the alias and through the plain server connection.
TEST_F(OpcCoreTest, ReadWriteOutcomes)
{
    const opcda::HResult bad = opcda::OPC_E_UNKNOWNITEMID;
    {
        Batch b{{"Plant\\Voltage", 1}};
        EXPECT_EQ(alias->WriteListTag(b.list), opcda::E_FAIL); // not connected
        // The refused write left each entry's result at its initial S_OK.
        EXPECT_EQ(b.results(), QList<opcda::HResult>({opcda::S_OK}));
    }
    connect();
    {
        Batch b{{"Plant\\Voltage", 1}, {"Plant\\Current", 2}};
        EXPECT_EQ(alias->WriteListTag(b.list), opcda::S_OK);
        EXPECT_EQ(b.results(), QList<opcda::HResult>({opcda::S_OK, opcda::S_OK}));
    }
    {
        Batch b{{"Plant\\Voltage", 3}, {"Plant\\Nothing", 4}};
        // Through the alias, one failing entry turns the whole batch into E_FAIL and marks every
        // entry E_FAIL. The Voltage write still reached the device.
        EXPECT_EQ(alias->WriteListTag(b.list), opcda::E_FAIL);
        EXPECT_EQ(b.results(), QList<opcda::HResult>({opcda::E_FAIL, opcda::E_FAIL}));
        opcda::ItemValue written;
        device->readValue("Plant\\Voltage", written);
        EXPECT_EQ(written.value.toDouble(), 3.0);
    }
    {
        Batch b{{"Plant\\Voltage", 5}, {"Plant\\Nothing", 6}};
        // The plain server write returns S_FALSE for a partly failing batch and keeps each entry's
        // own code.
        EXPECT_EQ(alias->TzovOpcServer::WriteListTag(b.list), opcda::S_FALSE);
        EXPECT_EQ(b.results(), QList<opcda::HResult>({opcda::S_OK, bad}));
        Batch none{};
        // An empty batch is refused with E_INVALIDARG on both paths.
        EXPECT_EQ(alias->TzovOpcServer::WriteListTag(none.list), opcda::E_INVALIDARG);
        EXPECT_EQ(alias->WriteListTag(none.list), opcda::E_INVALIDARG);
    }
    EXPECT_EQ(alias->TzovOpcServer::WriteToTag("Plant\\Nothing", classlib::Variant::fromInt(1), false, 0), bad);
    // For a single write, the server path passes the item's code on and the alias turns it into
    // E_FAIL.
    EXPECT_EQ(alias->WriteToTag("Plant\\Nothing", classlib::Variant::fromInt(1), false, 0), opcda::E_FAIL);
    EXPECT_EQ(alias->WriteToTag("Plant\\Voltage", classlib::Variant::fromInt(1), true, 0xC0), opcda::S_OK);
    // None of these outcomes shows a message to the operator.
    EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty());
}

TEST_F(OpcCoreTest, ReadWriteRefusedWriteOnTheUsersAliasIsExplained)
{
    connect();
    // Pointing the host's users at this alias makes it the alias whose writes are checked against
    // the logged user.
    host.users = alias.get();
    ASSERT_TRUE(alias->HasUsers());
    struct Case {
        bool logged;
        int category;
        const char *message;
    };
    // Not logged in, or logged in with category 0, gives a message. Category 1 is refused without
    // one.
    const Case cases[] = {
        {false, 0, "Действие не выполнено из-за ошибки: Требуется авторизация в системе."},
        {true, 0, "Действие не выполнено из-за ошибки: Недостаточно прав."},
        {true, 1, nullptr},
    };
    for (const Case &c : cases) {
        testenv::recorder().clear();
        host.logged = c.logged;
        host.category = c.category;
        bool shown = true;
        bool check = true;
        EXPECT_EQ(alias->WriteToTag_("Plant\\Setpoint", classlib::Variant::fromDouble(2), false, 0, shown, check),
                  opcda::E_FAIL);
        // Every refusal clears check, whether or not it showed a message.
        EXPECT_FALSE(check);
        // shown is true only when a message was actually recorded.
        EXPECT_EQ(shown, c.message != nullptr);
        EXPECT_EQ(testenv::recorder().messageTexts(),
                  c.message ? QStringList({QString::fromUtf8(c.message)}) : QStringList());
        // The cleared flag keeps later writes of the same action quiet.
        testenv::recorder().clear();
        alias->WriteToTag_("Plant\\Setpoint", classlib::Variant::fromDouble(2), false, 0, shown, check);
        EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty());
    }
    // Another alias never asks about users.
    host.users = nullptr;
    EXPECT_FALSE(alias->HasUsers());
}

TEST_F(OpcCoreTest, ReadWriteDescriptionsAreCachedOnlyWhenRead)
{
    connect();
    device->resetCallCounts();
    classlib::Variant value;
    EXPECT_EQ(alias->GetItemProperty("Plant\\Current", 101, value), opcda::S_OK);
    EXPECT_EQ(value.string(), QStringLiteral("Phase A current"));
    EXPECT_EQ(alias->GetItemProperty("Plant\\Current", 101, value), opcda::S_OK);
    // The second read was answered from the cached description, so the device was asked once.
    EXPECT_EQ(device->callCount("GetItemProperties"), 1);

    EXPECT_TRUE(opcda::failed(alias->GetItemProperty("Plant\\Nothing", 101, value)));
    EXPECT_EQ(value.string(), QString());
    EXPECT_TRUE(opcda::failed(alias->GetItemProperty("Plant\\Nothing", 101, value)));
    // Failed reads are not cached, so each one asks the device again, making 3 calls in all.
    EXPECT_EQ(device->callCount("GetItemProperties"), 3);
    EXPECT_EQ(alias->CachedDescriptionCount(), 1);

    alias->Disconnect();
    // Disconnect empties the cache, and reads then fail with E_FAIL.
    EXPECT_EQ(alias->CachedDescriptionCount(), 0);
    EXPECT_EQ(alias->GetItemProperty("Plant\\Current", 101, value), opcda::E_FAIL);
}

// A server's own code for one item (a success code included) reaches the caller that asks
// for it; the plain write keeps answering E_FAIL, and the injected answer writes nothing.
TEST_F(OpcCoreTest, ReadWriteItemResultPassesTheServersOwnCode)
{
    connect();
    device->faults().writeItemAnswers.insert(QStringLiteral("Plant\\Voltage"), {55, 55});
    const auto one = classlib::Variant::fromInt(7);
    // The item result passes the injected code 55 straight to the caller.
    EXPECT_EQ(alias->WriteToTagItemResult("Plant\\Voltage", one, false, 0), 55);
    EXPECT_EQ(alias->WriteToTag("Plant\\Voltage", one, false, 0), opcda::E_FAIL);
    opcda::ItemValue written;
    device->readValue("Plant\\Voltage", written);
    // The injected answers left the device value unchanged.
    EXPECT_NE(written.value.toDouble(), 7.0);
    // The next write goes through with S_OK.
    EXPECT_EQ(alias->WriteToTagItemResult("Plant\\Voltage", one, false, 0), opcda::S_OK);
    EXPECT_EQ(alias->WriteToTagItemResult("Plant\\Nothing", one, false, 0), opcda::OPC_E_UNKNOWNITEMID);
    alias->Disconnect();
    // After disconnecting, the item-result write fails with E_FAIL.
    EXPECT_EQ(alias->WriteToTagItemResult("Plant\\Voltage", one, false, 0), opcda::E_FAIL);
}
