#pragma once
// The machine-wide single-instance lock of a project. Its name is a hash of the project's
// identity text, so any text is safe as a key. The lock is an flock(2) on a file in the
// shared temporary folder: the kernel drops it when the holding process ends in any way
// (exit, crash, kill), so a dead holder never blocks the next start, and no stale-lock
// guessing is needed. The file itself stays behind, empty; it carries no data.

#include <QString>

#include <memory>

namespace ulvsystem {

class InstanceLock {
public:
    enum class Outcome {
        Acquired,      // this process holds the lock now
        HeldElsewhere, // another process holds it
        Failed,        // the lock file cannot be opened (see error)
    };

    // Tries once, without waiting. Returns the lock when acquired, else nullptr with
    // *outcome telling why. An empty key gives Failed: there is nothing to name the lock by.
    static std::unique_ptr<InstanceLock> tryAcquire(const QString &key, Outcome *outcome,
                                                    QString *error = nullptr,
                                                    const QString &directory = defaultDirectory());

    // "/tmp": shared by every user of the machine, unlike $XDG_RUNTIME_DIR or $TMPDIR;
    // $ULVENOR_LOCK_DIR instead when it is set (isolated test runs).
    static QString defaultDirectory();
    // "ulvenor-<first 32 hex digits of SHA-256 of the key as UTF-8>.lock".
    static QString fileNameFor(const QString &key);

    ~InstanceLock(); // releases the lock
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    const QString &filePath() const { return m_path; }

private:
    InstanceLock(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}
    int m_fd;
    QString m_path;
};

} // namespace ulvsystem
