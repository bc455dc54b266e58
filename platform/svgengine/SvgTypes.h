#pragma once
// Value kinds, node kinds, event kinds and the property table of the SVG engine, and the
// text forms in which element property values travel.

#include "svgengine_export.h"
#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <cstring>
#include <vector>

namespace svgengine {

// Raw bytes of a look key written into one allocation: keys are made for every changed
// unit. The size given is an upper bound; the key is cut to what was written.
class SVGENGINE_EXPORT RawKey {
public:
    RawKey(char tag, qsizetype bound) : m_bytes(bound + 1, Qt::Uninitialized), m_at(m_bytes.data()) { *m_at++ = tag; }
    template <typename T> void put(const T &v)
    {
        std::memcpy(m_at, &v, sizeof v);
        m_at += sizeof v;
    }
    void put(const QString &t)
    {
        put(qint32(t.size()));
        std::memcpy(m_at, t.constData(), size_t(t.size()) * sizeof(QChar));
        m_at += t.size() * qsizetype(sizeof(QChar));
    }
    static qsizetype textBound(const QString &t) { return 4 + t.size() * qsizetype(sizeof(QChar)); }
    QByteArray take()
    {
        m_bytes.truncate(m_at - m_bytes.constData());
        return std::move(m_bytes);
    }

private:
    QByteArray m_bytes;
    char *m_at;
};

// Element kinds as the node tree reports them.
enum class NodeKind : quint8 {
    Doc = 0,
    G,
    Defs,
    Switch,
    Animation,
    Arc,
    Circle,
    Ellipse,
    Image,
    Line,
    Path,
    Polygon,
    Polyline,
    Rect,
    Text,
    TextArea,
    TSpan,
    Use,
    Video,
    FlowRoot,
    FlowRegion,
    FlowPara,
    FlowSpan
};

// Settable element properties; the numbers are fixed.
enum class PropertyKind : quint8 {
    Visible = 0,
    OffsetLeft,
    OffsetTop,
    Width,
    Height,
    Hint,
    Cursor,
    RotateAngle,
    PenColor,
    PenStyle,
    PenWidth,
    BrushColor,
    BrushStyle,
    TextCaption,
    TextFontName,
    TextFontSize,
    TextFontColor,
    BrushGradientColor,
    HightLight,
    AnimatePressLeft,
    AnimatePressRight,
    Rx,
    Ry
};
constexpr int propertyKindCount = 23;

// Value kinds in the class library's type-kind numbering.
namespace typekind {
constexpr int Unknown = 0, Integer = 1, Enumeration = 3, Float = 4, UString = 18;
}

// Mouse event kinds reported to the click and move callbacks.
enum class EventKind : quint8 {
    None = 0,
    LeftClick,
    RightClick,
    LeftDblClick,
    RightDblClick,
    MidClick,
    MidDblClick,
    LeftDown,
    RightDown,
    MidDown,
    LeftUp,
    RightUp,
    MidUp
};

// Button bits of the emit-press mask.
namespace button {
constexpr int Left = 1, Right = 2, Mid = 4, X1 = 8, X2 = 16;
}

// Alignment flags of a view.
namespace align {
constexpr int Left = 1, Right = 2, HCenter = 4, Top = 0x20, Bottom = 0x40, VCenter = 0x80;
}

// Global and per-view option numbers.
namespace option {
constexpr int Blur = 1, FontAntialias = 3, MksMode = 200, PosterObjAssign = 400, PosterActionsEnabled = 401;
}

// Motion speed classes and directions.
enum class MotionSpeed { None = 0, Low, Medium, High };
enum class MotionDirection { Right = 0, Left, Down, Up };

// Engine cursor numbers are Qt's cursor shapes; this one leaves the view's cursor alone.
constexpr int cursorNoChange = 101;

struct SVGENGINE_EXPORT PropertyEntry {
    // What a write changes besides the element's own state: its look, its box (its look
    // too), definitions that other elements may use.
    enum Changes : quint8 { Look = 1, Box = 2, Definitions = 4 };
    int typeKind;
    PropertyKind kind;
    QString name;
    quint8 changes = 0;
};

// The table, in kind order (made from the document's table of properties). Names are
// compared exactly.
SVGENGINE_EXPORT const std::vector<PropertyEntry> &propertyTable();
// nullptr when no entry has exactly this name.
SVGENGINE_EXPORT const PropertyEntry *findProperty(const QString &name);
SVGENGINE_EXPORT bool isColorProperty(PropertyKind kind);

// One element of the node tree; links are indexes into the tree's vector, -1 for none.
struct SVGENGINE_EXPORT NodeInfo {
    QString id;
    NodeKind kind = NodeKind::G;
    QString useLink;     // use element: id it refers to
    QString linkExtFile; // element linked to a pattern file
    QString nodeIdExtLink;
    bool visible = true;
    int parent = -1;
    int nextSibling = -1;
    int firstChild = -1;
    bool operator==(const NodeInfo &) const = default;
};
using NodeTree = std::vector<NodeInfo>;

// Text forms of values.
namespace value {
// Colours: signed decimal of 0xAARRGGBB.
SVGENGINE_EXPORT QString colorText(QColor color);
// Reads the signed (or unsigned) decimal; false when it is no number.
SVGENGINE_EXPORT bool parseColor(const QString &text, QColor *color);
SVGENGINE_EXPORT QString boolText(bool v);
// "True"/"False" in any letter case, "1"/"0".
SVGENGINE_EXPORT bool parseBool(const QString &text, bool *ok);
// Numbers are written with "." and read with "." or ",".
SVGENGINE_EXPORT QString numberText(double v);
SVGENGINE_EXPORT bool parseNumber(const QString &text, double *v);
} // namespace value

} // namespace svgengine
