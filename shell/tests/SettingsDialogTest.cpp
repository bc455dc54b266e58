/*
 * Tests the settings dialog TDlgSettings against the TSettingsControl object it edits. The fixture
 * saves the object to a temporary XML file with the mask "*.xml", builds the dialog over that
 * object and loads the file, so every test starts from known page contents. The tests check that
 * only the apply button writes page values into the object, and that cancel, Esc and the close
 * button drop the edits. They also check that path controls are enabled according to the sync and
 * manual-path choices, that the tree selects pages and reports an item with no page, and that
 * ResetPages clears the pages before showing the object.
 */
#include "shell/SettingsDialog.h"
#include "shell/Settings.h"

#include "platform/testing/TestEnv.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>

namespace {

class SettingsDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::recorder().clear();
        file = testenv::makeTempDir() + QStringLiteral("/Settings.xml");
        settings.SetFileFilterMask(QStringLiteral("*.xml"));
        settings.Save(file);
        dialog = std::make_unique<TDlgSettings>(nullptr, &settings);
        dialog->LoadSettings(file);
    }
    QString file;
    TSettingsControl settings;
    // Members are destroyed in reverse order, so the dialog goes before the settings object it
    // points to.
    std::unique_ptr<TDlgSettings> dialog;
};

} // namespace

TEST_F(SettingsDialog, OkWritesThePagesIntoTheObject)
{
    TCommonSettingsCanvas *c = dialog->commonPage();
    c->m_ChBoxPanelVisible->click();
    c->m_ChBoxDisableClose->click();
    c->m_ChBoxUseOpcServer->click();
    // The server-name edit becomes usable only once the OPC checkbox is on.
    EXPECT_TRUE(c->m_EditOPCServerName->isEnabled());
    c->m_EditOPCServerName->setText(QStringLiteral("host1"));
    TSyncSettingsCanvas *s = dialog->syncPage();
    s->m_SyncPeriodPicker->setTime(QTime(0, 10, 0));
    // A blank mask is refused on apply, so the object keeps "*.xml".
    s->m_EditMask->clear();
    dialog->m_BtnApplySettings->click();

    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(settings.GetMainWindowPanelVisible());
    EXPECT_TRUE(settings.GetMainWindowDisableClose());
    EXPECT_TRUE(settings.GetUseOPCServer());
    EXPECT_EQ(settings.GetOPCServerName(), QStringLiteral("host1"));
    EXPECT_EQ(settings.GetFileFilterMask(), QStringLiteral("*.xml")); // a blank mask is not taken
    // The period is stored with no leading zero on the hour, yet showFrom still reads it back as
    // 0:10.
    EXPECT_EQ(settings.GetSyncPeriod(), QStringLiteral("0:10:00"));
    // Shown again as that time.
    s->showFrom(settings);
    EXPECT_EQ(s->m_SyncPeriodPicker->time(), QTime(0, 10, 0));
}

// Every way out but OK drops the edits: "Отмена", Esc and the frame's close button.
TEST_F(SettingsDialog, CancelDropsTheEdits)
{
    // The same dialog is reopened for each way out. After each one the pages must show the
    // object's values again.
    const std::pair<const char *, std::function<void()>> ways[] = {
        {"Отмена", [&] { dialog->m_BtnCancel->click(); }},
        {"Esc", [&] { QTest::keyClick(dialog.get(), Qt::Key_Escape); }},
        {"close button", [&] { dialog->close(); }},
    };
    for (const auto &[what, leave] : ways) {
        SCOPED_TRACE(what);
        dialog->open();
        TCommonSettingsCanvas *c = dialog->commonPage();
        c->m_ChBoxDisableMinimize->click();
        dialog->syncPage()->m_EditMask->setText(QStringLiteral("*.svg"));
        leave();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_FALSE(settings.GetMainWindowDisableMinimize());
        EXPECT_FALSE(c->m_ChBoxDisableMinimize->isChecked());
        // The page is redrawn from the object, so the mask returns to the fixture's "*.xml".
        EXPECT_EQ(dialog->syncPage()->m_EditMask->text(), QStringLiteral("*.xml"));
    }
}

TEST_F(SettingsDialog, PathControlsFollowSyncAndTheManualChoice)
{
    TSyncSettingsCanvas *s = dialog->syncPage();
    EXPECT_FALSE(s->m_EditMask->isEnabled());
    EXPECT_FALSE(s->backgroundActive());
    s->m_ChBoxDirsSync->click();
    EXPECT_TRUE(s->backgroundActive());
    EXPECT_TRUE(s->m_EditMask->isEnabled());
    // The project-folder choice is the default, so the local path edit and browse button stay
    // disabled until the manual choice is clicked. The remote edit stays disabled throughout.
    EXPECT_TRUE(s->m_RdBtnUseProjectDir->isChecked());
    EXPECT_FALSE(s->m_EditLocalDir->isEnabled());
    EXPECT_FALSE(s->m_BtnLocalDir->isEnabled());
    s->m_RdBtnSetLocalPath->click();
    EXPECT_TRUE(s->m_EditLocalDir->isEnabled());
    EXPECT_TRUE(s->m_BtnLocalDir->isEnabled());
    EXPECT_FALSE(s->m_EditRemoteDir->isEnabled());

    // The queued name is what the folder chooser returns when the browse button is clicked.
    testenv::recorder().pushFileName(QStringLiteral("/srv/share"));
    s->m_BtnLocalDir->click();
    EXPECT_EQ(s->m_EditLocalDir->text(), QStringLiteral("/srv/share"));
    dialog->m_BtnApplySettings->click();
    // Mode 1 is the manually specified local folder.
    EXPECT_EQ(settings.GetLocalDirMode(), 1);
    EXPECT_EQ(settings.GetPathToLocalDir(), QStringLiteral("/srv/share"));
}

TEST_F(SettingsDialog, PagesChosenByTheTree)
{
    QTreeWidget *tree = dialog->m_ChooseSettings;
    dialog->choosePage(tree->topLevelItem(1));
    EXPECT_EQ(dialog->currentPage(), dialog->syncPage());
    dialog->choosePage(tree->topLevelItem(0));
    EXPECT_EQ(dialog->currentPage(), dialog->commonPage());
    // This item is not in the tree, so no page matches it and choosePage shows one error message
    // instead of switching pages.
    QTreeWidgetItem other(QStringList{QStringLiteral("Прочее")});
    dialog->choosePage(&other);
    EXPECT_EQ(testenv::recorder().messageTexts(),
              QStringList{QStringLiteral("Ошибка: не найден фрейм настроек для выбранного элемента!!!")});
}

TEST_F(SettingsDialog, ResetShowsTheObjectAfterClearingThePages)
{
    dialog->commonPage()->m_EditOPCServerName->setText(QStringLiteral("stale"));
    dialog->syncPage()->m_EditLocalDir->setText(QStringLiteral("stale"));
    settings.SetDefaults();
    // SetDefaults changes only the object. The stale texts vanish because ResetPages clears the
    // pages before filling them, and the mask shows the default "*".
    dialog->ResetPages();
    EXPECT_EQ(dialog->commonPage()->m_EditOPCServerName->text(), QString());
    EXPECT_FALSE(dialog->commonPage()->m_EditOPCServerName->isEnabled());
    EXPECT_EQ(dialog->syncPage()->m_EditLocalDir->text(), QString());
    EXPECT_EQ(dialog->syncPage()->m_EditMask->text(), QStringLiteral("*"));
    // The checkbox is the inverse of the panel-visible value.
    EXPECT_TRUE(dialog->commonPage()->m_ChBoxPanelVisible->isChecked() == !settings.GetMainWindowPanelVisible());
}
