#include "model/ui/StationModelWiring.h"

#include "model/ui/ModelLoad.h"
#include "model/ui/uSignalInfo.h"
#include "shell/ControlForm.h"
#include "shell/ShellHelpers.h"
#include "shell/WorkHost.h"

namespace model {

void InstallStationModel()
{
    RegisterConnectNotify(
        nullptr, [](TzovOpcServer *) { LoadModelXml(); }, true);
}

TfrmSignalInfo *EnsureSignalInfoWindow()
{
    if (!frmSignalInfo)
        frmSignalInfo = new TfrmSignalInfo(FormMain ? static_cast<QObject *>(FormMain->controlForm()) : nullptr);
    return frmSignalInfo;
}

} // namespace model
