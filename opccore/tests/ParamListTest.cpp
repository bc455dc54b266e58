/*
 * Tests the params document model. Newparams, Loadparams and Getparams give an IXMLDParams list,
 * whose TXMLDParam elements each hold a TXMLDEnum list. The tests write documents and compare them
 * with golden files. They load UTF-8 and windows-1251 files and check that saving writes the same
 * bytes back. They check that bad attributes, bad files and bad indexes throw a
 * classlib::Exception with a useful message, and that each list counts only its own elements. The
 * helpers below find test data, read whole files and catch the message of a thrown exception.
 */
#include "opccore/model/zovParams.h"

#include "platform/classlib/Exception.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace {

// ULV_TEST_DATA must expand to a string literal, because it is joined to "/params/" by literal
// concatenation before QStringLiteral sees it.
QString dataPath(const QString &name)
{
    return QStringLiteral(ULV_TEST_DATA "/params/") + name;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void. When the file won't open, the failure names the path and the empty result then
    // fails the caller's comparison too.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The message of the classlib::Exception that fn throws; empty when it throws none.
QString thrownMessage(const std::function<void()> &fn)
{
    // Only classlib::Exception is caught. Any other exception escapes and fails the test, so a
    // wrong exception type never reads as "no message".
    try {
        fn();
    } catch (const classlib::Exception &e) {
        return e.message();
    }
    return {};
}

} // namespace

TEST(ParamList, NewDocumentHasOnlyTheRoot)
{
    IXMLDParams params = Newparams();
    EXPECT_EQ(params.Count(), 0);
    // Both sides become std::string so that gtest prints the two texts when they differ.
    EXPECT_EQ(params.OwnerDocument().toBytes().toStdString(), readAll(dataPath("empty-golden.xml")).toStdString());
}

TEST(ParamList, WrittenDocumentMatchesGolden)
{
    IXMLDParams params = Newparams();
    TXMLDParam level = params.Add();
    // A Cyrillic id checks that non-ASCII text is written as the golden file expects.
    level.SetId(QStringLiteral("Уровень"));
    // -128 is the lowest type that reads back: the Errors test shows -129 being rejected.
    level.SetType(-128);
    level.SetMin(-0.25);
    level.SetMax(12.5);
    // 127 is the top of the npoints range; 128 throws in the Errors test.
    level.SetNpoints(127);
    TXMLDEnum high = level.Add();
    high.SetI(2147483647);
    // The ampersand and the quotes must come out escaped in the attribute.
    high.SetText(QStringLiteral("Высокий & \"аварийный\""));
    // Insert(0) puts this enum before the one added above, so the file lists "Низкий" first.
    TXMLDEnum low = level.Insert(0);
    low.SetI(-2147483647 - 1);
    low.SetText(QStringLiteral("Низкий"));

    // Inserting at 0 in the params list moves "Уровень" to the second place.
    TXMLDParam first = params.Insert(0);
    first.SetId(QStringLiteral("Первый"));
    TXMLDParam last = params.Add();
    last.SetId(QString()); // attributes keep the order they were first written in
    // Each p is a copy of the handle. The golden comparison proves that its setters still reach
    // the document.
    for (TXMLDParam p : {first, last}) {
        // The first param gets type 2 and the param with the empty id gets 0.
        p.SetType(p.Id().isEmpty() ? 0 : 2);
        p.SetMin(0);
        p.SetMax(0);
        p.SetNpoints(0);
    }

    const QString path = QDir(testenv::makeTempDir()).filePath(QStringLiteral("new.xml"));
    params.SaveToFile(path);
    EXPECT_EQ(readAll(path).toStdString(), readAll(dataPath("new-golden.xml")).toStdString());
}

TEST(ParamList, ReadsValuesAndWritesBackUnchanged)
{
    // The same content in two encodings. Each one must read the same values and be saved back in
    // its own encoding.
    for (const char *name : {"params-utf8.xml", "params-1251.xml"}) {
        SCOPED_TRACE(name);
        IXMLDParams params = Loadparams(dataPath(QString::fromLatin1(name)));
        // An ASSERT here returns from the whole test body, not just from this loop pass, so the
        // second file is then not checked.
        ASSERT_EQ(params.Count(), 3);

        const TXMLDParam voltage = params.Param(0);
        EXPECT_EQ(voltage.Id(), QStringLiteral("Напряжение_ВЛ"));
        EXPECT_EQ(voltage.Type(), 1);
        EXPECT_DOUBLE_EQ(voltage.Max(), 110.5);
        EXPECT_EQ(voltage.Npoints(), 20);
        EXPECT_EQ(voltage.Count(), 0) << "no enum children: an empty list";

        const TXMLDParam breaker = params.Param(1);
        ASSERT_EQ(breaker.Count(), 2);
        EXPECT_EQ(breaker.Enum(0).I(), 0);
        EXPECT_EQ(breaker.Enum(0).Text(), QStringLiteral("Отключён"));
        EXPECT_EQ(breaker.Enum(1).Text(), QStringLiteral("Включён"));

        const TXMLDParam current = params.Param(2);
        EXPECT_EQ(current.Type(), -2);
        EXPECT_DOUBLE_EQ(current.Min(), -1.5e-5);
        // 1e20 and -1.5e-5 check that large and small numbers keep their exact form when written
        // back.
        EXPECT_DOUBLE_EQ(current.Max(), 1e20);
        EXPECT_EQ(current.Npoints(), 127);

        // Rewriting the values read gives the same text: the same number format both ways.
        TXMLDParam rewritten = params.Param(2);
        rewritten.SetMin(current.Min());
        rewritten.SetMax(current.Max());
        // A temporary handle from Param(0) is enough to write the value.
        params.Param(0).SetMax(voltage.Max());

        const QString path = QDir(testenv::makeTempDir()).filePath(QString::fromLatin1(name));
        params.SaveToFile(path);
        // The compared bytes include the encoding declaration and the text encoded with it.
        EXPECT_EQ(readAll(path).toStdString(), readAll(dataPath(QString::fromLatin1(name))).toStdString())
            << "kept byte for byte, in its own encoding";
    }
}

TEST(ParamList, Errors)
{
    const QString dir = testenv::makeTempDir();
    // The QFile closes when the lambda returns, so the bytes are on disk before Loadparams reads
    // them.
    auto write = [&](const char *name, const QByteArray &bytes) {
        const QString path = QDir(dir).filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };

    const QString missing = QDir(dir).filePath(QStringLiteral("missing.xml"));
    // A missing file fails with a message that contains its path.
    EXPECT_TRUE(thrownMessage([&] { Loadparams(missing); }).contains(missing));
    const QString broken = write("broken.xml", "<params><param id=\"a\"></params>");
    // The unclosed param element makes the XML malformed, and the message names the file.
    EXPECT_TRUE(thrownMessage([&] { Loadparams(broken); }).contains(broken));
    const QString other = write("other.xml", "<OpcWidget/>");
    // Well-formed XML with another root element still throws. Only the presence of a message is
    // checked here.
    EXPECT_FALSE(thrownMessage([&] { Loadparams(other); }).isEmpty());

    // Required attributes: missing, empty, not a number, out of the 8-bit range.
    IXMLDParams params = Getparams([&] {
        // The lambda builds and loads the document in place, so Getparams gets a shared XmlFile
        // that holds two bad param elements.
        auto doc = std::make_shared<classlib::XmlFile>();
        doc->loadFromString(
            QStringLiteral("<params><param id=\"x\" type=\"\" min=\"abc\" npoints=\"128\">"
                           "<enum text=\"t\"/><enum i=\"99999999999\"/></param>"
                           "<param type=\"-129\" min=\"2.5\" max=\" 3,5 \" npoints=\"$7F\"/></params>"));
        return doc;
    }());
    // This element has an empty type, a non-numeric min, no max, and npoints one past 127.
    const TXMLDParam bad = params.Param(0);
    EXPECT_EQ(bad.Id(), QStringLiteral("x"));
    // An empty attribute's message names the attribute.
    EXPECT_TRUE(thrownMessage([&] { bad.Type(); }).contains(QStringLiteral("type")));
    // An unreadable number's message quotes the bad text.
    EXPECT_TRUE(thrownMessage([&] { bad.Min(); }).contains(QStringLiteral("abc")));
    // A missing attribute's message names it.
    EXPECT_TRUE(thrownMessage([&] { bad.Max(); }).contains(QStringLiteral("max")));
    EXPECT_FALSE(thrownMessage([&] { bad.Npoints(); }).isEmpty());
    // The first enum has text but no i, and reading i throws.
    EXPECT_FALSE(thrownMessage([&] { bad.Enum(0).I(); }).isEmpty());
    EXPECT_EQ(bad.Enum(1).Text(), QString()) << "a missing text reads empty";
    // 99999999999 does not fit in 32 bits, so I() throws instead of wrapping.
    EXPECT_FALSE(thrownMessage([&] { bad.Enum(1).I(); }).isEmpty());

    // The second param has no id, a type of -129, " 3,5 " with spaces and a comma, and npoints
    // written as "$7F".
    const TXMLDParam lenient = params.Param(1);
    EXPECT_EQ(lenient.Id(), QString());
    EXPECT_FALSE(thrownMessage([&] { lenient.Type(); }).isEmpty());
    EXPECT_DOUBLE_EQ(lenient.Min(), 2.5) << "a point-decimal number still reads";
    // The spaces are trimmed and the comma is taken as a decimal point, giving 3.5.
    EXPECT_DOUBLE_EQ(lenient.Max(), 3.5);
    // "$7F" is read as hexadecimal: 0x7F = 127.
    EXPECT_EQ(lenient.Npoints(), 127);

    // Indexes outside the lists.
    EXPECT_FALSE(thrownMessage([&] { params.Param(2); }).isEmpty());
    // A negative index throws just like one past the end.
    EXPECT_FALSE(thrownMessage([&] { params.Param(-1); }).isEmpty());
    // With two params, Insert(3) is past the end and throws.
    EXPECT_FALSE(thrownMessage([&] { params.Insert(3); }).isEmpty());
    // The failed insert added nothing.
    EXPECT_EQ(params.Count(), 2);
}

TEST(ParamList, ListsCountOnlyTheirOwnElements)
{
    // The note elements sit between the param elements, so the counts and indexes below must skip
    // them.
    auto doc = std::make_shared<classlib::XmlFile>();
    ASSERT_TRUE(doc->loadFromString(
        QStringLiteral("<params><note/><param id=\"a\"/><note/><param id=\"b\"/><note/></params>")));
    IXMLDParams params = Getparams(doc);
    // Only the two param elements count.
    EXPECT_EQ(params.Count(), 2);
    params.Add().SetId(QStringLiteral("c"));
    // Index 1 counts params only, so "ab" lands between "a" and "b" even though a note sits
    // between them in the XML.
    params.Insert(1).SetId(QStringLiteral("ab"));
    QStringList ids;
    for (int i = 0; i < params.Count(); ++i)
        ids << params.Param(i).Id();
    EXPECT_EQ(ids, (QStringList{"a", "ab", "b", "c"}));
    // Add and Insert leave the three note elements in the document.
    EXPECT_EQ(doc->toString().count(QStringLiteral("<note")), 3) << "other elements are kept";

    // An empty document gets its root.
    IXMLDParams fresh = Getparams(std::make_shared<classlib::XmlFile>());
    EXPECT_EQ(fresh.Count(), 0);
    // Getparams creates the params root when the document has none.
    EXPECT_EQ(QString::fromUtf8(fresh.OwnerDocument().root().name()), QStringLiteral("params"));
}
