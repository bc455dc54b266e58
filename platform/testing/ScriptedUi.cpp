/*
 * Turns a comma-separated script into answers queued on a RecordingUiServices, then passes every
 * call on to that recorder. message and textInput first append one line per call to the log file.
 * The file is reopened for appending on each call, so lines from all calls pile up in call order.
 */
#include "platform/testing/ScriptedUi.h"

#include <QFile>
#include <QTextStream>

namespace testenv {

ScriptedUi::ScriptedUi(QString logFile, const QString &answers) : m_log(std::move(logFile))
{
    // Empty items are skipped, so "yes,,no" queues two answers; any word other than yes, no, retry
    // or cancel queues Ok.
    const QStringList words = answers.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &w : words) {
        const QString word = w.trimmed().toLower();
        if (word == QLatin1String("yes"))
            m_recorder.pushAnswer(classlib::Answer::Yes);
        else if (word == QLatin1String("no"))
            m_recorder.pushAnswer(classlib::Answer::No);
        else if (word == QLatin1String("retry"))
            m_recorder.pushAnswer(classlib::Answer::Retry);
        else if (word == QLatin1String("cancel"))
            m_recorder.pushAnswer(classlib::Answer::Cancel);
        else
            m_recorder.pushAnswer(classlib::Answer::Ok);
    }
}

classlib::Answer ScriptedUi::message(classlib::MessageKind kind, const QString &caption, const QString &text,
                                     classlib::Buttons buttons, QWidget *parent)
{
    // Indexed by the kind's integer value, so these names have to stay in the order of
    // MessageKind's values.
    static const char *const kinds[] = {"information", "warning", "error", "question", "plain"};
    QFile file(m_log);
    if (file.open(QIODevice::Append | QIODevice::Text)) {
        QTextStream out(&file);
        // Newlines in the text become spaces, so each box stays one line of the log. A log that
        // cannot be opened is skipped, and the box is still answered.
        out << kinds[int(kind)] << " | " << caption << " | "
            << QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')) << '\n';
    }
    return m_recorder.message(kind, caption, text, buttons, parent);
}

QString ScriptedUi::openFileName(const QString &c, const QString &d, const QString &f, QWidget *p)
{
    return m_recorder.openFileName(c, d, f, p);
}

QString ScriptedUi::saveFileName(const QString &c, const QString &d, const QString &f, QWidget *p)
{
    return m_recorder.saveFileName(c, d, f, p);
}

QString ScriptedUi::existingDirectory(const QString &c, const QString &d, QWidget *p)
{
    return m_recorder.existingDirectory(c, d, p);
}

QString ScriptedUi::textInput(const QString &caption, const QString &label, const QString &text, bool *ok,
                              QWidget *parent)
{
    QFile file(m_log);
    if (file.open(QIODevice::Append | QIODevice::Text)) {
        QTextStream out(&file);
        out << "input | " << caption << " | " << label << '\n';
    }
    return m_recorder.textInput(caption, label, text, ok, parent);
}

} // namespace testenv
