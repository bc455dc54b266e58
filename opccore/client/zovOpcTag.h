#pragma once
// One subscribed item of a group: a pair of item id and requested type, caching the item's
// last value, quality and time stamp, and the list of its subscribers' item tags.

#include "kelmond_export.h"
#include "opccore/client/zovOpcItemTag.h"

#include <QString>

class TzovOpcGroup;

class KELMOND_EXPORT TzovOpcTag : public TzovOpcListItemTag {
public:
    // aClientHandle 0 takes the next number of the process-wide counter (never 0).
    TzovOpcTag(const QString &aOpcName, TzovOpcGroup *aGroup, quint16 aRequestedType, quint32 aClientHandle = 0);
    // Removes the item on the server when subscribed, then tells every item tag
    // (OnDestroyNotify, last to first) and frees it.
    ~TzovOpcTag() override;

    const QString &OpcName() const { return fOpcName; }
    const classlib::Variant &Value() const { return fValue; }
    quint16 Quality() const { return fQuality; }
    classlib::TDateTime TimeStamp() const { return fTimeStamp; }
    bool Changed() const { return fChanged; }
    bool Connected() const { return fServerHandle != 0; }
    quint16 RequestedType() const { return fRequestedType; }
    void setRequestedType(quint16 aValue) { fRequestedType = aValue; }
    quint32 ServerHandle() const { return fServerHandle; }
    quint32 ClientHandle() const { return fClientHandle; }
    TzovOpcGroup *Group() const { return fGroup; }

    // The tag's own events, fired before the item tags'. Nothing in the workstation sets
    // them, so they take room only once one is set.
    TzovOpcTagNotify OnConnected() const { return m_events ? m_events->onConnected : TzovOpcTagNotify(); }
    void setOnConnected(TzovOpcTagNotify a) { events().onConnected = std::move(a); }
    TzovOpcTagNotify OnDisconnected() const { return m_events ? m_events->onDisconnected : TzovOpcTagNotify(); }
    void setOnDisconnected(TzovOpcTagNotify a) { events().onDisconnected = std::move(a); }
    TzovOpcTagChangeNotify OnDataChange() const { return m_events ? m_events->onDataChange : TzovOpcTagChangeNotify(); }
    void setOnDataChange(TzovOpcTagChangeNotify a) { events().onDataChange = std::move(a); }
    TzovOpcTagChangeNotify OnReadComplete() const
    {
        return m_events ? m_events->onReadComplete : TzovOpcTagChangeNotify();
    }
    void setOnReadComplete(TzovOpcTagChangeNotify a) { events().onReadComplete = std::move(a); }

    // Appends the item tag and makes this its tag.
    int Add(TzovOpcItemTag *aItemTag);
    // The item tags that are there (empty slots of a running notification not counted).
    int ItemTagCount() const { return m_itemTagCount; }

    // A report: dropped when a value is stored and neither value nor quality differ.
    void DoDataChange(const classlib::Variant &aValue, quint16 aQuality, classlib::TDateTime aTimeStamp);
    void DoReadComplete(const classlib::Variant &aValue, quint16 aQuality, classlib::TDateTime aTimeStamp);
    void DoConnected();
    void DoDisconnected(bool aFromServer);

    opcda::HResult Write(const classlib::Variant &aValue, quint16 aQuality, bool aQualitySpecified);
    bool ReadAsync();

protected:
    void Notify(TzovOpcItemTag *Item, TListNotification Action) override;

private:
    friend class TzovOpcGroup;
    friend class TzovOpcItemTag;
    friend class TzovOpcListTag;
    // Takes an item tag off without freeing it; while notifying, leaves an empty slot.
    void detachItemTag(TzovOpcItemTag *aItemTag);
    template <typename Fn> void forEachItemTag(Fn fn);
    void packIfIdle();
    struct Events {
        TzovOpcTagNotify onConnected, onDisconnected;
        TzovOpcTagChangeNotify onDataChange, onReadComplete;
    };
    Events &events()
    {
        if (!m_events)
            m_events = std::make_unique<Events>();
        return *m_events;
    }

    QString fOpcName;
    classlib::Variant fValue;
    quint16 fQuality = 0;
    classlib::TDateTime fTimeStamp = 0;
    quint16 fRequestedType;
    quint32 fServerHandle = 0;
    quint32 fClientHandle;
    bool fDestroyed = false;
    bool fChanged = false;
    TzovOpcGroup *fGroup;
    int m_busy = 0;
    bool m_hasEmptySlots = false;
    int m_itemTagCount = 0;
    bool *m_destroyedFlag = nullptr;
    std::unique_ptr<Events> m_events;
};

class TzovOpcListTagClientHandle;

// Tags sorted by (item id, requested type): the id compared ordinally with case, then the
// type; optionally indexed by client handle as well.
class KELMOND_EXPORT TzovOpcListTag : public TzovListTemplate<TzovOpcTag> {
public:
    TzovOpcListTag(bool aDestroyItems, bool aCreateListTagClientHandle);
    ~TzovOpcListTag() override;

    TzovOpcTag *GetOpcTagOverOpcName(const QString &aOpcName, quint16 aRequestedType) const;
    // aIndex is the insertion point when nothing matches.
    TzovOpcTag *GetOpcTagOverOpcName(const QString &aOpcName, quint16 aRequestedType, int &aIndex) const;
    // Raises "m_listTagClientHandle not create" on a list without the index.
    TzovOpcTag *GetOpcTagOverClientHandle(quint32 aClientHandle) const;
    // DoDisconnected of every tag, last to first.
    void DoDisconnected(bool aFromServer);

    void Clear(bool aCheckNextParam = false, bool aDestroyItems = false) override;

    static int compareKeys(const QString &aName1, quint16 aType1, const QString &aName2, quint16 aType2);

protected:
    void Notify(TzovOpcTag *Item, TListNotification Action) override;

private:
    std::unique_ptr<TzovOpcTag> m_tag; // search key
    std::unique_ptr<TzovOpcListTagClientHandle> m_listTagClientHandle;
};

// The same tags by ascending client handle; does not own them.
class TzovOpcListTagClientHandle : public TzovListTemplate<TzovOpcTag, TzovNoRelease<TzovOpcTag>> {
public:
    TzovOpcListTagClientHandle();
    TzovOpcTag *GetOpcTagOverClientHandle(quint32 aClientHandle, int &aIndex) const;
};
