// Free routines of the core: conversions, property access by path, head forms, root folders.

#include "opccore/client/zovOpcCommonHelpers.h"
#include "platform/classlib/Component.h"
#include "platform/classlib/Controls.h"
#include "platform/classlib/SettingsStore.h"
#include "platform/opcda/SimulatedServer.h"

#include <gtest/gtest.h>

TEST(CommonHelpers, Conversions)
{
    EXPECT_EQ(ScodeCode(opcda::OPC_E_UNKNOWNITEMID), 0x0007);
    EXPECT_EQ(ScodeCode(opcda::E_FAIL), 0x4005);
    EXPECT_EQ(GetRequestedType(true), 8);
    EXPECT_EQ(GetRequestedType(false), 0);
    const classlib::TDateTime noon = classlib::encodeDate(2024, 3, 1) + 0.5;
    EXPECT_NEAR(FileTimeToLocalDateTime(classlib::localDateTimeToFileTime(noon)), noon, 1e-9);
    EXPECT_FALSE(GetSystemError(2).isEmpty());
    EXPECT_FALSE(IntoIDE());
}

TEST(CommonHelpers, SchematicKindsAndCursorNames)
{
    const std::pair<std::pair<int, int>, int> table[] = {
        {{1, 0}, classlib::tkInteger}, {{2, 0}, classlib::tkInteger},  {{3, 0}, classlib::tkEnumeration},
        {{3, 8}, classlib::tkSet},     {{4, 0}, classlib::tkFloat},    {{5, 0}, classlib::tkString},
        {{6, 0}, classlib::tkClass},   {{7, 0}, classlib::tkClass},    {{8, 0}, classlib::tkEnumeration},
        {{0, 0}, classlib::tkUnknown}, {{42, 8}, classlib::tkUnknown},
    };
    for (const auto &[in, kind] : table)
        EXPECT_EQ(orsanAttributeTypeToTypeKind(in.first, in.second), kind) << in.first << "/" << in.second;
    classlib::registerBaseControls();
    EXPECT_EQ(CursorToString(-64), QStringLiteral("crNoChange"));
    EXPECT_EQ(CursorToString(0), QStringLiteral("crDefault"));
}

TEST(CommonHelpers, CreationHereAndElsewhere)
{
    opcda::SimulatorOptions o;
    o.progId = QStringLiteral("Test.Helpers.1");
    auto device = opcda::registerSimulatedServer(o);
    QUuid clsid;
    ASSERT_EQ(opcda::ServerRegistry::instance().clsidFromProgId(o.progId, clsid), opcda::S_OK);
    opcda::HResult r = opcda::E_FAIL;
    EXPECT_NE(CreateComObject(clsid, r), nullptr);
    EXPECT_EQ(r, opcda::S_OK);
    EXPECT_NE(CreateRemoteComObject(QSysInfo::machineHostName().toUpper(), clsid, r), nullptr);
    EXPECT_EQ(CreateRemoteComObject(QStringLiteral("far-host"), clsid, r), nullptr);
    EXPECT_EQ(r, opcda::RPC_S_SERVER_UNAVAILABLE);
    EXPECT_EQ(CreateComObject(QUuid::createUuid(), r), nullptr);
    EXPECT_TRUE(opcda::failed(r));
    opcda::ServerRegistry::instance().unregisterClass(o.progId);
}

TEST(CommonHelpers, ComponentPropertiesByPath)
{
    classlib::registerBaseControls();
    TForm form;
    auto *panel = new TPanel(&form);
    panel->setParent(&form);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto *button = new TButton(panel);
    button->setParent(panel);

    EXPECT_TRUE(IsHasProperty(button, QStringLiteral("Margins.Left")));
    EXPECT_FALSE(IsHasProperty(button, QStringLiteral("Margins.Nothing")));
    bool ok = false;
    SetVclObjPropValue(button, QStringLiteral("Margins.Left"), 7);
    EXPECT_EQ(GetVclObjPropValue(button, QStringLiteral("Margins.Left"), ok).toInt(), 7);
    EXPECT_TRUE(ok);
    GetObjPropValue(button, QStringLiteral("Nothing"), ok);
    EXPECT_FALSE(ok);

    // Booleans from "TRUE"/"false" in any case.
    for (const auto &[text, expected] : {std::pair{"TRUE", true}, std::pair{"false", false}, std::pair{"True", true}}) {
        SetVclObjPropValue(button, QStringLiteral("AlignWithMargins"), QString::fromLatin1(text));
        EXPECT_EQ(GetVclObjPropValue(button, QStringLiteral("AlignWithMargins"), ok).toBool(), expected) << text;
    }
    // A class-typed property is never written from a value.
    EXPECT_EQ(PropType(button, QStringLiteral("Margins")), classlib::tkClass);
    SetVclObjPropValue(button, QStringLiteral("Margins"), 12345);
    EXPECT_TRUE(IsHasProperty(button, QStringLiteral("Margins.Left")));
    EXPECT_EQ(GetVclObjPropValue(button, QStringLiteral("Margins.Left"), ok).toInt(), 7);

    EXPECT_EQ(NameType(button, QStringLiteral("AlignWithMargins")), QStringLiteral("Boolean"));
    EXPECT_EQ(GetPossibleValues(button, QStringLiteral("AlignWithMargins")), QStringLiteral("False\r\nTrue"));
    EXPECT_EQ(GetPossibleValues(button, QStringLiteral("Left")), QString());
    EXPECT_EQ(PropType(button, QStringLiteral("No.Such")), classlib::tkUnknown);

    // Head form and parent form or frame.
    EXPECT_EQ(GetHeadForm(button), &form);
    EXPECT_EQ(GetParentFormOrFrame(button), &form);
    EXPECT_EQ(GetHeadForm(nullptr), nullptr);
    TFrame frame;
    TComponent loose;
    loose.setOwner(&frame);
    EXPECT_EQ(GetHeadForm(&loose), nullptr);
    EXPECT_EQ(GetParentFormOrFrame(&loose), &frame);

    // SVG elements without the SVG panel module: nothing read, nothing written.
    EXPECT_FALSE(SetSvgObjPropValue(&form, QStringLiteral("fill"), QStringLiteral("id1"), 1, false));
    GetSvgObjPropValue(&form, QStringLiteral("fill"), QStringLiteral("id1"), ok);
    EXPECT_FALSE(ok);
}

TEST(CommonHelpers, XmlChildNamesAndRootFolders)
{
    pugi::xml_document doc;
    doc.load_string("<a><UserFunc/><!-- x --><b/></a>");
    EXPECT_TRUE(IsHasChildXmlNodeName(doc.first_child(), QStringLiteral("UserFunc")));
    EXPECT_FALSE(IsHasChildXmlNodeName(doc.first_child(), QStringLiteral("userfunc")));

    classlib::SettingsStore machine = classlib::SettingsStore::machine(true);
    machine.removeValue(QStringLiteral("SoftWare\\ZOV"), QStringLiteral("RootDir"));
    EXPECT_EQ(getZovBinPath(), QString());
    machine.writeString(QStringLiteral("SoftWare\\ZOV"), QStringLiteral("RootDir"), QStringLiteral("/opt/zov"));
    EXPECT_EQ(getZovBinPath(), QStringLiteral("/opt/zov/bin"));
    machine.writeString(QStringLiteral("SOFTWARE\\ZOV\\Fennik3"), QStringLiteral("RootDir"), QStringLiteral("/opt/f3"));
    EXPECT_EQ(GetRootPath(), QStringLiteral("/opt/f3"));
    machine.removeValue(QStringLiteral("SoftWare\\ZOV"), QStringLiteral("RootDir"));
    machine.removeValue(QStringLiteral("SOFTWARE\\ZOV\\Fennik3"), QStringLiteral("RootDir"));
}
