#include "SystemFile.h"

#include "AtomicFile.h"
#include "Services.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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
    return ::flock(fd, operation | LOCK_NB) == 0 ? 0 : errno;
}

LockedFile lockFileAt(const QString &path, int flags, mode_t mode)
{
    LockedFile out;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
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
    if (::lstat(name.constData(), &now) != 0 || now.st_ino != out.st.st_ino || now.st_dev != out.st.st_dev) {
        ::close(fd);
        out.outcome = LockedFile::Replaced;
        return out;
    }
    out.fd = fd;
    out.outcome = LockedFile::Locked;
    return out;
}

} // namespace classlib
