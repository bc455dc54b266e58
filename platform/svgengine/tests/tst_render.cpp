#include "SvgTestUtil.h"
#include "platform/svgengine/SvgEngine.h"
#include "platform/svgengine/SvgView.h"
#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <functional>
#include <gtest/gtest.h>

using namespace svgengine;
using svgtest::differingPixels;

namespace {

// librsvg's own rendering of text, mapped the way the view maps its document.
QImage plain(SvgView &view, const QByteArray &svg)
{
    return SvgRenderer::renderText(svg, view.size(), view.renderer().docPxToDevice(), Qt::white, {true, false, false},
                                   view.document().intrinsicSize());
}

// cells cells of a rectangle and a caption each, perRow to a row pitch apart, over a
// background; tail closes the drawing. Drawn through librsvg only, so frames compare exactly.
struct Grid {
    QSize size;
    QPoint origin;
    int cells, perRow, pitch, captionDy;
    QByteArray background, rect, tail;
};
void loadGrid(SvgView &view, const Grid &g)
{
    QByteArray svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                                    "viewBox=\"0 0 %1 %2\">")
                         .arg(g.size.width())
                         .arg(g.size.height())
                         .toUtf8() +
                     g.background;
    for (int i = 0; i < g.cells; ++i) {
        const int x = (i % g.perRow) * g.pitch + g.origin.x(), y = (i / g.perRow) * g.pitch + g.origin.y();
        svg += QStringLiteral("<rect id=\"s%1\" x=\"%2\" y=\"%3\" %4/>"
                              "<text id=\"t%1\" x=\"%2\" y=\"%5\" font-size=\"11\" fill=\"#000\">%1</text>")
                   .arg(i)
                   .arg(x)
                   .arg(y)
                   .arg(QString::fromUtf8(g.rect))
                   .arg(y + g.captionDy)
                   .toUtf8();
    }
    svg += g.tail + "</svg>";
    view.resize(g.size);
    view.renderer().setTextPathEnabled(false);
    view.setSvgText(QString::fromUtf8(svg));
    view.renderFrame();
}

struct ViewFixture : ::testing::Test {
    SvgView view;
    void SetUp() override
    {
        view.resize(400, 300);
        ASSERT_TRUE(view.setSvgFileName(svgtest::fixture(QStringLiteral("station.svg"))));
    }
};

} // namespace

TEST_F(ViewFixture, RendersWhatLibrsvgRendersOfTheFile)
{
    const QImage frame = view.renderFrame().copy();
    EXPECT_EQ(differingPixels(frame, plain(view, svgtest::readAll(svgtest::fixture(QStringLiteral("station.svg"))))),
              0);
    // Something was drawn: the red lamp's centre (root 60,40) is red.
    const QPoint lamp = view.rootToWidget().map(QPointF(60, 40)).toPoint();
    EXPECT_EQ(QColor(frame.pixel(lamp)), QColor(255, 0, 0));
    // The clone of a clone lands where its transforms put it (root 108,50).
    const QPoint brk3 = view.rootToWidget().map(QPointF(108, 50)).toPoint();
    EXPECT_EQ(QColor(frame.pixel(brk3)), QColor(0, 170, 0));
}

TEST_F(ViewFixture, ChangedElementsComposeLikeAFullRender)
{
    // Composition is compared exactly, so every unit goes through librsvg here; the
    // plain-text path has its own comparison with a tolerance.
    view.renderer().setTextPathEnabled(false);
    view.renderFrame();
    // The lamp lies under the half-transparent cover drawn after it; the clones follow
    // the breaker they copy.
    view.setSvgProperty(PropertyKind::BrushColor, QStringLiteral("lamp1"), QStringLiteral("-16711936"), false);
    view.setSvgProperty(PropertyKind::TextCaption, QStringLiteral("label1"), QStringLiteral("Q1 ВКЛ"), false);
    view.setSvgProperty(PropertyKind::BrushColor, QStringLiteral("breakerBody"), QStringLiteral("-65536"), false);
    view.setSvgProperty(PropertyKind::RotateAngle, QStringLiteral("arc1"), QStringLiteral("30"), false);
    view.setSvgProperty(PropertyKind::Visible, QStringLiteral("brk3"), QStringLiteral("True"), false);
    const QImage layered = view.renderFrame().copy();
    const int basesAfterFirst = view.renderer().baseRenderCount();
    EXPECT_EQ(differingPixels(layered, plain(view, view.document().serialize(nullptr, true))), 0);
    EXPECT_GE(view.renderer().unitCount(), 4);

    // Later changes of the same elements only redraw them.
    view.setSvgProperty(PropertyKind::BrushColor, QStringLiteral("lamp1"), QStringLiteral("-16776961"), false);
    view.setSvgProperty(PropertyKind::TextCaption, QStringLiteral("label1"), QStringLiteral("Q1 ОТКЛ длинный текст"),
                        false);
    view.setSvgProperty(PropertyKind::Visible, QStringLiteral("brk3"), QStringLiteral("False"), false);
    const QImage again = view.renderFrame().copy();
    EXPECT_EQ(view.renderer().baseRenderCount(), basesAfterFirst);
    EXPECT_EQ(differingPixels(again, plain(view, view.document().serialize(nullptr, true))), 0);

    // A blink goes back to a look drawn before: it comes from the cache, still right.
    view.setSvgProperty(PropertyKind::BrushColor, QStringLiteral("lamp1"), QStringLiteral("-16711936"), false);
    view.setSvgProperty(PropertyKind::Visible, QStringLiteral("brk3"), QStringLiteral("True"), false);
    const QImage back = view.renderFrame().copy();
    EXPECT_EQ(differingPixels(back, plain(view, view.document().serialize(nullptr, true))), 0);
    const QPoint lamp = view.rootToWidget().map(QPointF(64, 40)).toPoint();
    EXPECT_EQ(QColor(back.pixel(lamp)), QColor(0, 255, 0));
}

TEST_F(ViewFixture, AnElementChangingForTheFirstTimeRedrawsOnlyTheTilesBelowIt)
{
    view.renderer().setTextPathEnabled(false);
    view.renderFrame();
    const int bases = view.renderer().baseRenderCount();
    // The lamp lies under the cover; the first breaker is shown again by two clones.
    view.setSvgProperty(PropertyKind::BrushColor, QStringLiteral("lamp1"), QStringLiteral("-16776961"), false);
    view.setSvgProperty(PropertyKind::OffsetLeft, QStringLiteral("brk1"), QStringLiteral("3"), false);
    view.setSvgProperty(PropertyKind::RotateAngle, QStringLiteral("arc1"), QStringLiteral("30"), false);
    view.setSvgProperty(PropertyKind::TextCaption, QStringLiteral("label1"), QStringLiteral("Q1 ВКЛ"), false);
    const QImage frame = view.renderFrame().copy();
    EXPECT_EQ(view.renderer().baseRenderCount(), bases);
    EXPECT_GE(view.renderer().holeRenderCount(), 1);
    EXPECT_EQ(differingPixels(frame, plain(view, view.document().serialize(nullptr, true))), 0);
}

TEST(SvgViewDeclared, DeclaredElementsChangeWithoutRedrawingTheBase)
{
    SvgView view;
    view.resize(400, 300);
    view.renderer().setTextPathEnabled(false);
    view.setChangingElements({QStringLiteral("lamp1"), QStringLiteral("label1"), QStringLiteral("no-such-id")});
    ASSERT_TRUE(view.setSvgFileName(svgtest::fixture(QStringLiteral("station.svg"))));
    view.renderFrame();
    const int bases = view.renderer().baseRenderCount();
    EXPECT_GE(view.renderer().unitCount(), 2);
    view.setSvgProperty(PropertyKind::BrushColor, QStringLiteral("lamp1"), QStringLiteral("-16776961"), false);
    view.setSvgProperty(PropertyKind::TextCaption, QStringLiteral("label1"), QStringLiteral("Q1 ОТКЛ"), false);
    const QImage frame = view.renderFrame().copy();
    EXPECT_EQ(view.renderer().baseRenderCount(), bases);
    EXPECT_EQ(view.renderer().holeRenderCount(), 0);
    EXPECT_EQ(differingPixels(frame, plain(view, view.document().serialize(nullptr, true))), 0);
    // The declaration outlives a reload of the document.
    view.setSvgFileName(svgtest::fixture(QStringLiteral("station.svg")));
    view.renderFrame();
    EXPECT_GE(view.renderer().unitCount(), 2);
}

// A window loaded hidden keeps no parts for its changing elements until it is first drawn;
// what was written before shows in that first frame, and from it on the declared elements
// change without redrawing the base.
TEST(SvgViewDeclared, WritesBeforeTheFirstFrameShowInItAndThePartsStartThere)
{
    SvgView view;
    view.resize(400, 300);
    view.renderer().setTextPathEnabled(false);
    view.setChangingElements({QStringLiteral("lamp1"), QStringLiteral("label1")});
    ASSERT_TRUE(view.setSvgFileName(svgtest::fixture(QStringLiteral("station.svg"))));
    EXPECT_TRUE(
        view.setSvgProperty(PropertyKind::BrushColor, QStringLiteral("lamp1"), QStringLiteral("-65536"), false));
    EXPECT_TRUE(
        view.setSvgProperty(PropertyKind::TextCaption, QStringLiteral("label1"), QStringLiteral("Q1 ВКЛ"), false));
    EXPECT_TRUE(view.setSvgProperty(PropertyKind::Visible, QStringLiteral("cover"), QStringLiteral("False"), false));
    EXPECT_EQ(view.renderer().unitCount(), 0);
    const QImage first = view.renderFrame().copy();
    EXPECT_GE(view.renderer().unitCount(), 2);
    EXPECT_EQ(differingPixels(first, plain(view, view.document().serialize(nullptr, true))), 0);
    const int bases = view.renderer().baseRenderCount();
    view.setSvgProperty(PropertyKind::BrushColor, QStringLiteral("lamp1"), QStringLiteral("-16776961"), false);
    view.setSvgProperty(PropertyKind::TextCaption, QStringLiteral("label1"), QStringLiteral("Q1 ОТКЛ"), false);
    const QImage next = view.renderFrame().copy();
    EXPECT_EQ(view.renderer().baseRenderCount(), bases);
    EXPECT_EQ(view.renderer().holeRenderCount(), 0);
    EXPECT_EQ(differingPixels(next, plain(view, view.document().serialize(nullptr, true))), 0);
    // A document loaded again starts over: its parts wait for its own first frame.
    ASSERT_TRUE(view.setSvgFileName(svgtest::fixture(QStringLiteral("station.svg"))));
    EXPECT_EQ(view.renderer().unitCount(), 0);
    view.renderFrame();
    EXPECT_GE(view.renderer().unitCount(), 2);
}

TEST_F(ViewFixture, ADefinitionChangeRedrawsEverything)
{
    view.renderFrame();
    const int bases = view.renderer().baseRenderCount();
    view.setSvgProperty(PropertyKind::BrushGradientColor, QStringLiteral("bus"), QStringLiteral("-65536"), false);
    view.renderFrame();
    // The gradient's stops are shared definitions: the bus was redrawn through them.
    const QImage frame = view.renderFrame().copy();
    EXPECT_EQ(differingPixels(frame, plain(view, view.document().serialize(nullptr, true))), 0);
    EXPECT_GE(view.renderer().baseRenderCount(), bases);
}

TEST_F(ViewFixture, HitOrderIsElementThenAncestorsWithIds)
{
    view.renderFrame();
    struct Case {
        QPointF root;
        QStringList ids;
    } cases[] = {
        {{64, 40}, {"lamp1", "bay1", "layer1"}},
        {{55, 40}, {"cover", "layer1"}},        // the cover lies over the lamp
        {{28, 40}, {"brk1", "bay1", "layer1"}}, // a clone answers as itself
        {{108, 50}, {"brk3", "layer1"}},
        {{67, 33.5}, {}}, // inside the lamp's box, outside its circle
        {{70, 125}, {}},  // a hidden element is not hit
        {{5, 137}, {"dup", "layer1"}},
    };
    for (const auto &c : cases) {
        const QPointF p = view.rootToWidget().map(c.root);
        EXPECT_EQ(view.hitTest(p), c.ids) << c.root.x() << "," << c.root.y();
    }
    const QPointF text = view.rootToWidget().map(QPointF(23, 61));
    EXPECT_EQ(view.hitTest(text).value(0), QStringLiteral("label1"));
}

TEST_F(ViewFixture, PrintsToPdfAndImages)
{
    const QString dir = testenv::makeTempDir();
    QString error;
    EXPECT_TRUE(view.printView(true, dir + QStringLiteral("/all.pdf"), &error)) << error.toStdString();
    EXPECT_TRUE(svgtest::readAll(dir + QStringLiteral("/all.pdf")).startsWith("%PDF"));
    EXPECT_TRUE(view.printView(false, dir + QStringLiteral("/shown.png"), &error));
    QImage shown(dir + QStringLiteral("/shown.png"));
    EXPECT_EQ(shown.size(), view.size());
    EXPECT_TRUE(view.printView(true, dir + QStringLiteral("/all.png"), &error));
    EXPECT_EQ(QImage(dir + QStringLiteral("/all.png")).size(), QSize(400, 300));
    EXPECT_FALSE(view.printView(true, QStringLiteral("/nonexistent/dir/x.png"), &error));
}

TEST(SvgViewStyleSheets, HitTestingSeesTheStyleSheet)
{
    SvgView view;
    view.resize(100, 100);
    ASSERT_TRUE(view.setSvgText(
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
                       "<style>#gone { display: none } .ghost { fill: none; stroke: none }</style>"
                       "<rect id=\"under\" width=\"100\" height=\"100\" fill=\"#00f\"/>"
                       "<rect id=\"gone\" x=\"10\" y=\"10\" width=\"30\" height=\"30\" fill=\"#f00\"/>"
                       "<rect id=\"ghost\" class=\"ghost\" x=\"60\" y=\"60\" width=\"30\" height=\"30\"/></svg>")));
    view.renderFrame();
    EXPECT_EQ(view.hitTest(QPointF(25, 25)), QStringList{QStringLiteral("under")});
    EXPECT_EQ(view.hitTest(QPointF(75, 75)), QStringList{QStringLiteral("under")});
}

TEST(SvgViewHoles, ManyFirstChangesAcrossTheDrawingComposeLikeAFullRender)
{
    // A grid over a background that spans it, neighbours overlapping a little: the first
    // change of many cells at once redraws the base under them in bands, each band from a
    // document of its own.
    SvgView view;
    loadGrid(view, {QSize(640, 400), QPoint(6, 8), 240, 20, 32, 24,
                    "<rect x=\"4\" y=\"4\" width=\"632\" height=\"392\" fill=\"#ddeeff\" stroke=\"#333\"/>",
                    "width=\"34\" height=\"12\" fill=\"#33aa33\" opacity=\"0.8\"", ""});
    const int bases = view.renderer().baseRenderCount();
    for (int round = 0; round < 2; ++round) {
        for (int i = round; i < 240; i += 2) {
            view.setSvgProperty(PropertyKind::BrushColor, QStringLiteral("s%1").arg(i),
                                QString::number(qint32(0xFF0000FFu + quint32(i))), false);
            view.setSvgProperty(PropertyKind::TextCaption, QStringLiteral("t%1").arg(i),
                                QStringLiteral("№%1").arg(i * 3), false);
        }
        const QImage frame = view.renderFrame().copy();
        EXPECT_EQ(view.renderer().baseRenderCount(), bases);
        EXPECT_EQ(view.renderer().holeRenderCount(), round + 1);
        EXPECT_EQ(differingPixels(frame, plain(view, view.document().serialize(nullptr, true))), 0)
            << "round " << round;
    }
}

TEST(SvgViewAlone, ChangesThatTouchNothingElseAreRedrawnInPlaceLikeAFullRender)
{
    // Cells apart from each other, and one pair that overlaps: changes of the first are
    // redrawn in place, the pair's through its tiles; every frame matches a full render.
    SvgView view;
    loadGrid(view,
             {QSize(480, 320), QPoint(4, 6), 60, 10, 48, 30,
              "<rect x=\"0\" y=\"0\" width=\"480\" height=\"320\" fill=\"#f0f4f8\"/>",
              "width=\"30\" height=\"12\" fill=\"#33aa33\" stroke=\"#222\"",
              "<rect id=\"under\" x=\"200\" y=\"296\" width=\"40\" height=\"16\" fill=\"#c33\"/>"
              "<rect id=\"over\" x=\"220\" y=\"300\" width=\"40\" height=\"16\" fill=\"#33c\" opacity=\"0.6\"/>"});
    auto expectFullRender = [&](const char *what) {
        const QImage frame = view.renderFrame().copy();
        EXPECT_EQ(differingPixels(frame, plain(view, view.document().serialize(nullptr, true))), 0) << what;
    };
    auto colourAll = [&](quint32 base) {
        for (int i = 0; i < 60; ++i) {
            view.setSvgProperty(PropertyKind::BrushColor, QStringLiteral("s%1").arg(i),
                                QString::number(qint32(base + quint32(i) * 77)), false);
            view.setSvgProperty(PropertyKind::TextCaption, QStringLiteral("t%1").arg(i),
                                QStringLiteral("%1").arg(i * 7 + int(base % 5)), false);
        }
        view.setSvgProperty(PropertyKind::BrushColor, QStringLiteral("under"), QString::number(qint32(base)), false);
        view.setSvgProperty(PropertyKind::BrushColor, QStringLiteral("over"), QString::number(qint32(base + 99)),
                            false);
    };
    colourAll(0xFF102030u);
    expectFullRender("first changes");
    const int alone = view.renderer().aloneDrawCount();
    colourAll(0xFF405060u);
    expectFullRender("second changes");
    EXPECT_GE(view.renderer().aloneDrawCount() - alone, 100); // the cells, not the pair
    // Moved, hidden and shown again: old and new places both redrawn.
    for (int i = 0; i < 60; i += 3)
        view.setSvgProperty(PropertyKind::OffsetLeft, QStringLiteral("s%1").arg(i), QStringLiteral("6"), false);
    for (int i = 1; i < 60; i += 3)
        view.setSvgProperty(PropertyKind::Visible, QStringLiteral("t%1").arg(i), QStringLiteral("False"), false);
    expectFullRender("moved and hidden");
    for (int i = 1; i < 60; i += 3)
        view.setSvgProperty(PropertyKind::Visible, QStringLiteral("t%1").arg(i), QStringLiteral("True"), false);
    view.setSvgProperty(PropertyKind::OffsetLeft, QStringLiteral("over"), QStringLiteral("-30"), false);
    expectFullRender("shown again, the pair moved");
    // The sprites' places are kept between frames: another size must not leave them behind.
    {
        const QSize before = view.size();
        view.resize(560, 360);
        QResizeEvent resized(view.size(), before); // a hidden widget gets it only when shown
        QCoreApplication::sendEvent(&view, &resized);
    }
    colourAll(0xFF708090u);
    expectFullRender("resized");
    colourAll(0xFF8090A0u);
    expectFullRender("changed again after the resize");
}

TEST(SvgViewUnsureBoxes, FirstChangesOfElementsWithoutASureBoxRedrawOnlyWhatTheyCovered)
{
    // Elements whose box the tree cannot bound (position lists, font-relative and
    // percentage lengths, markers that overflow, a group changed with its content, a clone
    // of such a text, motion): each first change, undeclared, redraws only the pixels its
    // old look covered, measured from that look, and the frame stays librsvg's.
    SvgView view;
    view.resize(400, 300);
    view.renderer().setTextPathEnabled(false);
    ASSERT_TRUE(view.setSvgText(QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"400\" "
        "height=\"300\" viewBox=\"0 0 400 300\"><defs><marker id=\"dot\" overflow=\"visible\" markerWidth=\"4\" "
        "markerHeight=\"4\"><circle r=\"9\" fill=\"#c0c\"/></marker></defs>"
        "<rect x=\"0\" y=\"0\" width=\"400\" height=\"300\" fill=\"#eef4ff\"/>"
        "<text id=\"list\" x=\"20 34 48 62\" y=\"40\" font-size=\"16\" fill=\"#222\">ABCD</text>"
        "<rect id=\"em\" x=\"8em\" y=\"1em\" width=\"5em\" height=\"2em\" font-size=\"12\" fill=\"#3a3\"/>"
        "<rect id=\"pct\" x=\"60%\" y=\"10%\" width=\"20%\" height=\"10%\" fill=\"#a33\"/>"
        "<path id=\"marked\" d=\"M 40 200 L 120 200\" stroke=\"#000\" stroke-width=\"3\" marker-end=\"url(#dot)\"/>"
        "<g id=\"grp\"><text id=\"gt\" x=\"200 216\" y=\"250\" font-size=\"14\">XY</text>"
        "<rect x=\"240\" y=\"236\" width=\"30\" height=\"16\" fill=\"#36c\"/></g>"
        "<use id=\"clone\" xlink:href=\"#list\" x=\"0\" y=\"90\"/>"
        "<text id=\"ex\" x=\"30ex\" y=\"280\" font-size=\"12\">hidden</text>"
        "<text id=\"mover\" x=\"300\" y=\"150\" dx=\"4\" font-size=\"12\">M</text>"
        "<rect x=\"10\" y=\"20\" width=\"380\" height=\"40\" fill=\"#fc0\" opacity=\"0.3\"/></svg>")));
    view.renderFrame();
    const int bases = view.renderer().baseRenderCount();
    struct Step {
        const char *what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"position list", [&] { view.setSvgProperty(PropertyKind::TextCaption, "list", "WXYZ", false); }},
        {"em lengths", [&] { view.setSvgProperty(PropertyKind::BrushColor, "em", "-16776961", false); }},
        {"percentages", [&] { view.setSvgProperty(PropertyKind::OffsetLeft, "pct", "-30", false); }},
        {"overflowing marker", [&] { view.setSvgProperty(PropertyKind::PenColor, "marked", "-65536", false); }},
        {"group with its content", [&] { view.setSvgProperty(PropertyKind::BrushColor, "grp", "-256", true); }},
        {"hidden", [&] { view.setSvgProperty(PropertyKind::Visible, "ex", "False", false); }},
        {"moving",
         [&] {
             view.startLinearMotionAnimation(QStringLiteral("mover"), MotionSpeed::High, MotionDirection::Down);
             view.animationStep();
         }},
    };
    int measured = view.renderer().measuredHoleCount();
    for (const Step &s : steps) {
        s.change();
        const QImage frame = view.renderFrame().copy();
        EXPECT_EQ(view.renderer().baseRenderCount(), bases) << s.what;
        EXPECT_GT(view.renderer().measuredHoleCount(), measured) << s.what;
        measured = view.renderer().measuredHoleCount();
        EXPECT_EQ(differingPixels(frame, plain(view, view.document().serialize(nullptr, true))), 0) << s.what;
    }
}

TEST(SvgViewUnsureBoxes, ManyFirstChangesWithoutSureBoxesAtOnce)
{
    // Captions placed by position lists over a background, all changing for the first
    // time in one tick: measured old looks, holes in bands, no whole base.
    SvgView view;
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"400\" viewBox=\"0 0 640 400\">"
                     "<rect x=\"4\" y=\"4\" width=\"632\" height=\"392\" fill=\"#ddeeff\" stroke=\"#333\"/>";
    for (int i = 0; i < 160; ++i) {
        const int x = (i % 16) * 39 + 6, y = (i / 16) * 38 + 24;
        svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"30\" height=\"14\" fill=\"#9c9\"/>"
                              "<text id=\"t%3\" x=\"%1 %4\" y=\"%5\" font-size=\"12\">%3</text>")
                   .arg(x)
                   .arg(y - 12)
                   .arg(i)
                   .arg(x + 9)
                   .arg(y)
                   .toUtf8();
    }
    svg += "</svg>";
    view.resize(640, 400);
    view.renderer().setTextPathEnabled(false);
    ASSERT_TRUE(view.setSvgText(QString::fromUtf8(svg)));
    view.renderFrame();
    const int bases = view.renderer().baseRenderCount();
    for (int i = 0; i < 160; ++i)
        view.setSvgProperty(PropertyKind::TextCaption, QStringLiteral("t%1").arg(i), QStringLiteral("%1").arg(i * 7),
                            false);
    const QImage frame = view.renderFrame().copy();
    EXPECT_EQ(view.renderer().baseRenderCount(), bases);
    EXPECT_EQ(view.renderer().measuredHoleCount(), 160);
    EXPECT_EQ(differingPixels(frame, plain(view, view.document().serialize(nullptr, true))), 0);
}

TEST_F(ViewFixture, ACaptionOfMoreLinesThanItsTextDrawsEachOnItsLine)
{
    view.renderer().setTextPathEnabled(false);
    view.renderFrame();
    ASSERT_TRUE(
        view.setSvgProperty(PropertyKind::TextCaption, QStringLiteral("label1"), QStringLiteral("Q1\nQ2\nQ3"), false));
    const QImage frame = view.renderFrame().copy();
    EXPECT_EQ(differingPixels(frame, plain(view, view.document().serialize(nullptr, true))), 0);
    bool ok = false;
    EXPECT_EQ(view.getSvgProperty(PropertyKind::TextCaption, QStringLiteral("label1"), &ok),
              QStringLiteral("Q1\nQ2\nQ3"));
}

// A tick does the work of what changed, not of what the drawing holds: the same few changes
// per frame draw the same number of sprites and touch no base, in a drawing of 60 cells as in
// one of 1,200.
TEST(SvgViewWork, ATickDrawsWhatChangedWhateverTheDrawingHolds)
{
    struct Work {
        int sprites, alone, bases, holes;
    };
    auto tick = [](int cells) {
        SvgView view;
        loadGrid(view, {QSize(800, 600), QPoint(4, 6), cells, 40, 20, 14,
                        "<rect x=\"0\" y=\"0\" width=\"800\" height=\"600\" fill=\"#f0f4f8\"/>",
                        "width=\"10\" height=\"6\" fill=\"#33aa33\"", ""});
        const auto sprites = [&view] {
            return view.renderer().librsvgUnitRenderCount() + view.renderer().textPathRenderCount() +
                   view.renderer().shapePathRenderCount();
        };
        // The first change of each cell that will move draws the base under it once.
        auto change = [&view](int round) {
            for (int i = 0; i < 5; ++i)
                view.setSvgProperty(PropertyKind::BrushColor, QStringLiteral("s%1").arg(i * 7),
                                    QString::number(qint32(0xFF000000u + quint32(round * 5 + i) * 0x010203u)), false);
        };
        change(0);
        view.renderFrame();
        const Work before{sprites(), view.renderer().aloneDrawCount(), view.renderer().baseRenderCount(),
                          view.renderer().holeRenderCount()};
        for (int round = 1; round <= 10; ++round) {
            change(round);
            view.renderFrame();
        }
        return Work{sprites() - before.sprites, view.renderer().aloneDrawCount() - before.alone,
                    view.renderer().baseRenderCount() - before.bases, view.renderer().holeRenderCount() - before.holes};
    };
    const Work small = tick(60), large = tick(1200);
    for (const Work &w : {small, large}) {
        EXPECT_EQ(w.sprites, 50); // five cells in each of ten frames, each a new colour
        EXPECT_EQ(w.alone, 50);
        EXPECT_EQ(w.bases, 0);
        EXPECT_EQ(w.holes, 0);
    }
}

// Looks drawn by Qt are shared between equal elements in a table of bounded size: past the
// limit each new look lets go of one not shown lately, never of the whole table.
TEST(SvgViewSharedLooks, FramesStayRightWhileLooksAreLetGoOneByOne)
{
    // Rectangles on whole pixels: Qt fills the pixels librsvg fills, so frames compare
    // within a grey level of a full render.
    QString body;
    for (int i = 0; i < 24; ++i)
        body += QStringLiteral("<rect id=\"s%1\" x=\"%2\" y=\"%3\" width=\"20\" height=\"10\" fill=\"#33aa33\"/>")
                    .arg(i)
                    .arg(10 + (i % 8) * 30)
                    .arg(10 + (i / 8) * 20);
    SvgView view;
    view.resize(260, 80);
    ASSERT_TRUE(view.setSvgText(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"260\" height=\"80\" "
                                               "viewBox=\"0 0 260 80\"><rect width=\"260\" height=\"80\" "
                                               "fill=\"#f0f4f8\"/>") +
                                body + QStringLiteral("</svg>")));
    int limit = 6;
    view.renderer().setSharedLookLimit(limit);
    view.renderFrame();
    const auto shapes = [&view] { return view.renderer().shapePathRenderCount(); };
    auto colour = [](quint32 rgb) { return QString::number(qint32(0xFF000000u | rgb)); };
    auto expectFullRender = [&](const std::string &what) {
        const QImage frame = view.renderFrame().copy();
        EXPECT_EQ(differingPixels(frame, plain(view, view.document().serialize(nullptr, true)), 1), 0) << what;
        EXPECT_LE(view.renderer().sharedLookCount(), limit) << what;
    };

    // Nine colours over the cells, shifted each round: every round takes looks let go of
    // in the rounds before, and a look found under a stale key would show another colour.
    const quint32 palette[] = {0xcc3333, 0x33aa33, 0x3333cc, 0xcccc33, 0x33cccc,
                               0xcc33cc, 0x808080, 0x202020, 0xf08000};
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < 24; ++i)
            view.setSvgProperty(PropertyKind::BrushColor, QStringLiteral("s%1").arg(i),
                                colour(palette[(i + round) % 9]), false);
        expectFullRender("palette round " + std::to_string(round));
    }
    EXPECT_GT(view.renderer().sharedLookCount(), 0);

    // One cell blinks between two colours while four others take colours never seen
    // before: the blinking looks stay in the table and are not drawn again.
    view.renderer().setSharedLookLimit(limit = 16);
    quint32 fresh = 0x100000;
    for (int round = 0; round < 12; ++round) {
        const int drawnBefore = shapes();
        view.setSvgProperty(PropertyKind::BrushColor, QStringLiteral("s0"), colour(round % 2 ? 0x0000ff : 0xff0000),
                            false);
        for (int i = 1; i <= 4; ++i)
            view.setSvgProperty(PropertyKind::BrushColor, QStringLiteral("s%1").arg(i * 5), colour(fresh += 0x010101),
                                false);
        expectFullRender("blink round " + std::to_string(round));
        EXPECT_EQ(shapes() - drawnBefore, round < 2 ? 5 : 4) << "blink round " << round;
    }
}

// A hole redraws the neighbours whose boxes reach it. Circles, ellipses and rectangles have
// boxes as tight as their strokes: here each changing cell's hole reaches its neighbour's
// stroke only, which must be drawn again there, under groups that turn and scale them.
TEST(SvgViewHoles, NeighboursReachingAHoleByTheirStrokeOnlyAreDrawnInIt)
{
    const QString svg = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\" viewBox=\"0 0 200 100\">"
        "<rect width=\"200\" height=\"100\" fill=\"#f0f4f8\"/>"
        "<circle cx=\"30\" cy=\"30\" r=\"10\" fill=\"#c33\" stroke=\"#000\" stroke-width=\"6\"/>"
        "<rect id=\"a\" x=\"41.5\" y=\"20\" width=\"10\" height=\"20\" fill=\"#3a3\"/>"
        "<g transform=\"translate(100,20) rotate(30)\">"
        "<rect x=\"0\" y=\"0\" width=\"20\" height=\"10\" fill=\"#33c\" stroke=\"#000\" stroke-width=\"4\"/></g>"
        "<rect id=\"b\" x=\"121\" y=\"20\" width=\"8\" height=\"30\" fill=\"#3a3\"/>"
        "<g transform=\"translate(20,60) scale(1.5,0.75)\">"
        "<ellipse cx=\"20\" cy=\"20\" rx=\"15\" ry=\"10\" fill=\"#cc3\" stroke=\"#000\" stroke-width=\"4\"/></g>"
        "<rect id=\"c\" x=\"20\" y=\"52\" width=\"60\" height=\"5\" fill=\"#3a3\"/>"
        "</svg>");
    for (const bool qtPaths : {false, true}) {
        SCOPED_TRACE(qtPaths ? "drawn by Qt" : "drawn by librsvg");
        SvgView view;
        view.resize(400, 200);
        view.renderer().setTextPathEnabled(qtPaths);
        ASSERT_TRUE(view.setSvgText(svg));
        view.renderFrame();
        const int bases = view.renderer().baseRenderCount();
        for (const char *id : {"a", "b", "c"})
            view.setSvgProperty(PropertyKind::BrushColor, QString::fromLatin1(id), QString::number(qint32(0xFF2050E0u)),
                                false);
        const QImage frame = view.renderFrame().copy();
        EXPECT_EQ(view.renderer().baseRenderCount(), bases);
        EXPECT_GE(view.renderer().holeRenderCount(), 1);
        // Qt's edges are within a few grey levels of librsvg's; a stroke left out is black
        // against the background.
        EXPECT_EQ(differingPixels(frame, plain(view, view.document().serialize(nullptr, true)), qtPaths ? 60 : 0), 0);
    }
}
