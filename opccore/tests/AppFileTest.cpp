/*
 * Tests TzovOpcAppFile against stored fixtures. Loading and saving must reproduce the UTF-8 and
 * cp1251 files byte for byte and read the same values from both. An older file must be brought
 * into the current form, and a new file must come out in a fixed form. loadAndSave mimics the
 * application by reading every value and writing each back before saving, and classlibMessage
 * turns a classlib::Exception into its text. The error tests check that a bad alias attribute is
 * reported with file, element ordinal and attribute, that a failed load keeps what was loaded
 * before, and that a failed save leaves the old file in place.
 */
#include "opccore/model/zovOpcAppFile.h"
#include "platform/testing/Files.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Exception.h"
#include "platform/testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>

namespace {

QString fixture(const char *name)
{
    // Fixture files live in the directory given by the ULV_TEST_DATA definition.
    return QStringLiteral(ULV_TEST_DATA "/") + QLatin1String(name);
}

using testenv::readBytes;
using testenv::writeBytes;

// What the application does with the file: read every value, then put every value back
// into the document and save it.
void loadAndSave(const QString &source, const QString &target)
{
    TzovOpcAppFile file;
    file.LoadFromFile(source);
    const quint8 version = file.Version();
    const QString defaultAlias = file.DefaultAliasName();
    const QString xmlPath = file.ProjectXMLPath();
    const QList<TzovOpcAliasSettings> aliases = file.aliases();
    const QList<TzovOpcWidgetEntry> widgets = file.widgets();
    file.setVersion(version);
    file.setDefaultAliasName(defaultAlias);
    file.setProjectXMLPath(xmlPath);
    file.writeAliases(aliases);
    file.writeWidgets(widgets);
    file.SaveToFile(target);
}

QString classlibMessage(const std::function<void()> &fn)
{
    // Returns the message of a classlib::Exception, or an empty string when nothing is thrown;
    // other exceptions pass through.
    try {
        fn();
    } catch (const classlib::Exception &e) {
        return e.message();
    }
    return QString();
}

} // namespace

TEST(AppFile, GoldenFilesAreWrittenBackByteForByte)
{
    // Both encodings go through the same load and save; equal bytes show that the save keeps the
    // encoding and every attribute as read.
    for (const char *name : {"Ulvenor-utf8.xml", "Ulvenor-cp1251.xml"}) {
        SCOPED_TRACE(name);
        // A fresh temporary directory each round keeps the two files' outputs apart.
        const QString target = testenv::makeTempDir() + QStringLiteral("/Ulvenor.xml");
        loadAndSave(fixture(name), target);
        EXPECT_EQ(readBytes(target), readBytes(fixture(name)));
    }
}

TEST(AppFile, ReadsTheValuesInEitherEncoding)
{
    for (const char *name : {"Ulvenor-utf8.xml", "Ulvenor-cp1251.xml"}) {
        SCOPED_TRACE(name);
        TzovOpcAppFile file;
        file.LoadFromFile(fixture(name));
        EXPECT_EQ(file.Version(), 1);
        EXPECT_EQ(file.DefaultAliasName(), QStringLiteral("zovOpcModel"));
        // Non-ASCII text must read the same from both encodings.
        EXPECT_EQ(file.ProjectXMLPath(), QStringLiteral("..\\Привязки"));

        TzovOpcAliasSettings substation;
        substation.Name = QStringLiteral("Подстанция");
        substation.OpcServerName = QStringLiteral("Opc.Zov.1");
        substation.HostName = QStringLiteral("ПУ-2");
        substation.Separator = QLatin1Char(':');
        substation.IsAllowWrite = false;
        substation.IntervalPing = 3000;
        substation.IsAutoBrowseConnect = false;
        substation.UseBridge = true;
        substation.BridgePort = 2701;
        const QList<TzovOpcAliasSettings> aliases = file.aliases();
        ASSERT_EQ(aliases.size(), 2);
        // In both fixtures the first alias equals the first built-in default.
        EXPECT_EQ(aliases[0], TzovOpcAppFile::defaultAliases()[0]);
        EXPECT_EQ(aliases[1], substation);

        const QList<TzovOpcWidgetEntry> widgets{{QStringLiteral("TFormMain"), QStringLiteral("FormMain.xml")},
                                                {QStringLiteral("TFrameЯчейка"), QStringLiteral("FrameЯчейка.xml")}};
        EXPECT_EQ(file.widgets(), widgets);
    }
}

// An older file: no bridge attributes, booleans in other spellings, widgets before aliases,
// file names with folders and other extensions, an alias without a separator.
TEST(AppFile, OlderFileIsReadWithDefaultsAndWrittenInTheCurrentForm)
{
    TzovOpcAppFile file;
    file.LoadFromFile(fixture("Ulvenor-old.xml"));
    const QList<TzovOpcAliasSettings> aliases = file.aliases();
    ASSERT_EQ(aliases.size(), 2);
    EXPECT_TRUE(aliases[0].IsAllowWrite);
    EXPECT_FALSE(aliases[0].IsAutoConnect);
    EXPECT_TRUE(aliases[0].IsAutoBrowseConnect);
    EXPECT_FALSE(aliases[0].UseBridge);
    EXPECT_EQ(aliases[0].BridgePort, 2700);
    EXPECT_FALSE(aliases[1].IsAllowWrite);
    EXPECT_EQ(aliases[1].Separator, QLatin1Char('\\'));
    EXPECT_EQ(aliases[1].HostName, QString());
    EXPECT_EQ(aliases[1].IntervalBrowseRead, 250u);

    const QList<TzovOpcWidgetEntry> widgets{
        {QStringLiteral("TFormMain"), QStringLiteral("D:\\Проект\\Dynamic\\FormMain.xml")},
        {QStringLiteral("TFormEmpty"), QStringLiteral(".xml")},
        {QStringLiteral("TFormPlain"), QStringLiteral("Plain.xml")}};
    EXPECT_EQ(file.widgets(), widgets);

    const QString target = testenv::makeTempDir() + QStringLiteral("/Ulvenor.xml");
    loadAndSave(fixture("Ulvenor-old.xml"), target);
    // The saved older file is compared with a golden file in the current form, not with its
    // source.
    EXPECT_EQ(readBytes(target), readBytes(fixture("Ulvenor-old-written.xml")));
}

TEST(AppFile, NewFileIsUtf8WithoutDeclaration)
{
    const QString target = testenv::makeTempDir() + QStringLiteral("/Dynamic/Ulvenor.xml"); // folder made on save
    TzovOpcAppFile file;
    file.New();
    file.setVersion(1);
    file.setDefaultAliasName(TzovOpcAppFile::defaultAliasName());
    file.setProjectXMLPath(QString());
    file.writeAliases(TzovOpcAppFile::defaultAliases());
    file.writeWidgets({});
    file.SaveToFile(target);
    EXPECT_EQ(readBytes(target), readBytes(fixture("Ulvenor-new.xml")));
}

TEST(AppFile, NameIsUlvenorXmlInTheProjectFolder)
{
    // A trailing slash on the folder does not double the separator.
    EXPECT_EQ(TzovOpcAppFile::fileNameInProject(QStringLiteral("/srv/P/Dynamic")),
              QStringLiteral("/srv/P/Dynamic/Ulvenor.xml"));
    EXPECT_EQ(TzovOpcAppFile::fileNameInProject(QStringLiteral("/srv/P/Dynamic/")),
              QStringLiteral("/srv/P/Dynamic/Ulvenor.xml"));
}

TEST(AppFile, RequiredAttributesNameThemselvesAndEarlierAliasesAreKept)
{
    const QString dir = testenv::makeTempDir();
    // Alias A is valid in every case, so each case also shows that aliases read before a bad one
    // are still delivered.
    const QByteArray head = "<OpcApplication Version=\"1\" DefaultAliasName=\"A\">\n"
                            "  <ListOpcAliases Name=\"A\" Separator=\"\\\" IsAllowWrite=\"true\" IsAutoConnect=\"true\""
                            " IntervalPing=\"1\" IntervalBrowseRead=\"1\" IsAutoBrowseConnect=\"true\" />\n";
    const struct {
        const char *second; // attributes of a second alias element
        const char *attribute;
        const char *value; // shown as not convertible; nullptr: reported as missing
    } cases[] = {
        {"IsAllowWrite=\"true\" IntervalPing=\"1\" IntervalBrowseRead=\"1\" IsAutoBrowseConnect=\"true\"",
         "IsAutoConnect", nullptr},
        {"IsAllowWrite=\"\" IsAutoConnect=\"true\" IntervalPing=\"1\" IntervalBrowseRead=\"1\" "
         "IsAutoBrowseConnect=\"true\"",
         "IsAllowWrite", nullptr},
        {"IsAllowWrite=\"yes\" IsAutoConnect=\"true\" IntervalPing=\"1\" IntervalBrowseRead=\"1\" "
         "IsAutoBrowseConnect=\"true\"",
         "IsAllowWrite", "yes"},
        {"IsAllowWrite=\"true\" IsAutoConnect=\"true\" IntervalPing=\"-5\" IntervalBrowseRead=\"1\" "
         "IsAutoBrowseConnect=\"true\"",
         "IntervalPing", "-5"},
        {"IsAllowWrite=\"true\" IsAutoConnect=\"true\" IntervalPing=\"1\" IntervalBrowseRead=\"1\" "
         "IsAutoBrowseConnect=\"true\" BridgePort=\"70000\"",
         "BridgePort", "70000"},
        {"IsAllowWrite=\"true\" IsAutoConnect=\"true\" IntervalPing=\"1\" IntervalBrowseRead=\"1\" "
         "IsAutoBrowseConnect=\"true\" UseBridge=\"\"",
         "UseBridge", nullptr},
    };
    // Each case writes A and a broken B, then reads the aliases and expects A to arrive before the
    // throw. The message must name the file, B as the second ListOpcAliases, the attribute, and
    // either the rejected value or "не задан". Empty IsAllowWrite and UseBridge count as missing;
    // -5 for IntervalPing and 70000 for BridgePort are rejected values.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.second);
        const QString path = dir + QStringLiteral("/Ulvenor.xml");
        writeBytes(path, head + "  <ListOpcAliases Name=\"B\" " + c.second + " />\n</OpcApplication>\n");
        TzovOpcAppFile file;
        file.LoadFromFile(path);
        QStringList delivered;
        const QString message =
            classlibMessage([&] { file.readAliases([&](const TzovOpcAliasSettings &a) { delivered << a.Name; }); });
        EXPECT_EQ(delivered, QStringList{QStringLiteral("A")});
        // The path in the message uses native separators.
        EXPECT_TRUE(message.contains(QDir::toNativeSeparators(path))) << qPrintable(message);
        EXPECT_TRUE(message.contains(QStringLiteral("\"ListOpcAliases\" № 2"))) << qPrintable(message);
        EXPECT_TRUE(message.contains(QLatin1Char('"') + QLatin1String(c.attribute) + QLatin1Char('"')))
            << qPrintable(message);
        if (c.value)
            EXPECT_TRUE(message.contains(QStringLiteral("недопустимое значение \"%1\"").arg(QLatin1String(c.value))))
                << qPrintable(message);
        else
            EXPECT_TRUE(message.contains(QStringLiteral("не задан"))) << qPrintable(message);
    }

    // A root without Version, or with 256, one past quint8's range, makes Version() throw with the
    // attribute named.
    for (const char *root : {"<OpcApplication DefaultAliasName=\"A\" />", "<OpcApplication Version=\"256\" />"}) {
        const QString path = dir + QStringLiteral("/Version.xml");
        writeBytes(path, root);
        TzovOpcAppFile file;
        file.LoadFromFile(path);
        EXPECT_TRUE(classlibMessage([&] { file.Version(); }).contains(QStringLiteral("\"Version\""))) << root;
    }
}

TEST(AppFile, BrokenFileGivesAClearErrorAndKeepsWhatWasRead)
{
    const QString dir = testenv::makeTempDir();
    TzovOpcAppFile file;
    // The object first holds a good load; each failed load below must leave it unchanged.
    file.LoadFromFile(fixture("Ulvenor-utf8.xml"));

    const struct {
        const char *name;
        QByteArray bytes; // empty: no such file
    } cases[] = {
        {"broken.xml", "<OpcApplication Version=\"1\">\n  <ListOpcAliases Name=\"A\"\n</OpcApplication>\n"},
        {"other.xml", "<OpcWidget ClassName=\"TFormMain\" />"},
        {"missing.xml", QByteArray()},
        // Unknown elements are kept for the round trip; 20,000 levels of them used to take
        // all memory when the file was written back.
        {"deep.xml", "<OpcApplication Version=\"1\">" + testenv::nested("<x>", "</x>", 20'000) + "</OpcApplication>"},
    };
    for (const auto &c : cases) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(c.name);
        // An empty byte array means the file is not written, so that case reads a missing file.
        if (!c.bytes.isEmpty())
            writeBytes(path, c.bytes);
        const QString message = classlibMessage([&] { file.LoadFromFile(path); });
        // Every failure (parse error, wrong root, missing file, excessive depth) gives the same
        // read-error prefix with the native path.
        EXPECT_TRUE(message.startsWith(QStringLiteral("Ошибка чтения файла ") + QDir::toNativeSeparators(path)))
            << qPrintable(message);
        // The two aliases and the default name from the earlier load survive the failed one.
        EXPECT_EQ(file.aliases().size(), 2) << c.name;
        EXPECT_EQ(file.DefaultAliasName(), QStringLiteral("zovOpcModel"));
    }
}

TEST(AppFile, FailedSaveKeepsTheOldFile)
{
    const QString target = testenv::makeTempDir() + QStringLiteral("/Ulvenor.xml");
    QFile::copy(fixture("Ulvenor-utf8.xml"), target);
    TzovOpcAppFile file;
    file.LoadFromFile(target);
    file.writeAliases({});
    // The next write fails, so the save throws and the target must keep the fixture's bytes.
    testenv::injectWriteFailures(1);
    EXPECT_TRUE(classlibMessage([&] { file.SaveToFile(target); }).startsWith(QStringLiteral("Ошибка записи файла")));
    EXPECT_EQ(readBytes(target), readBytes(fixture("Ulvenor-utf8.xml")));
    // With no injected failure the same save succeeds: the aliases are emptied and the widgets are
    // untouched.
    file.SaveToFile(target);
    TzovOpcAppFile reread;
    reread.LoadFromFile(target);
    EXPECT_TRUE(reread.aliases().isEmpty());
    EXPECT_EQ(reread.widgets().size(), 2);
}
