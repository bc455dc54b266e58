#pragma once
// What every test may rely on: an Application exists, settings live in a private
// temporary folder, and message boxes are recorded instead of shown.

#include "platform/classlib/UiServices.h"

#include <QString>

namespace testenv {

// The recorder installed for the whole test run; cleared before each test.
classlib::RecordingUiServices &recorder();
// A fresh empty folder for the current test, removed at the end of the run.
QString makeTempDir();
// Copies every file below source to the same place below target (folders made as needed).
void copyTree(const QString &source, const QString &target);
// Byte comparison that names the first differing line (a test failure, not an abort).
void expectSameBytes(const QByteArray &actual, const QByteArray &expected, const QString &what);

} // namespace testenv
