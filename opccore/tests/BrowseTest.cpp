// Browsing the server's address space with DA 2.0 and DA 3.0 interfaces.

#include "OpcCoreFixture.h"

using namespace opccoretest;

TEST_F(OpcCoreTest, BrowseLevelsListBranchesFirst)
{
    connect();
    QStringList names;
    ASSERT_TRUE(alias->GetLevelOpcNames(QString(), names, true, true));
    ASSERT_GE(names.size(), 3);
    EXPECT_EQ(names.first(), QStringLiteral("Plant"));
    EXPECT_TRUE(names.contains(QStringLiteral("updateRate")));
    EXPECT_LT(names.indexOf(QStringLiteral("Plant")), names.indexOf(QStringLiteral("updateRate")));

    ASSERT_TRUE(alias->GetLevelOpcNames(QStringLiteral("Plant"), names, true, false));
    EXPECT_EQ(names, QStringList({"Deep"}));
    ASSERT_TRUE(alias->GetLevelOpcNames(QStringLiteral("Plant\\Deep"), names, false, true));
    EXPECT_EQ(names, QStringList({"Leaf"}));
    EXPECT_FALSE(alias->GetLevelOpcNames(QStringLiteral("Nowhere"), names, true, true));
    EXPECT_TRUE(names.isEmpty());

    QStringList full;
    ASSERT_TRUE(alias->GetFullOpcNames(QStringLiteral("Plant"), {"Current", "Nope", "Deep"}, full));
    EXPECT_EQ(full, QStringList({"Plant\\Current", "", "Plant\\Deep"}));
    ASSERT_TRUE(alias->GetFullOpcNames(QStringLiteral("Plant\\Deep"), full, true, true));
    EXPECT_EQ(full, QStringList({"Plant\\Deep\\Leaf"}));
}

TEST_F(OpcCoreTest, BrowseWithoutDa2JustAnswersFalse)
{
    device->faults().withheld.insert(opcda::InterfaceId::BrowseServerAddressSpace);
    connect();
    QStringList names{"old"};
    EXPECT_FALSE(alias->GetLevelOpcNames(QString(), names, true, true));
    EXPECT_TRUE(names.isEmpty());
    EXPECT_TRUE(alias->Connected());
    EXPECT_FALSE(alias->GetLevelOpcNames(QString(), names, true, true));
}

TEST_F(OpcCoreTest, BrowseDa3GivesTypesAndDescriptions)
{
    quint32 count = 99;
    QList<opcda::BrowseElement> elements;
    EXPECT_EQ(alias->Browse(QStringLiteral("Plant"), count, elements), opcda::E_FAIL);
    EXPECT_EQ(count, 0u);
    connect();
    ASSERT_TRUE(opcda::succeeded(alias->Browse(QStringLiteral("Plant"), count, elements)));
    EXPECT_EQ(count, quint32(elements.size()));
    const auto current = std::find_if(elements.begin(), elements.end(),
                                      [](const opcda::BrowseElement &e) { return e.name == QLatin1String("Current"); });
    ASSERT_NE(current, elements.end());
    EXPECT_EQ(current->itemId, QStringLiteral("Plant\\Current"));
    QStringList descriptions;
    for (const opcda::ItemProperty &p : current->properties.properties) {
        if (p.propertyId == 101)
            descriptions.append(p.value.string());
    }
    EXPECT_EQ(descriptions, QStringList({"Phase A current"}));
}
