#pragma once
// What every test may rely on: an Application exists, settings live in a private
// temporary folder, and message boxes are recorded instead of shown.

#include "platform/classlib/UiServices.h"

#include <QByteArray>
#include <QString>

namespace testenv {

// The recorder installed for the whole test run; cleared before each test.
classlib::RecordingUiServices &recorder();
// A fresh empty folder for the current test, removed at the end of the run.
QString makeTempDir();

// open repeated depth times, then close repeated depth times: the nesting hostile files use,
// made in the test rather than stored.
inline QByteArray nested(const QByteArray &open, const QByteArray &close, int depth)
{
    return open.repeated(depth) + close.repeated(depth);
}

} // namespace testenv
