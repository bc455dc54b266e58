#pragma once
// A binding application object whose default alias is a simulated server with a given
// address space, and the shell's view of that alias, as the program wires them. Time is a
// manual clock; the server reports when the test pumps it.

#include "model/ui/ModelLoad.h"
#include "opccore/client/zovOpcAlias.h"
#include "opccore/client/zovOpcVQTag.h"
#include "opccore/live/zovOpcAnimateTimer.h"
#include "opccore/live/zovOpcApplication.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Services.h"
#include "platform/opcda/SimulatedServer.h"
#include "platform/testing/TestEnv.h"
#include "shell/OpcDefaultAliasPort.h"
#include "shell/ShellHelpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace modeltest {

inline QString demoSpace()
{
    return QStringLiteral(ULV_SOURCE_DIR "/examples/demo/opc-space.xml");
}

// Waits, bounded, for the station model's load that a connection or LoadModelXml started
// (it runs on the loader's thread); true at once when none is running.
inline bool waitForModelLoad()
{
    model::ModelLoader *loader = model::modelLoader();
    if (!loader->isRunning())
        return true;
    QSignalSpy finished(loader, &model::ModelLoader::finished);
    return finished.wait(30000);
}

class ServerTest : public ::testing::Test {
protected:
    // Starts the application on a server with this address space; the alias connects.
    void start(const QString &spaceFile)
    {
        testenv::recorder().clear();
        classlib::services().set<classlib::Clock>(&clock);
        opcda::SimulatorOptions o;
        o.progId = QStringLiteral("Test.Model.%1").arg(++s_counter);
        o.addressSpaceFile = spaceFile;
        progId = o.progId;
        device = opcda::registerSimulatedServer(o);
        dir = testenv::makeTempDir();
        QFile out(dir + QStringLiteral("/Ulvenor.xml"));
        out.open(QIODevice::WriteOnly);
        out.write(
            QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OpcApplication Version=\"1\" DefaultAliasName=\"sim\">"
                "<ListOpcAliases Name=\"sim\" OpcServerName=\"%1\" HostName=\"\" Separator=\"\\\" IsAllowWrite=\"true\""
                " IsAutoConnect=\"true\" IntervalPing=\"2000\" IntervalBrowseRead=\"1000\" IsAutoBrowseConnect=\"true\""
                " UseBridge=\"false\" BridgePort=\"2700\"/>"
                "<ListOpcWidgets ClassName=\"TfrmSignalInfo\" FileName=\"SignalInfo.xml\"/>"
                "<ListOpcWidgets ClassName=\"T_FeederRename\" FileName=\"FeederRename.xml\"/></OpcApplication>\n")
                .arg(progId)
                .toUtf8());
        out.close();
        // The demo project's bindings of the signal information window and the rename dialog.
        QFile::copy(QStringLiteral(ULV_SOURCE_DIR "/examples/demo/Dynamic/SignalInfo.xml"),
                    dir + QStringLiteral("/SignalInfo.xml"));
        QFile::copy(QStringLiteral(ULV_SOURCE_DIR "/examples/demo/Dynamic/FeederRename.xml"),
                    dir + QStringLiteral("/FeederRename.xml"));
        classlib::services().set<DefaultAliasPort>(&port);
        TzovOpcApplication *app = createOpcApplication();
        app->AnimateTimer()->stopWallClockTimer();
        app->setCommandLine({});
        app->setProjectPath(dir + QLatin1Char('/'));
        app->Start(true);
        ASSERT_TRUE(app->DefaultAlias());
        ASSERT_TRUE(app->DefaultAlias()->Connected());
        pump();
    }

    void TearDown() override
    {
        resetServerNotify();
        freeOpcApplication();
        classlib::services().set<DefaultAliasPort>(nullptr);
        pump();
        if (!progId.isEmpty())
            opcda::ServerRegistry::instance().unregisterClass(progId);
        classlib::services().set<classlib::Clock>(nullptr);
    }

    void pump(qint64 ms = 0)
    {
        clock.advance(ms);
        for (int i = 0; i < 3; ++i) {
            if (device)
                device->tick();
            QCoreApplication::processEvents();
        }
    }

    // A fresh address space file in the test's folder.
    QString writeSpace(const QString &items)
    {
        const QString file = testenv::makeTempDir() + QStringLiteral("/space.xml");
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral(
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<addressSpace vendor=\"ZOV\">%1</addressSpace>\n")
                    .arg(items)
                    .toUtf8());
        return file;
    }

    classlib::ManualClock clock;
    // The shell's port, over the application object of the test.
    OpcDefaultAliasPort port{
        []() -> TzovOpcServer * { return gOpcApplication ? gOpcApplication->DefaultAlias() : nullptr; }};
    std::shared_ptr<opcda::SimDevice> device;
    QString progId;
    QString dir;
    static inline int s_counter = 0;
};

} // namespace modeltest
