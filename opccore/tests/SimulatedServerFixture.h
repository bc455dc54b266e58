#pragma once
// A simulated OPC server on a manual clock and the alias "sim" on it: the base of the binding
// core's tests and of the tests of the modules above it that need a live server.

#include "opccore/client/zovOpcAlias.h"
#include "opccore/client/zovOpcCoreHost.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Services.h"
#include "platform/opcda/SimulatedServer.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>

namespace opccoretest {

class SimulatedServerTest : public ::testing::Test {
protected:
    // Installs the clock and the host, registers a server on the address space under a
    // ProgID of its own (the prefix and a number), and makes the alias, not connected.
    void startServer(TzovOpcCoreHost *aHost, const QString &progIdPrefix, const QString &addressSpace)
    {
        classlib::services().set<classlib::Clock>(&clock);
        previousHost = classlib::services().get<TzovOpcCoreHost>();
        classlib::services().set<TzovOpcCoreHost>(aHost);
        opcda::SimulatorOptions o;
        o.progId = QStringLiteral("%1.%2").arg(progIdPrefix).arg(++s_counter);
        o.addressSpaceFile = addressSpace;
        device = opcda::registerSimulatedServer(o);
        alias = std::make_unique<TzovOpcAlias>(QStringLiteral("sim"), o.progId, QString(), QLatin1Char('\\'), true,
                                               false, 2000, 1000, true, false, 2700);
    }
    // Drops the alias and the server, and puts the host and the clock back.
    void stopServer()
    {
        // The alias calls its disconnect handler once more as it goes; a test's handler
        // captures the test's locals, which are gone by now.
        if (alias) {
            alias->setOnConnected({});
            alias->setOnDisconnected({});
        }
        alias.reset();
        processEvents();
        if (device)
            opcda::ServerRegistry::instance().unregisterClass(device->options().progId);
        classlib::services().set<TzovOpcCoreHost>(previousHost);
        classlib::services().set<classlib::Clock>(nullptr);
    }

    void processEvents()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Moves the clock, runs the server and the alias's timer, and delivers what they queued.
    void advance(qint64 ms)
    {
        clock.advance(ms);
        device->tick();
        processEvents();
        alias->ListTimer()->CheckAllExecute();
        processEvents();
    }

    classlib::ManualClock clock;
    TzovOpcCoreHost *previousHost = nullptr;
    std::shared_ptr<opcda::SimDevice> device;
    std::unique_ptr<TzovOpcAlias> alias;

private:
    static inline int s_counter = 0;
};

} // namespace opccoretest
