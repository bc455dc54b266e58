#include "FeederWindows.h"

#include "TableData.h"
#include "TzovTableView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

TzovTableView *layOutFeederWindow(QWidget *window, std::initializer_list<QPushButton *> buttons)
{
    auto *layout = new QVBoxLayout(window);
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    for (QPushButton *button : buttons)
        top->addWidget(button);
    layout->addLayout(top);
    auto *table = new TzovTableView(window);
    table->setDateTimeSplitChars(QStringLiteral("/"));
    table->setDateTimeFormat(QStringLiteral("dd.MM.yy  hh:mm:ss"));
    table->setStretchLastSection(false);
    table->setShowStatusBar(false);
    layout->addWidget(table, 1);
    return table;
}

void finishFeederTable(TzovTableView *table, DVclDataSource *source)
{
    // The designed widths hold: new rows do not resize the columns to their contents.
    table->setAutoResizeColumnsToContents(false);
    table->sortByColumn(0, 0);
    table->setBaseRowColor(12632256);
    table->setAlternateRowColor(11579568);
    table->setPalleteColor(2, 12, table->getPalleteColor(0, 12));
    source->columnsChanged();
}

Q_LOGGING_CATEGORY(lcJournalWindows, "ulv.journals.windows", QtWarningMsg)

namespace {

// The frame a window manager puts around a window, before it has: a title bar and a border.
QMargins estimatedFrame(const QWidget *window)
{
    const int border = 4;
    return {border, window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window) + border, border, border};
}

// The window's frame around its client area; estimated before the window manager framed it.
QMargins frameMargins(const QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    if (frame == client)
        return estimatedFrame(window);
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

QRect workArea(const QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Moves a framed window inside the work area; an unframed window, or one not standing where it
// was asked to (see placeInside), is left where it is.
void moveInside(QWidget *window, const QPoint &asked)
{
    const QRect area = workArea(window), client = window->geometry(), told = window->frameGeometry();
    const std::optional<QPoint> place = placeInside(client, told, area, estimatedFrame(window), asked);
    if (!place)
        return;
    qCDebug(lcJournalWindows) << window->objectName() << "moved inside the work area" << area << ": client" << client
                              << "frame told" << told << "to client at" << *place;
    // The client area is placed, not the frame: the frame Qt holds is what may be wrong. A
    // move, not a size the program chose.
    const bool resized = window->testAttribute(Qt::WA_Resized);
    window->setGeometry(QRect(*place, client.size()));
    window->setAttribute(Qt::WA_Resized, resized);
}

} // namespace

std::optional<QPoint> placeInside(const QRect &client, const QRect &told, const QRect &area, const QMargins &estimate,
                                  const QPoint &asked)
{
    if (area.isEmpty() || told == client || client.topLeft() != asked)
        return std::nullopt;
    QMargins frame(client.left() - told.left(), client.top() - told.top(), told.right() - client.right(),
                   told.bottom() - client.bottom());
    // A frame told while the window manager lets go of the window and takes it again (a dialog
    // shown again quickly) can be anything: negative, or a screen wide. No window manager's
    // border or title bar is more than twice the estimate's.
    const int most = 2 * std::max({estimate.left(), estimate.top(), estimate.right(), estimate.bottom()});
    for (int side : {frame.left(), frame.top(), frame.right(), frame.bottom()})
        if (side < 0 || side > most) {
            frame = estimate;
            break;
        }
    const QRect outer = client.marginsAdded(frame);
    if (area.contains(outer))
        return std::nullopt;
    const int x = std::clamp(outer.left(), area.left(), std::max(area.left(), area.right() + 1 - outer.width()));
    const int y = std::clamp(outer.top(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()));
    const QPoint place(x + frame.left(), y + frame.top());
    return place == client.topLeft() ? std::nullopt : std::optional<QPoint>(place);
}

void placeOverOpener(QWidget *dialog)
{
    const QWidget *opener = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (!opener || !opener->isVisible())
        return;
    QRect place(QPoint(), dialog->size());
    place.moveCenter(opener->geometry().center());
    // The client area's place, whatever frame the window manager puts around it.
    dialog->setGeometry(place);
    // Placed for this opening only, as Qt places a dialog: the next one is placed anew.
    dialog->setAttribute(Qt::WA_Moved, false);
}

void keepInWorkArea(QWidget *window)
{
    const QRect area = workArea(window);
    if (area.isEmpty())
        return;
    const QSize room = area.size().shrunkBy(frameMargins(window));
    const QSize bounded = window->size().boundedTo(room).expandedTo(window->minimumSize());
    if (bounded != window->size())
        window->resize(bounded);
    // The frame and the place are known once the window manager has taken the window, and are
    // judged only where the window stands where it was asked to.
    QTimer::singleShot(0, window, [w = QPointer<QWidget>(window), asked = window->geometry().topLeft()] {
        if (w && w->isVisible())
            moveInside(w, asked);
    });
}
