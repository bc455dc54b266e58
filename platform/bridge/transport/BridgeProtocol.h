#pragma once
// The message set of the OPC bridge: one CBOR map per binary WebSocket message. Requests
// carry "op" and "id", replies "op" = "reply" with the same "id" and "hr", events
// "op" = "event". docs/bridge-protocol.md describes every message; this file only turns
// the OPC records into CBOR and back. Decoding never trusts the peer: a field of the
// wrong kind reads as its default, and list lengths are checked by the callers.

#include "opcbridge_export.h"
#include "platform/opcda/OpcInterfaces.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

namespace opcbridge {

using opcda::HResult;

inline constexpr int kProtocolVersion = 1;
// The port of the bridge server, and of remote creation on a named host.
inline constexpr quint16 kDefaultPort = 2700;
// A peer may send no larger message; an AddItems of 100,000 items stays well below.
inline constexpr qint64 kMaxMessageBytes = 64 * 1024 * 1024;
// CBOR items (every value, key and container) a message may hold, counted before it is
// decoded: one-byte items would otherwise make 64 MiB decode into gigabytes. An AddItems of
// 100,000 items holds about 1.1 million.
inline constexpr qint64 kMaxMessageItems = 2'000'000;
// What the client takes from a server in one reply or event: much less, as it decodes on
// the operator's GUI thread. A data change of 100,000 items holds about 0.8 million.
inline constexpr qint64 kMaxReplyBytes = 16 * 1024 * 1024;
inline constexpr qint64 kMaxReplyItems = 1'000'000;

// What the server grants a peer that has not authenticated yet (docs/security.md): one
// small message (the hello), a few seconds to send it, and a bounded number of such peers.
// The hello is answered as soon as it comes, so a peer that has sent one holds no place.
inline constexpr qint64 kMaxHelloBytes = 4 * 1024;
// No wait slows a guesser down (it would hold back the client at the guesser's address as
// well): a shorter token than this is warned about when the server starts.
inline constexpr int kMinAdvisedTokenLength = 20;
inline constexpr int kHelloTimeoutMs = 5000;
// Places are per address (an IPv6 /64 counts as one): a further connection from an address
// that holds kMaxUnauthenticatedPerAddress closes that address's oldest silent peer, and
// once kMaxUnauthenticatedPeers are taken a newcomer closes the oldest silent peer of the
// address holding the most, so no address can keep another out.
inline constexpr int kMaxUnauthenticatedPerAddress = 8;
inline constexpr int kMaxUnauthenticatedPeers = 128;
// What the server holds for a peer that does not read: past kSendQueueCoalesceBytes waiting
// to be written, subscription reports are held and each item keeps only its latest state
// until the peer catches up; past kMaxSendQueueBytes (replies and completions it does not
// read) the peer is dropped.
inline constexpr qint64 kSendQueueCoalesceBytes = 1024 * 1024;
inline constexpr qint64 kMaxSendQueueBytes = 32 * 1024 * 1024;
// Refused peers logged per second (application clock); the rest are counted and the count
// is logged with the next line that is let through.
inline constexpr int kMaxRefusalLinesPerSecond = 20;
// Arrays inside arrays a variant may nest; deeper ones read as empty.
inline constexpr int kMaxVariantDepth = 8;

// COM's codes for a peer that went away or did not answer in time.
inline constexpr HResult RPC_E_DISCONNECTED = opcda::hr(0x80010108);
inline constexpr HResult RPC_E_TIMEOUT = opcda::hr(0x8001011F);

// Wire names of the interfaces a created object offers ("Server", "SyncIO2", ...).
OPCBRIDGE_EXPORT QString interfaceName(opcda::InterfaceId id);
// False for a name this side does not know.
OPCBRIDGE_EXPORT bool interfaceFromName(const QString &name, opcda::InterfaceId &id);
// The names of the interfaces `object` answers (every known one is asked).
OPCBRIDGE_EXPORT QCborArray offeredInterfaces(opcda::Unknown &object);

OPCBRIDGE_EXPORT QCborValue encodeVariant(const classlib::Variant &v);
OPCBRIDGE_EXPORT classlib::Variant decodeVariant(const QCborValue &v);

OPCBRIDGE_EXPORT QCborValue encodeItemState(const opcda::ItemState &s);
OPCBRIDGE_EXPORT opcda::ItemState decodeItemState(const QCborValue &v);
OPCBRIDGE_EXPORT QCborValue encodeItemValue(const opcda::ItemValue &v);
OPCBRIDGE_EXPORT opcda::ItemValue decodeItemValue(const QCborValue &v);
OPCBRIDGE_EXPORT QCborValue encodeItemVqt(const opcda::ItemVqt &v);
OPCBRIDGE_EXPORT opcda::ItemVqt decodeItemVqt(const QCborValue &v);
OPCBRIDGE_EXPORT QCborValue encodeItemDef(const opcda::ItemDef &d);
OPCBRIDGE_EXPORT opcda::ItemDef decodeItemDef(const QCborValue &v);
OPCBRIDGE_EXPORT QCborValue encodeItemResult(const opcda::ItemResult &r);
OPCBRIDGE_EXPORT opcda::ItemResult decodeItemResult(const QCborValue &v);
OPCBRIDGE_EXPORT QCborValue encodeStatus(const opcda::ServerStatus &s);
OPCBRIDGE_EXPORT opcda::ServerStatus decodeStatus(const QCborValue &v);
OPCBRIDGE_EXPORT QCborValue encodeGroupState(const opcda::GroupState &s);
OPCBRIDGE_EXPORT opcda::GroupState decodeGroupState(const QCborValue &v);
OPCBRIDGE_EXPORT QCborValue encodeStateChange(const opcda::GroupStateChange &c);
OPCBRIDGE_EXPORT opcda::GroupStateChange decodeStateChange(const QCborValue &v);
OPCBRIDGE_EXPORT QCborValue encodeBrowseRequest(const opcda::BrowseRequest &r);
OPCBRIDGE_EXPORT opcda::BrowseRequest decodeBrowseRequest(const QCborValue &v);
OPCBRIDGE_EXPORT QCborValue encodeElementProperties(const opcda::ElementProperties &p);
OPCBRIDGE_EXPORT opcda::ElementProperties decodeElementProperties(const QCborValue &v);
OPCBRIDGE_EXPORT QCborValue encodeBrowseElement(const opcda::BrowseElement &e);
OPCBRIDGE_EXPORT opcda::BrowseElement decodeBrowseElement(const QCborValue &v);
OPCBRIDGE_EXPORT QCborValue encodePropertyInfo(const opcda::PropertyInfo &p);
OPCBRIDGE_EXPORT opcda::PropertyInfo decodePropertyInfo(const QCborValue &v);

// Lists of records and of plain values.
template <class T, class Fn> QCborArray encodeList(const QList<T> &list, Fn fn)
{
    QCborArray a;
    for (const T &x : list)
        a.append(fn(x));
    return a;
}
template <class T, class Fn> QList<T> decodeList(const QCborValue &v, Fn fn)
{
    QList<T> out;
    const QCborArray a = v.toArray();
    out.reserve(a.size());
    for (const QCborValue &x : a)
        out.append(fn(x));
    return out;
}
OPCBRIDGE_EXPORT QCborArray encodeUInts(const QList<quint32> &list);
OPCBRIDGE_EXPORT QList<quint32> decodeUInts(const QCborValue &v);
OPCBRIDGE_EXPORT QCborArray encodeHResults(const QList<HResult> &list);
OPCBRIDGE_EXPORT QList<HResult> decodeHResults(const QCborValue &v);
OPCBRIDGE_EXPORT QCborArray encodeStrings(const QStringList &list);
OPCBRIDGE_EXPORT QStringList decodeStrings(const QCborValue &v);
OPCBRIDGE_EXPORT QCborArray encodeVariants(const QList<classlib::Variant> &list);
OPCBRIDGE_EXPORT QList<classlib::Variant> decodeVariants(const QCborValue &v);

// Integers of the wire, bounded to the C++ field's range; anything else gives the default.
OPCBRIDGE_EXPORT quint32 toUInt32(const QCborValue &v, quint32 def = 0);
OPCBRIDGE_EXPORT qint32 toInt32(const QCborValue &v, qint32 def = 0);
// A CBOR integer; a float is not converted (a peer's 1e300 has no 64-bit value).
OPCBRIDGE_EXPORT qint64 toInt64(const QCborValue &v, qint64 def = 0);

// One message as bytes and back; a frame that is not one CBOR map, or holds more than
// maxItems items (counted by a streaming pass before anything is built), gives an empty map
// and false, with the reason in why when asked for.
OPCBRIDGE_EXPORT QByteArray encodeMessage(const QCborMap &message);
OPCBRIDGE_EXPORT bool decodeMessage(const QByteArray &bytes, QCborMap &message, qint64 maxItems = kMaxMessageItems,
                                    QString *why = nullptr);
// The items of one CBOR value in bytes, counted up to limit + 1 without building anything;
// -1 when the bytes are not well-formed CBOR.
OPCBRIDGE_EXPORT qint64 countCborItems(const QByteArray &bytes, qint64 limit);

} // namespace opcbridge
