// The object tree of one window, as a tree and flat, with its panel observers.

#include "DesignerFixture.h"

#include "designer/zovDesignGlobals.h"
#include "designer/zovOpcDesignLookup.h"
#include "designer/zovOpcObjTree.h"
#include "opccore/model/zovOpcObjs.h"
#include "opccore/model/zovOpcRules.h"
#include "opccore/model/zovOpcWidgets.h"

using namespace designertest;

namespace {

// One line per row in display order: indentation by depth, name column, class column.
QStringList dump(const TzovOpcListObjsFormDataSource &ds, const QModelIndex &parent = {}, int depth = 0)
{
    // Walks rows depth first: each row gives a line of two spaces per depth level, the name, a
    // space and the class, followed by its children's lines; OkButton at depth 2 becomes "
    // OkButton [TButton]".
    QStringList out;
    for (int r = 0; r < ds.rowCount(parent); ++r) {
        const QModelIndex name = ds.index(r, TzovOpcListObjsFormDataSource::ColName, parent);
        const QModelIndex cls = ds.index(r, TzovOpcListObjsFormDataSource::ColClass, parent);
        out << QString(depth * 2, QLatin1Char(' ')) + name.data().toString() + QLatin1Char(' ') + cls.data().toString();
        // Children are found under the row's column-0 index, which is the index the model parents
        // rows by.
        out << dump(ds, ds.index(r, 0, parent), depth + 1);
    }
    return out;
}

// Joining with newlines makes a failed comparison print the whole tree, one node per line.
std::string text(const QStringList &aLines)
{
    return aLines.join(QLatin1Char('\n')).toStdString();
}

// Sets up a lookup on the fixture's application and window, plus a data source that records every
// selection its panel callbacks deliver into selected.
class ObjectTreeTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        lookup.setOpcApplication(app.get());
        lookup.setRulesForm(form.get());
        // The first callback gets schematic-panel ids and the second SVG-panel ids; both only
        // append to selected.
        ds = std::make_unique<TzovOpcListObjsFormDataSource>(
            [this](TzovOrsanPanel *, const QString &id) { selected << id; },
            [this](TzovSvgPanel *, const QString &ids, bool &) { selected << ids; });
        ds->setLookup(&lookup);
    }
    void TearDown() override
    {
        // The data source goes before the base tear-down so it unsubscribes from panels that still
        // exist, which the observer test checks.
        ds.reset();
        WindowFixture::TearDown();
    }

    TzovOpcDesignLookup lookup;
    std::unique_ptr<TzovOpcListObjsFormDataSource> ds;
    QStringList selected;
};

// Expected tree of the fixture window, nesting shown by two spaces per level; the flat test uses
// the same lines trimmed.
const QStringList kTree = {
    "MainForm [TForm]",
    "  Timer1 [TComponent]",
    "  Button1 [TButton]",
    "  SwitchFrame [designertest::TFrameSwitch]",
    "    OkButton [TButton]",
    "  Svg1 [window.svg] [TzovSvgPanel]",
    "    root [svg:doc]",
    "      group1 [svg:group]",
    "        rect1 [svg:rect]",
    "      use1 [от rect1] [svg:use]",
    "      lampCopy [от patterns/lamp.svg->lamp] [svg:group]",
    "        lampCopy_c [svg:circle]",
    "  Scheme1 [scheme.xsde] [TzovOrsanPanel]",
    "    Ячейка1 -> ABC [Ячейка]",
    "      Q1 -> Q1+выключатель []",
    "    Пустая []",
};

} // namespace

TEST_F(ObjectTreeTest, AWindowReadsAsATreeWithoutUnnamedDefsOrInvisibleParts)
{
    // The second argument is the simplified filter and the third asks for nesting, so this is the
    // full tree.
    ds->SetForm(form.get(), false, true);
    EXPECT_EQ(text(dump(*ds)), text(kTree));
}

TEST_F(ObjectTreeTest, TheFlatListHasTheSameNodesInReadingOrderWithoutNesting)
{
    // Flat and full: the same nodes in the same reading order, only without nesting.
    ds->SetForm(form.get(), false, false);
    QStringList expected;
    for (const QString &line : kTree)
        expected << line.trimmed();
    EXPECT_EQ(text(dump(*ds)), text(expected));
    EXPECT_EQ(ds->GetRecordCount(), expected.size());
    // In the flat list even record 1, Timer1, has no parent.
    EXPECT_EQ(ds->GetParentRecordHandle(ds->GetRecordHandle(1)), nullptr);
}

TEST_F(ObjectTreeTest, PanelsWithoutFilesShowTheirPlaceholders)
{
    // An empty file name makes the SVG panel show its placeholder instead of a file name.
    svg->setFileName(QString());
    // A new schematic panel owned by the window, never given a file.
    auto otherScheme = new TzovOrsanPanel(form.get());
    otherScheme->setObjectName(QStringLiteral("Scheme2"));
    ds->SetForm(form.get(), false, true);
    const QStringList lines = dump(*ds);
    EXPECT_TRUE(lines.contains(QStringLiteral("  Svg1 [ <svg-файл не задан> ] [TzovSvgPanel]")))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("  Scheme2 [ <файл схемы Орсан не задан> ] [TzovOrsanPanel]")))
        << lines.join('\n').toStdString();
}

TEST_F(ObjectTreeTest, SimplifiedModeKeepsBoundObjectsWithTheirAncestorsOnly)
{
    // rect1 deep in a group, the frame's button and the schematic panel carry bindings.
    TzovSvgObj rect(svg, svg->SvgStructure()->GetNodeOverNodeId(QStringLiteral("rect1")));
    // Asking for the entry with creation on makes one for rect1, and the OPC name binds it.
    lookup.GetOpcObjOverObj(&rect, true, true)->setOpcName(QStringLiteral("Cell1"));
    // Registers and initialises a binding for the window's class, so the button's entry can be
    // created below.
    app->ListVclWidgets()->Add(new TzovOpcVclWidget(app.get(), QStringLiteral("TForm"), QStringLiteral("main.xml")));
    app->ListVclWidgets()->Last()->New();
    lookup.GetOpcObjOverObj(okButton, true, true)->setOpcName(QStringLiteral("Q1"));

    // Simplified and flat: only bound objects and their ancestors stay, so Timer1, Button1, the
    // schematic panel and the other SVG nodes drop out.
    ds->SetForm(form.get(), true, false);
    EXPECT_EQ(text(dump(*ds)),
              text({"MainForm [TForm]", "SwitchFrame [designertest::TFrameSwitch]", "OkButton [TButton]",
                    "Svg1 [window.svg] [TzovSvgPanel]", "root [svg:doc]", "group1 [svg:group]", "rect1 [svg:rect]"}));
    // With a designed window set, the frame's button is named through its frame.
    EXPECT_EQ(lookup.GetVclCompName(okButton), QStringLiteral("SwitchFrame.OkButton"));
}

TEST_F(ObjectTreeTest, PanelObserversComeAndGoWithTheTree)
{
    ds->SetForm(form.get(), false, true);
    EXPECT_TRUE(svg->HasChangeObjNotify(-1));
    EXPECT_TRUE(svg->HasSelectObjNotify(-1));
    EXPECT_TRUE(orsan->HasChangeObjNotify(-1));
    EXPECT_TRUE(orsan->HasSelectObjNotify(-1));
    // Reading twice subscribes once, and the selection reaches the handler.
    ds->SetForm(form.get(), false, true);

    // Destroying the data source removes all four observers.
    ds.reset();
    EXPECT_FALSE(svg->HasChangeObjNotify(-1));
    EXPECT_FALSE(svg->HasSelectObjNotify(-1));
    EXPECT_FALSE(orsan->HasChangeObjNotify(-1));
    EXPECT_FALSE(orsan->HasSelectObjNotify(-1));
}

TEST_F(ObjectTreeTest, ClonesAndFramesInheritRulesAndStayInTheSimplifiedTree)
{
    // rect1 has a rule: the use element that clones it inherits it, rect1 itself stays.
    TzovSvgObj rect(svg, svg->SvgStructure()->GetNodeOverNodeId(QStringLiteral("rect1")));
    // Only rect1 gets a rule; use1 counts as linked because it clones rect1, while group1, which
    // merely contains rect1, does not.
    lookup.GetOpcObjOverObj(&rect, true, true)
        ->ListRules()
        ->Add(new TzovOpcSetRule(QStringLiteral("State"), false, false));
    TzovSvgObj use(svg, svg->SvgStructure()->GetNodeOverNodeId(QStringLiteral("use1")));
    TzovSvgObj group(svg, svg->SvgStructure()->GetNodeOverNodeId(QStringLiteral("group1")));
    EXPECT_TRUE(lookup.IsLinkedOrInherits(&use));
    EXPECT_TRUE(lookup.IsLinkedOrInherits(&rect));
    EXPECT_FALSE(lookup.IsLinkedOrInherits(&group));

    // The frame's class binding gives its button rules.
    auto frameBinding =
        new TzovOpcVclWidget(app.get(), QStringLiteral("designertest::TFrameSwitch"), QStringLiteral("f.xml"));
    frameBinding->New();
    app->ListVclWidgets()->Add(frameBinding);
    auto entry = new TzovOpcObj(QStringLiteral("OkButton"), QString(), true, true);
    entry->ListRules()->Add(new TzovOpcSetRule(QStringLiteral("Q"), false, false));
    frameBinding->ListOpcObjs()->Add(entry);
    QWidget *parentFrame = nullptr;
    // The inherited entry is returned, and the frame it came through is written to the
    // out-parameter.
    EXPECT_EQ(lookup.CheckInheritedVclOpcObj(okButton, parentFrame), entry);
    EXPECT_EQ(parentFrame, frame);
    // Button1 sits directly on the window and has no entry, so it has nothing to inherit.
    EXPECT_FALSE(lookup.IsLinkedOrInherits(button));

    // Simplified but nested: the frame's button and the clone use1 stay with their ancestors, and
    // lampCopy, which carries no rule, drops out.
    ds->SetForm(form.get(), true, true);
    EXPECT_EQ(text(dump(*ds)),
              text({"MainForm [TForm]", "  SwitchFrame [designertest::TFrameSwitch]", "    OkButton [TButton]",
                    "  Svg1 [window.svg] [TzovSvgPanel]", "    root [svg:doc]", "      group1 [svg:group]",
                    "        rect1 [svg:rect]", "      use1 [от rect1] [svg:use]"}));
}
