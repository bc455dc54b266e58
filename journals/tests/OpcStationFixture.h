#pragma once
// A simulated station server on a manual clock, an alias connected to it, and that alias
// installed as the default alias of the helpers; deferred calls are queued for the test.

#include "journals/FeederRename.h"
#include "journals/tests/StationServer.h"
#include "platform/classlib/Services.h"

#include "opccore/tests/SimulatedServerFixture.h"
#include "platform/testing/TestEnv.h"
#include "shell/ShellHelpers.h"

#include <deque>

namespace journalstest {

class StationTest : public opccoretest::SimulatedServerTest {
protected:
    void SetUp() override
    {
        startServer(&host, QStringLiteral("Test.Station"), QStringLiteral(ULV_TEST_DATA "/opc-station.xml"));
        ASSERT_TRUE(alias->Connect());
        port.alias = alias.get();
        classlib::services().set<DefaultAliasPort>(&port);
        processEvents();
        testenv::recorder().clear();
    }
    void TearDown() override
    {
        classlib::services().set<DefaultAliasPort>(nullptr);
        stopServer();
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

    StationHost host;
    StationPort port;
    std::deque<std::pair<int, std::function<void()>>> deferred;
};

} // namespace journalstest
