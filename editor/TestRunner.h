#pragma once
// The child process of a test run: a second copy of the program in Work mode. Started with
// its arguments as a list (never through a shell), watched until it ends, asked to end and
// killed after a grace time. It knows nothing of projects, so it can be driven apart from
// the whole editor.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QProcess;
class QTimer;

class TestRunner : public QObject {
    Q_OBJECT
public:
    static constexpr int WatchIntervalMs = 100;

    explicit TestRunner(QObject *parent = nullptr);

    // The program started: this program unless set (tests).
    QString program() const { return m_program; }
    void setProgram(const QString &program) { m_program = program; }
    // How long stop() and end() wait for the child before killing it.
    int stopGraceMs() const { return m_stopGraceMs; }
    void setStopGraceMs(int ms) { m_stopGraceMs = ms; }

    // Starts the program in its own folder; false (logged) when it did not start.
    bool start(const QStringList &arguments);
    // True from a start until the watch sees the child ended or stop() is called.
    bool active() const;
    // Asks the child to end and kills it after the grace time; returns at once.
    void stop();
    // Ends a running child and waits for it (the editor's exit).
    void end();
    // The child of the last run; kept after it ended.
    QProcess *process() const;
    // One look of the watch; the timer calls it.
    void tick();

Q_SIGNALS:
    // The run ended: the child ended by itself, or stop() was called.
    void ended();

private:
    QString m_program;
    int m_stopGraceMs = 3000;
    QPointer<QProcess> m_process;
    QTimer *m_timer = nullptr;
};
