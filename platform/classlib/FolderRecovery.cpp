#include "AtomicFile.h"

#include "FolderDoor.h"
#include "Log.h"
#include "SaveFiles.h"
#include "Services.h"
#include "SystemFile.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace classlib::saving {

FolderLock::FolderLock(const QString &folder, int waitMs, const std::function<bool()> &stop)
    : m_fd(::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (m_fd.get() < 0)
        return; // nothing there to list or change either
    QDeadlineTimer deadline(waitMs);
    for (;;) {
        const int err = tryLock(m_fd.get(), LOCK_EX, folder);
        if (err == 0)
            return;
        if (err == EWOULDBLOCK && stop && stop()) {
            m_busy = true;
            return;
        }
        if (WriteFaults *faults = services().get<WriteFaults>();
            faults && err == EWOULDBLOCK && faults->stopWaiting(folder)) {
            m_busy = true;
            return;
        }
        if (err != EWOULDBLOCK && err != EINTR) {
            // A file system without flock: one opener at a time cannot be had there, so
            // nothing of a cut save may be touched.
            qCWarning(lcShell).noquote() << "folder not locked for recovery:" << folder << osReason(err);
            m_refused = err;
            return;
        }
        if (deadline.hasExpired()) {
            m_busy = true;
            return;
        }
        const struct timespec pause {
            0, 20 * 1000 * 1000
        };
        ::nanosleep(&pause, nullptr);
    }
}

bool FolderLock::holds(int fd) const
{
    struct stat locked {
    }, held{};
    return m_fd.get() >= 0 && m_busy == false && m_refused == 0 && ::fstat(m_fd.get(), &locked) == 0 &&
           ::fstat(fd, &held) == 0 && locked.st_dev == held.st_dev && locked.st_ino == held.st_ino;
}

QString busyText(const QString &folder)
{
    return QStringLiteral("Папку проекта %1 сейчас сохраняет или восстанавливает другая программа: прерванные "
                          "сохранения не проверены, файлы оставлены как есть. Откройте проект позже.")
        .arg(QDir::toNativeSeparators(folder));
}

// Where the file system refuses the folder's lock: a cut save is seen and told, never touched.
QString unlockableText(const QString &folder, int err)
{
    return QStringLiteral("Последнее сохранение проекта было прервано, и ни завершить, ни отменить его нельзя: "
                          "файловая система не дает заблокировать папку %1 (%2), и другая программа может "
                          "работать с ней в это же время. Файлы проекта оставлены как есть, часть из них может быть "
                          "новой, часть прежней.")
        .arg(QDir::toNativeSeparators(folder), osReason(err));
}

namespace {

QString unwritableText(const QString &folder)
{
    return QStringLiteral("Последнее сохранение проекта было прервано, и ни завершить, ни отменить его нельзя без "
                          "права записи в папку %1: файлы проекта оставлены как есть, часть из них может быть новой, "
                          "часть прежней. Откройте проект с правом записи в эту папку, чтобы сохранение было "
                          "завершено или отменено.")
        .arg(QDir::toNativeSeparators(folder));
}

// Whether this program may make and remove files in folder. Asked of the file system as this
// process's file access goes, not guessed from the mode bits: a read-only mount says no too.
bool mayWrite(const QString &folder)
{
    return ::faccessat(AT_FDCWD, encoded(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

// A user's name, or its number where the system knows no name for it.
QString userName(uid_t uid)
{
    struct passwd pw {};
    struct passwd *found = nullptr;
    char buffer[1024];
    return ::getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found ? QString::fromLocal8Bit(found->pw_name)
                                                                               : QString::number(uid);
}

// ", владелец <user>" of a file, empty when it cannot be told.
QString ownerText(const QString &path)
{
    struct stat st {};
    if (look(path, &st) != Look::Present)
        return QString();
    return QStringLiteral(", владелец %1").arg(userName(st.st_uid));
}

QString damagedText(const QString &record, const QString &why)
{
    return QStringLiteral("Запись незавершенного сохранения %1 не читается (%2): файлы оставлены как есть, "
                          "временные и прежние файлы сохранения (.ulv…) не удалены")
        .arg(QDir::toNativeSeparators(record), why);
}

// The records in root, by name; something else than a file at a record's name is told in *why.
// *bytes: the records' sizes on disk, summed.
QStringList recordsIn(const QDir &dir, QStringList *odd, qint64 *bytes = nullptr)
{
    QStringList out;
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!ownName(name, ".commit"))
            continue;
        const QString record = dir.filePath(name);
        struct stat st {};
        const bool found = look(record, &st) == Look::Present;
        if (found && !S_ISREG(st.st_mode))
            odd->append(damagedText(record, fileKindText(st.st_mode)));
        else
            out.append(record);
        if (found && bytes)
            *bytes += st.st_size;
    }
    return out;
}

// Why one opening does not read the records of root at all, empty where it does: more of them
// than it works through, or larger in all than one record may be. Decided from the listing, before
// any is read, as one record's entries are bounded before any file is.
QString pastRecordBounds(const QString &root, qsizetype count, qint64 bytes)
{
    if (count <= MaxRecords && bytes <= MaxRecordText)
        return QString();
    const QString what = count > MaxRecords ? QStringLiteral("записей %1, больше %2").arg(count).arg(MaxRecords)
                                            : QStringLiteral("записи вместе больше %1 байт").arg(MaxRecordText);
    return QStringLiteral("Записи незавершенных сохранений в папке %1 не читаются (%2, а одно открытие проекта "
                          "проверяет не больше %3 записей и %4 байт): файлы оставлены как есть, временные и "
                          "прежние файлы сохранения (.ulv…) не удалены")
        .arg(QDir::toNativeSeparators(root), what)
        .arg(MaxRecords)
        .arg(MaxRecordText);
}

// What a record names, read without taking it: the temporaries no clean-up may remove.
bool readRecord(const QString &root, const QString &record, QList<CommitEntry> *entries, QString *why)
{
    QByteArray text;
    QString readWhy;
    QString name;
    int err = 0;
    switch (wayTo(record, &name, &err)) {
    case Way::Door:
        if (!currentDoor()->read(name, &text, &readWhy, MaxRecordText))
            return fail(why, readWhy);
        break;
    case Way::Path:
        if (!readRegularFile(record, &text, &readWhy, MaxRecordText))
            return fail(why, readWhy);
        break;
    case Way::Refused:
        return fail(why, osReason(err));
    }
    return parseRecord(root, text, entries, why);
}

// The files named by every record under root, in root or in a folder below it saved on its own;
// false when one cannot be read: then nothing is a leftover.
bool namedByRecords(const QString &root, QSet<QString> *named)
{
    QStringList records;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString record = QDir::cleanPath(it.next());
        if (ownName(it.fileName(), ".commit"))
            records << record;
    }
    // Those of the folders below as well: no more are read than one opening reads of its own.
    if (records.size() > MaxRecords) {
        qCWarning(lcShell).noquote() << "left by saves that are over, not removed: more records under the folder than"
                                     << MaxRecords << root;
        return false;
    }
    for (const QString &record : std::as_const(records)) {
        QList<CommitEntry> entries;
        QString why;
        if (!readRecord(QFileInfo(record).absolutePath(), record, &entries, &why)) {
            if (look(record) != Look::Absent)
                return false; // told, or written meanwhile by a writer that holds it
            continue;
        }
        for (const CommitEntry &e : std::as_const(entries)) {
            named->insert(QDir::cleanPath(e.temp));
            if (!e.kept.isEmpty())
                named->insert(QDir::cleanPath(e.kept));
        }
    }
    return true;
}

// lockFileAt of a file of the save, beneath the door where there is one.
LockedFile lockSaveFile(const QString &path, int flags)
{
    QString name;
    int err = 0;
    switch (wayTo(path, &name, &err)) {
    case Way::Door: {
        LockedFile out = currentDoor()->lock(name, flags);
        if (out.err == FolderDoor::LinkOut)
            out.err = ELOOP;
        return out;
    }
    case Way::Path:
        return lockFileAt(path, flags);
    case Way::Refused:
        break;
    }
    LockedFile out;
    out.err = err;
    return out;
}

// A file of ours that nothing needs any more; only a regular file is.
bool removeLeftOver(const QString &path)
{
    struct stat st {};
    if (look(path, &st) != Look::Present || !S_ISREG(st.st_mode))
        return false;
    if (unlinkFile(path) != 0) {
        const int err = errno;
        qCWarning(lcShell).noquote() << "left by a save that is over, not removed:" << path << osReason(err);
        return false;
    }
    qCInfo(lcShell).noquote() << "left by a save that is over, removed:" << path;
    return true;
}

// A temporary, removed while locked so no writer takes it meanwhile: when its writer is gone.
bool removeIfWriterGone(const QString &path)
{
    const LockedFile held = lockSaveFile(path, O_RDONLY);
    if (held.outcome != LockedFile::Locked)
        return false;
    const Fd fd(held.fd);
    return removeLeftOver(path);
}

// The note an undone commit leaves for the next opening: whoever saved learns that the save is
// not on disk, even when another program's opening undid it.
const QString UndoneNote = QStringLiteral(".undone-save");

QString undoneText(const QString &when)
{
    return QStringLiteral("Прерванное сохранение проекта отменено при открытии проекта (%1): возвращены прежние "
                          "файлы. Изменения того сохранения не записаны.")
        .arg(when);
}

// The note holds one line, the date and time, and nothing else: what proves it this program's own.
const QString UndoneNoteFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

// Written as a file of its own put in place by a rename, which replaces whatever stands at the
// note's name (a link included) and never writes through it.
void leaveUndoneNote(const QString &root)
{
    const QString note = QDir(root).filePath(UndoneNote);
    const QByteArray text = QDateTime::currentDateTime().toString(UndoneNoteFormat).toUtf8() + '\n';
    QString temp;
    int err = 0;
    Fd fd(createOwnFile(root, ".tmp", &temp, &err));
    if (fd.get() >= 0) {
        // Whoever may list the folder opens the project next and reads the note.
        shareAsTheFolder(fd.get(), root);
        if (writeAll(fd.get(), text.constData(), text.size(), &err) &&
            (::fsync(fd.get()) == 0 || (err = errno, false)) && (renamePath(temp, note) == 0 || (err = errno, false))) {
            syncFolder(root);
            return;
        }
        unlinkFile(temp);
    }
    qCWarning(lcShell).noquote() << "note of an undone save not left:" << note << osReason(err);
}

// The note of an earlier opening, told once: read and removed. Only this program's note is
// told: a regular file of one name (no link, no second hard name) holding exactly a date and
// time. Anything else at its name is logged and left, never followed nor shown.
QString takeUndoneNote(const QString &root)
{
    const QString note = QDir(root).filePath(UndoneNote);
    struct stat st {};
    // A note that cannot be looked at now is told at a later opening.
    if (look(note, &st) != Look::Present)
        return QString();
    auto foreign = [&note](const QString &why) {
        qCWarning(lcShell).noquote() << "note of an undone save is not this program's, not told:" << note << why;
        return QString();
    };
    if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode))
        return foreign(fileKindText(st.st_mode));
    Fd fd(openFile(note, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        const int err = errno;
        return foreign(osReason(err));
    }
    constexpr qint64 size = 20; // "dd.MM.yyyy HH:mm:ss\n"
    char bytes[size + 1] = {};
    if (::fstat(fd.get(), &st) != 0) {
        const int err = errno;
        return foreign(osReason(err));
    }
    if (st.st_nlink != 1)
        return foreign(QStringLiteral("a second hard name"));
    if (!S_ISREG(st.st_mode) || st.st_size != size || ::read(fd.get(), bytes, size + 1) != size ||
        bytes[size - 1] != '\n')
        return foreign(QStringLiteral("not one date and time line"));
    const QString when = QString::fromLatin1(bytes, size - 1);
    if (!QDateTime::fromString(when, UndoneNoteFormat).isValid())
        return foreign(QStringLiteral("not one date and time line"));
    // Removed only while it is still the file read.
    struct stat now {};
    if (look(note, &now) != Look::Present || now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
        // Replaced meanwhile by a later undoing opening's note: that one is told next time.
        qCWarning(lcShell).noquote() << "note of an undone save replaced meanwhile, left:" << note;
        return undoneText(when);
    }
    if (removeFile(note) != 0) {
        const int err = errno;
        // Told again at the next opening: better than never, and the engineer learns why.
        qCWarning(lcShell).noquote() << "note of an undone save not removed:" << note << osReason(err);
        return undoneText(when) + QLatin1Char('\n') +
               QStringLiteral("Файл %1 не удален (%2): это сообщение будет показано и при следующих открытиях проекта.")
                   .arg(QDir::toNativeSeparators(note), osReason(err));
    }
    syncFolder(root);
    return undoneText(when);
}

// Why a record that could not be taken is left as it is, empty when it is gone (its save over).
QString untakenRecordText(const QString &record, const LockedFile &held)
{
    const QString shown = QDir::toNativeSeparators(record);
    switch (held.outcome) {
    case LockedFile::Locked:
        return QString();
    case LockedFile::NotOpened:
        if (held.err == ENOENT)
            return QString();
        if (held.err == ELOOP)
            return damagedText(record, fileKindText(S_IFLNK));
        // Unreadable by this user: only one who may read it can finish or undo its save.
        return QStringLiteral("Запись прерванного сохранения %1 недоступна (%2)%3: ни завершить, ни отменить это "
                              "сохранение нельзя, файлы проекта оставлены как есть, часть из них может быть новой, "
                              "часть прежней. Откройте проект от имени пользователя, который может прочитать эту "
                              "запись, чтобы сохранение было завершено или отменено.")
            .arg(shown, osReason(held.err), ownerText(record));
    case LockedFile::NotRegular:
        return damagedText(record, fileKindText(held.st.st_mode));
    case LockedFile::NotLocked:
        return QStringLiteral("Запись прерванного сохранения %1 нельзя заблокировать (%2): нельзя узнать, не "
                              "сохраняет ли проект другая программа, и ни завершить, ни отменить это сохранение "
                              "нельзя. Файлы проекта оставлены как есть, часть из них может быть новой, часть "
                              "прежней.")
            .arg(shown, osReason(held.err));
    case LockedFile::Held:
    case LockedFile::Replaced:
        return look(record) != Look::Absent ? busyText(QFileInfo(record).absolutePath()) : QString();
    }
    return QString();
}

// A file of a record that cannot be looked at now is neither there nor gone: nothing of its save is
// judged from it, and the record stays for a later opening.
QString unseenText(const QString &why)
{
    return QStringLiteral("%1: ни завершить, ни отменить прерванное сохранение сейчас нельзя, файлы проекта "
                          "оставлены как есть, часть из них может быть новой, часть прежней. Откройте проект заново, "
                          "чтобы сохранение было завершено или отменено.")
        .arg(why);
}

// A file of a record this user cannot open to read (a temporary, a project file or an old file's
// second name of another user's save), told as a record it cannot read is: the save can be judged
// whole or cut only by one who may read every file of it. Empty when every file there opens.
QString unreadableFileText(const QList<CommitEntry> &entries)
{
    for (const CommitEntry &e : entries) {
        for (const QString &path : {e.temp, e.target, e.kept}) {
            if (path.isEmpty())
                continue;
            const int fd = openForReading(path);
            const int err = errno;
            if (fd >= 0) {
                ::close(fd);
                continue;
            }
            if (err == ENOENT)
                continue;
            // Only a right this user lacks is for another user to mend; anything else (a folder on
            // the way exchanged for a link) is a look that failed for now.
            if (err != EACCES && err != EPERM)
                return unseenText(lookFailure(path, err));
            return QStringLiteral("Файл прерванного сохранения %1 недоступен (%2)%3: ни завершить, ни отменить это "
                                  "сохранение нельзя, файлы проекта оставлены как есть, часть из них может быть "
                                  "новой, часть прежней. Откройте проект от имени пользователя, который может "
                                  "прочитать этот файл, чтобы сохранение было завершено или отменено.")
                .arg(QDir::toNativeSeparators(path), osReason(err), ownerText(path));
        }
    }
    return QString();
}

// A record that could not be taken: told unless its save is over. Something else than a file at
// its name is damaged, and the set-aside is the way out of it.
void tellUntaken(const QString &record, const LockedFile &held, FolderRecovery *out)
{
    const QString why = untakenRecordText(record, held);
    if (why.isEmpty())
        return;
    out->problems << why;
    if (held.outcome == LockedFile::NotRegular || (held.outcome == LockedFile::NotOpened && held.err == ELOOP))
        out->damaged = true;
}

// What the folders' own rules let one user do, as the kernel would decide it for that user by
// the mode bits (the owner's, the group's where the user is in the file's group, else the
// others'): a record another user wrote is carried out only where that user could have made
// each of its changes itself, so a record planted in a shared folder never borrows the opener's
// rights. An access list or a capability is not looked at: a right only they give is not seen,
// and such a record is told, never carried out.
class Writer {
public:
    explicit Writer(uid_t uid) : m_uid(uid)
    {
        struct passwd pw {};
        struct passwd *found = nullptr;
        char buffer[4096];
        if (::getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) != 0 || !found)
            return; // a user the system does not know is in no group
        int count = 32;
        for (int attempt = 0; attempt < 2; ++attempt) {
            m_groups.resize(size_t(count));
            if (::getgrouplist(found->pw_name, found->pw_gid, m_groups.data(), &count) >= 0) {
                m_groups.resize(size_t(count));
                return;
            }
        }
        m_groups.assign(1, found->pw_gid);
    }
    uid_t uid() const { return m_uid; }
    // The rwx bits of st that apply to this user.
    mode_t bits(const struct stat &st) const
    {
        if (st.st_uid == m_uid)
            return (st.st_mode >> 6) & 7;
        if (std::find(m_groups.begin(), m_groups.end(), st.st_gid) != m_groups.end())
            return (st.st_mode >> 3) & 7;
        return st.st_mode & 7;
    }
    // Whether this user may make, rename and remove names in the folder of st.
    bool mayChangeIn(const struct stat &folder) const { return m_uid == 0 || (bits(folder) & 3) == 3; }
    // Whether this user may replace or remove the file of st in that folder: in a sticky folder
    // only the file's owner, the folder's and root may.
    bool mayReplace(const struct stat &folder, const struct stat &file) const
    {
        return mayChangeIn(folder) &&
               (m_uid == 0 || !(folder.st_mode & S_ISVTX) || file.st_uid == m_uid || folder.st_uid == m_uid);
    }

private:
    uid_t m_uid;
    std::vector<gid_t> m_groups;
};

// A folder of the record's files as it is now (the project folder: the one held open).
bool folderStat(const QString &folder, struct stat *st)
{
    const FolderDoor *door = currentDoor();
    if (door && door->isOpen() && QDir::cleanPath(folder) == door->folder())
        return ::fstat(door->fd(), st) == 0;
    return look(folder, st) == Look::Present && S_ISDIR(st->st_mode);
}

// Why the record's writer (its owner) could not have made every change it names itself, empty
// when it could: its temporaries are its own, each old copy its own or one it may write (the only
// other file the kernel lets it link), and it may replace or remove each of them, each target
// and the record under the folders' rules. A record of this user's own is left to the system's
// own checks as every change is made.
QString beyondItsWriter(const QString &root, const QString &record, const struct stat &recordSt,
                        const QList<CommitEntry> &entries)
{
    if (recordSt.st_uid == ::geteuid())
        return QString();
    const Writer writer(recordSt.st_uid);
    const QString who = userName(writer.uid());
    auto shown = [&root](const QString &path) { return QDir::toNativeSeparators(QDir(root).relativeFilePath(path)); };
    auto refused = [&](const QString &path, const struct stat &st) {
        return QStringLiteral("ее записал пользователь %1, которому права папки не дают заменить или удалить файл "
                              "%2 (владелец %3)")
            .arg(who, shown(path), userName(st.st_uid));
    };
    struct stat folder {};
    if (!folderStat(root, &folder))
        return QStringLiteral("папка %1 недоступна").arg(QDir::toNativeSeparators(root));
    if (!writer.mayReplace(folder, recordSt))
        return refused(record, recordSt);
    for (const CommitEntry &e : entries) {
        const QString dir = QFileInfo(e.target).absolutePath();
        if (!folderStat(dir, &folder))
            return QStringLiteral("папка %1 недоступна").arg(shown(dir));
        struct stat st {};
        // A file that cannot be looked at is not taken as absent: nothing is carried out on it.
        QString unseen;
        auto seen = [&](const QString &path) {
            int err = 0;
            const Look found = look(path, &st, &err);
            if (found == Look::Failed)
                unseen = lookFailure(path, err);
            return found == Look::Present;
        };
        if (seen(e.temp)) {
            if (st.st_uid != writer.uid())
                return QStringLiteral("временный файл %1 принадлежит пользователю %2, а запись — пользователю %3")
                    .arg(shown(e.temp), userName(st.st_uid), who);
            if (!writer.mayReplace(folder, st))
                return refused(e.temp, st);
        }
        if (!unseen.isEmpty())
            return unseen;
        if (!e.kept.isEmpty() && seen(e.kept)) {
            if (st.st_uid != writer.uid() && (writer.bits(st) & 6) != 6)
                return QStringLiteral("прежний файл %1 принадлежит пользователю %2, а запись — пользователю %3")
                    .arg(shown(e.kept), userName(st.st_uid), who);
            if (!writer.mayReplace(folder, st))
                return refused(e.kept, st);
        }
        if (!unseen.isEmpty())
            return unseen;
        const bool target = seen(e.target);
        if (!unseen.isEmpty())
            return unseen;
        if (target) {
            if (!writer.mayReplace(folder, st))
                return refused(e.target, st);
        } else if (!writer.mayChangeIn(folder)) {
            return QStringLiteral("ее записал пользователь %1, которому права папки не дают создать файл %2")
                .arg(who, shown(e.target));
        }
    }
    return QString();
}

// The record's files, read and checked against its bounds and against what is on disk now,
// and what carrying it out may read (*toRead), before any of them is read.
// *unseen: a file could not be looked at, which is no damage of the record.
bool takeEntries(const QString &root, const QString &record, QList<CommitEntry> *entries, qint64 *toRead, QString *why,
                 bool *unseen)
{
    return readRecord(root, record, entries, why) && namesOnlyOwnFiles(root, *entries, why, unseen) &&
           withinReadBound(*entries, toRead, why, unseen);
}

// The first folder of the record's files this program may not change, empty when there is none.
QString unwritableFolderOf(const QList<CommitEntry> &entries)
{
    for (const CommitEntry &e : entries)
        if (const QString f = QFileInfo(e.target).absolutePath(); !mayWrite(f))
            return f;
    return QString();
}

// Whether the save can be finished (*whole): every file is either in place already or has its
// whole temporary. Whoever shows the opening's progress is told which file is read. False with
// *why when a file could not be looked at or opened: then the save is neither whole nor cut.
bool isWhole(const QList<CommitEntry> &entries, const ReadScope &reads, bool *whole, QString *why)
{
    qsizetype checked = 0;
    *whole = false;
    for (const CommitEntry &e : entries) {
        bool temp = false;
        if (!lookAt(e.temp, &temp, nullptr, why))
            return false;
        reads.checking(QStringLiteral("Проверка прерванного сохранения"), ++checked, entries.size(), e.target);
        const QString &file = temp ? e.temp : e.target;
        int unopened = 0;
        if (!holds(file, e.size, e.digest, &unopened))
            return unopened == 0 || fail(why, lookFailure(file, unopened));
    }
    *whole = true;
    return true;
}

// A save finished, logged; one undone, logged and its note left for the next opening, at once:
// what was done is told even when the opening is cut short at a later record.
void tellCompleted(const QString &record, FolderRecovery *out)
{
    out->completed << record;
    qCWarning(lcShell).noquote() << "interrupted save completed:" << record;
}

void tellUndone(const QString &root, const QString &record, FolderRecovery *out)
{
    out->undone << record;
    qCWarning(lcShell).noquote() << "interrupted save undone:" << record;
    leaveUndoneNote(root);
}

// A whole save finished (or put back where a file cannot be put in place), a cut one undone.
// A stop asked while the undo compares its files leaves the record and its files as they were.
void carryOut(const QString &root, const QString &record, const QList<CommitEntry> &entries, bool whole,
              ReadScope &reads, FolderRecovery *out)
{
    QString why;
    if (!whole) {
        if (putBack(entries, entries.size(), &why)) {
            dropRecord(entries, record);
            tellUndone(root, record, out);
        } else if (reads.stopped()) {
            out->stopped = true;
        } else {
            out->problems << why;
        }
        return;
    }
    reads.stopsNoMore();
    switch (runCommit(entries, record, &why, true)) {
    case CommitOutcome::Done:
        tellCompleted(record, out);
        break;
    case CommitOutcome::PutBack:
        tellUndone(root, record, out);
        break;
    case CommitOutcome::Mixed:
        out->problems << why;
        break;
    }
}

// One record: taken (locked, so no writer is at work on it), its files checked, its save
// finished or undone. Anything else that is not ours to carry out now is told, and its save
// stays as it is: never passed over, since a later save would be undone by it. What the
// opening's records read in all is bounded as one record's is: a record that would pass that
// bound with those carried out before it is damaged, before any of its files is read.
void recoverRecord(const QString &root, const QString &record, OpeningReads &opening, FolderRecovery *out)
{
    const LockedFile held = lockSaveFile(record, O_RDONLY);
    if (held.outcome != LockedFile::Locked) {
        tellUntaken(record, held, out);
        return;
    }
    const Fd fd(held.fd);
    QList<CommitEntry> entries;
    QString why;
    qint64 toRead = 0;
    // Whose it is: what its writer could not have done itself is not done with this user's rights.
    struct stat recordSt {};
    bool unseen = false;
    bool trusted = ::fstat(fd.get(), &recordSt) == 0 || (why = osReason(errno), false);
    trusted = trusted && takeEntries(root, record, &entries, &toRead, &why, &unseen);
    if (!trusted && unseen) {
        out->problems << unseenText(why);
        return;
    }
    if (trusted) {
        why = beyondItsWriter(root, record, recordSt, entries);
        trusted = why.isEmpty();
    }
    if (!trusted) {
        // A record that cannot be trusted may name any temporary here: the only copies of new
        // files that may already be half in place.
        out->problems << damagedText(record, why);
        out->damaged = true;
        return;
    }
    if (opening.counted + toRead > MaxRecordBytes) {
        out->problems << damagedText(record, QStringLiteral("вместе с другими записями ее проверка прочитала бы "
                                                            "больше %1 байт")
                                                 .arg(MaxRecordBytes));
        out->damaged = true;
        return;
    }
    // Never judged cut (and undone) from a file that could not be read: nothing is touched.
    if (const QString unread = unreadableFileText(entries); !unread.isEmpty()) {
        out->problems << unread;
        return;
    }
    if (const QString locked = unwritableFolderOf(entries); !locked.isEmpty()) {
        out->problems << unwritableText(locked);
        out->unwritable = true;
        return;
    }
    // Read in pieces, each told to the opening's progress, which may stop the reads (the program
    // ends on a signal): nothing is changed then, and the next opening checks the record again.
    opening.counted += toRead;
    ReadScope reads(root, opening);
    bool whole = false;
    const bool judged = isWhole(entries, reads, &whole, &why);
    if (reads.stopped()) {
        out->stopped = true;
        return;
    }
    if (!judged) {
        out->problems << unseenText(why);
        return;
    }
    carryOut(root, record, entries, whole, reads, out);
}

// What the opening left as it is, in the log (what it carried out was told as it was done).
void leaveOutcome(const FolderRecovery &out)
{
    for (const QString &p : std::as_const(out.problems))
        qCWarning(lcShell).noquote() << "interrupted save left as it is:" << p;
}

// What is left of saves that are over: a temporary whose writer is gone (it held its flock
// until the file had its final name, so one that can be locked has none). One that any record
// under the folder still names (its writer at work, a commit that could not be finished) is
// never one of them. An old file's second name that no record names is kept and told: its
// record was removed by hand, and it may be the only copy of the old file.
void removeLeftOvers(const QString &root, FolderRecovery *out)
{
    QSet<QString> named;
    if (!namedByRecords(root, &named))
        return;
    QStringList unnamedOld;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        if (named.contains(path))
            continue;
        if (ownName(it.fileName(), ".tmp")) {
            if (removeIfWriterGone(path))
                out->removed << path;
        } else if (ownName(it.fileName(), ".old")) {
            unnamedOld << QDir::toNativeSeparators(path);
        }
    }
    if (!unnamedOld.isEmpty())
        qCWarning(lcShell).noquote() << "old copies kept by a save whose record is gone, left as they are (the"
                                     << "only copies of the files before that save):"
                                     << unnamedOld.join(QLatin1String(", "));
}

// Every save file (.ulv…) under the door's folder, by its name beneath it, each folder listed
// through the door; a link is never walked into, and a save file's name is taken whatever stands
// there. A folder that cannot be listed is told in *failures, the others are still listed.
QStringList saveFilesUnder(const FolderDoor &door, QStringList *failures)
{
    QStringList found;
    QStringList todo{QString()};
    while (!todo.isEmpty()) {
        const QString folder = todo.takeFirst();
        QStringList names;
        int err = 0;
        if (!door.list(folder, &names, &err)) {
            failures->append(readFailure(door.shown(folder), door.reason(err)));
            continue;
        }
        for (const QString &n : std::as_const(names)) {
            const QString name = folder.isEmpty() ? n : folder + QLatin1Char('/') + n;
            struct stat st {};
            if (isSaveFileName(n))
                found << name;
            else if (door.stat(name, &st) && S_ISDIR(st.st_mode))
                todo << name;
        }
    }
    return found;
}

} // namespace

FolderRecovery recoverFolder(const QString &root)
{
    FolderRecovery out;
    QStringList odd;
    qint64 bytes = 0;
    const QStringList records = recordsIn(QDir(root), &odd, &bytes);
    // Nothing of a cut save can be finished, undone or even set aside where no file may be
    // renamed: it is told, and the project stays as it is.
    if ((!records.isEmpty() || !odd.isEmpty()) && !mayWrite(root)) {
        out.unwritable = true;
        out.problems << unwritableText(root);
        qCWarning(lcShell).noquote() << "interrupted save left as it is, folder not writable:" << root;
        return out;
    }
    if (const QString past = pastRecordBounds(root, records.size() + odd.size(), bytes); !past.isEmpty()) {
        out.problems << past;
        out.damaged = true;
        leaveOutcome(out);
        return out;
    }
    out.problems << odd;
    out.damaged = !odd.isEmpty();
    OpeningReads opening;
    opening.records = records.size();
    for (const QString &record : records) {
        ++opening.record;
        recoverRecord(root, record, opening, &out);
        if (out.stopped)
            break;
    }
    leaveOutcome(out);
    // Only when every record is carried out: a record left may name any temporary.
    if (out.problems.isEmpty() && !out.stopped)
        removeLeftOvers(root, &out);
    return out;
}

} // namespace classlib::saving

namespace classlib {

using namespace saving;

FolderRecovery finishInterruptedWrites(const QString &folder, int waitMs, const std::function<bool()> &stopWaiting)
{
    const QString root = rootOf(folder);
    const FolderLock lock(root, waitMs, stopWaiting);
    if (lock.busy()) {
        FolderRecovery out;
        out.folder = root;
        out.busy = true;
        out.problems << busyText(root);
        qCWarning(lcShell).noquote() << "interrupted saves not checked, folder busy:" << root;
        return out;
    }
    if (lock.refused()) {
        // One recovery at a time cannot be had: a cut save is told and nothing is touched.
        FolderRecovery out;
        out.folder = root;
        QStringList odd;
        if (!recordsIn(QDir(root), &odd).isEmpty() || !odd.isEmpty()) {
            out.problems << unlockableText(root, lock.refused());
            qCWarning(lcShell).noquote() << "interrupted save left as it is, folder not lockable:" << root;
        }
        return out;
    }
    const FolderDoor door(root);
    const DoorScope through(&door);
    const QString earlier = mayWrite(root) ? takeUndoneNote(root) : QString();
    FolderRecovery out = recoverFolder(root);
    out.folder = root;
    out.earlierUndone = earlier;
    return out;
}

bool setAsideInterruptedWrites(const QString &folder, QString *movedTo, QString *error)
{
    // The project folder is reached from its parent, held open once, by its own name and never
    // through a link at it: the folder beside it is made in that parent, and every listing and
    // move is made beneath the two folders held, so a name exchanged for a link meanwhile never
    // leads the set-aside to another folder's files. Links in the parent's path are the user's.
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString parentPath = rootOf(QFileInfo(clean).absolutePath());
    const QString name = QFileInfo(clean).fileName();
    const QString root = QDir(parentPath).filePath(name);
    const FolderLock lock(root, RecoveryWaitMs);
    if (lock.busy())
        return fail(error, busyText(root));
    if (lock.refused())
        return fail(error, unlockableText(root, lock.refused()));
    const Fd parent(::open(encoded(parentPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0) {
        const int err = errno;
        return fail(error, writeFailure(QDir::toNativeSeparators(root), osReason(err)));
    }
    const FolderDoor door(parent.get(), name, root);
    if (!door.isOpen()) {
        struct stat st {};
        const bool link =
            ::fstatat(parent.get(), encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        return fail(error, writeFailure(QDir::toNativeSeparators(root),
                                        link ? fileKindText(st.st_mode) : osReason(door.openError())));
    }
    if (!lock.holds(door.fd()))
        return fail(error, writeFailure(QDir::toNativeSeparators(root),
                                        QStringLiteral("папка заменена другой во время переноса")));
    QStringList failures;
    const QStringList found = saveFilesUnder(door, &failures);
    if (found.isEmpty())
        return failures.isEmpty() || fail(error, failures.join(QLatin1Char('\n')));
    const QString dated = QStringLiteral("%1.прерванное-сохранение-%2")
                              .arg(name, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    // A folder set aside before, in the same second or by hand, is never added to: another name.
    QString asideName = dated;
    for (int n = 2; ::mkdirat(parent.get(), encoded(asideName).constData(), 0777) != 0; ++n) {
        const int err = errno;
        if (err != EEXIST || n > 1000)
            return fail(error,
                        writeFailure(QDir::toNativeSeparators(QDir(parentPath).filePath(asideName)), osReason(err)));
        asideName = QStringLiteral("%1-%2").arg(dated).arg(n);
    }
    const FolderDoor aside(parent.get(), asideName, QDir(parentPath).filePath(asideName));
    if (!aside.isOpen())
        return fail(error, writeFailure(aside.folder(), osReason(aside.openError())));
    if (movedTo)
        *movedTo = aside.folder();
    WriteFaults *faults = services().get<WriteFaults>();
    QSet<QString> folders{QString()};
    for (const QString &file : found) {
        // A temporary another program is writing now is its, not the record's.
        if (file.endsWith(QLatin1String(".tmp"))) {
            const Fd fd(door.open(file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
            struct stat st {};
            if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
                tryLock(fd.get(), LOCK_EX, door.shown(file)) != 0)
                continue;
        }
        const QString sub = QFileInfo(file).path() == QLatin1String(".") ? QString() : QFileInfo(file).path();
        int err = 0;
        if (!sub.isEmpty() && !aside.makeFolders(sub, &err))
            failures << writeFailure(aside.shown(sub), aside.reason(err));
        else if (faults && faults->failRename(aside.shown(file)))
            failures << writeFailure(door.shown(file), osReason(EIO));
        else if (!door.moveTo(file, aside, file, &err))
            failures << writeFailure(door.shown(file), door.reason(err));
        folders.insert(sub);
    }
    for (const QString &f : std::as_const(folders)) {
        door.sync(f);
        aside.sync(f);
    }
    if (!failures.isEmpty())
        return fail(error, failures.join(QLatin1Char('\n')));
    qCWarning(lcShell).noquote() << "interrupted save set aside:" << aside.folder();
    return true;
}

QString setAsideQuestion(const FolderRecovery &recovery)
{
    return recovery.problems.join(QLatin1Char('\n')) +
           QStringLiteral("\n\nПроект, возможно, сохранен не полностью: часть его файлов может быть новой, часть "
                          "прежней, а временные файлы сохранения могут быть единственными копиями новых файлов.\n"
                          "Оставить файлы проекта как есть и перенести записи сохранения, временные и прежние файлы "
                          "(.ulv…) в папку рядом с проектом для разбора вручную?");
}

QString setAsideDone(const QString &movedTo)
{
    return QStringLiteral("Записи сохранения, временные и прежние файлы перенесены в папку %1. Файлы проекта "
                          "оставлены как есть: проверьте проект.")
        .arg(QDir::toNativeSeparators(movedTo));
}

QStringList removeAbandonedTemporaries(const QString &folder)
{
    const QDir dir(folder);
    QStringList temps;
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (ownName(name, ".commit"))
            return {}; // a record may name any of them: the folder's recovery decides
        if (ownName(name, ".tmp"))
            temps << dir.filePath(name);
    }
    QStringList removed;
    for (const QString &temp : std::as_const(temps))
        if (removeIfWriterGone(temp))
            removed << temp;
    return removed;
}

} // namespace classlib
