/*
 * Checks the broadcaster twice. On a private bus, a receiving connection matches both broadcast
 * signals and a `Listener` records each call in the order it arrives, so the three posts must come
 * back in the order they were sent. Without a bus, whether a session bus counts as configured
 * follows the environment, and a post over a dead connection returns without failing.
 * `broadcaster()` reaches whatever the services object holds.
 */
#include "platform/system/Broadcasts.h"
#include "platform/testing/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace ulvsystem;
using testenv::PrivateBus;

namespace {

// Each slot appends the same kind of record a `RecordingBroadcaster` keeps, so what was heard
// compares directly with a list of expected posts.
class Listener : public QObject {
    Q_OBJECT
public:
    QList<RecordingBroadcaster::Post> heard;
public Q_SLOTS:
    void loaded(int w, int l) { heard.append({MsgUlvenorLoaded, w, l}); }
    void logon(int w, int l) { heard.append({MsgOnUserLogon, w, l}); }
};

} // namespace

TEST(Broadcasts, SignalsReachAListenerOnTheSessionBus)
{
    PrivateBus bus;
    // An empty address means no daemon could be started, so the test is skipped instead of failed.
    if (bus.address.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not available";
    // The guard is declared after `bus`, so it drops both named connections on every way out, a
    // failed ASSERT included, before the bus itself goes.
    const auto disconnect = qScopeGuard([] {
        QDBusConnection::disconnectFromBus(QStringLiteral("ulv-test-sender"));
        QDBusConnection::disconnectFromBus(QStringLiteral("ulv-test-receiver"));
    });
    QDBusConnection sender = QDBusConnection::connectToBus(bus.address, QStringLiteral("ulv-test-sender"));
    QDBusConnection receiver = QDBusConnection::connectToBus(bus.address, QStringLiteral("ulv-test-receiver"));
    ASSERT_TRUE(sender.isConnected());
    ASSERT_TRUE(receiver.isConnected());

    Listener listener;
    ASSERT_TRUE(receiver.connect(QString(), BroadcastPath, BroadcastInterface, MsgUlvenorLoaded, &listener,
                                 SLOT(loaded(int, int))));
    ASSERT_TRUE(receiver.connect(QString(), BroadcastPath, BroadcastInterface, MsgOnUserLogon, &listener,
                                 SLOT(logon(int, int))));
    // A round trip makes sure the match rules are in place before anything is sent.
    QDBusMessage ping =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    receiver.call(ping);

    // The two logon posts differ only in lParam (1, then 0), so the comparison also proves their
    // order.
    DBusBroadcaster b(sender);
    b.post(MsgUlvenorLoaded, 0, 0);
    b.post(MsgOnUserLogon, 0, 1);
    b.post(MsgOnUserLogon, 0, 0);

    // Polls in rounds of at most 50 ms and stops as soon as three posts are heard; after 20 s the
    // comparison shows whatever did arrive.
    const QDeadlineTimer deadline(20000);
    while (listener.heard.size() < 3 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const QList<RecordingBroadcaster::Post> expected{
        {MsgUlvenorLoaded, 0, 0}, {MsgOnUserLogon, 0, 1}, {MsgOnUserLogon, 0, 0}};
    EXPECT_EQ(listener.heard, expected);
}

TEST(Broadcasts, NoBusMeansNothingSentAndNoFailure)
{
    // The saved values are put back below. A variable that was set but empty reads the same as an
    // unset one, so it ends up unset.
    const QByteArray oldAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", "/nonexistent-ulv-runtime");
    // With no address and a runtime folder that does not exist, no bus counts as configured. An
    // address alone counts, even when nothing listens at it.
    EXPECT_FALSE(sessionBusConfigured());
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent-ulv-bus");
    EXPECT_TRUE(sessionBusConfigured());
    qputenv("DBUS_SESSION_BUS_ADDRESS", oldAddress);
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    if (oldAddress.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (oldRuntime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");

    // A connection that never connected swallows the post.
    QDBusConnection dead = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent-ulv-bus"),
                                                         QStringLiteral("ulv-test-dead"));
    DBusBroadcaster b(dead);
    b.post(MsgUlvenorLoaded, 0, 0);
    QDBusConnection::disconnectFromBus(QStringLiteral("ulv-test-dead"));

    RecordingBroadcaster recording;
    // The registration is cleared before the ASSERT, so a failing check cannot leave the services
    // object pointing at this stack object.
    classlib::services().set<ulvsystem::Broadcaster>(&recording);
    broadcaster().post(MsgOnUserLogon, 0, 1);
    classlib::services().set<ulvsystem::Broadcaster>(nullptr);
    ASSERT_EQ(recording.posts.size(), 1);
    EXPECT_EQ(recording.posts.first().lParam, 1);
}

#include "BroadcastsTest.moc"
