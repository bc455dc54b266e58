#include "Entry.h"

#include "ComponentStreaming.h"
#include "ControlForm.h"
#include "LoadingWindow.h"
#include "Plugins.h"
#include "ProjectPaths.h"
#include "Settings.h"
#include "ShellHelpers.h"
#include "WorkHost.h"
#include "WorkHostCore.h"

#include "platform/classlib/Exception.h"
#include "platform/classlib/FailureExit.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/WidgetUiServices.h"
#include "platform/system/TerminationSignals.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QTranslator>

#include <memory>
#include <optional>

using namespace classlib;

namespace {
Q_LOGGING_CATEGORY(lcEntry, "ulv.entry", QtWarningMsg)

// What the load leaves behind when it stops half-way: the windows go with the control
// form, after the core let go of them, and the plug-ins after the windows.
void cleanUpWorkMode(WorkModeCore *core, QPointer<TfrmLoading> &loading)
{
    if (FormMain && !FormMain->exitSequenceDone())
        FormMain->ExitApplication();
    delete FormMain.data();
    if (core)
        core->stop();
    delete FormControl2.data();
    delete loading.data();
    UnloadPlugins();
}

int runWorkMode(WorkModeCore *core)
{
    WriteTraceLine(QStringLiteral("Work mode"));
    // Set by a window file that asks the program to end while it is read.
    const auto terminateAsked = std::make_shared<bool>(false);
    // Before the loop runs, the end is only noted: quitting a loop not yet running would
    // make every box still to come in the load (the host's own after the reader's) return
    // unseen.
    const auto looping = std::make_shared<bool>(false);
    services().setHooks(StreamingHooks{true, [terminateAsked, looping] {
                                           *terminateAsked = true;
                                           if (*looping)
                                               QCoreApplication::exit(ExitFailed);
                                       }});
    TSettingsControl::Instance().RegisterServerCallbacks();

    QPointer<TfrmLoading> loading;
    int code = ExitOk;
    // A shutdown's SIGTERM (or the session's SIGHUP, a terminal's Ctrl+C) ends the program by
    // the exit sequence, so the windows write what a normal exit writes (the alarm journals
    // their view settings), after any dialog or menu up is closed as cancelled. During the
    // load a box up (a file that does not read, a server that does not answer) is closed the
    // same way, and the program ends once the load is over instead of running.
    const auto signalled = std::make_shared<bool>(false);
    const auto running = std::make_shared<QPointer<TFormMain>>();
    std::optional<ulvsystem::TerminationSignals> shutdown;
    shutdown.emplace([signalled, running](int) {
        if (*running) {
            (*running)->exitOnSignal();
            return;
        }
        *signalled = true;
        closeModalsThen({}, 0);
    });
    try {
        new TFormControl(nullptr);
        loading = new TfrmLoading(nullptr);
        loading->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        loading->show();
        loading->repaint();
        QCoreApplication::processEvents();

        auto *host = new TFormMain(nullptr, core, loading);
        RegisterServerNotify(
            host, [host](TzovOpcServer *alias) { host->zovOpcServerNotify(alias); }, true);
        WriteTraceLine(QStringLiteral("Main form is created"));

        if (host->terminateRequested())
            code = host->exitCode();
        else if (*terminateAsked)
            code = ExitFailed;
        else if (!*signalled) {
            *running = host;
            WriteTraceMarker(QStringLiteral("termination signals"));
            *looping = true;
            code = QApplication::exec();
        }
        if (*terminateAsked && code == ExitOk && !host->exitSequenceDone())
            code = ExitFailed;
    } catch (...) {
        shutdown.reset();
        cleanUpWorkMode(core, loading);
        services().setHooks(StreamingHooks{});
        throw;
    }
    shutdown.reset();
    cleanUpWorkMode(core, loading);
    services().setHooks(StreamingHooks{});
    return code;
}

int runEntry(const QStringList &arguments)
{
    WriteTraceLine(QStringLiteral("Start application"));
    // The entry's own boxes, the exception display's among them, carry the title.
    TFormMain::setApplicationTitle();
    gConfigMode() = false;
    ParseCommandLine(arguments.join(QLatin1Char(' ')));
    if (ChooseStartProject() == StartChoice::Quit)
        return ExitFailed;
    if (gConfigMode()) {
        WriteTraceLine(QStringLiteral("Config mode"));
        services().setHooks(StreamingHooks{});
        const auto &starter = services().hooks<ConfigModeStarter>().start;
        if (!starter) {
            ui().showMessage(MessageKind::Information, TFormMain::Title,
                             QStringLiteral("Конфигурационный режим (/cfg) недоступен: редактор проекта ещё не "
                                            "входит в эту сборку."));
            return ExitFailed;
        }
        if (!starter())
            return ExitFailed;
        WriteTraceLine(QStringLiteral("Config: all forms created"));
        return QApplication::exec();
    }
    return runWorkMode(workModeCore());
}
} // namespace

QStringList SplitCommandLine(const QString &text)
{
    QStringList tokens;
    QString current;
    for (const QChar c : text) {
        if (c == QLatin1Char(' ') || c == QLatin1Char(':')) {
            if (!current.isEmpty())
                tokens.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        tokens.append(current);
    return tokens;
}

void ParseCommandLine(const QString &text)
{
    for (const QString &token : SplitCommandLine(text)) {
        if (token == QLatin1String("/cfg"))
            gConfigMode() = true;
        else if (token == QLatin1String("/upgrade"))
            gFileNamesCompatibility() = true;
    }
}

QTranslator *loadQtTranslations(QObject *owner)
{
    auto *translator = new QTranslator(owner);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                          folder)) {
        qCWarning(lcEntry) << "Qt's Russian translations not found in" << folder;
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

RussianLocale::RussianLocale() : m_previous(QLocale())
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

RussianLocale::~RussianLocale()
{
    QLocale::setDefault(m_previous);
}

int RunUlvenor(const QStringList &arguments)
{
    int code = ExitOk;
    // Dates, numbers and Qt's dialogs as on a Russian workstation, whatever the machine's
    // locale: the operators read Russian month names and a decimal comma.
    const RussianLocale locale;
    const std::unique_ptr<QTranslator> qtTexts(loadQtTranslations(nullptr));
    startSharedUnits(arguments);
    try {
        code = runEntry(arguments);
    } catch (const Exception &e) {
        if (e.isExit()) {
            code = FailureExit::exitCodeOf(e);
        } else {
            handleException(std::current_exception());
            code = ExitFailed;
        }
    } catch (...) {
        // Anything else is shown as the class library's exception with an empty message.
        handleException(std::make_exception_ptr(Exception(QString())));
        code = ExitFailed;
    }
    // The project is left before the units it used go (a no-op when the editor closed it).
    services().closeProject();
    finishSharedUnits();
    return code;
}
