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

// The refusing button of a set, or Ok when it stands alone: the answer of a box nobody may
// answer (unscripted in a test, or while the program ends on a signal).
CLASSLIBCORE_EXPORT Answer refusingAnswer(Buttons buttons);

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
    // A line of text asked for, starting from text; *ok false when cancelled. A service
    // without such a dialog answers as cancelled.
    virtual QString textInput(const QString &caption, const QString &label, const QString &text, bool *ok,
                              QWidget *parent = nullptr)
    {
        Q_UNUSED(caption);
        Q_UNUSED(label);
        Q_UNUSED(text);
        Q_UNUSED(parent);
        if (ok)
            *ok = false;
        return {};
    }

    // A refusal: the operator is told why nothing was done. Its box stays in front of every
    // other window until the operator closes it: a window that another program, or this one,
    // brings to the front meanwhile must not bury it. A service without such boxes shows a
    // warning.
    virtual void showRefusal(const QString &caption, const QString &text, QWidget *parent = nullptr)
    {
        message(MessageKind::Warning, caption, text, Buttons::Ok, parent);
    }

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
        enum class Kind { Message, OpenFile, SaveFile, Directory, TextInput } kind;
        MessageKind messageKind = MessageKind::Information;
        QString caption;
        QString text; // message text, the filter/folder of a dialog, the label of a text input
        Buttons buttons = Buttons::Ok;
        // The window the box or dialog was asked to stay above (null: the active one); only
        // compared, never followed.
        const QWidget *parent = nullptr;
    };

    Answer message(MessageKind kind, const QString &caption, const QString &text, Buttons buttons,
                   QWidget *parent) override;
    QString openFileName(const QString &caption, const QString &folder, const QString &filter,
                         QWidget *parent) override;
    QString saveFileName(const QString &caption, const QString &folder, const QString &filter,
                         QWidget *parent) override;
    QString existingDirectory(const QString &caption, const QString &folder, QWidget *parent) override;
    QString textInput(const QString &caption, const QString &label, const QString &text, bool *ok,
                      QWidget *parent) override;

    // Scripted answers are used in order; when none is left a message gets its refusing
    // button (No or Cancel, never Retry; Ok when it is the only one) and a dialog gets an empty name.
    void pushAnswer(Answer answer) { m_answers.push_back(answer); }
    void pushFileName(const QString &name) { m_fileNames.push_back(name); }
    // A text input takes the next of these; with none left it is cancelled.
    void pushText(const QString &text) { m_texts.push_back(text); }

    const QList<Record> &records() const { return m_records; }
    QStringList messageTexts() const;
    void clear()
    {
        m_records.clear();
        m_answers.clear();
        m_fileNames.clear();
        m_texts.clear();
    }

private:
    QString nextFileName();

    QList<Record> m_records;
    std::deque<Answer> m_answers;
    std::deque<QString> m_fileNames;
    std::deque<QString> m_texts;
};

// The UI service registered with the services object (services().set<UiServices>(...));
// when none is, the application object's dialogs (ApplicationFace); without those, none:
// a message is written to the message log and answered with its refusing button.
CLASSLIBCORE_EXPORT UiServices &ui();

} // namespace classlib
