#pragma once
// TFormConfig: the project editor's main window (Config mode), a window over the project's
// session. The session (ProjectSession, seen through SessionView) owns the documents, their
// undo stack and save; the window holds the views over it (the pages, palette, inspector and
// structure docks) and the parts that act on it, each its own owner:
//   ProjectController  the life cycle: create, open, save, close, the prompts and dialogs;
//   DesignSurface      the one selection and the mouse on the project windows;
//   ComponentCommands  the commands on windows and components, each one step of the session;
//   EditorActions      the actions, menus and their enabling;
//   EditorTestRun, InkscapeEditor  the test run and the SVG pictures drawn in Inkscape.

#include "ProjectLock.h"
#include "SessionView.h"

#include "shell/NeighbourServices.h"
#include "shell/ProjectWindow.h"
#include "shell/VeskApplication.h"

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QStringList>

#include <memory>

class ComponentCommands;
class ControlSet;
class EditorActions;
class ProjectController;
class DesignSurface;
class EditorTestRun;
class InkscapeEditor;
class QDockWidget;
class QLabel;
class TFormInspector;
class TFormPages;
class TFormPalette;
class TFormStructure;
class TzovSvgPanel;
class TzovOpcApplication;

class TFormConfig : public QMainWindow, public ProjectWindowEditor, public EditorHost {
    Q_OBJECT
public:
    static const QString Title;           // "Конструктор ВЕСКа"
    static const QString NoProjectStatus; // "Ни один проект не открыт"

    explicit TFormConfig(QWidget *parent = nullptr);
    ~TFormConfig() override;

    // Creates the pages, inspector, palette and structure windows in this order; the last
    // one opens the most recent project (OpenLastProject) unless told not to (tests).
    void createEditorForms(bool openLastProject = true);

    // ---- the project ----
    // Its life cycle, open and save, and the prompts and dialogs they need.
    ProjectController *project() const { return m_project; }
    void SetStatusText(const QString &text);
    QString statusText() const;
    // The open project's documents, their undo stack and save; the editor's views over it.
    ProjectSession *session() const { return m_session; }
    SessionView *sessionView() const { return m_view; }

    // ---- design surface ----
    // The one selection and the mouse on the project windows.
    DesignSurface *surface() const { return m_surface; }

    // ---- component commands ----
    ComponentCommands *commands() const { return m_commands; }

    // ---- the live project ----
    // The application object and the windows as the views show them (SessionView reads them
    // back from the session's texts on undo and redo), the open binding designer and the
    // classes it designs, and the component classes the palette and the inspector know.
    QPointer<TVeskApplication> ApplicationObject;
    QList<QPointer<TFormSvg>> WindowList;
    QPointer<QWidget> DesignForm;
    // The window (or the application object) the designer shows: with nothing selected in
    // the editor it is still the designer's.
    QPointer<QWidget> DesignedWindow;
    QStringList DesignClassNames;
    std::unique_ptr<ControlSet> ClassRegistry;

    QList<TFormSvg *> windows() const;

    TFormPages *pages() const { return m_pages; }
    TFormPalette *paletteForm() const { return m_palette; }
    TFormStructure *structure() const { return m_structure; }
    TFormInspector *inspector() const { return m_inspector; }
    QDockWidget *paletteDock() const { return m_paletteDock; }
    QDockWidget *structureDock() const { return m_structureDock; }
    QDockWidget *inspectorDock() const { return m_inspectorDock; }

    // The actions, their menus and enabling, and the handlers no other part owns.
    EditorActions *actions() const { return m_actions; }

    // ---- the test run and Inkscape ----
    EditorTestRun *testRun() const { return m_testRun; }
    InkscapeEditor *inkscape() const { return m_inkscape; }

    // ---- ProjectWindowEditor ----
    void markMainWindow(TFormSvg *window, bool value) override;
    void selectObject(QObject *object) override;
    void setModified(bool value) override;
    // ---- EditorHost ----
    ControlSet *controlSet() override { return ClassRegistry.get(); }
    EditorPalette *palette() override;
    EditorImageList *structureImages() override;
    void replaceEditBox(QObject *field, int editType) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class SessionView;
    // The owners of the editor's parts reach the binding core and the designer it holds.
    friend class ComponentCommands;
    friend class DesignSurface;
    friend class ProjectController;
    friend class EditorActions;

    TFormPages *m_pages = nullptr;
    TFormInspector *m_inspector = nullptr;
    TFormPalette *m_palette = nullptr;
    TFormStructure *m_structure = nullptr;
    QDockWidget *m_paletteDock = nullptr;
    QDockWidget *m_structureDock = nullptr;
    QDockWidget *m_inspectorDock = nullptr;
    QLabel *m_status = nullptr;
    // The binding application object the shared units made before the editor; the editor
    // loads and saves its files and hands it to the designer.
    QPointer<TzovOpcApplication> m_opcApplication;
    ProjectController *m_project = nullptr;
    EditorActions *m_actions = nullptr;
    DesignSurface *m_surface = nullptr;
    ComponentCommands *m_commands = nullptr;
    EditorTestRun *m_testRun = nullptr;
    InkscapeEditor *m_inkscape = nullptr;
    bool m_exiting = false;
    ProjectSession *m_session = nullptr;
    SessionView *m_view = nullptr;
    // The program's title before the editor gave its own to every box.
    QString m_previousTitle;
};

// The editor's main window; nullptr in Work mode.
TFormConfig *FormConfig();
