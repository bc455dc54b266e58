/*
 * Builds and tears down the parts shared by the program's modes. startSharedUnits sets up the SVG
 * and schematic panel lists, the OPC server registry and the binding application object, wraps
 * that object in OpcApplicationCore, and points the services object's ports and hooks at it.
 * finishSharedUnits clears those seams first and then frees the objects behind them. Objects that
 * must outlive the start call live in a SharedUnits record kept as state by the services object,
 * which workModeCore and coreDefaultAlias read back. Hooks that capture the application object
 * hold it through a QPointer, so they yield null or do nothing once it is freed.
 */
#include "WorkHostCore.h"

#include "ControlPanel.h"
#include "NonvisualControls.h"
#include "OpcDefaultAliasPort.h"
#include "Plugins.h"
#include "ProjectPaths.h"
#include "Settings.h"
#include "ShellHelpers.h"
#include "VeskApplication.h"
#include "WorkHost.h"

#include "components/schematic/zovOrsan.h"
#include "components/svgpanel/zovSvg.h"
#include "opccore/client/zovOpcAlias.h"
#include "opccore/client/zovOpcItemTag.h"
#include "opccore/live/zovOpcAdminLink.h"
#include "opccore/live/zovOpcApplication.h"
#include "opccore/live/zovOpcConnectionWatch.h"
#include "opccore/live/zovOpcDesigner.h"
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
    // The application object is held through a QPointer, so defaultAlias returns null once it is
    // freed; the other overrides dereference it directly and need it alive.
    explicit OpcApplicationCore(TzovOpcApplication *app) : m_app(app) {}

    // The path is set before the stop and start, so the restart reads the application file from
    // the new Dynamic folder.
    void restart(const QString &dynamicDir) override
    {
        m_app->setProjectPath(dynamicDir);
        m_app->Stop();
        m_app->Start(true);
    }
    QList<TzovOpcAlias *> aliases() const override
    {
        // A fresh list is filled on each call; with no alias list the result is empty.
        QList<TzovOpcAlias *> result;
        if (TzovOpcListAliases *list = m_app->ListAliases()) {
            for (int i = 0; i < list->Count(); ++i)
                result.append((*list)[i]);
        }
        return result;
    }
    void addWindow(QWidget *window) override { m_app->AddFormOrFrame(window, false, QString()); }
    void prefetchBindings(const QStringList &svgFullFileNames) override
    {
        m_app->prefetchSvgBindings(svgFullFileNames);
    }
    void dropPrefetchedBindings() override { m_app->dropPrefetchedBindings(); }
    // The handler goes to the admin object, not the application object; with no admin object it is
    // dropped without notice. The wrapper discards the sender, and an empty handler clears the
    // admin's logon event.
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
    // This is false when there is no admin object; logoff below does nothing in that case.
    bool userLogged() const override { return m_app->Admin() && m_app->Admin()->Logged(); }
    void logoff() override
    {
        if (m_app->Admin())
            m_app->Admin()->Logoff();
    }
    void stop() override { m_app->Stop(); }

    // This is outside WorkModeCore and is reached only through coreDefaultAlias, for the alias
    // port and the item subscriptions.
    TzovOpcAlias *defaultAlias() const { return m_app ? m_app->DefaultAlias() : nullptr; }

private:
    QPointer<TzovOpcApplication> m_app;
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

class EngineOptionsPort final : public SvgGlobalOptionsPort {
public:
    bool GetOptionGlobal(int option) const override { return ::GetOptionGlobal(TzovSvgWOption(option)); }
    void SetOptionGlobal(int option, bool value) override { ::SetOptionGlobal(TzovSvgWOption(option), value); }
};

// What the start of the shared units made, kept by the services object between the start
// and the finish.
struct SharedUnits {
    std::unique_ptr<OpcApplicationCore> core;
    // This is held by value inside the record, so the pointer registered as WorkstationUsers stays
    // valid until the record is dropped at the finish.
    AdminUsers adminUsers;
    // Item tags of the application object's subscriptions; the core frees a tag itself when
    // its connection goes, after telling us.
    QList<TzovOpcItemTag *> subscriptions;
    std::unique_ptr<OpcDefaultAliasPort> aliasPort;
    std::unique_ptr<EngineOptionsPort> optionsPort;
};

// This is used where the record must be there; the lookups below use findState and cope with its
// absence.
SharedUnits &units()
{
    return classlib::services().state<SharedUnits>();
}

// This is null before the start, after the finish, or when the core has no default alias. The
// alias port and the subscription hook call it each time, so they follow whatever alias is the
// default then.
TzovOpcAlias *coreDefaultAlias()
{
    const SharedUnits *u = classlib::services().findState<SharedUnits>();
    return u && u->core ? u->core->defaultAlias() : nullptr;
}

// The binding designer library's loader: the application object's design actions load it;
// it is unloaded after the application object is freed.

} // namespace

void startSharedUnits(const QStringList &arguments)
{
    initSvgPanels(arguments, programDir());
    initOrsanPanels();
    // Simulated servers named by the machine's configuration or the environment register
    // on first use of the registry. (The program installs the bridge's remote creation.)
    opcda::ServerRegistry::instance();
    // Everything from here on depends on this object; the core, the hooks and the finish all refer
    // to it.
    TzovOpcApplication *app = createOpcApplication();
    // The designer bridge answers the application's "OPC_CONFIG" alias list.
    app->DesignLibrary();
    // What the core finds wrong with the servers is shown on the control panel.
    QObject::connect(
        app->ConnectionWatch(), &TzovOpcConnectionWatch::problemsChanged, app->ConnectionWatch(),
        [](const QStringList &problems) { classlib::services().state<ServerProblems>().setLines(problems); });
    SharedUnits &u = units();
    u.core = std::make_unique<OpcApplicationCore>(app);

    u.optionsPort = std::make_unique<EngineOptionsPort>();
    classlib::services().set<SvgGlobalOptionsPort>(u.optionsPort.get());
    // The port gets a function rather than an alias, so a change of default alias needs no new
    // port.
    u.aliasPort = std::make_unique<OpcDefaultAliasPort>([]() -> TzovOpcServer * { return coreDefaultAlias(); });
    classlib::services().set<DefaultAliasPort>(u.aliasPort.get());

    // The hooks below may be called after freeOpcApplication; the QPointer turns that case into
    // null or a no-op.
    const QPointer<TzovOpcApplication> held(app);
    classlib::services().setHooks(
        CurrentEventComponentHook{[held] { return held ? held->CurEventComponent() : nullptr; }});
    classlib::services().set<WorkstationUsers>(&u.adminUsers);
    UsersHooks users;
    users.setAdminOpcName = [](const QString &name) {
        if (TzovOpcAdmin *admin = opcAdmin())
            admin->setOpcName(name);
    };
    users.showLogonDialog = [] {
        if (TzovOpcAdmin *admin = opcAdmin())
            admin->LogonDlg();
    };
    classlib::services().setHooks(users);
    classlib::services().setHooks(OpcNameForCompHook{[held](QObject *component, const QString &name) {
        if (held)
            held->SetOpcNameForComp(component, name);
    }});
    // Each call makes a new item tag and records it for the finish; with no default alias nothing
    // is subscribed, and the handler is never called.
    classlib::services().setHooks(DefaultAliasSubscription{[](const QString &item, ItemChangeHandler handler) {
        TzovOpcAlias *alias = coreDefaultAlias();
        if (!alias)
            return;
        // The removal callback takes a tag out of the record when the core frees it, so the finish
        // never deletes a tag the core has already freed.
        TzovOpcItemTag *tag = alias->CreateItemTag(
            item, 8 /* VT_BSTR: the value is asked as text */, {}, {},
            [handler](TzovOpcItemTag *, const Variant &value, quint16 quality, TDateTime) { handler(value, quality); },
            [](TzovOpcItemTag *t) { units().subscriptions.removeAll(t); }, true);
        if (tag)
            units().subscriptions.append(tag);
    }});
}

void finishSharedUnits()
{
    // Seams are cleared before the objects they reach are freed, so a late hook or port call
    // cannot reach a freed object.
    SharedUnits &u = units();
    classlib::services().set<DefaultAliasPort>(nullptr);
    u.aliasPort.reset();
    resetServerNotify();
    classlib::services().clearHooks<DefaultAliasSubscription>();
    classlib::services().clearHooks<OpcNameForCompHook>();
    classlib::services().clearHooks<UsersHooks>();
    classlib::services().set<WorkstationUsers>(nullptr);
    classlib::services().clearHooks<CurrentEventComponentHook>();
    // The list is copied and cleared before the tags are deleted, so a removal callback fired
    // during deletion finds nothing to change in the list being deleted.
    const QList<TzovOpcItemTag *> tags = u.subscriptions;
    u.subscriptions.clear();
    qDeleteAll(tags);
    // The wrapper goes before the application object it points into; the option port outlives the
    // core and is cleared after it.
    u.core.reset();
    freeOpcApplication();
    classlib::services().set<SvgGlobalOptionsPort>(nullptr);
    u.optionsPort.reset();
    finalizeOrsanPanels();
    finalizeSvgPanels();
    // The record is dropped last, since the steps above still read and reset its members.
    classlib::services().dropState<SharedUnits>();
}

WorkModeCore *workModeCore()
{
    // This is null before startSharedUnits or after finishSharedUnits, because the record then
    // does not exist.
    const SharedUnits *u = classlib::services().findState<SharedUnits>();
    return u ? u->core.get() : nullptr;
}
