// Undo and redo of the binding editor's steps: sequences of edits made through the editor,
// undone to the bindings as they were (as the binding files hold them) and redone to the
// edited ones; and the keys in the real window, wherever the focus is.

#include "DesignerFixture.h"

#include "components/svgpanel/zovSvgStructure.h"
#include "designer/zovDesignGlobals.h"
#include "designer/zovOpcDesign.h"
#include "designer/zovRulesA.h"
#include "designer/zovSvgPropsPane.h"
#include "opccore/model/zovOpcBindingXml.h"
#include "opccore/model/zovOpcObjs.h"
#include "opccore/model/zovOpcRules.h"
#include "opccore/model/zovOpcSetStates.h"
#include "opccore/model/zovOpcWidgets.h"
#include "platform/classlib/XmlFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QStandardItemModel>
#include <QTest>
#include <QUndoStack>

using namespace designertest;
using classlib::Answer;

namespace {

class DesignUndoTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        bindInTempProject();
        // Bindings there before the editor: an OPC name and a rule of the button.
        auto entry = new TzovOpcObj(QStringLiteral("Button1"), QStringLiteral("Base"), false, true);
        auto rule = new TzovOpcSetRule(QStringLiteral("Old"), false, false);
        rule->ListSetStates()->Add(new TzovOpcSetState(false, QString(), QStringLiteral("$OPC_REMAINING_STATE"), 0));
        entry->ListRules()->Add(rule);
        binding->ListOpcObjs()->Add(entry);
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        delete editor.data();
        WindowFixture::TearDown();
    }

    TfrmOpcDesign *open()
    {
        editor = designer::createOpcDesignForm();
        designer::setOpcDesignForm(editor);
        editor->setOpcApplication(app.get());
        editor->SimplifiedModeChanged(nullptr);
        editor->SetRulesForm(form.get(), QString(), {}, QString(), nullptr);
        editor->cbEasyMode->setChecked(false);
        editor->SimplifiedModeChanged(editor->cbEasyMode);
        return editor;
    }

    // Every binding of the application as its files hold them.
    QString bindings() const
    {
        classlib::XmlFile document;
        zovOpcXml::newOpcWidgetDocument(document);
        binding->ListOpcObjs()->SaveToXML(document.root().append_child("Form"));
        // A picture's binding, once made, stays in the application even when emptied (as after
        // adding and deleting a rule): only its entries count.
        for (int i = 0; i < app->ListSvgWidgets()->Count(); ++i)
            if (app->ListSvgWidgets()->Get(i)->ListOpcObjs()->Count() > 0)
                app->ListSvgWidgets()->Get(i)->ListOpcObjs()->SaveToXML(document.root().append_child("Svg"));
        return document.toString();
    }

    TzovOpcObj *entryOf(const QString &aName) { return binding->ListOpcObjs()->GetOpcObjOverNameDynObj(aName); }

    QPointer<TfrmOpcDesign> editor;
};

using Edit = std::function<void(TfrmOpcDesign *)>;

Edit select(const char *aName)
{
    return [aName](TfrmOpcDesign *e) { ASSERT_TRUE(e->SelectObjNode(QString::fromLatin1(aName))); };
}

// Properties (page 0) or actions (page 2) chosen in the picker.
Edit addPicked(QStringList aNames, int aPage = 0)
{
    return [aNames, aPage](TfrmOpcDesign *e) {
        pickNext(aNames, aPage);
        e->aAddRule->trigger();
    };
}

Edit addClickWithPress()
{
    return [](TfrmOpcDesign *e) {
        testenv::recorder().pushAnswer(Answer::Yes);
        pickNext({QStringLiteral("$zovLeftClick")}, 1);
        e->aAddRule->trigger();
    };
}

Edit deleteFirst(bool aWithPress)
{
    return [aWithPress](TfrmOpcDesign *e) {
        e->SelectRule(e->GetSelectedOpcObj(true)->ListRules()->Get(0));
        testenv::recorder().pushAnswer(Answer::Yes);
        if (aWithPress)
            testenv::recorder().pushAnswer(Answer::Yes);
        e->aDeleteRule->trigger();
    };
}

Edit moveLastFirst()
{
    return [](TfrmOpcDesign *e) {
        const int last = e->tlRules->topLevelItemCount() - 1;
        ASSERT_TRUE(e->tlRules->moveRootNode(last, 0));
    };
}

Edit typeOpcName(const char *aText)
{
    return [aText](TfrmOpcDesign *e) { e->beOpcName->setText(QString::fromLatin1(aText)); };
}

Edit copyAllAndPaste()
{
    return [](TfrmOpcDesign *e) {
        ASSERT_TRUE(e->copyRules(false, false));
        e->aPasteAllRules->trigger();
    };
}

Edit paste()
{
    return [](TfrmOpcDesign *e) { e->aPasteAllRules->trigger(); };
}

// The rule's item as the set-rule pane writes it, reported as the pane reports it.
Edit editRuleInPane(const char *aOpcName)
{
    return [aOpcName](TfrmOpcDesign *e) {
        auto rule = static_cast<TzovOpcSetRule *>(e->GetSelectedRule());
        ASSERT_NE(rule, nullptr);
        rule->setOpcName(QString::fromLatin1(aOpcName));
        e->Modified();
    };
}

// The first numeric SVG value of the selected element, raised by 2.
Edit raiseSvgValue()
{
    return [](TfrmOpcDesign *e) {
        QStandardItemModel *model = e->svgPropsModel;
        for (int r = 0; r < model->rowCount(); ++r) {
            QStandardItem *value = model->item(r, 1);
            bool isNumber = false;
            const double current = QLocale::c().toDouble(value->text(), &isNumber);
            if (isNumber && value->data(TzovSvgPropsPane::SvgTypeKindRole).toInt() == classlib::tkFloat) {
                value->setText(QLocale::c().toString(current + 2));
                return;
            }
        }
        FAIL() << "no numeric SVG value";
    };
}

struct Sequence {
    const char *name;
    QList<Edit> edits; // selections are no steps
    int steps;
};

} // namespace

TEST_F(DesignUndoTest, UndoingEverySequenceGivesTheBindingsBackAndRedoingGivesTheEditedOnes)
{
    const Sequence sequences[] = {
        {"a rule added to a bound button", {select("Button1"), addPicked({"Caption"})}, 1},
        {"a rule on a new entry, then its OPC name",
         {select("Timer1"), addPicked({"$zovBlink"}, 2), typeOpcName("Q1")},
         2},
        {"the existing rule deleted, its entry emptied", {select("Button1"), deleteFirst(false), typeOpcName("")}, 2},
        {"two click rules with press imitation, then one deleted with its press property",
         {select("Button1"), addClickWithPress(), addClickWithPress(), deleteFirst(true)},
         3},
        {"rules reordered and edited in the pane",
         {select("Button1"), addPicked({"Caption"}), moveLastFirst(), editRuleInPane("New")},
         3},
        {"rules pasted onto another object and the first object's name changed",
         {select("Button1"), copyAllAndPaste(), select("SwitchFrame.OkButton"), paste(), select("Button1"),
          typeOpcName("Other")},
         3},
        {"an SVG element's value and a rule",
         {select("Svg1:rect1"), raiseSvgValue(), addPicked({"$zovRotation"}, 2)},
         2},
    };
    for (const Sequence &sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        open();
        const QString original = bindings();
        for (const Edit &edit : sequence.edits) {
            edit(editor);
            // Each edit is its own action: the event loop runs between them.
            QCoreApplication::processEvents();
        }
        const QString edited = bindings();
        ASSERT_NE(edited.toStdString(), original.toStdString());
        QUndoStack *steps = editor->undoStack();
        EXPECT_EQ(steps->count(), sequence.steps);
        while (steps->canUndo())
            steps->undo();
        EXPECT_EQ(bindings().toStdString(), original.toStdString());
        while (steps->canRedo())
            steps->redo();
        EXPECT_EQ(bindings().toStdString(), edited.toStdString());
        // And back once more, as a second round of undo finds the entries it made.
        while (steps->canUndo())
            steps->undo();
        EXPECT_EQ(bindings().toStdString(), original.toStdString());
        delete editor.data();
        testenv::recorder().clear();
    }
}

TEST_F(DesignUndoTest, TheEditorFreedWithAStepHearsNothingFromItsStepsOnTheWayOut)
{
    // The steps are cleared as QWidget's destructor frees them, after the editor's own class
    // is gone: a text sent then would be written into its half-freed undo and redo actions.
    open();
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Button1")));
    QTest::keyClicks(editor->beOpcName, QStringLiteral("Feeder"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(editor->undoStack()->canUndo());
    QObject listener;
    int heard = 0;
    QObject::connect(editor->undoStack(), &QUndoStack::undoTextChanged, &listener, [&heard] { ++heard; });
    delete editor.data();
    EXPECT_EQ(heard, 0);
}

TEST_F(DesignUndoTest, TheKeysWorkInTheRealWindowWhereverTheFocusIsAndTheEntriesNameTheStep)
{
    form->show();
    open();
    editor->show();
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Button1")));
    const QString original = bindings();
    EXPECT_FALSE(editor->aUndo->isEnabled());
    EXPECT_EQ(editor->aUndo->text(), QStringLiteral("Отменить"));

    // Typing into the OPC-name field is one step; Ctrl+Z in the field takes it back.
    editor->beOpcName->setFocus();
    editor->beOpcName->selectAll();
    QTest::keyClicks(editor->beOpcName, QStringLiteral("Feeder"));
    QCoreApplication::processEvents();
    EXPECT_EQ(entryOf(QStringLiteral("Button1"))->OpcName(), QStringLiteral("Feeder"));
    EXPECT_EQ(editor->undoStack()->count(), 1);
    EXPECT_EQ(editor->aUndo->text(), QStringLiteral("Отменить: изменение OPC имени"));
    QTest::keyClick(editor->beOpcName, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(bindings(), original);
    EXPECT_EQ(editor->beOpcName->text(), QStringLiteral("Base"));
    EXPECT_EQ(editor->aRedo->text(), QStringLiteral("Повторить: изменение OPC имени"));
    QTest::keyClick(editor->beOpcName, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(entryOf(QStringLiteral("Button1"))->OpcName(), QStringLiteral("Feeder"));
    EXPECT_EQ(editor->beOpcName->text(), QStringLiteral("Feeder"));
    const QString named = bindings();

    // A rule added with Ins from the rule list; Ctrl+Z with the focus in the tree of objects.
    editor->tlRules->setFocus();
    pickNext({QStringLiteral("Caption")});
    QTest::keyClick(editor->tlRules, Qt::Key_Insert);
    QCoreApplication::processEvents();
    ASSERT_EQ(entryOf(QStringLiteral("Button1"))->ListRules()->Count(), 2);
    EXPECT_EQ(editor->aUndo->text(), QStringLiteral("Отменить: добавление привязки"));
    editor->tlComponents->setFocus();
    QTest::keyClick(editor->tlComponents, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(bindings(), named);
    EXPECT_EQ(editor->tlRules->topLevelItemCount(), 1) << "the list shows the rules as they are again";
    EXPECT_EQ(editor->SelectedObj(), button);
    // Ctrl+Y from the rule list brings it back; both undone give the bindings of the start.
    QTest::keyClick(editor->tlRules, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(entryOf(QStringLiteral("Button1"))->ListRules()->Count(), 2);
    EXPECT_EQ(editor->tlRules->topLevelItemCount(), 2);
    QTest::keyClick(editor->tlRules, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(editor->tlRules, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(bindings(), original);
    EXPECT_FALSE(editor->aUndo->isEnabled());

    // Typing into the set-rule pane's item field, then Ctrl+Z there: the rule is shown again,
    // in the list and in the pane.
    pickNext({QStringLiteral("Caption")});
    editor->aAddRule->trigger();
    QCoreApplication::processEvents();
    ASSERT_FALSE(editor->frmRulesA->isHidden());
    QLineEdit *item = editor->frmRulesA->beOpcName;
    item->setFocus();
    QTest::keyClicks(item, QStringLiteral("Bus1"));
    QCoreApplication::processEvents();
    TzovOpcRule *typed = editor->GetSelectedRule();
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(static_cast<TzovOpcSetRule *>(typed)->OpcName(), QStringLiteral("Bus1"));
    QTest::keyClick(item, Qt::Key_Z, Qt::ControlModifier);
    QCoreApplication::processEvents();
    ASSERT_NE(editor->GetSelectedRule(), nullptr);
    EXPECT_EQ(static_cast<TzovOpcSetRule *>(editor->GetSelectedRule())->OpcName(), QString());
    EXPECT_FALSE(editor->frmRulesA->isHidden());
    QTest::keyClick(editor->tlRules, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(bindings(), original);

    // A step of another object shows that object again when undone.
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Timer1")));
    editor->beOpcName->setText(QStringLiteral("T"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Button1")));
    editor->aUndo->trigger();
    EXPECT_EQ(editor->SelectedObj(), timer);
    EXPECT_EQ(entryOf(QStringLiteral("Timer1")), nullptr);
    EXPECT_EQ(bindings(), original);
    // The application keeps the modifiers of the last key: a plain one leaves none to later tests.
    QTest::keyClick(editor->tlComponents, Qt::Key_Escape);
}
