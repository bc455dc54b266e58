#include "platform/classlib/SettingsStore.h"
#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Services.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace classlib;

TEST(SettingsStore, UserStoreLivesUnderXdgConfigHome)
{
    EXPECT_EQ(SettingsStore::userFilePath(),
              qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/ZOV/Ulvenor.ini"));
    EXPECT_EQ(SettingsStore::machineFilePath(),
              qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':')).first() +
                  QStringLiteral("/ZOV/Ulvenor.ini"));
}

TEST(SettingsStore, WritesReadBackIgnoringLetterCase)
{
    const QString path = QDir(testenv::makeTempDir()).filePath(QStringLiteral("ZOV/Ulvenor.ini"));
    SettingsStore store(path, true);
    const QString key = QStringLiteral("Software\\ZOV\\Ulvenor\\Projects");
    ASSERT_TRUE(store.writeString(key, QStringLiteral("LastProject_0"), QStringLiteral("/home/оператор/Проект.veskx")));
    ASSERT_TRUE(store.writeInt(key, QStringLiteral("Count"), 3));
    // A second writer with another spelling updates the same value.
    ASSERT_TRUE(store.writeString(QStringLiteral("SOFTWARE\\zov\\ulvenor\\projects"), QStringLiteral("count"),
                                  QStringLiteral("4")));

    SettingsStore reader(path, false);
    EXPECT_EQ(reader.readString(QStringLiteral("software/zov/ulvenor/PROJECTS"), QStringLiteral("lastproject_0")),
              QStringLiteral("/home/оператор/Проект.veskx"));
    EXPECT_EQ(reader.readInt(key, QStringLiteral("Count")), 4);
    EXPECT_EQ(reader.valueNames(key), (QStringList{QStringLiteral("Count"), QStringLiteral("LastProject_0")}));
    EXPECT_EQ(reader.subKeys(QStringLiteral("Software\\ZOV")), QStringList{QStringLiteral("Ulvenor")});
    EXPECT_EQ(reader.readInt(key, QStringLiteral("LastProject_0"), -1), -1); // not an integer
    EXPECT_EQ(reader.readString(key, QStringLiteral("Missing"), QStringLiteral("d")), QStringLiteral("d"));
    ASSERT_TRUE(store.removeValue(key, QStringLiteral("COUNT")));
    EXPECT_FALSE(reader.contains(key, QStringLiteral("Count")));
}

TEST(SettingsStore, MachineStoreIsReadOnlyForTheProgram)
{
    SettingsStore installer = SettingsStore::machine(true);
    ASSERT_TRUE(installer.writeString(QStringLiteral("SOFTWARE\\ZOV\\Fennik3"), QStringLiteral("RootDir"),
                                      QStringLiteral("/opt/zov")));
    SettingsStore machine = SettingsStore::machine();
    EXPECT_EQ(machine.readString(QStringLiteral("SOFTWARE\\ZOV\\Fennik3"), QStringLiteral("RootDir")),
              QStringLiteral("/opt/zov"));
    QString error;
    EXPECT_FALSE(machine.writeString(QStringLiteral("SOFTWARE\\ZOV\\Fennik3"), QStringLiteral("RootDir"),
                                     QStringLiteral("/tmp"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(machine.readString(QStringLiteral("SOFTWARE\\ZOV\\Fennik3"), QStringLiteral("RootDir")),
              QStringLiteral("/opt/zov"));
    QFile::remove(SettingsStore::machineFilePath());
}

TEST(SettingsStore, MissingFileReadsAsEmpty)
{
    SettingsStore store(QDir(testenv::makeTempDir()).filePath(QStringLiteral("none.ini")), false);
    EXPECT_FALSE(store.contains(QStringLiteral("A"), QStringLiteral("B")));
    EXPECT_EQ(store.readInt(QStringLiteral("A"), QStringLiteral("B"), 9), 9);
    EXPECT_TRUE(store.valueNames(QStringLiteral("A")).isEmpty());
}

// Files QSettings wrote (the stores' earlier writer) read the same, and what the store writes
// reads the same through QSettings: texts with the characters its INI format escapes, key
// parts that need %-escapes, and a value at the top level.
TEST(SettingsStore, ReadsAndWritesTheIniFormatOfQSettings)
{
    const QString dir = testenv::makeTempDir();
    const QList<std::pair<QString, QString>> values{
        {QStringLiteral("Software/ZOV/Ulvenor/Projects/LastProject_0"), QStringLiteral("/home/оператор/Проект.veskx")},
        {QStringLiteral("Software/ZOV/Ulvenor/SavedView/Layout"), QStringLiteral("a=b; c,d \"q\" \\back\\ \t\n")},
        {QStringLiteral("Software/ZOV/Components/Fennik3/Width"), QStringLiteral("  1435  ")},
        {QStringLiteral("Software/ZOV/Ключ с пробелом/Имя"), QStringLiteral("@at")},
        {QStringLiteral("General/Word"), QStringLiteral("")},
        {QStringLiteral("Top"), QStringLiteral("x")},
    };
    const QString byQt = QDir(dir).filePath(QStringLiteral("qt.ini"));
    {
        QSettings qt(byQt, QSettings::IniFormat);
        for (const auto &[key, value] : values)
            qt.setValue(key, value);
    }
    const QString byStore = QDir(dir).filePath(QStringLiteral("store.ini"));
    SettingsStore store(byStore, true);
    SettingsStore qtStore(byQt, false);
    for (const auto &[key, value] : values) {
        SCOPED_TRACE(key.toStdString());
        const QString folder = key.section(QLatin1Char('/'), 0, -2);
        const QString name = key.section(QLatin1Char('/'), -1);
        EXPECT_EQ(qtStore.readString(folder, name, QStringLiteral("<none>")), value);
        ASSERT_TRUE(store.writeString(folder, name, value));
    }
    QSettings qt(byStore, QSettings::IniFormat);
    for (const auto &[key, value] : values)
        EXPECT_EQ(qt.value(key).toString(), value) << key.toStdString();
    EXPECT_EQ(
        store.subKeys(QStringLiteral("software\\zov")),
        (QStringList{QStringLiteral("Components"), QStringLiteral("Ulvenor"), QStringLiteral("Ключ с пробелом")}));
    // A hand-written line as the demo's set-up writes it.
    testenv::writeBytes(byStore, "[Software]\nZOV\\Ulvenor\\Projects\\LastProject_0=/a/b c.veskx ; comment\n");
    EXPECT_EQ(store.readString(QStringLiteral("Software\\ZOV\\Ulvenor\\Projects"), QStringLiteral("LastProject_0")),
              QStringLiteral("/a/b c.veskx"));
}

namespace {
// Counts the atomic writes, failing none.
class CountedWrites final : public WriteFaults {
public:
    int count = 0;
    bool failWrite(const QString &) override
    {
        ++count;
        return false;
    }
};
} // namespace

// Several changes make one rewrite; a change to the value already stored makes none, so a start
// and a close that change nothing leave the file alone.
TEST(SettingsStore, RewritesOnlyWhatChangedAndInOneGo)
{
    CountedWrites writes;
    services().set<WriteFaults>(&writes);
    const QString path = QDir(testenv::makeTempDir()).filePath(QStringLiteral("ZOV/Ulvenor.ini"));
    SettingsStore store(path, true);
    const QString key = QStringLiteral("Software\\ZOV\\Ulvenor\\Projects");
    ASSERT_TRUE(store.apply({{key, QStringLiteral("LastProject_0"), QStringLiteral("/p/a.veskx")},
                             {key, QStringLiteral("LastProject_1"), QStringLiteral("/p/b.veskx")},
                             {key, QStringLiteral("LastProject_2"), std::nullopt}}));
    EXPECT_EQ(writes.count, 1);
    EXPECT_EQ(store.valueNames(key), (QStringList{QStringLiteral("LastProject_0"), QStringLiteral("LastProject_1")}));
    ASSERT_TRUE(store.writeString(key, QStringLiteral("lastproject_0"), QStringLiteral("/p/a.veskx")));
    ASSERT_TRUE(store.removeValue(key, QStringLiteral("LastProject_3")));
    EXPECT_EQ(writes.count, 1);
    ASSERT_TRUE(store.writeString(key, QStringLiteral("LastProject_1"), QStringLiteral("/p/c.veskx")));
    EXPECT_EQ(writes.count, 2);
    services().set<WriteFaults>(nullptr);
}

// A recent project in a folder named with a character outside the Basic Multilingual Plane
// reads back as it was written, and so does such a value that a later write did not touch.
TEST(SettingsStore, CharactersOutsideTheBasicPlaneReadBackAsWritten)
{
    const QString path = QDir(testenv::makeTempDir()).filePath(QStringLiteral("Ulvenor.ini"));
    const QString key = QStringLiteral("Software\\ZOV\\Ulvenor\\Projects");
    const QString project = QStringLiteral("/home/оператор/📁 Проекты/Demo.veskx");
    SettingsStore store(path, true);
    ASSERT_TRUE(store.writeString(key, QStringLiteral("LastProject_0"), project));
    EXPECT_TRUE(testenv::readBytes(path).contains(project.toUtf8())) << testenv::readBytes(path).toStdString();
    EXPECT_EQ(store.readString(key, QStringLiteral("LastProject_0")), project);
    EXPECT_EQ(QSettings(path, QSettings::IniFormat)
                  .value(QStringLiteral("Software/ZOV/Ulvenor/Projects/LastProject_0"))
                  .toString(),
              project);

    testenv::writeBytes(path,
                        "[Software]\nZOV\\Ulvenor\\Projects\\LastProject_1=/home/\xF0\x9F\x93\x81 \xD0\x9F/A.veskx\n");
    ASSERT_TRUE(store.writeString(key, QStringLiteral("LastProject_0"), QStringLiteral("/p/b.veskx")));
    EXPECT_EQ(store.readString(key, QStringLiteral("LastProject_1")), QStringLiteral("/home/📁 П/A.veskx"));
}

namespace {
struct StoredValue {
    QString path, name, value;
};

void collect(const SettingsStore &store, const QString &path, QList<StoredValue> &out)
{
    for (const QString &name : store.valueNames(path))
        out.append({path, name, store.readString(path, name)});
    for (const QString &sub : store.subKeys(path))
        collect(store, path.isEmpty() ? sub : path + QLatin1Char('/') + sub, out);
}

QList<StoredValue> everyValue(const SettingsStore &store)
{
    QList<StoredValue> out;
    collect(store, QString(), out);
    return out;
}
} // namespace

// A file edited by hand keeps what the store does not read (comments, lines without "=", bytes
// that are not UTF-8, its line ends) through a write, which changes only the lines of the values
// it changes; every value read before the write reads the same after it.
TEST(SettingsStore, AWriteChangesOnlyTheLinesOfItsValues)
{
    const QString path = QDir(testenv::makeTempDir()).filePath(QStringLiteral("Ulvenor.ini"));
    SettingsStore store(path, true);
    struct Row {
        QByteArray file;
        QString keyPath, name, value; // the write; an empty value removes
        QByteArray expected;
    };
    const Row rows[] = {
        // A changed value keeps its place, its key's spelling and the line end; the rest is untouched.
        {"; made by hand\r\n[Software]\r\nZOV\\A=1 ; why\r\nbroken line\r\nZOV\\B=\xFF\xFE\r\n\r\n# end",
         "software\\zov", "a", "2",
         "; made by hand\r\n[Software]\r\nZOV\\A=2\r\nbroken line\r\nZOV\\B=\xFF\xFE\r\n\r\n# end"},
        // The last line of a key gives its value and is the one changed; a removal takes every line.
        {"[S]\nk=1\nk=2\nj=3\n", "S", "K", "4", "[S]\nk=1\nk=4\nj=3\n"},
        {"[S]\nk=1\nj=3\nk=2\n", "S", "k", "", "[S]\nj=3\n"},
        // A new value goes after the last value of its section, before what ends the section.
        {"[S]\na=1\n; about T\n\n[T]\nb=2\n[S]\nc=3\n\n; tail", "S", "d", "4",
         "[S]\na=1\n; about T\n\n[T]\nb=2\n[S]\nc=3\nd=4\n\n; tail"},
        {"top=1", "", "next", "2", "top=1\nnext=2\n"},
        {"[S]\na=1", "New\\Key", "v", "x y", "[S]\na=1\n\n[New]\nKey\\v=x y\n"},
        // A value that needs escapes or quotes gets them; an empty file gets its first section.
        {"", "", "General", " a;b ", "[General]\nGeneral=\" a;b \"\n"},
        // A changed value keeps the blanks around its "=".
        {"\xEF\xBB\xBF[S]\n  x = 1  \n", "S", "x", "@z", "\xEF\xBB\xBF[S]\n  x = @@z\n"},
        {"[S]\r\nKey = 1\r\nk =\t1\n", "S", "k", "2", "[S]\r\nKey = 1\r\nk =\t2\n"},
        // New lines end as the file's lines do.
        {"\xEF\xBB\xBF[S]\r\nKey = 1\r\n", "S", "b", "2", "\xEF\xBB\xBF[S]\r\nKey = 1\r\nb=2\r\n"},
        {"[S]\r\na=1\r\n", "New", "v", "x", "[S]\r\na=1\r\n\r\n[New]\r\nv=x\r\n"},
        {"[S]\r\na=1", "S", "b", "2", "[S]\r\na=1\r\nb=2\r\n"},
        {"[S]\r\na=1", "T", "b", "2", "[S]\r\na=1\r\n\r\n[T]\r\nb=2\r\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.file.toStdString());
        testenv::writeBytes(path, r.file);
        const QList<StoredValue> before = everyValue(store);
        const bool done =
            r.value.isEmpty() ? store.removeValue(r.keyPath, r.name) : store.writeString(r.keyPath, r.name, r.value);
        ASSERT_TRUE(done);
        EXPECT_EQ(testenv::readBytes(path).toStdString(), r.expected.toStdString());
        EXPECT_EQ(store.readString(r.keyPath, r.name, QStringLiteral("<none>")),
                  r.value.isEmpty() ? QStringLiteral("<none>") : r.value);
        const QString written = QString(r.keyPath).replace(QLatin1Char('\\'), QLatin1Char('/'));
        for (const StoredValue &v : before) {
            if (v.path.compare(written, Qt::CaseInsensitive) != 0 || v.name.compare(r.name, Qt::CaseInsensitive) != 0)
                EXPECT_EQ(store.readString(v.path, v.name, QStringLiteral("<none>")), v.value) << v.name.toStdString();
        }
    }
    QString error;
    EXPECT_FALSE(store.writeString(QStringLiteral("S"), QString(), QStringLiteral("x"), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Не удалось записать настройки в "))) << error.toStdString();
}

// Reads take the parsed file until it changes, however it changes: in place with the same
// size, or replaced by a write of the store.
TEST(SettingsStore, ReadsParseTheFileOnlyWhenItChanged)
{
    const QString path = QDir(testenv::makeTempDir()).filePath(QStringLiteral("Ulvenor.ini"));
    SettingsStore store(path, true);
    testenv::writeBytes(path, "[S]\na=1\n");
    const qint64 parses = SettingsStore::parseCount();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(store.readInt(QStringLiteral("S"), QStringLiteral("a")), 1);
    EXPECT_EQ(SettingsStore::parseCount(), parses + 1);
    testenv::writeBytes(path, "[S]\na=2\n"); // same size, at once
    EXPECT_EQ(store.readInt(QStringLiteral("S"), QStringLiteral("a")), 2);
    EXPECT_EQ(SettingsStore(path, false).readInt(QStringLiteral("S"), QStringLiteral("a")), 2);
    EXPECT_EQ(SettingsStore::parseCount(), parses + 2);
    ASSERT_TRUE(store.writeInt(QStringLiteral("S"), QStringLiteral("a"), 3));
    EXPECT_EQ(store.readInt(QStringLiteral("S"), QStringLiteral("a")), 3);
    EXPECT_EQ(store.readInt(QStringLiteral("S"), QStringLiteral("b"), 7), 7);
    EXPECT_EQ(SettingsStore::parseCount(), parses + 3);
    QFile::remove(path);
    EXPECT_EQ(store.readInt(QStringLiteral("S"), QStringLiteral("a"), 9), 9);
}

// An unusable store (a FIFO, a folder, a file that cannot be read) is named with its reason,
// read as empty without waiting, and never overwritten; a write that fails keeps the old file.
TEST(SettingsStore, AnUnusableStoreIsNamedAndKept)
{
    const QString dir = testenv::makeTempDir();
    const QString key = QStringLiteral("Software\\ZOV\\Ulvenor\\Projects");
    const QString fifo = QDir(dir).filePath(QStringLiteral("fifo/Ulvenor.ini"));
    QDir().mkpath(QFileInfo(fifo).absolutePath());
    testenv::makeFifo(fifo);
    SettingsStore store(fifo, true);
    QString problem;
    QString value = QStringLiteral("kept");
    EXPECT_TRUE(testenv::returnsWithoutBlocking(fifo, [&] {
        problem = store.readProblem();
        store.readString(key, QStringLiteral("LastProject_0"), value);
    }));
    EXPECT_TRUE(problem.startsWith(QStringLiteral("Не удалось прочитать настройки из ") + fifo))
        << problem.toStdString();
    EXPECT_TRUE(problem.contains(QStringLiteral("не обычный файл"))) << problem.toStdString();
    EXPECT_EQ(value, QStringLiteral("kept"));
    QString error;
    EXPECT_FALSE(store.writeString(key, QStringLiteral("LastProject_0"), QStringLiteral("/p"), &error));
    EXPECT_EQ(error, problem);
    EXPECT_FALSE(QFileInfo(fifo).isFile());

    const QString locked = QDir(dir).filePath(QStringLiteral("locked.ini"));
    testenv::writeBytes(locked, "[Software]\nA=1\n");
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    if (::geteuid() != 0) {
        EXPECT_TRUE(SettingsStore(locked, true).readProblem().contains(QStringLiteral("Permission denied")));
        EXPECT_FALSE(SettingsStore(locked, true)
                         .writeString(QStringLiteral("Software"), QStringLiteral("B"), QStringLiteral("2")));
    }
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_TRUE(SettingsStore(locked, true).readProblem().isEmpty());

    const QByteArray before = testenv::readBytes(locked);
    bool written = true;
    {
        const testenv::FileSizeLimit limit(4);
        written = SettingsStore(locked, true)
                      .writeString(QStringLiteral("Software"), QStringLiteral("B"), QStringLiteral("2"), &error);
    }
    EXPECT_FALSE(written);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Не удалось записать настройки в ") + locked)) << error.toStdString();
    EXPECT_TRUE(error.endsWith(QStringLiteral("File too large"))) << error.toStdString();
    EXPECT_EQ(testenv::readBytes(locked), before);
}

// Programs writing one store at the same time (the editor, Work mode, the editor's test run)
// keep each other's values: each write waits its turn and changes the file as it is on disk.
TEST(SettingsStore, ProgramsWritingOneStoreAtOnceKeepEachOthersValues)
{
    const QString path = QDir(testenv::makeTempDir()).filePath(QStringLiteral("ZOV/Ulvenor.ini"));
    const QString key = QStringLiteral("Software\\ZOV\\Ulvenor\\Probe");
    testenv::writeBytes(path, "; by hand\n[Software]\nZOV\\Ulvenor\\Projects\\LastProject_0=/p/a.veskx\n");
    constexpr int kWriters = 3;
    constexpr int kWrites = 100;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int w = 0; w < kWriters; ++w) {
        auto &p = writers.emplace_back(std::make_unique<QProcess>());
        p->start(QStringLiteral(ULV_SETTINGS_WRITER),
                 {path, key, QStringLiteral("w%1_").arg(w), QString::number(kWrites)});
    }
    for (int w = 0; w < kWriters; ++w) {
        QProcess &p = *writers[w];
        ASSERT_TRUE(p.waitForFinished(120000)) << w;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << w;
        EXPECT_EQ(p.exitCode(), 0) << w << ": " << p.readAllStandardError().toStdString();
    }
    SettingsStore store(path, false);
    int lost = 0;
    for (int w = 0; w < kWriters; ++w)
        for (int n = 0; n < kWrites; ++n)
            lost += store.readInt(key, QStringLiteral("w%1_%2").arg(w).arg(n), -1) != n;
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(store.readString(QStringLiteral("Software\\ZOV\\Ulvenor\\Projects"), QStringLiteral("LastProject_0")),
              QStringLiteral("/p/a.veskx"));
    EXPECT_TRUE(testenv::readBytes(path).startsWith("; by hand\n"));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".lock")));
}

// A change made from what is stored (the recent list moves its entries down) is made from the
// file as it is under the lock: programs counting in one value at once miss none of the counts.
TEST(SettingsStore, ChangesMadeFromWhatIsStoredMissNoneOfAnotherProgramsChanges)
{
    const QString path = QDir(testenv::makeTempDir()).filePath(QStringLiteral("ZOV/Ulvenor.ini"));
    const QString key = QStringLiteral("Software\\ZOV\\Ulvenor\\Probe");
    constexpr int kWriters = 3;
    constexpr int kWrites = 100;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int w = 0; w < kWriters; ++w) {
        auto &p = writers.emplace_back(std::make_unique<QProcess>());
        p->start(QStringLiteral(ULV_SETTINGS_WRITER),
                 {path, key, QStringLiteral("Count"), QString::number(kWrites), QStringLiteral("add")});
    }
    for (int w = 0; w < kWriters; ++w) {
        QProcess &p = *writers[w];
        ASSERT_TRUE(p.waitForFinished(120000)) << w;
        EXPECT_EQ(p.exitCode(), 0) << w << ": " << p.readAllStandardError().toStdString();
    }
    EXPECT_EQ(SettingsStore(path, false).readInt(key, QStringLiteral("Count")), kWriters * kWrites);
}

// A write that does not get its turn in time fails, names the lock and leaves the file as it
// was; so does one whose lock file cannot be made. A write that changes nothing needs no turn.
TEST(SettingsStore, AWriteWithoutItsTurnFailsAndSaysWhy)
{
    services().state<SettingsLockWait>().ms = 0;
    const QString dir = testenv::makeTempDir();
    const QString path = QDir(dir).filePath(QStringLiteral("Ulvenor.ini"));
    const QString lockPath = path + QStringLiteral(".lock");
    const QString failed =
        QStringLiteral("Не удалось записать настройки в %1: файл блокировки %2: ").arg(path, lockPath);
    testenv::writeBytes(path, "[S]\na=1\n");
    SettingsStore store(path, true);
    QString error;
    {
        // Another program's turn.
        const int held = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        EXPECT_FALSE(store.writeInt(QStringLiteral("S"), QStringLiteral("b"), 2, &error));
        EXPECT_EQ(error, failed + QStringLiteral("его держит другая программа"));
        EXPECT_EQ(testenv::readBytes(path), QByteArray("[S]\na=1\n"));
        EXPECT_TRUE(store.writeInt(QStringLiteral("S"), QStringLiteral("a"), 1));
        ::close(held);
    }
    ASSERT_TRUE(store.writeInt(QStringLiteral("S"), QStringLiteral("b"), 2, &error)) << error.toStdString();
    EXPECT_EQ(testenv::readBytes(path), QByteArray("[S]\na=1\nb=2\n"));
    EXPECT_FALSE(QFileInfo::exists(lockPath));

    struct Row {
        const char *what;
        std::function<void()> make;
        QString reason;
    };
    const Row rows[] = {
        {"a folder", [&] { QDir().mkpath(lockPath); }, QStringLiteral("Is a directory")},
        {"a FIFO", [&] { testenv::makeFifo(lockPath); }, QStringLiteral("это не обычный файл")},
        {"a link", [&] { QFile::link(path, lockPath); }, QStringLiteral("это символическая ссылка")},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        r.make();
        EXPECT_FALSE(store.writeInt(QStringLiteral("S"), QStringLiteral("c"), 3, &error));
        EXPECT_EQ(error, failed + r.reason);
        EXPECT_EQ(testenv::readBytes(path), QByteArray("[S]\na=1\nb=2\n"));
        QDir().rmdir(lockPath);
        QFile::remove(lockPath);
    }
}

// A writer killed during its write leaves its temporary beside the store; the next write
// removes it. A temporary whose writer is at work (it holds its flock), a file of another
// name, and every temporary of a folder with a commit record in it stay.
TEST(SettingsStore, AKilledWritersTemporaryGoesAtTheNextWrite)
{
    const QString dir = testenv::makeTempDir();
    const QString path = QDir(dir).filePath(QStringLiteral("Ulvenor.ini"));
    const QString left = QDir(dir).filePath(QStringLiteral(".ulv0123456789abcdef.tmp"));
    const QString inFlight = QDir(dir).filePath(QStringLiteral(".ulv1111111111111111.tmp"));
    const QString other = QDir(dir).filePath(QStringLiteral(".ulv-not-ours.tmp"));
    for (const QString &f : {left, inFlight, other})
        testenv::writeBytes(f, "[S]\nhalf");
    SettingsStore store(path, true);
    {
        const int held = ::open(QFile::encodeName(inFlight).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        ASSERT_TRUE(store.writeInt(QStringLiteral("S"), QStringLiteral("a"), 1));
        ::close(held);
    }
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_TRUE(QFileInfo::exists(inFlight));
    EXPECT_TRUE(QFileInfo::exists(other));

    const QString record = QDir(dir).filePath(QStringLiteral(".ulv2222222222222222.commit"));
    testenv::writeBytes(record, "ulvenor-commit 1\n");
    testenv::writeBytes(left, "[S]\nhalf");
    ASSERT_TRUE(store.writeInt(QStringLiteral("S"), QStringLiteral("a"), 2));
    EXPECT_TRUE(QFileInfo::exists(left));
    EXPECT_TRUE(QFileInfo::exists(inFlight));
}
