#pragma once
// An alias: the named connection of a project to one OPC server, with the server's ProgID
// and host, the separator of its item paths, the bridge settings and a status check on its
// own alarm timer that reconnects a lost server. The project's alias list finds aliases by
// name without regard to letter case; the empty name means the default alias.

#include "components/basic/zovListTimer.h"
#include "kelmond_export.h"
#include "opccore/client/zovOpcServer.h"
#include "opccore/model/zovOpcAppFile.h"
#include "opccore/model/zovOpcListNotify.h"
#include "opccore/model/zovOpcNames.h"

#include <QChar>
#include <QObject>
#include <QString>

#include <memory>

class KELMOND_EXPORT TzovOpcAlias : public TzovOpcServer {
public:
    TzovOpcAlias(const QString &aName, const QString &aOpcServerName, const QString &aHostName, QChar aSeparator,
                 bool aIsAllowWrite, bool aIsAutoConnect, quint32 aIntervalPing, quint32 aIntervalBrowseRead,
                 bool aIsAutoBrowseConnect, bool aUseBridge, quint16 aBridgePort);
    explicit TzovOpcAlias(const TzovOpcAliasSettings &aSettings);
    // The users object lets go of it, the status alarm is dropped, the observers are freed
    // without being told; then the server's destructor disconnects (OnDisconnected fires).
    ~TzovOpcAlias() override;

    // Connects with the alias's settings. True when connected on return. With IsAutoConnect
    // the status check is scheduled: after IntervalPing, or 15 times that after a failed
    // connection to another host. An alias has at most one pending check.
    bool Connect();

    const QString &Name() const { return fName; }
    void setName(const QString &aValue) { fName = aValue; }
    const QString &OpcServerName() const { return fOpcServerName; }
    void setOpcServerName(const QString &aValue);
    const QString &HostName() const { return fHostName; }
    void setHostName(const QString &aValue);
    bool UseBridge() const { return m_useBridge; }
    void setUseBridge(bool aValue);
    quint16 BridgePort() const { return m_bridgePort; }
    void setBridgePort(quint16 aValue);
    QChar Separator() const { return fSeparator; }
    // An empty separator is read as "\".
    void setSeparator(QChar aValue) { fSeparator = aValue.isNull() ? QLatin1Char('\\') : aValue; }
    bool IsAllowWrite() const { return fIsAllowWrite; }
    void setIsAllowWrite(bool aValue) { fIsAllowWrite = aValue; }
    bool IsAutoConnect() const { return fIsAutoConnect; }
    // True also connects.
    void setIsAutoConnect(bool aValue);
    quint32 IntervalPing() const { return fIntervalPing; }
    void setIntervalPing(quint32 aValue) { fIntervalPing = aValue; }
    quint32 IntervalBrowseRead() const { return fIntervalBrowseRead; }
    void setIntervalBrowseRead(quint32 aValue) { fIntervalBrowseRead = aValue; }
    bool IsAutoBrowseConnect() const { return fIsAutoBrowseConnect; }
    void setIsAutoBrowseConnect(bool aValue) { fIsAutoBrowseConnect = aValue; }
    bool IsRemote() const { return !fHostName.isEmpty(); }
    TzovOpcBrowseSelectNameType BrowseSelectNameType() const { return fBrowseSelectNameType; }
    void setBrowseSelectNameType(TzovOpcBrowseSelectNameType aValue) { fBrowseSelectNameType = aValue; }
    const QString &RelativeOpcName() const { return fRelativeOpcName; }
    void setRelativeOpcName(const QString &aValue) { fRelativeOpcName = aValue; }
    // Only the users object's alias can have users: its branch lists "List" and "CtgList".
    bool HasUsers();
    const TzovOpcAliasNotify &OnCheckStatus() const { return m_onCheckStatus; }
    void setOnCheckStatus(TzovOpcAliasNotify aValue) { m_onCheckStatus = std::move(aValue); }

    // What the operator is told while the alias is not connected: the server, its computer
    // and why ("Нет связи с OPC сервером ..."); empty while connected or before any try.
    QString ConnectionProblem() const;

    TzovOpcAliasSettings settings() const;
    // Copies the settings only; no reconnection.
    void Assign(const TzovOpcAlias *aAlias);

    // Observers of every connection and disconnection, run after OnConnected resp.
    // OnDisconnected with the alias as sender; a connection that the server's group refusal
    // undid is reported only as the disconnection.
    int AddConnectedNotify(TNotifyEvent aNotify);
    void RemoveConnectedNotify(int aIdNotify);
    // The alias behind the Sender its observers are called with, or null.
    static TzovOpcAlias *fromSender(const QObject *aSender);
    QObject *sender() const { return m_sender.get(); }

    // The alias's status alarm: pending when not 0. The timer is the alias's own.
    int IdTimerCheckStatusServer() const { return fIdTimerCheckStatusServer; }
    TzovListTimer *ListTimer() const { return fListTimer.get(); }
    // One status check now (what the alarm runs).
    void CheckStatusServer();

    // Writes that explain a refused write on the users' alias. A server's failure code is
    // given to every entry; S_FALSE gives every entry E_FAIL.
    opcda::HResult WriteListTag(TzovOpcListVQTag &aListVQTag) override;
    opcda::HResult WriteListTag_(TzovOpcListVQTag &aListVQTag, bool &aCheckAccess, bool &aMessageShown);
    // The same; aServerItemErrors (when given) receives the server's own code of each entry.
    opcda::HResult WriteListTag_(TzovOpcListVQTag &aListVQTag, bool &aCheckAccess, bool &aMessageShown,
                                 QList<opcda::HResult> *aServerItemErrors);
    opcda::HResult WriteToTag(const QString &aFullOpcName, const classlib::Variant &aValue, bool aQualitySpecified,
                              quint16 aQuality) override;
    opcda::HResult WriteToTag_(const QString &aFullOpcName, const classlib::Variant &aValue, bool aQualitySpecified,
                               quint16 aQuality, bool &aMessageShown, bool &aCheckAccess);
    // WriteToTag that answers the server's own code for the item (success codes such as a
    // "remote side unreachable" 55 included) where WriteToTag answers E_FAIL. A refused write
    // is explained as by WriteToTag; *aMessageShown (when given) tells whether it was.
    opcda::HResult WriteToTagItemResult(const QString &aFullOpcName, const classlib::Variant &aValue,
                                        bool aQualitySpecified, quint16 aQuality, bool *aMessageShown = nullptr);
    bool checkAccess(bool &aMessageShown, bool &aCheckAccess);

protected:
    void DoConnected() override;
    void DoDisconnected() override;

private:
    void reconnectWith(const std::function<void()> &aStore);
    void setCheckAlarm(quint32 aInterval);

    QString fOpcServerName;
    QString fHostName;
    QString fName;
    QChar fSeparator;
    bool fIsAutoConnect;
    quint32 fIntervalBrowseRead;
    bool fIsAllowWrite;
    quint32 fIntervalPing;
    bool fIsAutoBrowseConnect;
    int fIdTimerCheckStatusServer = 0;
    std::unique_ptr<TzovOpcListNotify> fListNotify;
    TzovOpcBrowseSelectNameType fBrowseSelectNameType = sltRelativeParent;
    QString fRelativeOpcName;
    std::unique_ptr<TzovListTimer> fListTimer;
    bool m_useBridge;
    quint16 m_bridgePort;
    TzovOpcAliasNotify m_onCheckStatus;
    std::unique_ptr<QObject> m_sender; // what the observers get as Sender
};

// The project's aliases. The first list made installs itself as the alias lookup of the OPC
// name routines and leaves it when it goes.
class KELMOND_EXPORT TzovOpcListAliases : public TzovListTemplate<TzovOpcAlias>, public TzovOpcAliasLookup {
public:
    explicit TzovOpcListAliases(bool aDestroyItems);
    ~TzovOpcListAliases() override;

    // Fresh, unconnected copies of the source's aliases.
    void Assign(const TzovOpcListAliases *aListAliases);
    // The aliases of a new project: "zovOpcModel" and "zovOpcTavrin".
    void DefaultInit();
    // Letter case ignored; the empty name means the default alias; of two equal names the
    // later wins. Null when none.
    TzovOpcAlias *GetAliasOverName(const QString &aName) const;

    // From the application file, unconnected; an alias read before a faulty element is kept.
    void LoadFromXML(const TzovOpcAppFile &aXMLApplication);
    void SaveToXML(TzovOpcAppFile &aXMLApplication) const;

    Alias findOpcAlias(const QString &aName) const override;

private:
    bool m_installed = false;
};
