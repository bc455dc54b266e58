#pragma once
// The archive's storage and operational-log reader as project components. The archive
// server they reach is our own (platform/archive): the "server object" of each component is
// made on first use, and only when this machine has an archive configuration; without one
// the component raises the class library's error for its class id, as a missing server
// class would.

#include "platform/archive/ArchiveLog.h"
#include "platform/classlib/Component.h"
#include "platform/classlib/DateTime.h"
#include "shell/NeighbourServices.h"

#include <QPointer>

#include <functional>
#include <memory>

class QLabel;
class QWidget;

// Class ids under which the archive's objects are known; their text is in the error raised
// when there is no archive.
inline const QString kStorageClassId = QStringLiteral("{2FDD66BA-5BAF-4AE7-9E55-BFDB069894AE}");
inline const QString kLogReaderClassId = QStringLiteral("{F93ACB39-B78D-44F7-8B2E-8065BD0445A6}");
inline const QString kDefaultArcDllName = QStringLiteral("zovArc.dll");

// Raises "Класс не зарегистрирован, ClassID: " + the class id when there is no archive
// configuration; with an empty id the bare text, as for a control.
void ensureArchiveClass(const QString &classId);

// One row of the operational log as the reader hands it out.
struct TzovArcLog {
    classlib::TDateTime DateTime = 0;
    int Kind = 0;
    QString Action;
    QString Object_;
    QString Disp;
    QString Comment;
    qint16 Category = 0;
    QString OPCName;
    bool Kvit = false;
    QString KvitDisp;
    classlib::TDateTime KvitDateTime = 0;
    int Id = 0;
    int ObjectId = 0;
    int GroupId = 0;
    int Value = 0;
    int Stub = 0;
};

class TzovArcStorage : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString zovArcDLLName READ zovArcDLLName WRITE setzovArcDLLName)
    Q_PROPERTY(bool UsezovArcDLL READ UsezovArcDLL WRITE setUsezovArcDLL)
    Q_PROPERTY(QString AliasName READ AliasName WRITE setAliasName STORED false)
    Q_PROPERTY(bool Connected READ Connected WRITE setConnected STORED false)
    Q_PROPERTY(bool IsAutoReloadObjects READ IsAutoReloadObjects WRITE setIsAutoReloadObjects STORED false)
    Q_PROPERTY(bool IsThrowError READ IsThrowError WRITE setIsThrowError STORED false)
    Q_CLASSINFO("default:zovArcDLLName", "'zovArc.dll'")
    Q_CLASSINFO("default:UsezovArcDLL", "False")
public:
    Q_INVOKABLE explicit TzovArcStorage(QObject *owner = nullptr);
    TzovArcStorage(QObject *owner, bool useDll);
    ~TzovArcStorage() override;

    // Kept so that files round-trip; no library is ever loaded from it.
    QString zovArcDLLName() const { return m_dllName; }
    void setzovArcDLLName(const QString &v) { m_dllName = v; }
    bool UsezovArcDLL() const { return m_useDll; }
    void setUsezovArcDLL(bool v);

    QString AliasName();
    void setAliasName(const QString &v);
    bool Connected();
    void setConnected(bool v);
    bool IsAutoReloadObjects();
    void setIsAutoReloadObjects(bool v);
    bool IsThrowError();
    void setIsThrowError(bool v);
    void setIsReadBufferData(bool v);

    // Creates the server object now (raises without an archive); drops it.
    void Connect();
    void Disconnect();
    bool hasServer() const { return m_db != nullptr; }

    // The connection of the server object (null before it is made). Readers and views work
    // on it.
    archive::ArchiveDatabase *database() const { return m_db.get(); }
    // Polling interval wanted by a reader (seconds); the smallest asked for wins.
    void requestPollInterval(int seconds);
    // The caption of a log category, when the storage is connected and knows the code.
    std::optional<QString> CategoryByCode(int code);
    // What the operator is told while the connection is lost or cannot be made (empty while
    // it is fine or not wanted); the connection is tried again meanwhile.
    const QString &faultText() const { return m_fault; }
    // Why the last connection failed (the archive's file or server and why), empty when none.
    QString connectFailure() const { return m_db && !m_db->isOpen() ? m_db->reason() : QString(); }

Q_SIGNALS:
    void OnBeforeConnect(bool &DoConnect);
    void OnAfterConnect();
    void OnBeforeDisconnect(bool &DoDisconnect);
    void OnAfterDisconnect();
    void OnErrorConnect(const QString &ErrorMessage, bool &Done);
    void OnLostConnect();
    void OnAfterRestoreConnect();
    // faultText() changed.
    void faultChanged();

private:
    archive::ArchiveDatabase &server();
    void setFault(const QString &text);
    void onLost(const QString &reason);
    void onRestored();
    void onQueryFailed(const QString &error);

    QString m_dllName = kDefaultArcDllName;
    bool m_useDll = false;
    std::unique_ptr<archive::ArchiveDatabase> m_db;
    QString m_alias;
    bool m_autoReload = false;
    bool m_throwError = true;
    bool m_readBufferData = false;
    int m_pollSeconds = 0;
    // Has been connected since the connection was last asked for: a later connection is a
    // restoration.
    bool m_wasConnected = false;
    QString m_fault;
    QString m_loggedQueryError;
};

class TzovArcLogBookOGViewRead : public TComponent {
    Q_OBJECT
    Q_PROPERTY(TzovArcStorage *Storage READ Storage WRITE setStorage)
    Q_PROPERTY(QString zovArcDLLName READ zovArcDLLName WRITE setzovArcDLLName)
    Q_PROPERTY(bool UsezovArcDLL READ UsezovArcDLL WRITE setUsezovArcDLL)
    Q_PROPERTY(bool IsShiftDateTime READ IsShiftDateTime WRITE setIsShiftDateTime)
    Q_CLASSINFO("default:zovArcDLLName", "'zovArc.dll'")
    Q_CLASSINFO("default:UsezovArcDLL", "False")
    Q_CLASSINFO("default:IsShiftDateTime", "True")
public:
    Q_INVOKABLE explicit TzovArcLogBookOGViewRead(QObject *owner = nullptr);
    ~TzovArcLogBookOGViewRead() override;

    TzovArcStorage *Storage() const { return m_storage; }
    void setStorage(TzovArcStorage *storage);
    QString zovArcDLLName() const { return m_dllName; }
    void setzovArcDLLName(const QString &v) { m_dllName = v; }
    bool UsezovArcDLL() const { return m_useDll; }
    void setUsezovArcDLL(bool v);
    bool IsShiftDateTime() const { return m_shift; }
    // Also how the filter's date-times are read.
    void setIsShiftDateTime(bool v);

    // Raises without an archive.
    void Connect();
    void Disconnect() { m_connected = false; }

    void setMinIntervalUpdate(int seconds);
    // An invalid filter reads nothing; it is logged once per text.
    void setSQLFiltr(const QString &text);
    QString SQLFiltr() const { return m_filterText; }
    // Read requests between these two are made once, at the last EndUpdate.
    void BeginUpdate();
    void EndUpdate();
    void ReadLastCount(int count);
    void ReadBetweenDateTime(classlib::TDateTime begin, classlib::TDateTime end);
    // Re-runs the last read request.
    void Reread();

    int Count() const { return int(m_rows.size()); }
    // A copy of row i (0 = the oldest read).
    TzovArcLog Row(int index) const;
    // Why the last read request gave no new rows (the rows read before are kept), or why
    // the filter was refused; empty when the last read succeeded.
    const QString &lastError() const { return m_error; }
    // Application-clock time (TDateTime) of the last successful read; 0 before one.
    classlib::TDateTime readTime() const { return m_readTime; }

Q_SIGNALS:
    void OnUpdate();
    // lastError() changed.
    void statusChanged();
    void OnReload();
    void OnAfterUpdate();
    void OnBeforeUpdate(bool &IsUpdated);

private:
    void request();
    void read();
    void setError(const QString &error);

    QPointer<TzovArcStorage> m_storage;
    QString m_dllName = kDefaultArcDllName;
    bool m_useDll = false;
    bool m_shift = true;
    bool m_connected = false;
    int m_minInterval = 0;
    QString m_filterText;
    archive::CompiledFilter m_filter;
    int m_updateDepth = 0;
    bool m_pending = false;
    enum class Mode { None, LastCount, Between } m_mode = Mode::None;
    int m_lastCount = 0;
    classlib::TDateTime m_begin = 0;
    classlib::TDateTime m_end = 0;
    QList<archive::LogRow> m_rows;
    QString m_error;
    classlib::TDateTime m_readTime = 0;
    QMetaObject::Connection m_changedConnection;
    QMetaObject::Connection m_connectConnection;
    QMetaObject::Connection m_lostConnection;
};

// The red line under a grid or view that tells why what it shows is not current; hidden
// until it has a text.
QLabel *newArchiveStatusLine(QWidget *parent);

// Moves a component's storage link to `next`: the link is dropped again when that storage
// is destroyed (onDestroyed runs then), and the storage's server object is made. False
// when `next` is the current storage.
bool switchStorageLink(QObject *holder, QPointer<TzovArcStorage> &link, TzovArcStorage *next,
                       const std::function<void()> &onDestroyed);

// The storage as the application object drives it.
class ArchiveStorageAdapter final : public ArchiveStorage {
public:
    ArchiveStorageAdapter();
    ~ArchiveStorageAdapter() override;
    QObject *component() override { return m_storage; }
    void setIsThrowError(bool value) override { m_storage->setIsThrowError(value); }
    void setAliasName(const QString &aliasName) override { m_storage->setAliasName(aliasName); }
    void setConnected(bool value) override { m_storage->setConnected(value); }
    bool connected() const override { return m_storage->Connected(); }
    QString failure() const override { return m_storage->connectFailure(); }
    void setIsAutoReloadObjects(bool value) override { m_storage->setIsAutoReloadObjects(value); }
    // Through the storage's own connection, so that its operational-log grids show the row
    // at once.
    QString addOperLogEntry(const OperLogEntry &entry) override;

private:
    TzovArcStorage *m_storage;
};
