#pragma once
// The real dialogs: QMessageBox and QFileDialog behind the UI service interface.

#include "classlib_export.h"
#include "platform/classlib/UiServices.h"

#include <functional>
#include <memory>

class QDialog;
class QInputDialog;
class QMessageBox;
class QWidget;

namespace classlib {

// The window a dialog opened from aFrom belongs to: aFrom's window; without it the modal
// dialog that is up, else the active window (the one the keyboard is in); may be null.
CLASSLIB_EXPORT QWidget *dialogOwner(QWidget *aFrom);

// Runs a dialog modally. Once it closes, the keyboard goes back to the window that opened it
// (its parent's window) while that is shown: left alone, the window manager hands it to a
// window of its own choice, often the program's main window behind the one in front.
CLASSLIB_EXPORT int execDialog(QDialog &aDialog);

// A dialog made once and shown again and again opens where it was left: Qt would centre it
// anew at each showing, by a frame it guesses until the window manager has framed it once,
// so each of its first openings came out a title bar lower than the one before. The first
// showing is Qt's own (centred on the owner).
CLASSLIB_EXPORT void keepPlaceBetweenShowings(QDialog &aDialog);

// Closes every menu and modal dialog as cancelled (nothing is answered for the operator: a
// box ends with no button, a dialog rejected, a menu with no entry chosen), then calls then
// once the nested loops they ran have returned to the loop that was running outermost, so
// the code that opened them has finished before then tears the program down. A box opened
// meanwhile by that code is closed the same way. The loop depth then runs in is baseLevel
// (1 under QApplication::exec).
CLASSLIB_EXPORT void closeModalsThen(std::function<void()> then, int baseLevel = 1);
// While closeModalsThen closes them: a dialog cancelled now asks none of its own questions
// ("close without saving?"), since nobody is there to answer and nothing unsaved was saved.
CLASSLIB_EXPORT bool closingModalsAsCancelled();
// The program ends on a termination signal: from then on the real dialogs open no box or
// dialog (one up is closed by closeModalsThen; a later one would wait for an operator who is
// gone, or only be closed the same way). Each answers at once as closed: a box with its
// refusing button (No or Cancel; Ok when it is the only one), its text written to the
// message log; a file dialog or a line input cancelled; execDialog rejected.
CLASSLIB_EXPORT void setEndingOnSignal(bool ending);
CLASSLIB_EXPORT bool endingOnSignal();

// The box WidgetUiServices shows, not shown yet: owned by the given window or the active one,
// and kept above any stay-on-top window on screen (such as the loading window). It opens
// centred on its owner, or on the screen while the owner is not on it yet (the editor's main
// window at start-up, shown but not yet placed by the window manager).
CLASSLIB_EXPORT std::unique_ptr<QMessageBox> makeMessageBox(MessageKind kind, const QString &caption,
                                                            const QString &text, Buttons buttons,
                                                            QWidget *parent = nullptr);

// The one-line text dialog WidgetUiServices::textInput shows, not shown yet: wide enough for
// its whole caption.
CLASSLIB_EXPORT std::unique_ptr<QInputDialog> makeTextInput(const QString &caption, const QString &label,
                                                            const QString &text, QWidget *parent = nullptr);

// The real dialogs.
class CLASSLIB_EXPORT WidgetUiServices final : public UiServices {
public:
    Answer message(MessageKind kind, const QString &caption, const QString &text, Buttons buttons,
                   QWidget *parent) override;
    QString openFileName(const QString &caption, const QString &folder, const QString &filter,
                         QWidget *parent) override;
    QString saveFileName(const QString &caption, const QString &folder, const QString &filter,
                         QWidget *parent) override;
    QString existingDirectory(const QString &caption, const QString &folder, QWidget *parent) override;
    QString textInput(const QString &caption, const QString &label, const QString &text, bool *ok,
                      QWidget *parent) override;
    void showRefusal(const QString &caption, const QString &text, QWidget *parent) override;
};

} // namespace classlib
