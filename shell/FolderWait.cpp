#include "FolderWait.h"

#include "LoadingWindow.h"

#include "platform/classlib/Clock.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/Services.h"
#include "platform/classlib/WidgetUiServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPointer>

#include <algorithm>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// How often the wait looks again at who holds the folder.
constexpr qint64 kLookMs = 250;

QString userName(uid_t uid)
{
    struct passwd entry {};
    struct passwd *found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

QString processText(const QString &pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
    if (name.isEmpty())
        name = QStringLiteral("программа");
    struct stat st {};
    const QString user = ::stat(QFile::encodeName(QStringLiteral("/proc/") + pid).constData(), &st) == 0
                             ? userName(st.st_uid)
                             : QStringLiteral("неизвестен");
    return QStringLiteral("%1 (процесс %2, пользователь %3)").arg(name, pid, user);
}

// What the opening's recovery checks, in the loading window's text line; between the pieces it
// reads, the program's events are handled (the window painted, a signal seen), and a signal
// stops the reads.
class LoadingStatus final : public classlib::RecoveryProgress {
public:
    explicit LoadingStatus(TfrmLoading *loading) : m_loading(loading) {}
    void checking(const QString &text) override
    {
        if (!m_loading)
            return;
        m_loading->labForm->setText(text);
        m_loading->repaint();
    }
    bool read(qint64 done, qint64 total) override
    {
        const qint64 now = classlib::appClock().monotonicMs();
        if (m_loading && (m_shownMs < 0 || now - m_shownMs >= TfrmLoading::kRefreshMs)) {
            m_shownMs = now;
            m_loading->labLoading->setText(QStringLiteral("Прочитано %1 из %2 МБ")
                                               .arg(done / (1 << 20))
                                               .arg(std::max<qint64>(1, (total + (1 << 20) - 1) / (1 << 20))));
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return !classlib::endingOnSignal();
    }

private:
    QPointer<TfrmLoading> m_loading;
    qint64 m_shownMs = -1;
};

} // namespace

QString folderLockHolder(const QString &folder)
{
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return {};
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has "->" before its kind.
    const QString file = QStringLiteral("%1:%2:%3")
                             .arg(::major(st.st_dev), 2, 16, QLatin1Char('0'))
                             .arg(::minor(st.st_dev), 2, 16, QLatin1Char('0'))
                             .arg(quint64(st.st_ino));
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return {};
    QStringList holders;
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QStringList f = QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.size() < 6 || f[1] != QLatin1String("FLOCK") || f[4].toInt() <= 0 || f[5] != file)
            continue;
        const QString text = processText(f[4]);
        if (!holders.contains(text))
            holders << text;
    }
    return holders.join(QStringLiteral(", "));
}

FolderWaitEnd checkProjectFolder(const QString &folder, TfrmLoading *loading, classlib::FolderRecovery *recovery)
{
    QPointer<TfrmLoading> window(loading);
    bool left = false;
    QString told;
    qint64 lastLook = -1;
    bool logged = false;
    // Asked by the folder's lock each time it finds the folder held, about every 20 ms.
    const auto stop = [&] {
        const qint64 now = classlib::appClock().monotonicMs();
        if (lastLook < 0 || now - lastLook >= kLookMs) {
            lastLook = now;
            const QString holder = folderLockHolder(folder);
            if (!logged)
                classlib::logMessage(classlib::Severity::Warning, QStringLiteral("Сохранение проекта"),
                                     QStringLiteral("Загрузка ждет, пока папку проекта %1 сохраняет или "
                                                    "восстанавливает %2.")
                                         .arg(QDir::toNativeSeparators(folder),
                                              holder.isEmpty() ? QStringLiteral("другая программа") : holder));
            logged = true;
            if (window && (!window->waiting() || holder != told)) {
                told = holder;
                window->ShowWaitingFor(holder);
            }
        }
        // Between looks the program's events are handled: the window is painted, its button
        // and a termination signal are seen.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        left = left || classlib::endingOnSignal() || (window && window->leaveRequested());
        return left;
    };
    LoadingStatus status(loading);
    classlib::services().set<classlib::RecoveryProgress>(&status);
    *recovery = classlib::finishInterruptedWrites(folder, -1, stop);
    // A wait ended by anything but the leave (a test's bound) is taken up again.
    while (recovery->busy && !left)
        *recovery = classlib::finishInterruptedWrites(folder, -1, stop);
    classlib::services().set<classlib::RecoveryProgress>(nullptr);
    if (window)
        window->EndWaiting();
    // A signal during the check stopped it: the record stays for the next opening.
    return left || recovery->stopped ? FolderWaitEnd::Left : FolderWaitEnd::Checked;
}
