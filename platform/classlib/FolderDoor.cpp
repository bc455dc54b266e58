#include "FolderDoor.h"

#include "AtomicFile.h"
#include "Log.h"
#include "SaveFiles.h"
#include "Services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace classlib {

namespace {

// Closes the descriptor once, whatever path leaves the function.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// The kernel's limit on links followed in one name.
constexpr int MaxLinks = 40;

// Whether openat2 is worth a try: a kernel without it says ENOSYS once, and the door walks by
// steps from then on.
std::atomic<bool> g_kernelBeneath{true};

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

bool failErr(int *err, int value)
{
    if (err)
        *err = value;
    return false;
}

int failFd(int *err, int value)
{
    if (err)
        *err = value;
    return -1;
}

QByteArray readLinkAt(int dirfd, const char *name, int *err)
{
    QByteArray text(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlinkat(dirfd, name, text.data(), size_t(text.size()));
    if (n < 0) {
        *err = errno;
        return {};
    }
    if (n >= text.size()) {
        *err = ENAMETOOLONG;
        return {};
    }
    text.truncate(n);
    return text;
}

// The path a descriptor stands for now, as the kernel knows it; empty without /proc.
QString realPathOf(int fd)
{
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
    int err = 0;
    const QByteArray text = readLinkAt(AT_FDCWD, proc.constData(), &err);
    return text.startsWith('/') ? QFile::decodeName(text) : QString();
}

// The components of a name, "" and "." left out; false for an absolute name.
bool split(const QByteArray &name, std::vector<QByteArray> *parts)
{
    if (name.startsWith('/'))
        return false;
    for (const QByteArray &part : name.split('/'))
        if (!part.isEmpty() && part != ".")
            parts->push_back(part);
    return true;
}

// What RESOLVE_BENEATH does, by hand: one component at a time from root, each opened with
// O_NOFOLLOW, a link read and its text walked in its place, ".." taken back only as far as
// root, an absolute link or name refused.
int openBySteps(int root, const QByteArray &name, int flags, mode_t mode, int *err)
{
    std::vector<QByteArray> todo; // reversed: the next component last
    {
        std::vector<QByteArray> parts;
        if (!split(name, &parts))
            return failFd(err, FolderDoor::LinkOut);
        todo.assign(parts.rbegin(), parts.rend());
    }
    std::vector<int> dirs; // folders walked into beneath root, owned here
    auto closeAll = [&] {
        for (int d : dirs)
            ::close(d);
        dirs.clear();
    };
    auto failWith = [&](int e) {
        closeAll();
        *err = e;
        return -1;
    };
    int links = 0;
    // Puts a link's text in place of the component that was the link.
    auto follow = [&](const QByteArray &text) {
        std::vector<QByteArray> parts;
        if (!split(text, &parts))
            return FolderDoor::LinkOut;
        if (++links > MaxLinks)
            return ELOOP;
        todo.insert(todo.end(), parts.rbegin(), parts.rend());
        return 0;
    };
    const bool followLast = !(flags & O_NOFOLLOW) && !((flags & O_CREAT) && (flags & O_EXCL));
    while (!todo.empty()) {
        const QByteArray part = todo.back();
        todo.pop_back();
        const int here = dirs.empty() ? root : dirs.back();
        if (part == "..") {
            if (dirs.empty())
                return failWith(FolderDoor::LinkOut);
            ::close(dirs.back());
            dirs.pop_back();
            continue;
        }
        if (!todo.empty()) {
            const int fd = ::openat(here, part.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                return failWith(errno);
            struct stat st {};
            if (::fstat(fd, &st) != 0) {
                const int e = errno;
                ::close(fd);
                return failWith(e);
            }
            if (S_ISLNK(st.st_mode)) {
                int e = 0;
                const QByteArray text = readLinkAt(fd, "", &e);
                ::close(fd);
                if (e != 0)
                    return failWith(e);
                if (const int bad = follow(text))
                    return failWith(bad);
                continue;
            }
            if (!S_ISDIR(st.st_mode)) {
                ::close(fd);
                return failWith(ENOTDIR);
            }
            dirs.push_back(fd);
            continue;
        }
        if (followLast) {
            struct stat st {};
            if (::fstatat(here, part.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                int e = 0;
                const QByteArray text = readLinkAt(here, part.constData(), &e);
                if (e != 0)
                    return failWith(e);
                if (const int bad = follow(text))
                    return failWith(bad);
                continue;
            }
        }
        // The last name: a link put there since the look above is refused, not followed.
        const int fd = ::openat(here, part.constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0)
            return failWith(errno);
        closeAll();
        return fd;
    }
    // The name ended at a folder ("", ".", "a/.."): that folder itself.
    const int here = dirs.empty() ? root : dirs.back();
    const int fd = ::openat(here, ".", (flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW)) | O_CLOEXEC, mode);
    if (fd < 0)
        return failWith(errno);
    closeAll();
    return fd;
}

int openByKernel(int root, const QByteArray &name, int flags, mode_t mode, int *err)
{
    struct open_how how {};
    how.flags = quint64(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const QByteArray path = name.isEmpty() ? QByteArray(".") : name;
    for (int attempt = 0;; ++attempt) {
        const long fd = ::syscall(SYS_openat2, root, path.constData(), &how, sizeof how);
        if (fd >= 0)
            return int(fd);
        const int e = errno;
        // A rename elsewhere in the folder during a ".." is retried, as the kernel asks.
        if ((e == EAGAIN || e == EINTR) && attempt < 8)
            continue;
        *err = e == EXDEV ? FolderDoor::LinkOut : e;
        return -1;
    }
}

// The last component of name and the rest before it; false when name has no last file name
// ("", ".", "..", a trailing "..").
bool splitLast(const QString &name, QString *parent, QByteArray *last)
{
    QString n = name;
    while (n.endsWith(QLatin1Char('/')))
        n.chop(1);
    const qsizetype slash = n.lastIndexOf(QLatin1Char('/'));
    *parent = slash < 0 ? QString() : n.left(slash);
    *last = QFile::encodeName(slash < 0 ? n : n.mid(slash + 1));
    return !last->isEmpty() && *last != "." && *last != "..";
}

QString joined(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return name;
    if (name.isEmpty())
        return folder;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// A new file of ours in dirfd, locked; see FolderDoor::createOwnFile.
int createOwnAt(int dirfd, const char *suffix, QByteArray *name, int *err)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = QFile::encodeName(saving::ownFileName(QRandomGenerator::global()->generate64(), suffix));
        const int fd = ::openat(dirfd, name->constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            *err = errno;
            return -1;
        }
        if (const int e = tryLock(fd, LOCK_EX, QFile::decodeName(*name)); e != 0) {
            if (e == EWOULDBLOCK || e == EINTR) {
                // A clean-up that found it unlocked in the instant before this lock holds it
                // now to remove it: another name is taken.
                ::close(fd);
                continue;
            }
            // The file system refuses locks: nothing may be left that no clean-up can tell.
            ::unlinkat(dirfd, name->constData(), 0);
            ::close(fd);
            *err = e;
            return -1;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        return fd;
    }
    *err = EEXIST;
    return -1;
}

void syncDir(int dirfd)
{
    // A descriptor opened only as a path cannot be synced: the folder is opened for it then.
    Fd own(::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (own.get() < 0)
        return;
    if (::fsync(own.get()) != 0) {
        const int err = errno;
        // The file is complete and in place; only durability after a power loss is weaker.
        if (err != EINVAL)
            qCWarning(lcShell) << "cannot sync folder" << realPathOf(dirfd) << osReason(err);
    }
}

} // namespace

FolderDoor::FolderDoor(const QString &folder, Walk walk) : m_walk(walk)
{
    m_folder = folder.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (m_folder.isEmpty()) {
        m_openError = ENOENT;
        return;
    }
    const QByteArray path = QFile::encodeName(m_folder);
    m_fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that may be searched but not listed is still a folder to write in.
    if (m_fd < 0 && errno == EACCES)
        m_fd = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        m_openError = errno;
    else
        m_real = realPathOf(m_fd);
}

FolderDoor::FolderDoor(int dirfd, const QString &name, const QString &folder, Walk walk) : m_walk(walk)
{
    m_folder = QDir::cleanPath(folder);
    const QByteArray last = QFile::encodeName(name);
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || last == "." || last == "..") {
        m_openError = EINVAL;
        return;
    }
    m_fd = ::openat(dirfd, last.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0 && errno == EACCES)
        m_fd = ::openat(dirfd, last.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0)
        m_openError = errno;
    else
        m_real = realPathOf(m_fd);
}

FolderDoor::~FolderDoor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FolderDoor::relativeOf(const QString &path, QString *name) const
{
    if (path.isEmpty() || m_folder.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QDir(m_folder).absoluteFilePath(path));
    for (const QString &root : {m_folder, m_real}) {
        if (root.isEmpty())
            continue;
        const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
        if (clean.startsWith(prefix) && clean.size() > prefix.size()) {
            *name = clean.mid(prefix.size());
            return true;
        }
    }
    return false;
}

QString FolderDoor::shown(const QString &name) const
{
    return QDir::toNativeSeparators(joined(m_folder, name));
}

QString FolderDoor::reason(int err) const
{
    if (err == LinkOut)
        return QStringLiteral("это символическая ссылка на файл вне папки %1").arg(QDir::toNativeSeparators(m_folder));
    return osReason(err);
}

QString FolderDoor::writeFailure(const QString &name, int err) const
{
    return QStringLiteral("Не удалось записать файл %1: %2").arg(shown(name), reason(err));
}

QString FolderDoor::readFailure(const QString &name, int err) const
{
    return QStringLiteral("Не удалось прочитать файл %1: %2").arg(shown(name), reason(err));
}

int FolderDoor::openBeneath(const QByteArray &name, int flags, mode_t mode, int *err) const
{
    if (m_fd < 0) {
        *err = m_openError;
        return -1;
    }
    if (m_walk == Walk::Kernel && g_kernelBeneath.load(std::memory_order_relaxed)) {
        const int fd = openByKernel(m_fd, name, flags, mode, err);
        if (fd >= 0 || *err != ENOSYS)
            return fd;
        g_kernelBeneath.store(false, std::memory_order_relaxed);
        qCInfo(lcShell) << "no openat2 here: project folders are walked by steps";
    }
    return openBySteps(m_fd, name, flags, mode, err);
}

int FolderDoor::open(const QString &name, int flags, mode_t mode, int *err) const
{
    int e = 0;
    const int fd = openBeneath(QFile::encodeName(name), flags, mode, &e);
    if (fd < 0 && err)
        *err = e;
    return fd;
}

int FolderDoor::openParent(const QString &name, QByteArray *last, int *err) const
{
    QString parent;
    if (!splitLast(name, &parent, last)) {
        *err = name.isEmpty() ? ENOENT : EISDIR;
        return -1;
    }
    const QByteArray dir = QFile::encodeName(parent);
    int fd = openBeneath(dir, O_RDONLY | O_DIRECTORY, 0, err);
    if (fd < 0 && *err == EACCES)
        fd = openBeneath(dir, O_PATH | O_DIRECTORY, 0, err);
    return fd;
}

int FolderDoor::openTarget(const QString &name, QByteArray *last, QString *resolved, struct stat *st, bool *exists,
                           int *err) const
{
    QString current = name;
    for (int links = 0; links <= MaxLinks; ++links) {
        Fd parent(openParent(current, last, err));
        if (parent.get() < 0)
            return -1;
        if (::fstatat(parent.get(), last->constData(), st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return failFd(err, errno);
            *exists = false;
        } else if (S_ISLNK(st->st_mode)) {
            int e = 0;
            const QByteArray text = readLinkAt(parent.get(), last->constData(), &e);
            if (e != 0)
                return failFd(err, e);
            if (text.startsWith('/'))
                return failFd(err, LinkOut);
            QString folder;
            QByteArray ignored;
            splitLast(current, &folder, &ignored);
            current = joined(folder, QFile::decodeName(text));
            continue;
        } else {
            *exists = true;
        }
        if (resolved) {
            const QString real = realPathOf(parent.get());
            const QString fileName = QFile::decodeName(*last);
            if (!m_real.isEmpty() && real == m_real)
                *resolved = fileName;
            else if (!m_real.isEmpty() && real.startsWith(m_real + QLatin1Char('/')))
                *resolved = joined(real.mid(m_real.size() + 1), fileName);
            else if (m_real == QStringLiteral("/") && real.startsWith(QLatin1Char('/')))
                *resolved = joined(real.mid(1), fileName);
            else
                *resolved = current; // no /proc: by the letters of the links followed
        }
        return parent.release();
    }
    *err = ELOOP;
    return -1;
}

int FolderDoor::createExclusive(const QString &name, mode_t mode, int *err) const
{
    int e = 0;
    QByteArray last;
    Fd parent(openParent(name, &last, &e));
    if (parent.get() < 0)
        return failFd(err, e);
    const int fd = ::openat(parent.get(), last.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && err)
        *err = errno;
    return fd;
}

int FolderDoor::createOwnFile(const QString &folderName, const char *suffix, QString *name, int *err,
                              int *folderFd) const
{
    int e = 0;
    Fd dir(openBeneath(QFile::encodeName(folderName), O_PATH | O_DIRECTORY, 0, &e));
    if (dir.get() < 0)
        return failFd(err, e);
    QByteArray own;
    const int fd = createOwnAt(dir.get(), suffix, &own, &e);
    if (fd < 0)
        return failFd(err, e);
    *name = joined(folderName, QFile::decodeName(own));
    if (folderFd)
        *folderFd = dir.release();
    return fd;
}

LockedFile FolderDoor::lock(const QString &name, int flags, mode_t mode) const
{
    int err = 0;
    const int fd = open(name, flags | O_NOFOLLOW | O_NONBLOCK, mode, &err);
    if (fd < 0) {
        LockedFile out;
        out.err = err;
        return out;
    }
    return lockOpened(fd, shown(name), [this, &name](struct stat *now) { return stat(name, now); });
}

bool FolderDoor::read(const QString &name, QByteArray *data, QString *error, qint64 maxSize) const
{
    int err = 0;
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    Fd fd(open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, &err));
    if (fd.get() < 0)
        return fail(error, readFailure(name, err));
    QString why;
    return saving::readWhole(fd.get(), maxSize, data, &why) ||
           fail(error, QStringLiteral("Не удалось прочитать файл %1: %2").arg(shown(name), why));
}

bool FolderDoor::write(const QString &name, const QByteArray &data, QString *error) const
{
    int err = 0;
    QByteArray last;
    QString resolved;
    struct stat old {};
    bool exists = false;
    Fd parent(openTarget(name, &last, &resolved, &old, &exists, &err));
    if (parent.get() < 0)
        return fail(error, writeFailure(name, err));
    auto refused = [&](const QString &why) {
        return fail(error, QStringLiteral("Не удалось записать файл %1: %2").arg(shown(name), why));
    };
    if (exists && !S_ISREG(old.st_mode))
        return refused(fileKindText(old.st_mode));

    QByteArray temp;
    Fd fd(createOwnAt(parent.get(), ".tmp", &temp, &err));
    if (fd.get() < 0)
        return fail(error, writeFailure(name, err));
    auto abandon = [&](int e) {
        // Removed while still locked, so no clean-up takes it for another's.
        ::unlinkat(parent.get(), temp.constData(), 0);
        return fail(error, writeFailure(name, e));
    };
    if (exists && ::fchmod(fd.get(), old.st_mode & 07777) != 0)
        return abandon(errno);
    // A new file takes the folder's readers: another user's program opens the project too.
    if (!exists)
        shareAsTheFolderAt(fd.get(), parent.get(), shown(name));
    if (!saving::writeAll(fd.get(), data.constData(), data.size(), &err))
        return abandon(err);
    WriteFaults *faults = services().get<WriteFaults>();
    if (faults && faults->failWrite(shown(name)))
        return abandon(ENOSPC);
    if (::fsync(fd.get()) != 0)
        return abandon(errno);
    struct stat written {};
    if (::fstat(fd.get(), &written) != 0)
        return abandon(errno);
    if (written.st_size != data.size()) {
        ::unlinkat(parent.get(), temp.constData(), 0);
        return refused(QStringLiteral("записано %1 байт из %2").arg(written.st_size).arg(data.size()));
    }
    // The descriptor keeps the temporary locked until it has its final name; a link put at
    // the name meanwhile is replaced by the rename, never followed.
    if (::renameat(parent.get(), temp.constData(), parent.get(), last.constData()) != 0)
        return abandon(errno);
    // close(2) reports what only close reports on some file systems; the file is in place by
    // now, so that is logged.
    if (::close(fd.release()) != 0)
        qCWarning(lcShell) << "closing" << shown(name) << osReason(errno);
    syncDir(parent.get());
    if (WriteObserver *observer = services().get<WriteObserver>())
        observer->fileWritten(joined(m_real.isEmpty() ? m_folder : m_real, resolved));
    return true;
}

bool FolderDoor::resolve(const QString &name, QString *resolved, int *err) const
{
    int e = 0;
    QByteArray last;
    struct stat st {};
    bool exists = false;
    Fd parent(openTarget(name, &last, resolved, &st, &exists, &e));
    return parent.get() >= 0 || failErr(err, e);
}

bool FolderDoor::betweenParents(const QString &from, const QString &to, int *err,
                                int (*call)(int, const char *, int, const char *)) const
{
    int e = 0;
    QByteArray a;
    QByteArray b;
    Fd pa(openParent(from, &a, &e));
    if (pa.get() < 0)
        return failErr(err, e);
    Fd pb(openParent(to, &b, &e));
    if (pb.get() < 0)
        return failErr(err, e);
    return call(pa.get(), a.constData(), pb.get(), b.constData()) == 0 || failErr(err, errno);
}

bool FolderDoor::rename(const QString &from, const QString &to, int *err) const
{
    return moveTo(from, *this, to, err);
}

bool FolderDoor::moveTo(const QString &from, const FolderDoor &other, const QString &to, int *err) const
{
    int e = 0;
    QByteArray a;
    QByteArray b;
    Fd pa(openParent(from, &a, &e));
    if (pa.get() < 0)
        return failErr(err, e);
    Fd pb(other.openParent(to, &b, &e));
    if (pb.get() < 0)
        return failErr(err, e);
    return ::renameat(pa.get(), a.constData(), pb.get(), b.constData()) == 0 || failErr(err, errno);
}

bool FolderDoor::link(const QString &from, const QString &to, int *err) const
{
    return betweenParents(from, to, err,
                          [](int pa, const char *a, int pb, const char *b) { return ::linkat(pa, a, pb, b, 0); });
}

bool FolderDoor::remove(const QString &name, int *err) const
{
    int e = 0;
    QByteArray last;
    Fd parent(openParent(name, &last, &e));
    if (parent.get() < 0)
        return failErr(err, e);
    return ::unlinkat(parent.get(), last.constData(), 0) == 0 || failErr(err, errno);
}

bool FolderDoor::removeFolder(const QString &name, int *err) const
{
    int e = 0;
    QByteArray last;
    Fd parent(openParent(name, &last, &e));
    if (parent.get() < 0)
        return failErr(err, e);
    return ::unlinkat(parent.get(), last.constData(), AT_REMOVEDIR) == 0 || failErr(err, errno);
}

bool FolderDoor::makeFolder(const QString &name, mode_t mode, int *err) const
{
    int e = 0;
    QByteArray last;
    Fd parent(openParent(name, &last, &e));
    if (parent.get() < 0)
        return failErr(err, e);
    return ::mkdirat(parent.get(), last.constData(), mode) == 0 || failErr(err, errno);
}

bool FolderDoor::makeFolders(const QString &name, int *err, bool *made) const
{
    if (made)
        *made = false;
    if (name.startsWith(QLatin1Char('/')))
        return failErr(err, LinkOut);
    QStringList parts;
    for (const QString &part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // Back by the letters only as far as the folder itself.
            if (parts.isEmpty())
                return failErr(err, LinkOut);
            parts.removeLast();
            continue;
        }
        parts << part;
        const QString path = parts.join(QLatin1Char('/'));
        int e = 0;
        if (makeFolder(path, 0777, &e)) {
            if (made)
                *made = true;
            continue;
        }
        if (made)
            *made = false;
        if (e != EEXIST)
            return failErr(err, e);
        // Something stands there: a folder, or a link in the folder to one, is that folder.
        Fd there(open(path, O_PATH | O_DIRECTORY, 0, &e));
        if (there.get() < 0)
            return failErr(err, e);
    }
    return true;
}

bool FolderDoor::stat(const QString &name, struct stat *st, int *err, bool follow) const
{
    int e = 0;
    if (follow) {
        Fd fd(open(name, O_PATH, 0, &e));
        if (fd.get() < 0)
            return failErr(err, e);
        return ::fstat(fd.get(), st) == 0 || failErr(err, errno);
    }
    QByteArray last;
    Fd parent(openParent(name, &last, &e));
    if (parent.get() < 0) {
        // The folder itself, or a name ending at one.
        if (e != ENOENT && e != EISDIR)
            return failErr(err, e);
        Fd fd(open(name, O_PATH | O_DIRECTORY, 0, &e));
        if (fd.get() < 0)
            return failErr(err, e);
        return ::fstat(fd.get(), st) == 0 || failErr(err, errno);
    }
    return ::fstatat(parent.get(), last.constData(), st, AT_SYMLINK_NOFOLLOW) == 0 || failErr(err, errno);
}

bool FolderDoor::exists(const QString &name) const
{
    struct stat st {};
    return !name.isEmpty() && stat(name, &st);
}

bool FolderDoor::list(const QString &folderName, QStringList *names, int *err) const
{
    int e = 0;
    const int fd = open(folderName, O_RDONLY | O_DIRECTORY, 0, &e);
    if (fd < 0)
        return failErr(err, e);
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        e = errno;
        ::close(fd);
        return failErr(err, e);
    }
    names->clear();
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
            names->append(QFile::decodeName(entry->d_name));
        errno = 0;
    }
    e = errno;
    ::closedir(dir);
    names->sort();
    return e == 0 || failErr(err, e);
}

bool FolderDoor::sync(const QString &folderName, int *err) const
{
    int e = 0;
    Fd fd(open(folderName, O_RDONLY | O_DIRECTORY, 0, &e));
    if (fd.get() < 0)
        return failErr(err, e);
    return ::fsync(fd.get()) == 0 || errno == EINVAL || failErr(err, errno);
}

namespace {

// The name beneath realFolder (the project's folder, links resolved) of a path that reaches it
// another way: the nearest folder on the path whose real place is the project's folder or one in
// it, and the rest of the path by its letters, which the door resolves. False when no folder on
// the path is.
bool nameThroughLinks(const QString &absolute, const QString &realFolder, QString *name)
{
    QString head = QDir::cleanPath(absolute);
    QString rest;
    for (qsizetype slash = head.lastIndexOf(QLatin1Char('/')); slash > 0; slash = head.lastIndexOf(QLatin1Char('/'))) {
        rest = rest.isEmpty() ? head.mid(slash + 1) : head.mid(slash + 1) + QLatin1Char('/') + rest;
        head.truncate(slash);
        const QString real = QFileInfo(head).canonicalFilePath();
        if (real == realFolder) {
            *name = rest;
            return true;
        }
        if (real.startsWith(realFolder + QLatin1Char('/'))) {
            *name = real.mid(realFolder.size() + 1) + QLatin1Char('/') + rest;
            return true;
        }
    }
    return false;
}

} // namespace

std::unique_ptr<FolderDoor> projectDoor(const QString &path, QString *name)
{
    const QString folder = services().project().projectDir;
    if (folder.isEmpty() || path.isEmpty() || path.startsWith(QLatin1Char(':')))
        return nullptr;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    auto door = std::make_unique<FolderDoor>(folder);
    if (door->relativeOf(absolute, name))
        return door;
    // Reached another way (a link to the project's folder or to one in it, another spelling):
    // still the project's file, and reached only through its door.
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    if (realFolder.isEmpty() || !nameThroughLinks(absolute, realFolder, name))
        return nullptr;
    return std::make_unique<FolderDoor>(realFolder);
}

bool readProjectFile(const QString &path, QByteArray *data, QString *error, qint64 maxSize)
{
    if (QString name; const auto door = projectDoor(path, &name))
        return door->read(name, data, error, maxSize);
    return readRegularFile(path, data, error, maxSize);
}

bool writeProjectFile(const QString &path, const QByteArray &data, QString *error)
{
    // writeFileAtomically stages the write, or takes the project's door itself.
    return writeFileAtomically(path, data, error);
}

bool makeProjectFolders(const QString &path, QString *error)
{
    if (QString name; const auto door = projectDoor(path, &name)) {
        int err = 0;
        return door->makeFolders(name, &err) ||
               fail(error, QStringLiteral("Не удалось создать папку %1: %2").arg(door->shown(name), door->reason(err)));
    }
    // The project folder itself is the user's, as is any folder outside it.
    return QDir().mkpath(path) ||
           fail(error, QStringLiteral("Не удалось создать папку %1").arg(QDir::toNativeSeparators(path)));
}

bool removeProjectFile(const QString &path)
{
    QString name;
    if (const auto door = projectDoor(path, &name)) {
        int err = 0;
        if (door->remove(name, &err))
            return true;
        if (err != ENOENT)
            qCInfo(lcShell).noquote() << "not removed:" << door->shown(name) << door->reason(err);
        return false;
    }
    return QFile::remove(path);
}

} // namespace classlib
