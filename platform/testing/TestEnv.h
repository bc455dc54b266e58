#pragma once
// What every test may rely on: an Application exists, settings live in a private
// temporary folder, every test starts with a fresh services object, and message boxes are
// recorded instead of shown.

#include "platform/classlib/Log.h"
#include "platform/classlib/Services.h"
#include "platform/classlib/UiServices.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/testing/Files.h"

namespace testenv {

// The recorder installed for the whole test run; cleared before each test.
classlib::RecordingUiServices &recorder();
// A fresh empty folder for the current test, removed at the end of the run.
QString makeTempDir();
// Byte comparison that names the first differing line (a test failure, not an abort).
void expectSameBytes(const QByteArray &actual, const QByteArray &expected, const QString &what);

// A fresh services object, current while this lives, with the run's recorder as its UI.
// Every test already gets one; a fixture makes another where it wants a clean slate in
// the middle of a test.
class FreshServices {
public:
    FreshServices();
    classlib::Services &operator*() { return m_services; }
    classlib::Services *operator->() { return &m_services; }

private:
    classlib::Services m_services;
};
// The texts the message log holds under a tag, oldest first.
inline QStringList logTexts(const QString &tag)
{
    QStringList out;
    for (const classlib::LogEntry &e : classlib::services().messageLog().entries())
        if (e.tag == tag)
            out << e.text;
    return out;
}

// open repeated depth times, then close repeated depth times: the nesting hostile files use,
// made in the test rather than stored.
inline QByteArray nested(const QByteArray &open, const QByteArray &close, int depth)
{
    return open.repeated(depth) + close.repeated(depth);
}

} // namespace testenv
