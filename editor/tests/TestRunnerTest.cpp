// The test run's child process, driven without the editor: what it is started with, its
// end noticed, and a stop that ends even a child that ignores the request.

#include "editor/TestRunner.h"

#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class TestRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        record = testenv::makeTempDir() + QStringLiteral("/record.txt");
        qputenv("ULV_RECORD_FILE", record.toUtf8());
        qunsetenv("ULV_RECORD_WAIT");
        runner.setProgram(QStringLiteral(ULV_RECORD_RUN));
    }
    void TearDown() override
    {
        runner.end();
        qunsetenv("ULV_RECORD_WAIT");
    }
    QStringList recorded() const
    {
        QFile f(record);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    // The helper records once its signal handling is set up.
    void waitForRecord()
    {
        for (int i = 0; i < 3000 && !QFileInfo::exists(record); ++i)
            runner.process()->waitForFinished(10);
        ASSERT_TRUE(QFileInfo::exists(record));
    }

    TestRunner runner;
    QString record;
};

} // namespace

TEST_F(TestRunnerTest, TheChildGetsItsArgumentsAsAListAndItsEndIsNoticed)
{
    QSignalSpy ended(&runner, &TestRunner::ended);
    ASSERT_TRUE(runner.start({QStringLiteral("/a b"), QStringLiteral("$(x);y")}));
    EXPECT_TRUE(runner.active());
    ASSERT_TRUE(runner.process()->waitForFinished(30000));
    // Arguments reach the child as given, never through a shell; it runs in its own folder.
    const QStringList lines = recorded();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QFileInfo(QStringLiteral(ULV_RECORD_RUN)).absolutePath());
    EXPECT_EQ(lines.mid(2), (QStringList{QStringLiteral("/a b"), QStringLiteral("$(x);y")}));

    EXPECT_TRUE(runner.active()) << "the watch has not looked yet";
    runner.tick();
    EXPECT_FALSE(runner.active());
    EXPECT_EQ(ended.count(), 1);
    // The ended child is kept for whoever asks after it.
    ASSERT_TRUE(runner.process());
    EXPECT_EQ(runner.process()->exitCode(), 0);
}

TEST_F(TestRunnerTest, StopEndsAChildThatIgnoresTheRequest)
{
    qputenv("ULV_RECORD_WAIT", "ignore");
    runner.setStopGraceMs(0);
    QSignalSpy ended(&runner, &TestRunner::ended);
    ASSERT_TRUE(runner.start({}));
    QPointer<QProcess> child = runner.process();
    waitForRecord();
    runner.tick();
    EXPECT_TRUE(runner.active()) << "still running: a look changes nothing";

    runner.stop();
    EXPECT_FALSE(runner.active());
    EXPECT_EQ(ended.count(), 1);
    // The kill after the grace time comes from the event loop.
    for (int i = 0; i < 3000 && child && child->state() != QProcess::NotRunning; ++i) {
        QCoreApplication::processEvents();
        child->waitForFinished(10);
    }
    ASSERT_TRUE(child);
    EXPECT_EQ(child->state(), QProcess::NotRunning);
    EXPECT_EQ(child->exitStatus(), QProcess::CrashExit);
}

TEST_F(TestRunnerTest, AProgramThatDoesNotStartLeavesNoRun)
{
    runner.setProgram(QStringLiteral("/nowhere/Ulvenor"));
    QSignalSpy ended(&runner, &TestRunner::ended);
    EXPECT_FALSE(runner.start({}));
    EXPECT_FALSE(runner.active());
    EXPECT_EQ(runner.process(), nullptr);
    runner.stop();
    runner.end();
    EXPECT_EQ(ended.count(), 0);
}
