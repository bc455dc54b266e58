// The demo's archive as the seed tool fills it, against the demo's alarms: every alarm a
// journal row shows finds its events ("Журнал событий") and its periodic state ("Щитовая
// ведомость") under the name the row asks the archive for.

#include "JournalsFixture.h"

#include "examples/archive-seed/Seed.h"
#include "journals/Alarms.h"
#include "platform/archive/ViewData.h"
#include "shell/ShellHelpers.h"

#include <QFile>
#include <QXmlStreamReader>

using namespace journalstest;

namespace {

// The descriptions of every alarm of the demo's address space.
QStringList demoAlarmDescriptions()
{
    QFile f(QStringLiteral(ULV_SOURCE_DIR "/examples/demo/opc-space.xml"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList descriptions;
    QXmlStreamReader xml(&f);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("alarm"))
            descriptions << xml.attributes().value(QLatin1String("description")).toString();
    }
    return descriptions;
}

} // namespace

TEST_F(ArchiveFixture, EveryDemoAlarmFindsItsEventsAndItsStateInTheSeededArchive)
{
    seed::Options options;
    options.dayStartMs = 1'780'012'800'000; // a UTC midnight
    options.logRows = 10;
    QString error;
    ASSERT_TRUE(seed::fillDemoDay(*storage->database(), options, &error)) << error.toStdString();

    const QStringList descriptions = demoAlarmDescriptions();
    ASSERT_GE(descriptions.size(), 20);
    for (const QString &description : descriptions) {
        // As a row of the journal names its alarm on the demo's type-1 server.
        const AlarmDescriptionParts p = SplitAlarmDescription(description, true);
        const QString name = QStringList{p.substation, p.connection, p.group, p.signal}.join(QLatin1Char('\\'));
        SCOPED_TRACE(name.toStdString());
        QString refusal;
        const QList<archive::Parameter> found =
            archive::groupParameters(*storage->database(), EscapeRegexName(name), &refusal);
        EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        bool events = false;
        bool periodic = false;
        for (const archive::Parameter &parameter : found) {
            events = events || (parameter.name == name && parameter.kind == 4);
            periodic = periodic || (parameter.name.startsWith(name + QLatin1Char('\\')) && parameter.period > 0);
        }
        EXPECT_TRUE(events);
        EXPECT_TRUE(periodic);
    }
}

// The seeded log is what has happened: a day filled while it runs ends its log at the moment of
// filling, so the row a workstation writes next is the newest one the log's grid reads; a day
// filled afterwards (no end, or an end past the day) spreads the log over the whole day.
TEST_F(ArchiveFixture, TheSeededLogEndsWhereItsDayIsFilled)
{
    const qint64 midnight = 1'780'012'800'000, hour = 3'600'000;
    struct Case {
        const char *name;
        qint64 logEnd;
        qint64 lastBefore; // every row before this
        qint64 lastAfter;  // the last row after this
    } cases[] = {
        {"filled at noon", midnight + 12 * hour, midnight + 12 * hour, midnight + 11 * hour},
        {"filled afterwards", 0, midnight + 24 * hour, midnight + 23 * hour},
        {"an end past the day", midnight + 30 * hour, midnight + 24 * hour, midnight + 23 * hour},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        seed::Options options;
        options.dayStartMs = midnight;
        options.logRows = 48;
        options.logEndMs = c.logEnd;
        QString error;
        ASSERT_TRUE(seed::fillDemoDay(*storage->database(), options, &error)) << error.toStdString();
        const QList<archive::LogRow> rows =
            archive::readLastCount(*storage->database(), 100, archive::compileLogFilter(QString()));
        ASSERT_EQ(rows.size(), 48);
        for (const archive::LogRow &r : rows)
            EXPECT_LT(r.timeMs, c.lastBefore);
        EXPECT_GT(rows.last().timeMs, c.lastAfter);
    }
}
