// The shared small editors, each run once through its host as the rule editors run it.

#include "ModalCloser.h"

#include "designer/zovArgUserFunc.h"
#include "designer/zovDesignGlobals.h"
#include "designer/zovRuleEditors.h"
#include "opccore/model/zovOpcCoreCommon.h"
#include "opccore/model/zovOpcListSetProperties.h"
#include "opccore/model/zovOpcSetStates.h"
#include "opccore/model/zovOpcUserFunc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace designertest;

namespace {

// Frees the shared rule editors after every test, so no test sees the selection, focus or result
// that another test left in them.
class SmallEditorsTest : public ::testing::Test {
protected:
    void TearDown() override { designer::freeSharedRuleEditors(); }
};

} // namespace

// Each whenModal callback drives the next modal dialog while it is open. The show call after it
// returns only once the callback has closed the dialog, and then its return value and the state
// are checked.
TEST_F(SmallEditorsTest, ConditionDialogStoresTheChosenQualityAndCancelKeepsTheState)
{
    // A value condition with sign "=", no value and no quality check, which the dialog must show
    // unchanged.
    TzovOpcSetState state(false, QString(), QStringLiteral("="), 0);
    QString caption;
    whenModal([&](QWidget *dialog) {
        caption = dialog->windowTitle();
        auto *editor = findIn<TfrmConditionState>(dialog);
        EXPECT_EQ(editor->cbSigns->currentText(), QStringLiteral("="));
        EXPECT_TRUE(editor->edtValue->text().isEmpty());
        // Switching to the quality check and ticking quality item 2 stores that item's TypeState
        // number as the value, as the checks below compare.
        editor->rbIsCheckQuality->click();
        editor->qualityItems[2]->click();
        editor->btnOk->click();
    });
    // true marks a new condition and selects the adding caption; OK makes the call return true.
    EXPECT_TRUE(designer::ShowEditConditionState(&state, true, nullptr));
    EXPECT_EQ(caption, QStringLiteral("Добавление нового условия"));
    EXPECT_TRUE(state.IsCheckQuality());
    EXPECT_EQ(state.Conditions(), QStringLiteral("="));
    EXPECT_EQ(state.Value(), QString::number(int(zovOpcStatesQuality[2].TypeState)));

    // Cancel after changing the controls writes nothing.
    whenModal([&](QWidget *dialog) {
        caption = dialog->windowTitle();
        auto *editor = findIn<TfrmConditionState>(dialog);
        editor->rbValue->click();
        editor->edtValue->setText(QStringLiteral("99"));
        editor->btnCancel->click();
    });
    // false selects the editing caption. Cancel returns false and keeps the quality check,
    // although the value button was clicked and 99 typed.
    EXPECT_FALSE(designer::ShowEditConditionState(&state, false, nullptr));
    EXPECT_EQ(caption, QStringLiteral("Изменение условия"));
    EXPECT_TRUE(state.IsCheckQuality());

    // The remaining state: only Value/TimeStamp can be chosen.
    TzovOpcSetState remaining(false, QString(), zovRules::RemainingState, 0);
    // The sign, the value field and the quality choice are all locked; the sign comes back
    // unchanged after OK.
    whenModal([&](QWidget *dialog) {
        auto *editor = findIn<TfrmConditionState>(dialog);
        EXPECT_FALSE(editor->rbIsCheckQuality->isEnabled());
        EXPECT_FALSE(editor->cbSigns->isEnabled());
        EXPECT_FALSE(editor->edtValue->isEnabled());
        EXPECT_TRUE(editor->cbTypeValue->isEnabled());
        // Index 1 of the value-type combo is the time stamp, as ValueAsDateTimeStamp confirms
        // after OK.
        editor->cbTypeValue->setCurrentIndex(1);
        editor->btnOk->click();
    });
    EXPECT_TRUE(designer::ShowEditConditionState(&remaining, false, nullptr));
    EXPECT_EQ(remaining.Conditions(), zovRules::RemainingState);
    EXPECT_TRUE(remaining.ValueAsDateTimeStamp());
}

// The condition dialog opens with the keyboard in its value field every time, also after a run
// that left it on a quality item; Enter in the empty field of a new condition adds nothing, and
// Enter once a value is typed adds it.
TEST_F(SmallEditorsTest, TheConditionDialogOpensWithTheKeyboardInItsValueFieldAndEnterAddsNoEmptyCondition)
{
    // A quality condition whose value is quality item 1's TypeState, so the dialog opens with that
    // item ticked.
    TzovOpcSetState quality(true, QString::number(int(zovOpcStatesQuality[1].TypeState)), QStringLiteral("="), 0);
    QWidget *keyboard = nullptr;
    whenModal([&](QWidget *dialog) {
        auto *editor = findIn<TfrmConditionState>(dialog);
        keyboard = dialog->focusWidget();
        // Moving focus to another item before Cancel leaves a stale focus in the shared dialog;
        // the later openings show that the dialog does not keep it.
        editor->qualityItems[3]->setFocus();
        editor->btnCancel->click();
    });
    EXPECT_FALSE(designer::ShowEditConditionState(&quality, false, nullptr));
    // conditionStateEditor() hands back the same shared editor the dialog used, so its widgets can
    // be compared after the run.
    EXPECT_EQ(keyboard, designer::conditionStateEditor()->qualityItems[1]) << "a quality condition: its ticked item";

    // Three openings of the same shared dialog, each expecting the focus in the value field again.
    for (int opening = 1; opening <= 3; ++opening) {
        SCOPED_TRACE(opening);
        TzovOpcSetState fresh(false, QString(), QStringLiteral("="), 0);
        bool stayedOnEnter = false;
        whenModal([&](QWidget *dialog) {
            auto *editor = findIn<TfrmConditionState>(dialog);
            keyboard = dialog->focusWidget();
            // Return and keypad Enter in the empty field of a new condition must leave the dialog
            // open with result 0.
            QTest::keyClick(editor->edtValue, Qt::Key_Return);
            QTest::keyClick(editor->edtValue, Qt::Key_Enter, Qt::KeypadModifier);
            stayedOnEnter = dialog->isVisible() && editor->Result() == 0;
            // Typing the opening number and pressing Return then accepts, so
            // ShowEditConditionState returns true with that number as the value; for example, the
            // second opening stores "2".
            QTest::keyClicks(editor->edtValue, QString::number(opening));
            QTest::keyClick(editor->edtValue, Qt::Key_Return);
            // Cancel runs only if Enter left the dialog open, so a failure ends the run and shows
            // up in the checks below instead of blocking.
            if (dialog->isVisible())
                editor->btnCancel->click();
        });
        EXPECT_TRUE(designer::ShowEditConditionState(&fresh, true, nullptr));
        EXPECT_EQ(keyboard, designer::conditionStateEditor()->edtValue);
        EXPECT_TRUE(stayedOnEnter);
        EXPECT_EQ(fresh.Value(), QString::number(opening));
    }
}

TEST_F(SmallEditorsTest, SetEditorTicksExactElementsAndWritesOnOk)
{
    // The element list is "a", "ba", "c", separated by CR-LF, and the value is "[ba,c]"; "a" must
    // stay unticked although it is part of "ba".
    TzovOpcSetProperty prop(QStringLiteral("TFontStyles"), 6, QStringLiteral("Font.Style"), QStringLiteral("[ba,c]"),
                            QStringLiteral("a\r\nba\r\nc"), false);
    TfrmEditSet *editor = designer::editSetEditor();
    editor->resetResult();
    editor->setSetProperty(&prop);
    // A throwaway widget handed to the host as the popup's anchor.
    QWidget anchor;
    QVector<Qt::CheckState> shown;
    whenModal([&](QWidget *) {
        for (int i = 0; i < editor->cbSet->count(); ++i)
            shown << editor->cbSet->item(i)->checkState();
        // Ticking "a" and pressing OK writes the elements in list order: "[a,ba,c]".
        editor->cbSet->item(0)->setCheckState(Qt::Checked);
        editor->btnOk->click();
    });
    // The host returns 1 for OK; the rotation test below shows 2 for Cancel.
    EXPECT_EQ(TzovPopupEditHost::popup(editor, &anchor), 1);
    EXPECT_EQ(shown, (QVector<Qt::CheckState>{Qt::Unchecked, Qt::Checked, Qt::Checked}));
    EXPECT_EQ(prop.Value(), QStringLiteral("[a,ba,c]"));
    EXPECT_EQ(editor->parent(), nullptr); // back to the library after the run
}

TEST_F(SmallEditorsTest, QualityEditorBuildsTheWordFromTicks)
{
    TfrmBuildQuality *editor = designer::buildQualityEditor();
    editor->resetResult();
    // The label shows the word as four hex digits with a 0x prefix.
    editor->setQuality(0x00C0);
    EXPECT_EQ(editor->lblValue->text(), QStringLiteral("Сформированное значение: 0x00C0"));
    QWidget anchor;
    whenModal([&](QWidget *) {
        // Starting from 0x00C0, ticking items 0 and 1 gives 0x0100 and relabels item 0 as BAD.
        // Unticking both and ticking item 3 gives 0x00C2, with item 0 back to GOOD, and that holds
        // after OK.
        editor->qualityBits[0]->setChecked(true);
        editor->qualityBits[1]->setChecked(true);
        EXPECT_EQ(editor->getQuality(), 0x0100);
        EXPECT_EQ(editor->qualityBits[0]->text(), QStringLiteral("Неопределённость [BAD]"));
        editor->qualityBits[0]->setChecked(false);
        editor->qualityBits[1]->setChecked(false);
        editor->qualityBits[3]->setChecked(true);
        editor->btnOk->click();
    });
    EXPECT_EQ(TzovPopupEditHost::popup(editor, &anchor), 1);
    EXPECT_EQ(editor->getQuality(), 0x00C2);
    EXPECT_EQ(editor->qualityBits[0]->text(), QStringLiteral("Неопределённость [GOOD]"));
    EXPECT_EQ(editor->btnOk->text(), QStringLiteral("ОК"));
}

TEST_F(SmallEditorsTest, RotationEditorWritesSpeedAndSenseOnOkOnly)
{
    // A fresh rotation: speed tbNone and clockwise, which is also what the Cancel run leaves.
    TzovOpcRotation rotation;
    TfrmRotationSet *editor = designer::rotationSetEditor();
    QWidget anchor;
    editor->resetResult();
    editor->setRotation(&rotation);
    whenModal([&](QWidget *) {
        editor->cbSpeed->setCurrentText(QStringLiteral("Быстрое"));
        editor->cbClockwise->setChecked(false);
        // Cancel returns 2 and writes neither the speed nor the sense chosen in the controls.
        editor->btnCancel->click();
    });
    EXPECT_EQ(TzovPopupEditHost::popup(editor, &anchor), 2);
    EXPECT_EQ(rotation.OpcSpeed()->TypeSpeed, tbNone);
    EXPECT_TRUE(rotation.Clockwise());

    // Every popup run here is primed the same way: the result is reset, then the object is bound.
    editor->resetResult();
    editor->setRotation(&rotation);
    whenModal([&](QWidget *) {
        editor->cbSpeed->setCurrentText(QStringLiteral("Быстрое"));
        editor->cbClockwise->setChecked(false);
        // OK writes the combo's "Быстрое" as tbHigh and the unticked box as counter-clockwise.
        editor->btnOk->click();
    });
    EXPECT_EQ(TzovPopupEditHost::popup(editor, &anchor), 1);
    EXPECT_EQ(rotation.OpcSpeed()->TypeSpeed, tbHigh);
    EXPECT_FALSE(rotation.Clockwise());
}

TEST_F(SmallEditorsTest, LinearMotionEditorShowsAndKeepsTheDirection)
{
    // Direction up and medium speed, which the editor must show and then write back unchanged on
    // OK.
    TzovOpcLinearMotion motion;
    motion.setDirection(dUp);
    motion.setOpcSpeed(GetOpcSpeedOverTypeSpeed(tbMedium));
    TfrmLinearMotionSet *editor = designer::linearMotionSetEditor();
    QWidget anchor;
    editor->resetResult();
    editor->setLinearMotion(&motion);
    whenModal([&](QWidget *) {
        EXPECT_TRUE(editor->btnUp->isChecked());
        EXPECT_EQ(editor->cbSpeed->currentText(), QStringLiteral("Среднее"));
        editor->btnOk->click();
    });
    EXPECT_EQ(TzovPopupEditHost::popup(editor, &anchor), 1);
    EXPECT_EQ(motion.Direction(), dUp);
    EXPECT_EQ(motion.OpcSpeed()->TypeSpeed, tbMedium);
}

TEST_F(SmallEditorsTest, ArgumentEditorAddsRemovesAndNamesTheFunction)
{
    // Two arguments, a tag named Параметр1 and a constant named Параметр3; the test expects the
    // new argument to take the free name Параметр2.
    TzovOpcUserFunc func;
    func.setName(QStringLiteral("Old"));
    func.Add(new TzovOpcArgUserFunc(QStringLiteral("Параметр1"), QStringLiteral("A"), tsOpcTag, false));
    func.Add(new TzovOpcArgUserFunc(QStringLiteral("Параметр3"), QStringLiteral("5"), tsConst, false));
    int modified = 0;
    whenModal([&](QWidget *dialog) {
        auto *form = findIn<TfrmArgUserFunc>(dialog);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Аргументы пользовательской функции"));
        TzovOpcListArgsDataSource *ds = form->dataSource();
        // A constant row shows a placeholder text instead of a check box in the as-string column.
        EXPECT_EQ(ds->index(1, TzovOpcListArgsDataSource::cIsAsString).data().toString(),
                  QStringLiteral("<не задается>"));
        EXPECT_EQ(ds->index(0, TzovOpcListArgsDataSource::cTypeSource).data().toString(), QStringLiteral("OPC тэг"));
        // Every column shows its whole heading and values.
        const QFontMetrics metrics = form->tlArgs->fontMetrics();
        // For each visible column, the needed width is the widest of its heading, measured in the
        // header font, and its values, measured in the table font.
        for (int c = 0; c < ds->columnCount(); ++c) {
            if (form->tlArgs->isColumnHidden(c))
                continue;
            int needed = form->tlArgs->horizontalHeader()->fontMetrics().horizontalAdvance(
                ds->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
            for (int r = 0; r < ds->rowCount(); ++r)
                needed = qMax(needed, metrics.horizontalAdvance(ds->index(r, c).data().toString()));
            EXPECT_GE(form->tlArgs->horizontalHeader()->sectionSize(c), needed)
                << ds->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
        }
        // The new argument becomes row 2. Its type is then set to constant, row 0 is marked as
        // string, and row 1 (Параметр3) is deleted.
        form->btnNew->click();
        // Changing a cell writes it and reports it.
        ds->setData(ds->index(2, TzovOpcListArgsDataSource::cTypeSource), QStringLiteral("Константа"));
        ds->setData(ds->index(0, TzovOpcListArgsDataSource::cIsAsString), Qt::Checked, Qt::CheckStateRole);
        form->tlArgs->selectRow(1);
        form->btnDelete->click();
        // A name made of blanks only is trimmed to empty when Close runs done().
        form->cbNameFunc->setEditText(QStringLiteral("   "));
        form->btnClose->click();
    });
    // No provider is passed, so closing only stores the trimmed name and registers nothing.
    designer::ShowSelectArgsUserFunc(
        nullptr, &func, nullptr, nullptr, [&] { ++modified; }, nullptr, trSetProperty);
    ASSERT_EQ(func.Count(), 2);
    EXPECT_EQ(func.Get(0)->Name(), QStringLiteral("Параметр1"));
    EXPECT_TRUE(func.Get(0)->IsAsString());
    EXPECT_EQ(func.Get(1)->Name(), QStringLiteral("Параметр2"));
    EXPECT_EQ(func.Get(1)->TypeSource(), tsConst);
    EXPECT_TRUE(func.Name().isEmpty()); // blanks only: no name
    // At least five reports: the new argument, the two cell writes, the delete and the name edit.
    EXPECT_GE(modified, 5);

    // View-only: nothing can be changed, the name stays.
    func.setName(QStringLiteral("Keep"));
    modified = 0;
    whenModal([&](QWidget *dialog) {
        auto *form = findIn<TfrmArgUserFunc>(dialog);
        EXPECT_FALSE(form->btnNew->isEnabled());
        EXPECT_FALSE(form->btnClear->isEnabled());
        EXPECT_FALSE(form->cbNameFunc->isEnabled());
        EXPECT_FALSE(form->dataSource()
                         ->flags(form->dataSource()->index(0, TzovOpcListArgsDataSource::cName))
                         .testFlag(Qt::ItemIsEditable));
        EXPECT_FALSE(form->dataSource()->setData(form->dataSource()->index(0, TzovOpcListArgsDataSource::cName),
                                                 QStringLiteral("X")));
        // Even a direct call to ClearArgs returns without touching the arguments in view-only
        // mode.
        form->ClearArgs();
        form->btnClose->click();
    });
    designer::ShowSelectArgsUserFunc(
        nullptr, &func, nullptr, nullptr, [&] { ++modified; }, nullptr, trSetProperty, true);
    EXPECT_EQ(func.Count(), 2);
    EXPECT_EQ(func.Name(), QStringLiteral("Keep"));
    // No edit path reported a modification.
    EXPECT_EQ(modified, 0);
}
