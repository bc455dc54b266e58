#pragma once
// The OPC Data Access interfaces the system calls, as abstract C++ classes. A local
// simulated server and a network proxy implement the same set; an object that lacks an
// interface answers nullptr to queryInterface, and callers rely on that.
//
// Lifetimes are std::shared_ptr. Every call from a server into a client sink is queued
// onto the GUI event loop, never made inside one of the client's own calls.

#include "opcda_export.h"
#include "platform/opcda/OpcTypes.h"

#include <memory>
#include <optional>

namespace opcda {

enum class InterfaceId {
    Unknown,
    Server,
    ItemProperties,
    BrowseServerAddressSpace,
    Browse,
    ItemIO,
    ConnectionPointContainer,
    ItemMgt,
    GroupStateMgt,
    SyncIO2,
    AsyncIO2,
    // Sink kinds, named when looking up a connection point.
    ShutdownSink,
    DataCallback,
};

class OPCDA_EXPORT Unknown {
public:
    static constexpr InterfaceId Id = InterfaceId::Unknown;
    virtual ~Unknown() = default;
    // The same object seen through another interface, or nullptr when it offers none.
    virtual std::shared_ptr<Unknown> queryInterface(InterfaceId id) = 0;

    template <class I> std::shared_ptr<I> query() { return std::dynamic_pointer_cast<I>(queryInterface(I::Id)); }
};

// Base of the sinks a client implements; the connection point checks the kind.
class OPCDA_EXPORT Sink {
public:
    virtual ~Sink() = default;
};

class OPCDA_EXPORT ShutdownSink : public Sink {
public:
    static constexpr InterfaceId Id = InterfaceId::ShutdownSink;
    virtual HResult shutdownRequest(const QString &reason) = 0;
};

class OPCDA_EXPORT DataCallback : public Sink {
public:
    static constexpr InterfaceId Id = InterfaceId::DataCallback;
    // transactionId is 0 for subscription reports, the caller's id for refreshes.
    virtual HResult onDataChange(quint32 transactionId, quint32 clientGroupHandle, HResult masterQuality,
                                 HResult masterError, const QList<ItemState> &items) = 0;
    virtual HResult onReadComplete(quint32 transactionId, quint32 clientGroupHandle, HResult masterQuality,
                                   HResult masterError, const QList<ItemState> &items) = 0;
    // items carry the client handle and the per-item result in error.
    virtual HResult onWriteComplete(quint32 transactionId, quint32 clientGroupHandle, HResult masterError,
                                    const QList<ItemState> &items) = 0;
    virtual HResult onCancelComplete(quint32 transactionId, quint32 clientGroupHandle) = 0;
};

class OPCDA_EXPORT ConnectionPoint {
public:
    virtual ~ConnectionPoint() = default;
    // CONNECT_E_CANNOTCONNECT when the sink is not of the point's kind,
    // CONNECT_E_ADVISELIMIT when the point takes no more sinks.
    virtual HResult advise(std::shared_ptr<Sink> sink, quint32 &cookie) = 0;
    virtual HResult unadvise(quint32 cookie) = 0;
};

class OPCDA_EXPORT ConnectionPointContainer : public virtual Unknown {
public:
    static constexpr InterfaceId Id = InterfaceId::ConnectionPointContainer;
    // The point for sinks of that kind; CONNECT_E_NOCONNECTION (and nullptr) when none.
    virtual HResult findConnectionPoint(InterfaceId sinkKind, std::shared_ptr<ConnectionPoint> &point) = 0;
};

struct OPCDA_EXPORT AddGroupRequest {
    QString name;
    bool active = true;
    quint32 requestedUpdateRate = 0;
    quint32 clientGroupHandle = 0;
    qint32 timeBias = 0;
    float percentDeadband = 0.0f;
    quint32 localeId = 0;
};

class OPCDA_EXPORT Server : public virtual Unknown {
public:
    static constexpr InterfaceId Id = InterfaceId::Server;
    // group is the new group seen as its item management.
    virtual HResult addGroup(const AddGroupRequest &request, quint32 &serverGroupHandle, quint32 &revisedUpdateRate,
                             std::shared_ptr<class ItemMgt> &group) = 0;
    virtual HResult removeGroup(quint32 serverGroupHandle, bool force) = 0;
    virtual HResult getStatus(ServerStatus &status) = 0;
    virtual HResult getErrorString(HResult error, quint32 localeId, QString &text) = 0;
};

class OPCDA_EXPORT ItemMgt : public virtual Unknown {
public:
    static constexpr InterfaceId Id = InterfaceId::ItemMgt;
    // One result and one error per definition; S_FALSE when some item failed.
    virtual HResult addItems(const QList<ItemDef> &items, QList<ItemResult> &results, QList<HResult> &errors) = 0;
    virtual HResult validateItems(const QList<ItemDef> &items, QList<ItemResult> &results, QList<HResult> &errors) = 0;
    virtual HResult removeItems(const QList<quint32> &serverHandles, QList<HResult> &errors) = 0;
    virtual HResult setActiveState(const QList<quint32> &serverHandles, bool active, QList<HResult> &errors) = 0;
    virtual HResult setDatatypes(const QList<quint32> &serverHandles, const QList<quint16> &requestedTypes,
                                 QList<HResult> &errors) = 0;
};

struct OPCDA_EXPORT GroupStateChange {
    std::optional<quint32> requestedUpdateRate;
    std::optional<bool> active;
    std::optional<qint32> timeBias;
    std::optional<float> percentDeadband;
    std::optional<quint32> localeId;
    std::optional<quint32> clientGroupHandle;
};

class OPCDA_EXPORT GroupStateMgt : public virtual Unknown {
public:
    static constexpr InterfaceId Id = InterfaceId::GroupStateMgt;
    virtual HResult getState(GroupState &state) = 0;
    // Only the fields given change.
    virtual HResult setState(const GroupStateChange &change, quint32 &revisedUpdateRate) = 0;
    virtual HResult setName(const QString &name) = 0;
};

class OPCDA_EXPORT SyncIO2 : public virtual Unknown {
public:
    static constexpr InterfaceId Id = InterfaceId::SyncIO2;
    virtual HResult read(DataSource source, const QList<quint32> &serverHandles, QList<ItemState> &values,
                         QList<HResult> &errors) = 0;
    virtual HResult write(const QList<quint32> &serverHandles, const QList<Variant> &values,
                          QList<HResult> &errors) = 0;
    virtual HResult readMaxAge(const QList<quint32> &serverHandles, const QList<quint32> &maxAges,
                               QList<ItemValue> &values, QList<HResult> &errors) = 0;
    // Per-item codes come back unchanged; S_FALSE when any of them is not S_OK.
    virtual HResult writeVqt(const QList<quint32> &serverHandles, const QList<ItemVqt> &values,
                             QList<HResult> &errors) = 0;
};

class OPCDA_EXPORT AsyncIO2 : public virtual Unknown {
public:
    static constexpr InterfaceId Id = InterfaceId::AsyncIO2;
    // The values arrive later through DataCallback::onReadComplete.
    virtual HResult read(const QList<quint32> &serverHandles, quint32 transactionId, quint32 &cancelId,
                         QList<HResult> &errors) = 0;
    virtual HResult write(const QList<quint32> &serverHandles, const QList<Variant> &values, quint32 transactionId,
                          quint32 &cancelId, QList<HResult> &errors) = 0;
    // Every active item of an active group, through onDataChange with the transaction id.
    virtual HResult refresh2(DataSource source, quint32 transactionId, quint32 &cancelId) = 0;
    virtual HResult cancel2(quint32 cancelId) = 0;
    virtual HResult setEnable(bool enable) = 0;
    virtual HResult getEnable(bool &enable) = 0;
};

class OPCDA_EXPORT ItemIO : public virtual Unknown {
public:
    static constexpr InterfaceId Id = InterfaceId::ItemIO;
    virtual HResult read(const QStringList &itemIds, const QList<quint32> &maxAges, QList<ItemValue> &values,
                         QList<HResult> &errors) = 0;
    virtual HResult writeVqt(const QStringList &itemIds, const QList<ItemVqt> &values, QList<HResult> &errors) = 0;
};

struct OPCDA_EXPORT BrowseRequest {
    QString itemId;                  // empty: the root
    QString continuationPoint;       // empty on the first call
    quint32 maxElementsReturned = 0; // 0: no limit
    BrowseFilter filter = BrowseFilter::All;
    QString elementNameFilter; // wildcard: * and ?
    QString vendorFilter;
    bool returnAllProperties = false;
    bool returnPropertyValues = false;
    QList<quint32> propertyIds;
};

class OPCDA_EXPORT Browse : public virtual Unknown {
public:
    static constexpr InterfaceId Id = InterfaceId::Browse;
    virtual HResult getProperties(const QStringList &itemIds, bool returnPropertyValues,
                                  const QList<quint32> &propertyIds, QList<ElementProperties> &result) = 0;
    // continuationPoint is set when more elements remain (moreElements true).
    virtual HResult browse(const BrowseRequest &request, QString &continuationPoint, bool &moreElements,
                           QList<BrowseElement> &elements) = 0;
};

class OPCDA_EXPORT BrowseServerAddressSpace : public virtual Unknown {
public:
    static constexpr InterfaceId Id = InterfaceId::BrowseServerAddressSpace;
    virtual HResult queryOrganization(NamespaceType &type) = 0;
    // Up fails at the root; Down accepts a path of several levels; To "" is the root.
    virtual HResult changeBrowsePosition(BrowseDirection direction, const QString &name) = 0;
    // Names at the position (full ids for Flat); S_FALSE when there are none.
    virtual HResult browseOpcItemIds(BrowseType type, const QString &filter, quint16 dataTypeFilter,
                                     quint32 accessRightsFilter, QStringList &names) = 0;
    virtual HResult getItemId(const QString &itemDataId, QString &itemId) = 0;
    virtual HResult browseAccessPaths(const QString &itemId, QStringList &accessPaths) = 0;
};

class OPCDA_EXPORT ItemProperties : public virtual Unknown {
public:
    static constexpr InterfaceId Id = InterfaceId::ItemProperties;
    virtual HResult queryAvailableProperties(const QString &itemId, QList<PropertyInfo> &properties) = 0;
    virtual HResult getItemProperties(const QString &itemId, const QList<quint32> &propertyIds, QList<Variant> &values,
                                      QList<HResult> &errors) = 0;
    virtual HResult lookupItemIds(const QString &itemId, const QList<quint32> &propertyIds, QStringList &newItemIds,
                                  QList<HResult> &errors) = 0;
};

} // namespace opcda
