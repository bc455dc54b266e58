// Item I/O by id, both browse interfaces and item properties.

#include "SimFixture.h"

using namespace opcda;
using namespace opcda::test;
using classlib::Variant;

namespace {

TEST_F(SimTest, ItemIoReadAndWriteAnswers)
{
    auto io = server->query<ItemIO>();
    QList<ItemValue> values;
    QList<HResult> errors;
    // Both ids resolve, one inside a branch and one at the root, so the call answers S_OK and
    // fills values in the order of the ids; the second list has one entry per id.
    ASSERT_EQ(io->read({"Plant\\Current", "updateRate"}, {1, 1}, values, errors), S_OK);
    EXPECT_EQ(values[0].value, Variant::fromDouble(12.5));
    EXPECT_EQ(values[1].value, Variant::fromInt(500));
    // The device stamps reads with the fixture clock's current local time converted to FILETIME,
    // so the stamp moves only when the test advances that clock.
    EXPECT_EQ(values[0].timeStamp, fileTimeFromLocalDateTime(clock.now()));

    // An empty second list is accepted. A partial failure answers S_FALSE with one code per id: a
    // well-formed id that is absent is unknown, while an id ending in a separator is invalid.
    EXPECT_EQ(io->read({"Plant\\Current", "Plant\\Missing", "Plant\\"}, {}, values, errors), S_FALSE);
    EXPECT_EQ(errors, (QList<HResult>{S_OK, OPC_E_UNKNOWNITEMID, OPC_E_INVALIDITEMID}));
    // An empty id list fails the whole call instead of giving empty result lists.
    EXPECT_EQ(io->read({}, {}, values, errors), E_INVALIDARG);

    ItemVqt v;
    v.value = Variant::fromString("3,25"); // text converts to the item's type
    // The text converts using the server's decimal comma, so it is read back below as the double
    // 3.25.
    EXPECT_EQ(io->writeVqt({"Plant\\Current"}, {v}, errors), S_OK);
    EXPECT_EQ(read("Plant\\Current").value, Variant::fromDouble(3.25));
    v.value = Variant::fromInt(70000);
    // The leaf is the VT_UI2 item that reads 65535 elsewhere, so 70000 does not fit and gives a
    // range error, while the read-only item refuses any value; both codes are per item and the
    // call answers S_FALSE.
    EXPECT_EQ(io->writeVqt({"Plant\\Deep\\Er\\Leaf", "Plant\\ReadOnly"}, {v, v}, errors), S_FALSE);
    EXPECT_EQ(errors, (QList<HResult>{OPC_E_RANGE, OPC_E_BADRIGHTS}));
    // A value list shorter than the id list rejects the whole call.
    EXPECT_EQ(io->writeVqt({"Plant\\Current"}, {}, errors), E_INVALIDARG);
}

TEST_F(SimTest, BrowseGivesFlagsAndAskedProperties)
{
    auto browse = server->query<Browse>();
    BrowseRequest req;
    req.itemId = "Plant";
    req.returnPropertyValues = true;
    // Only the asked property ids come back for each element, in the order they were asked.
    req.propertyIds = {property::DataType, property::Description};
    QString cont;
    // more is preset to true so that the check below proves the call cleared it when all children
    // fit into one answer.
    bool more = true;
    QList<BrowseElement> elements;
    ASSERT_EQ(browse->browse(req, cont, more, elements), S_OK);
    EXPECT_FALSE(more);
    QStringList names;
    for (const auto &e : elements)
        names << e.name;
    EXPECT_EQ(names, QStringList({"Current", "Breaker", "Name", "ReadOnly", "Stale", "Deep", "Setpoint"}));
    EXPECT_EQ(elements[0].itemId, "Plant\\Current");
    // A plain item carries only IsItem, and the branch Deep at index 5 carries only HasChildren.
    EXPECT_EQ(elements[0].flags, browseflag::IsItem);
    EXPECT_EQ(elements[5].flags, browseflag::HasChildren);
    ASSERT_EQ(elements[0].properties.properties.size(), 2);
    // The DataType property holds the VT_R8 type code as an I2 value.
    EXPECT_EQ(elements[0].properties.properties[0].value, Variant::fromInt(classlib::VT_R8, classlib::VT_I2));
    EXPECT_EQ(elements[0].properties.properties[1].value, Variant::fromString("Phase A current"));

    // Alarms are items with a child ("Сигнал"): both flags.
    req.itemId = QString::fromUtf8("Тревога_по_элементам_телемеханики\\List");
    browse->browse(req, cont, more, elements);
    ASSERT_EQ(elements.size(), 2);
    EXPECT_EQ(elements[0].flags, browseflag::IsItem | browseflag::HasChildren);

    // Paged with a continuation point; filters.
    req = BrowseRequest();
    req.itemId = "Plant";
    // Plant has seven children, so a limit of 4 gives four elements with more set, and the
    // continuation point then yields the remaining three.
    req.maxElementsReturned = 4;
    browse->browse(req, cont, more, elements);
    EXPECT_TRUE(more);
    EXPECT_EQ(elements.size(), 4);
    req.continuationPoint = cont;
    browse->browse(req, cont, more, elements);
    EXPECT_EQ(elements.size(), 3);
    req = BrowseRequest();
    req.itemId = "Plant";
    req.filter = BrowseFilter::Branches;
    browse->browse(req, cont, more, elements);
    EXPECT_EQ(elements.size(), 1);
    req.filter = BrowseFilter::Items;
    // The Items filter drops Deep, and the name pattern keeps only Stale and Setpoint, giving 2.
    req.elementNameFilter = "S*";
    browse->browse(req, cont, more, elements);
    EXPECT_EQ(elements.size(), 2);

    req = BrowseRequest();
    req.itemId = "Nowhere";
    EXPECT_EQ(browse->browse(req, cont, more, elements), OPC_E_UNKNOWNITEMID);
    req.itemId = "Plant";
    req.continuationPoint = "x";
    // A continuation point that the server never issued is rejected instead of restarting the
    // listing.
    EXPECT_EQ(browse->browse(req, cont, more, elements), OPC_E_INVALIDCONTINUATIONPOINT);
}

TEST_F(SimTest, BrowsePositionOfTheOlderInterface)
{
    auto b = server->query<BrowseServerAddressSpace>();
    EXPECT_EQ(b->changeBrowsePosition(BrowseDirection::Up, QString()), E_FAIL) << "up fails at the root";

    QStringList names;
    // Users and the alarm list id appear among both branches and leaves, because an item that has
    // children counts as both.
    ASSERT_EQ(b->browseOpcItemIds(BrowseType::Branch, QString(), classlib::VT_EMPTY, access::Readable, names), S_OK);
    EXPECT_EQ(names, QStringList({"Plant", "Gen", "Users", QString::fromUtf8("Тревога_по_элементам_телемеханики")}));
    b->browseOpcItemIds(BrowseType::Leaf, QString(), classlib::VT_EMPTY, access::Readable, names);
    EXPECT_EQ(names, QStringList({"updateRate", QString::fromUtf8("Тип"), "Users",
                                  QString::fromUtf8("Тревога_по_элементам_телемеханики")}));

    ASSERT_EQ(b->changeBrowsePosition(BrowseDirection::Down, "Plant\\Deep\\Er"), S_OK);
    // With a zero access mask and no type filter, Er's only leaf is listed.
    b->browseOpcItemIds(BrowseType::Leaf, QString(), classlib::VT_EMPTY, 0, names);
    EXPECT_EQ(names, QStringList({"Leaf"}));
    QString id;
    ASSERT_EQ(b->getItemId("Leaf", id), S_OK);
    EXPECT_EQ(id, "Plant\\Deep\\Er\\Leaf");
    // An unknown leaf name gives E_INVALIDARG, not an unknown-id code.
    EXPECT_EQ(b->getItemId("Missing", id), E_INVALIDARG);
    // A position with no branches below answers S_FALSE with an empty list rather than an error.
    EXPECT_EQ(b->browseOpcItemIds(BrowseType::Branch, QString(), classlib::VT_EMPTY, 0, names), S_FALSE);
    EXPECT_TRUE(names.isEmpty());

    EXPECT_EQ(b->changeBrowsePosition(BrowseDirection::Up, QString()), S_OK);
    // An empty leaf name yields the id of the current position itself, here one level up from Er.
    b->getItemId(QString(), id);
    EXPECT_EQ(id, "Plant\\Deep");
    EXPECT_EQ(b->changeBrowsePosition(BrowseDirection::Down, "Er\\Leaf"), E_INVALIDARG) << "a leaf is no position";
    EXPECT_EQ(b->changeBrowsePosition(BrowseDirection::Down, "Nope"), E_INVALIDARG);
    ASSERT_EQ(b->changeBrowsePosition(BrowseDirection::To, "Plant"), S_OK);
    // Type and access filters combine: among Plant's leaves only Current is both VT_R8 and
    // writeable.
    b->browseOpcItemIds(BrowseType::Leaf, QString(), classlib::VT_R8, access::Writeable, names);
    EXPECT_EQ(names, QStringList({"Current"}));
    // Flat browsing returns full ids rather than leaf names, here only the VT_UI2 leaf.
    b->browseOpcItemIds(BrowseType::Flat, QString(), classlib::VT_UI2, 0, names);
    EXPECT_EQ(names, QStringList({"Plant\\Deep\\Er\\Leaf"}));
    // Moving To an empty id returns to the root, where Up fails again.
    EXPECT_EQ(b->changeBrowsePosition(BrowseDirection::To, QString()), S_OK);
    EXPECT_EQ(b->changeBrowsePosition(BrowseDirection::Up, QString()), E_FAIL);

    // Each connection keeps its own position.
    auto other = connect()->query<BrowseServerAddressSpace>();
    b->changeBrowsePosition(BrowseDirection::Down, "Plant");
    other->getItemId(QString(), id);
    // The second connection still stands at the root, whose id is empty, although the first moved
    // down.
    EXPECT_EQ(id, QString());
}

TEST_F(SimTest, ItemPropertiesAnswerPerProperty)
{
    auto p = server->query<ItemProperties>();
    QList<Variant> values;
    QList<HResult> errors;
    // Both property ids exist on the item, so the call answers S_OK and values follow the order of
    // the ids.
    ASSERT_EQ(p->getItemProperties("Plant\\Current", {property::Description, 100}, values, errors), S_OK);
    EXPECT_EQ(values, (QList<Variant>{Variant::fromString("Phase A current"), Variant::fromString("A")}));
    // An unknown property id fails alone with OPC_E_INVALID_PID, the known one still gets its
    // value, and the call answers S_FALSE.
    EXPECT_EQ(p->getItemProperties("Plant\\Current", {property::AccessRights, 4242}, values, errors), S_FALSE);
    EXPECT_EQ(values[0], Variant::fromInt(3));
    EXPECT_EQ(errors[1], OPC_E_INVALID_PID);
    // An unknown item fails the whole call instead of each property.
    EXPECT_EQ(p->getItemProperties("Plant\\Missing", {property::Description}, values, errors), OPC_E_UNKNOWNITEMID);

    QList<PropertyInfo> infos;
    // The available list holds both standard ids such as Description and the item's own id 100.
    ASSERT_EQ(p->queryAvailableProperties("Plant\\Current", infos), S_OK);
    QList<quint32> ids;
    for (const auto &i : infos)
        ids << i.propertyId;
    EXPECT_TRUE(ids.contains(property::Description));
    EXPECT_TRUE(ids.contains(100u));
}

} // namespace
