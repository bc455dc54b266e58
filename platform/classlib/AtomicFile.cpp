#include "AtomicFile.h"

#include "FolderDoor.h"
#include "Log.h"
#include "Services.h"
#include "SystemFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <pwd.h>
#include <sys/file.h>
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

// The door of the project folder this thread recovers, commits or stages in: every file of the
// save beneath it (its record, temporaries, second names, the note, and the renames, links and
// removals of them) is reached through it, so a link planted in the folder never leads a write,
// read or removal out of it.
thread_local const FolderDoor *t_door = nullptr;

class DoorScope {
public:
    explicit DoorScope(const FolderDoor *door) : m_outer(t_door) { t_door = door; }
    ~DoorScope() { t_door = m_outer; }
    DoorScope(const DoorScope &) = delete;
    DoorScope &operator=(const DoorScope &) = delete;

private:
    const FolderDoor *m_outer;
};

// The name of path beneath this thread's door; false when there is none or path is not beneath it.
bool doorName(const QString &path, QString *name)
{
    return t_door && t_door->isOpen() && t_door->relativeOf(path, name) && !name->isEmpty();
}

// open(2) of a file of the save, beneath the door where there is one.
int openFile(const QString &path, int flags, mode_t mode = 0)
{
    if (QString name; doorName(path, &name)) {
        int err = 0;
        const int fd = t_door->open(name, flags, mode, &err);
        if (fd < 0)
            errno = err == FolderDoor::LinkOut ? ELOOP : err;
        return fd;
    }
    return ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, mode);
}

// unlink(2) of a file of the save, beneath the door where there is one: the name itself, never
// what a link at it names.
int unlinkFile(const QString &path)
{
    if (QString name; doorName(path, &name)) {
        int err = 0;
        if (t_door->remove(name, &err))
            return 0;
        errno = err == FolderDoor::LinkOut ? ELOOP : err;
        return -1;
    }
    return ::unlink(QFile::encodeName(path).constData());
}

// rename(2) of a file of the save, beneath the door where both names are.
int renamePath(const QString &from, const QString &to)
{
    if (QString a, b; doorName(from, &a) && doorName(to, &b)) {
        int err = 0;
        if (t_door->rename(a, b, &err))
            return 0;
        errno = err == FolderDoor::LinkOut ? ELOOP : err;
        return -1;
    }
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData());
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

// This system's own files in a project folder: ".ulv", 16 hexadecimal digits and the suffix.
QString ownFileName(quint64 id, const char *suffix)
{
    return QStringLiteral(".ulv%1%2").arg(id, 16, 16, QLatin1Char('0')).arg(QLatin1String(suffix));
}

bool ownName(const QString &name, const char *suffix)
{
    static const QRegularExpression hex(QStringLiteral("^\\.ulv[0-9a-f]{16}$"));
    return name.endsWith(QLatin1String(suffix)) && hex.match(name.chopped(qsizetype(std::strlen(suffix)))).hasMatch();
}

// A new file of ours beside target (so a rename stays in one file system), created new and
// held with an exclusive flock(2) for as long as *fd stays open: that lock is how another
// process tells a file being written from one whose writer is gone. Its name does not grow
// with the target's: a target whose name is at the file system's limit is still written.
int createOwnFile(const QString &folder, const char *suffix, QString *path, int *err)
{
    // The folder itself is the door's "" (relativeOf names only what lies beneath it).
    if (QString name; t_door && t_door->isOpen() &&
                      (QDir::cleanPath(folder) == t_door->folder() || t_door->relativeOf(folder, &name))) {
        QString own;
        const int fd = t_door->createOwnFile(name, suffix, &own, err);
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

int createTemporary(const QString &target, QString *tempPath, int *err)
{
    return createOwnFile(QFileInfo(target).absolutePath(), ".tmp", tempPath, err);
}

void syncFolder(const QString &folder)
{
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
                    const QByteArray &data, QString *temp, int *lockFd, QString *error)
{
    const QString shown = QDir::toNativeSeparators(path);
    int err = 0;
    Fd fd(createTemporary(target, temp, &err));
    if (fd.get() < 0)
        return fail(error, writeFailure(shown, osReason(err)));
    const QByteArray tempName = QFile::encodeName(*temp);
    auto abandon = [&](const QString &why) {
        // Removed while still locked, so no clean-up takes it for another's.
        ::unlink(tempName.constData());
        if (fd.get() >= 0)
            fd.close();
        temp->clear();
        return fail(error, writeFailure(shown, why));
    };

    // The old file's group and permissions carry over (the new one gets 0666 less the umask),
    // so whoever could read it reads the new one, and its temporary; a group this user is not
    // in stays the user's.
    if (exists && old.st_gid != ::getegid() && ::fchown(fd.get(), uid_t(-1), old.st_gid) != 0) {
        const int err = errno;
        qCInfo(lcShell).noquote() << "new file keeps its group:" << shown << osReason(err);
    }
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

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

bool there(const QString &path, struct stat *st = nullptr)
{
    struct stat local {};
    if (QString name; doorName(path, &name))
        return t_door->stat(name, st ? st : &local);
    return ::lstat(encoded(path).constData(), st ? st : &local) == 0;
}

// No project file is larger: a record that says otherwise, or names a temporary that is, lies.
constexpr qint64 MaxProjectFile = qint64(1) << 30;
// Nor does a save write more files, or more bytes in all: what one record may make an opening
// read (about ten seconds of digests at most) is bounded before any temporary is read.
constexpr qsizetype MaxRecordEntries = 10000;
constexpr qint64 MaxRecordBytes = qint64(1) << 30;

QByteArray digestOf(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}
// The SHA-256 of an open file, read to its end in pieces; false on a read error or once more
// than limit bytes have been read (a file grown past what it may be is not read whole).
bool hashOpenFile(int fd, qint64 limit, qint64 *total, QByteArray *digest)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char chunk[65536];
    *total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        *total += n;
        if (*total > limit)
            return false;
        hash.addData(QByteArrayView(chunk, n));
    }
    *digest = hash.result();
    return true;
}

// Whether path is a regular file of exactly size bytes with this digest: a temporary is whole,
// or a target already holds the new text. Read in pieces: a record may name a file of any
// size, and none is ever read whole into memory.
bool holds(const QString &path, qint64 size, const QByteArray &digest)
{
    Fd fd(openFile(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != size)
        return false;
    if (WriteFaults *faults = services().get<WriteFaults>())
        faults->checking(path);
    qint64 total = 0;
    QByteArray read;
    return hashOpenFile(fd.get(), size, &total, &read) && total == size && read.toHex() == digest;
}

// The size and digest of a regular file, read in pieces.
bool digestOfFile(const QString &path, qint64 *size, QByteArray *digest)
{
    Fd fd(openFile(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MaxProjectFile)
        return false;
    return hashOpenFile(fd.get(), std::numeric_limits<qint64>::max(), size, digest);
}

bool sameBytes(const QString &a, const QString &b)
{
    qint64 sizeA = 0, sizeB = 0;
    QByteArray digestA, digestB;
    return digestOfFile(a, &sizeA, &digestA) && digestOfFile(b, &sizeB, &digestB) && sizeA == sizeB &&
           digestA == digestB;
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

// One file of a commit as its record names it. kept: the old file's second name, empty when
// there was no old file.
struct CommitEntry {
    QString target;
    QString temp;
    QString kept;
    qint64 size = 0;
    QByteArray digest;
};

const QByteArray RecordHeader = QByteArrayLiteral("ulvenor-commit 1");
const QByteArray NoPath = QByteArrayLiteral("*"); // percent-encoding never yields it

QByteArray recordText(const QString &folder, const QList<CommitEntry> &entries)
{
    const QDir dir(folder);
    auto path = [&dir](const QString &p) {
        return p.isEmpty() ? NoPath : encoded(dir.relativeFilePath(p)).toPercentEncoding("/");
    };
    QByteArray out = RecordHeader + '\n';
    for (const CommitEntry &e : entries)
        out += "file " + path(e.target) + ' ' + path(e.temp) + ' ' + path(e.kept) + ' ' + QByteArray::number(e.size) +
               ' ' + e.digest + '\n';
    out += "end " + QByteArray::number(entries.size()) + '\n';
    return out;
}

// A path as a record may name it: relative to the record's folder and inside it, no step up.
bool insidePath(const QString &rel)
{
    if (rel.isEmpty() || rel.startsWith(QLatin1Char('/')) || rel.contains(QChar(0)))
        return false;
    for (const QString &part : rel.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

QString folderOf(const QString &rel)
{
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : rel.left(slash);
}

QString nameOf(const QString &rel)
{
    return rel.mid(rel.lastIndexOf(QLatin1Char('/')) + 1);
}

// A record is whole when it ends with the count of its files; anything else is refused whole.
// A record names only this system's files of its own folder tree: each target by a path
// relative to the folder it lies in, its temporary and old file's second name beside it under
// this system's names. *why says what is wrong with one that does not.
bool parseRecord(const QString &folder, const QByteArray &text, QList<CommitEntry> *entries, QString *why)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 3 || lines.first() != RecordHeader || !lines.last().isEmpty() ||
        !lines.at(lines.size() - 2).startsWith("end "))
        return fail(why, QStringLiteral("запись неполна"));
    if (lines.size() - 3 > MaxRecordEntries)
        return fail(why, QStringLiteral("в записи больше %1 файлов").arg(MaxRecordEntries));
    const QDir dir(folder);
    QSet<QString> seen;
    qint64 total = 0;
    for (qsizetype i = 1; i + 2 < lines.size(); ++i) {
        const QList<QByteArray> f = lines.at(i).split(' ');
        QString rel[3];
        for (int k = 0; k < 3; ++k)
            if (f.value(k + 1) != NoPath)
                rel[k] = QFile::decodeName(QByteArray::fromPercentEncoding(f.value(k + 1)));
        bool sized = false;
        CommitEntry e{QString(), QString(), QString(), f.value(4).toLongLong(&sized), f.value(5)};
        static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{64}$"));
        if (f.size() != 6 || f.first() != "file" || !sized || e.size < 0 ||
            !digest.match(QString::fromLatin1(e.digest)).hasMatch() || rel[0].isEmpty() || rel[1].isEmpty())
            return fail(why, QStringLiteral("строка %1 не читается").arg(i + 1));
        for (const QString &r : rel)
            if (!r.isEmpty() && !insidePath(r))
                return fail(why, QStringLiteral("путь %1 ведет за пределы папки").arg(r));
        if (nameOf(rel[0]).startsWith(QLatin1String(".ulv")) || !ownName(nameOf(rel[1]), ".tmp") ||
            folderOf(rel[1]) != folderOf(rel[0]) ||
            (!rel[2].isEmpty() && (!ownName(nameOf(rel[2]), ".old") || folderOf(rel[2]) != folderOf(rel[0]))))
            return fail(why, QStringLiteral("строка %1 называет не файлы проекта и сохранения").arg(i + 1));
        if (e.size > MaxProjectFile)
            return fail(why, QStringLiteral("файл %1 больше %2 байт").arg(rel[0]).arg(MaxProjectFile));
        total += e.size;
        if (total > MaxRecordBytes)
            return fail(why, QStringLiteral("файлы записи больше %1 байт вместе").arg(MaxRecordBytes));
        for (const QString &r : rel)
            if (!r.isEmpty() && (seen.contains(r) || (seen.insert(r), false)))
                return fail(why, QStringLiteral("файл %1 назван дважды").arg(r));
        e.target = dir.filePath(rel[0]);
        e.temp = dir.filePath(rel[1]);
        e.kept = rel[2].isEmpty() ? QString() : dir.filePath(rel[2]);
        entries->append(e);
    }
    if (lines.at(lines.size() - 2) != "end " + QByteArray::number(entries->size()))
        return fail(why, QStringLiteral("запись неполна"));
    return true;
}

// What a record names, as it is on disk now: every folder reached from the record's own folder
// without a link, every target, temporary and second name a regular file or nothing, and no
// temporary larger than its file. *why names the first thing that is not so.
bool namesOnlyOwnFiles(const QString &root, const QList<CommitEntry> &entries, QString *why)
{
    for (const CommitEntry &e : entries) {
        const QString folder = QFileInfo(e.target).absolutePath();
        if (QFileInfo(folder).canonicalFilePath() != folder)
            return fail(why, QStringLiteral("папка %1 не найдена или ведет за пределы папки %2")
                                 .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(root)));
        for (const QString &path : {e.target, e.temp, e.kept}) {
            struct stat st {};
            if (path.isEmpty() || !there(path, &st))
                continue;
            if (!S_ISREG(st.st_mode))
                return fail(why,
                            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), fileKindText(st.st_mode)));
            if (path == e.temp && st.st_size > e.size)
                return fail(why, QStringLiteral("временный файл %1 больше записанного размера (%2 байт вместо %3)")
                                     .arg(QDir::toNativeSeparators(path))
                                     .arg(st.st_size)
                                     .arg(e.size));
        }
    }
    return true;
}

void syncFolders(const QList<CommitEntry> &entries, const QString &also)
{
    QStringList folders{also};
    for (const CommitEntry &e : entries)
        if (const QString f = QFileInfo(e.target).absolutePath(); !folders.contains(f))
            folders.append(f);
    for (const QString &f : std::as_const(folders))
        syncFolder(f);
}

// Whoever may read the old files opens the project next and must read the record to finish or
// undo its save: it gets their group and their read permissions (the folder's where there is no
// old file), whatever this process's umask. A group this user is not in is left as it is.
void shareAsTheOldFiles(int fd, const QString &folder, const QList<CommitEntry> &entries)
{
    mode_t readers = 0;
    gid_t group = gid_t(-1);
    for (const CommitEntry &e : entries) {
        struct stat st {};
        if (!e.kept.isEmpty() && ::stat(encoded(e.target).constData(), &st) == 0) {
            readers |= st.st_mode & (S_IRGRP | S_IROTH);
            if (group == gid_t(-1))
                group = st.st_gid;
        }
    }
    if (struct stat st{}; group == gid_t(-1) && ::stat(encoded(folder).constData(), &st) == 0) {
        readers = st.st_mode & (S_IRGRP | S_IROTH);
        group = st.st_gid;
    }
    if (group != gid_t(-1) && ::fchown(fd, uid_t(-1), group) != 0) {
        const int err = errno;
        qCInfo(lcShell).noquote() << "commit record keeps its group:" << folder << osReason(err);
    }
    if (::fchmod(fd, S_IRUSR | S_IWUSR | readers) != 0) {
        const int err = errno;
        qCWarning(lcShell).noquote() << "commit record's permissions not set:" << folder << osReason(err);
    }
}

// The record of a commit about to start, whole or not at all (written beside, synced, renamed
// and the folder synced). *fd keeps it locked while its writer is at work on it.
bool writeRecord(const QString &folder, const QList<CommitEntry> &entries, QString *record, int *fd, QString *error)
{
    // The temporaries' names must be on disk before a record names them.
    syncFolders(entries, folder);
    const QByteArray text = recordText(folder, entries);
    QString temp;
    int err = 0;
    const int f = createOwnFile(folder, ".tmp", &temp, &err);
    if (f < 0)
        return fail(error, QStringLiteral("Не удалось создать запись сохранения в папке %1: %2")
                               .arg(QDir::toNativeSeparators(folder), osReason(err)));
    *record = temp.chopped(4) + QStringLiteral(".commit");
    shareAsTheOldFiles(f, folder, entries);
    if (!writeAll(f, text.constData(), text.size(), &err) || (::fsync(f) != 0 && (err = errno)) ||
        renamePath(temp, *record) != 0) {
        if (err == 0)
            err = errno;
        unlinkFile(temp);
        ::close(f);
        return fail(error, writeFailure(QDir::toNativeSeparators(*record), osReason(err)));
    }
    syncFolder(folder);
    *fd = f;
    return true;
}

// Where no hard link may be made (a file system without them, an old file of another owner
// under protected hard links, a link count at its limit), a rename could still replace the file.
bool linkRefused(int err)
{
    return err == EPERM || err == EMLINK || err == EXDEV || err == ENOTSUP || err == EOPNOTSUPP;
}

// The old file's bytes and permissions under its second name, by a copy: written in a temporary
// of our own, synced, and only then given the name, so a second name always holds the whole file.
bool copyOldFile(const QString &target, const QString &kept, int *err)
{
    Fd in(openFile(target, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0) {
        *err = errno;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *err = EINVAL;
        return false;
    }
    QString temp;
    Fd out(createOwnFile(QFileInfo(kept).absolutePath(), ".tmp", &temp, err));
    if (out.get() < 0)
        return false;
    auto abandon = [&](int e) {
        *err = e;
        unlinkFile(temp);
        return false;
    };
    // Readable by whoever could read the old file: its group (where this user is in it) too.
    if (st.st_gid != ::getegid() && ::fchown(out.get(), uid_t(-1), st.st_gid) != 0) {
        const int e = errno;
        qCInfo(lcShell).noquote() << "old file's copy keeps its group:" << kept << osReason(e);
    }
    if (::fchmod(out.get(), st.st_mode & 07777) != 0)
        return abandon(errno);
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(in.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return abandon(errno);
        if (n == 0)
            break;
        if (!writeAll(out.get(), chunk, n, err))
            return abandon(*err);
    }
    if (::fsync(out.get()) != 0)
        return abandon(errno);
    // Renamed while still locked: no clean-up takes the copy for a writer's that is gone.
    if (renamePath(temp, kept) != 0)
        return abandon(errno);
    syncFolder(QFileInfo(kept).absolutePath());
    return true;
}

// Every old file gets a second name beside it, so it can be put back until the commit is
// done: a hard link, or a copy where the link is refused. A file that cannot be kept either
// way (an unchangeable or unreadable one) stops the commit before any rename.
bool keepOldFiles(const QList<CommitEntry> &entries, QString *why)
{
    for (const CommitEntry &e : entries) {
        if (e.kept.isEmpty() || there(e.kept) || !there(e.temp))
            continue;
        struct stat st {};
        if (!there(e.target, &st))
            continue; // gone meanwhile: nothing to keep
        if (!S_ISREG(st.st_mode))
            return fail(why, writeFailure(QDir::toNativeSeparators(e.target), notRegular(st.st_mode)));
        WriteFaults *faults = services().get<WriteFaults>();
        int err = faults ? faults->failLink(e.target) : 0;
        if (QString from, to; err == 0 && doorName(e.target, &from) && doorName(e.kept, &to)) {
            // The old file itself, never what a link at its name names.
            if (!t_door->link(from, to, &err) && err == FolderDoor::LinkOut)
                err = ELOOP;
        } else if (err == 0 && ::link(encoded(e.target).constData(), encoded(e.kept).constData()) != 0) {
            err = errno;
        }
        if (err != 0 && linkRefused(err)) {
            qCInfo(lcShell).noquote() << "old file kept by a copy, no hard link:" << e.target << osReason(err);
            err = 0;
            if (!copyOldFile(e.target, e.kept, &err))
                return fail(why, writeFailure(QDir::toNativeSeparators(e.target), osReason(err)));
        }
        if (err != 0)
            return fail(why, writeFailure(QDir::toNativeSeparators(e.target), osReason(err)));
    }
    return true;
}

// Every target as it was before the commit: a replaced file's old one renamed back, a file
// that did not exist before removed, the temporaries and second names removed. Only the first
// `tried` files can have been put in place. False with *why naming what could not be put back;
// nothing is removed then.
bool putBack(const QList<CommitEntry> &entries, qsizetype tried, QString *why)
{
    QStringList failures;
    for (qsizetype i = tried - 1; i >= 0; --i) {
        const CommitEntry &e = entries.at(i);
        struct stat kept {
        }, now{};
        if (!e.kept.isEmpty() && there(e.kept, &kept)) {
            // Not replaced yet: the second name is the file itself, or a copy of what is there
            // that the new file is not.
            if (there(e.target, &now) &&
                ((now.st_ino == kept.st_ino && now.st_dev == kept.st_dev) ||
                 (S_ISREG(now.st_mode) && !holds(e.target, e.size, e.digest) && sameBytes(e.target, e.kept))))
                continue;
            int err = 0;
            if (!renameFile(e.kept, e.target, &err))
                failures << QStringLiteral("Прежний файл %1 не удалось вернуть: %2")
                                .arg(QDir::toNativeSeparators(e.target), osReason(err));
            else
                tellWritten(e.target);
        } else if (e.kept.isEmpty() && !there(e.temp) && holds(e.target, e.size, e.digest)) {
            if (removeFile(e.target) != 0) {
                const int err = errno;
                failures << QStringLiteral("Новый файл %1 не удалось удалить: %2")
                                .arg(QDir::toNativeSeparators(e.target), osReason(err));
            } else
                tellWritten(e.target);
        }
    }
    if (!failures.isEmpty())
        return fail(why, failures.join(QLatin1Char('\n')));
    for (const CommitEntry &e : entries) {
        unlinkFile(e.temp);
        if (!e.kept.isEmpty())
            unlinkFile(e.kept);
    }
    return true;
}

void dropRecord(const QList<CommitEntry> &entries, const QString &record)
{
    const QString folder = QFileInfo(record).absolutePath();
    syncFolders(entries, folder);
    // A record that stays is met again at the next opening, which finds its files done.
    if (removeFile(record) != 0) {
        const int err = errno;
        qCWarning(lcShell).noquote() << "commit record not removed:" << record << osReason(err);
    }
    syncFolder(folder);
}

enum class CommitOutcome { Done, PutBack, Mixed };

// Every file of a recorded commit put in place, then the old files' second names and the
// record removed; when one cannot be put in place, every old file is put back. Mixed when
// that fails too: the record and every file it names stay for the next opening.
CommitOutcome runCommit(const QList<CommitEntry> &entries, const QString &record, QString *error)
{
    QString why;
    bool placed = keepOldFiles(entries, &why);
    qsizetype tried = 0;
    for (; placed && tried < entries.size(); ++tried) {
        const CommitEntry &e = entries.at(tried);
        // Put in place before an interruption only when its place holds it: a temporary that
        // went missing otherwise (removed by someone else) cannot be taken for done.
        if (!there(e.temp) && holds(e.target, e.size, e.digest))
            continue;
        if (!there(e.temp)) {
            why = writeFailure(QDir::toNativeSeparators(e.target),
                               QStringLiteral("временный файл %1 пропал").arg(QDir::toNativeSeparators(e.temp)));
            placed = false;
            break;
        }
        int err = 0;
        if (!renameFile(e.temp, e.target, &err)) {
            why = writeFailure(QDir::toNativeSeparators(e.target), osReason(err));
            placed = false;
            break;
        }
        tellWritten(e.target);
    }
    if (placed) {
        syncFolders(entries, QFileInfo(record).absolutePath());
        bool keptGone = true;
        for (const CommitEntry &e : entries) {
            if (e.kept.isEmpty() || removeFile(e.kept) == 0)
                continue;
            if (const int err = errno; err != ENOENT) {
                qCWarning(lcShell).noquote() << "old file's second name not removed:" << e.kept << osReason(err);
                keptGone = false;
            }
        }
        // A second name left stays named by the record, which the next opening finds done and
        // finishes: an old copy no record names may be the only copy of a file (a record removed
        // by hand), so nothing ever removes one.
        if (keptGone)
            dropRecord(entries, record);
        else
            syncFolder(QFileInfo(record).absolutePath());
        return CommitOutcome::Done;
    }
    QString notBack;
    if (!putBack(entries, tried, &notBack)) {
        qCWarning(lcShell).noquote() << "commit neither done nor put back:" << why << notBack;
        fail(error, why + QLatin1Char('\n') + notBack);
        return CommitOutcome::Mixed;
    }
    dropRecord(entries, record);
    fail(error, why);
    return CommitOutcome::PutBack;
}

// One recovery or commit of a folder at a time, across processes: an exclusive flock(2) on the
// folder itself, so no file is made for it and a folder that cannot be written takes it too.
// Another holder is waited for, up to waitMs (no bound when negative) or until stop says so.
class FolderLock {
public:
    FolderLock(const QString &folder, int waitMs, const std::function<bool()> &stop = {})
        : m_fd(::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd.get() < 0)
            return; // nothing there to list or change either
        QDeadlineTimer deadline(waitMs);
        for (;;) {
            const int err = tryLock(m_fd.get(), LOCK_EX, folder);
            if (err == 0)
                return;
            if (err == EWOULDBLOCK && stop && stop()) {
                m_busy = true;
                return;
            }
            if (WriteFaults *faults = services().get<WriteFaults>();
                faults && err == EWOULDBLOCK && faults->stopWaiting(folder)) {
                m_busy = true;
                return;
            }
            if (err != EWOULDBLOCK && err != EINTR) {
                // A file system without flock: one opener at a time cannot be had there, so
                // nothing of a cut save may be touched.
                qCWarning(lcShell).noquote() << "folder not locked for recovery:" << folder << osReason(err);
                m_refused = err;
                return;
            }
            if (deadline.hasExpired()) {
                m_busy = true;
                return;
            }
            const struct timespec pause {
                0, 20 * 1000 * 1000
            };
            ::nanosleep(&pause, nullptr);
        }
    }
    bool busy() const { return m_busy; }
    // The error number of a file system that refuses the lock, 0 when it was taken.
    int refused() const { return m_refused; }

private:
    Fd m_fd;
    bool m_busy = false;
    int m_refused = 0;
};

QString busyText(const QString &folder)
{
    return QStringLiteral("Папку проекта %1 сейчас сохраняет или восстанавливает другая программа: прерванные "
                          "сохранения не проверены, файлы оставлены как есть. Откройте проект позже.")
        .arg(QDir::toNativeSeparators(folder));
}

// Where the file system refuses the folder's lock: a cut save is seen and told, never touched.
QString unlockableText(const QString &folder, int err)
{
    return QStringLiteral("Последнее сохранение проекта было прервано, и ни завершить, ни отменить его нельзя: "
                          "файловая система не дает заблокировать папку %1 (%2), и другая программа может "
                          "работать с ней в это же время. Файлы проекта оставлены как есть, часть из них может быть "
                          "новой, часть прежней.")
        .arg(QDir::toNativeSeparators(folder), osReason(err));
}

QString unwritableText(const QString &folder)
{
    return QStringLiteral("Последнее сохранение проекта было прервано, и ни завершить, ни отменить его нельзя без "
                          "права записи в папку %1: файлы проекта оставлены как есть, часть из них может быть новой, "
                          "часть прежней. Откройте проект с правом записи в эту папку, чтобы сохранение было "
                          "завершено или отменено.")
        .arg(QDir::toNativeSeparators(folder));
}

// Whether this program may make and remove files in folder. Asked of the file system as this
// process's file access goes, not guessed from the mode bits: a read-only mount says no too.
bool mayWrite(const QString &folder)
{
    return ::faccessat(AT_FDCWD, encoded(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

// ", владелец <user>" of a file, empty when it cannot be told.
QString ownerText(const QString &path)
{
    struct stat st {};
    if (!there(path, &st))
        return QString();
    struct passwd pw {};
    struct passwd *found = nullptr;
    char buffer[1024];
    const QString name = ::getpwuid_r(st.st_uid, &pw, buffer, sizeof buffer, &found) == 0 && found
                             ? QString::fromLocal8Bit(found->pw_name)
                             : QString::number(st.st_uid);
    return QStringLiteral(", владелец %1").arg(name);
}

QString damagedText(const QString &record, const QString &why)
{
    return QStringLiteral("Запись незавершенного сохранения %1 не читается (%2): файлы оставлены как есть, "
                          "временные и прежние файлы сохранения (.ulv…) не удалены")
        .arg(QDir::toNativeSeparators(record), why);
}

FolderRecovery recoverFolder(const QString &root);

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
    int lockFd = -1;
    if (!writeTemporary(path, target, old, exists, data, &temp, &lockFd, error))
        return false;
    // The temporary stays locked until it has its final name.
    const Fd lock(lockFd);
    if (::rename(encoded(temp).constData(), encoded(target).constData()) != 0) {
        const int err = errno;
        ::unlink(encoded(temp).constData());
        return fail(error, writeFailure(QDir::toNativeSeparators(path), osReason(err)));
    }
    syncFolder(QFileInfo(target).absolutePath());
    tellWritten(target);
    return true;
}

bool writeIsStaged(const QString &path)
{
    const FileTransaction *t = t_staging;
    return t && !path.isEmpty() && t->covers(QFileInfo(path).absoluteFilePath());
}

namespace {

// The folder every record path is relative to: the folder itself, links resolved, so any path
// it is opened by names the same files.
QString rootOf(const QString &folder)
{
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    return canonical.isEmpty() ? clean : canonical;
}

// The records in root, by name; something else than a file at a record's name is told in *why.
QStringList recordsIn(const QDir &dir, QStringList *odd)
{
    QStringList out;
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!ownName(name, ".commit"))
            continue;
        const QString record = dir.filePath(name);
        struct stat st {};
        if (there(record, &st) && !S_ISREG(st.st_mode))
            odd->append(damagedText(record, fileKindText(st.st_mode)));
        else
            out.append(record);
    }
    return out;
}

// What a record names, read without taking it: the temporaries no clean-up may remove.
bool readRecord(const QString &root, const QString &record, QList<CommitEntry> *entries, QString *why)
{
    QByteArray text;
    QString readWhy;
    QString name;
    if (doorName(record, &name) ? !t_door->read(name, &text, &readWhy, qint64(16) << 20)
                                : !readRegularFile(record, &text, &readWhy, qint64(16) << 20))
        return fail(why, readWhy);
    return parseRecord(root, text, entries, why);
}

// The files named by every record under root, in root or in a folder below it saved on its own;
// false when one cannot be read: then nothing is a leftover.
bool namedByRecords(const QString &root, QSet<QString> *named)
{
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString record = QDir::cleanPath(it.next());
        if (!ownName(it.fileName(), ".commit"))
            continue;
        QList<CommitEntry> entries;
        QString why;
        if (!readRecord(it.fileInfo().absolutePath(), record, &entries, &why)) {
            if (there(record))
                return false; // told, or written meanwhile by a writer that holds it
            continue;
        }
        for (const CommitEntry &e : std::as_const(entries)) {
            named->insert(QDir::cleanPath(e.temp));
            if (!e.kept.isEmpty())
                named->insert(QDir::cleanPath(e.kept));
        }
    }
    return true;
}

// lockFileAt of a file of the save, beneath the door where there is one.
LockedFile lockSaveFile(const QString &path, int flags)
{
    if (QString name; doorName(path, &name)) {
        LockedFile out = t_door->lock(name, flags);
        if (out.err == FolderDoor::LinkOut)
            out.err = ELOOP;
        return out;
    }
    return lockFileAt(path, flags);
}

// A file of ours that nothing needs any more; only a regular file is.
bool removeLeftOver(const QString &path)
{
    struct stat st {};
    if (!there(path, &st) || !S_ISREG(st.st_mode))
        return false;
    if (unlinkFile(path) != 0) {
        const int err = errno;
        qCWarning(lcShell).noquote() << "left by a save that is over, not removed:" << path << osReason(err);
        return false;
    }
    qCInfo(lcShell).noquote() << "left by a save that is over, removed:" << path;
    return true;
}

// A temporary, removed while locked so no writer takes it meanwhile: when its writer is gone.
bool removeIfWriterGone(const QString &path)
{
    const LockedFile held = lockSaveFile(path, O_RDONLY);
    if (held.outcome != LockedFile::Locked)
        return false;
    const Fd fd(held.fd);
    return removeLeftOver(path);
}

// The note an undone commit leaves for the next opening: whoever saved learns that the save is
// not on disk, even when another program's opening undid it.
const QString UndoneNote = QStringLiteral(".undone-save");

QString undoneText(const QString &when)
{
    return QStringLiteral("Прерванное сохранение проекта отменено при открытии проекта (%1): возвращены прежние "
                          "файлы. Изменения того сохранения не записаны.")
        .arg(when);
}

// The note holds one line, the date and time, and nothing else: what proves it this program's own.
const QString UndoneNoteFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

// Written as a file of its own put in place by a rename, which replaces whatever stands at the
// note's name (a link included) and never writes through it.
void leaveUndoneNote(const QString &root)
{
    const QString note = QDir(root).filePath(UndoneNote);
    const QByteArray text = QDateTime::currentDateTime().toString(UndoneNoteFormat).toUtf8() + '\n';
    QString temp;
    int err = 0;
    Fd fd(createOwnFile(root, ".tmp", &temp, &err));
    if (fd.get() >= 0) {
        // Whoever may list the folder opens the project next and reads the note.
        struct stat folder {};
        if (::stat(encoded(root).constData(), &folder) == 0)
            ::fchmod(fd.get(), S_IRUSR | S_IWUSR | (folder.st_mode & (S_IRGRP | S_IROTH)));
        if (writeAll(fd.get(), text.constData(), text.size(), &err) &&
            (::fsync(fd.get()) == 0 || (err = errno, false)) && (renamePath(temp, note) == 0 || (err = errno, false))) {
            syncFolder(root);
            return;
        }
        unlinkFile(temp);
    }
    qCWarning(lcShell).noquote() << "note of an undone save not left:" << note << osReason(err);
}

// The note of an earlier opening, told once: read and removed. Only this program's note is
// told: a regular file of one name (no link, no second hard name) holding exactly a date and
// time. Anything else at its name is logged and left, never followed nor shown.
QString takeUndoneNote(const QString &root)
{
    const QString note = QDir(root).filePath(UndoneNote);
    struct stat st {};
    if (!there(note, &st))
        return QString();
    auto foreign = [&note](const QString &why) {
        qCWarning(lcShell).noquote() << "note of an undone save is not this program's, not told:" << note << why;
        return QString();
    };
    if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode))
        return foreign(fileKindText(st.st_mode));
    Fd fd(openFile(note, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        const int err = errno;
        return foreign(osReason(err));
    }
    constexpr qint64 size = 20; // "dd.MM.yyyy HH:mm:ss\n"
    char bytes[size + 1] = {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_size != size ||
        ::read(fd.get(), bytes, size + 1) != size || bytes[size - 1] != '\n')
        return foreign(QStringLiteral("not one date and time line"));
    const QString when = QString::fromLatin1(bytes, size - 1);
    if (!QDateTime::fromString(when, UndoneNoteFormat).isValid())
        return foreign(QStringLiteral("not one date and time line"));
    // Removed only while it is still the file read.
    struct stat now {};
    if (!there(note, &now) || now.st_ino != st.st_ino || now.st_dev != st.st_dev || unlinkFile(note) != 0) {
        const int err = errno;
        // Told again at the next opening: better than never.
        qCWarning(lcShell).noquote() << "note of an undone save not removed:" << note << osReason(err);
    } else {
        syncFolder(root);
    }
    return undoneText(when);
}

// The project's file (relative to root) whose new text is checked now.
void tellChecking(const QString &root, const QString &target, qsizetype index, qsizetype count)
{
    if (RecoveryProgress *progress = services().get<RecoveryProgress>())
        progress->checking(QStringLiteral("Проверка прерванного сохранения: файл %1 из %2, %3")
                               .arg(index)
                               .arg(count)
                               .arg(QDir::toNativeSeparators(QDir(root).relativeFilePath(target))));
}

// Why a record that could not be taken is left as it is, empty when it is gone (its save over).
QString untakenRecordText(const QString &record, const LockedFile &held)
{
    const QString shown = QDir::toNativeSeparators(record);
    switch (held.outcome) {
    case LockedFile::Locked:
        return QString();
    case LockedFile::NotOpened:
        if (held.err == ENOENT)
            return QString();
        if (held.err == ELOOP)
            return damagedText(record, fileKindText(S_IFLNK));
        // Unreadable by this user: only one who may read it can finish or undo its save.
        return QStringLiteral("Запись прерванного сохранения %1 недоступна (%2)%3: ни завершить, ни отменить это "
                              "сохранение нельзя, файлы проекта оставлены как есть, часть из них может быть новой, "
                              "часть прежней. Откройте проект от имени пользователя, который может прочитать эту "
                              "запись, чтобы сохранение было завершено или отменено.")
            .arg(shown, osReason(held.err), ownerText(record));
    case LockedFile::NotRegular:
        return damagedText(record, fileKindText(held.st.st_mode));
    case LockedFile::NotLocked:
        return QStringLiteral("Запись прерванного сохранения %1 нельзя заблокировать (%2): нельзя узнать, не "
                              "сохраняет ли проект другая программа, и ни завершить, ни отменить это сохранение "
                              "нельзя. Файлы проекта оставлены как есть, часть из них может быть новой, часть "
                              "прежней.")
            .arg(shown, osReason(held.err));
    case LockedFile::Held:
    case LockedFile::Replaced:
        return there(record) ? busyText(QFileInfo(record).absolutePath()) : QString();
    }
    return QString();
}

FolderRecovery recoverFolder(const QString &root)
{
    FolderRecovery out;
    // A record that cannot be trusted may name any temporary here: the only copies of new files
    // that may already be half in place.
    bool damagedRecord = false;
    const QDir dir(root);
    QStringList odd;
    const QStringList records = recordsIn(dir, &odd);
    // Nothing of a cut save can be finished, undone or even set aside where no file may be
    // renamed: it is told, and the project stays as it is.
    if ((!records.isEmpty() || !odd.isEmpty()) && !mayWrite(root)) {
        out.unwritable = true;
        out.problems << unwritableText(root);
        qCWarning(lcShell).noquote() << "interrupted save left as it is, folder not writable:" << root;
        return out;
    }
    out.problems << odd;
    damagedRecord = !odd.isEmpty();
    out.damaged = damagedRecord;
    for (const QString &record : records) {
        // Gone meanwhile: finished. Anything else that is not ours to carry out now is told, and
        // its save stays as it is: never passed over, since a later save would be undone by it.
        const LockedFile held = lockSaveFile(record, O_RDONLY);
        if (held.outcome != LockedFile::Locked) {
            if (const QString why = untakenRecordText(record, held); !why.isEmpty()) {
                out.problems << why;
                // Something else than a file at its name is damaged: the set-aside is the way out.
                out.damaged = damagedRecord = damagedRecord || held.outcome == LockedFile::NotRegular ||
                                              (held.outcome == LockedFile::NotOpened && held.err == ELOOP);
            }
            continue;
        }
        const Fd fd(held.fd);
        QList<CommitEntry> entries;
        QString why;
        if (!readRecord(root, record, &entries, &why) || !namesOnlyOwnFiles(root, entries, &why)) {
            out.problems << damagedText(record, why);
            damagedRecord = out.damaged = true;
            continue;
        }
        QString locked;
        for (const CommitEntry &e : std::as_const(entries))
            if (const QString f = QFileInfo(e.target).absolutePath(); locked.isEmpty() && !mayWrite(f))
                locked = f;
        if (!locked.isEmpty()) {
            out.problems << unwritableText(locked);
            out.unwritable = true;
            continue;
        }
        // Whole: every file is either in place already or has its whole temporary. Whoever shows
        // the opening's progress is told which file is read.
        bool whole = true;
        qsizetype checked = 0;
        for (const CommitEntry &e : std::as_const(entries)) {
            if (!whole)
                break;
            const bool temp = there(e.temp);
            tellChecking(root, e.target, ++checked, entries.size());
            whole = temp ? holds(e.temp, e.size, e.digest) : holds(e.target, e.size, e.digest);
        }
        if (whole) {
            const CommitOutcome outcome = runCommit(entries, record, &why);
            if (outcome == CommitOutcome::Done)
                out.completed << record;
            else if (outcome == CommitOutcome::PutBack)
                out.undone << record;
            else
                out.problems << why;
        } else if (putBack(entries, entries.size(), &why)) {
            dropRecord(entries, record);
            out.undone << record;
        } else {
            out.problems << why;
        }
    }
    for (const QString &r : std::as_const(out.completed))
        qCWarning(lcShell).noquote() << "interrupted save completed:" << r;
    for (const QString &r : std::as_const(out.undone))
        qCWarning(lcShell).noquote() << "interrupted save undone:" << r;
    if (!out.undone.isEmpty())
        leaveUndoneNote(root);
    for (const QString &p : std::as_const(out.problems))
        qCWarning(lcShell).noquote() << "interrupted save left as it is:" << p;
    if (!out.problems.isEmpty())
        return out;

    // Only then what is left of saves that are over: a temporary whose writer is gone (it held
    // its flock until the file had its final name, so one that can be locked has none). One that
    // any record under the folder still names (its writer at work, a commit that could not be
    // finished) is never one of them. An old file's second name that no record names is kept and
    // told: its record was removed by hand, and it may be the only copy of the old file.
    QSet<QString> named;
    if (!namedByRecords(root, &named))
        return out;
    QStringList unnamedOld;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        if (named.contains(path))
            continue;
        if (ownName(it.fileName(), ".tmp")) {
            if (removeIfWriterGone(path))
                out.removed << path;
        } else if (ownName(it.fileName(), ".old")) {
            unnamedOld << QDir::toNativeSeparators(path);
        }
    }
    if (!unnamedOld.isEmpty())
        qCWarning(lcShell).noquote() << "old copies kept by a save whose record is gone, left as they are (the"
                                     << "only copies of the files before that save):"
                                     << unnamedOld.join(QLatin1String(", "));
    return out;
}

} // namespace

FolderRecovery finishInterruptedWrites(const QString &folder, int waitMs, const std::function<bool()> &stopWaiting)
{
    const QString root = rootOf(folder);
    const FolderLock lock(root, waitMs, stopWaiting);
    if (lock.busy()) {
        FolderRecovery out;
        out.folder = root;
        out.busy = true;
        out.problems << busyText(root);
        qCWarning(lcShell).noquote() << "interrupted saves not checked, folder busy:" << root;
        return out;
    }
    if (lock.refused()) {
        // One recovery at a time cannot be had: a cut save is told and nothing is touched.
        FolderRecovery out;
        out.folder = root;
        QStringList odd;
        if (!recordsIn(QDir(root), &odd).isEmpty() || !odd.isEmpty()) {
            out.problems << unlockableText(root, lock.refused());
            qCWarning(lcShell).noquote() << "interrupted save left as it is, folder not lockable:" << root;
        }
        return out;
    }
    const FolderDoor door(root);
    const DoorScope through(&door);
    const QString earlier = mayWrite(root) ? takeUndoneNote(root) : QString();
    FolderRecovery out = recoverFolder(root);
    out.folder = root;
    out.earlierUndone = earlier;
    return out;
}

bool isSaveFileName(const QString &name)
{
    return ownName(name, ".tmp") || ownName(name, ".old") || ownName(name, ".commit");
}

bool setAsideInterruptedWrites(const QString &folder, QString *movedTo, QString *error)
{
    const QString root = rootOf(folder);
    const FolderLock lock(root, RecoveryWaitMs);
    if (lock.busy())
        return fail(error, busyText(root));
    if (lock.refused())
        return fail(error, unlockableText(root, lock.refused()));
    const FolderDoor door(root);
    const DoorScope through(&door);
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (isSaveFileName(it.fileName()))
            found << path;
    }
    if (found.isEmpty())
        return true;
    const QFileInfo info(root);
    const QString dated = info.dir().filePath(
        QStringLiteral("%1.прерванное-сохранение-%2")
            .arg(info.fileName(), QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    // A folder set aside before, in the same second or by hand, is never added to: another name.
    QString aside = dated;
    int err = 0;
    for (int n = 2; ::mkdir(encoded(aside).constData(), 0777) != 0; ++n) {
        err = errno;
        if (err != EEXIST || n > 1000)
            return fail(error, writeFailure(QDir::toNativeSeparators(aside), osReason(err)));
        aside = QStringLiteral("%1-%2").arg(dated).arg(n);
    }
    if (movedTo)
        *movedTo = aside;
    QStringList failures;
    for (const QString &path : std::as_const(found)) {
        const QString rel = QDir(root).relativeFilePath(path);
        const QString to = QDir(aside).filePath(rel);
        // A temporary another program is writing now is its, not the record's.
        Fd fd(::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat st {};
        if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
            path.endsWith(QLatin1String(".tmp")) && tryLock(fd.get(), LOCK_EX, path) != 0)
            continue;
        err = 0;
        if (!QDir().mkpath(QFileInfo(to).absolutePath()) || !renameFile(path, to, &err))
            failures << writeFailure(QDir::toNativeSeparators(path), osReason(err ? err : EIO));
    }
    syncFolder(root);
    syncFolder(aside);
    if (!failures.isEmpty())
        return fail(error, failures.join(QLatin1Char('\n')));
    qCWarning(lcShell).noquote() << "interrupted save set aside:" << aside;
    return true;
}

QString setAsideQuestion(const FolderRecovery &recovery)
{
    return recovery.problems.join(QLatin1Char('\n')) +
           QStringLiteral("\n\nПроект, возможно, сохранен не полностью: часть его файлов может быть новой, часть "
                          "прежней, а временные файлы сохранения могут быть единственными копиями новых файлов.\n"
                          "Оставить файлы проекта как есть и перенести записи сохранения, временные и прежние файлы "
                          "(.ulv…) в папку рядом с проектом для разбора вручную?");
}

QString setAsideDone(const QString &movedTo)
{
    return QStringLiteral("Записи сохранения, временные и прежние файлы перенесены в папку %1. Файлы проекта "
                          "оставлены как есть: проверьте проект.")
        .arg(QDir::toNativeSeparators(movedTo));
}

QStringList removeAbandonedTemporaries(const QString &folder)
{
    const QDir dir(folder);
    QStringList temps;
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (ownName(name, ".commit"))
            return {}; // a record may name any of them: the folder's recovery decides
        if (ownName(name, ".tmp"))
            temps << dir.filePath(name);
    }
    QStringList removed;
    for (const QString &temp : std::as_const(temps))
        if (removeIfWriterGone(temp))
            removed << temp;
    return removed;
}

FileTransaction::FileTransaction(const QString &folder)
    : m_folder(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())), m_root(rootOf(folder)), m_outer(t_staging)
{
    t_staging = this;
}

FileTransaction::~FileTransaction()
{
    rollback();
}

bool FileTransaction::covers(const QString &absolutePath) const
{
    const QString clean = QDir::cleanPath(absolutePath);
    return m_open && (under(m_folder, clean) || under(m_root, clean));
}

bool FileTransaction::stage(const QString &path, const QByteArray &data, QString *error)
{
    // The temporary is made beneath the folder's door: a link planted at a folder of the project
    // never takes it out.
    const FolderDoor door(m_root);
    const DoorScope through(&door);
    QString why;
    QString target;
    struct stat old {};
    bool exists = false;
    QString temp;
    int lockFd = -1;
    // A file whose link leads out of the folder is not the folder's to commit: no record may
    // name it, and a write of it alone would not be all or nothing.
    const bool ok = m_open && resolveTarget(path, &target, &old, &exists, &why) &&
                    (under(m_root, target) ||
                     fail(&why, writeFailure(QDir::toNativeSeparators(path),
                                             QStringLiteral("это символическая ссылка на файл вне папки %1")
                                                 .arg(QDir::toNativeSeparators(m_root))))) &&
                    writeTemporary(path, target, old, exists, data, &temp, &lockFd, &why);
    if (!ok) {
        if (!m_open)
            why =
                QStringLiteral("Не удалось записать файл %1: запись уже завершена").arg(QDir::toNativeSeparators(path));
        if (m_firstError.isEmpty())
            m_firstError = why;
        return fail(error, why);
    }
    const Staged staged{target, temp, lockFd, data.size(), digestOf(data)};
    for (Staged &s : m_staged) {
        if (s.target == target) {
            unlinkFile(s.temp);
            ::close(s.lockFd);
            s = staged;
            return true;
        }
    }
    m_staged.append(staged);
    return true;
}

void FileTransaction::putLast(const QString &path)
{
    const QString target = targetOf(path);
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
    m_unchanged = true;
    QList<Staged> order;
    for (const Staged &s : std::as_const(m_staged))
        if (!m_last.contains(s.target))
            order.append(s);
    for (const QString &last : std::as_const(m_last))
        for (const Staged &s : std::as_const(m_staged))
            if (s.target == last)
                order.append(s);
    if (order.isEmpty())
        return true;

    // A save interrupted before, in this folder, is finished first: its record must not be
    // carried out later over this one. Every file of both goes through the folder's door.
    const FolderDoor door(m_root);
    const DoorScope through(&door);
    const FolderLock lock(m_root, RecoveryWaitMs);
    if (lock.busy()) {
        rollback();
        return fail(error, busyText(m_root));
    }
    if (lock.refused()) {
        rollback();
        return fail(error, QStringLiteral("Файловая система не дает заблокировать папку проекта %1 (%2): другая "
                                          "программа может открывать или сохранять ее в это же время.\nСохранение "
                                          "не выполнено: файлы проекта на диске не изменены.")
                               .arg(QDir::toNativeSeparators(m_root), osReason(lock.refused())));
    }
    const FolderRecovery before = recoverFolder(m_root);
    if (!before.problems.isEmpty()) {
        rollback();
        // The refusal says how to get out of it, not only that it is refused.
        QString text = before.problems.join(QLatin1Char('\n')) +
                       QStringLiteral("\nСохранение не выполнено: файлы проекта на диске не изменены.");
        if (before.damaged)
            text += QStringLiteral(" Чтобы сохранять проект, откройте его заново и ответьте «Да» на вопрос о "
                                   "переносе записей сохранения в папку рядом с проектом.");
        return fail(error, text);
    }
    // Every target must be a file or nothing: a folder or a device at a name stops the commit
    // before any file is replaced.
    QList<CommitEntry> entries;
    for (const Staged &s : std::as_const(order)) {
        CommitEntry e{s.target, s.temp, QString(), s.size, s.digest};
        struct stat st {};
        if (there(s.target, &st)) {
            if (!S_ISREG(st.st_mode)) {
                rollback();
                return fail(error, writeFailure(QDir::toNativeSeparators(s.target), notRegular(st.st_mode)));
            }
            e.kept = QFileInfo(s.target).dir().filePath(ownFileName(QRandomGenerator::global()->generate64(), ".old"));
        }
        entries.append(e);
    }
    QString record;
    int recordFd = -1;
    if (!writeRecord(m_root, entries, &record, &recordFd, error)) {
        rollback();
        return false;
    }
    const Fd recordLock(recordFd);
    QString why;
    const CommitOutcome outcome = runCommit(entries, record, &why);
    // What stays on disk now belongs to the record (or to nobody): this transaction lets go.
    for (const Staged &s : std::as_const(m_staged))
        ::close(s.lockFd);
    m_staged.clear();
    if (outcome == CommitOutcome::Done)
        return true;
    m_unchanged = outcome == CommitOutcome::PutBack;
    return fail(error, why);
}

void FileTransaction::rollback()
{
    stopStaging();
    const FolderDoor door(m_root);
    const DoorScope through(&door);
    for (const Staged &s : std::as_const(m_staged)) {
        unlinkFile(s.temp);
        ::close(s.lockFd);
    }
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
