#pragma once
// TFormControl: the main window of Work mode. The control panel runs along its top edge and
// Panel1 below holds the embedded project windows. It turns the main-window settings of
// "Settings.xml" into locks (a hidden control panel; no closing, minimising or maximising;
// the keyboard lock) and asks before the workstation exits.

#include "ProjectWindow.h"
#include "platform/classlib/Services.h"

#include "platform/classlib/Controls.h"

#include <QPointer>

#include <memory>

class KeyboardLock;
class TControl_Frame;

class TFormControl : public TForm {
    Q_OBJECT
public:
    // Reads nothing of the project: the host loads its "Settings.xml" after the folder's
    // recovery, and then asks for the keyboard lock.
    explicit TFormControl(QObject *owner = nullptr);
    ~TFormControl() override;

    // Installs the keyboard lock when the loaded settings forbid minimising; once.
    void ApplyKeyboardLock();

    // Called once by the host while the project loads; leaves the form hidden.
    void ApplyMainWindowSettings();

    // The project window shown in the form; the host sets it to the main window after
    // loading and the panel's navigation changes it.
    QPointer<TFormSvg> CurrentWindow;

    TPanel *Panel1 = nullptr;
    TControl_Frame *ControlFrame = nullptr;
    KeyboardLock *keyboardLock() const { return m_keyboardLock.get(); }

    // FormCloseQuery: false while closing is forbidden.
    bool FormCloseQuery() const;

    // The embedded project window the operator sees: the topmost one of Panel1 that is not
    // hidden, or nullptr. CurrentWindow follows it whenever an embedded window is shown,
    // hidden (cmd_Close included) or raised, so the caption, the navigation buttons, the
    // posters and printing act on what is on the screen.
    TFormSvg *VisibleScheme() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void followVisibleScheme();
    void reportUnheldKeys(const QStringList &keys);

    std::unique_ptr<KeyboardLock> m_keyboardLock;
    bool m_settingsApplied = false;
    bool m_restoringState = false;
    bool m_unheldReported = false;
};

// The control form of the running workstation; null in the editor.
inline constexpr classlib::ServiceRef<TFormControl> FormControl2{};
