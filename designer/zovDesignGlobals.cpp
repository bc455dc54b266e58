/*
 * Keeps the library's state in one LibraryState struct held by the shared services object, so
 * every accessor reads it through state() and teardown removes it all at once with dropState.
 * Getters fall back when a value is unset or its object has gone: the application object falls
 * back to gOpcApplication and the panel lists to the services object's own lists. The QPointer
 * fields turn null by themselves when the host frees the object; the raw opcApplication and
 * userScreen pointers do not. setApplicationEvents installs an idle hook that forwards to the live
 * binding editor, and finalizeLibrary closes that editor before it drops the state.
 */
#include "designer/zovDesignGlobals.h"

#include "components/basic/zovCommon.h"
#include "components/schematic/zovOrsan.h"
#include "components/svgpanel/zovSvg.h"
#include "designer/zovOpcDesign.h"
#include "designer/zovRuleEditors.h"
#include "opccore/live/zovOpcApplication.h"
#include "opccore/live/zovOpcDesignerApi.h"
#include "platform/classlib/Services.h"
#include "platform/classlib/WidgetUiServices.h"

#include <QApplication>
#include <QLoggingCategory>

// By default only warnings and above are logged, so the start and finish messages need this
// category enabled.
Q_LOGGING_CATEGORY(lcDesigner, "ulv.designer", QtWarningMsg)

namespace {

// Every value is a reference to the host's object; none is owned here. A panel list handed
// in is watched: once it is freed the services object's list answers again. Kept by the
// services object the host shares with the library; teardown drops it.
struct LibraryState {
    TzovOpcApplication *opcApplication = nullptr;
    QPointer<TzovSvgListPanels> svgPanels;
    QPointer<TzovOrsanListPanels> orsanPanels;
    QApplication *userScreen = nullptr;
    QPointer<QWidget> applicationWindow;
    QPointer<TApplicationEvents> applicationEvents;
    QPointer<TfrmOpcDesign> opcDesign;
};

LibraryState &state()
{
    return classlib::services().state<LibraryState>();
}

} // namespace

namespace designer {

TzovOpcApplication *opcApplication()
{
    // A null stored value falls back to the process's registered object.
    return state().opcApplication ? state().opcApplication : gOpcApplication;
}

void setOpcApplication(TzovOpcApplication *aOpcApplication)
{
    state().opcApplication = aOpcApplication;
}

TzovSvgListPanels *listSvgPanels()
{
    return state().svgPanels ? state().svgPanels.data() : svgPanelList();
}

TzovOrsanListPanels *listOrsanPanels()
{
    return state().orsanPanels ? state().orsanPanels.data() : orsanPanelList();
}

void setListSvgPanels(TzovSvgListPanels *aList)
{
    state().svgPanels = aList;
}

void setListOrsanPanels(TzovOrsanListPanels *aList)
{
    state().orsanPanels = aList;
}

QApplication *userScreen()
{
    return state().userScreen;
}

void setUserScreen(QApplication *aScreen)
{
    state().userScreen = aScreen;
}

QList<QWidget *> screenForms()
{
    QList<QWidget *> forms;
    // The screen object is only checked here; the walk itself starts from all top-level widgets.
    if (!userScreen())
        return forms;
    // The generic lambda receives itself as a parameter in order to recurse, because a lambda
    // cannot name itself.
    const auto walk = [&forms](const auto &self, QWidget *aWidget) -> void {
        // A matched form's children are still walked, so forms nested inside it are listed after
        // it.
        if (CheckParentClass(aWidget, "TForm"))
            forms.append(aWidget);
        for (QWidget *child : aWidget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            self(self, child);
    };
    // Windows with a parent are reached through it.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (!top->parentWidget())
            walk(walk, top);
    return forms;
}

QWidget *applicationWindow()
{
    return state().applicationWindow.data();
}

void setApplicationWindow(QWidget *aWindow)
{
    state().applicationWindow = aWindow;
}

QWidget *dialogOwner(QWidget *aFrom)
{
    // A hidden window would give the dialog an owner that cannot be seen, so in that case the
    // search moves on.
    if (aFrom && aFrom->window()->isVisible())
        return aFrom->window();
    if (QWidget *active = classlib::dialogOwner(nullptr))
        return active;
    return applicationWindow();
}

TApplicationEvents *applicationEvents()
{
    return state().applicationEvents.data();
}

void setApplicationEvents(TApplicationEvents *aEvents)
{
    // The old object's hook is cleared so that it stops calling into the library; setting the same
    // object again skips this and simply reinstalls the hook.
    if (TApplicationEvents *old = state().applicationEvents.data(); old && old != aEvents)
        old->OnIdle = nullptr;
    state().applicationEvents = aEvents;
    if (aEvents)
        aEvents->OnIdle = [](QObject *, bool &done) {
            // The editor is looked up on every idle pass, so the hook stays correct after the
            // editor is freed or replaced; without an editor, done is left untouched.
            if (TfrmOpcDesign *form = opcDesignForm())
                form->ApplicationOnIdle(done);
        };
}

TfrmOpcDesign *opcDesignForm()
{
    return state().opcDesign.data();
}

void setOpcDesignForm(TfrmOpcDesign *aForm)
{
    state().opcDesign = aForm;
}

void closeOpcDesignForm()
{
    TfrmOpcDesign *form = state().opcDesign.data();
    // The pointer is cleared before the delete, so code that runs during destruction already sees
    // no editor.
    state().opcDesign = nullptr;
    delete form;
}

void refreshDesignComponents()
{
    if (TfrmOpcDesign *form = opcDesignForm())
        form->RefreshDesignComponents();
}

void initializeLibrary()
{
    qCDebug(lcDesigner) << "designer library started";
}

void finalizeLibrary()
{
    // The editor first: its tree still holds observers on the host's panels.
    closeOpcDesignForm();
    // The shared rule editors are freed only after the binding editor that uses them.
    freeSharedRuleEditors();
    if (TApplicationEvents *events = state().applicationEvents.data())
        events->OnIdle = nullptr;
    // Last step: after it, every getter falls back to its default.
    classlib::services().dropState<LibraryState>();
    qCDebug(lcDesigner) << "designer library finished";
}

} // namespace designer
