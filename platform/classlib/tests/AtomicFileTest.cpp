#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Services.h"
#include "platform/testing/Files.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
