/*
 * Tests for the shape component: the pure geometry function and its figures, the defaults and
 * published properties, the pen and brush copy semantics, the pixels it paints and the repaints
 * style changes trigger. Geometry is checked through the static figure call with no widget.
 * Painting goes through render, which draws into an offscreen image. Repaints are counted by an
 * event filter installed on a shown widget.
 */
#include "components/basic/zovShape.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using Figure = TzovCustomShape::Figure;

namespace {

// Draws the shape's own painting into an image of the widget's size. The transparent fill makes
// every pixel the shape leaves alone read back with alpha 0, which the tests use to tell inside
// from outside.
QImage render(const TzovCustomShape &shape)
{
    QImage image(shape.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    shape.paintShape(painter);
    return image;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // Paint events seen since installation; the tests compare it before and after a change rather
    // than against a fixed number.
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // Returning false lets the event go on to the widget, so counting does not suppress the
        // paint.
        return false;
    }
};

} // namespace

// Table-driven: each row gives the figure that type, orientation, size and pen width must produce.
TEST(Shape, Geometry)
{
    struct Row {
        TzovShapeType type;
        TzovShapeOrientation orientation;
        QSize size;
        int pen;
        Figure::Kind kind;
        QRect box; // left, top, right, bottom given as x1, y1, x2, y2 below
        int corner;
        QPolygon points;
    };
    // Builds the rectangle from inclusive corners, so box(0, 0, 64, 64) is 65 pixels wide,
    // matching a 65x65 shape with a thin pen.
    auto box = [](int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r, b)); };
    // Worked rows: a circle in 100x50 takes the centred 50-pixel square, with left (100 - 50) / 2
    // = 25 and right 25 + 49 = 74; a square in 40x101 has top (101 - 40) / 2 = 30 and bottom 30 +
    // 39 = 69. Pens 0 and 1 give the same box; wider pens pull the edges inwards. The up
    // triangle's apex sits at x 64 / 2 = 32, and the left triangle's apex at y (1 + 49) / 2 = 25.
    const Row rows[] = {
        {TzovCustomShape::stRectangle, TzovCustomShape::soUp, {65, 65}, 0, Figure::Rectangle, box(0, 0, 64, 64), 0, {}},
        {TzovCustomShape::stRectangle, TzovCustomShape::soUp, {65, 65}, 1, Figure::Rectangle, box(0, 0, 64, 64), 0, {}},
        {TzovCustomShape::stRectangle, TzovCustomShape::soUp, {65, 65}, 2, Figure::Rectangle, box(1, 1, 64, 64), 0, {}},
        {TzovCustomShape::stRectangle, TzovCustomShape::soUp, {65, 65}, 5, Figure::Rectangle, box(2, 2, 62, 62), 0, {}},
        {TzovCustomShape::stCircle, TzovCustomShape::soUp, {100, 50}, 1, Figure::Ellipse, box(25, 0, 74, 49), 0, {}},
        {TzovCustomShape::stEllipse, TzovCustomShape::soUp, {100, 50}, 1, Figure::Ellipse, box(0, 0, 99, 49), 0, {}},
        {TzovCustomShape::stSquare, TzovCustomShape::soUp, {40, 101}, 1, Figure::Rectangle, box(0, 30, 39, 69), 0, {}},
        {TzovCustomShape::stRoundRect,
         TzovCustomShape::soUp,
         {100, 50},
         1,
         Figure::RoundRect,
         box(0, 0, 99, 49),
         12,
         {}},
        {TzovCustomShape::stRoundSquare,
         TzovCustomShape::soUp,
         {100, 50},
         1,
         Figure::RoundRect,
         box(25, 0, 74, 49),
         12,
         {}},
        {TzovCustomShape::stTriangle,
         TzovCustomShape::soUp,
         {65, 65},
         1,
         Figure::Polygon,
         box(0, 0, 64, 64),
         0,
         QPolygon({QPoint(0, 64), QPoint(32, 0), QPoint(64, 64)})},
        {TzovCustomShape::stTriangle,
         TzovCustomShape::soDown,
         {65, 65},
         1,
         Figure::Polygon,
         box(0, 0, 64, 64),
         0,
         QPolygon({QPoint(0, 0), QPoint(32, 64), QPoint(64, 0)})},
        {TzovCustomShape::stTriangle,
         TzovCustomShape::soLeft,
         {101, 51},
         3,
         Figure::Polygon,
         box(1, 1, 99, 49),
         0,
         QPolygon({QPoint(1, 25), QPoint(99, 1), QPoint(99, 49)})},
        {TzovCustomShape::stTriangle,
         TzovCustomShape::soRight,
         {101, 51},
         3,
         Figure::Polygon,
         box(1, 1, 99, 49),
         0,
         QPolygon({QPoint(1, 1), QPoint(99, 25), QPoint(1, 49)})},
        // Smaller than the pen: divisions truncate towards zero, not down.
        {TzovCustomShape::stTriangle,
         TzovCustomShape::soUp,
         {4, 4},
         7,
         Figure::Polygon,
         box(3, 3, 0, 0),
         0,
         QPolygon({QPoint(3, 0), QPoint(2, 3), QPoint(0, 0)})},
    };
    for (const Row &row : rows) {
        const Figure f = TzovCustomShape::figure(row.type, row.orientation, row.size, row.pen);
        // The row's inputs are attached to every failed expectation so a failing row can be
        // identified in the loop.
        const QString what = QStringLiteral("type %1 orientation %2 size %3x%4 pen %5")
                                 .arg(row.type)
                                 .arg(row.orientation)
                                 .arg(row.size.width())
                                 .arg(row.size.height())
                                 .arg(row.pen);
        EXPECT_EQ(f.kind, row.kind) << what.toStdString();
        EXPECT_EQ(QRect(QPoint(f.left, f.top), QPoint(f.right, f.bottom)), row.box) << what.toStdString();
        EXPECT_EQ(f.corner, row.corner) << what.toStdString();
        EXPECT_EQ(f.points, row.points) << what.toStdString();
    }
}

// A new shape is 65x65, a solid white rectangle pointing up with a 1-wide black pen; the published
// names reach the same state as the accessors.
TEST(Shape, DefaultsAndPublishedProperties)
{
    TzovShape shape;
    EXPECT_EQ(shape.size(), QSize(65, 65));
    EXPECT_EQ(shape.property("ShapeType").toInt(), TzovCustomShape::stRectangle);
    EXPECT_EQ(shape.property("Orientation").toInt(), TzovCustomShape::soUp);
    EXPECT_EQ(shape.Pen()->Color(), classlib::clBlack);
    EXPECT_EQ(shape.Pen()->Width(), 1);
    EXPECT_EQ(shape.Brush()->Color(), classlib::clWhite);
    EXPECT_EQ(shape.Brush()->Style(), TBrush::bsSolid);

    // The enumeration is set by its key name through the meta-object, which must know the
    // enumeration for this to succeed.
    EXPECT_TRUE(shape.setProperty("ShapeType", QStringLiteral("stTriangle")));
    EXPECT_EQ(shape.ShapeType(), TzovCustomShape::stTriangle);
    // The published Pen property hands out the shape's own pen object, not a copy.
    auto *pen = shape.property("Pen").value<TPen *>();
    ASSERT_EQ(pen, shape.Pen());
    EXPECT_TRUE(pen->setProperty("Width", 3));
    EXPECT_EQ(shape.Pen()->Width(), 3);
    pen->setWidth(-1);
    EXPECT_EQ(shape.Pen()->Width(), 3) << "a negative width is ignored";
}

// Assigning a pen or brush copies its values into the shape's existing object: the pointer stays
// the same and the source stays independent.
TEST(Shape, SetPenCopiesIntoTheShapesOwn)
{
    TzovShape shape;
    TPen other;
    other.setColor(classlib::clRed);
    other.setWidth(4);
    TPen *own = shape.Pen();
    shape.setProperty("Pen", QVariant::fromValue(&other));
    EXPECT_EQ(shape.Pen(), own);
    EXPECT_EQ(own->Color(), classlib::clRed);
    EXPECT_EQ(own->Width(), 4);
    other.setColor(classlib::clBlue);
    EXPECT_EQ(own->Color(), classlib::clRed) << "later changes of the source do not leak in";

    TBrush brush;
    brush.setStyle(TBrush::bsClear);
    shape.setBrush(&brush);
    EXPECT_EQ(shape.Brush()->Style(), TBrush::bsClear);
}

// Default 65x65 rectangle: pen pixels on the corners, brush colour in the middle.
TEST(Shape, PaintsInsideTheBox)
{
    TzovShape shape;
    shape.Pen()->setColor(classlib::clRed);
    shape.Brush()->setColor(classlib::clLime);
    QImage image = render(shape);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(63, 63), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(64, 32).alpha(), 0) << "right edge of the box is excluded";
    EXPECT_EQ(image.pixelColor(32, 32), QColor(Qt::green));

    // A circle in a 100x50 widget spans x 25 to 74, so x 10 lies outside it and stays transparent.
    shape.resize(100, 50);
    shape.setShapeType(TzovCustomShape::stCircle);
    image = render(shape);
    EXPECT_EQ(image.pixelColor(10, 25).alpha(), 0) << "the circle is centred";
    EXPECT_EQ(image.pixelColor(50, 25), QColor(Qt::green));

    // With both a clear brush and a clear pen nothing is drawn at all, even in the centre.
    shape.Brush()->setStyle(TBrush::bsClear);
    shape.Pen()->setStyle(TPen::psClear);
    image = render(shape);
    EXPECT_EQ(image.pixelColor(50, 25).alpha(), 0);
}

// Pen and brush changes must schedule a repaint of the shown widget; setting an unchanged
// orientation must not.
TEST(Shape, StyleChangesRepaint)
{
    TzovShape shape;
    PaintCounter counter;
    shape.installEventFilter(&counter);
    // Showing and processing events first lets the initial paints happen, so only the changes
    // below are counted.
    shape.show();
    QApplication::processEvents();
    const int shown = counter.count;

    shape.Pen()->setColor(classlib::clRed);
    QApplication::processEvents();
    EXPECT_GT(counter.count, shown);

    const int afterPen = counter.count;
    shape.Brush()->setColor(classlib::clBlue);
    QApplication::processEvents();
    EXPECT_GT(counter.count, afterPen);

    const int afterBrush = counter.count;
    shape.setOrientation(TzovCustomShape::soUp); // unchanged
    QApplication::processEvents();
    EXPECT_EQ(counter.count, afterBrush);
}
