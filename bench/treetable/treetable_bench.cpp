// The journal table under load: 100,000 program rows of 7 columns in a table control.
// Prints the time to fill, sort by a text and by a number column, filter by text and
// scroll one page (each with a synchronous repaint, as GUI-thread CPU time), the heap the table takes per row
// beyond the rows themselves, and what one row's change repaints.

#include "bench/common/BenchMachine.h"
#include "journals/TzovTableView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPaintEvent>
#include <QTreeView>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Row count behind every measurement and behind the per-row byte figures, which divide heap growth
// by it.
constexpr int kRows = 100'000;

class BenchRow : public VRecord {
public:
    // Every value derives from n, so each run builds the same data: n = 1 gives Сигнал 7919, value
    // 37 / 7 ≈ 5.29, state 1, Группа 1 and Подстанция 1. The largest product, 99,999 × 7919, stays
    // inside int. Since 7919 shares no factor with 100,000, each row gets a different name number,
    // and the name order differs from the row order.
    explicit BenchRow(int n)
        : m_id(n), m_name(QStringLiteral("Сигнал %1").arg((n * 7919) % kRows)), m_value(((n * 37) % 1000) / 7.0),
          m_state(n % 5), m_group(QStringLiteral("Группа %1").arg(n % 40)), m_time(45000 + n / 1440.0),
          m_text(QStringLiteral("Подстанция %1").arg(n % 300))
    {
    }

    // Maps a column index to a typed value. Any column outside 0..6 gives an empty DVariant, and
    // the second argument is ignored.
    DVariant value(int column, int) const override
    {
        switch (column) {
        case 0:
            return DVariant::fromInt(m_id);
        case 1:
            return DVariant::fromText(m_name);
        case 2:
            return DVariant::fromDouble(m_value);
        case 3:
            return DVariant::fromInt(m_state);
        case 4:
            return DVariant::fromText(m_group);
        case 5:
            return DVariant::fromDateTime(m_time);
        case 6:
            return DVariant::fromText(m_text);
        default:
            return {};
        }
    }
    // Only rows with state 0 get a background, which is every fifth row starting at n = 0. The
    // column argument plays no part.
    DVariant background(int column) const override
    {
        return m_state == 0 ? DVariant::fromColor(0xFFFFC0C0) : DVariant();
    }
    // Lets the repaint probe give one row a new value before that row reports its change.
    void setValue(double v) { m_value = v; }

private:
    int m_id;
    QString m_name;
    double m_value;
    int m_state;
    QString m_group;
    double m_time;
    QString m_text;
};

// Bytes the C heap has handed out: arena blocks in use plus the bytes held in mmapped blocks, both
// read through glibc's mallinfo2.
size_t heapBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd; // large vectors live in mapped blocks
}

// Records the region each paint of the viewport covers.
class PaintProbe : public QObject {
public:
    QRegion last;
    int paints = 0;
    // Only watches. Returning false lets every event, paints included, go on to the viewport as
    // usual.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            last = static_cast<QPaintEvent *>(event)->region();
            ++paints;
        }
        return false;
    }
};

// CPU time of the calling thread in milliseconds, so waiting and sleeping are not counted. For
// example, tv_sec 1 and tv_nsec 500,000,000 give 1500.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// GUI-thread CPU time of one step: the machine is shared, so wall time says little.
template <typename F> double timeMs(F &&f)
{
    const double start = threadCpuMs();
    f();
    return threadCpuMs() - start;
}

} // namespace

int main(int argc, char **argv)
{
    benchmachine::reportAtStartAndExit("treetable_bench");
    QApplication app(argc, argv);
    TzovTableView table;
    table.resize(1000, 700);
    table.setAutoResizeColumnsToContents(false);
    table.show();
    QTreeView *view = table.widget()->treeView();
    // Delivers pending events and then paints the viewport synchronously. This puts the painting
    // cost inside whichever timed step calls it.
    auto repaint = [&] {
        QCoreApplication::processEvents();
        view->viewport()->repaint();
    };

    DVclDataSource *source = table.getDataSource();
    source->setColumnCount(7);
    const char *captions[] = {"№", "Сигнал", "Значение", "Состояние", "Группа", "Время", "Подстанция"};
    for (int c = 0; c < 7; ++c)
        source->setColumnCaption(c, QString::fromUtf8(captions[c]));
    // Columns are announced and painted before any clock starts, so the fill time covers only the
    // rows.
    source->columnsChanged();
    repaint();

    // Heap is sampled before the records, after the records, after filling and after sorting.
    // Differences between these samples give the per-row figures printed at the end.
    const size_t before = heapBytes();
    std::vector<BenchRow *> rows;
    rows.reserve(kRows);
    for (int n = 0; n < kRows; ++n)
        rows.push_back(new BenchRow(n));
    const size_t withRecords = heapBytes();

    const double fill = timeMs([&] {
        // The whole batch of addRecord calls sits between beginUpdate and endUpdate.
        source->beginUpdate();
        for (BenchRow *row : rows)
            source->addRecord(row);
        source->endUpdate();
        repaint();
    });
    const size_t filled = heapBytes();

    const double sortNumber = timeMs([&] {
        // Column 2 holds doubles. The number sort runs first, so the text sort starts from an
        // order that has already changed.
        table.sortByColumn(2, 1);
        repaint();
    });
    const double sortText = timeMs([&] {
        table.sortByColumn(1, 0);
        repaint();
    });
    const double sortAgain = timeMs([&] {
        // Same text column, with the other value of the second argument; it is printed as the
        // other way.
        table.sortByColumn(1, 1);
        repaint();
    });
    const size_t sorted = heapBytes();
    const double filter = timeMs([&] {
        // The text is part of column 6's values. Подстанция 12 and 120–129 contain it, which by n
        // % 300 over 100,000 rows is 334 + 10 × 333 = 3664 rows.
        table.widget()->setColumnFilter(6, QStringLiteral("дстанция 12"));
        repaint();
    });
    // Read before the reset, while the filter still applies.
    const int shown = table.widget()->viewModel()->shownRecordCount();
    const double unfilter = timeMs([&] {
        table.filterReset();
        repaint();
    });

    std::vector<double> pages;
    // Twenty page scrolls, each timed alone. After sorting, index 10 is printed as the median and
    // the last element as the maximum.
    for (int i = 0; i < 20; ++i)
        pages.push_back(timeMs([&] {
            table.scrollVBy(treetable::ScrollByPage, 1, treetable::ScrollForward);
            repaint();
        }));
    std::sort(pages.begin(), pages.end());

    // One program row reports its own change: only its row is painted again.
    PaintProbe probe;
    view->viewport()->installEventFilter(&probe);
    // Lets paints still pending from scrolling happen before the probe's count is reset.
    QCoreApplication::processEvents();
    // The fourth visible record. The cast holds because every record added is a BenchRow.
    auto *changed = static_cast<BenchRow *>(table.visibleItems().at(3));
    changed->setValue(-1);
    // Counting restarts here so that only paints following the change notice are counted.
    probe.paints = 0;
    changed->notifyChanged(-1, irDisplay);
    QCoreApplication::processEvents();
    const QRect painted = probe.last.boundingRect();
    // Height of the changed row, to compare against the height of the painted region.
    const int rowHeight = view->visualRect(table.widget()->viewModel()->indexOfRecord(changed)).height();

    // Heap growth from the records-only sample to the filled table, per row. The sorted figure
    // measures against the heap after the three sorts.
    const double perRow = double(filled - withRecords) / kRows;
    const double perRowSorted = double(sorted - withRecords) / kRows;
    std::printf("rows                         %d x 7 columns\n", kRows);
    std::printf("records themselves           %.1f bytes/row\n", double(withRecords - before) / kRows);
    std::printf("fill (batch + first paint)   %.1f ms\n", fill);
    std::printf("sort by text column          %.1f ms\n", sortText);
    std::printf("sort by number column        %.1f ms\n", sortNumber);
    std::printf("sort by text, other way      %.1f ms\n", sortAgain);
    std::printf("filter by text (%d shown)  %.1f ms\n", shown, filter);
    std::printf("filter reset                 %.1f ms\n", unfilter);
    std::printf("scroll one page, median      %.2f ms (max %.2f)\n", pages[pages.size() / 2], pages.back());
    std::printf("table heap beyond records    %.1f bytes/row unsorted, %.1f sorted\n", perRow, perRowSorted);
    std::printf("one row changed: %d paint(s), region %dx%d px, row height %d px\n", probe.paints, painted.width(),
                painted.height(), rowHeight);

    // Empties the source before the table and the application go out of scope.
    source->clear();
    return 0;
}
