#pragma once
// The editor's actions, with the captions, hints and shortcuts the editor shows, their
// enabling from the state of the project, the menus, the tool bar and the design surface's
// popup, and the handlers that belong to no other owner: the view ("Поверх всех окон", the
// layout of the docks), the binding designer ("Динамические свойства", "OPC псевдонимы...")
// and the inspector's edits.

#include <QKeySequence>
#include <QObject>

#include <memory>

class QAction;
class QDockWidget;
class QMenu;
class QToolBar;
class TFormConfig;
class TzovOpcDesignLibrary;

class EditorActions : public QObject {
    Q_OBJECT
public:
    // Makes the actions (on the main window, so that their shortcuts work wherever the focus
    // is in it) and connects them to their owners' commands.
    explicit EditorActions(TFormConfig *config);
    ~EditorActions() override;

    // The menus, the tool bar and the popup, once the docks and the structure exist.
    void createMenus();
    // Enabling of every action, from the current state (the update handlers in one place).
    void updateActions();
    // The actions of an open project, or of none.
    void EnableProjectActions(bool open);
    // Ctrl+Z, Ctrl+Y or Ctrl+Shift+Z in the designer's window the designer did not take: the
    // editor's undo or redo. True when the key was taken.
    bool designerUndoKey(QObject *watched, QEvent *event);
    // Whether a key press may run the action: the editor's own actions always; the menu's
    // object commands (cut, copy, paste, duplicate, delete) not while the inspector or the
    // palette has the focus or the binding designer is the active window.
    bool shortcutAllowed(const QAction *action) const;
    // A dock closed by its own button unchecks its action.
    void dockToggled(QDockWidget *dock, QAction *action);

    void toFront();
    void saveLayout();
    void loadLayout();
    void reloadSvg();
    // "Динамические свойства": the binding designer on the selected node, or closed.
    void editBindings();
    void editOpcAliases();
    // After an edit in the inspector: the selection frame follows, a window typed main
    // becomes the main window, the project is modified.
    void inspectorEdited(QObject *object, const QString &path);
    // The binding designer's library, made on first use (loaded by its first call).
    TzovOpcDesignLibrary *designLibrary();
    // The library when it has been made, else nullptr (never loads it).
    TzovOpcDesignLibrary *loadedDesignLibrary() const { return m_designLibrary.get(); }
    // The binding designer changed the project.
    void designerChanged();
    // The binding designer shown on target (a window or the application object); false when
    // it could not open.
    bool designOn(QWidget *target);

    QMenu *recentMenu() const { return m_recentMenu; }
    QMenu *popupMenu() const { return m_popup; }

    QAction *actionNewComponent, *actionProperties, *actionOpc, *actionSave, *actionExit, *actionToFront,
        *actionStructure, *actionRun, *actionStop, *actionClear, *actionPalette, *actionOpen, *actionSaveAs,
        *actionClose, *actionCreate, *actionMakeMain, *actionNewForm, *actionOptions, *actionSaveLayout,
        *actionLoadLayout, *actionReloadSvg, *actionEditSvg, *actionRename, *actionHelp, *actionOpcAliasesEdit,
        *actionShowSettingsDialog, *actionAbout, *actionUndo, *actionRedo;

private:
    QAction *makeAction(const QString &caption, const QString &hint, const QKeySequence &shortcut = {});

    TFormConfig *m_config;
    QToolBar *m_toolBar = nullptr;
    QMenu *m_recentMenu = nullptr;
    QMenu *m_popup = nullptr;
    std::unique_ptr<TzovOpcDesignLibrary> m_designLibrary;
};
