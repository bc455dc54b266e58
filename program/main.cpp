// Ulvenor: the operator workstation (Work mode) and the project editor ("/cfg").

#include "journals/Journals.h"
#include "platform/bridge/transport/BridgeClient.h"
#include "platform/classlib/Application.h"
#include "platform/classlib/UiServices.h"
#include "shell/ControlForm.h"
#include "shell/Entry.h"
#include "shell/WorkHost.h"

#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <memory>

namespace {

// Test hook, out of normal use: with ULV_TEST_UI set to a file, message boxes are not shown
// but appended to that file (one line: kind, caption and text separated by " | "), and
// answered from ULV_TEST_UI_ANSWERS (comma list of ok, cancel, yes, no; then the first
// button). With ULV_TEST_CLOSE_AFTER_LOAD=1 the control form is asked to close as soon as
// the message loop runs, as if the operator closed it. See docs/work-mode.md.
class ScriptedUi final : public classlib::UiServices {
public:
    explicit ScriptedUi(QString logFile) : m_log(std::move(logFile))
    {
        const QStringList words = qEnvironmentVariable("ULV_TEST_UI_ANSWERS").split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &w : words) {
            const QString word = w.trimmed().toLower();
            if (word == QLatin1String("yes"))
                m_recorder.pushAnswer(classlib::Answer::Yes);
            else if (word == QLatin1String("no"))
                m_recorder.pushAnswer(classlib::Answer::No);
            else if (word == QLatin1String("cancel"))
                m_recorder.pushAnswer(classlib::Answer::Cancel);
            else
                m_recorder.pushAnswer(classlib::Answer::Ok);
        }
    }
    classlib::Answer message(classlib::MessageKind kind, const QString &caption, const QString &text,
                             classlib::Buttons buttons, QWidget *parent) override
    {
        static const char *const kinds[] = {"information", "warning", "error", "question"};
        QFile file(m_log);
        if (file.open(QIODevice::Append | QIODevice::Text)) {
            QTextStream out(&file);
            out << kinds[int(kind)] << " | " << caption << " | " << QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))
                << '\n';
        }
        return m_recorder.message(kind, caption, text, buttons, parent);
    }
    QString openFileName(const QString &c, const QString &d, const QString &f, QWidget *p) override
    {
        return m_recorder.openFileName(c, d, f, p);
    }
    QString saveFileName(const QString &c, const QString &d, const QString &f, QWidget *p) override
    {
        return m_recorder.saveFileName(c, d, f, p);
    }
    QString existingDirectory(const QString &c, const QString &d, QWidget *p) override
    {
        return m_recorder.existingDirectory(c, d, p);
    }

private:
    QString m_log;
    classlib::RecordingUiServices m_recorder;
};

} // namespace

int main(int argc, char **argv)
{
    classlib::Application app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Ulvenor"));

    std::unique_ptr<ScriptedUi> scripted;
    if (!qEnvironmentVariableIsEmpty("ULV_TEST_UI")) {
        scripted = std::make_unique<ScriptedUi>(qEnvironmentVariable("ULV_TEST_UI"));
        classlib::setUi(scripted.get());
    }
    QTimer closeAfterLoad;
    if (qEnvironmentVariable("ULV_TEST_CLOSE_AFTER_LOAD") == QLatin1String("1")) {
        // The load lets events run between windows; the close waits until it has finished.
        QObject::connect(&closeAfterLoad, &QTimer::timeout, &app, [&closeAfterLoad] {
            if (FormMain && FormMain->loadOutcome() == TFormMain::LoadOutcome::Loaded && FormControl2) {
                closeAfterLoad.stop();
                FormControl2->close();
            }
        });
        closeAfterLoad.start(0);
    }

    // A named host without the bridge library reaches its server through the bridge server.
    opcbridge::installRemoteCreator();
    // The journals and archives: their window-file classes and their places in the shell.
    installJournals();
    const int code = RunUlvenor(QCoreApplication::arguments().mid(1));
    opcbridge::removeRemoteCreator();
    classlib::setUi(nullptr);
    return code;
}
