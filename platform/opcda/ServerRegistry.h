#pragma once
// Servers by ProgID: the registry of server classes that creation and the server list
// both read. Simulated servers register here; a network bridge installs the creator of
// servers on other computers.

#include "opcda_export.h"
#include "platform/opcda/OpcInterfaces.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <functional>

namespace opcda {

// Component categories of OPC DA servers.
OPCDA_EXPORT QUuid catidOpcDaServer10();
OPCDA_EXPORT QUuid catidOpcDaServer20();
OPCDA_EXPORT QUuid catidOpcDaServer30();

struct OPCDA_EXPORT ServerClassInfo {
    QString progId;
    QUuid clsid;
    QString description;
    QString vendor;
    QList<QUuid> categories;
};

class OPCDA_EXPORT ServerRegistry {
public:
    using Factory = std::function<std::shared_ptr<Unknown>(HResult &result)>;
    // Creates a server on another computer; result carries the failure.
    using RemoteCreator =
        std::function<std::shared_ptr<Unknown>(const QString &host, const ServerClassInfo &info, HResult &result)>;

    // The process-wide registry; on first use it registers the simulated servers that
    // the configuration names (see SimulatedServer.h).
    static ServerRegistry &instance();

    // Replaces a class of the same ProgID or CLSID.
    void registerClass(const ServerClassInfo &info, Factory factory);
    bool unregisterClass(const QString &progId);

    // CO_E_CLASSSTRING for a ProgID nobody registered (letter case ignored).
    HResult clsidFromProgId(const QString &progId, QUuid &clsid) const;
    bool findClass(const QUuid &clsid, ServerClassInfo &info) const;

    // Empty host, or this computer's name in any letter case: in this process.
    // Otherwise through the remote creator, RPC_S_SERVER_UNAVAILABLE without one.
    std::shared_ptr<Unknown> createInstance(const QUuid &clsid, const QString &host, HResult &result) const;
    // ProgID resolved here first, as on the original platform.
    std::shared_ptr<Unknown> createByProgId(const QString &progId, const QString &host, HResult &result) const;

    // Registration order.
    QList<ServerClassInfo> classes() const;
    // The classes that implement any of the categories.
    QList<ServerClassInfo> classesOfCategories(const QList<QUuid> &categories) const;

    void setRemoteCreator(RemoteCreator creator);
    static bool isLocalHost(const QString &host);

private:
    ServerRegistry() = default;
    struct Entry {
        ServerClassInfo info;
        Factory factory;
    };
    QList<Entry> m_entries;
    RemoteCreator m_remote;
};

} // namespace opcda
