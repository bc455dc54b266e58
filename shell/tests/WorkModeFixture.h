#pragma once
// Work mode in process as the program wires it (shared units, control form, host with the real
// binding core) on a project bound to a simulated server of the test's own. Time is a manual
// clock; the server reports when the test pumps it.

#include "shell/ControlForm.h"
#include "shell/Plugins.h"
#include "shell/ProjectPaths.h"
#include "shell/ShellHelpers.h"
#include "shell/WorkHost.h"
#include "shell/WorkHostCore.h"

#include "opccore/live/zovOpcAnimateTimer.h"
#include "opccore/live/zovOpcApplication.h"
#include "opccore/ui/zovOpcUserDialogs.h"
#include "platform/classlib/Clock.h"
#include "platform/opcda/SimulatedServer.h"
#include "platform/system/Broadcasts.h"
#include "platform/testing/ArchiveWindows.h"
#include "platform/testing/Files.h"
#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

class WorkModeOnSimulator : public ::testing::Test {
protected:
    // A copy of examples/demo whose alias names the simulated server `progId` instead of
    // "Zov.Model.1", which the registry holds for every test of the process. Empty after a
    // failed check. The shell's tests run without the journals, so by default the copy has no
    // window of the operational log; the journals' tests keep it, on an archive of their own.
    static QString copyDemoOnServer(const QString &progId, bool keepArchiveWindows = false)
    {
        const QString dir = testenv::copyTree(QDir::cleanPath(QStringLiteral(ULV_SOURCE_DIR "/examples/demo")),
                                              testenv::makeTempDir() + QStringLiteral("/demo"));
        if (!keepArchiveWindows)
            testenv::dropArchiveWindows(dir);
        const QString appFile = dir + QStringLiteral("/Dynamic/Ulvenor.xml");
        QByteArray app = testenv::readBytes(appFile);
        EXPECT_TRUE(app.contains("OpcServerName=\"Zov.Model.1\""));
        if (!app.contains("OpcServerName=\"Zov.Model.1\""))
            return QString();
        app.replace("OpcServerName=\"Zov.Model.1\"", "OpcServerName=\"" + progId.toLatin1() + '"');
        testenv::writeBytes(appFile, app);
        return dir;
    }

    // Registers the simulator `progId` on the address space, then loads the project in `dir`
    // as Work mode does and connects its default alias. Dialogs of the users object go to
    // `dialogHook` (none may wait for an operator).
    void startWorkMode(const QString &dir, const QString &progId, const QString &addressSpace,
                       std::function<int(QDialog *)> dialogHook)
    {
        testenv::recorder().clear();
        classlib::services().set<classlib::Clock>(&clock);
        classlib::services().set<ulvsystem::Broadcaster>(&broadcasts);
        classlib::services().setHooks(TzovOpcModalHooks{std::move(dialogHook)});
        m_progId = progId;
        opcda::SimulatorOptions options;
        options.progId = progId;
        options.addressSpaceFile = addressSpace;
        device = opcda::registerSimulatedServer(options);

        startSharedUnits({});
        // Animation ticks and blinks would come from the wall clock.
        gOpcApplication->AnimateTimer()->stopWallClockTimer();
        ASSERT_TRUE(SetProjectFolders(dir));
        new TFormControl(nullptr);
        host = new TFormMain(nullptr, workModeCore(), nullptr);
        RegisterServerNotify(
            host, [h = host](TzovOpcServer *alias) { h->zovOpcServerNotify(alias); }, true);
        ASSERT_EQ(host->loadOutcome(), TFormMain::LoadOutcome::Loaded);
        ASSERT_TRUE(gOpcApplication->DefaultAlias() && gOpcApplication->DefaultAlias()->Connected());
    }

    void TearDown() override
    {
        // The entry's clean-up after the message loop, then the units.
        if (FormMain && !FormMain->exitSequenceDone())
            FormMain->ExitApplication();
        delete FormMain.data();
        if (workModeCore())
            workModeCore()->stop();
        delete FormControl2.data();
        UnloadPlugins();
        finishSharedUnits();
        QCoreApplication::processEvents();
        if (!m_progId.isEmpty())
            opcda::ServerRegistry::instance().unregisterClass(m_progId);
        classlib::services().setHooks(TzovOpcModalHooks{});
        classlib::services().set<ulvsystem::Broadcaster>(nullptr);
        classlib::services().set<classlib::Clock>(nullptr);
    }

    // Server update periods on the manual clock: generators step, the server reports, the
    // core delivers.
    void pump(int periods = 1)
    {
        for (int i = 0; i < periods; ++i) {
            clock.advance(1000);
            for (int j = 0; j < 3; ++j) {
                device->tick();
                QCoreApplication::processEvents();
            }
        }
    }

    classlib::ManualClock clock{5'000'000'000LL};
    ulvsystem::RecordingBroadcaster broadcasts;
    std::shared_ptr<opcda::SimDevice> device;
    TFormMain *host = nullptr;

private:
    QString m_progId;
};
