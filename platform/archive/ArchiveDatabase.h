#pragma once
// One connection to an archive database: opening by alias (SQLite in WAL mode with a busy
// timeout, or PostgreSQL), the schema (made when missing), the clock conversions at the
// edge, and change detection: commits made through other connections are seen by polling
// SQLite's data_version, or by LISTEN on PostgreSQL.

#include "AliasFile.h"

#include "platform/classlib/DateTime.h"

#include <QLoggingCategory>
#include <QObject>
#include <QSqlDatabase>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcArchive)

namespace archive {

// The notification channel the schema's triggers use on PostgreSQL.
inline constexpr const char *kNotifyChannel = "ulv_archive";

// Stored times are UTC milliseconds since the epoch. With shift, a date-time of the class
// library means local wall-clock time; without, it means the UTC wall-clock time as stored.
qint64 toStoredTime(classlib::TDateTime dateTime, bool shift);
classlib::TDateTime fromStoredTime(qint64 ms, bool shift);

class ArchiveDatabase : public QObject {
    Q_OBJECT
public:
    explicit ArchiveDatabase(QObject *parent = nullptr);
    ~ArchiveDatabase() override;

    // Opens the alias of the alias file; false with lastError() when the alias is unknown or
    // the database cannot be opened. The schema is created when it is missing.
    bool open(const QString &alias, const QString &aliasFile = aliasFilePath());
    bool open(const AliasConfig &config);
    void close();
    bool isOpen() const;
    const QString &lastError() const { return m_lastError; }
    const AliasConfig &config() const { return m_config; }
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

Q_SIGNALS:
    // Some other connection (or this one, through notifyOwnWrite) changed the archive.
    void changed();

private:
    bool createSchema();
    bool exec(const QString &sql);
    qint64 dataVersion();

    QString m_connection;
    AliasConfig m_config;
    QString m_lastError;
    QTimer m_pollTimer;
    qint64 m_dataVersion = -1;
};

} // namespace archive
