/*
 * Tests for TVeskApplication covering its archive storage, its subscription to the archive alias
 * item, how it connects on item changes, the warning it shows when a connection fails, its
 * behaviour in editor mode and after deletion, and its streamed text form. SetUp installs two
 * hooks and a machine-wide Version value: a factory that builds FakeStorage objects and an alias
 * subscription that records each name and handler. TearDown removes all of these again. Tests fire
 * item changes by calling the captured handlers directly. They inspect the storage through `last`,
 * the most recent one the factory built.
 */
#include "shell/VeskApplication.h"
#include "shell/ComponentRegistry.h"
#include "shell/ComponentStreaming.h"
#include "shell/ProjectPaths.h"

#include "platform/classlib/ComponentStream.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/SettingsStore.h"
#include "platform/testing/TestEnv.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace classlib;

namespace {

// Qualities passed to the captured handlers: with kGood a non-empty name connects the storage, and
// with kBad the tests expect no connect.
constexpr quint16 kGood = 0xC0;
constexpr quint16 kBad = 0x00;

// Records what the application asks of its storage, so tests can check the alias names, the number
// of connect requests and the reload flag.
class FakeStorage : public ArchiveStorage {
public:
    QObject *component() override { return &object; }
    // While throwOnSetup is set, the setup call throws, and the first test expects storage() to be
    // null afterwards.
    void setIsThrowError(bool value) override
    {
        if (throwOnSetup)
            throw Exception(QStringLiteral("Класс не зарегистрирован"));
        isThrowError = value;
    }
    void setAliasName(const QString &name) override { aliases << name; }
    // Only requests to connect are counted, and connected() reports success only when
    // connectSucceeds allows it.
    void setConnected(bool value) override
    {
        if (value)
            ++connects;
        connectedNow = value && connectSucceeds;
    }
    bool connected() const override { return connectedNow; }
    QString failure() const override { return failureText; }
    void setIsAutoReloadObjects(bool value) override { autoReload = value; }

    QObject object;
    bool throwOnSetup = false;
    bool connectSucceeds = true;
    QString failureText;
    // Starts true so the first test can see that the application turned it off.
    bool isThrowError = true;
    bool connectedNow = false;
    bool autoReload = false;
    int connects = 0;
    QStringList aliases;
};

class VeskApplicationTest : public ::testing::Test {
protected:
    // The recorder is cleared first so each test sees only its own boxes. The factory copies
    // throwOnSetup when it builds a storage, so changing the flag affects only applications
    // constructed afterwards.
    void SetUp() override
    {
        testenv::recorder().clear();
        m_savedMode = gConfigMode();
        gConfigMode() = false;
        setArchiveInstalled(true);
        classlib::services().setHooks(ArchiveHooks{[this]() -> ArchiveStorage * {
                                                       last = new FakeStorage;
                                                       last->throwOnSetup = throwOnSetup;
                                                       return last;
                                                   },
                                                   {}});
        // Each subscription appends both the name and the handler, so `handlers.front()` is the
        // handler from the first SetArchiveOpcName call.
        classlib::services().setHooks(DefaultAliasSubscription{[this](const QString &name, ItemChangeHandler handler) {
            subscribed << name;
            handlers.push_back(std::move(handler));
        }});
    }
    void TearDown() override
    {
        classlib::services().setHooks(ArchiveHooks{});
        classlib::services().setHooks(DefaultAliasSubscription{});
        setArchiveInstalled(false);
        gConfigMode() = m_savedMode;
    }
    // ASSERT_TRUE inside this void helper returns from the helper only, so SetUp goes on even if
    // the write fails.
    static void setArchiveInstalled(bool installed)
    {
        SettingsStore store = SettingsStore::machine(true);
        if (installed)
            ASSERT_TRUE(store.writeString(QStringLiteral("SOFTWARE\\ZOV\\Tolvar"), QStringLiteral("Version"), "2.4.1"));
        else
            store.removeValue(QStringLiteral("SOFTWARE\\ZOV\\Tolvar"), QStringLiteral("Version"));
    }

    FakeStorage *last = nullptr;
    bool throwOnSetup = false;
    QStringList subscribed;
    std::vector<ItemChangeHandler> handlers;

private:
    bool m_savedMode = false;
};

TEST_F(VeskApplicationTest, OwnsAStorageOnlyWhenTheArchiveProgramAndServerAreThere)
{
    {
        // The inner scope destroys this application before the next constructions reuse `last`.
        TVeskApplication app;
        ASSERT_NE(app.storage(), nullptr);
        EXPECT_EQ(app.storage()->component()->objectName(), QStringLiteral("ApplicationStorage"));
        EXPECT_FALSE(last->isThrowError);
    }
    throwOnSetup = true;
    EXPECT_EQ(TVeskApplication().storage(), nullptr) << "the storage could not be set up";
    throwOnSetup = false;

    // Clears the factory but leaves the Version value installed, so the null storage here comes
    // from the missing hook alone.
    classlib::services().setHooks(ArchiveHooks{});
    EXPECT_EQ(TVeskApplication().storage(), nullptr) << "no archive subsystem";
}

TEST_F(VeskApplicationTest, ItemValuesOfGoodQualityConnectTheStorage)
{
    TVeskApplication app;
    FakeStorage *storage = last;
    app.SetArchiveOpcName(QStringLiteral("Server.Archive.Alias"));
    ASSERT_EQ(subscribed, QStringList{"Server.Archive.Alias"});
    EXPECT_EQ(app.ArchiveOpcName(), QStringLiteral("Server.Archive.Alias"));
    const ItemChangeHandler &changed = handlers.front();

    // Two identical values both set the alias and connect, which shows that repeated names are not
    // filtered out.
    changed(Variant::fromString(QStringLiteral("Arch1")), kGood);
    changed(Variant::fromString(QStringLiteral("Arch1")), kGood);
    EXPECT_EQ(storage->aliases, QStringList({"Arch1", "Arch1"})) << "the same name connects again";
    EXPECT_EQ(storage->connects, 2);
    EXPECT_TRUE(storage->autoReload);

    changed(Variant::fromString(QStringLiteral("Arch2")), kBad);
    EXPECT_EQ(storage->connects, 2) << "bad quality changes nothing";
    // autoReload is reset here so the next check shows the flag is set again, even for an empty
    // name.
    storage->autoReload = false;
    changed(Variant::fromString(QString()), kGood);
    EXPECT_EQ(storage->connects, 2) << "an empty name connects nothing";
    EXPECT_TRUE(storage->autoReload) << "but the storage reloads its objects in every case";
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
}

TEST_F(VeskApplicationTest, AFailedConnectionIsShownAndTheStorageStillReloads)
{
    TVeskApplication app;
    // This is set after construction, so the storage the application already holds reports
    // connected() as false.
    last->connectSucceeds = false;
    app.ConnectArchiveStorage(QStringLiteral("Arch9"));
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_EQ(testenv::recorder().records().at(0).caption, QStringLiteral("Архив"));
    EXPECT_EQ(testenv::recorder().records().at(0).text, QStringLiteral("Не удалось подсоединить хранилище: Arch9"));
    EXPECT_EQ(testenv::recorder().records().at(0).messageKind, MessageKind::Warning);
    EXPECT_TRUE(last->autoReload);

    // The box says why, naming the archive's file.
    testenv::recorder().clear();
    // With a failure text, the message becomes the name, then ".\n", then the text; without one,
    // it ends at the name.
    last->failureText = QStringLiteral("файл архива повреждён (файл \"/var/ulv/arch.db\")");
    app.ConnectArchiveStorage(QStringLiteral("Arch9"));
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_EQ(
        testenv::recorder().records().at(0).text,
        QStringLiteral("Не удалось подсоединить хранилище: Arch9.\nфайл архива повреждён (файл \"/var/ulv/arch.db\")"));
}

TEST_F(VeskApplicationTest, TheEditorSubscribesButNeverConnects)
{
    // Editor mode must be set before construction, and TearDown restores the saved value.
    gConfigMode() = true;
    TVeskApplication app;
    app.SetArchiveOpcName(QStringLiteral("A.B"));
    ASSERT_EQ(handlers.size(), 1u);
    handlers.front()(Variant::fromString(QStringLiteral("Arch1")), kGood);
    EXPECT_EQ(last->connects, 0);
    EXPECT_TRUE(last->autoReload);
}

TEST_F(VeskApplicationTest, AChangeAfterTheObjectIsFreedReachesNothing)
{
    auto *app = new TVeskApplication;
    app->SetArchiveOpcName(QStringLiteral("A.B"));
    delete app;
    // The handler outlives the application, and calling it must reach nothing.
    handlers.front()(Variant::fromString(QStringLiteral("Arch1")), kGood); // must not crash
    SUCCEED();
}

TEST_F(VeskApplicationTest, TheApplicationFileRoundTrips)
{
    RegisterStreamClasses();
    RegisterShellComponentClasses();
    TVeskApplication app;
    app.setObjectName(QStringLiteral("Project"));
    app.setVeskGUID(QStringLiteral("{6F1E0A2C-1111-4C2B-9D3A-1234567890AB}"));
    app.setSingleInstance(true);
    const QByteArray text = writeComponentText(&app);
    // The streamed text must match the golden file byte for byte.
    QFile golden(QStringLiteral(ULV_TEST_DATA "/Application.golden"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(text, golden.readAll());
    EXPECT_FALSE(text.contains("ArchiveOpcName")) << "an empty name is the default";

    // The text is cut at its last "end", then an ArchiveOpcName line and a new CRLF-terminated
    // "end" are appended.
    std::unique_ptr<QObject> read(
        readComponentText(text.left(text.lastIndexOf("end")) + "  ArchiveOpcName = 'Srv.Arch'\r\nend\r\n", nullptr));
    auto *copy = qobject_cast<TVeskApplication *>(read.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->SingleInstance());
    EXPECT_EQ(copy->VeskGUID(), app.VeskGUID());
    // A subscription made during reading shows that the stored property is applied through
    // SetArchiveOpcName.
    EXPECT_EQ(subscribed, QStringList{"Srv.Arch"}) << "the stored name arrives through its setter";
}

} // namespace
