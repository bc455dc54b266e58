/*
 * Sets and clears single flags of a quality word and builds the word's short text for the
 * designer.
 */
#include "opccore/model/zovOpcQuality.h"

namespace {

void setBit(quint16 &q, quint16 mask, bool on)
{
    // The ~ operator works on an int, so the cast keeps the low 16 bits: mask 0x0100 gives 0xFEFF,
    // which clears bit 8 only.
    if (on)
        q |= mask;
    else
        q &= quint16(~mask);
}

} // namespace

void QualitySetLimitLow(quint16 &q, bool aValue)
{
    setBit(q, zovOpcQualityBits::LimitLow, aValue);
}
void QualitySetLimitHigh(quint16 &q, bool aValue)
{
    setBit(q, zovOpcQualityBits::LimitHigh, aValue);
}
void QualitySetAlarmed(quint16 &q, bool aValue)
{
    setBit(q, zovOpcQualityBits::Alarmed, aValue);
}
void QualitySetUser(quint16 &q, bool aValue)
{
    setBit(q, zovOpcQualityBits::User, aValue);
}

QString GetQualityStr(quint16 aQuality)
{
    if (QualityIsBad(aQuality))
        return QStringLiteral("BAD");
    QString flags;
    if (QualityGetAlarmed(aQuality))
        flags += QLatin1String("[A]");
    if (QualityGetUser(aQuality))
        flags += QLatin1String("[U]");
    if (QualityGetLimitLow(aQuality))
        flags += QLatin1String("[LL]");
    if (QualityGetLimitHigh(aQuality))
        flags += QLatin1String("[LH]");
    // 0x01C1 (good, alarmed, low limited) gives "GOOD [A][LL]"; 0x00C0 gives "GOOD".
    return flags.isEmpty() ? QStringLiteral("GOOD") : QStringLiteral("GOOD ") + flags;
}
