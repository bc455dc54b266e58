#include "shell/AboutWindow.h"
#include "shell/LoadingWindow.h"

#include "platform/classlib/Clock.h"
#include "platform/classlib/SettingsStore.h"

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

TEST(LoadingWindow, ShowsTheProgressOfTheWindowsLoaded)
{
    classlib::ManualClock clock;
    classlib::services().set<classlib::Clock>(&clock);
    TfrmLoading loading;
    EXPECT_TRUE(loading.isVisible());
    EXPECT_EQ(loading.windowTitle(), QStringLiteral("   Загрузка проекта"));
    EXPECT_EQ(loading.size(), QSize(491, 127));
    EXPECT_TRUE(loading.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(loading.windowFlags() & Qt::CustomizeWindowHint);
    EXPECT_FALSE(loading.windowFlags() &
                 (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint));
    EXPECT_EQ(loading.labLoading->text(), QStringLiteral("Проверка состояний,  регистрация компонетов,  плагинов ..."));
    EXPECT_EQ(loading.labForm->text(), QStringLiteral("Инициализация загрузки"));

    loading.SetCount(12);
    EXPECT_EQ(loading.labLoading->text(), QStringLiteral("Загружено форм    0 / 12"));
    EXPECT_EQ(loading.labForm->text(), QStringLiteral("Загрузка формы:  "));
    EXPECT_EQ(loading.ProgressBar1->maximum(), 12);
    EXPECT_EQ(loading.ProgressBar1->value(), 0);

    clock.advance(TfrmLoading::kRefreshMs);
    loading.Step(3, QStringLiteral("Схема ПС"));
    EXPECT_EQ(loading.labLoading->text(), QStringLiteral("Загружено форм    3 / 12"));
    EXPECT_EQ(loading.labForm->text(), QStringLiteral("Загрузка формы:  Схема ПС"));
    EXPECT_EQ(loading.ProgressBar1->value(), 3);

    // Steps closer together than the refresh are not drawn; the last one always is.
    clock.advance(TfrmLoading::kRefreshMs - 1);
    loading.Step(4, QStringLiteral("Ячейка 1"));
    EXPECT_EQ(loading.ProgressBar1->value(), 3);
    EXPECT_EQ(loading.labForm->text(), QStringLiteral("Загрузка формы:  Схема ПС"));
    loading.Step(12, QStringLiteral("Ячейка 9"));
    EXPECT_EQ(loading.labLoading->text(), QStringLiteral("Загружено форм    12 / 12"));
    EXPECT_EQ(loading.labForm->text(), QStringLiteral("Загрузка формы:  Ячейка 9"));
    classlib::services().set<classlib::Clock>(nullptr);
}

// A modal window of the load (the alias editor of "-opc_config", a box) is not covered by the
// stay-on-top loading window: it steps aside while that window is open.
TEST(LoadingWindow, StepsAsideWhileAModalWindowIsOpen)
{
    TfrmLoading loading;
    QWidget plain;
    plain.show();
    EXPECT_TRUE(loading.isVisible());
    QDialog editor;
    editor.setModal(true);
    editor.show();
    EXPECT_FALSE(loading.isVisible());
    editor.hide();
    EXPECT_TRUE(loading.isVisible());
}

// Closed by its frame while the load waits for another program's save, the window leaves the
// start as its button does and stays: the start never waits on with no window to leave it by.
TEST(LoadingWindow, ItsFramesCloseDuringTheWaitLeavesTheStart)
{
    TfrmLoading loading;
    loading.ShowWaitingFor(QStringLiteral("Ulvenor (процесс 1, пользователь u)"));
    ASSERT_TRUE(loading.waiting());
    EXPECT_FALSE(loading.close());
    EXPECT_TRUE(loading.isVisible());
    EXPECT_TRUE(loading.leaveRequested());
    EXPECT_EQ(loading.labLoading->text(), QStringLiteral("Запуск прерывается..."));
    EXPECT_FALSE(loading.btnLeave->isEnabled());
}

TEST(AboutWindow, ShowsTheVersionAndTheInstalledProducts)
{
    using classlib::SettingsStore;
    SettingsStore::machine(true).writeString(QStringLiteral("SOFTWARE\\ZOV\\Tolvar"), QStringLiteral("Version"),
                                             QStringLiteral("2.4"));
    TFormAbout about;
    SettingsStore::machine(true).removeValue(QStringLiteral("SOFTWARE\\ZOV\\Tolvar"), QStringLiteral("Version"));
    EXPECT_EQ(about.windowTitle(), QStringLiteral("О программе"));
    EXPECT_EQ(about.Program_Version->text(), QStringLiteral("Версия   1.11.122"));
    EXPECT_EQ(about.Archive_Software->text(), QStringLiteral("Архив \"Толвар\": версия 2.4"));
    EXPECT_TRUE(about.OPC_Software->text().endsWith(QStringLiteral(": не установлен")));
    // A dialog border: no minimise or maximise button is asked of the window manager.
    EXPECT_TRUE(about.windowFlags() & Qt::CustomizeWindowHint);
    EXPECT_FALSE(about.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(about.windowFlags() & Qt::WindowCloseButtonHint);
    about.ButtonClose->click();
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

} // namespace
