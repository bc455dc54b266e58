// The editor's main window: actions, menus, tool bar, docks, status line, and the project's
// life cycle (create, close, the recent list, the prompts). Open and save are in
// ProjectFiles.cpp, the design surface in DesignSurface.cpp, the commands in
// ComponentCommands.cpp.

#include "ConfigForm.h"

#include "PagesForm.h"
#include "PaletteForm.h"
#include "PropertiesForm.h"
#include "SmallDialogs.h"
#include "StructureForm.h"

#include "shell/AboutWindow.h"
#include "shell/ComponentRegistry.h"
#include "shell/ComponentStreaming.h"
#include "shell/Plugins.h"
#include "shell/ProjectPaths.h"
#include "shell/RecentProjects.h"
#include "shell/Settings.h"
#include "shell/SettingsDialog.h"
#include "shell/ShellHelpers.h"
#include "shell/VeskApplication.h"

#include "opccore/live/zovOpcApplication.h"
#include "opccore/live/zovOpcDesigner.h"
#include "platform/classlib/Application.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Services.h"
#include "platform/classlib/SettingsStore.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/WidgetUiServices.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QScopeGuard>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QUrl>
#include <QWindow>

using namespace classlib;

Q_LOGGING_CATEGORY(lcEditor, "ulv.editor", QtWarningMsg)

const QString TFormConfig::Title = ProjectNames::EditorTitle;
const QString TFormConfig::NoProjectStatus = QStringLiteral("Ни один проект не открыт");

namespace {
const QString kModifiedQuestion = QStringLiteral("Текущий проект был изменен. Сохранить изменения?");
const QString kLayoutValue = QStringLiteral("DockLayout");
} // namespace

TFormConfig *FormConfig()
{
    return classlib::services().get<TFormConfig>();
}

TFormConfig::TFormConfig(QWidget *parent) : QMainWindow(parent)
{
    classlib::services().set<TFormConfig>(this);
    m_session = new ProjectSession(this);
    m_view = new SessionView(this, m_session);
    // The designer's and the binding core's writes keep the stamps of what is on disk.
    classlib::services().set<classlib::WriteObserver>(&m_session->stamps(), this);
    setWindowTitle(Title);
    // The boxes of the editor, the designer's and the binding core's among them, carry the
    // editor's title.
    if (auto *app = qobject_cast<classlib::Application *>(QCoreApplication::instance())) {
        m_previousTitle = app->title();
        app->setTitle(Title);
    }
    setMinimumSize(270, 200);
    QApplication::setApplicationDisplayName(QString());
    setDockOptions(AnimatedDocks | AllowTabbedDocks | AllowNestedDocks);
    m_opcApplication = classlib::services().get<TzovOpcApplication>();
    if (m_opcApplication) {
        // The core reads its file from its current project path and does not connect.
        m_opcApplication->Stop();
        m_opcApplication->Load();
    }
    DesignClassNames << QStringLiteral("TFormSvg");
    RegisterStreamClasses();
    ClassRegistry = std::make_unique<ControlSet>();
    createActions();
    SettingsDlg = new TDlgSettings(this);
    SettingsStore = &TSettingsControl::Instance();

    m_status = new QLabel(this);
    m_status->setMinimumWidth(200);
    statusBar()->addWidget(m_status, 1);
}

TFormConfig::~TFormConfig()
{
    // QWidget's destructor hides the docks after this class is gone; their visibility
    // signal must no longer reach dockToggled().
    for (QDockWidget *dock : findChildren<QDockWidget *>(Qt::FindDirectChildrenOnly))
        disconnect(dock, nullptr, this, nullptr);
    qApp->removeEventFilter(this);
    if (auto *app = qobject_cast<classlib::Application *>(QCoreApplication::instance()))
        app->setTitle(m_previousTitle);
    endTestRun();
    // The windows go before the registry that named their classes.
    for (const QPointer<TFormSvg> &w : WindowList)
        delete w.data();
    delete ApplicationObject.data();
    ClassRegistry.reset();
    // An editor freed without closing its project still leaves it.
    if (ProjectOpen)
        classlib::services().closeProject();
    if (FormConfig() == this)
        classlib::services().set<TFormConfig>(nullptr);
    if (classlib::services().get<classlib::WriteObserver>() == &m_session->stamps())
        classlib::services().set<classlib::WriteObserver>(nullptr);
}

QAction *TFormConfig::makeAction(const QString &caption, const QString &hint, const QKeySequence &shortcut)
{
    auto *a = new QAction(caption, this);
    if (!hint.isEmpty()) {
        a->setStatusTip(hint);
        a->setToolTip(hint);
    }
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    addAction(a);
    return a;
}

void TFormConfig::createActions()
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
    actionRedo->setShortcuts({QKS(Qt::CTRL | Qt::Key_Y), QKS(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    QUndoStack *stack = m_session->undoStack();
    auto showSteps = [this, stack] {
        actionUndo->setEnabled(stack->canUndo());
        actionUndo->setText(stack->canUndo() ? QStringLiteral("Отменить: ") + stack->undoText()
                                             : QStringLiteral("Отменить"));
        actionRedo->setEnabled(stack->canRedo());
        actionRedo->setText(stack->canRedo() ? QStringLiteral("Повторить: ") + stack->redoText()
                                             : QStringLiteral("Повторить"));
    };
    connect(stack, &QUndoStack::indexChanged, this, showSteps);
    connect(stack, &QUndoStack::cleanChanged, this, showSteps);
    showSteps();
    connect(actionUndo, &QAction::triggered, this, [this] { m_session->undo(); });
    connect(actionRedo, &QAction::triggered, this, [this] { m_session->redo(); });
    connect(m_session, &ProjectSession::modifiedChanged, this, [this](bool value) {
        Modified = value;
        actionSave->setEnabled(value && ProjectOpen);
        SetStatusText(value ? QStringLiteral("Проект был изменен") : QString());
    });

    for (QAction *a : {actionProperties, actionOpc, actionStructure, actionPalette, actionToFront})
        a->setCheckable(true);
    actionProperties->setChecked(true);
    actionStructure->setChecked(true);
    actionStop->setEnabled(false);
    actionRun->setEnabled(false);
    actionEditSvg->setVisible(false);
    createTestRun();
    createInkscape();

    connect(actionCreate, &QAction::triggered, this, [this] { actionCreateExecute(); });
    connect(actionOpen, &QAction::triggered, this, [this] { actionOpenExecute(); });
    connect(actionSave, &QAction::triggered, this, [this] { SaveProject(); });
    connect(actionSaveAs, &QAction::triggered, this, [this] { SaveProjectAs(); });
    connect(actionClose, &QAction::triggered, this, [this] { actionCloseExecute(); });
    connect(actionExit, &QAction::triggered, this, [this] { close(); });
    connect(actionClear, &QAction::triggered, this, [this] { actionClearExecute(true); });
    connect(actionToFront, &QAction::triggered, this, [this] { actionToFrontExecute(); });
    connect(actionSaveLayout, &QAction::triggered, this, [this] { actionSaveLayoutExecute(); });
    connect(actionLoadLayout, &QAction::triggered, this, [this] { actionLoadLayoutExecute(); });
    connect(actionOptions, &QAction::triggered, this, [this] { actionOptionsExecute(); });
    connect(actionRename, &QAction::triggered, this, [this] { actionRenameExecute(); });
    connect(actionNewForm, &QAction::triggered, this, [this] { NewWindow(); });
    connect(actionNewComponent, &QAction::triggered, this, [this] { NewComponentFromDialog(); });
    connect(actionMakeMain, &QAction::triggered, this, [this] {
        auto *window = qobject_cast<TFormSvg *>(m_structure ? m_structure->SelectedNodeObject() : nullptr);
        MakeMain(window);
        if (window)
            m_view->commit(QStringLiteral("главное окно ") + window->objectName());
    });
    connect(actionOpc, &QAction::triggered, this, [this] { actionOpcExecute(); });
    connect(actionOpcAliasesEdit, &QAction::triggered, this, [this] { actionOpcAliasesEditExecute(); });
    connect(actionShowSettingsDialog, &QAction::triggered, this, [this] { actionShowSettingsDialogExecute(); });
    connect(actionReloadSvg, &QAction::triggered, this, [this] { actionReloadSvgExecute(); });
    connect(actionHelp, &QAction::triggered, this, [this] {
        const QString help = programDir() + QStringLiteral("/Ulvenor.chm");
        if (!QFileInfo::exists(help) || !QDesktopServices::openUrl(QUrl::fromLocalFile(help)))
            SetStatusText(QStringLiteral("Не удалось вызвать справку"));
    });
    connect(actionAbout, &QAction::triggered, this, [this] {
        TFormAbout about(this);
        classlib::execDialog(about);
    });
}

void TFormConfig::createEditorForms(bool openLastProject)
{
    m_pages = new TFormPages(this);
    setCentralWidget(m_pages);

    auto makeDock = [this](QWidget *content, const QString &title, const QString &objectName, Qt::DockWidgetArea area,
                           QAction *action) {
        auto *dock = new QDockWidget(title, this);
        dock->setObjectName(objectName);
        dock->setWidget(content);
        addDockWidget(area, dock);
        connect(dock, &QDockWidget::visibilityChanged, this, [this, dock, action](bool) { dockToggled(dock, action); });
        connect(action, &QAction::triggered, dock, [dock](bool on) { dock->setVisible(on); });
        return dock;
    };
    m_inspector = new TFormInspector(ClassRegistry.get(), this);
    m_inspector->BrowseOpcName = [this] { return designLibrary()->dll_User_SelectBrowseOpcName(QString()); };
    connect(m_inspector, &TFormInspector::propertyEdited, this, &TFormConfig::inspectorEdited);
    m_inspectorDock = makeDock(m_inspector, QStringLiteral("Свойства"), QStringLiteral("Inspector"),
                               Qt::LeftDockWidgetArea, actionProperties);
    connect(actionProperties, &QAction::triggered, this, [this](bool on) {
        // Shown again, the inspector catches up with the selection it missed while hidden.
        if (on && m_structure)
            m_inspector->setInspected(m_structure->SelectedNodeObject());
    });
    m_palette = new TFormPalette(this, this);
    m_paletteDock = makeDock(m_palette, QStringLiteral("Палитра"), QStringLiteral("Palette"), Qt::RightDockWidgetArea,
                             actionPalette);
    m_paletteDock->setMinimumWidth(105);
    m_structure = new TFormStructure(this);
    m_structureDock = makeDock(m_structure, QStringLiteral("Структура"), QStringLiteral("Structure"),
                               Qt::LeftDockWidgetArea, actionStructure);
    // The structure sits above the inspector.
    splitDockWidget(m_structureDock, m_inspectorDock, Qt::Vertical);
    m_paletteDock->hide();
    for (QAction *a : {m_structure->actionCopy, m_structure->actionPaste, m_structure->actionDuplicate,
                       m_structure->actionDelete, m_structure->actionShow})
        addAction(a);
    createMenus();
    qApp->installEventFilter(this);
    if (openLastProject)
        OpenLastProject();
}

void TFormConfig::createMenus()
{
    QMenu *project = menuBar()->addMenu(QStringLiteral("Проект"));
    project->addAction(actionCreate);
    project->addAction(actionOpen);
    m_recentMenu = project->addMenu(QStringLiteral("Последние открытые"));
    project->addSeparator();
    project->addAction(actionSave);
    project->addAction(actionSaveAs);
    project->addAction(actionClose);
    project->addSeparator();
    project->addAction(actionShowSettingsDialog);
    project->addSeparator();
    project->addAction(actionExit);

    QMenu *edit = menuBar()->addMenu(QStringLiteral("Правка"));
    edit->addAction(actionUndo);
    edit->addAction(actionRedo);

    QMenu *object = menuBar()->addMenu(QStringLiteral("Объект"));
    object->addAction(actionNewForm);
    object->addAction(actionNewComponent);
    object->addSeparator();
    object->addAction(m_structure->actionCopy);
    object->addAction(m_structure->actionPaste);
    object->addAction(m_structure->actionDuplicate);
    object->addSeparator();
    object->addAction(actionRename);
    object->addSeparator();
    object->addAction(m_structure->actionDelete);
    connect(object, &QMenu::aboutToShow, m_structure, &TFormStructure::updateActions);

    QMenu *application = menuBar()->addMenu(QStringLiteral("Приложение"));
    application->addAction(actionRun);
    application->addAction(actionStop);
    application->addSeparator();
    application->addAction(actionOptions);
    application->addAction(actionOpcAliasesEdit);

    QMenu *view = menuBar()->addMenu(QStringLiteral("Вид"));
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

    menuBar()->addAction(actionExitInkscape);
    QMenu *help = menuBar()->addMenu(QStringLiteral("Помощь"));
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
        {m_structure->actionDelete, QStyle::SP_TrashIcon},
        {actionStructure, QStyle::SP_DirIcon},
        {actionProperties, QStyle::SP_FileDialogInfoView},
        {actionPalette, QStyle::SP_FileDialogContentsView},
        {actionOpc, QStyle::SP_DriveNetIcon},
        {actionRun, QStyle::SP_MediaPlay},
        {actionStop, QStyle::SP_MediaStop},
        {actionOptions, QStyle::SP_FileDialogDetailedView},
        {actionExit, QStyle::SP_DialogCloseButton},
    };
    for (const auto &i : images)
        i.action->setIcon(style()->standardIcon(i.image, nullptr, this));

    m_toolBar = addToolBar(QStringLiteral("Панель инструментов"));
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    m_toolBar->setIconSize(QSize(24, 24));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    for (QAction *a : {actionCreate, actionOpen, actionSave})
        m_toolBar->addAction(a);
    m_toolBar->addSeparator();
    m_toolBar->addAction(actionNewForm);
    m_toolBar->addAction(actionNewComponent);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_structure->actionDelete);
    m_toolBar->addSeparator();
    for (QAction *a : {actionStructure, actionProperties, actionPalette, actionOpc})
        m_toolBar->addAction(a);
    m_toolBar->addSeparator();
    for (QAction *a : {actionRun, actionStop, actionOptions})
        m_toolBar->addAction(a);
    m_toolBar->addSeparator();
    m_toolBar->addAction(actionExit);

    // The design surface's popup.
    m_popup = new QMenu(this);
    m_popup->addAction(actionOpc);
    m_popup->addAction(actionRename);
    m_popup->addSeparator();
    m_popup->addAction(m_structure->actionDelete);
    m_popup->addSeparator();
    m_popup->addAction(m_structure->actionCopy);
    m_popup->addAction(m_structure->actionPaste);
    m_popup->addAction(m_structure->actionDuplicate);
    QAction *svgSeparator = m_popup->addSeparator();
    m_popup->addAction(actionReloadSvg);
    m_popup->addAction(actionEditSvg);
    connect(m_popup, &QMenu::aboutToShow, this, [this, svgSeparator] {
        updateActions();
        m_structure->updateActions();
        svgSeparator->setVisible(actionEditSvg->isVisible());
    });
}

void TFormConfig::dockToggled(QDockWidget *dock, QAction *action)
{
    // A dock closed by its own button unchecks its action; hiding while the main window is
    // minimised or closing does not.
    if (!isVisible() || m_exiting)
        return;
    action->setChecked(dock->isVisible());
}

EditorPalette *TFormConfig::palette()
{
    return m_palette;
}
EditorImageList *TFormConfig::structureImages()
{
    return m_structure ? &m_structure->images : nullptr;
}

QList<TFormSvg *> TFormConfig::windows() const
{
    QList<TFormSvg *> out;
    for (const QPointer<TFormSvg> &w : WindowList)
        if (w)
            out << w.data();
    return out;
}

// ---------------------------------------------------------------------------------------
// Modified mark, status, caption

void TFormConfig::SetModified(bool value)
{
    // The session's mark: a change no step holds, or the project as it is on disk.
    if (value)
        m_session->markChanged();
    else
        m_session->markSaved();
    Modified = value;
    actionSave->setEnabled(value && ProjectOpen);
    SetStatusText(value ? QStringLiteral("Проект был изменен") : QString());
}

void TFormConfig::SetStatusText(const QString &text)
{
    m_status->setText(text);
}

QString TFormConfig::statusText() const
{
    return m_status->text();
}

void TFormConfig::SetProjectFile(const QString &path)
{
    ProjectFileName = path;
    setWindowTitle(Title + QStringLiteral("  -  ") + path +
                   (m_readOnly ? QStringLiteral("  (только чтение)") : QString()));
    if (path.isEmpty())
        return;
    const QString folder = QFileInfo(QFileInfo(path).absoluteFilePath()).absolutePath();
    if (!SetProjectFolders(folder))
        ui().showMessage(MessageKind::Error, QStringLiteral("Проект"),
                         QStringLiteral("Не удалось задать директорию проекта!"));
    if (m_opcApplication)
        m_opcApplication->setProjectPath(gDynamicDir());
    if (ApplicationObject && m_structure)
        m_structure->RenameNode(ApplicationObject, QFileInfo(path).fileName());
    AddRecentProject(path);
    rebuildRecentMenu();
}

void TFormConfig::EnableProjectActions(bool open)
{
    updateActions();
    for (QAction *a :
         {actionSaveAs, actionOptions, actionPalette, actionClose, actionShowSettingsDialog, actionOpcAliasesEdit})
        a->setEnabled(open);
    actionPalette->setChecked(open);
    if (m_paletteDock)
        m_paletteDock->setVisible(open);
    if (m_pages)
        m_pages->SetPagesEnabled(open);
    for (QDockWidget *d : {m_paletteDock, m_structureDock, m_inspectorDock})
        if (d && d->widget())
            d->widget()->setEnabled(open);
}

void TFormConfig::updateActions()
{
    actionSave->setEnabled(Modified && ProjectOpen);
    actionClear->setEnabled(!windows().isEmpty());
    actionNewForm->setEnabled(ProjectOpen);
    QObject *node = m_structure ? m_structure->SelectedNodeObject() : nullptr;
    const bool component = node && !qobject_cast<TVeskApplication *>(node);
    actionNewComponent->setEnabled(ProjectOpen && component);
    actionRename->setEnabled(component);
    actionMakeMain->setEnabled(qobject_cast<TFormSvg *>(node) != nullptr);
    actionOpc->setEnabled(node != nullptr);
    actionRun->setEnabled(ProjectOpen && !testRunActive());
    actionStop->setEnabled(testRunActive());
    if (SelectedObject)
        actionReloadSvg->setVisible(qstrcmp(SelectedObject->metaObject()->className(), "TzovSvgPanel") == 0);
    // Shown for an SVG panel: "Создать" without a file, "Редактировать" with an existing one.
    const QString svgFile =
        SelectedObject && actionReloadSvg->isVisible() ? SelectedObject->property("FileName").toString() : QString();
    actionEditSvg->setVisible(SelectedObject && actionReloadSvg->isVisible());
    const bool svgExists = !svgFile.isEmpty() && QFileInfo::exists(svgFile);
    actionEditSvg->setEnabled(svgFile.isEmpty() || svgExists);
    actionEditSvg->setText(svgExists ? QStringLiteral("Редактировать мнемосхему")
                                     : QStringLiteral("Создать мнемосхему"));
}

// ---------------------------------------------------------------------------------------
// Recent projects

void TFormConfig::rebuildRecentMenu()
{
    if (!m_recentMenu)
        return;
    m_recentMenu->clear();
    int added = 0;
    for (int n = 0; n < RecentProjectCount; ++n) {
        const QString path = ReadRecentProject(n);
        if (path.isEmpty())
            continue;
        QAction *a = m_recentMenu->addAction(path);
        connect(a, &QAction::triggered, this, [this, path] { openRecent(path); });
        ++added;
    }
    if (added == 0)
        m_recentMenu->addAction(QStringLiteral("нет"))->setEnabled(false);
}

void TFormConfig::openRecent(const QString &path)
{
    if (ProjectOpen) {
        actionCloseExecute();
        if (ProjectOpen)
            return;
    }
    OpenProject(path);
}

void TFormConfig::OpenLastProject()
{
    setWindowTitle(Title);
    ProjectOpen = false;
    EnableProjectActions(false);
    SetModified(false);
    rebuildRecentMenu();
    for (int n = 0; n < RecentProjectCount; ++n) {
        const QString path = ReadRecentProject(n);
        if (!path.isEmpty()) {
            OpenProject(path);
            break;
        }
    }
    activateWindow();
}

// ---------------------------------------------------------------------------------------
// Create, close, clear, exit

bool TFormConfig::confirmSaveModified(const QString &caption)
{
    if (!ProjectOpen || !Modified)
        return true;
    switch (ui().message(MessageKind::Question, caption, kModifiedQuestion, Buttons::YesNoCancel, this)) {
    case Answer::Yes:
        // A save that did not complete (failed, or Save As cancelled) keeps the project.
        return SaveProject();
    case Answer::No:
        return true;
    default:
        return false;
    }
}

void TFormConfig::actionCreateExecute()
{
    CloseInkscape();
    if (ProjectOpen) {
        actionCloseExecute();
        if (ProjectOpen)
            return;
    }
    SetProjectFile(QString());
    ProjectOpen = true;
    EnableProjectActions(true);
    auto *app = new TVeskApplication(nullptr);
    app->setName(QStringLiteral("Project"));
    app->setParent(this);
    app->hide();
    ApplicationObject = app;
    m_structure->AddNode(nullptr, app);
    m_view->opened(QString());
    NewWindow();
    if (m_opcApplication)
        m_opcApplication->LoadFromFile(dynamicTemplateDir() + QLatin1Char('/') + ProjectNames::ApplicationXml);
    SetStatusText(QStringLiteral("Новый проект успешно создан"));
}

void TFormConfig::actionCloseExecute()
{
    CloseInkscape();
    if (!confirmSaveModified(QStringLiteral("Выход")))
        return;
    CloseProject();
}

void TFormConfig::CloseProject()
{
    if (!ProjectOpen)
        return;
    if (DesignForm && DesignForm->isVisible())
        DesignForm->close();
    actionClearExecute(false);
    if (ClassRegistry)
        ClassRegistry->RemovePluginClasses();
    UnloadPlugins();
    setWindowTitle(Title);
    ProjectOpen = false;
    // The folder is free for another editor again; no step is left to undo.
    m_session->close();
    m_readOnly = false;
    EnableProjectActions(false);
    // The modules drop what they read from the project; the settings go back to their
    // defaults, which the settings pages then show. (A project whose folders could not be
    // set was never announced, but its settings were read all the same.)
    if (classlib::services().projectOpen())
        classlib::services().closeProject();
    else
        SettingsStore->SetDefaults();
    SettingsDlg->ResetPages();
    SetStatusText(NoProjectStatus);
}

void TFormConfig::actionClearExecute(bool byUser)
{
    // The shortcut alone must not throw a project away.
    if (byUser)
        return;
    if (m_pages)
        m_pages->pageControl()->hide();
    SelectionEnabled = 0;
    for (const QPointer<TFormSvg> &w : WindowList) {
        if (!w)
            continue;
        if (!m_pages || !m_pages->RemoveTab(w))
            delete w.data();
    }
    WindowList.clear();
    if (m_structure)
        m_structure->ClearTree();
    SelectedObject = nullptr;
    DraggedControl = nullptr;
    RightClickedControl = nullptr;
    if (m_inspector)
        m_inspector->setInspected(nullptr);
    SelectionEnabled = 1;
    delete ApplicationObject.data();
    ApplicationObject = nullptr;
    if (m_pages)
        m_pages->pageControl()->show();
    SetModified(true);
}

void TFormConfig::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (m_inkscape)
        m_inkscape->fitContainer();
}

void TFormConfig::closeEvent(QCloseEvent *event)
{
    // Inkscape goes first, asking about its own unsaved work.
    if (inkscapeRunning()) {
        CloseInkscape();
        event->ignore();
        return;
    }
    if (!confirmSaveModified(QStringLiteral("Выход"))) {
        event->ignore();
        return;
    }
    m_exiting = true;
    endTestRun();
    WriteTraceLine(QStringLiteral("Пытаемся закрыть проект..."));
    CloseProject();
    WriteTraceLine(QStringLiteral("Закрыли проект"));
    WriteTraceLine(QStringLiteral("Пытаемся завершить отладку..."));
    WriteTraceLine(QStringLiteral("Завершили отладку"));
    WriteTraceLine(QStringLiteral("Пытаемся выполнить exit(0)"));
    event->accept();
}

// ---------------------------------------------------------------------------------------
// View

void TFormConfig::actionToFrontExecute()
{
    // Through the native window's flag: changing the widget's flags would recreate it.
    const bool on = actionToFront->isChecked();
    if (QWindow *w = windowHandle())
        w->setFlag(Qt::WindowStaysOnTopHint, on);
}

void TFormConfig::actionSaveLayoutExecute()
{
    QString error;
    if (!SettingsStore::user().writeString(ProjectNames::SavedViewKey, kLayoutValue,
                                           QString::fromLatin1(saveState().toBase64()), &error))
        ui().showMessage(MessageKind::Error, QStringLiteral("Ошибка"),
                         QStringLiteral("Не удалось сохранить вид : ") + error);
}

void TFormConfig::actionLoadLayoutExecute()
{
    QString text;
    if (!SettingsStore::user().readString(ProjectNames::SavedViewKey, kLayoutValue, text)) {
        ui().showMessage(MessageKind::Error, QStringLiteral("Ошибка"),
                         QStringLiteral("Не удалось загрузить вид : ") + QStringLiteral("расположение не сохранено"));
        return;
    }
    if (!restoreState(QByteArray::fromBase64(text.toLatin1()))) {
        ui().showMessage(MessageKind::Error, QStringLiteral("Ошибка"),
                         QStringLiteral("Не удалось загрузить вид : ") +
                             QStringLiteral("сохраненное расположение повреждено"));
        return;
    }
    actionStructure->setChecked(m_structureDock->isVisible());
    actionProperties->setChecked(m_inspectorDock->isVisible());
    actionPalette->setChecked(m_paletteDock->isVisible());
}

// ---------------------------------------------------------------------------------------
// Dialogs

void TFormConfig::actionOptionsExecute()
{
    TFormOptions dialog(this);
    dialog.EditCmdLine->setText(QString::fromLocal8Bit(RunKey));
    if (classlib::execDialog(dialog) == QDialog::Accepted)
        applyRunKey(dialog.EditCmdLine->text());
}

void TFormConfig::applyRunKey(const QString &text)
{
    const QByteArray key = text.toLocal8Bit();
    if (key == RunKey)
        return;
    RunKey = key;
    SetModified(true);
}

void TFormConfig::actionShowSettingsDialogExecute()
{
    if (classlib::execDialog(*SettingsDlg) == QDialog::Accepted)
        SetModified(true);
}

void TFormConfig::inspectorEdited(QObject *object, const QString &path)
{
    // The interval items of a severity collection have no frame of their own.
    if (object && qstrcmp(object->metaObject()->className(), "TzovArcOperLogSevIvl") != 0)
        SelectObject(object, m_inspector);
    auto *window = qobject_cast<TFormSvg *>(object);
    if (window && path == QLatin1String("PanelType") && window->panelType() == TFormSvg::tpMain)
        MakeMain(window);
    // The main window's type may have changed others: every window's text is taken then.
    const bool main = window && path == QLatin1String("PanelType");
    const QString name = object ? object->objectName() : QString();
    // An edit of something the project's texts do not hold still marks the project.
    const QString shown = m_inspector ? m_inspector->captionOf(object, path) : path;
    if (!m_view->commit(QStringLiteral("изменение %1 (%2)").arg(name, shown), main ? nullptr : object))
        SetModified(true);
}

TzovOpcDesignLibrary *TFormConfig::designLibrary()
{
    if (!m_designLibrary) {
        TzovOpcDesignHost host;
        host.opcApplication = m_opcApplication;
        host.applicationWindow = this;
        m_designLibrary = std::make_unique<TzovOpcDesignLibrary>(host);
    }
    return m_designLibrary.get();
}

void TFormConfig::actionOpcAliasesEditExecute()
{
    if (designLibrary()->dll_User_ShowListAlias() == 1)
        SetModified(true);
}

void TFormConfig::actionOpcExecute()
{
    if (!actionOpc->isChecked()) {
        if (DesignForm)
            DesignForm->close();
        return;
    }
    // However this ends (nothing selected, a binding that cannot be read, an error), the
    // action is pressed only while a designer is open.
    const auto settle = qScopeGuard([this] { actionOpc->setChecked(DesignForm != nullptr); });
    QObject *node = m_structure ? m_structure->SelectedNodeObject() : nullptr;
    QWidget *target = WindowOf(node);
    if (!target)
        target = qobject_cast<QWidget *>(node);
    if (!target)
        return;
    DesignForm = designLibrary()->OpcDesignEdit(target, DesignClassNames, false, [this] { designerChanged(); });
    if (DesignForm) {
        connect(DesignForm, &QObject::destroyed, this, [this] { actionOpc->setChecked(false); });
        if (node)
            m_designLibrary->SelectDesignComponent(node);
    }
}

void TFormConfig::designerChanged()
{
    // The rules live in the binding files, which the designer's own stack takes back; what
    // the dialog changed on a component is one step here.
    m_view->commit(QStringLiteral("динамические свойства"));
    SetModified(true);
}
