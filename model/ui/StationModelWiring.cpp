#include "model/ui/StationModelWiring.h"

#include "model/ui/ModelLoad.h"
#include "shell/ShellHelpers.h"

namespace model {

void InstallStationModel()
{
    RegisterConnectNotify(nullptr, [](TzovOpcServer *) { LoadModelXml(); }, true);
}

} // namespace model
