#pragma once
// Saving without ever losing the previous file.

#include "classlibcore_export.h"
#include <QByteArray>
#include <QString>

namespace classlib {

// Writes data to path atomically (temporary file in the same folder, flush, rename); on failure
// returns false, fills *error, and the old file is untouched.
CLASSLIBCORE_EXPORT bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);
// Faults to make in atomic writes, registered with the services object by tests (the program
// registers none): asked once per write, after the data is written and before it replaces the
// old file; true fails the write as a full disk would.
class CLASSLIBCORE_EXPORT WriteFaults {
public:
    virtual ~WriteFaults() = default;
    virtual bool failWrite(const QString &path) = 0;
};

} // namespace classlib
