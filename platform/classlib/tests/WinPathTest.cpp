/*
 * Checks the mapping between stored Windows-style paths and local paths. resolveStoredPath finds
 * existing entries whatever the case or separator, and toStoredPath writes backslash paths,
 * relative when the target lies inside the project base.
 */
#include "platform/classlib/WinPath.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace classlib;

TEST(WinPath, ResolvesStoredPathsAgainstTheBase)
{
    const QString base = testenv::makeTempDir();
    QDir(base).mkpath(QStringLiteral("SVG/Patterns"));
    QDir(base).mkpath(QStringLiteral("Shared"));
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(base + QStringLiteral("/SVG/Patterns/Switch.svg")).open(QIODevice::WriteOnly);
    QFile(base + QStringLiteral("/Shared/Схема.svg")).open(QIODevice::WriteOnly);
    const QDir b(base);
    // Each existing component matches without regard to case and takes the on-disk spelling, and
    // "." and ".." are resolved. A part that does not exist is kept as written ("New", "a.svg"),
    // and an empty stored path gives the cleaned base.
    struct Case {
        const char *stored;
        QString expected;
    } cases[] = {
        {"SVG\\Patterns\\Switch.svg", b.filePath(QStringLiteral("SVG/Patterns/Switch.svg"))},
        {"svg\\PATTERNS\\switch.SVG", b.filePath(QStringLiteral("SVG/Patterns/Switch.svg"))},
        {"SVG/Patterns/Switch.svg", b.filePath(QStringLiteral("SVG/Patterns/Switch.svg"))},
        {".\\svg\\..\\SHARED\\схема.svg", b.filePath(QStringLiteral("Shared/Схема.svg"))},
        {"svg\\New\\a.svg", b.filePath(QStringLiteral("SVG/New/a.svg"))}, // missing part kept as written
        {"", QDir::cleanPath(base)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolveStoredPath(QString::fromUtf8(c.stored), base), c.expected) << c.stored;
    // Drive letters are dropped; the rest is an absolute path.
    const QString drive = QStringLiteral("C:") +
                          QDir::toNativeSeparators(base).replace(QLatin1Char('/'), QLatin1Char('\\')) +
                          QStringLiteral("\\svg\\patterns\\SWITCH.svg");
    // The stored path is absolute, so the unrelated base "/elsewhere" is ignored and only the
    // drive letter is dropped.
    EXPECT_EQ(resolveStoredPath(drive, QStringLiteral("/elsewhere")),
              b.filePath(QStringLiteral("SVG/Patterns/Switch.svg")));
    // A drive letter or a leading backslash makes a stored path absolute.
    EXPECT_TRUE(isAbsoluteStoredPath(QStringLiteral("D:\\x")));
    EXPECT_TRUE(isAbsoluteStoredPath(QStringLiteral("\\x")));
    EXPECT_FALSE(isAbsoluteStoredPath(QStringLiteral("SVG\\x")));
}

TEST(WinPath, StoredFormIsRelativeInsideTheBase)
{
    EXPECT_EQ(toStoredPath(QStringLiteral("/p/Proj/SVG/a.svg"), QStringLiteral("/p/Proj")),
              QStringLiteral("SVG\\a.svg"));
    // A trailing slash on the base makes no difference.
    EXPECT_EQ(toStoredPath(QStringLiteral("/p/Proj/SVG/a.svg"), QStringLiteral("/p/Proj/")),
              QStringLiteral("SVG\\a.svg"));
    // Outside the base the whole path comes back with backslashes, leading one included; sharing
    // the prefix "Proj" does not count as inside.
    EXPECT_EQ(toStoredPath(QStringLiteral("/p/Project2/a.svg"), QStringLiteral("/p/Proj")),
              QStringLiteral("\\p\\Project2\\a.svg"));
    // ".." is cleaned first, so this path lies outside the base and comes back absolute.
    EXPECT_EQ(toStoredPath(QStringLiteral("/p/Proj/../x.svg"), QStringLiteral("/p/Proj")),
              QStringLiteral("\\p\\x.svg"));
    EXPECT_TRUE(isPathInside(QStringLiteral("/p/Proj/a/../b"), QStringLiteral("/p/Proj")));
    // Inside-ness compares whole components after cleaning, so "/p/Projx" is not inside "/p/Proj"
    // although it shares the prefix.
    EXPECT_FALSE(isPathInside(QStringLiteral("/p/Proj/../Projx"), QStringLiteral("/p/Proj")));
    EXPECT_FALSE(isPathInside(QStringLiteral("/p/Projx"), QStringLiteral("/p/Proj")));
}
