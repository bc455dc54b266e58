/*
 * Tests the operation-log grid TzovArcOperLog and its helpers. The filter and command-text
 * functions are tested first, with no archive. The grid tests run on an ArchiveFixture archive:
 * each adds rows with addRow, connects the grid with setStorage, and then checks rows(), the
 * view's model or a grab of the viewport. Between them they cover importance intervals, time and
 * SQL filters, column sizes and painting, pointer shapes and acknowledgements sent through an
 * injected writer.
 */
#include "JournalsFixture.h"
#include "platform/archive/ViewData.h"

#include "journals/ArchiveView.h"
#include "journals/OperLog.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Services.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTableView>

using namespace journalstest;

TEST(OperLogFilter, BoundsStrParsesIntoPairs)
{
    struct Case {
        const char *text;
        QList<int> bounds;
    };
    // Each case pairs the text with the flat list of low,high bounds: a lone number adds nothing,
    // a non-number is skipped, and in "-1-4;6" the leading minus still yields 1 and 4.
    const Case cases[] = {
        {"1-3;5-7", {1, 3, 5, 7}}, {"1-3;5", {1, 3}}, {"2;x;4", {2, 4}}, {"7", {}}, {"", {}}, {"-1-4;6", {1, 4}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseBoundsStr(QString::fromLatin1(c.text)), c.bounds) << c.text;
}

TEST(OperLogFilter, PartsAreJoinedAndIntervalsOred)
{
    struct Case {
        bool kvitedShow;
        QList<int> bounds;
        const char *sql;
        const char *expected;
    };
    // The expected texts show the order: the Kvit condition, then the category intervals, then the
    // caller's text, each bracketed and joined by "and"; several intervals are ORed inside one
    // bracket, and empty input gives an empty filter.
    const Case cases[] = {
        {true, {}, "", ""},
        {false, {1, 3}, "Disp = 'A'", "(\"Kvit\"=0) and (\"Category\" >= 1 and \"Category\" <= 3) and (Disp = 'A')"},
        {true,
         {1, 3, 5, 7},
         "",
         "((\"Category\" >= 1 and \"Category\" <= 3) or (\"Category\" >= 5 and \"Category\" <= 7))"},
        // An "or" of the project's own text cannot bring acknowledged rows back.
        {false, {}, "Kind = 1 or Kind = 2", "(\"Kvit\"=0) and (Kind = 1 or Kind = 2)"},
    };
    for (const Case &c : cases) {
        const QString filter = buildOperLogFilter(c.kvitedShow, c.bounds, QString::fromLatin1(c.sql));
        EXPECT_EQ(filter, QString::fromLatin1(c.expected));
        // Every built filter must also pass the archive's filter grammar.
        EXPECT_TRUE(archive::compileLogFilter(filter).valid) << filter.toStdString();
    }
}

TEST(OperLogFilter, KvitCommandTextQuotesTheOpcName)
{
    TzovArcLog row;
    row.Id = 17;
    // A DateTime of 45123.75 appears as 45123 in the command, with the fraction dropped.
    row.DateTime = 45123.75;
    row.OPCName = QStringLiteral("ПС 110\\Ячейка 1");
    // The first three names come back quoted, with an inner quote doubled; Plain\Name, which has
    // no space, comma or quote, stays bare.
    EXPECT_EQ(kvitCommandText(row), QStringLiteral("kvit1,17,45123,\"ПС 110\\Ячейка 1\""));
    row.OPCName = QStringLiteral("A\"B");
    EXPECT_EQ(kvitCommandText(row), QStringLiteral("kvit1,17,45123,\"A\"\"B\""));
    row.OPCName = QStringLiteral("A,B");
    EXPECT_EQ(kvitCommandText(row), QStringLiteral("kvit1,17,45123,\"A,B\""));
    row.OPCName = QStringLiteral("Plain\\Name");
    EXPECT_EQ(kvitCommandText(row), QStringLiteral("kvit1,17,45123,Plain\\Name"));
    // Of the two backslashes, the one at index 5 is nearer the middle of the 14 characters, so it
    // becomes a space; a text without a backslash is unchanged.
    EXPECT_EQ(breakAtMiddleBackslash(QStringLiteral("ab\\cd\\efghijkl")), QStringLiteral("ab\\cd efghijkl"));
    EXPECT_EQ(breakAtMiddleBackslash(QStringLiteral("no backslash")), QStringLiteral("no backslash"));
}

TEST(OperLogMissingArchive, TheGridCannotBeMadeWithoutAnArchive)
{
    // Without the alias file the grid's constructor throws the class-not-registered exception, and
    // the storage's setter throws too.
    removeAliasFile();
    try {
        TzovArcOperLog grid;
        FAIL() << "made without an archive";
    } catch (const classlib::Exception &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Класс не зарегистрирован, ClassID: {F93ACB39-B78D-44F7-8B2E-8065BD0445A6}"));
    }
    TzovArcStorage storage;
    EXPECT_THROW(storage.setIsThrowError(false), classlib::Exception);
}

class OperLogGrid : public ArchiveFixture {
protected:
    void SetUp() override
    {
        ArchiveFixture::SetUp();
        grid = std::make_unique<TzovArcOperLog>();
        grid->loaded(); // as after reading its window file: the first read request
        // Each acknowledgement the grid sends is recorded in written as item=text.
        grid->setKvitWriter(
            [this](const QString &item, const QString &text) { written << item + QStringLiteral("=") + text; });
    }
    void TearDown() override
    {
        grid.reset();
        // Some tests install a ManualClock that lives only in the test body, so the services must
        // drop it here, before the base teardown.
        classlib::services().set<classlib::Clock>(nullptr);
        ArchiveFixture::TearDown();
    }
    QStringList actions() const
    {
        QStringList out;
        for (const TzovArcLog &r : grid->rows())
            out << r.Action;
        return out;
    }
    std::unique_ptr<TzovArcOperLog> grid;
    QStringList written;
};

// Base time in milliseconds for the added rows; the tests offset it by seconds and by days.
constexpr qint64 kT0 = 1'780'000'000'000;

TEST_F(OperLogGrid, ShowsTheNewestRowsInTheSortOrderAndDashesWhenEmpty)
{
    // RowCount counts the header row as well: the empty grid has 2 (header and the dash row), and
    // with two rows shown it has 3.
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(grid->view()->model()->index(0, 0).data().toString(), QStringLiteral("---"));
    EXPECT_EQ(grid->visibleColumnCount(), 10);

    addRow(kT0, 1, QStringLiteral("A"));
    addRow(kT0 + 1000, 2, QStringLiteral("B"));
    addRow(kT0 + 2000, 3, QStringLiteral("C"));
    // A count of 2 keeps the two newest of the three rows, newest first, so A is left out.
    grid->setEventCount(2);
    grid->setStorage(storage.get());
    EXPECT_EQ(actions(), (QStringList{QStringLiteral("C"), QStringLiteral("B")}));
    EXPECT_EQ(grid->RowCount(), 3);
    grid->setEventCount(10);
    // With a count of 10 and time sorted upward, all three rows show, oldest first.
    grid->ColDateTime()->setSortType(TzovArcOperLogDateTime::dtsTimeDown);
    EXPECT_EQ(actions(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));

    // Categories 1 and 3 are kept, and B, of category 2, is dropped.
    grid->setBoundsStr(QStringLiteral("1-1;3-3"));
    EXPECT_EQ(actions(), (QStringList{QStringLiteral("A"), QStringLiteral("C")})) << "intervals of one group are ORed";
    // A filter text with a semicolon is refused and the grid shows no rows; clearing the text
    // brings the two rows back.
    grid->setSQLFiltr(QStringLiteral("1=1; DROP TABLE oper_log"));
    EXPECT_TRUE(grid->rows().isEmpty());
    grid->setSQLFiltr(QString());
    EXPECT_EQ(grid->rows().size(), 2);

    const QAbstractItemModel *m = grid->view()->model();
    // Column 0 numbers the rows from 1, and column 4 holds the action of the second row, C.
    EXPECT_EQ(m->index(0, 0).data().toString(), QStringLiteral("1"));
    EXPECT_EQ(m->index(1, 4).data().toString(), QStringLiteral("C"));
    EXPECT_EQ(m->headerData(7, Qt::Horizontal).toString(), QStringLiteral("Квити ровано"));
}

// An interval given the wrong way round reads nothing and says why, in the operator's
// words; so does a filter the grammar refuses.
TEST_F(OperLogGrid, AReversedIntervalOrARefusedFilterSaysWhyTheGridIsEmpty)
{
    addRow(kT0, 1, QStringLiteral("A"));
    grid->setStorage(storage.get());
    // t is kT0 in the archive's day units, so t+1 and t-1 lie one day on either side, which is why
    // the message shows kT0 plus and minus 86,400,000 ms.
    const double t = archive::fromStoredTime(kT0, false);
    grid->SetTimeInterval(t + 1, t - 1);
    EXPECT_TRUE(grid->rows().isEmpty());
    EXPECT_EQ(grid->statusText(), QStringLiteral("Начало интервала (%1) позже его конца (%2): записей нет")
                                      .arg(archive::formatStoredTime(kT0 + 86'400'000, false),
                                           archive::formatStoredTime(kT0 - 86'400'000, false)));
    // Once the interval is the right way round, the row returns and the status text is cleared.
    grid->SetTimeInterval(t - 1, t + 1);
    EXPECT_EQ(actions(), QStringList{QStringLiteral("A")});
    EXPECT_TRUE(grid->statusText().isEmpty());

    grid->setSQLFiltr(QStringLiteral("1=1; DROP TABLE oper_log"));
    EXPECT_TRUE(grid->rows().isEmpty());
    EXPECT_EQ(grid->statusText(), QStringLiteral("Фильтр журнала не принят: символ \";\" не допускается"));
}

TEST_F(OperLogGrid, UpdatesOnceWhenAnotherConnectionAddsARow)
{
    grid->setStorage(storage.get());
    // The spy counts the grid's change signal.
    QSignalSpy spy(grid.get(), &TzovArcOperLog::OnLogAfterChange);
    // A second connection on the same alias writes a row that the grid's storage has not yet seen.
    archive::ArchiveDatabase other;
    ASSERT_TRUE(other.open(QStringLiteral("Demo")));
    archive::ArchiveWriter w(other);
    archive::LogRow r;
    r.timeMs = kT0;
    r.action = QStringLiteral("Новое");
    ASSERT_GT(w.addLogEntry(r), 0);
    // Nothing is signalled until the storage's database polls; two polls give exactly one signal,
    // so the second poll finds no further change.
    EXPECT_EQ(spy.count(), 0);
    storage->database()->poll();
    storage->database()->poll();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(actions(), QStringList{QStringLiteral("Новое")});
}

TEST_F(OperLogGrid, ValidDaysDropsOlderRowsAndIntervalsAreSearchedFromTheLast)
{
    // The clock is set to kT0, so "today" and the valid-days cut follow kT0.
    classlib::ManualClock clock;
    classlib::services().set<classlib::Clock>(&clock);
    clock.setNow(archive::fromStoredTime(kT0, false));
    addRow(kT0 - 3 * 86'400'000LL, 4, QStringLiteral("Old"));
    addRow(kT0 - 86'400'000LL, 4, QStringLiteral("New"));
    grid->setStorage(storage.get());
    EXPECT_EQ(grid->rows().size(), 2);
    // With two valid days, the row three days old is dropped and the row one day old stays.
    grid->setValidDays(2);
    EXPECT_EQ(actions(), QStringList{QStringLiteral("New")});

    auto *first = static_cast<TzovArcOperLogSevIvl *>(grid->ColSeverity()->Intervals()->add());
    first->setLowVal(1);
    first->setHighVal(5);
    auto *second = static_cast<TzovArcOperLogSevIvl *>(grid->ColSeverity()->Intervals()->add());
    second->setLowVal(3);
    second->setHighVal(4);
    // Category 4 of row 0 lies in both intervals, and the one added last is returned; 5 lies only
    // in the first, and -1 lies in none.
    EXPECT_EQ(grid->intervalOfRow(0), second);
    EXPECT_EQ(grid->ColSeverity()->SevIvlBySev(5), first);
    EXPECT_EQ(grid->ColSeverity()->SevIvlBySev(-1), nullptr);
    // The display name is the bounds in brackets followed by the class name.
    EXPECT_EQ(second->displayName(), QStringLiteral("(3,4) : TzovArcOperLogSevIvl"));
}

// Every change of an importance interval, its font included, and adding or removing one,
// paints the grid again.
TEST_F(OperLogGrid, IntervalChangesRepaintTheGrid)
{
    // Counts the paint events that reach the viewport and lets every event through.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    grid->show();
    grid->view()->viewport()->installEventFilter(&counter);
    // Paints left over from show are handled before the counting starts.
    QCoreApplication::processEvents();
    TCollection *intervals = grid->ColSeverity()->Intervals();
    TzovArcOperLogSevIvl *ivl = nullptr;
    // The changes run in order on the same interval, added first and removed last, and each one
    // must cause at least one paint.
    const std::vector<std::pair<const char *, std::function<void()>>> changes = {
        {"added", [&] { ivl = static_cast<TzovArcOperLogSevIvl *>(intervals->add()); }},
        {"low", [&] { ivl->setLowVal(1); }},
        {"high", [&] { ivl->setHighVal(3); }},
        {"colour", [&] { ivl->setColor(0x0000FF); }},
        {"image", [&] { ivl->setImageIndex(2); }},
        {"font", [&] { ivl->Font()->setName(QStringLiteral("Arial")); }},
        {"removed", [&] { intervals->remove(0); }},
    };
    for (const auto &[name, change] : changes) {
        counter.paints = 0;
        change();
        QCoreApplication::processEvents();
        EXPECT_GT(counter.paints, 0) << name;
    }
}

// The date column shows the whole date and time in the grid's font, whatever width the
// window file gave it.
TEST_F(OperLogGrid, TheDateColumnShowsTheWholeDateAndTime)
{
    addRow(kT0, 1, QStringLiteral("A"));
    grid->setStorage(storage.get());
    const QString text = grid->view()->model()->index(0, 1).data().toString();
    // The width checks need the whole date and time text, 17 characters long.
    ASSERT_EQ(text.size(), 17) << text.toStdString();
    for (int pixels : {11, 16, 22}) {
        SCOPED_TRACE(pixels);
        // The font height is set as the negative pixel count; at each size the column must fit the
        // text plus 4 pixels.
        grid->font()->setHeight(-pixels);
        EXPECT_GE(grid->view()->columnWidth(1), grid->view()->fontMetrics().horizontalAdvance(text) + 4);
    }
    // Even an explicit width of 60 is widened to fit the text.
    grid->ColDateTime()->setWidth(60);
    EXPECT_GE(grid->view()->columnWidth(1), grid->view()->fontMetrics().horizontalAdvance(text) + 4);
}

// "Номер", "Время квит." and the other narrow columns show their header words and their
// one-line texts whole, whatever width the window file gave them.
TEST_F(OperLogGrid, NarrowColumnsShowTheirHeaderWordsAndTextsWhole)
{
    addRow(kT0, 1, QStringLiteral("A"), true);
    grid->setStorage(storage.get());
    const QFontMetrics fm = grid->view()->fontMetrics();
    for (int c = 0; c < grid->visibleColumnCount(); ++c) {
        TzovArcOperLogColumn *column = grid->column(c);
        SCOPED_TRACE(column->objectName().toStdString());
        // Each word of each caption must fit on its own, since a caption may wrap at its spaces.
        for (const QString &word : column->Caption().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            EXPECT_GE(grid->view()->columnWidth(c), fm.horizontalAdvance(word) + 4) << word.toStdString();
        // Fitted columns are left out of the cell-text check.
        if (column->fitted())
            continue;
        const QString text = grid->view()->model()->index(0, c).data().toString();
        EXPECT_GE(grid->view()->columnWidth(c), fm.horizontalAdvance(text) + 4) << text.toStdString();
    }
}

// The importance cell shows its interval's image from the column's image list, centred and
// without the number; where there is no image to show it shows the number.
TEST_F(OperLogGrid, TheImportanceCellShowsItsIntervalsImage)
{
    const QColor red(Qt::red), green(Qt::green);
    TImageList images;
    QImage first(16, 16, QImage::Format_ARGB32), second(16, 16, QImage::Format_ARGB32);
    first.fill(red);
    second.fill(green);
    images.setImages({first, second});
    ASSERT_EQ(images.Count(), 2);
    struct Interval {
        int low, high, image;
    };
    // Categories 2 and 6 fall in intervals with images 0 and 1; 4 falls in no interval, 8 in one
    // whose image index 5 is beyond the two images, and 9 in one with no image (-1).
    for (const Interval &i : {Interval{1, 3, 0}, Interval{5, 7, 1}, Interval{8, 8, 5}, Interval{9, 9, -1}}) {
        auto *ivl = static_cast<TzovArcOperLogSevIvl *>(grid->ColSeverity()->Intervals()->add());
        ivl->setLowVal(i.low);
        ivl->setHighVal(i.high);
        ivl->setImageIndex(i.image);
    }
    grid->ColSeverity()->setImages(&images);
    struct Case {
        int category;
        QColor image; // invalid: the number is shown
    };
    const Case cases[] = {{2, red}, {6, green}, {4, {}}, {8, {}}, {9, {}}};
    // t is advanced before each row, so the rows lie one second apart, starting at kT0+1000.
    qint64 t = kT0;
    for (const Case &c : cases)
        addRow(t += 1000, c.category, QString::number(c.category));
    grid->setStorage(storage.get());
    grid->resize(800, 300);
    grid->show();
    QCoreApplication::processEvents();
    const int col = 2;
    ASSERT_EQ(grid->ColumnByCol(col), grid->ColSeverity());
    // A single grab of the viewport is taken after the grid has been shown and its events
    // processed.
    const QImage shot = grid->view()->viewport()->grab().toImage();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.category);
        // Each category's row is looked up in rows(), since the grid's sort decides where it
        // appears.
        const int row = int(std::find_if(grid->rows().begin(), grid->rows().end(),
                                         [&](const TzovArcLog &r) { return r.Category == c.category; }) -
                            grid->rows().begin());
        const QModelIndex cell = grid->view()->model()->index(row, col);
        const QPoint centre = grid->view()->visualRect(cell).center();
        const QVariant decoration = cell.data(Qt::DecorationRole);
        EXPECT_EQ(decoration.isValid(), c.image.isValid());
        if (c.image.isValid()) {
            // Pixel (8,8) is the middle of the 16 by 16 image, and the centre of the cell on
            // screen must show the same colour.
            EXPECT_EQ(decoration.value<QPixmap>().toImage().pixelColor(8, 8), c.image);
            EXPECT_EQ(shot.pixelColor(centre), c.image);
        } else {
            // Without an image the cell's text is the number, and its centre shows neither image
            // colour.
            EXPECT_EQ(cell.data().toString(), QString::number(c.category));
            EXPECT_NE(shot.pixelColor(centre), red);
            EXPECT_NE(shot.pixelColor(centre), green);
        }
    }
    // A list freed elsewhere is forgotten: the numbers come back.
    images.setImages({});
    // Emptying the list removes the decoration even though the column still holds the list.
    EXPECT_FALSE(grid->view()->model()->index(0, col).data(Qt::DecorationRole).isValid());
    {
        // gone is destroyed at the end of this block, after which the column must report no list.
        TImageList gone;
        gone.setImages({first});
        grid->ColSeverity()->setImages(&gone);
    }
    EXPECT_EQ(grid->ColSeverity()->Images(), nullptr);
    EXPECT_FALSE(grid->view()->model()->index(0, col).data(Qt::DecorationRole).isValid());
}

TEST_F(OperLogGrid, DoubleClickAcknowledgesOnlyWhatItShould)
{
    const qint64 id = addRow(kT0, 1, QStringLiteral("A"), false, QStringLiteral("ПС 1\\Ячейка"));
    addRow(kT0 + 1000, 1, QStringLiteral("B"), true);
    grid->setStorage(storage.get());
    ASSERT_EQ(actions(), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));

    // Kvit numbers rows with the header as 0, so 1 is B (already acknowledged), 2 is A, and 3 lies
    // past the end.
    grid->Kvit(2);
    EXPECT_TRUE(written.isEmpty()) << "KvitNeeded is off";
    grid->setKvitNeeded(true);
    grid->Kvit(1);
    grid->Kvit(0);
    grid->Kvit(3);
    EXPECT_TRUE(written.isEmpty()) << "an acknowledged row, the header, a row beyond the list";
    grid->Kvit(2);
    // The command carries the whole-day part of kT0 in the archive's day units and is written to
    // the item Users.
    const qint64 days = qint64(archive::fromStoredTime(kT0, false));
    EXPECT_EQ(written, QStringList{QStringLiteral("Users=kvit1,%1,%2,\"ПС 1\\Ячейка\"").arg(id).arg(days)});

    written.clear();
    // With KvitAck on, the grid asks first; the recorder answers No, then Yes, and only Yes
    // writes.
    grid->setKvitAck(true);
    testenv::recorder().pushAnswer(classlib::Answer::No);
    grid->Kvit(2);
    EXPECT_TRUE(written.isEmpty());
    EXPECT_EQ(testenv::recorder().messageTexts(), QStringList{QStringLiteral("Квитировать событие?")});
    testenv::recorder().pushAnswer(classlib::Answer::Yes);
    grid->Kvit(2);
    EXPECT_EQ(written.size(), 1);
}

TEST_F(OperLogGrid, ColumnsKeepTheirWidthAndOrderRules)
{
    // A width below 10 is raised to 10.
    grid->ColKvit()->setWidth(5);
    EXPECT_EQ(grid->ColKvit()->Width(), 10);
    // 99 is clamped to the last index, 9; ColNo moves there, and ColKvitDT, which held that place,
    // moves to 0.
    grid->ColNo()->setOrderIndex(99);
    EXPECT_EQ(grid->column(9), grid->ColNo());
    EXPECT_EQ(grid->column(0), grid->ColKvitDT()) << "exchanged with the last column";
    // A negative index leaves the action column where it was, at 4.
    grid->ColAction()->setOrderIndex(-1);
    EXPECT_EQ(grid->ColAction()->OrderIndex(), 4);
    // Hiding a column takes it out of the model as well as out of the visible count.
    grid->ColDisp()->setVisible(false);
    EXPECT_EQ(grid->visibleColumnCount(), 9);
    EXPECT_EQ(grid->view()->model()->columnCount(), 9);
}

TEST_F(OperLogGrid, FreeingTheStorageUnlinksEveryComponentThatUsesIt)
{
    grid->setStorage(storage.get());
    TArchiveView view;
    view.setStorage(storage.get());
    TzovArcLogBookOGViewRead reader;
    reader.setStorage(storage.get());
    // The writer goes first because it uses the storage's database; freeing the storage must then
    // clear the storage of the grid, its reader, the view and the separate reader, and empty the
    // grid.
    writer.reset();
    storage.reset();
    EXPECT_EQ(grid->Storage(), nullptr);
    EXPECT_EQ(grid->reader()->Storage(), nullptr);
    EXPECT_EQ(view.Storage(), nullptr);
    EXPECT_EQ(reader.Storage(), nullptr);
    EXPECT_TRUE(grid->rows().isEmpty());
}

// The grid's Cursor shows over its data rows only: not over the space below them, not over
// the dashes of an empty grid, not while the grid is designed; the arrow elsewhere.
TEST_F(OperLogGrid, ThePointerIsTheGridsCursorOverDataRowsOnly)
{
    grid->resize(750, 280);
    grid->show();
    grid->setCursorValue(-21); // crHandPoint
    QTableView *view = grid->view();
    // pointOf gives the centre of a cell in viewport coordinates.
    auto pointOf = [view](int row, int column) { return view->visualRect(view->model()->index(row, column)).center(); };
    // A point 3 pixels above the viewport's bottom edge, below the data rows.
    const QPoint below(20, view->viewport()->height() - 3);

    // Before any storage is set, the first row holds dashes, and dashes get the arrow.
    EXPECT_EQ(grid->pointerAt(pointOf(0, 1)), Qt::ArrowCursor) << "the empty grid's dashes";
    addRow(kT0, 1, QStringLiteral("A"));
    addRow(kT0 + 1000, 2, QStringLiteral("B"));
    grid->setStorage(storage.get());
    ASSERT_EQ(grid->rows().size(), 2);
    struct Case {
        QPoint at;
        Qt::CursorShape shape;
    };
    for (const Case &c : {Case{pointOf(0, 1), Qt::PointingHandCursor}, Case{pointOf(1, 4), Qt::PointingHandCursor},
                          Case{below, Qt::ArrowCursor}}) {
        EXPECT_EQ(grid->pointerAt(c.at), c.shape) << c.at.x() << "," << c.at.y();
        // What the moving mouse gets.
        QMouseEvent move(QEvent::MouseMove, QPointF(c.at), view->viewport()->mapToGlobal(QPointF(c.at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &move);
        EXPECT_EQ(view->viewport()->cursor().shape(), c.shape);
    }
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor) << "the header keeps the arrow";
    // A Cursor of 0 gives the arrow, and so does the designing state.
    grid->setCursorValue(0);
    EXPECT_EQ(grid->pointerAt(pointOf(0, 1)), Qt::ArrowCursor);
    grid->setCursorValue(-21);
    grid->setComponentState(classlib::csDesigning, true);
    EXPECT_EQ(grid->pointerAt(pointOf(0, 1)), Qt::ArrowCursor) << "designed";
}

// GridLineWidth draws the lines between the cells that wide in GridLineColor; 0 draws none.
TEST_F(OperLogGrid, GridLineWidthDrawsTheCellLinesThatWide)
{
    addRow(kT0, 1, QStringLiteral("A"));
    grid->setStorage(storage.get());
    grid->resize(750, 280);
    grid->show();
    grid->setGridLineColor(classlib::clRed);
    QTableView *view = grid->view();
    // lineX is the last pixel of column 1, where the line between columns 1 and 2 falls, and rowY
    // is the middle of row 0.
    const int lineX = view->columnViewportPosition(1) + view->columnWidth(1) - 1;
    const int rowY = view->rowViewportPosition(0) + view->rowHeight(0) / 2;
    auto pixel = [&](int x, int y) { return view->viewport()->grab().toImage().pixelColor(x, y); };
    const QColor red(Qt::red);
    struct Case {
        int width;
        bool onLine, besideLine;
    };
    // Width 1 colours only the line pixel, width 3 also the pixel left of it, and width 0 neither.
    for (const Case &c : {Case{1, true, false}, Case{3, true, true}, Case{0, false, false}}) {
        grid->setGridLineWidth(c.width);
        EXPECT_EQ(pixel(lineX, rowY) == red, c.onLine) << "width " << c.width;
        EXPECT_EQ(pixel(lineX - 1, rowY) == red, c.besideLine) << "width " << c.width;
    }
    // The getter returns the last width set, 0.
    EXPECT_EQ(grid->GridLineWidth(), 0);
}
