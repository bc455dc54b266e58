#include "SvgTestUtil.h"
#include "platform/svgengine/SvgRenderer.h"
#include "platform/svgengine/SvgShapePainter.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace svgengine;

namespace {

QByteArray page(const QString &body)
{
    return (QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"120\">") + body +
            QStringLiteral("</svg>"))
        .toUtf8();
}

// The shape drawn by QPainter over white, the whole page at the given scale.
QImage viaShapePath(const QByteArray &svg, double scale, bool *read)
{
    SvgDocument doc;
    EXPECT_TRUE(doc.loadFromBytes(svg));
    const QSize size(int(200 * scale), int(120 * scale));
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    SimpleShape s;
    *read = shapepath::read(doc, doc.findById(QStringLiteral("s")), QTransform::fromScale(scale, scale), &s);
    if (!*read)
        return img;
    QImage sprite;
    QPoint pos;
    shapepath::paint(s, QRect(QPoint(0, 0), size), &sprite, &pos);
    QPainter(&img).drawImage(pos, sprite);
    return img;
}

// The same page as librsvg draws it, and a page with nothing drawn, to compare with.
QImage viaLibrsvg(const QByteArray &svg, const QImage &like, double scale)
{
    return SvgRenderer::renderText(svg, like.size(), QTransform::fromScale(scale, scale), Qt::white,
                                   {true, false, false}, QSizeF(200, 120));
}

QImage blank(const QImage &like)
{
    QImage white(like.size(), like.format());
    white.fill(Qt::white);
    return white;
}

} // namespace

// Simple shapes look as librsvg draws them: edge pixels may differ by a few grey levels
// (the two rasterisers cover pixels a little differently), nothing more.
TEST(ShapePath, MatchesLibrsvgWithinATolerance)
{
    struct Case {
        const char *name;
        const char *body;
        double scale;
        // Mean grey difference over painted pixels: a stroke of a pixel or less is all edge.
        double meanDiff = 3.0;
    } cases[] = {
        {"rect with stroke",
         "<rect id='s' x='10.5' y='10.25' width='80' height='40' style='fill:#33aa33;stroke:#000;stroke-width:0.8'/>",
         1.6},
        {"rounded rect",
         "<rect id='s' x='20' y='20' width='120' height='60' rx='12' fill='#cc3333' stroke='navy' stroke-width='3'/>",
         1},
        {"circle, scaled", "<circle id='s' cx='60' cy='50' r='30' style='fill:#0055aa;stroke:#202020;stroke-width:2'/>",
         1.3},
        {"ellipse with opacities",
         "<ellipse id='s' cx='100' cy='60' rx='80' ry='30' fill='#f80' fill-opacity='0.5' stroke='#000' "
         "stroke-width='2'/>",
         1},
        {"line with round caps",
         "<line id='s' x1='10' y1='10' x2='180' y2='100' stroke='#800' stroke-width='6' stroke-linecap='round'/>", 1},
        {"polyline, miter joins",
         "<polyline id='s' points='10,100 60,20 110,100 160,20' fill='none' stroke='#000' stroke-width='5'/>", 1},
        {"polygon even-odd",
         "<polygon id='s' points='100,10 40,110 190,40 10,40 160,110' fill='#0a0' fill-rule='evenodd'/>", 1},
        {"curves, relative and smooth",
         "<path id='s' d='m 10,60 c 20,-50 60,-50 80,0 s 60,50 80,0 q 10,-30 20,0 t 0,30 z' "
         "style='fill:#ddd;stroke:#333;stroke-width:1.5;stroke-linejoin:round'/>",
         1.2},
        {"dashed path",
         "<path id='s' d='M 10,60 H 190 V 110' "
         "style='fill:none;stroke:#000;stroke-width:2;stroke-dasharray:8,4;stroke-dashoffset:3'/>",
         1},
        {"opacity and transforms from groups",
         "<g transform='translate(20,10) rotate(20)' style='fill:#0000ff;stroke:#f00'>"
         "<g transform='scale(1.5,0.8)'><rect id='s' x='10' y='10' width='50' height='40' opacity='0.6' "
         "stroke-width='4'/></g></g>",
         1},
        {"1-px stroke on whole pixels",
         "<rect id='s' x='10' y='10' width='80' height='40' fill='none' stroke='#000' stroke-width='1'/>", 1},
        {"1-px stroke on half pixels",
         "<rect id='s' x='10.5' y='10.5' width='80' height='40' fill='#ff0' stroke='#000' stroke-width='1'/>", 1},
        {"thin diagonals",
         "<polyline id='s' points='10,10 190,100 20,110' fill='none' stroke='#000' stroke-width='1'/>", 1, 7},
        {"hairline scaled down", "<line id='s' x1='10' y1='100' x2='190' y2='20' stroke='#000' stroke-width='1.5'/>",
         0.6, 7},
        {"closed path with round caps and joins",
         "<path id='s' d='M 20,20 L 100,20 L 60,80 Z' fill='none' stroke='#000' stroke-width='10' "
         "stroke-linecap='round' stroke-linejoin='round'/>",
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray svg = page(QString::fromUtf8(c.body));
        bool read = false;
        const QImage ours = viaShapePath(svg, c.scale, &read);
        ASSERT_TRUE(read);
        const QImage ref = viaLibrsvg(svg, ours, c.scale);
        const QImage white = blank(ours);
        EXPECT_GT(svgtest::differingPixels(ours, white), 50); // something was drawn
        // Edge pixels differ a little; no pixel is wrong by much.
        EXPECT_LE(svgtest::differingPixels(ours, ref, 40), 6);
        long sum = 0, ink = 0, paintOurs = 0, paintRef = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                const QRgb p = ours.pixel(x, y), q = ref.pixel(x, y);
                paintOurs += 255 - qGray(p);
                paintRef += 255 - qGray(q);
                if (p == q && qGray(p) > 250)
                    continue;
                ++ink;
                sum += std::abs(qGray(p) - qGray(q));
            }
        EXPECT_LT(double(sum) / std::max(1L, ink), c.meanDiff); // the same shape in the same place
        // As much paint: no thinner lines, no corners left out.
        EXPECT_NEAR(double(paintOurs) / std::max(1L, paintRef), 1.0, 0.02);
    }
}

// A rectangle's fill that lands on pixel edges is filled as whole pixels, without tracing
// an outline: the same pixels as librsvg's, colour for colour, and not one more. Near
// misses of a pixel edge are traced as before.
TEST(ShapePath, RectanglesOnPixelEdgesFillTheSamePixelsAsLibrsvg)
{
    struct Case {
        const char *name;
        const char *body;
        double scale;
        int tolerance; // grey levels: whole pixels give librsvg's colour, rounding aside
    } cases[] = {
        {"opaque", "<rect id='s' x='10' y='20' width='30' height='8' fill='#33aa33'/>", 1, 1},
        {"translucent fill", "<rect id='s' x='10' y='20' width='30' height='8' fill='#c04000' fill-opacity='0.4'/>", 1,
         1},
        {"scaled onto whole pixels", "<rect id='s' x='5' y='10' width='15' height='4' fill='navy'/>", 2, 1},
        {"moved by groups",
         "<g transform='translate(7,3)'><g transform='scale(2)'><rect id='s' x='1' y='2' width='10' height='5' "
         "fill='#808'/></g></g>",
         1, 1},
        {"half-pixel edges, traced", "<rect id='s' x='10.5' y='20' width='30' height='8.5' fill='#33aa33'/>", 1, 40},
        {"rotated, traced", "<rect id='s' x='40' y='20' width='30' height='8' fill='#33aa33' transform='rotate(30)'/>",
         1, 40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray svg = page(QString::fromUtf8(c.body));
        bool read = false;
        const QImage ours = viaShapePath(svg, c.scale, &read);
        ASSERT_TRUE(read);
        const QImage ref = viaLibrsvg(svg, ours, c.scale);
        const QImage white = blank(ours);
        EXPECT_GT(svgtest::differingPixels(ours, white, 0), 20);
        EXPECT_EQ(svgtest::differingPixels(ours, ref, c.tolerance), 0);
        if (c.tolerance > 1)
            continue;
        // Whole pixels: not a pixel painted outside librsvg's.
        for (int y = 0; y < ours.height(); ++y) {
            for (int x = 0; x < ours.width(); ++x) {
                if (ref.pixel(x, y) == white.pixel(x, y)) {
                    ASSERT_EQ(ours.pixel(x, y), white.pixel(x, y)) << x << "," << y;
                }
            }
        }
    }
}

// Whatever QPainter cannot draw as librsvg would is left to librsvg.
TEST(ShapePath, LeavesEverythingElseToLibrsvg)
{
    const char *bodies[] = {
        "<defs><linearGradient id='g'><stop offset='0' stop-color='red'/></linearGradient></defs><rect id='s' "
        "width='9' height='9' fill='url(#g)'/>",
        "<path id='s' d='M 10,10 A 20,20 0 0 1 50,50' stroke='#000'/>",
        "<rect id='s' width='50%' height='9'/>",
        "<rect id='s' class='on' width='9' height='9'/>",
        "<g opacity='0.5'><rect id='s' width='9' height='9'/></g>",
        "<rect id='s' width='9' height='9' style='filter:url(#f)'/>",
        "<path id='s' d='M 0,0 L 9,9' style='stroke:#000;marker-end:url(#m)'/>",
        "<circle id='s' r='9' cx='9' cy='9' stroke='#000' stroke-dasharray='2'/>",
        "<rect id='s' width='9' height='9' fill='currentColor'/>",
        "<rect id='s' width='9' height='9' style='mix-blend-mode:multiply'/>",
        "<switch><rect id='s' width='9' height='9'/></switch>",
        "<rect id='s' width='9' height='9' style='fill:#f00 !important'/>",
        "<rect id='s' width='9' height='9' fill='#f00' stroke='#000' stroke-opacity='0.5'/>",
        "<circle id='s' r='20' cx='30' cy='30' fill='#f00' stroke='#000' stroke-width='4'/>",
        "<polygon id='s' points='10,10 100,10 50,80 70' fill='#0a0'/>",
        // A subpath without length gets a cap from cairo, none from Qt.
        "<path id='s' d='M 20,20 L 100,20 L 60,80 Z M 150,50 Z' fill='none' stroke='#000' stroke-width='10' "
        "stroke-linecap='round'/>",
        "<path id='s' d='M 20,20 H 100 M 150,50 L 150,50' stroke='#000' stroke-width='10' stroke-linecap='square'/>",
        "<line id='s' x1='50' y1='50' x2='50' y2='50' stroke='#000' stroke-width='10' stroke-linecap='round'/>",
    };
    for (const char *b : bodies) {
        SvgDocument doc;
        ASSERT_TRUE(doc.loadFromBytes(page(QString::fromUtf8(b))));
        SimpleShape s;
        EXPECT_FALSE(shapepath::read(doc, doc.findById(QStringLiteral("s")), QTransform(), &s)) << b;
    }
}
