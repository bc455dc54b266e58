#pragma once
// One connection to an archive database: opening by alias (SQLite in WAL mode with a busy
// timeout, or PostgreSQL), the schema (made when missing), the clock conversions at the
// edge, and change detection: commits made through other connections are seen by polling
// SQLite's data_version, or by LISTEN on PostgreSQL.
//
// Faults: whoever runs a statement on the connection reports a failure here. When the
// connection itself is gone (the server restarted, the file was damaged or replaced) it is
// closed and opened again with back-off on the application clock (1 s, doubled after each
// failed attempt, at most 30 s), and the views reload once it is back.

#include "AliasFile.h"

#include "platform/classlib/DateTime.h"

#include <QLoggingCategory>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcArchive)

namespace archive {

// The notification channel the schema's triggers use on PostgreSQL.
inline constexpr const char *kNotifyChannel = "ulv_archive";

// Stored times are UTC milliseconds since the epoch. With shift, a date-time of the class
// library means local wall-clock time; without, it means the UTC wall-clock time as stored.
qint64 toStoredTime(classlib::TDateTime dateTime, bool shift);
classlib::TDateTime fromStoredTime(qint64 ms, bool shift);

// How long a statement waits for another connection's lock: short while connecting, so that
// a locked file does not hold the caller (a retry follows), longer afterwards.
inline constexpr int kConnectBusyTimeoutMs = 250;
inline constexpr int kBusyTimeoutMs = 5000;
// Back-off of reconnection attempts.
inline constexpr qint64 kFirstRetryDelayMs = 1000;
inline constexpr qint64 kMaxRetryDelayMs = 30000;

class ArchiveDatabase : public QObject {
    Q_OBJECT
public:
    explicit ArchiveDatabase(QObject *parent = nullptr);
    ~ArchiveDatabase() override;

    // Opens the alias of the alias file; false with lastError() when the alias is unknown or
    // the database cannot be opened. The schema is created when it is missing.
    bool open(const QString &alias, const QString &aliasFile = aliasFilePath());
    bool open(const AliasConfig &config);
    // Closes the connection and stops reconnecting.
    void close();
    bool isOpen() const;
    // The database's own words for the last failure (for the developer log and writers),
    // and the operator's: what failed, in Russian, without the driver's or the system's text.
    const QString &lastError() const { return m_lastError; }
    const QString &reason() const { return m_reason; }
    // Where the archive is, in the operator's words: its file, or its database and server.
    QString place() const;
    const AliasConfig &config() const { return m_config; }
    // An SQLite file this user may only read is opened for reading only: writes fail with
    // the database's refusal. Where not even its shared-memory file can be made (a folder
    // the user may not write), it is read as a snapshot that is opened again whenever the
    // file changes.
    bool isReadOnly() const { return m_readOnly != ReadOnly::No; }
    Backend backend() const { return m_config.backend; }
    QSqlDatabase db() const;

    // Change detection. On SQLite a timer polls every interval (seconds; 0 stops it); on
    // PostgreSQL notifications arrive as they come and the interval is not needed.
    void setPollInterval(int seconds);
    // One SQLite poll now; true when another connection committed since the last one.
    bool poll();
    // Tells the readers of this connection that it wrote itself (its own commits are not
    // seen by polling).
    void notifyOwnWrite() { Q_EMIT changed(); }

    // A statement of this connection failed (what: for the log line). True when the
    // connection is lost: it is then closed and reconnection is scheduled. A failure of the
    // statement alone (a lock held too long, a refused value) leaves the connection open.
    bool reportFailure(const QSqlError &error, const QString &what);
    // A statement succeeded: the failure logged last is over, and the next one is logged.
    // (A failure repeated before that is logged once: a writer on a full disk fails every
    // row with the same words.)
    void noteSuccess();
    // Failures reported so far: a reader compares it before and after a read.
    quint64 failureCount() const { return m_failures; }
    // After a query's rows were read: true when reading stopped on a failure, not at the
    // end; the failure is then reported. A driver that found its server gone fails its
    // statements without a word, so a failure is never judged by its text.
    bool fetchFailed(const QSqlQuery &q, const QString &what);
    // The connection broke, or could not be made while wanted: attempts are scheduled.
    bool isReconnecting() const { return m_state == State::Reconnecting; }
    // Keeps trying to open the last configuration (after a failed open) until close().
    void reconnectLater();
    // Attempts the connection when reconnecting and an attempt is due on the application
    // clock (a one-second timer calls it; a writer calls it before each write). True when
    // the connection is open afterwards.
    bool reconnectIfDue();
    // Application-clock milliseconds of the next attempt while reconnecting.
    qint64 nextAttemptMs() const { return m_nextAttemptMs; }
    // Counts successful connections: a transaction begun under one generation is lost
    // when the generation changes.
    quint64 generation() const { return m_generation; }

Q_SIGNALS:
    // Some other connection (or this one, through notifyOwnWrite) changed the archive.
    void changed();
    // The connection broke; reconnection is scheduled.
    void connectionLost(const QString &reason);
    // A connection wanted through reconnectLater() or lost has been made.
    void connectionRestored();
    // A statement failed while the connection stayed usable.
    void queryFailed(const QString &error);

private:
    enum class State { Closed, Open, Reconnecting };
    enum class ReadOnly { No, Shared, Snapshot };
    bool connectNow();
    // Adds the connection for the file in the given mode (not yet opened).
    QSqlDatabase addSqlite(ReadOnly mode);
    // Size and modification times of the file and its write-ahead log: what a snapshot
    // compares to notice a change.
    QString fileStamp() const;
    void dropConnection();
    bool connectionAlive(const QSqlError &error);
    void scheduleAttempt();
    // False when the catalogue cannot be read (a locked or damaged file, a lost server).
    bool schemaPresent(bool *present, QSqlError *error);
    bool createSchema(QSqlError *error);
    bool exec(const QString &sql, QSqlError *error = nullptr);
    QString describe(const QSqlError &error, bool lost) const;
    QString unknownAliasReason() const;
    qint64 dataVersion(QSqlError *error = nullptr);

    QString m_connection;
    AliasConfig m_config;
    QString m_lastError;
    QString m_reason;
    QTimer m_pollTimer;
    QTimer m_retryTimer;
    int m_pollSeconds = 0;
    qint64 m_dataVersion = -1;
    State m_state = State::Closed;
    quint64 m_failures = 0;
    quint64 m_generation = 0;
    qint64 m_retryDelayMs = 0;
    qint64 m_nextAttemptMs = 0;
    qint64 m_openedAtMs = 0;
    ReadOnly m_readOnly = ReadOnly::No;
    QString m_loggedFailure; // the failure logged last, while it lasts
    quint64 m_unloggedFailures = 0;
    QString m_snapshotStamp;
};

} // namespace archive
