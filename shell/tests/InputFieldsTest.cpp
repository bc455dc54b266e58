/*
 * Tests the shell's typed input fields. In Config mode, with the fake editor installed, changing a
 * field's AaaType makes the editor swap in a field of the new class; in Work mode the kind is
 * neither stored nor acted on. Before each test the fixture saves and clears the global
 * Config-mode flag and registers the streaming and shell component classes, so that
 * readComponentText and writeComponentText can resolve class names. Other cases cover the spin
 * box's red out-of-range frame and its thickness rule, the range-violation message, the date
 * commands driven by a manual clock, and the FloatHourMin conversion of a time field.
 */
#include "FakeEditor.h"

#include "shell/ComponentRegistry.h"
#include "shell/ComponentStreaming.h"
#include "shell/InputFields.h"
#include "shell/ProjectPaths.h"

#include "platform/classlib/Clock.h"
#include "platform/classlib/ComponentStream.h"
#include "platform/classlib/Exception.h"
#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace classlib;

namespace {

class InputFieldsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::recorder().clear();
        // The flag is process-wide, so saving it here lets TearDown restore the starting mode even
        // when a test sets the flag itself.
        m_savedMode = gConfigMode();
        gConfigMode() = false;
        RegisterStreamClasses();
        RegisterShellComponentClasses();
    }
    void TearDown() override { gConfigMode() = m_savedMode; }

private:
    bool m_savedMode = false;
};

// Flushes pending deleteLater calls without running an event loop, so a test can check that a
// replaced field is really gone.
void freeDeferred()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(InputFieldsTest, InTheEditorAnotherKindReplacesTheField)
{
    FakeEditor editor;
    EditorScope scope(editor);
    TForm window;
    window.setObjectName(QStringLiteral("Main"));
    QPointer<TEditBox> field = new TEditBox(&window);
    field->setObjectName(QStringLiteral("Field1"));
    field->setParentControl(&window);
    field->setBounds(10, 20, 150, 25);
    field->setText(QStringLiteral("not carried over"));

    // Writing through the property system, as streaming does, reaches replaceEditBox on the
    // installed editor, and editor.replaced then points at the new field.
    ASSERT_TRUE(field->setProperty("AaaType", QStringLiteral("etSpinEdit")));
    auto *spin = qobject_cast<TSpinEditBox *>(editor.replaced.data());
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->geometry(), QRect(10, 20, 150, 25));
    EXPECT_EQ(spin->owner(), &window);
    EXPECT_EQ(spin->AaaType(), TEditBox::etSpinEdit);
    EXPECT_FALSE(spin->autoSize());
    EXPECT_TRUE(spin->CheckByMessage());
    EXPECT_TRUE(spin->HighlightError());
    EXPECT_FALSE(spin->OutOfRange());
    // The fake editor names the new field EditBox plus its replacement count: replacements goes
    // from 0 to 1, giving EditBox1.
    EXPECT_NE(spin->objectName(), QStringLiteral("Field1"));
    freeDeferred();
    EXPECT_TRUE(field.isNull()) << "the old field is freed once the write has returned";

    const QByteArray text = writeComponentText(&window);
    EXPECT_TRUE(text.contains("AaaType = etSpinEdit")) << text.constData();
    EXPECT_TRUE(text.contains("CheckByMessage = True"));
    EXPECT_TRUE(text.contains("HighlightError = True"));
    EXPECT_TRUE(text.contains("CheckOptions = []")) << "the pack's own range checks stay off";
    EXPECT_FALSE(text.contains("TEditBox"));

    // The same kind again changes nothing.
    spin->setAaaType(TEditBox::etSpinEdit);
    EXPECT_EQ(editor.replacements, 1);
}

TEST_F(InputFieldsTest, TheKindIsStoredFromAFileInTheEditorAndIgnoredAtWork)
{
    const QByteArray file = "object F: TFormSvg\r\n"
                            "  object Spin1: TSpinEditBox\r\n    AaaType = etSpinEdit\r\n  end\r\n"
                            "  object Date1: TDateEditBox\r\n    AaaType = etDateEdit\r\n  end\r\n"
                            "end\r\n";
    {
        FakeEditor editor;
        EditorScope scope(editor);
        // Each object's stored AaaType already matches its class, so reading in Config mode asks
        // the editor for no replacement.
        std::unique_ptr<QObject> window(readComponentText(file, nullptr));
        EXPECT_EQ(window->findChild<TSpinEditBox *>()->AaaType(), TEditBox::etSpinEdit);
        EXPECT_EQ(window->findChild<TDateEditBox *>()->AaaType(), TEditBox::etDateEdit);
        EXPECT_EQ(editor.replacements, 0);
    }
    FakeEditor editor;
    // With configMode false, EditorScope installs no host at all, so a kind change has no editor
    // to call.
    EditorScope scope(editor, /*configMode=*/false);
    std::unique_ptr<QObject> window(readComponentText(file, nullptr));
    auto *spin = window->findChild<TSpinEditBox *>();
    EXPECT_EQ(spin->AaaType(), TEditBox::etEdit) << "Work mode stores no kind";
    // A different kind in Work mode leaves the spin box in place: there is no replacement, and
    // exactly one TSpinEditBox remains.
    spin->setAaaType(TEditBox::etTimeEdit);
    EXPECT_EQ(editor.replacements, 0);
    EXPECT_EQ(window->findChildren<TSpinEditBox *>().size(), 1);
}

TEST(SpinEditFrame, ThicknessIsATenthOfTheSmallerSideFrom1To10)
{
    // Worked cases: 120x21 has a smaller side of 21, a tenth is 2; 300x150 gives 15, capped at 10;
    // 8x8 and 0x0 give 0, raised to 1.
    const struct {
        int w, h, t;
    } cases[] = {
        {120, 21, 2}, {300, 150, 10}, {8, 8, 1}, {0, 0, 1}, {250, 40, 4}, {1000, 1000, 10}, {19, 500, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TSpinEditBox::frameThickness(c.w, c.h), c.t) << c.w << "x" << c.h;
}

bool isRed(const QImage &image, int x, int y)
{
    // Only an exact match with pure red counts, so blended edge pixels are treated as not red.
    return image.pixelColor(x, y) == QColor(Qt::red);
}

TEST_F(InputFieldsTest, AtWorkAValueBeyondAnEnabledLimitIsFramedInRed)
{
    TSpinEditBox spin;
    spin.setBounds(0, 0, 120, 21);
    spin.setHighlightError(true);
    // Only the minimum limit stays enabled, so a value of 3 against a minimum of 5 is out of
    // range.
    spin.setCheckMaxValue(false);
    spin.setMinValue(5);
    spin.setValue(3);
    ASSERT_TRUE(spin.OutOfRange());
    // For a 120x21 field the frame is 2 pixels thick, so columns 0 and 1 are red and column 2 is
    // not.
    QImage image = spin.grab().toImage();
    EXPECT_TRUE(isRed(image, 0, 0));
    EXPECT_TRUE(isRed(image, 1, 10)) << "2 pixels on the left";
    EXPECT_TRUE(isRed(image, 119, 20));
    EXPECT_FALSE(isRed(image, 2, 10));
    EXPECT_FALSE(isRed(image, 60, 10));

    // Typing into the line edit must refresh OutOfRange too; 5 equals the minimum and counts as in
    // range.
    spin.lineEdit()->setText(QStringLiteral("5"));
    EXPECT_FALSE(spin.OutOfRange());
    image = spin.grab().toImage();
    EXPECT_FALSE(isRed(image, 0, 0));

    spin.setCheckMinValue(false);
    spin.setValue(1);
    EXPECT_FALSE(spin.OutOfRange()) << "a disabled limit is not checked";
}

TEST_F(InputFieldsTest, InTheEditorNoFrameIsDrawn)
{
    // Config mode turns the check off entirely, so OutOfRange stays false despite HighlightError
    // and a value below the minimum.
    gConfigMode() = true;
    TSpinEditBox spin;
    spin.setHighlightError(true);
    spin.setMinValue(5);
    spin.setValue(3);
    EXPECT_FALSE(spin.OutOfRange());
}

TEST_F(InputFieldsTest, TheRangeMessageNamesTheBrokenLimit)
{
    struct Case {
        const char *name;
        bool checkMin, checkMax;
        double min, max, value;
        QString text; // empty: no message
    };
    // In the first case the minimum of 10 lies above the maximum of 0, so 5 breaks both limits and
    // the message names the whole range; the expected texts write decimals with a comma.
    const QList<Case> cases = {
        {"both limits broken", true, true, 10, 0, 5, "Введенное значение должно быть от 10 до 0 !"},
        {"above", false, true, 0, 2.5, 3, "Введенное значение должно быть не больше, чем 2,5 !"},
        {"below", true, false, 1.5, 0, 1, "Введенное значение должно быть не меньше, чем 1,5 !"},
        {"in range", true, true, 0, 10, 10, {}},
        {"below a disabled limit", false, true, 5, 10, 1, {}},
    };
    for (const Case &c : cases) {
        testenv::recorder().clear();
        TSpinEditBox spin;
        spin.setCheckMinValue(c.checkMin);
        spin.setCheckMaxValue(c.checkMax);
        spin.setMinValue(c.min);
        spin.setMaxValue(c.max);
        spin.setValue(c.value);
        // Writing false shows nothing; only a true write checks the value and may show one error
        // box.
        spin.setCmd_ValidateMessage(false);
        EXPECT_TRUE(testenv::recorder().records().isEmpty()) << c.name;
        spin.setCmd_ValidateMessage(true);
        if (c.text.isEmpty()) {
            EXPECT_TRUE(testenv::recorder().records().isEmpty()) << c.name;
            continue;
        }
        ASSERT_EQ(testenv::recorder().records().size(), 1) << c.name;
        EXPECT_EQ(testenv::recorder().records()[0].text, c.text) << c.name;
        EXPECT_EQ(testenv::recorder().records()[0].caption, QStringLiteral("Ошибка ввода - нарушен диапазон"));
        EXPECT_EQ(testenv::recorder().records()[0].messageKind, MessageKind::Error);
        EXPECT_DOUBLE_EQ(spin.value(), c.value) << "the value is not corrected";
    }
}

TEST_F(InputFieldsTest, DateCommandsSetTodayAndShiftByDays)
{
    // SetToday keeps only the whole part of the clock's 45000.75, which gives 45000.
    ManualClock clock(0, 45000.75);
    classlib::services().set<classlib::Clock>(&clock);
    TDateEditBox date;
    date.setCmd_SetToday(true);
    EXPECT_DOUBLE_EQ(date.date(), 45000.0);
    date.setDate(45000.5);
    date.setCmd_ShiftDay(-1);
    date.setCmd_ShiftDay(-1);
    EXPECT_DOUBLE_EQ(date.date(), 44998.5) << "every write acts; the time of day stays";
    date.setCmd_ShiftDay(0);
    EXPECT_DOUBLE_EQ(date.date(), 44998.5);

    // A date field the editor makes shows today and keeps the command in its file.
    TForm window;
    window.setObjectName(QStringLiteral("Main"));
    // The editor's date field takes today's 45000 from the installed clock and writes cmd_SetToday
    // = True to its file.
    auto *made = static_cast<TDateEditBox *>(CreateEditBox(&window, TEditBox::etDateEdit));
    made->setObjectName(QStringLiteral("Date1"));
    made->setParentControl(&window);
    EXPECT_DOUBLE_EQ(made->date(), 45000.0);
    const QByteArray text = writeComponentText(&window);
    EXPECT_TRUE(text.contains("AaaType = etDateEdit")) << text.constData();
    EXPECT_TRUE(text.contains("cmd_SetToday = True"));
    // The manual clock is removed so that later tests do not read it.
    classlib::services().set<classlib::Clock>(nullptr);
}

TEST_F(InputFieldsTest, FloatHourMinIsHoursPlusMinutesOverAHundred)
{
    // Minutes become hundredths: 09:05 gives 9 + 5/100 = 9.05, and the seconds of 14:30:45 are
    // dropped, giving 14.3.
    const struct {
        const char *text;
        float value;
    } cases[] = {
        {"23:59", 23.59f},
        {"14:30:45", 14.3f},
        {"09:05", 9.05f},
        {"0:00", 0.0f},
    };
    TTimeEditBox time;
    for (const auto &c : cases) {
        time.lineEdit()->setText(QLatin1String(c.text));
        EXPECT_EQ(time.property("FloatHourMin").toFloat(), c.value) << c.text;
    }
    // Text that cannot be parsed makes FloatHourMin throw and leaves the stored time as it was.
    const double before = time.time();
    time.lineEdit()->setText(QStringLiteral("later"));
    EXPECT_THROW(time.FloatHourMin(), Exception);
    EXPECT_DOUBLE_EQ(time.time(), before);
}

} // namespace
