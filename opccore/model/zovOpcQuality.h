#pragma once
// The 16-bit quality word that travels with every item value: the OPC DA quality in the
// low byte and two flags of our own in the high byte. Everything that looks at a value's
// quality goes through these helpers instead of doing bit arithmetic of its own.

#include "opcmodel_export.h"
#include <QString>
#include <QtGlobal>

// Points to one quality word.
using PzovOpcQuality = quint16 *;

namespace zovOpcQualityBits {
constexpr quint16 Good = 0x00C0;           // bits 7 and 6: OPC "good"
constexpr quint16 LimitLow = 0x0001;       // OPC limit field, low limited
constexpr quint16 LimitHigh = 0x0002;      // OPC limit field, high limited
constexpr quint16 Alarmed = 0x0100;        // our own flag
constexpr quint16 User = 0x0400;           // our own flag
constexpr quint16 LastKnownValue = 0x0014; // OPC substatus 5 (bits 4 and 2)
} // namespace zovOpcQualityBits

// Each test looks at its own bits only.
constexpr bool QualityIsGood(quint16 q)
{
    return (q & zovOpcQualityBits::Good) == zovOpcQualityBits::Good;
}
constexpr bool QualityIsBad(quint16 q)
{
    return !QualityIsGood(q);
}
constexpr bool QualityGetLimitLow(quint16 q)
{
    return q & zovOpcQualityBits::LimitLow;
}
constexpr bool QualityGetLimitHigh(quint16 q)
{
    return q & zovOpcQualityBits::LimitHigh;
}
constexpr bool QualityGetAlarmed(quint16 q)
{
    return q & zovOpcQualityBits::Alarmed;
}
constexpr bool QualityGetUser(quint16 q)
{
    return q & zovOpcQualityBits::User;
}
// Ignores the good bits: true for every word with bits 4 and 2 set.
constexpr bool QualityIsLastKnownValue(quint16 q)
{
    return (q & zovOpcQualityBits::LastKnownValue) == zovOpcQualityBits::LastKnownValue;
}

// Replace the whole word: every flag is dropped.
inline void QualitySetGood(quint16 &q)
{
    q = zovOpcQualityBits::Good;
}
inline void QualitySetBad(quint16 &q)
{
    q = 0;
}

// Set or clear one bit; all other bits keep their values.
OPCMODEL_EXPORT void QualitySetLimitLow(quint16 &q, bool aValue);
OPCMODEL_EXPORT void QualitySetLimitHigh(quint16 &q, bool aValue);
OPCMODEL_EXPORT void QualitySetAlarmed(quint16 &q, bool aValue);
OPCMODEL_EXPORT void QualitySetUser(quint16 &q, bool aValue);

// Short text for the binding designer: "BAD" for a bad word (flags are not shown then);
// otherwise "GOOD", followed by a blank and the set flags run together in the order
// [A] alarmed, [U] user, [LL] low limited, [LH] high limited.
OPCMODEL_EXPORT QString GetQualityStr(quint16 aQuality);
