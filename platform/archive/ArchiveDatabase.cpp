/*
 * Keeps a connection to the archive database that an alias names, on SQLite or PostgreSQL, and
 * creates the schema when the database has none. open() resolves the alias and calls connectNow().
 * connectNow() registers a named Qt SQL connection, chooses a read-only mode for a SQLite file
 * this user cannot write, reads or creates the schema and starts polling. Failed statements go
 * through reportFailure(), which decides whether the connection is lost. If it is, the state
 * becomes Reconnecting and a one-second timer calls reconnectIfDue() until an attempt, spaced by a
 * growing back-off, succeeds. Changes are signalled by PostgreSQL notifications, by SQLite's
 * data_version, or for snapshots by the file's size and time.
 */
#include "ArchiveDatabase.h"

#include "platform/classlib/Clock.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <QUrl>

#include <limits>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// By default only warnings and above are shown; the info lines and the driver texts logged at
// debug level need the category enabled.
Q_LOGGING_CATEGORY(lcArchive, "ulv.archive", QtWarningMsg)

namespace archive {

namespace {

// Gives each instance its own connection name, since Qt registers connections process-wide by
// name.
QAtomicInteger<int> g_connectionCounter;

// Whether this user may write the file (one missing is made, so it counts as writable);
// opened for writing to ask, as the database would, with the file system's own answer.
bool fileWritable(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking, so that a special file in its place cannot hold the caller.
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // Only a refusal for lack of permission or a read-only file system counts as not writable. Any
    // other error, such as a missing file, counts as writable.
    return errno != EACCES && errno != EPERM && errno != EROFS;
}

// Days between 1899-12-30 and 1970-01-01.
constexpr double kUnixEpochDays = 25569.0;

// Every statement can be run again without harm (IF NOT EXISTS, OR REPLACE, a guarded insert). The
// two backends differ only in the key column type and in the PostgreSQL triggers.
QStringList schemaStatements(Backend backend)
{
    const bool pg = backend == Backend::PostgreSQL;
    const QString serial =
        pg ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    QStringList s = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS archive_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS log_category (code INTEGER PRIMARY KEY, caption TEXT NOT NULL)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS oper_log (id %1, time_ms BIGINT NOT NULL, kind INTEGER NOT NULL DEFAULT 0, "
            "action TEXT NOT NULL DEFAULT '', object TEXT NOT NULL DEFAULT '', disp TEXT NOT NULL DEFAULT '', "
            "comment TEXT NOT NULL DEFAULT '', category INTEGER NOT NULL DEFAULT 0, "
            "opc_name TEXT NOT NULL DEFAULT '', kvit INTEGER NOT NULL DEFAULT 0, "
            "kvit_disp TEXT NOT NULL DEFAULT '', kvit_time_ms BIGINT, object_id INTEGER NOT NULL DEFAULT 0, "
            "group_id INTEGER NOT NULL DEFAULT 0, value INTEGER NOT NULL DEFAULT 0, stub INTEGER NOT NULL DEFAULT 0)")
            .arg(serial),
        QStringLiteral("CREATE INDEX IF NOT EXISTS oper_log_time ON oper_log (time_ms, id)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS parameter (id %1, name TEXT NOT NULL UNIQUE, "
                       "caption TEXT NOT NULL DEFAULT '', units TEXT NOT NULL DEFAULT '', kind INTEGER NOT NULL, "
                       "period_type INTEGER NOT NULL DEFAULT 0, period INTEGER NOT NULL DEFAULT 0, "
                       "equipment INTEGER NOT NULL DEFAULT 0)")
            .arg(serial),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS measurement (param_id BIGINT NOT NULL REFERENCES parameter (id), "
            "time_ms BIGINT NOT NULL, value DOUBLE PRECISION NOT NULL, quality INTEGER NOT NULL DEFAULT 192)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS measurement_param_time ON measurement (param_id, time_ms)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS event (id %1, time_ms BIGINT NOT NULL, "
                       "param_id BIGINT NOT NULL REFERENCES parameter (id), state TEXT NOT NULL DEFAULT '', "
                       "value INTEGER NOT NULL DEFAULT 0)")
            .arg(serial),
        QStringLiteral("CREATE INDEX IF NOT EXISTS event_time ON event (time_ms)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS view_group (name TEXT PRIMARY KEY, pattern TEXT NOT NULL)"),
    };
    if (pg) {
        // After each statement that changes one of the three data tables, a notification carrying
        // the table's name is sent on the ulv_archive channel.
        s << QStringLiteral("CREATE OR REPLACE FUNCTION ulv_archive_notify() RETURNS trigger LANGUAGE plpgsql AS "
                            "$f$ BEGIN PERFORM pg_notify('ulv_archive', TG_TABLE_NAME); RETURN NULL; END $f$");
        for (const char *table : {"oper_log", "measurement", "event"})
            s << QStringLiteral("CREATE OR REPLACE TRIGGER %1_notify AFTER INSERT OR UPDATE OR DELETE ON %1 "
                                "FOR EACH STATEMENT EXECUTE FUNCTION ulv_archive_notify()")
                     .arg(QLatin1String(table));
    }
    // The version row is inserted only when it is absent, so a version already stored is kept.
    s << QStringLiteral("INSERT INTO archive_meta (key, value) SELECT 'schema_version', '1' "
                        "WHERE NOT EXISTS (SELECT 1 FROM archive_meta WHERE key = 'schema_version')");
    return s;
}

} // namespace

qint64 toStoredTime(classlib::TDateTime dateTime, bool shift)
{
    if (shift)
        return classlib::dateTimeToQDateTime(dateTime).toMSecsSinceEpoch();
    // Beyond what 64-bit milliseconds hold the time saturates instead of overflowing.
    const double ms = (dateTime - kUnixEpochDays) * classlib::kMSecsPerDay;
    // Written as a negation so that NaN also ends here and maps to the minimum.
    if (!(ms > -9.2e18))
        return std::numeric_limits<qint64>::min();
    if (ms > 9.2e18)
        return std::numeric_limits<qint64>::max();
    return qRound64(ms);
}

// The inverse of toStoredTime: 0 ms without shift gives 25569.0, and with shift the result is
// converted to local time first.
classlib::TDateTime fromStoredTime(qint64 ms, bool shift)
{
    if (shift)
        return classlib::qDateTimeToDateTime(QDateTime::fromMSecsSinceEpoch(ms).toLocalTime());
    return kUnixEpochDays + double(ms) / classlib::kMSecsPerDay;
}

ArchiveDatabase::ArchiveDatabase(QObject *parent) : QObject(parent)
{
    m_connection = QStringLiteral("ulv-archive-%1").arg(++g_connectionCounter);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { poll(); });
    // Wakes the reconnection up; whether an attempt is due is the application clock's.
    m_retryTimer.setInterval(1000);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { reconnectIfDue(); });
}

ArchiveDatabase::~ArchiveDatabase()
{
    close();
}

bool ArchiveDatabase::open(const QString &alias, const QString &aliasFile)
{
    const std::optional<AliasConfig> config = findAlias(alias, aliasFile);
    // An unknown alias still closes any earlier connection and keeps the name with an empty
    // location. reconnectIfDue then looks the alias up again once reconnection is under way.
    if (!config) {
        close();
        m_config = AliasConfig{};
        m_config.alias = alias;
        m_lastError = QStringLiteral("Unknown archive alias \"%1\"").arg(alias);
        m_reason = unknownAliasReason();
        qCWarning(lcArchive).noquote() << QStringLiteral("Архив \"%1\" не открыт: %2").arg(alias, m_reason);
        return false;
    }
    return open(*config);
}

bool ArchiveDatabase::open(const AliasConfig &config)
{
    close();
    m_config = config;
    // A fresh open restarts the back-off from the first delay.
    m_retryDelayMs = 0;
    return connectNow();
}

bool ArchiveDatabase::connectNow()
{
    // Any earlier connection under this name is removed before addDatabase reuses the name.
    dropConnection();
    const AliasConfig &config = m_config;
    if (config.location.isEmpty()) {
        m_lastError = QStringLiteral("Unknown archive alias \"%1\"").arg(config.alias);
        m_reason = unknownAliasReason();
        return false;
    }
    QSqlDatabase db;
    m_readOnly = ReadOnly::No;
    if (config.backend == Backend::SQLite) {
        // The folder is made so that SQLite can create a new file. A file this user cannot write
        // is opened in Shared read-only mode.
        QDir().mkpath(QFileInfo(config.location).absolutePath());
        m_readOnly = fileWritable(config.location) ? ReadOnly::No : ReadOnly::Shared;
        db = addSqlite(m_readOnly);
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
        db.setDatabaseName(config.location);
        if (!config.host.isEmpty())
            db.setHostName(config.host);
        db.setPort(config.port);
        if (!config.user.isEmpty())
            db.setUserName(config.user);
        // Without one here libpq takes the password from the password file.
        if (!config.password.isEmpty())
            db.setPassword(config.password);
        // Bounds how long an unreachable server can hold the caller.
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
    }
    // reason: the operator's words when the database's error does not give them.
    auto fail = [&](const QSqlError &error, const QString &reason = QString()) {
        m_lastError = error.text().trimmed();
        if (m_lastError.isEmpty())
            m_lastError = QStringLiteral("the archive cannot be opened");
        // Why, in the operator's words, and where: the file (or the database and its server).
        m_reason = QStringLiteral("%1 (%2)").arg(reason.isEmpty() ? describe(error, true) : reason, place());
        const QString line = QStringLiteral("Архив \"%1\" не открыт: %2").arg(config.alias, m_reason);
        if (m_state == State::Reconnecting)
            qCInfo(lcArchive).noquote() << line;
        else
            qCWarning(lcArchive).noquote() << line;
        // The database's own text is English: for the developer only.
        qCDebug(lcArchive).noquote() << "driver:" << m_lastError;
        // The handle goes first: a connection still held here would stay in use.
        db = QSqlDatabase();
        dropConnection();
        return false;
    };
    if (!db.open())
        return fail(db.lastError());
    if (config.backend == Backend::PostgreSQL)
        exec(QStringLiteral("SET client_min_messages TO warning"));
    // Journal mode and foreign keys are set only when this connection may write.
    if (config.backend == Backend::SQLite && m_readOnly == ReadOnly::No) {
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    }
    // An existing schema is only read, so a writer's open transaction does not block us.
    bool present = false;
    QSqlError schemaError;
    const bool schemaRead = schemaPresent(&present, &schemaError);
    // Masking with 0xff reduces an extended SQLite result code to its primary code.
    if (!schemaRead && m_readOnly == ReadOnly::Shared &&
        (schemaError.nativeErrorCode().toInt() & 0xff) == 8 /* READONLY */) {
        // A file in WAL mode whose shared-memory file this user may not make: read as a
        // snapshot, opened again when the file changes.
        db = QSqlDatabase();
        dropConnection();
        m_readOnly = ReadOnly::Snapshot;
        db = addSqlite(m_readOnly);
        if (!db.open())
            return fail(db.lastError());
        // poll compares the stamp taken here with the file's later state to decide whether to
        // reopen.
        m_snapshotStamp = fileStamp();
        schemaError = QSqlError();
        if (!schemaPresent(&present, &schemaError))
            return fail(schemaError);
    } else if (!schemaRead) {
        return fail(schemaError);
    }
    // A read-only connection cannot create the schema, so a file without one fails, with the
    // reason in the operator's own words.
    if (!present && m_readOnly != ReadOnly::No)
        return fail(QSqlError(QString(), QStringLiteral("the archive file holds no archive and may not be written")),
                    QStringLiteral("в файле нет архива, а записать его нельзя"));
    QSqlError schemaWrite;
    if (!present && !createSchema(&schemaWrite))
        return fail(schemaWrite);
    if (m_readOnly != ReadOnly::No)
        qCInfo(lcArchive).noquote() << "Archive" << config.alias << "may only be read here; opened"
                                    << (m_readOnly == ReadOnly::Snapshot ? "as a snapshot" : "read-only");
    // Replaces the connect-time busy timeout set in addSqlite with the working one.
    if (config.backend == Backend::SQLite)
        exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(kBusyTimeoutMs));
    if (config.backend == Backend::PostgreSQL) {
        QSqlDriver *driver = db.driver();
        connect(driver, &QSqlDriver::notification, this,
                [this](const QString &, QSqlDriver::NotificationSource source, const QVariant &) {
                    // Only notifications from other sessions count; this connection's own writes
                    // raise no signal here.
                    if (source == QSqlDriver::OtherSource)
                        Q_EMIT changed();
                });
        if (!driver->subscribeToNotification(QString::fromLatin1(kNotifyChannel)))
            qCWarning(lcArchive) << "Cannot listen for archive changes; views update on request only";
    }
    // The baseline for poll's change check; on PostgreSQL it is -1 and poll does not use it.
    m_dataVersion = dataVersion();
    m_state = State::Open;
    // Counts successful connections; it is never reset by close.
    ++m_generation;
    // reportFailure uses this start time to decide whether the back-off starts over.
    m_openedAtMs = classlib::appClock().monotonicMs();
    m_retryTimer.stop();
    noteSuccess();
    // Restarted only now, because setPollInterval starts the timer only in the Open state.
    setPollInterval(m_pollSeconds);
    return true;
}

QSqlDatabase ArchiveDatabase::addSqlite(ReadOnly mode)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    // A file another process holds locked must not hold the caller: the first statements
    // wait briefly and the connection is tried again later.
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kConnectBusyTimeoutMs);
    if (mode == ReadOnly::Snapshot) {
        // Immutable: no lock and no shared memory, so nothing is written beside the file.
        QUrl url = QUrl::fromLocalFile(m_config.location);
        url.setQuery(QStringLiteral("immutable=1"));
        db.setDatabaseName(url.toString(QUrl::FullyEncoded));
        options += QStringLiteral(";QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI");
    } else {
        db.setDatabaseName(m_config.location);
        if (mode == ReadOnly::Shared)
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    }
    db.setConnectOptions(options);
    return db;
}

QString ArchiveDatabase::fileStamp() const
{
    QString stamp;
    // Covers the main file and its -wal file. A change in either one's existence, size or
    // modification time changes the string.
    for (const QString &name : {m_config.location, m_config.location + QStringLiteral("-wal")}) {
        const QFileInfo info(name);
        stamp += QStringLiteral("%1:%2:%3;")
                     .arg(info.exists())
                     .arg(info.size())
                     .arg(info.lastModified().toMSecsSinceEpoch());
    }
    return stamp;
}

void ArchiveDatabase::close()
{
    m_pollTimer.stop();
    m_retryTimer.stop();
    m_state = State::Closed;
    dropConnection();
}

void ArchiveDatabase::dropConnection()
{
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        // Detaches the notification handler connected in connectNow.
        if (db.driver())
            db.driver()->disconnect(this);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool ArchiveDatabase::isOpen() const
{
    // The PostgreSQL driver closes itself when it sees the server go; the next statement
    // then fails and the connection counts as lost.
    return m_state == State::Open;
}

QSqlDatabase ArchiveDatabase::db() const
{
    return QSqlDatabase::database(m_connection, false);
}

void ArchiveDatabase::setPollInterval(int seconds)
{
    // A negative interval is treated as zero, which stops polling.
    m_pollSeconds = std::max(seconds, 0);
    // On PostgreSQL notifications bring the changes; the timer only checks that the
    // connection is alive, which nothing else notices while nobody reads.
    if (m_pollSeconds == 0 || m_state != State::Open) {
        m_pollTimer.stop();
        return;
    }
    m_pollTimer.start(m_pollSeconds * 1000);
}

bool ArchiveDatabase::poll()
{
    if (!isOpen())
        return false;
    QSqlError error;
    if (m_readOnly == ReadOnly::Snapshot) {
        // A snapshot sees no change of its own: the file is opened again when it changed.
        if (fileStamp() == m_snapshotStamp)
            return false;
        // connectNow reads the changed file again. If it fails, the database goes into
        // reconnection as it would after a lost connection.
        if (!connectNow()) {
            m_state = State::Reconnecting;
            scheduleAttempt();
            Q_EMIT connectionLost(m_reason);
            return false;
        }
        Q_EMIT changed();
        return true;
    }
    if (m_config.backend != Backend::SQLite) {
        // On PostgreSQL a probe that only reports failures; it never reports a change itself.
        QSqlQuery q(db());
        if (!q.exec(QStringLiteral("SELECT 1")))
            reportFailure(q.lastError(), QStringLiteral("Checking the archive connection"));
        return false;
    }
    // SQLite's data_version changes when another connection commits to the file, so an unchanged
    // value means nothing new arrived.
    const qint64 version = dataVersion(&error);
    if (version < 0) {
        reportFailure(error, QStringLiteral("Checking the archive for changes"));
        return false;
    }
    if (version == m_dataVersion)
        return false;
    m_dataVersion = version;
    Q_EMIT changed();
    return true;
}

qint64 ArchiveDatabase::dataVersion(QSqlError *error)
{
    if (m_config.backend != Backend::SQLite)
        return -1;
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("PRAGMA data_version")) || !q.next()) {
        if (error)
            *error = q.lastError();
        return -1;
    }
    return q.value(0).toLongLong();
}

bool ArchiveDatabase::reportFailure(const QSqlError &error, const QString &what)
{
    ++m_failures;
    m_lastError = error.text().trimmed();
    if (m_lastError.isEmpty())
        m_lastError = QStringLiteral("the connection was closed");
    m_reason = describe(error, m_state != State::Open);
    // Repeats of the same text are counted instead of logged; noteSuccess reports the count once
    // the archive works again.
    if (m_lastError == m_loggedFailure) {
        ++m_unloggedFailures;
    } else {
        qCWarning(lcArchive).noquote() << what << "failed:" << m_lastError;
        m_loggedFailure = m_lastError;
    }
    // While not Open, nothing new is scheduled; the result is true only when a reconnection is
    // already under way.
    if (m_state != State::Open)
        return m_state == State::Reconnecting;
    if (connectionAlive(error)) {
        // The connection is alive, so this is only a failed query and no reconnection starts.
        Q_EMIT queryFailed(m_reason);
        return false;
    }
    m_reason = describe(error, true);
    qCWarning(lcArchive).noquote() << "Connection to archive" << m_config.alias << "lost; reconnecting";
    m_state = State::Reconnecting;
    m_pollTimer.stop();
    // The broken connection is dropped once the statement that failed has gone; from now
    // on nothing uses it, and a dead server's notifications are no longer listened to.
    if (QSqlDatabase::contains(m_connection))
        if (QSqlDriver *driver = QSqlDatabase::database(m_connection, false).driver())
            driver->disconnect(this);
    // The queued call checks the state again, so a reconnection that succeeded in the meantime
    // keeps its new connection.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_state == State::Reconnecting)
                dropConnection();
        },
        Qt::QueuedConnection);
    // A connection that breaks again soon after it was made keeps its back-off growing.
    if (classlib::appClock().monotonicMs() - m_openedAtMs >= 60000)
        m_retryDelayMs = 0;
    // The first attempt waits the current back-off delay rather than starting at once.
    scheduleAttempt();
    Q_EMIT connectionLost(m_reason);
    return true;
}

void ArchiveDatabase::noteSuccess()
{
    // Nothing is logged unless a failure was logged before.
    if (m_loggedFailure.isEmpty())
        return;
    if (m_unloggedFailures > 0)
        qCInfo(lcArchive).noquote() << "Archive" << m_config.alias << "works again; the failure was repeated"
                                    << m_unloggedFailures << "more times";
    m_loggedFailure.clear();
    m_unloggedFailures = 0;
}

bool ArchiveDatabase::fetchFailed(const QSqlQuery &q, const QString &what)
{
    // A query that ended without error counts as a success and is not reported.
    if (q.lastError().type() == QSqlError::NoError)
        return false;
    reportFailure(q.lastError(), what);
    return true;
}

bool ArchiveDatabase::connectionAlive(const QSqlError &error)
{
    if (m_config.backend == Backend::SQLite) {
        const int code = error.nativeErrorCode().toInt() & 0xff;
        // Another connection's lock passes.
        if (code == 5 /* BUSY */ || code == 6 /* LOCKED */)
            return true;
        // A damaged, replaced or unreadable file is opened again: a restored file is seen.
        if (code == 10 /* IOERR */ || code == 11 /* CORRUPT */ || code == 14 /* CANTOPEN */ || code == 26 /* NOTADB */)
            return false;
    }
    QSqlQuery q(db());
    // For any code not listed above, a trivial statement decides: if it runs, the connection is
    // kept.
    return q.exec(m_config.backend == Backend::SQLite ? QStringLiteral("SELECT count(*) FROM sqlite_master")
                                                      : QStringLiteral("SELECT 1"));
}

void ArchiveDatabase::scheduleAttempt()
{
    // The first delay is kFirstRetryDelayMs, and each further delay doubles up to
    // kMaxRetryDelayMs. From a first delay d the waits are d, 2d, 4d and so on until the cap.
    m_retryDelayMs = m_retryDelayMs == 0 ? kFirstRetryDelayMs : std::min(m_retryDelayMs * 2, kMaxRetryDelayMs);
    m_nextAttemptMs = classlib::appClock().monotonicMs() + m_retryDelayMs;
    // The timer only wakes reconnectIfDue every second; the attempt itself waits for
    // m_nextAttemptMs.
    m_retryTimer.start();
}

void ArchiveDatabase::reconnectLater()
{
    // Only a closed database with a known alias name starts reconnecting; an Open or already
    // reconnecting one is left alone.
    if (m_state != State::Closed || m_config.alias.isEmpty())
        return;
    m_state = State::Reconnecting;
    scheduleAttempt();
}

bool ArchiveDatabase::reconnectIfDue()
{
    if (m_state == State::Open)
        return true;
    if (m_state != State::Reconnecting || classlib::appClock().monotonicMs() < m_nextAttemptMs)
        return false;
    if (m_config.location.isEmpty()) {
        // The alias was unknown when opened: the alias file may name it by now.
        if (const std::optional<AliasConfig> config = findAlias(m_config.alias))
            m_config = *config;
    }
    // A failed attempt schedules the next one with a longer delay.
    if (!connectNow()) {
        scheduleAttempt();
        return false;
    }
    qCInfo(lcArchive).noquote() << "Archive" << m_config.alias << "connected";
    // changed follows so that views reload from the restored connection.
    Q_EMIT connectionRestored();
    Q_EMIT changed();
    return true;
}

bool ArchiveDatabase::schemaPresent(bool *present, QSqlError *error)
{
    QSqlQuery q(db());
    const QString sql =
        m_config.backend == Backend::SQLite
            ? QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'archive_meta'")
            : QStringLiteral("SELECT count(*) FROM pg_catalog.pg_tables WHERE tablename = 'archive_meta' "
                             "AND schemaname = current_schema()");
    // On failure *present is left untouched, and the error text is kept for the caller's failure
    // path.
    if (!q.exec(sql) || !q.next()) {
        *error = q.lastError();
        m_lastError = q.lastError().text();
        if (m_lastError.trimmed().isEmpty())
            m_lastError = QStringLiteral("the archive's catalogue cannot be read");
        return false;
    }
    *present = q.value(0).toInt() > 0;
    return true;
}

bool ArchiveDatabase::createSchema(QSqlError *error)
{
    QSqlDatabase d = db();
    // All statements run in one transaction, so a failure rolls back the ones before it and no
    // partial schema stays.
    d.transaction();
    for (const QString &statement : schemaStatements(m_config.backend)) {
        if (!exec(statement, error)) {
            d.rollback();
            return false;
        }
    }
    if (!d.commit()) {
        *error = d.lastError();
        return false;
    }
    return true;
}

bool ArchiveDatabase::exec(const QString &sql, QSqlError *error)
{
    QSqlQuery q(db());
    if (q.exec(sql))
        return true;
    if (error)
        *error = q.lastError();
    // The operator-facing warning names only the alias; the driver's text goes to the debug line.
    qCWarning(lcArchive).noquote() << QStringLiteral("Запрос к архиву \"%1\" не выполнен").arg(m_config.alias);
    qCDebug(lcArchive).noquote() << "driver:" << q.lastError().text();
    return false;
}

QString ArchiveDatabase::unknownAliasReason() const
{
    return QStringLiteral("архив \"%1\" не описан в файле псевдонимов").arg(m_config.alias);
}

QString ArchiveDatabase::place() const
{
    if (m_config.backend == Backend::SQLite)
        return QStringLiteral("файл \"%1\"").arg(QDir::toNativeSeparators(m_config.location));
    // A PostgreSQL place names the server as localhost when no host is configured.
    return QStringLiteral("база \"%1\" на сервере \"%2\"")
        .arg(m_config.location, m_config.host.isEmpty() ? QStringLiteral("localhost") : m_config.host);
}

QString ArchiveDatabase::describe(const QSqlError &error, bool lost) const
{
    if (m_config.backend == Backend::SQLite) {
        // What stands at the file's name says more than the database's code.
        const QFileInfo file(m_config.location);
        // A folder or an unreadable file at the name is reported before any error code is looked
        // at.
        if (file.isDir())
            return QStringLiteral("на месте файла архива папка");
        if (file.exists() && !file.isReadable())
            return QStringLiteral("нет доступа к файлу архива");
        switch (error.nativeErrorCode().toInt() & 0xff) {
        case 3:  // PERM
        case 23: // AUTH
            return QStringLiteral("нет доступа к файлу архива");
        case 5: // BUSY
        case 6: // LOCKED
            return QStringLiteral("файл архива занят другой программой");
        case 8: // READONLY
            return QStringLiteral("файл архива доступен только для чтения");
        case 10: // IOERR
            return QStringLiteral("ошибка чтения или записи файла архива");
        case 11: // CORRUPT
        case 26: // NOTADB
            return QStringLiteral("файл архива повреждён");
        case 13: // FULL
            return QStringLiteral("нет места на диске для архива");
        case 14: // CANTOPEN
            return QStringLiteral("файл архива не открывается");
        default:
            break;
        }
        // Codes not listed give a generic reason: lost chooses between "unavailable" and "query
        // failed".
        return lost ? QStringLiteral("файл архива недоступен") : QStringLiteral("запрос к архиву не выполнен");
    }
    return lost ? QStringLiteral("сервер архива недоступен") : QStringLiteral("запрос к архиву не выполнен");
}

} // namespace archive
