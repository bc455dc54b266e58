#include "platform/svgengine/SvgTextPainter.h"
#include "platform/svgengine/ClockTable.h"

#include <QDataStream>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>
#include <array>
#include <cmath>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace svgengine {

namespace {

// Layout happens at this size with unhinted metrics, so advances scale linearly.
constexpr double refSize = 256;

QString qs(const char *s)
{
    return QString::fromUtf8(s);
}

// How a style property bears on the plain-text path.
enum class Prop { Used, Ignored, Default, Unknown };

struct PropRule {
    const char *name;
    Prop kind;
    const char *defaults; // for Default: the values that change nothing, '|' separated
};

// Properties that cannot change how a filled, unstroked, horizontal text looks are
// ignored; those that could are accepted only with their neutral values.
const PropRule propRules[] = {
    {"font-family", Prop::Used, nullptr},
    {"font-size", Prop::Used, nullptr},
    {"font-weight", Prop::Used, nullptr},
    {"font-style", Prop::Used, nullptr},
    {"text-anchor", Prop::Used, nullptr},
    {"fill", Prop::Used, nullptr},
    {"fill-opacity", Prop::Used, nullptr},
    {"stroke", Prop::Used, nullptr},
    {"opacity", Prop::Used, nullptr},
    {"display", Prop::Used, nullptr},
    {"visibility", Prop::Used, nullptr},
    {"letter-spacing", Prop::Default, "normal|0|0px"},
    {"word-spacing", Prop::Default, "normal|0|0px"},
    {"writing-mode", Prop::Default, "lr-tb|lr|horizontal-tb"},
    {"direction", Prop::Default, "ltr"},
    {"unicode-bidi", Prop::Default, "normal"},
    {"baseline-shift", Prop::Default, "baseline|0"},
    {"dominant-baseline", Prop::Default, "auto"},
    {"alignment-baseline", Prop::Default, "auto|baseline"},
    {"font-variant", Prop::Default, "normal"},
    {"font-variant-ligatures", Prop::Default, "normal"},
    {"font-variant-caps", Prop::Default, "normal"},
    {"font-variant-numeric", Prop::Default, "normal"},
    {"font-variant-east-asian", Prop::Default, "normal"},
    {"font-variant-position", Prop::Default, "normal"},
    {"font-variant-alternates", Prop::Default, "normal"},
    {"font-feature-settings", Prop::Default, "normal"},
    {"font-variation-settings", Prop::Default, "normal"},
    {"font-stretch", Prop::Default, "normal"},
    {"font-kerning", Prop::Default, "auto|normal"},
    {"font-size-adjust", Prop::Default, "none"},
    {"text-decoration", Prop::Default, "none"},
    {"text-decoration-line", Prop::Default, "none"},
    {"text-transform", Prop::Default, "none"},
    {"text-rendering", Prop::Default, "auto|optimizeLegibility|geometricPrecision"},
    {"fill-rule", Prop::Default, "nonzero"},
    {"filter", Prop::Default, "none"},
    {"mask", Prop::Default, "none"},
    {"clip-path", Prop::Default, "none"},
    {"mix-blend-mode", Prop::Default, "normal"},
    {"white-space", Prop::Default, "normal"},
    {"shape-inside", Prop::Default, "none"},
    {"inline-size", Prop::Default, "0"},
    {"line-height", Prop::Ignored, nullptr},
    {"text-align", Prop::Ignored, nullptr},
    {"text-indent", Prop::Ignored, nullptr},
    {"block-progression", Prop::Ignored, nullptr},
    {"text-orientation", Prop::Ignored, nullptr},
    {"isolation", Prop::Ignored, nullptr},
    {"stroke-width", Prop::Ignored, nullptr},
    {"stroke-opacity", Prop::Ignored, nullptr},
    {"stroke-linecap", Prop::Ignored, nullptr},
    {"stroke-linejoin", Prop::Ignored, nullptr},
    {"stroke-miterlimit", Prop::Ignored, nullptr},
    {"stroke-dasharray", Prop::Ignored, nullptr},
    {"stroke-dashoffset", Prop::Ignored, nullptr},
    {"paint-order", Prop::Ignored, nullptr},
    {"vector-effect", Prop::Ignored, nullptr},
    {"marker", Prop::Ignored, nullptr},
    {"marker-start", Prop::Ignored, nullptr},
    {"marker-mid", Prop::Ignored, nullptr},
    {"marker-end", Prop::Ignored, nullptr},
    {"shape-rendering", Prop::Ignored, nullptr},
    {"image-rendering", Prop::Ignored, nullptr},
    {"color-rendering", Prop::Ignored, nullptr},
    {"color-interpolation", Prop::Ignored, nullptr},
    {"color-interpolation-filters", Prop::Ignored, nullptr},
    {"enable-background", Prop::Ignored, nullptr},
    {"overflow", Prop::Ignored, nullptr},
    {"clip-rule", Prop::Ignored, nullptr},
    {"stop-color", Prop::Ignored, nullptr},
    {"stop-opacity", Prop::Ignored, nullptr},
    {"flood-color", Prop::Ignored, nullptr},
    {"flood-opacity", Prop::Ignored, nullptr},
    {"lighting-color", Prop::Ignored, nullptr},
    {"pointer-events", Prop::Ignored, nullptr},
    {"cursor", Prop::Ignored, nullptr},
    {"color", Prop::Ignored, nullptr},
    {"solid-color", Prop::Ignored, nullptr},
    {"solid-opacity", Prop::Ignored, nullptr},
};

using View = std::string_view;

View trimmedView(View v)
{
    while (!v.empty() && std::isspace(uchar(v.front())))
        v.remove_prefix(1);
    while (!v.empty() && std::isspace(uchar(v.back())))
        v.remove_suffix(1);
    return v;
}

const PropRule *ruleFor(View name)
{
    static const std::unordered_map<View, const PropRule *> rules = [] {
        std::unordered_map<View, const PropRule *> h;
        for (const PropRule &r : propRules)
            h.emplace(View(r.name), &r);
        return h;
    }();
    const auto it = rules.find(name);
    return it == rules.end() ? nullptr : it->second;
}

bool isNeutral(const PropRule *r, View value)
{
    View rest(r->defaults);
    while (true) {
        const size_t bar = rest.find('|');
        if (rest.substr(0, bar) == value)
            return true;
        if (bar == View::npos)
            return false;
        rest.remove_prefix(bar + 1);
    }
}

// The inherited properties the plain path uses.
constexpr View usedNames[] = {"font-family", "font-size",    "font-weight", "font-style", "text-anchor",
                              "fill",        "fill-opacity", "stroke",      "visibility"};

int usedSlot(View name)
{
    for (size_t i = 0; i < std::size(usedNames); ++i)
        if (name == usedNames[i])
            return int(i);
    return -1;
}

// The cascade down to one span: inherited values, and whether anything on the way rules
// the plain path out. Values point into the tree, which does not change while it is read.
struct Cascade {
    std::array<View, std::size(usedNames)> inherited{};
    bool ok = true;

    View value(const char *name) const
    {
        const int slot = usedSlot(name);
        return slot < 0 ? View() : inherited[size_t(slot)];
    }

    void declare(View name, View value)
    {
        if (!ok)
            return;
        if (name.starts_with("-inkscape"))
            return;
        const PropRule *r = ruleFor(name);
        if (!r) {
            ok = false;
            return;
        } // a property this path does not know
        if (value == "inherit")
            return;
        switch (r->kind) {
        case Prop::Ignored:
            return;
        case Prop::Default:
            if (!isNeutral(r, value))
                ok = false;
            return;
        case Prop::Unknown:
            ok = false;
            return;
        case Prop::Used:
            break;
        }
        // Not inherited: must be neutral on every element of the chain.
        if (name == "opacity") {
            bool num = false;
            if (QByteArray::fromRawData(value.data(), qsizetype(value.size())).toDouble(&num) != 1 || !num)
                ok = false;
            return;
        }
        if (name == "display") {
            if (value == "none")
                ok = false;
            return;
        }
        const int slot = usedSlot(name);
        if (slot >= 0)
            inherited[size_t(slot)] = value;
    }
};

// Non-presentation attributes that do not change a text's look.
bool harmlessAttribute(const char *name)
{
    // A set, not a list of comparisons: every attribute of every changed text asks.
    static const std::unordered_set<std::string_view> names = {"id",
                                                               "style",
                                                               "transform",
                                                               "x",
                                                               "y",
                                                               "width",
                                                               "height",
                                                               "viewBox",
                                                               "preserveAspectRatio",
                                                               "version",
                                                               "xml:lang",
                                                               "lang",
                                                               "systemLanguage",
                                                               "requiredFeatures",
                                                               "requiredExtensions",
                                                               "title",
                                                               "baseProfile",
                                                               "enable-background"};
    if (names.count(std::string_view(name)))
        return true;
    // Namespace declarations and editor data (Inkscape, Sodipodi, our own links).
    return std::strncmp(name, "xmlns", 5) == 0 || std::strchr(name, ':') != nullptr;
}

bool declareElement(Cascade &c, pugi::xml_node e)
{
    for (pugi::xml_attribute a : e.attributes()) {
        const char *name = a.name();
        if (std::strcmp(name, "style") == 0)
            continue;
        if (std::strcmp(name, "class") == 0)
            return false;
        // Plain pieces have no spaces to collapse or keep: both modes show them alike.
        if (std::strcmp(name, "xml:space") == 0) {
            if (std::strcmp(a.value(), "preserve") != 0 && std::strcmp(a.value(), "default") != 0)
                return false;
            continue;
        }
        if (harmlessAttribute(name))
            continue;
        c.declare(View(name), trimmedView(View(a.value())));
    }
    // The style attribute wins over presentation attributes.
    View style(e.attribute("style").value());
    while (!style.empty()) {
        const size_t semi = style.find(';');
        const View d = style.substr(0, semi);
        style = semi == View::npos ? View() : style.substr(semi + 1);
        const size_t colon = d.find(':');
        if (colon == View::npos || trimmedView(d.substr(0, colon)).empty()) {
            if (!trimmedView(d).empty())
                return false;
            continue;
        }
        const View value = trimmedView(d.substr(colon + 1));
        if (value.ends_with("!important"))
            return false;
        c.declare(trimmedView(d.substr(0, colon)), value);
    }
    return c.ok;
}

// One plain number (with an absolute unit); lists and relative units are not plain.
bool plainLength(pugi::xml_attribute a, double *v)
{
    std::string_view t(a.value());
    while (!t.empty() && std::isspace(uchar(t.back())))
        t.remove_suffix(1);
    while (!t.empty() && std::isspace(uchar(t.front())))
        t.remove_prefix(1);
    if (t.empty() || t.find_first_of(" ,\t\n\r") != std::string_view::npos || t.ends_with('%') || t.ends_with("em") ||
        t.ends_with("ex"))
        return false;
    const double nan = std::nan("");
    *v = parseLength(a.value(), nan);
    return !std::isnan(*v);
}

// Characters that need no shaping beyond kerning and common ligatures.
bool plainText(const QString &t)
{
    if (t.isEmpty())
        return true;
    if (t.front() == QLatin1Char(' ') || t.back() == QLatin1Char(' '))
        return false; // whitespace handling left to librsvg
    // One pass over the characters: a caption is read for every change.
    ushort prev = 0;
    for (QChar ch : t) {
        const ushort u = ch.unicode();
        // Doubled spaces are left to librsvg's whitespace handling; ligatures (ff, fi, fl)
        // are chosen differently by the two shapers.
        if ((prev == ' ' && u == ' ') || (prev == 'f' && (u == 'f' || u == 'i' || u == 'l')))
            return false;
        prev = u;
        const bool ok = (u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u < 0x300) || (u >= 0x370 && u < 0x483) ||
                        (u >= 0x48A && u < 0x530) || (u >= 0x2010 && u < 0x2028) || (u >= 0x2030 && u < 0x205F) ||
                        (u >= 0x20A0 && u < 0x20C0) || (u >= 0x2100 && u < 0x2150);
        if (!ok)
            return false;
    }
    return true;
}

bool spanFromCascade(const Cascade &c, SimpleTextSpan *s, bool *visible)
{
    auto get = [&](const char *n) {
        const View v = c.value(n);
        return QByteArray::fromRawData(v.data(), qsizetype(v.size()));
    };
    QByteArray family = get("font-family").trimmed();
    // librsvg's initial family; fontconfig turns it into a face like any other name.
    if (family.isEmpty())
        family = "Times New Roman";
    if (family.contains(','))
        return false;
    if ((family.startsWith('\'') && family.endsWith('\'')) || (family.startsWith('"') && family.endsWith('"')))
        family = family.mid(1, family.size() - 2).trimmed();
    if (family.isEmpty())
        return false;
    s->family = QString::fromUtf8(family);
    const QByteArray size = get("font-size");
    if (size.isEmpty() || size.endsWith('%') || size.endsWith("em") || size.endsWith("ex"))
        return false;
    const double nan = std::nan("");
    s->size = parseLength(QString::fromLatin1(size), nan);
    if (std::isnan(s->size) || s->size <= 0 || s->size > 10000)
        return false;
    const QByteArray weight = get("font-weight");
    if (weight.isEmpty() || weight == "normal" || weight == "400")
        s->bold = false;
    else if (weight == "bold" || weight == "700")
        s->bold = true;
    else
        return false;
    const QByteArray style = get("font-style");
    if (style.isEmpty() || style == "normal")
        s->italic = false;
    else if (style == "italic")
        s->italic = true;
    else
        return false;
    const QByteArray anchor = get("text-anchor");
    if (anchor.isEmpty() || anchor == "start")
        s->anchor = 0;
    else if (anchor == "middle")
        s->anchor = 1;
    else if (anchor == "end")
        s->anchor = 2;
    else
        return false;
    const QByteArray stroke = get("stroke");
    if (!stroke.isEmpty() && stroke != "none")
        return false;
    const QByteArray vis = get("visibility");
    if (!vis.isEmpty() && vis != "visible")
        return false;
    QByteArray fill = get("fill");
    if (fill.isEmpty())
        fill = "#000000";
    *visible = fill != "none";
    if (!*visible)
        return true;
    if (fill.contains('(') || fill == "currentColor" || fill == "transparent")
        return false;
    QColor col = QColor::fromString(QLatin1String(fill));
    if (!col.isValid() || col.alpha() != 255)
        return false;
    const QByteArray fo = get("fill-opacity");
    if (!fo.isEmpty()) {
        bool num = false;
        const double v = fo.toDouble(&num);
        if (!num)
            return false;
        col.setAlphaF(float(std::clamp(v, 0.0, 1.0)));
    }
    s->color = col.rgba();
    return true;
}

// A face as Qt draws it, checked against fontconfig's choice for the same request.
struct Face {
    bool usable = false;
    QFont font;
    QRawFont raw;
    // Outlines at the reference size; Qt keeps a path's converted form with it, so a
    // glyph drawn again is only filled.
    struct Glyph {
        QPainterPath path;
        QRectF box;
    };
    QHash<quint32, Glyph> glyphs;
    // Shaped pieces by their characters: glyphs and their places are small, so many are
    // kept. Captions repeat (states, values, names).
    struct Shaped {
        std::vector<std::pair<quint32, QPointF>> glyphs; // from the start of the baseline
        double advance = 0;
        bool ok = false;
    };
    // Bounded: past the limit each new caption lets go of one not drawn lately.
    ClockTable<QString, Shaped> shaped{16384};
};

// The family, weight and slant that fontconfig picks, as Pango would ask for them.
bool fontconfigChoice(const QString &family, bool bold, bool italic, QString *chosen, bool *exactStyle, bool *onlyFile,
                      QString *file, QString *foundry)
{
    static QMutex mutex; // fontconfig's default configuration is shared
    QMutexLocker lock(&mutex);
    FcPattern *pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.toUtf8().constData()));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pat, &result);
    FcPatternDestroy(pat);
    if (!match)
        return false;
    FcChar8 *fam = nullptr;
    int weight = 0, slant = 0;
    FcBool embolden = FcFalse;
    const bool ok = FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch;
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden);
    // A style taken from a variable font (an instance or the axes set by cairo): Qt makes
    // its outlines its own way, which differs a little; only the default face is shared.
    FcBool variable = FcFalse;
    int index = 0;
    FcPatternGetBool(match, FC_VARIABLE, 0, &variable);
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    const bool varied = (bold || italic) && (variable || (index >> 16) != 0);
    if (ok)
        *chosen = QString::fromUtf8(reinterpret_cast<const char *>(fam));
    FcChar8 *path = nullptr, *maker = nullptr;
    if (FcPatternGetString(match, FC_FOUNDRY, 0, &maker) == FcResultMatch)
        *foundry = QString::fromUtf8(reinterpret_cast<const char *>(maker));
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
        *file = QString::fromUtf8(reinterpret_cast<const char *>(path));
    // Files of the same family and style: Qt picks one of them by its own rules.
    int files = 0;
    if (ok) {
        FcPattern *same = FcPatternCreate();
        FcPatternAddString(same, FC_FAMILY, fam);
        FcPatternAddInteger(same, FC_WEIGHT, weight);
        FcPatternAddInteger(same, FC_SLANT, slant);
        int width = 0;
        if (FcPatternGetInteger(match, FC_WIDTH, 0, &width) == FcResultMatch)
            FcPatternAddInteger(same, FC_WIDTH, width);
        FcObjectSet *os = FcObjectSetBuild(FC_FILE, nullptr);
        FcFontSet *set = FcFontList(nullptr, same, os);
        files = set ? set->nfont : 0;
        if (set)
            FcFontSetDestroy(set);
        FcObjectSetDestroy(os);
        FcPatternDestroy(same);
    }
    // A synthetic style (emboldened or slanted outlines) is not what Qt would draw.
    *onlyFile = files == 1;
    *exactStyle = !embolden && !varied && (bold ? weight >= FC_WEIGHT_DEMIBOLD : weight < FC_WEIGHT_DEMIBOLD) &&
                  (italic ? slant != FC_SLANT_ROMAN : slant == FC_SLANT_ROMAN);
    FcPatternDestroy(match);
    return ok;
}

// Is Qt's face the file fontconfig chose? Their identifying tables agree (a Type 1 copy
// has none, so it never passes for the OpenType one).
bool sameFile(const QRawFont &qt, const QString &file)
{
    if (file.isEmpty())
        return false;
    const QRawFont fc(file, refSize, QFont::PreferNoHinting);
    const QByteArray head = qt.fontTable("head");
    return fc.isValid() && !head.isEmpty() && head == fc.fontTable("head") &&
           qt.fontTable("name") == fc.fontTable("name");
}

// Qt names a family found at several foundries with the foundry in brackets.
QString qtFamily(const QRawFont &raw)
{
    QString name = raw.familyName();
    const qsizetype bracket = name.lastIndexOf(QLatin1String(" ["));
    if (bracket > 0 && name.endsWith(QLatin1Char(']')))
        name.truncate(bracket);
    return name;
}

Face &faceFor(const SimpleTextSpan &s)
{
    // Per thread: Qt's font engines belong to the thread that made them.
    thread_local QHash<QString, Face> faces;
    // Spans mostly share one face: the last one is found without a key.
    thread_local struct {
        QString family;
        bool bold = false, italic = false;
        Face *face = nullptr;
    } last;
    if (last.face && last.bold == s.bold && last.italic == s.italic && last.family == s.family)
        return *last.face;
    const QString key = s.family + QLatin1Char(s.bold ? 'b' : 'n') + QLatin1Char(s.italic ? 'i' : 'n');
    auto remember = [&](Face &f) -> Face & {
        // Set after every insertion, which may move the faces.
        last.family = s.family;
        last.bold = s.bold;
        last.italic = s.italic;
        last.face = &f;
        return f;
    };
    auto it = faces.find(key);
    if (it != faces.end())
        return remember(*it);
    Face f;
    // The face fontconfig picks for the name (aliases and generic names resolved as Pango
    // resolves them), then Qt's font of that family.
    QString chosen, file, foundry;
    bool exactStyle = false, onlyFile = false;
    const bool picked = fontconfigChoice(s.family, s.bold, s.italic, &chosen, &exactStyle, &onlyFile, &file, &foundry);
    auto qtFace = [&](const QString &family) {
        f.font = QFont(family);
        f.font.setPixelSize(int(refSize));
        f.font.setWeight(s.bold ? QFont::Bold : QFont::Normal);
        f.font.setItalic(s.italic);
        f.font.setHintingPreference(QFont::PreferNoHinting);
        f.font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::NoFontMerging));
        f.raw = QRawFont::fromFont(f.font);
        f.usable = f.raw.isValid() && picked && exactStyle &&
                   chosen.compare(qtFamily(f.raw), Qt::CaseInsensitive) == 0 && (onlyFile || sameFile(f.raw, file)) &&
                   (s.bold ? f.raw.weight() >= QFont::DemiBold : f.raw.weight() < QFont::DemiBold) &&
                   (s.italic ? f.raw.style() != QFont::StyleNormal : f.raw.style() == QFont::StyleNormal) &&
                   (!(s.bold || s.italic) || f.raw.fontTable("fvar").isEmpty());
    };
    qtFace(picked ? chosen : s.family);
    // With several files of the face (OpenType and Type 1 copies) Qt may have taken another;
    // the maker's name (Qt's "Family [Foundry]") singles out fontconfig's file.
    if (!f.usable && picked && !foundry.isEmpty())
        qtFace(chosen + QStringLiteral(" [") + foundry + QLatin1Char(']'));
    return remember(*faces.insert(key, f));
}

bool shapePiece(Face &face, const QString &text, Face::Shaped *out);

// A glyph of a span placed in device pixels.
struct PlacedGlyph {
    QPainterPath path; // shares the face's outline
    QTransform toDevice;
};

// The span's glyphs placed by the text's transform; false when Qt cannot draw it.
bool layoutSpan(const SimpleTextSpan &s, const QTransform &toDevice, std::vector<PlacedGlyph> *out, QRectF *bounds)
{
    Face &face = faceFor(s);
    if (!face.usable)
        return false;
    const Face::Shaped *shaped = face.shaped.use(s.text);
    if (!shaped) {
        Face::Shaped sh;
        sh.ok = shapePiece(face, s.text, &sh);
        shaped = &face.shaped.insert(s.text, std::move(sh));
    }
    if (!shaped->ok)
        return false;
    const double k = s.size / refSize;
    const double shift = s.anchor == 1 ? shaped->advance / 2 : s.anchor == 2 ? shaped->advance : 0;
    const QTransform span = QTransform(k, 0, 0, k, s.origin.x() - shift * k, s.origin.y()) * toDevice;
    for (const auto &[glyph, at] : shaped->glyphs) {
        auto g = face.glyphs.constFind(glyph);
        if (g == face.glyphs.cend()) {
            Face::Glyph made;
            made.path = face.raw.pathForGlyph(glyph);
            made.path.setFillRule(Qt::WindingFill);
            made.box = made.path.controlPointRect();
            g = face.glyphs.insert(glyph, made);
        }
        if (g->path.isEmpty())
            continue; // a space
        const QTransform xf = QTransform::fromTranslate(at.x(), at.y()) * span;
        *bounds |= xf.mapRect(g->box);
        out->push_back({g->path, xf});
    }
    return true;
}

bool shapePiece(Face &face, const QString &text, Face::Shaped *out)
{
    for (QChar ch : text)
        if (!face.raw.supportsCharacter(ch))
            return false; // Pango would take another face
    QTextLayout layout(text, face.font);
    QTextOption opt;
    opt.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(opt);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return false;
    }
    line.setLineWidth(1e6);
    layout.endLayout();
    out->advance = line.naturalTextWidth();
    const double baseline = line.y() + line.ascent();
    for (const QGlyphRun &run : layout.glyphRuns()) {
        if (run.rawFont().familyName() != face.raw.familyName())
            return false;
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i)
            out->glyphs.emplace_back(glyphs[i], QPointF(positions[i].x() - line.x(), positions[i].y() - baseline));
    }
    return true;
}

} // namespace

QByteArray SimpleText::key() const
{
    // Raw bytes: keys are built for every changed text.
    qsizetype bound = 9 * 8;
    for (const SimpleTextSpan &s : spans)
        bound += RawKey::textBound(s.text) + RawKey::textBound(s.family) + 3 * 8 + 3 + sizeof s.color;
    RawKey k('T', bound);
    for (double v : {toDevice.m11(), toDevice.m12(), toDevice.m13(), toDevice.m21(), toDevice.m22(), toDevice.m23(),
                     toDevice.m31(), toDevice.m32(), toDevice.m33()})
        k.put(v);
    for (const SimpleTextSpan &s : spans) {
        k.put(s.text);
        k.put(double(s.origin.x()));
        k.put(double(s.origin.y()));
        k.put(s.family);
        k.put(double(s.size));
        k.put(qint8(s.bold));
        k.put(qint8(s.italic));
        k.put(qint8(s.anchor));
        k.put(s.color);
    }
    return k.take();
}

namespace {
// The painted pixels within the image's top-left area of the given size; null when none.
QRect inkBounds(const QImage &img, QSize area)
{
    int top = area.height(), bottom = -1, left = area.width(), right = -1;
    for (int y = 0; y < area.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < area.width(); ++x) {
            if (!qAlpha(line[x]))
                continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    return bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}
} // namespace

bool cropToInk(QImage &img, QPoint *pos)
{
    const QRect painted = inkBounds(img, img.size());
    if (painted.isNull())
        return false;
    if (painted.size() != img.size())
        img = img.copy(painted);
    *pos += painted.topLeft();
    return true;
}

SpriteCanvas::SpriteCanvas(QSize size) : m_size(size)
{
    constexpr int kept = 256; // sides up to this share the thread's canvas
    if (size.width() > kept || size.height() > kept) {
        m_own = QImage(size, QImage::Format_ARGB32_Premultiplied);
        m_img = &m_own;
    } else {
        thread_local QImage canvas(kept, kept, QImage::Format_ARGB32_Premultiplied);
        m_img = &canvas;
    }
    for (int y = 0; y < size.height(); ++y)
        std::memset(m_img->scanLine(y), 0, size_t(size.width()) * 4);
}

bool SpriteCanvas::take(QImage *sprite, QPoint *pos)
{
    const QRect painted = inkBounds(*m_img, m_size);
    if (painted.isNull())
        return false;
    *sprite = m_img->copy(painted);
    *pos += painted.topLeft();
    return true;
}

namespace textpath {

namespace {

// One pass over the attributes: positions, and what rules the plain path out.
bool scanPositions(pugi::xml_node e, bool transformRules, pugi::xml_attribute *ax, pugi::xml_attribute *ay)
{
    for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view name(a.name());
        if (name == "x") {
            if (!*ax)
                *ax = a; // the first, as attribute() finds it
        } else if (name == "y") {
            if (!*ay)
                *ay = a;
        } else if (name == "dx" || name == "dy" || name == "rotate" || name == "textLength" || name == "lengthAdjust" ||
                   (transformRules && name == "transform")) {
            return false;
        }
    }
    return true;
}

// A piece of the text with its cascade: kept when it shows something.
bool addSpan(const Cascade &cascade, const QString &t, QPointF origin, SimpleText *st)
{
    if (!plainText(t))
        return false;
    SimpleTextSpan s;
    bool visible = true;
    if (!spanFromCascade(cascade, &s, &visible))
        return false;
    s.text = t;
    s.origin = origin;
    if (visible && !t.isEmpty())
        st->spans.push_back(s);
    return true;
}

// The text's walk over its children: the text's own position and cascade, what it met so far.
struct TextWalk {
    const Cascade &base;
    double x = 0, y = 0;
    bool hasPcdata = false, hasSpans = false, blanks = false;

    bool child(pugi::xml_node c, SimpleText *st)
    {
        if (c.type() == pugi::node_comment)
            return true;
        // Whitespace beside absolutely placed spans ends or makes a chunk of its own; it
        // shows nothing while every chunk is anchored at its start (checked by the caller).
        if (c.type() == pugi::node_pcdata && !hasPcdata && qs(c.value()).trimmed().isEmpty() &&
            (c.next_sibling() || hasSpans)) {
            blanks = true;
            return true;
        }
        if (c.type() == pugi::node_pcdata) {
            if (hasSpans || hasPcdata)
                return false;
            hasPcdata = true;
            return addSpan(base, qs(c.value()), QPointF(x, y), st);
        }
        if (c.type() != pugi::node_element || !SvgDocument::isNamed(c, "tspan") || hasPcdata)
            return false;
        return tspan(c, st);
    }

    // Every piece starts a chunk of its own: the first may take the text's position.
    bool tspan(pugi::xml_node c, SimpleText *st)
    {
        double sx = x, sy = y;
        pugi::xml_attribute cx, cy;
        if (!scanPositions(c, true, &cx, &cy))
            return false;
        const bool placed = cx && cy;
        if (!placed && (hasSpans || blanks))
            return false;
        if ((cx && !plainLength(cx, &sx)) || (cy && !plainLength(cy, &sy)))
            return false;
        hasSpans = true;
        Cascade cs = base;
        if (!declareElement(cs, c))
            return false;
        QString t;
        for (pugi::xml_node g : c.children()) {
            if (g.type() == pugi::node_comment)
                continue;
            if (g.type() != pugi::node_pcdata)
                return false;
            t += qs(g.value());
        }
        return addSpan(cs, t, QPointF(sx, sy), st);
    }

    // Blanks between pieces show nothing only when every piece is anchored at its start.
    bool blanksHarmless(const SimpleText &st) const
    {
        if (!blanks)
            return true;
        return !hasPcdata &&
               std::all_of(st.spans.begin(), st.spans.end(), [](const SimpleTextSpan &s) { return s.anchor == 0; });
    }
};

} // namespace

bool read(const SvgDocument &doc, pugi::xml_node text, const QTransform &rootToDevice, SimpleText *out)
{
    if (!text || !SvgDocument::isNamed(text, "text") || doc.nonRendered(text))
        return false;
    pugi::xml_attribute ax, ay;
    if (!scanPositions(text, false, &ax, &ay))
        return false;
    // The inherited state at the text element, from the root down.
    std::vector<pugi::xml_node> chain;
    if (!doc.plainGroupChain(text, &chain))
        return false;
    Cascade base;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (!declareElement(base, *it))
            return false;
    TextWalk walk{base};
    if ((ax && !plainLength(ax, &walk.x)) || (ay && !plainLength(ay, &walk.y)))
        return false;
    SimpleText st;
    st.toDevice = doc.ctm(text) * rootToDevice;
    for (pugi::xml_node c : text.children())
        if (!walk.child(c, &st))
            return false;
    if (!walk.blanksHarmless(st))
        return false;
    *out = st;
    return true;
}

pugi::xml_node onePiece(pugi::xml_node text)
{
    pugi::xml_node only = text.first_child();
    if (!only || only.next_sibling())
        return pugi::xml_node();
    if (only.type() == pugi::node_element && SvgDocument::isNamed(only, "tspan")) {
        only = only.first_child();
        if (!only || only.next_sibling())
            return pugi::xml_node();
    }
    return only.type() == pugi::node_pcdata ? only : pugi::xml_node();
}

bool readCaption(pugi::xml_node text, pugi::xml_node piece, SimpleText *st)
{
    // The same piece in the same place: the walk of read() would meet it alone and make
    // the one span from it, as long as it shows and stays plain.
    if (st->spans.size() != 1 || !piece || onePiece(text) != piece)
        return false;
    const QString t = qs(piece.value());
    if (t.isEmpty() || !plainText(t))
        return false;
    st->spans.front().text = t;
    return true;
}

namespace {

// The text's glyphs placed in device pixels. Glyph by glyph: each outline is filled as
// the face keeps it, where a piece's joined outline would be made and converted anew for
// every new caption.
struct Placed {
    std::vector<PlacedGlyph> glyphs;
    std::vector<size_t> spanEnds;
    QRectF bounds; // of the glyphs' outlines
    // The pixels they may paint.
    QRect pixels() const
    {
        return bounds.isEmpty()
                   ? QRect()
                   : QRect(QPoint(int(std::floor(bounds.left())) - 1, int(std::floor(bounds.top())) - 1),
                           QPoint(int(std::ceil(bounds.right())) + 1, int(std::ceil(bounds.bottom())) + 1));
    }
};

// The thread's placed glyphs, made anew for each call; false when the fonts would not give
// librsvg's glyphs.
bool place(const SimpleText &text, Placed **out)
{
    thread_local Placed placed;
    placed.glyphs.clear();
    placed.spanEnds.clear();
    placed.bounds = QRectF();
    *out = &placed;
    for (const SimpleTextSpan &s : text.spans) {
        if (!layoutSpan(s, text.toDevice, &placed.glyphs, &placed.bounds))
            return false;
        placed.spanEnds.push_back(placed.glyphs.size());
    }
    return true;
}

void fill(const SimpleText &text, const Placed &placed, QPainter &p, const QTransform &deviceToTarget)
{
    p.setPen(Qt::NoPen);
    size_t g = 0;
    for (size_t i = 0; i < text.spans.size(); ++i) {
        p.setBrush(QColor::fromRgba(text.spans[i].color));
        for (; g < placed.spanEnds[i]; ++g) {
            p.setTransform(placed.glyphs[g].toDevice * deviceToTarget);
            p.drawPath(placed.glyphs[g].path);
        }
    }
}

} // namespace

bool paint(const SimpleText &text, QRect frameRect, QImage *sprite, QPoint *pos)
{
    *sprite = QImage();
    Placed *placed;
    if (!place(text, &placed))
        return false;
    const QRect r = placed->pixels().intersected(frameRect);
    if (r.isEmpty())
        return true;
    SpriteCanvas canvas(r.size());
    {
        QPainter p(&canvas.image());
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipRect(canvas.area());
        fill(text, *placed, p, QTransform::fromTranslate(-r.x(), -r.y()));
    }
    *pos = r.topLeft();
    if (!canvas.take(sprite, pos))
        *pos = QPoint();
    return true;
}

bool inkBox(const SimpleText &text, QRectF *box)
{
    Placed *placed;
    if (!place(text, &placed))
        return false;
    *box = placed->bounds;
    return true;
}

bool draw(const SimpleText &text, QPainter &p, const QTransform &deviceToTarget, QRect within)
{
    Placed *placed;
    if (!place(text, &placed))
        return false;
    if (placed->pixels().intersects(within))
        fill(text, *placed, p, deviceToTarget);
    return true;
}

} // namespace textpath

} // namespace svgengine
