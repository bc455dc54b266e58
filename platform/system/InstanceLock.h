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

// One folder for every lock in place of the usual ones, for isolated test runs: set only by
// the test host and the test main (from $ULVENOR_LOCK_DIR), never by the program an operator
// runs, where a variable must not let a second workstation start. Lives in the services object.
struct LockFolderOverride {
    QString folder;
};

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
    // The first folder of lockDirectories(); empty when there is none.
    static QString defaultDirectory();
    // The folders a lock is tried in, in order: the LockFolderOverride's folder alone when set
    // (isolated test runs); else kSharedDirectory when it exists, the user's private folder, and the
    // user's runtime folder when it exists. None of them depends on the environment of the
    // start (a desktop session, sudo, ssh or a timer see the same folders), so every start
    // of one user meets the same lock. *error says why the private folder is missing.
    static QStringList lockDirectories(QString *error = nullptr);
    // The user's private lock folder: "ulvenor/locks" in ~/.local/state of the effective
    // user, the home taken from the user database and not from $HOME or $XDG_STATE_HOME,
    // which differ between a session and a start through sudo; made with mode 0700 when
    // missing. Empty, with *error saying why, when it cannot be made.
    static QString privateDirectory(QString *error = nullptr);
    // The same under a given home folder.
    static QString privateDirectoryIn(const QString &home, QString *error = nullptr);
    // The runtime folder of the effective user id ("/run/user/<uid>"), named from the id and
    // not from $XDG_RUNTIME_DIR; empty when it does not exist.
    static QString runtimeDirectory();

    // tryAcquire in each of lockDirectories() in turn until one holds the lock or finds it
    // held; a folder where it cannot be made (unsafe, something other than a lock file under
    // the lock's name) passes to the next. *fellBack tells why the earlier folders were left
    // (empty when the lock is in the first).
    static std::unique_ptr<InstanceLock> tryAcquireWithFallback(const QString &key, Outcome *outcome,
                                                                QString *error = nullptr, QString *fellBack = nullptr);
    // The same over given folders.
    static std::unique_ptr<InstanceLock> tryAcquireFirst(const QString &key, const QStringList &directories,
                                                         Outcome *outcome, QString *error = nullptr,
                                                         QString *fellBack = nullptr);
    // The lock folder is used only when it is a real folder (a link is not followed), owned
    // by root or by this user, and not writable by others; otherwise tryAcquire fails.
    // "ulvenor-<first 32 hex digits of SHA-256 of the key as UTF-8>.lock"; the key is
    // followed by the machine's id when it has one, so a home folder shared by several
    // computers (NFS, where flock reaches the server) never holds one lock for all of them.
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
