// The alarm journal against the simulated station server: classification, description
// split, one refresh per burst, acknowledgement of the alarm the operator sees whatever the
// sorting, filtering or tree mode, and a refresh or a lost connection under the question.

#include "OpcStationFixture.h"
#include "platform/classlib/Services.h"
#include "platform/classlib/WidgetUiServices.h"

#include "journals/AlarmViewConfig.h"
#include "journals/Alarms.h"
#include "journals/CellValues.h"
#include "journals/TzovTableView.h"

#include "model/ModelTables.h"
#include "model/ui/frExprDisplay.h"
#include "model/ui/uSignalInfo.h"
#include "platform/testing/Modal.h"
#include "platform/treetable/TableWidget.h"
#include "platform/treetable/ViewModel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>

using namespace journalstest;

namespace {

const QString Branch = QStringLiteral("Сводная_тревога");

QString item(const char *name)
{
    return Branch + QStringLiteral("\\List\\") + QString::fromUtf8(name);
}

// Rows in the order the view shows them, group rows' children included.
std::vector<iRecordBase *> viewRows(TzovTableView *table)
{
    std::vector<iRecordBase *> rows;
    treetable::ViewModel *model = table->widget()->viewModel();
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex index = model->index(r, 0, parent);
            rows.push_back(dynamic_cast<iRecordBase *>(model->recordAt(index)));
            walk(index);
        }
    };
    walk({});
    return rows;
}

iRecordBase *rowShowing(TzovTableView *table, const QString &signal)
{
    for (iRecordBase *row : viewRows(table)) {
        if (row && !row->hasChildren() && CellValueToText(GetCellValue(row, 4, 0)) == signal)
            return row;
    }
    return nullptr;
}

// Answers Yes and, before that, runs what a modal loop could run meanwhile.
class QuestionUi final : public classlib::UiServices {
public:
    std::function<void()> duringQuestion;
    int questions = 0;
    QStringList texts;
    classlib::Answer message(classlib::MessageKind, const QString &, const QString &text, classlib::Buttons,
                             QWidget *) override
    {
        ++questions;
        texts << text;
        if (duringQuestion)
            duringQuestion();
        return classlib::Answer::Yes;
    }
    QString openFileName(const QString &, const QString &, const QString &, QWidget *) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &, QWidget *) override { return {}; }
    QString existingDirectory(const QString &, const QString &, QWidget *) override { return {}; }
};

// Shows the program's own box for each question and answers it as a stray hand would: a key
// or the frame's close, never a button chosen.
class StrayHandUi final : public classlib::UiServices {
public:
    std::function<void(QMessageBox &)> hand;
    QList<classlib::Buttons> asked;
    classlib::Answer message(classlib::MessageKind kind, const QString &caption, const QString &text,
                             classlib::Buttons buttons, QWidget *parent) override
    {
        asked << buttons;
        const auto box = classlib::makeMessageBox(kind, caption, text, buttons, parent);
        box->show();
        hand(*box);
        if (box->isVisible())
            return classlib::Answer::Cancel;
        return box->clickedButton() == box->button(QMessageBox::Yes) ? classlib::Answer::Yes : classlib::Answer::No;
    }
    QString openFileName(const QString &, const QString &, const QString &, QWidget *) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &, QWidget *) override { return {}; }
    QString existingDirectory(const QString &, const QString &, QWidget *) override { return {}; }
};

} // namespace

TEST(AlarmClassification, Table)
{
    using classlib::Variant;
    struct Case {
        int value;
        quint16 quality;
        bool single, hide;
        int table;
        TColor colour;
    };
    const Case cases[] = {
        {1, 0x14 | 0x100, false, true, 0, 0x00FFFF}, // last known value, alarm, not acknowledged
        {1, 0xC0 | 0x100, false, true, 0, 0x0000FF}, // red
        {1, 0xC0, false, true, 0, 0xFFFFFF},         // white
        {1, 0x01, false, true, 0, 0xFFFFFF},         // limited counts as good
        {0, 0x00 | 0x100, false, true, 1, 0x00FFFF}, // bad, not acknowledged: lower table
        {0, 0x00 | 0x100, true, true, 0, 0x00FFFF},  // ... which is table 0 in one table
        {0, 0x00, false, true, -1, 0x00FFFF},        // bad, acknowledged: normal
        {0, 0x00, false, false, 1, 0x00FFFF},
        {2, 0xC0, false, false, 1, 0xA68B77},        // repair
        {0, 0xC0 | 0x100, false, true, 1, 0x008000}, // back to normal, not acknowledged: green
        {0, 0xC0, false, true, -1, 0},               // normal hidden
        {0, 0xC0, false, false, 1, 0},
        {0, 0xC0, true, false, 0, 0},
        {5, 0xC0 | 0x100, false, false, 1, 0}, // any other value
    };
    for (const Case &c : cases) {
        const AlarmClassification got = ClassifyAlarm(Variant::fromInt(c.value), c.quality, c.single, c.hide);
        EXPECT_EQ(got, (AlarmClassification{c.table, c.colour})) << c.value << " " << std::hex << c.quality;
    }
}

TEST(AlarmDescription, SplitTable)
{
    struct Case {
        const char *text;
        bool typeOne;
        const char *substation, *connection, *group, *signal, *alarmClass;
    };
    const Case cases[] = {
        {"p0\\p1\\p2\\p3\\p4\\p5", true, "p0", "p1", "p2", "p3", "p4"},
        {"ПС\\ Ф-1 \\Защита\\ МТЗ \\1\\", true, "ПС", "Ф-1", "Защита", " МТЗ ", "1"},
        {"a\\b\\c\\d", false, "", "<ERR>", "<ERR>", "<ERR>", ""},   // 4 parts
        {"x\\a\\b\\c\\d\\e", false, "", "a", "b", "c", "d"},        // 6 parts, no substation
        {"a\\b\\c\\d\\e", true, "", "<ERR>", "<ERR>", "<ERR>", ""}, // type 1 wants 6
        {"S\\\"Ф\\1\"\\g\\\"с \"\"к\"\"\"\\0\\", true, "S", "Ф\\1", "g", "с \"к\"", "0"},
    };
    for (const Case &c : cases) {
        const AlarmDescriptionParts p = SplitAlarmDescription(QString::fromUtf8(c.text), c.typeOne);
        EXPECT_EQ(p.substation, QString::fromUtf8(c.substation)) << c.text;
        EXPECT_EQ(p.connection, QString::fromUtf8(c.connection)) << c.text;
        EXPECT_EQ(p.group, QString::fromUtf8(c.group)) << c.text;
        EXPECT_EQ(p.signal, QString::fromUtf8(c.signal)) << c.text;
        EXPECT_EQ(p.alarmClass, QString::fromUtf8(c.alarmClass)) << c.text;
    }
}

class AlarmsTest : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        window = std::make_unique<TfrmAlarms>(nullptr, false);
        window->CheckBoxHideNorm->setChecked(true);
        window->CheckBoxSingleTable->setChecked(false);
        window->bindTo(Branch);
        processEvents();
        advance(200);
    }
    void TearDown() override
    {
        window.reset();
        classlib::services().set<classlib::UiServices>(nullptr);
        StationTest::TearDown();
    }
    void raise(const char *name) { device->setValue(item(name), classlib::Variant::fromInt(1)); }
    bool unacknowledged(const char *name)
    {
        opcda::ItemValue v;
        device->readValue(item(name), v);
        return v.quality & 0x100;
    }
    std::unique_ptr<TfrmAlarms> window;
};

TEST_F(AlarmsTest, RaisedAlarmIsRedAcknowledgedWhiteClearedGone)
{
    ASSERT_EQ(window->records().size(), 4u);
    EXPECT_EQ(window->records()[3]->parts.signal, QStringLiteral("<ERR>"));
    TzovTableView *active = window->table(0);
    EXPECT_EQ(active->getDataSource()->rowCount(), 0);
    raise("a1");
    advance(200);
    iRecordBase *row = rowShowing(active, QStringLiteral("С1"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(GetCellValue(row, 0, irTextColor).colorValue(), ColorToWidgetRgb(0x0000FF));
    EXPECT_EQ(CellValueToText(GetCellValue(row, 1, 0)), QStringLiteral("ПС"));
    EXPECT_EQ(CellValueToText(GetCellValue(row, 6, 0)), QStringLiteral("Тревога"));

    QuestionUi ui;
    classlib::services().set<classlib::UiServices>(&ui);
    bool process = true;
    window->zovTableViewNANotKvitedItemDoubleClick(active, row, process);
    EXPECT_FALSE(process);
    EXPECT_EQ(ui.questions, 1);
    EXPECT_FALSE(unacknowledged("a1"));
    advance(200);
    row = rowShowing(active, QStringLiteral("С1"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(GetCellValue(row, 0, irTextColor).colorValue(), ColorToWidgetRgb(0xFFFFFF));

    device->setValue(item("a1"), classlib::Variant::fromInt(0)); // cleared: green in the lower table
    advance(200);
    EXPECT_EQ(rowShowing(active, QStringLiteral("С1")), nullptr);
    ASSERT_NE(rowShowing(window->table(1), QStringLiteral("С1")), nullptr);
    window->ButtonKvitAllClick();
    advance(200);
    EXPECT_EQ(rowShowing(window->table(1), QStringLiteral("С1")), nullptr); // normal rows hidden
    const int before = device->callCount(QStringLiteral("ItemIO.WriteVQT"));
    window->ButtonKvitAllClick(); // nothing unacknowledged: nothing written
    EXPECT_EQ(device->callCount(QStringLiteral("ItemIO.WriteVQT")), before);
}

// No shown column is narrower than its caption or the texts its rows show: "Группа",
// designed 70 pixels wide, shows "Обобщённый" whole.
TEST_F(AlarmsTest, ShownColumnsFitTheirCaptionsAndTexts)
{
    TfrmAlarms general(nullptr, false);
    general.bindTo(QStringLiteral("Тревога_обобщённая"));
    processEvents();
    advance(200);
    TzovTableView *table = general.table(0);
    ASSERT_EQ(table->getDataSource()->rowCount(), 1);
    QTreeView *tree = table->widget()->treeView();
    const QFontMetrics cells = tree->fontMetrics();
    iRecordBase *row = table->getDataSource()->recordAt(0);
    ASSERT_EQ(CellValueToText(GetCellValue(row, 3, 0)), QStringLiteral("Обобщённый"));
    for (int c = 0; c < 7; ++c) {
        if (table->columnIsHidden(c))
            continue;
        SCOPED_TRACE(c);
        EXPECT_GE(table->columnWidth(c), tree->header()->sectionSizeHint(c));
        const QString text = table->widget()->viewModel()->cellText(table->widget()->rowModel()->topLevelAt(0), c);
        EXPECT_GT(table->columnWidth(c), cells.horizontalAdvance(text)) << text.toStdString();
    }
}

// A signal of 200 characters widens "Сигнал" only so far: the journal's columns still fit
// its designed width, so a click on the signal scrolls no other column out of view.
TEST_F(AlarmsTest, ALongSignalWidensItsColumnOnlySoFar)
{
    TfrmAlarms journal(nullptr, false);
    journal.bindTo(QStringLiteral("Тревога_длинная"));
    processEvents();
    advance(200);
    TzovTableView *table = journal.table(0);
    ASSERT_EQ(table->getDataSource()->rowCount(), 1);
    ASSERT_EQ(CellValueToText(GetCellValue(table->getDataSource()->recordAt(0), 4, 0)).size(), 200);
    EXPECT_GE(table->columnWidth(4), 300);
    EXPECT_LE(table->columnWidth(4), table->maxFittedWidth());
    int total = 0;
    for (int c = 0; c < 7; ++c)
        total += table->columnIsHidden(c) ? 0 : table->columnWidth(c);
    EXPECT_LE(total, 1057) << "the columns are wider than the journal: " << table->columnWidth(0) << " "
                           << table->columnWidth(1) << " " << table->columnWidth(2) << " " << table->columnWidth(3)
                           << " " << table->columnWidth(4) << " " << table->columnWidth(5) << " "
                           << table->columnWidth(6) << " cap " << table->maxFittedWidth();
}

// The work of a refresh follows what changed, not what is shown: the cells measured to fit
// the columns are those of the rows whose texts changed, none for a change of colour only.
TEST_F(AlarmsTest, ARefreshMeasuresOnlyTheRowsWhoseTextsChanged)
{
    for (const char *n : {"a1", "a2", "a3"})
        raise(n);
    advance(200);
    ASSERT_EQ(window->table(0)->getDataSource()->rowCount(), 3);
    ASSERT_EQ(window->table(1)->getDataSource()->rowCount(), 0);
    auto measured = [&] { return window->table(0)->measuredCells() + window->table(1)->measuredCells(); };
    int shownColumns = 0;
    for (int c = 0; c < 7; ++c)
        shownColumns += window->table(0)->columnIsHidden(c) ? 0 : 1;

    // a1 clears: one row new to the lower table (its state text may come in a second refresh).
    quint64 before = measured();
    int refreshes = window->refreshCount();
    device->setValue(item("a1"), classlib::Variant::fromInt(0));
    advance(200);
    ASSERT_GT(window->refreshCount(), refreshes);
    EXPECT_GE(measured() - before, quint64(shownColumns));
    EXPECT_LE(measured() - before, quint64(2 * shownColumns));

    // a2 acknowledged: red to white, no text changes, nothing measured; of the rows the
    // refresh wrote again only a2's (its time) is read again by the view.
    before = measured();
    refreshes = window->refreshCount();
    const treetable::ViewModel *view = window->table(0)->widget()->viewModel();
    const quint64 reads = view->sortValueReads();
    alias->WriteToTag(item("a2"), classlib::Variant::fromInt(4, classlib::VT_I4), true, 0xC0);
    advance(200);
    ASSERT_GT(window->refreshCount(), refreshes);
    EXPECT_EQ(measured(), before);
    EXPECT_LE(view->sortValueReads() - reads, 1u);
}

TEST_F(AlarmsTest, BurstOfChangesGivesOneRefresh)
{
    const int before = window->refreshCount();
    for (int i = 0; i < 100; ++i)
        device->setValue(item(i % 2 ? "a1" : "a2"), classlib::Variant::fromInt(i % 3 == 0 ? 1 : 0));
    clock.advance(200);
    device->tick();
    // Every change is delivered before the queued refresh runs.
    processEvents();
    alias->ListTimer()->CheckAllExecute();
    processEvents();
    EXPECT_EQ(window->refreshCount() - before, 1);
    EXPECT_FALSE(window->refreshPending());
}

// The row the operator double-clicks names the alarm that gets acknowledged, however the
// view has reordered, filtered or grouped the rows.
TEST_F(AlarmsTest, AcknowledgementReachesTheAlarmShownSortedFilteredAndGrouped)
{
    QuestionUi ui;
    classlib::services().set<classlib::UiServices>(&ui);
    TzovTableView *active = window->table(0);
    // Each target sits where a positional lookup would find another alarm.
    const std::vector<std::pair<const char *, std::function<void()>>> views = {
        {"a1", [&] { active->sortByColumn(4, 1); }},
        {"a3", [&] { active->sortByColumn(4, 1); }},
        {"a2", [&] { active->widget()->setColumnFilter(4, QStringLiteral("С2")); }},
        {"a3", [&] { active->widget()->setColumnFilter(4, QStringLiteral("С3")); }},
        {"a3",
         [&] {
             active->sortByColumn(4, 1);
             active->widget()->setTreeMode(true, 2);
             active->expandAll();
         }},
    };
    const QHash<QString, QString> signalOf = {{"a1", "С1"}, {"a2", "С2"}, {"a3", "С3"}};
    for (size_t v = 0; v < views.size(); ++v) {
        active->filterReset();
        active->widget()->setTreeMode(false);
        active->sortByColumn(0, 1);
        for (const char *n : {"a1", "a2", "a3"}) {
            device->setValue(item(n), classlib::Variant::fromInt(0));
            raise(n);
        }
        advance(200);
        ASSERT_EQ(active->getDataSource()->rowCount(), 3);
        views[v].second();
        const QString target = QString::fromUtf8(views[v].first);
        iRecordBase *row = rowShowing(active, signalOf.value(target));
        ASSERT_NE(row, nullptr) << v;
        bool process = true;
        window->zovTableViewNANotKvitedItemDoubleClick(active, row, process);
        for (const char *n : {"a1", "a2", "a3"})
            EXPECT_EQ(unacknowledged(n), target != QLatin1String(n)) << v << " " << n;
    }
    // A group row acknowledges nothing.
    std::vector<iRecordBase *> rows = viewRows(active);
    ASSERT_FALSE(rows.empty());
    ASSERT_TRUE(active->widget()->viewModel()->isGroupRecord(rows.front()));
    bool process = true;
    const int questions = ui.questions;
    window->zovTableViewNANotKvitedItemDoubleClick(active, rows.front(), process);
    EXPECT_EQ(ui.questions, questions);
}

// The question is asked on one occurrence of one alarm as the table shows it. A refresh
// while it is open cancels the acknowledgement, whatever changed: the named alarm back to
// normal, cleared and raised again (an occurrence the operator never saw), its quality, or
// another alarm; the operator is told why and nothing is written. Without a refresh "Да"
// acknowledges the named alarm.
TEST_F(AlarmsTest, ARefreshUnderTheQuestionCancelsTheAcknowledgementAndSaysWhy)
{
    QuestionUi ui;
    classlib::services().set<classlib::UiServices>(&ui);
    TzovTableView *active = window->table(0);
    const QString cancelled = QStringLiteral("Квитирование отменено: журнал обновился, повторите");
    struct Case {
        const char *what;
        std::function<void()> meanwhile;
        bool acknowledged;
    };
    const Case cases[] = {
        {"nothing changes", [] {}, true},
        {"the alarm goes back to normal", [&] { device->setValue(item("a1"), classlib::Variant::fromInt(0)); }, false},
        {"the alarm clears and rises again",
         [&] {
             device->setValue(item("a1"), classlib::Variant::fromInt(0));
             advance(30000);
             raise("a1");
         },
         false},
        {"the alarm's quality changes", [&] { device->setQuality(item("a1"), 0x41 | 0x100); }, false},
        {"another alarm rises", [&] { raise("a2"); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const char *n : {"a1", "a2"}) {
            device->setValue(item(n), classlib::Variant::fromInt(0));
            alias->WriteToTag(item(n), classlib::Variant::fromInt(4, classlib::VT_I4), true, 0xC0);
        }
        advance(200);
        raise("a1");
        advance(200);
        iRecordBase *row = rowShowing(active, QStringLiteral("С1"));
        ASSERT_NE(row, nullptr);
        opcda::ItemValue asked;
        device->readValue(item("a1"), asked);
        ui.questions = 0;
        ui.texts.clear();
        int writes = 0;
        ui.duringQuestion = [&] {
            if (ui.questions > 1)
                return;
            c.meanwhile();
            advance(200); // the queued refresh runs under the open question
            writes = device->callCount(QStringLiteral("ItemIO.WriteVQT"));
        };
        bool process = true;
        window->zovTableViewNANotKvitedItemDoubleClick(active, row, process);
        ASSERT_GE(ui.texts.size(), 1);
        EXPECT_TRUE(ui.texts[0].contains(QStringLiteral("С1"))) << ui.texts[0].toStdString();
        if (c.acknowledged) {
            EXPECT_FALSE(unacknowledged("a1"));
            EXPECT_EQ(ui.questions, 1);
            continue;
        }
        EXPECT_EQ(device->callCount(QStringLiteral("ItemIO.WriteVQT")), writes);
        EXPECT_TRUE(unacknowledged("a1"));
        ASSERT_EQ(ui.texts.size(), 2);
        EXPECT_EQ(ui.texts[1], cancelled);
    }
    EXPECT_TRUE(unacknowledged("a2")); // no other alarm is acknowledged in its place
}

// A lost connection clears the journal: a question or a menu left open names its alarm as
// the row showed it, not by the server's item, and says that the connection was lost.
TEST_F(AlarmsTest, ALostConnectionUnderAQuestionOrAMenuIsToldWithTheAlarmsName)
{
    QuestionUi ui;
    classlib::services().set<classlib::UiServices>(&ui);
    raise("a1");
    advance(200);
    TzovTableView *active = window->table(0);
    iRecordBase *row = rowShowing(active, QStringLiteral("С1"));
    ASSERT_NE(row, nullptr);
    const TzovTableView::MenuSubject subject = active->subjectOf(row);
    ui.duringQuestion = [&] {
        if (ui.questions > 1)
            return;
        device->requestShutdown(QStringLiteral("обновление"));
        advance(200);
    };
    bool process = true;
    window->zovTableViewNANotKvitedItemDoubleClick(active, row, process);
    ASSERT_EQ(ui.texts.size(), 2);
    EXPECT_TRUE(ui.texts[1].startsWith(QStringLiteral("Квитирование отменено: журнал обновился, повторите")));
    EXPECT_TRUE(ui.texts[1].contains(QStringLiteral("Нет связи с OPC сервером"))) << ui.texts[1].toStdString();

    ui.duringQuestion = {};
    window->menuCommand(active, subject, 33);
    ASSERT_EQ(ui.texts.size(), 3);
    const QString told = ui.texts[2];
    EXPECT_TRUE(told.contains(QStringLiteral("уже ушла из журнала"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("ПС\\Ф-1\\Защита\\С1"))) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("List"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("Нет связи с OPC сервером"))) << told.toStdString();
}

TEST_F(AlarmsTest, RepairCommandGoesToTheSelectedAlarmsOnly)
{
    QuestionUi ui;
    classlib::services().set<classlib::UiServices>(&ui);
    raise("a1");
    raise("a2");
    advance(200);
    TzovTableView *active = window->table(0);
    active->sortByColumn(4, 1);
    iRecordBase *row = rowShowing(active, QStringLiteral("С1"));
    ASSERT_NE(row, nullptr);
    active->widget()->treeView()->selectionModel()->select(active->widget()->viewModel()->indexOfRecord(row),
                                                           QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
    ASSERT_EQ(active->selectedItems().size(), 1u);
    window->menuCommand(active, active->subjectOf(row), 33);
    opcda::ItemValue v1, v2;
    device->readValue(item("a1"), v1);
    device->readValue(item("a2"), v2);
    EXPECT_EQ(v1.value.toInt64(), 2);
    EXPECT_EQ(v2.value.toInt64(), 1);
}

// A live alarm put into repair or service leaves every workstation's sight: Enter, Esc and the
// frame's close on the question answer "Нет" and the alarm stays as it was, in the alarm journal
// and in the generalised-signals journal alike.
TEST_F(AlarmsTest, RepairAndServiceQuestionsAnswerNoToAStrayKeyOrTheFramesClose)
{
    auto key = [](int code) {
        return [code](QMessageBox &box) {
            QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
            QCoreApplication::sendEvent(box.focusWidget() ? box.focusWidget() : &box, &press);
        };
    };
    const struct {
        const char *name;
        std::function<void(QMessageBox &)> hand;
    } hands[] = {
        {"Return", key(Qt::Key_Return)},
        {"Enter", key(Qt::Key_Enter)},
        {"Esc", key(Qt::Key_Escape)},
        {"the frame's close", [](QMessageBox &box) { box.close(); }},
    };
    TfrmAlarms generalised(nullptr, true);
    generalised.CheckBoxHideNorm->setChecked(true);
    generalised.CheckBoxSingleTable->setChecked(false);
    generalised.bindTo(Branch);
    StrayHandUi ui;
    classlib::services().set<classlib::UiServices>(&ui);
    raise("a1");
    advance(200);
    for (TfrmAlarms *journal : {window.get(), &generalised}) {
        for (const int entry : {33, 34}) {
            for (const auto &h : hands) {
                SCOPED_TRACE(testing::Message() << (journal == window.get() ? "alarm journal" : "generalised")
                                                << ", entry " << entry << ", " << h.name);
                TzovTableView *active = journal->table(0);
                iRecordBase *row = rowShowing(active, QStringLiteral("С1"));
                ASSERT_NE(row, nullptr);
                active->widget()->treeView()->selectionModel()->select(
                    active->widget()->viewModel()->indexOfRecord(row),
                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                ui.asked.clear();
                ui.hand = h.hand;
                const int writes = device->callCount(QStringLiteral("ItemIO.WriteVQT"));
                journal->menuCommand(active, active->subjectOf(row), entry);
                ASSERT_EQ(ui.asked.size(), 1);
                EXPECT_EQ(ui.asked.first(), classlib::Buttons::YesNoDefaultNo);
                EXPECT_EQ(device->callCount(QStringLiteral("ItemIO.WriteVQT")), writes);
                opcda::ItemValue v;
                device->readValue(item("a1"), v);
                EXPECT_EQ(v.value.toInt64(), 1) << "the alarm was taken out of sight";
            }
        }
    }
}

// The alarms are those selected when the command is chosen; one that has left the journal
// by the answer gets nothing, and the operator is told.
TEST_F(AlarmsTest, RepairCommandActsOnTheAlarmSelectedWhenChosen)
{
    raise("a1");
    advance(200);
    TzovTableView *active = window->table(0);
    iRecordBase *row = rowShowing(active, QStringLiteral("С1"));
    ASSERT_NE(row, nullptr);
    active->widget()->treeView()->selectionModel()->select(active->widget()->viewModel()->indexOfRecord(row),
                                                           QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
    QuestionUi ui;
    classlib::services().set<classlib::UiServices>(&ui);
    QStringList told;
    ui.duringQuestion = [&] {
        if (ui.questions > 1)
            return;
        // a1 clears (and is acknowledged) while a2 comes up in the row a1 had.
        device->setValue(item("a1"), classlib::Variant::fromInt(0));
        alias->WriteToTag(item("a1"), classlib::Variant::fromInt(4, classlib::VT_I4), true, 0xC0);
        raise("a2");
        advance(200);
        ASSERT_EQ(active->getDataSource()->rowCount(), 1);
        ASSERT_EQ(CellValueToText(GetCellValue(row, 4, 0)), QStringLiteral("С2"));
        EXPECT_TRUE(active->selectedItems().empty()); // the selected alarm has gone
    };
    window->menuCommand(active, active->subjectOf(row), 33);
    opcda::ItemValue v1, v2;
    device->readValue(item("a1"), v1);
    device->readValue(item("a2"), v2);
    EXPECT_EQ(v1.value.toInt64(), 0);
    EXPECT_EQ(v2.value.toInt64(), 1); // not put into repair
    EXPECT_EQ(ui.questions, 2);       // the question, then what became of the command
}

// "Вывести в ремонт" acts only on what its question showed: an alarm that changed while the
// question was open (cleared and raised again) gets nothing, the others get the command, and
// the operator is told which alarm was left out.
TEST_F(AlarmsTest, RepairSkipsAnAlarmThatChangedUnderItsQuestion)
{
    raise("a1");
    raise("a2");
    advance(200);
    TzovTableView *active = window->table(0);
    QuestionUi ui;
    classlib::services().set<classlib::UiServices>(&ui);
    ui.duringQuestion = [&] {
        if (ui.questions > 1)
            return;
        device->setValue(item("a1"), classlib::Variant::fromInt(0));
        advance(30000);
        raise("a1");
        advance(200);
    };
    TzovTableView::MenuSubject subject;
    subject.row = item("a1");
    subject.selection = QStringList{item("a1"), item("a2")};
    window->menuCommand(active, subject, 33);
    opcda::ItemValue v1, v2;
    device->readValue(item("a1"), v1);
    device->readValue(item("a2"), v2);
    EXPECT_EQ(v1.value.toInt64(), 1); // not put into repair
    EXPECT_EQ(v2.value.toInt64(), 2);
    ASSERT_EQ(ui.texts.size(), 2);
    EXPECT_TRUE(ui.texts[1].contains(QStringLiteral("изменилась"))) << ui.texts[1].toStdString();
    EXPECT_TRUE(ui.texts[1].contains(QStringLiteral("С1")));
    EXPECT_FALSE(ui.texts[1].contains(QStringLiteral("С2")));
}

// What the menu was opened on is what a command acts on: an alarm that clears and rises again
// while its menu is open is a new occurrence the operator never saw, and gets nothing.
TEST_F(AlarmsTest, ACommandSkipsAnAlarmThatChangedWhileItsMenuWasOpen)
{
    QuestionUi ui;
    classlib::services().set<classlib::UiServices>(&ui);
    TzovTableView *active = window->table(0);
    raise("a1");
    advance(200);
    iRecordBase *row = rowShowing(active, QStringLiteral("С1"));
    ASSERT_NE(row, nullptr);
    active->widget()->treeView()->selectionModel()->select(active->widget()->viewModel()->indexOfRecord(row),
                                                           QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
    std::unique_ptr<QMenu> menu(active->widget()->buildContextMenu(row, 0));
    device->setValue(item("a1"), classlib::Variant::fromInt(0));
    advance(30000);
    raise("a1");
    advance(200);
    const int writes = device->callCount(QStringLiteral("ItemIO.WriteVQT"));
    QAction *entry = testenv::menuEntry(menu.get(), QStringLiteral("Вывести в ремонт"));
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    // The entry's work runs once the menu is done with the click.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(device->callCount(QStringLiteral("ItemIO.WriteVQT")), writes);
    opcda::ItemValue v;
    device->readValue(item("a1"), v);
    EXPECT_EQ(v.value.toInt64(), 1); // not put into repair
    ASSERT_FALSE(ui.texts.isEmpty());
    EXPECT_TRUE(ui.texts.last().contains(QStringLiteral("изменилась"))) << ui.texts.last().toStdString();
    EXPECT_TRUE(ui.texts.last().contains(QStringLiteral("С1")));
}

// A context menu names the alarms it was opened on: a refresh while it is open refills its
// row and the selected row with another alarm, and the entry still acts on the right-clicked
// one, which the question names; one that has left the journal by the choice gets nothing,
// and the operator is told. Menu entries go through the table's own menu.
TEST_F(AlarmsTest, ContextMenuHeldOpenAcrossARefreshActsOnTheRightClickedAlarm)
{
    QuestionUi ui;
    classlib::services().set<classlib::UiServices>(&ui);
    TzovTableView *active = window->table(0);
    auto openMenuOn = [&](const QString &signal) {
        iRecordBase *row = rowShowing(active, signal);
        EXPECT_NE(row, nullptr);
        active->widget()->treeView()->selectionModel()->select(active->widget()->viewModel()->indexOfRecord(row),
                                                               QItemSelectionModel::ClearAndSelect |
                                                                   QItemSelectionModel::Rows);
        return std::unique_ptr<QMenu>(active->widget()->buildContextMenu(row, 0));
    };
    auto choose = [](QMenu *menu, const QString &caption) {
        QAction *entry = testenv::menuEntry(menu, caption);
        ASSERT_NE(entry, nullptr) << caption.toStdString();
        entry->trigger();
        // The entry's work runs once the menu is done with the click.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    };
    auto value = [&](const char *name) {
        opcda::ItemValue v;
        device->readValue(item(name), v);
        return v.value.toInt64();
    };

    // a2 is right-clicked; a1, earlier in the branch, comes up and takes a2's row.
    raise("a2");
    advance(200);
    iRecordBase *clicked = rowShowing(active, QStringLiteral("С2"));
    std::unique_ptr<QMenu> menu = openMenuOn(QStringLiteral("С2"));
    raise("a1");
    advance(200);
    ASSERT_EQ(active->getDataSource()->rowCount(), 2);
    ASSERT_EQ(CellValueToText(GetCellValue(clicked, 4, 0)), QStringLiteral("С1")); // the row object was refilled
    // The selection stays on the alarm, not on the row object.
    ASSERT_EQ(active->selectedItems().size(), 1u);
    EXPECT_EQ(CellValueToText(GetCellValue(active->selectedItems().at(0), 4, 0)), QStringLiteral("С2"));
    choose(menu.get(), QStringLiteral("Вывести в ремонт"));
    EXPECT_EQ(value("a2"), 2);
    EXPECT_EQ(value("a1"), 1);
    ASSERT_EQ(ui.questions, 1);
    EXPECT_TRUE(ui.texts[0].contains(QStringLiteral("Ф-2\\Защита\\С2"))) << ui.texts[0].toStdString();

    // The alarm clears and is acknowledged while its menu is open: nothing is written, and
    // the operator is told which alarm it was.
    menu = openMenuOn(QStringLiteral("С1"));
    device->setValue(item("a1"), classlib::Variant::fromInt(0));
    alias->WriteToTag(item("a1"), classlib::Variant::fromInt(4, classlib::VT_I4), true, 0xC0);
    advance(200);
    const int writes = device->callCount(QStringLiteral("ItemIO.WriteVQT"));
    choose(menu.get(), QStringLiteral("Поставить на обслуживание"));
    EXPECT_EQ(device->callCount(QStringLiteral("ItemIO.WriteVQT")), writes);
    EXPECT_EQ(value("a1"), 0);
    ASSERT_EQ(ui.questions, 2); // no question: the operator is told at once
    EXPECT_TRUE(ui.texts[1].contains(QStringLiteral("ушла из журнала"))) << ui.texts[1].toStdString();
    EXPECT_TRUE(ui.texts[1].contains(QStringLiteral("С1")));
    // "Информация..." on the gone alarm says so too, and shows nothing of another alarm.
    raise("a3");
    advance(200);
    menu = openMenuOn(QStringLiteral("С3"));
    device->setValue(item("a3"), classlib::Variant::fromInt(0));
    alias->WriteToTag(item("a3"), classlib::Variant::fromInt(4, classlib::VT_I4), true, 0xC0);
    advance(200);
    choose(menu.get(), QStringLiteral("Информация..."));
    ASSERT_EQ(ui.questions, 3);
    EXPECT_TRUE(ui.texts[2].contains(QStringLiteral("ушла из журнала")));
    EXPECT_TRUE(ui.texts[2].contains(QStringLiteral("С3")));
}

// A journal window larger than the screen's work area is made to fit it, frame included,
// before it shows: no part of it, its buttons and bottom edge included, is off the screen.
TEST_F(AlarmsTest, TheJournalWindowFitsTheWorkArea)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_LT(area.width(), 1057 + 8) << "the test needs a screen smaller than the journal's designed size";
    window->show();
    processEvents();
    EXPECT_TRUE(area.contains(window->frameGeometry()))
        << window->frameGeometry().x() << "," << window->frameGeometry().y() << " " << window->frameGeometry().width()
        << "x" << window->frameGeometry().height();
}

// An alarm whose state text item the server does not know still counts as delivered: the
// journal shows the others, and the alarm itself with what is known of it.
TEST_F(StationTest, AlarmWithoutItsTextItemDoesNotFreezeTheJournal)
{
    device->faults().addItemErrors.insert(item("a2") + QStringLiteral("\\Сигнал"), opcda::OPC_E_UNKNOWNITEMID);
    device->setValue(item("a1"), classlib::Variant::fromInt(1));
    device->setValue(item("a2"), classlib::Variant::fromInt(1));
    TfrmAlarms window(nullptr, false);
    window.CheckBoxHideNorm->setChecked(false);
    window.CheckBoxSingleTable->setChecked(false);
    window.bindTo(Branch);
    processEvents();
    advance(200);
    TzovTableView *active = window.table(0);
    iRecordBase *complete = rowShowing(active, QStringLiteral("С1"));
    iRecordBase *textless = rowShowing(active, QStringLiteral("С2"));
    ASSERT_NE(complete, nullptr);
    ASSERT_NE(textless, nullptr);
    EXPECT_EQ(CellValueToText(GetCellValue(complete, 6, 0)), QStringLiteral("Тревога"));
    EXPECT_EQ(CellValueToText(GetCellValue(textless, 6, 0)), QString());
    EXPECT_EQ(window.table(1)->getDataSource()->rowCount(), 2); // a3 and a4, normal and shown
    // Later changes keep reaching the tables.
    device->setValue(item("a3"), classlib::Variant::fromInt(1));
    advance(200);
    EXPECT_NE(rowShowing(active, QStringLiteral("С3")), nullptr);
    EXPECT_EQ(window.table(1)->getDataSource()->rowCount(), 1);
}

// The journal is drawn in the metric-compatible Tahoma; the time column shows the whole time
// with its milliseconds, and "Печать..." of the generalised journal stands where "Квит.
// страницу" stands in this one.
TEST_F(AlarmsTest, TimeIsShownWholeAndPrintTakesThePlaceOfAcknowledgePage)
{
    raise("a1");
    advance(200);
    window->show();
    processEvents();
    QTreeView *tree = window->table(0)->widget()->treeView();
    EXPECT_EQ(QFontInfo(tree->font()).family(), QStringLiteral("Tahoma"));
    EXPECT_TRUE(QFontInfo(tree->font()).exactMatch());
    ASSERT_EQ(window->table(0)->getDataSource()->rowCount(), 1);
    EXPECT_LE(static_cast<QAbstractItemView *>(tree)->sizeHintForColumn(0), tree->columnWidth(0));
    EXPECT_GE(tree->columnWidth(0), 140);

    std::unique_ptr<TfrmAlarms> general(ShowGeneralizedSignals(nullptr));
    general->show();
    processEvents();
    EXPECT_EQ(general->ButtonPrint->mapTo(general.get(), QPoint()),
              window->ButtonKvitPage->mapTo(window.get(), QPoint()));
}

// The window takes the operator's view choices from the settings file and writes them back
// when it goes; with one table every shown row is in the upper table.
TEST_F(AlarmsTest, ViewSettingsAreAppliedAndSavedAndOneTableTakesEveryRow)
{
    window.reset();
    const QString path = alarmViewConfigPath();
    ASSERT_TRUE(saveAlarmViewSettings(path, {true, false}));
    window = std::make_unique<TfrmAlarms>(nullptr, false);
    EXPECT_TRUE(window->CheckBoxSingleTable->isChecked());
    EXPECT_FALSE(window->CheckBoxHideNorm->isChecked());
    EXPECT_TRUE(window->Panel3->text().isEmpty());
    EXPECT_TRUE(window->PanelNotKvit->isHidden());
    window->bindTo(Branch);
    processEvents();
    raise("a1");
    advance(200);
    // a1 active, a2 to a4 normal and shown since "Скрыть норму" is off: all in table 0.
    EXPECT_EQ(window->table(0)->getDataSource()->rowCount(), 4);
    EXPECT_EQ(window->table(1)->getDataSource()->rowCount(), 0);

    window->CheckBoxSingleTable->setChecked(false);
    window->CheckBoxSingleTableClick();
    processEvents();
    EXPECT_EQ(window->table(0)->getDataSource()->rowCount(), 1);
    EXPECT_EQ(window->table(1)->getDataSource()->rowCount(), 3);
    EXPECT_EQ(window->Panel3->text(), QStringLiteral("Активные тревоги"));
    window.reset();
    AlarmViewSettings saved{true, true};
    ASSERT_TRUE(loadAlarmViewSettings(path, saved));
    EXPECT_FALSE(saved.singleTable);
    EXPECT_FALSE(saved.hideNorm);
    QFile::remove(path);
}

TEST(AlarmComposition, FormulaTypeGivesTheDisplayMode)
{
    const std::pair<int, int> cases[] = {{4, 3}, {9, 4}, {13, 4}, {30, 2}, {0, 1}, {1, 1}, {31, 1}, {-4, 1}};
    for (const auto &[type, mode] : cases)
        EXPECT_EQ(CompositionDisplayMode(type), mode) << type;
}

namespace {

// The station model with one generalised signal whose full name is the display text of the
// rows of a1 (server type 1: with the substation) and one plain signal for a2.
class ModelAlarmsTest : public AlarmsTest {
protected:
    void SetUp() override
    {
        AlarmsTest::SetUp();
        addSignal(10, QStringLiteral("ПС\\Ф-1\\Защита\\С1"), true);
        addSignal(11, QStringLiteral("ПС\\Ф-2\\Защита\\С2"), false);
    }
    void TearDown() override
    {
        delete ShowGeneralizedSignals(nullptr);
        delete frmSignalInfo.data();
        AlarmsTest::TearDown();
    }
    static void addSignal(qint32 number, const QString &fullName, bool general)
    {
        // Taken out, added to and put back: swapping keeps every record where it is.
        model::ModelTableSet tables;
        model::SwapModelTables(tables);
        model::stSignal &s = tables.signalList[number];
        s.GlobalNo = number;
        s.FullName = fullName;
        s.IsGeneral = general;
        tables.names[fullName] = &s;
        model::SwapModelTables(tables);
    }
    static bool offers(TzovTableView *table, iRecordBase *row, const QString &caption)
    {
        std::unique_ptr<QMenu> menu(table->widget()->buildContextMenu(row, 0));
        for (QAction *a : menu->actions()) {
            if (a->text() == caption && a->isVisible())
                return true;
        }
        return false;
    }
};

} // namespace

// A click offers "Состав сигнала..." only on a generalised signal of the model; the entry
// opens the one generalised-signals journal with the formula read from the server, and its
// row of that signal becomes current.
TEST_F(ModelAlarmsTest, CompositionOfAGeneralisedSignalOpensTheGeneralisedJournal)
{
    raise("a1");
    raise("a2");
    advance(200);
    TzovTableView *active = window->table(0);
    iRecordBase *general = rowShowing(active, QStringLiteral("С1"));
    iRecordBase *plain = rowShowing(active, QStringLiteral("С2"));
    ASSERT_TRUE(general && plain);
    const QString entry = QStringLiteral("Состав сигнала...");
    window->TableViewOnItemClick(active, plain);
    EXPECT_FALSE(offers(active, plain, entry));
    window->TableViewOnItemClick(active, general);
    EXPECT_TRUE(offers(active, general, entry));
    EXPECT_TRUE(offers(window->table(1), general, entry));
    window->menuCommand(active, active->subjectOf(plain), 37); // not general: still nothing shown
    window->menuCommand(active, active->subjectOf(general), 37);
    TfrmAlarms *journal = ShowGeneralizedSignals(nullptr);
    ASSERT_NE(journal, nullptr);
    EXPECT_NE(journal, window.get());
    EXPECT_EQ(journal->objectName(), QStringLiteral("frmGeneralizedSignals"));
    EXPECT_TRUE(journal->isVisible());
    EXPECT_EQ(journal->windowTitle(), QStringLiteral("Журнал сводных сигналов"));
    EXPECT_TRUE(journal->ButtonKvitAll->isHidden());
    EXPECT_FALSE(journal->ButtonPrint->isHidden());
    ASSERT_NE(journal->ExprDisplay1, nullptr);
    EXPECT_EQ(journal->compositionName(), QStringLiteral("ПС\\Ф-1\\Защита\\С1"));
    // "4и3": a label for each signal of the formula.
    EXPECT_EQ(journal->ExprDisplay1->signalLabels().size(), 2);
    EXPECT_FALSE(journal->ExprDisplay1->isCompact());

    // The journal's own row of the signal becomes current once its rows are there.
    advance(200);
    iRecordBase *own = rowShowing(journal->table(0), QStringLiteral("С1"));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(journal->table(0)->currentItem(), own);
    // Re-choosing the row after a refresh reads nothing; a click on a row shows its formula.
    journal->ExprDisplay1->SetExpression(QString(), QString(), 1);
    journal->refresh();
    EXPECT_EQ(journal->table(0)->currentItem(), own);
    EXPECT_EQ(journal->ExprDisplay1->signalLabels().size(), 0);
    journal->TableViewOnItemClick(journal->table(0), own);
    EXPECT_EQ(journal->ExprDisplay1->signalLabels().size(), 2);
    EXPECT_EQ(window->ExprDisplay1, nullptr); // the plain journal has no display
    // Closing hides the one window; the next call gives it again.
    journal->close();
    EXPECT_FALSE(journal->isVisible());
    EXPECT_EQ(ShowGeneralizedSignals(nullptr), journal);
}

// "Информация..." opens the one information window for a signal of the model; a row that is
// no signal of the model gets the box about the bad data, naming the alarm's item.
TEST_F(ModelAlarmsTest, InformationShowsTheModelSignalOrSaysTheRowIsUnknown)
{
    raise("a1");
    raise("a3");
    advance(200);
    TzovTableView *active = window->table(0);
    iRecordBase *known = rowShowing(active, QStringLiteral("С1"));
    iRecordBase *unknown = rowShowing(active, QStringLiteral("С3"));
    ASSERT_TRUE(known && unknown);
    testenv::recorder().clear();
    window->menuCommand(active, active->subjectOf(known), 38);
    ASSERT_TRUE(frmSignalInfo);
    EXPECT_TRUE(frmSignalInfo->isVisible());
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
    window->menuCommand(active, active->subjectOf(unknown), 38);
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_EQ(testenv::recorder().records()[0].caption, QStringLiteral("Инфо о сигнале"));
    EXPECT_EQ(testenv::recorder().records()[0].messageKind, classlib::MessageKind::Error);
    EXPECT_TRUE(testenv::recorder().records()[0].text.startsWith(QStringLiteral("Некоректные данные о сигнале.\n\n")));
    EXPECT_TRUE(testenv::recorder().records()[0].text.contains(item("a3")));
    // While the information window is open a click on a row runs the entry for it.
    window->TableViewOnItemClick(active, unknown);
    EXPECT_EQ(testenv::recorder().records().size(), 2);
}

// The row above the tables: the choices and buttons in their order and sizes, none over the
// next; the tables' panel keeps room for both captions and some rows.
TEST_F(AlarmsTest, TheTopRowAndTheTablesPanelKeepTheirPlaces)
{
    window->show();
    processEvents();
    EXPECT_EQ(window->Panel1->height(), 46);
    const QList<QWidget *> row{window->CheckBoxSingleTable, window->CheckBoxHideNorm, window->ButtonKvitAll,
                               window->ButtonKvitPage, window->ButtonPrint};
    for (int i = 0; i + 1 < row.size(); ++i)
        EXPECT_LT(row[i]->geometry().right(), row[i + 1]->x()) << i;
    for (QWidget *w : row)
        EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString();
    EXPECT_EQ(window->CheckBoxSingleTable->pos(), QPoint(8, 15));
    EXPECT_GE(window->ButtonKvitAll->x(), 250);
    EXPECT_EQ(window->ButtonKvitPage->x() - window->ButtonKvitAll->x(), 140);
    EXPECT_EQ(window->ButtonPrint->x() - window->ButtonKvitAll->x(), 284);
    for (QPushButton *b : {window->ButtonKvitAll, window->ButtonKvitPage, window->ButtonPrint})
        EXPECT_EQ(b->geometry(), QRect(b->x(), 5, 125, 37));
    EXPECT_EQ(window->TabelPanel->minimumHeight(), 24 + 24 + 160);
    EXPECT_EQ(window->TabelPanel->handleWidth(), 3);
    EXPECT_FALSE(window->TabelPanel->childrenCollapsible());
}

// The active alarms keep their caption and 80 pixels of rows however the bar or the window
// is moved; above that the operator's choice stands.
TEST_F(AlarmsTest, TheActiveAlarmsKeepTheirLeastHeight)
{
    window->resize(900, 600);
    window->show();
    processEvents();
    QSplitter *tables = window->TabelPanel;
    EXPECT_EQ(window->PanelKvit->minimumHeight(), 24 + 80);
    const int total = tables->sizes().value(0) + tables->sizes().value(1);
    struct Case {
        int upper, expected;
    };
    for (const Case &c : {Case{20, 104}, Case{103, 104}, Case{150, 150}, Case{300, 300}}) {
        tables->setSizes({c.upper, total - c.upper});
        processEvents();
        EXPECT_EQ(tables->sizes().value(0), c.expected) << c.upper;
    }
    // A lower window takes the room from the inactive alarms, not from the active ones.
    tables->setSizes({110, total - 110});
    window->resize(900, 300);
    processEvents();
    EXPECT_GE(window->PanelKvit->height(), 104);
}

// Back from tree mode, a row's own children are open again; going into tree mode leaves
// them as they are.
TEST_F(AlarmsTest, LeavingTreeModeOpensEachRowsChildren)
{
    TzovTableView *table = window->table(0);
    DVclDataSource *source = table->getDataSource();
    iRecordBase *parent = source->addRow();
    iRecordBase *child = source->addRow(parent);
    iRecordBase *grandchild = source->addRow(child);
    table->setItemExpanded(parent, false);
    table->setItemExpanded(child, false);
    table->widget()->setTreeMode(true, 2);
    EXPECT_FALSE(table->isItemExpanded(parent));
    table->widget()->setTreeMode(false);
    EXPECT_TRUE(table->isItemExpanded(parent));
    EXPECT_TRUE(table->isItemExpanded(child));
    EXPECT_FALSE(table->isItemExpanded(grandchild));
    source->clear();
}

// The composition panel starts at 42 % of the window and moves with the bar.
TEST_F(AlarmsTest, TheCompositionPanelStartsAtItsShareAndFollowsTheBar)
{
    std::unique_ptr<TfrmAlarms> general(ShowGeneralizedSignals(nullptr));
    general->show();
    processEvents();
    const int share = int(general->width() * 0.42);
    EXPECT_NEAR(general->panelInfo->width(), share, general->cxSplitter1->handleWidth() + 1);
    EXPECT_LT(general->panelInfo->minimumWidth(), share);
    EXPECT_GT(general->panelInfo->maximumWidth(), share);
    const QList<int> sizes = general->cxSplitter1->sizes();
    general->cxSplitter1->setSizes({sizes[0] + 100, sizes[1] - 100});
    processEvents();
    EXPECT_NEAR(general->panelInfo->width(), share - 100, general->cxSplitter1->handleWidth() + 1);
}
