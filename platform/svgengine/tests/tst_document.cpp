/*
 * Tests SvgDocument: the node tree it builds, lookup by id, and refusal of malformed, too deep or
 * entity-laden input. It also tests decoding of a declared encoding and the property layer that
 * reads and writes each PropertyKind as text. Property tests set a value and read it back, check
 * that refused writes leave the document unchanged, and compare the per-element parsed style with
 * the plain style writer. Tests that only read share one parsed station fixture; tests that write
 * load their own document.
 */
#include "SvgTestUtil.h"
#include "platform/svgengine/SvgDocument.h"
#include "platform/testing/TestEnv.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace svgengine;

namespace {

SvgDocument &station()
{
    // Parsed once and never freed. A failed load is reported by whichever test calls this first,
    // and later calls return the same document without loading it again.
    static SvgDocument *doc = nullptr;
    if (!doc) {
        doc = new SvgDocument;
        QString error;
        EXPECT_TRUE(doc->loadFromFile(svgtest::fixture(QStringLiteral("station.svg")), &error)) << error.toStdString();
    }
    return *doc;
}

const NodeInfo *nodeById(const NodeTree &tree, const QString &id)
{
    // A linear scan that returns the first node with that id, or null.
    for (const auto &n : tree)
        if (n.id == id)
            return &n;
    return nullptr;
}

} // namespace

TEST(SvgDocumentTree, KindsLinksAndVisibility)
{
    const NodeTree tree = station().nodeTree();
    ASSERT_FALSE(tree.empty());
    // The root comes first, at index 0, as the Doc node.
    EXPECT_EQ(tree[0].kind, NodeKind::Doc);
    EXPECT_EQ(tree[0].id, QStringLiteral("svg8"));
    struct Case {
        const char *id;
        NodeKind kind;
        const char *useLink;
    } cases[] = {{"defs2", NodeKind::Defs, ""},   {"layer1", NodeKind::G, ""},
                 {"bus", NodeKind::Rect, ""},     {"brk1", NodeKind::Use, "breakerShape"},
                 {"brk3", NodeKind::Use, "brk2"}, {"lamp1", NodeKind::Circle, ""},
                 {"label1", NodeKind::Text, ""},  {"label1span", NodeKind::TSpan, ""},
                 {"arc1", NodeKind::Arc, ""},     {"line1", NodeKind::Path, ""}};
    // Each listed element must exist with the expected kind. useLink is empty for every listed
    // element except the uses, and brk3 keeps the id it names, brk2.
    for (const auto &c : cases) {
        const NodeInfo *n = nodeById(tree, QLatin1String(c.id));
        ASSERT_NE(n, nullptr) << c.id;
        EXPECT_EQ(n->kind, c.kind) << c.id;
        EXPECT_EQ(n->useLink, QLatin1String(c.useLink)) << c.id;
    }
    const NodeInfo *copy = nodeById(tree, QStringLiteral("lampCopy"));
    ASSERT_NE(copy, nullptr);
    // A link into another file is split into the file name and the id of the element within it.
    EXPECT_EQ(copy->linkExtFile, QStringLiteral("lamp.svg"));
    EXPECT_EQ(copy->nodeIdExtLink, QStringLiteral("lamp"));
    EXPECT_FALSE(nodeById(tree, QStringLiteral("hidden1"))->visible);
    EXPECT_TRUE(nodeById(tree, QStringLiteral("bus"))->visible);
    // Not elements of the drawing: gradients, the editor's view settings, metadata.
    EXPECT_EQ(nodeById(tree, QStringLiteral("gradBus")), nullptr);
    EXPECT_EQ(nodeById(tree, QStringLiteral("base")), nullptr);
    // Links: the parent of every child is the node that lists it.
    for (int i = 0; i < int(tree.size()); ++i)
        for (int c = tree[i].firstChild; c >= 0; c = tree[c].nextSibling)
            EXPECT_EQ(tree[c].parent, i);
}

TEST(SvgDocumentTree, DuplicateIdsAndParentNames)
{
    SvgDocument &doc = station();
    // findById still finds an element although the tree lists both elements that carry this id.
    pugi::xml_node dup = doc.findById(QStringLiteral("dup"));
    ASSERT_TRUE(dup);
    int dups = 0;
    for (const auto &n : doc.nodeTree())
        dups += n.id == QLatin1String("dup");
    EXPECT_EQ(dups, 2);
    // Names run from the outermost group down to the direct parent; the document root is not among
    // them.
    EXPECT_EQ(doc.parentNames(QStringLiteral("label1span")),
              (QStringList{QStringLiteral("layer1"), QStringLiteral("bay1"), QStringLiteral("label1")}));
    // An unknown id gives an empty list, not a failure.
    EXPECT_TRUE(doc.parentNames(QStringLiteral("nope")).isEmpty());
}

// Ids of every length, ASCII and not (the table compares them with the tree's UTF-8 text),
// each found to its own element among thousands; the first of two equal ids keeps it.
TEST(SvgDocumentTree, EveryIdFindsItsElementAmongThousands)
{
    QString text = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\">");
    QStringList ids;
    for (int i = 0; i < 3000; ++i) {
        // Every fifth id has Cyrillic letters, some of them where others have ASCII.
        const QChar fill = i % 5 == 0 ? QChar(0x0436) : QLatin1Char('x');
        // Padded to 1 + i % 19 characters and never cut short. For example, i = 3 gives "e3xx",
        // and i = 5 gives "e5" followed by four Cyrillic letters.
        const QString id = QStringLiteral("e%1").arg(i).leftJustified(1 + i % 19, fill);
        ids << id;
        // Each width is its index plus one, so a lookup shows exactly which element it reached.
        text += QStringLiteral("<rect id=\"%1\" width=\"%2\" height=\"1\"/>").arg(id).arg(i + 1);
    }
    // A second element repeats the last id with width 0. The lookup must still report 3000, the
    // width of the first element with that id.
    text += QStringLiteral("<rect id=\"%1\" width=\"0\" height=\"1\"/></svg>").arg(ids.last());
    SvgDocument doc;
    ASSERT_TRUE(doc.loadFromText(text));
    for (int i = 0; i < ids.size(); ++i) {
        const pugi::xml_node n = doc.findById(ids[i]);
        ASSERT_TRUE(n) << ids[i].toStdString();
        EXPECT_EQ(n.attribute("width").as_int(), i + 1) << ids[i].toStdString();
    }
    // Near misses: the empty id, a bare prefix, the last id one character longer or shorter, a
    // case change, a wrong final character, and ids that use the other fill letter where real ids
    // of the same number use ASCII or Cyrillic.
    for (const QString &missing :
         {QString(), QStringLiteral("e"), ids.last() + QLatin1Char('x'), ids.last().chopped(1), QStringLiteral("E1"),
          QStringLiteral("e2999xxxxxxxxxxxxxxy"), QStringLiteral("e10xxxxxxxx"),
          QStringLiteral("e11\u0436\u0436\u0436\u0436"), QStringLiteral("e5\u0437")})
        EXPECT_FALSE(doc.findById(missing)) << missing.toStdString();
}

TEST(SvgDocumentLoad, BadInputIsRefusedAndHarmless)
{
    SvgDocument doc;
    QString error;
    // An unclosed group is refused with a message, and the document is left empty.
    EXPECT_FALSE(doc.loadFromText(QStringLiteral("<svg><g></svg>"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(doc.isEmpty());
    // Well-formed XML whose root is not svg is refused too.
    EXPECT_FALSE(doc.loadFromText(QStringLiteral("<html/>"), &error));
    // A missing file is not reported as a failure: the load succeeds and the document stays empty.
    EXPECT_TRUE(doc.loadFromFile(QStringLiteral("/nonexistent/none.svg"), &error));
    EXPECT_TRUE(doc.isEmpty());
    // Empty text loads as success and yields no nodes.
    EXPECT_TRUE(doc.loadFromText(QString()));
    EXPECT_TRUE(doc.nodeTree().empty());
}

// A mimic with 50,000 nested groups used to overflow the stack in the document walk.
TEST(SvgDocumentLoad, NestingDeeperThanTheLimitIsRefused)
{
    // The root plus groups - 1 nested groups, so the argument is the full depth counting the root.
    const auto svg = [](int groups) {
        return QString::fromLatin1("<svg xmlns='http://www.w3.org/2000/svg'>" +
                                   testenv::nested("<g>", "</g>", groups - 1) + "</svg>");
    };
    SvgDocument doc;
    QString error;
    ASSERT_TRUE(doc.loadFromText(svg(SvgDocument::kMaxDepth), &error)) << error.toStdString();
    // At the limit, the tree holds at least every level below the root, and the document still
    // serialises.
    EXPECT_GE(int(doc.nodeTree().size()), SvgDocument::kMaxDepth - 1);
    EXPECT_FALSE(doc.toText().isEmpty());
    for (const int depth : {SvgDocument::kMaxDepth + 1, 50'000}) {
        EXPECT_FALSE(doc.loadFromText(svg(depth), &error)) << depth;
        // The message names the limit. Deeper input, including the 50,000 case, is refused the
        // same way.
        EXPECT_TRUE(error.contains(QStringLiteral("nested deeper than 256"))) << error.toStdString();
        // A refused load empties the document even though the load at the limit had succeeded on
        // this object before.
        EXPECT_TRUE(doc.isEmpty());
    }
}

TEST(SvgDocumentLoad, EntitiesAreNeverExpanded)
{
    // An external entity and a DTD-defined one stay unexpanded text.
    SvgDocument doc;
    ASSERT_TRUE(doc.loadFromText(QStringLiteral(
        "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY xxe SYSTEM \"file:///etc/passwd\"><!ENTITY big \"BIG\">]>"
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><text id=\"t\">&xxe;&big;</text></svg>")));
    bool ok = false;
    // The caption still reads (ok is true), but neither entity was replaced: no text from the
    // named file and no defined replacement text appear.
    const QString caption = doc.property(PropertyKind::TextCaption, QStringLiteral("t"), &ok);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(caption.contains(QLatin1String("root:")));
    EXPECT_FALSE(caption.contains(QLatin1String("BIG")));
    // The serialised document carries no DOCTYPE, so no entity definitions survive a save.
    EXPECT_FALSE(doc.serialize(nullptr, false).contains("DOCTYPE"));
}

TEST(SvgDocumentLoad, Windows1251FileIsDecoded)
{
    QByteArray bytes = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><svg xmlns=\"http://www.w3.org/2000/svg\">"
                       "<text id=\"t\">";
    bytes += "\xD1\xF5\xE5\xEC\xE0"; // "Схема"
    bytes += "</text></svg>";
    SvgDocument doc;
    // loadFromBytes follows the encoding declared in the XML header, and the caption reads back as
    // Unicode text.
    ASSERT_TRUE(doc.loadFromBytes(bytes));
    bool ok;
    EXPECT_EQ(doc.property(PropertyKind::TextCaption, QStringLiteral("t"), &ok), QStringLiteral("Схема"));
}

// Every property kind: set through its text form, read back the same text.
TEST(SvgDocumentProperties, RoundTripPerKind)
{
    SvgDocument doc;
    ASSERT_TRUE(doc.loadFromFile(svgtest::fixture(QStringLiteral("station.svg"))));
    struct Case {
        PropertyKind kind;
        const char *id;
        const char *set;
        const char *expect;
    } cases[] = {
        {PropertyKind::Visible, "lamp1", "False", "False"},
        {PropertyKind::Visible, "hidden1", "true", "True"},
        {PropertyKind::OffsetLeft, "lamp1", "12,5", "12.5"},
        {PropertyKind::OffsetTop, "lamp1", "-4", "-4"},
        {PropertyKind::Width, "bus", "150.25", "150.25"},
        {PropertyKind::Height, "lamp1", "20", "20"},
        {PropertyKind::Hint, "lamp1", "Лампа Q1", "Лампа Q1"},
        {PropertyKind::Cursor, "lamp1", "13", "13"},
        {PropertyKind::RotateAngle, "bay1", "40", "40"},
        {PropertyKind::PenColor, "lamp1", "-16776961", "-16776961"}, // blue
        {PropertyKind::PenStyle, "line1", "DashLine", "DashLine"},
        {PropertyKind::PenStyle, "line1", "NoPen", "NoPen"},
        {PropertyKind::PenStyle, "line1", "DotLine", "DotLine"},
        {PropertyKind::PenWidth, "line1", "3", "3"},
        {PropertyKind::BrushColor, "lamp1", "-16711936", "-16711936"}, // green
        {PropertyKind::BrushColor, "dup", "2147483647", "2147483647"}, // alpha 0x7F
        {PropertyKind::BrushStyle, "lamp1", "NoBrush", "NoBrush"},
        {PropertyKind::BrushStyle, "lamp1", "SolidPattern", "SolidPattern"},
        {PropertyKind::TextCaption, "label1", "220 кВ", "220 кВ"},
        {PropertyKind::TextFontName, "label1", "serif", "serif"},
        {PropertyKind::TextFontSize, "label1", "10.5", "10.5"},
        {PropertyKind::TextFontColor, "label1", "-65536", "-65536"},
        {PropertyKind::BrushGradientColor, "bus", "-16777216", "-16777216"},
        {PropertyKind::HightLight, "lamp1", "True", "True"},
        {PropertyKind::AnimatePressLeft, "lamp1", "True", "True"},
        {PropertyKind::AnimatePressRight, "lamp1", "false", "False"},
        {PropertyKind::Rx, "bus", "2", "2"},
        {PropertyKind::Ry, "bus", "3", "3"},
    };
    // Each case sets and then reads on the same document, so later cases on one element see the
    // earlier ones. Read-back normalises the text: "12,5" becomes "12.5", "true" becomes "True",
    // and "false" becomes "False".
    for (const auto &c : cases) {
        const QString id = QLatin1String(c.id);
        // propertyTable is indexed by the kind's integer value to name the property in the trace.
        SCOPED_TRACE(propertyTable()[int(c.kind)].name.toStdString() + " on " + c.id);
        // false writes the element alone; the later group cases pass true to reach its parts.
        EXPECT_TRUE(doc.setProperty(c.kind, id, QString::fromUtf8(c.set), false));
        bool ok = false;
        EXPECT_EQ(doc.property(c.kind, id, &ok), QString::fromUtf8(c.expect));
        EXPECT_TRUE(ok);
    }
    // The text colour reaches the span that carries Inkscape's own fill.
    EXPECT_TRUE(SvgDocument::styleValue(doc.findById(QStringLiteral("label1span")), "fill") ==
                QLatin1String("#ff0000"));
    // Brush back to solid after none restores the colour it had.
    bool ok;
    EXPECT_EQ(doc.property(PropertyKind::BrushColor, QStringLiteral("lamp1"), &ok), QStringLiteral("-16711936"));
}

TEST(SvgDocumentProperties, RefusalsAndSubElements)
{
    SvgDocument doc;
    ASSERT_TRUE(doc.loadFromFile(svgtest::fixture(QStringLiteral("station.svg"))));
    bool ok = true;
    // A caption on a rect is refused by clearing ok rather than by an empty result alone.
    doc.property(PropertyKind::TextCaption, QStringLiteral("bus"), &ok);
    EXPECT_FALSE(ok);
    doc.property(PropertyKind::Visible, QStringLiteral("missing"), &ok);
    EXPECT_FALSE(ok);
    // A gradient colour read on lamp1 is refused as well.
    doc.property(PropertyKind::BrushGradientColor, QStringLiteral("lamp1"), &ok);
    EXPECT_FALSE(ok);
    // Writes are refused for text the kind cannot parse (a colour name, a word other than true or
    // false, a non-number angle) and for an unknown id.
    EXPECT_FALSE(doc.setProperty(PropertyKind::BrushColor, QStringLiteral("lamp1"), QStringLiteral("red"), false));
    EXPECT_FALSE(doc.setProperty(PropertyKind::Visible, QStringLiteral("lamp1"), QStringLiteral("maybe"), false));
    EXPECT_FALSE(doc.setProperty(PropertyKind::RotateAngle, QStringLiteral("lamp1"), QStringLiteral("x"), false));
    EXPECT_FALSE(doc.setProperty(PropertyKind::Visible, QStringLiteral("missing"), QStringLiteral("True"), false));

    // A colour for a group with its parts: every shape below takes it.
    std::vector<pugi::xml_node> changed;
    // With true, the colour goes to the group's parts; changed collects every node written, at
    // least three here.
    EXPECT_TRUE(
        doc.setProperty(PropertyKind::BrushColor, QStringLiteral("bay1"), QStringLiteral("-256"), true, &changed));
    EXPECT_EQ(doc.property(PropertyKind::BrushColor, QStringLiteral("lamp1"), &ok), QStringLiteral("-256"));
    EXPECT_GE(changed.size(), 3u);
    // Showing a group with its parts leaves a part hidden by design hidden.
    doc.setProperty(PropertyKind::Visible, QStringLiteral("hidden1"), QStringLiteral("False"), false);
    EXPECT_TRUE(doc.setProperty(PropertyKind::Visible, QStringLiteral("layer1"), QStringLiteral("True"), true));
    EXPECT_EQ(doc.property(PropertyKind::Visible, QStringLiteral("hidden1"), &ok), QStringLiteral("False"));
    // listValues gives the accepted texts of a kind, one per line.
    EXPECT_EQ(doc.listValues(PropertyKind::Visible, QStringLiteral("lamp1")), QStringLiteral("True\nFalse"));
}

TEST(SvgDocumentProperties, RotationTurnsAboutTheCentre)
{
    SvgDocument doc;
    ASSERT_TRUE(doc.loadFromFile(svgtest::fixture(QStringLiteral("station.svg"))));
    pugi::xml_node lamp = doc.findById(QStringLiteral("lamp1"));
    // The centre of the box before any rotation, to compare with the centre after.
    const QPointF before = doc.boundingBox(lamp).center();
    double angle = 0;
    // The animation adds 20 each tick and writes the sum back with either separator.
    for (int i = 0; i < 5; ++i) {
        bool ok;
        // Each tick reads the angle back through parseNumber, so the comma form written last time
        // must read as a number. Five ticks of 20 reach 100.
        ASSERT_TRUE(value::parseNumber(doc.property(PropertyKind::RotateAngle, QStringLiteral("lamp1"), &ok), &angle));
        doc.setProperty(PropertyKind::RotateAngle, QStringLiteral("lamp1"),
                        QString::number(angle + 20).replace('.', ','), false);
    }
    bool ok;
    EXPECT_EQ(doc.property(PropertyKind::RotateAngle, QStringLiteral("lamp1"), &ok), QStringLiteral("100"));
    const QPointF after = doc.boundingBox(lamp).center();
    // Turning about the box centre leaves that centre in place within 0.01.
    EXPECT_NEAR(before.x(), after.x(), 0.01);
    EXPECT_NEAR(before.y(), after.y(), 0.01);
    // Back to 0.0: the element's own transform alone.
    doc.setProperty(PropertyKind::RotateAngle, QStringLiteral("lamp1"), QStringLiteral("0.0"), true);
    // Angle 0.0 leaves lamp1 with no transform attribute at all, rather than a rotation by zero.
    EXPECT_FALSE(lamp.attribute("transform"));
}

// Writes through the parsed style kept per element give the very text the plain writer
// gives, after every write of a series, also when the attribute was changed behind it.
TEST(SvgDocumentProperties, ParsedStyleWritesMatchThePlainWriter)
{
    // behind marks a write made with the static setter on the cached document, bypassing its parse
    // cache.
    struct Write {
        const char *name, *value;
        bool behind = false;
    };
    struct Case {
        const char *element;
        std::vector<Write> writes;
    };
    // An empty value deletes a property. The cases cover repeated and empty writes, padding and
    // stray separators, !important, presentation attributes beside style, a name given twice, and
    // writes made behind the cache.
    const std::vector<Case> cases = {
        {R"(<rect id="e" style="fill:#ff0000;stroke:blue"/>)",
         {{"fill", "#00ff00"},
          {"fill", "#00ff00"},
          {"fill-opacity", ""},
          {"fill-opacity", "0.5"},
          {"fill-opacity", ""}}},
        {R"(<rect id="e"/>)", {{"fill", "red"}, {"stroke", "blue"}, {"fill", ""}, {"stroke", ""}, {"stroke", ""}}},
        {R"(<rect id="e" style=" fill : red ;; junk ; :x; stroke:blue ; "/>)", {{"opacity", ""}, {"fill", "green"}}},
        {R"(<rect id="e" style="fill:red !important;stroke:none"/>)", {{"fill", "#123456"}, {"stroke", "red"}}},
        {R"(<rect id="e" fill="red" stroke="blue" style="opacity:1"/>)",
         {{"fill", "#000000"}, {"stroke", ""}, {"opacity", ""}}},
        {R"(<rect id="e" style="fill:red;fill:blue;stroke:x"/>)", {{"fill", "green"}, {"fill", ""}}},
        {R"(<text id="e" style="font-size:7px;fill:#000">а</text>)",
         {{"fill", "#ffffff"},
          {"fill", "#000000", true},
          {"fill", "#ffffff"},
          {"font-size", "", true},
          {"font-size", "9px"}}},
        {R"(<rect id="e" style="fill:red"/>)", {{"fill", "blue", true}, {"fill", "blue"}, {"display", "none"}}},
    };
    for (const Case &c : cases) {
        const QString text =
            QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\">%1</svg>").arg(QString::fromUtf8(c.element));
        // Two parses of the same text: one written through writeStyleValue, the other only through
        // the static setStyleValue, as the reference.
        SvgDocument cached, plain;
        ASSERT_TRUE(cached.loadFromText(text));
        ASSERT_TRUE(plain.loadFromText(text));
        const pugi::xml_node a = cached.findById(QStringLiteral("e")), b = plain.findById(QStringLiteral("e"));
        for (const Write &w : c.writes) {
            const QString v = QString::fromUtf8(w.value);
            // "behind": written past the cache, as any other writer of the tree would.
            if (w.behind)
                SvgDocument::setStyleValue(a, w.name, v);
            else
                cached.writeStyleValue(a, w.name, v);
            SvgDocument::setStyleValue(b, w.name, v);
            SCOPED_TRACE(std::string(c.element) + " " + w.name + "=" + w.value);
            // The style text must match byte for byte after every write, not only at the end.
            EXPECT_STREQ(a.attribute("style").value(), b.attribute("style").value());
            // Both sides must agree on whether a style attribute exists at all, for instance once
            // every property has been deleted.
            EXPECT_EQ(bool(a.attribute("style")), bool(b.attribute("style")));
            // A presentation attribute of the same name must be kept or removed alike by both
            // writers.
            EXPECT_EQ(bool(a.attribute(w.name)), bool(b.attribute(w.name)));
            // Resolved values of every property the cases touch must agree, including ones this
            // write did not name.
            for (const char *name : {"fill", "stroke", "opacity", "fill-opacity", "font-size", "display"})
                EXPECT_EQ(SvgDocument::styleValue(a, name), SvgDocument::styleValue(b, name)) << name;
        }
        // The whole document text matches once the series is done.
        EXPECT_EQ(cached.toText(), plain.toText());
    }
}

// Text sizes beyond int, or not numbers at all, are clamped before the text's box is measured.
TEST(SvgDocumentLoad, HugeFontSizesMeasureWithoutOverflow)
{
    // Values beyond int, beyond double, negative, and NaN.
    for (const char *size : {"1e300", "3e9", "-3e9", "1e999", "nan"}) {
        SvgDocument doc;
        const QString text = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
                                            "<text id='t' x='10' y='20' style='font-size:%1px'>Ф-2</text></svg>")
                                 .arg(QLatin1String(size));
        ASSERT_TRUE(doc.loadFromText(text)) << size;
        const QRectF box = doc.boundingBox(doc.findById(QStringLiteral("t")));
        // Measuring the text's box must not produce NaN.
        EXPECT_FALSE(std::isnan(box.x())) << size;
    }
}

TEST(SvgDocumentProperties, AClonesColourIsAcceptedOnlyWhereTheCloneShowsIt)
{
    SvgDocument doc;
    // u4 clones u1 and u6 clones u2, so clone chains are covered. own sets its fill, bare sets
    // none, mixed sets a rect fill and a group stroke, and inherits uses inherit.
    ASSERT_TRUE(doc.loadFromText(
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
                       "<defs><g id=\"own\"><rect width=\"5\" height=\"5\" style=\"fill:#ff0000\"/></g>"
                       "<rect id=\"bare\" width=\"5\" height=\"5\"/>"
                       "<g id=\"mixed\" style=\"stroke:#000000\"><rect width=\"5\" height=\"5\" fill=\"#00ff00\"/>"
                       "<circle r=\"2\"/></g>"
                       "<g id=\"inherits\" style=\"fill:inherit\"><rect width=\"5\" height=\"5\"/></g></defs>"
                       "<use id=\"u1\" xlink:href=\"#own\"/><use id=\"u2\" xlink:href=\"#bare\"/>"
                       "<use id=\"u3\" xlink:href=\"#mixed\"/><use id=\"u4\" xlink:href=\"#u1\"/>"
                       "<use id=\"u5\" xlink:href=\"#inherits\"/><use id=\"u6\" xlink:href=\"#u2\"/></svg>")));
    struct Case {
        const char *id;
        PropertyKind kind;
        bool accepted;
    } cases[] = {
        {"u1", PropertyKind::BrushColor, false}, // the original's own fill wins
        {"u6", PropertyKind::BrushColor, true},  // through a clone that leaves it unset
        {"u2", PropertyKind::BrushColor, true},  // ... which now sets its own
        {"u6", PropertyKind::BrushColor, false},
        {"u3", PropertyKind::BrushColor, true},  // its circle takes the clone's fill
        {"u4", PropertyKind::BrushColor, false}, // a clone of such a clone neither
        {"u5", PropertyKind::BrushColor, true},
        {"u1", PropertyKind::PenColor, true}, // the rect sets no stroke of its own
        {"u3", PropertyKind::PenColor, false},
    };
    // Cases run in order on one document: once u2 accepts a fill of its own, u6, a clone of u2, no
    // longer shows a colour of its own and is refused.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + propertyTable()[int(c.kind)].name.toStdString());
        const pugi::xml_node n = doc.findById(QLatin1String(c.id));
        const QString before = QString::fromUtf8(n.attribute("style").value());
        // setProperty is called with the node itself rather than its id.
        EXPECT_EQ(doc.setProperty(c.kind, n, QStringLiteral("-16776961"), false), c.accepted);
        if (!c.accepted)
            EXPECT_EQ(QString::fromUtf8(n.attribute("style").value()), before); // nothing written either
    }
}

TEST(SvgDocumentProperties, InkscapeLinesTakeTheLinesOfTheCaption)
{
    SvgDocument doc;
    // t has one line span and spacing from its style, two has two line spans ten apart with an
    // inner span w1, and plain has no spans.
    ASSERT_TRUE(doc.loadFromText(
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                       "xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\">\n"
                       "  <text id=\"t\" x=\"10\" y=\"20\" style=\"font-size:8px;line-height:1.5\"><tspan\n"
                       "     sodipodi:role=\"line\" id=\"l1\" x=\"10\" y=\"20\">Ток</tspan></text>\n"
                       "  <text id=\"two\" x=\"0\" y=\"10\"><tspan sodipodi:role=\"line\" x=\"0\" y=\"10\"><tspan "
                       "id=\"w1\">Ток</tspan> <tspan>фазы</tspan></tspan><tspan sodipodi:role=\"line\" x=\"0\" "
                       "y=\"22\">A</tspan></text>\n"
                       "  <text id=\"plain\" x=\"0\" y=\"40\">Q1</text>\n"
                       "</svg>")));
    // Only direct tspan children count, so the inner spans of two's first line are not lines.
    auto lineSpans = [&](const char *id) {
        std::vector<pugi::xml_node> out;
        for (pugi::xml_node c : doc.findById(QLatin1String(id)).children("tspan"))
            out.push_back(c);
        return out;
    };
    struct Case {
        const char *id, *caption;
        size_t spans;
    } cases[] = {
        {"t", "Ток\nфазы", 2},     {"t", "Ток\nфазы\nА", 3}, {"t", "X", 3},
        {"t", "1\n\n3", 3},        {"two", "Б\nВ", 2},       {"two", "Один", 2},
        {"two", "a\r\nb\r\nc", 3}, {"plain", "Q1\nQ2", 0},
    };
    // Cases run in order on one document. Fewer lines than spans keep the spans ("X" leaves three
    // on t), CR LF splits like LF, and plain gains no spans for a two-line caption.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.caption);
        ASSERT_TRUE(
            doc.setProperty(PropertyKind::TextCaption, QLatin1String(c.id), QString::fromUtf8(c.caption), false));
        bool ok = false;
        // Read-back joins the lines with LF, so the expected text is the caption without CR.
        EXPECT_EQ(doc.property(PropertyKind::TextCaption, QLatin1String(c.id), &ok),
                  QString::fromUtf8(c.caption).remove(QLatin1Char('\r')));
        EXPECT_EQ(lineSpans(c.id).size(), c.spans);
    }
    // A further line goes one line height below the last, without the ids of the first.
    const auto spans = lineSpans("t");
    // Font size 8 times line height 1.5 gives a step of 12: 20 + 12 = 32, then 44.
    EXPECT_STREQ(spans[1].attribute("y").value(), "32");
    EXPECT_STREQ(spans[2].attribute("y").value(), "44");
    // New spans do not copy the first span's id, so ids stay unique.
    EXPECT_FALSE(spans[1].attribute("id"));
    // The last caption on t, "1\n\n3", keeps an empty middle line, so its third span holds "3".
    EXPECT_STREQ(spans[2].child_value(), "3");
    // With two lines to go by, their distance is the step.
    EXPECT_STREQ(lineSpans("two")[2].attribute("y").value(), "34");
    // The new lines are elements of the document like any other.
    EXPECT_EQ(doc.findById(QStringLiteral("w1")).child_value(), std::string("a"));
}
