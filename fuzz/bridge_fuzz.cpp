// One bridge message as a peer may send it, through every decoder of the message set.
#include "FuzzSupport.h"

#include "platform/bridge/transport/BridgeProtocol.h"

// This target defines no LLVMFuzzerInitialize, so the replay runner's weak symbol stays null and
// no application or services object is made.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace opcbridge;
    QCborMap m;
    if (!decodeMessage(fuzzsupport::bytes(data, size), m))
        return 0;
    // Every top-level value goes through every decoder whatever its key, so each decoder meets
    // every value shape a message can hold. encodeVariant re-encodes what decodeVariant produced.
    for (const auto &[key, value] : m) {
        (void)key;
        (void)encodeVariant(decodeVariant(value));
        (void)decodeVariants(value);
        (void)decodeItemState(value);
        (void)decodeItemValue(value);
        (void)decodeItemVqt(value);
        (void)decodeItemDef(value);
        (void)decodeStrings(value);
        (void)decodeHResults(value);
        (void)decodeBrowseRequest(value);
        (void)decodeStateChange(value);
        (void)toInt32(value);
        (void)toUInt32(value);
        (void)toInt64(value);
    }
    (void)encodeMessage(m);
    return 0;
}
