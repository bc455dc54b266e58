/*
 * Tests for the journal table control and its cell values: which source frees which rows, how
 * program rows map back through sorting, filtering and tree mode, how events reach assigned
 * handlers, and how names, published defaults, colours, column layout, keys and mouse clicks
 * behave. Every fixture test counts live CountedRow objects; SetUp zeroes the count and TearDown
 * expects zero again, so any row left unfreed or freed twice shows up as a failure. Tests that
 * build a shown table call show() first, so that view geometry, keys and clicks act on real rows.
 */
#include "journals/CellValues.h"
#include "journals/TzovTableView.h"

#include "platform/classlib/ClassRegistry.h"
#include "platform/classlib/VariantText.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QMenu>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A program row that counts the rows alive, so tests see exactly who frees what.
class CountedRow : public VRecord {
public:
    // Shared by every test. Only fixture tests reset and check it, so the plain TEST cases must
    // leave it balanced too.
    static int alive;
    CountedRow(QString name, int number, QString kind)
        : m_name(std::move(name)), m_number(number), m_kind(std::move(kind))
    {
        ++alive;
    }
    ~CountedRow() override { --alive; }

    DVariant value(int column, int role) const override
    {
        switch (column) {
        case 0:
            return DVariant::fromText(m_name);
        case 1:
            // The "№" prefix makes the display text sort as text, so "№100" comes before "№30".
            // This is why column 1 needs its own sortValue.
            return DVariant::fromText(QStringLiteral("№") + QString::number(m_number));
        case 2:
            return DVariant::fromText(m_kind);
        default:
            return {};
        }
    }
    // Column 1 shows text but sorts by number.
    DVariant sortValue(int column) const override
    {
        // Column 1 sorts by the raw number. Every other column sorts by its display value.
        return column == 1 ? DVariant::fromInt(m_number) : value(column, irDisplay);
    }
    DVariant background(int column) const override { return DVariant::fromColor(0xFFFF0000); }

private:
    QString m_name;
    int m_number;
    QString m_kind;
};
int CountedRow::alive = 0;

class TableViewTest : public ::testing::Test {
protected:
    void SetUp() override { CountedRow::alive = 0; }
    // Fails whenever some test leaves a CountedRow alive.
    void TearDown() override { EXPECT_EQ(CountedRow::alive, 0) << "a row leaked"; }
};

// Collects the column-0 display text of each row, in the order given, so expected row orders read
// as names.
QStringList names(const std::vector<iRecordBase *> &rows)
{
    QStringList out;
    for (const iRecordBase *row : rows)
        out.append(CellValueToText(GetCellValue(row, 0, irDisplay)));
    return out;
}

// The four ways rows can leave a table's view.
enum class Action { RemoveRecord, Clear, SwitchSource, DestroyTable };

TEST_F(TableViewTest, OnlyAnOwningSourceFreesItsRows)
{
    struct Case {
        bool owning;
        Action action;
        // How many CountedRows are still alive right after the action. An owning source frees what
        // it drops; a non-owning source frees nothing.
        int aliveAfter;
        // Top-level rows the view shows after the action, or -1 when the table itself is gone and
        // cannot be asked.
        int rowsShownAfter;
    } cases[] = {
        {true, Action::RemoveRecord, 2, 2},  {false, Action::RemoveRecord, 3, 2},  {true, Action::Clear, 0, 0},
        {false, Action::Clear, 3, 0},        {true, Action::SwitchSource, 0, 0},   {false, Action::SwitchSource, 3, 0},
        {true, Action::DestroyTable, 0, -1}, {false, Action::DestroyTable, 3, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "owning " << c.owning << " action " << int(c.action));
        auto table = std::make_unique<TzovTableView>();
        auto *source = new DVclDataSource(c.owning);
        // Passing true hands the source to the table, so the test never deletes the source itself.
        table->setCustomDataSource(source, true); // the table owns the source itself
        source->setColumnCount(3);
        std::vector<CountedRow *> rows;
        for (int i = 0; i < 3; ++i) {
            rows.push_back(new CountedRow(QString::number(i), i, QStringLiteral("x")));
            // addRecord returns the very row it was given.
            EXPECT_EQ(source->addRecord(rows.back()), rows.back());
        }
        EXPECT_EQ(table->getDataSource()->rowCount(), 3);
        switch (c.action) {
        case Action::RemoveRecord:
            source->removeRecord(rows[0]);
            break;
        case Action::Clear:
            source->clear();
            break;
        case Action::SwitchSource:
            // Switching away from an owning custom source frees its rows, leaving 0 alive. A
            // non-owning one leaves all 3.
            table->setDataSource(table->defaultDataSource());
            break;
        case Action::DestroyTable:
            table.reset();
            break;
        }
        EXPECT_EQ(CountedRow::alive, c.aliveAfter);
        // After DestroyTable the pointer is null, so the view check is skipped.
        if (c.rowsShownAfter >= 0)
            EXPECT_EQ(table->widget()->rowModel()->topLevelCount(), c.rowsShownAfter);
        // The test frees the rows of a non-owning source itself, so the count returns to zero for
        // TearDown.
        if (!c.owning) {
            for (CountedRow *row : rows)
                delete row;
        }
        // Only these two actions leave the custom source attached. After SwitchSource the table
        // shows its default source, and after DestroyTable there is no table.
        if (c.action == Action::RemoveRecord || c.action == Action::Clear)
            EXPECT_EQ(table->getDataSource(), source);
    }
}

TEST_F(TableViewTest, ASourceTheTableDoesNotOwnOutlivesTheTableSafely)
{
    auto *table = new TzovTableView;
    auto source = std::make_unique<DVclDataSource>(false); // the window owns it
    // Passing false means the table never frees this source; the unique_ptr does.
    table->setCustomDataSource(source.get(), false);
    CountedRow row(QStringLiteral("r"), 1, QStringLiteral("x"));
    source->addRecord(&row);
    DVclDataSource *other = new DVclDataSource(true);
    // Attaching another source detaches the first. It falls back to the shared null model and
    // reports no rows.
    table->setCustomDataSource(other, true);
    EXPECT_EQ(source->innerModel(), &iDataSource::nullModel());
    EXPECT_EQ(source->rowCount(), 0);
    table->setCustomDataSource(source.get(), false); // frees other
    source->addRecord(&row);
    EXPECT_EQ(source->rowCount(), 1);
    delete table;
    // Destroying the table drops the row's model and empties the source it did not own.
    EXPECT_EQ(row.model(), nullptr);
    EXPECT_EQ(source->rowCount(), 0);
    // The source is freed after the table. The check here is that its destruction touches no freed
    // table.
    source.reset(); // reaches no freed table
}

TEST_F(TableViewTest, DefaultSourceRowsLiveWithTheTable)
{
    auto table = std::make_unique<TzovTableView>();
    // A table outside designing state builds a default source that owns its rows.
    DVclDataSource *defaults = table->getDataSource();
    ASSERT_NE(defaults, nullptr);
    EXPECT_TRUE(defaults->ownsRows());
    defaults->addRecord(new CountedRow(QStringLiteral("a"), 1, QStringLiteral("x")));

    // Back to the default source: nothing is freed.
    table->setDataSource(defaults);
    // Setting the current source again, even twice, frees nothing.
    table->setDataSource(defaults);
    EXPECT_EQ(CountedRow::alive, 1);

    // A row the source never listed is not its to free.
    DVclDataSource stranger(true);
    auto *listed = new CountedRow(QStringLiteral("f"), 2, QStringLiteral("x"));
    defaults->addRecord(listed);
    stranger.removeRecord(listed);
    EXPECT_EQ(CountedRow::alive, 2);
    defaults->removeRecord(listed);
    EXPECT_EQ(CountedRow::alive, 1);

    // Generic rows belong to the table.
    DVclDataSource *source = table->getDataSource();
    // A value row is built by the source itself rather than being a program row. Removing it
    // leaves the CountedRow count unchanged.
    iRecordBase *generic = source->addValueRow(DVariant::fromText(QStringLiteral("g")));
    ASSERT_NE(generic, nullptr);
    EXPECT_FALSE(generic->isProgramRecord());
    EXPECT_EQ(CellValueToText(GetCellValue(generic, 0, irDisplay)), QStringLiteral("g"));
    source->removeRecord(generic);
    EXPECT_EQ(CountedRow::alive, 1);
    // Destroying the table frees the one remaining program row, "a", through its default source.
    table.reset();
    EXPECT_EQ(CountedRow::alive, 0);
}

TEST_F(TableViewTest, AValueRowMakesTheFirstColumn)
{
    TzovTableView table;
    EXPECT_EQ(table.columnsCount(), 0);
    // With no columns yet, adding a value row creates the first column.
    table.getDataSource()->addValueRow(DVariant::fromInt(5));
    EXPECT_EQ(table.columnsCount(), 1);
    EXPECT_EQ(table.getDataSource()->rootRecord()->childCount(), 1);
    EXPECT_EQ(table.getDataSource()->rootRecord()->child(0)->index(), 0);
}

TEST_F(TableViewTest, ProgramRowsMapBackUnderSortFilterAndTreeMode)
{
    TzovTableView table;
    table.resize(500, 400);
    table.show();
    auto source = std::make_unique<DVclDataSource>(true);
    // The table does not own this source, but the source owns its rows.
    table.setCustomDataSource(source.get(), false);
    source->setColumnCount(3);
    source->setColumnCaption(0, QStringLiteral("Имя"));
    std::vector<CountedRow *> rows;
    const std::tuple<const char *, int, const char *> data[] = {
        {"a1", 30, "x"}, {"b", 100, "y"}, {"a2", 9, "x"}, {"a3", 200, "y"}};
    // The four additions are batched between beginUpdate and endUpdate.
    source->beginUpdate();
    for (const auto &[name, number, kind] : data) {
        rows.push_back(new CountedRow(QString::fromUtf8(name), number, QString::fromUtf8(kind)));
        source->addRecord(rows.back());
    }
    source->endUpdate();

    // By number, not by the text "№100" < "№30" < "№9".
    table.sortByColumn(1, 0);
    EXPECT_EQ(table.sortColumn(), 1);
    EXPECT_EQ(names(table.visibleItems()), QStringList({"a2", "a1", "b", "a3"}));
    EXPECT_EQ(table.visibleIndexes(), std::vector<int>({2, 0, 1, 3}));

    // The filter "a" on column 0 hides "b". Setting the current item to a3 and selecting a2 then
    // yields selected rows a2, a3, in view order.
    table.widget()->setColumnFilter(0, QStringLiteral("a"));
    table.setCurrentItem(rows[3]);
    QTreeView *view = table.widget()->treeView();
    view->selectionModel()->select(table.widget()->viewModel()->indexOfRecord(rows[2]),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(names(table.selectedItems()), QStringList({"a2", "a3"}));
    // selectedItems hands back the program row pointers themselves.
    EXPECT_EQ(table.selectedItems()[0], rows[2]);
    EXPECT_EQ(table.currentItem(), rows[3]);

    int afterTree = -1;
    // The handler records 1 only if the sender is this table and tree mode was switched on.
    table.AfterTreeModeChanged = [&](TzovTableView *sender, bool on) { afterTree = sender == &table && on; };
    // Grouping by column 2 with "b" filtered out shows five rows: group "x", a2, a1, group "y",
    // a3. Sorting by number still holds inside each group.
    table.widget()->setTreeMode(true, 2);
    EXPECT_EQ(afterTree, 1);
    table.expandAll();
    const std::vector<iRecordBase *> shown = table.visibleItems();
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_FALSE(shown[0]->isProgramRecord()); // group "x"
    EXPECT_EQ(shown[1], rows[2]);
    EXPECT_EQ(shown[2], rows[0]);
    EXPECT_EQ(shown[4], rows[3]);
    // The current item survives the switch to tree mode.
    EXPECT_EQ(table.currentItem(), rows[3]);

    // Cells reach the view by role through the program row.
    const QModelIndex cell = table.widget()->viewModel()->indexOfRecord(rows[0], 1);
    EXPECT_EQ(cell.data(Qt::DisplayRole).toString(), QStringLiteral("№30"));
    EXPECT_EQ(cell.data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(cell.data(irSortValue).toInt(), 30);
}

TEST_F(TableViewTest, EventsReachHandlersOnlyWhenAssigned)
{
    TzovTableView table;
    auto *row = new CountedRow(QStringLiteral("r"), 1, QStringLiteral("x"));
    table.getDataSource()->setColumnCount(1);
    table.getDataSource()->addRecord(row);
    table.addMenuItem(33, QStringLiteral("Переименовать"));
    // The caller owns the built menu. Entries are found by the menu id stored in the action's
    // data.
    std::unique_ptr<QMenu> menu(table.widget()->buildContextMenu(row, 0));
    QAction *entry = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->data().toInt() == 33)
            entry = action;
    }
    ASSERT_NE(entry, nullptr);
    // Delivering queued meta-calls confirms that nothing fires without a handler.
    entry->trigger(); // no handler: nothing happens
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);

    iRecordBase *item = nullptr;
    int id = 0;
    table.OnCustomMenuItemClick = [&](TzovTableView *, iRecordBase *r, int menuId, int) {
        item = r;
        id = menuId;
    };
    entry->trigger();
    // The handler call is queued, so nothing runs until the posted meta-calls are delivered.
    EXPECT_EQ(item, nullptr) << "the menu finishes with the click first";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(item, row);
    EXPECT_EQ(id, 33);
    // The row was added to the owning default source, so removing it frees it and TearDown sees
    // zero.
    table.getDataSource()->removeRecord(row); // the owning default source frees it
}

TEST_F(TableViewTest, ControlMadeInTheDesignerHasNoSource)
{
    TComponent form;
    // A table whose owner is in designing state gets no data source and reports designing mode in
    // its widget settings.
    form.setComponentState(classlib::csDesigning, true);
    TzovTableView table(&form);
    EXPECT_EQ(table.getDataSource(), nullptr);
    EXPECT_TRUE(table.widget()->boolSetting(QStringLiteral("isInDesiningMode")));
    EXPECT_EQ(table.columnsCount(), 0);
    // Setting a null source is accepted and leaves the source null.
    table.setDataSource(nullptr);
    EXPECT_EQ(table.getDataSource(), nullptr);
}

TEST_F(TableViewTest, NameParameterAndPublishedDefaults)
{
    TzovTableView table;
    QString value = QStringLiteral("old");
    // "Name" is a known parameter: the call returns true and writes an empty string before a name
    // is set.
    EXPECT_TRUE(table._ext_getStrParam(QStringLiteral("Name"), value));
    EXPECT_EQ(value, QString());
    table.setName(QStringLiteral("zovTableView1"));
    EXPECT_TRUE(table._ext_getStrParam(QStringLiteral("Name"), value));
    EXPECT_EQ(value, QStringLiteral("zovTableView1"));
    value = QStringLiteral("kept");
    // An unknown parameter returns false and leaves the caller's value untouched.
    EXPECT_FALSE(table._ext_getStrParam(QStringLiteral("Caption"), value));
    EXPECT_EQ(value, QStringLiteral("kept"));
    EXPECT_EQ(table.width(), 150);
    EXPECT_EQ(table.height(), 100);

    // A new control holds every declared default, so window files omit what is unchanged.
    const QMetaObject *meta = table.metaObject();
    // Walks only the properties declared past TControl's. Each one's current value is turned into
    // text: enums by key name, bools as True/False, others via toString. The text must equal the
    // declared default. Properties ending in RowColor are skipped.
    for (int i = TControl::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        const auto declared = classlib::declaredDefault(meta, p.name());
        if (!declared || QByteArray(p.name()).endsWith("RowColor"))
            continue;
        const QVariant v = p.read(&table);
        QString text;
        if (p.isEnumType())
            text = QString::fromLatin1(p.enumerator().valueToKey(v.toInt()));
        else if (v.typeId() == QMetaType::Bool)
            text = v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        else
            text = v.toString();
        EXPECT_EQ(text, *declared) << p.name();
    }
}

TEST_F(TableViewTest, ColoursCrossBetweenTheTwoForms)
{
    // The classlib colour keeps red in the low byte, and the widget form is opaque ARGB.
    // 0x000000FF becomes 0xFFFF0000.
    EXPECT_EQ(ColorToWidgetRgb(0x000000FF), 0xFFFF0000u);
    // The reverse drops the alpha byte: 0x80FF0000 becomes 0x000000FF.
    EXPECT_EQ(WidgetRgbToColor(0x80FF0000u), 0x000000FF);
    // Byte order flips and alpha becomes FF: 0x00563412 becomes 0xFF123456.
    EXPECT_EQ(ColorToWidgetRgb(0x00563412), 0xFF123456u);
    EXPECT_EQ(ColorToWidgetRgb(classlib::clWindow) >> 24, 0xFFu); // a system colour resolves

    TzovTableView table;
    table.setBaseRowColor(0x00FFFFFF);
    table.setAlternateRowColor(0x00F6F6F6);
    EXPECT_EQ(table.getBaseRowColor(), 0x00FFFFFF);
    EXPECT_EQ(table.getAlternateRowColor(), 0x00F6F6F6);
    // Palette entries keep the classlib colour, and the widget holds the same entry as ARGB.
    table.setPalleteColor(12, classlib::clRed);
    EXPECT_EQ(table.getPalleteColor(12), classlib::clRed);
    EXPECT_EQ(table.widget()->color(4, 12), 0xFFFF0000u);
}

TEST(CellValues, ConversionsByTypeCode)
{
    using classlib::Variant;
    // A font and a pointer have no Variant form. They convert to VT_EMPTY and empty text, yet
    // still report ok.
    QFont font;
    struct Case {
        const char *what;
        DVariant value;
        quint16 type;
        QString text;
    } cases[] = {
        {"none", DVariant::CreateEmpty(), classlib::VT_EMPTY, ""},
        {"bool", DVariant::fromBool(true), classlib::VT_BOOL, "True"},
        {"int8", DVariant::fromInt(-5, DVariant::Int8), classlib::VT_I1, "-5"},
        {"int32", DVariant::fromInt(12), classlib::VT_I4, "12"},
        {"int32 alt", DVariant::fromInt(-7, DVariant::Int32Alt), classlib::VT_I4, "-7"},
        {"uint32", DVariant::fromUInt(4000000000u), classlib::VT_UI4, "4000000000"},
        {"text", DVariant::fromText(QStringLiteral("Фидер 1")), classlib::VT_BSTR, "Фидер 1"},
        {"widget int", DVariant::fromWidgetValue(7), classlib::VT_I4, "7"},
        {"widget font", DVariant::fromWidgetValue(font), classlib::VT_EMPTY, ""},
        {"colour", DVariant::fromColor(0x80FF0000u), classlib::VT_I4, "255"},
        {"pointer", DVariant::fromPointer(&font), classlib::VT_EMPTY, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CellValueToVariant(c.value).type(), c.type) << c.what;
        bool ok = false;
        EXPECT_EQ(CellValueToText(c.value, &ok), c.text) << c.what;
        EXPECT_TRUE(ok) << c.what;
    }
    EXPECT_EQ(CellValueToVariant(DVariant::fromDouble(2.5)).toDouble(), 2.5);
    EXPECT_EQ(CellValueToVariant(DVariant::fromDateTime(45000.25)).type(), classlib::VT_DATE);

    struct DateCase {
        const char *what;
        DVariant value;
        double days;
        bool ok;
    } dates[] = {
        {"date", DVariant::fromDateTime(45000.25), 45000.25, true},
        {"text that reads as a date", DVariant::fromText(QStringLiteral("01.01.2020")), 0, false},
        {"number", DVariant::fromDouble(45000), 0, false},
        {"widget date", DVariant::fromWidgetValue(QVariant::fromValue(treetable::DateTimeValue{44000.5})), 44000.5,
         true},
        {"widget text", DVariant::fromWidgetValue(QStringLiteral("not a date")), 0, false},
    };
    for (const DateCase &c : dates) {
        // ok starts opposite to the expected result, so each case proves the call writes it.
        bool ok = !c.ok;
        // Only real date values convert. Text that looks like a date and a plain double both yield
        // 0 and not ok.
        EXPECT_EQ(CellValueToDateTime(c.value, &ok), c.days) << c.what;
        EXPECT_EQ(ok, c.ok) << c.what;
    }

    EXPECT_TRUE(DVariant::Create(0).isNull());
    EXPECT_FALSE(DVariant::Create(16).isNull());
    // A null row gives a null cell value rather than failing.
    EXPECT_TRUE(GetCellValue(nullptr, 0, irDisplay).isNull());
    CountedRow row(QStringLiteral("r"), 9, QStringLiteral("x"));
    EXPECT_EQ(GetCellValue(&row, 1, irSortValue).intValue(), 9);
    EXPECT_EQ(CellValueToText(GetCellValue(&row, 1, irDisplay)), QStringLiteral("№9"));
    EXPECT_EQ(GetCellValue(&row, 1, irBackground).colorValue(), 0xFFFF0000u);
    // CountedRow defines no font, so the font role comes back null.
    EXPECT_TRUE(GetCellValue(&row, 1, irFont).isNull());
}

TEST(JournalClasses, TableViewIsStreamable)
{
    // Registration makes the class creatable by name, the way window files create controls.
    RegisterJournalComponentClasses();
    std::unique_ptr<QObject> made(classlib::ClassRegistry::instance().create(QStringLiteral("TzovTableView"), nullptr));
    EXPECT_NE(qobject_cast<TzovTableView *>(made.get()), nullptr);
}

} // namespace

namespace {

TEST(TableViewLayout, ColumnLayoutIsKeptByTableNameWhenAsked)
{
    // Every table made here shares one name, so a layout saved under that name can reach later
    // tables.
    auto make = [](bool restore) {
        auto table = std::make_unique<TzovTableView>();
        table->setName(QStringLiteral("zovTableViewAlarms"));
        table->setRestoreColumnsPosNSize(restore);
        table->getDataSource()->setColumnCount(3);
        // columnsChanged follows setColumnCount here before any layout call.
        table->getDataSource()->columnsChanged();
        return table;
    };
    {
        auto table = make(true);
        table->setColumnWidth(1, 77);
        table->setColumnHidden(2, true);
    }
    // With restore on, the new table takes back the width and the hidden column.
    auto restored = make(true);
    EXPECT_EQ(restored->columnWidth(1), 77);
    EXPECT_TRUE(restored->columnIsHidden(2));
    // The restored table is freed before the plain one is made, so only one table with this name
    // is alive at a time.
    restored.reset();
    auto plain = make(false);
    // With restore off, the saved layout is not applied.
    EXPECT_FALSE(plain->columnIsHidden(2));
}

TEST(TableViewKeys, ArrowKeysMoveThroughTheTable)
{
    TzovTableView table;
    table.resize(300, 200);
    table.show();
    DVclDataSource *source = table.getDataSource();
    source->setColumnCount(1);
    iRecordBase *first = source->addValueRow(DVariant::fromText(QStringLiteral("1")));
    iRecordBase *second = source->addValueRow(DVariant::fromText(QStringLiteral("2")));
    table.setCurrentItem(first);
    // The key goes to the inner tree view, and Down moves the current item from the first row to
    // the second.
    QTest::keyClick(table.widget()->treeView(), Qt::Key_Down);
    EXPECT_EQ(table.currentItem(), second);
}

TEST(TableViewMouse, HandlersDecideWhatAClickDoes)
{
    TzovTableView table;
    table.resize(300, 200);
    table.show();
    DVclDataSource *source = table.getDataSource();
    source->setColumnCount(1);
    iRecordBase *parent = source->addValueRow(DVariant::fromText(QStringLiteral("p")));
    // The parent gets a child, so expanding it is possible and can be checked.
    source->addValueRow(DVariant::fromText(QStringLiteral("c")), parent);
    QTreeView *view = table.widget()->treeView();
    const QPoint at = view->visualRect(table.widget()->viewModel()->indexOfRecord(parent)).center();

    iRecordBase *clicked = nullptr;
    table.OnItemClick = [&](TzovTableView *, int button, iRecordBase *item, bool &processClick) {
        clicked = button == Qt::LeftButton ? item : nullptr;
        // Setting processClick to false stops the view's own handling. The clicked row therefore
        // never becomes current.
        processClick = false;
    };
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(clicked, parent);
    EXPECT_EQ(table.currentItem(), nullptr); // the handler kept the view from selecting

    table.OnItemClick = nullptr;
    // A double click as the window system delivers it: press, release, double click, release.
    auto doubleClick = [&] {
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &dbl);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
    };
    iRecordBase *doubleClicked = nullptr;
    table.OnItemDoubleClick = [&](TzovTableView *, int, iRecordBase *item, bool &processClick) {
        doubleClicked = item;
        // Blocking the double click also blocks the expansion it would otherwise cause.
        processClick = false;
    };
    doubleClick();
    EXPECT_EQ(doubleClicked, parent);
    EXPECT_FALSE(table.isItemExpanded(parent));
    table.OnItemDoubleClick = nullptr;
    // With no handler, a double click expands the parent.
    doubleClick();
    EXPECT_TRUE(table.isItemExpanded(parent));
}

} // namespace
