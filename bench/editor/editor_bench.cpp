// The project editor on a large generated project (50 windows, 20,000 bound elements by
// default, the Work-mode load bench's generator): the open up to the first painted tab, the
// save and the process's peak memory.
//
//   editor_bench [--windows N] [--elements N] [--runs N]

#include "bench/common/BenchMachine.h"
#include "bench/workload/ProjectGenerator.h"

#include "editor/ComponentCommands.h"
#include "editor/ConfigForm.h"
#include "editor/ConfigMode.h"
#include "editor/DesignSurface.h"
#include "editor/EditorActions.h"
#include "editor/PagesForm.h"
#include "editor/ProjectController.h"

#include "shell/ProjectWindow.h"

#include "shell/ComponentStreaming.h"
#include "shell/Plugins.h"
#include "shell/ProjectPaths.h"
#include "shell/WorkHostCore.h"

#include "platform/classlib/Application.h"
#include "platform/classlib/UiServices.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Reads the high-water mark of resident memory from /proc/self/status, where the line reads like
// "VmHWM:   812344 kB": after the six-character tag, the first space-separated field is the count
// in KiB. Without the file or the line it returns -1, which prints as 0 MB after the integer
// division at the end.
long peakKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Takes the vector by value, so sorting leaves the caller's order intact. For an even count it
// picks the upper of the two middle values (four samples give index 2), and an empty vector gives
// 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    benchmachine::reportAtStartAndExit("editor_bench");
    // Set before the application object is built, so the editor runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    classlib::Application app(argc, argv);
    workload::ProjectShape shape;
    int runs = 3;
    const QStringList args = QCoreApplication::arguments();
    // The loop stops one short of the end, so every flag read has a value after it and a trailing
    // flag is ignored. --elements is divided by the window count set at that point, so it must
    // come after --windows: "--windows 10 --elements 5000" gives 500 per window. std::max keeps a
    // zero window count from dividing by zero.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--windows"))
            shape.windows = args[++i].toInt();
        else if (args[i] == QLatin1String("--elements"))
            shape.boundPerWindow = args[++i].toInt() / std::max(1, shape.windows);
        else if (args[i] == QLatin1String("--runs"))
            runs = args[++i].toInt();
    }
    QTemporaryDir tmp;
    // Settings the editor writes through XDG_CONFIG_HOME land in the temporary directory, which is
    // removed with it.
    qputenv("XDG_CONFIG_HOME", tmp.filePath(QStringLiteral("config")).toUtf8());
    QDir().mkpath(tmp.filePath(QStringLiteral("project")));
    const workload::GeneratedProject project =
        workload::generateProject(tmp.filePath(QStringLiteral("project")), shape);
    // Prints the generator's own count of bound elements, which can fall short of --elements after
    // the per-window integer division.
    std::printf("project: %d windows, %d bound elements, %.1f MB\n", shape.windows, project.boundElements,
                double(project.bytes) / 1e6);

    classlib::RecordingUiServices recorder;
    // The recorder's message texts are what the failed-save line prints.
    classlib::services().set<classlib::UiServices>(&recorder);
    gConfigMode() = true;
    classlib::services().setHooks(StreamingHooks{});
    classlib::services().project().programDir = tmp.filePath(QStringLiteral("program"));
    startSharedUnits({});

    std::vector<double> opens, saves;
    for (int run = 0; run < runs; ++run) {
        // Each run builds a fresh editor form. The processEvents after createEditorForms lets
        // pending set-up events run before the timer starts, so they are not counted in the open.
        auto *form = new TFormConfig;
        editor::connectEditorToShell(form);
        form->resize(1600, 1000);
        form->show();
        form->createEditorForms(false);
        QCoreApplication::processEvents();

        QElapsedTimer t;
        t.start();
        // The timed open covers OpenProject, a repaint of the active tab if there is one, and one
        // pass of the event loop.
        form->project()->OpenProject(project.projectFile);
        // The first tab painted.
        if (TFormSvg *w = form->pages()->activeWindow())
            w->repaint();
        QCoreApplication::processEvents();
        opens.push_back(t.nsecsElapsed() / 1e9);

        // The save is timed on its own. The project is flagged modified first and unflagged before
        // the close, so both calls see the state set here rather than what the open left.
        form->project()->SetModified(true);
        t.restart();
        const bool saved = form->project()->SaveProject();
        saves.push_back(t.nsecsElapsed() / 1e9);
        if (!saved)
            std::printf("save did not complete: %s\n", qPrintable(recorder.messageTexts().join(QStringLiteral("; "))));
        form->project()->SetModified(false);
        form->project()->CloseProject();
        delete form;
        QCoreApplication::processEvents();
    }
    // The first open in a fresh process is what an operator waits for; the later ones find
    // the code and the fonts loaded and are shown apart.
    if (!opens.empty())
        std::printf("open to first painted tab, first in this process: %.2f s\n", opens.front());
    // The median includes the first, slower open.
    std::printf("open to first painted tab: median %.2f s (", median(opens));
    for (double d : opens)
        std::printf(" %.2f", d);
    std::printf(" )\nsave: median %.2f s (", median(saves));
    for (double d : saves)
        std::printf(" %.2f", d);
    // Integer division truncates: a peak of 1,536,500 KiB prints as 1500 MB.
    std::printf(" )\npeak memory: %ld MB\n", peakKiB() / 1024);
    UnloadPlugins();
    finishSharedUnits();
    classlib::services().set<classlib::UiServices>(nullptr);
    return 0;
}
