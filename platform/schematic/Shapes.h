#pragma once
// The shapes an object draws as, read from its parameters, and their hit test. No widget
// code: the renderer and the page's hit test both start from ShapeGeometry.

#include "schematicdoc_export.h"
#include <QColor>
#include <QLineF>
#include <QRectF>
#include <QString>

namespace schematic {

class Object;

// Values of an object's shape.
namespace shapes {
inline const QString line = QStringLiteral("line");
inline const QString rect = QStringLiteral("rect");
inline const QString ellipse = QStringLiteral("ellipse");
inline const QString text = QStringLiteral("text");
inline const QString switchShape = QStringLiteral("switch");
inline const QString breaker = QStringLiteral("breaker");
inline const QString group = QStringLiteral("group");
} // namespace shapes

// Parameters the shapes read; numbers take "." or "," as decimal separator.
namespace geometry {
inline const QString x = QStringLiteral("x");
inline const QString y = QStringLiteral("y");
inline const QString width = QStringLiteral("ширина");
inline const QString height = QStringLiteral("высота");
inline const QString stroke = QStringLiteral("цвет");
inline const QString fill = QStringLiteral("цвет_заливки");
inline const QString lineWidth = QStringLiteral("толщина");
inline const QString text = QStringLiteral("текст");
inline const QString fontSize = QStringLiteral("размер_шрифта");
inline const QString state = QStringLiteral("состояние");
inline const QString stateOn = QStringLiteral("включен");
inline const QString stateOff = QStringLiteral("отключен");
} // namespace geometry

struct SCHEMATICDOC_EXPORT ShapeGeometry {
    enum class Kind { None, Line, Rect, Ellipse, Text, Switch, Breaker };
    enum class State { On, Off, Unknown };

    Kind kind = Kind::None;
    QRectF box;  // normalised; for a line, the rectangle its two ends span
    QLineF line; // from (x, y) to (x + ширина, y + высота)
    QColor stroke;
    QColor fill; // invalid: not filled
    double lineWidth = 1;
    QString text;
    double fontSize = 12;
    State state = State::Unknown;
};

SCHEMATICDOC_EXPORT ShapeGeometry geometryOf(const Object &object);
// Whether a page point touches the shape; lines take a few units of tolerance.
SCHEMATICDOC_EXPORT bool hitTest(const ShapeGeometry &shape, const QPointF &point);

// "#rrggbb", "#rgb", a colour name, or a decimal number in the 0x00BBGGRR order of
// stored colours; an empty or unreadable text gives the fallback.
SCHEMATICDOC_EXPORT QColor parseColour(const QString &text, const QColor &fallback);
// A number in either decimal separator; an unreadable text gives the fallback.
SCHEMATICDOC_EXPORT double parseNumber(const QString &text, double fallback);

} // namespace schematic
