#pragma once
// Modal message boxes and file dialogs behind one interface. No code shows a modal box
// directly: the program's application object offers the widget dialogs
// (WidgetUiServices.h), tests install a recorder.

#include "classlibcore_export.h"
#include "platform/classlib/Services.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <memory>

class QWidget;

namespace classlib {

// Plain: a box without an icon.
enum class MessageKind { Information, Warning, Error, Question, Plain };

// Button sets and answers, as the class library's message boxes offer them.
// YesNoDefaultNo: Yes and No with No as the default button (deletions).
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, YesNoDefaultNo, RetryCancel };
enum class Answer { Ok, Cancel, Yes, No, Retry };

class CLASSLIBCORE_EXPORT UiServices {
public:
    virtual ~UiServices() = default;

    virtual Answer message(MessageKind kind, const QString &caption, const QString &text, Buttons buttons = Buttons::Ok,
                           QWidget *parent = nullptr) = 0;
    // Empty text when cancelled.
    virtual QString openFileName(const QString &caption, const QString &folder, const QString &filter,
                                 QWidget *parent = nullptr) = 0;
    virtual QString saveFileName(const QString &caption, const QString &folder, const QString &filter,
                                 QWidget *parent = nullptr) = 0;
    virtual QString existingDirectory(const QString &caption, const QString &folder, QWidget *parent = nullptr) = 0;

    // Shorthands.
    void showMessage(MessageKind kind, const QString &caption, const QString &text)
    {
        message(kind, caption, text, Buttons::Ok);
    }
    bool askYesNo(const QString &caption, const QString &text)
    {
        return message(MessageKind::Question, caption, text, Buttons::YesNo) == Answer::Yes;
    }
};

// Keeps every request and answers from a script; for headless runs and tests.
class CLASSLIBCORE_EXPORT RecordingUiServices final : public UiServices {
public:
    struct Record {
        enum class Kind { Message, OpenFile, SaveFile, Directory } kind;
        MessageKind messageKind = MessageKind::Information;
        QString caption;
        QString text; // message text, or the filter/folder of a dialog
        Buttons buttons = Buttons::Ok;
    };

    Answer message(MessageKind kind, const QString &caption, const QString &text, Buttons buttons,
                   QWidget *parent) override;
    QString openFileName(const QString &caption, const QString &folder, const QString &filter,
                         QWidget *parent) override;
    QString saveFileName(const QString &caption, const QString &folder, const QString &filter,
                         QWidget *parent) override;
    QString existingDirectory(const QString &caption, const QString &folder, QWidget *parent) override;

    // Scripted answers are used in order; when none is left a message gets its refusing
    // button (No or Cancel, never Retry; Ok when it is the only one) and a dialog gets an empty name.
    void pushAnswer(Answer answer) { m_answers.push_back(answer); }
    void pushFileName(const QString &name) { m_fileNames.push_back(name); }

    const QList<Record> &records() const { return m_records; }
    QStringList messageTexts() const;
    void clear()
    {
        m_records.clear();
        m_answers.clear();
        m_fileNames.clear();
    }

private:
    QString nextFileName();

    QList<Record> m_records;
    std::deque<Answer> m_answers;
    std::deque<QString> m_fileNames;
};

// The UI service registered with the services object (services().set<UiServices>(...));
// when none is, the application object's dialogs (ApplicationFace); without those, none:
// a message is written to the message log and answered with its refusing button.
CLASSLIBCORE_EXPORT UiServices &ui();

} // namespace classlib
