#include "ShellHelpersFakes.h"
#include "platform/testing/Files.h"

#include "shell/Settings.h"
#include "shell/SettingsXml.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/SystemFile.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <unistd.h>

using classlib::Variant;

namespace {

const QString kData = QStringLiteral(ULV_TEST_DATA "/settings");

using testenv::readBytes;
using testenv::writeBytes;

// The engine's options, with every change it is asked to make.
class RecordingSvgOptions : public SvgGlobalOptionsPort {
public:
    bool GetOptionGlobal(int option) const override { return values.value(option); }
    void SetOptionGlobal(int option, bool value) override
    {
        values.insert(option, value);
        sets << QStringLiteral("%1=%2").arg(option).arg(value);
    }
    QHash<int, bool> values;
    QStringList sets;
};

} // namespace

class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        classlib::services().set<SvgGlobalOptionsPort>(&engine);
        dir = testenv::makeTempDir();
        file = dir + QStringLiteral("/Settings.xml");
    }
    void TearDown() override { classlib::services().set<SvgGlobalOptionsPort>(nullptr); }

    // A settings object with a value other than the creation value in every field.
    void changeEverything(TSettingsControl &s)
    {
        s.SetUseOPCServer(true);
        s.SetRunExternApps(true);
        s.SetFileNamesCompatibility(true);
        s.SetOPCServerName(QStringLiteral("scada"));
        s.SetWorkModeLocal(1);
        s.SetMainWindowPanelVisible(false);
        s.SetMainWindowDisableClose(true);
        s.SetMainWindowDisableMinimize(true);
        s.SetMainWindowDisableMaximize(true);
        s.SetBlurEnabled(true);
        s.SetFontAntialias(false);
        s.SetSyncEnabled(true);
        s.SetSyncSubfolders(true);
        s.SetPathToLocalDir(QStringLiteral("/l"));
        s.SetPathToRemoteDir(QStringLiteral("/r"));
        s.SetLocalDirMode(1);
        s.SetRemoteDirMode(1);
        s.SetSyncPeriod(QStringLiteral("01:00:00"));
        s.SetFileFilterMask(QStringLiteral("*.svg"));
    }

    RecordingSvgOptions engine;
    QString dir;
    QString file;
};

TEST_F(Settings, NewObjectSavesItsCreationValuesInFileOrder)
{
    TSettingsControl s;
    EXPECT_EQ(engine.sets, (QStringList{QStringLiteral("1=0"), QStringLiteral("3=1")}));
    s.Save(file);
    EXPECT_EQ(readBytes(file), readBytes(kData + QStringLiteral("/creation.golden.xml")));
    EXPECT_EQ(s.IsWorkModeLocal(), 0); // "0" is not local
}

TEST_F(Settings, SetDefaultsGivesTheClosedProjectValues)
{
    TSettingsControl s;
    changeEverything(s);
    s.SetDefaults();
    s.Save(file);
    EXPECT_EQ(readBytes(file), readBytes(kData + QStringLiteral("/defaults.golden.xml")));
    EXPECT_EQ(s.GetWorkModeTagState(), QStringLiteral("distance"));
}

TEST_F(Settings, LoadAcceptsEveryBooleanSpellingAndKeepsOldValuesForTheRest)
{
    TSettingsControl s;
    s.SetFileNamesCompatibility(true);
    s.SetSyncSubfolders(true);
    s.Load(kData + QStringLiteral("/tolerant.xml"));
    EXPECT_TRUE(testenv::recorder().records().isEmpty());

    const TSettingsControlPrivate &v = s.values();
    EXPECT_TRUE(v.Common.UseOPCServer);                              // "TRUE"
    EXPECT_EQ(v.Common.OPCServerName, QStringLiteral("сервер-АСУ")); // read in the file's encoding
    EXPECT_EQ(v.Common.WorkModeTagState, QStringLiteral("Local"));
    EXPECT_EQ(s.IsWorkModeLocal(), 0);                // letter case counts
    EXPECT_TRUE(v.Common.RunExternApps);              // "1"
    EXPECT_TRUE(v.Common.FileNamesCompatibility);     // "yes": unchanged
    EXPECT_FALSE(v.Common.MainWindowPanelVisible);    // "0"
    EXPECT_TRUE(v.Common.MainWindowDisableClose);     // "-1"
    EXPECT_FALSE(v.Common.MainWindowDisableMinimize); // "False"
    EXPECT_TRUE(v.Common.MainWindowDisableMaximize);  // "tRuE"
    EXPECT_TRUE(s.GetBlurEnabled());                  // "2"
    EXPECT_TRUE(engine.values.value(SvgGlobalOptionsPort::Blur));
    EXPECT_FALSE(s.GetFontAntialias());
    EXPECT_TRUE(v.Sync.Enabled);
    // Both local flags are stored as read, not reconciled.
    EXPECT_TRUE(v.Sync.LocalDirFromProject);
    EXPECT_TRUE(v.Sync.LocalDirSpecifiedManually);
    EXPECT_EQ(s.GetLocalDirMode(), 0);
    EXPECT_EQ(s.GetRemoteDirMode(), 1);
    EXPECT_EQ(v.Sync.PathToLocalDir, QStringLiteral("/data/Местная"));
    EXPECT_EQ(v.Sync.PathToRemoteDir, QStringLiteral("\\\\host\\share"));
    EXPECT_TRUE(v.Sync.SyncSubfolders); // "maybe": unchanged
    EXPECT_EQ(v.Sync.SyncPeriod, QStringLiteral("00:10:00"));
    EXPECT_EQ(v.Sync.FileFilterMask, QStringLiteral(" *.svg ")); // blanks kept

    // Written back in the file's attribute order, UTF-8, Booleans spelled out.
    s.Save(file);
    EXPECT_EQ(readBytes(file), readBytes(kData + QStringLiteral("/tolerant.golden.xml")));
}

TEST_F(Settings, EmptyRootLeavesBooleansPeriodAndMaskButEmptiesTexts)
{
    TSettingsControl s;
    changeEverything(s);
    s.Load(kData + QStringLiteral("/empty-root.xml"));
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
    // Every value of changeEverything() but OPCServerName, WorkModeTagState and the paths.
    s.Save(file);
    EXPECT_EQ(readBytes(file), readBytes(kData + QStringLiteral("/empty-root.golden.xml")));
}

TEST_F(Settings, PeriodAndMaskTakeOnlyUsableValues)
{
    struct Case {
        QString attribute;
        QString text;
        std::function<QString(const TSettingsControl &)> field;
        QString expected;
    };
    const auto period = [](const TSettingsControl &s) { return s.GetSyncPeriod(); };
    const auto mask = [](const TSettingsControl &s) { return s.GetFileFilterMask(); };
    const Case cases[] = {
        {QStringLiteral("SyncPeriod"), QStringLiteral("00:10:00"), period, QStringLiteral("00:10:00")},
        {QStringLiteral("SyncPeriod"), QStringLiteral("10 minutes"), period, QStringLiteral("00:05:00")},
        {QStringLiteral("SyncPeriod"), QString(), period, QStringLiteral("00:05:00")},
        {QStringLiteral("FileFilterMask"), QStringLiteral("   "), mask, QStringLiteral("*")},
        {QStringLiteral("FileFilterMask"), QStringLiteral(" a b "), mask, QStringLiteral(" a b ")},
    };
    for (const Case &c : cases) {
        TSettingsControl s;
        writeBytes(file, QStringLiteral("<Settings><Synchronization><SyncDirs %1=\"%2\"/></Synchronization></Settings>")
                             .arg(c.attribute, c.text)
                             .toUtf8());
        s.Load(file);
        EXPECT_EQ(c.field(s), c.expected) << c.attribute.toStdString() << " " << c.text.toStdString();
    }
}

TEST_F(Settings, ModeSettersIgnoreUnknownModes)
{
    TSettingsControl s;
    s.SetWorkModeLocal(1);
    s.SetWorkModeLocal(2);
    EXPECT_EQ(s.GetWorkModeTagState(), QStringLiteral("local"));
    EXPECT_EQ(s.IsWorkModeLocal(), 1);
    s.SetLocalDirMode(1);
    s.SetLocalDirMode(-1);
    EXPECT_EQ(s.GetLocalDirMode(), 1);
    EXPECT_FALSE(s.GetLocalDirFromProject());
    s.SetRemoteDirMode(1);
    s.SetRemoteDirMode(0);
    EXPECT_EQ(s.GetRemoteDirMode(), 0);
    EXPECT_TRUE(s.GetRemoteDirFromModel());
    EXPECT_FALSE(s.GetRemoteDirSpecifiedManually());
}

TEST_F(Settings, EngineOptionsChangeOnlyWhenTheValueDiffers)
{
    TSettingsControl s;
    engine.sets.clear();
    s.SetBlurEnabled(false);
    s.SetFontAntialias(true);
    EXPECT_TRUE(engine.sets.isEmpty());
    s.SetBlurEnabled(true);
    s.SetBlurEnabled(true);
    s.SetFontAntialias(false);
    EXPECT_EQ(engine.sets, (QStringList{QStringLiteral("1=1"), QStringLiteral("3=0")}));
    // The antialias value has no copy of its own: it is the engine's.
    engine.values.insert(SvgGlobalOptionsPort::FontAntialias, true);
    EXPECT_TRUE(s.GetFontAntialias());
}

TEST_F(Settings, MissingFileIsCreatedSilently)
{
    TSettingsControl s;
    s.Load(file);
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
    EXPECT_EQ(readBytes(file), readBytes(kData + QStringLiteral("/creation.golden.xml")));
}

TEST_F(Settings, MalformedFileIsReportedOnceKeptAndReplaced)
{
    const QByteArray broken = readBytes(kData + QStringLiteral("/malformed.xml"));
    for (const QByteArray &bytes : {broken, QByteArray("<Config SingleTable=\"true\"/>")}) {
        testenv::recorder().clear();
        writeBytes(file, bytes);
        QFile::remove(file + QStringLiteral(".bad"));
        TSettingsControl s;
        s.Load(file);
        s.Load(file); // the second read finds the replaced file
        ASSERT_EQ(testenv::recorder().records().size(), 1);
        const auto &box = testenv::recorder().records().first();
        EXPECT_EQ(box.messageKind, classlib::MessageKind::Error);
        EXPECT_EQ(box.caption, QStringLiteral("Ошибка загрузки файла Настроек"));
        EXPECT_TRUE(box.text.startsWith(QStringLiteral("Некорретный или ошибочный файл настроек \"Settings.xml\".\n")))
            << box.text.toStdString();
        EXPECT_GT(box.text.size(), 60) << "the cause follows";
        EXPECT_EQ(readBytes(file + QStringLiteral(".bad")), bytes);
        EXPECT_EQ(readBytes(file), readBytes(kData + QStringLiteral("/creation.golden.xml")));
        // The box says that the file is wrong; the log keeps why.
        const QStringList logged = testenv::logTexts(QStringLiteral("settings"));
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged[0].startsWith(QDir::toNativeSeparators(file) + QStringLiteral(" not read: ")));
        EXPECT_GT(logged[0].size(), QDir::toNativeSeparators(file).size() + 11) << "the cause is named";
        classlib::services().messageLog().clear();
    }
}

// A FIFO in the file's place is refused at once, by name, and reported once although the start
// loads the settings twice (the main form and the control form); it is not replaced.
TEST_F(Settings, AFifoInPlaceOfTheFileIsRefusedOnceWithoutBlocking)
{
    testenv::makeFifo(file);
    TSettingsControl s;
    s.SetOPCServerName(QStringLiteral("scada"));
    EXPECT_TRUE(testenv::returnsWithoutBlocking(file, [&] {
        s.Load(file);
        s.Load(file);
    }));
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    const QString text = testenv::recorder().records().first().text;
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators(file))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("не обычный файл"))) << text.toStdString();
    EXPECT_EQ(s.GetOPCServerName(), QStringLiteral("scada"));
    EXPECT_FALSE(QFileInfo(file).isFile());
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".bad")));
}

TEST_F(Settings, UnwritableFolderKeepsTheFileAndTheValuesInMemory)
{
    // The copy of a malformed file cannot be made: the file is not replaced either.
    writeBytes(file, "<Settings");
    TSettingsControl s;
    s.SetOPCServerName(QStringLiteral("scada"));
    testenv::injectWriteFailures(1);
    s.Load(file);
    EXPECT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_EQ(readBytes(file), QByteArray("<Settings"));
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".bad")));
    EXPECT_EQ(testenv::logTexts(QStringLiteral("settings")).last(),
              QStringLiteral("%1 kept as it is, no copy could be made: Не удалось записать файл %1.bad: %2")
                  .arg(QDir::toNativeSeparators(file), classlib::osReason(ENOSPC)));

    // A missing file that cannot be created: Load goes on without a box, and the log says so.
    classlib::services().messageLog().clear();
    const QString missing = dir + QStringLiteral("/нет/Settings.xml");
    EXPECT_NO_THROW(s.Load(missing));
    EXPECT_EQ(s.GetOPCServerName(), QStringLiteral("scada"));
    EXPECT_EQ(testenv::recorder().records().size(), 1);
    ASSERT_EQ(testenv::logTexts(QStringLiteral("settings")).size(), 1);
    EXPECT_TRUE(testenv::logTexts(QStringLiteral("settings"))[0].startsWith(QStringLiteral("Settings not saved: ")));

    // Save reports the failure and leaves the old file.
    writeBytes(file, "<Settings/>");
    testenv::injectWriteFailures(1);
    EXPECT_THROW(s.Save(file), classlib::Exception);
    testenv::injectWriteFailures(0);
    EXPECT_EQ(readBytes(file), QByteArray("<Settings/>"));
}

// A link out of the project at the damaged file's copy: nothing is written through it, the
// file stays as it is, and the log names the copy's file and why it was not made.
TEST_F(Settings, ACopyRefusedByALinkOutOfTheProjectIsNamedWithItsReason)
{
    classlib::services().project().projectDir = dir;
    const QString victim = testenv::makeTempDir() + QStringLiteral("/victim.txt");
    writeBytes(victim, "the user's own text\n");
    ASSERT_EQ(
        ::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(file + QStringLiteral(".bad")).constData()),
        0);
    writeBytes(file, "<Settings");
    TSettingsControl s;
    s.Load(file);
    classlib::services().project().projectDir.clear();
    EXPECT_EQ(readBytes(victim), QByteArray("the user's own text\n"));
    EXPECT_EQ(readBytes(file), QByteArray("<Settings"));
    const QString logged = testenv::logTexts(QStringLiteral("settings")).last();
    EXPECT_TRUE(
        logged.startsWith(QStringLiteral("%1 kept as it is, no copy could be made: Не удалось записать файл %1.bad: "
                                         "это символическая ссылка на файл вне папки %2")
                              .arg(QDir::toNativeSeparators(file), QDir::toNativeSeparators(dir))))
        << logged.toStdString();
}

// A damaged file whose copy cannot be kept is the only copy of what the user wrote: no save
// writes over it (Work mode only loads: each Load tries the copy again and leaves the file),
// each save tries the copy again and, failing, names the file and why. Once the copy can be
// kept, the save keeps it and writes the file.
TEST_F(Settings, ADamagedFileWhoseCopyCannotBeKeptIsNotSavedOver)
{
    struct Case {
        const char *what;
        std::function<void(const QString &bad, const QString &outside)> make;
        const char *reason;
    };
    const QList<Case> cases = {
        {"a link out of the project",
         [](const QString &bad, const QString &outside) {
             ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(bad).constData()), 0);
         },
         "это символическая ссылка на файл вне папки"},
        {"a folder at the copy's name",
         [](const QString &bad, const QString &) { QDir().mkpath(bad + QStringLiteral("/inside")); }, "папка"},
        // The door follows a link inside the project: the copy must not land on that file.
        {"a link to another file of the project",
         [](const QString &bad, const QString &) {
             const QString main = QFileInfo(bad).absolutePath() + QStringLiteral("/Static/Main");
             QDir().mkpath(QFileInfo(main).absolutePath());
             writeBytes(main, "object Main: TFormSvg\n");
             ASSERT_EQ(::symlink("Static/Main", QFile::encodeName(bad).constData()), 0);
         },
         "в папке проекта"},
    };
    const QByteArray damaged("<Settings><CommonSettings OPCServerName=\"scada\"");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testenv::recorder().clear();
        classlib::services().messageLog().clear();
        dir = testenv::makeTempDir();
        file = dir + QStringLiteral("/Settings.xml");
        const QString bad = file + QStringLiteral(".bad");
        const QString outside = testenv::makeTempDir() + QStringLiteral("/victim.txt");
        writeBytes(outside, "the user's own text\n");
        writeBytes(file, damaged);
        c.make(bad, outside);
        classlib::services().project().projectDir = dir;

        TSettingsControl s;
        s.Load(file);
        s.Load(file); // Work mode's start loads twice
        ASSERT_EQ(testenv::recorder().records().size(), 1);
        const QString box = testenv::recorder().records().first().text;
        EXPECT_TRUE(box.contains(QStringLiteral("Файл оставлен без изменений"))) << box.toStdString();
        EXPECT_TRUE(box.contains(QDir::toNativeSeparators(bad))) << box.toStdString();
        for (int save = 0; save < 2; ++save) {
            try {
                s.Save(file);
                ADD_FAILURE() << "saved over the damaged file";
            } catch (const classlib::Exception &e) {
                EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason))) << e.message().toStdString();
                EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(bad))) << e.message().toStdString();
            }
        }
        EXPECT_EQ(readBytes(file), damaged);
        EXPECT_EQ(readBytes(outside), QByteArray("the user's own text\n"));
        if (const QString main = dir + QStringLiteral("/Static/Main"); QFileInfo::exists(main))
            EXPECT_EQ(readBytes(main), QByteArray("object Main: TFormSvg\n"));
        const QString logged = testenv::logTexts(QStringLiteral("settings")).last();
        EXPECT_TRUE(
            logged.startsWith(QDir::toNativeSeparators(file) + QStringLiteral(" kept as it is, not saved over")))
            << logged.toStdString();

        // The way cleared, the next save keeps the copy and writes the file; the one after it
        // writes over the good file and leaves the copy.
        if (QFileInfo(bad).isSymLink())
            QFile::remove(bad);
        else
            QDir(bad).removeRecursively();
        s.SetOPCServerName(QStringLiteral("новый"));
        EXPECT_NO_THROW(s.Save(file));
        EXPECT_EQ(readBytes(bad), damaged);
        EXPECT_TRUE(readBytes(file).contains("новый"));
        s.SetOPCServerName(QStringLiteral("третий"));
        EXPECT_NO_THROW(s.Save(file));
        EXPECT_EQ(readBytes(bad), damaged);
        classlib::services().project().projectDir.clear();
    }
}

// The damaged file left by Load, then edited by hand between saves: only a text that reads as
// settings is written over without its copy; one still damaged, though other than the one Load
// met, is copied first or left as it is.
TEST_F(Settings, AHandEditedDamagedFileIsKeptUntilItReads)
{
    struct Case {
        const char *what;
        QByteArray edited;  // the file's text after the engineer's edit
        bool clearObstacle; // the folder at the copy's name taken away with the edit
        bool linkOut;       // the obstacle is a link out of the project, not a folder
        bool saved;
    };
    const QByteArray damaged("<Settings><CommonSettings OPCServerName=\"scada\"");
    const QByteArray stillBroken = damaged + "\n<!-- the engineer's line -->\n";
    const QByteArray mended("<?xml version=\"1.0\"?>\n<Settings/>\n");
    const QList<Case> cases = {
        {"edited, still broken, the folder taken away", stillBroken, true, false, true},
        {"edited, still broken, the folder still there", stillBroken, false, false, false},
        {"edited, still broken, the link out still there", stillBroken, false, true, false},
        {"mended by hand, the folder still there", mended, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testenv::recorder().clear();
        classlib::services().messageLog().clear();
        dir = testenv::makeTempDir();
        file = dir + QStringLiteral("/Settings.xml");
        const QString bad = file + QStringLiteral(".bad");
        const QString outside = testenv::makeTempDir() + QStringLiteral("/victim.txt");
        writeBytes(outside, "the user's own text\n");
        writeBytes(file, damaged);
        if (c.linkOut)
            ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(bad).constData()), 0);
        else
            QDir().mkpath(bad + QStringLiteral("/inside"));
        classlib::services().project().projectDir = dir;

        TSettingsControl s;
        s.Load(file);
        s.SetOPCServerName(QStringLiteral("новый"));
        EXPECT_THROW(s.Save(file), classlib::Exception);
        ASSERT_EQ(readBytes(file), damaged);

        writeBytes(file, c.edited);
        if (c.clearObstacle)
            QDir(bad).removeRecursively();
        if (c.saved) {
            EXPECT_NO_THROW(s.Save(file));
            EXPECT_TRUE(readBytes(file).contains("новый"));
        } else {
            EXPECT_THROW(s.Save(file), classlib::Exception);
            EXPECT_EQ(readBytes(file), c.edited);
        }
        if (c.clearObstacle)
            EXPECT_EQ(readBytes(bad), c.edited) << "the edited text is the one kept";
        else if (c.linkOut)
            EXPECT_TRUE(QFileInfo(bad).isSymLink());
        else
            EXPECT_TRUE(QFileInfo(bad + QStringLiteral("/inside")).isDir());
        EXPECT_EQ(readBytes(outside), QByteArray("the user's own text\n"));
        classlib::services().project().projectDir.clear();
    }
}

TEST_F(Settings, WorkModeFollowsTheServerItem)
{
    resetServerNotify();
    FakeAliasPort port;
    port.alias = FakeAliasPort::aliasAt(1);
    classlib::services().set<DefaultAliasPort>(&port);
    {
        TSettingsControl s;
        port.items.insert(QStringLiteral("Режим_Д_М"), {0, Variant::fromBool(true)});
        port.connected = true;
        s.RegisterServerCallbacks(); // connected: read at once
        EXPECT_EQ(s.GetWorkModeTagState(), QStringLiteral("local"));

        port.setConnected(false);
        EXPECT_EQ(s.GetWorkModeTagState(), QStringLiteral("distance"));

        port.items.insert(QStringLiteral("Режим_Д_М"), {0, Variant::fromString(QStringLiteral("1"))});
        port.setConnected(true);
        EXPECT_EQ(s.IsWorkModeLocal(), 1);

        // A failed read or a value that is no Boolean changes nothing.
        s.SetWorkModeLocal(0);
        port.items.insert(QStringLiteral("Режим_Д_М"), {qint32(0x80004005), Variant::fromBool(true)});
        s.OnConnectReadWorkMode(port.alias);
        port.items.insert(QStringLiteral("Режим_Д_М"), {0, Variant::fromString(QStringLiteral("дист"))});
        s.OnConnectReadWorkMode(port.alias);
        s.OnConnectReadWorkMode(nullptr);
        EXPECT_EQ(s.GetWorkModeTagState(), QStringLiteral("distance"));
        s.SetWorkModeLocal(1);
        s.OnDisconnectResetWorkMode(nullptr); // no alias: nothing to follow
        EXPECT_EQ(s.IsWorkModeLocal(), 1);
    }
    // The object is gone: its registrations go with it.
    EXPECT_EQ(connectNotifyCount(), 0);
    EXPECT_EQ(disconnectNotifyCount(), 0);
    classlib::services().set<DefaultAliasPort>(nullptr);
    resetServerNotify();
}
