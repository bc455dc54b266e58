/*
 * Tests the list of object-type templates kept in dynamicTypes.xml. The tests cover where that
 * file lives, that reading and saving a form binding leaves an unchanged file byte for byte, that
 * every list change sets the modified mark and a save clears it, and how a missing, unwritable or
 * unparsable file is handled. RootDir writes the machine setting that moves the file's folder and
 * removes it when destroyed, so it must stay alive for the whole test. The templates are written
 * in a hand-made CRLF layout so that any rewrite shows up in the bytes.
 */
#include "BindingTestUtil.h"

#include "opccore/model/zovOpcBindings.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/SettingsStore.h"
#include "platform/testing/TestEnv.h"

#include <QCoreApplication>

using namespace bindingtest;

namespace {

// The machine settings key and value from which the file's folder is read.
const QString kKey = QStringLiteral("SOFTWARE\\ZOV\\Fennik3");
const QString kValue = QStringLiteral("RootDir");

// Templates in a hand-written layout, so that any rewrite shows in the bytes.
const QByteArray kTemplates =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
    "<OpcWidget Note=\"kept\">\r\n"
    "\t<ListOpcObjs NameObj=\"Breaker\" OpcName=\"\" VisNoCon=\"true\" VisAsParent=\"false\"/>\r\n"
    "\t<ListOpcObjs NameObj=\"Arrester\" OpcName=\"\" VisNoCon=\"true\" VisAsParent=\"false\"/>\r\n"
    "</OpcWidget>\r\n";

// Points the machine's root folder at a temporary folder for one test.
class RootDir {
public:
    explicit RootDir(const QString &folder)
    {
        classlib::SettingsStore::machine(true).writeString(kKey, kValue, folder);
    }
    // The value is removed on destruction, so later tests fall back to the folder beside the
    // program.
    ~RootDir() { classlib::SettingsStore::machine(true).removeValue(kKey, kValue); }
};

// Collects NameObj in the list's own order, which is the order the tests compare against.
QStringList names(const TzovOpcListObjs &list)
{
    QStringList result;
    for (const TzovOpcObj *obj : list)
        result.append(obj->NameObj());
    return result;
}

} // namespace

TEST(ObjectTypes, FileIsInTheRootFolderElseBesideTheProgram)
{
    // With no root-folder setting, the file sits in the executable's folder.
    EXPECT_EQ(TzovOpcListTypesObjs::fileName(),
              QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("dynamicTypes.xml")));
    const QString folder = testenv::makeTempDir();
    RootDir root(folder);
    EXPECT_EQ(TzovOpcListTypesObjs::fileName(), folder + QStringLiteral("/dynamicTypes.xml"));
}

TEST(ObjectTypes, ReadingThenSavingAFormBindingLeavesTheFileUntouched)
{
    const QString folder = testenv::makeTempDir();
    RootDir root(folder);
    const QString file = folder + QStringLiteral("/dynamicTypes.xml");
    writeBytes(file, kTemplates);
    TzovOpcBindings bindings;
    bindings.setProjectPath(folder);
    TzovOpcListTypesObjs *types = bindings.ListTypesObjs();
    types->load();
    // The list comes out as Arrester, Breaker, although the file lists Breaker first.
    EXPECT_EQ(names(*types), QStringList({"Arrester", "Breaker"}));
    EXPECT_FALSE(types->isModified());

    TzovOpcVclWidget form(&bindings, QStringLiteral("TFormMain"), QStringLiteral("FormMain.xml"));
    form.New();
    form.Save();
    // An unmodified template list is not written by the form's save, so the CRLF bytes survive.
    EXPECT_EQ(readBytes(file), kTemplates);

    // A new template marks the list, and the next form save writes the file.
    int index = 0;
    // The lookup of a missing name returns null and sets index to where the name belongs.
    // Inserting there places Disconnector after Breaker, as the reread shows.
    EXPECT_EQ(types->GetOpcObjOverNameDynObj(QStringLiteral("Disconnector"), index), nullptr);
    types->Insert(index, new TzovOpcObj(QStringLiteral("Disconnector"), QString(), true, false));
    EXPECT_TRUE(types->isModified());
    form.Save();
    EXPECT_FALSE(types->isModified());
    const QByteArray written = readBytes(file);
    // The rewrite uses LF, keeps the declared encoding, and keeps the root's Note attribute from
    // the loaded document.
    EXPECT_TRUE(written.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<OpcWidget Note=\"kept\">"));
    TzovOpcListTypesObjs reread(nullptr);
    reread.loadFromFile(file);
    EXPECT_EQ(names(reread), QStringList({"Arrester", "Breaker", "Disconnector"}));
}

TEST(ObjectTypes, EveryChangeMarksTheList)
{
    TzovOpcListTypesObjs types(nullptr);
    // Loading a file that does not exist leaves the list empty and unmarked.
    types.loadFromFile(testenv::makeTempDir() + QStringLiteral("/none.xml"));
    EXPECT_FALSE(types.isModified());
    types.Add(new TzovOpcObj(QStringLiteral("a"), QString(), true, false));
    types.Add(new TzovOpcObj(QStringLiteral("b"), QString(), true, false));
    // The changes run in turn on the shrinking list. Move(0,1) keeps two items, Delete(0) leaves
    // one, Remove(Get(0)) leaves none, and Clear on the empty list must still set the mark.
    const std::vector<std::function<void()>> changes = {
        [&] { types.Move(0, 1); },
        [&] { types.Delete(0); },
        [&] { types.Remove(types.Get(0)); },
        [&] { types.Clear(); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        // Each save to a fresh folder clears the mark, so every change is tested starting from an
        // unmarked list.
        types.saveToFile(testenv::makeTempDir() + QStringLiteral("/t.xml"));
        ASSERT_FALSE(types.isModified());
        changes[i]();
        EXPECT_TRUE(types.isModified());
    }
}

TEST(ObjectTypes, AMissingFileKeepsWhatAnEarlierReadGave)
{
    const QString folder = testenv::makeTempDir();
    const QString file = folder + QStringLiteral("/dynamicTypes.xml");
    writeBytes(file, kTemplates);
    TzovOpcListTypesObjs types(nullptr);
    types.loadFromFile(file);
    types.Delete(0);
    QFile::remove(file);
    // Loading the now-missing file changes nothing: the in-memory Breaker list and its mark stay.
    types.loadFromFile(file);
    EXPECT_EQ(names(types), QStringList{"Breaker"});
    EXPECT_TRUE(types.isModified());
    // The removed file's document is gone; the new one is written in full.
    types.saveToFile(file);
    // With no earlier document to keep, the file is written in the default layout: two-space
    // indent, no encoding and no Note.
    EXPECT_EQ(readBytes(file), QByteArray("<?xml version=\"1.0\"?>\n<OpcWidget>\n  <ListOpcObjs NameObj=\"Breaker\" "
                                          "OpcName=\"\" VisNoCon=\"true\" VisAsParent=\"false\" />\n</OpcWidget>\n"));
}

TEST(ObjectTypes, ASaveErrorIsReportedAndTheMarkStays)
{
    const QString folder = testenv::makeTempDir();
    // A plain file sits where the root folder should be, so the template file cannot be created
    // under it.
    writeBytes(folder + QStringLiteral("/install"), "a file where the root folder should be");
    RootDir root(folder + QStringLiteral("/install"));
    TzovOpcBindings bindings;
    bindings.setProjectPath(folder);
    bindings.ListTypesObjs()->load();
    bindings.ListTypesObjs()->Add(new TzovOpcObj(QStringLiteral("Breaker"), QString(), true, false));

    TzovOpcVclWidget form(&bindings, QStringLiteral("TFormMain"), QStringLiteral("FormMain.xml"));
    form.New();
    form.Save();
    // The form's own file is still written. Only the template save fails, and the mark stays set
    // for a later attempt.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/FormMain.xml")));
    EXPECT_TRUE(bindings.ListTypesObjs()->isModified());
    // The model's own host shows nothing: the problem is in the message log.
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
    // Exactly one entry is expected in the message log, beginning with the file-write error text.
    const QList<classlib::LogEntry> &log = classlib::services().messageLog().entries();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.at(0).text.startsWith(QStringLiteral("Ошибка записи файла"))) << log.at(0).text.toStdString();
}

TEST(ObjectTypes, AnUnparsableFileIsRaisedAndKeepsTheTemplates)
{
    const QString file = testenv::makeTempDir() + QStringLiteral("/dynamicTypes.xml");
    // The XML is truncated, so the parse fails.
    writeBytes(file, "<OpcWidget><ListOpcObjs>");
    TzovOpcListTypesObjs types(nullptr);
    types.Add(new TzovOpcObj(QStringLiteral("kept"), QString(), true, false));
    EXPECT_TRUE(raisedMessage([&] {
                    types.loadFromFile(file);
                }).startsWith(QStringLiteral("Ошибка чтения файла %1\nОшибка чтения XML-файла %1: ").arg(file)));
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
    EXPECT_EQ(names(types), QStringList{"kept"});
}
