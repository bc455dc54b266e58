#pragma once
// The users object: users, their categories and the editing lock of the user list live in
// items of one OPC server, reached through one alias under one branch (default "Users").
// It subscribes those items, keeps one record per user slot and one category per category
// branch, and performs every operation by writing a command text to an item and reading the
// result code. There is one per process, owned by the binding application object; it also
// works standalone with an alias given to it (setOpcAlias).

#include "kelmond_export.h"
#include "opccore/client/zovOpcUsers.h"
#include "platform/classlib/DateTime.h"
#include "platform/opcda/OpcTypes.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TzovOpcAlias;
class TzovOpcItemTag;
class TzovOpcListAliases;
class TzovOpcAdminDialogs;
class IfrUserEdit;

// Sender: the record for a logon or logoff, the users object otherwise.
using TzovOpcAdminNotify = std::function<void(QObject *aSender)>;

// What the users object needs of its owner: whether the application is started and where
// an alias named in OpcName is looked up.
class KELMOND_EXPORT TzovOpcAdminOwner {
public:
    virtual ~TzovOpcAdminOwner() = default;
    virtual bool IsStarted() const = 0;
    virtual TzovOpcListAliases *ListAliases() const = 0;
};

class KELMOND_EXPORT TzovOpcAdmin : public QObject {
public:
    // Empty lists, OpcName "Users", no alias, no items, no dialogs.
    explicit TzovOpcAdmin(TzovOpcAdminOwner *aOpcApplication = nullptr);
    // Logs a logged user off on the server, then frees records, categories, items and the
    // dialogs. No event fires.
    ~TzovOpcAdmin() override;

    // --- state ---------------------------------------------------------------------------
    // The users' command item exists and is connected.
    bool Connected() const;
    // Connected, and the server has not yet answered for every record's name: the list of
    // users is still being read.
    bool UsersBeingRead() const;
    bool Logged() const;
    // The lock item is there with good quality and the list is not locked, or locked by us.
    bool AllowEdit() const;
    // This client holds the lock. Writing true sends "lock" for the logged user, false
    // "unLock".
    bool Editing() const { return CurLockUser; }
    void setEditing(bool aValue);
    bool EdtChanged() const { return FEdtChanged; }
    void setEdtChanged(bool aValue);

    int UserCount() const { return int(FList.size()); }
    int CtgCount() const { return int(FCtgList.size()); }
    int EdtCount() const { return int(FEdtList.size()); }
    TzovOpcUser *GetUsers(int aIndex) const { return FList.at(aIndex); }
    TzovOpcCtg *GetCtgs(int aIndex) const { return FCtgList.at(aIndex); }
    TzovOpcUserEdt *GetEdts(int aIndex) const { return FEdtList.at(aIndex); }
    int IndexOfEdt(const TzovOpcUserEdt *aEdt) const;

    // --- the logged-on user ------------------------------------------------------------
    TzovOpcUser *CurUser() const { return m_curUser; }
    // Of the logged-on user; empty, 0 and empty when nobody is logged on.
    QString UserName() const;
    qint32 CtgID() const;
    QString CtgCaption() const;
    classlib::TDateTime LogonTime() const { return m_logonTime; }
    // The user whom the lost connection logged off; empty again once it is back.
    const QString &LoggedOffByDisconnection() const { return m_loggedOffByDisconnection; }

    // --- where the items are -------------------------------------------------------------
    TzovOpcAlias *OpcAlias() const;
    // Another alias re-subscribes (unless OpcName is being set).
    void setOpcAlias(TzovOpcAlias *aValue);
    QString NameOpcAlias() const;
    // Looks the alias up in the owner's list (letter case ignored, empty: the default
    // alias); nothing before the application is started. Raises when there is no such
    // alias.
    void setNameOpcAlias(const QString &aValue);
    // The branch, possibly with an alias name in square brackets in front.
    const QString &OpcName() const { return fOpcName; }
    void setOpcName(const QString &aValue);
    // The branch path without its alias part.
    QString BranchPath() const;
    const QString &ClientName() const { return FClientName; }
    void setClientName(const QString &aValue);

    // --- events ----------------------------------------------------------------------------
    // Logon state changed; handlers read Logged. Fires after a logon or logoff (sender: the
    // record) and when the logged record is dropped, by a disconnection or a new
    // subscription (sender: the users object), before the lists are cleared.
    const TzovOpcAdminNotify &OnLogon() const { return FOnLogon; }
    void setOnLogon(TzovOpcAdminNotify aValue) { FOnLogon = std::move(aValue); }
    // The users' command item connected or disconnected.
    const TzovOpcAdminNotify &OnConnect() const { return FOnConnect; }
    void setOnConnect(TzovOpcAdminNotify aValue) { FOnConnect = std::move(aValue); }
    // An administrator's category item changed.
    const TzovOpcAdminNotify &OnChangePermissions() const { return FOnChangePermissions; }
    void setOnChangePermissions(TzovOpcAdminNotify aValue) { FOnChangePermissions = std::move(aValue); }

    // --- dialogs (zovOpcUserDialogs.cpp) ------------------------------------------------
    void LogonDlg();
    void LogoffDlg();
    void UsersDlg();
    IfrUserEdit *UserEditDlg();
    bool PwdEnterDlg();
    void PwdChDlg();
    // Refreshes the open dialogs' state resp. contents.
    void UpdateState();
    void UpdateCnt();
    // The dialogs made so far; made on first use.
    TzovOpcAdminDialogs *Dialogs() const { return m_dialogs.get(); }
    TzovOpcAdminDialogs &dialogs();

    // --- operations ----------------------------------------------------------------------
    // Sends Cmd to the users' command item and clears it.
    opcda::HResult Write();
    TzovOpcUser *UserByName(const QString &aName) const;
    TzovOpcUserEdt *EdtByName(const QString &aName) const;
    TzovOpcCtg *CtgByID(qint32 aID) const;
    TzovOpcUserEdt *FreeEdt() const;
    bool LuIsAdmin() const;
    bool LuPwdValid(const QString &aPwd);
    void Logoff();
    // Writes the copies to the server: order, then every slot. Raises at the first failing
    // "chOrd"; failing "chUser" or "delUser" are reported after every slot was written,
    // and the list stays changed.
    void Apply();
    void Revert();
    // Raises "Соединение с сервером не установлено" unless Connected.
    void CheckConnection() const;
    // Frees everything and subscribes the branch items anew.
    void UpdateConn();

    // The command being built; cleared after each write.
    QStringList Cmd;

protected:
    // Every command goes through here.
    virtual opcda::HResult sendCommand(TzovOpcItemTag *aItem, const QStringList &aFields);

private:
    friend class TzovOpcUser;
    friend class TzovOpcUserEdt;

    void ClearAllItems(bool aNotify);
    void clearRecords();
    void commandConnected();
    void commandDisconnected();
    void fireLogon(QObject *aSender);
    void userLoggedOn(TzovOpcUser *aUser);
    void userLoggedOff(TzovOpcUser *aUser);
    void userDestroyed(TzovOpcUser *aUser);
    TzovOpcItemTag *createBranchItem(const QString &aName, TzovOpcItemTag *TzovOpcAdmin::*aField, bool aCommand);

    QList<TzovOpcUser *> FList;
    QList<TzovOpcCtg *> FCtgList;
    QList<TzovOpcUserEdt *> FEdtList;
    TzovOpcAdminNotify FOnLogon;
    TzovOpcAdminNotify FOnConnect;
    TzovOpcAdminNotify FOnChangePermissions;
    QString FClientName;
    TzovOpcItemTag *UILocked = nullptr;
    bool CurLockUser = false;
    bool FEdtChanged = false;
    TzovOpcAlias *fOpcAlias = nullptr;
    QPointer<QObject> m_aliasAlive; // the alias's sender object goes with the alias
    QString fOpcName;
    TzovOpcAdminOwner *fOpcApplication;
    bool fDoSetOpcName = false;
    struct DialogsDeleter {
        void operator()(TzovOpcAdminDialogs *aDialogs) const;
    };
    std::unique_ptr<TzovOpcAdminDialogs, DialogsDeleter> m_dialogs;
    TzovOpcItemTag *UIUsers = nullptr;
    TzovOpcUser *m_curUser = nullptr;
    classlib::TDateTime m_logonTime = 0;
    QString m_loggedOffByDisconnection;
    bool m_destroying = false;
};
