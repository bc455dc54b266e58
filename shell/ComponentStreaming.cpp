#include "ComponentStreaming.h"

#include "ComponentRegistry.h"
#include "ProjectWindow.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/ClassRegistry.h"
#include "platform/classlib/ComponentStream.h"
#include "platform/classlib/Controls.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/UiServices.h"

#include <QCoreApplication>
#include <QFile>

using namespace classlib;

namespace {

bool g_workMode = false;
std::function<void()> g_terminate;

const QString kErrorCaption = QStringLiteral("Ошибка");

void requestTerminate()
{
    if (g_terminate) {
        g_terminate();
        return;
    }
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool isMissingArchiveClass(const QString &message)
{
    // The texts are Cyrillic: compared as UTF-16, never as Latin-1.
    return message == QStringLiteral("Класс не зарегистрирован, ClassID: {F93ACB39-B78D-44F7-8B2E-8065BD0445A6}")
        || message == QStringLiteral("Класс не зарегистрирован");
}

} // namespace

void RegisterStreamClasses()
{
    // The base controls stand in for the class library's and component packs' classes.
    registerBaseControls();
    RegisterShellComponentClasses();
    registerProjectWindowClasses();
}

bool SaveComponentToFile(const QString &fileName, QObject *component)
{
    QString error;
    bool ok = false;
    try {
        ok = writeFileAtomically(fileName, writeComponentText(component), &error);
    } catch (const Exception &e) {
        error = e.message();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!ok) {
        ui().showMessage(MessageKind::Error, kErrorCaption,
                         QStringLiteral("Ошибка записи в файл ") + fileName + QStringLiteral(": ") + error);
        return false;
    }
    const QString leftover = fileName + QStringLiteral(".tmp");
    if (QFile::exists(leftover))
        QFile::remove(leftover);
    return true;
}

QObject *LoadComponentFromFile(const QString &fileName, QObject *instance)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    file.close();
    try {
        return readComponentText(bytes, instance);
    } catch (const std::exception &e) {
        const auto *ours = dynamic_cast<const Exception *>(&e);
        const QString message = ours ? ours->message() : QString::fromUtf8(e.what());
        if (isMissingArchiveClass(message))
            ui().showMessage(MessageKind::Error, kErrorCaption,
                             QStringLiteral("Невозможно открыть проект. \nВозможно, не установлен дистрибутив \"Толвар\""));
        else
            ui().showMessage(MessageKind::Error, kErrorCaption,
                             QStringLiteral("Ошибка чтения из файла ") + fileName + QStringLiteral(": ") + message);
        if (g_workMode)
            requestTerminate();
        return nullptr;
    }
}

QString ComponentToText(QObject *component)
{
    // The text form is ASCII; no code page can lose a character of it.
    return QString::fromLatin1(writeComponentText(component));
}

QObject *TextToComponent(const QString &text, QObject *instance)
{
    return readComponentText(text, instance);
}

void setStreamingWorkMode(bool workMode)
{
    g_workMode = workMode;
}

bool streamingWorkMode()
{
    return g_workMode;
}

void setStreamingTerminateHandler(std::function<void()> handler)
{
    g_terminate = std::move(handler);
}
