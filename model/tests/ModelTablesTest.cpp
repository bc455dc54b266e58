// The model tables: exact lookups, the fill from model.xml with its full names, and the
// faults of a file that keep the tables as they were.

#include "model/ModelTables.h"
#include "platform/classlib/Services.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace model;

namespace {

// Wraps a body in the SSAsutp root under an XML declaration naming the encoding, then encodes the
// text in that same encoding. The resulting bytes therefore match what the declaration claims,
// which the Windows-1251 test relies on.
QByteArray modelFile(const QString &body, const char *encoding = "UTF-8")
{
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n<SSAsutp Name=\"ПС\">%2</SSAsutp>\n")
                             .arg(QLatin1String(encoding), body);
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

// Builds one Signal element with all 22 attributes the reader asks for set to fixed valid values;
// extra is inserted verbatim. Tests edit the returned string with replace to break or drop single
// attributes.
QString signal(int number, int conn, const QString &group, const QString &name, const QString &extra = QString())
{
    return QStringLiteral(
               "<Signal GlobalNo=\"%1\" ConnID=\"%2\" SubGroup=\"%3\" Name=\"%4\" ShortName=\"s\" Apts=\"false\""
               " TUExists=\"true\" Units=\"\" DicId=\"0\" Type=\"1\" AlarmClass=\"2\" AlarmType=\"3\""
               " BlockTUOn=\"\" BlockTUOff=\"\" IsGeneral=\"false\" GeneralExpr=\"\" DeviceChannelName=\"\""
               " ExprType=\"0\" IsRetr=\"false\" UnitNum=\"1\" DeviceNum=\"7\" IsDP=\"true\" %5/>")
        .arg(number)
        .arg(conn)
        .arg(group, name, extra);
}

// Two connections: ID 1 has a substation and ID 2 has an empty one, so full names can be checked
// with and without the substation prefix.
const QString kConns = QStringLiteral("<Connections><Conn ID=\"1\" Subst=\"Северная\" DispName=\"Ф-1\" U=\"10\"/>"
                                      "<Conn ID=\"2\" Subst=\"\" DispName=\"Т1\" U=\"110\"/></Connections>");

// Every test starts with the empty tables of a fresh services object.
class ModelTables : public ::testing::Test {};

} // namespace

// Keys cover zero, a negative, an ordinary number and the qint32 maximum; none may be found before
// any fill, and neither may an empty name.
TEST_F(ModelTables, EmptyTablesAnswerNullForEveryKey)
{
    for (const qint32 key : {0, 1, -1, 49999, std::numeric_limits<qint32>::max()}) {
        EXPECT_EQ(FindSignalByGlobalNo(key), nullptr);
        EXPECT_EQ(FindConnectionById(key), nullptr);
    }
    EXPECT_EQ(FindSignalByName(QString()), nullptr);
    EXPECT_EQ(FindSignalByName(QStringLiteral("Ф-1\\Q")), nullptr);
}

// Signal 5 sits under connection 1 with a subgroup, signal 6 under connection 2, whose substation
// is empty, and signal 7 under ConnID 9, which no connection has. The same bytes are filled twice,
// first without and then with the type-1 flag. Only signal 5 gains the substation prefix,
// Северная\Ф-1\Защита\МТЗ against Ф-1\Защита\МТЗ. An empty SubGroup adds no segment, as in
// Т1\Газовая.
TEST_F(ModelTables, FillBuildsFullNamesWithAndWithoutSubstation)
{
    const QByteArray file =
        modelFile(kConns + QStringLiteral("<Signals>") + signal(5, 1, QStringLiteral("Защита"), QStringLiteral("МТЗ")) +
                  signal(6, 2, QString(), QStringLiteral("Газовая")) + signal(7, 9, QString(), QStringLiteral("Сам")) +
                  QStringLiteral("</Signals>"));
    struct Case {
        bool typeOne;
        const char *name5;
        const char *name6;
    };
    for (const Case c :
         {Case{false, "Ф-1\\Защита\\МТЗ", "Т1\\Газовая"}, Case{true, "Северная\\Ф-1\\Защита\\МТЗ", "Т1\\Газовая"}}) {
        // The second pass fills over the tables the first pass left, so its names must come from
        // the new flag alone.
        const ModelXmlOutcome outcome = FillModelFromXml(file, c.typeOne);
        ASSERT_EQ(outcome.status, ModelXmlOutcome::Loaded);
        EXPECT_TRUE(outcome.text().isEmpty()) << outcome.text().toStdString();
        const stSignal *s5 = FindSignalByGlobalNo(5);
        ASSERT_NE(s5, nullptr);
        EXPECT_EQ(s5->FullName, QString::fromUtf8(c.name5));
        EXPECT_EQ(FindSignalByName(QString::fromUtf8(c.name5)), s5);
        // The signal points at the connection record held in the tables, so the two pointers
        // compare equal.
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
    // Connection fields are kept as text: U reads back as the string "110".
    EXPECT_EQ(FindConnectionById(2)->U, QStringLiteral("110"));
}

// Two elements share GlobalNo 5. The later one wins, the earlier name no longer resolves, and both
// the signal list and the name index hold a single entry, so a replaced record leaves no stale
// name key.
TEST_F(ModelTables, LaterSignalWithSameNumberReplacesTheRecordAndItsNameKey)
{
    const QByteArray file =
        modelFile(kConns + QStringLiteral("<Signals>") + signal(5, 1, QString(), QStringLiteral("Старое")) +
                  signal(5, 1, QString(), QStringLiteral("Новое")) + QStringLiteral("</Signals>"));
    ASSERT_EQ(FillModelFromXml(file, false).status, ModelXmlOutcome::Loaded);
    EXPECT_EQ(FindSignalByName(QStringLiteral("Ф-1\\Старое")), nullptr);
    EXPECT_EQ(FindSignalByName(QStringLiteral("Ф-1\\Новое")), FindSignalByGlobalNo(5));
    EXPECT_EQ(StationModel().signalList.size(), 1u);
    EXPECT_EQ(StationModel().names.size(), 1u);
}

// Signal 8 gets a non-numeric AlarmClass and loses IsDP, and its connection lacks Subst. The load
// still succeeds. Each bad field is named once in badFields, the connection's before the signal's,
// and the text gives one line per field. Bad fields keep their defaults (0, false), while intact
// ones such as AlarmType are still read.
TEST_F(ModelTables, BadAttributesGiveOneSummaryAndKeepDefaults)
{
    QString broken = signal(8, 1, QString(), QStringLiteral("X"));
    broken.replace(QStringLiteral("AlarmClass=\"2\""), QStringLiteral("AlarmClass=\"два\""));
    broken.replace(QStringLiteral("IsDP=\"true\""), QString());
    const ModelXmlOutcome outcome = FillModelFromXml(
        modelFile(QStringLiteral("<Connections><Conn ID=\"1\" DispName=\"Ф-1\" U=\"10\"/></Connections><Signals>") +
                  broken + QStringLiteral("</Signals>")),
        false);
    EXPECT_EQ(outcome.status, ModelXmlOutcome::Loaded);
    EXPECT_EQ(outcome.badFields,
              (QStringList{QStringLiteral("(AnsiString)xmlDispDevice->Subst"), QStringLiteral("xmlSignal->AlarmClass"),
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

// A good load first leaves Ф-1\A in the tables; every faulty file after it must fail without
// disturbing that.
TEST_F(ModelTables, FaultyFilesLeaveTablesAsTheyWere)
{
    ASSERT_EQ(FillModelFromXml(modelFile(kConns + QStringLiteral("<Signals>") +
                                         signal(1, 1, QString(), QStringLiteral("A")) + QStringLiteral("</Signals>")),
                               false)
                  .status,
              ModelXmlOutcome::Loaded);
    struct Case {
        const char *what;
        QByteArray file;
        ModelXmlOutcome::Status status;
        const char *text;
    };
    // An empty buffer or a different root element counts as not opened. A truncated file, an
    // entity declaration in a DOCTYPE, or an encoding the reader does not know is a structure
    // fault.
    const Case cases[] = {
        {"empty", QByteArray(), ModelXmlOutcome::NotOpened, "Не удалось открыть файл 'model.xml'"},
        {"other root", QByteArray("<?xml version=\"1.0\"?><Model/>"), ModelXmlOutcome::NotOpened,
         "Не удалось открыть файл 'model.xml'"},
        {"cut off", modelFile(kConns).left(60), ModelXmlOutcome::BadStructure,
         "Некорректная структура файла 'model.xml'."},
        {"entity declaration",
         QByteArray("<?xml version=\"1.0\"?><!DOCTYPE SSAsutp [<!ENTITY a \"aaaaaaaaaa\">]><SSAsutp Name=\"&a;\"/>"),
         ModelXmlOutcome::BadStructure, "Некорректная структура файла 'model.xml'."},
        {"unknown encoding", QByteArray("<?xml version=\"1.0\" encoding=\"x-nothing\"?><SSAsutp/>"),
         ModelXmlOutcome::BadStructure, "Некорректная структура файла 'model.xml'."},
    };
    for (const Case &c : cases) {
        // The type-1 flag is set here though the kept name has no substation; since faulty fills
        // change nothing, the name stays as the earlier flagless load built it.
        const ModelXmlOutcome outcome = FillModelFromXml(c.file, true);
        EXPECT_EQ(outcome.status, c.status) << c.what;
        EXPECT_EQ(outcome.text(), QString::fromUtf8(c.text)) << c.what;
        EXPECT_NE(FindSignalByName(QStringLiteral("Ф-1\\A")), nullptr) << c.what;
    }
}

// Signal 3 loses its GlobalNo. The fill reports FillFailed, and the tables keep signal 2, read
// before the fault, but not signal 4, which comes after it. So, unlike structure faults, this
// fault does not leave the tables as they were.
TEST_F(ModelTables, ElementWithoutKeyKeepsWhatWasFilledBeforeIt)
{
    QString keyless = signal(3, 1, QString(), QStringLiteral("C"));
    keyless.replace(QStringLiteral("GlobalNo=\"3\""), QString());
    const ModelXmlOutcome outcome = FillModelFromXml(
        modelFile(kConns + QStringLiteral("<Signals>") + signal(2, 1, QString(), QStringLiteral("B")) + keyless +
                  signal(4, 1, QString(), QStringLiteral("D")) + QStringLiteral("</Signals>")),
        false);
    EXPECT_EQ(outcome.status, ModelXmlOutcome::FillFailed);
    EXPECT_EQ(outcome.caption(), QStringLiteral("Ошибка при обработке XML"));
    EXPECT_EQ(outcome.text(), QStringLiteral("Некорректный файл 'model.xml'"));
    EXPECT_NE(FindSignalByGlobalNo(2), nullptr);
    EXPECT_EQ(FindSignalByGlobalNo(4), nullptr);
}

// The file is encoded in Windows-1251, so the UTF-8 bytes of the name are absent from it, as the
// first assertion checks. Finding the name after the fill shows the reader decoded by the declared
// encoding.
TEST_F(ModelTables, Windows1251FileIsReadAsDeclared)
{
    const QByteArray file =
        modelFile(kConns + QStringLiteral("<Signals>") +
                      signal(9, 2, QStringLiteral("Защита"), QStringLiteral("Газовая")) + QStringLiteral("</Signals>"),
                  "windows-1251");
    ASSERT_FALSE(file.contains("Газовая"));
    ASSERT_EQ(FillModelFromXml(file, false).status, ModelXmlOutcome::Loaded);
    EXPECT_NE(FindSignalByName(QStringLiteral("Т1\\Защита\\Газовая")), nullptr);
}

// Missing attributes of many signals give one summary: each field named once, every
// occurrence counted, not one line (or one list entry) per signal.
TEST_F(ModelTables, ManySignalsWithMissingFieldsGiveOneSummary)
{
    // A thousand signals, each carrying only GlobalNo, ConnID and Name.
    QString body = kConns + QStringLiteral("<Signals>");
    for (int i = 1; i <= 1000; ++i)
        body += QStringLiteral("<Signal GlobalNo=\"%1\" ConnID=\"1\" Name=\"С%1\"/>").arg(i);
    const ModelXmlOutcome outcome = FillModelFromXml(modelFile(body + QStringLiteral("</Signals>")), false);
    ASSERT_EQ(outcome.status, ModelXmlOutcome::Loaded);
    EXPECT_EQ(StationModel().signalList.size(), 1000u);
    // Each of the 19 missing fields is listed once, beginning with SubGroup, while badFieldCount
    // counts every occurrence: 19 × 1000 = 19000.
    EXPECT_EQ(outcome.badFields.size(), 19) << "the 22 fields but GlobalNo, ConnID and Name";
    EXPECT_EQ(outcome.badFields.first(), QStringLiteral("xmlSignal->SubGroup"));
    EXPECT_EQ(outcome.badFieldCount, 19 * 1000);
    // The text stops at 11 lines: ten field lines, then one line with the rest of the occurrences,
    // 19000 − 10 = 18990.
    const QStringList lines = outcome.text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines.last(), QStringLiteral("... и ещё %1").arg(19 * 1000 - 10));
}

// A file past a limit is refused whole before it costs more than one within them; the
// tables stay as they were.
TEST_F(ModelTables, FilesPastTheLimitsAreRefusedAndTheTablesKept)
{
    // Baseline load; refused files must leave exactly this one signal behind.
    ASSERT_EQ(FillModelFromXml(modelFile(kConns + QStringLiteral("<Signals>") +
                                         signal(1, 1, QString(), QStringLiteral("A")) + QStringLiteral("</Signals>")),
                               false)
                  .status,
              ModelXmlOutcome::Loaded);
    // Tiny element limits keep the files that go one element past them small.
    ModelXmlLimits small;
    small.signalElements = 3;
    small.connectionElements = 2;
    const auto signalsOf = [](int n) {
        QString list;
        for (int i = 0; i < n; ++i)
            list += signal(100 + i, 1, QString(), QStringLiteral("S%1").arg(i));
        return kConns + QStringLiteral("<Signals>") + list + QStringLiteral("</Signals>");
    };
    // Builds a Signal with GlobalNo, ConnID and n more attributes, n + 2 in all. So n =
    // attributesPerElement − 2 is exactly at the limit, and one more goes past it.
    const auto attributes = [](int n) {
        QByteArray tag = "<?xml version=\"1.0\"?><SSAsutp><Signals><Signal GlobalNo=\"5\" ConnID=\"1\"";
        for (int i = 0; i < n; ++i)
            tag += " a" + QByteArray::number(i) + "=\"=\""; // an '=' inside a value is not an attribute
        return tag + "/></Signals></SSAsutp>";
    };
    // 300 nested x elements under the root, past the nesting depth of 256 that the refusal text
    // names.
    QByteArray deep = "<?xml version=\"1.0\"?><SSAsutp>";
    deep += QByteArray("<x>").repeated(300) + QByteArray("</x>").repeated(300) + "</SSAsutp>";
    struct Case {
        const char *what;
        QByteArray file;
        // Held by reference; both small and defaults outlive the array.
        const ModelXmlLimits &limits;
        bool refused;
        const char *text;
    };
    const ModelXmlLimits defaults;
    const Case cases[] = {
        {"signals at the limit", modelFile(signalsOf(3)), small, false, ""},
        {"one signal more", modelFile(signalsOf(4)), small, true, "Файл 'model.xml' не загружен: сигналов больше 3."},
        {"one connection more",
         modelFile(kConns +
                   QStringLiteral("<Connections><Conn ID=\"3\" Subst=\"\" DispName=\"\" U=\"\"/></Connections>")),
         small, true, "Файл 'model.xml' не загружен: присоединений больше 2."},
        {"attributes at the limit", attributes(defaults.attributesPerElement - 2), defaults, false, ""},
        {"one attribute more", attributes(defaults.attributesPerElement - 1), defaults, true,
         "Файл 'model.xml' не загружен: в элементе больше 64 атрибутов."},
        // The XML reader would compare these pairwise for minutes; they are counted first.
        {"80,000 attributes", attributes(80'000), defaults, true,
         "Файл 'model.xml' не загружен: в элементе больше 64 атрибутов."},
        {"nesting", deep, defaults, true, "Файл 'model.xml' не загружен: вложенность элементов больше 256."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ModelXmlOutcome outcome = FillModelFromXml(c.file, false, c.limits);
        // A file within the limits need not load, only not be refused as too large. The baseline
        // is then reloaded, since a successful fill replaced it and later cases look for Ф-1\A.
        if (!c.refused) {
            EXPECT_NE(outcome.status, ModelXmlOutcome::TooLarge) << outcome.text().toStdString();
            ASSERT_EQ(
                FillModelFromXml(modelFile(kConns + QStringLiteral("<Signals>") +
                                           signal(1, 1, QString(), QStringLiteral("A")) + QStringLiteral("</Signals>")),
                                 false)
                    .status,
                ModelXmlOutcome::Loaded);
            continue;
        }
        // A refusal has its own status and caption, and its text names the limit that was passed
        // with that limit's number.
        EXPECT_EQ(outcome.status, ModelXmlOutcome::TooLarge);
        EXPECT_EQ(outcome.caption(), QStringLiteral("Ошибка при загрузке XML"));
        EXPECT_EQ(outcome.text(), QString::fromUtf8(c.text));
        EXPECT_NE(FindSignalByName(QStringLiteral("Ф-1\\A")), nullptr);
        EXPECT_EQ(StationModel().signalList.size(), 1u);
    }
}

// Texts past their bound are cut (never half a surrogate pair) and said so once for the
// file, so that a connection's long name is not multiplied into every signal's full name.
TEST_F(ModelTables, LongTextsAreCutAndSummedUpOnce)
{
    const ModelXmlLimits limits;
    const QString longName(200'000, QLatin1Char('L'));
    // A pair that would be split by the bound is left out whole.
    const QString pairAtTheBound = QString(limits.textLength - 1, QLatin1Char('a')) + QStringLiteral("\U0001F600b");
    QString body = QStringLiteral("<Connections><Conn ID=\"1\" Subst=\"С\" DispName=\"%1\" U=\"10\"/></Connections>"
                                  "<Signals>")
                       .arg(longName);
    // Fifty signals, each with that subgroup and a formula one character past formulaLength.
    for (int i = 1; i <= 50; ++i) {
        QString s = signal(i, 1, pairAtTheBound, QStringLiteral("S%1").arg(i));
        s.replace(QStringLiteral("GeneralExpr=\"\""),
                  QStringLiteral("GeneralExpr=\"%1\"").arg(QString(limits.formulaLength + 1, QLatin1Char('1'))));
        body += s;
    }
    const ModelXmlOutcome outcome = FillModelFromXml(modelFile(body + QStringLiteral("</Signals>")), true);
    ASSERT_EQ(outcome.status, ModelXmlOutcome::Loaded);
    EXPECT_EQ(outcome.cutFields,
              (QStringList{QStringLiteral("(AnsiString)xmlDispDevice->DispName"), QStringLiteral("xmlSignal->SubGroup"),
                           QStringLiteral("xmlSignal->GeneralExpr")}));
    // The connection name is cut once, and each of the 50 signals cuts two fields: 1 + 2 × 50 =
    // 101, the number the text reports.
    EXPECT_EQ(outcome.cutCount, 1 + 2 * 50);
    EXPECT_EQ(outcome.caption(), QStringLiteral("Ошибка при получении значения"));
    EXPECT_EQ(outcome.text(),
              QStringLiteral("Обрезано длинных значений: 101 (текст до 512 символов, формула до 16384): "
                             "(AnsiString)xmlDispDevice->DispName, xmlSignal->SubGroup, "
                             "xmlSignal->GeneralExpr"));
    // A plain text is cut to exactly textLength characters.
    EXPECT_EQ(FindConnectionById(1)->DispName, QString(limits.textLength, QLatin1Char('L')));
    const stSignal *s = FindSignalByGlobalNo(7);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->SubGroup, QString(limits.textLength - 1, QLatin1Char('a')));
    EXPECT_EQ(s->GeneralExpr.size(), limits.formulaLength);
    // The full name is built from the already-cut parts, so its length stays bounded. With the
    // type-1 flag it is the substation, the 512-letter connection name, the 511-letter subgroup,
    // then S7, joined by backslashes.
    const QString fullName = QStringLiteral("С\\") + FindConnectionById(1)->DispName + QLatin1Char('\\') + s->SubGroup +
                             QStringLiteral("\\S7");
    EXPECT_EQ(s->FullName, fullName);
    EXPECT_EQ(FindSignalByName(fullName), s);
}

// The tables are bounded in memory as a whole: a file whose full names would take them past
// the budget is refused before they are built, and the tables stay as they were.
TEST_F(ModelTables, TablesPastTheMemoryBudgetAreRefusedAndTheTablesKept)
{
    ASSERT_EQ(FillModelFromXml(modelFile(kConns + QStringLiteral("<Signals>") +
                                         signal(1, 1, QString(), QStringLiteral("A")) + QStringLiteral("</Signals>")),
                               false)
                  .status,
              ModelXmlOutcome::Loaded);
    // A budget of 2^20 bytes, which the refusal text reports as 1 МБ.
    ModelXmlLimits budget;
    budget.tableBytes = qint64(1) << 20;
    // 2,000 signals under one connection of 500 characters: small records, 2 MB of full names.
    const auto manyUnder = [](int nameLength, int count) {
        QString body = QStringLiteral("<Connections><Conn ID=\"1\" Subst=\"\" DispName=\"%1\" U=\"\"/></Connections>"
                                      "<Signals>")
                           .arg(QString(nameLength, QLatin1Char('N')));
        for (int i = 1; i <= count; ++i)
            body += QStringLiteral("<Signal GlobalNo=\"%1\" ConnID=\"1\" Name=\"%1\"/>").arg(i);
        return modelFile(body + QStringLiteral("</Signals>"));
    };
    struct Case {
        const char *what;
        QByteArray file;
        bool refused;
    };
    // At 500 characters over 2,000 signals the full names alone pass the budget. 20,000 signals
    // under a one-letter name keep the names short, yet their records pass it. 1,000 under a
    // ten-letter name fit.
    const Case cases[] = {
        {"full names past the budget", manyUnder(500, 2000), true},
        {"records past the budget", manyUnder(1, 20'000), true},
        {"within the budget", manyUnder(10, 1000), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh set for each case. A refusal must leave it empty, and it is then reused with the
        // default budget, under which the same file loads.
        ModelTableSet tables;
        const ModelXmlOutcome outcome = ParseModelXml(c.file, false, tables, budget);
        if (!c.refused) {
            EXPECT_EQ(outcome.status, ModelXmlOutcome::Loaded) << outcome.text().toStdString();
            EXPECT_EQ(tables.names.size(), 1000u);
            continue;
        }
        EXPECT_EQ(outcome.status, ModelXmlOutcome::TooLarge);
        EXPECT_EQ(outcome.text(),
                  QStringLiteral("Файл 'model.xml' не загружен: таблицам модели нужно больше 1 МБ памяти."));
        EXPECT_TRUE(tables.signalList.empty());
        EXPECT_TRUE(tables.names.empty());
        // The same file with the default budget loads.
        EXPECT_EQ(ParseModelXml(c.file, false, tables).status, ModelXmlOutcome::Loaded);
    }
    // FillModelFromXml takes the same budget and refuses too, leaving the station tables with the
    // baseline signal.
    EXPECT_EQ(FillModelFromXml(manyUnder(500, 2000), false, budget).status, ModelXmlOutcome::TooLarge);
    EXPECT_NE(FindSignalByName(QStringLiteral("Ф-1\\A")), nullptr);

    // The records are counted as they are read: reading stops at the budget, so a file past it
    // is refused as too large before its damaged end is ever reached.
    QString conns = QStringLiteral("<Connections>");
    // 8,000 connections, each with a 60-character Subst and DispName, enough to pass the budget
    // while reading is still among the connections.
    for (int i = 1; i <= 8000; ++i)
        conns += QStringLiteral("<Conn ID=\"%1\" Subst=\"%2\" DispName=\"%2\" U=\"\"/>")
                     .arg(i)
                     .arg(QString(60, QLatin1Char('C')));
    const struct {
        const char *what;
        QByteArray whole;
    } cut[] = {{"connections past the budget", modelFile(conns + QStringLiteral("</Connections>"))},
               {"signals past the budget", manyUnder(1, 20'000)}};
    for (const auto &c : cut) {
        SCOPED_TRACE(c.what);
        ModelTableSet tables;
        ASSERT_EQ(ParseModelXml(c.whole, false, tables, budget).status, ModelXmlOutcome::TooLarge);
        // Dropping the last 40 bytes damages the end. Without a budget the reader reaches the
        // damage and reports a structure fault; with the budget the refusal comes first.
        const QByteArray damaged = c.whole.left(c.whole.size() - 40);
        EXPECT_EQ(ParseModelXml(damaged, false, tables).status, ModelXmlOutcome::BadStructure);
        EXPECT_EQ(ParseModelXml(damaged, false, tables, budget).status, ModelXmlOutcome::TooLarge);
    }
    // ParseModelXml never touched the station tables, which still hold the baseline's single
    // signal.
    EXPECT_EQ(StationModel().signalList.size(), 1u);
}

// The file of the field report: one connection named with 200,000 characters above 100,000
// signals. Its full names once took gigabytes; cut, they stay within the budget.
TEST_F(ModelTables, OneLongConnectionNameAboveTheMostSignalsLoadsWithinTheBudget)
{
    const ModelXmlLimits limits;
    QString body = QStringLiteral("<Connections><Conn ID=\"1\" Subst=\"\" DispName=\"%1\" U=\"\"/></Connections>"
                                  "<Signals>")
                       .arg(QString(200'000, QLatin1Char('N')));
    // Signals up to the default element limit, each named by its own number.
    for (qint64 i = 1; i <= limits.signalElements; ++i)
        body += QStringLiteral("<Signal GlobalNo=\"%1\" ConnID=\"1\" Name=\"%1\"/>").arg(i);
    ModelTableSet tables;
    const ModelXmlOutcome outcome = ParseModelXml(modelFile(body + QStringLiteral("</Signals>")), false, tables);
    ASSERT_EQ(outcome.status, ModelXmlOutcome::Loaded) << outcome.text().toStdString();
    EXPECT_EQ(outcome.cutFields, QStringList{QStringLiteral("(AnsiString)xmlDispDevice->DispName")});
    EXPECT_EQ(tables.names.size(), size_t(limits.signalElements));
    // Signal 5's full name is the cut connection name of textLength characters, a backslash, and
    // the one-character name "5", hence textLength + 2.
    EXPECT_EQ(tables.signalList.at(5).FullName.size(), limits.textLength + 2);
}

// The parse builds tables of its own and leaves the station model's alone, so it can run
// away from the GUI thread; connections listed after the signals are still found.
TEST_F(ModelTables, ParseFillsItsOwnTablesOnly)
{
    // Signals precede Connections in this file, yet signal 5's ConnID 2 must still resolve.
    const QByteArray file = modelFile(QStringLiteral("<Signals>") + signal(5, 2, QString(), QStringLiteral("Газовая")) +
                                      QStringLiteral("</Signals>") + kConns);
    ModelTableSet tables;
    const ModelXmlOutcome outcome = ParseModelXml(file, false, tables);
    ASSERT_EQ(outcome.status, ModelXmlOutcome::Loaded);
    EXPECT_TRUE(StationModel().signalList.empty());
    ASSERT_EQ(tables.signalList.size(), 1u);
    // Links point into the set's own containers: the signal's Connection is the address of
    // connections.at(2), and the name key maps to the signal record itself.
    EXPECT_EQ(tables.signalList.at(5).Connection, &tables.connections.at(2));
    EXPECT_EQ(tables.names.at(QStringLiteral("Т1\\Газовая")), &tables.signalList.at(5));
    // After the swap the local set holds the station's former empty tables. The lookups resolve
    // the parsed records, whose links still agree with each other.
    SwapModelTables(tables);
    EXPECT_TRUE(tables.signalList.empty());
    EXPECT_EQ(FindSignalByName(QStringLiteral("Т1\\Газовая")), FindSignalByGlobalNo(5));
    EXPECT_EQ(FindSignalByGlobalNo(5)->Connection, FindConnectionById(2));
}

// What was read from one project is gone when it closes; the next starts from nothing.
TEST_F(ModelTables, ClosingTheProjectEmptiesTheTables)
{
    // Opening a project, filling, then closing it must leave every lookup and the name index
    // empty.
    classlib::Services &services = classlib::services();
    services.openProject();
    ASSERT_EQ(FillModelFromXml(modelFile(kConns + QStringLiteral("<Signals>") +
                                         signal(5, 1, QString(), QStringLiteral("A")) + QStringLiteral("</Signals>")),
                               false)
                  .status,
              ModelXmlOutcome::Loaded);
    ASSERT_NE(FindSignalByGlobalNo(5), nullptr);
    services.closeProject();
    EXPECT_EQ(FindSignalByGlobalNo(5), nullptr);
    EXPECT_EQ(FindConnectionById(1), nullptr);
    EXPECT_TRUE(StationModel().names.empty());
}
