// The list dialog of a collection property (the importance intervals of the operational
// log): the list's operations, the check that keeps a bad list out, and the dialog opened
// from the inspector's row, edited and closed.

#include "EditorFixture.h"

#include "editor/CollectionEditor.h"
#include "editor/PropertiesForm.h"

#include "journals/Journals.h"
#include "journals/OperLog.h"
#include "journals/tests/JournalsFixture.h"
#include "platform/classlib/PropertyPath.h"
#include "platform/testing/TestEnv.h"

#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

// The operational log exists only where an archive is configured.
struct ArchiveConfigured {
    // Points the alias file at an archive.db path in a fresh temporary directory, and the
    // destructor removes it again. Tests declare it before their TzovArcOperLog, so the log is
    // destroyed first.
    ArchiveConfigured() { journalstest::writeAliasFile(testenv::makeTempDir() + QStringLiteral("/archive.db")); }
    ~ArchiveConfigured() { journalstest::removeAliasFile(); }
};

// Appends one interval per pair to the severity column's Intervals collection, setting low then
// high, and returns that collection. For example, {{1, 2}, {3, 4}} adds two items whose LowVal
// reads 1 and 3.
TCollection *addIntervals(TzovArcOperLog &log, std::initializer_list<std::pair<int, int>> bounds)
{
    TCollection *list = log.ColSeverity()->Intervals();
    for (const auto &[low, high] : bounds) {
        auto *ivl = static_cast<TzovArcOperLogSevIvl *>(list->add());
        ivl->setLowVal(low);
        ivl->setHighVal(high);
    }
    return list;
}

// Reads LowVal straight from the collection's items in order, so a test can see whether writeTo
// has touched the collection yet.
QList<int> lows(const TCollection *list)
{
    QList<int> out;
    for (int i = 0; i < list->count(); ++i)
        out << static_cast<TzovArcOperLogSevIvl *>(list->item(i))->LowVal();
    return out;
}

// Reads LowVal from the editable rows' text instead, finding the column by its path. A cell that
// does not parse as a number reads as 0.
QList<int> rowLows(const CollectionRows &rows)
{
    const int column = int(rows.paths().indexOf(QStringLiteral("LowVal")));
    QList<int> out;
    for (int r = 0; r < rows.count(); ++r)
        out << rows.text(r, column).toInt();
    return out;
}

} // namespace

TEST(CollectionRows, ItemPathsAndOperations)
{
    const ArchiveConfigured archive;
    TzovArcOperLog log;
    TCollection *list = addIntervals(log, {{1, 2}, {3, 4}, {5, 6}});
    CollectionRows rows(list);
    // Every settable value of an item, nested font included; nothing that is an object.
    for (const char *path : {"LowVal", "HighVal", "ImageIndex", "Color", "Font.Name", "Font.Style"})
        EXPECT_TRUE(rows.paths().contains(QLatin1String(path))) << path;
    EXPECT_FALSE(rows.paths().contains(QStringLiteral("Font")));
    EXPECT_EQ(rowLows(rows), (QList<int>{1, 3, 5}));

    // The steps all run on the same rows, so each step's expected order starts from the one
    // before. For example, move(2, -1) on {1, 3, 5} swaps the last two to give {1, 5, 3}, then
    // move(0, 1) gives {5, 1, 3}.
    struct Step {
        std::function<bool(CollectionRows &)> op;
        bool result;
        QList<int> after;
    };
    const Step steps[] = {
        {[](CollectionRows &r) { return r.move(0, -1); }, false, {1, 3, 5}}, // first cannot go up
        {[](CollectionRows &r) { return r.move(2, 1); }, false, {1, 3, 5}},  // last cannot go down
        {[](CollectionRows &r) { return r.move(2, -1); }, true, {1, 5, 3}},
        {[](CollectionRows &r) { return r.move(0, 1); }, true, {5, 1, 3}},
        {[](CollectionRows &r) { return r.remove(3); }, false, {5, 1, 3}},
        {[](CollectionRows &r) { return r.remove(-1); }, false, {5, 1, 3}},
        {[](CollectionRows &r) { return r.remove(1); }, true, {5, 3}},
        {[](CollectionRows &r) { return r.add(1) == 1; }, true, {5, 0, 3}},   // a new item's values
        {[](CollectionRows &r) { return r.add() == 3; }, true, {5, 0, 3, 0}}, // appended
    };
    // Both the returned flag and the resulting order are checked after every step, so a refused
    // move or remove must leave the order as it was.
    for (const Step &s : steps) {
        EXPECT_EQ(s.op(rows), s.result);
        EXPECT_EQ(rowLows(rows), s.after);
    }
    // The collection follows only on writeTo.
    EXPECT_EQ(lows(list), (QList<int>{1, 3, 5}));
    ASSERT_TRUE(rows.writeTo(list));
    EXPECT_EQ(lows(list), (QList<int>{5, 0, 3, 0}));
    // Rows read afresh from the written collection equal the edited rows in every column, not only
    // LowVal.
    EXPECT_EQ(CollectionRows(list).rows(), rows.rows());
}

// A value that does not fit leaves the collection as it was.
TEST(CollectionRows, ABadValueKeepsTheCollection)
{
    const ArchiveConfigured archive;
    TzovArcOperLog log;
    TCollection *list = addIntervals(log, {{1, 2}, {3, 4}});
    // Stored as 0x0000FF, this value is shown as clRed. Later, clBlue is written back as 0xFF0000.
    static_cast<TzovArcOperLogSevIvl *>(list->item(1))->setColor(0x0000FF);
    CollectionRows rows(list);
    const int color = int(rows.paths().indexOf(QStringLiteral("Color")));
    EXPECT_EQ(rows.text(1, color), QStringLiteral("clRed"));
    // Moving row 1 up first puts the bad value in row 0, so the check's message starts with "0, ".
    // It also means a successful write later shows the move, giving {3, 1}.
    rows.move(1, -1);
    rows.setText(0, color, QStringLiteral("никакой"));
    // check gives an empty string when every value fits; otherwise it gives a message beginning
    // with the row and path.
    EXPECT_TRUE(rows.check().startsWith(QStringLiteral("0, Color: ")));
    // A failed writeTo applies neither the bad colour nor the move: the collection still reads {1,
    // 3}.
    EXPECT_FALSE(rows.writeTo(list));
    EXPECT_EQ(lows(list), (QList<int>{1, 3}));
    rows.setText(0, color, QStringLiteral("clBlue"));
    EXPECT_TRUE(rows.check().isEmpty());
    ASSERT_TRUE(rows.writeTo(list));
    EXPECT_EQ(lows(list), (QList<int>{3, 1}));
    EXPECT_EQ(static_cast<TzovArcOperLogSevIvl *>(list->item(0))->Color(), TColor(0xFF0000));
}

namespace {

class CollectionDialogTest : public EditorTest {
protected:
    void SetUp() override
    {
        // The archive member already exists at this point, since members are built before SetUp
        // runs. It is reset only after EditorTest::TearDown, so the alias outlives the editor.
        EditorTest::SetUp();
        registerJournalClasses();
        form->project()->create();
        inspector = form->inspector();
        form->inspectorDock()->show();
    }
    // Runs the row's editor; `inDialog` acts in the modal dialog and closes it.
    bool runDialog(QTreeWidgetItem *row, const std::function<void(TmyCollectionEditor *)> &inDialog)
    {
        bool ran = false;
        // The zero-delay timer fires inside the modal loop that runEditor enters. The callback
        // looks for the visible list dialog among the top-level widgets, while ran and inDialog
        // are still on the stack.
        QTimer::singleShot(0, form, [&] {
            TmyCollectionEditor *dialog = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *d = qobject_cast<TmyCollectionEditor *>(w); d && d->isVisible())
                    dialog = d;
            }
            // A failed assertion only returns from the lambda. ran then stays false, which
            // EXPECT_TRUE(ran) reports after runEditor comes back.
            ASSERT_NE(dialog, nullptr);
            ran = true;
            inDialog(dialog);
            // Rejecting here lets runEditor return even when an expectation inside inDialog
            // stopped it halfway.
            if (dialog->isVisible())
                dialog->reject(); // never left open, whatever failed
        });
        // The result is true only when OK wrote the list back. Both Cancel and a refused OK give
        // false.
        const bool changed = inspector->runEditor(row);
        EXPECT_TRUE(ran);
        return changed;
    }
    void TearDown() override
    {
        EditorTest::TearDown();
        archive.reset();
    }
    std::unique_ptr<ArchiveConfigured> archive = std::make_unique<ArchiveConfigured>();
    TFormInspector *inspector = nullptr;
};

} // namespace

TEST_F(CollectionDialogTest, TheIntervalsAreEditedInTheListDialog)
{
    // The first window is the log's parent, so the log goes away with that window.
    auto *log = new TzovArcOperLog(form->windows().first());
    log->setObjectName(QStringLiteral("Log"));
    TCollection *list = addIntervals(*log, {{1, 2}, {3, 4}});
    inspector->setInspected(log);
    QTreeWidgetItem *row = inspector->row(QStringLiteral("ColSeverity.Intervals"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(inspector->editorKind(row), TFormInspector::EditorKind::Collection);
    // A collection row has no child rows; its items are reached only through the dialog.
    EXPECT_EQ(row->childCount(), 0);
    // Cleared here so that the later check shows only the OK path marks the project.
    form->project()->SetModified(false);

    // Cancel changes nothing, whatever was done in the table.
    EXPECT_FALSE(runDialog(row, [](TmyCollectionEditor *d) {
        d->table()->setCurrentCell(0, 0);
        d->deleteButton()->click();
        // The table drops to one row, but reject discards that; the collection keeps both items.
        EXPECT_EQ(d->table()->rowCount(), 1);
        d->reject();
    }));
    EXPECT_EQ(lows(list), (QList<int>{1, 3}));
    EXPECT_FALSE(form->project()->Modified);

    // A bad value keeps the dialog open with the error; the collection is untouched.
    EXPECT_FALSE(runDialog(row, [](TmyCollectionEditor *d) {
        // The Color column is found by header text, since the columns follow the rows' paths.
        QStringList headers;
        for (int c = 0; c < d->table()->columnCount(); ++c)
            headers << d->table()->horizontalHeaderItem(c)->text();
        d->table()->item(0, int(headers.indexOf(QStringLiteral("Color"))))->setText(QStringLiteral("никакой"));
        // With the bad value, accept leaves the dialog open and records a single message under the
        // dialog's caption.
        d->accept();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(testenv::recorder().records().size(), 1);
        EXPECT_EQ(testenv::recorder().records().value(0).caption, QStringLiteral("Редактирование списка"));
        d->reject();
    }));
    EXPECT_EQ(lows(list), (QList<int>{1, 3}));

    // Move, add and type; OK writes the list back and marks the project.
    EXPECT_TRUE(runDialog(row, [](TmyCollectionEditor *d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Редактирование списка"));
        EXPECT_EQ(d->addButton()->toolTip(), QStringLiteral("Добавить элемент"));
        EXPECT_EQ(d->deleteButton()->toolTip(), QStringLiteral("Удалить элемент"));
        EXPECT_EQ(d->upButton()->toolTip(), QStringLiteral("Переместить вверх"));
        EXPECT_EQ(d->downButton()->toolTip(), QStringLiteral("Переместить вниз"));
        EXPECT_EQ(d->table()->horizontalHeaderItem(0)->text(), QStringLiteral("LowVal"));
        ASSERT_EQ(d->table()->rowCount(), 2);
        d->table()->setCurrentCell(1, 0);
        // The row with LowVal 3 moves to the top and stays current, which disables the up button.
        d->upButton()->click();
        EXPECT_EQ(d->table()->currentRow(), 0);
        EXPECT_FALSE(d->upButton()->isEnabled());
        // The new row goes right after the current row, at index 1, and becomes current. Typing 7
        // there gives {3, 7, 1}.
        d->addButton()->click();
        ASSERT_EQ(d->table()->rowCount(), 3);
        EXPECT_EQ(d->table()->currentRow(), 1);
        d->table()->item(1, 0)->setText(QStringLiteral("7"));
        d->accept();
        EXPECT_FALSE(d->isVisible());
    }));
    EXPECT_EQ(lows(list), (QList<int>{3, 7, 1}));
    EXPECT_TRUE(form->project()->Modified);
    // Writing the list back does not change which object the inspector shows.
    EXPECT_EQ(inspector->inspected(), log);
}
