#include "platform/system/InstanceLock.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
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

TEST(InstanceLock, WithoutTheSharedFolderTheUserRuntimeFolderThenAPrivateOneIsTheDefault)
{
    if (QFileInfo::exists(QString::fromLatin1(InstanceLock::kSharedDirectory)))
        GTEST_SKIP() << "this computer has the shared lock folder";
    EnvGuard env{"ULVENOR_LOCK_DIR", "XDG_RUNTIME_DIR", "XDG_STATE_HOME"};
    qunsetenv("ULVENOR_LOCK_DIR");
    const QString mine = testenv::makeTempDir();
    qputenv("XDG_RUNTIME_DIR", mine.toUtf8());
    EXPECT_EQ(InstanceLock::defaultDirectory(), mine);

    // No runtime folder (root through sudo, a container): the user's own, made private.
    qunsetenv("XDG_RUNTIME_DIR");
    const QString state = testenv::makeTempDir();
    qputenv("XDG_STATE_HOME", state.toUtf8());
    const QString own = state + QStringLiteral("/ulvenor/locks");
    EXPECT_EQ(InstanceLock::defaultDirectory(), own);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(InstanceLock::privateDirectory(), own); // made once, found again

    // Where it cannot be made: none, and why.
    const QString file = state + QStringLiteral("/plain");
    {
        QFile plain(file);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    qputenv("XDG_STATE_HOME", file.toUtf8());
    QString error;
    EXPECT_TRUE(InstanceLock::privateDirectory(&error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(InstanceLock::defaultDirectory().isEmpty());
}

// A lock that cannot be made in the runtime folder is made in the private one, so a second
// start is still refused; only a named test folder keeps the failure.
TEST(InstanceLock, AFailedRuntimeFolderFallsBackToThePrivateOne)
{
    if (QFileInfo::exists(QString::fromLatin1(InstanceLock::kSharedDirectory)))
        GTEST_SKIP() << "this computer has the shared lock folder";
    EnvGuard env{"ULVENOR_LOCK_DIR", "XDG_RUNTIME_DIR", "XDG_STATE_HOME"};
    qunsetenv("ULVENOR_LOCK_DIR");
    const QString runtime = testenv::makeTempDir();
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    qputenv("XDG_STATE_HOME", testenv::makeTempDir().toUtf8());
    const QString key = uniqueKey();
    const QString fifo = QDir(runtime).filePath(InstanceLock::fileNameFor(key));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    Outcome first = Outcome::Failed;
    QString error, fellBack;
    auto lock = InstanceLock::tryAcquireWithFallback(key, &first, &error, &fellBack);
    ASSERT_TRUE(lock) << error.toStdString();
    EXPECT_EQ(first, Outcome::Acquired);
    EXPECT_TRUE(fellBack.startsWith(fifo)) << fellBack.toStdString();
    EXPECT_TRUE(lock->filePath().startsWith(InstanceLock::privateDirectory()));

    Outcome second = Outcome::Acquired;
    EXPECT_FALSE(InstanceLock::tryAcquireWithFallback(key, &second, &error, &fellBack));
    EXPECT_EQ(second, Outcome::HeldElsewhere);

    // With the one folder named, its failure stands.
    qputenv("ULVENOR_LOCK_DIR", runtime.toUtf8());
    Outcome named = Outcome::Acquired;
    EXPECT_FALSE(InstanceLock::tryAcquireWithFallback(key, &named, &error, &fellBack));
    EXPECT_EQ(named, Outcome::Failed);
    EXPECT_TRUE(error.startsWith(fifo)) << error.toStdString();
    EXPECT_TRUE(fellBack.isEmpty());
}
