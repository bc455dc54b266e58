/*
 * Checks that XmlFile writes a loaded file back in the encoding it was read in, and that new files
 * are UTF-8 without a declaration. It also checks that load errors name the file and the place,
 * and that nesting deeper than kMaxDepth is refused. DOCTYPE entities must stay unexpanded, and a
 * failed save must leave the old file in place. Fixtures under ULV_TEST_DATA are copied into a
 * temporary folder before any save.
 */
#include "platform/classlib/XmlFile.h"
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
    // A file that cannot be opened reads as an empty array, so a missing file shows as a plain
    // mismatch.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // A fatal assertion here returns from the helper only, and the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}
} // namespace

TEST(XmlFile, Windows1251FileIsWrittenBackInItsEncoding)
{
    const QString copy = QDir(testenv::makeTempDir()).filePath(QStringLiteral("form.xml"));
    // The fixture is copied so that save writes to the copy, the path load was given.
    ASSERT_TRUE(QFile::copy(QStringLiteral(ULV_TEST_DATA "/form-1251.xml"), copy));
    XmlFile xml;
    QString error;
    ASSERT_TRUE(xml.load(copy, &error)) << error.toStdString();
    EXPECT_EQ(xml.encoding(), QStringLiteral("windows-1251"));
    EXPECT_EQ(xmlText(xml.root().attribute("Name")), QStringLiteral("Форма1"));
    pugi::xml_node obj = xml.root().child("ListOpcObjs");
    EXPECT_EQ(xmlText(obj.attribute("Value")), QStringLiteral("Вкл & Выкл"));
    // A character the code page lacks survives as a character reference.
    obj.append_attribute("Extra").set_value(xmlUtf8(QStringLiteral("Ω Ж")).constData());
    ASSERT_TRUE(xml.save(&error)) << error.toStdString();
    // The saved bytes must match a stored expected file byte for byte, so any change in attribute
    // order, quoting or escaping shows here.
    EXPECT_EQ(readAll(copy), readAll(QStringLiteral(ULV_TEST_DATA "/form-1251-saved.xml")));

    XmlFile again;
    ASSERT_TRUE(again.load(copy, &error)) << error.toStdString();
    // Loading the saved copy must give the original characters back.
    EXPECT_EQ(xmlText(again.root().child("ListOpcObjs").attribute("Extra")), QStringLiteral("Ω Ж"));
}

TEST(XmlFile, NewFilesAreUtf8WithoutDeclaration)
{
    const QString path = QDir(testenv::makeTempDir()).filePath(QStringLiteral("Ulvenor.xml"));
    XmlFile xml;
    xml.document()
        .append_child("OpcApplication")
        .append_attribute("DefaultAliasName")
        .set_value(xmlUtf8(QStringLiteral("Основной")).constData());
    ASSERT_TRUE(xml.saveAs(path));
    // The expected bytes fix the form of new files: no declaration, a space before "/>" and a
    // trailing newline.
    EXPECT_EQ(readAll(path), QStringLiteral("<OpcApplication DefaultAliasName=\"Основной\" />\n").toUtf8());
    // saveAs makes the new path the file's path for later saves.
    EXPECT_EQ(xml.path(), path);
}

TEST(XmlFile, ErrorsNameTheFileAndPlace)
{
    const QString dir = testenv::makeTempDir();
    // Each case must fail to load with an error naming the file and the given text. The cases are
    // a syntax error and its line ("строка 3"), a declared encoding that is not read (koi8-r), an
    // empty file, and a file starting with a UTF-16 byte-order mark.
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *mustContain;
    } cases[] = {
        {"broken.xml", "<a>\n  <b>\n</a>", "строка 3"},
        {"enc.xml", "<?xml version=\"1.0\" encoding=\"koi8-r\"?><a/>", "koi8-r"},
        {"empty.xml", "", "empty.xml"},
        {"utf16.xml", "\xFF\xFE<\0a\0/\0>\0", "UTF-16"},
    };
    for (const Case &c : cases) {
        const QString path = QDir(dir).filePath(QLatin1String(c.name));
        writeAll(path, c.bytes);
        XmlFile xml;
        QString error;
        EXPECT_FALSE(xml.load(path, &error)) << c.name;
        EXPECT_TRUE(error.contains(QLatin1String(c.name))) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.mustContain))) << error.toStdString();
        // A failed load leaves no root element.
        EXPECT_FALSE(xml.root());
    }
    XmlFile missing;
    QString error;
    EXPECT_FALSE(missing.load(QDir(dir).filePath(QStringLiteral("none.xml")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("none.xml")));
}

TEST(XmlFile, DeepNestingIsRefusedAndWhatIsReadCanBeWritten)
{
    // Unknown elements are written back, so a file must not hold what the writer cannot
    // bear: 20,000 levels used to exhaust memory when saved.
    for (const int depth : {XmlFile::kMaxDepth, XmlFile::kMaxDepth + 1, 20'000, 200'000}) {
        // The outer r plus depth - 1 nested x elements give exactly depth levels, so kMaxDepth
        // loads and kMaxDepth + 1 does not.
        const QByteArray bytes = "<r>" + testenv::nested("<x>", "</x>", depth - 1) + "</r>";
        XmlFile xml;
        QString error;
        const bool ok = xml.loadFromBytes(bytes, QStringLiteral("deep.xml"), &error);
        EXPECT_EQ(ok, depth <= XmlFile::kMaxDepth) << depth;
        if (ok) {
            // On success every x element survives the round trip through toBytes.
            EXPECT_EQ(xml.toBytes().count("<x"), depth - 1);
        } else {
            EXPECT_TRUE(error.contains(QStringLiteral("deep.xml"))) << error.toStdString();
            // The refusal names the file and mentions nesting ("вложенность").
            EXPECT_TRUE(error.contains(QStringLiteral("вложенность"))) << error.toStdString();
            EXPECT_FALSE(xml.root());
        }
    }
}

TEST(XmlFile, NestingDepthCountsTheDeepestBranch)
{
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<a><b><c/></b><d/><e><f><g>t</g></f></e></a>"));
    EXPECT_EQ(xmlNestingDepth(doc.document_element(), 100), 5); // a e f g "t"
    // From b the levels are b and c, so the result is 2.
    EXPECT_EQ(xmlNestingDepth(doc.document_element().child("b"), 100), 2);
    // With a limit of 2 the count stops at 3, one past the limit, instead of walking on to the
    // full depth of 5.
    EXPECT_EQ(xmlNestingDepth(doc.document_element(), 2), 3); // stops once past the limit
}

TEST(XmlFile, DoctypeAndEntitiesAreNeverFollowed)
{
    const QString dir = testenv::makeTempDir();
    writeAll(QDir(dir).filePath(QStringLiteral("secret.txt")), "SECRET");
    const QString path = QDir(dir).filePath(QStringLiteral("evil.xml"));
    // The document declares an external entity naming secret.txt beside it and uses it in an
    // attribute and in text.
    writeAll(path, "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY x SYSTEM \"secret.txt\">]>\n<a v=\"&x;\">&x;</a>");
    XmlFile xml;
    QString error;
    ASSERT_TRUE(xml.load(path, &error)) << error.toStdString();
    // Loading succeeds, but the serialized document holds none of the file's content.
    EXPECT_FALSE(xml.toString().contains(QStringLiteral("SECRET")));
}

TEST(XmlFile, FailedSaveKeepsTheOldFile)
{
    const QString path = QDir(testenv::makeTempDir()).filePath(QStringLiteral("b.xml"));
    writeAll(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a x=\"1\"/>\n");
    const QByteArray before = readAll(path);
    XmlFile xml;
    ASSERT_TRUE(xml.load(path));
    xml.root().attribute("x").set_value("2");
    // Arranges a write failure so that the save below fails; the later save succeeds, so the
    // failure does not persist.
    testenv::injectWriteFailures(1);
    QString error;
    EXPECT_FALSE(xml.save(&error));
    EXPECT_FALSE(error.isEmpty());
    // The failed save leaves the file's bytes exactly as they were.
    EXPECT_EQ(readAll(path), before);
    ASSERT_TRUE(xml.save());
    // The loaded file's UTF-8 declaration is written back, unlike a new file's, and x now holds 2.
    EXPECT_EQ(readAll(path), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a x=\"2\" />\n"));
}
