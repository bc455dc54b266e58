/*
 * Exercises FolderDoor, which carries out file operations by names relative to one project folder,
 * together with the project-file helpers built on it. Each case builds a fresh temporary tree and
 * plants symbolic links, FIFOs, folders or hard links with raw POSIX calls. It then runs
 * operations through a door opened on the project folder and checks both the results and the disk
 * itself. The central test crosses both walk modes, every planted way out of the folder and every
 * door operation. Other tests cover links kept inside the folder, write replacement and
 * permissions, the door's own locked files, and mkdir -p style creation.
 */
#include "platform/classlib/FolderDoor.h"
#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Services.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace classlib;

namespace {

// Gives "<missing>" when the file can't be opened, so a comparison with expected text fails
// visibly instead of matching an empty file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Makes the parent folders first, so a planted file can sit several levels deep. An ASSERT inside
// a void helper only returns from the helper.
void put(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

// Uses the raw call so the target text is stored exactly as given. A relative target is later
// resolved from the link's own folder.
void symlinkAt(const QString &target, const QString &link)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0)
        << link.toStdString();
}

// Labels every failure message with the walk in use.
const char *walkName(FolderDoor::Walk walk)
{
    return walk == FolderDoor::Walk::Kernel ? "kernel" : "steps";
}

// A project folder beside a folder of the user's that holds a file no project may write.
struct Tree {
    // Each Tree makes its own temporary root, so every case in the crossed loops starts from an
    // untouched victim.
    QString root = testenv::makeTempDir();
    QString project = root + QStringLiteral("/project");
    QString outside = root + QStringLiteral("/outside");
    QString victim = outside + QStringLiteral("/victim.txt");
    // The project folder starts empty, and only the outside folder holds a file.
    Tree()
    {
        QDir().mkpath(project);
        put(victim, "the user's own text");
    }
    // The outside folder as it was planted: one file, its text intact.
    void expectOutsideUntouched(const std::string &what) const
    {
        EXPECT_EQ(readAll(victim), QByteArray("the user's own text")) << what;
        // Listing with Hidden and System shows any temporary, link or FIFO left beside the victim,
        // not only changes to its text.
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("victim.txt")})
            << what;
    }
};

// One way a name used inside the project can lead to the victim.
struct Planted {
    const char *label;
    QString name;    // the name the program uses
    bool linkAtName; // the link is the name itself (name ops act on it); else the way leads out
    // Builds the planted entries in a fresh Tree before the door is opened.
    std::function<void(const Tree &)> plant;
};

// Built once as a function-local static and shared by every test loop.
const QList<Planted> &linksOut()
{
    static const QList<Planted> cases = {
        {"absolute link", QStringLiteral("a.txt"), true,
         [](const Tree &t) { symlinkAt(t.victim, t.project + QStringLiteral("/a.txt")); }},
        {"link through ..", QStringLiteral("a.txt"), true,
         [](const Tree &t) {
             // Relative target: from project, .. climbs to root and then enters outside.
             symlinkAt(QStringLiteral("../outside/victim.txt"), t.project + QStringLiteral("/a.txt"));
         }},
        {"chain of links", QStringLiteral("Dynamic/a.txt"), true,
         [](const Tree &t) {
             // The chain goes Dynamic/a.txt to ../b.txt, which is project/b.txt; then to
             // Static/c.txt, which is project/Static/c.txt; and finally to
             // ../../outside/victim.txt, which is root/outside/victim.txt. Every hop except the
             // last stays inside the project, so only following the whole chain shows that it
             // leaves.
             QDir().mkpath(t.project + QStringLiteral("/Dynamic"));
             symlinkAt(QStringLiteral("../b.txt"), t.project + QStringLiteral("/Dynamic/a.txt"));
             symlinkAt(QStringLiteral("Static/c.txt"), t.project + QStringLiteral("/b.txt"));
             QDir().mkpath(t.project + QStringLiteral("/Static"));
             symlinkAt(QStringLiteral("../../outside/victim.txt"), t.project + QStringLiteral("/Static/c.txt"));
         }},
        {"link to a folder on the way", QStringLiteral("Dynamic/victim.txt"), false,
         [](const Tree &t) { symlinkAt(QStringLiteral("../outside"), t.project + QStringLiteral("/Dynamic")); }},
        {"absolute link to a folder on the way", QStringLiteral("Dynamic/victim.txt"), false,
         [](const Tree &t) { symlinkAt(t.outside, t.project + QStringLiteral("/Dynamic")); }},
        {"a name with ..", QStringLiteral("../outside/victim.txt"), false, [](const Tree &) {}},
        {"an absolute name", QString(), false, [](const Tree &) {}}, // the victim's own path
    };
    return cases;
}

// The result shape shared by every op: ok for success, err for an errno value or
// FolderDoor::LinkOut, and text for the message from ops that produce one.
struct Outcome {
    bool ok = false;
    int err = 0;
    QString text;
};

struct Op {
    const char *label;
    bool reachesTheFile; // reads or writes what the name names: refused at a link out
    // Runs the op on the door with the planted name and turns its result into an Outcome.
    std::function<Outcome(const FolderDoor &, const QString &)> run;
};

// Closes any descriptor obtained, so the crossed loops don't leak one per case. Only success and
// the error code are kept.
Outcome ofFd(int fd, int err)
{
    if (fd >= 0)
        ::close(fd);
    return {fd >= 0, err, {}};
}

// Gives the folder part of a name, for example Dynamic for Dynamic/victim.txt. A bare name gives
// an empty string, which the door ops take as the project folder itself.
QString folderOf(const QString &name)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : name.left(slash);
}

const QList<Op> &ops()
{
    static const QList<Op> list = {
        {"read", true,
         [](const FolderDoor &d, const QString &n) {
             QByteArray data;
             Outcome o;
             // Read reaches the file's contents, so at a link out it must fail and fill the
             // message text.
             o.ok = d.read(n, &data, &o.text);
             return o;
         }},
        {"write", true,
         [](const FolderDoor &d, const QString &n) {
             Outcome o;
             o.ok = d.write(n, "the project's text", &o.text);
             return o;
         }},
        {"open for reading", true,
         [](const FolderDoor &d, const QString &n) {
             int err = 0;
             const int fd = d.open(n, O_RDONLY, 0, &err);
             return ofFd(fd, err);
         }},
        {"open truncating", true,
         [](const FolderDoor &d, const QString &n) {
             int err = 0;
             // O_TRUNC would empty the victim if the open followed a link out, and
             // expectOutsideUntouched would then see the change.
             const int fd = d.open(n, O_WRONLY | O_TRUNC, 0, &err);
             return ofFd(fd, err);
         }},
        {"open creating", true,
         [](const FolderDoor &d, const QString &n) {
             int err = 0;
             // With O_CREAT and O_APPEND, a followed link would add text to the victim or create a
             // new file beside it.
             const int fd = d.open(n, O_WRONLY | O_CREAT | O_APPEND, 0644, &err);
             return ofFd(fd, err);
         }},
        {"resolve", true,
         [](const FolderDoor &d, const QString &n) {
             Outcome o;
             QString resolved;
             // The resolved name itself is discarded; only success and err are checked.
             o.ok = d.resolve(n, &resolved, &o.err);
             return o;
         }},
        {"lock", true,
         [](const FolderDoor &d, const QString &n) {
             // Only the Locked outcome counts as success. A Held or failed lock counts as refusal,
             // and its err is kept.
             const LockedFile l = d.lock(n, O_RDWR);
             if (l.fd >= 0)
                 ::close(l.fd);
             return Outcome{l.outcome == LockedFile::Locked, l.err, {}};
         }},
        {"stat following", true,
         [](const FolderDoor &d, const QString &n) {
             Outcome o;
             struct stat st {};
             // The trailing true makes stat follow links to what the name names, unlike the plain
             // stat op, which reports the entry at the name.
             o.ok = d.stat(n, &st, &o.err, true);
             return o;
         }},
        {"create exclusive", false,
         [](const FolderDoor &d, const QString &n) {
             int err = 0;
             const int fd = d.createExclusive(n, 0644, &err);
             return ofFd(fd, err);
         }},
        {"create own file beside", false,
         [](const FolderDoor &d, const QString &n) {
             int err = 0;
             QString own;
             // Creates a temporary in the name's folder and removes it at once, so only the walk
             // to that folder is tested and nothing is left behind.
             const int fd = d.createOwnFile(folderOf(n), ".tmp", &own, &err);
             Outcome o = ofFd(fd, err);
             if (o.ok)
                 d.remove(own);
             return o;
         }},
        {"rename away", false,
         [](const FolderDoor &d, const QString &n) {
             Outcome o;
             // Renames the planted name to moved.txt in the project. At a link at the name, it
             // moves the link itself.
             o.ok = d.rename(n, QStringLiteral("moved.txt"), &o.err);
             return o;
         }},
        {"rename over", false,
         [](const FolderDoor &d, const QString &n) {
             Outcome o;
             // First writes new.txt, whose result is not checked, so that there is a file to
             // rename onto the planted name.
             d.write(QStringLiteral("new.txt"), "new");
             o.ok = d.rename(QStringLiteral("new.txt"), n, &o.err);
             return o;
         }},
        {"hard link from", false,
         [](const FolderDoor &d, const QString &n) {
             Outcome o;
             // A hard link from the name to second.txt in the project. Through a linked folder it
             // would give the victim a second name.
             o.ok = d.link(n, QStringLiteral("second.txt"), &o.err);
             return o;
         }},
        {"hard link to", false,
         [](const FolderDoor &d, const QString &n) {
             Outcome o;
             d.write(QStringLiteral("new.txt"), "new");
             // Makes new.txt first, then tries to place a hard link to it at the planted name.
             o.ok = d.link(QStringLiteral("new.txt"), n, &o.err);
             return o;
         }},
        {"remove", false,
         [](const FolderDoor &d, const QString &n) {
             Outcome o;
             o.ok = d.remove(n, &o.err);
             return o;
         }},
        {"make folder", false,
         [](const FolderDoor &d, const QString &n) {
             Outcome o;
             // The .d suffix makes a new folder beside the target instead of hitting the existing
             // name.
             o.ok = d.makeFolder(n + QStringLiteral(".d"), 0755, &o.err);
             return o;
         }},
        {"make folders", true,
         [](const FolderDoor &d, const QString &n) {
             Outcome o;
             // Makes the folders named by the whole name, so the walk goes through the last
             // component too; this is why the op is marked as reaching the file.
             o.ok = d.makeFolders(n, &o.err);
             return o;
         }},
        {"stat", false,
         [](const FolderDoor &d, const QString &n) {
             Outcome o;
             struct stat st {};
             // Without following, a link at the name is reported as the link itself.
             o.ok = d.stat(n, &st, &o.err);
             return o;
         }},
        {"list the folder", false,
         [](const FolderDoor &d, const QString &n) {
             Outcome o;
             QStringList names;
             // For a bare name this lists the project folder itself, which is allowed.
             o.ok = d.list(folderOf(n), &names, &o.err);
             // The outside folder's listing would hold the victim.
             o.ok = o.ok && !names.contains(QStringLiteral("victim.txt"));
             return o;
         }},
        {"sync the folder", false,
         [](const FolderDoor &d, const QString &n) {
             Outcome o;
             // Syncs the folder that holds the name; for the victim's own path that is the outside
             // folder.
             o.ok = d.sync(folderOf(n), &o.err);
             return o;
         }},
    };
    return list;
}

} // namespace

// Every operation of the door at every kind of link out of the folder, by both walks: the
// file outside is never read, written, truncated, renamed, linked or removed through the
// folder, and what reaches a file's contents is refused with LinkOut and a text naming the file.
TEST(FolderDoor, NoOperationPassesALinkOutOfTheFolder)
{
    // Both walks must give the same refusals for every planted case.
    for (const FolderDoor::Walk walk : {FolderDoor::Walk::Kernel, FolderDoor::Walk::Steps}) {
        for (const Planted &planted : linksOut()) {
            for (const Op &op : ops()) {
                const std::string what = std::string(walkName(walk)) + ", " + planted.label + ", " + op.label;
                // A fresh Tree per case means one op's leftovers can neither hide nor cause
                // another case's failure.
                const Tree tree;
                planted.plant(tree);
                // The door is opened after planting, so the links already exist when it walks.
                const FolderDoor door(tree.project, walk);
                ASSERT_TRUE(door.isOpen()) << what;
                // An empty planted name stands for the victim's absolute path.
                const QString name = planted.name.isEmpty() ? tree.victim : planted.name;
                const Outcome o = op.run(door, name);
                // Checked for every case, including those whose result is accepted below.
                tree.expectOutsideUntouched(what);
                if (planted.linkAtName && !op.reachesTheFile)
                    continue; // acts on the link itself, inside the folder
                EXPECT_FALSE(o.ok) << what;
                // Ops that fill a message are judged by their text, and all other ops by their
                // error code.
                if (!o.text.isEmpty()) {
                    EXPECT_TRUE(o.text.contains(QStringLiteral("вне папки"))) << what << ": " << o.text.toStdString();
                    // The message must include the name in the form door.shown gives it.
                    EXPECT_TRUE(o.text.contains(door.shown(name))) << what << ": " << o.text.toStdString();
                } else if (QByteArray(op.label) != "lock" || !planted.linkAtName) {
                    // A lock never follows the last link at all: ELOOP there.
                    EXPECT_EQ(o.err, FolderDoor::LinkOut) << what << ": " << o.err;
                }
            }
        }
    }
}

// A link inside the folder is kept: reads and writes go to the file it names, the link stays a
// link; name operations act on the link.
TEST(FolderDoor, ALinkInsideTheFolderIsWrittenThroughAndKept)
{
    for (const FolderDoor::Walk walk : {FolderDoor::Walk::Kernel, FolderDoor::Walk::Steps}) {
        const std::string what = walkName(walk);
        const Tree tree;
        // Templates leads to Dynamic, and Dynamic/SignalInfo.xml leads to ../Static/real.xml. So
        // Templates/SignalInfo.xml goes through two links and stays inside the project.
        put(tree.project + QStringLiteral("/Static/real.xml"), "old");
        QDir().mkpath(tree.project + QStringLiteral("/Dynamic"));
        symlinkAt(QStringLiteral("../Static/real.xml"), tree.project + QStringLiteral("/Dynamic/SignalInfo.xml"));
        symlinkAt(QStringLiteral("Dynamic"), tree.project + QStringLiteral("/Templates"));
        const FolderDoor door(tree.project, walk);

        QString error;
        ASSERT_TRUE(door.write(QStringLiteral("Templates/SignalInfo.xml"), "new", &error))
            << what << error.toStdString();
        EXPECT_EQ(readAll(tree.project + QStringLiteral("/Static/real.xml")), QByteArray("new")) << what;
        // real.xml got the new text, yet the name it was written through is still a link, so the
        // replacement happened at the link's target.
        EXPECT_TRUE(QFileInfo(tree.project + QStringLiteral("/Dynamic/SignalInfo.xml")).isSymLink()) << what;
        QByteArray data;
        ASSERT_TRUE(door.read(QStringLiteral("Dynamic/SignalInfo.xml"), &data, &error)) << what;
        EXPECT_EQ(data, QByteArray("new")) << what;
        QString resolved;
        ASSERT_TRUE(door.resolve(QStringLiteral("Templates/SignalInfo.xml"), &resolved)) << what;
        // The resolved name is relative to the project folder, with both links followed.
        EXPECT_EQ(resolved, QStringLiteral("Static/real.xml")) << what;
        // No temporary stays anywhere.
        QStringList names;
        // real.xml was replaced in Static, so a leftover of that write would show in this listing.
        ASSERT_TRUE(door.list(QStringLiteral("Static"), &names));
        EXPECT_EQ(names, QStringList{QStringLiteral("real.xml")}) << what;

        struct stat st {};
        ASSERT_TRUE(door.stat(QStringLiteral("Dynamic/SignalInfo.xml"), &st));
        // Plain stat does not follow, so it sees the link.
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << what;
        ASSERT_TRUE(door.remove(QStringLiteral("Dynamic/SignalInfo.xml")));
        // Removing the link leaves its target's text as it was.
        EXPECT_EQ(readAll(tree.project + QStringLiteral("/Static/real.xml")), QByteArray("new")) << what;
        tree.expectOutsideUntouched(what);
    }
}

// A loop of links, a FIFO, a folder at the name: refused at once (no read blocks), nothing left.
TEST(FolderDoor, RefusesWhatIsNoFileAtTheName)
{
    for (const FolderDoor::Walk walk : {FolderDoor::Walk::Kernel, FolderDoor::Walk::Steps}) {
        const std::string what = walkName(walk);
        const Tree tree;
        // a and b name each other, so following either one never ends.
        symlinkAt(QStringLiteral("b"), tree.project + QStringLiteral("/a"));
        symlinkAt(QStringLiteral("a"), tree.project + QStringLiteral("/b"));
        // In POSIX, opening a FIFO for reading with no writer blocks, so a read that opened it
        // plainly would hang the test.
        ASSERT_EQ(::mkfifo(QFile::encodeName(tree.project + QStringLiteral("/fifo")).constData(), 0644), 0);
        QDir().mkpath(tree.project + QStringLiteral("/folder"));
        const FolderDoor door(tree.project, walk);
        QString error;
        QByteArray data;
        int err = 0;
        // err is filled even when no resolved name is asked for.
        EXPECT_FALSE(door.resolve(QStringLiteral("a"), nullptr, &err)) << what;
        EXPECT_EQ(err, ELOOP) << what;
        EXPECT_FALSE(door.write(QStringLiteral("a"), "x", &error)) << what;
        EXPECT_FALSE(door.read(QStringLiteral("fifo"), &data, &error)) << what;
        EXPECT_TRUE(error.contains(QStringLiteral("канал"))) << what << error.toStdString();
        EXPECT_FALSE(door.write(QStringLiteral("fifo"), "x", &error)) << what;
        EXPECT_TRUE(error.contains(QStringLiteral("канал")) && error.contains(door.shown(QStringLiteral("fifo"))))
            << what << error.toStdString();
        EXPECT_FALSE(door.write(QStringLiteral("folder"), "x", &error)) << what;
        EXPECT_TRUE(error.contains(QStringLiteral("это папка"))) << what << error.toStdString();
        QStringList names;
        // An empty name lists the project folder. The listing holds exactly the four planted
        // entries, so the refused writes left nothing behind.
        ASSERT_TRUE(door.list(QString(), &names));
        EXPECT_EQ(names, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("fifo"),
                                      QStringLiteral("folder")}))
            << what;
    }
}

// The write replaces the name: a second hard name of the old file keeps its text, the old
// file's permissions carry over, a failed write leaves the old file and no temporary.
TEST(FolderDoor, WriteReplacesTheNameAndKeepsTheOldFileOnFailure)
{
    const Tree tree;
    const QString settings = tree.project + QStringLiteral("/Settings.xml");
    put(settings, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(settings).constData(), 0640), 0);
    // outside/second is a second hard name for the same file as Settings.xml.
    ASSERT_EQ(::link(QFile::encodeName(settings).constData(),
                     QFile::encodeName(tree.outside + QStringLiteral("/second")).constData()),
              0);
    const FolderDoor door(tree.project);
    ASSERT_TRUE(door.write(QStringLiteral("Settings.xml"), "new"));
    EXPECT_EQ(readAll(settings), QByteArray("new"));
    // second still holds old, so the write made a new file at the name rather than writing the
    // shared one in place.
    EXPECT_EQ(readAll(tree.outside + QStringLiteral("/second")), QByteArray("old"));
    // 0640 appears as owner read and write plus group read. The User flags match the Owner ones
    // because the test owns the file.
    EXPECT_EQ(QFileInfo(settings).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);

    // With one write failure injected, the next door write is expected to fail and leave the old
    // file.
    testenv::injectWriteFailures(1);
    QString error;
    EXPECT_FALSE(door.write(QStringLiteral("Settings.xml"), "newer", &error));
    EXPECT_TRUE(error.contains(door.shown(QStringLiteral("Settings.xml")))) << error.toStdString();
    EXPECT_EQ(readAll(settings), QByteArray("new"));
    // Hidden is included so a dot-named temporary would be listed.
    EXPECT_EQ(QDir(tree.project).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Settings.xml")});
}

// A file the door writes anew (Settings.xml first made by Work mode under umask 077) takes the
// folder's group and read bits, never more than the folder gives: another user's program reads
// the project too. A file written again keeps its own permissions.
TEST(FolderDoor, ANewFileIsReadableAsItsFolderIs)
{
    struct Row {
        mode_t folder;
        mode_t umask;
        mode_t expected;
    };
    // The new file takes the folder's group read bit and others' read bit, whatever the umask. For
    // example, 0750 gives 0640 and 0755 gives 0644, while 0700 gives 0600. 02770 gives 0640:
    // setgid and group write are not passed on.
    const QList<Row> table{{0750, 077, 0640}, {02770, 077, 0640}, {0755, 077, 0644}, {0700, 077, 0600}};
    for (const Row &row : table) {
        SCOPED_TRACE(testing::Message() << "folder " << std::oct << row.folder << ", umask " << row.umask);
        const Tree tree;
        const QByteArray folder = QFile::encodeName(tree.project);
        // As root the folder can have a group of another user's, which the new file must take.
        const gid_t group = ::geteuid() == 0 ? gid_t(65534) : ::getegid();
        // A uid of -1 leaves the owner unchanged and sets only the group.
        ASSERT_EQ(::chown(folder.constData(), uid_t(-1), group), 0);
        ASSERT_EQ(::chmod(folder.constData(), row.folder), 0);
        const FolderDoor door(tree.project);
        // The umask is set only around the write and restored at once, so other tests keep their
        // own.
        const mode_t old = ::umask(row.umask);
        const bool written = door.write(QStringLiteral("Settings.xml"), "new");
        ::umask(old);
        ASSERT_TRUE(written);
        const QByteArray settings = QFile::encodeName(tree.project + QStringLiteral("/Settings.xml"));
        struct stat st {};
        ASSERT_EQ(::stat(settings.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, row.expected) << std::oct << st.st_mode;
        // The new file carries the folder's group.
        EXPECT_EQ(st.st_gid, group);

        // Narrowed to 0600 by hand: a rewrite must keep this mode instead of taking the folder's.
        ASSERT_EQ(::chmod(settings.constData(), 0600), 0);
        ASSERT_TRUE(door.write(QStringLiteral("Settings.xml"), "newer"));
        ASSERT_EQ(::stat(settings.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode_t(0600)) << std::oct << st.st_mode;
    }
}

// The door's own files are held with a lock a clean-up can see, and are created only new.
TEST(FolderDoor, OwnFilesAreNewAndLocked)
{
    const Tree tree;
    const FolderDoor door(tree.project);
    ASSERT_TRUE(door.makeFolder(QStringLiteral("Static")));
    QString name;
    // The returned name is relative to the project folder and lies in the given folder.
    const int fd = door.createOwnFile(QStringLiteral("Static"), ".tmp", &name);
    ASSERT_GE(fd, 0);
    // A dot-prefixed name with a fixed prefix, 16 lower-case hex digits, and the given suffix.
    EXPECT_TRUE(QFileInfo(name).fileName().contains(QRegularExpression(QStringLiteral("^\\.ulv[0-9a-f]{16}\\.tmp$"))))
        << name.toStdString();
    EXPECT_TRUE(name.startsWith(QStringLiteral("Static/")));
    // While the creator's descriptor is open, a second lock finds the file Held.
    const LockedFile other = door.lock(name, O_RDWR);
    EXPECT_EQ(other.outcome, LockedFile::Held);
    ::close(fd);
    // Once that descriptor is closed, the lock is free again.
    const LockedFile after = door.lock(name, O_RDWR);
    EXPECT_EQ(after.outcome, LockedFile::Locked);
    if (after.fd >= 0)
        ::close(after.fd);
    int err = 0;
    // The door's own name already exists, so exclusive creation refuses it with EEXIST.
    EXPECT_LT(door.createExclusive(name, 0644, &err), 0);
    EXPECT_EQ(err, EEXIST);
}

// Folders made as mkdir -p makes them, beneath the folder: what is missing is made, a folder
// there (or a link in the folder to one) is kept, a file at a name is no folder.
TEST(FolderDoor, MakesTheFoldersMissingOnTheWay)
{
    const Tree tree;
    const FolderDoor door(tree.project);
    bool made = false;
    // made reports whether any folder was actually created.
    ASSERT_TRUE(door.makeFolders(QStringLiteral("SVG/patterns"), nullptr, &made));
    EXPECT_TRUE(made);
    EXPECT_TRUE(QFileInfo(tree.project + QStringLiteral("/SVG/patterns")).isDir());
    EXPECT_TRUE(door.makeFolders(QStringLiteral("SVG/patterns"), nullptr, &made));
    EXPECT_FALSE(made) << "kept, not made";
    // Pictures is a relative link to SVG inside the project.
    ASSERT_EQ(::symlink("SVG", QFile::encodeName(tree.project + QStringLiteral("/Pictures")).constData()), 0);
    EXPECT_TRUE(door.makeFolders(QStringLiteral("Pictures/patterns"), nullptr, &made));
    EXPECT_FALSE(made);
    // The missing folder is made through the link, so it appears inside SVG.
    EXPECT_TRUE(door.makeFolders(QStringLiteral("Pictures/new"), nullptr, &made));
    EXPECT_TRUE(made);
    EXPECT_TRUE(QFileInfo(tree.project + QStringLiteral("/SVG/new")).isDir());
    ASSERT_TRUE(door.write(QStringLiteral("file"), "x"));
    int err = 0;
    // A file on the way is not a folder, so the call fails with ENOTDIR.
    EXPECT_FALSE(door.makeFolders(QStringLiteral("file/sub"), &err));
    EXPECT_EQ(err, ENOTDIR);
}

TEST(FolderDoor, NamesPathsBeneathTheFolderOnly)
{
    const Tree tree;
    // The trailing slash on the folder path must not change how names are matched.
    const FolderDoor door(tree.project + QStringLiteral("/"));
    QString name;
    EXPECT_TRUE(door.relativeOf(tree.project + QStringLiteral("/Dynamic/Ulvenor.xml"), &name));
    EXPECT_EQ(name, QStringLiteral("Dynamic/Ulvenor.xml"));
    // An already relative name is returned as it is.
    EXPECT_TRUE(door.relativeOf(QStringLiteral("Config.xml"), &name));
    EXPECT_EQ(name, QStringLiteral("Config.xml"));
    // The folder itself is not beneath itself.
    EXPECT_FALSE(door.relativeOf(tree.project, &name));
    // project2 shares project's text prefix but is a sibling, so matching goes by whole path
    // components.
    EXPECT_FALSE(door.relativeOf(tree.project + QStringLiteral("2/Config.xml"), &name));
    // The .. takes the path out of the folder, so it is refused.
    EXPECT_FALSE(door.relativeOf(tree.project + QStringLiteral("/../outside/victim.txt"), &name));

    // The door on a folder that doesn't exist is not open, and its write fails with a message
    // naming that folder.
    const FolderDoor missing(tree.root + QStringLiteral("/none"));
    EXPECT_FALSE(missing.isOpen());
    QString error;
    EXPECT_FALSE(missing.write(QStringLiteral("a"), "x", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("none"))) << error.toStdString();
}

// A file of the open project is reached only through its door, by whatever path it is named: by
// the project's own path, or through a link to the project folder from elsewhere. Static, a link
// out of the project, takes no write, folder, removal or read out of it; a plain file of the
// project reached through the link is written. Reached through the link, each used to go by path
// and follow Static out of the project.
TEST(FolderDoor, AProjectsFileIsReachedOnlyThroughItsDoor)
{
    const QString root = testenv::makeTempDir();
    const QString project = root + QStringLiteral("/project");
    const QString outside = root + QStringLiteral("/outside");
    put(project + QStringLiteral("/Settings.xml"), "settings");
    put(outside + QStringLiteral("/Main"), "outside main");
    // Static is an absolute link from inside the project to outside.
    symlinkAt(outside, project + QStringLiteral("/Static"));
    // via is a second path to the project folder from outside it.
    symlinkAt(project, root + QStringLiteral("/via"));
    // projectDir is swapped for this test and restored at the end. Only EXPECT is used in between,
    // so the restore always runs.
    ProjectLocations &info = services().project();
    const QString before = info.projectDir;
    info.projectDir = project;
    // Each check runs once through the project's own path and once through via.
    for (const QString &base : {project, root + QStringLiteral("/via")}) {
        SCOPED_TRACE(base.toStdString());
        QString error;
        EXPECT_FALSE(writeProjectFile(base + QStringLiteral("/Static/Main"), "new", &error));
        EXPECT_TRUE(error.contains(QStringLiteral("вне папки"))) << error.toStdString();
        error.clear();
        // writeFileAtomically refuses the path under Static with the same text, so a path into the
        // project is held to the door here too.
        EXPECT_FALSE(writeFileAtomically(base + QStringLiteral("/Static/Feeder1"), "new", &error));
        EXPECT_TRUE(error.contains(QStringLiteral("вне папки"))) << error.toStdString();
        EXPECT_FALSE(makeProjectFolders(base + QStringLiteral("/Static/Sub"), &error));
        EXPECT_FALSE(removeProjectFile(base + QStringLiteral("/Static/Main")));
        QByteArray bytes;
        EXPECT_FALSE(readProjectFile(base + QStringLiteral("/Static/Main"), &bytes, &error));
        // The text includes the base, so each pass writes something different and the check below
        // sees this pass's write.
        EXPECT_TRUE(writeProjectFile(base + QStringLiteral("/Settings.xml"), "settings " + base.toUtf8(), &error))
            << error.toStdString();
        EXPECT_EQ(readAll(project + QStringLiteral("/Settings.xml")), "settings " + base.toUtf8());
    }
    info.projectDir = before;
    // outside still holds only Main.
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Main")});
    EXPECT_EQ(readAll(outside + QStringLiteral("/Main")), "outside main");
    EXPECT_TRUE(QFileInfo(project + QStringLiteral("/Settings.xml")).isFile());
    // Settings.xml is still a regular file, not replaced by a link.
    EXPECT_FALSE(QFileInfo(project + QStringLiteral("/Settings.xml")).isSymLink());
}
