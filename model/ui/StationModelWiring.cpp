#include "model/ui/StationModelWiring.h"

#include "model/ui/ModelLoad.h"
#include "model/ui/uSignalInfo.h"
#include "platform/classlib/Services.h"
#include "shell/ControlForm.h"
#include "shell/ShellHelpers.h"
#include "shell/WorkHost.h"

namespace model {

namespace {
// The installed wiring: the context of the connect registration and of the close handler, a
// child of the services object; uninstalling frees it.
class StationModelInstall final : public QObject {
public:
    using QObject::QObject;
};
} // namespace

void InstallStationModel()
{
    classlib::Services &s = classlib::services();
    if (s.get<StationModelInstall>())
        return;
    auto *wiring = new StationModelInstall(&s);
    s.set<StationModelInstall>(wiring);
    QObject::connect(&s, &classlib::Services::projectClosed, wiring, [] {
        if (ModelLoader *loader = classlib::services().get<ModelLoader>())
            loader->abandon();
    });
    RegisterConnectNotify(
        wiring, [](TzovOpcServer *) { LoadModelXml(); }, true);
}

void UninstallStationModel()
{
    classlib::Services &s = classlib::services();
    delete s.get<StationModelInstall>();
    delete s.get<ModelLoader>();
}

TfrmSignalInfo *EnsureSignalInfoWindow()
{
    if (!frmSignalInfo)
        frmSignalInfo = new TfrmSignalInfo(FormMain ? static_cast<QObject *>(FormMain->controlForm()) : nullptr);
    return frmSignalInfo;
}

} // namespace model
