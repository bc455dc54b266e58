// The editor's main window: actions, menus, tool bar, docks, status line, and the project's
// life cycle (create, close, the recent list, the prompts). Open and save are in
// ProjectFiles.cpp, the design surface in DesignSurface.cpp, the commands in
// ComponentCommands.cpp.

#include "ConfigForm.h"

#include "ComponentCommands.h"
#include "DesignSurface.h"
#include "EditorActions.h"
#include "ProjectController.h"

#include "InkscapeEditor.h"
#include "PagesForm.h"
#include "PaletteForm.h"
#include "PropertiesForm.h"
#include "SmallDialogs.h"
#include "StructureForm.h"
#include "TestRun.h"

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
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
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

TFormConfig *FormConfig()
{
    return classlib::services().get<TFormConfig>();
}

TFormConfig::TFormConfig(QWidget *parent) : QMainWindow(parent)
{
    classlib::services().set<TFormConfig>(this);
    m_session = new ProjectSession(this);
    m_view = new SessionView(this, m_session);
    m_surface = new DesignSurface(this);
    m_commands = new ComponentCommands(this);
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
    m_project = new ProjectController(this);
    m_actions = new EditorActions(this);
    m_testRun = new EditorTestRun(this);
    m_inkscape = new InkscapeEditor(this);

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
    // The session clears its steps as it goes, after this class is gone; its modified mark
    // must no longer reach the project controller, which writes into this window.
    disconnect(m_session, nullptr, nullptr, nullptr);
    qApp->removeEventFilter(this);
    if (auto *app = qobject_cast<classlib::Application *>(QCoreApplication::instance()))
        app->setTitle(m_previousTitle);
    m_testRun->end();
    // The windows go before the registry that named their classes.
    for (const QPointer<TFormSvg> &w : WindowList)
        delete w.data();
    delete ApplicationObject.data();
    ClassRegistry.reset();
    // An editor freed without closing its project still leaves it.
    if (m_project->ProjectOpen)
        classlib::services().closeProject();
    if (FormConfig() == this)
        classlib::services().set<TFormConfig>(nullptr);
    if (classlib::services().get<classlib::WriteObserver>() == &m_session->stamps())
        classlib::services().set<classlib::WriteObserver>(nullptr);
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
        connect(dock, &QDockWidget::visibilityChanged, this,
                [this, dock, action](bool) { m_actions->dockToggled(dock, action); });
        connect(action, &QAction::triggered, dock, [dock](bool on) { dock->setVisible(on); });
        return dock;
    };
    m_inspector = new TFormInspector(ClassRegistry.get(), this);
    m_inspector->BrowseOpcName = [this] { return m_actions->designLibrary()->dll_User_SelectBrowseOpcName(QString()); };
    connect(m_inspector, &TFormInspector::propertyEdited, m_actions, &EditorActions::inspectorEdited);
    m_inspectorDock = makeDock(m_inspector, QStringLiteral("Свойства"), QStringLiteral("Inspector"),
                               Qt::LeftDockWidgetArea, m_actions->actionProperties);
    connect(m_actions->actionProperties, &QAction::triggered, this, [this](bool on) {
        // Shown again, the inspector catches up with the selection it missed while hidden.
        if (on && m_structure)
            m_inspector->setInspected(m_structure->SelectedNodeObject());
    });
    m_palette = new TFormPalette(this, this);
    m_paletteDock = makeDock(m_palette, QStringLiteral("Палитра"), QStringLiteral("Palette"), Qt::RightDockWidgetArea,
                             m_actions->actionPalette);
    m_paletteDock->setMinimumWidth(105);
    m_structure = new TFormStructure(this);
    m_structureDock = makeDock(m_structure, QStringLiteral("Структура"), QStringLiteral("Structure"),
                               Qt::LeftDockWidgetArea, m_actions->actionStructure);
    // The structure sits above the inspector.
    splitDockWidget(m_structureDock, m_inspectorDock, Qt::Vertical);
    m_paletteDock->hide();
    for (QAction *a : {m_structure->actionCut, m_structure->actionCopy, m_structure->actionPaste,
                       m_structure->actionDuplicate, m_structure->actionDelete, m_structure->actionShow})
        addAction(a);
    m_actions->createMenus();
    qApp->installEventFilter(this);
    if (openLastProject)
        m_project->OpenLastProject();
}

void TFormConfig::markMainWindow(TFormSvg *window, bool value)
{
    if (m_structure)
        m_structure->SetNodeBold(window, value);
}

void TFormConfig::replaceEditBox(QObject *field, int editType)
{
    m_commands->ReplaceEditBox(field, editType);
}

void TFormConfig::setModified(bool value)
{
    m_project->SetModified(value);
}

void TFormConfig::selectObject(QObject *object)
{
    m_surface->SelectObject(object);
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

void TFormConfig::SetStatusText(const QString &text)
{
    m_status->setText(text);
}

QString TFormConfig::statusText() const
{
    return m_status->text();
}

void TFormConfig::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (m_inkscape)
        m_inkscape->session()->fitContainer();
}

void TFormConfig::closeEvent(QCloseEvent *event)
{
    // On a termination signal nobody is there to answer: the editor ends without its questions,
    // the project's unsaved edits are dropped (nothing is saved on the engineer's behalf) and
    // Inkscape is asked to end with it.
    const bool onSignal = classlib::endingOnSignal();
    // Inkscape goes first, asking about its own unsaved work.
    if (m_inkscape->running() && !onSignal) {
        m_inkscape->close();
        event->ignore();
        return;
    }
    if (onSignal)
        m_inkscape->session()->endWithEditor();
    else if (!m_project->confirmSaveModified(QStringLiteral("Выход"))) {
        event->ignore();
        return;
    }
    m_exiting = true;
    m_testRun->end();
    WriteTraceLine(QStringLiteral("Пытаемся закрыть проект..."));
    m_project->CloseProject();
    WriteTraceLine(QStringLiteral("Закрыли проект"));
    WriteTraceLine(QStringLiteral("Пытаемся завершить отладку..."));
    WriteTraceLine(QStringLiteral("Завершили отладку"));
    WriteTraceLine(QStringLiteral("Пытаемся выполнить exit(0)"));
    event->accept();
}

bool TFormConfig::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type t = event->type();
    // Esc while the editor has the keyboard closes the embedded Inkscape.
    if (t == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && m_inkscape->running() &&
        watched->isWindowType() && static_cast<QWindow *>(watched) == windowHandle()) {
        m_inkscape->close();
        return true;
    }
    if (m_actions->designerUndoKey(watched, event))
        return true;
    if (t == QEvent::Shortcut) {
        if (auto *action = qobject_cast<QAction *>(watched); action && !m_actions->shortcutAllowed(action))
            return true;
        return QMainWindow::eventFilter(watched, event);
    }
    if (!watched->isWindowType() && watched->isWidgetType() && m_surface->input(static_cast<QWidget *>(watched), event))
        return true;
    if ((t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease || t == QEvent::MouseMove ||
         t == QEvent::MouseButtonDblClick) &&
        watched->isWindowType() && static_cast<QWindow *>(watched) == windowHandle()) {
        auto *me = static_cast<QMouseEvent *>(event);
        const QPoint global = me->globalPosition().toPoint();
        QWidget *target = childAt(mapFromGlobal(global));
        m_surface->mouse(t, me->button(), target ? target : this, global, me->modifiers() & Qt::ControlModifier);
    } else if (t == QEvent::DragEnter || t == QEvent::DragMove || t == QEvent::Drop) {
        // Palette drops on a window or on a component of it.
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && DesignSurface::WindowOf(w) && w->acceptDrops()) {
            auto *de = static_cast<QDropEvent *>(event);
            if (!de->mimeData()->hasFormat(PaletteList::MimeType))
                return false;
            if (t == QEvent::Drop) {
                bool ok = false;
                const int id = de->mimeData()->data(PaletteList::MimeType).toInt(&ok);
                if (ok)
                    TFormPalette::SelectedClassId = id;
                const QPoint p = de->position().toPoint();
                m_commands->ComponentDragDrop(w, p.x(), p.y());
            }
            de->acceptProposedAction();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
