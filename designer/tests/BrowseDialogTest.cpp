// The OPC browse dialog over a simulated server: lazy branches, cached values and the three
// naming modes.

#include "designer/zovBrowse.h"
#include "platform/classlib/Services.h"

#include "opccore/client/zovOpcAlias.h"
#include "opccore/live/zovOpcApplication.h"
#include "platform/classlib/Clock.h"
#include "platform/opcda/ServerRegistry.h"
#include "platform/opcda/SimulatedServer.h"
#include "platform/testing/TestEnv.h"

#include <QAction>
#include <QCoreApplication>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Each test gets its own simulated server under a fresh prog id, a manual clock installed as the
// clock service, and two aliases on that server, with "Main" as the default.
class BrowseDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::recorder().clear();
        // The dialog's timing then reads the manual clock, which the tests move forward by hand.
        classlib::services().set<classlib::Clock>(&clock);
        opcda::SimulatorOptions o;
        // The counter gives every test a distinct prog id, for example "Test.Designer.1" and then
        // "Test.Designer.2", so registrations never collide.
        o.progId = QStringLiteral("Test.Designer.%1").arg(++s_counter);
        o.addressSpaceFile = QStringLiteral(ULV_TEST_DATA "/space.xml");
        device = opcda::registerSimulatedServer(o);
        app = std::make_unique<TzovOpcApplication>();
        // The default alias and a second one on the same server.
        for (const char *name : {"Main", "Other"})
            app->ListAliases()->Add(new TzovOpcAlias(QString::fromLatin1(name), o.progId, QString(), QLatin1Char('\\'),
                                                     true, false, 2000, 1000, true, false, 2700));
        app->setDefaultAliasName(QStringLiteral("Main"));
    }
    void TearDown() override
    {
        // The application is destroyed first. Queued events are then run before the server class
        // is unregistered.
        app.reset();
        QCoreApplication::processEvents();
        opcda::ServerRegistry::instance().unregisterClass(device->options().progId);
        // The clock is a member of the fixture, so the service must not keep pointing at it after
        // the test.
        classlib::services().set<classlib::Clock>(nullptr);
    }

    // The node of that name below aParent (the root when null), browsing as the tree does.
    static TzovOpcBranch *child(TzovOpcBrowseDataSource *ds, TzovOpcBranch *aParent, const QString &name)
    {
        TzovOpcBranch *parent = aParent ? aParent : ds->RootBranch();
        // An unloaded branch is browsed through fetchMore, as when the tree expands it.
        if (!parent->fIsDataLoaded)
            ds->fetchMore(ds->indexOfNode(parent, 0));
        // A branch without a child list gives nullptr.
        for (int i = 0; parent->fListChildBranch && i < parent->fListChildBranch->Count(); ++i)
            if (parent->fListChildBranch->Get(i)->fName == name)
                return parent->fListChildBranch->Get(i);
        return nullptr;
    }

    classlib::ManualClock clock;
    std::shared_ptr<opcda::SimDevice> device;
    std::unique_ptr<TzovOpcApplication> app;
    static inline int s_counter = 0;
};

} // namespace

TEST_F(BrowseDialogTest, ComposesFullRelativeAndAliasPrefixedNames)
{
    TfrmBrowse dialog(app.get(), QStringLiteral("Plant"));
    // There is one frame per alias.
    ASSERT_EQ(dialog.FrameCount(), 2);
    // Opening the dialog connects the default alias.
    EXPECT_TRUE(app->ListAliases()->Get(0)->Connected()); // IsAutoBrowseConnect
    TfrBrowse *frame = dialog.CurrentFrame();
    TzovOpcBrowseDataSource *ds = frame->dataSource();
    TzovOpcBranch *plant = child(ds, nullptr, QStringLiteral("Plant"));
    ASSERT_NE(plant, nullptr);
    TzovOpcBranch *leaf = child(ds, child(ds, plant, QStringLiteral("Deep")), QStringLiteral("Leaf"));
    ASSERT_NE(leaf, nullptr);
    // The item id joins the names along the path with the alias's separator.
    EXPECT_EQ(leaf->fItemID, QStringLiteral("Plant\\Deep\\Leaf"));

    // OK before any selection returns nothing.
    EXPECT_TRUE(dialog.SelectedOpcName().isEmpty());

    // "Plant" was given as the parent name, so the relative name starts below it.
    frame->selectNode(leaf);
    // Relative to the parent name given by the caller.
    EXPECT_EQ(dialog.SelectedOpcName(), QStringLiteral("Deep\\Leaf"));
    EXPECT_EQ(dialog.RelativeLine(), QStringLiteral("Относительно элемента: Plant"));
    // Absolute: the separator and the item id, the same text as the absolute line.
    dialog.aAbsolute->trigger();
    EXPECT_EQ(dialog.SelectedOpcName(), QStringLiteral("\\Plant\\Deep\\Leaf"));
    EXPECT_EQ(dialog.AbsoluteLine(), QStringLiteral("Абсолюное имя: \\Plant\\Deep\\Leaf"));
    // Relative to a chosen item.
    frame->selectNode(child(ds, plant, QStringLiteral("Deep")));
    // This makes the item selected at that moment, "Deep", the base for relative names. The chosen
    // mode is stored on the alias.
    dialog.aRelativeOpcTag->trigger();
    frame->selectNode(leaf);
    EXPECT_EQ(dialog.SelectedOpcName(), QStringLiteral("Leaf"));
    EXPECT_EQ(app->ListAliases()->Get(0)->BrowseSelectNameType(), sltRelativeOpcTag);

    // Another alias puts its name in brackets in front.
    dialog.pcOpcServers()->setCurrentIndex(1);
    TfrBrowse *other = dialog.CurrentFrame();
    TzovOpcBranch *current = child(other->dataSource(), child(other->dataSource(), nullptr, QStringLiteral("Plant")),
                                   QStringLiteral("Current"));
    ASSERT_NE(current, nullptr);
    other->selectNode(current);
    // Any alias other than the default puts its name in brackets in front of the name.
    EXPECT_EQ(dialog.SelectedOpcName(), QStringLiteral("[Other]Current"));
    dialog.aAbsolute->trigger();
    EXPECT_EQ(dialog.SelectedOpcName(), QStringLiteral("[Other]\\Plant\\Current"));

    dialog.reject();
    // After reject, the dialog reports no selection, whatever was chosen before.
    EXPECT_TRUE(dialog.SelectedOpcName().isEmpty());
}

TEST_F(BrowseDialogTest, BranchesBrowseLazilyAndValuesAreReadOnTheRefreshOnly)
{
    TfrmBrowse dialog(app.get(), QString());
    TzovOpcBrowseDataSource *ds = dialog.CurrentFrame()->dataSource();
    TzovOpcBranch *plant = child(ds, nullptr, QStringLiteral("Plant"));
    ASSERT_NE(plant, nullptr);
    EXPECT_FALSE(plant->fIsDataLoaded);
    // The first count query answers 1 without browsing; the next one browses.
    EXPECT_EQ(ds->GetChildCount(plant), 1);
    EXPECT_FALSE(plant->fIsDataLoaded);
    EXPECT_EQ(ds->GetChildCount(plant), 3);

    // Browsing fails while disconnected: the branch stays unloaded and is tried again.
    TzovOpcBranch *deep = child(ds, plant, QStringLiteral("Deep"));
    ASSERT_NE(deep, nullptr);
    EXPECT_TRUE(ds->hasChildren(ds->indexOfNode(deep)));
    app->ListAliases()->Get(0)->Disconnect();
    // Browsing fails while the alias is disconnected. canFetchMore stays true, so the tree will
    // try the branch again.
    EXPECT_FALSE(ds->LoadChildren(deep));
    EXPECT_FALSE(deep->fIsDataLoaded);
    EXPECT_TRUE(ds->canFetchMore(ds->indexOfNode(deep, 0)));
    ASSERT_TRUE(app->ListAliases()->Get(0)->Connect());

    TzovOpcBranch *current = child(ds, plant, QStringLiteral("Current"));
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->fDescription, QStringLiteral("Phase A current"));
    const QModelIndex value = ds->indexOfNode(current, TzovOpcBrowseDataSource::cValue);
    // Painting reads nothing: the cell is empty until the refresh has read the item.
    EXPECT_EQ(value.data().toString(), QString());
    EXPECT_FALSE(current->fHasRead);
    ds->RefreshValues();
    // Only the start of the value is checked. On failure, the full text is printed.
    EXPECT_TRUE(value.data().toString().startsWith(QStringLiteral("12"))) << value.data().toString().toStdString();
    EXPECT_EQ(ds->indexOfNode(current, TzovOpcBrowseDataSource::cQuality).data().toString().isEmpty(), false);

    // At most one read per interval, however often the tree asks.
    const qint64 stamp = current->fLastTickCountRead;
    // Without any clock advance, asking again and refreshing does not read the item again.
    value.data();
    ds->RefreshValues();
    EXPECT_EQ(current->fLastTickCountRead, stamp);
    // 1001 ticks of the manual clock are enough for the next refresh to read again.
    clock.advance(1001);
    value.data();
    ds->RefreshValues();
    EXPECT_GT(current->fLastTickCountRead, stamp);
}

TEST_F(BrowseDialogTest, WithoutAliasesThereIsNoTabAndNothingIsChosen)
{
    app->ListAliases()->Clear();
    TfrmBrowse dialog(app.get(), QStringLiteral("Plant"));
    // Without aliases there is no frame, and the absolute action and accept still leave the
    // selection empty.
    EXPECT_EQ(dialog.FrameCount(), 0);
    dialog.aAbsolute->trigger();
    dialog.accept();
    EXPECT_TRUE(dialog.SelectedOpcName().isEmpty());
}

TEST_F(BrowseDialogTest, BranchesNestWithTheirExpandMarksInTheNameColumn)
{
    TfrmBrowse dialog(app.get(), QString());
    // The dialog is shown so that the tree has a layout and visualRect gives real positions.
    dialog.show();
    TfrBrowse *frame = dialog.CurrentFrame();
    TzovOpcBrowseDataSource *ds = frame->dataSource();
    QTreeView *tree = frame->tlBrowseBranch();
    TzovOpcBranch *plant = child(ds, nullptr, QStringLiteral("Plant"));
    ASSERT_NE(plant, nullptr);
    // Expanding "Plant" makes the row for "Deep" visible.
    tree->expand(ds->indexOfNode(plant, 0));
    TzovOpcBranch *deep = child(ds, plant, QStringLiteral("Deep"));
    ASSERT_NE(deep, nullptr);
    const QRect top = tree->visualRect(ds->indexOfNode(plant, TzovOpcBrowseDataSource::cName));
    const QRect nested = tree->visualRect(ds->indexOfNode(deep, TzovOpcBrowseDataSource::cName));
    // Top-level name cells start at least one indentation in, leaving room for the expand mark.
    // Nested cells sit exactly one indentation further in.
    EXPECT_GE(top.left(), tree->indentation()) << "room for the expand mark";
    EXPECT_EQ(nested.left(), top.left() + tree->indentation());
}
