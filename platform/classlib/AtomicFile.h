#pragma once
// Whole files: saving without ever losing the previous file, and reading only regular files.

#include "classlibcore_export.h"
#include <QByteArray>
#include <QString>

namespace classlib {

// Writes data to path atomically: a temporary file in the same folder gets every byte (each
// write checked), is synced and its size checked, and only then renamed over the old file, so
// no failure (a full disk, a file-size limit, an I/O error) leaves the old file with fewer
// bytes than either version. On failure returns false, fills *error with a Russian text naming
// the file and the OS reason after it, and leaves the old file and no temporary behind. A
// symbolic link is followed to the file it names; a folder, FIFO or device is refused.
CLASSLIBCORE_EXPORT bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);

// Reads the whole file into *data. Only a regular file is read: a FIFO, socket or device in
// its place is refused at once (opened without blocking, checked before any read) with a text
// naming the file, as is a file larger than maxSize bytes. Symbolic links are followed; a
// path starting with ":" names a resource compiled into the program.
CLASSLIBCORE_EXPORT bool readRegularFile(const QString &path, QByteArray *data, QString *error = nullptr,
                                         qint64 maxSize = qint64(1) << 30);

// Faults to make in atomic writes, registered with the services object by tests (the program
// registers none): asked once per write, after the data is written and before it replaces the
// old file; true fails the write as a full disk would.
class CLASSLIBCORE_EXPORT WriteFaults {
public:
    virtual ~WriteFaults() = default;
    virtual bool failWrite(const QString &path) = 0;
};

} // namespace classlib
