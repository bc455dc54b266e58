/*
 * Keeps each tag in one of three lists (pending, connected, bad) and moves tags between them. Add
 * files a subscription into whichever list already holds its name and type, or makes a new pending
 * tag; while a group interface is held it posts one connect pass, locking painting and the form
 * scan on the host until the pass gives them back. The pass subscribes all pending tags with one
 * addItems call, sorts the answers into connected and bad, notifies subscribers and, without
 * cached tags, drops connected tags nobody uses. DoAdd must come before any pass, DoRemove turns
 * every tag back to pending, and server reports reach connected tags by client handle.
 */
#include "opccore/client/zovOpcGroup.h"

#include "opccore/client/zovOpcCommonHelpers.h"
#include "opccore/client/zovOpcCoreHost.h"
#include "platform/classlib/Exception.h"

#include <QCoreApplication>
#include <QPointer>

// Registered once during static initialisation, so this type differs from every other registered
// event type in the process.
const QEvent::Type TzovOpcGroup::ConnectListItemTagEvent = QEvent::Type(QEvent::registerEventType());

TzovOpcGroup::TzovOpcGroup(const QString &aName, bool aIsCachedTags)
    : fListTagToConnect(std::make_unique<TzovOpcListTag>(true, false)),
      fListBadTag(std::make_unique<TzovOpcListTag>(true, false)),
      fListConnectedTag(std::make_unique<TzovOpcListTag>(true, true)), fName(aName), m_isCachedTags(aIsCachedTags)
{
}

TzovOpcGroup::~TzovOpcGroup()
{
    // The pass posted with the locks will never run: give them back here.
    if (m_messageConnectListItemTagPosted) {
        // The flag is cleared before unlocking, so the locks of the one post are given back
        // exactly once.
        m_messageConnectListItemTagPosted = false;
        opcCoreHost()->UnlockPaintSvgWidgets();
        opcCoreHost()->UnlockCheckScreenForms();
    }
    // DoRemove(true) moves every connected and bad tag into the pending list and calls
    // fOnRemoveGroup, so the pending list, reset last, holds every tag.
    classlib::guarded([this] { DoRemove(true); });
    fListConnectedTag.reset();
    fListBadTag.reset();
    fListTagToConnect.reset();
}

void TzovOpcGroup::Add(TzovOpcItemTag *aItemTag, const QString &aOpcName, quint16 aRequestedType,
                       bool aIfChangedThenRunDataChange)
{
    // Lookups go connected, bad, pending. A connected tag needs no pass: the subscriber is told it
    // is connected and returns without posting.
    if (TzovOpcTag *tag = fListConnectedTag->GetOpcTagOverOpcName(aOpcName, aRequestedType)) {
        if (aItemTag) {
            tag->Add(aItemTag);
            aItemTag->DoConnected();
            // DoConnected runs subscriber code first; the cached value is delivered only if the
            // item tag still points at this tag, the tag has had a report since it was subscribed,
            // and the caller asked for it.
            if (aItemTag->Tag() == tag && tag->Changed() && aIfChangedThenRunDataChange)
                aItemTag->DoDataChange(tag->Value(), tag->Quality(), tag->TimeStamp());
        }
        return;
    }
    // A bad tag was refused in this connection: the subscriber hears a disconnection with false,
    // and the tag is not tried again until DoRemove makes it pending.
    TzovOpcTag *tag = fListBadTag->GetOpcTagOverOpcName(aOpcName, aRequestedType);
    if (tag) {
        if (aItemTag) {
            tag->Add(aItemTag);
            aItemTag->DoDisconnected(false);
        }
    } else {
        int index = 0;
        // The lookup fills index, which Insert then uses to place a new tag in the pending list.
        tag = fListTagToConnect->GetOpcTagOverOpcName(aOpcName, aRequestedType, index);
        if (tag) {
            if (aItemTag)
                tag->Add(aItemTag);
        } else {
            // Created with this group and requested type; it waits in the pending list until a
            // pass subscribes it.
            tag = new TzovOpcTag(aOpcName, this, aRequestedType);
            if (aItemTag)
                tag->Add(aItemTag);
            fListTagToConnect->Insert(index, tag, false);
        }
    }
    // No group interface means not connected: only a subscriber attached to a pending or bad tag
    // reaches here, and it is told of the disconnection with true.
    if (!fGroupIntf) {
        // The new subscriber hears of the missing connection; earlier ones already did.
        if (aItemTag && aItemTag->Tag() == tag)
            aItemTag->DoDisconnected(true);
    } else {
        // Posts nothing when a pass is already posted or nothing is pending, so adding to a bad
        // tag alone costs no pass.
        postMessageConnectListItemTag();
    }
}

bool TzovOpcGroup::GroupAdvise()
{
    auto container = fGroupIntf ? fGroupIntf->query<opcda::ConnectionPointContainer>() : nullptr;
    if (!container)
        return false;
    std::shared_ptr<opcda::ConnectionPoint> point;
    // Any missing container or connection point ends the advise with false and leaves
    // fDataCallback unchanged.
    if (opcda::failed(container->findConnectionPoint(opcda::InterfaceId::DataCallback, point)) || !point)
        return false;
    // No event loop is run here: a connection is made in one piece.
    auto callback = std::make_shared<TzovOpcDataCallback>(this);
    quint32 cookie = 0;
    if (opcda::failed(point->advise(callback, cookie)))
        return false;
    // Stored only once the server accepted the sink, so GroupUnadvise unadvises only a cookie the
    // server handed out.
    fDataCallback = callback;
    fDataCallbackCookie = cookie;
    return true;
}

void TzovOpcGroup::GroupUnadvise()
{
    // Detached first, so a report still in flight is dropped even when the connection point cannot
    // be reached below.
    if (fDataCallback)
        fDataCallback->detach();
    if (fGroupIntf && fDataCallback) {
        if (auto container = fGroupIntf->query<opcda::ConnectionPointContainer>()) {
            std::shared_ptr<opcda::ConnectionPoint> point;
            if (opcda::succeeded(container->findConnectionPoint(opcda::InterfaceId::DataCallback, point)) && point)
                point->unadvise(fDataCallbackCookie);
        }
    }
    fDataCallback.reset();
    fDataCallbackCookie = 0;
}

bool TzovOpcGroup::DoAdd(std::shared_ptr<opcda::ItemMgt> aGroupIntf, quint32 aServerHandle,
                         RemoveGroupNotify aOnRemoveGroup)
{
    fGroupIntf = std::move(aGroupIntf);
    // A new server group: whether it is active is asked again by the next pass.
    m_serverGroupActive = false;
    fOnRemoveGroup = std::move(aOnRemoveGroup);
    // On failure fGroupIntf stays set, but no handle is kept and no pass is posted.
    if (!GroupAdvise())
        return false;
    fServerHandle = aServerHandle;
    postMessageConnectListItemTag();
    // Queried after the post, so a group without asynchronous I/O still has its pass posted
    // although DoAdd returns false.
    fAsyncIO2Intf = fGroupIntf ? fGroupIntf->query<opcda::AsyncIO2>() : nullptr;
    return fAsyncIO2Intf != nullptr;
}

void TzovOpcGroup::DoRemove(bool aDestroyed)
{
    // Unadvised first, so no report reaches a tag while it moves between lists.
    GroupUnadvise();
    // Subscribers of connected tags hear a disconnection with true; those of bad tags were already
    // told when the server refused them.
    for (int i = 0; i < fListConnectedTag->Count(); ++i)
        fListConnectedTag->Get(i)->DoDisconnected(true);
    for (TzovOpcListTag *from : {fListConnectedTag.get(), fListBadTag.get()}) {
        // With destroying off, Clear empties the list without freeing the tags just appended to
        // the pending list.
        from->setDestroyItems(false);
        for (TzovOpcTag *tag : *from) {
            // Server handles belong to the old connection; the next pass gives new ones.
            tag->fServerHandle = 0;
            fListTagToConnect->Add(tag);
        }
        from->Clear(false, false);
        from->setDestroyItems(true);
    }
    // The owner is told only on destruction, not on a plain disconnection.
    if (aDestroyed && fOnRemoveGroup)
        fOnRemoveGroup(this);
    fAsyncIO2Intf.reset();
    fGroupIntf.reset();
    m_serverGroupActive = false;
    fServerHandle = 0;
}

template <typename Fn> void TzovOpcGroup::forEachItem(const QList<opcda::ItemState> &aItems, Fn fn)
{
    // A subscriber's handler may delete the group; the guarded pointer stops the loop before it
    // touches freed members.
    QPointer<TzovOpcGroup> self(this);
    // The items of a report mostly share their time stamp; its local time is found once.
    quint64 lastStamp = 0;
    classlib::TDateTime lastTime = 0;
    bool haveLast = false;
    for (const opcda::ItemState &item : aItems) {
        if (!self)
            return;
        // One item's failure (a conversion, a subscriber's handler) does not stop the rest.
        try {
            // Handles of tags no longer connected, such as those DeleteNotLinkTags removed, are
            // skipped.
            if (TzovOpcTag *tag = fListConnectedTag->GetOpcTagOverClientHandle(item.clientHandle)) {
                // For stamps A, A, B the conversion runs twice: once for A, reused for the second
                // item, once for B.
                if (!haveLast || item.timeStamp != lastStamp) {
                    lastTime = FileTimeToLocalDateTime(item.timeStamp);
                    lastStamp = item.timeStamp;
                    haveLast = true;
                }
                fn(tag, item, lastTime);
            }
        } catch (...) {
            classlib::logMessage(classlib::Severity::Warning, QStringLiteral("opc"),
                                 QStringLiteral("Group %1: an update of item %2 was dropped: %3")
                                     .arg(fName)
                                     .arg(item.clientHandle)
                                     .arg(classlib::describe(std::current_exception())));
        }
    }
}

void TzovOpcGroup::DoDataChange(const QList<opcda::ItemState> &aItems)
{
    forEachItem(aItems, [](TzovOpcTag *tag, const opcda::ItemState &item, classlib::TDateTime time) {
        tag->DoDataChange(item.value, item.quality, time);
    });
}

void TzovOpcGroup::DoReadComplete(const QList<opcda::ItemState> &aItems)
{
    forEachItem(aItems, [](TzovOpcTag *tag, const opcda::ItemState &item, classlib::TDateTime time) {
        // Same routing as DoDataChange, but each tag gets the value as a read completion.
        tag->DoReadComplete(item.value, item.quality, time);
    });
}

void TzovOpcGroup::ReadTagData(TzovOpcTag *aTag)
{
    // Without asynchronous I/O (not connected, or DoAdd found none) nothing is read; the answer,
    // if any, comes back through onReadComplete.
    if (!fAsyncIO2Intf || !aTag)
        return;
    quint32 cancelId = 0;
    QList<opcda::HResult> errors;
    fAsyncIO2Intf->read({aTag->ServerHandle()}, aTag->ClientHandle(), cancelId, errors);
}

void TzovOpcGroup::postMessageConnectListItemTag()
{
    // At most one pass is posted at a time, and with it exactly one pair of locks.
    if (m_messageConnectListItemTagPosted || fListTagToConnect->Count() == 0)
        return;
    opcCoreHost()->LockPaintSvgWidgets();
    opcCoreHost()->LockCheckScreenForms();
    QCoreApplication::postEvent(this, new QEvent(ConnectListItemTagEvent));
    // Set after posting; runPostedPass's Finish clears it and unlocks.
    m_messageConnectListItemTagPosted = true;
}

void TzovOpcGroup::customEvent(QEvent *aEvent)
{
    if (aEvent->type() == ConnectListItemTagEvent)
        classlib::guarded([this] { runPostedPass(); });
    else
        QObject::customEvent(aEvent);
}

void TzovOpcGroup::runPostedPass()
{
    ConnectListItemTag();
}

void TzovOpcGroup::ConnectListItemTag()
{
    // The server group stays active while items are added: a server sends the first value of
    // each item added to an active group and nothing of the items it already had, whereas
    // switching the group off and on would make it send every item again at each pass (a
    // window's pass would re-send all that the windows before it subscribed). Reports reach
    // the group only through the event loop, which the pass does not run, so none arrives in
    // the middle of it.
    TzovOpcListTag list(false, false);
    // Finish's destructor runs on every way out of the pass, an exception included. When the
    // application runs the pass directly while one is posted, Finish gives back the posted locks;
    // the posted event still runs a pass later, finds the flag cleared and unlocks nothing.
    struct Finish {
        TzovOpcGroup *group;
        ~Finish()
        {
            // Locks are given back only by the pass that a post locked for.
            if (group->m_messageConnectListItemTagPosted) {
                group->m_messageConnectListItemTagPosted = false;
                opcCoreHost()->UnlockPaintSvgWidgets();
                opcCoreHost()->UnlockCheckScreenForms();
            }
            // Activated after the items are added, so each newly added item sends its first value
            // and no earlier item is sent again.
            group->activateServerGroup();
            opcCoreHost()->itemsSubscribed();
        }
    } finish{this};
    // The list gathers the tags this pass connected; nothing reads it afterwards.
    ConnectListItemTag(&list);
}

void TzovOpcGroup::activateServerGroup()
{
    // Every pass leaves the server group active, whatever Active said to AddGroup; once it
    // is known to be active nothing more is asked of the server.
    if (!fGroupIntf || m_serverGroupActive)
        return;
    auto state = fGroupIntf->query<opcda::GroupStateMgt>();
    if (!state)
        return;
    opcda::GroupState current;
    // A group already active is only noted; setState is asked only when it is not.
    if (opcda::succeeded(state->getState(current)) && current.active) {
        m_serverGroupActive = true;
        return;
    }
    opcda::GroupStateChange change;
    change.active = true;
    quint32 revised = 0;
    // On failure the flag stays false, so the next pass tries again; revised is not used.
    m_serverGroupActive = opcda::succeeded(state->setState(change, revised));
}

void TzovOpcGroup::ConnectListItemTag(TzovOpcListTag *aList)
{
    for (;;) {
        // A handler that starts a pass during the notifications below returns here at once; the
        // loop's next round subscribes what it added.
        if (fLockConnectListItemTagLocal)
            return;
        fLockConnectListItemTagLocal = true;
        // Declared inside the loop, so the flag is cleared at the end of every round and on every
        // return.
        struct Unlock {
            bool &flag;
            ~Unlock() { flag = false; }
        } unlock{fLockConnectListItemTagLocal};
        if (!fGroupIntf)
            return;

        // Stays true when nothing is pending; the empty list then ends the loop below.
        bool added = true;
        const int n = fListTagToConnect->Count();
        if (n > 0) {
            QList<opcda::ItemDef> definitions;
            definitions.reserve(n);
            for (TzovOpcTag *tag : *fListTagToConnect) {
                opcda::ItemDef d;
                d.itemId = tag->OpcName();
                d.active = true;
                d.clientHandle = tag->ClientHandle();
                d.requestedDataType = tag->RequestedType();
                definitions.append(d);
            }
            QList<opcda::ItemResult> results;
            QList<opcda::HResult> errors;
            const opcda::HResult hr = fGroupIntf->addItems(definitions, results, errors);
            added = opcda::succeeded(hr);

            // Copied before the pending list is emptied, so the notifications below still reach
            // every tag of this round.
            QList<TzovOpcTag *> pending(fListTagToConnect->begin(), fListTagToConnect->end());
            QList<bool> accepted(n, false);
            fListConnectedTag->setSorted(false);
            fListBadTag->setSorted(false);
            for (int i = 0; i < n; ++i) {
                TzovOpcTag *tag = pending[i];
                // Missing per-item errors fall back to S_OK after a successful call, or to the
                // call's own result. A failing addItems with no errors makes every tag bad with
                // that result.
                const opcda::HResult error = errors.value(i, added ? opcda::S_OK : hr);
                // A zero server handle counts as refused even when the item reports success.
                if (added && opcda::succeeded(error) && i < results.size() && results[i].serverHandle) {
                    tag->fServerHandle = results[i].serverHandle;
                    // The tag has no value in this connection yet, so Add delivers no stale value
                    // until the first report.
                    tag->fChanged = false;
                    fListConnectedTag->Add(tag);
                    accepted[i] = true;
                } else {
                    fListBadTag->Add(tag);
                }
            }
            // Sorting is suspended during the bulk adds and restored once after them.
            fListConnectedTag->setSorted(true);
            fListBadTag->setSorted(true);
            fListTagToConnect->Clear(true, false);
            // The tags stay where they are while subscribers react; a handler may free its
            // item tag or subscribe more, which the next round picks up.
            for (int i = 0; i < n; ++i) {
                if (accepted[i]) {
                    aList->Add(pending[i]);
                    pending[i]->DoConnected();
                } else {
                    pending[i]->DoDisconnected(false);
                }
            }
        }
        if (!m_isCachedTags)
            DeleteNotLinkTags();
        // A failed addItems ends the passes: another try would only send the failed call again.
        if (!added || fListTagToConnect->Count() == 0)
            return;
    }
}

void TzovOpcGroup::DeleteNotLinkTags()
{
    QList<TzovOpcTag *> unused;
    // With destroying off, Delete only unlinks; the tags are freed below after their server
    // handles are read.
    fListConnectedTag->setDestroyItems(false);
    // Walked backwards so Delete(i) does not shift the entries still to be visited.
    for (int i = fListConnectedTag->Count() - 1; i >= 0; --i) {
        TzovOpcTag *tag = fListConnectedTag->Get(i);
        if (tag->ItemTagCount() == 0) {
            unused.append(tag);
            fListConnectedTag->Delete(i);
        }
    }
    fListConnectedTag->setDestroyItems(true);
    if (unused.isEmpty())
        return;
    QList<quint32> handles;
    handles.reserve(unused.size());
    for (TzovOpcTag *tag : unused) {
        handles.append(tag->ServerHandle());
        tag->fGroup = nullptr;
        delete tag;
    }
    QList<opcda::HResult> errors;
    // Handles are removed from the server only while connected; its per-item errors are not looked
    // at.
    if (fGroupIntf)
        fGroupIntf->removeItems(handles, errors);
}

opcda::HResult TzovOpcDataCallback::onDataChange(quint32, quint32, opcda::HResult, opcda::HResult,
                                                 const QList<opcda::ItemState> &aItems)
{
    // After GroupUnadvise detaches the sink, reports are dropped but still answered with S_OK.
    if (fGroup)
        fGroup->DoDataChange(aItems);
    return opcda::S_OK;
}

opcda::HResult TzovOpcDataCallback::onReadComplete(quint32, quint32, opcda::HResult, opcda::HResult,
                                                   const QList<opcda::ItemState> &aItems)
{
    if (fGroup)
        fGroup->DoReadComplete(aItems);
    return opcda::S_OK;
}
