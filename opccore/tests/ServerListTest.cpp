// The list of installed OPC servers.

#include "opccore/client/zovOpcServerList.h"
#include "platform/opcda/ServerRegistry.h"
#include "platform/opcda/SimulatedServer.h"

#include <QSysInfo>
#include <gtest/gtest.h>

namespace {

// Registers two server classes for the lifetime of one test and unregisters them by ProgID in the
// destructor, so no other test sees them.
struct Registered {
    QStringList progIds;
    Registered()
    {
        auto add = [this](const char *progId, const char *clsid, const char *vendor, QList<QUuid> categories) {
            opcda::ServerClassInfo info;
            info.progId = QString::fromLatin1(progId);
            info.clsid = QUuid(QString::fromLatin1(clsid));
            info.description = info.progId + QStringLiteral(" server");
            info.vendor = QString::fromLatin1(vendor);
            info.categories = categories;
            // The factory always fails with E_FAIL and returns null; the tests only read the
            // registered class data, so no server object is needed.
            opcda::ServerRegistry::instance().registerClass(info, [](opcda::HResult &r) {
                r = opcda::E_FAIL;
                return std::shared_ptr<opcda::Unknown>();
            });
            progIds.append(info.progId);
        };
        // Only "zz.List.B" is in the DA 2.0 category and only "ZZ.List.a" has a vendor; the
        // category and vendor checks depend on this.
        add("zz.List.B", "{0e2b5c1a-0000-4000-8000-000000000002}", "", {opcda::catidOpcDaServer20()});
        add("ZZ.List.a", "{0e2b5c1a-0000-4000-8000-000000000001}", "ZOV", {});
    }
    ~Registered()
    {
        for (const QString &p : progIds)
            opcda::ServerRegistry::instance().unregisterClass(p);
    }
};

} // namespace

TEST(ServerList, RegistryScanIsSortedWithVendorsAndProgress)
{
    Registered registered;
    // With true as the second argument the list reads the registry; the other test's false uses
    // the server browser object instead.
    TzovOPCServerList list(QString(), true);
    // Before the first Update the list is empty and Items returns null.
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Items(), nullptr);
    int progress = 0;
    // The progress values must count up from 0 in steps of one, with each one below the maximum.
    list.setOnProgress([&](TzovOPCServerList *sender, int current, int maximum) {
        EXPECT_EQ(sender, &list);
        EXPECT_EQ(current, progress++);
        EXPECT_GT(maximum, current);
    });
    const int n = list.Update();
    EXPECT_EQ(n, list.Count());
    EXPECT_TRUE(list.RegistryConnected());
    EXPECT_TRUE(list.RegistryOpened());
    EXPECT_FALSE(list.ServerBrowserObjectCreated());
    const QStringList ids = list.progIds();
    // The two entries must be next to each other with "ZZ.List.a" first, so no other installed
    // server sorts between them.
    const int a = int(ids.indexOf(QStringLiteral("ZZ.List.a")));
    const int b = int(ids.indexOf(QStringLiteral("zz.List.B")));
    ASSERT_GE(a, 0);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(list.Items()->at(a).Vendor, QStringLiteral("ZOV"));
    EXPECT_EQ(list.Items()->at(b).Vendor, QString());
    EXPECT_EQ(list.Items()->at(a).Description, QStringLiteral("ZZ.List.a server"));
    list.setOnProgress({});
    // A second Update returns the same count, so it rebuilds the list instead of adding to it.
    EXPECT_EQ(list.Update(), n); // a fresh list each time
}

TEST(ServerList, ServerBrowserByCategoryAndRemoteComputers)
{
    Registered registered;
    // Filtered by category through the browser object: B is in the DA 2.0 category and is listed,
    // while A has no category and is not.
    TzovOPCServerList browser(QString(), false, {opcda::catidOpcDaServer20()});
    browser.Update();
    EXPECT_TRUE(browser.ServerBrowserObjectCreated());
    EXPECT_TRUE(browser.progIds().contains(QStringLiteral("zz.List.B")));
    EXPECT_FALSE(browser.progIds().contains(QStringLiteral("ZZ.List.a")));

    // Another computer's name reaches neither the registry nor the browser, so Update finds no
    // servers.
    TzovOPCServerList remote(QStringLiteral("other-computer"), true, {opcda::catidOpcDaServer20()});
    EXPECT_EQ(remote.Update(), 0);
    EXPECT_FALSE(remote.RegistryConnected());
    EXPECT_FALSE(remote.ServerBrowserObjectCreated());

    // The local host's name with a leading "\\" counts as this computer, so the registry is read
    // as with an empty name.
    TzovOPCServerList self(QStringLiteral("\\\\") + QSysInfo::machineHostName(), true);
    EXPECT_GT(self.Update(), 0);
    EXPECT_TRUE(self.RegistryConnected());
}
