#pragma once
// The show command of the shell-command component for a program it started: the program's
// windows are maximised, minimised or hidden through the window manager once they appear.

#include <QStringList>
#include <QtGlobal>

// What a show command (numbered as the shell-command component's ShowType) asks of a new
// window beyond showing it.
enum class StartedWindowState { AsTheProgramWants, Maximized, Minimized, Hidden };
StartedWindowState startedWindowState(int showCommand);

// Watches for the top-level windows of process pid for a few seconds and gives them the state
// the show command asks for. Nothing without an X11 display or for a plain show.
void applyShowCommandToProcess(qint64 pid, int showCommand);

// The index of the first title that holds every one of the texts (letter case counts), or -1.
int firstTitleHolding(const QStringList &titles, const QStringList &texts);
// Restores and raises the first top-level window, in the window manager's order, whose title
// holds every one of the texts. False when there is none, or no X11 display.
bool raiseWindowTitled(const QStringList &texts);
