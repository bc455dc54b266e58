#pragma once
// Closes the next modal dialog or popup the code under test opens: once the event loop of
// that dialog runs, the action is called with it (to set controls and press a button).

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace designertest {

inline QWidget *activeModalOrPopup()
{
    if (QWidget *w = QApplication::activePopupWidget())
        return w;
    return QApplication::activeModalWidget();
}

// aAction runs with the dialog; it is tried again on the next pass of the loop until a
// dialog is open (a bounded number of passes, so a test never hangs on a missing dialog).
inline void whenModal(std::function<void(QWidget *)> aAction, QWidget *aNotThis = nullptr, int aPasses = 200)
{
    QTimer::singleShot(0, [aAction = std::move(aAction), aNotThis, aPasses]() mutable {
        QWidget *w = activeModalOrPopup();
        if (w && w != aNotThis) {
            aAction(w);
            return;
        }
        if (aPasses > 0)
            whenModal(std::move(aAction), aNotThis, aPasses - 1);
    });
}

template <typename T>
T *findIn(QWidget *aDialog)
{
    if (auto *self = qobject_cast<T *>(aDialog))
        return self;
    return aDialog->findChild<T *>();
}

} // namespace designertest
