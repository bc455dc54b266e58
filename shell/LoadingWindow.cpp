/*
 * Builds and drives the progress window of a project load. The constructor lays out the labels, a
 * separator, a progress bar and a hidden leave button, centres and shows the window, and installs
 * an event filter on the whole application. SetCount turns the marquee into a counted bar, and
 * Step moves it, throttled through refresh(), which records the time, repaints and runs pending
 * events. ShowWaitingFor and EndWaiting switch m_waiting, which shows the button, grows the window
 * and makes closeEvent turn a close into leave(). The filter hides the window while a modal window
 * is shown.
 */
#include "LoadingWindow.h"

#include "FrameExtents.h"

#include "platform/classlib/Clock.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TfrmLoading::TfrmLoading(QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmLoading"));
    setWindowTitle(QStringLiteral("   Загрузка проекта"));
    setFixedSize(491, 127);
    // A tool window's frame: no minimise or maximise.
    askForFrameWithoutMinimise(this);

    labForm = new QLabel(QStringLiteral("Инициализация загрузки"), this);
    labForm->setObjectName(QStringLiteral("labForm"));
    labForm->setAlignment(Qt::AlignCenter);
    labForm->setFont(QFont(QStringLiteral("Tahoma"), 9));
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(2);
    Panel1->setFrameShape(QFrame::HLine);
    labLoading = new QLabel(QStringLiteral("Проверка состояний,  регистрация компонетов,  плагинов ..."), this);
    labLoading->setObjectName(QStringLiteral("labLoading"));
    labLoading->setAlignment(Qt::AlignCenter);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    // A marquee: no range until the count is known.
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setValue(100);
    btnLeave = new QPushButton(QStringLiteral("Прервать запуск"), this);
    btnLeave->setObjectName(QStringLiteral("btnLeave"));
    btnLeave->hide();
    connect(btnLeave, &QPushButton::clicked, this, &TfrmLoading::leave);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(labForm, 1);
    layout->addWidget(Panel1);
    layout->addWidget(labLoading);
    layout->addWidget(ProgressBar1);
    auto *leaveRow = new QHBoxLayout;
    leaveRow->setContentsMargins(6, 6, 6, 6);
    leaveRow->addStretch(1);
    leaveRow->addWidget(btnLeave);
    layout->addLayout(leaveRow);

    // Centres the window in the available area: with 1920x1040 available at (0,0), the centre
    // (959,519) minus the rect's centre (245,63) puts the top-left corner at (714,456). Without a
    // primary screen the window keeps its default place.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    // Installed after show(), and the filter skips this window's own events anyway; it is removed
    // again in the destructor.
    qApp->installEventFilter(this);
}

TfrmLoading::~TfrmLoading()
{
    qApp->removeEventFilter(this);
}

bool TfrmLoading::eventFilter(QObject *watched, QEvent *event)
{
    if (watched->isWidgetType() && watched != this) {
        auto *w = static_cast<QWidget *>(watched);
        // Only the first modal window makes it step aside: while it is hidden, isVisible() is
        // false and m_steppedAsideFor is set, so a second modal window changes nothing.
        if (event->type() == QEvent::Show && w->isWindow() && w->isModal() && isVisible() && !m_steppedAsideFor) {
            // A stay-on-top window would cover the middle of the dialog the operator must use.
            m_steppedAsideFor = w;
            hide();
        } else if (event->type() == QEvent::Hide && w == m_steppedAsideFor) {
            m_steppedAsideFor = nullptr;
            show();
        }
    }
    // Never swallows an event: the base filter decides, and the event goes on to its target.
    return QWidget::eventFilter(watched, event);
}

// Records the request that leaveRequested() reports, and disables the button so that a second
// click changes nothing.
void TfrmLoading::leave()
{
    m_leave = true;
    btnLeave->setEnabled(false);
    labLoading->setText(QStringLiteral("Запуск прерывается..."));
}

void TfrmLoading::closeEvent(QCloseEvent *event)
{
    // Outside the wait, a close closes the window as usual.
    if (!m_waiting) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    leave();
}

void TfrmLoading::SetCount(int count)
{
    // The marquee ends here; refresh() also records the time, so a Step within kRefreshMs after it
    // is skipped.
    ProgressBar1->setRange(0, count);
    ProgressBar1->setValue(0);
    labLoading->setText(QStringLiteral("Загружено форм    0 / ") + QString::number(count));
    labForm->setText(QStringLiteral("Загрузка формы:  "));
    refresh();
}

void TfrmLoading::Step(int index, const QString &windowName)
{
    // Shown at most every kRefreshMs, and at the end: a window loads in a few milliseconds,
    // and drawing every step would cost as much as loading the windows.
    const qint64 now = classlib::appClock().monotonicMs();
    // Skipped unless the index has reached the maximum, nothing was drawn yet, or kRefreshMs have
    // passed. With count 10 and the last draw at 1000 ms, Step(3) at 1025 is skipped, Step(4) at
    // 1045 is drawn, and Step(10) is always drawn.
    if (index < ProgressBar1->maximum() && m_lastRefreshMs >= 0 && now - m_lastRefreshMs < kRefreshMs)
        return;
    ProgressBar1->setValue(index);
    labLoading->setText(QStringLiteral("Загружено форм    ") + QString::number(index) + QStringLiteral(" / ") +
                        QString::number(ProgressBar1->maximum()));
    labForm->setText(QStringLiteral("Загрузка формы:  ") + windowName);
    // Clears minimised and maximised states, so the window stays at its normal state for each
    // drawn step.
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    refresh();
}

void TfrmLoading::stepDownFromTop()
{
    if (!(windowFlags() & Qt::WindowStaysOnTopHint))
        return;
    // The window is made anew without the flag, where it was and with its own frame.
    const QPoint at = pos();
    const bool shown = isVisible();
    // Changing the flags of a window hides it and gives it a new native window, so the position
    // and visibility are kept beforehand and the frame request is made again for the new window.
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    askForFrameWithoutMinimise(this);
    move(at);
    if (shown)
        show();
}

void TfrmLoading::ShowWaitingFor(const QString &holder)
{
    // Runs on every call but acts only the first time, while the flag is still set; the holder
    // text is also renewed on every call.
    stepDownFromTop();
    labForm->setText(QStringLiteral("Папку проекта сейчас сохраняет или восстанавливает %1.")
                         .arg(holder.isEmpty() ? QStringLiteral("другая программа") : holder));
    if (m_waiting)
        return;
    m_waiting = true;
    labForm->setWordWrap(true);
    // A leave already requested keeps its own text.
    if (!m_leave)
        labLoading->setText(QStringLiteral("Загрузка начнется, когда сохранение закончится."));
    btnLeave->show();
    // The extra 12 pixels are the leave row's 6-pixel top and bottom margins; a button 30 pixels
    // high gives 169.
    setFixedSize(491, 127 + btnLeave->sizeHint().height() + 12);
}

void TfrmLoading::EndWaiting()
{
    if (!m_waiting)
        return;
    // m_leave is not reset here, so a leave requested during the wait is still reported
    // afterwards.
    m_waiting = false;
    btnLeave->hide();
    setFixedSize(491, 127);
    labForm->setWordWrap(false);
    labForm->setText(QStringLiteral("Проверка прерванных сохранений проекта"));
    labLoading->setText(QStringLiteral("Проверка состояний,  регистрация компонетов,  плагинов ..."));
}

void TfrmLoading::refresh()
{
    m_lastRefreshMs = classlib::appClock().monotonicMs();
    repaint();
    // Runs pending events, clicks on the leave button and closes among them, while the caller is
    // busy between steps.
    QCoreApplication::processEvents();
}
