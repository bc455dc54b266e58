// The write-rule editor pane over a rule of the binding model.

#include "ModalCloser.h"

#include "designer/zovRuleEditors.h"
#include "designer/zovRulesW.h"
#include "opccore/model/zovOpcCoreCommon.h"
#include "opccore/model/zovOpcRules.h"
#include "opccore/model/zovOpcUserFunc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

using namespace designertest;

namespace {

// Each test gets a new write-rule pane that counts its modified and edit-changed reports, and a
// write rule on the first event with a constant source "1", a component-property receiver, and
// quality 0x00C0 with quality writing off.
class WriteRuleEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        editor = std::make_unique<TfrmRulesW>();
        editor->setOnModified([this] { ++modified; });
        editor->setOnEditChanged([this] { ++editChanged; });
        rule = std::make_unique<TzovOpcWriteRule>(&zovOpcEvents[0], trOpcTag, QStringLiteral("1"), trPropComp,
                                                  QStringLiteral("[MainForm.Panel1].Visible"), false, 0x00C0, false,
                                                  true, true);
    }
    void TearDown() override
    {
        editor.reset();
        designer::freeSharedRuleEditors();
    }
    // Binding the rule shows it in the pane; the other two arguments are left null.
    void show() { editor->SetCurRule(nullptr, rule.get(), nullptr); }

    std::unique_ptr<TfrmRulesW> editor;
    std::unique_ptr<TzovOpcWriteRule> rule;
    int modified = 0;
    int editChanged = 0;
};

} // namespace

TEST_F(WriteRuleEditorTest, ShowsTheRuleAndSwitchingTheReceiverEmptiesItsValue)
{
    show();
    EXPECT_FALSE(editor->isHidden());
    EXPECT_EQ(editor->cbUserAction->currentText(), QStringLiteral("Клик левой клавишей мыши"));
    EXPECT_TRUE(editor->rbReceivePropComp->isChecked());
    EXPECT_TRUE(editor->beReceiveValue->text().isEmpty());
    EXPECT_EQ(editor->beReceivePropsComp->text(), QStringLiteral("[MainForm.Panel1].Visible"));
    EXPECT_TRUE(editor->cbIsSetOpcName->isEnabled());
    EXPECT_TRUE(editor->cbIsSetOpcName->isChecked());
    EXPECT_EQ(editor->beSourceQuality->text(), QStringLiteral("<не используется>"));
    // Showing a rule reports no modification.
    EXPECT_EQ(modified, 0);

    // Switching the receiver to an OPC tag empties the rule's receive value. The property field
    // keeps its text, and the set-OPC-name box is disabled.
    editor->rbReceiveOpcName->click();
    EXPECT_EQ(rule->TypeReceive(), trOpcTag);
    EXPECT_TRUE(rule->ReceiveValue().isEmpty());
    EXPECT_EQ(editor->beReceivePropsComp->text(), QStringLiteral("[MainForm.Panel1].Visible"));
    EXPECT_FALSE(editor->cbIsSetOpcName->isEnabled());
    editor->beReceiveValue->setText(QStringLiteral("Cmd"));
    EXPECT_EQ(rule->ReceiveValue(), QStringLiteral("Cmd"));
    EXPECT_EQ(editChanged, 2);

    // Index 2 of the action combo binds the rule to zovOpcEvents[2].
    editor->cbUserAction->setCurrentIndex(2);
    EXPECT_EQ(rule->OpcEvent(), &zovOpcEvents[2]);
    EXPECT_EQ(modified, 3);
}

TEST_F(WriteRuleEditorTest, ConstantAndUserFunctionDisableTheBrowseButton)
{
    show();
    EXPECT_FALSE(editor->btnSourceBrowse->isEnabled()); // a constant
    // Unticking the constant writes through at once and enables browsing.
    editor->cbIsSourceConst->setChecked(false);
    EXPECT_FALSE(rule->IsSourceConst());
    EXPECT_TRUE(editor->btnSourceBrowse->isEnabled());
    editor->beSourceValue->setText(QStringLiteral("Tag7"));
    EXPECT_EQ(rule->SourceValue(), QStringLiteral("Tag7"));
    // Turning the user function on makes the current source value its first argument's value and
    // locks the source controls.
    editor->cbUserFunc->setChecked(true);
    ASSERT_TRUE(rule->UserFunc());
    EXPECT_EQ(rule->UserFunc()->First()->Value(), QStringLiteral("Tag7"));
    EXPECT_TRUE(editor->btnSourceBrowse->isHidden());
    EXPECT_FALSE(editor->cbIsSourceConst->isEnabled());
    EXPECT_FALSE(editor->cbIsWriteQuality->isEnabled());
    EXPECT_TRUE(editor->beSourceValue->isReadOnly());
    // Turning it off again leaves the source text as it is and re-enables browsing.
    editor->cbUserFunc->setChecked(false);
    EXPECT_EQ(editor->beSourceValue->text(), QStringLiteral("Tag7"));
    EXPECT_TRUE(editor->btnSourceBrowse->isEnabled());

    // The property source.
    editor->rbSourcePropComp->click();
    EXPECT_EQ(rule->TypeSource(), trPropComp);
    EXPECT_TRUE(rule->SourceValue().isEmpty());
    EXPECT_FALSE(editor->gbSourceOpcName->isEnabled());
    EXPECT_TRUE(editor->beSourcePropsComp->isEnabled());
}

TEST_F(WriteRuleEditorTest, QualityPopupWritesTheWordOnOk)
{
    show();
    // With quality writing on, the field shows the word and its description.
    editor->cbIsWriteQuality->setChecked(true);
    EXPECT_TRUE(rule->IsWriteQuality());
    EXPECT_EQ(editor->beSourceQuality->text(), QStringLiteral("0x00C0 [ GOOD ]"));
    // The pane's quality button opens the shared quality editor, so the callback reaches it
    // through buildQualityEditor().
    whenModal([](QWidget *) {
        TfrmBuildQuality *quality = designer::buildQualityEditor();
        // Starting from 0x00C0, ticking items 0, 1 and 2 gives 0x0101, described as BAD, ALARM,
        // LOW.
        quality->qualityBits[0]->setChecked(true);
        quality->qualityBits[1]->setChecked(true);
        quality->qualityBits[2]->setChecked(true);
        quality->btnOk->click();
    });
    editor->btnSourceQuality->click();
    EXPECT_EQ(rule->SourceQuality(), 0x0101);
    EXPECT_EQ(editor->beSourceQuality->text(), QStringLiteral("0x0101 [ BAD, ALARM, LOW ]"));
    whenModal([](QWidget *) {
        TfrmBuildQuality *quality = designer::buildQualityEditor();
        // Cancel keeps 0x0101 even though item 0 was unticked.
        quality->qualityBits[0]->setChecked(false);
        quality->btnCancel->click();
    });
    editor->btnSourceQuality->click();
    EXPECT_EQ(rule->SourceQuality(), 0x0101);
    editor->cbIsWriteQuality->setChecked(false);
    EXPECT_EQ(editor->beSourceQuality->text(), QStringLiteral("<не используется>"));
    EXPECT_EQ(modified, 3);
}

TEST_F(WriteRuleEditorTest, InheritedRuleIsFullyLocked)
{
    // A read-only rule with a user function over an OPC-tag source, so every source and receiver
    // control is in play.
    rule->setReadOnly(true);
    rule->setUserFunc(new TzovOpcUserFunc);
    rule->setTypeSource(trOpcTag);
    show();
    for (QWidget *w : std::initializer_list<QWidget *>{
             editor->cbUserAction, editor->rbSourceOpcName, editor->rbSourcePropComp, editor->rbReceiveOpcName,
             editor->rbReceivePropComp, editor->cbIsTagsAsString, editor->cbUserFunc, editor->cbIsSourceConst,
             editor->cbIsWriteQuality, editor->btnSourceQuality, editor->btnReceiveBrowse, editor->btnReceiveProps,
             editor->btnSourceProps, editor->cbIsSetOpcName})
        EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
    EXPECT_TRUE(editor->beReceivePropsComp->isReadOnly());
    EXPECT_TRUE(editor->beSourceValue->isReadOnly());
    // Even a change that reaches a control writes nothing.
    editor->rbReceiveOpcName->setEnabled(true);
    editor->rbReceiveOpcName->click();
    editor->beReceivePropsComp->setText(QStringLiteral("X"));
    EXPECT_EQ(rule->TypeReceive(), trPropComp);
    EXPECT_EQ(rule->ReceiveValue(), QStringLiteral("[MainForm.Panel1].Visible"));
    // The arguments open view-only.
    ASSERT_TRUE(editor->btnSourceArgs->isEnabled());
    bool viewOnly = false;
    whenModal([&](QWidget *dialog) {
        // A disabled "Новый" button shows that the form opened read-only.
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Новый"))
                viewOnly = !b->isEnabled();
        // Rejecting closes through done(), which writes nothing back in read-only mode.
        static_cast<QDialog *>(dialog)->reject();
    });
    editor->btnSourceArgs->click();
    EXPECT_TRUE(viewOnly);
    // The locked pane sent no report of either kind.
    EXPECT_EQ(modified, 0);
    EXPECT_EQ(editChanged, 0);
}

TEST(WriteRuleQualityText, Descriptions)
{
    // Zero is described as BAD; 0x0101 lists BAD, ALARM and LOW, as the quality popup test shows.
    EXPECT_EQ(TfrmRulesW::getQualityDescription(0), QStringLiteral("0x0000 [ BAD ]"));
    EXPECT_EQ(TfrmRulesW::getQualityDescription(0x0101), QStringLiteral("0x0101 [ BAD, ALARM, LOW ]"));
}
