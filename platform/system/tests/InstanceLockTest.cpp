#include "platform/system/InstanceLock.h"
#include "platform/classlib/Services.h"
#include "platform/testing/Files.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <initializer_list>
#include <tuple>

using ulvsystem::InstanceLock;
using Outcome = InstanceLock::Outcome;

namespace {
QString uniqueKey()
{
    return QUuid::createUuid().toString();
}
} // namespace

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstReleases)
{
    const QString dir = testenv::makeTempDir();
    const QString key = uniqueKey();
    Outcome first = Outcome::Failed;
    auto lock = InstanceLock::tryAcquire(key, &first, nullptr, dir);
    ASSERT_TRUE(lock);
    EXPECT_EQ(first, Outcome::Acquired);

    // flock works per open file, so a second open in this process stands for a second start.
    Outcome second = Outcome::Acquired;
    EXPECT_FALSE(InstanceLock::tryAcquire(key, &second, nullptr, dir));
    EXPECT_EQ(second, Outcome::HeldElsewhere);

    // Another project is not affected.
    Outcome other = Outcome::Failed;
    EXPECT_TRUE(InstanceLock::tryAcquire(uniqueKey(), &other, nullptr, dir));

    lock.reset();
    Outcome again = Outcome::Failed;
    EXPECT_TRUE(InstanceLock::tryAcquire(key, &again, nullptr, dir));
    EXPECT_EQ(again, Outcome::Acquired);
}

TEST(InstanceLock, NameIsAFixedHashWhateverTheKeyHolds)
{
    const QString a = InstanceLock::fileNameFor(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
    EXPECT_EQ(a, InstanceLock::fileNameFor(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")));
    // Letter case is part of the identity, as the stored text is compared exactly.
    EXPECT_NE(a, InstanceLock::fileNameFor(QStringLiteral("{6f9619ff-8b86-d011-b42d-00c04fc964ff}")));
    const QString hostile = InstanceLock::fileNameFor(QStringLiteral("../../etc/passwd\n*"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ulvenor-[0-9a-f]{32}\\.lock$")).match(hostile).hasMatch())
        << hostile.toStdString();
}

TEST(InstanceLock, FailuresAreReportedNotTakenForAnotherHolder)
{
    const QString dir = testenv::makeTempDir();
    const QString key = uniqueKey();
    // A symbolic link planted under the lock's name is not followed.
    ASSERT_TRUE(
        QFile::link(QDir(dir).filePath(QStringLiteral("target")), QDir(dir).filePath(InstanceLock::fileNameFor(key))));
    // A FIFO under the name is refused at once instead of blocking the start.
    const QString fifoKey = uniqueKey();
    ASSERT_EQ(::mkfifo(QFile::encodeName(QDir(dir).filePath(InstanceLock::fileNameFor(fifoKey))).constData(), 0600), 0);
    struct Case {
        const char *what;
        QString key;
        QString dir;
    } cases[] = {
        {"empty key", QString(), dir},
        {"missing folder", uniqueKey(), QDir(dir).filePath(QStringLiteral("missing"))},
        {"planted link", key, dir},
        {"planted FIFO", fifoKey, dir},
        {"no folder at all", uniqueKey(), QString()},
    };
    for (const Case &c : cases) {
        Outcome outcome = Outcome::Acquired;
        QString error;
        EXPECT_FALSE(InstanceLock::tryAcquire(c.key, &outcome, &error, c.dir)) << c.what;
        EXPECT_EQ(outcome, Outcome::Failed) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
    EXPECT_FALSE(QFile::exists(QDir(dir).filePath(QStringLiteral("target"))));
}

// A folder that any local user may write lets any of them take the lock first and keep the
// workstation from starting: such a folder, or a link to a folder, is never used.
TEST(InstanceLock, AFolderOthersMayWriteOrALinkIsRefused)
{
    const QString base = testenv::makeTempDir();
    const auto folder = [&](const char *name, QFile::Permissions mode) {
        const QString path = QDir(base).filePath(QLatin1String(name));
        EXPECT_TRUE(QDir().mkpath(path));
        EXPECT_TRUE(QFile::setPermissions(path, mode));
        return path;
    };
    using P = QFile::Permission;
    const QString open =
        folder("open", P::ReadOwner | P::WriteOwner | P::ExeOwner | P::ReadOther | P::WriteOther | P::ExeOther);
    const QString team =
        folder("team", P::ReadOwner | P::WriteOwner | P::ExeOwner | P::ReadGroup | P::WriteGroup | P::ExeGroup);
    const QString link = QDir(base).filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(team, link));

    for (const QString &dir : {open, link}) {
        Outcome outcome = Outcome::Acquired;
        QString error;
        EXPECT_FALSE(InstanceLock::tryAcquire(uniqueKey(), &outcome, &error, dir)) << dir.toStdString();
        EXPECT_EQ(outcome, Outcome::Failed);
        EXPECT_TRUE(error.startsWith(dir)) << error.toStdString();
    }
    EXPECT_TRUE(QDir(open).isEmpty());
    // The workstation's own folder (mode 0770) is used.
    Outcome outcome = Outcome::Failed;
    EXPECT_TRUE(InstanceLock::tryAcquire(uniqueKey(), &outcome, nullptr, team));
    EXPECT_EQ(outcome, Outcome::Acquired);
}

// Restores the environment variables a test changes.
class EnvGuard {
public:
    explicit EnvGuard(std::initializer_list<const char *> names)
    {
        for (const char *n : names)
            m_saved.append({n, qgetenv(n), qEnvironmentVariableIsSet(n)});
    }
    ~EnvGuard()
    {
        for (const auto &[name, value, set] : m_saved)
            set ? qputenv(name, value) : qunsetenv(name);
    }

private:
    QList<std::tuple<const char *, QByteArray, bool>> m_saved;
};

// A desktop session, sudo, ssh and a timer give one user different environments: the
// folders, and so the lock, must not follow them, or the same user runs a project twice.
TEST(InstanceLock, OneUserMeetsOneLockWhateverTheEnvironment)
{
    EnvGuard env{"ULVENOR_LOCK_DIR", "XDG_RUNTIME_DIR", "XDG_STATE_HOME", "HOME"};
    classlib::services().state<ulvsystem::LockFolderOverride>().folder.clear();
    // The variable alone, as the test runs set it, is not read: only the test host and the
    // test main hand it on, so the operator's program never follows it.
    qputenv("ULVENOR_LOCK_DIR", testenv::makeTempDir().toUtf8());
    EXPECT_FALSE(InstanceLock::lockDirectories().contains(qEnvironmentVariable("ULVENOR_LOCK_DIR")));
    const QString key = uniqueKey();
    // The environments of the two starts.
    const auto desktop = [] {
        qputenv("XDG_RUNTIME_DIR", testenv::makeTempDir().toUtf8());
        qputenv("XDG_STATE_HOME", testenv::makeTempDir().toUtf8());
    };
    const auto sudo = [] {
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_STATE_HOME");
        qputenv("HOME", testenv::makeTempDir().toUtf8());
    };
    desktop();
    const QStringList first = InstanceLock::lockDirectories();
    ASSERT_FALSE(first.isEmpty());
    Outcome outcome = Outcome::Failed;
    auto lock = InstanceLock::tryAcquireWithFallback(key, &outcome);
    ASSERT_TRUE(lock);
    const auto removeFile = qScopeGuard([&] {
        const QString path = lock ? lock->filePath() : QString();
        lock.reset();
        if (!path.isEmpty())
            QFile::remove(path);
    });

    sudo();
    EXPECT_EQ(InstanceLock::lockDirectories(), first);
    Outcome second = Outcome::Acquired;
    QString error;
    EXPECT_FALSE(InstanceLock::tryAcquireWithFallback(key, &second, &error));
    EXPECT_EQ(second, Outcome::HeldElsewhere) << error.toStdString();

    // Without the shared folder, the first is the user's own, made private.
    if (!QFileInfo::exists(QString::fromLatin1(InstanceLock::kSharedDirectory))) {
        EXPECT_EQ(first.first(), InstanceLock::privateDirectory());
        EXPECT_TRUE(first.first().endsWith(QStringLiteral("/.local/state/ulvenor/locks")));
        EXPECT_FALSE(first.first().startsWith(QString::fromUtf8(qgetenv("HOME"))));
    }
}

TEST(InstanceLock, ThePrivateFolderIsMadeForTheUserAlone)
{
    const QString home = testenv::makeTempDir();
    const QString own = home + QStringLiteral("/.local/state/ulvenor/locks");
    EXPECT_EQ(InstanceLock::privateDirectoryIn(home), own);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(InstanceLock::privateDirectoryIn(home), own); // made once, found again

    // Where it cannot be made: none, and why.
    const QString file = home + QStringLiteral("/plain");
    testenv::writeBytes(file, "x");
    for (const QString &bad : {file, QString(), QStringLiteral("relative")}) {
        QString error;
        EXPECT_TRUE(InstanceLock::privateDirectoryIn(bad, &error).isEmpty()) << bad.toStdString();
        EXPECT_FALSE(error.isEmpty()) << bad.toStdString();
    }
}

// A folder that cannot hold the lock passes to the next, so a second start is still refused;
// a lock held in a folder stands whatever the later ones say.
TEST(InstanceLock, AFolderThatCannotHoldTheLockPassesToTheNext)
{
    const QString broken = testenv::makeTempDir(), good = testenv::makeTempDir(), other = testenv::makeTempDir();
    const QString key = uniqueKey();
    const QString fifo = QDir(broken).filePath(InstanceLock::fileNameFor(key));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    Outcome first = Outcome::Failed;
    QString error, fellBack;
    auto lock = InstanceLock::tryAcquireFirst(key, {broken, good}, &first, &error, &fellBack);
    ASSERT_TRUE(lock) << error.toStdString();
    EXPECT_EQ(first, Outcome::Acquired);
    EXPECT_TRUE(fellBack.startsWith(fifo)) << fellBack.toStdString();
    EXPECT_EQ(QFileInfo(lock->filePath()).path(), good);

    Outcome second = Outcome::Acquired;
    EXPECT_FALSE(InstanceLock::tryAcquireFirst(key, {broken, good}, &second, &error, &fellBack));
    EXPECT_EQ(second, Outcome::HeldElsewhere);
    Outcome held = Outcome::Acquired;
    EXPECT_FALSE(InstanceLock::tryAcquireFirst(key, {good, other}, &held, &error, &fellBack));
    EXPECT_EQ(held, Outcome::HeldElsewhere);
    EXPECT_TRUE(QDir(other).isEmpty());

    // No folder at all, or none that can hold it: a failure that says why.
    for (const QStringList &folders : {QStringList(), QStringList{broken}}) {
        Outcome none = Outcome::Acquired;
        EXPECT_FALSE(InstanceLock::tryAcquireFirst(key, folders, &none, &error, &fellBack));
        EXPECT_EQ(none, Outcome::Failed);
        EXPECT_FALSE(error.isEmpty());
    }

    // With the one folder named, its failure stands.
    classlib::services().state<ulvsystem::LockFolderOverride>().folder = broken;
    EXPECT_EQ(InstanceLock::lockDirectories(), QStringList{broken});
    Outcome named = Outcome::Acquired;
    EXPECT_FALSE(InstanceLock::tryAcquireWithFallback(key, &named, &error, &fellBack));
    EXPECT_EQ(named, Outcome::Failed);
    EXPECT_TRUE(error.startsWith(fifo)) << error.toStdString();
    EXPECT_TRUE(fellBack.isEmpty());
}
