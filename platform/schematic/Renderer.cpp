/*
 * Turns a page into QPainter calls. paintPage fills the background and walks the page's objects in
 * order. For each one, paintObject draws it from the ShapeGeometry that geometryOf reads, then
 * draws its elements. Last, paintPage outlines the document's highlighted object. The pen and
 * brush helpers map a geometry's line width and fill onto Qt, and each object is drawn between
 * save and restore so its pen and brush do not reach the next one. renderPage runs the same path
 * into a white image.
 */
#include "platform/schematic/Renderer.h"

#include "platform/schematic/Document.h"
#include "platform/schematic/Shapes.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace schematic {

namespace {

QPen strokePen(const ShapeGeometry &g)
{
    QPen pen(g.stroke);
    pen.setWidthF(g.lineWidth);
    // A zero width must become no pen: in Qt a width of 0 is a one-pixel cosmetic pen and would
    // still draw.
    if (g.lineWidth <= 0)
        pen.setStyle(Qt::NoPen);
    return pen;
}

QBrush fillBrush(const ShapeGeometry &g)
{
    // An invalid fill, as geometryOf gives for a missing or unreadable fill colour, leaves the
    // inside unpainted.
    return g.fill.isValid() ? QBrush(g.fill) : QBrush(Qt::NoBrush);
}

// An undetermined switching device is crossed out so the operator does not trust it.
void paintUnknownState(QPainter &p, const ShapeGeometry &g)
{
    // Draws with whatever pen the caller has already set.
    p.drawLine(g.box.topLeft(), g.box.bottomRight());
    p.drawLine(g.box.topRight(), g.box.bottomLeft());
}

void paintSwitch(QPainter &p, const ShapeGeometry &g)
{
    // A disconnector drawn vertically in its box: two leads and a blade between them,
    // straight when on, swung aside when off.
    const QRectF &b = g.box;
    const double cx = b.center().x();
    const QPointF top(cx, b.top());
    // For a box from y 0 to 40 the leads end at 10 and 30, and an open blade runs from (centre,
    // 30) to (right, 10).
    const QPointF upper(cx, b.top() + b.height() / 4);
    const QPointF lower(cx, b.bottom() - b.height() / 4);
    const QPointF bottom(cx, b.bottom());
    p.setPen(strokePen(g));
    p.setBrush(Qt::NoBrush);
    p.drawLine(top, upper);
    p.drawLine(lower, bottom);
    switch (g.state) {
    case ShapeGeometry::State::On:
        p.drawLine(upper, lower);
        break;
    case ShapeGeometry::State::Off:
        p.drawLine(lower, QPointF(b.right(), upper.y()));
        break;
    case ShapeGeometry::State::Unknown:
        p.drawLine(lower, QPointF(b.right(), upper.y()));
        paintUnknownState(p, g);
        break;
    }
}

void paintBreaker(QPainter &p, const ShapeGeometry &g)
{
    // A breaker is a square: filled with its colour when on, hollow when off.
    p.setPen(strokePen(g));
    switch (g.state) {
    case ShapeGeometry::State::On:
        // A closed breaker without a fill colour is filled with its stroke colour, so it still
        // reads as filled.
        p.setBrush(g.fill.isValid() ? g.fill : g.stroke);
        p.drawRect(g.box);
        break;
    case ShapeGeometry::State::Off:
        p.setBrush(Qt::NoBrush);
        p.drawRect(g.box);
        break;
    case ShapeGeometry::State::Unknown:
        p.setBrush(Qt::NoBrush);
        p.drawRect(g.box);
        paintUnknownState(p, g);
        break;
    }
}

void paintObject(QPainter &p, const Object &object)
{
    // Returning here also skips the elements, so a hidden object hides its whole subtree.
    if (!object.isVisible())
        return;
    const ShapeGeometry g = geometryOf(object);
    p.save();
    switch (g.kind) {
    case ShapeGeometry::Kind::None:
        break;
    case ShapeGeometry::Kind::Line:
        p.setPen(strokePen(g));
        p.drawLine(g.line);
        break;
    case ShapeGeometry::Kind::Rect:
        p.setPen(strokePen(g));
        p.setBrush(fillBrush(g));
        p.drawRect(g.box);
        break;
    case ShapeGeometry::Kind::Ellipse:
        p.setPen(strokePen(g));
        p.setBrush(fillBrush(g));
        p.drawEllipse(g.box);
        break;
    case ShapeGeometry::Kind::Text: {
        if (g.fill.isValid())
            p.fillRect(g.box, g.fill);
        QFont font = p.font();
        // The size is rounded and kept at least 1 pixel, so a size of 0.4 draws at 1.
        font.setPixelSize(std::max(1, int(std::lround(g.fontSize))));
        p.setFont(font);
        // A plain colour pen rather than strokePen, so a zero line width does not hide the text.
        p.setPen(g.stroke);
        p.drawText(g.box, Qt::AlignCenter | Qt::TextWordWrap, g.text);
        break;
    }
    case ShapeGeometry::Kind::Switch:
        paintSwitch(p, g);
        break;
    case ShapeGeometry::Kind::Breaker:
        paintBreaker(p, g);
        break;
    }
    p.restore();
    // Elements are drawn after their owner, so they lie on top of it.
    const Objects &elements = object.elements();
    for (int i = 0; i < elements.count(); ++i)
        paintObject(p, *elements.item(i));
}

QRectF highlightBox(const Object &object)
{
    QRectF box = geometryOf(object).box;
    const Objects &elements = object.elements();
    for (int i = 0; i < elements.count(); ++i)
        box = box.isNull() ? highlightBox(*elements.item(i)) : box.united(highlightBox(*elements.item(i)));
    return box;
}

bool isShown(const Object &object)
{
    // An object under a hidden ancestor is never painted, so it must not be outlined either.
    for (const Object *o = &object; o; o = o->parentObject())
        if (!o->isVisible())
            return false;
    return true;
}

} // namespace

void paintPage(QPainter &painter, const Page &page)
{
    const QRectF pageRect(0, 0, page.width(), page.height());
    painter.fillRect(pageRect, parseColour(page.background(), Qt::white));
    const Objects &objects = page.objects();
    for (int i = 0; i < objects.count(); ++i)
        paintObject(painter, *objects.item(i));

    const Document *doc = page.document();
    const Object *marked = doc ? doc->highlighted() : nullptr;
    // The highlighted object may belong to another page of the same document.
    if (marked && marked->page() == &page && isShown(*marked)) {
        painter.save();
        // The colour is read as a stored number: 255 gives red, and a value outside 0..0xFFFFFF
        // falls back to red.
        QPen pen(parseColour(QString::number(doc->highlightColour()), Qt::red));
        pen.setWidthF(2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Three page units of margin keep the outline clear of the shape's own edge.
        painter.drawRect(highlightBox(*marked).adjusted(-3, -3, 3, 3));
        painter.restore();
    }
}

QImage renderPage(const Page &page, double scale)
{
    // An 800 by 600 page at scale 0.5 gives 400 by 300; a fraction rounds up, and a zero size
    // becomes 1.
    const QSize size(std::max(1, int(std::ceil(page.width() * scale))),
                     std::max(1, int(std::ceil(page.height() * scale))));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is filled before painting.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, scale);
    paintPage(painter, page);
    return image;
}

} // namespace schematic
