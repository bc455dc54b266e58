#include "components/basic/zovDateTimePanel.h"

#include "platform/classlib/Clock.h"
#include "platform/classlib/DateTime.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class DateTimePanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock.setNow(classlib::encodeDate(2024, 3, 5) + classlib::encodeTime(14, 7, 9, 0));
        classlib::services().set<classlib::Clock>(&clock);
    }
    void TearDown() override { classlib::services().set<classlib::Clock>(nullptr); }

    // The size the panel should fit its font to, measured as the panel measures.
    static int expectedFit(const TzovDateTimePanel &panel)
    {
        QFont probe = panel.QWidget::font();
        probe.setPixelSize(1000);
        return TzovDateTimePanel::fittedFontSize(panel.innerRect(),
                                                 QFontMetrics(probe).horizontalAdvance(QStringLiteral("88888")));
    }

    classlib::ManualClock clock;
};

} // namespace

TEST(DateTimePanelFit, FontSizeTable)
{
    struct Row {
        QSize size;
        int widthAt1000;
        int expected;
    };
    const Row rows[] = {
        {{130, 24}, 3000, 16},  // height bound: (24 - 4) * 4 / 5
        {{200, 100}, 3000, 57}, // width bound: 1000 * 170 / 3000 = 56.67, rounded
        {{33, 100}, 400, 8},    // 1000 * 3 / 400 = 7.5 rounds up, not down
        {{31, 5}, 1000, 1},     // the smallest room there is
        {{30, 100}, 3000, 0},   // no width to spare: the font is kept
        {{200, 4}, 3000, 0},    // no height to spare
        {{200, 100}, 0, 0},     // a font that measures nothing
    };
    for (const Row &row : rows)
        EXPECT_EQ(TzovDateTimePanel::fittedFontSize(QRect(QPoint(5, 5), row.size), row.widthAt1000), row.expected)
            << row.size.width() << "x" << row.size.height() << " t=" << row.widthAt1000;
}

TEST(DateTimePanelFit, TextBoxIsCentredWithTruncation)
{
    EXPECT_EQ(TzovDateTimePanel::textBox(QRect(0, 0, 100, 20), 41, 13), QRect(29, 3, 41, 13));
    EXPECT_EQ(TzovDateTimePanel::textBox(QRect(2, 2, 96, 16), 41, 13), QRect(29, 3, 41, 13));
    // Wider than the room: (0 + 10 - 15) div 2 is -2, truncated towards zero.
    EXPECT_EQ(TzovDateTimePanel::textBox(QRect(0, 0, 10, 10), 15, 13), QRect(-2, -1, 15, 13));
}

TEST_F(DateTimePanelTest, DefaultsAndTimer)
{
    TzovDateTimePanel panel;
    EXPECT_EQ(panel.FrmtDateTime(), QString());
    EXPECT_FALSE(panel.AutoSize());
    EXPECT_EQ(panel.BevelInner(), TzovDateTimePanel::bvLowered);
    EXPECT_EQ(panel.BevelOuter(), TzovDateTimePanel::bvRaised);
    EXPECT_EQ(panel.BevelWidth(), 1);
    EXPECT_EQ(panel.BorderWidth(), 0);
    EXPECT_EQ(panel.BorderStyle(), TControl::TBorderStyle::bsNone);
    EXPECT_EQ(panel.Color(), classlib::clBtnFace);
    ASSERT_TRUE(panel.timer());
    EXPECT_TRUE(panel.timer()->isActive());
    EXPECT_EQ(panel.timer()->interval(), 450);
    EXPECT_EQ(panel.findChild<QTimer *>(QStringLiteral("FTimer")), panel.timer());
}

TEST_F(DateTimePanelTest, TextFollowsTheClockAndFormat)
{
    TzovDateTimePanel panel;
    EXPECT_EQ(panel.dateTimeText(), QStringLiteral("05.03.2024 14:07:09")) << "empty format: general form";
    EXPECT_TRUE(panel.setProperty("FrmtDateTime", QStringLiteral("hh:nn:ss")));
    EXPECT_EQ(panel.dateTimeText(), QStringLiteral("14:07:09"));
    clock.advance(1000);
    EXPECT_EQ(panel.dateTimeText(), QStringLiteral("14:07:10"));
    panel.SetFrmtDateTime(QStringLiteral("dddd, d mmmm"));
    EXPECT_FALSE(panel.dateTimeText().isEmpty());
    EXPECT_NE(panel.dateTimeText(), panel.FrmtDateTime());
}

TEST_F(DateTimePanelTest, AutoSizeFitsTheFontToThePanel)
{
    TzovDateTimePanel panel;
    panel.resize(200, 60);
    panel.show(); // a hidden widget gets its resize events when shown
    panel.font()->setHeight(-11);
    EXPECT_EQ(panel.QWidget::font().pixelSize(), 11) << "no fit without AutoSize";

    panel.SetAutoSize(true);
    const int fitted = expectedFit(panel);
    ASSERT_GT(fitted, 11);
    EXPECT_EQ(panel.QWidget::font().pixelSize(), fitted);

    // Resizing refits; so does a new font.
    panel.resize(400, 120);
    EXPECT_EQ(panel.QWidget::font().pixelSize(), expectedFit(panel));
    EXPECT_GT(panel.QWidget::font().pixelSize(), fitted);
    panel.font()->setHeight(-7);
    EXPECT_EQ(panel.QWidget::font().pixelSize(), expectedFit(panel));

    // Too small to fit: the font is kept. With the two bevels the room is 4 pixels less.
    const int before = panel.QWidget::font().pixelSize();
    panel.resize(34, 200);
    EXPECT_EQ(panel.QWidget::font().pixelSize(), before);
    panel.resize(200, 8);
    EXPECT_EQ(panel.QWidget::font().pixelSize(), before);
}

TEST_F(DateTimePanelTest, PaintsBevelsAndText)
{
    TzovDateTimePanel panel;
    panel.resize(120, 30);
    panel.SetFrmtDateTime(QStringLiteral("hh:nn"));
    const QImage image = panel.grab().toImage();
    const QRgb light = classlib::colorToQColor(classlib::clBtnHighlight).rgb();
    const QRgb shadow = classlib::colorToQColor(classlib::clBtnShadow).rgb();
    const QRgb face = classlib::colorToQColor(classlib::clBtnFace).rgb();
    ASSERT_NE(light, shadow);
    // Raised outer bevel, lowered inner one.
    EXPECT_EQ(image.pixel(0, 0), light);
    EXPECT_EQ(image.pixel(119, 29), shadow);
    EXPECT_EQ(image.pixel(1, 1), shadow);
    EXPECT_EQ(image.pixel(118, 28), light);
    EXPECT_EQ(image.pixel(3, 3), face);
    // The text sits in the middle.
    int ink = 0;
    for (int x = 40; x < 80; ++x)
        for (int y = 8; y < 22; ++y)
            ink += image.pixel(x, y) != face;
    EXPECT_GT(ink, 10);
}
