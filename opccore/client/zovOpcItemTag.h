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

class TzovOpcTag;

class KELMOND_EXPORT TzovOpcItemTag {
public:
    // No tag and no events; the server's AddItemTag or CreateItemTag subscribes it.
    TzovOpcItemTag();
    // Takes it off its tag; the tag stays in its group.
    virtual ~TzovOpcItemTag();

    TzovOpcItemTag(const TzovOpcItemTag &) = delete;
    TzovOpcItemTag &operator=(const TzovOpcItemTag &) = delete;

    const TzovOpcItemTagChangeNotify &OnDataChange() const { return fOnDataChange; }
    void setOnDataChange(TzovOpcItemTagChangeNotify a) { fOnDataChange = std::move(a); }
    const TzovOpcItemTagNotify &OnConnected() const { return fOnConnected; }
    void setOnConnected(TzovOpcItemTagNotify a) { fOnConnected = std::move(a); }
    const TzovOpcItemTagDisconnected &OnDisconnected() const { return fOnDisconnected; }
    void setOnDisconnected(TzovOpcItemTagDisconnected a) { fOnDisconnected = std::move(a); }
    const TzovOpcItemTagNotify &OnDestroyNotify() const { return fOnDestroyNotify; }
    void setOnDestroyNotify(TzovOpcItemTagNotify a) { fOnDestroyNotify = std::move(a); }
    const TzovOpcItemTagChangeNotify &OnReadComplete() const { return fOnReadComplete; }
    void setOnReadComplete(TzovOpcItemTagChangeNotify a) { fOnReadComplete = std::move(a); }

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

    TzovOpcItemTagChangeNotify fOnDataChange;
    TzovOpcItemTagNotify fOnConnected;
    TzovOpcItemTagDisconnected fOnDisconnected;
    TzovOpcItemTagNotify fOnDestroyNotify;
    TzovOpcTag *fTag = nullptr;
    TzovOpcItemTagChangeNotify fOnReadComplete;
    bool m_runDisconnected = true;
    qint64 m_internalPtr = 0;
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
