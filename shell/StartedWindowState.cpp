/*
 * Maps a numbered show command to a window state and applies it to a started process by polling
 * the window manager's client list every 200 ms for windows whose _NET_WM_PID matches the pid.
 * Each window found is maximised through a _NET_WM_STATE message, iconified or withdrawn. The file
 * also finds a managed window by texts in its title and asks the window manager to activate it.
 * All X11 work goes through the display from Qt's X11 native interface, so without an X11 platform
 * nothing is done.
 */
#include "StartedWindowState.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <QtGui/qguiapplication_platform.h>
#include <memory>

// X11 last: its macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The default level enables warnings and above only, so the info line about a process without a
// window stays hidden unless the category is switched on.
Q_LOGGING_CATEGORY(lcStarted, "ulv.shell.started", QtWarningMsg)

constexpr int kPollMs = 200;
constexpr int kPolls = 50; // ten seconds for the program to show its window

// Null when there is no QGuiApplication or the platform is not X11; every caller treats null as
// nothing to do.
Display *x11Display()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// The windows the window manager manages (_NET_CLIENT_LIST); none without one.
QList<Window> managedWindows(Display *display)
{
    QList<Window> windows;
    // With only_if_exists set to True the atom is 0 when no client has ever created it, as without
    // an EWMH window manager; the list is then empty.
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", True);
    if (clientList == 0)
        return windows;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char *data = nullptr;
    // Reads at most 4096 items of the root window's list, so a longer list is cut to its first
    // 4096; format-32 data comes back as an array of long, hence the Window cast.
    if (XGetWindowProperty(display, DefaultRootWindow(display), clientList, 0, 4096, False, XA_WINDOW, &type, &format,
                           &count, &rest, &data) != Success ||
        !data)
        return windows;
    for (unsigned long i = 0; i < count; ++i)
        windows.append(reinterpret_cast<const Window *>(data)[i]);
    // The buffer belongs to Xlib and is freed only after the ids are copied out.
    XFree(data);
    return windows;
}

// The windows the window manager manages whose owner process is pid.
QList<Window> windowsOfProcess(Display *display, qint64 pid)
{
    QList<Window> result;
    const Atom wmPid = XInternAtom(display, "_NET_WM_PID", True);
    if (wmPid == 0)
        return result;
    for (Window w : managedWindows(display)) {
        Atom type = 0;
        int format = 0;
        unsigned long pidCount = 0, rest = 0;
        unsigned char *pidData = nullptr;
        // Asks for a single item; a format-32 cardinal arrives as one unsigned long, which is what
        // the comparison reads.
        if (XGetWindowProperty(display, w, wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &pidCount, &rest,
                               &pidData) == Success &&
            pidData) {
            // A window without the property, or with another pid, is skipped, so a program that
            // never sets _NET_WM_PID is never found.
            if (pidCount == 1 && qint64(*reinterpret_cast<const unsigned long *>(pidData)) == pid)
                result.append(w);
            XFree(pidData);
        }
    }
    return result;
}

void maximize(Display *display, Window window)
{
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1; // add
    e.xclient.data.l[1] = long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    e.xclient.data.l[2] = long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    e.xclient.data.l[3] = 1; // asked by an application
    // Sent to the root window with the substructure masks so that the window manager acts on it;
    // without a window manager the message has no effect.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

} // namespace

StartedWindowState startedWindowState(int showCommand)
{
    // Example: 6 gives Minimized and 3 gives Maximized, while 1 or 5 fall to the default and leave
    // the program's window alone.
    switch (showCommand) {
    case 0:
        return StartedWindowState::Hidden; // sw_HIDE
    case 2:                                // sw_SHOWMINIMIZED
    case 6:                                // sw_MINIMIZE
    case 7:                                // sw_SHOWMINNOACTIVE
    case 11:
        return StartedWindowState::Minimized; // sw_FORCEMINIMIZE
    case 3:
        return StartedWindowState::Maximized; // sw_SHOWMAXIMIZED
    default:
        return StartedWindowState::AsTheProgramWants;
    }
}

void applyShowCommandToProcess(qint64 pid, int showCommand)
{
    const StartedWindowState state = startedWindowState(showCommand);
    // Returns before any timer exists for a plain show, a non-positive pid or no X11 display.
    if (state == StartedWindowState::AsTheProgramWants || pid <= 0 || !x11Display())
        return;
    // Parented to the application so it cannot outlive it; the timer deletes itself after its last
    // poll.
    auto *timer = new QTimer(qGuiApp);
    timer->setInterval(kPollMs);
    // A shared counter, so every run of the lambda adds to the same count of polls.
    auto polls = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, polls, pid, state] {
        Display *display = x11Display();
        // The display is fetched again on each tick; a null one gives no windows and the tick
        // counts as an empty poll.
        const QList<Window> windows = display ? windowsOfProcess(display, pid) : QList<Window>();
        for (Window w : windows) {
            // Hidden falls to XWithdrawWindow, which unmaps the window and tells the window
            // manager it is withdrawn.
            if (state == StartedWindowState::Maximized)
                maximize(display, w);
            else if (state == StartedWindowState::Minimized)
                XIconifyWindow(display, w, DefaultScreen(display));
            else
                XWithdrawWindow(display, w, DefaultScreen(display));
        }
        if (display)
            XFlush(display);
        // Polling ends on the first poll that finds any window, and only the windows found then
        // get the state, or after 50 empty polls; example: windows that appear after 1.3 s are
        // handled on the seventh tick.
        if (!windows.isEmpty() || ++*polls >= kPolls) {
            if (windows.isEmpty())
                qCInfo(lcStarted) << "no window of process" << pid << "to show as asked";
            // deleteLater waits for the event loop, so the timer is still alive for the stop call
            // within this lambda.
            timer->deleteLater();
            timer->stop();
        }
    });
    timer->start();
}

int firstTitleHolding(const QStringList &titles, const QStringList &texts)
{
    // With an empty list of texts the first title matches, giving 0; with no titles the result is
    // -1.
    for (int i = 0; i < titles.size(); ++i) {
        bool all = true;
        for (const QString &text : texts)
            all = all && titles[i].contains(text, Qt::CaseSensitive);
        if (all)
            return i;
    }
    return -1;
}

bool raiseWindowTitled(const QStringList &texts)
{
    Display *display = x11Display();
    if (!display)
        return false;
    // The UTF-8 _NET_WM_NAME is preferred; a window without it, or a display lacking either atom,
    // falls back to the legacy name from XFetchName.
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", True);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", True);
    const QList<Window> windows = managedWindows(display);
    if (windows.isEmpty())
        return false;
    Atom type = 0;
    int format = 0;
    unsigned long rest = 0;
    QStringList titles;
    for (Window w : windows) {
        QString title;
        unsigned char *name = nullptr;
        unsigned long length = 0;
        // Reads up to 1024 32-bit units, so a title longer than 4096 bytes is cut.
        if (netName && utf8 &&
            XGetWindowProperty(display, w, netName, 0, 1024, False, utf8, &type, &format, &length, &rest, &name) ==
                Success &&
            name) {
            title = QString::fromUtf8(reinterpret_cast<const char *>(name), qsizetype(length));
            XFree(name);
        } else {
            char *legacy = nullptr;
            if (XFetchName(display, w, &legacy) && legacy) {
                title = QString::fromLocal8Bit(legacy);
                XFree(legacy);
            }
        }
        // A title is appended for every window, even an empty one, so an index into titles is also
        // an index into windows.
        titles << title;
    }
    const int found = firstTitleHolding(titles, texts);
    if (found < 0)
        return false;
    // Asked of the window manager as a pager asks: it restores an iconified window and
    // brings it to the front.
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = windows[found];
    e.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    // Also maps and raises the window directly, beyond the activation request to the window
    // manager.
    XMapRaised(display, windows[found]);
    XFlush(display);
    return true;
}
