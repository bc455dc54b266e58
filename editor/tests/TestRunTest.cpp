// The test run: the saved project in a second program, watched and stopped by the editor.
// The program started is a small helper that records what it was given.

#include "EditorFixture.h"

#include "editor/TestRunner.h"

#include "shell/RecentProjects.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/testing/Files.h"
#include "platform/testing/TestEnv.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <csignal>

using classlib::Answer;

namespace {

class TestRunTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // Each test gets a new temporary folder, so one test's record is never read by the next.
        // The helper learns the path from ULV_RECORD_FILE, set on the next line.
        record = testenv::makeTempDir() + QStringLiteral("/record.txt");
        qputenv("ULV_RECORD_FILE", record.toUtf8());
        // With ULV_RECORD_WAIT unset, the helper ends right after recording. TearDown clears it
        // again, so a waiting mode set by one test cannot carry into later tests.
        qunsetenv("ULV_RECORD_WAIT");
        form->testRun()->runner()->setProgram(QStringLiteral(ULV_RECORD_RUN));
    }
    void TearDown() override
    {
        qunsetenv("ULV_RECORD_WAIT");
        EditorTest::TearDown();
    }
    // The recorded lines: working folder, recent entry 0, then the arguments.
    QStringList recorded() const
    {
        // A file ending in a newline splits into one empty entry too many, and that entry is
        // dropped. For example, "a\nb\n" splits into three entries and is returned as two.
        QStringList lines = QString::fromLocal8Bit(readBytes(record)).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    void waitForChild()
    {
        ASSERT_TRUE(form->testRun()->runner()->process());
        // Waits up to 30 s for the child to end. The assertion before it fails if start left no
        // process object.
        ASSERT_TRUE(form->testRun()->runner()->process()->waitForFinished(30000));
    }

    QString record;
};

} // namespace

TEST_F(TestRunTest, ArgumentsArriveAndTheProjectIsRecentEntryZero)
{
    const QString project = copyDemo();
    form->project()->OpenProject(project);
    AddRecentProject(QStringLiteral("/elsewhere/Other.veskx"));
    // Adding another project pushes this one down to entry 1. Starting the run must then make it
    // entry 0 again, as lines[1] and the later check of entry 1 show.
    ASSERT_EQ(ReadRecentProject(1), project);
    // The key is split on spaces into separate arguments. The double space gives no empty
    // argument: the child records exactly "/server", "host7" and "{7F3C}".
    form->project()->RunKey = QByteArray("/server  host7 {7F3C}");
    ASSERT_TRUE(form->actions()->actionRun->isEnabled());

    ASSERT_TRUE(form->testRun()->start());
    EXPECT_FALSE(form->actions()->actionRun->isEnabled());
    EXPECT_TRUE(form->actions()->actionStop->isEnabled());
    EXPECT_TRUE(form->testRun()->runner()->active());
    // The interval is only checked here. The tests call tick() themselves rather than waiting for
    // the timer.
    EXPECT_EQ(TestRunner::WatchIntervalMs, 100);
    waitForChild();

    const QStringList lines = recorded();
    // Five lines: the working folder, recent entry 0, then the three arguments of the key.
    ASSERT_EQ(lines.size(), 5) << lines.join(QLatin1Char('|')).toStdString();
    // The child runs in the helper's own folder, not the editor's.
    EXPECT_EQ(lines[0], QFileInfo(QStringLiteral(ULV_RECORD_RUN)).absolutePath());
    EXPECT_EQ(lines[1], project);
    EXPECT_EQ(lines.mid(2),
              (QStringList{QStringLiteral("/server"), QStringLiteral("host7"), QStringLiteral("{7F3C}")}));
    EXPECT_EQ(ReadRecentProject(1), QStringLiteral("/elsewhere/Other.veskx"));
    EXPECT_TRUE(messages().isEmpty());

    // One tick of the watch after the child's exit makes Run available again.
    form->testRun()->runner()->tick();
    EXPECT_TRUE(form->actions()->actionRun->isEnabled());
    EXPECT_FALSE(form->actions()->actionStop->isEnabled());
    EXPECT_FALSE(form->testRun()->runner()->active());
}

TEST_F(TestRunTest, AnEmptyRunKeyGivesNoArguments)
{
    form->project()->OpenProject(copyDemo());
    form->project()->RunKey.clear();
    ASSERT_TRUE(form->testRun()->start());
    waitForChild();
    // Only the working folder and the recent entry are recorded, so an empty key adds no empty
    // argument.
    EXPECT_EQ(recorded().size(), 2);
}

// {modified, new project, answer, save completes} -> {started, saved, messages}.
TEST_F(TestRunTest, SaveQuestionTable)
{
    const QString question = QStringLiteral("Запуск | Сохранить текущий проект? Будет запущена сохраненная версия");
    const QString mustSave = QStringLiteral("Запуск | Новый проект необходимо сохранить перед запуском!");
    struct Row {
        const char *name;
        bool modified;
        bool newProject;
        Answer answer;
        bool saveCompletes;
        bool started;
        QStringList messages;
    };
    // A "never saved" project answered No has no saved version to run, so a second box follows. A
    // failed save adds the save box instead of starting.
    const Row rows[] = {
        {"unmodified", false, false, Answer::Yes, true, true, {}},
        {"cancel", true, false, Answer::Cancel, true, false, {question}},
        {"no, saved before", true, false, Answer::No, true, true, {question}},
        {"no, never saved", true, true, Answer::No, true, false, {question, mustSave}},
        {"yes, save completes", true, false, Answer::Yes, true, true, {question}},
        {"yes, save fails",
         true,
         false,
         Answer::Yes,
         false,
         false,
         {question, QStringLiteral("Сохранение | Невозможно сохранить файл проекта!\n")}},
        {"yes, save as cancelled", true, true, Answer::Yes, true, false, {question}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a closed project with the record removed. A row that must not start
        // can then check that no record appears.
        form->project()->CloseProject();
        QFile::remove(record);
        if (row.newProject)
            form->project()->create();
        else
            form->project()->OpenProject(copyDemo());
        ASSERT_TRUE(form->project()->ProjectOpen);
        form->project()->SetModified(row.modified);
        testenv::recorder().clear();
        testenv::recorder().pushAnswer(row.answer);
        // One injected write failure makes the save fail. The count is reset to 0 right after
        // start, so later writes in the loop succeed.
        if (!row.saveCompletes)
            testenv::injectWriteFailures(1);

        EXPECT_EQ(form->testRun()->start(), row.started);
        testenv::injectWriteFailures(0);
        // A failed save's box goes on with the file and the reason.
        const QStringList got = messages();
        ASSERT_EQ(got.size(), row.messages.size()) << got.join(QLatin1Char('\n')).toStdString();
        for (qsizetype i = 0; i < got.size(); ++i)
            EXPECT_TRUE(got[i].startsWith(row.messages[i])) << got[i].toStdString();
        if (row.started) {
            waitForChild();
            EXPECT_EQ(recorded().value(1), form->project()->ProjectFileName);
            // The tick notices the ended child, which makes Run available again for the next row.
            form->testRun()->runner()->tick();
        } else {
            EXPECT_FALSE(QFileInfo::exists(record));
            EXPECT_TRUE(form->actions()->actionRun->isEnabled());
        }
        // "Yes" saves; "No" runs the saved version and keeps the mark.
        if (row.answer == Answer::Yes && row.started)
            EXPECT_FALSE(form->project()->Modified);
        if (row.answer == Answer::No && row.started)
            EXPECT_TRUE(form->project()->Modified);
    }
    form->project()->SetModified(false);
}

TEST_F(TestRunTest, StopEndsTheChildAndAStubbornOneIsKilled)
{
    form->project()->OpenProject(copyDemo());
    // "1" makes the helper wait. "ignore" makes it also ignore the stop request, so only the kill
    // can end it. A grace of 0 lets the kill follow at once from the event loop.
    for (const char *mode : {"1", "ignore"}) {
        SCOPED_TRACE(mode);
        QFile::remove(record);
        qputenv("ULV_RECORD_WAIT", mode);
        form->testRun()->runner()->setStopGraceMs(0);
        ASSERT_TRUE(form->testRun()->start());
        QProcess *child = form->testRun()->runner()->process();
        // The helper records once its signal handling is set up.
        for (int i = 0; i < 3000 && !QFileInfo::exists(record); ++i)
            child->waitForFinished(10);
        ASSERT_TRUE(QFileInfo::exists(record));
        // Still running: a tick changes nothing.
        form->testRun()->runner()->tick();
        EXPECT_FALSE(form->actions()->actionRun->isEnabled());

        form->testRun()->stop();
        EXPECT_TRUE(form->actions()->actionRun->isEnabled());
        EXPECT_FALSE(form->actions()->actionStop->isEnabled());
        EXPECT_FALSE(form->testRun()->runner()->active());
        // The kill after the grace comes from the event loop.
        for (int i = 0; i < 3000 && child->state() != QProcess::NotRunning; ++i) {
            QCoreApplication::processEvents();
            child->waitForFinished(10);
        }
        EXPECT_EQ(child->state(), QProcess::NotRunning);
        // CrashExit in both modes means the child was ended by a signal, not by a normal exit.
        EXPECT_EQ(child->exitStatus(), QProcess::CrashExit);
    }
}

TEST_F(TestRunTest, TheEditorsExitEndsARunningChild)
{
    form->project()->OpenProject(copyDemo());
    qputenv("ULV_RECORD_WAIT", "1");
    ASSERT_TRUE(form->testRun()->start());
    // A QPointer becomes null if the process object is deleted, which the check after close allows
    // for.
    QPointer<QProcess> child = form->testRun()->runner()->process();
    const qint64 pid = child->processId();
    form->close();
    EXPECT_FALSE(form->isVisible());
    // The process object may outlive the exit; the process does not.
    EXPECT_TRUE(!child || child->state() == QProcess::NotRunning);
    // Signal 0 only tests whether the pid exists. A nonzero result means the child process is gone
    // even if its object remains.
    EXPECT_NE(::kill(pid_t(pid), 0), 0);
}
