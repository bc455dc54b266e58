// The picture after any series of changes is librsvg's own picture of the changed
// document: drawings that exercise what a unit drawn apart could lose (style sheets,
// root clipping, switch, blending, markers, relative lengths, text layout, placement).

#include "SvgTestUtil.h"
#include "platform/svgengine/SvgView.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <librsvg/rsvg.h>

using namespace svgengine;

namespace {

// librsvg's plain rendering: the document parsed as a whole and fitted into the view, at
// the resolution the engine gives librsvg (CSS pixels), files relative to baseFile.
QImage plainRendering(const QByteArray &svg, QSize size, const QString &baseFile = QString())
{
    // The image starts white and premultiplied. Cairo's ARGB32 format is also native-endian
    // premultiplied 32-bit, so cairo can draw straight into this buffer and librsvg's output lands
    // on a white page.
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    GError *err = nullptr;
    // The stream only borrows the QByteArray's bytes (no destroy callback), so svg must stay alive
    // until the handle has read it, which the synchronous call below guarantees.
    GInputStream *stream = g_memory_input_stream_new_from_data(svg.constData(), svg.size(), nullptr);
    // With a base file, relative references such as "img/pic.png" resolve against that file's
    // folder; without one only embedded data can be loaded.
    GFile *base = baseFile.isEmpty() ? nullptr : g_file_new_for_path(QFile::encodeName(baseFile).constData());
    // Parse errors are not reported: the error is freed and a null handle just returns the white
    // page. A drawing librsvg cannot read then compares against blank paper.
    RsvgHandle *h = rsvg_handle_new_from_stream_sync(stream, base, RSVG_HANDLE_FLAGS_NONE, nullptr, &err);
    g_object_unref(stream);
    if (base)
        g_object_unref(base);
    if (err)
        g_error_free(err);
    if (!h)
        return img;
    // The same resolution the engine uses, so mm, in, pt, pc and cm lengths in the "absolute
    // units" drawing convert alike on both sides.
    rsvg_handle_set_dpi(h, pixelsPerInch);
    // The cairo surface wraps the QImage's own pixels with Qt's stride, so nothing is copied back
    // afterwards.
    cairo_surface_t *s = cairo_image_surface_create_for_data(img.bits(), CAIRO_FORMAT_ARGB32, img.width(), img.height(),
                                                             int(img.bytesPerLine()));
    cairo_t *cr = cairo_create(s);
    // The viewport covers the whole view. librsvg fits the document into it using the document's
    // own width, height, viewBox and preserveAspectRatio, which is what the aspect-ratio drawings
    // rely on.
    const RsvgRectangle vp{0, 0, double(size.width()), double(size.height())};
    rsvg_handle_render_document(h, cr, &vp, nullptr);
    cairo_destroy(cr);
    // The surface is flushed before it is destroyed so every pending cairo write has reached img's
    // buffer when img is returned.
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    g_object_unref(h);
    return img;
}

// Pixels off by more than a grey edge of a glyph or shape may be.
int badPixels(const QImage &a, const QImage &b, int tolerance)
{
    // The count of pixels whose difference exceeds tolerance, as svgtest::differingPixels measures
    // it. Both images must be the same size, which holds because both come from the view's size.
    return svgtest::differingPixels(a, b, tolerance);
}

// One property write: kind, the target element's id and the value text, passed as it stands to
// setSvgProperty (colours as decimal integers, Visible as "True"/"False", captions as UTF-8 text).
struct Change {
    PropertyKind kind;
    const char *id;
    const char *value;
};

// A test picture. svg holds only the rest of the root tag and the content, because runDrawing
// prepends head to it.
struct Drawing {
    const char *name;
    // The widget size. It may differ from the document's own size, as in the viewBox and
    // preserveAspectRatio cases, so the fitting is tested too.
    QSize view;
    const char *svg;
    // Each inner vector is a group of writes made together before one frame is compared, so
    // "step2" shows the combined result of the first two groups.
    std::vector<std::vector<Change>> steps;
    // The value renderer().splittable() must report for this drawing; in the table only the
    // blend-mode drawing expects false.
    bool splittable = true;
};

// The root tag is left open, without its closing '>', so each drawing appends its own width,
// height and viewBox attributes and then closes the tag itself. The sodipodi and inkscape prefixes
// are declared for the editor-made and line-span drawings.
const char *head = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                   "xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\" "
                   "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" ";

// The table is built on first call as a function-local static, and every test iterates the same
// instance.
const std::vector<Drawing> &drawings()
{
    static const std::vector<Drawing> table = {
        {"style sheet",
         {300, 200},
         R"svg(width="300" height="200" viewBox="0 0 300 200">
<style>rect { fill: #3366cc } .on { fill: #00aa00 } g.bay rect.big { stroke: #0000ff; stroke-width: 4 }
#lamp { fill: #ff0000 !important } g.bay text { fill: #880000; font-size: 20px; font-family: DejaVu Sans }</style>
<g class="bay" id="bay"><rect id="r1" class="big" x="10" y="10" width="80" height="60"/>
<rect id="r2" class="on" x="110" y="10" width="80" height="60"/>
<circle id="lamp" cx="240" cy="40" r="25" style="fill:#00ff00"/>
<text id="t1" x="20" y="120">Ввод 10 кВ</text></g>
<rect id="r3" x="10" y="150" width="120" height="30"/></svg>)svg",
         {{{PropertyKind::BrushColor, "r1", "-256"},
           {PropertyKind::BrushColor, "lamp", "-16776961"},
           {PropertyKind::TextCaption, "t1", "Отключен"}},
          {{PropertyKind::OffsetLeft, "r2", "20"},
           {PropertyKind::PenWidth, "r3", "6"},
           {PropertyKind::TextCaption, "t1", "Включен"}}}},
        {"gradients and nested transforms",
         {320, 240},
         R"svg(width="320" height="240" viewBox="0 0 160 120">
<defs><linearGradient id="lg" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#ff0"/><stop offset="1" stop-color="#00f"/></linearGradient>
<radialGradient id="rg" cx="50" cy="50" r="40" gradientUnits="userSpaceOnUse" gradientTransform="scale(1.2,0.8)">
<stop offset="0" style="stop-color:#fff"/><stop offset="1" style="stop-color:#080"/></radialGradient></defs>
<g transform="translate(20,10) rotate(15)"><g transform="scale(1.5,0.8) skewX(10)">
<rect id="a" x="0" y="0" width="40" height="30" style="fill:url(#lg);stroke:#000;stroke-width:1"/></g>
<ellipse id="b" cx="60" cy="60" rx="30" ry="18" fill="url(#rg)"/></g>
<path id="c" d="M 100,20 L 150,20 L 125,70 Z" style="fill:#c33;stroke:#222;stroke-width:2"/></svg>)svg",
         {{{PropertyKind::BrushColor, "a", "-65536"}, {PropertyKind::RotateAngle, "c", "40"}},
          {{PropertyKind::BrushGradientColor, "b", "-16776961"}, {PropertyKind::Width, "a", "20"}}}},
        {"use chains",
         {300, 150},
         R"svg(width="300" height="150">
<defs><g id="sym"><rect id="body" x="0" y="0" width="30" height="30" style="fill:#0a0;stroke:#000"/>
<circle id="dot" cx="15" cy="15" r="6" fill="#fff"/></g></defs>
<use id="u1" xlink:href="#sym" x="10" y="10"/><use id="u2" xlink:href="#u1" x="60" y="0"/>
<use id="u3" xlink:href="#u2" x="60" y="40" transform="rotate(10)"/>
<g id="orig"><rect id="own" x="220" y="20" width="40" height="40" fill="#44f"/></g>
<use id="u4" xlink:href="#orig" y="60"/></svg>)svg",
         {{{PropertyKind::BrushColor, "own", "-65536"}, {PropertyKind::Visible, "u2", "False"}},
          {{PropertyKind::BrushColor, "body", "-16711681"}, {PropertyKind::OffsetTop, "u4", "10"}}}},
        {"clip paths, root clip too",
         {300, 200},
         R"svg(width="300" height="200" clip-path="url(#rootclip)">
<defs><clipPath id="rootclip"><circle cx="150" cy="100" r="95"/></clipPath>
<clipPath id="bb" clipPathUnits="objectBoundingBox"><rect x="0" y="0" width="0.5" height="1"/></clipPath>
<clipPath id="us"><rect x="40" y="40" width="60" height="60"/></clipPath></defs>
<rect id="bg" x="0" y="0" width="300" height="200" fill="#ddd"/>
<g clip-path="url(#us)"><rect id="k1" x="20" y="20" width="100" height="100" fill="#f80"/></g>
<g id="bbg" clip-path="url(#bb)"><rect id="k2" x="150" y="30" width="60" height="60" fill="#08f"/>
<rect id="k3" x="210" y="30" width="60" height="60" fill="#f08"/></g></svg>)svg",
         {{{PropertyKind::BrushColor, "k1", "-16744448"}, {PropertyKind::BrushColor, "k3", "-256"}},
          {{PropertyKind::OffsetLeft, "k1", "30"}, {PropertyKind::BrushColor, "bg", "-7829368"}}}},
        {"markers",
         {300, 150},
         R"svg(width="300" height="150">
<defs><marker id="arrow" viewBox="0 0 10 10" refX="5" refY="5" markerWidth="6" markerHeight="6" orient="auto">
<path d="M0,0 L10,5 L0,10 z" fill="#c00"/></marker></defs>
<path id="line1" d="M 20,75 L 250,75" style="stroke:#000;stroke-width:3;marker-end:url(#arrow);marker-start:url(#arrow)"/>
<polyline id="pl" points="20,20 80,40 140,20" fill="none" stroke="#080" stroke-width="2" marker-mid="url(#arrow)"/></svg>)svg",
         {{{PropertyKind::PenColor, "line1", "-16776961"}}, {{PropertyKind::PenWidth, "pl", "4"}}}},
        {"blend modes",
         {200, 200},
         R"svg(width="200" height="200">
<rect id="under" x="20" y="20" width="100" height="100" fill="#0af"/>
<circle id="over" cx="110" cy="110" r="60" fill="#f80" style="mix-blend-mode:multiply"/></svg>)svg",
         {{{PropertyKind::BrushColor, "under", "-16711936"}}, {{PropertyKind::BrushColor, "over", "-65281"}}},
         false},
        {"switch",
         {200, 120},
         R"svg(width="200" height="120">
<switch><g systemLanguage="xx-nowhere"><rect id="never" x="10" y="10" width="80" height="80" fill="#f00"/></g>
<g><rect id="chosen" x="10" y="10" width="80" height="80" fill="#0a0"/></g></switch>
<rect id="free" x="110" y="10" width="80" height="80" fill="#00a"/></svg>)svg",
         {{{PropertyKind::BrushColor, "never", "-16776961"}, {PropertyKind::BrushColor, "free", "-256"}},
          {{PropertyKind::BrushColor, "chosen", "-65281"}}}},
        {"lengths in ex, em and percent",
         {300, 200},
         R"svg(width="300" height="200" style="font-size:20px">
<rect id="pc" x="10%" y="10%" width="50%" height="25%" fill="#963"/>
<circle id="em" cx="8em" cy="6em" r="2.5em" fill="#369" stroke="#000" stroke-width="0.3em"/>
<rect id="ex" x="2ex" y="14ex" width="12ex" height="3ex" fill="#c0c"/></svg>)svg",
         {{{PropertyKind::BrushColor, "pc", "-16711936"},
           {PropertyKind::BrushColor, "em", "-65536"},
           {PropertyKind::BrushColor, "ex", "-16777216"}}}},
        {"Cyrillic texts with spans",
         {400, 200},
         R"svg(width="400" height="200">
<text id="t1" x="10" y="40" style="font-size:24px;font-family:DejaVu Sans;fill:#000"><tspan id="s1">Text</tspan> <tspan id="s2">Text</tspan></text>
<text id="t2" xml:space="preserve" x="10" y="90" style="font-size:20px"><tspan sodipodi:role="line" x="10" y="90">Напряжение шин</tspan><tspan sodipodi:role="line" x="10" y="115">Ток линии</tspan></text>
<text id="t3" x="10 40 70 100" y="170" style="font-size:22px;font-family:DejaVu Serif">АБВГ</text>
<text id="t4" x="390" y="170" style="font-size:18px;text-anchor:end;font-family:DejaVu Sans">
  <tspan x="390" y="150">110 кВ</tspan>
  <tspan x="390" y="190">Q1</tspan>
</text></svg>)svg",
         {{{PropertyKind::TextCaption, "t1", "Отключено"},
           {PropertyKind::TextFontColor, "t2", "-65536"},
           {PropertyKind::TextCaption, "t3", "ДЕЖЗ"}},
          {{PropertyKind::TextCaption, "t2", "Линия 2"},
           {PropertyKind::TextFontSize, "t4", "22"},
           {PropertyKind::TextCaption, "t1", "Включено"}}}},
        {"preserveAspectRatio with another aspect",
         {300, 300},
         R"svg(width="400" height="200" viewBox="0 0 200 100" preserveAspectRatio="xMinYMax meet">
<rect id="frame" x="0" y="0" width="200" height="100" fill="#eee" stroke="#000"/>
<circle id="c1" cx="50" cy="50" r="40" fill="#a00"/><rect id="r1" x="120" y="20" width="60" height="60" fill="#0a0"/></svg>)svg",
         {{{PropertyKind::BrushColor, "c1", "-16776961"}}, {{PropertyKind::OffsetLeft, "r1", "-20"}}}},
        {"preserveAspectRatio slice",
         {300, 200},
         R"svg(width="300" height="300" viewBox="0 0 100 100" preserveAspectRatio="xMidYMin slice">
<rect id="back" x="0" y="0" width="100" height="100" fill="#ffd"/>
<circle id="c1" cx="50" cy="30" r="25" fill="#06c"/><rect id="r1" x="10" y="60" width="80" height="30" fill="#c60"/></svg>)svg",
         {{{PropertyKind::BrushColor, "c1", "-65536"}, {PropertyKind::BrushColor, "r1", "-16711936"}}}},
        {"repeated symbols and captions, whole and fractional places",
         {300, 200},
         R"svg(width="300" height="200">
<rect id="a1" x="10" y="10" width="30" height="12" fill="#3a3" stroke="#000"/><rect id="a2" x="60" y="10" width="30" height="12" fill="#3a3" stroke="#000"/>
<rect id="a3" x="110.4" y="10.7" width="30" height="12" fill="#3a3" stroke="#000"/><rect id="a4" x="285" y="10" width="30" height="12" fill="#3a3"/>
<text id="c1" x="10" y="50" font-size="12">ВКЛ 10</text><text id="c2" x="80" y="50" font-size="12">ВКЛ 10</text>
<text id="c3" x="150.3" y="50.6" font-size="12">ВКЛ 10</text><text id="c4" x="10" y="90" font-size="12" fill="#00f">ВКЛ 10</text>
<text id="c5" x="270" y="196" font-size="12">ВКЛ 10</text></svg>)svg",
         {{{PropertyKind::BrushColor, "a1", "-65536"},
           {PropertyKind::BrushColor, "a2", "-65536"},
           {PropertyKind::BrushColor, "a3", "-65536"},
           {PropertyKind::BrushColor, "a4", "-65536"},
           {PropertyKind::TextCaption, "c1", "ОТКЛ 20"},
           {PropertyKind::TextCaption, "c2", "ОТКЛ 20"},
           {PropertyKind::TextCaption, "c3", "ОТКЛ 20"},
           {PropertyKind::TextCaption, "c4", "ОТКЛ 20"},
           {PropertyKind::TextCaption, "c5", "ОТКЛ 20"}},
          {{PropertyKind::BrushColor, "a2", "-16776961"},
           {PropertyKind::TextCaption, "c2", "ВКЛ 10"},
           {PropertyKind::TextCaption, "c3", "ВКЛ 10"}}}},
        {"an editor-made mimic",
         {400, 300},
         R"svg(width="200mm" height="150mm" viewBox="0 0 200 150">
<sodipodi:namedview id="nv" pagecolor="#ffffff"/>
<g inkscape:groupmode="layer" inkscape:label="Слой 1" id="layer1" transform="translate(0,-2)">
<g id="bay1" transform="translate(10,10)"><path id="arc1" sodipodi:type="arc" d="M 40,20 A 20,20 0 0 1 20,40 20,20 0 0 1 0,20 20,20 0 0 1 20,0 20,20 0 0 1 40,20 Z" style="fill:#ffcc00;stroke:#000;stroke-width:1.5"/>
<rect id="sw1" x="50" y="5" width="20" height="30" rx="3" style="fill:#00aa00;stroke:#000;stroke-width:1"/>
<text id="cap1" x="0" y="60" style="font-size:8px">Q1 <tspan style="font-weight:bold">ВКЛ</tspan></text></g>
<g id="bay2" transform="matrix(0.8,0,0,0.8,100,10)" style="opacity:0.7"><rect id="sw2" x="0" y="0" width="40" height="40" style="fill:#0000aa"/>
<text id="cap2" x="0" y="55" style="font-size:10px;font-family:sans-serif">T2</text></g>
<path id="bus" d="m 5,120 h 190" style="stroke:#333;stroke-width:4;stroke-dasharray:8,4"/></g></svg>)svg",
         {{{PropertyKind::BrushColor, "sw1", "-65536"},
           {PropertyKind::RotateAngle, "arc1", "45"},
           {PropertyKind::TextCaption, "cap2", "T2 откл"}},
          {{PropertyKind::TextCaption, "cap1", "Q1 ОТКЛ"},
           {PropertyKind::PenStyle, "bus", "SolidLine"},
           {PropertyKind::Visible, "sw2", "False"}}}},
        // Stops take currentColor and pattern content its fill from their own ancestors;
        // references pass on stops, units and transforms; a unit's own definitions are
        // used by the rest of the drawing too.
        {"inherited gradients and patterns",
         {400, 240},
         R"svg(width="400" height="240">
<g style="color:#d40000"><defs><linearGradient id="cc"><stop offset="0" stop-color="currentColor"/><stop offset="1" stop-color="#fff"/></linearGradient></defs></g>
<defs><linearGradient id="base" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="100" y2="0" gradientTransform="rotate(20)" spreadMethod="reflect">
<stop offset="0" stop-color="#0a0"/><stop offset="1" stop-color="#00f"/></linearGradient>
<linearGradient id="mid" xlink:href="#base" x2="60"/><linearGradient id="top" xlink:href="#mid"/>
<radialGradient id="rad" xlink:href="#base" cx="300" cy="50" r="40"/></defs>
<g style="fill:#e08000;stroke:#004"><defs><pattern id="pbase" patternUnits="userSpaceOnUse" width="20" height="20" patternTransform="rotate(30)">
<circle cx="10" cy="10" r="6"/></pattern></defs></g>
<pattern id="pref" xlink:href="#pbase"/>
<rect id="r1" x="10" y="10" width="100" height="60" fill="url(#cc)" stroke="#000"/>
<rect id="r2" x="130" y="10" width="100" height="60" fill="url(#top)"/>
<circle id="c1" cx="300" cy="50" r="40" fill="url(#rad)"/>
<rect id="r3" x="10" y="100" width="150" height="80" fill="url(#pref)" stroke="#000"/>
<g style="color:#0060c0"><rect id="r4" x="180" y="100" width="60" height="60" fill="currentColor"/></g>
<g id="bay"><defs><linearGradient id="own"><stop offset="0" stop-color="#ff0"/><stop offset="1" stop-color="#f0f"/></linearGradient></defs>
<rect id="r5" x="260" y="100" width="40" height="40" fill="url(#own)"/></g>
<rect id="r6" x="320" y="100" width="60" height="120" fill="url(#own)"/></svg>)svg",
         {{{PropertyKind::OffsetLeft, "r1", "10"},
           {PropertyKind::Width, "r2", "80"},
           {PropertyKind::OffsetTop, "c1", "5"},
           {PropertyKind::PenWidth, "r3", "3"},
           {PropertyKind::Width, "r4", "40"},
           {PropertyKind::OffsetTop, "bay", "20"}},
          {{PropertyKind::RotateAngle, "r3", "15"},
           {PropertyKind::Height, "r1", "40"},
           {PropertyKind::Visible, "c1", "False"},
           {PropertyKind::Visible, "bay", "False"}}}},
        // With a style sheet units keep their ids: a unit's own definitions then appear twice.
        {"a unit's own definitions under a style sheet",
         {240, 120},
         R"svg(width="240" height="120"><style>.edge { stroke: #000; stroke-width: 2 }</style>
<g id="bay" style="color:#c00"><defs><linearGradient id="own"><stop offset="0" stop-color="currentColor"/><stop offset="1" stop-color="#ff0"/></linearGradient></defs>
<rect id="r5" class="edge" x="10" y="10" width="80" height="60" fill="url(#own)"/></g>
<rect id="r6" x="120" y="10" width="100" height="90" fill="url(#own)"/></svg>)svg",
         {{{PropertyKind::OffsetLeft, "bay", "10"}, {PropertyKind::PenWidth, "r6", "3"}},
          {{PropertyKind::Width, "r5", "60"}, {PropertyKind::Visible, "bay", "False"}}}},
        // Shapes, strokes and texts measured in absolute units: every path converts them
        // at the same resolution.
        {"absolute units",
         {400, 300},
         R"svg(width="400" height="300">
<rect id="mm" x="5mm" y="5mm" width="30mm" height="15mm" fill="#3a3" stroke="#000" stroke-width="0.5mm"/>
<circle id="in" cx="2.5in" cy="0.6in" r="0.4in" fill="#36c"/>
<line id="pt" x1="10pt" y1="120pt" x2="200pt" y2="120pt" stroke="#c00" stroke-width="3pt"/>
<ellipse id="cm" cx="8cm" cy="5cm" rx="1.5cm" ry="0.8cm" fill="#c90"/>
<rect id="pc" x="1pc" y="14pc" width="10pc" height="2pc" fill="#909"/>
<text id="t1" x="10mm" y="60mm" style="font-size:12pt;font-family:DejaVu Sans">Ток 12 А</text>
<text id="t2" x="4in" y="2.9in" style="font-size:0.6cm;font-family:DejaVu Serif;text-anchor:end">Q2 ВКЛ</text></svg>)svg",
         {{{PropertyKind::BrushColor, "mm", "-65536"},
           {PropertyKind::OffsetLeft, "in", "10"},
           {PropertyKind::PenColor, "pt", "-16776961"},
           {PropertyKind::BrushColor, "cm", "-16711936"},
           {PropertyKind::BrushColor, "pc", "-256"},
           {PropertyKind::TextCaption, "t1", "Ток 15 А"},
           {PropertyKind::TextFontColor, "t2", "-65536"}},
          {{PropertyKind::Width, "mm", "40"},
           {PropertyKind::PenWidth, "pt", "2"},
           {PropertyKind::TextCaption, "t2", "Q2 ОТКЛ"}}}},
        // Edges where Qt's own drawing differs: hairlines, caps on subpaths without length,
        // a point list with an odd count (an error: nothing drawn).
        {"hairlines, caps and point lists",
         {300, 150},
         R"svg(width="300" height="150">
<rect id="f1" x="10" y="10" width="80" height="40" fill="none" stroke="#000" stroke-width="1"/>
<polyline id="f2" points="110,10 200,60 120,90" fill="none" stroke="#000" stroke-width="1"/>
<path id="f3" d="M 220,20 L 280,20 L 250,60 Z M 250,100 Z" fill="none" stroke="#000" stroke-width="8" stroke-linecap="round"/>
<polygon id="f4" points="20,80 90,80 60,130 40" fill="#0a0"/>
<line id="f5" x1="150" y1="120" x2="150" y2="120" stroke="#c00" stroke-width="10" stroke-linecap="square"/></svg>)svg",
         {{{PropertyKind::PenColor, "f1", "-65536"},
           {PropertyKind::PenColor, "f2", "-16776961"},
           {PropertyKind::PenColor, "f3", "-16711936"},
           {PropertyKind::BrushColor, "f4", "-65536"},
           {PropertyKind::PenColor, "f5", "-16777216"}},
          {{PropertyKind::OffsetLeft, "f1", "5"}, {PropertyKind::OffsetTop, "f3", "10"}}}},
        // Inkscape's line spans: a caption of more lines adds spans, one of fewer empties them.
        {"Inkscape lines",
         {240, 160},
         R"svg(width="240" height="160">
<rect id="bg" x="5" y="5" width="230" height="150" fill="#eeeeee"/>
<text id="l" xml:space="preserve" x="20" y="30" style="font-size:14px;line-height:1.25;font-family:DejaVu Sans"><tspan
   sodipodi:role="line" id="l1" x="20" y="30"><tspan id="w1">Ток</tspan> <tspan id="w2">фазы</tspan></tspan></text>
<rect id="near" x="150" y="20" width="60" height="30" fill="#0000ff"/></svg>)svg",
         {{{PropertyKind::TextCaption, "l", "Q1\nQ2 ВКЛ\nQ3"}, {PropertyKind::BrushColor, "near", "-65536"}},
          {{PropertyKind::TextCaption, "l", "Один"}},
          {{PropertyKind::TextCaption, "l", "А\nБ"}, {PropertyKind::TextFontColor, "l", "-16776961"}}}},
        // A colour or a caption alone is read again from the element's last read: every other
        // write between them (size, font colour, a group moved, a clone's original, a caption
        // only librsvg draws or none at all) must leave nothing of that read on screen.
        {"colours and captions after other writes",
         {300, 200},
         R"svg(width="300" height="200">
<rect id="p1" x="10" y="10" width="60" height="30" fill="#33aa33"/>
<rect id="p2" x="90" y="10" width="60" height="30" style="fill:#cc3333;stroke:#000000;stroke-width:2"/>
<g id="grp" style="fill-opacity:0.5"><rect id="p3" x="170" y="10" width="60" height="30" fill="#3333cc"/></g>
<use id="c2" xlink:href="#p2" y="120"/>
<text id="a1" x="10" y="70" font-size="14" font-family="DejaVu Sans" fill="#000000">12</text>
<text id="b1" x="120" y="70" style="font-size:14px;font-family:DejaVu Sans"><tspan sodipodi:role="line" id="b1s"
 x="120" y="70">Ток</tspan></text></svg>)svg",
         {{{PropertyKind::BrushColor, "p1", "-65536"},
           {PropertyKind::TextCaption, "a1", "345"},
           {PropertyKind::TextCaption, "b1", "Уставка"},
           {PropertyKind::BrushColor, "p2", "-16744448"},
           {PropertyKind::BrushColor, "p3", "-256"}},
          {{PropertyKind::BrushColor, "p1", "-16711936"},
           {PropertyKind::PenColor, "p1", "-16776961"},
           {PropertyKind::TextCaption, "a1", "678"},
           {PropertyKind::TextCaption, "b1", "Ток 2"},
           {PropertyKind::BrushColor, "p2", "-16776961"},
           {PropertyKind::BrushColor, "p3", "-65281"}},
          {{PropertyKind::Width, "p1", "40"},
           {PropertyKind::TextCaption, "a1", "office"},
           {PropertyKind::TextFontColor, "b1", "-65536"},
           {PropertyKind::OffsetLeft, "grp", "10"},
           {PropertyKind::PenColor, "p2", "-16711936"}},
          {{PropertyKind::BrushColor, "p1", "2130706687"},
           {PropertyKind::TextCaption, "a1", "90"},
           {PropertyKind::TextCaption, "b1", ""},
           {PropertyKind::BrushColor, "p3", "-16777216"}},
          {{PropertyKind::BrushColor, "p1", "-8355712"},
           {PropertyKind::TextCaption, "a1", "Фаза A"},
           {PropertyKind::TextCaption, "b1", "Снова"},
           {PropertyKind::BrushColor, "p2", "-65536"},
           {PropertyKind::BrushColor, "p3", "-16711681"}}}},
    };
    // The reference stays valid for the program's life because table is static.
    return table;
}

// Glyph and shape edges drawn by Qt may differ a little from cairo's; anything a lost
// context would cause (a missing marker, a wrong fill, a cut unit) is far above this.
constexpr int tolerance = 40;
// At most 12 pixels may exceed the tolerance per frame, so one misplaced glyph or stroke edge
// fails the check.
constexpr int allowedBad = 12;

// source and baseFile are given only for the first frame. Later frames pass an empty source, so
// the engine's current document is serialized and drawn by librsvg instead.
void expectLikePlain(SvgView &view, const Drawing &d, const QString &when, const QByteArray &source = QByteArray(),
                     const QString &baseFile = QString())
{
    // A deep copy is taken so the compared pixels are those of this moment, independent of
    // whatever the view draws next.
    const QImage frame = view.renderFrame().copy();
    // Before any change the source text itself: what reading may lose shows too.
    const QImage plain =
        plainRendering(source.isEmpty() ? view.document().serialize(nullptr, true) : source, view.size(), baseFile);
    // Frame and plain rendering must agree on the white background: a frame left transparent where
    // the document draws nothing would count every such pixel as bad.
    const int bad = badPixels(frame, plain, tolerance);
    // Dumps are written only on failure and only when SVG_FIDELITY_DUMP is set. The name is cut to
    // 12 characters, so "style sheet" at step1 gives /tmp/fid-style sheet-step1-engine.png and its
    // -plain twin.
    if (bad > allowedBad && qEnvironmentVariableIsSet("SVG_FIDELITY_DUMP")) {
        frame.save(QStringLiteral("/tmp/fid-%1-%2-engine.png").arg(QString::fromLatin1(d.name).left(12), when));
        plain.save(QStringLiteral("/tmp/fid-%1-%2-plain.png").arg(QString::fromLatin1(d.name).left(12), when));
    }
    // EXPECT rather than ASSERT, so one bad frame still lets the remaining steps of the drawing
    // run and report.
    EXPECT_LE(bad, allowedBad) << d.name << ", " << when.toStdString();
}

// fileName: the drawing is written there and read from the file, as Work mode reads it
// (files it refers to are found beside it).
void runDrawing(const Drawing &d, bool declared, int *qtDrawn = nullptr, int *qtTexts = nullptr,
                const QString &fileName = QString(), bool filters = false)
{
    // A fresh view per call, so no sprite or cache state carries over between drawings or between
    // the declared and undeclared runs.
    SvgView view;
    view.resize(d.view);
    // filters toggles the Blur option; only the image test turns it on, to check that pictures
    // still match with it set.
    view.setOptionBool(option::Blur, filters);
    const QByteArray source = QByteArray(head) + d.svg;
    // Text is loaded directly unless a file name is given. The file path writes the same bytes and
    // reads them back so relative image links resolve beside it.
    if (fileName.isEmpty()) {
        ASSERT_TRUE(view.setSvgText(QString::fromUtf8(source))) << d.name;
    } else {
        QFile f(fileName);
        // The write must store every byte before loading; a short write would make the engine read
        // a truncated document.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(source) == source.size());
        f.close();
        // The QFile was closed above so the data is flushed to disk before setSvgFileName reads
        // it.
        ASSERT_TRUE(view.setSvgFileName(fileName)) << d.name;
    }
    // In the declared mode every id any step will touch is announced before the first frame. Ids
    // repeat when several steps touch one element, e.g. "t1" three times in the style-sheet
    // drawing.
    if (declared) {
        QStringList ids;
        for (const auto &step : d.steps)
            for (const Change &c : step)
                ids << QString::fromLatin1(c.id);
        view.setChangingElements(ids);
    }
    // Checked before the first frame, so the value reflects the parsed document rather than any
    // later change.
    EXPECT_EQ(view.renderer().splittable(), d.splittable) << d.name;
    // The "before" frame compares against the exact source text, so anything lost while reading
    // the document shows up here and not only after a change.
    expectLikePlain(view, d, QStringLiteral("before"), source, fileName);
    int step = 0;
    // Steps are cumulative: each group is written on top of all earlier ones and the frame is
    // compared after the whole group.
    for (const auto &changes : d.steps) {
        for (const Change &c : changes)
            EXPECT_TRUE(view.setSvgProperty(c.kind, QString::fromLatin1(c.id), QString::fromUtf8(c.value), false))
                << d.name << " " << c.id;
        expectLikePlain(view, d, QStringLiteral("step%1").arg(++step), QByteArray(), fileName);
    }
    // Back to a look drawn before, then once more: cached sprites must still be right.
    for (const auto &changes : d.steps)
        for (const Change &c : changes)
            view.setSvgProperty(c.kind, QString::fromLatin1(c.id), QString::fromUtf8(c.value), false);
    expectLikePlain(view, d, QStringLiteral("again"), QByteArray(), fileName);
    // The counters are added to, not set, so a caller can total them over many drawings; a null
    // pointer skips the count.
    if (qtDrawn)
        *qtDrawn += view.renderer().shapePathRenderCount() + view.renderer().textPathRenderCount();
    if (qtTexts)
        *qtTexts += view.renderer().textPathRenderCount();
}

} // namespace

TEST(SvgFidelity, ChangedDrawingsLookAsLibrsvgDrawsThem)
{
    int qtDrawn = 0;
    // Only the undeclared mode is counted here. Across all drawings more than 10 shape or text
    // paths drawn by Qt are required, so a run where librsvg drew everything cannot pass on
    // fidelity alone.
    for (const Drawing &d : drawings())
        runDrawing(d, false, &qtDrawn);
    EXPECT_GT(qtDrawn, 10); // the Qt paths were tried, not only librsvg
}

TEST(SvgFidelity, DeclaredChangingElementsLookTheSame)
{
    // The same table with every changing id declared up front; only the pictures are compared, not
    // the Qt counters.
    for (const Drawing &d : drawings())
        runDrawing(d, true);
}

// Texts without a font family take librsvg's initial family; Qt must draw them in the very
// file fontconfig gives librsvg, though the face is installed in several copies.
TEST(SvgFidelity, TextsWithoutFamilyDrawnByQtInLibrsvgsFace)
{
    // Only t3 and t4 use text-anchor, and none of the texts names a font-family, so the family
    // comes from librsvg's initial value on both sides.
    const Drawing page{"texts without family",
                       {480, 200},
                       R"svg(width="480" height="200" viewBox="0 0 480 200">
<rect id="s1" x="10" y="10" width="60" height="16" fill="#33aa33"/>
<text id="t1" x="10" y="45" font-size="18" fill="#000">1234 Wave AVATAR</text>
<text id="t2" x="10" y="80" font-size="20">Напряжение 110 кВ</text>
<text id="t3" x="470" y="120" font-size="16" text-anchor="end" style="font-weight:bold">Выключатель Q1</text>
<text id="t4" x="240" y="170" font-size="24" text-anchor="middle">Шина Ввод</text></svg>)svg",
                       {{{PropertyKind::TextCaption, "t1", "5678 Tower"},
                         {PropertyKind::TextCaption, "t2", "Ток линии 2"},
                         {PropertyKind::BrushColor, "s1", "-65536"}},
                        {{PropertyKind::TextFontColor, "t3", "-16776961"},
                         {PropertyKind::TextCaption, "t4", "Отключено"},
                         {PropertyKind::TextFontSize, "t1", "12"}}}};
    // qtTexts restarts at zero for each mode. At least five Qt-drawn text paths are required both
    // with and without declared ids, so these texts must not all fall back to librsvg.
    for (bool declared : {false, true}) {
        int qtTexts = 0;
        runDrawing(page, declared, nullptr, &qtTexts);
        EXPECT_GE(qtTexts, 5) << "declared " << declared;
    }
}

namespace {

// A small picture with a colour in each quarter: a wrong place or size shows.
QByteArray quarteredPng()
{
    // 12 by 8 pixels with 6 by 4 quarters. The right half splits at x 6 and the bottom half at y
    // 4, so the first row of quarters is y 0 to 3.
    QImage img(12, 8, QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, x < 6 ? (y < 4 ? 0xffd40000 : 0xff00a000) : (y < 4 ? 0xff0040ff : 0x80ffc000));
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    // The PNG is encoded into memory through a QBuffer; the same bytes feed both the file and the
    // data URI.
    img.save(&buf, "PNG");
    return png;
}

} // namespace

// Pictures embedded as data and beside the drawing's file: alone, in a group drawn as one,
// changed, moved, hidden and shown, and declared before the first frame.
TEST(SvgFidelity, ImagesEmbeddedAndBesideTheFile)
{
    // The temporary folder and everything in it are removed when dir goes out of scope at the end
    // of the test.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray png = quarteredPng();
    {
        // The img subfolder makes "img/pic.png" a relative path that resolves only against
        // drawing.svg's folder, not against the working directory.
        QDir(dir.path()).mkdir(QStringLiteral("img"));
        QFile f(dir.filePath(QStringLiteral("img/pic.png")));
        // The inner block closes f on scope exit, so the PNG is complete on disk before any view
        // reads it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(png) == png.size());
    }
    // The same PNG as a base64 data URI, used by the embedded images emb and gimg.
    const std::string data = "data:image/png;base64," + png.toBase64().toStdString();
    const std::string svg =
        R"svg(width="300" height="220">
<rect id="back" x="0" y="0" width="300" height="220" fill="#eee"/>
<image id="emb" x="10" y="10" width="96" height="64" preserveAspectRatio="none" xlink:href=")svg" +
        data + R"svg("/>
<image id="rel" x="130" y="10" width="60" height="40" xlink:href="img/pic.png"/>
<g id="grp" style="opacity:0.8"><rect id="gr" x="10" y="100" width="120" height="90" fill="#ccc"/>
<image id="gimg" x="20" y="110" width="48" height="32" xlink:href=")svg" +
        data + R"svg("/><image id="grel" x="70" y="140" width="50" height="40" xlink:href="img/pic.png"/></g>
<rect id="over" x="170" y="30" width="60" height="60" fill="#00f" fill-opacity="0.5"/>
<image id="auto" x="240" y="150" xlink:href="img/pic.png"/><image id="wide" x="150" y="120" width="80" height="30" xlink:href="img/pic.png" preserveAspectRatio="xMidYMid slice"/></svg>)svg";
    // d.svg points into svg's buffer, so svg must outlive every use of d below; both live to the
    // end of the test.
    const Drawing d{"images",
                    {300, 220},
                    svg.c_str(),
                    {{{PropertyKind::Width, "emb", "48"},
                      {PropertyKind::BrushColor, "gr", "-256"},
                      {PropertyKind::OffsetLeft, "auto", "-30"},
                      {PropertyKind::Width, "wide", "60"}},
                     {{PropertyKind::OffsetLeft, "rel", "30"},
                      {PropertyKind::Visible, "emb", "False"},
                      {PropertyKind::OffsetTop, "grel", "10"}},
                     {{PropertyKind::Visible, "emb", "True"},
                      {PropertyKind::Height, "rel", "60"},
                      {PropertyKind::Visible, "auto", "False"},
                      {PropertyKind::OffsetTop, "wide", "20"},
                      {PropertyKind::Visible, "gimg", "False"}}}};
    // Each runDrawing call rewrites this file with the same content, and the final check below
    // reads it again.
    const QString file = dir.filePath(QStringLiteral("drawing.svg"));
    for (bool declared : {false, true}) {
        SCOPED_TRACE(declared ? "declared" : "undeclared");
        // Both modes write and read the file, so relative images are checked with and without
        // declared ids.
        runDrawing(d, declared, nullptr, nullptr, file);
    }
    {
        SCOPED_TRACE("filters on");
        // A third run with filters on, undeclared, on the same file.
        runDrawing(d, false, nullptr, nullptr, file, true);
    }
    // The picture beside the file is drawn at all (not merely left out on both sides).
    SvgView view;
    // A plain load with no changes, so "rel" is still at x 130, y 10, 60 by 40.
    view.resize(d.view);
    ASSERT_TRUE(view.setSvgFileName(file));
    const QImage frame = view.renderFrame().copy();
    // The 12 by 8 picture fits 60 by 40 exactly at scale 5. Pixel (140, 15) maps to image pixel
    // (2, 1), in the top-left quarter; (140, 45) maps to (2, 7), in the bottom-left quarter. Both
    // are opaque and exact, so a picture left out on both sides fails here.
    EXPECT_EQ(frame.pixel(140, 15), 0xffd40000u);
    EXPECT_EQ(frame.pixel(140, 45), 0xff00a000u);
}

// Undeclared elements changing for the first time, many at once: the base under them is
// drawn anew by Qt where it holds plain texts and shapes, by librsvg elsewhere, and the
// frame stays librsvg's picture of the changed document.
TEST(SvgFidelity, FirstChangesOfUndeclaredElementsLookAsLibrsvgDrawsThem)
{
    // The document is built as bytes: the head, then a light background and a layer shifted down
    // by 4, closed after the loop.
    QByteArray svg = QByteArray(head) + "width=\"960\" height=\"540\" viewBox=\"0 0 960 540\">"
                                        "<rect x=\"0\" y=\"0\" width=\"960\" height=\"540\" fill=\"#f4f8fc\"/>"
                                        "<g id=\"layer\" transform=\"translate(0,4)\">";
    for (int i = 0; i < 600; ++i) {
        // 30 cells per row, 32 wide and 26 high, give 20 rows. For example i = 37 sits at x 224, y
        // 26, with its rect at y 27 and its caption baseline at y 51.
        const int x = (i % 30) * 32, y = (i / 30) * 26;
        // Captions reach into the next row's shapes; every fifth is in a named family,
        // every seventh placed by a position list (its box is not sure).
        svg += QStringLiteral("<rect id=\"s%1\" x=\"%2\" y=\"%3\" width=\"30\" height=\"9\" fill=\"#33aa33\" "
                              "stroke=\"#222\" stroke-width=\"0.8\"/><text id=\"t%1\" x=\"%2%4\" y=\"%5\" "
                              "font-size=\"11\"%6>%7</text>")
                   .arg(i)
                   .arg(x)
                   .arg(y + 1)
                   .arg(i % 7 == 0 ? QStringLiteral(" %1").arg(x + 7) : QString())
                   .arg(y + 25)
                   .arg(i % 5 == 0 ? QStringLiteral(" font-family=\"DejaVu Sans\"") : QString())
                   .arg(i * 7 % 1000)
                   .toUtf8();
    }
    svg += "</g></svg>";
    SvgView view;
    view.resize(960, 540);
    ASSERT_TRUE(view.setSvgText(QString::fromUtf8(svg)));
    // The first frame sets up the base, and the base render count read next is the reference every
    // round is held to.
    view.renderFrame();
    const int bases = view.renderer().baseRenderCount();
    // A label-only drawing: expectLikePlain uses only its name, and the empty source makes it
    // serialize the engine's document.
    const Drawing d{"first changes", {960, 540}, "", {}};
    for (int round = 0; round < 3; ++round) {
        // A few, then hundreds at once, spread over the drawing.
        const int step = round == 0 ? 37 : 3;
        for (int i = round; i < 600; i += step) {
            // The colour string varies with i. For i = 0 it is qint32(0xFF0000FF), which is
            // "-16776961".
            view.setSvgProperty(PropertyKind::BrushColor, QStringLiteral("s%1").arg(i),
                                QString::number(qint32(0xFF0000FFu + quint32(i) * 2654435761u % 0xFFFFFF)), false);
            // The caption goes to cell (i + 31) mod 600, so shape and caption changes land in
            // different cells. For i = 0 that is t31, which gets "0".
            view.setSvgProperty(PropertyKind::TextCaption, QStringLiteral("t%1").arg((i + 31) % 600),
                                QStringLiteral("%1").arg(i * 13 % 10000), false);
        }
        expectLikePlain(view, d, QStringLiteral("round%1").arg(round));
        // However many elements change, the base render count must stay at its value after the
        // first frame.
        EXPECT_EQ(view.renderer().baseRenderCount(), bases) << "round " << round;
    }
    // Both counters only need to move above zero: some holes were drawn by Qt and some were
    // measured.
    EXPECT_GT(view.renderer().qtHoleBandCount(), 0);
    EXPECT_GT(view.renderer().measuredHoleCount(), 0);
}

// Holes drawn by Qt, each neighbour clipped to the holes it reaches: a background that
// reaches every hole, captions that reach the next row, see-through cells composed apart.
// Changes spread over the drawing and gathered in its top rows, where the bands share the
// holes rather than the rows.
TEST(SvgFidelity, FirstChangesDrawnByQtClipEachNeighbourToItsHoles)
{
    // The background is inset by 2 on every side, yet it still reaches every cell, so each hole
    // gets a piece of it clipped.
    QByteArray svg = QByteArray(head) + "width=\"960\" height=\"540\" viewBox=\"0 0 960 540\">"
                                        "<rect x=\"2\" y=\"2\" width=\"956\" height=\"536\" fill=\"#c8d8e8\"/>";
    for (int i = 0; i < 600; ++i) {
        const int x = (i % 30) * 32, y = (i / 30) * 26;
        // Every fourth rect carries opacity 0.6, giving the see-through cells. Captions sit at y +
        // 25 with font size 11, reaching down toward the next row, which starts 26 lower.
        svg += QStringLiteral("<rect id=\"s%1\" x=\"%2\" y=\"%3\" width=\"30\" height=\"9\" fill=\"#33aa33\"%4/>"
                              "<text id=\"t%1\" x=\"%2\" y=\"%5\" font-size=\"11\">%6</text>")
                   .arg(i)
                   .arg(x)
                   .arg(y + 1)
                   .arg(i % 4 == 0 ? QStringLiteral(" opacity=\"0.6\"") : QString())
                   .arg(y + 25)
                   .arg(i * 7 % 1000)
                   .toUtf8();
    }
    svg += "</svg>";
    // 600 cells spread the changes over the whole drawing; 150 cells are the first 5 rows of 30. A
    // fresh view per case keeps the two cases independent.
    for (const auto &[name, cells] : {std::pair{"all over", 600}, std::pair{"the top rows", 150}}) {
        SCOPED_TRACE(name);
        SvgView view;
        view.resize(960, 540);
        ASSERT_TRUE(view.setSvgText(QString::fromUtf8(svg)));
        view.renderFrame();
        // Both counters are read after the first frame, so only growth caused by the changes is
        // measured.
        const int bases = view.renderer().baseRenderCount(), qtBands = view.renderer().qtHoleBandCount();
        for (int round = 0; round < 2; ++round) {
            // Round 0 changes the even cells and round 1 the odd ones, so every change is an
            // element's first, and each cell's shape and caption change together.
            for (int i = round; i < cells; i += 2) {
                view.setSvgProperty(PropertyKind::BrushColor, QStringLiteral("s%1").arg(i),
                                    QString::number(qint32(0xFF0000FFu + quint32(i) * 2654435761u % 0xFFFFFF)), false);
                view.setSvgProperty(PropertyKind::TextCaption, QStringLiteral("t%1").arg(i),
                                    QStringLiteral("%1").arg(i * 13 % 10000), false);
            }
            // A temporary label-only drawing is passed: only its name is read.
            expectLikePlain(view, {"first changes by Qt", {960, 540}, "", {}}, QStringLiteral("round%1").arg(round));
        }
        // No new base render after any of the rounds, while Qt must have drawn more hole bands
        // than after the first frame.
        EXPECT_EQ(view.renderer().baseRenderCount(), bases);
        EXPECT_GT(view.renderer().qtHoleBandCount(), qtBands);
    }
}

// Holes among leaves Qt does not draw (gradient fills, markers, a picture) are drawn by Qt
// with those leaves drawn by librsvg alone and blended in paint order; a leaf under a
// translucent group cannot be drawn alone, and its band goes to librsvg whole.
TEST(SvgFidelity, FirstChangesAmongLeavesOnlyLibrsvgDrawsKeepPaintOrder)
{
    // A gradient and a marker that only librsvg draws. The marker has no viewBox, so its circle is
    // drawn in marker units.
    const QByteArray defs = "<defs><linearGradient id=\"g1\"><stop offset=\"0\" stop-color=\"#ccc\"/>"
                            "<stop offset=\"1\" stop-color=\"#446\"/></linearGradient>"
                            "<marker id=\"m\" markerWidth=\"4\" markerHeight=\"4\" refX=\"2\" refY=\"2\">"
                            "<circle cx=\"2\" cy=\"2\" r=\"2\" fill=\"#a00\"/></marker></defs>";
    // Builds the same 300 cells with or without opacity 0.7 on the shifted group that holds them
    // all.
    auto drawing = [&](bool translucentGroup) {
        QByteArray svg = QByteArray(head) + "width=\"960\" height=\"400\" viewBox=\"0 0 960 400\">" + defs +
                         "<g transform=\"translate(0,3)\"" + (translucentGroup ? " opacity=\"0.7\"" : "") + ">";
        for (int i = 0; i < 300; ++i) {
            // 10 rows of 30 cells, 36 high. Cell 9 sits at x 288, y 0: its gradient circle is
            // centred at (308, 8) and its marked line runs from (289, 22) to (309, 22), across the
            // caption whose baseline is y 26.
            const int x = (i % 30) * 32, y = (i / 30) * 36;
            // Gradient circles overlap the cell beside them; every ninth cell has a marked
            // line across its caption.
            svg += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"9\" fill=\"url(#g1)\" stroke=\"#222\"/>"
                                  "<rect id=\"s%3\" x=\"%4\" y=\"%5\" width=\"22\" height=\"9\" fill=\"#33aa33\"/>"
                                  "<text id=\"t%3\" x=\"%4\" y=\"%6\" font-size=\"11\">%7</text>%8")
                       .arg(x + 20)
                       .arg(y + 8)
                       .arg(i)
                       .arg(x + 2)
                       .arg(y + 2)
                       .arg(y + 26)
                       .arg(i * 7 % 1000)
                       .arg(i % 9 == 0 ? QStringLiteral("<path d=\"M %1,%2 h 20\" stroke=\"#06c\" "
                                                        "marker-end=\"url(#m)\"/>")
                                             .arg(x + 1)
                                             .arg(y + 22)
                                       : QString())
                       .toUtf8();
        }
        return svg + "</g></svg>";
    };
    // Each case loads its own view, so counters and caches from the plain case do not reach the
    // translucent one.
    for (const bool translucentGroup : {false, true}) {
        SCOPED_TRACE(translucentGroup ? "under a translucent group" : "plain groups");
        SvgView view;
        view.resize(960, 400);
        ASSERT_TRUE(view.setSvgText(QString::fromUtf8(drawing(translucentGroup))));
        view.renderFrame();
        const int bases = view.renderer().baseRenderCount(), qtBands = view.renderer().qtHoleBandCount();
        for (int round = 0; round < 2; ++round) {
            // Round 0 changes the even cells and round 1 the odd ones; each cell's rect colour and
            // caption change together for the first time.
            for (int i = round; i < 300; i += 2) {
                view.setSvgProperty(PropertyKind::BrushColor, QStringLiteral("s%1").arg(i),
                                    QString::number(qint32(0xFF0000FFu + quint32(i) * 2654435761u % 0xFFFFFF)), false);
                view.setSvgProperty(PropertyKind::TextCaption, QStringLiteral("t%1").arg(i),
                                    QStringLiteral("%1").arg(i * 13 % 10000), false);
            }
            expectLikePlain(view, {"first changes among librsvg's leaves", {960, 400}, "", {}},
                            QStringLiteral("round%1").arg(round));
        }
        // The base render count must hold in both cases. Growth of Qt hole bands is required only
        // without the translucent group, where cells are not handed to librsvg whole.
        EXPECT_EQ(view.renderer().baseRenderCount(), bases);
        if (!translucentGroup)
            EXPECT_GT(view.renderer().qtHoleBandCount(), qtBands);
    }
}

// The base under a first change is drawn anew by Qt straight into the base; a shape under
// an element opacity there still has its fill and stroke composed together first.
TEST(SvgFidelity, FirstChangesOverTranslucentShapesKeepTheirOpacity)
{
    // 40 cells, 10 per row, 48 apart, form four rows. The lowest rect ends at y 144 + 6 + 30 =
    // 180, inside the 200-high view.
    QByteArray svg = QByteArray(head) + "width=\"480\" height=\"200\" viewBox=\"0 0 480 200\">";
    for (int i = 0; i < 40; ++i) {
        // Cell i = 13 has its rect at (148, 54) and its caption at (150, 76) reading "481", i.e.
        // 13*37 mod 1000.
        const int x = (i % 10) * 48, y = (i / 10) * 48;
        // Thick strokes over the fill: drawn one over the other at full opacity, the
        // overlap would show darker than librsvg's.
        svg += QStringLiteral("<rect id=\"s%1\" x=\"%2\" y=\"%3\" width=\"40\" height=\"30\" fill=\"#2060d0\" "
                              "stroke=\"#d02020\" stroke-width=\"6\" opacity=\"0.5\"/>"
                              "<text id=\"t%1\" x=\"%4\" y=\"%5\" font-size=\"16\">%6</text>")
                   .arg(i)
                   .arg(x + 4)
                   .arg(y + 6)
                   .arg(x + 6)
                   .arg(y + 28)
                   .arg(i * 37 % 1000)
                   .toUtf8();
    }
    svg += "</svg>";
    SvgView view;
    view.resize(480, 200);
    ASSERT_TRUE(view.setSvgText(QString::fromUtf8(svg)));
    view.renderFrame();
    const int bases = view.renderer().baseRenderCount(), qtBands = view.renderer().qtHoleBandCount();
    // Only the even cells' captions change, 20 in all, e.g. t2 becomes "182". The translucent
    // rects underneath are not written, so they must come out of the rebuilt base unchanged.
    for (int i = 0; i < 40; i += 2)
        view.setSvgProperty(PropertyKind::TextCaption, QStringLiteral("t%1").arg(i), QStringLiteral("%1").arg(i * 91),
                            false);
    // Compared against librsvg's picture of the serialized document, where each rect's fill and
    // stroke are combined before opacity 0.5 applies.
    expectLikePlain(view, {"translucent under first changes", {480, 200}, "", {}}, QStringLiteral("changed"));
    EXPECT_EQ(view.renderer().baseRenderCount(), bases);
    // The captions must have been handled by Qt hole bands without a new base render.
    EXPECT_GT(view.renderer().qtHoleBandCount(), qtBands);
}
