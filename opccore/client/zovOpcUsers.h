#pragma once
// One user record, one category and the editable copy of a record, as the users object
// (zovOpcAdmin.h) keeps them. A record and a category are views of OPC items of the users'
// branch; the server does the real work, a record only writes command texts to its own
// command item and reads the result codes.

#include "kelmond_export.h"
#include "opccore/client/zovOpcItemTag.h"
#include "platform/classlib/DateTime.h"
#include "platform/opcda/OpcTypes.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class TzovOpcAdmin;
class TzovOpcUserEdt;

// Passwords never reach this client. The server keeps only salted hashes and shows in a
// record's "Pwd" item a token that changes with the password; "chUser" with that token as
// password keeps the password, any other text sets it. So:
// - a record's Pwd is the token, taken over unchanged, and never a password;
// - a typed password is checked by the server ("isPwd"), never compared here;
// - the record edit dialog shows no stored password: an empty field keeps the token.
namespace zovOpcPassword {
// What a record's "Pwd" item text stands for in the records and their copies: the token.
KELMOND_EXPORT QString fromItemText(const QString &aItemText);
// The password field of "chUser" for a copy: the newly typed text, or, when nothing was
// typed, the kept token of a valid copy (an empty password for a new user).
KELMOND_EXPORT QString forChUser(const QString &aTyped, const QString &aKept, bool aCopyValid);
} // namespace zovOpcPassword

class KELMOND_EXPORT TzovOpcUser : public QObject {
public:
    // Subscribes the record's command item aOpcName and its five value items, then makes
    // its copy.
    TzovOpcUser(TzovOpcAdmin *aAdm, const QString &aOpcName);
    // Frees the copy and the items; a logged record stops being the users object's current
    // user.
    ~TzovOpcUser() override;

    // "logon" with the user name, APwd as typed and the client name. Raises on results 1,
    // 2 and any other failure; on success this record is the current user.
    void Logon(const QString &APwd);
    // What follows "… уже произвел вход на сервер.": where the user is and the way out.
    static QString alreadyLoggedOnWayOut();
    // "logoff", whatever the answer; nothing unless logged on.
    void Logoff();
    // "isPwd": the server checks the password.
    bool IsPwdValid(const QString &APwd);
    // "chPwd" for the logged-on record; the result is shown in a message box.
    void ChangePwd(const QString &APwd);
    // The comma text of aStr to the record's command item; E_FAIL without a connected item.
    opcda::HResult Write(const QStringList &aStr);

    bool Valid() const;
    QString UserName() const;
    bool IsAdmin() const;
    bool IsUser() const;
    QString CtgCaption() const;
    qint32 CtgID() const;
    // The token of the stored password (see zovOpcPassword).
    QString Pwd() const;
    bool PasswordChange() const;
    bool Logged() const { return m_logged; }
    void setLogged(bool aValue) { m_logged = aValue; }
    // The server has answered for the record's name: with a value (good or bad), or by
    // refusing the item. Until then the record is still being read.
    bool NameAnswered() const { return m_nameAnswered; }
    TzovOpcUserEdt *Edt() const { return m_edt; }
    void setEdt(TzovOpcUserEdt *aEdt) { m_edt = aEdt; }
    TzovOpcAdmin *Admin() const { return m_admin; }
    // The record's command item name as the server gave it.
    const QString &OpcName() const { return m_opcName; }

    TzovOpcItemTag *UIName = nullptr;
    TzovOpcItemTag *UICtg = nullptr;
    TzovOpcItemTag *UIAccess = nullptr;
    TzovOpcItemTag *UIPwd = nullptr;
    TzovOpcItemTag *UIUser = nullptr;
    TzovOpcItemTag *UIPasswordChange = nullptr;

private:
    TzovOpcItemTag *subscribe(const QString &aName, TzovOpcItemTag *TzovOpcUser::*aField);
    void itemChanged(TzovOpcItemTag *aItem);

    TzovOpcAdmin *m_admin;
    QString m_opcName;
    bool m_logged = false;
    bool m_nameAnswered = false;
    TzovOpcUserEdt *m_edt = nullptr;
};

class KELMOND_EXPORT TzovOpcCtg : public QObject {
public:
    TzovOpcCtg(TzovOpcAdmin *aAdm, const QString &aOpcName);
    ~TzovOpcCtg() override;

    bool Valid() const;
    qint32 CtgID() const;
    QString CtgCaption() const;
    TzovOpcAdmin *Admin() const { return m_admin; }

    TzovOpcItemTag *iCtgID = nullptr;
    TzovOpcItemTag *iCtgCapt = nullptr;

private:
    TzovOpcAdmin *m_admin;
};

// The editable copy of a record. Name, Pwd, IsAdmin, CtgID and PasswordChange are what
// "chUser" writes at Apply; Valid false marks a free or deleted slot.
class KELMOND_EXPORT TzovOpcUserEdt : public QObject {
public:
    // Not valid, PasswordChange false; becomes the record's copy.
    explicit TzovOpcUserEdt(TzovOpcUser *aUser);
    ~TzovOpcUserEdt() override;

    // Stores the values and makes the copy valid. The users object's EdtChanged becomes
    // whether the record changed: a copy that was not valid, or another name, password,
    // administrator flag or category (the password-change flag alone does not count).
    void Assign(const QString &aName, const QString &aPwd, bool aIsAdmin, qint32 aCtgID, bool aPasswordChange);
    // Reloads from the record: Valid as the record's; the values only from a valid record.
    void Revert();
    // Swaps places with aEdt in the users object's copy order; EdtChanged true.
    void Exchange(TzovOpcUserEdt *aEdt);
    QString CtgCaption() const;

    TzovOpcUser *User() const { return m_user; }
    void setUser(TzovOpcUser *aUser) { m_user = aUser; }

    QString Name;
    QString Pwd;
    bool IsAdmin = false;
    qint32 CtgID = 0;
    bool Valid = false;
    bool PasswordChange = false;

private:
    TzovOpcUser *m_user;
};
