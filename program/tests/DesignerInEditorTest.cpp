// The binding designer on the editor's own windows: a project window of the demo, shown in the
// editor's tab page, designed through "Динамические свойства" as an engineer opens it. The
// designer library is the one the editor loads at run time.

#include "EditorFixture.h"

#include "DesignerFixture.h"
#include "ModalCloser.h"

#include "components/basic/zovCommon.h"
#include "components/svgpanel/zovSvg.h"
#include "designer/zovArgUserFunc.h"
#include "designer/zovOpcDesign.h"
#include "designer/zovOpcObjTree.h"
#include "designer/zovRulesA.h"
#include "designer/zovSelectProperty.h"
#include "editor/StructureForm.h"
#include "opccore/model/zovOpcRules.h"
#include "opccore/model/zovOpcSetStates.h"
#include "opccore/model/zovOpcTypesObjs.h"
#include "opccore/model/zovOpcUserFunc.h"
#include "platform/classlib/SettingsStore.h"
#include "shell/ProjectWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUndoStack>

using namespace designertest;

namespace {

class DesignerInEditorTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        project = QFileInfo(copyDemo()).absolutePath();
    }

    // Opens the copied demo and the binding editor on its window Feeder1, in full mode.
    void open()
    {
        form->project()->OpenProject(project + QStringLiteral("/Demo.veskx"));
        ASSERT_TRUE(form->project()->ProjectOpen);
        for (TFormSvg *w : form->windows())
            if (w->objectName() == QLatin1String("Feeder1"))
                window = w;
        ASSERT_NE(window, nullptr);
        panel = window->findChild<TzovSvgPanel *>(QStringLiteral("SvgPanel"));
        ASSERT_NE(panel, nullptr);
        QCoreApplication::processEvents();
        form->structure()->SelectNode(window);
        form->actions()->actionOpc->trigger();
        editor = qobject_cast<TfrmOpcDesign *>(form->DesignForm.data());
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(editor->RulesForm(), window);
        if (editor->cbEasyMode->isChecked())
            editor->cbEasyMode->click();
        ASSERT_FALSE(editor->SimplifiedMode());
    }

    // The tree's texts, in row order.
    QStringList treeNames() const
    {
        QStringList out;
        TzovOpcListObjsFormDataSource *ds = editor->componentsDataSource();
        for (int i = 0; i < ds->GetRecordCount(); ++i)
            out << ds->GetValue(ds->GetRecordHandle(i), TzovOpcListObjsFormDataSource::ColName).toString();
        return out;
    }

    // Clicks the tree node of a unique object name.
    void clickNode(const QString &aUniqueName)
    {
        TzovOpcListObjsFormDataSource *ds = editor->componentsDataSource();
        for (int i = 0; i < ds->GetRecordCount(); ++i) {
            TzovOpcObjForm *node = ds->GetRecordHandle(i);
            bool isSvg = false;
            bool isOrsan = false;
            if (editor->lookup().GetObjName(node->GetObj(), true, isSvg, isOrsan, false) == aUniqueName) {
                editor->tlComponents->setCurrentIndex(ds->indexOfNode(node));
                return;
            }
        }
        FAIL() << "no node " << aUniqueName.toStdString();
    }

    // Rewrites Feeder1.svg through aEdit and lets the panel's file watcher see it, as a file
    // saved by another program is seen.
    void changePicture(const std::function<void(QByteArray &)> &aEdit)
    {
        panel->setAutoReloadIfModified(true);
        TzovCheckModifiedFile *watcher = panel->CheckModifiedFile();
        ASSERT_NE(watcher, nullptr);
        const QString file = project + QStringLiteral("/SVG/Feeder1.svg");
        QByteArray text = readBytes(file);
        aEdit(text);
        writeBytes(file, text);
        QFile touched(file);
        ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
        ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        touched.close();
        watcher->checkNow();
    }

    static void replace(QByteArray &aText, const char *aFrom, const char *aTo)
    {
        ASSERT_TRUE(aText.contains(aFrom)) << aFrom;
        aText.replace(aFrom, aTo);
    }

    TzovSvgObj *selectedSvg() const { return qobject_cast<TzovSvgObj *>(editor->SelectedObj()); }

    QString project;
    TFormSvg *window = nullptr;
    TzovSvgPanel *panel = nullptr;
    TfrmOpcDesign *editor = nullptr;
};

} // namespace

// A reloaded picture frees the tree's element wrappers: the panes follow the element by its
// name, so a property added afterwards reads the element as it is now, into the rule shown.
TEST_F(DesignerInEditorTest, AReloadedPictureKeepsThePanesOnTheLiveElement)
{
    open();
    clickNode(QStringLiteral("SvgPanel:F1_Ia"));
    TzovOpcSetRule *rule = editor->frmRulesA->CurRule();
    ASSERT_NE(rule, nullptr);
    ASSERT_EQ(editor->frmRulesA->CurObject(), editor->SelectedObj());

    changePicture([](QByteArray &svg) { replace(svg, "text-anchor:end\">123</text>", "text-anchor:end\">77</text>"); });

    TzovSvgObj *element = selectedSvg();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->NodeId(), QStringLiteral("F1_Ia"));
    EXPECT_EQ(editor->lCompName->text(), QStringLiteral("F1_Ia"));
    EXPECT_EQ(editor->frmRulesA->CurRule(), rule);
    EXPECT_EQ(editor->frmRulesA->CurObject(), element);
    EXPECT_FALSE(editor->frmRulesA->isHidden());

    // "Добавить свойство" lists the live element and reads its new text into every state.
    onNextModal([element](QWidget *w) {
        auto picker = qobject_cast<TfrmSelectProperty *>(w);
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->propertiesDataSource()->Object(), element);
        choosePicked(picker, {QStringLiteral("TextCaption")}, 0);
        picker->UpdateStatus();
        picker->accept();
    });
    editor->frmRulesA->aAddProperty->trigger();
    for (int i = 0; i < rule->ListSetStates()->Count(); ++i) {
        TzovOpcListSetProperties *props = rule->ListSetStates()->Get(i)->ListSetProperties();
        ASSERT_GT(props->Count(), 0);
        EXPECT_EQ(props->Last()->Name(), QStringLiteral("TextCaption"));
        EXPECT_EQ(props->Last()->Value(), QStringLiteral("77")) << "state " << i;
    }
}

// The picture reloads while the property picker is open: the values come from the element as
// it is after the reload, into the rule the pane showed.
TEST_F(DesignerInEditorTest, APictureReloadedDuringThePickerStillFeedsTheSameRule)
{
    open();
    clickNode(QStringLiteral("SvgPanel:F1_Ia"));
    TzovOpcSetRule *rule = editor->frmRulesA->CurRule();
    ASSERT_NE(rule, nullptr);
    const int before = rule->ListSetStates()->First()->ListSetProperties()->Count();
    onNextModal([this](QWidget *w) {
        changePicture(
            [](QByteArray &svg) { replace(svg, "text-anchor:end\">123</text>", "text-anchor:end\">55</text>"); });
        auto picker = qobject_cast<TfrmSelectProperty *>(w);
        ASSERT_NE(picker, nullptr);
        choosePicked(picker, {QStringLiteral("TextCaption")}, 0);
        picker->UpdateStatus();
        picker->accept();
    });
    editor->frmRulesA->aAddProperty->trigger();
    EXPECT_EQ(editor->frmRulesA->CurRule(), rule);
    for (int i = 0; i < rule->ListSetStates()->Count(); ++i) {
        TzovOpcListSetProperties *props = rule->ListSetStates()->Get(i)->ListSetProperties();
        ASSERT_EQ(props->Count(), before + 1);
        EXPECT_EQ(props->Last()->Value(), QStringLiteral("55")) << "state " << i;
    }
}

// An element the reloaded picture no longer has leaves every pane empty.
TEST_F(DesignerInEditorTest, AnElementGoneFromTheReloadedPictureEmptiesThePanes)
{
    open();
    clickNode(QStringLiteral("SvgPanel:F1_Ia"));
    ASSERT_NE(editor->frmRulesA->CurRule(), nullptr);
    ASSERT_GT(editor->svgPropsModel->rowCount(), 0);

    changePicture([](QByteArray &svg) { replace(svg, "id=\"F1_Ia\"", "id=\"F1_Ia_renamed\""); });

    EXPECT_EQ(editor->SelectedObj(), nullptr);
    EXPECT_EQ(editor->lCompName->text(), QStringLiteral("<не выбран>"));
    EXPECT_EQ(editor->frmRulesA->CurRule(), nullptr);
    EXPECT_EQ(editor->frmRulesA->CurObject(), nullptr);
    EXPECT_TRUE(editor->frmRulesA->isHidden());
    EXPECT_EQ(editor->tlRules->topLevelItemCount(), 0);
    EXPECT_EQ(editor->svgPropsModel->rowCount(), 0);
    EXPECT_TRUE(treeNames().contains(QStringLiteral("F1_Ia_renamed")));
}

// The editor's selection frame is no component of the window.
TEST_F(DesignerInEditorTest, TheEditorsSelectionFrameIsNotAComponent)
{
    open();
    ASSERT_NE(window->selectionFrame(), nullptr);
    const QString frame = window->selectionFrame()->objectName();
    ASSERT_FALSE(frame.isEmpty());
    const QStringList names = treeNames();
    EXPECT_EQ(names.value(0), window->objectName());
    EXPECT_TRUE(names.value(1).startsWith(QStringLiteral("SvgPanel ["))) << names.value(1).toStdString();
    for (const QString &name : names)
        EXPECT_FALSE(name.startsWith(frame)) << name.toStdString();
}

// A copy of a pattern element names its pattern file with the separator the rule list uses.
TEST_F(DesignerInEditorTest, PatternPathsUseOneSeparatorInTheTreeAndTheRuleList)
{
    const QString svgDir = project + QStringLiteral("/SVG");
    writeBytes(svgDir + QStringLiteral("/patterns/lamp.svg"),
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\" id=\"lampRoot\">"
               "<circle id=\"lamp\" cx=\"10\" cy=\"10\" r=\"8\"/></svg>");
    writeBytes(svgDir + QStringLiteral("/patterns/lamp.xml"),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OpcWidget LastSelObjName=\"\">"
               "<ListOpcObjs NameObj=\"lamp\" OpcName=\"\" VisNoCon=\"false\" VisAsParent=\"true\">"
               "<ListSetRules OpcName=\"LampQ\" IsAsString=\"false\" IsBlink=\"false\"/></ListOpcObjs></OpcWidget>");
    QByteArray svg = readBytes(svgDir + QStringLiteral("/Feeder1.svg"));
    replace(svg, "xmlns=\"http://www.w3.org/2000/svg\"",
            "xmlns=\"http://www.w3.org/2000/svg\"\n   xmlns:ulv=\"urn:ulvenor:svg\"");
    replace(svg, "</svg>",
            "<g id=\"lampCopy\" ulv:linkExtFile=\"lamp.svg\" ulv:nodeIdExtLink=\"lamp\">"
            "<circle id=\"lampCopy_c\" cx=\"5\" cy=\"5\" r=\"4\"/></g></svg>");
    writeBytes(svgDir + QStringLiteral("/Feeder1.svg"), svg);

    open();
    EXPECT_TRUE(treeNames().contains(QStringLiteral("lampCopy [от patterns/lamp.svg->lamp]")))
        << treeNames().join(QLatin1Char('|')).toStdString();
    clickNode(QStringLiteral("SvgPanel:lampCopy"));
    QStringList groups;
    for (QTreeWidgetItemIterator it(editor->tlRules); *it; ++it)
        if (!(*it)->parent())
            groups << (*it)->text(0);
    EXPECT_EQ(groups, QStringList({QStringLiteral("из внешнего \"patterns/lamp.svg\"")}));
}

// A value typed into an argument's cell is kept however the argument editor closes, for an
// OPC item argument (a field with a browse button) as for a constant.
TEST_F(DesignerInEditorTest, TheArgumentEditorKeepsAPendingCellEditHoweverItCloses)
{
    open();
    clickNode(QStringLiteral("SvgPanel:F1_Ia"));
    TzovOpcSetRule *rule = editor->frmRulesA->CurRule();
    ASSERT_NE(rule, nullptr);
    editor->frmRulesA->cbUserFunc->click();
    ASSERT_NE(rule->UserFunc(), nullptr);
    ASSERT_EQ(rule->UserFunc()->Count(), 1); // Параметр1, an OPC item argument
    rule->UserFunc()->Add(new TzovOpcArgUserFunc(QStringLiteral("Параметр2"), QStringLiteral("1"), tsConst, false));

    enum class Close { Button, Escape, Window };
    struct Row {
        const char *what;
        int argument;
        Close close;
    };
    const Row rows[] = {
        {"item, Закрыть", 0, Close::Button},    {"item, Escape", 0, Close::Escape},
        {"item, window", 0, Close::Window},     {"constant, Закрыть", 1, Close::Button},
        {"constant, Escape", 1, Close::Escape}, {"constant, window", 1, Close::Window},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString typed = QStringLiteral("Typed%1").arg(++n);
        bool opened = false;
        onNextModal([&](QWidget *w) {
            auto args = qobject_cast<TfrmArgUserFunc *>(w);
            ASSERT_NE(args, nullptr);
            opened = true;
            const QModelIndex cell = args->dataSource()->index(row.argument, TzovOpcListArgsDataSource::cValue);
            args->tlArgs->setCurrentIndex(cell);
            args->tlArgs->edit(cell);
            auto edit = args->tlArgs->viewport()->findChild<QLineEdit *>();
            if (!edit) {
                ADD_FAILURE() << "no cell editor";
                args->reject();
                return;
            }
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, typed);
            switch (row.close) {
            case Close::Button:
                QTest::mouseClick(args->btnClose, Qt::LeftButton);
                break;
            case Close::Escape:
                QTest::keyClick(edit, Qt::Key_Escape);
                break;
            case Close::Window:
                args->close();
                break;
            }
            if (args->isVisible()) {
                ADD_FAILURE() << "the argument editor stayed open";
                args->reject();
            }
        });
        editor->frmRulesA->btnArgsUserFunc->click();
        EXPECT_TRUE(opened);
        EXPECT_EQ(rule->UserFunc()->Get(row.argument)->Value(), typed);
    }
}

namespace {
// The project's files as the save writes them, without the editor's lock and the identifier
// every save gives the application object anew.
QMap<QString, QByteArray> savedFiles(const QString &aFolder)
{
    QMap<QString, QByteArray> files = EditorTest::snapshot(aFolder);
    files.remove(QStringLiteral(".ulvenor-editor.lock"));
    QByteArray &app = files[QStringLiteral("Static/Application")];
    const qsizetype at = app.indexOf("VeskGUID = '");
    if (at >= 0)
        app.remove(at, app.indexOf('\'', at + 12) + 1 - at);
    return files;
}

TFormSvg *windowNamed(TFormConfig *aForm, const QString &aName)
{
    for (TFormSvg *w : aForm->windows())
        if (w->objectName() == aName)
            return w;
    return nullptr;
}
} // namespace

// Undo and redo in the editor rebuild the designed window from the step's text: the designer
// stays open on the rebuilt window with the element and the rule it showed; a window the step
// takes away closes it with a word in the status bar.
TEST_F(DesignerInEditorTest, TheDesignerStaysOnItsWindowThroughTheEditorsUndoAndRedo)
{
    open();
    clickNode(QStringLiteral("SvgPanel:F1_Ia"));
    ASSERT_NE(editor->frmRulesA->CurRule(), nullptr);
    window->SetLocalLeft(77);
    form->actions()->inspectorEdited(window, QStringLiteral("LocalLeft"));
    const QPointer<TfrmOpcDesign> designer = editor;

    for (QAction *step : {form->actions()->actionUndo, form->actions()->actionRedo}) {
        SCOPED_TRACE(step->text().toStdString());
        QPointer<TFormSvg> before = windowNamed(form, QStringLiteral("Feeder1"));
        step->trigger();
        QCoreApplication::processEvents();
        ASSERT_TRUE(designer);
        EXPECT_TRUE(designer->isVisible());
        EXPECT_EQ(form->DesignForm.data(), designer.data());
        EXPECT_FALSE(before) << "the step rebuilt no window";
        TFormSvg *rebuilt = windowNamed(form, QStringLiteral("Feeder1"));
        ASSERT_NE(rebuilt, nullptr);
        EXPECT_EQ(designer->RulesForm(), rebuilt);
        EXPECT_EQ(designer->uniqueName(designer->SelectedObj()), QStringLiteral("SvgPanel:F1_Ia"));
        EXPECT_EQ(designer->lCompName->text(), QStringLiteral("F1_Ia"));
        ASSERT_NE(designer->frmRulesA->CurRule(), nullptr);
        EXPECT_EQ(designer->frmRulesA->CurRule()->OpcName(), QStringLiteral("Ia"));
    }

    // A window the undo takes away: nothing is left to design.
    form->commands()->NewWindow();
    const QString added = form->windows().last()->objectName();
    form->structure()->SelectNode(form->windows().last());
    const QPointer<TfrmOpcDesign> onAdded = qobject_cast<TfrmOpcDesign *>(form->DesignForm.data());
    ASSERT_TRUE(onAdded);
    ASSERT_EQ(onAdded->RulesForm(), form->windows().last());
    form->actions()->actionUndo->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(onAdded);
    EXPECT_FALSE(form->DesignForm);
    EXPECT_EQ(form->statusText(),
              QStringLiteral("Окна %1 больше нет в проекте: редактор динамизации закрыт").arg(added));
}

// The designer's tree follows the editor's commands on its window: a cut component's nodes go
// at once (no ghost rows that take edits nothing keeps), and a paste brings its own.
TEST_F(DesignerInEditorTest, TheDesignersTreeFollowsACutAndAPasteOnItsWindow)
{
    open();
    ASSERT_TRUE(treeNames().contains(QStringLiteral("F1_Q")));
    const QPointer<TfrmOpcDesign> designer = editor;
    form->structure()->SelectNode(panel);
    form->commands()->CutSelected();
    QCoreApplication::processEvents();
    ASSERT_TRUE(designer);
    EXPECT_EQ(form->DesignForm.data(), designer.data());
    const QStringList cut = treeNames();
    EXPECT_FALSE(cut.contains(QStringLiteral("F1_Q")));
    for (const QString &name : cut)
        EXPECT_FALSE(name.startsWith(QLatin1String("SvgPanel"))) << name.toStdString();

    form->structure()->SelectNode(windowNamed(form, QStringLiteral("Feeder1")));
    ASSERT_TRUE(form->commands()->PasteFromClipboard(nullptr));
    QCoreApplication::processEvents();
    ASSERT_TRUE(designer);
    const QStringList after = treeNames();
    EXPECT_TRUE(std::any_of(after.cbegin(), after.cend(), [](const QString &n) {
        return n.startsWith(QLatin1String("SvgPanel"));
    })) << after.join(QLatin1Char('|')).toStdString();
}

// A change made in the designer is a step of the editor: Ctrl+Z there takes it back, redo gives
// it again, and whatever order the editor's and the designer's undo come in, the save writes
// the bindings as the designer last left them (the picture's binding file byte for byte).
TEST_F(DesignerInEditorTest, TheDesignersChangesAreEditorStepsAndNoOrderLosesThem)
{
    open();
    // The element the designer shows is written into the window class's binding file: the
    // files to compare with are those saved after the same selection.
    clickNode(QStringLiteral("SvgPanel:F1_Ia"));
    ASSERT_TRUE(form->project()->SaveProject());
    const QMap<QString, QByteArray> opened = savedFiles(project);
    const QString links = QStringLiteral("SVG/Feeder1.xml");
    const int start = form->session()->undoStack()->index();

    TzovOpcSetRule *rule = editor->frmRulesA->CurRule();
    ASSERT_NE(rule, nullptr);
    // One action of the designer that reports twice (a dialog's OK) is one step.
    rule->setOpcName(QStringLiteral("Ib"));
    editor->Modified();
    rule->setOpcName(QStringLiteral("Ic"));
    editor->Modified();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->session()->undoStack()->index(), start + 1);
    EXPECT_EQ(form->actions()->actionUndo->text(), QStringLiteral("Отменить: динамические свойства Feeder1"));

    auto shownItem = [this] {
        TzovOpcSetRule *shown = editor->frmRulesA->CurRule();
        return shown ? shown->OpcName() : QStringLiteral("<no rule>");
    };
    auto saved = [this] {
        EXPECT_TRUE(form->project()->SaveProject());
        return savedFiles(project);
    };

    // Editor undo, then the designer's own undo (nothing left for it to take back).
    form->actions()->actionUndo->trigger();
    EXPECT_EQ(shownItem(), QStringLiteral("Ia"));
    editor->aUndo->trigger();
    EXPECT_EQ(shownItem(), QStringLiteral("Ia"));
    QMap<QString, QByteArray> files = saved();
    EXPECT_EQ(files.keys(), opened.keys());
    for (const QString &file : opened.keys())
        testenv::expectSameBytes(files.value(file), opened.value(file), file);

    // Editor redo: the designer's change again.
    form->actions()->actionRedo->trigger();
    EXPECT_EQ(shownItem(), QStringLiteral("Ic"));
    files = saved();
    EXPECT_TRUE(files.value(links).contains("OpcName=\"Ic\"")) << files.value(links).left(600).toStdString();

    // The designer's undo is a step of the editor too, which the editor undoes in turn.
    QCoreApplication::processEvents();
    editor->aRedo->trigger();
    editor->aUndo->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(shownItem(), QStringLiteral("Ia"));
    files = saved();
    testenv::expectSameBytes(files.value(links), opened.value(links), links);
    form->actions()->actionUndo->trigger();
    EXPECT_EQ(shownItem(), QStringLiteral("Ic"));
    files = saved();
    EXPECT_TRUE(files.value(links).contains("OpcName=\"Ic\""));
}

// The modified mark follows the editor's steps for the designer's changes as for any other:
// undone back to the saved step the project is as saved, across a save too.
TEST_F(DesignerInEditorTest, TheModifiedMarkOfADesignerChangeFollowsTheStepsToTheSavedOne)
{
    // The type templates a save writes go to the machine's root folder: here the project's.
    const QString rootKey = QStringLiteral("SOFTWARE\\ZOV\\Fennik3");
    classlib::SettingsStore::machine(true).writeString(rootKey, QStringLiteral("RootDir"), project);
    const auto unroot =
        qScopeGuard([&] { classlib::SettingsStore::machine(true).removeValue(rootKey, QStringLiteral("RootDir")); });
    open();
    clickNode(QStringLiteral("SvgPanel:F1_Ia"));
    ASSERT_TRUE(form->project()->SaveProject());
    QAction *save = form->actions()->actionSave;
    auto expectMark = [&](bool aModified, const char *aWhen) {
        SCOPED_TRACE(aWhen);
        QCoreApplication::processEvents();
        EXPECT_EQ(form->project()->Modified, aModified);
        EXPECT_EQ(form->session()->isModified(), aModified);
        EXPECT_EQ(save->isEnabled(), aModified);
        EXPECT_EQ(form->statusText(), aModified ? QStringLiteral("Проект был изменен") : QString());
    };
    expectMark(false, "saved");

    TzovOpcSetRule *rule = editor->frmRulesA->CurRule();
    ASSERT_NE(rule, nullptr);
    rule->setOpcName(QStringLiteral("Ib"));
    editor->Modified();
    expectMark(true, "changed in the designer");
    form->actions()->actionUndo->trigger();
    expectMark(false, "undone to the saved step");
    form->actions()->actionRedo->trigger();
    expectMark(true, "redone");

    ASSERT_TRUE(form->project()->SaveProject());
    expectMark(false, "saved with the change");
    form->actions()->actionUndo->trigger();
    expectMark(true, "undone across the save");
    form->actions()->actionRedo->trigger();
    expectMark(false, "redone to the saved step");

    // A schematic object's rules live in its type template, which no step holds: undone, the
    // change of the links goes, the template's stays, and so does the mark until the save.
    ASSERT_NE(editor->OpcApplication(), nullptr);
    TzovOpcListTypesObjs *templates = editor->OpcApplication()->ListTypesObjs();
    ASSERT_NE(templates, nullptr);
    templates->markModified();
    // Undo and redo rebuilt the window and the rules the designer shows.
    rule = editor->frmRulesA->CurRule();
    ASSERT_NE(rule, nullptr);
    rule->setOpcName(QStringLiteral("Ic"));
    editor->Modified();
    form->actions()->actionUndo->trigger();
    expectMark(true, "undone with a template changed");
    ASSERT_TRUE(form->project()->SaveProject());
    expectMark(false, "the template saved");
    EXPECT_FALSE(templates->isModified());
    EXPECT_TRUE(QFileInfo::exists(project + QStringLiteral("/dynamicTypes.xml")));
}

// The designer opened on a window, then left open or closed again, leaves the surface its
// mouse: a click on the window's picture, as the window system delivers it, selects the panel.
TEST_F(DesignerInEditorTest, TheSurfaceKeepsItsMouseOnceTheDesignerHasBeenOpened)
{
    form->project()->OpenProject(project + QStringLiteral("/Demo.veskx"));
    ASSERT_TRUE(form->project()->ProjectOpen);
    TFormSvg *main = windowNamed(form, QStringLiteral("Main"));
    ASSERT_NE(main, nullptr);
    auto *mainPanel = main->findChild<TzovSvgPanel *>(QStringLiteral("SvgPanel"));
    ASSERT_NE(mainPanel, nullptr);
    QCoreApplication::processEvents();
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "designer open" : "designer closed");
        form->structure()->SelectNode(main);
        form->actions()->actionOpc->trigger();
        QCoreApplication::processEvents();
        ASSERT_EQ(form->DesignForm && form->DesignForm->isVisible(), open);
        form->structure()->SelectNode(main);
        QCoreApplication::processEvents();
        ASSERT_EQ(form->surface()->SelectedObject, main);
        QApplication::setActiveWindow(form);
        // The press goes to the native window under the pointer, as the window system sends it.
        QWidget *native = mainPanel->nativeParentWidget();
        EXPECT_EQ(native, form) << "the editor's pages became windows of their own";
        QTest::mouseClick(native->windowHandle(), Qt::LeftButton, {}, mainPanel->mapTo(native, QPoint(20, 20)));
        EXPECT_EQ(form->surface()->SelectedObject, mainPanel);
        EXPECT_EQ(form->structure()->SelectedNodeObject(), mainPanel);
    }
}

// Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z in the designer's window take the designer's own step first
// and, with none there (a designer opened again has none), the editor's.
TEST_F(DesignerInEditorTest, TheUndoKeysInTheDesignerTakeTheEditorsStepsWhenItHasNone)
{
    open();
    clickNode(QStringLiteral("SvgPanel:F1_Ia"));
    window->SetLocalLeft(77);
    form->actions()->inspectorEdited(window, QStringLiteral("LocalLeft"));
    QUndoStack *steps = form->session()->undoStack();
    const int edited = steps->index();
    ASSERT_FALSE(editor->aUndo->isEnabled());
    QApplication::setActiveWindow(editor);

    const struct {
        Qt::KeyboardModifiers mods;
        Qt::Key key;
        int index;
    } keys[] = {{Qt::ControlModifier, Qt::Key_Z, edited - 1},
                {Qt::ControlModifier, Qt::Key_Y, edited},
                {Qt::ControlModifier, Qt::Key_Z, edited - 1},
                {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z, edited}};
    for (const auto &k : keys) {
        QTest::keyClick(editor->tlComponents, k.key, k.mods);
        QCoreApplication::processEvents();
        EXPECT_EQ(steps->index(), k.index) << QKeySequence(k.key | k.mods).toString().toStdString();
        ASSERT_EQ(form->DesignForm.data(), editor);
    }

    // A step of the designer's own is taken back by the designer first.
    editor->beOpcName->setFocus();
    editor->beOpcName->selectAll();
    QTest::keyClicks(editor->beOpcName, QStringLiteral("Feeder"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(editor->aUndo->isEnabled());
    QTest::keyClick(editor->beOpcName, Qt::Key_Z, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->undoStack()->index(), 0);
    EXPECT_GE(steps->index(), edited) << "the editor's own step is not taken";
}

// Undone or redone with nothing selected in the editor, a step selects the window it changed
// and the designer stays on the window it showed.
TEST_F(DesignerInEditorTest, WithNothingSelectedTheDesignerStaysOnItsWindowThroughUndo)
{
    open();
    window->SetLocalLeft(77);
    form->actions()->inspectorEdited(window, QStringLiteral("LocalLeft"));
    const QPointer<TfrmOpcDesign> designer = editor;
    for (QAction *step : {form->actions()->actionUndo, form->actions()->actionRedo}) {
        SCOPED_TRACE(step->text().toStdString());
        form->structure()->TreeView1->setCurrentItem(nullptr);
        step->trigger();
        QCoreApplication::processEvents();
        ASSERT_TRUE(designer);
        TFormSvg *feeder = windowNamed(form, QStringLiteral("Feeder1"));
        EXPECT_EQ(designer->RulesForm(), feeder);
        EXPECT_EQ(form->surface()->SelectedObject, feeder);
    }
}

// The designer that follows the selection to another window is a new one: "Динамические
// свойства" stays pressed while it is open, the keyboard stays where the engineer clicked, and
// the next press closes it.
TEST_F(DesignerInEditorTest, TheDesignersActionStaysPressedWhileItFollowsTheSelection)
{
    open();
    // As a click on the tree leaves it: the keyboard there, the designer following.
    form->activateWindow();
    form->structure()->TreeView1->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), form->structure()->TreeView1);
    form->structure()->SelectNode(windowNamed(form, QStringLiteral("Main")));
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->DesignForm && form->DesignForm->isVisible());
    EXPECT_TRUE(form->actions()->actionOpc->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), form->structure()->TreeView1) << "the designer took the keyboard";
    form->actions()->actionOpc->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->DesignForm && form->DesignForm->isVisible());
    EXPECT_FALSE(form->actions()->actionOpc->isChecked());
}
