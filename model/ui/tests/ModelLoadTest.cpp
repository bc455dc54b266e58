// The load request against the simulated server: the demo's model arrives on connection;
// servers without a model, or with a broken one, leave the tables as they were.

#include "ModelUiFixture.h"

#include "model/ModelTables.h"
#include "model/ui/ModelLoad.h"
#include "model/ui/StationModelWiring.h"
#include "shell/ChunkedFile.h"

#include <QSignalSpy>

using namespace model;
using namespace modeltest;

namespace {

QString chunkItems(const QString &name, const QStringList &chunks, const QString &count = QString())
{
    QString items = QStringLiteral("<item name=\"%1\" type=\"I4\" access=\"r\" value=\"%2\">")
                        .arg(name, count.isEmpty() ? QString::number(chunks.size()) : count);
    for (int i = 0; i < chunks.size(); ++i)
        items +=
            QStringLiteral("<item name=\"Buf%1\" type=\"BSTR\" access=\"r\" value=\"%2\"/>").arg(i + 1).arg(chunks[i]);
    return items + QStringLiteral("</item>");
}

QStringList packed(const QByteArray &file)
{
    const QByteArray zlib = qCompress(file).mid(4); // without Qt's size header
    const QString text = QString::fromLatin1(zlib.toBase64());
    return {text.left(40), text.mid(40)};
}

const QByteArray kSmallModel =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SSAsutp><Connections><Conn ID=\"7\" Subst=\"Южная\" DispName=\"Ф-9\" "
    "U=\"6\"/>"
    "</Connections><Signals><Signal GlobalNo=\"70\" ConnID=\"7\" SubGroup=\"\" Name=\"Ток\" ShortName=\"I\" Apts=\"0\""
    " TUExists=\"0\" Units=\"А\" DicId=\"0\" Type=\"2\" AlarmClass=\"0\" AlarmType=\"0\" BlockTUOn=\"\" BlockTUOff=\"\""
    " IsGeneral=\"0\" GeneralExpr=\"\" DeviceChannelName=\"\" ExprType=\"0\" IsRetr=\"0\" UnitNum=\"0\" DeviceNum=\"0\""
    " IsDP=\"0\"/></Signals></SSAsutp>";

class ModelLoad : public ServerTest {
protected:
    // Tables as a previous server left them: one known signal.
    void seedTables()
    {
        ASSERT_EQ(FillModelFromXml(kSmallModel, false).status, ModelXmlOutcome::Loaded);
        testenv::recorder().clear();
    }
    void expectSeedKept()
    {
        EXPECT_NE(FindSignalByName(QStringLiteral("Ф-9\\Ток")), nullptr);
        EXPECT_EQ(StationModel().signalList.size(), 1u);
    }
};

} // namespace

TEST_F(ModelLoad, DemoModelLoadsOnConnection)
{
    start(demoSpace());
    InstallStationModel();
    // Already connected: the registration loads at once.
    ASSERT_TRUE(waitForModelLoad());
    const stSignal *breaker = FindSignalByGlobalNo(4);
    ASSERT_NE(breaker, nullptr);
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
    // "Тип" is 1 on the demo server: full names begin with the substation.
    EXPECT_EQ(breaker->FullName, QStringLiteral("Северная\\Ф-1\\Выключатель Ф-1"));
    EXPECT_EQ(FindSignalByName(QStringLiteral("Северная\\Ф-1\\Выключатель Ф-1")), breaker);
    EXPECT_EQ(FindSignalByName(QStringLiteral("Ф-1\\Выключатель Ф-1")), nullptr);
    EXPECT_TRUE(breaker->IsDP);
    ASSERT_NE(FindConnectionById(3), nullptr);
    EXPECT_EQ(breaker->Connection, FindConnectionById(3));
    const stSignal *general = FindSignalByGlobalNo(10);
    ASSERT_NE(general, nullptr);
    EXPECT_TRUE(general->IsGeneral);
    EXPECT_EQ(general->GeneralExpr, QStringLiteral("4и3"));

    // Every later connection loads again.
    ModelTableSet none;
    SwapModelTables(none);
    gOpcApplication->DefaultAlias()->Disconnect();
    pump();
    EXPECT_EQ(FindSignalByGlobalNo(4), nullptr);
    gOpcApplication->DefaultAlias()->Connect();
    pump();
    ASSERT_TRUE(waitForModelLoad());
    EXPECT_NE(FindSignalByGlobalNo(4), nullptr);
}

TEST_F(ModelLoad, ServerOfTypeZeroGivesNamesWithoutSubstation)
{
    start(writeSpace(QStringLiteral("<item name=\"Тип\" type=\"I4\" access=\"r\" value=\"0\"/>") +
                     chunkItems(QStringLiteral("Model_xml"), packed(kSmallModel))));
    LoadModelXml();
    ASSERT_TRUE(waitForModelLoad());
    EXPECT_NE(FindSignalByName(QStringLiteral("Ф-9\\Ток")), nullptr);
    EXPECT_EQ(FindSignalByName(QStringLiteral("Южная\\Ф-9\\Ток")), nullptr);
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
}

TEST_F(ModelLoad, ServerWithoutModelLoadsNothingAndSaysNothing)
{
    start(writeSpace(QStringLiteral("<item name=\"Тип\" type=\"I4\" access=\"r\" value=\"1\"/>")));
    seedTables();
    LoadModelXml();
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
    expectSeedKept();
}

TEST_F(ModelLoad, BrokenTransfersGiveOneMessageAndKeepTheTables)
{
    const QString good = packed(kSmallModel).join(QString());
    // A small text that inflates to one byte past the 64 MiB allowed.
    const QString bomb = QString::fromLatin1(qCompress(QByteArray(64 * 1024 * 1024 + 1, ' '), 9).mid(4).toBase64());
    struct Case {
        const char *what;
        QString items;
        const char *caption;
        const char *text = nullptr;
    };
    const Case cases[] = {
        {"corrupt chunk",
         chunkItems(QStringLiteral("Model_xml"),
                    {QString::fromLatin1(QByteArray("not a zlib stream at all").toBase64())}),
         "Ошибка распаковки"},
        {"truncated stream", chunkItems(QStringLiteral("Model_xml"), {good.left(good.size() / 2 / 4 * 4)}),
         "Ошибка распаковки"},
        {"wrong Base64", chunkItems(QStringLiteral("Model_xml"), {QStringLiteral("этонеbase64!!")}),
         "Ошибка конвертации"},
        {"oversized count", chunkItems(QStringLiteral("Model_xml"), {good}, QStringLiteral("2000000000")),
         "DecompressOPCFile: Слишком много частей"},
        {"one chunk more than allowed", chunkItems(QStringLiteral("Model_xml"), {good}, QStringLiteral("10001")),
         "DecompressOPCFile: Слишком много частей",
         "DecompressOPCFile:\n\nЭлемент Model_xml объявляет 10001 частей, допустимо не более 10000."},
        {"inflating past 64 MiB", chunkItems(QStringLiteral("Model_xml"), {bomb}), "Ошибка распаковки",
         "Распакованные данные Model.xml больше 64 МБ."},
        {"no model root", chunkItems(QStringLiteral("Model_xml"), packed("<?xml version=\"1.0\"?><Other/>")),
         "Ошибка чтения"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(writeSpace(c.items));
        seedTables();
        LoadModelXml();
        ASSERT_TRUE(waitForModelLoad());
        ASSERT_EQ(testenv::recorder().records().size(), 1);
        EXPECT_EQ(testenv::recorder().records().first().caption, QString::fromUtf8(c.caption));
        if (c.text)
            EXPECT_EQ(testenv::recorder().records().first().text, QString::fromUtf8(c.text));
        EXPECT_EQ(testenv::recorder().records().first().messageKind, classlib::MessageKind::Error);
        expectSeedKept();
        TearDown();
    }
}

// Decoding, inflating and parsing run on the loader's thread: the GUI thread gets back at once
// and keeps the old tables until the whole file is read, and only the newest load counts.
TEST_F(ModelLoad, TablesAreSwappedInWhenTheLoadEndsAndOnlyTheNewestLoadCounts)
{
    QByteArray other = kSmallModel;
    other.replace("GlobalNo=\"70\"", "GlobalNo=\"71\"").replace("Name=\"Ток\"", "Name=\"Напряжение\"");
    start(writeSpace(QStringLiteral("<item name=\"Тип\" type=\"I4\" access=\"r\" value=\"0\"/>") +
                     chunkItems(QStringLiteral("Model_xml"), packed(other))));
    seedTables();
    const stSignal *old = FindSignalByGlobalNo(70);
    ModelLoader *loader = modelLoader();
    QSignalSpy finished(loader, &ModelLoader::finished);
    LoadModelXml();
    LoadModelXml(); // abandons the first
    ASSERT_TRUE(loader->isRunning());
    // Back on the GUI thread before anything was swapped: the old record is still valid.
    EXPECT_EQ(FindSignalByGlobalNo(70), old);
    EXPECT_EQ(old->Name, QStringLiteral("Ток"));
    EXPECT_EQ(FindSignalByGlobalNo(71), nullptr);
    ASSERT_TRUE(finished.wait(30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(loader->isRunning());
    EXPECT_EQ(FindSignalByGlobalNo(70), nullptr);
    EXPECT_NE(FindSignalByName(QStringLiteral("Ф-9\\Напряжение")), nullptr);
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
}

// A closing project takes its model with it and the load still running for it is dropped, so
// the next project starts from empty tables and hears nothing of the old one; uninstalling
// takes the load request and the loader away.
TEST_F(ModelLoad, ClosingTheProjectDropsTheModelAndTheLoadInFlight)
{
    classlib::Services &services = classlib::services();
    services.openProject();
    start(writeSpace(QStringLiteral("<item name=\"Тип\" type=\"I4\" access=\"r\" value=\"0\"/>") +
                     chunkItems(QStringLiteral("Model_xml"), packed(kSmallModel))));
    InstallStationModel();
    ASSERT_TRUE(waitForModelLoad());
    ASSERT_NE(FindSignalByGlobalNo(70), nullptr);
    EXPECT_EQ(connectNotifyCount(), 1);

    ModelLoader *loader = modelLoader();
    QSignalSpy finished(loader, &ModelLoader::finished);
    LoadModelXml();
    ASSERT_TRUE(loader->isRunning());
    services.closeProject();
    EXPECT_EQ(FindSignalByGlobalNo(70), nullptr);
    EXPECT_FALSE(loader->isRunning());

    services.openProject();
    UninstallStationModel(); // waits for the abandoned parse
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(FindSignalByGlobalNo(70), nullptr);
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
    EXPECT_EQ(connectNotifyCount(), 0);
    EXPECT_EQ(services.get<ModelLoader>(), nullptr);
}

TEST(ChunkedText, InflationStopsAtTheLimit)
{
    // A small text that inflates beyond the limit (zeros compress about a thousandfold).
    const QByteArray zeros(MaxInflatedFileSize + 1, '\0');
    const QByteArray bomb = qCompress(zeros, 9).mid(4).toBase64();
    ASSERT_LT(bomb.size(), 1024 * 1024);
    QByteArray file;
    ChunkDecodeError error;
    EXPECT_FALSE(DecodeChunkedText(bomb, file, error));
    EXPECT_EQ(error.caption, QStringLiteral("Ошибка распаковки"));
    EXPECT_TRUE(file.isEmpty());
}
