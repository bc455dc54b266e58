// The test run's commands: a second copy of the program (TestRunner), in Work mode, on the
// saved project. The child opens entry 0 of the recent list (written to disk before the
// start) and gets the project's run key as its arguments, split at blanks.

#include "ConfigForm.h"

#include "TestRunner.h"

#include "shell/RecentProjects.h"

#include "platform/classlib/UiServices.h"

#include <QAction>

using namespace classlib;

namespace {
const QString kRunCaption = QStringLiteral("Запуск");
} // namespace

void TFormConfig::createTestRun()
{
    m_testRun = new TestRunner(this);
    connect(m_testRun, &TestRunner::ended, this, [this] { updateActions(); });
    connect(actionRun, &QAction::triggered, this, [this] { actionRunExecute(); });
    connect(actionStop, &QAction::triggered, this, [this] { actionStopExecute(); });
}

bool TFormConfig::testRunActive() const
{
    return m_testRun && m_testRun->active();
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
    // The program started below finds its project as the newest recent one.
    QString error;
    if (!AddRecentProject(ProjectFileName, &error)) {
        ui().showMessage(MessageKind::Error, kRunCaption, QStringLiteral("Проект не запущен.\n") + error);
        return false;
    }
    rebuildRecentMenu();

    if (!m_testRun->start(runArguments()))
        return false;
    updateActions();
    return true;
}

void TFormConfig::actionStopExecute()
{
    m_testRun->stop();
}

void TFormConfig::endTestRun()
{
    m_testRun->end();
}
