/*
 * Decides whether one SVG shape element with solid paint can be drawn by Qt instead of librsvg,
 * reads it into a SimpleShape, and paints it. read() walks the plain group chain from the root
 * down to the shape through declareElement() into a ShapeCascade, which refuses any property Qt
 * might draw differently. geometry() then builds the QPainterPath, paintFromCascade() sets
 * colours, stroke and opacity, and strokedAlike() refuses thick strokes on curves. readOwnFill()
 * and readPaint() read again only the paint of a shape read before, keeping its outline and
 * mapping. paint() renders the shape into a sprite clipped to the frame, and draw() paints
 * straight into a caller's painter when no opacity pass is needed.
 */
#include "platform/svgengine/SvgShapePainter.h"
#include "platform/svgengine/SvgTextPainter.h"

#include <QDataStream>
#include <QIODevice>
#include <QPainter>
#include <QPen>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace svgengine {

namespace {

// Attribute values are read from the tree as UTF-8.
QString qs(const char *s)
{
    return QString::fromUtf8(s);
}

bool plainNumber(const QString &text, double *v)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.endsWith(QLatin1Char('%')) || t.endsWith(QLatin1String("em")) ||
        t.endsWith(QLatin1String("ex")))
        return false;
    *v = parseLength(t, std::nan(""));
    return !std::isnan(*v);
}

// One attribute as a plain length; a missing one gives def.
bool lengthAttr(pugi::xml_node n, const char *name, double def, double *v)
{
    // An absent attribute takes def and succeeds. A present one must be a plain length: "10" is
    // accepted, and "10%" or "1.5em" send the shape to librsvg.
    const pugi::xml_attribute a = n.attribute(name);
    if (!a) {
        *v = def;
        return true;
    }
    // Trailing spaces are trimmed before the unit check, so that "10% " is refused as well.
    std::string_view t(a.value());
    while (!t.empty() && std::isspace(uchar(t.back())))
        t.remove_suffix(1);
    if (t.empty() || t.ends_with('%') || t.ends_with("em") || t.ends_with("ex"))
        return false;
    *v = parseLength(a.value(), std::nan(""));
    return !std::isnan(*v);
}

// Solid colours only: hex, rgb() and names. Returns false for anything else.
bool solidColor(const QString &text, QRgb *out)
{
    // "none" yields 0, a fully transparent value that readPaint() and readOwnFill() treat as no
    // paint.
    const QString t = text.trimmed();
    if (t == QLatin1String("none")) {
        *out = 0;
        return true;
    }
    if (t.startsWith(QLatin1String("rgb("))) {
        // The parts come from the text between "rgb(" and its last character. Percent parts are
        // scaled by 2.55 and every part is clamped: "50%" gives lround(127.5) = 128, and 300 gives
        // 255.
        const QStringList parts = t.mid(4).chopped(1).split(QLatin1Char(','));
        if (parts.size() != 3 || !t.endsWith(QLatin1Char(')')))
            return false;
        int c[3];
        for (int i = 0; i < 3; ++i) {
            QString p = parts[i].trimmed();
            const bool pc = p.endsWith(QLatin1Char('%'));
            if (pc)
                p.chop(1);
            bool ok = false;
            const double v = p.toDouble(&ok);
            if (!ok)
                return false;
            c[i] = std::clamp(int(std::lround(pc ? v * 2.55 : v)), 0, 255);
        }
        *out = qRgb(c[0], c[1], c[2]);
        return true;
    }
    // QColor reads 8 hex digits as alpha first, CSS as alpha last: neither is taken.
    if (t.startsWith(QLatin1Char('#')) && t.size() != 4 && t.size() != 7)
        return false;
    // Any other functional form (any parenthesis), currentColor and transparent are refused. Only
    // names and 3- or 6-digit hex reach QColor.
    if (t.contains(QLatin1Char('(')) || t == QLatin1String("currentColor") || t == QLatin1String("transparent"))
        return false;
    const QColor c = QColor::fromString(t);
    if (!c.isValid())
        return false;
    *out = c.rgb();
    return true;
}

// Path data without arcs (those are left to librsvg). zeroLength: a subpath drawn with no
// length (cairo puts a cap on it, Qt draws nothing).
class PathReader {
public:
    // Keeps a reference to d, so the string must outlive the reader. Elements are appended to
    // *path and *zeroLength is only ever set, so the caller starts them empty and false.
    PathReader(const QString &d, QPainterPath *path, bool *zeroLength)
        : m_d(d), m_n(int(d.size())), m_path(path), m_zeroLength(zeroLength)
    {
    }

    // A number with no command letter before it repeats the current command, as in "L 1 1 2 2". A
    // number before any command fails the whole path. The final endSubpath() runs the zero-length
    // check on the last subpath too.
    bool read()
    {
        while (true) {
            skip();
            if (m_i >= m_n)
                break;
            // Any letter is taken as a command, including an exponent 'e' that exponent() left
            // behind (as in "1e"). Its upper case 'E' then fails in segment().
            if (m_d[m_i].isLetter())
                m_cmd = m_d[m_i++];
            else if (m_cmd.isNull())
                return false;
            if (!command())
                return false;
        }
        endSubpath();
        return true;
    }

private:
    bool isSign(int i) const { return i < m_n && (m_d[i] == QLatin1Char('-') || m_d[i] == QLatin1Char('+')); }
    bool isDigit(int i) const { return i < m_n && m_d[i].isDigit(); }

    // Commas and white space both separate numbers, in any mix.
    void skip()
    {
        while (m_i < m_n && (m_d[m_i].isSpace() || m_d[m_i] == QLatin1Char(',')))
            ++m_i;
    }

    // An exponent after the digits, when one follows.
    void exponent()
    {
        // The exponent is consumed only when digits follow. "1e5" reads as 1e5, while in "1e" the
        // 'e' is left for the command reader.
        if (m_i >= m_n || (m_d[m_i] != QLatin1Char('e') && m_d[m_i] != QLatin1Char('E')))
            return;
        int j = m_i + 1;
        if (isSign(j))
            ++j;
        if (!isDigit(j))
            return;
        m_i = j;
        while (isDigit(m_i))
            ++m_i;
    }

    // Takes an optional sign, digits and at most one dot. A second dot starts the next number, so
    // "0.5.5" reads 0.5 and then .5. At least one digit is needed: "-" or "." alone restores the
    // position and fails.
    bool number(double *v)
    {
        skip();
        const int start = m_i;
        if (isSign(m_i))
            ++m_i;
        bool digits = false, dot = false;
        while (m_i < m_n && (m_d[m_i].isDigit() || (m_d[m_i] == QLatin1Char('.') && !dot))) {
            if (m_d[m_i] == QLatin1Char('.'))
                dot = true;
            else
                digits = true;
            ++m_i;
        }
        if (!digits) {
            m_i = start;
            return false;
        }
        exponent();
        *v = QStringView(m_d).mid(start, m_i - start).toDouble();
        return true;
    }

    // Fails as soon as one of count numbers is missing, so a short command fails the whole path.
    bool numbers(double *a, int count)
    {
        for (int k = 0; k < count; ++k)
            if (!number(&a[k]))
                return false;
        return true;
    }

    // Relative coordinates are offsets from the current point.
    QPointF pt(bool rel, double x, double y) const { return rel ? m_cur + QPointF(x, y) : QPointF(x, y); }

    // Flags a zero-length subpath: one with a drawing command whose every element lies on its
    // start point, such as "M5 5 L5 5" or "M5 5 Z". A bare "M5 5" has m_drawn false and is not
    // flagged.
    void endSubpath()
    {
        bool extent = false;
        for (int k = m_subStart; k < m_path->elementCount() && !extent; ++k)
            extent = QPointF(m_path->elementAt(k)) != m_start;
        if (m_drawn && !extent)
            *m_zeroLength = true;
        m_drawn = false;
        m_subStart = m_path->elementCount();
    }

    // The control point a smooth curve reflects: the last one when the command before was
    // of the same family, else the current point.
    QPointF reflected(char family1, char family2) const
    {
        // m_prev is compared in upper case, so c and C count alike. For example, after "C 0 0 10 0
        // 10 10" the current point is (10,10) and the last control (10,0), so a following S
        // reflects to (10,20).
        const char p = char(m_prev.toUpper().toLatin1());
        return (p == family1 || p == family2) ? 2 * m_cur - m_lastCtrl : m_cur;
    }

    bool command()
    {
        const bool rel = m_cmd.isLower();
        const char u = char(m_cmd.toUpper().toLatin1());
        // The current point returns to the subpath start, because the next relative command
        // measures from there.
        if (u == 'Z') {
            m_path->closeSubpath();
            m_drawn = true;
            m_cur = m_start;
            m_prev = m_cmd;
            m_cmd = QChar(); // a number after Z is an error
            return true;
        }
        if (u == 'M')
            return moveTo(rel);
        if (!segment(u, rel))
            return false;
        m_drawn = true;
        m_prev = m_cmd;
        return true;
    }

    // The previous subpath is closed out first, so its zero-length check sees only its own
    // elements. m_prev becomes 'M', so an S or T right after the move reflects nothing and uses
    // the current point.
    bool moveTo(bool rel)
    {
        double a[2];
        if (!numbers(a, 2))
            return false;
        endSubpath();
        m_cur = m_start = pt(rel, a[0], a[1]);
        m_subStart = m_path->elementCount();
        m_path->moveTo(m_cur);
        // Pairs after a moveto repeat as lineto of the same relativity: "m0 0 5 5" draws a line to
        // (5,5).
        m_cmd = rel ? QLatin1Char('l') : QLatin1Char('L');
        m_prev = QLatin1Char('M');
        return true;
    }

    bool segment(char u, bool rel)
    {
        double a[6];
        switch (u) {
        case 'L':
            if (!numbers(a, 2))
                return false;
            m_cur = pt(rel, a[0], a[1]);
            m_path->lineTo(m_cur);
            return true;
        case 'H':
        case 'V':
            if (!numbers(a, 1))
                return false;
            if (u == 'H')
                m_cur.setX(rel ? m_cur.x() + a[0] : a[0]);
            else
                m_cur.setY(rel ? m_cur.y() + a[0] : a[0]);
            m_path->lineTo(m_cur);
            return true;
        case 'C':
        case 'S':
            return cubic(u == 'S', rel);
        case 'Q':
        case 'T':
            return quad(u == 'T', rel);
        // An arc command, or any letter not listed, fails the whole path, so the shape goes to
        // librsvg.
        default:
            return false; // arcs and anything unknown
        }
    }

    // C takes six numbers: two controls and an end point. S takes four and reflects its first
    // control. m_lastCtrl keeps the second control for a following S.
    bool cubic(bool smooth, bool rel)
    {
        double a[6];
        if (!numbers(a, smooth ? 4 : 6))
            return false;
        // For S the four numbers are the second control and the end, so b starts at a[0]. For C it
        // skips the first control pair.
        const double *b = smooth ? a : a + 2;
        const QPointF c1 = smooth ? reflected('C', 'S') : pt(rel, a[0], a[1]);
        const QPointF c2 = pt(rel, b[0], b[1]), e = pt(rel, b[2], b[3]);
        m_path->cubicTo(c1, c2, e);
        m_lastCtrl = c2;
        m_cur = e;
        return true;
    }

    // Q takes a control and an end point, and T only an end point. A T's reflected control is
    // stored as well, so a chain of T commands keeps reflecting.
    bool quad(bool smooth, bool rel)
    {
        double a[4];
        if (!numbers(a, smooth ? 2 : 4))
            return false;
        const QPointF c = smooth ? reflected('Q', 'T') : pt(rel, a[0], a[1]);
        const QPointF e = smooth ? pt(rel, a[0], a[1]) : pt(rel, a[2], a[3]);
        m_path->quadTo(c, e);
        m_lastCtrl = c;
        m_cur = e;
        return true;
    }

    const QString &m_d;
    int m_i = 0;
    const int m_n;
    QPainterPath *m_path;
    bool *m_zeroLength;
    QPointF m_cur, m_start, m_lastCtrl;
    QChar m_cmd, m_prev;
    bool m_drawn = false; // the current subpath has a command after its move
    int m_subStart = 0;   // its first element
};

// Succeeds only when the whole d parses. On success, zeroLength reports a subpath with no length.
bool readPath(const QString &d, QPainterPath *path, bool *zeroLength)
{
    return PathReader(d, path, zeroLength).read();
}

// Commas are turned into spaces, and the parts are taken as x y pairs. For example, "0,0 10,0
// 10,10" becomes a move and two lines, and a polygon closes back to (0,0). Fewer than two points
// is refused.
bool pointsPath(const QString &text, bool close, QPainterPath *path)
{
    const QStringList parts =
        text.simplified().replace(QLatin1Char(','), QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // An odd count is an error: librsvg draws nothing of it.
    if (parts.size() < 4 || parts.size() % 2)
        return false;
    // Every coordinate must parse, or the shape is refused.
    for (qsizetype k = 0; k + 1 < parts.size(); k += 2) {
        bool ok1 = false, ok2 = false;
        const QPointF p(parts[k].toDouble(&ok1), parts[k + 1].toDouble(&ok2));
        if (!ok1 || !ok2)
            return false;
        if (k == 0)
            path->moveTo(p);
        else
            path->lineTo(p);
    }
    if (close)
        path->closeSubpath();
    return true;
}

// Properties that cannot change a solid shape's look are ignored; those that could are
// accepted only with their neutral values.
enum class Rule { Used, Ignored, Neutral };

// An unknown property name returns false, and the cascade then refuses Qt. Neutral values are
// '|'-separated lists checked by oneOf(): paint-order "stroke" is not listed, so it is refused.
bool ruleFor(std::string_view name, Rule *rule, const char **neutral)
{
    static const std::unordered_map<std::string_view, std::pair<Rule, const char *>> rules = {
        {"fill", {Rule::Used, nullptr}},
        {"fill-opacity", {Rule::Used, nullptr}},
        {"fill-rule", {Rule::Used, nullptr}},
        {"stroke", {Rule::Used, nullptr}},
        {"stroke-width", {Rule::Used, nullptr}},
        {"stroke-opacity", {Rule::Used, nullptr}},
        {"stroke-linejoin", {Rule::Used, nullptr}},
        {"stroke-linecap", {Rule::Used, nullptr}},
        {"stroke-miterlimit", {Rule::Used, nullptr}},
        {"stroke-dasharray", {Rule::Used, nullptr}},
        {"stroke-dashoffset", {Rule::Used, nullptr}},
        {"opacity", {Rule::Used, nullptr}},
        {"display", {Rule::Used, nullptr}},
        {"visibility", {Rule::Used, nullptr}},
        {"clip-path", {Rule::Neutral, "none"}},
        {"mask", {Rule::Neutral, "none"}},
        {"filter", {Rule::Neutral, "none"}},
        {"mix-blend-mode", {Rule::Neutral, "normal"}},
        {"marker", {Rule::Neutral, "none"}},
        {"marker-start", {Rule::Neutral, "none"}},
        {"marker-mid", {Rule::Neutral, "none"}},
        {"marker-end", {Rule::Neutral, "none"}},
        {"paint-order", {Rule::Neutral, "normal|fill stroke|fill stroke markers|fill"}},
        {"vector-effect", {Rule::Neutral, "none"}},
        {"shape-rendering", {Rule::Neutral, "auto|geometricPrecision|optimizeQuality"}},
        {"color", {Rule::Ignored, nullptr}},
        {"isolation", {Rule::Ignored, nullptr}},
        {"enable-background", {Rule::Ignored, nullptr}},
        {"overflow", {Rule::Ignored, nullptr}},
        {"clip-rule", {Rule::Ignored, nullptr}},
        {"pointer-events", {Rule::Ignored, nullptr}},
        {"cursor", {Rule::Ignored, nullptr}},
        {"color-interpolation", {Rule::Ignored, nullptr}},
        {"color-interpolation-filters", {Rule::Ignored, nullptr}},
        {"color-rendering", {Rule::Ignored, nullptr}},
        {"image-rendering", {Rule::Ignored, nullptr}},
        {"text-rendering", {Rule::Ignored, nullptr}},
        {"stop-color", {Rule::Ignored, nullptr}},
        {"stop-opacity", {Rule::Ignored, nullptr}},
        {"flood-color", {Rule::Ignored, nullptr}},
        {"flood-opacity", {Rule::Ignored, nullptr}},
        {"lighting-color", {Rule::Ignored, nullptr}},
        {"solid-color", {Rule::Ignored, nullptr}},
        {"solid-opacity", {Rule::Ignored, nullptr}},
        {"line-height", {Rule::Ignored, nullptr}},
    };
    // Text and font families, and layout properties, cannot change a shape's fill or stroke. So
    // "font-size" or "text-anchor" is ignored wherever it appears.
    if (name.starts_with("font") || name.starts_with("text-") || name.starts_with("letter-") ||
        name.starts_with("word-") || name.starts_with("-inkscape") || name == "writing-mode" || name == "direction" ||
        name == "baseline-shift" || name == "block-progression" || name == "dominant-baseline" ||
        name == "alignment-baseline" || name == "unicode-bidi" || name == "white-space" || name == "shape-inside" ||
        name == "shape-padding" || name == "inline-size") {
        *rule = Rule::Ignored;
        return true;
    }
    const auto it = rules.find(name);
    if (it == rules.end())
        return false;
    *rule = it->second.first;
    *neutral = it->second.second;
    return true;
}

// Trims ASCII white space at both ends without copying: the view still points into the attribute.
std::string_view trimmedView(std::string_view v)
{
    while (!v.empty() && std::isspace(uchar(v.front())))
        v.remove_prefix(1);
    while (!v.empty() && std::isspace(uchar(v.back())))
        v.remove_suffix(1);
    return v;
}

// Compares value exactly with each choice. In "normal|fill stroke|fill stroke markers|fill", the
// value "fill stroke" matches the second choice and "stroke" matches none.
bool oneOf(std::string_view value, std::string_view choices)
{
    while (true) {
        const size_t bar = choices.find('|');
        if (choices.substr(0, bar) == value)
            return true;
        if (bar == std::string_view::npos)
            return false;
        choices.remove_prefix(bar + 1);
    }
}

// The inherited paint properties a solid shape uses.
constexpr std::string_view paintNames[] = {"fill",
                                           "fill-opacity",
                                           "fill-rule",
                                           "stroke",
                                           "stroke-width",
                                           "stroke-opacity",
                                           "stroke-linejoin",
                                           "stroke-linecap",
                                           "stroke-miterlimit",
                                           "stroke-dasharray",
                                           "stroke-dashoffset"};

// A linear search over the eleven names. Its index is the slot in ShapeCascade::values, and -1
// means not a paint property.
int paintSlot(std::string_view name)
{
    for (size_t i = 0; i < std::size(paintNames); ++i)
        if (name == paintNames[i])
            return int(i);
    return -1;
}

// Values point into the tree, which does not change while it is read.
struct ShapeCascade {
    // An empty view means undeclared, which the readers take as the property's initial value
    // (black fill, no stroke).
    std::array<std::string_view, std::size(paintNames)> values{}; // inherited paint properties
    // The shape's own opacity: readPaint() and strokedAlike() never look at it, and paint()
    // applies it to fill and stroke together.
    double opacity = 1;
    // Once false it stays false, and declare() ignores everything after it.
    bool ok = true;

    QString value(const char *name) const
    {
        const int slot = paintSlot(name);
        if (slot < 0)
            return QString();
        const std::string_view v = values[size_t(slot)];
        return QString::fromUtf8(v.data(), qsizetype(v.size()));
    }

    // Later calls overwrite earlier ones. Declaring from the root to the shape therefore leaves
    // the nearest declaration in force, and within one element a style declaration beats the
    // attribute read before it. "inherit" is skipped, so the ancestor's value stays.
    void declare(std::string_view name, std::string_view value, bool own)
    {
        if (!ok || value == "inherit")
            return;
        // The paint properties, the most declared, are used as they are.
        if (const int slot = paintSlot(name); slot >= 0) {
            values[size_t(slot)] = value;
            return;
        }
        // Properties outside the paint slots go through the rule table. An unknown name refuses
        // the shape, and a Neutral one must have one of its listed values.
        Rule rule;
        const char *neutral = nullptr;
        if (!ruleFor(name, &rule, &neutral)) {
            ok = false;
            return;
        }
        if (rule == Rule::Ignored)
            return;
        if (rule == Rule::Neutral) {
            if (!oneOf(value, neutral))
                ok = false;
            return;
        }
        if (name == "opacity") {
            bool num = false;
            const double v = QByteArray::fromRawData(value.data(), qsizetype(value.size())).toDouble(&num);
            if (!num) {
                ok = false;
                return;
            }
            if (own)
                opacity = std::clamp(v, 0.0, 1.0);
            else if (v != 1)
                ok = false; // group opacity composes the whole group
            return;
        }
        // display "none" anywhere on the chain refuses the shape; any other value passes.
        if (name == "display") {
            if (value == "none")
                ok = false;
            return;
        }
        // Anything but "visible" refuses, including "hidden" on an ancestor.
        if (name == "visibility") {
            if (value != "visible")
                ok = false;
            return;
        }
        const int slot = paintSlot(name);
        if (slot >= 0)
            values[size_t(slot)] = value;
    }
};

// These attributes carry geometry, identity or nothing that affects paint, and "style" is parsed
// on its own in declareElement(). Prefixed names (xml:lang, xlink:href) and namespace declarations
// are skipped too.
bool harmless(const char *name)
{
    // A set, not a list of comparisons: every attribute of every changed shape asks.
    static const std::unordered_set<std::string_view> names = {
        "id",          "style",     "transform", "x",       "y",
        "width",       "height",    "rx",        "ry",      "cx",
        "cy",          "r",         "x1",        "y1",      "x2",
        "y2",          "points",    "d",         "viewBox", "preserveAspectRatio",
        "version",     "xml:space", "xml:lang",  "lang",    "title",
        "baseProfile", "pathLength"};
    if (names.count(std::string_view(name)))
        return true;
    return std::strncmp(name, "xmlns", 5) == 0 || std::strchr(name, ':') != nullptr;
}

// Attributes are declared first and the style attribute second, so style declarations override
// presentation attributes of the same element. own marks the shape itself, as opposed to an
// ancestor group.
bool declareElement(ShapeCascade &c, pugi::xml_node e, bool own)
{
    for (pugi::xml_attribute a : e.attributes()) {
        const char *name = a.name();
        // A class may be matched by a style sheet whose effect this reader does not see.
        if (std::strcmp(name, "class") == 0)
            return false;
        if (std::strcmp(name, "pathLength") == 0 && own)
            return false; // scales dashes
        if (harmless(name))
            continue;
        // Attribute names starting with "system" or "required" make rendering conditional, so the
        // shape is left to librsvg.
        if (std::strncmp(name, "system", 6) == 0 || std::strncmp(name, "required", 8) == 0)
            return false;
        c.declare(std::string_view(name), trimmedView(a.value()), own);
    }
    // The style is split at ';' and each declaration at its first ':'.
    std::string_view style(e.attribute("style").value());
    while (!style.empty()) {
        const size_t semi = style.find(';');
        const std::string_view d = style.substr(0, semi);
        style = semi == std::string_view::npos ? std::string_view() : style.substr(semi + 1);
        const size_t colon = d.find(':');
        // A piece with no colon, or with an empty name, is allowed only when it is blank, like the
        // empty piece after a trailing ';'. Anything else refuses.
        if (colon == std::string_view::npos || trimmedView(d.substr(0, colon)).empty()) {
            if (!trimmedView(d).empty())
                return false;
            continue;
        }
        const std::string_view value = trimmedView(d.substr(colon + 1));
        // !important changes the cascade order, which this reader does not model.
        if (value.ends_with("!important"))
            return false;
        c.declare(trimmedView(d.substr(0, colon)), value, own);
    }
    return c.ok;
}

// Builds the outline in user units. It returns true with an empty path for a shape that draws
// nothing (zero width, a radius of zero), and false for anything it cannot read. closedCurves
// marks outlines made of curves, for which readDashes() refuses dashes.
bool geometry(pugi::xml_node n, const QString &ln, QPainterPath *path, bool *closedCurves, bool *zeroLength)
{
    double v[6];
    *closedCurves = false;
    *zeroLength = false;
    if (ln == QLatin1String("rect")) {
        if (!lengthAttr(n, "x", 0, &v[0]) || !lengthAttr(n, "y", 0, &v[1]) || !lengthAttr(n, "width", 0, &v[2]) ||
            !lengthAttr(n, "height", 0, &v[3]))
            return false;
        // -1 marks an absent radius. A radius that is given is copied to the missing one, then
        // both are clamped to half the size. For example, width 10, height 4 and rx 3 give rx 3
        // and ry min(3, 2) = 2.
        double rx = -1, ry = -1;
        if (n.attribute("rx") && !lengthAttr(n, "rx", 0, &rx))
            return false;
        if (n.attribute("ry") && !lengthAttr(n, "ry", 0, &ry))
            return false;
        // Width or height zero or below draws nothing, and the radii are not checked.
        if (v[2] <= 0 || v[3] <= 0)
            return true; // draws nothing
        if (rx < 0)
            rx = ry;
        if (ry < 0)
            ry = rx;
        rx = std::clamp(rx, 0.0, v[2] / 2);
        ry = std::clamp(ry, 0.0, v[3] / 2);
        if (rx > 0 && ry > 0) {
            path->addRoundedRect(QRectF(v[0], v[1], v[2], v[3]), rx, ry);
            *closedCurves = true;
        } else {
            path->addRect(QRectF(v[0], v[1], v[2], v[3]));
        }
        return true;
    }
    // An ellipse needs both rx and ry present: "auto" radii and a missing one are refused.
    if (ln == QLatin1String("circle") || ln == QLatin1String("ellipse")) {
        const bool circle = ln == QLatin1String("circle");
        if (!lengthAttr(n, "cx", 0, &v[0]) || !lengthAttr(n, "cy", 0, &v[1]))
            return false;
        if (circle) {
            if (!lengthAttr(n, "r", 0, &v[2]))
                return false;
            v[3] = v[2];
        } else if (!n.attribute("rx") || !n.attribute("ry") || !lengthAttr(n, "rx", 0, &v[2]) ||
                   !lengthAttr(n, "ry", 0, &v[3])) {
            return false;
        }
        // A radius zero or below draws nothing.
        if (v[2] <= 0 || v[3] <= 0)
            return true;
        path->addEllipse(QPointF(v[0], v[1]), v[2], v[3]);
        *closedCurves = true;
        return true;
    }
    if (ln == QLatin1String("line")) {
        if (!lengthAttr(n, "x1", 0, &v[0]) || !lengthAttr(n, "y1", 0, &v[1]) || !lengthAttr(n, "x2", 0, &v[2]) ||
            !lengthAttr(n, "y2", 0, &v[3]))
            return false;
        // The line's zeroLength is set when both ends coincide; readStroke() then refuses a cap
        // that is not flat.
        path->moveTo(v[0], v[1]);
        path->lineTo(v[2], v[3]);
        *zeroLength = v[0] == v[2] && v[1] == v[3];
        return true;
    }
    if (ln == QLatin1String("polyline") || ln == QLatin1String("polygon")) {
        // The points form a zero-length outline when their control rectangle has neither width nor
        // height, that is, when every point is the same.
        if (!pointsPath(qs(n.attribute("points").value()), ln == QLatin1String("polygon"), path))
            return false;
        *zeroLength = path->controlPointRect().isNull();
        return true;
    }
    if (ln == QLatin1String("path"))
        return readPath(qs(n.attribute("d").value()), path, zeroLength);
    return false;
}

} // namespace

// Every input that decides the pixels is written in: the full device mapping, the fill rule, each
// path element, the colours, the stroke geometry, the dashes and the opacity. Shapes with equal
// keys therefore draw equal pixels.
QByteArray SimpleShape::key() const
{
    // Raw bytes: keys are built for every changed shape.
    const int n = path.elementCount();
    // Nine matrix doubles (9 * 8), the fill rule and the element count (8), a 32-bit type and two
    // doubles per element (n * 20), 64 for the scalar paint fields, and 8 per dash.
    RawKey k('S', 9 * 8 + 8 + n * 20 + 64 + dashes.size() * 8);
    for (double v : {toDevice.m11(), toDevice.m12(), toDevice.m13(), toDevice.m21(), toDevice.m22(), toDevice.m23(),
                     toDevice.m31(), toDevice.m32(), toDevice.m33()})
        k.put(v);
    k.put(qint32(path.fillRule()));
    k.put(qint32(n));
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        k.put(qint32(e.type));
        k.put(double(e.x));
        k.put(double(e.y));
    }
    k.put(fill);
    k.put(stroke);
    k.put(double(strokeWidth));
    k.put(qint32(join));
    k.put(qint32(cap));
    k.put(double(miterLimit));
    k.put(qint32(dashes.size()));
    for (qreal d : dashes)
        k.put(double(d));
    k.put(double(dashOffset));
    k.put(double(opacity));
    return k.take();
}

namespace shapepath {

namespace {

bool opacityOf(const QString &t, double *v)
{
    if (t.isEmpty()) {
        *v = 1;
        return true;
    }
    bool ok = false;
    *v = std::clamp(t.toDouble(&ok), 0.0, 1.0);
    return ok;
}

// Fill and stroke colours, their opacities and the fill rule.
bool readPaint(const ShapeCascade &c, bool isLine, QRgb *strokeColor, SimpleShape *s)
{
    // An undeclared fill is black, the SVG initial value. An undeclared stroke stays 0, which
    // means no stroke.
    const QString fillText = c.value("fill"), strokeText = c.value("stroke");
    QRgb fill = qRgb(0, 0, 0), stroke = 0;
    if (!fillText.isEmpty() && !solidColor(fillText, &fill))
        return false;
    if (!strokeText.isEmpty() && !solidColor(strokeText, &stroke))
        return false;
    // ORing in full alpha makes a declared colour opaque before its opacity is applied. "none"
    // gives 0, which later means nothing is painted.
    fill = fillText == QLatin1String("none") ? 0 : fill | 0xFF000000u;
    stroke = strokeText.isEmpty() || strokeText == QLatin1String("none") ? 0 : stroke | 0xFF000000u;
    double fo = 1;
    if (!opacityOf(c.value("fill-opacity"), &fo))
        return false;
    // A line has no area, so any fill it declares is dropped.
    if (isLine)
        fill = 0;
    // fill-opacity scales the alpha: 0.5 gives lround(127.5) = 128.
    if (fill)
        s->fill = qRgba(qRed(fill), qGreen(fill), qBlue(fill), int(std::lround(fo * 255)));
    // Only evenodd and nonzero (or undeclared) are accepted; any other value refuses.
    const QString rule = c.value("fill-rule");
    if (rule == QLatin1String("evenodd"))
        s->path.setFillRule(Qt::OddEvenFill);
    else if (rule.isEmpty() || rule == QLatin1String("nonzero"))
        s->path.setFillRule(Qt::WindingFill);
    else
        return false;
    *strokeColor = stroke;
    return true;
}

// An undeclared join is miter, mapped to Qt's SVG-style miter join; an undeclared cap is butt. Any
// other keyword, such as miter-clip, refuses.
bool readJoinAndCap(const ShapeCascade &c, SimpleShape *s)
{
    const QString join = c.value("stroke-linejoin"), cap = c.value("stroke-linecap");
    if (join.isEmpty() || join == QLatin1String("miter"))
        s->join = Qt::SvgMiterJoin;
    else if (join == QLatin1String("round"))
        s->join = Qt::RoundJoin;
    else if (join == QLatin1String("bevel"))
        s->join = Qt::BevelJoin;
    else
        return false;
    if (cap.isEmpty() || cap == QLatin1String("butt"))
        s->cap = Qt::FlatCap;
    else if (cap == QLatin1String("round"))
        s->cap = Qt::RoundCap;
    else if (cap == QLatin1String("square"))
        s->cap = Qt::SquareCap;
    else
        return false;
    return true;
}

// Each dash must be a plain, non-negative number.
bool readDashes(const ShapeCascade &c, bool closedCurves, SimpleShape *s)
{
    const QString dash = c.value("stroke-dasharray");
    if (dash.isEmpty() || dash == QLatin1String("none"))
        return true;
    // Curves start where librsvg starts them only for straight outlines.
    if (closedCurves)
        return false;
    // Dashes that sum to zero are dropped and the stroke is drawn solid. An odd list is doubled,
    // as SVG repeats it: "5 3 2" becomes "5 3 2 5 3 2".
    double total = 0;
    for (const QString &d :
         dash.simplified().replace(QLatin1Char(','), QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        double v = 0;
        if (!plainNumber(d, &v) || v < 0)
            return false;
        s->dashes << v;
        total += v;
    }
    if (total <= 0)
        s->dashes.clear();
    else if (s->dashes.size() % 2)
        s->dashes += s->dashes;
    const QString offset = c.value("stroke-dashoffset");
    return offset.isEmpty() || plainNumber(offset, &s->dashOffset);
}

// The stroke, when there is one to draw.
bool readStroke(const ShapeCascade &c, QRgb stroke, bool closedCurves, bool zeroLength, SimpleShape *s)
{
    // The width is checked even when no stroke is drawn, so stroke-width "2em" refuses the shape
    // whatever the stroke colour.
    const QString width = c.value("stroke-width");
    if (!width.isEmpty() && !plainNumber(width, &s->strokeWidth))
        return false;
    double so = 1;
    if (!opacityOf(c.value("stroke-opacity"), &so))
        return false;
    // No colour, or a width of zero or below, leaves the stroke unset and still succeeds.
    if (!stroke || s->strokeWidth <= 0)
        return true;
    s->stroke = qRgba(qRed(stroke), qGreen(stroke), qBlue(stroke), int(std::lround(so * 255)));
    if (!readJoinAndCap(c, s))
        return false;
    // cairo caps a subpath with no length (a dot, a square); Qt draws nothing there.
    if (zeroLength && s->cap != Qt::FlatCap)
        return false;
    const QString ml = c.value("stroke-miterlimit");
    if (!ml.isEmpty()) {
        bool ok = false;
        s->miterLimit = ml.toDouble(&ok);
        if (!ok || s->miterLimit < 1)
            return false;
    }
    return readDashes(c, closedCurves, s);
}

// Children (a title, a desc) draw nothing; anything else is not a simple shape.
bool childless(pugi::xml_node shape)
{
    // Only element children count: text and comments inside the shape are ignored.
    for (pugi::xml_node k : shape.children())
        if (k.type() == pugi::node_element && !SvgDocument::isNamed(k, "title") && !SvgDocument::isNamed(k, "desc"))
            return false;
    return true;
}

} // namespace

namespace {

// The inherited style at the shape, from the root down; false where it rules Qt out.
bool cascadeOf(const SvgDocument &doc, pugi::xml_node shape, ShapeCascade *c)
{
    // The chain comes from plainGroupChain(); reading it in reverse declares from the root down to
    // the shape, so nearer declarations overwrite farther ones.
    std::vector<pugi::xml_node> chain;
    if (!doc.plainGroupChain(shape, &chain))
        return false;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (!declareElement(*c, *it, *it == shape))
            return false;
    return true;
}

// Fill, stroke and opacity from the cascade, into a shape whose outline is read.
bool paintFromCascade(const ShapeCascade &c, bool isLine, SimpleShape *s)
{
    // The outline must already be read: readStroke() needs closedCurves and zeroLength from
    // geometry().
    QRgb stroke = 0;
    if (!readPaint(c, isLine, &stroke, s) || !readStroke(c, stroke, s->closedCurves, s->zeroLength, s))
        return false;
    // A see-through stroke over a fill shows the two rasterisers' different coverage of
    // the shared edge: left to librsvg.
    if (qAlpha(s->stroke) > 0 && qAlpha(s->stroke) < 255 && qAlpha(s->fill) > 0)
        return false;
    s->opacity = c.opacity;
    return true;
}

// Qt offsets curves for a stroke by approximation: thick strokes on curves land a
// fraction of a pixel off cairo's, so those stay with librsvg.
bool strokedAlike(const SimpleShape &s)
{
    // sqrt(|det|) is the mean scale of the mapping. For example, a width-2 stroke under scale 2 is
    // 4 device pixels, over the limit of 3, so any curve element refuses; a width-1 stroke there
    // is 2 and is kept.
    if (qAlpha(s.stroke) > 0 && s.strokeWidth * std::sqrt(std::fabs(s.toDevice.determinant())) > 3)
        for (int i = 0; i < s.path.elementCount(); ++i)
            if (s.path.elementAt(i).isCurveTo())
                return false;
    return true;
}

} // namespace

bool read(const SvgDocument &doc, pugi::xml_node shape, const QTransform &rootToDevice, SimpleShape *out)
{
    // *out is written only when every step succeeds, so a refused shape leaves it as it was.
    if (!shape || doc.nonRendered(shape))
        return false;
    const QString ln = SvgDocument::localName(shape);
    ShapeCascade c;
    if (!cascadeOf(doc, shape, &c) || !childless(shape))
        return false;
    SimpleShape s;
    if (!geometry(shape, ln, &s.path, &s.closedCurves, &s.zeroLength) ||
        !paintFromCascade(c, ln == QLatin1String("line"), &s))
        return false;
    // ctm(shape) maps the shape's user units to the root and rootToDevice maps the root to the
    // frame. With Qt's row vectors, the product applies them in that order.
    s.toDevice = doc.ctm(shape) * rootToDevice;
    if (!strokedAlike(s))
        return false;
    *out = s;
    return true;
}

namespace {

// The element's own fill and fill opacity in one pass over its style (the last of each
// wins, as SvgDocument::rawStyleValue() finds it), else its attributes.
void ownFill(pugi::xml_node e, std::string_view *fill, std::string_view *fo, bool withFill = true)
{
    // The first style, fill and fill-opacity attributes are found in one walk; the name[0] tests
    // skip strcmp for most names. With withFill false, only the opacity attribute is kept.
    bool hasFill = false, hasOpacity = false;
    // The style and the attributes in one walk, the first of each name as
    // pugi::xml_node::attribute() finds it.
    pugi::xml_attribute styleAttr, fillAttr, opacityAttr;
    for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) {
        const char *name = a.name();
        if (name[0] == 's' && !styleAttr && std::strcmp(name, "style") == 0)
            styleAttr = a;
        else if (name[0] == 'f' && withFill && !fillAttr && std::strcmp(name, "fill") == 0)
            fillAttr = a;
        else if (name[0] == 'f' && !opacityAttr && std::strcmp(name, "fill-opacity") == 0)
            opacityAttr = a;
    }
    // Within the style the last declaration of each name wins, and a style declaration replaces
    // the attribute of the same name.
    std::string_view style(styleAttr.value());
    while (!style.empty()) {
        const size_t semi = style.find(';');
        const std::string_view d = style.substr(0, semi);
        style = semi == std::string_view::npos ? std::string_view() : style.substr(semi + 1);
        const size_t colon = d.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view key = trimmedView(d.substr(0, colon));
        if (key == "fill") {
            *fill = trimmedView(d.substr(colon + 1));
            hasFill = true;
        } else if (key == "fill-opacity") {
            *fo = trimmedView(d.substr(colon + 1));
            hasOpacity = true;
        }
    }
    // Without a style declaration the attribute is used; absent, the view is empty.
    if (!hasFill)
        *fill = trimmedView(fillAttr.value());
    if (!hasOpacity)
        *fo = trimmedView(opacityAttr.value());
}

// "#rrggbb", the form the engine writes, without a colour parser; false for any other.
bool hexColour(std::string_view t, QRgb *out)
{
    // "#1a2B3c" gives 0x1A2B3C with no alpha bits. readOwnFill() adds the alpha, and any other
    // form falls back to solidColor().
    if (t.size() != 7 || t[0] != '#')
        return false;
    QRgb v = 0;
    for (size_t i = 1; i < 7; ++i) {
        const char c = t[i];
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0)
            return false;
        // Each hex digit shifts in four bits, the first digit ending up in the red byte.
        v = (v << 4) | QRgb(d);
    }
    *out = v;
    return true;
}

} // namespace

// Replaces only inout->fill, keeping the outline, the stroke and the opacity read before. It
// refuses, so the shape must be read whole, when the fill is undeclared on the shape, inherited,
// forced with !important, or not a solid colour.
bool readOwnFill(pugi::xml_node shape, SimpleShape *inout)
{
    std::string_view fill, fo;
    ownFill(shape, &fill, &fo);
    // An opaque fill is written without its opacity: the nearest ancestor that declares
    // one gives it (the chain is plain groups, read before).
    for (pugi::xml_node p = shape.parent(); p && p.type() == pugi::node_element && fo.empty(); p = p.parent()) {
        std::string_view unused;
        ownFill(p, &unused, &fo, false);
    }
    // Undeclared, inherited or forced: the cascade decides.
    if (fill.empty() || fill == "inherit" || fo == "inherit" || fill.ends_with("!important") ||
        fo.ends_with("!important"))
        return false;
    // As readPaint() reads them from the cascade.
    QRgb rgb = 0;
    double opacity = 1;
    // A fill opacity that is declared but unreadable refuses, like one unreadable colour.
    if ((!hexColour(fill, &rgb) && !solidColor(QString::fromUtf8(fill.data(), qsizetype(fill.size())), &rgb)) ||
        (!fo.empty() && !opacityOf(QString::fromUtf8(fo.data(), qsizetype(fo.size())), &opacity)))
        return false;
    // "none" and lines give 0, no fill, as readPaint() gives them.
    QRgb out = 0;
    // The shape's own fill-opacity, or the one found on an ancestor, scales the alpha.
    if (fill != "none" && !SvgDocument::isNamed(shape, "line"))
        out = qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), int(std::lround(opacity * 255)));
    if (qAlpha(inout->stroke) > 0 && qAlpha(inout->stroke) < 255 && qAlpha(out) > 0)
        return false;
    inout->fill = out;
    return true;
}

// Everything the cascade decides is read again, while the outline and its mapping are copied from
// inout. *inout is replaced only on success.
bool readPaint(const SvgDocument &doc, pugi::xml_node shape, SimpleShape *inout)
{
    ShapeCascade c;
    if (!shape || !cascadeOf(doc, shape, &c))
        return false;
    // Everything but the outline and its mapping is read again, as read() reads it.
    SimpleShape s;
    // closedCurves and zeroLength are copied with the path, because readDashes() and readStroke()
    // refuse by them.
    s.path = inout->path;
    s.closedCurves = inout->closedCurves;
    s.zeroLength = inout->zeroLength;
    s.toDevice = inout->toDevice;
    // strokedAlike() is checked again, since a new stroke width can push a curved outline over its
    // limit.
    if (!paintFromCascade(c, SvgDocument::isNamed(shape, "line"), &s) || !strokedAlike(s))
        return false;
    *inout = s;
    return true;
}

namespace {

// The pixels the shape may paint; null when it paints none.
QRect reach(const SimpleShape &shape)
{
    // No paint, zero opacity or an empty path gives a null rectangle, which paint() and draw()
    // skip.
    const bool fill = qAlpha(shape.fill) > 0, stroke = qAlpha(shape.stroke) > 0;
    if ((!fill && !stroke) || shape.opacity <= 0 || shape.path.isEmpty())
        return QRect();
    // Half the stroke width times the miter limit (at least 1), plus one unit, covers miter spikes
    // and caps. Width 2 with miter limit 4 pads 2 * 4 / 2 + 1 = 5 units on each side.
    const double half = stroke ? shape.strokeWidth * std::max(1.0, shape.miterLimit) / 2 + 1 : 0;
    const QRectF bounds = shape.toDevice.mapRect(shape.path.controlPointRect().adjusted(-half, -half, half, half));
    return QRect(QPoint(int(std::floor(bounds.left())) - 1, int(std::floor(bounds.top())) - 1),
                 QPoint(int(std::ceil(bounds.right())) + 1, int(std::ceil(bounds.bottom())) + 1));
}

// The whole pixels a rectangle's fill covers when it lands on pixel edges: both
// rasterisers cover them fully and nothing else, so a plain fill gives the same pixels
// without tracing an outline. Null otherwise.
QRect wholePixelRect(const QPainterPath &path, const QTransform &t)
{
    // Only scaling and translating mappings qualify, since a rotated rectangle covers partial
    // pixels.
    if (path.elementCount() != 5 || t.type() > QTransform::TxScale)
        return QRect();
    const QPainterPath::Element a = path.elementAt(0), b = path.elementAt(1), c = path.elementAt(2),
                                d = path.elementAt(3), e = path.elementAt(4);
    // The five elements must be a move and four lines back to the start, going along x, then y,
    // then back along x, as addRect() lays a rectangle out.
    if (!a.isMoveTo() || !b.isLineTo() || !c.isLineTo() || !d.isLineTo() || !e.isLineTo() || e.x != a.x || e.y != a.y ||
        b.y != a.y || c.x != b.x || d.y != c.y || d.x != a.x)
        return QRect();
    // The mapped edges must lie within 1e-6 of whole pixels.
    const QRectF r = t.mapRect(QRectF(QPointF(a.x, a.y), QPointF(c.x, c.y)).normalized());
    auto whole = [](double v, int *out) {
        *out = int(std::lround(v));
        return std::fabs(v - *out) < 1e-6;
    };
    int l = 0, top = 0, right = 0, bottom = 0;
    if (!whole(r.left(), &l) || !whole(r.top(), &top) || !whole(r.right(), &right) || !whole(r.bottom(), &bottom))
        return QRect();
    // Right and bottom edges are exclusive: edges at 10 and 20 cover pixels 10 to 19.
    return QRect(QPoint(l, top), QPoint(right - 1, bottom - 1));
}

// The fill, then the stroke over it, at full opacity.
void fillAndStroke(const SimpleShape &shape, QPainter &p, const QTransform &deviceToTarget)
{
    // deviceToTarget moves device pixels into the target, such as a sprite whose origin is its
    // top-left pixel.
    const QTransform toTarget = shape.toDevice * deviceToTarget;
    // A fill alone on a pixel-aligned rectangle is filled without antialiasing, in device pixels.
    if (qAlpha(shape.stroke) == 0 && qAlpha(shape.fill) > 0)
        if (const QRect whole = wholePixelRect(shape.path, toTarget); !whole.isEmpty()) {
            p.resetTransform();
            p.fillRect(whole, QColor::fromRgba(shape.fill));
            return;
        }
    p.setTransform(toTarget);
    if (qAlpha(shape.fill) > 0)
        p.fillPath(shape.path, QColor::fromRgba(shape.fill));
    if (qAlpha(shape.stroke) == 0)
        return;
    QPen pen(QColor::fromRgba(shape.stroke), shape.strokeWidth, Qt::SolidLine, shape.cap, shape.join);
    pen.setMiterLimit(shape.miterLimit);
    // For example, dashes "6 3" with width 3 become a Qt pattern of 2 and 1, and the offset is
    // divided the same way.
    if (!shape.dashes.isEmpty()) {
        // Qt counts dashes in pen widths.
        QList<qreal> d;
        for (qreal v : shape.dashes)
            d << v / shape.strokeWidth;
        pen.setDashPattern(d);
        pen.setDashOffset(shape.dashOffset / shape.strokeWidth);
    }
    // Qt draws pens of a pixel or less with its cosmetic line drawer (thinner diagonals,
    // corners left out); their outline is filled instead, as cairo does.
    const QTransform &t = shape.toDevice;
    // The scale is the longer mapped unit axis, so a width-1 stroke under scale 1 is exactly 1
    // pixel and takes the filled-outline branch.
    const double scale = std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
    if (shape.strokeWidth * scale <= 1.0 + 1e-9) {
        QPainterPathStroker outline(pen);
        p.fillPath(outline.createStroke(shape.path), pen.color());
    } else {
        p.strokePath(shape.path, pen);
    }
}

} // namespace

void paint(const SimpleShape &shape, QRect frameRect, QImage *sprite, QPoint *pos)
{
    *sprite = QImage();
    // The sprite covers only what the shape may paint inside frameRect, placed at that area's
    // top-left in device pixels; nothing in the frame leaves the sprite null.
    const QRect r = reach(shape).intersected(frameRect);
    if (r.isEmpty())
        return;
    SpriteCanvas canvas(r.size());
    {
        QPainter p(&canvas.image());
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipRect(canvas.area());
        fillAndStroke(shape, p, QTransform::fromTranslate(-r.x(), -r.y()));
        // DestinationIn multiplies the alpha already drawn, so where fill and stroke overlap the
        // opacity is applied once. For example, opacity 0.5 scales every pixel by 128/255.
        if (shape.opacity < 1) {
            // Element opacity applies to fill and stroke together.
            p.resetTransform();
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.fillRect(canvas.area(), QColor(0, 0, 0, int(std::lround(shape.opacity * 255))));
        }
    }
    *pos = r.topLeft();
    // When take() reports false, pos is reset to the origin.
    if (!canvas.take(sprite, pos))
        *pos = QPoint();
}

// Draws straight into p, and false tells the caller to use paint() instead. Opacity 0 and 1 are
// both accepted: at 0, reach() is null and nothing is drawn.
bool draw(const SimpleShape &shape, QPainter &p, const QTransform &deviceToTarget, QRect within)
{
    // Fill and stroke under one opacity are composed apart first: only paint() does that.
    if (shape.opacity < 1 && shape.opacity > 0)
        return false;
    // within is in device pixels, like reach(); a shape that cannot reach it is skipped, but still
    // returns true.
    if (reach(shape).intersects(within))
        fillAndStroke(shape, p, deviceToTarget);
    return true;
}

} // namespace shapepath

} // namespace svgengine
