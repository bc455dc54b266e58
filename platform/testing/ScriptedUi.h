#pragma once
// A UI service for programs run by tests: every message box is appended to a file (one
// line: kind, caption and text separated by " | ") and answered from a script. When the
// script is spent a box gets its refusing answer (see RecordingUiServices), so nothing is
// ever confirmed that the script did not confirm.

#include "platform/classlib/UiServices.h"

namespace testenv {

class ScriptedUi final : public classlib::UiServices {
public:
    // answers: comma list of ok, cancel, yes, no, retry (letter case and blanks ignored).
    ScriptedUi(QString logFile, const QString &answers);

    classlib::Answer message(classlib::MessageKind kind, const QString &caption, const QString &text,
                             classlib::Buttons buttons, QWidget *parent) override;
    QString openFileName(const QString &caption, const QString &folder, const QString &filter,
                         QWidget *parent) override;
    QString saveFileName(const QString &caption, const QString &folder, const QString &filter,
                         QWidget *parent) override;
    QString existingDirectory(const QString &caption, const QString &folder, QWidget *parent) override;
    // Written as "input | caption | label" and cancelled.
    QString textInput(const QString &caption, const QString &label, const QString &text, bool *ok,
                      QWidget *parent) override;

private:
    QString m_log;
    classlib::RecordingUiServices m_recorder;
};

} // namespace testenv
