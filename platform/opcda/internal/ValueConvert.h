#pragma once
// Conversions between VARTYPEs as the simulated server performs them for requested
// types and for writes.

#include "opcda_export.h"
#include "platform/opcda/OpcTypes.h"

namespace opcda::sim {

OPCDA_EXPORT bool isKnownType(quint16 type);
// Whether values of canonical type `from` can be delivered as `to` (AddItems check).
OPCDA_EXPORT bool canDeliverAs(quint16 from, quint16 to);
// OPC_E_BADTYPE when impossible, OPC_E_RANGE when the value does not fit.
OPCDA_EXPORT HResult convertValue(const Variant &value, quint16 to, bool commaDecimal, Variant &out);
OPCDA_EXPORT QString valueToText(const Variant &value, bool commaDecimal);
// Parses the XML form of a value of that type ("." decimal, "true"/"false" for booleans).
OPCDA_EXPORT bool parseValue(const QString &text, quint16 type, Variant &out);
// "VT_R8", "R8", "r8" or the number; 0xFFFF when unknown.
OPCDA_EXPORT quint16 typeFromName(const QString &name);
OPCDA_EXPORT quint16 typeFromName(const char *name);
OPCDA_EXPORT QString typeName(quint16 type);

} // namespace opcda::sim
