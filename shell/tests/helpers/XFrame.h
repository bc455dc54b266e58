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

// The window manager's frame around a window as the X server has it: the top-level ancestor
// below the root, in root coordinates. Null when the window is not created or not framed.
inline QRect frameOnRoot(QWidget *w)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !w->testAttribute(Qt::WA_WState_Created))
        return {};
    xcb_connection_t *c = x11->connection();
    xcb_window_t win = xcb_window_t(w->winId());
    for (;;) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, win), nullptr);
        if (!tree)
            return {};
        const xcb_window_t root = tree->root;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root || parent == XCB_NONE)
            break;
        win = parent;
    }
    if (win == xcb_window_t(w->winId()))
        return {}; // no frame: the window is a child of the root itself
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, win), nullptr);
    if (!g)
        return {};
    const QRect r(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
    std::free(g);
    return r;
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
