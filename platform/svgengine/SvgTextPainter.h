#pragma once
// A fast way to draw plain texts: a text whose pieces are absolutely placed runs of
// Latin or Cyrillic characters in one solid colour and one installed face is laid out by
// Qt (HarfBuzz shaping, unhinted metrics) and filled as glyph outlines, which is how
// librsvg draws it too, so the two agree to a few grey levels at glyph edges. librsvg
// serialises its text work on font locks; this path runs on any thread. Everything else
// (strokes, gradients, filters, spacing, text on a path, other scripts) is left to librsvg.

#include "platform/svgengine/SvgDocument.h"
#include "svgengine_export.h"

#include <QImage>
#include <QRect>
#include <QTransform>
#include <vector>

class QPainter;

namespace svgengine {

struct SVGENGINE_EXPORT SimpleTextSpan {
    QString text;
    QPointF origin; // anchor point on the baseline, in the text's user space
    QString family;
    double size = 16;
    bool bold = false;
    bool italic = false;
    int anchor = 0; // 0 start, 1 middle, 2 end
    QRgb color = 0; // premultiplication is left to the painter
};

struct SVGENGINE_EXPORT SimpleText {
    QTransform toDevice; // the text's user space to device pixels
    std::vector<SimpleTextSpan> spans;
    // Everything the look depends on; equal keys draw equal sprites.
    QByteArray key() const;
};

namespace textpath {

// Reads the element as a plain text; false when librsvg must draw it.
SVGENGINE_EXPORT bool read(const SvgDocument &doc, pugi::xml_node text, const QTransform &rootToDevice,
                           SimpleText *out);

// The text's one piece of text (its own, or that of its one span), when it has just one;
// null otherwise.
SVGENGINE_EXPORT pugi::xml_node onePiece(pugi::xml_node text);

// A text read before (of one span from that piece) with its caption read again, its place
// and style kept: for a write that changed its caption alone. False when it must be read
// whole.
SVGENGINE_EXPORT bool readCaption(pugi::xml_node text, pugi::xml_node piece, SimpleText *inout);

// Draws the text into a sprite cropped to its painted pixels (null when nothing shows).
// False when the fonts would not give librsvg's glyphs: a face fontconfig would not pick,
// a missing character, a synthetic style. Safe on any thread.
SVGENGINE_EXPORT bool paint(const SimpleText &text, QRect frameRect, QImage *sprite, QPoint *pos);

// The box of the text's glyph outlines under its transform (its ink lies within); empty
// when it shows nothing. False as paint() is.
SVGENGINE_EXPORT bool inkBox(const SimpleText &text, QRectF *box);

// Draws the text with the painter (antialiased, clipped as the caller set it), device
// pixels mapped to the painter's by deviceToTarget; nothing when it cannot reach the
// device rect within. False as paint() is.
SVGENGINE_EXPORT bool draw(const SimpleText &text, QPainter &p, const QTransform &deviceToTarget, QRect within);

} // namespace textpath

// Crops the image to its painted pixels; false when nothing is painted.
SVGENGINE_EXPORT bool cropToInk(QImage &img, QPoint *pos);

// Where the Qt paths paint a sprite: an area at the top left of a canvas kept per thread,
// so that neither the image nor its paint engine is made anew for every sprite (large
// sprites get an image of their own). The area is clear when the canvas is made.
class SVGENGINE_EXPORT SpriteCanvas {
public:
    explicit SpriteCanvas(QSize size);
    QImage &image() { return *m_img; }
    QRect area() const { return QRect(QPoint(0, 0), m_size); }
    // The painted pixels of the area, copied out and cropped; false when nothing is painted.
    bool take(QImage *sprite, QPoint *pos);

private:
    QSize m_size;
    QImage m_own;
    QImage *m_img;
};

} // namespace svgengine
