// The editor's actions: their captions, hints, shortcuts and enabling, the menus, the tool
// bar and the design surface's popup that show them, and the handlers that belong to no other
// owner (the view, the layout of the docks, the binding designer).

#include "EditorActions.h"

#include "ComponentCommands.h"
#include "ConfigForm.h"
#include "DesignSurface.h"
#include "InkscapeEditor.h"
#include "PagesForm.h"
#include "PaletteForm.h"
#include "ProjectController.h"
#include "PropertiesForm.h"
#include "StructureForm.h"
#include "TestRun.h"

#include "shell/AboutWindow.h"
#include "shell/ProjectPaths.h"
#include "shell/ShellHelpers.h"
#include "shell/VeskApplication.h"

#include "components/svgpanel/zovSvg.h"
#include "opccore/live/zovOpcApplication.h"
#include "opccore/live/zovOpcDesigner.h"
#include "opccore/model/zovOpcTypesObjs.h"
#include "platform/classlib/SettingsStore.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/WidgetUiServices.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDockWidget>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScopeGuard>
#include <QStyle>
#include <QToolBar>
#include <QUndoStack>
#include <QUrl>
#include <QWindow>

using namespace classlib;

namespace {
// Name of the value under ProjectNames::SavedViewKey that holds the dock layout; saveLayout writes
// it and loadLayout reads it, so both must use this one name.
const QString kLayoutValue = QStringLiteral("DockLayout");
} // namespace

// Defaulted here, where the design library's type is complete through its include, as
// std::unique_ptr needs in order to delete it.
EditorActions::~EditorActions() = default;

// Every action is parented to the main window, which owns and deletes it, and is added to it, so
// its shortcut fires while the window is active even when no visible menu holds it. An empty hint
// leaves the status tip and tool tip unset, and an empty sequence sets no shortcut.
QAction *EditorActions::makeAction(const QString &caption, const QString &hint, const QKeySequence &shortcut)
{
    auto *a = new QAction(caption, m_config);
    if (!hint.isEmpty()) {
        a->setStatusTip(hint);
        a->setToolTip(hint);
    }
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    m_config->addAction(a);
    return a;
}

// Only creates and wires the actions; createMenus places them later. The session and its undo
// stack must already exist, because they are read here.
EditorActions::EditorActions(TFormConfig *config) : QObject(config), m_config(config)
{
    using QKS = QKeySequence;
    actionNewComponent = makeAction(QStringLiteral("Добавить компонент..."), QStringLiteral("Добавить компонент"),
                                    QKS(Qt::CTRL | Qt::Key_E));
    actionProperties = makeAction(QStringLiteral("Статические свойства"), QStringLiteral("Статические свойства"),
                                  QKS(Qt::SHIFT | Qt::Key_F4));
    actionOpc = makeAction(QStringLiteral("Динамические свойства"), QStringLiteral("Динамические свойства"),
                           QKS(Qt::SHIFT | Qt::Key_F3));
    actionSave =
        makeAction(QStringLiteral("Сохранить проект"), QStringLiteral("Сохранить проект"), QKS(Qt::CTRL | Qt::Key_S));
    actionExit = makeAction(QStringLiteral("Выход"), QStringLiteral("Выход"), QKS(Qt::CTRL | Qt::Key_Q));
    actionToFront =
        makeAction(QStringLiteral("Поверх всех окон"), QStringLiteral("Поверх всех окон"), QKS(Qt::SHIFT | Qt::Key_F1));
    actionStructure =
        makeAction(QStringLiteral("Структура"), QStringLiteral("Структура приложения"), QKS(Qt::SHIFT | Qt::Key_F2));
    actionRun = makeAction(QStringLiteral("Запустить"), QStringLiteral("Запустить приложение"), QKS(Qt::Key_F9));
    actionStop = makeAction(QStringLiteral("Остановить"), QStringLiteral("Остановить приложение"), QKS(Qt::Key_F10));
    actionClear = makeAction(QStringLiteral("Очистить"), QStringLiteral("Очистить конфигурацию"),
                             QKS(Qt::CTRL | Qt::ALT | Qt::Key_C));
    // The palette has no shortcut; it is a check mark that EnableProjectActions sets from whether
    // a project is open.
    actionPalette = makeAction(QStringLiteral("Палитра"), QStringLiteral("Палитра"));
    actionOpen =
        makeAction(QStringLiteral("Открыть проект..."), QStringLiteral("Открыть проект"), QKS(Qt::CTRL | Qt::Key_O));
    actionSaveAs = makeAction(QStringLiteral("Сохранить проект как..."), QStringLiteral("Сохранить проект как"));
    actionClose = makeAction(QStringLiteral("Закрыть проект"), QStringLiteral("Закрыть проект"));
    actionCreate =
        makeAction(QStringLiteral("Создать проект"), QStringLiteral("Создать проект"), QKS(Qt::CTRL | Qt::Key_N));
    actionMakeMain = makeAction(QStringLiteral("Сделать окно главным"), QStringLiteral("Сделать окно главным"));
    actionNewForm =
        makeAction(QStringLiteral("Добавить окно"), QStringLiteral("Новое окно"), QKS(Qt::CTRL | Qt::Key_W));
    actionOptions = makeAction(QStringLiteral("Параметры..."), QStringLiteral("Параметры запуска"));
    actionSaveLayout =
        makeAction(QStringLiteral("Сохранить текущее расположение"), QStringLiteral("Сохранить текущее расположение"));
    actionLoadLayout = makeAction(QStringLiteral("Загрузить сохраненное расположение"),
                                  QStringLiteral("Загрузить сохраненное расположение"));
    // These two have no tips; they appear only in the design surface's popup, and updateActions
    // decides whether they are shown.
    actionReloadSvg = makeAction(QStringLiteral("Обновить содержимое"), QString());
    actionEditSvg = makeAction(QStringLiteral("Редактировать мнемосхему"), QString());
    actionRename = makeAction(QStringLiteral("Переименовать объект..."), QStringLiteral("Переименовать объект"));
    actionHelp = makeAction(QStringLiteral("Помощь по программе"), QStringLiteral("Помощь"), QKS(Qt::Key_F1));
    actionOpcAliasesEdit =
        makeAction(QStringLiteral("OPC псевдонимы..."), QStringLiteral("Редактирование OPC псевдонимов"));
    actionShowSettingsDialog = makeAction(QStringLiteral("Настройки"), QString());
    actionAbout = makeAction(QStringLiteral("О программе..."), QString());
    // Undo and redo name the step they take back or make again.
    actionUndo = makeAction(QStringLiteral("Отменить"), QStringLiteral("Отменить последнее изменение"),
                            QKS(Qt::CTRL | Qt::Key_Z));
    actionRedo = makeAction(QStringLiteral("Повторить"), QStringLiteral("Повторить отмененное изменение"),
                            QKS(Qt::CTRL | Qt::Key_Y));
    // Replaces the single shortcut given above with two, so Ctrl+Shift+Z also redoes.
    // designerUndoKey matches these same keys inside the binding designer.
    actionRedo->setShortcuts({QKS(Qt::CTRL | Qt::Key_Y), QKS(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    // The stack is captured as a pointer and read again on every signal, so the captions always
    // follow its current index.
    QUndoStack *stack = m_config->session()->undoStack();
    // Enables each action and names its step from the stack. For example, if the stack's undo text
    // is "перемещение Button1", the undo caption becomes "Отменить: перемещение Button1"; with
    // nothing to undo it falls back to the bare caption and is disabled.
    auto showSteps = [this, stack] {
        actionUndo->setEnabled(stack->canUndo());
        actionUndo->setText(stack->canUndo() ? QStringLiteral("Отменить: ") + stack->undoText()
                                             : QStringLiteral("Отменить"));
        actionRedo->setEnabled(stack->canRedo());
        actionRedo->setText(stack->canRedo() ? QStringLiteral("Повторить: ") + stack->redoText()
                                             : QStringLiteral("Повторить"));
    };
    // indexChanged comes with every push, undo and redo. cleanChanged is connected as well, so the
    // captions are refreshed whenever the clean state changes.
    connect(stack, &QUndoStack::indexChanged, this, showSteps);
    connect(stack, &QUndoStack::cleanChanged, this, showSteps);
    // Run once now, so the actions match the stack before any signal arrives.
    showSteps();
    // Undo and redo go through the session rather than the stack directly.
    connect(actionUndo, &QAction::triggered, this, [this] { m_config->session()->undo(); });
    connect(actionRedo, &QAction::triggered, this, [this] { m_config->session()->redo(); });

    // These five show a state (a dock shown, the designer open, the window kept on top) through
    // their check mark.
    for (QAction *a : {actionProperties, actionOpc, actionStructure, actionPalette, actionToFront})
        a->setCheckable(true);
    // The inspector and the tree start checked. DesignSurface::SelectObject updates the inspector
    // only while actionProperties is checked.
    actionProperties->setChecked(true);
    actionStructure->setChecked(true);
    // Run and Stop stay off until updateActions sees an open project and the state of the test
    // run.
    actionStop->setEnabled(false);
    actionRun->setEnabled(false);
    // Hidden until updateActions finds an SVG panel selected.
    actionEditSvg->setVisible(false);

    // The project commands are handled by the project controller; this object only forwards the
    // triggers.
    connect(actionCreate, &QAction::triggered, this, [this] { m_config->project()->create(); });
    connect(actionOpen, &QAction::triggered, this, [this] { m_config->project()->open(); });
    connect(actionSave, &QAction::triggered, this, [this] { m_config->project()->SaveProject(); });
    connect(actionSaveAs, &QAction::triggered, this, [this] { m_config->project()->SaveProjectAs(); });
    connect(actionClose, &QAction::triggered, this, [this] { m_config->project()->close(); });
    connect(actionExit, &QAction::triggered, this, [this] { m_config->close(); });
    connect(actionClear, &QAction::triggered, this, [this] { m_config->project()->clear(true); });
    connect(actionToFront, &QAction::triggered, this, [this] { toFront(); });
    connect(actionSaveLayout, &QAction::triggered, this, [this] { saveLayout(); });
    connect(actionLoadLayout, &QAction::triggered, this, [this] { loadLayout(); });
    connect(actionOptions, &QAction::triggered, this, [this] { m_config->project()->editOptions(); });
    connect(actionRename, &QAction::triggered, this, [this] { m_config->commands()->rename(); });
    connect(actionNewForm, &QAction::triggered, this, [this] { m_config->commands()->NewWindow(); });
    connect(actionNewComponent, &QAction::triggered, this, [this] { m_config->commands()->NewComponentFromDialog(); });
    // Only a window selected in the tree becomes main; otherwise nullptr is passed on. A step is
    // committed only for a real window, and it is named after that window.
    connect(actionMakeMain, &QAction::triggered, this, [this] {
        auto *window =
            qobject_cast<TFormSvg *>(m_config->structure() ? m_config->structure()->SelectedNodeObject() : nullptr);
        m_config->commands()->MakeMain(window);
        if (window)
            m_config->sessionView()->commit(QStringLiteral("главное окно ") + window->objectName());
    });
    // Runs after the toggle, so editBindings reads the new check state: checked opens a designer,
    // unchecked closes it.
    connect(actionOpc, &QAction::triggered, this, [this] { editBindings(); });
    connect(actionOpcAliasesEdit, &QAction::triggered, this, [this] { editOpcAliases(); });
    connect(actionShowSettingsDialog, &QAction::triggered, this, [this] { m_config->project()->editSettings(); });
    connect(actionReloadSvg, &QAction::triggered, this, [this] { reloadSvg(); });
    // The help file is looked for next to the program. A missing file, or a failed open, only sets
    // a status line, and the existence check keeps openUrl from being tried on a missing path.
    connect(actionHelp, &QAction::triggered, this, [this] {
        const QString help = programDir() + QStringLiteral("/Ulvenor.chm");
        if (!QFileInfo::exists(help) || !QDesktopServices::openUrl(QUrl::fromLocalFile(help)))
            m_config->SetStatusText(QStringLiteral("Не удалось вызвать справку"));
    });
    // The dialog lives on the stack and is run modally; it is destroyed when the handler returns.
    connect(actionAbout, &QAction::triggered, this, [this] {
        TFormAbout about(m_config);
        classlib::execDialog(about);
    });
}

// Uses the structure form's actions and the Inkscape editor without null checks, so both must
// exist before this is called.
void EditorActions::createMenus()
{
    QMenu *project = m_config->menuBar()->addMenu(QStringLiteral("Проект"));
    project->addAction(actionCreate);
    project->addAction(actionOpen);
    // Created here and left empty by this method.
    m_recentMenu = project->addMenu(QStringLiteral("Последние открытые"));
    project->addSeparator();
    project->addAction(actionSave);
    project->addAction(actionSaveAs);
    project->addAction(actionClose);
    project->addSeparator();
    project->addAction(actionShowSettingsDialog);
    project->addSeparator();
    project->addAction(actionExit);

    QMenu *edit = m_config->menuBar()->addMenu(QStringLiteral("Правка"));
    edit->addAction(actionUndo);
    edit->addAction(actionRedo);
    edit->addSeparator();
    // The same QAction is placed in several menus, the tool bar and the popup, so they all share a
    // single enabled state.
    edit->addAction(m_config->structure()->actionCut);
    // The tree's edit actions are enabled from its selection, which is why they are refreshed just
    // before the menu opens.
    connect(edit, &QMenu::aboutToShow, m_config->structure(), &TFormStructure::updateActions);

    QMenu *object = m_config->menuBar()->addMenu(QStringLiteral("Объект"));
    object->addAction(actionNewForm);
    object->addAction(actionNewComponent);
    object->addSeparator();
    object->addAction(m_config->structure()->actionCut);
    object->addAction(m_config->structure()->actionCopy);
    object->addAction(m_config->structure()->actionPaste);
    object->addAction(m_config->structure()->actionDuplicate);
    object->addSeparator();
    object->addAction(actionRename);
    object->addSeparator();
    object->addAction(m_config->structure()->actionDelete);
    connect(object, &QMenu::aboutToShow, m_config->structure(), &TFormStructure::updateActions);

    QMenu *application = m_config->menuBar()->addMenu(QStringLiteral("Приложение"));
    application->addAction(actionRun);
    application->addAction(actionStop);
    application->addSeparator();
    application->addAction(actionOptions);
    application->addAction(actionOpcAliasesEdit);

    QMenu *view = m_config->menuBar()->addMenu(QStringLiteral("Вид"));
    view->addAction(actionStructure);
    view->addAction(actionProperties);
    view->addAction(actionPalette);
    view->addAction(actionOpc);
    view->addSeparator();
    QMenu *layout = view->addMenu(QStringLiteral("Расположение панелей"));
    layout->addAction(actionSaveLayout);
    layout->addAction(actionLoadLayout);
    view->addSeparator();
    view->addAction(actionToFront);

    // The Inkscape exit action sits on the menu bar itself as a top-level item, not inside a menu.
    m_config->menuBar()->addAction(m_config->inkscape()->actionExitInkscape);
    QMenu *help = m_config->menuBar()->addMenu(QStringLiteral("Помощь"));
    help->addAction(actionHelp);
    help->addAction(actionAbout);

    // The tool bar's pictures: the style's standard ones, so they follow the desktop's look.
    const struct {
        QAction *action;
        QStyle::StandardPixmap image;
    } images[] = {
        {actionCreate, QStyle::SP_FileIcon},
        {actionOpen, QStyle::SP_DialogOpenButton},
        {actionSave, QStyle::SP_DialogSaveButton},
        {actionNewForm, QStyle::SP_TitleBarNormalButton},
        {actionNewComponent, QStyle::SP_FileDialogNewFolder},
        {m_config->structure()->actionDelete, QStyle::SP_TrashIcon},
        {actionStructure, QStyle::SP_DirIcon},
        {actionProperties, QStyle::SP_FileDialogInfoView},
        {actionPalette, QStyle::SP_FileDialogContentsView},
        {actionOpc, QStyle::SP_DriveNetIcon},
        {actionRun, QStyle::SP_MediaPlay},
        {actionStop, QStyle::SP_MediaStop},
        {actionOptions, QStyle::SP_FileDialogDetailedView},
        {actionExit, QStyle::SP_DialogCloseButton},
    };
    // Each icon is taken from the main window's style, with the main window passed as the widget.
    for (const auto &i : images)
        i.action->setIcon(m_config->style()->standardIcon(i.image, nullptr, m_config));

    m_toolBar = m_config->addToolBar(QStringLiteral("Панель инструментов"));
    // QMainWindow::saveState and restoreState identify a tool bar by its object name, so
    // saveLayout and loadLayout depend on this name staying fixed.
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    m_toolBar->setIconSize(QSize(24, 24));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    for (QAction *a : {actionCreate, actionOpen, actionSave})
        m_toolBar->addAction(a);
    m_toolBar->addSeparator();
    m_toolBar->addAction(actionNewForm);
    m_toolBar->addAction(actionNewComponent);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_config->structure()->actionDelete);
    m_toolBar->addSeparator();
    for (QAction *a : {actionStructure, actionProperties, actionPalette, actionOpc})
        m_toolBar->addAction(a);
    m_toolBar->addSeparator();
    for (QAction *a : {actionRun, actionStop, actionOptions})
        m_toolBar->addAction(a);
    m_toolBar->addSeparator();
    m_toolBar->addAction(actionExit);

    // The design surface's popup.
    m_popup = new QMenu(m_config);
    m_popup->addAction(actionOpc);
    m_popup->addAction(actionRename);
    m_popup->addSeparator();
    m_popup->addAction(m_config->structure()->actionDelete);
    m_popup->addSeparator();
    m_popup->addAction(m_config->structure()->actionCut);
    m_popup->addAction(m_config->structure()->actionCopy);
    m_popup->addAction(m_config->structure()->actionPaste);
    m_popup->addAction(m_config->structure()->actionDuplicate);
    // Kept so that it can be hidden along with the SVG items when no SVG panel is selected.
    QAction *svgSeparator = m_popup->addSeparator();
    m_popup->addAction(actionReloadSvg);
    m_popup->addAction(actionEditSvg);
    // The order matters: updateActions sets actionEditSvg's visibility first, and only then can
    // the separator follow it.
    connect(m_popup, &QMenu::aboutToShow, this, [this, svgSeparator] {
        updateActions();
        m_config->structure()->updateActions();
        svgSeparator->setVisible(actionEditSvg->isVisible());
    });
}

void EditorActions::dockToggled(QDockWidget *dock, QAction *action)
{
    // A dock closed by its own button unchecks its action; hiding while the main window is
    // minimised or closing does not.
    if (!m_config->isVisible() || m_config->m_exiting)
        return;
    // Reached only while the main window is visible and the program is not exiting.
    action->setChecked(dock->isVisible());
}

// Called with whether a project is open. updateActions runs first, and the actions below, which
// depend only on an open project, are then set directly.
void EditorActions::EnableProjectActions(bool open)
{
    updateActions();
    for (QAction *a :
         {actionSaveAs, actionOptions, actionPalette, actionClose, actionShowSettingsDialog, actionOpcAliasesEdit})
        a->setEnabled(open);
    // With no project the palette is both unchecked and hidden. The tree and the inspector stay
    // shown, but their contents are disabled.
    actionPalette->setChecked(open);
    if (m_config->paletteDock())
        m_config->paletteDock()->setVisible(open);
    if (m_config->pages())
        m_config->pages()->SetPagesEnabled(open);
    // Each dock's contents are disabled or enabled, not the dock itself, so the docks keep their
    // place in the layout.
    for (QDockWidget *d : {m_config->paletteDock(), m_config->structureDock(), m_config->inspectorDock()})
        if (d && d->widget())
            d->widget()->setEnabled(open);
}

// Recomputes each action's enabling from the project state, the tree's selected node, the test run
// and the surface's selection. It runs after every selection and before the popup opens.
void EditorActions::updateActions()
{
    // Save needs both an open project and a modification.
    actionSave->setEnabled(m_config->project()->Modified && m_config->project()->ProjectOpen);
    // Clearing depends only on there being windows, not on an open project.
    actionClear->setEnabled(!m_config->windows().isEmpty());
    actionNewForm->setEnabled(m_config->project()->ProjectOpen);
    QObject *node = m_config->structure() ? m_config->structure()->SelectedNodeObject() : nullptr;
    // Any tree node except the application object counts as a component.
    const bool component = node && !qobject_cast<TVeskApplication *>(node);
    actionNewComponent->setEnabled(m_config->project()->ProjectOpen && component);
    actionRename->setEnabled(component);
    actionMakeMain->setEnabled(qobject_cast<TFormSvg *>(node) != nullptr);
    actionOpc->setEnabled(node != nullptr);
    // Run is off while a test run is active, and Stop is on only then.
    actionRun->setEnabled(m_config->project()->ProjectOpen && !m_config->testRun()->active());
    actionStop->setEnabled(m_config->testRun()->active());
    // The check is on the exact class name, so subclasses of the SVG panel do not count. With
    // nothing selected, actionReloadSvg keeps its previous visibility, but actionEditSvg is still
    // hidden below.
    if (m_config->surface()->SelectedObject)
        actionReloadSvg->setVisible(
            qstrcmp(m_config->surface()->SelectedObject->metaObject()->className(), "TzovSvgPanel") == 0);
    // Shown for an SVG panel: "Создать" without a file, "Редактировать" with an existing one.
    const QString svgFile = m_config->surface()->SelectedObject && actionReloadSvg->isVisible()
                                ? m_config->surface()->SelectedObject->property("FileName").toString()
                                : QString();
    // Worked cases for a selected SVG panel: an empty FileName gives enabled "Создать"; an
    // existing file gives enabled "Редактировать"; a named file that is missing gives svgExists
    // false and enabled false, so the item reads "Создать" but is greyed out.
    actionEditSvg->setVisible(m_config->surface()->SelectedObject && actionReloadSvg->isVisible());
    const bool svgExists = !svgFile.isEmpty() && QFileInfo::exists(svgFile);
    actionEditSvg->setEnabled(svgFile.isEmpty() || svgExists);
    actionEditSvg->setText(svgExists ? QStringLiteral("Редактировать мнемосхему")
                                     : QStringLiteral("Создать мнемосхему"));
}

void EditorActions::toFront()
{
    // Through the native window's flag: changing the widget's flags would recreate it.
    const bool on = actionToFront->isChecked();
    // windowHandle is null until the native window exists; in that case the check mark changes and
    // nothing else happens.
    if (QWindow *w = m_config->windowHandle())
        w->setFlag(Qt::WindowStaysOnTopHint, on);
}

// The main window's state is stored as base64 text in the user's settings; a failed write shows
// the store's error text.
void EditorActions::saveLayout()
{
    QString error;
    if (!SettingsStore::user().writeString(ProjectNames::SavedViewKey, kLayoutValue,
                                           QString::fromLatin1(m_config->saveState().toBase64()), &error))
        ui().showMessage(MessageKind::Error, QStringLiteral("Ошибка"),
                         QStringLiteral("Не удалось сохранить вид : ") + error);
}

// Two failures are told apart: no saved value at all, and a value that restoreState rejects.
void EditorActions::loadLayout()
{
    QString text;
    if (!SettingsStore::user().readString(ProjectNames::SavedViewKey, kLayoutValue, text)) {
        ui().showMessage(MessageKind::Error, QStringLiteral("Ошибка"),
                         QStringLiteral("Не удалось загрузить вид : ") + QStringLiteral("расположение не сохранено"));
        return;
    }
    if (!m_config->restoreState(QByteArray::fromBase64(text.toLatin1()))) {
        ui().showMessage(MessageKind::Error, QStringLiteral("Ошибка"),
                         QStringLiteral("Не удалось загрузить вид : ") +
                             QStringLiteral("сохраненное расположение повреждено"));
        return;
    }
    // The docks' check marks are taken from the restored docks. The three docks must exist here,
    // because they are used without null checks.
    actionStructure->setChecked(m_config->structureDock()->isVisible());
    actionProperties->setChecked(m_config->inspectorDock()->isVisible());
    actionPalette->setChecked(m_config->paletteDock()->isVisible());
}

// Called after the inspector edits property path of object. It selects the object again, applies a
// main-window change, and records the edit as one step.
void EditorActions::inspectorEdited(QObject *object, const QString &path)
{
    // The interval items of a severity collection have no frame of their own.
    if (object && qstrcmp(object->metaObject()->className(), "TzovArcOperLogSevIvl") != 0)
        m_config->surface()->SelectObject(object, m_config->inspector());
    auto *window = qobject_cast<TFormSvg *>(object);
    // Setting PanelType to the main type also makes that window main through the same command that
    // the Make-main action uses.
    if (window && path == QLatin1String("PanelType") && window->panelType() == TFormSvg::tpMain)
        m_config->commands()->MakeMain(window);
    // The main window's type may have changed others: every window's text is taken then.
    const bool main = window && path == QLatin1String("PanelType");
    // For a null object the name is empty, so the step is named only by the property's caption.
    const QString name = object ? object->objectName() : QString();
    // An edit of something the project's texts do not hold still marks the project.
    const QString shown = m_config->inspector() ? m_config->inspector()->captionOf(object, path) : path;
    // For example, editing Caption on Button1 gives the step "изменение Button1 (<caption of
    // Caption>)". A PanelType change commits with nullptr instead of the window. When commit
    // reports that no step was made, the project is marked modified directly.
    if (!m_config->sessionView()->commit(QStringLiteral("изменение %1 (%2)").arg(name, shown), main ? nullptr : object))
        m_config->project()->SetModified(true);
}

// Created on first use from the OPC application and the main window. SelectObject, designOn and
// editOpcAliases all reach the library through this method.
TzovOpcDesignLibrary *EditorActions::designLibrary()
{
    if (!m_designLibrary) {
        TzovOpcDesignHost host;
        host.opcApplication = m_config->m_opcApplication;
        host.applicationWindow = m_config;
        m_designLibrary = std::make_unique<TzovOpcDesignLibrary>(host);
    }
    return m_designLibrary.get();
}

// Only a return of 1 from the alias list marks the project; any other result leaves the mark as it
// was.
void EditorActions::editOpcAliases()
{
    if (designLibrary()->dll_User_ShowListAlias() == 1)
        m_config->project()->SetModified(true);
}

void EditorActions::editBindings()
{
    // Unchecking the action closes the open designer; the destroyed handler in designOn then keeps
    // the action unchecked.
    if (!actionOpc->isChecked()) {
        if (m_config->DesignForm)
            m_config->DesignForm->close();
        return;
    }
    // However this ends (nothing selected, a binding that cannot be read, an error), the
    // action is pressed only while a designer is open.
    const auto settle = qScopeGuard([this] { actionOpc->setChecked(m_config->DesignForm != nullptr); });
    QObject *node = m_config->structure() ? m_config->structure()->SelectedNodeObject() : nullptr;
    // The designer is opened on the node's window; a node that lies on no window is used itself if
    // it is a widget, as the application object is. Any other node ends here, and the guard
    // unchecks the action.
    QWidget *target = DesignSurface::WindowOf(node);
    if (!target)
        target = qobject_cast<QWidget *>(node);
    if (!target)
        return;
    // designOn has just created the library, so m_designLibrary is non-null here.
    if (designOn(target) && node)
        m_designLibrary->SelectDesignComponent(node);
}

bool EditorActions::designOn(QWidget *target)
{
    // Every designer shown is a new one; the one it replaces goes, and only the last one's
    // close releases the action.
    m_config->DesignForm =
        designLibrary()->OpcDesignEdit(target, m_config->DesignClassNames, false, [this] { designerChanged(); });
    // DesignedWindow is recorded even when no designer came up; SelectObject compares against it
    // to decide whether the designer must follow.
    m_config->DesignedWindow = target;
    if (!m_config->DesignForm)
        return false;
    // A widget tells its end while pointers to it still hold it.
    connect(m_config->DesignForm, &QObject::destroyed, this, [this, shown = m_config->DesignForm.data()] {
        if (!m_config->DesignForm || m_config->DesignForm.data() == shown)
            actionOpc->setChecked(false);
    });
    // Checked here as well, because designOn is also called from DesignSurface without going
    // through the action.
    actionOpc->setChecked(true);
    return true;
}

void EditorActions::designerChanged()
{
    // The links are the session's state: their change is a step, and the mark follows the
    // stack (undone to the saved step, the project is as saved).
    SessionView *view = m_config->sessionView();
    // Named by what the designer shows, as other steps name what they change.
    QString text = QStringLiteral("динамические свойства");
    // For example, a window named Form1 gives the step "динамические свойства Form1"; an unnamed
    // target gives the bare text.
    if (m_config->DesignedWindow && !m_config->DesignedWindow->objectName().isEmpty())
        text += QLatin1Char(' ') + m_config->DesignedWindow->objectName();
    // commit reports whether a step was actually pushed.
    const bool stepped = view->commit(text);
    // A change reported while the session is restoring an undone or redone state is not a new
    // edit, so it leaves the mark to the stack.
    if (view->restoring())
        return;
    // Rules of a schematic object live in its type template, which no step holds; a report
    // that changed nothing the session holds may still have changed something: the project
    // stays modified until it is saved.
    TzovOpcApplication *app = m_config->m_opcApplication;
    const bool templates = app && app->ListTypesObjs() && app->ListTypesObjs()->isModified();
    if (!stepped || templates)
        m_config->project()->SetModified(true);
}

bool EditorActions::designerUndoKey(QObject *watched, QEvent *event)
{
    // The designer's own steps come first (its filter sees the key before this one); with none
    // to take there, Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z in its window are the editor's.
    const QEvent::Type type = event->type();
    // ShortcutOverride is accepted, so the key is not taken as an application shortcut and comes
    // back as a KeyPress, which is where the action fires.
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || !m_config->DesignForm || widget->window() != m_config->DesignForm)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Only these four modifiers are compared, and they must match exactly: Ctrl+Alt+Z is neither
    // undo nor redo.
    const Qt::KeyboardModifiers mods =
        key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    QAction *action = nullptr;
    if (key->key() == Qt::Key_Z && mods == Qt::ControlModifier)
        action = actionUndo;
    else if ((key->key() == Qt::Key_Y && mods == Qt::ControlModifier) ||
             (key->key() == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier)))
        action = actionRedo;
    if (!action)
        return false;
    // The key is taken even when the action is disabled, so with nothing to undo it still does not
    // reach the designer's own widgets.
    event->accept();
    if (type == QEvent::KeyPress && action->isEnabled())
        action->trigger();
    return true;
}

// The tree's cut, copy, paste, duplicate and delete keys are refused while the designer is the
// active window, or while the keyboard is in the inspector or the palette, so that, for example,
// Del in an inspector field edits the text instead of deleting the component.
bool EditorActions::shortcutAllowed(const QAction *action) const
{
    // Without the structure form, none of the actions listed below exist, so every shortcut is
    // allowed.
    if (!m_config->structure())
        return true;
    const QList<const QAction *> menuOnly{m_config->structure()->actionCut, m_config->structure()->actionCopy,
                                          m_config->structure()->actionPaste, m_config->structure()->actionDuplicate,
                                          m_config->structure()->actionDelete};
    if (!menuOnly.contains(action))
        return true;
    if (m_config->DesignForm && QApplication::activeWindow() == m_config->DesignForm)
        return false;
    // Walks up from the focus widget, so any field nested inside the inspector or the palette
    // counts.
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (w == m_config->inspector() || w == m_config->paletteForm())
            return false;
    return true;
}

void EditorActions::reloadSvg()
{
    // Anything other than an SVG panel, or an empty selection, makes the cast yield null, and
    // nothing is reloaded.
    if (auto *panel = qobject_cast<TzovSvgPanel *>(m_config->surface()->SelectedObject.data()))
        panel->Reload(true);
}
