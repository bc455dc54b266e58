#include "ProjectLock.h"

#include "platform/classlib/Log.h"
#include "platform/classlib/SystemFile.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutexLocker>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcSession)

const QString ProjectLock::FileName = QStringLiteral(".ulvenor-editor.lock");

namespace {

using classlib::osReason;

QString hostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return QStringLiteral("?");
    return QString::fromLocal8Bit(name);
}

QString ownerName(uid_t uid)
{
    if (const struct passwd *pw = ::getpwuid(uid); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(uid);
}

QString userName()
{
    return ownerName(::geteuid());
}

ProjectLock::Holder parseHolder(const QByteArray &bytes)
{
    ProjectLock::Holder h;
    for (const QByteArray &line : bytes.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QString value = QString::fromUtf8(line.mid(eq + 1)).trimmed();
        if (key == "host")
            h.host = value;
        else if (key == "user")
            h.user = value;
        else if (key == "pid")
            h.pid = value.toLongLong();
        else if (key == "since")
            h.since = value;
    }
    return h;
}

// What stands at the lock's name when it is no regular file.
QString notALockFile(const QString &path, mode_t mode)
{
    return QStringLiteral("файл блокировки %1: %2").arg(QDir::toNativeSeparators(path), classlib::fileKindText(mode));
}

// A lock file with a second hard name this user may not replace.
QString secondName(const QString &path, int err)
{
    return QStringLiteral("файл блокировки %1: у этого файла есть второе имя (жесткая ссылка), и этот пользователь "
                          "не может его заменить (%2)")
        .arg(QDir::toNativeSeparators(path), osReason(err));
}

} // namespace

QString ProjectLock::Holder::describe() const
{
    QStringList parts;
    parts << QStringLiteral("компьютер %1").arg(host.isEmpty() ? QStringLiteral("?") : host);
    parts << QStringLiteral("пользователь %1").arg(user.isEmpty() ? QStringLiteral("?") : user);
    parts << QStringLiteral("процесс %1").arg(pid > 0 ? QString::number(pid) : QStringLiteral("?"));
    if (!since.isEmpty())
        parts << QStringLiteral("с %1").arg(since);
    return parts.join(QStringLiteral(", "));
}

bool ProjectLock::readHolder(const QString &folder, Holder *holder)
{
    QByteArray bytes;
    if (!classlib::readRegularFile(QDir(folder).filePath(FileName), &bytes, nullptr, 4096))
        return false;
    *holder = parseHolder(bytes);
    return true;
}

ProjectLock::Result ProjectLock::take(const QString &folder, Holder *holder, QString *why)
{
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    m_recovery = {}; // what an earlier take found is told once
    if (held() && clean == m_folder) {
        // Taken again to open or save what it holds: a cut save left as it was (the engineer
        // declined to set it aside, another program was at work) is looked at again.
        m_recovery = classlib::finishInterruptedWrites(clean);
        return Result::Taken;
    }
    release();
    const QString path = QDir(clean).filePath(FileName);
    const QByteArray name = QFile::encodeName(path);
    // Another editor may remove the file between our open and our flock (its release): the
    // lock then sits on a file nobody else can find, so the name is checked again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        struct stat before {};
        const bool wasThere = ::lstat(name.constData(), &before) == 0;
        const classlib::LockedFile lock = classlib::lockFileAt(path, O_RDWR | O_CREAT, 0644);
        // A folder, a link or a socket there: no editor can lock the folder, and none may take
        // that for a folder nobody can save into.
        if (struct stat st{}; lock.outcome == classlib::LockedFile::NotOpened && ::lstat(name.constData(), &st) == 0 &&
                              !S_ISREG(st.st_mode)) {
            if (why)
                *why = notALockFile(path, st.st_mode);
            qCWarning(lcSession).noquote() << "editor lock cannot be taken:" << notALockFile(path, st.st_mode);
            return Result::Blocked;
        }
        if (lock.outcome == classlib::LockedFile::NotOpened) {
            const int err = lock.err;
            struct stat st {};
            if (::lstat(name.constData(), &st) == 0) {
                // A lock file this user may not write: another user's (an editor run under
                // umask 077, or one killed). Never taken for a read-only folder: the folder
                // may well be written, over that user's open project.
                const int ro = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
                if (ro < 0) {
                    const int denied = errno;
                    return heldByOwner(clean, st,
                                       QStringLiteral("этому пользователю он недоступен (%1)").arg(osReason(denied)),
                                       holder, why);
                }
                const int locked = classlib::tryLock(ro, LOCK_SH, path);
                if (locked == EWOULDBLOCK || locked == EINTR) {
                    ::close(ro);
                    if (holder && !readHolder(clean, holder))
                        *holder = {};
                    return Result::Held;
                }
                if (locked != 0) {
                    ::close(ro);
                    return refused(clean, path, locked, why);
                }
                // Nobody holds it: its editor ended without letting go. Removed while held
                // shared, so no editor takes it meanwhile, and made anew as this user's.
                const int removed = ::unlink(name.constData()) == 0 ? 0 : errno;
                ::close(ro);
                if (removed == 0)
                    continue;
                if (removed != EACCES && removed != EROFS)
                    return heldByOwner(
                        clean, st,
                        QStringLiteral("этот пользователь не может его заменить (%1)").arg(osReason(removed)), holder,
                        why);
                // A folder this user may not write: no save can be made here either.
            }
            return unavailable(clean, err, why);
        }
        if (lock.outcome == classlib::LockedFile::NotRegular) {
            if (why)
                *why = notALockFile(path, lock.st.st_mode);
            qCWarning(lcSession).noquote() << "editor lock cannot be taken:" << notALockFile(path, lock.st.st_mode);
            return Result::Blocked;
        }
        if (lock.outcome == classlib::LockedFile::Held) {
            if (holder && !readHolder(clean, holder))
                *holder = {};
            return Result::Held;
        }
        if (lock.outcome == classlib::LockedFile::NotLocked) {
            // A file nobody can hold is no lock: one this take made goes again.
            if (!wasThere)
                ::unlink(name.constData());
            return refused(clean, path, lock.err, why);
        }
        if (lock.outcome == classlib::LockedFile::Replaced)
            continue; // released and removed by its holder after this one opened it
        const int fd = lock.fd;
        // A file with a second hard name (planted, the other name outside the project) is never
        // written into: removed while held, as one left behind is, and made anew under the
        // project's name; the other name keeps its text.
        if (struct stat now{}; ::fstat(fd, &now) == 0 && now.st_nlink > 1) {
            const int removed = ::unlink(name.constData()) == 0 ? 0 : errno;
            ::close(fd);
            if (removed == 0)
                continue;
            if (removed != EACCES && removed != EROFS) {
                const QString reason = secondName(path, removed);
                if (why)
                    *why = reason;
                qCWarning(lcSession).noquote() << "editor lock cannot be taken:" << reason;
                return Result::Blocked;
            }
            // A folder this user may not write: no save can be made here either.
            return unavailable(clean, removed, why);
        }
        // Another user's editor must read who holds the folder, whatever this user's umask.
        if (!wasThere || lock.st.st_uid == ::geteuid())
            classlib::shareAsTheFolder(fd, clean);
        const QByteArray text = QStringLiteral("host=%1\nuser=%2\npid=%3\nsince=%4\n")
                                    .arg(hostName(), userName())
                                    .arg(qint64(::getpid()))
                                    .arg(QDateTime::currentDateTime().toString(Qt::ISODate))
                                    .toUtf8();
        // Who holds it is for the other editor's message only: a short write costs nothing but
        // a less precise message.
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.constData(), size_t(text.size()), 0) != ssize_t(text.size())) {
            const int err = errno;
            qCWarning(lcSession).noquote() << "editor lock" << path << "not filled in:" << osReason(err);
        }
        m_fd = fd;
        m_folder = clean;
        m_path = path;
        m_recovery = classlib::finishInterruptedWrites(clean);
        return Result::Taken;
    }
    if (why)
        *why = QStringLiteral("файл блокировки всё время заменяется");
    return Result::Unavailable;
}

ProjectLock::Result ProjectLock::refused(const QString &folder, const QString &path, int err, QString *why)
{
    const QString reason = QStringLiteral("файловая система не дает заблокировать файл блокировки %1 (%2)")
                               .arg(QDir::toNativeSeparators(path), osReason(err));
    if (why)
        *why = reason;
    qCWarning(lcSession).noquote() << "editor lock refused:" << reason;
    // No save can be made here, but a cut one is still found and told.
    m_recovery = classlib::finishInterruptedWrites(folder);
    return Result::Refused;
}

ProjectLock::Result ProjectLock::unavailable(const QString &folder, int err, QString *why)
{
    if (why)
        *why = osReason(err);
    qCInfo(lcSession).noquote() << "no editor lock in" << folder << ":" << osReason(err);
    // Nothing of a cut save is touched where this program may not write.
    m_recovery = classlib::finishInterruptedWrites(folder);
    return Result::Unavailable;
}

ProjectLock::Result ProjectLock::heldByOwner(const QString &folder, const struct stat &st, const QString &because,
                                             Holder *holder, QString *why)
{
    const QString owner = ownerName(st.st_uid);
    const QString reason = QStringLiteral("файл блокировки %1 принадлежит пользователю %2, и %3")
                               .arg(QDir::toNativeSeparators(QDir(folder).filePath(FileName)), owner, because);
    if (holder) {
        // What it says of its holder where it can be read; its owner in any case.
        if (!readHolder(folder, holder))
            *holder = {};
        holder->user = owner;
    }
    if (why)
        *why = reason;
    qCWarning(lcSession).noquote() << "editor lock of another user:" << reason;
    return Result::Held;
}

void ProjectLock::release()
{
    if (m_fd < 0)
        return;
    // Removed while still held, so nobody takes a file that is about to go.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
    m_fd = -1;
    m_folder.clear();
    m_path.clear();
}

void ProjectLock::takeOver(ProjectLock &other)
{
    if (&other == this)
        return;
    release();
    m_fd = std::exchange(other.m_fd, -1);
    m_folder = std::exchange(other.m_folder, QString());
    m_path = std::exchange(other.m_path, QString());
    m_recovery = std::exchange(other.m_recovery, classlib::FolderRecovery());
}

// ---------------------------------------------------------------------------------------

bool ProjectFileStamps::stampOf(const QString &path, Stamp *stamp)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    stamp->size = st.st_size;
    stamp->mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp->inode = st.st_ino;
    return true;
}

bool ProjectFileStamps::underFolder(const QString &path) const
{
    return !m_folder.isEmpty() && path.startsWith(m_folder + QLatin1Char('/'));
}

void ProjectFileStamps::reset(const QString &folder)
{
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QHash<QString, Stamp> stamps;
    // The project's own folders; plug-ins are the program's to read, never the save's to write.
    QDirIterator it(clean, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = QDir::cleanPath(it.next());
        Stamp s;
        if (it.fileInfo().isFile() && stampOf(file, &s))
            stamps.insert(file, s);
    }
    QMutexLocker lock(&m_mutex);
    m_folder = clean;
    m_stamps = std::move(stamps);
}

void ProjectFileStamps::clear()
{
    QMutexLocker lock(&m_mutex);
    m_folder.clear();
    m_stamps.clear();
}

void ProjectFileStamps::remember(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    Stamp s;
    const bool there = stampOf(clean, &s);
    QMutexLocker lock(&m_mutex);
    if (!underFolder(clean))
        return;
    if (there)
        m_stamps.insert(clean, s);
    else
        m_stamps.remove(clean);
}

void ProjectFileStamps::forget(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QMutexLocker lock(&m_mutex);
    m_stamps.remove(clean);
}

void ProjectFileStamps::fileWritten(const QString &path)
{
    remember(path);
}

QStringList ProjectFileStamps::changedOnDisk(const QStringList &paths) const
{
    QStringList changed;
    for (const QString &p : paths) {
        const QString clean = QDir::cleanPath(QFileInfo(p).absoluteFilePath());
        Stamp now;
        if (!stampOf(clean, &now))
            continue; // nothing there to overwrite
        QMutexLocker lock(&m_mutex);
        if (!underFolder(clean))
            continue;
        const auto known = m_stamps.constFind(clean);
        if (known == m_stamps.cend() || !(known.value() == now))
            changed.append(clean);
    }
    return changed;
}
