#pragma once
// The program's entry for both modes: the command line, the project, then the editor's
// forms (Config mode) or the control form, the loading window and the Work-mode host, and
// the message loop. One handler around it all gives the quiet way out (an exception whose
// message is "Exit") and shows any other error once.

#include "platform/classlib/Services.h"
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class QTranslator;

// Splits at blanks and colons; empty tokens are dropped.
QStringList SplitCommandLine(const QString &text);
// "/cfg" sets gConfigMode and "/upgrade" gFileNamesCompatibility (exact, letter case
// counts); every other token is ignored.
void ParseCommandLine(const QString &text);

// Exit codes of the program.
enum EntryExitCode {
    ExitOk = 0,     // ended by the operator, or quietly by "Exit"
    ExitFailed = 1, // the project was not chosen, did not load or already runs here
    // The exit sequence after a termination signal was cut short: the same signal came
    // again, or the sequence outlived its bound.
    ExitCutShort = 2,
};

// The editor's start (Config mode), registered with the services object; until the editor
// exists none is set and "/cfg" says so. It creates the editor's forms and returns false
// when it cannot.
struct ConfigModeStarter {
    std::function<bool()> start;
    // A termination signal's end of the editor, once its dialogs are closed: the editor's
    // own exit without its questions, nothing saved.
    std::function<void()> endOnSignal;
};

// How long the entry's handling of the termination signals lasts. The program's start keeps it
// until its process is gone, through the teardown after the entry (a signal then still ends
// the program with one of its codes); a test that runs the entry again and again in one
// process gets the handlers found before back after each run.
enum class SignalHandling { WhileRunning, UntilProcessEnds };

// Runs the program on its arguments (without the program name) in the existing
// QApplication: the shared units' start, the entry, the message loop, the orderly end and
// the units' finish. Returns the exit code.
int RunUlvenor(const QStringList &arguments, SignalHandling handling = SignalHandling::WhileRunning);

// The program's default locale is Russian (Russia) while it lives: what Qt formats and
// reads through the default locale (date editors, number fields, calendars) is Russian;
// the locale before comes back at its end.
class RussianLocale {
public:
    RussianLocale();
    ~RussianLocale();
    RussianLocale(const RussianLocale &) = delete;
    RussianLocale &operator=(const RussianLocale &) = delete;

private:
    QLocale m_previous;
};

// Installs Qt's own Russian texts (the buttons of message boxes, the file dialogs) from the
// system's Qt translations; the translator belongs to owner. Null when they are not there.
QTranslator *loadQtTranslations(QObject *owner);
