// The model tables: exact lookups, the fill from model.xml with its full names, and the
// faults of a file that keep the tables as they were.

#include "model/ModelTables.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace model;

namespace {

QByteArray modelFile(const QString &body, const char *encoding = "UTF-8")
{
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n<SSAsutp Name=\"ПС\">%2</SSAsutp>\n")
                             .arg(QLatin1String(encoding), body);
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

QString signal(int number, int conn, const QString &group, const QString &name, const QString &extra = QString())
{
    return QStringLiteral("<Signal GlobalNo=\"%1\" ConnID=\"%2\" SubGroup=\"%3\" Name=\"%4\" ShortName=\"s\" Apts=\"false\""
                          " TUExists=\"true\" Units=\"\" DicId=\"0\" Type=\"1\" AlarmClass=\"2\" AlarmType=\"3\""
                          " BlockTUOn=\"\" BlockTUOff=\"\" IsGeneral=\"false\" GeneralExpr=\"\" DeviceChannelName=\"\""
                          " ExprType=\"0\" IsRetr=\"false\" UnitNum=\"1\" DeviceNum=\"7\" IsDP=\"true\" %5/>")
        .arg(number).arg(conn).arg(group, name, extra);
}

const QString kConns = QStringLiteral("<Connections><Conn ID=\"1\" Subst=\"Северная\" DispName=\"Ф-1\" U=\"10\"/>"
                                      "<Conn ID=\"2\" Subst=\"\" DispName=\"Т1\" U=\"110\"/></Connections>");

class ModelTables : public ::testing::Test {
protected:
    void SetUp() override { ClearModelTables(); }
    void TearDown() override { ClearModelTables(); }
};

} // namespace

TEST_F(ModelTables, EmptyTablesAnswerNullForEveryKey)
{
    for (const qint32 key : {0, 1, -1, 49999, std::numeric_limits<qint32>::max()}) {
        EXPECT_EQ(FindSignalByGlobalNo(key), nullptr);
        EXPECT_EQ(FindConnectionById(key), nullptr);
    }
    EXPECT_EQ(FindSignalByName(QString()), nullptr);
    EXPECT_EQ(FindSignalByName(QStringLiteral("Ф-1\\Q")), nullptr);
}

TEST_F(ModelTables, FillBuildsFullNamesWithAndWithoutSubstation)
{
    const QByteArray file = modelFile(kConns + QStringLiteral("<Signals>") + signal(5, 1, QStringLiteral("Защита"), QStringLiteral("МТЗ"))
                                      + signal(6, 2, QString(), QStringLiteral("Газовая")) + signal(7, 9, QString(), QStringLiteral("Сам"))
                                      + QStringLiteral("</Signals>"));
    struct Case { bool typeOne; const char *name5; const char *name6; };
    for (const Case c : {Case{false, "Ф-1\\Защита\\МТЗ", "Т1\\Газовая"}, Case{true, "Северная\\Ф-1\\Защита\\МТЗ", "Т1\\Газовая"}}) {
        const ModelXmlOutcome outcome = FillModelFromXml(file, c.typeOne);
        ASSERT_EQ(outcome.status, ModelXmlOutcome::Loaded);
        EXPECT_TRUE(outcome.text().isEmpty()) << outcome.text().toStdString();
        const stSignal *s5 = FindSignalByGlobalNo(5);
        ASSERT_NE(s5, nullptr);
        EXPECT_EQ(s5->FullName, QString::fromUtf8(c.name5));
        EXPECT_EQ(FindSignalByName(QString::fromUtf8(c.name5)), s5);
        EXPECT_EQ(s5->Connection, FindConnectionById(1));
        EXPECT_EQ(s5->AlarmClass, 2);
        EXPECT_EQ(s5->DeviceNum, 7);
        EXPECT_TRUE(s5->IsDP);
        EXPECT_TRUE(s5->TUExists);
        // A connection without a substation gets no prefix even on a type-1 server.
        EXPECT_EQ(FindSignalByGlobalNo(6)->FullName, QString::fromUtf8(c.name6));
        // No connection under its ConnID: the name alone.
        EXPECT_EQ(FindSignalByGlobalNo(7)->Connection, nullptr);
        EXPECT_EQ(FindSignalByName(QStringLiteral("Сам")), FindSignalByGlobalNo(7));
    }
    // Name keys are exact.
    EXPECT_EQ(FindSignalByName(QStringLiteral("т1\\газовая")), nullptr);
    EXPECT_EQ(FindSignalByName(QStringLiteral("Т1\\Газовая ")), nullptr);
    EXPECT_EQ(FindConnectionById(2)->U, QStringLiteral("110"));
}

TEST_F(ModelTables, LaterSignalWithSameNumberReplacesTheRecordAndItsNameKey)
{
    const QByteArray file = modelFile(kConns + QStringLiteral("<Signals>") + signal(5, 1, QString(), QStringLiteral("Старое"))
                                      + signal(5, 1, QString(), QStringLiteral("Новое")) + QStringLiteral("</Signals>"));
    ASSERT_EQ(FillModelFromXml(file, false).status, ModelXmlOutcome::Loaded);
    EXPECT_EQ(FindSignalByName(QStringLiteral("Ф-1\\Старое")), nullptr);
    EXPECT_EQ(FindSignalByName(QStringLiteral("Ф-1\\Новое")), FindSignalByGlobalNo(5));
    EXPECT_EQ(gModelSignals.size(), 1u);
    EXPECT_EQ(gModelSignalNames.size(), 1u);
}

TEST_F(ModelTables, BadAttributesGiveOneSummaryAndKeepDefaults)
{
    QString broken = signal(8, 1, QString(), QStringLiteral("X"));
    broken.replace(QStringLiteral("AlarmClass=\"2\""), QStringLiteral("AlarmClass=\"два\""));
    broken.replace(QStringLiteral("IsDP=\"true\""), QString());
    const ModelXmlOutcome outcome = FillModelFromXml(
        modelFile(QStringLiteral("<Connections><Conn ID=\"1\" DispName=\"Ф-1\" U=\"10\"/></Connections><Signals>") + broken
                  + QStringLiteral("</Signals>")),
        false);
    EXPECT_EQ(outcome.status, ModelXmlOutcome::Loaded);
    EXPECT_EQ(outcome.badFields, (QStringList{QStringLiteral("(AnsiString)xmlDispDevice->Subst"), QStringLiteral("xmlSignal->AlarmClass"),
                                              QStringLiteral("xmlSignal->IsDP")}));
    EXPECT_EQ(outcome.caption(), QStringLiteral("Ошибка при получении значения"));
    EXPECT_EQ(outcome.text(), QStringLiteral("Некооректное значение поля = (AnsiString)xmlDispDevice->Subst\n"
                                             "Некооректное значение поля = xmlSignal->AlarmClass\n"
                                             "Некооректное значение поля = xmlSignal->IsDP"));
    const stSignal *s = FindSignalByGlobalNo(8);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->AlarmClass, 0);
    EXPECT_FALSE(s->IsDP);
    EXPECT_EQ(s->AlarmType, 3);
}

TEST_F(ModelTables, FaultyFilesLeaveTablesAsTheyWere)
{
    ASSERT_EQ(FillModelFromXml(modelFile(kConns + QStringLiteral("<Signals>") + signal(1, 1, QString(), QStringLiteral("A"))
                                         + QStringLiteral("</Signals>")), false).status,
              ModelXmlOutcome::Loaded);
    struct Case { const char *what; QByteArray file; ModelXmlOutcome::Status status; const char *text; };
    const Case cases[] = {
        {"empty", QByteArray(), ModelXmlOutcome::NotOpened, "Не удалось открыть файл 'model.xml'"},
        {"other root", QByteArray("<?xml version=\"1.0\"?><Model/>"), ModelXmlOutcome::NotOpened,
         "Не удалось открыть файл 'model.xml'"},
        {"cut off", modelFile(kConns).left(60), ModelXmlOutcome::BadStructure, "Некорректная структура файла 'model.xml'."},
        {"entity declaration",
         QByteArray("<?xml version=\"1.0\"?><!DOCTYPE SSAsutp [<!ENTITY a \"aaaaaaaaaa\">]><SSAsutp Name=\"&a;\"/>"),
         ModelXmlOutcome::BadStructure, "Некорректная структура файла 'model.xml'."},
        {"unknown encoding", QByteArray("<?xml version=\"1.0\" encoding=\"x-nothing\"?><SSAsutp/>"),
         ModelXmlOutcome::BadStructure, "Некорректная структура файла 'model.xml'."},
    };
    for (const Case &c : cases) {
        const ModelXmlOutcome outcome = FillModelFromXml(c.file, true);
        EXPECT_EQ(outcome.status, c.status) << c.what;
        EXPECT_EQ(outcome.text(), QString::fromUtf8(c.text)) << c.what;
        EXPECT_NE(FindSignalByName(QStringLiteral("Ф-1\\A")), nullptr) << c.what;
    }
}

TEST_F(ModelTables, ElementWithoutKeyKeepsWhatWasFilledBeforeIt)
{
    QString keyless = signal(3, 1, QString(), QStringLiteral("C"));
    keyless.replace(QStringLiteral("GlobalNo=\"3\""), QString());
    const ModelXmlOutcome outcome = FillModelFromXml(
        modelFile(kConns + QStringLiteral("<Signals>") + signal(2, 1, QString(), QStringLiteral("B")) + keyless
                  + signal(4, 1, QString(), QStringLiteral("D")) + QStringLiteral("</Signals>")),
        false);
    EXPECT_EQ(outcome.status, ModelXmlOutcome::FillFailed);
    EXPECT_EQ(outcome.caption(), QStringLiteral("Ошибка при обработке XML"));
    EXPECT_EQ(outcome.text(), QStringLiteral("Некорректный файл 'model.xml'"));
    EXPECT_NE(FindSignalByGlobalNo(2), nullptr);
    EXPECT_EQ(FindSignalByGlobalNo(4), nullptr);
}

TEST_F(ModelTables, Windows1251FileIsReadAsDeclared)
{
    const QByteArray file = modelFile(kConns + QStringLiteral("<Signals>") + signal(9, 2, QStringLiteral("Защита"), QStringLiteral("Газовая"))
                                      + QStringLiteral("</Signals>"), "windows-1251");
    ASSERT_FALSE(file.contains("Газовая"));
    ASSERT_EQ(FillModelFromXml(file, false).status, ModelXmlOutcome::Loaded);
    EXPECT_NE(FindSignalByName(QStringLiteral("Т1\\Защита\\Газовая")), nullptr);
}
