#include "InstanceLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ulvsystem {

QString InstanceLock::defaultDirectory()
{
    // ULVENOR_LOCK_DIR narrows "machine-wide" to one folder: parallel test runs, each with
    // its own folder, must not see each other's projects as already running.
    const QString overridden = qEnvironmentVariable("ULVENOR_LOCK_DIR");
    if (!overridden.isEmpty())
        return overridden;
    struct stat st {};
    if (::lstat(kSharedDirectory, &st) == 0 && S_ISDIR(st.st_mode))
        return QString::fromLatin1(kSharedDirectory);
    return qEnvironmentVariable("XDG_RUNTIME_DIR");
}

QString InstanceLock::fileNameFor(const QString &key)
{
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("ulvenor-") + QString::fromLatin1(hash.left(32)) + QStringLiteral(".lock");
}

std::unique_ptr<InstanceLock> InstanceLock::tryAcquire(const QString &key, Outcome *outcome, QString *error,
                                                       const QString &directory)
{
    auto fail = [&](Outcome o, const QString &text) -> std::unique_ptr<InstanceLock> {
        if (outcome)
            *outcome = o;
        if (error)
            *error = text;
        return nullptr;
    };
    if (key.isEmpty())
        return fail(Outcome::Failed, QStringLiteral("empty instance key"));

    if (directory.isEmpty())
        return fail(Outcome::Failed, QStringLiteral("no folder for single-instance locks"));
    const auto systemError = [](const QString &what, int err) {
        return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
    };
    // The folder is opened once, without following a link, and checked through that
    // descriptor, so it cannot be swapped between the check and the use.
    const int dirFd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return fail(Outcome::Failed, systemError(directory, errno));
    struct stat dirStat {};
    if (::fstat(dirFd, &dirStat) != 0 || (dirStat.st_uid != 0 && dirStat.st_uid != ::geteuid()) ||
        (dirStat.st_mode & S_IWOTH)) {
        ::close(dirFd);
        return fail(Outcome::Failed,
                    directory + QStringLiteral(": other users may write there; no lock is made in it"));
    }

    const QString name = fileNameFor(key);
    const QString path = QDir(directory).filePath(name);
    // O_NOFOLLOW: a symbolic link under the name is refused instead of followed. The file is
    // opened for reading only; flock needs no more, and the other users of the folder can
    // still take the lock on the same file. O_NONBLOCK: a FIFO planted under the name would
    // otherwise block the open until a writer comes, before its type can be checked.
    int fd = ::openat(dirFd, QFile::encodeName(name).constData(),
                      O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    const int openError = errno;
    ::close(dirFd);
    if (fd < 0)
        return fail(Outcome::Failed, systemError(path, openError));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(Outcome::Failed, path + QStringLiteral(": not a regular file"));
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return fail(Outcome::HeldElsewhere, QString());
        return fail(Outcome::Failed, systemError(path, err));
    }
    if (outcome)
        *outcome = Outcome::Acquired;
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd, path));
}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the last descriptor releases the flock
}

} // namespace ulvsystem
