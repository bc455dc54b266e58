// The demo project in examples/demo read with the program's own readers: window files, the
// window list, settings, the application file and the SVG bindings, checked against the
// drawings and the simulated server's address space they name.

#include "ShellWindowFakes.h"

#include "shell/ComponentRegistry.h"
#include "shell/ComponentStreaming.h"
#include "shell/FormList.h"
#include "shell/ProjectPaths.h"
#include "shell/Settings.h"
#include "shell/VeskApplication.h"

#include "components/svgpanel/zovSvg.h"
#include "opccore/model/zovOpcAppFile.h"
#include "opccore/model/zovOpcNames.h"
#include "opccore/model/zovOpcWidgets.h"
#include "platform/classlib/Color.h"
#include "platform/opcda/ServerRegistry.h"
#include "platform/opcda/SimulatedServer.h"
#include "platform/svgengine/SvgTypes.h"
#include "platform/svgengine/SvgView.h"
#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMetaMethod>
#include <QSet>
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <memory>

namespace {

// Resolves the demo folder from the ULV_TEST_DATA build macro by climbing three levels; cleanPath
// folds the ".." parts away so the path compares cleanly against paths the readers produce.
QString demoDir()
{
    return QDir::cleanPath(QStringLiteral(ULV_TEST_DATA "/../../../examples/demo"));
}
// Joins with a single '/' and does not clean the result, so a relative part ending in '/' keeps
// its trailing slash, which gStaticDir relies on below.
QString demoFile(const QString &relative)
{
    return demoDir() + QLatin1Char('/') + relative;
}

// Reads a whole file for a byte comparison.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    // An unopenable file gives a marker text naming its path instead of an empty array, so a
    // comparison against it fails with that path in the report.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing " + path.toUtf8() + ">");
}

// Byte comparison that names the first differing line.
void expectSameBytes(const QByteArray &actual, const QByteArray &expected, const QString &what)
{
    // The equal case returns at once; only a mismatch pays for splitting both sides into lines.
    if (actual == expected)
        return;
    const QList<QByteArray> a = actual.split('\n');
    const QList<QByteArray> e = expected.split('\n');
    // Runs to the longer of the two line lists; QList::value returns an empty array past the end,
    // so an extra line on either side is reported against an empty one.
    for (qsizetype i = 0; i < qMax(a.size(), e.size()); ++i) {
        if (a.value(i) != e.value(i)) {
            // ADD_FAILURE is non-fatal, so the test goes on, and the return after it reports only
            // the first differing line, numbered from 1.
            ADD_FAILURE() << what.toStdString() << ": line " << i + 1
                          << " differs\n  written: " << a.value(i).toStdString()
                          << "\n  file:    " << e.value(i).toStdString();
            return;
        }
    }
}

// Reads the window list the shell itself uses and returns the form names in file order, which the
// first test asserts exactly.
QStringList windowNames()
{
    const IXMLListOfForms list = LoadFormList(demoFile(QStringLiteral("Static/ListOfForms.xml")));
    QStringList names;
    for (int i = 0; i < list->Count(); ++i)
        names << list->Item(i).FormName();
    return names;
}

// Swaps the process-wide project state the window readers use, and puts it back.
class DemoProject : public ::testing::Test {
protected:
    // The stream and component classes must be registered before any window file is read, since
    // the readers build objects by class name.
    void SetUp() override
    {
        // Clearing the message recorder first lets each test's final check see only the messages
        // raised during that test.
        testenv::recorder().clear();
        RegisterStreamClasses();
        RegisterShellComponentClasses();
        registerProjectWindowClasses();
        // The previous values are captured before any are overwritten, so TearDown can restore
        // exactly what was there.
        m_saved = {gConfigMode(), gProjectDir(), gStaticDir(), QDir::currentPath()};
        gConfigMode() = false;
        gProjectDir() = demoDir();
        // The trailing slash matters: callers append bare file names such as "OperLog" directly to
        // gStaticDir().
        gStaticDir() = demoFile(QStringLiteral("Static/"));
        // The host is a fixture member, so the pointer stays valid until TearDown clears the
        // service.
        classlib::services().set<WorkModeHost>(&m_host);
        // Gives the readers a single 1920x1080 monitor whose work area is 1040 high, so window
        // placement does not depend on the machine running the test.
        classlib::services().setHooks(MonitorProvider{[] {
            return QList<MonitorInfo>{{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)}};
        }});
        // Paired with finalizeSvgPanels in TearDown.
        initSvgPanels({}, QCoreApplication::applicationDirPath());
    }
    // Undoes SetUp in roughly reverse order: the SVG panels first, then the services, then the
    // globals and the working directory.
    void TearDown() override
    {
        finalizeSvgPanels();
        classlib::services().setHooks(MonitorProvider{});
        classlib::services().set<WorkModeHost>(nullptr);
        gConfigMode() = std::get<0>(m_saved);
        gProjectDir() = std::get<1>(m_saved);
        gStaticDir() = std::get<2>(m_saved);
        QDir::setCurrent(std::get<3>(m_saved));
    }

    // Holds the config mode, project dir, static dir and current directory, in that order, as read
    // back by std::get<0..3> in TearDown.
    std::tuple<bool, QString, QString, QString> m_saved;
    FakeHost m_host;
};

// ---- bindings ----

class NoHost : public TzovOpcWidgetHost {
public:
    // The bindings are looked up under the demo's Dynamic folder. No XML path is given, and every
    // list and panel query answers null, so a binding can only use its own file.
    QString ProjectPath() const override { return demoFile(QStringLiteral("Dynamic")); }
    QString ProjectXMLPath() const override { return QString(); }
    TzovOpcListSvgWidgets *ListSvgWidgets() const override { return nullptr; }
    TzovOpcListOrsanWidgets *ListOrsanWidgets() const override { return nullptr; }
    TzovOpcListTypesObjs *ListTypesObjs() const override { return nullptr; }
    const TzovSvgPanelDocument *SvgPanelShowing(const QString &) const override { return nullptr; }
};

// One SVG file with its binding, read the way a panel's live binding reads them.
struct BoundDrawing {
    // The members are initialised in declaration order (host, svgFile, binding), so binding
    // already sees the finished svgFile path and a live host.
    explicit BoundDrawing(const QString &name)
        : svgFile(demoFile(QStringLiteral("SVG/") + name + QStringLiteral(".svg"))), binding(&host, svgFile)
    {
        // The binding is loaded through its own reader, while the SVG is parsed separately with
        // pugixml so the test can walk the element tree itself.
        binding.Load();
        const QByteArray svg = readBytes(svgFile);
        // If parsing fails, parsed stays false and document_element() is a null node, so indexIds
        // finds no children and nodes stays empty.
        parsed = bool(document.load_buffer(svg.constData(), size_t(svg.size())));
        indexIds(document.document_element());
    }
    // Recursively indexes every element carrying an id, anywhere below the root. With duplicate
    // ids, QHash::insert keeps the one met last in document order.
    void indexIds(pugi::xml_node node)
    {
        for (pugi::xml_node child : node.children()) {
            if (child.type() != pugi::node_element)
                continue;
            if (const char *id = child.attribute("id").as_string(nullptr))
                nodes.insert(QString::fromUtf8(id), child);
            indexIds(child);
        }
    }
    // Returns null when the binding has no object for that id.
    TzovOpcObj *object(const QString &id) { return binding.ListOpcObjs()->GetOpcObjOverNameDynObj(id); }
    // The chain of OPC names a live SVG object continues its rules' names from: the bound
    // ancestor elements (outermost first), then the element itself.
    QStringList nameChain(const QString &id)
    {
        QStringList chain;
        // Walks from the element up through its parents. An id not in the index gives a null node,
        // so the loop never runs and the chain is empty. For example, if a bound group G holds a
        // bound element E, the chain is [G's OpcName, E's OpcName].
        for (pugi::xml_node n = nodes.value(id); n; n = n.parent()) {
            if (TzovOpcObj *o = object(QString::fromUtf8(n.attribute("id").as_string())))
                chain.prepend(o->OpcName());
        }
        return chain;
    }

    NoHost host;
    QString svgFile;
    TzovOpcSvgWidget binding;
    pugi::xml_document document;
    bool parsed = false;
    QHash<QString, pugi::xml_node> nodes;
};

// Lists the binding's object names in the order the binding holds them.
QStringList allOpcObjNames(BoundDrawing &d)
{
    QStringList names;
    for (int i = 0; i < d.binding.ListOpcObjs()->Count(); ++i)
        names << d.binding.ListOpcObjs()->Get(i)->NameObj();
    return names;
}

// Looks in TFormSvg's meta-object, including inherited methods since methodCount counts them, for
// a method of that name in any letter case. It must take nine parameters, the sixth being a
// classlib::Variant reference.
bool publishesWriteFunction(const QString &name)
{
    const QMetaObject &meta = TFormSvg::staticMetaObject;
    for (int i = 0; i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        if (QString::fromLatin1(m.name()).compare(name, Qt::CaseInsensitive) == 0 && m.parameterCount() == 9 &&
            m.parameterTypes().at(5) == "classlib::Variant&")
            return true;
    }
    return false;
}

// Returns the first property of the state with an exactly matching name, or null if there is none.
const TzovOpcSetProperty *propertyNamed(const TzovOpcSetState *state, const QString &name)
{
    for (int i = 0; i < state->ListSetProperties()->Count(); ++i) {
        if (state->ListSetProperties()->Get(i)->Name() == name)
            return state->ListSetProperties()->Get(i);
    }
    return nullptr;
}

// Tolerates a null object and returns the first set-property rule, or null. Any later set rules
// and all rules of other types are ignored.
TzovOpcSetRule *firstSetRule(TzovOpcObj *o)
{
    for (int i = 0; o && i < o->ListRules()->Count(); ++i) {
        if (o->ListRules()->Get(i)->TypeRule() == trSetProperty)
            return static_cast<TzovOpcSetRule *>(o->ListRules()->Get(i));
    }
    return nullptr;
}

} // namespace

TEST_F(DemoProject, WindowFilesReadBackAsTheyStandAndShowTheirDrawings)
{
    // Asserting the exact list, in order, makes the hard-coded window names used below depend on
    // the list rather than on guesses.
    ASSERT_EQ(windowNames(),
              (QStringList{QStringLiteral("Main"), QStringLiteral("Feeder1"), QStringLiteral("OperLog")}));
    // OperLog is left out here because the shell alone cannot read it, as the next block checks.
    const QStringList names{QStringLiteral("Main"), QStringLiteral("Feeder1")};

    // The operational log's window holds the archive's grid. The shell alone reads it as a
    // computer without the archive does: the project does not open, and the box says why (the
    // journals' tests read it whole, on an archive).
    {
        // The reader must yield no object and raise exactly this one message text.
        std::unique_ptr<QObject> read(LoadComponentFromFile(gStaticDir() + QStringLiteral("OperLog")));
        EXPECT_EQ(read, nullptr);
        EXPECT_EQ(
            testenv::recorder().messageTexts(),
            QStringList{QStringLiteral("Невозможно открыть проект. \nВозможно, не установлен дистрибутив \"Толвар\"")});
        // Clearing here keeps this expected message from failing the empty-recorder check at the
        // end of the test.
        testenv::recorder().clear();
    }

    // What the editor would write for what the reader made of each file.
    for (const QString &file : names + QStringList{QStringLiteral("Application")}) {
        SCOPED_TRACE(file.toStdString());
        std::unique_ptr<QObject> read(LoadComponentFromFile(gStaticDir() + file));
        ASSERT_NE(read, nullptr);
        expectSameBytes(ComponentToText(read.get()).toLatin1(), readBytes(gStaticDir() + file), file);
    }
    {
        // The application file is read again to check it yields a TVeskApplication carrying a
        // GUID.
        std::unique_ptr<QObject> read(LoadComponentFromFile(gStaticDir() + QStringLiteral("Application")));
        auto *app = qobject_cast<TVeskApplication *>(read.get());
        ASSERT_NE(app, nullptr);
        EXPECT_FALSE(app->VeskGUID().isEmpty());
    }

    // The feeders' names the operator may rename ("Редактировать название фидера..."): a
    // window's title is fixed in its file, so none names one, else it keeps the old name after
    // a rename; the feeder's own scheme shows the name through its binding.
    QStringList renamable;
    {
        // The renamable feeders come from the simulated address space: each item under the branch
        // that carries a renameJournal attribute contributes its value. Six such items are
        // expected.
        pugi::xml_document space;
        ASSERT_TRUE(space.load_file(demoFile(QStringLiteral("opc-space.xml")).toUtf8().constData()));
        const pugi::xml_node connections = space.select_node("//branch[@name='Присоединения']").node();
        ASSERT_TRUE(connections);
        for (const pugi::xml_node item : connections.children("item"))
            if (item.attribute("renameJournal"))
                renamable << QString::fromUtf8(item.attribute("value").value());
        ASSERT_EQ(renamable.size(), 6);
    }
    // Nor does a text fixed in a drawing: only one that its binding sets follows a rename. A
    // name's head before its comma ("ТП-12" of "ТП-12, ул. Лесная") names the feeder too.
    for (const QString &drawing : names) {
        SCOPED_TRACE(drawing.toStdString());
        pugi::xml_document svg, bindings;
        ASSERT_TRUE(svg.load_file(demoFile(QStringLiteral("SVG/%1.svg").arg(drawing)).toUtf8().constData()));
        ASSERT_TRUE(bindings.load_file(demoFile(QStringLiteral("SVG/%1.xml").arg(drawing)).toUtf8().constData()));
        QSet<QString> bound;
        // Objects whose binding has set rules may change their text at run time, so their ids are
        // collected and skipped below.
        for (const pugi::xpath_node &obj : bindings.select_nodes("//ListOpcObjs[ListSetRules]"))
            bound << QString::fromUtf8(obj.node().attribute("NameObj").value());
        // string(.) joins all descendant text, so a caption split across tspans is checked as one
        // string.
        const pugi::xpath_query whole("string(.)"); // with its spans
        int texts = 0;
        for (const pugi::xpath_node &text : svg.select_nodes("//*[local-name()='text']")) {
            const QString id = QString::fromUtf8(text.node().attribute("id").value());
            if (bound.contains(id))
                continue;
            ++texts;
            const QString shown = QString::fromUtf8(whole.evaluate_string(text.node()).c_str());
            // section(',', 0, 0) takes the part before the first comma, or the whole name when
            // there is none, so both the full name and its head must be absent.
            for (const QString &feeder : std::as_const(renamable))
                EXPECT_FALSE(shown.contains(feeder.section(u',', 0, 0)))
                    << id.toStdString() << ": " << shown.toStdString();
        }
        // At least one fixed text must have been checked, so the loop cannot pass by finding
        // nothing.
        EXPECT_GT(texts, 0);
    }

    // Work mode's load: the panels find their drawings under the project folder.
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        TFormSvg window;
        // This is the work-mode loader, as opposed to the generic component reader used above; the
        // panel must then point at the drawing of the same name under SVG/.
        ASSERT_TRUE(TFormSvg::LoadFromFile(&window, gStaticDir() + name));
        EXPECT_EQ(window.name(), name);
        auto *panel = window.findChild<TzovSvgPanel *>();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->align(), TControl::alClient);
        // The paths are compared through canonicalFilePath, so differences in relative parts or
        // separators do not matter.
        EXPECT_EQ(QFileInfo(panel->getFullFileName()).canonicalFilePath(),
                  QFileInfo(demoFile(QStringLiteral("SVG/") + name + QStringLiteral(".svg"))).canonicalFilePath());
        bool ok = false;
        // Asking for an element's Visible property only succeeds once the drawing is loaded. The
        // id is one known to exist in each drawing.
        panel->GetSvgProperty(
            tpVisible, name == QStringLiteral("Main") ? QStringLiteral("Q1_brk") : QStringLiteral("F1_Q_brk"), ok);
        EXPECT_TRUE(ok) << "the drawing did not load";
        // Only Main is the main form, starts automatically and has the main panel type; Feeder1
        // has none of these.
        EXPECT_EQ(window.isMainForm(), name == QStringLiteral("Main"));
        EXPECT_EQ(window.autoStart(), name == QStringLiteral("Main"));
        EXPECT_EQ(window.panelType(), name == QStringLiteral("Main") ? TFormSvg::tpMain : TFormSvg::tpNone);
        for (const QString &feeder : std::as_const(renamable)) {
            EXPECT_FALSE(window.windowTitle().contains(feeder)) << window.windowTitle().toStdString();
        }
    }
    // Any message raised after the OperLog check fails the test and is printed in full.
    EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty())
        << testenv::recorder().messageTexts().join(u'\n').toStdString();
}

TEST_F(DemoProject, ProjectXmlFilesReadAndWriteBackUnchanged)
{
    // The written copies go to a fresh temporary folder, so the demo files are only ever read.
    const QString temp = testenv::makeTempDir();

    const IXMLListOfForms list = LoadFormList(demoFile(QStringLiteral("Static/ListOfForms.xml")));
    // The form list must save to a byte-identical file.
    ASSERT_TRUE(list->saveToFile(temp + QStringLiteral("/ListOfForms.xml")));
    expectSameBytes(readBytes(temp + QStringLiteral("/ListOfForms.xml")),
                    readBytes(demoFile(QStringLiteral("Static/ListOfForms.xml"))), QStringLiteral("ListOfForms.xml"));

    // Settings: read without complaint and written back as they are.
    QFile::copy(demoFile(QStringLiteral("Settings.xml")), temp + QStringLiteral("/Settings.xml"));
    TSettingsControl settings;
    settings.Load(temp + QStringLiteral("/Settings.xml"));
    EXPECT_FALSE(QFile::exists(temp + QStringLiteral("/Settings.xml.bad")));
    settings.Save(temp + QStringLiteral("/Settings.written.xml"));
    expectSameBytes(readBytes(temp + QStringLiteral("/Settings.written.xml")),
                    readBytes(demoFile(QStringLiteral("Settings.xml"))), QStringLiteral("Settings.xml"));
    EXPECT_FALSE(settings.GetUseOPCServer()) << "the demo runs against the local simulator";

    // The application file: the default alias is the simulated server the address space is for.
    TzovOpcAppFile app;
    // The application file must carry version 1 and exactly one alias, which must be the default
    // one.
    app.LoadFromFile(demoFile(QStringLiteral("Dynamic/Ulvenor.xml")));
    EXPECT_EQ(app.Version(), 1);
    const QList<TzovOpcAliasSettings> aliases = app.aliases();
    ASSERT_EQ(aliases.size(), 1);
    EXPECT_EQ(aliases[0].Name, app.DefaultAliasName());
    EXPECT_EQ(aliases[0].OpcServerName, QStringLiteral("Zov.Model.1"));
    EXPECT_EQ(aliases[0].Separator, QLatin1Char('\\'));
    EXPECT_TRUE(aliases[0].HostName.isEmpty());
    QUuid clsid;
    // The alias's server name must resolve through the server registry, so the default alias names
    // a server that is actually registered.
    EXPECT_EQ(opcda::ServerRegistry::instance().clsidFromProgId(aliases[0].OpcServerName, clsid), opcda::S_OK);
    // The aliases and widgets are written back through the writer before saving, so the byte
    // comparison covers those writers and not only the stored original.
    app.writeAliases(aliases);
    app.writeWidgets(app.widgets());
    app.SaveToFile(temp + QStringLiteral("/Ulvenor.xml"));
    expectSameBytes(readBytes(temp + QStringLiteral("/Ulvenor.xml")),
                    readBytes(demoFile(QStringLiteral("Dynamic/Ulvenor.xml"))), QStringLiteral("Ulvenor.xml"));

    // Every window class named there has its binding file: a missing one would be reported.
    NoHost host;
    ASSERT_FALSE(app.widgets().isEmpty());
    for (const TzovOpcWidgetEntry &entry : app.widgets()) {
        // Each window class listed in the application file gets its binding loaded from the named
        // file, through the same host as the SVG bindings.
        TzovOpcVclWidget widget(&host, entry.ClassName, entry.FileName);
        widget.Load();
        EXPECT_TRUE(widget.isLoaded()) << entry.FileName.toStdString();
        // The demo windows, the signal information window and the feeder rename dialog.
        EXPECT_TRUE(entry.ClassName == QStringLiteral("TFormSvg") ||
                    entry.ClassName == QStringLiteral("TfrmSignalInfo") ||
                    entry.ClassName == QStringLiteral("T_FeederRename"))
            << entry.ClassName.toStdString();
    }
    EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty())
        << testenv::recorder().messageTexts().join(u'\n').toStdString();
}

TEST_F(DemoProject, SvgBindingsNameOnlyElementsItemsAndPropertiesThatExist)
{
    // A separate simulator instance with its own prog id loads the demo address space, so item
    // names can be checked with hasItem without a client connection.
    opcda::SimulatorOptions options;
    options.progId = QStringLiteral("Demo.Check.1");
    options.addressSpaceFile = demoFile(QStringLiteral("opc-space.xml"));
    opcda::SimDevice server(options);
    QString loadError;
    ASSERT_TRUE(server.load(&loadError)) << loadError.toStdString();

    // Installs an alias table, with zovOpcModel as the default and a backslash separator, for name
    // concatenation. The previous lookup is saved and put back at the end of the test.
    TzovOpcAliasTable aliases(QStringLiteral("zovOpcModel"));
    aliases.add(QStringLiteral("zovOpcModel"), QLatin1Char('\\'));
    const TzovOpcAliasLookup *previous = opcAliasLookup();
    classlib::services().set<const TzovOpcAliasLookup>(&aliases);

    // The window names are read once, to check "[Window]property" receivers against them.
    const QStringList windows = windowNames();
    for (const QString &name : {QStringLiteral("Main"), QStringLiteral("Feeder1")}) {
        SCOPED_TRACE(name.toStdString());
        BoundDrawing d(name);
        ASSERT_TRUE(d.parsed);
        ASSERT_TRUE(d.binding.isLoaded());
        ASSERT_GT(d.binding.ListOpcObjs()->Count(), 0) << "the binding file was not found beside the drawing";

        // The reader's own writer gives the file back byte for byte.
        const QString copy = testenv::makeTempDir() + QStringLiteral("/") + name + QStringLiteral(".xml");
        // Writing the loaded binding to a temporary file must reproduce the binding file beside
        // the drawing exactly.
        d.binding.SaveToFile(copy);
        expectSameBytes(readBytes(copy), readBytes(d.binding.bindingFileName()), name);

        QStringList problems;
        // All problems are collected and reported together, instead of failing on the first one.
        for (const QString &id : allOpcObjNames(d)) {
            TzovOpcObj *o = d.object(id);
            if (!d.nodes.contains(id)) {
                problems << QStringLiteral("no element ") + id;
                continue;
            }
            const QStringList chain = d.nameChain(id);
            // An item name is the object's chain of ancestor names plus the rule's leaf, joined by
            // the alias separator. An empty result or a name the simulator lacks is a problem.
            auto checkItem = [&](const QString &leaf) {
                const QString item = OpcNameConcatenateOpcNames(chain + QStringList{leaf});
                if (item.isEmpty() || !server.hasItem(item))
                    problems << id + QStringLiteral(": no item '") + item + QLatin1Char('\'');
            };
            // Set-property rules are checked for their item, SVG property names, type kinds and
            // colour values. Every other rule type is treated as a write rule.
            for (int r = 0; r < o->ListRules()->Count(); ++r) {
                TzovOpcRule *rule = o->ListRules()->Get(r);
                if (rule->TypeRule() == trSetProperty) {
                    auto *set = static_cast<TzovOpcSetRule *>(rule);
                    checkItem(set->OpcName());
                    for (int s = 0; s < set->ListSetStates()->Count(); ++s) {
                        const TzovOpcSetState *state = set->ListSetStates()->Get(s);
                        for (int p = 0; p < state->ListSetProperties()->Count(); ++p) {
                            const TzovOpcSetProperty *prop = state->ListSetProperties()->Get(p);
                            // Each set property must name an SVG property the engine knows, with a
                            // matching type kind. Colour properties must also parse as a colour.
                            const svgengine::PropertyEntry *entry = svgengine::findProperty(prop->Name());
                            if (!entry) {
                                problems << id + QStringLiteral(": no SVG property ") + prop->Name();
                                continue;
                            }
                            if (prop->TypeKind() != entry->typeKind)
                                problems << id + QStringLiteral(": type kind of ") + prop->Name();
                            TColor colour = 0;
                            if (svgengine::isColorProperty(entry->kind) &&
                                !classlib::stringToColor(prop->Value(), colour))
                                problems << id + QStringLiteral(": colour ") + prop->Value();
                        }
                    }
                    continue;
                }
                auto *write = static_cast<TzovOpcWriteRule *>(rule);
                // A tag receiver names an item leaf. Any other receiver is parsed as
                // "[Window]property"; for example "[Feeder1]X" gives the form "Feeder1" and the
                // property "X".
                if (write->TypeReceive() == trOpcTag) {
                    checkItem(write->ReceiveValue());
                } else {
                    // "[Window]property": a window of the list and a property of a window.
                    const QString ref = write->ReceiveValue();
                    const qsizetype close = ref.indexOf(QLatin1Char(']'));
                    const QString form = ref.mid(1, close - 1);
                    const QByteArray property = ref.mid(close + 1).toLatin1();
                    if (!ref.startsWith(QLatin1Char('[')) || !windows.contains(form) ||
                        TFormSvg::staticMetaObject.indexOfProperty(property.constData()) < 0)
                        problems << id + QStringLiteral(": receiver ") + ref;
                }
                // A user function on a write rule must be published by TFormSvg and take exactly
                // three constant arguments, the third being "0" or "1".
                if (TzovOpcUserFunc *func = write->UserFunc()) {
                    if (!publishesWriteFunction(func->Name()))
                        problems << id + QStringLiteral(": no write function ") + func->Name();
                    // confirm_write takes caption, question and the value to write, all constants.
                    bool constants = func->Count() == 3;
                    for (int a = 0; constants && a < func->Count(); ++a)
                        constants = func->Get(a)->TypeSource() == tsConst;
                    // Because the || short-circuits, the third argument is read only when the
                    // count is already 3.
                    if (!constants ||
                        !QStringList{QStringLiteral("0"), QStringLiteral("1")}.contains(func->Get(2)->Value()))
                        problems << id + QStringLiteral(": arguments of ") + func->Name();
                }
            }
        }
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();

        // Every switching device is bound: its look and both of its click targets.
        QStringList unbound;
        // Ids ending in these suffixes are switching-device parts that must be bound. The F1_cmd_
        // ids end in _on/_off but are the feeder's buttons, which the click test checks
        // separately.
        for (auto it = d.nodes.cbegin(); it != d.nodes.cend(); ++it) {
            const QString &id = it.key();
            const bool device = id.endsWith(QLatin1String("_brk")) || id.endsWith(QLatin1String("_on")) ||
                                id.endsWith(QLatin1String("_off")) || id.endsWith(QLatin1String("_cmd0")) ||
                                id.endsWith(QLatin1String("_cmd1"));
            if (device && !id.startsWith(QLatin1String("F1_cmd_")) && !d.object(id))
                unbound << id;
        }
        EXPECT_TRUE(unbound.isEmpty()) << unbound.join(u' ').toStdString();
    }
    classlib::services().set<const TzovOpcAliasLookup>(previous);
}

TEST_F(DemoProject, StatesFollowTheDrawingConventions)
{
    // Both drawings are loaded once and shared by the whole table.
    BoundDrawing main(QStringLiteral("Main"));
    BoundDrawing feeder(QStringLiteral("Feeder1"));
    using classlib::Variant;
    // The test's names for the three quality values passed to the state lookup.
    const quint16 good = 0xC0, bad = 0x00, unacknowledged = 0x1C0;
    const QString red = QStringLiteral("$002B26E8"), grey = QStringLiteral("$00808080"),
                  lamp = QStringLiteral("$00423F3C");
    struct Case {
        BoundDrawing *drawing;
        const char *id;
        Variant value;
        quint16 quality;
        const char *property;
        QString expected;
        bool blinkPause = false; // the look between two blinks
    };
    // Each row gives a drawing, an object id, a value and quality, and the property whose value
    // the chosen state must hold. For example, Q1_brk with 1 at good quality must give the brush
    // colour named red.
    const Case cases[] = {
        {&main, "Q1_brk", Variant::fromInt(1), good, "BrushColor", red},
        {&main, "Q1_brk", Variant::fromInt(0), good, "PenColor", QStringLiteral("$004AC922")},
        {&main, "Q1_brk", Variant(), bad, "BrushColor", grey},
        {&main, "QS1_on", Variant::fromInt(1), good, "Visible", QStringLiteral("True")},
        {&main, "QS1_off", Variant::fromInt(1), good, "Visible", QStringLiteral("False")},
        {&main, "QS1_off", Variant(), bad, "Visible", QStringLiteral("True")},
        {&main, "QS1_on", Variant(), bad, "Visible", QStringLiteral("True")},
        // Only the command that changes the position can be clicked, and none while it is unknown.
        {&main, "Q7_cmd0", Variant::fromInt(1), good, "Visible", QStringLiteral("True")},
        {&main, "Q7_cmd1", Variant::fromInt(1), good, "Visible", QStringLiteral("False")},
        {&main, "Q7_cmd1", Variant::fromInt(0), good, "Visible", QStringLiteral("True")},
        {&main, "Q7_cmd0", Variant(), bad, "Visible", QStringLiteral("False")},
        {&main, "Q7_cmd1", Variant(), bad, "Visible", QStringLiteral("False")},
        {&main, "Q1_label", Variant(), bad, "TextCaption", QStringLiteral("Q1 ?")},
        {&main, "F6_P", Variant(), bad, "TextCaption", QStringLiteral("???")},
        {&main, "F6_P", Variant::fromDouble(2.5), good, "TextCaption", QStringLiteral("%.2f")},
        {&main, "T1_tap", Variant::fromInt(9), good, "TextCaption", QStringLiteral("%d")},
        {&main, "F2_alarm", Variant::fromInt(1), good, "BrushColor", red},
        {&main, "F2_alarm", Variant::fromInt(1), unacknowledged, "BrushColor", lamp},
        {&main, "F2_alarm", Variant::fromInt(1), unacknowledged, "BrushColor", red, true},
        {&main, "F2_alarm", Variant::fromInt(0), unacknowledged, "BrushColor", lamp, true},
        {&main, "F2_alarm", Variant::fromInt(2), good, "BrushColor", QStringLiteral("$005ED7FF")},
        {&main, "Summary_alarm", Variant::fromInt(3), good, "BrushColor", red},
        {&main, "Summary_alarm", Variant::fromInt(0), good, "BrushColor", lamp},
        {&feeder, "Mode_text", Variant::fromBool(true), good, "TextCaption", QStringLiteral("местный")},
        {&feeder, "Mode_text", Variant::fromBool(false), good, "TextCaption", QStringLiteral("дистанционный")},
        {&feeder, "F1_QSG_state", Variant::fromInt(0), good, "TextCaption", QStringLiteral("отключен")},
        {&feeder, "F1_name", Variant::fromString(QStringLiteral("ТП-12")), good, "TextCaption",
         QStringLiteral("КЛ 10 кВ «%s»")},
    };
    // Each row takes the object's first set rule and asks its state list for the active state, or
    // for the blink-alternative state when blinkPause is set.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.id) + " quality " + std::to_string(c.quality) + (c.blinkPause ? " pause" : ""));
        TzovOpcSetRule *rule = firstSetRule(c.drawing->object(QString::fromLatin1(c.id)));
        ASSERT_NE(rule, nullptr);
        // The index is passed by reference to the lookup, so each row starts it from 0.
        int index = 0;
        const TzovOpcSetState *state =
            c.blinkPause ? rule->ListSetStates()->GetBlinkAlternativeState(c.value, c.quality, 0, index)
                         : rule->ListSetStates()->GetNextActiveState(c.value, c.quality, 0, index);
        ASSERT_NE(state, nullptr);
        const TzovOpcSetProperty *prop = propertyNamed(state, QString::fromLatin1(c.property));
        ASSERT_NE(prop, nullptr);
        EXPECT_EQ(prop->Value(), c.expected);
    }

    // The unacknowledged alarm blinks; an acknowledged one shows steadily.
    TzovOpcSetRule *alarm = firstSetRule(main.object(QStringLiteral("F2_alarm")));
    // The index is reset before each lookup, since the previous call may have moved it.
    int index = 0;
    EXPECT_FALSE(alarm->ListSetStates()
                     ->GetNextActiveState(Variant::fromInt(1), unacknowledged, 0, index)
                     ->IsBlinkAlternative());
    index = 0;
    EXPECT_TRUE(alarm->ListSetStates()->GetNextActiveState(Variant::fromInt(1), good, 0, index)->IsBlinkAlternative());

    // The fan turns while the cooling runs and stops otherwise.
    TzovOpcSetRule *fan = firstSetRule(main.object(QStringLiteral("T1_fan")));
    // The fan's first set rule must be a rotation rule. Its state must carry a rotation with
    // medium speed when the value is true and none when false.
    ASSERT_TRUE(fan->IsRotation());
    for (bool on : {true, false}) {
        index = 0;
        const TzovOpcSetState *state = fan->ListSetStates()->GetNextActiveState(Variant::fromBool(on), good, 0, index);
        ASSERT_NE(state->Rotation(), nullptr);
        EXPECT_EQ(state->Rotation()->OpcSpeed()->TypeSpeed, on ? tbMedium : tbNone);
    }
}

TEST_F(DemoProject, ClicksReachTheBoundTargets)
{
    // The engine hits only painted pixels: each device's shown command rectangle must lie on
    // top of the device, and the buttons must hit their bound groups.
    for (const QString &name : {QStringLiteral("Main"), QStringLiteral("Feeder1")}) {
        SCOPED_TRACE(name.toStdString());
        BoundDrawing d(name);
        svgengine::SvgView view;
        view.resize(1600, 900);
        ASSERT_TRUE(view.setSvgFileName(d.svgFile));
        view.renderFrame();
        // Maps the middle of an element's x/y/width/height box to widget coordinates; absent
        // attributes read as 0. For example, x=100, width=40, y=20, height=10 gives (120, 25) in
        // drawing coordinates before mapping.
        auto centre = [&](const QString &id) {
            const pugi::xml_node n = d.nodes.value(id);
            return view.rootToWidget().map(
                QPointF(n.attribute("x").as_double() + n.attribute("width").as_double() / 2,
                        n.attribute("y").as_double() + n.attribute("height").as_double() / 2));
        };
        int devices = 0;
        // Each _cmd0 element marks one device. chopped(5) strips "_cmd0", so "Q7_cmd0" gives "Q7".
        for (auto it = d.nodes.cbegin(); it != d.nodes.cend(); ++it) {
            if (!it.key().endsWith(QLatin1String("_cmd0")))
                continue;
            ++devices;
            const QString device = it.key().chopped(5);
            // The device counts as closed when its _cmd0 is not styled display:none, which decides
            // which command rectangle is shown and which is hidden.
            const bool closed =
                !QString::fromUtf8(it.value().attribute("style").as_string()).contains(QLatin1String("display:none"));
            const QString shown = device + (closed ? QStringLiteral("_cmd0") : QStringLiteral("_cmd1"));
            const QString hidden = device + (closed ? QStringLiteral("_cmd1") : QStringLiteral("_cmd0"));
            // The first id hit at the shown rectangle's centre must be that rectangle itself.
            EXPECT_EQ(view.hitTest(centre(shown)).value(0), shown);
            // What the bindings do when the position changes.
            view.setSvgProperty(svgengine::PropertyKind::Visible, shown, QStringLiteral("False"), false);
            view.setSvgProperty(svgengine::PropertyKind::Visible, hidden, QStringLiteral("True"), false);
            EXPECT_EQ(view.hitTest(centre(hidden)).value(0), hidden);
        }
        // The expected device counts per drawing guard against the loop silently matching fewer
        // devices.
        EXPECT_EQ(devices, name == QStringLiteral("Main") ? 21 : 4);
        const QList<QPair<QString, QString>> buttons =
            name == QStringLiteral("Main")
                ? QList<QPair<QString, QString>>{{QStringLiteral("F1_panel"), QStringLiteral("F1_link")}}
                : QList<QPair<QString, QString>>{{QStringLiteral("btn_main_frame"), QStringLiteral("btn_main")},
                                                 {QStringLiteral("F1_cmd_on_frame"), QStringLiteral("F1_cmd_on")},
                                                 {QStringLiteral("F1_cmd_off_frame"), QStringLiteral("F1_cmd_off")}};
        // Each button's frame centre must hit its bound group, which may appear anywhere in the
        // hit list.
        for (const auto &[part, group] : buttons)
            EXPECT_TRUE(view.hitTest(centre(part)).contains(group)) << group.toStdString();
    }
}
