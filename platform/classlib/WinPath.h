#pragma once
// Paths as project files store them ("SVG\a.svg", "..\Shared\b.svg", "C:\Data\c.svg"):
// read with either separator, resolved against an explicit base folder (never the process's
// current directory), matched case-insensitively where the exact spelling is missing, and
// written back with backslashes.

#include "classlibcore_export.h"
#include <QString>

namespace classlib {

// True for "\x", "/x" and drive-letter paths "C:\x", "C:x".
CLASSLIBCORE_EXPORT bool isAbsoluteStoredPath(const QString &stored);

// The local path of a stored one. Relative paths resolve against baseDir; a drive letter is
// dropped ("C:\Data\c.svg" -> "/Data/c.svg"). Each segment that does not exist as spelled is
// replaced by the one entry of its folder that matches it without regard to case (the first
// in name order when several do); the rest stays as written. "." and ".." are folded.
CLASSLIBCORE_EXPORT QString resolveStoredPath(const QString &stored, const QString &baseDir);

// The case-insensitive segment-by-segment match of a local absolute path.
CLASSLIBCORE_EXPORT QString matchPathCase(const QString &path);

// The stored form of a local path: relative to baseDir when it lies inside it (".." is not
// used), else absolute; backslashes either way.
CLASSLIBCORE_EXPORT QString toStoredPath(const QString &path, const QString &baseDir);

// '/' to '\'.
CLASSLIBCORE_EXPORT QString toBackslashes(const QString &path);

// True when path (after folding "." and "..") lies inside dir or is dir itself.
CLASSLIBCORE_EXPORT bool isPathInside(const QString &path, const QString &dir);

} // namespace classlib
