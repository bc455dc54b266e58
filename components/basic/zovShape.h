#pragma once
// A graphic control that draws one figure with a pen and a brush: rectangle, square,
// rounded rectangle or square, ellipse, circle, or a triangle pointing up, down, left or
// right. Its geometry follows the drawing calls of the original toolkit (boxes exclude
// their right and bottom edge), so stored windows keep their look.

#include "orvel_export.h"
#include "platform/classlib/Color.h"

#include <QObject>
#include <QPolygon>
#include <QSize>
#include <QWidget>

class QPainter;

// The outline of a figure; its change event repaints the owner.
class ORVEL_EXPORT TPen : public QObject {
    Q_OBJECT
    Q_PROPERTY(TColor Color READ Color WRITE setColor)
    Q_PROPERTY(int Width READ Width WRITE setWidth)
    Q_PROPERTY(TPenStyle Style READ Style WRITE setStyle)

public:
    enum TPenStyle {
        psSolid,
        psDash,
        psDot,
        psDashDot,
        psDashDotDot,
        psClear,
        psInsideFrame,
        psUserStyle,
        psAlternate
    };
    Q_ENUM(TPenStyle)

    explicit TPen(QObject *parent = nullptr) : QObject(parent) {}

    TColor Color() const { return m_color; }
    void setColor(TColor value);
    int Width() const { return m_width; }
    // A negative width is ignored.
    void setWidth(int value);
    TPenStyle Style() const { return m_style; }
    void setStyle(TPenStyle value);
    // Copies every property; one change event.
    void Assign(const TPen &other);

    QPen toQPen() const;

Q_SIGNALS:
    void OnChange(QObject *sender);

private:
    void changed() { Q_EMIT OnChange(this); }
    TColor m_color = classlib::clBlack;
    int m_width = 1;
    TPenStyle m_style = psSolid;
};

// The fill of a figure; its change event repaints the owner.
class ORVEL_EXPORT TBrush : public QObject {
    Q_OBJECT
    Q_PROPERTY(TColor Color READ Color WRITE setColor)
    Q_PROPERTY(TBrushStyle Style READ Style WRITE setStyle)

public:
    enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
    Q_ENUM(TBrushStyle)

    explicit TBrush(QObject *parent = nullptr) : QObject(parent) {}

    TColor Color() const { return m_color; }
    void setColor(TColor value);
    TBrushStyle Style() const { return m_style; }
    void setStyle(TBrushStyle value);
    void Assign(const TBrush &other);

    QBrush toQBrush() const;

Q_SIGNALS:
    void OnChange(QObject *sender);

private:
    void changed() { Q_EMIT OnChange(this); }
    TColor m_color = classlib::clWhite;
    TBrushStyle m_style = bsSolid;
};

class ORVEL_EXPORT TzovCustomShape : public QWidget {
    Q_OBJECT

public:
    enum TzovShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle, stTriangle };
    Q_ENUM(TzovShapeType)
    enum TzovShapeOrientation { soUp, soDown, soLeft, soRight };
    Q_ENUM(TzovShapeOrientation)

    // What Paint draws, in the drawing calls' terms.
    struct Figure {
        enum Kind { Rectangle, RoundRect, Ellipse, Polygon } kind = Rectangle;
        // The box; right and bottom are excluded, as the drawing calls take them.
        int left = 0, top = 0, right = 0, bottom = 0;
        int corner = 0;  // width and height of a rounded corner's ellipse
        QPolygon points; // the triangle
    };
    static Figure figure(TzovShapeType type, TzovShapeOrientation orientation, QSize size, int penWidth);

    explicit TzovCustomShape(QWidget *parent = nullptr);

    TPen *Pen() const { return m_pen; }
    void setPen(TPen *value);
    TBrush *Brush() const { return m_brush; }
    void setBrush(TBrush *value);
    TzovShapeType ShapeType() const { return m_shapeType; }
    void setShapeType(TzovShapeType value);
    TzovShapeOrientation Orientation() const { return m_orientation; }
    void setOrientation(TzovShapeOrientation value);

    // Draws the figure with the current pen and brush.
    void paintShape(QPainter &painter) const;

public Q_SLOTS:
    void StyleChanged(QObject *aSender);

Q_SIGNALS:
    void OnClick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TPen *m_pen;
    TBrush *m_brush;
    TzovShapeType m_shapeType = stRectangle;
    TzovShapeOrientation m_orientation = soUp;
    bool m_pressed = false;
};

using TzovShapeType = TzovCustomShape::TzovShapeType;
using TzovShapeOrientation = TzovCustomShape::TzovShapeOrientation;

class ORVEL_EXPORT TzovShape : public TzovCustomShape {
    Q_OBJECT
    Q_PROPERTY(TzovShapeType ShapeType READ ShapeType WRITE setShapeType)
    Q_PROPERTY(TzovShapeOrientation Orientation READ Orientation WRITE setOrientation)
    Q_PROPERTY(TBrush *Brush READ Brush WRITE setBrush)
    Q_PROPERTY(TPen *Pen READ Pen WRITE setPen)

public:
    explicit TzovShape(QWidget *parent = nullptr) : TzovCustomShape(parent) {}
};
