#include "platform/classlib/AtomicFile.h"
#include "platform/testing/Files.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace classlib;

namespace {
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

TEST(AtomicFile, WritesAndReplaces)
{
    const QString path = QDir(testenv::makeTempDir()).filePath(QStringLiteral("Settings.xml"));
    ASSERT_TRUE(writeFileAtomically(path, "first"));
    ASSERT_TRUE(writeFileAtomically(path, "second"));
    EXPECT_EQ(readAll(path), QByteArray("second"));
}

TEST(AtomicFile, FailureKeepsTheOldFileAndLeavesNoTemporary)
{
    const QString dir = testenv::makeTempDir();
    const QString path = QDir(dir).filePath(QStringLiteral("Ulvenor.xml"));
    ASSERT_TRUE(writeFileAtomically(path, "old contents"));
    testenv::injectWriteFailures(1);
    QString error;
    EXPECT_FALSE(writeFileAtomically(path, "new", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Ulvenor.xml"))) << error.toStdString();
    EXPECT_EQ(readAll(path), QByteArray("old contents"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("Ulvenor.xml")});
    // Only the requested number of writes fail.
    EXPECT_TRUE(writeFileAtomically(path, "new"));
    EXPECT_EQ(readAll(path), QByteArray("new"));
}

TEST(AtomicFile, UnwritablePlacesFailWithAMessage)
{
    const QString dir = testenv::makeTempDir();
    QString error;
    EXPECT_FALSE(writeFileAtomically(dir, "x", &error));
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_FALSE(writeFileAtomically(QDir(dir).filePath(QStringLiteral("no/such/folder/f.xml")), "x", &error));
    EXPECT_FALSE(error.isEmpty());
}
