#include "FeederWindows.h"

#include "TableData.h"
#include "TzovTableView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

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

namespace {

// The window's frame around its client area; estimated before the window manager framed it.
QMargins frameMargins(const QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    if (frame == client) {
        const int border = 4;
        return {border, window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window) + border, border,
                border};
    }
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

QRect workArea(const QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Moves a framed window's frame inside the area; an unframed window is left where it is.
void moveInside(QWidget *window)
{
    const QRect area = workArea(window);
    const QRect frame = window->frameGeometry();
    if (area.isEmpty() || frame == window->geometry() || area.contains(frame))
        return;
    const int x = std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - frame.width()));
    const int y = std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height()));
    window->move(x, y);
}

} // namespace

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
    // The frame and the place are known once the window manager has taken the window.
    QTimer::singleShot(0, window, [w = QPointer<QWidget>(window)] {
        if (w && w->isVisible())
            moveInside(w);
    });
}
