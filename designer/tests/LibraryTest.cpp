// The library as the OPC core's bridge loads it: exports, the editor's lifetime and the
// teardown.

#include "DesignerFixture.h"

#include "designer/zovDesignGlobals.h"
#include "designer/zovListAlias.h"
#include "designer/zovOpcDesign.h"
#include "designer/zovOpcObjTree.h"
#include "designer/zovSelectProperty.h"
#include "opccore/live/zovOpcDesigner.h"
#include "opccore/live/zovOpcDesignerApi.h"
#include "opccore/model/zovOpcWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QLibrary>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

using namespace designertest;

namespace {

// Builds an absolute path to the library in the test executable's own directory, so loading never
// depends on the dynamic loader's search path.
QString libraryFile()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libBrantel.so"));
}

// Each test gets a bridge over the library whose host carries the fixture's application, and a
// registered binding for the window's class.
class LibraryTest : public WindowFixture {
protected:
    void SetUp() override
    {
        // The base set-up runs first because the application and the window used below come from
        // it.
        WindowFixture::SetUp();
        // The window's class has its binding, so the editor asks for no file name.
        auto binding = new TzovOpcVclWidget(app.get(), QStringLiteral("TForm"), QStringLiteral("MainForm.xml"));
        // The binding is initialised with New() before it is added to the application's list of
        // bindings.
        binding->New();
        app->ListVclWidgets()->Add(binding);
        TzovOpcDesignHost host;
        host.opcApplication = app.get();
        // The bridge is created here but nothing is loaded yet; each test triggers loading through
        // its first call.
        bridge = std::make_unique<TzovOpcDesignLibrary>(libraryFile(), host);
    }
    void TearDown() override
    {
        // The bridge is released before the base tear-down so the library and any editor go while
        // the application and the panels they observe still exist.
        bridge.reset();
        WindowFixture::TearDown();
    }
    std::unique_ptr<TzovOpcDesignLibrary> bridge;
};

} // namespace

TEST_F(LibraryTest, TheBridgeLoadsTheLibraryByAbsolutePathAndFindsEveryExport)
{
    // Loading must succeed and record no message, which is how a failed load or export lookup
    // would show up.
    ASSERT_TRUE(bridge->LoadDesignLibrary());
    EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty());
    // A second, independent handle on the same file checks every export by name, apart from what
    // the bridge resolved.
    QLibrary library(libraryFile());
    ASSERT_TRUE(library.load());
    // The name is streamed into each failure so a missing export is reported by name.
    for (const char *name :
         {"SetApplicationEvents", "SetListSvgPanels", "SetListOrsanPanels", "SetApplicationHandle", "SetUserScreen",
          "ShowDesign", "RefreshDesign", "CloseDesign", "RefreshDesignComponents", "SelectDesignComponent",
          "SelectProperty", "SelectBrowseOpcName", "ShowListAlias", "dxInitializeGDIPlus", "dxFinalizeGDIPlus"})
        EXPECT_NE(library.resolve(name), nullptr) << name;
    // The host's objects were handed over.
    EXPECT_EQ(designer::userScreen(), qobject_cast<QApplication *>(QCoreApplication::instance()));
    // The events object the library holds must be the one the bridge passed in.
    EXPECT_EQ(designer::applicationEvents(), bridge->applicationEvents());
}

TEST_F(LibraryTest, ASecondShowDesignReplacesTheFirstEditor)
{
    // Counts calls to the modified callback passed as the fourth argument of OpcDesignEdit.
    int modified = 0;
    QPointer<QWidget> first =
        bridge->OpcDesignEdit(form.get(), {QStringLiteral("TFormSvg")}, false, [&] { ++modified; });
    ASSERT_TRUE(first);
    auto editor = qobject_cast<TfrmOpcDesign *>(first.data());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->RulesForm(), form.get());
    EXPECT_EQ(editor->OpcApplication(), app.get());
    EXPECT_EQ(editor->filterForms(), QStringList({"TFormSvg"}));
    // A new editor starts simplified: nothing is bound, so nothing is listed.
    EXPECT_TRUE(editor->SimplifiedMode());
    EXPECT_EQ(editor->componentsDataSource()->GetRecordCount(), 0);
    // Unticking the box and calling SimplifiedModeChanged with it switches to full mode, where
    // every component is listed, so more than five records appear.
    editor->cbEasyMode->setChecked(false);
    editor->SimplifiedModeChanged(editor->cbEasyMode);
    EXPECT_GT(editor->componentsDataSource()->GetRecordCount(), 5);
    // One Modified() call must reach the host's callback exactly once.
    editor->Modified();
    EXPECT_EQ(modified, 1);

    TForm other;
    other.setName(QStringLiteral("OtherForm"));
    // Opening for another window destroys the first editor, which the QPointer then shows as null.
    QPointer<QWidget> second = bridge->OpcDesignEdit(&other, {}, false, {});
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(second);
    EXPECT_EQ(designer::opcDesignForm(), second.data());

    // Selecting a component by the host reaches the editor's tree.
    bridge->SelectDesignComponent(&other);
    // A nil window without an editor gives nothing.
    bridge->dll_User_CloseDesign();
    // CloseDesign destroyed the second editor.
    EXPECT_TRUE(second.isNull());
    // With no editor open, a null window yields a null result and leaves the library's editor
    // global unset.
    EXPECT_EQ(bridge->OpcDesignEdit(nullptr, {}, false, {}), nullptr);
    EXPECT_EQ(designer::opcDesignForm(), nullptr);
}

TEST_F(LibraryTest, AfterTeardownNoPanelHoldsAnObserverOfTheLibrary)
{
    // Opening an editor subscribes its object tree to both panels' change notifications.
    QPointer<QWidget> editor = bridge->OpcDesignEdit(form.get(), {}, false, {});
    ASSERT_TRUE(editor);
    EXPECT_TRUE(svg->HasChangeObjNotify(-1));
    EXPECT_TRUE(orsan->HasChangeObjNotify(-1));
    // Freeing the library destroys the editor, removes every change and selection observer from
    // both panels and clears the library's events object.
    bridge->FreeDesignLibrary();
    EXPECT_TRUE(editor.isNull());
    EXPECT_FALSE(svg->HasChangeObjNotify(-1));
    EXPECT_FALSE(svg->HasSelectObjNotify(-1));
    EXPECT_FALSE(orsan->HasChangeObjNotify(-1));
    EXPECT_FALSE(orsan->HasSelectObjNotify(-1));
    EXPECT_EQ(designer::applicationEvents(), nullptr);
    // A later action loads again.
    EXPECT_TRUE(bridge->OpcDesignEdit(form.get(), {}, false, {}));
}

TEST_F(LibraryTest, TheApplicationObjectClosesTheEditorBeforeItGoes)
{
    // Goes through the application's own design library instead of the fixture's bridge, so the
    // application's destruction is what must close the editor.
    QPointer<QWidget> editor = app->DesignLibrary().OpcDesignEdit(form.get(), {}, false, {});
    ASSERT_TRUE(editor);
    // The window still exists here; only the application goes, and the editor and its panel
    // observer must go with it.
    app.reset();
    EXPECT_TRUE(editor.isNull());
    EXPECT_FALSE(svg->HasChangeObjNotify(-1));
}

TEST_F(LibraryTest, TheModalExportsReturnTheirDialogsResults)
{
    // Alias list: Cancel gives 2 and changes nothing; OK gives 1.
    app->ListAliases()->Add(new TzovOpcAlias(QStringLiteral("Main"), QStringLiteral("No.Such.1"), QString(),
                                             QLatin1Char('\\'), true, false, 2000, 1000, false, false, 2700));
    app->setDefaultAliasName(QStringLiteral("Main"));
    // The closer is scheduled before the blocking call, because the modal loop starts inside it.
    onNextModal([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    EXPECT_EQ(bridge->dll_User_ShowListAlias(), 2);
    onNextModal([](QWidget *w) {
        // The cast checks the dialog's type, so a different modal widget is left untouched.
        if (auto d = qobject_cast<TfrmListAlias *>(w))
            d->btnOKClick();
    });
    EXPECT_EQ(bridge->dll_User_ShowListAlias(), 1);
    // Confirming the alias list marks the application modified.
    EXPECT_TRUE(app->IsModified());

    // Browse: cancel returns nothing.
    onNextModal([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    EXPECT_EQ(bridge->dll_User_SelectBrowseOpcName(QStringLiteral("Plant")), QString());

    // Property picker: the modal result as an integer; the names only on OK.
    QString names = QStringLiteral("untouched");
    onNextModal([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    // SelectProperty is called directly: a rejected picker returns 2 and leaves the names string
    // as it was.
    EXPECT_EQ(SelectProperty(QCoreApplication::instance(), button, &names), 2);
    EXPECT_EQ(names, QStringLiteral("untouched"));
    onNextModal([](QWidget *w) { static_cast<QDialog *>(w)->accept(); });
    // An accepted picker returns 1 and writes the names, which are empty because nothing was
    // ticked.
    EXPECT_EQ(SelectProperty(QCoreApplication::instance(), button, &names), 1);
    EXPECT_EQ(names, QString());
}
