// The first opening of the binding editor ("Динамические свойства") in the project editor, on
// a copy of the demo, in this fresh process: the first figure is the one an engineer waits
// for; later openings (the library already mapped) follow for comparison.
//
//   designer_open_bench [--window Feeder1] [--runs N]
//
// Phases of the first opening: the library load (mapping and its set-up calls), the editor
// window with the designed window's object tree (ShowDesign), and its first paint.

#include "bench/common/BenchMachine.h"
#include "editor/ComponentCommands.h"
#include "editor/ConfigForm.h"
#include "editor/ConfigMode.h"
#include "editor/EditorActions.h"
#include "editor/ProjectController.h"
#include "editor/StructureForm.h"

#include "opccore/live/zovOpcDesigner.h"

#include "shell/ComponentStreaming.h"
#include "shell/Plugins.h"
#include "shell/ProjectPaths.h"
#include "shell/ProjectWindow.h"
#include "shell/WorkHostCore.h"

#include "platform/classlib/Application.h"
#include "platform/classlib/UiServices.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

bool copyTree(const QString &aFrom, const QString &aTo)
{
    QDirIterator it(aFrom, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = aTo + file.mid(aFrom.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(file, target))
            return false;
    }
    return true;
}

// The demo's window of the operational log is read only with an archive configured, which the
// bench has not: the copy goes without it.
bool dropOperLogWindow(const QString &aProject)
{
    QFile list(aProject + QStringLiteral("/Static/ListOfForms.xml"));
    if (!list.open(QIODevice::ReadOnly))
        return false;
    QByteArray text = list.readAll();
    list.close();
    text.replace("  <Forms FormName=\"OperLog\" />\n", "");
    return list.open(QIODevice::WriteOnly | QIODevice::Truncate) && list.write(text) == text.size() &&
           QFile::remove(aProject + QStringLiteral("/Static/OperLog"));
}

double ms(QElapsedTimer &aTimer)
{
    const double out = aTimer.nsecsElapsed() / 1e6;
    aTimer.restart();
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    benchmachine::reportAtStartAndExit("designer_open_bench");
    // Offscreen unless a platform is asked for (xcb under Xvfb shows what a display adds).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QElapsedTimer total;
    total.start();
    classlib::Application app(argc, argv);
    QString windowName = QStringLiteral("Feeder1");
    int runs = 3;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--window"))
            windowName = args[++i];
        else if (args[i] == QLatin1String("--runs"))
            runs = args[++i].toInt();
    }
    QTemporaryDir tmp;
    const QString project = tmp.filePath(QStringLiteral("demo"));
    if (!copyTree(QStringLiteral(ULV_SOURCE_DIR "/examples/demo"), project) || !dropOperLogWindow(project)) {
        std::printf("cannot copy the demo\n");
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", tmp.filePath(QStringLiteral("config")).toUtf8());
    qputenv("ULV_OPCSIM_ADDRESS_SPACE", (project + QStringLiteral("/opc-space.xml")).toUtf8());

    classlib::RecordingUiServices recorder;
    classlib::services().set<classlib::UiServices>(&recorder);
    gConfigMode() = true;
    classlib::services().setHooks(StreamingHooks{});
    startSharedUnits({});

    auto *form = new TFormConfig;
    editor::connectEditorToShell(form);
    form->resize(1600, 1000);
    form->show();
    form->createEditorForms(false);
    form->project()->OpenProject(project + QStringLiteral("/Demo.veskx"));
    QCoreApplication::processEvents();
    TFormSvg *window = nullptr;
    for (TFormSvg *w : form->windows())
        if (w->objectName() == windowName)
            window = w;
    if (!form->project()->ProjectOpen || !window) {
        std::printf("the demo or its window %s did not open\n", qPrintable(windowName));
        return 1;
    }
    std::printf("process start to the demo open: %.0f ms\n", total.nsecsElapsed() / 1e6);

    QElapsedTimer t;
    std::vector<double> opens;
    for (int run = 0; run < runs; ++run) {
        form->structure()->SelectNode(window);
        QCoreApplication::processEvents();
        t.start();
        double load = 0;
        if (run == 0) {
            form->actions()->designLibrary()->LoadDesignLibrary();
            load = ms(t);
        }
        form->actions()->actionOpc->setChecked(true);
        form->actions()->editBindings();
        const double show = ms(t);
        QWidget *editor = form->DesignForm.data();
        if (!editor || !editor->inherits("TfrmOpcDesign")) {
            std::printf("the binding editor did not open: %s\n",
                        qPrintable(recorder.messageTexts().join(QStringLiteral("; "))));
            return 1;
        }
        editor->repaint();
        QCoreApplication::processEvents();
        const double paint = ms(t);
        if (run == 0)
            std::printf("first opening: %.0f ms (library load %.0f, editor and object tree %.0f, first paint %.0f)\n",
                        load + show + paint, load, show, paint);
        else
            opens.push_back(show + paint);
        // A second window of the same editor: retargeting only.
        form->actions()->actionOpc->setChecked(false);
        form->actions()->editBindings();
        QCoreApplication::processEvents();
    }
    if (!opens.empty()) {
        std::printf("later openings:");
        for (double d : opens)
            std::printf(" %.0f", d);
        std::printf(" ms\n");
    }
    delete form;
    UnloadPlugins();
    finishSharedUnits();
    classlib::services().set<classlib::UiServices>(nullptr);
    return 0;
}
