#pragma once
// The bridge to the binding designer library (zovOpcDesignerApi.h). The binding application
// object owns one TzovOpcDesignLibrary and forwards its design operations to it:
//
//   TzovOpcApplication operation              call on its loader
//   LoadDesignLibrary / FreeDesignLibrary     LoadDesignLibrary() / FreeDesignLibrary()
//   dll_SetApplicationEvents(events)          dll_SetApplicationEvents(events)
//   dll_User_ShowListAlias                    dll_User_ShowListAlias()
//   dll_User_SelectBrowseOpcName(parent)      dll_User_SelectBrowseOpcName(parent)
//   dll_OpcDesignEdit(...) / OpcDesignEdit    dll_OpcDesignEdit(...) / OpcDesignEdit(...)
//   dll_User_CloseDesign / OpcCloseDesign     dll_User_CloseDesign()
//   dll_User_RefreshDesign(...)               dll_User_RefreshDesign(...)
//   RefreshDesignComponents(ifDllLoaded)      RefreshDesignComponents(ifDllLoaded)
//   SelectDesignComponent(component)          SelectDesignComponent(component)
//   dll_User_SelectProperty(object)           dll_User_SelectProperty(object)
//
// The application object passes itself (and, when it has them, its other live objects) in
// TzovOpcDesignHost when it creates the loader, and frees the loader after everything else
// it owns, which unloads the library. Nothing is loaded until the first design action.
//
// Every design action loads the library when needed and does nothing further when that
// fails ("Невозможно загрузить Brantel.dll", shown at every attempt); then it looks its
// export up by name; a missing export shows "Функция "<export>" не найдена в библиотеке
// Brantel.dll" and the action returns its empty result. GUI thread only.

#include "kelmond_export.h"
#include "opccore/model/zovOpcTypes.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QApplication;
class QCoreApplication;
class QLibrary;
class TApplicationEvents;
class TzovOpcApplication;
class TzovOrsanListPanels;
class TzovSvgListPanels;

// The host's live objects handed to the library; the host keeps owning them.
struct KELMOND_EXPORT TzovOpcDesignHost {
    // Passed to every export that works on the application object; not dereferenced here.
    TzovOpcApplication *opcApplication = nullptr;
    // Null: the services object's list at load time. A list the host does not have is not
    // handed over (the library keeps its own).
    TzovSvgListPanels *listSvgPanels = nullptr;
    TzovOrsanListPanels *listOrsanPanels = nullptr;
    // The host's application window; none: the library's windows have no owner.
    QPointer<QWidget> applicationWindow;
    // Null: the running QApplication.
    QApplication *screen = nullptr;
};

class KELMOND_EXPORT TzovOpcDesignLibrary {
public:
    // The library in the program folder.
    explicit TzovOpcDesignLibrary(const TzovOpcDesignHost &aHost = {});
    // The library at exactly this absolute path (a relative one never loads).
    TzovOpcDesignLibrary(const QString &aFileName, const TzovOpcDesignHost &aHost);
    // Unloads the library when it is loaded.
    ~TzovOpcDesignLibrary();

    TzovOpcDesignLibrary(const TzovOpcDesignLibrary &) = delete;
    TzovOpcDesignLibrary &operator=(const TzovOpcDesignLibrary &) = delete;

    static QString defaultFileName();
    QString fileName() const { return m_fileName; }
    TzovOpcDesignHost &host() { return m_host; }

    bool isLoaded() const;
    // Null while the library is not loaded.
    TApplicationEvents *applicationEvents() const { return m_applicationEvents.get(); }

    // Loads once and hands the host's objects over: SetApplicationEvents (a missing export
    // is reported), then, each only when exported, SetListSvgPanels, SetListOrsanPanels,
    // SetApplicationHandle, SetUserScreen and dxInitializeGDIPlus. True when loaded.
    bool LoadDesignLibrary();
    // When loaded: dxFinalizeGDIPlus when exported, the application events go, the library
    // is unloaded. Never loads.
    void FreeDesignLibrary();

    void dll_SetApplicationEvents(TApplicationEvents *aApplicationEvents);
    // The alias list's modal result (1 = OK); 0 when the library or the export is missing.
    int dll_User_ShowListAlias();
    // The chosen OPC name; empty when nothing was chosen or the library or export is missing.
    QString dll_User_SelectBrowseOpcName(const QString &aRelativeParentOpcName);
    // The binding editor form, or null; hold it by QPointer, it frees itself when closed.
    QWidget *dll_OpcDesignEdit(QWidget *aWindow, const TzovOpcSelectVclCompNotify &aOnSelectObject,
                               const QString &aFileForm, const QString &aSelObjName,
                               IzovOpcUserFuncProvider *aIUserFuncProvider,
                               const TzovOpcSetEventModifiedNotify &aOnSetEventModified,
                               const QStringList &aFilterForms, bool aCheckSave);
    // The same without selection callback, file-form name, object name and provider.
    QWidget *OpcDesignEdit(QWidget *aWindow, const QStringList &aFilterForms, bool aCheckSave,
                           const TzovOpcSetEventModifiedNotify &aOnSetEventModified);
    void dll_User_CloseDesign();
    void OpcCloseDesign() { dll_User_CloseDesign(); }
    void dll_User_RefreshDesign(QWidget *aForm, const TzovOpcSelectVclCompNotify &aOnSelectObject,
                                const QString &aFileForm, const QString &aSelObjName,
                                IzovOpcUserFuncProvider *aIUserFuncProvider);
    // With ifDllLoaded true and the library not loaded, nothing (and nothing is loaded).
    void RefreshDesignComponents(bool ifDllLoaded);
    void SelectDesignComponent(QObject *aComponent);
    // The property names chosen in the designer's property picker for the object; empty
    // when the picker was cancelled or the library or the export is missing.
    QString dll_User_SelectProperty(QObject *aObject);

private:
    // The export, or null after the missing-export message (or silently with aQuiet).
    void *resolve(const char *aName, bool aQuiet = false);
    template <typename Fn> Fn exportOf(const char *aName, bool aQuiet = false)
    {
        return reinterpret_cast<Fn>(resolve(aName, aQuiet));
    }
    void showError(const QString &aText) const;

    QString m_fileName;
    TzovOpcDesignHost m_host;
    std::unique_ptr<QLibrary> m_library; // set while loaded
    std::unique_ptr<TApplicationEvents> m_applicationEvents;
};

// Connects a loader of the library to the application object: the core's design actions
// (the alias list of the "OPC_CONFIG" switch, the refresh after a stop) go through it, and it
// is told the application object. The caller frees the loader, and with it the library,
// after the application object.
KELMOND_EXPORT std::unique_ptr<TzovOpcDesignLibrary>
connectDesignLibrary(TzovOpcApplication *aApplication,
                     const QString &aFileName = TzovOpcDesignLibrary::defaultFileName());
