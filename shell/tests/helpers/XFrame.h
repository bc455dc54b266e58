// What the X server itself says about a window, for the tests that run under a real window
// manager: Qt's own bookkeeping of a frame lags behind the window manager's answers.

#pragma once

#include "platform/testing/Modal.h"

#include <QRect>
#include <QTest>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>

namespace xframe {

inline xcb_connection_t *connection()
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

inline xcb_window_t rootWindow()
{
    xcb_connection_t *c = connection();
    return c ? xcb_setup_roots_iterator(xcb_get_setup(c)).data->root : XCB_NONE;
}

// The window manager's frame of an X window, of this program or another: its top-level
// ancestor below the root. None when the window is not framed (a child of the root itself).
inline xcb_window_t frameOf(xcb_window_t window)
{
    xcb_connection_t *c = connection();
    if (!c || window == XCB_NONE)
        return XCB_NONE;
    xcb_window_t win = window;
    for (;;) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, win), nullptr);
        if (!tree)
            return XCB_NONE;
        const xcb_window_t root = tree->root;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root || parent == XCB_NONE)
            break;
        win = parent;
    }
    return win == window ? XCB_NONE : win;
}

// The frame of a widget's window; none when it is not created or not framed.
inline xcb_window_t frameWindow(QWidget *w)
{
    if (!w || !w->testAttribute(Qt::WA_WState_Created))
        return XCB_NONE;
    return frameOf(xcb_window_t(w->winId()));
}

// The frame around an X window as the X server has it, in root coordinates; null when the
// window is not framed.
inline QRect frameRect(xcb_window_t window)
{
    const xcb_window_t win = frameOf(window);
    if (win == XCB_NONE)
        return {};
    xcb_connection_t *c = connection();
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, win), nullptr);
    if (!g)
        return {};
    const QRect r(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
    std::free(g);
    return r;
}

// The window manager's frame around a window as the X server has it, in root coordinates.
// Null when the window is not created or not framed.
inline QRect frameOnRoot(QWidget *w)
{
    if (!w || !w->testAttribute(Qt::WA_WState_Created))
        return {};
    return frameRect(xcb_window_t(w->winId()));
}

// A widget's client area as the X server has it, in root coordinates; null when the window is
// not created.
inline QRect clientOnRoot(QWidget *w)
{
    xcb_connection_t *c = connection();
    if (!c || !w || !w->testAttribute(Qt::WA_WState_Created))
        return {};
    const auto window = xcb_window_t(w->winId());
    xcb_translate_coordinates_reply_t *at =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, rootWindow(), 0, 0), nullptr);
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    QRect r;
    if (at && g)
        r = QRect(at->dst_x, at->dst_y, g->width, g->height);
    std::free(at);
    std::free(g);
    return r;
}

// True when the frame upper is stacked above the frame lower, as the X server stacks them
// (the root's children run from the bottom up); false when either is not among them.
inline bool stackedAbove(xcb_window_t upper, xcb_window_t lower)
{
    xcb_connection_t *c = connection();
    if (!c || upper == XCB_NONE || lower == XCB_NONE)
        return false;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, rootWindow()), nullptr);
    if (!tree)
        return false;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    int iu = -1, il = -1;
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        if (children[i] == upper)
            iu = i;
        if (children[i] == lower)
            il = i;
    }
    std::free(tree);
    return iu >= 0 && il >= 0 && iu > il;
}

inline xcb_atom_t atom(const char *name)
{
    xcb_connection_t *c = connection();
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
    if (!reply)
        return XCB_NONE;
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
}

// The 32-bit values of a window's property as the X server holds it.
inline QList<quint32> cardinals(xcb_window_t window, const char *name)
{
    xcb_connection_t *c = connection();
    QList<quint32> values;
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom(name), XCB_ATOM_ANY, 0, 4096), nullptr);
    if (!reply)
        return values;
    if (reply->format == 32) {
        const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            values << data[i];
    }
    std::free(reply);
    return values;
}

// The windows the window manager lists for a process (by their _NET_WM_PID), bottom first.
inline QList<xcb_window_t> windowsOfProcess(qint64 pid)
{
    QList<xcb_window_t> out;
    for (const quint32 w : cardinals(rootWindow(), "_NET_CLIENT_LIST_STACKING"))
        if (cardinals(w, "_NET_WM_PID").value(0) == quint32(pid))
            out << xcb_window_t(w);
    return out;
}

// Asks the window manager to bring a window to the front and give it the keyboard, as a
// pager does (no focus-stealing rule holds it back).
inline void activate(xcb_window_t window)
{
    xcb_connection_t *c = connection();
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2; // source: a pager
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, rootWindow(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);
}

// Asks the window manager to maximise a window or restore it, as a pager or the frame's own
// button does (_NET_WM_STATE with both maximised states).
inline void setMaximised(xcb_window_t window, bool maximised)
{
    xcb_connection_t *c = connection();
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("_NET_WM_STATE");
    event.data.data32[0] = maximised ? 1 : 0; // add or remove
    event.data.data32[1] = atom("_NET_WM_STATE_MAXIMIZED_VERT");
    event.data.data32[2] = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    event.data.data32[3] = 2; // source: a pager
    xcb_send_event(c, 0, rootWindow(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);
}

// True when the window manager says the window is maximised both ways.
inline bool isMaximised(xcb_window_t window)
{
    const QList<quint32> states = cardinals(window, "_NET_WM_STATE");
    return states.contains(atom("_NET_WM_STATE_MAXIMIZED_VERT")) &&
           states.contains(atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
}

// Runs the message loop until the condition holds, as the window manager's events arrive; a
// failure naming step when it does not. The bound only ends a test whose window manager never
// answers: on a loaded machine a frame may take seconds, so it is generous, and far below the
// tests' CTest timeouts.
inline bool loopUntil(const QString &step, const std::function<bool()> &condition, int milliseconds = 60000)
{
    return testenv::waitFor(step, condition, milliseconds);
}

} // namespace xframe
