#include "FrameExtents.h"

#include "platform/classlib/Services.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <QtGui/qguiapplication_platform.h>

// X11 last: its macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

Display *x11Display()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

} // namespace

void requestFrameExtents(QWidget *window)
{
    Display *display = x11Display();
    if (!display || !window || !window->isWindow())
        return;
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = Window(window->winId());
    e.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    e.xclient.format = 32;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(display);
}

std::optional<QMargins> announcedFrameExtents(QWidget *window)
{
    if (const auto &announced = classlib::services().hooks<FrameExtentsHooks>().announced)
        return announced(window);
    Display *display = x11Display();
    if (!display || !window || !window->isWindow() || !window->testAttribute(Qt::WA_WState_Created))
        return std::nullopt;
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", True);
    if (extents == 0)
        return std::nullopt;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, Window(window->winId()), extents, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                           &rest, &data) != Success ||
        !data)
        return std::nullopt;
    std::optional<QMargins> margins;
    if (format == 32 && count == 4) {
        // left, right, top, bottom
        const auto *v = reinterpret_cast<const long *>(data);
        margins = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
    }
    XFree(data);
    return margins;
}

void askForFrameWithoutMinimise(QWidget *window)
{
    if (!window || !window->isWindow() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    window->winId();
    QWindow *native = window->windowHandle();
    if (!native)
        return;
    // The X11 platform names the window types of this property first (0x8: toolbar), and reads
    // it when the flags are set.
    native->setProperty("_q_xcb_wm_window_type", 0x8);
    const Qt::WindowFlags flags = native->flags();
    native->setFlags(flags ^ Qt::WindowDoesNotAcceptFocus);
    native->setFlags(flags);
}
