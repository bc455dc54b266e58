#include "platform/testing/Files.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Services.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>

namespace testenv {

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

QString copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        writeBytes(to + QLatin1Char('/') + QDir(from).relativeFilePath(file), readBytes(file));
    }
    return to;
}

namespace {
// Kept by the services object; a write may come from any thread.
class FailingWrites final : public classlib::WriteFaults {
public:
    std::atomic<int> remaining{0};
    bool failWrite(const QString &) override
    {
        int n = remaining.load();
        while (n > 0) {
            if (remaining.compare_exchange_weak(n, n - 1))
                return true;
        }
        return false;
    }
};
} // namespace

void injectWriteFailures(int count)
{
    auto &failing = classlib::services().state<FailingWrites>();
    failing.remaining.store(count < 0 ? 0 : count);
    classlib::services().set<classlib::WriteFaults>(&failing);
}

} // namespace testenv
