/*
 * Keeps the process's list of server classes, each a ServerClassInfo paired with a factory, and
 * creates servers from it by CLSID or ProgID. A ProgID is first resolved to its CLSID.
 * createInstance then calls the local factory, or for any other host hands the class to the remote
 * creator installed by setRemoteCreator. Both creation paths set the result code and turn a null
 * object reported as success into E_FAIL.
 */
#include "ServerRegistry.h"

#include "SimulatedServer.h"

#include <QSysInfo>

namespace opcda {

QUuid catidOpcDaServer10()
{
    return QUuid(QStringLiteral("{63D5F430-CFE4-11d1-B2C8-0060083BA1FB}"));
}
QUuid catidOpcDaServer20()
{
    return QUuid(QStringLiteral("{63D5F432-CFE4-11d1-B2C8-0060083BA1FB}"));
}
QUuid catidOpcDaServer30()
{
    return QUuid(QStringLiteral("{CC603642-66D7-48f1-B69A-B625E73652D7}"));
}

ServerRegistry &ServerRegistry::instance()
{
    // Created on the first call and never deleted. The simulators are registered inside the
    // initializer, so every caller finds them already in place.
    static ServerRegistry *registry = [] {
        auto *r = new ServerRegistry;
        registerConfiguredSimulators(*r);
        return r;
    }();
    return *registry;
}

void ServerRegistry::registerClass(const ServerClassInfo &info, Factory factory)
{
    // Walks backwards so removeAt does not skip the entry after a removed one. A class matching
    // either key is dropped, which keeps ProgIDs and CLSIDs unique and moves a re-registered class
    // to the end of classes().
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        const ServerClassInfo &old = m_entries[i].info;
        if (old.progId.compare(info.progId, Qt::CaseInsensitive) == 0 || old.clsid == info.clsid)
            m_entries.removeAt(i);
    }
    m_entries.append({info, std::move(factory)});
}

bool ServerRegistry::unregisterClass(const QString &progId)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].info.progId.compare(progId, Qt::CaseInsensitive) == 0) {
            m_entries.removeAt(i);
            return true;
        }
    }
    return false;
}

HResult ServerRegistry::clsidFromProgId(const QString &progId, QUuid &clsid) const
{
    for (const Entry &e : m_entries) {
        // An empty ProgID never matches, even a class registered with one.
        if (!progId.isEmpty() && e.info.progId.compare(progId, Qt::CaseInsensitive) == 0) {
            clsid = e.info.clsid;
            return S_OK;
        }
    }
    // On failure the output is cleared, so a stale CLSID from an earlier call never survives.
    clsid = QUuid();
    return CO_E_CLASSSTRING;
}

bool ServerRegistry::findClass(const QUuid &clsid, ServerClassInfo &info) const
{
    for (const Entry &e : m_entries) {
        if (e.info.clsid == clsid) {
            info = e.info;
            return true;
        }
    }
    return false;
}

bool ServerRegistry::isLocalHost(const QString &host)
{
    if (host.isEmpty())
        return true;
    return host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

std::shared_ptr<Unknown> ServerRegistry::createInstance(const QUuid &clsid, const QString &host, HResult &result) const
{
    const Entry *entry = nullptr;
    // registerClass keeps CLSIDs unique, so at most one entry matches here.
    for (const Entry &e : m_entries) {
        if (e.info.clsid == clsid)
            entry = &e;
    }
    // Only an empty name or the exact machine host name, in any letter case, counts as local. Any
    // other name, "localhost" included, goes to the remote creator.
    if (!isLocalHost(host)) {
        if (!m_remote) {
            result = RPC_S_SERVER_UNAVAILABLE;
            return nullptr;
        }
        ServerClassInfo info;
        // A CLSID unknown here may still exist on the other computer, so the creator gets an info
        // holding only that CLSID.
        if (entry)
            info = entry->info;
        else
            info.clsid = clsid;
        result = S_OK;
        auto object = m_remote(host, info, result);
        if (!object && succeeded(result))
            result = E_FAIL;
        return object;
    }
    if (!entry) {
        result = REGDB_E_CLASSNOTREG;
        return nullptr;
    }
    result = S_OK;
    auto object = entry->factory(result);
    if (!object && succeeded(result))
        result = E_FAIL;
    return object;
}

std::shared_ptr<Unknown> ServerRegistry::createByProgId(const QString &progId, const QString &host,
                                                        HResult &result) const
{
    QUuid clsid;
    result = clsidFromProgId(progId, clsid);
    if (failed(result))
        return nullptr;
    return createInstance(clsid, host, result);
}

QList<ServerClassInfo> ServerRegistry::classes() const
{
    QList<ServerClassInfo> out;
    for (const Entry &e : m_entries)
        out.append(e.info);
    return out;
}

QList<ServerClassInfo> ServerRegistry::classesOfCategories(const QList<QUuid> &categories) const
{
    QList<ServerClassInfo> out;
    for (const Entry &e : m_entries) {
        for (const QUuid &c : categories) {
            if (e.info.categories.contains(c)) {
                out.append(e.info);
                // The break keeps a class that lists several of the requested categories from
                // appearing twice.
                break;
            }
        }
    }
    return out;
}

void ServerRegistry::setRemoteCreator(RemoteCreator creator)
{
    m_remote = std::move(creator);
}

} // namespace opcda
