/*
 * Checks the shell helpers against fakes. EscapeRegexName and Md5HexOfString are tested as plain
 * functions, CSlowOperationAnimator through the application's override cursor, and the server-type
 * and connect/disconnect notification code through a FakeAliasPort installed as the
 * DefaultAliasPort service. The fixtures install the fake in SetUp and remove it in TearDown,
 * because the service keeps a pointer to an object the fixture destroys. ServerNotify also resets
 * the notification lists on both sides, so callbacks registered by one test never run in another.
 * The fake's setConnected drives the hooked handler the way the alias's connect events would.
 */
#include "ShellHelpersFakes.h"

#include "platform/classlib/Exception.h"
#include "platform/testing/TestEnv.h"

#include <QCryptographicHash>
#include <QCursor>
#include <QGuiApplication>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <memory>

using classlib::Variant;

TEST(ShellHelpers, EscapeRegexNameEscapesEverySpecialCharacter)
{
    // Each case pairs a name with the whole pattern: the escaped name between ^ and .*$. In the
    // second case only the two parentheses gain a backslash, while Cyrillic letters, digits and
    // spaces pass unchanged.
    struct Case {
        QString name;
        QString expected;
    };
    // The third case lists every character that gets a backslash; the fourth shows that underscore
    // and both quote marks are left as they are.
    const Case cases[] = {
        {QString(), QStringLiteral("^.*$")},
        {QStringLiteral("Ввод 1 (резерв)"), QStringLiteral("^Ввод 1 \\(резерв\\).*$")},
        {QStringLiteral("(){}[]\\*?.~|$^+!#%@&<>=-/,:;`"),
         QStringLiteral(
             "^\\(\\)\\{\\}\\[\\]\\\\\\*\\?\\.\\~\\|\\$\\^\\+\\!\\#\\%\\@\\&\\<\\>\\=\\-\\/\\,\\:\\;\\`.*$")},
        {QStringLiteral("a_b\"c'"), QStringLiteral("^a_b\"c'.*$")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EscapeRegexName(c.name), c.expected) << c.name.toStdString();
}

TEST(ShellHelpers, EscapedNameMatchesOnlyItselfAsPrefix)
{
    // An empty name yields ^.*$, which matches any text.
    const QRegularExpression any(EscapeRegexName(QString()));
    EXPECT_TRUE(any.match(QStringLiteral("что угодно")).hasMatch());

    // The pattern is anchored at the start and allows any tail, so the name matches itself and any
    // text it begins, but not a text that only contains it further on.
    const QRegularExpression re(EscapeRegexName(QStringLiteral("Т-1.2 (ф)")));
    ASSERT_TRUE(re.isValid());
    EXPECT_TRUE(re.match(QStringLiteral("Т-1.2 (ф)")).hasMatch());
    EXPECT_TRUE(re.match(QStringLiteral("Т-1.2 (ф) отключен")).hasMatch());
    EXPECT_FALSE(re.match(QStringLiteral("Т-1x2 (ф)")).hasMatch()); // the dot is a dot
    EXPECT_FALSE(re.match(QStringLiteral("Т-1.2 ф")).hasMatch());
    EXPECT_FALSE(re.match(QStringLiteral("x Т-1.2 (ф)")).hasMatch());
}

// The expected digest is lower-case hex with each e written as r, as the independently built value
// below shows.
TEST(ShellHelpers, Md5HexUsesTheProgramsDigitTable)
{
    EXPECT_EQ(Md5HexOfString(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28r17f72"));
    // Input is lower-cased before hashing, so ABC gives the same digest as abc.
    EXPECT_EQ(Md5HexOfString(QStringLiteral("ABC")), QStringLiteral("900150983cd24fb0d6963f7d28r17f72"));
    EXPECT_EQ(Md5HexOfString(QString()), QString()); // not the digest of no bytes

    // Cyrillic is lower-cased and hashed as code page 1251 bytes.
    const QString path = QStringLiteral("/opt/ВЕСК/Ulvenor");
    // Built without the helper: MD5 of the lower-cased path as code page 1251 bytes, hex-encoded,
    // then every e replaced by r.
    QString expected = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray("/opt/\xE2\xE5\xF1\xEA/ulvenor"), QCryptographicHash::Md5).toHex());
    expected.replace(QLatin1Char('e'), QLatin1Char('r'));
    EXPECT_EQ(Md5HexOfString(path), expected);
    // Swapping one letter for another keeps the 32 hex positions of a 16-byte digest.
    EXPECT_EQ(Md5HexOfString(path).size(), 32);
}

TEST(ShellHelpers, SlowOperationAnimatorRestoresTheCursor)
{
    // The override stack must be empty at the start; otherwise the final check could not tell
    // whether the animator restored it.
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        // Constructing the animator installs a wait cursor as the override.
        CSlowOperationAnimator outer;
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        {
            // When a nested animator ends, the outer one's cursor must stay; the override
            // disappears only once the outer animator ends too.
            CSlowOperationAnimator inner;
        }
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr); // the outer one still runs
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// ---- server type ----

class ServerType : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every ServerType test starts with alias slot 0 loaded and connected, so
        // ReadServerTypeTag gets as far as the read.
        port = std::make_unique<FakeAliasPort>();
        port->alias = FakeAliasPort::aliasAt(0);
        port->connected = true;
        classlib::services().set<DefaultAliasPort>(port.get());
    }
    // Clears the service before the fixture frees the fake, so later tests never see a pointer to
    // freed memory.
    void TearDown() override { classlib::services().set<DefaultAliasPort>(nullptr); }

    std::unique_ptr<FakeAliasPort> port;
};

TEST_F(ServerType, ReadsTheTypeItemOfTheDefaultAlias)
{
    struct Case {
        bool present;
        qint32 result;
        Variant value;
        int expected;
    };
    // Results 0 and 1 both count as a read, and the value converts whether it is an int, numeric
    // text or a one-byte unsigned. The code 0xC0040007 is negative as qint32 and gives 0, and so
    // does the fake's E_FAIL for a missing item.
    const Case cases[] = {
        {true, 0, Variant::fromInt(1), 1},
        {true, 0, Variant::fromString(QStringLiteral("2")), 2},
        {true, 1, Variant::fromUInt(3, classlib::VT_UI1), 3}, // S_FALSE still counts as read
        {true, qint32(0xC0040007), Variant::fromInt(1), 0},   // the item is unknown
        {false, 0, Variant(), 0},                             // the read fails
    };
    for (const Case &c : cases) {
        port->items.clear();
        if (c.present)
            port->items.insert(QStringLiteral("Тип"), {c.result, c.value});
        EXPECT_EQ(ReadServerTypeTag(), c.expected);
        // IsServerTypeOne is true only where the read gives exactly 1.
        EXPECT_EQ(IsServerTypeOne(), c.expected == 1);
    }
    // The type is read from the item named Тип.
    EXPECT_EQ(port->reads.first(), QStringLiteral("Тип"));
}

TEST_F(ServerType, WithoutDefaultAliasIsZeroAndBadValueRaises)
{
    port->items.insert(QStringLiteral("Тип"), {0, Variant::fromString(QStringLiteral("шина"))});
    // A value that reads but is not a number raises classlib::Exception rather than yielding 0.
    EXPECT_THROW(ReadServerTypeTag(), classlib::Exception);
    // With no default alias, or with no port service at all, the result is 0 without raising, even
    // though the item is still present.
    port->alias = nullptr;
    EXPECT_EQ(ReadServerTypeTag(), 0);
    classlib::services().set<DefaultAliasPort>(nullptr);
    EXPECT_EQ(ReadServerTypeTag(), 0);
}

// ---- connect and disconnect callbacks ----

class ServerNotify : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resets the notification registry on both sides of each test, so no callback survives
        // from one test into another.
        resetServerNotify();
        port = std::make_unique<FakeAliasPort>();
        classlib::services().set<DefaultAliasPort>(port.get());
    }
    void TearDown() override
    {
        classlib::services().set<DefaultAliasPort>(nullptr);
        resetServerNotify();
    }

    // A callback that appends its name to the log.
    TServerNotify logger(const QString &name)
    {
        // The suffix reflects the fake's state at the moment the callback runs: + for connected, -
        // for not.
        return [this, name](TzovOpcServer *alias) {
            log << name + (port->isConnected(alias) ? QStringLiteral("+") : QStringLiteral("-"));
        };
    }

    std::unique_ptr<FakeAliasPort> port;
    QStringList log;
};

TEST_F(ServerNotify, EarlyRegistrationRunsWhenALaterOneHooksAConnectedAlias)
{
    // With no project loaded, registering only stores the callback. Once an alias exists, the next
    // registration hooks it and the fake fires the fresh hook at once: that dispatches the stored
    // list (early+), and then the new callback, registered with true, runs for the current state
    // (late+).
    RegisterConnectNotify(nullptr, logger(QStringLiteral("early")), true);
    EXPECT_TRUE(log.isEmpty()); // no project: neither called nor hooked
    EXPECT_FALSE(port->hooked());

    port->alias = FakeAliasPort::aliasAt(0);
    port->connected = true;
    RegisterConnectNotify(nullptr, logger(QStringLiteral("late")), true);
    // The first hook runs the list as it was, then the new callback runs at once.
    EXPECT_EQ(log, (QStringList{QStringLiteral("early+"), QStringLiteral("late+")}));

    log.clear();
    // The third registration calls setConnectEvents again, so hooks becomes 2, but the fake fires
    // nothing for the same alias and object. A disconnect callback does not run at once while the
    // alias is connected.
    RegisterDisconnectNotify(nullptr, logger(QStringLiteral("down")), true);
    EXPECT_TRUE(log.isEmpty()); // hooked already, and the alias is connected
    EXPECT_EQ(port->hooks, 2);
}

TEST_F(ServerNotify, ServerCallbackRunsAtOnceOnlyForTheCurrentState)
{
    port->alias = FakeAliasPort::aliasAt(0);
    port->connected = true;
    // In the fake, hooking fires the handler at once; the log is then cleared so only the
    // registration's own effect is checked.
    HookServerConnectEvents();
    log.clear();

    // A server callback registered with true runs at once for the current state.
    RegisterServerNotify(nullptr, logger(QStringLiteral("both")), true);
    EXPECT_EQ(log, QStringList{QStringLiteral("both+")});

    log.clear();
    // A server callback runs on both events: once as - and once as +.
    port->setConnected(false);
    port->setConnected(true);
    EXPECT_EQ(log, (QStringList{QStringLiteral("both-"), QStringLiteral("both+")}));
}

TEST_F(ServerNotify, CallbacksRunInRegistrationOrderUntilTheirContextGoes)
{
    port->alias = FakeAliasPort::aliasAt(0);
    port->connected = true;
    // The first context lives on the heap so it can be destroyed part-way through the test.
    auto first = std::make_unique<QObject>();
    QObject second;
    RegisterDisconnectNotify(first.get(), logger(QStringLiteral("first")), false);
    RegisterDisconnectNotify(&second, logger(QStringLiteral("second")), false);
    // An empty callback is skipped, so the count stays at 2.
    RegisterDisconnectNotify(&second, TServerNotify(), true); // no code: not added
    EXPECT_EQ(disconnectNotifyCount(), 2);

    port->setConnected(false);
    // Dispatch follows registration order.
    EXPECT_EQ(log, (QStringList{QStringLiteral("first-"), QStringLiteral("second-")}));

    log.clear();
    // After its context is destroyed, the first callback no longer runs and the count falls to 1;
    // the connect in between fires no disconnect callback.
    first.reset();
    port->setConnected(true);
    port->setConnected(false);
    EXPECT_EQ(log, QStringList{QStringLiteral("second-")});
    EXPECT_EQ(disconnectNotifyCount(), 1);
}

TEST_F(ServerNotify, AFailingCallbackDoesNotStopTheOthers)
{
    port->alias = FakeAliasPort::aliasAt(0);
    // The alias starts disconnected, so going connected dispatches both callbacks. The first one's
    // exception is caught and its text reaches the message recorder, and the second still runs.
    RegisterConnectNotify(
        nullptr, [](TzovOpcServer *) { throw classlib::Exception(QStringLiteral("сбой")); }, false);
    RegisterConnectNotify(nullptr, logger(QStringLiteral("next")), false);
    port->setConnected(true);
    EXPECT_EQ(log, QStringList{QStringLiteral("next+")});
    EXPECT_EQ(testenv::recorder().messageTexts(), QStringList{QStringLiteral("сбой")});
}

TEST_F(ServerNotify, DispatchWithoutAliasDoesNothing)
{
    RegisterServerNotify(nullptr, logger(QStringLiteral("x")), false);
    // Dispatch with a null alias returns before running any callback.
    DispatchServerNotify(nullptr);
    EXPECT_TRUE(log.isEmpty());
}
