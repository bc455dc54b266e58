/*
 * Builds the list of installed OPC servers. Update empties the list and resets the three status
 * flags, then fills it from the registry scan and from the server browser query, in that order.
 * Both sources add entries through addEntry, which keeps the list sorted by ProgID ignoring case
 * and drops any entry whose class id or ProgID is already there. Both sources give up when the
 * computer name given is not this host.
 */
#include "opccore/client/zovOpcServerList.h"

#include "platform/opcda/ServerRegistry.h"

#include <QStringList>

#include <algorithm>

TzovOPCServerList::TzovOPCServerList(const QString &aComputerName, bool aUseRegistry, const QList<QUuid> &aCATIDs)
    : FCATIDs(aCATIDs), FComputerName(aComputerName), FUseRegistry(aUseRegistry), FUseServerBrowser(!aCATIDs.isEmpty())
{
}

QStringList TzovOPCServerList::progIds() const
{
    QStringList ids;
    // Before the first Update there is no list, so the result is an empty string list.
    if (m_list) {
        for (const TOPCServerInfo &info : *m_list)
            ids.append(info.ProgID);
    }
    return ids;
}

int TzovOPCServerList::Update()
{
    // Replaces any earlier list with an empty one, so repeated Updates never accumulate entries.
    m_list.emplace();
    FRegistryConnected = false;
    FRegistryOpened = false;
    FServerBrowserObjectCreated = false;
    if (FUseRegistry)
        scanRegistry();
    if (FUseServerBrowser)
        askServerBrowser();
    return Count();
}

void TzovOPCServerList::addEntry(const TOPCServerInfo &aInfo)
{
    // A linear scan by class id: the first entry added under a class id wins.
    for (const TOPCServerInfo &info : *m_list) {
        if (info.CLSID == aInfo.CLSID)
            return;
    }
    const auto before = [](const TOPCServerInfo &info, const QString &progId) {
        return QString::compare(info.ProgID, progId, Qt::CaseInsensitive) < 0;
    };
    // Finds the sorted insertion point ignoring case: with "A.Srv" and "c.Srv" present, "B.Srv"
    // goes to index 1.
    auto it = std::lower_bound(m_list->begin(), m_list->end(), aInfo.ProgID, before);
    // A second entry under an equal ProgID is refused.
    if (it != m_list->end() && QString::compare(it->ProgID, aInfo.ProgID, Qt::CaseInsensitive) == 0)
        return;
    m_list->insert(it, aInfo);
}

void TzovOPCServerList::scanRegistry()
{
    FRegistryConnected = true;
    // Only the text after the last backslash is compared, so a name written as \\HOST is checked
    // as HOST; on that early return RegistryOpened stays false.
    if (!FComputerName.isEmpty() && !opcda::ServerRegistry::isLocalHost(FComputerName.section(QLatin1Char('\\'), -1))) {
        // Another computer's registry is out of reach.
        FRegistryConnected = false;
        return;
    }
    FRegistryOpened = true;
    const opcda::ServerRegistry &registry = opcda::ServerRegistry::instance();
    const QList<opcda::ServerClassInfo> classes = registry.classes();
    const int n = int(classes.size());
    for (int i = 0; i < n; ++i) {
        // Progress is reported before each class, so the last report is n-1 of n.
        if (FOnProgress)
            FOnProgress(this, i, n);
        const opcda::ServerClassInfo &c = classes[i];
        QUuid clsid;
        // A class whose ProgID does not resolve to a class id is skipped, and the resolved id is
        // the one kept.
        if (opcda::failed(registry.clsidFromProgId(c.progId, clsid)))
            continue;
        addEntry({c.progId, clsid, c.description, c.vendor});
    }
}

void TzovOPCServerList::askServerBrowser()
{
    if (!FComputerName.isEmpty() && !opcda::ServerRegistry::isLocalHost(FComputerName.section(QLatin1Char('\\'), -1)))
        return;
    FServerBrowserObjectCreated = true;
    const opcda::ServerRegistry &registry = opcda::ServerRegistry::instance();
    for (const QUuid &category : FCATIDs) {
        // Each category is queried separately, so a server in two categories arrives twice and the
        // second is dropped by the class id check; no vendor is known here.
        for (const opcda::ServerClassInfo &c : registry.classesOfCategories({category}))
            addEntry({c.progId, c.clsid, c.description, QString()});
    }
}
