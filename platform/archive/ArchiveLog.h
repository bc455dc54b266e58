#pragma once
// The operational log, its categories, and the writer API that fills an archive (the
// program itself never writes the archive; the station's recorder, the seed tool and the
// tests do, through ArchiveWriter). Times are stored UTC milliseconds (ArchiveDatabase.h).

#include "ArchiveDatabase.h"
#include "LogFilter.h"

#include <QList>
#include <QString>

#include <optional>

namespace archive {

// One row of the operational log: every field the reader hands out.
struct LogRow {
    qint64 id = 0;
    qint64 timeMs = 0;
    int kind = 0;
    QString action;
    QString object;
    QString disp;
    QString comment;
    int category = 0;
    QString opcName;
    bool kvit = false;
    QString kvitDisp;
    std::optional<qint64> kvitTimeMs;
    int objectId = 0;
    int groupId = 0;
    int value = 0;
    int stub = 0;
};

// The log categories of this system's archives (log_category): the recorder and the seed
// tool name them so, and the rows the workstation adds take one of them, so that every row's
// importance reads by its caption.
enum LogCategory : int {
    kCategoryInformation = 1,
    kCategoryOperatorAction = 2,
    kCategorySwitching = 3,
    kCategoryWarning = 4,
    kCategoryAlarm = 5,
    kCategoryEquipmentFault = 6,
    kCategorySystem = 7,
};
struct LogCategoryInfo {
    int code;
    QString caption;
};
// Every category above with its caption, in code order.
const QList<LogCategoryInfo> &logCategories();

// The most rows one read of the newest rows gives, whatever count a window file asks for
// (an operational-log grid's EventCount): each row holds a few hundred bytes of texts.
inline constexpr int kMaxLastCountRows = 100'000;

// The newest `count` rows matching the filter (at most kMaxLastCountRows), oldest first. An
// invalid filter reads nothing. A failed query (also one that fails while its rows are fetched) is reported to
// the database, *error is set to its reason (never empty), and the result is empty: a caller tells a
// failure from an empty answer by the error or by the database's failureCount().
QList<LogRow> readLastCount(ArchiveDatabase &db, int count, const CompiledFilter &filter, QString *error = nullptr);
// The rows with begin <= time <= end matching the filter, oldest first.
QList<LogRow> readBetween(ArchiveDatabase &db, qint64 beginMs, qint64 endMs, const CompiledFilter &filter,
                          QString *error = nullptr);
// The caption of a category, when there is one.
std::optional<QString> categoryCaption(ArchiveDatabase &db, int code);

// A recorded parameter. kind: 0 periodic analog, 1 periodic counter, 2 non-periodic analog,
// 3 non-periodic counter, 4 discrete (events). Periodic parameters carry their recording
// period (periodType: 1 second, 2 minute, 3 hour, 4 day; period: units).
struct ParameterInfo {
    QString name;
    QString caption;
    QString units;
    int kind = 0;
    int periodType = 0;
    int period = 0;
    bool equipment = false;
};

// Every write returns its failure (-1 or false, the reason in lastError()); what failed is
// not in the archive and is for the caller to keep and write again. A lost connection is
// opened again by the database with back-off: a write while it is down fails at once, the
// first write after an attempt is due reconnects.
class ArchiveWriter {
public:
    explicit ArchiveWriter(ArchiveDatabase &db) : m_db(db) {}

    // Batches: everything between begin() and commit() is one transaction, kept whole or not
    // at all. After a failed write inside it (or a broken connection) the later writes fail
    // and commit() rolls back and returns false: none of the batch is written.
    bool begin();
    bool commit();

    // The new row's id, or -1 (the reason in lastError()).
    qint64 addLogEntry(const LogRow &row);
    bool acknowledge(qint64 id, const QString &disp, qint64 timeMs);
    bool setCategory(int code, const QString &caption);
    // The parameter's id (an existing parameter of that name keeps its id), or -1.
    qint64 addParameter(const ParameterInfo &parameter);
    bool addMeasurement(qint64 parameterId, qint64 timeMs, double value, int quality = 192);
    qint64 addEvent(qint64 parameterId, qint64 timeMs, const QString &state, int value);
    // A named view group: its parameters are those whose name starts with the pattern.
    bool setViewGroup(const QString &name, const QString &pattern);

    const QString &lastError() const { return m_error; }

private:
    // False (with the reason) when the archive cannot take a write now.
    bool ready();
    bool run(class QSqlQuery &q);
    ArchiveDatabase &m_db;
    QString m_error;
    bool m_inBatch = false;
    bool m_batchFailed = false;
    QString m_batchError;
    quint64 m_batchGeneration = 0;
};

} // namespace archive
