/*
 * Implements the recording test double and the fallback chain behind ui(). The recorder appends
 * one Record for each call to any of its five request methods, then answers from the matching
 * scripted queue: messages from the answers, file and directory dialogs from the shared file-name
 * queue, and text inputs from the texts. An exhausted queue falls back to refusingAnswer, an empty
 * name or a cancelled input. ui() prefers a registered service, then the application object's
 * dialogs, and last a stateless local object that logs each message and refuses it.
 */
#include "UiServices.h"

#include "platform/classlib/ApplicationFace.h"
#include "platform/classlib/Log.h"

#include <memory>

namespace classlib {

// Maps a button set to the answer that confirms nothing: YesNoDefaultNo gives No and RetryCancel
// gives Cancel, so Retry is never returned.
Answer refusingAnswer(Buttons buttons)
{
    switch (buttons) {
    case Buttons::Ok:
        return Answer::Ok;
    case Buttons::YesNo:
    case Buttons::YesNoDefaultNo:
        return Answer::No;
    case Buttons::OkCancel:
    case Buttons::YesNoCancel:
    case Buttons::RetryCancel:
        return Answer::Cancel;
    }
    // Reached only for a value outside the listed enumerators, which is then refused with Cancel.
    return Answer::Cancel;
}

Answer RecordingUiServices::message(MessageKind kind, const QString &caption, const QString &text, Buttons buttons,
                                    QWidget *parent)
{
    // The record is appended before the answer is chosen, so a refused call still shows in
    // records().
    m_records.append({Record::Kind::Message, kind, caption, text, buttons, parent});
    if (!m_answers.empty()) {
        const Answer a = m_answers.front();
        m_answers.pop_front();
        return a;
    }
    // Unscripted, nothing is confirmed.
    return refusingAnswer(buttons);
}

// Open, save and directory requests all draw from this one queue, so a test pushes names in the
// order the code under test asks for them.
QString RecordingUiServices::nextFileName()
{
    if (m_fileNames.empty())
        return {};
    QString name = m_fileNames.front();
    m_fileNames.pop_front();
    return name;
}

QString RecordingUiServices::openFileName(const QString &caption, const QString &, const QString &filter,
                                          QWidget *parent)
{
    // The folder argument is not recorded; Record::text holds the filter for file dialogs.
    m_records.append({Record::Kind::OpenFile, MessageKind::Information, caption, filter, Buttons::Ok, parent});
    return nextFileName();
}

QString RecordingUiServices::saveFileName(const QString &caption, const QString &, const QString &filter,
                                          QWidget *parent)
{
    m_records.append({Record::Kind::SaveFile, MessageKind::Information, caption, filter, Buttons::Ok, parent});
    return nextFileName();
}

QString RecordingUiServices::existingDirectory(const QString &caption, const QString &folder, QWidget *parent)
{
    // For a directory request the folder takes the filter's place in Record::text.
    m_records.append({Record::Kind::Directory, MessageKind::Information, caption, folder, Buttons::Ok, parent});
    return nextFileName();
}

QString RecordingUiServices::textInput(const QString &caption, const QString &label, const QString &, bool *ok,
                                       QWidget *parent)
{
    m_records.append({Record::Kind::TextInput, MessageKind::Information, caption, label, Buttons::Ok, parent});
    // ok reports whether a scripted text remained; the starting text argument plays no part in the
    // answer.
    const bool answered = !m_texts.empty();
    if (ok)
        *ok = answered;
    if (!answered)
        return {};
    QString text = m_texts.front();
    m_texts.pop_front();
    return text;
}

// Only message records contribute, in call order; dialog captions and filters are left out.
QStringList RecordingUiServices::messageTexts() const
{
    QStringList texts;
    for (const Record &r : m_records)
        if (r.kind == Record::Kind::Message)
            texts << r.text;
    return texts;
}

namespace {
// A process without dialogs (no registered service, no application object offering them):
// nothing is shown, so nothing is confirmed, and the message goes to the message log.
class NoDialogs final : public UiServices {
public:
    Answer message(MessageKind kind, const QString &caption, const QString &text, Buttons buttons, QWidget *) override
    {
        // Question and Plain boxes both log at Info level.
        const Severity severity = kind == MessageKind::Error     ? Severity::Error
                                  : kind == MessageKind::Warning ? Severity::Warning
                                                                 : Severity::Info;
        // With an empty caption the log line is the text alone, otherwise "caption: text".
        logMessage(severity, QStringLiteral("ui"), caption.isEmpty() ? text : caption + QStringLiteral(": ") + text);
        return refusingAnswer(buttons);
    }
    QString openFileName(const QString &, const QString &, const QString &, QWidget *) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &, QWidget *) override { return {}; }
    QString existingDirectory(const QString &, const QString &, QWidget *) override { return {}; }
};
} // namespace

// The lookup runs on every call, so a service registered later takes over from the next call on.
UiServices &ui()
{
    if (UiServices *registered = services().get<UiServices>())
        return *registered;
    if (ApplicationFace *face = applicationFace())
        return face->dialogs();
    // A function-local static built on the first fallback; it holds no state, so one instance
    // serves every caller.
    static NoDialogs none; // stateless
    return none;
}

} // namespace classlib
