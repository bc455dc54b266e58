#pragma once
// Conversions between VARTYPEs as the simulated server performs them for requested
// types and for writes.

#include "platform/opcda/OpcTypes.h"

namespace opcda::sim {

bool isKnownType(quint16 type);
// Whether values of canonical type `from` can be delivered as `to` (AddItems check).
bool canDeliverAs(quint16 from, quint16 to);
// OPC_E_BADTYPE when impossible, OPC_E_RANGE when the value does not fit.
HResult convertValue(const Variant &value, quint16 to, bool commaDecimal, Variant &out);
QString valueToText(const Variant &value, bool commaDecimal);
// Parses the XML form of a value of that type ("." decimal, "true"/"false" for booleans).
bool parseValue(const QString &text, quint16 type, Variant &out);
// "VT_R8", "R8", "r8" or the number; 0xFFFF when unknown.
quint16 typeFromName(const QString &name);
quint16 typeFromName(const char *name);
QString typeName(quint16 type);

} // namespace opcda::sim
