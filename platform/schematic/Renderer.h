#pragma once
// Draws one page of a schematic document with QPainter, so the view and tests (into a
// QImage) draw the same way.

#include "schematicdoc_export.h"
#include <QImage>

class QPainter;

namespace schematic {

class Page;

// Paints the page at the painter's current transform, in page units: the background,
// then every visible object before its elements, and the document's highlight on top.
SCHEMATICDOC_EXPORT void paintPage(QPainter &painter, const Page &page);
// The page drawn into an image of its size times scale.
SCHEMATICDOC_EXPORT QImage renderPage(const Page &page, double scale = 1.0);

} // namespace schematic
