#pragma once
// The one door to a folder whose contents are outside input (a project folder: its author, or a
// second user of a shared folder, may have planted any symbolic link in it). The folder is held
// open, and every open, write, rename, link, removal, listing and lookup of a name in it is made
// beneath that descriptor: a symbolic link that stays in the folder is followed, one that leads
// out of it (absolute, through "..", a chain of links, a link to a folder on the way) is refused
// with LinkOut, never written or read through. Names are relative to the folder, '/'-separated.
// A write never writes into an existing file: it replaces the name (a temporary beside it, synced,
// renamed over it), so a second hard name of the old file elsewhere keeps its text.
//
// Resolution is the kernel's (openat2 with RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS); where the
// kernel has no openat2 the door walks the name itself, one component at a time with O_NOFOLLOW,
// reading each link and refusing the same ones.

#include "SystemFile.h"
#include "classlibcore_export.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <sys/stat.h>

namespace classlib {

class CLASSLIBCORE_EXPORT FolderDoor {
public:
    // The error number of a name that leads out of the folder (no system error number means it).
    static constexpr int LinkOut = -1000;

    enum class Walk {
        Kernel, // openat2 where the kernel has it, else by steps
        Steps,  // by steps always (what a kernel without openat2 gets)
    };

    // Opens folder (links in the folder's own path are the user's and followed). isOpen() says
    // whether it could be; every call of a door that is not open fails with openError().
    explicit FolderDoor(const QString &folder, Walk walk = Walk::Kernel);
    // Opens the folder name in the folder held open as dirfd, never through a link at name: a
    // folder reached through its parent held open, whatever its path names meanwhile. folder: its
    // path, as told to the user.
    FolderDoor(int dirfd, const QString &name, const QString &folder, Walk walk = Walk::Kernel);
    ~FolderDoor();
    FolderDoor(const FolderDoor &) = delete;
    FolderDoor &operator=(const FolderDoor &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int openError() const { return m_openError; }
    // The folder as given, absolute and cleaned.
    QString folder() const { return m_folder; }
    // The descriptor held (owned by the door).
    int fd() const { return m_fd; }

    // path (absolute, or relative to the folder) as a name beneath the folder, by its letters;
    // false when it names the folder itself or lies outside it.
    bool relativeOf(const QString &path, QString *name) const;
    // The absolute path of a name, as told to the user.
    QString shown(const QString &name) const;

    // The system's reason for err, or for LinkOut "это символическая ссылка на файл вне папки …".
    QString reason(int err) const;
    // "Не удалось записать файл <path>: <reason>" / "Не удалось прочитать файл <path>: <reason>".
    QString writeFailure(const QString &name, int err) const;
    QString readFailure(const QString &name, int err) const;

    // open(2) of a name beneath the folder, links inside followed (O_NOFOLLOW in flags: not at
    // the last name). O_CLOEXEC is added. -1 with *err (LinkOut for a link out).
    int open(const QString &name, int flags, mode_t mode = 0644, int *err = nullptr) const;
    // A new file at name (O_CREAT | O_EXCL: never through a link, never an existing file),
    // opened O_RDWR. -1 with *err (EEXIST when anything stands there).
    int createExclusive(const QString &name, mode_t mode = 0666, int *err = nullptr) const;
    // A new file of this system's own (".ulv" + 16 hexadecimal digits + suffix) in the folder
    // named by folderName ("" for the folder itself), created exclusively and held with an
    // exclusive flock(2) for as long as the returned descriptor stays open: how another process
    // tells a file in flight from one whose writer is gone. *name gets its name beneath the
    // folder. Where the file system refuses the lock the file is removed again: -1 with *err.
    // *folderFd, when given, gets a descriptor (O_PATH) of the folder it was made in, the caller's
    // to close: the file's own folder, whatever stands at that folder's name later.
    int createOwnFile(const QString &folderName, const char *suffix, QString *name, int *err = nullptr,
                      int *folderFd = nullptr) const;
    // lockFileAt for a name beneath the folder: a link at the last name is NotOpened (ELOOP), a
    // link out on the way NotOpened (LinkOut).
    LockedFile lock(const QString &name, int flags, mode_t mode = 0644) const;

    // The whole regular file at name (links inside followed) into *data; a FIFO, socket, device
    // or folder is refused without a read, as is a file over maxSize bytes. False with *error
    // naming the file.
    bool read(const QString &name, QByteArray *data, QString *error = nullptr, qint64 maxSize = qint64(1) << 30) const;
    // data at name, atomically: a temporary of this system's own beside the file, every byte
    // written, synced and checked, renamed over it, the folder synced. A link at name that stays
    // in the folder is written through (the file it names gets data, the link stays); a link out,
    // a folder, FIFO or device at name is refused before anything is written. The old file's
    // permissions carry over. The services' WriteFaults and WriteObserver are asked and told as
    // for writeFileAtomically. False with *error naming the file; the old file and no temporary
    // are left behind.
    bool write(const QString &name, const QByteArray &data, QString *error = nullptr) const;
    // Where name leads, links inside followed (the last one too): a name beneath the folder, by
    // its real folders (the one a link names, not the link). False with *err (LinkOut, ELOOP).
    bool resolve(const QString &name, QString *resolved, int *err = nullptr) const;

    // These act on the names themselves: a link at from, to or name is renamed, replaced,
    // linked or removed as a link, never followed (links on the way to it are, inside the folder).
    bool rename(const QString &from, const QString &to, int *err = nullptr) const;
    // The same, to a name beneath another door's folder (on the same file system).
    bool moveTo(const QString &from, const FolderDoor &other, const QString &to, int *err = nullptr) const;
    // A hard link to: a second name of the file at from. EEXIST when to is taken.
    bool link(const QString &from, const QString &to, int *err = nullptr) const;
    // The name removed (a file or link; a folder with removeFolder). ENOENT when none is there.
    bool remove(const QString &name, int *err = nullptr) const;
    bool removeFolder(const QString &name, int *err = nullptr) const;
    bool makeFolder(const QString &name, mode_t mode = 0777, int *err = nullptr) const;
    // Every folder of name made where it is missing (as mkdir -p, beneath the folder): a folder
    // already there, or a link in the folder to one, is kept; a link out is LinkOut, a file
    // ENOTDIR. *made says whether the last folder was made by this call.
    bool makeFolders(const QString &name, int *err = nullptr, bool *made = nullptr) const;
    // lstat(2) of name (follow: stat(2), links inside followed).
    bool stat(const QString &name, struct stat *st, int *err = nullptr, bool follow = false) const;
    // Whether something (a link included) stands at name.
    bool exists(const QString &name) const;
    // The names in the folder named by folderName ("" for the folder itself), "." and ".." left
    // out, sorted. False with *err when it cannot be listed.
    bool list(const QString &folderName, QStringList *names, int *err = nullptr) const;
    // fsync(2) of the folder named by folderName: what a rename or removal in it needs to last.
    bool sync(const QString &folderName, int *err = nullptr) const;

private:
    int openBeneath(const QByteArray &name, int flags, mode_t mode, int *err) const;
    int openParent(const QString &name, QByteArray *last, int *err) const;
    // call (renameat, linkat) on the parents of from and to, each opened beneath the folder.
    bool betweenParents(const QString &from, const QString &to, int *err,
                        int (*call)(int, const char *, int, const char *)) const;
    int openTarget(const QString &name, QByteArray *last, QString *resolved, struct stat *st, bool *exists,
                   int *err) const;

    QString m_folder;
    QString m_real; // the folder held, as the kernel names it now: what resolve() is relative to
    int m_fd = -1;
    int m_openError = 0;
    Walk m_walk = Walk::Kernel;
};

// The door of the open project's folder (services().project().projectDir) and path's name beneath
// it, when path names a file of the project: by its letters, or by its real folders where it is
// reached another way (a link to the project or into it). Null when it is no file of the project
// (the folder itself included) or no project is open. A project's file is reached only through it.
CLASSLIBCORE_EXPORT std::unique_ptr<FolderDoor> projectDoor(const QString &path, QString *name);

// Reads and writes by path of a file that may lie in the open project's folder: through its door
// (projectDoor) when it does (a link out of the folder refused, the text naming the file), as
// readRegularFile and writeFileAtomically otherwise. A write that a FileTransaction on this thread
// stages is left to it, which goes through the door of its own folder.
CLASSLIBCORE_EXPORT bool readProjectFile(const QString &path, QByteArray *data, QString *error = nullptr,
                                         qint64 maxSize = qint64(1) << 30);
CLASSLIBCORE_EXPORT bool writeProjectFile(const QString &path, const QByteArray &data, QString *error = nullptr);
// The folder at path and those above it made where missing, as QDir::mkpath, through the door
// when path lies in the open project's folder (a link out refused). False with *error
// "Не удалось создать папку <path>: <reason>".
CLASSLIBCORE_EXPORT bool makeProjectFolders(const QString &path, QString *error = nullptr);
// A file of the project removed by path through the door (a link out of the folder on the way
// refused, a link at the name removed as a link); false when none was there or it could not be.
CLASSLIBCORE_EXPORT bool removeProjectFile(const QString &path);

} // namespace classlib
