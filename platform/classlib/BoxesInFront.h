#pragma once
// Whether the real dialogs keep every box in front of other windows, and the keys a box holds
// back.

#include "classlib_export.h"

#include <QtGlobal>

class QWidget;

namespace classlib {

// While the workstation runs, every box and line input of the real dialogs stays in front of
// other windows as a refusal does, the newest in front: another program's window, or another
// workstation's refusal on the same screen, must not hide a question from the operator it asks
// (the keyboard would be in a box nobody sees). The workstation's host sets it for its life.
struct BoxesInFront {
    bool on = false;
};

// A box the real dialogs show takes no key for its first kKeyHoldMs on the screen (the
// program's clock), and never a repeated key or the release of a key pressed before it: a key
// pressed before the box appeared (a double Enter, a held key) never answers or closes it.
constexpr qint64 kKeyHoldMs = 500;
// Whether box still holds every key back (its first kKeyHoldMs).
CLASSLIB_EXPORT bool keysHeld(const QWidget &box);

} // namespace classlib
