#include "InstanceLock.h"

#include "platform/classlib/Services.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ulvsystem {

QString InstanceLock::defaultDirectory()
{
    return lockDirectories().value(0);
}

QStringList InstanceLock::lockDirectories(QString *error)
{
    // A test run narrows "machine-wide" to one folder: parallel test runs, each with its own
    // folder, must not see each other's projects as already running.
    const QString overridden = classlib::Services::current().state<LockFolderOverride>().folder;
    if (!overridden.isEmpty())
        return {overridden};
    QStringList folders;
    struct stat st {};
    if (::lstat(kSharedDirectory, &st) == 0 && S_ISDIR(st.st_mode))
        folders << QString::fromLatin1(kSharedDirectory);
    const QString own = privateDirectory(error);
    if (!own.isEmpty())
        folders << own;
    const QString runtime = runtimeDirectory();
    if (!runtime.isEmpty())
        folders << runtime;
    return folders;
}

QString InstanceLock::runtimeDirectory()
{
    const QString dir = QStringLiteral("/run/user/%1").arg(::geteuid());
    struct stat st {};
    return ::lstat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) ? dir : QString();
}

namespace {

// The reasons an operator may read, in the operator's language; others as the system says.
QString systemErrorText(int err)
{
    switch (err) {
    case ENOENT:
        return QStringLiteral("нет такой папки или файла");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет доступа");
    case ENOTDIR:
        return QStringLiteral("это не папка");
    case ELOOP:
        return QStringLiteral("на этом месте символическая ссылка");
    case EROFS:
        return QStringLiteral("файловая система только для чтения");
    case ENOSPC:
        return QStringLiteral("нет места на диске");
    default:
        return QString::fromLocal8Bit(std::strerror(err));
    }
}

QString systemError(const QString &what, int err)
{
    return what + QStringLiteral(": ") + systemErrorText(err);
}

} // namespace

QString InstanceLock::privateDirectory(QString *error)
{
    // The effective user's own home from the user database: under sudo $HOME may still be
    // the caller's, and a timer or ssh may set $XDG_STATE_HOME otherwise than the desktop.
    const struct passwd *pw = ::getpwuid(::geteuid());
    const QString home = pw && pw->pw_dir && *pw->pw_dir ? QFile::decodeName(pw->pw_dir) : QString();
    return privateDirectoryIn(home, error);
}

QString InstanceLock::privateDirectoryIn(const QString &home, QString *error)
{
    if (home.isEmpty() || !QDir::isAbsolutePath(home)) {
        if (error)
            *error = QStringLiteral("у пользователя нет домашней папки");
        return QString();
    }
    const QString dir = QDir::cleanPath(home + QStringLiteral("/.local/state/ulvenor/locks"));
    if (!QDir().mkpath(QFileInfo(dir).path())) {
        if (error)
            *error = QFileInfo(dir).path() + QStringLiteral(": папку нельзя создать");
        return QString();
    }
    if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = systemError(dir, errno);
        return QString();
    }
    return dir;
}

std::unique_ptr<InstanceLock> InstanceLock::tryAcquireWithFallback(const QString &key, Outcome *outcome, QString *error,
                                                                   QString *fellBack)
{
    QString noPrivate;
    const QStringList folders = lockDirectories(&noPrivate);
    auto lock = tryAcquireFirst(key, folders, outcome, error, fellBack);
    if (!lock && error && !noPrivate.isEmpty() && outcome && *outcome == Outcome::Failed)
        *error = error->isEmpty() ? noPrivate : *error + QStringLiteral("; ") + noPrivate;
    return lock;
}

std::unique_ptr<InstanceLock> InstanceLock::tryAcquireFirst(const QString &key, const QStringList &directories,
                                                            Outcome *outcome, QString *error, QString *fellBack)
{
    if (fellBack)
        fellBack->clear();
    QStringList failures;
    Outcome result = Outcome::Failed;
    std::unique_ptr<InstanceLock> lock;
    if (directories.isEmpty())
        failures << QStringLiteral("нет папки для блокировки запуска");
    for (const QString &folder : directories) {
        QString why;
        lock = tryAcquire(key, &result, &why, folder);
        // Only a folder that cannot hold the lock passes to the next: a lock held there
        // stands, whatever the other folders would say.
        if (result != Outcome::Failed)
            break;
        failures << why;
        if (key.isEmpty())
            break;
    }
    if (outcome)
        *outcome = result;
    if (result != Outcome::Failed) {
        if (fellBack)
            *fellBack = failures.join(QStringLiteral("; "));
        if (error)
            error->clear();
    } else if (error) {
        *error = failures.join(QStringLiteral("; "));
    }
    return lock;
}

QString InstanceLock::fileNameFor(const QString &key)
{
    QByteArray identity = key.toUtf8();
    const QByteArray machine = QSysInfo::machineUniqueId();
    if (!machine.isEmpty())
        identity += '\n' + machine;
    const QByteArray hash = QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex();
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
        return fail(Outcome::Failed, QStringLiteral("пустой ключ экземпляра"));

    if (directory.isEmpty())
        return fail(Outcome::Failed, QStringLiteral("нет папки для блокировки запуска"));
    // The folder is opened once, without following a link, and checked through that
    // descriptor, so it cannot be swapped between the check and the use.
    const int dirFd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return fail(Outcome::Failed, systemError(directory, errno));
    struct stat dirStat {};
    if (::fstat(dirFd, &dirStat) != 0 || (dirStat.st_uid != 0 && dirStat.st_uid != ::geteuid()) ||
        (dirStat.st_mode & S_IWOTH)) {
        ::close(dirFd);
        return fail(Outcome::Failed, directory + QStringLiteral(": в эту папку могут писать другие пользователи"));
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
        return fail(Outcome::Failed, path + QStringLiteral(": это не обычный файл"));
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
