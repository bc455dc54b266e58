/*
 * Sets up each journals test with a fresh archive. An INI alias file maps the alias Demo to an
 * SQLite file in a new temporary folder. A storage, with error throwing switched off, connects
 * through that alias, and an ArchiveWriter built on the storage's database adds rows for the
 * tests. TearDown frees the writer, then the storage, and only then deletes the alias file. The
 * clock variant installs a ManualClock after the base setup and removes it before the base
 * teardown.
 */
#pragma once
// An archive configuration for the journals' tests: an alias file in the machine settings
// folder naming a private SQLite archive, a storage connected to it, and a writer.

#include "journals/ArchiveComponents.h"

#include "platform/archive/ArchiveLog.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Services.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

namespace journalstest {

inline void writeAliasFile(const QString &dbFile)
{
    const QString path = archive::aliasFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The old file is removed first so no key from an earlier test survives into the new alias.
    QFile::remove(path);
    QSettings s(path, QSettings::IniFormat);
    s.setValue(QStringLiteral("Demo/Backend"), QStringLiteral("sqlite"));
    s.setValue(QStringLiteral("Demo/Location"), dbFile);
    // sync puts the file on disk now, before the storage opens the alias in SetUp.
    s.sync();
}

inline void removeAliasFile()
{
    QFile::remove(archive::aliasFilePath());
}

class ArchiveFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testenv::makeTempDir();
        writeAliasFile(dir + QStringLiteral("/archive.db"));
        storage = std::make_unique<TzovArcStorage>();
        storage->setIsThrowError(false);
        storage->setAliasName(QStringLiteral("Demo"));
        storage->setConnected(true);
        ASSERT_TRUE(storage->Connected());
        // The writer works on the storage's own database, so rows it adds are seen by that
        // storage.
        writer = std::make_unique<archive::ArchiveWriter>(*storage->database());
    }
    void TearDown() override
    {
        // The writer was built on the storage's database, so it must go before the storage does.
        writer.reset();
        storage.reset();
        removeAliasFile();
    }
    qint64 addRow(qint64 timeMs, int category, const QString &action, bool kvit = false,
                  const QString &opcName = QStringLiteral("ПС\\Ячейка 1"))
    {
        archive::LogRow r;
        r.timeMs = timeMs;
        r.category = category;
        r.action = action;
        r.opcName = opcName;
        r.kvit = kvit;
        // Only acknowledged rows get the name of whoever acknowledged them.
        if (kvit)
            r.kvitDisp = QStringLiteral("Петров");
        return writer->addLogEntry(r);
    }

    QString dir;
    std::unique_ptr<TzovArcStorage> storage;
    std::unique_ptr<archive::ArchiveWriter> writer;
};

// The same archive on a clock the test moves: reconnection back-off and "today" follow it.
class ArchiveClockFixture : public ArchiveFixture {
protected:
    void SetUp() override
    {
        ArchiveFixture::SetUp();
        classlib::services().set<classlib::Clock>(&clock);
    }
    void TearDown() override
    {
        classlib::services().set<classlib::Clock>(nullptr);
        ArchiveFixture::TearDown();
    }
    classlib::ManualClock clock;
};

} // namespace journalstest
