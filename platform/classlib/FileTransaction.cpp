#include "AtomicFile.h"

#include "FolderDoor.h"
#include "Log.h"
#include "SaveFiles.h"
#include "Services.h"
#include "SystemFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace classlib::saving {

// No project file is larger: a record that says otherwise, or names a temporary that is, lies.
constexpr qint64 MaxProjectFile = qint64(1) << 30;
// Nor does a save write more files, or more bytes in all (MaxRecordBytes): what one record may
// make an opening read (about ten seconds of digests at most) is bounded before any temporary is
// read. The bytes are those the recovery would read, counted from the files' own sizes on disk
// (withinReadBound), not only those the record says.
constexpr qsizetype MaxRecordEntries = 10000;

QByteArray digestOf(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

namespace {

thread_local ReadScope *t_reads = nullptr;

// n bytes of path read: told to a test that counts them and to this thread's recovery, whose
// false stops the read.
bool tellRead(const QString &path, qint64 n)
{
    if (WriteFaults *faults = services().get<WriteFaults>())
        faults->read(path, n);
    return !t_reads || t_reads->read(n);
}

// The SHA-256 of an open file, read to its end in pieces of ReadPiece bytes, each told
// (tellRead); false on a read error, a stop asked between pieces, or once more than limit bytes
// have been read (a file grown past what it may be is not read whole).
bool hashOpenFile(const QString &path, int fd, qint64 limit, qint64 *total, QByteArray *digest)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray piece(ReadPiece, Qt::Uninitialized);
    *total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        *total += n;
        if (*total > limit)
            return false;
        hash.addData(QByteArrayView(piece.constData(), n));
        if (!tellRead(path, n))
            return false;
    }
    *digest = hash.result();
    return true;
}

} // namespace

ReadScope::ReadScope(const QString &root, OpeningReads &opening) : m_outer(t_reads), m_root(root), m_opening(opening)
{
    t_reads = this;
}

ReadScope::~ReadScope()
{
    t_reads = m_outer;
}

ReadScope *currentReads()
{
    return t_reads;
}

void ReadScope::checking(const QString &what, qsizetype index, qsizetype count, const QString &target) const
{
    // Which record of how many, where there are more: each has its own files to count.
    const QString part =
        m_opening.records > 1
            ? QStringLiteral("%1 (запись %2 из %3)").arg(what).arg(m_opening.record).arg(m_opening.records)
            : what;
    if (RecoveryProgress *progress = services().get<RecoveryProgress>())
        progress->checking(QStringLiteral("%1: файл %2 из %3, %4")
                               .arg(part)
                               .arg(index)
                               .arg(count)
                               .arg(QDir::toNativeSeparators(QDir(m_root).relativeFilePath(target))));
}

bool ReadScope::read(qint64 n)
{
    m_opening.done += n;
    RecoveryProgress *progress = services().get<RecoveryProgress>();
    if (progress && !progress->read(m_opening.done, m_opening.counted) && m_mayStop && !m_stopped) {
        m_stopped = true;
        qCWarning(lcShell).noquote() << "interrupted save's check stopped, left for the next opening:" << m_root
                                     << m_opening.done << "of" << m_opening.counted << "bytes read";
    }
    return !m_stopped;
}

// Whether path is a regular file of exactly size bytes with this digest: a temporary is whole,
// or a target already holds the new text. Read in pieces: a record may name a file of any
// size, and none is ever read whole into memory.
bool holds(const QString &path, qint64 size, const QByteArray &digest, int *unopened)
{
    Fd fd(openForReading(path));
    if (const int err = errno; fd.get() < 0 && unopened && err != ENOENT)
        *unopened = err;
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != size)
        return false;
    if (WriteFaults *faults = services().get<WriteFaults>())
        faults->checking(path);
    qint64 total = 0;
    QByteArray read;
    return hashOpenFile(path, fd.get(), size, &total, &read) && total == size && read.toHex() == digest;
}

namespace {

// The size and digest of a regular file, read in pieces, never past the size it has when opened.
bool digestOfFile(const QString &path, qint64 *size, QByteArray *digest)
{
    Fd fd(openForReading(path));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MaxProjectFile)
        return false;
    return hashOpenFile(path, fd.get(), st.st_size, size, digest);
}

// Whether the old file's second name still names what stands at the target: the file itself, or
// a copy of what is there that the new file is not, so the target was not replaced yet. Files of
// different sizes differ: neither is read. Each is read once at most.
bool notReplaced(const CommitEntry &e, const struct stat &now, const struct stat &kept)
{
    if (now.st_ino == kept.st_ino && now.st_dev == kept.st_dev)
        return true;
    if (!S_ISREG(now.st_mode) || !S_ISREG(kept.st_mode) || now.st_size != kept.st_size)
        return false;
    qint64 size = 0, keptSize = 0;
    QByteArray digest, keptDigest;
    if (!digestOfFile(e.target, &size, &digest) || (size == e.size && digest.toHex() == e.digest))
        return false;
    return digestOfFile(e.kept, &keptSize, &keptDigest) && keptSize == size && keptDigest == digest;
}

const QByteArray RecordHeader = QByteArrayLiteral("ulvenor-commit 1");
const QByteArray NoPath = QByteArrayLiteral("*"); // percent-encoding never yields it

QByteArray recordText(const QString &folder, const QList<CommitEntry> &entries)
{
    const QDir dir(folder);
    auto path = [&dir](const QString &p) {
        return p.isEmpty() ? NoPath : encoded(dir.relativeFilePath(p)).toPercentEncoding("/");
    };
    QByteArray out = RecordHeader + '\n';
    for (const CommitEntry &e : entries)
        out += "file " + path(e.target) + ' ' + path(e.temp) + ' ' + path(e.kept) + ' ' + QByteArray::number(e.size) +
               ' ' + e.digest + '\n';
    out += "end " + QByteArray::number(entries.size()) + '\n';
    return out;
}

// A path as a record may name it: relative to the record's folder and inside it, no step up.
bool insidePath(const QString &rel)
{
    if (rel.isEmpty() || rel.startsWith(QLatin1Char('/')) || rel.contains(QChar(0)))
        return false;
    for (const QString &part : rel.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

QString folderOf(const QString &rel)
{
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : rel.left(slash);
}

QString nameOf(const QString &rel)
{
    return rel.mid(rel.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

// A record is whole when it ends with the count of its files; anything else is refused whole.
// A record names only this system's files of its own folder tree: each target by a path
// relative to the folder it lies in, its temporary and old file's second name beside it under
// this system's names. *why says what is wrong with one that does not.
bool parseRecord(const QString &folder, const QByteArray &text, QList<CommitEntry> *entries, QString *why)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 3 || lines.first() != RecordHeader || !lines.last().isEmpty() ||
        !lines.at(lines.size() - 2).startsWith("end "))
        return fail(why, QStringLiteral("запись неполна"));
    if (lines.size() - 3 > MaxRecordEntries)
        return fail(why, QStringLiteral("в записи больше %1 файлов").arg(MaxRecordEntries));
    const QDir dir(folder);
    QSet<QString> seen;
    qint64 total = 0;
    for (qsizetype i = 1; i + 2 < lines.size(); ++i) {
        const QList<QByteArray> f = lines.at(i).split(' ');
        QString rel[3];
        for (int k = 0; k < 3; ++k)
            if (f.value(k + 1) != NoPath)
                rel[k] = QFile::decodeName(QByteArray::fromPercentEncoding(f.value(k + 1)));
        bool sized = false;
        CommitEntry e{QString(), QString(), QString(), f.value(4).toLongLong(&sized), f.value(5)};
        static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{64}$"));
        if (f.size() != 6 || f.first() != "file" || !sized || e.size < 0 ||
            !digest.match(QString::fromLatin1(e.digest)).hasMatch() || rel[0].isEmpty() || rel[1].isEmpty())
            return fail(why, QStringLiteral("строка %1 не читается").arg(i + 1));
        for (const QString &r : rel)
            if (!r.isEmpty() && !insidePath(r))
                return fail(why, QStringLiteral("путь %1 ведет за пределы папки").arg(r));
        if (nameOf(rel[0]).startsWith(QLatin1String(OwnPrefix)) || !ownName(nameOf(rel[1]), ".tmp") ||
            folderOf(rel[1]) != folderOf(rel[0]) ||
            (!rel[2].isEmpty() && (!ownName(nameOf(rel[2]), ".old") || folderOf(rel[2]) != folderOf(rel[0]))))
            return fail(why, QStringLiteral("строка %1 называет не файлы проекта и сохранения").arg(i + 1));
        if (e.size > MaxProjectFile)
            return fail(why, QStringLiteral("файл %1 больше %2 байт").arg(rel[0]).arg(MaxProjectFile));
        total += e.size;
        if (total > MaxRecordBytes)
            return fail(why, QStringLiteral("файлы записи больше %1 байт вместе").arg(MaxRecordBytes));
        for (const QString &r : rel)
            if (!r.isEmpty() && (seen.contains(r) || (seen.insert(r), false)))
                return fail(why, QStringLiteral("файл %1 назван дважды").arg(r));
        e.target = dir.filePath(rel[0]);
        e.temp = dir.filePath(rel[1]);
        e.kept = rel[2].isEmpty() ? QString() : dir.filePath(rel[2]);
        entries->append(e);
    }
    if (lines.at(lines.size() - 2) != "end " + QByteArray::number(entries->size()))
        return fail(why, QStringLiteral("запись неполна"));
    return true;
}

// What a record names, as it is on disk now: every folder reached from the record's own folder
// without a link, every target, temporary and second name a regular file or nothing, and no
// temporary larger than its file. *why names the first thing that is not so.
bool namesOnlyOwnFiles(const QString &root, const QList<CommitEntry> &entries, QString *why, bool *unseen)
{
    for (const CommitEntry &e : entries) {
        const QString folder = QFileInfo(e.target).absolutePath();
        if (QFileInfo(folder).canonicalFilePath() != folder)
            return fail(why, QStringLiteral("папка %1 не найдена или ведет за пределы папки %2")
                                 .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(root)));
        for (const QString &path : {e.target, e.temp, e.kept}) {
            struct stat st {};
            bool present = false;
            if (!lookAt(path, &present, &st, why)) {
                if (unseen)
                    *unseen = true;
                return false;
            }
            if (!present)
                continue;
            if (!S_ISREG(st.st_mode))
                return fail(why,
                            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), fileKindText(st.st_mode)));
            if (path == e.temp && st.st_size > e.size)
                return fail(why, QStringLiteral("временный файл %1 больше записанного размера (%2 байт вместо %3)")
                                     .arg(QDir::toNativeSeparators(path))
                                     .arg(st.st_size)
                                     .arg(e.size));
        }
    }
    return true;
}

// What the recovery of these entries may read, each file as large as it is on disk now: the
// check of each temporary (or of the target where the temporary is gone) against its digest, the
// target read again where the finish finds the temporary gone, the target copied where its old
// file has no second name yet (and no hard link may be made), and the undo's comparison of a
// target with its old copy of the same size. No file over the bound of a project file, and no
// more than MaxRecordBytes in all; where either passes, *why says so and nothing has been read.
bool withinReadBound(const QList<CommitEntry> &entries, qint64 *toRead, QString *why, bool *unseen)
{
    qint64 total = 0;
    for (const CommitEntry &e : entries) {
        struct stat temp {
        }, target{}, kept{};
        bool hasTemp = false, hasTarget = false, hasKept = false;
        if (!lookAt(e.temp, &hasTemp, &temp, why) || !lookAt(e.target, &hasTarget, &target, why) ||
            !lookAt(e.kept, &hasKept, &kept, why)) {
            if (unseen)
                *unseen = true;
            return false;
        }
        for (const auto &[path, st, is] : {std::tuple(e.temp, temp, hasTemp), std::tuple(e.target, target, hasTarget),
                                           std::tuple(e.kept, kept, hasKept)})
            if (is && st.st_size > MaxProjectFile)
                return fail(
                    why,
                    QStringLiteral("файл %1 больше %2 байт").arg(QDir::toNativeSeparators(path)).arg(MaxProjectFile));
        const bool targetIsNew = hasTarget && target.st_size == e.size;
        if (hasTemp)
            total += temp.st_size == e.size ? e.size : 0;
        else if (targetIsNew)
            total += 2 * e.size;
        if (hasTemp && hasTarget && !e.kept.isEmpty() && !hasKept)
            total += target.st_size;
        if (hasTarget && hasKept && (target.st_ino != kept.st_ino || target.st_dev != kept.st_dev) &&
            target.st_size == kept.st_size)
            total += target.st_size + kept.st_size;
        if (e.kept.isEmpty() && !hasTemp && targetIsNew)
            total += e.size;
        if (total > MaxRecordBytes)
            return fail(why, QStringLiteral("ее проверка прочитала бы больше %1 байт").arg(MaxRecordBytes));
    }
    *toRead = total;
    return true;
}

namespace {

void syncFolders(const QList<CommitEntry> &entries, const QString &also)
{
    QStringList folders{also};
    for (const CommitEntry &e : entries)
        if (const QString f = QFileInfo(e.target).absolutePath(); !folders.contains(f))
            folders.append(f);
    for (const QString &f : std::as_const(folders))
        syncFolder(f);
}

// Whoever may read the old files opens the project next and must read the record to finish or
// undo its save: it gets their group and their read permissions (the folder's where there is no
// old file), whatever this process's umask. A group this user is not in is left as it is.
void shareAsTheOldFiles(int fd, const QString &folder, const QList<CommitEntry> &entries)
{
    mode_t readers = 0;
    gid_t group = gid_t(-1);
    for (const CommitEntry &e : entries) {
        struct stat st {};
        if (!e.kept.isEmpty() && look(e.target, &st) == Look::Present) {
            readers |= st.st_mode & (S_IRGRP | S_IROTH);
            if (group == gid_t(-1))
                group = st.st_gid;
        }
    }
    if (group == gid_t(-1)) {
        shareAsTheFolder(fd, folder);
        return;
    }
    if (::fchown(fd, uid_t(-1), group) != 0) {
        const int err = errno;
        qCInfo(lcShell).noquote() << "commit record keeps its group:" << folder << osReason(err);
    }
    if (::fchmod(fd, S_IRUSR | S_IWUSR | readers) != 0) {
        const int err = errno;
        qCWarning(lcShell).noquote() << "commit record's permissions not set:" << folder << osReason(err);
    }
}

// The record of a commit about to start, whole or not at all (written beside, synced, renamed
// and the folder synced). *fd keeps it locked while its writer is at work on it.
bool writeRecord(const QString &folder, const QList<CommitEntry> &entries, QString *record, int *fd, QString *error)
{
    // The temporaries' names must be on disk before a record names them.
    syncFolders(entries, folder);
    const QByteArray text = recordText(folder, entries);
    QString temp;
    int err = 0;
    const int f = createOwnFile(folder, ".tmp", &temp, &err);
    if (f < 0)
        return fail(error, QStringLiteral("Не удалось создать запись сохранения в папке %1: %2")
                               .arg(QDir::toNativeSeparators(folder), osReason(err)));
    *record = temp.chopped(4) + QStringLiteral(".commit");
    shareAsTheOldFiles(f, folder, entries);
    if (!writeAll(f, text.constData(), text.size(), &err) || (::fsync(f) != 0 && (err = errno)) ||
        renamePath(temp, *record) != 0) {
        if (err == 0)
            err = errno;
        unlinkFile(temp);
        ::close(f);
        return fail(error, writeFailure(QDir::toNativeSeparators(*record), osReason(err)));
    }
    syncFolder(folder);
    *fd = f;
    return true;
}

// Where no hard link may be made (a file system without them, an old file of another owner
// under protected hard links, a link count at its limit), a rename could still replace the file.
bool linkRefused(int err)
{
    return err == EPERM || err == EMLINK || err == EXDEV || err == ENOTSUP || err == EOPNOTSUPP;
}

// The old file's bytes and permissions under its second name, by a copy: written in a temporary
// of our own, synced, and only then given the name, so a second name always holds the whole file.
bool copyOldFile(const QString &target, const QString &kept, int *err)
{
    Fd in(openForReading(target));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0) {
        *err = errno;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *err = EINVAL;
        return false;
    }
    QString temp;
    Fd out(createOwnFile(QFileInfo(kept).absolutePath(), ".tmp", &temp, err));
    if (out.get() < 0)
        return false;
    auto abandon = [&](int e) {
        *err = e;
        unlinkFile(temp);
        return false;
    };
    // Readable by whoever could read the old file: its group (where this user is in it) too.
    if (st.st_gid != ::getegid() && ::fchown(out.get(), uid_t(-1), st.st_gid) != 0) {
        const int e = errno;
        qCInfo(lcShell).noquote() << "old file's copy keeps its group:" << kept << osReason(e);
    }
    if (::fchmod(out.get(), st.st_mode & 07777) != 0)
        return abandon(errno);
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(in.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return abandon(errno);
        if (n == 0)
            break;
        if (!writeAll(out.get(), chunk, n, err))
            return abandon(*err);
        // Told, never stopped: a commit changes files (ReadScope::stopsNoMore).
        tellRead(target, n);
    }
    if (::fsync(out.get()) != 0)
        return abandon(errno);
    // Renamed while still locked: no clean-up takes the copy for a writer's that is gone.
    if (renamePath(temp, kept) != 0)
        return abandon(errno);
    syncFolder(QFileInfo(kept).absolutePath());
    return true;
}

// Every old file gets a second name beside it, so it can be put back until the commit is
// done: a hard link, or a copy where the link is refused. A file that cannot be kept either
// way (an unchangeable or unreadable one) stops the commit before any rename, as does a file that
// cannot be looked at (*unseen).
bool keepOldFiles(const QList<CommitEntry> &entries, QString *why, bool *unseen)
{
    *unseen = false;
    const auto seen = [&](const QString &path, bool *present, struct stat *st) {
        *unseen = !lookAt(path, present, st, why);
        return !*unseen;
    };
    for (const CommitEntry &e : entries) {
        struct stat st {};
        bool kept = false, temp = false, target = false;
        if (e.kept.isEmpty())
            continue;
        if (!seen(e.kept, &kept, &st) || (!kept && !seen(e.temp, &temp, &st)))
            return false;
        if (kept || !temp)
            continue;
        if (!seen(e.target, &target, &st))
            return false;
        if (!target)
            continue; // gone meanwhile: nothing to keep
        if (!S_ISREG(st.st_mode))
            return fail(why, writeFailure(QDir::toNativeSeparators(e.target), notRegular(st.st_mode)));
        WriteFaults *faults = services().get<WriteFaults>();
        int err = faults ? faults->failLink(e.target) : 0;
        QString from, to;
        const Way way = err == 0 ? wayTo(e.target, &from, &err) : Way::Refused;
        if (way == Way::Door && wayTo(e.kept, &to, &err) == Way::Door) {
            // The old file itself, never what a link at its name names.
            if (!currentDoor()->link(from, to, &err) && err == FolderDoor::LinkOut)
                err = ELOOP;
        } else if (way == Way::Path && ::link(encoded(e.target).constData(), encoded(e.kept).constData()) != 0) {
            err = errno;
        }
        if (err != 0 && linkRefused(err)) {
            qCInfo(lcShell).noquote() << "old file kept by a copy, no hard link:" << e.target << osReason(err);
            err = 0;
            if (!copyOldFile(e.target, e.kept, &err))
                return fail(why, writeFailure(QDir::toNativeSeparators(e.target), osReason(err)));
        }
        if (err != 0)
            return fail(why, writeFailure(QDir::toNativeSeparators(e.target), osReason(err)));
    }
    return true;
}

} // namespace

// Every target as it was before the commit: a replaced file's old one renamed back, a file
// that did not exist before removed, the temporaries and second names removed. Only the first
// `tried` files can have been put in place. Every file is read before any is changed, so a stop
// asked meanwhile (ReadScope) leaves them all as they were: false then, *why empty. False with
// *why naming what could not be put back, or a file that could not be looked at before any was
// changed; nothing is removed then.
bool putBack(const QList<CommitEntry> &entries, qsizetype tried, QString *why)
{
    // What each file is: a target whose second name still names it stays, a new file with no
    // old one before it goes. What is there is looked at once, here: a file that cannot be looked
    // at leaves every file as it is.
    QList<bool> hasKept(tried, false), stays(tried, false), isNew(tried, false);
    ReadScope *reads = currentReads();
    // Only read here, so in the record's order: the counter shown names the file shown.
    for (qsizetype i = 0; i < tried; ++i) {
        const CommitEntry &e = entries.at(i);
        struct stat kept {
        }, now{};
        if (reads)
            reads->checking(QStringLiteral("Отмена прерванного сохранения"), i + 1, tried, e.target);
        bool keptThere = false, target = false, temp = false;
        if (!lookAt(e.kept, &keptThere, &kept, why))
            return false;
        hasKept[i] = keptThere;
        if (keptThere) {
            if (!lookAt(e.target, &target, &now, why))
                return false;
            stays[i] = target && notReplaced(e, now, kept);
        } else if (e.kept.isEmpty()) {
            if (!lookAt(e.temp, &temp, nullptr, why))
                return false;
            isNew[i] = !temp && holds(e.target, e.size, e.digest);
        }
        if (reads && reads->stopped()) {
            if (why)
                why->clear();
            return false;
        }
    }
    QStringList failures;
    for (qsizetype i = tried - 1; i >= 0; --i) {
        const CommitEntry &e = entries.at(i);
        if (hasKept.at(i)) {
            if (stays.at(i))
                continue;
            int err = 0;
            if (!renameFile(e.kept, e.target, &err))
                failures << QStringLiteral("Прежний файл %1 не удалось вернуть: %2")
                                .arg(QDir::toNativeSeparators(e.target), osReason(err));
            else
                tellWritten(e.target);
        } else if (isNew.at(i)) {
            if (removeFile(e.target) != 0) {
                const int err = errno;
                failures << QStringLiteral("Новый файл %1 не удалось удалить: %2")
                                .arg(QDir::toNativeSeparators(e.target), osReason(err));
            } else
                tellWritten(e.target);
        }
    }
    if (!failures.isEmpty())
        return fail(why, failures.join(QLatin1Char('\n')));
    for (const CommitEntry &e : entries) {
        unlinkFile(e.temp);
        if (!e.kept.isEmpty())
            unlinkFile(e.kept);
    }
    return true;
}

void dropRecord(const QList<CommitEntry> &entries, const QString &record)
{
    const QString folder = QFileInfo(record).absolutePath();
    syncFolders(entries, folder);
    // A record that stays is met again at the next opening, which finds its files done.
    if (removeFile(record) != 0) {
        const int err = errno;
        qCWarning(lcShell).noquote() << "commit record not removed:" << record << osReason(err);
    }
    syncFolder(folder);
}

namespace {

// Whether the file at e's target is the temporary the save wrote, just renamed there; false with
// *why otherwise. What stands there in its place at a name that was free before was put there by
// this rename, and goes (a link as a link).
bool placedWritten(const CommitEntry &e, const QString &swapped, QString *why)
{
    if (!e.written)
        return true;
    struct stat st {};
    bool present = false;
    if (!lookAt(e.target, &present, &st, why))
        return false;
    if (e.isWritten(st))
        return true;
    if (present && e.kept.isEmpty() && removeFile(e.target) != 0) {
        const int err = errno;
        qCWarning(lcShell).noquote() << "file not written by the save, left at a new name:" << e.target
                                     << saveReason(err);
    }
    return fail(why, writeFailure(QDir::toNativeSeparators(e.target), swapped));
}

} // namespace

// Every file of a recorded commit put in place, then the old files' second names and the
// record removed; when one cannot be put in place, every old file is put back. Mixed when
// that fails too: the record and every file it names stay for the next opening.
CommitOutcome runCommit(const QList<CommitEntry> &entries, const QString &record, QString *error, bool recovering)
{
    QString why;
    bool unseen = false;
    bool placed = keepOldFiles(entries, &why, &unseen);
    // A cut save is never judged from a file not seen: its record stays for a later opening.
    const auto leave = [&] {
        qCWarning(lcShell).noquote() << "interrupted save left as it is:" << why;
        fail(error, why);
        return CommitOutcome::Mixed;
    };
    if (!placed && unseen && recovering)
        return leave();
    // Where a cut save's old files could not all be kept, any of its files may have been put in
    // place before the cut: the put back looks at every one. A commit of this process's own has
    // put none in place yet.
    qsizetype tried = placed || !recovering ? 0 : entries.size();
    for (; placed && tried < entries.size(); ++tried) {
        const CommitEntry &e = entries.at(tried);
        const QString shown = QDir::toNativeSeparators(e.target);
        struct stat st {};
        bool temp = false;
        if (!lookAt(e.temp, &temp, &st, &why)) {
            if (recovering)
                return leave();
            placed = false;
            break;
        }
        // Put in place before an interruption only when its place holds it: a temporary that
        // went missing otherwise (removed by someone else) cannot be taken for done.
        if (!temp && holds(e.target, e.size, e.digest))
            continue;
        if (!temp) {
            why = writeFailure(shown, QStringLiteral("временный файл %1 пропал").arg(QDir::toNativeSeparators(e.temp)));
            placed = false;
            break;
        }
        // Only the file this save wrote is put in place: a temporary exchanged meanwhile (for a
        // link out, or another file) is refused, before its rename and after it.
        const QString swapped = QStringLiteral("временный файл %1 подменен другим файлом или ссылкой")
                                    .arg(QDir::toNativeSeparators(e.temp));
        if (!e.isWritten(st)) {
            why = writeFailure(shown, swapped);
            placed = false;
            break;
        }
        int err = 0;
        if (!renameFile(e.temp, e.target, &err)) {
            why = writeFailure(shown, osReason(err));
            placed = false;
            break;
        }
        tellWritten(e.target);
        if (!placedWritten(e, swapped, &why)) {
            ++tried;
            placed = false;
            break;
        }
    }
    if (placed) {
        syncFolders(entries, QFileInfo(record).absolutePath());
        bool keptGone = true;
        for (const CommitEntry &e : entries) {
            if (e.kept.isEmpty() || removeFile(e.kept) == 0)
                continue;
            if (const int err = errno; err != ENOENT) {
                qCWarning(lcShell).noquote() << "old file's second name not removed:" << e.kept << osReason(err);
                keptGone = false;
            }
        }
        // A second name left stays named by the record, which the next opening finds done and
        // finishes: an old copy no record names may be the only copy of a file (a record removed
        // by hand), so nothing ever removes one.
        if (keptGone)
            dropRecord(entries, record);
        else
            syncFolder(QFileInfo(record).absolutePath());
        return CommitOutcome::Done;
    }
    QString notBack;
    if (!putBack(entries, tried, &notBack)) {
        qCWarning(lcShell).noquote() << "commit neither done nor put back:" << why << notBack;
        fail(error, why + QLatin1Char('\n') + notBack);
        return CommitOutcome::Mixed;
    }
    dropRecord(entries, record);
    fail(error, why);
    return CommitOutcome::PutBack;
}

} // namespace classlib::saving

namespace classlib {

using namespace saving;

FileTransaction::FileTransaction(const QString &folder)
    : m_folder(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())), m_root(rootOf(folder)),
      m_outer(stagingTransaction())
{
    setStagingTransaction(this);
}

FileTransaction::~FileTransaction()
{
    rollback();
}

bool FileTransaction::covers(const QString &absolutePath) const
{
    const QString clean = QDir::cleanPath(absolutePath);
    return m_open && (under(m_folder, clean) || under(m_root, clean));
}

bool FileTransaction::stage(const QString &path, const QByteArray &data, QString *error)
{
    // The temporary is made beneath the folder's door: a link planted at a folder of the project
    // never takes it out.
    const FolderDoor door(m_root);
    const DoorScope through(&door);
    QString why;
    QString target;
    struct stat old {};
    bool exists = false;
    QString temp;
    int lockFd = -1;
    int folderFd = -1;
    // A file whose link leads out of the folder is not the folder's to commit: no record may
    // name it, and a write of it alone would not be all or nothing.
    const bool ok = m_open && resolveTarget(path, &target, &old, &exists, &why) &&
                    (under(m_root, target) ||
                     fail(&why, writeFailure(QDir::toNativeSeparators(path),
                                             QStringLiteral("это символическая ссылка на файл вне папки %1")
                                                 .arg(QDir::toNativeSeparators(m_root))))) &&
                    writeTemporary(path, target, old, exists, data, &temp, &lockFd, &why, &folderFd);
    if (!ok) {
        if (!m_open)
            why =
                QStringLiteral("Не удалось записать файл %1: запись уже завершена").arg(QDir::toNativeSeparators(path));
        if (m_firstError.isEmpty())
            m_firstError = why;
        return fail(error, why);
    }
    const Staged staged{target, temp, lockFd, data.size(), digestOf(data), holdFolder(folderFd)};
    for (Staged &s : m_staged) {
        if (s.target == target) {
            if (s.folderFd >= 0)
                removeOwnTemporary(s.folderFd, s.temp, s.lockFd);
            else
                unlinkFile(s.temp);
            ::close(s.lockFd);
            s = staged;
            return true;
        }
    }
    m_staged.append(staged);
    return true;
}

void FileTransaction::putLast(const QString &path)
{
    const QString target = targetOf(path);
    m_last.removeAll(target);
    m_last.append(target);
}

QStringList FileTransaction::targets() const
{
    QStringList out;
    for (const Staged &s : m_staged)
        out.append(s.target);
    return out;
}

bool FileTransaction::commit(QString *error)
{
    stopStaging();
    m_unchanged = true;
    QList<Staged> order;
    for (const Staged &s : std::as_const(m_staged))
        if (!m_last.contains(s.target))
            order.append(s);
    for (const QString &last : std::as_const(m_last))
        for (const Staged &s : std::as_const(m_staged))
            if (s.target == last)
                order.append(s);
    if (order.isEmpty())
        return true;

    // A save interrupted before, in this folder, is finished first: its record must not be
    // carried out later over this one. Every file of both goes through the folder's door.
    const FolderDoor door(m_root);
    const DoorScope through(&door);
    const FolderLock lock(m_root, RecoveryWaitMs);
    if (lock.busy()) {
        rollback();
        return fail(error, busyText(m_root));
    }
    if (lock.refused()) {
        rollback();
        return fail(error, QStringLiteral("Файловая система не дает заблокировать папку проекта %1 (%2): другая "
                                          "программа может открывать или сохранять ее в это же время.\nСохранение "
                                          "не выполнено: файлы проекта на диске не изменены.")
                               .arg(QDir::toNativeSeparators(m_root), osReason(lock.refused())));
    }
    const FolderRecovery before = recoverFolder(m_root);
    // A check stopped half-way (the program ends on a signal) leaves its record: never saved over.
    if (before.stopped) {
        rollback();
        return fail(error, QStringLiteral("Проверка прерванного сохранения в папке %1 остановлена.\nСохранение не "
                                          "выполнено: файлы проекта на диске не изменены.")
                               .arg(QDir::toNativeSeparators(m_root)));
    }
    if (!before.problems.isEmpty()) {
        rollback();
        // The refusal says how to get out of it, not only that it is refused.
        QString text = before.problems.join(QLatin1Char('\n')) +
                       QStringLiteral("\nСохранение не выполнено: файлы проекта на диске не изменены.");
        if (before.damaged)
            text += QStringLiteral(" Чтобы сохранять проект, откройте его заново и ответьте «Да» на вопрос о "
                                   "переносе записей сохранения в папку рядом с проектом.");
        return fail(error, text);
    }
    // Every target must be a file or nothing: a folder, a device or a link at a name stops the
    // commit before any file is replaced, as does a target that cannot be looked at (a folder on
    // the way exchanged for a link out for an instant), which would be taken for a new file and
    // get no second name.
    QList<CommitEntry> entries;
    for (const Staged &s : std::as_const(order)) {
        CommitEntry e{s.target, s.temp, QString(), s.size, s.digest};
        if (struct stat written{}; ::fstat(s.lockFd, &written) == 0)
            e.wrote(written);
        struct stat st {};
        bool present = false;
        QString why;
        if (!lookAt(s.target, &present, &st, &why)) {
            rollback();
            return fail(error, why + QStringLiteral("\nСохранение не выполнено: файлы проекта на диске не изменены."));
        }
        if (present) {
            if (!S_ISREG(st.st_mode)) {
                rollback();
                return fail(error, writeFailure(QDir::toNativeSeparators(s.target), notRegular(st.st_mode)));
            }
            e.kept = QFileInfo(s.target).dir().filePath(ownFileName(QRandomGenerator::global()->generate64(), ".old"));
        }
        entries.append(e);
    }
    QString record;
    int recordFd = -1;
    if (!writeRecord(m_root, entries, &record, &recordFd, error)) {
        rollback();
        return false;
    }
    const Fd recordLock(recordFd);
    QString why;
    const CommitOutcome outcome = runCommit(entries, record, &why);
    // What stays on disk now belongs to the record, which names the temporaries while it stays, or
    // to nobody: this transaction lets go. A commit put back removes what its put back could not
    // reach by name (a folder's name exchanged for a link meanwhile).
    if (outcome == CommitOutcome::PutBack)
        removeOwnTemporaries();
    letGo();
    if (outcome == CommitOutcome::Done)
        return true;
    m_unchanged = outcome == CommitOutcome::PutBack;
    return fail(error, why);
}

void FileTransaction::rollback()
{
    stopStaging();
    removeOwnTemporaries();
    letGo();
}

int FileTransaction::holdFolder(int fd)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    for (const HeldFolder &f : std::as_const(m_folders)) {
        if (f.dev == quint64(st.st_dev) && f.ino == quint64(st.st_ino)) {
            ::close(fd);
            return f.fd;
        }
    }
    m_folders.append({fd, quint64(st.st_dev), quint64(st.st_ino)});
    return fd;
}

// Reached through the folder each temporary was made in, not by its path: a folder's name
// exchanged for a link out meanwhile keeps no temporary of this save behind it, and nothing
// else at a temporary's name is removed.
void FileTransaction::removeOwnTemporaries()
{
    const FolderDoor door(m_root);
    const DoorScope through(&door);
    for (const Staged &s : std::as_const(m_staged)) {
        const bool removed =
            s.folderFd >= 0 ? removeOwnTemporary(s.folderFd, s.temp, s.lockFd) : unlinkFile(s.temp) == 0;
        if (const int err = errno; !removed && err != ENOENT)
            qCWarning(lcShell).noquote() << "temporary of a save not removed:" << s.temp << saveReason(err);
    }
}

void FileTransaction::letGo()
{
    for (const Staged &s : std::as_const(m_staged))
        ::close(s.lockFd);
    m_staged.clear();
    for (const HeldFolder &f : std::as_const(m_folders))
        ::close(f.fd);
    m_folders.clear();
}

void FileTransaction::stopStaging()
{
    if (!m_open)
        return;
    m_open = false;
    // Transactions nest as scopes do; the one that was open before takes the writes again.
    if (stagingTransaction() == this)
        setStagingTransaction(m_outer);
}

} // namespace classlib
