#pragma once
// What the archive view shows, read from an archive: the parameters of a view group, the
// tables of its pages (periodic statement, non-periodic values, events, equipment events,
// the operational log, one parameter's statement), the periods it offers and the trends of
// its chart page. GUI-free, so that exports and tests use the same tables.

#include "ArchiveDatabase.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

namespace archive {

// Group names with a meaning of their own.
inline const QString kAllParameters = QStringLiteral("Все параметры");
inline const QString kEquipmentGroup = QStringLiteral("..Оборудование");

struct Parameter {
    qint64 id = 0;
    QString name;
    QString caption;
    QString units;
    int kind = 0;
    int periodType = 0;
    int period = 0;
    bool equipment = false;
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

QList<Parameter> groupParameters(ArchiveDatabase &db, const QString &group);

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

} // namespace archive
