/*
 * Tests the static helpers of TzovSvg and the node index that TzovSvgStructure builds. The helpers
 * cover node kind captions, conversion between class-library and engine colours, the two cursor
 * tables and the lookup of properties by full name. The structure tests feed a hand-built NodeTree
 * through Load, or point the structure at a live SvgView and call Reload, then query it through
 * FirstNode, GetNodeOverNodeId, Enumerate and Count. The view tests show that Reload only marks
 * the index to be rebuilt: the view's tree is read at the next query, so a tree set on the view
 * after Reload is still the one indexed.
 */
#include "components/svgpanel/zovSvgStructure.h"

#include "platform/classlib/Exception.h"

#include <gtest/gtest.h>

#include <ostream>

TEST(SvgNodeType, CaptionsFollowTheKindTable)
{
    // Each row pairs a node kind with its expected caption; an empty caption is expected for
    // tsnTSPAN and for the out-of-range kinds -1 and 23.
    const struct {
        int kind;
        const char *caption;
    } cases[] = {
        {tsnDOC, "svg:doc"},
        {tsnG, "svg:group"},
        {tsnRECT, "svg:rect"},
        {tsnTSPAN, ""},
        {tsnUSE, "svg:use"},
        {tsnFLOW_SPAN, "svg:flowSpan"},
        {-1, ""},
        {23, ""},
    };
    // The kind is streamed into the failure message so a failing row can be identified.
    for (const auto &c : cases)
        EXPECT_EQ(TzovSvg::GetNameTypeSvgNode(c.kind), QString::fromLatin1(c.caption)) << c.kind;
}

TEST(SvgColor, ConvertsBetweenClassLibraryAndEngineByteOrder)
{
    // Pure red of the class library is opaque red for the engine.
    EXPECT_EQ(TzovSvg::ColorToQColor(classlib::clRed), 0xFFFF0000u);
    // The three colour bytes are reversed and full alpha is added: the low byte 0x11 of the
    // class-library value becomes the red byte of 0xFF112233.
    EXPECT_EQ(TzovSvg::ColorToQColor(TColor(0x00332211)), 0xFF112233u);
    // Alpha is dropped on the way back.
    EXPECT_EQ(TzovSvg::QColorToColor(0x8000FF00u), classlib::clLime);
    // The reverse direction of the line above: 0xFF112233 drops its alpha and the byte order flips
    // back to 0x00332211.
    EXPECT_EQ(TzovSvg::QColorToColor(0xFF112233u), TColor(0x00332211));
    // A system colour is resolved to what it shows now.
    const QColor face = classlib::colorToQColor(classlib::clBtnFace);
    // The expected value comes from the colour the system colour currently resolves to, masked to
    // 24 bits with opaque alpha forced, so the test does not depend on the desktop theme.
    EXPECT_EQ(TzovSvg::ColorToQColor(classlib::clBtnFace), 0xFF000000u | (face.rgb() & 0xFFFFFFu));
    // The colour-typed check is true for a font colour property and false for a pen width.
    EXPECT_TRUE(TzovSvg::IsQtColorTypeProperty(tpTextFontColor));
    EXPECT_FALSE(TzovSvg::IsQtColorTypeProperty(tpPenWidth));
}

TEST(SvgCursor, MapsBothWaysByTable)
{
    // Several class-library cursors map to one engine value (-18 and -13 both give 14), and values
    // missing from the table, such as 5 or -12, fall back to 0.
    const struct {
        int cursor, engine;
    } toEngine[] = {
        {crNoChange, 101}, {-22, 9}, {-21, 13}, {-18, 14}, {-13, 14}, {-17, 3},
        {-11, 3},          {-3, 2},  {0, 0},    {-2, 0},   {-12, 0},  {5, 0},
    };
    for (const auto &c : toEngine)
        EXPECT_EQ(TzovSvg::CursorToQtCursor(c.cursor), c.engine) << c.cursor;
    // The reverse table is not the inverse of the forward one. Engine 13 and 17 both give -21, 101
    // gives 0 rather than crNoChange, and 128 + 13 maps the same as 13.
    const struct {
        int engine, cursor;
    } fromEngine[] = {
        {0, -2}, {13, -21}, {17, -21}, {9, -22}, {10, 0}, {128 + 13, -21}, {101, 0},
    };
    for (const auto &c : fromEngine)
        EXPECT_EQ(TzovSvg::QtCursorToCursor(c.engine), c.cursor) << c.engine;

    // Parsing accepts a cursor constant name or a plain signed number. An unknown word such as
    // "pointer" makes the call return false.
    int cursor = 0;
    ASSERT_TRUE(svgCursorFromString(QStringLiteral("crNoChange"), cursor));
    EXPECT_EQ(cursor, crNoChange);
    ASSERT_TRUE(svgCursorFromString(QStringLiteral("crHandPoint"), cursor));
    EXPECT_EQ(cursor, -21);
    ASSERT_TRUE(svgCursorFromString(QStringLiteral("-7"), cursor));
    EXPECT_EQ(cursor, -7);
    EXPECT_FALSE(svgCursorFromString(QStringLiteral("pointer"), cursor));
    // Formatting gives the constant name back, so crHandPoint round-trips through -21.
    EXPECT_EQ(svgCursorToString(crNoChange), QStringLiteral("crNoChange"));
    EXPECT_EQ(svgCursorToString(-21), QStringLiteral("crHandPoint"));
}

TEST(SvgPropertyTable, NamesAreExactAndUnknownOnesRaise)
{
    // The table holds 23 properties. Lookup is by exact full name, including dotted names such as
    // AnimatePress.Left.
    EXPECT_EQ(TzovSvg::CountSvgProps(), 23);
    const TzovSvgPropertyBase &rotate = TzovSvg::GetSvgPropertyBaseOverFullName(QStringLiteral("RotateAngle"));
    EXPECT_EQ(rotate.typeProperty, tpRotateAngle);
    EXPECT_EQ(rotate.typeKind, 4u);
    EXPECT_EQ(TzovSvg::GetSvgPropertyBaseOverFullName(QStringLiteral("AnimatePress.Left")).typeProperty,
              tpAnimatePressLeft);
    // A name that differs only in letter case must throw classlib::Exception whose message quotes
    // the name as given. FAIL marks the case where the lookup returns instead of throwing.
    try {
        TzovSvg::GetSvgPropertyBaseOverFullName(QStringLiteral("rotateangle"));
        FAIL() << "a name in other letter case was found";
    } catch (const classlib::Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("SVG свойство с именем \"rotateangle\" не найдено"));
    }
    // The name is spelt exactly as the enumerator, tpHightLight.
    EXPECT_EQ(svgTypePropertyName(tpHightLight), QStringLiteral("tpHightLight"));
}

namespace {

// root(svg) > g1 > [a, b(use of a)] ; root > dup ; root > dup
svgengine::NodeTree sampleTree()
{
    using svgengine::NodeKind;
    // Each entry holds an id, a kind, a use link, an external file, one more string, a visible
    // flag, and the parent, next-sibling and first-child indexes into this vector, with -1 meaning
    // none. The second "dup" is linked as the next sibling of the first.
    svgengine::NodeTree t(6);
    t[0] = {QStringLiteral("root"), NodeKind::Doc, {}, {}, {}, true, -1, -1, 1};
    t[1] = {QStringLiteral("g1"), NodeKind::G, {}, {}, {}, true, 0, 4, 2};
    t[2] = {QStringLiteral("a"), NodeKind::Rect, {}, QStringLiteral("p.svg"), QStringLiteral("lamp"), true, 1, 3, -1};
    t[3] = {QStringLiteral("b"), NodeKind::Use, QStringLiteral("a"), {}, {}, false, 1, -1, -1};
    t[4] = {QStringLiteral("dup"), NodeKind::Circle, {}, {}, {}, true, 0, 5, -1};
    t[5] = {QStringLiteral("dup"), NodeKind::Ellipse, {}, {}, {}, true, 0, -1, -1};
    return t;
}

} // namespace

TEST(SvgStructure, IndexesEveryNodeAndKeepsTheLinks)
{
    // A structure with no view can still be filled directly through Load.
    TzovSvgStructure structure(nullptr);
    structure.Load(sampleTree());
    ASSERT_EQ(structure.Count(), 6);
    TzovSvgNode *root = structure.FirstNode();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->type_, tsnDOC);

    TzovSvgNode *b = structure.GetNodeOverNodeId(QStringLiteral("b"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->type_, tsnUSE);
    EXPECT_EQ(b->nodeIdUseLink(), QStringLiteral("a"));
    EXPECT_FALSE(b->isVisible);
    EXPECT_EQ(b->parent, structure.GetNodeOverNodeId(QStringLiteral("g1")));
    EXPECT_EQ(structure.GetNodeOverNodeId(QStringLiteral("a"))->linkExtFile(), QStringLiteral("p.svg"));
    // The next-sibling index 3 stored for "a" becomes a pointer to node "b".
    EXPECT_EQ(structure.GetNodeOverNodeId(QStringLiteral("a"))->nextNode, b);

    // Repeated ids answer with one of them; unknown ids and letter case find nothing.
    TzovSvgNode *dup = structure.GetNodeOverNodeId(QStringLiteral("dup"));
    ASSERT_TRUE(dup);
    EXPECT_EQ(dup->id, QStringLiteral("dup"));
    // Id lookup is case sensitive: "B" does not find "b".
    EXPECT_EQ(structure.GetNodeOverNodeId(QStringLiteral("B")), nullptr);
    EXPECT_EQ(structure.GetNodeOverNodeId(QStringLiteral("zz")), nullptr);

    // Depth first: a node, its children, then its next sibling.
    QStringList order;
    // The expected order "root g1 a b dup dup" shows the walk goes depth first: a node, then its
    // children, then its next sibling.
    structure.Enumerate([&](TzovSvgNode *n) { order << n->id; });
    EXPECT_EQ(order.join(QLatin1Char(' ')), QStringLiteral("root g1 a b dup dup"));

    // A new tree replaces the old one completely.
    structure.Load({});
    // Loading an empty tree leaves no first node and drops every earlier id.
    EXPECT_EQ(structure.FirstNode(), nullptr);
    EXPECT_EQ(structure.GetNodeOverNodeId(QStringLiteral("a")), nullptr);
}

// The view's tree is read when the index is first asked for, and always the tree the view holds
// then: a reload drops the old nodes at once, and a view that went leaves an empty index.
TEST(SvgStructure, ReloadReadsTheViewsTreeWhenFirstAsked)
{
    // The view is allocated on the heap so that it can be deleted in the middle of the test, while
    // the structure still refers to it.
    auto *view = new svgengine::SvgView;
    ASSERT_TRUE(view->setSvgText(QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg'><rect id='first'/></svg>")));
    TzovSvgStructure structure(view);
    structure.Reload();
    ASSERT_TRUE(view->setSvgText(QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg'><g id='g'><rect "
                                                "id='second'/></g></svg>")));
    // The first query after Reload reads the tree the view holds now, so the first drawing's
    // "first" is already gone and "second" is found.
    EXPECT_EQ(structure.GetNodeOverNodeId(QStringLiteral("first")), nullptr);
    TzovSvgNode *second = structure.GetNodeOverNodeId(QStringLiteral("second"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->parent, structure.GetNodeOverNodeId(QStringLiteral("g")));

    ASSERT_TRUE(view->setSvgText(QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg'><rect id='third'/></svg>")));
    // After this Reload the enumeration shows only the third drawing's nodes.
    structure.Reload();
    QStringList ids;
    structure.Enumerate([&](TzovSvgNode *n) { ids << n->id; });
    EXPECT_TRUE(ids.contains(QStringLiteral("third"))) << ids.join(u' ').toStdString();
    EXPECT_FALSE(ids.contains(QStringLiteral("second")));

    structure.Reload();
    // Deleting the view after a Reload must leave a null handle and an empty index rather than the
    // stale nodes.
    delete view;
    EXPECT_EQ(structure.HandleSvgWidget(), nullptr);
    EXPECT_EQ(structure.FirstNode(), nullptr);
    EXPECT_EQ(structure.Count(), 0);
}
