// Value texts: Format patterns, FormatDateTime patterns, type changes and number reading.
// The first byte picks the value's type, the next eight its bits; the rest is the pattern.
#include "FuzzSupport.h"

#include "platform/classlib/Format.h"
#include "platform/classlib/VariantText.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace classlib;
    // Fewer than nine bytes leave no room for the type byte and the eight value bytes, so such
    // inputs are skipped.
    if (size < 9)
        return 0;
    static const quint16 types[] = {VT_I1, VT_I2, VT_I4,   VT_I8,   VT_UI1,  VT_UI4,   VT_UI8,  VT_R4,
                                    VT_R8, VT_CY, VT_DATE, VT_BOOL, VT_BSTR, VT_EMPTY, VT_NULL, VT_DECIMAL};
    // The first byte modulo the sixteen entries picks the type; for example, a first byte of 17
    // gives index 1, which is VT_I2.
    const quint16 type = types[data[0] % (sizeof types / sizeof types[0])];
    quint64 bits = 0;
    // memcpy copies the eight bytes in host order with no alignment needs, and the same bits are
    // read again below as the double d.
    std::memcpy(&bits, data + 1, 8);
    const QString pattern = QString::fromUtf8(reinterpret_cast<const char *>(data + 9), qsizetype(size - 9));
    double d = 0;
    std::memcpy(&d, &bits, 8);
    Variant v;
    switch (type) {
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_DECIMAL:
        v = Variant::fromDouble(d, type);
        break;
    case VT_UI1:
    case VT_UI4:
    case VT_UI8:
        v = Variant::fromUInt(bits, type);
        break;
    case VT_BOOL:
        v = Variant::fromBool(bits & 1);
        break;
    case VT_BSTR:
        // Only the pattern's first sixteen characters become the string value.
        v = Variant::fromString(pattern.left(16));
        break;
    case VT_EMPTY:
        break;
    case VT_NULL:
        v = Variant::null();
        break;
    default:
        // VT_I1, VT_I2, VT_I4 and VT_I8 all take the bits as one signed 64-bit number.
        v = Variant::fromInt(qint64(bits), type);
        break;
    }
    for (const FormatSettings *fs : {&FormatSettings::russian(), &FormatSettings::invariant()}) {
        (void)formatValue(pattern, v, *fs);
        (void)formatDateTime(pattern, d, *fs);
        (void)changeTypeToString(v, *fs);
        // Both the pattern, read as a string, and the built value are converted to each of the six
        // target types under both format settings.
        for (const quint16 to : {VT_I4, VT_UI8, VT_R8, VT_DATE, VT_BOOL, VT_CY}) {
            Variant out;
            (void)changeType(Variant::fromString(pattern), to, out, *fs);
            (void)changeType(v, to, out, *fs);
        }
        TDateTime t = 0;
        (void)tryStrToDateTime(pattern, t, *fs);
        double x = 0;
        (void)tryStrToFloat(pattern, x, *fs);
    }
    return 0;
}
