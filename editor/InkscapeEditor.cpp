// SVG pictures are drawn in Inkscape: started on the panel's file, its window found by its
// process id and title and embedded into the main window (X11), closed politely so that it
// still asks about unsaved work, and the panel that was edited reloads when it ends. Without
// X11 the same watch, menus and reload work with Inkscape in its own window.

#include "ConfigForm.h"

#include "PagesForm.h"

#include "shell/ProjectPaths.h"

#include "components/svgpanel/zovSvg.h"
#include "opccore/live/zovOpcDesigner.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/SettingsStore.h"
#include "platform/classlib/UiServices.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

Q_DECLARE_LOGGING_CATEGORY(lcEditor)

using namespace classlib;

namespace {

const QString kEditorKey = QStringLiteral("Software\\ZOV\\Ulvenor\\Editor");
constexpr qint64 kWindowWaitMs = 20000;

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    return a;
}

QByteArray windowProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type)
{
    xcb_get_property_reply_t *r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 1024), nullptr);
    QByteArray out;
    if (r && r->type != XCB_ATOM_NONE)
        out = QByteArray(static_cast<const char *>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    free(r);
    return out;
}

// A viewable top-level window of the process whose title contains "Inkscape"; the window
// manager's frames are looked through one level deep. Only our child's windows count.
xcb_window_t findInkscapeWindow(xcb_connection_t *c, qint64 pid)
{
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    const xcb_atom_t nameAtom = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::function<xcb_window_t(xcb_window_t, int)> visit = [&](xcb_window_t parent, int depth) -> xcb_window_t {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
        if (!tree)
            return 0;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        xcb_window_t found = 0;
        for (int i = 0; i < count && !found; ++i) {
            const xcb_window_t w = children[i];
            const QByteArray p = windowProperty(c, w, pidAtom, XCB_ATOM_CARDINAL);
            if (p.size() >= 4 && *reinterpret_cast<const quint32 *>(p.constData()) == quint32(pid)) {
                QByteArray title = windowProperty(c, w, nameAtom, utf8);
                if (title.isEmpty())
                    title = windowProperty(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
                xcb_get_window_attributes_reply_t *a =
                    xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
                const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
                free(a);
                if (viewable && title.contains("Inkscape"))
                    found = w;
            }
            if (!found && depth > 0)
                found = visit(w, depth - 1);
        }
        free(tree);
        return found;
    };
    return visit(root, 1);
}

void sendDeleteWindow(xcb_connection_t *c, xcb_window_t w)
{
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = atom(c, "WM_PROTOCOLS");
    ev.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ev));
    xcb_flush(c);
}

} // namespace

void TFormConfig::createInkscape()
{
    TimerInkscape = new QTimer(this);
    TimerInkscape->setInterval(100);
    connect(TimerInkscape, &QTimer::timeout, this, [this] { TimerInkscapeTimer(); });
    connect(actionEditSvg, &QAction::triggered, this, [this] { actionEditSvgExecute(); });
    actionExitInkscape = new QAction(QStringLiteral("Выйти из режима редактирования"), this);
    actionExitInkscape->setVisible(false);
    connect(actionExitInkscape, &QAction::triggered, this, [this] { CloseInkscape(); });
}

bool TFormConfig::FindInkscape()
{
    InkscapePath = SettingsStore::user().readString(kEditorKey, QStringLiteral("InkscapePath"));
    if (InkscapePath.isEmpty())
        InkscapePath = QStandardPaths::findExecutable(QStringLiteral("inkscape"));
    if (!InkscapePath.isEmpty() && QFileInfo(InkscapePath).isExecutable() && QFileInfo(InkscapePath).isFile())
        return true;
    InkscapePath.clear();
    return false;
}

QString TFormConfig::NewSvgFile()
{
    auto *panel = qobject_cast<TzovSvgPanel *>(SelectedObject.data());
    // A project without a file has no folder yet.
    if (ProjectFileName.isEmpty() || gSvgDir().isEmpty() || !QDir().mkpath(gSvgDir()) || !panel)
        return QString();
    QString path;
    for (int n = 1;; ++n) {
        path = QDir(gSvgDir()).filePath(panel->objectName() + QLatin1Char('_') + QString::number(n) +
                                        QStringLiteral(".svg"));
        if (!QFileInfo::exists(path))
            break;
    }
    return QFile::copy(programDir() + QStringLiteral("/SVGPattern.svg"), path) ? path : QString();
}

bool TFormConfig::inkscapeRunning() const
{
    return InkscapeProcess && InkscapeProcess->state() != QProcess::NotRunning;
}

void TFormConfig::actionEditSvgExecute()
{
    auto *panel = qobject_cast<TzovSvgPanel *>(SelectedObject.data());
    if (panel && (panel->FileName().isEmpty() || QFileInfo::exists(panel->FileName())))
        EditSvgInInkscape(panel->FileName());
}

void TFormConfig::EditSvgInInkscape(const QString &fileName)
{
    if (DesignForm && DesignForm->isVisible())
        return;
    if (!FindInkscape()) {
        ui().showMessage(
            MessageKind::Error, Title,
            QStringLiteral("Не удалось запустить Inkscape. Возможно программа не установлена на данный компьютер"));
        return;
    }
    if (inkscapeRunning()) {
        ui().showMessage(MessageKind::Information, Title, QStringLiteral("Inkscape уже запущен!"));
        return;
    }
    QString file = fileName;
    InkscapeNewFile.clear();
    if (file.isEmpty() || file == QLatin1String("0")) {
        file = NewSvgFile();
        if (file.isEmpty()) {
            ui().showMessage(MessageKind::Error, Title, QStringLiteral("Не удалось создать новый SVG файл!"));
            return;
        }
        InkscapeNewFile = file;
    }
    auto *process = new QProcess(this);
    process->setProgram(InkscapePath);
    // Its own application id: a running Inkscape would otherwise take the file and our
    // child would end at once.
    process->setArguments({QStringLiteral("--app-id-tag=ulvenor%1").arg(QCoreApplication::applicationPid()), file});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    process->setProcessEnvironment(env);
    process->start();
    if (!process->waitForStarted(5000)) {
        qCWarning(lcEditor) << "Inkscape not started:" << InkscapePath << process->errorString();
        delete process;
        return;
    }
    delete InkscapeProcess.data();
    InkscapeProcess = process;
    InkscapePanel = SelectedObject.data();
    InkscapeWindow = 0;
    InkscapeWaitStart = appClock().monotonicMs();
    // Editing waits until the window is there.
    if (m_pages)
        m_pages->setEnabled(false);
    setInkscapeMenus(true);
    TimerInkscape->start();
}

void TFormConfig::setInkscapeMenus(bool editing)
{
    for (QAction *a : menuBar()->actions())
        if (a->menu())
            a->setVisible(!editing || a->text() == QStringLiteral("Помощь"));
    actionExitInkscape->setVisible(editing);
}

QRect TFormConfig::inkscapeArea() const
{
    const int top = menuBar()->isVisible() ? menuBar()->height() : 0;
    return QRect(0, top, width(), height() - top);
}

void TFormConfig::TimerInkscapeTimer()
{
    if (!InkscapeProcess) {
        finishInkscape(false);
        return;
    }
    const bool ended = InkscapeProcess->state() == QProcess::NotRunning;
    xcb_connection_t *c = x11Connection();
    if (!InkscapeWindow && c) {
        if (!ended) {
            if (const xcb_window_t w = findInkscapeWindow(c, InkscapeProcess->processId())) {
                embedInkscape(w);
                return;
            }
        }
        if (ended || appClock().monotonicMs() - InkscapeWaitStart > kWindowWaitMs) {
            ui().showMessage(MessageKind::Error, Title,
                             QStringLiteral("ОШИБКА!!!  Приложение 'Inkscape' АВАРИЙНО завершилось!"));
            finishInkscape(false);
        }
        return;
    }
    if (!c && m_pages && !m_pages->isEnabled())
        m_pages->setEnabled(true);
    if (ended)
        finishInkscape(true);
}

void TFormConfig::embedInkscape(quintptr window)
{
    InkscapeWindow = window;
    QWindow *foreign = QWindow::fromWinId(WId(window));
    InkscapeContainer = QWidget::createWindowContainer(foreign, this);
    InkscapeContainer->setGeometry(inkscapeArea());
    InkscapeContainer->show();
    InkscapeContainer->raise();
    if (m_pages)
        m_pages->setEnabled(true);
    auto *panel = qobject_cast<TzovSvgPanel *>(InkscapePanel.data());
    if (panel && panel->FileName().isEmpty() && !InkscapeNewFile.isEmpty()) {
        panel->setFileName(InkscapeNewFile);
        SetModified(true);
    }
}

void TFormConfig::finishInkscape(bool reload)
{
    TimerInkscape->stop();
    delete InkscapeContainer.data();
    InkscapeWindow = 0;
    if (m_pages)
        m_pages->setEnabled(true);
    setInkscapeMenus(false);
    if (InkscapeProcess && InkscapeProcess->state() == QProcess::NotRunning)
        InkscapeProcess->deleteLater();
    if (auto *panel = qobject_cast<TzovSvgPanel *>(InkscapePanel.data()); panel && reload) {
        if (panel->FileName().isEmpty() && !InkscapeNewFile.isEmpty()) {
            panel->setFileName(InkscapeNewFile);
            SetModified(true);
        }
        panel->Reload(true);
    }
    InkscapePanel.clear();
}

void TFormConfig::CloseInkscape()
{
    if (!inkscapeRunning())
        return;
    qCInfo(lcEditor) << "closing Inkscape, window" << InkscapeWindow;
    if (xcb_connection_t *c = x11Connection(); c && InkscapeWindow)
        sendDeleteWindow(c, xcb_window_t(InkscapeWindow));
    else if (!x11Connection())
        InkscapeProcess->terminate();
}
