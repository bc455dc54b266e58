/*
 * Keeps one subscribed item's cached value and passes its events on to the item tags it holds. It
 * also keeps lists of such tags, searchable by item id and requested type or by client handle.
 * Notifications walk the item tags through forEachItemTag, which raises m_busy. While m_busy is
 * raised, an item tag detaching itself leaves an empty slot instead of shifting indices, and
 * packIfIdle compacts the list once the outermost walk ends. m_destroyedFlag chains one local flag
 * per running walk, so a handler that deletes the tag stops every walk on the stack.
 * TzovOpcListTag mirrors each add and delete into its optional client-handle index through Notify.
 */
#include "opccore/client/zovOpcTag.h"

#include "opccore/client/zovOpcCoreHost.h"
#include "opccore/client/zovOpcGroup.h"
#include "opccore/model/zovOpcQuality.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Log.h"

namespace {

// Client handles are numbers of their own, never addresses: a freed tag's handle is never
// given to another tag, so a late report for it finds nothing.
quint32 g_lastClientHandle = 0;

quint32 nextClientHandle()
{
    // On wraparound 0 is skipped, because a 0 handle passed to the constructor means "take the
    // next number".
    if (++g_lastClientHandle == 0)
        ++g_lastClientHandle;
    return g_lastClientHandle;
}

} // namespace

TzovOpcTag::TzovOpcTag(const QString &aOpcName, TzovOpcGroup *aGroup, quint16 aRequestedType, quint32 aClientHandle)
    : TzovOpcListItemTag(true), fOpcName(aOpcName), fRequestedType(aRequestedType),
      fClientHandle(aClientHandle ? aClientHandle : nextClientHandle()), fGroup(aGroup)
{
}

TzovOpcTag::~TzovOpcTag()
{
    // Tells the innermost running walk that the tag is gone; its Finish passes the news on to the
    // outer walks.
    fDestroyed = true;
    if (m_destroyedFlag)
        *m_destroyedFlag = true;
    // The item is removed on the server only when the group has its interface and the item got a
    // server handle.
    if (fGroup && fGroup->GroupIntf() && fServerHandle) {
        QList<opcda::HResult> errors;
        fGroup->GroupIntf()->removeItems({fServerHandle}, errors);
    }
    // Handlers that free item tags leave empty slots; indices stay put.
    ++m_busy;
    // m_busy is raised and never lowered, so any detach during the loop only empties slots. With
    // ownership off, nothing below frees an item tag except the explicit delete.
    setDestroyItems(false);
    for (int i = Count() - 1; i >= 0; --i) {
        TzovOpcItemTag *itemTag = Get(i);
        if (!itemTag)
            continue;
        if (itemTag->m_listenerEvents || itemTag->m_handlers)
            classlib::guarded([&] { itemTag->doDestroyNotify(); });
        // A destroy handler may have detached or replaced this slot; only an item tag still in its
        // place is freed here, after its link to this tag is cleared.
        if (i < Count() && Get(i) == itemTag) {
            Put(i, nullptr);
            itemTag->fTag = nullptr;
            delete itemTag;
        }
    }
    // Drops whatever slots remain without freeing anything.
    Clear(false, false);
}

int TzovOpcTag::Add(TzovOpcItemTag *aItemTag)
{
    // The link is set before the list's Add, so Notify already sees the item tag attached.
    aItemTag->fTag = this;
    return TzovOpcListItemTag::Add(aItemTag);
}

void TzovOpcTag::Notify(TzovOpcItemTag *Item, TListNotification Action)
{
    if (Action == lnAdded)
        ++m_itemTagCount;
    else if (Action == lnDeleted)
        --m_itemTagCount;
    TzovOpcListItemTag::Notify(Item, Action);
}

void TzovOpcTag::detachItemTag(TzovOpcItemTag *aItemTag)
{
    aItemTag->fTag = nullptr;
    // The link is cleared first, even when the check below finds the item tag missing.
    const int index = IndexOf(aItemTag);
    // Only an item tag of this tag detaches from it, and it does so once.
    ULV_CHECK(index >= 0, return);
    // Ownership is switched off around the removal, so the item tag leaves the list without being
    // freed and is then restored.
    const bool owning = DestroyItems();
    setDestroyItems(false);
    // During a walk indices must stay put, so the slot is only emptied and a Pack is marked as
    // pending.
    if (m_busy > 0) {
        Put(index, nullptr);
        m_hasEmptySlots = true;
    } else {
        Delete(index);
    }
    setDestroyItems(owning);
}

void TzovOpcTag::packIfIdle()
{
    if (m_busy == 0 && m_hasEmptySlots) {
        Pack();
        m_hasEmptySlots = false;
    }
}

// Walks the item tags present when the walk starts; an item tag freed on the way is
// skipped, one added on the way is not called. Stops when the tag itself goes away.
template <typename Fn> void TzovOpcTag::forEachItemTag(Fn fn)
{
    // The count is taken once, so item tags appended by a handler are not called in this walk.
    const int n = Count();
    bool destroyed = false;
    // The outer walk's flag is saved, so nested walks form a chain.
    bool *outer = m_destroyedFlag;
    m_destroyedFlag = &destroyed;
    ++m_busy;
    struct Finish {
        TzovOpcTag *tag;
        bool &destroyed;
        bool *outer;
        // Runs on normal exit and on an exception. If the tag was freed, no member is touched and
        // only the outer flag is set. Otherwise the outer flag is restored, m_busy is lowered and
        // the outermost walk packs the list.
        ~Finish()
        {
            if (destroyed) {
                if (outer)
                    *outer = true;
                return;
            }
            tag->m_destroyedFlag = outer;
            --tag->m_busy;
            tag->packIfIdle();
        }
    } finish{this, destroyed, outer};
    for (int i = 0; i < n && !destroyed; ++i) {
        if (TzovOpcItemTag *itemTag = Get(i))
            fn(itemTag);
    }
}

void TzovOpcTag::DoDataChange(const classlib::Variant &aValue, quint16 aQuality, classlib::TDateTime aTimeStamp)
{
    // A repeated report is dropped with its time stamp. Example: with value 5 and quality 192
    // stored, a report of 5 and 192 with a newer time is ignored.
    if (fChanged && aQuality == fQuality && aValue == fValue)
        return;
    fQuality = aQuality;
    fValue = aValue;
    fTimeStamp = aTimeStamp;
    fChanged = true;
    // The arguments may be this tag's own fields; the subscribers get this report.
    const classlib::Variant value = aValue;
    if (m_events && m_events->onDataChange)
        m_events->onDataChange(this, value, aQuality, aTimeStamp);
    forEachItemTag([&](TzovOpcItemTag *itemTag) { itemTag->DoDataChange(value, aQuality, aTimeStamp); });
}

void TzovOpcTag::DoReadComplete(const classlib::Variant &aValue, quint16 aQuality, classlib::TDateTime aTimeStamp)
{
    fQuality = aQuality;
    // A read completion is never dropped as a repeat. The value is kept only with good quality,
    // yet the handlers receive the value as reported.
    fValue = QualityIsGood(aQuality) ? aValue : classlib::Variant();
    fChanged = true;
    const classlib::Variant value = aValue;
    if (m_events && m_events->onReadComplete)
        m_events->onReadComplete(this, value, aQuality, aTimeStamp);
    forEachItemTag([&](TzovOpcItemTag *itemTag) { itemTag->DoReadComplete(value, aQuality, aTimeStamp); });
}

void TzovOpcTag::DoConnected()
{
    if (m_events && m_events->onConnected)
        m_events->onConnected(this);
    forEachItemTag([](TzovOpcItemTag *itemTag) { itemTag->DoConnected(); });
}

void TzovOpcTag::DoDisconnected(bool aFromServer)
{
    fChanged = false;
    const bool wasConnected = fServerHandle != 0;
    fServerHandle = 0;
    fValue = classlib::Variant();
    fQuality = 0;
    fTimeStamp = classlib::appClock().now();
    // While the host is being destroyed, the state is reset but no handler runs.
    if (opcCoreHost()->isDestroying())
        return;
    // A flag of its own, because the data change or the disconnect handler may free this tag.
    bool destroyed = false;
    bool *outer = m_destroyedFlag;
    m_destroyedFlag = &destroyed;
    // Only a tag that had a server handle reports an empty value with quality 0. Because fChanged
    // was cleared, the repeat check does not drop that report.
    if (wasConnected)
        DoDataChange(classlib::Variant(), 0, fTimeStamp);
    if (!destroyed && m_events && m_events->onDisconnected)
        m_events->onDisconnected(this);
    if (destroyed) {
        if (outer)
            *outer = true;
        return;
    }
    // The outer flag is restored before the walk installs its own.
    m_destroyedFlag = outer;
    forEachItemTag([&](TzovOpcItemTag *itemTag) { itemTag->DoDisconnected(aFromServer); });
}

opcda::HResult TzovOpcTag::Write(const classlib::Variant &aValue, quint16 aQuality, bool aQualitySpecified)
{
    if (!fGroup || !fGroup->GroupIntf())
        return opcda::E_FAIL;
    auto syncIO = fGroup->GroupIntf()->query<opcda::SyncIO2>();
    if (!syncIO)
        return opcda::E_FAIL;
    opcda::ItemVqt vqt;
    vqt.value = aValue;
    vqt.qualitySpecified = aQualitySpecified;
    vqt.quality = aQuality;
    QList<opcda::HResult> errors;
    opcda::HResult result = syncIO->writeVqt({fServerHandle}, {vqt}, errors);
    // When the call is not S_OK, the item's own error code is returned if there is one; for
    // example, S_FALSE becomes that item's failure code.
    if (result != opcda::S_OK && !errors.isEmpty())
        result = errors.first();
    return result;
}

bool TzovOpcTag::ReadAsync()
{
    if (!fGroup || !fGroup->GroupIntf())
        return false;
    auto asyncIO = fGroup->GroupIntf()->query<opcda::AsyncIO2>();
    if (!asyncIO)
        return false;
    quint32 cancelId = 0;
    QList<opcda::HResult> errors;
    // Transaction id 1 is used, and the cancel id is not kept.
    return asyncIO->read({fServerHandle}, 1, cancelId, errors) == opcda::S_OK;
}

// ---------------------------------------------------------------------------------------

int TzovOpcListTag::compareKeys(const QString &aName1, quint16 aType1, const QString &aName2, quint16 aType2)
{
    // Item ids are compared ordinally with case and the result is reduced to -1 or 1. Types are
    // compared by difference: ("A",5) against ("A",3) gives 2.
    const int c = QString::compare(aName1, aName2, Qt::CaseSensitive);
    if (c != 0)
        return c < 0 ? -1 : 1;
    return int(aType1) - int(aType2);
}

TzovOpcListTag::TzovOpcListTag(bool aDestroyItems, bool aCreateListTagClientHandle)
    : TzovListTemplate<TzovOpcTag>(
          aDestroyItems,
          [](TzovOpcTag *a, TzovOpcTag *b) {
              return compareKeys(a->fOpcName, a->fRequestedType, b->fOpcName, b->fRequestedType);
          },
          true),
      m_tag(std::make_unique<TzovOpcTag>(QString(), nullptr, 0))
{
    if (aCreateListTagClientHandle)
        m_listTagClientHandle = std::make_unique<TzovOpcListTagClientHandle>();
}

TzovOpcListTag::~TzovOpcListTag()
{
    Clear(false, false);
}

TzovOpcTag *TzovOpcListTag::GetOpcTagOverOpcName(const QString &aOpcName, quint16 aRequestedType) const
{
    int index = 0;
    return GetOpcTagOverOpcName(aOpcName, aRequestedType, index);
}

TzovOpcTag *TzovOpcListTag::GetOpcTagOverOpcName(const QString &aOpcName, quint16 aRequestedType, int &aIndex) const
{
    m_tag->fOpcName = aOpcName;
    m_tag->fRequestedType = aRequestedType;
    const bool found = Find(m_tag.get(), aIndex);
    // The name is cleared afterwards so the key holds no copy of it.
    m_tag->fOpcName.clear();
    return found ? Get(aIndex) : nullptr;
}

TzovOpcTag *TzovOpcListTag::GetOpcTagOverClientHandle(quint32 aClientHandle) const
{
    if (!m_listTagClientHandle)
        throw classlib::Exception(QStringLiteral("m_listTagClientHandle not create"));
    int index = 0;
    return m_listTagClientHandle->GetOpcTagOverClientHandle(aClientHandle, index);
}

void TzovOpcListTag::DoDisconnected(bool aFromServer)
{
    for (int i = Count() - 1; i >= 0; --i) {
        // A tag's handlers may remove tags from the list, so the index is checked again before
        // each call.
        if (i < Count())
            Get(i)->DoDisconnected(aFromServer);
    }
}

void TzovOpcListTag::Clear(bool aCheckNextParam, bool aDestroyItems)
{
    // The index is detached while the base Clear runs, so Notify skips per-item lookups. It is
    // emptied first, and Restore puts it back even if Clear throws.
    std::unique_ptr<TzovOpcListTagClientHandle> index = std::move(m_listTagClientHandle);
    if (index)
        index->Clear(false, false);
    struct Restore {
        std::unique_ptr<TzovOpcListTagClientHandle> &slot;
        std::unique_ptr<TzovOpcListTagClientHandle> &index;
        ~Restore() { slot = std::move(index); }
    } restore{m_listTagClientHandle, index};
    TzovListTemplate<TzovOpcTag>::Clear(aCheckNextParam, aDestroyItems);
}

void TzovOpcListTag::Notify(TzovOpcTag *Item, TListNotification Action)
{
    if (m_listTagClientHandle) {
        int index = 0;
        const bool found = m_listTagClientHandle->Find(Item, index);
        // On an add, the tag is inserted at the search position unless that very tag is already
        // found there; any other action deletes the found entry.
        if (Action == lnAdded) {
            if (!found || m_listTagClientHandle->Get(index) != Item)
                m_listTagClientHandle->Insert(index, Item, false);
        } else if (found) {
            m_listTagClientHandle->Delete(index);
        }
    }
    TzovListTemplate<TzovOpcTag>::Notify(Item, Action);
}

TzovOpcListTagClientHandle::TzovOpcListTagClientHandle()
    : TzovListTemplate<TzovOpcTag, TzovNoRelease<TzovOpcTag>>(
          false,
          [](TzovOpcTag *a, TzovOpcTag *b) {
              // A three-way comparison is used instead of subtraction, since the difference of two
              // quint32 values can overflow an int.
              return a->ClientHandle() < b->ClientHandle() ? -1 : (a->ClientHandle() > b->ClientHandle() ? 1 : 0);
          },
          true)
{
}

TzovOpcTag *TzovOpcListTagClientHandle::GetOpcTagOverClientHandle(quint32 aClientHandle, int &aIndex) const
{
    int low = 0;
    int high = Count() - 1;
    TzovOpcTag *const *items = List();
    while (low <= high) {
        const int middle = (low + high) >> 1;
        const quint32 h = items[middle]->ClientHandle();
        if (h < aClientHandle)
            low = middle + 1;
        else if (h > aClientHandle)
            high = middle - 1;
        else {
            aIndex = middle;
            return items[middle];
        }
    }
    // With no match, aIndex is the insertion point: for handles 3, 7 and 9, a search for 8 ends
    // with low = 2.
    aIndex = low;
    return nullptr;
}
