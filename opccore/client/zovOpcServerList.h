#pragma once
// The OPC servers installed on this computer: from the registry of server classes (every
// class there is an OPC server), from the server browser by component category, or both.
// A remote computer's registry cannot be read here; its list comes from its server browser
// only when the bridge transport reaches it.

#include "kelmond_export.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

struct TOPCServerInfo {
    QString ProgID;
    QUuid CLSID;
    QString Description;
    QString Vendor;
};

class TzovOPCServerList;
// Sender, current index (from 0), count.
using TzovOPCRegistryProgressEvent = std::function<void(TzovOPCServerList *aSender, int aCurrent, int aMaximum)>;

class KELMOND_EXPORT TzovOPCServerList {
public:
    // The server browser is asked exactly when categories are given.
    TzovOPCServerList(const QString &aComputerName, bool aUseRegistry, const QList<QUuid> &aCATIDs = {});

    // A fresh list: registry entries first, so of two with the same class id or ProgID the
    // registry's wins. Sorted by ProgID ignoring case. Returns Count.
    int Update();

    int Count() const { return m_list ? int(m_list->size()) : 0; }
    // None before the first Update.
    const QList<TOPCServerInfo> *Items() const { return m_list ? &*m_list : nullptr; }
    QStringList progIds() const;

    const TzovOPCRegistryProgressEvent &OnProgress() const { return FOnProgress; }
    void setOnProgress(TzovOPCRegistryProgressEvent a) { FOnProgress = std::move(a); }
    bool RegistryConnected() const { return FRegistryConnected; }
    bool RegistryOpened() const { return FRegistryOpened; }
    bool ServerBrowserObjectCreated() const { return FServerBrowserObjectCreated; }
    const QString &ComputerName() const { return FComputerName; }

private:
    void addEntry(const TOPCServerInfo &aInfo);
    void scanRegistry();
    void askServerBrowser();

    QList<QUuid> FCATIDs;
    QString FComputerName;
    TzovOPCRegistryProgressEvent FOnProgress;
    bool FRegistryConnected = false;
    bool FRegistryOpened = false;
    bool FServerBrowserObjectCreated = false;
    std::optional<QList<TOPCServerInfo>> m_list;
    bool FUseRegistry;
    bool FUseServerBrowser;
};
