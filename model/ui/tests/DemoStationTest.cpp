// The demo is one substation: the server's model is examples/demo/model.xml, every alarm of
// its address space names a model signal that follows it, and every generalised signal's
// formula is made of model signals the display shows live.

#include "ModelUiFixture.h"

#include "model/ModelTables.h"
#include "model/ui/StationModelWiring.h"
#include "model/ui/frExprDisplay.h"
#include "model/ui/uSignalInfo.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

using namespace model;
using namespace modeltest;

namespace {

// Maps each signal's global number to its full name in the installed model; a std::map compares as
// a whole, so two snapshots are equal only when they hold the same numbers with the same names.
std::map<qint32, std::string> fullNames()
{
    std::map<qint32, std::string> names;
    for (const auto &[number, signal] : StationModel().signalList)
        names[number] = signal.FullName.toStdString();
    return names;
}

// One alarm of the address space; item is addressed as its folder's name, then "\List\", then the
// alarm's own name.
struct DemoAlarm {
    QString item; // e.g. "Тревога_по_элементам_телемеханики\List\11"
    QString description;
};

QList<DemoAlarm> demoAlarms()
{
    QFile file(demoSpace());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QList<DemoAlarm> alarms;
    // Name of the last opened "alarms" element, so each "alarm" below it gets that folder as its
    // prefix.
    QString branch;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("alarms"))
            branch = xml.attributes().value(QLatin1String("name")).toString();
        else if (xml.name() == QLatin1String("alarm"))
            alarms.append(
                {branch + QStringLiteral("\\List\\") + xml.attributes().value(QLatin1String("name")).toString(),
                 xml.attributes().value(QLatin1String("description")).toString()});
    }
    // EXPECT rather than ASSERT, since gtest ASSERT macros cannot be used in a function that
    // returns a value; a bad file yields a short list that the caller's size check catches.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return alarms;
}

// The alarm journal's reading of a description on a server of type 1: substation,
// connection, group, signal, class and an empty last part, each before a "\".
QString journalName(const QString &description)
{
    // Example: "Северная\Ф-1\Защита\МТЗ\класс\" splits into 6 parts. The name starts at parts[3]
    // "МТЗ", and parts 2, 1, 0 are prepended, giving "Северная\Ф-1\Защита\МТЗ". Blank parts are
    // skipped, and any other count gives an empty name.
    const QStringList parts = description.split(QLatin1Char('\\'));
    if (parts.size() != 6)
        return QString();
    QString name = parts[3];
    for (int i = 2; i >= 0; --i)
        if (!parts[i].trimmed().isEmpty())
            name = parts[i].trimmed() + QLatin1Char('\\') + name;
    return name;
}

// The operands of a formula: its numbers outside quoted constants.
QList<qint32> operands(QString formula)
{
    // Quoted constants go first so their digits are not taken as operands: "2 + 5 + '1000'" gives
    // {2, 5}. Digits joined to words still count, so "4и3" gives {4, 3}.
    formula.remove(QRegularExpression(QStringLiteral("'[^']*'|\"[^\"]*\"")));
    QList<qint32> numbers;
    for (const QRegularExpressionMatch &m : QRegularExpression(QStringLiteral("\\d+")).globalMatch(formula))
        numbers.append(m.captured().toInt());
    return numbers;
}

class DemoStation : public ServerTest {
protected:
    QVariant serverValue(const QString &item)
    {
        opcda::ItemValue v;
        if (opcda::failed(device->readValue(item, v)))
            return QVariant();
        // Strings stay strings and every other value becomes a double, so integer and boolean
        // values compare as numbers.
        return v.value.isString() ? QVariant(v.value.string()) : QVariant(v.value.toDouble());
    }
};

} // namespace

TEST_F(DemoStation, ModelFileIsWhatTheServerSendsAndEveryAlarmNamesASignalThatFollowsIt)
{
    QFile file(QStringLiteral(ULV_SOURCE_DIR "/examples/demo/model.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_EQ(FillModelFromXml(file.readAll(), true).status, ModelXmlOutcome::Loaded);
    const std::map<qint32, std::string> fromFile = fullNames();
    // Swapping in an empty table set clears the file's model, so the names read after
    // waitForModelLoad come from the server alone.
    ModelTableSet none;
    SwapModelTables(none);

    start(demoSpace());
    InstallStationModel();
    ASSERT_TRUE(waitForModelLoad());
    EXPECT_EQ(fullNames(), fromFile) << "model.xml and the server's Model_xml differ: run scripts/demo-model.py";

    const QList<DemoAlarm> alarms = demoAlarms();
    // A floor on the count keeps the loop below from passing with few or no alarms read.
    ASSERT_GE(alarms.size(), 40);
    for (const DemoAlarm &alarm : alarms) {
        const QString name = journalName(alarm.description);
        const stSignal *signal = FindSignalByName(name);
        ASSERT_TRUE(signal) << alarm.item.toStdString() << " " << alarm.description.toStdString();
        // The signal's own item, read by its global number, must hold the same value as the alarm
        // it follows.
        EXPECT_EQ(serverValue(QString::number(signal->GlobalNo)), serverValue(alarm.item)) << name.toStdString();
    }

    // A protection picks up: its model signal follows at once.
    const stSignal *mtz = FindSignalByName(QStringLiteral("Северная\\Ф-1\\Защита\\МТЗ"));
    ASSERT_TRUE(mtz);
    device->setValue(QStringLiteral("Тревога_по_элементам_телемеханики\\List\\11"), classlib::Variant::fromInt(1),
                     0xC0);
    // Read straight after setValue with no pumping, so the signal must follow within the same
    // call.
    EXPECT_EQ(serverValue(QString::number(mtz->GlobalNo)), QVariant(1.0));
}

TEST_F(DemoStation, GeneralisedSignalsUseLiveModelSignalsAndShowWhatDecides)
{
    start(demoSpace());
    InstallStationModel();
    ASSERT_TRUE(waitForModelLoad());
    TExprDisplay display;
    display.SetDisplayMode(1);
    int general = 0;
    for (const auto &[number, signal] : StationModel().signalList) {
        if (!signal.IsGeneral)
            continue;
        ++general;
        const QString n = QString::number(number);
        // The formula the server publishes under "<number>\Формула" must be the model's
        // GeneralExpr text.
        EXPECT_EQ(serverValue(n + QStringLiteral("\\Формула")), QVariant(signal.GeneralExpr)) << number;
        const QList<qint32> used = operands(signal.GeneralExpr);
        ASSERT_FALSE(used.isEmpty()) << number;
        display.SetExpression(n, signal.GeneralExpr, 1);
        // Four 300 ms server periods and then the frame's tick, as in the other display tests.
        for (int i = 0; i < 4; ++i)
            pump(300);
        display.RefreshTick();
        EXPECT_FALSE(display.flowPanel()->caption().startsWith(QStringLiteral("Неправильное выражение"))) << number;
        for (qint32 operand : used) {
            EXPECT_TRUE(FindSignalByGlobalNo(operand)) << number << " uses " << operand;
            const stNumsData *row = display.row(operand);
            ASSERT_TRUE(row) << number << " uses " << operand;
            // A bad row means the operand has no live value from the server.
            EXPECT_FALSE(row->bad) << number << " uses " << operand << ", which the server does not publish";
        }
    }
    EXPECT_GE(general, 7);

    // T1's oil overheats (its alarm picks up): the overload formula holds and that signal decides it.
    display.SetExpression(QStringLiteral("103"), FindSignalByGlobalNo(103)->GeneralExpr, 1);
    device->setValue(QStringLiteral("Тревога_по_элементам_телемеханики\\List\\22"), classlib::Variant::fromInt(1),
                     0xC0);
    for (int i = 0; i < 4; ++i)
        pump(300);
    display.RefreshTick();
    // Target word 1 means the formula holds, and only signal 41 is marked as deciding it.
    EXPECT_EQ(display.targetWord(), 1);
    EXPECT_EQ(display.decisive(), QSet<qint32>{41});
}
