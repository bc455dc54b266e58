#include "platform/classlib/SettingsStore.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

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
