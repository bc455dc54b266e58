#pragma once
// The users object's five modal dialogs: logon, password change, password entry, the user
// list and the record edit dialog. They read and change only the users object's state; all
// server traffic goes through it. Each is made on first use and lives as long as the users
// object.

#include "kelmond_export.h"
#include "opccore/client/zovOpcAdmin.h"
#include "platform/classlib/Services.h"

#include <QDialog>
#include <QList>
#include <QPointer>

#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

// How the dialogs are shown modally: exec() unless a runner is installed (tests script
// the dialogs through one). Returns the dialog's result.
// A runner is registered with the services object: services().setHooks(TzovOpcModalHooks{...}).
using TzovOpcModalRunner = std::function<int(QDialog *aDialog)>;
struct KELMOND_EXPORT TzovOpcModalHooks {
    TzovOpcModalRunner run;
};
KELMOND_EXPORT int runOpcModal(QDialog *aDialog);

// "RU" while the keyboard layout is Russian, else "EN".
KELMOND_EXPORT QString keyboardLayoutIndicator();

class KELMOND_EXPORT TfrLogin : public QDialog {
public:
    explicit TfrLogin(QWidget *aParent = nullptr);

    TzovOpcAdmin *Admin() const { return m_admin; }
    void setAdmin(TzovOpcAdmin *aAdmin) { m_admin = aAdmin; }
    void UpdateState();
    // The record of the selected name entry; none without a selection.
    TzovOpcUser *SelectedUser() const;

    void btnOKClick();
    void btnPwdClick();
    void btnUsersClick();

    QLabel *Label1;
    QLabel *lblPwd;
    QLineEdit *edtPwd;
    QComboBox *cbxName;
    QPushButton *btnUsers;
    QPushButton *btnPwd;
    QPushButton *btnOK;
    QPushButton *btnCancel;

    // Closing empties the password.
    void done(int aResult) override;

protected:
    void showEvent(QShowEvent *aEvent) override;

private:
    QPointer<TzovOpcAdmin> m_admin;
    QList<QPointer<TzovOpcUser>> m_entries;
    // The name the operator selected in this opening, kept over a loss of the connection.
    QString m_chosenName;
};

class KELMOND_EXPORT TfrPwdCh : public QDialog {
public:
    explicit TfrPwdCh(QWidget *aParent = nullptr);

    TzovOpcAdmin *Admin() const { return m_admin; }
    void setAdmin(TzovOpcAdmin *aAdmin) { m_admin = aAdmin; }
    void UpdateState();
    void btnOKClick();
    void Timer1Timer();
    void done(int aResult) override;

    QLabel *Label1;
    QLineEdit *edtPwd;
    QLabel *Label2;
    QLineEdit *edtPwd2;
    QLabel *lblEng;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QTimer *Timer1;

protected:
    void showEvent(QShowEvent *aEvent) override;

private:
    QPointer<TzovOpcAdmin> m_admin;
};

// Asks the logged user's password again; the server checks it when OK is pressed.
class KELMOND_EXPORT TfrUserPwd : public QDialog {
public:
    explicit TfrUserPwd(QWidget *aParent = nullptr);

    TzovOpcUser *User() const { return FUser; }
    void SetUser(TzovOpcUser *aUser);
    void edtPwdChange();
    void btnOKClick();
    void Timer1Timer();
    void done(int aResult) override;

    QLabel *Label1;
    QLabel *lblName;
    QLabel *Label3;
    QLabel *lblCtg;
    QLabel *Label4;
    QLineEdit *edtPwd;
    QLabel *lblEng;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QTimer *Timer1;

protected:
    void showEvent(QShowEvent *aEvent) override;

private:
    QPointer<TzovOpcUser> FUser;
};

class KELMOND_EXPORT TfrUsers : public QDialog {
public:
    explicit TfrUsers(QWidget *aParent = nullptr);

    TzovOpcAdmin *Admin() const { return m_admin; }
    void setAdmin(TzovOpcAdmin *aAdmin) { m_admin = aAdmin; }
    void UpdateState();
    void UpdateCnt();
    // The copy shown in a row, and the row showing a copy.
    TzovOpcUserEdt *RowEdt(int aRow) const;
    int RowOf(const TzovOpcUserEdt *aEdt) const;
    int SelectedRow() const;
    void SelectRow(int aRow);
    int RowCount() const;

    void btnAddClick();
    void btnChClick();
    void btnDelClick();
    void btnUpClick();
    void btnDownClick();
    void btnApplyClick();
    void btnOKClick();
    // Cancel and every other way of closing without OK: the copies are reverted and the
    // lock is let go.
    void reject() override;

    QFrame *Panel1;
    QFrame *Panel2;
    QFrame *Panel3;
    QTreeWidget *lvUsers;
    QPushButton *btnApply;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QPushButton *btnAdd;
    QPushButton *btnDel;
    QPushButton *btnCh;
    QPushButton *btnUp;
    QPushButton *btnDown;

protected:
    void showEvent(QShowEvent *aEvent) override;

private:
    void fillRow(QTreeWidgetItem *aItem, TzovOpcUserEdt *aEdt);
    void move(int aDelta);
    bool applyChanges();

    QPointer<TzovOpcAdmin> m_admin;
    QList<QPointer<TzovOpcUserEdt>> m_rows;
};

// The record edit dialog as the user list uses it.
class KELMOND_EXPORT IfrUserEdit {
public:
    virtual TzovOpcCtg *GetCtg() const = 0;
    virtual qint32 GetCtgID() const = 0;
    virtual void SetCtgID(qint32 aValue) = 0;
    virtual bool GetIsAdmin() const = 0;
    virtual void SetIsAdmin(bool aValue) = 0;
    virtual QString GetUserName() const = 0;
    virtual void SetUserName(const QString &aValue) = 0;
    virtual QString GetPwd() const = 0;
    virtual void SetPwd(const QString &aValue) = 0;
    virtual bool GetPasswordChange() const = 0;
    virtual void SetPasswordChange(bool aValue) = 0;
    virtual TzovOpcUserEdt *GetEdt() const = 0;
    virtual void SetEdt(TzovOpcUserEdt *aValue) = 0;
    virtual void UpdateState() = 0;
    virtual void UpdateCnt() = 0;
    virtual int ShowModal() = 0;

protected:
    // The form is not freed through its interface.
    ~IfrUserEdit() = default;
};

class KELMOND_EXPORT TfrUserEdit : public QDialog, public IfrUserEdit {
public:
    explicit TfrUserEdit(QWidget *aParent = nullptr);

    TzovOpcAdmin *Admin() const { return m_admin; }
    void setAdmin(TzovOpcAdmin *aAdmin) { m_admin = aAdmin; }

    TzovOpcCtg *GetCtg() const override;
    qint32 GetCtgID() const override;
    void SetCtgID(qint32 aValue) override;
    bool GetIsAdmin() const override;
    void SetIsAdmin(bool aValue) override;
    QString GetUserName() const override;
    void SetUserName(const QString &aValue) override;
    // The newly typed password, trimmed; empty when nothing was typed.
    QString GetPwd() const override;
    void SetPwd(const QString &aValue) override;
    bool GetPasswordChange() const override;
    void SetPasswordChange(bool aValue) override;
    TzovOpcUserEdt *GetEdt() const override { return FEdt; }
    // Loads the copy. A stored password is never shown: the field starts empty, and empty
    // keeps the password.
    void SetEdt(TzovOpcUserEdt *aValue) override;
    void UpdateState() override { UpdateOk(); }
    void UpdateCnt() override;
    int ShowModal() override { return runOpcModal(this); }

    void edtNameChange();
    void cbxCategoryChange();
    void UpdateOk();
    void chxShowPwdClick();
    void btnOKClick();
    void Timer1Timer();
    void done(int aResult) override;

    bool CtgValid = false;
    bool NameValid = false;

    QLabel *Label3;
    QLineEdit *edtName;
    QLabel *Label1;
    QComboBox *cbxCategory;
    QCheckBox *chxIsAdm;
    QLabel *Label2;
    QLineEdit *edtPwd;
    QLabel *lblEng;
    QCheckBox *chxShowPwd;
    QCheckBox *cbPasswordChange;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QTimer *Timer1;

protected:
    void showEvent(QShowEvent *aEvent) override;

private:
    // The listed category whose caption the box shows; -1 when the text is not an entry.
    int selectedCategory() const;

    QPointer<TzovOpcAdmin> m_admin;
    QPointer<TzovOpcUserEdt> FEdt;
    QList<QPointer<TzovOpcCtg>> m_categories;
};

// The users object's dialogs, made on first use.
class TzovOpcAdminDialogs {
public:
    ~TzovOpcAdminDialogs();

    QPointer<TfrUsers> frUsers;
    QPointer<TfrLogin> frLogin;
    QPointer<TfrPwdCh> frPwdCh;
    QPointer<TfrUserEdit> frUserEdit;
    QPointer<TfrUserPwd> frUserPwd;
};
