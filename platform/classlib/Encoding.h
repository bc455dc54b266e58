#pragma once
// Text encodings of stored files: Windows-1251 (older projects and forms) and UTF-8.

#include "classlibcore_export.h"
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace classlib {

CLASSLIBCORE_EXPORT QString decodeWindows1251(QByteArrayView bytes);
// Characters with no Windows-1251 code become '?'.
CLASSLIBCORE_EXPORT QByteArray encodeWindows1251(QStringView text);

// encodingName: "windows-1251" (also "cp1251", "1251") or "utf-8", case-insensitive;
// anything else is treated as UTF-8.
CLASSLIBCORE_EXPORT QString decodeText(QByteArrayView bytes, QStringView encodingName);
CLASSLIBCORE_EXPORT QByteArray encodeText(QStringView text, QStringView encodingName);

// True when the name denotes Windows-1251.
CLASSLIBCORE_EXPORT bool isWindows1251Name(QStringView encodingName);
// True when the name denotes UTF-8 (or is empty, which stored files treat as UTF-8).
CLASSLIBCORE_EXPORT bool isUtf8Name(QStringView encodingName);
// True when the name is one of the two encodings this system reads and writes.
CLASSLIBCORE_EXPORT bool isKnownEncoding(QStringView encodingName);

} // namespace classlib
