#include "ArchiveDatabase.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

Q_LOGGING_CATEGORY(lcArchive, "ulvenor.archive")

namespace archive {

namespace {

QAtomicInteger<int> g_connectionCounter;

// Days between 1899-12-30 and 1970-01-01.
constexpr double kUnixEpochDays = 25569.0;

QStringList schemaStatements(Backend backend)
{
    const bool pg = backend == Backend::PostgreSQL;
    const QString serial = pg ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    QStringList s = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS archive_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS log_category (code INTEGER PRIMARY KEY, caption TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS oper_log (id %1, time_ms BIGINT NOT NULL, kind INTEGER NOT NULL DEFAULT 0, "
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
        QStringLiteral("CREATE TABLE IF NOT EXISTS measurement (param_id BIGINT NOT NULL REFERENCES parameter (id), "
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
        s << QStringLiteral("CREATE OR REPLACE FUNCTION ulv_archive_notify() RETURNS trigger LANGUAGE plpgsql AS "
                            "$f$ BEGIN PERFORM pg_notify('ulv_archive', TG_TABLE_NAME); RETURN NULL; END $f$");
        for (const char *table : {"oper_log", "measurement", "event"})
            s << QStringLiteral("CREATE OR REPLACE TRIGGER %1_notify AFTER INSERT OR UPDATE OR DELETE ON %1 "
                                "FOR EACH STATEMENT EXECUTE FUNCTION ulv_archive_notify()")
                     .arg(QLatin1String(table));
    }
    s << QStringLiteral("INSERT INTO archive_meta (key, value) SELECT 'schema_version', '1' "
                        "WHERE NOT EXISTS (SELECT 1 FROM archive_meta WHERE key = 'schema_version')");
    return s;
}

} // namespace

qint64 toStoredTime(classlib::TDateTime dateTime, bool shift)
{
    if (shift)
        return classlib::dateTimeToQDateTime(dateTime).toMSecsSinceEpoch();
    return qRound64((dateTime - kUnixEpochDays) * classlib::kMSecsPerDay);
}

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
}

ArchiveDatabase::~ArchiveDatabase()
{
    close();
}

bool ArchiveDatabase::open(const QString &alias, const QString &aliasFile)
{
    const std::optional<AliasConfig> config = findAlias(alias, aliasFile);
    if (!config) {
        m_lastError = QStringLiteral("Unknown archive alias \"%1\"").arg(alias);
        qCWarning(lcArchive).noquote() << m_lastError;
        return false;
    }
    return open(*config);
}

bool ArchiveDatabase::open(const AliasConfig &config)
{
    close();
    m_config = config;
    QSqlDatabase db;
    if (config.backend == Backend::SQLite) {
        QDir().mkpath(QFileInfo(config.location).absolutePath());
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(config.location);
        // Writers wait for each other instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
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
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
    }
    if (!db.open()) {
        m_lastError = db.lastError().text();
        qCWarning(lcArchive).noquote() << "Cannot open archive" << config.alias << ":" << m_lastError;
        close();
        return false;
    }
    if (config.backend == Backend::PostgreSQL)
        exec(QStringLiteral("SET client_min_messages TO warning"));
    if (config.backend == Backend::SQLite) {
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    }
    if (!createSchema()) {
        close();
        return false;
    }
    if (config.backend == Backend::PostgreSQL) {
        QSqlDriver *driver = db.driver();
        connect(driver, &QSqlDriver::notification, this, [this](const QString &, QSqlDriver::NotificationSource source,
                                                                const QVariant &) {
            if (source == QSqlDriver::OtherSource)
                Q_EMIT changed();
        });
        if (!driver->subscribeToNotification(QString::fromLatin1(kNotifyChannel)))
            qCWarning(lcArchive) << "Cannot listen for archive changes; views update on request only";
    }
    m_dataVersion = dataVersion();
    return true;
}

void ArchiveDatabase::close()
{
    m_pollTimer.stop();
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen() && db.driver())
            db.driver()->disconnect(this);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool ArchiveDatabase::isOpen() const
{
    return QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen();
}

QSqlDatabase ArchiveDatabase::db() const
{
    return QSqlDatabase::database(m_connection, false);
}

void ArchiveDatabase::setPollInterval(int seconds)
{
    if (seconds <= 0 || m_config.backend != Backend::SQLite) {
        m_pollTimer.stop();
        return;
    }
    m_pollTimer.start(seconds * 1000);
}

bool ArchiveDatabase::poll()
{
    if (!isOpen() || m_config.backend != Backend::SQLite)
        return false;
    const qint64 version = dataVersion();
    if (version == m_dataVersion)
        return false;
    m_dataVersion = version;
    Q_EMIT changed();
    return true;
}

qint64 ArchiveDatabase::dataVersion()
{
    if (m_config.backend != Backend::SQLite)
        return -1;
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("PRAGMA data_version")) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

bool ArchiveDatabase::createSchema()
{
    QSqlDatabase d = db();
    d.transaction();
    for (const QString &statement : schemaStatements(m_config.backend)) {
        if (!exec(statement)) {
            d.rollback();
            return false;
        }
    }
    if (!d.commit()) {
        m_lastError = d.lastError().text();
        return false;
    }
    return true;
}

bool ArchiveDatabase::exec(const QString &sql)
{
    QSqlQuery q(db());
    if (q.exec(sql))
        return true;
    m_lastError = q.lastError().text();
    qCWarning(lcArchive).noquote() << "Archive statement failed:" << m_lastError;
    return false;
}

} // namespace archive
