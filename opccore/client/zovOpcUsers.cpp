/*
 * Each user record reads its name, category, access bits, password token and password-change flag
 * from OPC items. Their names are the record's OPC name, the alias separator and a fixed suffix;
 * the record also subscribes the OPC name itself as its command item. Commands such as logon,
 * logoff, isPwd and chPwd are written to the command item through the users object, and the record
 * acts on the numeric result. Every value report refreshes the record's editable copy. Outside
 * editing the copy is reverted to the record; while editing, only the password token follows.
 * Categories read an ID and a caption from two items, and copies keep their own values and their
 * place in the users object's copy list.
 */
#include "opccore/client/zovOpcUsers.h"

#include "opccore/client/zovOpcAdmin.h"
#include "opccore/client/zovOpcAlias.h"
#include "opccore/model/zovOpcQuality.h"

#include "platform/classlib/ApplicationFace.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/VariantText.h"

#include <QGuiApplication>

using classlib::Variant;

namespace {

// An item that is not good gives empty text; a string value is returned as it is, and any other
// value is converted to text.
QString itemText(const TzovOpcItemTag *aItem)
{
    if (!ItemTagIsGood(aItem))
        return QString();
    const Variant v = aItem->Value();
    return v.isString() ? v.string() : classlib::changeTypeToString(v);
}

// Converts the value to a 4-byte integer. It returns false, and leaves aOut untouched, when the
// item is not good or the conversion fails, so callers pre-set aOut to 0.
bool itemInt(const TzovOpcItemTag *aItem, qint64 &aOut)
{
    if (!ItemTagIsGood(aItem))
        return false;
    Variant converted;
    if (!classlib::changeType(aItem->Value(), classlib::VT_I4, converted))
        return false;
    aOut = converted.toInt64();
    return true;
}

// False both for an item that is not good and for a value that does not convert to a boolean, so a
// caller cannot tell a stored false from an unreadable value.
bool itemBool(const TzovOpcItemTag *aItem)
{
    if (!ItemTagIsGood(aItem))
        return false;
    Variant converted;
    return classlib::changeType(aItem->Value(), classlib::VT_BOOL, converted) && converted.toBool();
}

using classlib::applicationTitle;

// An ID with no known category is shown as its number: ID 7 with no category gives "7".
QString categoryCaption(const TzovOpcAdmin *aAdmin, qint32 aID)
{
    if (const TzovOpcCtg *ctg = aAdmin->CtgByID(aID))
        return ctg->CtgCaption();
    return QString::number(aID);
}

} // namespace

// ---------------------------------------------------------------------------------------

QString zovOpcPassword::fromItemText(const QString &aItemText)
{
    // The item text already is the token, so it is returned unchanged.
    return aItemText;
}

// Example: typed "abc" gives "abc"; typed "" with kept "T1" and a valid copy gives "T1"; typed ""
// with an invalid copy gives an empty password.
QString zovOpcPassword::forChUser(const QString &aTyped, const QString &aKept, bool aCopyValid)
{
    if (!aTyped.isEmpty())
        return aTyped;
    return aCopyValid ? aKept : QString();
}

// ---------------------------------------------------------------------------------------

TzovOpcUser::TzovOpcUser(TzovOpcAdmin *aAdm, const QString &aOpcName) : m_admin(aAdm), m_opcName(aOpcName)
{
    // The backslash is used only when there is no alias, and subscribe then makes no items at all.
    // With the name "Users\U1" and the separator '\', the name item is "Users\U1\UserName".
    const QChar sep = m_admin->OpcAlias() ? m_admin->OpcAlias()->Separator() : QLatin1Char('\\');
    subscribe(aOpcName, &TzovOpcUser::UIUser);
    subscribe(QStringLiteral("%1%2UserName").arg(aOpcName, sep), &TzovOpcUser::UIName);
    subscribe(QStringLiteral("%1%2Category").arg(aOpcName, sep), &TzovOpcUser::UICtg);
    subscribe(QStringLiteral("%1%2Access").arg(aOpcName, sep), &TzovOpcUser::UIAccess);
    subscribe(QStringLiteral("%1%2Pwd").arg(aOpcName, sep), &TzovOpcUser::UIPwd);
    subscribe(QStringLiteral("%1%2PasswordChange").arg(aOpcName, sep), &TzovOpcUser::UIPasswordChange);
    // The copy's constructor registers it with this record through setEdt, and this record's
    // destructor frees it.
    new TzovOpcUserEdt(this);
}

TzovOpcUser::~TzovOpcUser()
{
    // The users object is told first, while the items and the copy still exist.
    m_admin->userDestroyed(this);
    delete m_edt;
    // All six item fields are freed and nulled. A field the core already cleared through its gone
    // callback is null, and deleting null does nothing.
    for (TzovOpcItemTag **field : {&UIName, &UICtg, &UIAccess, &UIPwd, &UIUser, &UIPasswordChange}) {
        delete *field;
        *field = nullptr;
    }
}

// Creates one item through the users object's alias and stores it in the field the member pointer
// names. Without an alias it returns nullptr and leaves the field untouched.
TzovOpcItemTag *TzovOpcUser::subscribe(const QString &aName, TzovOpcItemTag *TzovOpcUser::*aField)
{
    TzovOpcAlias *alias = m_admin->OpcAlias();
    if (!alias)
        return nullptr;
    // The name's answer is told by the field, not the item: the first report may come before
    // the field is set.
    const bool name = aField == &TzovOpcUser::UIName;
    // Only the name item gets a disconnect handler, because only the name's answer is tracked.
    TzovOpcItemTagDisconnected onDisconnected;
    if (name)
        onDisconnected = [this](TzovOpcItemTag *, bool aFromServer) {
            // Refused by the server: it will not be read.
            if (!aFromServer && !m_nameAnswered) {
                // Marked once, and the count is updated, so the users object stops waiting for a
                // name that will never come.
                m_nameAnswered = true;
                m_admin->UpdateCnt();
            }
        };
    // Every item is created with the same report handler. Only the handler of the name item also
    // marks the name answered.
    this->*aField = alias->CreateItemTag(
        aName, 0, nullptr, std::move(onDisconnected),
        [this, name](TzovOpcItemTag *item, const Variant &, quint16, classlib::TDateTime) {
            if (name)
                m_nameAnswered = true;
            itemChanged(item);
        },
        // The core frees an item tag whose connection goes away; only forget it.
        [this, aField](TzovOpcItemTag *) { this->*aField = nullptr; }, true);
    return this->*aField;
}

void TzovOpcUser::itemChanged(TzovOpcItemTag *aItem)
{
    // The permissions callback runs only for a category change of an administrator record with
    // good quality, and it receives the users object.
    if (aItem == UICtg && IsAdmin() && QualityIsGood(aItem->Quality()) && m_admin->OnChangePermissions())
        m_admin->OnChangePermissions()(m_admin);
    if (m_edt) {
        // While the users object is editing, the copy's pending edits would be lost by a revert.
        if (m_admin->Editing()) {
            // A copy being edited keeps its edits; only a new password token follows.
            if (aItem == UIPwd && Valid() && m_edt->Valid)
                m_edt->Pwd = Pwd();
        } else {
            // Outside editing, every change reloads the whole copy from the record.
            m_edt->Revert();
        }
    }
    // The count is updated after every report, whatever item changed.
    m_admin->UpdateCnt();
}

bool TzovOpcUser::Valid() const
{
    // A record needs good name, category and access items to be valid; the password and
    // password-change items do not count.
    return ItemTagIsGood(UIName) && ItemTagIsGood(UICtg) && ItemTagIsGood(UIAccess);
}

QString TzovOpcUser::UserName() const
{
    return itemText(UIName);
}

bool TzovOpcUser::IsAdmin() const
{
    qint64 access = 0;
    // Bit 0 of the access value marks an administrator. Access 3 gives an administrator and access
    // 2 a user; an unreadable access gives neither.
    return itemInt(UIAccess, access) && (access & 1) != 0;
}

bool TzovOpcUser::IsUser() const
{
    qint64 access = 0;
    return itemInt(UIAccess, access) && (access & 1) == 0;
}

QString TzovOpcUser::CtgCaption() const
{
    return categoryCaption(m_admin, CtgID());
}

qint32 TzovOpcUser::CtgID() const
{
    qint64 id = 0;
    // An unreadable category gives 0; a readable value is cut to 32 bits.
    return itemInt(UICtg, id) ? qint32(id) : 0;
}

QString TzovOpcUser::Pwd() const
{
    return zovOpcPassword::fromItemText(itemText(UIPwd));
}

bool TzovOpcUser::PasswordChange() const
{
    return itemBool(UIPasswordChange);
}

opcda::HResult TzovOpcUser::Write(const QStringList &aStr)
{
    // The users object sends aStr to this record's command item and returns its result code.
    return m_admin->sendCommand(UIUser, aStr);
}

QString TzovOpcUser::alreadyLoggedOnWayOut()
{
    return QStringLiteral("\n\nЭтот пользователь работает на другом рабочем месте (сервер не сообщает, на каком "
                          "компьютере). Войдите под другим именем или завершите его сеанс там: «Пользователи» → "
                          "«Завершить сеанс»; сеанс завершается и тогда, когда та программа закрывается.");
}

// Logs on through the users object. Any other logged-on user is logged off first, the logon
// command is written, and a result code of 0 is required.
void TzovOpcUser::Logon(const QString &APwd)
{
    // The connection is checked before the logged-on test, so a lost connection is reported even
    // for a record that is already logged on.
    m_admin->CheckConnection();
    // An already logged-on record writes nothing.
    if (m_logged)
        return;
    // Logging the other user off runs users-object code. The guard lets the method stop if this
    // record has been destroyed meanwhile.
    QPointer<TzovOpcUser> self(this);
    if (TzovOpcUser *current = m_admin->CurUser(); current && current != this)
        current->Logoff();
    if (!self)
        return;
    // Cmd holds the command Write sends: the verb, the user name, the password as typed and the
    // client name.
    m_admin->Cmd = {QStringLiteral("logon"), UserName(), APwd, m_admin->ClientName()};
    const opcda::HResult result = m_admin->Write();
    // The server answers only that the name is in use, not where: the way out is said instead.
    if (result == 2)
        throw classlib::Exception(QStringLiteral("Пользователь с именем ") + UserName() +
                                  QStringLiteral(" уже произвел вход на сервер.") + alreadyLoggedOnWayOut());
    if (result == 1)
        throw classlib::Exception(QStringLiteral("Пароль задан неверно."));
    if (result != 0)
        throw classlib::Exception(QStringLiteral("Ошибка регистрации пользователя"));
    // The users object records this record as logged on only after a result of 0.
    m_admin->userLoggedOn(this);
    // The copy takes the fresh token when the read completes.
    if (self && UIPwd)
        UIPwd->ReadAsync();
}

void TzovOpcUser::Logoff()
{
    // Does nothing unless logged on. The write's result is not checked, and the record is always
    // marked logged off afterwards.
    if (!m_logged)
        return;
    m_admin->Cmd = {QStringLiteral("logoff")};
    m_admin->Write();
    m_admin->userLoggedOff(this);
}

bool TzovOpcUser::IsPwdValid(const QString &APwd)
{
    // An empty name raises before the connection is checked.
    if (UserName().isEmpty())
        throw classlib::Exception(QStringLiteral("\"Пользователь не существует"));
    m_admin->CheckConnection();
    // True only for a result that opcda::succeeded accepts.
    return opcda::succeeded(Write({QStringLiteral("isPwd"), APwd}));
}

void TzovOpcUser::ChangePwd(const QString &APwd)
{
    // Only a logged-on record can change its password; any other record returns silently without a
    // message.
    if (!m_logged)
        return;
    const opcda::HResult result = Write({QStringLiteral("chPwd"), APwd});
    // 1 is not negative but the server means a refusal by it.
    if (opcda::succeeded(result) && result != 1)
        classlib::ui().showMessage(classlib::MessageKind::Information, applicationTitle(),
                                   QStringLiteral("Пароль был успешно изменен"));
    else
        classlib::ui().showMessage(classlib::MessageKind::Error, applicationTitle(),
                                   QStringLiteral("Ошибка изменения пароля. Возможно нет доступа"));
}

// ---------------------------------------------------------------------------------------

TzovOpcCtg::TzovOpcCtg(TzovOpcAdmin *aAdm, const QString &aOpcName) : m_admin(aAdm)
{
    // Without an alias both item fields stay null, so the category is never valid and reads ID 0
    // with empty caption.
    TzovOpcAlias *alias = m_admin->OpcAlias();
    if (!alias)
        return;
    const QChar sep = alias->Separator();
    // Each category item only refreshes the users object's count on a report. When the core frees
    // the item, the gone callback clears the field.
    auto make = [&](const QString &name, TzovOpcItemTag *TzovOpcCtg::*field) {
        this->*field = alias->CreateItemTag(
            name, 0, nullptr, nullptr,
            [this](TzovOpcItemTag *, const Variant &, quint16, classlib::TDateTime) { m_admin->UpdateCnt(); },
            [this, field](TzovOpcItemTag *) { this->*field = nullptr; }, true);
    };
    make(QStringLiteral("%1%2CtgID").arg(aOpcName, sep), &TzovOpcCtg::iCtgID);
    make(QStringLiteral("%1%2CtgCaption").arg(aOpcName, sep), &TzovOpcCtg::iCtgCapt);
}

TzovOpcCtg::~TzovOpcCtg()
{
    // A field nulled by the gone callback makes these deletes no-ops.
    delete iCtgID;
    delete iCtgCapt;
}

bool TzovOpcCtg::Valid() const
{
    return ItemTagIsGood(iCtgID) && ItemTagIsGood(iCtgCapt);
}

qint32 TzovOpcCtg::CtgID() const
{
    // An empty value gives 0 without trying a conversion; a failed conversion also gives 0.
    if (!iCtgID || iCtgID->Value().isEmpty())
        return 0;
    Variant converted;
    return classlib::changeType(iCtgID->Value(), classlib::VT_I4, converted) ? qint32(converted.toInt64()) : 0;
}

QString TzovOpcCtg::CtgCaption() const
{
    if (!iCtgCapt)
        return QString();
    const Variant v = iCtgCapt->Value();
    // Unlike itemText, the caption is read without a quality check, as long as the item exists.
    return v.isString() ? v.string() : classlib::changeTypeToString(v);
}

// ---------------------------------------------------------------------------------------

TzovOpcUserEdt::TzovOpcUserEdt(TzovOpcUser *aUser) : m_user(aUser)
{
    // The copy makes itself the record's copy, replacing any copy the record pointed at before.
    if (m_user)
        m_user->setEdt(this);
}

TzovOpcUserEdt::~TzovOpcUserEdt()
{
    // Unregisters only if the record still points at this copy, so a replaced copy does not clear
    // its successor.
    if (m_user && m_user->Edt() == this)
        m_user->setEdt(nullptr);
}

void TzovOpcUserEdt::Assign(const QString &aName, const QString &aPwd, bool aIsAdmin, qint32 aCtgID,
                            bool aPasswordChange)
{
    // A copy valid with name "a" that gets the same values and only another PasswordChange counts
    // as unchanged; any Assign to an invalid copy counts as changed.
    const bool changed = !Valid || aName != Name || aPwd != Pwd || aIsAdmin != IsAdmin || aCtgID != CtgID;
    // The flag is set to this call's finding, not combined with earlier ones, so an Assign with
    // unchanged values sets it false.
    if (m_user)
        m_user->Admin()->setEdtChanged(changed);
    Name = aName;
    Pwd = aPwd;
    IsAdmin = aIsAdmin;
    CtgID = aCtgID;
    PasswordChange = aPasswordChange;
    Valid = true;
}

void TzovOpcUserEdt::Revert()
{
    if (!m_user)
        return;
    // Valid follows the record first. An invalid record leaves the old values in the copy
    // untouched.
    Valid = m_user->Valid();
    if (!Valid)
        return;
    Name = m_user->UserName();
    CtgID = m_user->CtgID();
    Pwd = m_user->Pwd();
    IsAdmin = m_user->IsAdmin();
    PasswordChange = m_user->PasswordChange();
}

void TzovOpcUserEdt::Exchange(TzovOpcUserEdt *aEdt)
{
    if (!m_user || !aEdt)
        return;
    TzovOpcAdmin *admin = m_user->Admin();
    // Both copies must be in the users object's copy list; otherwise nothing is swapped and the
    // flag is left alone.
    const int mine = admin->IndexOfEdt(this);
    const int theirs = admin->IndexOfEdt(aEdt);
    if (mine < 0 || theirs < 0)
        return;
    admin->FEdtList.swapItemsAt(mine, theirs);
    admin->setEdtChanged(true);
}

QString TzovOpcUserEdt::CtgCaption() const
{
    // A copy without a record shows the bare ID, since no category list can be reached.
    return m_user ? categoryCaption(m_user->Admin(), CtgID) : QString::number(CtgID);
}
