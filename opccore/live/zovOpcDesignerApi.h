#pragma once
// The exports of the binding designer library ("libBrantel.so" in the program folder). The
// core never links against it: it loads the file at the first design action and looks each
// export up by name at every call (zovOpcDesigner.h). The library implements the functions
// declared here with exactly these signatures.
//
// Host and library are built by the same compiler against the same shared libraries (Qt,
// classlib, the panel components and this core), so host objects cross the boundary as
// pointers to their C++ classes and the library uses them in place: it never frees what the
// host passes in, and objects it puts into the host's binding model are owned by the host's
// lists from then on. Texts cross as pointers to QString (never null); callbacks as pointers
// to the host's std::function objects, which the library copies when it keeps them.
//
// What the library does on load and unload (its static initialisers and destructors): keep
// its own panel lists so that it can put them back before it is unloaded, and start and stop
// its drawing layer; a binding editor still open when it is unloaded is freed by the library.
//
// Mapping of the host's objects:
//   application (the exports' first argument; the library does not use it) - QCoreApplication
//   the host's application window                                          - QWidget (may be null)
//   the host's screen object, which lists the host's windows               - QApplication
//   a window to design, the binding editor form                            - QWidget
//   a component                                                            - QObject
//   a list of names                                                        - QStringList

#include "kelmond_export.h"
#include "opccore/model/zovOpcTypes.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QApplication;
class QCoreApplication;
class QWidget;
class TzovOpcApplication;
class TzovOrsanListPanels;
class TzovSvgListPanels;

// The host's application events, created for the library and owned by the host: the library
// hangs its idle handling on OnIdle. OnIdle runs whenever the GUI thread's event loop is
// about to wait for events; setting Done to false asks for another call at once.
class KELMOND_EXPORT TApplicationEvents : public QObject {
public:
    explicit TApplicationEvents(QObject *aOwner = nullptr);
    ~TApplicationEvents() override;

    std::function<void(QObject *Sender, bool &Done)> OnIdle;

    // One idle pass, as the event loop runs it.
    void DoIdle();

private:
    bool m_inIdle = false;
};

#if defined(__GNUC__)
#define ZOV_DESIGNER_EXPORT __attribute__((visibility("default")))
#else
#define ZOV_DESIGNER_EXPORT
#endif

extern "C" {

// Called first after loading: the library keeps the object and sets its OnIdle.
ZOV_DESIGNER_EXPORT void SetApplicationEvents(TApplicationEvents *aApplicationEvents);
// From then on the library's panel lists are the host's (used in place, not copied).
ZOV_DESIGNER_EXPORT void SetListSvgPanels(TzovSvgListPanels *aListPanels);
ZOV_DESIGNER_EXPORT void SetListOrsanPanels(TzovOrsanListPanels *aListPanels);
// The library's windows belong to the host's application window.
ZOV_DESIGNER_EXPORT void SetApplicationHandle(QWidget *aHandle);
// The library lists the host's windows through it.
ZOV_DESIGNER_EXPORT void SetUserScreen(QApplication *aScreen);
// The library's drawing layer: started after loading, stopped before unloading.
ZOV_DESIGNER_EXPORT void dxInitializeGDIPlus();
ZOV_DESIGNER_EXPORT void dxFinalizeGDIPlus();

// Opens the binding editor on aWindow, modeless, and returns it; null when there is no open
// editor and aWindow is null. The editor frees itself when it is closed, so the host holds
// it by QPointer. The callbacks and aIUserFuncProvider may be null. Every change the editor
// makes calls aOnSetEventModified; with aCheckSave, closing it with unsaved changes asks
// whether to save, and "No" has aOpcApplication restart all bindings from the files on disk
// (the application object's restart message).
ZOV_DESIGNER_EXPORT QWidget *ShowDesign(QCoreApplication *aApplication, TzovOpcApplication *aOpcApplication,
                                        QWidget *aWindow, const TzovOpcSelectVclCompNotify *aOnSelectVclComp,
                                        const QString *aFileForm, const QString *aSelObjName,
                                        IzovOpcUserFuncProvider *aIUserFuncProvider,
                                        const TzovOpcSetEventModifiedNotify *aOnSetEventModified,
                                        const QStringList *aFilterForms, bool aCheckSave);
// Points an open editor at aForm (its modified callback cleared).
ZOV_DESIGNER_EXPORT void RefreshDesign(QCoreApplication *aApplication, TzovOpcApplication *aOpcApplication,
                                       QWidget *aForm, const TzovOpcSelectVclCompNotify *aOnSelectVclComp,
                                       const QString *aFileForm, const QString *aSelObjName,
                                       IzovOpcUserFuncProvider *aIUserFuncProvider);
// Frees the open editor, if any.
ZOV_DESIGNER_EXPORT void CloseDesign();
// The open editor rebuilds its component tree; nothing without one.
ZOV_DESIGNER_EXPORT void RefreshDesignComponents();
// The open editor selects the component's node; nothing without one or for null.
ZOV_DESIGNER_EXPORT void SelectDesignComponent(QObject *aComponent);
// The property picker for aComponent, modal; returns its modal result (1 = OK) and on OK
// writes the chosen property names into *aNameProperties.
ZOV_DESIGNER_EXPORT int SelectProperty(QCoreApplication *aApplication, QObject *aComponent, QString *aNameProperties);
// The OPC browse dialog, modal; writes the chosen name into *Result (empty: nothing chosen).
ZOV_DESIGNER_EXPORT void SelectBrowseOpcName(QString *Result, QCoreApplication *aApplication,
                                             TzovOpcApplication *aOpcApplication,
                                             const QString *aRelativeParentOpcName);
// The alias list editor, modal, on a copy of the application object's aliases; returns the
// modal result (1 = OK, after which the copy has replaced the host's aliases).
ZOV_DESIGNER_EXPORT int ShowListAlias(QCoreApplication *aApplication, TzovOpcApplication *aOpcApplication);

} // extern "C"

// The types of the exports, as the host resolves them.
using TzovDesignSetApplicationEvents = decltype(&SetApplicationEvents);
using TzovDesignSetListSvgPanels = decltype(&SetListSvgPanels);
using TzovDesignSetListOrsanPanels = decltype(&SetListOrsanPanels);
using TzovDesignSetApplicationHandle = decltype(&SetApplicationHandle);
using TzovDesignSetUserScreen = decltype(&SetUserScreen);
using TzovDesignProc = void (*)(); // dxInitializeGDIPlus, dxFinalizeGDIPlus, CloseDesign, RefreshDesignComponents
using TzovDesignShowDesign = decltype(&ShowDesign);
using TzovDesignRefreshDesign = decltype(&RefreshDesign);
using TzovDesignSelectDesignComponent = decltype(&SelectDesignComponent);
using TzovDesignSelectProperty = decltype(&SelectProperty);
using TzovDesignSelectBrowseOpcName = decltype(&SelectBrowseOpcName);
using TzovDesignShowListAlias = decltype(&ShowListAlias);

// The library's file in the program folder, and the name the operator's messages give it.
inline constexpr const char *kDesignLibraryFileName = "libBrantel.so";
inline constexpr const char *kDesignLibraryDisplayName = "Brantel.dll";
