/*
 * Exercises the SVG, schematic and form bindings that TzovOpcBindings holds. It covers loading on
 * first use, retry after a failed read, empty bindings for missing files, finding binding files
 * whatever their letter case, resolving form binding paths, saving, and reporting problems to the
 * host. An SVG or schematic binding takes its file from the drawing's name with the extension
 * replaced by .xml, so a.svg and a.xsde both map to a.xml. A form binding instead resolves its
 * stored file name against the project path. Each test works in a fresh temp folder, and
 * testenv::recorder is checked to show that the model itself displays nothing.
 */
#include "BindingTestUtil.h"

#include "opccore/model/zovOpcAppFile.h"
#include "opccore/model/zovOpcBindings.h"
#include "platform/classlib/Log.h"
#include "platform/testing/Files.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <vector>

using namespace bindingtest;

namespace {

// A small valid binding with two objects and a selected name, reused by the loading and saving
// tests; each object carries the four attributes a read needs, VisAsParent included.
const QByteArray kTwoObjects = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<OpcWidget LastSelObjName=\"b\">\n"
                               "  <ListOpcObjs NameObj=\"a\" OpcName=\"A\" VisNoCon=\"true\" VisAsParent=\"false\" />\n"
                               "  <ListOpcObjs NameObj=\"b\" OpcName=\"B\" VisNoCon=\"true\" VisAsParent=\"false\" />\n"
                               "</OpcWidget>\n";

// A panel's loaded document, as the SVG panel will answer for it.
class FakePanel : public TzovSvgPanelDocument {
public:
    // Answers as an open SVG panel would: documentLoaded reports whether the panel's document
    // loaded, and hasNodeId looks the id up in a fixed set.
    FakePanel(bool loaded, QSet<QString> ids) : m_loaded(loaded), m_ids(std::move(ids)) {}
    bool documentLoaded() const override { return m_loaded; }
    bool hasNodeId(const QString &aId) const override { return m_ids.contains(aId); }

private:
    bool m_loaded;
    QSet<QString> m_ids;
};

// Collects names in list order; calling ListOpcObjs loads the binding first if it has not been
// read.
QStringList objectNames(TzovOpcWidget &widget)
{
    QStringList names;
    for (const TzovOpcObj *obj : *widget.ListOpcObjs())
        names.append(obj->NameObj());
    return names;
}

} // namespace

TEST(BindingWidgets, ABindingLoadsOnceOnFirstUse)
{
    const QString folder = testenv::makeTempDir();
    writeBytes(folder + QStringLiteral("/a.xml"), kTwoObjects);
    TzovOpcBindings bindings;
    TzovOpcSvgWidget *widget = bindings.svgWidgetFor(folder + QStringLiteral("/a.svg"));
    // Creating the widget reads nothing; the first accessor, here LastSelObjName, triggers the
    // load.
    EXPECT_FALSE(widget->isLoaded());
    EXPECT_EQ(widget->LastSelObjName(), QStringLiteral("b"));
    EXPECT_TRUE(widget->isLoaded());

    // The file is overwritten after the load to prove the binding keeps what it read and does not
    // read the file again.
    writeBytes(folder + QStringLiteral("/a.xml"), "<OpcWidget/>");
    EXPECT_EQ(objectNames(*widget), QStringList({"a", "b"})) << "never read again";
    EXPECT_EQ(bindings.svgWidgetFor(folder + QStringLiteral("/a.svg")), widget);
}

TEST(BindingWidgets, AFailedReadIsTriedAgainOnTheNextUse)
{
    const QString folder = testenv::makeTempDir();
    writeBytes(folder + QStringLiteral("/a.xml"), "<OpcWidget><ListOpcObjs NameObj=\"a\"/></OpcWidget>");
    // The only object lacks required attributes, so the read fails; the widget has no owner.
    TzovOpcOrsanWidget widget(nullptr, folder + QStringLiteral("/a.xsde"));
    EXPECT_FALSE(raisedMessage([&] { widget.ListOpcObjs(); }).isEmpty());
    // A failed read raises from the accessor and leaves the widget unloaded, so the next access
    // reads the file again and sees the repaired content.
    EXPECT_FALSE(widget.isLoaded());
    writeBytes(folder + QStringLiteral("/a.xml"), kTwoObjects);
    EXPECT_EQ(objectNames(widget), QStringList({"a", "b"}));
}

TEST(BindingWidgets, MissingFilesGiveEmptyBindings)
{
    const QString folder = testenv::makeTempDir();
    TzovOpcBindings bindings;
    bindings.setProjectPath(folder);

    // An SVG or schematic file without binding: no message, and saving writes the file.
    TzovOpcSvgWidget *svg = bindings.svgWidgetFor(folder + QStringLiteral("/pic.svg"));
    EXPECT_EQ(svg->ListOpcObjs()->Count(), 0);
    TzovOpcOrsanWidget *orsan = bindings.orsanWidgetFor(folder + QStringLiteral("/scheme.xsde"));
    EXPECT_EQ(orsan->ListOpcObjs()->Count(), 0);
    // Neither missing SVG binding nor missing schematic binding records a message.
    EXPECT_TRUE(testenv::recorder().records().isEmpty());

    // A form class whose binding file is missing: logged (the model's own host shows no
    // box), and runs without bindings.
    auto *form = new TzovOpcVclWidget(&bindings, QStringLiteral("TFormMain"), QStringLiteral("FormMain.xml"));
    bindings.ListVclWidgets()->Add(form);
    EXPECT_EQ(form->ListOpcObjs()->Count(), 0);
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
    // The missing form file is only logged, once, naming the file and the class.
    const QList<classlib::LogEntry> &log = classlib::services().messageLog().entries();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log.at(0).text,
              QStringLiteral("Файл описания динамизации FormMain.xml не найден для формы класса TFormMain.\n\r"
                             "Opc динамизация отключена для данной формы."));
    // Saving the form also writes the file bindings loaded so far, so all three files appear even
    // though only the form was saved.
    form->Save();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/FormMain.xml")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/pic.xml")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/scheme.xml")));

    // A class without a binding file is never written.
    TzovOpcVclWidget scanned(&bindings, QStringLiteral("TFormOther"), QString());
    EXPECT_EQ(scanned.ListOpcObjs()->Count(), 0);
    EXPECT_EQ(scanned.XMLWidget(), nullptr);
}

// A project copied from a file system that ignores letter case: the binding files of SVG
// and schematic files are found whatever their spelling, as form-class bindings are.
TEST(BindingWidgets, FileBindingsAreFoundWithoutRegardToLetterCase)
{
    const QString folder = testenv::makeTempDir();
    QDir().mkpath(folder + QStringLiteral("/SVG"));
    // The binding files on disk are spelled in upper and mixed case, unlike the drawing names that
    // ask for them.
    writeBytes(folder + QStringLiteral("/SVG/SCHEME.XML"), kTwoObjects);
    writeBytes(folder + QStringLiteral("/SVG/plan.Xml"), kTwoObjects);
    TzovOpcBindings bindings;
    TzovOpcSvgWidget *svg = bindings.svgWidgetFor(folder + QStringLiteral("/SVG/Scheme.svg"));
    EXPECT_EQ(objectNames(*svg), QStringList({"a", "b"}));
    // bindingFileName reports the spelling found on disk, not the one derived from the drawing.
    EXPECT_EQ(svg->bindingFileName(), folder + QStringLiteral("/SVG/SCHEME.XML"));
    // Even the folder's case differs here (Svg against SVG), and the file is still found.
    TzovOpcOrsanWidget *orsan = bindings.orsanWidgetFor(folder + QStringLiteral("/Svg/Plan.xsde"));
    EXPECT_EQ(objectNames(*orsan), QStringList({"a", "b"}));
    EXPECT_TRUE(testenv::recorder().records().isEmpty());

    // A file that is not there at all keeps the name as spelled, for the first save.
    TzovOpcSvgWidget *fresh = bindings.svgWidgetFor(folder + QStringLiteral("/SVG/New.svg"));
    // With no file of any spelling, the derived name is kept so the first save creates it.
    EXPECT_EQ(fresh->bindingFileName(), folder + QStringLiteral("/SVG/New.xml"));
}

TEST(BindingWidgets, FullFileNameOfAFormBinding)
{
    const QString project = testenv::makeTempDir() + QStringLiteral("/Проект/Dynamic");
    QDir().mkpath(project);
    const QString cwd = QDir::currentPath();
    struct Row {
        const char *xmlPath;
        const char *fileName;
        QString expected;
    };
    const QString parent = QFileInfo(project).absolutePath();
    // With no XML path the folder is the project, and a drive path or a UNC path keeps only its
    // last part. A relative name with backslashes keeps its subfolder, written with forward
    // slashes. A relative XML path such as ..\Привязки is taken from the project, giving the
    // parent folder plus Привязки. A drive-relative C:FormMain.xml under the absolute /srv/bind
    // loses its drive prefix.
    const std::vector<Row> rows = {
        {"", "FormMain.xml", project + QStringLiteral("/FormMain.xml")},
        {"", "C:\\Old\\FormMain.xml", project + QStringLiteral("/FormMain.xml")},
        {"", "\\\\server\\share\\FormMain.xml", project + QStringLiteral("/FormMain.xml")},
        {"", "Формы\\FormMain.xml", project + QStringLiteral("/Формы/FormMain.xml")},
        {"..\\Привязки", "FormMain.xml", parent + QStringLiteral("/Привязки/FormMain.xml")},
        {"/srv/bind", "C:FormMain.xml", QStringLiteral("/srv/bind/FormMain.xml")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.fileName);
        TzovOpcBindings bindings;
        bindings.setProjectPath(project);
        bindings.setProjectXMLPath(QString::fromUtf8(row.xmlPath));
        TzovOpcVclWidget widget(&bindings, QStringLiteral("TFormMain"), QString::fromUtf8(row.fileName));
        EXPECT_EQ(widget.getFullFileName(), row.expected);
        // Resolving the path must not change the process's current directory.
        EXPECT_EQ(QDir::currentPath(), cwd);
    }
}

TEST(BindingWidgets, SvgBindingDropsObjectsOfMissingIdsOnlyWhenThePanelsDocumentLoaded)
{
    struct Row {
        const char *what;
        std::shared_ptr<FakePanel> panel;
        QStringList kept;
    };
    // Only a panel whose document loaded prunes: with ids a and c, object b is dropped. With no
    // panel, or with a failed load, both objects are kept.
    const std::vector<Row> rows = {
        {"no panel shows the file", nullptr, {"a", "b"}},
        {"panel with a loaded document", std::make_shared<FakePanel>(true, QSet<QString>{"a", "c"}), {"a"}},
        {"panel whose load failed", std::make_shared<FakePanel>(false, QSet<QString>{}), {"a", "b"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString folder = testenv::makeTempDir();
        const QString svgFile = folder + QStringLiteral("/pic.svg");
        writeBytes(folder + QStringLiteral("/pic.xml"), kTwoObjects);
        TzovOpcBindings bindings;
        // The finder answers only for this drawing's name, so the binding sees the row's panel and
        // no other.
        bindings.setSvgPanelFinder([&](const QString &name) -> const TzovSvgPanelDocument * {
            return name == svgFile ? row.panel.get() : nullptr;
        });
        TzovOpcSvgWidget *widget = bindings.svgWidgetFor(svgFile);
        widget->ListOpcObjs();
        // Loads and then saves; the saved file shows which objects survived the check against the
        // panel's ids.
        widget->Save();

        // An unowned schematic widget on the same drawing name reads the same .xml, so it is used
        // to read back what was written.
        TzovOpcOrsanWidget reread(nullptr, svgFile);
        EXPECT_EQ(objectNames(reread), row.kept);
    }
}

TEST(BindingWidgets, SavingAFormBindingSavesTheLoadedFileBindings)
{
    const QString folder = testenv::makeTempDir();
    writeBytes(folder + QStringLiteral("/loaded.xml"), kTwoObjects);
    writeBytes(folder + QStringLiteral("/untouched.xml"), "<OpcWidget>\t</OpcWidget>");
    TzovOpcBindings bindings;
    bindings.setProjectPath(folder);
    TzovOpcSvgWidget *loaded = bindings.svgWidgetFor(folder + QStringLiteral("/loaded.svg"));
    // The object is deleted without calling Modified; the form's save still writes this binding,
    // as the later read of only "b" shows.
    loaded->ListOpcObjs()->Delete(0);
    // Looked up but never accessed, so it is never loaded and its file must stay byte for byte.
    bindings.svgWidgetFor(folder + QStringLiteral("/untouched.svg"));
    TzovOpcOrsanWidget *scheme = bindings.orsanWidgetFor(folder + QStringLiteral("/scheme.xsde"));
    // New gives the schematic an empty document that does not exist on disk yet.
    scheme->New();

    TzovOpcVclWidget form(&bindings, QStringLiteral("TFormMain"), QStringLiteral("FormMain.xml"));
    form.New();
    form.Save();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/FormMain.xml")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/scheme.xml")));
    EXPECT_EQ(objectNames(*std::make_unique<TzovOpcOrsanWidget>(nullptr, folder + QStringLiteral("/loaded.svg"))),
              QStringList{"b"});
    EXPECT_EQ(readBytes(folder + QStringLiteral("/untouched.xml")), QByteArray("<OpcWidget>\t</OpcWidget>"))
        << "a binding that was never loaded writes nothing";
}

TEST(BindingWidgets, OneFileThatCannotBeWrittenDoesNotKeepTheOthersFromBeingSaved)
{
    const QString folder = testenv::makeTempDir();
    // A plain file stands where a folder is needed, so the first SVG binding cannot be written.
    writeBytes(folder + QStringLiteral("/blocked"), "a file where a folder should be");
    TzovOpcBindings bindings;
    bindings.setProjectPath(folder);
    bindings.svgWidgetFor(folder + QStringLiteral("/blocked/a.svg"))->New();
    bindings.svgWidgetFor(folder + QStringLiteral("/b.svg"))->New();
    TzovOpcVclWidget form(&bindings, QStringLiteral("TFormMain"), QStringLiteral("FormMain.xml"));
    form.New();
    // The form's save raises the write error, but only after it has written the other file binding
    // and the form's own file.
    const QString message = raisedMessage([&] { form.Save(); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Ошибка записи файла"))) << message.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/b.xml")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/FormMain.xml")));
}

TEST(BindingWidgets, ApplicationFileEntriesAndLookups)
{
    const QString folder = testenv::makeTempDir();
    TzovOpcAppFile appFile;
    appFile.New();
    // Two class names differ only in letter case, and both entries are kept, giving three.
    appFile.writeWidgets({{QStringLiteral("TFormMain"), QStringLiteral("First.xml")},
                          {QStringLiteral("TFrameЯчейка"), QStringLiteral("Frame.xml")},
                          {QStringLiteral("TFORMMAIN"), QStringLiteral("Second.xml")}});
    TzovOpcBindings bindings;
    bindings.setProjectPath(folder);
    TzovOpcListVclWidgets &list = *bindings.ListVclWidgets();
    list.LoadFromXML(&bindings, appFile);
    ASSERT_EQ(list.Count(), 3);

    int index = 42;
    // The class lookup ignores case and finds the later entry, TFORMMAIN, at index 2.
    EXPECT_EQ(list.GetOpcVclWidgetOverClassName(QStringLiteral("tformmain"), index)->FileName(),
              QStringLiteral("Second.xml"));
    EXPECT_EQ(index, 2);
    index = 42;
    // A miss by class name returns null and leaves the index untouched at 42.
    EXPECT_EQ(list.GetOpcVclWidgetOverClassName(QStringLiteral("TFormNone"), index), nullptr);
    EXPECT_EQ(index, 42);
    // The file-name lookup compares only the last part of the name and ignores case, so a Windows
    // path ending in frame.XML finds Frame.xml.
    EXPECT_EQ(list.GetOpcVclWidgetOverFileName(QStringLiteral("C:\\x\\frame.XML"), index), list.Get(1));
    EXPECT_EQ(list.GetOpcVclWidgetOverFullFileName(folder + QStringLiteral("/First.xml"), index), list.Get(0));
    // The full-name lookup resolves against the project folder; unlike the class lookup, a miss
    // sets the index to -1.
    EXPECT_EQ(list.GetOpcVclWidgetOverFullFileName(folder + QStringLiteral("/None.xml"), index), nullptr);
    EXPECT_EQ(index, -1);

    // Saving the application's list writes one entry per binding and saves every binding.
    for (TzovOpcVclWidget *widget : list)
        widget->New();
    // Writing into a fresh application file gives the same entries, and each binding is saved into
    // the project folder.
    TzovOpcAppFile written;
    written.New();
    list.SaveToXML(&bindings, written);
    EXPECT_EQ(written.widgets(), appFile.widgets());
    for (const char *name : {"First.xml", "Frame.xml", "Second.xml"})
        EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(name))) << name;
}

TEST(BindingWidgets, FileBindingsAreKeptInFileNameOrder)
{
    TzovOpcBindings bindings;
    // Added out of order; the list sorts them case-sensitively, so "B" comes before "a".
    for (const char *name : {"/p/b.svg", "/p/a.svg", "/p/B.svg", "/p/c.svg"})
        bindings.svgWidgetFor(QString::fromLatin1(name));
    QStringList order;
    for (const TzovOpcSvgWidget *widget : *bindings.ListSvgWidgets())
        order.append(widget->FullFileName());
    EXPECT_EQ(order, QStringList({"/p/B.svg", "/p/a.svg", "/p/b.svg", "/p/c.svg"}));
    int index = -1;
    // With B, a, b, c, the name bb sorts after b and before c, so the miss reports insert position
    // 3.
    EXPECT_EQ(bindings.ListSvgWidgets()->GetSvgWidgetOverSvgFullFileName(QStringLiteral("/p/bb.svg"), index), nullptr);
    EXPECT_EQ(index, 3);
    // No file exists, so the derived name keeps the drawing's own spelling, B.xml.
    EXPECT_EQ(bindings.ListSvgWidgets()->Get(0)->bindingFileName(), QStringLiteral("/p/B.xml"));
}

TEST(BindingWidgets, ModifiedAndDeleteComponentRef)
{
    TzovOpcOrsanWidget widget(nullptr, QString());
    widget.New();
    for (const char *name : {"b", "a"})
        widget.ListOpcObjs()->Add(new TzovOpcObj(QString::fromLatin1(name), QString(), true, false));
    widget.ListOpcObjs()->Sort();
    TzovOpcWidget *notified = nullptr;
    // The callback receives the widget that Modified was called on.
    widget.setOnModified([&](TzovOpcWidget *w) { notified = w; });
    widget.Modified();
    EXPECT_TRUE(widget.IsModified());
    EXPECT_EQ(notified, &widget);
    // Deleting by component name removes object a; an unknown name changes nothing and raises
    // nothing.
    widget.DeleteComponentRef(QStringLiteral("a"));
    widget.DeleteComponentRef(QStringLiteral("zz"));
    EXPECT_EQ(objectNames(widget), QStringList{"b"});
}

// A running window keeps only the objects; a later save reads the file again, so the file
// comes out as it would have with the document kept: what the model does not know stays.
TEST(BindingWidgets, ADocumentGivenUpIsReadAgainForTheSave)
{
    // The Author attribute and the Notes element are unknown to the model, so only a fresh read of
    // the file can carry them into a save.
    const QByteArray file = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<OpcWidget Author=\"Иванов\" LastSelObjName=\"b\">\n"
                            "  <Notes>keep me</Notes>\n"
                            "  <ListOpcObjs NameObj=\"a\" OpcName=\"A\" VisNoCon=\"true\" VisAsParent=\"false\" />\n"
                            "  <ListOpcObjs NameObj=\"b\" OpcName=\"B\" VisNoCon=\"true\" VisAsParent=\"false\" />\n"
                            "</OpcWidget>\n";
    const QString folder = testenv::makeTempDir();
    writeBytes(folder + QStringLiteral("/kept.xml"), file);
    writeBytes(folder + QStringLiteral("/given.xml"), file);
    TzovOpcOrsanWidget kept(nullptr, folder + QStringLiteral("/kept.xsde"));
    TzovOpcOrsanWidget given(nullptr, folder + QStringLiteral("/given.xsde"));
    for (TzovOpcOrsanWidget *widget : {&kept, &given})
        ASSERT_EQ(objectNames(*widget), QStringList({"a", "b"}));
    // releaseDocument returns true when it drops a document and false once none is left.
    EXPECT_TRUE(given.releaseDocument());
    EXPECT_EQ(given.XMLWidget(), nullptr);
    EXPECT_FALSE(given.releaseDocument()) << "nothing left to give up";

    // Both widgets make the same change. The one without a document must read the file again to
    // save, and the two outputs must match byte for byte.
    for (TzovOpcOrsanWidget *widget : {&kept, &given}) {
        widget->ListOpcObjs()->Get(0)->setOpcName(QStringLiteral("A2"));
        widget->Modified();
        widget->Save();
    }
    const QByteArray written = readBytes(folder + QStringLiteral("/given.xml"));
    expectSameBytes(written, readBytes(folder + QStringLiteral("/kept.xml")));
    EXPECT_TRUE(written.contains("Author=\"Иванов\"")) << written.toStdString();
    EXPECT_TRUE(written.contains("<Notes>keep me</Notes>")) << written.toStdString();
    EXPECT_TRUE(written.contains("OpcName=\"A2\"")) << written.toStdString();

    // Given up again after that save: it is the written file that is read.
    EXPECT_TRUE(given.releaseDocument());
    // The second object is deleted without Modified, and the save still writes it away, as the
    // read back of only "a" shows.
    given.ListOpcObjs()->Delete(1);
    given.Save();
    EXPECT_TRUE(readBytes(folder + QStringLiteral("/given.xml")).contains("<Notes>keep me</Notes>"));
    EXPECT_EQ(objectNames(*std::make_unique<TzovOpcOrsanWidget>(nullptr, folder + QStringLiteral("/given.xsde"))),
              QStringList{"a"});

    // A file spoiled meanwhile fails the save and stays as it is; one removed is made anew.
    EXPECT_TRUE(given.releaseDocument());
    // A broken file makes the save's reread fail with a read error. The file is left as it was,
    // not overwritten from the model.
    writeBytes(folder + QStringLiteral("/given.xml"), "<OpcWidget>");
    EXPECT_TRUE(raisedMessage([&] { given.Save(); }).startsWith(QStringLiteral("Ошибка чтения файла")));
    EXPECT_EQ(readBytes(folder + QStringLiteral("/given.xml")), QByteArray("<OpcWidget>"));
    QFile::remove(folder + QStringLiteral("/given.xml"));
    // With the file removed, the save builds it anew from the objects the model holds.
    given.Save();
    EXPECT_EQ(objectNames(*std::make_unique<TzovOpcOrsanWidget>(nullptr, folder + QStringLiteral("/given.xsde"))),
              QStringList{"a"});
}

TEST(BindingWidgets, OnlyAnUnmodifiedDocumentReadFromAFileIsGivenUp)
{
    const QString folder = testenv::makeTempDir();
    writeBytes(folder + QStringLiteral("/a.xml"), kTwoObjects);
    TzovOpcOrsanWidget modified(nullptr, folder + QStringLiteral("/a.xsde"));
    // releaseDocument refuses before any load, after a modification, and for a document made by
    // New until it has been saved to a file.
    EXPECT_FALSE(modified.releaseDocument()) << "not loaded yet";
    modified.ListOpcObjs()->Delete(0);
    modified.Modified();
    EXPECT_FALSE(modified.releaseDocument());
    EXPECT_NE(modified.XMLWidget(), nullptr);

    TzovOpcOrsanWidget fresh(nullptr, folder + QStringLiteral("/new.xsde"));
    fresh.New();
    EXPECT_FALSE(fresh.releaseDocument()) << "a new document has no file to be read from";
    fresh.Save();
    EXPECT_TRUE(fresh.releaseDocument()) << "once written, it has";
}

// Every binding file the model cannot use goes to its host, with its kind and the message;
// the model itself shows nothing, and a fatal one the host lets pass is raised.
TEST(BindingWidgets, ProblemsGoToTheHost)
{
    struct RecordingHost : TzovOpcBindings {
        // Collects each reported problem instead of showing it, so the test can check kind, text,
        // file and fatality.
        void BindingProblem(const TzovOpcBindingProblem &aProblem) override { problems.append(aProblem); }
        QList<TzovOpcBindingProblem> problems;
    };
    using Kind = TzovOpcBindingProblem::Kind;
    const QString folder = testenv::makeTempDir();
    writeBytes(folder + QStringLiteral("/Bad.xml"), "<OpcWidget><ListOpcObjs></OpcWidget>");
    const struct {
        const char *file;
        Kind kind;
        QString text;
        bool raised;
    } cases[] = {
        {"Bad.xml", Kind::Unreadable,
         QStringLiteral("Ошибка чтения файла %1\nОшибка чтения XML-файла %1: ")
             .arg(folder + QStringLiteral("/Bad.xml")),
         true},
        {"Missing.xml", Kind::FormBindingMissing,
         QStringLiteral("Файл описания динамизации Missing.xml не найден для формы класса TFormMain.\n\r"
                        "Opc динамизация отключена для данной формы."),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        RecordingHost host;
        host.setProjectPath(folder);
        TzovOpcVclWidget form(&host, QStringLiteral("TFormMain"), QString::fromLatin1(c.file));
        // Only the unreadable file raises; a missing form file is reported and the form goes on
        // with an empty binding.
        const QString raised = raisedMessage([&] { form.ListOpcObjs(); });
        // The unreadable file's text goes on with the parser's reason.
        EXPECT_TRUE(c.raised ? raised.startsWith(c.text) : raised.isEmpty()) << raised.toStdString();
        ASSERT_EQ(host.problems.size(), 1);
        EXPECT_EQ(host.problems.at(0).kind, c.kind);
        EXPECT_EQ(host.problems.at(0).fatal(), c.raised);
        // For the fatal case the host gets the same full text that is raised, the parser's reason
        // included.
        EXPECT_EQ(host.problems.at(0).text, c.raised ? raised : c.text);
        EXPECT_EQ(host.problems.at(0).fileName, folder + QLatin1Char('/') + QString::fromLatin1(c.file));
        EXPECT_TRUE(testenv::recorder().records().isEmpty());
    }
}

// Something that is not a file at a binding file's name (a folder, a FIFO, a link that leads
// nowhere) is no window without bindings: reading it fails at once, naming it, for every kind
// of binding.
TEST(BindingWidgets, AFolderOrFifoAtABindingFilesNameIsUnreadableNotMissing)
{
    const QString folder = testenv::makeTempDir();
    QDir(folder).mkpath(QStringLiteral("folder.xml"));
    testenv::makeFifo(folder + QStringLiteral("/fifo.xml"));
    // Makes three non-files at binding names: a folder, a FIFO, and a symbolic link to a file that
    // does not exist.
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/nowhere.xml"), folder + QStringLiteral("/dangling.xml")));
    for (const char *base : {"folder", "fifo", "dangling"}) {
        SCOPED_TRACE(base);
        const QString name = folder + QLatin1Char('/') + QString::fromLatin1(base);
        // Every failure must begin with the read-error text naming the .xml path.
        const QString unreadable = QStringLiteral("Ошибка чтения файла ") + name + QStringLiteral(".xml\n");
        TzovOpcBindings bindings;
        bindings.setProjectPath(folder);
        // Fails if any read blocks, since opening a FIFO for reading can wait for a writer; each
        // kind of binding must fail at once instead.
        EXPECT_TRUE(testenv::returnsWithoutBlocking(folder + QStringLiteral("/fifo.xml"), [&] {
            TzovOpcSvgWidget *svg = bindings.svgWidgetFor(name + QStringLiteral(".svg"));
            EXPECT_TRUE(raisedMessage([&] { svg->ListOpcObjs(); }).startsWith(unreadable));
            TzovOpcOrsanWidget orsan(&bindings, name + QStringLiteral(".xsde"));
            EXPECT_TRUE(raisedMessage([&] { orsan.ListOpcObjs(); }).startsWith(unreadable));
            TzovOpcVclWidget form(&bindings, QStringLiteral("TFormMain"), QString::fromLatin1(base) + ".xml");
            EXPECT_TRUE(raisedMessage([&] { form.ListOpcObjs(); }).startsWith(unreadable));
        }));
    }
}
