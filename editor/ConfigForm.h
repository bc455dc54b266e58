#pragma once
// TFormConfig: the project editor's main window (Config mode). It owns the project's life
// cycle (create, open, save, close, the modified mark and the recent-project menu), the
// one selection of the design surface and the commands that make, place, name, copy and
// delete windows and components. The pages, palette, inspector and structure windows are
// its docks and central widget; they call back into it.
//
// Every prompt that may discard edits goes through confirmSaveModified(): "Yes" followed by
// a save that did not complete keeps the project open, whatever asked (close, exit, open,
// create).

#include "InkscapeSession.h"
#include "ProjectLock.h"
#include "SessionView.h"

#include "shell/NeighbourServices.h"
#include "shell/ProjectWindow.h"
#include "shell/VeskApplication.h"

#include <QEvent>

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QStringList>

#include <memory>

class ControlSet;
class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QToolBar;
class TDlgSettings;
class TFormInspector;
class TFormPages;
class TFormPalette;
class TFormStructure;
class TSettingsControl;
class TestRunner;
class TzovSvgPanel;
class TzovOpcApplication;
class TzovOpcDesignLibrary;

class TFormConfig : public QMainWindow, public ProjectWindowEditor, public EditorHost, public InkscapeHost {
    Q_OBJECT
public:
    static const QString Title;           // "Конструктор ВЕСКа"
    static const QString NoProjectStatus; // "Ни один проект не открыт"

    explicit TFormConfig(QWidget *parent = nullptr);
    ~TFormConfig() override;

    // Creates the pages, inspector, palette and structure windows in this order; the last
    // one opens the most recent project (OpenLastProject) unless told not to (tests).
    void createEditorForms(bool openLastProject = true);

    // ---- life cycle ----
    void SetModified(bool value);
    void SetStatusText(const QString &text);
    QString statusText() const;
    void SetProjectFile(const QString &path);
    void EnableProjectActions(bool open);
    void OpenLastProject();
    void CloseProject();
    // Asks to save a modified open project. True when the caller may go on: no question,
    // "No", or "Yes" with a completed save. caption names the activity ("Выход", "Открыть").
    bool confirmSaveModified(const QString &caption);
    // The recent-project menu's entries (captions); "нет" disabled when none.
    void rebuildRecentMenu();
    void openRecent(const QString &path);

    // ---- open and save ----
    void OpenProject(const QString &path);
    bool LoadProjectWindows(bool *reported);
    void ReadRunKey();
    bool WriteProjectFile(QString *error);
    // The save; true when every file was written and the modified mark was cleared.
    bool SaveProject();
    // Save As; false when cancelled or when the save did not complete.
    bool SaveProjectAs();
    // Where the project dialogs start: the project's folder, else the most recent one's.
    QString dialogFolder() const;
    // The project was opened while another editor held its folder: it is shown and may be
    // edited, but never saved there.
    bool readOnly() const { return m_readOnly; }
    // The lock this editor holds on its project's folder, and what it knows of the files.
    const ProjectLock &projectLock() const { return m_session->lock(); }
    ProjectFileStamps &fileStamps() { return m_session->stamps(); }
    // The open project's documents, their undo stack and save; the editor's views over it.
    ProjectSession *session() const { return m_session; }
    SessionView *sessionView() const { return m_view; }

    // ---- design surface ----
    void SelectObject(QObject *object, QObject *source = nullptr);
    static TFormSvg *WindowOf(QObject *object);
    // Windows and panels hold components; the application object and leaves do not.
    static bool isContainer(QObject *object);
    // The active tab's window, or nullptr.
    TFormSvg *activeWindow() const;
    // What a mouse event at a global point on `target` (the widget under the cursor) hits.
    QWidget *HitTest(QWidget *target, const QPoint &globalPos) const;
    static QWidget *ControlAtPoint(QWidget *control, QWidget *target, QPoint pos);
    // The filter body for one mouse event given as the design surface sees it; exposed so
    // that tests drive the surface without a window system's pointer.
    void surfaceMouse(QEvent::Type type, Qt::MouseButton button, QWidget *target, const QPoint &globalPos, bool ctrl);
    // Gives the keyboard to the page that holds the window; false when it lies on none.
    bool focusSurface(TFormSvg *window);
    // Keeps focus, keys, clicks and context menus from the components on the surface; true
    // when the event was taken.
    bool surfaceInput(QWidget *receiver, QEvent *event);

    // ---- component commands ----
    int MaxTagOfClass(QObject *component) const;
    void AssignUniqueName(QObject *component, int first);
    bool IsNameUnique(QObject *component, const QString &name) const;
    QObject *CreateComponentByClassName(const QString &className);
    QObject *CreatePaletteComponent();
    void PlaceComponent(QObject *target, QObject *component);
    void InsertComponentTree(QObject *owner, QObject *component);
    void AttachWindowToPage(TFormSvg *window);
    void BindDragHandlers(TFormSvg *window);
    TFormSvg *NewWindow();
    void NewComponentFromDialog();
    // A palette item dropped on `sender` at (x, y) in the sender's coordinates.
    QObject *ComponentDragDrop(QWidget *sender, int x, int y);
    bool DeleteSelected();
    void RenameSelected(const QString &newName);
    void CopySelected();
    bool PasteFromClipboard(QObject *rememberedParent);
    void ShowObject(QObject *object);
    void SelectWindowByName(const QString &name);
    void MakeMain(TFormSvg *target);
    void ChangeTypePnl(int type);
    void ReplaceEditBox(QObject *control, int editType);

    // ---- state ----
    QString ProjectFileName;
    bool Modified = false;
    QPointer<TVeskApplication> ApplicationObject;
    QByteArray RunKey;
    QList<QPointer<TFormSvg>> WindowList;
    QPointer<QWidget> DesignForm;
    QStringList DesignClassNames;
    QPoint LastMousePos;
    QPointer<QWidget> DraggedControl;
    QPointer<QWidget> RightClickedControl;
    int DragMode = 0;
    // The drag under way moved or resized its control: one step when the button is let go.
    bool DragChanged = false;
    int SelectionEnabled = 1;
    bool ProjectOpen = false;
    TDlgSettings *SettingsDlg = nullptr;
    TSettingsControl *SettingsStore = nullptr;
    QPointer<QObject> SelectedObject;
    QPointer<QObject> CreatedComponent;
    std::unique_ptr<ControlSet> ClassRegistry;

    QList<TFormSvg *> windows() const;

    TFormPages *pages() const { return m_pages; }
    TFormPalette *paletteForm() const { return m_palette; }
    TFormStructure *structure() const { return m_structure; }
    TFormInspector *inspector() const { return m_inspector; }
    QDockWidget *paletteDock() const { return m_paletteDock; }
    QDockWidget *structureDock() const { return m_structureDock; }
    QDockWidget *inspectorDock() const { return m_inspectorDock; }
    QMenu *recentMenu() const { return m_recentMenu; }
    QMenu *popupMenu() const { return m_popup; }

    // Actions (captions, hints and shortcuts as the editor shows them).
    QAction *actionNewComponent, *actionProperties, *actionOpc, *actionSave, *actionExit, *actionToFront,
        *actionStructure, *actionRun, *actionStop, *actionClear, *actionPalette, *actionOpen, *actionSaveAs,
        *actionClose, *actionCreate, *actionMakeMain, *actionNewForm, *actionOptions, *actionSaveLayout,
        *actionLoadLayout, *actionReloadSvg, *actionEditSvg, *actionRename, *actionHelp, *actionOpcAliasesEdit,
        *actionShowSettingsDialog, *actionAbout, *actionUndo, *actionRedo;

    // Handlers.
    void actionCreateExecute();
    void actionCloseExecute();
    void actionOpenExecute();
    void actionClearExecute(bool byUser);
    void actionToFrontExecute();
    void actionSaveLayoutExecute();
    void actionLoadLayoutExecute();
    void actionOptionsExecute();
    // The options dialog's OK: takes the text as run key; the mark is set only on a change.
    void applyRunKey(const QString &text);
    void actionRenameExecute();
    void actionOpcExecute();
    // After an edit in the inspector: the selection frame follows, a window typed main
    // becomes the main window, the project is modified.
    void inspectorEdited(QObject *object, const QString &path);
    // The binding designer's library, made on first use (loaded by its first call).
    TzovOpcDesignLibrary *designLibrary();
    void actionOpcAliasesEditExecute();
    // The binding designer changed the project.
    void designerChanged();
    void actionShowSettingsDialogExecute();
    void actionReloadSvgExecute();
    // Enabling of every action, from the current state (the update handlers in one place).
    void updateActions();
    // Whether a key press may run the action: the editor's own actions always; the menu's
    // object commands (copy, paste, duplicate, delete) not while the inspector or the
    // palette has the focus or the binding designer is the active window.
    bool shortcutAllowed(const QAction *action) const;

    // ---- test run ----
    // The child of the run, watched while it runs.
    TestRunner *testRun() const { return m_testRun; }
    // True when a child was started.
    bool actionRunExecute();
    void actionStopExecute();
    bool testRunActive() const;
    QStringList runArguments() const;
    // Ends a still-running child (the editor's exit).
    void endTestRun();

    // ---- SVG editing in Inkscape ----
    InkscapeSession *inkscape() const { return m_inkscape; }
    QAction *actionExitInkscape = nullptr;
    QString NewSvgFile();
    void EditSvgInInkscape(const QString &fileName);
    void actionEditSvgExecute();
    // Asks Inkscape to close (it may still ask about unsaved work).
    void CloseInkscape();
    bool inkscapeRunning() const;
    // ---- InkscapeHost ----
    QWidget *inkscapeParent() override;
    QRect inkscapeArea() const override;
    void inkscapeEditing(bool editing) override;
    void inkscapePagesEnabled(bool enabled) override;
    void inkscapeFileMade(TzovSvgPanel *panel, const QString &file) override;
    QString inkscapeCaption() const override;

    // ---- ProjectWindowEditor ----
    void markMainWindow(TFormSvg *window, bool value) override;
    void selectObject(QObject *object) override { SelectObject(object); }
    void setModified(bool value) override { SetModified(value); }
    // ---- EditorHost ----
    ControlSet *controlSet() override { return ClassRegistry.get(); }
    EditorPalette *palette() override;
    EditorImageList *structureImages() override;
    void replaceEditBox(QObject *field, int editType) override { ReplaceEditBox(field, editType); }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class SessionView;
    void createActions();
    void createMenus();
    void createTestRun();
    void createInkscape();
    QAction *makeAction(const QString &caption, const QString &hint, const QKeySequence &shortcut = {});
    void dockToggled(QDockWidget *dock, QAction *action);
    void removeComponentLinks(TFormSvg *window, QObject *component);
    void addTreeNodes(QObject *parent, QObject *component);

    TFormPages *m_pages = nullptr;
    TFormInspector *m_inspector = nullptr;
    TFormPalette *m_palette = nullptr;
    TFormStructure *m_structure = nullptr;
    QDockWidget *m_paletteDock = nullptr;
    QDockWidget *m_structureDock = nullptr;
    QDockWidget *m_inspectorDock = nullptr;
    QToolBar *m_toolBar = nullptr;
    QLabel *m_status = nullptr;
    QMenu *m_recentMenu = nullptr;
    QMenu *m_popup = nullptr;
    // The window whose selection frame is shown.
    QPointer<TFormSvg> m_framedWindow;
    std::unique_ptr<TzovOpcDesignLibrary> m_designLibrary;
    // The binding application object the shared units made before the editor; the editor
    // loads and saves its files and hands it to the designer.
    QPointer<TzovOpcApplication> m_opcApplication;
    TestRunner *m_testRun = nullptr;
    InkscapeSession *m_inkscape = nullptr;
    bool m_exiting = false;
    // Takes the lock of the folder of path; when another editor holds it, asks whether to
    // open read-only (caption names the activity). False: the engineer chose not to open.
    bool lockProjectFolder(const QString &path, const QString &caption);
    ProjectSession *m_session = nullptr;
    SessionView *m_view = nullptr;
    bool m_readOnly = false;
    // The program's title before the editor gave its own to every box.
    QString m_previousTitle;
};

// The editor's main window; nullptr in Work mode.
TFormConfig *FormConfig();
