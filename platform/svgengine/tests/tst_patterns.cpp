/*
 * Tests PatternChooser, which lists the elements with ids found in a folder's SVG drawings
 * together with preview icons, and SvgEngine's handle-based calls that create, show, resize and
 * close chooser windows. patternsFolder builds a temporary folder of good, broken and pattern-less
 * drawings, and painted checks that a preview has any visible pixel. Choosing a pattern hands the
 * host callback an SvgXmlNode group that names the pattern's file and id.
 * getSvgTextOverXmlSvgStructure turns that node into text, and once it is placed in a drawing,
 * synchronisation makes it a copy. A handle stays usable until it is closed, and the window is
 * then deleted later.
 */
#include "SvgTestUtil.h"
#include "platform/svgengine/PatternChooser.h"
#include "platform/svgengine/SvgDocument.h"
#include "platform/svgengine/SvgEngine.h"

#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidget>
#include <QPointer>
#include <gtest/gtest.h>

using namespace svgengine;

namespace {

// A patterns folder: two good drawings (one in a subfolder, one with an Inkscape layer of
// two patterns), a broken file and a drawing without patterns.
QString patternsFolder()
{
    // The folder is named patterns inside a temporary directory, so a drawing can be placed beside
    // it (see 309).
    const QString dir = testenv::makeTempDir() + QStringLiteral("/patterns");
    QDir().mkpath(dir + QStringLiteral("/switching"));
    QFile::copy(svgtest::fixture(QStringLiteral("patterns/lamp.svg")), dir + QStringLiteral("/lamp.svg"));
    QFile::copy(svgtest::fixture(QStringLiteral("sync/patterns/caption.svg")),
                dir + QStringLiteral("/switching/caption.svg"));
    auto write = [&](const QString &name, const QByteArray &text) {
        QFile f(dir + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // The g element is unclosed, so this file can only produce a reported problem.
    write(QStringLiteral("broken.svg"), "<svg><g id=\"x\"></svg>");
    // The only element with an id is a defs, and the chooser reports this file as having no
    // elements with an id.
    write(QStringLiteral("empty.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\"><defs id=\"d\"/></svg>");
    // The layer group itself is not listed; its two children are. The circle's inkscape:label
    // becomes its list text.
    write(QStringLiteral("layers.svg"),
          "<svg xmlns=\"http://www.w3.org/2000/svg\" "
          "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" width=\"20\" height=\"10\">"
          "<g inkscape:groupmode=\"layer\" id=\"layer1\"><rect id=\"left\" width=\"10\" height=\"10\" fill=\"#f00\"/>"
          "<circle id=\"right\" inkscape:label=\"Круг\" cx=\"15\" cy=\"5\" r=\"5\" fill=\"#00f\"/></g></svg>");
    return dir;
}

// Renders the icon at 96×96 and returns true at the first pixel with nonzero alpha, so a fully
// transparent preview fails.
bool painted(const QIcon &icon)
{
    const QImage img = icon.pixmap(96, 96).toImage();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0)
                return true;
    return false;
}

} // namespace

TEST(SvgPatternChooser, ListsThePatternsOfTheFolderWithPreviewsAndTellsWhatItCouldNotRead)
{
    const QString dir = patternsFolder();
    PatternChooser chooser(dir, nullptr);
    std::vector<std::pair<QString, QString>> found;
    for (const auto &p : chooser.patterns())
        found.emplace_back(p.file, p.id);
    // As these cases show, entries are ordered by relative path and then by document order within
    // a file.
    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("lamp.svg"), QStringLiteral("lamp")},
        {QStringLiteral("layers.svg"), QStringLiteral("left")},
        {QStringLiteral("layers.svg"), QStringLiteral("right")},
        {QStringLiteral("switching/caption.svg"), QStringLiteral("caption")}};
    EXPECT_EQ(found, expected);
    ASSERT_EQ(chooser.list()->count(), 4);
    EXPECT_EQ(chooser.list()->item(0)->text(), QStringLiteral("lamp"));
    // An element with a label is shown as the file's base name, a colon and the label; one without
    // a label is shown by its id.
    EXPECT_EQ(chooser.list()->item(2)->text(), QStringLiteral("layers: Круг"));
    for (int i = 0; i < chooser.list()->count(); ++i)
        EXPECT_TRUE(painted(chooser.list()->item(i)->icon())) << i;
    // The broken file appears in the problems text, prefixed by its name and a colon.
    EXPECT_TRUE(chooser.problems().contains(QStringLiteral("broken.svg: ")));
    EXPECT_TRUE(chooser.problems().contains(QStringLiteral("empty.svg: нет элементов с id")));

    // A folder that asks for more patterns than are shown is shown in part, and told so.
    const QString many = testenv::makeTempDir();
    QByteArray text = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
    // The loop is inclusive, giving 2001 rects. The chooser keeps the first 2000 and reports the
    // cut as its only problem.
    for (int i = 0; i <= 2000; ++i)
        text += QStringLiteral("<rect id=\"r%1\" x=\"%1\" width=\"1\" height=\"1\"/>").arg(i).toUtf8();
    text += "</svg>";
    QFile big(many + QStringLiteral("/many.svg"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(text);
    big.close();
    PatternChooser cut(many, nullptr);
    EXPECT_EQ(cut.patterns().size(), 2000u);
    EXPECT_EQ(cut.problems(), QStringLiteral("Показаны первые 2000 шаблонов"));

    // A folder that does not exist gives an empty list and a problem message, not a failure.
    PatternChooser none(dir + QStringLiteral("/gone"), nullptr);
    EXPECT_EQ(none.list()->count(), 0);
    EXPECT_TRUE(none.problems().startsWith(QStringLiteral("Папка шаблонов не найдена: ")));
}

TEST(SvgPatternChooser, TheChosenPatternPlacedInADrawingIsSynchronisedAsACopy)
{
    const QString dir = patternsFolder();
    SvgEngine &e = SvgEngine::instance();
    QString text;
    int calls = 0;
    // A nonzero handle means the window was created. With a null parent it is a window of its own.
    const int h = e.createSelectPatterns(
        dir,
        [&](const SvgXmlNode &node) {
            ++calls;
            EXPECT_EQ(node.svgType, quint8(NodeKind::G));
            EXPECT_EQ(node.attribute(QStringLiteral("ulv:linkExtFile")), QStringLiteral("switching/caption.svg"));
            EXPECT_EQ(node.attribute(QStringLiteral("ulv:nodeIdExtLink")), QStringLiteral("caption"));
            text = SvgEngine::getSvgTextOverXmlSvgStructure(node);
        },
        nullptr, false);
    ASSERT_NE(h, 0);
    PatternChooser *w = e.selectPatternsWindow(h);
    ASSERT_TRUE(w);
    // Index 9 is out of range: it returns false and does not call the callback, as the count at
    // 302 shows.
    EXPECT_FALSE(w->choose(9));
    ASSERT_TRUE(w->choose(3));
    EXPECT_EQ(calls, 1);
    // The text keeps the space between the spans and the pattern's own layout.
    EXPECT_TRUE(text.contains(QStringLiteral("<tspan\n           id=\"w1\">Ток</tspan> <tspan")) ||
                text.contains(QStringLiteral("<tspan id=\"w1\">Ток</tspan> <tspan")))
        << text.toStdString();

    // Placed in a drawing beside the folder, a synchronisation makes it a copy of its own.
    const QString drawing = QFileInfo(dir).absolutePath() + QStringLiteral("/mimic.svg");
    QString placed = text;
    // The id is renamed to c1 so the synchronised copy gets its own prefix. The link to
    // switching/caption.svg is kept, and it resolves against the patterns folder beside mimic.svg.
    placed.replace(QStringLiteral("id=\"caption\""), QStringLiteral("id=\"c1\""));
    QFile f(drawing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:ulv=\"urn:ulvenor:svg\" "
             "xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\">\n" +
             placed + "\n</svg>\n")
                .toUtf8());
    f.close();
    QString error;
    ASSERT_TRUE(SvgEngine::synchronizationWithPatterns(drawing, &error)) << error.toStdString();
    SvgDocument doc;
    ASSERT_TRUE(doc.loadFromFile(drawing, &error)) << error.toStdString();
    // The space between the spans is kept as a text node right after c1_w1.
    EXPECT_STREQ(doc.findById(QStringLiteral("c1_w1")).next_sibling().value(), " ");
    EXPECT_TRUE(doc.findById(QStringLiteral("c1_plate")));

    // Records as text: escapes, CDATA and comments come out as XML.
    SvgXmlNode node;
    node.nodeName = QStringLiteral("text");
    node.attributes = {{QStringLiteral("id"), QStringLiteral("a\"<&>")}};
    SvgXmlNode t;
    t.type = SvgXmlNode::Text;
    t.nodeName = QStringLiteral("1 < 2 & \"3\"");
    SvgXmlNode c;
    c.type = SvgXmlNode::Comment;
    // This comment text contains a double hyphen and ends with a hyphen. Neither is allowed inside
    // an XML comment, so the output separates them with spaces.
    c.nodeName = QStringLiteral("a--b-");
    node.children = {t, c};
    // In the attribute, quote, <, & and > are all escaped. In text content only < and & are
    // escaped, and the quotes stay as they are.
    EXPECT_EQ(SvgEngine::getSvgTextOverXmlSvgStructure(node),
              QStringLiteral("<text id=\"a&quot;&lt;&amp;&gt;\">1 &lt; 2 &amp; \"3\"<!--a- -b- --></text>"));
    e.closeSelectPatterns(h);
}

TEST(SvgPatternChooser, EmbeddedItFillsItsParentAndClosingEndsItsHandle)
{
    const QString dir = patternsFolder();
    SvgEngine &e = SvgEngine::instance();
    QWidget parent;
    parent.resize(300, 200);
    int closes = 0;
    // The host may close the window from its own callback.
    int h = 0;
    h = e.createSelectPatterns(
        dir,
        [&](const SvgXmlNode &) {
            ++closes;
            e.closeSelectPatterns(h);
        },
        &parent, false);
    PatternChooser *w = e.selectPatternsWindow(h);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->geometry(), QRect(0, 0, 300, 200));
    parent.resize(500, 400);
    // After changeSizeSelectPatterns the embedded window again covers the parent's whole new rect.
    e.changeSizeSelectPatterns(h);
    EXPECT_EQ(w->geometry(), QRect(0, 0, 500, 400));
    e.showSelectPatterns(h);
    // QPointer is cleared when the window is deleted, which shows that closing destroys it.
    QPointer<PatternChooser> alive(w);
    ASSERT_TRUE(w->choose(0));
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(e.selectPatternsOpen(h));
    // Deletion is deferred, so the posted DeferredDelete events are sent before checking the
    // pointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
    // After closing, the handle is stale; these calls must be harmless no-ops.
    e.showSelectPatterns(h); // a closed handle does nothing
    e.changeSizeSelectPatterns(h);

    // A window of its own: closed by the user it only hides unless made to go on closing.
    const int kept = e.createSelectPatterns(dir, nullptr, nullptr, false);
    e.showSelectPatterns(kept);
    // With the last argument false, the window closing only hides it: the handle stays open and
    // can be shown again.
    e.selectPatternsWindow(kept)->close();
    ASSERT_TRUE(e.selectPatternsOpen(kept));
    EXPECT_FALSE(e.selectPatternsWindow(kept)->isVisible());
    e.showSelectPatterns(kept);
    EXPECT_TRUE(e.selectPatternsWindow(kept)->isVisible());
    e.closeSelectPatterns(kept);
    EXPECT_FALSE(e.selectPatternsOpen(kept));
    // With true, closing the window (here by Escape) ends the handle once the deferred deletion
    // runs.
    const int gone = e.createSelectPatterns(dir, nullptr, nullptr, true);
    e.showSelectPatterns(gone);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(e.selectPatternsWindow(gone), &esc);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(e.selectPatternsOpen(gone));
}
