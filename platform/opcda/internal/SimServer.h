/*
 * Declares the simulator's per-client server object, the groups it creates, and a generic
 * connection point that client sinks advise on. SimServer answers server, browse, item-property
 * and item I/O calls against a shared SimDevice. It owns its groups strongly, keyed by server
 * group handle, and keeps a browse position and a session. Each SimGroup holds the device strongly
 * and its server only weakly, keeps its items in handle order, and reports to DataCallback sinks
 * when the device's tick finds its period due. The server offers a connection point for shutdown
 * sinks and each group offers one for data callbacks.
 */
#pragma once
// One client connection of the simulated server and its groups.

#include "opcda_export.h"
#include "platform/opcda/OpcInterfaces.h"
#include "platform/opcda/SimulatedServer.h"
#include "platform/opcda/internal/SimModel.h"

#include <QMap>

#include <map>

namespace opcda::sim {

// A connection point holding advised sinks of one kind; limit 0 means no limit.
template <class SinkT> class SinkPoint final : public ConnectionPoint {
public:
    // Any limit of zero or below disables the cap, since advise only checks it when the limit is
    // positive.
    explicit SinkPoint(int limit) : m_limit(limit) {}
    // The cookie is zeroed first so every failed call leaves the caller holding 0. A sink that is
    // not a SinkT is refused before the limit is checked. The limit counts the sinks held right
    // now: with limit 1 and one sink advised, a second advise fails; after an unadvise it succeeds
    // again.
    HResult advise(std::shared_ptr<Sink> sink, quint32 &cookie) override
    {
        cookie = 0;
        auto typed = std::dynamic_pointer_cast<SinkT>(sink);
        if (!typed)
            return CONNECT_E_CANNOTCONNECT;
        if (m_limit > 0 && m_sinks.size() >= m_limit)
            return CONNECT_E_ADVISELIMIT;
        // Cookies count up from 1, so 0 is free to mean failure, and a removed cookie's value is
        // not handed out again until the counter wraps.
        cookie = m_next++;
        m_sinks.insert(cookie, typed);
        return S_OK;
    }
    // An unknown cookie, or one already unadvised, gives CONNECT_E_NOCONNECTION because remove
    // finds nothing to take out.
    HResult unadvise(quint32 cookie) override { return m_sinks.remove(cookie) ? S_OK : CONNECT_E_NOCONNECTION; }
    // Returned by reference, so iterating callers see sinks in ascending cookie order, which is
    // the order they were advised.
    const QMap<quint32, std::shared_ptr<SinkT>> &sinks() const { return m_sinks; }
    // Drops every advised sink without resetting the cookie counter, so cookies issued later still
    // differ from earlier ones.
    void clear() { m_sinks.clear(); }

private:
    int m_limit;
    quint32 m_next = 1;
    QMap<quint32, std::shared_ptr<SinkT>> m_sinks;
};

class SimGroup;

// Inherits enable_shared_from_this, so it must be owned by a shared_ptr before any member that
// calls shared_from_this runs.
class OPCDA_EXPORT SimServer final : public Server,
                                     public ItemProperties,
                                     public BrowseServerAddressSpace,
                                     public Browse,
                                     public ItemIO,
                                     public ConnectionPointContainer,
                                     public std::enable_shared_from_this<SimServer> {
public:
    explicit SimServer(std::shared_ptr<SimDevice> device);
    ~SimServer() override;

    std::shared_ptr<Unknown> queryInterface(InterfaceId id) override;

    // Server
    HResult addGroup(const AddGroupRequest &request, quint32 &serverGroupHandle, quint32 &revisedUpdateRate,
                     std::shared_ptr<ItemMgt> &group) override;
    HResult removeGroup(quint32 serverGroupHandle, bool force) override;
    HResult getStatus(ServerStatus &status) override;
    HResult getErrorString(HResult error, quint32 localeId, QString &text) override;

    // ConnectionPointContainer
    HResult findConnectionPoint(InterfaceId sinkKind, std::shared_ptr<ConnectionPoint> &point) override;

    // ItemIO
    HResult read(const QStringList &itemIds, const QList<quint32> &maxAges, QList<ItemValue> &values,
                 QList<HResult> &errors) override;
    HResult writeVqt(const QStringList &itemIds, const QList<ItemVqt> &values, QList<HResult> &errors) override;

    // Browse
    HResult getProperties(const QStringList &itemIds, bool returnPropertyValues, const QList<quint32> &propertyIds,
                          QList<ElementProperties> &result) override;
    HResult browse(const BrowseRequest &request, QString &continuationPoint, bool &moreElements,
                   QList<BrowseElement> &elements) override;

    // BrowseServerAddressSpace
    HResult queryOrganization(NamespaceType &type) override;
    HResult changeBrowsePosition(BrowseDirection direction, const QString &name) override;
    HResult browseOpcItemIds(BrowseType type, const QString &filter, quint16 dataTypeFilter, quint32 accessRightsFilter,
                             QStringList &names) override;
    HResult getItemId(const QString &itemDataId, QString &itemId) override;
    HResult browseAccessPaths(const QString &itemId, QStringList &accessPaths) override;

    // ItemProperties
    HResult queryAvailableProperties(const QString &itemId, QList<PropertyInfo> &properties) override;
    HResult getItemProperties(const QString &itemId, const QList<quint32> &propertyIds, QList<Variant> &values,
                              QList<HResult> &errors) override;
    HResult lookupItemIds(const QString &itemId, const QList<quint32> &propertyIds, QStringList &newItemIds,
                          QList<HResult> &errors) override;

    // Simulator side.
    QList<std::shared_ptr<SimGroup>> groups() const { return m_groups.values(); }
    Session *session() { return &m_session; }
    SimDevice *device() const { return m_device.get(); }
    // Notifies the advised shutdown sinks with the given reason.
    void sendShutdown(const QString &reason);

private:
    // Resolves an item ID to a node of the device's model, reporting failure through the HResult
    // and leaving the node for the caller.
    HResult lookupItem(const QString &itemId, Node *&node) const;

    std::shared_ptr<SimDevice> m_device;
    QMap<quint32, std::shared_ptr<SimGroup>> m_groups;
    // Group handles start at 1 and only grow, so a removed group's handle is not reused by
    // addGroup before the counter wraps.
    quint32 m_nextGroupHandle = 1;
    Session m_session;
    // Current browse position for the BrowseServerAddressSpace calls, held as a raw pointer into
    // the device's model rather than owned.
    Node *m_position = nullptr;
    std::shared_ptr<SinkPoint<ShutdownSink>> m_shutdownPoint;
};

class OPCDA_EXPORT SimGroup final : public ItemMgt,
                                    public GroupStateMgt,
                                    public SyncIO2,
                                    public AsyncIO2,
                                    public ConnectionPointContainer,
                                    public std::enable_shared_from_this<SimGroup> {
public:
    // The server is held weakly because the server owns its groups strongly; a strong
    // back-reference would keep both alive forever.
    SimGroup(std::shared_ptr<SimDevice> device, std::weak_ptr<SimServer> server, GroupState state);

    std::shared_ptr<Unknown> queryInterface(InterfaceId id) override;

    // ItemMgt
    HResult addItems(const QList<ItemDef> &items, QList<ItemResult> &results, QList<HResult> &errors) override;
    HResult validateItems(const QList<ItemDef> &items, QList<ItemResult> &results, QList<HResult> &errors) override;
    HResult removeItems(const QList<quint32> &serverHandles, QList<HResult> &errors) override;
    HResult setActiveState(const QList<quint32> &serverHandles, bool active, QList<HResult> &errors) override;
    HResult setDatatypes(const QList<quint32> &serverHandles, const QList<quint16> &requestedTypes,
                         QList<HResult> &errors) override;

    // GroupStateMgt
    HResult getState(GroupState &state) override;
    HResult setState(const GroupStateChange &change, quint32 &revisedUpdateRate) override;
    HResult setName(const QString &name) override;

    // SyncIO2
    HResult read(DataSource source, const QList<quint32> &serverHandles, QList<ItemState> &values,
                 QList<HResult> &errors) override;
    HResult write(const QList<quint32> &serverHandles, const QList<Variant> &values, QList<HResult> &errors) override;
    HResult readMaxAge(const QList<quint32> &serverHandles, const QList<quint32> &maxAges, QList<ItemValue> &values,
                       QList<HResult> &errors) override;
    HResult writeVqt(const QList<quint32> &serverHandles, const QList<ItemVqt> &values,
                     QList<HResult> &errors) override;

    // AsyncIO2
    HResult read(const QList<quint32> &serverHandles, quint32 transactionId, quint32 &cancelId,
                 QList<HResult> &errors) override;
    HResult write(const QList<quint32> &serverHandles, const QList<Variant> &values, quint32 transactionId,
                  quint32 &cancelId, QList<HResult> &errors) override;
    HResult refresh2(DataSource source, quint32 transactionId, quint32 &cancelId) override;
    HResult cancel2(quint32 cancelId) override;
    HResult setEnable(bool enable) override;
    HResult getEnable(bool &enable) override;

    // ConnectionPointContainer
    HResult findConnectionPoint(InterfaceId sinkKind, std::shared_ptr<ConnectionPoint> &point) override;

    // Simulator side.
    const GroupState &state() const { return m_state; }
    void markRemoved();
    // Lets the simulator skip groups its server has already dropped while it still holds them.
    bool isRemoved() const { return m_removed; }
    // Called by the device's tick: reports changes when the group's period is due.
    void tick(qint64 nowMs);

private:
    // Per-item record stored in m_items under its server handle; the last* fields keep what the
    // item last showed so a later report can tell what changed.
    struct Item {
        quint32 clientHandle = 0;
        Node *node = nullptr;
        quint16 requestedType = 0;
        bool active = true;
        // True until the item's first value goes out; m_initialHint counts such items to size the
        // next report.
        bool needInitial = true;
        quint64 lastSerial = 0;
        Variant lastValue;
        quint16 lastQuality = 0;
    };
    HResult checkItem(const ItemDef &def, Node *&node, ItemResult &result) const;
    // Builds the value, quality and timestamp the client would get for this item right now.
    ItemState currentState(const Item &item) const;
    enum class Mode { Direct, Queued, Delayable };
    // Collects what changed (or everything with all) and hands it to the sink.
    void report(bool all, quint32 transactionId, Mode mode);
    void scheduleFlush();
    void deliver(std::function<void(DataCallback &, quint32 clientGroup)> call, Mode mode);
    Session *session() const;
    HResult dead() const { return E_FAIL; }

    std::shared_ptr<SimDevice> m_device;
    std::weak_ptr<SimServer> m_server;
    GroupState m_state;
    // Ordered by server handle, so reports and lookups walk items in the order they were added.
    std::map<quint32, Item> m_items;
    // Item handles, like cancel IDs below, start at 1 and increase for each new item.
    quint32 m_nextItemHandle = 1;
    quint32 m_nextCancelId = 1;
    // How many items wait for their first value since the last report: the room the next
    // report reserves.
    qsizetype m_initialHint = 0;
    // Time on the same clock as tick's nowMs at which the next periodic report is due.
    qint64 m_nextDueMs = 0;
    bool m_flushPosted = false;
    bool m_removed = false;
    // Async callbacks start enabled; setEnable and getEnable change and read this flag.
    bool m_asyncEnabled = true;
    // Connection point through which clients advise DataCallback sinks on this group.
    std::shared_ptr<SinkPoint<DataCallback>> m_dataPoint;
};

// Minimum update rate the simulator grants.
constexpr quint32 kMinUpdateRate = 10;

} // namespace opcda::sim
