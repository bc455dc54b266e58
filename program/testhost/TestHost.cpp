// UlvenorTestHost: the Ulvenor program for end-to-end tests and benchmarks, never for an
// operator. Built from the same libraries, it adds two hooks read from the environment:
//   ULV_TEST_UI=<file>         message boxes are not shown but appended to the file (one line:
//                              kind, caption and text separated by " | ") and answered from
//   ULV_TEST_UI_ANSWERS=...    a comma list of ok, cancel, yes, no; when the list is spent a
//                              box gets its refusing button (No or Cancel, Ok when alone);
//   ULV_TEST_CLOSE_AFTER_LOAD=1  the control form is asked to close as soon as the load is
//                              done, as if the operator closed it.
//   ULVENOR_LOCK_DIR=<folder>   the single-instance locks in that folder alone.
//   ULV_TEST_POSTERS=<file>      once the project is loaded, the posters its schemes draw,
//                              appended to the file each time they change: a line "loaded",
//                              one line per poster drawn (item, kind or "?" when the element's
//                              posters are unknown, user and comment, tab-separated), "end".
//   ULV_TEST_PATTERNS=<folder>   instead of the program, the SVG engine's pattern-choosing
//                              window over the folder (nothing in the program opens it); each
//                              pattern chosen is written to standard output as SVG text.
//   ULV_TEST_SIGNALS_AT_EXIT=<n,...>  the signals of these numbers are raised, in that order,
//                              in exit(), after main has returned and the application and the
//                              services are gone, among the static data's destructors: a
//                              session's second signal that comes as the process tears down.

#include "components/svgpanel/zovSvgStructure.h"
#include "editor/ConfigForm.h"
#include "platform/classlib/Application.h"
#include "platform/svgengine/PosterLayer.h"
#include "platform/svgengine/SvgView.h"
#include "platform/system/HugePageHeap.h"
#include "platform/system/InstanceLock.h"
#include "platform/system/TerminationSignals.h"
#include "platform/testing/ScriptedUi.h"
#include "program/ProgramMain.h"
#include "shell/ControlForm.h"
#include "shell/WorkHost.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {
// Plain values: read in exit(), when nothing else of the host is left.
int g_signalsAtExit[4] = {};
int g_signalsAtExitCount = 0;

void raiseSignalsAtExit()
{
    for (int i = 0; i < g_signalsAtExitCount; ++i)
        std::raise(g_signalsAtExit[i]);
}
} // namespace

int main(int argc, char **argv)
{
    // As the program: past a file-size limit a write fails and is reported.
    std::signal(SIGXFSZ, SIG_IGN);
    // The termination signals are held back since the load, as in the program.
    if (const char *atExit = std::getenv("ULV_TEST_SIGNALS_AT_EXIT")) {
        // Registered before any object of main is made: it runs after all of them are gone.
        for (const QByteArray &number : QByteArray(atExit).split(','))
            if (g_signalsAtExitCount < 4 && number.toInt() > 0)
                g_signalsAtExit[g_signalsAtExitCount++] = number.toInt();
        std::atexit(raiseSignalsAtExit);
    }
    ulvsystem::restartWithHugePageHeap(argv);
    classlib::Application app(argc, argv);
    classlib::Services services;
    services.makeCurrent();
    // Parallel test runs keep their single-instance locks apart.
    services.state<ulvsystem::LockFolderOverride>().folder = qEnvironmentVariable("ULVENOR_LOCK_DIR");

    std::unique_ptr<testenv::ScriptedUi> scripted;
    if (!qEnvironmentVariableIsEmpty("ULV_TEST_UI")) {
        scripted = std::make_unique<testenv::ScriptedUi>(qEnvironmentVariable("ULV_TEST_UI"),
                                                         qEnvironmentVariable("ULV_TEST_UI_ANSWERS"));
        services.set<classlib::UiServices>(scripted.get());
    }
    QTimer closeAfterLoad;
    if (qEnvironmentVariable("ULV_TEST_CLOSE_AFTER_LOAD") == QLatin1String("1")) {
        // The load lets events run between windows; the close waits until it has finished.
        QObject::connect(&closeAfterLoad, &QTimer::timeout, &app, [&closeAfterLoad] {
            if (FormMain && FormMain->loadOutcome() == TFormMain::LoadOutcome::Loaded && FormControl2) {
                closeAfterLoad.stop();
                FormControl2->close();
            } else if (TFormConfig *editor = FormConfig(); editor && editor->structure()) {
                closeAfterLoad.stop();
                editor->close();
            }
        });
        closeAfterLoad.start(0);
    }

    // Another process (a second workstation's test) reads what this one shows; the timer
    // only looks, it changes nothing.
    QTimer postersReport;
    std::optional<QString> postersReported;
    if (!qEnvironmentVariableIsEmpty("ULV_TEST_POSTERS")) {
        QObject::connect(&postersReport, &QTimer::timeout, &app, [&postersReported] {
            if (!FormMain || FormMain->loadOutcome() != TFormMain::LoadOutcome::Loaded || !FormControl2)
                return;
            // Reported once its windows are on the screen: the reader then acts on its own
            // windows without this one's being mapped, and activated, under it.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && (!w->windowHandle() || !w->windowHandle()->isExposed()))
                    return;
            QStringList lines;
            for (QWidget *w : QApplication::allWidgets())
                if (auto *view = qobject_cast<svgengine::SvgView *>(w))
                    for (const svgengine::PosterLayer::Drawn &d : view->posterLayer().layout())
                        lines << QStringList{d.item, d.unknown ? QStringLiteral("?") : d.poster.kind, d.poster.user,
                                             d.poster.comment}
                                     .join(u'\t');
            lines.sort();
            const QString text = lines.join(u'\n');
            if (text == postersReported)
                return;
            postersReported = text;
            QFile file(qEnvironmentVariable("ULV_TEST_POSTERS"));
            if (file.open(QIODevice::WriteOnly | QIODevice::Append))
                file.write((QStringLiteral("loaded\n") + text + (text.isEmpty() ? QString() : QStringLiteral("\n")) +
                            QStringLiteral("end\n"))
                               .toUtf8());
        });
        postersReport.start(20);
    }

    if (!qEnvironmentVariableIsEmpty("ULV_TEST_PATTERNS")) {
        const int patterns = TzovSvg::CreateSelectPatterns(
            qEnvironmentVariable("ULV_TEST_PATTERNS"),
            [](const svgengine::SvgXmlNode &node) {
                std::printf("%s\n", TzovSvg::GetSvgTextOverXmlSvgStructure(node).toUtf8().constData());
                std::fflush(stdout);
            },
            nullptr, true);
        TzovSvg::ShowSelectPatterns(patterns);
        return app.exec();
    }

    return RunProgram();
}
