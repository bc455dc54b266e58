#pragma once
// What the archive view shows, read from an archive: the parameters of a view group, the
// tables of its pages (periodic statement, non-periodic values, events, equipment events,
// the operational log, one parameter's statement), the periods it offers and the trends of
// its chart page. GUI-free, so that exports and tests use the same tables.

#include "ArchiveLog.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

namespace archive {

// Group names with a meaning of their own.
inline const QString kAllParameters = QStringLiteral("Все параметры");
inline const QString kEquipmentGroup = QStringLiteral("..Оборудование");

// A recorded parameter as stored, with its id.
struct Parameter : ParameterInfo {
    qint64 id = 0;
};

struct ViewSelection {
    // A view group: empty or "Все параметры" for all, "..Оборудование" for the equipment,
    // "^..." a regular expression over names, "A\B\*" every name under A\B, the name of a
    // stored view group, else one parameter's name.
    QString group;
    qint64 beginMs = 0;
    qint64 endMs = 0;
    int periodType = 0;
    int period = 0;
    int customPeriodType = 0;
    int customPeriod = 0;
    bool shift = true;
    // The group's parameters when the caller has already read them (one reading per
    // showing); read from the archive when absent.
    std::optional<QList<Parameter>> parameters;
};

// A view group made ready once for every name it is matched against. A regular expression
// runs under a bound: at most kMaxGroupMatchSteps steps for one name and kGroupMatchBudgetMs
// for all the names of one reading. A pattern that does not compile or passes a bound is
// refused: it matches nothing from then on and refusal() says why.
inline constexpr int kMaxGroupMatchSteps = 100'000;
inline constexpr qint64 kGroupMatchBudgetMs = 1000;

class GroupFilter {
public:
    GroupFilter(const QString &group, const QString &storedPattern);
    bool matches(const Parameter &p);
    // Empty while the group is usable.
    const QString &refusal() const { return m_refusal; }

private:
    enum class Kind { All, Equipment, Prefix, Pattern, Exact };
    Kind m_kind = Kind::All;
    QString m_text;
    QRegularExpression m_re;
    QElapsedTimer m_spent;
    QString m_refusal;
};

struct TableData {
    QString title;
    QStringList headers;
    QList<QStringList> rows;
};

struct PeriodOption {
    QString caption;
    int periodType = 0;
    int period = 0;
};

struct TrendSeries {
    QString name;
    QString units;
    QList<QPointF> points; // x: stored time in ms, y: value
};

// Seconds of one unit of a period kind (1 second, 2 minute, 3 hour, 4 day); 0 for others.
qint64 periodUnitSeconds(int periodType);
QString periodCaption(int periodType, int period);

// The parameters of a view group by name. A refused pattern gives none, and its reason in
// refusal when asked for.
QList<Parameter> groupParameters(ArchiveDatabase &db, const QString &group, QString *refusal = nullptr);

// kinds: the parameter kinds to include (see ParameterInfo).
TableData periodicTable(ArchiveDatabase &db, const ViewSelection &sel, bool analogs, bool counters);
TableData nonPeriodicTable(ArchiveDatabase &db, const ViewSelection &sel, bool analogs, bool counters);
TableData eventsTable(ArchiveDatabase &db, const ViewSelection &sel, bool equipmentOnly);
TableData logTable(ArchiveDatabase &db, const ViewSelection &sel);
TableData oneParameterTable(ArchiveDatabase &db, const ViewSelection &sel);
QList<PeriodOption> offeredPeriods(ArchiveDatabase &db);
QList<TrendSeries> trends(ArchiveDatabase &db, const ViewSelection &sel, const QStringList &onlyNames = {});

// The text of a stored time as the view shows it.
QString formatStoredTime(qint64 ms, bool shift);
// A recorded value as the view shows it: three decimals after the Russian decimal comma.
QString formatValue(double value);
// Why an interval whose begin is after its end shows nothing; empty for an interval in order.
QString reversedIntervalText(qint64 beginMs, qint64 endMs, bool shift);

} // namespace archive
