// A project save is all or nothing and never undoes what another editor or program did: one
// window that cannot be written leaves every file as it was, a crash at any point of the
// save leaves a project that opens whole, a second editor is told who holds the project, and
// a file changed on disk since it was read is not overwritten unasked.

#include "EditorFixture.h"

#include "editor/ConfigMode.h"
#include "editor/ProjectLock.h"
#include "editor/SessionView.h"
#include "editor/SmallDialogs.h"
#include "editor/StructureForm.h"
#include "shell/Entry.h"
#include "shell/NeighbourServices.h"
#include "shell/Plugins.h"
#include "shell/ProjectPaths.h"
#include "shell/RecentProjects.h"
#include "shell/WorkHostCore.h"

#include "components/svgpanel/zovSvg.h"
#include "opccore/live/zovOpcApplication.h"
#include "opccore/model/zovOpcObjs.h"
#include "opccore/model/zovOpcWidgets.h"
#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/WidgetUiServices.h"
#include "platform/testing/Files.h"
#include "platform/testing/RoadSteps.h"
#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

using namespace classlib;

namespace {

// The project's files as a save must leave them, without the editor's own lock.
QMap<QString, QByteArray> projectFiles(const QString &dir)
{
    QMap<QString, QByteArray> files = EditorTest::snapshot(dir);
    files.remove(ProjectLock::FileName);
    files.remove(QStringLiteral(".undone-save")); // an undone save's note for the next opening
    return files;
}

QStringList windowNames(const TFormConfig *form)
{
    QStringList names;
    for (TFormSvg *w : form->windows())
        names << w->objectName();
    return names;
}

// Renames a window through the structure tree's selection, as the rename command does.
void renameWindow(TFormConfig *form, const QString &from, const QString &to)
{
    for (TFormSvg *w : form->windows())
        if (w->objectName() == from)
            form->structure()->SelectNode(w);
    form->commands()->RenameSelected(to);
}

// Copies of the project folder as a crash would leave it after each file put in place.
class CrashPoints final : public WriteObserver {
public:
    explicit CrashPoints(QString dir) : m_dir(std::move(dir)) {}
    QStringList copies;
    void fileWritten(const QString &) override
    {
        copies << testenv::copyTree(m_dir, testenv::makeTempDir() + QStringLiteral("/crash"));
    }

private:
    QString m_dir;
};

} // namespace

// The window renamed, and its new file cannot be written (a folder stands at its name): the
// save says so and leaves every file as it was, the list still names the old window, and the
// project stays modified. Answered "No" on exit, the project opens with both windows; once the
// name is free the save completes and only then does the old file go.
TEST_F(EditorTest, ASaveThatCannotWriteOneWindowChangesNoFile)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    form->project()->OpenProject(project);
    ASSERT_EQ(windowNames(form), (QStringList{QStringLiteral("Main"), QStringLiteral("Feeder1")}));
    renameWindow(form, QStringLiteral("Feeder1"), QStringLiteral("FeederNew"));
    ASSERT_EQ(windowNames(form).last(), QStringLiteral("FeederNew"));
    form->commands()->NewWindow(); // and a window that is new
    QDir(dir).mkpath(QStringLiteral("Static/FeederNew"));
    const QMap<QString, QByteArray> before = projectFiles(dir);

    testenv::recorder().clear();
    EXPECT_FALSE(form->project()->SaveProject());
    const QStringList got = messages();
    ASSERT_EQ(got.size(), 1) << got.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(got.first().startsWith(QStringLiteral("Ошибка | Ошибка записи в файл ") + dir +
                                       QStringLiteral("/Static/FeederNew: ")))
        << got.first().toStdString();
    EXPECT_TRUE(form->project()->Modified);
    EXPECT_TRUE(form->actions()->actionSave->isEnabled());
    const QMap<QString, QByteArray> after = projectFiles(dir);
    EXPECT_EQ(after.keys(), before.keys());
    for (const QString &file : before.keys())
        testenv::expectSameBytes(after.value(file), before.value(file), file);

    // "Нет" on the close: the project as it was saved, with both windows.
    testenv::recorder().pushAnswer(Answer::No);
    form->actions()->actionClose->trigger();
    ASSERT_FALSE(form->project()->ProjectOpen);
    form->project()->OpenProject(project);
    EXPECT_EQ(windowNames(form), (QStringList{QStringLiteral("Main"), QStringLiteral("Feeder1")}));

    // Again, with the name free: the renamed window is saved and its old file goes.
    QDir(dir + QStringLiteral("/Static/FeederNew")).removeRecursively();
    renameWindow(form, QStringLiteral("Feeder1"), QStringLiteral("FeederNew"));
    testenv::recorder().clear();
    EXPECT_TRUE(form->project()->SaveProject());
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/Static/Feeder1")));
    form->project()->CloseProject();
    form->project()->OpenProject(project);
    EXPECT_EQ(windowNames(form), (QStringList{QStringLiteral("Main"), QStringLiteral("FeederNew")}));
    // No temporary of the save is left anywhere in the project.
    for (const QString &file : projectFiles(dir).keys())
        EXPECT_FALSE(file.endsWith(QLatin1String(".tmp"))) << file.toStdString();
}

// The old copies a save whose record is gone left in Static (.ulv….old) may be the only copies of
// the files before it: the save's removal of files no window uses removes a stale window's file
// and none of them.
TEST_F(EditorTest, ASaveRemovesNoSaveFileOfAnotherSave)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    form->project()->OpenProject(project);
    ASSERT_TRUE(form->project()->ProjectOpen);
    const QStringList others{QStringLiteral("/Static/.ulv0123456789abcdef.old"),
                             QStringLiteral("/Static/.ulv00000000000000aa.old")};
    for (const QString &f : others)
        testenv::writeBytes(dir + f, "the only copy");
    testenv::writeBytes(dir + QStringLiteral("/Static/Stale"), "a window no longer listed");
    form->session()->stamps().reset(dir); // as if they were there when the project was opened
    form->commands()->NewWindow();
    testenv::recorder().clear();
    ASSERT_TRUE(form->project()->SaveProject()) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/Static/Stale")));
    for (const QString &f : others)
        EXPECT_EQ(testenv::readBytes(dir + f), QByteArray("the only copy")) << f.toStdString();
    form->project()->CloseProject();
}

// A save that wrote nothing leaves the saved step where it was: undoing the edit that could
// not be saved brings the project back to what is on disk, and nothing is left to save.
TEST_F(EditorTest, UndoingToTheSavedStepAfterAFailedSaveClearsTheMark)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    form->project()->OpenProject(project);
    renameWindow(form, QStringLiteral("Feeder1"), QStringLiteral("FeederNew"));
    QDir(dir).mkpath(QStringLiteral("Static/FeederNew"));
    testenv::recorder().clear();
    ASSERT_FALSE(form->project()->SaveProject());
    ASSERT_TRUE(form->project()->Modified);

    form->actions()->actionUndo->trigger();
    EXPECT_EQ(windowNames(form), (QStringList{QStringLiteral("Main"), QStringLiteral("Feeder1")}));
    EXPECT_FALSE(form->project()->Modified);
    EXPECT_FALSE(form->actions()->actionSave->isEnabled());
    form->actions()->actionRedo->trigger();
    EXPECT_TRUE(form->project()->Modified);
    EXPECT_TRUE(form->actions()->actionSave->isEnabled());
}

// Killed after any file of a save was put in place, the project opens with every window the
// engineer had saved: the list goes last, and the old window's file only after it.
TEST_F(EditorTest, ACrashAtAnyPointOfASaveLeavesEveryWindow)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    form->project()->OpenProject(project);
    renameWindow(form, QStringLiteral("Feeder1"), QStringLiteral("FeederNew"));
    form->commands()->NewWindow();
    CrashPoints crash(dir);
    services().set<WriteObserver>(&crash);
    const bool saved = form->project()->SaveProject();
    services().set<WriteObserver>(&form->session()->stamps(), form.data());
    ASSERT_TRUE(saved);
    ASSERT_GE(crash.copies.size(), 4);
    form->project()->CloseProject();
    const QStringList before{QStringLiteral("Main"), QStringLiteral("Feeder1")};
    const QStringList after{QStringLiteral("Main"), QStringLiteral("FeederNew"), QStringLiteral("Form_1")};
    for (int i = 0; i < crash.copies.size(); ++i) {
        SCOPED_TRACE(i);
        testenv::recorder().clear();
        form->project()->OpenProject(crash.copies.at(i) + QStringLiteral("/Demo.veskx"));
        ASSERT_TRUE(form->project()->ProjectOpen);
        // Every temporary is whole: the opening finishes the save, and says so.
        EXPECT_EQ(messages(), QStringList{QStringLiteral("Открыть | Прерванное сохранение проекта завершено: все "
                                                         "файлы записаны.")});
        EXPECT_EQ(windowNames(form), after);
        form->project()->CloseProject();
        for (const QString &file : projectFiles(crash.copies.at(i)).keys())
            EXPECT_FALSE(QFileInfo(file).fileName().startsWith(QLatin1String(".ulv"))) << file.toStdString();
    }
}

namespace {
// At the first file a commit puts in place, a folder takes the place of a window's file: the
// rename of that window fails half way through the commit.
class FolderAtAWindow final : public WriteObserver {
public:
    explicit FolderAtAWindow(QString path) : m_path(std::move(path)) {}
    void fileWritten(const QString &) override
    {
        if (m_done)
            return;
        m_done = true;
        m_old = testenv::readBytes(m_path);
        QFile::remove(m_path);
        QDir().mkpath(m_path);
    }
    // The window's file as it was.
    void undo() const
    {
        QDir(m_path).removeRecursively();
        testenv::writeBytes(m_path, m_old);
    }

private:
    QString m_path;
    QByteArray m_old;
    bool m_done = false;
};

} // namespace

// A commit that fails after it put some files in place (a folder appeared at a window's name):
// every file put in place is put back, and the status line says that the disk did not change,
// which is then true. When putting back fails too, the status line says that the disk holds a
// part of the save, and the next opening undoes it and says so.
TEST_F(EditorTest, ACommitThatFailsHalfWayPutsEveryFileBackAndSaysWhatIsOnDisk)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    form->project()->OpenProject(project);
    form->commands()->NewWindow();
    const QMap<QString, QByteArray> before = projectFiles(dir);

    FolderAtAWindow folder(dir + QStringLiteral("/Static/Main"));
    services().set<WriteObserver>(&folder);
    testenv::recorder().clear();
    const bool saved = form->project()->SaveProject();
    services().set<WriteObserver>(&form->session()->stamps(), form.data());
    EXPECT_FALSE(saved);
    ASSERT_EQ(messages().size(), 1) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages().first().contains(QStringLiteral("Static/Main: Is a directory")))
        << messages().first().toStdString();
    EXPECT_EQ(form->statusText(), QStringLiteral("Проект не сохранен: файлы на диске не изменены"));
    EXPECT_TRUE(form->project()->Modified);
    folder.undo();
    EXPECT_EQ(projectFiles(dir), before);
    form->session()->stamps().remember(dir + QStringLiteral("/Static/Main")); // the test's own write

    // The third rename fails, and putting back the second file too.
    testenv::FailingRenames faults({3, 4});
    services().set<WriteFaults>(&faults);
    testenv::recorder().clear();
    EXPECT_FALSE(form->project()->SaveProject());
    services().set<WriteFaults>(nullptr);
    ASSERT_EQ(messages().size(), 1) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages().first().contains(QStringLiteral("Прежний файл"))) << messages().first().toStdString();
    EXPECT_TRUE(form->statusText().startsWith(QStringLiteral("Проект не сохранен: часть файлов на диске заменена")))
        << form->statusText().toStdString();
    EXPECT_NE(projectFiles(dir), before);
    testenv::recorder().pushAnswer(Answer::No);
    form->actions()->actionClose->trigger();
    ASSERT_FALSE(form->project()->ProjectOpen);
    testenv::recorder().clear();
    form->project()->OpenProject(project);
    // The first file was put back already: its new text is gone, so the save is undone.
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Открыть | Прерванное сохранение проекта отменено: возвращены "
                                                     "прежние файлы.")});
    EXPECT_EQ(windowNames(form), (QStringList{QStringLiteral("Main"), QStringLiteral("Feeder1")}));
    EXPECT_EQ(projectFiles(dir), before);
}

namespace {
// A save of a new window whose commit stops half way and cannot put the old files back: its
// record stays in the folder for the next opening.
void leaveACutSave(TFormConfig *form)
{
    form->commands()->NewWindow();
    testenv::FailingRenames faults({3, 4});
    services().set<WriteFaults>(&faults);
    EXPECT_FALSE(form->project()->SaveProject());
    services().set<WriteFaults>(nullptr);
    testenv::recorder().pushAnswer(Answer::No);
    form->actions()->actionClose->trigger();
    ASSERT_FALSE(form->project()->ProjectOpen);
}

// Holds the folder as another program finishing a save would, until it is gone.
class OtherProgram {
public:
    explicit OtherProgram(const QString &dir)
        : m_fd(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        EXPECT_EQ(::flock(m_fd, LOCK_EX | LOCK_NB), 0);
    }
    ~OtherProgram() { release(); }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// The bound of every wait for the folder passes at once.
class NoPatience final : public WriteFaults {
public:
    bool failWrite(const QString &) override { return false; }
    bool stopWaiting(const QString &) override { return true; }
};
} // namespace

// A project with a cut save that the editor may not finish is opened read-only and says so: in a
// folder it may not write, after another program held it past the wait, or with a record the
// engineer chose to keep ("Нет" to setting it aside). A save then asks again and, refused, says
// how to get out; once the cause is gone the save goes through.
TEST_F(EditorTest, ACutSaveTheEditorCannotFinishOpensTheProjectReadOnly)
{
    {
        SCOPED_TRACE("a folder it may not write");
        const QString project = copyDemo();
        const QString dir = QFileInfo(project).absolutePath();
        form->project()->OpenProject(project);
        leaveACutSave(form);
        const QMap<QString, QByteArray> before = projectFiles(dir);
        {
            testenv::OrdinaryUser user(dir, {dir, dir + QStringLiteral("/Static")});
            testenv::recorder().clear();
            form->project()->OpenProject(project);
            ASSERT_TRUE(form->project()->ProjectOpen);
            EXPECT_TRUE(form->project()->readOnly());
            const QString told = messages().join(QLatin1Char('\n'));
            EXPECT_TRUE(told.contains(QStringLiteral("сохранение проекта было прервано")) &&
                        told.contains(QStringLiteral("без права записи")) &&
                        told.contains(QStringLiteral("Проект открыт только для чтения.")))
                << told.toStdString();
            EXPECT_EQ(projectFiles(dir), before);
            form->project()->CloseProject();
        }
    }
    {
        SCOPED_TRACE("another program past the wait");
        const QString project = copyDemo();
        const QString dir = QFileInfo(project).absolutePath();
        OtherProgram other(dir);
        NoPatience impatient;
        services().set<WriteFaults>(&impatient);
        testenv::recorder().clear();
        form->project()->OpenProject(project);
        services().set<WriteFaults>(nullptr);
        ASSERT_TRUE(form->project()->ProjectOpen);
        EXPECT_TRUE(form->project()->readOnly());
        EXPECT_EQ(messages().size(), 1);
        const QString told = messages().join(QLatin1Char('\n'));
        EXPECT_TRUE(told.contains(QStringLiteral("другая программа")) &&
                    told.contains(QStringLiteral("Проект открыт только для чтения.")))
            << told.toStdString();
        other.release();
        form->commands()->NewWindow();
        testenv::recorder().clear();
        EXPECT_TRUE(form->project()->SaveProject()) << messages().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(form->project()->readOnly());
        form->project()->CloseProject();
    }
    {
        SCOPED_TRACE("a damaged record kept");
        const QString project = copyDemo();
        const QString dir = QFileInfo(project).absolutePath();
        testenv::writeBytes(dir + QStringLiteral("/.ulv00000000000000aa.tmp"), "maybe the only copy");
        testenv::writeBytes(dir + QStringLiteral("/.ulv00000000000000bb.commit"), "ulvenor-commit 1\nfile ../x");
        testenv::recorder().clear();
        testenv::recorder().pushAnswer(Answer::No);
        form->project()->OpenProject(project);
        ASSERT_TRUE(form->project()->ProjectOpen);
        EXPECT_TRUE(form->project()->readOnly());
        QString told = messages().join(QLatin1Char('\n'));
        EXPECT_TRUE(told.contains(QStringLiteral("Проект открыт только для чтения.")) &&
                    told.contains(QStringLiteral("ответьте «Да»")))
            << told.toStdString();
        form->commands()->NewWindow();
        const QMap<QString, QByteArray> before = projectFiles(dir);
        testenv::recorder().clear();
        testenv::recorder().pushAnswer(Answer::No);
        EXPECT_FALSE(form->project()->SaveProject());
        told = messages().join(QLatin1Char('\n'));
        EXPECT_TRUE(told.contains(QStringLiteral("не полностью")) &&
                    told.contains(QStringLiteral("Проект не сохранен: он остается открытым только для чтения.")) &&
                    told.contains(QStringLiteral("ответьте «Да»")))
            << told.toStdString();
        EXPECT_EQ(projectFiles(dir), before);
        testenv::recorder().clear();
        testenv::recorder().pushAnswer(Answer::Yes);
        EXPECT_TRUE(form->project()->SaveProject()) << messages().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(form->project()->readOnly());
        EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/.ulv00000000000000bb.commit")));
        form->project()->CloseProject();
    }
}

namespace {
// What the status line says when the recovery is about to read a file.
class StatusAtEachCheck final : public WriteFaults {
public:
    explicit StatusAtEachCheck(TFormConfig *form) : m_form(form) {}
    bool failWrite(const QString &) override { return false; }
    void checking(const QString &) override { shown << m_form->statusText(); }
    QStringList shown;

private:
    TFormConfig *m_form;
};
} // namespace

// The opening's check of a cut save shows in the status line which file it reads, and a
// termination signal stops it at the next piece: the project is not opened and the record and
// every file stay as they were, for the next opening, which carries the save out.
TEST_F(EditorTest, ATerminationSignalStopsTheOpeningsCheckOfACutSaveAndLeavesIt)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    form->project()->OpenProject(project);
    leaveACutSave(form);
    const QMap<QString, QByteArray> before = projectFiles(dir);
    ASSERT_TRUE(std::any_of(before.keyBegin(), before.keyEnd(),
                            [](const QString &f) { return f.endsWith(QLatin1String(".commit")); }));
    StatusAtEachCheck status(form);
    services().set<WriteFaults>(&status);
    setEndingOnSignal(true);
    testenv::recorder().clear();
    form->project()->OpenProject(project);
    setEndingOnSignal(false);
    services().set<WriteFaults>(nullptr);
    EXPECT_FALSE(form->project()->ProjectOpen);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(projectFiles(dir), before);
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/.undone-save")));
    EXPECT_TRUE(form->statusText().contains(QStringLiteral("проверка прерванного сохранения остановлена")))
        << form->statusText().toStdString();
    ASSERT_EQ(status.shown.size(), 1) << status.shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(status.shown.first().startsWith(QStringLiteral("Проверка прерванного сохранения: файл 1 из ")))
        << status.shown.first().toStdString();
    // The lock went with the stopped opening: the next one takes it and carries the save out.
    form->project()->OpenProject(project);
    ASSERT_TRUE(form->project()->ProjectOpen);
    EXPECT_TRUE(messages().join(QLatin1Char('\n')).contains(QStringLiteral("Прерванное сохранение проекта")))
        << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(form->project()->readOnly());
    form->project()->CloseProject();
}

namespace {
// Another editor's lock on a folder, held as that editor holds it but taken without its
// opening's check: a cut save in the folder stays for this editor to find.
class OtherEditor {
public:
    explicit OtherEditor(const QString &dir)
        : m_path(QFile::encodeName(dir + QLatin1Char('/') + ProjectLock::FileName)),
          m_fd(::open(m_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        EXPECT_EQ(::flock(m_fd, LOCK_EX | LOCK_NB), 0);
        const QByteArray holder = "host=elsewhere\nuser=someone\npid=1\n";
        EXPECT_EQ(::write(m_fd, holder.constData(), size_t(holder.size())), holder.size());
    }
    ~OtherEditor() { release(); }
    OtherEditor(const OtherEditor &) = delete;
    OtherEditor &operator=(const OtherEditor &) = delete;
    // As that editor closes the project.
    void release()
    {
        if (m_fd < 0)
            return;
        ::unlink(m_path.constData());
        ::close(m_fd);
        m_fd = -1;
    }

private:
    QByteArray m_path;
    int m_fd;
};

bool holdsARecord(const QString &dir)
{
    return QDirIterator(dir, {QStringLiteral(".ulv*.commit")}, QDir::Files | QDir::Hidden).hasNext();
}
} // namespace

// A project opened read-only beside another editor is saved once that editor has closed: the
// save's check of the cut save left in the folder shows in the status line, and a termination
// signal stops it at the next piece: nothing is written, the record stays, the project stays
// read-only and the status line says why. The next save carries the cut save out, tells it and
// saves.
TEST_F(EditorTest, ATerminationSignalStopsTheReadOnlySavesCheckOfACutSave)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    form->project()->OpenProject(project);
    leaveACutSave(form);
    ASSERT_TRUE(holdsARecord(dir));
    OtherEditor other(dir);
    testenv::recorder().clear();
    testenv::recorder().pushAnswer(Answer::Yes);
    form->project()->OpenProject(project);
    ASSERT_TRUE(form->project()->ProjectOpen);
    ASSERT_TRUE(form->project()->readOnly());
    other.release();
    form->commands()->NewWindow();
    const QMap<QString, QByteArray> before = projectFiles(dir);

    StatusAtEachCheck status(form);
    services().set<WriteFaults>(&status);
    setEndingOnSignal(true);
    testenv::recorder().clear();
    const bool saved = form->project()->SaveProject();
    setEndingOnSignal(false);
    services().set<WriteFaults>(nullptr);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(projectFiles(dir), before);
    EXPECT_TRUE(form->project()->readOnly());
    EXPECT_TRUE(form->project()->Modified);
    EXPECT_FALSE(form->session()->lock().held());
    EXPECT_TRUE(form->statusText().startsWith(QStringLiteral("Проект не сохранен")) &&
                form->statusText().contains(QStringLiteral("проверка прерванного сохранения остановлена")))
        << form->statusText().toStdString();
    ASSERT_EQ(status.shown.size(), 1) << status.shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(status.shown.first().startsWith(QStringLiteral("Проверка прерванного сохранения: файл 1 из ")))
        << status.shown.first().toStdString();

    testenv::recorder().clear();
    EXPECT_TRUE(form->project()->SaveProject()) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(
        messages().join(QLatin1Char('\n')).contains(QStringLiteral("Сохранение | Прерванное сохранение проекта")))
        << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(form->project()->readOnly());
    EXPECT_FALSE(holdsARecord(dir));
    form->project()->CloseProject();
}

namespace {
// The save's check raises a real SIGTERM as it begins to read the cut save's first file; the
// program sees it between the pieces the check reads.
class SignalAtCheck final : public WriteFaults {
public:
    bool failWrite(const QString &) override { return false; }
    void checking(const QString &) override
    {
        if (!raised) {
            raised = true;
            std::raise(SIGTERM);
        }
    }
    bool raised = false;
};
} // namespace

// SIGTERM while the editor's save of a project opened read-only checks the cut save left in its
// folder: the check stops at its next piece and the save returns with the project still open
// and the window alive; only then does the editor end, without its questions and with nothing
// saved: the record and every file stay as they were, no lock is left, and the program ends
// with 0. The child ends with 90 when the check never began, 91 when the project was closed (or
// the window gone) under the save, 92 when the save went through, 93 when a file or the record
// changed, 96 when the lock is left.
TEST_F(EditorTest, ASignalDuringTheReadOnlySavesCheckEndsTheEditorOnceTheSaveReturned)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    form->project()->OpenProject(project);
    leaveACutSave(form);
    ASSERT_TRUE(holdsARecord(dir));
    const QMap<QString, QByteArray> before = projectFiles(dir);
    const auto endOnASignal = [&] {
        // The program starts its editor itself, as "Ulvenor /cfg" does, on the last project,
        // which another editor holds: it opens read-only.
        delete form.data();
        UnloadPlugins();
        finishSharedUnits();
        if (!AddRecentProject(project))
            std::_Exit(98);
        OtherEditor other(dir);
        testenv::recorder().clear();
        testenv::recorder().pushAnswer(Answer::Yes);
        SignalAtCheck signalAtCheck;
        int underTheSave = 0;
        const QList<testenv::RoadSteps::Step> steps{
            {"the project is open read-only",
             [] {
                 auto *editor = dynamic_cast<TFormConfig *>(editorHost());
                 return editor && editor->project()->ProjectOpen && editor->project()->readOnly();
             },
             [&] {
                 // The other editor has closed the project: the save takes the lock and checks
                 // the cut save.
                 other.release();
                 QPointer<TFormConfig> editor = dynamic_cast<TFormConfig *>(editorHost());
                 editor->commands()->NewWindow();
                 services().set<WriteFaults>(&signalAtCheck);
                 const bool saved = editor->project()->SaveProject();
                 services().set<WriteFaults>(nullptr);
                 underTheSave = !signalAtCheck.raised                        ? 90
                                : !editor || !editor->project()->ProjectOpen ? 91
                                : saved                                      ? 92
                                                                             : 0;
             }},
        };
        editor::installEditor();
        const testenv::RoadSteps engineer(steps);
        const int code = RunUlvenor({QStringLiteral("/cfg")});
        editor::uninstallEditor();
        if (underTheSave != 0)
            std::_Exit(underTheSave);
        if (!holdsARecord(dir) || projectFiles(dir) != before)
            std::_Exit(93);
        if (QFileInfo::exists(dir + QLatin1Char('/') + ProjectLock::FileName))
            std::_Exit(96);
        std::_Exit(code);
    };
    EXPECT_EXIT(endOnASignal(), testing::ExitedWithCode(0), "");
}

// Saved as into another folder, the project is written there only after the one check of that
// folder's cut save, told as an opening tells it: a cut save carried out is told and the save
// goes on; a damaged record kept ("Нет" to setting it aside) refuses the save with nothing
// written there; a termination signal stops the check at its next piece, the folder left as it
// was. Refused, the project stays where it was, in its folder and under its lock.
TEST_F(EditorTest, SavedAsIntoAnotherFolderItsCutSaveIsCheckedOnceToldAndStopped)
{
    // The other folder, with a cut save left in it; then this editor's own project.
    auto otherFolderWithACutSave = [this] {
        const QString other = copyDemo();
        form->project()->OpenProject(other);
        leaveACutSave(form);
        EXPECT_TRUE(holdsARecord(QFileInfo(other).absolutePath()));
        return other;
    };
    auto openOwnProject = [this] {
        const QString own = copyDemo();
        form->project()->OpenProject(own);
        EXPECT_TRUE(form->project()->ProjectOpen);
        EXPECT_FALSE(form->project()->readOnly());
        form->commands()->NewWindow();
        return own;
    };
    auto expectStillOwn = [this](const QString &own) {
        EXPECT_EQ(form->project()->ProjectFileName, own);
        EXPECT_TRUE(form->session()->lock().held());
        EXPECT_EQ(form->session()->lock().folder(), QFileInfo(own).absolutePath());
        EXPECT_TRUE(form->project()->Modified);
    };
    {
        SCOPED_TRACE("a termination signal mid-check");
        const QString other = otherFolderWithACutSave();
        const QString dir = QFileInfo(other).absolutePath();
        const QString own = openOwnProject();
        const QMap<QString, QByteArray> before = projectFiles(dir);
        StatusAtEachCheck status(form);
        services().set<WriteFaults>(&status);
        setEndingOnSignal(true);
        testenv::recorder().clear();
        testenv::recorder().pushFileName(other);
        const bool saved = form->project()->SaveProjectAs();
        setEndingOnSignal(false);
        services().set<WriteFaults>(nullptr);
        EXPECT_FALSE(saved);
        EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(projectFiles(dir), before);
        EXPECT_FALSE(QFileInfo::exists(dir + QLatin1Char('/') + ProjectLock::FileName));
        EXPECT_TRUE(form->statusText().startsWith(QStringLiteral("Проект не сохранен")) &&
                    form->statusText().contains(QStringLiteral("проверка прерванного сохранения остановлена")))
            << form->statusText().toStdString();
        ASSERT_EQ(status.shown.size(), 1) << status.shown.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(status.shown.first().startsWith(QStringLiteral("Проверка прерванного сохранения: файл 1 из ")))
            << status.shown.first().toStdString();
        expectStillOwn(own);
        testenv::recorder().pushAnswer(Answer::No);
        form->actions()->actionClose->trigger();
    }
    {
        SCOPED_TRACE("a cut save carried out");
        const QString other = otherFolderWithACutSave();
        const QString dir = QFileInfo(other).absolutePath();
        openOwnProject();
        testenv::recorder().clear();
        testenv::recorder().pushFileName(other);
        testenv::recorder().pushAnswer(Answer::Ok);
        testenv::recorder().pushAnswer(Answer::Yes);
        EXPECT_TRUE(form->project()->SaveProjectAs()) << messages().join(QLatin1Char('\n')).toStdString();
        const QStringList told = messages();
        // What the check found, then whether the other project's files are to be replaced.
        EXPECT_EQ(told.size(), 2) << told.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(told.join(QLatin1Char('\n')).contains(QStringLiteral("Сохранение | Прерванное сохранение проекта")))
            << told.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(holdsARecord(dir));
        EXPECT_EQ(form->project()->ProjectFileName, other);
        EXPECT_EQ(form->session()->lock().folder(), dir);
        EXPECT_FALSE(form->project()->Modified);
        form->project()->CloseProject();
    }
    {
        SCOPED_TRACE("a damaged record kept");
        const QString other = copyDemo();
        const QString dir = QFileInfo(other).absolutePath();
        testenv::writeBytes(dir + QStringLiteral("/.ulv00000000000000aa.tmp"), "maybe the only copy");
        testenv::writeBytes(dir + QStringLiteral("/.ulv00000000000000bb.commit"), "ulvenor-commit 1\nfile ../x");
        const QString own = openOwnProject();
        const QMap<QString, QByteArray> before = EditorTest::snapshot(dir);
        testenv::recorder().clear();
        testenv::recorder().pushFileName(other);
        testenv::recorder().pushAnswer(Answer::No);
        EXPECT_FALSE(form->project()->SaveProjectAs());
        const QString told = messages().join(QLatin1Char('\n'));
        EXPECT_TRUE(told.contains(QStringLiteral("не полностью")) &&
                    told.contains(QStringLiteral("Проект не сохранен: файлы папки ")) &&
                    told.contains(QStringLiteral("ответьте «Да»")))
            << told.toStdString();
        EXPECT_EQ(EditorTest::snapshot(dir), before);
        EXPECT_TRUE(form->statusText().startsWith(QStringLiteral("Проект не сохранен")))
            << form->statusText().toStdString();
        expectStillOwn(own);

        // "Да": what the record named goes beside the folder, and the project is saved there.
        testenv::recorder().clear();
        testenv::recorder().pushFileName(other);
        testenv::recorder().pushAnswer(Answer::Yes);
        testenv::recorder().pushAnswer(Answer::Ok);
        testenv::recorder().pushAnswer(Answer::Yes);
        EXPECT_TRUE(form->project()->SaveProjectAs()) << messages().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/.ulv00000000000000bb.commit")));
        EXPECT_EQ(form->project()->ProjectFileName, other);
        form->project()->CloseProject();
    }
}

namespace {
// The boxes go to the test's recorder; at the first box whose text holds the words, a
// termination signal comes (the box closes as cancelled) and the folder's files are noted as
// they are at that moment.
class SignalUnderABox final : public UiServices {
public:
    SignalUnderABox(QString words, QString folder) : m_words(std::move(words)), m_folder(std::move(folder)) {}
    Answer message(MessageKind kind, const QString &caption, const QString &text, Buttons buttons,
                   QWidget *parent) override
    {
        const Answer answer = testenv::recorder().message(kind, caption, text, buttons, parent);
        if (!signalled && text.contains(m_words)) {
            signalled = true;
            atTheBox = projectFiles(m_folder);
            setEndingOnSignal(true);
        }
        return answer;
    }
    QString openFileName(const QString &caption, const QString &folder, const QString &filter, QWidget *parent) override
    {
        return testenv::recorder().openFileName(caption, folder, filter, parent);
    }
    QString saveFileName(const QString &caption, const QString &folder, const QString &filter, QWidget *parent) override
    {
        return testenv::recorder().saveFileName(caption, folder, filter, parent);
    }
    QString existingDirectory(const QString &caption, const QString &folder, QWidget *parent) override
    {
        return testenv::recorder().existingDirectory(caption, folder, parent);
    }
    // The files of the folder that differ from what they were at the box.
    QStringList changedSince() const
    {
        const QMap<QString, QByteArray> now = projectFiles(m_folder);
        QStringList changed;
        for (const QString &name : now.keys() + atTheBox.keys())
            if (now.value(name) != atTheBox.value(name) || now.contains(name) != atTheBox.contains(name))
                changed << name;
        changed.removeDuplicates();
        return changed;
    }
    bool signalled = false;
    QMap<QString, QByteArray> atTheBox;

private:
    QString m_words;
    QString m_folder;
};
} // namespace

// A termination signal while a save's box is up (the check of the folder's cut save told what it
// undid): the box closed as cancelled is no go-ahead, and the save is refused before its first
// write, on Save As into another folder and on the save of a project opened read-only: every
// file stays as it was at the box, the project stays where and as it was, and the status line
// says why.
TEST_F(EditorTest, ASignalUnderASavesBoxRefusesTheSaveBeforeItWrites)
{
    const QString cutSaveWords = QStringLiteral("Прерванное сохранение проекта");
    const QString refused =
        QStringLiteral("Проект не сохранен: программа завершается по сигналу, файлы оставлены как есть");
    {
        SCOPED_TRACE("Save As into a folder with a cut save");
        const QString other = copyDemo();
        const QString dir = QFileInfo(other).absolutePath();
        form->project()->OpenProject(other);
        leaveACutSave(form);
        const QString own = copyDemo();
        const QString ownDir = QFileInfo(own).absolutePath();
        form->project()->OpenProject(own);
        ASSERT_TRUE(form->project()->ProjectOpen);
        form->commands()->NewWindow();
        const QMap<QString, QByteArray> ownBefore = projectFiles(ownDir);
        SignalUnderABox signal(cutSaveWords, dir);
        services().set<UiServices>(&signal);
        testenv::recorder().clear();
        testenv::recorder().pushFileName(other);
        const bool saved = form->project()->SaveProjectAs();
        setEndingOnSignal(false);
        services().set<UiServices>(&testenv::recorder());
        ASSERT_TRUE(signal.signalled) << messages().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(saved);
        EXPECT_EQ(signal.changedSince(), QStringList{});
        EXPECT_TRUE(projectFiles(ownDir) == ownBefore);
        EXPECT_FALSE(QFileInfo::exists(dir + QLatin1Char('/') + ProjectLock::FileName));
        EXPECT_EQ(form->statusText(), refused);
        EXPECT_EQ(form->project()->ProjectFileName, own);
        EXPECT_EQ(form->session()->lock().folder(), ownDir);
        EXPECT_TRUE(form->project()->Modified);
        testenv::recorder().pushAnswer(Answer::No);
        form->actions()->actionClose->trigger();
    }
    {
        SCOPED_TRACE("the save of a project opened read-only");
        const QString project = copyDemo();
        const QString dir = QFileInfo(project).absolutePath();
        form->project()->OpenProject(project);
        leaveACutSave(form);
        OtherEditor otherEditor(dir);
        testenv::recorder().clear();
        testenv::recorder().pushAnswer(Answer::Yes);
        form->project()->OpenProject(project);
        ASSERT_TRUE(form->project()->readOnly());
        otherEditor.release();
        form->commands()->NewWindow();
        SignalUnderABox signal(cutSaveWords, dir);
        services().set<UiServices>(&signal);
        testenv::recorder().clear();
        const bool saved = form->project()->SaveProject();
        setEndingOnSignal(false);
        services().set<UiServices>(&testenv::recorder());
        ASSERT_TRUE(signal.signalled) << messages().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(saved);
        EXPECT_EQ(signal.changedSince(), QStringList{});
        EXPECT_TRUE(form->project()->readOnly());
        EXPECT_TRUE(form->project()->Modified);
        EXPECT_FALSE(form->session()->lock().held());
        EXPECT_EQ(form->statusText(), refused);
        testenv::recorder().pushAnswer(Answer::No);
        form->actions()->actionClose->trigger();
    }
}

// Save As into the project's own folder by a path through a link is a save as into the own
// folder: the same folder, under the project's own lock and by the path it was opened by, never
// refused as a folder another editor holds.
TEST_F(EditorTest, SavedAsIntoItsOwnFolderByALinkTheProjectIsSavedThere)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    const QString link = testenv::makeTempDir() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(dir, link));
    form->project()->OpenProject(project);
    ASSERT_TRUE(form->project()->ProjectOpen);
    form->commands()->NewWindow();
    const QString added = form->windows().last()->objectName();
    testenv::recorder().clear();
    testenv::recorder().pushFileName(link + QLatin1Char('/') + QFileInfo(project).fileName());
    EXPECT_TRUE(form->project()->SaveProjectAs()) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(form->project()->ProjectFileName, project);
    EXPECT_TRUE(form->session()->lock().held());
    EXPECT_EQ(form->session()->lock().folder(), dir);
    EXPECT_FALSE(form->project()->Modified);
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/Static/") + added));
    form->project()->CloseProject();
}

// A cut save the editor cannot take (its record or a temporary unreadable to this user, as a save
// by another user with umask 077 leaves it; a file system that refuses locks) is never passed over: the
// project opens read-only with the reason in a box, every save is refused while it is there, and
// no file of the program's is left behind.
TEST_F(EditorTest, ACutSaveTheEditorCannotTakeOpensTheProjectReadOnly)
{
    {
        SCOPED_TRACE("a record it cannot read");
        const QString project = copyDemo();
        const QString dir = QFileInfo(project).absolutePath();
        form->project()->OpenProject(project);
        leaveACutSave(form);
        QDirIterator records(dir, {QStringLiteral(".ulv*.commit")}, QDir::Files | QDir::Hidden);
        ASSERT_TRUE(records.hasNext());
        testenv::shareFolderBut(dir, records.next());
        const QMap<QString, QByteArray> before = projectFiles(dir);
        {
            testenv::SecondUser user;
            testenv::recorder().clear();
            form->project()->OpenProject(project);
            ASSERT_TRUE(form->project()->ProjectOpen);
            EXPECT_TRUE(form->project()->readOnly());
            QString told = messages().join(QLatin1Char('\n'));
            EXPECT_TRUE(told.contains(QStringLiteral("недоступна")) &&
                        told.contains(QStringLiteral("Проект открыт только для чтения.")))
                << told.toStdString();
            form->commands()->NewWindow();
            testenv::recorder().clear();
            EXPECT_FALSE(form->project()->SaveProject());
            told = messages().join(QLatin1Char('\n'));
            EXPECT_TRUE(told.contains(QStringLiteral("недоступна"))) << told.toStdString();
            form->project()->CloseProject();
        }
        EXPECT_EQ(projectFiles(dir), before);
    }
    {
        SCOPED_TRACE("a temporary it cannot read");
        const QString project = copyDemo();
        const QString dir = QFileInfo(project).absolutePath();
        form->project()->OpenProject(project);
        leaveACutSave(form);
        QDirIterator temps(dir, {QStringLiteral(".ulv*.tmp")}, QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        ASSERT_TRUE(temps.hasNext());
        const QString temp = QDir(dir).relativeFilePath(temps.next());
        const QMap<QString, QByteArray> before = projectFiles(dir);
        testenv::UnreadableFile unreadable(QLatin1Char('/') + temp);
        services().set<WriteFaults>(&unreadable);
        testenv::recorder().clear();
        form->project()->OpenProject(project);
        ASSERT_TRUE(form->project()->ProjectOpen);
        EXPECT_TRUE(form->project()->readOnly());
        QString told = messages().join(QLatin1Char('\n'));
        EXPECT_TRUE(told.contains(QStringLiteral("недоступен")) && told.contains(QFileInfo(temp).fileName()) &&
                    told.contains(QStringLiteral("Проект открыт только для чтения.")))
            << told.toStdString();
        form->commands()->NewWindow();
        testenv::recorder().clear();
        EXPECT_FALSE(form->project()->SaveProject());
        told = messages().join(QLatin1Char('\n'));
        EXPECT_TRUE(told.contains(QStringLiteral("недоступен"))) << told.toStdString();
        services().set<WriteFaults>(nullptr);
        form->project()->CloseProject();
        EXPECT_EQ(projectFiles(dir), before);
    }
    {
        SCOPED_TRACE("a file system that refuses locks");
        const QString project = copyDemo();
        const QString dir = QFileInfo(project).absolutePath();
        form->project()->OpenProject(project);
        leaveACutSave(form);
        const QMap<QString, QByteArray> before = EditorTest::snapshot(dir);
        testenv::NoLocks noLocks;
        services().set<WriteFaults>(&noLocks);
        testenv::recorder().clear();
        testenv::recorder().pushAnswer(Answer::Yes);
        form->project()->OpenProject(project);
        ASSERT_TRUE(form->project()->ProjectOpen);
        EXPECT_TRUE(form->project()->readOnly());
        const QString reason = QString::fromLocal8Bit(std::strerror(ENOLCK));
        QString told = messages().join(QLatin1Char('\n'));
        EXPECT_TRUE(told.contains(QStringLiteral("нельзя заблокировать от других редакторов")) &&
                    told.contains(reason) && told.contains(QStringLiteral("сохранение проекта было прервано")))
            << told.toStdString();
        form->commands()->NewWindow();
        testenv::recorder().clear();
        EXPECT_FALSE(form->project()->SaveProject());
        told = messages().join(QLatin1Char('\n'));
        EXPECT_TRUE(told.contains(QStringLiteral("Проект открыт только для чтения")) && told.contains(reason))
            << told.toStdString();
        services().set<WriteFaults>(nullptr);
        EXPECT_EQ(EditorTest::snapshot(dir), before);
        form->project()->CloseProject();
    }
}

// Something else than a file at the lock's name: the editor says that the project cannot be
// locked, naming the file and what stands there, and offers it read-only as for a project
// another editor holds; read-only, it saves nothing there.
TEST_F(EditorTest, ALockThatCannotBeTakenIsToldAndOffersReadOnly)
{
    struct Case {
        const char *what;
        std::function<void(const QString &lock, const QString &dir)> make;
        const char *reason;
    };
    const QList<Case> cases{
        {"a folder", [](const QString &lock, const QString &) { QDir().mkpath(lock); }, "это папка"},
        {"a dangling link",
         [](const QString &lock, const QString &dir) { QFile::link(dir + QStringLiteral("/gone"), lock); },
         "это символическая ссылка"},
        {"a link to another file",
         [](const QString &lock, const QString &dir) { QFile::link(dir + QStringLiteral("/Settings.xml"), lock); },
         "это символическая ссылка"},
        {"a FIFO", [](const QString &lock, const QString &) { testenv::makeFifo(lock); }, "это не обычный файл"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString project = copyDemo();
        const QString dir = QFileInfo(project).absolutePath();
        const QString lock = dir + QLatin1Char('/') + ProjectLock::FileName;
        c.make(lock, dir);
        const QMap<QString, QByteArray> before = EditorTest::snapshot(dir);

        testenv::recorder().clear();
        form->project()->OpenProject(project); // "Нет"
        EXPECT_FALSE(form->project()->ProjectOpen);
        ASSERT_EQ(messages().size(), 1);
        EXPECT_TRUE(messages().first().contains(QStringLiteral("нельзя заблокировать от других редакторов")))
            << messages().first().toStdString();
        EXPECT_TRUE(messages().first().contains(lock)) << messages().first().toStdString();
        EXPECT_TRUE(messages().first().contains(QString::fromUtf8(c.reason))) << messages().first().toStdString();
        EXPECT_TRUE(messages().first().endsWith(QStringLiteral("Открыть его только для чтения?")));
        EXPECT_EQ(form->statusText(),
                  QStringLiteral("Проект не открыт: его нельзя заблокировать от других редакторов"));

        testenv::recorder().clear();
        testenv::recorder().pushAnswer(Answer::Yes);
        form->project()->OpenProject(project);
        ASSERT_TRUE(form->project()->ProjectOpen);
        EXPECT_TRUE(form->project()->readOnly());
        form->commands()->NewWindow();
        testenv::recorder().clear();
        EXPECT_FALSE(form->project()->SaveProject());
        ASSERT_EQ(messages().size(), 1);
        EXPECT_TRUE(messages().first().startsWith(QStringLiteral("Сохранение | Проект открыт только для чтения: "
                                                                 "файл блокировки ")))
            << messages().first().toStdString();
        EXPECT_EQ(EditorTest::snapshot(dir), before);
        testenv::recorder().pushAnswer(Answer::No);
        form->actions()->actionClose->trigger();
        ASSERT_FALSE(form->project()->ProjectOpen);
    }
}

// A window is saved in a file of its name: the rename refuses a name longer than a file name
// may be, and a name of the longest length saves and opens again.
TEST_F(EditorTest, AWindowNameIsBoundToWhatTheSaveCanWrite)
{
    const QString project = copyDemo();
    form->project()->OpenProject(project);
    TFormSvg *feeder = form->windows().last();
    for (const int length : {MaxWindowNameLength + 1, MaxWindowNameLength}) {
        SCOPED_TRACE(length);
        const QString name = QLatin1Char('F') + QString(length - 1, QLatin1Char('a'));
        TFormRename dialog(form);
        dialog.TargetComponent = feeder;
        dialog.EditNewName->setText(name);
        testenv::recorder().clear();
        const bool accepted = dialog.ButtonOKClick();
        if (length > MaxWindowNameLength) {
            EXPECT_FALSE(accepted);
            ASSERT_EQ(messages().size(), 1);
            EXPECT_TRUE(
                messages().first().startsWith(QStringLiteral("Ошибка переименования | Имя окна длиннее 255 символов")))
                << messages().first().toStdString();
            EXPECT_EQ(dialog.EditNewName->text(), QStringLiteral("Feeder1"));
            EXPECT_EQ(feeder->objectName(), QStringLiteral("Feeder1"));
        } else {
            ASSERT_TRUE(accepted) << messages().join(QLatin1Char('\n')).toStdString();
            renameWindow(form, QStringLiteral("Feeder1"), name);
            EXPECT_TRUE(form->project()->SaveProject()) << messages().join(QLatin1Char('\n')).toStdString();
            form->project()->CloseProject();
            form->project()->OpenProject(project);
            EXPECT_EQ(windowNames(form), (QStringList{QStringLiteral("Main"), name}));
        }
    }
    // A component's name is not a file name: only windows are bound.
    TFormRename dialog(form);
    dialog.TargetComponent = form->ApplicationObject;
    dialog.EditNewName->setText(QLatin1Char('P') + QString(300, QLatin1Char('a')));
    EXPECT_TRUE(dialog.ButtonOKClick());
}

// Another editor holds the project: the second is told who (computer, user, process) and opens
// it read-only or not at all; read-only, it never saves there, and saves again once the other
// has let go. A lock whose process is gone is taken over without a word.
TEST_F(EditorTest, ASecondEditorIsToldWhoHoldsTheProject)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    ProjectLock other;
    ASSERT_EQ(other.take(dir), ProjectLock::Result::Taken);
    const QString who = QStringLiteral("процесс %1").arg(::getpid());

    // "Нет": nothing is opened.
    form->project()->OpenProject(project);
    EXPECT_FALSE(form->project()->ProjectOpen);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().first().contains(QStringLiteral("уже открыт в другом редакторе")))
        << messages().first().toStdString();
    EXPECT_TRUE(messages().first().contains(who)) << messages().first().toStdString();
    EXPECT_TRUE(messages().first().contains(QStringLiteral("компьютер ")));
    EXPECT_TRUE(messages().first().contains(QStringLiteral("пользователь ")));

    // "Да": read-only; an edit is not saved over the other editor's files, and the opening
    // refreshes no template in the folder the other editor may be saving.
    const QString programDir = services().project().programDir;
    services().project().programDir = testenv::makeTempDir();
    QDir().mkpath(dynamicTemplateDir());
    writeBytes(dynamicTemplateDir() + QStringLiteral("/Probe.xml"), "the program's template");
    const QString refreshed = dir + QStringLiteral("/Dynamic/Probe.xml");
    writeBytes(refreshed, "the project's old copy");
    testenv::recorder().clear();
    testenv::recorder().pushAnswer(Answer::Yes);
    form->project()->OpenProject(project);
    ASSERT_TRUE(form->project()->ProjectOpen);
    EXPECT_TRUE(form->project()->readOnly());
    EXPECT_EQ(readBytes(refreshed), QByteArray("the project's old copy"));
    services().project().programDir = programDir;
    EXPECT_TRUE(form->windowTitle().contains(QStringLiteral("только чтение")));
    const QMap<QString, QByteArray> before = projectFiles(dir);
    form->commands()->NewWindow();
    testenv::recorder().clear();
    EXPECT_FALSE(form->project()->SaveProject());
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().first().startsWith(QStringLiteral("Сохранение | Проект открыт только для чтения")))
        << messages().first().toStdString();
    EXPECT_TRUE(form->project()->Modified);
    EXPECT_EQ(projectFiles(dir), before);

    // The other editor closes: the save takes the folder and writes.
    other.release();
    testenv::recorder().clear();
    EXPECT_TRUE(form->project()->SaveProject()) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(form->project()->readOnly());
    EXPECT_TRUE(form->session()->lock().held());
    EXPECT_EQ(other.take(dir), ProjectLock::Result::Held);
    form->project()->CloseProject();
    EXPECT_FALSE(QFileInfo::exists(dir + QLatin1Char('/') + ProjectLock::FileName));

    // A lock file left by an editor that was killed names a process that is gone.
    writeBytes(dir + QLatin1Char('/') + ProjectLock::FileName, "host=elsewhere\nuser=nobody\npid=999999\n");
    testenv::recorder().clear();
    form->project()->OpenProject(project);
    EXPECT_TRUE(form->project()->ProjectOpen);
    EXPECT_FALSE(form->project()->readOnly());
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
    ProjectLock::Holder holder;
    ASSERT_TRUE(ProjectLock::readHolder(dir, &holder));
    EXPECT_EQ(holder.pid, ::getpid());
}

// Another user's editor, run under umask 077 and killed, left its lock readable by nobody else:
// the second user's editor is told whose it is and why it cannot be taken, opens the project
// read-only or not at all, and never saves over it.
TEST_F(EditorTest, AnotherUsersLockThisUserCannotOpenIsToldWithItsOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second user's file access needs root (setfsuid)";
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    const QString lock = dir + QLatin1Char('/') + ProjectLock::FileName;
    writeBytes(lock, "host=elsewhere\nuser=root\npid=999999\n");
    testenv::shareFolderBut(dir, lock);
    const QMap<QString, QByteArray> before = projectFiles(dir);
    {
        testenv::SecondUser user;
        testenv::recorder().clear();
        form->project()->OpenProject(project);
        EXPECT_FALSE(form->project()->ProjectOpen) << "\"Нет\": nothing is opened";
        ASSERT_EQ(messages().size(), 1) << messages().join(QLatin1Char('\n')).toStdString();
        QString told = messages().first();
        EXPECT_TRUE(told.contains(QStringLiteral("заблокирован редактором другого пользователя")) &&
                    told.contains(QStringLiteral("пользователь root")) &&
                    told.contains(QDir::toNativeSeparators(lock)) && told.contains(QStringLiteral("недоступен")))
            << told.toStdString();

        testenv::recorder().clear();
        testenv::recorder().pushAnswer(Answer::Yes);
        form->project()->OpenProject(project);
        ASSERT_TRUE(form->project()->ProjectOpen);
        EXPECT_TRUE(form->project()->readOnly());
        form->commands()->NewWindow();
        testenv::recorder().clear();
        EXPECT_FALSE(form->project()->SaveProject());
        told = messages().join(QLatin1Char('\n'));
        EXPECT_TRUE(told.contains(QStringLiteral("Проект открыт только для чтения")) &&
                    told.contains(QStringLiteral("пользователь root")))
            << told.toStdString();
        form->project()->CloseProject();
    }
    EXPECT_EQ(projectFiles(dir), before);
    EXPECT_EQ(readBytes(lock), QByteArray("host=elsewhere\nuser=root\npid=999999\n"));
}

// A window file changed on disk by another program after the editor read it: the save names
// it and, unless told to, writes nothing. The editor's own writes (the binding designer's
// among them) are not someone else's.
TEST_F(EditorTest, AFileChangedOnDiskIsNotOverwrittenUnasked)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    form->project()->OpenProject(project);
    const QString main = dir + QStringLiteral("/Static/Main");
    const QByteArray edited = readBytes(main).replace("Main", "Main");
    writeBytes(main, edited + "\r\n");
    ASSERT_TRUE(
        writeFileAtomically(dir + QStringLiteral("/Settings.xml"), readBytes(dir + QStringLiteral("/Settings.xml"))));
    const QMap<QString, QByteArray> before = projectFiles(dir);
    form->project()->SetModified(true);

    testenv::recorder().clear();
    EXPECT_FALSE(form->project()->SaveProject()); // the question's default: "Нет"
    ASSERT_EQ(messages().size(), 1) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages().first().startsWith(QStringLiteral("Сохранение | После открытия проекта на диске изменены")))
        << messages().first().toStdString();
    EXPECT_TRUE(messages().first().contains(QStringLiteral("Static/Main")));
    EXPECT_FALSE(messages().first().contains(QStringLiteral("Settings.xml")));
    EXPECT_EQ(testenv::recorder().records().first().buttons, Buttons::YesNoDefaultNo);
    EXPECT_TRUE(form->project()->Modified);
    EXPECT_EQ(projectFiles(dir), before);

    testenv::recorder().clear();
    testenv::recorder().pushAnswer(Answer::Yes);
    EXPECT_TRUE(form->project()->SaveProject());
    EXPECT_NE(readBytes(main), edited + "\r\n");
    // Written by this editor now: the next save asks nothing.
    testenv::recorder().clear();
    form->project()->SetModified(true);
    EXPECT_TRUE(form->project()->SaveProject());
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();

    // A window file someone else made where the editor knew of none is not removed by the save.
    writeBytes(dir + QStringLiteral("/Static/FromElsewhere"), "object FromElsewhere: TFormSvg\r\nend\r\n");
    form->project()->SetModified(true);
    EXPECT_TRUE(form->project()->SaveProject());
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/Static/FromElsewhere")));
}

// What the engineer reads when the project's files are not what they should be: the parser's
// complaint in Russian, a pipe named as not a regular file, a project file that cannot be
// written with "Невозможно сохранить файл проекта!" and the reason after it.
TEST_F(EditorTest, ProjectFileProblemsAreToldInTheEditorsWords)
{
    {
        const QString project = copyDemo();
        const QString dir = QFileInfo(project).absolutePath();
        writeBytes(dir + QStringLiteral("/Static/ListOfForms.xml"), "<?xml version=\"1.0\"?>\n<FormList><Forms");
        testenv::recorder().clear();
        form->project()->OpenProject(project);
        ASSERT_EQ(messages().size(), 1);
        const QString text = messages().first();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Чтение конфигурации | Не удалось прочитать список окон.")))
            << text.toStdString();
        for (int s = pugi::status_file_not_found; s <= pugi::status_no_document_element; ++s) {
            pugi::xml_parse_result r;
            r.status = pugi::xml_parse_status(s);
            EXPECT_FALSE(text.contains(QString::fromUtf8(r.description()))) << text.toStdString();
        }
        form->project()->SetModified(false);
        form->project()->CloseProject();
    }
    {
        const QString project = copyDemo();
        const QString dir = QFileInfo(project).absolutePath();
        QFile::remove(dir + QStringLiteral("/Static/Feeder1"));
        testenv::makeFifo(dir + QStringLiteral("/Static/Feeder1"));
        testenv::recorder().clear();
        form->project()->OpenProject(project);
        ASSERT_TRUE(form->project()->ProjectOpen);
        ASSERT_EQ(messages().size(), 1);
        EXPECT_EQ(messages().first(), QStringLiteral("Чтение конфигурации | Файл %1/Static/Feeder1 не является обычным "
                                                     "файлом (это папка, канал или устройство); окно пропущено!")
                                          .arg(dir));
        EXPECT_EQ(windowNames(form), QStringList{QStringLiteral("Main")});

        // The project file cannot be written.
        form->project()->SetModified(true);
        testenv::injectWriteFailures(1);
        testenv::recorder().clear();
        EXPECT_FALSE(form->project()->SaveProject());
        ASSERT_EQ(messages().size(), 1);
        EXPECT_TRUE(messages().first().startsWith(QStringLiteral("Сохранение | Невозможно сохранить файл проекта!\n")))
            << messages().first().toStdString();
        EXPECT_TRUE(messages().first().endsWith(QStringLiteral("No space left on device")))
            << messages().first().toStdString();
        EXPECT_TRUE(form->project()->Modified);
    }
}

namespace {
// A save gives the application object a new identifier; everything else is compared as is.
QMap<QString, QByteArray> withoutIdentifier(QMap<QString, QByteArray> files)
{
    QByteArray &app = files[QStringLiteral("Static/Application")];
    const qsizetype at = app.indexOf("VeskGUID = '");
    if (at >= 0)
        app.remove(at, app.indexOf('\'', at + 12) + 1 - at);
    return files;
}

// The names the window class's links are kept for in the binding core.
QStringList windowClassLinks()
{
    QStringList names;
    if (TzovOpcVclWidget *binding =
            gOpcApplication->ListVclWidgets()->GetOpcVclWidgetOverClassName(QStringLiteral("TFormSvg")))
        for (TzovOpcObj *obj : *binding->ListOpcObjs())
            names << obj->NameObj();
    return names;
}
// The window class's binding file with a link for each name.
void writeWindowClassLinks(const QString &dir, const QList<QByteArray> &names)
{
    const QByteArray link = R"(  <ListOpcObjs NameObj="%1" OpcName="" VisNoCon="true" VisAsParent="true">
    <ListSetRules OpcName="Фидер" IsAsString="true" IsBlink="false">
      <ListSetStates IsCheckQuality="false" Value="" Conditions="=" Flags="0">
        <ListSetProp Name="Hint" Value="%s" NameType="" TypeKind="10" PossibleValues="" IsPass="false"/>
      </ListSetStates>
    </ListSetRules>
  </ListOpcObjs>
)";
    QByteArray text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OpcWidget ClassName=\"TFormSvg\" LastSelObjName=\"\">\n";
    for (const QByteArray &name : names)
        text += QByteArray(link).replace("%1", name);
    EditorTest::writeBytes(dir + QStringLiteral("/Dynamic/SimpleForm.xml"), text + "</OpcWidget>\n");
}

// The links of a picture's elements, read by the binding core as the designer has it read.
TzovOpcSvgWidget *pictureLinks(const QString &svgFile)
{
    int index = 0;
    TzovOpcListSvgWidgets *list = gOpcApplication->ListSvgWidgets();
    TzovOpcSvgWidget *binding = list->GetSvgWidgetOverSvgFullFileName(svgFile, index);
    if (!binding) {
        binding = new TzovOpcSvgWidget(gOpcApplication, svgFile);
        list->Insert(index, binding, false);
    }
    return binding;
}

// An entry's item changed as the binding designer changes it, reported as it reports each
// change; its next action is another one.
void designerSetsItem(TFormConfig *form, TzovOpcWidget *binding, const QString &entry, const QString &item)
{
    TzovOpcObj *obj = binding->ListOpcObjs()->GetOpcObjOverNameDynObj(entry);
    ASSERT_TRUE(obj) << entry.toStdString();
    obj->setOpcName(item);
    binding->Modified();
    form->actions()->designerChanged();
    QCoreApplication::processEvents();
}
} // namespace

// Edits of every kind undone: the save writes the files of the project as it was opened, and
// the modified mark is back only while away from the saved step; redone: the files the edits
// saved. The window-class links of what was deleted or renamed come back with it, and so do
// the links the binding designer changed, the picture's included.
TEST_F(EditorTest, EditsUndoneSaveTheOpenedProjectAndRedoneSaveTheEdits)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    writeWindowClassLinks(dir, {"Feeder1", "SvgPanel"});
    form->project()->OpenProject(project);
    const QStringList links{QStringLiteral("Feeder1"), QStringLiteral("SvgPanel")};
    ASSERT_EQ(windowClassLinks(), links);
    ASSERT_TRUE(form->project()->SaveProject());
    const QMap<QString, QByteArray> opened = withoutIdentifier(projectFiles(dir));

    auto *picture = form->windows().last()->findChild<TzovSvgPanel *>(QStringLiteral("SvgPanel"));
    ASSERT_TRUE(picture);
    designerSetsItem(form, pictureLinks(picture->getFullFileName()), QStringLiteral("F1_Ia"), QStringLiteral("Южная"));
    designerSetsItem(form, gOpcApplication->ListVclWidgets()->GetOpcVclWidgetOverClassName(QStringLiteral("TFormSvg")),
                     QStringLiteral("Feeder1"), QStringLiteral("Фидер2"));
    EXPECT_EQ(form->actions()->actionUndo->text(), QStringLiteral("Отменить: динамические свойства"));

    QObject *panel = form->windows().first()->findChild<QObject *>(QStringLiteral("SvgPanel"));
    ASSERT_TRUE(panel);
    form->structure()->SelectNode(panel);
    testenv::recorder().pushAnswer(Answer::Yes);
    ASSERT_TRUE(form->commands()->DeleteSelected());
    EXPECT_EQ(form->actions()->actionUndo->text(), QStringLiteral("Отменить: удаление SvgPanel"));
    renameWindow(form, QStringLiteral("Feeder1"), QStringLiteral("FeederNew"));
    form->commands()->NewWindow();
    for (TFormSvg *w : form->windows())
        if (w->objectName() == QLatin1String("FeederNew"))
            form->structure()->SelectNode(w);
    form->actions()->actionMakeMain->trigger();
    const int steps = form->session()->undoStack()->index();
    EXPECT_EQ(steps, 6);
    EXPECT_EQ(windowClassLinks(), QStringList{QStringLiteral("FeederNew")});
    ASSERT_TRUE(form->project()->SaveProject());
    EXPECT_FALSE(form->project()->Modified);
    const QMap<QString, QByteArray> edited = withoutIdentifier(projectFiles(dir));

    testenv::recorder().clear();
    for (int i = 0; i < steps; ++i) {
        ASSERT_TRUE(form->actions()->actionUndo->isEnabled());
        form->actions()->actionUndo->trigger();
    }
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(windowNames(form), (QStringList{QStringLiteral("Main"), QStringLiteral("Feeder1")}));
    EXPECT_TRUE(form->windows().first()->findChild<QObject *>(QStringLiteral("SvgPanel")));
    EXPECT_EQ(windowClassLinks(), links);
    EXPECT_TRUE(form->project()->Modified);
    EXPECT_EQ(form->actions()->actionRedo->text(), QStringLiteral("Повторить: динамические свойства"));
    ASSERT_TRUE(form->project()->SaveProject());
    const QMap<QString, QByteArray> undone = withoutIdentifier(projectFiles(dir));
    EXPECT_EQ(undone.keys(), opened.keys());
    for (const QString &file : opened.keys())
        testenv::expectSameBytes(undone.value(file), opened.value(file), file);

    for (int i = 0; i < steps; ++i)
        form->actions()->actionRedo->trigger();
    EXPECT_EQ(windowClassLinks(), QStringList{QStringLiteral("FeederNew")});
    ASSERT_TRUE(form->project()->SaveProject());
    const QMap<QString, QByteArray> redone = withoutIdentifier(projectFiles(dir));
    EXPECT_EQ(redone.keys(), edited.keys());
    for (const QString &file : edited.keys())
        testenv::expectSameBytes(redone.value(file), edited.value(file), file);
}

// Undone or redone, a step selects what it changed wherever the selection was (on another
// window, or nowhere): a renamed object under the name it takes back or gets again.
TEST_F(EditorTest, UndoAndRedoSelectWhatTheStepChanged)
{
    form->project()->OpenProject(copyDemo());
    TFormSvg *main = form->windows().first();
    QObject *panel = form->windows().last()->findChild<QObject *>(QStringLiteral("SvgPanel"));
    ASSERT_TRUE(panel);
    form->structure()->SelectNode(panel);
    form->commands()->RenameSelected(QStringLiteral("Picture"));
    renameWindow(form, QStringLiteral("Feeder1"), QStringLiteral("FeederNew"));

    QAction *undo = form->actions()->actionUndo, *redo = form->actions()->actionRedo;
    const struct {
        bool nothingSelected;
        QAction *step;
        const char *selected;
    } cases[] = {{true, undo, "Feeder1"},
                 {false, undo, "Feeder1/SvgPanel"},
                 {true, redo, "Feeder1/Picture"},
                 {false, redo, "FeederNew"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step->text().toStdString());
        if (c.nothingSelected)
            form->structure()->TreeView1->setCurrentItem(nullptr);
        else
            form->structure()->SelectNode(main);
        c.step->trigger();
        QObject *now = form->surface()->SelectedObject.data();
        EXPECT_EQ(SessionView::focusOf(now), QString::fromUtf8(c.selected));
        EXPECT_EQ(form->structure()->SelectedNodeObject(), now);
    }

    // A deleted component comes back selected.
    form->structure()->SelectNode(form->windows().last()->findChild<QObject *>(QStringLiteral("Picture")));
    testenv::recorder().pushAnswer(Answer::Yes);
    ASSERT_TRUE(form->commands()->DeleteSelected());
    form->structure()->TreeView1->setCurrentItem(nullptr);
    undo->trigger();
    EXPECT_EQ(SessionView::focusOf(form->surface()->SelectedObject.data()), QStringLiteral("FeederNew/Picture"));
}

// A window's place set in the inspector survives undo and redo: the window read back from the
// step's text keeps its "Лево" and "Верх", and the next save writes them.
TEST_F(EditorTest, UndoAndRedoKeepAWindowsPlace)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    form->project()->OpenProject(project);
    TFormSvg *main = form->windows().first();
    const QString name = main->objectName();
    main->SetLocalLeft(77);
    form->actions()->inspectorEdited(main, QStringLiteral("LocalLeft"));
    // The step is named as the inspector captions the row.
    EXPECT_EQ(form->actions()->actionUndo->text(), QStringLiteral("Отменить: изменение %1 (Лево)").arg(name));
    ASSERT_TRUE(form->project()->SaveProject());
    const QByteArray saved = projectFiles(dir).value(QStringLiteral("Static/") + name);
    ASSERT_TRUE(saved.contains("Left = 77")) << saved.toStdString();

    form->actions()->actionUndo->trigger();
    form->actions()->actionRedo->trigger();
    main = form->windows().first();
    EXPECT_EQ(main->objectName(), name);
    EXPECT_EQ(main->GetLocalLeft(), 77);
    EXPECT_FALSE(form->project()->Modified);
    main->SetLocalTop(3);
    form->actions()->inspectorEdited(main, QStringLiteral("LocalTop"));
    ASSERT_TRUE(form->project()->SaveProject());
    const QByteArray again = projectFiles(dir).value(QStringLiteral("Static/") + name);
    EXPECT_TRUE(again.contains("Left = 77")) << again.toStdString();
}

// Links changed after a delete without a step (nothing reported them) stay as they were left
// when the delete is undone: putting the class's links back whole would take that work away.
TEST_F(EditorTest, UndoLeavesWindowClassLinksChangedOutsideTheSteps)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    writeWindowClassLinks(dir, {"Feeder1", "SvgPanel"});
    form->project()->OpenProject(project);
    ASSERT_EQ(windowClassLinks(), (QStringList{QStringLiteral("Feeder1"), QStringLiteral("SvgPanel")}));
    TFormSvg *main = form->windows().first();
    form->structure()->SelectNode(main->findChild<QObject *>(QStringLiteral("SvgPanel")));
    testenv::recorder().pushAnswer(Answer::Yes);
    ASSERT_TRUE(form->commands()->DeleteSelected());
    // Changed without a report to the editor.
    gOpcApplication->RenameLinkForComp(form->windows().last(), form->windows().last(), QStringLiteral("Outside"));
    form->actions()->actionUndo->trigger();
    EXPECT_TRUE(main->findChild<QObject *>(QStringLiteral("SvgPanel")));
    EXPECT_EQ(windowClassLinks(), QStringList{QStringLiteral("Outside")});
    form->actions()->actionRedo->trigger();
    EXPECT_EQ(windowClassLinks(), QStringList{QStringLiteral("Outside")});
}

// The probe of saves killed at random points, run by hand through scripts/save-kill-probe.sh
// (never in the suite): ULV_PROBE_DIR holds the project ("project/Demo.veskx") and the copies
// of it as each save left it ("saved/<n>").
// "save": saves again and again, a new window each time, each save's project copied once it
// is done. "check": opens the project (the lock's taking finishes or undoes a save cut short),
// and passes when what is on disk is the last copy or, whole, the save after it.
TEST_F(EditorTest, DISABLED_SaveKillProbe)
{
    const QString root = qEnvironmentVariable("ULV_PROBE_DIR");
    const QString mode = qEnvironmentVariable("ULV_PROBE_MODE");
    ASSERT_FALSE(root.isEmpty());
    const QString dir = root + QStringLiteral("/project");
    const QString project = dir + QStringLiteral("/Demo.veskx");
    auto ondisk = [&dir] { return projectFiles(dir); };
    if (mode == QLatin1String("save")) {
        form->project()->OpenProject(project);
        ASSERT_TRUE(form->project()->ProjectOpen);
        for (int n = 1;; ++n) {
            form->commands()->NewWindow();
            ASSERT_TRUE(form->project()->SaveProject()) << messages().join(QLatin1Char('\n')).toStdString();
            const QString copy = root + QStringLiteral("/saving");
            QDir(copy).removeRecursively();
            testenv::copyTree(dir, copy);
            QFile::remove(copy + QLatin1Char('/') + ProjectLock::FileName);
            ASSERT_TRUE(QDir().rename(copy, root + QStringLiteral("/saved/") + QString::number(n)));
            printf("saved %d\n", n);
            fflush(stdout);
        }
    }
    ASSERT_EQ(mode, QStringLiteral("check"));
    int last = 0;
    while (QFileInfo::exists(root + QStringLiteral("/saved/") + QString::number(last + 1)))
        ++last;
    testenv::recorder().clear();
    form->project()->OpenProject(project);
    ASSERT_TRUE(form->project()->ProjectOpen);
    const QString told = messages().join(QLatin1Char(' '));
    const QStringList windows = windowNames(form);
    form->project()->CloseProject();
    const QMap<QString, QByteArray> now = ondisk();
    const QMap<QString, QByteArray> saved = projectFiles(root + QStringLiteral("/saved/") + QString::number(last));
    for (const QString &f : now.keys())
        EXPECT_FALSE(QFileInfo(f).fileName().startsWith(QLatin1String(".ulv"))) << f.toStdString();
    if (now == saved) {
        printf("result: saved %d, on disk: that save%s\n", last, told.isEmpty() ? "" : qPrintable(" (" + told + ")"));
        return;
    }
    // The save after it, whole: its new window in the list and in its file, every file it
    // changed changed, nothing else.
    const QString added = QStringLiteral("Form_%1").arg(windows.size() - 2);
    QStringList changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (saved.value(it.key()) != it.value())
            changed << it.key();
    for (const QString &f : saved.keys())
        EXPECT_TRUE(now.contains(f)) << "gone: " << f.toStdString();
    EXPECT_EQ(windows.size(), readBytes(dir + QStringLiteral("/Static/ListOfForms.xml")).count("FormName"));
    EXPECT_TRUE(changed.contains(QStringLiteral("Static/ListOfForms.xml"))) << changed.join(' ').toStdString();
    EXPECT_TRUE(changed.contains(QStringLiteral("Static/Application"))) << changed.join(' ').toStdString();
    EXPECT_TRUE(changed.contains(QStringLiteral("Static/") + added)) << changed.join(' ').toStdString();
    EXPECT_TRUE(now.value(QStringLiteral("Static/ListOfForms.xml")).contains(added.toUtf8()));
    printf("result: saved %d, on disk: the save after it (%s)%s\n", last, qPrintable(changed.join(QLatin1Char(' '))),
           told.isEmpty() ? "" : qPrintable(" (" + told + ")"));
}

namespace {
// The demo with its window Feeder1 on a picture of a shared library outside the project, named
// by its full path, as a library's pictures are; returns the library's folder.
QString demoWithALibraryPicture(const QString &dir)
{
    const QString library = testenv::makeTempDir() + QStringLiteral("/library");
    QDir().mkpath(library);
    QFile::copy(dir + QStringLiteral("/SVG/Feeder1.svg"), library + QStringLiteral("/Feeder1.svg"));
    QFile::copy(dir + QStringLiteral("/SVG/Feeder1.xml"), library + QStringLiteral("/Feeder1.xml"));
    const QString window = dir + QStringLiteral("/Static/Feeder1");
    QByteArray text = EditorTest::readBytes(window);
    text.replace("'SVG\\Feeder1.svg'", "'" + (library + QStringLiteral("/Feeder1.svg")).toUtf8() + "'");
    EditorTest::writeBytes(window, text);
    return library;
}

TzovSvgPanel *pictureOf(TFormConfig *form, const QString &window)
{
    for (TFormSvg *w : form->windows())
        if (w->objectName() == window)
            return w->findChild<TzovSvgPanel *>(QStringLiteral("SvgPanel"));
    return nullptr;
}
} // namespace

// Save As into another folder makes a copy that stands on its own: the pictures the windows show
// from beneath the project's folder, their links, the Dynamic files, the poster list, opcsim.ini
// and its address space are carried there in the same save, each named by the windows relative to
// the new folder as before relative to the old one; a library's picture named outside the folder
// stays named where it is. Nothing the editor writes from then on lands in the old folder, which
// may be moved away: a link edited in the copy is saved into the copy's binding file.
TEST_F(EditorTest, SavedAsIntoAnotherFolderTheCopyStandsOnItsOwn)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    const QString library = demoWithALibraryPicture(dir);
    const QMap<QString, QByteArray> libraryBefore = snapshot(library);
    form->project()->OpenProject(project);
    ASSERT_TRUE(form->project()->ProjectOpen);
    const QMap<QString, QByteArray> before = projectFiles(dir);
    TzovSvgPanel *main = pictureOf(form, QStringLiteral("Main"));
    ASSERT_TRUE(main);
    ASSERT_EQ(main->getFullFileName(), dir + QStringLiteral("/SVG/Main.svg"));
    designerSetsItem(form, pictureLinks(main->getFullFileName()), QStringLiteral("QS1"), QStringLiteral("Южная\\QS1"));

    const QString copy = testenv::makeTempDir() + QStringLiteral("/copy");
    QDir().mkpath(copy);
    testenv::recorder().clear();
    testenv::recorder().pushFileName(copy + QStringLiteral("/Demo.veskx"));
    ASSERT_TRUE(form->project()->SaveProjectAs()) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(projectFiles(dir), before);
    EXPECT_EQ(snapshot(library), libraryBefore);
    const QMap<QString, QByteArray> copied = projectFiles(copy);
    EXPECT_TRUE(copied.value(QStringLiteral("Static/Main")).contains("FileName = 'SVG\\Main.svg'"));
    EXPECT_TRUE(copied.value(QStringLiteral("Static/Feeder1"))
                    .contains(QString(library + QStringLiteral("/Feeder1.svg")).replace(u'/', u'\\').toUtf8()))
        << copied.value(QStringLiteral("Static/Feeder1")).toStdString();
    for (const QString &same :
         {QStringLiteral("SVG/Main.svg"), QStringLiteral("Dynamic/SignalInfo.xml"),
          QStringLiteral("Dynamic/FeederRename.xml"), QStringLiteral("Dynamic/SimpleForm.xml"),
          QStringLiteral("Posters.txt"), QStringLiteral("opcsim.ini"), QStringLiteral("opc-space.xml")})
        EXPECT_EQ(copied.value(same), before.value(same)) << same.toStdString();
    EXPECT_TRUE(copied.value(QStringLiteral("SVG/Main.xml")).contains(R"(OpcName="Южная\QS1")"));
    EXPECT_TRUE(before.value(QStringLiteral("SVG/Main.xml")).contains(R"(OpcName="Северная\QS1")"));
    // What the windows do not use stays behind: Feeder1 shows the library's picture.
    EXPECT_FALSE(copied.contains(QStringLiteral("SVG/Feeder1.svg")));
    EXPECT_FALSE(copied.contains(QStringLiteral("Feeder1.svg")));
    EXPECT_EQ(main->getFullFileName(), copy + QStringLiteral("/SVG/Main.svg"));
    EXPECT_EQ(pictureOf(form, QStringLiteral("Feeder1"))->getFullFileName(), library + QStringLiteral("/Feeder1.svg"));

    // The old folder moved away: an edit of the copy's links is saved into the copy alone.
    const QString moved = dir + QStringLiteral(".moved");
    ASSERT_TRUE(QDir().rename(dir, moved));
    designerSetsItem(form, pictureLinks(main->getFullFileName()), QStringLiteral("QS1"), QStringLiteral("(X)"));
    testenv::recorder().clear();
    ASSERT_TRUE(form->project()->SaveProject()) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(projectFiles(moved), before);
    EXPECT_FALSE(QFileInfo::exists(dir));
    EXPECT_TRUE(readBytes(copy + QStringLiteral("/SVG/Main.xml")).contains(R"x(OpcName="(X)")x"));
    // Undone, the links go back to the step before in the copy, the steps made before the Save As
    // following the picture there.
    form->session()->undo();
    form->session()->undo();
    ASSERT_TRUE(form->project()->Modified);
    ASSERT_TRUE(form->project()->SaveProject()) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(readBytes(copy + QStringLiteral("/SVG/Main.xml")).contains(R"(OpcName="Северная\QS1")"));
    EXPECT_EQ(projectFiles(moved), before);
    form->project()->CloseProject();

    // The copy opens whole, its pictures its own.
    testenv::recorder().clear();
    form->project()->OpenProject(copy + QStringLiteral("/Demo.veskx"));
    ASSERT_TRUE(form->project()->ProjectOpen);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
    main = pictureOf(form, QStringLiteral("Main"));
    ASSERT_TRUE(main);
    EXPECT_EQ(main->getFullFileName(), copy + QStringLiteral("/SVG/Main.svg"));
    bool shown = false;
    main->GetSvgProperty(tpVisible, QStringLiteral("QS1_on"), shown);
    EXPECT_TRUE(shown) << "the copy's main picture is not shown";
    form->project()->CloseProject();
}

// Save As into a folder that holds another project replaces nothing of it unasked: "Нет" (the
// default) writes nothing there and the project stays in its own folder; "Да" saves the project
// there, and neither that save nor a later one removes a file of the other project's as a window
// of its own.
TEST_F(EditorTest, SavedAsIntoAFolderOfAnotherProjectItsFilesAreNeitherReplacedUnaskedNorRemoved)
{
    const QString other = copyDemo();
    const QString otherDir = QFileInfo(other).absolutePath();
    testenv::writeBytes(otherDir + QStringLiteral("/Static/Extra"), "another project's window");
    testenv::writeBytes(otherDir + QStringLiteral("/Static/notes.txt"), "written by hand");
    const QString own = copyDemo();
    form->project()->OpenProject(own);
    ASSERT_TRUE(form->project()->ProjectOpen);
    form->commands()->NewWindow();
    const QMap<QString, QByteArray> before = projectFiles(otherDir);
    const QString mine = otherDir + QStringLiteral("/Mine.veskx");
    {
        SCOPED_TRACE("Нет");
        testenv::recorder().clear();
        testenv::recorder().pushFileName(mine);
        EXPECT_FALSE(form->project()->SaveProjectAs());
        const QString told = messages().join(QLatin1Char('\n'));
        EXPECT_TRUE(told.contains(QStringLiteral("уже есть файлы другого проекта")) &&
                    told.contains(QStringLiteral("Static/Main")) && told.contains(otherDir))
            << told.toStdString();
        EXPECT_EQ(projectFiles(otherDir), before);
        EXPECT_TRUE(form->statusText().startsWith(QStringLiteral("Проект не сохранен")))
            << form->statusText().toStdString();
        EXPECT_EQ(form->project()->ProjectFileName, own);
        EXPECT_EQ(form->session()->lock().folder(), QFileInfo(own).absolutePath());
        EXPECT_TRUE(form->project()->Modified);
    }
    {
        SCOPED_TRACE("Да, then a save there");
        testenv::recorder().clear();
        testenv::recorder().pushFileName(mine);
        testenv::recorder().pushAnswer(Answer::Yes);
        ASSERT_TRUE(form->project()->SaveProjectAs()) << messages().join(QLatin1Char('\n')).toStdString();
        form->commands()->NewWindow();
        ASSERT_TRUE(form->project()->SaveProject()) << messages().join(QLatin1Char('\n')).toStdString();
        for (const QString &kept :
             {QStringLiteral("Static/Extra"), QStringLiteral("Static/notes.txt"), QStringLiteral("Demo.veskx")})
            EXPECT_EQ(readBytes(otherDir + QLatin1Char('/') + kept), before.value(kept)) << kept.toStdString();
        EXPECT_TRUE(QFileInfo::exists(mine));
    }
    form->project()->CloseProject();
}

// Save As whose carried files cannot be written in the new folder (its SVG a link out of it)
// writes nothing there nor outside, and the project keeps its pictures where they were: a later
// Save As into a sound folder carries them. Save As from a folder moved away saves the project
// and says which of its files the copy lacks, in the box and in the status line.
TEST_F(EditorTest, SavedAsItsCarriedFilesAreAllOrNothingAndThoseMissingAreTold)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    form->project()->OpenProject(project);
    ASSERT_TRUE(form->project()->ProjectOpen);
    const QMap<QString, QByteArray> before = projectFiles(dir);
    {
        SCOPED_TRACE("SVG a link out of the new folder");
        const QString root = testenv::makeTempDir();
        const QString copy = root + QStringLiteral("/copy");
        const QString outside = root + QStringLiteral("/outside");
        QDir().mkpath(copy);
        QDir().mkpath(outside);
        ASSERT_TRUE(QFile::link(outside, copy + QStringLiteral("/SVG")));
        testenv::recorder().clear();
        testenv::recorder().pushFileName(copy + QStringLiteral("/Demo.veskx"));
        EXPECT_FALSE(form->project()->SaveProjectAs());
        const QString told = messages().join(QLatin1Char('\n'));
        EXPECT_TRUE(told.contains(copy + QStringLiteral("/SVG/Main.svg"))) << told.toStdString();
        EXPECT_TRUE(QDir(outside).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/Static/Main")));
        EXPECT_EQ(projectFiles(dir), before);
        EXPECT_EQ(pictureOf(form, QStringLiteral("Main"))->getFullFileName(), dir + QStringLiteral("/SVG/Main.svg"));
        EXPECT_TRUE(form->project()->Modified);
        // The next start opens the project that is on disk, not the copy that is not.
        EXPECT_EQ(ReadRecentProject(0), project);
    }
    const QString copy = testenv::makeTempDir() + QStringLiteral("/copy");
    {
        SCOPED_TRACE("then into a sound folder");
        QDir().mkpath(copy);
        testenv::recorder().clear();
        testenv::recorder().pushFileName(copy + QStringLiteral("/Demo.veskx"));
        ASSERT_TRUE(form->project()->SaveProjectAs()) << messages().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(readBytes(copy + QStringLiteral("/SVG/Feeder1.svg")),
                  before.value(QStringLiteral("SVG/Feeder1.svg")));
        EXPECT_EQ(readBytes(copy + QStringLiteral("/SVG/Main.xml")), before.value(QStringLiteral("SVG/Main.xml")));
        EXPECT_TRUE(readBytes(copy + QStringLiteral("/Static/Main")).contains("FileName = 'SVG\\Main.svg'"));
        EXPECT_EQ(projectFiles(dir), before);
        EXPECT_EQ(ReadRecentProject(0), copy + QStringLiteral("/Demo.veskx"));
    }
    const QString again = testenv::makeTempDir() + QStringLiteral("/again");
    {
        SCOPED_TRACE("from a folder moved away");
        const QString moved = copy + QStringLiteral(".moved");
        ASSERT_TRUE(QDir().rename(copy, moved));
        QDir().mkpath(again);
        form->commands()->NewWindow();
        testenv::recorder().clear();
        testenv::recorder().pushFileName(again + QStringLiteral("/Demo.veskx"));
        ASSERT_TRUE(form->project()->SaveProjectAs()) << messages().join(QLatin1Char('\n')).toStdString();
        const QStringList told = messages();
        ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(told.first().startsWith(QStringLiteral("Сохранение | Проект сохранен в папке ") + again +
                                            QStringLiteral(", кроме:")) &&
                    told.first().contains(again + QStringLiteral("/SVG/Main.svg: не скопирован: файла ") + copy +
                                          QStringLiteral("/SVG/Main.svg нет")))
            << told.first().toStdString();
        EXPECT_TRUE(form->statusText().startsWith(QStringLiteral("Проект сохранен, кроме: ")))
            << form->statusText().toStdString();
        EXPECT_TRUE(QFileInfo::exists(again + QStringLiteral("/Static/Main")));
        EXPECT_FALSE(form->project()->Modified);
    }
    {
        SCOPED_TRACE("from a folder whose SVG is a link out of it");
        const QString outside = testenv::makeTempDir() + QStringLiteral("/outside");
        ASSERT_TRUE(QDir().rename(again + QStringLiteral("/SVG"), outside));
        ASSERT_TRUE(QFile::link(outside, again + QStringLiteral("/SVG")));
        ASSERT_TRUE(QFile::copy(copy + QStringLiteral(".moved/SVG/Main.svg"), outside + QStringLiteral("/Main.svg")));
        const QString third = testenv::makeTempDir() + QStringLiteral("/third");
        QDir().mkpath(third);
        form->commands()->NewWindow();
        testenv::recorder().clear();
        testenv::recorder().pushFileName(third + QStringLiteral("/Demo.veskx"));
        ASSERT_TRUE(form->project()->SaveProjectAs()) << messages().join(QLatin1Char('\n')).toStdString();
        const QString told = messages().join(QLatin1Char('\n'));
        // The file is there: the link out is why it was not carried.
        EXPECT_TRUE(told.contains(third + QStringLiteral("/SVG/Main.svg: не скопирован: ") + again +
                                  QStringLiteral("/SVG/Main.svg: ")) &&
                    told.contains(QStringLiteral("ссылка")) && !told.contains(QStringLiteral("Main.svg нет")))
            << told.toStdString();
    }
    form->project()->CloseProject();
}
