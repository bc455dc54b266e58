/*
 * Builds the table widget around a QTreeView that shows the row model through a ViewModel, with a
 * CellDelegate that draws cells as text from the widget's CellFormat. The setters store settings
 * in maps, and applySetting pushes each one into the view, header, delegate or format. Whenever
 * the view model resets, saveState records the current row, selection, open rows and scroll
 * positions, and restoreState applies them to the rebuilt rows, matching rows by address and
 * serial. Callbacks in m_callbacks let the program veto clicks and sorts and react to selection,
 * expansion, edits and its own menu entries. Export and printing flatten the visible columns into
 * an ExportTable.
 */
#include "TableWidget.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/SettingsStore.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/WidgetUiServices.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

// Only warnings and above are logged unless the category is configured otherwise.
Q_LOGGING_CATEGORY(lcTreeTable, "ulv.treetable", QtWarningMsg)

namespace treetable {

// ---- delegate and view ----

class CellDelegate : public QStyledItemDelegate {
public:
    // The delegate holds the widget's CellFormat by reference, so a changed setting shows at the
    // next repaint without touching the delegate.
    CellDelegate(const CellFormat &format, QObject *parent) : QStyledItemDelegate(parent), m_format(format) {}
    bool drawGrid = true;

    // Every shown value goes through CellFormat::text; the locale Qt passes in is ignored.
    QString displayText(const QVariant &value, const QLocale &) const override { return m_format.text(value); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The grid is drawn over the standard cell, on the right and bottom edges only, so
        // neighbouring cells share one line.
        QStyledItemDelegate::paint(painter, option, index);
        if (!drawGrid)
            return;
        painter->save();
        painter->setPen(QColor(0xD0, 0xD0, 0xD0));
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Vertical centring is added only if the cell's alignment has no vertical part:
        // AlignmentRole 4 becomes centred both ways, while an explicit top alignment stays.
        if (!(option->displayAlignment & Qt::AlignVertical_Mask))
            option->displayAlignment |= Qt::AlignVCenter;
    }

private:
    const CellFormat &m_format;
};

// Sends mouse presses and double-clicks to the program's handlers before Qt handles them.
class TreeView : public QTreeView {
public:
    explicit TreeView(TableWidget *owner) : QTreeView(owner), m_owner(owner) {}

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // A handler that clears processClick keeps the click away from Qt's selection and
        // expansion handling.
        if (!report(m_owner->m_callbacks.itemClick, event))
            return;
        QTreeView::mousePressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        if (!report(m_owner->m_callbacks.itemDoubleClick, event))
            return;
        QTreeView::mouseDoubleClickEvent(event);
    }

private:
    // Calls the handler for a click on a row; false when it asked the view to do nothing.
    template <typename Handler> bool report(const Handler &handler, QMouseEvent *event)
    {
        // The view model maps the clicked index back to its row; a click on empty space gives
        // null, and the click goes to Qt without being reported.
        Record *row = m_owner->m_viewModel->recordAt(indexAt(event->position().toPoint()));
        // In design mode the handlers are skipped and the click goes straight to Qt.
        if (!handler || !row || m_owner->boolSetting(QStringLiteral("isInDesiningMode")))
            return true;
        bool processClick = true;
        // The button is passed to the handler as Qt's integer button value.
        handler(int(event->button()), row, processClick);
        return processClick;
    }

    TableWidget *m_owner;
};

// ---- construction ----

TableWidget::TableWidget(RowModel::Factory factory, QWidget *parent)
    : QWidget(parent), m_model(new RowModel(std::move(factory), this)), m_viewModel(new ViewModel(m_model, this)),
      m_view(new TreeView(this)), m_delegate(new CellDelegate(m_format, this)), m_status(new QLabel(this))
{
    // The view takes all the spare height, and the status label sits below it at its natural
    // height.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_status);
    m_status->setContentsMargins(4, 1, 4, 1);

    // The view model gets the same text conversion the delegate shows; the column argument is not
    // used.
    m_viewModel->setTextOf([this](const QVariant &value, int) { return m_format.text(value); });
    // setModel must come before the selectionModel() connection below, because the view only
    // creates its selection model once a model is set.
    m_view->setModel(m_viewModel);
    m_view->setItemDelegate(m_delegate);
    m_view->setUniformRowHeights(true);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setRootIsDecorated(false);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->header()->setSectionsClickable(true);
    m_view->header()->setContextMenuPolicy(Qt::CustomContextMenu);

    connect(m_view, &QWidget::customContextMenuRequested, this, &TableWidget::showContextMenu);
    // The header's position is mapped into viewport coordinates and marked with y = -1, which
    // showContextMenu reads as a header click: the column comes from x and there is no row.
    connect(m_view->header(), &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QPoint inView = m_view->viewport()->mapFromGlobal(m_view->header()->mapToGlobal(pos));
        showContextMenu(QPoint(inView.x(), -1));
    });
    connect(m_view->header(), &QHeaderView::sectionClicked, this, &TableWidget::headerClicked);
    // Current-row changes made by restoreState are not reported.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (!m_restoring && m_callbacks.itemSelect)
            m_callbacks.itemSelect(m_viewModel->recordAt(current));
    });
    connect(m_view, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        Record *row = m_viewModel->recordAt(index);
        if (row)
            m_expanded[row] = row->serial();
        if (boolSetting(QStringLiteral("autoResizeTreeColumn")))
            m_view->resizeColumnToContents(0);
        if (!m_restoring && m_callbacks.expandStateChanged)
            m_callbacks.expandStateChanged(row, true);
    });
    connect(m_view, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        Record *row = m_viewModel->recordAt(index);
        m_expanded.erase(row);
        if (!m_restoring && m_callbacks.expandStateChanged)
            m_callbacks.expandStateChanged(row, false);
    });
    connect(m_model, &RowModel::cellEdited, this, [this](Record *row, int column, int role) {
        if (m_callbacks.itemDataChanged)
            m_callbacks.itemDataChanged(row, column, role);
    });
    // The saved column layout is applied only once the program has finished its columns, so it
    // meets the final column count.
    connect(m_model, &RowModel::columnSetComplete, this, &TableWidget::restoreHeader);
    connect(m_model, &RowModel::refreshed, this, [this] {
        m_view->viewport()->update();
        if (m_callbacks.selfUpdate)
            m_callbacks.selfUpdate();
    });
    // Each reset of the view model is wrapped: state is saved before it and applied again after
    // it.
    connect(m_viewModel, &QAbstractItemModel::modelAboutToBeReset, this, &TableWidget::saveState);
    connect(m_viewModel, &QAbstractItemModel::modelReset, this, &TableWidget::restoreState);
    // Row insertions and removals that come without a reset still update the count in the status
    // line.
    connect(m_viewModel, &QAbstractItemModel::rowsInserted, this, &TableWidget::updateStatus);
    connect(m_viewModel, &QAbstractItemModel::rowsRemoved, this, &TableWidget::updateStatus);

    // Defaults as the hosting control declares them.
    const std::pair<const char *, bool> flags[] = {
        {"alternatingRowColors", true},
        {"frozenEnabled", false},
        {"drawGrid", true},
        {"autoResizeTreeColumn", true},
        {"showFilterDialog", true},
        {"showFiltersMenu", true},
        {"splitDateTime", false},
        {"sortingEnabled", true},
        {"headerHidden", false},
        {"autoResizeColumnsToContents", true},
        {"showStatusBar", true},
        {"restoreColumnsPosNSize", false},
        {"showExportBtnInColumnsDlg", true},
        {"separateNumericDigits", true},
        {"isInDesiningMode", false},
    };
    // Each default goes through setBoolSetting, so applySetting pushes it into the view, delegate
    // and format built above.
    for (const auto &[key, value] : flags)
        setBoolSetting(QLatin1String(key), value);
    setIntSetting(QStringLiteral("indentation"), 20);
    setIntSetting(QStringLiteral("buildTreeOnlyByColumn"), -1);
    setIntSetting(QStringLiteral("doublePrecision"), 2);
    setHeaderSetting(QStringLiteral("cascadingSectionResizes"), false);
    setHeaderSetting(QStringLiteral("stretchLastSection"), true);
    updateStatus();
}

TableWidget::~TableWidget()
{
    // The layout is saved while the header still exists.
    saveHeader();
    // The view goes first so that nothing asks the models while they go, then the view
    // model, which follows the row model.
    delete m_view;
    m_view = nullptr;
    delete m_viewModel;
    m_viewModel = nullptr;
}

QTreeView *TableWidget::treeView() const
{
    return m_view;
}

// ---- settings ----

void TableWidget::setBoolSetting(const QString &key, bool value)
{
    // The value is stored first, because applySetting reads it back from the map.
    m_settings.insert(key, value);
    applySetting(key);
}

bool TableWidget::boolSetting(const QString &key) const
{
    // An unknown key reads as false; intSetting likewise gives 0 and textSetting an empty string.
    return m_settings.value(key).toBool();
}

void TableWidget::setIntSetting(const QString &key, int value)
{
    m_settings.insert(key, value);
    applySetting(key);
}

int TableWidget::intSetting(const QString &key) const
{
    return m_settings.value(key).toInt();
}

void TableWidget::setTextSetting(const QString &key, const QString &value)
{
    m_settings.insert(key, value);
    applySetting(key);
}

QString TableWidget::textSetting(const QString &key) const
{
    return m_settings.value(key).toString();
}

void TableWidget::setHeaderSetting(const QString &key, bool value)
{
    m_headerSettings.insert(key, value);
    // Only these two keys act on the header; any other key is just stored.
    if (key == QLatin1String("cascadingSectionResizes"))
        m_view->header()->setCascadingSectionResizes(value);
    else if (key == QLatin1String("stretchLastSection"))
        m_view->header()->setStretchLastSection(value);
}

bool TableWidget::headerSetting(const QString &key) const
{
    return m_headerSettings.value(key);
}

int TableWidget::headerIntSetting(const QString &key) const
{
    // Sort column and order come live from the view model, not from the map; the order is 1 for
    // descending and 0 otherwise.
    if (key == QLatin1String("sortColumn"))
        return m_viewModel->sortColumn();
    if (key == QLatin1String("sortOrder"))
        return m_viewModel->sortOrder() == Qt::DescendingOrder ? 1 : 0;
    return m_headerSettings.value(key) ? 1 : 0;
}

void TableWidget::setDateTimeSplitChars(const QString &chars)
{
    // This value goes straight into the format, outside the settings map, and only triggers a
    // repaint.
    m_format.dateTimeSplitChars = chars;
    m_view->viewport()->update();
}

void TableWidget::setDateTimeFormat(const QString &format)
{
    m_format.dateTimeFormat = format;
    m_view->viewport()->update();
}

void TableWidget::applySetting(const QString &key)
{
    const QVariant value = m_settings.value(key);
    if (key == QLatin1String("alternatingRowColors")) {
        m_view->setAlternatingRowColors(value.toBool());
    } else if (key == QLatin1String("drawGrid")) {
        m_delegate->drawGrid = value.toBool();
    } else if (key == QLatin1String("sortingEnabled")) {
        // The sort indicator shows only if sorting is on and some column is sorted.
        m_view->header()->setSortIndicatorShown(value.toBool() && m_viewModel->sortColumn() >= 0);
    } else if (key == QLatin1String("indentation")) {
        m_view->setIndentation(value.toInt());
    } else if (key == QLatin1String("headerHidden")) {
        m_view->setHeaderHidden(value.toBool());
    } else if (key == QLatin1String("showStatusBar")) {
        m_status->setVisible(value.toBool());
    } else if (key == QLatin1String("splitDateTime")) {
        m_format.splitDateTime = value.toBool();
    } else if (key == QLatin1String("separateNumericDigits")) {
        m_format.separateNumericDigits = value.toBool();
    } else if (key == QLatin1String("doublePrecision")) {
        m_format.doublePrecision = value.toInt();
    } else if (key == QLatin1String("objectName")) {
        setObjectName(value.toString());
    } else if (key == QLatin1String("userInfoText") || key == QLatin1String("tableShortInfo")) {
        // These texts feed only the status line, so no repaint follows.
        updateStatus();
        return;
    } else if (key == QLatin1String("isInDesiningMode")) {
        // Design mode disables the whole view, so it takes no input.
        m_view->setEnabled(!value.toBool());
    }
    // Every other key ends in a repaint; keys not listed above are only stored.
    m_view->viewport()->update();
}

QString TableWidget::headerSettingsKey() const
{
    QString name;
    // Without a non-empty "Name" from getStrParam there is no key, and column layouts are neither
    // saved nor restored.
    if (!m_callbacks.getStrParam || !m_callbacks.getStrParam(QStringLiteral("Name"), name) || name.isEmpty())
        return {};
    return QStringLiteral("Software\\ZOV\\Ulvenor\\TableViews\\") + name;
}

void TableWidget::saveHeader()
{
    if (!boolSetting(QStringLiteral("restoreColumnsPosNSize")) || m_model->columnTotal() == 0)
        return;
    const QString key = headerSettingsKey();
    if (key.isEmpty())
        return;
    QString error;
    classlib::SettingsStore store = classlib::SettingsStore::user();
    // The header state is stored as base64 text; a failed write is only logged.
    if (!store.writeString(key, QStringLiteral("Header"), QString::fromLatin1(m_view->header()->saveState().toBase64()),
                           &error))
        qCWarning(lcTreeTable) << "column layout not saved" << key << error;
}

void TableWidget::restoreHeader()
{
    if (!boolSetting(QStringLiteral("restoreColumnsPosNSize")))
        return;
    const QString key = headerSettingsKey();
    if (key.isEmpty())
        return;
    const QString saved = classlib::SettingsStore::user().readString(key, QStringLiteral("Header"));
    // An empty stored value means nothing was saved yet; a stored state that the header rejects is
    // logged, and the current layout stays.
    if (!saved.isEmpty() && !m_view->header()->restoreState(QByteArray::fromBase64(saved.toLatin1())))
        qCWarning(lcTreeTable) << "stored column layout does not fit" << key;
}

// ---- columns ----

void TableWidget::setColumnHidden(int column, bool hidden)
{
    m_view->setColumnHidden(column, hidden);
}

bool TableWidget::isColumnHidden(int column) const
{
    return m_view->isColumnHidden(column);
}

void TableWidget::setColumnWidth(int column, int width)
{
    m_view->setColumnWidth(column, width);
}

int TableWidget::columnWidth(int column) const
{
    return m_view->columnWidth(column);
}

void TableWidget::resizeColumnToContents(int column)
{
    m_view->resizeColumnToContents(column);
}

int TableWidget::sectionResizeMode(int column) const
{
    // Out-of-range columns report Interactive.
    if (column < 0 || column >= m_view->header()->count())
        return QHeaderView::Interactive;
    return m_view->header()->sectionResizeMode(column);
}

void TableWidget::setSectionResizeMode(int column, int mode)
{
    // Unknown columns and modes outside 0 to ResizeToContents are ignored.
    if (column < 0 || column >= m_view->header()->count() || mode < 0 || mode > QHeaderView::ResizeToContents)
        return;
    m_view->header()->setSectionResizeMode(column, QHeaderView::ResizeMode(mode));
}

// ---- sorting, filters, tree mode ----

void TableWidget::headerClicked(int column)
{
    if (!boolSetting(QStringLiteral("sortingEnabled")) || boolSetting(QStringLiteral("isInDesiningMode")))
        return;
    // Clicking the column already sorted ascending sorts it descending; any other click sorts
    // ascending. For example, column 2 ascending becomes descending on a click, and the next click
    // sorts it ascending again.
    const bool again = m_viewModel->sortColumn() == column && m_viewModel->sortOrder() == Qt::AscendingOrder;
    sortByColumn(column, again ? 1 : 0);
}

void TableWidget::sortByColumn(int column, int order)
{
    bool canProcess = true;
    bool useCache = false;
    if (m_callbacks.beforeSort)
        m_callbacks.beforeSort(column, order, canProcess, useCache);
    if (!canProcess)
        return;
    // Order 1 is descending; any other value is ascending.
    const Qt::SortOrder qtOrder = order == 1 ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_viewModel->sortBy(column, qtOrder, useCache);
    QHeaderView *header = m_view->header();
    // A negative column hides the sort indicator.
    header->setSortIndicatorShown(column >= 0 && boolSetting(QStringLiteral("sortingEnabled")));
    if (column >= 0)
        header->setSortIndicator(column, qtOrder);
}

void TableWidget::setColumnFilter(int column, const QString &text)
{
    m_viewModel->setColumnFilter(column, text);
}

void TableWidget::filterReset()
{
    m_viewModel->resetFilters();
}

void TableWidget::setTreeMode(bool on, int column)
{
    const int only = intSetting(QStringLiteral("buildTreeOnlyByColumn"));
    // A fixed grouping column overrides the requested one when tree mode is turned on.
    if (on && only >= 0)
        column = only;
    // If tree mode is already as asked (off, or on with the same group column), nothing happens
    // and no callback runs.
    if (on == isTreeMode() && (!on || column == m_viewModel->groupColumn()))
        return;
    if (m_callbacks.beforeTreeModeChanged)
        m_callbacks.beforeTreeModeChanged(on);
    m_view->setRootIsDecorated(on);
    // A negative column is grouped as column 0; -1 tells the view model to show the flat table.
    m_viewModel->setGroupColumn(on ? std::max(0, column) : -1);
    if (m_callbacks.afterTreeModeChanged)
        m_callbacks.afterTreeModeChanged(on);
}

// ---- rows ----

QModelIndex TableWidget::indexOf(Record *row) const
{
    return m_viewModel->indexOfRecord(row);
}

Record *TableWidget::currentItem() const
{
    return m_viewModel->recordAt(m_view->currentIndex());
}

void TableWidget::setCurrentItem(Record *row)
{
    if (!row) {
        // A null row clears both the selection and the current index.
        m_view->selectionModel()->clear();
        return;
    }
    const QModelIndex index = indexOf(row);
    // Rows the view model does not show are ignored.
    if (index.isValid())
        m_view->setCurrentIndex(index);
}

std::vector<Record *> TableWidget::selectedItems() const
{
    // This gives one column-0 index per selected row, in selection order rather than display
    // order.
    QModelIndexList rows = m_view->selectionModel()->selectedRows();
    // In the order the view shows them: compare the row paths from the top.
    auto path = [](QModelIndex index) {
        std::vector<int> p;
        for (; index.isValid(); index = index.parent())
            p.push_back(index.row());
        std::reverse(p.begin(), p.end());
        return p;
    };
    std::vector<std::pair<std::vector<int>, Record *>> keyed;
    for (const QModelIndex &index : rows)
        keyed.emplace_back(path(index), m_viewModel->recordAt(index));
    // Paths compare element by element: [0] < [0, 2] < [1], which puts each parent before its
    // children and siblings in display order.
    std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<Record *> result;
    for (const auto &entry : keyed)
        result.push_back(entry.second);
    return result;
}

std::vector<Record *> TableWidget::visibleItems() const
{
    std::vector<Record *> result;
    const int height = m_view->viewport()->height();
    // The walk starts at the row under the viewport's top-left corner and follows indexBelow,
    // which passes only through expanded rows, until a row starts below the viewport.
    for (QModelIndex index = m_view->indexAt(QPoint(1, 1)); index.isValid(); index = m_view->indexBelow(index)) {
        if (m_view->visualRect(index).top() >= height)
            break;
        result.push_back(m_viewModel->recordAt(index));
    }
    return result;
}

bool TableWidget::isItemExpanded(Record *row) const
{
    const QModelIndex index = indexOf(row);
    return index.isValid() && m_view->isExpanded(index);
}

void TableWidget::setItemExpanded(Record *row, bool expanded)
{
    const QModelIndex index = indexOf(row);
    if (index.isValid())
        m_view->setExpanded(index, expanded);
}

void TableWidget::setExpandedToItem(Record *row, bool expanded)
{
    // The path may lead through rows whose children the view has not shown yet.
    for (QModelIndex index = m_viewModel->revealRecord(row).parent(); index.isValid(); index = index.parent())
        m_view->setExpanded(index, expanded);
}

void TableWidget::expandAll(bool expand)
{
    if (expand)
        m_view->expandAll();
    else
        m_view->collapseAll();
}

void TableWidget::scrollBy(int orientation, int scrollType, int amount, int direction)
{
    QScrollBar *bar = orientation == Qt::Vertical ? m_view->verticalScrollBar() : m_view->horizontalScrollBar();
    int delta = amount;
    // ScrollByStep and ScrollByPage multiply amount by the bar's single or page step, so amount 2
    // with page step 20 moves 40; any other type moves amount as given.
    if (scrollType == ScrollByStep)
        delta = amount * bar->singleStep();
    else if (scrollType == ScrollByPage)
        delta = amount * bar->pageStep();
    // setValue keeps the result inside the bar's range.
    bar->setValue(bar->value() + (direction == ScrollBackward ? -delta : delta));
}

// ---- state across resets ----

void TableWidget::saveState()
{
    m_saved = SavedState();
    // Rows are saved as address plus serial; the pointer is only compared after the reset, never
    // followed.
    if (const Record *row = currentItem())
        m_saved.current = {row, row->serial()};
    for (const Record *row : selectedItems())
        m_saved.selected.emplace_back(row, row->serial());
    // In tree mode only open top-level group rows are saved, by their group-column text, so a
    // group with the same text opens again after the reset.
    for (int i = 0; i < m_viewModel->shownCount() && isTreeMode(); ++i) {
        const QModelIndex index = m_viewModel->index(i, 0);
        if (m_view->isExpanded(index))
            m_saved.expandedGroups.append(
                m_viewModel->cellText(m_viewModel->recordAt(index), m_viewModel->groupColumn()));
    }
    m_saved.vertical = m_view->verticalScrollBar()->value();
    m_saved.horizontal = m_view->horizontalScrollBar()->value();
}

void TableWidget::restoreState()
{
    // Saved rows are only compared with live ones, never followed.
    std::unordered_map<const Record *, quint32> selected;
    for (const RowId &id : m_saved.selected)
        selected.insert(id);
    std::unordered_map<const Record *, quint32> expanded;
    // m_expanded is emptied so that the expanded signal refills it with exactly the rows reopened
    // here.
    expanded.swap(m_expanded);
    auto matches = [](const std::unordered_map<const Record *, quint32> &ids, const Record *row) {
        auto it = ids.find(row);
        return it != ids.end() && it->second == row->serial();
    };
    // Selection and expansion callbacks are held back while the state is applied.
    m_restoring = true;
    QItemSelection selection;
    QModelIndex current;
    // Selected rows are selected from column 0 to the last column.
    const int last = std::max(0, m_viewModel->columnCount() - 1);
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        const int rows = m_viewModel->rowCount(parent);
        for (int i = 0; i < rows; ++i) {
            const QModelIndex index = m_viewModel->index(i, 0, parent);
            Record *row = m_viewModel->recordAt(index);
            if (matches(selected, row))
                selection.select(index, index.siblingAtColumn(last));
            if (row == m_saved.current.first && row->serial() == m_saved.current.second)
                current = index;
            const bool group = m_viewModel->isGroupRecord(row);
            // Group rows reopen by their text, other rows by address and serial.
            const bool open =
                group ? m_saved.expandedGroups.contains(m_viewModel->cellText(row, m_viewModel->groupColumn()))
                      : matches(expanded, row);
            if (open && m_viewModel->hasChildren(index))
                m_view->expand(index);
            // The walk enters group rows and rows it just reopened; closed subtrees of program
            // rows are not visited.
            if (group || (open && m_viewModel->hasChildren(index)))
                walk(index);
        }
    };
    // With no saved state the tree is not walked at all.
    if (!selected.empty() || m_saved.current.first || !expanded.empty() || !m_saved.expandedGroups.isEmpty())
        walk(QModelIndex());
    if (current.isValid())
        m_view->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    if (!selection.isEmpty())
        m_view->selectionModel()->select(selection, QItemSelectionModel::Select);
    // Layout runs before the scroll values are set, so the bars already have the ranges of the new
    // rows.
    m_view->doItemsLayout();
    m_view->verticalScrollBar()->setValue(m_saved.vertical);
    m_view->horizontalScrollBar()->setValue(m_saved.horizontal);
    m_restoring = false;
    m_saved = SavedState();
    // Branch decorations show in tree mode, or when any top-level row has children; a flat list
    // without children shows none.
    bool nested = isTreeMode();
    for (int i = 0; i < m_model->topLevelCount() && !nested; ++i)
        nested = m_model->topLevelAt(i)->hasChildren();
    m_view->setRootIsDecorated(nested);
    if (boolSetting(QStringLiteral("autoResizeColumnsToContents"))) {
        for (int c = 0; c < m_model->columnTotal(); ++c)
            m_view->resizeColumnToContents(c);
    }
    updateStatus();
}

// ---- status line ----

QString TableWidget::statusText() const
{
    QString text = QStringLiteral("Строк: %1").arg(m_viewModel->shownRecordCount());
    // With filters active, the count is shown out of the number of top-level rows in the model.
    if (m_viewModel->hasFilters())
        text += QStringLiteral(" из %1 (фильтр)").arg(m_model->topLevelCount());
    // The extra texts follow in this order, each after three spaces, when they are not empty.
    for (const char *key : {"tableShortInfo", "userInfoText"}) {
        const QString extra = textSetting(QLatin1String(key));
        if (!extra.isEmpty())
            text += QStringLiteral("   ") + extra;
    }
    return text;
}

void TableWidget::updateStatus()
{
    m_status->setText(statusText());
}

// ---- context menu ----

void TableWidget::addMenuItem(int id, const QString &caption)
{
    // Entries are kept and added, in the order they were added, to every context menu built later.
    m_menu.push_back({id, caption, false, false});
}

QString TableWidget::menuItemCaption(int id) const
{
    for (const MenuEntry &entry : m_menu)
        if (entry.id == id && !entry.separator)
            return entry.caption;
    return QString();
}

void TableWidget::addMenuSeparator(int id)
{
    m_menu.push_back({id, QString(), true, false});
}

void TableWidget::hideMenuItem(int id, bool hidden)
{
    for (MenuEntry &entry : m_menu) {
        // Every entry with that id changes, separators included.
        if (entry.id == id)
            entry.hidden = hidden;
    }
}

void TableWidget::hideAllMenuItems(bool hidden)
{
    for (MenuEntry &entry : m_menu)
        entry.hidden = hidden;
}

QMenu *TableWidget::buildContextMenu(Record *row, int column)
{
    // Called before building, so the program can hide or show its entries for this row.
    if (m_callbacks.contextMenuOpening)
        m_callbacks.contextMenuOpening(row);
    auto *menu = new QMenu(this);
    // A persistent index follows the row through view-model changes while the menu is open.
    const QPersistentModelIndex at(indexOf(row));
    // A click outside any column (column -1) acts on column 0.
    column = std::max(0, column);

    QMenu *columns = menu->addMenu(QStringLiteral("Столбцы"));
    for (int c = 0; c < m_model->columnTotal(); ++c) {
        QString caption = m_model->columnCaption(c);
        // A column without a caption is listed by its one-based number.
        if (caption.isEmpty())
            caption = QStringLiteral("Столбец %1").arg(c + 1);
        QAction *action = columns->addAction(caption);
        action->setCheckable(true);
        action->setChecked(!isColumnHidden(c));
        connect(action, &QAction::toggled, this, [this, c](bool on) { setColumnHidden(c, !on); });
    }
    if (boolSetting(QStringLiteral("showFilterDialog"))) {
        menu->addAction(QStringLiteral("Фильтр по столбцу..."), this, [this, column] {
            bool ok = false;
            const QString text = classlib::ui().textInput(QStringLiteral("Фильтр"), m_model->columnCaption(column),
                                                          m_viewModel->columnFilter(column), &ok, this);
            // Cancelling the input leaves the filter as it was.
            if (ok)
                setColumnFilter(column, text);
        });
    }
    if (boolSetting(QStringLiteral("showFiltersMenu")) && m_viewModel->hasFilters())
        menu->addAction(QStringLiteral("Сбросить фильтры"), this, &TableWidget::filterReset);
    if (isTreeMode()) {
        menu->addAction(QStringLiteral("Показать таблицей"), this, [this] { setTreeMode(false); });
        menu->addAction(QStringLiteral("Развернуть все"), this, [this] { expandAll(true); });
        menu->addAction(QStringLiteral("Свернуть все"), this, [this] { expandAll(false); });
    } else {
        menu->addAction(QStringLiteral("Группировать по столбцу"), this, [this, column] { setTreeMode(true, column); });
    }
    if (boolSetting(QStringLiteral("showExportBtnInColumnsDlg")))
        menu->addAction(QStringLiteral("Экспорт..."), this,
                        [this] { exportData(QString(), ExportFormat::ByName, true); });
    menu->addAction(QStringLiteral("Печать..."), this, [this] { print(); });

    if (!m_menu.empty()) {
        // The separator before the program's entries is hidden when all of those entries are
        // hidden.
        QAction *before = menu->addSeparator();
        bool any = false;
        for (const MenuEntry &entry : m_menu) {
            QAction *action = entry.separator ? menu->addSeparator() : menu->addAction(entry.caption);
            action->setData(entry.id);
            action->setVisible(!entry.hidden);
            any = any || !entry.hidden;
            if (entry.separator)
                continue;
            const int id = entry.id;
            // The row may leave the table while the menu is open; it is looked up again. The
            // entry's work runs once the menu has finished with the click: work that lets
            // events run (a window opened, a question asked) would otherwise free the menu
            // under its own mouse handler.
            connect(
                action, &QAction::triggered, this,
                [this, at, id] {
                    if (m_callbacks.customMenuItemClick)
                        m_callbacks.customMenuItemClick(m_viewModel->recordAt(at), id, Qt::RightButton);
                },
                Qt::QueuedConnection);
        }
        before->setVisible(any);
    }
    return menu;
}

void TableWidget::showContextMenu(const QPoint &pos)
{
    if (boolSetting(QStringLiteral("isInDesiningMode")))
        return;
    // A negative y marks the header: there is no row, and the column comes from x alone.
    const QModelIndex index = pos.y() < 0 ? QModelIndex() : m_view->indexAt(pos);
    const int column = pos.y() < 0 ? m_view->columnAt(pos.x()) : index.column();
    QMenu *menu = buildContextMenu(m_viewModel->recordAt(index), column);
    // The menu frees itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // For a header click the menu opens at the top of the viewport.
    menu->popup(m_view->viewport()->mapToGlobal(QPoint(pos.x(), std::max(0, pos.y()))));
}

// ---- colours ----

quint32 TableWidget::color(int group, int role) const
{
    // An out-of-range group falls back to Current; an out-of-range role returns 0.
    if (group < 0 || group > QPalette::Current || role < 0 || role >= QPalette::NColorRoles)
        group = QPalette::Current;
    if (role < 0 || role >= QPalette::NColorRoles)
        return 0;
    // The result is the colour as an ARGB value.
    return m_view->palette().color(QPalette::ColorGroup(group), QPalette::ColorRole(role)).rgba();
}

void TableWidget::setColor(int group, int role, quint32 argb)
{
    // Group may also be All, which sets the colour in every group.
    if (role < 0 || role >= QPalette::NColorRoles || group < 0 || group > QPalette::All)
        return;
    QPalette palette = m_view->palette();
    palette.setColor(QPalette::ColorGroup(group), QPalette::ColorRole(role), QColor::fromRgba(argb));
    m_view->setPalette(palette);
}

// ---- export and printing ----

QString TableWidget::tableTitle() const
{
    return textSetting(QStringLiteral("objectName"));
}

ExportTable TableWidget::exportTable() const
{
    ExportTable table;
    table.title = tableTitle();
    QHeaderView *header = m_view->header();
    std::vector<int> columns;
    // Columns are taken in their visual order, skipping hidden ones, so the export matches the
    // on-screen arrangement.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            columns.push_back(logical);
    }
    for (int c : columns)
        table.captions.append(m_model->columnCaption(c));
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        const int rows = m_viewModel->rowCount(parent);
        for (int i = 0; i < rows; ++i) {
            const QModelIndex index = m_viewModel->index(i, 0, parent);
            const Record *row = m_viewModel->recordAt(index);
            std::vector<ExportCell> cells;
            for (int c : columns) {
                // Cells are read from the row itself under DisplayRole and formatted as the view
                // formats them, so exported text matches what is shown.
                const QVariant value = row->cell(c, DisplayRole);
                ExportCell cell;
                cell.text = m_format.text(value);
                // Integers count as numbers too, so the spreadsheet form writes them as numbers.
                cell.isNumber = CellFormat::isNumber(value);
                cell.number = cell.isNumber ? value.toDouble() : 0;
                cells.push_back(std::move(cell));
            }
            table.rows.push_back(std::move(cells));
            // Children are exported whether their parent is expanded or not.
            if (m_viewModel->hasChildren(index))
                walk(index);
        }
    };
    walk(QModelIndex());
    return table;
}

bool TableWidget::exportData(const QString &fileName, ExportFormat format, bool withHeader)
{
    return exportData(ExportInfo{fileName, format, withHeader});
}

bool TableWidget::exportData(const ExportInfo &info)
{
    QString fileName = info.fileName;
    if (fileName.isEmpty()) {
        // An empty name opens a save dialog; cancelling it returns false with nothing written.
        fileName = classlib::ui().saveFileName(
            QStringLiteral("Экспорт"), QString(),
            QStringLiteral("CSV (*.csv);;HTML (*.html *.htm);;XML Spreadsheet (*.xml)"), this);
        if (fileName.isEmpty())
            return false;
    }
    // ByName picks the form from the suffix of the chosen name.
    const ExportFormat format = info.format == ExportFormat::ByName ? formatForFileName(fileName) : info.format;
    QString error;
    // The file is written atomically; on failure the reason is logged and shown to the user, and
    // false is returned.
    if (!classlib::writeFileAtomically(fileName, exportBytes(exportTable(), format, info.withHeader), &error)) {
        qCWarning(lcTreeTable) << "export failed" << fileName << error;
        classlib::ui().showMessage(classlib::MessageKind::Error, QStringLiteral("Экспорт"),
                                   QStringLiteral("Не удалось записать файл ") + fileName + QStringLiteral(": ") +
                                       error);
        return false;
    }
    return true;
}

void TableWidget::renderTo(QPrinter &printer, const QString &title)
{
    ExportTable table = exportTable();
    table.title = title;
    QTextDocument document;
    // Printing reuses the HTML form, always with captions, under the given title.
    document.setHtml(QString::fromUtf8(toHtml(table, true)));
    document.print(&printer);
}

bool TableWidget::print()
{
    return print(PrintInfo());
}

bool TableWidget::print(const PrintInfo &info)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(info.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    const QString title = info.title.isEmpty() ? tableTitle() : info.title;
    // With a PDF file name the table prints straight to that file with no dialog; otherwise a
    // cancelled print dialog returns false.
    if (!info.pdfFileName.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(info.pdfFileName);
    } else {
        QPrintDialog dialog(&printer, this);
        if (classlib::execDialog(dialog) != QDialog::Accepted)
            return false;
    }
    renderTo(printer, title);
    return true;
}

} // namespace treetable
