// The signal information windows: the user functions that bindings call, the tab strip,
// the small window's texts, and the full window showing a demo signal through the demo
// project's binding.

#include "ModelUiFixture.h"

#include "model/ModelTables.h"
#include "model/ui/ModelLoad.h"
#include "model/ui/uSignalInfo.h"
#include "opccore/model/zovOpcUserFunc.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QTimer>

#include <cstdlib>

using namespace classlib;
using namespace modeltest;

namespace {

// Each test gets its own fixture object, so it runs against the demo server with the demo model
// already loaded and a new TfrmSignalInfo, created at construction and deleted in TearDown.
class SignalInfo : public ServerTest {
protected:
    // The load is requested explicitly and then awaited. Checking for signal 4 makes every test
    // stop here if the demo model is missing, rather than failing partway through a table of
    // cases.
    void SetUp() override
    {
        start(demoSpace());
        model::LoadModelXml();
        ASSERT_TRUE(waitForModelLoad());
        ASSERT_NE(model::FindSignalByGlobalNo(4), nullptr);
    }
    // The window is deleted before the base class frees the application object and unregisters the
    // server.
    void TearDown() override
    {
        delete window;
        ServerTest::TearDown();
    }
    // Calls PrintState the way a binding would. Each Variant becomes a parameter named "p" with
    // quality 0xC0, in the order given (text first, then state). The call must report that it set
    // a value, and that value is returned as a string.
    QString printState(const QString &name, const QList<Variant> &parameters)
    {
        TzovOpcListParUserFunc list;
        for (const Variant &v : parameters)
            list.Add(new TzovOpcParUserFunc(QStringLiteral("p"), QString(), tsOpcTag, false, v, 0xC0, true, true));
        Variant value;
        quint16 quality = 0xC0;
        bool set = false;
        window->PrintState(name, &list, 0, true, true, value, quality, set);
        EXPECT_TRUE(set);
        return value.string();
    }
    TfrmSignalInfo *window = new TfrmSignalInfo;
};

} // namespace

// Results take the form: text, five spaces, then the state in brackets. For the double-point
// breaker 4, state 1 gives "[1|0]" and 0 gives "[0|1]". State 2 gives "[0|0]" and 3 gives "[1|1]"
// even for the unknown 99. State 7 and non-numeric states appear as they came.
TEST_F(SignalInfo, PrintStateTable)
{
    // Demo model: 4 is a double-point breaker, 2 a current, 99 is not in the model.
    const Variant on = Variant::fromString(QStringLiteral("Включен"));
    // The name is PrintState's signal name. The text and state are its two parameters, in order.
    // The expected value is the whole resulting string.
    struct Case {
        const char *name;
        Variant text;
        Variant state;
        const char *expected;
    };
    const Case cases[] = {
        {"4", on, Variant::fromInt(1), "Включен     [1|0]"},
        {"4", on, Variant::fromInt(0), "Включен     [0|1]"},
        {"2", on, Variant::fromInt(1), "Включен     [1]"},
        {"99", on, Variant::fromInt(0), "Включен     [0]"},
        {"4", on, Variant::fromInt(2), "Включен     [0|0]"},
        {"99", on, Variant::fromInt(3), "Включен     [1|1]"},
        {"4", on, Variant::fromInt(7), "Включен     [7]"},
        {"4", on, Variant::fromString(QStringLiteral("1")), "Включен     [1|0]"},
        {"4", Variant::fromString(QStringLiteral("   ")), Variant::fromInt(1), "@Неопределенное     [Undef]"},
        // Not integers: a missing model signal, and the state as it came.
        {"Ф-1", on, Variant::fromInt(1), "Включен     [1]"},
        {"4", on, Variant::fromString(QStringLiteral("вкл")), "Включен     [вкл]"},
    };
    // The row's name and expected text are streamed so a failure shows which case broke.
    for (const Case &c : cases)
        EXPECT_EQ(printState(QString::fromUtf8(c.name), {c.text, c.state}), QString::fromUtf8(c.expected))
            << c.name << " " << c.expected;
    // With the state parameter missing, the result falls back to the same undefined text as a
    // blank text parameter.
    EXPECT_EQ(printState(QStringLiteral("4"), {on}), QStringLiteral("@Неопределенное     [Undef]"));
}

// Once the application object is freed, even a valid double-point signal with state 1 yields only
// the fixed undefined text.
TEST_F(SignalInfo, PrintStateWithoutApplicationGivesTheFixedText)
{
    freeOpcApplication();
    EXPECT_EQ(printState(QStringLiteral("4"), {Variant::fromString(QStringLiteral("A")), Variant::fromInt(1)}),
              QStringLiteral("@Неопределенное     [Undef]"));
}

// In the OPC DA quality layout, the cases show that bad qualities with nonzero limit bits (0x02,
// 0x05) become good 0xC0. Bad 0x00 and 0x18 have no limit bits and pass through unchanged, as does
// the already good 0xC2. Every call reports that it set a value.
TEST_F(SignalInfo, SetAlarmColorMakesLimitedBadQualityGood)
{
    struct Case {
        quint16 in;
        quint16 out;
    };
    for (const Case c : {Case{0x0002, 0x00C0}, Case{0x0001 | 0x04, 0x00C0}, Case{0x0000, 0x0000}, Case{0x0018, 0x0018},
                         Case{0x00C2, 0x00C2}}) {
        Variant value;
        quint16 quality = c.in;
        bool set = false;
        window->SetAlarmColor(QStringLiteral("4"), nullptr, 0, true, true, value, quality, set);
        EXPECT_EQ(quality, c.out) << c.in;
        EXPECT_TRUE(set);
    }
}

// The helper lists panel names in columnOrder for the left column (true) or the right one.
TEST_F(SignalInfo, MoveFunctionsOrderTheControlColumns)
{
    // The list comes from columnOrder, so it reflects the panels' current order rather than a
    // fixed list.
    auto captions = [this](bool left) {
        QStringList names;
        for (TPanel *p : window->columnOrder(left))
            names << p->name();
        return names;
    };
    Variant v;
    quint16 q = 0;
    bool set = false;
    window->control(QStringLiteral("Panel_TEST"))->setTop(-5); // "ТЕСТ" first, as a binding might leave it
    window->ON_MoveUP(QString(), nullptr, 0, true, true, v, q, set);
    window->TEST_MoveDown(QString(), nullptr, 0, true, true, v, q, set);
    // Although TEST was forced first, ON_MoveUP and TEST_MoveDown leave the order ON, OnChoise,
    // TEST.
    EXPECT_EQ(captions(true), (QStringList{QStringLiteral("Panel_ON"), QStringLiteral("Panel_OnChoise"),
                                           QStringLiteral("Panel_TEST")}));
    // Forces OffChoise above OFF, so OFF_MoveUP has something to restore.
    window->control(QStringLiteral("Panel_OffChoise"))->setTop(-5);
    window->OFF_MoveUP(QString(), nullptr, 0, true, true, v, q, set);
    EXPECT_EQ(captions(false), (QStringList{QStringLiteral("Panel_OFF"), QStringLiteral("Panel_OffChoise")}));
    // After the move, OffChoise's top equals OFF's height.
    EXPECT_EQ(window->control(QStringLiteral("Panel_OffChoise"))->top(),
              window->control(QStringLiteral("Panel_OFF"))->height());
}

// There are three names, so tabs 0 to 2 are filled. Tab 3 exists but stays hidden because no name
// belongs to it.
TEST_F(SignalInfo, TabsShowGlobalNumbersAndShowSignalInfoHidesThem)
{
    const QStringList names{QStringLiteral("4"), QStringLiteral("нет_такого"), QStringLiteral("10")};
    FillSignalTabs(window, &names);
    QTabBar *tabs = window->topTabs();
    EXPECT_FALSE(tabs->isHidden());
    EXPECT_TRUE(tabs->isTabVisible(0));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("4"));
    EXPECT_FALSE(tabs->isTabVisible(1)); // its "\Глобальный_номер" cannot be read
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("10"));
    EXPECT_FALSE(tabs->isTabVisible(3));

    // ShowSignalInfo hides the whole strip, empties the name list, and binds the window to the one
    // signal given.
    ShowSignalInfo(window, QStringLiteral("4"));
    EXPECT_TRUE(tabs->isHidden());
    EXPECT_TRUE(window->opcNames().isEmpty());
    EXPECT_EQ(gOpcApplication->GetOpcNameOverComp(window), QStringLiteral("4"));
}

// The page shown stands out in clInfoBk among tabs in clBtnFace, and the window shows its
// signal; without a name list no tab is marked.
TEST_F(SignalInfo, APageChangeColoursTheTabsAndBindsTheTabsSignal)
{
    const QStringList names{QStringLiteral("4"), QStringLiteral("нет_такого"), QStringLiteral("10")};
    FillSignalTabs(window, &names);
    // Changing to page 2 marks that tab and rebinds the window to its name, "10". Hidden tabs 1, 3
    // and 4 keep the plain colour.
    window->cxTopPageControlPageChanging(2);
    EXPECT_EQ(window->topTabColor(2), clInfoBk);
    for (int i : {0, 1, 3, 4})
        EXPECT_EQ(window->topTabColor(i), clBtnFace) << i;
    EXPECT_EQ(gOpcApplication->GetOpcNameOverComp(window), QStringLiteral("10"));
    window->cxTopPageControlPageChanging(0);
    EXPECT_EQ(window->topTabColor(0), clInfoBk);
    EXPECT_EQ(window->topTabColor(2), clBtnFace);
    EXPECT_EQ(gOpcApplication->GetOpcNameOverComp(window), QStringLiteral("4"));

    // After ShowSignalInfo the name list is empty, so changing to page 1 marks no tab and the
    // binding stays on "4".
    ShowSignalInfo(window, QStringLiteral("4"));
    window->cxTopPageControlPageChanging(1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(window->topTabColor(i), clBtnFace) << i;
    EXPECT_EQ(gOpcApplication->GetOpcNameOverComp(window), QStringLiteral("4"));
}

TEST_F(SignalInfo, FullWindowShowsTheSignalThroughTheProjectBinding)
{
    ShowSignalInfo(window, QStringLiteral("4"));
    // Five pumps of 200 ms advance the manual clock one second in total. Each pump ticks the
    // simulated server and processes events three times, so its reports reach the labels.
    for (int i = 0; i < 5; ++i)
        pump(200);
    EXPECT_EQ(window->label(QStringLiteral("lblGlobal"))->caption(), QStringLiteral("4"));
    EXPECT_EQ(window->label(QStringLiteral("labelName"))->caption(), QStringLiteral("Выключатель Ф-1"));
    EXPECT_EQ(window->label(QStringLiteral("lbConnection"))->caption(), QStringLiteral("Ф-1"));
    // The state goes through PrintState: the breaker is a double-point signal, on.
    EXPECT_EQ(window->label(QStringLiteral("labelState"))->caption(), QStringLiteral("Выключатель Ф-1     [1|0]"));
    // A server change follows.
    device->setValue(QStringLiteral("Северная\\F1\\Q\\Команда"), Variant::fromInt(0), 0xC0);
    // Five pumps of 500 ms give 2.5 s of manual time for the change to reach labelState.
    for (int i = 0; i < 5; ++i)
        pump(500);
    EXPECT_EQ(window->label(QStringLiteral("labelState"))->caption(), QStringLiteral("Выключатель Ф-1     [0|1]"));
}

// The window is reused for signal after signal: its placeholders and what the signal before
// showed give way to what the model says of the signal now shown.
TEST_F(SignalInfo, FullWindowShowsTheModelsTypeAndNoPlaceholder)
{
    ShowSignalInfo(window, QStringLiteral("4"));
    for (int i = 0; i < 5; ++i)
        pump(200);
    EXPECT_EQ(window->label(QStringLiteral("lblType"))->caption(), QStringLiteral("Дискрет"));
    // No value label may still show the placeholder. The size check below keeps this loop from
    // passing on an empty list.
    for (TLabel *label : window->valueLabels())
        EXPECT_NE(label->caption(), QStringLiteral("Группа:")) << label->name().toStdString();
    EXPECT_GE(window->valueLabels().size(), 40);

    ShowSignalInfo(window, QStringLiteral("2"));
    for (int i = 0; i < 5; ++i)
        pump(200);
    EXPECT_EQ(window->label(QStringLiteral("lblType"))->caption(), QStringLiteral("Аналог"));
    EXPECT_EQ(window->label(QStringLiteral("labelUnits"))->caption(), QStringLiteral("А"));
    EXPECT_EQ(window->label(QStringLiteral("labelName"))->caption(), QStringLiteral("Ток фазы А"));

    // A generalised signal shows its formula; one the model lacks shows no type.
    ShowSignalInfo(window, QStringLiteral("10"));
    EXPECT_EQ(window->label(QStringLiteral("lblType"))->caption(), QStringLiteral("Дискрет, обобщенный"));
    EXPECT_EQ(window->label(QStringLiteral("labFormula"))->caption(), QStringLiteral("4и3"));
    // Signal 99 is not in the model, so the type and formula left by signal 10 must be cleared.
    ShowSignalInfo(window, QStringLiteral("99"));
    EXPECT_TRUE(window->label(QStringLiteral("lblType"))->caption().isEmpty());
    EXPECT_TRUE(window->label(QStringLiteral("labFormula"))->caption().isEmpty());
}

// Both windows appear on the screen, title bar included, and both can be closed from their
// frames; the small one is centred and 225 pixels high.
TEST_F(SignalInfo, WindowsAppearOnTheScreenWithTheirCloseButtons)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ShowSignalInfo(window, QStringLiteral("4"));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_GE(window->frameGeometry().top(), area.top());
    EXPECT_GE(window->frameGeometry().left(), area.left());
    // The client area must start below the available area's top, leaving room for the frame's
    // title bar.
    EXPECT_GT(window->geometry().top(), area.top()) << "the title bar needs room above the window";

    TfrmExprSignalInfo small;
    EXPECT_TRUE(small.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(small.height(), kExprSignalInfoHeight);
    EXPECT_EQ(small.minimumHeight(), kExprSignalInfoHeight);
    EXPECT_EQ(small.maximumHeight(), kExprSignalInfoHeight);
    QRect shownAt;
    // This runs once showModal's event loop starts. It records the frame geometry, then closes the
    // window through its cancel handler so showModal returns and the test can continue.
    QTimer::singleShot(0, &small, [&] {
        shownAt = small.frameGeometry();
        small.btn_cancelClick();
    });
    small.showModal();
    // The frame centre must lie within 2 px of the screen centre horizontally and within 40 px
    // vertically.
    EXPECT_LE(std::abs(shownAt.center().x() - area.center().x()), 2);
    EXPECT_LE(std::abs(shownAt.center().y() - area.center().y()), 40);
    EXPECT_GE(shownAt.top(), area.top());
    // The frame includes the title bar, so it is at least as tall as the fixed client height.
    EXPECT_EQ(shownAt.height() >= kExprSignalInfoHeight, true);
}

TEST(ExprSignalInfo, SmallWindowTexts)
{
    TfrmExprSignalInfo window;
    // 45 ms must print as ".045", zero-padded to three digits.
    const TDateTime time = qDateTimeToDateTime(QDateTime(QDate(2024, 5, 3), QTime(7, 8, 9, 45)));
    // With the first flag set, only lbl_ValueInfoA shows. It holds the value, two spaces and the
    // units, in white on a transparent background.
    FillExprSignalInfo(&window, QStringLiteral("2:   Ф-1\\Ток"), QStringLiteral("12,5"), QStringLiteral("А"), time,
                       true, false, false);
    EXPECT_TRUE(window.label(QStringLiteral("lbl_ValueInfoA"))->isVisibleTo(&window));
    EXPECT_FALSE(window.label(QStringLiteral("lbl_ValueInfoD"))->isVisibleTo(&window));
    EXPECT_EQ(window.label(QStringLiteral("lbl_ValueInfoA"))->caption(), QStringLiteral("12,5  А"));
    EXPECT_EQ(window.label(QStringLiteral("lbl_DateTime"))->caption(), QStringLiteral("03 май 2024   07:08:09.045"));
    EXPECT_EQ(LabelStyleColor(window.label(QStringLiteral("lbl_ValueInfoA"))), clWhite);
    EXPECT_TRUE(window.label(QStringLiteral("lbl_ValueInfoA"))->property("Transparent").toBool());

    // Here the value is empty and the second flag is set. lbl_ValueInfoD shows the units text on
    // an opaque yellow background.
    FillExprSignalInfo(&window, QStringLiteral("4:   Ф-1\\Q"), QString(), QStringLiteral("неопр."), time, false, true,
                       false);
    // The same label is checked again after the third call, which must empty it.
    TLabel *d = window.label(QStringLiteral("lbl_ValueInfoD"));
    EXPECT_EQ(d->caption(), QStringLiteral("неопр."));
    EXPECT_EQ(LabelStyleColor(d), clYellow);
    EXPECT_EQ(d->color(), clYellow);
    EXPECT_FALSE(d->property("Transparent").toBool());

    // In repair: the title, but no time and no value.
    FillExprSignalInfo(&window, QStringLiteral("4:   Ф-1\\Q"), QStringLiteral("1"), QStringLiteral("Вкл"), time, false,
                       false, true);
    EXPECT_EQ(window.label(QStringLiteral("lbl_signalName"))->caption(), QStringLiteral("4:   Ф-1\\Q"));
    EXPECT_TRUE(window.label(QStringLiteral("lbl_DateTime"))->caption().isEmpty());
    EXPECT_TRUE(d->caption().isEmpty());

    // Every month from the fixed table, whatever the locale.
    QStringList months;
    // The time starts "dd mon", so characters 3 to 5 are the month abbreviation. The expected
    // Russian names show they come from a fixed table, not the system locale.
    for (int m = 1; m <= 12; ++m)
        months << FormatSignalTime(qDateTimeToDateTime(QDateTime(QDate(2024, m, 1), QTime()))).mid(3, 3);
    EXPECT_EQ(months.join(QLatin1Char(' ')), QStringLiteral("янв фев мар апр май июн июл авг сен окт ноя дек"));
}
