/*
 * Writes and reads whole files. A write goes to one of three places, tried in order: a
 * FileTransaction open on this thread that covers the path, the open project's door, or a locked
 * temporary beside the resolved target that is renamed over it. Reading reads Qt resources from
 * memory and opens disk files without blocking before readWhole reads them.
 */
#include "AtomicFile.h"

#include "FolderDoor.h"
#include "SaveFiles.h"
#include "SystemFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace classlib {

using namespace saving;

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    // Staging is checked first, so a path under a transaction's folder never reaches the disk
    // until that transaction commits. An empty path skips the check.
    if (FileTransaction *t = stagingTransaction(); t && !path.isEmpty()) {
        if (t->covers(QFileInfo(path).absoluteFilePath()))
            return t->stage(path, data, error);
    }
    // A file of the open project is written through its door, never by path.
    if (QString name; const auto door = projectDoor(path, &name))
        return door->write(name, data, error);
    // resolveTarget fills in the final target, the old file's stat and whether the file exists.
    // writeTemporary needs all three to make the temporary.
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
    // errno is copied before unlink, which may overwrite it, so the failure text carries the
    // rename's own reason.
    if (::rename(encoded(temp).constData(), encoded(target).constData()) != 0) {
        const int err = errno;
        ::unlink(encoded(temp).constData());
        return fail(error, writeFailure(QDir::toNativeSeparators(path), osReason(err)));
    }
    // Both the folder sync and the report use target, the resolved path, not the path the caller
    // gave.
    syncFolder(QFileInfo(target).absolutePath());
    tellWritten(target);
    return true;
}

bool writeIsStaged(const QString &path)
{
    const FileTransaction *t = stagingTransaction();
    return t && !path.isEmpty() && t->covers(QFileInfo(path).absoluteFilePath());
}

bool isSaveFileName(const QString &name)
{
    // All three suffixes are checked through ownName: the temporary, the old file's second name
    // and the commit record.
    return ownName(name, ".tmp") || ownName(name, ".old") || ownName(name, ".commit");
}

bool readRegularFile(const QString &path, QByteArray *data, QString *error, qint64 maxSize)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (path.isEmpty())
        return fail(error, QStringLiteral("Не задано имя файла"));
    // A leading ':' marks a Qt resource path, so QFile reads it instead of open(2).
    if (path.startsWith(QLatin1Char(':'))) {
        // A resource compiled into the program: memory, never a special file.
        QFile resource(path);
        if (!resource.open(QIODevice::ReadOnly))
            return fail(error, readFailure(shown, resource.errorString()));
        // The size is checked before readAll, so an oversized resource is never loaded into
        // memory.
        if (resource.size() > maxSize)
            return fail(error, readFailure(shown, QStringLiteral("файл больше %1 байт").arg(maxSize)));
        *data = resource.readAll();
        return true;
    }
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return fail(error, readFailure(shown, osReason(errno)));
    QString why;
    // When readWhole fails, its reason is put after the file's name, and fail's result becomes the
    // return value.
    return readWhole(fd.get(), maxSize, data, &why) || fail(error, readFailure(shown, why));
}

} // namespace classlib
