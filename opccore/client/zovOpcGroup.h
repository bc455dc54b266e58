#pragma once
// The one OPC group of a server connection ("DefaultOpcGroup"), in which every item of the
// system is subscribed. Subscriptions wait as pending tags; the group posts itself one
// connect pass that subscribes all of them with one AddItems call. Tags the server refuses
// are bad until the next connection; every tag survives a disconnection as pending.

#include "kelmond_export.h"
#include "opccore/client/zovOpcTag.h"
#include "platform/opcda/OpcInterfaces.h"

#include <QEvent>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TzovOpcDataCallback;

class KELMOND_EXPORT TzovOpcGroup : public QObject {
    Q_OBJECT

public:
    using RemoveGroupNotify = std::function<void(TzovOpcGroup *aGroup)>;
    // The posted connect pass ("message 1025").
    static const QEvent::Type ConnectListItemTagEvent;

    TzovOpcGroup(const QString &aName, bool aIsCachedTags);
    // A posted pass that never ran gives back its locks; then DoRemove(true) and every tag
    // is freed (connected, bad, pending).
    ~TzovOpcGroup() override;

    // Subscribes aItemTag (or, with none, just the item) to (aOpcName, aRequestedType). The
    // item tag hears at once what is known: connected (with the cached value when asked
    // and there is one), refused, or disconnected; a pending item is subscribed at the next
    // connect pass.
    void Add(TzovOpcItemTag *aItemTag, const QString &aOpcName, quint16 aRequestedType,
             bool aIfChangedThenRunDataChange);

    // After AddGroup: advises the data sink, keeps the handle and posts the connect pass.
    // False when the sink cannot be advised or the group offers no asynchronous I/O.
    bool DoAdd(std::shared_ptr<opcda::ItemMgt> aGroupIntf, quint32 aServerHandle, RemoveGroupNotify aOnRemoveGroup);
    // On disconnection and destruction: every tag back to pending, interfaces dropped.
    void DoRemove(bool aDestroyed);

    void DoDataChange(const QList<opcda::ItemState> &aItems);
    void DoReadComplete(const QList<opcda::ItemState> &aItems);
    void ReadTagData(TzovOpcTag *aTag);

    // The connect pass run directly (by the application object), not through the post.
    void ConnectListItemTag();
    // The pass proper; the tags subscribed by it are appended to aList.
    void ConnectListItemTag(TzovOpcListTag *aList);

    quint16 SyncIntervalRead() const { return fSyncIntervalRead; }
    void setSyncIntervalRead(quint16 a) { fSyncIntervalRead = a; }
    bool SyncWrite() const { return fSyncWrite; }
    bool Active() const { return fActive; }
    void setActive(bool a) { fActive = a; }
    TzovOpcListTag *ListBadTag() const { return fListBadTag.get(); }
    TzovOpcListTag *ListConnectedTag() const { return fListConnectedTag.get(); }
    TzovOpcListTag *ListTagToConnect() const { return fListTagToConnect.get(); }
    const QString &Name() const { return fName; }
    quint32 ServerHandle() const { return fServerHandle; }
    const std::shared_ptr<opcda::ItemMgt> &GroupIntf() const { return fGroupIntf; }
    bool IsCachedTags() const { return m_isCachedTags; }
    void setIsCachedTags(bool a) { m_isCachedTags = a; }
    bool IsConnectPassPosted() const { return m_messageConnectListItemTagPosted; }

protected:
    void customEvent(QEvent *aEvent) override;

private:
    void postMessageConnectListItemTag();
    void runPostedPass();
    void activateServerGroup();
    void DeleteNotLinkTags();
    bool GroupAdvise();
    void GroupUnadvise();
    template <typename Fn> void forEachItem(const QList<opcda::ItemState> &aItems, Fn fn);

    quint16 fSyncIntervalRead = 500;
    bool fSyncWrite = true;
    bool fActive = true;
    std::unique_ptr<TzovOpcListTag> fListTagToConnect;
    std::unique_ptr<TzovOpcListTag> fListBadTag;
    std::unique_ptr<TzovOpcListTag> fListConnectedTag;
    bool fLockConnectListItemTagLocal = false;
    std::shared_ptr<opcda::ItemMgt> fGroupIntf;
    QString fName;
    quint32 fServerHandle = 0;
    quint32 fDataCallbackCookie = 0;
    std::shared_ptr<TzovOpcDataCallback> fDataCallback;
    std::shared_ptr<opcda::AsyncIO2> fAsyncIO2Intf;
    RemoveGroupNotify fOnRemoveGroup;
    bool m_messageConnectListItemTagPosted = false;
    bool m_isCachedTags;
    // The server group was seen active (or made so) since the connection.
    bool m_serverGroupActive = false;
};

// The group's data sink. Holds the group weakly: a report that arrives after the group went
// away is dropped.
class TzovOpcDataCallback : public opcda::DataCallback {
public:
    explicit TzovOpcDataCallback(TzovOpcGroup *aGroup) : fGroup(aGroup) {}
    void detach() { fGroup = nullptr; }
    opcda::HResult onDataChange(quint32, quint32, opcda::HResult, opcda::HResult,
                                const QList<opcda::ItemState> &aItems) override;
    opcda::HResult onReadComplete(quint32, quint32, opcda::HResult, opcda::HResult,
                                  const QList<opcda::ItemState> &aItems) override;
    opcda::HResult onWriteComplete(quint32, quint32, opcda::HResult, const QList<opcda::ItemState> &) override
    {
        return opcda::S_OK;
    }
    opcda::HResult onCancelComplete(quint32, quint32) override { return opcda::S_OK; }

private:
    TzovOpcGroup *fGroup;
};
