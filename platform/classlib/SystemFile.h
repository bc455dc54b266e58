#pragma once
// What every module asks of the system about a file in the same words: the reason of a failed
// call, what stands at a name that is no regular file, and an exclusive lock on a file found by
// its name.

#include "classlibcore_export.h"
#include <QString>

#include <functional>

#include <sys/stat.h>

namespace classlib {

// The system's text for an error number. Take the number right after the call that failed:
// anything in between (a first log message reads its configuration) may change errno.
CLASSLIBCORE_EXPORT QString osReason(int err);

// What stands at a name when it is no regular file, as told to the user: "это папка", "это
// символическая ссылка" or "это не обычный файл (канал, сокет или устройство)".
CLASSLIBCORE_EXPORT QString fileKindText(mode_t mode);

// One try, without waiting, at flock(2) (operation: LOCK_EX or LOCK_SH) on fd, the file or
// folder at path: 0, or the error number (EWOULDBLOCK: another open file holds it; ENOLCK and
// the like: the file system refuses locks). Every lock this system takes on a project's files
// and folders goes through it, so a test can make a file system that refuses them
// (WriteFaults::failLock).
CLASSLIBCORE_EXPORT int tryLock(int fd, int operation, const QString &path);

// One try, without waiting, at an exclusive flock(2) on the file a name names: the file opened
// (with flags, O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC added, created with mode when flags say
// so), a regular file, locked, and the name still naming that file once locked: a holder that
// removes or replaces the file before letting go would otherwise leave the lock on a file
// nobody else finds.
struct CLASSLIBCORE_EXPORT LockedFile {
    enum Outcome {
        Locked,     // fd holds the lock; the caller closes it
        NotOpened,  // err says why (ELOOP: a symbolic link at the name)
        NotRegular, // st says what stands there
        Held,       // another open file holds the lock
        NotLocked,  // the file system refused the lock; err says why
        Replaced,   // the name names another file now, or none: try again
    };
    Outcome outcome = NotOpened;
    int fd = -1;
    int err = 0;
    struct stat st {};
};
CLASSLIBCORE_EXPORT LockedFile lockFileAt(const QString &path, int flags, mode_t mode = 0644);
// The same for a file already opened (fd, or -1 with errno as the open left it): taken over and
// closed unless Locked. nameStill looks at the name again once the file is locked: true with
// what it names now.
CLASSLIBCORE_EXPORT LockedFile lockOpened(int fd, const QString &path,
                                          const std::function<bool(struct stat *)> &nameStill);

// A file this program makes in folder with no old file to take its readers from (a new file's
// temporary, a record of new files only, the recovery's note, the editor's lock) made readable
// by whoever may read the folder: its group and its read bits, the write bits left as the umask
// gave them. shareAsTheFolderAt: the folder held open as dirfd (a path descriptor will do).
CLASSLIBCORE_EXPORT void shareAsTheFolder(int fd, const QString &folder);
CLASSLIBCORE_EXPORT void shareAsTheFolderAt(int fd, int dirfd, const QString &folder);

} // namespace classlib
