/*
 * Fills one demo day into an archive through an ArchiveWriter, in transactions opened by begin and
 * ended by commit. The first transaction registers the log categories, a view group and every
 * parameter, keeping the ids that addParameter returns (-1 on failure), then writes measurements
 * and events against those ids. The operational-log rows follow in transactions of at most 10000
 * rows each. All random values come from a QRandomGenerator seeded with Options::randomSeed, so
 * equal options give equal data. A failed check returns false and, when error is non-null, copies
 * the writer's lastError into it.
 */
#include "Seed.h"

#include <QRandomGenerator>

#include <cmath>

namespace seed {

namespace {

// Milliseconds, matching the epoch-millisecond times in Options; a day holds 1440 minutes.
constexpr qint64 kMinute = 60'000;
constexpr qint64 kDay = 86'400'000;

// The log-row loop picks from these with bounded(6), bounded(3) and bounded(6), so each array must
// hold at least that many entries.
const char *const kFeeders[] = {"Ф-1", "Ф-2", "Ф-3", "Ф-4", "Ф-5", "Ф-6"};
const char *const kDispatchers[] = {"Иванов И.И.", "Петров П.П.", "Сидорова А.В."};
const char *const kActions[] = {"Отключение выключателя",         "Включение выключателя", "Срабатывание защиты",
                                "Неисправность цепей управления", "Квитирование сигнала",  "Вход пользователя"};

// The demo's alarms as its alarm journals name them: "substation\connection\group\signal" of
// their descriptions in examples/demo/opc-space.xml. A row's "Журнал событий" and "Щитовая
// ведомость" look the archive up by that name, so each has its events and, under
// "<name>\Состояние", its half-hourly state.
const char *const kAlarms[] = {
    "Северная\\Ф-1\\Защита\\Отключение от защит",
    "Северная\\Ф-2\\Защита\\Отключение от защит",
    "Северная\\Ф-3\\Защита\\Отключение от защит",
    "Северная\\Ф-4\\Защита\\Отключение от защит",
    "Северная\\Ф-5\\Защита\\Отключение от защит",
    "Северная\\Ф-6\\Защита\\Отключение от защит",
    "Северная\\Ф-1\\Защита\\МТЗ",
    "Северная\\Ф-1\\Защита\\Токовая отсечка",
    "Северная\\Ф-1\\Защита\\Замыкание на землю",
    "Северная\\Ф-1\\Защита\\Дуговая защита",
    "Северная\\Ф-1\\Защита\\АПВ сработало",
    "Северная\\Ф-1\\Защита\\УРОВ",
    "Северная\\Ф-1\\Защита\\Неисправность цепей управления",
    "Северная\\Ф-1\\Защита\\Пружина привода не заведена",
    "Северная\\Т1\\Защита\\Газовая защита",
    "Северная\\Т1\\Сигнализация\\Перегрев масла",
    "Северная\\Т2\\Защита\\Газовая защита",
    "Северная\\Т2\\Сигнализация\\Перегрев масла",
    "Северная\\1 СШ 10 кВ\\Обобщённый\\Потеря питания",
    "Северная\\2 СШ 10 кВ\\Обобщённый\\Потеря питания",
    "Северная\\Т1\\Обобщённый\\Перегрузка",
    "Северная\\Т2\\Обобщённый\\Перегрузка",
    "Северная\\Ф-1\\Обобщённый\\Блокировка ТУ Ф-1",
};

} // namespace

bool fillDemoDay(archive::ArchiveDatabase &db, const Options &o, QString *error)
{
    archive::ArchiveWriter w(db);
    QRandomGenerator random(o.randomSeed);
    // Lets each failing step end the function with one "return fail()".
    auto fail = [&] {
        if (error)
            *error = w.lastError();
        return false;
    };
    if (!w.begin())
        return fail();
    // Rows of the log later pick categories 1 to 7, so the categories are written first.
    for (const archive::LogCategoryInfo &c : archive::logCategories())
        if (!w.setCategory(c.code, c.caption))
            return fail();
    w.setViewGroup(QStringLiteral("Фидеры 10 кВ"), QStringLiteral("Северная\\10 кВ\\"));
    QList<qint64> currents;
    QList<qint64> breakers;
    // Each feeder adds one current and one breaker parameter, so index i of currents and of
    // breakers names the same feeder.
    for (const char *feeder : kFeeders) {
        const QString base = QStringLiteral("Северная\\10 кВ\\") + QString::fromUtf8(feeder);
        currents << w.addParameter({base + QStringLiteral("\\Ia"), QString::fromUtf8(feeder) + QStringLiteral(" Ia"),
                                    QStringLiteral("А"), 0, 2, 30});
        breakers << w.addParameter({base + QStringLiteral("\\Q"),
                                    QString::fromUtf8(feeder) + QStringLiteral(" выключатель"), QString(), 4, 0, 0,
                                    true});
    }
    const qint64 voltage = w.addParameter(
        {QStringLiteral("Северная\\110 кВ\\Шина\\U"), QStringLiteral("U шины 110 кВ"), QStringLiteral("кВ"), 0, 2, 1});
    const qint64 energy = w.addParameter({QStringLiteral("Северная\\10 кВ\\Ввод 1\\W"),
                                          QStringLiteral("Энергия ввода 1"), QStringLiteral("кВт*ч"), 1, 2, 30});
    const qint64 temperature = w.addParameter({QStringLiteral("Северная\\Т1\\Температура масла"),
                                               QStringLiteral("Т1 температура масла"), QStringLiteral("°C"), 2});
    // contains(-1) catches any failed addParameter at once, after all of them have been tried.
    if (currents.contains(-1) || breakers.contains(-1) || voltage < 0 || energy < 0 || temperature < 0)
        return fail();
    QList<qint64> alarmEvents;
    QList<qint64> alarmStates;
    for (const char *alarm : kAlarms) {
        const QString name = QString::fromUtf8(alarm);
        // The part after the last backslash, e.g. "Газовая защита" from
        // "Северная\Т1\Защита\Газовая защита", captions both of the alarm's parameters.
        const QString signal = name.section(QLatin1Char('\\'), -1);
        alarmEvents << w.addParameter({name, signal, QString(), 4, 0, 0});
        alarmStates << w.addParameter({name + QStringLiteral("\\Состояние"), signal, QString(), 0, 2, 30});
    }
    if (alarmEvents.contains(-1) || alarmStates.contains(-1))
        return fail();

    // Half-hour currents and energy, minute voltage, a temperature every 7 minutes.
    double counter = 120000;
    // 48 points, from the day's start up to but not including the next midnight.
    for (qint64 t = o.dayStartMs; t < o.dayStartMs + kDay; t += 30 * kMinute) {
        const double hour = double(t - o.dayStartMs) / 3'600'000.0;
        // Load swings from 0.2 to 1.0: at hour 0, sin(-π/2) gives 0.2; at hour 12, sin(π/2) gives
        // 1.0.
        const double load = 0.6 + 0.4 * std::sin((hour - 6) / 24.0 * 2 * M_PI);
        for (int i = 0; i < currents.size(); ++i)
            w.addMeasurement(currents.at(i), t, std::round((80 + 25 * i) * load * 10) / 10);
        // The counter only grows, by 170 to 850 per half hour, so the energy readings rise
        // monotonically from 120000.
        counter += 850 * load;
        w.addMeasurement(energy, t, std::round(counter));
    }
    for (qint64 t = o.dayStartMs; t < o.dayStartMs + kDay; t += kMinute)
        w.addMeasurement(voltage, t, 115 + random.bounded(200) / 100.0);
    for (qint64 t = o.dayStartMs; t < o.dayStartMs + kDay; t += 7 * kMinute)
        w.addMeasurement(temperature, t, 45 + random.bounded(100) / 10.0);
    // Each alarm comes and goes every quarter of an hour (the first one of them from the day's
    // start, the others a minute later each): ten minutes either side of any moment of the
    // day, which a row's "Журнал событий" shows, hold an event of every alarm.
    for (int a = 0; a < alarmEvents.size(); ++a) {
        int step = 0;
        // Alarm a starts a minutes after midnight (the 23rd at minute 22); even steps raise it
        // (value 1), odd steps clear it (value 0), so at minute a + 15 it returns to normal.
        for (qint64 t = o.dayStartMs + a * kMinute; t < o.dayStartMs + kDay; t += 15 * kMinute, ++step) {
            const bool raised = step % 2 == 0;
            if (w.addEvent(alarmEvents.at(a), t, raised ? QStringLiteral("Тревога") : QStringLiteral("Норма"),
                           raised ? 1 : 0) < 0)
                return fail();
        }
        for (qint64 t = o.dayStartMs; t < o.dayStartMs + kDay; t += 30 * kMinute) {
            // The half-hour index decides the state: 00:00 gives 1, 00:30 gives 0, 01:00 gives 1;
            // it is the same for every alarm.
            if (!w.addMeasurement(alarmStates.at(a), t, (t - o.dayStartMs) / (30 * kMinute) % 2 == 0 ? 1 : 0))
                return fail();
        }
    }
    // i % breakers.size() walks the six breakers twice; even i switches off (0), odd i on (1),
    // each at a random whole minute of the day.
    for (int i = 0; i < 12; ++i) {
        const qint64 t = o.dayStartMs + qint64(random.bounded(int(kDay / kMinute))) * kMinute;
        const bool off = i % 2 == 0;
        w.addEvent(breakers.at(i % breakers.size()), t, off ? QStringLiteral("Отключен") : QStringLiteral("Включен"),
                   off ? 0 : 1);
    }
    // Ends the transaction holding everything except the log rows.
    if (!w.commit())
        return fail();

    // The log in batches, so that large logs for measurements do not hold one huge transaction.
    const int batch = 10000;
    // logEndMs counts only when strictly inside the day; 0 or a time outside it gives the day's
    // end, so span is 24 h.
    const qint64 logEnd =
        o.logEndMs > o.dayStartMs && o.logEndMs < o.dayStartMs + kDay ? o.logEndMs : o.dayStartMs + kDay;
    const qint64 span = logEnd - o.dayStartMs;
    // done carries across batches: 240 rows take one transaction, 25000 rows take three (10000,
    // 10000, 5000).
    for (int done = 0; done < o.logRows;) {
        if (!w.begin())
            return fail();
        for (int n = 0; n < batch && done < o.logRows; ++n, ++done) {
            archive::LogRow r;
            // Multiplying before dividing in qint64 keeps the spacing exact: 240 rows over 24 h
            // fall every 6 minutes.
            r.timeMs = o.dayStartMs + qint64(done) * span / std::max(1, o.logRows);
            // Categories 1 to 7; those from kCategoryAlarm upward get kind 1.
            r.category = 1 + int(random.bounded(7));
            r.kind = r.category >= archive::kCategoryAlarm ? 1 : 0;
            const char *feeder = kFeeders[random.bounded(6)];
            r.action = QString::fromUtf8(kActions[random.bounded(6)]);
            r.object = QStringLiteral("Северная\\10 кВ\\") + QString::fromUtf8(feeder);
            r.disp = QString::fromUtf8(kDispatchers[random.bounded(3)]);
            r.opcName = r.object + QStringLiteral("\\Q");
            // Older events are mostly acknowledged, the last hour's mostly not.
            if (r.timeMs < logEnd - 3'600'000 && random.bounded(4) != 0) {
                r.kvit = true;
                r.kvitDisp = r.disp;
                r.kvitTimeMs = r.timeMs + qint64(random.bounded(600)) * 1000;
            }
            if (w.addLogEntry(r) < 0)
                return fail();
        }
        if (!w.commit())
            return fail();
    }
    return true;
}

} // namespace seed
