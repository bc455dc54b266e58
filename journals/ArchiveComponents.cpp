/*
 * Links the archive widgets to the built-in archive database. TzovArcStorage creates its
 * ArchiveDatabase on first use and opens it by alias. It turns the database's lost, restored and
 * failed-query signals into a fault text, log lines and its own Qt signals.
 * TzovArcLogBookOGViewRead reads operational log rows through a linked storage, either the last N
 * rows or those between two dates, and rereads when the database changes or the storage connects.
 * Reads can be held back between BeginUpdate and EndUpdate, and a failed read keeps the rows
 * already held. ArchiveStorageAdapter owns a storage of its own and writes log entries through it.
 */
#include "ArchiveComponents.h"

#include "platform/archive/ArchiveLog.h"

#include "platform/archive/ViewData.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Log.h"

#include <QLabel>
#include <QSet>

using namespace classlib;

// Throws only when no archive configuration exists. The class id is named in the message when one
// is given.
void ensureArchiveClass(const QString &classId)
{
    if (archive::configurationExists())
        return;
    if (classId.isEmpty())
        throw Exception(QStringLiteral("Класс не зарегистрирован"));
    throw Exception(QStringLiteral("Класс не зарегистрирован, ClassID: ") + classId);
}

namespace {

// Only logs; nothing is loaded here whatever the flag says.
void noteLibraryRoute(const QString &dllName)
{
    // The archive is reached in-process; a library named in a project is never loaded.
    qCInfo(lcArchive).noquote() << "Archive library" << dllName << "is not loaded; the built-in archive is used";
}

} // namespace

// ---- TzovArcStorage ----

TzovArcStorage::TzovArcStorage(QObject *owner) : TComponent(owner) {}

TzovArcStorage::TzovArcStorage(QObject *owner, bool useDll) : TComponent(owner), m_useDll(useDll) {}

TzovArcStorage::~TzovArcStorage() = default;

// Changing the route drops the database; the next access builds a new one through Connect.
void TzovArcStorage::setUsezovArcDLL(bool v)
{
    if (v == m_useDll)
        return;
    m_useDll = v;
    Disconnect();
}

// Every property getter and setter below goes through here, so the first of them builds the
// database. That can throw from ensureArchiveClass.
archive::ArchiveDatabase &TzovArcStorage::server()
{
    if (!m_db)
        Connect();
    return *m_db;
}

// Creates the database object without opening it; setConnected opens it by alias. A poll interval
// is passed on only once a positive one has been requested. Repeated calls do nothing while the
// database exists.
void TzovArcStorage::Connect()
{
    if (m_db)
        return;
    ensureArchiveClass(kStorageClassId);
    if (m_useDll)
        noteLibraryRoute(m_dllName);
    m_db = std::make_unique<archive::ArchiveDatabase>();
    if (m_pollSeconds > 0)
        m_db->setPollInterval(m_pollSeconds);
    connect(m_db.get(), &archive::ArchiveDatabase::connectionLost, this, &TzovArcStorage::onLost);
    connect(m_db.get(), &archive::ArchiveDatabase::connectionRestored, this, &TzovArcStorage::onRestored);
    connect(m_db.get(), &archive::ArchiveDatabase::queryFailed, this, &TzovArcStorage::onQueryFailed);
}

void TzovArcStorage::Disconnect()
{
    m_db.reset();
    // With the database gone, the next successful open counts as a first connection again, and any
    // fault text is cleared.
    m_wasConnected = false;
    setFault(QString());
}

void TzovArcStorage::setFault(const QString &text)
{
    // faultChanged fires only when the text really changes, so repeated reports of the same fault
    // emit nothing.
    if (text == m_fault)
        return;
    m_fault = text;
    Q_EMIT faultChanged();
}

void TzovArcStorage::onLost(const QString &reason)
{
    // The fault is set before logging, so the log line and the listeners of faultChanged see the
    // same text.
    setFault(QStringLiteral("Нет связи с архивом \"%1\": %2").arg(m_alias, reason.trimmed()));
    logMessage(Severity::Warning, QStringLiteral("archive"),
               m_fault + QStringLiteral(". Показаны данные, прочитанные до обрыва; связь восстанавливается."));
    Q_EMIT OnLostConnect();
}

void TzovArcStorage::onRestored()
{
    setFault(QString());
    // Clearing the last logged error lets the same query error be logged again after the link
    // returns. m_wasConnected tells a first connection (OnAfterConnect) from a restored one
    // (OnAfterRestoreConnect).
    m_loggedQueryError.clear();
    if (m_wasConnected) {
        logMessage(Severity::Info, QStringLiteral("archive"),
                   QStringLiteral("Связь с архивом \"%1\" восстановлена").arg(m_alias));
        Q_EMIT OnAfterRestoreConnect();
    } else {
        m_wasConnected = true;
        logMessage(Severity::Info, QStringLiteral("archive"),
                   QStringLiteral("Хранилище \"%1\" подсоединено").arg(m_alias));
        Q_EMIT OnAfterConnect();
    }
}

void TzovArcStorage::onQueryFailed(const QString &error)
{
    // Once per distinct error, so that a reader re-running a failing request does not fill
    // the log.
    if (error == m_loggedQueryError)
        return;
    m_loggedQueryError = error;
    logMessage(Severity::Warning, QStringLiteral("archive"),
               QStringLiteral("Ошибка чтения архива \"%1\": %2").arg(m_alias, error.trimmed()));
}

QString TzovArcStorage::AliasName()
{
    server();
    return m_alias;
}

void TzovArcStorage::setAliasName(const QString &v)
{
    // An open or reconnecting database is closed before the alias changes; it is not reopened
    // here.
    server();
    if (v == m_alias)
        return;
    if (m_db->isOpen() || m_db->isReconnecting())
        setConnected(false);
    m_alias = v;
}

bool TzovArcStorage::Connected()
{
    return server().isOpen();
}

void TzovArcStorage::setConnected(bool v)
{
    archive::ArchiveDatabase &db = server();
    // Nothing is done when asked to open an open database, or to close one that is neither open
    // nor reconnecting. Closing while reconnecting still runs db.close.
    if (v ? db.isOpen() : !db.isOpen() && !db.isReconnecting())
        return;
    if (v) {
        bool doConnect = true;
        // A handler can set doConnect to false to cancel the open; doDisconnect below works the
        // same way.
        Q_EMIT OnBeforeConnect(doConnect);
        if (!doConnect)
            return;
        if (!db.open(m_alias)) {
            const QString message =
                QStringLiteral("Не удалось подсоединить хранилище \"%1\": %2").arg(m_alias, db.reason());
            // The archive may come later (a server starting, a lock released): it is tried
            // again with back-off until the connection is no longer wanted.
            m_wasConnected = false;
            db.reconnectLater();
            setFault(QStringLiteral("Нет связи с архивом \"%1\": %2").arg(m_alias, db.reason()));
            logMessage(Severity::Warning, QStringLiteral("archive"), message);
            bool done = false;
            Q_EMIT OnErrorConnect(message, done);
            // Whether a failed open throws depends on IsThrowError, which ShowArchive turns off.
            // The retry is already scheduled either way.
            if (m_throwError)
                throw Exception(message);
            return;
        }
        db.setPollInterval(m_pollSeconds);
        m_wasConnected = true;
        setFault(QString());
        Q_EMIT OnAfterConnect();
    } else {
        bool doDisconnect = true;
        Q_EMIT OnBeforeDisconnect(doDisconnect);
        if (!doDisconnect)
            return;
        db.close();
        m_wasConnected = false;
        setFault(QString());
        Q_EMIT OnAfterDisconnect();
    }
}

bool TzovArcStorage::IsAutoReloadObjects()
{
    server();
    return m_autoReload;
}

void TzovArcStorage::setIsAutoReloadObjects(bool v)
{
    server();
    m_autoReload = v;
}

bool TzovArcStorage::IsThrowError()
{
    server();
    return m_throwError;
}

void TzovArcStorage::setIsThrowError(bool v)
{
    server();
    m_throwError = v;
}

void TzovArcStorage::setIsReadBufferData(bool v)
{
    server();
    m_readBufferData = v;
}

// Keeps the smallest positive request. After 60 and then 10 the interval is 10, and a later 30 is
// ignored. Zero or negative requests change nothing.
void TzovArcStorage::requestPollInterval(int seconds)
{
    if (seconds <= 0 || (m_pollSeconds > 0 && m_pollSeconds <= seconds))
        return;
    m_pollSeconds = seconds;
    if (m_db)
        m_db->setPollInterval(seconds);
}

std::optional<QString> TzovArcStorage::CategoryByCode(int code)
{
    // Without an open database no lookup is made, and nullopt is returned rather than a caption.
    if (!m_db || !m_db->isOpen())
        return std::nullopt;
    return archive::categoryCaption(*m_db, code);
}

// ---- TzovArcLogBookOGViewRead ----

TzovArcLogBookOGViewRead::TzovArcLogBookOGViewRead(QObject *owner) : TComponent(owner) {}

TzovArcLogBookOGViewRead::~TzovArcLogBookOGViewRead()
{
    // Cuts the three connections that setStorage made to the storage and its database.
    disconnect(m_changedConnection);
    disconnect(m_connectConnection);
    disconnect(m_lostConnection);
}

// Checks the class and marks the reader connected. No database is opened here; the reader uses its
// storage's database.
void TzovArcLogBookOGViewRead::Connect()
{
    if (m_connected)
        return;
    ensureArchiveClass(kLogReaderClassId);
    if (m_useDll)
        noteLibraryRoute(m_dllName);
    m_connected = true;
}

void TzovArcLogBookOGViewRead::setUsezovArcDLL(bool v)
{
    if (v == m_useDll)
        return;
    m_useDll = v;
    Disconnect();
}

// Created hidden; the caller shows it when there is a status to report.
QLabel *newArchiveStatusLine(QWidget *parent)
{
    auto *line = new QLabel(parent);
    line->setObjectName(QStringLiteral("ArchiveStatus"));
    line->setWordWrap(true);
    line->setStyleSheet(QStringLiteral("QLabel { color: #a00000; padding: 2px; }"));
    line->hide();
    return line;
}

// Moves link from its current storage to next and returns false when nothing changes. The old
// storage's destroyed connection to holder is removed, and next gets one that runs onDestroyed.
// next is also connected at once, which can throw from ensureArchiveClass.
bool switchStorageLink(QObject *holder, QPointer<TzovArcStorage> &link, TzovArcStorage *next,
                       const std::function<void()> &onDestroyed)
{
    if (next == link)
        return false;
    if (link)
        QObject::disconnect(link, &QObject::destroyed, holder, nullptr);
    link = next;
    if (next) {
        QObject::connect(next, &QObject::destroyed, holder, onDestroyed);
        next->Connect();
    }
    return true;
}

void TzovArcLogBookOGViewRead::setStorage(TzovArcStorage *storage)
{
    if (storage == m_storage)
        return;
    // The old connections are cut before the link moves, so signals of the previous storage no
    // longer trigger rereads or status changes.
    disconnect(m_changedConnection);
    disconnect(m_connectConnection);
    disconnect(m_lostConnection);
    switchStorageLink(this, m_storage, storage, [this] { setStorage(nullptr); });
    if (storage) {
        // The storage keeps the smallest interval that any reader asks for.
        storage->requestPollInterval(m_minInterval);
        m_changedConnection =
            connect(storage->database(), &archive::ArchiveDatabase::changed, this, [this] { Reread(); });
        m_connectConnection = connect(storage, &TzovArcStorage::OnAfterConnect, this, [this] { Reread(); });
        // A lost connection is told at once, not only at the next read.
        m_lostConnection = connect(storage, &TzovArcStorage::faultChanged, this, [this] {
            if (m_mode != Mode::None && m_storage && !m_storage->faultText().isEmpty())
                setError(m_storage->faultText());
        });
    }
    // If a read mode was chosen, the reader rereads at once; without a storage, that read clears
    // the rows.
    Reread();
}

void TzovArcLogBookOGViewRead::setMinIntervalUpdate(int seconds)
{
    m_minInterval = seconds;
    if (m_storage)
        m_storage->requestPollInterval(seconds);
}

void TzovArcLogBookOGViewRead::setSQLFiltr(const QString &text)
{
    // While no filter has been set (the text is still null), every call compiles, even for an
    // equal text.
    if (text == m_filterText && !m_filterText.isNull())
        return;
    m_filterText = text;
    // The rows already held are not filtered again; the new filter takes effect at the next read.
    m_filter = archive::compileLogFilter(text, m_shift);
    if (!m_filter.valid) {
        // The set is static and shared by all readers, so each refused text is logged once per
        // process.
        static QSet<QString> logged;
        if (!logged.contains(text)) {
            logged.insert(text);
            qCWarning(lcArchive).noquote()
                << "Operational log filter refused (" + m_filter.error + "); nothing is read:" << text;
        }
    }
}

void TzovArcLogBookOGViewRead::setIsShiftDateTime(bool v)
{
    if (v == m_shift)
        return;
    m_shift = v;
    // Only a set and valid filter is recompiled for the new shift. A refused one stays refused
    // until setSQLFiltr is called again.
    if (!m_filterText.isNull() && m_filter.valid)
        m_filter = archive::compileLogFilter(m_filterText, m_shift);
}

void TzovArcLogBookOGViewRead::BeginUpdate()
{
    ++m_updateDepth;
}

void TzovArcLogBookOGViewRead::EndUpdate()
{
    // Only the outermost EndUpdate reads, and only if a request came in meanwhile; an EndUpdate
    // without a matching BeginUpdate is ignored. Example: Begin, Begin, ReadLastCount(50), End
    // leaves depth 1 and reads nothing, and the second End performs one read.
    if (m_updateDepth > 0 && --m_updateDepth == 0 && m_pending) {
        m_pending = false;
        read();
    }
}

void TzovArcLogBookOGViewRead::ReadLastCount(int count)
{
    m_mode = Mode::LastCount;
    m_lastCount = count;
    request();
}

void TzovArcLogBookOGViewRead::ReadBetweenDateTime(TDateTime begin, TDateTime end)
{
    m_mode = Mode::Between;
    m_begin = begin;
    m_end = end;
    request();
}

void TzovArcLogBookOGViewRead::Reread()
{
    // No read was ever asked for, so there is nothing to repeat.
    if (m_mode != Mode::None)
        request();
}

void TzovArcLogBookOGViewRead::request()
{
    if (m_updateDepth > 0) {
        m_pending = true;
        return;
    }
    read();
}

void TzovArcLogBookOGViewRead::read()
{
    archive::ArchiveDatabase *db = m_storage ? m_storage->database() : nullptr;
    if (db && db->isReconnecting()) {
        // The rows read before stay until the storage is back; then it asks again.
        setError(m_storage->faultText());
        return;
    }
    // No database, a closed one, or no mode: the rows are dropped and no error is shown.
    if (!db || !db->isOpen() || m_mode == Mode::None) {
        m_rows.clear();
        setError(QString());
        Q_EMIT OnUpdate();
        return;
    }
    // A refused filter reads nothing and shows the compile error instead.
    if (!m_filter.valid) {
        m_rows.clear();
        setError(QStringLiteral("Фильтр журнала не принят: ") + m_filter.error);
        Q_EMIT OnUpdate();
        return;
    }
    if (m_mode == Mode::Between) {
        // Both times are converted with the shift setting before the check. A non-empty text from
        // the check is shown as the error, and nothing is read.
        const QString reversed = archive::reversedIntervalText(archive::toStoredTime(m_begin, m_shift),
                                                               archive::toStoredTime(m_end, m_shift), m_shift);
        if (!reversed.isEmpty()) {
            m_rows.clear();
            setError(reversed);
            Q_EMIT OnUpdate();
            return;
        }
    }
    QString error;
    QList<archive::LogRow> rows;
    // The failure counter is taken before the read, so a failure is noticed even when no error
    // text comes back.
    const quint64 failures = db->failureCount();
    if (m_mode == Mode::LastCount)
        rows = archive::readLastCount(*db, m_lastCount, m_filter, &error);
    else
        rows = archive::readBetween(*db, archive::toStoredTime(m_begin, m_shift), archive::toStoredTime(m_end, m_shift),
                                    m_filter, &error);
    // A failure whatever its text (a driver that found its server gone gives none): the rows
    // read before stay.
    if (db->failureCount() != failures || !error.isEmpty()) {
        // While the database is reconnecting, the storage's fault text is shown instead of the
        // query error.
        setError(db->isReconnecting() ? m_storage->faultText()
                                      : QStringLiteral("Ошибка чтения архива: ") + error.trimmed());
        return;
    }
    // Rows, read time and error are replaced only on success. OnUpdate is emitted here and on the
    // empty-result paths above, but not on a failed read or while reconnecting.
    m_rows = rows;
    m_readTime = appClock().now();
    setError(QString());
    Q_EMIT OnUpdate();
}

void TzovArcLogBookOGViewRead::setError(const QString &error)
{
    // statusChanged fires only when the text changes.
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT statusChanged();
}

TzovArcLog TzovArcLogBookOGViewRead::Row(int index) const
{
    TzovArcLog out;
    // An index out of range gives a default-built record instead of failing.
    if (index < 0 || index >= m_rows.size())
        return out;
    const archive::LogRow &r = m_rows.at(index);
    out.DateTime = archive::fromStoredTime(r.timeMs, m_shift);
    out.Kind = r.kind;
    out.Action = r.action;
    out.Object_ = r.object;
    out.Disp = r.disp;
    out.Comment = r.comment;
    // Category is narrowed to 16 bits, and the id below to int.
    out.Category = qint16(r.category);
    out.OPCName = r.opcName;
    out.Kvit = r.kvit;
    out.KvitDisp = r.kvitDisp;
    // A missing acknowledgement time gives 0.
    out.KvitDateTime = r.kvitTimeMs ? archive::fromStoredTime(*r.kvitTimeMs, m_shift) : 0;
    out.Id = int(r.id);
    out.ObjectId = r.objectId;
    out.GroupId = r.groupId;
    out.Value = r.value;
    out.Stub = r.stub;
    return out;
}

// ---- ArchiveStorageAdapter ----

ArchiveStorageAdapter::ArchiveStorageAdapter() : m_storage(new TzovArcStorage(nullptr)) {}

// The storage has no QObject parent, so the adapter deletes it itself.
ArchiveStorageAdapter::~ArchiveStorageAdapter()
{
    delete m_storage;
}

// Returns an empty string on success and an error text otherwise.
QString ArchiveStorageAdapter::addOperLogEntry(const OperLogEntry &entry)
{
    archive::ArchiveDatabase *db = m_storage->database();
    if (!db)
        return QStringLiteral("хранилище архива не подсоединено");
    archive::LogRow row;
    row.timeMs = entry.timeMs;
    row.action = entry.action;
    row.object = entry.object;
    row.disp = entry.disp;
    row.comment = entry.comment;
    row.opcName = entry.opcName;
    // Any other importance leaves the row's category as it was built.
    switch (entry.importance) {
    case OperLogEntry::Importance::OperatorAction:
        row.category = archive::kCategoryOperatorAction;
        break;
    case OperLogEntry::Importance::Switching:
        row.category = archive::kCategorySwitching;
        break;
    case OperLogEntry::Importance::Warning:
        row.category = archive::kCategoryWarning;
        break;
    }
    archive::ArchiveWriter writer(*db);
    if (writer.addLogEntry(row) < 0)
        return writer.lastError();
    // The database is notified only after the write succeeded; a failed write returns its error
    // before this point.
    db->notifyOwnWrite();
    return {};
}
