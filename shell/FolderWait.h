#pragma once
// Work mode's check of the project folder for a save cut short, before any of its files is
// read, waiting without bound for another program's save or recovery of the folder: a
// workstation never runs a project half old and half new.

#include "platform/classlib/AtomicFile.h"

#include <QString>

class TfrmLoading;

// Who holds the folder's lock of a save or recovery (flock(2) on the folder, as /proc/locks
// tells it): "<program> (процесс <pid>, пользователь <user>)", several joined by ", "; empty
// when nobody does or it cannot be told.
QString folderLockHolder(const QString &folder);

enum class FolderWaitEnd {
    Checked, // the folder's recovery ran: *recovery says what it did
    Left,    // the operator left the start while it waited, or a termination signal came
};

// The recovery of folder (classlib::finishInterruptedWrites). While another program holds the
// folder, the events of the program are handled between looks (the loading window stays
// painted, a signal is seen) and loading, when given, says who holds it and offers to leave;
// the wait ends when that program lets go, or as Left, nothing in the folder looked at, when
// the operator leaves or the program ends on a signal. While the recovery reads, loading says
// which file and how much, and the events are handled between its pieces: a signal then stops
// it as Left, the record it checked and its files as they were (the next opening checks again).
FolderWaitEnd checkProjectFolder(const QString &folder, TfrmLoading *loading, classlib::FolderRecovery *recovery);
