#include "AtomicFile.h"

#include "Services.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace classlib {

namespace {
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}
} // namespace

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (path.isEmpty())
        return fail(error, QStringLiteral("Не задано имя файла"));
    const QFileInfo info(path);
    if (info.isDir())
        return fail(error, QStringLiteral("Не удалось записать файл %1: это папка").arg(shown));

    // QSaveFile writes beside the target, syncs and renames over it only on commit;
    // the direct-write fallback stays off so a failure can never truncate the old file.
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return fail(error, QStringLiteral("Не удалось записать файл %1: %2").arg(shown, file.errorString()));
    if (file.write(data) != data.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(error, QStringLiteral("Не удалось записать файл %1: %2").arg(shown, why));
    }
    WriteFaults *faults = services().get<WriteFaults>();
    if (faults && faults->failWrite(path)) {
        file.cancelWriting();
        return fail(
            error,
            QStringLiteral("Не удалось записать файл %1: %2").arg(shown, QStringLiteral("No space left on device")));
    }
    if (!file.commit())
        return fail(error, QStringLiteral("Не удалось записать файл %1: %2").arg(shown, file.errorString()));
    return true;
}

} // namespace classlib
