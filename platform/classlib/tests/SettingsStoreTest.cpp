#include "platform/classlib/SettingsStore.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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

// Several changes make one rewrite; a change to the value already stored makes none, so a start
// and a close that change nothing leave the file alone.
TEST(SettingsStore, RewritesOnlyWhatChangedAndInOneGo)
{
    const QString path = QDir(testenv::makeTempDir()).filePath(QStringLiteral("ZOV/Ulvenor.ini"));
    SettingsStore store(path, true);
    const QString key = QStringLiteral("Software\\ZOV\\Ulvenor\\Projects");
    ASSERT_TRUE(store.apply({{key, QStringLiteral("LastProject_0"), QStringLiteral("/p/a.veskx")},
                             {key, QStringLiteral("LastProject_1"), QStringLiteral("/p/b.veskx")},
                             {key, QStringLiteral("LastProject_2"), std::nullopt}}));
    EXPECT_EQ(store.valueNames(key), (QStringList{QStringLiteral("LastProject_0"), QStringLiteral("LastProject_1")}));
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    ASSERT_TRUE(store.writeString(key, QStringLiteral("lastproject_0"), QStringLiteral("/p/a.veskx")));
    ASSERT_TRUE(store.removeValue(key, QStringLiteral("LastProject_3")));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino); // every write replaces the file, so the same one was not written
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
