#pragma once
// A simulated station server on a manual clock, an alias connected to it, and that alias
// installed as the default alias of the helpers; deferred calls are queued for the test.

#include "platform/classlib/Services.h"
#include "journals/FeederRename.h"
#include "journals/tests/StationServer.h"

#include "opccore/client/zovOpcAlias.h"
#include "opccore/client/zovOpcCoreHost.h"
#include "platform/classlib/Clock.h"
#include "platform/opcda/SimulatedServer.h"
#include "platform/testing/TestEnv.h"
#include "shell/ShellHelpers.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace journalstest {

class StationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        classlib::services().set<classlib::Clock>(&clock);
        previousHost = classlib::services().get<TzovOpcCoreHost>();
        classlib::services().set<TzovOpcCoreHost>(&host);
        opcda::SimulatorOptions o;
        o.progId = QStringLiteral("Test.Station.%1").arg(++s_counter);
        o.addressSpaceFile = QStringLiteral(ULV_TEST_DATA "/opc-station.xml");
        device = opcda::registerSimulatedServer(o);
        alias = std::make_unique<TzovOpcAlias>(QStringLiteral("sim"), o.progId, QString(), QLatin1Char('\\'), true,
                                               false, 2000, 1000, true, false, 2700);
        ASSERT_TRUE(alias->Connect());
        port.alias = alias.get();
        classlib::services().set<DefaultAliasPort>(&port);
        processEvents();
        testenv::recorder().clear();
    }
    void TearDown() override
    {
        classlib::services().set<DefaultAliasPort>(nullptr);
        alias.reset();
        processEvents();
        opcda::ServerRegistry::instance().unregisterClass(device->options().progId);
        classlib::services().set<TzovOpcCoreHost>(previousHost);
        classlib::services().set<classlib::Clock>(nullptr);
    }
    void processEvents()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Moves the clock and delivers what the server and the alias queued.
    void advance(qint64 ms)
    {
        clock.advance(ms);
        device->tick();
        processEvents();
        alias->ListTimer()->CheckAllExecute();
        processEvents();
    }
    // Deferred calls wait here until runDeferred.
    DeferredCall deferredQueue()
    {
        return [this](int ms, std::function<void()> fn) { deferred.push_back({ms, std::move(fn)}); };
    }
    // Runs the queued calls (and those they queue); their delays, summed.
    int runDeferred()
    {
        int total = 0;
        while (!deferred.empty()) {
            auto call = std::move(deferred.front());
            deferred.pop_front();
            total += call.first;
            call.second();
        }
        return total;
    }

    classlib::ManualClock clock;
    StationHost host;
    TzovOpcCoreHost *previousHost = nullptr;
    StationPort port;
    std::shared_ptr<opcda::SimDevice> device;
    std::unique_ptr<TzovOpcAlias> alias;
    std::deque<std::pair<int, std::function<void()>>> deferred;
    static inline int s_counter = 0;
};

} // namespace journalstest
