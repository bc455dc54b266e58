#pragma once
// A fast way to draw simple changing shapes: a rect, circle, ellipse, line, polyline,
// polygon or path filled and stroked with solid colours, under plain groups, is drawn by
// QPainter straight from the tree, within a few grey levels of librsvg at the edges.
// Anything else (gradients, patterns, markers, clips, masks, filters, arcs, blending,
// style sheets) is left to librsvg.

#include "platform/svgengine/SvgDocument.h"
#include "svgengine_export.h"

#include <QImage>
#include <QPainterPath>
#include <QRect>
#include <QTransform>

class QPainter;

namespace svgengine {

struct SVGENGINE_EXPORT SimpleShape {
    QTransform toDevice; // the shape's user space to device pixels
    QPainterPath path;
    QRgb fill = 0; // unpremultiplied, alpha from fill-opacity; 0 alpha: none
    QRgb stroke = 0;
    double strokeWidth = 1;
    Qt::PenJoinStyle join = Qt::MiterJoin;
    Qt::PenCapStyle cap = Qt::FlatCap;
    double miterLimit = 4;
    QList<qreal> dashes; // in user units
    double dashOffset = 0;
    double opacity = 1;
    // Of the outline, for the stroke's rules; the outline's points say it already.
    bool closedCurves = false, zeroLength = false;
    // Everything the look depends on; equal keys draw equal sprites.
    QByteArray key() const;
};

namespace shapepath {

// Reads the element as a simple shape; false when librsvg must draw it.
SVGENGINE_EXPORT bool read(const SvgDocument &doc, pugi::xml_node shape, const QTransform &rootToDevice,
                           SimpleShape *out);

// A shape read before with its fill and stroke read again, its outline and mapping kept:
// for a write that changed its colours alone. False when it must be read whole.
SVGENGINE_EXPORT bool readPaint(const SvgDocument &doc, pugi::xml_node shape, SimpleShape *inout);

// A shape read before with a fill and fill opacity its own style declares: a fill written
// to the element wins over all it inherits, so nothing else is read. False when it must be
// read otherwise.
SVGENGINE_EXPORT bool readOwnFill(pugi::xml_node shape, SimpleShape *inout);

// Draws the shape into a sprite cropped to its painted pixels (null when nothing shows).
// Safe on any thread.
SVGENGINE_EXPORT void paint(const SimpleShape &shape, QRect frameRect, QImage *sprite, QPoint *pos);

// Draws the shape with the painter (antialiased, clipped as the caller set it), device
// pixels mapped to the painter's by deviceToTarget; nothing when it cannot reach the
// device rect within. False, drawing nothing, for a shape under an opacity: its fill and
// stroke are composed apart first, as paint() does.
SVGENGINE_EXPORT bool draw(const SimpleShape &shape, QPainter &p, const QTransform &deviceToTarget, QRect within);

} // namespace shapepath

} // namespace svgengine
