#pragma once
// Whole files: saving without ever losing the previous file, and reading only regular files.

#include "classlibcore_export.h"
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace classlib {

// Writes data to path atomically: a temporary file in the same folder gets every byte (each
// write checked), is synced and its size checked, and only then renamed over the old file, so
// no failure (a full disk, a file-size limit, an I/O error) leaves the old file with fewer
// bytes than either version. The temporary's name is short whatever the target's (".ulv",
// 16 hexadecimal digits, ".tmp"), so any name the file system takes can be written; its writer
// holds an exclusive flock(2) on it until it has its final name (finishInterruptedWrites). While a
// FileTransaction is open on this thread and path lies under its folder, the write is staged
// into it instead and reaches path only when the transaction commits. On failure returns false, fills *error with a
// Russian text naming the file and the OS reason after it, and leaves the old file and no temporary behind. A symbolic
// link is followed to the file it names; a folder, FIFO or device is refused.
CLASSLIBCORE_EXPORT bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);
// Whether a write of path made now on this thread would be staged by an open FileTransaction.
CLASSLIBCORE_EXPORT bool writeIsStaged(const QString &path);

// Reads the whole file into *data. Only a regular file is read: a FIFO, socket or device in
// its place is refused at once (opened without blocking, checked before any read) with a text
// naming the file, as is a file larger than maxSize bytes. Symbolic links are followed; a
// path starting with ":" names a resource compiled into the program.
CLASSLIBCORE_EXPORT bool readRegularFile(const QString &path, QByteArray *data, QString *error = nullptr,
                                         qint64 maxSize = qint64(1) << 30);

// Several files written as one: each write is staged to a temporary beside its target
// (every byte written, synced and checked, and kept locked), and only when all are staged does
// commit() put them in place, one rename each, the files named by putLast() after all others
// and in that order. A commit leaves every old file or every new one: before the first rename
// it checks every target, writes a record of the commit (each temporary, its target, its size
// and digest) and gives each old file a second name beside it (a hard link, or a synced copy
// where the file system or its rules refuse the link); a failed rename puts every old
// file back; a commit cut short (the process killed) is finished or undone by
// finishInterruptedWrites. A failed stage leaves every target as it was; the destructor
// removes whatever was not committed. GUI-free; one thread; one descriptor per staged file.
class CLASSLIBCORE_EXPORT FileTransaction {
public:
    // Writes made on this thread under folder (writeFileAtomically) are staged here until
    // the transaction is committed or destroyed.
    explicit FileTransaction(const QString &folder);
    ~FileTransaction();
    FileTransaction(const FileTransaction &) = delete;
    FileTransaction &operator=(const FileTransaction &) = delete;

    // Writes data to a temporary for path; false with *error (naming the file and the OS
    // reason) when it cannot be written. A second stage of one path replaces the first.
    bool stage(const QString &path, const QByteArray &data, QString *error = nullptr);
    // Whether a write of this absolute path made now on this thread is staged here.
    bool covers(const QString &absolutePath) const;
    // path goes in place after every file not so named, in the order of these calls.
    void putLast(const QString &path);
    // The targets staged so far (absolute, symbolic links followed), in staging order.
    QStringList targets() const;
    // The first failed stage's text, empty while none failed.
    QString firstError() const { return m_firstError; }
    // Every staged file in place; the writes stop being staged. False with *error when a
    // target cannot be replaced: every old file is then put back (unchangedOnDisk()), or, when
    // that fails too, the record stays for the next opening of the folder and *error names
    // what could not be put back.
    bool commit(QString *error = nullptr);
    // After a failed commit: whether every target is as it was before it.
    bool unchangedOnDisk() const { return m_unchanged; }
    // Every temporary removed, nothing put in place; the writes stop being staged.
    void rollback();

private:
    struct Staged {
        QString target;
        QString temp;
        int lockFd = -1; // holds the temporary's flock
        qint64 size = 0;
        QByteArray digest;
        int folderFd = -1; // the folder it was made in (one of m_folders)
    };
    // A folder temporaries were made in, held open: one descriptor per folder.
    struct HeldFolder {
        int fd = -1;
        quint64 dev = 0;
        quint64 ino = 0;
    };
    void stopStaging();
    int holdFolder(int fd);
    // Every temporary this transaction made and still holds removed from its own folder, where its
    // name there still holds it, and every descriptor let go.
    void removeOwnTemporaries();
    void letGo();
    QList<HeldFolder> m_folders;
    QString m_folder; // as given: what writes under it are staged by
    QString m_root;   // the same, links resolved: what the record's paths are relative to
    QList<Staged> m_staged;
    QStringList m_last;
    QString m_firstError;
    FileTransaction *m_outer = nullptr;
    bool m_open = true;
    bool m_unchanged = true;
};

// What finishInterruptedWrites did in a folder.
struct FolderRecovery {
    QString folder;          // the folder looked at, links resolved (empty: none was)
    QStringList completed;   // records of commits finished
    QStringList undone;      // records of commits undone from the kept old files
    QStringList problems;    // Russian texts: what was left as it is, and why
    QStringList removed;     // temporaries of writers that are gone, old files' second names no record names
    bool busy = false;       // another program held the folder past the wait: nothing was looked at
    bool damaged = false;    // a record could not be trusted: nothing was touched (setAsideInterruptedWrites)
    bool unwritable = false; // a cut save lies where this program may not write: nothing was touched
    // The opening's progress asked the checks to stop (RecoveryProgress::read): the record being
    // checked and its files are as they were, for the next opening; no later record was looked at.
    bool stopped = false;
    // What an earlier opening left for the next one: the text of a cut save it undid, told once (a
    // note in the folder, removed once read), since the engineer who saved may not have seen it.
    QString earlierUndone;
};

// How long an opening waits for another program's recovery or commit of the same folder.
constexpr int RecoveryWaitMs = 10000;

// Run when a folder is opened for writing, before its files are read. One recovery or commit of
// a folder runs at a time across processes: another one is waited for up to waitMs, and then
// nothing is done (busy, told in problems); a negative waitMs waits without bound. stopWaiting,
// when given, is asked each time the folder is found held (the first time before any pause,
// from the calling thread): true ends the wait as its bound would. A commit of the folder whose record is there and no
// longer locked by its writer is finished when every temporary it names is whole (its size and
// digest as recorded), else undone from the kept old files; only then are temporaries under
// the folder removed, those whose writer is gone (no flock on them) and that no record names,
// and the old files' second names (.ulv….old) that no record names, left by a commit that could
// not remove them or whose record was removed by hand; a folder below saved on its own by
// another program now keeps its files.
// A record names only files of its own folder tree, by paths relative to it, whatever path
// the folder is opened by; one that names anything else, or that cannot be read, is damaged:
// nothing is touched and problems says which and why. Another program's file in flight is
// never touched.
CLASSLIBCORE_EXPORT FolderRecovery finishInterruptedWrites(const QString &folder, int waitMs = RecoveryWaitMs,
                                                           const std::function<bool()> &stopWaiting = {});

// The way out of a damaged record, for the engineer to decide: every record in folder and every
// temporary and old file's second name under it (.ulv…) moved as they are, keeping their
// places, into a new folder beside it ("<name>.прерванное-сохранение-<yyyyMMdd-HHmmss>", with
// "-2", "-3"… when that name is taken, in *movedTo) for recovery by hand; the project's files stay as they are and
// nothing is removed. A temporary another program is writing now stays. False with *error naming what could not be
// moved.
CLASSLIBCORE_EXPORT bool setAsideInterruptedWrites(const QString &folder, QString *movedTo, QString *error);
// The question that offers it after a recovery that found a damaged record: what is on disk,
// and what the answer "Да" does.
CLASSLIBCORE_EXPORT QString setAsideQuestion(const FolderRecovery &recovery);
// What is told once it is done.
CLASSLIBCORE_EXPORT QString setAsideDone(const QString &movedTo);

// Whether name is one of this system's save files in a project folder (".ulv", 16 hexadecimal
// digits, then ".tmp", ".old" or ".commit"): a temporary, an old file's second name or a
// record, which only the save that made it and the folder's recovery may remove.
CLASSLIBCORE_EXPORT bool isSaveFileName(const QString &name);

// The temporaries of writeFileAtomically in folder itself (not below it) whose writer is gone,
// killed during its write, removed; another program's write in flight is never touched. A
// folder with a commit record in it keeps every one: the record may name them. What was removed.
CLASSLIBCORE_EXPORT QStringList removeAbandonedTemporaries(const QString &folder);

// Told of every file written in place (by writeFileAtomically or a commit), from any thread;
// registered with the services object by whoever keeps track of what is on disk.
class CLASSLIBCORE_EXPORT WriteObserver {
public:
    virtual ~WriteObserver() = default;
    virtual void fileWritten(const QString &path) = 0;
};

// Told what an opening's recovery reads now (a text such as "Проверка прерванного сохранения:
// файл 2 из 8, Static/Main", the file relative to the folder), on the opening's thread, before
// each digest it takes: registered with the services object by a window that shows the
// opening's progress.
class CLASSLIBCORE_EXPORT RecoveryProgress {
public:
    virtual ~RecoveryProgress() = default;
    virtual void checking(const QString &text) = 0;
    // Told after each piece the recovery reads (1 MiB at most): done of the total bytes the
    // record may make it read. Here the window handles the program's events, so it stays painted
    // and a signal is seen. False asks the recovery to stop: while it has changed no file it
    // reads no more and leaves the record and its files as they were (FolderRecovery::stopped);
    // once it changes files, it goes on to the end.
    virtual bool read(qint64 done, qint64 total)
    {
        Q_UNUSED(done);
        Q_UNUSED(total);
        return true;
    }
};

// Faults to make in atomic writes, registered with the services object by tests (the program
// registers none): asked once per write, after the data is written and before it replaces the
// old file; true fails the write as a full disk would.
class CLASSLIBCORE_EXPORT WriteFaults {
public:
    virtual ~WriteFaults() = default;
    virtual bool failWrite(const QString &path) = 0;
    // Asked before each rename a commit makes or undoes (path: the file it puts in place);
    // true fails that rename as an unreplaceable file would.
    virtual bool failRename(const QString &path)
    {
        Q_UNUSED(path);
        return false;
    }
    // Told before a recovery reads a file to check its digest: a test holds the recovery there.
    virtual void checking(const QString &path) { Q_UNUSED(path); }
    // Told of each piece a commit or a recovery reads of path to take its digest or copy it.
    virtual void read(const QString &path, qint64 bytes)
    {
        Q_UNUSED(path);
        Q_UNUSED(bytes);
    }
    // Asked before a commit removes a file it no longer needs (an old file's second name, its
    // record) or one it takes back; an error number fails that removal with it, as the system
    // would.
    virtual int failRemove(const QString &path)
    {
        Q_UNUSED(path);
        return 0;
    }
    // Asked before a commit gives an old file its second name by a hard link (path: the old
    // file); an error number fails that link with it, as a file system without links would.
    virtual int failLink(const QString &path)
    {
        Q_UNUSED(path);
        return 0;
    }
    // Asked before each flock(2) taken on a project's file or folder (path: the file or folder,
    // tryLock); an error number fails that lock with it, as a file system that refuses locks
    // (ENOLCK: NFS without its lock service) would.
    virtual int failLock(const QString &path)
    {
        Q_UNUSED(path);
        return 0;
    }
    // Asked before a commit or a recovery opens a file a record names to read it (path: the
    // temporary, target or second name); an error number fails that open with it, as a file this
    // user may not read (EACCES) would, whoever runs the test.
    virtual int failOpen(const QString &path)
    {
        Q_UNUSED(path);
        return 0;
    }
    // Asked before a save or a recovery looks at a file of the save (path: a target, temporary,
    // second name or record); an error number fails that look with it, as a folder on the way
    // exchanged for a link out, or an I/O error, would.
    virtual int failLook(const QString &path)
    {
        Q_UNUSED(path);
        return 0;
    }
    // Asked each time an opening that waits for another program holding the folder looks again
    // (the first time before any pause): true ends the wait as its bound would.
    virtual bool stopWaiting(const QString &folder)
    {
        Q_UNUSED(folder);
        return false;
    }
};

} // namespace classlib
