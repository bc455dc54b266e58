/*
 * Keeps the client side of a user list that lives in OPC items: a command item under the branch
 * and a sibling Locked item, both subscribed through one alias. UpdateConn frees everything and
 * subscribes both items. When the command item connects, commandConnected builds one TzovOpcUser
 * per name under List, with its edit copy appended to FEdtList, and one TzovOpcCtg per name under
 * CtgList; a disconnection logs the current user off and drops them again. Every operation writes
 * a command text to an item and reads success from the returned result code. Apply writes the edit
 * copies back slot by slot, and Revert restores FList[i]->Edt() == FEdtList[i].
 */
#include "opccore/client/zovOpcAdmin.h"

#include "opccore/client/zovOpcAlias.h"
#include "opccore/model/zovOpcCommaText.h"
#include "opccore/model/zovOpcNames.h"
#include "opccore/model/zovOpcQuality.h"

#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Log.h"

#include <algorithm>
#include <utility>

using classlib::Variant;

namespace {

// Sets a flag for the lifetime of the guard, also when an error passes.
class FlagGuard {
public:
    explicit FlagGuard(bool &aFlag) : m_flag(aFlag) { m_flag = true; }
    // Resets to false, not to the earlier value, so the flag is down once any guard on it ends.
    ~FlagGuard() { m_flag = false; }
    FlagGuard(const FlagGuard &) = delete;
    FlagGuard &operator=(const FlagGuard &) = delete;

private:
    bool &m_flag;
};

} // namespace

TzovOpcAdmin::TzovOpcAdmin(TzovOpcAdminOwner *aOpcApplication)
    : fOpcName(QStringLiteral("Users")), fOpcApplication(aOpcApplication)
{
}

TzovOpcAdmin::~TzovOpcAdmin()
{
    // Set first, so any logon or connect handler reached while the items are freed is skipped.
    m_destroying = true;
    // With false, a logged user is still logged off on a connected server, but no logon event or
    // state refresh follows.
    ClearAllItems(false);
    m_dialogs.reset();
}

// --- state ---------------------------------------------------------------------------------

bool TzovOpcAdmin::Connected() const
{
    return UIUsers && UIUsers->Connected();
}

bool TzovOpcAdmin::UsersBeingRead() const
{
    // A record whose name the server has not answered keeps this true; an empty list gives false
    // even when connected.
    return Connected() &&
           std::any_of(FList.cbegin(), FList.cend(), [](const TzovOpcUser *user) { return !user->NameAnswered(); });
}

bool TzovOpcAdmin::Logged() const
{
    return m_curUser && m_curUser->Logged();
}

bool TzovOpcAdmin::AllowEdit() const
{
    // A missing lock item or bad quality forbids editing outright. Otherwise a true Locked value
    // forbids it unless this client holds the lock.
    if (!UILocked || !QualityIsGood(UILocked->Quality()))
        return false;
    return !UILocked->Value().toBool() || CurLockUser;
}

void TzovOpcAdmin::setEditing(bool aValue)
{
    // An unchanged state writes nothing, so repeated calls send no duplicate lock or unLock.
    if (aValue == CurLockUser)
        return;
    if (aValue) {
        // The lock counts as held only when the server accepts the command; without a logged user
        // nothing is sent and CurLockUser stays false.
        if (Logged())
            CurLockUser = opcda::succeeded(m_curUser->Write({QStringLiteral("lock")}));
        return;
    }
    if (Logged())
        m_curUser->Write({QStringLiteral("unLock")});
    // Releasing clears CurLockUser even when no user is logged or the unLock write fails.
    CurLockUser = false;
}

void TzovOpcAdmin::setEdtChanged(bool aValue)
{
    if (aValue == FEdtChanged)
        return;
    FEdtChanged = aValue;
    // The dialogs are refreshed only on a real change.
    UpdateState();
}

int TzovOpcAdmin::IndexOfEdt(const TzovOpcUserEdt *aEdt) const
{
    // Matches by pointer identity; -1 when the copy is not in the list.
    for (int i = 0; i < FEdtList.size(); ++i) {
        if (FEdtList[i] == aEdt)
            return i;
    }
    return -1;
}

QString TzovOpcAdmin::UserName() const
{
    return Logged() ? m_curUser->UserName() : QString();
}

qint32 TzovOpcAdmin::CtgID() const
{
    return Logged() ? m_curUser->CtgID() : 0;
}

QString TzovOpcAdmin::CtgCaption() const
{
    return Logged() ? m_curUser->CtgCaption() : QString();
}

// --- where the items are -------------------------------------------------------------------

TzovOpcAlias *TzovOpcAdmin::OpcAlias() const
{
    // The QPointer on the alias's sender object turns null when that object goes, so a destroyed
    // alias reads as none.
    return m_aliasAlive ? fOpcAlias : nullptr;
}

void TzovOpcAdmin::setOpcAlias(TzovOpcAlias *aValue)
{
    if (aValue == OpcAlias())
        return;
    fOpcAlias = aValue;
    m_aliasAlive = aValue ? aValue->sender() : nullptr;
    // While setOpcName runs, its own UpdateConn at the end re-subscribes, so the items are built
    // once, with the new branch.
    if (!fDoSetOpcName)
        UpdateConn();
}

QString TzovOpcAdmin::NameOpcAlias() const
{
    TzovOpcAlias *alias = OpcAlias();
    return alias ? alias->Name() : QString();
}

void TzovOpcAdmin::setNameOpcAlias(const QString &aValue)
{
    if (TzovOpcAlias *alias = OpcAlias(); alias && OpcAliasNamesEqual(alias->Name(), aValue))
        return;
    // Before the application is started the name is ignored and the alias stays as it was.
    if (!fOpcApplication || !fOpcApplication->IsStarted())
        return;
    TzovOpcListAliases *aliases = fOpcApplication->ListAliases();
    TzovOpcAlias *alias = aliases ? aliases->GetAliasOverName(aValue) : nullptr;
    if (!alias)
        throw classlib::Exception(QStringLiteral("OPC псевдоним с именем \"%1\" не создан").arg(aValue));
    setOpcAlias(alias);
}

void TzovOpcAdmin::setOpcName(const QString &aValue)
{
    if (aValue == fOpcName)
        return;
    {
        FlagGuard guard(fDoSetOpcName);
        fOpcName = aValue;
        QString aliasName;
        QString rest;
        // Only the alias part is used here; BranchPath splits the name again for the path.
        OpcNameStripping(aValue, aliasName, rest);
        // When no alias has that name this raises: fOpcName keeps the new value, the guard still
        // clears fDoSetOpcName, and UpdateConn is not reached.
        setNameOpcAlias(aliasName);
    }
    // Runs even when the alias is unchanged, since the branch path may differ.
    UpdateConn();
}

QString TzovOpcAdmin::BranchPath() const
{
    QString aliasName;
    QString rest;
    OpcNameStripping(fOpcName, aliasName, rest);
    return rest;
}

void TzovOpcAdmin::setClientName(const QString &aValue)
{
    if (aValue != FClientName)
        FClientName = aValue;
}

// --- subscription --------------------------------------------------------------------------

void TzovOpcAdmin::UpdateConn()
{
    // Frees first in every case: logoff, records, both items, then a dialog refresh.
    ClearAllItems(true);
    TzovOpcAlias *alias = OpcAlias();
    const QString path = BranchPath();
    // With no alias or an empty OpcName, nothing stays subscribed.
    if (!alias || fOpcName.isEmpty() || UIUsers)
        return;
    if (!createBranchItem(path, &TzovOpcAdmin::UIUsers, true))
        return;
    // Subscribed only after the command item was created. Its name is path, separator and Locked,
    // e.g. Users\Locked with a backslash separator.
    createBranchItem(QStringLiteral("%1%2Locked").arg(path, alias->Separator()), &TzovOpcAdmin::UILocked, false);
}

TzovOpcItemTag *TzovOpcAdmin::createBranchItem(const QString &aName, TzovOpcItemTag *TzovOpcAdmin::*aField,
                                               bool aCommand)
{
    TzovOpcAlias *alias = OpcAlias();
    TzovOpcItemTagNotify onConnected;
    TzovOpcItemTagDisconnected onDisconnected;
    // Only the command item gets connect and disconnect handlers, which build and drop the
    // records. Both items refresh the dialogs on each data change.
    if (aCommand) {
        onConnected = [this](TzovOpcItemTag *) { commandConnected(); };
        onDisconnected = [this](TzovOpcItemTag *, bool) { commandDisconnected(); };
    }
    // The field is set before the item can report, so a report finds it.
    this->*aField = alias->CreateItemTag(
        aName, 0, std::move(onConnected), std::move(onDisconnected),
        [this](TzovOpcItemTag *, const Variant &, quint16, classlib::TDateTime) { UpdateState(); },
        // The core frees an item tag whose connection goes away; only forget it.
        [this, aField](TzovOpcItemTag *) { this->*aField = nullptr; }, true);
    return this->*aField;
}

void TzovOpcAdmin::ClearAllItems(bool aNotify)
{
    if (Logged()) {
        // A connection that still has the logon would keep its rights unseen.
        if (Connected()) {
            // The logoff goes through Cmd and Write, which clears Cmd afterwards.
            Cmd = {QStringLiteral("logoff")};
            Write();
        }
        // Marked logged off locally even when no connection could carry the logoff.
        m_curUser->setLogged(false);
        if (aNotify)
            fireLogon(this);
    }
    clearRecords();
    // std::exchange nulls each field before the delete, so anything reached during it finds no
    // item.
    delete std::exchange(UIUsers, nullptr);
    delete std::exchange(UILocked, nullptr);
    if (aNotify)
        UpdateState();
}

void TzovOpcAdmin::clearRecords()
{
    // The lists are emptied before anything is freed, so a refresh meanwhile sees no record.
    const QList<TzovOpcUser *> users = std::exchange(FList, {});
    const QList<TzovOpcCtg *> ctgs = std::exchange(FCtgList, {});
    FEdtList.clear();
    m_curUser = nullptr;
    // The lock and change flags go with the records they described.
    CurLockUser = false;
    FEdtChanged = false;
    qDeleteAll(users);
    qDeleteAll(ctgs);
}

void TzovOpcAdmin::commandConnected()
{
    // Told while the connection was away; a later loss logs off only whoever is on then.
    m_loggedOffByDisconnection.clear();
    // Records of any earlier connection are dropped before the lists are read afresh.
    clearRecords();
    TzovOpcAlias *alias = OpcAlias();
    if (alias) {
        const QString path = BranchPath();
        const QChar sep = alias->Separator();
        QStringList names;
        // Each non-empty name becomes a user slot, its edit copy appended at the same index, so
        // FList[i] and FEdtList[i] start paired.
        alias->GetFullOpcNames(path + sep + QStringLiteral("List"), names, true, false);
        for (const QString &name : std::as_const(names)) {
            if (name.isEmpty())
                continue;
            auto *user = new TzovOpcUser(this, name);
            FList.append(user);
            FEdtList.append(user->Edt());
        }
        // Categories come from the CtgList branch the same way; they have no edit copies.
        alias->GetFullOpcNames(path + sep + QStringLiteral("CtgList"), names, true, false);
        for (const QString &name : std::as_const(names)) {
            if (!name.isEmpty())
                FCtgList.append(new TzovOpcCtg(this, name));
        }
    }
    UpdateState();
    if (FOnConnect && !m_destroying)
        FOnConnect(this);
}

void TzovOpcAdmin::commandDisconnected()
{
    // Handlers learn of the logoff while the records are still there.
    if (Logged()) {
        // The name stays readable through LoggedOffByDisconnection until the next connection
        // clears it.
        m_loggedOffByDisconnection = UserName();
        TzovOpcAlias *alias = OpcAlias();
        classlib::logMessage(classlib::Severity::Warning, QStringLiteral("users"),
                             QStringLiteral("Пользователь \"%1\" выведен из системы: нет связи с OPC сервером \"%2\"")
                                 .arg(m_loggedOffByDisconnection, alias ? alias->OpcServerName() : QString()));
        m_curUser->setLogged(false);
        fireLogon(this);
    }
    clearRecords();
    UpdateState();
    if (FOnConnect && !m_destroying)
        FOnConnect(this);
}

void TzovOpcAdmin::fireLogon(QObject *aSender)
{
    if (FOnLogon && !m_destroying)
        FOnLogon(aSender);
}

void TzovOpcAdmin::userLoggedOn(TzovOpcUser *aUser)
{
    aUser->setLogged(true);
    // The logon time comes from the application clock. The event goes out with the record as
    // sender, before the dialogs refresh.
    m_logonTime = classlib::appClock().now();
    m_curUser = aUser;
    fireLogon(aUser);
    UpdateState();
}

void TzovOpcAdmin::userLoggedOff(TzovOpcUser *aUser)
{
    aUser->setLogged(false);
    // A different record logging off leaves the current user in place but still clears the lock
    // flag.
    if (m_curUser == aUser)
        m_curUser = nullptr;
    // The server lets go of the lock with the logon.
    CurLockUser = false;
    fireLogon(aUser);
    UpdateState();
}

void TzovOpcAdmin::userDestroyed(TzovOpcUser *aUser)
{
    // CurUser does not keep a pointer to a freed record.
    if (m_curUser == aUser)
        m_curUser = nullptr;
}

// --- operations ----------------------------------------------------------------------------

opcda::HResult TzovOpcAdmin::sendCommand(TzovOpcItemTag *aItem, const QStringList &aFields)
{
    // A missing or disconnected item gives E_FAIL without writing.
    if (!aItem || !aItem->Connected())
        return opcda::E_FAIL;
    // The fields are joined into one comma text, so {"chOrd", "3"} is written as a single string
    // value.
    return aItem->Write(Variant::fromString(zovCommaText(aFields)));
}

opcda::HResult TzovOpcAdmin::Write()
{
    // The command may hold a password: it is not kept after the write, also on an error.
    struct Clear {
        QStringList &cmd;
        ~Clear() { cmd.clear(); }
    } clear{Cmd};
    return sendCommand(UIUsers, Cmd);
}

TzovOpcUser *TzovOpcAdmin::UserByName(const QString &aName) const
{
    if (aName.isEmpty())
        return nullptr;
    for (TzovOpcUser *user : FList) {
        // Only valid records count. The first match in list order wins, so duplicate names resolve
        // to the lower index.
        if (user->Valid() && user->UserName() == aName)
            return user;
    }
    return nullptr;
}

TzovOpcUserEdt *TzovOpcAdmin::EdtByName(const QString &aName) const
{
    if (aName.isEmpty())
        return nullptr;
    for (TzovOpcUserEdt *edt : FEdtList) {
        if (edt->Valid && edt->Name == aName)
            return edt;
    }
    return nullptr;
}

TzovOpcCtg *TzovOpcAdmin::CtgByID(qint32 aID) const
{
    for (TzovOpcCtg *ctg : FCtgList) {
        if (ctg->Valid() && ctg->CtgID() == aID)
            return ctg;
    }
    return nullptr;
}

TzovOpcUserEdt *TzovOpcAdmin::FreeEdt() const
{
    for (TzovOpcUserEdt *edt : FEdtList) {
        // The first copy not marked valid, in edit order; null when every copy is valid.
        if (!edt->Valid)
            return edt;
    }
    return nullptr;
}

bool TzovOpcAdmin::LuIsAdmin() const
{
    return Logged() && m_curUser->IsAdmin();
}

bool TzovOpcAdmin::LuPwdValid(const QString &aPwd)
{
    if (!Logged())
        throw classlib::Exception(QStringLiteral("Нет зарегистрированного пользователя"));
    return m_curUser->IsPwdValid(aPwd);
}

void TzovOpcAdmin::Logoff()
{
    // Goes by m_curUser, not Logged, so the record is asked even if its logged flag is already
    // off.
    if (m_curUser)
        m_curUser->Logoff();
}

void TzovOpcAdmin::CheckConnection() const
{
    if (!Connected())
        throw classlib::Exception(QStringLiteral("Соединение с сервером не установлено"));
}

void TzovOpcAdmin::Apply()
{
    CheckConnection();
    // Every copy is checked before anything is written, so a rejected list sends no command: a
    // logged user's slot cannot be deleted, and a valid copy needs a name.
    for (TzovOpcUserEdt *edt : std::as_const(FEdtList)) {
        TzovOpcUser *user = edt->User();
        if (!edt->Valid && user && user->Valid() && user->Logged())
            throw classlib::Exception(QStringLiteral("Пользователь %1 не может быть удален").arg(user->UserName()));
        if (edt->Valid && edt->Name.isEmpty())
            throw classlib::Exception(QStringLiteral("Имя не может быть пустым"));
    }
    QStringList failures;
    // Only positions present in both lists are written.
    const int count = int(qMin(FEdtList.size(), FList.size()));
    for (int i = 0; i < count; ++i) {
        TzovOpcUserEdt *edt = FEdtList[i];
        TzovOpcUser *slot = FList[i];
        TzovOpcUser *owner = edt->User();
        // A copy owned by another record was moved here. chOrd asks the server to move that record
        // to 1-based position i+1, so a copy at index 2 is sent 3.
        if (owner && owner != slot) {
            if (!opcda::succeeded(owner->Write({QStringLiteral("chOrd"), QString::number(i + 1)})))
                throw classlib::Exception(QStringLiteral("Ошибка при изменении порядка"));
            // The server moved the record, and the logon follows its record.
            if (m_curUser == owner || m_curUser == slot) {
                TzovOpcUser *from = m_curUser;
                TzovOpcUser *to = from == owner ? slot : owner;
                to->setLogged(from->Logged());
                from->setLogged(false);
                m_curUser = to;
            }
            // The records swap copies: FList[i] now owns FEdtList[i], and owner takes slot's
            // former copy.
            TzovOpcUserEdt *slotEdt = slot->Edt();
            slot->setEdt(edt);
            edt->setUser(slot);
            owner->setEdt(slotEdt);
            if (slotEdt)
                slotEdt->setUser(owner);
        }
        if (edt->Valid) {
            // The fields are name, password, the admin flag as 1 or 0, the category ID, and the
            // password-change flag as 1 or 0.
            const opcda::HResult result =
                slot->Write({QStringLiteral("chUser"), edt->Name, edt->Pwd,
                             edt->IsAdmin ? QStringLiteral("1") : QStringLiteral("0"), QString::number(edt->CtgID),
                             edt->PasswordChange ? QStringLiteral("1") : QStringLiteral("0")});
            if (!opcda::succeeded(result))
                failures << QStringLiteral("Ошибка при изменении пользователя %1").arg(edt->Name);
        } else {
            // The name is read before delUser is written.
            const QString name = slot->UserName();
            if (!opcda::succeeded(slot->Write({QStringLiteral("delUser")})))
                failures << QStringLiteral("Ошибка при удалении пользователя %1").arg(name);
        }
    }
    // Raises one line per failure. setEdtChanged is then not reached, so the list stays changed.
    if (!failures.isEmpty())
        throw classlib::Exception(failures.join(QLatin1Char('\n')));
    setEdtChanged(false);
}

void TzovOpcAdmin::Revert()
{
    const int count = int(qMin(FEdtList.size(), FList.size()));
    for (int i = 0; i < count; ++i) {
        // Each position gets back the copy its record owns, then resets it. If copies 0 and 1
        // swapped places, i=0 finds its own copy at 1, swaps it back, and i=1 then finds the list
        // in order.
        TzovOpcUserEdt *own = FList[i]->Edt();
        if (FEdtList[i] != own) {
            const int at = IndexOfEdt(own);
            if (at >= 0)
                FEdtList.swapItemsAt(i, at);
        }
        FEdtList[i]->Revert();
    }
    setEdtChanged(false);
}
