/*
 * Drives SvgView and the SvgEngine singleton through widget-level tests: mouse events reported to
 * host callbacks, design-mode selection and its outline, exceptions thrown by those callbacks,
 * linear motion, render batching on the animation tick, engine and view options, placement and
 * zoom, z-order, and prefetching of parsed files. The engine is process-wide, so each test that
 * installs callbacks, hooks, a clock or options puts them back before it returns, or later tests
 * would see them. Points are given in root document coordinates and mapped to widget pixels
 * through rootToWidget().
 */
#include "SvgTestUtil.h"
#include "platform/svgengine/SvgEngine.h"
#include "platform/svgengine/SvgPrefetch.h"
#include "platform/svgengine/SvgView.h"

#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Services.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace svgengine;

namespace {

// One reported event: the newline-separated ids under the pointer and the event kind.
struct Report {
    QString ids;
    EventKind kind;
};

// Loads station.svg into a shown 400x300 view and routes the engine's click, move and select
// callbacks into vectors, keeping only reports for this view because the callbacks are
// engine-wide.
struct EventFixture : ::testing::Test {
    SvgView view;
    std::vector<Report> clicks, moves;
    std::vector<QString> selects;
    // Written into goNext by the select callback; tests set it to false to stop the selection
    // walking outwards.
    bool answerGoNext = true;
    void SetUp() override
    {
        view.resize(400, 300);
        view.show();
        // Rendering once up front gives hit tests and grabs a drawn frame to work on.
        ASSERT_TRUE(view.setSvgFileName(svgtest::fixture(QStringLiteral("station.svg"))));
        view.renderFrame();
        SvgEngine &e = SvgEngine::instance();
        e.setClickListNodes([this](SvgView *v, const QString &ids, EventKind k) {
            if (v == &view)
                clicks.push_back({ids, k});
        });
        e.setMoveListNodes([this](SvgView *v, const QString &ids, EventKind k) {
            if (v == &view)
                moves.push_back({ids, k});
        });
        e.setSelectListNodes([this](SvgView *v, const QString &ids, bool &goNext) {
            if (v != &view)
                return;
            selects.push_back(ids);
            goNext = answerGoNext;
        });
    }
    // The callbacks capture this, so they are cleared before the fixture goes away; otherwise a
    // later event would call into a destroyed fixture.
    void TearDown() override
    {
        SvgEngine &e = SvgEngine::instance();
        e.setClickListNodes(nullptr);
        e.setMoveListNodes(nullptr);
        e.setSelectListNodes(nullptr);
    }
    // Converts a root document point to the widget pixel that a QTest mouse event needs.
    QPoint at(double x, double y) { return view.rootToWidget().map(QPointF(x, y)).toPoint(); }
};

} // namespace

TEST_F(EventFixture, ClickReportsDownUpAndClickWithHitIds)
{
    // A click gives three reports, down, up and click; ids run from the innermost hit element
    // outwards, here lamp1 inside bay1 inside layer1.
    QTest::mouseClick(&view, Qt::LeftButton, {}, at(64, 40));
    ASSERT_EQ(clicks.size(), 3u);
    EXPECT_EQ(clicks[0].kind, EventKind::LeftDown);
    EXPECT_EQ(clicks[1].kind, EventKind::LeftUp);
    EXPECT_EQ(clicks[2].kind, EventKind::LeftClick);
    EXPECT_EQ(clicks[2].ids, QStringLiteral("lamp1\nbay1\nlayer1"));
    // Pressed on one element, released on another: no click.
    clicks.clear();
    // The release lands on brk3, so the up report carries brk3's ids and no click follows.
    QTest::mousePress(&view, Qt::RightButton, {}, at(64, 40));
    QTest::mouseRelease(&view, Qt::RightButton, {}, at(108, 50));
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].kind, EventKind::RightDown);
    EXPECT_EQ(clicks[1].kind, EventKind::RightUp);
    EXPECT_EQ(clicks[1].ids, QStringLiteral("brk3\nlayer1"));
}

TEST_F(EventFixture, MovesAreReportedWhenTheElementsUnderThePointerChange)
{
    // The second move, one unit away, hits the same elements and is not reported; only the change
    // to brk3 adds a second report, with kind None.
    QTest::mouseMove(&view, at(64, 40));
    QTest::mouseMove(&view, at(63, 41));
    QTest::mouseMove(&view, at(108, 50));
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].ids, QStringLiteral("lamp1\nbay1\nlayer1"));
    EXPECT_EQ(moves[1].ids, QStringLiteral("brk3\nlayer1"));
    EXPECT_EQ(moves[1].kind, EventKind::None);
}

TEST_F(EventFixture, DesignModeSelectsInsteadOfReportingEvents)
{
    // In design mode the select callback is called instead of the click callbacks, and the first
    // click selects the innermost element.
    view.setDesign(true);
    QTest::mouseClick(&view, Qt::LeftButton, {}, at(64, 40));
    EXPECT_TRUE(clicks.empty());
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0], QStringLiteral("lamp1\nbay1\nlayer1"));
    EXPECT_EQ(view.selection(), QStringList{QStringLiteral("lamp1")});
    // Clicking again at the same place walks out to the enclosing group...
    QTest::mouseClick(&view, Qt::LeftButton, {}, at(64, 40));
    EXPECT_EQ(view.selection(), QStringList{QStringLiteral("bay1")});
    // ...unless the host answered that it should not.
    answerGoNext = false;
    QTest::mouseClick(&view, Qt::LeftButton, {}, at(64, 40));
    QTest::mouseClick(&view, Qt::LeftButton, {}, at(64, 40));
    EXPECT_EQ(view.selection(), QStringList{QStringLiteral("lamp1")});
}

// The selection in design mode is a dashed outline: the element itself still shows inside it,
// and the picture changes only on the outline's four lines.
TEST_F(EventFixture, TheDesignSelectionOutlinesTheElementWithoutCoveringIt)
{
    view.setDesign(true);
    // The frame drawn before selecting is the reference; the grab taken afterwards includes the
    // outline and is converted to the same format so pixels compare directly.
    const QImage picture = view.renderFrame().copy();
    view.selectSvgObjects(QStringLiteral("bay1"));
    const QImage shown = view.grab().toImage().convertToFormat(picture.format());
    QList<QPoint> changed;
    QRect lines;
    // Collects every differing pixel and grows one rectangle around all of them.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (shown.pixel(x, y) != picture.pixel(x, y)) {
                changed.append(QPoint(x, y));
                lines |= QRect(x, y, 1, 1);
            }
    const QRectF element =
        view.rootToWidget().mapRect(view.document().boundingBox(view.document().findById(QStringLiteral("bay1"))));
    ASSERT_FALSE(changed.isEmpty()) << "no outline";
    // The changes must overlap bay1's mapped box and span more than 20 pixels each way, so a few
    // stray pixels cannot pass as an outline.
    EXPECT_TRUE(element.intersects(lines) && lines.width() > 20 && lines.height() > 20);
    // Every changed pixel must lie on an edge of that rectangle; a changed pixel inside it means
    // the outline painted over the element.
    for (const QPoint &p : std::as_const(changed))
        ASSERT_TRUE(p.x() == lines.left() || p.x() == lines.right() || p.y() == lines.top() || p.y() == lines.bottom())
            << "the selected element is covered at " << p.x() << "," << p.y();
}

TEST_F(EventFixture, AThrowingHostCallbackStaysInsideTheEngine)
{
    std::vector<QString> handled;
    // The hook records, as text, each exception the engine catches from a host callback.
    classlib::services().setHooks(
        classlib::ExceptionHooks{[&](std::exception_ptr p) { handled.push_back(classlib::describe(p)); }});
    int ends = 0;
    // endCall counts how many host-call brackets close.
    SvgEngine::instance().host().endCall = [&] { ++ends; };
    SvgEngine::instance().setClickListNodes(
        [](SvgView *, const QString &, EventKind) { throw classlib::Exception(QStringLiteral("observer failed")); });
    // Down, up and click each call the throwing callback, so three exceptions are caught and three
    // brackets close.
    QTest::mouseClick(&view, Qt::LeftButton, {}, at(64, 40));
    EXPECT_EQ(handled.size(), 3u);
    EXPECT_EQ(ends, 3); // the bracket closes even when the callback throws
    // The endCall hook and the exception hooks are both global, so they are reset before the test
    // ends.
    SvgEngine::instance().host().endCall = nullptr;
    classlib::services().setHooks(classlib::ExceptionHooks{nullptr});
}

TEST(SvgViewMotion, MovesEachStepAndSpeedZeroStops)
{
    SvgView view;
    view.resize(400, 300);
    ASSERT_TRUE(view.setSvgFileName(svgtest::fixture(QStringLiteral("station.svg"))));
    const QString lamp = QStringLiteral("lamp1");
    // Starting a motion on an id that is not in the document fails.
    EXPECT_FALSE(view.startLinearMotionAnimation(QStringLiteral("missing"), MotionSpeed::Low, MotionDirection::Right));
    ASSERT_TRUE(view.startLinearMotionAnimation(lamp, MotionSpeed::Medium, MotionDirection::Down));
    view.animationStep();
    view.animationStep();
    bool ok;
    // Medium speed moves 4 units per step, so two steps down give an OffsetTop of 8.
    EXPECT_EQ(view.getSvgProperty(PropertyKind::OffsetTop, lamp, &ok), QStringLiteral("8"));
    // The lamp's box is about 15 high: the third step wraps round.
    view.animationStep();
    view.animationStep();
    double top = 0;
    ASSERT_TRUE(value::parseNumber(view.getSvgProperty(PropertyKind::OffsetTop, lamp, &ok), &top));
    // Four steps would reach 16, past the lamp's height, so the offset has wrapped and is now
    // below 8.
    EXPECT_LT(top, 8);
    // Speed None is accepted but stops the motion and puts the offset back to 0; a later step
    // leaves it there.
    EXPECT_TRUE(view.startLinearMotionAnimation(lamp, MotionSpeed::None, MotionDirection::Down));
    EXPECT_FALSE(view.isMoving(lamp));
    EXPECT_EQ(view.getSvgProperty(PropertyKind::OffsetTop, lamp, &ok), QStringLiteral("0"));
    view.animationStep();
    EXPECT_EQ(view.getSvgProperty(PropertyKind::OffsetTop, lamp, &ok), QStringLiteral("0"));
    // Left motion, then stop.
    view.startLinearMotionAnimation(lamp, MotionSpeed::High, MotionDirection::Left);
    view.animationStep();
    // High speed moves 8 units per step, and moving left makes the offset negative.
    EXPECT_EQ(view.getSvgProperty(PropertyKind::OffsetLeft, lamp, &ok), QStringLiteral("-8"));
    // stop returns true only while a motion is running, and it resets the offset.
    EXPECT_TRUE(view.stopLinearMotionAnimation(lamp));
    EXPECT_FALSE(view.stopLinearMotionAnimation(lamp));
    EXPECT_EQ(view.getSvgProperty(PropertyKind::OffsetLeft, lamp, &ok), QStringLiteral("0"));
}

TEST(SvgViewRendering, ChangesRenderOncePerAnimationTick)
{
    // The manual clock replaces the engine's time source so the test decides when time passes; it
    // is removed at the end because services are global.
    classlib::ManualClock clock;
    classlib::services().set<classlib::Clock>(&clock);
    SvgView view;
    view.resize(200, 150);
    view.show();
    ASSERT_TRUE(view.setSvgFileName(svgtest::fixture(QStringLiteral("station.svg"))));
    // A first tick and event pass draw what the load left pending, so the count taken below starts
    // clean.
    SvgEngine::instance().timeoutAnimation();
    QCoreApplication::processEvents();
    const int before = view.renderCount();
    for (int i = 0; i < 20; ++i) {
        // Twenty property changes between ticks mark the view as needing a render without drawing
        // it.
        view.setSvgProperty(PropertyKind::BrushColor, QStringLiteral("lamp1"), QString::number(-65536 + i), false);
        QCoreApplication::processEvents();
    }
    // Between ticks nothing is drawn; the next tick draws once.
    EXPECT_EQ(view.renderCount(), before);
    // After 100 units the tick draws all the pending changes in one render and clears needsRender.
    clock.advance(100);
    SvgEngine::instance().timeoutAnimation();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.renderCount(), before + 1);
    EXPECT_FALSE(view.needsRender());
    // Without a running timer, changes show at the next pass of the event loop.
    clock.advance(1000);
    view.setSvgProperty(PropertyKind::BrushColor, QStringLiteral("lamp1"), QStringLiteral("-1"), false);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.renderCount(), before + 2);
    classlib::services().set<classlib::Clock>(nullptr);
}

TEST(SvgEngineOptions, GlobalDefaultsAndPerViewOptions)
{
    SvgEngine &e = SvgEngine::instance();
    // A null view addresses the engine-wide defaults.
    EXPECT_TRUE(e.getOptionBool(nullptr, option::PosterActionsEnabled));
    e.setOptionBool(nullptr, option::FontAntialias, true);
    // The new view sees the global FontAntialias set just above.
    SvgView *view = e.createView(nullptr, 1);
    EXPECT_EQ(view->typeRendering(), 0); // OpenGL asked, native given
    EXPECT_TRUE(view->getOptionBool(option::FontAntialias));
    // Setting Blur on the view leaves the global default unchanged.
    e.setOptionBool(view, option::Blur, true);
    EXPECT_TRUE(e.getOptionBool(view, option::Blur));
    EXPECT_FALSE(e.getOptionBool(nullptr, option::Blur));
    EXPECT_TRUE(e.views().contains(view));
    // destroyView removes the view from views(); the global FontAntialias is then reset so later
    // tests are not affected.
    e.destroyView(view);
    EXPECT_FALSE(e.views().contains(view));
    e.setOptionBool(nullptr, option::FontAntialias, false);
}

TEST(SvgViewPlacement, AlignmentZoomAndFit)
{
    SvgView view;
    view.resize(800, 300);
    ASSERT_TRUE(view.setSvgFileName(svgtest::fixture(QStringLiteral("station.svg"))));
    // 400x300 document in 800x300: centred horizontally.
    EXPECT_EQ(view.rootToWidget().map(QPointF(0, 0)), QPointF(200, 0));
    // Left and Top put the root origin on the widget's corner.
    view.setAlignment(align::Left | align::Top);
    EXPECT_EQ(view.rootToWidget().map(QPointF(0, 0)), QPointF(0, 0));
    // Right and Bottom put the root point (200,150) on the widget's bottom-right corner.
    view.setAlignment(align::Right | align::Bottom);
    EXPECT_EQ(view.rootToWidget().map(QPointF(200, 150)), QPointF(800, 300));
    // With stretch off, setScale sets the value that scale() reports.
    view.setStretch(false);
    view.setScale(0.5);
    EXPECT_DOUBLE_EQ(view.scale(), 0.5);
    view.setStretch(true);
    view.setAlignment(align::HCenter | align::VCenter);
    // zoom(2) with centred alignment keeps the root point (100,75) at the widget centre (400,150).
    view.zoom(2);
    EXPECT_DOUBLE_EQ(view.scale(), 2.0);
    EXPECT_EQ(view.rootToWidget().map(QPointF(100, 75)), QPointF(400, 150)); // centre kept
    view.resetZoom();
    EXPECT_DOUBLE_EQ(view.scale(), 1.0);
    // fitInView scales lamp1's box to the full widget height and centres it horizontally, checked
    // to within a pixel.
    ASSERT_TRUE(view.fitInView(QStringLiteral("lamp1"), 1.0));
    const QRectF shown =
        view.rootToWidget().mapRect(view.document().boundingBox(view.document().findById(QStringLiteral("lamp1"))));
    EXPECT_NEAR(shown.center().x(), 400, 1);
    EXPECT_NEAR(shown.height(), 300, 1);
    // centerOn fails for an id that is not in the document.
    EXPECT_FALSE(view.centerOn(QStringLiteral("missing"), 1));
}

TEST(SvgViewZOrder, RaisingAnElementDrawsItLast)
{
    SvgView view;
    view.resize(400, 300);
    ASSERT_TRUE(view.setSvgFileName(svgtest::fixture(QStringLiteral("station.svg"))));
    view.renderFrame();
    // The lamp over the cover after raising it.
    ASSERT_TRUE(view.setZValue(QStringLiteral("bay1"), 1, 10));
    view.renderFrame();
    // hitTest lists ids topmost first, so lamp1 at index 0 means it is drawn over the cover; the
    // document's last element is also checked to be label1span.
    EXPECT_EQ(view.hitTest(view.rootToWidget().map(QPointF(55, 40))).value(0), QStringLiteral("lamp1"));
    EXPECT_EQ(view.document().elementAt(view.document().elementCount() - 1).attribute("id").as_string(),
              std::string("label1span"));
}

TEST(SvgPrefetch, ViewsTakeTheFilesParsedAheadOnceAndInTheirOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList files;
    // kAhead + 3 files, more than the prefetcher reads ahead, each with a rect of a different
    // width so their texts differ.
    const int count = SvgPrefetch::kAhead + 3;
    for (int i = 0; i < count; ++i) {
        const QString name = dir.filePath(QStringLiteral("w%1.svg").arg(i));
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'>"
                               "<rect id='r%1' width='%2' height='10' fill='red'/></svg>")
                    .arg(i)
                    .arg(i + 1)
                    .toUtf8());
        files << name;
    }
    const QString broken = dir.filePath(QStringLiteral("broken.svg"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<svg><g></svg>");
    }
    // A malformed file at index 2 and a nonexistent one at index 4 check that failed loads come
    // out of the prefetcher with the same result and error as a direct read.
    files.insert(2, broken);
    const QString missing = dir.filePath(QStringLiteral("missing.svg"));
    files.insert(4, missing);

    // What a view shows, and says, is what a read of its own gives.
    struct Read {
        bool ok;
        QString error, text, baseFile;
        NodeTree tree;
    };
    // The baseline is each file loaded directly by its own view, before any prefetching.
    std::vector<Read> own;
    for (const QString &name : files) {
        SvgView view;
        Read read;
        read.ok = view.setSvgFileName(name, &read.error);
        read.text = view.document().toText();
        read.baseFile = view.document().baseFile();
        read.tree = view.svgStructure();
        own.push_back(read);
    }
    EXPECT_FALSE(own[2].ok);
    EXPECT_FALSE(own[2].error.isEmpty());

    // The prefetcher is state held by services; dropState discards it, along with any parses not
    // yet taken, before the next part.
    SvgPrefetch &ahead = classlib::services().state<SvgPrefetch>();
    ahead.prefetch(files);
    for (int i = 0; i < files.size(); ++i) {
        SvgView taken;
        QString error;
        // The revision must rise on every load, whether the view parsed the file itself or took
        // the parse from the prefetcher.
        const quint64 before = taken.document().revision();
        EXPECT_EQ(taken.setSvgFileName(files[i], &error), own[size_t(i)].ok) << qPrintable(files[i]);
        EXPECT_EQ(error, own[size_t(i)].error);
        EXPECT_EQ(taken.document().toText(), own[size_t(i)].text);
        EXPECT_EQ(taken.document().baseFile(), own[size_t(i)].baseFile);
        EXPECT_GT(taken.document().revision(), before);
        // The element tree made ahead is the one the view would make.
        EXPECT_TRUE(taken.svgStructure() == own[size_t(i)].tree);
        // The same tree must come back when it is asked for a second time.
        EXPECT_TRUE(taken.svgStructure() == own[size_t(i)].tree) << "made again once taken";
        // The view took the parse: it is not handed out a second time.
        EXPECT_FALSE(ahead.take(files[i]).has_value());
    }
    classlib::services().dropState<SvgPrefetch>();

    // A file asked for out of its order is read by the view; the rest are still served.
    SvgPrefetch &ahead2 = classlib::services().state<SvgPrefetch>();
    ahead2.prefetch(files);
    SvgView late;
    // Loading the last file first makes the view read it itself, while the first file's parse is
    // still waiting in the prefetcher.
    ASSERT_TRUE(late.setSvgFileName(files.last()));
    EXPECT_TRUE(late.document().findById(QStringLiteral("r%1").arg(count - 1)));
    std::optional<SvgPrefetch::Parsed> first = ahead2.take(files.first());
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->ok);
    EXPECT_TRUE(first->document.findById(QStringLiteral("r0")));
    // The adopted tree is the view's own: it is changed and drawn as any other.
    SvgView view;
    view.resize(40, 20);
    // adopt moves the prefetched document into the view's own, after which its properties can be
    // set and read like any other.
    view.document().adopt(std::move(first->document));
    EXPECT_TRUE(
        view.document().setProperty(PropertyKind::Visible, QStringLiteral("r0"), QStringLiteral("False"), false));
    EXPECT_EQ(view.document().property(PropertyKind::Visible, QStringLiteral("r0"), nullptr), QStringLiteral("False"));
    classlib::services().dropState<SvgPrefetch>();
}

TEST(SvgPrefetch, AnElementTreeMadeAheadIsNotTakenOnceTheDocumentChanged)
{
    SvgDocument doc;
    ASSERT_TRUE(doc.loadFromText(QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg'><g id='g1'>"
                                                "<rect id='r1' width='4' height='4'/></g></svg>")));
    // The tree is prepared before the change, yet nodeTree() must show r1 hidden afterwards, so
    // the tree follows the change.
    doc.prepareNodeTree();
    ASSERT_TRUE(doc.setProperty(PropertyKind::Visible, QStringLiteral("r1"), QStringLiteral("False"), false));
    const NodeTree tree = doc.nodeTree();
    // Three nodes: the root, g1 and r1, in document order.
    ASSERT_EQ(tree.size(), 3u);
    EXPECT_EQ(tree[2].id, QStringLiteral("r1"));
    EXPECT_FALSE(tree[2].visible);

    SvgDocument moved;
    doc.prepareNodeTree();
    // Preparing the tree again and then moving the document with adopt must keep r1 hidden and
    // give the same tree on repeated calls.
    moved.adopt(std::move(doc));
    const NodeTree taken = moved.nodeTree();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_FALSE(taken[2].visible);
    EXPECT_TRUE(moved.nodeTree() == taken);
}
