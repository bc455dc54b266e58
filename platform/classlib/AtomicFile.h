#pragma once
// Saving without ever losing the previous file.

#include "classlibcore_export.h"
#include <QByteArray>
#include <QString>

namespace classlib {

// Writes data to path atomically (temporary file in the same folder, flush, rename); on failure
// returns false, fills *error, and the old file is untouched.
CLASSLIBCORE_EXPORT bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);
// Test hook: the next `count` atomic writes fail as if the disk were full.
CLASSLIBCORE_EXPORT void injectWriteFailures(int count);

} // namespace classlib
