/*
 * Reads an SVG file into a pugixml tree and keeps a document-order index of its elements that the
 * other methods rely on. The index holds `m_order`, `m_end` (one past each subtree), non-rendered
 * flags, a node-to-index map, ids and `use` references, and `reindex` rebuilds it after every load
 * or structural change. Boxes and transforms are measured from attributes, and the boxes are
 * cached per index until `invalidateGeometry` clears them. Writes go through the `PropertyRules`
 * table, and per-element state such as offsets, angle, cursor and hints is kept beside the tree in
 * `m_state`. Serialisation writes the whole tree or chosen units, together with the definitions
 * they refer to.
 */
#include "platform/svgengine/SvgDocument.h"
#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/FolderDoor.h"
#include "platform/classlib/XmlFile.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>

namespace svgengine {

namespace {

// pugixml stores names and values as UTF-8 `char` strings; this turns one into a `QString`.
QString qs(const char *s)
{
    return QString::fromUtf8(s);
}
QByteArray utf8(const QString &s)
{
    return s.toUtf8();
}

// Elements whose content never paints where it stands.
// The element's name without an "svg:" prefix (Inkscape's named view without its own);
// compared as bytes, since these tests run for every element a tick touches.
const char *rawLocalName(const char *name)
{
    // The "svg:" prefix is dropped, so "svg:rect" gives "rect" and matches the same name lists as
    // a plain "rect".
    if (std::strncmp(name, "svg:", 4) == 0)
        return name + 4;
    // Any other prefix is kept unless the part after it is exactly "namedview":
    // "sodipodi:namedview" gives "namedview", while a name such as "xlink:title" stays whole and
    // so matches no SVG name.
    const char *colon = std::strchr(name, ':');
    return colon && std::strcmp(colon + 1, "namedview") == 0 ? colon + 1 : name;
}

// The array's length comes from the template argument, so the name lists need no terminating null;
// the compare is a plain linear scan.
template <size_t N> bool nameIn(const char *name, const char *const (&names)[N])
{
    for (const char *n : names)
        if (std::strcmp(n, name) == 0)
            return true;
    return false;
}

// "namedview" is listed because `rawLocalName` reduces any prefixed named view to that word.
bool isNonRenderedName(const char *rawName)
{
    static const char *const names[] = {"defs",   "clipPath",       "mask",           "pattern", "marker",
                                        "symbol", "linearGradient", "radialGradient", "filter",  "metadata",
                                        "title",  "desc",           "style",          "script",  "namedview"};
    return nameIn(rawLocalName(rawName), names);
}

// Numbers of a path or points list, with their command letters.
struct PathReader {
    // `i` is the read cursor into `s`. `number` and `flag` both skip blanks and commas first, and
    // leave `i` where it was when they find nothing.
    const QString s;
    int i = 0;
    explicit PathReader(const QString &t) : s(t) {}
    void skipSep()
    {
        while (i < s.size() && (s[i].isSpace() || s[i] == QLatin1Char(',')))
            ++i;
    }
    // Reads an optional sign, digits with at most one point, and an exponent. Compact path data
    // such as "1.5.5" reads as 1.5 and then .5, because a second point ends the number.
    bool number(double *v)
    {
        skipSep();
        int start = i;
        if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')))
            ++i;
        bool dot = false, digits = false;
        while (i < s.size()) {
            const QChar c = s[i];
            if (c.isDigit()) {
                digits = true;
                ++i;
            } else if (c == QLatin1Char('.') && !dot) {
                dot = true;
                ++i;
            } else
                break;
        }
        // An exponent is taken only when a digit follows it: in "3e-x" the number is 3 and `i`
        // stays on the 'e', so the letter can still be read as a command.
        if (digits && i < s.size() && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
            int j = i + 1;
            if (j < s.size() && (s[j] == QLatin1Char('-') || s[j] == QLatin1Char('+')))
                ++j;
            if (j < s.size() && s[j].isDigit()) {
                i = j;
                while (i < s.size() && s[i].isDigit())
                    ++i;
            }
        }
        // A lone sign or point is no number; `i` goes back to the start, so the caller sees the
        // same text again.
        if (!digits) {
            i = start;
            return false;
        }
        *v = QStringView(s).mid(start, i - start).toDouble();
        return true;
    }
    // Arc flags are single '0' or '1' characters that need no separator. "11" is two flags here,
    // where `number` would read it as eleven.
    bool flag(double *v)
    {
        skipSep();
        if (i < s.size() && (s[i] == QLatin1Char('0') || s[i] == QLatin1Char('1'))) {
            *v = s[i] == QLatin1Char('1');
            ++i;
            return true;
        }
        return false;
    }
};

// `any`, not `r.isNull()`, tells whether a point was seen: the first point makes a zero-size
// rectangle, which is null in Qt and yet a real box.
void addPoint(QRectF &r, bool &any, QPointF p)
{
    if (!any) {
        r = QRectF(p, QSizeF(0, 0));
        any = true;
        return;
    }
    r.setLeft(std::min(r.left(), p.x()));
    r.setRight(std::max(r.right(), p.x()));
    r.setTop(std::min(r.top(), p.y()));
    r.setBottom(std::max(r.bottom(), p.y()));
}

// A walk over path data for its box: the pen, the subpath's start, the box so far.
struct PathBoxWalk {
    // `rel` is set per command by `commandBox`, `cur` is the pen, and `start` is where the current
    // subpath began, used when Z closes it.
    PathReader r;
    bool rel = false;
    QRectF box;
    bool any = false;
    QPointF cur, start;
    explicit PathBoxWalk(const QString &d) : r(d) {}
    // Relative coordinates add to the pen as it stood before the command; absolute ones are taken
    // as they are.
    QPointF pt(double x, double y) const { return rel ? cur + QPointF(x, y) : QPointF(x, y); }
    void add(QPointF p) { addPoint(box, any, p); }
};

// Moves and straight lines; false when the data breaks off.
bool lineBox(PathBoxWalk &w, QChar u)
{
    // M, L and T take an x,y pair; H and V take one number that moves the pen on one axis only.
    double a[2];
    if (u == QLatin1Char('H') || u == QLatin1Char('V')) {
        if (!w.r.number(&a[0]))
            return false;
        // For H only x changes and for V only y changes, relative to the pen when the command
        // letter is lowercase.
        if (u == QLatin1Char('H'))
            w.cur.setX(w.rel ? w.cur.x() + a[0] : a[0]);
        else
            w.cur.setY(w.rel ? w.cur.y() + a[0] : a[0]);
    } else {
        if (!w.r.number(&a[0]) || !w.r.number(&a[1]))
            return false;
        w.cur = w.pt(a[0], a[1]);
    }
    // The box grows by the pen's new place, so a move counts toward the box as well as a line.
    w.add(w.cur);
    return true;
}

// Curves: their control points hold them.
bool curveBox(PathBoxWalk &w, QChar u)
{
    // C has two control points and an end point, S and Q have one control point and an end point,
    // so three or two pairs are read.
    const int n = u == QLatin1Char('C') ? 3 : 2;
    QPointF pts[3];
    double a[2];
    // Every pair is resolved against the pen at the start of the command, since `cur` is only
    // moved at the end; this is how relative curve points are defined.
    for (int k = 0; k < n; ++k) {
        if (!w.r.number(&a[0]) || !w.r.number(&a[1]))
            return false;
        pts[k] = w.pt(a[0], a[1]);
    }
    // A Bézier curve lies inside the hull of its control and end points, so adding them gives a
    // box that holds the curve, possibly with room to spare.
    for (int k = 0; k < n; ++k)
        w.add(pts[k]);
    w.cur = pts[n - 1];
    return true;
}

bool arcBox(PathBoxWalk &w)
{
    // Seven values: rx, ry, the x-axis rotation in degrees, the large-arc flag, the sweep flag,
    // and the end point.
    double a[7];
    if (!(w.r.number(&a[0]) && w.r.number(&a[1]) && w.r.number(&a[2]) && w.r.flag(&a[3]) && w.r.flag(&a[4]) &&
          w.r.number(&a[5]) && w.r.number(&a[6])))
        return false;
    // The start is kept before the pen moves, because the radius scaling below needs the chord
    // from start to end.
    const QPointF from = w.cur;
    w.cur = w.pt(a[5], a[6]);
    // Radii too small to join the ends are scaled up as renderers do; the centre is then
    // within the larger radius R of both ends, the arc within 2R of its start.
    double rx = std::fabs(a[0]), ry = std::fabs(a[1]);
    const double phi = a[2] * M_PI / 180;
    // Half the chord is rotated into the ellipse's own axes; `lambda` then tells whether the radii
    // can span it.
    const QPointF h = (from - w.cur) / 2;
    const double x1 = std::cos(phi) * h.x() + std::sin(phi) * h.y();
    const double y1 = -std::sin(phi) * h.x() + std::cos(phi) * h.y();
    // A zero radius makes the arc a straight line, so no scaling is done; `rad` becomes 0 and only
    // the two end points count.
    if (rx > 0 && ry > 0) {
        const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
        // Example: from (0,0) to (10,0) with rx=ry=1 and no rotation, x1=-5 and y1=0, so lambda=25
        // and both radii grow five times to 5.
        if (lambda > 1) {
            rx *= std::sqrt(lambda);
            ry *= std::sqrt(lambda);
        }
    }
    // The centre lies within R of both ends, so the arc lies within 2R of its start; in the
    // example, rad=10 and the box spans (-10,-10) to (10,10).
    const double rad = 2 * std::max(rx, ry);
    w.add(w.cur);
    w.add(from - QPointF(rad, rad));
    w.add(from + QPointF(rad, rad));
    return true;
}

// One command's numbers (the command itself read before); false when the data ends.
bool commandBox(PathBoxWalk &w, QChar &cmd)
{
    // The case of the letter decides relative or absolute for the whole command, including
    // implicit repeats.
    w.rel = cmd.isLower();
    const QChar u = cmd.toUpper();
    // Z takes the pen back to the subpath's start. `cmd` is cleared, so bare numbers after a Z end
    // the walk in `pathBox` instead of repeating a command.
    if (u == QLatin1Char('Z')) {
        w.cur = w.start;
        w.add(w.cur);
        cmd = QChar();
        return true;
    }
    if (u == QLatin1Char('M') || u == QLatin1Char('L') || u == QLatin1Char('T') || u == QLatin1Char('H') ||
        u == QLatin1Char('V')) {
        if (!lineBox(w, u))
            return false;
        // Pairs after a moveto are implicit linetos: in "M 0 0 10 10" the second pair is read as
        // L, or as l after a lowercase m.
        if (u == QLatin1Char('M')) {
            w.start = w.cur;
            cmd = w.rel ? QLatin1Char('l') : QLatin1Char('L');
        }
        return true;
    }
    if (u == QLatin1Char('C') || u == QLatin1Char('S') || u == QLatin1Char('Q'))
        return curveBox(w, u);
    // An unknown letter returns false, which ends the walk in `pathBox` and keeps the box measured
    // so far.
    return u == QLatin1Char('A') && arcBox(w);
}

// Bounding box of path data from its end and control points (a superset of the shape).
QRectF pathBox(const QString &d)
{
    PathBoxWalk w(d);
    QChar cmd;
    // Each pass reads one command's set of numbers; when no new letter follows, the same `cmd`
    // repeats on the next set.
    while (true) {
        w.r.skipSep();
        if (w.r.i >= d.size())
            break;
        const QChar c = d[w.r.i];
        // 'e' and 'E' are never taken as commands, since in path data they only start an exponent.
        if (c.isLetter() && c != QLatin1Char('e') && c != QLatin1Char('E')) {
            cmd = c;
            ++w.r.i;
        } else if (cmd.isNull())
            break;
        if (!commandBox(w, cmd))
            break;
    }
    // Data with no readable point gives a null rectangle, which callers treat as "no box".
    return w.any ? w.box : QRectF();
}

QRectF pointsBox(const QString &pts)
{
    // Coordinates are read in pairs; an odd number left at the end has no partner and is dropped.
    PathReader r(pts);
    QRectF box;
    bool any = false;
    double x, y;
    while (r.number(&x) && r.number(&y))
        addPoint(box, any, QPointF(x, y));
    return any ? box : QRectF();
}

// A missing attribute gives `def`. An attribute that is not a length also gives `def`, because
// `parseLength` returns it on failure.
double attrNum(pugi::xml_node n, const char *name, double def = 0)
{
    const pugi::xml_attribute a = n.attribute(name);
    return a ? parseLength(a.value(), def) : def;
}

// `xlink:href` is preferred to the plain `href`; with neither, the result is empty, and callers
// then find no target.
QString hrefOf(pugi::xml_node n)
{
    pugi::xml_attribute a = n.attribute("xlink:href");
    if (!a)
        a = n.attribute("href");
    return qs(a.value());
}

// Style declarations in order.
QList<QPair<QString, QString>> parseStyle(const QString &style)
{
    QList<QPair<QString, QString>> out;
    const auto parts = style.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &p : parts) {
        const int c = p.indexOf(QLatin1Char(':'));
        if (c <= 0)
            continue;
        out.append({p.left(c).trimmed(), p.mid(c + 1).trimmed()});
    }
    return out;
}

// `&`, `<` and `>` are escaped everywhere. A quote is escaped only inside attributes, which are
// always written in double quotes, so apostrophes need no escape.
void writeEscaped(QByteArray &out, const char *s, bool attr)
{
    for (; *s; ++s) {
        switch (*s) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            if (attr) {
                out += "&quot;";
                break;
            }
            [[fallthrough]];
        default:
            out += *s;
        }
    }
}

bool isFilterAttr(const char *name)
{
    return std::strcmp(name, "filter") == 0;
}

// Example: "fill: red; filter:url(#f)" becomes "fill:red". The kept declarations are joined
// without blanks, and every filter declaration is removed.
QString stripFilter(const QString &style)
{
    auto decl = parseStyle(style);
    QStringList kept;
    for (const auto &d : decl)
        if (d.first != QLatin1String("filter"))
            kept << d.first + QLatin1Char(':') + d.second;
    return kept.join(QLatin1Char(';'));
}

// `idOverride`: null writes the original id, an empty string drops the id, and a non-empty string
// replaces the id with itself.
void writeStartTag(QByteArray &out, pugi::xml_node n, bool dropFilters, const char *idOverride, bool selfClose)
{
    out += '<';
    out += n.name();
    for (pugi::xml_attribute a : n.attributes()) {
        if (dropFilters && isFilterAttr(a.name()))
            continue;
        if (idOverride && std::strcmp(a.name(), "id") == 0)
            continue;
        out += ' ';
        out += a.name();
        out += "=\"";
        // The cheap substring test runs first, so a style that never mentions a filter is copied
        // without being parsed.
        if (dropFilters && std::strcmp(a.name(), "style") == 0 && std::strstr(a.value(), "filter"))
            writeEscaped(out, utf8(stripFilter(qs(a.value()))).constData(), true);
        else
            writeEscaped(out, a.value(), true);
        out += '"';
    }
    if (idOverride && *idOverride) {
        out += " id=\"";
        out += idOverride;
        out += '"';
    }
    // An element with no children at all is written self-closed.
    out += selfClose ? "/>" : ">";
}

// Called for each subtree left out, at its place in the output.
using SkipHook = std::function<void(QByteArray &, pugi::xml_node)>;

void writeNode(QByteArray &out, pugi::xml_node n, const std::function<bool(pugi::xml_node)> &skip, bool dropFilters,
               const char *idOverride = nullptr, const SkipHook *skipped = nullptr)
{
    // Text is escaped and CDATA is copied raw. Comments, processing instructions and other node
    // types are left out.
    switch (n.type()) {
    case pugi::node_pcdata:
        writeEscaped(out, n.value(), false);
        return;
    case pugi::node_cdata:
        out += "<![CDATA[";
        out += n.value();
        out += "]]>";
        return;
    case pugi::node_element:
        break;
    default:
        return;
    }
    // `skip` is asked before anything else is written. The hook then writes what the skipped
    // subtree must still provide at that place.
    if (skip && skip(n)) {
        if (skipped)
            (*skipped)(out, n);
        return;
    }
    // Editor settings, metadata and scripts are dropped from every output, whether or not `skip`
    // asks for it.
    if (std::strcmp(n.name(), "sodipodi:namedview") == 0 || std::strcmp(n.name(), "metadata") == 0 ||
        std::strcmp(n.name(), "script") == 0)
        return;
    const bool empty = !n.first_child();
    writeStartTag(out, n, dropFilters, idOverride, empty);
    if (empty)
        return;
    // The id override reaches only the element itself; its children keep their own ids.
    for (pugi::xml_node c : n.children())
        writeNode(out, c, skip, dropFilters, nullptr, skipped);
    out += "</";
    out += n.name();
    out += '>';
}

// A null rectangle counts as "nothing yet", so a union built up from an empty start takes the
// first real box as it is.
QRectF unite(const QRectF &a, const QRectF &b)
{
    if (a.isNull())
        return b;
    if (b.isNull())
        return a;
    return a.united(b);
}

} // namespace

// Each transform function in the list is found by the regular expression; its arguments are read
// with `PathReader`, so blanks and commas both separate them.
QTransform parseTransform(const QString &text)
{
    QTransform t;
    static const QRegularExpression re(QStringLiteral("(matrix|translate|scale|rotate|skewX|skewY)\\s*\\(([^)]*)\\)"));
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString args = m.captured(2);
        PathReader r(args);
        std::vector<double> v;
        double x;
        while (r.number(&x))
            v.push_back(x);
        const QString f = m.captured(1);
        QTransform s;
        // A function with the wrong number of arguments adds nothing (identity): matrix needs
        // exactly six, the others at least one.
        if (f == QLatin1String("matrix") && v.size() == 6)
            s = QTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
        else if (f == QLatin1String("translate") && !v.empty())
            s.translate(v[0], v.size() > 1 ? v[1] : 0);
        else if (f == QLatin1String("scale") && !v.empty())
            s.scale(v[0], v.size() > 1 ? v[1] : v[0]);
        else if (f == QLatin1String("rotate") && !v.empty()) {
            // A rotation about a point is a translation to it, the rotation, and the translation
            // back.
            if (v.size() >= 3) {
                s.translate(v[1], v[2]);
                s.rotate(v[0]);
                s.translate(-v[1], -v[2]);
            } else
                s.rotate(v[0]);
        } else if (f == QLatin1String("skewX") && !v.empty())
            s.shear(std::tan(v[0] * M_PI / 180), 0);
        else if (f == QLatin1String("skewY") && !v.empty())
            s.shear(0, std::tan(v[0] * M_PI / 180));
        // QTransform maps row vectors, so `s * t` applies `s` before what came earlier.
        // "translate(10,0) scale(2)" maps (1,0) to (12,0), as SVG requires.
        t = s * t; // later functions apply first
    }
    return t;
}

namespace {

bool isCssSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The number at p (sign, digits, point, exponent), p moved past it; false when there is none.
bool readLengthNumber(const char *&p, const char *end, double *v)
{
    if (p < end && *p == '+')
        ++p; // from_chars takes no plus sign
    const char *start = p;
    if (p < end && *p == '-')
        ++p;
    bool digits = false, dot = false;
    // Digits with at most one point. A lone "." sets `dot` but not `digits` and fails.
    for (; p < end && (isDigit(*p) || (*p == '.' && !dot)); ++p) {
        dot = dot || *p == '.';
        digits = digits || *p != '.';
    }
    if (!digits)
        return false;
    // As in `PathReader`, an exponent is consumed only when a digit follows, so "5em" reads 5 and
    // leaves "em" as the unit.
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char *q = p + 1;
        if (q < end && (*q == '-' || *q == '+'))
            ++q;
        if (q < end && isDigit(*q)) {
            while (q < end && isDigit(*q))
                ++q;
            p = q;
        }
    }
    // The exponent's plus sign is fine for from_chars; the locale plays no part.
    const auto res = std::from_chars(start, p, *v);
    // The converted span must be exactly the scanned one; otherwise the text is treated as no
    // number.
    return res.ec == std::errc() && res.ptr == p;
}

// Pixels per unit as a ratio (multiplied, then divided, as the units are defined); false
// for a unit that is none.
bool unitRatio(std::string_view u, double *times, double *per)
{
    // Each unit is read as value × times / per. "72pt" gives `pixelsPerInch`, and "2.54cm" gives
    // the same. "em" and "ex" are fixed at 16 and 8 pixels, and "%" keeps its bare number.
    static const struct {
        std::string_view name;
        double times, per;
    } units[] = {
        {"", 1, 1},
        {"px", 1, 1},
        {"pt", pixelsPerInch, 72},
        {"pc", pixelsPerInch, 6},
        {"mm", pixelsPerInch, 25.4},
        {"cm", pixelsPerInch, 2.54},
        {"in", pixelsPerInch, 1},
        {"em", 16, 1},
        {"ex", 8, 1},
        {"%", 1, 1},
    };
    // The unit must match a name exactly and is case-sensitive; anything else makes the whole
    // length unreadable.
    for (const auto &unit : units)
        if (u == unit.name) {
            *times = unit.times;
            *per = unit.per;
            return true;
        }
    return false;
}

} // namespace

double parseLength(const char *text, double def)
{
    // Read by hand: lengths are read for every shape a tick touches.
    const char *p = text, *end = text + std::strlen(text);
    // Blanks may surround both the number and the unit, so " 12 px " reads as 12. Text after a
    // unit, as in "12px3", fails and gives `def`.
    while (p < end && isCssSpace(*p))
        ++p;
    double v = 0;
    if (!readLengthNumber(p, end, &v))
        return def;
    while (p < end && isCssSpace(*p))
        ++p;
    while (end > p && isCssSpace(end[-1]))
        --end;
    double times = 1, per = 1;
    return unitRatio(std::string_view(p, size_t(end - p)), &times, &per) ? v * times / per : def;
}

double parseLength(const QString &text, double def)
{
    // Lengths are ASCII; anything else (a Unicode space) is rare and read through UTF-8.
    char buf[64];
    // Short ASCII text is copied into the stack buffer and parsed in place. `n < 64` leaves room
    // for the terminator that is written below.
    const qsizetype n = text.size();
    if (n < qsizetype(sizeof buf)) {
        bool ascii = true;
        for (qsizetype i = 0; i < n && ascii; ++i) {
            const char16_t c = text[i].unicode();
            // A NUL character is treated as non-ASCII, so it cannot cut the C string short on the
            // fast path.
            ascii = c > 0 && c < 128;
            buf[i] = char(c);
        }
        if (ascii) {
            buf[n] = 0;
            return parseLength(buf, def);
        }
    }
    // Longer or non-ASCII text is trimmed as Unicode first, so a non-breaking space around a
    // length is accepted; other non-ASCII characters then fail the unit lookup.
    return parseLength(text.trimmed().toUtf8().constData(), def);
}

AspectRatio AspectRatio::parse(const QString &text)
{
    AspectRatio a;
    // "defer" is dropped. More than two words, or an alignment that is neither "none" nor
    // xMin/Mid/Max followed by YMin/Mid/Max, gives the default with `given` false.
    QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!words.isEmpty() && words.first() == QLatin1String("defer"))
        words.removeFirst();
    if (words.isEmpty() || words.size() > 2)
        return a;
    const QString align = words[0];
    if (align == QLatin1String("none")) {
        a.none = true;
    } else {
        static const QRegularExpression re(QStringLiteral("^x(Min|Mid|Max)Y(Min|Mid|Max)$"));
        const auto m = re.match(align);
        if (!m.hasMatch())
            return AspectRatio();
        auto which = [](const QString &w) {
            return w == QLatin1String("Min") ? Min : w == QLatin1String("Max") ? Max : Mid;
        };
        a.x = which(m.captured(1));
        a.y = which(m.captured(2));
    }
    // A second word must be "meet" or "slice"; any other word makes the whole value unreadable.
    if (words.size() == 2) {
        if (words[1] == QLatin1String("slice"))
            a.slice = true;
        else if (words[1] != QLatin1String("meet"))
            return AspectRatio();
    }
    a.given = true;
    return a;
}

QTransform AspectRatio::fit(const QRectF &vb, const QRectF &vp) const
{
    // An empty box or viewport gives the identity, which avoids dividing by a zero width or
    // height.
    if (vb.isEmpty() || vp.isEmpty())
        return QTransform();
    double sx = vp.width() / vb.width(), sy = vp.height() / vb.height();
    double tx = vp.x(), ty = vp.y();
    // Without "none" one uniform scale is used: the smaller for meet, the larger for slice. The
    // leftover space is split by the alignment fractions 0, 0.5 or 1.
    if (!none) {
        const double s = slice ? std::max(sx, sy) : std::min(sx, sy);
        const double fx = x == Min ? 0 : x == Mid ? 0.5 : 1, fy = y == Min ? 0 : y == Mid ? 0.5 : 1;
        tx += (vp.width() - vb.width() * s) * fx;
        ty += (vp.height() - vb.height() * s) * fy;
        sx = sy = s;
    }
    // Example: viewBox 0 0 100 50 into a 200×200 viewport, xMidYMid meet: s=2, tx=0,
    // ty=(200-100)/2=50, so (0,0) maps to (0,50).
    return QTransform(sx, 0, 0, sy, tx - vb.x() * sx, ty - vb.y() * sy);
}

SvgDocument::SvgDocument() = default;

void SvgDocument::adopt(SvgDocument &&other)
{
    // Both revision counters go past the larger of the two documents' counters, so a revision
    // remembered from either one cannot match the adopted document.
    const quint64 revision = std::max(m_revision, other.m_revision) + 1;
    const quint64 structureRevision = std::max(m_structureRevision, other.m_structureRevision) + 1;
    // A prepared tree moves along only if it was current for the other document; it is then
    // stamped with the new revision so `nodeTree` still takes it.
    const bool treeCurrent = other.m_preparedTree && other.m_preparedRevision == other.m_revision;
    *this = std::move(other);
    m_revision = revision;
    m_structureRevision = structureRevision;
    if (treeCurrent)
        m_preparedRevision = m_revision;
    else
        m_preparedTree.reset();
}

void SvgDocument::clear()
{
    m_preparedTree.reset();
    // A moved-from document has no pugixml document left, so a new one is made in its place.
    if (m_xml)
        m_xml->reset();
    else // moved from
        m_xml = std::make_unique<pugi::xml_document>();
    m_root = pugi::xml_node();
    m_baseFile.clear();
    m_state.clear();
    m_styles.clear();
    // `reindex` empties every index and bumps both revisions; `m_revision` is then bumped once
    // more.
    reindex();
    ++m_revision;
}

bool SvgDocument::loadFromText(const QString &text, QString *error)
{
    return loadFromBytes(text.toUtf8(), error);
}

bool SvgDocument::loadFromBytes(const QByteArray &input, QString *error)
{
    // Clearing first means a failed load leaves an empty document, never a mix of old and new.
    clear();
    // Not trimmed(): that copies the whole file to find its first character.
    if (std::all_of(input.cbegin(), input.cend(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }))
        return true;
    QByteArray bytes = input;
    // Decoded at the boundary: a Windows-1251 file becomes UTF-8 for the tree.
    static const QRegularExpression enc(QStringLiteral("^<\\?xml[^>]*encoding=[\"']([^\"']+)[\"']"));
    // The declared encoding is looked for in the first 200 bytes only. UTF-8, in any letter case,
    // skips the conversion.
    const auto m = enc.match(QString::fromLatin1(bytes.left(200)));
    if (m.hasMatch() && m.captured(1).compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0) {
        QStringDecoder dec(m.captured(1).toLatin1().constData());
        // An encoding that Qt does not know leaves the bytes as they are, and they are parsed as
        // UTF-8.
        if (dec.isValid())
            bytes = QString(dec(bytes)).toUtf8();
    }
    // No DTD, no entities beyond XML's own: DOCTYPE is skipped, unknown entities stay text.
    // Whitespace-only text is kept: between spans it is a space of the text.
    const pugi::xml_parse_result r = m_xml->load_buffer(
        bytes.constData(), size_t(bytes.size()), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    pugi::xml_node root = m_xml->document_element();
    // A parse error reports pugixml's description and byte offset; a document whose root is not
    // svg is refused as well.
    if (!r || !root || localName(root) != QLatin1String("svg")) {
        if (error)
            *error = !r ? QStringLiteral("SVG: %1 (offset %2)").arg(qs(r.description())).arg(r.offset)
                        : QStringLiteral("SVG: the root element is not svg");
        clear();
        return false;
    }
    // The depth is checked before anything is indexed, because the walks in `reindex` and
    // `nodeTree` recurse once per level.
    if (classlib::xmlNestingDepth(root, kMaxDepth) > kMaxDepth) {
        if (error)
            *error = QStringLiteral("SVG: elements nested deeper than %1 levels").arg(kMaxDepth);
        clear();
        return false;
    }
    // The root is kept and the index built only after every check has passed.
    m_root = root;
    reindex();
    return true;
}

bool SvgDocument::loadFromFile(const QString &fileName, QString *error)
{
    // A missing or unnamed file counts as an empty drawing, not an error.
    if (fileName.isEmpty() || !QFileInfo::exists(fileName)) {
        clear();
        return true;
    }
    QByteArray bytes;
    if (!classlib::readProjectFile(fileName, &bytes, error)) {
        clear();
        return false;
    }
    const bool ok = loadFromBytes(bytes, error);
    // The base file is recorded only when a root was read, so a whitespace-only file leaves it
    // empty.
    if (ok && m_root)
        m_baseFile = QFileInfo(fileName).absoluteFilePath();
    return ok;
}

QString SvgDocument::toText() const
{
    // An empty document gives an empty text, not an XML declaration.
    if (!m_root)
        return QString();
    std::ostringstream os;
    // The read whitespace is all kept: written raw, the layout stays as it was, and no
    // indentation lands inside a text (where it would be drawn as spaces).
    m_xml->save(os, "", pugi::format_raw, pugi::encoding_utf8);
    return QString::fromStdString(os.str());
}

void SvgDocument::reindex()
{
    // Every index is rebuilt from scratch; `m_order`, `m_end`, `m_nonRendered` and `m_index` line
    // up by position.
    m_order.clear();
    m_end.clear();
    m_nonRendered.clear();
    m_index.clear();
    m_byId.clear();
    m_useRefs.clear();
    m_styleSheets.clear();
    m_viewBox = QRectF();
    m_size = QSizeF();
    if (m_root) {
        // Pre-order walk. Example: root with children a (which holds b) and c gives order
        // root,a,b,c and ends 4,3,3,4, so the subtree of i is the range [i, m_end[i]).
        std::function<void(pugi::xml_node, bool)> walk = [&](pugi::xml_node n, bool inNonRendered) {
            const int idx = int(m_order.size());
            m_order.push_back(n);
            m_end.push_back(idx + 1);
            // A flag, once set on an element, holds for its whole subtree: everything inside defs
            // or a marker is non-rendered.
            inNonRendered = inNonRendered || isNonRenderedName(n.name());
            m_nonRendered.push_back(inNonRendered);
            m_index.insert(n.internal_object(), idx);
            m_byId.insert(n);
            // Only style elements with non-blank content are kept as style sheets;
            // `serializeUnits` copies them.
            if (localName(n) == QLatin1String("style") && !qs(n.child_value()).trimmed().isEmpty())
                m_styleSheets.push_back(n);
            // Only element children are indexed; text and comment nodes have no index entry.
            for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
                if (c.type() == pugi::node_element)
                    walk(c, inNonRendered);
            m_end[idx] = int(m_order.size());
        };
        walk(m_root, false);
        // Each `use` with a local reference is listed under the target id without its '#'. The
        // values are indices into `m_order`.
        for (int i = 0; i < int(m_order.size()); ++i) {
            if (localName(m_order[i]) != QLatin1String("use"))
                continue;
            QString h = hrefOf(m_order[i]);
            if (h.startsWith(QLatin1Char('#')))
                m_useRefs[h.mid(1)].push_back(i);
        }
        // -1 marks a missing or unreadable width or height.
        const double w = parseLength(qs(m_root.attribute("width").value()), -1);
        const double h = parseLength(qs(m_root.attribute("height").value()), -1);
        PathReader vb(qs(m_root.attribute("viewBox").value()));
        double v[4];
        bool hasVb =
            vb.number(&v[0]) && vb.number(&v[1]) && vb.number(&v[2]) && vb.number(&v[3]) && v[2] > 0 && v[3] > 0;
        if (hasVb)
            m_viewBox = QRectF(v[0], v[1], v[2], v[3]);
        const QString wa = qs(m_root.attribute("width").value());
        const QString ha = qs(m_root.attribute("height").value());
        // An explicit, positive, non-percentage size wins; otherwise the viewBox size, else
        // 300×150. Example: width="100%" with viewBox "0 0 800 600" gives 800×600.
        double W = (w > 0 && !wa.endsWith(QLatin1Char('%'))) ? w : (hasVb ? v[2] : 300);
        double H = (h > 0 && !ha.endsWith(QLatin1Char('%'))) ? h : (hasVb ? v[3] : 150);
        m_size = QSizeF(W, H);
        // Without a viewBox, the viewBox is the size itself, so `rootToDocPx` maps with scale 1.
        if (!hasVb)
            m_viewBox = QRectF(0, 0, W, H);
        m_aspect = AspectRatio::parse(qs(m_root.attribute("preserveAspectRatio").value()));
    }
    // Made at the first box asked for: a hidden window's drawing may never need one.
    m_boxCache = {};
    // The caches are emptied, and `boundingBox` sizes them again to the new index on first use.
    m_boxValid = {};
    ++m_revision;
    ++m_structureRevision;
}

// The same rules as `rawLocalName`, returned as a `QString` for comparisons with Qt strings.
QString SvgDocument::localName(pugi::xml_node n)
{
    const char *name = n.name();
    const char *colon = std::strchr(name, ':');
    if (colon && std::strncmp(name, "svg:", 4) == 0)
        return qs(colon + 1);
    if (colon)
        return qs(colon + 1) == QLatin1String("namedview") ? QStringLiteral("namedview") : qs(name);
    return qs(name);
}

bool SvgDocument::isNonRendered(pugi::xml_node n)
{
    // Ancestors are walked instead of reading `m_nonRendered`, so this also works for nodes that
    // are not indexed.
    for (; n && n.type() == pugi::node_element; n = n.parent())
        if (isNonRenderedName(n.name()))
            return true;
    return false;
}

bool SvgDocument::isNamed(pugi::xml_node n, const char *name)
{
    return std::strcmp(rawLocalName(n.name()), name) == 0;
}

bool SvgDocument::hasMarkersOrFilters(pugi::xml_node n) const
{
    // A node not in the index is reported as having them, which is the cautious answer.
    const int i = orderOf(n);
    if (i < 0)
        return true;
    for (int k = i; k < m_end[i]; ++k) {
        pugi::xml_node e = m_order[k];
        if (e.attribute("filter") || e.attribute("marker-start") || e.attribute("marker-mid") ||
            e.attribute("marker-end") || e.attribute("marker"))
            return true;
        // The style is only searched for the words, so any mention of "filter" or "marker" in a
        // style counts.
        const char *style = e.attribute("style").value();
        if (std::strstr(style, "filter") || std::strstr(style, "marker"))
            return true;
    }
    return false;
}

namespace {
// A length whose value needs no context: no font-relative or percentage unit.
bool contextFreeLength(const char *v)
{
    // An empty value counts as context-free, since an absent attribute does not depend on context.
    // A value that is not a length comes back NaN and is refused. Example: "5mm" passes, "2em" and
    // "50%" do not.
    const QString t = qs(v).trimmed();
    if (t.isEmpty())
        return true;
    return !t.endsWith(QLatin1Char('%')) && !t.endsWith(QLatin1String("em")) && !t.endsWith(QLatin1String("ex")) &&
           !std::isnan(parseLength(t, std::nan("")));
}
} // namespace

bool SvgDocument::hasExactBox(pugi::xml_node n, bool plainTexts, int depth) const
{
    // `depth` limits how far chains of `use` are followed, 8 steps here.
    const int i = orderOf(n);
    if (i < 0 || depth > 8)
        return false;
    static const char *const geometry[] = {"x",  "y",  "width", "height", "cx", "cy", "r",
                                           "rx", "ry", "x1",    "y1",     "x2", "y2", "stroke-width"};
    static const QSet<QString> shapes = {
        QStringLiteral("rect"),     QStringLiteral("circle"),  QStringLiteral("ellipse"), QStringLiteral("line"),
        QStringLiteral("polyline"), QStringLiteral("polygon"), QStringLiteral("path"),    QStringLiteral("g"),
        QStringLiteral("a"),        QStringLiteral("title"),   QStringLiteral("desc"),    QStringLiteral("metadata")};
    // `stroke-width` set on an ancestor reaches the shapes below it, so an ancestor with a
    // relative width rules the box out.
    for (pugi::xml_node p = n.parent(); p && p != m_root; p = p.parent())
        if (!contextFreeLength(styleValue(p, "stroke-width").toUtf8().constData()))
            return false;
    // Every element of the subtree must pass; the first that does not ends the test with false.
    for (int k = i; k < m_end[i]; ++k) {
        pugi::xml_node e = m_order[k];
        const QString ln = localName(e);
        if (e.attribute("filter") || std::strstr(e.attribute("style").value(), "filter"))
            return false;
        // Text is accepted only when the caller allows it, and only on text and tspan placed by
        // one absolute x and y each.
        if (isTextContent(e)) {
            // Texts placed by single absolute positions; their box has room for another face.
            if (!plainTexts)
                return false;
            for (const char *a : {"dx", "dy", "rotate", "textLength"})
                if (e.attribute(a))
                    return false;
            // A blank or comma in x or y means a list of positions, one per character, which this
            // test does not follow.
            for (const char *a : {"x", "y"})
                if (e.attribute(a) && (!contextFreeLength(e.attribute(a).value()) ||
                                       std::strpbrk(qs(e.attribute(a).value()).trimmed().toUtf8().constData(), " ,")))
                    return false;
            if (ln != QLatin1String("text") && ln != QLatin1String("tspan"))
                return false;
            continue;
        }
        // A clone is exact only when its target is exact; the target is checked one level deeper.
        if (ln == "use") {
            const QString h = hrefOf(e);
            pugi::xml_node target = h.startsWith(QLatin1Char('#')) ? findById(h.mid(1)) : pugi::xml_node();
            if (!target || !hasExactBox(target, plainTexts, depth + 1))
                return false;
        } else if (ln == "image") {
            // A picture is cut to its given rectangle; without a size it takes the picture's
            // own, and with overflow shown a slice reaches out.
            if (!e.attribute("width") || !e.attribute("height"))
                return false;
            const QString overflow = styleValue(e, "overflow");
            if (overflow == QLatin1String("visible") || overflow == QLatin1String("auto"))
                return false;
        } else if (!shapes.contains(ln)) {
            return false; // images, nested viewports, switches, foreign content
        }
        // Every geometry attribute must be context-free; an absent one passes as empty.
        for (const char *a : geometry) {
            // A clone's size matters only for nested viewports, which are ruled out above.
            if (ln == "use" && (std::strcmp(a, "width") == 0 || std::strcmp(a, "height") == 0))
                continue;
            if (!contextFreeLength(e.attribute(a).value()))
                return false;
        }
        if (!contextFreeLength(styleValue(e, "stroke-width").toUtf8().constData()))
            return false;
    }
    return true;
}

bool SvgDocument::drawsPicture(pugi::xml_node n, int depth) const
{
    const int i = orderOf(n);
    if (i < 0 || depth > 8)
        return i < 0 ? isNamed(n, "image") : true;
    // Any image in the subtree, or reached through a clone inside it, makes the answer true.
    for (int k = i; k < m_end[size_t(i)]; ++k) {
        pugi::xml_node e = m_order[size_t(k)];
        if (isNamed(e, "image"))
            return true;
        if (isNamed(e, "use")) {
            const QString h = hrefOf(e);
            const pugi::xml_node target = h.startsWith(QLatin1Char('#')) ? findById(h.mid(1)) : pugi::xml_node();
            if (target && drawsPicture(target, depth + 1))
                return true;
        }
    }
    return false;
}

double SvgDocument::markerReach(pugi::xml_node n) const
{
    static const QSet<QString> marked = {QStringLiteral("path"), QStringLiteral("line"), QStringLiteral("polyline"),
                                         QStringLiteral("polygon")};
    const int i = orderOf(n);
    // -1 means the reach cannot be bounded; 0 means there are no markers.
    if (i < 0)
        return -1;
    double reach = 0;
    for (int k = i; k < m_end[i]; ++k) {
        pugi::xml_node e = m_order[k];
        if (!marked.contains(localName(e)))
            continue;
        for (const char *prop : {"marker-start", "marker-mid", "marker-end"}) {
            QString v = computedStyle(e, prop);
            // Each of the start, mid and end markers falls back to the `marker` shorthand when not
            // set on its own.
            if (v.isEmpty())
                v = computedStyle(e, "marker");
            if (!v.startsWith(QLatin1String("url(")))
                continue;
            // The id is taken from inside url(...) with quotes removed; only a local "#id" is
            // followed.
            const QString id =
                v.mid(4).section(QLatin1Char(')'), 0, 0).remove(QLatin1Char('\'')).remove(QLatin1Char('"')).trimmed();
            pugi::xml_node m = id.startsWith(QLatin1Char('#')) ? findById(id.mid(1)) : pugi::xml_node();
            if (!m)
                continue; // draws nothing
            const QString overflow = styleValue(m, "overflow");
            // A marker whose overflow is shown can draw anywhere, so no reach can be given.
            if (overflow == QLatin1String("visible") || overflow == QLatin1String("auto"))
                return -1;
            const pugi::xml_attribute mwa = m.attribute("markerWidth"), mha = m.attribute("markerHeight");
            if (!contextFreeLength(mwa.value()) || !contextFreeLength(mha.value()))
                return -1;
            // 3 is SVG's initial markerWidth and markerHeight.
            const double mw = attrNum(m, "markerWidth", 3), mh = attrNum(m, "markerHeight", 3);
            // With the default strokeWidth units the marker scales with the stroke width; with
            // userSpaceOnUse it does not.
            const double scale = std::strcmp(m.attribute("markerUnits").value(), "userSpaceOnUse") == 0
                                     ? 1
                                     : parseLength(computedStyle(e, "stroke-width"), 1);
            const QTransform t = ctm(e);
            // The longer column of the element's transform gives its largest stretch.
            const double norm = std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
            // The marker's viewport is placed by its reference point, which may lie anywhere in it.
            reach = std::max(reach, 2 * std::hypot(mw, mh) * scale * norm);
        }
    }
    return reach;
}

bool SvgDocument::isTextContent(pugi::xml_node n)
{
    static const char *const names[] = {"text",     "tspan",    "textArea",   "textPath", "flowRoot",
                                        "flowPara", "flowSpan", "flowRegion", "flowDiv"};
    const char *ln = rawLocalName(n.name());
    // The first letter rules out most names before any string compare runs.
    return (*ln == 't' || *ln == 'f') && nameIn(ln, names);
}

bool SvgDocument::isGraphicLeaf(pugi::xml_node n)
{
    static const char *const names[] = {"rect", "circle", "ellipse", "line", "polyline", "polygon",
                                        "path", "text",   "image",   "use",  "flowRoot", "textArea"};
    return nameIn(rawLocalName(n.name()), names);
}

bool SvgDocument::isDisplayed(pugi::xml_node n) const
{
    // Bytes in place: this runs for every changed unit.
    for (; n && n.type() == pugi::node_element; n = n.parent())
        if (rawStyleValue(n, "display") == "none")
            return false;
    return true;
}

bool SvgDocument::plainGroupChain(pugi::xml_node n, std::vector<pugi::xml_node> *chain) const
{
    // On false, `chain` keeps the elements collected up to the one that broke it.
    chain->clear();
    for (pugi::xml_node p = n; p && p.type() == pugi::node_element; p = p.parent()) {
        // The element itself and the root may be anything; every element between them must be a
        // `g`.
        if (p != n && p != m_root && !isNamed(p, "g"))
            return false;
        chain->push_back(p);
    }
    return true;
}

QString SvgDocument::pageColor() const
{
    if (!m_root)
        return QString();
    // Only a named view that is a direct child of the root is read.
    for (pugi::xml_node c : m_root.children())
        if (std::strcmp(c.name(), "sodipodi:namedview") == 0)
            return qs(c.attribute("pagecolor").value());
    return QString();
}

namespace {
// Declarations of a style attribute as byte ranges, trimmed; read in place because styles
// are read and written for every change.
struct Declaration {
    // Views into the attribute's own storage: they stay valid only until that attribute changes.
    std::string_view key, value;
};

std::string_view trimmed(std::string_view v)
{
    // ASCII blanks only, which is what style text holds around names and values.
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front())))
        v.remove_prefix(1);
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back())))
        v.remove_suffix(1);
    return v;
}

template <typename Fn> void forEachDeclaration(const char *style, Fn fn)
{
    std::string_view rest(style);
    while (!rest.empty()) {
        // A part without a colon, or with an empty name, is skipped; an empty value is passed on.
        const size_t semi = rest.find(';');
        const std::string_view part = rest.substr(0, semi);
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
        const size_t colon = part.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view key = trimmed(part.substr(0, colon));
        if (key.empty())
            continue;
        fn(Declaration{key, trimmed(part.substr(colon + 1))});
    }
}
} // namespace

namespace {
// The style attribute's declaration of name, if it has one (the last one wins).
bool declaredStyle(pugi::xml_node n, const char *name, std::string_view *value)
{
    // The substring test can also match within another name (e.g. "fill" in "fill-opacity"); the
    // split below then decides.
    bool any = false;
    const char *style = n.attribute("style").value();
    // A style without the name anywhere has no declaration of it: no need to split it.
    if (std::strstr(style, name))
        forEachDeclaration(style, [&](const Declaration &d) {
            // Later declarations overwrite `*value`, so the last one wins, as in CSS.
            if (d.key == name) {
                *value = d.value;
                any = true;
            }
        });
    return any;
}
} // namespace

QString SvgDocument::styleValue(pugi::xml_node n, const char *name)
{
    std::string_view found;
    // A style declaration beats the presentation attribute of the same name. With neither, the
    // result is empty.
    if (declaredStyle(n, name, &found))
        return QString::fromUtf8(found.data(), qsizetype(found.size()));
    return qs(n.attribute(name).value()).trimmed();
}

std::string_view SvgDocument::rawStyleValue(pugi::xml_node n, const char *name)
{
    std::string_view found;
    // The result points into the node's attribute text and must not be kept past a change to it.
    return declaredStyle(n, name, &found) ? found : trimmed(n.attribute(name).value());
}

void SvgDocument::setStyleValue(pugi::xml_node n, const char *name, const QString &value)
{
    const QByteArray v = utf8(value);
    std::string out;
    bool done = false;
    // The style is rebuilt declaration by declaration, so blanks around names and values disappear
    // even when nothing else changes.
    forEachDeclaration(n.attribute("style").value(), [&](const Declaration &d) {
        const bool match = d.key == name;
        if (match)
            done = true;
        // Example: "fill:red; stroke:blue" with fill set to "" becomes "stroke:blue".
        if (match && v.isEmpty())
            return; // an empty value removes the declaration
        if (!out.empty())
            out += ';';
        out.append(d.key);
        out += ':';
        if (match)
            out.append(v.constData(), size_t(v.size()));
        else
            out.append(d.value);
    });
    // A name not yet declared is appended at the end.
    if (!done && !v.isEmpty()) {
        if (!out.empty())
            out += ';';
        out.append(name);
        out += ':';
        out.append(v.constData(), size_t(v.size()));
    }
    // The presentation attribute goes, so it cannot disagree with the style; an empty style is
    // removed too.
    n.remove_attribute(name);
    if (out.empty())
        n.remove_attribute("style");
    else {
        pugi::xml_attribute a = n.attribute("style");
        if (!a)
            a = n.append_attribute("style");
        a.set_value(out.c_str());
    }
}

void SvgDocument::writeStyleValue(pugi::xml_node n, const char *name, const QString &value)
{
    writeStyleValues(n, {{name, value}});
}

// Gives the same result as calling `setStyleValue` for each write. The parsed declarations are
// cached in `m_styles` per node, so repeated writes to the same element skip the parse.
void SvgDocument::writeStyleValues(pugi::xml_node n, std::initializer_list<StyleWrite> writes)
{
    // One pass finds the style attribute; the presentation attributes the writes override go.
    pugi::xml_attribute attr;
    // The first letters are compared first: most attributes (id, x, y, width...) differ there.
    for (pugi::xml_attribute a = n.first_attribute(); a;) {
        // The next attribute is taken before the current one may be removed, since removal would
        // break the walk.
        const pugi::xml_attribute next = a.next_attribute();
        const char *name = a.name();
        if (name[0] == 's' && std::strcmp(name, "style") == 0)
            attr = a;
        else
            for (const StyleWrite &w : writes)
                if (name[0] == w.name[0] && std::strcmp(name, w.name) == 0) {
                    n.remove_attribute(a);
                    break;
                }
        a = next;
    }
    const char *current = attr.value();
    // The cache entry is made on first use and found again by the node's pugixml object.
    ParsedStyle &ps = m_styles[n.internal_object()];
    // The cache counts only while the attribute still holds the text it was made from; a change
    // made elsewhere forces a new parse.
    if (ps.text != current) {
        ps.text = current;
        ps.declarations.clear();
        forEachDeclaration(current, [&](const Declaration &d) {
            ps.declarations.emplace_back(std::string(d.key), std::string(d.value));
        });
        // Text as read may hold blanks or stray semicolons, so it is not yet known to be in the
        // written form.
        ps.written = false;
    }
    // Same rules as setStyleValue: every declaration of the name takes the value, an empty
    // value removes them, a missing one is appended.
    bool changedAny = false;
    auto &ds = ps.declarations;
    for (const StyleWrite &w : writes) {
        const QByteArray v = utf8(w.value);
        const std::string_view nv(v.constData(), size_t(v.size()));
        bool done = false;
        for (size_t i = 0; i < ds.size();) {
            if (ds[i].first != w.name) {
                ++i;
                continue;
            }
            done = true;
            // An empty value erases the declaration and does not advance `i`, so duplicate
            // declarations of the same name all go.
            if (nv.empty()) {
                ds.erase(ds.begin() + qsizetype(i));
                changedAny = true;
                continue;
            }
            if (ds[i].second != nv) {
                ds[i].second.assign(nv);
                changedAny = true;
            }
            ++i;
        }
        if (!done && !nv.empty()) {
            ds.emplace_back(std::string(w.name), std::string(nv));
            changedAny = true;
        }
    }
    // Nothing changed and the attribute is already in written form: no work at all.
    if (!changedAny && ps.written)
        return;
    // A text not in the written form is rewritten even when no value changes, as
    // setStyleValue does.
    std::string &out = m_styleScratch;
    out.clear();
    for (const auto &[key, val] : ds) {
        if (!out.empty())
            out += ';';
        out += key;
        out += ':';
        out += val;
    }
    ps.written = true;
    // A text already equal to its written form is left untouched.
    if (!changedAny && out == ps.text)
        return;
    // The cache records what is now stored, so the next call's comparison above matches.
    ps.text = out;
    if (out.empty()) {
        if (attr)
            n.remove_attribute(attr);
    } else {
        if (!attr)
            attr = n.append_attribute("style");
        attr.set_value(out.c_str());
    }
}

QString SvgDocument::computedStyle(pugi::xml_node n, const char *name)
{
    // The first non-empty value that is not "inherit" on the element or an ancestor wins. Only
    // style and presentation attributes are read; style sheets are not.
    for (; n && n.type() == pugi::node_element; n = n.parent()) {
        const QString v = styleValue(n, name);
        if (!v.isEmpty() && v != QLatin1String("inherit"))
            return v;
    }
    return QString();
}

void SvgDocument::prepareNodeTree()
{
    // Cleared first, so `nodeTree` builds anew instead of handing back the previous prepared tree.
    m_preparedTree.reset(); // made anew, not handed back
    m_preparedTree = nodeTree();
    m_preparedRevision = m_revision;
}

bool SvgDocument::nodeKindOf(pugi::xml_node n, NodeKind *kind)
{
    static const QHash<QString, NodeKind> kinds = {{QStringLiteral("svg"), NodeKind::Doc},
                                                   {QStringLiteral("g"), NodeKind::G},
                                                   {QStringLiteral("a"), NodeKind::G},
                                                   {QStringLiteral("defs"), NodeKind::Defs},
                                                   {QStringLiteral("switch"), NodeKind::Switch},
                                                   {QStringLiteral("animation"), NodeKind::Animation},
                                                   {QStringLiteral("circle"), NodeKind::Circle},
                                                   {QStringLiteral("ellipse"), NodeKind::Ellipse},
                                                   {QStringLiteral("image"), NodeKind::Image},
                                                   {QStringLiteral("line"), NodeKind::Line},
                                                   {QStringLiteral("path"), NodeKind::Path},
                                                   {QStringLiteral("polygon"), NodeKind::Polygon},
                                                   {QStringLiteral("polyline"), NodeKind::Polyline},
                                                   {QStringLiteral("rect"), NodeKind::Rect},
                                                   {QStringLiteral("text"), NodeKind::Text},
                                                   {QStringLiteral("textArea"), NodeKind::TextArea},
                                                   {QStringLiteral("tspan"), NodeKind::TSpan},
                                                   {QStringLiteral("use"), NodeKind::Use},
                                                   {QStringLiteral("video"), NodeKind::Video},
                                                   {QStringLiteral("flowRoot"), NodeKind::FlowRoot},
                                                   {QStringLiteral("flowRegion"), NodeKind::FlowRegion},
                                                   {QStringLiteral("flowPara"), NodeKind::FlowPara},
                                                   {QStringLiteral("flowSpan"), NodeKind::FlowSpan}};
    // An element of unknown kind gives false, and `nodeTree` then leaves out its whole subtree.
    auto k = kinds.find(localName(n));
    if (k == kinds.end())
        return false;
    *kind = *k;
    // Inkscape's arcs are paths marked `sodipodi:type="arc"`, and they get their own kind.
    if (*kind == NodeKind::Path && std::strcmp(n.attribute("sodipodi:type").value(), "arc") == 0)
        *kind = NodeKind::Arc;
    return true;
}

NodeTree SvgDocument::nodeTree() const
{
    if (m_preparedTree) {
        // The prepared tree is taken out whether or not it is current, so it is used at most once,
        // and a stale one is thrown away.
        std::optional<NodeTree> prepared = std::exchange(m_preparedTree, std::nullopt);
        if (m_preparedRevision == m_revision)
            return std::move(*prepared);
    }
    NodeTree tree;
    if (!m_root)
        return tree;
    // Every node of the tree is an element of the index: one allocation for all.
    tree.reserve(m_order.size());
    std::function<int(pugi::xml_node, int)> add = [&](pugi::xml_node n, int parent) -> int {
        NodeInfo info;
        // Returning before the children are read drops the element's whole subtree.
        if (!nodeKindOf(n, &info.kind))
            return -1;
        info.id = qs(n.attribute("id").value());
        if (info.kind == NodeKind::Use) {
            const QString h = hrefOf(n);
            // A local reference is stored without its '#'; any other reference is kept as written.
            info.useLink = h.startsWith(QLatin1Char('#')) ? h.mid(1) : h;
        }
        info.linkExtFile = qs(n.attribute("ulv:linkExtFile").value());
        info.nodeIdExtLink = qs(n.attribute("ulv:nodeIdExtLink").value());
        // Only the element's own style is read; a hidden ancestor is left for the tree's consumer
        // to apply.
        info.visible =
            styleValue(n, "display") != QLatin1String("none") && styleValue(n, "visibility") != QLatin1String("hidden");
        info.parent = parent;
        // The node is appended before its children, so a parent's index is always lower than its
        // children's. Children are linked by index, since `push_back` may move the storage.
        const int me = int(tree.size());
        tree.push_back(std::move(info));
        int last = -1;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element)
                continue;
            const int ci = add(c, me);
            if (ci < 0)
                continue;
            // The first kept child becomes `firstChild`; each later one is chained from the one
            // before through `nextSibling`.
            if (last < 0)
                tree[me].firstChild = ci;
            else
                tree[last].nextSibling = ci;
            last = ci;
        }
        return me;
    };
    add(m_root, -1);
    return tree;
}

QStringList SvgDocument::parentNames(const QString &id) const
{
    QStringList out;
    pugi::xml_node n = findById(id);
    if (!n)
        return out;
    // Ancestor ids are listed from the outermost down to the nearest parent; the root and
    // ancestors without an id are left out.
    for (pugi::xml_node p = n.parent(); p && p != m_root && p.type() == pugi::node_element; p = p.parent()) {
        const QString pid = qs(p.attribute("id").value());
        if (!pid.isEmpty())
            out.prepend(pid);
    }
    return out;
}

std::vector<pugi::xml_node> SvgDocument::usersOf(pugi::xml_node n) const
{
    // Any use that points at the element or one of its ancestors renders it; chains too.
    std::vector<pugi::xml_node> out;
    if (m_useRefs.isEmpty())
        return out;
    // A worklist of elements whose users are sought: each use found is queued too, so a clone of a
    // clone is found. `seen` stops cycles and duplicates.
    QSet<const void *> seen;
    std::vector<pugi::xml_node> todo{n};
    while (!todo.empty()) {
        pugi::xml_node cur = todo.back();
        todo.pop_back();
        // A use that points at any ancestor, or at the element itself, shows the element, so every
        // ancestor's id is looked up.
        for (pugi::xml_node a = cur; a && a.type() == pugi::node_element; a = a.parent()) {
            const QString id = qs(a.attribute("id").value());
            if (id.isEmpty())
                continue;
            auto it = m_useRefs.find(id);
            if (it == m_useRefs.end())
                continue;
            for (int u : *it) {
                pugi::xml_node use = m_order[u];
                if (seen.contains(use.internal_object()))
                    continue;
                seen.insert(use.internal_object());
                out.push_back(use);
                todo.push_back(use);
            }
        }
    }
    return out;
}

std::vector<char> SvgDocument::clonedElements() const
{
    // One flag per index. The whole subtree of each use target is marked, and targets that do not
    // exist are skipped.
    std::vector<char> cloned(m_order.size(), 0);
    for (auto it = m_useRefs.constBegin(); it != m_useRefs.constEnd(); ++it) {
        const int t = orderOf(findById(it.key()));
        if (t < 0)
            continue;
        std::fill(cloned.begin() + t, cloned.begin() + m_end[t], char(1));
    }
    return cloned;
}

QTransform SvgDocument::rootToDocPx() const
{
    if (m_viewBox.isEmpty() || m_size.isEmpty())
        return QTransform();
    // Maps viewBox coordinates to the document's pixel size, using the root's
    // `preserveAspectRatio`.
    return m_aspect.fit(m_viewBox, QRectF(QPointF(0, 0), m_size));
}

namespace {
// Transforms by their text, per thread: every changed unit asks for its ancestors' (layers
// and groups repeat the same few), and the text decides, so nothing needs invalidating.
QTransform cachedTransform(const char *text)
{
    // One cache per thread needs no lock. The key string is reused so a cache hit allocates
    // nothing.
    thread_local std::unordered_map<std::string, QTransform> parsed;
    thread_local std::string key;
    key.assign(text);
    if (const auto hit = parsed.find(key); hit != parsed.end())
        return hit->second;
    // Past 1024 entries the cache is emptied at once instead of evicting single entries.
    if (parsed.size() > 1024)
        parsed.clear();
    return parsed.emplace(key, parseTransform(qs(text))).first->second;
}
} // namespace

QTransform SvgDocument::ctm(pugi::xml_node n) const
{
    QTransform t;
    // Stops below the root: the root's own mapping is left to `rootToDocPx`.
    for (; n && n != m_root && n.type() == pugi::node_element; n = n.parent()) {
        const char *text = n.attribute("transform").value();
        QTransform own = *text ? cachedTransform(text) : QTransform();
        if (isNamed(n, "use"))
            own = QTransform::fromTranslate(attrNum(n, "x"), attrNum(n, "y")) * own;
        if (!own.isIdentity())
            t = t * own;
    }
    return t;
}

namespace {

// The box of a basic shape from its attributes; false for an element that is none.
bool shapeBox(pugi::xml_node n, std::string_view ln, QRectF *r)
{
    // Boxes of the fill geometry only; the stroke is added in `localBox`. A path or points list
    // may come back null.
    if (ln == "rect" || ln == "image") {
        *r = QRectF(attrNum(n, "x"), attrNum(n, "y"), attrNum(n, "width"), attrNum(n, "height"));
    } else if (ln == "circle") {
        const double rad = attrNum(n, "r");
        *r = QRectF(attrNum(n, "cx") - rad, attrNum(n, "cy") - rad, 2 * rad, 2 * rad);
    } else if (ln == "ellipse") {
        const double rx = attrNum(n, "rx"), ry = attrNum(n, "ry");
        *r = QRectF(attrNum(n, "cx") - rx, attrNum(n, "cy") - ry, 2 * rx, 2 * ry);
    } else if (ln == "line") {
        *r = QRectF(QPointF(attrNum(n, "x1"), attrNum(n, "y1")), QPointF(attrNum(n, "x2"), attrNum(n, "y2")))
                 .normalized();
    } else if (ln == "path") {
        *r = pathBox(qs(n.attribute("d").value()));
    } else if (ln == "polyline" || ln == "polygon") {
        *r = pointsBox(qs(n.attribute("points").value()));
    } else {
        return false;
    }
    return true;
}

// Text extents from the font metrics of the text's own font, with room to spare. The pen
// moves on after each piece and span, spaces included; a text anchored at its middle or end
// shifts its whole chunk, so such a box reaches back by the whole advance.
struct TextBoxWalk {
    // 16 pixels is the fallback font size when none is set or readable.
    double size = 16;
    QString family, anchor;
    double advance = 0;
    int pieces = 0;
    QRectF r;

    explicit TextBoxWalk(pugi::xml_node n)
    {
        size = parseLength(SvgDocument::computedStyle(n, "font-size"), 16);
        // Only the first family of the list is used, with its quotes removed.
        family = SvgDocument::computedStyle(n, "font-family")
                     .section(QLatin1Char(','), 0, 0)
                     .remove(QLatin1Char('\''))
                     .remove(QLatin1Char('"'));
        anchor = SvgDocument::computedStyle(n, "text-anchor");
    }
    void space(double &x, double s)
    {
        // A blank is counted as 0.4 of the font size.
        x += 0.4 * s;
        advance += 0.4 * s;
    }
    // The width, ascent and descent of a piece in the text's face (an estimate without a GUI).
    void measure(const QString &t, double s, double *w, double *asc, double *desc) const
    {
        *w = 0.62 * s * t.size();
        *asc = 0.95 * s;
        *desc = 0.3 * s;
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return;
        // Metrics of a font are kept: making them is dear and texts change often.
        // Never freed: fonts must not outlive the application at exit.
        static auto &metrics = *new QHash<QString, QFontMetricsF>;
        // A size beyond int (or not a number) is clamped: converting it is undefined.
        const int px = std::isfinite(s) ? int(std::clamp(std::ceil(s), 1.0, 100000.0)) : 1;
        const QString key = family + QLatin1Char('/') + QString::number(px);
        auto fm = metrics.constFind(key);
        if (fm == metrics.constEnd()) {
            QFont f(family.isEmpty() ? QStringLiteral("sans-serif") : family);
            f.setPixelSize(px);
            // Past 256 fonts the whole cache is emptied.
            if (metrics.size() > 256)
                metrics.clear();
            fm = metrics.insert(key, QFontMetricsF(f));
        }
        *w = fm->horizontalAdvance(t);
        *asc = fm->ascent();
        *desc = fm->descent();
    }
    void piece(const QString &raw, double &x, double y, double s)
    {
        // Whitespace inside a piece collapses to single blanks. A piece of blanks only just moves
        // the pen by one blank.
        const QString t = raw.simplified();
        if (t.isEmpty()) {
            if (!raw.isEmpty())
                space(x, s);
            return;
        }
        if (raw.front().isSpace())
            space(x, s);
        double w, asc, desc;
        measure(t, s, &w, &asc, &desc);
        double left = x;
        // With middle or end anchoring, the piece's box is moved left by half or all of its own
        // width.
        if (anchor == QLatin1String("middle"))
            left -= w / 2;
        else if (anchor == QLatin1String("end"))
            left -= w;
        // A margin of 0.1 × size + 0.5 on each side, 2.1 at 16 px, leaves room for another face's
        // glyphs.
        const double m = 0.1 * s + 0.5;
        r = unite(r, QRectF(left, y - asc, w, asc + desc).adjusted(-m, -m, m, m));
        x += w;
        advance += w;
        ++pieces;
        if (raw.back().isSpace())
            space(x, s);
    }
    QPointF walk(pugi::xml_node e, double x, double y)
    {
        // x or y on an element sets the pen absolutely; a missing one leaves the pen where the
        // previous text left it.
        if (e.attribute("x"))
            x = attrNum(e, "x", x);
        if (e.attribute("y"))
            y = attrNum(e, "y", y);
        // An element without a style or font-size attribute takes the text element's size.
        const double s = e.attribute("style") || e.attribute("font-size")
                             ? parseLength(SvgDocument::computedStyle(e, "font-size"), size)
                             : size;
        for (pugi::xml_node c : e.children()) {
            if (c.type() == pugi::node_pcdata) {
                piece(qs(c.value()), x, y, s);
            } else if (c.type() == pugi::node_element) {
                // A span returns the pen where it stopped, so the text that follows it goes on
                // from there.
                const QPointF pen = walk(c, x, y);
                x = pen.x();
                y = pen.y();
            }
        }
        return QPointF(x, y);
    }
    QRectF box(pugi::xml_node n)
    {
        walk(n, 0, 0);
        // Each piece was anchored on its own, so with several pieces the box is widened left by
        // the whole advance (end) or half of it (middle).
        if (pieces > 1 && !r.isNull() && (anchor == QLatin1String("middle") || anchor == QLatin1String("end")))
            r.setLeft(r.left() - (anchor == QLatin1String("end") ? advance : advance / 2));
        return r;
    }
};

// How far a stroke reaches out of the shape: generous for caps and joins; 0 without one.
double strokeOutset(pugi::xml_node n)
{
    // An unset or "none" stroke adds nothing to the box.
    const QString stroke = SvgDocument::computedStyle(n, "stroke");
    if (stroke.isEmpty() || stroke == QLatin1String("none"))
        return 0;
    double sw = parseLength(SvgDocument::computedStyle(n, "stroke-width"), 1);
    // Miter joins reach out to half the miter limit times the width.
    const QString join = SvgDocument::computedStyle(n, "stroke-linejoin");
    // Miter joins multiply the width by half the miter limit, at least 1. Width 2 with the default
    // limit 4 reaches 4; round or bevel joins reach 2.
    if (join.isEmpty() || join.startsWith(QLatin1String("miter")))
        sw *= std::max(1.0, parseLength(SvgDocument::computedStyle(n, "stroke-miterlimit"), 4) / 2);
    return sw;
}

} // namespace

QRectF SvgDocument::flowBox(pugi::xml_node n, int depth) const
{
    QRectF r;
    // The box of a flowed text is the union of its flow region's shapes, each in its own
    // transform.
    for (pugi::xml_node c : n.children())
        if (localName(c) == QLatin1String("flowRegion"))
            for (pugi::xml_node s : c.children())
                if (s.type() == pugi::node_element)
                    r = unite(r, parseTransform(qs(s.attribute("transform").value())).mapRect(localBox(s, depth + 1)));
    return r;
}

QRectF SvgDocument::useBox(pugi::xml_node n, int depth) const
{
    const QString h = hrefOf(n);
    pugi::xml_node target = h.startsWith(QLatin1Char('#')) ? findById(h.mid(1)) : pugi::xml_node();
    // A clone of a missing target, or a chain of clones past 32 steps, has no box.
    if (!target || depth >= 32)
        return QRectF();
    QTransform tt = parseTransform(qs(target.attribute("transform").value()));
    if (localName(target) == QLatin1String("use")) // a clone of a clone: its place too
        tt = QTransform::fromTranslate(attrNum(target, "x"), attrNum(target, "y")) * tt;
    // The target's transform is applied here; the outer use's own x, y and transform are left to
    // the caller.
    return tt.mapRect(localBox(target, depth + 1));
}

QRectF SvgDocument::containerBox(pugi::xml_node n, int depth) const
{
    // The union of the children in this element's user space.
    QRectF r;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        // Children that are never drawn, such as defs or markers, do not widen a group.
        if (c.type() != pugi::node_element || isNonRenderedName(c.name()))
            continue;
        QRectF cb = localBox(c, depth + 1);
        if (cb.isNull())
            continue;
        QTransform ct = parseTransform(qs(c.attribute("transform").value()));
        if (localName(c) == QLatin1String("use"))
            ct = QTransform::fromTranslate(attrNum(c, "x"), attrNum(c, "y")) * ct;
        // For a child whose transform is driven by its state (`hasBase`), the transform attribute
        // alone is used.
        if (const ElementState *st = stateOf(c); st && st->hasBase)
            ct = parseTransform(qs(c.attribute("transform").value()));
        r = unite(r, ct.mapRect(cb));
    }
    return r;
}

QRectF SvgDocument::localBox(pugi::xml_node n, int depth) const
{
    const std::string_view ln(rawLocalName(n.name()));
    QRectF r;
    // Shapes, texts, flowed texts and clones get the stroke outset below; everything else is a
    // container and returns its children's union as it is.
    if (shapeBox(n, ln, &r)) {
        // measured below
    } else if (ln == "text" || ln == "textArea") {
        r = TextBoxWalk(n).box(n);
    } else if (ln == "flowRoot") {
        r = flowBox(n, depth);
    } else if (ln == "use") {
        r = useBox(n, depth);
    } else {
        return containerBox(n, depth);
    }
    // A null box at the origin means no box was found; a zero-size box elsewhere, such as a lone
    // point, is kept.
    if (r.isNull() && r.x() == 0 && r.y() == 0)
        return r;
    const double sw = strokeOutset(n);
    if (sw != 0)
        r.adjust(-sw, -sw, sw, sw);
    return r;
}

QRectF SvgDocument::boxInRoot(pugi::xml_node n, int depth) const
{
    const QRectF local = localBox(n, depth);
    if (local.isNull() && local.x() == 0 && local.y() == 0)
        return QRectF();
    QTransform own = parseTransform(qs(n.attribute("transform").value()));
    if (localName(n) == QLatin1String("use"))
        own = QTransform::fromTranslate(attrNum(n, "x"), attrNum(n, "y")) * own;
    // The own transform comes first, then the parent's chain, which gives root user space.
    return (own * ctm(n.parent())).mapRect(local);
}

QRectF SvgDocument::boundingBox(pugi::xml_node n) const
{
    const int i = orderOf(n);
    if (i < 0)
        return QRectF();
    // The caches are sized to the index on first use after `reindex`.
    if (m_boxValid.size() != m_order.size()) {
        m_boxCache.assign(m_order.size(), QRectF());
        m_boxValid.assign(m_order.size(), 0);
    }
    if (!m_boxValid[i]) {
        // The root has no parent transform, so its local box is its box in root space.
        m_boxCache[i] = n == m_root ? localBox(n, 0) : boxInRoot(n, 0);
        m_boxValid[i] = 1;
    }
    return m_boxCache[i];
}

void SvgDocument::invalidateGeometry(pugi::xml_node n)
{
    const int i = orderOf(n);
    // With no box ever measured there is nothing to invalidate.
    if (i < 0 || m_boxValid.empty()) // no box measured yet
        return;
    // The element's subtree, every ancestor (whose union contains it) and every use that shows it
    // are measured again next time.
    for (int k = i; k < m_end[i]; ++k)
        m_boxValid[k] = 0;
    for (pugi::xml_node p = n.parent(); p && p.type() == pugi::node_element; p = p.parent()) {
        const int pi = orderOf(p);
        if (pi >= 0)
            m_boxValid[pi] = 0;
    }
    // Use elements that show it move with it.
    for (pugi::xml_node u : usersOf(n)) {
        const int ui = orderOf(u);
        if (ui >= 0)
            m_boxValid[ui] = 0;
    }
}

// ---- element state ----

SvgDocument::ElementState &SvgDocument::state(pugi::xml_node n)
{
    // Makes a default entry on first use; read-only callers use `stateOf`, which creates nothing.
    return m_state[n.internal_object()];
}

const SvgDocument::ElementState *SvgDocument::stateOf(pugi::xml_node n) const
{
    auto it = m_state.constFind(n.internal_object());
    return it == m_state.constEnd() ? nullptr : &*it;
}

void SvgDocument::applyTransformState(pugi::xml_node n)
{
    ElementState &st = state(n);
    // The file's own transform and the centre of the element's box in the parent's space are
    // recorded once, on the first motion.
    if (!st.hasBase) {
        st.hasBase = true;
        st.baseTransform = qs(n.attribute("transform").value());
        QTransform own = parseTransform(st.baseTransform);
        QRectF lb = localBox(n, 0);
        if (localName(n) == QLatin1String("use"))
            own = QTransform::fromTranslate(attrNum(n, "x"), attrNum(n, "y")) * own;
        st.centre = own.mapRect(lb).center();
        if (localName(n) == QLatin1String("use"))
            st.centre -= QPointF(attrNum(n, "x"), attrNum(n, "y"));
    }
    QStringList parts;
    // The order is translate, then rotate about the recorded centre, then the base transform.
    // Example: dx=5, angle 90, centre (10,10) and base "scale(2)" give "translate(5,0)
    // rotate(90,10,10) scale(2)".
    if (st.dx != 0 || st.dy != 0)
        parts << QStringLiteral("translate(%1,%2)").arg(value::numberText(st.dx), value::numberText(st.dy));
    if (st.angle != 0)
        parts << QStringLiteral("rotate(%1,%2,%3)")
                     .arg(value::numberText(st.angle), value::numberText(st.centre.x()),
                          value::numberText(st.centre.y()));
    if (!st.baseTransform.isEmpty())
        parts << st.baseTransform;
    // No offset, angle or base transform: the attribute is removed, not left empty.
    if (parts.isEmpty())
        n.remove_attribute("transform");
    else {
        pugi::xml_attribute a = n.attribute("transform");
        if (!a)
            a = n.append_attribute("transform");
        a.set_value(utf8(parts.join(QLatin1Char(' '))).constData());
    }
}

void SvgDocument::setOffset(pugi::xml_node n, double dx, double dy)
{
    ElementState &st = state(n);
    st.dx = dx;
    st.dy = dy;
    // The transform is rewritten before the boxes are invalidated, so the next measure reads the
    // new one.
    applyTransformState(n);
    invalidateGeometry(n);
    ++m_revision;
}

QPointF SvgDocument::offsetOf(pugi::xml_node n) const
{
    const ElementState *st = stateOf(n);
    return st ? QPointF(st->dx, st->dy) : QPointF();
}

int SvgDocument::cursorOf(pugi::xml_node n) const
{
    auto s = stateOf(n);
    // Without a state entry, the cursor is `cursorNoChange`.
    return s ? s->cursor : cursorNoChange;
}
bool SvgDocument::highlightOf(pugi::xml_node n) const
{
    auto s = stateOf(n);
    return s && s->highlight;
}
int SvgDocument::emitButtonsOf(pugi::xml_node n) const
{
    auto s = stateOf(n);
    return s ? s->emitButtons : 0;
}
bool SvgDocument::pressFeedbackOf(pugi::xml_node n, int bit) const
{
    auto s = stateOf(n);
    if (!s)
        return false;
    // Bits other than left and right have no press feedback.
    return bit == button::Left ? s->pressLeft : bit == button::Right ? s->pressRight : false;
}

QString SvgDocument::hintOf(pugi::xml_node n) const
{
    // A hint that has been set, even an empty one, beats the element's title child.
    if (const ElementState *st = stateOf(n); st && st->hasHint)
        return st->hint;
    for (pugi::xml_node c : n.children())
        if (localName(c) == QLatin1String("title"))
            return qs(c.child_value()).trimmed();
    return QString();
}

int SvgDocument::emitButtons(const QString &id) const
{
    pugi::xml_node n = findById(id);
    return n ? emitButtonsOf(n) : 0;
}

void SvgDocument::setEmitButtons(const QString &id, int mask)
{
    // An unknown id is ignored.
    pugi::xml_node n = findById(id);
    if (n)
        state(n).emitButtons = mask;
}

bool SvgDocument::setZValue(const QString &id, double z)
{
    pugi::xml_node n = findById(id);
    // The root has no siblings to be ordered among.
    if (!n || n == m_root)
        return false;
    pugi::xml_node parent = n.parent();
    // Remember the drawn order once, so equal z values keep it.
    std::vector<pugi::xml_node> kids;
    for (pugi::xml_node c : parent.children())
        if (c.type() == pugi::node_element)
            kids.push_back(c);
    // Sibling positions, starting at 1 (0 means unset), are recorded the first time any child of
    // this parent is ordered, and kept after that.
    bool first = true;
    for (auto &c : kids)
        if (stateOf(c) && stateOf(c)->siblingPos)
            first = false;
    if (first)
        for (size_t i = 0; i < kids.size(); ++i)
            state(kids[i]).siblingPos = int(i) + 1;
    state(n).z = z;
    // A stable sort by z, then by the recorded position: with a,b,c, setting b to 1 gives a,c,b,
    // and setting it back to 0 restores a,b,c.
    std::stable_sort(kids.begin(), kids.end(), [&](pugi::xml_node a, pugi::xml_node b) {
        const double za = stateOf(a) ? stateOf(a)->z : 0, zb = stateOf(b) ? stateOf(b)->z : 0;
        if (za != zb)
            return za < zb;
        const int pa = stateOf(a) ? stateOf(a)->siblingPos : 0, pb = stateOf(b) ? stateOf(b)->siblingPos : 0;
        return pa < pb;
    });
    // Moving every element child to the end in sorted order reorders them; text and comment
    // children end up before all of them.
    for (pugi::xml_node c : kids)
        parent.append_move(c);
    // The order changed, so the index, caches and revisions are renewed.
    reindex();
    return true;
}

// ---- properties ----

namespace {

const char *fillOrStroke(PropertyKind k)
{
    return k == PropertyKind::PenColor ? "stroke" : "fill";
}

bool colorFromCss(const QString &css, QColor *c)
{
    // Empty, "none" and "transparent" all read as fully transparent black.
    const QString t = css.trimmed();
    if (t.isEmpty() || t == QLatin1String("none") || t == QLatin1String("transparent")) {
        *c = QColor(0, 0, 0, 0);
        return true;
    }
    static const QRegularExpression rgb(
        QStringLiteral("^rgb\\s*\\(\\s*([0-9.]+)(%?)\\s*,\\s*([0-9.]+)(%?)\\s*,\\s*([0-9.]+)(%?)\\s*\\)$"));
    const auto m = rgb.match(t);
    // Each channel may be a percentage, scaled by 2.55 and truncated: rgb(100%,50%,0) gives
    // 255,127,0.
    if (m.hasMatch()) {
        auto ch = [&](int i) {
            double v = m.captured(i).toDouble();
            return int(m.captured(i + 1).isEmpty() ? v : v * 2.55);
        };
        *c = QColor(std::clamp(ch(1), 0, 255), std::clamp(ch(3), 0, 255), std::clamp(ch(5), 0, 255));
        return true;
    }
    // Any other form goes to `QColor::fromString`; one it cannot read gives false.
    QColor q = QColor::fromString(t);
    if (!q.isValid())
        return false;
    *c = q;
    return true;
}

// "#rrggbb", as QColor::name gives it, without its formatting.
QString cssColor(QColor c)
{
    static const char digits[] = "0123456789abcdef";
    // Alpha is dropped. The six nibbles are taken from the high end: 0xFF3366 gives "#ff3366".
    const QRgb v = c.rgb();
    QChar out[7] = {QLatin1Char('#')};
    for (int i = 0; i < 6; ++i)
        out[i + 1] = QLatin1Char(digits[(v >> (20 - 4 * i)) & 0xF]);
    return QString(out, 7);
}

// The pen and brush setters rely on these positions: index 5 is NoPen, and brush index 1 is
// NoBrush.
const QStringList penStyles = {QStringLiteral("SolidLine"),      QStringLiteral("DashLine"),
                               QStringLiteral("DotLine"),        QStringLiteral("DashDotLine"),
                               QStringLiteral("DashDotDotLine"), QStringLiteral("NoPen")};
const QStringList brushStyles = {QStringLiteral("SolidPattern"), QStringLiteral("NoBrush")};

bool hasShapeStyle(std::string_view ln)
{
    // Everything except the root and defs takes fill and stroke.
    return ln != "svg" && ln != "defs";
}

bool hasShapeStyle(const QString &ln)
{
    return ln != QLatin1String("svg") && ln != QLatin1String("defs");
}

} // namespace

namespace {
// Blank as QString::trimmed sees it; ASCII is told by its bytes (every caption asks).
bool isBlankText(const char *v)
{
    // Any byte of 0x80 or above hands the whole text to `QString::trimmed`, so Unicode blanks
    // count too.
    for (auto p = reinterpret_cast<const unsigned char *>(v); *p; ++p) {
        if (*p >= 0x80)
            return qs(v).trimmed().isEmpty();
        if (*p != ' ' && (*p < '\t' || *p > '\r'))
            return false;
    }
    return true;
}
} // namespace

bool SvgDocument::isLine(pugi::xml_node n)
{
    return std::strcmp(n.attribute("sodipodi:role").value(), "line") == 0 || isNamed(n, "flowPara");
}

void SvgDocument::setCaptionPieces(pugi::xml_node n, const QString &text)
{
    // The first piece of text takes the caption; the others are emptied, so the
    // element keeps its position and style.
    bool placed = false;
    std::vector<pugi::xml_node> texts;
    // Every text node below the element is collected depth-first. Flow regions are skipped, since
    // their shapes hold no caption text.
    auto walk = [&](auto &&self, pugi::xml_node e) -> void {
        for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
            if (c.type() == pugi::node_pcdata)
                texts.push_back(c);
            else if (c.type() == pugi::node_element && !isNamed(c, "flowRegion"))
                self(self, c);
        }
    };
    walk(walk, n);
    const auto blank = isBlankText;
    const QByteArray caption = utf8(text);
    // Whitespace between spans is no piece of the caption: it never takes the text.
    for (pugi::xml_node t : texts) {
        if (blank(t.value()) && !placed)
            continue;
        t.set_value(placed ? "" : caption.constData());
        placed = true;
    }
    // Once placed, the blank pieces left before it are emptied too. Example: "A", " ", "B" with
    // caption X become "X", "", "".
    if (placed)
        for (pugi::xml_node t : texts)
            if (blank(t.value()))
                t.set_value("");
    if (!placed && text.isEmpty())
        return; // already without text
    // With no non-blank piece, a piece emptied earlier takes the caption, so repeated writes reuse
    // it.
    if (!placed) {
        // A piece emptied before takes it, so that writes never pile up empty pieces.
        for (pugi::xml_node t : texts)
            if (!*t.value()) {
                t.set_value(caption.constData());
                return;
            }
        // No text yet: into the first span (Inkscape's line), else the element itself.
        pugi::xml_node target = n;
        for (pugi::xml_node c : n.children())
            if (c.type() == pugi::node_element &&
                (localName(c) == QLatin1String("tspan") || localName(c) == QLatin1String("flowPara"))) {
                target = c;
                break;
            }
        target.append_child(pugi::node_pcdata).set_value(utf8(text).constData());
    }
}

void SvgDocument::setCaptionLines(pugi::xml_node n, std::vector<pugi::xml_node> lines, const QString &text)
{
    // The caption is split at newlines, and a trailing carriage return is dropped from each line,
    // so CRLF text gives the same lines.
    QStringList parts = text.split(QLatin1Char('\n'));
    for (QString &p : parts)
        if (p.endsWith(QLatin1Char('\r')))
            p.chop(1);
    bool added = false;
    for (qsizetype i = lines.size(); i < parts.size(); ++i) {
        // A further line is a copy of the last, one line further down (without its ids,
        // which belong to the original).
        pugi::xml_node last = lines.back();
        // The copy goes right after the last line within `n`, so the lines passed in must be
        // direct children of `n`.
        pugi::xml_node copy = n.insert_copy_after(last, last);
        std::function<void(pugi::xml_node)> dropIds = [&](pugi::xml_node e) {
            e.remove_attribute("id");
            for (pugi::xml_node c : e.children())
                if (c.type() == pugi::node_element)
                    dropIds(c);
        };
        dropIds(copy);
        if (pugi::xml_attribute y = copy.attribute("y")) {
            double step = 0;
            // With two lines or more, the step is the distance between the last two; otherwise it
            // comes from the font size and line-height.
            if (lines.size() >= 2) {
                step = attrNum(last, "y") - attrNum(lines[lines.size() - 2], "y");
            } else {
                const double size = parseLength(computedStyle(last, "font-size"), 16);
                const QString lh = computedStyle(last, "line-height").trimmed();
                double factor = 1.25; // Inkscape's own
                // Example at 16 px: "20px" gives a step of 20, "150%" gives 24, and no line-height
                // gives 16 × 1.25 = 20.
                if (lh.endsWith(QLatin1String("px")) && value::parseNumber(lh.chopped(2), &step))
                    factor = 0;
                else if (lh.endsWith(QLatin1Char('%')) && value::parseNumber(lh.chopped(1), &factor))
                    factor /= 100;
                else if (!lh.isEmpty() && lh != QLatin1String("normal"))
                    value::parseNumber(lh, &factor);
                if (factor > 0)
                    step = size * factor;
            }
            y.set_value(utf8(value::numberText(attrNum(last, "y") + step)).constData());
        }
        lines.push_back(copy);
        added = true;
    }
    // Lines beyond the caption's count are emptied, not removed, and stay as slots for a longer
    // caption later.
    for (size_t i = 0; i < lines.size(); ++i)
        setCaptionPieces(lines[i], qsizetype(i) < parts.size() ? parts[qsizetype(i)] : QString());
    // New elements were added, so the index must be rebuilt.
    if (added)
        reindex();
}

bool SvgDocument::cloneInherits(pugi::xml_node use, const char *prop) const
{
    auto own = [&](pugi::xml_node e) {
        const QString v = styleValue(e, prop);
        return !v.isEmpty() && v != QLatin1String("inherit");
    };
    // Does some drawn part below e (e included) leave the property to its clone?
    std::function<bool(pugi::xml_node, int)> takes = [&](pugi::xml_node e, int depth) -> bool {
        // An element that sets the property itself shields its subtree; the depth limit of 16 ends
        // cycles of clones.
        if (depth > 16 || own(e))
            return false;
        if (localName(e) == QLatin1String("use")) {
            const QString h = hrefOf(e);
            const pugi::xml_node r = h.startsWith(QLatin1Char('#')) ? findById(h.mid(1)) : pugi::xml_node();
            return r && takes(r, depth + 1);
        }
        // A drawn leaf that does not set the property takes the clone's value.
        if (isGraphicLeaf(e))
            return true;
        for (pugi::xml_node c : e.children())
            if (c.type() == pugi::node_element && takes(c, depth + 1))
                return true;
        return false;
    };
    const QString h = hrefOf(use);
    const pugi::xml_node r = h.startsWith(QLatin1Char('#')) ? findById(h.mid(1)) : pugi::xml_node();
    // A clone with no target counts as taking the value.
    return !r || takes(r, 0);
}

// ---- the property table ----

namespace {

QString refused(bool *ok)
{
    *ok = false;
    return QString();
}

// The alpha of a colour as a fill or stroke opacity: none for an opaque one.
QString opacityText(QColor c)
{
    // An opaque colour gives an empty text, which removes the opacity declaration. Alpha 128 gives
    // about 0.502.
    return c.alpha() == 255 ? QString() : value::numberText(c.alphaF());
}

} // namespace

// Every property of the engine's elements, one row each: its name and value kind, how its
// text is read, how it is applied to one element and read back from one, what a write
// changes beyond the element's own state, and which parts of a group it reaches. Set and get
// walk this table; nothing else knows a property by its kind.
struct SvgDocument::PropertyRules {
    // A property's value as its parser read it from the text, once for every element written.
    struct Value {
        // Each parser fills only the field its property uses.
        QString text;
        double number = 0;
        bool flag = false;
        QColor colour;
        int index = 0;
    };

    static bool parseFlag(const QString &text, Value *v)
    {
        bool ok;
        v->flag = value::parseBool(text, &ok);
        return ok;
    }

    static bool parseAnyNumber(const QString &text, Value *v) { return value::parseNumber(text, &v->number); }

    static bool parseSize(const QString &text, Value *v)
    {
        // Sizes may be zero but not negative; font sizes must be above zero.
        return value::parseNumber(text, &v->number) && v->number >= 0;
    }

    static bool parseFontSize(const QString &text, Value *v)
    {
        return value::parseNumber(text, &v->number) && v->number > 0;
    }

    static bool parseText(const QString &text, Value *v)
    {
        v->text = text;
        return true;
    }

    static bool parseFamily(const QString &text, Value *v)
    {
        v->text = text.trimmed();
        return !v->text.isEmpty();
    }

    static bool parseCursor(const QString &text, Value *v)
    {
        const QString t = text.trimmed();
        bool ok = true;
        // An empty text means cursor 0.
        v->index = t.isEmpty() ? 0 : t.toInt(&ok);
        return ok;
    }

    static bool parseColour(const QString &text, Value *v)
    {
        // A binding writes a colour with every change, nearly always as plain decimal digits:
        // those are read here, anything else (spaces, a plus sign) the long way.
        const qsizetype n = text.size();
        // The fast path reads an optional minus and 1 to 10 decimal digits. Any other text goes to
        // `value::parseColor`.
        const qsizetype minus = n > 0 && text[0] == QLatin1Char('-') ? 1 : 0;
        if (n - minus < 1 || n - minus > 10)
            return value::parseColor(text, &v->colour);
        qint64 x = 0;
        for (qsizetype i = minus; i < n; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return value::parseColor(text, &v->colour);
            x = x * 10 + (c - u'0');
        }
        if (minus)
            x = -x;
        // Both signed and unsigned 32-bit forms are accepted: "-16776961" is 0xFF0000FF, which is
        // opaque blue.
        if (x < -2147483648LL || x > 0xFFFFFFFFLL)
            return false;
        const quint32 argb = quint32(x);
        // The top byte is alpha, so a plain "255" gives blue with alpha 0, which is fully
        // transparent.
        v->colour = QColor((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, (argb >> 24) & 0xFF);
        return true;
    }

    static bool parsePenStyle(const QString &text, Value *v)
    {
        // The name must match a list entry exactly after trimming; the index is what the setter
        // reads.
        v->index = int(penStyles.indexOf(text.trimmed()));
        return v->index >= 0;
    }

    static bool parseBrushStyle(const QString &text, Value *v)
    {
        v->index = int(brushStyles.indexOf(text.trimmed()));
        return v->index >= 0;
    }

    using Parse = bool (*)(const QString &text, Value *v);
    using Apply = bool (*)(SvgDocument &doc, pugi::xml_node n, const Value &v);
    using Read = QString (*)(const SvgDocument &doc, pugi::xml_node n, bool *ok);
    // The parts of a group a write with its parts reaches: none (the element's own
    // geometry and visibility), the drawn leaves and texts, or every element below.
    enum class Reach : quint8 { Own, Leaves, Every };
    struct Row {
        const char *name;
        int typeKind;
        PropertyKind kind;
        quint8 changes; // PropertyEntry::Changes
        Reach reach;
        Parse parse;
        Apply apply;
        Read read;
        const char *values; // offered in a list, one a line; null for none
    };
    // Indexed by `PropertyKind`, so the rows must stay in kind order.
    static const Row rows[propertyKindCount];
    static const Row &of(PropertyKind kind) { return rows[size_t(kind)]; }
    // One element written, and what the write leaves to be measured again.
    static bool applyOne(SvgDocument &d, const Row &row, pugi::xml_node n, const Value &v)
    {
        // The Box change bit invalidates the boxes of the element, its ancestors and its clones.
        if (!row.apply(d, n, v))
            return false;
        if (row.changes & PropertyEntry::Box)
            d.invalidateGeometry(n);
        return true;
    }

    // Visibility.
    static bool setVisible(SvgDocument &d, pugi::xml_node n, const Value &v)
    {
        // Showing sets display to inline and clears a hidden visibility. Hiding sets display to
        // none and leaves visibility as it is.
        if (v.flag) {
            d.writeStyleValue(n, "display", QStringLiteral("inline"));
            if (styleValue(n, "visibility") == QLatin1String("hidden"))
                d.writeStyleValue(n, "visibility", QStringLiteral("visible"));
        } else {
            d.writeStyleValue(n, "display", QStringLiteral("none"));
        }
        return true;
    }
    static QString readVisible(const SvgDocument &, pugi::xml_node n, bool *)
    {
        return value::boolText(styleValue(n, "display") != QLatin1String("none") &&
                               styleValue(n, "visibility") != QLatin1String("hidden"));
    }

    // Motion: offsets and the angle on top of the element's own transform.
    static bool move(SvgDocument &d, pugi::xml_node n, double ElementState::*field, double v)
    {
        // The root cannot be moved or turned.
        if (n == d.m_root)
            return false;
        // The member pointer picks dx, dy or the angle; the transform attribute is then rewritten
        // from all three.
        d.state(n).*field = v;
        d.applyTransformState(n);
        return true;
    }
    static QString readMotion(const SvgDocument &d, pugi::xml_node n, double ElementState::*field)
    {
        const ElementState *st = d.stateOf(n);
        // An element never moved reads 0.
        return value::numberText(st ? st->*field : 0);
    }

    // Sizes: the attributes that set them on the shapes that have them.
    static void setAttrNum(pugi::xml_node n, const char *name, double v)
    {
        pugi::xml_attribute a = n.attribute(name);
        // The attribute is created when missing.
        if (!a)
            a = n.append_attribute(name);
        a.set_value(utf8(value::numberText(v)).constData());
    }
    static bool setSize(pugi::xml_node n, bool width, double v)
    {
        const std::string_view ln(rawLocalName(n.name()));
        // A circle's width and height both set its radius to half the value: width 10 gives r=5.
        if (ln == "rect" || ln == "image" || ln == "use")
            setAttrNum(n, width ? "width" : "height", v);
        else if (ln == "circle")
            setAttrNum(n, "r", v / 2);
        else if (ln == "ellipse")
            setAttrNum(n, width ? "rx" : "ry", v / 2);
        else
            return false;
        return true;
    }
    static QString readSize(const SvgDocument &d, pugi::xml_node n, bool width, bool *ok)
    {
        const QString ln = localName(n);
        // Rect, image and use report the attribute only when it exists. Otherwise, and for any
        // other shape, the measured local box is used, stroke included.
        if (ln == "rect" || ln == "image" || ln == "use")
            if (n.attribute(width ? "width" : "height"))
                return value::numberText(attrNum(n, width ? "width" : "height"));
        if (ln == "circle")
            return value::numberText(2 * attrNum(n, "r"));
        if (ln == "ellipse")
            return value::numberText(2 * attrNum(n, width ? "rx" : "ry"));
        const QRectF b = d.localBox(n, 0);
        // An element with no measurable box refuses the read.
        if (b.isNull() && b.x() == 0 && b.y() == 0)
            return refused(ok);
        return value::numberText(width ? b.width() : b.height());
    }
    static bool setRadius(pugi::xml_node n, bool x, double v)
    {
        const std::string_view ln(rawLocalName(n.name()));
        // On a circle, Rx and Ry both write r.
        if (ln == "rect" || ln == "ellipse")
            setAttrNum(n, x ? "rx" : "ry", v);
        else if (ln == "circle")
            setAttrNum(n, "r", v);
        else
            return false;
        return true;
    }
    static QString readRadius(pugi::xml_node n, bool x, bool *ok)
    {
        const QString ln = localName(n);
        if (ln == "rect" || ln == "ellipse")
            return value::numberText(attrNum(n, x ? "rx" : "ry", attrNum(n, x ? "ry" : "rx")));
        if (ln == "circle")
            return value::numberText(attrNum(n, "r"));
        return refused(ok);
    }

    // State beside the tree: none of it is part of the drawing.
    static bool setHint(SvgDocument &d, pugi::xml_node n, const Value &v)
    {
        ElementState &st = d.state(n);
        st.hint = v.text;
        // `hasHint` makes even an empty hint beat the title child from now on.
        st.hasHint = true;
        return true;
    }
    static bool setCursor(SvgDocument &d, pugi::xml_node n, const Value &v)
    {
        d.state(n).cursor = v.index;
        return true;
    }
    static QString readCursor(const SvgDocument &d, pugi::xml_node n, bool *)
    {
        const ElementState *st = d.stateOf(n);
        return QString::number(st ? st->cursor : cursorNoChange);
    }
    static bool setFlag(SvgDocument &d, pugi::xml_node n, bool ElementState::*field, bool v)
    {
        d.state(n).*field = v;
        return true;
    }
    static QString readFlag(const SvgDocument &d, pugi::xml_node n, bool ElementState::*field)
    {
        const ElementState *st = d.stateOf(n);
        return value::boolText(st && st->*field);
    }

    // Colours. Text style set on a text element also reaches its spans, where Inkscape keeps it.
    static void setTextStyle(SvgDocument &d, pugi::xml_node n, const char *name, const QString &v)
    {
        d.writeStyleValue(n, name, v);
        const int i = d.orderOf(n);
        // The element's descendants that already declare the property get the value too; the rest
        // inherit it. `k >= 1` fails first for an unindexed node, so `m_end[-1]` is never read.
        for (int k = i + 1; k >= 1 && k < d.m_end[i]; ++k)
            if (!styleValue(d.m_order[k], name).isEmpty())
                d.writeStyleValue(d.m_order[k], name, v);
    }
    static bool setColour(SvgDocument &d, pugi::xml_node n, PropertyKind kind, QColor c)
    {
        const std::string_view ln(rawLocalName(n.name()));
        // A font colour goes only to text content; brush and font colours write fill, and the pen
        // writes stroke.
        if (!hasShapeStyle(ln) || (kind == PropertyKind::TextFontColor && !isTextContent(n)))
            return false;
        const char *prop = fillOrStroke(kind);
        // A clone's colour reaches only the parts of its original that leave it unset: when
        // the original sets its own everywhere, nothing would change on screen.
        if (ln == "use" && !d.cloneInherits(n, prop))
            return false;
        const char *opac = kind == PropertyKind::PenColor ? "stroke-opacity" : "fill-opacity";
        if (isTextContent(n)) {
            setTextStyle(d, n, prop, cssColor(c));
            setTextStyle(d, n, opac, opacityText(c));
        } else {
            // Colour and opacity go in one style write.
            d.writeStyleValues(n, {{prop, cssColor(c)}, {opac, opacityText(c)}});
        }
        return true;
    }
    // The gradient a fill refers to, followed through its references to the one with stops.
    static pugi::xml_node gradientWithStops(const SvgDocument &d, QString ref)
    {
        pugi::xml_node g = ref.startsWith(QLatin1Char('#')) ? d.findById(ref.mid(1)) : pugi::xml_node();
        // References are followed until a gradient with stop children is found, for at most 16
        // steps; a chain without stops gives null.
        for (int guard = 0; g && !g.find_child([](pugi::xml_node c) { return isNamed(c, "stop"); }) && guard < 16;
             ++guard) {
            const QString h = hrefOf(g);
            g = h.startsWith(QLatin1Char('#')) ? d.findById(h.mid(1)) : pugi::xml_node();
        }
        return g;
    }
    // Its first stop, or its last.
    static pugi::xml_node stopOf(pugi::xml_node g, bool last)
    {
        pugi::xml_node stop;
        for (pugi::xml_node c = g.first_child(); c; c = c.next_sibling())
            if (localName(c) == QLatin1String("stop")) {
                stop = c;
                if (!last)
                    break;
            }
        return stop;
    }
    static bool setGradientColour(SvgDocument &d, pugi::xml_node n, const Value &v)
    {
        const QString css = computedStyle(n, "fill");
        // Only a fill that refers to a local gradient can take a gradient colour; its last stop is
        // written.
        if (!css.startsWith(QLatin1String("url(#")))
            return false;
        const pugi::xml_node g =
            gradientWithStops(d, QLatin1Char('#') + css.mid(5).section(QLatin1Char(')'), 0, 0).trimmed());
        const pugi::xml_node last = g ? stopOf(g, true) : pugi::xml_node();
        if (!last)
            return false;
        d.writeStyleValues(
            last, {{"stop-color", cssColor(v.colour)}, {"stop-opacity", value::numberText(v.colour.alphaF())}});
        return true;
    }
    // A colour and opacity as written, the opacity applied where the colour shows.
    static QString colourText(const QString &css, const QString &opacity)
    {
        QColor c;
        if (!colorFromCss(css, &c))
            c = QColor(0, 0, 0);
        double op = 1;
        // The opacity is applied only to a colour that is not transparent: "#ff0000" with
        // fill-opacity 0.5 gets alpha 128.
        if (!opacity.isEmpty() && value::parseNumber(opacity, &op) && c.alpha() != 0)
            c.setAlpha(std::clamp(int(std::lround(op * 255)), 0, 255));
        return value::colorText(c);
    }
    static QString readColour(const SvgDocument &d, pugi::xml_node n, PropertyKind kind, bool *ok)
    {
        if (!hasShapeStyle(localName(n)) || (kind == PropertyKind::TextFontColor && !isTextContent(n)))
            return refused(ok);
        const bool gradient = kind == PropertyKind::BrushGradientColor;
        QString css = computedStyle(n, fillOrStroke(kind));
        // An unset fill reads as black. An unset stroke reads as transparent, since `colorFromCss`
        // treats empty as none.
        if (kind != PropertyKind::PenColor && !gradient && css.isEmpty())
            css = QStringLiteral("#000000"); // fill's initial value
        const QString opacity = computedStyle(n, kind == PropertyKind::PenColor ? "stroke-opacity" : "fill-opacity");
        if (!css.startsWith(QLatin1String("url(")))
            return gradient ? refused(ok) : colourText(css, opacity);
        // A gradient: its first stop for the brush, its last for the gradient colour.
        const pugi::xml_node g = gradientWithStops(d, css.mid(4).section(QLatin1Char(')'), 0, 0).trimmed());
        const pugi::xml_node stop = g ? stopOf(g, gradient) : pugi::xml_node();
        // A gradient without stops reads as transparent; for the gradient colour `ok` is false as
        // well.
        if (!stop) {
            *ok = !gradient;
            return value::colorText(QColor(0, 0, 0, 0));
        }
        return colourText(styleValue(stop, "stop-color"), styleValue(stop, "stop-opacity"));
    }

    // Pen and brush.
    static bool setPenStyle(SvgDocument &d, pugi::xml_node n, const Value &v)
    {
        if (!hasShapeStyle(std::string_view(rawLocalName(n.name()))))
            return false;
        ElementState &st = d.state(n);
        const QString stroke = styleValue(n, "stroke");
        // NoPen saves the current stroke in the element's state before setting none, so a later
        // style can bring it back.
        if (v.index == 5) {
            if (!stroke.isEmpty() && stroke != QLatin1String("none"))
                st.lastStroke = stroke;
            d.writeStyleValue(n, "stroke", QStringLiteral("none"));
            return true;
        }
        // Any other style restores the saved stroke, or black if none was saved, before the dashes
        // are set.
        if (stroke.isEmpty() || stroke == QLatin1String("none"))
            d.writeStyleValue(n, "stroke", st.lastStroke.isEmpty() ? QStringLiteral("#000000") : st.lastStroke);
        const double w = parseLength(computedStyle(n, "stroke-width"), 1);
        // The dash lengths are multiples of the stroke width: DashLine at width 2 writes "8,4". A
        // solid line writes "none".
        static const std::vector<std::vector<double>> patterns = {{}, {4, 2}, {1, 2}, {4, 2, 1, 2}, {4, 2, 1, 2, 1, 2}};
        QStringList dash;
        for (double p : patterns[size_t(v.index)])
            dash << value::numberText(p * w);
        d.writeStyleValue(n, "stroke-dasharray", dash.isEmpty() ? QStringLiteral("none") : dash.join(QLatin1Char(',')));
        return true;
    }
    static QString readPenStyle(const SvgDocument &, pugi::xml_node n, bool *ok)
    {
        if (!hasShapeStyle(localName(n)))
            return refused(ok);
        const QString stroke = computedStyle(n, "stroke");
        if (stroke.isEmpty() || stroke == QLatin1String("none"))
            return penStyles[5];
        const QString dash = computedStyle(n, "stroke-dasharray");
        if (dash.isEmpty() || dash == QLatin1String("none"))
            return penStyles[0];
        static const QRegularExpression separators(QStringLiteral("[ ,]+"));
        // The number of entries tells the dash-dot forms apart. For a two-entry pattern, a first
        // dash of at most 1.5 × width is a dot: at width 2, "2,4" reads as DotLine and "8,4" as
        // DashLine.
        const qsizetype count = dash.split(separators, Qt::SkipEmptyParts).size();
        if (count >= 6)
            return penStyles[4];
        if (count >= 4)
            return penStyles[3];
        double first = 0;
        const double w = parseLength(computedStyle(n, "stroke-width"), 1);
        value::parseNumber(dash.section(separators, 0, 0), &first);
        return first <= w * 1.5 ? penStyles[2] : penStyles[1];
    }
    static bool setPenWidth(SvgDocument &d, pugi::xml_node n, const Value &v)
    {
        if (!hasShapeStyle(std::string_view(rawLocalName(n.name()))))
            return false;
        d.writeStyleValue(n, "stroke-width", value::numberText(v.number));
        return true;
    }
    static QString readPenWidth(const SvgDocument &, pugi::xml_node n, bool *ok)
    {
        if (!hasShapeStyle(localName(n)))
            return refused(ok);
        // An unset width reads as 1.
        return value::numberText(parseLength(computedStyle(n, "stroke-width"), 1));
    }
    static bool setBrushStyle(SvgDocument &d, pugi::xml_node n, const Value &v)
    {
        if (!hasShapeStyle(std::string_view(rawLocalName(n.name()))))
            return false;
        ElementState &st = d.state(n);
        const QString fill = styleValue(n, "fill");
        // NoBrush saves the current fill. SolidPattern restores it (or black) only when the
        // element's own fill is "none"; an unset fill stays unset.
        if (v.index == 1) {
            if (!fill.isEmpty() && fill != QLatin1String("none"))
                st.lastFill = fill;
            d.writeStyleValue(n, "fill", QStringLiteral("none"));
        } else if (fill == QLatin1String("none")) {
            d.writeStyleValue(n, "fill", st.lastFill.isEmpty() ? QStringLiteral("#000000") : st.lastFill);
        }
        return true;
    }
    static QString readBrushStyle(const SvgDocument &, pugi::xml_node n, bool *ok)
    {
        if (!hasShapeStyle(localName(n)))
            return refused(ok);
        return computedStyle(n, "fill") == QLatin1String("none") ? brushStyles[1] : brushStyles[0];
    }

    // Texts.
    static bool setCaption(SvgDocument &d, pugi::xml_node n, const Value &v)
    {
        if (!isTextContent(n))
            return false;
        // A text that is one piece of text, not blank, takes the caption in its place
        // (blank, the piece is emptied), as the general walk below would do it.
        pugi::xml_node only = n.first_child();
        // A text that is a single non-blank piece takes the caption directly; a blank caption
        // empties that piece.
        if (only && !only.next_sibling() && only.type() == pugi::node_pcdata && !isBlankText(only.value())) {
            const QByteArray caption = utf8(v.text);
            only.set_value(isBlankText(caption.constData()) ? "" : caption.constData());
            return true;
        }
        // Inkscape's lines (spans with sodipodi:role="line", flowPara) each take a line.
        std::vector<pugi::xml_node> lines;
        for (pugi::xml_node c : n.children())
            if (c.type() == pugi::node_element && isLine(c))
                lines.push_back(c);
        // Texts with line children are written line by line; others put the caption into their
        // pieces.
        if (!lines.empty())
            d.setCaptionLines(n, lines, v.text);
        else
            d.setCaptionPieces(n, v.text);
        return true;
    }
    // The text of the element, a line for each of Inkscape's lines.
    static void captionWalk(pugi::xml_node e, QStringList &lines, QString &current)
    {
        for (pugi::xml_node c : e.children()) {
            if (c.type() == pugi::node_pcdata) {
                const QString piece = qs(c.value());
                // Whitespace-only pieces are layout, not text.
                if (!piece.trimmed().isEmpty())
                    current += piece; // layout whitespace is no text
                continue;
            }
            if (c.type() != pugi::node_element)
                continue;
            const bool line = isLine(c);
            // A line element closes the current line before and after it: two line spans "A" and
            // "B" read as "A" and "B" on separate lines.
            if (line && !current.isEmpty()) {
                lines << current;
                current.clear();
            }
            if (localName(c) != QLatin1String("flowRegion"))
                captionWalk(c, lines, current);
            if (line) {
                lines << current;
                current.clear();
            }
        }
    }
    static QString readCaption(const SvgDocument &, pugi::xml_node n, bool *ok)
    {
        if (!isTextContent(n))
            return refused(ok);
        QStringList lines;
        QString current;
        captionWalk(n, lines, current);
        // A trailing piece outside any line becomes a last line; an element with no text reads as
        // one empty line.
        if (!current.isEmpty() || lines.isEmpty())
            lines << current;
        // Line slots left empty by a shorter caption are no lines of it.
        while (lines.size() > 1 && lines.back().isEmpty())
            lines.removeLast();
        return lines.join(QLatin1Char('\n'));
    }
    static bool setFontName(SvgDocument &d, pugi::xml_node n, const Value &v)
    {
        if (!isTextContent(n))
            return false;
        setTextStyle(d, n, "font-family", v.text);
        return true;
    }
    static bool setFontSize(SvgDocument &d, pugi::xml_node n, const Value &v)
    {
        if (!isTextContent(n))
            return false;
        // The size is written in pixels.
        setTextStyle(d, n, "font-size", value::numberText(v.number) + QStringLiteral("px"));
        return true;
    }
    static QString readFontName(const SvgDocument &, pugi::xml_node n, bool *ok)
    {
        return isTextContent(n) ? computedStyle(n, "font-family") : refused(ok);
    }
    static QString readFontSize(const SvgDocument &, pugi::xml_node n, bool *ok)
    {
        return isTextContent(n) ? value::numberText(parseLength(computedStyle(n, "font-size"), 16)) : refused(ok);
    }
};

namespace {
using Rules = SvgDocument::PropertyRules;
using Reach = Rules::Reach;
using Doc = SvgDocument;
using Node = pugi::xml_node;
using Value = Rules::Value;
// Box includes Look, since a change of geometry also changes what is drawn.
constexpr quint8 look = PropertyEntry::Look, box = PropertyEntry::Look | PropertyEntry::Box;
constexpr const char *flags = "True\nFalse";
} // namespace

// One row per `PropertyKind`, in that order, since `of()` indexes by kind and `propertyTable`
// asserts the order.
const SvgDocument::PropertyRules::Row SvgDocument::PropertyRules::rows[propertyKindCount] = {
    {"Visible", typekind::Enumeration, PropertyKind::Visible, look, Reach::Own, parseFlag, setVisible, readVisible,
     flags},
    {"OffsetLeft", typekind::Float, PropertyKind::OffsetLeft, box, Reach::Own, parseAnyNumber,
     [](Doc &d, Node n, const Value &v) { return move(d, n, &ElementState::dx, v.number); },
     [](const Doc &d, Node n, bool *) { return readMotion(d, n, &ElementState::dx); }, nullptr},
    {"OffsetTop", typekind::Float, PropertyKind::OffsetTop, box, Reach::Own, parseAnyNumber,
     [](Doc &d, Node n, const Value &v) { return move(d, n, &ElementState::dy, v.number); },
     [](const Doc &d, Node n, bool *) { return readMotion(d, n, &ElementState::dy); }, nullptr},
    {"Width", typekind::Float, PropertyKind::Width, box, Reach::Own, parseSize,
     [](Doc &, Node n, const Value &v) { return setSize(n, true, v.number); },
     [](const Doc &d, Node n, bool *ok) { return readSize(d, n, true, ok); }, nullptr},
    {"Height", typekind::Float, PropertyKind::Height, box, Reach::Own, parseSize,
     [](Doc &, Node n, const Value &v) { return setSize(n, false, v.number); },
     [](const Doc &d, Node n, bool *ok) { return readSize(d, n, false, ok); }, nullptr},
    {"Hint", typekind::UString, PropertyKind::Hint, 0, Reach::Own, parseText, setHint,
     [](const Doc &d, Node n, bool *) { return d.hintOf(n); }, nullptr},
    {"Cursor", typekind::Integer, PropertyKind::Cursor, 0, Reach::Every, parseCursor, setCursor, readCursor, nullptr},
    {"RotateAngle", typekind::Float, PropertyKind::RotateAngle, box, Reach::Own, parseAnyNumber,
     [](Doc &d, Node n, const Value &v) { return move(d, n, &ElementState::angle, v.number); },
     [](const Doc &d, Node n, bool *) { return readMotion(d, n, &ElementState::angle); }, nullptr},
    // A pen's colour or style may give a shape a stroke it had not, or take it away: the box,
    // which holds the stroke, is measured again.
    {"PenColor", typekind::Integer, PropertyKind::PenColor, box, Reach::Leaves, parseColour,
     [](Doc &d, Node n, const Value &v) { return setColour(d, n, PropertyKind::PenColor, v.colour); },
     [](const Doc &d, Node n, bool *ok) { return readColour(d, n, PropertyKind::PenColor, ok); }, nullptr},
    {"PenStyle", typekind::Enumeration, PropertyKind::PenStyle, box, Reach::Leaves, parsePenStyle, setPenStyle,
     readPenStyle, "SolidLine\nDashLine\nDotLine\nDashDotLine\nDashDotDotLine\nNoPen"},
    {"PenWidth", typekind::Float, PropertyKind::PenWidth, box, Reach::Leaves, parseSize, setPenWidth, readPenWidth,
     nullptr},
    {"BrushColor", typekind::Integer, PropertyKind::BrushColor, look, Reach::Leaves, parseColour,
     [](Doc &d, Node n, const Value &v) { return setColour(d, n, PropertyKind::BrushColor, v.colour); },
     [](const Doc &d, Node n, bool *ok) { return readColour(d, n, PropertyKind::BrushColor, ok); }, nullptr},
    {"BrushStyle", typekind::Enumeration, PropertyKind::BrushStyle, look, Reach::Leaves, parseBrushStyle, setBrushStyle,
     readBrushStyle, "SolidPattern\nNoBrush"},
    {"TextCaption", typekind::UString, PropertyKind::TextCaption, box, Reach::Leaves, parseText, setCaption,
     readCaption, nullptr},
    {"TextFontName", typekind::UString, PropertyKind::TextFontName, box, Reach::Leaves, parseFamily, setFontName,
     readFontName, nullptr},
    {"TextFontSize", typekind::Float, PropertyKind::TextFontSize, box, Reach::Leaves, parseFontSize, setFontSize,
     readFontSize, nullptr},
    {"TextFontColor", typekind::Integer, PropertyKind::TextFontColor, look, Reach::Leaves, parseColour,
     [](Doc &d, Node n, const Value &v) { return setColour(d, n, PropertyKind::TextFontColor, v.colour); },
     [](const Doc &d, Node n, bool *ok) { return readColour(d, n, PropertyKind::TextFontColor, ok); }, nullptr},
    // A gradient's stops are definitions any element may use.
    {"BrushGradientColor", typekind::Integer, PropertyKind::BrushGradientColor, look | PropertyEntry::Definitions,
     Reach::Leaves, parseColour, setGradientColour,
     [](const Doc &d, Node n, bool *ok) { return readColour(d, n, PropertyKind::BrushGradientColor, ok); }, nullptr},
    {"Hightlight", typekind::Enumeration, PropertyKind::HightLight, 0, Reach::Every, parseFlag,
     [](Doc &d, Node n, const Value &v) { return setFlag(d, n, &ElementState::highlight, v.flag); },
     [](const Doc &d, Node n, bool *) { return readFlag(d, n, &ElementState::highlight); }, flags},
    {"AnimatePress.Left", typekind::Enumeration, PropertyKind::AnimatePressLeft, 0, Reach::Every, parseFlag,
     [](Doc &d, Node n, const Value &v) { return setFlag(d, n, &ElementState::pressLeft, v.flag); },
     [](const Doc &d, Node n, bool *) { return readFlag(d, n, &ElementState::pressLeft); }, flags},
    {"AnimatePress.Right", typekind::Enumeration, PropertyKind::AnimatePressRight, 0, Reach::Every, parseFlag,
     [](Doc &d, Node n, const Value &v) { return setFlag(d, n, &ElementState::pressRight, v.flag); },
     [](const Doc &d, Node n, bool *) { return readFlag(d, n, &ElementState::pressRight); }, flags},
    {"Rx", typekind::Float, PropertyKind::Rx, box, Reach::Leaves, parseSize,
     [](Doc &, Node n, const Value &v) { return setRadius(n, true, v.number); },
     [](const Doc &, Node n, bool *ok) { return readRadius(n, true, ok); }, nullptr},
    {"Ry", typekind::Float, PropertyKind::Ry, box, Reach::Leaves, parseSize,
     [](Doc &, Node n, const Value &v) { return setRadius(n, false, v.number); },
     [](const Doc &, Node n, bool *ok) { return readRadius(n, false, ok); }, nullptr},
};

const std::vector<PropertyEntry> &propertyTable()
{
    // Built once from the rows; `findProperty` keeps pointers into this static vector.
    static const std::vector<PropertyEntry> table = [] {
        std::vector<PropertyEntry> t;
        for (const SvgDocument::PropertyRules::Row &r : SvgDocument::PropertyRules::rows) {
            Q_ASSERT(size_t(r.kind) == t.size()); // rows in kind order
            t.push_back({r.typeKind, r.kind, QString::fromLatin1(r.name), r.changes});
        }
        return t;
    }();
    return table;
}

const PropertyEntry *findProperty(const QString &name)
{
    static const QHash<QString, const PropertyEntry *> byName = [] {
        QHash<QString, const PropertyEntry *> h;
        for (const PropertyEntry &e : propertyTable())
            h.insert(e.name, &e);
        return h;
    }();
    // An unknown name gives null.
    return byName.value(name, nullptr);
}

QString SvgDocument::property(PropertyKind kind, const QString &id, bool *ok) const
{
    bool dummy;
    // `ok` is optional; a local flag stands in when the caller passes none.
    if (!ok)
        ok = &dummy;
    *ok = true;
    pugi::xml_node n = findById(id);
    // An unknown id, or a kind past the table, refuses the read.
    if (!n || size_t(kind) >= size_t(propertyKindCount))
        return refused(ok);
    return PropertyRules::of(kind).read(*this, n, ok);
}

bool SvgDocument::setProperty(PropertyKind kind, const QString &id, const QString &value, bool applyToSubElements,
                              std::vector<pugi::xml_node> *changed)
{
    return setProperty(kind, findById(id), value, applyToSubElements, changed);
}

bool SvgDocument::setProperty(PropertyKind kind, pugi::xml_node n, const QString &text, bool applyToSubElements,
                              std::vector<pugi::xml_node> *changed)
{
    if (!n || size_t(kind) >= size_t(propertyKindCount))
        return false;
    const PropertyRules::Row &row = PropertyRules::of(kind);
    // Read once for every element it goes to: a text that does not parse changes nothing.
    PropertyRules::Value v;
    // The text is parsed once; if it does not parse, no element changes.
    if (!row.parse(text, &v))
        return false;
    bool any = PropertyRules::applyOne(*this, row, n, v);
    if (any && changed)
        changed->push_back(n);
    // Descendants are reached only when asked and when the row reaches beyond the element itself.
    if (applyToSubElements && row.reach != PropertyRules::Reach::Own) {
        const int i = orderOf(n);
        for (int k = i + 1; k < m_end[i]; ++k) {
            pugi::xml_node c = m_order[k];
            // Definitions, markers and other content that is never drawn are left alone.
            if (isNonRendered(c))
                continue;
            // Spans follow their text element, which already handled them.
            static const char *const spans[] = {"tspan", "flowPara", "flowSpan", "flowRegion"};
            if (nameIn(rawLocalName(c.name()), spans))
                continue;
            // Leaves rows skip groups and other non-leaves; the leaves inside them are visited on
            // their own.
            if (row.reach == PropertyRules::Reach::Leaves && !isGraphicLeaf(c))
                continue;
            if (PropertyRules::applyOne(*this, row, c, v)) {
                any = true;
                if (changed)
                    changed->push_back(c);
            }
        }
    }
    // The revision moves only when some element took the value; the result says the same.
    if (any)
        ++m_revision;
    return any;
}

QString SvgDocument::listValues(PropertyKind kind, const QString &) const
{
    if (size_t(kind) >= size_t(propertyKindCount))
        return QString();
    // The offered values are one per line, taken from the row; rows without a list give an empty
    // text.
    const char *values = PropertyRules::of(kind).values;
    return values ? QString::fromLatin1(values) : QString();
}

// ---- serialisation ----

QByteArray SvgDocument::serialize(const std::function<bool(pugi::xml_node)> &skip, bool dropFilters) const
{
    QByteArray out;
    if (!m_root)
        return out;
    out.reserve(1 << 16);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // A subtree left out may hold definitions that what stays refers to.
    const SkipHook keepDefinitions = [this, dropFilters](QByteArray &o, pugi::xml_node n) {
        writeDefinitionsWithin(o, n, dropFilters);
    };
    writeNode(out, m_root, skip, dropFilters, nullptr, skip ? &keepDefinitions : nullptr);
    return out;
}

void SvgDocument::writeWrapped(QByteArray &out, pugi::xml_node d, pugi::xml_node outer,
                               const std::function<bool(pugi::xml_node)> &keepId, bool dropFilters) const
{
    // Definitions inherit from their own ancestors (a stop's currentColor, a pattern's
    // content): those go around the copy, inside defs where nothing of them is drawn.
    std::vector<pugi::xml_node> chain;
    // The ancestors from `d` up to `outer` (root excluded) are opened again around the copy,
    // because definitions inherit from them.
    if (d != outer)
        for (pugi::xml_node p = d.parent(); p && p != m_root; p = p.parent()) {
            chain.push_back(p);
            if (p == outer)
                break;
        }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        writeStartTag(out, *it, dropFilters, keepId && keepId(*it) ? nullptr : "", false);
    writeNode(out, d, nullptr, dropFilters);
    for (pugi::xml_node p : chain) {
        out += "</";
        out += p.name();
        out += '>';
    }
}

void SvgDocument::writeDefinitionsWithin(QByteArray &out, pugi::xml_node n, bool dropFilters) const
{
    const int i = orderOf(n);
    if (i < 0)
        return;
    bool opened = false;
    // Only non-rendered elements are written, and each outermost one is written whole; `k` then
    // jumps past its subtree.
    for (int k = i; k < m_end[size_t(i)]; ++k) {
        if (!m_nonRendered[size_t(k)])
            continue;
        // The outermost definition on this branch, whole.
        pugi::xml_node d = m_order[size_t(k)];
        const int end = m_end[size_t(k)];
        static const char *const notReferred[] = {"title", "desc", "metadata", "script", "namedview"};
        // Titles, descriptions, metadata, scripts and named views are never referred to, so they
        // are not kept.
        if (!nameIn(rawLocalName(d.name()), notReferred)) {
            if (!opened)
                out += "<defs>";
            opened = true;
            // Left out of this document, so its ids are not written twice.
            writeWrapped(
                out, d, n, [](pugi::xml_node) { return true; }, dropFilters);
        }
        k = end - 1;
    }
    if (opened)
        out += "</defs>";
}

void SvgDocument::collectRefs(pugi::xml_node n, QSet<QString> &ids, bool deep) const
{
    static const QRegularExpression url(QStringLiteral("url\\(\\s*['\"]?#([^)'\"\\s]+)"));
    auto scan = [&](pugi::xml_node e) {
        for (pugi::xml_attribute a : e.attributes()) {
            const char *v = a.value();
            // An attribute without '#' cannot refer to anything, so it is skipped before any
            // regular expression runs.
            if (!std::strchr(v, '#'))
                continue;
            const QString s = qs(v);
            if ((std::strcmp(a.name(), "xlink:href") == 0 || std::strcmp(a.name(), "href") == 0) &&
                s.startsWith(QLatin1Char('#'))) {
                ids.insert(s.mid(1));
                continue;
            }
            auto it = url.globalMatch(s);
            while (it.hasNext())
                ids.insert(it.next().captured(1));
        }
    };
    // A shallow scan reads only the node's own attributes. A deep one reads its whole subtree
    // through the index, or only the node if it is not indexed.
    if (!deep) {
        scan(n);
        return;
    }
    const int i = orderOf(n);
    if (i < 0) {
        scan(n);
        return;
    }
    for (int k = i; k < m_end[i]; ++k)
        scan(m_order[k]);
}

QByteArray SvgDocument::serializeUnits(const std::vector<pugi::xml_node> &units, bool dropFilters,
                                       std::vector<QByteArray> *lookupIds) const
{
    QByteArray out;
    if (!m_root)
        return out;
    // Style sheets match by ids and classes: with them the elements keep theirs.
    const bool keepIds = lookupIds && !m_styleSheets.empty();
    // Everything the units and their ancestors (the root's clip too) refer to, transitively.
    QSet<QString> refs;
    // The root's own references, such as a clip, are needed around every unit.
    collectRefs(m_root, refs, false);
    for (pugi::xml_node u : units) {
        collectRefs(u, refs, true);
        for (pugi::xml_node p = u.parent(); p && p != m_root; p = p.parent())
            collectRefs(p, refs, false);
    }
    QList<QString> todo(refs.begin(), refs.end());
    QSet<QString> done;
    std::vector<pugi::xml_node> defs;
    // A worklist closes the set: each definition's own references are added until no new id
    // appears.
    while (!todo.isEmpty()) {
        const QString id = todo.takeLast();
        if (done.contains(id))
            continue;
        done.insert(id);
        pugi::xml_node d = findById(id);
        if (!d)
            continue;
        defs.push_back(d);
        QSet<QString> more;
        collectRefs(d, more, true);
        for (const QString &m : more)
            if (!done.contains(m))
                todo.append(m);
    }
    // Definitions are written in document order, which keeps the source's order of definitions.
    std::sort(defs.begin(), defs.end(), [&](auto a, auto b) { return orderOf(a) < orderOf(b); });
    // Drop definitions nested in another one already written.
    std::vector<pugi::xml_node> outer;
    // A definition inside one already kept is written as part of it, so it is not written again.
    for (pugi::xml_node d : defs) {
        bool inside = false;
        for (pugi::xml_node o : outer) {
            const int oi = orderOf(o);
            if (orderOf(d) > oi && orderOf(d) < m_end[oi])
                inside = true;
        }
        if (!inside)
            outer.push_back(d);
    }
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    writeStartTag(out, m_root, dropFilters, nullptr, false);
    // Style sheets are copied so that class and id selectors still style the units.
    for (pugi::xml_node sheet : m_styleSheets)
        writeNode(out, sheet, nullptr, dropFilters);
    if (!outer.empty()) {
        out += "<defs>";
        // Ancestors keep their ids for the style sheets, except the units and what lies
        // in them: those are drawn by their ids, and the first element of an id is found.
        const auto keepId = [&](pugi::xml_node p) {
            if (!keepIds)
                return false;
            const int o = orderOf(p);
            for (pugi::xml_node u : units)
                if (const int uo = orderOf(u); o >= uo && o < m_end[size_t(uo)])
                    return false;
            return true;
        };
        for (pugi::xml_node d : outer)
            writeWrapped(out, d, pugi::xml_node(), keepId, dropFilters);
        out += "</defs>";
    }
    for (size_t k = 0; k < units.size(); ++k) {
        std::vector<pugi::xml_node> chain;
        for (pugi::xml_node p = units[k].parent(); p && p != m_root; p = p.parent())
            chain.push_back(p);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            // The unit's ancestors are opened around it so it inherits their styles and
            // transforms; their ids are dropped unless ids are kept.
            writeStartTag(out, *it, dropFilters, keepIds ? nullptr : "", false);
        }
        // Each unit gets "__u" plus its position, e.g. "__u1" for the second unit, unless ids are
        // kept and its own id finds it in the document.
        QByteArray uid = "__u" + QByteArray::number(qulonglong(k));
        const char *ownId = units[k].attribute("id").value();
        if (keepIds && *ownId && findById(qs(ownId)) == units[k]) {
            writeNode(out, units[k], nullptr, dropFilters);
            uid = ownId;
        } else {
            writeNode(out, units[k], nullptr, dropFilters, uid.constData());
        }
        // `lookupIds` receives, in the units' order, the id by which each unit can be found in the
        // output.
        if (lookupIds)
            lookupIds->push_back(uid);
        for (auto it = chain.begin(); it != chain.end(); ++it) {
            out += "</";
            out += it->name();
            out += '>';
        }
    }
    out += "</";
    out += m_root.name();
    out += '>';
    return out;
}

QByteArray SvgDocument::subtreeText(pugi::xml_node n, bool dropFilters) const
{
    QByteArray out;
    // The element and its subtree only, with no XML declaration and no referenced definitions.
    writeNode(out, n, nullptr, dropFilters);
    return out;
}

} // namespace svgengine
