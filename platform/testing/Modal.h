#pragma once
// For tests that drive real windows: an action run inside the next modal dialog's own loop,
// and a menu's entry by its text.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace testenv {

// Runs act with the next modal dialog once its own loop runs; polled from the event loop a
// bounded number of times so that a missing dialog fails the test instead of hanging it. A
// dialog is acted on once (its property "answered"); clear that property to act on a dialog
// that is opened again.
inline void whenModal(std::function<void(QWidget *)> act, int passes = 400)
{
    QTimer::singleShot(10, [act = std::move(act), passes]() mutable {
        QWidget *w = QApplication::activeModalWidget();
        if (w && w->isVisible() && !w->property("answered").toBool()) {
            w->setProperty("answered", true);
            act(w);
        } else if (passes > 0) {
            whenModal(std::move(act), passes - 1);
        }
    });
}

// The shown entry of menu whose text is caption, or nullptr.
inline QAction *menuEntry(QMenu *menu, const QString &caption)
{
    for (QAction *a : menu->actions())
        if (a->text() == caption && a->isVisible())
            return a;
    return nullptr;
}

} // namespace testenv
