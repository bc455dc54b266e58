/*
 * Loads the binding designer library on demand and forwards each design action to the export of
 * that name. LoadDesignLibrary maps the file once and creates the TApplicationEvents object, whose
 * OnIdle the library sets. It then hands over the panel lists, the window and the screen, and
 * starts the library's drawing layer. Every dll_ action calls it first and returns its empty
 * result when loading or the export lookup fails. TApplicationEvents turns the event dispatcher's
 * aboutToBlock into idle passes, and connectDesignLibrary gives the application object hooks that
 * call back into one loader.
 */
#include "opccore/live/zovOpcDesigner.h"

#include "components/schematic/zovOrsan.h"
#include "components/svgpanel/zovSvg.h"
#include "opccore/live/zovOpcApplication.h"
#include "opccore/live/zovOpcDesignerApi.h"
#include "platform/classlib/ApplicationFace.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/UiServices.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLibrary>

// --- TApplicationEvents ------------------------------------------------------------------

TApplicationEvents::TApplicationEvents(QObject *aOwner) : QObject(aOwner)
{
    // The dispatcher of the constructing thread emits aboutToBlock each time its loop is about to
    // wait, so OnIdle runs once per wait. With no dispatcher yet, this object never gets idle
    // passes.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { DoIdle(); });
}

TApplicationEvents::~TApplicationEvents() = default;

void TApplicationEvents::DoIdle()
{
    // A handler that runs the event loop itself must not be entered again from inside.
    if (m_inIdle || !OnIdle)
        return;
    // The flag is cleared by the destructor on every way out of DoIdle, so a later pass is never
    // locked out.
    struct Reentry {
        bool &flag;
        explicit Reentry(bool &f) : flag(f) { flag = true; }
        ~Reentry() { flag = false; }
    } reentry(m_inIdle);
    // Done starts true, so a handler that leaves it alone gets no extra pass.
    bool done = true;
    // Called from the event loop: nothing may cross it.
    classlib::guarded([&] { OnIdle(this, done); });
    // wakeUp ends the coming wait at once, so the loop runs another pass and emits aboutToBlock
    // again, which calls OnIdle again.
    if (!done)
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->wakeUp();
}

// --- TzovOpcDesignLibrary ----------------------------------------------------------------

namespace {

// The name the operator's messages use, not the file that is loaded.
QString displayName()
{
    return QString::fromLatin1(kDesignLibraryDisplayName);
}

} // namespace

// Delegates to the path constructor with the file in the program folder.
TzovOpcDesignLibrary::TzovOpcDesignLibrary(const TzovOpcDesignHost &aHost)
    : TzovOpcDesignLibrary(defaultFileName(), aHost)
{
}

// Nothing is loaded here; the first design action loads the library.
TzovOpcDesignLibrary::TzovOpcDesignLibrary(const QString &aFileName, const TzovOpcDesignHost &aHost)
    : m_fileName(aFileName), m_host(aHost)
{
}

TzovOpcDesignLibrary::~TzovOpcDesignLibrary()
{
    // Does nothing when the library was never loaded or is already freed.
    FreeDesignLibrary();
}

QString TzovOpcDesignLibrary::defaultFileName()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kDesignLibraryFileName));
}

bool TzovOpcDesignLibrary::isLoaded() const
{
    return m_library != nullptr;
}

void TzovOpcDesignLibrary::showError(const QString &aText) const
{
    classlib::ui().showMessage(classlib::MessageKind::Error, classlib::applicationTitle(), aText);
}

void *TzovOpcDesignLibrary::resolve(const char *aName, bool aQuiet)
{
    if (!m_library)
        return nullptr;
    QFunctionPointer fn = m_library->resolve(aName);
    if (!fn && !aQuiet)
        showError(
            QStringLiteral("Функция \"%1\" не найдена в библиотеке %2").arg(QString::fromLatin1(aName), displayName()));
    // The function pointer travels as void* and exportOf casts it back to the export's own type;
    // null stays null.
    return reinterpret_cast<void *>(fn);
}

bool TzovOpcDesignLibrary::LoadDesignLibrary()
{
    // Already loaded: the host objects were handed over then and are not handed over again.
    if (m_library)
        return true;
    // Only by absolute path: a bare name would let the library search path pick the file.
    auto library = std::make_unique<QLibrary>(m_fileName);
    // Once loaded the library stays mapped while the program runs: its code may still be on
    // the stack or in a queued call when the host lets it go. dxFinalizeGDIPlus is its teardown.
    library->setLoadHints(QLibrary::PreventUnloadHint);
    // The relative-path test comes before load, so a relative path never loads. Either failure
    // shows the same message and leaves m_library null, so the next action tries again.
    if (!QDir::isAbsolutePath(m_fileName) || !library->load()) {
        showError(QStringLiteral("Невозможно загрузить %1").arg(displayName()));
        return false;
    }
    // Set before the hand-over calls: dll_SetApplicationEvents calls LoadDesignLibrary itself,
    // which then returns true at once instead of loading again.
    m_library = std::move(library);

    // The loader owns the events object; the library only keeps the pointer.
    m_applicationEvents = std::make_unique<TApplicationEvents>();
    // The only export at load whose absence is reported; loading still counts as successful
    // without it.
    dll_SetApplicationEvents(m_applicationEvents.get());

    // The host's own list if it set one, else the services list; when both are null, nothing is
    // handed over.
    TzovSvgListPanels *svgPanels = m_host.listSvgPanels ? m_host.listSvgPanels : svgPanelList();
    if (svgPanels)
        if (auto fn = exportOf<TzovDesignSetListSvgPanels>("SetListSvgPanels", true))
            fn(svgPanels);
    TzovOrsanListPanels *orsanPanels = m_host.listOrsanPanels ? m_host.listOrsanPanels : orsanPanelList();
    if (orsanPanels)
        if (auto fn = exportOf<TzovDesignSetListOrsanPanels>("SetListOrsanPanels", true))
            fn(orsanPanels);
    // data() is null when the host set no window or the window is already gone.
    if (auto fn = exportOf<TzovDesignSetApplicationHandle>("SetApplicationHandle", true))
        fn(m_host.applicationWindow.data());
    // qobject_cast gives null when the running application is only a QCoreApplication.
    if (auto fn = exportOf<TzovDesignSetUserScreen>("SetUserScreen", true))
        fn(m_host.screen ? m_host.screen : qobject_cast<QApplication *>(QCoreApplication::instance()));
    // The drawing layer starts last, after every hand-over.
    if (auto fn = exportOf<TzovDesignProc>("dxInitializeGDIPlus", true))
        fn();
    return true;
}

void TzovOpcDesignLibrary::FreeDesignLibrary()
{
    if (!m_library)
        return;
    // The drawing layer stops first, while the library's code is still in use.
    if (auto fn = exportOf<TzovDesignProc>("dxFinalizeGDIPlus", true))
        fn();
    // The idle handler is the library's code: it goes before the code does.
    m_applicationEvents.reset();
    m_library->unload();
    // With m_library null, isLoaded is false and the next design action loads again.
    m_library.reset();
}

void TzovOpcDesignLibrary::dll_SetApplicationEvents(TApplicationEvents *aApplicationEvents)
{
    if (!LoadDesignLibrary())
        return;
    if (auto fn = exportOf<TzovDesignSetApplicationEvents>("SetApplicationEvents"))
        fn(aApplicationEvents);
}

int TzovOpcDesignLibrary::dll_User_ShowListAlias()
{
    if (!LoadDesignLibrary())
        return 0;
    if (auto fn = exportOf<TzovDesignShowListAlias>("ShowListAlias"))
        return fn(QCoreApplication::instance(), m_host.opcApplication);
    return 0;
}

QString TzovOpcDesignLibrary::dll_User_SelectBrowseOpcName(const QString &aRelativeParentOpcName)
{
    // Stays empty unless the export exists and the library writes a chosen name into it.
    QString result;
    if (!LoadDesignLibrary())
        return result;
    if (auto fn = exportOf<TzovDesignSelectBrowseOpcName>("SelectBrowseOpcName"))
        fn(&result, QCoreApplication::instance(), m_host.opcApplication, &aRelativeParentOpcName);
    return result;
}

QWidget *TzovOpcDesignLibrary::dll_OpcDesignEdit(QWidget *aWindow, const TzovOpcSelectVclCompNotify &aOnSelectObject,
                                                 const QString &aFileForm, const QString &aSelObjName,
                                                 IzovOpcUserFuncProvider *aIUserFuncProvider,
                                                 const TzovOpcSetEventModifiedNotify &aOnSetEventModified,
                                                 const QStringList &aFilterForms, bool aCheckSave)
{
    if (!LoadDesignLibrary())
        return nullptr;
    auto fn = exportOf<TzovDesignShowDesign>("ShowDesign");
    if (!fn)
        return nullptr;
    // An unset callback crosses as null, so the library can tell "none" without calling it.
    return fn(QCoreApplication::instance(), m_host.opcApplication, aWindow,
              aOnSelectObject ? &aOnSelectObject : nullptr, &aFileForm, &aSelObjName, aIUserFuncProvider,
              aOnSetEventModified ? &aOnSetEventModified : nullptr, &aFilterForms, aCheckSave);
}

QWidget *TzovOpcDesignLibrary::OpcDesignEdit(QWidget *aWindow, const QStringList &aFilterForms, bool aCheckSave,
                                             const TzovOpcSetEventModifiedNotify &aOnSetEventModified)
{
    // The empty selection callback tests false, so it crosses as null.
    return dll_OpcDesignEdit(aWindow, {}, QString(), QString(), nullptr, aOnSetEventModified, aFilterForms, aCheckSave);
}

void TzovOpcDesignLibrary::dll_User_CloseDesign()
{
    if (!LoadDesignLibrary())
        return;
    if (auto fn = exportOf<TzovDesignProc>("CloseDesign"))
        fn();
}

void TzovOpcDesignLibrary::dll_User_RefreshDesign(QWidget *aForm, const TzovOpcSelectVclCompNotify &aOnSelectObject,
                                                  const QString &aFileForm, const QString &aSelObjName,
                                                  IzovOpcUserFuncProvider *aIUserFuncProvider)
{
    if (!LoadDesignLibrary())
        return;
    if (auto fn = exportOf<TzovDesignRefreshDesign>("RefreshDesign"))
        fn(QCoreApplication::instance(), m_host.opcApplication, aForm, aOnSelectObject ? &aOnSelectObject : nullptr,
           &aFileForm, &aSelObjName, aIUserFuncProvider);
}

void TzovOpcDesignLibrary::RefreshDesignComponents(bool ifDllLoaded)
{
    // Checked before loading, so a refresh with ifDllLoaded true never loads the library.
    if (ifDllLoaded && !isLoaded())
        return;
    if (!LoadDesignLibrary())
        return;
    if (auto fn = exportOf<TzovDesignProc>("RefreshDesignComponents"))
        fn();
}

void TzovOpcDesignLibrary::SelectDesignComponent(QObject *aComponent)
{
    if (!LoadDesignLibrary())
        return;
    if (auto fn = exportOf<TzovDesignSelectDesignComponent>("SelectDesignComponent"))
        fn(aComponent);
}

QString TzovOpcDesignLibrary::dll_User_SelectProperty(QObject *aObject)
{
    if (!LoadDesignLibrary())
        return QString();
    auto fn = exportOf<TzovDesignSelectProperty>("SelectProperty");
    if (!fn)
        return QString();
    QString names;
    // names counts only when the modal result is 1; any other result gives an empty string, even
    // if the picker wrote into names.
    return fn(QCoreApplication::instance(), aObject, &names) == 1 ? names : QString();
}

std::unique_ptr<TzovOpcDesignLibrary> connectDesignLibrary(TzovOpcApplication *aApplication, const QString &aFileName)
{
    TzovOpcDesignHost host;
    host.opcApplication = aApplication;
    // The host carries only the application object; at load, panel lists and screen fall back to
    // the services lists and the running QApplication.
    auto library = std::make_unique<TzovOpcDesignLibrary>(aFileName, host);
    // Without an application object the loader works, but no hooks are installed.
    if (aApplication) {
        // The hooks capture a raw pointer, so every hook call must come while the loader lives;
        // this is why the loader is freed after the application object.
        TzovOpcDesignLibrary *l = library.get();
        TzovOpcDesignerHooks hooks;
        hooks.showListAlias = [l] { return l->dll_User_ShowListAlias(); };
        hooks.isLoaded = [l] { return l->isLoaded(); };
        hooks.refreshDesignComponents = [l](bool ifDllLoaded) { l->RefreshDesignComponents(ifDllLoaded); };
        aApplication->setDesignerHooks(std::move(hooks));
    }
    return library;
}
