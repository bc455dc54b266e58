/*
 * Reads an object's text parameters into a ShapeGeometry and answers whether a page point touches
 * it. parseNumber and parseColour accept loose text and return the caller's fallback for anything
 * unreadable. Because of this, geometryOf never fails: a missing parameter just takes its default.
 * hitTest works from the geometry alone.
 */
#include "platform/schematic/Shapes.h"

#include "platform/schematic/Document.h"

#include <QtMath>
#include <algorithm>

namespace schematic {

double parseNumber(const QString &text, double fallback)
{
    QString t = text.trimmed();
    // A comma decimal separator is accepted, so "1,5" reads as 1.5; infinities and NaN fall back.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && qIsFinite(v) ? v : fallback;
}

QColor parseColour(const QString &text, const QColor &fallback)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return fallback;
    bool isNumber = false;
    // A decimal number is tried first, in 0x00BBGGRR order: 255 is red and 16711680 is blue.
    const qlonglong n = t.toLongLong(&isNumber);
    if (isNumber) {
        if (n < 0 || n > 0xFFFFFF)
            return fallback;
        return QColor(int(n & 0xFF), int((n >> 8) & 0xFF), int((n >> 16) & 0xFF));
    }
    // Otherwise the text is a name or "#rrggbb" form as QColor reads it.
    if (!QColor::isValidColor(t))
        return fallback;
    return QColor(t);
}

ShapeGeometry geometryOf(const Object &object)
{
    ShapeGeometry g;
    const QString &shape = object.shape();
    // Shape names compare exactly. Any other shape, group included, returns kind None with default
    // fields, so it is neither drawn nor hit.
    if (shape == shapes::line)
        g.kind = ShapeGeometry::Kind::Line;
    else if (shape == shapes::rect)
        g.kind = ShapeGeometry::Kind::Rect;
    else if (shape == shapes::ellipse)
        g.kind = ShapeGeometry::Kind::Ellipse;
    else if (shape == shapes::text)
        g.kind = ShapeGeometry::Kind::Text;
    else if (shape == shapes::switchShape)
        g.kind = ShapeGeometry::Kind::Switch;
    else if (shape == shapes::breaker)
        g.kind = ShapeGeometry::Kind::Breaker;
    else
        return g;

    auto num = [&](const QString &name, double fallback) { return parseNumber(object.paramValue(name), fallback); };
    const double x = num(geometry::x, 0);
    const double y = num(geometry::y, 0);
    const double w = num(geometry::width, 0);
    const double h = num(geometry::height, 0);
    g.line = QLineF(x, y, x + w, y + h);
    // Negative sizes are allowed: x 10 with width -4 gives a box from 6 to 10, while the line
    // still runs from 10 to 6.
    g.box = QRectF(x, y, w, h).normalized();
    g.stroke = parseColour(object.paramValue(geometry::stroke), Qt::black);
    g.fill = parseColour(object.paramValue(geometry::fill), QColor());
    // A negative line width is clamped to 0, which draws no stroke.
    g.lineWidth = std::max(0.0, num(geometry::lineWidth, 1));
    g.text = object.paramValue(geometry::text);
    g.fontSize = num(geometry::fontSize, 12);
    if (g.fontSize <= 0)
        g.fontSize = 12;
    const QString state = object.paramValue(geometry::state);
    // Only the exact on and off texts count; an empty or other state is Unknown.
    g.state = state == geometry::stateOn    ? ShapeGeometry::State::On
              : state == geometry::stateOff ? ShapeGeometry::State::Off
                                            : ShapeGeometry::State::Unknown;
    return g;
}

namespace {

double distanceToSegment(const QLineF &line, const QPointF &p)
{
    const QPointF d = line.p2() - line.p1();
    const double len2 = d.x() * d.x() + d.y() * d.y();
    double t = 0;
    if (len2 > 0)
        t = std::clamp(QPointF::dotProduct(p - line.p1(), d) / len2, 0.0, 1.0);
    const QPointF nearest = line.p1() + t * d;
    return QLineF(nearest, p).length();
}

} // namespace

bool hitTest(const ShapeGeometry &shape, const QPointF &point)
{
    constexpr double tolerance = 3;
    const double half = shape.lineWidth / 2;
    switch (shape.kind) {
    case ShapeGeometry::Kind::None:
        return false;
    case ShapeGeometry::Kind::Line:
        // A line is hit within half its width or 3 units, whichever is larger: width 10 gives 5.
        return distanceToSegment(shape.line, point) <= std::max(half, tolerance);
    case ShapeGeometry::Kind::Ellipse: {
        // The radii grow by half the stroke, so only an ellipse with zero size and no stroke is
        // never hit.
        const double rx = shape.box.width() / 2 + half;
        const double ry = shape.box.height() / 2 + half;
        if (rx <= 0 || ry <= 0)
            return false;
        const QPointF c = shape.box.center();
        const double dx = (point.x() - c.x()) / rx;
        const double dy = (point.y() - c.y()) / ry;
        return dx * dx + dy * dy <= 1;
    }
    case ShapeGeometry::Kind::Rect:
    case ShapeGeometry::Kind::Text:
    case ShapeGeometry::Kind::Switch:
    case ShapeGeometry::Kind::Breaker:
        // Text, switch and breaker shapes are hit anywhere in their box, grown by half the stroke
        // on each side.
        return shape.box.adjusted(-half, -half, half, half).contains(point);
    }
    return false;
}

} // namespace schematic
