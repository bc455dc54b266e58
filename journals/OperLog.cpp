/*
 * Builds the operational-log grid: a TControl around a QTableView whose rows come from a
 * TzovArcLogBookOGViewRead reader and whose columns are TzovArcOperLogColumn objects the grid
 * owns. Setters that change the query (count, time interval, filter, bounds, acknowledged rows) go
 * through UpdateListPars, which gives the reader a filter string and a read request; the reader's
 * OnUpdate runs onUpdate, which copies and orders the rows in UpdateSrtList and resets the model.
 * rebuildColumns makes m_visCols, the visible columns whose positions are the model's column
 * numbers, so columnsChanging must save widths before that list changes. Importance intervals on
 * the severity column give each row its colour, font and image, and a double click sends an
 * acknowledgement command.
 */
#include "OperLog.h"

#include "opccore/client/zovOpcAlias.h"
#include "opccore/live/zovOpcNaming.h"
#include "opccore/model/zovOpcCommaText.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/UiServices.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace classlib;

// ---- what needs no widget ----

QList<int> parseBoundsStr(const QString &text)
{
    // Splits at every '-' and ';', so "1-5;10-20" gives 1, 5, 10, 20; empty tokens and tokens that
    // are not whole numbers are dropped, and the remaining numbers pair up in order, so "1-x;3-4"
    // gives 1, 3, 4.
    QList<int> out;
    QString token;
    auto flush = [&] {
        if (!token.isEmpty()) {
            bool ok = false;
            const int v = token.trimmed().toInt(&ok);
            if (ok && v != -1)
                out.append(v);
        }
        token.clear();
    };
    for (const QChar c : text) {
        if (c == QLatin1Char('-') || c == QLatin1Char(';'))
            flush();
        else
            token += c;
    }
    flush();
    // A lone number left at the end has no partner and is removed, so "1-x;3-4" ends as 1, 3 and
    // the count is always even.
    if (out.size() % 2)
        out.removeLast();
    return out;
}

QString buildOperLogFilter(bool kvitedShow, const QList<int> &bounds, const QString &sqlFiltr)
{
    // Each condition is parenthesised and all are joined by " and "; with acknowledged rows shown,
    // no bounds and no filter text, the result is an empty string.
    QStringList parts;
    if (!kvitedShow)
        parts << QStringLiteral("(\"Kvit\"=0)");
    QStringList intervals;
    // For bounds 1, 5, 10, 20 this gives two intervals joined by " or " inside one pair of
    // parentheses; a single interval gets no outer parentheses.
    for (int i = 0; i + 1 < bounds.size(); i += 2)
        intervals
            << QStringLiteral("(\"Category\" >= %1 and \"Category\" <= %2)").arg(bounds.at(i)).arg(bounds.at(i + 1));
    if (intervals.size() == 1)
        parts << intervals.first();
    else if (intervals.size() > 1)
        parts << QStringLiteral("(") + intervals.join(QStringLiteral(" or ")) + QStringLiteral(")");
    if (!sqlFiltr.isEmpty())
        parts << QStringLiteral("(") + sqlFiltr + QStringLiteral(")");
    return parts.join(QStringLiteral(" and "));
}

QString kvitCommandText(const TzovArcLog &row)
{
    // The date and time are sent as the integer part of DateTime, truncated toward zero, next to
    // the row's identifier and its OPC name.
    return zovCommaText({QStringLiteral("kvit1"), QString::number(row.Id),
                         QString::number(qint64(std::trunc(row.DateTime))), row.OPCName});
}

QString breakAtMiddleBackslash(const QString &text)
{
    // Replaces the one backslash nearest the middle with a blank so word wrapping can break there:
    // in "ab\cd\ef" (8 characters, middle 4.0) the backslashes stand at 2 and 5, and 5 is nearer,
    // giving "ab\cd ef". Only a strictly nearer backslash replaces the one found, so a tie keeps
    // the earlier one; text without a backslash comes back unchanged.
    const double half = text.size() / 2.0;
    int best = -1;
    double bestDistance = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('\\'))
            continue;
        const double d = std::abs(i - half);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    if (best < 0)
        return text;
    QString out = text;
    out[best] = QLatin1Char(' ');
    return out;
}

// ---- importance interval ----

TzovArcOperLogSevIvl::TzovArcOperLogSevIvl() : m_font(new TFont(this))
{
    // Font edits reach listeners as the interval's own changed signal, which the severity column
    // turns into a repaint.
    connect(m_font, &TFont::changed, this, &TzovArcOperLogSevIvl::changed);
}

void TzovArcOperLogSevIvl::setLowVal(int v)
{
    // The value is cut to 16 bits, so -1 is stored as 65535.
    m_low = quint16(v);
    Q_EMIT changed();
}

void TzovArcOperLogSevIvl::setHighVal(int v)
{
    m_high = quint16(v);
    Q_EMIT changed();
}

void TzovArcOperLogSevIvl::setImageIndex(int v)
{
    m_imageIndex = v;
    Q_EMIT changed();
}

void TzovArcOperLogSevIvl::setColor(TColor v)
{
    m_color = v;
    Q_EMIT changed();
}

// Copies the range, image index, colour and font, then emits changed for the whole copy.
void TzovArcOperLogSevIvl::Assign(const TzovArcOperLogSevIvl &other)
{
    m_low = other.m_low;
    m_high = other.m_high;
    m_imageIndex = other.m_imageIndex;
    m_color = other.m_color;
    m_font->assign(*other.m_font);
    Q_EMIT changed();
}

QString TzovArcOperLogSevIvl::displayName() const
{
    // An interval from 3 to 7 reads "(3,7) : " followed by its class name.
    return QStringLiteral("(%1,%2) : %3").arg(m_low).arg(m_high).arg(QLatin1String(metaObject()->className()));
}

// ---- the grid's model and cell painter ----

class OperLogModel : public QAbstractTableModel {
public:
    explicit OperLogModel(TzovArcOperLog *grid) : QAbstractTableModel(grid), m_grid(grid) {}

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // Never fewer than one row: with no data a single row is shown whose cells read "---".
        return parent.isValid() ? 0 : std::max<int>(1, int(m_grid->rows().size()));
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : m_grid->visibleColumnCount();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal)
            return {};
        TzovArcOperLogColumn *c = m_grid->ColumnByCol(section);
        if (!c)
            return {};
        if (role == Qt::DisplayRole)
            return c->Caption();
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter | Qt::TextWordWrap);
        return {};
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        TzovArcOperLogColumn *c = m_grid->ColumnByCol(index.column());
        if (!c)
            return {};
        // A row number past the data has no interval, so that cell takes the grid's colour and the
        // grid font's colour.
        const bool hasRow = index.row() < m_grid->rows().size();
        TzovArcOperLogSevIvl *ivl = hasRow ? m_grid->intervalOfRow(index.row()) : nullptr;
        switch (role) {
        case Qt::DisplayRole:
            return hasRow ? c->cellText(m_grid->rows().at(index.row()), index.row() + 1) : QStringLiteral("---");
        case Qt::BackgroundRole:
            return ivl ? QVariant(colorToQColor(ivl->Color())) : QVariant(colorToQColor(m_grid->color()));
        case Qt::FontRole:
            return ivl ? QVariant(ivl->Font()->toQFont()) : QVariant();
        case Qt::ForegroundRole:
            return ivl ? QVariant(colorToQColor(ivl->Font()->color()))
                       : QVariant(colorToQColor(m_grid->font()->color()));
        case Qt::UserRole:
            // Tells the delegate the cell may wrap, which holds only for real rows of columns
            // whose fitted() is true.
            return hasRow && c->fitted();
        case Qt::DecorationRole:
            // Only the severity column of a real row gets an image, and only when its interval and
            // image list give a non-empty pixmap; otherwise its number is drawn as text.
            if (hasRow && c == m_grid->ColSeverity())
                if (const QPixmap image = m_grid->ColSeverity()->imageOf(m_grid->rows().at(index.row()).Category);
                    !image.isNull())
                    return image;
            return {};
        default:
            return {};
        }
    }
    void reset()
    {
        // The model keeps no data of its own, so an empty reset makes the view query counts,
        // headers and cells from the grid again.
        beginResetModel();
        endResetModel();
    }

private:
    TzovArcOperLog *m_grid;
};

namespace {

class OperLogDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The selection is not painted: the row keeps its importance colour.
        painter->save();
        const QRect r = option.rect;
        // The background comes from the row's interval or the grid's colour, never from the
        // selection palette.
        painter->fillRect(r, index.data(Qt::BackgroundRole).value<QColor>());
        const QVariant font = index.data(Qt::FontRole);
        if (font.isValid())
            painter->setFont(font.value<QFont>());
        else
            painter->setFont(option.font);
        const QVariant fg = index.data(Qt::ForegroundRole);
        painter->setPen(fg.isValid() ? fg.value<QColor>() : option.palette.color(QPalette::Text));
        const QRect inner = r.adjusted(2, 0, -2, 0);
        // An importance with an image shows the image alone, centred.
        if (const QVariant image = index.data(Qt::DecorationRole); image.isValid()) {
            const QPixmap pixmap = image.value<QPixmap>();
            QRect target(QPoint(0, 0), pixmap.deviceIndependentSize().toSize());
            target.moveCenter(r.center());
            painter->setClipRect(r);
            painter->drawPixmap(target, pixmap);
            // The painter state saved at the top must be restored before this early return.
            painter->restore();
            return;
        }
        const QString text = index.data(Qt::DisplayRole).toString();
        const QFontMetrics fm(painter->font());
        // One line when the column is not a fitted one, the text fits the inner width, or the row
        // is lower than one line of the font; otherwise a 150-pixel text in a 100-pixel inner
        // width of a fitted column wraps from the top.
        if (!index.data(Qt::UserRole).toBool() || fm.horizontalAdvance(text) <= inner.width() ||
            r.height() < fm.height())
            painter->drawText(inner, Qt::AlignCenter | Qt::TextSingleLine, text);
        else
            painter->drawText(inner, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, breakAtMiddleBackslash(text));
        painter->restore();
    }
};

// Lines wider than the view's own one-pixel grid are drawn over it, between the scrollable
// cells, as a solid pen with mitred joins and flat ends.
class OperLogView : public QTableView {
public:
    OperLogView(const TzovArcOperLog *grid, QWidget *parent) : QTableView(parent), m_grid(grid) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QTableView::paintEvent(event);
        // Widths 0 and 1 leave only the view's own grid, which setGridLineWidth turns on for 1 and
        // off for 0.
        const int width = m_grid->GridLineWidth();
        if (width <= 1 || !model())
            return;
        QPainter painter(viewport());
        painter.setPen(QPen(colorToQColor(m_grid->GridLineColor()), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        const QRect area = viewport()->rect();
        for (int c = 0; c < model()->columnCount(); ++c) {
            if (isColumnHidden(c))
                continue;
            // Each line sits on the last pixel of its column; a line up to one pen width outside
            // the viewport is still drawn, since a wide pen reaches into it.
            const int x = columnViewportPosition(c) + columnWidth(c) - 1;
            if (x >= area.left() - width && x <= area.right() + width)
                painter.drawLine(x, area.top(), x, area.bottom());
        }
        for (int r = 0; r < model()->rowCount(); ++r) {
            const int y = rowViewportPosition(r) + rowHeight(r) - 1;
            // Rows lie top to bottom, so once a line is more than a pen width below the viewport
            // no later row can show.
            if (y > area.bottom() + width)
                break;
            if (y >= area.top() - width)
                painter.drawLine(area.left(), y, area.right(), y);
        }
    }

private:
    const TzovArcOperLog *m_grid;
};

// Header captions are fitted text too: narrow headers wrap inside their words' blanks.
class FittedHeader : public QHeaderView {
public:
    explicit FittedHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect;
        opt.section = logicalIndex;
        // The style draws the section without text; the caption is drawn afterwards so it can be
        // fitted.
        opt.text.clear();
        style()->drawControl(QStyle::CE_Header, &opt, painter, this);
        const QString text = model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
        const QFontMetrics fm(font());
        const QRect inner = rect.adjusted(2, 1, -2, -1);
        painter->save();
        painter->setPen(palette().color(QPalette::ButtonText));
        painter->setFont(font());
        // The style leaves its own clip behind; the caption is bounded by its section.
        painter->setClipRect(rect);
        // One line when the caption fits or the header has room for fewer than two lines;
        // otherwise it wraps, with its middle backslash turned into a blank.
        if (fm.horizontalAdvance(text) <= inner.width() || inner.height() < 2 * fm.height())
            painter->drawText(inner, Qt::AlignCenter | Qt::TextSingleLine, text);
        else
            painter->drawText(inner, Qt::AlignCenter | Qt::TextWordWrap, breakAtMiddleBackslash(text));
        painter->restore();
    }
};

QString defaultDateTimeText(TDateTime dt)
{
    const QDateTime q = dateTimeToQDateTime(dt);
    // A time of exactly midnight shows the date alone; any other time adds h:mm:ss.
    if (q.time() == QTime(0, 0))
        return q.toString(QStringLiteral("dd.MM.yyyy"));
    return q.toString(QStringLiteral("dd.MM.yyyy h:mm:ss"));
}

} // namespace

// ---- columns ----

TzovArcOperLogColumn::TzovArcOperLogColumn(TzovArcOperLog *grid, const QString &name, const QString &caption, int width)
    : QObject(grid), PersistentBase(this), m_grid(grid), m_caption(caption), m_width(width)
{
    setObjectName(name);
    if (grid) {
        // isPropertyStored compares against this position at creation, so a window file records
        // OrderIndex only for a column that was moved.
        m_creationIndex = int(grid->m_columns.size());
        // Widths are read back while the visible list still has its old positions, since appending
        // a column can shift them.
        grid->columnsChanging();
        grid->m_columns.append(this);
        grid->rebuildColumns();
    }
}

TzovArcOperLogColumn::~TzovArcOperLogColumn()
{
    // The grid's destructor clears m_grid before deleting, so this removal runs only when a column
    // is freed on its own.
    if (m_grid) {
        m_grid->m_columns.removeOne(this);
        m_grid->m_visCols.removeOne(this);
    }
}

void TzovArcOperLogColumn::setCaption(const QString &v)
{
    if (v == m_caption)
        return;
    m_caption = v;
    // Rebuilding resets the model, which makes the header fetch the new caption.
    if (m_grid)
        m_grid->rebuildColumns();
}

int TzovArcOperLogColumn::Width() const
{
    if (m_grid && m_visible) {
        // A visible column first takes the width it has in the view, which the user may have
        // dragged, so the width reported matches the screen.
        const int col = int(m_grid->m_visCols.indexOf(const_cast<TzovArcOperLogColumn *>(this)));
        if (col >= 0)
            const_cast<TzovArcOperLogColumn *>(this)->readBackWidth(m_grid->m_view->columnWidth(col));
    }
    return m_width;
}

// Zero and negative widths, as a section not yet laid out reports, change nothing.
void TzovArcOperLogColumn::readBackWidth(int shown)
{
    // A grid column only widened to its contents keeps the column's own width: a window file
    // read and written again is the same file.
    if (shown > 0 && shown != shownWidth())
        m_width = shown;
}

void TzovArcOperLogColumn::setWidth(int v)
{
    if (v == m_width)
        return;
    // Widths below 10 are raised to 10, the header's least section size set by the grid.
    m_width = std::max(10, v);
    if (m_grid && m_visible) {
        const int col = int(m_grid->m_visCols.indexOf(this));
        if (col >= 0)
            m_grid->m_view->setColumnWidth(col, shownWidth());
    }
}

void TzovArcOperLogColumn::setVisible(bool v)
{
    if (v == m_visible)
        return;
    // Widths are saved under the current positions before the visible flag changes them.
    if (m_grid)
        m_grid->columnsChanging();
    m_visible = v;
    if (m_grid)
        m_grid->rebuildColumns();
}

int TzovArcOperLogColumn::OrderIndex() const
{
    return m_grid ? int(m_grid->m_columns.indexOf(const_cast<TzovArcOperLogColumn *>(this))) : 0;
}

void TzovArcOperLogColumn::setOrderIndex(int v)
{
    if (!m_grid || v < 0 || v == OrderIndex())
        return;
    // Indexes past the end go to the last place; positions are exchanged, not shifted, so for
    // columns A B C D, A.setOrderIndex(9) gives D B C A.
    const int last = int(m_grid->m_columns.size()) - 1;
    v = std::min(v, last);
    if (v == OrderIndex())
        return;
    m_grid->columnsChanging();
    m_grid->m_columns.swapItemsAt(OrderIndex(), v);
    m_grid->rebuildColumns();
}

bool TzovArcOperLogColumn::isPropertyStored(const QString &name) const
{
    if (name == QLatin1String("OrderIndex"))
        return OrderIndex() != m_creationIndex;
    return PersistentBase::isPropertyStored(name);
}

bool TzovArcOperLogColumn::fitted() const
{
    // These five columns hold short fixed texts and are always drawn on one line; every other
    // column may wrap.
    static const QStringList single = {QStringLiteral("ColNo"), QStringLiteral("ColDateTime"),
                                       QStringLiteral("ColSeverity"), QStringLiteral("ColKvit"),
                                       QStringLiteral("ColKvitDT")};
    return !single.contains(objectName());
}

QString TzovArcOperLogColumn::cellText(const TzovArcLog &row, int gridRow) const
{
    const QString n = objectName();
    // ColNo shows the 1-based grid row, not a field of the record.
    if (n == QLatin1String("ColNo"))
        return QString::number(gridRow);
    if (n == QLatin1String("ColDateTime"))
        return dateTimeToQDateTime(row.DateTime).toString(QStringLiteral("dd.MM.yy hh:mm:ss"));
    if (n == QLatin1String("ColSeverity"))
        return QString::number(row.Category);
    if (n == QLatin1String("ColSevCapt"))
        return m_grid ? m_grid->categoryCaption(row.Category) : QString::number(row.Category);
    if (n == QLatin1String("ColAction"))
        return row.Action;
    if (n == QLatin1String("ColObject"))
        return row.Object_;
    if (n == QLatin1String("ColDisp"))
        return row.Disp;
    // The three acknowledgement columns stay blank until the row is acknowledged.
    if (n == QLatin1String("ColKvit"))
        return row.Kvit ? QStringLiteral("V") : QString();
    if (n == QLatin1String("ColKvitDisp"))
        return row.Kvit ? row.KvitDisp : QString();
    if (n == QLatin1String("ColKvitDT"))
        return row.Kvit ? defaultDateTimeText(row.KvitDateTime) : QString();
    // A column whose name is not listed here shows nothing.
    return QString();
}

int TzovArcOperLogColumn::contentsWidth() const
{
    if (!m_grid)
        return 0;
    const QFontMetrics fm = m_grid->view()->fontMetrics();
    // The header wraps at the caption's blanks only: each word of it is shown whole.
    int needed = 0;
    // For the caption "Важ ность" the need is the wider of its two words, since the header may
    // wrap between them.
    for (const QString &word : m_caption.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        needed = std::max(needed, fm.horizontalAdvance(word));
    // One-line cells at their widest: four-digit row numbers, the acknowledgement's date and
    // time with the widest digits.
    static const QHash<QString, QString> widest = {
        {QStringLiteral("ColNo"), QStringLiteral("8888")},
        {QStringLiteral("ColSeverity"), QStringLiteral("888")},
        {QStringLiteral("ColKvit"), QStringLiteral("V")},
        {QStringLiteral("ColKvitDT"), QStringLiteral("88.88.8888 88:88:88")}};
    if (const auto it = widest.find(objectName()); it != widest.end())
        needed = std::max(needed, fm.horizontalAdvance(*it));
    // The cell's inner margins (2 each side) and the line.
    return needed + 4 + 2;
}

void TzovArcOperLogDateTime::setSortType(TzovArcOperLogDTSortType v)
{
    if (v == m_sort)
        return;
    m_sort = v;
    // Changing the sort reorders the rows already read; no new read is made.
    if (grid())
        grid()->UpdateSrtList();
}

// Measures the cell format dd.MM.yy hh:mm:ss with every digit as 8.
int TzovArcOperLogDateTime::contentsWidth() const
{
    if (!grid())
        return 0;
    // The cell's text with the widest digits, its inner margins (2 each side) and the line.
    return grid()->view()->fontMetrics().horizontalAdvance(QStringLiteral("88.88.88 88:88:88")) + 4 + 2;
}

TzovArcOperLogSeverity::TzovArcOperLogSeverity(TzovArcOperLog *grid, const QString &name, const QString &caption,
                                               int width)
    : TzovArcOperLogColumn(grid, name, caption, width),
      m_intervals(new TCollection(&TzovArcOperLogSevIvl::staticMetaObject, this))
{
    // Watching the interval collection makes adding or removing an interval repaint the grid.
    m_intervals->installEventFilter(this);
}

bool TzovArcOperLogSeverity::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_intervals && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)) {
        auto *child = static_cast<QChildEvent *>(event)->child();
        if (event->type() == QEvent::ChildAdded) {
            // UniqueConnection keeps one connection per interval however many ChildAdded events
            // arrive.
            if (auto *ivl = qobject_cast<TzovArcOperLogSevIvl *>(child))
                connect(ivl, &TzovArcOperLogSevIvl::changed, this, &TzovArcOperLogSeverity::repaintGrid,
                        Qt::UniqueConnection);
        }
        repaintGrid();
    }
    return TzovArcOperLogColumn::eventFilter(watched, event);
}

void TzovArcOperLogSeverity::repaintGrid()
{
    if (TzovArcOperLog *g = grid())
        g->view()->viewport()->update();
}

void TzovArcOperLogSeverity::setImages(TImageList *images)
{
    if (images == m_images)
        return;
    // The old list's signals to this column are dropped so it no longer triggers repaints.
    if (m_images)
        m_images->disconnect(this);
    m_images = images;
    if (images) {
        // A freed list leaves the pointer empty; the grid is drawn without it.
        connect(images, &TImageList::changed, this, &TzovArcOperLogSeverity::repaintGrid);
        // Queued, so the repaint runs after the list is freed and the pointer is empty.
        connect(images, &QObject::destroyed, this, &TzovArcOperLogSeverity::repaintGrid, Qt::QueuedConnection);
    }
    // The columns are laid out again, since this column's contents width depends on the image
    // width.
    if (TzovArcOperLog *g = grid())
        g->rebuildColumns();
}

QPixmap TzovArcOperLogSeverity::imageOf(int severity) const
{
    const TzovArcOperLogSevIvl *ivl = SevIvlBySev(severity);
    if (!ivl || !m_images)
        return {};
    return m_images->image(ivl->ImageIndex());
}

int TzovArcOperLogSeverity::contentsWidth() const
{
    const int text = TzovArcOperLogColumn::contentsWidth();
    // Wide enough for the image plus the same 4-pixel margins and line as the text.
    return m_images ? std::max(text, m_images->Width() + 4 + 2) : text;
}

TzovArcOperLogSevIvl *TzovArcOperLogSeverity::SevIvlBySev(int severity) const
{
    if (severity < 0)
        return nullptr;
    // Searched from the last interval back, so a later interval wins where ranges overlap: with
    // [0,10] then [5,7], severity 6 gets the second and 9 the first.
    for (int i = m_intervals->count() - 1; i >= 0; --i) {
        auto *ivl = static_cast<TzovArcOperLogSevIvl *>(m_intervals->item(i));
        if (ivl->LowVal() <= severity && severity <= ivl->HighVal())
            return ivl;
    }
    return nullptr;
}

// ---- the grid ----

TzovArcOperLog::TzovArcOperLog(QObject *owner) : TControl(owner)
{
    // Without the archive the grid cannot exist; the window file's read fails here.
    ensureArchiveClass(kLogReaderClassId);
    m_color = clWindow;
    m_view = new OperLogView(this, this);
    // The header and the space around the rows keep the arrow; the rows get the grid's
    // Cursor (pointerAt).
    m_view->setCursor(Qt::ArrowCursor);
    // Mouse tracking sends moves without a pressed button, so eventFilter can set the row cursor
    // as the pointer passes.
    m_view->viewport()->setMouseTracking(true);
    m_view->viewport()->installEventFilter(this);
    m_model = new OperLogModel(this);
    m_view->setHorizontalHeader(new FittedHeader(m_view));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new OperLogDelegate(m_view));
    m_view->verticalHeader()->hide();
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_view->horizontalHeader()->setMinimumSectionSize(10);
    m_view->horizontalHeader()->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_status = newArchiveStatusLine(this);
    layout->addWidget(m_status);

    // Columns are made in this order, which fixes their creation indices 0 to 9 that stored
    // OrderIndex values are compared with.
    m_colNo = new TzovArcOperLogColumn(this, QStringLiteral("ColNo"), QStringLiteral("Номер"), 40);
    m_colDateTime = new TzovArcOperLogDateTime(this, QStringLiteral("ColDateTime"), QStringLiteral("Дата"), 110);
    m_colSeverity = new TzovArcOperLogSeverity(this, QStringLiteral("ColSeverity"), QStringLiteral("Важ ность"), 35);
    m_colSevCapt =
        new TzovArcOperLogColumn(this, QStringLiteral("ColSevCapt"), QStringLiteral("Название важности"), 100);
    m_colAction = new TzovArcOperLogColumn(this, QStringLiteral("ColAction"), QStringLiteral("Событие"), 100);
    m_colObject = new TzovArcOperLogColumn(this, QStringLiteral("ColObject"), QStringLiteral("Объект"), 100);
    m_colDisp = new TzovArcOperLogColumn(this, QStringLiteral("ColDisp"), QStringLiteral("Диспетчер"), 100);
    m_colKvit = new TzovArcOperLogColumn(this, QStringLiteral("ColKvit"), QStringLiteral("Квити ровано"), 40);
    m_colKvitDisp = new TzovArcOperLogColumn(this, QStringLiteral("ColKvitDisp"), QStringLiteral("Квит. Дисп."), 100);
    m_colKvitDT = new TzovArcOperLogColumn(this, QStringLiteral("ColKvitDT"), QStringLiteral("Время квит."), 110);

    // The reader has no parent; the destructor frees it.
    m_reader = new TzovArcLogBookOGViewRead(nullptr);
    m_reader->setIsShiftDateTime(false);
    m_reader->Connect();
    connect(m_reader, &TzovArcLogBookOGViewRead::OnUpdate, this, &TzovArcOperLog::onUpdate);
    connect(m_reader, &TzovArcLogBookOGViewRead::statusChanged, this, &TzovArcOperLog::updateStatus);
    m_reader->setMinIntervalUpdate(5);
    TzovOpcNaming *naming = opcNaming();
    // While designing there is no alias, so no acknowledgement can be written through one.
    if (naming && !isDesigning())
        m_alias = naming->DefaultAlias();
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        // A double click with the right button held acknowledges nothing.
        if (QApplication::mouseButtons() & Qt::RightButton)
            return;
        try {
            // Kvit takes a 1-based row number, hence the added one.
            Kvit(index.row() + 1);
        } catch (const Exception &e) {
            ui().showMessage(MessageKind::Information, QString(), e.message());
        }
    });
    setBounds(x(), y(), 750, 280);
    setGridLineColor(clSilver);
    applyHeaderHeight();
}

TzovArcOperLog::~TzovArcOperLog()
{
    m_alias = nullptr;
    setComponentState(csDestroying, true);
    // Disconnected first so no update or status signal reaches a grid being torn down.
    m_reader->disconnect(this);
    m_reader->setStorage(nullptr);
    delete m_reader;
    m_rows.clear();
    // Columns are freed last to first with their grid link cut, so their destructors leave the
    // lists alone.
    for (qsizetype i = m_columns.size() - 1; i >= 0; --i) {
        TzovArcOperLogColumn *c = m_columns.at(i);
        c->m_grid = nullptr;
        delete c;
    }
    m_columns.clear();
    m_visCols.clear();
}

void TzovArcOperLog::setStorage(TzovArcStorage *storage)
{
    // The reader follows only when switchStorageLink reports a change; the callback it gets drops
    // the link through setStorage(nullptr).
    if (switchStorageLink(this, m_storage, storage, [this] { setStorage(nullptr); }))
        m_reader->setStorage(storage);
}

QString TzovArcOperLog::categoryCaption(int code) const
{
    if (m_storage)
        if (const auto caption = m_storage->CategoryByCode(code))
            return *caption;
    return QString::number(code);
}

TzovArcOperLogSevIvl *TzovArcOperLog::intervalOfRow(int listIndex) const
{
    if (listIndex < 0 || listIndex >= m_rows.size())
        return nullptr;
    return m_colSeverity->SevIvlBySev(m_rows.at(listIndex).Category);
}

int TzovArcOperLog::RowCount() const
{
    // One more than the model's row count: 2 with no data, otherwise the number of rows plus 1.
    return m_rows.isEmpty() ? 2 : int(m_rows.size()) + 1;
}

void TzovArcOperLog::setEventCount(uint v)
{
    if (v == m_eventCount)
        return;
    m_eventCount = v;
    UpdateListPars();
}

void TzovArcOperLog::setKvitedShow(bool v)
{
    if (v == m_kvitedShow)
        return;
    m_kvitedShow = v;
    UpdateListPars();
}

void TzovArcOperLog::setCaptHeight(int v)
{
    if (v == m_captHeight)
        return;
    m_captHeight = v;
    applyHeaderHeight();
}

void TzovArcOperLog::applyHeaderHeight()
{
    m_view->horizontalHeader()->setFixedHeight(m_captHeight);
}

void TzovArcOperLog::setBoundsStr(const QString &v)
{
    // There is no equality test, so setting the same text still reparses and reads again.
    m_boundsStr = v;
    m_bounds = parseBoundsStr(v);
    UpdateListPars();
}

void TzovArcOperLog::setValidDays(int v)
{
    if (v == m_validDays)
        return;
    m_validDays = v;
    // Only filters the rows already read again; no new read is made.
    onUpdate();
}

void TzovArcOperLog::setSQLFiltr(const QString &v)
{
    if (v == m_sqlFiltr)
        return;
    m_sqlFiltr = v;
    UpdateListPars();
}

void TzovArcOperLog::setIsShiftDateTime(bool v)
{
    m_shift = v;
    m_reader->setIsShiftDateTime(v);
    UpdateListPars();
}

void TzovArcOperLog::setGridLineColor(TColor v)
{
    m_gridLineColor = v;
    m_view->setStyleSheet(QStringLiteral("QTableView { gridline-color: %1; }").arg(colorToQColor(v).name()));
}

void TzovArcOperLog::setGridLineWidth(int v)
{
    m_gridLineWidth = v;
    // Width 0 hides the grid; widths above 1 keep the one-pixel grid, and OperLogView draws the
    // wide lines over it.
    m_view->setShowGrid(v >= 1);
    m_view->viewport()->update();
}

Qt::CursorShape TzovArcOperLog::pointerAt(const QPoint &viewportPos) const
{
    // The arrow while designing, without data or with a zero cursor value; otherwise the grid's
    // cursor shape, but only over a cell of a real row.
    if (isDesigning() || m_rows.isEmpty() || cursorValue() == 0)
        return Qt::ArrowCursor;
    const QModelIndex index = m_view->indexAt(viewportPos);
    if (!index.isValid() || index.row() >= m_rows.size() || !ColumnByCol(index.column()))
        return Qt::ArrowCursor;
    return cursor().shape();
}

bool TzovArcOperLog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view->viewport()) {
        // On Enter no move has come yet, so the pointer's current position is mapped in.
        if (event->type() == QEvent::MouseMove)
            m_view->viewport()->setCursor(pointerAt(static_cast<QMouseEvent *>(event)->position().toPoint()));
        else if (event->type() == QEvent::Enter)
            m_view->viewport()->setCursor(pointerAt(m_view->viewport()->mapFromGlobal(QCursor::pos())));
    }
    return TControl::eventFilter(watched, event);
}

void TzovArcOperLog::SetTimeInterval(TDateTime begin, TDateTime end)
{
    m_timeBegin = begin;
    m_timeEnd = end;
    m_olType = oltTime;
    UpdateListPars();
}

void TzovArcOperLog::UpdateListPars()
{
    const QString filter = buildOperLogFilter(m_kvitedShow, m_bounds, m_sqlFiltr);
    m_reader->BeginUpdate();
    // The guard calls EndUpdate on every exit, including when a read throws.
    struct EndUpdate {
        TzovArcLogBookOGViewRead *r;
        ~EndUpdate() { r->EndUpdate(); }
    } guard{m_reader};
    m_reader->setSQLFiltr(filter);
    // Count mode reads the last m_eventCount events; time mode, set by SetTimeInterval, reads
    // between the two stored times.
    if (m_olType == oltCount)
        m_reader->ReadLastCount(int(m_eventCount));
    else
        m_reader->ReadBetweenDateTime(m_timeBegin, m_timeEnd);
}

void TzovArcOperLog::loaded()
{
    // Runs the query once every property from the window file is in; onUpdate ignores reader
    // updates while reading or loading.
    UpdateListPars();
    TControl::loaded();
}

void TzovArcOperLog::onUpdate()
{
    if (componentState() & (csReading | csLoading))
        return;
    UpdateSrtList();
    // The first row is selected only while this window is the active one.
    if (isVisible() && !isDestroying() && window() == QApplication::activeWindow() && !m_rows.isEmpty()) {
        m_view->setCurrentIndex(m_model->index(0, 0));
    }
    if (m_autoCursor && RowCount() > 1 && !isDesigning() && !isDestroying()) {
        const bool hidden = !m_view->verticalScrollBar()->isVisible() || !m_view->isVisible();
        QRect cell;
        // With dtsTimeUp the view scrolls to the top and aims at the top visible row, falling back
        // to row 0 when rowAt(0) is negative; otherwise it scrolls to the bottom and aims at the
        // last row.
        if (m_colDateTime->SortType() == TzovArcOperLogDateTime::dtsTimeUp) {
            if (!hidden)
                m_view->scrollToTop();
            cell = m_view->visualRect(m_model->index(m_view->rowAt(0) < 0 ? 0 : m_view->rowAt(0), 0));
        } else {
            if (!hidden)
                m_view->scrollToBottom();
            cell = m_view->visualRect(m_model->index(m_model->rowCount() - 1, 0));
        }
        const QPoint local = mapFromGlobal(QCursor::pos());
        // The pointer moves to that cell's centre only when it is already inside this control and
        // the scroll bar and view are shown.
        if (!hidden && local.x() > 0 && local.x() < width() && local.y() > 0 && local.y() < height())
            QCursor::setPos(m_view->viewport()->mapToGlobal(cell.center()));
    }
    updateStatus(); // its time says how old the rows are
    Q_EMIT OnLogAfterChange(this);
}

QString TzovArcOperLog::statusText() const
{
    return m_status->isHidden() ? QString() : m_status->text();
}

void TzovArcOperLog::updateStatus()
{
    const QString error = m_reader->lastError();
    if (error.isEmpty()) {
        m_status->clear();
        m_status->hide();
        return;
    }
    QString text = error;
    // The time of the last read is added only when rows are shown and a read time exists.
    if (!m_rows.isEmpty() && m_reader->readTime() != 0)
        text += QStringLiteral(". Показаны данные на ") +
                dateTimeToQDateTime(m_reader->readTime()).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    m_status->setText(text);
    m_status->show();
}

void TzovArcOperLog::UpdateSrtList()
{
    m_rows.clear();
    const int n = m_reader->Count();
    // dtsTimeUp takes the reader's rows in reverse order.
    if (m_colDateTime->SortType() == TzovArcOperLogDateTime::dtsTimeUp) {
        for (int i = n - 1; i >= 0; --i)
            m_rows.append(m_reader->Row(i));
    } else {
        for (int i = 0; i < n; ++i)
            m_rows.append(m_reader->Row(i));
    }
    // validDays 0 keeps every row; otherwise rows dated before now minus validDays are removed,
    // walking backward so a removal shifts no row still to be checked.
    if (m_validDays != 0) {
        const TDateTime limit = appClock().now() - m_validDays;
        for (qsizetype i = m_rows.size() - 1; i >= 0; --i)
            if (m_rows.at(i).DateTime < limit)
                m_rows.removeAt(i);
    }
    m_model->reset();
    rebuildColumns();
}

void TzovArcOperLog::Kvit(int aRecIndex)
{
    // Nothing is sent when no acknowledgement is needed or there is neither alias nor writer.
    if (!m_kvitNeeded || (!m_alias && !m_kvitWriter))
        return;
    // aRecIndex is 1-based; with no data a double click on the "---" row stops here.
    if (aRecIndex < 1 || aRecIndex > m_rows.size())
        return;
    const TzovArcLog &row = m_rows.at(aRecIndex - 1);
    if (row.Kvit)
        return;
    const QString command = kvitCommandText(row);
    if (m_kvitAck && ui().message(MessageKind::Question, QStringLiteral("Подтверждение"),
                                  QStringLiteral("Квитировать событие?"), Buttons::YesNo, nullptr) != Answer::Yes)
        return;
    // A writer function, when set, is used instead of the alias.
    if (m_kvitWriter)
        m_kvitWriter(m_opcName, command);
    else
        m_alias->WriteToTag(m_opcName, Variant::fromString(command), false, 0);
}

void TzovArcOperLog::columnsChanging()
{
    // Copies the view's widths into the columns by their current positions; run after the visible
    // list changes, it would store widths on the wrong columns.
    for (int i = 0; i < m_visCols.size(); ++i)
        m_visCols.at(i)->readBackWidth(m_view->columnWidth(i));
}

void TzovArcOperLog::changeEvent(QEvent *event)
{
    TControl::changeEvent(event);
    if (event->type() != QEvent::FontChange)
        return;
    // A font change widens columns to their contents width but never narrows them.
    for (int i = 0; i < m_visCols.size(); ++i)
        m_view->setColumnWidth(i, std::max(m_view->columnWidth(i), m_visCols.at(i)->contentsWidth()));
}

void TzovArcOperLog::rebuildColumns()
{
    // The visible list follows m_columns order, and its positions are the model's column numbers.
    m_visCols.clear();
    for (TzovArcOperLogColumn *c : std::as_const(m_columns))
        if (c->Visible())
            m_visCols.append(c);
    m_model->reset();
    for (int i = 0; i < m_visCols.size(); ++i)
        m_view->setColumnWidth(i, m_visCols.at(i)->shownWidth());
    m_view->viewport()->update();
}
