#pragma once
// The text of a drawing brought up to date with its patterns (SvgEngine::synchronizationWithPatterns
// reads and writes the files around it).

#include "svgengine_export.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace svgengine {

// A pattern file's bytes by its path; false (and nothing) when it cannot be read.
using PatternReader = std::function<bool(const QString &path, QByteArray *data)>;

// The drawing's text with every pattern copy replaced from its pattern, spliced into the
// text so that nothing else changes. fileName places "patterns/" and names the drawing in
// errors. *result is empty when nothing changed; false with *error on any failure.
SVGENGINE_EXPORT bool synchronizedText(const QByteArray &input, const QString &fileName,
                                       const PatternReader &readPattern, QByteArray *result, QString *error);

} // namespace svgengine
