#pragma once
// Turns the signals that ask a process to end (SIGTERM from a shutdown or `kill`, SIGHUP
// when the session goes, SIGINT from a terminal) into a call on the thread that made the
// object, so that the program ends by its own exit sequence and writes what a normal exit
// writes. The handler only writes the signal's number into a pipe (nothing else is safe in
// a handler); a socket notifier on the pipe's other end makes the call. A second signal
// while the first is being handled ends the process as the signal's default would: a
// sequence that hangs can still be stopped.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace ulvsystem {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one object at a time. request gets the signal's number.
    explicit TerminationSignals(std::function<void(int signal)> request, QObject *parent = nullptr);
    // Puts the handlers found at construction back.
    ~TerminationSignals() override;
    // False when the pipe or a handler could not be set up (logged): the signals then keep
    // their default action.
    bool isActive() const { return m_active; }

private:
    void readPipe();

    std::function<void(int)> m_request;
    QSocketNotifier *m_notifier = nullptr;
    bool m_active = false;
};

} // namespace ulvsystem
