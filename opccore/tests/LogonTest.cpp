// Logon, logoff, password test and change through the users' command items, and what the
// shell hears of them.

#include "UsersFixture.h"

using namespace userstest;

namespace {

using LogonTest = UsersTest;

TEST_F(LogonTest, LogonResultsGiveTheirOutcome)
{
    struct Case {
        const char *user;
        const char *pwd;
        opcda::HResult forcedLogon; // 0: the server answers
        bool otherHasIt;
        const char *message;
    } cases[] = {
        {"admin", "admin", 0, false, ""},
        {"admin", "wrong", 0, false, "Пароль задан неверно."},
        {"oper", "pa ss,\"q\"", 0, true,
         "Пользователь с именем oper уже произвел вход на сервер.\n\nЭтот пользователь работает на другом рабочем "
         "месте (сервер не сообщает, на каком компьютере). Войдите под другим именем или завершите его сеанс там: "
         "«Пользователи» → «Завершить сеанс»; сеанс завершается и тогда, когда та программа закрывается."},
        {"guest", "", opcda::OPC_E_BADRIGHTS, false, "Ошибка регистрации пользователя"},
        {"guest", "", 3, false, "Ошибка регистрации пользователя"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user + std::string(" ") + c.pwd);
        // Every case starts logged off, with no second client and no forced result, so that one
        // case's logon cannot change the next.
        admin->Logoff();
        other.reset();
        admin->forced.clear();
        // A nonzero forced result answers the logon command in place of the server.
        if (c.forcedLogon)
            admin->forced[QStringLiteral("logon")] = c.forcedLogon;
        // A second client logs on as the same user first, which produces the long message that
        // tells the user to end the other session.
        if (c.otherHasIt)
            otherLogsOn(QString::fromUtf8(c.user), QString::fromUtf8(c.pwd));
        QList<QObject *> senders;
        // The handler is set anew in each pass because it captures senders, which lives only in
        // this iteration.
        admin->setOnLogon([&](QObject *sender) { senders << sender; });
        TzovOpcUser *u = user(QString::fromUtf8(c.user));
        // The message raised by Logon is captured. An empty string means nothing was raised, and
        // that is the only case counted as success.
        const QString message = raised([&] { u->Logon(QString::fromUtf8(c.pwd)); });
        EXPECT_EQ(message, QString::fromUtf8(c.message));
        const bool ok = message.isEmpty();
        EXPECT_EQ(admin->Logged(), ok);
        EXPECT_EQ(u->Logged(), ok);
        // On success, the current user is the very object that logged on. Otherwise it is null.
        EXPECT_EQ(admin->CurUser(), ok ? u : nullptr);
        EXPECT_EQ(senders, ok ? QList<QObject *>{u} : QList<QObject *>{});
        // Cleared before senders goes out of scope, so later calls cannot reach a dead reference.
        admin->setOnLogon({});
    }
}

TEST_F(LogonTest, LogonCommandTextsAndLogoff)
{
    TzovOpcUser *oper = user(QStringLiteral("oper"));
    oper->Logon(QStringLiteral("pa ss,\"q\""));
    // Blank, comma and quote travel quoted with the quote doubled; the empty client name
    // leaves a trailing comma. The server understood it: the logon succeeded.
    EXPECT_EQ(admin->sent, QStringList{QStringLiteral("Users <- logon,oper,\"pa ss,\"\"q\"\"\",")});
    EXPECT_TRUE(admin->Logged());
    EXPECT_EQ(device->loggedOnUsers(), QStringList{QStringLiteral("oper")});
    // The command text is sent but not kept in Cmd afterwards.
    EXPECT_TRUE(admin->Cmd.isEmpty()) << "the command is not kept";
    // The logon time is taken from the manual clock, so it equals now exactly.
    EXPECT_EQ(admin->LogonTime(), clock.now());
    EXPECT_EQ(admin->UserName(), QStringLiteral("oper"));
    // oper belongs to category 1, whose caption the application gives as shown.
    EXPECT_EQ(admin->CtgID(), 1);
    EXPECT_EQ(admin->CtgCaption(), QStringLiteral("Оператор"));

    admin->sent.clear();
    // The same user with the same password while already logged on sends nothing to the server.
    oper->Logon(QStringLiteral("pa ss,\"q\""));
    EXPECT_TRUE(admin->sent.isEmpty()) << "already logged on: nothing sent";

    // Another user: the current one logs off first; the client name travels too.
    QList<QPair<QObject *, bool>> heard;
    // Each call records whether admin is logged on at that moment. This shows that the old user's
    // logoff is announced, with false, before the new logon, with true.
    admin->setOnLogon([&](QObject *sender) { heard << qMakePair(sender, admin->Logged()); });
    admin->setClientName(QStringLiteral("Щит 1"));
    TzovOpcUser *guest = user(QStringLiteral("guest"));
    guest->Logon(QString());
    EXPECT_EQ(admin->sent,
              QStringList({QStringLiteral("Users <- logoff"), QStringLiteral("Users <- logon,guest,,\"Щит 1\"")}));
    EXPECT_EQ(heard, (QList<QPair<QObject *, bool>>{{oper, false}, {guest, true}}));
    EXPECT_FALSE(oper->Logged());

    admin->sent.clear();
    heard.clear();
    // The logoff announcement names the user who is leaving, guest, and comes after the state is
    // already logged off.
    admin->Logoff();
    EXPECT_EQ(admin->sent, QStringList{QStringLiteral("Users <- logoff")});
    EXPECT_EQ(heard, (QList<QPair<QObject *, bool>>{{guest, false}}));
    EXPECT_EQ(admin->UserName(), QString());
    EXPECT_EQ(admin->CtgID(), 0);
    EXPECT_TRUE(device->loggedOnUsers().isEmpty());

    admin->sent.clear();
    // A second logoff with nobody on sends no command.
    admin->Logoff();
    EXPECT_TRUE(admin->sent.isEmpty()) << "nobody logged on: nothing sent";
}

TEST_F(LogonTest, DisconnectionTellsOfTheLogoffBeforeTheRecordsGo)
{
    logOn(QStringLiteral("admin"), QStringLiteral("admin"));
    // Editing is switched on so that the test can show a disconnection drops it without asking the
    // server.
    admin->setEditing(true);
    ASSERT_TRUE(admin->Editing());
    struct Heard {
        QObject *sender;
        bool logged;
        int users;
    };
    QList<Heard> logons;
    QList<int> connects;
    // UserCount is recorded at the moment of the logon call. A value of 5 proves the logoff is
    // heard while the user records still exist.
    admin->setOnLogon([&](QObject *s) { logons.append({s, admin->Logged(), admin->UserCount()}); });
    // The connect handler records the user count on each call: 0 when the connection drops and 5
    // once the records are read again.
    admin->setOnConnect([&](QObject *s) {
        EXPECT_EQ(s, admin.get());
        connects << admin->UserCount();
    });
    alias->Disconnect();
    pump();
    ASSERT_EQ(logons.size(), 1);
    EXPECT_EQ(logons[0].sender, admin.get());
    EXPECT_FALSE(logons[0].logged);
    EXPECT_EQ(logons[0].users, 5) << "the records are still there";
    EXPECT_EQ(connects, QList<int>{0});
    EXPECT_FALSE(admin->Logged());
    EXPECT_FALSE(admin->Editing()) << "the lock state is forgotten";
    EXPECT_EQ(admin->CurUser(), nullptr);
    // No unLock command is sent for the lock dropped by the disconnection.
    EXPECT_TRUE(admin->sent.filter(QStringLiteral("unLock")).isEmpty());
    EXPECT_EQ(raised([&] { admin->CheckConnection(); }), QStringLiteral("Соединение с сервером не установлено"));

    ASSERT_TRUE(alias->Connect());
    settle();
    // The second entry appears only after reconnecting and settling, when the user list has been
    // read again.
    EXPECT_EQ(connects, QList<int>({0, 5}));
    EXPECT_FALSE(admin->Logged()) << "a new connection starts without logon";
}

TEST_F(LogonTest, ANewBranchLogsTheUserOffOnTheServer)
{
    logOn(QStringLiteral("admin"), QStringLiteral("admin"));
    QList<bool> heard;
    admin->setOnLogon([&](QObject *s) {
        EXPECT_EQ(s, admin.get());
        heard << admin->Logged();
    });
    // Changing the branch sends a logoff to the old one, announces it once with Logged false, and
    // leaves no user records.
    admin->setOpcName(QStringLiteral("Elsewhere"));
    EXPECT_EQ(heard, QList<bool>{false});
    EXPECT_EQ(admin->sent, QStringList{QStringLiteral("Users <- logoff")});
    EXPECT_TRUE(device->loggedOnUsers().isEmpty()) << "the connection keeps no rights unseen";
    EXPECT_EQ(admin->UserCount(), 0);
}

TEST_F(LogonTest, PasswordsAreCheckedAndChangedByTheServer)
{
    // Checking a password while nobody is logged on raises an error instead of asking the server.
    EXPECT_EQ(raised([&] { admin->LuPwdValid(QStringLiteral("admin")); }),
              QStringLiteral("Нет зарегистрированного пользователя"));
    EXPECT_EQ(raised([&] { admin->GetUsers(4)->IsPwdValid(QStringLiteral("x")); }),
              QStringLiteral("\"Пользователь не существует"));

    logOn(QStringLiteral("admin"), QStringLiteral("admin"));
    EXPECT_TRUE(admin->LuPwdValid(QStringLiteral("admin")));
    EXPECT_FALSE(admin->LuPwdValid(QStringLiteral("Admin")));
    // The check is sent to the current user's list item. The next check, "Admin", returns false,
    // so the server compares passwords with case mattering.
    EXPECT_EQ(admin->sent.first(), QStringLiteral("Users\\List\\1 <- isPwd,admin"));

    struct Case {
        const char *user;
        const char *pwd;
        opcda::HResult forced; // 0: the server answers
        const char *message;
        bool changed;
    } cases[] = {
        {"admin", "new pw", 0, "Пароль был успешно изменен", true},
        {"admin", "other", 1, "Ошибка изменения пароля. Возможно нет доступа", false}, // 1 is a refusal
        {"oper", "mine", 0, "Ошибка изменения пароля. Возможно нет доступа", false},   // no right to change
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        testenv::recorder().clear();
        admin->forced.clear();
        // Forcing chPwd makes the change command fail, here with 1, while the server keeps the old
        // password.
        if (c.forced)
            admin->forced[QStringLiteral("chPwd")] = c.forced;
        // A user other than the current one is logged on first. Case 2 keeps admin, whose password
        // by then is "new pw".
        if (admin->UserName() != QString::fromUtf8(c.user)) {
            admin->Logoff();
            logOn(QString::fromUtf8(c.user), QStringLiteral("pa ss,\"q\""));
        }
        admin->CurUser()->ChangePwd(QString::fromUtf8(c.pwd));
        // Exactly one message is shown per attempt. Its kind is Information only when the change
        // went through.
        EXPECT_EQ(messages(), QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(testenv::recorder().records().value(0).messageKind,
                  c.changed ? classlib::MessageKind::Information : classlib::MessageKind::Error);
        // The forced result is cleared again before the check, so the password is checked by the
        // server itself.
        admin->forced.clear();
        // The attempted password validates only where the change succeeded. After case 2, "other"
        // fails because "new pw" still holds.
        EXPECT_EQ(admin->LuPwdValid(QString::fromUtf8(c.pwd)), c.changed);
    }
    testenv::recorder().clear();
    admin->Logoff();
    // With nobody logged on, ChangePwd shows no message at all.
    user(QStringLiteral("oper"))->ChangePwd(QStringLiteral("x"));
    EXPECT_TRUE(messages().isEmpty()) << "not logged on: nothing happens";
}

} // namespace
