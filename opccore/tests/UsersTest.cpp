// The users object against the simulated server: records and categories from the users'
// branch, the lock, editing copies, Apply and Revert, and where the items are.

#include "UsersFixture.h"

using namespace userstest;
using classlib::Variant;

namespace {

// The branch in users-space.xml yields five slots, three categories and one editing copy per slot.
TEST_F(UsersTest, BuildsRecordsAndCategoriesFromTheBranch)
{
    ASSERT_TRUE(admin->Connected());
    ASSERT_EQ(admin->UserCount(), 5);
    ASSERT_EQ(admin->CtgCount(), 3);
    ASSERT_EQ(admin->EdtCount(), 5);

    // One row per slot in server order, from the first slot to the free fifth one.
    struct Row {
        const char *name;
        bool valid, isAdmin, isUser, pwdChange;
        int ctg;
        const char *caption;
    } rows[] = {
        {"admin", true, true, false, true, 2, "Диспетчер"}, {"oper", true, false, true, false, 1, "Оператор"},
        {"guest", true, false, true, false, 0, "Без прав"}, {"chief", true, true, false, false, 2, "Диспетчер"},
        {"", false, false, false, false, 0, "Без прав"}, // the free slot: category 0
    };
    for (int i = 0; i < 5; ++i) {
        const Row &r = rows[i];
        TzovOpcUser *u = admin->GetUsers(i);
        SCOPED_TRACE(i);
        // Each record's item is "Users\List\n", where n is the 1-based slot, so index i maps to
        // slot i + 1.
        EXPECT_EQ(u->OpcName(), QStringLiteral("Users\\List\\%1").arg(i + 1));
        EXPECT_EQ(u->Valid(), r.valid);
        EXPECT_EQ(u->UserName(), QString::fromUtf8(r.name));
        EXPECT_EQ(u->IsAdmin(), r.isAdmin);
        EXPECT_EQ(u->IsUser(), r.isUser);
        EXPECT_EQ(u->PasswordChange(), r.pwdChange);
        EXPECT_EQ(u->CtgID(), r.ctg);
        EXPECT_EQ(u->CtgCaption(), QString::fromUtf8(r.caption));
        // The copies follow their records, in the same order.
        EXPECT_EQ(admin->GetEdts(i), u->Edt());
        EXPECT_EQ(u->Edt()->Valid, r.valid);
        EXPECT_EQ(u->Edt()->Name, QString::fromUtf8(r.name));
    }
    // The password never reaches the client: "Pwd" is a token.
    const QString token = user("admin")->Pwd();
    // The token starts with '*' and does not contain the password "admin".
    EXPECT_TRUE(token.startsWith(QLatin1Char('*'))) << token.toStdString();
    EXPECT_FALSE(token.contains(QStringLiteral("admin")));
    EXPECT_EQ(user("admin")->Edt()->Pwd, token);

    // The free copy is the first invalid one, which is slot index 4 here.
    EXPECT_EQ(admin->FreeEdt(), admin->GetEdts(4));
    // Lookups compare case-sensitively, and an empty name matches nothing, not even the free slot.
    EXPECT_EQ(admin->UserByName(QStringLiteral("Admin")), nullptr) << "names compare with case";
    EXPECT_EQ(admin->UserByName(QString()), nullptr);
    EXPECT_EQ(admin->EdtByName(QStringLiteral("oper")), admin->GetEdts(1));
    EXPECT_EQ(admin->CtgByID(1)->CtgCaption(), QStringLiteral("Оператор"));
    EXPECT_EQ(admin->CtgByID(9), nullptr);
}

TEST_F(UsersTest, ARecordWithABadItemIsAFreeSlotAndUnknownCategoriesShowTheNumber)
{
    // Category 7 is not one of the three known ones.
    device->setValue(QStringLiteral("Users\\List\\2\\Category"), Variant::fromInt(7));
    // Quality 0 on the Access item of slot 3 (guest) spoils the whole record.
    device->setQuality(QStringLiteral("Users\\List\\3\\Access"), 0);
    settle();
    // An unknown category shows its number as the caption, on the record and on its copy.
    EXPECT_EQ(user(QStringLiteral("oper"))->CtgCaption(), QStringLiteral("7"));
    EXPECT_EQ(user(QStringLiteral("oper"))->Edt()->CtgCaption(), QStringLiteral("7"));
    TzovOpcUser *guest = admin->GetUsers(2);
    EXPECT_FALSE(guest->Valid());
    EXPECT_EQ(admin->UserByName(QStringLiteral("guest")), nullptr);
    EXPECT_FALSE(guest->Edt()->Valid);
    // Guest's copy at index 2 now comes before the free slot at index 4.
    EXPECT_EQ(admin->FreeEdt(), guest->Edt()) << "the first free copy in order";
}

TEST_F(UsersTest, LockFollowsTheServerAndAnotherWorkstation)
{
    // Nobody holds the server's lock yet, so editing is allowed.
    EXPECT_TRUE(admin->AllowEdit());
    admin->setEditing(true);
    EXPECT_FALSE(admin->Editing()) << "nobody logged on: no lock";
    EXPECT_TRUE(admin->sent.isEmpty());

    logOn(QStringLiteral("oper"), QStringLiteral("pa ss,\"q\""));
    admin->setEditing(true);
    // logOn clears the log, and oper is refused because it is not an administrator.
    EXPECT_FALSE(admin->Editing()) << "the server refuses the lock to a non-administrator";
    admin->Logoff();

    logOn(QStringLiteral("admin"), QStringLiteral("admin"));
    admin->setEditing(true);
    EXPECT_TRUE(admin->Editing());
    // The lock command goes to the logged-on user's own record item, which for admin is slot 1.
    EXPECT_EQ(admin->sent, QStringList{QStringLiteral("Users\\List\\1 <- lock")});
    settle();
    EXPECT_TRUE(admin->AllowEdit()) << "locked by this client";
    admin->setEditing(true);
    // Setting the same value again sends nothing, so the log still has one entry.
    EXPECT_EQ(admin->sent.size(), 1) << "the same value does nothing";

    admin->setEditing(false);
    EXPECT_FALSE(admin->Editing());
    EXPECT_EQ(admin->sent.last(), QStringLiteral("Users\\List\\1 <- unLock"));

    otherLogsOn(QStringLiteral("chief"), QStringLiteral("chief"));
    // The other client locks through chief's item, slot 4.
    ASSERT_EQ(otherWrites(QStringLiteral("Users\\List\\4"), {QStringLiteral("lock")}), opcda::S_OK);
    settle();
    EXPECT_FALSE(admin->AllowEdit()) << "another workstation holds the lock";
    admin->setEditing(true);
    EXPECT_FALSE(admin->Editing());
}

TEST_F(UsersTest, AssignMarksTheListChangedOnlyForRealChanges)
{
    TzovOpcUserEdt *oper = user(QStringLiteral("oper"))->Edt();
    TzovOpcUserEdt *free = admin->FreeEdt();
    const QString token = oper->Pwd;

    // Marks the list changed and makes the free copy valid.
    free->Assign(QStringLiteral("new"), QString(), false, 1, false);
    EXPECT_TRUE(admin->EdtChanged()) << "adding into a free slot always changes";
    EXPECT_TRUE(free->Valid);

    // An unchanged edit clears the mark although the addition is still pending, also when
    // only the password-change flag differs.
    oper->Assign(QStringLiteral("oper"), token, false, 1, true);
    EXPECT_FALSE(admin->EdtChanged());
    // Only the mark follows the comparison; the password-change flag is still written to the copy.
    EXPECT_TRUE(oper->PasswordChange) << "the flag is stored all the same";

    struct Case {
        const char *what;
        QString name;
        QString pwd;
        bool isAdmin;
        int ctg;
    } cases[] = {
        {"name", QStringLiteral("oper2"), token, false, 1},
        {"password", QStringLiteral("oper"), QStringLiteral("x"), false, 1},
        {"administrator", QStringLiteral("oper"), token, true, 1},
        {"category", QStringLiteral("oper"), token, false, 2},
    };
    for (const Case &c : cases) {
        // Back to the record's values, then once more unchanged, which clears the mark.
        oper->Assign(QStringLiteral("oper"), token, false, 1, false);
        oper->Assign(QStringLiteral("oper"), token, false, 1, false);
        ASSERT_FALSE(admin->EdtChanged());
        // Each of name, password, administrator flag and category counts as a change on its own.
        oper->Assign(c.name, c.pwd, c.isAdmin, c.ctg, false);
        EXPECT_TRUE(admin->EdtChanged()) << c.what;
    }
}

TEST_F(UsersTest, ApplyWritesOrderThenEverySlot)
{
    logOn(QStringLiteral("admin"), QStringLiteral("admin"));
    admin->setEditing(true);
    admin->sent.clear();
    QHash<QString, QString> token;
    // The tokens are captured before Apply so the test can check they are written back unchanged.
    for (const char *name : {"admin", "oper", "chief"})
        token[QString::fromLatin1(name)] = user(QString::fromLatin1(name))->Pwd();

    // chief to the top, guest deleted, a new user in the free slot.
    TzovOpcUserEdt *chief = user(QStringLiteral("chief"))->Edt();
    // The three exchanges walk chief up from index 3 to index 0, so the copies become chief,
    // admin, oper, guest, free.
    chief->Exchange(admin->GetEdts(2));
    chief->Exchange(admin->GetEdts(1));
    chief->Exchange(admin->GetEdts(0));
    admin->FreeEdt()->Assign(QStringLiteral("new one"), QStringLiteral("n p"), false, 1, true);
    user(QStringLiteral("guest"))->Edt()->Valid = false;
    ASSERT_TRUE(admin->EdtChanged());

    // Each move is sent as chOrd on item 4 with the target slot, followed by chUser for that slot
    // with name, token, admin flag, category and password-change flag. The deleted guest then gets
    // delUser, and the new user's chUser goes to slot 5 with the spaced fields quoted.
    admin->Apply();
    const QStringList expected = {
        QStringLiteral("Users\\List\\4 <- chOrd,1"),
        QStringLiteral("Users\\List\\1 <- chUser,chief,%1,1,2,0").arg(token["chief"]),
        QStringLiteral("Users\\List\\4 <- chOrd,2"),
        QStringLiteral("Users\\List\\2 <- chUser,admin,%1,1,2,1").arg(token["admin"]),
        QStringLiteral("Users\\List\\4 <- chOrd,3"),
        QStringLiteral("Users\\List\\3 <- chUser,oper,%1,0,1,0").arg(token["oper"]),
        QStringLiteral("Users\\List\\4 <- delUser"),
        QStringLiteral("Users\\List\\5 <- chUser,\"new one\",\"n p\",0,1,1"),
    };
    EXPECT_EQ(admin->sent, expected);
    EXPECT_FALSE(admin->EdtChanged());
    // The logon followed its record: admin now sits in the second slot.
    EXPECT_EQ(admin->CurUser(), admin->GetUsers(1));
    EXPECT_TRUE(admin->GetUsers(1)->Logged());
    EXPECT_FALSE(admin->GetUsers(3)->Logged());
    EXPECT_EQ(admin->GetUsers(0)->Edt(), chief);
    EXPECT_EQ(chief->User(), admin->GetUsers(0));

    admin->setEditing(false);
    settle();
    // After unlocking and settling, the server's slots hold the new order, with guest's slot
    // freed.
    EXPECT_EQ(slotNames(), QStringList({"chief", "admin", "oper", "-", "new one"}));
    EXPECT_EQ(admin->UserName(), QStringLiteral("admin"));
    // Tokens written back keep the passwords; the new user has the typed one.
    otherLogsOn(QStringLiteral("chief"), QStringLiteral("chief"));
    // The new user can log on with the password typed into its copy.
    EXPECT_EQ(otherWrites(QStringLiteral("Users"),
                          {QStringLiteral("logon"), QStringLiteral("new one"), QStringLiteral("n p"), QString()}),
              opcda::S_OK);
}

TEST_F(UsersTest, ApplyRefusesBeforeWritingAnything)
{
    logOn(QStringLiteral("admin"), QStringLiteral("admin"));
    user(QStringLiteral("admin"))->Edt()->Valid = false;
    // Deleting the logged-on user is refused before any command is sent.
    EXPECT_EQ(raised([&] { admin->Apply(); }), QStringLiteral("Пользователь admin не может быть удален"));
    EXPECT_TRUE(admin->sent.isEmpty());
    // Revert restores the copies between cases, so each case fails for one reason only.
    admin->Revert();

    user(QStringLiteral("oper"))->Edt()->Name.clear();
    EXPECT_EQ(raised([&] { admin->Apply(); }), QStringLiteral("Имя не может быть пустым"));
    EXPECT_TRUE(admin->sent.isEmpty());
    admin->Revert();

    alias->Disconnect();
    pump();
    // With no connection, Apply refuses too.
    EXPECT_EQ(raised([&] { admin->Apply(); }), QStringLiteral("Соединение с сервером не установлено"));
}

TEST_F(UsersTest, RefusedSlotWritesAreReportedAndTheListStaysChanged)
{
    logOn(QStringLiteral("admin"), QStringLiteral("admin"));
    const QString operToken = user(QStringLiteral("oper"))->Pwd();
    // A duplicate name: the server refuses that slot; the others are still written.
    user(QStringLiteral("oper"))->Edt()->Assign(QStringLiteral("chief"), operToken, false, 1, false);
    user(QStringLiteral("guest"))->Edt()->Valid = false;
    // Forces guest's deletion to fail without reaching the server.
    admin->forced[QStringLiteral("Users\\List\\3 <- delUser")] = opcda::E_ACCESSDENIED;
    admin->setEdtChanged(true);

    EXPECT_EQ(raised([&] { admin->Apply(); }),
              QStringLiteral("Ошибка при изменении пользователя chief\nОшибка при удалении пользователя guest"));
    // Every slot is still written, one command each.
    EXPECT_EQ(admin->sent.size(), 5) << "every slot written";
    EXPECT_TRUE(admin->EdtChanged());
    settle();
    // The server still holds the old names, because both changes were refused.
    EXPECT_EQ(slotNames(), QStringList({"admin", "oper", "guest", "chief", "-"}));

    // A refused move stops at once.
    admin->forced.clear();
    // Keyed by the command word, so every chOrd is refused.
    admin->forced[QStringLiteral("chOrd")] = opcda::OPC_E_RANGE;
    admin->sent.clear();
    admin->GetEdts(1)->Exchange(admin->GetEdts(0));
    EXPECT_EQ(raised([&] { admin->Apply(); }), QStringLiteral("Ошибка при изменении порядка"));
    // Swapping the first two copies needs one move, and Apply stops after that refused command.
    EXPECT_EQ(admin->sent, QStringList{QStringLiteral("Users\\List\\2 <- chOrd,1")});
    EXPECT_TRUE(admin->EdtChanged());
}

TEST_F(UsersTest, RevertRestoresOrderAndValues)
{
    TzovOpcUserEdt *first = admin->GetEdts(0);
    TzovOpcUserEdt *oper = user(QStringLiteral("oper"))->Edt();
    // Swaps chief's copy with admin's, putting the list out of record order.
    admin->GetEdts(3)->Exchange(first);
    oper->Assign(QStringLiteral("renamed"), QStringLiteral("x"), true, 0, true);
    admin->FreeEdt()->Assign(QStringLiteral("new"), QString(), false, 1, false);
    admin->Revert();
    EXPECT_FALSE(admin->EdtChanged());
    for (int i = 0; i < admin->UserCount(); ++i)
        EXPECT_EQ(admin->GetEdts(i), admin->GetUsers(i)->Edt()) << i;
    EXPECT_EQ(oper->Name, QStringLiteral("oper"));
    EXPECT_EQ(oper->Pwd, user(QStringLiteral("oper"))->Pwd());
    EXPECT_FALSE(oper->IsAdmin);
    // The copy added in the free slot is invalid again.
    EXPECT_FALSE(admin->GetEdts(4)->Valid);
}

TEST_F(UsersTest, CopiesFollowTheServerUnlessBeingEdited)
{
    int permissions = 0;
    admin->setOnChangePermissions([&](QObject *sender) {
        // The callback gets the users object as sender.
        EXPECT_EQ(sender, admin.get());
        ++permissions;
    });
    logOn(QStringLiteral("admin"), QStringLiteral("admin"));
    TzovOpcUserEdt *oper = user(QStringLiteral("oper"))->Edt();

    // Not editing: the copy reloads.
    device->setValue(QStringLiteral("Users\\List\\2\\UserName"), Variant::fromString(QStringLiteral("oper1")));
    settle();
    // Not editing, so the server's new name reaches the copy.
    EXPECT_EQ(oper->Name, QStringLiteral("oper1"));

    // Editing: edits stay, only a new password token comes in.
    admin->setEditing(true);
    ASSERT_TRUE(admin->Editing());
    oper->Assign(QStringLiteral("edited"), oper->Pwd, false, 1, false);
    device->setValue(QStringLiteral("Users\\List\\2\\UserName"), Variant::fromString(QStringLiteral("oper2")));
    device->setValue(QStringLiteral("Users\\List\\2\\Pwd"), Variant::fromString(QStringLiteral("*0123")));
    settle();
    EXPECT_EQ(oper->Name, QStringLiteral("edited"));
    // While editing, the typed name stays but the server's new token replaces the password.
    EXPECT_EQ(oper->Pwd, QStringLiteral("*0123"));

    EXPECT_EQ(permissions, 0);
    device->setValue(QStringLiteral("Users\\List\\4\\Category"), Variant::fromInt(1)); // chief, an administrator
    device->setValue(QStringLiteral("Users\\List\\2\\Category"), Variant::fromInt(2)); // oper, not one
    settle();
    // After both category changes settle, the callback has run exactly once.
    EXPECT_EQ(permissions, 1);
}

TEST_F(UsersTest, OpcNameSelectsTheAliasInBrackets)
{
    TzovOpcListAliases aliases(false);
    aliases.Add(alias.get());
    auto second = makeAlias(QStringLiteral("second"));
    ASSERT_TRUE(second->Connect());
    aliases.Add(second.get());
    TestOwner owner;
    owner.aliases = &aliases;

    RecordingAdmin own(&owner);
    // "[SECOND]" selects the alias named "second", so the bracket part matches without regard to
    // case.
    own.setOpcName(QStringLiteral("[SECOND]Users"));
    settle();
    EXPECT_EQ(own.OpcAlias(), second.get());
    EXPECT_EQ(own.NameOpcAlias(), QStringLiteral("second"));
    EXPECT_EQ(own.BranchPath(), QStringLiteral("Users"));
    EXPECT_TRUE(own.Connected());
    EXPECT_EQ(own.UserCount(), 5);
    EXPECT_TRUE(own.AllowEdit()) << "the lock item \"Users\\Locked\" is subscribed";

    // An unknown alias raises; the text stays, the alias and the items stay as they were.
    EXPECT_EQ(raised([&] { own.setOpcName(QStringLiteral("[nope]Users")); }),
              QStringLiteral("OPC псевдоним с именем \"nope\" не создан"));
    // The failed text is kept as given, while the alias and records stay as they were.
    EXPECT_EQ(own.OpcName(), QStringLiteral("[nope]Users"));
    EXPECT_EQ(own.OpcAlias(), second.get());
    EXPECT_EQ(own.UserCount(), 5);

    // Before the application is started, the alias part changes nothing.
    owner.started = false;
    // The owner reports it is not started, so the bracket part is ignored.
    own.setOpcName(QStringLiteral("[sim]Users"));
    EXPECT_EQ(own.OpcAlias(), second.get());

    // Without a branch nothing is subscribed.
    own.setOpcName(QString());
    settle();
    // An empty name leaves no branch, so there is no connection and no records.
    EXPECT_FALSE(own.Connected());
    EXPECT_EQ(own.UserCount(), 0);
    aliases.Clear(false, false);
}

TEST_F(UsersTest, AFreedAliasLeavesNothingBehind)
{
    logOn(QStringLiteral("admin"), QStringLiteral("admin"));
    QList<bool> loggedWhenTold;
    // Records the Logged state at the moment each logon notice arrives.
    admin->setOnLogon([&](QObject *) { loggedWhenTold << admin->Logged(); });
    host.users = nullptr; // nobody tells the users object: it must notice by itself
    alias.reset();
    pump();
    EXPECT_EQ(admin->OpcAlias(), nullptr);
    EXPECT_FALSE(admin->Connected());
    EXPECT_EQ(admin->UserCount(), 0);
    // Exactly one notice came, and by then the users object already reported itself logged off.
    EXPECT_EQ(loggedWhenTold, QList<bool>{false});
    admin->UpdateConn(); // no alias: nothing to subscribe, nothing to crash on
    EXPECT_FALSE(admin->Connected());
}

} // namespace
