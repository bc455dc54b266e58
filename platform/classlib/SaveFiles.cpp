// What the atomic write, the file transaction and the folder's recovery share (SaveFiles.h):
// the door a thread's save goes through, the calls made beneath it, and this system's own file
// names.
#include "SaveFiles.h"

#include "AtomicFile.h"
#include "FolderDoor.h"
#include "Log.h"
#include "Services.h"
#include "SystemFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace classlib::saving {

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

QString writeFailure(const QString &shown, const QString &why)
{
    return QStringLiteral("Не удалось записать файл %1: %2").arg(shown, why);
}

QString readFailure(const QString &shown, const QString &why)
{
    return QStringLiteral("Не удалось прочитать файл %1: %2").arg(shown, why);
}

QString notRegular(mode_t mode)
{
    return fileKindText(mode);
}

bool readWhole(int fd, qint64 maxSize, QByteArray *data, QString *why)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(why, osReason(errno));
    if (!S_ISREG(st.st_mode))
        return fail(why, notRegular(st.st_mode));
    const QString tooLarge = QStringLiteral("файл больше %1 байт").arg(maxSize);
    if (st.st_size > maxSize)
        return fail(why, tooLarge);
    // Opened without waiting (a FIFO would wait for a writer): the reads themselves may wait.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(why, osReason(errno));
    QByteArray bytes;
    bytes.reserve(qsizetype(st.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(why, osReason(errno));
        if (n == 0)
            break;
        if (bytes.size() + n > maxSize)
            return fail(why, tooLarge);
        bytes.append(chunk, n);
    }
    *data = std::move(bytes);
    return true;
}

// The door of the project folder this thread recovers, commits or stages in: every file of the
// save beneath it (its record, temporaries, second names, the note, and the renames, links and
// removals of them) is reached through it, so a link planted in the folder never leads a write,
// read or removal out of it.
namespace {
thread_local const FolderDoor *t_door = nullptr;
} // namespace

const FolderDoor *currentDoor()
{
    return t_door;
}

DoorScope::DoorScope(const FolderDoor *door) : m_outer(t_door)
{
    t_door = door;
}

DoorScope::~DoorScope()
{
    t_door = m_outer;
}

Way wayTo(const QString &path, QString *name, int *err)
{
    if (!t_door)
        return Way::Path;
    if (t_door->isOpen() && t_door->relativeOf(path, name) && !name->isEmpty())
        return Way::Door;
    *err = t_door->isOpen() ? EXDEV : t_door->openError();
    qCWarning(lcShell).noquote() << "file of a save not reached through its project's door, refused:" << path
                                 << osReason(*err);
    return Way::Refused;
}

namespace {
// The door's error as errno: a link out is a link the call would not follow.
int doorErrno(int err)
{
    return err == FolderDoor::LinkOut ? ELOOP : err;
}
} // namespace

// open(2) of a file of the save, beneath the door where there is one.
int openFile(const QString &path, int flags, mode_t mode)
{
    QString name;
    int err = 0;
    switch (wayTo(path, &name, &err)) {
    case Way::Door: {
        const int fd = t_door->open(name, flags, mode, &err);
        if (fd < 0)
            errno = doorErrno(err);
        return fd;
    }
    case Way::Path:
        return ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, mode);
    case Way::Refused:
        break;
    }
    errno = err;
    return -1;
}

// unlink(2) of a file of the save, beneath the door where there is one: the name itself, never
// what a link at it names.
int unlinkFile(const QString &path)
{
    QString name;
    int err = 0;
    switch (wayTo(path, &name, &err)) {
    case Way::Door:
        if (t_door->remove(name, &err))
            return 0;
        err = doorErrno(err);
        break;
    case Way::Path:
        return ::unlink(QFile::encodeName(path).constData());
    case Way::Refused:
        break;
    }
    errno = err;
    return -1;
}

// rename(2) of a file of the save, beneath the door where there is one.
int renamePath(const QString &from, const QString &to)
{
    QString a, b;
    int err = 0;
    const Way way = wayTo(from, &a, &err);
    if (way == Way::Path)
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData());
    if (way == Way::Door && wayTo(to, &b, &err) == Way::Door) {
        if (t_door->rename(a, b, &err))
            return 0;
        err = doorErrno(err);
    }
    errno = err;
    return -1;
}

bool writeAll(int fd, const char *data, qint64 size, int *err)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *err = n < 0 ? errno : EIO;
            return false;
        }
        done += n;
    }
    return true;
}

QString ownFileName(quint64 id, const char *suffix)
{
    return QLatin1String(OwnPrefix) + QStringLiteral("%1").arg(id, 16, 16, QLatin1Char('0')) + QLatin1String(suffix);
}

bool ownName(const QString &name, const char *suffix)
{
    static const QRegularExpression hex(
        QStringLiteral("^%1[0-9a-f]{16}$").arg(QRegularExpression::escape(QLatin1String(OwnPrefix))));
    return name.endsWith(QLatin1String(suffix)) && hex.match(name.chopped(qsizetype(std::strlen(suffix)))).hasMatch();
}

// A new file of ours beside target (so a rename stays in one file system), created new and
// held with an exclusive flock(2) for as long as *fd stays open: that lock is how another
// process tells a file being written from one whose writer is gone. Its name does not grow
// with the target's: a target whose name is at the file system's limit is still written.
int createOwnFile(const QString &folder, const char *suffix, QString *path, int *err, int *folderFd)
{
    if (folderFd)
        *folderFd = -1;
    // The folder itself is the door's "" (relativeOf names only what lies beneath it).
    if (t_door) {
        QString name;
        if (!t_door->isOpen() ||
            (QDir::cleanPath(folder) != t_door->folder() && wayTo(folder, &name, err) != Way::Door)) {
            if (!t_door->isOpen())
                *err = t_door->openError();
            return -1;
        }
        QString own;
        const int fd = t_door->createOwnFile(name, suffix, &own, err, folderFd);
        if (fd >= 0)
            *path = t_door->shown(own);
        else if (*err == FolderDoor::LinkOut)
            *err = ELOOP;
        return fd;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = ownFileName(QRandomGenerator::global()->generate64(), suffix);
        *path = QDir(folder).filePath(name);
        const int fd =
            ::open(QFile::encodeName(*path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            *err = errno;
            return -1;
        }
        // A clean-up that found the file unlocked in the instant before this lock removes it:
        // another name is taken then. A file system that refuses the lock refuses the write: a
        // file of ours nobody holds would be taken for a gone writer's, so it goes at once.
        const int locked = tryLock(fd, LOCK_EX, *path);
        if (locked != 0 && locked != EWOULDBLOCK && locked != EINTR) {
            ::unlink(QFile::encodeName(*path).constData());
            ::close(fd);
            *err = locked;
            return -1;
        }
        struct stat st {};
        if (locked != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        return fd;
    }
    *err = EEXIST;
    return -1;
}

namespace {

int createTemporary(const QString &target, QString *tempPath, int *err, int *folderFd)
{
    return createOwnFile(QFileInfo(target).absolutePath(), ".tmp", tempPath, err, folderFd);
}

} // namespace

void syncFolder(const QString &folder)
{
    // The door's own folder, or one beneath it, is reached through the door; a sync changes no
    // file, so one outside it (the set-aside's) is reached by path.
    if (QString name; t_door && t_door->isOpen() &&
                      (QDir::cleanPath(folder) == t_door->folder() || t_door->relativeOf(folder, &name))) {
        t_door->sync(name);
        return;
    }
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The file is complete and in place; a folder that cannot be synced only weakens durability
    // after a power loss, so it is logged, not reported as a failed save.
    if (::fsync(fd) != 0) {
        const int err = errno;
        if (err != EINVAL)
            qCWarning(lcShell) << "cannot sync folder" << folder << osReason(err);
    }
    ::close(fd);
}

// The file a write of path replaces, links resolved: a new file's folder too.
QString targetOf(const QString &path)
{
    const QFileInfo info(path);
    if (const QString canonical = info.canonicalFilePath(); !canonical.isEmpty())
        return canonical;
    if (const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
        !parent.isEmpty() && !info.isSymLink())
        return QDir(parent).filePath(info.fileName());
    return info.absoluteFilePath();
}

// Where a write of path lands: a symbolic link is followed to the file it names, as an
// editor does, rather than replaced; a folder, FIFO or device there is refused.
bool resolveTarget(const QString &path, QString *target, struct stat *old, bool *exists, QString *error)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (path.isEmpty())
        return fail(error, QStringLiteral("Не задано имя файла"));
    *target = targetOf(path);
    *exists = ::stat(QFile::encodeName(*target).constData(), old) == 0;
    if (*exists && !S_ISREG(old->st_mode))
        return fail(error, writeFailure(shown, notRegular(old->st_mode)));
    return true;
}

// Every byte of data in a new temporary beside target, synced, its size checked and closed;
// nothing is left behind on failure.
bool writeTemporary(const QString &path, const QString &target, const struct stat &old, bool exists,
                    const QByteArray &data, QString *temp, int *lockFd, QString *error, int *folderFd)
{
    const QString shown = QDir::toNativeSeparators(path);
    int err = 0;
    int folder = -1;
    Fd fd(createTemporary(target, temp, &err, &folder));
    Fd held(folder);
    if (fd.get() < 0)
        return fail(error, writeFailure(shown, saveReason(err)));
    auto abandon = [&](const QString &why) {
        // Removed while still locked, so no clean-up takes it for another's.
        if (held.get() < 0 || !removeOwnTemporary(held.get(), *temp, fd.get()))
            unlinkFile(*temp);
        if (fd.get() >= 0)
            fd.close();
        temp->clear();
        return fail(error, writeFailure(shown, why));
    };

    // The old file's group and permissions carry over (the new one gets 0666 less the umask),
    // so whoever could read it reads the new one, and its temporary; a group this user is not
    // in stays the user's. A file that is new takes the folder's readers: whoever opens the
    // project next must read its temporary to finish a save cut short.
    if (exists && old.st_gid != ::getegid() && ::fchown(fd.get(), uid_t(-1), old.st_gid) != 0) {
        const int err = errno;
        qCInfo(lcShell).noquote() << "new file keeps its group:" << shown << osReason(err);
    }
    if (exists && ::fchmod(fd.get(), old.st_mode & 07777) != 0)
        return abandon(osReason(errno));
    if (!exists)
        shareAsTheFolder(fd.get(), QFileInfo(target).absolutePath());
    if (!writeAll(fd.get(), data.constData(), data.size(), &err))
        return abandon(osReason(err));
    WriteFaults *faults = services().get<WriteFaults>();
    if (faults && faults->failWrite(path))
        return abandon(osReason(ENOSPC));
    if (::fsync(fd.get()) != 0)
        return abandon(osReason(errno));
    struct stat written {};
    if (::fstat(fd.get(), &written) != 0)
        return abandon(osReason(errno));
    if (written.st_size != data.size())
        return abandon(QStringLiteral("записано %1 байт из %2").arg(written.st_size).arg(data.size()));
    // A second descriptor keeps the flock (it belongs to the open file, not to one descriptor)
    // while the first one's close reports what only close reports.
    const int keep = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    if (keep < 0)
        return abandon(osReason(errno));
    if (fd.close() != 0) {
        const int err = errno;
        ::close(keep);
        return abandon(osReason(err));
    }
    *lockFd = keep;
    if (folderFd)
        *folderFd = held.release();
    return true;
}

bool removeOwnTemporary(int folderFd, const QString &temp, int lockFd)
{
    const QByteArray name = encoded(QFileInfo(temp).fileName());
    struct stat mine {
    }, now{};
    if (::fstat(lockFd, &mine) != 0 || ::fstatat(folderFd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (now.st_dev != mine.st_dev || now.st_ino != mine.st_ino) {
        errno = EEXIST;
        return false;
    }
    return ::unlinkat(folderFd, name.constData(), 0) == 0;
}

int openForReading(const QString &path)
{
    if (WriteFaults *faults = services().get<WriteFaults>()) {
        if (const int err = faults->failOpen(path)) {
            errno = err;
            return -1;
        }
    }
    return openFile(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
}

void tellWritten(const QString &target)
{
    if (WriteObserver *observer = services().get<WriteObserver>())
        observer->fileWritten(target);
}

// The transaction this thread stages its writes into: a save on the GUI thread never takes
// in a write that a worker makes meanwhile.
namespace {
thread_local FileTransaction *t_staging = nullptr;
} // namespace

FileTransaction *stagingTransaction()
{
    return t_staging;
}

void setStagingTransaction(FileTransaction *transaction)
{
    t_staging = transaction;
}

bool under(const QString &folder, const QString &path)
{
    return path.startsWith(folder) && (path.size() == folder.size() || path.at(folder.size()) == QLatin1Char('/') ||
                                       folder.endsWith(QLatin1Char('/')));
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

Look look(const QString &path, struct stat *st, int *err)
{
    struct stat local {};
    int e = 0;
    if (WriteFaults *faults = services().get<WriteFaults>())
        e = faults->failLook(path);
    if (e == 0) {
        QString name;
        switch (wayTo(path, &name, &e)) {
        case Way::Door:
            if (t_door->stat(name, st ? st : &local, &e))
                return Look::Present;
            break;
        case Way::Path:
            if (::lstat(encoded(path).constData(), st ? st : &local) == 0)
                return Look::Present;
            e = errno;
            break;
        case Way::Refused:
            break;
        }
    }
    if (e == ENOENT)
        return Look::Absent;
    if (err)
        *err = e;
    return Look::Failed;
}

QString saveReason(int err)
{
    return err == FolderDoor::LinkOut && t_door ? t_door->reason(err) : osReason(err);
}

QString lookFailure(const QString &path, int err)
{
    return QStringLiteral("Не удалось проверить файл %1: %2").arg(QDir::toNativeSeparators(path), saveReason(err));
}

bool lookAt(const QString &path, bool *present, struct stat *st, QString *why)
{
    int err = 0;
    const Look found = path.isEmpty() ? Look::Absent : look(path, st, &err);
    *present = found == Look::Present;
    return found != Look::Failed || fail(why, lookFailure(path, err));
}

bool renameFile(const QString &from, const QString &to, int *err)
{
    if (WriteFaults *faults = services().get<WriteFaults>(); faults && faults->failRename(to)) {
        *err = EIO;
        return false;
    }
    if (renamePath(from, to) == 0)
        return true;
    *err = errno;
    return false;
}

// unlink(2) of a file a commit no longer needs, or one it takes back: -1 and errno as it
// gives them.
int removeFile(const QString &path)
{
    if (WriteFaults *faults = services().get<WriteFaults>()) {
        if (const int err = faults->failRemove(path)) {
            errno = err;
            return -1;
        }
    }
    return unlinkFile(path);
}

// The folder every record path is relative to: the folder itself, links resolved, so any path
// it is opened by names the same files.
QString rootOf(const QString &folder)
{
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    return canonical.isEmpty() ? clean : canonical;
}

} // namespace classlib::saving
