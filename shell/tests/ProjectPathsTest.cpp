/*
 * Tests for how a project folder becomes the program's folder globals: `SetProjectFolders` derives
 * every folder from it, tells the services object when a project opens and closes, and refreshes
 * the project's Dynamic folder from the program's template folder. During the refresh, template
 * files are copied, `Ulvenor.xml` is merged by `MergeOpcApplicationXml`, and a project's own
 * `SimpleForm.xml` is kept. Broken or unwritable files surface as recorded boxes, and the old
 * bytes stay. `StartProject` drives `ChooseStartProject` through the TEMP/TMP variables, the
 * per-user recent list and the user's answers. All cases share the global folders, the services
 * object, the recorder and the per-user settings file, which each `SetUp` resets.
 */
#include "shell/ProjectPaths.h"
#include "platform/testing/Files.h"
#include "shell/RecentProjects.h"

#include "opccore/live/zovOpcApplication.h"
#include "opccore/model/zovOpcWidgets.h"
#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/SettingsStore.h"
#include "platform/classlib/XmlFile.h"
#include "platform/opcda/SimulatedServer.h"
#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <gtest/gtest.h>

using classlib::RecordingUiServices;

namespace {

// Root of the test data: SetUp points the program directory at its `program` subfolder, whose
// Dynamic folder holds the templates, and copies its `project` subfolder afresh for each test.
const QString kData = QStringLiteral(ULV_TEST_DATA);

using testenv::copyTree;
using testenv::readBytes;
using testenv::writeBytes;

// Captions of the recorded boxes in the order they were shown, so a test can check a box's title
// apart from its text.
QStringList messageCaptions()
{
    QStringList captions;
    for (const RecordingUiServices::Record &r : testenv::recorder().records())
        captions << r.caption;
    return captions;
}

} // namespace

// Each test works on its own copy of the data project in a new temp folder, under a non-ASCII
// folder name so such paths go through every call.
class ProjectPaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every case starts in Work mode; the scratch-file case switches to Config mode itself.
        gConfigMode() = false;
        classlib::services().project().programDir = kData + QStringLiteral("/program");
        project = testenv::makeTempDir() + QStringLiteral("/Станция");
        copyTree(kData + QStringLiteral("/project"), project);
        // Kept with a trailing slash, the form `gDynamicDir()` has, so file names append directly
        // and the equality checks after a failed set compare like with like.
        dynamic = project + QStringLiteral("/Dynamic/");
        // The per-user store holds the recent-project list; removing it keeps entries written by
        // one test from steering `ChooseStartProject` in the next.
        QFile::remove(classlib::SettingsStore::userFilePath());
    }

    QString project;
    QString dynamic;
};

TEST_F(ProjectPaths, SetsEveryFolderFromTheProjectFolder)
{
    // The plain path, one with a trailing slash and one that steps into Dynamic and back must all
    // give the same project folder without a trailing slash, while every subfolder keeps one.
    const QString variants[] = {project, project + QStringLiteral("/"), project + QStringLiteral("/Dynamic/../")};
    for (const QString &folder : variants) {
        ASSERT_TRUE(SetProjectFolders(folder)) << folder.toStdString();
        EXPECT_EQ(gProjectDir(), project);
        EXPECT_EQ(gStaticDir(), project + QStringLiteral("/Static/"));
        EXPECT_EQ(gDynamicDir(), project + QStringLiteral("/Dynamic/"));
        EXPECT_EQ(gPluginsDir(), project + QStringLiteral("/Plugins/"));
        EXPECT_EQ(gSvgDir(), project + QStringLiteral("/SVG/"));
        EXPECT_EQ(gSvgPatternsDir(), project + QStringLiteral("/SVG/patterns/"));
        EXPECT_EQ(gListOfFormsFile(), project + QStringLiteral("/Static/ListOfForms.xml"));
        EXPECT_EQ(gApplicationFile(), project + QStringLiteral("/Static/Application"));
    }

    // A relative folder is taken against the current directory.
    const QString old = QDir::currentPath();
    // From inside Dynamic, ".." is the project; the current directory is put back before the check
    // so a failure does not move later tests.
    QDir::setCurrent(project + QStringLiteral("/Dynamic"));
    EXPECT_TRUE(SetProjectFolders(QStringLiteral("..")));
    QDir::setCurrent(old);
    EXPECT_EQ(gProjectDir(), project);

    // A folder that does not exist changes nothing.
    for (const QString &bad : {project + QStringLiteral("/нет"), dynamic + QStringLiteral("Mine.xml"), QString()}) {
        // A missing folder, a regular file and an empty string each return false and leave the
        // folders of the project set before untouched.
        EXPECT_FALSE(SetProjectFolders(bad)) << bad.toStdString();
        EXPECT_EQ(gProjectDir(), project);
        EXPECT_EQ(gDynamicDir(), dynamic);
    }
}

// Modules that keep what they read from a project learn of its change from the services object.
TEST_F(ProjectPaths, OpeningAnotherProjectClosesTheOneBefore)
{
    classlib::Services &services = classlib::services();
    QStringList heard;
    // The handlers read `gProjectDir()` when the signal fires, so the "close" entries prove the
    // folders still name the closing project when `projectClosed` is emitted.
    QObject::connect(&services, &classlib::Services::projectOpened,
                     [&] { heard << QStringLiteral("open ") + gProjectDir(); });
    QObject::connect(&services, &classlib::Services::projectClosed,
                     [&] { heard << QStringLiteral("close ") + gProjectDir(); });
    const QString other = testenv::makeTempDir();
    ASSERT_TRUE(SetProjectFolders(project));
    // The failed set adds nothing to `heard`, as the expected list shows, so a bad folder neither
    // closes the open project nor opens another.
    EXPECT_FALSE(SetProjectFolders(project + QStringLiteral("/нет")));
    ASSERT_TRUE(SetProjectFolders(other));
    services.closeProject();
    EXPECT_EQ(heard, (QStringList{QStringLiteral("open ") + project, QStringLiteral("close ") + project,
                                  QStringLiteral("open ") + other, QStringLiteral("close ") + other}));
    // After the close no folder names the project; what the process started with stays.
    for (const QString *dir :
         {&gProjectDir(), &gStaticDir(), &gDynamicDir(), &gPluginsDir(), &gSvgDir(), &gSvgPatternsDir()})
        EXPECT_TRUE(dir->isEmpty()) << dir->toStdString();
    // With no project the list-of-forms file falls back to the bare file name, while the program
    // directory set in SetUp survives the close.
    EXPECT_EQ(gListOfFormsFile(), QStringLiteral("ListOfForms.xml"));
    EXPECT_EQ(classlib::services().project().programDir, kData + QStringLiteral("/program"));
}

TEST_F(ProjectPaths, RefreshKeepsSimpleFormAndTheProjectsAliases)
{
    // Snapshots of the project's own `SimpleForm.xml` and of `Mine.xml`, a file the template does
    // not have, both of which the refresh must leave alone.
    const QByteArray ownSimpleForm = readBytes(dynamic + QStringLiteral("SimpleForm.xml"));
    const QByteArray mine = readBytes(dynamic + QStringLiteral("Mine.xml"));
    ASSERT_TRUE(SetProjectFolders(project));

    EXPECT_TRUE(testenv::recorder().records().isEmpty());
    EXPECT_EQ(readBytes(dynamic + QStringLiteral("SimpleForm.xml")), ownSimpleForm);
    // Template files other than `SimpleForm.xml` overwrite the project's copy byte for byte.
    EXPECT_EQ(readBytes(dynamic + QStringLiteral("Alarms.xml")),
              readBytes(kData + QStringLiteral("/program/Dynamic/Alarms.xml")));
    EXPECT_EQ(readBytes(dynamic + QStringLiteral("Mine.xml")), mine);
    EXPECT_FALSE(QFileInfo::exists(dynamic + QStringLiteral("sub"))); // folders are not copied
    // The widget list is the template's; aliases, root attributes and encoding stay.
    EXPECT_EQ(readBytes(dynamic + QStringLiteral("Ulvenor.xml")),
              readBytes(kData + QStringLiteral("/merged-Ulvenor.xml")));
}

// The program as built carries its template folder, so opening a project refreshes it: a
// stale widget list of the demo becomes the template's.
TEST_F(ProjectPaths, TheBuiltProgramHasItsTemplateFolder)
{
    // Uses the template folder next to the test binary instead of the test data, so the check
    // covers what the build places there.
    classlib::services().project().programDir = QCoreApplication::applicationDirPath();
    const QString templateFile = QCoreApplication::applicationDirPath() + QStringLiteral("/Dynamic/Ulvenor.xml");
    ASSERT_TRUE(QFileInfo(templateFile).isFile()) << templateFile.toStdString();
    const QString demo = testenv::makeTempDir() + QStringLiteral("/demo");
    copyTree(QStringLiteral(ULV_SOURCE_DIR "/examples/demo"), demo);
    const QString file = demo + QStringLiteral("/Dynamic/Ulvenor.xml");
    QByteArray stale = readBytes(file);
    // Renaming the form class makes the demo's widget list differ from the template, so the
    // refresh has something to merge.
    stale.replace("ClassName=\"TFormSvg\"", "ClassName=\"TFormOld\"");
    writeBytes(file, stale);

    ASSERT_TRUE(SetProjectFolders(demo));
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
    const QByteArray refreshed = readBytes(file);
    EXPECT_TRUE(refreshed.contains("ClassName=\"TFormSvg\"")) << refreshed.toStdString();
    EXPECT_FALSE(refreshed.contains("TFormOld"));
}

// Every binding file that the program's template names for a form class is in the template
// folder, so no project starts with a class bound to a file it cannot get.
TEST_F(ProjectPaths, TheTemplateHoldsEveryFileItsWidgetListNames)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/Dynamic/");
    // Each `ListOpcWidgets` child names a binding file through `FileName`; each must exist as a
    // regular file beside the template.
    classlib::XmlFile templ;
    ASSERT_TRUE(templ.load(folder + QStringLiteral("Ulvenor.xml")));
    int named = 0;
    for (pugi::xml_node e : templ.root().children("ListOpcWidgets")) {
        const QString file = QString::fromUtf8(e.attribute("FileName").value());
        EXPECT_TRUE(QFileInfo(folder + file).isFile()) << file.toStdString();
        ++named;
    }
    // At least two names are required so an empty or renamed element list cannot pass the loop
    // vacuously.
    EXPECT_GE(named, 2);
}

// A project that has its own "SimpleForm.xml" keeps it, and starting it loads the binding of
// every form class without a box about a missing file.
TEST_F(ProjectPaths, StartingAProjectWithItsOwnSimpleFormShowsNoBox)
{
    classlib::services().project().programDir = QCoreApplication::applicationDirPath();
    const QString demo = testenv::makeTempDir() + QStringLiteral("/demo");
    copyTree(QStringLiteral(ULV_SOURCE_DIR "/examples/demo"), demo);
    const QByteArray own = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<OpcWidget ClassName=\"TFormSvg\" LastSelObjName=\"Своя\" />\n";
    writeBytes(demo + QStringLiteral("/Dynamic/SimpleForm.xml"), own);

    ASSERT_TRUE(SetProjectFolders(demo));
    EXPECT_EQ(readBytes(demo + QStringLiteral("/Dynamic/SimpleForm.xml")), own);
    // Loads the application from the refreshed Dynamic folder, then each form class's binding; an
    // empty recorder afterwards means no missing-file box was shown.
    TzovOpcApplication application;
    application.setProjectPath(gDynamicDir());
    application.Load();
    TzovOpcListVclWidgets *widgets = application.ListVclWidgets();
    ASSERT_GE(widgets->Count(), 2);
    for (int i = 0; i < widgets->Count(); ++i)
        widgets->Get(i)->Load();
    EXPECT_TRUE(testenv::recorder().records().isEmpty()) << testenv::recorder().messageTexts().join(u'|').toStdString();
    TzovOpcVclWidget *form = nullptr;
    for (int i = 0; i < widgets->Count(); ++i)
        if (widgets->Get(i)->ClassNameWidget() == QStringLiteral("TFormSvg"))
            form = widgets->Get(i);
    ASSERT_NE(form, nullptr);
    // `LastSelObjName` comes only from the project's own file, so it proves that file, not the
    // template, was loaded.
    EXPECT_EQ(form->LastSelObjName(), QStringLiteral("Своя"));
}

namespace {
// Every file of a folder dated back to one old moment, so that a rewrite shows in its date.
const QDateTime kOld = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);

// QFile sets times only on an open file, hence the ReadWrite open; Hidden includes dot-files, so
// no file escapes the check. A failing ASSERT here returns only from this helper.
void backdate(const QString &folder)
{
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile file(f.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << f.filePath().toStdString();
        ASSERT_TRUE(file.setFileTime(kOld, QFileDevice::FileModificationTime));
    }
}

// The files of a folder whose date is no longer the old one.
QStringList rewritten(const QString &folder)
{
    QStringList names;
    // Sorted by name, so a failure lists, for example, `{"Alarms.xml", "Ulvenor.xml"}` in a stable
    // order when the refresh rewrote those two.
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
        if (f.lastModified() != kOld)
            names << f.fileName();
    return names;
}
} // namespace

// Opening a project whose files already hold what the refresh would give writes nothing;
// a refresh that had something to change is not repeated by the next open.
TEST_F(ProjectPaths, RefreshWritesOnlyWhatChanges)
{
    // The demo is current with the template of the program as built.
    classlib::services().project().programDir = QCoreApplication::applicationDirPath();
    const QString demo = testenv::makeTempDir() + QStringLiteral("/demo");
    copyTree(QStringLiteral(ULV_SOURCE_DIR "/examples/demo"), demo);
    // Backdating before the open lets any write by the refresh show as a changed date, even one
    // that writes identical bytes.
    backdate(demo + QStringLiteral("/Dynamic"));
    ASSERT_TRUE(SetProjectFolders(demo));
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
    const QStringList demoRewritten = rewritten(demo + QStringLiteral("/Dynamic"));
    EXPECT_TRUE(demoRewritten.isEmpty()) << demoRewritten.join(QStringLiteral(", ")).toStdString();
    // Besides dates, every file must still equal the demo's source copy, so the demo is already
    // current with the built template.
    for (const QString &name : QDir(demo + QStringLiteral("/Dynamic")).entryList(QDir::Files))
        EXPECT_EQ(readBytes(demo + QStringLiteral("/Dynamic/") + name),
                  readBytes(QStringLiteral(ULV_SOURCE_DIR "/examples/demo/Dynamic/") + name))
            << name.toStdString();

    // A stale project is refreshed once; the second open finds nothing to do.
    classlib::services().project().programDir = kData + QStringLiteral("/program");
    // Against the test-data template the data project is out of date, so this first open refreshes
    // it; its result is captured as the expected state.
    ASSERT_TRUE(SetProjectFolders(project));
    const QMap<QString, QByteArray> first = [&] {
        QMap<QString, QByteArray> files;
        for (const QString &name : QDir(dynamic).entryList(QDir::Files))
            files[name] = readBytes(dynamic + name);
        return files;
    }();
    // The second open starts from backdated files, so any rewrite, even an identical one, appears
    // in `again`.
    backdate(dynamic);
    ASSERT_TRUE(SetProjectFolders(project));
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
    const QStringList again = rewritten(dynamic);
    EXPECT_TRUE(again.isEmpty()) << again.join(QStringLiteral(", ")).toStdString();
    for (auto it = first.begin(); it != first.end(); ++it)
        EXPECT_EQ(readBytes(dynamic + it.key()), it.value()) << it.key().toStdString();
}

TEST_F(ProjectPaths, ProjectWithoutFilesGetsTheTemplates)
{
    // Without `SimpleForm.xml` and `Ulvenor.xml`, the refresh creates both as plain copies of
    // their templates and shows no box.
    QFile::remove(dynamic + QStringLiteral("SimpleForm.xml"));
    QFile::remove(dynamic + QStringLiteral("Ulvenor.xml"));
    ASSERT_TRUE(SetProjectFolders(project));
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
    for (const char *name : {"SimpleForm.xml", "Ulvenor.xml"})
        EXPECT_EQ(readBytes(dynamic + QLatin1String(name)),
                  readBytes(kData + QStringLiteral("/program/Dynamic/") + QLatin1String(name)))
            << name;
}

// The refresh's box on a link out names exactly the files it would have written: every
// template but SimpleForm.xml, which is only made where the project has none.
TEST_F(ProjectPaths, ALinkOutInDynamicNamesOnlyTheFilesTheRefreshWouldWrite)
{
    // Moves Dynamic to a sibling folder and leaves a relative link in its place. The refresh then
    // writes nothing through it and shows one box listing what it would have written.
    const QString outside = QFileInfo(project).absolutePath() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().rename(project + QStringLiteral("/Dynamic"), outside));
    ASSERT_TRUE(QFile::link(QStringLiteral("../outside"), project + QStringLiteral("/Dynamic")));
    ASSERT_TRUE(SetProjectFolders(project));
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    const QString text = testenv::recorder().records().first().text;
    EXPECT_TRUE(text.contains(QStringLiteral("Dynamic/Alarms.xml"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Dynamic/Ulvenor.xml"))) << text.toStdString();
    // The moved folder still holds `SimpleForm.xml`, so that file is not among those that would be
    // written.
    EXPECT_FALSE(text.contains(QStringLiteral("SimpleForm.xml"))) << text.toStdString();

    // A link out at SimpleForm.xml alone: nothing would be written, nothing is told.
    QFile::remove(project + QStringLiteral("/Dynamic"));
    ASSERT_TRUE(QDir().rename(outside, project + QStringLiteral("/Dynamic")));
    // The rename took `outside` away, so it is made again to hold the linked target.
    QDir().mkpath(outside);
    writeBytes(outside + QStringLiteral("/SimpleForm.xml"), "the user's own text\n");
    QFile::remove(dynamic + QStringLiteral("SimpleForm.xml"));
    // Now only `SimpleForm.xml` is a link out; since the project has that file, the refresh writes
    // nothing there, and the target's text stays the user's.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/SimpleForm.xml"), dynamic + QStringLiteral("SimpleForm.xml")));
    testenv::recorder().clear();
    ASSERT_TRUE(SetProjectFolders(project));
    EXPECT_TRUE(testenv::recorder().records().isEmpty()) << testenv::recorder().messageTexts().join(u'|').toStdString();
    EXPECT_EQ(readBytes(outside + QStringLiteral("/SimpleForm.xml")), QByteArray("the user's own text\n"));
}

TEST_F(ProjectPaths, WithoutDynamicFolderNothingIsCreated)
{
    // With no Dynamic folder the project still opens, and the refresh neither creates the folder
    // nor shows a box.
    ASSERT_TRUE(QDir(dynamic).removeRecursively());
    ASSERT_TRUE(SetProjectFolders(project));
    EXPECT_FALSE(QFileInfo::exists(dynamic));
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
}

TEST_F(ProjectPaths, BrokenApplicationFilesAreReportedAndKept)
{
    // `brokenProject` puts the bad bytes in the project's list and a valid template beside it.
    // Otherwise the template is bad and the project's list is valid. `named` is the file the box
    // must blame.
    struct Case {
        const char *what;
        bool brokenProject;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"project file not XML", true, "<OpcApplication Version=\"1\">"},
        {"project file of another kind", true, "<OpcWidget/>"},
        {"template not XML", false, "<OpcApplication"},
    };
    for (const Case &c : cases) {
        testenv::recorder().clear();
        const QString dir = testenv::makeTempDir();
        const QString templ = dir + QStringLiteral("/template.xml");
        const QString target = dir + QStringLiteral("/Ulvenor.xml");
        writeBytes(templ,
                   c.brokenProject ? readBytes(kData + QStringLiteral("/program/Dynamic/Ulvenor.xml")) : c.bytes);
        const QByteArray before = c.brokenProject ? c.bytes : readBytes(dynamic + QStringLiteral("Ulvenor.xml"));
        writeBytes(target, before);

        // Called directly on two files of a temp folder, outside any refresh.
        MergeOpcApplicationXml(templ, target);
        const QString named = c.brokenProject ? target : templ;
        // The file, then why it could not be used.
        const QStringList texts = testenv::recorder().messageTexts();
        ASSERT_EQ(texts.size(), 1) << c.what;
        EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Ошибка загрузки файла = ") + named + QLatin1Char('\n')))
            << c.what << texts[0].toStdString();
        EXPECT_EQ(messageCaptions(), QStringList{QStringLiteral("Ошибка загрузки файла")}) << c.what;
        // Whichever file is broken, the target keeps exactly the bytes it had.
        EXPECT_EQ(readBytes(target), before) << c.what;
    }

    // During a refresh the other template files are still copied.
    testenv::recorder().clear();
    // A broken project list inside a real open still lets the call succeed with a single box, and
    // the other templates are copied.
    writeBytes(dynamic + QStringLiteral("Ulvenor.xml"), "broken");
    ASSERT_TRUE(SetProjectFolders(project));
    EXPECT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_EQ(readBytes(dynamic + QStringLiteral("Alarms.xml")),
              readBytes(kData + QStringLiteral("/program/Dynamic/Alarms.xml")));
}

TEST_F(ProjectPaths, FailedMergeSaveKeepsTheOldFile)
{
    const QString target = dynamic + QStringLiteral("Ulvenor.xml");
    const QByteArray before = readBytes(target);
    // The injected failure makes the merge's save fail with "No space left on device". Injection
    // is turned off again at once so later writes are unaffected.
    testenv::injectWriteFailures(1);
    MergeOpcApplicationXml(kData + QStringLiteral("/program/Dynamic/Ulvenor.xml"), target);
    testenv::injectWriteFailures(0);
    // The file, then the reason.
    EXPECT_EQ(
        testenv::recorder().messageTexts(),
        QStringList{QStringLiteral("Ошибка сохранения файла = %1\nНе удалось записать файл %1: No space left on device")
                        .arg(target)});
    EXPECT_EQ(messageCaptions(), QStringList{QStringLiteral("Ошибка сохранения файла")});
    // The failed save leaves the previous file intact rather than a partial one.
    EXPECT_EQ(readBytes(target), before);
}

TEST_F(ProjectPaths, MatchingWidgetListIsNotRewritten)
{
    // A project on a read-only share opens without an error box once its list is current.
    const QString target = dynamic + QStringLiteral("Ulvenor.xml");
    // The first merge makes the list current; the second, under an injected failure, must find
    // nothing to change and so neither write nor show a box.
    MergeOpcApplicationXml(kData + QStringLiteral("/program/Dynamic/Ulvenor.xml"), target);
    const QByteArray merged = readBytes(target);
    testenv::injectWriteFailures(1);
    MergeOpcApplicationXml(kData + QStringLiteral("/program/Dynamic/Ulvenor.xml"), target);
    testenv::injectWriteFailures(0);
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
    EXPECT_EQ(readBytes(target), merged);
}

// ---- choosing the project at start ----

class StartProject : public ProjectPaths {
protected:
    // Adds a project file to the copied project so it can be named in the recent list or picked in
    // the file dialog. It saves TEMP and TMP and clears `gProjectDir()` so no project is open at
    // the start.
    void SetUp() override
    {
        ProjectPaths::SetUp();
        projectFile = project + QStringLiteral("/Станция.veskx");
        writeBytes(projectFile, "run-key\r\n");
        savedTemp = qgetenv("TEMP");
        savedTmp = qgetenv("TMP");
        gProjectDir().clear();
    }
    void TearDown() override
    {
        restore("TEMP", savedTemp);
        restore("TMP", savedTmp);
        ProjectPaths::TearDown();
    }
    // `qgetenv` returns a null array for an unset variable, so null means unset and is restored as
    // unset, not as an empty value.
    static void restore(const char *name, const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QString projectFile;
    QByteArray savedTemp, savedTmp;
};

TEST_F(StartProject, ScratchFileLiesInTheFirstUsableTempFolder)
{
    struct Case {
        QByteArray temp, tmp;
        QString expectedDir;
    };
    // A 1024-character TEMP is passed over for TMP, as the third case expects.
    const QByteArray longValue(1024, 'x');
    // TEMP wins when set; unset TEMP falls to TMP; both unset give `QDir::tempPath()`. The scratch
    // file is always `Dictionary.tmp` in the chosen folder.
    const Case cases[] = {
        {"/var/a", "/var/b", QStringLiteral("/var/a")},
        {QByteArray(), "/var/b", QStringLiteral("/var/b")},
        {longValue, "/var/b", QStringLiteral("/var/b")},
        {QByteArray(), QByteArray(), QDir::tempPath()},
    };
    // In Config mode `ChooseStartProject` returns after placing the scratch file, so no project
    // opens and no box appears.
    gConfigMode() = true; // the editor stops after the scratch file
    for (const Case &c : cases) {
        restore("TEMP", c.temp);
        restore("TMP", c.tmp);
        EXPECT_EQ(ChooseStartProject(), StartChoice::Proceed);
        EXPECT_EQ(gDictionaryTempFile(), c.expectedDir + QStringLiteral("/Dictionary.tmp"));
    }
    EXPECT_TRUE(gProjectDir().isEmpty());
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
}

TEST_F(StartProject, WorkModeStartsTheFirstNonEmptyRecentEntry)
{
    classlib::SettingsStore user = classlib::SettingsStore::user();
    const QString key = ProjectNames::RecentProjectsKey;
    // The empty first entry is skipped and the second, an existing project file, is started; the
    // third is never reached.
    user.writeString(key, QStringLiteral("LastProject_1"), QString());
    user.writeString(key, QStringLiteral("LastProject_2"), projectFile);
    user.writeString(key, QStringLiteral("LastProject_3"), QStringLiteral("/другой/Проект.veskx"));

    EXPECT_EQ(ChooseStartProject(), StartChoice::Proceed);
    EXPECT_FALSE(gConfigMode());
    EXPECT_EQ(gProjectDir(), project);
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
}

TEST_F(StartProject, MissingProjectAsksTheUser)
{
    using classlib::Answer;
    struct Case {
        const char *what;
        QString recent0, recent1;
        Answer answer;
        bool picks;
        StartChoice expected;
    };
    // `AddRecentProject` puts its file first, as `ReadRecentProject(0)` after a pick shows, so in
    // the first case the missing file is entry 0 and the valid one entry 1. A Yes with no file
    // name pushed stands for a cancelled dialog.
    const Case cases[] = {
        {"a stale first entry wins over a valid second one", QStringLiteral("/нет/Проект.veskx"), QString(), Answer::No,
         false, StartChoice::Quit},
        {"no entries, a project is picked", QString(), QString(), Answer::Yes, true, StartChoice::Proceed},
        {"the dialog is cancelled", QString(), QString(), Answer::Yes, false, StartChoice::Quit},
    };
    for (const Case &c : cases) {
        QFile::remove(classlib::SettingsStore::userFilePath());
        testenv::recorder().clear();
        gProjectDir().clear();
        if (!c.recent0.isEmpty()) {
            AddRecentProject(projectFile);
            AddRecentProject(c.recent0);
        }
        testenv::recorder().pushAnswer(c.answer);
        if (c.picks)
            testenv::recorder().pushFileName(projectFile);

        EXPECT_EQ(ChooseStartProject(), c.expected) << c.what;
        const auto &records = testenv::recorder().records();
        ASSERT_GE(records.size(), 1) << c.what;
        EXPECT_EQ(records.first().caption, QStringLiteral("Выбор проекта"));
        EXPECT_EQ(records.first().text,
                  QStringLiteral("Не найден Проект для запуска ВЕСКа.\n\nВыбрать проект, с которым следует работать?"));
        // With Yes, a second record is the file dialog, whose text is its filter; with No, the
        // question is the only record.
        EXPECT_EQ(records.size(), c.answer == Answer::Yes ? 2 : 1) << c.what;
        if (c.answer == Answer::Yes) {
            EXPECT_EQ(records.at(1).text, QStringLiteral("Файл проекта (*.veskx)")) << c.what;
        }
        EXPECT_EQ(gProjectDir(), c.expected == StartChoice::Proceed ? project : QString()) << c.what;
        if (c.picks) {
            EXPECT_EQ(ReadRecentProject(0), projectFile) << c.what;
        }
    }
}

// Something else than a file at the name of the project the recent list names (a folder, a
// FIFO) is said in the question under its first line, with what stands there.
TEST_F(StartProject, SomethingElseAtTheProjectsNameIsNamedInTheQuestion)
{
    // Either kind may be left from the previous case, so both the file and the folder forms are
    // removed before each case and at the end.
    const QString odd = project + QStringLiteral("/Другой.veskx");
    const QList<std::pair<const char *, QString>> cases{
        {"folder", QStringLiteral("это папка")},
        {"fifo", QStringLiteral("это не обычный файл (канал, сокет или устройство)")},
    };
    for (const auto &[what, reason] : cases) {
        SCOPED_TRACE(what);
        QFile::remove(classlib::SettingsStore::userFilePath());
        QFile::remove(odd);
        QDir(odd).removeRecursively();
        if (QByteArray(what) == "folder")
            QDir().mkpath(odd);
        else
            testenv::makeFifo(odd);
        AddRecentProject(odd);
        testenv::recorder().clear();
        testenv::recorder().pushAnswer(classlib::Answer::No);
        EXPECT_EQ(ChooseStartProject(), StartChoice::Quit);
        ASSERT_GE(testenv::recorder().records().size(), 1);
        // The middle line names the path and what stands there, between the question's first line
        // and its request.
        EXPECT_EQ(testenv::recorder().records().first().text,
                  QStringLiteral("Не найден Проект для запуска ВЕСКа.\nНе удалось прочитать файл проекта %1: %2\n\n"
                                 "Выбрать проект, с которым следует работать?")
                      .arg(odd, reason));
    }
    QFile::remove(odd);
    QDir(odd).removeRecursively();
}

// A project that names its simulated address space (opcsim.ini) has it from the moment its
// folders are set, Work and Config mode alike; the next project without one gets the
// configured servers back.
TEST(ProjectSimulators, AProjectsOwnAddressSpaceLastsWhileItIsOpen)
{
    auto &registry = opcda::ServerRegistry::instance();
    // Asks the server registered as `Zov.Model.1` for two items; S_OK means the project's
    // simulated address space holding them is the one serving.
    const auto hasDemoItem = [&registry] {
        opcda::HResult r = opcda::E_FAIL;
        auto server = registry.createByProgId(QStringLiteral("Zov.Model.1"), QString(), r);
        if (!server)
            return false;
        QList<opcda::ItemValue> values;
        QList<opcda::HResult> errors;
        return server->query<opcda::ItemIO>()->read({QStringLiteral("updateRate"), QStringLiteral("Тип")}, {}, values,
                                                    errors) == opcda::S_OK;
    };
    const QString demo = copyTree(QStringLiteral(ULV_SOURCE_DIR "/examples/demo"), testenv::makeTempDir() + "/demo");
    ASSERT_TRUE(QFileInfo::exists(demo + QStringLiteral("/opcsim.ini")));
    // The configured simulators come first, so the demo's items are absent until the project's
    // folders are set.
    opcda::registerConfiguredSimulators(registry);
    ASSERT_FALSE(hasDemoItem());

    ASSERT_TRUE(SetProjectFolders(demo));
    EXPECT_TRUE(hasDemoItem());
    bool named = false;
    // The log names the project's address-space file in native separators.
    for (const classlib::LogEntry &e : classlib::services().messageLog().entries())
        named = named || e.text.contains(QDir::toNativeSeparators(demo + QStringLiteral("/opc-space.xml")));
    EXPECT_TRUE(named);

    // An empty folder has no `opcsim.ini`, so the configured servers return. The final close keeps
    // this project from staying open into later tests.
    ASSERT_TRUE(SetProjectFolders(testenv::makeTempDir()));
    EXPECT_FALSE(hasDemoItem());
    classlib::services().closeProject();
}

// A per-user store that cannot be read (here a FIFO, which used to hang the start) is named in
// the question, with the reason, and left as it is; the picked project still starts.
TEST_F(StartProject, AnUnusableUserStoreIsNamedInTheQuestion)
{
    const QString store = classlib::SettingsStore::userFilePath();
    QFile::remove(store);
    QDir().mkpath(QFileInfo(store).absolutePath());
    // A FIFO at the store's path would block a plain read; `returnsWithoutBlocking` fails the case
    // if the call hangs on it.
    testenv::makeFifo(store);
    testenv::recorder().pushAnswer(classlib::Answer::Yes);
    testenv::recorder().pushFileName(projectFile);
    StartChoice choice = StartChoice::Quit;
    EXPECT_TRUE(testenv::returnsWithoutBlocking(store, [&] { choice = ChooseStartProject(); }));
    EXPECT_EQ(choice, StartChoice::Proceed);
    ASSERT_GE(testenv::recorder().records().size(), 1);
    EXPECT_EQ(
        testenv::recorder().records().first().text,
        QStringLiteral("Не найден Проект для запуска ВЕСКа.\nНе удалось прочитать настройки из %1: это не "
                       "обычный файл (канал, сокет или устройство)\n\nВыбрать проект, с которым следует работать?")
            .arg(store));
    EXPECT_EQ(gProjectDir(), project);
    // The store is left as found: still not a regular file, with nothing written over it.
    EXPECT_FALSE(QFileInfo(store).isFile());
    QFile::remove(store);
}
