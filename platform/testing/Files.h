#pragma once
// File helpers shared by the tests of every module.

#include <QByteArray>
#include <QString>

namespace testenv {

// The file's bytes, or "<missing>" when it cannot be read (so a comparison fails readably).
QByteArray readBytes(const QString &path);
// Writes the file whole, making its folder; a failure fails the current test.
void writeBytes(const QString &path, const QByteArray &data);
// Copies every file below `from` (hidden ones too) to the same place below `to`; returns `to`.
QString copyTree(const QString &from, const QString &to);
// The next `count` atomic writes fail as if the disk were full (0: none). Registered with the
// current services object, and gone with it.
void injectWriteFailures(int count);

} // namespace testenv
