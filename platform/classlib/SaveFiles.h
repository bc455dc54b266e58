#pragma once
// What the atomic write, the file transaction and the folder's recovery share: the door a
// thread's save goes through, the calls made beneath it, this system's own file names and the
// record's entries. Internal to the class library; callers use AtomicFile.h.

#include "SystemFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace classlib {

class FileTransaction;
class FolderDoor;
struct FolderRecovery;

namespace saving {

bool fail(QString *error, const QString &text);
QString writeFailure(const QString &shown, const QString &why);
QString readFailure(const QString &shown, const QString &why);
QString notRegular(mode_t mode);
// The whole of an open file, which must be a regular file of at most maxSize bytes; false with
// *why (the system's reason, or the file's kind or size) otherwise.
bool readWhole(int fd, qint64 maxSize, QByteArray *data, QString *why);

// Closes the descriptor once, whatever path leaves the function.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    // The descriptor handed over, no longer closed here.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // The result of close(2): on some file systems the last write error shows only there.
    int close()
    {
        const int rc = ::close(m_fd);
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

// The door of the project folder this thread recovers, commits or stages in, null when none.
const FolderDoor *currentDoor();

// Makes door this thread's door for the scope's life, and the one before it again after.
class DoorScope {
public:
    explicit DoorScope(const FolderDoor *door);
    ~DoorScope();
    DoorScope(const DoorScope &) = delete;
    DoorScope &operator=(const DoorScope &) = delete;

private:
    const FolderDoor *m_outer;
};

// The transaction this thread stages its writes into, null when none.
FileTransaction *stagingTransaction();
void setStagingTransaction(FileTransaction *transaction);

// How a file of the save is reached: beneath this thread's door where there is one (*name). A path
// not beneath it then, or a door that could not be opened, is refused (*err) and logged, never
// reached by path: only a thread with no door at all (a file of no project) goes by path.
enum class Way { Door, Path, Refused };
Way wayTo(const QString &path, QString *name, int *err);
int openFile(const QString &path, int flags, mode_t mode = 0);
int unlinkFile(const QString &path);
int renamePath(const QString &from, const QString &to);
bool writeAll(int fd, const char *data, qint64 size, int *err);
bool renameFile(const QString &from, const QString &to, int *err);
int removeFile(const QString &path);
// What a look at a name of the save found: something there (a link too, never followed), nothing
// there ("no such file" and nothing else), or no answer (a folder on the way exchanged for a link
// out, no permission, an I/O error), in *err. No answer is never taken for either: a file not
// seen for an instant is not a file that is gone.
enum class Look { Present, Absent, Failed };
Look look(const QString &path, struct stat *st = nullptr, int *err = nullptr);
// "Не удалось проверить файл <path>: <reason>", a link out named as the door names it.
QString lookFailure(const QString &path, int err);
// look() where no answer stops the caller: false with *why (lookFailure); else *present says
// whether something is there (never at an empty path).
bool lookAt(const QString &path, bool *present, struct stat *st, QString *why);
// The reason for an error number of a file of the save: the system's, or the door's for a link out.
QString saveReason(int err);
QByteArray encoded(const QString &path);
bool under(const QString &folder, const QString &path);
void syncFolder(const QString &folder);
void tellWritten(const QString &target);

// This system's own files in a project folder: this prefix, 16 hexadecimal digits and a
// suffix (".tmp", ".old", ".commit"). The one place the pattern is written.
inline constexpr char OwnPrefix[] = ".ulv";
QString ownFileName(quint64 id, const char *suffix);
bool ownName(const QString &name, const char *suffix);
// *folderFd, when given: the folder the file was made in, held open (FolderDoor::createOwnFile),
// -1 where there is no door.
int createOwnFile(const QString &folder, const char *suffix, QString *path, int *err, int *folderFd = nullptr);

QString targetOf(const QString &path);
bool resolveTarget(const QString &path, QString *target, struct stat *old, bool *exists, QString *error);
// *folderFd, when given, gets the temporary's folder held open (createOwnFile).
bool writeTemporary(const QString &path, const QString &target, const struct stat &old, bool exists,
                    const QByteArray &data, QString *temp, int *lockFd, QString *error, int *folderFd = nullptr);
// The temporary this process wrote and holds open (lockFd) removed from the folder it was made in
// (folderFd), only while its name there still holds that file: what stands at the folder's name
// now, or at the temporary's, is never what is removed. False with errno otherwise.
bool removeOwnTemporary(int folderFd, const QString &temp, int lockFd);
// open(2) for reading of a file a record names (O_NOFOLLOW), beneath the door where there is one;
// the services' WriteFaults may fail it as a file this user may not read.
int openForReading(const QString &path);
QString rootOf(const QString &folder);

// One file of a commit as its record names it. kept: the old file's second name, empty when
// there was no old file.
struct CommitEntry {
    QString target;
    QString temp;
    QString kept;
    qint64 size = 0;
    QByteArray digest;
    // The temporary as its writer holds it open (a commit's own, not a record read back): only
    // that file is put in place.
    bool written = false;
    dev_t dev = 0;
    ino_t ino = 0;
    void wrote(const struct stat &st)
    {
        written = true;
        dev = st.st_dev;
        ino = st.st_ino;
    }
    // Whether st (an lstat) is that file; true where the writer's file is not known.
    bool isWritten(const struct stat &st) const
    {
        return !written || (S_ISREG(st.st_mode) && st.st_dev == dev && st.st_ino == ino);
    }
};

QByteArray digestOf(const QByteArray &data);
// *unopened: the error number of an open that failed other than with "no such file", when given.
bool holds(const QString &path, qint64 size, const QByteArray &digest, int *unopened = nullptr);

// What a recovery reads, for the scope's life on this thread: every piece read (at most
// ReadPiece bytes) is counted and told to whoever shows the opening's progress
// (RecoveryProgress), and the events of the program are handled there. A stop asked there fails
// every read after it, as long as no file has been changed (stopsNoMore() not yet called).
inline constexpr qint64 ReadPiece = qint64(1) << 20;
// What one opening may read over all its records, as what one record may (withinReadBound).
inline constexpr qint64 MaxRecordBytes = qint64(1) << 30;
// How many records one opening works through, and how large they may be in all (as one record
// may be): past either, none is read.
inline constexpr qsizetype MaxRecords = 1000;
inline constexpr qint64 MaxRecordText = qint64(16) << 20;
// What one opening's records may make it read in all, counted from the files' sizes before any
// is read (one bound for their sum, MaxRecordBytes), what they have read, and which record of
// how many is checked now.
struct OpeningReads {
    qint64 counted = 0;
    qint64 done = 0;
    qsizetype record = 0;
    qsizetype records = 0;
};
class ReadScope {
public:
    // The reads of the opening's record now at work, added to opening's while the scope lives;
    // opening.counted already holds what this record may read.
    ReadScope(const QString &root, OpeningReads &opening);
    ~ReadScope();
    ReadScope(const ReadScope &) = delete;
    ReadScope &operator=(const ReadScope &) = delete;
    // Which file is read now, the file relative to the folder.
    void checking(const QString &what, qsizetype index, qsizetype count, const QString &target) const;
    // n more bytes read; false when the reads are to stop.
    bool read(qint64 n);
    // From here on files are changed: a half-done change is worse than a late end, so the
    // reads go on to their end whatever is asked.
    void stopsNoMore() { m_mayStop = false; }
    bool stopped() const { return m_stopped; }

private:
    ReadScope *m_outer;
    QString m_root;
    OpeningReads &m_opening;
    bool m_mayStop = true;
    bool m_stopped = false;
};
// The scope this thread's reads are counted in, null when none.
ReadScope *currentReads();
// What undoing or finishing these entries may read, from the sizes on disk now (in *toRead): false
// with *why when a file or their sum passes the bound, before any byte is read.
bool withinReadBound(const QList<CommitEntry> &entries, qint64 *toRead, QString *why, bool *unseen = nullptr);

bool parseRecord(const QString &folder, const QByteArray &text, QList<CommitEntry> *entries, QString *why);
// *unseen (when given): the first thing wrong is a file that could not be looked at, no damage of
// the record.
bool namesOnlyOwnFiles(const QString &root, const QList<CommitEntry> &entries, QString *why, bool *unseen = nullptr);
bool putBack(const QList<CommitEntry> &entries, qsizetype tried, QString *why);
void dropRecord(const QList<CommitEntry> &entries, const QString &record);

enum class CommitOutcome { Done, PutBack, Mixed };
// recovering: the record is a cut save's, which a file that cannot be looked at leaves as it is
// (Mixed: the record stays for a later opening) rather than undone.
CommitOutcome runCommit(const QList<CommitEntry> &entries, const QString &record, QString *error,
                        bool recovering = false);

// One recovery or commit of a folder at a time, across processes: an exclusive flock(2) on the
// folder itself, so no file is made for it and a folder that cannot be written takes it too.
// Another holder is waited for, up to waitMs (no bound when negative) or until stop says so.
class FolderLock {
public:
    FolderLock(const QString &folder, int waitMs, const std::function<bool()> &stop = {});
    bool busy() const { return m_busy; }
    // The error number of a file system that refuses the lock, 0 when it was taken.
    int refused() const { return m_refused; }
    // Whether the folder locked is the one held open as fd (not another one its path named).
    bool holds(int fd) const;

private:
    Fd m_fd;
    bool m_busy = false;
    int m_refused = 0;
};

QString busyText(const QString &folder);
QString unlockableText(const QString &folder, int err);

// Every record of root finished or undone where it can be, told where not; the caller holds
// the folder's lock and its door.
FolderRecovery recoverFolder(const QString &root);

} // namespace saving
} // namespace classlib
