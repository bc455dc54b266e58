/*
 * Forwards each users-link call to the TzovOpcAdmin it owns, and answers the users object's owner
 * questions from the application object. opcAdmin finds the process's users object through the
 * application object's users link.
 */
#include "opccore/live/zovOpcAdminLink.h"

// The users object is made here with this link as its owner and is destroyed together with the
// link.
TzovOpcAdminLink::TzovOpcAdminLink(TzovOpcApplication *aApplication)
    : m_application(aApplication), m_admin(std::make_unique<TzovOpcAdmin>(this))
{
}

TzovOpcAdminLink::~TzovOpcAdminLink() = default;

TzovOpcAlias *TzovOpcAdminLink::usersAlias() const
{
    return m_admin->OpcAlias();
}
void TzovOpcAdminLink::setUsersAlias(TzovOpcAlias *aAlias)
{
    m_admin->setOpcAlias(aAlias);
}
QString TzovOpcAdminLink::usersBranch() const
{
    return m_admin->BranchPath();
}
bool TzovOpcAdminLink::Logged() const
{
    return m_admin->Logged();
}
int TzovOpcAdminLink::CtgID() const
{
    return m_admin->CtgID();
}
QString TzovOpcAdminLink::UserName() const
{
    return m_admin->UserName();
}
void TzovOpcAdminLink::LogonDlg()
{
    m_admin->LogonDlg();
}
QString TzovOpcAdminLink::LoggedOffByDisconnection() const
{
    return m_admin->LoggedOffByDisconnection();
}
void TzovOpcAdminLink::Logoff()
{
    m_admin->Logoff();
}
void TzovOpcAdminLink::UpdateConn()
{
    m_admin->UpdateConn();
}

bool TzovOpcAdminLink::IsStarted() const
{
    // With no application object the users object is told the application is not started.
    return m_application && m_application->IsStarted();
}
TzovOpcListAliases *TzovOpcAdminLink::ListAliases() const
{
    return m_application ? m_application->ListAliases() : nullptr;
}

TzovOpcAdmin *opcAdmin()
{
    TzovOpcApplication *app = gOpcApplication;
    if (!app)
        return nullptr;
    // The application object's users link may be another implementation; only this link kind
    // yields a users object.
    auto *link = dynamic_cast<TzovOpcAdminLink *>(app->Admin());
    return link ? link->admin() : nullptr;
}
