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
    return overridden.isEmpty() ? QStringLiteral("/tmp") : overridden;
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

    const QString path = QDir(directory).filePath(fileNameFor(key));
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW: a symbolic link planted under the name in the shared folder is refused
    // instead of followed. The file is opened for reading only; flock needs no more, and
    // users other than the creator can still take the lock on the same file.
    int fd = ::open(native.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(Outcome::Failed, path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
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
        return fail(Outcome::Failed, path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err)));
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
