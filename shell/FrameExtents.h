#pragma once
// The frame the window manager puts around a top-level window, known before it has shown the
// window: asked for when the window is made ready, read when it is first placed. Without it
// a window's first placement would count its client area alone, and its frame would push it
// down and off the screen.

#include <QList>
#include <QMargins>
#include <QRect>

#include <functional>
#include <optional>

class QWidget;

// Asks the window manager to say which frame it would give the window (EWMH
// _NET_REQUEST_FRAME_EXTENTS); makes the window's native window. Nothing without X11.
void requestFrameExtents(QWidget *window);
// The frame the window manager said it gives the window (_NET_FRAME_EXTENTS); none when it has
// not said, or the window has no native window yet.
std::optional<QMargins> announcedFrameExtents(QWidget *window);

// Asks for a frame without minimise and maximise for a window of a fixed size: no window
// manager then offers maximising, and openbox, which offers minimising for every dialog and
// utility window whatever the Motif hints say, offers none for a toolbar's (the kind of a
// palette or tool window), named first among the window's types. Makes the native window.
// Nothing without X11.
void askForFrameWithoutMinimise(QWidget *window);

// The frames of the boxes other programs have up on the screen, in root coordinates: the
// windows the window manager lists (_NET_CLIENT_LIST) of the dialog type, shown, and not of
// this process. Empty without X11.
QList<QRect> otherProgramsBoxFrames();

// Tests stand in for the window manager: services().setHooks(FrameExtentsHooks{...}).
struct FrameExtentsHooks {
    std::function<std::optional<QMargins>(const QWidget *window)> announced;
};
