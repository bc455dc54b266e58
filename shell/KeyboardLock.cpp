#include "KeyboardLock.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace {

class NoKeyboardLock final : public KeyboardLock {
public:
    bool install() override { return false; }
    void uninstall() override {}
    bool isInstalled() const override { return false; }
    const char *kind() const override { return "none"; }
    QStringList unheld() const override { return Combinations; }
};

// BadAccess from a grab the window manager already holds must not end the program.
int g_grabErrors = 0;
int recordGrabError(Display *, XErrorEvent *)
{
    ++g_grabErrors;
    return 0;
}

class X11KeyboardLock final : public KeyboardLock, public QAbstractNativeEventFilter {
public:
    explicit X11KeyboardLock(Display *display) : m_display(display)
    {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            m_filter.setApplicationActive(state == Qt::ApplicationActive);
            updateGrabs();
        });
        // Qt's own menus take the keyboard while they are open and let it go when they
        // close, which ends the lock's hold too: it is taken again.
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] { retakeKeyboard(); });
        qGuiApp->installEventFilter(this);
        qGuiApp->installNativeEventFilter(this);
        m_filter.setApplicationActive(QGuiApplication::applicationState() == Qt::ApplicationActive);
    }
    ~X11KeyboardLock() override
    {
        uninstall();
        if (qGuiApp) {
            qGuiApp->removeNativeEventFilter(this);
            qGuiApp->removeEventFilter(this);
        }
    }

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
    QStringList unheld() const override { return m_unheld; }
    int swallowed() const override { return m_swallowed; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && watched->isWidgetType() &&
            (static_cast<QWidget *>(watched)->windowType() == Qt::Popup))
            QTimer::singleShot(0, this, [this] { retakeKeyboard(); });
        return KeyboardLock::eventFilter(watched, event);
    }
    // Under the keyboard hold the combinations come to the workstation: to its focused window,
    // or to the root window when the focus is elsewhere. They are swallowed here, before Qt.
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (!m_keyboardHeld || eventType != "xcb_generic_event_t")
            return false;
        const auto *generic = static_cast<const xcb_generic_event_t *>(message);
        const uint8_t type = generic->response_type & 0x7f;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
            return false;
        const auto *key = static_cast<const xcb_key_press_event_t *>(message);
        for (const Combo &c : kCombos) {
            const KeyCode code = XKeysymToKeycode(m_display, c.key);
            if (code && key->detail == code && (key->state & c.modifiers)) {
                if (type == XCB_KEY_PRESS)
                    ++m_swallowed;
                return true;
            }
        }
        return false;
    }

private:
    struct Combo {
        KeySym key;
        unsigned int modifiers;
        int name; // index in Combinations
    };

    // What the filter swallows while the application is active.
    static constexpr Combo kCombos[] = {{XK_d, Mod4Mask, 0}, {XK_m, Mod4Mask, 1}, {XK_Tab, Mod1Mask, 2}};
    // The grabs must hold whatever Caps Lock and Num Lock are.
    static constexpr unsigned int kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

    // Passive grabs on the root window for one combination; false when any is refused (the
    // window manager holds it), and then none of them is kept.
    bool grabCombo(const Combo &c, bool grab)
    {
        const KeyCode code = XKeysymToKeycode(m_display, c.key);
        if (!code)
            return true;
        const Window root = DefaultRootWindow(m_display);
        const int errorsBefore = g_grabErrors;
        for (unsigned int extra : kLockVariants) {
            if (grab)
                XGrabKey(m_display, code, c.modifiers | extra, root, False, GrabModeAsync, GrabModeAsync);
            else
                XUngrabKey(m_display, code, c.modifiers | extra, root);
        }
        XSync(m_display, False);
        if (!grab || g_grabErrors == errorsBefore)
            return true;
        for (unsigned int extra : kLockVariants)
            XUngrabKey(m_display, code, c.modifiers | extra, root);
        XSync(m_display, False);
        return false;
    }

    void updateGrabs()
    {
        const bool want = m_installed && m_filter.applicationActive();
        if (want == m_grabbed)
            return;
        XErrorHandler old = XSetErrorHandler(recordGrabError);
        QStringList refused;
        for (const Combo &c : kCombos) {
            if (want) {
                if (!grabCombo(c, true))
                    refused << Combinations.at(c.name);
            } else {
                grabCombo(c, false);
            }
        }
        XSetErrorHandler(old);
        m_grabbed = want;
        m_needKeyboard = want && !refused.isEmpty();
        m_refused = refused;
        if (want)
            retakeKeyboard();
        else
            releaseKeyboard();
    }

    // The whole keyboard, while the workstation is active and the window manager keeps some
    // combination to itself. Keys for the workstation's own windows still reach them.
    void retakeKeyboard()
    {
        if (!m_needKeyboard || !m_grabbed)
            return;
        const int status =
            XGrabKeyboard(m_display, DefaultRootWindow(m_display), True, GrabModeAsync, GrabModeAsync, CurrentTime);
        XSync(m_display, False);
        m_keyboardHeld = status == GrabSuccess;
        if (m_keyboardHeld) {
            m_retries = 0;
            setUnheld({});
            return;
        }
        // The window manager holds the keyboard for a moment while it maps or switches
        // windows: tried again a few times before the keys are reported as not held.
        if (m_retries < kRetries) {
            ++m_retries;
            QTimer::singleShot(kRetryMs, this, [this] { retakeKeyboard(); });
            return;
        }
        m_retries = 0;
        setUnheld(m_refused);
    }
    void releaseKeyboard()
    {
        if (m_keyboardHeld) {
            XUngrabKeyboard(m_display, CurrentTime);
            XSync(m_display, False);
        }
        m_keyboardHeld = false;
    }
    void setUnheld(const QStringList &keys)
    {
        if (keys == m_unheld)
            return;
        m_unheld = keys;
        reportUnheld(keys);
    }

    Display *m_display;
    KeyboardLockFilter m_filter;
    bool m_installed = false;
    bool m_grabbed = false;
    bool m_needKeyboard = false;
    bool m_keyboardHeld = false;
    QStringList m_refused;
    QStringList m_unheld;
    int m_swallowed = 0;
    int m_retries = 0;
    static constexpr int kRetries = 20;
    static constexpr int kRetryMs = 100;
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

void applyFrameFunctions(QWidget *window, bool minimize, bool maximize, bool close)
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb") || !window->isWindow())
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display *d = x11 ? x11->display() : nullptr;
    if (!d)
        return;
    // The Motif hint: flags, functions, decorations, input mode, status.
    enum : long { HintFunctions = 1, HintDecorations = 2 };
    enum : long { FuncResize = 2, FuncMove = 4, FuncMinimize = 8, FuncMaximize = 16, FuncClose = 32 };
    enum : long {
        DecorBorder = 2,
        DecorResize = 4,
        DecorTitle = 8,
        DecorMenu = 16,
        DecorMinimize = 32,
        DecorMaximize = 64
    };
    // Moving and sizing stay: a window manager may not keep a window maximised without them
    // (openbox does not), and the control form puts a window state it forbids back itself.
    long functions = FuncMove | FuncResize;
    long decorations = DecorBorder | DecorResize | DecorTitle | DecorMenu;
    if (maximize) {
        functions |= FuncMaximize;
        decorations |= DecorMaximize;
    }
    if (minimize) {
        functions |= FuncMinimize;
        decorations |= DecorMinimize;
    }
    if (close)
        functions |= FuncClose;
    long hints[5] = {HintFunctions | HintDecorations, functions, decorations, 0, 0};
    const Atom atom = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    XChangeProperty(d, Window(window->winId()), atom, atom, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(hints), 5);
    XFlush(d);
}
