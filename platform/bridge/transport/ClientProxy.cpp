// The proxies: a created server and its groups, each method one request and its reply.

#include "platform/bridge/transport/BridgeClient.h"
#include "platform/bridge/transport/ClientSession.h"

#include "platform/opcda/ServerRegistry.h"

#include <QSet>

namespace opcbridge {

using namespace opcda;
using classlib::Variant;

namespace {

// Key of the proxied object's id: invoke, the connection points and the create reply all use it.
const QString kObj = QStringLiteral("obj");

// Wire name of a sink kind; any other kind maps to an empty string, which findConnectionPoint
// treats as having no connection point.
QString sinkKindName(InterfaceId kind)
{
    return kind == InterfaceId::ShutdownSink   ? QStringLiteral("shutdown")
           : kind == InterfaceId::DataCallback ? QStringLiteral("data")
                                               : QString();
}

// Turns a reply's interface names into ids and drops names this side does not know. A value that
// is not an array yields an empty set, so the proxy then offers only Unknown.
QSet<InterfaceId> interfacesOf(const QCborValue &names)
{
    QSet<InterfaceId> out;
    for (const QCborValue &n : names.toArray()) {
        InterfaceId id;
        if (interfaceFromName(n.toString(), id))
            out.insert(id);
    }
    return out;
}

// A reply whose lists do not match the request would make callers index past the end.
HResult checked(HResult r, qsizetype expected, std::initializer_list<qsizetype> sizes)
{
    // A failed result is passed through untouched. On success each size must equal expected: for
    // expected 3 and sizes {3, 2} the result becomes E_FAIL.
    if (failed(r))
        return r;
    for (qsizetype s : sizes)
        if (s != expected)
            return E_FAIL;
    return r;
}

// Common base of the proxies. It holds the session, the server-side object id and the interfaces
// the server reported, and queryInterface answers only for those. It is a virtual base, so
// ProxyGroup and ProxyServer, as the most derived classes, construct it with the three-argument
// constructor.
class ProxyObject : public virtual Unknown {
public:
    // Lets ProxyContainer, which is never the most derived class here, compile without naming the
    // arguments; a virtual base is initialized by the most derived class.
    ProxyObject() = default;
    ProxyObject(std::shared_ptr<ClientSession> session, qint64 object, QSet<InterfaceId> offered)
        : m_session(std::move(session)), m_object(object), m_offered(std::move(offered))
    {
    }

protected:
    // Adds the object id to the arguments, overwriting any obj the caller set, and hands the
    // request to the session. reply is filled from the server's answer and the HResult is the
    // call's result.
    HResult invoke(const char *op, QCborMap args, QCborMap &reply)
    {
        args[kObj] = m_object;
        return m_session->call(QString::fromLatin1(op), std::move(args), reply);
    }
    // For ops whose reply carries nothing beyond the result.
    HResult invoke(const char *op, QCborMap args)
    {
        QCborMap reply;
        return invoke(op, std::move(args), reply);
    }
    // callOnConnection reads m_session through this friendship.
    friend HResult opcbridge::callOnConnection(const std::shared_ptr<Unknown> &, const QString &, QCborMap, QCborMap &);
    // Unknown is always offered, so queryInterface(Unknown) on a proxy never returns null.
    bool offers(InterfaceId id) const { return id == InterfaceId::Unknown || m_offered.contains(id); }

    // Shared by a server proxy and every group proxy made from it, so they all talk over one
    // connection.
    std::shared_ptr<ClientSession> m_session;
    qint64 m_object = 0;
    QSet<InterfaceId> m_offered;
};

// A connection point with no server-side object of its own: it keeps the owner's id and the sink
// kind and sends both with each advise and unadvise.
class ProxyConnectionPoint final : public ConnectionPoint {
public:
    ProxyConnectionPoint(std::shared_ptr<ClientSession> session, qint64 object, InterfaceId kind)
        : m_session(std::move(session)), m_object(object), m_kind(kind)
    {
    }

    HResult advise(std::shared_ptr<Sink> sink, quint32 &cookie) override
    {
        // Zeroed first so every failure path leaves cookie at 0.
        cookie = 0;
        // The sink stays here; only its kind is checked before the server hears of it.
        const bool fits = m_kind == InterfaceId::ShutdownSink ? bool(std::dynamic_pointer_cast<ShutdownSink>(sink))
                                                              : bool(std::dynamic_pointer_cast<DataCallback>(sink));
        if (!fits)
            return CONNECT_E_CANNOTCONNECT;
        QCborMap args;
        args[kObj] = m_object;
        args[QStringLiteral("kind")] = sinkKindName(m_kind);
        QCborMap reply;
        const HResult r = m_session->call(QStringLiteral("advise"), args, reply);
        if (failed(r))
            return r;
        // The server picks the cookie; a missing or non-integer value reads as 0.
        cookie = toUInt32(reply.value(QStringLiteral("cookie")));
        // The sink is registered with the session only after the server accepted it, under the
        // pair of object id and cookie, so a refused advise leaves nothing behind.
        m_session->addSink(m_object, cookie, std::move(sink));
        return r;
    }

    HResult unadvise(quint32 cookie) override
    {
        // Whatever the server says, this sink hears nothing more.
        m_session->removeSink(m_object, cookie);
        QCborMap args;
        args[kObj] = m_object;
        args[QStringLiteral("kind")] = sinkKindName(m_kind);
        args[QStringLiteral("cookie")] = cookie;
        QCborMap reply;
        return m_session->call(QStringLiteral("unadvise"), args, reply);
    }

private:
    std::shared_ptr<ClientSession> m_session;
    qint64 m_object;
    InterfaceId m_kind;
};

// Adds connection-point lookup to both proxies; ProxyObject is a virtual base here, so its state
// is set directly by ProxyGroup or ProxyServer.
class ProxyContainer : public ConnectionPointContainer, public virtual ProxyObject {
public:
    HResult findConnectionPoint(InterfaceId sinkKind, std::shared_ptr<ConnectionPoint> &point) override
    {
        point.reset();
        // Kinds without a wire name are refused locally, without a request.
        if (sinkKindName(sinkKind).isEmpty())
            return CONNECT_E_NOCONNECTION;
        QCborMap args;
        args[QStringLiteral("kind")] = sinkKindName(sinkKind);
        const HResult r = invoke("findConnectionPoint", args);
        if (failed(r))
            return r;
        // The point shares the session and this object's id. It is made only after the server
        // confirmed it has such a point.
        point = std::make_shared<ProxyConnectionPoint>(m_session, m_object, sinkKind);
        return r;
    }
};

// Proxy of one group on the server. Every interface is served by this one object, each method
// sends one request named after the operation, and the methods returning lists check their lengths
// against the request.
class ProxyGroup final : public ItemMgt,
                         public GroupStateMgt,
                         public SyncIO2,
                         public AsyncIO2,
                         public ProxyContainer,
                         public std::enable_shared_from_this<ProxyGroup> {
public:
    ProxyGroup(std::shared_ptr<ClientSession> session, qint64 object, QSet<InterfaceId> offered)
        : ProxyObject(std::move(session), object, std::move(offered))
    {
    }
    // A destructor cannot report a result, so the release is posted without reading a reply. This
    // also runs when addGroup discards a proxy that lacks ItemMgt, which releases that group on
    // the server.
    ~ProxyGroup() override
    {
        QCborMap args;
        args[kObj] = m_object;
        m_session->post(QStringLiteral("release"), args);
    }

    // Every offered id yields this same object, cast to ItemMgt. An id missing from the server's
    // interface list gives null even though the class implements it.
    std::shared_ptr<Unknown> queryInterface(InterfaceId id) override
    {
        if (!offers(id))
            return nullptr;
        return std::static_pointer_cast<ItemMgt>(shared_from_this());
    }

    // ItemMgt
    HResult addItems(const QList<ItemDef> &items, QList<ItemResult> &results, QList<HResult> &errors) override
    {
        return defineItems("addItems", items, results, errors);
    }
    HResult validateItems(const QList<ItemDef> &items, QList<ItemResult> &results, QList<HResult> &errors) override
    {
        return defineItems("validateItems", items, results, errors);
    }
    HResult removeItems(const QList<quint32> &handles, QList<HResult> &errors) override
    {
        QCborMap args;
        args[QStringLiteral("handles")] = encodeUInts(handles);
        return errorsOnly("removeItems", args, handles.size(), errors);
    }
    HResult setActiveState(const QList<quint32> &handles, bool active, QList<HResult> &errors) override
    {
        QCborMap args;
        args[QStringLiteral("handles")] = encodeUInts(handles);
        args[QStringLiteral("active")] = active;
        return errorsOnly("setActiveState", args, handles.size(), errors);
    }
    HResult setDatatypes(const QList<quint32> &handles, const QList<quint16> &types, QList<HResult> &errors) override
    {
        QCborMap args;
        args[QStringLiteral("handles")] = encodeUInts(handles);
        // Types go as a plain integer array; errors is checked against handles.size(), not against
        // the length of types.
        QCborArray t;
        for (quint16 x : types)
            t.append(x);
        args[QStringLiteral("types")] = t;
        return errorsOnly("setDatatypes", args, handles.size(), errors);
    }

    // GroupStateMgt
    HResult getState(GroupState &state) override
    {
        QCborMap reply;
        // state is overwritten only on success, so a failed call leaves the caller's value.
        const HResult r = invoke("getState", {}, reply);
        if (succeeded(r))
            state = decodeGroupState(reply.value(QStringLiteral("state")));
        return r;
    }
    HResult setState(const GroupStateChange &change, quint32 &revisedUpdateRate) override
    {
        QCborMap args;
        args[QStringLiteral("change")] = encodeStateChange(change);
        QCborMap reply;
        const HResult r = invoke("setState", args, reply);
        // Set even on failure; a reply without the field gives 0.
        revisedUpdateRate = toUInt32(reply.value(QStringLiteral("revisedUpdateRate")));
        return r;
    }
    HResult setName(const QString &name) override
    {
        QCborMap args;
        args[QStringLiteral("name")] = name;
        return invoke("setName", args);
    }

    // SyncIO2
    HResult read(DataSource source, const QList<quint32> &handles, QList<ItemState> &values,
                 QList<HResult> &errors) override
    {
        QCborMap args;
        // Enums travel as their numeric value.
        args[QStringLiteral("source")] = quint32(source);
        args[QStringLiteral("handles")] = encodeUInts(handles);
        QCborMap reply;
        HResult r = invoke("syncRead", args, reply);
        // Both lists are decoded before the result is looked at; settle decides whether they are
        // kept.
        values = decodeList<ItemState>(reply.value(QStringLiteral("values")), decodeItemState);
        errors = decodeHResults(reply.value(QStringLiteral("errors")));
        return settle(r, handles.size(), values, errors);
    }
    HResult write(const QList<quint32> &handles, const QList<Variant> &values, QList<HResult> &errors) override
    {
        QCborMap args;
        args[QStringLiteral("handles")] = encodeUInts(handles);
        args[QStringLiteral("values")] = encodeVariants(values);
        return errorsOnly("syncWrite", args, handles.size(), errors);
    }
    HResult readMaxAge(const QList<quint32> &handles, const QList<quint32> &maxAges, QList<ItemValue> &values,
                       QList<HResult> &errors) override
    {
        QCborMap args;
        args[QStringLiteral("handles")] = encodeUInts(handles);
        args[QStringLiteral("maxAges")] = encodeUInts(maxAges);
        QCborMap reply;
        HResult r = invoke("syncReadMaxAge", args, reply);
        values = decodeList<ItemValue>(reply.value(QStringLiteral("values")), decodeItemValue);
        errors = decodeHResults(reply.value(QStringLiteral("errors")));
        return settle(r, handles.size(), values, errors);
    }
    HResult writeVqt(const QList<quint32> &handles, const QList<ItemVqt> &values, QList<HResult> &errors) override
    {
        QCborMap args;
        args[QStringLiteral("handles")] = encodeUInts(handles);
        args[QStringLiteral("values")] = encodeList(values, encodeItemVqt);
        return errorsOnly("syncWriteVqt", args, handles.size(), errors);
    }

    // AsyncIO2
    HResult read(const QList<quint32> &handles, quint32 transactionId, quint32 &cancelId,
                 QList<HResult> &errors) override
    {
        QCborMap args;
        args[QStringLiteral("handles")] = encodeUInts(handles);
        args[QStringLiteral("transactionId")] = transactionId;
        return withCancelId("asyncRead", args, handles.size(), cancelId, errors);
    }
    HResult write(const QList<quint32> &handles, const QList<Variant> &values, quint32 transactionId, quint32 &cancelId,
                  QList<HResult> &errors) override
    {
        QCborMap args;
        args[QStringLiteral("handles")] = encodeUInts(handles);
        args[QStringLiteral("values")] = encodeVariants(values);
        args[QStringLiteral("transactionId")] = transactionId;
        return withCancelId("asyncWrite", args, handles.size(), cancelId, errors);
    }
    HResult refresh2(DataSource source, quint32 transactionId, quint32 &cancelId) override
    {
        QCborMap args;
        args[QStringLiteral("source")] = quint32(source);
        args[QStringLiteral("transactionId")] = transactionId;
        QCborMap reply;
        const HResult r = invoke("refresh2", args, reply);
        // As in setState, cancelId is read whatever the result and is 0 when absent.
        cancelId = toUInt32(reply.value(QStringLiteral("cancelId")));
        return r;
    }
    HResult cancel2(quint32 cancelId) override
    {
        QCborMap args;
        args[QStringLiteral("cancelId")] = cancelId;
        return invoke("cancel2", args);
    }
    HResult setEnable(bool enable) override
    {
        QCborMap args;
        args[QStringLiteral("enable")] = enable;
        return invoke("setEnable", args);
    }
    HResult getEnable(bool &enable) override
    {
        QCborMap reply;
        const HResult r = invoke("getEnable", {}, reply);
        // A missing or non-boolean field reads as false.
        enable = reply.value(QStringLiteral("enable")).toBool();
        return r;
    }

private:
    // Decides what a list-returning call reports. A disconnection, a timeout or a failure with no
    // values returns r at once. Otherwise a success whose lists differ from n becomes E_FAIL,
    // while a failure keeps its code. Lists are cleared only when the result failed and a length
    // is wrong, so a failed reply with n values and n errors keeps its per-item detail.
    template <class T> static HResult settle(HResult r, qsizetype n, QList<T> &values, QList<HResult> &errors)
    {
        // In these cases errors is left as decoded.
        if (r == RPC_E_DISCONNECTED || r == RPC_E_TIMEOUT || (failed(r) && values.isEmpty()))
            return r;
        r = checked(r, n, {values.size(), errors.size()});
        // Example: for n = 3, a success with 3 values and 2 errors gives E_FAIL and both lists
        // empty. A failure with 2 values keeps its code and also empties them.
        if (failed(r) && (values.size() != n || errors.size() != n)) {
            values.clear();
            errors.clear();
        }
        return r;
    }
    // addItems and validateItems share one wire shape: item definitions go in, and results and
    // errors come out, both expected to match items.size().
    HResult defineItems(const char *op, const QList<ItemDef> &items, QList<ItemResult> &results, QList<HResult> &errors)
    {
        QCborMap args;
        args[QStringLiteral("items")] = encodeList(items, encodeItemDef);
        QCborMap reply;
        const HResult r = invoke(op, args, reply);
        results = decodeList<ItemResult>(reply.value(QStringLiteral("results")), decodeItemResult);
        errors = decodeHResults(reply.value(QStringLiteral("errors")));
        return settle(r, items.size(), results, errors);
    }
    // For ops that answer only per-handle errors. The length is checked only on success, so after
    // a failure errors may hold any number of entries and callers must not index it by handle.
    HResult errorsOnly(const char *op, const QCborMap &args, qsizetype n, QList<HResult> &errors)
    {
        QCborMap reply;
        HResult r = invoke(op, args, reply);
        errors = decodeHResults(reply.value(QStringLiteral("errors")));
        if (succeeded(r) && errors.size() != n) {
            errors.clear();
            return E_FAIL;
        }
        return r;
    }
    // As errorsOnly, plus the cancel id, which is read before the result is checked and is 0 when
    // absent.
    HResult withCancelId(const char *op, const QCborMap &args, qsizetype n, quint32 &cancelId, QList<HResult> &errors)
    {
        QCborMap reply;
        HResult r = invoke(op, args, reply);
        cancelId = toUInt32(reply.value(QStringLiteral("cancelId")));
        errors = decodeHResults(reply.value(QStringLiteral("errors")));
        if (succeeded(r) && errors.size() != n) {
            errors.clear();
            return E_FAIL;
        }
        return r;
    }
};

// Proxy of the created server. All its interfaces are served by this one object, which
// queryInterface casts to Server, and the groups it adds share its session.
class ProxyServer final : public Server,
                          public ItemProperties,
                          public BrowseServerAddressSpace,
                          public Browse,
                          public ItemIO,
                          public ProxyContainer,
                          public std::enable_shared_from_this<ProxyServer> {
public:
    ProxyServer(std::shared_ptr<ClientSession> session, qint64 object, QSet<InterfaceId> offered)
        : ProxyObject(std::move(session), object, std::move(offered))
    {
    }

    std::shared_ptr<Unknown> queryInterface(InterfaceId id) override
    {
        if (!offers(id))
            return nullptr;
        return std::static_pointer_cast<Server>(shared_from_this());
    }

    // Server
    HResult addGroup(const AddGroupRequest &request, quint32 &serverGroupHandle, quint32 &revisedUpdateRate,
                     std::shared_ptr<ItemMgt> &group) override
    {
        // Cleared first so any failure leaves group null.
        group.reset();
        QCborMap args;
        args[QStringLiteral("name")] = request.name;
        args[QStringLiteral("active")] = request.active;
        args[QStringLiteral("requestedUpdateRate")] = request.requestedUpdateRate;
        args[QStringLiteral("clientGroupHandle")] = request.clientGroupHandle;
        args[QStringLiteral("timeBias")] = request.timeBias;
        args[QStringLiteral("percentDeadband")] = double(request.percentDeadband);
        args[QStringLiteral("localeId")] = request.localeId;
        QCborMap reply;
        const HResult r = invoke("addGroup", args, reply);
        // Both values are filled before the result is checked, and are 0 when absent.
        serverGroupHandle = toUInt32(reply.value(QStringLiteral("serverGroupHandle")));
        revisedUpdateRate = toUInt32(reply.value(QStringLiteral("revisedUpdateRate")));
        if (failed(r))
            return r;
        const QCborValue obj = reply.value(QStringLiteral("group"));
        // The group id must be a CBOR integer; a float or missing value is refused rather than
        // truncated.
        if (!obj.isInteger())
            return E_FAIL;
        auto proxy = std::make_shared<ProxyGroup>(m_session, toInt64(obj),
                                                  interfacesOf(reply.value(QStringLiteral("interfaces"))));
        group = proxy->query<ItemMgt>();
        // If the server did not list ItemMgt, query gives null. The proxy is then dropped here,
        // posting its release, and E_NOINTERFACE is returned.
        return group ? r : E_NOINTERFACE;
    }
    HResult removeGroup(quint32 serverGroupHandle, bool force) override
    {
        QCborMap args;
        args[QStringLiteral("serverGroupHandle")] = serverGroupHandle;
        args[QStringLiteral("force")] = force;
        return invoke("removeGroup", args);
    }
    HResult getStatus(ServerStatus &status) override
    {
        QCborMap reply;
        const HResult r = invoke("getStatus", {}, reply);
        if (succeeded(r))
            status = decodeStatus(reply.value(QStringLiteral("status")));
        return r;
    }
    HResult getErrorString(HResult error, quint32 localeId, QString &text) override
    {
        QCborMap args;
        args[QStringLiteral("error")] = error;
        args[QStringLiteral("localeId")] = localeId;
        QCborMap reply;
        const HResult r = invoke("getErrorString", args, reply);
        // text is read whatever the result; it is empty when absent.
        text = reply.value(QStringLiteral("text")).toString();
        return r;
    }

    // ItemIO
    HResult read(const QStringList &itemIds, const QList<quint32> &maxAges, QList<ItemValue> &values,
                 QList<HResult> &errors) override
    {
        QCborMap args;
        args[QStringLiteral("itemIds")] = encodeStrings(itemIds);
        args[QStringLiteral("maxAges")] = encodeUInts(maxAges);
        QCborMap reply;
        HResult r = invoke("itemRead", args, reply);
        values = decodeList<ItemValue>(reply.value(QStringLiteral("values")), decodeItemValue);
        errors = decodeHResults(reply.value(QStringLiteral("errors")));
        // Server-level item access does not use settle. Sizes are compared with itemIds only on
        // success, and a failure returns the lists as decoded.
        if (succeeded(r) && (values.size() != itemIds.size() || errors.size() != itemIds.size())) {
            values.clear();
            errors.clear();
            r = E_FAIL;
        }
        return r;
    }
    HResult writeVqt(const QStringList &itemIds, const QList<ItemVqt> &values, QList<HResult> &errors) override
    {
        QCborMap args;
        args[QStringLiteral("itemIds")] = encodeStrings(itemIds);
        args[QStringLiteral("values")] = encodeList(values, encodeItemVqt);
        QCborMap reply;
        HResult r = invoke("itemWriteVqt", args, reply);
        errors = decodeHResults(reply.value(QStringLiteral("errors")));
        if (succeeded(r) && errors.size() != itemIds.size()) {
            errors.clear();
            r = E_FAIL;
        }
        return r;
    }

    // Browse
    HResult getProperties(const QStringList &itemIds, bool returnPropertyValues, const QList<quint32> &propertyIds,
                          QList<ElementProperties> &result) override
    {
        QCborMap args;
        args[QStringLiteral("itemIds")] = encodeStrings(itemIds);
        args[QStringLiteral("returnPropertyValues")] = returnPropertyValues;
        args[QStringLiteral("propertyIds")] = encodeUInts(propertyIds);
        QCborMap reply;
        HResult r = invoke("getProperties", args, reply);
        result = decodeList<ElementProperties>(reply.value(QStringLiteral("result")), decodeElementProperties);
        // On success one ElementProperties is required per item id.
        if (succeeded(r) && result.size() != itemIds.size()) {
            result.clear();
            r = E_FAIL;
        }
        return r;
    }
    HResult browse(const BrowseRequest &request, QString &continuationPoint, bool &moreElements,
                   QList<BrowseElement> &elements) override
    {
        QCborMap args;
        args[QStringLiteral("request")] = encodeBrowseRequest(request);
        QCborMap reply;
        const HResult r = invoke("browse", args, reply);
        continuationPoint = reply.value(QStringLiteral("continuationPoint")).toString();
        moreElements = reply.value(QStringLiteral("moreElements")).toBool();
        // No length check here: the server decides how many elements one browse returns, with
        // moreElements and continuationPoint telling whether more follow.
        elements = decodeList<BrowseElement>(reply.value(QStringLiteral("elements")), decodeBrowseElement);
        return r;
    }

    // BrowseServerAddressSpace
    HResult queryOrganization(NamespaceType &type) override
    {
        QCborMap reply;
        const HResult r = invoke("queryOrganization", {}, reply);
        // A missing or non-integer type reads as Hierarchical.
        type = NamespaceType(toUInt32(reply.value(QStringLiteral("type")), quint32(NamespaceType::Hierarchical)));
        return r;
    }
    HResult changeBrowsePosition(BrowseDirection direction, const QString &name) override
    {
        QCborMap args;
        args[QStringLiteral("direction")] = quint32(direction);
        args[QStringLiteral("name")] = name;
        return invoke("changeBrowsePosition", args);
    }
    HResult browseOpcItemIds(BrowseType type, const QString &filter, quint16 dataTypeFilter, quint32 accessRightsFilter,
                             QStringList &names) override
    {
        QCborMap args;
        args[QStringLiteral("type")] = quint32(type);
        args[QStringLiteral("filter")] = filter;
        args[QStringLiteral("dataTypeFilter")] = dataTypeFilter;
        args[QStringLiteral("accessRightsFilter")] = accessRightsFilter;
        QCborMap reply;
        const HResult r = invoke("browseOpcItemIds", args, reply);
        // The number of names is up to the server and is not checked.
        names = decodeStrings(reply.value(QStringLiteral("names")));
        return r;
    }
    HResult getItemId(const QString &itemDataId, QString &itemId) override
    {
        QCborMap args;
        args[QStringLiteral("itemDataId")] = itemDataId;
        QCborMap reply;
        const HResult r = invoke("getItemId", args, reply);
        itemId = reply.value(QStringLiteral("itemId")).toString();
        return r;
    }
    HResult browseAccessPaths(const QString &itemId, QStringList &accessPaths) override
    {
        QCborMap args;
        args[QStringLiteral("itemId")] = itemId;
        QCborMap reply;
        const HResult r = invoke("browseAccessPaths", args, reply);
        accessPaths = decodeStrings(reply.value(QStringLiteral("accessPaths")));
        return r;
    }

    // ItemProperties
    HResult queryAvailableProperties(const QString &itemId, QList<PropertyInfo> &properties) override
    {
        QCborMap args;
        args[QStringLiteral("itemId")] = itemId;
        QCborMap reply;
        const HResult r = invoke("queryAvailableProperties", args, reply);
        properties = decodeList<PropertyInfo>(reply.value(QStringLiteral("properties")), decodePropertyInfo);
        return r;
    }
    HResult getItemProperties(const QString &itemId, const QList<quint32> &propertyIds, QList<Variant> &values,
                              QList<HResult> &errors) override
    {
        QCborMap args;
        args[QStringLiteral("itemId")] = itemId;
        args[QStringLiteral("propertyIds")] = encodeUInts(propertyIds);
        QCborMap reply;
        HResult r = invoke("getItemProperties", args, reply);
        values = decodeVariants(reply.value(QStringLiteral("values")));
        errors = decodeHResults(reply.value(QStringLiteral("errors")));
        // On success, values and errors must each have one entry per requested property id.
        if (succeeded(r) && (values.size() != propertyIds.size() || errors.size() != propertyIds.size())) {
            values.clear();
            errors.clear();
            r = E_FAIL;
        }
        return r;
    }
    HResult lookupItemIds(const QString &itemId, const QList<quint32> &propertyIds, QStringList &newItemIds,
                          QList<HResult> &errors) override
    {
        QCborMap args;
        args[QStringLiteral("itemId")] = itemId;
        args[QStringLiteral("propertyIds")] = encodeUInts(propertyIds);
        QCborMap reply;
        HResult r = invoke("lookupItemIds", args, reply);
        // New item ids come back under itemIds, one per property id, checked on success only.
        newItemIds = decodeStrings(reply.value(QStringLiteral("itemIds")));
        errors = decodeHResults(reply.value(QStringLiteral("errors")));
        if (succeeded(r) && (newItemIds.size() != propertyIds.size() || errors.size() != propertyIds.size())) {
            newItemIds.clear();
            errors.clear();
            r = E_FAIL;
        }
        return r;
    }
};

} // namespace

// Creates a server through a remote bridge. It validates the arguments, opens a new session of its
// own, asks for the server by progId or clsid, and wraps the returned id in a ProxyServer. result
// holds the reason whenever null is returned.
std::shared_ptr<Unknown> createRemoteServer(const QString &host, quint16 port, const QString &progId,
                                            const QUuid &clsid, const BridgeSettings &settings, HResult &result)
{
    // A progId or a non-null clsid is enough; an empty host or port 0 is refused before any
    // connection is made.
    if (host.isEmpty() || port == 0 || (progId.isEmpty() && clsid.isNull())) {
        result = E_INVALIDARG;
        return nullptr;
    }
    // Each created server gets its own session; the groups made from it reuse that session through
    // ProxyObject.
    auto session = std::make_shared<ClientSession>(settings);
    result = session->open(host, port);
    if (failed(result))
        return nullptr;
    QCborMap args;
    args[QStringLiteral("progId")] = progId;
    // progId is always sent, even when empty; the clsid is sent only when set, in its braced
    // string form.
    if (!clsid.isNull())
        args[QStringLiteral("clsid")] = clsid.toString(QUuid::WithBraces);
    QCborMap reply;
    result = session->call(QStringLiteral("create"), args, reply);
    if (failed(result))
        return nullptr;
    const QCborValue obj = reply.value(kObj);
    if (!obj.isInteger()) {
        result = E_FAIL;
        return nullptr;
    }
    // The proxy now holds the session, so the session lives as long as the server proxy or any of
    // its groups.
    auto proxy =
        std::make_shared<ProxyServer>(session, toInt64(obj), interfacesOf(reply.value(QStringLiteral("interfaces"))));
    // offers(Unknown) holds for every proxy, so this never gives null; the result is the proxy
    // itself as a Server pointer.
    auto unknown = proxy->queryInterface(InterfaceId::Unknown);
    return unknown;
}

// Sends any op over the connection behind a proxy. Unlike invoke, no obj is added, so args go out
// exactly as given. An object that is not a proxy gets E_NOINTERFACE.
HResult callOnConnection(const std::shared_ptr<Unknown> &object, const QString &op, QCborMap args, QCborMap &reply)
{
    auto proxy = std::dynamic_pointer_cast<ProxyObject>(object);
    if (!proxy)
        return E_NOINTERFACE;
    auto session = proxy->m_session;
    return session->call(op, std::move(args), reply);
}

// Makes ServerRegistry create objects on named hosts through this bridge. Settings are read from
// the machine store at each creation, so a changed token or port applies to the next one, and
// every host is reached on the same configured port.
void installRemoteCreator()
{
    ServerRegistry::instance().setRemoteCreator(
        [](const QString &host, const ServerClassInfo &info, HResult &result) -> std::shared_ptr<Unknown> {
            const BridgeSettings settings = BridgeSettings::fromMachine();
            return createRemoteServer(host, settings.port, info.progId, info.clsid, settings, result);
        });
}

void removeRemoteCreator()
{
    ServerRegistry::instance().setRemoteCreator(nullptr);
}

} // namespace opcbridge
