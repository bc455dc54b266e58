/*
 * Registers the classes a project file may name, writes components to and reads them from project
 * files and text, and reports failures in message boxes. Saving goes through writeComponentText
 * and writeProjectFile; loading goes through readProjectFile and readComponentText. ShowReadError
 * explains read failures, logs the archive-class case, and in work mode asks the program to end.
 * The streaming hooks of the services object supply both the terminate action and the work-mode
 * flag.
 */
#include "ComponentStreaming.h"

#include "ComponentRegistry.h"
#include "InputFields.h"
#include "NeighbourServices.h"
#include "NonvisualControls.h"
#include "ProjectWindow.h"
#include "VeskApplication.h"

#include "components/basic/zovDateTimePanel.h"
#include "components/svgpanel/zovSvg.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/ClassRegistry.h"
#include "platform/classlib/ComponentStream.h"
#include "platform/classlib/Controls.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/FolderDoor.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/UiServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

using namespace classlib;

namespace {

const QString kErrorCaption = QStringLiteral("Ошибка");

void requestTerminate()
{
    // An installed terminate hook takes priority. Otherwise quit is queued, so it runs only after
    // the current call returns to the event loop.
    if (const auto &terminate = services().hooks<StreamingHooks>().terminate) {
        terminate();
        return;
    }
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool isMissingArchiveClass(const QString &message)
{
    // Cyrillic texts: QStringLiteral, since QLatin1String would read the bytes as Latin-1.
    return message == QStringLiteral("Класс не зарегистрирован, ClassID: {F93ACB39-B78D-44F7-8B2E-8065BD0445A6}") ||
           message == QStringLiteral("Класс не зарегистрирован");
}

// The archive classes belong to the archive server's distribution. Until its components
// register themselves, a window holding one reads as on a computer without that
// distribution: the server's "class not registered" error.
void registerMissingArchiveClass(const char *className)
{
    ClassRegistry &registry = ClassRegistry::instance();
    const QString name = QString::fromLatin1(className);
    // A class that is already registered is left alone, so a real registration is not replaced.
    if (registry.isRegistered(name))
        return;
    // The factory throws on every creation. Its message matches isMissingArchiveClass, so reading
    // such a window takes the archive branch of ShowReadError.
    registry.registerClass(name, &QObject::staticMetaObject,
                           [](QObject *) -> QObject * { throw Exception(QStringLiteral("Класс не зарегистрирован")); });
}

} // namespace

void RegisterStreamClasses()
{
    // Exactly the classes a project file may name; plug-ins add their own.
    ClassRegistry &registry = ClassRegistry::instance();
    registry.registerClass<TVeskApplication>();
    registerProjectWindowClasses();
    registry.registerClass<TPanel>();
    registry.registerClass<TzovSvgPanel>();
    registerMissingArchiveClass("TzovArcOperLog");
    registerMissingArchiveClass("TzovArcOperLogSeverity");
    registerMissingArchiveClass("TzovArcViewX");
    registerMissingArchiveClass("TArchiveView");
    registry.registerClass<TzovDateTimePanel>();
    registry.registerClass<TEdit>();
    registry.registerClass<TEditBox>();
    registry.registerClass<TSpinEditBox>();
    registry.registerClass<TJvSpinButton>();
    registry.registerClass<TDateEditBox>();
    registry.registerClass<TcxCustomDropDownInnerEdit>();
    registry.registerClass<TTimeEditBox>();
    registry.registerClass<TcxCustomInnerTextEdit>();
    registry.registerClass<TSoundPlayer>();
    registry.registerClass<TImage>();
    registry.registerClass<TImageList>();
    registry.registerClass<TUsers>();
    registry.registerClass<TVideoPlayer>();
    registry.registerClass<TShellExec>();
}

namespace {
// The atomic write's own text names the file too: the box names it once.
QString writeReason(const QString &fileName, const QString &reason)
{
    const QString named = QStringLiteral("Не удалось записать файл %1: ").arg(QDir::toNativeSeparators(fileName));
    // For file X, a reason "Не удалось записать файл X: нет места" becomes "нет места"; any other
    // reason is kept whole.
    return reason.startsWith(named) ? reason.mid(named.size()) : reason;
}
} // namespace

namespace {
QString writeErrorText(const QString &fileName, const QString &reason)
{
    return QStringLiteral("Ошибка записи в файл ") + fileName + QStringLiteral(": ") + writeReason(fileName, reason);
}
} // namespace

void ShowWriteError(const QString &fileName, const QString &reason)
{
    ui().showMessage(MessageKind::Error, kErrorCaption, writeErrorText(fileName, reason));
}

void ShowWriteErrors(const QList<WriteError> &errors, const QString &more)
{
    if (errors.isEmpty())
        return;
    QString text;
    // A single failure gets the same text as ShowWriteError.
    if (errors.size() == 1) {
        text = writeErrorText(errors.first().fileName, errors.first().reason);
    } else {
        text = QStringLiteral("Ошибка записи в файлы:");
        // At most kMaxNamedWriteErrors files are named. If that limit were 5 and 8 writes failed,
        // 5 lines follow, then "и ещё файлов: 3".
        for (qsizetype i = 0; i < errors.size() && i < kMaxNamedWriteErrors; ++i)
            text += QLatin1Char('\n') + errors[i].fileName + QStringLiteral(": ") +
                    writeReason(errors[i].fileName, errors[i].reason);
        if (errors.size() > kMaxNamedWriteErrors)
            text += QStringLiteral("\nи ещё файлов: %1").arg(errors.size() - kMaxNamedWriteErrors);
    }
    // The extra text goes after a blank line.
    if (!more.isEmpty())
        text += QStringLiteral("\n\n") + more;
    ui().showMessage(MessageKind::Error, kErrorCaption, text);
}

bool SaveComponentToFile(const QString &fileName, QObject *component, QString *error)
{
    QString why;
    bool ok = false;
    try {
        // classlib and standard exceptions thrown while streaming both become the reason, and ok
        // stays false.
        ok = writeProjectFile(fileName, writeComponentText(component), &why);
    } catch (const Exception &e) {
        why = e.message();
    } catch (const std::exception &e) {
        why = QString::fromUtf8(e.what());
    }
    if (!ok) {
        // With an error pointer the caller gets the reason and no box is shown.
        if (error)
            *error = why;
        else
            ShowWriteError(fileName, why);
        return false;
    }
    // After a successful write, any ".tmp" file beside the target is removed.
    const QString leftover = fileName + QStringLiteral(".tmp");
    removeProjectFile(leftover);
    return true;
}

QObject *LoadComponentFromFile(const QString &fileName, QObject *instance)
{
    QByteArray bytes;
    QString why;
    // A read failure throws, while a parse failure below shows a box and returns null, so callers
    // must handle both outcomes.
    if (!readProjectFile(fileName, &bytes, &why))
        throw Exception(why);
    try {
        return readComponentText(bytes, instance);
    } catch (const std::exception &e) {
        // Uses the classlib message when the caught exception is an Exception, else what().
        const auto *ours = dynamic_cast<const Exception *>(&e);
        ShowReadError(fileName, ours ? ours->message() : QString::fromUtf8(e.what()));
        return nullptr;
    }
}

void ShowReadError(const QString &fileName, const QString &message)
{
    if (isMissingArchiveClass(message)) {
        // The box names neither the window nor the archive: the engineer finds them here.
        const QString why = WhyNoArchive();
        logMessage(Severity::Error, QStringLiteral("archive"),
                   QStringLiteral("Окно \"%1\" не прочитано: в нём компонент архива, а архив не настроен (%2)%3")
                       .arg(QDir::toNativeSeparators(fileName), message,
                            why.isEmpty() ? QString() : QStringLiteral(": ") + why));
        ui().showMessage(MessageKind::Error, kErrorCaption,
                         QStringLiteral("Невозможно открыть проект. \nВозможно, не установлен дистрибутив \"Толвар\""));
    } else
        ui().showMessage(MessageKind::Error, kErrorCaption,
                         QStringLiteral("Ошибка чтения из файла ") + fileName + QStringLiteral(": ") + message);
    // In work mode every read error ends the program once the box is closed.
    if (streamingWorkMode())
        requestTerminate();
}

QString ComponentToText(QObject *component)
{
    // The text form is ASCII; no code page can lose a character of it.
    return QString::fromLatin1(writeComponentText(component));
}

QObject *TextToComponent(const QString &text, QObject *instance)
{
    // The text goes to readComponentText unchanged, so its exceptions reach the caller.
    return readComponentText(text, instance);
}

bool streamingWorkMode()
{
    // The flag comes only from the streaming hooks; nothing in this file sets it.
    return services().hooks<StreamingHooks>().workMode;
}
