/*
 * Reads and writes the operational log and its related tables (categories, parameters,
 * measurements, events, view groups) through one ArchiveDatabase connection. Reads join a compiled
 * filter's WHERE text and bound values to a fixed column list, read the rows forward only, and
 * hand any failure to the database, which decides whether the connection is lost. Each
 * ArchiveWriter method first calls ready(), which tries a due reconnection or, inside a batch,
 * checks that the connection has not changed since begin(). Statements then go through run(),
 * which records a success or the batch's first failure. A batch is opened by begin() and ended by
 * commit(), which rolls back rather than keeping part of a failed batch.
 */
#include "ArchiveLog.h"

#include "platform/classlib/Clock.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace archive {

namespace {

// A null string would be bound as SQL NULL.
QString text(const QString &s)
{
    // The result is empty but not null, so action, object and similar columns receive '' rather
    // than NULL.
    return s.isNull() ? QStringLiteral("") : s;
}

// The order here fixes the positional indexes rowFrom reads. Reordering or inserting a column
// shifts every field after it.
const char *const kLogColumns = "id, time_ms, kind, action, object, disp, comment, category, opc_name, kvit, "
                                "kvit_disp, kvit_time_ms, object_id, group_id, value, stub";

// Reads columns by position in kLogColumns order. A nonzero kvit becomes true, and kvitTimeMs is
// left unset when the column is NULL, not set to 0.
LogRow rowFrom(const QSqlQuery &q)
{
    LogRow r;
    r.id = q.value(0).toLongLong();
    r.timeMs = q.value(1).toLongLong();
    r.kind = q.value(2).toInt();
    r.action = q.value(3).toString();
    r.object = q.value(4).toString();
    r.disp = q.value(5).toString();
    r.comment = q.value(6).toString();
    r.category = q.value(7).toInt();
    r.opcName = q.value(8).toString();
    r.kvit = q.value(9).toInt() != 0;
    r.kvitDisp = q.value(10).toString();
    if (!q.value(11).isNull())
        r.kvitTimeMs = q.value(11).toLongLong();
    r.objectId = q.value(12).toInt();
    r.groupId = q.value(13).toInt();
    r.value = q.value(14).toInt();
    r.stub = q.value(15).toInt();
    return r;
}

// Returns an empty list both for no rows and for a failure. Only the error text, or a change in
// failureCount(), tells them apart.
QList<LogRow> runRead(ArchiveDatabase &db, const QString &sql, const QVariantList &params, QString *error)
{
    QList<LogRow> rows;
    const QString what = QStringLiteral("Reading the operational log");
    // A driver that found its server gone fails without a text: the database's own words
    // (or its fallback) say why.
    const auto failed = [&](const QSqlError &e) {
        db.reportFailure(e, what);
        if (error)
            *error = db.reason();
        return QList<LogRow>();
    };
    // With no open connection no statement is run and nothing is reported. The message differs for
    // reconnecting and for plainly closed.
    if (!db.isOpen()) {
        if (error)
            *error = db.isReconnecting() ? QStringLiteral("нет связи с архивом: ") + db.reason()
                                         : QStringLiteral("архив не открыт");
        return rows;
    }
    QSqlQuery q(db.db());
    q.setForwardOnly(true);
    // A statement the database refuses (too long, too deep) is reported like a failed one.
    bool ok = q.prepare(sql);
    if (ok) {
        for (const QVariant &p : params)
            q.addBindValue(p);
        ok = q.exec();
    }
    if (!ok)
        return failed(q.lastError());
    // Rows read before a failure are discarded: a failed read returns no partial list.
    while (q.next())
        rows.append(rowFrom(q));
    // next() returning false can mean either the end or a failure; only lastError separates the
    // two.
    if (q.lastError().type() != QSqlError::NoError)
        return failed(q.lastError());
    // Ends the logged failure, so the next failure is logged again.
    db.noteSuccess();
    return rows;
}

} // namespace

// An invalid filter or a count of zero or less returns empty without touching the database or
// setting the error. The newest rows are taken, capped by kMaxLastCountRows, then reversed. For
// example, count 3 over times 10, 20, 30, 40 selects 40, 30, 20 and returns 20, 30, 40.
QList<LogRow> readLastCount(ArchiveDatabase &db, int count, const CompiledFilter &filter, QString *error)
{
    if (!filter.valid || count <= 0)
        return {};
    QString sql = QStringLiteral("SELECT %1 FROM oper_log").arg(QLatin1String(kLogColumns));
    if (!filter.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + filter.where;
    // Ordering by id as well keeps rows with equal time_ms in a stable order.
    sql += QStringLiteral(" ORDER BY time_ms DESC, id DESC LIMIT %1").arg(std::min(count, kMaxLastCountRows));
    QList<LogRow> rows = runRead(db, sql, filter.params, error);
    // Oldest first, the same order readBetween returns.
    std::reverse(rows.begin(), rows.end());
    return rows;
}

// Both ends are inclusive. The two range placeholders come first in the SQL, so their values must
// precede the filter's in the positional list.
QList<LogRow> readBetween(ArchiveDatabase &db, qint64 beginMs, qint64 endMs, const CompiledFilter &filter,
                          QString *error)
{
    if (!filter.valid)
        return {};
    QString sql =
        QStringLiteral("SELECT %1 FROM oper_log WHERE time_ms >= ? AND time_ms <= ?").arg(QLatin1String(kLogColumns));
    QVariantList params{beginMs, endMs};
    if (!filter.where.isEmpty()) {
        // The parentheses keep an OR inside the filter from escaping the time-range AND.
        sql += QStringLiteral(" AND (") + filter.where + QStringLiteral(")");
        params += filter.params;
    }
    sql += QStringLiteral(" ORDER BY time_ms, id");
    return runRead(db, sql, params, error);
}

const QList<LogCategoryInfo> &logCategories()
{
    static const QList<LogCategoryInfo> list{
        {kCategoryInformation, QStringLiteral("Информация")},
        {kCategoryOperatorAction, QStringLiteral("Действие оператора")},
        {kCategorySwitching, QStringLiteral("Переключение")},
        {kCategoryWarning, QStringLiteral("Предупреждение")},
        {kCategoryAlarm, QStringLiteral("Авария")},
        {kCategoryEquipmentFault, QStringLiteral("Отказ оборудования")},
        {kCategorySystem, QStringLiteral("Системное")},
    };
    return list;
}

// Gives nullopt for a closed database, a failed statement, or a code with no row. fetchFailed
// reports a fetch failure but does not change the result.
std::optional<QString> categoryCaption(ArchiveDatabase &db, int code)
{
    if (!db.isOpen())
        return std::nullopt;
    QSqlQuery q(db.db());
    q.prepare(QStringLiteral("SELECT caption FROM log_category WHERE code = ?"));
    q.addBindValue(code);
    if (!q.exec()) {
        db.reportFailure(q.lastError(), QStringLiteral("Reading a log category"));
        return std::nullopt;
    }
    if (!q.next()) {
        db.fetchFailed(q, QStringLiteral("Reading a log category"));
        return std::nullopt;
    }
    return q.value(0).toString();
}

// Inside a batch no reconnection is tried. A changed generation or a closed connection marks the
// batch failed, and that mark sticks until the next begin(). Outside a batch, reconnectIfDue()
// returns true when the connection is open.
bool ArchiveWriter::ready()
{
    if (m_inBatch) {
        // A new generation means the transaction begun earlier died with the old connection.
        if (!m_batchFailed && (m_db.generation() != m_batchGeneration || !m_db.isOpen())) {
            m_batchFailed = true;
            m_batchError = QStringLiteral("The connection to the archive broke during the batch");
        }
        if (m_batchFailed) {
            m_error = m_batchError + QStringLiteral("; nothing of the batch is written");
            return false;
        }
        return true;
    }
    if (m_db.reconnectIfDue())
        return true;
    if (m_db.isReconnecting()) {
        // Clamped to 0 when the attempt is already overdue.
        const qint64 wait = std::max<qint64>(0, m_db.nextAttemptMs() - classlib::appClock().monotonicMs());
        m_error =
            QStringLiteral("No connection to the archive (next attempt in %1 ms): %2").arg(wait).arg(m_db.lastError());
    } else {
        m_error = QStringLiteral("The archive is not open");
    }
    return false;
}

bool ArchiveWriter::begin()
{
    if (m_inBatch) {
        m_error = QStringLiteral("A batch is already open");
        return false;
    }
    if (!ready())
        return false;
    if (!m_db.db().transaction()) {
        m_error = m_db.db().lastError().text();
        m_db.reportFailure(m_db.db().lastError(), QStringLiteral("Starting an archive batch"));
        return false;
    }
    m_inBatch = true;
    m_batchFailed = false;
    m_batchError.clear();
    // Recorded so that ready() can notice a reconnection during the batch.
    m_batchGeneration = m_db.generation();
    return true;
}

bool ArchiveWriter::commit()
{
    if (!m_inBatch) {
        m_error = QStringLiteral("No batch is open");
        return false;
    }
    const bool failed = !ready();
    // Cleared on every path, so a new batch can begin after a failed one.
    m_inBatch = false;
    if (failed) {
        // Rolled back as a whole, so that what the caller was told failed is not half kept.
        if (m_db.isOpen() && m_db.generation() == m_batchGeneration)
            m_db.db().rollback();
        return false;
    }
    if (!m_db.db().commit()) {
        m_error = m_db.db().lastError().text();
        m_db.reportFailure(m_db.db().lastError(), QStringLiteral("Committing an archive batch"));
        return false;
    }
    // One changed signal for the whole batch, since this connection's own commits are not seen by
    // polling.
    m_db.notifyOwnWrite();
    return true;
}

// Outside a batch each successful statement signals changed; inside, commit() does. Only the
// batch's first failure is kept in m_batchError, so later errors do not hide the cause.
bool ArchiveWriter::run(QSqlQuery &q)
{
    if (q.exec()) {
        m_db.noteSuccess();
        if (!m_inBatch)
            m_db.notifyOwnWrite();
        return true;
    }
    m_error = q.lastError().text();
    if (m_inBatch && !m_batchFailed) {
        m_batchFailed = true;
        m_batchError = m_error;
    }
    m_db.reportFailure(q.lastError(), QStringLiteral("Archive write"));
    return false;
}

// Returns the new row's id or -1. PostgreSQL reads it from the RETURNING row; SQLite uses
// lastInsertId().
qint64 ArchiveWriter::addLogEntry(const LogRow &r)
{
    if (!ready())
        return -1;
    QSqlQuery q(m_db.db());
    const bool pg = m_db.backend() == Backend::PostgreSQL;
    q.prepare(QStringLiteral("INSERT INTO oper_log (time_ms, kind, action, object, disp, comment, category, opc_name, "
                             "kvit, kvit_disp, kvit_time_ms, object_id, group_id, value, stub) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)") +
              (pg ? QStringLiteral(" RETURNING id") : QString()));
    for (const QVariant &v :
         QVariantList{r.timeMs, r.kind, text(r.action), text(r.object), text(r.disp), text(r.comment), r.category,
                      text(r.opcName), r.kvit ? 1 : 0, text(r.kvitDisp),
                      r.kvitTimeMs ? QVariant(*r.kvitTimeMs) : QVariant(QMetaType(QMetaType::LongLong)), r.objectId,
                      r.groupId, r.value, r.stub})
        q.addBindValue(v);
    if (!run(q))
        return -1;
    if (pg)
        return q.next() ? q.value(0).toLongLong() : -1;
    return q.lastInsertId().toLongLong();
}

// True only when exactly one row changed. An unknown id gives false without setting m_error.
bool ArchiveWriter::acknowledge(qint64 id, const QString &disp, qint64 timeMs)
{
    if (!ready())
        return false;
    QSqlQuery q(m_db.db());
    q.prepare(QStringLiteral("UPDATE oper_log SET kvit = 1, kvit_disp = ?, kvit_time_ms = ? WHERE id = ?"));
    q.addBindValue(text(disp));
    q.addBindValue(timeMs);
    q.addBindValue(id);
    return run(q) && q.numRowsAffected() == 1;
}

// Inserts the code, or replaces the caption of an existing one.
bool ArchiveWriter::setCategory(int code, const QString &caption)
{
    if (!ready())
        return false;
    QSqlQuery q(m_db.db());
    q.prepare(QStringLiteral("INSERT INTO log_category (code, caption) VALUES (?, ?) "
                             "ON CONFLICT (code) DO UPDATE SET caption = excluded.caption"));
    q.addBindValue(code);
    q.addBindValue(caption);
    return run(q);
}

// Upserts by name, then reads the id back by name in a second query. That query returns the row's
// id whether it was inserted or updated. A name not found gives -1 without setting m_error.
qint64 ArchiveWriter::addParameter(const ParameterInfo &p)
{
    if (!ready())
        return -1;
    QSqlQuery q(m_db.db());
    q.prepare(
        QStringLiteral("INSERT INTO parameter (name, caption, units, kind, period_type, period, equipment) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (name) DO UPDATE SET caption = excluded.caption, "
                       "units = excluded.units, kind = excluded.kind, period_type = excluded.period_type, "
                       "period = excluded.period, equipment = excluded.equipment"));
    for (const QVariant &v : QVariantList{text(p.name), text(p.caption), text(p.units), p.kind, p.periodType, p.period,
                                          p.equipment ? 1 : 0})
        q.addBindValue(v);
    if (!run(q))
        return -1;
    QSqlQuery id(m_db.db());
    id.prepare(QStringLiteral("SELECT id FROM parameter WHERE name = ?"));
    id.addBindValue(p.name);
    if (!id.exec()) {
        m_error = id.lastError().text();
        m_db.reportFailure(id.lastError(), QStringLiteral("Archive write"));
        return -1;
    }
    if (!id.next())
        return -1;
    return id.value(0).toLongLong();
}

// Appends one sample with no id returned. A failure inside a batch fails the whole batch.
bool ArchiveWriter::addMeasurement(qint64 parameterId, qint64 timeMs, double value, int quality)
{
    if (!ready())
        return false;
    QSqlQuery q(m_db.db());
    q.prepare(QStringLiteral("INSERT INTO measurement (param_id, time_ms, value, quality) VALUES (?, ?, ?, ?)"));
    q.addBindValue(parameterId);
    q.addBindValue(timeMs);
    q.addBindValue(value);
    q.addBindValue(quality);
    return run(q);
}

// Returns the new event's id or -1, obtained the same way as in addLogEntry.
qint64 ArchiveWriter::addEvent(qint64 parameterId, qint64 timeMs, const QString &state, int value)
{
    if (!ready())
        return -1;
    QSqlQuery q(m_db.db());
    const bool pg = m_db.backend() == Backend::PostgreSQL;
    q.prepare(QStringLiteral("INSERT INTO event (time_ms, param_id, state, value) VALUES (?, ?, ?, ?)") +
              (pg ? QStringLiteral(" RETURNING id") : QString()));
    q.addBindValue(timeMs);
    q.addBindValue(parameterId);
    q.addBindValue(text(state));
    q.addBindValue(value);
    if (!run(q))
        return -1;
    if (pg)
        return q.next() ? q.value(0).toLongLong() : -1;
    return q.lastInsertId().toLongLong();
}

// Inserts the group or replaces the pattern of an existing name.
bool ArchiveWriter::setViewGroup(const QString &name, const QString &pattern)
{
    if (!ready())
        return false;
    QSqlQuery q(m_db.db());
    q.prepare(QStringLiteral("INSERT INTO view_group (name, pattern) VALUES (?, ?) "
                             "ON CONFLICT (name) DO UPDATE SET pattern = excluded.pattern"));
    q.addBindValue(name);
    q.addBindValue(pattern);
    return run(q);
}

} // namespace archive
