/*
 * Test helpers for files. Reads, writes and copies report trouble to gtest instead of stopping. A
 * counted write-fault hook is registered in the services object. A scoped file-size limit is
 * provided. FIFO helpers release a reader thread blocked on open or read by briefly opening the
 * FIFO for writing. Scoped guards let a run as root act as uid and gid 65534, after widening
 * permissions so that identity can reach a tree. A lock-fault hook is included too.
 */
#include "platform/testing/Files.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Services.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace testenv {

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as "<missing>", so a comparison shows the absence. The
    // same text can also come from a file that holds exactly those bytes.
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
    // Only files are copied, hidden ones included. Each file's folders are made by `writeBytes`,
    // so empty folders are not reproduced.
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
    // The compare-exchange loop reloads `n` each time it fails. With `remaining` at 3, exactly
    // three writes fail even across threads, and every write after that proceeds.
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
    // The counter lives in the services object, so the registered pointer stays valid after this
    // returns. A negative count is stored as 0.
    auto &failing = classlib::services().state<FailingWrites>();
    failing.remaining.store(count < 0 ? 0 : count);
    classlib::services().set<classlib::WriteFaults>(&failing);
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    // The old action is kept for the destructor.
    m_oldAction = std::signal(SIGXFSZ, SIG_IGN);
    if (::getrlimit(RLIMIT_FSIZE, &m_old) != 0)
        ADD_FAILURE() << "getrlimit failed";
    rlimit lowered = m_old;
    // Only the soft limit is lowered, and the hard limit stays. This leaves `setrlimit` able to
    // raise it back later.
    lowered.rlim_cur = rlim_t(bytes);
    if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0)
        ADD_FAILURE() << "setrlimit failed";
}

FileSizeLimit::~FileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldAction);
}

void makeFifo(const QString &path)
{
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
        ADD_FAILURE() << "cannot make FIFO " << path.toStdString();
}

bool returnsWithoutBlocking(const QString &fifo, const std::function<void()> &read)
{
    std::packaged_task<void()> task(read);
    std::future<void> done = task.get_future();
    std::thread reader(std::move(task));
    bool inTime = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Once the 10 s have passed, the FIFO is opened for writing every 100 ms until the reader
    // ends, so `join` cannot hang. Without a reader, a non-blocking open fails, hence the check on
    // `fd`.
    while (!inTime) {
        // A blocked open(2) for reading returns once a writer comes; a blocked read(2) returns
        // end of file once that writer goes.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        if (done.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready)
            break;
    }
    reader.join();
    if (!inTime)
        ADD_FAILURE() << "reading " << fifo.toStdString() << " blocked on the FIFO";
    return inTime;
}

FifoRelease::FifoRelease(QString fifo) : m_fifo(std::move(fifo)), m_thread([this] { run(); }) {}

FifoRelease::~FifoRelease()
{
    {
        std::lock_guard lock(m_mutex);
        // The flag is set under the mutex so that `run`'s predicate sees it, and `notify_all`
        // wakes it early instead of after its 10 s wait.
        m_done = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void FifoRelease::run()
{
    std::unique_lock lock(m_mutex);
    // Each 10 s without `m_done` counts as a reader stuck on the FIFO. `m_released` records this,
    // and an open for writing releases the reader.
    while (!m_wake.wait_for(lock, std::chrono::seconds(10), [this] { return m_done; })) {
        m_released = true;
        const int fd = ::open(QFile::encodeName(m_fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
}

OrdinaryUser::OrdinaryUser(const QString &tree, const QStringList &readOnly) : m_readOnly(readOnly)
{
    // Searchable on the way, readable inside: what an ordinary user needs to open the project.
    for (QString folder = QFileInfo(tree).absoluteFilePath(); folder != QLatin1String("/");
         folder = QFileInfo(folder).absolutePath()) {
        struct stat st {};
        // Each folder above the tree that others cannot search gains read and search for others;
        // "/" itself is left as it is.
        if (::stat(QFile::encodeName(folder).constData(), &st) == 0 && (st.st_mode & S_IXOTH) == 0)
            ::chmod(QFile::encodeName(folder).constData(), (st.st_mode & 07777) | S_IROTH | S_IXOTH);
    }
    QDirIterator it(tree, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray path = QFile::encodeName(it.next());
        struct stat st {};
        // Links are skipped because `chmod` would change their targets instead. Only folders gain
        // search for others.
        if (::lstat(path.constData(), &st) == 0 && !S_ISLNK(st.st_mode))
            ::chmod(path.constData(), (st.st_mode & 07777) | S_IROTH | (S_ISDIR(st.st_mode) ? S_IXOTH : 0));
    }
    // The destructor sets these folders to 0755, not back to the modes they had before.
    for (const QString &folder : m_readOnly)
        EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0) << folder.toStdString();
    // Only root switches the filesystem identity. Otherwise the checks run as the current user,
    // with the widened permissions still in place.
    if (::geteuid() == 0) {
        ::setfsgid(65534);
        ::setfsuid(65534);
        m_switched = true;
    }
}

OrdinaryUser::~OrdinaryUser()
{
    if (m_switched) {
        ::setfsuid(0);
        ::setfsgid(0);
    }
    for (const QString &folder : m_readOnly)
        ::chmod(QFile::encodeName(folder).constData(), 0755);
}

SecondUser::SecondUser()
{
    if (::geteuid() == 0) {
        ::setfsgid(65534);
        ::setfsuid(65534);
        m_switched = true;
    }
}

SecondUser::~SecondUser()
{
    if (m_switched) {
        ::setfsuid(0);
        ::setfsgid(0);
    }
}

void shareFolderBut(const QString &dir, const QString &kept)
{
    for (QString folder = QFileInfo(dir).absolutePath(); folder != QLatin1String("/");
         folder = QFileInfo(folder).absolutePath()) {
        struct stat st {};
        // Ancestors gain only search for others, so the path to `dir` can be passed through but
        // not listed.
        if (::stat(QFile::encodeName(folder).constData(), &st) == 0 && (st.st_mode & S_IXOTH) == 0)
            ::chmod(QFile::encodeName(folder).constData(), (st.st_mode & 07777) | S_IXOTH);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0777), 0);
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (!it.fileInfo().isSymLink())
            ::chmod(QFile::encodeName(f).constData(), it.fileInfo().isDir() ? 0777 : 0666);
    }
    // `kept` gets 0600 when run as root and 0 otherwise, so it is closed to the other user.
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), ::geteuid() == 0 ? 0600 : 0), 0);
}

int NoLocks::failLock(const QString &path)
{
    // An empty `m_only` fails every lock with ENOLCK; otherwise only that exact path fails, and 0
    // lets the lock proceed.
    return m_only.isEmpty() || path == m_only ? ENOLCK : 0;
}

} // namespace testenv
