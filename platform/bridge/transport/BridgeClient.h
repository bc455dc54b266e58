#pragma once
// The client side of the OPC bridge: a server created on a bridge server (another
// computer, or this one) behind the same opcda interfaces as a local server. Both the
// bridge library's CreateOPCServer and the creation on a named host without the bridge
// come here; the latter uses the default port of the machine settings.

#include "opcbridge_export.h"
#include "platform/bridge/transport/BridgeSettings.h"
#include "platform/opcda/OpcInterfaces.h"

#include <QCborMap>
#include <QUuid>

#include <memory>

namespace opcbridge {

// Connects to the bridge server at host:port, authenticates with settings.token and
// creates the server progId (else clsid) there. The object answers the interfaces the
// remote server offers; its sinks are called queued on this thread's event loop. On
// failure null with result set (E_ACCESSDENIED for a refused token,
// RPC_S_SERVER_UNAVAILABLE when no bridge server answers, the remote creation's code).
OPCBRIDGE_EXPORT std::shared_ptr<opcda::Unknown> createRemoteServer(const QString &host, quint16 port,
                                                                    const QString &progId, const QUuid &clsid,
                                                                    const BridgeSettings &settings,
                                                                    opcda::HResult &result);

// Sends a request on the connection that carries `object` (a proxy made here) and waits
// for its reply: "ping" (answered after every event the server queued before it) and the
// bridge server's test requests. E_NOINTERFACE when object is not a proxy.
OPCBRIDGE_EXPORT opcda::HResult callOnConnection(const std::shared_ptr<opcda::Unknown> &object, const QString &op,
                                                 QCborMap args, QCborMap &reply);

// Makes opcda's registry create servers on other hosts through this transport, on the
// port of the machine settings (2700 by default), read at each creation.
OPCBRIDGE_EXPORT void installRemoteCreator();
OPCBRIDGE_EXPORT void removeRemoteCreator();

} // namespace opcbridge
