// The address-space file, generators, alarm branches, the registry and configuration.

#include "SimFixture.h"

#include "platform/classlib/Services.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSysInfo>
#include <QTextStream>

#include <algorithm>

using namespace opcda;
using namespace opcda::test;
using classlib::Variant;

namespace {

// Puts the file in the directory testenv::makeTempDir returns and hands back the full path for
// SimulatorOptions::addressSpaceFile.
QString writeFile(const QString &name, const QByteArray &content)
{
    const QString path = QDir(testenv::makeTempDir()).filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

// Every node with its flags, type, access, value and quality, one line each.
void dump(Browse &browse, const QString &itemId, int depth, QString &out)
{
    // The p[0]..p[4] indices below rely on the properties coming back in the order of propertyIds:
    // type, value, quality, access, description.
    BrowseRequest req;
    req.itemId = itemId;
    req.returnPropertyValues = true;
    req.propertyIds = {property::DataType, property::Value, property::Quality, property::AccessRights,
                       property::Description};
    QString cont;
    bool more = false;
    QList<BrowseElement> elements;
    // Only the first reply is used. The continuation point and the more flag are not followed, so
    // each branch is expected to fit in one browse.
    browse.browse(req, cont, more, elements);
    for (const BrowseElement &e : elements) {
        QString line = QString(depth * 2, QLatin1Char(' ')) + e.name;
        if (e.flags & browseflag::IsItem) {
            const auto &p = e.properties.properties;
            const Variant &v = p[1].value;
            line += QStringLiteral(" type=%1 value=%2 quality=%3 access=%4")
                        .arg(p[0].value.toInt64())
                        .arg(v.isString() ? v.string() : QString::number(v.toDouble()))
                        .arg(p[2].value.toInt64())
                        .arg(p[3].value.toInt64());
            if (!p[4].value.string().isEmpty())
                line += QStringLiteral(" description=") + p[4].value.string();
        }
        out += line + QLatin1Char('\n');
        // Recurses with two more spaces of indent, so the text shows the tree's nesting.
        if (e.flags & browseflag::HasChildren)
            dump(browse, e.itemId, depth + 1, out);
    }
}

TEST_F(SimTest, FixtureReadsAsTheGoldenTree)
{
    QString text;
    dump(*server->query<Browse>(), QString(), 0, text);
    QFile golden(fixture("space.tree"));
    // With ULV_UPDATE_GOLDEN set, the test rewrites space.tree from the current tree and skips
    // instead of comparing. Without it the dump must match the file byte for byte.
    if (qEnvironmentVariableIsSet("ULV_UPDATE_GOLDEN")) {
        golden.open(QIODevice::WriteOnly);
        golden.write(text.toUtf8());
        GTEST_SKIP() << "golden file written";
    }
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(text, QString::fromUtf8(golden.readAll()));
}

TEST(AddressSpaceFile, BadFilesGiveClearErrors)
{
    struct Case {
        QByteArray content;
        const char *expected; // part of the message
    } cases[] = {
        {"<addressSpace><item name='a'", "line 1"},
        {"<other/>", "root element"},
        {"<addressSpace>\n<item name='a\\b'/></addressSpace>", "line 2: name \"a\\b\" contains the separator"},
        {"<addressSpace><item name='a'/><item name='a'/></addressSpace>", "appears twice"},
        {"<addressSpace><item name='a' type='R9'/></addressSpace>", "unknown type"},
        {"<addressSpace><item name='a' type='I2' value='x'/></addressSpace>", "is not of type I2"},
        {"<addressSpace><item name='a'><generator kind='spin'/></item></addressSpace>", "unknown generator"},
        {"<addressSpace><item name='a'><generator kind='follow' source='b'/></item></addressSpace>", "follow source"},
        {"<addressSpace><users><user name='u' password='secret'/></users></addressSpace>", "stored form"},
        {"<addressSpace><thing/></addressSpace>", "unknown element <thing>"},
        {"<addressSpace><item name='a' type='BSTR' renameJournal='j'/></addressSpace>", "rename journal \"j\""},
        {"<addressSpace><item name='j' type='I4'/><item name='a' type='I4' renameJournal='j'/></addressSpace>",
         "non-text item"},
        // 50,000 nested branches used to overflow the stack; numbers out of range were
        // converted with undefined behaviour.
        {"<addressSpace>" + testenv::nested("<branch name='b'>", "</branch>", 50'000) + "</addressSpace>",
         "nested deeper than 256 levels"},
        {"<addressSpace><item name='a'><generator kind='ramp' interval='1e300'/></item></addressSpace>",
         "interval above 86400000 ms"},
        {"<addressSpace><item name='a'><generator kind='ramp' interval='nan'/></item></addressSpace>",
         "interval below 10 ms"},
        {"<addressSpace><item name='a'><generator kind='ramp' seed='-1'/></item></addressSpace>", "seed outside"},
        {"<addressSpace><item name='a'><generator kind='ramp' seed='1e20'/></item></addressSpace>", "seed outside"},
    };
    // Each bad file needs three things: a message containing the expected fragment, a message
    // beginning with the file's path, and a device left unloaded. Only 200 bytes of the content
    // are printed, which keeps the deeply nested case readable.
    for (const Case &c : cases) {
        SimulatorOptions o;
        o.progId = "Bad.File";
        o.addressSpaceFile = writeFile("bad.xml", c.content);
        SimDevice device(o);
        QString error;
        EXPECT_FALSE(device.load(&error)) << c.content.left(200).constData();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.expected))) << error.toStdString();
        EXPECT_TRUE(error.startsWith(o.addressSpaceFile)) << "names the file";
        EXPECT_FALSE(device.isLoaded());
    }
}

TEST(AddressSpaceFile, MissingFileFailsCreationAndWindows1251IsRead)
{
    SimulatorOptions o;
    o.progId = "Missing.File";
    o.addressSpaceFile = "/nonexistent/space.xml";
    auto device = registerSimulatedServer(o);
    HResult r = S_OK;
    // The ProgID is given in lower case, so this also checks that lookup ignores case. Creation
    // must fail with OPC_E_INVALIDCONFIGFILE, and the load error must name the missing path.
    EXPECT_FALSE(ServerRegistry::instance().createByProgId("missing.file", QString(), r));
    EXPECT_EQ(r, OPC_E_INVALIDCONFIGFILE);
    EXPECT_TRUE(device->loadError().contains("/nonexistent/space.xml"));
    ServerRegistry::instance().unregisterClass(o.progId);

    // The name is written in windows-1251 bytes, and the declared encoding must be honoured for
    // the item to be found under its Unicode name.
    QByteArray cp1251 = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
                        "<addressSpace><item name=\"\xD2\xE8\xEF\" type=\"I4\" value=\"2\"/></addressSpace>";
    o.addressSpaceFile = writeFile("cp.xml", cp1251);
    SimDevice d(o);
    ASSERT_TRUE(d.load());
    EXPECT_TRUE(d.hasItem(QString::fromUtf8("Тип")));
    EXPECT_TRUE(d.hasItem("updateRate")) << "always present";

    // UTF-8 goes to the parser as it is, with or without a byte-order mark.
    for (const QByteArray &head : {QByteArray(), QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\"?>")}) {
        o.addressSpaceFile =
            writeFile("utf8.xml", head + "<addressSpace><branch name=\"Тип\"><item name=\"Ток\"/></branch>"
                                         "</addressSpace>");
        SimDevice u(o);
        ASSERT_TRUE(u.load()) << u.loadError().toStdString();
        EXPECT_TRUE(u.hasItem(QString::fromUtf8("Тип\\Ток")));
    }
}

// A write that changes a name with a rename journal appends "Д/П/I/С/Н" text to the first
// empty Log entry; once all are taken the oldest goes; the journal item counts renames.
TEST(AddressSpaceFile, RenamesAreAppendedToTheirJournal)
{
    // A ManualClock is installed so the server sees a fixed clock. body below drops the first, "Д:
    // " line, so the checks do not depend on the time.
    classlib::ManualClock clock;
    classlib::services().set<classlib::Clock>(&clock);
    SimulatorOptions o;
    o.progId = "Rename.Journal";
    o.addressSpaceFile = writeFile("rename.xml", R"(<addressSpace>
  <branch name="C">
    <item name="7" type="BSTR" value="Old" renameJournal="C/J">
      <item name="Подстанция" type="BSTR" value="ПС А"/>
      <item name="Имя" type="BSTR" value="Ф-7"/>
    </item>
    <item name="J" type="I4" value="0">
      <item name="Log1" type="BSTR" value=""/>
      <item name="Log2" type="BSTR" value=""/>
    </item>
  </branch>
</addressSpace>)");
    auto device = registerSimulatedServer(o);
    HResult r = E_FAIL;
    auto server = ServerRegistry::instance().createByProgId(o.progId, QString(), r)->query<Server>();
    ASSERT_TRUE(server);
    auto io = server->query<ItemIO>();
    // Every write goes to C\7, the item that names C/J as its journal.
    auto write = [&](const QString &text) {
        ItemVqt v;
        v.value = Variant::fromString(text);
        QList<HResult> errors;
        return io->writeVqt({"C\\7"}, {v}, errors);
    };
    auto text = [&](const char *id) {
        QList<ItemValue> values;
        QList<HResult> errors;
        io->read({QString::fromUtf8(id)}, {0}, values, errors);
        return values.value(0).value;
    };
    // The expected entry takes its other lines from the item's children Подстанция and Имя, and
    // from the item's own name in brackets.
    auto entry = [](const QString &oldName, const QString &newName) {
        return QString::fromUtf8("П: ПС А\nI: [7] Ф-7\nС: ") + oldName + QString::fromUtf8("\nН: ") + newName;
    };
    auto body = [](const Variant &v) { return v.string().section(QLatin1Char('\n'), 1); };

    ASSERT_EQ(write("New"), S_OK);
    EXPECT_TRUE(text("C\\J\\Log1").string().startsWith(QString::fromUtf8("Д: ")));
    EXPECT_EQ(body(text("C\\J\\Log1")), entry("Old", "New"));
    EXPECT_EQ(text("C\\J\\Log2").string(), QString());
    EXPECT_EQ(text("C\\J"), Variant::fromInt(1));

    ASSERT_EQ(write("New"), S_OK);
    EXPECT_EQ(text("C\\J"), Variant::fromInt(1)) << "the same name again is no rename";

    // With two Log slots, the third rename pushes out Old→New. Log1 then holds New→Newer and Log2
    // holds Newer→Newest, while the journal's value counts all 3 renames.
    ASSERT_EQ(write("Newer"), S_OK);
    ASSERT_EQ(write("Newest"), S_OK);
    EXPECT_EQ(body(text("C\\J\\Log1")), entry("New", "Newer")) << "the oldest entry dropped";
    EXPECT_EQ(body(text("C\\J\\Log2")), entry("Newer", "Newest"));
    EXPECT_EQ(text("C\\J"), Variant::fromInt(3));

    // The server is released before its class is unregistered, and the clock service is reset so
    // later tests do not share this clock.
    server.reset();
    ServerRegistry::instance().unregisterClass(o.progId);
    classlib::services().set<classlib::Clock>(nullptr);
}

TEST_F(SimTest, GeneratorsFollowTheClock)
{
    auto value = [&](const char *id) { return read(QString::fromUtf8(id)).value; };
    // At 999 ms the ramp still reads 0. One more millisecond makes it 1 and puts the sine at a
    // quarter period, where it reads its peak of 15.
    advance(999);
    EXPECT_EQ(value("Gen\\Ramp"), Variant::fromInt(0));
    EXPECT_EQ(value("Gen\\Toggle"), Variant::fromBool(true));
    advance(1);
    EXPECT_EQ(value("Gen\\Ramp"), Variant::fromInt(1));
    EXPECT_DOUBLE_EQ(value("Gen\\Sine").toDouble(), 15.0); // a quarter period
    advance(1000);
    advance(1000);
    EXPECT_EQ(value("Gen\\Ramp"), Variant::fromInt(0)) << "wraps after max";
    const double walk = value("Gen\\Walk").toDouble();
    EXPECT_GE(walk, 35.0);
    EXPECT_LE(walk, 65.0);

    // Setting the source item changes both the value and the quality of Gen\Copy, so a follow
    // generator copies quality too.
    device->setValue("Plant\\Current", Variant::fromDouble(99.0), quality::Uncertain);
    EXPECT_EQ(value("Gen\\Copy"), Variant::fromDouble(99.0));
    EXPECT_EQ(read("Gen\\Copy").quality, quality::Uncertain);
}

TEST_F(SimTest, AlarmsNeedAcknowledgement)
{
    const QString branch = QString::fromUtf8("Тревога_по_элементам_телемеханики");
    const QString a1 = branch + "\\List\\1";
    const QString a2 = branch + "\\List\\2";
    // The branch value follows the number of entries waiting for acknowledgement: 1 while only the
    // second waits, 2 once the first changes.
    EXPECT_EQ(read(a1).quality, quality::Good);
    EXPECT_EQ(read(a2).quality, quality::Good | quality::Unacknowledged);
    EXPECT_EQ(read(branch).value, Variant::fromInt(1));
    EXPECT_EQ(read(a2 + QString::fromUtf8("\\Сигнал")).value, Variant::fromString(QString::fromUtf8("Тревога")));
    QList<Variant> props;
    QList<HResult> errors;
    server->query<ItemProperties>()->getItemProperties(a1, {property::Description}, props, errors);
    EXPECT_EQ(props[0], Variant::fromString("PS\\Feeder 1\\Protection\\Trip\\1\\"));

    device->setValue(a1, Variant::fromInt(1));
    EXPECT_EQ(read(a1).quality, quality::Good | quality::Unacknowledged);
    EXPECT_EQ(read(branch).value, Variant::fromInt(2));

    auto io = server->query<ItemIO>();
    // A write of 4 with quality Good acts as the acknowledgement. It clears Unacknowledged and
    // leaves the alarm's value at 1.
    ItemVqt ack;
    ack.value = Variant::fromInt(4);
    ack.qualitySpecified = true;
    ack.quality = quality::Good;
    ASSERT_EQ(io->writeVqt({a1}, {ack}, errors), S_OK);
    EXPECT_EQ(read(a1).quality, quality::Good);
    EXPECT_EQ(read(a1).value, Variant::fromInt(1));

    // Writing 3, given as UI2, sets the value to 2 and the signal text to "Ремонт" without
    // acknowledging. A 5 is refused per item with OPC_E_RANGE, and the call returns S_FALSE.
    ItemVqt repair;
    repair.value = Variant::fromUInt(3, classlib::VT_UI2);
    ASSERT_EQ(io->writeVqt({a2}, {repair}, errors), S_OK);
    EXPECT_EQ(read(a2).value, Variant::fromInt(2));
    EXPECT_EQ(read(a2 + QString::fromUtf8("\\Сигнал")).value, Variant::fromString(QString::fromUtf8("Ремонт")));
    EXPECT_EQ(read(a2).quality, quality::Good | quality::Unacknowledged) << "still waits for its ack";
    ItemVqt other;
    other.value = Variant::fromInt(5);
    EXPECT_EQ(io->writeVqt({a2}, {other}, errors), S_FALSE);
    EXPECT_EQ(errors[0], OPC_E_RANGE);
}

TEST(Registry, CreationByProgIdAndHost)
{
    auto &reg = ServerRegistry::instance();
    SimulatorOptions o;
    o.progId = "Reg.Test.1";
    o.description = "Registry test";
    auto device = registerSimulatedServer(o);
    QUuid clsid;
    // ProgID lookup ignores case. Both an empty ProgID and an unknown one give CO_E_CLASSSTRING.
    ASSERT_EQ(reg.clsidFromProgId("REG.TEST.1", clsid), S_OK);
    EXPECT_EQ(clsid, device->options().clsid);
    QUuid none;
    EXPECT_EQ(reg.clsidFromProgId("", none), CO_E_CLASSSTRING);
    EXPECT_EQ(reg.clsidFromProgId("No.Such.1", none), CO_E_CLASSSTRING);

    HResult r = E_FAIL;
    // This computer's name, in upper case, counts as local. Any other host fails with
    // RPC_S_SERVER_UNAVAILABLE until a remote creator is installed, and that creator receives the
    // host and the class info.
    EXPECT_TRUE(reg.createInstance(clsid, QSysInfo::machineHostName().toUpper(), r));
    EXPECT_EQ(r, S_OK) << "this computer's name in any case is local";
    EXPECT_FALSE(reg.createInstance(clsid, "far-away-host", r));
    EXPECT_EQ(r, RPC_S_SERVER_UNAVAILABLE);
    QString seenHost;
    reg.setRemoteCreator([&](const QString &host, const ServerClassInfo &info, HResult &res) {
        seenHost = host + "/" + info.progId;
        return device->createConnection(res);
    });
    EXPECT_TRUE(reg.createInstance(clsid, "far-away-host", r));
    EXPECT_EQ(seenHost, "far-away-host/Reg.Test.1");
    reg.setRemoteCreator(nullptr);
    EXPECT_FALSE(reg.createInstance(QUuid::createUuid(), QString(), r));
    EXPECT_EQ(r, REGDB_E_CLASSNOTREG);

    bool listed = false;
    // The registered class must be listed under the OPC DA 3.0 category with its description. A
    // random category id lists nothing.
    for (const ServerClassInfo &info : reg.classesOfCategories({catidOpcDaServer30()}))
        listed = listed || (info.progId == "Reg.Test.1" && info.description == "Registry test");
    EXPECT_TRUE(listed);
    EXPECT_TRUE(reg.classesOfCategories({QUuid::createUuid()}).isEmpty());
    reg.unregisterClass("Reg.Test.1");
}

// A folder with the fixture's address space and an "opcsim.ini" of that text.
QString folderWithSimulatorIni(const QByteArray &text)
{
    // The fixture's space.xml is copied next to the ini, so a relative AddressSpace=space.xml
    // resolves inside this folder.
    const QString dir = testenv::makeTempDir();
    QFile::copy(fixture("space.xml"), dir + "/space.xml");
    QFile ini(dir + "/opcsim.ini");
    EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(text);
    return dir;
}

// The registry creates the ProgID and its server reads the item.
bool readsItem(ServerRegistry &reg, const QString &progId, const QString &itemId)
{
    HResult r = E_FAIL;
    auto server = reg.createByProgId(progId, QString(), r);
    if (!server)
        return false;
    QList<ItemValue> values;
    QList<HResult> errors;
    // True only when the server is created and a single read of the item returns S_OK.
    return server->query<ItemIO>()->read({itemId}, {}, values, errors) == S_OK;
}

TEST(Registry, ConfigurationNamesServersAndFiles)
{
    const QString dir =
        folderWithSimulatorIni("AddressSpace=space.xml\n[My.Server.2]\nSeparator=colon\nDescription=Mine\n");
    // ULV_OPCSIM_CONFIG is set only for the registration and unset at once, so no later test sees
    // this file.
    qputenv("ULV_OPCSIM_CONFIG", (dir + "/opcsim.ini").toUtf8());
    auto &reg = ServerRegistry::instance();
    registerConfiguredSimulators(reg);
    qunsetenv("ULV_OPCSIM_CONFIG");

    struct Case {
        const char *progId;
        const char *itemId;
    } cases[] = {
        {"Zov.Model.1", "Plant\\Current"},
        {"Opc.Zov.1", "Plant:Current"},
        {"My.Server.2", "Plant:Current"},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(readsItem(reg, QString::fromLatin1(c.progId), QString::fromUtf8(c.itemId))) << c.progId;
    reg.unregisterClass("My.Server.2");
    // Back to the defaults without a file for the other tests.
    registerConfiguredSimulators(reg);
}

// A project names its own address space beside itself; the environment, when it names the
// simulators, decides instead; a project without the file changes nothing.
TEST(Registry, AProjectNamesItsOwnAddressSpace)
{
    // The ';' line is a comment in the ini. Its single AddressSpace line points the project's
    // default servers at the copied space.xml.
    const QString project = folderWithSimulatorIni("; the project's simulated server\nAddressSpace=space.xml\n");
    auto &reg = ServerRegistry::instance();
    const auto readsCurrent = [&reg] {
        return readsItem(reg, QStringLiteral("Zov.Model.1"), QStringLiteral("Plant\\Current"));
    };
    // With the defaults registered, Plant\Current is not readable, which gives a baseline for the
    // project's effect.
    registerConfiguredSimulators(reg);
    ASSERT_FALSE(readsCurrent());

    EXPECT_TRUE(registerProjectSimulators(testenv::makeTempDir(), reg).isEmpty());
    EXPECT_FALSE(readsCurrent());

    // When ULV_OPCSIM_ADDRESS_SPACE is set, the project's ini is ignored and nothing is
    // registered, even though the path named in the variable does not exist.
    qputenv("ULV_OPCSIM_ADDRESS_SPACE", "/nowhere/space.xml");
    EXPECT_TRUE(registerProjectSimulators(project, reg).isEmpty());
    qunsetenv("ULV_OPCSIM_ADDRESS_SPACE");
    EXPECT_FALSE(readsCurrent());

    // Both default ProgIDs are registered with the project's own space.xml as an absolute path.
    // The final registerConfiguredSimulators restores the defaults for the following tests.
    const QList<SimulatorOptions> registered = registerProjectSimulators(project, reg);
    ASSERT_EQ(registered.size(), 2); // both default ProgIDs
    EXPECT_EQ(registered[0].progId, QStringLiteral("Zov.Model.1"));
    EXPECT_EQ(registered[0].addressSpaceFile, project + "/space.xml");
    EXPECT_TRUE(readsCurrent());
    registerConfiguredSimulators(reg);
}

// Every file under dir (links as where they lead to), by name, with its bytes.
QMap<QString, QByteArray> filesUnder(const QString &dir)
{
    QMap<QString, QByteArray> files;
    for (const QFileInfo &info : QDir(dir).entryInfoList(QDir::Files | QDir::System | QDir::Hidden)) {
        QFile f(info.absoluteFilePath());
        // A link that opens is read through to its target's bytes. One that cannot be opened is
        // recorded as "(link) " plus its target, so a changed link also shows up in the
        // comparison.
        files.insert(info.fileName(),
                     f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(link) ") + info.symLinkTarget().toUtf8());
    }
    return files;
}

// A project's simulator files are the project's: a link out of its folder at "opcsim.ini", at
// the address space or at the state file, and an address space outside the folder, are refused
// and told, and nothing outside the folder is read as the project's or written.
TEST(Registry, AProjectsSimulatorFilesStayInItsFolder)
{
    auto &reg = ServerRegistry::instance();
    const QByteArray space = R"(<addressSpace>
  <branch name="Q1"><item name="Kept" type="BSTR" value="from the address space" persist="true"/></branch>
</addressSpace>)";
    const QString item = QStringLiteral("Q1\\Kept");
    const struct {
        const char *name;
        QByteArray ini;             // the project's opcsim.ini, "" for a link to the one outside
        QList<const char *> linked; // names in the project that are links to the same name outside
        bool connects;              // the ProgID connects (the machine's server where the file is refused)
        const char *told;
    } cases[] = {
        {"opcsim.ini a link out", "", {"opcsim.ini"}, true, "символическая ссылка"},
        {"the address space a link out", "AddressSpace=space.xml\n", {"space.xml"}, false, "символическая ссылка"},
        {"the state file a link out", "AddressSpace=space.xml\n", {"space.state"}, true, "символическая ссылка"},
        {"an address space outside the folder", "AddressSpace=../outside/space.xml\n", {}, false, "вне папки проекта"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = testenv::makeTempDir();
        const QString project = root + "/project", outside = root + "/outside";
        ASSERT_TRUE(QDir().mkpath(project) && QDir().mkpath(outside));
        const auto put = [](const QString &path, const QByteArray &bytes) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        // The outside folder holds a complete simulator of its own, with an ini naming its
        // space.xml by absolute path and a state file. The before snapshot is taken before the
        // project is set up.
        put(outside + "/opcsim.ini", "AddressSpace=" + outside.toUtf8() + "/space.xml\n");
        put(outside + "/space.xml", space);
        put(outside + "/space.state", "the state file of another server\n");
        const QMap<QString, QByteArray> before = filesUnder(outside);
        if (!c.ini.isEmpty())
            put(project + "/opcsim.ini", c.ini);
        // When the address space itself is the link under test, no regular space.xml is put in the
        // project.
        if (!c.linked.contains(QByteArrayLiteral("space.xml")))
            put(project + "/space.xml", space);
        for (const char *name : c.linked)
            ASSERT_TRUE(QFile::link(outside + "/" + name, project + "/" + name));

        classlib::services().messageLog().clear();
        // The defaults are registered first, so where the project's file is refused, Zov.Model.1
        // still connects to the machine's server.
        registerConfiguredSimulators(reg);
        registerProjectSimulators(project, reg);
        HResult r = E_FAIL;
        auto server = reg.createByProgId(QStringLiteral("Zov.Model.1"), QString(), r);
        EXPECT_EQ(bool(server), c.connects);
        // The write to a persistent item would save state, so if anything escaped the folder, the
        // outside snapshot would change.
        if (server) {
            ItemVqt v;
            v.value = Variant::fromString(QStringLiteral("written by the project"));
            QList<HResult> errors;
            server->query<ItemIO>()->writeVqt({item}, {v}, errors);
            server.reset();
        }
        EXPECT_EQ(filesUnder(outside), before) << "nothing outside is written";
        // Each refusal must be told in the message log at Warning or above, with the case's text.
        const QList<classlib::LogEntry> &log = classlib::services().messageLog().entries();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const classlib::LogEntry &e) {
            return e.severity >= classlib::Severity::Warning && e.text.contains(QString::fromUtf8(c.told));
        }));
    }
    registerConfiguredSimulators(reg);
}

} // namespace

TEST(AddressSpaceFile, PersistentItemsOutliveARestartAndALossReadsBad)
{
    SimulatorOptions o;
    o.progId = "Persist.State";
    o.addressSpaceFile = writeFile("persist.xml", R"(<addressSpace>
  <branch name="Q1">
    <item name="Плакаты" type="BSTR" value="ulv-posters 1" persist="true"/>
    <item name="Команда" type="I4" value="0"/>
  </branch>
</addressSpace>)");
    const QString item = QString::fromUtf8("Q1\\Плакаты");
    // The kept text holds a newline, tabs and a literal backslash-t, so the saved form must escape
    // each of them and read them back unchanged.
    const QString kept = QString::fromUtf8("ulv-posters 1\nnote\tтаб\\tи\tперенос\n");
    // Each start builds a fresh device from the same options, so the same state file is shared
    // between starts. losePersisted makes the load act as if the saved values were lost.
    auto start = [&](bool lose) {
        auto device = std::make_shared<SimDevice>(o);
        device->faults().losePersisted = lose;
        EXPECT_TRUE(device->load());
        return device;
    };
    {
        auto device = start(false);
        // No state file exists until a persistent item is written.
        EXPECT_FALSE(QFile::exists(device->statePath()));
        ItemVqt v;
        v.value = Variant::fromString(kept);
        ASSERT_EQ(device->writeItem(nullptr, device->findItem(item), v), S_OK);
        v.value = Variant::fromInt(1);
        ASSERT_EQ(device->writeItem(nullptr, device->findItem(QString::fromUtf8("Q1\\Команда")), v), S_OK);
        EXPECT_TRUE(QFile::exists(device->statePath()));
    }
    ItemValue value;
    {
        auto device = start(false);
        ASSERT_EQ(device->readValue(item, value), S_OK);
        EXPECT_EQ(value.value.string(), kept);
        EXPECT_EQ(value.quality, quality::Good);
        ASSERT_EQ(device->readValue(QString::fromUtf8("Q1\\Команда"), value), S_OK);
        EXPECT_EQ(value.value.toInt64(), 0) << "only persistent items are kept";
    }
    {
        auto device = start(true);
        ASSERT_EQ(device->readValue(item, value), S_OK);
        EXPECT_EQ(value.value.string(), QString());
        EXPECT_EQ(value.quality, quality::Bad) << "a lost value is never an empty one";
    }
    {
        auto device = start(false);
        QFile f(device->statePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Writes a state file by hand whose value holds the escape "\q". The test expects the item
        // to come back with Bad quality.
        f.write("opcsim-state 1\nQ1\\\\Плакаты\tbad\\q\n");
        f.close();
        auto restarted = start(false);
        ASSERT_EQ(restarted->readValue(item, value), S_OK);
        EXPECT_EQ(value.quality, quality::Bad);
    }
}

// A state file cut short (a full disk, a copy stopped half way) must not let the items after
// the cut come back with the address space's starting values: that is "no posters" for a
// breaker that holds one. A file without its end line, with a wrong count or checksum, is
// damaged as a whole, and the message log says so.
TEST(AddressSpaceFile, AStateFileCutShortOrWithoutItsEndLosesEveryPersistentItem)
{
    SimulatorOptions o;
    o.progId = "Persist.Cut";
    o.addressSpaceFile = writeFile("persist-cut.xml", R"(<addressSpace>
  <branch name="Q1"><item name="Плакаты" type="BSTR" value="ulv-posters 1" persist="true"/></branch>
  <branch name="Q2"><item name="Плакаты" type="BSTR" value="ulv-posters 1" persist="true"/></branch>
  <branch name="Q3"><item name="Плакаты" type="BSTR" value="ulv-posters 1" persist="true"/></branch>
</addressSpace>)");
    const QStringList items{QString::fromUtf8("Q1\\Плакаты"), QString::fromUtf8("Q2\\Плакаты"),
                            QString::fromUtf8("Q3\\Плакаты")};
    QByteArray written;
    {
        auto device = std::make_shared<SimDevice>(o);
        ASSERT_TRUE(device->load());
        for (const QString &id : items) {
            ItemVqt v;
            v.value = Variant::fromString(QString::fromUtf8("ulv-posters 1\nkind\tНе включать! ") + id);
            ASSERT_EQ(device->writeItem(nullptr, device->findItem(id), v), S_OK);
        }
        QFile f(device->statePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        written = f.readAll();
    }
    auto restart = [&](const QByteArray &bytes) {
        {
            // Writes the bytes to persist-cut.state beside the address space, the file the test
            // expects the restarted device to load as its state.
            QFile f(QFileInfo(o.addressSpaceFile).absoluteDir().filePath("persist-cut.state"));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        auto device = std::make_shared<SimDevice>(o);
        EXPECT_TRUE(device->load());
        return device;
    };
    {
        auto device = restart(written);
        for (const QString &id : items) {
            ItemValue value;
            ASSERT_EQ(device->readValue(id, value), S_OK);
            EXPECT_EQ(value.quality, quality::Good) << "a whole file reads back: " << id.toStdString();
            EXPECT_TRUE(value.value.string().endsWith(id));
        }
    }
    // The written file is expected to end with an "end" line carrying the count 3. withoutEnd
    // keeps everything before that line, and wrongCount puts back the tail with the count changed
    // to 2.
    QByteArray withoutEnd = written.left(written.lastIndexOf("end\t"));
    QByteArray wrongCount = withoutEnd + written.mid(withoutEnd.size()).replace("end\t3\t", "end\t2\t");
    QByteArray wrongSum = written;
    // Values appear in the file with "\n" and "\t" escapes. Changing one character of Q2's value
    // leaves the count intact, so only the checksum can reveal the change.
    wrongSum.replace("ulv-posters 1\\nkind\\tНе включать! Q2", "ulv-posters 1\\nkind\\tНе включать! Q9");
    EXPECT_NE(wrongSum, written);
    EXPECT_NE(wrongCount, written) << "the file ends with its count";
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"cut in half", written.left(written.size() / 2)},
        {"cut before the end line (a file of the previous version)", withoutEnd},
        {"end line cut", written.left(written.size() - 3)},
        {"wrong count", wrongCount},
        {"wrong checksum", wrongSum},
        {"a line after the end", written + "Q1\\\\Плакаты\tulv-posters 1\n"},
    };
    // Each damaged file must leave all three items Bad and empty, including the items before the
    // damage, and must log a Warning with "сохранённые значения потеряны".
    for (const auto &c : cases) {
        classlib::services().messageLog().clear();
        auto device = restart(c.bytes);
        for (const QString &id : items) {
            ItemValue value;
            ASSERT_EQ(device->readValue(id, value), S_OK);
            EXPECT_EQ(value.quality, quality::Bad) << c.name << ": " << id.toStdString();
            EXPECT_EQ(value.value.string(), QString()) << c.name;
        }
        const QList<classlib::LogEntry> &log = classlib::services().messageLog().entries();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const classlib::LogEntry &e) {
            return e.severity == classlib::Severity::Warning &&
                   e.text.contains(QString::fromUtf8("сохранённые значения потеряны"));
        })) << c.name;
    }
}
