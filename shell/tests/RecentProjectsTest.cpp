/*
 * Tests the recent-projects list kept in five user-settings slots, LastProject_0 to LastProject_4,
 * under one key. Each case writes a starting slot set with store(), calls AddRecentProject or
 * ReadRecentProject, and reads all five slots back with stored(). show() turns a slot set into one
 * string so a failing check prints every slot. The tests cover move-to-front order, long non-ASCII
 * paths, reads outside the five slots, and whether AddRecentProject rewrites the file only on a
 * real change and reports a write it could not make.
 */
#include "shell/RecentProjects.h"
#include "shell/ProjectPaths.h"

#include "platform/classlib/SettingsStore.h"
#include "platform/testing/Files.h"

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <gtest/gtest.h>

#include <array>
#include <sys/stat.h>

namespace {

const QString kKey = QStringLiteral("Software\\ZOV\\Ulvenor\\Projects");

// Five slots; an empty text is a missing value.
using Slots = std::array<QString, 5>;

// The user file is removed first so no slot survives from an earlier case. An empty text is
// skipped, which leaves that slot missing, so {a, {}, {}, d, {}} really has gaps.
void store(const Slots &values)
{
    QFile::remove(classlib::SettingsStore::userFilePath());
    classlib::SettingsStore user = classlib::SettingsStore::user();
    for (int n = 0; n < 5; ++n)
        if (!values[n].isEmpty())
            user.writeString(kKey, QStringLiteral("LastProject_%1").arg(n), values[n]);
}

Slots stored()
{
    Slots values;
    for (int n = 0; n < 5; ++n)
        values[n] = ReadRecentProject(n);
    return values;
}

// Empty slots still take their place between separators, so {n} and {n, a} print differently.
std::string show(const Slots &values)
{
    QStringList parts(values.begin(), values.end());
    return parts.join(QStringLiteral(" | ")).toStdString();
}

} // namespace

TEST(RecentProjects, AddingMovesThePathFirst)
{
    struct Case {
        const char *what;
        Slots before;
        QString added;
        Slots after;
    };
    const QString a = QStringLiteral("/p/a.veskx"), b = QStringLiteral("/p/b.veskx"), c = QStringLiteral("/p/c.veskx"),
                  d = QStringLiteral("/p/d.veskx"), e = QStringLiteral("/p/e.veskx"),
                  n = QStringLiteral("/p/new.veskx");
    // For the full list {a,b,c,d,e} plus n, n takes slot 0, the others shift down one, and e falls
    // off. Adding d, which is already in slot 3, takes it out of its slot first, so e keeps slot
    // 4.
    const Case cases[] = {
        {"empty list", {}, n, {n}},
        {"path under digit 3 moves to 0, entry 4 stays", {a, b, c, d, e}, d, {d, a, b, c, e}},
        {"full list drops entry 4", {a, b, c, d, e}, n, {n, a, b, c, d}},
        {"already first", {a, b, c}, a, {a, b, c}},
        {"other letter case is another path",
         {QStringLiteral("/P/A.veskx"), b},
         a,
         {a, QStringLiteral("/P/A.veskx"), b}},
        {"gaps close up", {a, {}, {}, d, {}}, n, {n, a, d}},
        {"a closed gap leaves no copy behind", {a, {}, c, {}, e}, c, {c, a, e}},
    };
    for (const Case &t : cases) {
        store(t.before);
        AddRecentProject(t.added);
        EXPECT_EQ(show(stored()), show(t.after)) << t.what;
    }
}

TEST(RecentProjects, ReadsWhatIsOnDiskAndKeepsLongPaths)
{
    store({});
    // No 256-byte limit: a deep path in Cyrillic survives.
    const QString deep = QStringLiteral("/home/оператор/") + QString(QStringLiteral("Подстанция/")).repeated(20) +
                         QStringLiteral("Проект.veskx");
    // Without this check a short path could pass and prove nothing about the 256-byte limit.
    ASSERT_GT(deep.toUtf8().size(), 256);
    AddRecentProject(deep);
    AddRecentProject(QString()); // ignored

    // Another process reading the file sees the change at once.
    QSettings reader(classlib::SettingsStore::userFilePath(), QSettings::IniFormat);
    EXPECT_EQ(reader.value(QStringLiteral("Software/ZOV/Ulvenor/Projects/LastProject_0")).toString(), deep);

    EXPECT_EQ(ReadRecentProject(0), deep);
    EXPECT_EQ(ReadRecentProject(1), QString());
    // Any index outside 0..4 reads as empty rather than failing.
    EXPECT_EQ(ReadRecentProject(-1), QString());
    EXPECT_EQ(ReadRecentProject(5), QString());
}

// Adding the project already first rewrites nothing (a start of the program that changes
// nothing leaves the store alone); adding another rewrites the store once; a store that
// cannot be written says so and keeps its list.
TEST(RecentProjects, OneRewriteForAChangeAndNoneWithout)
{
    store({QStringLiteral("/p/a.veskx"), QStringLiteral("/p/b.veskx"), {}, {}, {}});
    const QByteArray path = QFile::encodeName(classlib::SettingsStore::userFilePath());
    struct stat before {};
    ASSERT_EQ(::stat(path.constData(), &before), 0);
    EXPECT_TRUE(AddRecentProject(QStringLiteral("/p/a.veskx")));
    struct stat after {};
    ASSERT_EQ(::stat(path.constData(), &after), 0);
    // An unchanged inode shows the file was not replaced. The check relies on a rewrite producing
    // a new file.
    EXPECT_EQ(after.st_ino, before.st_ino);

    EXPECT_TRUE(AddRecentProject(QStringLiteral("/p/b.veskx")));
    EXPECT_EQ(stored(), (Slots{QStringLiteral("/p/b.veskx"), QStringLiteral("/p/a.veskx"), {}, {}, {}}));

    QString error;
    bool added = true;
    {
        // While this limit is in scope the store cannot be written. The braces end it before
        // stored() reads the list back.
        const testenv::FileSizeLimit full(8);
        added = AddRecentProject(QStringLiteral("/p/c.veskx"), &error);
    }
    EXPECT_FALSE(added);
    // The error text must name the settings file that failed.
    EXPECT_TRUE(error.contains(classlib::SettingsStore::userFilePath())) << error.toStdString();
    EXPECT_EQ(stored(), (Slots{QStringLiteral("/p/b.veskx"), QStringLiteral("/p/a.veskx"), {}, {}, {}}));
}
