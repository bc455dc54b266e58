/*
 * Converts the bridge's OPC values and structures to and from CBOR, and frames whole messages.
 * Each encode function builds a CBOR array or map, and its decode partner reads it back by
 * position or key. Decoding is lenient: a missing or mistyped field becomes a default through
 * toInt64, toUInt32 and toInt32 rather than failing. Variants travel as type-tagged arrays and
 * nest through decodeVariantAt under a depth cap. Incoming bytes go through decodeMessage, which
 * counts items with countCborItems before building any value, so an oversized message is refused
 * before it is materialized.
 */
#include "platform/bridge/transport/BridgeProtocol.h"

#include <QCborStreamReader>

namespace opcbridge {

using namespace opcda;
using classlib::Variant;

namespace {

// Pairs an interface id with the name it is sent under on the wire.
struct NamedInterface {
    InterfaceId id;
    const char *name;
};

// The one table behind interfaceName, interfaceFromName and offeredInterfaces, so an interface
// missing here gets an empty name, fails to parse by name and is never offered. Row order sets the
// order of the offered list.
constexpr NamedInterface kInterfaces[] = {
    {InterfaceId::Server, "Server"},
    {InterfaceId::ItemProperties, "ItemProperties"},
    {InterfaceId::BrowseServerAddressSpace, "BrowseServerAddressSpace"},
    {InterfaceId::Browse, "Browse"},
    {InterfaceId::ItemIO, "ItemIO"},
    {InterfaceId::ConnectionPointContainer, "ConnectionPointContainer"},
    {InterfaceId::ItemMgt, "ItemMgt"},
    {InterfaceId::GroupStateMgt, "GroupStateMgt"},
    {InterfaceId::SyncIO2, "SyncIO2"},
    {InterfaceId::AsyncIO2, "AsyncIO2"},
};

// The three type sets are disjoint. encodeVariant tests floating first, then unsigned, then
// signed.
bool isUnsigned(quint16 t)
{
    using namespace classlib;
    return t == VT_UI1 || t == VT_UI2 || t == VT_UI4 || t == VT_UI8 || t == VT_UINT;
}

// VT_BOOL and VT_ERROR are counted here so that they travel as plain integers. decodeVariantAt
// takes VT_BOOL out before this test.
bool isSigned(quint16 t)
{
    using namespace classlib;
    return t == VT_I1 || t == VT_I2 || t == VT_I4 || t == VT_I8 || t == VT_INT || t == VT_BOOL || t == VT_ERROR;
}

// Currency, date and decimal values all travel as a double, so they keep only a double's
// precision.
bool isFloating(quint16 t)
{
    using namespace classlib;
    return t == VT_R4 || t == VT_R8 || t == VT_CY || t == VT_DATE || t == VT_DECIMAL;
}

// Non-integers read as 0. A negative integer keeps its 64 bits, so -1 comes back as
// 0xFFFFFFFFFFFFFFFF, which undoes encodeVariant's negative spelling of large UI8 values.
quint64 toUInt64(const QCborValue &v)
{
    return v.isInteger() ? quint64(v.toInteger()) : 0;
}

} // namespace

// Linear scan of the table; an id not listed gives an empty string.
QString interfaceName(InterfaceId id)
{
    for (const NamedInterface &n : kInterfaces)
        if (n.id == id)
            return QString::fromLatin1(n.name);
    return QString();
}

// Exact, case-sensitive match. id is left untouched when false is returned.
bool interfaceFromName(const QString &name, InterfaceId &id)
{
    for (const NamedInterface &n : kInterfaces) {
        if (name == QLatin1String(n.name)) {
            id = n.id;
            return true;
        }
    }
    return false;
}

// Asks the object for each listed interface and names only those it grants, in table order.
QCborArray offeredInterfaces(Unknown &object)
{
    QCborArray out;
    for (const NamedInterface &n : kInterfaces)
        if (object.queryInterface(n.id))
            out.append(QString::fromLatin1(n.name));
    return out;
}

// Only a CBOR integer counts; a double such as 3.0 yields def.
qint64 toInt64(const QCborValue &v, qint64 def)
{
    return v.isInteger() ? v.toInteger() : def;
}

quint32 toUInt32(const QCborValue &v, quint32 def)
{
    if (!v.isInteger())
        return def;
    const qint64 i = v.toInteger();
    // Out-of-range values give def rather than being truncated, so -1 or 4294967296 both yield
    // def.
    return i < 0 || i > qint64(0xFFFFFFFFu) ? def : quint32(i);
}

qint32 toInt32(const QCborValue &v, qint32 def)
{
    if (!v.isInteger())
        return def;
    // Only CBOR integers are read; anything else returned def above.
    const qint64 i = v.toInteger();
    // HRESULTs travel as signed numbers; accept their unsigned spelling as well.
    if (i >= 0x80000000LL && i <= 0xFFFFFFFFLL)
        return qint32(quint32(i));
    // After the unsigned spelling is folded in (0xFFFFFFFF becomes -1), anything else outside the
    // signed 32-bit range yields def.
    return i < INT32_MIN || i > INT32_MAX ? def : qint32(i);
}

// [vt, payload]; arrays: [vt | VT_ARRAY, [[vt, payload], ...]].
QCborValue encodeVariant(const Variant &v)
{
    // The tag always comes first. Types in none of the sets, such as VT_EMPTY and VT_NULL, are
    // sent as the tag alone, and decodeVariantAt then reads an undefined payload, which those tags
    // never look at.
    QCborArray a;
    const quint16 t = v.type();
    a.append(t);
    if (v.isArray()) {
        // Each element is encoded with its own tag, so a receiver decodes elements independently
        // of the array's tag.
        QCborArray items;
        for (const Variant &x : v.items())
            items.append(encodeVariant(x));
        a.append(items);
    } else if (t == classlib::VT_BSTR) {
        a.append(v.string());
    } else if (isFloating(t)) {
        a.append(v.toDouble());
    } else if (isUnsigned(t)) {
        // UI8 above 2^63-1 goes as the negative number of the same 64 bits.
        a.append(qint64(quint64(v.toInt64())));
    } else if (isSigned(t)) {
        a.append(v.toInt64());
    }
    return a;
}

namespace {

// depth counts array nesting. An empty or non-array value, or one nested past kMaxVariantDepth,
// becomes an empty Variant, so an over-deep element is dropped to empty without failing the rest
// of the message.
Variant decodeVariantAt(const QCborValue &value, int depth)
{
    const QCborArray a = value.toArray();
    if (a.isEmpty() || depth > kMaxVariantDepth)
        return Variant();
    // A missing or non-integer tag defaults to -1 and is rejected together with values above 16
    // bits.
    const qint64 rawType = toInt64(a.at(0), -1);
    if (rawType < 0 || rawType > 0xFFFF)
        return Variant();
    const quint16 t = quint16(rawType);
    const QCborValue p = a.at(1);
    // The element type is the tag with the array bit cleared. A payload that is not an array gives
    // an empty list.
    if (t & classlib::VT_ARRAY) {
        QList<Variant> items;
        for (const QCborValue &x : p.toArray())
            items.append(decodeVariantAt(x, depth + 1));
        return Variant::fromArray(quint16(t & ~classlib::VT_ARRAY), std::move(items));
    }
    if (t == classlib::VT_EMPTY)
        return Variant();
    if (t == classlib::VT_NULL)
        return Variant::null();
    if (t == classlib::VT_BSTR)
        return Variant::fromString(p.toString());
    // An integer payload is also accepted for floating types, so [VT_R8, 2] decodes as 2.0.
    if (isFloating(t))
        return Variant::fromDouble(p.isInteger() ? double(p.toInteger()) : p.toDouble(), t);
    if (isUnsigned(t))
        return Variant::fromUInt(toUInt64(p), t);
    // Must come before isSigned, which also covers VT_BOOL. Any nonzero payload reads as true.
    if (t == classlib::VT_BOOL)
        return Variant::fromBool(toInt64(p) != 0);
    if (isSigned(t))
        return Variant::fromInt(toInt64(p), t);
    // A type this side cannot hold keeps its tag and no payload.
    return Variant::fromInt(0, t);
}

} // namespace

// Entry point; nesting starts at depth 0.
Variant decodeVariant(const QCborValue &value)
{
    return decodeVariantAt(value, 0);
}

// [clientHandle, value, quality, timeStamp, error]
QCborValue encodeItemState(const ItemState &s)
{
    // Positional array; decodeItemState reads the same indexes, so the two must change together.
    return QCborArray{s.clientHandle, encodeVariant(s.value), s.quality, qint64(s.timeStamp), s.error};
}

ItemState decodeItemState(const QCborValue &v)
{
    const QCborArray a = v.toArray();
    ItemState s;
    // A short array reads undefined at the missing indexes, which then take the converters'
    // defaults.
    s.clientHandle = toUInt32(a.at(0));
    s.value = decodeVariant(a.at(1));
    // Quality is cut to 16 bits. A value beyond 32 bits has already fallen back to the default
    // inside toUInt32.
    s.quality = quint16(toUInt32(a.at(2)) & 0xFFFF);
    s.timeStamp = toUInt64(a.at(3));
    s.error = toInt32(a.at(4));
    return s;
}

// [value, quality, timeStamp]
QCborValue encodeItemValue(const ItemValue &v)
{
    return QCborArray{encodeVariant(v.value), v.quality, qint64(v.timeStamp)};
}

ItemValue decodeItemValue(const QCborValue &value)
{
    const QCborArray a = value.toArray();
    ItemValue v;
    v.value = decodeVariant(a.at(0));
    v.quality = quint16(toUInt32(a.at(1)) & 0xFFFF);
    v.timeStamp = toUInt64(a.at(2));
    return v;
}

// {value, quality?, timeStamp?}: the optional parts only where specified.
QCborValue encodeItemVqt(const ItemVqt &v)
{
    // An absent key means not specified. decodeItemVqt sets the flags only when the key holds an
    // integer.
    QCborMap m;
    m[QStringLiteral("value")] = encodeVariant(v.value);
    if (v.qualitySpecified)
        m[QStringLiteral("quality")] = v.quality;
    if (v.timeStampSpecified)
        m[QStringLiteral("timeStamp")] = qint64(v.timeStamp);
    return m;
}

ItemVqt decodeItemVqt(const QCborValue &value)
{
    const QCborMap m = value.toMap();
    ItemVqt v;
    v.value = decodeVariant(m.value(QStringLiteral("value")));
    const QCborValue q = m.value(QStringLiteral("quality"));
    // A quality sent as any other CBOR type counts as not specified.
    if (q.isInteger()) {
        v.qualitySpecified = true;
        v.quality = quint16(toUInt32(q) & 0xFFFF);
    }
    const QCborValue t = m.value(QStringLiteral("timeStamp"));
    if (t.isInteger()) {
        v.timeStampSpecified = true;
        v.timeStamp = toUInt64(t);
    }
    return v;
}

QCborValue encodeItemDef(const ItemDef &d)
{
    QCborMap m;
    m[QStringLiteral("accessPath")] = d.accessPath;
    m[QStringLiteral("itemId")] = d.itemId;
    m[QStringLiteral("active")] = d.active;
    m[QStringLiteral("clientHandle")] = d.clientHandle;
    m[QStringLiteral("requestedDataType")] = d.requestedDataType;
    // The blob key is left out when empty; decoding a missing key yields an empty byte array.
    if (!d.blob.isEmpty())
        m[QStringLiteral("blob")] = d.blob;
    return m;
}

ItemDef decodeItemDef(const QCborValue &v)
{
    const QCborMap m = v.toMap();
    ItemDef d;
    d.accessPath = m.value(QStringLiteral("accessPath")).toString();
    d.itemId = m.value(QStringLiteral("itemId")).toString();
    // A missing or non-boolean active field counts as true.
    d.active = m.value(QStringLiteral("active")).toBool(true);
    d.clientHandle = toUInt32(m.value(QStringLiteral("clientHandle")));
    d.requestedDataType = quint16(toUInt32(m.value(QStringLiteral("requestedDataType"))) & 0xFFFF);
    d.blob = m.value(QStringLiteral("blob")).toByteArray();
    return d;
}

QCborValue encodeItemResult(const ItemResult &r)
{
    QCborMap m;
    m[QStringLiteral("serverHandle")] = r.serverHandle;
    m[QStringLiteral("canonicalDataType")] = r.canonicalDataType;
    m[QStringLiteral("accessRights")] = r.accessRights;
    if (!r.blob.isEmpty())
        m[QStringLiteral("blob")] = r.blob;
    return m;
}

ItemResult decodeItemResult(const QCborValue &v)
{
    const QCborMap m = v.toMap();
    ItemResult r;
    r.serverHandle = toUInt32(m.value(QStringLiteral("serverHandle")));
    r.canonicalDataType = quint16(toUInt32(m.value(QStringLiteral("canonicalDataType"))) & 0xFFFF);
    r.accessRights = toUInt32(m.value(QStringLiteral("accessRights")));
    r.blob = m.value(QStringLiteral("blob")).toByteArray();
    return r;
}

QCborValue encodeStatus(const ServerStatus &s)
{
    QCborMap m;
    m[QStringLiteral("startTime")] = qint64(s.startTime);
    m[QStringLiteral("currentTime")] = qint64(s.currentTime);
    m[QStringLiteral("lastUpdateTime")] = qint64(s.lastUpdateTime);
    m[QStringLiteral("serverState")] = quint32(s.serverState);
    m[QStringLiteral("groupCount")] = s.groupCount;
    m[QStringLiteral("bandWidth")] = s.bandWidth;
    m[QStringLiteral("majorVersion")] = s.majorVersion;
    m[QStringLiteral("minorVersion")] = s.minorVersion;
    m[QStringLiteral("buildNumber")] = s.buildNumber;
    m[QStringLiteral("vendorInfo")] = s.vendorInfo;
    return m;
}

ServerStatus decodeStatus(const QCborValue &v)
{
    const QCborMap m = v.toMap();
    ServerStatus s;
    s.startTime = toUInt64(m.value(QStringLiteral("startTime")));
    s.currentTime = toUInt64(m.value(QStringLiteral("currentTime")));
    s.lastUpdateTime = toUInt64(m.value(QStringLiteral("lastUpdateTime")));
    // serverState falls back to 0 and bandWidth to 0xFFFFFFFF when the field is missing or not an
    // integer.
    s.serverState = ServerState(toUInt32(m.value(QStringLiteral("serverState")), 0));
    s.groupCount = toUInt32(m.value(QStringLiteral("groupCount")));
    s.bandWidth = toUInt32(m.value(QStringLiteral("bandWidth")), 0xFFFFFFFF);
    s.majorVersion = quint16(toUInt32(m.value(QStringLiteral("majorVersion"))));
    s.minorVersion = quint16(toUInt32(m.value(QStringLiteral("minorVersion"))));
    s.buildNumber = quint16(toUInt32(m.value(QStringLiteral("buildNumber"))));
    s.vendorInfo = m.value(QStringLiteral("vendorInfo")).toString();
    return s;
}

QCborValue encodeGroupState(const GroupState &s)
{
    QCborMap m;
    m[QStringLiteral("name")] = s.name;
    m[QStringLiteral("active")] = s.active;
    m[QStringLiteral("updateRate")] = s.updateRate;
    m[QStringLiteral("clientGroupHandle")] = s.clientGroupHandle;
    m[QStringLiteral("serverGroupHandle")] = s.serverGroupHandle;
    m[QStringLiteral("timeBias")] = s.timeBias;
    // The float is widened to a double for the wire; decodeGroupState narrows it back.
    m[QStringLiteral("percentDeadband")] = double(s.percentDeadband);
    m[QStringLiteral("localeId")] = s.localeId;
    return m;
}

GroupState decodeGroupState(const QCborValue &v)
{
    const QCborMap m = v.toMap();
    GroupState s;
    s.name = m.value(QStringLiteral("name")).toString();
    s.active = m.value(QStringLiteral("active")).toBool();
    s.updateRate = toUInt32(m.value(QStringLiteral("updateRate")));
    s.clientGroupHandle = toUInt32(m.value(QStringLiteral("clientGroupHandle")));
    s.serverGroupHandle = toUInt32(m.value(QStringLiteral("serverGroupHandle")));
    s.timeBias = toInt32(m.value(QStringLiteral("timeBias")));
    s.percentDeadband = float(m.value(QStringLiteral("percentDeadband")).toDouble());
    s.localeId = toUInt32(m.value(QStringLiteral("localeId")));
    return s;
}

// Only the fields given travel.
QCborValue encodeStateChange(const GroupStateChange &c)
{
    // Each optional field is written only when set, so the receiver leaves unsent fields
    // unchanged.
    QCborMap m;
    if (c.requestedUpdateRate)
        m[QStringLiteral("requestedUpdateRate")] = *c.requestedUpdateRate;
    if (c.active)
        m[QStringLiteral("active")] = *c.active;
    if (c.timeBias)
        m[QStringLiteral("timeBias")] = *c.timeBias;
    if (c.percentDeadband)
        m[QStringLiteral("percentDeadband")] = double(*c.percentDeadband);
    if (c.localeId)
        m[QStringLiteral("localeId")] = *c.localeId;
    if (c.clientGroupHandle)
        m[QStringLiteral("clientGroupHandle")] = *c.clientGroupHandle;
    return m;
}

GroupStateChange decodeStateChange(const QCborValue &v)
{
    const QCborMap m = v.toMap();
    GroupStateChange c;
    // Presence is tested by key, so a present but non-integer value still sets the field, to the
    // converter's default.
    if (m.contains(QStringLiteral("requestedUpdateRate")))
        c.requestedUpdateRate = toUInt32(m.value(QStringLiteral("requestedUpdateRate")));
    if (m.value(QStringLiteral("active")).isBool())
        c.active = m.value(QStringLiteral("active")).toBool();
    if (m.contains(QStringLiteral("timeBias")))
        c.timeBias = toInt32(m.value(QStringLiteral("timeBias")));
    // Only a CBOR double counts. An integer such as 5 is ignored here, whereas encodeStateChange
    // always writes a double.
    if (m.value(QStringLiteral("percentDeadband")).isDouble())
        c.percentDeadband = float(m.value(QStringLiteral("percentDeadband")).toDouble());
    if (m.contains(QStringLiteral("localeId")))
        c.localeId = toUInt32(m.value(QStringLiteral("localeId")));
    if (m.contains(QStringLiteral("clientGroupHandle")))
        c.clientGroupHandle = toUInt32(m.value(QStringLiteral("clientGroupHandle")));
    return c;
}

QCborValue encodeBrowseRequest(const BrowseRequest &r)
{
    QCborMap m;
    m[QStringLiteral("itemId")] = r.itemId;
    m[QStringLiteral("continuationPoint")] = r.continuationPoint;
    m[QStringLiteral("maxElementsReturned")] = r.maxElementsReturned;
    m[QStringLiteral("filter")] = quint32(r.filter);
    m[QStringLiteral("elementNameFilter")] = r.elementNameFilter;
    m[QStringLiteral("vendorFilter")] = r.vendorFilter;
    m[QStringLiteral("returnAllProperties")] = r.returnAllProperties;
    m[QStringLiteral("returnPropertyValues")] = r.returnPropertyValues;
    // Property ids travel as a plain array of unsigned integers.
    m[QStringLiteral("propertyIds")] = encodeUInts(r.propertyIds);
    return m;
}

BrowseRequest decodeBrowseRequest(const QCborValue &v)
{
    const QCborMap m = v.toMap();
    BrowseRequest r;
    r.itemId = m.value(QStringLiteral("itemId")).toString();
    r.continuationPoint = m.value(QStringLiteral("continuationPoint")).toString();
    r.maxElementsReturned = toUInt32(m.value(QStringLiteral("maxElementsReturned")));
    // A missing or malformed filter falls back to BrowseFilter::All.
    r.filter = BrowseFilter(toUInt32(m.value(QStringLiteral("filter")), quint32(BrowseFilter::All)));
    r.elementNameFilter = m.value(QStringLiteral("elementNameFilter")).toString();
    r.vendorFilter = m.value(QStringLiteral("vendorFilter")).toString();
    r.returnAllProperties = m.value(QStringLiteral("returnAllProperties")).toBool();
    r.returnPropertyValues = m.value(QStringLiteral("returnPropertyValues")).toBool();
    r.propertyIds = decodeUInts(m.value(QStringLiteral("propertyIds")));
    return r;
}

namespace {
// Used only within encodeElementProperties, and decodeItemProperty only within
// decodeElementProperties.
QCborValue encodeItemProperty(const ItemProperty &p)
{
    QCborMap m;
    m[QStringLiteral("dataType")] = p.dataType;
    m[QStringLiteral("propertyId")] = p.propertyId;
    m[QStringLiteral("itemId")] = p.itemId;
    m[QStringLiteral("description")] = p.description;
    m[QStringLiteral("value")] = encodeVariant(p.value);
    m[QStringLiteral("error")] = p.error;
    return m;
}

ItemProperty decodeItemProperty(const QCborValue &v)
{
    const QCborMap m = v.toMap();
    ItemProperty p;
    p.dataType = quint16(toUInt32(m.value(QStringLiteral("dataType"))) & 0xFFFF);
    p.propertyId = toUInt32(m.value(QStringLiteral("propertyId")));
    p.itemId = m.value(QStringLiteral("itemId")).toString();
    p.description = m.value(QStringLiteral("description")).toString();
    p.value = decodeVariant(m.value(QStringLiteral("value")));
    p.error = toInt32(m.value(QStringLiteral("error")));
    return p;
}
} // namespace

QCborValue encodeElementProperties(const ElementProperties &p)
{
    QCborMap m;
    m[QStringLiteral("error")] = p.error;
    m[QStringLiteral("properties")] = encodeList(p.properties, encodeItemProperty);
    return m;
}

ElementProperties decodeElementProperties(const QCborValue &v)
{
    const QCborMap m = v.toMap();
    ElementProperties p;
    p.error = toInt32(m.value(QStringLiteral("error")));
    p.properties = decodeList<ItemProperty>(m.value(QStringLiteral("properties")), decodeItemProperty);
    return p;
}

QCborValue encodeBrowseElement(const BrowseElement &e)
{
    QCborMap m;
    m[QStringLiteral("name")] = e.name;
    m[QStringLiteral("itemId")] = e.itemId;
    m[QStringLiteral("flags")] = e.flags;
    m[QStringLiteral("properties")] = encodeElementProperties(e.properties);
    return m;
}

BrowseElement decodeBrowseElement(const QCborValue &v)
{
    const QCborMap m = v.toMap();
    BrowseElement e;
    e.name = m.value(QStringLiteral("name")).toString();
    e.itemId = m.value(QStringLiteral("itemId")).toString();
    e.flags = toUInt32(m.value(QStringLiteral("flags")));
    e.properties = decodeElementProperties(m.value(QStringLiteral("properties")));
    return e;
}

QCborValue encodePropertyInfo(const PropertyInfo &p)
{
    // Positional [propertyId, description, dataType], matching decodePropertyInfo.
    return QCborArray{p.propertyId, p.description, p.dataType};
}

PropertyInfo decodePropertyInfo(const QCborValue &v)
{
    const QCborArray a = v.toArray();
    PropertyInfo p;
    p.propertyId = toUInt32(a.at(0));
    p.description = a.at(1).toString();
    p.dataType = quint16(toUInt32(a.at(2)) & 0xFFFF);
    return p;
}

QCborArray encodeUInts(const QList<quint32> &list)
{
    QCborArray a;
    for (quint32 x : list)
        a.append(x);
    return a;
}

QList<quint32> decodeUInts(const QCborValue &v)
{
    return decodeList<quint32>(v, [](const QCborValue &x) { return toUInt32(x); });
}

QCborArray encodeHResults(const QList<HResult> &list)
{
    QCborArray a;
    for (HResult x : list)
        a.append(x);
    return a;
}

QList<HResult> decodeHResults(const QCborValue &v)
{
    // A non-integer element becomes E_FAIL, so a garbled result never reads as success.
    return decodeList<HResult>(v, [](const QCborValue &x) { return toInt32(x, E_FAIL); });
}

QCborArray encodeStrings(const QStringList &list)
{
    QCborArray a;
    for (const QString &x : list)
        a.append(x);
    return a;
}

QStringList decodeStrings(const QCborValue &v)
{
    return decodeList<QString>(v, [](const QCborValue &x) { return x.toString(); });
}

QCborArray encodeVariants(const QList<Variant> &list)
{
    return encodeList(list, encodeVariant);
}

QList<Variant> decodeVariants(const QCborValue &v)
{
    return decodeList<Variant>(v, decodeVariant);
}

QByteArray encodeMessage(const QCborMap &message)
{
    // The whole message is one CBOR map item.
    return message.toCborValue().toCbor();
}

// Walks the CBOR structure without building values and counts every item: containers, map keys and
// values alike. {"a": 1} counts as 3 (the map, the key and the value). Returns -1 when the bytes
// are malformed, or limit + 1 as soon as the count passes limit.
qint64 countCborItems(const QByteArray &bytes, qint64 limit)
{
    QCborStreamReader reader(bytes);
    qint64 items = 0;
    do {
        if (reader.lastError() != QCborError::NoError)
            return -1;
        // The current container is finished: leave it, and loop again without counting anything.
        if (reader.containerDepth() > 0 && !reader.hasNext()) {
            if (!reader.leaveContainer())
                return -1;
            continue;
        }
        // Stops early, so a huge message is never walked in full.
        if (++items > limit)
            return items;
        // Containers are entered rather than skipped so that their contents are counted; scalars
        // are stepped over with next().
        const bool entered = reader.isContainer() ? reader.enterContainer() : reader.next();
        if (!entered)
            return -1;
    } while (reader.containerDepth() > 0);
    return reader.lastError() == QCborError::NoError ? items : -1;
}

// First a cheap count against maxItems, then the real parse. message is cleared on each failure
// path.
bool decodeMessage(const QByteArray &bytes, QCborMap &message, qint64 maxItems, QString *why)
{
    const qint64 items = countCborItems(bytes, maxItems);
    if (items < 0 || items > maxItems) {
        message = QCborMap();
        if (why)
            *why = items < 0 ? QStringLiteral("malformed message")
                             : QStringLiteral("more than %1 items in a message").arg(maxItems);
        return false;
    }
    // Set before parsing, so any failure below reports a malformed message.
    if (why)
        *why = QStringLiteral("malformed message");
    QCborParserError error;
    const QCborValue v = QCborValue::fromCbor(bytes, &error);
    // The top level must be a map; an array or scalar is refused even when it is well-formed.
    if (error.error != QCborError::NoError || !v.isMap()) {
        message = QCborMap();
        return false;
    }
    message = v.toMap();
    return true;
}

} // namespace opcbridge
