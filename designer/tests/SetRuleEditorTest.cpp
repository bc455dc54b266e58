// The set-rule editor pane over a rule of the binding model.

#include "DesignerFixture.h"
#include "ModalCloser.h"

#include "designer/zovRuleEditors.h"
#include "designer/zovRulesA.h"
#include "designer/zovRulesLogic.h"
#include "designer/zovSelectProperty.h"
#include "opccore/model/zovOpcCoreCommon.h"
#include "opccore/model/zovOpcRules.h"
#include "opccore/model/zovOpcSetStates.h"
#include "opccore/model/zovOpcUserFunc.h"
#include "platform/classlib/PropertyPath.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace designertest;

namespace {

// Each test gets a fresh TfrmRulesA and a rule Tag1 with no states. The rule is not shown until
// show() is called. Two counters record the onModified and onEditChanged callbacks.
class SetRuleEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        editor = std::make_unique<TfrmRulesA>();
        editor->setOnModified([this] { ++modified; });
        editor->setOnEditChanged([this] { ++editChanged; });
        rule = std::make_unique<TzovOpcSetRule>(QStringLiteral("Tag1"), false, false);
    }
    // The pane is destroyed first, then freeSharedRuleEditors frees the shared rule editors.
    void TearDown() override
    {
        editor.reset();
        designer::freeSharedRuleEditors();
    }
    // States "1", "0" and the remaining state, each setting Color.
    void fillStates()
    {
        for (const char *value : {"1", "0"})
            addState(new TzovOpcSetState(false, QString::fromLatin1(value), QStringLiteral("="), 0));
        addState(new TzovOpcSetState(false, QString(), zovRules::RemainingState, 0));
    }
    // Each added state gets an integer Color property of type TColor, valued clGray and not
    // skipped, then is appended to the rule.
    void addState(TzovOpcSetState *state)
    {
        state->ListSetProperties()->Add(new TzovOpcSetProperty(QStringLiteral("TColor"), classlib::tkInteger,
                                                               QStringLiteral("Color"), QStringLiteral("clGray"),
                                                               QString(), false));
        rule->ListSetStates()->Add(state);
    }
    // Only the rule argument of SetCurRule is given. The other four are null.
    void show() { editor->SetCurRule(nullptr, rule.get(), nullptr, nullptr, nullptr); }
    // Sets the current cell and selects its whole row, then calls UpdateActions. This makes the
    // actions' enabled and checked states match the new selection before the test reads them.
    void select(int row, int column)
    {
        editor->tvRulesA->setCurrentIndex(editor->DataSource()->index(row, column));
        editor->tvRulesA->selectionModel()->select(editor->DataSource()->index(row, column),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        editor->UpdateActions();
    }
    // Returns the cell's display text as the grid would show it.
    QString cell(int row, int column) const { return editor->DataSource()->index(row, column).data().toString(); }

    std::unique_ptr<TfrmRulesA> editor;
    std::unique_ptr<TzovOpcSetRule> rule;
    // Counts onModified callbacks. Tests compare it with the number of changes that should
    // register.
    int modified = 0;
    // Counts onEditChanged callbacks, which the OpcName edit triggers.
    int editChanged = 0;
};

} // namespace

// Showing a rule with no states adds the remaining state, and this does not count as a
// modification. With only that row selected, adding is allowed but editing and deleting are not.
TEST_F(SetRuleEditorTest, RuleWithoutStatesGetsTheRemainingStateWhenShown)
{
    show();
    EXPECT_FALSE(editor->isHidden());
    ASSERT_EQ(rule->ListSetStates()->Count(), 1);
    EXPECT_EQ(cell(0, TzovOpcSetRuleDataSource::cConditionRulesA), QStringLiteral("Остальные [Value]"));
    EXPECT_EQ(modified, 0);
    select(0, TzovOpcSetRuleDataSource::cConditionRulesA);
    EXPECT_TRUE(editor->aAddState->isEnabled());
    EXPECT_FALSE(editor->aEditState->isEnabled());
    EXPECT_FALSE(editor->aDeleteState->isEnabled());
    // A null rule hides the pane.
    editor->SetCurRule(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(editor->isHidden());
    EXPECT_EQ(editor->DataSource()->rowCount(), 0);
}

// With nothing selected, a new state goes just before the remaining state, at row 2 of 4. With row
// 0 selected, it goes in at row 0 and pushes "1" down to row 1. The canceled third add leaves five
// states, and modified stays at 2.
TEST_F(SetRuleEditorTest, AddedStatesGoBeforeTheRemainingStateOrAtTheSelectedRow)
{
    fillStates();
    // Marks the remaining state's Color as skipped, so the test can check that the new state does
    // not take over that flag.
    rule->ListSetStates()->Get(2)->ListSetProperties()->First()->setIsPass(true);
    show();
    editor->tvRulesA->clearSelection();
    editor->tvRulesA->setCurrentIndex(QModelIndex());
    // The handler is registered before the trigger, because the condition dialog runs modally
    // inside the trigger call.
    whenModal([](QWidget *dialog) {
        auto *condition = findIn<TfrmConditionState>(dialog);
        condition->edtValue->setText(QStringLiteral("2"));
        condition->btnOk->click();
    });
    editor->aAddState->trigger();
    ASSERT_EQ(rule->ListSetStates()->Count(), 4);
    EXPECT_EQ(cell(2, TzovOpcSetRuleDataSource::cConditionRulesA), QStringLiteral("Value = 2"));
    EXPECT_FALSE(rule->ListSetStates()->Get(2)->ListSetProperties()->First()->IsPass());
    EXPECT_TRUE(zovRules::IsRemainingState(rule->ListSetStates()->Last()));
    EXPECT_EQ(modified, 1);

    select(0, TzovOpcSetRuleDataSource::cConditionRulesA);
    // OK with the dialog's default fields keeps the new state's sign "=".
    whenModal([](QWidget *dialog) { findIn<TfrmConditionState>(dialog)->btnOk->click(); });
    editor->aAddState->trigger();
    ASSERT_EQ(rule->ListSetStates()->Count(), 5);
    EXPECT_EQ(rule->ListSetStates()->Get(0)->Conditions(), QStringLiteral("="));
    EXPECT_EQ(rule->ListSetStates()->Get(1)->Value(), QStringLiteral("1"));

    // Cancel adds nothing.
    whenModal([](QWidget *dialog) { findIn<TfrmConditionState>(dialog)->btnCancel->click(); });
    editor->aAddState->trigger();
    EXPECT_EQ(rule->ListSetStates()->Count(), 5);
    EXPECT_EQ(modified, 2);
}

// Deleting asks a Yes/No question whose default is No. Answering No keeps all three states.
// Answering Yes removes the selected row 0, leaving "0" first. Only the Yes counts as a
// modification.
TEST_F(SetRuleEditorTest, DeletingAStateAsksAndNoKeepsIt)
{
    fillStates();
    show();
    select(0, TzovOpcSetRuleDataSource::cConditionRulesA);
    ASSERT_TRUE(editor->aDeleteState->isEnabled());
    // The recorder's answer is queued before the trigger, because the question is asked inside it.
    testenv::recorder().pushAnswer(classlib::Answer::No);
    editor->aDeleteState->trigger();
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    const auto &asked = testenv::recorder().records()[0];
    EXPECT_EQ(asked.caption, QStringLiteral("Правила динамизации"));
    EXPECT_EQ(asked.text, QStringLiteral("Выбранное условие будет удалено. Продолжить?"));
    EXPECT_EQ(asked.messageKind, classlib::MessageKind::Question);
    EXPECT_EQ(asked.buttons, classlib::Buttons::YesNoDefaultNo);
    EXPECT_EQ(rule->ListSetStates()->Count(), 3);
    testenv::recorder().pushAnswer(classlib::Answer::Yes);
    editor->aDeleteState->trigger();
    ASSERT_EQ(rule->ListSetStates()->Count(), 2);
    EXPECT_EQ(rule->ListSetStates()->First()->Value(), QStringLiteral("0"));
    EXPECT_EQ(modified, 1);
}

// A blinking rule shows the blink column. The rotation column stays hidden because no state has a
// rotation. The first property column's header is the property name.
TEST_F(SetRuleEditorTest, CellsWriteBlinkSpeedAndPropertyValues)
{
    fillStates();
    rule->setIsBlink(true);
    show();
    EXPECT_FALSE(editor->tvRulesA->isColumnHidden(TzovOpcSetRuleDataSource::cBlink));
    EXPECT_TRUE(editor->tvRulesA->isColumnHidden(TzovOpcSetRuleDataSource::cRotation));
    TzovOpcSetRuleDataSource *ds = editor->DataSource();
    EXPECT_EQ(ds->headerData(TzovOpcSetRuleDataSource::FirstPropertyColumn, Qt::Horizontal).toString(),
              QStringLiteral("Color"));
    // "Быстрое" stores blink speed tbHigh. Text that names no speed removes the speed (nullptr)
    // and setData still returns true. The three accepted writes make modified 3. The condition
    // column rejects setData.
    EXPECT_TRUE(ds->setData(ds->index(0, TzovOpcSetRuleDataSource::cBlink), QStringLiteral("Быстрое")));
    EXPECT_EQ(rule->ListSetStates()->First()->OpcSpeedBlink()->TypeSpeed, tbHigh);
    EXPECT_TRUE(ds->setData(ds->index(0, TzovOpcSetRuleDataSource::cBlink), QStringLiteral("нет такой")));
    EXPECT_EQ(rule->ListSetStates()->First()->OpcSpeedBlink(), nullptr);
    EXPECT_TRUE(ds->setData(ds->index(0, TzovOpcSetRuleDataSource::FirstPropertyColumn), QStringLiteral("clRed")));
    EXPECT_EQ(rule->ListSetStates()->First()->ListSetProperties()->First()->Value(), QStringLiteral("clRed"));
    EXPECT_FALSE(ds->setData(ds->index(0, TzovOpcSetRuleDataSource::cConditionRulesA), QStringLiteral("x")));
    EXPECT_EQ(modified, 3);
}

// A value edited into a cell widens its column at once (up to the column's limit), so the
// value is not shown cut short until the grid is built again.
TEST_F(SetRuleEditorTest, AnEditedValueWidensItsColumn)
{
    // The expected width is the text's advance plus 8, capped at 120. A value of 100 pixels needs
    // 108; a value of 200 pixels needs only 120.
    fillStates();
    show();
    TzovOpcSetRuleDataSource *ds = editor->DataSource();
    const int column = TzovOpcSetRuleDataSource::FirstPropertyColumn;
    const QString value = QStringLiteral("#303030, clHotLight");
    ASSERT_TRUE(ds->setData(ds->index(1, column), value));
    const int needed = editor->tvRulesA->fontMetrics().horizontalAdvance(value) + 8;
    EXPECT_GE(editor->tvRulesA->horizontalHeader()->sectionSize(column), qMin(needed, 120));
}

// aPassProperty follows the focused cell. It is enabled on the blink and property cells and
// disabled on the condition cell.
TEST_F(SetRuleEditorTest, SkipFlagsFollowTheFocusedCell)
{
    fillStates();
    rule->setIsBlink(true);
    show();
    TzovOpcSetRuleDataSource *ds = editor->DataSource();
    TzovOpcSetState *first = rule->ListSetStates()->First();
    // No blink speed: skipping does nothing, starting an edit still clears the flag.
    select(0, TzovOpcSetRuleDataSource::cBlink);
    ASSERT_TRUE(editor->aPassProperty->isEnabled());
    editor->aPassProperty->trigger();
    EXPECT_FALSE(first->IsPassBlink());
    first->setIsPassBlink(true);
    EXPECT_TRUE(ds->ClearSkipOnEdit(ds->index(0, TzovOpcSetRuleDataSource::cBlink)));
    EXPECT_FALSE(first->IsPassBlink());
    // A property cell toggles and shows the check mark.
    select(0, TzovOpcSetRuleDataSource::FirstPropertyColumn);
    editor->aPassProperty->trigger();
    EXPECT_TRUE(first->ListSetProperties()->First()->IsPass());
    EXPECT_TRUE(
        ds->index(0, TzovOpcSetRuleDataSource::FirstPropertyColumn).data(TzovOpcSetRuleDataSource::SkipRole).toBool());
    editor->UpdateActions();
    EXPECT_TRUE(editor->aPassProperty->isChecked());
    // The condition cell has no flag.
    select(0, TzovOpcSetRuleDataSource::cConditionRulesA);
    EXPECT_FALSE(editor->aPassProperty->isEnabled());
}

// Row 0 with a default rotation shows "Нет" in the rotation column.
TEST_F(SetRuleEditorTest, DeletingTheRotationRemovesItFromEveryState)
{
    fillStates();
    for (TzovOpcSetState *state : *rule->ListSetStates())
        state->setRotation(new TzovOpcRotation);
    show();
    EXPECT_FALSE(editor->tvRulesA->isColumnHidden(TzovOpcSetRuleDataSource::cRotation));
    EXPECT_EQ(cell(0, TzovOpcSetRuleDataSource::cRotation), QStringLiteral("Нет"));
    // Deleting the rotation cell asks a question that names the property. Answered Yes, it removes
    // the rotation from all three states, IsRotation becomes false and the column is hidden again.
    select(1, TzovOpcSetRuleDataSource::cRotation);
    ASSERT_TRUE(editor->aDeleteProperty->isEnabled());
    testenv::recorder().pushAnswer(classlib::Answer::Yes);
    editor->aDeleteProperty->trigger();
    EXPECT_EQ(testenv::recorder().messageTexts().last(),
              QStringLiteral("Выбранное свойство \"Вращение\" будет удалено. Продолжить?"));
    EXPECT_FALSE(rule->IsRotation());
    for (TzovOpcSetState *state : *rule->ListSetStates())
        EXPECT_EQ(state->Rotation(), nullptr);
    EXPECT_TRUE(editor->tvRulesA->isColumnHidden(TzovOpcSetRuleDataSource::cRotation));

    // A property column goes from every state.
    select(0, TzovOpcSetRuleDataSource::FirstPropertyColumn);
    testenv::recorder().pushAnswer(classlib::Answer::Yes);
    editor->aDeleteProperty->trigger();
    EXPECT_EQ(testenv::recorder().messageTexts().last(),
              QStringLiteral("Выбранное свойство \"Color\" будет удалено. Продолжить?"));
    for (TzovOpcSetState *state : *rule->ListSetStates())
        EXPECT_EQ(state->ListSetProperties()->Count(), 0);
    EXPECT_EQ(editor->DataSource()->columnCount(), TzovOpcSetRuleDataSource::FirstPropertyColumn);
    EXPECT_EQ(modified, 2);
}

// The remaining row cannot be dragged. canDropMimeData refuses a drop onto it, and dropMimeData
// onto it changes nothing. Dropping row 0 onto row 1 exchanges the two states, the selection
// follows the moved state to row 1, and one modification is counted.
TEST_F(SetRuleEditorTest, DroppingExchangesStatesButNeverTheRemainingOne)
{
    fillStates();
    show();
    TzovOpcSetRuleDataSource *ds = editor->DataSource();
    EXPECT_FALSE(ds->flags(ds->index(2, 1)).testFlag(Qt::ItemIsDragEnabled));
    EXPECT_TRUE(ds->flags(ds->index(0, 1)).testFlag(Qt::ItemIsDragEnabled));
    // The same drag data from row 0 is used for both drops.
    std::unique_ptr<QMimeData> drag(ds->mimeData({ds->index(0, 1)}));
    EXPECT_FALSE(ds->canDropMimeData(drag.get(), Qt::CopyAction, -1, -1, ds->index(2, 1)));
    ds->dropMimeData(drag.get(), Qt::CopyAction, -1, -1, ds->index(2, 1));
    EXPECT_EQ(rule->ListSetStates()->First()->Value(), QStringLiteral("1"));
    ds->dropMimeData(drag.get(), Qt::CopyAction, -1, -1, ds->index(1, 1));
    EXPECT_EQ(rule->ListSetStates()->First()->Value(), QStringLiteral("0"));
    EXPECT_EQ(rule->ListSetStates()->Get(1)->Value(), QStringLiteral("1"));
    EXPECT_TRUE(zovRules::IsRemainingState(rule->ListSetStates()->Last()));
    EXPECT_EQ(editor->SelectedRow(), 1);
    EXPECT_EQ(modified, 1);
}

TEST_F(SetRuleEditorTest, OpcNameAndUserFunctionSwitch)
{
    show();
    // Typing a name writes OpcName at once and fires onEditChanged once.
    editor->beOpcName->setText(QStringLiteral("Tag2"));
    EXPECT_EQ(rule->OpcName(), QStringLiteral("Tag2"));
    EXPECT_EQ(editChanged, 1);
    editor->cbIsAsString->setChecked(true);
    EXPECT_TRUE(rule->IsAsString());
    // Turning the user function on moves the typed name into Параметр1. The browse button is
    // swapped for the arguments button, the name field becomes read-only and shows the function
    // text, and the as-string box is disabled. Turning it off gives the name back to the field and
    // OpcName. modified reaches 4 over these steps.
    editor->cbUserFunc->setChecked(true);
    ASSERT_TRUE(rule->UserFunc());
    EXPECT_EQ(rule->UserFunc()->First()->Value(), QStringLiteral("Tag2"));
    EXPECT_TRUE(editor->btnBrowseOpcName->isHidden());
    EXPECT_FALSE(editor->btnArgsUserFunc->isHidden());
    EXPECT_TRUE(editor->beOpcName->isReadOnly());
    EXPECT_FALSE(editor->cbIsAsString->isEnabled());
    EXPECT_EQ(editor->beOpcName->text(), QStringLiteral("<имя не задано> ( \"Параметр1\" )"));
    editor->cbUserFunc->setChecked(false);
    EXPECT_FALSE(rule->UserFunc());
    EXPECT_EQ(editor->beOpcName->text(), QStringLiteral("Tag2"));
    EXPECT_EQ(rule->OpcName(), QStringLiteral("Tag2"));
    EXPECT_EQ(modified, 4);
}

// A read-only rule is shown but every action is disabled, even with a property cell selected.
// Cells are not editable, and setData and ToggleSkip refuse. The user-function box, the as-string
// box and the name field are locked.
TEST_F(SetRuleEditorTest, ReadOnlyRuleIsShownButLocked)
{
    fillStates();
    rule->setReadOnly(true);
    rule->setUserFunc(new TzovOpcUserFunc);
    rule->UserFunc()->Add(new TzovOpcArgUserFunc(QStringLiteral("Параметр1"), QStringLiteral("A"), tsOpcTag, false));
    show();
    select(0, TzovOpcSetRuleDataSource::FirstPropertyColumn);
    for (QAction *a : {editor->aAddState, editor->aEditState, editor->aDeleteState, editor->aAddProperty,
                       editor->aDeleteProperty, editor->aPassProperty})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    TzovOpcSetRuleDataSource *ds = editor->DataSource();
    EXPECT_FALSE(ds->flags(ds->index(0, TzovOpcSetRuleDataSource::FirstPropertyColumn)).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(ds->setData(ds->index(0, TzovOpcSetRuleDataSource::FirstPropertyColumn), QStringLiteral("clRed")));
    EXPECT_FALSE(ds->ToggleSkip(ds->index(0, TzovOpcSetRuleDataSource::FirstPropertyColumn)));
    EXPECT_FALSE(editor->cbUserFunc->isEnabled());
    EXPECT_FALSE(editor->cbIsAsString->isEnabled());
    EXPECT_TRUE(editor->beOpcName->isReadOnly());
    // Triggered anyway (a shortcut), the actions change nothing.
    editor->aAddState->trigger();
    editor->EditCell(ds->index(0, TzovOpcSetRuleDataSource::cConditionRulesA));
    EXPECT_EQ(rule->ListSetStates()->Count(), 3);
    // The arguments can be looked at, not changed.
    ASSERT_TRUE(editor->btnArgsUserFunc->isEnabled());
    bool viewOnly = false;
    whenModal([&](QWidget *dialog) {
        // If no button is labelled "Новый", the first push button found is the one checked.
        auto *newButton = dialog->findChild<QPushButton *>();
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Новый"))
                newButton = b;
        viewOnly = !newButton->isEnabled();
        // Rejecting closes the arguments dialog without any change, so modified stays 0.
        static_cast<QDialog *>(dialog)->reject();
    });
    editor->btnArgsUserFunc->click();
    EXPECT_TRUE(viewOnly);
    EXPECT_EQ(modified, 0);
}

namespace {

// Properties picked for a real component.
class SetRuleEditorPickerTest : public WindowFixture {
protected:
    // The editor and the rule are released before the shared rule editors and the window fixture
    // are torn down.
    void TearDown() override
    {
        editor.reset();
        rule.reset();
        designer::freeSharedRuleEditors();
        WindowFixture::TearDown();
    }
    // Runs "Добавить свойство" and picks aNames on the page aPage of the picker.
    void pick(int aPage, const QStringList &aNames)
    {
        // The handler ticks aNames on the picker page through choosePicked and accepts. The
        // aAddProperty trigger that follows opens the picker modally.
        whenModal([=](QWidget *dialog) {
            auto *picker = findIn<TfrmSelectProperty>(dialog);
            choosePicked(picker, aNames, aPage);
            picker->accept();
        });
        editor->aAddProperty->trigger();
    }

    // Both editor and rule exist from construction, so each test starts with its own pair.
    std::unique_ptr<TfrmRulesA> editor = std::make_unique<TfrmRulesA>();
    std::unique_ptr<TzovOpcSetRule> rule = std::make_unique<TzovOpcSetRule>(QStringLiteral("Tag1"), false, false);
    int modified = 0;
};

} // namespace

TEST_F(SetRuleEditorPickerTest, AddedPropertiesBecomeColumnsOfEveryState)
{
    rule->ListSetStates()->Add(new TzovOpcSetState(false, QStringLiteral("1"), QStringLiteral("="), 0));
    editor->setOnModified([this] { ++modified; });
    // The rule is shown against the fixture's button as the component, so picked properties take
    // their type and current value from it.
    editor->SetCurRule(nullptr, rule.get(), button, nullptr, nullptr);
    // The rule already has a state, so showing it adds no remaining state.
    ASSERT_EQ(rule->ListSetStates()->Count(), 1); // a state already: no remaining state is added
    // Picking Caption and Font.Color on page 0 adds two columns in pick order after
    // FirstPropertyColumn. Font.Color gets type TColor, kind tkInteger and a non-empty value, all
    // as one modification.
    pick(0, {QStringLiteral("Caption"), QStringLiteral("Font.Color")});
    TzovOpcSetRuleDataSource *ds = editor->DataSource();
    ASSERT_EQ(ds->columnCount(), TzovOpcSetRuleDataSource::FirstPropertyColumn + 2);
    EXPECT_EQ(ds->headerData(TzovOpcSetRuleDataSource::FirstPropertyColumn, Qt::Horizontal).toString(),
              QStringLiteral("Caption"));
    const TzovOpcSetProperty *color = rule->ListSetStates()->First()->ListSetProperties()->Get(1);
    EXPECT_EQ(color->Name(), QStringLiteral("Font.Color"));
    EXPECT_EQ(color->NameType(), QStringLiteral("TColor"));
    EXPECT_EQ(color->TypeKind(), classlib::tkInteger);
    EXPECT_FALSE(color->Value().isEmpty()); // the current colour
    EXPECT_EQ(modified, 1);

    // The actions page: rotation for every state, its column shown.
    pick(2, {QStringLiteral("$zovRotation")});
    EXPECT_TRUE(rule->IsRotation());
    EXPECT_FALSE(editor->tvRulesA->isColumnHidden(TzovOpcSetRuleDataSource::cRotation));
    EXPECT_EQ(modified, 2);
}

// Cells are edited through shared popup editors, taken from the designer namespace rather than
// found in the dialog.
TEST_F(SetRuleEditorPickerTest, ConditionAndSetCellsOpenTheirPopups)
{
    auto *state = new TzovOpcSetState(true, QStringLiteral("1"), QStringLiteral("!="), 0);
    state->ListSetProperties()->Add(new TzovOpcSetProperty(QStringLiteral("TAnchors"), classlib::tkSet,
                                                           QStringLiteral("Anchors"), QStringLiteral("[akLeft]"),
                                                           QStringLiteral("akLeft\r\nakTop"), true));
    rule->ListSetStates()->Add(state);
    editor->setOnModified([this] { ++modified; });
    editor->SetCurRule(nullptr, rule.get(), nullptr, nullptr, nullptr);
    TzovOpcSetRuleDataSource *ds = editor->DataSource();
    // The "не <quality>" condition survives OK in the cell's popup.
    whenModal([](QWidget *) { designer::conditionStateEditor()->btnOk->click(); });
    editor->EditCell(ds->index(0, TzovOpcSetRuleDataSource::cConditionRulesA));
    EXPECT_EQ(state->Conditions(), QStringLiteral("!="));
    EXPECT_EQ(ds->index(0, TzovOpcSetRuleDataSource::cConditionRulesA).data().toString(),
              QStringLiteral("не Внимание"));
    EXPECT_EQ(modified, 1);
    // A set cell: opening clears its skip flag, OK writes the ticks.
    whenModal([](QWidget *) {
        TfrmEditSet *set = designer::editSetEditor();
        set->cbSet->item(1)->setCheckState(Qt::Checked);
        set->btnOk->click();
    });
    editor->EditCell(ds->index(0, TzovOpcSetRuleDataSource::FirstPropertyColumn));
    const TzovOpcSetProperty *anchors = state->ListSetProperties()->First();
    EXPECT_EQ(anchors->Value(), QStringLiteral("[akLeft,akTop]"));
    EXPECT_FALSE(anchors->IsPass());
    // Cancel leaves the value.
    whenModal([](QWidget *) {
        TfrmEditSet *set = designer::editSetEditor();
        set->cbSet->item(0)->setCheckState(Qt::Unchecked);
        set->btnCancel->click();
    });
    editor->EditCell(ds->index(0, TzovOpcSetRuleDataSource::FirstPropertyColumn));
    EXPECT_EQ(anchors->Value(), QStringLiteral("[akLeft,akTop]"));
}

// The rule is edited through the pane, saved to XML, loaded into a new list and saved again. The
// two texts must match byte for byte and keep the remaining-state sign. The loaded rule has three
// states and "red" first.
TEST_F(SetRuleEditorTest, EditedRuleSavesAndLoadsBackIdentically)
{
    auto *list = new TzovOpcListRules;
    std::unique_ptr<TzovOpcListRules> rules(list);
    auto *edited = new TzovOpcSetRule(QStringLiteral("Tag1"), false, false);
    list->Add(edited);
    // Showing the new rule gives it the remaining state as its only row.
    editor->SetCurRule(nullptr, edited, nullptr, nullptr, nullptr);
    ASSERT_EQ(edited->ListSetStates()->Count(), 1);
    // The fill property is added straight to the model, so ShowCurRule is called afterwards to
    // make the grid pick up its column before cells are written.
    edited->ListSetStates()->First()->ListSetProperties()->Add(
        new TzovOpcSetProperty(QStringLiteral("string"), classlib::tkUString, QStringLiteral("fill"),
                               QStringLiteral("grey"), QString(), false));
    editor->ShowCurRule();
    // With nothing selected, each added state goes before the remaining state. So "1" ends at row
    // 0, "0" at row 1, and the remaining state at row 2.
    for (const char *value : {"1", "0"}) {
        editor->tvRulesA->clearSelection();
        editor->tvRulesA->setCurrentIndex(QModelIndex());
        whenModal([value](QWidget *dialog) {
            auto *condition = findIn<TfrmConditionState>(dialog);
            condition->edtValue->setText(QString::fromLatin1(value));
            condition->btnOk->click();
        });
        editor->aAddState->trigger();
    }
    TzovOpcSetRuleDataSource *ds = editor->DataSource();
    // Rows 0 and 1 get their own fill values. The remaining state keeps "grey".
    ds->setData(ds->index(0, TzovOpcSetRuleDataSource::FirstPropertyColumn), QStringLiteral("red"));
    ds->setData(ds->index(1, TzovOpcSetRuleDataSource::FirstPropertyColumn), QStringLiteral("green"));
    EXPECT_EQ(ds->index(0, 1).data().toString(), QStringLiteral("Value = 1"));
    EXPECT_EQ(ds->index(1, 1).data().toString(), QStringLiteral("Value = 0"));

    pugi::xml_document first;
    pugi::xml_node obj = first.append_child("OpcObj");
    list->SaveToXML(obj);
    TzovOpcListRules loaded;
    loaded.LoadFromXML(obj, false);
    pugi::xml_document second;
    loaded.SaveToXML(second.append_child("OpcObj"));
    std::ostringstream a, b;
    first.save(a);
    second.save(b);
    EXPECT_EQ(a.str(), b.str());
    EXPECT_NE(a.str().find("$OPC_REMAINING_STATE"), std::string::npos);
    auto *back = dynamic_cast<TzovOpcSetRule *>(loaded.First());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->ListSetStates()->Count(), 3);
    EXPECT_EQ(back->ListSetStates()->First()->ListSetProperties()->First()->Value(), QStringLiteral("red"));
    EXPECT_TRUE(zovRules::IsRemainingState(back->ListSetStates()->Last()));
    editor->SetCurRule(nullptr, nullptr, nullptr, nullptr, nullptr); // the rule goes with its list
}
