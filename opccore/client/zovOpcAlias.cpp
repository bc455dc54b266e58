/*
 * Wraps one OPC server connection as a named alias with its settings, a periodic status check,
 * connect observers and checked writes. Connect and CheckStatusServer keep one timer alarm pending
 * while auto-connect is on, reconnecting after a failed status check with a longer period for
 * remote servers. DoConnected and DoDisconnected run the observers with a sender object that
 * fromSender maps back to the alias, and they tell the core host. Writes go through WriteListTag_,
 * where the host may refuse a whole batch before sending, and S_FALSE leads to an access check
 * with messages. TzovOpcListAliases holds the aliases, finds them by name, and installs itself as
 * the process's alias lookup when none is set.
 */
#include "opccore/client/zovOpcAlias.h"

#include "opccore/client/zovOpcCoreHost.h"
#include "opccore/client/zovOpcQuessel.h"
#include "platform/classlib/ApplicationFace.h"
#include "platform/classlib/UiServices.h"

#include <QGuiApplication>

namespace {

// Stretches the retry period after a failed remote connect; a ping interval of 1000 becomes 15000.
constexpr quint32 kRemoteRetryFactor = 15;

// The Sender that observers of an alias get; it leads back to the alias.
class TzovOpcAliasSender final : public QObject {
public:
    explicit TzovOpcAliasSender(TzovOpcAlias *aAlias) : alias(aAlias) {}
    TzovOpcAlias *alias;
};

// Title and message prefix shared by the access messages of checkAccess.
const QString kNoAccess = QStringLiteral("Нет доступа");
const QString kActionFailed = QStringLiteral("Действие не выполнено из-за ошибки: ");

} // namespace

// A null separator falls back to a backslash. The notify list, timer and sender are made here and
// live as long as the alias.
TzovOpcAlias::TzovOpcAlias(const QString &aName, const QString &aOpcServerName, const QString &aHostName,
                           QChar aSeparator, bool aIsAllowWrite, bool aIsAutoConnect, quint32 aIntervalPing,
                           quint32 aIntervalBrowseRead, bool aIsAutoBrowseConnect, bool aUseBridge, quint16 aBridgePort)
    : fOpcServerName(aOpcServerName), fHostName(aHostName), fName(aName),
      fSeparator(aSeparator.isNull() ? QLatin1Char('\\') : aSeparator), fIsAutoConnect(aIsAutoConnect),
      fIntervalBrowseRead(aIntervalBrowseRead), fIsAllowWrite(aIsAllowWrite), fIntervalPing(aIntervalPing),
      fIsAutoBrowseConnect(aIsAutoBrowseConnect), fListNotify(std::make_unique<TzovOpcListNotify>()),
      fListTimer(std::make_unique<TzovListTimer>(1000, true)), m_useBridge(aUseBridge), m_bridgePort(aBridgePort),
      m_sender(std::make_unique<TzovOpcAliasSender>(this))
{
}

TzovOpcAlias::TzovOpcAlias(const TzovOpcAliasSettings &s)
    : TzovOpcAlias(s.Name, s.OpcServerName, s.HostName, s.Separator, s.IsAllowWrite, s.IsAutoConnect, s.IntervalPing,
                   s.IntervalBrowseRead, s.IsAutoBrowseConnect, s.UseBridge, s.BridgePort)
{
}

TzovOpcAlias::~TzovOpcAlias()
{
    // The host hears of the end first. The pending status alarm is removed before its timer goes,
    // so no check runs on an alias being destroyed.
    opcCoreHost()->aliasDestroyed(this);
    fListTimer->DeleteAlarm(&fIdTimerCheckStatusServer);
    fListTimer.reset();
    fListNotify.reset();
    // The server's destructor disconnects: OnDisconnected fires, the observers are gone.
}

TzovOpcAlias *TzovOpcAlias::fromSender(const QObject *aSender)
{
    // Any sender not made by an alias casts to null and maps to no alias.
    auto *sender = dynamic_cast<const TzovOpcAliasSender *>(aSender);
    return sender ? sender->alias : nullptr;
}

TzovOpcAliasSettings TzovOpcAlias::settings() const
{
    TzovOpcAliasSettings s;
    s.Name = fName;
    s.OpcServerName = fOpcServerName;
    s.HostName = fHostName;
    s.Separator = fSeparator;
    s.IsAllowWrite = fIsAllowWrite;
    s.IsAutoConnect = fIsAutoConnect;
    s.IntervalPing = fIntervalPing;
    s.IntervalBrowseRead = fIntervalBrowseRead;
    s.IsAutoBrowseConnect = fIsAutoBrowseConnect;
    s.UseBridge = m_useBridge;
    s.BridgePort = m_bridgePort;
    return s;
}

// Copies the fields settings() reads straight into the members. Unlike the setters, it neither
// disconnects nor reconnects; a null source changes nothing.
void TzovOpcAlias::Assign(const TzovOpcAlias *aAlias)
{
    if (!aAlias)
        return;
    fName = aAlias->fName;
    fOpcServerName = aAlias->fOpcServerName;
    fHostName = aAlias->fHostName;
    fSeparator = aAlias->fSeparator;
    fIsAllowWrite = aAlias->fIsAllowWrite;
    fIsAutoConnect = aAlias->fIsAutoConnect;
    fIntervalPing = aAlias->fIntervalPing;
    fIntervalBrowseRead = aAlias->fIntervalBrowseRead;
    fIsAutoBrowseConnect = aAlias->fIsAutoBrowseConnect;
    m_useBridge = aAlias->m_useBridge;
    m_bridgePort = aAlias->m_bridgePort;
}

void TzovOpcAlias::setCheckAlarm(quint32 aInterval)
{
    // Once the timer is gone, no alarm can be added.
    if (!fListTimer)
        return;
    // One pending check per alias, however often Connect is called.
    if (fIdTimerCheckStatusServer != 0)
        return;
    // The alarm id is passed by address, into the field read by the test above and by the
    // destructor.
    fListTimer->AddAlarm(
        aInterval, [this] { CheckStatusServer(); }, &fIdTimerCheckStatusServer);
}

bool TzovOpcAlias::Connect()
{
    // Already connected: true, without touching the alarm.
    if (Connected())
        return true;
    quint32 period = fIntervalPing;
    const bool result = TzovOpcServer::Connect(fOpcServerName, fHostName, m_useBridge, m_bridgePort);
    // A check is scheduled only with auto-connect: at the ping interval, or 15 times that after a
    // failed remote connect. A failed local connect retries at the ping interval.
    if (fIsAutoConnect) {
        if (!result && IsRemote())
            period *= kRemoteRetryFactor;
        setCheckAlarm(period);
    }
    // Only a failure is reported to the host here.
    if (!result)
        opcCoreHost()->connectionChanged(this);
    return result;
}

void TzovOpcAlias::CheckStatusServer()
{
    // The status hook runs before every check.
    if (m_onCheckStatus)
        m_onCheckStatus(this);
    quint32 period = fIntervalPing;
    if (CheckStatus()) {
        setCheckAlarm(period);
        return;
    }
    // A server that stops answering is disconnected with the NoAnswer fault, which
    // ConnectionProblem later words as a message.
    if (Connected())
        DisconnectFor({TzovOpcConnectionFault::NoAnswer, opcda::S_OK, QString()});
    // Without auto-connect no further check is scheduled, and the alias stays down until Connect
    // is called.
    if (!fIsAutoConnect)
        return;
    if (!TzovOpcServer::Connect(fOpcServerName, fHostName, m_useBridge, m_bridgePort)) {
        if (IsRemote())
            period *= kRemoteRetryFactor;
        opcCoreHost()->connectionChanged(this);
    }
    // The next check is scheduled whether or not the reconnect worked.
    setCheckAlarm(period);
}

QString TzovOpcAlias::ConnectionProblem() const
{
    const TzovOpcConnectionFault &fault = ConnectionFault();
    // No text while connected or when no fault was recorded.
    if (Connected() || fault.kind == TzovOpcConnectionFault::None)
        return QString();
    const QString code =
        QStringLiteral("код 0x%1").arg(QString::number(quint32(fault.result), 16).rightJustified(8, u'0').toUpper());
    QString why;
    switch (fault.kind) {
    case TzovOpcConnectionFault::NotCreated:
        // Known creation codes get their own wording, tested in order. A remote alias denied
        // access therefore gets the bridge wording before the general access wording; any other
        // code is shown as a number.
        if (fault.result == opcda::CO_E_CLASSSTRING)
            why = QStringLiteral("сервер не зарегистрирован на этом компьютере");
        else if (fault.result == opcda::E_ACCESSDENIED && IsRemote())
            why = QStringLiteral("мост OPC отклонил ключ доступа этого компьютера (Token в настройках моста)");
        else if (fault.result == opcda::RPC_S_SERVER_UNAVAILABLE)
            why = QStringLiteral("мост OPC на компьютере не отвечает");
        else if (fault.result == opcda::OPC_E_INVALIDCONFIGFILE)
            why = QStringLiteral("сервер не смог прочитать свою конфигурацию");
        else if (fault.result == opcda::E_ACCESSDENIED)
            why = QStringLiteral("в доступе к серверу отказано");
        else
            why = QStringLiteral("сервер не создан, ") + code;
        break;
    case TzovOpcConnectionFault::GroupRefused:
        why = QStringLiteral("сервер отказал в подписке на элементы, ") + code;
        break;
    case TzovOpcConnectionFault::ShutdownRequest:
        // The server's reason is quoted only when it has text, trimmed and cut to 200 characters.
        why = fault.reason.trimmed().isEmpty()
                  ? QStringLiteral("сервер завершил работу")
                  : QStringLiteral("сервер завершил работу (\"%1\")").arg(fault.reason.trimmed().left(200));
        break;
    case TzovOpcConnectionFault::NoAnswer:
        why = QStringLiteral("сервер не отвечает");
        break;
    case TzovOpcConnectionFault::None:
        break;
    }
    // A remote alias names the host as well as the server.
    const QString server = IsRemote() ? QStringLiteral("\"%1\" на компьютере \"%2\"").arg(fOpcServerName, fHostName)
                                      : QStringLiteral("\"%1\"").arg(fOpcServerName);
    return QStringLiteral("Нет связи с OPC сервером %1: %2").arg(server, why);
}

void TzovOpcAlias::reconnectWith(const std::function<void()> &aStore)
{
    // A connected alias is disconnected, the value stored, then connected again; an unconnected
    // one only stores the value.
    const bool wasConnected = Connected();
    if (wasConnected)
        Disconnect();
    aStore();
    if (wasConnected)
        Connect();
}

void TzovOpcAlias::setOpcServerName(const QString &aValue)
{
    if (aValue != fOpcServerName)
        reconnectWith([&] { fOpcServerName = aValue; });
}

void TzovOpcAlias::setHostName(const QString &aValue)
{
    if (aValue != fHostName)
        reconnectWith([&] { fHostName = aValue; });
}

void TzovOpcAlias::setUseBridge(bool aValue)
{
    if (aValue != m_useBridge)
        reconnectWith([&] { m_useBridge = aValue; });
}

void TzovOpcAlias::setBridgePort(quint16 aValue)
{
    if (aValue == m_bridgePort)
        return;
    // The port only matters through the bridge, so a reconnect happens only when connected over
    // it.
    if (Connected() && m_useBridge)
        reconnectWith([&] { m_bridgePort = aValue; });
    else
        m_bridgePort = aValue;
}

void TzovOpcAlias::setIsAutoConnect(bool aValue)
{
    // Turning auto-connect on connects at once, which also schedules the status check. Turning it
    // off leaves the connection and any pending alarm as they are.
    fIsAutoConnect = aValue;
    if (aValue)
        Connect();
}

int TzovOpcAlias::AddConnectedNotify(TNotifyEvent aNotify)
{
    // Returns 0 when the notify list is gone.
    return fListNotify ? fListNotify->Add(std::move(aNotify)) : 0;
}

void TzovOpcAlias::RemoveConnectedNotify(int aIdNotify)
{
    if (fListNotify)
        fListNotify->Remove(aIdNotify);
}

void TzovOpcAlias::DoConnected()
{
    TzovOpcServer::DoConnected();
    // A connection undone by a refused group has been reported as its disconnection.
    if (Connected() && fListNotify)
        fListNotify->RunNotify(m_sender.get());
    // The host is told whether or not the connection survived.
    opcCoreHost()->connectionChanged(this);
}

void TzovOpcAlias::DoDisconnected()
{
    TzovOpcServer::DoDisconnected();
    if (fListNotify)
        fListNotify->RunNotify(m_sender.get());
    opcCoreHost()->connectionChanged(this);
}

bool TzovOpcAlias::HasUsers()
{
    TzovOpcCoreHost *host = opcCoreHost();
    // Only the host's users alias can have users, and only when its users branch holds both List
    // and CtgList, names compared ignoring case.
    if (host->usersAlias() != this)
        return false;
    QStringList names;
    GetLevelOpcNames(host->usersBranch(), names, true, false);
    const auto has = [&](const QString &name) { return names.contains(name, Qt::CaseInsensitive); };
    return has(QStringLiteral("List")) && has(QStringLiteral("CtgList"));
}

bool TzovOpcAlias::checkAccess(bool &aMessageShown, bool &aCheckAccess)
{
    if (!Connected()) {
        // aMessageShown tells the caller that a message already went out.
        aMessageShown = true;
        classlib::ui().showMessage(classlib::MessageKind::Error, kNoAccess,
                                   kActionFailed +
                                       QStringLiteral("Соединение с OPC сервером \"%1\" не установлено.").arg(fName));
        return true;
    }
    TzovOpcCoreHost *host = opcCoreHost();
    // Only the users alias that has users gets the logon and rights checks. Clearing aCheckAccess
    // below makes later calls with the same flag skip them.
    if (host->usersAlias() != this || !aCheckAccess || !HasUsers())
        return true;
    aCheckAccess = false;
    if (!host->isUserLogged()) {
        aMessageShown = true;
        classlib::ui().showMessage(classlib::MessageKind::Error, kNoAccess,
                                   kActionFailed + QStringLiteral("Требуется авторизация в системе."));
        return false;
    }
    // A logged user with category 0 is refused for lacking rights.
    if (host->loggedUserCategory() == 0) {
        aMessageShown = true;
        classlib::ui().showMessage(classlib::MessageKind::Error, classlib::applicationTitle(),
                                   kActionFailed + QStringLiteral("Недостаточно прав."));
        return false;
    }
    return true;
}

opcda::HResult TzovOpcAlias::WriteListTag_(TzovOpcListVQTag &aListVQTag, bool &aCheckAccess, bool &aMessageShown)
{
    return WriteListTag_(aListVQTag, aCheckAccess, aMessageShown, nullptr);
}

opcda::HResult TzovOpcAlias::WriteListTag_(TzovOpcListVQTag &aListVQTag, bool &aCheckAccess, bool &aMessageShown,
                                           QList<opcda::HResult> *aServerItemErrors)
{
    aMessageShown = false;
    // Without item I/O, no entry is touched and E_FAIL is returned.
    if (!ItemIOIntf())
        return opcda::E_FAIL;
    // Refused before anything is written, the whole batch with it.
    for (TzovOpcVQTag *entry : aListVQTag)
        if (opcCoreHost()->refuseWrite(entry->OpcName(), entry->Value())) {
            // The entire batch, not only the refused entry, is marked access denied.
            aMessageShown = true;
            for (TzovOpcVQTag *e : aListVQTag)
                e->setResult(opcda::E_ACCESSDENIED);
            return opcda::E_ACCESSDENIED;
        }
    QStringList names;
    QList<opcda::ItemVqt> records;
    writeRecords(aListVQTag, names, records);
    QList<opcda::HResult> errors;
    const opcda::HResult result = ItemIOIntf()->writeVqt(names, records, errors);
    // The server's per-item errors are passed out when asked for.
    if (aServerItemErrors)
        *aServerItemErrors = errors;
    // For S_FALSE, the access check may show a message, and every entry reads as failed, with
    // E_FAIL returned.
    if (result == opcda::S_FALSE) {
        if (aCheckAccess)
            checkAccess(aMessageShown, aCheckAccess);
        for (TzovOpcVQTag *entry : aListVQTag)
            entry->setResult(opcda::E_FAIL);
        return opcda::E_FAIL;
    }
    // A refused write must not leave its entries reading as written.
    if (opcda::failed(result)) {
        for (TzovOpcVQTag *entry : aListVQTag)
            entry->setResult(result);
    }
    return result;
}

opcda::HResult TzovOpcAlias::WriteListTag(TzovOpcListVQTag &aListVQTag)
{
    // The access check is on; the message flag is discarded.
    bool checkAccessFlag = true;
    bool shown = false;
    return WriteListTag_(aListVQTag, checkAccessFlag, shown);
}

opcda::HResult TzovOpcAlias::WriteToTag_(const QString &aFullOpcName, const classlib::Variant &aValue,
                                         bool aQualitySpecified, quint16 aQuality, bool &aMessageShown,
                                         bool &aCheckAccess)
{
    TzovOpcListVQTag batch(true);
    auto *entry = new TzovOpcVQTag(aFullOpcName, aValue, aQualitySpecified, aQuality);
    batch.Add(entry);
    aMessageShown = false;
    const opcda::HResult result = WriteListTag_(batch, aCheckAccess, aMessageShown);
    // On success, the single entry's own result is returned; a failed batch returns the batch
    // result.
    return opcda::succeeded(result) ? entry->Result() : result;
}

opcda::HResult TzovOpcAlias::WriteToTagItemResult(const QString &aFullOpcName, const classlib::Variant &aValue,
                                                  bool aQualitySpecified, quint16 aQuality, bool *aMessageShown)
{
    TzovOpcListVQTag batch(true);
    batch.Add(new TzovOpcVQTag(aFullOpcName, aValue, aQualitySpecified, aQuality));
    bool shown = false;
    bool checkAccessFlag = true;
    QList<opcda::HResult> itemErrors;
    const opcda::HResult result = WriteListTag_(batch, checkAccessFlag, shown, &itemErrors);
    if (aMessageShown)
        *aMessageShown = shown;
    // S_FALSE comes back from WriteListTag_ as E_FAIL, so the server's own error for the item is
    // returned in that case.
    if (result == opcda::S_OK || itemErrors.isEmpty())
        return result;
    return itemErrors.first();
}

opcda::HResult TzovOpcAlias::WriteToTag(const QString &aFullOpcName, const classlib::Variant &aValue,
                                        bool aQualitySpecified, quint16 aQuality)
{
    bool shown = false;
    bool checkAccessFlag = true;
    return WriteToTag_(aFullOpcName, aValue, aQualitySpecified, aQuality, shown, checkAccessFlag);
}

// ---------------------------------------------------------------------------------------

TzovOpcListAliases::TzovOpcListAliases(bool aDestroyItems) : TzovListTemplate<TzovOpcAlias>(aDestroyItems)
{
    // The first list made installs itself as the process-wide alias lookup; later lists leave it
    // as it is.
    if (!opcAliasLookup()) {
        classlib::services().set<const TzovOpcAliasLookup>(this);
        m_installed = true;
    }
}

TzovOpcListAliases::~TzovOpcListAliases()
{
    // Uninstalls only if it installed itself and is still the one set.
    if (m_installed && opcAliasLookup() == this)
        classlib::services().set<const TzovOpcAliasLookup>(nullptr);
    Clear(false, false);
}

void TzovOpcListAliases::Assign(const TzovOpcListAliases *aListAliases)
{
    // The contents are replaced with new aliases built from each source's settings, so none is
    // shared with the source. A null source leaves the list empty.
    Clear(false, false);
    if (!aListAliases)
        return;
    for (TzovOpcAlias *source : *aListAliases)
        Add(new TzovOpcAlias(source->settings()));
}

void TzovOpcListAliases::DefaultInit()
{
    Clear(false, false);
    for (const TzovOpcAliasSettings &s : TzovOpcAppFile::defaultAliases())
        Add(new TzovOpcAlias(s));
}

TzovOpcAlias *TzovOpcListAliases::GetAliasOverName(const QString &aName) const
{
    QString name = aName;
    // An empty name means the host's default alias.
    if (name.isEmpty())
        name = opcCoreHost()->DefaultAliasName();
    // Searched from the end, so among duplicate names the last added wins.
    for (int i = Count() - 1; i >= 0; --i) {
        TzovOpcAlias *alias = Get(i);
        if (OpcAliasNamesEqual(alias->Name(), name))
            return alias;
    }
    return nullptr;
}

TzovOpcAliasLookup::Alias TzovOpcListAliases::findOpcAlias(const QString &aName) const
{
    Alias result;
    if (TzovOpcAlias *alias = GetAliasOverName(aName)) {
        // The key is the alias's address; no alias leaves the result default.
        result.key = quintptr(alias);
        result.separator = alias->Separator();
    }
    return result;
}

void TzovOpcListAliases::LoadFromXML(const TzovOpcAppFile &aXMLApplication)
{
    Clear(false, false);
    // Loading replaces the list; each stored alias becomes a new object.
    aXMLApplication.readAliases([this](const TzovOpcAliasSettings &s) { Add(new TzovOpcAlias(s)); });
}

void TzovOpcListAliases::SaveToXML(TzovOpcAppFile &aXMLApplication) const
{
    QList<TzovOpcAliasSettings> aliases;
    // Saved in list order, one settings record per alias.
    for (TzovOpcAlias *alias : *this)
        aliases.append(alias->settings());
    aXMLApplication.writeAliases(aliases);
}
