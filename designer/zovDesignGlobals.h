#pragma once
// What the designer library keeps between calls of its exports. The subsystems it uses are
// shared with the host (one application object, one pair of panel lists in the services
// object), so the "library's own" values are the services object's and the host's are
// references handed in through the setter exports; teardown drops the references, which
// puts the library's own back. Every export runs on the host's GUI thread.

#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>

Q_DECLARE_LOGGING_CATEGORY(lcDesigner)

class QApplication;
class TApplicationEvents;
class TzovOpcApplication;
class TzovOrsanListPanels;
class TzovSvgListPanels;
class TfrmOpcDesign;

namespace designer {

// The host's binding application object as the last export that takes one passed it; the
// process's registered one before that.
TzovOpcApplication *opcApplication();
void setOpcApplication(TzovOpcApplication *aOpcApplication);

// The host's panel lists after SetListSvgPanels / SetListOrsanPanels (while they live), else
// the services object's.
TzovSvgListPanels *listSvgPanels();
TzovOrsanListPanels *listOrsanPanels();
void setListSvgPanels(TzovSvgListPanels *aList);
void setListOrsanPanels(TzovOrsanListPanels *aList);

// The host's screen object (it lists the host's windows); null until SetUserScreen.
QApplication *userScreen();
void setUserScreen(QApplication *aScreen);

// The host's windows, wherever they are shown: every form under the screen's windows, in
// the order of the widget tree, a form inside another one (a designed window in the editor's
// tab page) included. Empty without the screen object.
QList<QWidget *> screenForms();

// The host's application window: the owner of the library's top-level windows; may be null.
QWidget *applicationWindow();
void setApplicationWindow(QWidget *aWindow);

// The parent of a modal dialog opened from aFrom: aFrom's window while it is shown, else the
// window the keyboard is in (a host calling an export), else the application window. The
// dialog is kept above that window and, run through classlib::execDialog, gives it the
// keyboard back when it closes.
QWidget *dialogOwner(QWidget *aFrom);

// The host's application events (owned by the host); the library's idle handler hangs on it.
TApplicationEvents *applicationEvents();
void setApplicationEvents(TApplicationEvents *aEvents);

// The one binding editor; null when there is none. Held weakly: the editor may be closed
// and freed by the engineer at any time.
TfrmOpcDesign *opcDesignForm();
void setOpcDesignForm(TfrmOpcDesign *aForm);
// Frees the binding editor, if any.
void closeOpcDesignForm();

// Start (after loading) and teardown (before the host lets the library go): teardown closes
// the editor first, so that no panel keeps an observer pointing into a freed editor, then
// unhooks the idle handler and drops every reference to the host's objects.
void initializeLibrary();
void finalizeLibrary();

} // namespace designer

namespace designer {
// The open binding editor rebuilds its component tree; nothing without one.
void refreshDesignComponents();
} // namespace designer
