#include "AtomicFile.h"

#include "Log.h"
#include "Services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace classlib {

namespace {

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

QString osReason(int err)
{
    // strerror_r: saves run on worker threads too.
    char text[256];
    return QString::fromLocal8Bit(::strerror_r(err, text, sizeof text));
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
    if (S_ISDIR(mode))
        return QStringLiteral("это папка");
    return QStringLiteral("это не обычный файл (канал, сокет или устройство)");
}

// Closes the descriptor once, whatever path leaves the function.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    // The result of close(2): on some file systems the last write error shows only there.
    int close()
    {
        const int rc = ::close(m_fd);
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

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

// The temporary file beside the target (so the rename stays in one file system), created new.
// Its name does not grow with the target's: a target whose name is at the file system's limit
// is still written.
int createTemporary(const QString &target, QString *tempPath, int *err)
{
    const QFileInfo info(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name =
            QStringLiteral(".ulv%1.tmp").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        *tempPath = info.dir().filePath(name);
        const int fd = ::open(QFile::encodeName(*tempPath).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) {
            *err = errno;
            return fd;
        }
    }
    *err = EEXIST;
    return -1;
}

void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The file is complete and in place; a folder that cannot be synced only weakens durability
    // after a power loss, so it is logged, not reported as a failed save.
    if (::fsync(fd) != 0 && errno != EINVAL)
        qCWarning(lcShell) << "cannot sync folder" << folder << osReason(errno);
    ::close(fd);
}

// Where a write of path lands: a symbolic link is followed to the file it names, as an
// editor does, rather than replaced; a folder, FIFO or device there is refused.
bool resolveTarget(const QString &path, QString *target, struct stat *old, bool *exists, QString *error)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (path.isEmpty())
        return fail(error, QStringLiteral("Не задано имя файла"));
    *target = QFileInfo(path).absoluteFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty())
        *target = canonical;
    *exists = ::stat(QFile::encodeName(*target).constData(), old) == 0;
    if (*exists && !S_ISREG(old->st_mode))
        return fail(error, writeFailure(shown, notRegular(old->st_mode)));
    return true;
}

// Every byte of data in a new temporary beside target, synced, its size checked and closed;
// nothing is left behind on failure.
bool writeTemporary(const QString &path, const QString &target, const struct stat &old, bool exists,
                    const QByteArray &data, QString *temp, QString *error)
{
    const QString shown = QDir::toNativeSeparators(path);
    int err = 0;
    Fd fd(createTemporary(target, temp, &err));
    if (fd.get() < 0)
        return fail(error, writeFailure(shown, osReason(err)));
    const QByteArray tempName = QFile::encodeName(*temp);
    auto abandon = [&](const QString &why) {
        if (fd.get() >= 0)
            fd.close();
        ::unlink(tempName.constData());
        temp->clear();
        return fail(error, writeFailure(shown, why));
    };

    // The old file's permissions carry over (the new one gets 0666 less the umask).
    if (exists && ::fchmod(fd.get(), old.st_mode & 07777) != 0)
        return abandon(osReason(errno));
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
    if (fd.close() != 0)
        return abandon(osReason(errno));
    return true;
}

void tellWritten(const QString &target)
{
    if (WriteObserver *observer = services().get<WriteObserver>())
        observer->fileWritten(target);
}

// The transaction this thread stages its writes into: a save on the GUI thread never takes
// in a write that a worker makes meanwhile.
thread_local FileTransaction *t_staging = nullptr;

bool under(const QString &folder, const QString &path)
{
    return path.startsWith(folder) && (path.size() == folder.size() || path.at(folder.size()) == QLatin1Char('/') ||
                                       folder.endsWith(QLatin1Char('/')));
}

} // namespace

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    if (FileTransaction *t = t_staging; t && !path.isEmpty()) {
        if (t->covers(QFileInfo(path).absoluteFilePath()))
            return t->stage(path, data, error);
    }
    QString target;
    struct stat old {};
    bool exists = false;
    if (!resolveTarget(path, &target, &old, &exists, error))
        return false;
    QString temp;
    if (!writeTemporary(path, target, old, exists, data, &temp, error))
        return false;
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
        const int err = errno;
        ::unlink(QFile::encodeName(temp).constData());
        return fail(error, writeFailure(QDir::toNativeSeparators(path), osReason(err)));
    }
    syncFolder(QFileInfo(target).absolutePath());
    tellWritten(target);
    return true;
}

FileTransaction::FileTransaction(const QString &folder)
    : m_folder(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())), m_outer(t_staging)
{
    t_staging = this;
}

FileTransaction::~FileTransaction()
{
    rollback();
}

bool FileTransaction::covers(const QString &absolutePath) const
{
    return m_open && under(m_folder, QDir::cleanPath(absolutePath));
}

bool FileTransaction::stage(const QString &path, const QByteArray &data, QString *error)
{
    QString why;
    QString target;
    struct stat old {};
    bool exists = false;
    QString temp;
    const bool ok = m_open && resolveTarget(path, &target, &old, &exists, &why) &&
                    writeTemporary(path, target, old, exists, data, &temp, &why);
    if (!ok) {
        if (!m_open)
            why =
                QStringLiteral("Не удалось записать файл %1: запись уже завершена").arg(QDir::toNativeSeparators(path));
        if (m_firstError.isEmpty())
            m_firstError = why;
        return fail(error, why);
    }
    for (Staged &s : m_staged) {
        if (s.target == target) {
            ::unlink(QFile::encodeName(s.temp).constData());
            s.temp = temp;
            return true;
        }
    }
    m_staged.append({target, temp});
    return true;
}

void FileTransaction::putLast(const QString &path)
{
    QString target = QFileInfo(path).absoluteFilePath();
    if (const QString canonical = QFileInfo(path).canonicalFilePath(); !canonical.isEmpty())
        target = canonical;
    m_last.removeAll(target);
    m_last.append(target);
}

QStringList FileTransaction::targets() const
{
    QStringList out;
    for (const Staged &s : m_staged)
        out.append(s.target);
    return out;
}

bool FileTransaction::commit(QString *error)
{
    stopStaging();
    QList<Staged> order;
    for (const Staged &s : std::as_const(m_staged))
        if (!m_last.contains(s.target))
            order.append(s);
    for (const QString &last : std::as_const(m_last))
        for (const Staged &s : std::as_const(m_staged))
            if (s.target == last)
                order.append(s);
    QStringList folders;
    for (const Staged &s : std::as_const(order)) {
        if (::rename(QFile::encodeName(s.temp).constData(), QFile::encodeName(s.target).constData()) != 0) {
            const int err = errno;
            const QString why = writeFailure(QDir::toNativeSeparators(s.target), osReason(err));
            rollback();
            return fail(error, why);
        }
        m_staged.removeIf([&](const Staged &x) { return x.target == s.target; });
        const QString folder = QFileInfo(s.target).absolutePath();
        if (!folders.contains(folder))
            folders.append(folder);
        tellWritten(s.target);
    }
    for (const QString &folder : std::as_const(folders))
        syncFolder(folder);
    return true;
}

void FileTransaction::rollback()
{
    stopStaging();
    for (const Staged &s : std::as_const(m_staged))
        ::unlink(QFile::encodeName(s.temp).constData());
    m_staged.clear();
}

void FileTransaction::stopStaging()
{
    if (!m_open)
        return;
    m_open = false;
    // Transactions nest as scopes do; the one that was open before takes the writes again.
    if (t_staging == this)
        t_staging = m_outer;
}

bool readRegularFile(const QString &path, QByteArray *data, QString *error, qint64 maxSize)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (path.isEmpty())
        return fail(error, QStringLiteral("Не задано имя файла"));
    if (path.startsWith(QLatin1Char(':'))) {
        // A resource compiled into the program: memory, never a special file.
        QFile resource(path);
        if (!resource.open(QIODevice::ReadOnly))
            return fail(error, readFailure(shown, resource.errorString()));
        if (resource.size() > maxSize)
            return fail(error, readFailure(shown, QStringLiteral("файл больше %1 байт").arg(maxSize)));
        *data = resource.readAll();
        return true;
    }
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return fail(error, readFailure(shown, osReason(errno)));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return fail(error, readFailure(shown, osReason(errno)));
    if (!S_ISREG(st.st_mode))
        return fail(error, readFailure(shown, notRegular(st.st_mode)));
    if (st.st_size > maxSize)
        return fail(error, readFailure(shown, QStringLiteral("файл больше %1 байт").arg(maxSize)));
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(error, readFailure(shown, osReason(errno)));

    QByteArray bytes;
    bytes.reserve(qsizetype(st.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(error, readFailure(shown, osReason(errno)));
        if (n == 0)
            break;
        if (bytes.size() + n > maxSize)
            return fail(error, readFailure(shown, QStringLiteral("файл больше %1 байт").arg(maxSize)));
        bytes.append(chunk, n);
    }
    *data = std::move(bytes);
    return true;
}

} // namespace classlib
