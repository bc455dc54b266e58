/*
 * The process's application object loads the project's application file into aliases and
 * form-class bindings. It starts and stops the live bindings made for open forms, SVG panels and
 * Orsan panels, and finds open forms with a timed scan. It also answers the name, tag and property
 * questions that panels and forms ask. Live bindings sit in maps keyed by their binding and point
 * into it, so every path clears them before the bindings or aliases. Start loads the file,
 * connects the auto-connect aliases and schedules the scan, and Stop undoes that.
 * createOpcApplication makes the single object and registers it and its interfaces in the
 * services; freeOpcApplication removes them.
 */
#include "opccore/live/zovOpcApplication.h"
#include "opccore/live/zovOpcDesigner.h"

#include "opccore/live/zovOpcAdminLink.h"

#include "components/schematic/zovOrsan.h"
#include "components/svgpanel/zovSvg.h"
#include "opccore/client/zovOpcQuessel.h"
#include "opccore/live/zovOpcAnimateTimer.h"
#include "opccore/live/zovOpcConnectionWatch.h"
#include "opccore/live/zovOpcPosters.h"
#include "opccore/model/zovOpcTypesObjs.h"
#include "opccore/model/zovOpcUserFunc.h"
#include "platform/classlib/ApplicationFace.h"
#include "platform/classlib/Component.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/FailureExit.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/VariantText.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QWidget>

#include <algorithm>

// Registered once for the process. Posting an event of this type makes event() run Restart later
// from the event loop.
const QEvent::Type TzovOpcApplication::WmRestartEvent = QEvent::Type(QEvent::registerEventType());

namespace {

using classlib::applicationTitle;

bool isForm(const QObject *o)
{
    // A form is any object whose class descends from TForm, or a bound window.
    return CheckParentClass(o, "TForm") || IsBoundWindow(o);
}

} // namespace

// One reused object answers for whichever panel the finder last matched; the finder points it at a
// new panel on each match.
class TzovOpcApplication::PanelDocument : public TzovSvgPanelDocument {
public:
    QPointer<TzovSvgPanel> panel;
    bool documentLoaded() const override
    {
        // A document counts as loaded only when its structure has at least one node.
        return panel && panel->SvgStructure() && panel->SvgStructure()->Count() > 0;
    }
    bool hasNodeId(const QString &aId) const override
    {
        return panel && panel->SvgStructure() && panel->SvgStructure()->GetNodeOverNodeId(aId);
    }
};

// --- life ------------------------------------------------------------------------------

TzovOpcApplication::TzovOpcApplication(QObject *aOwner)
    : QObject(aOwner), fListAliases(std::make_unique<TzovOpcListAliases>(true)),
      fListModifiedNotify(std::make_unique<TzovOpcListNotify>()),
      fListTimer(std::make_unique<TzovListTimer>(1000, true)), m_panelDocument(std::make_unique<PanelDocument>())
{
    // Searches the panels from the last, skips temporary panels and matches the exact loaded file
    // name. The returned pointer stays the same object and changes panel on the next match.
    setSvgPanelFinder([this](const QString &aFullFileName) -> const TzovSvgPanelDocument * {
        TzovSvgListPanels *panels = svgPanelList();
        if (!panels)
            return nullptr;
        for (int i = panels->Count() - 1; i >= 0; --i) {
            TzovSvgPanel *panel = panels->Get(i);
            if (panel && !panel->IsTmp() && panel->LoadedFullFileName() == aFullFileName) {
                m_panelDocument->panel = panel;
                return m_panelDocument.get();
            }
        }
        return nullptr;
    });
    // Panel list changes reach this object until the destructor removes the handlers.
    if (TzovSvgListPanels *panels = svgPanelList())
        panels->SetNotify([this](TzovSvgPanel *p, TListNotification a) { OnNotifyListSvgPanels(p, a); });
    if (TzovOrsanListPanels *panels = orsanPanelList())
        panels->SetNotify([this](TzovOrsanPanel *p, TListNotification a) { OnNotifyListOrsanPanels(p, a); });
    // The filter is installed on the whole application and removed in the destructor.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
    // The project path is the program folder with one trailing slash: "/opt/app" becomes
    // "/opt/app/".
    QString programFolder = QCoreApplication::applicationDirPath();
    if (!programFolder.endsWith(QLatin1Char('/')))
        programFolder += QLatin1Char('/');
    setProjectPath(programFolder);
    // The animation timer raises when no timer can be started, and then the object is not made.
    fAnimateTimer = std::make_unique<TzovOpcAnimateTimer>();
    m_bridgeClient = std::make_unique<TzovQuessel>();
    fDefaultAliasName = TzovOpcAppFile::defaultAliasName();
    m_connectionWatch = new TzovOpcConnectionWatch(this);
}

TzovOpcApplication::~TzovOpcApplication()
{
    // The designer's editor refers to this object and watches the panels: it goes first.
    if (m_designLibrary) {
        if (m_designLibrary->isLoaded())
            m_designLibrary->dll_User_CloseDesign();
        m_designLibrary.reset();
    }
    // From here on, connectionChanged, itemsSubscribed and componentDestroyed stop scheduling the
    // connection watch.
    m_destroying = true;
    m_bridgeClient.reset();
    // The users link goes before Stop clears the aliases.
    fAdmin.reset();
    Stop();
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    // Cleared so that panel list changes during the rest of the teardown no longer call into this
    // object.
    if (TzovSvgListPanels *panels = svgPanelList())
        panels->SetNotify({});
    if (TzovOrsanListPanels *panels = orsanPanelList())
        panels->SetNotify({});
    // clearBindings runs again after Stop, because Stop does nothing when the object was never
    // started.
    clearBindings();
    fAnimateTimer.reset();
    fListAliases.reset();
    // Destroyed pattern panels leave a null QPointer, and deleting null does nothing.
    for (const QPointer<TzovSvgPanel> &panel : std::as_const(m_patternPanels))
        delete panel.data();
    fListTimer->DeleteAlarm(&fIdTimerCheckScreenForms);
}

TzovQuessel *TzovOpcApplication::bridgeClient()
{
    // Without its own client, for example after the destructor has reset it, the host's client is
    // used.
    return m_bridgeClient ? m_bridgeClient.get() : TzovOpcCoreHost::bridgeClient();
}

TzovOpcAlias *TzovOpcApplication::usersAlias() const
{
    return fAdmin ? fAdmin->usersAlias() : nullptr;
}
QString TzovOpcApplication::usersBranch() const
{
    // "Users" is the branch answered when there is no users link.
    return fAdmin ? fAdmin->usersBranch() : QStringLiteral("Users");
}
bool TzovOpcApplication::isUserLogged() const
{
    return fAdmin && fAdmin->Logged();
}
int TzovOpcApplication::loggedUserCategory() const
{
    return fAdmin ? fAdmin->CtgID() : 0;
}

bool TzovOpcApplication::refuseWrite(const QString &aItemId, const classlib::Variant &aValue)
{
    // The value goes to the poster check as text; a true result refuses the write.
    const QString value = classlib::varToStr(aValue);
    return PosterRefusesWrite(aItemId, &value);
}

void TzovOpcApplication::aliasDestroyed(TzovOpcAlias *aAlias)
{
    // The users link forgets an alias that goes away, so it never reads a freed alias.
    if (fAdmin && fAdmin->usersAlias() == aAlias)
        fAdmin->setUsersAlias(nullptr);
}

void TzovOpcApplication::connectionChanged(TzovOpcAlias *)
{
    // During teardown no watch is scheduled, because the watch would look at objects being freed.
    if (!m_destroying)
        m_connectionWatch->schedule();
}

void TzovOpcApplication::itemsSubscribed()
{
    if (!m_destroying)
        m_connectionWatch->schedule();
}

void TzovOpcApplication::setAdmin(std::unique_ptr<TzovOpcUsersLink> aAdmin)
{
    fAdmin = std::move(aAdmin);
}

// --- files -----------------------------------------------------------------------------

QString TzovOpcApplication::applicationFileName() const
{
    return TzovOpcAppFile::fileNameInProject(ProjectPath());
}

void TzovOpcApplication::Load()
{
    // After a load, a users link with no alias takes the default alias, which may be null when
    // there are no aliases.
    LoadFromFile(applicationFileName());
    if (fAdmin && !fAdmin->usersAlias())
        fAdmin->setUsersAlias(DefaultAlias());
}

void TzovOpcApplication::Save()
{
    SaveToFile(applicationFileName());
}

void TzovOpcApplication::LoadFromFile(const QString &aFileName)
{
    ListTypesObjs()->load();
    // Only a file that is not there at all is new: a FIFO, a folder or a dangling link under
    // the name is a file that cannot be read, and the reader says so.
    const QFileInfo info(aFileName);
    if (!info.exists() && !info.isSymLink()) {
        // A project without a file starts as new and is marked modified, so its modified notifiers
        // run.
        New();
        Modified();
        return;
    }
    // The file is parsed into a fresh object first; the loaded state is replaced only after the
    // parse succeeds.
    auto file = std::make_unique<TzovOpcAppFile>();
    try {
        file->LoadFromFile(aFileName);
    } catch (const classlib::Exception &e) {
        // A file that does not parse changes nothing of an earlier load.
        classlib::logMessage(classlib::Severity::Error, QStringLiteral("opc"),
                             QStringLiteral("%1 not read: %2").arg(aFileName, e.message()));
        // The reader's text names the file and says why it could not be read.
        classlib::ui().showMessage(classlib::MessageKind::Error, applicationTitle(), e.message());
        // After the message the load ends the program through FailureExit.
        throw classlib::FailureExit();
    }
    // From here the values are taken as they are read. A required attribute that is missing
    // raises the reader's own error, which names it, and what was read before it stays: the
    // form-class bindings of the earlier load, read after the aliases, among it. The live
    // bindings run on the aliases and go before them.
    clearLiveBindings();
    fXMLApplication = std::move(file);
    fVersion = fXMLApplication->Version();
    fDefaultAliasName = fXMLApplication->DefaultAliasName();
    setProjectXMLPath(fXMLApplication->ProjectXMLPath());
    // The aliases are cleared and read again from the new file.
    fListAliases->Clear();
    fListAliases->LoadFromXML(*fXMLApplication);
    // All bindings are cleared before the form-class bindings are read, so no binding of the
    // earlier file survives.
    clearBindings();
    ListVclWidgets()->LoadFromXML(this, *fXMLApplication);
}

void TzovOpcApplication::SaveToFile(const QString &aFileName)
{
    // The first exception is kept so it can be rethrown unchanged when it is the only failure.
    std::exception_ptr first;
    // Every file not written is named: a full disk fails them all, not only the first.
    QStringList failed;
    // Runs one save step and records its failure, so that the other files are still tried.
    auto attempt = [&first, &failed](const auto &fn) {
        try {
            fn();
        } catch (...) {
            if (!first)
                first = std::current_exception();
            failed << classlib::describe(std::current_exception());
        }
    };
    // The application file is written only when one was loaded or made by New.
    if (fXMLApplication) {
        attempt([&] {
            fXMLApplication->setVersion(fVersion);
            fXMLApplication->setDefaultAliasName(fDefaultAliasName);
            fXMLApplication->setProjectXMLPath(ProjectXMLPath());
            fListAliases->SaveToXML(*fXMLApplication);
            ListVclWidgets()->SaveToXML(this, *fXMLApplication);
            fXMLApplication->SaveToFile(aFileName);
        });
    }
    // The SVG and Orsan bindings are each saved on their own, from the last to the first.
    for (int i = ListSvgWidgets()->Count() - 1; i >= 0; --i)
        attempt([&] { ListSvgWidgets()->Get(i)->Save(); });
    for (int i = ListOrsanWidgets()->Count() - 1; i >= 0; --i)
        attempt([&] { ListOrsanWidgets()->Get(i)->Save(); });
    if (!first)
        return;
    // Two failures, such as two panels on a full disk, become one exception whose lines describe
    // each failure. A first exception that asks for the program to end is rethrown as it is
    // instead.
    if (failed.size() > 1) {
        // An end of the program asked for goes on as it is.
        try {
            std::rethrow_exception(first);
        } catch (const classlib::Exception &e) {
            if (e.isExit())
                throw;
        } catch (...) {
        }
        throw classlib::Exception(failed.join(QLatin1Char('\n')));
    }
    // A single failure is rethrown unchanged.
    std::rethrow_exception(first);
}

void TzovOpcApplication::New()
{
    // Bindings are cleared before the file object is replaced, as in LoadFromFile.
    clearBindings();
    fXMLApplication = std::make_unique<TzovOpcAppFile>();
    fXMLApplication->New();
    DefaultInit();
    fListAliases->Clear();
    fListAliases->DefaultInit();
}

void TzovOpcApplication::DefaultInit()
{
    fDefaultAliasName = TzovOpcAppFile::defaultAliasName();
    // A new project starts at version 1.
    fVersion = 1;
}

void TzovOpcApplication::Modified()
{
    fIsModified = true;
    // Every modified notifier runs with this object.
    fListModifiedNotify->RunNotify(this);
}

int TzovOpcApplication::AddModifiedNotify(TNotifyEvent aNotify)
{
    // The returned id is the one to pass to RemoveModifiedNotify.
    return fListModifiedNotify->Add(std::move(aNotify));
}

void TzovOpcApplication::RemoveModifiedNotify(int aIdNotify)
{
    fListModifiedNotify->Remove(aIdNotify);
}

void TzovOpcApplication::setDefaultAliasName(const QString &aName)
{
    // Setting the same name neither marks the project modified nor touches anything else.
    if (aName == fDefaultAliasName)
        return;
    fDefaultAliasName = aName;
    // Only the flag is set here; the modified notifiers are not run.
    fIsModified = true;
}

TzovOpcAlias *TzovOpcApplication::DefaultAlias()
{
    // When the default name matches no alias, the first alias becomes the default and the project
    // is marked modified. Default "A" with aliases "B" and "C" gives "B". With no aliases at all
    // the answer is nullptr.
    if (TzovOpcAlias *alias = fListAliases->GetAliasOverName(fDefaultAliasName))
        return alias;
    if (fListAliases->Count() == 0)
        return nullptr;
    TzovOpcAlias *first = fListAliases->First();
    fDefaultAliasName = first->Name();
    fIsModified = true;
    return first;
}

QString TzovOpcApplication::AddAliasNameToOpcName(const TzovOpcAlias *aAlias, const QString &aOpcName) const
{
    // Names of the default alias stay bare. The alias "Plant2" with "Tank.Level" gives
    // "[Plant2]Tank.Level".
    if (!aAlias || aAlias->Name() == fDefaultAliasName)
        return aOpcName;
    return QLatin1Char('[') + aAlias->Name() + QLatin1Char(']') + aOpcName;
}

// --- start, stop, restart --------------------------------------------------------------

bool TzovOpcApplication::paramOpcConfig() const
{
    // Uses the list set on the object if any, else the command-line arguments after the program
    // name. "/OPC_CONFIG" and "-opc_config" both match, in any letter case.
    const QStringList params = m_paramsSet ? m_params : QCoreApplication::arguments().mid(1);
    for (const QString &param : params)
        if ((param.startsWith(QLatin1Char('/')) || param.startsWith(QLatin1Char('-'))) &&
            param.mid(1).compare(QLatin1String("OPC_CONFIG"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void TzovOpcApplication::Start(bool callLoad)
{
    // A second Start does nothing until Stop has run.
    if (fIsStarted)
        return;
    fIsStarted = true;
    // Scheduled after fIsStarted is set, since scheduleScan refuses while not started.
    scheduleScan();
    if (callLoad)
        Load();
    // With the config switch, a designer alias dialog that answers 1 saves the project before the
    // aliases connect.
    if (paramOpcConfig() && m_designer.showListAlias && m_designer.showListAlias() == 1)
        Save();
    // Only aliases marked for auto-connect connect here; others wait to be connected elsewhere.
    for (int i = 0; i < fListAliases->Count(); ++i)
        if (fListAliases->Get(i)->IsAutoConnect())
            fListAliases->Get(i)->Connect();
    // The users link updates its connection after the aliases have tried to connect.
    if (fAdmin)
        fAdmin->UpdateConn();
}

TzovOpcDesignLibrary &TzovOpcApplication::DesignLibrary()
{
    // The design library is made on first request. Each designer hook is filled from it only when
    // nothing has set that hook already.
    if (!m_designLibrary) {
        TzovOpcDesignHost host;
        host.opcApplication = this;
        m_designLibrary = std::make_unique<TzovOpcDesignLibrary>(host);
        TzovOpcDesignLibrary *library = m_designLibrary.get();
        if (!m_designer.showListAlias)
            m_designer.showListAlias = [library] { return library->dll_User_ShowListAlias(); };
        if (!m_designer.isLoaded)
            m_designer.isLoaded = [library] { return library->isLoaded(); };
        if (!m_designer.refreshDesignComponents)
            m_designer.refreshDesignComponents = [library](bool ifLoaded) {
                library->RefreshDesignComponents(ifLoaded);
            };
    }
    return *m_designLibrary;
}

void TzovOpcApplication::Stop()
{
    if (!fIsStarted)
        return;
    fIsStarted = false;
    // The form watches are dropped first, so forms destroyed during the rest of Stop no longer
    // call componentDestroyed.
    for (const QMetaObject::Connection &watch : std::as_const(m_formWatches))
        QObject::disconnect(watch);
    m_formWatches.clear();
    // The live bindings go before the aliases they run on, and the aliases before the bindings.
    clearLiveBindings();
    fListAliases->Clear();
    clearBindings();
    fListTimer->DeleteAlarm(&fIdTimerCheckScreenForms);
    // A loaded designer refreshes its components after the stop.
    if (m_designer.isLoaded && m_designer.isLoaded() && m_designer.refreshDesignComponents)
        m_designer.refreshDesignComponents(true);
}

void TzovOpcApplication::Restart()
{
    // Restart is a full Stop and a Start that loads the file again.
    Stop();
    Start(true);
}

void TzovOpcApplication::postRestart()
{
    // Posting lets the current call stack unwind before the restart clears the bindings it may be
    // using.
    QCoreApplication::postEvent(this, new QEvent(WmRestartEvent));
}

bool TzovOpcApplication::event(QEvent *e)
{
    if (e->type() == WmRestartEvent) {
        // An exception from Restart is caught by guarded and does not leave event().
        classlib::guarded([this] { Restart(); });
        return true;
    }
    return QObject::event(e);
}

void TzovOpcApplication::clearLiveBindings()
{
    // Live form bindings first: they release the panel widgets they hold.
    for (auto &[binding, list] : m_runVclWidgets)
        list->Clear();
    m_runVclWidgets.clear();
    for (auto &[binding, list] : m_runSvgWidgets)
        list->Clear();
    m_runSvgWidgets.clear();
    for (auto &[binding, list] : m_runOrsanWidgets)
        list->Clear();
    m_runOrsanWidgets.clear();
}

void TzovOpcApplication::clearBindings()
{
    // The live bindings point into the bindings: they go first.
    clearLiveBindings();
    // After the live bindings are gone, the bindings themselves can be freed.
    ListVclWidgets()->Clear();
    ListSvgWidgets()->Clear();
    ListOrsanWidgets()->Clear();
}

void TzovOpcApplication::RestartForForm(QWidget *aForm)
{
    // Only a form that has a live binding restarts; any other form is ignored.
    if (TzovOpcRunVclWidget *live = GetOpcRunVclWidgetOverWidget(aForm))
        live->Restart();
}

void TzovOpcApplication::RestartForSvgPanel(TzovSvgPanel *aSvgPanel)
{
    // Reloads the binding of this panel's file and rebinds every panel that used it. The form and
    // panel of each user are recorded, all live widgets of the binding are cleared, the binding is
    // read again, and each panel that still exists is rebound to its form.
    TzovOpcRunSvgWidget *widget = GetRunSvgWidgetOverSvgPanel(aSvgPanel);
    if (!widget)
        return;
    TzovOpcSvgWidget *binding = widget->OpcSvgWidget();
    // Every panel of the file lets go of the binding's objects before they are read again.
    QList<QPair<TzovOpcRunVclWidget *, QPointer<TzovSvgPanel>>> users;
    for (TzovOpcRunSvgWidget *w : runSvgWidgets(binding).snapshot())
        users.append({w->RunVclWidget(), w->SvgPanel()});
    runSvgWidgets(binding).Clear();
    binding->Load();
    for (const auto &[form, panel] : users)
        if (panel && form)
            ChangeStructureSvgPanel(form, panel);
}

void TzovOpcApplication::ConnectListItemTag()
{
    // Each alias connects the item tags of its default group.
    for (int i = 0; i < fListAliases->Count(); ++i)
        fListAliases->Get(i)->DefaultOpcGroup()->ConnectListItemTag();
}

// --- the open-form registry and the scan -------------------------------------------------

QList<QWidget *> TzovOpcApplication::ScreenForms()
{
    QList<QWidget *> forms;
    // Destroyed forms are dropped from the list first, and the fast lookup set is rebuilt from
    // what remains.
    m_forms.removeIf([](const QPointer<QWidget> &p) { return p.isNull(); });
    m_formSet.clear();
    for (const QPointer<QWidget> &p : std::as_const(m_forms))
        m_formSet.insert(p.data());
    // Forms made without registration join in a stable order.
    QList<QWidget *> found;
    // Only a widget application has widgets to scan; otherwise only registered forms are returned.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        for (QWidget *w : QApplication::allWidgets())
            if (!m_formSet.contains(w) && isForm(w))
                found.append(w);
    // Sorting by object name makes forms that joined in one scan keep the same order from run to
    // run.
    std::sort(found.begin(), found.end(), [](QWidget *a, QWidget *b) { return a->objectName() < b->objectName(); });
    for (QWidget *w : std::as_const(found)) {
        m_forms.append(w);
        m_formSet.insert(w);
    }
    forms.reserve(m_forms.size());
    for (const QPointer<QWidget> &p : std::as_const(m_forms))
        forms.append(p.data());
    return forms;
}

TzovOpcRunVclWidget *TzovOpcApplication::AddForm(QWidget *aForm)
{
    if (!aForm)
        return nullptr;
    // Registers the form once. A top-level form goes straight to CheckScreenForm, and a child form
    // or frame joins its head form's live binding.
    if (!m_formSet.contains(aForm) || !m_forms.contains(aForm)) {
        m_forms.append(aForm);
        m_formSet.insert(aForm);
    }
    if (!aForm->parentWidget())
        return CheckScreenForm(aForm);
    AddFormOrFrame(aForm, false, QString());
    return GetOpcRunVclWidgetOverWidget(GetHeadForm(aForm));
}

void TzovOpcApplication::scheduleScan()
{
    // A scan is scheduled only while started, unlocked and with no alarm pending; a nonzero alarm
    // id means one is pending.
    if (!fIsStarted || m_scanLocks > 0 || fIdTimerCheckScreenForms != 0)
        return;
    fListTimer->AddAlarm(
        kScanInterval, [this] { CheckScreenForms(); }, &fIdTimerCheckScreenForms);
}

void TzovOpcApplication::CheckScreenForms()
{
    const QList<QWidget *> forms = ScreenForms();
    // Forms are checked from the last to the first, and the next scan is scheduled after them.
    for (qsizetype i = forms.size() - 1; i >= 0; --i)
        CheckScreenForm(forms.at(i));
    scheduleScan();
}

TzovOpcRunVclWidget *TzovOpcApplication::CheckScreenForm(QWidget *aForm)
{
    // A child widget counts only when it is a bound window; anything else returns nullptr.
    if (!fIsStarted || !aForm || (aForm->parentWidget() && !IsBoundWindow(aForm)))
        return nullptr;
    // A form still loading, being read or being destroyed is skipped; a later scan retries it.
    if (const classlib::ComponentBase *base = classlib::componentOf(aForm))
        if (base->componentState() & (classlib::csLoading | classlib::csReading | classlib::csDestroying))
            return nullptr;
    const QString className = QString::fromLatin1(aForm->metaObject()->className());
    TzovOpcVclWidget *binding = ListVclWidgets()->GetOpcVclWidgetOverClassName(className);
    // A form class with no binding gets an empty binding, made here and added to the list.
    if (!binding) {
        binding = new TzovOpcVclWidget(this, className, QString());
        ListVclWidgets()->Add(binding);
    }
    TzovOpcListRunVclWidgets &list = runVclWidgets(binding);
    int index = 0;
    // The lookup returns the existing live binding, or the position where a new one goes to keep
    // the list in order.
    if (TzovOpcRunVclWidget *live = list.GetOpcRunVclWidgetOverWidget(aForm, &index))
        return live;
    auto *live = new TzovOpcRunVclWidget(this, aForm, binding);
    list.Insert(index, live);
    // The destroyed signal removes the live binding when the form goes; Stop disconnects these
    // watches.
    m_formWatches.insert(
        aForm, QObject::connect(aForm, &QObject::destroyed, this, [this, aForm] { componentDestroyed(aForm); }));
    // The live binding starts only after it is in the list and watched.
    live->Start();
    return live;
}

void TzovOpcApplication::componentDestroyed(QObject *aComp)
{
    m_formWatches.remove(aComp);
    for (auto &[binding, list] : m_runVclWidgets)
        if (TzovOpcRunVclWidget *live = list->GetOpcRunVclWidgetOverWidget(aComp)) {
            // The live binding is told the form is gone before it is taken out of the list. The
            // unique_ptr frees it when this block ends.
            live->formGone();
            std::unique_ptr<TzovOpcRunVclWidget> taken = list->Extract(live);
            // What was said of the window goes with it.
            if (!m_destroying)
                m_connectionWatch->schedule();
            return;
        }
}

void TzovOpcApplication::LockCheckScreenForms()
{
    // Locks nest: the first lock removes the pending scan, and only the last unlock schedules it
    // again. Two locks and one unlock still leave the scan off.
    if (m_scanLocks++ == 0)
        fListTimer->DeleteAlarm(&fIdTimerCheckScreenForms);
}

void TzovOpcApplication::UnlockCheckScreenForms()
{
    if (m_scanLocks > 0 && --m_scanLocks == 0)
        scheduleScan();
}

void TzovOpcApplication::LockPaintSvgWidgets()
{
    // Only the first of nested locks locks the panels. They are kept as QPointers, so a panel
    // destroyed in between is skipped at unlock.
    if (m_paintLocks++ > 0)
        return;
    for (auto &[binding, list] : m_runSvgWidgets)
        for (TzovOpcRunSvgWidget *w : list->snapshot())
            if (TzovSvgPanel *panel = w->SvgPanel()) {
                panel->LockPaint();
                m_paintLockedPanels.append(panel);
            }
}

void TzovOpcApplication::UnlockPaintSvgWidgets()
{
    if (m_paintLocks == 0 || --m_paintLocks > 0)
        return;
    // The list is taken and emptied before any panel is unlocked, so unlock code sees no stale
    // list.
    const QList<QPointer<TzovSvgPanel>> locked = std::exchange(m_paintLockedPanels, {});
    for (const QPointer<TzovSvgPanel> &panel : locked)
        if (panel)
            panel->UnlockPaint();
}

void TzovOpcApplication::AddFormOrFrame(QWidget *aFormOrFrame, bool aIsSetOpcName, const QString &aOpcName)
{
    // A null widget raises, while a widget that is not a form or frame is only ignored.
    if (!aFormOrFrame)
        throw classlib::Exception(QStringLiteral("Form or frame is zero"));
    if (!isForm(aFormOrFrame) && !CheckParentClass(aFormOrFrame, "TFrame"))
        return;
    QWidget *head = GetHeadForm(aFormOrFrame);
    if (!head)
        return;
    // Nothing happens for a class without a binding; unlike CheckScreenForm, no binding is made
    // here.
    TzovOpcVclWidget *binding =
        ListVclWidgets()->GetOpcVclWidgetOverClassName(QString::fromLatin1(aFormOrFrame->metaObject()->className()));
    if (!binding)
        return;
    // The head form gets a live binding when it has none yet; a head form that CheckScreenForm
    // refuses ends the call.
    TzovOpcRunVclWidget *live = ensureLiveBinding(head);
    if (!live)
        return;
    TzovOpcRunVclObj *obj = live->ListRunVclObjs()->GetRunVclObjOverComponent(aFormOrFrame);
    // The object is made, bound and started only the first time; later calls only set the name.
    if (!obj) {
        obj = live->findOrCreateObj(aFormOrFrame, nullptr);
        live->AddRunVclObjs(binding, aFormOrFrame);
        live->Start(aFormOrFrame, true);
    }
    if (aIsSetOpcName)
        obj->SetOpcNameWithCheckEqual(aOpcName, true);
}

void TzovOpcApplication::RemoveFormOrFrame(QWidget *aFormOrFrame)
{
    // The same checks as AddFormOrFrame guard the removal, so only bound forms and frames are
    // stopped.
    if (!aFormOrFrame || (!isForm(aFormOrFrame) && !CheckParentClass(aFormOrFrame, "TFrame")))
        return;
    QWidget *head = GetHeadForm(aFormOrFrame);
    if (!head ||
        !ListVclWidgets()->GetOpcVclWidgetOverClassName(QString::fromLatin1(aFormOrFrame->metaObject()->className())))
        return;
    if (TzovOpcRunVclWidget *live = GetOpcRunVclWidgetOverWidget(head))
        live->Stop(aFormOrFrame, true);
}

void TzovOpcApplication::AddSvgPanel(TzovSvgPanel *aSvgPanel)
{
    // A panel with no head form, or one already live, is left as it is.
    QWidget *head = GetHeadForm(aSvgPanel);
    if (!head || GetRunSvgWidgetOverSvgPanel(aSvgPanel))
        return;
    if (TzovOpcRunVclWidget *live = GetOpcRunVclWidgetOverWidget(head))
        live->CheckAddSvgWidget(aSvgPanel);
}

TzovOpcRunVclWidget *TzovOpcApplication::ensureLiveBinding(QWidget *aHeadForm)
{
    // Returns the existing live binding, or else tries to start the form as a screen form.
    if (TzovOpcRunVclWidget *live = GetOpcRunVclWidgetOverWidget(aHeadForm))
        return live;
    return CheckScreenForm(aHeadForm);
}

// --- lookups ---------------------------------------------------------------------------

TzovOpcListRunVclWidgets &TzovOpcApplication::runVclWidgets(TzovOpcVclWidget *aBinding)
{
    // The first access makes an empty list for the binding. Const lookups use find instead, so
    // they never add entries.
    auto &slot = m_runVclWidgets[aBinding];
    if (!slot)
        slot = std::make_unique<TzovOpcListRunVclWidgets>();
    return *slot;
}

TzovOpcListRunSvgWidgets &TzovOpcApplication::runSvgWidgets(TzovOpcSvgWidget *aBinding)
{
    auto &slot = m_runSvgWidgets[aBinding];
    if (!slot)
        slot = std::make_unique<TzovOpcListRunSvgWidgets>();
    return *slot;
}

TzovOpcListRunOrsanWidgets &TzovOpcApplication::runOrsanWidgets(TzovOpcOrsanWidget *aBinding)
{
    auto &slot = m_runOrsanWidgets[aBinding];
    if (!slot)
        slot = std::make_unique<TzovOpcListRunOrsanWidgets>();
    return *slot;
}

QList<TzovOpcRunVclWidget *> TzovOpcApplication::allRunVclWidgets() const
{
    QList<TzovOpcRunVclWidget *> all;
    // Bindings and their live forms are both collected from the last to the first.
    for (int i = ListVclWidgets()->Count() - 1; i >= 0; --i) {
        const auto it = m_runVclWidgets.find(ListVclWidgets()->Get(i));
        if (it == m_runVclWidgets.end())
            continue;
        const QList<TzovOpcRunVclWidget *> lives = it->second->snapshot();
        for (qsizetype k = lives.size() - 1; k >= 0; --k)
            all.append(lives.at(k));
    }
    return all;
}

TzovOpcRunVclWidget *TzovOpcApplication::GetOpcRunVclWidgetOverWidget(const QObject *aForm) const
{
    if (!aForm)
        return nullptr;
    // A form class with no binding, or with no live list, has no live binding.
    TzovOpcVclWidget *binding =
        ListVclWidgets()->GetOpcVclWidgetOverClassName(QString::fromLatin1(aForm->metaObject()->className()));
    if (!binding)
        return nullptr;
    const auto it = m_runVclWidgets.find(binding);
    return it == m_runVclWidgets.end() ? nullptr : it->second->GetOpcRunVclWidgetOverWidget(aForm);
}

TzovOpcRunVclObj *TzovOpcApplication::GetRunVclObj(const QObject *aForm, const QObject *aComp) const
{
    TzovOpcRunVclWidget *live = GetOpcRunVclWidgetOverWidget(aForm);
    return live ? live->ListRunVclObjs()->GetRunVclObjOverComponent(aComp) : nullptr;
}

TzovOpcRunSvgWidget *TzovOpcApplication::GetRunSvgWidgetOverSvgPanel(TzovSvgPanel *aSvgPanel) const
{
    if (!aSvgPanel)
        return nullptr;
    // Every binding's list is searched, since the panel's binding is not known here.
    for (const auto &[binding, list] : m_runSvgWidgets)
        if (TzovOpcRunSvgWidget *widget = list->GetRunSvgWidgetOverSvgPanel(aSvgPanel))
            return widget;
    return nullptr;
}

TzovOpcRunOrsanWidget *TzovOpcApplication::GetRunOrsanWidgetOverOrsanPanel(TzovOrsanPanel *aOrsanPanel) const
{
    if (!aOrsanPanel)
        return nullptr;
    for (const auto &[binding, list] : m_runOrsanWidgets)
        if (TzovOpcRunOrsanWidget *widget = list->GetRunOrsanWidgetOverOrsanPanel(aOrsanPanel))
            return widget;
    return nullptr;
}

void TzovOpcApplication::releaseSvgPanel(TzovSvgPanel *aSvgPanel)
{
    for (auto &[binding, list] : m_runSvgWidgets)
        if (TzovOpcRunSvgWidget *widget = list->GetRunSvgWidgetOverSvgPanel(aSvgPanel)) {
            // Taken out of the list and freed when this block ends; only the first match is
            // released.
            std::unique_ptr<TzovOpcRunSvgWidget> taken = list->Extract(widget);
            return;
        }
}

void TzovOpcApplication::releaseOrsanPanel(TzovOrsanPanel *aOrsanPanel)
{
    for (auto &[binding, list] : m_runOrsanWidgets)
        if (TzovOpcRunOrsanWidget *widget = list->GetRunOrsanWidgetOverOrsanPanel(aOrsanPanel)) {
            std::unique_ptr<TzovOpcRunOrsanWidget> taken = list->Extract(widget);
            return;
        }
}

void TzovOpcApplication::ChangeStructureSvgPanel(TzovOpcRunVclWidget *aRunVclWidget, TzovSvgPanel *aSvgPanel)
{
    // Drops the panel's old live widget, then builds one from the form's current binding. A panel
    // that is itself a live object of the form starts fully; otherwise only its posters are
    // checked.
    releaseSvgPanel(aSvgPanel);
    TzovOpcRunSvgWidget *widget = aRunVclWidget->CheckAddSvgWidget(aSvgPanel);
    if (aRunVclWidget->ListRunVclObjs()->GetRunVclObjOverComponent(aSvgPanel))
        TzovOpcRunVclObj::StartForSvgPanel(this, aSvgPanel, widget);
    else
        aSvgPanel->CheckPosters();
}

void TzovOpcApplication::ChangeStructureOrsanPanel(TzovOpcRunVclWidget *aRunVclWidget, TzovOrsanPanel *aOrsanPanel)
{
    releaseOrsanPanel(aOrsanPanel);
    TzovOpcRunOrsanWidget *widget = aRunVclWidget->CheckAddOrsanWidget(aOrsanPanel);
    // An Orsan panel that is not itself a live object is only added, with no further step.
    if (aRunVclWidget->ListRunVclObjs()->GetRunVclObjOverComponent(aOrsanPanel))
        TzovOpcRunVclObj::StartForOrsanPanel(this, aOrsanPanel, widget);
}

TzovSvgPanel *TzovOpcApplication::patternPanel(const QString &aFullFileName)
{
    // Pattern panels are cached by file name. Each file is loaded once, and the panels are deleted
    // in the destructor.
    for (const QPointer<TzovSvgPanel> &panel : std::as_const(m_patternPanels))
        if (panel && panel->FileName() == aFullFileName)
            return panel;
    auto *panel = new TzovSvgPanel(this, true);
    m_patternPanels.append(panel);
    panel->LoadFromFile(aFullFileName, false, true);
    return panel;
}

// --- names and tags ----------------------------------------------------------------------

TzovOpcRunVclObj *TzovOpcApplication::liveObjOf(QObject *aComp) const
{
    QWidget *head = GetHeadForm(aComp);
    // A component with no head form has no live object.
    return head ? GetRunVclObj(head, aComp) : nullptr;
}

QString TzovOpcApplication::GetOpcNameOverComp(QObject *aComp) const
{
    const TzovOpcRunVclObj *obj = liveObjOf(aComp);
    return obj ? obj->OpcName() : QString();
}

QString TzovOpcApplication::GetFullOpcNameOverComp(QObject *aComp) const
{
    QWidget *head = GetHeadForm(aComp);
    TzovOpcRunVclWidget *live = head ? GetOpcRunVclWidgetOverWidget(head) : nullptr;
    if (!live)
        return QString();
    TzovOpcListRunVclObjs *objs = live->ListRunVclObjs();
    // The component's own live object is asked first, then the nearest ancestor widget that has
    // one. A component that is not a widget falls back to its owner's object.
    if (const TzovOpcRunVclObj *obj = objs->GetRunVclObjOverComponent(aComp))
        return obj->getRelativeOpcName();
    if (aComp->isWidgetType()) {
        for (QWidget *w = static_cast<QWidget *>(aComp)->parentWidget(); w; w = w->parentWidget())
            if (const TzovOpcRunVclObj *obj = objs->GetRunVclObjOverComponent(w))
                return obj->getRelativeOpcName();
    } else if (QObject *owner = classlib::ownerOf(aComp)) {
        if (const TzovOpcRunVclObj *obj = objs->GetRunVclObjOverComponent(owner))
            return obj->getRelativeOpcName();
    }
    return QString();
}

void TzovOpcApplication::SetOpcNameForComp(QObject *aComp, const QString &aOpcName)
{
    QWidget *head = GetHeadForm(aComp);
    // Setting a name makes the form live first, so the name applies even before the next scan.
    TzovOpcRunVclWidget *live = head ? ensureLiveBinding(head) : nullptr;
    if (live)
        live->findOrCreateObj(aComp, nullptr)->setOpcName(aOpcName);
}

void TzovOpcApplication::GetFullOpcNamesBindingsOverComp(QObject *aComp, QStringList &aOpcNames) const
{
    aOpcNames.clear();
    if (TzovOpcRunVclObj *obj = liveObjOf(aComp))
        obj->ListItemTag()->FillOpcNames(aOpcNames);
}

qintptr TzovOpcApplication::GetTagOverComp(QObject *aComp, bool *aFound) const
{
    const TzovOpcRunVclObj *obj = liveObjOf(aComp);
    // aFound tells a missing object apart from a tag that really is 0.
    if (aFound)
        *aFound = obj != nullptr;
    return obj ? obj->Tag() : 0;
}

void TzovOpcApplication::SetTagForComp(QObject *aComp, qintptr aTag)
{
    QWidget *head = GetHeadForm(aComp);
    TzovOpcRunVclWidget *live = head ? ensureLiveBinding(head) : nullptr;
    if (live)
        live->findOrCreateObj(aComp, nullptr)->setTag(aTag);
}

qintptr TzovOpcApplication::GetUserFuncObjTag() const
{
    return zovOpcUserFuncObjTag();
}

void TzovOpcApplication::RemoveLinkForComp(QObject *aForm, QObject *aComp)
{
    if (!aForm || !aComp)
        return;
    TzovOpcVclWidget *binding =
        ListVclWidgets()->GetOpcVclWidgetOverClassName(QString::fromLatin1(aForm->metaObject()->className()));
    if (!binding)
        return;
    // The binding forgets the component by its object name and is marked modified.
    binding->DeleteComponentRef(aComp->objectName());
    binding->Modified();
}

void TzovOpcApplication::RenameLinkForComp(QObject *aForm, QObject *aComp, const QString &aNewName)
{
    if (!aForm || !aComp)
        return;
    TzovOpcVclWidget *binding =
        ListVclWidgets()->GetOpcVclWidgetOverClassName(QString::fromLatin1(aForm->metaObject()->className()));
    if (!binding || !binding->ListOpcObjs())
        return;
    // The list is sorted again after the rename, since it is kept in name order.
    if (TzovOpcObj *obj = binding->ListOpcObjs()->GetOpcObjOverNameDynObj(aComp->objectName())) {
        obj->setNameObj(aNewName);
        binding->ListOpcObjs()->Sort();
        binding->Modified();
    }
}

TzovOpcRunSvgObj *TzovOpcApplication::liveSvgObj(TzovSvgPanel *aSvgPanel, const QString &aSvgId) const
{
    TzovOpcRunSvgWidget *widget = GetRunSvgWidgetOverSvgPanel(aSvgPanel);
    return widget ? widget->ListRunSvgObjs()->GetRunSvgObjOverId(aSvgId) : nullptr;
}

void TzovOpcApplication::SetOpcNameForSvgObjName(TzovSvgPanel *aSvgPanel, const QString &aSvgId,
                                                 const QString &aOpcName)
{
    QWidget *head = GetHeadForm(aSvgPanel);
    if (!head)
        return;
    TzovOpcRunSvgWidget *widget = GetRunSvgWidgetOverSvgPanel(aSvgPanel);
    // A panel without a live widget gets its form checked first, which may build the widget.
    if (!widget) {
        CheckScreenForm(head);
        widget = GetRunSvgWidgetOverSvgPanel(aSvgPanel);
    }
    if (!widget)
        return;
    widget->findOrCreateObj(aSvgId, nullptr, false)->setOpcName(aOpcName);
    // After the name changes, the panel checks its posters again.
    aSvgPanel->CheckPosters();
}

void TzovOpcApplication::GetFullOpcNamesOverSvgId(TzovSvgPanel *aSvgPanel, const QString &aSvgId,
                                                  QStringList &aOpcNames) const
{
    aOpcNames.clear();
    if (TzovOpcRunSvgObj *obj = liveSvgObj(aSvgPanel, aSvgId))
        obj->ListItemTag()->FillOpcNames(aOpcNames);
}

QString TzovOpcApplication::GetFullRelativeOpcNameOverSvgId(TzovSvgPanel *aSvgPanel, const QString &aSvgId) const
{
    TzovOpcRunSvgWidget *widget = GetRunSvgWidgetOverSvgPanel(aSvgPanel);
    if (!widget)
        return QString();
    const TzovSvgNode *node =
        aSvgPanel->SvgStructure() ? aSvgPanel->SvgStructure()->GetNodeOverNodeId(aSvgId) : nullptr;
    // The search climbs from the element through its ancestors to the first one with a live
    // object. Without one, the panel's own name is answered.
    for (; node; node = node->parent)
        if (const TzovOpcRunSvgObj *obj = widget->ListRunSvgObjs()->GetRunSvgObjOverId(node->id))
            return obj->getRelativeOpcName();
    return GetFullOpcNameOverComp(aSvgPanel);
}

QString TzovOpcApplication::GetOpcNameOverSvgId(TzovSvgPanel *aSvgPanel, const QString &aSvgId) const
{
    const TzovOpcRunSvgObj *obj = liveSvgObj(aSvgPanel, aSvgId);
    return obj ? obj->OpcName() : QString();
}

qintptr TzovOpcApplication::GetTagOverSvgId(TzovSvgPanel *aSvgPanel, const QString &aSvgId, bool *aFound) const
{
    const TzovOpcRunSvgObj *obj = liveSvgObj(aSvgPanel, aSvgId);
    if (aFound)
        *aFound = obj != nullptr;
    return obj ? obj->Tag() : 0;
}

void TzovOpcApplication::SetTagForSvgId(TzovSvgPanel *aSvgPanel, const QString &aSvgId, qintptr aTag)
{
    if (TzovOpcRunSvgWidget *widget = GetRunSvgWidgetOverSvgPanel(aSvgPanel))
        widget->findOrCreateObj(aSvgId, nullptr, false)->setTag(aTag);
}

void TzovOpcApplication::GetFullOpcNamesBindingsOverSvgObjName(const QString &aSvgObjName, TzovSvgPanel *aSvgPanel,
                                                               QStringList &aOpcNames) const
{
    GetFullOpcNamesOverSvgId(aSvgPanel, aSvgObjName, aOpcNames);
}

void TzovOpcApplication::GetFullListOpcNamesForSvgPanel(TzovSvgPanel *aSvgPanel, QStringList &aOpcNames) const
{
    if (TzovOpcRunSvgWidget *widget = GetRunSvgWidgetOverSvgPanel(aSvgPanel))
        for (TzovOpcRunSvgObj *obj : widget->ListRunSvgObjs()->snapshot())
            obj->ListItemTag()->FillOpcNames(aOpcNames);
}

void TzovOpcApplication::GetSvgIdsOverFullOpcName(TzovSvgPanel *aSvgPanel, const QString &aFullOpcName,
                                                  QStringList &aSvgIds) const
{
    aSvgIds.clear();
    TzovOpcRunSvgWidget *widget = GetRunSvgWidgetOverSvgPanel(aSvgPanel);
    if (!widget)
        return;
    for (TzovOpcRunSvgObj *obj : widget->ListRunSvgObjs()->snapshot()) {
        // Both requested types are checked, so an element bound under both is listed twice.
        if (obj->ListItemTag()->GetItemTagOverOpcName(aFullOpcName, GetRequestedType(false)))
            aSvgIds.append(obj->Id());
        if (obj->ListItemTag()->GetItemTagOverOpcName(aFullOpcName, GetRequestedType(true)))
            aSvgIds.append(obj->Id());
    }
}

void TzovOpcApplication::SetOpcNameForOrsanObjName(TzovOrsanPanel *aOrsanPanel, const QString &aOrsanId,
                                                   const QString &aOpcName)
{
    QWidget *head = GetHeadForm(aOrsanPanel);
    if (!head)
        return;
    TzovOpcRunOrsanWidget *widget = GetRunOrsanWidgetOverOrsanPanel(aOrsanPanel);
    if (!widget) {
        CheckScreenForm(head);
        widget = GetRunOrsanWidgetOverOrsanPanel(aOrsanPanel);
    }
    if (!widget)
        return;
    TzovOpcRunOrsanObj *obj = widget->ListRunOrsanObjs()->GetRunOrsanObjOverId(aOrsanId);
    if (!obj) {
        int index = 0;
        // The failed lookup gives the insertion position that keeps the list in order.
        widget->ListRunOrsanObjs()->GetRunOrsanObjOverId(aOrsanId, &index);
        obj = new TzovOpcRunOrsanObj(widget, nullptr, aOrsanId);
        widget->ListRunOrsanObjs()->Insert(index, obj);
    }
    obj->setOpcName(aOpcName);
}

// --- SVG element properties ------------------------------------------------------------

QVariant TzovOpcApplication::getProperty(QObject *aPanel, const QString &aPropName, const QString &aSvgId, bool &aOk)
{
    aOk = false;
    auto *panel = qobject_cast<TzovSvgPanel *>(aPanel);
    // The property row is looked up before the panel is checked, and every branch below uses it.
    const TzovSvgPropertyBase &row = TzovSvg::GetSvgPropertyBaseOverFullName(aPropName);
    // A non-panel answers 0, with aOk left false.
    if (!panel)
        return 0;
    // The cursor and the hint are the panel's, not the element's.
    if (row.typeProperty == tpCursor) {
        aOk = true;
        return CursorToString(panel->Cursor());
    }
    if (row.typeProperty == tpHint) {
        aOk = true;
        return QString();
    }
    const QString text = panel->GetSvgProperty(row.typeProperty, aSvgId, aOk);
    // When the panel fails, its text is returned as it is, with aOk false.
    if (!aOk)
        return text;
    if (TzovSvg::IsQtColorTypeProperty(row.typeProperty)) {
        // The engine answers with its ARGB number; bindings want the class library's colour.
        bool number = false;
        const qint64 engine = text.toLongLong(&number);
        if (!number)
            return QStringLiteral("???");
        return int(TzovSvg::QColorToColor(quint32(engine)));
    }
    return text;
}

bool TzovOpcApplication::setProperty(QObject *aPanel, const QString &aPropName, const QString &aSvgId,
                                     const QVariant &aValue, bool aApplyForSubElements)
{
    auto *panel = qobject_cast<TzovSvgPanel *>(aPanel);
    const TzovSvgPropertyBase &row = TzovSvg::GetSvgPropertyBaseOverFullName(aPropName);
    // A non-panel answers false, and the property row is still looked up first.
    return panel && panel->SetSvgProperty(row.typeProperty, aSvgId, aValue, aApplyForSubElements);
}

bool TzovOpcApplication::visible(QObject *aPanel, const QString &aSvgId)
{
    auto *panel = qobject_cast<TzovSvgPanel *>(aPanel);
    bool ok = false;
    // Visible only when the panel reports "True" in any letter case and the read succeeded.
    return panel &&
           panel->GetSvgProperty(tpVisible, aSvgId, ok).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 && ok;
}

// --- the process's object ----------------------------------------------------------------

#include "opccore/live/zovOpcSvgCallbacks.h"

TzovOpcNaming::~TzovOpcNaming() = default;

TzovOpcNaming *opcNaming()
{
    // The naming interface is taken from the services, not from a fixed object.
    return classlib::services().get<TzovOpcNaming>();
}

TzovOpcApplication *createOpcApplication()
{
    classlib::Services &services = classlib::services();
    // One object per process: a second call returns the one already registered.
    if (TzovOpcApplication *made = services.get<TzovOpcApplication>())
        return made;
    auto *app = new TzovOpcApplication(nullptr);
    // The process's users object lives in OPC items; the application object owns it.
    app->setAdmin(std::make_unique<TzovOpcAdminLink>(app));
    // The object and its interfaces: they go with it.
    services.set<TzovOpcApplication>(app);
    // Each interface is registered with the object as its owner, so it goes with the object.
    services.set<TzovOpcCoreHost>(app, app);
    services.set<TzovOpcSvgAccess>(app, app);
    services.set<TzovOpcNaming>(app, app);
    // The SVG and poster callbacks are registered only after the services know the object.
    registerOpcSvgCallbacks();
    registerPosterCallbacks();
    return app;
}

void freeOpcApplication()
{
    classlib::Services &services = classlib::services();
    TzovOpcApplication *app = services.get<TzovOpcApplication>();
    if (!app)
        return;
    // The callbacks are removed before the object is deleted, and the services entries are cleared
    // after it.
    unregisterOpcSvgCallbacks();
    unregisterPosterCallbacks();
    delete app;
    services.set<TzovOpcApplication>(nullptr);
    services.set<TzovOpcNaming>(nullptr);
    services.set<TzovOpcSvgAccess>(nullptr);
    services.set<TzovOpcCoreHost>(nullptr);
}

void TzovOpcApplication::BindingProblem(const TzovOpcBindingProblem &aProblem)
{
    // The editor goes on with an unreadable binding file, which stays not loaded: the error
    // the model raises next reaches the editor's command, which shows it once.
    // A refusal is always logged; in Work mode the box follows and the program ends.
    if (aProblem.fatal())
        classlib::logMessage(classlib::Severity::Error, QStringLiteral("opc"), aProblem.text);
    // A fatal problem in config mode is only logged: no box is shown and the program does not end.
    if (aProblem.fatal() && classlib::services().project().configMode)
        return;
    // The box that ends the load names the pictures the load could not show so far as well:
    // after it no other box is shown.
    const QString pictures = aProblem.fatal() ? TzovSvgLoadReport::TakeGathered() : QString();
    classlib::ui().showMessage(classlib::MessageKind::Error, applicationTitle(),
                               pictures.isEmpty() ? aProblem.text : pictures + QLatin1Char('\n') + aProblem.text);
    // A fatal problem ends the program with FailureExit after its box is shown.
    if (aProblem.fatal())
        throw classlib::FailureExit();
}
