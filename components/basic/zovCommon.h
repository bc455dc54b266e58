#pragma once
// What every package shares below the panels: the kind of a mouse event on a panel object,
// the class test by class name, the polling file watcher and two small queries.

#include "orvel_export.h"
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QMetaObject;
class QObject;

// A notify method: called with the object that notifies.
using TNotifyEvent = std::function<void(QObject *Sender)>;

// Kind of a mouse event on a panel object. The numbers are stored in binding files.
enum TzovTypeEvent : int {
    teNone = 0,
    teLeftClick = 1,
    teRightClick = 2,
    teLeftDblClick = 3,
    teRightDblClick = 4,
    teMidClick = 5,
    teMidDblClick = 6,
    teLeftDown = 7,
    teRightDown = 8,
    teMidDown = 9,
    teLeftUp = 10,
    teRightUp = 11,
    teMidUp = 12,
};

// "teLeftClick" and so on; empty for a number outside the enumeration.
ORVEL_EXPORT QString typeEventName(int aTypeEvent);
// The value of a name given by typeEventName (exact spelling); nullopt for anything else.
ORVEL_EXPORT std::optional<TzovTypeEvent> typeEventFromName(const QString &aName);

enum TWinVersion {
    wvUnknown = 0,
    wv95 = 1,
    wv98 = 2,
    wvME = 3,
    wvNT3 = 4,
    wvNT4 = 5,
    wvW2K = 6,
    wvXP = 7,
    wv2003 = 8,
    wvVista = 9,
};

// The version family of the running Windows. This system runs on Linux, which is none of
// them, so the answer is always wvUnknown (as when the version query fails); callers then
// take their conservative path (for instance, periodic refresh instead of on-demand reads).
ORVEL_EXPORT TWinVersion GetWinVersion();
// The mapping from a reported version to the family, for the numbers a Windows reports
// (platformId 2 is the NT platform).
ORVEL_EXPORT TWinVersion winVersionOf(int major, int minor, int platformId);

// True when the class of aObject, or one of its ancestors, bears the name of aParentClass
// (exact, case-sensitive). By name only, so that a class compiled into another module tests
// true against the class of the same name here; two classes of one name are not told
// apart. Only classes with their own meta-object (Q_OBJECT) take part in the chain. A null
// object gives false.
ORVEL_EXPORT bool CheckParentClass(const QObject *aObject, const QMetaObject &aParentClass);
ORVEL_EXPORT bool CheckParentClass(const QObject *aObject, const char *aParentClassName);

// Size in bytes of the file or folder entry aFileName (0 for a folder), -1 when there is
// none.
ORVEL_EXPORT qint64 GetFileSize(const QString &aFileName);

// Polls a file's modification time once a second and calls OnChange when it differs from
// the last one seen (earlier or later). Started on creation. A missing file reports
// nothing; when it comes back it is reported.
class ORVEL_EXPORT TzovCheckModifiedFile : public QTimer {
    Q_OBJECT

public:
    // The stored time starts unknown, so the first tick reports an existing file.
    TzovCheckModifiedFile(QObject *aOwner, const QString &aFileName, TNotifyEvent aOnChange);

    const QString &FileName() const { return m_fileName; }
    // A different, non-empty name also takes that file's current time as seen, so that only
    // later changes are reported. The same name again changes nothing.
    void setFileName(const QString &aFileName);

    void setOnChange(TNotifyEvent aOnChange) { m_OnChange = std::move(aOnChange); }

    // One tick: what the timer runs every second (exceptions from OnChange propagate here;
    // the timer hands them to the application's exception display).
    void checkNow();

protected:
    void DoOnChange();

private:
    // Modification time in milliseconds since the epoch, nullopt when missing.
    static std::optional<qint64> fileAge(const QString &aFileName);

    TNotifyEvent m_OnChange;
    std::optional<qint64> m_fileDate; // nothing seen yet, or missing at the last tick
    QString m_fileName;
};
