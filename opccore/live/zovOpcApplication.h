#pragma once
// The binding application object: one per process, made by createOpcApplication and handed
// down by whoever holds it (the live widgets, objects and rules carry their own). It owns
// the project's aliases, the bindings of form classes, SVG files and schematic files, the
// object-type templates, the list timer of the screen-form scan, the animation timer and the
// users object; it reads and writes the application file, starts and stops the bindings,
// gives every form of the open-form registry a live binding, routes mouse events and panel
// clicks to the live objects, answers the SVG engine and restarts everything when asked.
//
// Start-up (after QApplication, initSvgPanels() and initOrsanPanels()):
//     app = createOpcApplication();                // the object, engine callbacks
//     app->setProjectPath(dynamicDir);             // the project's "Dynamic" folder
//     app->Start(true);                            // load, connect, scan every 200 ms
//     app->AddForm(window);                        // each loaded window, at once bound
// Shutdown: app->Stop(); free the windows; freeOpcApplication(); then
// finalizeOrsanPanels() and finalizeSvgPanels().
//
// GUI thread only.

#include "components/basic/zovCommon.h"
#include "components/basic/zovListTemplate.h"
#include "components/basic/zovListTimer.h"
#include "kelmond_export.h"
#include "opccore/client/zovOpcAlias.h"
#include "opccore/client/zovOpcCommonHelpers.h"
#include "opccore/client/zovOpcCoreHost.h"
#include "opccore/live/zovOpcNaming.h"
#include "opccore/live/zovOpcRunWidgets.h"
#include "opccore/model/zovOpcAppFile.h"
#include "opccore/model/zovOpcBindings.h"
#include "opccore/model/zovOpcListNotify.h"
#include "platform/classlib/Services.h"

#include <QEvent>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class QMouseEvent;
class TzovOpcAnimateTimer;
class TzovOpcConnectionWatch;
class TzovOpcDesignLibrary;
class TzovQuessel;

// What the core needs of the users object (users and categories kept in OPC items). The
// users object implements it (or an adapter around it) and is handed to setAdmin.
class KELMOND_EXPORT TzovOpcUsersLink {
public:
    virtual ~TzovOpcUsersLink() = default;
    // The alias whose server holds the users; nullptr before one is set.
    virtual TzovOpcAlias *usersAlias() const = 0;
    virtual void setUsersAlias(TzovOpcAlias *aAlias) = 0;
    virtual QString usersBranch() const { return QStringLiteral("Users"); }
    virtual bool Logged() const = 0;
    virtual int CtgID() const = 0;
    virtual QString UserName() const = 0;
    // The logon dialog; returns when the operator has logged on or cancelled.
    virtual void LogonDlg() = 0;
    virtual void Logoff() = 0;
    // The user whom the last lost connection logged off, until the next logon.
    virtual QString LoggedOffByDisconnection() const { return QString(); }
    // Refreshes the subscription of the users' items (after the aliases connected).
    virtual void UpdateConn() {}
};

// What the core calls of the binding designer library; set by the designer bridge.
struct TzovOpcDesignerHooks {
    // The designer's alias list; 1 when the operator pressed OK.
    std::function<int()> showListAlias;
    // The designer library is loaded.
    std::function<bool()> isLoaded;
    std::function<void(bool)> refreshDesignComponents;
};

class KELMOND_EXPORT TzovOpcApplication : public QObject,
                                          public TzovOpcBindings,
                                          public TzovOpcCoreHost,
                                          public TzovOpcSvgAccess,
                                          public TzovOpcNaming {
    Q_OBJECT

public:
    // The message that restarts all bindings when it reaches WindowHandle().
    static const QEvent::Type WmRestartEvent;
    static constexpr int kScanInterval = 200;

    explicit TzovOpcApplication(QObject *aOwner = nullptr);
    ~TzovOpcApplication() override;

    // --- life and files ---
    // LoadFromFile of ProjectPath()/Ulvenor.xml; then the users object gets the default
    // alias when it has none.
    void Load();
    void Save();
    // The object-type templates, then (when the file exists) the application document,
    // the aliases and the form-class bindings. A missing file gives a new default
    // application, marked modified; a file that cannot be read shows "Ошибка чтения файла
    // %s", asks the program to end and leaves the lists as they were.
    void LoadFromFile(const QString &aFileName);
    void SaveToFile(const QString &aFileName);
    void New();
    void DefaultInit();
    void Modified();
    int AddModifiedNotify(TNotifyEvent aNotify);
    void RemoveModifiedNotify(int aIdNotify);
    QString applicationFileName() const;

    QString DefaultAliasName() const override { return fDefaultAliasName; }
    void setDefaultAliasName(const QString &aName);
    quint8 Version() const { return fVersion; }
    TzovOpcListAliases *ListAliases() const { return fListAliases.get(); }
    bool IsModified() const { return fIsModified; }
    TzovOpcAlias *DefaultAlias() override;
    bool IsStarted() const { return fIsStarted; }
    TzovOpcAnimateTimer *AnimateTimer() const { return fAnimateTimer.get(); }
    // Set-rule evaluations since the application was made: what a value change costs is
    // counted, so that it can be held to what changed.
    quint64 setRuleEvaluations() const { return m_setRuleEvaluations; }
    void countSetRuleEvaluation() { ++m_setRuleEvaluations; }
    TzovListTimer *ListTimer() const { return fListTimer.get(); }
    bool VisibleForNoConnectedObjects() const { return m_visibleForNoConnectedObjects; }
    void setVisibleForNoConnectedObjects(bool aValue) { m_visibleForNoConnectedObjects = aValue; }
    QString AddAliasNameToOpcName(const TzovOpcAlias *aAlias, const QString &aOpcName) const;

    // The users object (owned); nullptr until the host hands one over.
    TzovOpcUsersLink *Admin() const { return fAdmin.get(); }
    void setAdmin(std::unique_ptr<TzovOpcUsersLink> aAdmin);
    void setDesignerHooks(TzovOpcDesignerHooks aHooks) { m_designer = std::move(aHooks); }
    // The bridge to the binding designer library, made on first use for this object (nothing
    // is loaded until a design action); it also answers the designer hooks that are not set.
    // The object closes the designer and lets the library go before anything else it frees.
    TzovOpcDesignLibrary &DesignLibrary();
    // The program's parameters (without the program); QCoreApplication's by default.
    void setCommandLine(const QStringList &aParams)
    {
        m_params = aParams;
        m_paramsSet = true;
    }

    // --- start, stop, restart ---
    void Start(bool callLoad);
    void Stop();
    void Restart();
    // Posts the restart message to WindowHandle() (what the designer does).
    void postRestart();
    QObject *WindowHandle() { return this; }
    void RestartForForm(QWidget *aForm);
    void RestartForSvgPanel(TzovSvgPanel *aSvgPanel);
    void ConnectListItemTag();

    // --- the open-form registry and the scan ---
    // Registers a window (in Work mode every loaded project window) and binds it at once
    // when it is a top-level form and the core is started. Forms of the class library made
    // without registration are picked up by the scan.
    TzovOpcRunVclWidget *AddForm(QWidget *aForm);
    // The open forms, in registration order (embedded forms included).
    QList<QWidget *> ScreenForms();
    void CheckScreenForms();
    TzovOpcRunVclWidget *CheckScreenForm(QWidget *aForm);
    // Counted: the scan waits while any lock is held.
    void LockCheckScreenForms() override;
    void UnlockCheckScreenForms() override;
    void LockPaintSvgWidgets() override;
    void UnlockPaintSvgWidgets() override;
    int IdTimerCheckScreenForms() const { return fIdTimerCheckScreenForms; }

    void AddFormOrFrame(QWidget *aFormOrFrame, bool aIsSetOpcName, const QString &aOpcName);
    void RemoveFormOrFrame(QWidget *aFormOrFrame);
    void AddSvgPanel(TzovSvgPanel *aSvgPanel);

    // --- lookups ---
    TzovOpcRunVclWidget *GetOpcRunVclWidgetOverWidget(const QObject *aForm) const;
    TzovOpcRunVclObj *GetRunVclObj(const QObject *aForm, const QObject *aComp) const;
    TzovOpcRunSvgWidget *GetRunSvgWidgetOverSvgPanel(TzovSvgPanel *aSvgPanel) const;
    TzovOpcRunOrsanWidget *GetRunOrsanWidgetOverOrsanPanel(TzovOrsanPanel *aOrsanPanel) const;
    // The live form bindings of one class binding, made empty on first use.
    TzovOpcListRunVclWidgets &runVclWidgets(TzovOpcVclWidget *aBinding);
    TzovOpcListRunSvgWidgets &runSvgWidgets(TzovOpcSvgWidget *aBinding);
    TzovOpcListRunOrsanWidgets &runOrsanWidgets(TzovOpcOrsanWidget *aBinding);
    // Every live form binding, class binding by class binding from the last, each list from
    // its last.
    QList<TzovOpcRunVclWidget *> allRunVclWidgets() const;

    // --- names and tags of components and elements ---
    QString GetOpcNameOverComp(QObject *aComp) const override;
    QString GetFullOpcNameOverComp(QObject *aComp) const override;
    void SetOpcNameForComp(QObject *aComp, const QString &aOpcName) override;
    void GetFullOpcNamesBindingsOverComp(QObject *aComp, QStringList &aOpcNames) const;
    qintptr GetTagOverComp(QObject *aComp, bool *aFound = nullptr) const;
    void SetTagForComp(QObject *aComp, qintptr aTag);
    qintptr GetUserFuncObjTag() const;
    void RemoveLinkForComp(QObject *aForm, QObject *aComp) override;
    void RenameLinkForComp(QObject *aForm, QObject *aComp, const QString &aNewName) override;
    void SetOpcNameForSvgObjName(TzovSvgPanel *aSvgPanel, const QString &aSvgId, const QString &aOpcName);
    void GetFullOpcNamesOverSvgId(TzovSvgPanel *aSvgPanel, const QString &aSvgId, QStringList &aOpcNames) const;
    QString GetFullRelativeOpcNameOverSvgId(TzovSvgPanel *aSvgPanel, const QString &aSvgId) const;
    QString GetOpcNameOverSvgId(TzovSvgPanel *aSvgPanel, const QString &aSvgId) const;
    qintptr GetTagOverSvgId(TzovSvgPanel *aSvgPanel, const QString &aSvgId, bool *aFound = nullptr) const;
    void SetTagForSvgId(TzovSvgPanel *aSvgPanel, const QString &aSvgId, qintptr aTag);
    void GetFullOpcNamesBindingsOverSvgObjName(const QString &aSvgObjName, TzovSvgPanel *aSvgPanel,
                                               QStringList &aOpcNames) const;
    void GetFullListOpcNamesForSvgPanel(TzovSvgPanel *aSvgPanel, QStringList &aOpcNames) const override;
    void GetSvgIdsOverFullOpcName(TzovSvgPanel *aSvgPanel, const QString &aFullOpcName, QStringList &aSvgIds) const;
    void SetOpcNameForOrsanObjName(TzovOrsanPanel *aOrsanPanel, const QString &aOrsanId, const QString &aOpcName);

    const QString &CurFullRelativeOpcName() const { return fCurFullRelativeOpcName; }
    void SetCurFullRelativeOpcName(const QString &aName) { fCurFullRelativeOpcName = aName; }
    QObject *CurEventComponent() const { return fCurEventComponent.data(); }
    void SetCurEventComponent(QObject *aComp) { fCurEventComponent = aComp; }

    // --- mouse events and panel clicks ---
    void DoEventToComponent(TzovTypeEvent aTypeEvent, QObject *aControl, bool &repeatEvent);
    void OnNotifyListSvgPanels(TzovSvgPanel *aPanel, TListNotification aAction);
    void OnNotifyListOrsanPanels(TzovOrsanPanel *aPanel, TListNotification aAction);
    void OnEventToSvgObj(TzovSvgPanel *aSvgPanel, const QString &aIdObjs, TzovTypeEvent aTypeEvent);
    void OnEventToOrsanObj(TzovOrsanPanel *aOrsanPanel, const QString &aIdObjs, TzovTypeEvent aTypeEvent);
    // The bound control a mouse event is meant for: the nearest enabled component at or
    // above the receiver, inside a form that has a live binding; nullptr otherwise.
    QObject *FindControlForEvent(QObject *aReceiver) const;
    QObject *LeftClickControl() const { return fLeftClickControl.data(); }
    QObject *RightClickControl() const { return fRightClickControl.data(); }

    // --- TzovOpcCoreHost ---
    bool isDestroying() const override { return m_destroying; }
    TzovQuessel *bridgeClient() override;
    TzovOpcAlias *usersAlias() const override;
    QString usersBranch() const override;
    bool isUserLogged() const override;
    int loggedUserCategory() const override;
    bool refuseWrite(const QString &aItemId, const classlib::Variant &aValue) override;
    void aliasDestroyed(TzovOpcAlias *aAlias) override;
    void connectionChanged(TzovOpcAlias *aAlias) override;
    void itemsSubscribed() override;
    // What the operator is told about the servers (problems and their changes).
    TzovOpcConnectionWatch *ConnectionWatch() const { return m_connectionWatch; }

    // --- TzovOpcWidgetHost ---
    // Shows the problem in an error box captioned with the program's title; a fatal one
    // then ends the program through the orderly exit of a failure (classlib::FailureExit). In
    // Config mode a fatal one is only logged: the model raises it to the editor's command.
    void BindingProblem(const TzovOpcBindingProblem &aProblem) override;

    // --- TzovOpcSvgAccess: SVG element properties by name through their panel ---
    QVariant getProperty(QObject *aPanel, const QString &aPropName, const QString &aSvgId, bool &aOk) override;
    bool setProperty(QObject *aPanel, const QString &aPropName, const QString &aSvgId, const QVariant &aValue,
                     bool aApplyForSubElements) override;
    bool visible(QObject *aPanel, const QString &aSvgId) override;

    // A form with a live binding is being destroyed: its live binding goes.
    void componentDestroyed(QObject *aComp);
    // Frees the live widget of the panel, whichever file binding holds it.
    void releaseSvgPanel(TzovSvgPanel *aSvgPanel);
    void releaseOrsanPanel(TzovOrsanPanel *aOrsanPanel);
    // The panel loaded another file: its live widget is rebuilt on the same live form
    // binding and, when the panel itself is bound there, started.
    void ChangeStructureSvgPanel(TzovOpcRunVclWidget *aRunVclWidget, TzovSvgPanel *aSvgPanel);
    void ChangeStructureOrsanPanel(TzovOpcRunVclWidget *aRunVclWidget, TzovOrsanPanel *aOrsanPanel);
    // The panel made to load a pattern file, owned by the application object.
    TzovSvgPanel *patternPanel(const QString &aFullFileName);

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *aWatched, QEvent *aEvent) override;

private:
    void scheduleScan();
    void clearLiveBindings();
    void clearBindings();
    TzovOpcRunVclObj *liveObjOf(QObject *aComp) const;
    TzovOpcRunVclWidget *ensureLiveBinding(QWidget *aHeadForm);
    TzovOpcRunSvgObj *liveSvgObj(TzovSvgPanel *aSvgPanel, const QString &aSvgId) const;
    void applMouseEvent(QObject *aReceiver, QMouseEvent *aEvent);
    void resend(QObject *aControl, const QMouseEvent *aEvent, QList<QEvent::Type> aTypes);
    bool paramOpcConfig() const;
    void removeLiveBinding(QObject *aForm);

    std::unique_ptr<TzovOpcAppFile> fXMLApplication;
    bool fIsModified = false;
    quint8 fVersion = 1;
    QString fDefaultAliasName;
    std::unique_ptr<TzovOpcListAliases> fListAliases;
    bool fIsStarted = false;
    QPointer<QObject> fLeftClickControl;
    QPointer<QObject> fRightClickControl;
    std::unique_ptr<TzovOpcListNotify> fListModifiedNotify;
    int fIdTimerCheckScreenForms = 0;
    std::unique_ptr<TzovListTimer> fListTimer;
    std::unique_ptr<TzovOpcUsersLink> fAdmin;
    std::unique_ptr<TzovOpcAnimateTimer> fAnimateTimer;
    QString fCurFullRelativeOpcName;
    QPointer<QObject> fCurEventComponent;
    std::unique_ptr<TzovQuessel> m_bridgeClient;
    bool m_visibleForNoConnectedObjects = false;
    quint64 m_setRuleEvaluations = 0;
    bool m_destroying = false;
    TzovOpcConnectionWatch *m_connectionWatch = nullptr; // a child of this object
    TzovOpcDesignerHooks m_designer;
    std::unique_ptr<TzovOpcDesignLibrary> m_designLibrary;
    QStringList m_params;
    bool m_paramsSet = false;

    // Live bindings, per binding (the model keeps none).
    std::map<TzovOpcVclWidget *, std::unique_ptr<TzovOpcListRunVclWidgets>> m_runVclWidgets;
    std::map<TzovOpcSvgWidget *, std::unique_ptr<TzovOpcListRunSvgWidgets>> m_runSvgWidgets;
    std::map<TzovOpcOrsanWidget *, std::unique_ptr<TzovOpcListRunOrsanWidgets>> m_runOrsanWidgets;
    // Free notifications of the forms with a live binding.
    QHash<QObject *, QMetaObject::Connection> m_formWatches;
    // The open-form registry.
    QList<QPointer<QWidget>> m_forms;
    QSet<QObject *> m_formSet;
    // Counted locks.
    int m_scanLocks = 0;
    int m_paintLocks = 0;
    QList<QPointer<TzovSvgPanel>> m_paintLockedPanels;
    // The mouse event last handled, so that a copy Qt hands to parents counts once, and the
    // re-sent events of a repeat, which are not new clicks.
    struct MouseSignature {
        int type = 0;
        int button = 0;
        quint64 timestamp = 0;
        QPointF global;
    } m_lastMouse;
    bool m_resending = false;
    QList<QPointer<TzovSvgPanel>> m_patternPanels;
    // What the save of an SVG binding asks of the panel that shows its file.
    class PanelDocument;
    std::unique_ptr<PanelDocument> m_panelDocument;
};

// The one application object of the process, as registered with the services object;
// nullptr before createOpcApplication and after freeOpcApplication. Only the entry points
// that are called with no owner of their own (the engine's callbacks, the plug-ins, the
// designer library) look it up here; everything else is handed the object by its maker.
inline constexpr classlib::ServiceRef<TzovOpcApplication> gOpcApplication{};
// Makes the application object (once), installs it as the OPC client's host and the SVG element
// access, subscribes it to the panel lists and registers the SVG engine callbacks. Needs
// QApplication, initSvgPanels() and initOrsanPanels() first.
KELMOND_EXPORT TzovOpcApplication *createOpcApplication();
// Frees the application object (stopping it) and restores the defaults it replaced.
KELMOND_EXPORT void freeOpcApplication();
