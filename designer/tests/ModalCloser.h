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

// Polls from the event loop until aFind gives a widget, then runs aAction with it; a bounded
// number of passes, so a test never hangs on a missing dialog.
inline void whenFound(std::function<QWidget *()> aFind, std::function<void(QWidget *)> aAction, int aPasses)
{
    QTimer::singleShot(0, [aFind = std::move(aFind), aAction = std::move(aAction), aPasses]() mutable {
        if (QWidget *w = aFind()) {
            aAction(w);
            return;
        }
        if (aPasses > 0)
            whenFound(std::move(aFind), std::move(aAction), aPasses - 1);
    });
}

// aAction runs with the next modal dialog or popup (other than aNotThis) once it is open.
inline void whenModal(std::function<void(QWidget *)> aAction, QWidget *aNotThis = nullptr, int aPasses = 200)
{
    whenFound(
        [aNotThis]() -> QWidget * {
            QWidget *w = activeModalOrPopup();
            return w != aNotThis ? w : nullptr;
        },
        std::move(aAction), aPasses);
}

template <typename T> T *findIn(QWidget *aDialog)
{
    if (auto *self = qobject_cast<T *>(aDialog))
        return self;
    return aDialog->findChild<T *>();
}

} // namespace designertest
