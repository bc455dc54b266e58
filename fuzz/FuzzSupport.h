#pragma once
// What the fuzz targets share: a Qt application (offscreen) for readers that measure text or
// make widgets, and a scratch file for readers that take a file name. A target catches the
// clear errors its reader raises; anything else (a crash, a sanitizer report, a leak, a
// stall) is a finding.

#include "platform/classlib/Services.h"
#include "platform/classlib/UiServices.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace fuzzsupport {

// Message boxes a reader shows are recorded, never shown (a modal box would stall the run).
inline classlib::RecordingUiServices &recorder()
{
    static classlib::RecordingUiServices services;
    return services;
}

// Called at the start of every input: what the last one recorded is dropped.
inline void beginInput()
{
    recorder().clear();
}

template <class App = QGuiApplication> inline void ensureApplication()
{
    // One services object for the whole run, never destroyed, like the application.
    static classlib::Services *services = nullptr;
    if (!services) {
        services = new classlib::Services;
        services->makeCurrent();
    }
    classlib::services().set<classlib::UiServices>(&recorder());
    static int argc = 1;
    static char name[] = "ulvenor-fuzz";
    static char *argv[] = {name, nullptr};
    // Never destroyed: the process ends with it, after statics it may not outlive.
    static App *app = nullptr;
    if (!app) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = new App(argc, argv);
    }
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input written to one scratch file under a private folder; its path.
inline QString scratchFile(const QByteArray &content, const char *name)
{
    static QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QLatin1String(name));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
    return path;
}

} // namespace fuzzsupport
