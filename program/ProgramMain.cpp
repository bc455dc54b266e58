#include "program/ProgramMain.h"

#include "editor/ConfigMode.h"
#include "journals/Journals.h"
#include "model/ui/StationModelWiring.h"
#include "platform/bridge/transport/BridgeClient.h"
#include "platform/classlib/Services.h"
#include "shell/Entry.h"

#include <QCoreApplication>

int RunProgram()
{
    QCoreApplication::setApplicationName(QStringLiteral("Ulvenor"));
    // Each module installs itself into the services object, in the order they depend on each
    // other, and is uninstalled in the reverse order. (The shell's shared units start and
    // finish inside RunUlvenor.)
    // A named host without the bridge library reaches its server through the bridge server.
    opcbridge::installRemoteCreator();
    // The journals and archives: their window-file classes and their places in the shell.
    installJournals();
    // The station model: loaded on every connection of the default alias.
    model::InstallStationModel();
    // Config mode is the project editor.
    editor::installEditor();
    // The handling of the termination signals outlives the entry: what follows (the modules'
    // uninstalls, the application object, the static data, exit()) is still the program's end.
    const int code = RunUlvenor(QCoreApplication::arguments().mid(1), SignalHandling::UntilProcessEnds);
    editor::uninstallEditor();
    model::UninstallStationModel();
    uninstallJournals();
    opcbridge::removeRemoteCreator();
    return code;
}
