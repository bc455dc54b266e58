#pragma once
// Turns the signals that ask a process to end (SIGTERM from a shutdown or `kill`, SIGHUP
// when the session goes, SIGINT from a terminal) into a call on the thread that made the
// object, so that the program ends by its own exit sequence and writes what a normal exit
// writes. The handler only writes the signal's number into a pipe (nothing else is safe in
// a handler); a socket notifier on the pipe's other end makes the call, once. A signal of
// another kind while the first is handled is noted and changes nothing: the end of a session
// sends SIGTERM and SIGHUP in the same instant. The same signal again, or the sequence still
// running after its bound, ends the process at once with the cut-short code: a sequence that
// hangs can still be stopped, and its end is told apart from a finished one.
// The program's own handling lasts until the process is gone: its teardown after the exit
// sequence (the units finished, the application freed, the static data destroyed, exit())
// is still the sequence, and a signal then is noted, or cuts it short, as any other.

#include "platform/system/SignalHold.h"

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace ulvsystem {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int cutShortCode = 2;       // the exit code of a sequence cut short
        unsigned boundSeconds = 30; // from the first signal; 0: no bound
    };
    // What the object's end does to the handlers.
    enum class Lasting {
        // The handlers found at construction come back (a part of a process, a test).
        WhileTheObjectLives,
        // The handlers stay, with the bound and the signals already seen, until the process is
        // gone; only the calls end. The default action put back while the process still tears
        // down would end it by the signal (143, 129, 130) in place of its own code. No second
        // object can be made afterwards.
        UntilTheProcessEnds,
    };
    // Installs the handlers; one object at a time. request gets the first signal's number.
    explicit TerminationSignals(std::function<void(int signal)> request, QObject *parent = nullptr);
    TerminationSignals(std::function<void(int signal)> request, Limits limits,
                       Lasting lasting = Lasting::WhileTheObjectLives, QObject *parent = nullptr);
    // Puts the handlers found at construction back, or leaves them for the process's end.
    ~TerminationSignals() override;
    // False when the pipe or a handler could not be set up (logged): the signals then keep
    // their default action.
    bool isActive() const { return m_active; }

private:
    void readPipe();

    std::function<void(int)> m_request;
    QSocketNotifier *m_notifier = nullptr;
    Lasting m_lasting = Lasting::WhileTheObjectLives;
    bool m_active = false;
    bool m_requested = false;
};

} // namespace ulvsystem
