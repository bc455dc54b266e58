#include "opccore/client/zovOpcCoreHost.h"

#include "opccore/client/zovOpcQuessel.h"

#include <memory>

namespace {

TzovOpcCoreHost g_defaultHost;
TzovOpcCoreHost *g_host = nullptr;

} // namespace

TzovQuessel *TzovOpcCoreHost::bridgeClient()
{
    // Made on first use and kept for the process, as the library is loaded once.
    static std::unique_ptr<TzovQuessel> loader = std::make_unique<TzovQuessel>();
    return loader.get();
}

TzovOpcCoreHost *opcCoreHost()
{
    return g_host ? g_host : &g_defaultHost;
}

TzovOpcCoreHost *setOpcCoreHost(TzovOpcCoreHost *aHost)
{
    TzovOpcCoreHost *previous = g_host;
    g_host = aHost;
    return previous;
}
