#pragma once
// Project copies without the windows that only an archive lets a project read.

#include <QString>
#include <QStringList>

namespace testenv {

// Takes out of the project folder `dir` the windows whose files hold an archive component (the
// operational log's grid, an archive view): their files and their lines of the window list.
// Such a window is read only where the journals are installed and an archive is configured
// (docs/archive.md), so tests that have neither load the rest of a project, the demo's, this
// way. Returns the names of the windows taken out; a list it cannot rewrite fails the test.
QStringList dropArchiveWindows(const QString &dir);

} // namespace testenv
