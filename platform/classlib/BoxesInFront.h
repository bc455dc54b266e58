#pragma once
// Whether the real dialogs keep every box in front of other windows.

namespace classlib {

// While the workstation runs, every box and line input of the real dialogs stays in front of
// other windows as a refusal does, the newest in front: another program's window, or another
// workstation's refusal on the same screen, must not hide a question from the operator it asks
// (the keyboard would be in a box nobody sees). The workstation's host sets it for its life.
struct BoxesInFront {
    bool on = false;
};

} // namespace classlib
