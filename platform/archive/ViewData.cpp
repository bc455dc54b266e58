/*
 * Builds the archive view's tables, period choices and trend series by reading the parameter,
 * measurement and event tables through prepared statements and turning each value into display
 * text. groupParameters reads every parameter in name order and keeps those a GroupFilter accepts;
 * the table and trend functions take the selection's own parameter list when it has one, else call
 * groupParameters, then read each parameter's samples within [beginMs, endMs]. A failed statement
 * or fetch is reported through the database and gives that reading an empty result rather than a
 * partial one.
 */
#include "ViewData.h"

#include "ArchiveLog.h"

#include <QLocale>
#include <QMap>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace archive {

namespace {

// One measurement row: stored time in ms, value and quality code.
struct Sample {
    qint64 ms;
    double value;
    int quality;
};

// Reads one parameter's measurements with time in the closed range [beginMs, endMs], oldest first;
// a closed database or a failed statement gives an empty list.
QList<Sample> samples(ArchiveDatabase &db, qint64 paramId, qint64 beginMs, qint64 endMs)
{
    QList<Sample> out;
    if (!db.isOpen())
        return out;
    QSqlQuery q(db.db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT time_ms, value, quality FROM measurement WHERE param_id = ? AND time_ms >= ? "
                             "AND time_ms <= ? ORDER BY time_ms"));
    q.addBindValue(paramId);
    q.addBindValue(beginMs);
    q.addBindValue(endMs);
    if (!q.exec()) {
        db.reportFailure(q.lastError(), QStringLiteral("Reading measurements"));
        return out;
    }
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toDouble(), q.value(2).toInt()});
    // next() returning false means either the end of the rows or an error, so this check keeps a
    // fetch broken midway from passing as a shorter list.
    if (db.fetchFailed(q, QStringLiteral("Reading measurements")))
        out.clear();
    return out;
}

// Caption, or the name when there is no caption, then ", units" when units are set: caption
// "Давление" with units "МПа" gives "Давление, МПа".
QString header(const Parameter &p)
{
    QString h = p.caption.isEmpty() ? p.name : p.caption;
    if (!p.units.isEmpty())
        h += QStringLiteral(", ") + p.units;
    return h;
}

} // namespace

// The kind is chosen in a fixed order: the two special names, then a stored pattern (which wins
// over the "^" and "\*" forms of the name and is taken as a plain prefix), then "^" for a regular
// expression, a trailing "\*" for a prefix, else one exact name.
GroupFilter::GroupFilter(const QString &group, const QString &storedPattern)
{
    if (group.isEmpty() || group == kAllParameters) {
        m_kind = Kind::All;
    } else if (group == kEquipmentGroup) {
        m_kind = Kind::Equipment;
    } else if (!storedPattern.isEmpty()) {
        m_kind = Kind::Prefix;
        m_text = storedPattern;
    } else if (group.startsWith(QLatin1Char('^'))) {
        m_kind = Kind::Pattern;
        // The step limit goes in front of the pattern, where the group's own text (which
        // starts with "^") cannot raise it again.
        const QString limit = QStringLiteral("(*LIMIT_MATCH=%1)").arg(kMaxGroupMatchSteps);
        m_re = QRegularExpression(limit + group, QRegularExpression::CaseInsensitiveOption);
        m_text = group;
        // Where it goes wrong, counted in the group's own text (the library's words are
        // English and stay in its reason).
        if (!m_re.isValid())
            m_refusal = QStringLiteral("Неверное регулярное выражение группы параметров \"%1\": ошибка у символа %2.")
                            .arg(group)
                            .arg(std::max<qsizetype>(1, m_re.patternErrorOffset() - limit.size() + 1));
        // Started once here, so the budget covers every name matched by this filter, not each
        // call.
        m_spent.start();
    } else if (group.endsWith(QStringLiteral("\\*"))) {
        m_kind = Kind::Prefix;
        // Only the "*" is dropped, so "A\B\*" becomes the prefix "A\B\" and does not take "A\BC".
        m_text = group.left(group.size() - 1);
    } else {
        m_kind = Kind::Exact;
        m_text = group;
    }
}

bool GroupFilter::matches(const Parameter &p)
{
    // After a refusal every call answers false without matching, which lets the caller stop at the
    // first refusal.
    if (!m_refusal.isEmpty())
        return false;
    switch (m_kind) {
    case Kind::All:
        return true;
    case Kind::Equipment:
        return p.equipment;
    case Kind::Prefix:
        return p.name.startsWith(m_text, Qt::CaseInsensitive);
    case Kind::Exact:
        return p.name.compare(m_text, Qt::CaseInsensitive) == 0;
    case Kind::Pattern:
        break;
    }
    // Only the Pattern kind reaches here.
    const QRegularExpressionMatch m = m_re.match(p.name);
    // A match that gave up at its step limit is not valid (as opposed to not matching).
    if (!m.isValid())
        m_refusal = QStringLiteral("Регулярное выражение группы параметров \"%1\" слишком сложное: проверка имени "
                                   "\"%2\" превысила %3 шагов.")
                        .arg(m_text, p.name, QString::number(kMaxGroupMatchSteps));
    else if (m_spent.elapsed() > kGroupMatchBudgetMs)
        m_refusal = QStringLiteral("Регулярное выражение группы параметров \"%1\" слишком сложное: проверка имён "
                                   "заняла больше %2 мс.")
                        .arg(m_text, QString::number(kGroupMatchBudgetMs));
    if (!m_refusal.isEmpty()) {
        qCWarning(lcArchive).noquote() << m_refusal;
        return false;
    }
    // The group text begins with "^", so a match starts at the name's first character but may end
    // anywhere in it.
    return m.hasMatch();
}

// A period's length is this unit times its count: type 3 with period 2 is 7200 s.
qint64 periodUnitSeconds(int periodType)
{
    switch (periodType) {
    case 1:
        return 1;
    case 2:
        return 60;
    case 3:
        return 3600;
    case 4:
        return 86400;
    default:
        return 0;
    }
}

// The singular word is used only for a count of exactly 1: (3, 1) gives "1 час", (3, 2) gives "2
// часов"; a type outside 1..4 gives empty text.
QString periodCaption(int periodType, int period)
{
    static const char *const one[] = {"", "секунда", "минута", "час", "день"};
    static const char *const many[] = {"", "секунд", "минут", "часов", "дней"};
    if (periodType < 1 || periodType > 4)
        return QString();
    return QStringLiteral("%1 %2").arg(period).arg(QString::fromUtf8(period == 1 ? one[periodType] : many[periodType]));
}

QString formatValue(double value)
{
    QLocale russian(QLocale::Russian, QLocale::Russia);
    // Without the group separator 12345.6789 becomes "12345,679", not "12 345,679".
    russian.setNumberOptions(QLocale::OmitGroupSeparator);
    return russian.toString(value, 'f', 3);
}

QString reversedIntervalText(qint64 beginMs, qint64 endMs, bool shift)
{
    // Equal begin and end count as in order.
    if (beginMs <= endMs)
        return QString();
    return QStringLiteral("Начало интервала (%1) позже его конца (%2): записей нет")
        .arg(formatStoredTime(beginMs, shift), formatStoredTime(endMs, shift));
}

QString formatStoredTime(qint64 ms, bool shift)
{
    return classlib::dateTimeToQDateTime(fromStoredTime(ms, shift)).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

QList<Parameter> groupParameters(ArchiveDatabase &db, const QString &group, QString *refusal)
{
    QList<Parameter> out;
    // Cleared first so a reused string never carries an earlier reason.
    if (refusal)
        refusal->clear();
    if (!db.isOpen())
        return out;
    QString stored;
    {
        QSqlQuery g(db.db());
        g.prepare(QStringLiteral("SELECT pattern FROM view_group WHERE name = ?"));
        g.addBindValue(group);
        if (!g.exec()) {
            db.reportFailure(g.lastError(), QStringLiteral("Reading view groups"));
            return out;
        }
        // A group with no stored row leaves stored empty, and the filter then reads the group's
        // own name.
        if (g.next())
            stored = g.value(0).toString();
        else if (db.fetchFailed(g, QStringLiteral("Reading view groups")))
            return out;
    }
    QSqlQuery q(db.db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "SELECT id, name, caption, units, kind, period_type, period, equipment FROM parameter ORDER BY name"))) {
        db.reportFailure(q.lastError(), QStringLiteral("Reading parameters"));
        return out;
    }
    // Built only after the statement has run, so its time budget counts just the matching of
    // names.
    GroupFilter filter(group, stored);
    while (q.next()) {
        Parameter p;
        p.id = q.value(0).toLongLong();
        p.name = q.value(1).toString();
        p.caption = q.value(2).toString();
        p.units = q.value(3).toString();
        p.kind = q.value(4).toInt();
        p.periodType = q.value(5).toInt();
        p.period = q.value(6).toInt();
        p.equipment = q.value(7).toInt() != 0;
        if (filter.matches(p))
            out.append(p);
        else if (!filter.refusal().isEmpty())
            break;
    }
    if (db.fetchFailed(q, QStringLiteral("Reading parameters")))
        out.clear();
    // A refusal empties the result, including names matched before it, so an over-long pattern
    // gives nothing rather than part of its group.
    if (!filter.refusal().isEmpty()) {
        out.clear();
        if (refusal)
            *refusal = filter.refusal();
    }
    return out;
}

namespace {

QList<Parameter> selectedParameters(ArchiveDatabase &db, const ViewSelection &sel)
{
    // A caller's list is used even when empty; only an absent one causes a read.
    return sel.parameters ? *sel.parameters : groupParameters(db, sel.group);
}

} // namespace

TableData periodicTable(ArchiveDatabase &db, const ViewSelection &sel, bool analogs, bool counters)
{
    TableData t;
    t.title = QStringLiteral("Периодические измерения");
    t.headers << QStringLiteral("Время");
    QList<Parameter> params;
    for (const Parameter &p : selectedParameters(db, sel))
        if ((analogs && p.kind == 0) || (counters && p.kind == 1))
            params.append(p);
    // A positive custom period sets the slot width instead of the statement's period: custom type
    // 2 with count 5 gives 300 000 ms; an unknown unit gives 0, and each sample then keeps its own
    // time.
    qint64 slotMs = 1000 * (sel.customPeriod > 0 ? periodUnitSeconds(sel.customPeriodType) * sel.customPeriod
                                                 : periodUnitSeconds(sel.periodType) * sel.period);
    // The parameter filter uses the statement's period even when a custom one sets the slot width.
    if (sel.period > 0 && sel.periodType > 0) {
        // Only parameters recorded with the chosen period belong to the statement.
        params.removeIf([&](const Parameter &p) { return p.periodType != sel.periodType || p.period != sel.period; });
    }
    // QMap keeps slots in time order, so rows come out oldest first.
    QMap<qint64, QMap<int, QPair<double, int>>> slots; // slot -> column -> (sum, count)
    for (int c = 0; c < params.size(); ++c) {
        t.headers << header(params.at(c));
        for (const Sample &s : samples(db, params.at(c).id, sel.beginMs, sel.endMs)) {
            // Slots are aligned to beginMs: begin 1000, slot 60 000 and a sample at 125 000 give
            // 1000 + 2 × 60 000 = 121 000.
            const qint64 slot = slotMs > 0 ? sel.beginMs + (s.ms - sel.beginMs) / slotMs * slotMs : s.ms;
            auto &cell = slots[slot][c];
            cell.first += s.value;
            cell.second += 1;
        }
    }
    for (auto it = slots.cbegin(); it != slots.cend(); ++it) {
        QStringList row{formatStoredTime(it.key(), sel.shift)};
        for (int c = 0; c < params.size(); ++c) {
            // A column without a sample in a slot stays empty rather than showing zero.
            const auto cell = it.value().value(c, {0.0, 0});
            row << (cell.second ? formatValue(cell.first / cell.second) : QString());
        }
        t.rows.append(row);
    }
    return t;
}

TableData nonPeriodicTable(ArchiveDatabase &db, const ViewSelection &sel, bool analogs, bool counters)
{
    TableData t;
    t.title = QStringLiteral("Непериодические значения");
    t.headers = {QStringLiteral("Время"), QStringLiteral("Параметр"), QStringLiteral("Значение"),
                 QStringLiteral("Качество")};
    QList<QPair<qint64, QStringList>> rows;
    for (const Parameter &p : selectedParameters(db, sel)) {
        if (!((analogs && p.kind == 2) || (counters && p.kind == 3)))
            continue;
        for (const Sample &s : samples(db, p.id, sel.beginMs, sel.endMs))
            rows.append(
                {s.ms,
                 {formatStoredTime(s.ms, sel.shift), header(p), formatValue(s.value), QString::number(s.quality)}});
    }
    // Stable, so samples at the same time keep the parameters' list order.
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &r : rows)
        t.rows.append(r.second);
    return t;
}

TableData eventsTable(ArchiveDatabase &db, const ViewSelection &sel, bool equipmentOnly)
{
    TableData t;
    t.title = equipmentOnly ? QStringLiteral("События оборудования") : QStringLiteral("События");
    t.headers = {QStringLiteral("Время"), QStringLiteral("Параметр"), QStringLiteral("Состояние"),
                 QStringLiteral("Значение")};
    QMap<qint64, Parameter> byId;
    // Equipment events always take the equipment group, whatever group or list the selection
    // holds.
    for (const Parameter &p : (equipmentOnly ? groupParameters(db, kEquipmentGroup) : selectedParameters(db, sel)))
        byId.insert(p.id, p);
    // With no parameters there is nothing to show, so no events are read.
    if (byId.isEmpty())
        return t;
    QSqlQuery q(db.db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT time_ms, param_id, state, value FROM event WHERE time_ms >= ? AND time_ms <= ? "
                             "ORDER BY time_ms, id"));
    q.addBindValue(sel.beginMs);
    q.addBindValue(sel.endMs);
    if (!q.exec()) {
        db.reportFailure(q.lastError(), QStringLiteral("Reading events"));
    } else {
        while (q.next()) {
            // All events of the interval are read and those of other parameters are skipped here.
            const auto it = byId.constFind(q.value(1).toLongLong());
            if (it == byId.cend())
                continue;
            t.rows.append({formatStoredTime(q.value(0).toLongLong(), sel.shift), header(*it), q.value(2).toString(),
                           q.value(3).toString()});
        }
        if (db.fetchFailed(q, QStringLiteral("Reading events")))
            t.rows.clear();
    }
    return t;
}

TableData logTable(ArchiveDatabase &db, const ViewSelection &sel)
{
    TableData t;
    t.title = QStringLiteral("Оперативный журнал");
    t.headers = {QStringLiteral("Время"),      QStringLiteral("Важность"),  QStringLiteral("Событие"),
                 QStringLiteral("Объект"),     QStringLiteral("Диспетчер"), QStringLiteral("Квитировано"),
                 QStringLiteral("Квит. Дисп.")};
    // A default filter has an empty where, so the whole interval is read.
    for (const LogRow &r : readBetween(db, sel.beginMs, sel.endMs, CompiledFilter{}))
        t.rows.append({formatStoredTime(r.timeMs, sel.shift), QString::number(r.category), r.action, r.object, r.disp,
                       r.kvit ? QStringLiteral("V") : QString(), r.kvitDisp});
    return t;
}

TableData oneParameterTable(ArchiveDatabase &db, const ViewSelection &sel)
{
    TableData t;
    t.headers = {QStringLiteral("Время"), QStringLiteral("Значение"), QStringLiteral("Качество")};
    const QList<Parameter> params = selectedParameters(db, sel);
    // With no parameter the title stays empty.
    if (params.isEmpty())
        return t;
    // Only the first parameter is shown, the first by name when the list was read from the
    // archive.
    const Parameter &p = params.first();
    t.title = header(p);
    for (const Sample &s : samples(db, p.id, sel.beginMs, sel.endMs))
        t.rows.append({formatStoredTime(s.ms, sel.shift), formatValue(s.value), QString::number(s.quality)});
    return t;
}

QList<PeriodOption> offeredPeriods(ArchiveDatabase &db)
{
    QList<PeriodOption> out;
    if (!db.isOpen())
        return out;
    QSqlQuery q(db.db());
    // Only periodic kinds 0 and 1 with a positive period count, each type and period pair once,
    // ordered by type then period.
    if (!q.exec(QStringLiteral(
            "SELECT DISTINCT period_type, period FROM parameter WHERE kind IN (0, 1) AND period_type > 0 "
            "AND period > 0 ORDER BY period_type, period"))) {
        db.reportFailure(q.lastError(), QStringLiteral("Reading periods"));
        return out;
    }
    while (q.next()) {
        const int type = q.value(0).toInt();
        const int period = q.value(1).toInt();
        out.append({periodCaption(type, period), type, period});
    }
    if (db.fetchFailed(q, QStringLiteral("Reading periods")))
        out.clear();
    return out;
}

QList<TrendSeries> trends(ArchiveDatabase &db, const ViewSelection &sel, const QStringList &onlyNames)
{
    QList<TrendSeries> out;
    for (const Parameter &p : selectedParameters(db, sel)) {
        // Kind 4 never becomes a trend; an empty onlyNames takes every other parameter, otherwise
        // names must match exactly, letter case included.
        if (p.kind == 4 || (!onlyNames.isEmpty() && !onlyNames.contains(p.name)))
            continue;
        TrendSeries s{header(p), p.units, {}};
        for (const Sample &sample : samples(db, p.id, sel.beginMs, sel.endMs))
            s.points.append(QPointF(double(sample.ms), sample.value));
        out.append(s);
    }
    return out;
}

} // namespace archive
