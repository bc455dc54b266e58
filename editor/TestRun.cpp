// The test run: a second copy of the program, in Work mode, on the saved project. The child
// opens entry 0 of the recent list (written to disk before the start) and gets the project's
// run key as its arguments, split at blanks and passed as a list, never through a shell.

#include "ConfigForm.h"

#include "shell/RecentProjects.h"

#include "platform/classlib/UiServices.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcEditor)

using namespace classlib;

namespace {
const QString kRunCaption = QStringLiteral("Запуск");
} // namespace

void TFormConfig::createTestRun()
{
    TestRunProgram = QCoreApplication::applicationFilePath();
    TimerRunning = new QTimer(this);
    TimerRunning->setInterval(100);
    connect(TimerRunning, &QTimer::timeout, this, [this] { TimerRunningTimer(); });
    connect(actionRun, &QAction::triggered, this, [this] { actionRunExecute(); });
    connect(actionStop, &QAction::triggered, this, [this] { actionStopExecute(); });
}

bool TFormConfig::testRunActive() const
{
    return TimerRunning && TimerRunning->isActive();
}

QStringList TFormConfig::runArguments() const
{
    return QString::fromLocal8Bit(RunKey).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool TFormConfig::actionRunExecute()
{
    if (!ProjectOpen || testRunActive())
        return false;
    if (Modified) {
        const Answer answer = ui().message(
            MessageKind::Question, kRunCaption,
            QStringLiteral("Сохранить текущий проект? Будет запущена сохраненная версия"), Buttons::YesNoCancel, this);
        if (answer == Answer::Cancel)
            return false;
        // A save that did not complete (failed, or Save As cancelled) runs nothing.
        if (answer == Answer::Yes && !SaveProject())
            return false;
    }
    if (ProjectFileName.isEmpty()) {
        ui().showMessage(MessageKind::Error, kRunCaption,
                         QStringLiteral("Новый проект необходимо сохранить перед запуском!"));
        return false;
    }
    AddRecentProject(ProjectFileName);
    rebuildRecentMenu();

    auto *process = new QProcess(this);
    process->setProgram(TestRunProgram);
    process->setArguments(runArguments());
    process->setWorkingDirectory(QFileInfo(TestRunProgram).absolutePath());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    process->start();
    if (!process->waitForStarted()) {
        qCWarning(lcEditor) << "test run not started:" << TestRunProgram << process->errorString();
        delete process;
        return false;
    }
    // A former child that is still being stopped keeps its own object until it ends.
    if (TestRunProcess && TestRunProcess->state() == QProcess::NotRunning)
        delete TestRunProcess.data();
    TestRunProcess = process;
    TimerRunning->start();
    updateActions();
    return true;
}

void TFormConfig::TimerRunningTimer()
{
    if (TestRunProcess && TestRunProcess->state() != QProcess::NotRunning)
        return;
    TimerRunning->stop();
    updateActions();
}

void TFormConfig::actionStopExecute()
{
    if (QProcess *process = TestRunProcess.data(); process && process->state() != QProcess::NotRunning) {
        // Asked to end first; a child that does not end in time is killed.
        process->terminate();
        QTimer::singleShot(TestRunStopGraceMs, process, [process] {
            if (process->state() != QProcess::NotRunning)
                process->kill();
        });
    }
    TimerRunning->stop();
    updateActions();
}

void TFormConfig::endTestRun()
{
    QProcess *process = TestRunProcess.data();
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(TestRunStopGraceMs)) {
        process->kill();
        process->waitForFinished();
    }
    TimerRunning->stop();
}
