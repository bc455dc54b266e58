/*
 * Runs one child process of a test run and watches it until it ends. start() launches the program
 * with the given arguments, forwards its output and input channels, and starts a timer that calls
 * tick() every WatchIntervalMs. tick() stops the timer and emits ended() once the child is gone.
 * stop() asks the child to end without waiting and schedules a kill after the grace time, while
 * end() blocks until the child has finished. Whether a run is active is read from the timer, not
 * from the process.
 */
#include "TestRunner.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcEditor)

TestRunner::TestRunner(QObject *parent) : QObject(parent), m_program(QCoreApplication::applicationFilePath())
{
    m_timer = new QTimer(this);
    m_timer->setInterval(WatchIntervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] { tick(); });
}

bool TestRunner::start(const QStringList &arguments)
{
    auto *process = new QProcess(this);
    process->setProgram(m_program);
    process->setArguments(arguments);
    process->setWorkingDirectory(QFileInfo(m_program).absolutePath());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    process->start();
    if (!process->waitForStarted()) {
        qCWarning(lcEditor) << "test run not started:" << m_program << process->errorString();
        delete process;
        return false;
    }
    // A former child that is still being stopped keeps its own object until it ends.
    if (m_process && m_process->state() == QProcess::NotRunning)
        delete m_process.data();
    m_process = process;
    m_timer->start();
    return true;
}

QProcess *TestRunner::process() const
{
    return m_process.data();
}

bool TestRunner::active() const
{
    return m_timer->isActive();
}

void TestRunner::tick()
{
    if (m_process && m_process->state() != QProcess::NotRunning)
        return;
    m_timer->stop();
    Q_EMIT ended();
}

void TestRunner::stop()
{
    if (QProcess *process = m_process.data(); process && process->state() != QProcess::NotRunning) {
        // Asked to end first; a child that does not end in time is killed.
        process->terminate();
        // The process is the context of the delayed kill, so the kill is dropped if that process
        // object is deleted before the grace time ends.
        QTimer::singleShot(m_stopGraceMs, process, [process] {
            if (process->state() != QProcess::NotRunning)
                process->kill();
        });
    }
    // ended() fires only when the watch was running, so a second stop(), or a stop after tick()
    // already saw the child end, emits nothing.
    const bool wasActive = active();
    m_timer->stop();
    if (wasActive)
        Q_EMIT ended();
}

void TestRunner::end()
{
    QProcess *process = m_process.data();
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(m_stopGraceMs)) {
        process->kill();
        process->waitForFinished();
    }
    m_timer->stop();
}
