/*
 * Implements a component that hosts one TableWidget and adapts it to the program. TableModelSource
 * wraps the widget's row model as an iDataSource: the data source being shown forwards its row and
 * column calls to it, and it tells the control when that source is destroyed. Installed callbacks
 * turn widget events into the control's events, passing rows as iRecordBase. Published settings,
 * colours and menu entries pass to the widget by key. Column fitting widens columns to measured
 * text up to a cap. Context menus remember rows by key, so commands and selections follow a row's
 * key across refills rather than the row object.
 */
#include "TzovTableView.h"

#include "platform/classlib/ClassRegistry.h"

#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

using treetable::Record;

namespace {

// Null for a null record and for any record that is not an iRecordBase.
iRecordBase *asRow(Record *record)
{
    return dynamic_cast<iRecordBase *>(record);
}

} // namespace

// The table's model as a data source sees it: what DVclDataSource forwards to while it is
// the source the table shows.
class TableModelSource : public iDataSource {
public:
    // Holds the control only to report a detached source. It neither owns the control nor the
    // model.
    TableModelSource(TzovTableView *control, treetable::RowModel *model) : m_control(control), m_model(model) {}

    // The source currently forwarding here, kept so detachSource can tell the control which source
    // is leaving.
    DVclDataSource *source = nullptr;

    void clear() override { m_model->clear(); }
    int columnCount() const override { return m_model->columnTotal(); }
    int rowCount() const override { return m_model->topLevelCount(); }
    iRecordBase *rootRecord() const override { return asRow(m_model->root()); }
    // A null row asks the model for a new row, which the widget's factory makes as a WidgetRecord.
    iRecordBase *insertRecord(iRecordBase *row, iRecordBase *parent) override
    {
        return asRow(m_model->insertRecord(row, parent));
    }
    void removeRecord(iRecordBase *row) override { m_model->removeRecord(row); }
    void removeRow(int index) override { m_model->removeRecord(m_model->topLevelAt(index)); }
    iRecordBase *recordAt(int index) const override { return asRow(m_model->topLevelAt(index)); }
    void setColumnCount(int count) override { m_model->setColumnTotal(count); }
    void setColumnCaption(int column, const QString &caption) override { m_model->setColumnCaption(column, caption); }
    void columnsChanged() override { m_model->columnsChanged(); }
    void dataChanged() override { m_model->refresh(); }
    void beginUpdate() override { m_model->beginUpdate(); }
    void endUpdate() override { m_model->endUpdate(); }
    // Reached from the destructor of the attached DVclDataSource, before that source frees its
    // rows.
    void detachSource() override { m_control->sourceDetached(source); }

private:
    TzovTableView *m_control;
    treetable::RowModel *m_model;
};

// The factory makes every table-made row a WidgetRecord. In design mode no default source is made,
// so m_default stays null and columnsCount returns 0. The control starts 150 by 100.
TzovTableView::TzovTableView(QObject *owner) : TControl(owner)
{
    m_widget = new treetable::TableWidget([] { return new WidgetRecord; }, this);
    m_model = std::make_unique<TableModelSource>(this, m_widget->rowModel());
    connectCallbacks();
    const classlib::ComponentBase *ownerBase = classlib::componentOf(owner);
    if (isDesigning() || (ownerBase && ownerBase->isDesigning())) {
        m_widget->setBoolSetting(QStringLiteral("isInDesiningMode"), true);
    } else {
        m_default = new DVclDataSource(true);
        setDataSource(m_default);
    }
    setBounds(left(), top(), 150, 100);
}

TzovTableView::~TzovTableView()
{
    // Forget the default here, so it is not deleted a second time below as the current source.
    if (m_current == m_default)
        m_current = nullptr;
    // Its destructor calls detachSource. When the default is shown, this clears the table;
    // otherwise it goes to the do-nothing model.
    delete m_default;
    m_default = nullptr;
    if (m_current) {
        if (m_ownsCustomSource) {
            // The source's destructor detaches it through sourceDetached, which clears the table
            // before the rows are freed.
            delete m_current;
        } else {
            // Its owner may free it later: it must no longer reach this table.
            m_model->clear();
            m_current->setInnerModel(nullptr);
        }
    }
    m_current = nullptr;
    // The model adapter outlives this body, so it must no longer name any source.
    m_model->source = nullptr;
    delete m_widget;
    m_widget = nullptr;
}

void TzovTableView::connectCallbacks()
{
    treetable::Callbacks &cb = m_widget->callbacks();
    // Each callback converts the widget's Record to iRecordBase and calls the event only when it
    // is assigned.
    cb.itemClick = [this](int button, Record *row, bool &processClick) {
        if (OnItemClick)
            OnItemClick(this, button, asRow(row), processClick);
    };
    cb.itemDoubleClick = [this](int button, Record *row, bool &processClick) {
        if (OnItemDoubleClick)
            OnItemDoubleClick(this, button, asRow(row), processClick);
    };
    cb.itemSelect = [this](Record *row) {
        if (OnItemSelect)
            OnItemSelect(this, asRow(row));
    };
    cb.itemDataChanged = [this](Record *row, int column, int role) {
        if (OnDataChanged)
            OnDataChanged(this, asRow(row), column, role, false);
    };
    cb.expandStateChanged = [this](Record *row, bool expanded) {
        if (OnExpandStateChanged)
            OnExpandStateChanged(this, asRow(row), expanded);
    };
    cb.contextMenuOpening = [this](Record *row) {
        // Stored before the handler runs, so the menu subject holds the keys as they were when the
        // menu opened, whatever the handler does.
        m_menuSubject = subjectOf(asRow(row));
        if (OnMenuOpening)
            OnMenuOpening(this, m_menuSubject);
    };
    cb.customMenuItemClick = [this](Record *row, int id, int button) {
        if (!OnCustomMenuItemClick)
            return;
        // The row object may show another row's data by now; only its key still names it.
        iRecordBase *chosen = rowKey ? rowByKey(m_menuSubject.row) : asRow(row);
        OnCustomMenuItemClick(this, chosen, id, button);
    };
    cb.selfUpdate = [this] { update(); };
    cb.beforeTreeModeChanged = [this](bool changeToTree) {
        if (BeforeTreeModeChanged)
            BeforeTreeModeChanged(this, changeToTree);
    };
    cb.afterTreeModeChanged = [this](bool changeToTree) {
        if (AfterTreeModeChanged)
            AfterTreeModeChanged(this, changeToTree);
    };
    cb.beforeSort = [this](int column, int &order, bool &canProcess, bool &useCache) {
        if (BeforeSort)
            BeforeSort(this, column, order, canProcess, useCache);
    };
    // The only parameter the widget can ask by name; integer and float requests have no
    // counterpart here.
    cb.getStrParam = [this](const QString &name, QString &value) { return _ext_getStrParam(name, value); };
}

bool TzovTableView::_ext_getStrParam(const QString &name, QString &value) const
{
    // Any other name reports that no value was given and leaves value untouched.
    if (name != QLatin1String("Name"))
        return false;
    value = objectName();
    return true;
}

void TzovTableView::loaded()
{
    TControl::loaded();
}

void TzovTableView::resizeEvent(QResizeEvent *event)
{
    TControl::resizeEvent(event);
    // The widget always fills the whole control.
    if (m_widget)
        m_widget->setGeometry(rect());
}

// ---- data sources ----

void TzovTableView::setDataSource(DVclDataSource *source)
{
    // Only a change of source touches the table. The old source is first pointed at the do-nothing
    // model, so its later calls or destruction cannot reach this table, and the rows are cleared
    // before the new source attaches.
    if (m_widget && m_model->source != source) {
        if (m_model->source)
            m_model->source->setInnerModel(nullptr);
        m_model->clear();
        m_model->source = source;
        if (source)
            source->setInnerModel(m_model.get());
    }
    // The old source is freed only if it was a custom source the control owned and is being
    // replaced. Its inner model was reset just above, so its destructor does not call back into
    // sourceDetached.
    if (m_current != m_default && m_ownsCustomSource && m_current && m_current != source)
        delete m_current;
    m_current = source;
    // Reset for every source; setCustomDataSource sets ownership afterwards.
    m_ownsCustomSource = false;
}

void TzovTableView::setCustomDataSource(DVclDataSource *source, bool owns)
{
    setDataSource(source);
    // Must follow setDataSource, which clears the flag.
    m_ownsCustomSource = owns;
}

void TzovTableView::sourceDetached(DVclDataSource *source)
{
    // The rows go before the dying source frees them. The table keeps its widget and columns, but
    // shows no source until one is set.
    m_model->clear();
    m_model->source = nullptr;
    if (source)
        source->setInnerModel(nullptr);
    if (m_current == source) {
        m_current = nullptr;
        m_ownsCustomSource = false;
    }
}

// ---- export, printing, filters ----

bool TzovTableView::exportData(const QString &fileName, ExportFormat format, bool flag)
{
    // False without a widget, as for every export and print call.
    return m_widget && m_widget->exportData(fileName, format, flag);
}

bool TzovTableView::exportDataEx(const EXPORTINFOEX *info)
{
    return m_widget && info && m_widget->exportData(*info);
}

bool TzovTableView::print()
{
    return m_widget && m_widget->print();
}

bool TzovTableView::printEx(const PRINTINFOEX *info)
{
    return m_widget && info && m_widget->print(*info);
}

void TzovTableView::filterReset()
{
    if (m_widget)
        m_widget->filterReset();
}

// ---- columns and sorting ----

void TzovTableView::setColumnHidden(int column, bool hidden)
{
    if (m_widget)
        m_widget->setColumnHidden(column, hidden);
}

bool TzovTableView::columnIsHidden(int column) const
{
    return m_widget && m_widget->isColumnHidden(column);
}

void TzovTableView::setColumnWidth(int column, int width)
{
    if (m_widget)
        m_widget->setColumnWidth(column, width);
}

int TzovTableView::columnWidth(int column) const
{
    return m_widget ? m_widget->columnWidth(column) : 0;
}

void TzovTableView::resizeColumnToContents(int column)
{
    if (m_widget)
        m_widget->resizeColumnToContents(column);
}

namespace {

// The width a cell needs for text, as the item delegate measures it: the text and a focus
// margin on either side.
int neededWidth(const QTreeView *view, const QString &text)
{
    // The focus margin plus one goes on each side, plus two pixels. For example, if the style's
    // margin were 2, a text 100 pixels wide would need 100 + 2·3 + 2 = 108.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return view->fontMetrics().horizontalAdvance(text) + 2 * margin + 2;
}

} // namespace

int TzovTableView::maxFittedWidth() const
{
    // About fifty characters: room for a long signal name beside the other columns.
    return m_widget ? m_widget->treeView()->fontMetrics().averageCharWidth() * 50 : 0;
}

void TzovTableView::fitColumnToText(int column, const QString &text)
{
    if (!m_widget)
        return;
    // The cap bounds the need: with a cap of 350, a text needing 420 gives 350, and a column
    // already 400 wide is left as is.
    const int needed = std::min(neededWidth(m_widget->treeView(), text), maxFittedWidth());
    if (m_widget->columnWidth(column) < needed)
        m_widget->setColumnWidth(column, needed);
}

void TzovTableView::fitShownColumns()
{
    if (!m_widget)
        return;
    // A column shown after the set-up has no width of its own, and a designed width may be
    // too narrow for this machine's font.
    QHeaderView *header = m_widget->treeView()->header();
    for (int c = 0; c < header->count(); ++c) {
        // Hidden columns and columns whose width the header or a stretch controls are not touched.
        if (header->isSectionHidden(c) || header->sectionResizeMode(c) != QHeaderView::Interactive)
            continue;
        // The section size hint covers the caption, so a column is first widened to show its
        // header text.
        if (header->sectionSize(c) < header->sectionSizeHint(c))
            m_widget->setColumnWidth(c, header->sectionSizeHint(c));
    }
    const treetable::RowModel *model = m_widget->rowModel();
    std::vector<iRecordBase *> rows;
    rows.reserve(size_t(model->topLevelCount()));
    for (int i = 0; i < model->topLevelCount(); ++i)
        rows.push_back(asRow(model->topLevelAt(i)));
    fitShownColumnsToRows(rows);
}

void TzovTableView::fitShownColumnsToRows(const std::vector<iRecordBase *> &rows)
{
    // No rows means nothing to measure, so widths stay as they are.
    if (!m_widget || rows.empty())
        return;
    const QTreeView *view = m_widget->treeView();
    const QHeaderView *header = view->header();
    const treetable::ViewModel *shown = m_widget->viewModel();
    const int cap = maxFittedWidth();
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c) || header->sectionResizeMode(c) != QHeaderView::Interactive)
            continue;
        const int width = m_widget->columnWidth(c);
        // A column already at the cap cannot be widened further, so none of its cells are
        // measured.
        if (width >= cap)
            continue;
        // The widest text first, then one width for the column.
        int widest = 0;
        QString text;
        for (const iRecordBase *row : rows) {
            if (!row)
                continue;
            // Counted once per non-null row and column measured, not per width change.
            ++m_measuredCells;
            // The text as the view shows it, after its formatting, not the raw cell value.
            text = shown->cellText(row, c);
            widest = std::max(widest, int(view->fontMetrics().horizontalAdvance(text)));
        }
        // neededWidth of an empty text gives the margins alone, with the widest text added once.
        // For example, margins of 8 and a widest text of 120 need 128, capped as above.
        const int needed = std::min(neededWidth(view, QString()) + widest, cap);
        if (width < needed)
            m_widget->setColumnWidth(c, needed);
    }
}

int TzovTableView::columnResizeMode(int column) const
{
    // Returns 0 without a widget.
    return m_widget ? m_widget->sectionResizeMode(column) : 0;
}

void TzovTableView::setColumnResizeMode(int column, int mode)
{
    if (m_widget)
        m_widget->setSectionResizeMode(column, mode);
}

int TzovTableView::columnsCount() const
{
    // Counts the default source's columns even while a custom source is shown.
    return m_default ? m_default->columnCount() : 0;
}

int TzovTableView::sortColumn() const
{
    // Returns -1, no sorted column, when there is no widget.
    return m_widget ? m_widget->headerIntSetting(QStringLiteral("sortColumn")) : -1;
}

int TzovTableView::sortOrder() const
{
    return m_widget ? m_widget->headerIntSetting(QStringLiteral("sortOrder")) : 0;
}

void TzovTableView::sortByColumn(int column, int order)
{
    if (m_widget)
        m_widget->sortByColumn(column, order);
}

// ---- rows ----

iRecordBase *TzovTableView::currentItem() const
{
    return m_widget ? asRow(m_widget->currentItem()) : nullptr;
}

void TzovTableView::setCurrentItem(iRecordBase *row)
{
    if (m_widget)
        m_widget->setCurrentItem(row);
}

std::vector<iRecordBase *> TzovTableView::selectedItems() const
{
    std::vector<iRecordBase *> rows;
    if (m_widget) {
        for (Record *row : m_widget->selectedItems())
            rows.push_back(asRow(row));
    }
    return rows;
}

std::vector<iRecordBase *> TzovTableView::visibleItems() const
{
    std::vector<iRecordBase *> rows;
    if (m_widget) {
        for (Record *row : m_widget->visibleItems())
            rows.push_back(asRow(row));
    }
    return rows;
}

std::vector<int> TzovTableView::visibleIndexes() const
{
    std::vector<int> indexes;
    if (m_widget) {
        for (Record *row : m_widget->visibleItems())
            indexes.push_back(row->index());
    }
    return indexes;
}

bool TzovTableView::isItemExpanded(iRecordBase *row) const
{
    return m_widget && m_widget->isItemExpanded(row);
}

void TzovTableView::setItemExpanded(iRecordBase *row, bool expanded)
{
    if (m_widget)
        m_widget->setItemExpanded(row, expanded);
}

void TzovTableView::expandToItem(iRecordBase *row, bool expanded)
{
    if (m_widget)
        m_widget->setExpandedToItem(row, expanded);
}

void TzovTableView::expandAll()
{
    if (m_widget)
        m_widget->expandAll(true);
}

void TzovTableView::collapseAll()
{
    if (m_widget)
        m_widget->expandAll(false);
}

void TzovTableView::scrollBy(int orientation, int scrollType, int amount, int direction)
{
    if (m_widget)
        m_widget->scrollBy(orientation, scrollType, amount, direction);
}

// ---- menu ----

TzovTableView::MenuSubject TzovTableView::subjectOf(const iRecordBase *row) const
{
    MenuSubject subject;
    // Without rowKey the subject stays empty, as for a menu opened outside the rows.
    if (!rowKey)
        return subject;
    // A null row leaves subject.row empty.
    if (row)
        subject.row = rowKey(row);
    for (const iRecordBase *selected : selectedItems()) {
        // Selected rows without a key are left out, so they cannot be found again later.
        const QString key = selected ? rowKey(selected) : QString();
        if (!key.isEmpty())
            subject.selection.append(key);
    }
    return subject;
}

void TzovTableView::restoreSelection(const MenuSubject &subject)
{
    // Nothing was chosen, and no row object is selected after a refill either.
    if (!m_widget || !rowKey || !m_current || (subject.selection.isEmpty() && subject.row.isEmpty()))
        return;
    // Every row's key once: a refresh restores a large selection in one pass.
    QHash<QString, iRecordBase *> rows;
    // Only top-level rows of the shown source are keyed. With duplicate keys, the last row
    // inserted replaces the earlier one.
    for (int i = 0; i < m_current->rowCount(); ++i) {
        if (iRecordBase *row = m_current->recordAt(i))
            rows.insert(rowKey(row), row);
    }
    QTreeView *view = m_widget->treeView();
    treetable::ViewModel *model = m_widget->viewModel();
    QItemSelection selection;
    for (const QString &key : subject.selection) {
        // A key no longer shown maps to null, and only a valid index joins the selection.
        const QModelIndex index = model->indexOfRecord(rows.value(key));
        if (index.isValid())
            selection.select(index, index);
    }
    // Replaces the whole previous selection, even with an empty set, selecting full rows.
    view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QModelIndex current = model->indexOfRecord(rows.value(subject.row));
    if (current.isValid())
        view->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
}

iRecordBase *TzovTableView::rowByKey(const QString &key) const
{
    // An empty key never matches, because rows without a key share it.
    if (!rowKey || key.isEmpty() || !m_current)
        return nullptr;
    // Linear scan over top-level rows only; the first row with the key wins.
    for (int i = 0; i < m_current->rowCount(); ++i) {
        iRecordBase *row = m_current->recordAt(i);
        if (row && rowKey(row) == key)
            return row;
    }
    return nullptr;
}

void TzovTableView::addMenuItem(int id, const QString &caption)
{
    // Menu calls do nothing, or return empty, without a widget.
    if (m_widget)
        m_widget->addMenuItem(id, caption);
}

QString TzovTableView::menuItemCaption(int id) const
{
    return m_widget ? m_widget->menuItemCaption(id) : QString();
}

void TzovTableView::addMenuSeparator(int id)
{
    if (m_widget)
        m_widget->addMenuSeparator(id);
}

void TzovTableView::setMenuItemHidden(int id, bool hidden)
{
    if (m_widget)
        m_widget->hideMenuItem(id, hidden);
}

void TzovTableView::hideAllMenuItems(bool hidden)
{
    if (m_widget)
        m_widget->hideAllMenuItems(hidden);
}

// ---- colours and settings ----

TColor TzovTableView::getPalleteColor(int group, int role) const
{
    // Converts the widget's colour to the class library's form; 0 without a widget.
    return m_widget ? WidgetRgbToColor(m_widget->color(group, role)) : 0;
}

void TzovTableView::setPalleteColor(int group, int role, TColor color)
{
    // Converts to the widget's colour form before storing it.
    if (m_widget)
        m_widget->setColor(group, role, ColorToWidgetRgb(color));
}

bool TzovTableView::readBool(const char *key) const
{
    // Keys are passed as Latin-1. Without a widget reads give false, 0 or empty text, and writes
    // are dropped.
    return m_widget && m_widget->boolSetting(QLatin1String(key));
}

void TzovTableView::writeBool(const char *key, bool value)
{
    if (m_widget)
        m_widget->setBoolSetting(QLatin1String(key), value);
}

int TzovTableView::readInt(const char *key) const
{
    return m_widget ? m_widget->intSetting(QLatin1String(key)) : 0;
}

void TzovTableView::writeInt(const char *key, int value)
{
    if (m_widget)
        m_widget->setIntSetting(QLatin1String(key), value);
}

QString TzovTableView::readText(const char *key) const
{
    return m_widget ? m_widget->textSetting(QLatin1String(key)) : QString();
}

void TzovTableView::writeText(const char *key, const QString &value)
{
    if (m_widget)
        m_widget->setTextSetting(QLatin1String(key), value);
}

QString TzovTableView::getDateTimeSplitChars() const
{
    return m_widget ? m_widget->dateTimeSplitChars() : QString();
}

void TzovTableView::setDateTimeSplitChars(const QString &chars)
{
    if (m_widget)
        m_widget->setDateTimeSplitChars(chars);
}

QString TzovTableView::getDateTimeFormat() const
{
    return m_widget ? m_widget->dateTimeFormat() : QString();
}

void TzovTableView::setDateTimeFormat(const QString &format)
{
    if (m_widget)
        m_widget->setDateTimeFormat(format);
}

bool TzovTableView::getCascadingSectionsResize() const
{
    // Header settings are kept apart from the widget's other boolean settings.
    return m_widget && m_widget->headerSetting(QStringLiteral("cascadingSectionResizes"));
}

void TzovTableView::setCascadingSectionsResize(bool v)
{
    if (m_widget)
        m_widget->setHeaderSetting(QStringLiteral("cascadingSectionResizes"), v);
}

bool TzovTableView::getStretchLastSection() const
{
    return m_widget && m_widget->headerSetting(QStringLiteral("stretchLastSection"));
}

void TzovTableView::setStretchLastSection(bool v)
{
    if (m_widget)
        m_widget->setHeaderSetting(QStringLiteral("stretchLastSection"), v);
}

void RegisterJournalComponentClasses()
{
    // TzovTableView is the only class registered here.
    classlib::ClassRegistry::instance().registerClass<TzovTableView>();
}
