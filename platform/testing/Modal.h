#pragma once
// For tests that drive real windows (the X roads): the step a road is on, waits that fail
// within their bound and name that step, an action run inside the next modal dialog's or
// menu's own loop once it is on the screen, a watch that closes a menu or dialog left open,
// and a menu's entry by its text.
//
// Every wait here ends by its bound: a dialog's nested loop that no one answers is closed by
// the watch, and the failure says which step it was. Behind them all, a run under
// scripts/xtest-run.sh ends itself, naming its test and step, before CTest's timeout
// (ULV_TEST_LIMIT, TestMain.cpp).

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEventLoop>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace testenv {

// The bound of one step: everything the road waits for is something it made happen, so the
// bound only keeps a fault from hanging the run; it is wide for a loaded machine.
constexpr int kStepBound = 20000;

// The step the road is on now, named by a failed wait, the watch and the run's limit.
void setStep(const QString &what);
QString currentStep();

// Runs the event loop (nested loops of menus and dialogs included) until condition holds; a
// failure naming step when bound passes first.
inline bool waitFor(const QString &step, const std::function<bool()> &condition, int bound = kStepBound)
{
    setStep(step);
    if (QTest::qWaitFor(condition, bound))
        return true;
    ADD_FAILURE() << "step \"" << step.toStdString() << "\": not within " << bound << " ms";
    return false;
}

// As waitFor, for a condition the program makes true only when its loop waits for events (its
// idle handling): the loop runs and blocks between looks, as it does for the operator.
inline bool waitIdleFor(const QString &step, const std::function<bool()> &condition, int bound = kStepBound)
{
    setStep(step);
    if (!condition()) {
        QDeadlineTimer deadline(bound);
        QEventLoop loop;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &loop, [&] {
            if (condition() || deadline.hasExpired())
                loop.quit();
        });
        look.start(5);
        loop.exec();
    }
    if (condition())
        return true;
    ADD_FAILURE() << "step \"" << step.toStdString() << "\": not within " << bound << " ms";
    return false;
}

// The window that gets the operator's keys and first click: active, as the window manager made
// it. The wait fails naming step.
inline bool waitForActive(const QString &step, QWindow *window, int bound = kStepBound)
{
    return waitFor(
        step, [window = QPointer<QWindow>(window)] { return window && window->isActive(); }, bound);
}
inline bool waitForActive(const QString &step, QWidget *widget, int bound = kStepBound)
{
    return waitFor(
        step,
        [w = QPointer<QWidget>(widget)] {
            return w && w->windowHandle() && w->windowHandle()->isActive() &&
                   QApplication::activeWindow() == w->window();
        },
        bound);
}

// On the screen as the operator sees it: shown, and mapped by the window manager (a click sent
// before that falls outside a menu and closes it, or is lost on a box).
inline bool onScreen(QWidget *w)
{
    return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
}

// Waits until w is on the screen (shown and mapped); fails naming step.
inline bool waitOnScreen(const QString &step, QWidget *w, int bound = kStepBound)
{
    return waitFor(
        step, [w] { return onScreen(w); }, bound);
}

// Ends a menu or dialog and so the loop waiting for it: a dialog by done(), since its own close
// may ask first (a rename dialog with a name typed asks whether to drop it, and stays).
inline void endWindow(QWidget *w)
{
    if (auto *dialog = qobject_cast<QDialog *>(w))
        dialog->done(QDialog::Rejected);
    else
        w->close();
}

// Ends the menu or dialog up now, innermost first, so that the loop waiting for it ends.
inline void closeWhatIsUp()
{
    if (QWidget *popup = QApplication::activePopupWidget())
        endWindow(popup);
    else if (QWidget *modal = QApplication::activeModalWidget())
        endWindow(modal);
}

// Runs act on the first widget find gives, looked for from the event loop (the nested loops of
// menus and dialogs included) every few milliseconds. A widget that never comes within bound
// fails the test naming step, and whatever menu or dialog is up then is closed, so that the
// road ends instead of waiting for an operator.
inline void whenShown(const QString &step, std::function<QWidget *()> find, std::function<void(QWidget *)> act,
                      int bound = kStepBound)
{
    auto *timer = new QTimer;
    auto deadline = std::make_shared<QDeadlineTimer>(bound);
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget *w = find();
        if (!w && !deadline->hasExpired())
            return;
        timer->stop();
        timer->deleteLater();
        if (w) {
            setStep(step);
            act(w);
            return;
        }
        ADD_FAILURE() << "step \"" << step.toStdString() << "\": never shown within " << bound << " ms";
        closeWhatIsUp();
    });
    timer->start(5);
}

// Runs act with the next modal dialog once its own loop runs and it is on the screen. A
// dialog is acted on once (its property "answered"); clear that property to act on a dialog
// that is opened again. One that does not come within bound fails the test naming step.
inline void whenModal(const QString &step, std::function<void(QWidget *)> act, int bound = kStepBound)
{
    whenShown(
        step,
        [] {
            QWidget *w = QApplication::activeModalWidget();
            return onScreen(w) && !w->property("answered").toBool() ? w : nullptr;
        },
        [act = std::move(act)](QWidget *w) {
            w->setProperty("answered", true);
            act(w);
        },
        bound);
}

// A menu or dialog left up past bound (a step failed before answering it, or its answer was
// lost) fails the test naming the step, and is closed, so that its nested loop ends instead of
// waiting for an operator. Lives as long as the road.
class OpenWindowWatch {
public:
    explicit OpenWindowWatch(int bound = kStepBound) : m_bound(bound)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *up = QApplication::activePopupWidget();
            if (!up)
                up = QApplication::activeModalWidget();
            if (up != m_up) {
                m_up = up;
                m_since.setRemainingTime(m_bound);
            } else if (up && m_since.hasExpired()) {
                ADD_FAILURE() << "step \"" << currentStep().toStdString() << "\": left up for " << m_bound
                              << " ms: " << up->metaObject()->className() << " \"" << up->windowTitle().toStdString()
                              << "\"";
                endWindow(up);
                m_since.setRemainingTime(m_bound);
            }
        });
        m_timer.start(100);
    }

private:
    int m_bound;
    QTimer m_timer;
    QPointer<QWidget> m_up;
    QDeadlineTimer m_since;
};

// The shown entry of menu whose text is caption, or nullptr.
inline QAction *menuEntry(QMenu *menu, const QString &caption)
{
    for (QAction *a : menu->actions())
        if (a->text() == caption && a->isVisible())
            return a;
    return nullptr;
}

} // namespace testenv
