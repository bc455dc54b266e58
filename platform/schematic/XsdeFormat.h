#pragma once
// The ".xsde" file format: XML, UTF-8, described in docs/schematic.md.

#include "schematicdoc_export.h"
#include <QByteArray>
#include <QString>

namespace schematic {

class Document;

// Deepest element nesting a document may have (objects in objects, groups of parameters);
// deeper documents are refused so that reading and every walk over the pages stays bounded.
constexpr int kMaxXsdeDepth = 256;

// Appends the pages of data to into; raises classlib::Exception naming sourceName, the
// line and the cause when data is not a well-formed document of this format or nests deeper
// than kMaxXsdeDepth.
SCHEMATICDOC_EXPORT void readXsde(const QByteArray &data, Document &into, const QString &sourceName);
// The document in its one canonical form (attributes in fixed order, defaults left out).
SCHEMATICDOC_EXPORT QByteArray writeXsde(const Document &document);

} // namespace schematic
