#pragma once
// Whether the real dialogs keep every box in front of other windows, where their boxes stand
// among other programs' windows, and the keys a box holds back.

#include "classlib_export.h"

#include <QList>
#include <QPoint>
#include <QRect>

#include <functional>

class QDialog;
class QWidget;

namespace classlib {

// While the workstation runs, every box and line input of the real dialogs stays in front of
// other windows as a refusal does, the newest in front: another program's window, or another
// workstation's refusal on the same screen, must not hide a question from the operator it asks
// (the keyboard would be in a box nobody sees). The workstation's host sets it for its life.
struct BoxesInFront {
    bool on = false;
};

// Where the boxes of a workstation stand on a screen it shares with other programs (another
// workstation, most of all): the workstation's host sets these for its life
// (services().setHooks). Without them a box opens where Qt places it.
struct BoxPlacement {
    // The frames of other programs' boxes that are up, in screen coordinates.
    std::function<QList<QRect>()> othersBoxes;
    // The window a box that names no owner stands over while none of the program's windows is
    // active: the one the operator last worked in.
    std::function<QWidget *()> lastWindow;
};

// A dialog shown in answer to the operator's act (the logon dialog, a poster's comment) stands as
// the boxes do: in front of other windows while they are (BoxesInFront), and a step aside from
// another program's box it would hide (BoxPlacement). It takes keys at once: its fields are
// typed into right after the click that opened it, and a stray Enter in one is refused by the
// dialog itself (no password, no comment). execDialog does this for every dialog it runs.
CLASSLIB_EXPORT void standAsBox(QDialog &dialog);

// The place (its frame's top left) for a box whose frame would be frame: a step down and right
// of each other box whose title bar it would cover, cascading (or above it where the area ends
// below), so that a newer box never wholly hides an older one; within area.
CLASSLIB_EXPORT QPoint placeBesideOtherBoxes(QRect frame, const QList<QRect> &others, const QRect &area);

// A box the real dialogs show takes no key for its first kKeyHoldMs on the screen (the
// program's clock) and for kKeyHoldMs each time the keyboard comes back to it, and never a
// repeated key or the release of a key pressed before it: a key pressed before the box appeared
// or came back (a double Enter, a key held in another window) never answers or closes it.
constexpr qint64 kKeyHoldMs = 500;
// Makes box hold keys back so, from its next showing on; every box of the real dialogs does.
CLASSLIB_EXPORT void holdKeys(QWidget &box);
// Whether box still holds every key back (its first kKeyHoldMs, or those after the focus came back).
CLASSLIB_EXPORT bool keysHeld(const QWidget &box);

} // namespace classlib
