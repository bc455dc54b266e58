#pragma once
// The journals subsystem's entry points for the program.

// Registers the classes of this subsystem that window files may hold (TzovArcOperLog,
// TArchiveView, TzovArcViewX, TzovArcStorage, TzovArcLogBookOGViewRead). Call it once with
// the shell's RegisterStreamClasses, before any window file is read.
void registerJournalClasses();

// Wires the subsystem into the shell: the classes above, the application object's archive
// storage (made only when this machine has an archive configuration), the archive window
// made after the project's windows are loaded, ShowArchive of the journal buttons and the
// acknowledge frame of equipment windows. Call once at start, before the project loads;
// uninstallJournals takes the hooks back out (the classes stay registered, as code does).
void installJournals();
void uninstallJournals();

// The control panel's alarm journal and connections list (part of installJournals).
void installAlarmWindows();
