#pragma once
// TFormMain: the hidden host of Work mode. Made by the entry after the control form and the
// loading window, it loads the whole project in its constructor (the OPC core and its
// aliases, plug-ins, the application object, the single-instance lock, the windows embedded
// in the control form and bound, the archive storage), shows the result and announces it,
// then follows logons and the default alias, and runs the one exit sequence of Work mode.
//
// The binding application object is reached through WorkModeCore, so the host can be driven
// by a stand-in in tests; workModeCore() (WorkHostCore.h) is the program's.

#include "ControlForm.h"
#include "LoadingWindow.h"
#include "ProjectWindow.h"
#include "VeskApplication.h"
#include "platform/classlib/Services.h"

#include "platform/classlib/Controls.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

class TButton;
class TLabel;
class TzovOpcAlias;
class TzovOpcServer;
class TXMLListOfForms;

namespace ulvsystem {
class InstanceLock;
}

// What the host needs of the binding application object.
class WorkModeCore {
public:
    virtual ~WorkModeCore() = default;
    // The project's "Dynamic" folder becomes the core's project folder; the core is stopped
    // and started again with its application file loaded. Aliases are not connected yet.
    virtual void restart(const QString &dynamicDir) = 0;
    // The project's aliases, in list order.
    virtual QList<TzovOpcAlias *> aliases() const = 0;
    // Hands a loaded window to the core, which binds it at once.
    virtual void addWindow(QWidget *window) = 0;
    // The SVG files of the windows about to be loaded, in order: the core may read their
    // bindings on worker threads meanwhile. Whatever no window took is dropped by
    // dropPrefetchedBindings once all are loaded.
    virtual void prefetchBindings(const QStringList &svgFullFileNames) { Q_UNUSED(svgFullFileNames); }
    virtual void dropPrefetchedBindings() {}
    // The users object's logon event (every logon and logoff); an empty handler unhooks.
    virtual void setLogonHandler(std::function<void()> handler) = 0;
    virtual bool userLogged() const = 0;
    virtual void logoff() = 0;
    virtual void stop() = 0;
};

// Parts of the journals subsystem the host places; none until that subsystem installs them.
struct WorkHostJournalHooks {
    // The frame at the bottom of every tpEquipment window, made with the window as owner.
    std::function<QWidget *(QWidget *window)> createEquipmentFrame;
    // The archive window, made with the control form as owner, given the project's storage.
    std::function<QWidget *(QWidget *controlForm, QObject *storage)> createArchiveWindow;
};
// Registered with the services object: services().setHooks(WorkHostJournalHooks{...}).

class TFormMain : public TForm, public WorkModeHost {
    Q_OBJECT
public:
    // How the load ended.
    enum class LoadOutcome { Loaded, Failed, AlreadyRunning };

    // Loads the project (see the class comment). The control form is FormControl2; the
    // loading window may be null. The core is not owned.
    TFormMain(QObject *owner, WorkModeCore *core, TfrmLoading *loading);
    ~TFormMain() override;

    LoadOutcome loadOutcome() const { return m_outcome; }
    // The items named as taking posters ("Posters.txt" in the project folder), read once per
    // start; empty: every bound element takes posters.
    const QStringList &posterItems() const { return m_posterItems; }
    // The load or the exit asked the program to end, and with which code.
    bool terminateRequested() const { return m_terminate; }
    int exitCode() const { return m_exitCode; }
    bool exitSequenceDone() const { return m_exitDone; }

    // --- WorkModeHost ---
    QList<TFormSvg *> loadedWindows() const override;
    // Queued: the close handlers that call it run inside windows the exit frees.
    void exitApplication() override;
    // A termination signal's exit: the menus and modal dialogs up are closed as cancelled and
    // the exit sequence runs once their callers have returned, outside their loops.
    void exitOnSignal();
    TFormSvg *mainWindow() const override { return GetMainWindow(); }
    int countOtherMainWindows(const TFormSvg *except) const override { return CountOtherMainWindows(except); }
    TFormSvg *findOwnerWindow(QObject *component) const override { return FindOwnerWindow(component); }

    bool StartOpc();
    void AssignArchiveStorage();
    void OnUserLogon();
    void zovOpcServerNotify(TzovOpcServer *alias);
    Q_INVOKABLE void Button1Click();
    // The exit sequence, at once. Runs once; later calls do nothing.
    void ExitApplication();
    int CountOtherMainWindows(const TFormSvg *window) const;
    int CountVisibleMainWindows() const;
    TFormSvg *GetMainWindow() const { return m_mainWindow; }
    static TFormSvg *FindOwnerWindow(QObject *component);

    TVeskApplication *applicationObject() const { return m_application; }
    TFormControl *controlForm() const { return m_controlForm; }

    TLabel *Label1 = nullptr;
    TButton *Button1 = nullptr;

    // The fixed texts.
    static inline const QString Title = QStringLiteral("ВЕСК");
    // The application's title becomes Title (step 1 of the load; the entry sets it first).
    static void setApplicationTitle();
    static inline const QString NoWindowsCaption = QStringLiteral("ВЕСК не содержит ни одного окна");

private:
    void LoadProject();
    void loadWindow(int index, const QString &formName);
    // Reads the poster list; what cannot be read or is no item name is told, naming the file.
    void readPosterItems();
    // Logs the lines of the poster list whose item no scheme of the project shows.
    void reportPosterItemsShownNowhere();
    // Step 21 of the load: the windows marked AutoStart, then the main window on top.
    void showStartWindows();
    // Ends the program: the exit sequence unless asked not to, then the request to quit.
    void terminate(int code, bool runExitSequence);
    // A termination signal came during the load: its remaining steps are skipped, no further
    // window is made or shown, and the entry ends the start through the exit sequence.
    bool loadCancelled();

    WorkModeCore *m_core;
    QPointer<TfrmLoading> m_loading;
    QPointer<TFormSvg> m_mainWindow;
    QPointer<TVeskApplication> m_application;
    QList<QPointer<TFormSvg>> m_windows;
    QStringList m_posterItems;
    QList<int> m_posterItemLines; // the line of the list each item stands on
    QPointer<TFormControl> m_controlForm;
    std::unique_ptr<ulvsystem::InstanceLock> m_instanceLock;
    LoadOutcome m_outcome = LoadOutcome::Failed;
    bool m_terminate = false;
    int m_exitCode = 0;
    bool m_exitQueued = false;
    bool m_exitRunning = false;
    bool m_exitDone = false;
    bool m_loadCancelled = false;
};

// Switches posters synchronisation of every SVG panel the component owns directly.
void EnablePostersSync(QObject *component, bool enable);

// The host of the running workstation; null before it is made and after it is freed.
inline constexpr classlib::ServiceRef<TFormMain> FormMain{};
