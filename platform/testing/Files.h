#pragma once
// File helpers shared by the tests of every module.

#include "platform/classlib/AtomicFile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sys/resource.h>
#include <thread>

namespace testenv {

// The file's bytes, or "<missing>" when it cannot be read (so a comparison fails readably).
QByteArray readBytes(const QString &path);
// Writes the file whole, making its folder; a failure fails the current test.
void writeBytes(const QString &path, const QByteArray &data);
// Copies every file below `from` (hidden ones too) to the same place below `to`; returns `to`.
QString copyTree(const QString &from, const QString &to);
// The next `count` atomic writes fail as if the disk were full (0: none). Registered with the
// current services object, and gone with it.
void injectWriteFailures(int count);

// While it lives, no file this process writes may grow past `bytes`: a write beyond fails with
// EFBIG (SIGXFSZ is ignored meanwhile), as a write onto a full disk fails with ENOSPC. The old
// limit and signal action come back at the end of the scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old{};
    void (*m_oldAction)(int) = nullptr;
};

// Makes a FIFO at path; a failure fails the current test.
void makeFifo(const QString &path);
// Runs `read` on its own thread and waits a few seconds for it. When it is still blocked (on
// opening or reading the FIFO at `fifo`), the FIFO's other end is opened and closed so the
// reader sees its end and returns, and the test fails. True when `read` returned in time.
bool returnsWithoutBlocking(const QString &fifo, const std::function<void()> &read);

// For reads on the caller's own thread (a start of the workstation, say): while it lives, a
// read blocked on the FIFO at `fifo` is let go every few seconds, as above, and released()
// then says so, so that the test fails instead of hanging.
class FifoRelease {
public:
    explicit FifoRelease(QString fifo);
    ~FifoRelease();
    FifoRelease(const FifoRelease &) = delete;
    FifoRelease &operator=(const FifoRelease &) = delete;
    bool released() const { return m_released; }

private:
    void run();
    QString m_fifo;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

// While it lives, this thread's file access is an ordinary user's (nobody's), so a folder
// without write permission refuses writes to a test run as root too: setfsuid(2) changes the
// checks of file access only, and only on this thread. The folders on the way to `tree` become
// searchable and everything in it readable; the folders `readOnly` lose their write permission
// until the end of the scope.
class OrdinaryUser {
public:
    OrdinaryUser(const QString &tree, const QStringList &readOnly);
    ~OrdinaryUser();
    OrdinaryUser(const OrdinaryUser &) = delete;
    OrdinaryUser &operator=(const OrdinaryUser &) = delete;

private:
    QStringList m_readOnly;
    bool m_switched = false;
};

// While it lives, this thread's file access is nobody's when the test runs as root (setfsuid(2),
// this thread only), and no file changes its permissions: a second user of a shared folder.
class SecondUser {
public:
    SecondUser();
    ~SecondUser();
    SecondUser(const SecondUser &) = delete;
    SecondUser &operator=(const SecondUser &) = delete;

private:
    bool m_switched = false;
};

// Every folder and file under dir open to everybody (a shared folder), but the file kept, which
// only its owner may read (no one at all when the test does not run as root): a file of a user
// with umask 077.
void shareFolderBut(const QString &dir, const QString &kept);

// Installed as the services' WriteFaults: a file system that refuses every flock(2) with ENOLCK
// (NFS without its lock service), or, given a folder, only that folder's own lock.
class NoLocks final : public classlib::WriteFaults {
public:
    explicit NoLocks(QString onlyFolder = QString()) : m_only(std::move(onlyFolder)) {}
    bool failWrite(const QString &) override { return false; }
    int failLock(const QString &path) override;

private:
    QString m_only;
};

// Installed as the services' WriteFaults: a save's or recovery's open of a file whose path ends
// so fails with err: EACCES as for a user who may not read it (a test run as root reads every
// file), ELOOP as for a folder on the way exchanged for a link at that instant.
class UnreadableFile final : public classlib::WriteFaults {
public:
    explicit UnreadableFile(QString end, int err = EACCES) : m_end(std::move(end)), m_err(err) {}
    bool failWrite(const QString &) override { return false; }
    int failOpen(const QString &path) override { return path.endsWith(m_end) ? m_err : 0; }

private:
    QString m_end;
    int m_err;
};

// Installed as the services' WriteFaults: fails the renames whose numbers (from 1, counted
// over a commit and its putting back) are listed.
class FailingRenames final : public classlib::WriteFaults {
public:
    explicit FailingRenames(QList<int> numbers) : m_numbers(std::move(numbers)) {}
    bool failWrite(const QString &) override { return false; }
    bool failRename(const QString &) override { return m_numbers.contains(++m_count); }
    int count() const { return m_count; }

private:
    QList<int> m_numbers;
    int m_count = 0;
};

} // namespace testenv
