/*
 * Implements one client connection (SimServer) and its groups (SimGroup) over the shared
 * SimDevice, which holds the address space, values, faults and call counts. A connection keeps its
 * own browse position, logon session, groups keyed by server handle, and a shutdown connection
 * point; item lookups, reads and writes pass through to the device with this connection's session.
 * A group keeps its items keyed by server handle and remembers, per item, the last serial, value
 * and quality it sent. Callbacks go out through deliver: either directly, or posted via
 * SimDevice::post and re-checked against a weak pointer when they run. The device's tick() drives
 * periodic reports; scheduleFlush sends values promptly when items or groups become active. After
 * markRemoved (on RemoveGroup or when the connection is destroyed), a group answers dead() and
 * delivers nothing more.
 */
#include "SimServer.h"

#include "ValueConvert.h"

#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"

#include <QRegularExpression>

namespace opcda::sim {

using namespace classlib;

namespace {

// The six standard properties, in the order every item lists them, before any extra properties of
// its own.
const QList<quint32> kStandardProperties = {property::DataType,  property::Value,        property::Quality,
                                            property::TimeStamp, property::AccessRights, property::Description};

// An id outside the six standard ones gets an empty description here, so an extra property of that
// id without its own description has none.
QString standardDescription(quint32 id)
{
    switch (id) {
    case property::DataType:
        return QStringLiteral("Item Canonical DataType");
    case property::Value:
        return QStringLiteral("Item Value");
    case property::Quality:
        return QStringLiteral("Item Quality");
    case property::TimeStamp:
        return QStringLiteral("Item Timestamp");
    case property::AccessRights:
        return QStringLiteral("Item Access Rights");
    case property::Description:
        return QStringLiteral("Item Description");
    default:
        return QString();
    }
}

// Extra ids follow in ascending key order (QMap). An extra keyed by a standard id keeps that id's
// standard place and is not listed twice.
QList<quint32> availableProperties(const Node *node)
{
    QList<quint32> ids = kStandardProperties;
    for (auto it = node->properties.cbegin(); it != node->properties.cend(); ++it) {
        if (!ids.contains(it.key()))
            ids.append(it.key());
    }
    return ids;
}

// The value of one property of an item; OPC_E_INVALID_PID when it has none.
HResult propertyValue(const Node *node, quint32 id, ItemProperty &out)
{
    // No property is an item of its own, so the item id is always left empty.
    out.propertyId = id;
    out.itemId.clear();
    auto extra = node->properties.constFind(id);
    // An extra property overrides the standard one of the same id, except Value, which always
    // comes from the node so that it tracks the live value and the read right.
    if (extra != node->properties.cend() && id != property::Value) {
        out.value = extra->value;
        out.dataType = extra->value.type();
        out.description = extra->description.isEmpty() ? standardDescription(id) : extra->description;
        return S_OK;
    }
    out.description = standardDescription(id);
    switch (id) {
    case property::DataType:
        out.value = Variant::fromInt(node->type, VT_I2);
        break;
    case property::Value:
        // An unreadable item answers OPC_E_BADRIGHTS; the description is already filled, and the
        // value is left as the caller had it.
        if (!(node->access & access::Readable))
            return OPC_E_BADRIGHTS;
        out.value = node->value;
        break;
    case property::Quality:
        out.value = Variant::fromInt(node->quality, VT_I2);
        break;
    case property::TimeStamp:
        out.value = Variant::fromDate(fileTimeToLocalDateTime(node->timeStamp));
        break;
    case property::AccessRights:
        out.value = Variant::fromInt(node->access, VT_I4);
        break;
    case property::Description:
        out.value = Variant::fromString(node->description);
        break;
    default:
        return OPC_E_INVALID_PID;
    }
    // Value reports the item's canonical type rather than the variant's, so an item whose value is
    // still empty keeps its declared type.
    out.dataType = id == property::Value ? node->type : out.value.type();
    return S_OK;
}

// Matches a wildcard filter case-insensitively; an empty filter matches every name.
bool matchesFilter(const QString &name, const QString &filter)
{
    if (filter.isEmpty())
        return true;
    const QRegularExpression re(
        QRegularExpression::wildcardToRegularExpression(filter, QRegularExpression::UnanchoredWildcardConversion),
        QRegularExpression::CaseInsensitiveOption);
    // The unanchored pattern can match inside the name, so the first match must span the whole
    // name. Example: filter "Ta*" on "Tank" matches all 4 characters and passes; filter "ank"
    // matches only 3 of "Tank" and fails.
    return re.match(name).hasMatch() && re.match(name).capturedLength() == name.size();
}

// S_OK only when every entry is exactly S_OK; any other code, including a success code such as
// S_FALSE, makes the whole call S_FALSE. An empty list gives S_OK.
HResult overall(const QList<HResult> &errors)
{
    for (HResult e : errors) {
        if (e != S_OK)
            return S_FALSE;
    }
    return S_OK;
}

} // namespace

// ---------------------------------------------------------------------------------------
// SimServer

SimServer::SimServer(std::shared_ptr<SimDevice> device)
    : m_device(std::move(device)), m_shutdownPoint(std::make_shared<SinkPoint<ShutdownSink>>(0))
{
    // Browsing starts at the root. The session is registered with the device so its logon takes
    // part in the users branch; the destructor ends it.
    m_position = m_device->root();
    m_device->m_sessions.append(&m_session);
}

SimServer::~SimServer()
{
    // Clients may still hold these groups: marking them removed drops their sinks and makes later
    // calls and posted callbacks do nothing.
    for (const auto &g : std::as_const(m_groups))
        g->markRemoved();
    m_device->endSession(&m_session);
}

// Withheld interfaces are refused first. Every offered interface is this same object, returned as
// an aliasing pointer that shares this object's ownership.
std::shared_ptr<Unknown> SimServer::queryInterface(InterfaceId id)
{
    if (m_device->faults().withheld.contains(id))
        return nullptr;
    switch (id) {
    case InterfaceId::Unknown:
    case InterfaceId::Server:
    case InterfaceId::ItemProperties:
    case InterfaceId::BrowseServerAddressSpace:
    case InterfaceId::Browse:
    case InterfaceId::ItemIO:
    case InterfaceId::ConnectionPointContainer: {
        auto self = shared_from_this();
        return std::shared_ptr<Unknown>(self, static_cast<Unknown *>(self.get()));
    }
    default:
        return nullptr;
    }
}

HResult SimServer::addGroup(const AddGroupRequest &request, quint32 &serverGroupHandle, quint32 &revisedUpdateRate,
                            std::shared_ptr<ItemMgt> &group)
{
    m_device->count("AddGroup");
    serverGroupHandle = 0;
    revisedUpdateRate = 0;
    group.reset();
    // Counted before the fault is checked, so refused calls still appear in callCount("AddGroup").
    if (m_device->consume(m_device->faults().refuseAddGroup))
        return m_device->faults().addGroupError;
    QString name = request.name;
    // An unnamed group takes the first free "GroupN" counting from 1; with Group1 and Group2 taken
    // it becomes Group3.
    if (name.isEmpty()) {
        int n = 1;
        do
            name = QStringLiteral("Group%1").arg(n++);
        while (std::any_of(m_groups.cbegin(), m_groups.cend(), [&](const auto &g) { return g->state().name == name; }));
    } else {
        for (const auto &g : std::as_const(m_groups)) {
            if (g->state().name == name)
                return OPC_E_DUPLICATENAME;
        }
    }
    GroupState state;
    state.name = name;
    state.active = request.active;
    // Rates below kMinUpdateRate are raised to it, and the call then answers OPC_S_UNSUPPORTEDRATE
    // with the raised rate in revisedUpdateRate.
    state.updateRate = qMax(request.requestedUpdateRate, kMinUpdateRate);
    state.clientGroupHandle = request.clientGroupHandle;
    // Handles come from a per-connection counter, so a removed group's handle is not handed out
    // again by this connection.
    state.serverGroupHandle = m_nextGroupHandle++;
    state.timeBias = request.timeBias;
    state.percentDeadband = request.percentDeadband;
    state.localeId = request.localeId;
    auto g = std::make_shared<SimGroup>(m_device, weak_from_this(), state);
    m_groups.insert(state.serverGroupHandle, g);
    m_device->scheduleTimer();
    serverGroupHandle = state.serverGroupHandle;
    revisedUpdateRate = state.updateRate;
    group = std::static_pointer_cast<ItemMgt>(g);
    return state.updateRate == request.requestedUpdateRate ? S_OK : OPC_S_UNSUPPORTEDRATE;
}

HResult SimServer::removeGroup(quint32 serverGroupHandle, bool force)
{
    m_device->count("RemoveGroup");
    // take() removes the group from the map whether or not the answer is OPC_S_INUSE; g itself is
    // one of the references counted below.
    auto g = m_groups.take(serverGroupHandle);
    if (!g)
        return E_INVALIDARG;
    g->markRemoved();
    // Others still hold it: removed anyway, as asked, or reported in use.
    return (!force && g.use_count() > 1) ? OPC_S_INUSE : S_OK;
}

HResult SimServer::getStatus(ServerStatus &status)
{
    m_device->count("GetStatus");
    SimFaults &f = m_device->faults();
    if (m_device->consume(f.failGetStatus))
        return f.getStatusError;
    // Fields not set here keep their defaults. groupCount counts this connection's groups only,
    // and the state is the one the test set in the faults.
    status = ServerStatus();
    status.startTime = m_device->m_startTime;
    status.currentTime = fileTimeNow();
    status.lastUpdateTime = status.currentTime;
    status.serverState = f.serverState;
    status.groupCount = quint32(m_groups.size());
    status.majorVersion = 1;
    status.vendorInfo = m_device->m_vendor;
    return S_OK;
}

// The locale is ignored; the text is the code's symbolic name, and the call answers S_OK for any
// code.
HResult SimServer::getErrorString(HResult error, quint32, QString &text)
{
    text = hresultName(error);
    return S_OK;
}

HResult SimServer::findConnectionPoint(InterfaceId sinkKind, std::shared_ptr<ConnectionPoint> &point)
{
    m_device->count("FindConnectionPoint");
    // Shutdown sinks are the only kind this object offers a connection point for.
    if (sinkKind == InterfaceId::ShutdownSink) {
        point = m_shutdownPoint;
        return S_OK;
    }
    point.reset();
    return CONNECT_E_NOCONNECTION;
}

void SimServer::sendShutdown(const QString &reason)
{
    // One posted, non-delayable call per sink, so it is not held back by answerDelayMs. When it
    // runs, a connection released meanwhile drops it, and the sink is looked up again by its
    // cookie, so a sink unadvised in the meantime hears nothing.
    std::weak_ptr<SimServer> weak = weak_from_this();
    for (auto it = m_shutdownPoint->sinks().cbegin(); it != m_shutdownPoint->sinks().cend(); ++it) {
        const quint32 cookie = it.key();
        m_device->post(
            [weak, cookie, reason] {
                auto self = weak.lock();
                if (!self)
                    return;
                auto sink = self->m_shutdownPoint->sinks().value(cookie);
                if (sink)
                    sink->shutdownRequest(reason);
            },
            false);
    }
}

HResult SimServer::lookupItem(const QString &itemId, Node *&node) const
{
    node = nullptr;
    const QChar sep = m_device->separator();
    // A syntax check that tells malformed ids from unknown ones. With separator '\\', "A\\\\B",
    // "\\A" and "A\\" are OPC_E_INVALIDITEMID, while a well-formed id not in the index is
    // OPC_E_UNKNOWNITEMID.
    if (itemId.isEmpty() || itemId.startsWith(sep) || itemId.endsWith(sep) || itemId.contains(QString(sep) + sep))
        return OPC_E_INVALIDITEMID;
    node = m_device->findItem(itemId);
    return node ? S_OK : OPC_E_UNKNOWNITEMID;
}

HResult SimServer::read(const QStringList &itemIds, const QList<quint32> &maxAges, QList<ItemValue> &values,
                        QList<HResult> &errors)
{
    m_device->count("ItemIO.Read");
    values.clear();
    errors.clear();
    // maxAges may be empty; when given, it must have one entry per id. Its values are not
    // consulted: each read takes the item's current value.
    if (itemIds.isEmpty() || (!maxAges.isEmpty() && maxAges.size() != itemIds.size()))
        return E_INVALIDARG;
    for (const QString &id : itemIds) {
        Node *node;
        ItemValue v;
        HResult e = lookupItem(id, node);
        // A failed entry still appends a default value, so values and errors stay aligned with
        // itemIds.
        if (succeeded(e))
            e = m_device->readItem(node, v);
        values.append(v);
        errors.append(e);
    }
    return overall(errors);
}

HResult SimServer::writeVqt(const QStringList &itemIds, const QList<ItemVqt> &vqts, QList<HResult> &errors)
{
    m_device->count("ItemIO.WriteVQT");
    errors.clear();
    if (itemIds.isEmpty() || vqts.size() != itemIds.size())
        return E_INVALIDARG;
    for (qsizetype i = 0; i < itemIds.size(); ++i) {
        Node *node;
        HResult e = lookupItem(itemIds[i], node);
        if (succeeded(e))
            e = m_device->writeItem(&m_session, node, vqts[i]);
        errors.append(e);
    }
    return overall(errors);
}

HResult SimServer::getProperties(const QStringList &itemIds, bool returnPropertyValues,
                                 const QList<quint32> &propertyIds, QList<ElementProperties> &result)
{
    m_device->count("GetProperties");
    result.clear();
    HResult answer = S_OK;
    for (const QString &id : itemIds) {
        ElementProperties props;
        Node *node;
        props.error = lookupItem(id, node);
        if (succeeded(props.error)) {
            // No ids asked for means every property the item has.
            const QList<quint32> ids = propertyIds.isEmpty() ? availableProperties(node) : propertyIds;
            for (quint32 pid : ids) {
                ItemProperty p;
                p.error = propertyValue(node, pid, p);
                // The value is cleared only after propertyValue has run, so per-property errors
                // are reported even when values are not wanted.
                if (!returnPropertyValues)
                    p.value = Variant();
                // Any property error marks the element S_FALSE, and any element that is not S_OK,
                // including an unknown item, makes the call answer S_FALSE.
                if (p.error != S_OK)
                    props.error = S_FALSE;
                props.properties.append(p);
            }
        }
        if (props.error != S_OK)
            answer = S_FALSE;
        result.append(props);
    }
    return answer;
}

HResult SimServer::browse(const BrowseRequest &request, QString &continuationPoint, bool &moreElements,
                          QList<BrowseElement> &elements)
{
    m_device->count("Browse");
    continuationPoint.clear();
    moreElements = false;
    elements.clear();
    Node *node = m_device->root();
    if (!request.itemId.isEmpty()) {
        Node *item;
        // lookupItem serves here only as the syntax check. findNode then resolves the id, and it
        // also finds branches, so a branch id can be browsed.
        const HResult syntax = lookupItem(request.itemId, item);
        if (syntax == OPC_E_INVALIDITEMID)
            return OPC_E_INVALIDITEMID;
        node = m_device->findNode(request.itemId);
        if (!node)
            return OPC_E_UNKNOWNITEMID;
    }
    qsizetype start = 0;
    // A continuation point is the decimal index of the child where the previous page stopped. A
    // value equal to the child count is accepted and yields an empty page.
    if (!request.continuationPoint.isEmpty()) {
        bool ok = false;
        start = request.continuationPoint.toLongLong(&ok);
        if (!ok || start < 0 || start > qsizetype(node->children.size()))
            return OPC_E_INVALIDCONTINUATIONPOINT;
    }
    for (qsizetype i = start; i < qsizetype(node->children.size()); ++i) {
        const Node *child = node->children[size_t(i)].get();
        if (request.filter == BrowseFilter::Branches && !child->hasChildren())
            continue;
        if (request.filter == BrowseFilter::Items && !child->isItem)
            continue;
        if (!matchesFilter(child->name, request.elementNameFilter))
            continue;
        // The limit is checked only when another passing child is found, so a continuation point
        // always names a child that passes the filters. Example: limit 2 with passing children A,
        // B and C returns A and B, with continuation "2" and moreElements true.
        if (request.maxElementsReturned > 0 && quint32(elements.size()) >= request.maxElementsReturned) {
            moreElements = true;
            continuationPoint = QString::number(i);
            break;
        }
        BrowseElement e;
        e.name = child->name;
        e.itemId = child->itemId;
        // A node can carry both flags: an item that also has children.
        e.flags = (child->hasChildren() ? browseflag::HasChildren : 0) | (child->isItem ? browseflag::IsItem : 0);
        if (child->isItem) {
            // Branches that are not items get no properties; items get either all of theirs or the
            // requested ids.
            const QList<quint32> ids = request.returnAllProperties ? availableProperties(child) : request.propertyIds;
            for (quint32 pid : ids) {
                ItemProperty p;
                p.error = propertyValue(child, pid, p);
                if (!request.returnPropertyValues)
                    p.value = Variant();
                if (p.error != S_OK)
                    e.properties.error = S_FALSE;
                e.properties.properties.append(p);
            }
        }
        elements.append(e);
    }
    return S_OK;
}

HResult SimServer::queryOrganization(NamespaceType &type)
{
    type = NamespaceType::Hierarchical;
    return S_OK;
}

HResult SimServer::changeBrowsePosition(BrowseDirection direction, const QString &name)
{
    m_device->count("ChangeBrowsePosition");
    switch (direction) {
    case BrowseDirection::Up:
        // The root has no parent, so moving up from it fails and the position stays.
        if (!m_position || !m_position->parent)
            return E_FAIL;
        m_position = m_position->parent;
        return S_OK;
    case BrowseDirection::Down: {
        if (name.isEmpty())
            return E_INVALIDARG;
        Node *n = m_position;
        // Down takes a path relative to the position, with one part per level. Each part must name
        // an existing child that has children; an empty part from a doubled separator fails. The
        // position changes only after every part has resolved.
        for (const QString &part : name.split(m_device->separator())) {
            n = part.isEmpty() ? nullptr : n->child(part);
            if (!n || !n->hasChildren())
                return E_INVALIDARG;
        }
        m_position = n;
        return S_OK;
    }
    case BrowseDirection::To: {
        // To with an empty name returns to the root; otherwise the name is an absolute path that
        // must name a node with children.
        if (name.isEmpty()) {
            m_position = m_device->root();
            return S_OK;
        }
        Node *n = m_device->findNode(name);
        if (!n || !n->hasChildren())
            return E_INVALIDARG;
        m_position = n;
        return S_OK;
    }
    }
    return E_INVALIDARG;
}

HResult SimServer::browseOpcItemIds(BrowseType type, const QString &filter, quint16 dataTypeFilter,
                                    quint32 accessRightsFilter, QStringList &names)
{
    m_device->count("BrowseOPCItemIDs");
    names.clear();
    // Every requested access bit must be present, so a filter of 0 passes any access. A type
    // filter of VT_EMPTY passes any type.
    auto itemPasses = [&](const Node *n) {
        return n->isItem && (dataTypeFilter == VT_EMPTY || n->type == dataTypeFilter) &&
               (n->access & accessRightsFilter) == accessRightsFilter && matchesFilter(n->name, filter);
    };
    if (type == BrowseType::Flat) {
        // Flat walks every level below the position depth-first, listing full item ids;
        // std::function lets the lambda call itself.
        std::function<void(const Node *)> walk = [&](const Node *n) {
            for (const auto &c : n->children) {
                if (itemPasses(c.get()))
                    names.append(c->itemId);
                walk(c.get());
            }
        };
        walk(m_position);
    } else {
        // Branch and Leaf list only the position's direct children, by short name. Branches are
        // filtered by name alone, not by type or access.
        for (const auto &c : m_position->children) {
            // A node that is an item and has children is both a branch and a leaf.
            if (type == BrowseType::Branch && c->hasChildren() && matchesFilter(c->name, filter))
                names.append(c->name);
            else if (type == BrowseType::Leaf && itemPasses(c.get()))
                names.append(c->name);
        }
    }
    // S_FALSE signals that nothing matched, not an error.
    return names.isEmpty() ? S_FALSE : S_OK;
}

HResult SimServer::getItemId(const QString &itemDataId, QString &itemId)
{
    m_device->count("GetItemID");
    itemId.clear();
    // An empty name answers the id of the current position itself.
    if (itemDataId.isEmpty()) {
        itemId = m_position->itemId;
        return S_OK;
    }
    // Only a direct child of the position is resolved, not a path.
    const Node *n = m_position->child(itemDataId);
    if (!n)
        return E_INVALIDARG;
    itemId = n->itemId;
    return S_OK;
}

HResult SimServer::browseAccessPaths(const QString &, QStringList &accessPaths)
{
    accessPaths.clear();
    return E_NOTIMPL;
}

HResult SimServer::queryAvailableProperties(const QString &itemId, QList<PropertyInfo> &properties)
{
    m_device->count("QueryAvailableProperties");
    properties.clear();
    Node *node;
    const HResult e = lookupItem(itemId, node);
    if (failed(e))
        return e;
    // propertyValue serves only to fill each description and data type; its per-property error is
    // not reported here.
    for (quint32 id : availableProperties(node)) {
        ItemProperty p;
        propertyValue(node, id, p);
        properties.append({id, p.description, p.dataType});
    }
    return S_OK;
}

HResult SimServer::getItemProperties(const QString &itemId, const QList<quint32> &propertyIds, QList<Variant> &values,
                                     QList<HResult> &errors)
{
    m_device->count("GetItemProperties");
    values.clear();
    errors.clear();
    Node *node;
    const HResult e = lookupItem(itemId, node);
    if (failed(e))
        return e;
    // The item is checked before the list, so an unknown item's error takes precedence over an
    // empty list.
    if (propertyIds.isEmpty())
        return E_INVALIDARG;
    for (quint32 id : propertyIds) {
        ItemProperty p;
        errors.append(propertyValue(node, id, p));
        values.append(p.value);
    }
    return overall(errors);
}

HResult SimServer::lookupItemIds(const QString &itemId, const QList<quint32> &propertyIds, QStringList &newItemIds,
                                 QList<HResult> &errors)
{
    newItemIds.clear();
    errors.clear();
    Node *node;
    const HResult e = lookupItem(itemId, node);
    if (failed(e))
        return e;
    // No property of ours is an item of its own.
    for (qsizetype i = 0; i < propertyIds.size(); ++i) {
        // Each requested property answers OPC_E_INVALID_PID with an empty id, so a non-empty
        // request always ends S_FALSE.
        newItemIds.append(QString());
        errors.append(OPC_E_INVALID_PID);
    }
    return propertyIds.isEmpty() ? E_INVALIDARG : S_FALSE;
}

// ---------------------------------------------------------------------------------------
// SimGroup

SimGroup::SimGroup(std::shared_ptr<SimDevice> device, std::weak_ptr<SimServer> server, GroupState state)
    : m_device(std::move(device)), m_server(std::move(server)), m_state(std::move(state)),
      m_dataPoint(std::make_shared<SinkPoint<DataCallback>>(1))
{
    // The first periodic report falls one update period after creation, on the monotonic clock
    // that tick() receives.
    m_nextDueMs = appClock().monotonicMs() + m_state.updateRate;
}

std::shared_ptr<Unknown> SimGroup::queryInterface(InterfaceId id)
{
    // The same withheld set as the server's, so a test can take an interface from both connections
    // and groups.
    if (m_device->faults().withheld.contains(id))
        return nullptr;
    switch (id) {
    case InterfaceId::Unknown:
    case InterfaceId::ItemMgt:
    case InterfaceId::GroupStateMgt:
    case InterfaceId::SyncIO2:
    case InterfaceId::AsyncIO2:
    case InterfaceId::ConnectionPointContainer: {
        auto self = shared_from_this();
        return std::shared_ptr<Unknown>(self, static_cast<Unknown *>(self.get()));
    }
    default:
        return nullptr;
    }
}

void SimGroup::markRemoved()
{
    // Every later call answers dead(), and posted callbacks check this flag. Clearing the point
    // drops the advised sinks.
    m_removed = true;
    m_dataPoint->clear();
}

Session *SimGroup::session() const
{
    // Reached through a weak pointer to the connection; null once the connection is gone, and
    // writes then go to the device with no session.
    auto server = m_server.lock();
    return server ? server->session() : nullptr;
}

HResult SimGroup::checkItem(const ItemDef &def, Node *&node, ItemResult &result) const
{
    node = nullptr;
    const QChar sep = m_device->separator();
    const QString &id = def.itemId;
    // Checks in order: syntax, then an injected per-item error (even for an item that exists),
    // then existence, then whether the value can be delivered in the requested type. result is
    // filled only when every check passes.
    if (id.isEmpty() || id.startsWith(sep) || id.endsWith(sep) || id.contains(QString(sep) + sep))
        return OPC_E_INVALIDITEMID;
    auto injected = m_device->faults().addItemErrors.constFind(id);
    if (injected != m_device->faults().addItemErrors.cend())
        return *injected;
    node = m_device->findItem(id);
    if (!node)
        return OPC_E_UNKNOWNITEMID;
    if (!sim::canDeliverAs(node->type, def.requestedDataType))
        return OPC_E_BADTYPE;
    result.canonicalDataType = node->type;
    result.accessRights = node->access;
    return S_OK;
}

HResult SimGroup::addItems(const QList<ItemDef> &items, QList<ItemResult> &results, QList<HResult> &errors)
{
    m_device->count("AddItems");
    results.clear();
    errors.clear();
    // The call is counted even when the group is removed.
    if (m_removed)
        return dead();
    if (items.isEmpty())
        return E_INVALIDARG;
    if (m_device->consume(m_device->faults().failAddItems))
        return m_device->faults().addItemsError;
    // An immediate report is posted only when an active item enters an active group; otherwise the
    // first value waits for activation or a refresh.
    bool reportNow = false;
    for (const ItemDef &def : items) {
        ItemResult r;
        Node *node;
        const HResult e = checkItem(def, node, r);
        if (succeeded(e)) {
            r.serverHandle = m_nextItemHandle++;
            Item item;
            item.clientHandle = def.clientHandle;
            item.node = node;
            item.requestedType = def.requestedDataType;
            item.active = def.active;
            m_items.emplace(r.serverHandle, item);
            // m_initialHint counts items waiting for a first report; report() uses it to size its
            // list.
            ++m_initialHint;
            reportNow = reportNow || (def.active && m_state.active);
        }
        results.append(r);
        errors.append(e);
    }
    if (reportNow)
        scheduleFlush();
    return overall(errors);
}

// The same checks as AddItems, without adding items, consuming the failAddItems fault or counting
// the call.
HResult SimGroup::validateItems(const QList<ItemDef> &items, QList<ItemResult> &results, QList<HResult> &errors)
{
    results.clear();
    errors.clear();
    if (m_removed)
        return dead();
    if (items.isEmpty())
        return E_INVALIDARG;
    for (const ItemDef &def : items) {
        ItemResult r;
        Node *node;
        errors.append(checkItem(def, node, r));
        results.append(r);
    }
    return overall(errors);
}

HResult SimGroup::removeItems(const QList<quint32> &serverHandles, QList<HResult> &errors)
{
    m_device->count("RemoveItems");
    errors.clear();
    if (m_removed)
        return dead();
    if (serverHandles.isEmpty())
        return E_INVALIDARG;
    for (quint32 h : serverHandles)
        errors.append(m_items.erase(h) ? S_OK : OPC_E_INVALIDHANDLE);
    return overall(errors);
}

HResult SimGroup::setActiveState(const QList<quint32> &serverHandles, bool active, QList<HResult> &errors)
{
    // Unlike the other item calls, an empty handle list is accepted here and answers S_OK.
    errors.clear();
    if (m_removed)
        return dead();
    bool reportNow = false;
    for (quint32 h : serverHandles) {
        auto it = m_items.find(h);
        if (it == m_items.end()) {
            errors.append(OPC_E_INVALIDHANDLE);
            continue;
        }
        // Only a change from inactive to active asks for a fresh value; deactivating or
        // re-activating an active item queues nothing.
        if (active && !it->second.active) {
            it->second.needInitial = true;
            ++m_initialHint;
            reportNow = reportNow || m_state.active;
        }
        it->second.active = active;
        errors.append(S_OK);
    }
    if (reportNow)
        scheduleFlush();
    return overall(errors);
}

HResult SimGroup::setDatatypes(const QList<quint32> &serverHandles, const QList<quint16> &requestedTypes,
                               QList<HResult> &errors)
{
    errors.clear();
    if (m_removed)
        return dead();
    // Handles and types must pair one to one. An accepted type forces the next report to resend
    // the value converted to it.
    if (serverHandles.size() != requestedTypes.size())
        return E_INVALIDARG;
    for (qsizetype i = 0; i < serverHandles.size(); ++i) {
        auto it = m_items.find(serverHandles[i]);
        if (it == m_items.end()) {
            errors.append(OPC_E_INVALIDHANDLE);
        } else if (!sim::canDeliverAs(it->second.node->type, requestedTypes[i])) {
            errors.append(OPC_E_BADTYPE);
        } else {
            it->second.requestedType = requestedTypes[i];
            it->second.needInitial = true;
            ++m_initialHint;
            errors.append(S_OK);
        }
    }
    return overall(errors);
}

HResult SimGroup::getState(GroupState &state)
{
    if (m_removed)
        return dead();
    state = m_state;
    return S_OK;
}

HResult SimGroup::setState(const GroupStateChange &change, quint32 &revisedUpdateRate)
{
    m_device->count("SetState");
    if (m_removed)
        return dead();
    HResult answer = S_OK;
    // A new rate restarts the period from now.
    if (change.requestedUpdateRate) {
        m_state.updateRate = qMax(*change.requestedUpdateRate, kMinUpdateRate);
        if (m_state.updateRate != *change.requestedUpdateRate)
            answer = OPC_S_UNSUPPORTEDRATE;
        m_nextDueMs = appClock().monotonicMs() + m_state.updateRate;
    }
    if (change.timeBias)
        m_state.timeBias = *change.timeBias;
    if (change.percentDeadband) {
        // The deadband must lie within 0 to 100 percent.
        if (*change.percentDeadband < 0.0f || *change.percentDeadband > 100.0f)
            return E_INVALIDARG;
        m_state.percentDeadband = *change.percentDeadband;
    }
    if (change.localeId)
        m_state.localeId = *change.localeId;
    if (change.clientGroupHandle)
        m_state.clientGroupHandle = *change.clientGroupHandle;
    // Only a real change of the active flag acts; deactivation sends nothing.
    if (change.active && *change.active != m_state.active) {
        m_state.active = *change.active;
        if (m_state.active) {
            // Every activation starts with the current value of every active item.
            for (auto &[h, item] : m_items)
                item.needInitial = true;
            m_initialHint = qsizetype(m_items.size());
            m_nextDueMs = appClock().monotonicMs() + m_state.updateRate;
            scheduleFlush();
        }
    }
    revisedUpdateRate = m_state.updateRate;
    return answer;
}

HResult SimGroup::setName(const QString &name)
{
    if (m_removed)
        return dead();
    if (name.isEmpty())
        return E_INVALIDARG;
    // Names must be unique among this connection's groups; with the connection gone, no check is
    // made.
    if (auto server = m_server.lock()) {
        for (const auto &g : server->groups()) {
            if (g.get() != this && g->state().name == name)
                return OPC_E_DUPLICATENAME;
        }
    }
    m_state.name = name;
    return S_OK;
}

ItemState SimGroup::currentState(const Item &item) const
{
    ItemState s;
    s.clientHandle = item.clientHandle;
    const Node *node = item.node;
    s.timeStamp = node->timeStamp;
    // An unreadable item reports OPC_E_BADRIGHTS with Bad quality and no value, keeping only its
    // time stamp.
    if (!(node->access & access::Readable)) {
        s.error = OPC_E_BADRIGHTS;
        s.quality = quality::Bad;
        return s;
    }
    // The value is converted to the client's requested type, honouring the device's comma-decimal
    // setting; a failed conversion yields Bad quality and an empty value.
    s.error = sim::convertValue(node->value, item.requestedType, m_device->commaDecimal(), s.value);
    s.quality = failed(s.error) ? quality::Bad : node->quality;
    if (failed(s.error))
        s.value = Variant();
    return s;
}

HResult SimGroup::read(DataSource source, const QList<quint32> &serverHandles, QList<ItemState> &values,
                       QList<HResult> &errors)
{
    m_device->count("SyncIO.Read");
    values.clear();
    errors.clear();
    if (m_removed)
        return dead();
    if (serverHandles.isEmpty())
        return E_INVALIDARG;
    for (quint32 h : serverHandles) {
        auto it = m_items.find(h);
        if (it == m_items.end()) {
            values.append(ItemState());
            errors.append(OPC_E_INVALIDHANDLE);
            continue;
        }
        ItemState s = currentState(it->second);
        // A cache read of an inactive group or item still carries the value but reports
        // OutOfService quality; a device read never does.
        if (source == DataSource::Cache && (!m_state.active || !it->second.active))
            s.quality = quality::OutOfService;
        errors.append(s.error);
        values.append(s);
    }
    return overall(errors);
}

HResult SimGroup::write(const QList<quint32> &serverHandles, const QList<Variant> &values, QList<HResult> &errors)
{
    // Only values are filled in; a count that differs from the handles is refused by writeVqt.
    QList<ItemVqt> vqts;
    for (const Variant &v : values) {
        ItemVqt x;
        x.value = v;
        vqts.append(x);
    }
    return writeVqt(serverHandles, vqts, errors);
}

// Max ages are ignored: every entry is read from the device. The call counts as "SyncIO.Read".
HResult SimGroup::readMaxAge(const QList<quint32> &serverHandles, const QList<quint32> &, QList<ItemValue> &values,
                             QList<HResult> &errors)
{
    QList<ItemState> states;
    const HResult r = read(DataSource::Device, serverHandles, states, errors);
    values.clear();
    for (const ItemState &s : states)
        values.append({s.value, s.quality, s.timeStamp});
    return r;
}

HResult SimGroup::writeVqt(const QList<quint32> &serverHandles, const QList<ItemVqt> &values, QList<HResult> &errors)
{
    m_device->count("SyncIO.WriteVQT");
    errors.clear();
    if (m_removed)
        return dead();
    if (serverHandles.isEmpty() || serverHandles.size() != values.size())
        return E_INVALIDARG;
    for (qsizetype i = 0; i < serverHandles.size(); ++i) {
        auto it = m_items.find(serverHandles[i]);
        // An unknown handle fails only its own entry; the other writes still go through.
        errors.append(it == m_items.end() ? OPC_E_INVALIDHANDLE
                                          : m_device->writeItem(session(), it->second.node, values[i]));
    }
    return overall(errors);
}

void SimGroup::deliver(std::function<void(DataCallback &, quint32)> call, Mode mode)
{
    // The sinks are copied first, so a sink advised or unadvised during delivery does not disturb
    // the loop.
    const auto sinks = m_dataPoint->sinks();
    if (mode == Mode::Direct) {
        // Already running from the event loop: no further hop needed.
        for (const auto &sink : sinks)
            guarded([&] { call(*sink, m_state.clientGroupHandle); });
        return;
    }
    // Queued and Delayable both post one call per sink; only Delayable answers wait for
    // answerDelayMs. Each posted call holds its own copy of call.
    const bool delayable = mode == Mode::Delayable;
    std::weak_ptr<SimGroup> weak = weak_from_this();
    for (auto it = sinks.cbegin(); it != sinks.cend(); ++it) {
        const quint32 cookie = it.key();
        m_device->post(
            [weak, cookie, call] {
                auto self = weak.lock();
                if (!self || self->m_removed)
                    return;
                // A sink unadvised meanwhile hears nothing more.
                auto sink = self->m_dataPoint->sinks().value(cookie);
                if (sink)
                    call(*sink, self->m_state.clientGroupHandle);
            },
            delayable);
    }
}

HResult SimGroup::read(const QList<quint32> &serverHandles, quint32 transactionId, quint32 &cancelId,
                       QList<HResult> &errors)
{
    m_device->count("AsyncIO.Read");
    errors.clear();
    cancelId = 0;
    if (m_removed)
        return dead();
    if (serverHandles.isEmpty())
        return E_INVALIDARG;
    // Asynchronous calls need an advised data callback, or there is nowhere to send the answer.
    if (m_dataPoint->sinks().isEmpty())
        return CONNECT_E_NOCONNECTION;
    QList<ItemState> states;
    for (quint32 h : serverHandles) {
        auto it = m_items.find(h);
        if (it == m_items.end()) {
            errors.append(OPC_E_INVALIDHANDLE);
            continue;
        }
        errors.append(S_OK);
        states.append(currentState(it->second));
    }
    // A cancel id and a callback come only when at least one handle was valid. The callback
    // carries states for the valid handles alone.
    if (!states.isEmpty()) {
        cancelId = m_nextCancelId++;
        HResult masterQuality = S_OK, masterError = S_OK;
        for (const ItemState &s : std::as_const(states)) {
            // 0xC0 masks the quality's status bits; anything other than Good makes the master
            // quality S_FALSE.
            if ((s.quality & 0xC0) != quality::Good)
                masterQuality = S_FALSE;
            if (s.error != S_OK)
                masterError = S_FALSE;
        }
        deliver(
            [=](DataCallback &sink, quint32 groupHandle) {
                sink.onReadComplete(transactionId, groupHandle, masterQuality, masterError, states);
            },
            Mode::Delayable);
    }
    return overall(errors);
}

HResult SimGroup::write(const QList<quint32> &serverHandles, const QList<Variant> &values, quint32 transactionId,
                        quint32 &cancelId, QList<HResult> &errors)
{
    m_device->count("AsyncIO.Write");
    errors.clear();
    cancelId = 0;
    if (m_removed)
        return dead();
    if (serverHandles.isEmpty() || serverHandles.size() != values.size())
        return E_INVALIDARG;
    if (m_dataPoint->sinks().isEmpty())
        return CONNECT_E_NOCONNECTION;
    QList<ItemState> outcomes;
    for (qsizetype i = 0; i < serverHandles.size(); ++i) {
        auto it = m_items.find(serverHandles[i]);
        if (it == m_items.end()) {
            errors.append(OPC_E_INVALIDHANDLE);
            continue;
        }
        errors.append(S_OK);
        ItemVqt vqt;
        vqt.value = values[i];
        ItemState s;
        s.clientHandle = it->second.clientHandle;
        // The write takes effect now; only its answer is queued and may be delayed.
        s.error = m_device->writeItem(session(), it->second.node, vqt);
        outcomes.append(s);
    }
    if (!outcomes.isEmpty()) {
        cancelId = m_nextCancelId++;
        HResult master = S_OK;
        for (const ItemState &s : std::as_const(outcomes)) {
            if (s.error != S_OK)
                master = S_FALSE;
        }
        deliver([=](DataCallback &sink,
                    quint32 groupHandle) { sink.onWriteComplete(transactionId, groupHandle, master, outcomes); },
                Mode::Delayable);
    }
    return overall(errors);
}

HResult SimGroup::refresh2(DataSource, quint32 transactionId, quint32 &cancelId)
{
    m_device->count("Refresh2");
    cancelId = 0;
    if (m_removed)
        return dead();
    if (m_dataPoint->sinks().isEmpty())
        return CONNECT_E_NOCONNECTION;
    bool any = false;
    // The data source is ignored. A refresh needs an active group with at least one active item.
    for (const auto &[h, item] : m_items)
        any = any || item.active;
    if (!m_state.active || !any)
        return E_FAIL;
    cancelId = m_nextCancelId++;
    // all=true sends every active item, unchanged ones too, and ignores the enable flag, which
    // only gates periodic reports.
    report(true, transactionId, Mode::Delayable);
    return S_OK;
}

HResult SimGroup::cancel2(quint32)
{
    // Answers are queued at once; there is never anything left to cancel.
    return E_FAIL;
}

HResult SimGroup::setEnable(bool enable)
{
    if (m_removed)
        return dead();
    m_asyncEnabled = enable;
    return S_OK;
}

HResult SimGroup::getEnable(bool &enable)
{
    if (m_removed)
        return dead();
    enable = m_asyncEnabled;
    return S_OK;
}

HResult SimGroup::findConnectionPoint(InterfaceId sinkKind, std::shared_ptr<ConnectionPoint> &point)
{
    m_device->count("FindConnectionPoint");
    if (sinkKind == InterfaceId::DataCallback && !m_removed) {
        point = m_dataPoint;
        return S_OK;
    }
    point.reset();
    return CONNECT_E_NOCONNECTION;
}

void SimGroup::scheduleFlush()
{
    // At most one flush is pending per group; the flag is cleared when it runs, so a later
    // activation can post another.
    if (m_flushPosted)
        return;
    m_flushPosted = true;
    std::weak_ptr<SimGroup> weak = weak_from_this();
    m_device->post(
        [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            self->m_flushPosted = false;
            // Direct, because the posted call already runs from the event loop; the flush is
            // posted non-delayable, so answerDelayMs does not hold it back.
            self->report(false, 0, Mode::Direct);
        },
        false);
}

void SimGroup::tick(qint64 nowMs)
{
    // Reports come at most once per period, and the next due time is counted from now, so missed
    // periods are not caught up. Example: rate 1000, due at 5000, tick at 5300 reports and sets
    // the next due time to 6300.
    if (m_removed || !m_state.active || nowMs < m_nextDueMs)
        return;
    m_nextDueMs = nowMs + m_state.updateRate;
    report(false, 0, Mode::Queued);
}

void SimGroup::report(bool all, quint32 transactionId, Mode mode)
{
    // Nothing is sent for a removed or inactive group or one without sinks; a periodic report also
    // needs the enable flag, while a refresh (all) does not.
    if (m_removed || !m_state.active || m_dataPoint->sinks().isEmpty() || (!all && !m_asyncEnabled))
        return;
    // The items waiting for their first value are known; the changed ones rarely add many, and
    // the list grows geometrically past the reserve. Each state is moved into the report.
    QList<ItemState> out;
    // A refresh sizes the list for every item; otherwise it reserves for the items awaiting a
    // first value, capped at the item count.
    out.reserve(all ? qsizetype(m_items.size()) : qMin(qsizetype(m_items.size()), m_initialHint));
    m_initialHint = 0;
    HResult masterQuality = S_OK, masterError = S_OK;
    for (auto &[h, item] : m_items) {
        if (!item.active)
            continue;
        // The node's serial grows with every stored change, so a differing serial means the item
        // may have changed since the last report.
        const bool changed = item.node->serial != item.lastSerial;
        if (!all && !item.needInitial && !changed)
            continue;
        ItemState s = currentState(item);
        // A change whose converted value and quality equal what was last sent is dropped, but
        // lastSerial is still updated so it is not examined again. Items awaiting a first value
        // are always sent.
        const bool sameAsSent = !item.needInitial && s.value == item.lastValue && s.quality == item.lastQuality;
        item.lastSerial = item.node->serial;
        if (!all && sameAsSent)
            continue;
        item.needInitial = false;
        item.lastValue = s.value;
        item.lastQuality = s.quality;
        if ((s.quality & 0xC0) != quality::Good)
            masterQuality = S_FALSE;
        if (s.error != S_OK)
            masterError = S_FALSE;
        out.append(std::move(s));
    }
    if (out.isEmpty())
        return;
    // Counted once per report and once per item value in it, before delivery to however many
    // sinks.
    m_device->count("OnDataChange");
    m_device->count("OnDataChange.Items", int(out.size()));
    deliver(
        [=, out = std::move(out)](DataCallback &sink, quint32 groupHandle) {
            sink.onDataChange(transactionId, groupHandle, masterQuality, masterError, out);
        },
        mode);
}

} // namespace opcda::sim
