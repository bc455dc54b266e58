#include "platform/classlib/UiServices.h"

#include <QMessageBox>
#include <QWidget>

#include <gtest/gtest.h>

using namespace classlib;

// A box raised while a stay-on-top window is on screen (the loading window during a project
// load) must come above it, or the operator cannot see or answer it.
TEST(MessageBoxes, ComeAboveAStayOnTopWindow)
{
    const auto plain = makeMessageBox(MessageKind::Information, QStringLiteral("Запуск ВЕСК"),
                                      QStringLiteral("text"), Buttons::Ok);
    EXPECT_FALSE(plain->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(plain->icon(), QMessageBox::Information);
    EXPECT_EQ(plain->windowTitle(), QStringLiteral("Запуск ВЕСК"));

    QWidget loading(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    loading.show();
    const auto above = makeMessageBox(MessageKind::Error, QStringLiteral("Чтение конфигурации"),
                                      QStringLiteral("text"), Buttons::Ok);
    EXPECT_TRUE(above->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(above->icon(), QMessageBox::Critical);

    loading.hide();
    const auto after = makeMessageBox(MessageKind::Question, QString(), QStringLiteral("text"), Buttons::YesNo);
    EXPECT_FALSE(after->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(after->standardButtons(), QMessageBox::Yes | QMessageBox::No);
}

TEST(MessageBoxes, PlainHasNoIcon)
{
    const auto box = makeMessageBox(MessageKind::Plain, QStringLiteral("Команда"), QStringLiteral("Отключить?"),
                                    Buttons::YesNo);
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
}
