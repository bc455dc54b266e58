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

#include "platform/classlib/AtomicFile.h"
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
#include <QTimer>
#include <QTranslator>

#include <memory>
#include <optional>

using namespace classlib;

namespace {
Q_LOGGING_CATEGORY(lcEntry, "ulv.entry", QtWarningMsg)

// How long the exit sequence may run after a termination signal before it is cut short: the
// alarm journals write their settings in a moment, and a shutdown waits far longer.
constexpr unsigned kSignalEndBoundSeconds = 30;

// What a termination signal does while a mode's message loop runs; set by the mode before its
// loop. Before (the project's question, the load) it is empty.
struct SignalEnd {
    std::function<void()> whileRunning;
};

class SignalEndWhileRunning {
public:
    explicit SignalEndWhileRunning(std::function<void()> end)
    {
        services().state<SignalEnd>().whileRunning = std::move(end);
    }
    ~SignalEndWhileRunning() { services().dropState<SignalEnd>(); }
    SignalEndWhileRunning(const SignalEndWhileRunning &) = delete;
    SignalEndWhileRunning &operator=(const SignalEndWhileRunning &) = delete;
};

// SIGTERM (a shutdown, `kill`), SIGHUP (the session ends), SIGINT (Ctrl+C): from now on no
// box or dialog opens. While a mode runs its loop, the mode ends as its own exit does; before,
// what is up closes as cancelled and the start ends once the code that asked has returned
// (the project's choice as not made, the load at its next step).
void endOnSignal()
{
    setEndingOnSignal(true);
    const SignalEnd *end = services().findState<SignalEnd>();
    if (const std::function<void()> whileRunning = end ? end->whileRunning : nullptr) {
        whileRunning();
        return;
    }
    closeModalsThen({}, 0);
}

// The editor ends as its own exit does, once no check of a cut save runs: such a check (the
// editor's opening or save taking a folder's lock) handles the program's events between the
// pieces it reads, with the open or save below it on the stack. The end then waits for the next
// turn of the loop; the check stops at its next piece, as the signal is already noted, and the
// open or save returns first.
void endEditorOnSignal(const std::function<void()> &endEditor)
{
    if (services().get<RecoveryProgress>()) {
        QTimer::singleShot(0, qApp, [endEditor] { endEditorOnSignal(endEditor); });
        return;
    }
    closeModalsThen([endEditor] {
        if (endEditor)
            endEditor();
        QCoreApplication::exit(ExitOk);
    });
}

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

        // A termination signal during the load ends the start here, through the exit sequence,
        // with the load's own code.
        if (host->terminateRequested())
            code = host->exitCode();
        else if (*terminateAsked)
            code = ExitFailed;
        else if (!endingOnSignal()) {
            // The exit sequence, after any dialog or menu up is closed as cancelled: the windows
            // write what a normal exit writes (the alarm journals their view settings).
            const SignalEndWhileRunning onSignal([host = QPointer<TFormMain>(host)] {
                if (host)
                    host->exitOnSignal();
            });
            WriteTraceMarker(QStringLiteral("termination signals"));
            *looping = true;
            code = QApplication::exec();
        }
        if (*terminateAsked && code == ExitOk && !host->exitSequenceDone())
            code = ExitFailed;
    } catch (...) {
        cleanUpWorkMode(core, loading);
        services().setHooks(StreamingHooks{});
        throw;
    }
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
    // A termination signal under the project's question or its file dialog closes it as
    // cancelled: no project is chosen.
    if (ChooseStartProject() == StartChoice::Quit || endingOnSignal())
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
        // The editor ends as its own exit does, without its questions: the dialogs up close as
        // cancelled and nothing is saved for the engineer (a signal during the editor's start
        // is acted on as soon as the loop runs).
        const SignalEndWhileRunning onSignal(
            [endEditor = services().hooks<ConfigModeStarter>().endOnSignal] { endEditorOnSignal(endEditor); });
        if (endingOnSignal())
            QMetaObject::invokeMethod(
                qApp, [] { services().state<SignalEnd>().whileRunning(); }, Qt::QueuedConnection);
        WriteTraceMarker(QStringLiteral("termination signals"));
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

int RunUlvenor(const QStringList &arguments, SignalHandling handling)
{
    int code = ExitOk;
    // Dates, numbers and Qt's dialogs as on a Russian workstation, whatever the machine's
    // locale: the operators read Russian month names and a decimal comma.
    const RussianLocale locale;
    const std::unique_ptr<QTranslator> qtTexts(loadQtTranslations(nullptr));
    // Before the first question: the project's choice and its file dialog close as cancelled on
    // a signal, as every later dialog does, and the end goes by the program's own codes.
    const ulvsystem::TerminationSignals terminationSignals(
        [](int) { endOnSignal(); }, {ExitCutShort, kSignalEndBoundSeconds},
        handling == SignalHandling::UntilProcessEnds ? ulvsystem::TerminationSignals::Lasting::UntilTheProcessEnds
                                                     : ulvsystem::TerminationSignals::Lasting::WhileTheObjectLives);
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
    setEndingOnSignal(false);
    return code;
}
