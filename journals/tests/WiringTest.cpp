#include "JournalsFixture.h"

#include "journals/Journals.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Services.h"
#include "shell/NeighbourServices.h"
#include "shell/ProjectPaths.h"
#include "shell/VeskApplication.h"
#include "shell/WorkHost.h"

#include <QSignalSpy>

using namespace journalstest;

class Wiring : public ArchiveFixture {
protected:
    void SetUp() override
    {
        ArchiveFixture::SetUp();
        installJournals();
    }
    void TearDown() override
    {
        classlib::services().setHooks(ArchiveHooks{});
        classlib::services().setHooks(WorkHostJournalHooks{});
        ArchiveFixture::TearDown();
    }
};

TEST_F(Wiring, TheApplicationObjectGetsAStorageWhereAnArchiveIsConfigured)
{
    {
        TVeskApplication app;
        ASSERT_NE(app.storage(), nullptr);
        auto *storage = qobject_cast<TzovArcStorage *>(app.storage()->component());
        ASSERT_NE(storage, nullptr);
        EXPECT_EQ(storage->objectName(), QStringLiteral("ApplicationStorage"));
        EXPECT_FALSE(storage->IsThrowError());

        QSignalSpy errors(storage, &TzovArcStorage::OnErrorConnect);
        app.ConnectArchiveStorage(QStringLiteral("Missing"));
        EXPECT_FALSE(storage->Connected());
        EXPECT_EQ(errors.count(), 1);
        EXPECT_EQ(testenv::recorder().messageTexts(),
                  QStringList{QStringLiteral("Не удалось подсоединить хранилище: Missing")});
        EXPECT_TRUE(storage->IsAutoReloadObjects());

        app.ConnectArchiveStorage(QStringLiteral("Demo"));
        EXPECT_TRUE(storage->Connected());
        EXPECT_EQ(storage->AliasName(), QStringLiteral("Demo"));
    }
    removeAliasFile();
    EXPECT_EQ(TVeskApplication().storage(), nullptr);
}

TEST_F(Wiring, AStorageThatMayRaiseRaisesOnAnUnknownAlias)
{
    TzovArcStorage s;
    s.setAliasName(QStringLiteral("Missing"));
    EXPECT_THROW(s.setConnected(true), classlib::Exception);
    s.setIsThrowError(false);
    EXPECT_NO_THROW(s.setConnected(true));
    EXPECT_FALSE(s.Connected());
}
