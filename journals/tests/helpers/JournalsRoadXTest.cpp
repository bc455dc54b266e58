// The operator's road through the journals on a copy of the demo, in a real X server with a
// window manager (Xvfb and openbox, see journals/CMakeLists.txt): the control form and the
// journal windows of Work mode, driven through their own widgets. A context menu is held
// open across a refresh that puts another alarm into its row, and its entry still reaches
// the alarm right-clicked; the acknowledgement question left open while its alarm clears and
// rises again acknowledges nothing and says why; Enter in the rename dialog saves the typed name; an empty name is
// refused with a message. Questions go to the test's recorder, which answers as scripted.
//
// The program's end after the road: the whole program as its entry runs it, in a process of
// its own, on a copy of the demo with its own simulated server. Every journal and window is
// opened and used (a composition shown, an information window opened, a feeder renamed and
// the rename dropped), then the program is ended by the operator, SIGTERM or SIGHUP, and its
// exit code is read. A termination signal under the feeder rename dialog, with a name typed
// or with the dialog's own question up, closes it and ends the program without asking.

#include "shell/tests/WorkModeFixture.h"
#include "shell/tests/helpers/XFrame.h"

#include "journals/AlarmViewConfig.h"
#include "journals/Alarms.h"
#include "journals/CellValues.h"
#include "journals/FeederRename.h"
#include "journals/Feeders.h"
#include "journals/Journals.h"
#include "journals/TzovTableView.h"

#include "model/ui/StationModelWiring.h"
#include "model/ui/frExprDisplay.h"
#include "model/ui/uSignalInfo.h"
#include "platform/archive/AliasFile.h"
#include "platform/classlib/WidgetUiServices.h"
#include "platform/system/InstanceLock.h"
#include "platform/testing/Files.h"
#include "platform/testing/Modal.h"
#include "platform/testing/RoadSteps.h"
#include "platform/treetable/TableWidget.h"
#include "platform/treetable/ViewModel.h"
#include "shell/ControlPanel.h"
#include "shell/Entry.h"
#include "shell/ProjectWindow.h"
#include "shell/RecentProjects.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

using testenv::whenModal;

const QString kTelemechanics = QStringLiteral("Тревога_по_элементам_телемеханики\\List\\");
const QString kSummary = QStringLiteral("Сводная_тревога\\List\\");

// Types text key by key into the focused field, as the keyboard does (Cyrillic included).
void typeText(QWidget *field, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &release);
    }
}

// The view's index of the row that shows signal in column 4.
QModelIndex rowOf(TzovTableView *table, const QString &signal)
{
    treetable::ViewModel *model = table->widget()->viewModel();
    for (int r = 0; r < model->rowCount({}); ++r) {
        const QModelIndex index = model->index(r, 0, {});
        auto *row = dynamic_cast<iRecordBase *>(model->recordAt(index));
        if (row && CellValueToText(GetCellValue(row, 4, irDisplay)) == signal)
            return index;
    }
    return {};
}

class JournalsRoadTest : public WorkModeOnSimulator {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server (xvfb-run) and the xcb platform";
        installJournals();
        dir = testenv::copyTree(QStringLiteral(ULV_SOURCE_DIR "/examples/demo"),
                                testenv::makeTempDir() + QStringLiteral("/demo"));
        // The test's own simulated server stands in for the one the project names beside itself,
        // so that the test can change its values.
        ASSERT_TRUE(QFile::remove(dir + QStringLiteral("/opcsim.ini")));
        // The demo's operational log needs its archive.
        QString error;
        ASSERT_TRUE(archive::addSqliteAlias(QStringLiteral("Demo"),
                                            testenv::makeTempDir() + QStringLiteral("/archive.db"), &error))
            << error.toStdString();
        // The demo's alias names the model server; no dialog may wait for an operator.
        startWorkMode(dir, QStringLiteral("Zov.Model.1"), dir + QStringLiteral("/opc-space.xml"), [this](QDialog *d) {
            dialogs << d->windowTitle();
            return int(QDialog::Rejected);
        });
        if (HasFatalFailure())
            return;
        pump(2);
        ASSERT_TRUE(FormControl2 && FormControl2->ControlFrame);
        // Commands and renames need a logged-on operator: the demo's folders are protected.
        ASSERT_EQ(gOpcApplication->DefaultAlias()->WriteToTag(
                      QStringLiteral("Users"),
                      classlib::Variant::fromString(QStringLiteral("logon,operator,oper123,road")), false, 0),
                  0);
        pump(1);
    }
    void TearDown() override
    {
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            WorkModeOnSimulator::TearDown();
        uninstallJournals();
        QFile::remove(archive::userAliasFilePath());
    }
    TControl_Frame *panel() const { return FormControl2->ControlFrame; }
    void clickButton(QAbstractButton *b)
    {
        ASSERT_TRUE(b && b->isVisible());
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    }
    int serverInt(const QString &item)
    {
        opcda::ItemValue v;
        device->readValue(item, v);
        return int(v.value.toInt64());
    }
    QString serverText(const QString &item)
    {
        opcda::ItemValue v;
        device->readValue(item, v);
        return v.value.string();
    }
    quint16 serverQuality(const QString &item)
    {
        opcda::ItemValue v;
        device->readValue(item, v);
        return v.quality;
    }
    // The view's index of the row that shows signal in column 4.
    static QModelIndex rowShowing(TzovTableView *table, const QString &signal) { return rowOf(table, signal); }
    // A right click on a row as the mouse gives it: the press selects the row, the context
    // menu event opens the table's menu (a popup that stays open while the loop runs).
    QMenu *rightClick(TzovTableView *table, const QModelIndex &index)
    {
        QTreeView *view = table->widget()->treeView();
        const QPoint at = view->visualRect(index).center();
        QTest::mousePress(view->viewport(), Qt::RightButton, {}, at);
        QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view->viewport(), &event);
        // Acted on once on the screen: a click sent before the menu is mapped falls outside it.
        testenv::waitFor(QStringLiteral("the row's menu is up"),
                         [] { return testenv::onScreen(qobject_cast<QMenu *>(QApplication::activePopupWidget())); });
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return testenv::onScreen(menu) ? menu : nullptr;
    }
    void choose(QMenu *menu, const QString &caption)
    {
        QAction *entry = testenv::menuEntry(menu, caption);
        ASSERT_NE(entry, nullptr) << "the menu has no entry " << caption.toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    }

    QString dir;
    QStringList dialogs;
    // A menu or dialog left up past the bound is closed, naming the step: no nested loop waits
    // for an operator.
    testenv::OpenWindowWatch watch;
};

} // namespace

// One run of Work mode, as an operator's shift: the program quits once, at its end.
TEST_F(JournalsRoadTest, TheOperatorsRoadThroughTheAlarmJournalAndTheFeederRename)
{
    // "Пружина привода не заведена" of Ф-1 comes up; the journal opens from its button.
    device->setValue(kTelemechanics + QStringLiteral("18"), classlib::Variant::fromInt(1));
    pump(1);
    clickButton(panel()->BtnAlarms);
    auto *journal = qobject_cast<TfrmAlarms *>(frmAlarms.data());
    ASSERT_TRUE(journal);
    TzovTableView *active = journal->table(0);
    ASSERT_TRUE(testenv::waitFor(QStringLiteral("the alarm journal shows the spring's alarm"), [&] {
        return testenv::onScreen(journal) &&
               rowShowing(active, QStringLiteral("Пружина привода не заведена")).isValid();
    }));

    const QModelIndex spring = rowShowing(active, QStringLiteral("Пружина привода не заведена"));
    auto *clicked = dynamic_cast<iRecordBase *>(active->widget()->viewModel()->recordAt(spring));
    QMenu *menu = rightClick(active, spring);
    ASSERT_TRUE(menu);
    // Ф-2's alarm comes up while the menu is open: it is earlier in the branch and takes the
    // row the operator clicked.
    device->setValue(kTelemechanics + QStringLiteral("2"), classlib::Variant::fromInt(1));
    const int refreshes = journal->refreshCount();
    pump(1);
    ASSERT_TRUE(testenv::waitFor(QStringLiteral("the journal refreshes under the menu"),
                                 [&] { return journal->refreshCount() > refreshes; }));
    ASSERT_TRUE(menu->isVisible());
    ASSERT_EQ(CellValueToText(GetCellValue(clicked, 4, irDisplay)), QStringLiteral("Отключение от защит"));
    // The selection follows the alarm, not the refilled row.
    ASSERT_EQ(active->selectedItems().size(), 1u);
    EXPECT_EQ(CellValueToText(GetCellValue(active->selectedItems().at(0), 4, irDisplay)),
              QStringLiteral("Пружина привода не заведена"));

    testenv::recorder().clear();
    testenv::recorder().pushAnswer(classlib::Answer::Yes);
    testenv::setStep(QStringLiteral("\"Вывести в ремонт\" of the spring's alarm"));
    choose(menu, QStringLiteral("Вывести в ремонт"));
    QCoreApplication::processEvents();
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_TRUE(testenv::recorder().messageTexts().first().contains(
        QStringLiteral("Северная\\Ф-1\\Защита\\Пружина привода не заведена")))
        << testenv::recorder().messageTexts().first().toStdString();
    EXPECT_EQ(serverInt(kSummary + QStringLiteral("18")), 2); // in repair
    EXPECT_EQ(serverInt(kSummary + QStringLiteral("2")), 1);  // untouched

    // The menu of Ф-2's alarm, then the alarm clears and is acknowledged: nothing is written,
    // and the operator is told.
    pump(1);
    menu = rightClick(active, rowShowing(active, QStringLiteral("Отключение от защит")));
    ASSERT_TRUE(menu);
    device->setValue(kTelemechanics + QStringLiteral("2"), classlib::Variant::fromInt(0));
    gOpcApplication->DefaultAlias()->WriteToTag(kSummary + QStringLiteral("2"),
                                                classlib::Variant::fromInt(4, classlib::VT_I4), true, 0xC0);
    pump(1);
    ASSERT_TRUE(menu->isVisible());
    testenv::recorder().clear();
    testenv::recorder().pushAnswer(classlib::Answer::Yes);
    choose(menu, QStringLiteral("Вывести в ремонт"));
    QCoreApplication::processEvents();
    EXPECT_EQ(serverInt(kSummary + QStringLiteral("2")), 0);
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_TRUE(testenv::recorder().messageTexts().first().contains(QStringLiteral("ушла из журнала")));

    // ---- the acknowledgement question left open while Ф-2's alarm changes under it ----
    // Real boxes: the question's own loop runs the journal's refreshes, as on a workstation.
    classlib::WidgetUiServices boxes;
    classlib::services().set<classlib::UiServices>(&boxes);
    device->setValue(kTelemechanics + QStringLiteral("2"), classlib::Variant::fromInt(1));
    pump(1);
    ASSERT_TRUE(testenv::waitFor(QStringLiteral("Ф-2's alarm is back in the journal"),
                                 [&] { return rowShowing(active, QStringLiteral("Отключение от защит")).isValid(); }));
    ASSERT_TRUE(serverQuality(kSummary + QStringLiteral("2")) & 0x100);
    QTreeView *alarms = active->widget()->treeView();
    QStringList boxTexts;
    auto answer = [&](const QString &step, QMessageBox::StandardButton button, std::function<void()> meanwhile) {
        whenModal(step, [&boxTexts, button, meanwhile](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return;
            boxTexts << box->text();
            if (meanwhile)
                meanwhile();
            QAbstractButton *b = box->button(button);
            if (b)
                QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        });
    };
    // Ф-2 goes to 0 and rises again under the open question: "Да" would acknowledge an
    // occurrence the operator never saw, so the acknowledgement is cancelled, and said so.
    answer(QStringLiteral("the acknowledgement question"), QMessageBox::Yes, [&] {
        const int before = journal->refreshCount();
        device->setValue(kTelemechanics + QStringLiteral("2"), classlib::Variant::fromInt(0));
        pump(1);
        device->setValue(kTelemechanics + QStringLiteral("2"), classlib::Variant::fromInt(1));
        pump(1);
        EXPECT_TRUE(testenv::waitFor(QStringLiteral("the journal refreshes under the question"),
                                     [&] { return journal->refreshCount() > before; }));
        answer(QStringLiteral("the acknowledgement's cancellation"), QMessageBox::Ok, {});
    });
    QModelIndex f2 = rowShowing(active, QStringLiteral("Отключение от защит"));
    QTest::mouseDClick(alarms->viewport(), Qt::LeftButton, {}, alarms->visualRect(f2).center());
    ASSERT_EQ(boxTexts.size(), 2) << boxTexts.join(u'|').toStdString();
    EXPECT_TRUE(boxTexts[0].startsWith(QStringLiteral("Вы действительно хотите квитировать запись ")));
    EXPECT_TRUE(boxTexts[0].contains(QStringLiteral("Отключение от защит"))) << boxTexts[0].toStdString();
    EXPECT_EQ(boxTexts[1], QStringLiteral("Квитирование отменено: журнал обновился, повторите"));
    EXPECT_TRUE(serverQuality(kSummary + QStringLiteral("2")) & 0x100);
    // Asked again on what is shown now, and nothing changes: "Да" acknowledges it.
    boxTexts.clear();
    answer(QStringLiteral("the acknowledgement asked again"), QMessageBox::Yes, {});
    f2 = rowShowing(active, QStringLiteral("Отключение от защит"));
    QTest::mouseDClick(alarms->viewport(), Qt::LeftButton, {}, alarms->visualRect(f2).center());
    ASSERT_EQ(boxTexts.size(), 1) << boxTexts.join(u'|').toStdString();
    EXPECT_FALSE(serverQuality(kSummary + QStringLiteral("2")) & 0x100);
    classlib::services().set<classlib::UiServices>(&testenv::recorder());

    // ---- the connections list and the feeder rename ----
    testenv::recorder().clear();
    const QString feeder = QStringLiteral("Присоединения\\1");
    clickButton(panel()->BtnFeeders);
    TfrmFeeders *list = GetFeedersForm(nullptr);
    ASSERT_TRUE(list);
    TzovTableView *table = list->table();
    QTreeView *view = table->widget()->treeView();
    ASSERT_TRUE(testenv::waitFor(QStringLiteral("the connections list is filled"),
                                 [&] { return testenv::onScreen(list) && table->getDataSource()->rowCount() > 0; }));
    const QModelIndex first = table->widget()->viewModel()->index(0, 0, {});
    ASSERT_EQ(dynamic_cast<TConnData *>(table->widget()->viewModel()->recordAt(first))->ItemName, QStringLiteral("1"));

    // A double click opens the dialog; the name is typed and Enter pressed in the field.
    bool shown = false;
    whenModal(QStringLiteral("the rename dialog, a name typed and Enter"), [&](QWidget *w) {
        auto *dialog = qobject_cast<T_FeederRename *>(w);
        shown = dialog != nullptr;
        if (!dialog)
            return;
        pump(1); // the bindings fill the field with the current name
        dialog->edit_Feeder->setFocus();
        dialog->edit_Feeder->selectAll();
        QTest::keyClick(dialog->edit_Feeder, Qt::Key_Delete);
        typeText(dialog->edit_Feeder, QStringLiteral("ТП-12, ул. Лесная, 3"));
        QTest::keyClick(dialog->edit_Feeder, Qt::Key_Return);
    });
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(first).center());
    ASSERT_TRUE(shown);
    EXPECT_EQ(serverText(feeder), QStringLiteral("ТП-12, ул. Лесная, 3"));
    T_FeederRename *dialog = list->renameDialog();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), int(QDialog::Accepted));
    EXPECT_TRUE(testenv::recorder().records().isEmpty());

    // An empty name: Enter is refused with a message and the dialog stays; closing after
    // typing asks, and "Да" closes without a write.
    testenv::recorder().clear();
    testenv::recorder().pushAnswer(classlib::Answer::Ok);
    testenv::recorder().pushAnswer(classlib::Answer::Yes);
    bool stayed = false;
    dialog->setProperty("answered", false); // the one dialog, opened again
    whenModal(QStringLiteral("the rename dialog, an empty name and Enter"), [&](QWidget *w) {
        auto *d = qobject_cast<T_FeederRename *>(w);
        if (!d)
            return;
        d->edit_Feeder->setFocus();
        d->edit_Feeder->selectAll();
        QTest::keyClick(d->edit_Feeder, Qt::Key_Delete);
        QTest::keyClick(d->edit_Feeder, Qt::Key_Return);
        stayed = d->isVisible();
        QTest::mouseClick(d->btn_cancel, Qt::LeftButton, {}, d->btn_cancel->rect().center());
    });
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(first).center());
    ASSERT_TRUE(table->currentItem());
    clickButton(list->btnFeederRename);
    EXPECT_TRUE(stayed);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(serverText(feeder), QStringLiteral("ТП-12, ул. Лесная, 3"));
    const QStringList texts = testenv::recorder().messageTexts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].contains(QStringLiteral("не может быть пустым"))) << texts[0].toStdString();
    EXPECT_TRUE(texts[1].contains(QStringLiteral("не сохранено"))) << texts[1].toStdString();
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(u' ').toStdString();
}

// The feeder rename dialog opens at the same spot each time, over the connections list that
// opened it, as the window manager frames it: the second opening came 20 px lower, by the
// height of its title bar, and every later one again. The spot is the X server's (what the
// operator sees); the frame the dialog itself tells is that one too once it is up, though the
// window manager gives a window shown again in place no move (under load Qt's widget then
// kept the frame it had while the window manager had let go of it).
TEST_F(JournalsRoadTest, TheFeederRenameDialogOpensAtTheSameSpotEveryTime)
{
    clickButton(panel()->BtnFeeders);
    TfrmFeeders *list = GetFeedersForm(nullptr);
    ASSERT_TRUE(list);
    TzovTableView *table = list->table();
    QTreeView *view = table->widget()->treeView();
    ASSERT_TRUE(testenv::waitFor(QStringLiteral("the connections list is filled"),
                                 [&] { return testenv::onScreen(list) && table->getDataSource()->rowCount() > 0; }));
    const QModelIndex first = table->widget()->viewModel()->index(0, 0, {});
    QList<QRect> frames, clients, told;
    for (int opening = 1; opening <= 3; ++opening) {
        const QString step = QStringLiteral("the rename dialog, opening %1, framed").arg(opening);
        if (T_FeederRename *again = list->renameDialog())
            again->setProperty("answered", false); // the one dialog, opened again
        whenModal(step, [&](QWidget *w) {
            auto *dialog = qobject_cast<T_FeederRename *>(w);
            if (!dialog)
                return;
            // The frame on the screen, and the one the dialog tells once it agrees (or as it
            // stands when the bound ends, which is below the watch's, so the dialog is still up).
            testenv::waitFor(
                step,
                [&] {
                    const QRect frame = xframe::frameOnRoot(dialog);
                    return frame.isValid() && frame != xframe::clientOnRoot(dialog) && dialog->frameGeometry() == frame;
                },
                testenv::kStepBound / 2);
            frames << xframe::frameOnRoot(dialog);
            clients << xframe::clientOnRoot(dialog);
            told << dialog->frameGeometry();
            QTest::mouseClick(dialog->btn_cancel, Qt::LeftButton, {}, dialog->btn_cancel->rect().center());
        });
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(first).center());
        ASSERT_TRUE(testenv::waitFor(QStringLiteral("the rename dialog, opening %1, closed").arg(opening),
                                     [&] { return QApplication::activeModalWidget() == nullptr; }));
    }
    ASSERT_EQ(frames.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(QStringLiteral("opening %1").arg(i + 1).toStdString());
        EXPECT_EQ(frames[i], frames[0]);
        EXPECT_EQ(told[i], frames[i]) << "the dialog's frame is not the window manager's";
        // Over its opener: the client areas share their centre.
        const QPoint offset = clients[i].center() - list->geometry().center();
        EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
    }
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(u' ').toStdString();
}

namespace {

const QString kBlocking = QStringLiteral("Блокировка ТУ Ф-1");

void click(TzovTableView *table, const QModelIndex &index, Qt::MouseButton button = Qt::LeftButton)
{
    QTreeView *view = table->widget()->treeView();
    // Where the row is drawn: rows that came in since the view last laid itself out are laid
    // out first, or the click lands on the row that stood there before, as an operator's never
    // does on the table drawn.
    view->doItemsLayout();
    const QPoint at = view->visualRect(index).center();
    if (view->indexAt(at) != index)
        std::fprintf(stderr, "the row clicked is not at its place: %s\n", qPrintable(index.data().toString()));
    QTest::mouseClick(view->viewport(), button, {}, at);
    if (button == Qt::RightButton) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view->viewport(), &event);
    }
}

void clickButton(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

TControl_Frame *controlPanel()
{
    return FormControl2 ? FormControl2->ControlFrame : nullptr;
}

TfrmAlarms *generalizedSignals()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *journal = qobject_cast<TfrmAlarms *>(w);
            journal && journal->objectName() == QLatin1String("frmGeneralizedSignals"))
            return journal;
    return nullptr;
}

template <class T> T *modal()
{
    QWidget *w = QApplication::activeModalWidget();
    return w && w->isVisible() ? qobject_cast<T *>(w) : nullptr;
}

// The box up whose text starts so, or nullptr. Up means on the screen: a click sent while the
// window manager has not mapped the box yet is lost, and the box then waits for ever.
QMessageBox *box(const QString &text)
{
    auto *b = modal<QMessageBox>();
    const bool shown = b && b->windowHandle() && b->windowHandle()->isExposed();
    return shown && b->text().startsWith(text) ? b : nullptr;
}

void choose(const QString &caption)
{
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QAction *entry = menu ? testenv::menuEntry(menu, caption) : nullptr;
    if (!entry) {
        QStringList shown;
        if (menu)
            for (QAction *a : menu->actions())
                if (a->isVisible() && !a->isSeparator())
                    shown << a->text();
        std::fprintf(stderr, "no menu entry %s; the menu up has: %s\n", qPrintable(caption),
                     qPrintable(shown.join(QStringLiteral(" | "))));
        std::_Exit(99);
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
}

bool menuUp()
{
    return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr;
}

// Up and on the screen: a click sent before the window manager maps the menu is lost.
bool menuShown()
{
    return testenv::onScreen(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
}

using Shift = testenv::RoadSteps;
using Steps = QList<Shift::Step>;

// From the start to the feeder rename dialog up with a name typed.
Steps toTheRenameDialog()
{
    return {
        {"the workstation is loaded",
         [] {
             return FormMain && FormMain->loadOutcome() == TFormMain::LoadOutcome::Loaded && controlPanel() &&
                    FormControl2->isVisible();
         },
         [] { clickButton(controlPanel()->BtnFeeders); }},
        {"the connections list is filled",
         [] {
             TfrmFeeders *list = GetFeedersForm(nullptr);
             return list && list->isVisible() && list->table()->getDataSource()->rowCount() > 0;
         },
         [] {
             TzovTableView *table = GetFeedersForm(nullptr)->table();
             QTreeView *view = table->widget()->treeView();
             const QModelIndex first = table->widget()->viewModel()->index(0, 0, {});
             QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(first).center());
         }},
        {"the rename dialog is up", [] { return modal<T_FeederRename>() != nullptr; },
         [] {
             T_FeederRename *dialog = modal<T_FeederRename>();
             dialog->edit_Feeder->setFocus();
             dialog->edit_Feeder->selectAll();
             typeText(dialog->edit_Feeder, QStringLiteral("ТП-99, ул. Новая"));
         }},
    };
}

// Every journal and window opened and used, every dialog closed again.
Steps throughEveryWindow()
{
    Steps steps = toTheRenameDialog();
    steps += Steps{
        {"the typed name is in the field",
         [] {
             T_FeederRename *dialog = modal<T_FeederRename>();
             return dialog && dialog->edit_Feeder->text() == QStringLiteral("ТП-99, ул. Новая");
         },
         [] { clickButton(modal<T_FeederRename>()->btn_cancel); }},
        // The name typed is dropped.
        {"the rename dialog asks", [] { return box(QStringLiteral("Введённое название фидера не сохранено")); },
         [] { clickButton(box(QStringLiteral("Введённое"))->button(QMessageBox::Yes)); }},
        {"the rename dialog is closed", [] { return QApplication::activeModalWidget() == nullptr; },
         [] { clickButton(GetFeedersForm(nullptr)->Button1); }},
        {"the rename journal is up", [] { return modal<TfrmFeedersJournal>() != nullptr; },
         [] { modal<TfrmFeedersJournal>()->reject(); }},
        {"the rename journal is closed", [] { return QApplication::activeModalWidget() == nullptr; },
         [] { clickButton(controlPanel()->BtnGeneralizedSignals); }},
        {"the generalised signals show the blocking",
         [] {
             TfrmAlarms *journal = generalizedSignals();
             return journal && journal->isVisible() && rowOf(journal->table(0), kBlocking).isValid();
         },
         [] {
             TfrmAlarms *journal = generalizedSignals();
             click(journal->table(0), rowOf(journal->table(0), kBlocking));
         }},
        {"its composition is shown",
         [] {
             TExprDisplay *frame = generalizedSignals()->ExprDisplay1;
             return !frame->decisive().isEmpty() && frame->subscriptionCount() > 0;
         },
         [] {
             // "Информация..." of a row the table shows.
             TExprDisplay *frame = generalizedSignals()->ExprDisplay1;
             frame->CustomMenuItemClick({*frame->decisive().begin(), {}}, TExprDisplay::MenuInfo);
         }},
        {"the signal information window is shown", [] { return frmSignalInfo && frmSignalInfo->isVisible(); },
         [] { clickButton(controlPanel()->BtnAlarms); }},
        {"the alarm journal shows the blocking",
         [] {
             auto *journal = qobject_cast<TfrmAlarms *>(frmAlarms.data());
             return journal && journal->isVisible() && rowOf(journal->table(0), kBlocking).isValid();
         },
         [] {
             auto *journal = qobject_cast<TfrmAlarms *>(frmAlarms.data());
             click(journal->table(0), rowOf(journal->table(0), kBlocking));
             click(journal->table(0), rowOf(journal->table(0), kBlocking), Qt::RightButton);
         }},
        {"the alarm's menu is up", menuShown, [] { choose(QStringLiteral("Состав сигнала...")); }},
        {"the menu is closed", [] { return !menuUp(); },
         [] {
             auto *journal = qobject_cast<TfrmAlarms *>(frmAlarms.data());
             click(journal->table(0), rowOf(journal->table(0), kBlocking), Qt::RightButton);
         }},
        {"the alarm's menu is up again", menuShown, [] { choose(QStringLiteral("Информация...")); }},
        {"the archive's button is there", [] { return !menuUp() && FormArch; },
         [] { clickButton(controlPanel()->BtnArch); }},
        {"the archive window is up", [] { return FormArch->isVisible(); }, [] { FormArch->close(); }},
        {"the archive window is closed", [] { return !FormArch->isVisible(); }, {}},
    };
    return steps;
}

// The program on a copy of the demo, with the road and then the end given; the process ends
// with the program's exit code.
[[noreturn]] void runTheProgram(Steps steps, const std::function<void(const QString &dir)> &spoil = {})
{
    const QString dir = testenv::copyTree(QStringLiteral(ULV_SOURCE_DIR "/examples/demo"),
                                          testenv::makeTempDir() + QStringLiteral("/demo"));
    if (spoil)
        spoil(dir);
    QString error;
    if (!AddRecentProject(dir + QStringLiteral("/Demo.veskx"), &error) ||
        !archive::addSqliteAlias(QStringLiteral("Demo"), testenv::makeTempDir() + QStringLiteral("/archive.db"),
                                 &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        std::_Exit(98);
    }
    // The single-instance lock of this run alone: a workstation of the demo running
    // elsewhere on the machine does not refuse the start.
    classlib::services().state<ulvsystem::LockFolderOverride>().folder = testenv::makeTempDir();
    // The real boxes, as the operator sees them: a question that should not come waits.
    classlib::WidgetUiServices boxes;
    classlib::services().set<classlib::UiServices>(&boxes);
    steps.append({"the program ends", [] { return false; }, {}});
    const Shift shift(std::move(steps));
    installJournals();
    model::InstallStationModel();
    const int code = RunUlvenor({});
    model::UninstallStationModel();
    uninstallJournals();
    std::_Exit(code);
}

// The operator's exit, SIGTERM and SIGHUP after every journal and window was used: each
// lets go of its item tags and callbacks before the aliases go, and the program ends with 0.
TEST(JournalsRoadDeathTest, TheProgramEndsCleanlyAfterEveryJournalAndWindowWasUsed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QList<std::pair<const char *, Steps>> ends{
        {"the operator's exit",
         {{"the road is walked", [] { return true; }, [] { FormControl2->close(); }},
          {"the exit asks", [] { return box(QStringLiteral("Вы действительно хотите выйти?")); },
           [] { clickButton(box(QStringLiteral("Вы действительно"))->button(QMessageBox::Yes)); }}}},
        {"SIGTERM", {{"the road is walked", [] { return true; }, [] { std::raise(SIGTERM); }}}},
        {"SIGHUP", {{"the road is walked", [] { return true; }, [] { std::raise(SIGHUP); }}}},
    };
    for (const auto &[name, end] : ends) {
        SCOPED_TRACE(name);
        EXPECT_EXIT(runTheProgram(throughEveryWindow() + end), testing::ExitedWithCode(0), "");
    }
}

// SIGTERM under the feeder rename dialog, with a name typed or with the dialog's question
// about it up: the dialog closes as cancelled without asking, and the program ends with 0.
TEST(JournalsRoadDeathTest, ATerminationSignalUnderTheFeederRenameDialogEndsTheProgramWithoutAsking)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QList<std::pair<const char *, Steps>> unders{
        {"a name typed",
         {{"the typed name is in the field",
           [] {
               T_FeederRename *dialog = modal<T_FeederRename>();
               return dialog && !dialog->edit_Feeder->text().isEmpty();
           },
           [] { std::raise(SIGTERM); }}}},
        {"the dialog's question up",
         {{"the typed name is in the field",
           [] {
               T_FeederRename *dialog = modal<T_FeederRename>();
               return dialog && !dialog->edit_Feeder->text().isEmpty();
           },
           [] { clickButton(modal<T_FeederRename>()->btn_cancel); }},
          {"the rename dialog asks", [] { return box(QStringLiteral("Введённое название фидера не сохранено")); },
           [] { std::raise(SIGTERM); }}}},
    };
    for (const auto &[name, under] : unders) {
        SCOPED_TRACE(name);
        EXPECT_EXIT(runTheProgram(toTheRenameDialog() + under), testing::ExitedWithCode(0), "");
    }
}

// SIGTERM under a box of the load (a window file that does not read): the box closes as
// cancelled and the start ends as failed, through the exit sequence, not by the signal.
TEST(JournalsRoadDeathTest, ATerminationSignalUnderABoxOfTheLoadEndsTheStartAsFailed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Steps under{{"the load's box is up", [] { return box(QStringLiteral("Ошибка чтения из файла")); },
                       [] { std::raise(SIGTERM); }}};
    const auto cutInHalf = [](const QString &dir) {
        QFile file(dir + QStringLiteral("/Static/Feeder1"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(file.size() / 2));
    };
    EXPECT_EXIT(runTheProgram(under, cutInHalf), testing::ExitedWithCode(1), "");
}

// Two window files cut in half and SIGTERM under the first one's box: the signal cancels the
// rest of the load. No further box comes and nothing of the project is shown (either ends the
// child at once with 97); the start ends through the exit sequence with the load's code, 1.
TEST(JournalsRoadDeathTest, ATerminationSignalUnderTheLoadsFirstBoxCancelsTheRestOfTheLoad)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Anything the program shows after the signal: a box, the control form, a project window.
    class ShownAfterTheSignal : public QObject {
    protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show &&
                (qobject_cast<QMessageBox *>(watched) || qobject_cast<TFormSvg *>(watched) ||
                 (FormControl2 && watched == FormControl2.data()))) {
                auto *box = qobject_cast<QMessageBox *>(watched);
                std::fprintf(stderr, "shown after the signal: %s %s\n", watched->metaObject()->className(),
                             box ? qPrintable(box->text()) : "");
                std::_Exit(97);
            }
            return false;
        }
    };
    const Steps under{{"the load's first box is up", [] { return box(QStringLiteral("Ошибка чтения из файла")); },
                       [] {
                           qApp->installEventFilter(new ShownAfterTheSignal);
                           std::raise(SIGTERM);
                       }}};
    const auto cutTwoInHalf = [](const QString &dir) {
        for (const char *name : {"/Static/Feeder1", "/Static/Main"}) {
            QFile file(dir + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.resize(file.size() / 2));
        }
    };
    EXPECT_EXIT(runTheProgram(under, cutTwoInHalf), testing::ExitedWithCode(1), "");
}

// The end of a session: SIGTERM and SIGHUP in the same instant, after "Скрыть норму" of the
// alarm journal was changed. The second signal does not cut the exit sequence short: the
// program ends with 0 and the journal's view settings are written (else the child ends with 97).
TEST(JournalsRoadDeathTest, SigtermAndSighupInOneInstantLetTheExitSequenceFinish)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto ticked = std::make_shared<bool>(false);
    const auto journal = [] { return qobject_cast<TfrmAlarms *>(frmAlarms.data()); };
    const Steps end{
        {"the workstation is loaded",
         [] {
             return FormMain && FormMain->loadOutcome() == TFormMain::LoadOutcome::Loaded && controlPanel() &&
                    FormControl2->isVisible();
         },
         [] { clickButton(controlPanel()->BtnAlarms); }},
        {"the alarm journal is up",
         [journal] {
             TfrmAlarms *j = journal();
             return j && j->isVisible() && j->windowHandle() && j->windowHandle()->isExposed();
         },
         [journal, ticked] {
             *ticked = !journal()->CheckBoxHideNorm->isChecked();
             clickButton(journal()->CheckBoxHideNorm);
         }},
        {"Скрыть норму is changed on the screen",
         [journal, ticked] { return journal()->CheckBoxHideNorm->isChecked() == *ticked; },
         [journal, ticked] {
             // The journal writes its settings as it goes, in the exit sequence.
             QObject::connect(journal(), &QObject::destroyed, [ticked] {
                 AlarmViewSettings written{!*ticked, !*ticked};
                 if (!loadAlarmViewSettings(alarmViewConfigPath(), written) || written.hideNorm != *ticked) {
                     std::fprintf(stderr, "the alarm journal's view settings are not written\n");
                     std::_Exit(97);
                 }
             });
             std::raise(SIGTERM);
             std::raise(SIGHUP);
         }},
    };
    EXPECT_EXIT(runTheProgram(end), testing::ExitedWithCode(0), "");
}

// A signal before the load, under the question about a project that vanished or under its
// file dialog: it closes as cancelled, no project is chosen, and the start ends with 1, not
// by the signal's default action.
TEST(JournalsRoadDeathTest, ATerminationSignalBeforeTheLoadEndsWithNoProjectChosen)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString question = QStringLiteral("Не найден Проект для запуска ВЕСКа.");
    const QList<std::pair<const char *, Steps>> unders{
        {"the project's question, SIGTERM",
         {{"the question is up", [question] { return box(question); }, [] { std::raise(SIGTERM); }}}},
        {"its file dialog, SIGHUP",
         {{"the question is up", [question] { return box(question); },
           [question] { clickButton(box(question)->button(QMessageBox::Yes)); }},
          {"the file dialog is up",
           [] {
               auto *dialog = modal<QFileDialog>();
               return dialog && dialog->windowHandle() && dialog->windowHandle()->isExposed();
           },
           [] { std::raise(SIGHUP); }}}},
    };
    // The project the recent list names is gone.
    const auto vanish = [](const QString &dir) { ASSERT_TRUE(QFile::remove(dir + QStringLiteral("/Demo.veskx"))); };
    for (const auto &[name, under] : unders) {
        SCOPED_TRACE(name);
        EXPECT_EXIT(runTheProgram(under, vanish), testing::ExitedWithCode(1), "");
    }
}

} // namespace
