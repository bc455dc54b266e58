/*
 * Talks to the X server through the display of Qt's xcb platform, reading and sending EWMH
 * properties and messages; each function returns early with nothing when there is no X11 display.
 * The helper longs reads a property as a list of 32-bit values and serves the scan of other
 * programs' dialogs. requestFrameExtents is to run before announcedFrameExtents: the first asks
 * the window manager to set _NET_FRAME_EXTENTS on the window, and the second reads that property,
 * or returns what a test hook registered in classlib services gives.
 */
#include "FrameExtents.h"

#include "platform/classlib/Services.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <QtGui/qguiapplication_platform.h>

// X11 last: its macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

Display *x11Display()
{
    // qGuiApp is null before the application object exists, and the X11 native interface is null
    // on any other platform, so both cases give a null display.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// A window's 32-bit property values (XIDs, atoms, cardinals); empty when it has none or is gone.
QList<unsigned long> longs(Display *display, Window window, const char *name, Atom type)
{
    QList<unsigned long> values;
    // With only-if-exists set to True, a name the server has never interned gives 0, and no window
    // can carry that property.
    const Atom property = XInternAtom(display, name, True);
    if (property == 0)
        return values;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char *data = nullptr;
    // The length is counted in 32-bit units, so at most 4096 values are read.
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual, &format, &count, &rest, &data) !=
            Success ||
        !data)
        return values;
    if (format == 32) {
        // With format 32, Xlib returns each value as a C long even where long is 64 bits, so the
        // data is read as an unsigned long array.
        const auto *v = reinterpret_cast<const unsigned long *>(data);
        values.reserve(qsizetype(count));
        for (unsigned long i = 0; i < count; ++i)
            values << v[i];
    }
    XFree(data);
    return values;
}

} // namespace

QList<QRect> otherProgramsBoxFrames()
{
    QList<QRect> frames;
    Display *display = x11Display();
    if (!display)
        return frames;
    const Window root = DefaultRootWindow(display);
    const Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", True);
    const Atom hidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", True);
    // Without the dialog atom no window can have that type, so nothing is listed; a missing hidden
    // atom only skips the hidden test.
    if (dialog == 0)
        return frames;
    // Windows whose _NET_WM_PID equals this process's pid are skipped; value(0) gives 0 when the
    // property is absent, so such windows stay in the list.
    const auto self = static_cast<unsigned long>(::getpid());
    for (const unsigned long client : longs(display, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
        const Window w = Window(client);
        if (longs(display, w, "_NET_WM_PID", XA_CARDINAL).value(0) == self ||
            !longs(display, w, "_NET_WM_WINDOW_TYPE", XA_ATOM).contains(dialog) ||
            (hidden != 0 && longs(display, w, "_NET_WM_STATE", XA_ATOM).contains(hidden)))
            continue;
        XWindowAttributes attributes = {};
        int x = 0, y = 0;
        Window child = 0;
        // A window gone meanwhile answers with an error, which the platform's handler drops.
        if (!XGetWindowAttributes(display, w, &attributes) || attributes.map_state != IsViewable ||
            !XTranslateCoordinates(display, w, root, 0, 0, &x, &y, &child))
            continue;
        // _NET_FRAME_EXTENTS is ordered left, right, top, bottom, while QMargins takes left, top,
        // right, bottom. Extents 2,2,20,2 on a 100x50 client at 10,40 give a frame at 8,20 of size
        // 104x72.
        QRect frame(x, y, attributes.width, attributes.height);
        if (const QList<unsigned long> e = longs(display, w, "_NET_FRAME_EXTENTS", XA_CARDINAL); e.size() == 4)
            frame = frame.marginsAdded(QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3])));
        frames << frame;
    }
    return frames;
}

void requestFrameExtents(QWidget *window)
{
    Display *display = x11Display();
    if (!display || !window || !window->isWindow())
        return;
    XEvent e = {};
    e.xclient.type = ClientMessage;
    // winId creates the native window when the widget has none yet.
    e.xclient.window = Window(window->winId());
    e.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    e.xclient.format = 32;
    // Per EWMH, client messages meant for the window manager go to the root window with these
    // masks; the flush sends the message now instead of at the next event-loop pass.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(display);
}

std::optional<QMargins> announcedFrameExtents(QWidget *window)
{
    // When a test hook is set, it answers in place of the window manager, and none of the X calls
    // below run.
    if (const auto &announced = classlib::services().hooks<FrameExtentsHooks>().announced)
        return announced(window);
    Display *display = x11Display();
    // A window that is not yet created has no native id to read; this check avoids calling winId,
    // which would create one.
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
        // The values are reordered from left, right, top, bottom into QMargins' left, top, right,
        // bottom.
        margins = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
    }
    XFree(data);
    return margins;
}

void askForFrameWithoutMinimise(QWidget *window)
{
    if (!window || !window->isWindow() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // Forces the native window, so that windowHandle below returns one.
    window->winId();
    QWindow *native = window->windowHandle();
    if (!native)
        return;
    // The X11 platform names the window types of this property first (0x8: toolbar), and reads
    // it when the flags are set.
    native->setProperty("_q_xcb_wm_window_type", 0x8);
    const Qt::WindowFlags flags = native->flags();
    // Toggling a flag and then restoring it makes the platform apply the window's flags again,
    // which is when it reads the property; the flags end as they were.
    native->setFlags(flags ^ Qt::WindowDoesNotAcceptFocus);
    native->setFlags(flags);
}
