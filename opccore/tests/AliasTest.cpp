// The alias's status check and reconnection on a manual clock; the alias list.

#include "OpcCoreFixture.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>

using namespace opccoretest;

namespace {

// Seconds at which the server was asked for a connection while the clock ran to aUntilMs.
QList<qint64> attemptTimes(OpcCoreTest *, const std::function<int()> &attempts,
                           const std::function<void(qint64)> &advance, qint64 aUntilMs)
{
    // Samples the attempt counter after each one-second step and records the second in which it
    // changed. Two attempts within the same second show up only once.
    QList<qint64> times;
    int seen = attempts();
    for (qint64 t = 1000; t <= aUntilMs; t += 1000) {
        advance(1000);
        if (attempts() != seen) {
            seen = attempts();
            times.append(t / 1000);
        }
    }
    return times;
}

} // namespace

// Timing tests; run() turns a counter of connection attempts into the list of seconds at which it
// moved.
class AliasTimingTest : public OpcCoreTest {
protected:
    void TearDown() override
    {
        // Clears the fake remote creator so that later tests do not reach a lambda holding
        // references to this test's locals.
        opcda::ServerRegistry::instance().setRemoteCreator({});
        OpcCoreTest::TearDown();
    }
    QList<qint64> run(qint64 untilMs, const std::function<int()> &attempts)
    {
        return attemptTimes(
            this, attempts, [this](qint64 ms) { advance(ms); }, untilMs);
    }
};

TEST_F(AliasTimingTest, AliasRetriesALocalServerEveryPeriodAfterFiveFailedChecks)
{
    device->faults().refuseCreate = -1;
    alias->setIsAutoConnect(true); // connects at 0 s
    EXPECT_EQ(device->callCount("CreateInstance"), 1);
    // Every attempt fails. With status checks every 2 s, the fifth failed check falls at 10 s;
    // from then on, each 2 s period brings one attempt: 10, 12, … 20.
    EXPECT_EQ(run(20000, [this] { return device->callCount("CreateInstance"); }),
              QList<qint64>({10, 12, 14, 16, 18, 20}));
}

TEST_F(AliasTimingTest, AliasWaitsFifteenPeriodsAfterAFailedRemoteConnection)
{
    int remoteAttempts = 0;
    // Each remote attempt fails as an unavailable server. The counter is captured by reference so
    // that run() can read it.
    opcda::ServerRegistry::instance().setRemoteCreator([&](const QString &, const opcda::ServerClassInfo &,
                                                           opcda::HResult &result) -> std::shared_ptr<opcda::Unknown> {
        ++remoteAttempts;
        result = opcda::RPC_S_SERVER_UNAVAILABLE;
        return nullptr;
    });
    alias->setHostName(QStringLiteral("station-7"));
    alias->setIsAutoConnect(true);
    EXPECT_EQ(remoteAttempts, 1);
    // After the first failure the retries come 30 s apart, fifteen 2 s periods: at 38, 68 and 98
    // within the first 100 s.
    EXPECT_EQ(run(100000, [&] { return remoteAttempts; }), QList<qint64>({38, 68, 98}));
}

TEST_F(AliasTimingTest, AliasKeepsOneStatusAlarmHoweverOftenConnectIsCalled)
{
    device->faults().refuseCreate = -1;
    alias->setIsAutoConnect(true);
    alias->Connect();
    alias->Connect();
    // Repeated Connect calls while failing do not stack alarms: the timer list holds a single
    // entry, and the status-check id is set.
    EXPECT_EQ(alias->ListTimer()->Count(), 1);
    EXPECT_NE(alias->IdTimerCheckStatusServer(), 0);

    // Without auto-connect a failed connection sets no alarm.
    TzovOpcAlias manual(QStringLiteral("m"), QStringLiteral("No.Such.1"), QString(), QChar(), true, false, 2000, 1000,
                        true, false, 2700);
    EXPECT_FALSE(manual.Connect());
    EXPECT_EQ(manual.IdTimerCheckStatusServer(), 0);
    // A null separator given to the constructor reads back as a backslash.
    EXPECT_EQ(manual.Separator(), QLatin1Char('\\'));
}

TEST_F(AliasTimingTest, AliasReconnectsAServerThatStopsAnsweringAndResubscribes)
{
    Subscriber a(&log, "a");
    alias->setIsAutoConnect(true);
    processEvents();
    a.subscribe(alias.get(), "Plant\\Current");
    processEvents();
    // Clearing the log and the call counts leaves only the reconnection to be counted below.
    log.clear();
    device->resetCallCounts();
    device->faults().failGetStatus = 5;
    // The first four failed checks leave the alias connected and the subscriber silent.
    for (int i = 0; i < 4; ++i)
        advance(2000);
    EXPECT_TRUE(alias->Connected());
    EXPECT_TRUE(log.isEmpty());
    advance(2000); // the fifth failure in a row: disconnect, reconnect, subscribe again
    EXPECT_TRUE(alias->Connected());
    // The subscriber first gets an empty value with quality 0, then the loss, then the new
    // connection and the fresh value. AddItems runs once, for the resubscription.
    EXPECT_EQ(log, QStringList({"a:data:empty:0", "a:lost", "a:connected", "a:data:12.5:192"}));
    EXPECT_EQ(device->callCount("AddItems"), 1);
    advance(2000);
    // A check that succeeds resets the failure counter.
    EXPECT_EQ(alias->FailedCheckStatusCount(), 0);
}

TEST_F(AliasTimingTest, AliasComesBackAfterAShutdownRequest)
{
    Subscriber a(&log, "a"), b(&log, "b");
    int observed = 0;
    // The notify fires on loss as well as on connection, as the count of 1 after the shutdown and
    // 2 after the reconnect shows.
    alias->AddConnectedNotify([&](QObject *) { ++observed; });
    alias->setIsAutoConnect(true);
    a.subscribe(alias.get(), "Plant\\Current");
    b.subscribe(alias.get(), "Plant\\Current", 8);
    processEvents();
    log.clear();
    observed = 0;
    device->requestShutdown(QStringLiteral("maintenance"));
    processEvents();
    // A shutdown request gives each subscriber, in subscription order, an empty value and then the
    // loss.
    EXPECT_EQ(log, QStringList({"a:data:empty:0", "a:lost", "b:data:empty:0", "b:lost"}));
    EXPECT_EQ(observed, 1);
    log.clear();
    // Five 2 s periods after the shutdown are enough for the alias to reconnect both subscribers.
    for (int i = 0; i < 5; ++i)
        advance(2000);
    EXPECT_TRUE(alias->Connected());
    EXPECT_EQ(observed, 2);
    // Each subscriber gets its own text of the same value: 12.5 for a and 12,5 for b, which
    // subscribed with an extra argument.
    EXPECT_EQ(log, QStringList({"a:connected", "b:connected", "a:data:12.5:192", "b:data:12,5:192"}));
}

// Why an alias is not connected, as the operator reads it: each way a connection fails or
// ends, and nothing once it is back.
TEST_F(AliasTimingTest, AliasSaysWhyItIsNotConnected)
{
    // Every reason shares this prefix with the server name; each check below looks at the tail.
    const QString server = QStringLiteral("Нет связи с OPC сервером \"%1\": ").arg(alias->OpcServerName());
    EXPECT_TRUE(alias->ConnectionProblem().isEmpty()); // never tried

    // Here the next Connect is refused and the one after it succeeds.
    device->faults().refuseCreate = 1;
    EXPECT_FALSE(alias->Connect());
    EXPECT_TRUE(alias->ConnectionProblem().startsWith(server + QStringLiteral("сервер не создан, код 0x")))
        << alias->ConnectionProblem().toStdString();

    ASSERT_TRUE(alias->Connect());
    EXPECT_TRUE(alias->ConnectionProblem().isEmpty());
    device->requestShutdown(QStringLiteral("обслуживание"));
    processEvents();
    // The reason the server gave for shutting down is quoted in the message.
    EXPECT_EQ(alias->ConnectionProblem(), server + QStringLiteral("сервер завершил работу (\"обслуживание\")"));

    // The status checks run, but no reconnection follows them here.
    alias->setIsAutoConnect(true);
    alias->setIsAutoConnect(false);
    device->faults().failGetStatus = -1;
    for (int i = 0; i < 5; ++i)
        advance(2000);
    EXPECT_FALSE(alias->Connected());
    // With auto-connect off, the failed checks change only the reason, and no reconnection
    // follows.
    EXPECT_EQ(alias->ConnectionProblem(), server + QStringLiteral("сервер не отвечает"));
    device->faults().failGetStatus = 0;
    ASSERT_TRUE(alias->Connect());
    EXPECT_TRUE(alias->ConnectionProblem().isEmpty());

    // Refusing one group addition makes the reconnect report a subscription refusal instead of a
    // creation failure.
    device->faults().refuseAddGroup = 1;
    alias->Disconnect();
    alias->Connect();
    EXPECT_TRUE(alias->ConnectionProblem().startsWith(server + QStringLiteral("сервер отказал в подписке")))
        << alias->ConnectionProblem().toStdString();
}

TEST_F(AliasTimingTest, AliasNamesAnUnknownServerAndARefusedBridgeToken)
{
    TzovOpcAlias unknown(QStringLiteral("x"), QStringLiteral("No.Such.Server"), QString(), QLatin1Char('\\'), true,
                         false, 2000, 1000, true, false, 2700);
    // A server name not registered on this computer fails without any creation, and the message
    // has no host part.
    EXPECT_FALSE(unknown.Connect());
    EXPECT_EQ(unknown.ConnectionProblem(), QStringLiteral("Нет связи с OPC сервером \"No.Such.Server\": сервер не "
                                                          "зарегистрирован на этом компьютере"));

    // Captured by reference, so changing answer below changes what the next remote attempt
    // returns.
    opcda::HResult answer = opcda::E_ACCESSDENIED;
    opcda::ServerRegistry::instance().setRemoteCreator([&](const QString &, const opcda::ServerClassInfo &,
                                                           opcda::HResult &result) -> std::shared_ptr<opcda::Unknown> {
        result = answer;
        return nullptr;
    });
    alias->setHostName(QStringLiteral("station-7"));
    EXPECT_FALSE(alias->Connect());
    const QString remote =
        QStringLiteral("Нет связи с OPC сервером \"%1\" на компьютере \"station-7\": ").arg(alias->OpcServerName());
    EXPECT_EQ(alias->ConnectionProblem(),
              remote + QStringLiteral("мост OPC отклонил ключ доступа этого компьютера (Token в настройках моста)"));
    answer = opcda::RPC_S_SERVER_UNAVAILABLE;
    EXPECT_FALSE(alias->Connect());
    EXPECT_EQ(alias->ConnectionProblem(), remote + QStringLiteral("мост OPC на компьютере не отвечает"));
}

TEST_F(OpcCoreTest, AliasSettingChangesReconnectOnlyWhenTheyMatter)
{
    int observed = 0;
    alias->AddConnectedNotify([&](QObject *) { ++observed; });
    connect();
    EXPECT_EQ(observed, 1);
    alias->setHostName(QString());
    // Without a host name the bridge is not used, so the port is only stored and nothing
    // reconnects.
    alias->setBridgePort(2800); // not using the bridge: only stored
    EXPECT_EQ(observed, 1);
    EXPECT_EQ(alias->BridgePort(), 2800);
    alias->setHostName(QSysInfo::machineHostName()); // another text, this computer
    // New host text reconnects even when it names this computer: one notify for the loss, one for
    // the new connection. After that the alias counts as remote.
    EXPECT_EQ(observed, 3);
    EXPECT_TRUE(alias->Connected());
    EXPECT_TRUE(alias->IsRemote());
}

TEST(AliasList, LooksUpNamesAndServesTheOpcNameRoutines)
{
    opccoretest::TestHost host;
    // Installs the test host and clears the alias lookup; both earlier services are put back at
    // the end for other tests.
    TzovOpcCoreHost *previous = classlib::services().get<TzovOpcCoreHost>();
    classlib::services().set<TzovOpcCoreHost>(&host);
    const TzovOpcAliasLookup *before = opcAliasLookup();
    classlib::services().set<const TzovOpcAliasLookup>(nullptr);
    {
        TzovOpcListAliases list(true);
        // A list made while no lookup is registered registers itself. The copy made later does not
        // replace it, and once both are destroyed no lookup is left.
        EXPECT_EQ(opcAliasLookup(), &list);
        list.DefaultInit();
        ASSERT_EQ(list.Count(), 2);
        host.defaultAlias = QStringLiteral("zovOpcModel");
        // Lookup ignores case, and an empty name means the host's default alias.
        EXPECT_EQ(list.GetAliasOverName(QStringLiteral("ZOVOPCMODEL")), list.Get(0));
        EXPECT_EQ(list.GetAliasOverName(QString()), list.Get(0));
        EXPECT_EQ(list.GetAliasOverName(QStringLiteral("zovOpcTavrin"))->Separator(), QLatin1Char(':'));
        EXPECT_EQ(list.GetAliasOverName(QStringLiteral("none")), nullptr);
        list.Add(new TzovOpcAlias(QStringLiteral("zovopcmodel"), "X.1", QString(), ':', true, false, 2000, 1000, true,
                                  false, 2700));
        // When two aliases have the same name ignoring case, the one added last is found.
        EXPECT_EQ(list.GetAliasOverName(QStringLiteral("zovOpcModel")), list.Get(2));
        // The alias's own separator, ':' for zovOpcTavrin, is inserted after the bracketed alias
        // name.
        EXPECT_EQ(OpcNameSetAbsolute(QStringLiteral("[zovOpcTavrin]a:b")), QStringLiteral("[zovOpcTavrin]:a:b"));

        TzovOpcListAliases copy(true);
        EXPECT_EQ(opcAliasLookup(), &list);
        copy.Assign(&list);
        ASSERT_EQ(copy.Count(), 3);
        // Assign copies the settings but not the connection state.
        EXPECT_EQ(copy.Get(1)->settings(), list.Get(1)->settings());
        EXPECT_FALSE(copy.Get(1)->Connected());
    }
    EXPECT_EQ(opcAliasLookup(), nullptr);
    classlib::services().set<const TzovOpcAliasLookup>(before);
    classlib::services().set<TzovOpcCoreHost>(previous);
}

TEST(AliasList, LoadsAndSavesTheApplicationFile)
{
    const QString file = QDir(testenv::makeTempDir()).filePath(QStringLiteral("Ulvenor.xml"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The empty Separator and the absent bridge attributes exercise the defaults checked below.
    f.write("<OpcApplication Version=\"1\" DefaultAliasName=\"a\">"
            "<ListOpcAliases Name=\"a\" OpcServerName=\"Zov.Model.1\" HostName=\"\" Separator=\"\" "
            "IsAllowWrite=\"true\" IsAutoConnect=\"false\" IntervalPing=\"3000\" IntervalBrowseRead=\"1000\" "
            "IsAutoBrowseConnect=\"true\"/></OpcApplication>");
    f.close();
    TzovOpcAppFile app;
    app.LoadFromFile(file);
    TzovOpcListAliases list(true);
    list.LoadFromXML(app);
    ASSERT_EQ(list.Count(), 1);
    const TzovOpcAlias *a = list.Get(0);
    EXPECT_FALSE(a->UseBridge());
    EXPECT_EQ(a->BridgePort(), 2700);
    EXPECT_EQ(a->Separator(), QLatin1Char('\\'));
    EXPECT_EQ(a->IntervalPing(), 3000u);
    EXPECT_FALSE(a->Connected());

    // Renaming in the list and saving replaces the file's alias entries with the list's.
    list.Get(0)->setName(QStringLiteral("b"));
    list.SaveToXML(app);
    ASSERT_EQ(app.aliases().size(), 1);
    EXPECT_EQ(app.aliases().first().Name, QStringLiteral("b"));
}
