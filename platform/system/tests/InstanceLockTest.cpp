#include "platform/system/InstanceLock.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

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
    ASSERT_TRUE(QFile::link(QDir(dir).filePath(QStringLiteral("target")),
                            QDir(dir).filePath(InstanceLock::fileNameFor(key))));
    struct Case {
        const char *what;
        QString key;
        QString dir;
    } cases[] = {
        {"empty key", QString(), dir},
        {"missing folder", uniqueKey(), QDir(dir).filePath(QStringLiteral("missing"))},
        {"planted link", key, dir},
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
