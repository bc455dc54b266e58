/*
 * Tests SvgEngine's synchronisation of pattern copies and its saving and loading of SVG files,
 * each run on fixtures copied into a fresh temporary folder. A drawing is placed beside a patterns
 * folder and synchronizationWithPatterns rewrites it. The result is then checked byte for byte
 * against a fixture, or queried through SvgDocument. A second run must leave the bytes as they
 * are. The failure cases use testenv's write-failure injection, broken XML and missing files, and
 * check that the file on disk is not changed. The SvgView test round-trips text through
 * saveSvgTextToFile and setSvgFileName.
 */
#include "SvgTestUtil.h"
#include "platform/svgengine/SvgDocument.h"
#include "platform/svgengine/SvgEngine.h"
#include "platform/svgengine/SvgView.h"

#include "platform/testing/Files.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <gtest/gtest.h>

using namespace svgengine;

namespace {

// Builds the layout synchronisation expects: the drawing named name in dir, and the lamp pattern
// under dir/patterns. It returns the drawing's path. Copy results are not checked, so a failed
// copy only shows up later as a failed load or synchronisation.
QString copyFixture(const QString &dir, const QString &name)
{
    QDir().mkpath(dir + QStringLiteral("/patterns"));
    QFile::copy(svgtest::fixture(QStringLiteral("patterns/lamp.svg")), dir + QStringLiteral("/patterns/lamp.svg"));
    const QString target = dir + QLatin1Char('/') + name;
    QFile::copy(svgtest::fixture(QStringLiteral("station.svg")), target);
    // Gives the owner read and write on the copy whatever permissions the fixture had, because
    // synchronisation rewrites this file.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

} // namespace

TEST(SvgPatterns, SynchronisationCopiesThePatternWithItsDefinitions)
{
    const QString file = copyFixture(testenv::makeTempDir(), QStringLiteral("station.svg"));
    QString error;
    // The error text is streamed into the failure message, so a failing run says why.
    ASSERT_TRUE(SvgEngine::synchronizationWithPatterns(file, &error)) << error.toStdString();
    SvgDocument doc;
    ASSERT_TRUE(doc.loadFromFile(file));
    // Ids inside a copy get the copy's id and an underscore as a prefix, so the pattern's elements
    // appear here under lampCopy_.
    EXPECT_FALSE(doc.findById(QStringLiteral("lampCopy_dot")).attribute("r").empty());
    EXPECT_STREQ(doc.findById(QStringLiteral("lampCopy_dot")).attribute("r").value(), "5");
    EXPECT_TRUE(doc.findById(QStringLiteral("lampCopy_cross")));
    EXPECT_TRUE(doc.findById(QStringLiteral("lampCopy_glow")));
    // The fill reference is rewritten to the prefixed id as well, so the copy points at its own
    // copied definition and not at the pattern's.
    EXPECT_TRUE(SvgDocument::styleValue(doc.findById(QStringLiteral("lampCopy_dot")), "fill") ==
                QLatin1String("url(#lampCopy_glow)"));
    // The link itself and everything else stay; comments survive the rewrite.
    EXPECT_STREQ(doc.findById(QStringLiteral("lampCopy")).attribute("ulv:nodeIdExtLink").value(), "lamp");
    EXPECT_TRUE(svgtest::readAll(file).contains("<!-- A small mimic diagram"));
    // A second pass changes nothing.
    const QByteArray once = svgtest::readAll(file);
    ASSERT_TRUE(SvgEngine::synchronizationWithPatterns(file, &error));
    EXPECT_EQ(svgtest::readAll(file), once);
}

TEST(SvgPatterns, AFailedWriteKeepsTheOldFile)
{
    // The disk is full when the synchronised file is written.
    const QString dir = testenv::makeTempDir();
    const QString file = copyFixture(dir, QStringLiteral("Full.svg"));
    const QByteArray before = svgtest::readAll(file);
    ASSERT_FALSE(before.isEmpty());
    QString error;
    // Makes the next write fail; it is reset to 0 right after, so the checks below and later tests
    // write normally.
    testenv::injectWriteFailures(1);
    EXPECT_FALSE(SvgEngine::synchronizationWithPatterns(file, &error));
    testenv::injectWriteFailures(0);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(svgtest::readAll(file), before);
    // Only the drawing remains among the folder's files (patterns is a directory and is not
    // counted), so a failed write leaves no stray temporary file.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 1);

    // Broken XML and a missing file are errors that touch nothing.
    const QString broken = dir + QStringLiteral("/broken.svg");
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The g element is never closed, so the document cannot be parsed.
    f.write("<svg><g ulv:linkExtFile=\"lamp.svg\"></svg>");
    f.close();
    EXPECT_FALSE(SvgEngine::synchronizationWithPatterns(broken, &error));
    EXPECT_EQ(svgtest::readAll(broken), QByteArray("<svg><g ulv:linkExtFile=\"lamp.svg\"></svg>"));
    // A path that does not exist must also return false.
    EXPECT_FALSE(SvgEngine::synchronizationWithPatterns(dir + QStringLiteral("/none.svg"), &error));
}

TEST(SvgPatterns, MissingPatternLeavesTheCopy)
{
    const QString dir = testenv::makeTempDir();
    const QString file = copyFixture(dir, QStringLiteral("station.svg"));
    QFile::remove(dir + QStringLiteral("/patterns/lamp.svg"));
    const QByteArray before = svgtest::readAll(file);
    // Called without an error pointer, which shows the argument is optional. A missing pattern is
    // not an error: the call succeeds and the copy is left byte-identical.
    EXPECT_TRUE(SvgEngine::synchronizationWithPatterns(file));
    EXPECT_EQ(svgtest::readAll(file), before);
}

TEST(SvgPatterns, SynchronisationChangesOnlyThePatternCopiesOfTheText)
{
    // An editor's drawing: spaces between spans, indentation, attributes one per line,
    // escapes, a copy that is stale, one that is empty and one whose pattern is missing.
    const QString dir = testenv::makeTempDir();
    QDir().mkpath(dir + QStringLiteral("/patterns"));
    QFile::copy(svgtest::fixture(QStringLiteral("sync/patterns/caption.svg")),
                dir + QStringLiteral("/patterns/caption.svg"));
    const QString file = dir + QStringLiteral("/drawing.svg");
    QFile::copy(svgtest::fixture(QStringLiteral("sync/drawing.svg")), file);
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    QString error;
    ASSERT_TRUE(SvgEngine::synchronizationWithPatterns(file, &error)) << error.toStdString();
    const QByteArray synced = svgtest::readAll(file);
    // The whole rewritten file must equal the prepared result, so any change outside the pattern
    // copies (whitespace, attribute layout, escapes) fails here.
    EXPECT_EQ(synced, svgtest::readAll(svgtest::fixture(QStringLiteral("sync/drawing.synced.svg"))));
    ASSERT_TRUE(SvgEngine::synchronizationWithPatterns(file, &error));
    EXPECT_EQ(svgtest::readAll(file), synced);

    // The same drawing in Windows-1251 keeps its encoding and its Cyrillic.
    const QString cp = dir + QStringLiteral("/cp1251.svg");
    // Re-encodes the same drawing in windows-1251 and changes its XML declaration to match. The
    // expected result is built the same way at 117.
    QByteArray text = svgtest::readAll(svgtest::fixture(QStringLiteral("sync/drawing.svg")));
    text.replace("encoding=\"UTF-8\"", "encoding=\"windows-1251\"");
    QFile out(cp);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QStringEncoder("windows-1251")(QString::fromUtf8(text)));
    out.close();
    ASSERT_TRUE(SvgEngine::synchronizationWithPatterns(cp, &error)) << error.toStdString();
    QByteArray expected = synced;
    expected.replace("encoding=\"UTF-8\"", "encoding=\"windows-1251\"");
    // Both sides are decoded before comparing, so the check covers both the file's encoding and
    // its content.
    EXPECT_EQ(QString(QStringDecoder("windows-1251")(svgtest::readAll(cp))), QString::fromUtf8(expected));
}

TEST(SvgFiles, SavedTextAndLoadedViews)
{
    const QString dir = testenv::makeTempDir();
    const QString file = dir + QStringLiteral("/saved.svg");
    SvgView view;
    view.resize(200, 150);
    ASSERT_TRUE(view.setSvgFileName(svgtest::fixture(QStringLiteral("station.svg"))));
    // Sets a Cyrillic caption on label1, so the save and reload below must carry non-ASCII text
    // intact.
    view.setSvgProperty(PropertyKind::TextCaption, QStringLiteral("label1"), QStringLiteral("Сохранено"), false);
    ASSERT_TRUE(SvgEngine::saveSvgTextToFile(view.svgText(), file));
    SvgView other;
    ASSERT_TRUE(other.setSvgFileName(file));
    bool ok;
    EXPECT_EQ(other.getSvgProperty(PropertyKind::TextCaption, QStringLiteral("label1"), &ok),
              QStringLiteral("Сохранено"));
    // Written as read: the layout is kept and no indentation lands inside a text.
    EXPECT_EQ(other.svgText(), view.svgText());
    // No whitespace may appear between the text element and its first tspan; it would be rendered
    // as part of the caption.
    EXPECT_TRUE(view.svgText().contains(QStringLiteral("id=\"label1\"><tspan")));
    // Saving into a folder that does not exist must fail.
    EXPECT_FALSE(SvgEngine::saveSvgTextToFile(QStringLiteral("<svg/>"), dir + QStringLiteral("/no/such/dir.svg")));
    // A missing file gives an empty view, no error.
    EXPECT_TRUE(other.setSvgFileName(dir + QStringLiteral("/missing.svg")));
    EXPECT_TRUE(other.svgStructure().empty());
    // Even an empty view renders a non-null frame.
    EXPECT_FALSE(other.renderFrame().isNull());
    // Loading from text.
    EXPECT_TRUE(other.setSvgText(
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect id=\"r\" width=\"5\" height=\"5\"/></svg>")));
    // Two nodes: the svg root and the rect.
    EXPECT_EQ(other.svgStructure().size(), 2u);
    // Loading from text leaves the view with no file name.
    EXPECT_TRUE(other.svgFileName().isEmpty());
}

TEST(SvgPatterns, TheCopiesTakeTheDrawingsLineEnd)
{
    // The editor's drawing and its pattern, each with LF or CR LF line ends: the synchronised
    // drawing is the one of LF files with the drawing's own line end throughout.
    auto crlf = [](QByteArray text) { return text.replace("\n", "\r\n"); };
    const QByteArray drawing = svgtest::readAll(svgtest::fixture(QStringLiteral("sync/drawing.svg")));
    const QByteArray pattern = svgtest::readAll(svgtest::fixture(QStringLiteral("sync/patterns/caption.svg")));
    const QByteArray synced = svgtest::readAll(svgtest::fixture(QStringLiteral("sync/drawing.synced.svg")));
    ASSERT_FALSE(drawing.contains('\r') || pattern.contains('\r') || synced.contains('\r'));
    struct Row {
        const char *what;
        QByteArray drawing, pattern, expected;
    };
    // The LF drawing with an LF pattern is covered by the earlier byte-for-byte test. These rows
    // show that the drawing's line end wins and the pattern's line end is ignored.
    const Row rows[] = {
        {"CR LF drawing, LF pattern", crlf(drawing), pattern, crlf(synced)},
        {"CR LF drawing and pattern", crlf(drawing), crlf(pattern), crlf(synced)},
        {"LF drawing, CR LF pattern", drawing, crlf(pattern), synced},
    };
    for (const Row &r : rows) {
        // Labels any failure inside the loop with the row that caused it.
        SCOPED_TRACE(r.what);
        const QString dir = testenv::makeTempDir();
        testenv::writeBytes(dir + QStringLiteral("/patterns/caption.svg"), r.pattern);
        const QString file = dir + QStringLiteral("/drawing.svg");
        testenv::writeBytes(file, r.drawing);
        QString error;
        ASSERT_TRUE(SvgEngine::synchronizationWithPatterns(file, &error)) << error.toStdString();
        testenv::expectSameBytes(svgtest::readAll(file), r.expected, QStringLiteral("the synchronised drawing"));
        EXPECT_EQ(svgtest::readAll(file), r.expected);
        // A second pass must also keep the line ends unchanged.
        ASSERT_TRUE(SvgEngine::synchronizationWithPatterns(file, &error));
        EXPECT_EQ(svgtest::readAll(file), r.expected);
    }
}
