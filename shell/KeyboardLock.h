#pragma once
// The keyboard lock of the workstation: while it is installed and the workstation is the
// active application, Win+D, Win+M and Alt+Tab do not reach the desktop. Every other key,
// the Windows (Super) key itself included, passes, and nothing is held back while another
// application is active.
//
// KeyboardLockFilter is the decision, free of any window system. The X11 lock realises it
// with passive key grabs on the root window, taken while the workstation is active and
// released when it is not. A key combination that the window manager has grabbed itself
// cannot be taken from it; the lock then holds the rest. Under Wayland (and the offscreen
// platform) no client may grab keys: the lock is unavailable there and install() says so.

#include "platform/classlib/Services.h"
#include <QObject>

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
    // True when the lock took effect; false where the platform offers no lock.
    virtual bool install() = 0;
    virtual void uninstall() = 0;
    virtual bool isInstalled() const = 0;
    // Which platform realises it ("x11", or "none").
    virtual const char *kind() const = 0;
};

// The lock for the running platform: X11 key grabs under an X11 session, else a lock that
// never installs. Tests install a factory of their own.
std::unique_ptr<KeyboardLock> createKeyboardLock();
// A factory registered with the services object replaces the platform's.
struct KeyboardLockFactory {
    std::function<std::unique_ptr<KeyboardLock>()> make;
};
