#pragma once
// The editor's test run: "Запустить" starts a second copy of the program (TestRunner), in
// Work mode, on the saved project; "Остановить" asks it to end.

#include <QObject>
#include <QStringList>

class TFormConfig;
class TestRunner;

class EditorTestRun : public QObject {
    Q_OBJECT
public:
    explicit EditorTestRun(TFormConfig *config);

    // The child of the run, watched while it runs.
    TestRunner *runner() const { return m_runner; }
    // Offers to save a modified project first; true when a child was started.
    bool start();
    void stop();
    bool active() const;
    // The project's run key split at blanks.
    QStringList arguments() const;
    // Ends a still-running child (the editor's exit).
    void end();

private:
    TFormConfig *m_config;
    TestRunner *m_runner;
};
