#pragma once
// The keyboard lock of the workstation: while it is installed and the workstation is the
// active application, Win+D, Win+M and Alt+Tab do not reach the desktop. Every other key,
// the Windows (Super) key itself included, passes, and nothing is held back while another
// application is active.
//
// KeyboardLockFilter is the decision, free of any window system. The X11 lock realises it
// with passive key grabs on the root window, taken while the workstation is active and
// released when it is not. A combination the window manager has grabbed itself (openbox
// holds Win+D and Alt+Tab) cannot be taken that way: the lock then holds the whole keyboard
// while the workstation is active (the keys still reach the workstation's own windows), and
// swallows those combinations there. What it cannot hold even so is told through
// setUnheldHandler, once per change. Under Wayland (and the offscreen platform) no client may
// grab keys: the lock is unavailable there and install() says so.

#include "platform/classlib/Services.h"
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class KeyboardLockFilter {
public:
    enum class Key { LeftWin, RightWin, D, M, Tab, Other };
    enum class Action { KeyDown, KeyUp, SysKeyDown, SysKeyUp };

    // Kept by the application-activation messages.
    void setApplicationActive(bool active) { m_active = active; }
    bool applicationActive() const { return m_active; }
    // Kept by the key events themselves.
    bool windowsKeyDown() const { return m_windowsKey; }

    // One key event; true when it is swallowed.
    bool filter(Action action, Key key, bool altDown);

private:
    bool m_active = false;
    bool m_windowsKey = false;
};

class KeyboardLock : public QObject {
public:
    // The combinations the lock holds, as the operator writes them.
    static inline const QStringList Combinations{QStringLiteral("Win+D"), QStringLiteral("Win+M"),
                                                 QStringLiteral("Alt+Tab")};

    // True when the lock took effect; false where the platform offers no lock.
    virtual bool install() = 0;
    virtual void uninstall() = 0;
    virtual bool isInstalled() const = 0;
    // Which platform realises it ("x11", or "none").
    virtual const char *kind() const = 0;
    // The combinations the window system does not let the lock hold (known once it tried).
    virtual QStringList unheld() const { return {}; }
    // Combinations swallowed in the workstation's own windows since the lock was made.
    virtual int swallowed() const { return 0; }
    // Called with unheld() whenever it changes to a list that is not empty.
    void setUnheldHandler(std::function<void(const QStringList &)> handler) { m_unheldHandler = std::move(handler); }

protected:
    void reportUnheld(const QStringList &keys)
    {
        if (!keys.isEmpty() && m_unheldHandler)
            m_unheldHandler(keys);
    }

private:
    std::function<void(const QStringList &)> m_unheldHandler;
};

// The lock for the running platform: X11 key grabs under an X11 session, else a lock that
// never installs. Tests install a factory of their own.
std::unique_ptr<KeyboardLock> createKeyboardLock();
// A factory registered with the services object replaces the platform's.
struct KeyboardLockFactory {
    std::function<std::unique_ptr<KeyboardLock>()> make;
};

class QWidget;
// What the window's frame offers (minimise, maximise, close), as the window manager reads it:
// the Motif hint under X11, nothing elsewhere. Qt writes that hint from the window flags but
// offers every function when a window asks for none of the three buttons, so the locks write
// it after Qt has, once the window exists and before it is mapped.
void applyFrameFunctions(QWidget *window, bool minimize, bool maximize, bool close);
