// Open, save, close and the prompts of the editor's main window.

#include "EditorFixture.h"

#include "editor/PagesForm.h"
#include "editor/ProjectLock.h"
#include "editor/StructureForm.h"

#include "shell/ComponentStreaming.h"
#include "shell/FormList.h"
#include "shell/ProjectPaths.h"
#include "shell/RecentProjects.h"
#include "shell/tests/LinksOut.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/FailureExit.h"
#include "platform/testing/Files.h"
#include "platform/testing/TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using classlib::Answer;

namespace {
QString guidOf(const QString &applicationFile)
{
    const QRegularExpression re(QStringLiteral("VeskGUID = '([^']*)'"));
    return re.match(QString::fromLatin1(EditorTest::readBytes(applicationFile))).captured(1);
}
} // namespace

TEST_F(EditorTest, OpensTheDemoWithEachWindowOnItsOwnTab)
{
    const QString project = copyDemo();
    form->project()->OpenProject(project);
    ASSERT_TRUE(form->project()->ProjectOpen);
    EXPECT_FALSE(form->project()->Modified);
    EXPECT_EQ(form->statusText(), QStringLiteral("Проект открыт"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Конструктор ВЕСКа  -  ") + project);
    EXPECT_EQ(form->pages()->tabCaptions(), (QStringList{QStringLiteral("Main"), QStringLiteral("Feeder1")}));
    EXPECT_EQ(form->project()->RunKey, QByteArray("{7F3C2A90-5D1E-4B8A-9C61-2E4F0B7D3A15}"));
    // The application object's node shows the project file, the main window is bold.
    auto *tree = form->structure()->TreeView1;
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Demo.veskx"));
    EXPECT_TRUE(tree->topLevelItem(1)->font(0).bold());
    EXPECT_FALSE(tree->topLevelItem(2)->font(0).bold());
    EXPECT_EQ(ReadRecentProject(0), project);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
}

// {modified, answer, save completes} -> {saved, still open}, for the close of the project
// and for the exit of the editor alike.
TEST_F(EditorTest, PromptTable)
{
    struct Row {
        bool modified;
        Answer answer;
        bool saveCompletes;
        bool saved;
        bool stillOpen;
    };
    const Row rows[] = {
        {false, Answer::Yes, true, false, false}, // no question
        {true, Answer::No, true, false, false},
        {true, Answer::Cancel, true, false, true},
        {true, Answer::Yes, true, true, false},
        {true, Answer::Yes, false, false, true}, // a failed save acts as Cancel
    };
    for (bool exiting : {false, true}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(QStringLiteral("exit %1 modified %2 answer %3 completes %4")
                             .arg(exiting)
                             .arg(row.modified)
                             .arg(int(row.answer))
                             .arg(row.saveCompletes)
                             .toStdString());
            testenv::recorder().clear();
            const QString project = copyDemo();
            const QString app = QFileInfo(project).absolutePath() + QStringLiteral("/Static/Application");
            const QString before = guidOf(app);
            form->project()->OpenProject(project);
            ASSERT_TRUE(form->project()->ProjectOpen);
            ASSERT_EQ(gProjectDir(), QFileInfo(project).absolutePath());
            QSignalSpy closed(&classlib::services(), &classlib::Services::projectClosed);
            form->project()->SetModified(row.modified);
            testenv::recorder().pushAnswer(row.answer);
            if (!row.saveCompletes)
                testenv::injectWriteFailures(1); // the project file
            if (exiting)
                form->close();
            else
                form->project()->close();
            testenv::injectWriteFailures(0);
            const bool asked =
                !messages().isEmpty() &&
                messages().first() == QStringLiteral("Выход | Текущий проект был изменен. Сохранить изменения?");
            EXPECT_EQ(asked, row.modified);
            EXPECT_EQ(guidOf(app) != before, row.saved);
            EXPECT_EQ(form->project()->ProjectOpen, row.stillOpen);
            // A project the editor leaves is announced, and no folder names it afterwards.
            EXPECT_EQ(closed.count(), row.stillOpen ? 0 : 1);
            EXPECT_EQ(classlib::services().projectOpen(), row.stillOpen);
            EXPECT_EQ(gProjectDir().isEmpty(), !row.stillOpen);
            if (exiting) {
                EXPECT_EQ(form->isVisible(), row.stillOpen);
            }
            if (row.stillOpen) {
                EXPECT_TRUE(form->project()->Modified);
                form->project()->SetModified(false);
                form->project()->CloseProject();
            }
            form->show();
        }
    }
}

TEST_F(EditorTest, NewProjectSaveRunsSaveAsAndItsCancelKeepsTheProject)
{
    form->project()->create();
    ASSERT_TRUE(form->project()->ProjectOpen);
    EXPECT_TRUE(form->project()->Modified);
    ASSERT_EQ(form->windows().size(), 1);
    EXPECT_EQ(form->windows().first()->objectName(), QStringLiteral("Form_1"));
    EXPECT_TRUE(form->windows().first()->isMainForm());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Конструктор ВЕСКа  -  "));

    // No file name chosen: the save does not complete and a close prompt keeps the project.
    testenv::recorder().pushAnswer(Answer::Yes);
    form->project()->close();
    EXPECT_TRUE(form->project()->ProjectOpen);
    EXPECT_TRUE(form->project()->Modified);

    // A chosen name gets the project extension and the whole folder is written.
    const QString dir = testenv::makeTempDir();
    testenv::recorder().pushFileName(dir + QStringLiteral("/New.txt"));
    EXPECT_TRUE(form->project()->SaveProject());
    EXPECT_FALSE(form->project()->Modified);
    EXPECT_EQ(form->project()->ProjectFileName, dir + QStringLiteral("/New.veskx"));
    for (const char *file : {"New.veskx", "Static/Application", "Static/Form_1", "Static/ListOfForms.xml",
                             "Settings.xml", "Dynamic/Ulvenor.xml"})
        EXPECT_TRUE(QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(file))) << file;
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/SVG/patterns")).isDir());
}

TEST_F(EditorTest, SaveWritesTheFixedSetAndLeavesOtherFilesAlone)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    QDir(dir).mkpath(QStringLiteral("Static/Keep"));
    writeBytes(dir + QStringLiteral("/Static/Leftover"), "old");
    const QMap<QString, QByteArray> before = snapshot(dir);
    // Not a file the editor could have read or written: a save does not remove it either.
    testenv::makeFifo(dir + QStringLiteral("/Static/Pipe"));

    form->project()->OpenProject(project);
    ASSERT_TRUE(form->project()->ProjectOpen);
    form->project()->RunKey = "key\r";
    ASSERT_TRUE(form->project()->SaveProject());
    const QString first = guidOf(dir + QStringLiteral("/Static/Application"));
    ASSERT_TRUE(form->project()->SaveProject());
    const QString second = guidOf(dir + QStringLiteral("/Static/Application"));

    // A new braced upper-case GUID on every save.
    const QRegularExpression guid(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    EXPECT_TRUE(guid.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, second);
    // The run key alone, no line end; read back without the CR.
    EXPECT_EQ(readBytes(project), QByteArray("key\r"));
    form->project()->ReadRunKey();
    EXPECT_EQ(form->project()->RunKey, QByteArray("key"));
    // Leftovers of the Static folder go; its sub-folders stay.
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/Static/Leftover")));
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/Static/Keep")).isDir());
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/Static/Pipe")));

    // A panel on a tab not in front keeps the scale of its real size (1600 wide, as its
    // drawing), not that of a view never laid out: 1, the default, which is not stored.
    EXPECT_FALSE(readBytes(dir + QStringLiteral("/Static/Main")).contains("Scale ="));
    // The unchanged window list stays as it was; pictures, binding files and the
    // simulator's space are not touched at all. (The window files are rewritten; that they
    // come back unchanged is the next test's.)
    const QMap<QString, QByteArray> after = snapshot(dir);
    for (const QString &file : before.keys()) {
        if (file == QLatin1String("Demo.veskx") || file == QLatin1String("Settings.xml") ||
            (file.startsWith(QLatin1String("Static/")) && file != QLatin1String("Static/ListOfForms.xml")))
            continue;
        testenv::expectSameBytes(after.value(file), before.value(file), file);
    }
}

// Open and save with no edit: every window file comes back as it was, byte for byte; a
// panel's scale that follows its size is not the window's to store.
TEST_F(EditorTest, SavingUneditedWindowsWritesThemAsTheyWere)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    const QMap<QString, QByteArray> before = snapshot(dir + QStringLiteral("/Static"));
    form->project()->OpenProject(project);
    ASSERT_TRUE(form->project()->ProjectOpen);
    EXPECT_FALSE(form->project()->Modified);
    ASSERT_TRUE(form->project()->SaveProject());
    const QMap<QString, QByteArray> after = snapshot(dir + QStringLiteral("/Static"));
    EXPECT_EQ(after.keys(), before.keys());
    for (const QString &file : before.keys())
        if (file != QLatin1String("Application")) // a new VeskGUID on every save
            testenv::expectSameBytes(after.value(file), before.value(file), file);
}

TEST_F(EditorTest, FailedWritesKeepTheModifiedMarkAndSayWhich)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    form->project()->OpenProject(project);
    form->commands()->NewWindow(); // Form_1: a new file in Static
    writeBytes(dir + QStringLiteral("/Static/Stale"), "stale");
    ASSERT_TRUE(form->project()->Modified);

    // The new window's file cannot be written: a folder stands in its place.
    QDir(dir).mkpath(QStringLiteral("Static/Form_1/x"));
    testenv::recorder().clear();
    EXPECT_FALSE(form->project()->SaveProject());
    EXPECT_TRUE(form->project()->Modified);
    ASSERT_FALSE(messages().isEmpty());
    EXPECT_TRUE(messages().join(QLatin1Char('\n')).contains(dir + QStringLiteral("/Static/Form_1")));
    // Nothing is cleaned away after a failed window write.
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/Static/Stale")));
    QDir(dir + QStringLiteral("/Static/Form_1")).removeRecursively();

    // The settings file cannot be written.
    QFile::remove(dir + QStringLiteral("/Settings.xml"));
    QDir(dir).mkpath(QStringLiteral("Settings.xml/x"));
    testenv::recorder().clear();
    EXPECT_FALSE(form->project()->SaveProject());
    EXPECT_TRUE(form->project()->Modified);
    EXPECT_TRUE(messages().join(QLatin1Char('\n')).contains(QStringLiteral("Settings.xml")));
    QDir(dir + QStringLiteral("/Settings.xml")).removeRecursively();

    // The binding files cannot be written: a warning, and the mark stays.
    QDir(dir + QStringLiteral("/Dynamic")).removeRecursively();
    QDir(dir).mkpath(QStringLiteral("Dynamic/Ulvenor.xml/x"));
    testenv::recorder().clear();
    EXPECT_FALSE(form->project()->SaveProject());
    EXPECT_TRUE(form->project()->Modified);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(
        messages().first().startsWith(QStringLiteral("Сохранение | Невозможно сохранить файлы ОРС-привязок!\n")));
    QDir(dir + QStringLiteral("/Dynamic")).removeRecursively();

    testenv::recorder().clear();
    EXPECT_TRUE(form->project()->SaveProject());
    EXPECT_FALSE(form->project()->Modified);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/Static/Form_1")));
}

// Whichever file of the project cannot be written, the box reads alike: one caption, the
// file and the reason.
TEST_F(EditorTest, EveryFailedWriteOfASaveSaysSoInOneBox)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    form->project()->OpenProject(project);
    ASSERT_TRUE(form->project()->ProjectOpen);
    for (const char *file : {"Static/Main", "Static/ListOfForms.xml", "Settings.xml"}) {
        SCOPED_TRACE(file);
        const QString path = dir + QLatin1Char('/') + QLatin1String(file);
        // A folder stands where the file goes.
        QFile::remove(path);
        QDir(dir).mkpath(QLatin1String(file) + QStringLiteral("/x"));
        form->project()->SetModified(true);
        testenv::recorder().clear();
        EXPECT_FALSE(form->project()->SaveProject());
        const QStringList got = messages();
        ASSERT_EQ(got.size(), 1) << got.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(
            got.first().startsWith(QStringLiteral("Ошибка | Ошибка записи в файл ") + path + QStringLiteral(": ")))
            << got.first().toStdString();
        QDir(path).removeRecursively();
    }
    testenv::recorder().clear();
    EXPECT_TRUE(form->project()->SaveProject());
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
}

// Ctrl+S onto a disk that fills: the writes that fail are told in one "Ошибка" box, each file
// with the reason, every file keeps its old bytes, the project stays marked as modified
// with Save enabled, and once there is room the save completes and the project opens again.
// The disk is a file-size limit: the project file (39 bytes) fits under the second one, the
// other files do not.
TEST_F(EditorTest, CtrlSOntoAFullDiskSaysSoAndKeepsEveryFile)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    form->show();
    QApplication::setActiveWindow(form);
    form->project()->OpenProject(project);
    ASSERT_TRUE(form->project()->ProjectOpen);
    form->commands()->NewWindow(); // a new window: the window list must be written too
    ASSERT_TRUE(form->project()->Modified);
    const QMap<QString, QByteArray> before = snapshot(dir);
    for (const qint64 room : {qint64(16), qint64(100)}) {
        SCOPED_TRACE(room);
        testenv::recorder().clear();
        {
            const testenv::FileSizeLimit limit(room);
            QTest::keyClick(form, Qt::Key_S, Qt::ControlModifier);
        }
        const QStringList got = messages();
        ASSERT_FALSE(got.isEmpty()) << "the save did not run";
        for (const QString &m : got)
            EXPECT_TRUE((m.startsWith(QStringLiteral("Ошибка | Ошибка записи в файл ") + dir) ||
                         m.startsWith(QStringLiteral("Ошибка | Ошибка записи в файлы:\n") + dir) ||
                         m.startsWith(QStringLiteral("Сохранение | Невозможно сохранить файл проекта!\n")) ||
                         m.startsWith(QStringLiteral("Сохранение | Невозможно сохранить файлы ОРС-привязок!\n"))) &&
                        m.endsWith(QStringLiteral(": File too large")))
                << m.toStdString();
        if (room == 16) {
            // Nothing is tried after the project file, and the box names it once.
            EXPECT_EQ(got, QStringList{QStringLiteral("Сохранение | Невозможно сохранить файл проекта!\n"
                                                      "Не удалось записать файл %1: File too large")
                                           .arg(project)});
        } else {
            // Every file that cannot be written is named, each once, in one box: the windows', and
            // the bindings' and the settings' after them, which do not depend on the windows; the
            // list, which names the windows, is not tried after them.
            ASSERT_EQ(got.size(), 1) << got.join(QLatin1Char('\n')).toStdString();
            const QStringList lines = got.first().split(QLatin1Char('\n'));
            for (const char *file :
                 {"Static/Application", "Static/Main", "Static/Feeder1", "Static/Form_1", "Settings.xml"})
                EXPECT_EQ(
                    lines.count(dir + QLatin1Char('/') + QLatin1String(file) + QStringLiteral(": File too large")), 1)
                    << file << "\n"
                    << got.first().toStdString();
            // The bindings not loaded (no designer opened) are not written at all.
            EXPECT_TRUE(got.first().contains(dir + QStringLiteral("/Dynamic/Ulvenor.xml: File too large")))
                << got.first().toStdString();
            EXPECT_FALSE(got.first().contains(QStringLiteral("ListOfForms.xml")));
        }
        const QMap<QString, QByteArray> after = snapshot(dir);
        EXPECT_EQ(after.keys(), before.keys());
        for (const QString &file : before.keys())
            testenv::expectSameBytes(after.value(file), before.value(file), file);
        EXPECT_TRUE(form->project()->Modified);
        EXPECT_TRUE(form->actions()->actionSave->isEnabled());
    }

    testenv::recorder().clear();
    QTest::keyClick(form, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(form->project()->Modified);
    form->project()->CloseProject();
    form->project()->OpenProject(project);
    EXPECT_TRUE(form->project()->ProjectOpen);
    EXPECT_EQ(form->windows().size(), 3);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
}

TEST_F(EditorTest, CorruptWindowFileGivesOneMessageAndChangesNoFile)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    writeBytes(dir + QStringLiteral("/Static/Feeder1"), "object Feeder1: TFormSvg\n  Left = \n");
    const QMap<QString, QByteArray> before = snapshot(dir);
    form->project()->OpenProject(project);
    EXPECT_FALSE(form->project()->ProjectOpen);
    EXPECT_FALSE(form->project()->Modified);
    EXPECT_EQ(messages().size(), 1) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(form->windows().isEmpty());
    EXPECT_EQ(snapshot(dir), before);
}

// The windows' pictures missing, or beyond a link out of the project: the opening tells them
// all in one box under the editor's title, and the message log names each.
TEST_F(EditorTest, PicturesTheWindowsCannotShowAreToldInOneBoxAndLogged)
{
    const struct {
        const char *what;
        bool linkOut;
        const char *why; // what the box says of each picture
    } cases[] = {
        {"deleted", false, " не найден"},
        {"beyond a link out", true, " не прочитан: Не удалось прочитать файл "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString project = copyDemo();
        const QString dir = QFileInfo(project).absolutePath();
        if (c.linkOut) {
            const QString outside = QFileInfo(dir).absolutePath() + QStringLiteral("/outside");
            testenv::copyTree(dir + QStringLiteral("/SVG"), outside);
            ASSERT_TRUE(QDir(dir + QStringLiteral("/SVG")).removeRecursively());
            linksout::symlinkAt(QStringLiteral("../outside"), dir + QStringLiteral("/SVG"));
        } else {
            ASSERT_TRUE(QFile::remove(dir + QStringLiteral("/SVG/Main.svg")));
            ASSERT_TRUE(QFile::remove(dir + QStringLiteral("/SVG/Feeder1.svg")));
        }
        testenv::recorder().clear();
        classlib::services().messageLog().clear();
        form->project()->OpenProject(project);
        ASSERT_TRUE(form->project()->ProjectOpen);
        const QStringList got = messages();
        ASSERT_EQ(got.size(), 1) << got.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(testenv::recorder().records().first().caption, TFormConfig::Title);
        const QStringList lines = testenv::recorder().messageTexts().first().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2) << got.first().toStdString();
        const QString pictures[] = {dir + QStringLiteral("/SVG/Main.svg"), dir + QStringLiteral("/SVG/Feeder1.svg")};
        QStringList logged;
        for (const classlib::LogEntry &e : classlib::services().messageLog().entries())
            if (e.tag == QStringLiteral("svg"))
                logged << e.text;
        EXPECT_EQ(logged, lines);
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(lines[i].startsWith(QStringLiteral("Файл ") + pictures[i] + QString::fromUtf8(c.why)))
                << lines[i].toStdString();
        form->project()->CloseProject();
    }
}

// A picture's binding file that cannot be read: "Динамические свойства" says so in one box
// under the editor's title and does not open on that window; the editor goes on, the file
// stays as it was, and the project still saves.
TEST_F(EditorTest, AnUnreadablePictureBindingKeepsTheEditorAndTheFile)
{
    const QString project = copyDemo();
    const QString binding = QFileInfo(project).absolutePath() + QStringLiteral("/SVG/Main.xml");
    const QByteArray damaged("<OpcWidget><ListOpcObjs></OpcWidget");
    writeBytes(binding, damaged);
    form->project()->OpenProject(project);
    ASSERT_TRUE(form->project()->ProjectOpen);
    auto windowNamed = [&](const QString &name) -> TFormSvg * {
        for (TFormSvg *w : form->windows())
            if (w->objectName() == name)
                return w;
        return nullptr;
    };
    ASSERT_TRUE(windowNamed(QStringLiteral("Main")) && windowNamed(QStringLiteral("Feeder1")));
    form->structure()->SelectNode(windowNamed(QStringLiteral("Main")));
    testenv::recorder().clear();
    form->actions()->actionOpc->trigger();
    EXPECT_FALSE(form->DesignForm);
    EXPECT_FALSE(form->actions()->actionOpc->isChecked());
    ASSERT_EQ(testenv::recorder().records().size(), 1) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(testenv::recorder().records().first().caption, TFormConfig::Title);
    EXPECT_TRUE(testenv::recorder().messageTexts().first().startsWith(QStringLiteral("Ошибка чтения файла ") +
                                                                      QDir::toNativeSeparators(binding)))
        << messages().first().toStdString();

    // The editor goes on: another window's bindings open, and the project saves without
    // writing over the file it could not read.
    form->structure()->SelectNode(windowNamed(QStringLiteral("Feeder1")));
    testenv::recorder().clear();
    form->actions()->actionOpc->trigger();
    ASSERT_TRUE(form->DesignForm);
    EXPECT_TRUE(form->actions()->actionOpc->isChecked());
    form->DesignForm->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    form->project()->SetModified(true);
    EXPECT_TRUE(form->project()->SaveProject());
    EXPECT_FALSE(form->project()->Modified);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(readBytes(binding), damaged);
}

// A damaged application file of the binding core ends the editor as it ends Work mode: the
// core's reader says why under the editor's title and the failure's exit leaves the open. The
// editor lets go of the project on that exit: another editor takes it without being told it
// is open elsewhere.
TEST_F(EditorTest, ADamagedApplicationFileEndsTheEditorAndLetsGoOfTheProject)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    writeBytes(dir + QStringLiteral("/Dynamic/Ulvenor.xml"), "<OpcApplication><ListOpcAliases></OpcApplication");
    testenv::recorder().clear();
    EXPECT_THROW(form->project()->OpenProject(project), classlib::FailureExit);
    // The core's reader says why, last (the merge's box comes first where the program has
    // its template folder; this fixture has none).
    const auto boxes = testenv::recorder().records();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.last().caption, TFormConfig::Title);
    EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("Ошибка чтения файла ") +
                                             QDir::toNativeSeparators(dir + QStringLiteral("/Dynamic/Ulvenor.xml"))))
        << boxes.last().text.toStdString();

    ProjectLock other;
    EXPECT_EQ(other.take(dir), ProjectLock::Result::Taken);
    other.release();
    EXPECT_FALSE(QFileInfo::exists(dir + QLatin1Char('/') + ProjectLock::FileName));
}

TEST_F(EditorTest, BrokenProjectFoldersAreReported)
{
    struct Case {
        const char *what;
        std::function<void(const QString &dir)> damage;
        QStringList expected;
        QStringList contains = {}; // of the one box, when no exact text is expected
    };
    const Case cases[] = {
        {"no application object",
         [](const QString &d) { QFile::remove(d + QStringLiteral("/Static/Application")); },
         {QStringLiteral("Ошибка открытия проекта | Невозможно открыть проект!")}},
        {"window list not XML",
         [](const QString &d) { writeBytes(d + QStringLiteral("/Static/ListOfForms.xml"), "<FormList"); },
         {}},
        {"entry that is not a plain name",
         [](const QString &d) {
             writeBytes(d + QStringLiteral("/Static/ListOfForms.xml"),
                        "<?xml version=\"1.0\"?>\n<FormList><Forms FormName=\"../Demo.veskx\"/><Forms "
                        "FormName=\"Main\"/></FormList>");
         },
         {}},
        {"Static a link out of the folder",
         [](const QString &d) {
             const QString outside = testenv::makeTempDir() + QStringLiteral("/Static");
             ASSERT_TRUE(QDir().rename(d + QStringLiteral("/Static"), outside));
             ASSERT_TRUE(QFile::link(outside, d + QStringLiteral("/Static")));
         },
         {},
         {QStringLiteral("Ошибка открытия проекта | Невозможно открыть проект!\n"), QStringLiteral("Application"),
          QStringLiteral("символическая ссылка")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testenv::recorder().clear();
        const QString project = copyDemo();
        const QString dir = QFileInfo(project).absolutePath();
        c.damage(dir);
        const QMap<QString, QByteArray> before = snapshot(dir);
        form->project()->OpenProject(project);
        const QStringList got = messages();
        if (!c.expected.isEmpty())
            EXPECT_EQ(got, c.expected);
        else
            EXPECT_EQ(got.size(), 1) << got.join(QLatin1Char('\n')).toStdString();
        for (const QString &part : c.contains)
            EXPECT_TRUE(!got.isEmpty() && got.first().contains(part))
                << part.toStdString() << " not in: " << got.join(QLatin1Char('\n')).toStdString();
        // The editor's lock on the folder is its own, not a change to the project.
        QMap<QString, QByteArray> after = snapshot(dir);
        after.remove(ProjectLock::FileName);
        EXPECT_EQ(after, before);
        form->project()->SetModified(false);
        form->project()->CloseProject();
    }
    // The refused entry is named; the plain one still opens.
    testenv::recorder().clear();
    const QString project = copyDemo();
    writeBytes(
        QFileInfo(project).absolutePath() + QStringLiteral("/Static/ListOfForms.xml"),
        "<?xml version=\"1.0\"?>\n<FormList><Forms FormName=\"../Demo.veskx\"/><Forms FormName=\"Main\"/></FormList>");
    form->project()->OpenProject(project);
    EXPECT_TRUE(form->project()->ProjectOpen);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().first().startsWith(QStringLiteral("Чтение конфигурации | Не найден файл ")));
    EXPECT_EQ(form->pages()->tabCaptions(), QStringList{QStringLiteral("Main")});
}

TEST_F(EditorTest, RecentMenuClearShortcutAndOptions)
{
    form->project()->rebuildRecentMenu();
    ASSERT_EQ(form->actions()->recentMenu()->actions().size(), 1);
    EXPECT_EQ(form->actions()->recentMenu()->actions().first()->text(), QStringLiteral("нет"));
    EXPECT_FALSE(form->actions()->recentMenu()->actions().first()->isEnabled());

    // A vanished recent project: the open one closes (after the question) and nothing opens.
    const QString project = copyDemo();
    form->project()->OpenProject(project);
    form->project()->SetModified(true);
    testenv::recorder().pushAnswer(Answer::No);
    form->project()->openRecent(QFileInfo(project).absolutePath() + QStringLiteral("/Gone.veskx"));
    EXPECT_FALSE(form->project()->ProjectOpen);
    EXPECT_EQ(form->statusText(), QStringLiteral("Ни один проект не открыт"));

    form->project()->OpenProject(project);
    ASSERT_EQ(form->windows().size(), 2);
    form->actions()->actionClear->trigger(); // the shortcut alone throws nothing away
    EXPECT_EQ(form->windows().size(), 2);
    EXPECT_FALSE(form->project()->Modified);

    // The run key: OK without a change leaves the mark, a change sets it.
    form->project()->applyRunKey(QStringLiteral("{7F3C2A90-5D1E-4B8A-9C61-2E4F0B7D3A15}"));
    EXPECT_FALSE(form->project()->Modified);
    form->project()->applyRunKey(QStringLiteral("/key"));
    EXPECT_TRUE(form->project()->Modified);
    EXPECT_EQ(form->project()->RunKey, QByteArray("/key"));
}

TEST_F(EditorTest, DockLayoutIsStoredPerUser)
{
    form->paletteDock()->show();
    form->actions()->saveLayout();
    form->paletteDock()->hide();
    form->actions()->loadLayout();
    EXPECT_TRUE(form->paletteDock()->isVisible());
    EXPECT_TRUE(form->actions()->actionPalette->isChecked());
    EXPECT_TRUE(messages().isEmpty());
}

// A project folder is outside input: the editor's opening (the template refresh of "Dynamic",
// the settings) writes no file through a symbolic link out of the project at any name it
// writes, and names the file in a box and in the message log.
TEST_F(EditorTest, OpeningWritesNoFileThroughALinkOutOfTheProjectAndNamesIt)
{
    for (const linksout::Case &c : linksout::cases()) {
        if (c.workModeOnly)
            continue;
        SCOPED_TRACE(c.name);
        linksout::useProgramTemplates();
        const QString project = copyDemo();
        const linksout::Planted planted = linksout::plant(QFileInfo(project).absolutePath(), c);
        testenv::recorder().clear();
        // An application file that cannot be read ends the editor, as any damaged one does.
        try {
            form->project()->OpenProject(project);
        } catch (const classlib::FailureExit &) {
        }
        planted.expectUntouched();
        EXPECT_TRUE(linksout::toldInABox(planted)) << messages().join(u'|').toStdString();
        EXPECT_TRUE(linksout::toldInTheLog(planted, c));
        if (form->project()->ProjectOpen)
            form->project()->CloseProject();
    }
}

// A damaged Settings.xml whose copy cannot be kept (a link out of the project, or a folder, at
// Settings.xml.bad) is the engineer's only copy of it: Ctrl+S leaves it and the file outside
// as they were and names it, with why, in the save's one box; with the way cleared the next
// save keeps the copy and writes the settings.
TEST_F(EditorTest, SaveLeavesADamagedSettingsFileWhoseCopyCannotBeKept)
{
    const QByteArray damaged("<Settings><CommonSettings OPCServerName=\"scada\"");
    for (const bool linkOut : {true, false}) {
        SCOPED_TRACE(linkOut ? "a link out" : "a folder");
        const QString project = copyDemo();
        const QString dir = QFileInfo(project).absolutePath();
        const QString settings = dir + QStringLiteral("/Settings.xml");
        const QString bad = settings + QStringLiteral(".bad");
        const QString outside = QFileInfo(dir).absolutePath() + QStringLiteral("/outside");
        QDir().mkpath(outside);
        writeBytes(outside + QStringLiteral("/victim.txt"), "the user's own text\n");
        if (linkOut)
            linksout::symlinkAt(QStringLiteral("../outside/victim.txt"), bad);
        else
            QDir().mkpath(bad + QStringLiteral("/inside"));
        writeBytes(settings, damaged);
        const QMap<QString, QByteArray> before = linksout::snapshot(outside);

        testenv::recorder().clear();
        form->project()->OpenProject(project);
        ASSERT_TRUE(form->project()->ProjectOpen);
        ASSERT_EQ(messages().size(), 1) << messages().join(u'|').toStdString();
        EXPECT_TRUE(messages().first().contains(QStringLiteral("Файл оставлен без изменений")))
            << messages().first().toStdString();
        form->project()->SetModified(true);
        testenv::recorder().clear();
        EXPECT_FALSE(form->project()->SaveProject());
        const QStringList got = messages();
        ASSERT_EQ(got.size(), 1) << got.join(u'|').toStdString();
        EXPECT_TRUE(got.first().startsWith(QStringLiteral("Ошибка | Ошибка записи в файл ") + settings +
                                           QStringLiteral(": файл поврежден и оставлен без изменений")))
            << got.first().toStdString();
        EXPECT_TRUE(got.first().contains(bad)) << got.first().toStdString();
        if (linkOut) {
            EXPECT_TRUE(got.first().contains(QStringLiteral("вне папки"))) << got.first().toStdString();
        }
        EXPECT_TRUE(form->project()->Modified);
        EXPECT_EQ(readBytes(settings), damaged);
        EXPECT_EQ(linksout::snapshot(outside), before);
        EXPECT_TRUE(testenv::logTexts(QStringLiteral("settings")).last().contains(settings));

        if (linkOut)
            QFile::remove(bad);
        else
            QDir(bad).removeRecursively();
        testenv::recorder().clear();
        EXPECT_TRUE(form->project()->SaveProject());
        EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
        EXPECT_EQ(readBytes(bad), damaged);
        EXPECT_NE(readBytes(settings), damaged);
        form->project()->SetModified(true);
        EXPECT_TRUE(form->project()->SaveProject());
        EXPECT_EQ(readBytes(bad), damaged);
        form->project()->CloseProject();
        QDir(outside).removeRecursively();
    }
}

// The save makes the project's folders beneath it (Static, SVG and its patterns, Dynamic): with
// SVG a link to a folder of the user's outside the project, nothing is made or written there,
// and the save's one box names the link out. Every other file is saved: the box and the status
// line say so, and what was not.
TEST_F(EditorTest, SaveMakesNoFolderThroughALinkOutOfTheProjectAndNamesIt)
{
    // Patterns to copy into a project that has none yet.
    testenv::copyTree(QStringLiteral(ULV_SOURCE_DIR "/program/patterns"),
                      classlib::services().project().programDir + QStringLiteral("/patterns"));
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    const QString outside = QFileInfo(dir).absolutePath() + QStringLiteral("/outside");
    testenv::copyTree(dir + QStringLiteral("/SVG"), outside);
    ASSERT_TRUE(QDir(outside + QStringLiteral("/patterns")).removeRecursively());
    ASSERT_TRUE(QDir(dir + QStringLiteral("/SVG")).removeRecursively());
    linksout::symlinkAt(QStringLiteral("../outside"), dir + QStringLiteral("/SVG"));
    const QMap<QString, QByteArray> before = linksout::snapshot(outside);

    form->project()->OpenProject(project);
    ASSERT_TRUE(form->project()->ProjectOpen);
    form->project()->SetModified(true);
    testenv::recorder().clear();
    EXPECT_TRUE(form->project()->SaveProject());
    EXPECT_EQ(linksout::snapshot(outside), before);
    const QStringList got = messages();
    ASSERT_EQ(got.size(), 1) << got.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(got.first().startsWith(QStringLiteral("Сохранение | Проект сохранен в папке ") + dir +
                                       QStringLiteral(", кроме:\n")))
        << got.first().toStdString();
    EXPECT_TRUE(got.first().contains(dir +
                                     QStringLiteral("/SVG: папка не создана: это символическая ссылка на файл "
                                                    "вне папки ") +
                                     dir))
        << got.first().toStdString();
    EXPECT_EQ(form->statusText(), QStringLiteral("Проект сохранен, кроме: SVG"));
    EXPECT_FALSE(form->project()->Modified);
}
