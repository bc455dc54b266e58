#pragma once
// The machine-wide single-instance lock of a project. Its name is a hash of the project's
// identity text, so any text is safe as a key. The lock is an flock(2) on a file in a folder
// that only the workstation's users can write: the kernel drops it when the holding process
// ends in any way (exit, crash, kill), so a dead holder never blocks the next start, and no
// stale-lock guessing is needed. The file itself stays behind, empty; it carries no data.
// A folder anyone may write (such as /tmp) would let any local user take the lock first and
// keep the workstation from starting, so such a folder is refused.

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
    static std::unique_ptr<InstanceLock> tryAcquire(const QString &key, Outcome *outcome, QString *error = nullptr,
                                                    const QString &directory = defaultDirectory());

    // The folder the install script makes for the workstation's users (mode 0770, group
    // "ulvenor"): shared by all of them, so the lock is machine-wide.
    static constexpr const char *kSharedDirectory = "/var/lib/ulvenor/locks";
    // $ULVENOR_LOCK_DIR when set (isolated test runs); else kSharedDirectory when it exists;
    // else the user's runtime folder ($XDG_RUNTIME_DIR), where the lock holds per user only;
    // else the user's private folder. Empty when there is none of them.
    static QString defaultDirectory();
    // The user's private lock folder, for where there is no runtime folder (root through
    // sudo, a container): "ulvenor/locks" in $XDG_STATE_HOME, else in ~/.local/state of the
    // effective user; made with mode 0700 when missing. Empty, with *error saying why, when
    // it cannot be made.
    static QString privateDirectory(QString *error = nullptr);

    // tryAcquire in the default folder; when the lock cannot be made there (no folder, an
    // unsafe one, a file that is not a lock file under the lock's name), once more in the
    // private folder, unless $ULVENOR_LOCK_DIR names the one folder to use. Every start of
    // the user meets the same failure and so the same private lock. *fellBack tells why the
    // default folder was left (empty when it was not).
    static std::unique_ptr<InstanceLock> tryAcquireWithFallback(const QString &key, Outcome *outcome,
                                                                QString *error = nullptr, QString *fellBack = nullptr);
    // The lock folder is used only when it is a real folder (a link is not followed), owned
    // by root or by this user, and not writable by others; otherwise tryAcquire fails.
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
