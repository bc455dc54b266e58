/*
 * Shows a formula's signals and its evaluated result, either compact (type 5: the formula's labels
 * over the result line) or full, with a signal table above a splitter bar and the formula panel.
 * SetExpression parses the formula into a discrete or analog tree, makes one row per signal number
 * and labels for the shown tokens, and subscribes item tags whose callbacks fill the rows and set
 * the dirty mark. A one-second timer runs RefreshTick, which evaluates the tree against the target
 * state, colours the labels of the deciding leaves and refreshes the table. The busy mark keeps
 * callbacks and ticks out while the expression is rebuilt or destroyed.
 */
#include "model/ui/frExprDisplay.h"

#include "model/ui/StationModelWiring.h"
#include "model/ui/uSignalInfo.h"
#include "opccore/client/zovOpcAlias.h"
#include "opccore/client/zovOpcItemTag.h"
#include "opccore/client/zovOpcVQTag.h"
#include "opccore/live/zovOpcNaming.h"
#include "opccore/model/zovOpcQuality.h"
#include "platform/classlib/Color.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/VariantText.h"
#include "platform/treetable/RowModel.h"
#include "platform/treetable/TableWidget.h"
#include "shell/NeighbourServices.h"
#include "shell/ShellHelpers.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLayout>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <optional>

Q_LOGGING_CATEGORY(lcExprDisplay, "ulv.model.display", QtWarningMsg)

using namespace classlib;
using namespace model;

namespace {

// Prefix of the flow panel's caption when the formula cannot be parsed or names an operand that is
// not a positive number; the formula text follows it.
const QString kBadExpression = QStringLiteral("Неправильное выражение =  ");
// Suffix of a signal's repair item; OnItemDataChange also recognises that item's tag by finding
// this text in the tag's name.
const QString kRepairItem = QStringLiteral("\\Ремонт");
// Browse root for type 3: its numeric children name the signals, and each signal's items are
// subscribed under it.
const QString kEquipmentList = QStringLiteral("Тревога_оборудования\\List");

// Converts a TColor into the 32-bit ARGB word that the table's setColor takes.
quint32 widgetArgb(TColor colour)
{
    return colorToQColor(colour).rgba();
}

// An item value as a state word's low bits: Boolean as 1/0, numbers and numeric texts as
// integers; nothing for a value that does not convert.
std::optional<qint64> integerOf(const Variant &value)
{
    // Boolean is handled first, so true gives exactly 1 and false gives 0 without going through
    // the conversion.
    if (value.type() == VT_BOOL)
        return value.toBool() ? 1 : 0;
    // Empty and null give nothing rather than 0, so callers can tell a missing value from a real
    // zero.
    if (value.isEmpty() || value.isNull())
        return std::nullopt;
    Variant converted;
    // Converts with the program's format settings, so numeric text such as "12" converts as well;
    // text that does not parse gives nothing.
    if (!changeType(value, VT_I8, converted, formatSettings()))
        return std::nullopt;
    return converted.toInt64();
}

// Same rules as integerOf, converting to a double instead: Boolean gives 1.0 or 0.0, and empty,
// null or unconvertible values give nothing.
std::optional<double> doubleOf(const Variant &value)
{
    if (value.type() == VT_BOOL)
        return value.toBool() ? 1.0 : 0.0;
    if (value.isEmpty() || value.isNull())
        return std::nullopt;
    Variant converted;
    if (!changeType(value, VT_R8, converted, formatSettings()))
        return std::nullopt;
    return converted.toDouble();
}

// The owner and the parent control are set separately, and the bevel is removed so that nested
// panels draw no borders.
TPanel *makePanel(QObject *owner, QWidget *parent, const QString &name)
{
    auto *panel = new TPanel(owner);
    panel->setName(name);
    panel->setParentControl(parent);
    panel->setBevelOuter(TControl::bvNone);
    return panel;
}

// The labels of a formula in rows, left to right, wrapping at the panel's width as a flow
// panel does, so that a long formula stays readable.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent) : QLayout(parent) {}
    ~FlowLayout() override
    {
        // Each QLayoutItem is deleted here, while the widgets it wraps stay with their parent
        // widget.
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem *item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    // QList::value gives nullptr for an index out of range, as QLayout expects of itemAt.
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override
    {
        // An out-of-range index gives nullptr, which also ends the destructor's loop once the list
        // is empty.
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // Runs the arrangement without placing anything to measure the height a width needs; the
    // rect's zero height does not matter because only the bottom edge is returned.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override { return minimumSize(); }
    // The widest and the tallest single item plus the margins: wrapping can always bring the
    // layout down to one item per row.
    QSize minimumSize() const override
    {
        QSize size;
        for (QLayoutItem *item : m_items)
            size = size.expandedTo(item->minimumSize());
        const QMargins m = contentsMargins();
        return size + QSize(m.left() + m.right(), m.top() + m.bottom());
    }
    void setGeometry(const QRect &rect) override
    {
        // The base geometry is stored first, so the layout's own rect is current before the items
        // are placed.
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    // Places the items in rows from the top-left of the area inside the margins and wraps when an
    // item would cross the right edge. Example: width 100, margins 4, spacing 2 and three items 40
    // wide: the area ends at 96, so the first two sit at x 4 and 46, and the third would end at
    // 128 and goes to the next row.
    int arrange(const QRect &rect, bool place) const
    {
        const QMargins m = contentsMargins();
        const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
        int x = area.x();
        int y = area.y();
        int rowHeight = 0;
        for (QLayoutItem *item : m_items) {
            // Hidden widgets report empty and take no room, so a hidden label leaves no gap.
            if (item->isEmpty())
                continue;
            const QSize size = item->sizeHint();
            // The x > area.x() test keeps the first item of a row on that row even when it is
            // wider than the area, so an over-wide item never leaves an empty row.
            if (x > area.x() && x + size.width() > area.x() + area.width()) {
                x = area.x();
                y += rowHeight + spacing();
                rowHeight = 0;
            }
            if (place)
                item->setGeometry(QRect(QPoint(x, y), size));
            x += size.width() + spacing();
            rowHeight = std::max(rowHeight, size.height());
        }
        // y already holds the top margin and is the top of the last row; adding that row's height
        // and the bottom margin, minus the rect's top, gives the whole height, and with no items
        // just the two margins.
        return y + rowHeight - rect.y() + m.bottom();
    }

    QList<QLayoutItem *> m_items;
};

// Height of the bottom panel as the splitter opens it and the least it may have while open
// (the splitter's minimum size).
constexpr int kBottomMinOpen = 60;
// Marks the signal labels, which take the hot-track style under the pointer.
const char *const kHotTrack = "ulvHotTrack";
// Height of the result line under the formula's labels; closed, the bottom panel is that
// line alone.
constexpr int kInfoHeight = 28;

} // namespace

// ---- rows ----

QString stNumsData::columnText(int column) const
{
    // Column 1 shows the name, or a missing-signal text with the number when the name is empty;
    // column 2 shows nothing for a nameless row and then checks repair before bad before the
    // value.
    switch (column) {
    case 1:
        // The name is empty when the model reads failed or the alias disconnected, so an empty
        // name marks a signal that is not found.
        return name.isEmpty() ? QStringLiteral("Сигнал <%1> отсутствует в Модели !").arg(number) : name;
    case 2:
        if (name.isEmpty())
            return QString();
        if (repair)
            return QStringLiteral("Ремонт");
        if (bad)
            return QStringLiteral("неопр.");
        // Analog rows show their value as text; discrete rows show the text delivered by their
        // text subscription.
        return analog ? changeTypeToString(value) : text;
    default:
        return QString();
    }
}

// Repair wins over bad, and bad over highlight; 0xFFFFFFFF means no colour of its own, which
// cell() turns into an empty QVariant so the table's default text colour applies.
quint32 stNumsData::textColor() const
{
    if (repair)
        return 0x808080;
    if (bad)
        return 0x00FFFF;
    if (highlight)
        return 0x0000FF;
    return 0xFFFFFFFF;
}

QVariant stNumsData::cell(int column, int role) const
{
    if (role == treetable::TextColorRole) {
        const quint32 c = textColor();
        return c == 0xFFFFFFFF ? QVariant() : QVariant(colorToQColor(TColor(c)));
    }
    // Sorting uses the same values as display: the time for column 0 and the texts for columns 1
    // and 2.
    if (role != treetable::DisplayRole && role != treetable::SortRole)
        return QVariant();
    if (column == 0)
        return QVariant::fromValue(treetable::DateTimeValue{time});
    if (column == 1 || column == 2)
        return columnText(column);
    return QVariant();
}

// ---- the frame ----

TExprDisplay::TExprDisplay(QObject *owner) : TFrame(owner)
{
    setName(QStringLiteral("ExprDisplay"));
    resize(320, 305);
    auto *frameLayout = new QVBoxLayout(this);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);

    // The top panel holds a bar with the hide-norm box and the formula button, over the signal
    // table.
    m_panelTop = makePanel(this, this, QStringLiteral("panelTop"));
    auto *topLayout = new QVBoxLayout(m_panelTop);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    auto *panel1 = makePanel(this, m_panelTop, QStringLiteral("Panel1"));
    panel1->setFixedHeight(26);
    auto *panel1Layout = new QHBoxLayout(panel1);
    panel1Layout->setContentsMargins(4, 0, 4, 0);
    m_hideNormBox = new QCheckBox(QStringLiteral("Скрыть Норму"), panel1);
    m_hideNormBox->setObjectName(QStringLiteral("chboxShowOnlyActive"));
    m_hideNormBox->setChecked(true);
    // clicked, not toggled: the setChecked in SetHideNorm does not emit clicked, so it cannot call
    // back into itself.
    connect(m_hideNormBox, &QCheckBox::clicked, this, [this](bool on) { SetHideNorm(on); });
    m_btnShowExpression = new QPushButton(QStringLiteral("Показать формулу"), panel1);
    m_btnShowExpression->setObjectName(QStringLiteral("btnShowExpression"));
    connect(m_btnShowExpression, &QPushButton::clicked, this, [this] { btnShowExpressionClick(); });
    panel1Layout->addWidget(m_hideNormBox);
    panel1Layout->addStretch();
    panel1Layout->addWidget(m_btnShowExpression);
    topLayout->addWidget(panel1);
    m_table = new treetable::TableWidget({}, m_panelTop);
    m_table->setObjectName(QStringLiteral("zovTableView1"));
    m_table->setDateTimeSplitChars(QStringLiteral("/"));
    m_table->setDateTimeFormat(QStringLiteral("dd.MM.yy  hh:mm:ss"));
    m_table->setBoolSetting(QStringLiteral("showStatusBar"), false);
    // The frame sets its own column widths (SetDefaultColumnWidths, a change of the frame's
    // width); a refresh of the rows must not size them to their contents again.
    m_table->setBoolSetting(QStringLiteral("autoResizeColumnsToContents"), false);
    // Captures the number of the row under the pointer and the numbers of the selection at the
    // moment the menu opens; CustomMenuItemClick works from these alone.
    m_table->callbacks().contextMenuOpening = [this](treetable::Record *row) { m_menuSubject = subjectOf(row); };
    m_table->callbacks().customMenuItemClick = [this](treetable::Record *, int id, int) {
        // The row under the menu may have been rebuilt since it opened; its number still names it.
        CustomMenuItemClick(m_menuSubject, id);
    };
    topLayout->addWidget(m_table, 1);
    frameLayout->addWidget(m_panelTop, 1);

    // A 6-pixel panel serves as the splitter bar; eventFilter drives the drag and the click on it.
    m_splitter = makePanel(this, this, QStringLiteral("cxSplitter1"));
    m_splitter->setFixedHeight(6);
    m_splitter->setCursor(Qt::SizeVerCursor);
    m_splitter->installEventFilter(this);
    frameLayout->addWidget(m_splitter);

    m_panelBottom = makePanel(this, this, QStringLiteral("panelBottom"));
    // Starting height only: SetDisplayMode frees it in compact mode, and setSplitterOpen sets it
    // in full mode.
    m_panelBottom->setFixedHeight(89);
    auto *bottomLayout = new QVBoxLayout(m_panelBottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(0);
    m_flowPanel = makePanel(this, m_panelBottom, QStringLiteral("FlowPanel"));
    // The formula's labels flow in this layout; formulaHeight asks it for the height a width
    // needs.
    auto *flow = new FlowLayout(m_flowPanel);
    flow->setContentsMargins(4, 2, 4, 2);
    flow->setSpacing(2);
    bottomLayout->addWidget(m_flowPanel, 1);
    m_infoPanel = makePanel(this, m_panelBottom, QStringLiteral("InfoPanel"));
    m_infoPanel->setFixedHeight(kInfoHeight);
    // The result line stays under the closed formula; narrowed by the window's splitter it
    // clips rather than holding the splitter back.
    m_infoPanel->setMinimumWidth(1);
    auto *infoLayout = new QHBoxLayout(m_infoPanel);
    infoLayout->setContentsMargins(4, 0, 4, 0);
    auto *label1 = new TLabel(this);
    label1->setName(QStringLiteral("Label1"));
    label1->setParentControl(m_infoPanel);
    label1->setCaption(QStringLiteral("Результат:"));
    label1->font()->setName(QStringLiteral("Tahoma"));
    label1->font()->setHeight(-14);
    label1->font()->setStyle(TFont::fsBold);
    label1->setMinimumWidth(100);
    m_lblResult = new TLabel(this);
    m_lblResult->setName(QStringLiteral("lblResult"));
    m_lblResult->setParentControl(m_infoPanel);
    m_lblResult->setCaption(QStringLiteral("Разблокировано"));
    m_lblResult->font()->setName(QStringLiteral("Tahoma"));
    m_lblResult->font()->setHeight(-14);
    // Black from the start, not the system's text colour, as every refresh paints it.
    m_lblResult->font()->setColor(clBlack);
    m_lblResult->setMinimumWidth(200);
    infoLayout->addWidget(label1);
    infoLayout->addWidget(m_lblResult, 1);
    bottomLayout->addWidget(m_infoPanel);
    frameLayout->addWidget(m_panelBottom);

    // One expression signal-info window per frame, filled by SignalClick.
    m_signalInfo = new TfrmExprSignalInfo(this);
    // Removed with the frame: the registrations name the frame as their context.
    RegisterConnectNotify(
        this, [this](TzovOpcServer *server) { ReloadOnConnect(server); }, true);
    RegisterDisconnectNotify(
        this, [this](TzovOpcServer *server) { ClearOnDisconnect(server); }, true);
    // Cleared only after the notify registrations, so the rows are open to ticks and callbacks
    // from here on.
    m_busy = false;
    // Shared by every token that gets no label of its own (full mode with a type other than 1), so
    // m_labels and the rows still have a label to point at; it stays hidden.
    m_hiddenLabel = new TLabel(this);
    m_hiddenLabel->setName(QStringLiteral("HiddenSignalLabel"));
    m_hiddenLabel->hide();
    // The frame starts compact; a later SetDisplayMode call with another type switches to the full
    // layout.
    SetDisplayMode(5);
    // Drives RefreshTick once a second through timerEvent.
    m_timer.start(1000, this);
}

TExprDisplay::~TExprDisplay()
{
    // The timer is stopped and the busy mark set first, so no tick or item callback touches the
    // rows while tags and rows are freed.
    m_timer.stop();
    m_busy = true;
    clearExpression(true);
    // The table forgets the rows before they go.
    m_table->rowModel()->clear();
}

// nullptr when there is no naming service; the OPC steps below return early on a null alias.
TzovOpcAlias *TExprDisplay::defaultAlias() const
{
    TzovOpcNaming *naming = opcNaming();
    return naming ? naming->DefaultAlias() : nullptr;
}

bool TExprDisplay::aliasConnected() const
{
    TzovOpcAlias *alias = defaultAlias();
    return alias && alias->Connected();
}

void TExprDisplay::SetDisplayMode(int type)
{
    m_type = type;
    // Only type 5 is compact: it hides the table and the splitter and lets the bottom panel take
    // any height.
    m_compact = type == 5;
    if (m_compact) {
        m_panelTop->hide();
        m_splitter->hide();
        m_panelBottom->setMinimumHeight(0);
        m_panelBottom->setMaximumHeight(QWIDGETSIZE_MAX);
        m_panelBottom->show();
        m_flowPanel->show();
        return;
    }
    // Full mode sets up the table once, then starts with the formula closed and the least open
    // height remembered.
    initSignalTable();
    m_openHeight = kBottomMinOpen;
    m_panelTop->show();
    m_splitter->show();
    setSplitterOpen(false);
}

void TExprDisplay::initSignalTable()
{
    // Guarded so that switching modes more than once does not add the columns and menu items
    // again.
    if (m_tableInitialised)
        return;
    m_tableInitialised = true;
    treetable::RowModel *model = m_table->rowModel();
    model->setColumnTotal(3);
    model->setColumnCaption(0, QStringLiteral("Дата/Время"));
    model->setColumnCaption(1, QStringLiteral("Название"));
    model->setColumnCaption(2, QStringLiteral("Состояние"));
    m_table->sortByColumn(0, 1);
    m_table->setColor(5, 9, widgetArgb(0xC0C0C0));
    m_table->setColor(5, 16, widgetArgb(0xB0B0B0));
    m_table->setColor(2, 12, m_table->color(0, 12));
    model->columnsChanged();
    // CustomMenuItemClick switches on these menu ids, and applyDisplayType hides the last three
    // for type 3.
    m_table->addMenuItem(MenuEvents, QStringLiteral("Журнал событий"));
    m_table->addMenuItem(MenuSheet, QStringLiteral("Щитовая ведомость"));
    m_table->addMenuSeparator(-1);
    m_table->addMenuItem(MenuService, QStringLiteral("Поставить на обслуживание"));
    m_table->addMenuItem(MenuRepair, QStringLiteral("Вывести в ремонт"));
    m_table->addMenuSeparator(-2);
    m_table->addMenuItem(MenuInfo, QStringLiteral("Информация..."));
}

void TExprDisplay::SetDefaultColumnWidths()
{
    // Pending events run first, so queued layout work is done before the widths are set.
    QCoreApplication::processEvents();
    m_table->setColumnWidth(0, 120);
    m_table->setColumnWidth(1, 370);
    m_table->setColumnWidth(2, 105);
}

void TExprDisplay::setSplitterOpen(bool open)
{
    // Compact mode only relabels the button; the bottom panel's size is left free there.
    m_splitterOpen = open;
    m_btnShowExpression->setText(open ? QStringLiteral("Скрыть формулу") : QStringLiteral("Показать формулу"));
    if (!m_compact) {
        // Closing hides the formula only: the result line stays under the bar.
        m_flowPanel->setVisible(open);
        // Open takes the remembered height; closed shrinks the panel to the result line.
        m_panelBottom->setFixedHeight(open ? m_openHeight : kInfoHeight);
    }
}

// The splitter as the operator drags it: the formula panel follows the bar, closes when it is
// dragged below half its least height and opens when dragged up from closed; a click on the
// middle of the bar (its hot zone) opens or closes it.
bool TExprDisplay::eventFilter(QObject *watched, QEvent *event)
{
    // Labels marked for hot-tracking turn bold and underlined on enter and back to bold on leave;
    // the event is still passed on.
    if (watched->property(kHotTrack).toBool() && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        if (auto *label = qobject_cast<TLabel *>(watched))
            label->font()->setStyle(event->type() == QEvent::Enter
                                        ? TFont::TFontStyles(TFont::fsBold | TFont::fsUnderline)
                                        : TFont::TFontStyles(TFont::fsBold));
        return TFrame::eventFilter(watched, event);
    }
    // Only the splitter bar, and only in full mode, is handled below.
    if (watched != m_splitter || m_compact)
        return TFrame::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton)
            break;
        // The press records the pointer's global y and the panel's height; every move is measured
        // from these.
        m_dragging = true;
        m_dragMoved = false;
        m_dragStartY = me->globalPosition().toPoint().y();
        m_dragStartHeight = m_panelBottom->height();
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_dragging)
            break;
        const int dy = static_cast<QMouseEvent *>(event)->globalPosition().toPoint().y() - m_dragStartY;
        // A move under 3 pixels before any real move is swallowed, so a click with a little jitter
        // still counts as a click on release.
        if (std::abs(dy) < 3 && !m_dragMoved)
            return true;
        m_dragMoved = true;
        // Dragging up makes the panel taller: a start height of 100 with the pointer 40 pixels
        // higher gives 140.
        const int wanted = m_dragStartHeight - dy;
        // Below the midpoint of the closed and least open heights the panel closes: (28 + 60) / 2
        // = 44, so a wanted 43 closes it and 44 opens it at the least height of 60.
        if (wanted < (kInfoHeight + kBottomMinOpen) / 2) {
            setSplitterOpen(false);
        } else {
            // The table keeps at least the least height of the formula panel.
            const int most = std::max(kBottomMinOpen, height() - m_splitter->height() - kBottomMinOpen);
            // Example: a frame 300 tall with the 6-pixel bar gives most = 234, so a wanted 250
            // becomes 234.
            m_openHeight = std::clamp(wanted, kBottomMinOpen, most);
            setSplitterOpen(true);
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_dragging)
            break;
        m_dragging = false;
        const int x = static_cast<QMouseEvent *>(event)->position().toPoint().x();
        // The hot zone is the middle 40% of the bar: a bar 200 wide gives a zone from 60 up to
        // 140.
        const int zone = m_splitter->width() * 40 / 100;
        const int zoneLeft = (m_splitter->width() - zone) / 2;
        // A drag that moved never toggles; only a still press released inside the zone does.
        if (!m_dragMoved && x >= zoneLeft && x < zoneLeft + zone)
            btnShowExpressionClick();
        return true;
    }
    default:
        break;
    }
    return TFrame::eventFilter(watched, event);
}

int TExprDisplay::formulaHeight(int width) const
{
    // The formula spans the frame's width: the bottom panel and its layout have no margins.
    // The hidden formula keeps the width it last had, so the frame's own width is asked.
    return m_flowPanel->layout()->heightForWidth(width) + kInfoHeight;
}

// The larger of the remembered height and what the formula needs, clamped between the least open
// height and what leaves the table its least height; remembered 60, formula 90 and a frame 300
// tall give 90.
int TExprDisplay::fittedOpenHeight(int width) const
{
    const int most = std::max(kBottomMinOpen, height() - m_splitter->height() - kBottomMinOpen);
    return std::clamp(std::max(m_openHeight, formulaHeight(width)), kBottomMinOpen, most);
}

void TExprDisplay::btnShowExpressionClick()
{
    if (!m_splitterOpen && !m_compact) {
        // Opened as last left (first the splitter's 60 pixels), taller when the formula's
        // labels need more rows, as far as the table leaves room.
        m_openHeight = fittedOpenHeight(width());
    }
    setSplitterOpen(!m_splitterOpen);
}

// A lookup only: unlike ensureRow it never adds a row, so an unknown number gives nullptr.
stNumsData *TExprDisplay::row(qint32 number) const
{
    const auto it = m_rows.find(number);
    return it == m_rows.end() ? nullptr : it->second.get();
}

stNumsData *TExprDisplay::ensureRow(qint32 number)
{
    // operator[] makes an empty slot for a new number, which is then filled; an existing row comes
    // back as it is, so numbers from m_changed or m_decisive never duplicate a row.
    std::unique_ptr<stNumsData> &slot = m_rows[number];
    if (!slot) {
        slot = std::make_unique<stNumsData>();
        slot->number = number;
    }
    return slot.get();
}

QList<TLabel *> TExprDisplay::signalLabels() const
{
    QList<TLabel *> labels;
    // One entry per leaf node, so the shared hidden label can appear more than once.
    for (const auto &[node, label] : m_labels)
        labels.append(label);
    return labels;
}

// Drops the parsed trees, the label map, the table's rows and the per-signal sets; the table is
// cleared before m_rows, so it never holds a freed record.
void TExprDisplay::clearExpression(bool freeItemTags)
{
    m_discreteRoot.ClearChildren();
    m_analogRoot.ClearChildren();
    m_analog = false;
    m_labels.clear();
    if (m_table)
        m_table->rowModel()->clear();
    m_rows.clear();
    m_changed.clear();
    m_decisive.clear();
    if (freeItemTags) {
        // The map is swapped out before its tags are deleted, so any lookup in m_itemRows while
        // they go finds nothing.
        std::map<TzovOpcItemTag *, stNumsData *> tags;
        tags.swap(m_itemRows);
        for (const auto &[tag, row] : tags)
            delete tag;
        // The block-reason tag is owned here, apart from the per-signal tags in m_itemRows.
        m_blockTag.reset();
    }
    m_itemRows.clear();
}

void TExprDisplay::SetExpression(const QString &name, const QString &expression, int type)
{
    {
        // Every return clears the mark, also one by an exception of the conversions.
        const BusyGuard busy(m_busy);
        // The shown rows leave the table inside one update before clearExpression frees them.
        if (!m_compact && m_table->rowModel()->topLevelCount() != 0) {
            m_table->rowModel()->beginUpdate();
            m_table->rowModel()->clear();
            m_table->rowModel()->endUpdate();
        }
        clearExpression(true);
        m_type = type;
        m_name = name;
        m_flowPanel->hide();
        // Labels that the flow panel owns from the previous formula are deleted.
        for (QObject *owned : m_flowPanel->components())
            delete owned;

        QString text = expression;
        QSet<quint32> analog;
        // A named formula has its analog signals found first; with no name or text, type 3 builds
        // its formula from the browsed equipment list, and any other type leaves the frame empty.
        if (!name.isEmpty() && !expression.isEmpty()) {
            analog = collectAnalogSignals(expression);
            CollectExpressionSignals(&analog);
        } else if (type == 3) {
            // buildEquipmentAlarmsExpression also creates and names the rows of the browsed
            // signals.
            text = buildEquipmentAlarmsExpression();
            if (text.isEmpty())
                return;
        } else {
            return;
        }
        // Visibility and the target state are set before parsing, so they hold even when the parse
        // fails.
        applyDisplayType(name, type);

        bool nameOk = false;
        const quint32 own = name.toUInt(&nameOk);
        QList<stTokenInfo> tokens;
        bool parsed = false;
        // The analog parser is used only when the formula's own name is a number whose units item
        // read without error, since collectAnalogSignals asks for that name too.
        if (nameOk && analog.contains(own)) {
            parsed = ParseAnalogExpression(text, &m_analogRoot, &tokens, true, this);
            m_analog = true;
        } else {
            parsed = ParseDiscreteExpression(text, &m_discreteRoot, &tokens, true, this);
        }
        // Drops everything parsed so far and shows the bad-formula caption with the text; used
        // both for a failed parse and for a leaf that is not a positive number.
        auto refuse = [&] {
            clearExpression(true);
            m_flowPanel->setCaption(kBadExpression + text);
        };
        if (!parsed) {
            refuse();
            return;
        }
        QLayout *flow = m_flowPanel->layout();
        for (const stTokenInfo &token : tokens) {
            // Tokens of kind 0 get no label and no row.
            if (token.kind == 0)
                continue;
            // Labels are made only in compact mode or for type 1; every other token points at the
            // hidden label.
            const bool ownLabel = m_compact || type == 1;
            TLabel *label = m_hiddenLabel;
            if (ownLabel) {
                label = new TLabel(m_flowPanel);
                label->setMinimumHeight(26);
                label->setCaption(token.text);
                label->font()->setName(QStringLiteral("Verdana"));
                label->font()->setHeight(-12);
                label->font()->setStyle(TFont::fsBold);
                label->setAlignment(TControl::taCenter);
                label->setLayout(TControl::tlCenter);
                // The style colour is the background, shown only while the label is opaque.
                SetLabelBackground(label, false, clRed);
            }
            const bool leaf =
                token.node && (token.node->Kind() == KindDiscreteLeaf || token.node->Kind() == KindAnalogLeaf);
            if (leaf) {
                // Operands with a prefix ("a7", "d7") are not signal numbers of the model.
                bool numberOk = false;
                const qint32 number = token.text.trimmed().toInt(&numberOk);
                if (!numberOk || number <= 0) {
                    refuse();
                    return;
                }
                if (ownLabel) {
                    label->setCursor(Qt::PointingHandCursor);
                    // Hot-tracked: bold and underlined under the pointer.
                    label->setProperty(kHotTrack, true);
                    label->installEventFilter(this);
                    label->setTag(number);
                    label->setEventHandler(QStringLiteral("OnClick"), QStringLiteral("SignalClick"));
                }
                // Each leaf node maps to its label so that markLeaf can colour it; the row
                // collects every label of its number, so a signal written twice in the formula
                // lights up twice.
                m_labels[token.node] = label;
                stNumsData *r = ensureRow(number);
                // The row's analog flag follows the last leaf of that number.
                r->analog = token.node->Kind() == KindAnalogLeaf;
                r->labels.append(label);
            }
            if (ownLabel) {
                label->setParentControl(m_flowPanel);
                // Sized to its caption, as an auto-size label is.
                const QFontMetrics metrics(label->QWidget::font());
                label->setMinimumWidth(metrics.horizontalAdvance(label->caption()) + 6);
                label->setMinimumHeight(std::max(26, metrics.height() + 4));
                flow->addWidget(label);
                label->show();
            }
        }
        // Any earlier bad-formula caption is cleared, the panel shows when compact or opened, and
        // the dirty mark makes the next tick evaluate.
        m_flowPanel->setCaption(QString());
        m_flowPanel->setVisible(m_compact || m_splitterOpen);
        m_dirty = true;
    }

    // This runs after the busy block ends, because ReloadOnConnect returns at once while busy;
    // type 3 is left out because it already named its rows, and its reload would call
    // SetExpression again.
    if (aliasConnected() && type != 3)
        ReloadOnConnect(defaultAlias());
    // Type 3 rows go into the table on the next refresh; for other types ReloadOnConnect sets this
    // mark.
    if (type == 3)
        m_addRows = true;
    // Each signal gets a text subscription and a native one, and signals of other types also get
    // their repair item; OnItemDataChange tells them apart by requested type and name.
    for (const auto &[number, r] : m_rows) {
        const QString n = QString::number(number);
        if (type == 3) {
            subscribe(kEquipmentList + QLatin1Char('\\') + n, VT_BSTR, r.get());
            subscribe(kEquipmentList + QLatin1Char('\\') + n, VT_EMPTY, r.get());
        } else {
            subscribe(n, VT_BSTR, r.get());
            subscribe(n, VT_EMPTY, r.get());
            subscribe(n + kRepairItem, VT_EMPTY, r.get());
        }
    }
    // The block-reason item of the formula's name is subscribed apart from m_itemRows;
    // OnItemDataChange recognises its tag by pointer.
    if (TzovOpcAlias *alias = defaultAlias()) {
        m_blockTag = std::make_unique<TzovOpcItemTag>();
        alias->AddItemTag(
            m_blockTag.get(), m_name + QStringLiteral("\\Причина_блокировки"), VT_EMPTY, {}, {},
            [this](TzovOpcItemTag *t, const Variant &v, quint16 q, TDateTime ts) { OnItemDataChange(t, v, q, ts); }, {},
            true);
    }
    // Full mode refreshes at once instead of waiting up to a second for the timer.
    if (!m_compact)
        RefreshTick();
}

// Without an alias no tag is made; each tag made here is recorded in m_itemRows, through which
// clearExpression deletes it.
void TExprDisplay::subscribe(const QString &item, quint16 requestedType, stNumsData *r)
{
    TzovOpcAlias *alias = defaultAlias();
    if (!alias)
        return;
    auto *tag = new TzovOpcItemTag;
    m_itemRows[tag] = r;
    alias->AddItemTag(
        tag, item, requestedType, {}, {},
        [this](TzovOpcItemTag *t, const Variant &v, quint16 q, TDateTime ts) { OnItemDataChange(t, v, q, ts); }, {},
        true);
}

// Finds the analog signals by asking the server which numbers have a units item. Digits outside
// quotes form numbers; a quote toggles quoting and ends the current number, as does any other
// character. Example: 12+'a7' 3 gives 12 and 3, not 7.
QSet<quint32> TExprDisplay::collectAnalogSignals(const QString &expression)
{
    QStringList names;
    bool quoted = false;
    QString number;
    auto close = [&] {
        if (!number.isEmpty())
            names << number + QStringLiteral("\\Единицы измерения");
        number.clear();
    };
    for (const QChar c : expression) {
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            close();
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            number += c;
        } else {
            close();
        }
    }
    close();
    // The formula's own name is asked too, so SetExpression can test whether the formula itself is
    // analog.
    if (!m_name.isEmpty())
        names << m_name + QStringLiteral("\\Единицы измерения");
    QSet<quint32> result;
    TzovOpcAlias *alias = defaultAlias();
    if (!alias || names.isEmpty())
        return result;
    TzovOpcListVQTag batch(true);
    for (const QString &n : names)
        batch.Add(new TzovOpcVQTag(n));
    // A failed batch read gives an empty set here.
    if (alias->ReadListTag(batch) < 0)
        return result;
    for (int i = 0; i < batch.Count(); ++i) {
        // Items that failed to read are skipped; the number is the text before the first backslash
        // of the item's name.
        if (batch.Get(i)->Result() < 0)
            continue;
        const QString item = batch.Get(i)->OpcName();
        bool ok = false;
        const quint32 n = item.left(item.indexOf(QLatin1Char('\\'))).toUInt(&ok);
        if (ok)
            result.insert(n);
    }
    return result;
}

// Browses the equipment list and joins its numeric, non-zero child names with the separator text
// into one formula; children 5, x and 7 give "5и7". Without an alias or on a failed browse the
// formula is empty.
QString TExprDisplay::buildEquipmentAlarmsExpression()
{
    TzovOpcAlias *alias = defaultAlias();
    if (!alias)
        return QString();
    quint32 count = 0;
    QList<opcda::BrowseElement> elements;
    if (alias->Browse(kEquipmentList, count, elements) < 0)
        return QString();
    QStringList numbers;
    for (const opcda::BrowseElement &e : elements) {
        bool ok = false;
        const qint32 n = e.name.toInt(&ok);
        if (!ok || n == 0)
            continue;
        numbers << QString::number(n);
        for (const opcda::ItemProperty &p : e.properties.properties) {
            // A row is made and named only when the property with id 101 reads without error.
            if (p.propertyId == 101 && p.error >= 0)
                ensureRow(n)->name = changeTypeToString(p.value);
        }
    }
    return numbers.join(QStringLiteral("и"));
}

void TExprDisplay::applyDisplayType(const QString &name, int type)
{
    // In full mode only type 1 shows the formula panel, the splitter and the button, and it starts
    // closed.
    if (!m_compact) {
        m_panelBottom->setVisible(type == 1);
        m_splitter->setVisible(type == 1);
        m_btnShowExpression->setEnabled(type == 1);
        if (type == 1)
            setSplitterOpen(false);
    }
    if (type == 1 || type == 2) {
        Variant value;
        quint16 quality = 0;
        TDateTime stamp = 0;
        TzovOpcAlias *alias = defaultAlias();
        // Types 1 and 2 take the target from the name's alarm-type item: no alias or a failed read
        // gives 1, values 0 and 1 give 1, 2 gives 0 and 3 gives 0xFFFF; any other value, or one
        // that is not a number, leaves m_target as it was.
        if (!alias || alias->ReadFromTag(name + QStringLiteral("\\Тип_тревоги"), value, quality, stamp) < 0) {
            m_target = 1;
        } else if (const auto v = integerOf(value)) {
            if (*v == 0 || *v == 1)
                m_target = 1;
            else if (*v == 2)
                m_target = 0;
            else if (*v == 3)
                m_target = 0xFFFF;
        }
    } else if (type == 3 || type == 4) {
        m_target = 0;
    } else if (type == 5) {
        m_target = 1;
    }
    // The three per-signal commands are hidden for type 3 and shown again for every other type.
    for (const int id : {int(MenuService), int(MenuRepair), int(MenuInfo)})
        m_table->hideMenuItem(id, type == 3);
}

void TExprDisplay::ReloadOnConnect(TzovOpcServer *)
{
    // Ignored while SetExpression runs; SetExpression calls this itself once its busy block ends.
    if (m_busy)
        return;
    // Type 3 is rebuilt from a fresh browse, since its signals come from the server's list.
    if (m_type == 3) {
        SetExpression(m_name, QString(), 3);
        return;
    }
    TzovOpcAlias *alias = defaultAlias();
    if (!alias)
        return;
    // Three reads per row, in m_rows' order; the second loop walks m_rows in the same order and
    // takes three results at a time, so the map must not change between the loops.
    TzovOpcListVQTag batch(true);
    for (const auto &[number, r] : m_rows) {
        const QString n = QString::number(number);
        batch.Add(new TzovOpcVQTag(n + QStringLiteral("\\Присоединение")));
        batch.Add(new TzovOpcVQTag(n + QStringLiteral("\\Наименование сигнала")));
        batch.Add(new TzovOpcVQTag(n + QStringLiteral("\\Единицы измерения")));
    }
    if (batch.Count() > 0 && alias->ReadListTag(batch) >= 0) {
        int i = 0;
        for (const auto &[number, r] : m_rows) {
            const TzovOpcVQTag *conn = batch.Get(i++);
            const TzovOpcVQTag *sig = batch.Get(i++);
            const TzovOpcVQTag *units = batch.Get(i++);
            // A failed connection or signal-name read leaves the row nameless and bad; a failed
            // units read only empties the text.
            if (conn->Result() < 0 || sig->Result() < 0) {
                r->name.clear();
                r->bad = true;
                continue;
            }
            const QString connText = changeTypeToString(conn->Value());
            const QString sigText = changeTypeToString(sig->Value());
            // The name is connection\signal, or the signal name alone when the connection is
            // empty.
            r->name = connText.isEmpty() ? sigText : connText + QLatin1Char('\\') + sigText;
            r->text = units->Result() < 0 ? QString() : changeTypeToString(units->Value());
        }
    }
    // Set even when the read fails, so the next tick puts the rows into the table.
    m_addRows = true;
    m_dirty = true;
}

void TExprDisplay::ClearOnDisconnect(TzovOpcServer *)
{
    // Labels are recoloured from the rows' last states; the cleared names then show as
    // highlighted, missing signals on the next tick.
    if (!m_busy)
        updateLabelColours();
    for (const auto &[number, r] : m_rows)
        r->name.clear();
    m_dirty = true;
}

void TExprDisplay::OnItemDataChange(TzovOpcItemTag *tag, const Variant &value, quint16 quality, TDateTime time)
{
    // Nothing changes while busy or before any row exists.
    if (m_busy || m_rows.empty())
        return;
    if (tag == m_blockTag.get()) {
        const auto v = integerOf(value);
        // The lock counts as removed only for a good-quality value of 5; any other value or bad
        // quality puts it back.
        m_lockRemoved = QualityIsGood(quality) && v && *v == 5;
        m_dirty = true;
        return;
    }
    const auto it = m_itemRows.find(tag);
    if (it == m_itemRows.end())
        return;
    stNumsData *r = it->second;
    // Text subscriptions fill the analog value or the discrete text; the repair item sets repair
    // from a non-zero number; the native subscription carries value, quality and time.
    if (tag->RequestedType() == VT_BSTR) {
        if (r->analog)
            r->value = value;
        else
            r->text = changeTypeToString(value);
    } else if (tag->OpcName().contains(kRepairItem)) {
        r->repair = integerOf(value).value_or(0) != 0;
    } else {
        // An analog row's value comes from its text subscription, so the native one leaves it
        // alone.
        if (!r->analog)
            r->value = value;
        r->quality = quality;
        r->time = time;
        r->bad = QualityIsBad(quality);
        // For type 3, repair comes from the user bits of the quality, since no repair item is
        // subscribed for it.
        if (m_type == 3)
            r->repair = QualityGetUser(quality) != 0;
    }
    m_dirty = true;
    // Changed numbers get their label hints rebuilt on the next tick.
    m_changed.insert(r->number);
}

quint16 TExprDisplay::DiscreteSignalState(qint32 id)
{
    // An unknown signal gives state 0.
    const stNumsData *r = row(qint32(signalNumberOfDiscreteId(id)));
    if (!r)
        return 0;
    // A value that is no number counts as bad quality.
    const auto v = integerOf(r->value);
    // The value's low bits become the state and one flag is added, bad winning over repair: value
    // 1 with good quality in repair gives 1 | StateRepair.
    quint16 state = quint16(v.value_or(0));
    if (QualityIsBad(r->quality) || !v)
        state |= StateBad;
    else if (r->repair)
        state |= StateRepair;
    return state;
}

void TExprDisplay::AnalogSignalState(qint32 id, ExprResult &result)
{
    const stNumsData *r = row(qint32(signalNumberOfAnalogId(id)));
    // An unknown signal counts as bad.
    if (!r) {
        result.state = StateBad;
        return;
    }
    const auto v = doubleOf(r->value);
    // Bad quality or a value that is not a number makes the state bad, else repair or 0; the value
    // falls back to 0.0 only when it does not convert.
    result.state = QualityIsBad(r->quality) || !v ? StateBad : r->repair ? StateRepair : 0;
    result.value = v.value_or(0.0);
}

void TExprDisplay::updateLabelColours()
{
    // Every label first goes back to its style colour without opacity; then each row paints its
    // labels yellow for bad, gray for repair, or silver when the lock is removed, and a row with
    // none of these keeps the reset look.
    if (m_labels.empty() || m_rows.empty())
        return;
    for (const auto &[node, label] : m_labels)
        SetLabelBackground(label, false, LabelStyleColor(label));
    for (const auto &[number, r] : m_rows) {
        for (TLabel *label : r->labels) {
            if (QualityIsBad(r->quality) || r->bad)
                SetLabelBackground(label, true, clYellow);
            else if (r->repair)
                SetLabelBackground(label, true, clGray);
            else if (m_lockRemoved)
                SetLabelBackground(label, true, clSilver);
        }
    }
}

void TExprDisplay::setResult(const QString &text, TColor colour, bool bold)
{
    m_lblResult->setCaption(text);
    m_lblResult->font()->setColor(colour);
    m_lblResult->font()->setStyle(bold ? TFont::TFontStyles(TFont::fsBold) : TFont::TFontStyles());
}

void TExprDisplay::RefreshTick()
{
    // Runs only after something changed, and never while the expression is being rebuilt.
    if (!m_dirty || m_busy)
        return;
    m_dirty = false;
    // markLeaf fills the decisive set again during this evaluation.
    m_decisive.clear();
    // Colours are reset before the evaluation, so markLeaf's red on the deciding leaves is painted
    // last.
    updateLabelColours();
    m_lblResult->show();
    if (m_compact && m_lockRemoved) {
        setResult(QStringLiteral("Блокировка ТУ снята"), clBlack, false);
    } else {
        // Compact mode always tests for state 1; full mode tests the target that applyDisplayType
        // chose.
        const quint16 target = m_compact ? 1 : m_target;
        stVar *root = m_analog ? static_cast<stVar *>(&m_analogRoot) : static_cast<stVar *>(&m_discreteRoot);
        if (evaluateExpression(root, target))
            setResult(m_compact ? QStringLiteral("Заблокировано") : QString(), clRed, true);
        else
            setResult(m_compact ? QStringLiteral("Разрешено") : QString(), clBlack, false);
    }
    // Hints show the analog value before its text and the discrete text before its value; bad
    // quality replaces both.
    for (const qint32 number : std::as_const(m_changed)) {
        stNumsData *r = ensureRow(number);
        QString s = r->text;
        QString v = changeTypeToString(r->value);
        if (QualityIsBad(r->quality)) {
            s = QStringLiteral("неопр");
            v = QStringLiteral("?");
        }
        const QString when = dateTimeToQDateTime(r->time).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        const QString hint = r->analog ? QStringLiteral("%1\n\n%2 (%3)\n\n%4").arg(r->name, v, s, when)
                                       : QStringLiteral("%1\n\n%2 (%3)\n\n%4").arg(r->name, s, v, when);
        for (TLabel *label : r->labels)
            label->setHint(hint);
    }
    m_changed.clear();
    if (m_compact)
        return;
    treetable::RowModel *model = m_table->rowModel();
    model->beginUpdate();
    // With the norm hidden, the table is emptied and refilled with decisive rows only; otherwise
    // rows are only added, while m_addRows is set.
    if (m_hideNorm)
        model->clear();
    for (const auto &[number, r] : m_rows) {
        r->highlight = r->name.isEmpty();
        if (m_addRows && !m_hideNorm && !r->model())
            model->insertRecord(r.get());
        // For types 3 and 4, a bad row not in repair is decisive too.
        if ((m_type == 3 || m_type == 4) && r->bad && !r->repair)
            m_decisive.insert(number);
    }
    for (const qint32 number : std::as_const(m_decisive)) {
        stNumsData *r = ensureRow(number);
        r->highlight = true;
        // r->model() tells whether the row is already in the table, so no row goes in twice.
        if (m_hideNorm && !r->model())
            model->insertRecord(r);
    }
    m_addRows = false;
    model->endUpdate();
}

// Computes the node's state with masks chosen by mode and compares it with the target; on a match
// it descends to mark the deciding leaves and returns true. A miss still reports true for state 1,
// and in compact mode also for 0x8040, but marks nothing.
bool TExprDisplay::evaluateExpression(stVar *node, quint16 target)
{
    if (!node)
        return false;
    quint16 r = 0;
    if (m_compact) {
        r = node->GetState(0x8040, FlagAnyUndefined, true);
        if (r != 0x8040)
            r = node->GetState(2, 0, true);
    } else if (node->GetConfig() && node->GetConfig()->AnyUndef) {
        r = node->GetState(0x8040, 3, true);
        if (r != 0x8040)
            r = node->GetState(2, 0, true);
    } else {
        r = node->GetState(0x8042, 0, true);
    }
    if (r != target)
        return m_compact ? (r == 1 || r == 0x8040) : r == 1;
    descend(node, target);
    return true;
}

// Walks down from a node that matched its target. For if-then-else, the condition is evaluated
// against its own state and only the branch that state selects is followed (1: then; 0 with three
// children: else). A compare marks its direct leaf children, a node with a non-zero id is marked
// as a leaf, and any other node evaluates each child against the same target.
void TExprDisplay::descend(stVar *node, quint16 target)
{
    switch (node->Kind()) {
    case KindIfThenElse: {
        if (node->childCount() == 0)
            return;
        const quint16 c = node->child(0)->GetState(m_compact ? 2 : 0x8042, 0, true);
        evaluateExpression(node->child(0), c);
        if (c == 1 && node->childCount() > 1)
            evaluateExpression(node->child(1), target);
        else if (node->childCount() == 3 && c == 0)
            evaluateExpression(node->child(2), target);
        return;
    }
    case KindCompare:
        for (size_t i = 0; i < node->childCount(); ++i) {
            stVar *child = node->child(i);
            if (child->Kind() == KindDiscreteLeaf || child->Kind() == KindAnalogLeaf)
                markLeaf(child);
        }
        return;
    default:
        if (node->id != 0) {
            markLeaf(node);
            return;
        }
        for (size_t i = 0; i < node->childCount(); ++i)
            evaluateExpression(node->child(i), target);
    }
}

// Paints the leaf's label red when it has one, and records the leaf's signal number as decisive,
// converting the id by the leaf's kind.
void TExprDisplay::markLeaf(stVar *leaf)
{
    const auto it = m_labels.find(leaf);
    if (it != m_labels.end())
        SetLabelBackground(it->second, true, clRed);
    const quint32 number =
        leaf->Kind() == KindAnalogLeaf ? signalNumberOfAnalogId(leaf->id) : signalNumberOfDiscreteId(leaf->id);
    m_decisive.insert(qint32(number));
}

// The table is rebuilt inside one update, with decisive rows only when hiding and every row
// otherwise; the box is set last, so a call from code keeps it in step.
void TExprDisplay::SetHideNorm(bool on)
{
    if (on == m_hideNorm)
        return;
    treetable::RowModel *model = m_table->rowModel();
    model->beginUpdate();
    model->clear();
    m_hideNorm = on;
    if (on) {
        for (const qint32 number : std::as_const(m_decisive))
            model->insertRecord(ensureRow(number));
    } else {
        for (const auto &[number, r] : m_rows)
            model->insertRecord(r.get());
    }
    model->endUpdate();
    m_hideNormBox->setChecked(on);
}

// Records of other types are ignored, so a row of 0 means the menu opened over no signal row.
TExprDisplay::MenuSubject TExprDisplay::subjectOf(treetable::Record *row) const
{
    MenuSubject subject;
    if (const auto *r = dynamic_cast<const stNumsData *>(row))
        subject.row = r->number;
    for (treetable::Record *selected : m_table->selectedItems())
        if (const auto *s = dynamic_cast<const stNumsData *>(selected))
            subject.selection.append(s->number);
    return subject;
}

// A row counts only while it is in this table's model; rows dropped by the hide-norm filter give
// nullptr.
stNumsData *TExprDisplay::shownRow(qint32 number) const
{
    stNumsData *r = row(number);
    return r && r->model() == m_table->rowModel() ? r : nullptr;
}

void TExprDisplay::tellGone(int menuId, const QStringList &signals_)
{
    const QString action = m_table->menuItemCaption(menuId);
    // The box takes the title of the window the frame sits in when it has one, otherwise a fixed
    // caption, and lists every signal that is no longer shown.
    const QString caption = window() != this && !window()->windowTitle().isEmpty() ? window()->windowTitle()
                                                                                   : QStringLiteral("Состав сигнала");
    ui().message(MessageKind::Warning, caption,
                 QStringLiteral("Команда \"%1\" не выполнена: сигнала уже нет в таблице.\n\n%2")
                     .arg(action, signals_.join(QLatin1Char('\n'))),
                 Buttons::Ok, this);
}

void TExprDisplay::CustomMenuItemClick(const MenuSubject &subject, int menuId)
{
    // Number and name while the row still has a name, else the number alone.
    auto describe = [this](qint32 number) {
        const stNumsData *r = row(number);
        return r && !r->name.isEmpty() ? QString::number(number) + QStringLiteral(": ") + r->name
                                       : QString::number(number);
    };
    switch (menuId) {
    case MenuRepair:
    case MenuService: {
        TzovOpcAlias *alias = defaultAlias();
        if (!alias)
            return;
        // The selection wins; the row under the pointer is used only when nothing is selected.
        const QList<qint32> numbers =
            subject.selection.isEmpty() && subject.row != 0 ? QList<qint32>{subject.row} : subject.selection;
        QStringList gone;
        TzovOpcListVQTag batch(true);
        // Repair and service differ only in the value written to each signal's command item.
        const quint64 command = menuId == MenuRepair ? 3 : 7;
        for (const qint32 number : numbers) {
            if (!shownRow(number)) {
                gone.append(describe(number));
                continue;
            }
            batch.Add(new TzovOpcVQTag(QString::number(number) + QStringLiteral("\\Команда"),
                                       Variant::fromUInt(command, VT_UI2), false, 0));
        }
        // Nothing goes out when one of the chosen signals has left: the operator chooses again.
        if (!gone.isEmpty()) {
            tellGone(menuId, gone);
            return;
        }
        // As the operator asked for it: no confirmation.
        if (batch.Count() > 0)
            alias->WriteListTag(batch);
        return;
    }
    case MenuEvents:
    case MenuSheet:
    case MenuInfo:
        break;
    default:
        return;
    }
    // The other items act on the row under the pointer alone, and it must still be shown.
    if (subject.row == 0)
        return;
    stNumsData *r = shownRow(subject.row);
    if (!r) {
        tellGone(menuId, {describe(subject.row)});
        return;
    }
    if (menuId == MenuInfo)
        ShowSignalInfo(EnsureSignalInfoWindow(), QString::number(r->number));
    else
        ShowArchive(FormArch, EscapeRegexName(r->name), menuId == MenuEvents ? 0 : 1, r->time);
}

// The handler named by each signal label's OnClick; the label's tag holds the signal number.
void TExprDisplay::SignalClick(QObject *sender)
{
    if (!aliasConnected()) {
        ui().showMessage(MessageKind::Warning, QStringLiteral("Модель не запущена"),
                         QStringLiteral("Модель не запущена"));
        return;
    }
    auto *label = qobject_cast<TLabel *>(sender);
    if (!label || label->tag() == 0)
        return;
    // ensureRow, so a click always finds a row, even one not filled yet.
    stNumsData *r = ensureRow(label->tag());
    if (TzovOpcNaming *naming = opcNaming())
        naming->SetOpcNameForComp(m_signalInfo, QString::number(r->number));
    const QString title = r->name.isEmpty() ? QStringLiteral("Сигнал отсутсвует в Модели!")
                                            : QString::number(label->tag()) + QStringLiteral(":   ") + r->name;
    // A bad row shows no value and the undefined text in place of its own text.
    ShowExprSignalInfo(m_signalInfo, title, r->bad ? QString() : changeTypeToString(r->value),
                       r->bad ? QStringLiteral("неопр.") : r->text, r->time, r->analog, r->bad, r->repair);
}

void TExprDisplay::timerEvent(QTimerEvent *event)
{
    // Only this frame's refresh timer is handled here.
    if (event->timerId() == m_timer.timerId())
        RefreshTick();
}

void TExprDisplay::resizeEvent(QResizeEvent *event)
{
    TFrame::resizeEvent(event);
    // Column 1 takes up every change of the frame's width and never goes below 20: widening by 50
    // turns 370 into 420. The first resize, with no earlier width, is skipped.
    const int delta = event->size().width() - event->oldSize().width();
    if (!m_compact && m_tableInitialised && event->oldSize().width() > 0 && delta != 0)
        m_table->setColumnWidth(1, std::max(20, m_table->columnWidth(1) + delta));
    if (!m_compact && m_splitterOpen && event->oldSize().width() > 0 && delta != 0) {
        // The open formula wraps to more rows as the frame narrows: the panel grows so that
        // every row stays shown, and gives that back, down to where the operator left it, as
        // the rows come back together. A width that changes no row count leaves the panel be.
        const int before = formulaHeight(event->oldSize().width());
        const int after = formulaHeight(event->size().width());
        if (after != before) {
            const int shown = m_panelBottom->maximumHeight();
            const int fitted = fittedOpenHeight(event->size().width());
            // Growing rows raise the panel to at least the fitted height, and joining rows lower
            // it no further than that: shown 120 with fitted 90 gives 90, while a remembered 100
            // keeps it at 100.
            m_panelBottom->setFixedHeight(after > before ? std::max(shown, fitted) : std::min(shown, fitted));
        }
    }
}
