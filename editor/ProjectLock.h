#pragma once
// What keeps two editors, or an editor and another program, from undoing each other's work in
// one project folder: the editor's lock on the folder, and the stamps of the files as the
// editor last read or wrote them. GUI-free.

#include "platform/classlib/AtomicFile.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

// The editor's lock on a project folder: the file ".ulvenor-editor.lock" in it, held with an
// exclusive flock(2) for as long as the project is open and naming the computer, user and
// process that hold it. The system drops the flock when its process ends however it ends, so
// a lock whose process is gone is simply taken over.
class ProjectLock {
public:
    static const QString FileName; // ".ulvenor-editor.lock"

    struct Holder {
        QString host;
        QString user;
        qint64 pid = 0;
        QString since; // ISO date and time the lock was taken, local time
        // "компьютер host, пользователь user, процесс pid" (what is known of it).
        QString describe() const;
    };
    enum class Result {
        Taken,       // this editor holds the folder now
        Held,        // another editor does; *holder says who. Or a lock file of another user's
                     // that this user may not take (not open, not replace): Holder.user its
                     // owner, *why the reason
        Blocked,     // something else than a file is at the lock's name (a folder, a link, a
                     // FIFO): no editor can hold the folder; *why names it
        Unavailable, // no lock can be made there (a read-only folder): nobody can save there either
        Refused      // the file system refuses locks (ENOLCK): the folder can be written but not held,
                     // so no save can be made safely; *why says the system's reason
    };

    ProjectLock() = default;
    ~ProjectLock() { release(); }
    ProjectLock(const ProjectLock &) = delete;
    ProjectLock &operator=(const ProjectLock &) = delete;

    // Takes the lock of folder, releasing one held before on another folder. *why says what
    // stood in the way when the result is Blocked, Unavailable or Refused, and when Held by a
    // lock file of another user's; it is left alone when another editor simply holds it. Once taken, a save of the
    // folder cut short is finished or undone and the temporaries of writers that are gone are
    // removed (classlib::finishInterruptedWrites), before the editor reads a file.
    Result take(const QString &folder, Holder *holder = nullptr, QString *why = nullptr);
    // What the last take found of saves cut short: when it took the lock, or took it again, and
    // when no lock could be made (Unavailable, Refused); nothing when another editor holds the
    // folder.
    const classlib::FolderRecovery &recovery() const { return m_recovery; }
    void release();
    // Holds what other took, and what its take found, in place of this lock (released first);
    // other holds nothing then. A folder looked at once by a lock of its own is held without
    // being taken, and checked, again.
    void takeOver(ProjectLock &other);
    bool held() const { return m_fd >= 0; }
    QString folder() const { return m_folder; }

    // What the lock file in folder says of its holder; false when there is none to read.
    static bool readHolder(const QString &folder, Holder *holder);

private:
    Result refused(const QString &folder, const QString &path, int err, QString *why);
    // No lock in a folder this user may not write (err says why): no save can be made there, but
    // a cut one is still found and told.
    Result unavailable(const QString &folder, int err, QString *why);
    Result heldByOwner(const QString &folder, const struct stat &st, const QString &because, Holder *holder,
                       QString *why);

    int m_fd = -1;
    QString m_folder;
    QString m_path;
    classlib::FolderRecovery m_recovery;
};

// The files of a project as the editor knows them: size, modification time and inode when it
// read them or last wrote them. A save asks which of its targets changed on disk since, and
// overwrites them only when the engineer says so. Told of the process's own writes as a
// WriteObserver, from any thread.
class ProjectFileStamps final : public classlib::WriteObserver {
public:
    // Forgets everything and stamps every regular file under folder (the project as opened).
    void reset(const QString &folder);
    void clear();
    // Stamps path as it is on disk now (or forgets it when it is gone).
    void remember(const QString &path);
    // Forgets path: a file there is then one the editor did not make, never its to remove.
    void forget(const QString &path);
    // Of paths, those that are on disk and differ from what the editor knew: changed, or made
    // by someone else where the editor knew of no file.
    QStringList changedOnDisk(const QStringList &paths) const;

    void fileWritten(const QString &path) override;

private:
    struct Stamp {
        qint64 size = -1;
        qint64 mtimeNs = 0;
        quint64 inode = 0;
        bool operator==(const Stamp &o) const = default;
    };
    static bool stampOf(const QString &path, Stamp *stamp);
    bool underFolder(const QString &path) const;

    mutable QMutex m_mutex;
    QString m_folder;
    QHash<QString, Stamp> m_stamps;
};
