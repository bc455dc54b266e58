#pragma once
// A subscriber's handle on one OPC item: events for data change, connection, disconnection,
// read completion and destruction. The subscriber owns it and frees it to unsubscribe; the
// core frees it itself, after OnDestroyNotify, when the item's tag goes away.

#include "components/basic/zovListTemplate.h"
#include "kelmond_export.h"
#include "opccore/model/zovOpcTypes.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/Variant.h"
#include "platform/opcda/OpcTypes.h"

#include <QString>
#include <QStringList>

#include <memory>

class TzovOpcTag;
class TzovOpcItemTag;

// A subscriber that takes every event of its item tags through one object: a large project
// has tens of thousands of item tags, and a handler function each per event would be
// several times the item tag itself. A read's completion comes as a data change.
class KELMOND_EXPORT TzovOpcItemTagListener {
public:
    virtual void itemTagConnected(TzovOpcItemTag *aItemTag) = 0;
    virtual void itemTagDisconnected(TzovOpcItemTag *aItemTag, bool aFromServer) = 0;
    virtual void itemTagDataChange(TzovOpcItemTag *aItemTag, const classlib::Variant &aValue, quint16 aQuality,
                                   classlib::TDateTime aTimeStamp) = 0;
    virtual void itemTagDestroy(TzovOpcItemTag *aItemTag) = 0;

protected:
    ~TzovOpcItemTagListener() = default;
};

class KELMOND_EXPORT TzovOpcItemTag {
public:
    // No tag and no events; the server's AddItemTag or CreateItemTag subscribes it.
    TzovOpcItemTag();
    // Takes it off its tag; the tag stays in its group.
    virtual ~TzovOpcItemTag();

    TzovOpcItemTag(const TzovOpcItemTag &) = delete;
    TzovOpcItemTag &operator=(const TzovOpcItemTag &) = delete;

    // Each event goes to the function set for it, or to the listener when the listener was
    // set after it; an event set to an empty function is not reported.
    TzovOpcItemTagChangeNotify OnDataChange() const;
    void setOnDataChange(TzovOpcItemTagChangeNotify a);
    TzovOpcItemTagNotify OnConnected() const;
    void setOnConnected(TzovOpcItemTagNotify a);
    TzovOpcItemTagDisconnected OnDisconnected() const;
    void setOnDisconnected(TzovOpcItemTagDisconnected a);
    TzovOpcItemTagNotify OnDestroyNotify() const;
    void setOnDestroyNotify(TzovOpcItemTagNotify a);
    TzovOpcItemTagChangeNotify OnReadComplete() const;
    void setOnReadComplete(TzovOpcItemTagChangeNotify a);
    // Every event to aListener (not owned; nullptr: none), in place of the functions set.
    TzovOpcItemTagListener *listener() const { return m_listener; }
    void setListener(TzovOpcItemTagListener *aListener);

    // From the tag; without one: empty, 0, the integer 0, 0, 0, false, false.
    QString OpcName() const;
    quint16 RequestedType() const;
    classlib::Variant Value() const;
    quint16 Quality() const;
    classlib::TDateTime TimeStamp() const;
    bool Connected() const;
    bool Changed() const;
    TzovOpcTag *Tag() const { return fTag; }

    // Another name or type moves the item tag to that item's tag in the same group, which
    // reports its state at once. Nothing without a tag.
    void setOpcName(const QString &aOpcName);
    void setRequestedType(quint16 aValue);

    // Free for the subscriber; the core never reads it.
    qint64 InternalPtr() const { return m_internalPtr; }
    void setInternalPtr(qint64 aValue) { m_internalPtr = aValue; }

    // What the tag calls.
    void DoConnected();
    // Reported once until the next connection.
    void DoDisconnected(bool aFromServer);
    void DoDataChange(const classlib::Variant &aValue, quint16 aQuality, classlib::TDateTime aTimeStamp);
    void DoReadComplete(const classlib::Variant &aValue, quint16 aQuality, classlib::TDateTime aTimeStamp);

    // One synchronous write of the item through its group; E_FAIL without a tag.
    opcda::HResult Write(const classlib::Variant &aValue, quint16 aQuality);
    opcda::HResult Write(const classlib::Variant &aValue);
    // An asynchronous read; the value arrives through OnReadComplete.
    bool ReadAsync();

private:
    friend class TzovOpcTag;
    void moveTo(const QString &aOpcName, quint16 aRequestedType);

    // The events, one bit each, that go to the listener.
    enum ListenerEvent : quint8 {
        leDataChange = 1,
        leConnected = 2,
        leDisconnected = 4,
        leDestroy = 8,
        leReadComplete = 16,
        leAll = 31
    };
    // The handler functions, made when the first is set.
    struct Handlers {
        TzovOpcItemTagChangeNotify onDataChange;
        TzovOpcItemTagNotify onConnected;
        TzovOpcItemTagDisconnected onDisconnected;
        TzovOpcItemTagNotify onDestroyNotify;
        TzovOpcItemTagChangeNotify onReadComplete;
    };
    Handlers &handlers();
    template <typename F> void setHandler(F Handlers::*aMember, quint8 aEvent, F aFunction);
    template <typename F> F handler(F Handlers::*aMember) const;
    void doDestroyNotify();

    std::unique_ptr<Handlers> m_handlers;
    TzovOpcItemTagListener *m_listener = nullptr;
    TzovOpcTag *fTag = nullptr;
    qint64 m_internalPtr = 0;
    quint8 m_listenerEvents = 0;
    bool m_runDisconnected = true;
};

// Item tags, unsorted. A tag's own list may hold empty slots while it notifies (an item tag
// freed during a notification leaves its slot empty until the notification ends); the
// routines here skip them.
class KELMOND_EXPORT TzovOpcListItemTag : public TzovListTemplate<TzovOpcItemTag> {
public:
    explicit TzovOpcListItemTag(bool aDestroyItems);

    // Appends every item tag's OpcName; the list is not cleared.
    void FillOpcNames(QStringList &aOpcNames) const;
    // From the last to the first: exact name and type.
    TzovOpcItemTag *GetItemTagOverOpcName(const QString &aOpcName, quint16 aRequestedType) const;
    bool IsOneItemConnected() const;
};

// Assigned, connected and of good quality.
KELMOND_EXPORT bool ItemTagIsGood(const TzovOpcItemTag *aItemTag);
