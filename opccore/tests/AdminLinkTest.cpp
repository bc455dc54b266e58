// The application object's own users object: made with the object, pointed at the default
// alias when the application file is read, answering the core's questions about logons.

#include "LiveFixture.h"

#include "opccore/live/zovOpcAdminLink.h"

using namespace livetest;

class AdminLinkTest : public LiveTest {};

TEST_F(AdminLinkTest, ApplicationObjectOwnsARealUsersObjectOnTheDefaultAlias)
{
    // The fixture installs a fake; a fresh application object carries the real one.
    app->setAdmin(std::make_unique<TzovOpcAdminLink>(app));
    ASSERT_NE(opcAdmin(), nullptr);
    app->Load();
    pump();
    EXPECT_EQ(opcAdmin()->OpcAlias(), app->DefaultAlias());
    EXPECT_EQ(app->usersAlias(), app->DefaultAlias());
    EXPECT_EQ(app->usersBranch(), opcAdmin()->BranchPath());
    EXPECT_FALSE(app->isUserLogged());
    EXPECT_EQ(app->loggedUserCategory(), 0);
}

TEST(AdminLinkStandalone, CreatedWithTheApplicationObjectAndGoneWithIt)
{
    TzovOpcApplication *app = createOpcApplication();
    EXPECT_NE(dynamic_cast<TzovOpcAdminLink *>(app->Admin()), nullptr);
    EXPECT_NE(opcAdmin(), nullptr);
    freeOpcApplication();
    EXPECT_EQ(opcAdmin(), nullptr);
}
