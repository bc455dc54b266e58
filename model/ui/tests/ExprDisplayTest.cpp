// The expression display over the demo server: labels, rows, result and decisive signals,
// following the server, the refused formulas, the commands and the frame's end.

#include "ModelUiFixture.h"

#include "model/ui/frExprDisplay.h"
#include "model/ui/uSignalInfo.h"
#include "platform/classlib/VariantText.h"
#include "platform/testing/Modal.h"
#include "platform/treetable/RowModel.h"
#include "platform/treetable/TableWidget.h"

#include <QApplication>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLayout>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace classlib;
using namespace modeltest;

namespace {

// Demo signals: 4 the Ф-1 breaker (follows Северная\F1\Q), 3 the gas protection of T1, 2 the
// current of Л-1 (analog, "А"), 10 the generalised "4и3".
const QString kBreakerCommand = QStringLiteral("Северная\\F1\\Q\\Команда");

class ExprDisplay : public ServerTest {
protected:
    void SetUp() override
    {
        start(demoSpace());
        display = std::make_unique<TExprDisplay>();
    }
    void TearDown() override
    {
        display.reset();
        ServerTest::TearDown();
    }
    // Server periods, then the frame's once-a-second tick.
    void settle()
    {
        for (int i = 0; i < 4; ++i)
            pump(300);
        display->RefreshTick();
    }
    QStringList labelCaptions() const
    {
        QStringList captions;
        for (QObject *o : display->flowPanel()->components())
            if (auto *label = qobject_cast<TLabel *>(o))
                captions << label->caption();
        return captions;
    }
    QStringList tableNames() const
    {
        QStringList names;
        treetable::RowModel *model = display->table()->rowModel();
        for (int i = 0; i < model->topLevelCount(); ++i)
            names << static_cast<stNumsData *>(model->topLevelAt(i))->columnText(1);
        names.sort();
        return names;
    }
    int serverInt(const QString &item)
    {
        opcda::ItemValue v;
        device->readValue(item, v);
        return int(v.value.toInt64());
    }
    std::unique_ptr<TExprDisplay> display;
};

} // namespace

TEST_F(ExprDisplay, GeneralisedSignalShowsTokensValuesResultAndDecisiveSignals)
{
    display->SetDisplayMode(1);
    display->SetExpression(QStringLiteral("10"), QStringLiteral("4и3"), 1);
    settle();
    EXPECT_FALSE(display->isBusy());
    EXPECT_EQ(labelCaptions(), (QStringList{QStringLiteral("4"), QStringLiteral("и"), QStringLiteral("3")}));
    ASSERT_EQ(display->rows().size(), 2u);
    const stNumsData *breaker = display->row(4);
    EXPECT_EQ(breaker->name, QStringLiteral("Ф-1\\Выключатель Ф-1"));
    EXPECT_EQ(breaker->value.toInt64(), 1);
    EXPECT_FALSE(breaker->bad);
    EXPECT_EQ(display->row(3)->name, QStringLiteral("Т1\\Защита\\Газовая защита"));
    // Both hold: the formula is true, both signals decide it and are marked red.
    EXPECT_EQ(display->targetWord(), 1);
    EXPECT_EQ(display->decisive(), (QSet<qint32>{3, 4}));
    EXPECT_EQ(display->resultLabel()->font()->color(), clRed);
    for (TLabel *label : display->signalLabels()) {
        EXPECT_EQ(LabelStyleColor(label), clRed) << label->caption().toStdString();
        EXPECT_FALSE(label->property("Transparent").toBool());
    }
    // "Скрыть Норму" is on: the table lists the decisive rows.
    EXPECT_EQ(tableNames(),
              (QStringList{QStringLiteral("Т1\\Защита\\Газовая защита"), QStringLiteral("Ф-1\\Выключатель Ф-1")}));

    // The breaker opens on the server: one tick later nothing decides and the result is false.
    device->setValue(kBreakerCommand, Variant::fromInt(0), 0xC0);
    settle();
    EXPECT_EQ(display->row(4)->value.toInt64(), 0);
    EXPECT_TRUE(display->decisive().isEmpty());
    EXPECT_EQ(display->resultLabel()->font()->color(), clBlack);
    EXPECT_TRUE(tableNames().isEmpty());

    display->SetHideNorm(false);
    EXPECT_EQ(tableNames().size(), 2);
}

TEST_F(ExprDisplay, ResultLineStartsBlackBeforeTheFirstRefresh)
{
    EXPECT_EQ(display->resultLabel()->caption(), QStringLiteral("Разблокировано"));
    EXPECT_EQ(display->resultLabel()->font()->color(), clBlack);
}

TEST_F(ExprDisplay, CompactModeResultTexts)
{
    display->SetExpression(QStringLiteral("10"), QStringLiteral("4и3"), 5);
    settle();
    EXPECT_TRUE(display->isCompact());
    EXPECT_EQ(display->resultLabel()->caption(), QStringLiteral("Заблокировано"));
    EXPECT_TRUE(display->resultLabel()->font()->style().testFlag(TFont::fsBold));
    device->setValue(kBreakerCommand, Variant::fromInt(0), 0xC0);
    settle();
    EXPECT_EQ(display->resultLabel()->caption(), QStringLiteral("Разрешено"));
    // The blocking reason 5 with good quality: the lock is removed.
    device->setValue(QStringLiteral("10\\Причина_блокировки"), Variant::fromInt(5), 0xC0);
    settle();
    EXPECT_EQ(display->resultLabel()->caption(), QStringLiteral("Блокировка ТУ снята"));
    // A bad signal makes the formula undefined, which compact mode counts as blocked.
    device->setValue(QStringLiteral("10\\Причина_блокировки"), Variant::fromInt(0), 0xC0);
    device->setValue(QStringLiteral("3"), Variant::fromInt(1), 0x00);
    settle();
    EXPECT_EQ(display->resultLabel()->caption(), QStringLiteral("Заблокировано"));
}

TEST_F(ExprDisplay, RefusedFormulasShowTheTextAndLeaveTheFrameFree)
{
    display->SetDisplayMode(1);
    for (const char *formula : {"4 и (", "a7и3", "4 ж 3"}) {
        display->SetExpression(QStringLiteral("10"), QString::fromUtf8(formula), 1);
        EXPECT_EQ(display->flowPanel()->caption(),
                  QStringLiteral("Неправильное выражение =  ") + QString::fromUtf8(formula));
        EXPECT_FALSE(display->isBusy()) << formula;
        EXPECT_TRUE(display->rows().empty()) << formula;
        EXPECT_EQ(display->subscriptionCount(), 0) << formula;
    }
    // A good formula afterwards works as usual.
    display->SetExpression(QStringLiteral("10"), QStringLiteral("4и3"), 1);
    settle();
    EXPECT_EQ(display->decisive(), (QSet<qint32>{3, 4}));
}

TEST_F(ExprDisplay, EmptyExpressionEmptiesTheFrame)
{
    display->SetDisplayMode(1);
    display->SetExpression(QStringLiteral("10"), QStringLiteral("4и3"), 1);
    settle();
    display->SetExpression(QString(), QString(), 1);
    EXPECT_TRUE(display->rows().empty());
    EXPECT_TRUE(display->signalLabels().isEmpty());
    EXPECT_TRUE(labelCaptions().isEmpty());
    EXPECT_EQ(display->subscriptionCount(), 0);
    // Later connections build nothing.
    gOpcApplication->DefaultAlias()->Disconnect();
    pump();
    gOpcApplication->DefaultAlias()->Connect();
    settle();
    EXPECT_TRUE(display->rows().empty());
}

TEST_F(ExprDisplay, AnalogFormulaAndDisconnection)
{
    // 12 is an analog generalised signal (its "\Единицы измерения" exists): its formula is
    // analog, its operands analog leaves.
    display->SetDisplayMode(1);
    display->SetExpression(QStringLiteral("12"), QStringLiteral("2 + 5 + '1000'"), 1);
    settle();
    ASSERT_EQ(display->rows().size(), 2u);
    EXPECT_TRUE(display->row(2)->analog);
    EXPECT_TRUE(display->row(5)->analog);
    EXPECT_EQ(display->row(2)->text, QStringLiteral("А"));
    EXPECT_FALSE(display->row(2)->bad);
    EXPECT_EQ(display->row(2)->columnText(2), changeTypeToString(display->row(2)->value));

    gOpcApplication->DefaultAlias()->Disconnect();
    pump();
    for (const auto &[number, row] : display->rows())
        EXPECT_TRUE(row->name.isEmpty());
    EXPECT_EQ(display->row(2)->columnText(1), QStringLiteral("Сигнал <2> отсутствует в Модели !"));
    gOpcApplication->DefaultAlias()->Connect();
    settle();
    EXPECT_EQ(display->row(2)->name, QStringLiteral("ВЛ 110 кВ Л-1\\Ток фазы А"));
}

TEST_F(ExprDisplay, RepairCommandGoesToEverySelectedRowWithoutAsking)
{
    display->SetDisplayMode(1);
    display->SetExpression(QStringLiteral("10"), QStringLiteral("4и3"), 1);
    settle();
    display->SetHideNorm(false);
    display->table()->treeView()->selectAll();
    ASSERT_EQ(display->table()->selectedItems().size(), 2u);
    display->CustomMenuItemClick(display->subjectOf(display->row(4)), TExprDisplay::MenuRepair);
    EXPECT_EQ(serverInt(QStringLiteral("4\\Команда")), 3);
    EXPECT_EQ(serverInt(QStringLiteral("3\\Команда")), 3);
    display->CustomMenuItemClick(display->subjectOf(display->row(3)), TExprDisplay::MenuService);
    EXPECT_EQ(serverInt(QStringLiteral("4\\Команда")), 7);
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
}

// A context menu names the signals it was opened on by number: a refresh while it is open
// rebuilds the rows and clears the selection, and the entry still acts on them; a signal
// that has left the table by the choice gets nothing, and the operator is told which.
TEST_F(ExprDisplay, ContextMenuHeldOpenAcrossARefreshActsOnTheSignalsItWasOpenedOn)
{
    display->SetDisplayMode(1);
    display->SetExpression(QStringLiteral("10"), QStringLiteral("4и3"), 1);
    settle();
    treetable::TableWidget *table = display->table();
    auto choose = [](QMenu *menu, const QString &caption) {
        QAction *entry = testenv::menuEntry(menu, caption);
        ASSERT_NE(entry, nullptr) << caption.toStdString();
        entry->trigger();
        // The entry's work runs once the menu is done with the click.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    };
    auto openBreaker = [&] {
        device->setValue(kBreakerCommand, Variant::fromInt(0), 0xC0);
        settle();
    };
    auto closeBreaker = [&] {
        device->setValue(kBreakerCommand, Variant::fromInt(1), 0xC0);
        settle();
    };

    table->treeView()->selectAll();
    std::unique_ptr<QMenu> menu(table->buildContextMenu(display->row(4), 0));
    // The rows leave and come back: the table is rebuilt and nothing is selected any more.
    openBreaker();
    closeBreaker();
    ASSERT_EQ(tableNames().size(), 2);
    ASSERT_TRUE(table->selectedItems().empty());
    choose(menu.get(), QStringLiteral("Вывести в ремонт"));
    EXPECT_EQ(serverInt(QStringLiteral("4\\Команда")), 3);
    EXPECT_EQ(serverInt(QStringLiteral("3\\Команда")), 3);
    EXPECT_TRUE(testenv::recorder().records().isEmpty());

    // The signals leave the table while the menu is open: nothing is written, the operator
    // is told which signals it concerned.
    table->treeView()->selectAll();
    menu.reset(table->buildContextMenu(display->row(4), 0));
    openBreaker();
    ASSERT_TRUE(tableNames().isEmpty());
    choose(menu.get(), QStringLiteral("Поставить на обслуживание"));
    EXPECT_EQ(serverInt(QStringLiteral("4\\Команда")), 3);
    EXPECT_EQ(serverInt(QStringLiteral("3\\Команда")), 3);
    ASSERT_EQ(testenv::recorder().messageTexts().size(), 1);
    const QString told = testenv::recorder().messageTexts().at(0);
    EXPECT_TRUE(told.contains(QStringLiteral("Поставить на обслуживание"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("4: Ф-1\\Выключатель Ф-1"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("3: Т1\\Защита\\Газовая защита"))) << told.toStdString();
    // "Информация..." on a row gone says so too, and opens nothing.
    choose(menu.get(), QStringLiteral("Информация..."));
    EXPECT_EQ(testenv::recorder().messageTexts().size(), 2);
    EXPECT_EQ(frmSignalInfo.data(), nullptr);
}

TEST_F(ExprDisplay, HostAnswersForOddValuesWithoutRaising)
{
    display->SetDisplayMode(1);
    display->SetExpression(QStringLiteral("10"), QStringLiteral("4и3"), 1);
    settle();
    stNumsData *r = const_cast<stNumsData *>(display->row(4));
    r->quality = 0xC0;
    struct Case {
        Variant value;
        quint16 state;
    };
    const Case cases[] = {
        {Variant::fromBool(true), 1},
        {Variant::fromBool(false), 0},
        {Variant::fromString(QStringLiteral("1")), 1},
        {Variant::fromString(QStringLiteral("вкл")), 0x8000},
        {Variant::null(), 0x8000},
        {Variant(), 0x8000},
    };
    for (const Case &c : cases) {
        r->value = c.value;
        EXPECT_EQ(display->DiscreteSignalState(model::discreteSignalId(4)), c.state);
    }
    EXPECT_EQ(display->DiscreteSignalState(model::discreteSignalId(77)), 0);
    model::ExprResult result;
    display->AnalogSignalState(model::analogSignalId(77), result);
    EXPECT_EQ(result.state, model::StateBad);
}

TEST_F(ExprDisplay, DestroyedFrameLeavesTheConnectionLists)
{
    const int connects = connectNotifyCount();
    const int disconnects = disconnectNotifyCount();
    auto second = std::make_unique<TExprDisplay>();
    EXPECT_EQ(connectNotifyCount(), connects + 1);
    second.reset();
    EXPECT_EQ(connectNotifyCount(), connects);
    EXPECT_EQ(disconnectNotifyCount(), disconnects);
    // A connection after the frame went reaches only the living ones.
    gOpcApplication->DefaultAlias()->Disconnect();
    pump();
    gOpcApplication->DefaultAlias()->Connect();
    pump();
}

TEST_F(ExprDisplay, SignalClickWithoutConnectionWarns)
{
    display->SetDisplayMode(1);
    display->SetExpression(QStringLiteral("10"), QStringLiteral("4и3"), 1);
    settle();
    gOpcApplication->DefaultAlias()->Disconnect();
    pump();
    display->SignalClick(display->row(4)->labels.first());
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_EQ(testenv::recorder().records().first().caption, QStringLiteral("Модель не запущена"));
    EXPECT_EQ(testenv::recorder().records().first().messageKind, MessageKind::Warning);
}

TEST_F(ExprDisplay, EquipmentAlarmsBuildTheirExpressionFromTheServer)
{
    // A server whose equipment-alarm folder holds 12, 15 and 31 (and a non-numeric child).
    TearDown();
    start(writeSpace(
        QStringLiteral("<alarms name=\"Тревога_оборудования\" texts=\"Норма;Тревога;Ремонт\">"
                       "<alarm name=\"12\" description=\"Ф-1\\Выключатель\" value=\"0\" acknowledged=\"true\"/>"
                       "<alarm name=\"15\" description=\"Ф-2\\Выключатель\" value=\"1\" acknowledged=\"true\"/>"
                       "<alarm name=\"31\" description=\"Т1\\Газовая\" value=\"0\" acknowledged=\"true\"/>"
                       "<alarm name=\"x\" description=\"не номер\" value=\"0\" acknowledged=\"true\"/>"
                       "</alarms>")));
    display = std::make_unique<TExprDisplay>();
    display->SetDisplayMode(1);
    display->SetExpression(QStringLiteral("7"), QString(), 3);
    settle();
    EXPECT_EQ(display->targetWord(), 0);
    ASSERT_EQ(display->rows().size(), 3u);
    EXPECT_EQ(display->row(12)->name, QStringLiteral("Ф-1\\Выключатель"));
    EXPECT_EQ(display->row(31)->name, QStringLiteral("Т1\\Газовая"));
    EXPECT_EQ(display->row(15)->value.toInt64(), 1);
    EXPECT_TRUE(labelCaptions().isEmpty()); // type 3 makes no labels
    // 12и15и31 with only 15 raised: the state 0 equals the target 0; 12 and 31 decide it.
    EXPECT_EQ(display->decisive(), (QSet<qint32>{12, 31}));
}

TEST_F(ExprDisplay, EquipmentAlarmsWithoutNumericChildrenLeaveTheFrameEmpty)
{
    TearDown();
    start(writeSpace(QStringLiteral("<item name=\"Тип\" type=\"I4\" access=\"r\" value=\"0\"/>")));
    display = std::make_unique<TExprDisplay>();
    display->SetDisplayMode(1);
    display->SetExpression(QStringLiteral("7"), QString(), 3);
    settle();
    EXPECT_TRUE(display->rows().empty());
    EXPECT_EQ(display->subscriptionCount(), 0);
    EXPECT_FALSE(display->isBusy());
}

TEST_F(ExprDisplay, SignalClickFillsTheSmallWindowAndItsTitleOpensTheFullOne)
{
    display->SetDisplayMode(1);
    display->SetExpression(QStringLiteral("10"), QStringLiteral("4и3"), 1);
    settle();
    TfrmExprSignalInfo *small = display->signalInfoWindow();
    ASSERT_NE(small, nullptr);
    QTimer::singleShot(0, small, [small] { small->btn_cancelClick(); });
    display->SignalClick(display->row(4)->labels.first());
    EXPECT_FALSE(small->isVisible());
    EXPECT_EQ(small->label(QStringLiteral("lbl_signalName"))->caption(), QStringLiteral("4:   Ф-1\\Выключатель Ф-1"));
    EXPECT_EQ(small->label(QStringLiteral("lbl_ValueInfoD"))->caption(), QStringLiteral("1"));
    EXPECT_EQ(gOpcApplication->GetOpcNameOverComp(small), QStringLiteral("4"));

    small->lbl_signalNameClick();
    ASSERT_NE(frmSignalInfo.data(), nullptr);
    EXPECT_TRUE(frmSignalInfo->isVisible());
    EXPECT_EQ(gOpcApplication->GetOpcNameOverComp(frmSignalInfo), QStringLiteral("4"));
    // The row menu's "Информация..." reuses the one window.
    TfrmSignalInfo *first = frmSignalInfo;
    display->CustomMenuItemClick(display->subjectOf(display->row(3)), TExprDisplay::MenuInfo);
    EXPECT_EQ(frmSignalInfo.data(), first);
    EXPECT_EQ(gOpcApplication->GetOpcNameOverComp(frmSignalInfo), QStringLiteral("3"));
    delete frmSignalInfo.data();
}

// The small window is modal: a click on its title closes it and opens the full window, which
// is then not blocked beneath it.
TEST_F(ExprDisplay, TitleClickClosesTheSmallWindowBeforeTheFullOneOpens)
{
    display->SetDisplayMode(1);
    display->SetExpression(QStringLiteral("10"), QStringLiteral("4и3"), 1);
    settle();
    TfrmExprSignalInfo *small = display->signalInfoWindow();
    bool smallShown = true;
    bool fullShown = false;
    QWidget *modal = small;
    QTimer::singleShot(0, small, [&] {
        QTest::mouseClick(small->label(QStringLiteral("lbl_signalName")), Qt::LeftButton);
        smallShown = small->isVisible();
        fullShown = frmSignalInfo && frmSignalInfo->isVisible();
        modal = QApplication::activeModalWidget();
        small->btn_cancelClick(); // ends the loop also when the click did not
    });
    display->SignalClick(display->row(4)->labels.first());
    EXPECT_FALSE(smallShown);
    EXPECT_TRUE(fullShown);
    EXPECT_EQ(modal, nullptr);
    ASSERT_NE(frmSignalInfo.data(), nullptr);
    EXPECT_EQ(gOpcApplication->GetOpcNameOverComp(frmSignalInfo), QStringLiteral("4"));
    delete frmSignalInfo.data();
}

// A long formula wraps in rows of labels that do not overlap; the splitter bar opens, resizes
// and closes the formula as it is dragged; a click on its middle toggles it.
TEST_F(ExprDisplay, LongFormulaWrapsAndTheSplitterFollowsTheBar)
{
    display->resize(320, 400);
    display->show();
    display->SetDisplayMode(1);
    QStringList numbers;
    for (int i = 0; i < 12; ++i)
        numbers << QStringLiteral("4") << QStringLiteral("3");
    display->SetExpression(QStringLiteral("10"), numbers.join(QStringLiteral(" и ")), 1);
    settle();
    display->btnShowExpressionClick();
    EXPECT_TRUE(display->splitterOpen());
    QCoreApplication::processEvents();
    display->flowPanel()->layout()->activate();
    QList<QRect> places;
    for (QObject *o : display->flowPanel()->components())
        if (auto *label = qobject_cast<TLabel *>(o))
            places << label->geometry();
    ASSERT_EQ(places.size(), 47);
    QSet<int> rows;
    for (int i = 0; i < places.size(); ++i) {
        rows.insert(places[i].top());
        EXPECT_LE(places[i].right(), display->flowPanel()->width()) << i;
        for (int j = i + 1; j < places.size(); ++j)
            EXPECT_FALSE(places[i].intersects(places[j])) << i << " " << j;
    }
    EXPECT_GE(rows.size(), 3);
    // Opened tall enough for its rows.
    EXPECT_GE(display->flowPanel()->height(),
              display->flowPanel()->layout()->heightForWidth(display->flowPanel()->width()));

    TPanel *bar = display->splitterBar();
    // The mouse moves on the screen; the bar moves under it as the panel follows.
    auto drag = [&](int dy) {
        const QPoint start(bar->width() / 10, 2);
        const QPoint global = bar->mapToGlobal(start);
        auto at = [&](int d) { return bar->mapFromGlobal(global + QPoint(0, d)); };
        QTest::mousePress(bar, Qt::LeftButton, {}, start);
        QTest::mouseMove(bar, at(dy / 2));
        QTest::mouseMove(bar, at(dy));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, at(dy));
        QCoreApplication::processEvents();
    };
    const int open = display->bottomPanel()->height();
    drag(-40);
    EXPECT_TRUE(display->splitterOpen());
    EXPECT_EQ(display->bottomPanel()->height(), open + 40);
    drag(30);
    EXPECT_EQ(display->bottomPanel()->height(), open + 10);
    drag(400); // below half the least height: closed
    EXPECT_FALSE(display->splitterOpen());
    EXPECT_FALSE(display->flowPanel()->isVisible());
    drag(-100); // up from closed (the result line's 28 pixels): open again
    EXPECT_TRUE(display->splitterOpen());
    EXPECT_TRUE(display->flowPanel()->isVisible());
    EXPECT_EQ(display->bottomPanel()->height(), 28 + 100);

    // The hot zone in the middle of the bar: a click closes and opens.
    const QPoint middle(bar->width() / 2, 2);
    QTest::mouseClick(bar, Qt::LeftButton, {}, middle);
    EXPECT_FALSE(display->splitterOpen());
    QTest::mouseClick(bar, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(display->splitterOpen());
}

// Closed, the splitter hides the formula only: the result line ("Результат:" and the result)
// stays under the bar. Opened, the formula shows above the result line, at the splitter's 60
// pixels when the labels fit there and at what the operator left it at after that.
TEST_F(ExprDisplay, TheClosedSplitterKeepsTheResultLineAndOpensTheFormulaAboveIt)
{
    display->resize(700, 400);
    display->show();
    display->SetDisplayMode(1);
    display->SetExpression(QStringLiteral("10"), QStringLiteral("4и3"), 1);
    settle();
    auto *info = display->findChild<QWidget *>(QStringLiteral("InfoPanel"));
    auto *caption = display->findChild<QWidget *>(QStringLiteral("Label1"));
    ASSERT_TRUE(info && caption);
    auto resultLineShown = [&] {
        EXPECT_TRUE(display->bottomPanel()->isVisible());
        EXPECT_TRUE(info->isVisible());
        EXPECT_TRUE(caption->isVisible());
        EXPECT_TRUE(display->resultLabel()->isVisible());
        EXPECT_GE(info->height(), 28);
        // Below the bar, inside the frame.
        EXPECT_GE(info->mapTo(display.get(), QPoint(0, 0)).y(), display->splitterBar()->geometry().bottom());
        EXPECT_LE(info->mapTo(display.get(), QPoint(0, info->height())).y(), display->height());
    };
    EXPECT_FALSE(display->splitterOpen());
    EXPECT_TRUE(display->splitterBar()->isVisible());
    EXPECT_FALSE(display->flowPanel()->isVisible());
    resultLineShown();
    EXPECT_EQ(display->bottomPanel()->height(), 28);

    display->btnShowExpressionClick();
    QCoreApplication::processEvents();
    EXPECT_TRUE(display->flowPanel()->isVisible());
    resultLineShown();
    EXPECT_EQ(display->bottomPanel()->height(), 60);
    EXPECT_LE(display->flowPanel()->geometry().bottom(), info->geometry().top()) << "the formula above the result";
    // Left taller by the operator: opened again that tall.
    TPanel *bar = display->splitterBar();
    const QPoint start(bar->width() / 10, 2);
    const QPoint global = bar->mapToGlobal(start);
    QTest::mousePress(bar, Qt::LeftButton, {}, start);
    QTest::mouseMove(bar, bar->mapFromGlobal(global + QPoint(0, -20)));
    QTest::mouseMove(bar, bar->mapFromGlobal(global + QPoint(0, -40)));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromGlobal(global + QPoint(0, -40)));
    EXPECT_EQ(display->bottomPanel()->height(), 100);
    display->btnShowExpressionClick();
    QCoreApplication::processEvents();
    EXPECT_FALSE(display->flowPanel()->isVisible());
    resultLineShown();
    display->btnShowExpressionClick();
    EXPECT_EQ(display->bottomPanel()->height(), 100);
    // A new display mode starts again from the splitter's height.
    display->SetDisplayMode(1);
    display->btnShowExpressionClick();
    EXPECT_EQ(display->bottomPanel()->height(), 60);

    // Types 2 to 4 show the table alone: no bar, no result line.
    display->SetExpression(QStringLiteral("10"), QStringLiteral("4и3"), 2);
    EXPECT_FALSE(display->splitterBar()->isVisible());
    EXPECT_FALSE(display->bottomPanel()->isVisible());
}

// The open formula keeps every row shown as the frame narrows and its labels wrap: the panel
// grows to what the rows need, gives it back as they come together again, and keeps what the
// operator dragged it to where that is more. Closed while the frame narrows, the formula opens
// tall enough for the rows it has at the new width.
TEST_F(ExprDisplay, TheOpenFormulaGrowsAsTheFrameNarrowsAndItWraps)
{
    display->resize(700, 400);
    display->show();
    display->SetDisplayMode(1);
    display->SetExpression(QStringLiteral("10"), QStringLiteral("4 и 3 и 4 и 3 и 4 и 3 и 4 и 3 и 4 и 3 и 4"), 1);
    settle();
    auto *info = display->findChild<QWidget *>(QStringLiteral("InfoPanel"));
    ASSERT_TRUE(info);
    auto layOut = [&](int width) {
        display->resize(width, 400);
        QCoreApplication::processEvents();
        display->layout()->activate();
        display->bottomPanel()->layout()->activate();
        display->flowPanel()->layout()->activate();
    };
    auto rowTops = [&] {
        QSet<int> tops;
        for (QObject *o : display->flowPanel()->components())
            if (auto *label = qobject_cast<TLabel *>(o))
                tops.insert(label->geometry().top());
        return tops.size();
    };
    auto everyRowShown = [&](const char *where) {
        for (QObject *o : display->flowPanel()->components()) {
            if (auto *label = qobject_cast<TLabel *>(o)) {
                EXPECT_LE(label->geometry().bottom(), display->flowPanel()->height()) << where;
            }
        }
        EXPECT_LE(display->flowPanel()->geometry().bottom(), info->geometry().top()) << where;
        EXPECT_GE(info->height(), 28) << where;
    };
    display->btnShowExpressionClick();
    layOut(700);
    ASSERT_EQ(display->flowPanel()->width(), display->width());
    ASSERT_EQ(rowTops(), 1);
    EXPECT_EQ(display->bottomPanel()->height(), 60);

    struct Step {
        int width;
        int rows;   // at least
        int height; // of the bottom panel; 0: more than 60, what the rows need
    };
    for (const Step &step : {Step{300, 2, 0}, Step{245, 2, 0}, Step{300, 2, 0}, Step{700, 1, 60}}) {
        layOut(step.width);
        const std::string where = std::to_string(step.width);
        EXPECT_GE(rowTops(), step.rows) << where;
        if (step.height)
            EXPECT_EQ(display->bottomPanel()->height(), step.height) << where;
        else
            EXPECT_EQ(display->bottomPanel()->height(),
                      display->flowPanel()->layout()->heightForWidth(display->width()) + 28)
                << where;
        everyRowShown(where.c_str());
    }

    // Dragged taller by the operator: the panel keeps that height as the formula wraps.
    TPanel *bar = display->splitterBar();
    const QPoint start(bar->width() / 10, 2);
    const QPoint global = bar->mapToGlobal(start);
    QTest::mousePress(bar, Qt::LeftButton, {}, start);
    QTest::mouseMove(bar, bar->mapFromGlobal(global + QPoint(0, -60)));
    QTest::mouseMove(bar, bar->mapFromGlobal(global + QPoint(0, -140)));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromGlobal(global + QPoint(0, -140)));
    EXPECT_EQ(display->bottomPanel()->height(), 200);
    layOut(300);
    EXPECT_EQ(display->bottomPanel()->height(), 200);
    everyRowShown("dragged");
    layOut(700);
    EXPECT_EQ(display->bottomPanel()->height(), 200);

    // Narrowed while closed: opened at what the rows need at the new width.
    display->btnShowExpressionClick();
    display->SetDisplayMode(1);
    display->SetExpression(QStringLiteral("10"), QStringLiteral("4 и 3 и 4 и 3 и 4 и 3 и 4 и 3 и 4 и 3 и 4"), 1);
    layOut(700);
    display->btnShowExpressionClick();
    layOut(700);
    EXPECT_EQ(display->bottomPanel()->height(), 60);
    display->btnShowExpressionClick();
    layOut(300);
    display->btnShowExpressionClick();
    layOut(300);
    EXPECT_GE(rowTops(), 2);
    everyRowShown("opened narrow");
}

// A signal's label is bold and underlined under the pointer and bold again after it; an
// operator's label does not change.
TEST_F(ExprDisplay, SignalLabelsAreHotTracked)
{
    display->SetDisplayMode(1);
    display->SetExpression(QStringLiteral("10"), QStringLiteral("4и3"), 1);
    TLabel *signal = nullptr;
    TLabel *word = nullptr;
    for (QObject *o : display->flowPanel()->components())
        if (auto *label = qobject_cast<TLabel *>(o))
            (label->tag() != 0 ? signal : word) = label;
    ASSERT_TRUE(signal && word);
    const TFont::TFontStyles bold(TFont::fsBold), hot(TFont::fsBold | TFont::fsUnderline);
    struct Case {
        TLabel *label;
        QEvent::Type event;
        TFont::TFontStyles style;
    };
    for (const Case &c :
         {Case{signal, QEvent::Enter, hot}, Case{signal, QEvent::Leave, bold}, Case{word, QEvent::Enter, bold}}) {
        QEvent e(c.event);
        QCoreApplication::sendEvent(c.label, &e);
        EXPECT_EQ(c.label->font()->style(), c.style) << c.label->caption().toStdString() << " " << int(c.event);
    }
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(signal, &enter);
    EXPECT_TRUE(signal->QWidget::font().underline()) << "what is drawn";
}

// The widths that SetDefaultColumnWidths gives stay through the refreshes of the rows.
TEST_F(ExprDisplay, DefaultColumnWidthsSurviveRefreshes)
{
    display->resize(700, 400);
    display->show();
    display->SetDisplayMode(1);
    display->SetExpression(QStringLiteral("10"), QStringLiteral("4и3"), 1);
    settle();
    display->SetDefaultColumnWidths();
    const int last = display->table()->columnWidth(2); // the last column fills the rest
    display->SetHideNorm(false);
    device->setValue(kBreakerCommand, Variant::fromInt(0), 0xC0);
    settle();
    device->setValue(kBreakerCommand, Variant::fromInt(1), 0xC0);
    settle();
    display->SetHideNorm(true);
    settle();
    EXPECT_EQ(display->table()->columnWidth(0), 120);
    EXPECT_EQ(display->table()->columnWidth(1), 370);
    EXPECT_EQ(display->table()->columnWidth(2), last);
    EXPECT_GE(last, 105);
}
