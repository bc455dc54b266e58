#pragma once
// The users object as the application object sees it: TzovOpcAdmin behind the small
// interface the core calls, with the application object as its owner.

#include "kelmond_export.h"
#include "opccore/client/zovOpcAdmin.h"
#include "opccore/live/zovOpcApplication.h"

#include <memory>

class KELMOND_EXPORT TzovOpcAdminLink final : public TzovOpcUsersLink, public TzovOpcAdminOwner {
public:
    explicit TzovOpcAdminLink(TzovOpcApplication *aApplication);
    ~TzovOpcAdminLink() override;

    TzovOpcAdmin *admin() const { return m_admin.get(); }

    // TzovOpcUsersLink
    TzovOpcAlias *usersAlias() const override;
    void setUsersAlias(TzovOpcAlias *aAlias) override;
    QString usersBranch() const override;
    bool Logged() const override;
    int CtgID() const override;
    QString UserName() const override;
    void LogonDlg() override;
    void Logoff() override;
    QString LoggedOffByDisconnection() const override;
    void UpdateConn() override;

    // TzovOpcAdminOwner
    bool IsStarted() const override;
    TzovOpcListAliases *ListAliases() const override;

private:
    TzovOpcApplication *m_application;
    std::unique_ptr<TzovOpcAdmin> m_admin;
};

// The users object of the process's application object, or nullptr when there is none or it is not ours.
KELMOND_EXPORT TzovOpcAdmin *opcAdmin();
