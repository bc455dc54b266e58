/*
 * Tests for the tree table widget. Each fixture test gets a shown TableWidget whose RowModel has
 * three captioned columns. Rows are added through the model, and the tests check what the widget's
 * view model shows, selects and keeps across sorting, filtering, tree mode, batch rebuilds, child
 * rows, program-owned rows and context menus. The export test writes each format and reads the
 * file back with small local readers for CSV, HTML and the XML spreadsheet, comparing the cells
 * with one expected table. The CellFormat tests check the texts of values on their own, without a
 * table.
 */
#include "platform/treetable/TableWidget.h"

#include "platform/testing/TestEnv.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QTreeView>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <ctime>

using namespace treetable;

namespace {

// Cells for the three columns in caption order. The number is a QVariant so a test can give an
// int, a string or a double.
struct Row {
    QString name;
    QVariant number;
    QString kind;
};

class TableFixture : public ::testing::Test {
protected:
    // The column total is set before the captions, which address columns 0 to 2. The table is
    // sized and shown before any test adds rows.
    void SetUp() override
    {
        table.resize(500, 400);
        table.show();
        model = table.rowModel();
        model->setColumnTotal(3);
        model->setColumnCaption(0, QStringLiteral("Имя"));
        model->setColumnCaption(1, QStringLiteral("Число"));
        model->setColumnCaption(2, QStringLiteral("Вид"));
    }

    // A null record asks the model to create the row, under parent when one is given. The cells
    // are written after insertion, so the tests that depend on order either add rows before
    // sorting or add them inside a beginUpdate/endUpdate batch.
    Record *add(const Row &row, Record *parent = nullptr)
    {
        Record *r = model->insertRecord(nullptr, parent);
        r->setCell(0, DisplayRole, row.name);
        r->setCell(1, DisplayRole, row.number);
        r->setCell(2, DisplayRole, row.kind);
        return r;
    }

    // A null entry becomes "<null>", so a missing row shows up in the failure message instead of
    // being dereferenced.
    QStringList names(const std::vector<Record *> &rows) const
    {
        QStringList out;
        for (const Record *r : rows)
            out.append(r ? r->cell(0, DisplayRole).toString() : QStringLiteral("<null>"));
        return out;
    }

    // Maps the record to its index in the view model, after sort and filter, and selects the whole
    // row. The Select flag adds to the selection without clearing it, so calls accumulate.
    void select(Record *row)
    {
        const QModelIndex index = table.viewModel()->indexOfRecord(row);
        table.treeView()->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    TableWidget table;
    RowModel *model = nullptr;
};

TEST_F(TableFixture, RowsMapBackUnderSortFilterAndTreeMode)
{
    Record *a1 = add({"a1", 3, "x"});
    Record *b = add({"b", 1, "y"});
    Record *a2 = add({"a2", 2, "x"});
    Record *a3 = add({"a3", 5, "y"});
    add({"c", 4, "x"});

    // Order 1 is descending here: the numbers 5, 4, 3, 2, 1 give a3, c, a1, a2, b. The column and
    // order are also stored as header settings.
    table.sortByColumn(1, 1);
    EXPECT_EQ(names(table.visibleItems()), QStringList({"a3", "c", "a1", "a2", "b"}));
    EXPECT_EQ(table.headerIntSetting("sortColumn"), 1);
    EXPECT_EQ(table.headerIntSetting("sortOrder"), 1);

    // The filter "A" keeps the lowercase names a1, a2 and a3, so the match ignores case. The
    // descending order survives the filter.
    table.setColumnFilter(0, QStringLiteral("A"));
    EXPECT_EQ(names(table.visibleItems()), QStringList({"a3", "a1", "a2"}));
    table.setCurrentItem(a1);
    select(a2);
    select(a3);
    EXPECT_EQ(table.currentItem(), a1);
    // In the view's order, whatever the order of selection.
    EXPECT_EQ(names(table.selectedItems()), QStringList({"a3", "a1", "a2"}));
    // A row hidden by the filter has no index in the view model.
    EXPECT_EQ(table.viewModel()->indexOfRecord(b), QModelIndex()); // filtered out

    // A batch rebuild keeps the current and selected rows that survive it.
    model->beginUpdate();
    // Inside the batch, a2 leaves and a4 (9) arrives. Both take effect at endUpdate, where a4 goes
    // to the top of the descending order.
    model->removeRecord(a2);
    Record *a4 = add({"a4", 9, "x"});
    model->endUpdate();
    EXPECT_EQ(table.currentItem(), a1);
    EXPECT_EQ(names(table.selectedItems()), QStringList({"a3", "a1"}));
    EXPECT_EQ(names(table.visibleItems()), QStringList({"a4", "a3", "a1"}));

    // Tree mode groups the shown rows by the column's text; rows keep the sort order.
    bool before = false, after = false;
    // before is true only if the before-callback sees on == true while after is still false, so it
    // checks that the callbacks run in that order.
    table.callbacks().beforeTreeModeChanged = [&](bool on) { before = on && !after; };
    table.callbacks().afterTreeModeChanged = [&](bool on) { after = on; };
    // Groups by column 2 with the filter still applied. Group x holds a4 and a1 (c is filtered
    // out), and group y holds a3: two group rows plus three data rows.
    table.setTreeMode(true, 2);
    EXPECT_TRUE(before);
    EXPECT_TRUE(after);
    // Opens every group, so the groups' children count among the visible items.
    table.expandAll(true);
    const std::vector<Record *> shown = table.visibleItems();
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_TRUE(table.viewModel()->isGroupRecord(shown[0]));
    EXPECT_EQ(shown[0]->cell(2, DisplayRole).toString(), QStringLiteral("x"));
    EXPECT_EQ(shown[1], a4);
    EXPECT_EQ(shown[2], a1);
    EXPECT_TRUE(table.viewModel()->isGroupRecord(shown[3]));
    EXPECT_EQ(shown[4], a3);
    EXPECT_EQ(table.currentItem(), a1);
    EXPECT_TRUE(table.isItemExpanded(shown[0]));

    // Open groups stay open across a rebuild of the rows.
    model->beginUpdate();
    // An empty batch still rebuilds, and the opened groups must survive it.
    model->endUpdate();
    EXPECT_EQ(table.visibleItems().size(), 5u);

    table.setTreeMode(false);
    table.filterReset();
    // With the filter gone, all the remaining rows show in the descending order: a4 (9), a3 (5), c
    // (4), a1 (3), b (1).
    EXPECT_EQ(names(table.visibleItems()), QStringList({"a4", "a3", "c", "a1", "b"}));
}

TEST_F(TableFixture, SortUsesTheSortRoleAndInsertsInPlace)
{
    // As text, "10" would sort before "9". The SortRole values 1 and 2 decide instead, so an
    // ascending sort (order 0) gives one, two.
    Record *one = add({"one", "9", "x"});
    one->setCell(1, SortRole, 1);
    Record *two = add({"two", "10", "x"});
    two->setCell(1, SortRole, 2);
    table.sortByColumn(1, 0);
    EXPECT_EQ(names(table.visibleItems()), QStringList({"one", "two"}));

    // Outside a batch a new row goes straight to its sorted place (by the cells it has
    // then), a removed one leaves.
    GenericRecord half;
    // half is a stack object owned by the test. Its cells are set before insertion, and with only
    // the display value 1.5 it lands between the sort values 1 and 2.
    half.setCell(0, DisplayRole, QStringLiteral("half"));
    half.setCell(1, DisplayRole, 1.5);
    model->insertRecord(&half);
    EXPECT_EQ(names(table.visibleItems()), QStringList({"one", "half", "two"}));
    model->removeRecord(one);
    EXPECT_EQ(names(table.visibleItems()), QStringList({"half", "two"}));

    // The handler may turn the order around or refuse the sort.
    table.callbacks().beforeSort = [](int, int &order, bool &, bool &) { order = 1; };
    table.sortByColumn(1, 0);
    EXPECT_EQ(names(table.visibleItems()), QStringList({"two", "half"}));
    // Clearing canProcess refuses the sort, and the previous order stays.
    table.callbacks().beforeSort = [](int, int &, bool &canProcess, bool &) { canProcess = false; };
    table.sortByColumn(1, 0);
    EXPECT_EQ(names(table.visibleItems()), QStringList({"two", "half"}));
}

// A batch that writes every row again, one of them with a new value, costs the view a new
// read of that row only: what it read of the others still holds. The order is the new one.
TEST_F(TableFixture, ABatchRereadsOnlyTheRowsWhoseCellsChanged)
{
    std::vector<Record *> rows;
    for (int i = 0; i < 200; ++i)
        rows.push_back(add({QStringLiteral("r%1").arg(i), i, QStringLiteral("k")}));
    // Descending by number, so r199 comes first.
    table.sortByColumn(1, 1);
    ASSERT_EQ(names(table.visibleItems()).first(), QStringLiteral("r199"));
    const ViewModel *view = table.viewModel();
    // sortValueReads counts the sort values the view has read. Only the difference across a batch
    // is checked.
    quint64 before = view->sortValueReads();
    model->beginUpdate();
    // Every row gets its old values written again, except row 5, which gets 1000. Only row 5 then
    // needs a new read, and it moves to the top.
    for (int i = 0; i < 200; ++i) {
        rows[size_t(i)]->setCell(0, DisplayRole, QStringLiteral("r%1").arg(i));
        rows[size_t(i)]->setCell(1, DisplayRole, i == 5 ? 1000 : i);
    }
    model->endUpdate();
    EXPECT_EQ(view->sortValueReads() - before, 1u);
    EXPECT_EQ(names(table.visibleItems()).mid(0, 2), QStringList({"r5", "r199"}));

    // Rows taken out and added: the rows that moved to another place are read again, the
    // others are not.
    before = view->sortValueReads();
    model->beginUpdate();
    // Removes r0, the last in descending order, and adds "new" (500), which sorts after r5 (1000)
    // and before r199.
    model->removeRecord(rows[0]);
    add({QStringLiteral("new"), 500, QStringLiteral("k")});
    model->endUpdate();
    EXPECT_LE(view->sortValueReads() - before, 200u); // every row after the first moved up one place
    EXPECT_EQ(names(table.visibleItems()).mid(0, 3), QStringList({"r5", "new", "r199"}));
    before = view->sortValueReads();
    model->beginUpdate();
    // A batch with no changes reads no sort value at all.
    model->endUpdate();
    EXPECT_EQ(view->sortValueReads(), before);
}

TEST_F(TableFixture, ChildRowsSortUnderTheirParentAndStayOpen)
{
    Record *top = add({"top", 1, "x"});
    add({"c3", 3, "x"}, top);
    Record *c1 = add({"c1", 1, "x"}, top);
    add({"c2", 2, "x"}, top);
    add({"other", 0, "y"});
    // Ascending: other (0) comes before top (1), and top's children c3, c1, c2 are reordered by
    // their values 3, 1, 2 under their parent.
    table.sortByColumn(1, 0);
    table.setItemExpanded(top, true);
    EXPECT_EQ(names(table.visibleItems()), QStringList({"other", "top", "c1", "c2", "c3"}));
    const QModelIndex child = table.viewModel()->indexOfRecord(c1);
    // The parent of a child's view index maps back to top, and mapToSource gives the same index
    // the row model reports.
    EXPECT_EQ(table.viewModel()->recordAt(child.parent()), top);
    EXPECT_EQ(table.viewModel()->mapToSource(child), model->indexOf(c1));

    // A child row leaves: the parent stays open, the current row stays current.
    table.setCurrentItem(c1);
    // child(0) follows the model's insertion order, not the view's, so it is c3 even though c1 is
    // shown first.
    model->removeRecord(top->child(0)); // c3
    EXPECT_EQ(names(table.visibleItems()), QStringList({"other", "top", "c1", "c2"}));
    EXPECT_EQ(table.currentItem(), c1);
    // Descending: top (1) before other (0), and the children become c2, c1.
    table.sortByColumn(1, 1);
    EXPECT_EQ(names(table.visibleItems()), QStringList({"top", "c2", "c1", "other"}));
    EXPECT_EQ(table.currentItem(), c1);
}

// Opening the path to a row two levels down works before the view has shown any child, and
// the rows then shown are the path's, in order.
TEST_F(TableFixture, ThePathToANestedRowOpensBeforeItWasShown)
{
    Record *top = add({"top", 1, "x"});
    Record *middle = add({"middle", 2, "x"}, top);
    Record *deep = add({"deep", 3, "x"}, middle);
    add({"other", 0, "y"});
    // Opens every ancestor of deep but not deep itself, even though no child has been shown yet.
    table.setExpandedToItem(deep, true);
    EXPECT_TRUE(table.isItemExpanded(top));
    EXPECT_TRUE(table.isItemExpanded(middle));
    EXPECT_FALSE(table.isItemExpanded(deep));
    EXPECT_EQ(names(table.visibleItems()), QStringList({"top", "middle", "deep", "other"}));
    // A row of another table opens nothing.
    TableWidget other;
    other.rowModel()->setColumnTotal(1);
    Record *foreign = other.rowModel()->insertRecord(nullptr, nullptr);
    // foreign belongs to another table's model, so nothing here opens and the visible rows stay as
    // they were.
    table.setExpandedToItem(foreign, true);
    EXPECT_EQ(names(table.visibleItems()), QStringList({"top", "middle", "deep", "other"}));
}

// A record made and owned by the test code. It answers only the display cell of column 0, and
// every other cell is an invalid QVariant.
class ProgramRow : public Record {
public:
    explicit ProgramRow(QString name) : m_name(std::move(name)) {}
    QVariant cell(int column, int role) const override
    {
        return role == DisplayRole && column == 0 ? QVariant(m_name) : QVariant();
    }

private:
    QString m_name;
};

TEST_F(TableFixture, ProgramRowsStayTheProgramsAndLeaveWhenFreed)
{
    auto *kept = new ProgramRow(QStringLiteral("kept"));
    auto *freed = new ProgramRow(QStringLiteral("freed"));
    // Inserting an existing record returns that same pointer.
    ASSERT_EQ(model->insertRecord(kept), kept);
    model->insertRecord(freed);
    // A null record under kept makes the model create a child row.
    Record *child = model->insertRecord(nullptr, kept);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(kept->childCount(), 1);
    EXPECT_EQ(child->parent(), kept);

    table.setCurrentItem(freed);
    // Deleting a program row removes it from the model, and a current item that pointed to it
    // becomes null.
    delete freed;
    EXPECT_EQ(model->topLevelCount(), 1);
    EXPECT_EQ(table.currentItem(), nullptr);
    EXPECT_EQ(names(table.visibleItems()), QStringList({"kept"}));

    // A second table does not take a row that is in the first.
    TableWidget other;
    // A row already in one table is refused by another, which returns nullptr.
    EXPECT_EQ(other.rowModel()->insertRecord(kept), nullptr);

    // clear detaches kept (its model becomes null and its child is dropped), while the test still
    // owns it and deletes it.
    model->clear();
    EXPECT_EQ(kept->model(), nullptr);
    EXPECT_EQ(kept->childCount(), 0);
    delete kept;
}

TEST_F(TableFixture, ProgramMenuEntriesFollowTheBuiltInOnesDispatchAndHide)
{
    Record *row = add({"r", 1, "x"});
    // Program entries are identified by id, with the separator's id 40 placed between 33 and 34.
    // Entry 34 is built but hidden.
    table.addMenuItem(33, QStringLiteral("Вывести в ремонт"));
    table.addMenuSeparator(40);
    table.addMenuItem(34, QStringLiteral("Поставить на обслуживание"));
    table.hideMenuItem(34, true);

    Record *clicked = nullptr;
    int clickedId = 0, button = 0;
    table.callbacks().customMenuItemClick = [&](Record *r, int id, int b) {
        clicked = r;
        clickedId = id;
        button = b;
    };
    // The caller owns the returned menu.
    std::unique_ptr<QMenu> menu(table.buildContextMenu(row, 0));
    const QList<QAction *> actions = menu->actions();
    // Built-in entries carry no data, so the first action with data is the first program entry.
    // first > 0 shows that the built-in entries, starting with the "Столбцы" submenu, come before
    // it.
    int first = -1;
    for (int i = 0; i < actions.size(); ++i) {
        if (actions[i]->data().isValid() && first < 0)
            first = i;
    }
    ASSERT_GT(first, 0);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Столбцы"));
    EXPECT_EQ(actions[first]->data().toInt(), 33);
    EXPECT_TRUE(actions[first]->isVisible());
    EXPECT_TRUE(actions[first + 1]->isSeparator());
    EXPECT_EQ(actions[first + 2]->data().toInt(), 34);
    EXPECT_FALSE(actions[first + 2]->isVisible());

    actions[first]->trigger();
    // The click reaches the callback through a queued call, and sending the posted MetaCall events
    // delivers it. The button is reported as the right one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(clicked, row);
    EXPECT_EQ(clickedId, 33);
    EXPECT_EQ(button, int(Qt::RightButton));

    // A row that left the table while the menu was open is reported as none.
    model->removeRecord(row);
    // The row was removed after the menu was built, so the callback gets null instead of a pointer
    // to a row that has left.
    actions[first]->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(clicked, nullptr);

    // Only the entries with data are checked to be hidden. The built-in entries are not checked.
    table.hideAllMenuItems(true);
    menu.reset(table.buildContextMenu(nullptr, 0));
    for (QAction *action : menu->actions()) {
        if (action->data().isValid())
            EXPECT_FALSE(action->isVisible()) << action->text().toStdString();
    }

    // The column entries show and hide columns.
    QAction *columns = menu->actions().first();
    // The columns submenu has one action per column. Triggering the second hides column 1.
    QList<QAction *> columnActions = columns->menu()->actions();
    ASSERT_EQ(columnActions.size(), 3);
    columnActions[1]->trigger();
    EXPECT_TRUE(table.isColumnHidden(1));
}

// ---- export ----

QStringList parseCsvLine(const QString &text, int &pos)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    while (pos < text.size()) {
        const QChar c = text[pos++];
        if (quoted) {
            if (c == QLatin1Char('"') && pos < text.size() && text[pos] == QLatin1Char('"')) {
                field += QLatin1Char('"');
                ++pos;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(';')) {
            fields.append(field);
            field.clear();
        } else if (c == QLatin1Char('\r') && pos < text.size() && text[pos] == QLatin1Char('\n')) {
            ++pos;
            break;
        } else {
            field += c;
        }
    }
    fields.append(field);
    return fields;
}

QList<QStringList> readCsv(const QByteArray &bytes)
{
    // The UTF-8 byte order mark takes three bytes, which are dropped before decoding. Each
    // parseCsvLine call then consumes one record until the text ends.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")); // spreadsheets read UTF-8 by the mark
    const QString text = QString::fromUtf8(bytes.mid(3));
    QList<QStringList> rows;
    int pos = 0;
    while (pos < text.size())
        rows.append(parseCsvLine(text, pos));
    return rows;
}

// "&amp;" is replaced last, so an escaped "&amp;lt;" becomes "&lt;" rather than "<".
QString unescapeHtml(QString text)
{
    text.replace(QStringLiteral("<br>"), QStringLiteral("\n"));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

QList<QStringList> readHtml(const QByteArray &bytes)
{
    QList<QStringList> rows;
    // Non-greedy rows and cells that match both th and td, so the header row is read like the
    // others. The dot also matches line breaks, so a row may span lines.
    static const QRegularExpression rowRe(QStringLiteral("<tr>(.*?)</tr>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression cellRe(QStringLiteral("<t[dh][^>]*>(.*?)</t[dh]>"),
                                           QRegularExpression::DotMatchesEverythingOption);
    for (auto r = rowRe.globalMatch(QString::fromUtf8(bytes)); r.hasNext();) {
        QStringList cells;
        const QString inner = r.next().captured(1);
        for (auto c = cellRe.globalMatch(inner); c.hasNext();)
            cells.append(unescapeHtml(c.next().captured(1)));
        rows.append(cells);
    }
    return rows;
}

// Each Row element starts a new list, and the text of each Data element is appended to the latest
// row.
QList<QStringList> readSpreadsheet(const QByteArray &bytes)
{
    QList<QStringList> rows;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("Row"))
            rows.append(QStringList());
        else if (xml.isStartElement() && xml.name() == QLatin1String("Data"))
            rows.last().append(xml.readElementText());
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return rows;
}

TEST_F(TableFixture, ExportReadsBackWithTheSameCellsInEveryFormat)
{
    // The cells hold a semicolon, quotes, a line break, '<', '&', '>' and an empty value, so each
    // format's escaping is exercised.
    add({"Фидер; \"№1\"", 12, "a<b & c>"});
    add({"две\nстроки", 7, ""});
    table.setTextSetting(QStringLiteral("objectName"), QStringLiteral("Журнал"));

    // The first row holds the captions, which are exported when the third exportData argument is
    // true.
    const QList<QStringList> expected = {
        {"Имя", "Число", "Вид"},
        {"Фидер; \"№1\"", "12", "a<b & c>"},
        {"две\nстроки", "7", ""},
    };
    const QString dir = testenv::makeTempDir();
    struct Case {
        const char *file;
        ExportFormat format;
        QList<QStringList> (*read)(const QByteArray &);
    } cases[] = {
        {"t.csv", ExportFormat::ByName, readCsv},
        {"t.html", ExportFormat::ByName, readHtml},
        {"t.xml", ExportFormat::ByName, readSpreadsheet},
        {"t.txt", ExportFormat::Html, readHtml},
    };
    for (const Case &c : cases) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(c.file);
        ASSERT_TRUE(table.exportData(path, c.format, true)) << c.file;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(c.read(file.readAll()), expected) << c.file;
    }

    // Without a name the user picks one; cancelling writes nothing.
    testenv::recorder().clear();
    EXPECT_FALSE(table.exportData(QString(), ExportFormat::ByName, true));
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_EQ(testenv::recorder().records().first().kind, classlib::RecordingUiServices::Record::Kind::SaveFile);
    // The queued name answers the next save request. With the third argument false, the file has
    // no caption row, hence expected.mid(1).
    testenv::recorder().pushFileName(dir + QStringLiteral("/picked.csv"));
    EXPECT_TRUE(table.exportData(QString(), ExportFormat::ByName, false));
    QFile picked(dir + QStringLiteral("/picked.csv"));
    ASSERT_TRUE(picked.open(QIODevice::ReadOnly));
    EXPECT_EQ(readCsv(picked.readAll()), expected.mid(1));

    // A file that cannot be written is reported, not passed off as done.
    testenv::recorder().clear();
    // The missing folder makes the write fail. The result is false, and exactly one message is
    // shown.
    EXPECT_FALSE(table.exportData(dir + QStringLiteral("/missing/t.csv"), ExportFormat::Csv, true));
    EXPECT_EQ(testenv::recorder().messageTexts().size(), 1);

    // Printing to PDF goes through the same table.
    EXPECT_TRUE(table.print(PrintInfo{dir + QStringLiteral("/t.pdf"), {}, true}));
    EXPECT_GT(QFileInfo(dir + QStringLiteral("/t.pdf")).size(), 0);
}

TEST(CellFormat, TextsOfValues)
{
    // One CellFormat is reused across the cases, so every field that matters is set again each
    // time.
    CellFormat f;
    // Digits are grouped with a no-break space, and the decimal separator is a comma, as in 1 234
    // 567,89.
    const QString nb(QChar(0x00A0));
    const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9, 10));
    struct Case {
        QVariant value;
        int precision;
        bool digits;
        QString dateFormat;
        bool split;
        QString expected;
    } cases[] = {
        {1234567.891, 2, true, {}, false, "1" + nb + "234" + nb + "567,89"},
        {1234.5, 0, false, {}, false, "1235"},
        {-0.001, 2, true, {}, false, "0,00"},
        {-12.5, 1, true, {}, false, "-12,5"},
        {12345, 2, true, {}, false, "12345"}, // integers are identifiers, not amounts
        {QVariant(), 2, true, {}, false, ""},
        {true, 2, true, {}, false, "Да"},
        {when, 2, true, "dd.MM.yy  hh:mm:ss:zzz", false, "05.03.24  07:08:09:010"},
        {when, 2, true, "dd.MM.yy  hh:mm:ss:zzz", true, "05.03.24/07:08:09:010"},
        {when, 2, true, {}, false, "05.03.2024 07:08:09"},
    };
    // The cases cover these rules: 1234.5 at precision 0 gives 1235; -0.001 rounds to 0,00 without
    // a sign; an int stays ungrouped; null gives an empty text; with splitDateTime the double
    // space becomes "/"; with no format the date has four-digit years and no milliseconds.
    for (const Case &c : cases) {
        f.doublePrecision = c.precision;
        f.separateNumericDigits = c.digits;
        f.dateTimeFormat = c.dateFormat;
        f.splitDateTime = c.split;
        f.dateTimeSplitChars = QStringLiteral("/");
        EXPECT_EQ(f.text(c.value), c.expected) << c.value.toString().toStdString();
    }
}

// A date-time cell is the wall clock itself: shown as it is, also at an hour the local zone
// skips when its clocks go forward.
TEST(CellFormat, ADateTimeCellShowsItsWallClock)
{
    // The previous TZ is saved, Berlin is set, and tzset makes the C library's local time follow
    // it. The last lines restore TZ, or unset it if it was absent.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    CellFormat f;
    f.dateTimeFormat = QStringLiteral("dd.MM.yy  hh:mm:ss:zzz");
    // 2026-03-29 02:30:00.250, in the hour Berlin skips; 2026-01-05 07:08:09.010.
    const double skipped = 46110 + (2.5 * 3600 + 0.25) / 86400;
    const double winter = 46027 + (7 * 3600 + 8 * 60 + 9.010) / 86400;
    // The text must equal that wall-clock time even inside the skipped hour, and in winter time as
    // well.
    EXPECT_EQ(f.text(QVariant::fromValue(DateTimeValue{skipped})), QStringLiteral("29.03.26  02:30:00:250"));
    EXPECT_EQ(f.text(QVariant::fromValue(DateTimeValue{winter})), QStringLiteral("05.01.26  07:08:09:010"));
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
}

} // namespace
