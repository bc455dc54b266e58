#pragma once
// The show command of the shell-command component for a program it started: the program's
// windows are maximised, minimised or hidden through the window manager once they appear.

#include <QtGlobal>

// What a show command (numbered as the shell-command component's ShowType) asks of a new
// window beyond showing it.
enum class StartedWindowState { AsTheProgramWants, Maximized, Minimized, Hidden };
StartedWindowState startedWindowState(int showCommand);

// Watches for the top-level windows of process pid for a few seconds and gives them the state
// the show command asks for. Nothing without an X11 display or for a plain show.
void applyShowCommandToProcess(qint64 pid, int showCommand);
