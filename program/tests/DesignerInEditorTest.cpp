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
#include "opccore/model/zovOpcUserFunc.h"
#include "shell/ProjectWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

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
