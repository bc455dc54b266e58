#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Services.h"
#include "platform/testing/Files.h"
#include "platform/testing/TestEnv.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace classlib;

namespace {
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

TEST(AtomicFile, WritesAndReplaces)
{
    const QString path = QDir(testenv::makeTempDir()).filePath(QStringLiteral("Settings.xml"));
    ASSERT_TRUE(writeFileAtomically(path, "first"));
    ASSERT_TRUE(writeFileAtomically(path, "second"));
    EXPECT_EQ(readAll(path), QByteArray("second"));
}

TEST(AtomicFile, FailureKeepsTheOldFileAndLeavesNoTemporary)
{
    const QString dir = testenv::makeTempDir();
    const QString path = QDir(dir).filePath(QStringLiteral("Ulvenor.xml"));
    ASSERT_TRUE(writeFileAtomically(path, "old contents"));
    testenv::injectWriteFailures(1);
    QString error;
    EXPECT_FALSE(writeFileAtomically(path, "new", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Ulvenor.xml"))) << error.toStdString();
    EXPECT_EQ(readAll(path), QByteArray("old contents"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("Ulvenor.xml")});
    // Only the requested number of writes fail.
    EXPECT_TRUE(writeFileAtomically(path, "new"));
    EXPECT_EQ(readAll(path), QByteArray("new"));
}

TEST(AtomicFile, UnwritablePlacesFailWithAMessage)
{
    const QString dir = testenv::makeTempDir();
    QString error;
    EXPECT_FALSE(writeFileAtomically(dir, "x", &error));
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_FALSE(writeFileAtomically(QDir(dir).filePath(QStringLiteral("no/such/folder/f.xml")), "x", &error));
    EXPECT_FALSE(error.isEmpty());
}

// A write that fails part-way, as on a full disk: the limit lets the temporary file take only
// some of the bytes. A small file used to sit in a write buffer until the final flush, whose
// failure was not reported, so the truncated file replaced the old one; a large one fails in
// the middle of the writes.
TEST(AtomicFile, AWriteThatFailsPartWayKeepsTheOldFileWhole)
{
    const QString dir = testenv::makeTempDir();
    const QString path = QDir(dir).filePath(QStringLiteral("Demo.veskx"));
    const QByteArray old(5000, 'o');
    ASSERT_TRUE(writeFileAtomically(path, old));
    for (const qsizetype size : {qsizetype(100), qsizetype(3) << 20}) {
        SCOPED_TRACE(size);
        QString error;
        bool written = true;
        {
            const testenv::FileSizeLimit limit(64);
            written = writeFileAtomically(path, QByteArray(size, 'n'), &error);
        }
        EXPECT_FALSE(written);
        EXPECT_TRUE(error.startsWith(QStringLiteral("Не удалось записать файл"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("Demo.veskx"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("File too large"))) << error.toStdString();
        EXPECT_EQ(testenv::readBytes(path), old);
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Demo.veskx")});
    }
    // Once there is room again the write goes through.
    EXPECT_TRUE(writeFileAtomically(path, QByteArray(100, 'n')));
    EXPECT_EQ(testenv::readBytes(path), QByteArray(100, 'n'));
}

TEST(AtomicFile, KeepsPermissionsAndWritesThroughALink)
{
    const QString dir = testenv::makeTempDir();
    const QString real = QDir(dir).filePath(QStringLiteral("ListOfForms.xml"));
    const QString link = QDir(dir).filePath(QStringLiteral("link.xml"));
    ASSERT_TRUE(writeFileAtomically(real, "old"));
    ASSERT_TRUE(QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_TRUE(QFile::link(real, link));
    ASSERT_TRUE(writeFileAtomically(link, "new"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(testenv::readBytes(real), QByteArray("new"));
    const QFileDevice::Permissions ownerGroupOther(0x7077);
    EXPECT_EQ(QFile::permissions(real) & ownerGroupOther, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
}

// A FIFO (or device) in a file's place is refused by name, by the reader at once rather than
// after waiting for a writer that never comes, and by the writer without replacing it.
TEST(AtomicFile, AFifoIsRefusedWithoutBlocking)
{
    const QString dir = testenv::makeTempDir();
    const QString fifo = QDir(dir).filePath(QStringLiteral("Settings.xml"));
    testenv::makeFifo(fifo);
    QString error;
    bool read = true;
    QByteArray bytes = "kept";
    EXPECT_TRUE(testenv::returnsWithoutBlocking(fifo, [&] { read = readRegularFile(fifo, &bytes, &error); }));
    EXPECT_FALSE(read);
    EXPECT_EQ(bytes, QByteArray("kept"));
    EXPECT_TRUE(error.contains(QStringLiteral("Settings.xml"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("не обычный файл"))) << error.toStdString();

    error.clear();
    EXPECT_FALSE(writeFileAtomically(fifo, "x", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("не обычный файл"))) << error.toStdString();
    EXPECT_FALSE(QFileInfo(fifo).isFile());

    error.clear();
    EXPECT_FALSE(readRegularFile(QStringLiteral("/dev/zero"), &bytes, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("/dev/zero"))) << error.toStdString();
}

TEST(AtomicFile, ReadsARegularFileAndNamesAMissingOne)
{
    const QString dir = testenv::makeTempDir();
    const QString path = QDir(dir).filePath(QStringLiteral("a.xml"));
    const QByteArray big(200000, 'b');
    ASSERT_TRUE(writeFileAtomically(path, big));
    QByteArray bytes;
    QString error;
    EXPECT_TRUE(readRegularFile(path, &bytes, &error)) << error.toStdString();
    EXPECT_EQ(bytes, big);
    EXPECT_FALSE(readRegularFile(path, &bytes, &error, 1000));
    EXPECT_FALSE(readRegularFile(QDir(dir).filePath(QStringLiteral("gone.xml")), &bytes, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("gone.xml"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("No such file"))) << error.toStdString();
}

// A name at the file system's limit is still written: the temporary beside it does not grow
// with it.
TEST(AtomicFile, ANameOfTheLongestLengthIsWritten)
{
    const QString dir = testenv::makeTempDir();
    const QString path = QDir(dir).filePath(QString(255, QLatin1Char('a')));
    QString error;
    ASSERT_TRUE(writeFileAtomically(path, "window", &error)) << error.toStdString();
    EXPECT_EQ(readAll(path), QByteArray("window"));
    ASSERT_TRUE(writeFileAtomically(path, "again", &error)) << error.toStdString();
    EXPECT_EQ(readAll(path), QByteArray("again"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

namespace {
// A folder of three files, "list" among them, as a save finds it.
struct Saved {
    QString dir = testenv::makeTempDir();
    Saved()
    {
        for (const char *name : {"a", "b", "list"})
            testenv::writeBytes(file(name), QByteArray("old ") + name);
    }
    QString file(const char *name) const { return QDir(dir).filePath(QString::fromLatin1(name)); }
    QStringList entries() const { return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System); }
};
} // namespace

// Whatever stands in the way of one file, no file of the transaction changes and no
// temporary is left behind.
TEST(FileTransaction, AFailedFileLeavesEveryFileAsItWas)
{
    struct Case {
        const char *what;
        std::function<void(const Saved &)> obstacle;
    };
    const QList<Case> cases{
        {"a full disk", [](const Saved &) { testenv::injectWriteFailures(1); }},
        {"a folder at the name", [](const Saved &s) { QDir().mkpath(s.file("c")); }},
        {"a pipe at the name", [](const Saved &s) { testenv::makeFifo(s.file("c")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Saved s;
        {
            FileTransaction t(s.dir);
            ASSERT_TRUE(writeFileAtomically(s.file("a"), "new a"));
            c.obstacle(s);
            QString error;
            const QString name =
                QString::fromLatin1(c.what) == QLatin1String("a full disk") ? s.file("b") : s.file("c");
            EXPECT_FALSE(writeFileAtomically(name, "new", &error));
            EXPECT_TRUE(error.contains(QFileInfo(name).fileName())) << error.toStdString();
            EXPECT_FALSE(t.firstError().isEmpty());
            ASSERT_TRUE(writeFileAtomically(s.file("list"), "new list"));
            // Staged, not yet in place.
            EXPECT_EQ(readAll(s.file("a")), QByteArray("old a"));
        }
        testenv::injectWriteFailures(0);
        EXPECT_EQ(readAll(s.file("a")), QByteArray("old a"));
        EXPECT_EQ(readAll(s.file("b")), QByteArray("old b"));
        EXPECT_EQ(readAll(s.file("list")), QByteArray("old list"));
        QStringList left = s.entries();
        left.removeAll(QStringLiteral("c"));
        EXPECT_EQ(left, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("list")}));
        // Writes go straight to disk again once the transaction is gone.
        ASSERT_TRUE(writeFileAtomically(s.file("a"), "later"));
        EXPECT_EQ(readAll(s.file("a")), QByteArray("later"));
    }
}

namespace {
// Records the order in which files are put in place.
class Order final : public WriteObserver {
public:
    QStringList written;
    void fileWritten(const QString &path) override { written << QFileInfo(path).fileName(); }
};
} // namespace

// Committed, every file is in place, the ones named last after all others; a write outside
// the transaction's folder or from another thread is not part of it.
TEST(FileTransaction, ACommitPutsTheIndexLast)
{
    Saved s;
    const QString elsewhere = QDir(testenv::makeTempDir()).filePath(QStringLiteral("outside"));
    Order order;
    services().set<WriteObserver>(&order);
    FileTransaction t(s.dir);
    ASSERT_TRUE(writeFileAtomically(s.file("list"), "new list"));
    ASSERT_TRUE(writeFileAtomically(s.file("a"), "first a"));
    ASSERT_TRUE(writeFileAtomically(s.file("a"), "new a"));
    ASSERT_TRUE(t.stage(s.file("c"), "new c"));
    ASSERT_TRUE(writeFileAtomically(elsewhere, "direct"));
    bool threadWrote = false;
    std::thread worker([&] { threadWrote = writeFileAtomically(s.file("b"), "from a worker"); });
    worker.join();
    EXPECT_TRUE(threadWrote);
    EXPECT_EQ(readAll(s.file("b")), QByteArray("from a worker"));
    EXPECT_EQ(readAll(elsewhere), QByteArray("direct"));
    EXPECT_EQ(readAll(s.file("a")), QByteArray("old a"));
    EXPECT_EQ(t.targets().size(), 3);
    order.written.clear();
    t.putLast(s.file("list"));
    QString error;
    ASSERT_TRUE(t.commit(&error)) << error.toStdString();
    services().set<WriteObserver>(nullptr);
    EXPECT_EQ(order.written, (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("list")}));
    EXPECT_EQ(readAll(s.file("a")), QByteArray("new a"));
    EXPECT_EQ(readAll(s.file("c")), QByteArray("new c"));
    EXPECT_EQ(readAll(s.file("list")), QByteArray("new list"));
    EXPECT_EQ(s.entries().size(), 4) << s.entries().join(QLatin1Char(' ')).toStdString();
}

namespace {
// A project as the editor saves it, before and after: a changed window, a new one, an unchanged
// file, the window list and the project file. The windows' names sort after the list's, so
// only the order the save asks for puts the list after them.
struct Project {
    QString dir = testenv::makeTempDir();
    using Files = QMap<QString, QByteArray>;
    const Files before{{QStringLiteral("Demo.veskx"), "key old"},
                       {QStringLiteral("Settings.xml"), "settings"},
                       {QStringLiteral("Static/Application"), "application old"},
                       {QStringLiteral("Static/ListOfForms.xml"), "Zulu_1\n"},
                       {QStringLiteral("Static/Zulu_1"), "window 1 old"}};
    const Files after{{QStringLiteral("Demo.veskx"), "key new"},
                      {QStringLiteral("Settings.xml"), "settings"},
                      {QStringLiteral("Static/Application"), "application new"},
                      {QStringLiteral("Static/ListOfForms.xml"), "Zulu_1\nZulu_2\n"},
                      {QStringLiteral("Static/Zulu_1"), "window 1 new"},
                      {QStringLiteral("Static/Zulu_2"), "window 2 new"}};
    const QStringList last{QStringLiteral("Static/ListOfForms.xml"), QStringLiteral("Demo.veskx")};

    Project()
    {
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            testenv::writeBytes(path(it.key()), it.value());
    }
    QString path(const QString &file) const { return QDir(dir).filePath(file); }
    // Every file under the folder, hidden ones too.
    Files onDisk() const
    {
        Files files;
        QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (it.fileName() == QLatin1String(".undone-save"))
                continue; // the note of an undone save, for the next opening
            files.insert(QDir(dir).relativeFilePath(f), testenv::readBytes(f));
        }
        return files;
    }
    // "old", "new" or "mixed" (what is on disk).
    std::string state() const
    {
        const Files now = onDisk();
        if (now == before)
            return "old";
        if (now == after)
            return "new";
        QStringList names = now.keys();
        return "mixed: " + names.join(QLatin1Char(' ')).toStdString();
    }
    // Every window the list on disk names has its file: what a reader that finishes nothing
    // (an older program, a read-only copy) needs.
    void expectListNamesOnlyWrittenWindows() const
    {
        for (const QByteArray &name : testenv::readBytes(path(QStringLiteral("Static/ListOfForms.xml"))).split('\n')) {
            if (!name.isEmpty())
                EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("Static/") + QString::fromLatin1(name))))
                    << name.toStdString();
        }
    }
    // Stages after in one transaction, in the editor's order (by name), the list and the
    // project file put last.
    void stage(FileTransaction &t) const
    {
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            ASSERT_TRUE(writeFileAtomically(path(it.key()), it.value()));
        for (const QString &f : last)
            t.putLast(path(f));
    }
};

} // namespace

// Whichever rename fails, every old file is back and nothing of the commit is left; the save
// says that the disk did not change. When the putting back fails too, the commit says so, and
// the next opening of the folder finishes it.
TEST(FileTransaction, AFailedRenameAtAnyPointPutsEveryOldFileBack)
{
    for (int failing = 1; failing <= 6; ++failing) {
        SCOPED_TRACE(failing);
        Project p;
        testenv::FailingRenames faults({failing});
        services().set<WriteFaults>(&faults);
        bool committed = true;
        bool unchanged = false;
        QString error;
        {
            FileTransaction t(p.dir);
            p.stage(t);
            committed = t.commit(&error);
            unchanged = t.unchangedOnDisk();
        }
        services().set<WriteFaults>(nullptr);
        EXPECT_FALSE(committed);
        EXPECT_TRUE(unchanged);
        EXPECT_TRUE(error.startsWith(QStringLiteral("Не удалось записать файл"))) << error.toStdString();
        EXPECT_EQ(p.state(), "old");
    }

    // The third rename fails and so does putting back the second file.
    Project p;
    testenv::FailingRenames faults({3, 4});
    services().set<WriteFaults>(&faults);
    QString error;
    FileTransaction t(p.dir);
    p.stage(t);
    EXPECT_FALSE(t.commit(&error));
    services().set<WriteFaults>(nullptr);
    EXPECT_FALSE(t.unchangedOnDisk());
    EXPECT_TRUE(error.contains(QStringLiteral("Прежний файл"))) << error.toStdString();
    EXPECT_NE(p.state(), "old");
    const FolderRecovery recovery = finishInterruptedWrites(p.dir);
    EXPECT_EQ(recovery.completed.size(), 1);
    EXPECT_TRUE(recovery.problems.isEmpty()) << recovery.problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(p.state(), "new");
}

// A folder or a link put at a window's name after the files were staged: the commit stops before
// any file is replaced, and says what stands there.
TEST(FileTransaction, ATargetThatCannotBeReplacedStopsTheCommitBeforeAnyRename)
{
    const QString elsewhere = QDir(testenv::makeTempDir()).filePath(QStringLiteral("elsewhere"));
    testenv::writeBytes(elsewhere, "elsewhere");
    const QList<std::pair<const char *, std::function<bool(const QString &)>>> cases{
        {"это папка", [](const QString &name) { return QDir().mkpath(name); }},
        {"это символическая ссылка", [&](const QString &name) { return QFile::link(elsewhere, name); }},
    };
    for (const auto &[told, put] : cases) {
        SCOPED_TRACE(told);
        Project p;
        FileTransaction t(p.dir);
        p.stage(t);
        ASSERT_TRUE(QFile::remove(p.path(QStringLiteral("Static/Zulu_1"))));
        ASSERT_TRUE(put(p.path(QStringLiteral("Static/Zulu_1"))));
        QString error;
        EXPECT_FALSE(t.commit(&error));
        EXPECT_TRUE(t.unchangedOnDisk());
        EXPECT_TRUE(error.contains(QStringLiteral("Zulu_1: ") + QString::fromUtf8(told))) << error.toStdString();
        ASSERT_TRUE(QFile::remove(p.path(QStringLiteral("Static/Zulu_1"))) ||
                    QDir(p.path(QStringLiteral("Static/Zulu_1"))).removeRecursively());
        Project::Files expected = p.before;
        expected.remove(QStringLiteral("Static/Zulu_1"));
        EXPECT_EQ(p.onDisk(), expected);
    }
    EXPECT_EQ(testenv::readBytes(elsewhere), "elsewhere");
}

// Starts the helper program that commits p's new files in a process of its own and kills
// itself at rename killAt (a number past the last lets it finish).
static void commitInAChild(const Project &p, int killAt, QProcess &child, const QStringList &extra = {},
                           const QString &verb = QStringLiteral("commit"))
{
    QStringList args{verb, p.dir, QString::number(killAt)};
    for (auto it = p.after.cbegin(); it != p.after.cend(); ++it)
        args << it.key() + QLatin1Char('=') + QString::fromUtf8(it.value());
    for (const QString &f : p.last)
        args << QStringLiteral("--last") << f;
    child.start(QStringLiteral(ULV_COMMIT_HELPER), args + extra);
}

// A commit killed at each of its renames: the list on disk still names only windows whose files
// are there, and the next opening of the folder finishes the commit (every temporary whole) or
// undoes it (one damaged), leaving nothing of it behind.
TEST(FileTransaction, ACommitKilledAtAnyRenameIsFinishedOrUndoneOnTheNextOpening)
{
    struct Row {
        int killAt;
        bool damageATemporary;
        const char *expected;
    };
    const QList<Row> table{{1, false, "new"}, {2, false, "new"}, {3, false, "new"},
                           {4, false, "new"}, {5, false, "new"}, {6, false, "new"},
                           {7, false, "new"}, {3, true, "old"},  {6, true, "old"}};
    for (const Row &row : table) {
        SCOPED_TRACE(testing::Message() << "killed at rename " << row.killAt
                                        << (row.damageATemporary ? ", damaged" : ""));
        Project p;
        QProcess child;
        commitInAChild(p, row.killAt, child);
        ASSERT_TRUE(child.waitForFinished(60000));
        const bool killed = row.killAt <= 6;
        EXPECT_EQ(child.exitStatus(), killed ? QProcess::CrashExit : QProcess::NormalExit)
            << child.readAllStandardError().toStdString();
        p.expectListNamesOnlyWrittenWindows();
        if (row.damageATemporary) {
            QDirIterator it(p.dir, {QStringLiteral(".ulv*.tmp")}, QDir::Files | QDir::Hidden,
                            QDirIterator::Subdirectories);
            ASSERT_TRUE(it.hasNext());
            testenv::writeBytes(it.next(), "damaged");
        }
        const FolderRecovery recovery = finishInterruptedWrites(p.dir);
        EXPECT_TRUE(recovery.problems.isEmpty()) << recovery.problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(p.state(), row.expected);
        EXPECT_EQ(recovery.completed.size() + recovery.undone.size(), killed ? 1 : 0);
    }
}

// A record damaged after a commit was killed names nothing that can be trusted: the opening
// says so and removes none of the temporaries, which may be the only copies of new files.
TEST(FileTransaction, AnUnreadableRecordKeepsEveryTemporary)
{
    Project p;
    QProcess child;
    commitInAChild(p, 4, child);
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
    const auto leftovers = [&] {
        QStringList found;
        QDirIterator it(p.dir, {QStringLiteral(".ulv*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        found.sort();
        return found;
    };
    QDirIterator records(p.dir, {QStringLiteral(".ulv*.commit")}, QDir::Files | QDir::Hidden);
    ASSERT_TRUE(records.hasNext());
    testenv::writeBytes(records.next(), "damaged");
    const QStringList before = leftovers();
    const FolderRecovery recovery = finishInterruptedWrites(p.dir);
    ASSERT_EQ(recovery.problems.size(), 1);
    EXPECT_TRUE(recovery.problems.first().contains(QStringLiteral("не читается")));
    EXPECT_EQ(leftovers(), before);
}

namespace {
QStringList saveLeftovers(const QString &dir)
{
    QStringList found;
    QDirIterator it(dir, {QStringLiteral(".ulv*")}, QDir::AllEntries | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    found.sort();
    return found;
}

// A commit of p killed at its fourth rename: three files in place, the rest in temporaries.
void killedAtRenameFour(const Project &p)
{
    QProcess child;
    commitInAChild(p, 4, child);
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
}

// Reads one line the child prints, within the test's bound.
QByteArray lineFrom(QProcess &child)
{
    while (!child.canReadLine())
        if (!child.waitForReadyRead(60000))
            return QByteArray("<no line: ") + child.readAllStandardError() + '>';
    return child.readLine().trimmed();
}
} // namespace

// Two programs open one folder after a cut save: the first one, held at its last digest check,
// is the only one that recovers. The second one waits (here not at all), says the folder is busy
// and touches nothing; and a temporary that goes missing meanwhile (removed by anyone) is not
// taken for a file already in place: the save is undone, never left mixed and called completed.
TEST(FileTransaction, OneRecoveryOfAFolderAtATime)
{
    for (const bool removeATemporary : {false, true}) {
        SCOPED_TRACE(removeATemporary ? "a temporary removed meanwhile" : "a second opener");
        Project p;
        killedAtRenameFour(p);
        QProcess first;
        first.start(QStringLiteral(ULV_COMMIT_HELPER), {QStringLiteral("recover"), p.dir, QStringLiteral("6")});
        ASSERT_EQ(lineFrom(first), QByteArray("holding"));
        const QStringList leftovers = saveLeftovers(p.dir);
        if (removeATemporary) {
            for (const QString &f : leftovers)
                if (f.endsWith(QLatin1String(".tmp")))
                    QFile::remove(f);
        } else {
            const FolderRecovery second = finishInterruptedWrites(p.dir, 0);
            EXPECT_TRUE(second.busy);
            EXPECT_EQ(second.problems.size(), 1);
            EXPECT_TRUE(second.problems.join(QLatin1Char('\n')).contains(QStringLiteral("другая программа")));
            EXPECT_TRUE(second.removed.isEmpty()) << second.removed.join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(saveLeftovers(p.dir), leftovers);
        }
        first.write("go\n");
        ASSERT_TRUE(first.waitForFinished(60000));
        const QByteArray told = lineFrom(first);
        EXPECT_EQ(p.state(), removeATemporary ? "old" : "new");
        EXPECT_EQ(told, removeATemporary ? QByteArray("completed 0 undone 1 problems 0")
                                         : QByteArray("completed 1 undone 0 problems 0"));
        EXPECT_TRUE(saveLeftovers(p.dir).isEmpty()) << saveLeftovers(p.dir).join(QLatin1Char(' ')).toStdString();
    }
}

// A record's paths are relative to the folder it lies in, whatever path the save was given:
// a save made through a link is finished through the real path and the other way round, and a
// copy of the folder finishes its own files, not the original's.
TEST(FileTransaction, AFolderReachedThroughALinkIsOneFolder)
{
    struct Row {
        const char *what;
        bool saveThroughLink;
        bool openThroughLink;
        bool openACopy;
    };
    const QList<Row> rows{{"saved through a link, opened by the real path", true, false, false},
                          {"saved by the real path, opened through a link", false, true, false},
                          {"saved through a link, a copy opened", true, false, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Project real;
        const QString link = QDir(testenv::makeTempDir()).filePath(QStringLiteral("via"));
        ASSERT_TRUE(QFile::link(real.dir, link));
        Project through;
        through.dir = row.saveThroughLink ? link : real.dir;
        killedAtRenameFour(through);
        ASSERT_NE(real.state(), "old");
        ASSERT_NE(real.state(), "new");
        if (row.openACopy) {
            Project copy;
            QDir(copy.dir).removeRecursively();
            ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), real.dir, copy.dir}), 0);
            const std::string before = real.state();
            const FolderRecovery r = finishInterruptedWrites(copy.dir);
            EXPECT_EQ(r.completed.size(), 1) << r.problems.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(copy.state(), "new");
            EXPECT_EQ(real.state(), before);
        }
        const FolderRecovery r = finishInterruptedWrites(row.openThroughLink ? link : real.dir);
        EXPECT_EQ(r.completed.size(), 1) << r.problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(real.state(), "new");
        EXPECT_TRUE(saveLeftovers(real.dir).isEmpty()) << saveLeftovers(real.dir).join(QLatin1Char(' ')).toStdString();
    }
}

namespace {
QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}
} // namespace

// A record planted in a project folder (a project is outside input) names what it likes: each
// is a damaged record that changes nothing, inside the folder or out, keeps every temporary,
// and is told with its file and the reason.
TEST(FileTransaction, APlantedRecordTouchesNothing)
{
    const QByteArray evil = "planted";
    const QByteArray digest = sha256(evil);
    const QString temp = QStringLiteral(".ulv00000000000000aa.tmp");
    struct Row {
        const char *what;
        // Plants what the record needs beside p and returns the record's lines.
        std::function<QByteArray(const Project &, const QString &outside)> plant;
        const char *reason;
    };
    const QList<Row> rows{
        {"a path out of the folder",
         [&](const Project &, const QString &) {
             return "file ../outside/victim.txt " + temp.toLatin1() + " * 7 " + digest;
         },
         "за пределы папки"},
        {"an absolute path",
         [&](const Project &, const QString &outside) {
             return "file " + QFile::encodeName(outside + QStringLiteral("/victim.txt")).toPercentEncoding("/") + ' ' +
                    temp.toLatin1() + " * 7 " + digest;
         },
         "за пределы папки"},
        {"a folder linked out of the project",
         [&](const Project &p, const QString &outside) {
             QFile::link(outside, p.path(QStringLiteral("Static2")));
             return "file Static2/victim.txt Static2/" + temp.toLatin1() + " * 7 " + digest;
         },
         "ведет за пределы папки"},
        {"a project file for a temporary",
         [&](const Project &, const QString &) { return QByteArray("file Settings.xml Demo.veskx * 7 ") + digest; },
         "не файлы проекта"},
        {"a huge recorded size",
         [&](const Project &p, const QString &) {
             QFile f(p.path(temp));
             f.open(QIODevice::WriteOnly);
             f.resize(qint64(100) << 30);
             return "file Settings.xml " + temp.toLatin1() + " * " + QByteArray::number(qint64(100) << 30) + ' ' +
                    digest;
         },
         "больше"},
        {"a huge temporary",
         [&](const Project &p, const QString &) {
             QFile f(p.path(temp));
             f.open(QIODevice::WriteOnly);
             f.resize(qint64(100) << 30);
             return "file Settings.xml " + temp.toLatin1() + " * 7 " + digest;
         },
         "больше записанного размера"},
        {"a FIFO at the temporary's name",
         [&](const Project &p, const QString &) {
             testenv::makeFifo(p.path(temp));
             return "file Settings.xml " + temp.toLatin1() + " * 7 " + digest;
         },
         "не обычный файл"},
        {"a folder at the target's name",
         [&](const Project &p, const QString &) {
             QDir().mkpath(p.path(QStringLiteral("Static/Zulu_9")));
             return "file Static/Zulu_9 Static/" + temp.toLatin1() + " * 7 " + digest;
         },
         "это папка"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString base = testenv::makeTempDir();
        Project p;
        QDir(p.dir).removeRecursively();
        p.dir = QDir(base).filePath(QStringLiteral("project"));
        for (auto it = p.before.cbegin(); it != p.before.cend(); ++it)
            testenv::writeBytes(p.path(it.key()), it.value());
        const QString outside = QDir(base).filePath(QStringLiteral("outside"));
        testenv::writeBytes(QDir(outside).filePath(QStringLiteral("victim.txt")), "victim");
        const QByteArray line = row.plant(p, outside);
        const QString dir = QFileInfo(p.path(QString::fromLatin1(line.split(' ').value(2)))).absolutePath();
        if (!QFileInfo::exists(QDir(dir).filePath(temp)))
            testenv::writeBytes(QDir(dir).filePath(temp), evil);
        const QString record = p.path(QStringLiteral(".ulv00000000000000bb.commit"));
        testenv::writeBytes(record, "ulvenor-commit 1\n" + line + "\nend 1\n");
        const QStringList leftovers = saveLeftovers(p.dir);
        const FolderRecovery r = finishInterruptedWrites(p.dir);
        EXPECT_EQ(testenv::readBytes(QDir(outside).filePath(QStringLiteral("victim.txt"))), QByteArray("victim"));
        EXPECT_TRUE(r.completed.isEmpty() && r.undone.isEmpty() && r.removed.isEmpty());
        ASSERT_EQ(r.problems.size(), 1);
        EXPECT_TRUE(r.problems.first().contains(QStringLiteral("не читается")) &&
                    r.problems.first().contains(QDir::toNativeSeparators(record)) &&
                    r.problems.first().contains(QString::fromUtf8(row.reason)))
            << r.problems.first().toStdString();
        EXPECT_EQ(saveLeftovers(p.dir), leftovers);
        for (auto it = p.before.cbegin(); it != p.before.cend(); ++it)
            EXPECT_EQ(testenv::readBytes(p.path(it.key())), it.value()) << it.key().toStdString();
    }
}

// Something else than a file at a record's name may hide a record that names every temporary:
// the opening says so and removes none.
TEST(FileTransaction, SomethingElseAtARecordsNameKeepsEveryTemporary)
{
    for (const char *what : {"fifo", "folder", "link"}) {
        SCOPED_TRACE(what);
        Project p;
        killedAtRenameFour(p);
        QDirIterator records(p.dir, {QStringLiteral(".ulv*.commit")}, QDir::Files | QDir::Hidden);
        ASSERT_TRUE(records.hasNext());
        const QString record = records.next();
        QFile::remove(record);
        if (QByteArray(what) == "fifo")
            testenv::makeFifo(record);
        else if (QByteArray(what) == "folder")
            QDir().mkpath(record);
        else
            QFile::link(p.path(QStringLiteral("Settings.xml")), record);
        const QStringList before = saveLeftovers(p.dir);
        const FolderRecovery r = finishInterruptedWrites(p.dir);
        ASSERT_EQ(r.problems.size(), 1);
        EXPECT_TRUE(r.problems.first().contains(QDir::toNativeSeparators(record))) << r.problems.first().toStdString();
        EXPECT_EQ(saveLeftovers(p.dir), before);
    }
}

// What a save does with a file of the folder that is a link: a symbolic link to a file in the
// folder is followed (that file gets the new text, the link stays); one to a file outside the
// folder is refused before anything is written, as no record may name that file; a file with a
// second hard name elsewhere gets a new file under the folder's name, the other name keeping
// the old text.
TEST(FileTransaction, LinkedFilesOfTheFolder)
{
    Saved s;
    const QString elsewhere = testenv::makeTempDir();
    const QString outside = QDir(elsewhere).filePath(QStringLiteral("outside"));
    const QString hard = QDir(elsewhere).filePath(QStringLiteral("hard"));
    testenv::writeBytes(outside, "outside old");
    ASSERT_TRUE(QFile::link(s.file("b"), s.file("inside-link")));
    ASSERT_TRUE(QFile::link(outside, s.file("outside-link")));
    ASSERT_EQ(::link(QFile::encodeName(s.file("a")).constData(), QFile::encodeName(hard).constData()), 0);
    FileTransaction t(s.dir);
    QString error;
    EXPECT_FALSE(writeFileAtomically(s.file("outside-link"), "new", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("outside-link")) && error.contains(QStringLiteral("вне папки")))
        << error.toStdString();
    ASSERT_TRUE(writeFileAtomically(s.file("inside-link"), "new b"));
    ASSERT_TRUE(writeFileAtomically(s.file("a"), "new a"));
    ASSERT_TRUE(t.commit(&error)) << error.toStdString();
    EXPECT_EQ(readAll(outside), QByteArray("outside old"));
    EXPECT_TRUE(QFileInfo(s.file("inside-link")).isSymLink());
    EXPECT_EQ(readAll(s.file("b")), QByteArray("new b"));
    EXPECT_EQ(readAll(s.file("a")), QByteArray("new a"));
    EXPECT_EQ(readAll(hard), QByteArray("old a"));
    EXPECT_TRUE(saveLeftovers(s.dir).isEmpty());
    // Refused before its temporary was made: none is left beside the file outside, where no
    // opening of the folder would ever find it.
    EXPECT_TRUE(saveLeftovers(elsewhere).isEmpty()) << saveLeftovers(elsewhere).join(QLatin1Char(' ')).toStdString();
}

// The way out of a damaged record: the project's files stay as they are, and the records, the
// temporaries and the old files' second names go, unchanged and in their places, into a dated
// folder beside the project; the next opening finds nothing left to trust or to fear.
TEST(FileTransaction, ADamagedRecordIsSetAsideWithEverythingItNamed)
{
    Project p;
    killedAtRenameFour(p);
    QDirIterator records(p.dir, {QStringLiteral(".ulv*.commit")}, QDir::Files | QDir::Hidden);
    ASSERT_TRUE(records.hasNext());
    testenv::writeBytes(records.next(), "damaged");
    const FolderRecovery found = finishInterruptedWrites(p.dir);
    EXPECT_TRUE(found.damaged);
    EXPECT_TRUE(setAsideQuestion(found).contains(QStringLiteral("не полностью")));
    Project::Files saved;
    Project::Files files;
    for (auto [name, bytes] : p.onDisk().asKeyValueRange())
        (name.contains(QLatin1String(".ulv")) ? saved : files).insert(name, bytes);
    ASSERT_FALSE(saved.isEmpty());
    QString movedTo;
    QString error;
    ASSERT_TRUE(setAsideInterruptedWrites(p.dir, &movedTo, &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(movedTo).absolutePath(), QFileInfo(p.dir).absolutePath());
    EXPECT_TRUE(QFileInfo(movedTo).fileName().startsWith(QFileInfo(p.dir).fileName() +
                                                         QStringLiteral(".прерванное-сохранение-")));
    EXPECT_EQ(p.onDisk(), files);
    Project aside;
    aside.dir = movedTo;
    EXPECT_EQ(aside.onDisk(), saved);
    const FolderRecovery after = finishInterruptedWrites(p.dir);
    EXPECT_FALSE(after.damaged);
    EXPECT_TRUE(after.problems.isEmpty() && after.removed.isEmpty());
}

// A record cut at a line end (its count line lost) is not whole, and a record that stays after
// a recovery that could neither finish nor undo it keeps every temporary it names.
TEST(FileTransaction, ARecordCutOrStayingKeepsItsTemporaries)
{
    {
        SCOPED_TRACE("cut at a line end");
        Project p;
        killedAtRenameFour(p);
        QDirIterator records(p.dir, {QStringLiteral(".ulv*.commit")}, QDir::Files | QDir::Hidden);
        ASSERT_TRUE(records.hasNext());
        const QString record = records.next();
        QByteArray text = testenv::readBytes(record);
        text.chop(1);
        text = text.left(text.lastIndexOf('\n') + 1);
        testenv::writeBytes(record, text);
        const QStringList before = saveLeftovers(p.dir);
        const FolderRecovery r = finishInterruptedWrites(p.dir);
        EXPECT_TRUE(r.damaged);
        EXPECT_EQ(saveLeftovers(p.dir), before);
    }
    {
        SCOPED_TRACE("a record that stays");
        Project p;
        killedAtRenameFour(p);
        const QStringList before = saveLeftovers(p.dir);
        testenv::FailingRenames faults({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        services().set<WriteFaults>(&faults);
        const FolderRecovery r = finishInterruptedWrites(p.dir);
        services().set<WriteFaults>(nullptr);
        EXPECT_EQ(r.problems.size(), 1);
        EXPECT_TRUE(r.removed.isEmpty()) << r.removed.join(QLatin1Char(' ')).toStdString();
        for (const QString &f : before)
            EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
        EXPECT_EQ(finishInterruptedWrites(p.dir).completed.size(), 1);
        EXPECT_EQ(p.state(), "new");
    }
}

namespace {
// Holds an exclusive flock(2) on a file or folder while it lives, as another program would.
class HeldLock {
public:
    explicit HeldLock(const QString &path) : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
        EXPECT_GE(m_fd, 0) << path.toStdString();
        EXPECT_EQ(::flock(m_fd, LOCK_EX | LOCK_NB), 0) << path.toStdString();
    }
    ~HeldLock() { ::close(m_fd); }
    HeldLock(const HeldLock &) = delete;
    HeldLock &operator=(const HeldLock &) = delete;

private:
    int m_fd;
};

QString firstRecord(const QString &dir)
{
    QDirIterator records(dir, {QStringLiteral(".ulv*.commit")}, QDir::Files | QDir::Hidden);
    return records.hasNext() ? records.next() : QString();
}
// A cut save left where it cannot be finished: three files of the new save in place, the rest
// in temporaries, the record there.
void cutAndStaying(const Project &p)
{
    killedAtRenameFour(p);
    ASSERT_FALSE(saveLeftovers(p.dir).isEmpty());
}
} // namespace

// An old file's second name whose removal failed after the commit stays named by its record,
// and the next opening removes both; one that no record names (the record removed by hand) may
// be the only copy of the old file and is never removed.
TEST(FileTransaction, LeftOldFilesGoWithTheirRecordAndNoneWithoutOne)
{
    {
        SCOPED_TRACE("its removal failed after the commit");
        Project p;
        QProcess child;
        commitInAChild(p, 0, child, {QStringLiteral("--fail-removes"), QStringLiteral(".old")});
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        ASSERT_FALSE(saveLeftovers(p.dir).isEmpty());
        const FolderRecovery r = finishInterruptedWrites(p.dir);
        EXPECT_TRUE(r.problems.isEmpty()) << r.problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(p.state(), "new");
        EXPECT_TRUE(saveLeftovers(p.dir).isEmpty()) << saveLeftovers(p.dir).join(QLatin1Char(' ')).toStdString();
    }
    {
        SCOPED_TRACE("the record removed by hand");
        Project p;
        killedAtRenameFour(p);
        ASSERT_TRUE(QFile::remove(firstRecord(p.dir)));
        Project::Files files;
        for (auto [name, bytes] : p.onDisk().asKeyValueRange())
            if (!name.contains(QLatin1String(".ulv")))
                files.insert(name, bytes);
        const FolderRecovery r = finishInterruptedWrites(p.dir);
        EXPECT_TRUE(r.problems.isEmpty()) << r.problems.join(QLatin1Char('\n')).toStdString();
        const QStringList left = saveLeftovers(p.dir);
        EXPECT_FALSE(left.isEmpty());
        for (const QString &f : left)
            EXPECT_TRUE(f.endsWith(QLatin1String(".old"))) << f.toStdString(); // the temporaries' writer is gone
        for (auto [name, bytes] : files.asKeyValueRange())
            EXPECT_EQ(p.onDisk().value(name), bytes) << name.toStdString();
    }
    {
        SCOPED_TRACE("named by a record, or in a folder another program saves");
        Project p;
        killedAtRenameFour(p);
        // The record stays: every rename of its recovery fails, and so does every putting back.
        const QString below = p.path(QStringLiteral("Static/.ulv00000000000000cc.old"));
        testenv::writeBytes(below, "another program's old file");
        const QStringList before = saveLeftovers(p.dir);
        {
            HeldLock savedElsewhere(p.path(QStringLiteral("Static")));
            testenv::FailingRenames faults({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
            services().set<WriteFaults>(&faults);
            const FolderRecovery r = finishInterruptedWrites(p.dir);
            services().set<WriteFaults>(nullptr);
            EXPECT_EQ(r.problems.size(), 1);
        }
        EXPECT_EQ(saveLeftovers(p.dir), before);
        const FolderRecovery r = finishInterruptedWrites(p.dir);
        EXPECT_EQ(r.completed.size(), 1);
        // The other program's old copy, named by no record, stays as it was.
        EXPECT_EQ(saveLeftovers(p.dir), QStringList{below});
        ASSERT_TRUE(QFile::remove(below));
        EXPECT_EQ(p.state(), "new");
    }
}

// A cut save in a folder this program may not write, or whose record names a folder it may not
// write: nothing is finished, undone or removed, and the recovery says that the save was cut
// short and why it cannot be finished. With write access it is then finished.
TEST(FileTransaction, ACutSaveWhereNothingMayBeWrittenIsToldAndLeftAsItIs)
{
    for (const char *locked : {"", "Static"}) {
        SCOPED_TRACE(*locked ? "a folder the record names" : "the project folder");
        Project p;
        cutAndStaying(p);
        const Project::Files before = p.onDisk();
        const QString folder = *locked ? p.path(QString::fromLatin1(locked)) : p.dir;
        if (*locked)
            ::chmod(QFile::encodeName(p.dir).constData(), 0777); // only the folder below is not writable
        FolderRecovery r;
        {
            testenv::OrdinaryUser user(p.dir, {folder});
            r = finishInterruptedWrites(p.dir);
        }
        EXPECT_TRUE(r.unwritable);
        EXPECT_FALSE(r.damaged);
        EXPECT_TRUE(r.completed.isEmpty() && r.undone.isEmpty() && r.removed.isEmpty());
        ASSERT_EQ(r.problems.size(), 1);
        EXPECT_TRUE(
            r.problems.first().contains(QStringLiteral("сохранение проекта было прервано")) &&
            r.problems.first().contains(QStringLiteral("без права записи в папку ") + QDir::toNativeSeparators(folder)))
            << r.problems.first().toStdString();
        EXPECT_EQ(p.onDisk(), before);
        EXPECT_EQ(finishInterruptedWrites(p.dir).completed.size(), 1);
        EXPECT_EQ(p.state(), "new");
    }
}

// The log says why a removal failed, the system's reason taken before the log's first line of
// the process reads its configuration; a record that cannot be written is named, not its folder.
TEST(FileTransaction, AFailureIsLoggedWithItsOwnReasonAndFile)
{
    {
        SCOPED_TRACE("removals failing with EIO, in a process of its own");
        Project p;
        QProcess child;
        commitInAChild(p, 0, child,
                       {QStringLiteral("--fail-removes"), QStringLiteral(".old"), QStringLiteral("--fail-removes"),
                        QStringLiteral(".commit")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString log = QString::fromLocal8Bit(child.readAllStandardError());
        const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QString eio = QString::fromLocal8Bit(std::strerror(EIO));
        int told = 0;
        for (const QString &line : lines) {
            if (!line.contains(QLatin1String("not removed")))
                continue;
            ++told;
            EXPECT_TRUE(line.endsWith(eio)) << line.toStdString();
        }
        // Every old file's second name; the record stays for the next opening, which finds the
        // save done and removes them.
        EXPECT_EQ(told, p.before.size()) << log.toStdString();
    }
    {
        SCOPED_TRACE("a record that cannot be written");
        Project p;
        QString error;
        {
            FileTransaction t(p.dir);
            p.stage(t);
            const testenv::FileSizeLimit limit(16);
            EXPECT_FALSE(t.commit(&error));
        }
        EXPECT_TRUE(error.startsWith(QStringLiteral("Не удалось записать файл %1/.ulv").arg(p.dir)) &&
                    error.contains(QStringLiteral(".commit: ")) &&
                    error.endsWith(QString::fromLocal8Bit(std::strerror(EFBIG))))
            << error.toStdString();
        EXPECT_EQ(p.state(), "old");
    }
}

namespace {
// Refuses every hard link as a file system without them, or protected hard links, would; fails
// the renames whose numbers are listed.
class NoHardLinks final : public WriteFaults {
public:
    NoHardLinks(int err, QList<int> renames) : m_err(err), m_renames(std::move(renames)) {}
    bool failWrite(const QString &) override { return false; }
    bool failRename(const QString &) override { return m_renames.contains(++m_count); }
    int failLink(const QString &) override { return m_err; }

private:
    int m_err;
    QList<int> m_renames;
    int m_count = 0;
};
} // namespace

// Where a hard link of an old file is refused, the old file is kept by a copy: the save goes
// through; a failed rename puts every old file back from the copies; a commit left half done is
// finished at the next opening, or undone from the copies when a temporary is lost. A link
// refused for another reason (an I/O error) still stops the save before any file is replaced.
TEST(FileTransaction, AnOldFileThatCannotBeLinkedIsKeptByACopy)
{
    for (const int err : {EPERM, EMLINK, EXDEV, EOPNOTSUPP}) {
        SCOPED_TRACE(err);
        {
            Project p;
            NoHardLinks faults(err, {});
            services().set<WriteFaults>(&faults);
            FileTransaction t(p.dir);
            p.stage(t);
            QString error;
            EXPECT_TRUE(t.commit(&error)) << error.toStdString();
            services().set<WriteFaults>(nullptr);
            EXPECT_EQ(p.state(), "new");
        }
        {
            Project p;
            NoHardLinks faults(err, {3});
            services().set<WriteFaults>(&faults);
            FileTransaction t(p.dir);
            p.stage(t);
            EXPECT_FALSE(t.commit());
            EXPECT_TRUE(t.unchangedOnDisk());
            services().set<WriteFaults>(nullptr);
            EXPECT_EQ(p.state(), "old");
        }
    }
    for (const bool loseATemporary : {false, true}) {
        SCOPED_TRACE(loseATemporary ? "a temporary lost: undone" : "finished");
        Project p;
        {
            // Three files in place, then neither the rest nor the putting back goes through.
            NoHardLinks faults(EPERM, {4, 5, 6, 7, 8, 9, 10, 11});
            services().set<WriteFaults>(&faults);
            FileTransaction t(p.dir);
            p.stage(t);
            EXPECT_FALSE(t.commit());
            EXPECT_FALSE(t.unchangedOnDisk());
            services().set<WriteFaults>(nullptr);
        }
        if (loseATemporary) {
            QDirIterator temps(p.dir, {QStringLiteral(".ulv*.tmp")}, QDir::Files | QDir::Hidden,
                               QDirIterator::Subdirectories);
            ASSERT_TRUE(temps.hasNext());
            QFile::remove(temps.next());
        }
        const FolderRecovery r = finishInterruptedWrites(p.dir);
        EXPECT_EQ(r.completed.size(), loseATemporary ? 0 : 1);
        EXPECT_EQ(r.undone.size(), loseATemporary ? 1 : 0);
        EXPECT_EQ(p.state(), loseATemporary ? "old" : "new");
    }
    {
        SCOPED_TRACE("an I/O error");
        Project p;
        NoHardLinks faults(EIO, {});
        services().set<WriteFaults>(&faults);
        FileTransaction t(p.dir);
        p.stage(t);
        QString error;
        EXPECT_FALSE(t.commit(&error));
        services().set<WriteFaults>(nullptr);
        EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(EIO)))) << error.toStdString();
        EXPECT_EQ(p.state(), "old");
    }
}

// A save into a folder where an earlier save was cut short finishes that one first, under the
// same lock: its record is never carried out later over the new files.
TEST(FileTransaction, ASaveFinishesTheSaveCutShortBeforeIt)
{
    Project p;
    killedAtRenameFour(p);
    {
        FileTransaction t(p.dir);
        ASSERT_TRUE(writeFileAtomically(p.path(QStringLiteral("Settings.xml")), "settings 2"));
        QString error;
        ASSERT_TRUE(t.commit(&error)) << error.toStdString();
    }
    Project::Files expected = p.after;
    expected[QStringLiteral("Settings.xml")] = "settings 2";
    EXPECT_EQ(p.onDisk(), expected);
}

// A folder beside the project whose name begins as the project's is not part of it: a write
// there during a save goes straight to disk, a stage of it is refused, and neither the
// opening of the project nor the setting aside of its save touch what lies in it.
TEST(FileTransaction, AFolderWhoseNameBeginsAsTheProjectsIsAnother)
{
    const QString base = testenv::makeTempDir();
    const QString demo = QDir(base).filePath(QStringLiteral("Demo"));
    const QString demo2 = QDir(base).filePath(QStringLiteral("Demo2"));
    testenv::writeBytes(QDir(demo).filePath(QStringLiteral("a")), "old a");
    const QString beside = QDir(demo2).filePath(QStringLiteral("b"));
    testenv::writeBytes(beside, "old b");
    const QString oddRecord = QDir(demo2).filePath(QStringLiteral(".ulv00000000000000dd.commit"));
    const QString oldBeside = QDir(demo2).filePath(QStringLiteral(".ulv00000000000000ee.old"));
    testenv::writeBytes(oddRecord, "damaged");
    testenv::writeBytes(oldBeside, "old");
    {
        FileTransaction t(demo);
        ASSERT_TRUE(writeFileAtomically(beside, "new b"));
        EXPECT_EQ(readAll(beside), QByteArray("new b"));
        QString error;
        EXPECT_FALSE(t.stage(QDir(demo2).filePath(QStringLiteral("c")), "c", &error));
        EXPECT_TRUE(error.contains(QStringLiteral("вне папки"))) << error.toStdString();
        EXPECT_TRUE(t.targets().isEmpty());
    }
    const FolderRecovery r = finishInterruptedWrites(demo);
    EXPECT_FALSE(r.damaged);
    EXPECT_TRUE(r.problems.isEmpty() && r.removed.isEmpty());
    QString movedTo;
    QString error;
    ASSERT_TRUE(setAsideInterruptedWrites(demo, &movedTo, &error)) << error.toStdString();
    EXPECT_TRUE(movedTo.isEmpty());
    EXPECT_EQ(readAll(oddRecord), QByteArray("damaged"));
    EXPECT_EQ(readAll(oldBeside), QByteArray("old"));
}

// A record whose writer still holds it is that writer's: an opening touches neither it nor any
// file it names, and finishes it once the writer is gone.
TEST(FileTransaction, ARecordItsWriterHoldsIsNotTouched)
{
    Project p;
    killedAtRenameFour(p);
    const Project::Files cut = p.onDisk();
    {
        HeldLock writer(firstRecord(p.dir));
        const FolderRecovery r = finishInterruptedWrites(p.dir);
        EXPECT_TRUE(r.completed.isEmpty() && r.undone.isEmpty() && r.removed.isEmpty());
        EXPECT_EQ(p.onDisk(), cut);
    }
    EXPECT_EQ(finishInterruptedWrites(p.dir).completed.size(), 1);
    EXPECT_EQ(p.state(), "new");
}

// A folder set aside before under the name of this second (or by hand, or of the seconds to
// come) is never added to: the set-aside takes the next free name and leaves the others as they
// are.
TEST(FileTransaction, ASetAsideNeverAddsToAFolderOfTheSameName)
{
    Project p;
    killedAtRenameFour(p);
    QDirIterator records(p.dir, {QStringLiteral(".ulv*.commit")}, QDir::Files | QDir::Hidden);
    ASSERT_TRUE(records.hasNext());
    testenv::writeBytes(records.next(), "damaged");
    const QFileInfo info(p.dir);
    QStringList taken;
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < 10; ++s) {
        const QString name =
            info.dir().filePath(QStringLiteral("%1.прерванное-сохранение-%2")
                                    .arg(info.fileName(), now.addSecs(s).toString(QStringLiteral("yyyyMMdd-HHmmss"))));
        testenv::writeBytes(name + QStringLiteral("/earlier"), "set aside before");
        taken << name;
    }
    QString movedTo;
    QString error;
    ASSERT_TRUE(setAsideInterruptedWrites(p.dir, &movedTo, &error)) << error.toStdString();
    EXPECT_FALSE(taken.contains(movedTo)) << movedTo.toStdString();
    EXPECT_TRUE(movedTo.endsWith(QStringLiteral("-2"))) << movedTo.toStdString();
    for (const QString &name : std::as_const(taken)) {
        EXPECT_EQ(QDir(name).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("earlier")});
    }
    EXPECT_FALSE(QDir(movedTo).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A cut save undone by one opening is told to the next one, once, whoever it is: the engineer
// who saved may not have seen the box of the program that undid it.
TEST(FileTransaction, AnUndoneSaveIsToldToTheNextOpeningOnce)
{
    Project p;
    killedAtRenameFour(p);
    QDirIterator temps(p.dir, {QStringLiteral(".ulv*.tmp")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    ASSERT_TRUE(temps.hasNext());
    QFile::remove(temps.next());
    const FolderRecovery undoing = finishInterruptedWrites(p.dir);
    EXPECT_EQ(undoing.undone.size(), 1);
    EXPECT_TRUE(undoing.earlierUndone.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(p.path(QStringLiteral(".undone-save"))));
    EXPECT_EQ(p.state(), "old");
    const FolderRecovery next = finishInterruptedWrites(p.dir);
    EXPECT_TRUE(next.earlierUndone.contains(QStringLiteral("отменено")) &&
                next.earlierUndone.contains(QStringLiteral("возвращены прежние файлы")))
        << next.earlierUndone.toStdString();
    EXPECT_EQ(p.state(), "old");
    EXPECT_TRUE(finishInterruptedWrites(p.dir).earlierUndone.isEmpty());
}

// A note this user may not remove (another user's, in a sticky shared folder) is told at every
// opening: the box says it stays, and why, so the engineer knows why it comes again.
TEST(FileTransaction, AnUndoneNoteThatCannotBeRemovedIsToldAsStaying)
{
    class NoteStays final : public WriteFaults {
    public:
        bool failWrite(const QString &) override { return false; }
        int failRemove(const QString &path) override
        {
            return QFileInfo(path).fileName() == QLatin1String(".undone-save") ? EPERM : 0;
        }
    };
    Project p;
    killedAtRenameFour(p);
    QDirIterator temps(p.dir, {QStringLiteral(".ulv*.tmp")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    ASSERT_TRUE(temps.hasNext());
    QFile::remove(temps.next());
    ASSERT_EQ(finishInterruptedWrites(p.dir).undone.size(), 1);
    const QString note = p.path(QStringLiteral(".undone-save"));
    NoteStays faults;
    services().set<WriteFaults>(&faults);
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        const QString told = finishInterruptedWrites(p.dir).earlierUndone;
        EXPECT_TRUE(told.contains(QStringLiteral("возвращены прежние файлы"))) << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("Файл %1 не удален (").arg(note)) &&
                    told.contains(QStringLiteral("при следующих открытиях проекта")))
            << told.toStdString();
        EXPECT_TRUE(QFileInfo::exists(note));
    }
    services().set<WriteFaults>(nullptr);
    const QString told = finishInterruptedWrites(p.dir).earlierUndone;
    EXPECT_FALSE(told.isEmpty());
    EXPECT_FALSE(told.contains(QStringLiteral("не удален"))) << told.toStdString();
    EXPECT_FALSE(QFileInfo::exists(note));
}

// The note is the program's own or nothing: a link at its name is never written through nor read
// (an undoing opening replaces it with its note), and a file or link planted there is never told
// as an undone save, its text never shown.
TEST(FileTransaction, TheUndoneNoteIsOnlyTheProgramsOwn)
{
    const QByteArray victim(300, 'v');
    struct Case {
        const char *what;
        std::function<void(const QString &note, const QString &outside)> plant;
    };
    const QList<Case> cases{
        {"a link out of the folder", [](const QString &note, const QString &outside) { QFile::link(outside, note); }},
        {"a link to a small file",
         [](const QString &note, const QString &outside) {
             testenv::writeBytes(outside, "0123456789012345678901234567890123456789 foreign");
             QFile::link(outside, note);
         }},
        {"a file of foreign text",
         [](const QString &note, const QString &) { testenv::writeBytes(note, "a text this program never wrote\n"); }},
        {"a date that is no date",
         [](const QString &note, const QString &) { testenv::writeBytes(note, "99.99.2026 25:61:00\n"); }},
        {"a second name of another file",
         [](const QString &note, const QString &outside) {
             testenv::writeBytes(outside, "16.12.2026 06:14:56\n");
             ASSERT_EQ(::link(QFile::encodeName(outside).constData(), QFile::encodeName(note).constData()), 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Project p;
        const QString outsideDir = testenv::makeTempDir();
        const QString outside = outsideDir + QStringLiteral("/victim.txt");
        testenv::writeBytes(outside, victim);
        const QString note = p.path(QStringLiteral(".undone-save"));
        // A hard link needs one file system: the second name's file then lies in the project.
        const QString target = QString::fromLatin1(c.what).startsWith(QLatin1String("a second"))
                                   ? p.path(QStringLiteral("Static/other.txt"))
                                   : outside;
        c.plant(note, target);
        const QByteArray outsideBefore = testenv::readBytes(outside);
        const QByteArray targetBefore = testenv::readBytes(target);
        const FolderRecovery opening = finishInterruptedWrites(p.dir);
        EXPECT_TRUE(opening.earlierUndone.isEmpty()) << opening.earlierUndone.toStdString();
        EXPECT_EQ(testenv::readBytes(outside), outsideBefore);
        EXPECT_EQ(testenv::readBytes(target), targetBefore);

        // A save undone now: its note takes the name, and the outside file stays as it was.
        killedAtRenameFour(p);
        QDirIterator temps(p.dir, {QStringLiteral(".ulv*.tmp")}, QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        ASSERT_TRUE(temps.hasNext());
        QFile::remove(temps.next());
        EXPECT_EQ(finishInterruptedWrites(p.dir).undone.size(), 1);
        EXPECT_EQ(testenv::readBytes(outside), outsideBefore);
        EXPECT_EQ(testenv::readBytes(target), targetBefore);
        EXPECT_FALSE(QFileInfo(note).isSymLink());
        const QString told = finishInterruptedWrites(p.dir).earlierUndone;
        const QRegularExpression date(QStringLiteral("\\(\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\)"));
        EXPECT_TRUE(told.contains(date)) << told.toStdString();
        EXPECT_FALSE(QFileInfo::exists(note));
    }
}

// An opening while another program commits the folder waits for that commit, and then finds the
// new files whole; it never takes a commit at work for a cut one.
TEST(FileTransaction, AnOpeningWaitsForACommitAtWork)
{
    Project p;
    QProcess child;
    commitInAChild(p, 4, child, {}, QStringLiteral("hold"));
    ASSERT_EQ(lineFrom(child), QByteArray("holding"));
    // The commit goes on only once the opening waits for it.
    class LetGo final : public WriteFaults {
    public:
        explicit LetGo(QProcess &child) : m_child(child) {}
        bool failWrite(const QString &) override { return false; }
        bool stopWaiting(const QString &) override
        {
            if (!m_told) {
                m_told = true;
                m_child.write("go\n");
                m_child.waitForBytesWritten(60000);
            }
            return false;
        }
        bool m_told = false;

    private:
        QProcess &m_child;
    } letGo(child);
    services().set<WriteFaults>(&letGo);
    const FolderRecovery r = finishInterruptedWrites(p.dir, 60000);
    services().set<WriteFaults>(nullptr);
    EXPECT_TRUE(letGo.m_told);
    EXPECT_FALSE(r.busy);
    EXPECT_TRUE(r.problems.isEmpty() && r.completed.isEmpty() && r.undone.isEmpty())
        << r.problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(p.state(), "new");
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0);
}

namespace {
// Stages p's new files in a transaction of its own and commits it: what a later save does.
bool laterSave(const Project &p, QString *error)
{
    FileTransaction t(p.dir);
    for (auto it = p.after.cbegin(); it != p.after.cend(); ++it)
        if (!writeFileAtomically(p.path(it.key()), "later " + it.value(), error))
            return false;
    return t.commit(error);
}
} // namespace

// A record the opener cannot read (a save by a user with umask 077 in a shared folder) is never
// passed over: the opening tells it and touches nothing, and a later save is refused while it is
// there, so that the record's own user, opening next, never puts old files back over it. Its
// writer makes it readable by whoever may read the old files.
TEST(FileTransaction, ARecordTheOpenerCannotReadIsToldAndStopsEverySave)
{
    {
        SCOPED_TRACE("a save by a user with umask 077");
        Project p;
        const mode_t old = ::umask(077);
        killedAtRenameFour(p);
        ::umask(old);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(firstRecord(p.dir)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0044, 0044) << std::oct << st.st_mode;
    }
    Project p;
    killedAtRenameFour(p);
    const QString record = firstRecord(p.dir);
    testenv::shareFolderBut(p.dir, record);
    const Project::Files cut = p.onDisk();
    const QStringList leftovers = saveLeftovers(p.dir);
    FolderRecovery opening;
    QString error;
    bool saved = true;
    {
        testenv::SecondUser user;
        opening = finishInterruptedWrites(p.dir);
        saved = laterSave(p, &error);
    }
    ASSERT_EQ(opening.problems.size(), 1);
    EXPECT_TRUE(opening.problems.first().contains(record) &&
                opening.problems.first().contains(QStringLiteral("недоступна")))
        << opening.problems.first().toStdString();
    EXPECT_TRUE(opening.completed.isEmpty() && opening.undone.isEmpty() && opening.removed.isEmpty());
    EXPECT_FALSE(saved);
    EXPECT_TRUE(error.contains(QStringLiteral("Сохранение не выполнено"))) << error.toStdString();
    EXPECT_EQ(p.onDisk(), cut);
    EXPECT_EQ(saveLeftovers(p.dir), leftovers);
    // Its own user finishes it.
    EXPECT_EQ(finishInterruptedWrites(p.dir).completed.size(), 1);
    EXPECT_EQ(p.state(), "new");
}

// A new file has no old file to take its readers from: its temporary (and so the file) takes the
// folder's group and read bits whatever the umask, never more than the folder gives, the write
// bits staying the umask's; so whoever may read the project may finish a save of it cut short.
TEST(FileTransaction, ANewFilesTemporaryIsReadableAsItsFolderIs)
{
    struct Row {
        mode_t folder;
        mode_t umask;
        mode_t expected;
    };
    const QList<Row> table{{0750, 077, 0640}, {02770, 077, 0640}, {0755, 077, 0644},
                           {0705, 077, 0604}, {0700, 077, 0600},  {0775, 002, 0664}};
    for (const Row &row : table) {
        SCOPED_TRACE(testing::Message() << "folder " << std::oct << row.folder << ", umask " << row.umask);
        const QString dir = testenv::makeTempDir();
        const QByteArray folder = QFile::encodeName(dir);
        // As root the folder can have a group of another user's, which the new file must take.
        const gid_t group = ::geteuid() == 0 ? gid_t(65534) : ::getegid();
        ASSERT_EQ(::chown(folder.constData(), uid_t(-1), group), 0);
        ASSERT_EQ(::chmod(folder.constData(), row.folder), 0);
        const QString file = QDir(dir).filePath(QStringLiteral("Zulu_2"));
        FileTransaction t(dir);
        const mode_t old = ::umask(row.umask);
        const bool staged = writeFileAtomically(file, "window 2 new");
        ::umask(old);
        ASSERT_TRUE(staged);
        QDirIterator temps(dir, {QStringLiteral(".ulv*.tmp")}, QDir::Files | QDir::Hidden);
        ASSERT_TRUE(temps.hasNext());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(temps.next()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, row.expected) << std::oct << st.st_mode;
        EXPECT_EQ(st.st_gid, group);
        ASSERT_TRUE(t.commit());
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, row.expected) << std::oct << st.st_mode;
    }
}

// A cut save one of whose files this opener cannot read (the temporary of a new window, or a
// window already in place, made by another user) is never judged cut from it: the opening names
// the file and its owner, touches nothing, and every save is refused while it is so. Whoever may
// read it finishes the save.
TEST(FileTransaction, AFileOfACutSaveTheOpenerCannotReadIsToldAndTouchesNothing)
{
    // Killed at rename 4: Settings.xml, Application and Zulu_1 in place, the new Zulu_2 not.
    const QList<std::pair<const char *, std::function<QString(const Project &)>>> cases{
        {"the new window's temporary",
         [](const Project &p) {
             QDirIterator it(p.path(QStringLiteral("Static")), {QStringLiteral(".ulv*.tmp")},
                             QDir::Files | QDir::Hidden);
             while (it.hasNext())
                 if (testenv::readBytes(it.next()) == "window 2 new")
                     return QStringLiteral("/Static/") + it.fileName();
             return QString();
         }},
        {"a window already in place", [](const Project &) { return QStringLiteral("/Static/Zulu_1"); }},
    };
    // A right this user lacks is for another user to mend; a folder on the way exchanged for a
    // link at that instant is a look that failed for now, and the opener is told to open again.
    for (const auto &[what, unreadable] : cases)
        for (const int err : {EACCES, ELOOP}) {
            SCOPED_TRACE(what);
            SCOPED_TRACE(std::strerror(err));
            Project p;
            killedAtRenameFour(p);
            const QString name = unreadable(p);
            ASSERT_FALSE(name.isEmpty());
            const Project::Files cut = p.onDisk();
            const QStringList leftovers = saveLeftovers(p.dir);
            testenv::UnreadableFile faults(name, err);
            services().set<WriteFaults>(&faults);
            const FolderRecovery opening = finishInterruptedWrites(p.dir);
            QString error;
            const bool saved = laterSave(p, &error);
            services().set<WriteFaults>(nullptr);
            ASSERT_EQ(opening.problems.size(), 1);
            const QString told = opening.problems.first();
            EXPECT_TRUE(told.contains(name) && told.contains(QStringLiteral("ни завершить, ни отменить")))
                << told.toStdString();
            if (err == EACCES)
                EXPECT_TRUE(told.contains(QString::fromLocal8Bit(std::strerror(EACCES))) &&
                            told.contains(QStringLiteral("владелец")) &&
                            told.contains(QStringLiteral("от имени пользователя")))
                    << told.toStdString();
            else
                EXPECT_TRUE(told.contains(QStringLiteral("Не удалось проверить файл")) &&
                            !told.contains(QStringLiteral("от имени пользователя")))
                    << told.toStdString();
            EXPECT_FALSE(opening.damaged);
            EXPECT_TRUE(opening.completed.isEmpty() && opening.undone.isEmpty() && opening.removed.isEmpty());
            EXPECT_FALSE(saved);
            EXPECT_TRUE(error.contains(QStringLiteral("Сохранение не выполнено"))) << error.toStdString();
            EXPECT_EQ(p.onDisk(), cut);
            EXPECT_EQ(saveLeftovers(p.dir), leftovers);
            EXPECT_EQ(finishInterruptedWrites(p.dir).completed.size(), 1);
            EXPECT_EQ(p.state(), "new");
        }
}

// Where no lock can be made, a cut save is still seen and told and left as it is, every save is
// refused with the system's reason, and no file of the program's is left behind; the same where
// only the folder's own lock is refused (one recovery at a time cannot be had).
TEST(FileTransaction, WhereNoLockCanBeMadeACutSaveIsToldAndNothingIsWritten)
{
    for (const bool folderOnly : {false, true}) {
        SCOPED_TRACE(folderOnly ? "the folder's lock refused" : "every lock refused");
        Project p;
        killedAtRenameFour(p);
        const Project::Files cut = p.onDisk();
        const QStringList leftovers = saveLeftovers(p.dir);
        testenv::NoLocks faults(folderOnly ? QFileInfo(p.dir).canonicalFilePath() : QString());
        services().set<WriteFaults>(&faults);
        const FolderRecovery opening = finishInterruptedWrites(p.dir);
        QString error;
        const bool saved = laterSave(p, &error);
        QString single;
        const bool written = writeFileAtomically(p.path(QStringLiteral("Settings.xml")), "single", &single);
        services().set<WriteFaults>(nullptr);
        const QString reason = QString::fromLocal8Bit(std::strerror(ENOLCK));
        ASSERT_EQ(opening.problems.size(), 1);
        EXPECT_TRUE(opening.problems.first().contains(QStringLiteral("было прервано")) &&
                    opening.problems.first().contains(reason))
            << opening.problems.first().toStdString();
        EXPECT_TRUE(opening.completed.isEmpty() && opening.undone.isEmpty() && opening.removed.isEmpty());
        EXPECT_FALSE(saved);
        EXPECT_TRUE(error.contains(reason)) << error.toStdString();
        EXPECT_EQ(written, folderOnly) << single.toStdString();
        if (!folderOnly) {
            EXPECT_TRUE(single.contains(reason)) << single.toStdString();
            EXPECT_EQ(p.onDisk(), cut);
        }
        EXPECT_EQ(saveLeftovers(p.dir), leftovers);
    }
}

// A save over an earlier record it cannot finish is refused, whatever keeps that record: damaged,
// or its old files not put back; the files stay as they are and the record stays for the opening.
TEST(FileTransaction, ASaveOverARecordItCannotFinishIsRefused)
{
    struct Case {
        const char *what;
        std::function<void(const Project &)> leave;
        std::function<WriteFaults *()> faults;
    };
    static testenv::FailingRenames everyRename({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const QList<Case> cases{
        {"a damaged record",
         [](const Project &p) {
             testenv::writeBytes(p.path(QStringLiteral(".ulv00000000000000bb.commit")), "ulvenor-commit 1\nfile ../x");
         },
         [] { return static_cast<WriteFaults *>(nullptr); }},
        {"a record whose old files cannot be put back",
         [](const Project &p) {
             killedAtRenameFour(p);
             QDirIterator temps(p.dir, {QStringLiteral(".ulv*.tmp")}, QDir::Files | QDir::Hidden,
                                QDirIterator::Subdirectories);
             ASSERT_TRUE(temps.hasNext());
             QFile::remove(temps.next());
         },
         [] { return static_cast<WriteFaults *>(&everyRename); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Project p;
        c.leave(p);
        const Project::Files before = p.onDisk();
        const QString record = firstRecord(p.dir);
        ASSERT_FALSE(record.isEmpty());
        services().set<WriteFaults>(c.faults());
        QString error;
        const bool saved = laterSave(p, &error);
        services().set<WriteFaults>(nullptr);
        EXPECT_FALSE(saved);
        EXPECT_TRUE(error.contains(QStringLiteral("Сохранение не выполнено: файлы проекта на диске не изменены.")))
            << error.toStdString();
        EXPECT_EQ(p.onDisk(), before);
        EXPECT_TRUE(QFileInfo::exists(record));
    }
}

// What one record may make an opening read is bounded: a record of more files, or of more bytes
// in all, than any save writes is damaged before any temporary is read; within the bounds the
// opening says which file it checks.
TEST(FileTransaction, ARecordPastTheBoundsIsDamagedBeforeAnyTemporaryIsRead)
{
    class Reads final : public WriteFaults {
    public:
        bool failWrite(const QString &) override { return false; }
        void checking(const QString &path) override
        {
            if (path.endsWith(QLatin1String(".tmp")))
                read << path;
        }
        QStringList read;
    };
    const QByteArray zeros(64, '0');
    const auto entry = [&zeros](const QString &target, int n, qint64 size) {
        return "file " + target.toUtf8() + ' ' +
               QStringLiteral("%1.ulv%2.tmp")
                   .arg(target.contains(QLatin1Char('/')) ? QStringLiteral("Static/") : QString())
                   .arg(n, 16, 16, QLatin1Char('0'))
                   .toUtf8() +
               " * " + QByteArray::number(size) + ' ' + zeros + '\n';
    };
    struct Case {
        const char *what;
        std::function<void(const Project &)> plant;
    };
    const QList<Case> cases{
        {"more bytes in all",
         [&](const Project &p) {
             // Two temporaries of their recorded sizes, 1 GiB of holes and a byte.
             QByteArray text = "ulvenor-commit 1\n" + entry(QStringLiteral("Static/New_1"), 1, qint64(1) << 30) +
                               entry(QStringLiteral("Static/New_2"), 2, 1) + "end 2\n";
             testenv::writeBytes(p.path(QStringLiteral(".ulv00000000000000cc.commit")), text);
             QFile big(p.path(QStringLiteral("Static/.ulv0000000000000001.tmp")));
             ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(qint64(1) << 30));
             testenv::writeBytes(p.path(QStringLiteral("Static/.ulv0000000000000002.tmp")), "x");
         }},
        {"more files",
         [&](const Project &p) {
             QByteArray text = "ulvenor-commit 1\n";
             for (int n = 1; n <= 10001; ++n)
                 text += entry(QStringLiteral("New_%1").arg(n), n, 0);
             text += "end 10001\n";
             testenv::writeBytes(p.path(QStringLiteral(".ulv00000000000000cc.commit")), text);
             testenv::writeBytes(p.path(QStringLiteral(".ulv0000000000000001.tmp")), "");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Project p;
        c.plant(p);
        Reads reads;
        services().set<WriteFaults>(&reads);
        const FolderRecovery opening = finishInterruptedWrites(p.dir);
        services().set<WriteFaults>(nullptr);
        EXPECT_TRUE(reads.read.isEmpty()) << reads.read.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(opening.damaged);
        ASSERT_EQ(opening.problems.size(), 1);
        EXPECT_TRUE(opening.problems.first().contains(QStringLiteral("больше")))
            << opening.problems.first().toStdString();
        EXPECT_TRUE(opening.completed.isEmpty() && opening.undone.isEmpty());
    }

    // Within the bounds: the opening names each file it checks, as the loading window shows it.
    Project p;
    killedAtRenameFour(p);
    struct Told final : public RecoveryProgress {
        QStringList texts;
        void checking(const QString &text) override { texts << text; }
    } told;
    services().set<RecoveryProgress>(&told);
    EXPECT_EQ(finishInterruptedWrites(p.dir).completed.size(), 1);
    services().set<RecoveryProgress>(nullptr);
    ASSERT_EQ(told.texts.size(), p.after.size()) << told.texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(told.texts.first(), QStringLiteral("Проверка прерванного сохранения: файл 1 из 6, Settings.xml"));
}

namespace {
// One file of a record planted by hand, its paths relative to the project: the target, its
// temporary and its old copy (empty: none), and the recorded size and digest.
struct Planted {
    QString target;
    QString temp;
    QString kept;
    qint64 size = 0;
    QByteArray digest;
};

QString plantRecord(const Project &p, const QList<Planted> &files,
                    const QString &name = QStringLiteral(".ulv00000000000000dd.commit"))
{
    QByteArray text = "ulvenor-commit 1\n";
    for (const Planted &f : files)
        text += "file " + f.target.toUtf8() + ' ' + f.temp.toUtf8() + ' ' +
                (f.kept.isEmpty() ? QByteArray("*") : f.kept.toUtf8()) + ' ' + QByteArray::number(f.size) + ' ' +
                f.digest + '\n';
    text += "end " + QByteArray::number(files.size()) + '\n';
    const QString record = p.path(name);
    testenv::writeBytes(record, text);
    return record;
}

// A file of this size that is all holes: nothing of it is on disk, and reading it costs time.
void sparseFile(const QString &path, qint64 size)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.resize(size)) << path.toStdString();
}

// The bytes a commit or a recovery reads, by file.
class ReadCount final : public WriteFaults {
public:
    bool failWrite(const QString &) override { return false; }
    void read(const QString &path, qint64 bytes) override { m_read[QFileInfo(path).fileName()] += bytes; }
    qint64 of(const QString &name) const { return m_read.value(name); }
    qint64 all() const
    {
        qint64 sum = 0;
        for (const qint64 n : m_read)
            sum += n;
        return sum;
    }

private:
    QMap<QString, qint64> m_read;
};
} // namespace

// What undoing a record reads is bounded by the files as they are on disk, not by the sizes the
// record says: targets and old copies that are large (holes, a byte recorded) make the record
// damaged before a byte is read and touch nothing; a target and its old copy of different sizes
// are never read to tell they differ.
TEST(FileTransaction, AnUndoReadsNoMoreThanTheBoundOfTheFilesOnDisk)
{
    constexpr qint64 MiB = qint64(1) << 20;
    struct Case {
        const char *what;
        qint64 target;
        qint64 kept;
        int files;
        bool damaged;
    };
    const QList<Case> cases{
        {"targets and old copies past the bound in all", 320 * MiB, 320 * MiB, 2, true},
        {"an old copy larger than any project file", 1, (qint64(1) << 30) + 1, 1, true},
        {"a target and its old copy of different sizes", 64 * MiB, 32 * MiB, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Project p;
        QList<Planted> files;
        for (int n = 1; n <= c.files; ++n) {
            const Planted f{QStringLiteral("Static/Big_%1").arg(n),
                            QStringLiteral("Static/.ulv%1.tmp").arg(n, 16, 16, QLatin1Char('0')),
                            QStringLiteral("Static/.ulv%1.old").arg(n + 16, 16, 16, QLatin1Char('0')), 1, sha256("z")};
            // A temporary of the recorded size that is not the new text: the save is undone.
            testenv::writeBytes(p.path(f.temp), "x");
            sparseFile(p.path(f.target), c.target);
            sparseFile(p.path(f.kept), c.kept);
            files << f;
        }
        const QString record = plantRecord(p, files);
        ReadCount reads;
        services().set<WriteFaults>(&reads);
        const FolderRecovery r = finishInterruptedWrites(p.dir);
        services().set<WriteFaults>(nullptr);
        for (const Planted &f : std::as_const(files)) {
            EXPECT_EQ(reads.of(QFileInfo(f.target).fileName()), 0);
            EXPECT_EQ(reads.of(QFileInfo(f.kept).fileName()), 0);
        }
        if (c.damaged) {
            EXPECT_TRUE(r.damaged);
            EXPECT_EQ(reads.all(), 0);
            EXPECT_EQ(r.problems.size(), 1);
            EXPECT_TRUE(r.problems.value(0).contains(QStringLiteral("больше"))) << r.problems.value(0).toStdString();
            EXPECT_TRUE(r.undone.isEmpty() && r.completed.isEmpty());
            EXPECT_TRUE(QFileInfo::exists(record));
            for (const Planted &f : std::as_const(files)) {
                EXPECT_EQ(QFileInfo(p.path(f.target)).size(), c.target);
                EXPECT_EQ(QFileInfo(p.path(f.kept)).size(), c.kept);
                EXPECT_TRUE(QFileInfo::exists(p.path(f.temp)));
            }
        } else {
            EXPECT_FALSE(r.damaged);
            EXPECT_EQ(r.undone.size(), 1) << r.problems.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(QFileInfo(p.path(files.first().target)).size(), c.kept);
            EXPECT_FALSE(QFileInfo::exists(p.path(files.first().kept)));
            EXPECT_FALSE(QFileInfo::exists(record));
        }
    }
}

// What one opening reads is bounded over all its records, not only each record's: a record that
// is within its own bound but would pass the opening's with the records before it is damaged
// and nothing of it is read or touched; the records around it are carried out. The progress
// names which record of how many it checks and counts the reads of all of them as one.
TEST(FileTransaction, OneOpeningReadsNoMoreThanTheBoundOverAllItsRecords)
{
    constexpr qint64 MiB = qint64(1) << 20;
    class Progress final : public RecoveryProgress {
    public:
        void checking(const QString &text) override { texts << text; }
        bool read(qint64 done, qint64 total) override
        {
            pieces << std::pair(done, total);
            return true;
        }
        QStringList texts;
        QList<std::pair<qint64, qint64>> pieces;
    };
    Project p;
    // A new file whose whole temporary is there: its save is finished, reading size bytes.
    const auto finishing = [&p](int n, qint64 size) {
        const QByteArray text(size, char('a' + n));
        const Planted f{QStringLiteral("Static/New_%1").arg(n),
                        QStringLiteral("Static/.ulv%1.tmp").arg(n, 16, 16, QLatin1Char('0')), QString(), size,
                        sha256(text)};
        testenv::writeBytes(p.path(f.temp), text);
        return plantRecord(p, {f}, QStringLiteral(".ulv%1.commit").arg(n + 0x100, 16, 16, QLatin1Char('0')));
    };
    const QString first = finishing(1, 2 * MiB);
    // Within one record's bound (a target and its old copy of 511 MiB to compare, all holes),
    // past the opening's with the first record's reads.
    const Planted big{QStringLiteral("Static/Big"), QStringLiteral("Static/.ulv0000000000000020.tmp"),
                      QStringLiteral("Static/.ulv0000000000000021.old"), 1, sha256("z")};
    testenv::writeBytes(p.path(big.temp), "x");
    sparseFile(p.path(big.target), 511 * MiB);
    sparseFile(p.path(big.kept), 511 * MiB);
    const QString second = plantRecord(p, {big}, QStringLiteral(".ulv0000000000000102.commit"));
    const QString third = finishing(3, MiB);

    ReadCount reads;
    Progress progress;
    services().set<WriteFaults>(&reads);
    services().set<RecoveryProgress>(&progress);
    const FolderRecovery r = finishInterruptedWrites(p.dir);
    services().set<RecoveryProgress>(nullptr);
    services().set<WriteFaults>(nullptr);

    EXPECT_EQ(r.completed, (QStringList{first, third}));
    EXPECT_TRUE(r.undone.isEmpty());
    EXPECT_TRUE(r.damaged);
    ASSERT_EQ(r.problems.size(), 1);
    EXPECT_TRUE(r.problems.first().contains(QFileInfo(second).fileName()) &&
                r.problems.first().contains(QStringLiteral("больше")))
        << r.problems.first().toStdString();
    EXPECT_EQ(reads.of(QStringLiteral("Big")) + reads.of(QFileInfo(big.kept).fileName()) +
                  reads.of(QFileInfo(big.temp).fileName()),
              0);
    EXPECT_TRUE(QFileInfo::exists(second));
    EXPECT_EQ(QFileInfo(p.path(big.target)).size(), 511 * MiB);
    EXPECT_EQ(QFileInfo(p.path(big.kept)).size(), 511 * MiB);
    EXPECT_TRUE(QFileInfo::exists(p.path(big.temp)));

    EXPECT_EQ(
        progress.texts,
        (QStringList{QStringLiteral("Проверка прерванного сохранения (запись 1 из 3): файл 1 из 1, Static/New_1"),
                     QStringLiteral("Проверка прерванного сохранения (запись 3 из 3): файл 1 из 1, Static/New_3")}));
    ASSERT_FALSE(progress.pieces.isEmpty());
    qint64 before = 0;
    for (const auto &[done, total] : std::as_const(progress.pieces)) {
        EXPECT_GT(done, before);
        EXPECT_LE(done, total);
        before = done;
    }
    EXPECT_EQ(progress.pieces.last(), std::pair(3 * MiB, 3 * MiB));
}

// The undo names each file it compares with the number it has in the record, so the counter and
// the file shown agree.
TEST(FileTransaction, TheUndoCountsTheFilesItNamesInTheRecordsOrder)
{
    Project p;
    QList<Planted> files;
    for (int n = 1; n <= 3; ++n) {
        const Planted f{QStringLiteral("Static/Un_%1").arg(n),
                        QStringLiteral("Static/.ulv%1.tmp").arg(n, 16, 16, QLatin1Char('0')),
                        QStringLiteral("Static/.ulv%1.old").arg(n + 16, 16, 16, QLatin1Char('0')), 1, sha256("z")};
        testenv::writeBytes(p.path(f.target), "old");
        testenv::writeBytes(p.path(f.kept), "old");
        testenv::writeBytes(p.path(f.temp), "x");
        files << f;
    }
    const QString record = plantRecord(p, files);
    struct Told final : public RecoveryProgress {
        QStringList texts;
        void checking(const QString &text) override
        {
            if (text.startsWith(QStringLiteral("Отмена")))
                texts << text;
        }
    } told;
    services().set<RecoveryProgress>(&told);
    const FolderRecovery r = finishInterruptedWrites(p.dir);
    services().set<RecoveryProgress>(nullptr);
    EXPECT_EQ(r.undone, QStringList{record});
    EXPECT_EQ(told.texts, (QStringList{QStringLiteral("Отмена прерванного сохранения: файл 1 из 3, Static/Un_1"),
                                       QStringLiteral("Отмена прерванного сохранения: файл 2 из 3, Static/Un_2"),
                                       QStringLiteral("Отмена прерванного сохранения: файл 3 из 3, Static/Un_3")}));
}

// The recovery reads in pieces of 1 MiB at most, each told to the opening's progress with what
// the record may make it read in all. The progress may stop it while no file is changed
// (the program ends on a signal): the record and its files stay as they were, whether the
// check of the temporaries or the undo's comparison was at work, and the next opening carries
// the record out.
TEST(FileTransaction, TheRecoveryReadsInPiecesThatItsProgressSeesAndMayStop)
{
    constexpr qint64 MiB = qint64(1) << 20;
    class Progress final : public RecoveryProgress {
    public:
        void checking(const QString &text) override { texts << text; }
        bool read(qint64 done, qint64 total) override
        {
            pieces << std::pair(done, total);
            return stopPast < 0 || done <= stopPast;
        }
        QStringList texts;
        QList<std::pair<qint64, qint64>> pieces;
        qint64 stopPast = -1;
    };
    QByteArray big(3 * MiB + MiB / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 23);
    // A new window whose whole temporary is there: the save is finished.
    const auto finishing = [&big](const Project &p) {
        const Planted f{QStringLiteral("Static/Big"), QStringLiteral("Static/.ulv0000000000000001.tmp"), QString(),
                        big.size(), sha256(big)};
        testenv::writeBytes(p.path(f.temp), big);
        return plantRecord(p, {f});
    };
    {
        SCOPED_TRACE("the pieces");
        Project p;
        finishing(p);
        Progress progress;
        services().set<RecoveryProgress>(&progress);
        const FolderRecovery r = finishInterruptedWrites(p.dir);
        services().set<RecoveryProgress>(nullptr);
        EXPECT_EQ(r.completed.size(), 1);
        EXPECT_EQ(testenv::readBytes(p.path(QStringLiteral("Static/Big"))), big);
        EXPECT_EQ(progress.pieces.size(), 4);
        qint64 before = 0;
        for (const auto &[done, total] : std::as_const(progress.pieces)) {
            EXPECT_GT(done, before);
            EXPECT_LE(done - before, MiB);
            EXPECT_GE(total, big.size());
            before = done;
        }
        EXPECT_EQ(before, big.size());
        EXPECT_EQ(progress.texts,
                  QStringList{QStringLiteral("Проверка прерванного сохранения: файл 1 из 1, Static/Big")});
    }
    {
        SCOPED_TRACE("a stop while the temporaries are checked");
        Project p;
        const QString record = finishing(p);
        const Project::Files planted = p.onDisk();
        Progress progress;
        progress.stopPast = 0;
        services().set<RecoveryProgress>(&progress);
        const FolderRecovery r = finishInterruptedWrites(p.dir);
        services().set<RecoveryProgress>(nullptr);
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(progress.pieces.size(), 1);
        EXPECT_TRUE(r.completed.isEmpty() && r.undone.isEmpty() && r.problems.isEmpty() && r.removed.isEmpty());
        EXPECT_TRUE(p.onDisk() == planted);
        EXPECT_EQ(finishInterruptedWrites(p.dir).completed, QStringList{record});
        EXPECT_EQ(testenv::readBytes(p.path(QStringLiteral("Static/Big"))), big);
    }
    {
        SCOPED_TRACE("a stop while the undo compares a target with its old copy");
        Project p;
        // The target not replaced yet, its old file kept by a copy; the temporary is not whole.
        const Planted f{QStringLiteral("Static/Zulu_1"), QStringLiteral("Static/.ulv0000000000000001.tmp"),
                        QStringLiteral("Static/.ulv0000000000000002.old"), 1, sha256("z")};
        testenv::writeBytes(p.path(f.target), big);
        testenv::writeBytes(p.path(f.kept), big);
        testenv::writeBytes(p.path(f.temp), "x");
        const QString record = plantRecord(p, {f});
        const Project::Files planted = p.onDisk();
        Progress progress;
        progress.stopPast = 1; // the temporary's byte is read, then the comparison stops
        services().set<RecoveryProgress>(&progress);
        const FolderRecovery r = finishInterruptedWrites(p.dir);
        services().set<RecoveryProgress>(nullptr);
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(progress.pieces.size(), 2);
        EXPECT_TRUE(r.completed.isEmpty() && r.undone.isEmpty() && r.problems.isEmpty());
        EXPECT_TRUE(p.onDisk() == planted);
        EXPECT_TRUE(
            progress.texts.contains(QStringLiteral("Отмена прерванного сохранения: файл 1 из 1, Static/Zulu_1")))
            << progress.texts.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(finishInterruptedWrites(p.dir).undone, QStringList{record});
        EXPECT_EQ(testenv::readBytes(p.path(f.target)), big);
        EXPECT_FALSE(QFileInfo::exists(p.path(f.kept)));
    }
}

// A save the opening undid is told at once (its note left, the log written), before the next
// record is read: an opening cut short later (killed at the end of a signal's bound) has still
// told whoever saved that the save is not on disk.
TEST(FileTransaction, ASaveUndoneIsToldBeforeTheNextRecordIsRead)
{
    class NoteAtTheNextRecord final : public WriteFaults {
    public:
        NoteAtTheNextRecord(QString note, QString next) : m_note(std::move(note)), m_next(std::move(next)) {}
        bool failWrite(const QString &) override { return false; }
        void checking(const QString &path) override
        {
            if (QDir::cleanPath(path) == m_next)
                noteThere = QFileInfo::exists(m_note);
        }
        std::optional<bool> noteThere;

    private:
        QString m_note;
        QString m_next;
    };
    Project p;
    // The first record (by name) is cut: its temporary is not whole, and the undo puts the old file back.
    const Planted cut{QStringLiteral("Static/Zulu_1"), QStringLiteral("Static/.ulv0000000000000001.tmp"),
                      QStringLiteral("Static/.ulv0000000000000002.old"), 1, sha256("z")};
    testenv::writeBytes(p.path(cut.target), "old");
    testenv::writeBytes(p.path(cut.kept), "old");
    testenv::writeBytes(p.path(cut.temp), "x");
    const QString first = p.path(QStringLiteral(".ulv00000000000000cc.commit"));
    ASSERT_TRUE(QFile::rename(plantRecord(p, {cut}), first));
    // The second is whole: a new window whose temporary is there.
    const Planted whole{QStringLiteral("Static/New"), QStringLiteral("Static/.ulv0000000000000003.tmp"), QString(), 3,
                        sha256("new")};
    testenv::writeBytes(p.path(whole.temp), "new");
    const QString second = plantRecord(p, {whole});
    NoteAtTheNextRecord faults(p.path(QStringLiteral(".undone-save")), QDir::cleanPath(p.path(whole.temp)));
    services().set<WriteFaults>(&faults);
    const FolderRecovery r = finishInterruptedWrites(p.dir);
    services().set<WriteFaults>(nullptr);
    EXPECT_EQ(r.undone, QStringList{first});
    EXPECT_EQ(r.completed, QStringList{second});
    ASSERT_TRUE(faults.noteThere.has_value());
    EXPECT_TRUE(*faults.noteThere);
    EXPECT_EQ(testenv::readBytes(p.path(cut.target)), "old");
    EXPECT_EQ(testenv::readBytes(p.path(whole.target)), "new");
}

namespace {
// A folder for a test of two users: the folders on the way to it searchable by everybody, and it
// shared (0777), so a second user of the machine may work beside this one.
QString sharedBase()
{
    const QString base = testenv::makeTempDir();
    const QString mine = QDir(base).filePath(QStringLiteral("mine"));
    testenv::writeBytes(mine, "mine");
    testenv::shareFolderBut(base, mine);
    return base;
}

// p's files written anew in the folder base/project.
void moveProject(Project &p, const QString &base)
{
    QDir(p.dir).removeRecursively();
    p.dir = QDir(base).filePath(QStringLiteral("project"));
    for (auto it = p.before.cbegin(); it != p.before.cend(); ++it)
        testenv::writeBytes(p.path(it.key()), it.value());
}

// Every file under dir by its path relative to dir, and what it holds.
Project::Files filesUnder(const QString &dir)
{
    Project::Files files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        files.insert(QDir(dir).relativeFilePath(f), testenv::readBytes(f));
    }
    return files;
}

// Each file's owner under dir, by its path relative to dir.
QMap<QString, uid_t> ownersUnder(const QString &dir)
{
    QMap<QString, uid_t> owners;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(f).constData(), &st) == 0)
            owners.insert(QDir(dir).relativeFilePath(f), st.st_uid);
    }
    return owners;
}
} // namespace

// A record another user of a shared sticky folder plants, naming this user's files, is carried out
// only where that user could have made each of its changes itself: a finish that would put its file
// in place of this user's, an undo that would remove one of this user's files and put its own old
// copy over another, are damaged records that touch nothing, and every save is refused while they
// are there. A second user's own cut save is finished where that user may replace the files it
// names: in a folder open to it, or its own files in a sticky folder.
TEST(FileTransaction, AnotherUsersRecordIsCarriedOutOnlyWithThatUsersRights)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second user's files need root (setfsuid, setuid)";
    constexpr uid_t Nobody = 65534;
    const QByteArray evil = "planted";
    const QByteArray application = "application old";
    const QList<std::pair<const char *, QList<Planted>>> planted{
        {"a finish over this user's file",
         {{QStringLiteral("Static/Zulu_1"), QStringLiteral("Static/.ulv0000000000000001.tmp"), QString(), evil.size(),
           sha256(evil)}}},
        {"an undo removing this user's file and putting its old copy over another",
         {{QStringLiteral("Static/Application"), QStringLiteral("Static/.ulv0000000000000002.tmp"), QString(),
           application.size(), sha256(application)},
          {QStringLiteral("Static/Zulu_1"), QStringLiteral("Static/.ulv0000000000000003.tmp"),
           QStringLiteral("Static/.ulv0000000000000004.old"), evil.size(), sha256(evil)}}},
    };
    for (const auto &[what, files] : planted) {
        SCOPED_TRACE(what);
        Project p;
        moveProject(p, sharedBase());
        for (const QString &folder : {p.dir, p.path(QStringLiteral("Static"))})
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
        QString record;
        {
            testenv::SecondUser user;
            testenv::writeBytes(p.path(QStringLiteral("Static/.ulv0000000000000001.tmp")), evil);
            testenv::writeBytes(p.path(QStringLiteral("Static/.ulv0000000000000004.old")), "planted old");
            record = plantRecord(p, files);
        }
        ASSERT_EQ(ownersUnder(p.dir).value(QFileInfo(record).fileName()), Nobody);
        const Project::Files before = p.onDisk();
        const FolderRecovery opening = finishInterruptedWrites(p.dir);
        EXPECT_TRUE(opening.damaged);
        EXPECT_EQ(opening.problems.size(), 1);
        const QString told = opening.problems.value(0);
        EXPECT_TRUE(told.contains(QStringLiteral("не читается")) && told.contains(QStringLiteral("nobody")) &&
                    told.contains(QDir::toNativeSeparators(record)))
            << told.toStdString();
        EXPECT_TRUE(opening.completed.isEmpty() && opening.undone.isEmpty() && opening.removed.isEmpty());
        EXPECT_EQ(p.onDisk(), before);
        QString error;
        EXPECT_FALSE(laterSave(p, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("Сохранение не выполнено"))) << error.toStdString();
        EXPECT_EQ(p.onDisk(), before);
    }

    struct Genuine {
        const char *what;
        mode_t folders;
        bool filesAreTheSecondUsers;
    };
    for (const Genuine &g : {Genuine{"this user's files in a folder open to the second user", 0777, false},
                             Genuine{"the second user's own files in a sticky folder", 01777, true}}) {
        SCOPED_TRACE(g.what);
        Project p;
        moveProject(p, sharedBase());
        for (const QString &folder : {p.dir, p.path(QStringLiteral("Static"))})
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), g.folders), 0);
        if (g.filesAreTheSecondUsers) {
            for (const QString &file : p.before.keys())
                ASSERT_EQ(::chown(QFile::encodeName(p.path(file)).constData(), Nobody, Nobody), 0);
        }
        QProcess child;
        child.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
        });
        commitInAChild(p, 4, child);
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();
        ASSERT_EQ(ownersUnder(p.dir).value(QFileInfo(firstRecord(p.dir)).fileName()), Nobody);
        const FolderRecovery opening = finishInterruptedWrites(p.dir);
        EXPECT_TRUE(opening.problems.isEmpty()) << opening.problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(opening.completed.size(), 1);
        EXPECT_EQ(p.state(), "new");
    }
}

// The set-aside reaches the project folder from its parent, by its own name and never through a
// link, and lists and moves only beneath the folder it holds: the folder exchanged for a link to
// another folder (one holding files of the same names: a cut save's only copies), before the
// set-aside or between its listing and its moves, leaves every file of that other folder as it was.
TEST(FileTransaction, ASetAsideMovesNothingOfAFolderExchangedForALink)
{
    // Exchanges the project folder for a link to the other folder at the set-aside's first move.
    class Exchange final : public WriteFaults {
    public:
        Exchange(QString dir, QString other) : m_dir(std::move(dir)), m_other(std::move(other)) {}
        bool failWrite(const QString &) override { return false; }
        bool failRename(const QString &) override
        {
            if (!m_done)
                m_done = QFile::rename(m_dir, m_dir + QStringLiteral(".real")) && QFile::link(m_other, m_dir);
            return false;
        }

    private:
        QString m_dir;
        QString m_other;
        bool m_done = false;
    };
    for (const bool during : {false, true}) {
        SCOPED_TRACE(during ? "between the listing and the moves" : "before the set-aside");
        const QString base = testenv::makeTempDir();
        Project p;
        moveProject(p, base);
        killedAtRenameFour(p);
        testenv::writeBytes(firstRecord(p.dir), "damaged");
        const Project::Files cut = p.onDisk();
        Project::Files saved;
        Project::Files files;
        for (auto [name, bytes] : cut.asKeyValueRange())
            (name.contains(QLatin1String(".ulv")) ? saved : files).insert(name, bytes);
        ASSERT_FALSE(saved.isEmpty());
        const QString other = QDir(base).filePath(QStringLiteral("other"));
        for (auto [name, bytes] : cut.asKeyValueRange())
            testenv::writeBytes(QDir(other).filePath(name), "other's " + bytes);
        const Project::Files otherBefore = filesUnder(other);
        const QString real = p.dir + QStringLiteral(".real");
        Exchange exchange(p.dir, other);
        if (during)
            services().set<WriteFaults>(&exchange);
        else
            ASSERT_TRUE(QFile::rename(p.dir, real) && QFile::link(other, p.dir));
        QString movedTo;
        QString error;
        const bool moved = setAsideInterruptedWrites(p.dir, &movedTo, &error);
        services().set<WriteFaults>(nullptr);
        EXPECT_EQ(filesUnder(other), otherBefore);
        ASSERT_TRUE(QFileInfo(p.dir).isSymLink());
        if (during) {
            // The folder held is the one set aside, wherever its name went meanwhile.
            EXPECT_TRUE(moved) << error.toStdString();
            EXPECT_EQ(QFileInfo(movedTo).absolutePath(), base);
            EXPECT_EQ(filesUnder(real), files);
            EXPECT_EQ(filesUnder(movedTo), saved);
        } else {
            EXPECT_FALSE(moved);
            EXPECT_TRUE(error.contains(QStringLiteral("символическая ссылка"))) << error.toStdString();
            EXPECT_EQ(filesUnder(real), cut);
            EXPECT_EQ(
                QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                (QStringList{QStringLiteral("other"), QStringLiteral("project"), QStringLiteral("project.real")}));
        }
    }
}

// One opening works through no more records than its bound, and reads no more of them in all
// than one record may be: at the bound every record is carried out; one record past it, or
// records larger in all, and none is read: the opening says so as of a damaged record and touches
// nothing.
TEST(FileTransaction, OneOpeningWorksThroughNoMoreRecordsThanItsBound)
{
    class Checks final : public WriteFaults {
    public:
        bool failWrite(const QString &) override { return false; }
        void checking(const QString &) override { ++count; }
        int count = 0;
    };
    // count records of n files each, every file new; names: each target's name of this many
    // letters "ж" (two bytes each, six once percent-encoded) and its number.
    const auto plant = [](const Project &p, int count, int n, int letters) {
        for (int r = 0; r < count; ++r) {
            QList<Planted> files;
            for (int i = 0; i < n; ++i) {
                const QString target = QStringLiteral("Static/") + QString(letters, QChar(0x0436)) +
                                       QStringLiteral("New_%1_%2").arg(r).arg(i);
                const QString temp =
                    QStringLiteral("Static/.ulv%1.tmp").arg(quint64(r) << 20 | i, 16, 16, QLatin1Char('0'));
                const QByteArray text = target.toUtf8();
                files.append(
                    {QString::fromLatin1(text.toPercentEncoding("/")), temp, QString(), text.size(), sha256(text)});
                if (n == 1)
                    testenv::writeBytes(p.path(temp), text);
            }
            plantRecord(p, files, QStringLiteral(".ulv%1.commit").arg(quint64(r), 16, 16, QLatin1Char('0')));
        }
    };
    struct Case {
        const char *what;
        int records;
        int files;
        int letters;
        bool carriedOut;
        const char *told;
    };
    const QList<Case> cases{
        {"at the bound", 1000, 1, 0, true, ""},
        {"one past the bound", 1001, 1, 0, false, "записей 1001, больше 1000"},
        {"larger in all than one record may be", 3, 8000, 120, false, "записи вместе больше 16777216 байт"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Project p;
        plant(p, c.records, c.files, c.letters);
        const Project::Files before = p.onDisk();
        Checks checks;
        services().set<WriteFaults>(&checks);
        const FolderRecovery opening = finishInterruptedWrites(p.dir);
        services().set<WriteFaults>(nullptr);
        if (c.carriedOut) {
            EXPECT_TRUE(opening.problems.isEmpty()) << opening.problems.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(opening.completed.size(), c.records);
            EXPECT_TRUE(saveLeftovers(p.dir).isEmpty());
            continue;
        }
        EXPECT_TRUE(opening.damaged);
        EXPECT_EQ(opening.problems.size(), 1);
        EXPECT_TRUE(opening.problems.value(0).contains(QString::fromUtf8(c.told)))
            << opening.problems.value(0).toStdString();
        EXPECT_TRUE(opening.completed.isEmpty() && opening.undone.isEmpty() && opening.removed.isEmpty());
        EXPECT_EQ(checks.count, 0);
        EXPECT_EQ(p.onDisk(), before);
    }
}

namespace {
// Installed as the services' WriteFaults: each look and rename of a save asked of the test.
class LookFaults final : public WriteFaults {
public:
    std::function<int(const QString &)> look;
    std::function<bool(const QString &)> rename;
    bool failWrite(const QString &) override { return false; }
    int failLook(const QString &path) override { return look ? look(path) : 0; }
    bool failRename(const QString &path) override { return rename && rename(path); }
};

// A folder outside p holding files of the names in p's Static, and p's Static exchanged with a
// link to it and back: what a second user of a shared folder does between a save's steps.
struct Outside {
    const Project &p;
    QString dir = testenv::makeTempDir();
    explicit Outside(const Project &project) : p(project)
    {
        for (const char *name : {"Application", "ListOfForms.xml", "Zulu_1", "Zulu_2"})
            testenv::writeBytes(QDir(dir).filePath(QString::fromLatin1(name)), QByteArray("outside ") + name);
        before = onDisk();
    }
    QString real() const { return p.path(QStringLiteral("Static.real")); }
    void exchange() const
    {
        ASSERT_TRUE(QFile::rename(p.path(QStringLiteral("Static")), real()));
        ASSERT_TRUE(QFile::link(dir, p.path(QStringLiteral("Static"))));
    }
    void back() const
    {
        if (!QFileInfo(p.path(QStringLiteral("Static"))).isSymLink())
            return;
        ASSERT_TRUE(QFile::remove(p.path(QStringLiteral("Static"))));
        ASSERT_TRUE(QFile::rename(real(), p.path(QStringLiteral("Static"))));
    }
    // Every name in the folder and its bytes, links as links.
    QMap<QString, QByteArray> onDisk() const
    {
        QMap<QString, QByteArray> files;
        for (const QFileInfo &f :
             QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            files.insert(f.fileName(),
                         f.isSymLink() ? "link " + f.symLinkTarget().toUtf8() : testenv::readBytes(f.filePath()));
        return files;
    }
    QMap<QString, QByteArray> before;
};

// Whether anything at a name of p's files is a link.
QStringList linksAt(const Project &p)
{
    QStringList links;
    for (auto it = p.after.cbegin(); it != p.after.cend(); ++it)
        if (QFileInfo(p.path(it.key())).isSymLink())
            links << it.key();
    return links;
}
} // namespace

// A target that cannot be looked at is neither there nor new: the commit stops before its first
// rename, says why, and leaves every file as it was and no temporary behind. It used to be taken
// for a new file, given no second name and, when a later rename failed, removed as new: the old
// window was lost while the save said the disk had not changed. Static exchanged for a link out
// of the project for an instant is such a look.
TEST(FileTransaction, ATargetThatCannotBeLookedAtStopsTheCommitBeforeAnyRename)
{
    struct Case {
        const char *what;
        std::function<void(LookFaults &, const Outside &)> arrange;
        QString reason;
    };
    const QList<Case> cases{
        {"an I/O error",
         [](LookFaults &f, const Outside &) {
             f.look = [](const QString &path) { return path.endsWith(QLatin1String("Static/Zulu_1")) ? EIO : 0; };
         },
         QString::fromLocal8Bit(std::strerror(EIO))},
        {"Static exchanged for a link out of the project while Zulu_1 is looked at",
         [](LookFaults &f, const Outside &o) {
             f.look = [&o](const QString &path) {
                 if (path.endsWith(QLatin1String("Static/Zulu_1")))
                     o.exchange();
                 else if (path.endsWith(QLatin1String("Static/Zulu_2")))
                     o.back();
                 return 0;
             };
         },
         QStringLiteral("вне папки")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Project p;
        Outside outside(p);
        LookFaults faults;
        c.arrange(faults, outside);
        // A rename after Zulu_1's fails: a commit that took Zulu_1 for new would remove it.
        int renames = 0;
        faults.rename = [&renames](const QString &) { return ++renames == 4; };
        services().set<WriteFaults>(&faults);
        bool committed = true;
        bool unchanged = false;
        QString error;
        {
            FileTransaction t(p.dir);
            p.stage(t);
            committed = t.commit(&error);
            unchanged = t.unchangedOnDisk();
        }
        services().set<WriteFaults>(nullptr);
        outside.back();
        EXPECT_FALSE(committed);
        EXPECT_TRUE(unchanged);
        EXPECT_EQ(renames, 0);
        EXPECT_TRUE(error.contains(QStringLiteral("Не удалось проверить файл")) &&
                    error.contains(QStringLiteral("Zulu_1")) && error.contains(c.reason))
            << error.toStdString();
        EXPECT_EQ(p.state(), "old");
        EXPECT_EQ(saveLeftovers(p.dir), QStringList());
        EXPECT_EQ(outside.onDisk(), outside.before);
    }
}

// A recovery that cannot look at a file of a cut save for an instant, at whichever of its looks,
// never judges the save from it: the record stays, told, and a later opening finishes the save.
// A temporary not seen used to be taken for one gone, and the whole save undone.
TEST(FileTransaction, ARecoveryThatCannotLookAtAFileKeepsTheRecord)
{
    {
        SCOPED_TRACE("no temporary can be looked at");
        Project p;
        killedAtRenameFour(p);
        const Project::Files cut = p.onDisk();
        const QStringList leftovers = saveLeftovers(p.dir);
        LookFaults faults;
        faults.look = [](const QString &path) { return path.endsWith(QLatin1String(".tmp")) ? EIO : 0; };
        services().set<WriteFaults>(&faults);
        const FolderRecovery opening = finishInterruptedWrites(p.dir);
        services().set<WriteFaults>(nullptr);
        ASSERT_EQ(opening.problems.size(), 1);
        EXPECT_TRUE(opening.problems.first().contains(QStringLiteral("Не удалось проверить файл")) &&
                    opening.problems.first().contains(QString::fromLocal8Bit(std::strerror(EIO))))
            << opening.problems.first().toStdString();
        EXPECT_FALSE(opening.damaged);
        EXPECT_TRUE(opening.completed.isEmpty() && opening.undone.isEmpty() && opening.removed.isEmpty());
        EXPECT_EQ(p.onDisk(), cut);
        EXPECT_EQ(saveLeftovers(p.dir), leftovers);
        EXPECT_EQ(finishInterruptedWrites(p.dir).completed.size(), 1);
        EXPECT_EQ(p.state(), "new");
    }
    // One look of the recovery fails, each in turn, until a recovery makes no more looks.
    for (int failing = 1;; ++failing) {
        SCOPED_TRACE(testing::Message() << "look " << failing << " fails");
        Project p;
        killedAtRenameFour(p);
        int looks = 0;
        LookFaults faults;
        faults.look = [&](const QString &) { return ++looks == failing ? EIO : 0; };
        services().set<WriteFaults>(&faults);
        const FolderRecovery opening = finishInterruptedWrites(p.dir);
        services().set<WriteFaults>(nullptr);
        EXPECT_TRUE(opening.undone.isEmpty());
        EXPECT_FALSE(opening.damaged);
        if (!opening.problems.isEmpty())
            EXPECT_TRUE(opening.completed.isEmpty() && saveLeftovers(p.dir).join(' ').contains(".commit"));
        const FolderRecovery later = finishInterruptedWrites(p.dir);
        EXPECT_TRUE(later.problems.isEmpty()) << later.problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(p.state(), "new");
        if (looks < failing)
            break;
        ASSERT_LT(failing, 200);
    }
}

// A save puts in place only the files it wrote: a temporary exchanged for a link out of the
// project between its writing and the commit, or between the commit's check of it and its rename,
// is refused and told, the save is not taken for done, every file is as it was, and nothing
// outside changes. Such a link used to be put in place at the window's name.
TEST(FileTransaction, ASavePutsInPlaceOnlyTheFilesItWrote)
{
    for (const bool atTheRename : {false, true}) {
        SCOPED_TRACE(atTheRename ? "exchanged between the check and the rename" : "exchanged before the commit");
        Project p;
        Outside outside(p);
        const QString stolen = QDir(testenv::makeTempDir()).filePath(QStringLiteral("stolen"));
        const auto exchangeTemporary = [&] {
            QDirIterator it(p.path(QStringLiteral("Static")), {QStringLiteral(".ulv*.tmp")},
                            QDir::Files | QDir::Hidden);
            while (it.hasNext()) {
                const QString temp = it.next();
                if (testenv::readBytes(temp) != "window 1 new")
                    continue;
                ASSERT_TRUE(QFile::rename(temp, stolen));
                ASSERT_TRUE(QFile::link(QDir(outside.dir).filePath(QStringLiteral("Zulu_1")), temp));
                return;
            }
            FAIL() << "no temporary of Zulu_1";
        };
        LookFaults faults;
        bool exchanged = false;
        faults.rename = [&](const QString &path) {
            if (atTheRename && !exchanged && path.endsWith(QLatin1String("Static/Zulu_1"))) {
                exchanged = true;
                exchangeTemporary();
            }
            return false;
        };
        bool committed = true;
        bool unchanged = false;
        QString error;
        {
            FileTransaction t(p.dir);
            p.stage(t);
            if (!atTheRename)
                exchangeTemporary();
            services().set<WriteFaults>(&faults);
            committed = t.commit(&error);
            unchanged = t.unchangedOnDisk();
            services().set<WriteFaults>(nullptr);
        }
        EXPECT_FALSE(committed);
        EXPECT_TRUE(unchanged);
        EXPECT_TRUE(error.contains(QStringLiteral("Zulu_1")) && error.contains(QStringLiteral("подменен")))
            << error.toStdString();
        EXPECT_EQ(linksAt(p), QStringList());
        EXPECT_EQ(p.state(), "old");
        EXPECT_EQ(outside.onDisk(), outside.before);
        EXPECT_EQ(testenv::readBytes(stolen), "window 1 new");
    }
}
