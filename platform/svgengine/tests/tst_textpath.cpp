/*
 * Checks the plain text path against librsvg. Each case loads a small page, reads the element with
 * id "t" into a SimpleText under a scale, paints it as a sprite over white, and compares the
 * result pixel by pixel with librsvg's render of the same page. One test lists texts that read
 * must refuse, and one shows that a substituted face is either painted or refused. The last drives
 * a view through changing captions, comparing each frame with a full render of the serialized
 * document and checking the render counters.
 */
#include "SvgTestUtil.h"
#include "platform/svgengine/SvgTextPainter.h"
#include "platform/svgengine/SvgView.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace svgengine;

namespace {

// Wraps a body in a 240 by 80 root that declares the sodipodi namespace, so the sodipodi:role
// attributes in the cases parse; each test's image size is this page size times its scale.
QByteArray page(const QString &body)
{
    return (QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                           "xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\" "
                           "width=\"240\" height=\"80\">") +
            body + QStringLiteral("</svg>"))
        .toUtf8();
}

// Result of compare: only pixel pairs counted as ink feed the maximum and the mean, so untouched
// white background cannot dilute the mean.
struct Difference {
    int maxChannel = 0;   // largest difference of one channel
    double meanOnInk = 0; // mean grey difference over pixels either image paints
    int ink = 0;
};

// Walks a's grid, so b must be at least as large as a. A pair is skipped only when the pixels are
// equal and grey is above 250. Identical white pixels drop out, but identical black glyph pixels
// still count as ink with zero difference. For example, 100 ink pixels whose grey differences sum
// to 300 give a meanOnInk of 3.
Difference compare(const QImage &a, const QImage &b)
{
    Difference d;
    long sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (p == q && qGray(p) > 250)
                continue;
            ++d.ink;
            // Takes the worst single colour channel, so a colour shift that grey would hide still
            // shows up here.
            d.maxChannel = std::max({d.maxChannel, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                     std::abs(qBlue(p) - qBlue(q))});
            sum += std::abs(qGray(p) - qGray(q));
        }
    // With no ink the mean stays 0 instead of dividing by zero, which is why callers check ink
    // separately.
    d.meanOnInk = d.ink ? double(sum) / d.ink : 0;
    return d;
}

// The text drawn by the plain path over white, the whole page at the given scale.
QImage viaTextPath(const QByteArray &svg, double scale, bool *read)
{
    SvgDocument doc;
    EXPECT_TRUE(doc.loadFromBytes(svg));
    // The int conversion truncates: scale 0.8 gives 192 by 64, and scale 1.3 gives 312 by 104.
    const QSize size(int(240 * scale), int(80 * scale));
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    SimpleText st;
    *read = textpath::read(doc, doc.findById(QStringLiteral("t")), QTransform::fromScale(scale, scale), &st);
    // A refused text leaves the page white; the caller's ASSERT_TRUE on read then stops the case
    // before any comparison.
    if (!*read)
        return img;
    QImage sprite;
    QPoint pos;
    // paint returns a sprite together with its top-left position inside the clip rectangle, so
    // only the sprite's area is drawn onto the page.
    EXPECT_TRUE(textpath::paint(st, QRect(QPoint(0, 0), size), &sprite, &pos));
    QPainter(&img).drawImage(pos, sprite);
    return img;
}

} // namespace

// Plain texts look as librsvg draws them: same place, same face, glyph edges within a few
// grey levels (both fill unhinted outlines; their antialiasing differs slightly).
TEST(TextPath, MatchesLibrsvgWithinATolerance)
{
    struct Case {
        const char *name;
        const char *body;
        double scale;
    } cases[] = {
        {"small digits scaled down",
         "<text id='t' x='10' y='30' style='font-size:7px;font-family:sans-serif;fill:#000000'>"
         "<tspan sodipodi:role='line' x='10' y='30'>1234</tspan></text>",
         0.8},
        {"Cyrillic, kerning pairs",
         "<text id='t' x='10' y='40' style='font-size:14px;font-family:sans-serif;fill:#000080'>"
         "Q1 ВКЛ AVTo Wa</text>",
         1},
        {"bold, scaled up",
         "<text id='t' x='10' y='40' style='font-size:16px;font-weight:bold;font-family:sans-serif;fill:#aa0000'>"
         "Авария 110 кВ</text>",
         1.3},
        {"italic serif",
         "<text id='t' x='10' y='40' style='font-size:15px;font-style:italic;font-family:serif'>Texture Wave</text>",
         1},
        {"anchors per line",
         "<text id='t' xml:space='preserve' style='font-size:10px;font-family:DejaVu "
         "Sans;text-anchor:middle;fill:#008000'>"
         "<tspan sodipodi:role='line' x='120' y='20'>по центру</tspan>"
         "<tspan sodipodi:role='line' x='230' y='40' style='text-anchor:end'>end №5</tspan></text>",
         1},
        {"inherited from groups, rotated",
         "<g style='font-family:sans-serif;font-size:12px' transform='translate(20,10)'>"
         "<g style='fill:#0000ff;fill-opacity:0.5'><text id='t' x='30' y='30' transform='rotate(-15 30 30)'>"
         "Rotated 45°</text></g></g>",
         1},
        {"Inkscape's neutral properties",
         "<text id='t' x='5' y='50' style='font-style:normal;font-variant:normal;font-weight:normal;"
         "font-stretch:normal;font-size:12px;line-height:1.25;font-family:sans-serif;"
         "-inkscape-font-specification:sans-serif;letter-spacing:0px;word-spacing:0px;"
         "fill:#000000;fill-opacity:1;stroke:none;stroke-width:0.26'>U=10,5 кВ</text>",
         1.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray svg = page(QString::fromUtf8(c.body));
        bool read = false;
        const QImage ours = viaTextPath(svg, c.scale, &read);
        ASSERT_TRUE(read);
        // The reference is rendered at the same size and scale, over white, for the page's 240 by
        // 80 size, so both images share one pixel grid.
        const QImage ref = SvgRenderer::renderText(svg, ours.size(), QTransform::fromScale(c.scale, c.scale), Qt::white,
                                                   {true, false, false}, QSizeF(240, 80));
        const Difference d = compare(ours, ref);
        EXPECT_GT(d.ink, 20);        // something was drawn
        // Antialiasing differences stay small on average; a wrong face or a shifted baseline would
        // raise the mean well past 8 grey levels.
        EXPECT_LT(d.meanOnInk, 8.0); // the same glyphs in the same places
        // A pixel differing by more than 96 in one channel means a glyph edge is a whole pixel
        // off, not just shaded differently.
        EXPECT_LE(d.maxChannel, 96); // no glyph missing or shifted by a pixel
    }
}

// Whatever the plain path cannot draw as librsvg would is left to librsvg.
TEST(TextPath, LeavesEverythingElseToLibrsvg)
{
    const char *bodies[] = {
        "<text id='t' x='1' y='20' style='font-size:9px;font-family:sans-serif;stroke:#000000'>stroked</text>",
        "<defs><linearGradient id='g'><stop offset='0' stop-color='red'/></linearGradient></defs>"
        "<text id='t' x='1' y='20' style='font-size:9px;font-family:sans-serif;fill:url(#g)'>gradient</text>",
        "<text id='t' x='1' y='20' style='font-size:9px;font-family:sans-serif;letter-spacing:2px'>spaced</text>",
        "<text id='t' x='1 9 17' y='20' style='font-size:9px;font-family:sans-serif'>abc</text>",
        "<text id='t' x='1' y='20' dx='3' style='font-size:9px;font-family:sans-serif'>shifted</text>",
        "<text id='t' x='1' y='20' style='font-size:9px;font-family:sans-serif'>two  spaces</text>",
        "<text id='t' x='1' y='20' style='font-size:9px;font-family:serif'>ligature fi</text>",
        "<text id='t' x='1' y='20' style='font-size:9px;font-family:sans-serif'>שלום</text>",
        "<text id='t' x='1' y='20' style='font-size:2em;font-family:sans-serif'>relative size</text>",
        "<text id='t' x='1' y='20' style='font-size:9px;font-family:Arial, sans-serif'>family list</text>",
        "<text id='t' x='1' y='20' style='font-size:9px;font-family:sans-serif'>a<tspan "
        "style='font-weight:bold'>b</tspan></text>",
        "<text id='t' x='1' y='20' style='font-size:9px;font-family:sans-serif' class='c'>styled by CSS</text>",
        "<g style='filter:url(#f)'><text id='t' x='1' y='20' "
        "style='font-size:9px;font-family:sans-serif'>filtered</text></g>",
        "<text id='t' x='1' y='20' "
        "style='font-size:9px;font-family:sans-serif;text-decoration:underline'>underlined</text>",
    };
    // Each body carries exactly one feature that the plain path is expected to leave to librsvg,
    // such as a stroke, a gradient, spacing, per-glyph positions, a right-to-left script, a
    // relative size, a family list, a styled tspan, CSS, a filter or a decoration.
    for (const char *body : bodies) {
        SCOPED_TRACE(body);
        SvgDocument doc;
        ASSERT_TRUE(doc.loadFromBytes(page(QString::fromUtf8(body))));
        SimpleText st;
        EXPECT_FALSE(textpath::read(doc, doc.findById(QStringLiteral("t")), QTransform(), &st));
    }
}

// A family fontconfig does not have: it substitutes a face, and librsvg keeps the text.
TEST(TextPath, AFaceFontconfigWouldNotPickFallsBack)
{
    SvgDocument doc;
    ASSERT_TRUE(doc.loadFromBytes(
        page(QStringLiteral("<text id='t' x='1' y='20' "
                            "style='font-size:9px;font-family:NoSuchFamilyAnywhere;font-weight:bold'>x</text>"))));
    SimpleText st;
    // An unknown family passes read; whether the text is drawn is decided only when paint picks
    // the face.
    ASSERT_TRUE(textpath::read(doc, doc.findById(QStringLiteral("t")), QTransform(), &st));
    QImage sprite;
    QPoint pos;
    // Either Qt and fontconfig agree on the substitute, or the text is refused.
    if (textpath::paint(st, QRect(0, 0, 240, 80), &sprite, &pos))
        EXPECT_FALSE(sprite.isNull());
}

// In a view, changing captions go through the plain path and the frame still matches a
// full librsvg render; a text the path refuses is drawn by librsvg in the same frame.
TEST(TextPath, ViewFramesMatchAFullRender)
{
    // The widget is twice the page's 240 by 80 in each direction.
    SvgView view;
    view.resize(480, 160);
    ASSERT_TRUE(view.setSvgText(QString::fromUtf8(
        page(QStringLiteral("<rect x='0' y='0' width='240' height='80' style='fill:#ffffe0'/>"
                            "<text id='a' x='10' y='20' style='font-size:10px;font-family:sans-serif;fill:#000000'>"
                            "<tspan sodipodi:role='line' id='as' x='10' y='20'>0</tspan></text>"
                            "<text id='b' x='10' y='50' "
                            "style='font-size:10px;font-family:sans-serif;stroke:#ff0000;stroke-width:0.3'>0</text>"
                            "<rect x='8' y='12' width='6' height='3' style='fill:#00ff00'/>")))));
    // The first frame is rendered with the original "0" captions before any caption change.
    view.renderFrame();
    // The first caption is repeated so that the third frame can reuse an earlier plain-path
    // result.
    for (const char *caption : {"12.5 кВ", "Авария", "12.5 кВ"}) {
        view.setSvgProperty(PropertyKind::TextCaption, QStringLiteral("a"), QString::fromUtf8(caption), false);
        view.setSvgProperty(PropertyKind::TextCaption, QStringLiteral("b"), QString::fromUtf8(caption), false);
        // copy() keeps this frame as it is when the view renders again.
        const QImage frame = view.renderFrame().copy();
        // The reference serializes the document with the new captions and renders it at the view's
        // size, with the same document-to-device transform and the document's intrinsic size.
        const QImage full = SvgRenderer::renderText(view.document().serialize(nullptr, true), view.size(),
                                                    view.renderer().docPxToDevice(), Qt::white, {true, false, false},
                                                    view.document().intrinsicSize());
        const Difference d = compare(frame, full);
        EXPECT_LT(d.meanOnInk, 8.0) << caption;
        EXPECT_LE(d.maxChannel, 96) << caption;
        // The rectangle drawn over the text keeps its place on top.
        const QPoint over = view.rootToWidget().map(QPointF(11, 13.5)).toPoint();
        EXPECT_EQ(QColor(frame.pixel(over)), QColor(0, 255, 0));
    }
    // Text a reaches the plain path only for its two distinct captions.
    EXPECT_EQ(view.renderer().textPathRenderCount(), 2); // the third look came from the cache
    // Text b has a stroke, so read refuses it and librsvg draws it as its own unit in the frames.
    EXPECT_GE(view.renderer().librsvgUnitRenderCount(), 2);
}
