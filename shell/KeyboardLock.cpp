#include "KeyboardLock.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

class NoKeyboardLock final : public KeyboardLock {
public:
    bool install() override { return false; }
    void uninstall() override {}
    bool isInstalled() const override { return false; }
    const char *kind() const override { return "none"; }
};

// BadAccess from a grab the window manager already holds must not end the program.
int g_grabErrors = 0;
int recordGrabError(Display *, XErrorEvent *)
{
    ++g_grabErrors;
    return 0;
}

class X11KeyboardLock final : public KeyboardLock {
public:
    explicit X11KeyboardLock(Display *display) : m_display(display)
    {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            m_filter.setApplicationActive(state == Qt::ApplicationActive);
            updateGrabs();
        });
        m_filter.setApplicationActive(QGuiApplication::applicationState() == Qt::ApplicationActive);
    }
    ~X11KeyboardLock() override { uninstall(); }

    bool install() override
    {
        m_installed = true;
        updateGrabs();
        return true;
    }
    void uninstall() override
    {
        m_installed = false;
        updateGrabs();
    }
    bool isInstalled() const override { return m_installed; }
    const char *kind() const override { return "x11"; }

private:
    struct Combo {
        KeySym key;
        unsigned int modifiers;
    };

    // What the filter swallows while the application is active.
    static constexpr Combo kCombos[] = {{XK_d, Mod4Mask}, {XK_m, Mod4Mask}, {XK_Tab, Mod1Mask}};

    void updateGrabs()
    {
        const bool want = m_installed && m_filter.applicationActive();
        if (want == m_grabbed)
            return;
        const Window root = DefaultRootWindow(m_display);
        // The grabs must hold whatever Caps Lock and Num Lock are.
        const unsigned int lockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
        XErrorHandler old = XSetErrorHandler(recordGrabError);
        for (const Combo &c : kCombos) {
            const KeyCode code = XKeysymToKeycode(m_display, c.key);
            if (!code)
                continue;
            for (unsigned int extra : lockVariants) {
                if (want)
                    XGrabKey(m_display, code, c.modifiers | extra, root, False, GrabModeAsync, GrabModeAsync);
                else
                    XUngrabKey(m_display, code, c.modifiers | extra, root);
            }
        }
        XSync(m_display, False);
        XSetErrorHandler(old);
        m_grabbed = want;
    }

    Display *m_display;
    KeyboardLockFilter m_filter;
    bool m_installed = false;
    bool m_grabbed = false;
};

} // namespace

bool KeyboardLockFilter::filter(Action action, Key key, bool altDown)
{
    const bool windowsKey = key == Key::LeftWin || key == Key::RightWin;
    switch (action) {
    case Action::KeyDown:
        if (windowsKey) {
            m_windowsKey = true;
            return false;
        }
        return (key == Key::D || key == Key::M) && m_windowsKey && m_active;
    case Action::KeyUp:
        if (windowsKey)
            m_windowsKey = false;
        return false;
    case Action::SysKeyDown:
        return key == Key::Tab && altDown && m_active;
    case Action::SysKeyUp:
        return false;
    }
    return false;
}

std::unique_ptr<KeyboardLock> createKeyboardLock()
{
    if (const auto &factory = classlib::services().hooks<KeyboardLockFactory>().make)
        return factory();
    if (qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            if (Display *d = x11->display())
                return std::make_unique<X11KeyboardLock>(d);
    }
    return std::make_unique<NoKeyboardLock>();
}
