#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Services.h"
#include "platform/testing/Files.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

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

// A folder put at a window's name after the files were staged: the commit stops before any
// file is replaced.
TEST(FileTransaction, ATargetThatCannotBeReplacedStopsTheCommitBeforeAnyRename)
{
    Project p;
    FileTransaction t(p.dir);
    p.stage(t);
    ASSERT_TRUE(QFile::remove(p.path(QStringLiteral("Static/Zulu_1"))));
    ASSERT_TRUE(QDir().mkpath(p.path(QStringLiteral("Static/Zulu_1"))));
    QString error;
    EXPECT_FALSE(t.commit(&error));
    EXPECT_TRUE(t.unchangedOnDisk());
    EXPECT_TRUE(error.contains(QStringLiteral("Zulu_1: это папка"))) << error.toStdString();
    Project::Files expected = p.before;
    expected.remove(QStringLiteral("Static/Zulu_1"));
    EXPECT_EQ(p.onDisk(), expected);
}

// Starts the helper program that commits p's new files in a process of its own and kills
// itself at rename killAt (a number past the last lets it finish).
static void commitInAChild(const Project &p, int killAt, QProcess &child)
{
    QStringList args{QStringLiteral("commit"), p.dir, QString::number(killAt)};
    for (auto it = p.after.cbegin(); it != p.after.cend(); ++it)
        args << it.key() + QLatin1Char('=') + QString::fromUtf8(it.value());
    for (const QString &f : p.last)
        args << QStringLiteral("--last") << f;
    child.start(QStringLiteral(ULV_COMMIT_HELPER), args);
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
