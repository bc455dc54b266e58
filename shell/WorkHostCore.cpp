#include "WorkHostCore.h"

#include "ControlPanel.h"
#include "NonvisualControls.h"
#include "Plugins.h"
#include "ProjectPaths.h"
#include "VeskApplication.h"
#include "Settings.h"
#include "ShellHelpers.h"
#include "WorkHost.h"

#include "components/schematic/zovOrsan.h"
#include "components/svgpanel/zovSvg.h"
#include "opccore/zovOpcAlias.h"
#include "opccore/zovOpcAdminLink.h"
#include "opccore/zovOpcApplication.h"
#include "opccore/zovOpcItemTag.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/UiServices.h"
#include "platform/opcda/ServerRegistry.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <memory>

using namespace classlib;

namespace {

// The binding application object as the host drives it.
class OpcApplicationCore final : public WorkModeCore {
public:
    void restart(const QString &dynamicDir) override
    {
        gOpcApplication->setProjectPath(dynamicDir);
        gOpcApplication->Stop();
        gOpcApplication->Start(true);
    }
    QList<TzovOpcAlias *> aliases() const override
    {
        QList<TzovOpcAlias *> result;
        if (TzovOpcListAliases *list = gOpcApplication->ListAliases()) {
            for (int i = 0; i < list->Count(); ++i)
                result.append((*list)[i]);
        }
        return result;
    }
    void addWindow(QWidget *window) override { gOpcApplication->AddFormOrFrame(window, false, QString()); }
    void setLogonHandler(std::function<void()> handler) override
    {
        TzovOpcAdmin *admin = opcAdmin();
        if (!admin)
            return;
        if (handler)
            admin->setOnLogon([handler](QObject *) { handler(); });
        else
            admin->setOnLogon({});
    }
    bool userLogged() const override { return gOpcApplication->Admin() && gOpcApplication->Admin()->Logged(); }
    void logoff() override
    {
        if (gOpcApplication->Admin())
            gOpcApplication->Admin()->Logoff();
    }
    void stop() override { gOpcApplication->Stop(); }

    TzovOpcAlias *defaultAlias() const { return gOpcApplication ? gOpcApplication->DefaultAlias() : nullptr; }
};

// The users object as the control panel sees it.
class AdminUsers final : public WorkstationUsers {
public:
    bool Logged() const override { return opcAdmin() && opcAdmin()->Logged(); }
    QString UserName() const override { return opcAdmin() ? opcAdmin()->UserName() : QString(); }
    QString CtgCaption() const override { return opcAdmin() ? opcAdmin()->CtgCaption() : QString(); }
    int CtgID() const override { return opcAdmin() ? opcAdmin()->CtgID() : 0; }
    void LogonDlg() override
    {
        if (opcAdmin())
            opcAdmin()->LogonDlg();
    }
};

std::unique_ptr<OpcApplicationCore> g_core;
AdminUsers g_users;
// Item tags of the application object's subscriptions; the core frees a tag itself when its
// connection goes, after telling us.
QList<TzovOpcItemTag *> g_subscriptions;

// The helpers' view of the default alias.
class CoreDefaultAliasPort final : public DefaultAliasPort {
public:
    TzovOpcServer *defaultAlias() const override { return g_core ? g_core->defaultAlias() : nullptr; }
    bool isConnected(TzovOpcServer *alias) const override { return alias && alias->Connected(); }
    void setConnectEvents(TzovOpcServer *alias, QObject *handlerObject, const Handler &handler) override
    {
        // The server calls a newly set handler at once when it is in that state; setting the
        // same one again would run every registered callback a second time.
        if (m_hooked.value(alias) == handlerObject)
            return;
        m_hooked.insert(alias, handlerObject);
        alias->setOnConnected(handler);
        alias->setOnDisconnected(handler);
    }
    qint32 readFromTag(const QString &opcName, Variant &value) override
    {
        TzovOpcServer *alias = defaultAlias();
        if (!alias)
            return qint32(0x80004005);
        quint16 quality = 0;
        TDateTime stamp = 0;
        return alias->ReadFromTag(opcName, value, quality, stamp);
    }

private:
    QHash<TzovOpcServer *, QPointer<QObject>> m_hooked;
};

std::unique_ptr<CoreDefaultAliasPort> g_aliasPort;

class EngineOptionsPort final : public SvgGlobalOptionsPort {
public:
    bool GetOptionGlobal(int option) const override { return ::GetOptionGlobal(TzovSvgWOption(option)); }
    void SetOptionGlobal(int option, bool value) override { ::SetOptionGlobal(TzovSvgWOption(option), value); }
};

std::unique_ptr<EngineOptionsPort> g_optionsPort;

} // namespace

void startSharedUnits(const QStringList &arguments)
{
    initSvgPanels(arguments, programDir());
    initOrsanPanels();
    // Simulated servers named by the machine's configuration or the environment register
    // on first use of the registry. (The program installs the bridge's remote creation.)
    opcda::ServerRegistry::instance();
    createOpcApplication();
    g_core = std::make_unique<OpcApplicationCore>();

    g_optionsPort = std::make_unique<EngineOptionsPort>();
    setSvgGlobalOptionsPort(g_optionsPort.get());
    g_aliasPort = std::make_unique<CoreDefaultAliasPort>();
    setDefaultAliasPort(g_aliasPort.get());

    setOpcApplicationProvider([] { return gOpcApplication; });
    setCurrentEventComponentHook([] { return gOpcApplication ? gOpcApplication->CurEventComponent() : nullptr; });
    setWorkstationUsers(&g_users);
    UsersHooks users;
    users.setAdminOpcName = [](const QString &name) {
        if (TzovOpcAdmin *admin = opcAdmin())
            admin->setOpcName(name);
    };
    users.showLogonDialog = [] {
        if (TzovOpcAdmin *admin = opcAdmin())
            admin->LogonDlg();
    };
    setUsersHooks(users);
    AlarmSummaryHooks alarms = alarmSummaryHooks();
    alarms.setOpcNameForComp = [](QObject *component, const QString &name) {
        if (gOpcApplication)
            gOpcApplication->SetOpcNameForComp(component, name);
    };
    setAlarmSummaryHooks(alarms);
    setDefaultAliasSubscriber([](const QString &item, ItemChangeHandler handler) {
        TzovOpcAlias *alias = g_core ? g_core->defaultAlias() : nullptr;
        if (!alias)
            return;
        TzovOpcItemTag *tag = alias->CreateItemTag(
            item, 8 /* VT_BSTR: the value is asked as text */, {}, {},
            [handler](TzovOpcItemTag *, const Variant &value, quint16 quality, TDateTime) { handler(value, quality); },
            [](TzovOpcItemTag *t) { g_subscriptions.removeAll(t); }, true);
        if (tag)
            g_subscriptions.append(tag);
    });
}

void finishSharedUnits()
{
    setDefaultAliasPort(nullptr);
    g_aliasPort.reset();
    resetServerNotify();
    setDefaultAliasSubscriber({});
    setAlarmSummaryHooks({});
    setUsersHooks({});
    setWorkstationUsers(nullptr);
    setCurrentEventComponentHook({});
    setOpcApplicationProvider({});
    const QList<TzovOpcItemTag *> tags = g_subscriptions;
    g_subscriptions.clear();
    qDeleteAll(tags);
    g_core.reset();
    freeOpcApplication();
    setSvgGlobalOptionsPort(nullptr);
    g_optionsPort.reset();
    finalizeOrsanPanels();
    finalizeSvgPanels();
}

WorkModeCore *workModeCore()
{
    return g_core.get();
}
