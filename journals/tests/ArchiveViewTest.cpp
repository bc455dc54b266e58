/*
 * Fills one day of an archive with two half-hour analog parameters and one switch event, then
 * reads it through TArchiveView. The tests cover the periodic and equipment-event pages, averaging
 * to a coarser display period, single and separate plots, the period list, and an interval given
 * backwards. A second test covers view-group patterns that are runaway or malformed. Each must be
 * refused with one message box however often the view re-reads.
 */
#include "JournalsFixture.h"

#include "journals/ArchiveView.h"

#include <QTableWidget>

using namespace journalstest;

namespace {

constexpr qint64 kDay0 = 1'780'012'800'000; // a UTC midnight
// One minute in stored milliseconds.
constexpr qint64 kMinute = 60'000;

} // namespace

// Ia is stored as 100, 101, 102 and 103, and U as 10.5, at 00:00, 00:30, 01:00 and 01:30 of kDay0.
// The switch is cut off at 00:05. The view covers kDay0 from midnight to its last millisecond.
class ArchiveViewData : public ArchiveFixture {
protected:
    void SetUp() override
    {
        ArchiveFixture::SetUp();
        ASSERT_TRUE(writer->begin());
        const qint64 ia = writer->addParameter(
            {QStringLiteral("ПС\\Ячейка 1\\Ia"), QStringLiteral("Ток фазы A"), QStringLiteral("А"), 0, 2, 30});
        const qint64 u = writer->addParameter(
            {QStringLiteral("ПС\\Ячейка 1\\U"), QStringLiteral("Напряжение"), QStringLiteral("кВ"), 0, 2, 30});
        const qint64 sw = writer->addParameter(
            {QStringLiteral("ПС\\Ячейка 1\\Q1"), QStringLiteral("Выключатель"), QString(), 4, 0, 0, true});
        for (int i = 0; i < 4; ++i) {
            writer->addMeasurement(ia, kDay0 + i * 30 * kMinute, 100 + i);
            writer->addMeasurement(u, kDay0 + i * 30 * kMinute, 10.5);
        }
        writer->addEvent(sw, kDay0 + 5 * kMinute, QStringLiteral("Отключен"), 0);
        ASSERT_TRUE(writer->commit());
        view = std::make_unique<TArchiveView>();
        view->setStorage(storage.get());
        view->setIsShiftDateTime(false);
        view->setBeginDate(archive::fromStoredTime(kDay0, false));
        view->setEndDate(archive::fromStoredTime(kDay0 + 86'400'000 - 1, false));
        // The group selects the three parameters written above. Only the two analogs become
        // columns of the periodic page.
        view->setNameViewGroup(QStringLiteral("ПС\\Ячейка 1\\*"));
    }
    void TearDown() override
    {
        view.reset();
        ArchiveFixture::TearDown();
    }
    std::unique_ptr<TArchiveView> view;
};

TEST_F(ArchiveViewData, PagesShowTheStatementEventsAndTrends)
{
    view->setIsShowPeriodicAnalogs(true);
    view->setIsShowEvents(true);
    view->setPeriod(30);
    view->setTypePeriod(2);
    view->setIsActive(true);
    QTableWidget *periodic = view->pageTable(TzovArcViewX::pgPeriodic);
    // Four half-hour rows and three columns, time plus Ia and U; row 1 is 00:30 with Ia at 101.
    ASSERT_EQ(periodic->rowCount(), 4);
    EXPECT_EQ(periodic->columnCount(), 3);
    EXPECT_EQ(periodic->item(1, 0)->text(), QStringLiteral("29.05.2026 00:30:00"));
    EXPECT_EQ(periodic->item(1, 1)->text(), QStringLiteral("101,000"));
    EXPECT_EQ(view->pageTable(TzovArcViewX::pgEquipmentEvents)->rowCount(), 1);
    EXPECT_EQ(view->pageTable(TzovArcViewX::pgEquipmentEvents)->item(0, 2)->text(), QStringLiteral("Отключен"));

    // An hour's display period averages two half-hour values.
    view->setCustomPeriod(1);
    view->setCustomTypePeriod(3);
    view->Reload();
    // A one-hour period folds four half-hours into two rows. The first is (100 + 101) / 2 = 100.5.
    ASSERT_EQ(periodic->rowCount(), 2);
    EXPECT_EQ(periodic->item(0, 1)->text(), QStringLiteral("100,500"));

    view->Charts_SetShowOnOnePlot(1, true);
    EXPECT_EQ(view->chartCount(), 1);
    // The separate-plot count follows the two analog parameters.
    view->Charts_SetShowOnOnePlot(1, false);
    EXPECT_EQ(view->chartCount(), 2) << "one plot per parameter";

    const QList<TzovArcPeriod> periods = view->GetPeriodsList();
    ASSERT_EQ(periods.size(), 1);
    EXPECT_EQ(periods.at(0).szCaption, QStringLiteral("30 минут"));

    // An interval given the wrong way round shows nothing and says why.
    const double begin = view->BeginDate();
    view->setBeginDate(view->EndDate());
    view->setEndDate(begin);
    view->Reload();
    EXPECT_EQ(periodic->rowCount(), 0);
    EXPECT_EQ(view->pageTable(TzovArcViewX::pgEquipmentEvents)->rowCount(), 0);
    EXPECT_TRUE(view->statusText().startsWith(QStringLiteral("Начало интервала (")) &&
                view->statusText().endsWith(QStringLiteral("): записей нет")))
        << view->statusText().toStdString();
    view->setEndDate(view->BeginDate());
    view->setBeginDate(begin);
    view->Reload();
    EXPECT_TRUE(view->statusText().isEmpty());
    EXPECT_GT(periodic->rowCount(), 0);
}

// A view group's regular expression is compiled once per showing and runs under a step
// bound: a catastrophic one is refused with one box instead of holding the window.
TEST_F(ArchiveViewData, RunawayOrBrokenGroupPatternsAreRefusedOnceWithAMessage)
{
    ASSERT_TRUE(writer->begin());
    // Forty 'a' followed by a 'b' is the kind of name on which "^(a+)+$" fails only after
    // exponentially many backtracking steps. The step bound has to stop it.
    const qint64 bad = writer->addParameter(
        {QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab"), QString(), QString(), 0, 2, 30});
    writer->addMeasurement(bad, kDay0, 1);
    ASSERT_TRUE(writer->commit());
    view->setIsShowPeriodicAnalogs(true);
    view->setPeriod(30);
    view->setTypePeriod(2);
    struct Case {
        const char *group;
        int columns;
        const char *refusal;
    };
    // The sound pattern picks only Ia, giving one column. The runaway and the unparsable patterns
    // pick nothing.
    const Case cases[] = {
        {"^пс\\\\ячейка 1\\\\I.*$", 1, nullptr}, // a sound pattern, letter case ignored
        {"^(a+)+$", 0, "слишком сложное"},
        {"^(Ячейка", 0, "Неверное регулярное выражение группы параметров \"^(Ячейка\": ошибка у символа 9."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.group);
        // Cleared per case so the box count covers only this pattern.
        testenv::recorder().clear();
        view->setNameViewGroup(QString::fromUtf8(c.group));
        // Activating, reloading and switching plots each re-read the group, yet only one box may
        // appear.
        view->setIsActive(true);
        view->Reload();
        view->Charts_SetShowOnOnePlot(1, true);
        QTableWidget *periodic = view->pageTable(TzovArcViewX::pgPeriodic);
        // One column is subtracted for the time column.
        EXPECT_EQ(periodic->columnCount() - 1, c.columns);
        if (!c.refusal) {
            EXPECT_TRUE(testenv::recorder().records().isEmpty());
            continue;
        }
        // One box for the pattern, however often the view is read again.
        ASSERT_EQ(testenv::recorder().records().size(), 1);
        EXPECT_EQ(testenv::recorder().records().first().caption, QStringLiteral("Группа параметров"));
        EXPECT_TRUE(testenv::recorder().records().first().text.contains(QString::fromUtf8(c.refusal)))
            << testenv::recorder().records().first().text.toStdString();
        QString refusal;
        // Called directly, groupParameters returns the same empty result and carries the same
        // refusal text.
        EXPECT_TRUE(archive::groupParameters(*storage->database(), QString::fromUtf8(c.group), &refusal).isEmpty());
        EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.refusal)));
    }
}
