#pragma once
// One connection to one OPC DA server, created by ProgID on this computer, on another one,
// or through the bridge library. It keeps the server's interfaces, connects its group
// ("DefaultOpcGroup", where every item is subscribed), listens for the server's shutdown
// request and answers the status check its alias runs. Reads, writes, browsing, item
// properties and subscriptions are its operations too. The alias is its only subclass.

#include "components/basic/zovListTemplate.h"
#include "kelmond_export.h"
#include "opccore/client/zovOpcGroup.h"
#include "opccore/client/zovOpcVQTag.h"
#include "opccore/model/zovOpcTypes.h"
#include "platform/opcda/OpcInterfaces.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

class TzovOpcShutdownCallback;

// Why a server is not connected: how its last Connect failed or how its connection ended.
// None while connected and after a disconnection the client asked for itself.
struct TzovOpcConnectionFault {
    enum Kind {
        None,
        NotCreated,      // creating the server failed (result: the creation's code)
        GroupRefused,    // the server refused the group (result: AddGroup's code)
        ShutdownRequest, // the server asked its clients to go (reason: its text)
        NoAnswer,        // status checks failed in a row
    };
    Kind kind = None;
    opcda::HResult result = opcda::S_OK;
    QString reason;
};

class KELMOND_EXPORT TzovOpcServer : public TzovListTemplate<TzovOpcGroup> {
public:
    TzovOpcServer();
    // Disconnects (OnDisconnected still fires), then frees the groups with their tags.
    ~TzovOpcServer() override;

    bool Connected() const { return fServerIntf != nullptr; }
    const TzovOpcServerNotify &OnConnected() const { return fOnConnected; }
    const TzovOpcServerNotify &OnDisconnected() const { return fOnDisconnected; }
    // Stores the handler; a handler set on a connected server (resp. a disconnected one for
    // OnDisconnected) is called at once.
    void setOnConnected(TzovOpcServerNotify aValue);
    void setOnDisconnected(TzovOpcServerNotify aValue);
    // Cached mode of the default group: every read subscribes its item, and single reads
    // are answered from the subscription once it has a value. Off unless a host sets it.
    bool IsCachedTags() const;
    void setIsCachedTags(bool aValue);

    TzovOpcGroup *DefaultOpcGroup() const { return fDefaultOpcGroup; }
    // The list's Add, then the group is connected at once when the server is.
    int Add(TzovOpcGroup *aOpcGroup);

    void Disconnect();
    bool DisconnectProcessed() const { return m_disconnectProcessed; }
    // Answers true for a good status and for up to four failures in a row; false from the
    // fifth consecutive failure on, until a good one.
    bool CheckStatus();
    int FailedCheckStatusCount() const { return m_failedCheckStatusCounter; }
    const TzovOpcConnectionFault &ConnectionFault() const { return m_fault; }

    // The interfaces held while connected; null when the server lacks one.
    const std::shared_ptr<opcda::Server> &ServerIntf() const { return fServerIntf; }
    const std::shared_ptr<opcda::ItemIO> &ItemIOIntf() const { return fItemIOIntf; }

    // --- reads, writes, browsing, item properties ---------------------------------------
    // Results are HRESULTs: S_OK, S_FALSE (some entries failed) or a failure code.
    opcda::HResult ReadListTag(TzovOpcListVQTag &aListVQTag);
    // From the server itself, never from the subscribed copy.
    opcda::HResult ReadFromDevice(const QString &aFullOpcName, classlib::Variant &aValue, quint16 &aQuality,
                                  classlib::TDateTime &aTimeStamp);
    opcda::HResult ReadFromTag(const QString &aFullOpcName, classlib::Variant &aValue, quint16 &aQuality,
                               classlib::TDateTime &aTimeStamp);
    virtual opcda::HResult WriteListTag(TzovOpcListVQTag &aListVQTag);
    virtual opcda::HResult WriteToTag(const QString &aFullOpcName, const classlib::Variant &aValue,
                                      bool aQualitySpecified, quint16 aQuality);
    // DA 3.0 browse of one level with the canonical type and description of each element.
    opcda::HResult Browse(const QString &aItemID, quint32 &aCount, QList<opcda::BrowseElement> &aBrowseElements);
    // DA 2.0 browse of one level below aOpcName (empty: the root): branches, then leaves,
    // short names in the server's order. False when not connected, without DA 2.0 browsing,
    // or when the branch does not exist.
    bool GetLevelOpcNames(const QString &aOpcName, QStringList &aOutLevelNames, bool aAddNodes, bool aAddLeaves);
    // The full item id of each of aLevels below aOpcName, line by line; an empty line for a
    // name the server does not show there.
    bool GetFullOpcNames(const QString &aOpcName, const QStringList &aLevels, QStringList &aOutFullOpcNames);
    bool GetFullOpcNames(const QString &aOpcName, QStringList &aOutFullOpcNames, bool aAddNodes, bool aAddLeaves);
    // A new item tag with the handlers (OnReadComplete is aOnChange too), subscribed in the
    // default group; the caller owns it. None while Disconnect runs.
    TzovOpcItemTag *CreateItemTag(const QString &aFullOpcName, quint16 aRequestedType,
                                  TzovOpcItemTagNotify aOnConnected, TzovOpcItemTagDisconnected aOnDisconnected,
                                  TzovOpcItemTagChangeNotify aOnChange, TzovOpcItemTagNotify aOnDestroy,
                                  bool aIfChangedThenRunDataChange);
    // The same with every event, read completion included, going to aListener.
    TzovOpcItemTag *CreateItemTag(const QString &aFullOpcName, quint16 aRequestedType,
                                  TzovOpcItemTagListener *aListener, bool aIfChangedThenRunDataChange);
    void AddItemTag(TzovOpcItemTag *aItemTag, const QString &aFullOpcName, quint16 aRequestedType,
                    TzovOpcItemTagNotify aOnConnected, TzovOpcItemTagDisconnected aOnDisconnected,
                    TzovOpcItemTagChangeNotify aOnChange, TzovOpcItemTagNotify aOnDestroy,
                    bool aIfChangedThenRunDataChange);
    // An asynchronous read of the item, whose completion reaches its other subscribers.
    bool EmitChangeTag(const QString &aFullOpcName);
    // One property of an item. Descriptions (101) read successfully are kept until the
    // server disconnects.
    opcda::HResult GetItemProperty(const QString &aFullOpcName, quint32 aPropertyId, classlib::Variant &aValue);
    int CachedDescriptionCount() const { return int(m_listPropertyDescription.size()); }

protected:
    // Not public: the alias connects with its own settings. True when the server is
    // connected on return (a server that refused the group is not).
    bool Connect(const QString &aOpcServerName, const QString &aHostName, bool aUseBridge, quint16 aBridgePort);
    virtual void DoConnected();
    virtual void DoDisconnected();
    void writeRecords(TzovOpcListVQTag &aListVQTag, QStringList &aNames, QList<opcda::ItemVqt> &aRecords) const;
    // Disconnects, keeping why (for the status the operator sees).
    void DisconnectFor(TzovOpcConnectionFault aFault);

private:
    friend class TzovOpcShutdownCallback;
    bool ConnectGroup(TzovOpcGroup *aGroup);
    void OnRemoveGroup(TzovOpcGroup *aGroup);
    void shutdownAdvise();
    void shutdownUnadvise();
    bool moveToBranch(const QString &aOpcName, const std::shared_ptr<opcda::BrowseServerAddressSpace> &aBrowse);
    void subscribeCached(const QString &aName);

    TzovOpcServerNotify fOnConnected;
    TzovOpcServerNotify fOnDisconnected;
    std::shared_ptr<opcda::Server> fServerIntf;
    std::shared_ptr<opcda::Browse> fBrowseIntf;
    std::shared_ptr<opcda::BrowseServerAddressSpace> fBrowseServerAddressSpace;
    std::shared_ptr<opcda::ItemProperties> fItemProperties;
    std::shared_ptr<TzovOpcShutdownCallback> fShutdownCallback;
    quint32 fShutdownCallbackCookie = 0;
    TzovOpcGroup *fDefaultOpcGroup;
    bool m_disconnectProcessed = false;
    QMap<QString, classlib::Variant> m_listPropertyDescription;
    int m_failedCheckStatusCounter = 0;
    std::shared_ptr<opcda::ItemIO> fItemIOIntf;
    TzovOpcConnectionFault m_fault;
};

// The server's shutdown sink; lets go of the server when unadvised.
class TzovOpcShutdownCallback : public opcda::ShutdownSink {
public:
    explicit TzovOpcShutdownCallback(TzovOpcServer *aOpcServer) : fOpcServer(aOpcServer) {}
    void detach() { fOpcServer = nullptr; }
    // Disconnects the server, which keeps the reason as why it is not connected.
    opcda::HResult shutdownRequest(const QString &aReason) override;

private:
    TzovOpcServer *fOpcServer;
};
