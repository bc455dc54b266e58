#include "opccore/client/zovOpcCoreHost.h"

#include "opccore/client/zovOpcQuessel.h"

#include "platform/classlib/Services.h"

#include <memory>

namespace {

TzovOpcCoreHost g_defaultHost;

} // namespace

TzovQuessel *TzovOpcCoreHost::bridgeClient()
{
    // Made on first use and kept for the process, as the library is loaded once.
    static std::unique_ptr<TzovQuessel> loader = std::make_unique<TzovQuessel>();
    return loader.get();
}

TzovOpcCoreHost *opcCoreHost()
{
    TzovOpcCoreHost *registered = classlib::services().get<TzovOpcCoreHost>();
    return registered ? registered : &g_defaultHost;
}
