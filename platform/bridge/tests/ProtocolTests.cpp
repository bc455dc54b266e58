// The message set: values and records survive the wire exactly, and what a peer sends
// is read defensively.

#include "platform/bridge/transport/BridgeProtocol.h"

#include <QCborStreamWriter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace opcbridge;
using namespace opcda;
using classlib::Variant;

namespace {

TEST(BridgeProtocol, VariantsSurviveTheWireExactly)
{
    // The cases cover empty versus null, each integer width at its extreme, a 64-bit value past
    // double precision, NaN, non-ASCII text with quotes, a null string, an error code, and typed
    // arrays including an empty one.
    const QList<Variant> cases = {
        Variant(),
        Variant::null(),
        Variant::fromBool(true),
        Variant::fromBool(false),
        Variant::fromInt(-5, classlib::VT_I1),
        Variant::fromInt(-32768, classlib::VT_I2),
        Variant::fromInt(INT32_MIN, classlib::VT_I4),
        // Beyond a double's 53 bits: must not travel as a float.
        Variant::fromInt(9007199254740993LL, classlib::VT_I8),
        Variant::fromUInt(255, classlib::VT_UI1),
        Variant::fromUInt(0xFFFFFFFFu, classlib::VT_UI4),
        Variant::fromUInt(std::numeric_limits<quint64>::max(), classlib::VT_UI8),
        Variant::fromDouble(0.1, classlib::VT_R4),
        Variant::fromDouble(-1e300),
        Variant::fromDouble(std::numeric_limits<double>::quiet_NaN()),
        Variant::fromDate(45000.5),
        Variant::fromCurrency(12.3456),
        Variant::fromString(QStringLiteral("Ток фазы \"А\"")),
        Variant::fromString(QString()),
        Variant::fromError(int(OPC_E_BADRIGHTS)),
        Variant::fromArray(classlib::VT_R8, {Variant::fromDouble(1.5), Variant::fromDouble(-2)}),
        Variant::fromArray(classlib::VT_BSTR, {}),
    };
    // Each case goes through the full path: encode to a CBOR value, serialise to bytes, parse the
    // bytes back, decode.
    for (const Variant &v : cases) {
        const QByteArray wire = encodeVariant(v).toCbor();
        const Variant back = decodeVariant(QCborValue::fromCbor(wire));
        EXPECT_EQ(back, v) << "type " << v.type();
        // The type is checked on its own as well, so a value that compares equal under a different
        // VT still fails.
        EXPECT_EQ(back.type(), v.type());
    }
}

TEST(BridgeProtocol, RecordsRoundTrip)
{
    // The timestamp 133'000'000'000'000'123 is far above 2^53 (about 9.0e15), so a trip through a
    // double would round away the trailing 123; only an exact 64-bit integer on the wire keeps it.
    ItemState s{42, Variant::fromString(QStringLiteral("x")), quality::LastKnown, 133'000'000'000'000'123ULL,
                OPC_E_UNKNOWNITEMID};
    const ItemState s2 = decodeItemState(QCborValue::fromCbor(encodeItemState(s).toCbor()));
    EXPECT_EQ(s2.clientHandle, 42u);
    EXPECT_EQ(s2.value, s.value);
    EXPECT_EQ(s2.quality, quality::LastKnown);
    EXPECT_EQ(s2.timeStamp, s.timeStamp) << "FILETIME needs all 64 bits";
    EXPECT_EQ(s2.error, OPC_E_UNKNOWNITEMID);

    // Quality and time travel only where specified.
    ItemVqt plain;
    plain.value = Variant::fromInt(1);
    // encodeItemVqt and decodeItemVqt are paired directly, without a byte step, so this checks
    // only which fields the encoder writes and the decoder restores.
    const ItemVqt plainBack = decodeItemVqt(encodeItemVqt(plain));
    EXPECT_FALSE(plainBack.qualitySpecified);
    EXPECT_FALSE(plainBack.timeStampSpecified);
    ItemVqt full = plain;
    full.qualitySpecified = full.timeStampSpecified = true;
    full.quality = quality::Bad;
    full.timeStamp = 7;
    const ItemVqt fullBack = decodeItemVqt(encodeItemVqt(full));
    EXPECT_TRUE(fullBack.qualitySpecified && fullBack.timeStampSpecified);
    EXPECT_EQ(fullBack.quality, quality::Bad);
    EXPECT_EQ(fullBack.timeStamp, 7u);

    // Only the given fields of a state change arrive as given.
    GroupStateChange change;
    change.active = false;
    change.requestedUpdateRate = 250;
    // Fields left unset must come back as empty optionals, not as zero or false.
    const GroupStateChange changeBack = decodeStateChange(encodeStateChange(change));
    EXPECT_EQ(changeBack.active, std::optional<bool>(false));
    EXPECT_EQ(changeBack.requestedUpdateRate, std::optional<quint32>(250));
    EXPECT_FALSE(changeBack.timeBias || changeBack.percentDeadband || changeBack.localeId ||
                 changeBack.clientGroupHandle);

    BrowseElement e;
    e.name = QStringLiteral("Ток");
    e.itemId = QStringLiteral("ПС\\Ток");
    e.flags = browseflag::IsItem;
    e.properties.properties.append({classlib::VT_BSTR, 100, QString(), QStringLiteral("EU units"),
                                    Variant::fromString(QStringLiteral("А")), S_OK});
    // The Cyrillic name and the backslash in the item id must pass through unchanged, together
    // with the one property record.
    const BrowseElement eb = decodeBrowseElement(encodeBrowseElement(e));
    EXPECT_EQ(eb.itemId, e.itemId);
    ASSERT_EQ(eb.properties.properties.size(), 1);
    EXPECT_EQ(eb.properties.properties[0].value, e.properties.properties[0].value);
}

TEST(BridgeProtocol, PeerInputIsReadDefensively)
{
    QCborMap m;
    // A leading 0xff byte is a CBOR break code with no open container, so the frame is invalid; m
    // must stay empty rather than be partly filled.
    EXPECT_FALSE(decodeMessage(QByteArray("\xff\x00garbage", 9), m));
    EXPECT_TRUE(m.isEmpty());
    // The bytes are valid CBOR here, but a top-level integer is not a map and is rejected.
    EXPECT_FALSE(decodeMessage(QCborValue(42).toCbor(), m)) << "a frame must be a map";
    QCborMap ok;
    ok[QStringLiteral("op")] = QStringLiteral("ping");
    EXPECT_TRUE(decodeMessage(encodeMessage(ok), m));

    struct Case {
        QCborValue wire;
        qint32 asInt32;
        quint32 asUInt32;
    };
    // The unsigned form 0x80004005 fits 32 bits, so toInt32 takes it as the negative qint32 and
    // toUInt32 keeps it. The signed form -2147467259 equals that same qint32, but a negative value
    // has no uint32 form, so toUInt32 returns the default 7. 2^40 is out of range for both, and a
    // string or 1.5 is the wrong kind, so both return 7.
    const Case cases[] = {
        {QCborValue(qint64(0x80004005)), qint32(0x80004005), 0x80004005u}, // HRESULT spelled unsigned
        {QCborValue(-2147467259), qint32(0x80004005), 7u},                 // ... or signed
        {QCborValue(qint64(1) << 40), 7, 7u},                              // out of range: default
        {QCborValue(QStringLiteral("12")), 7, 7u},                         // wrong kind: default
        {QCborValue(1.5), 7, 7u},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(toInt32(c.wire, 7), c.asInt32);
        EXPECT_EQ(toUInt32(c.wire, 7), c.asUInt32);
    }

    // Variants of unknown shape do not crash and do not invent payloads.
    EXPECT_TRUE(decodeVariant(QCborValue(QStringLiteral("x"))).isEmpty());
    // A type tag of -1 names no known type, so the result is empty.
    EXPECT_TRUE(decodeVariant(QCborArray{-1, 3}).isEmpty());
    // A known type with no payload decodes to that type's zero rather than to empty.
    EXPECT_EQ(decodeVariant(QCborArray{classlib::VT_I4}), Variant::fromInt(0));
    EXPECT_EQ(decodeItemState(QCborArray{}).clientHandle, 0u);
}

// Floats where integers belong used to be converted without a range check (undefined
// behaviour on 1e300); arrays inside arrays recursed without a bound.
TEST(BridgeProtocol, FloatsWhereIntegersBelongAndDeepArraysAreHarmless)
{
    const double huge = 1e300;
    // A float where the type tag belongs yields empty; a float payload of 1e300 or -1e300 for an
    // integer or bool type yields that type's zero.
    EXPECT_TRUE(decodeVariant(QCborArray{huge, 5}).isEmpty());
    EXPECT_EQ(decodeVariant(QCborArray{classlib::VT_I8, huge}), Variant::fromInt(0, classlib::VT_I8));
    EXPECT_EQ(decodeVariant(QCborArray{classlib::VT_BOOL, huge}), Variant::fromBool(false));
    EXPECT_EQ(decodeVariant(QCborArray{classlib::VT_UI8, -huge}), Variant::fromUInt(0, classlib::VT_UI8));
    // 1e300 cannot fit a qint64, so the default -3 comes back; 2^62 is an exact integer in range
    // and passes unchanged.
    EXPECT_EQ(toInt64(QCborValue(huge), -3), -3);
    EXPECT_EQ(toInt64(QCborValue(qint64(1) << 62)), qint64(1) << 62);

    // Arrays of arrays up to kMaxVariantDepth keep their content; deeper ones read as empty.
    const auto nestedArrays = [](int depth) {
        // Innermost is VT_I4 7; each loop step wraps the current value as the sole element of a
        // VT_ARRAY | VT_VARIANT array.
        QCborValue v = QCborArray{classlib::VT_I4, 7};
        for (int i = 0; i < depth; ++i)
            v = QCborArray{classlib::VT_ARRAY | classlib::VT_VARIANT, QCborArray{v}};
        return v;
    };
    // At exactly kMaxVariantDepth levels, every level must still be a one-element array, and the
    // innermost value must be the intact 7.
    Variant v = decodeVariant(nestedArrays(kMaxVariantDepth));
    for (int i = 0; i < kMaxVariantDepth; ++i) {
        ASSERT_TRUE(v.isArray()) << i;
        ASSERT_EQ(v.items().size(), 1);
        v = v.items().first();
    }
    EXPECT_EQ(v, Variant::fromInt(7));
    v = decodeVariant(nestedArrays(kMaxVariantDepth + 1));
    for (int i = 0; i < kMaxVariantDepth; ++i)
        v = v.items().value(0);
    // With one level too many, the deepest array keeps its shape but its element reads as empty.
    EXPECT_TRUE(v.items().value(0).isEmpty());
    // What the CBOR reader itself accepts in nesting goes through in bounded time and stack.
    QCborMap m;
    // At 500 levels the CBOR reader may reject the frame on its own, hence the if; when it
    // accepts, decodeVariant must still return an array without unbounded recursion.
    if (decodeMessage(QCborMap{{QStringLiteral("v"), nestedArrays(500)}}.toCborValue().toCbor(), m))
        EXPECT_TRUE(decodeVariant(m.value(QStringLiteral("v"))).isArray());
}

// A message of one-byte items decodes into about 30 bytes per item: the items are counted by
// a streaming pass first, so 64 MiB of them cannot turn into gigabytes and tens of seconds.
TEST(BridgeProtocol, ItemsAreCountedBeforeAMessageIsDecoded)
{
    // {"op": "x", "v": [0, 0, ...]}: n + 5 items in about n bytes.
    const auto flat = [](qint64 n) {
        // Items per frame: the map, the keys "op" and "v", the value "x" and the array make 5,
        // plus n zeros, so flat(10) counts 15.
        QByteArray bytes;
        QCborStreamWriter w(&bytes);
        w.startMap(2);
        w.append(QLatin1String("op"));
        w.append(QLatin1String("x"));
        w.append(QLatin1String("v"));
        w.startArray(quint64(n));
        for (qint64 i = 0; i < n; ++i)
            w.append(0);
        w.endArray();
        w.endMap();
        return bytes;
    };
    EXPECT_EQ(countCborItems(flat(10), 1000), 15);
    // The items are the outer map, "a", the array, 1, the inner map, 2 and "t", for 7 in all.
    EXPECT_EQ(
        countCborItems(
            encodeMessage(QCborMap{{QStringLiteral("a"), QCborArray{1, QCborMap{{2, QStringLiteral("t")}}}}}), 100),
        7);
    // 0x9f opens an indefinite array, and no break byte follows the two items, so the count fails
    // with -1.
    EXPECT_EQ(countCborItems(QByteArray("\x9f\x01\x02", 3), 100), -1) << "an indefinite array that never ends";

    struct Case {
        qint64 items;
        qint64 limit;
        bool accepted;
    };
    // flat(items - 5) gives exactly `items` items, so the first two cases probe the boundary: a
    // count equal to the limit passes, one over fails.
    const Case cases[] = {
        {15, 15, true},
        {16, 15, false},
        {kMaxMessageItems + 1, kMaxMessageItems, false},
        {kMaxReplyItems + 1, kMaxReplyItems, false},
    };
    for (const Case &c : cases) {
        QCborMap m;
        QString why;
        EXPECT_EQ(decodeMessage(flat(c.items - 5), m, c.limit, &why), c.accepted) << c.items;
        if (!c.accepted) {
            // On rejection nothing may leak into m, and the reason text names the limit.
            EXPECT_TRUE(m.isEmpty());
            EXPECT_EQ(why, QStringLiteral("more than %1 items in a message").arg(c.limit));
        }
    }

    // The protocol's own large messages stay within the limits: an AddItems of 100,000
    // items on the server, a data change of 100,000 items on the client.
    QList<ItemDef> defs(100'000);
    // The Cyrillic ids make each item several dozen bytes, which exercises the byte size as well
    // as the item count.
    for (int i = 0; i < defs.size(); ++i) {
        defs[i].itemId = QStringLiteral("Подстанция.Ячейка %1.Ток").arg(i);
        defs[i].clientHandle = quint32(i);
    }
    QCborMap add{
        {QStringLiteral("op"), QStringLiteral("addItems")}, {QStringLiteral("id"), 9}, {QStringLiteral("obj"), 2}};
    add[QStringLiteral("items")] = encodeList(defs, encodeItemDef);
    QCborMap m;
    // An AddItems of 100,000 definitions must fit under kMaxMessageItems.
    EXPECT_TRUE(decodeMessage(encodeMessage(add), m, kMaxMessageItems));
    EXPECT_EQ(m.value(QStringLiteral("items")).toArray().size(), 100'000);

    QList<ItemState> states(100'000);
    for (int i = 0; i < states.size(); ++i)
        states[i] =
            ItemState{quint32(i), Variant::fromDouble(i * 0.5), quality::Good, 133'000'000'000'000'000ULL, S_OK};
    QCborMap change{{QStringLiteral("op"), QStringLiteral("event")},
                    {QStringLiteral("kind"), QStringLiteral("dataChange")}};
    change[QStringLiteral("items")] = encodeList(states, encodeItemState);
    const QByteArray wire = encodeMessage(change);
    // A 100,000-item data change must stay below the reply byte limit and also pass the reply item
    // limit.
    EXPECT_LT(wire.size(), kMaxReplyBytes);
    EXPECT_TRUE(decodeMessage(wire, m, kMaxReplyItems));
}

TEST(BridgeProtocol, InterfaceNamesCoverEveryInterface)
{
    for (InterfaceId id :
         {InterfaceId::Server, InterfaceId::ItemProperties, InterfaceId::BrowseServerAddressSpace, InterfaceId::Browse,
          InterfaceId::ItemIO, InterfaceId::ConnectionPointContainer, InterfaceId::ItemMgt, InterfaceId::GroupStateMgt,
          InterfaceId::SyncIO2, InterfaceId::AsyncIO2}) {
        // Every listed id must map to a name and back to the same id.
        InterfaceId back = InterfaceId::Unknown;
        ASSERT_TRUE(interfaceFromName(interfaceName(id), back));
        EXPECT_EQ(back, id);
    }
    InterfaceId none;
    // A name outside the set returns false.
    EXPECT_FALSE(interfaceFromName(QStringLiteral("IDispatch"), none));
}

} // namespace
