// The users branch: command words, their result codes, rights and the lock.

#include "SimFixture.h"

using namespace opcda;
using namespace opcda::test;
using classlib::Variant;

namespace {

class UsersTest : public SimTest {
protected:
    // Searches slots 1 to 4 for a good-quality user name equal to name, and returns an empty
    // string if no slot matches.
    QString slotOf(const QString &name)
    {
        for (int i = 1; i <= 4; ++i) {
            const QString slot = QStringLiteral("Users\\List\\%1").arg(i);
            const ItemValue v = read(slot + "\\UserName");
            if (v.quality == quality::Good && v.value.string() == name)
                return slot;
        }
        return QString();
    }
    QStringList slotNames()
    {
        QStringList names;
        for (int i = 1; i <= 4; ++i) {
            const ItemValue v = read(QStringLiteral("Users\\List\\%1\\UserName").arg(i));
            // A slot whose name is not of Good quality shows as "-"; a deleted slot reads Bad, as
            // the rights test checks.
            names << (v.quality == quality::Good ? v.value.string() : QStringLiteral("-"));
        }
        return names;
    }
};

// Logon answers 1 for a wrong password or an unknown name, 2 when the user is already logged on
// over another connection, and S_OK on success. A quoted field may hold commas, and doubled quotes
// stand for one quote.
TEST_F(UsersTest, LogonAnswersZeroOneOrTwo)
{
    struct Case {
        const char *command;
        HResult result;
    } cases[] = {
        {"logon,oper,wrong,", 1},
        {"logon,nobody,x,", 1},                    // unknown names answer like wrong passwords
        {"logon,oper,\"pass, \"\"q\"\"\",", S_OK}, // quoted field, inner quotes doubled
        {"logon,admin,admin,", S_OK},              // another user on the same connection
        {"logoff", S_OK},
        {"logon,oper,\"pass, \"\"q\"\"\",client", S_OK},
        {"frobnicate", E_INVALIDARG},
    };
    for (const Case &c : cases)
        EXPECT_EQ(writeText("Users", QString::fromUtf8(c.command)), c.result) << c.command;
    // A connection holds one logon at a time: the admin logon replaced oper, logoff ended it, and
    // the final logon with a fourth field ("client") brought oper back.
    EXPECT_EQ(device->loggedOnUsers(), QStringList({"oper"}));

    auto second = connect();
    // The same user cannot log on from a second connection, while a different user can.
    EXPECT_EQ(writeText("Users", "logon,oper,\"pass, \"\"q\"\"\",", second), 2) << "already logged on elsewhere";
    EXPECT_EQ(writeText("Users", "logon,admin,admin,", second), S_OK);
    second.reset(); // the connection ends: its logon ends with it
    // Only oper remains, because admin's logon belonged to the connection that was released.
    EXPECT_EQ(device->loggedOnUsers(), QStringList({"oper"}));
}

TEST_F(UsersTest, PasswordItemRevealsNothingAndChUserKeepsIt)
{
    // Reading the Pwd item gives a token rather than the password, and the token differs between
    // records.
    const QString token = read("Users\\List\\1\\Pwd").value.string();
    EXPECT_FALSE(token.isEmpty());
    EXPECT_FALSE(token.contains("admin"));
    EXPECT_NE(token, read("Users\\List\\2\\Pwd").value.string());

    ASSERT_EQ(writeText("Users", "logon,admin,admin,"), S_OK);
    ASSERT_EQ(writeText("Users\\List\\1", "lock"), S_OK);
    EXPECT_EQ(read("Users\\Locked").value, Variant::fromBool(true));
    // Rewriting the record with the token leaves the password as it was.
    ASSERT_EQ(writeText("Users\\List\\2", "chUser,oper,\"" + read("Users\\List\\2\\Pwd").value.string() + "\",0,2,1"),
              S_OK);
    EXPECT_EQ(read("Users\\List\\2\\Category").value, Variant::fromInt(2));
    EXPECT_EQ(read("Users\\List\\2\\PasswordChange").value, Variant::fromBool(true));
    EXPECT_EQ(writeText("Users\\List\\2", "isPwd,\"pass, \"\"q\"\"\""), S_OK);
    // A new password replaces it.
    ASSERT_EQ(writeText("Users\\List\\2", "chUser,oper,new,0,1,0"), S_OK);
    EXPECT_EQ(writeText("Users\\List\\2", "isPwd,new"), S_OK);
    EXPECT_EQ(writeText("Users\\List\\2", "isPwd,\"pass, \"\"q\"\"\""), E_ACCESSDENIED);
    // A name already used by another slot is refused even when the rest of the record is valid.
    EXPECT_EQ(writeText("Users\\List\\3", "chUser,oper,x,0,1,0"), OPC_E_DUPLICATENAME);
}

// Rights depend on the logon of the writing connection: with nobody logged on every record command
// is refused. An operator may test only its own password; an administrator may test others, where
// a wrong password then yields E_ACCESSDENIED rather than OPC_E_BADRIGHTS.
TEST_F(UsersTest, RightsOfTheCommands)
{
    struct Case {
        const char *item;
        const char *command;
        HResult result;
    } cases[] = {
        // Nobody logged on.
        {"Users\\List\\2", "isPwd,x", OPC_E_BADRIGHTS},
        {"Users\\List\\2", "lock", OPC_E_BADRIGHTS},
        {"Users\\List\\4", "chUser,eve,x,1,2,1", OPC_E_BADRIGHTS},
        {"Users", "logon,oper,\"pass, \"\"q\"\"\",", S_OK},
        // An operator: own password yes, others' no, no list editing.
        {"Users\\List\\2", "isPwd,\"pass, \"\"q\"\"\"", S_OK},
        {"Users\\List\\1", "isPwd,admin", OPC_E_BADRIGHTS},
        {"Users\\List\\2", "chPwd,other", OPC_E_BADRIGHTS}, // no password-change right
        {"Users\\List\\2", "lock", OPC_E_BADRIGHTS},
        {"Users\\List\\4", "chUser,eve,x,1,2,1", OPC_E_BADRIGHTS},
        {"Users\\List\\1", "delUser", OPC_E_BADRIGHTS},
        {"Users", "logon,admin,admin,", S_OK},
        {"Users\\List\\1", "chPwd,admin2", S_OK},
        {"Users\\List\\1", "isPwd,admin2", S_OK},
        {"Users\\List\\2", "isPwd,wrong", E_ACCESSDENIED}, // administrators may test others
        {"Users\\List\\1", "delUser", OPC_E_BADRIGHTS},    // not oneself
        {"Users\\List\\1", "chOrd,9", OPC_E_RANGE},
        {"Users\\List\\4", "chUser,eve,x,1,2,1", S_OK},
        {"Users\\List\\3", "delUser", S_OK},
    };
    // The rows run in order on one connection, so each row sees the logon and list edits made by
    // the rows before it.
    for (const Case &c : cases)
        EXPECT_EQ(writeText(QString::fromUtf8(c.item), QString::fromUtf8(c.command)), c.result)
            << c.item << " " << c.command;
    // Slot 3 started as guest, so deleting it leaves a free slot between oper and eve.
    EXPECT_EQ(slotNames(), QStringList({"admin", "oper", "-", "eve"}));
    EXPECT_EQ(read("Users\\List\\3\\UserName").quality, quality::Bad) << "a free slot is not good";
}

// The lock belongs to the connection that took it. Another session gets E_ACCESSDENIED for lock
// and delUser while the lock is held, but OPC_E_BADRIGHTS for unLock.
TEST_F(UsersTest, LockIsHeldByOneConnection)
{
    auto other = connect();
    ASSERT_EQ(writeText("Users", "logon,admin,admin,"), S_OK);
    ASSERT_EQ(writeText("Users\\List\\1", "lock"), S_OK);
    // A second administrator session cannot take the lock nor edit meanwhile.
    ASSERT_EQ(writeText("Users\\List\\1", "chUser,admin,x,1,2,1"), S_OK);
    EXPECT_EQ(writeText("Users", "logon,admin,x,", other), 2);
    // oper's record is rewritten with password x and new flags before the other connection logs on
    // as oper.
    ASSERT_EQ(writeText("Users\\List\\2", "chUser,oper,x,1,1,1"), S_OK);
    ASSERT_EQ(writeText("Users", "logon,oper,x,", other), S_OK);
    EXPECT_EQ(writeText("Users\\List\\2", "lock", other), E_ACCESSDENIED);
    EXPECT_EQ(writeText("Users\\List\\3", "delUser", other), E_ACCESSDENIED);
    EXPECT_EQ(writeText("Users\\List\\2", "unLock", other), OPC_E_BADRIGHTS);
    // Logoff releases it.
    ASSERT_EQ(writeText("Users", "logoff"), S_OK);
    EXPECT_EQ(read("Users\\Locked").value, Variant::fromBool(false));
    // Once the holder has logged off, the other connection can take the lock.
    EXPECT_EQ(writeText("Users\\List\\2", "lock", other), S_OK);
}

// chOrd,n swaps the written slot with slot n: from admin, oper, guest, slot 3 with 1 gives guest,
// oper, admin, and then slot 3 with 2 gives guest, admin, oper.
TEST_F(UsersTest, ChOrdSwapsRecordsAndTheLogonFollows)
{
    // Records A, B, C with C's copy moved to the top, as a client applies it.
    ASSERT_EQ(writeText("Users", "logon,admin,admin,"), S_OK);
    ASSERT_EQ(writeText("Users\\List\\1", "lock"), S_OK);
    ASSERT_EQ(writeText("Users\\List\\3", "chOrd,1"), S_OK);
    EXPECT_EQ(slotNames(), QStringList({"guest", "oper", "admin", "-"}));
    ASSERT_EQ(writeText("Users\\List\\3", "chOrd,2"), S_OK);
    EXPECT_EQ(slotNames(), QStringList({"guest", "admin", "oper", "-"}));
    // Still logged on as admin, now in slot 2: its own record commands follow.
    EXPECT_EQ(writeText("Users\\List\\2", "isPwd,admin"), S_OK);
    EXPECT_EQ(writeText("Users\\List\\2", "delUser"), OPC_E_BADRIGHTS);
    EXPECT_EQ(device->loggedOnUsers(), QStringList({"admin"}));
}

TEST_F(UsersTest, ProtectedItemsNeedARightfulLogon)
{
    // The group is inactive, so this write only checks rights and produces no data change
    // callbacks.
    auto g = addGroup(false);
    const auto h = addItems(g, {"Plant\\Setpoint"});
    auto sync = g->query<SyncIO2>();
    ItemVqt v;
    v.value = Variant::fromDouble(2.0);
    auto write = [&] {
        QList<HResult> errors;
        const HResult r = sync->writeVqt(h, {v}, errors);
        // S_FALSE means per-item errors, so the single item's code is returned.
        return r == S_FALSE ? errors[0] : r;
    };
    EXPECT_EQ(write(), OPC_E_BADRIGHTS) << "nobody logged on";
    EXPECT_EQ(writeText("Plant\\Setpoint", "2"), OPC_E_BADRIGHTS);
    ASSERT_EQ(writeText("Users", "logon,guest,guest,"), S_OK);
    // guest logs on, but its category 0 gives no right to write this item.
    EXPECT_EQ(write(), OPC_E_BADRIGHTS) << "category 0";
    ASSERT_EQ(writeText("Users", "logon,oper,\"pass, \"\"q\"\"\","), S_OK);
    EXPECT_EQ(write(), S_OK);
    // The logon belongs to this connection only.
    auto other = connect();
    // The second connection has no logon, so writes from it are refused even while oper is logged
    // on here.
    EXPECT_EQ(writeText("Plant\\Setpoint", "3", other), OPC_E_BADRIGHTS);
}

TEST(PasswordHash, StoredFormVerifies)
{
    const QString stored = makePasswordHash("секрет", 1000);
    // The stored form starts with the scheme and the iteration count, and the password never
    // appears in it.
    EXPECT_TRUE(stored.startsWith("pbkdf2-sha256$1000$"));
    EXPECT_FALSE(stored.contains("секрет"));
    EXPECT_TRUE(verifyPassword("секрет", stored));
    // Verification is case-sensitive: changing the case of one letter fails.
    EXPECT_FALSE(verifyPassword("секреТ", stored));
    // Each hash draws a new salt, so hashing the same password twice gives different text.
    EXPECT_NE(makePasswordHash("секрет", 1000), stored) << "salted";
    // A stored value that is not in the hash format does not verify.
    EXPECT_FALSE(verifyPassword("x", "plain-text"));
    EXPECT_TRUE(verifyPassword("", ""));
}

} // namespace
