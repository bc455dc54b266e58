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

QString userName()
{
    if (const struct passwd *pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::geteuid());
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
            // A folder that became read-only under an editor that holds it is still held.
            if (const int ro = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); ro >= 0) {
                const bool busy = classlib::tryLock(ro, LOCK_SH, path) == EWOULDBLOCK;
                ::close(ro);
                if (busy) {
                    if (holder && !readHolder(clean, holder))
                        *holder = {};
                    return Result::Held;
                }
            }
            if (why)
                *why = osReason(err);
            qCInfo(lcSession).noquote() << "no editor lock in" << clean << ":" << osReason(err);
            // No save can be made here, but a cut one is still found and told; nothing of it is
            // touched where this program may not write.
            m_recovery = classlib::finishInterruptedWrites(clean);
            return Result::Unavailable;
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
            const QString reason = QStringLiteral("файловая система не дает заблокировать файл блокировки %1 (%2)")
                                       .arg(QDir::toNativeSeparators(path), osReason(lock.err));
            if (why)
                *why = reason;
            qCWarning(lcSession).noquote() << "editor lock refused:" << reason;
            // No save can be made here, but a cut one is still found and told.
            m_recovery = classlib::finishInterruptedWrites(clean);
            return Result::Refused;
        }
        if (lock.outcome == classlib::LockedFile::Replaced)
            continue; // released and removed by its holder after this one opened it
        const int fd = lock.fd;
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
