#pragma once
// The one way component trees (the application object, project windows, clipboard copies)
// go to and from text form files and text.

#include "platform/classlib/Services.h"
#include <QObject>
#include <QString>

#include <functional>

// Registers the classes that project files may name and that exist in this build; classes
// of later subsystems and plug-ins register themselves with classlib::ClassRegistry.
void RegisterStreamClasses();

// Writes the tree as a text form file. The old file stays untouched until the new one is
// complete; a failure shows "Ошибка записи в файл ..." and returns false, so the caller
// keeps its modified mark. A leftover "<file>.tmp" of an earlier failed save is removed
// after a successful one. With error, the failure is put there and no box is shown (a caller
// that tells every failed file of a save in one box).
bool SaveComponentToFile(const QString &fileName, QObject *component, QString *error = nullptr);
// The one box for any project file that could not be written, so that every failed write of
// a save reads alike: caption "Ошибка", "Ошибка записи в файл " + file + ": " + reason.
void ShowWriteError(const QString &fileName, const QString &reason);
// A file that could not be written, and why.
struct WriteError {
    QString fileName;
    QString reason;
};
// Every file of one save that could not be written, in one box: one file as ShowWriteError
// tells it, several as "Ошибка записи в файлы:" and a line "<file>: <reason>" for each (the
// first kMaxNamed, then how many more). Nothing when errors is empty. more (a writer's own text
// of files it could not write, the OPC core's say) follows after an empty line.
void ShowWriteErrors(const QList<WriteError> &errors, const QString &more = QString());
constexpr int kMaxNamedWriteErrors = 10;

// Reads a text form file into the instance, or into a new component of the file's class.
// A file that cannot be opened raises classlib::Exception; a read error shows its box and
// returns nullptr (in Work mode the program is then asked to end).
QObject *LoadComponentFromFile(const QString &fileName, QObject *instance = nullptr);
// The reader's box for a file that does not read ("Ошибка чтения из файла ..." or, for a
// missing archive class, the archive distribution's), then in Work mode the request to end.
void ShowReadError(const QString &fileName, const QString &message);

// The text form of a tree for the clipboard (CRLF lines, ASCII with #nnn codes).
QString ComponentToText(QObject *component);
// Reads a tree from clipboard text; errors raise classlib::Exception.
QObject *TextToComponent(const QString &text, QObject *instance = nullptr);

// Work mode ends the program after a failed load; Config mode (the editor) goes on.
bool streamingWorkMode();
// What "ask the application to terminate" does; by default a queued quit of the event loop.
// Both registered with the services object: services().setHooks(StreamingHooks{...}).
struct StreamingHooks {
    bool workMode = false;
    std::function<void()> terminate; // empty: a queued quit of the event loop
};
