/*
 * Gathers the POSIX file calls that modules share: the text for an errno, how a non-regular file
 * is named to the user, one non-blocking flock attempt that a test hook in services() can make
 * fail, and an exclusive lock on a file found by its name. lockFileAt opens the name and passes
 * the descriptor to lockOpened. lockOpened checks that the file is regular, locks it through
 * tryLock, and then confirms that the name still leads to the same file. The shareAsTheFolder pair
 * copy a folder's group and read access onto a file just created in it.
 */
#include "SystemFile.h"

#include "AtomicFile.h"
#include "Log.h"
#include "Services.h"

#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace classlib {

QString osReason(int err)
{
    // strerror_r: saves and stores run on worker threads too.
    char text[256];
    return QString::fromLocal8Bit(::strerror_r(err, text, sizeof text));
}

QString fileKindText(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("это папка");
    if (S_ISLNK(mode))
        return QStringLiteral("это символическая ссылка");
    return QStringLiteral("это не обычный файл (канал, сокет или устройство)");
}

int tryLock(int fd, int operation, const QString &path)
{
    if (WriteFaults *faults = services().get<WriteFaults>())
        if (const int err = faults->failLock(path))
            return err;
    // LOCK_NB is always added, so a lock held elsewhere comes back as EWOULDBLOCK at once instead
    // of waiting. errno is read straight after the call.
    return ::flock(fd, operation | LOCK_NB) == 0 ? 0 : errno;
}

LockedFile lockOpened(int fd, const QString &path, const std::function<bool(struct stat *)> &nameStill)
{
    LockedFile out;
    if (fd < 0) {
        out.err = errno;
        return out;
    }
    if (::fstat(fd, &out.st) != 0 || !S_ISREG(out.st.st_mode)) {
        out.err = errno;
        ::close(fd);
        out.outcome = LockedFile::NotRegular;
        return out;
    }
    if (const int err = tryLock(fd, LOCK_EX, path)) {
        out.err = err;
        ::close(fd);
        out.outcome = out.err == EWOULDBLOCK || out.err == EINTR ? LockedFile::Held : LockedFile::NotLocked;
        return out;
    }
    struct stat now {};
    // Both device and inode must match, because an inode number is unique only within one file
    // system.
    if (!nameStill(&now) || now.st_ino != out.st.st_ino || now.st_dev != out.st.st_dev) {
        ::close(fd);
        out.outcome = LockedFile::Replaced;
        return out;
    }
    out.fd = fd;
    out.outcome = LockedFile::Locked;
    return out;
}

LockedFile lockFileAt(const QString &path, int flags, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW makes a symbolic link at the name fail the open with ELOOP. Because the recheck
    // uses lstat, a link put at the name later shows its own inode and so reads as Replaced.
    return lockOpened(::open(name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode), path,
                      [&name](struct stat *now) { return ::lstat(name.constData(), now) == 0; });
}

namespace {

void shareAs(int fd, const struct stat &dir, const QString &folder)
{
    struct stat own {};
    if (::fstat(fd, &own) != 0) {
        const int err = errno;
        qCInfo(lcShell).noquote() << "new file keeps the umask's permissions:" << folder << osReason(err);
        return;
    }
    if (own.st_gid != dir.st_gid) {
        if (::fchown(fd, uid_t(-1), dir.st_gid) == 0) {
            own.st_gid = dir.st_gid;
        } else {
            const int err = errno;
            qCInfo(lcShell).noquote() << "new file keeps the user's group, not the folder's:" << folder
                                      << osReason(err);
        }
    }
    // Never wider than the folder: a group other than the folder's reads as the folder's others.
    mode_t readers = dir.st_mode & S_IROTH;
    // Example: a 0750 folder in group g, with the file now in group g, gives readers S_IRGRP, so a
    // 0600 file becomes 0640. If fchown failed and the folder is 0755, both read bits are added
    // and 0600 becomes 0644.
    if (dir.st_mode & (own.st_gid == dir.st_gid ? S_IRGRP : S_IROTH))
        readers |= S_IRGRP;
    if (::fchmod(fd, (own.st_mode & 0777) | readers) != 0) {
        const int err = errno;
        qCWarning(lcShell).noquote() << "new file's permissions not set:" << folder << osReason(err);
    }
}

} // namespace

void shareAsTheFolder(int fd, const QString &folder)
{
    struct stat dir {};
    if (::stat(QFile::encodeName(folder).constData(), &dir) != 0) {
        const int err = errno;
        qCInfo(lcShell).noquote() << "new file keeps the umask's permissions:" << folder << osReason(err);
        return;
    }
    shareAs(fd, dir, folder);
}

void shareAsTheFolderAt(int fd, int dirfd, const QString &folder)
{
    struct stat dir {};
    if (::fstat(dirfd, &dir) != 0) {
        const int err = errno;
        qCInfo(lcShell).noquote() << "new file keeps the umask's permissions:" << folder << osReason(err);
        return;
    }
    shareAs(fd, dir, folder);
}

} // namespace classlib
