// The test run's commands: a second copy of the program (TestRunner), in Work mode, on the
// saved project. The child opens entry 0 of the recent list (written to disk before the
// start) and gets the project's run key as its arguments, split at blanks.

#include "TestRun.h"

#include "ConfigForm.h"
#include "EditorActions.h"
#include "ProjectController.h"
#include "TestRunner.h"

#include "shell/RecentProjects.h"

#include "platform/classlib/UiServices.h"

#include <QAction>

using namespace classlib;

namespace {
const QString kRunCaption = QStringLiteral("Запуск");
} // namespace

EditorTestRun::EditorTestRun(TFormConfig *config) : QObject(config), m_config(config), m_runner(new TestRunner(this))
{
    connect(m_runner, &TestRunner::ended, this, [this] { m_config->actions()->updateActions(); });
    connect(config->actions()->actionRun, &QAction::triggered, this, [this] { start(); });
    connect(config->actions()->actionStop, &QAction::triggered, this, [this] { stop(); });
}

bool EditorTestRun::active() const
{
    return m_runner->active();
}

QStringList EditorTestRun::arguments() const
{
    return QString::fromLocal8Bit(m_config->project()->RunKey).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool EditorTestRun::start()
{
    TFormConfig *c = m_config;
    if (!c->project()->ProjectOpen || active())
        return false;
    if (c->project()->Modified) {
        const Answer answer = ui().message(
            MessageKind::Question, kRunCaption,
            QStringLiteral("Сохранить текущий проект? Будет запущена сохраненная версия"), Buttons::YesNoCancel, c);
        if (answer == Answer::Cancel)
            return false;
        // A save that did not complete (failed, or Save As cancelled) runs nothing.
        if (answer == Answer::Yes && !c->project()->SaveProject())
            return false;
    }
    if (c->project()->ProjectFileName.isEmpty()) {
        ui().showMessage(MessageKind::Error, kRunCaption,
                         QStringLiteral("Новый проект необходимо сохранить перед запуском!"));
        return false;
    }
    // The program started below finds its project as the newest recent one.
    QString error;
    if (!AddRecentProject(c->project()->ProjectFileName, &error)) {
        ui().showMessage(MessageKind::Error, kRunCaption, QStringLiteral("Проект не запущен.\n") + error);
        return false;
    }
    c->project()->rebuildRecentMenu();

    if (!m_runner->start(arguments()))
        return false;
    c->actions()->updateActions();
    return true;
}

void EditorTestRun::stop()
{
    m_runner->stop();
}

void EditorTestRun::end()
{
    m_runner->end();
}
