#include "Modal.h"
#include "TestEnv.h"

#include "platform/classlib/Application.h"
#include "platform/classlib/Clock.h"
#include "platform/system/InstanceLock.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace testenv {
namespace {
classlib::RecordingUiServices g_recorder;
std::unique_ptr<QTemporaryDir> g_root;
int g_counter = 0;

// The test and the step the run is on, read by the run's limit from its own thread.
std::mutex g_whereMutex;
std::string g_test;
std::string g_step;

void setTest(const std::string &name)
{
    const std::lock_guard<std::mutex> lock(g_whereMutex);
    g_test = name;
    g_step.clear();
}

// A run that passes its limit (ULV_TEST_LIMIT seconds; scripts/xtest-run.sh sets it for the
// tests on a real X server, below their CTest timeout) ends here with 124, naming its test and
// step, whatever it was waiting in: a nested loop of a dialog no one answers, a blocking wait
// for another process. CTest's timeout would kill it without a word.
class RunLimit {
public:
    RunLimit()
    {
        bool ok = false;
        const int seconds = qEnvironmentVariableIntValue("ULV_TEST_LIMIT", &ok);
        if (!ok || seconds <= 0)
            return;
        m_thread = std::thread([this, seconds] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_cv.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; }))
                return;
            const std::lock_guard<std::mutex> where(g_whereMutex);
            std::fprintf(stderr, "\nthe run passed its limit of %d s (ULV_TEST_LIMIT) in %s, at step \"%s\"\n", seconds,
                         g_test.empty() ? "no test" : g_test.c_str(), g_step.c_str());
            std::fflush(stderr);
            std::_Exit(124);
        });
    }
    ~RunLimit()
    {
        if (!m_thread.joinable())
            return;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

// Leaves no state from one test to the next: each starts with an empty recorder and a
// fresh services object.
class ResetListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &info) override
    {
        setTest(std::string(info.test_suite_name()) + '.' + info.name());
        g_recorder.clear();
        m_services = std::make_unique<FreshServices>();
    }
    void OnTestEnd(const ::testing::TestInfo &) override { m_services.reset(); }

    std::unique_ptr<FreshServices> m_services;
};
} // namespace

void setStep(const QString &what)
{
    const std::lock_guard<std::mutex> lock(g_whereMutex);
    g_step = what.toStdString();
}

QString currentStep()
{
    const std::lock_guard<std::mutex> lock(g_whereMutex);
    return QString::fromStdString(g_step);
}

FreshServices::FreshServices()
{
    m_services.makeCurrent();
    m_services.set<classlib::UiServices>(&g_recorder);
    m_services.state<ulvsystem::LockFolderOverride>().folder = qEnvironmentVariable("ULVENOR_LOCK_DIR");
}

classlib::RecordingUiServices &recorder()
{
    return g_recorder;
}

QString makeTempDir()
{
    const QString path = g_root->filePath(QStringLiteral("t%1").arg(++g_counter));
    QDir().mkpath(path);
    return path;
}

void expectSameBytes(const QByteArray &actual, const QByteArray &expected, const QString &what)
{
    if (actual == expected)
        return;
    const QList<QByteArray> a = actual.split('\n');
    const QList<QByteArray> e = expected.split('\n');
    for (qsizetype i = 0; i < qMax(a.size(), e.size()); ++i) {
        if (a.value(i) != e.value(i)) {
            ADD_FAILURE() << what.toStdString() << ": line " << i + 1
                          << " differs\n  now:    " << a.value(i).toStdString()
                          << "\n  before: " << e.value(i).toStdString();
            return;
        }
    }
}

} // namespace testenv

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testenv::g_root = std::make_unique<QTemporaryDir>();
    // Settings stores resolve under these; nothing of the real user is touched.
    const QString config = testenv::g_root->filePath(QStringLiteral("config-home"));
    const QString configDirs = testenv::g_root->filePath(QStringLiteral("config-dirs"));
    QDir().mkpath(config);
    QDir().mkpath(configDirs);
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    qputenv("XDG_CONFIG_DIRS", configDirs.toUtf8());
    // Data files too (the alarm window's view settings): tests run side by side in separate
    // processes and must not meet in one file.
    const QString data = testenv::g_root->filePath(QStringLiteral("data-home"));
    QDir().mkpath(data);
    qputenv("XDG_DATA_HOME", data.toUtf8());
    // Single-instance locks of this run stay apart from those of runs in parallel.
    const QString locks = testenv::g_root->filePath(QStringLiteral("locks"));
    QDir().mkpath(locks);
    qputenv("ULVENOR_LOCK_DIR", locks.toUtf8());

    ::testing::InitGoogleTest(&argc, argv);
    const testenv::RunLimit limit;
    classlib::Application app(argc, argv);
    classlib::services().set<classlib::UiServices>(&testenv::g_recorder);
    ::testing::UnitTest::GetInstance()->listeners().Append(new testenv::ResetListener);
    const int rc = RUN_ALL_TESTS();
    classlib::services().set<classlib::UiServices>(nullptr);
    testenv::g_root.reset();
    return rc;
}
