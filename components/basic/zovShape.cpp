/*
 * Implements a widget that draws one figure using a pen and a brush it owns, along with those two
 * style objects. Each pen or brush setter emits OnChange only on a real change, and the widget
 * repaints in StyleChanged. Painting goes through figure, which turns shape, orientation, size and
 * pen width into a box and a kind, and then through paintShape, which converts the pen and brush
 * to Qt objects and draws. A left press followed by a left release inside the widget emits
 * OnClick.
 */
#include "components/basic/zovShape.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPen>

// --- TPen

void TPen::setColor(TColor value)
{
    if (value != m_color) {
        m_color = value;
        changed();
    }
}

void TPen::setWidth(int value)
{
    // A width of 0 is kept; toQPen draws it as a one-pixel line.
    if (value >= 0 && value != m_width) {
        m_width = value;
        changed();
    }
}

void TPen::setStyle(TPenStyle value)
{
    if (value != m_style) {
        m_style = value;
        changed();
    }
}

void TPen::Assign(const TPen &other)
{
    if (&other == this)
        return;
    m_color = other.m_color;
    m_width = other.m_width;
    m_style = other.m_style;
    // A change is emitted even when the copied values equal the current ones.
    changed();
}

QPen TPen::toQPen() const
{
    Qt::PenStyle style = Qt::SolidLine;
    // psInsideFrame and psUserStyle fall through to a solid line; psAlternate is drawn dotted.
    switch (m_style) {
    case psDash:
        style = Qt::DashLine;
        break;
    case psDot:
    case psAlternate:
        style = Qt::DotLine;
        break;
    case psDashDot:
        style = Qt::DashDotLine;
        break;
    case psDashDotDot:
        style = Qt::DashDotDotLine;
        break;
    case psClear:
        style = Qt::NoPen;
        break;
    default:
        break;
    }
    // Width 0 is a one-pixel line in both worlds.
    return QPen(QBrush(classlib::colorToQColor(m_color)), m_width, style, Qt::RoundCap, Qt::RoundJoin);
}

// --- TBrush

void TBrush::setColor(TColor value)
{
    if (value != m_color) {
        m_color = value;
        changed();
    }
}

void TBrush::setStyle(TBrushStyle value)
{
    if (value != m_style) {
        m_style = value;
        changed();
    }
}

void TBrush::Assign(const TBrush &other)
{
    if (&other == this)
        return;
    m_color = other.m_color;
    m_style = other.m_style;
    changed();
}

QBrush TBrush::toQBrush() const
{
    static const Qt::BrushStyle styles[] = {Qt::SolidPattern, Qt::NoBrush,      Qt::HorPattern,   Qt::VerPattern,
                                            Qt::FDiagPattern, Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    // The table follows the order of TBrushStyle, so bsCross (6) picks CrossPattern; a value out
    // of range falls back to solid.
    const int index = (m_style >= bsSolid && m_style <= bsDiagCross) ? m_style : bsSolid;
    return QBrush(classlib::colorToQColor(m_color), styles[index]);
}

// --- TzovCustomShape

TzovCustomShape::TzovCustomShape(QWidget *parent) : QWidget(parent), m_pen(new TPen(this)), m_brush(new TBrush(this))
{
    m_pen->setObjectName(QStringLiteral("Pen"));
    m_brush->setObjectName(QStringLiteral("Brush"));
    resize(65, 65);
    // Any change to the pen or brush repaints the widget.
    connect(m_pen, &TPen::OnChange, this, &TzovCustomShape::StyleChanged);
    connect(m_brush, &TBrush::OnChange, this, &TzovCustomShape::StyleChanged);
}

void TzovCustomShape::setPen(TPen *value)
{
    // The widget keeps its own pen and copies the values of the one it is given.
    if (value)
        m_pen->Assign(*value);
}

void TzovCustomShape::setBrush(TBrush *value)
{
    if (value)
        m_brush->Assign(*value);
}

void TzovCustomShape::setShapeType(TzovShapeType value)
{
    if (value != m_shapeType) {
        m_shapeType = value;
        update();
    }
}

void TzovCustomShape::setOrientation(TzovShapeOrientation value)
{
    if (value != m_orientation) {
        m_orientation = value;
        update();
    }
}

void TzovCustomShape::StyleChanged(QObject *)
{
    update();
}

TzovCustomShape::Figure TzovCustomShape::figure(TzovShapeType type, TzovShapeOrientation orientation, QSize size,
                                                int penWidth)
{
    const int p = penWidth;
    // The box is inset by half the pen width so the line stays inside. For example, 65x65 with pen
    // 4 gives x = y = 2 and w = h = 61.
    int x = p / 2;
    int y = p / 2;
    int w = size.width() - p;
    int h = size.height() - p;
    // A zero-width pen still draws one pixel, so 65x65 gives w = h = 64.
    if (p == 0) {
        --w;
        --h;
    }
    const int s = std::min(w, h);
    // Square shapes centre an s-by-s box on the longer side. For example, 100x60 with pen 1 gives
    // w 99, h 59 and s 59, so x moves to 20.
    if (type == stSquare || type == stRoundSquare || type == stCircle) {
        x += (w - s) / 2;
        y += (h - s) / 2;
        w = h = s;
    }

    Figure f;
    f.left = x;
    f.top = y;
    f.right = x + w;
    f.bottom = y + h;
    switch (type) {
    case stRectangle:
    case stSquare:
        f.kind = Figure::Rectangle;
        break;
    case stRoundRect:
    case stRoundSquare:
        f.kind = Figure::RoundRect;
        // For example, s 60 gives corner 15. Rectangles and squares with the same shorter side get
        // the same corner.
        f.corner = s / 4;
        break;
    case stEllipse:
    case stCircle:
        f.kind = Figure::Ellipse;
        break;
    case stTriangle:
        f.kind = Figure::Polygon;
        switch (orientation) {
        case soUp:
            // Each triangle spans the whole box, with its apex at the middle of the side it points
            // to.
            f.points << QPoint(x, y + h) << QPoint(x + w / 2, y) << QPoint(x + w, y + h);
            break;
        case soDown:
            f.points << QPoint(x, y) << QPoint(x + w / 2, y + h) << QPoint(x + w, y);
            break;
        case soLeft:
            f.points << QPoint(x, y + h / 2) << QPoint(x + w, y) << QPoint(x + w, y + h);
            break;
        case soRight:
            f.points << QPoint(x, y) << QPoint(x + w, y + h / 2) << QPoint(x, y + h);
            break;
        }
        break;
    }
    return f;
}

void TzovCustomShape::paintShape(QPainter &painter) const
{
    const Figure f = figure(m_shapeType, m_orientation, size(), m_pen->Width());
    if (f.right < f.left || f.bottom < f.top)
        return; // a control smaller than its pen has nothing to show
    painter.setPen(m_pen->toQPen());
    painter.setBrush(m_brush->toQBrush());
    // The drawing calls exclude the box's right and bottom edge: the outline runs through
    // the last pixels inside it.
    const QRectF box(f.left, f.top, f.right - f.left - 1, f.bottom - f.top - 1);
    // For example, left 2 and right 63 give a width of 60, so the outline covers pixels 2 to 62.
    // The triangle ignores the box and uses its points as they are.
    switch (f.kind) {
    case Figure::Rectangle:
        painter.drawRect(box);
        break;
    case Figure::RoundRect:
        // drawRoundedRect takes radii, so the corner size is halved; corner 15 gives radii of 7.5.
        painter.drawRoundedRect(box, f.corner / 2.0, f.corner / 2.0);
        break;
    case Figure::Ellipse:
        painter.drawEllipse(box);
        break;
    case Figure::Polygon:
        painter.drawPolygon(f.points);
        break;
    }
}

void TzovCustomShape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintShape(painter);
}

void TzovCustomShape::mousePressEvent(QMouseEvent *event)
{
    // Any press other than a left press disarms the click.
    m_pressed = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void TzovCustomShape::mouseReleaseEvent(QMouseEvent *event)
{
    // OnClick is emitted after the base handler has run, and only when the release lands inside
    // the widget.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QWidget::mouseReleaseEvent(event);
    if (click)
        Q_EMIT OnClick();
}
