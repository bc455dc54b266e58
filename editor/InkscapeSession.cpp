// The watch of one Inkscape process: its window found through the X server and embedded,
// its end noticed, the panel reloaded.

#include "InkscapeSession.h"

#include "components/svgpanel/zovSvg.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/SettingsStore.h"
#include "platform/classlib/UiServices.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcEditor)

using namespace classlib;

namespace {

const QString kEditorKey = QStringLiteral("Software\\ZOV\\Ulvenor\\Editor");

xcb_connection_t *x11Connection()
{
    // Null when no GUI application exists or it is not on X11. The callers take a null result as
    // no way to search for windows.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    // The atom is interned with only_if_exists off, so it is created when absent; a failed reply
    // gives XCB_ATOM_NONE.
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
    // Depth 1 from the root covers the root's children and their children, which reaches a client
    // window inside a window manager frame.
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
            // The first 32-bit value of _NET_WM_PID is compared with the child's pid. Windows
            // without the property give fewer than 4 bytes and are skipped.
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
            // Every window that did not match is searched one level down, whether or not it had
            // the pid. The search stops at the first match.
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
    // The WM_DELETE_WINDOW protocol message is the request a window manager's close button sends,
    // so Inkscape can still ask about unsaved work. With no event mask and no propagation, it goes
    // to the client that owns the window.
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

InkscapeSession::InkscapeSession(InkscapeHost &host, QObject *parent) : QObject(parent), m_host(host)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(WatchIntervalMs);
    // The work is done by polling: each timeout runs tick until finish stops the timer.
    connect(m_timer, &QTimer::timeout, this, [this] { tick(); });
}

InkscapeSession::~InkscapeSession()
{
    // The container is the host's child; it must not outlive the watch that owns it.
    delete m_container.data();
}

QString InkscapeSession::findProgram()
{
    // A path in the user settings wins over a search of PATH. Either one is used only when it is
    // an executable regular file.
    QString path = SettingsStore::user().readString(kEditorKey, QStringLiteral("InkscapePath"));
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(QStringLiteral("inkscape"));
    if (!path.isEmpty() && QFileInfo(path).isExecutable() && QFileInfo(path).isFile())
        return path;
    return QString();
}

bool InkscapeSession::running() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

QProcess *InkscapeSession::process() const
{
    return m_process.data();
}

QWidget *InkscapeSession::container() const
{
    return m_container.data();
}

bool InkscapeSession::watching() const
{
    return m_timer->isActive();
}

bool InkscapeSession::start(const QString &program, const QString &file, TzovSvgPanel *panel, const QString &madeFile)
{
    // The new process is kept only after it has started. A failed start deletes it and leaves any
    // earlier process, panel and timer as they were.
    auto *process = new QProcess(this);
    process->setProgram(program);
    // Its own application id: a running Inkscape would otherwise take the file and our
    // child would end at once.
    process->setArguments({QStringLiteral("--app-id-tag=ulvenor%1").arg(QCoreApplication::applicationPid()), file});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // GDK_BACKEND=x11 puts the window on the X server, where findInkscapeWindow looks for it.
    env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    process->setProcessEnvironment(env);
    process->start();
    if (!process->waitForStarted(5000)) {
        qCWarning(lcEditor) << "Inkscape not started:" << program << process->errorString();
        delete process;
        return false;
    }
    delete m_process.data();
    m_process = process;
    m_panel = panel;
    m_madeFile = madeFile;
    // A zero m_window means nothing is embedded yet; tick keeps searching until embed sets it.
    m_window = 0;
    m_waitStart = appClock().monotonicMs();
    // Editing waits until the window is there.
    m_host.inkscapePagesEnabled(false);
    m_host.inkscapeEditing(true);
    m_timer->start();
    return true;
}

void InkscapeSession::tick()
{
    if (!m_process) {
        finish(false);
        return;
    }
    const bool ended = m_process->state() == QProcess::NotRunning;
    xcb_connection_t *c = x11Connection();
    // Before embedding, each tick searches for the window. The wait ends with the error message
    // once the process has ended or WindowWaitMs has passed since start.
    if (!m_window && c) {
        if (!ended) {
            if (const xcb_window_t w = findInkscapeWindow(c, m_process->processId())) {
                embed(w);
                return;
            }
        }
        if (ended || appClock().monotonicMs() - m_waitStart > WindowWaitMs) {
            ui().showMessage(MessageKind::Error, m_host.inkscapeCaption(),
                             QStringLiteral("ОШИБКА!!!  Приложение 'Inkscape' АВАРИЙНО завершилось!"));
            finish(false);
        }
        return;
    }
    // Without X11 no window can be found, so the pages are enabled again and the session just
    // waits for the process to end.
    if (!c)
        m_host.inkscapePagesEnabled(true);
    // Only this normal end reloads the panel's picture.
    if (ended)
        finish(true);
}

void InkscapeSession::fitContainer()
{
    if (m_container)
        m_container->setGeometry(m_host.inkscapeArea());
}

void InkscapeSession::embed(quintptr window)
{
    m_window = window;
    // The foreign X window is wrapped and put in a container that is the host's child, over
    // inkscapeArea; fitContainer applies that area again.
    QWindow *foreign = QWindow::fromWinId(WId(window));
    m_container = QWidget::createWindowContainer(foreign, m_host.inkscapeParent());
    m_container->setGeometry(m_host.inkscapeArea());
    m_container->show();
    m_container->raise();
    m_host.inkscapePagesEnabled(true);
    // A picture made for a panel that has no file is handed over as soon as the window shows, so
    // the panel keeps it even if the session later ends without a reload.
    if (m_panel && m_panel->FileName().isEmpty() && !m_madeFile.isEmpty())
        m_host.inkscapeFileMade(m_panel, m_madeFile);
}

void InkscapeSession::finish(bool reload)
{
    m_timer->stop();
    delete m_container.data();
    m_window = 0;
    m_host.inkscapePagesEnabled(true);
    m_host.inkscapeEditing(false);
    // The process object is released only once it has stopped. A process still running stays as
    // m_process, so running() stays true.
    if (m_process && m_process->state() == QProcess::NotRunning)
        m_process->deleteLater();
    // reload is true only when tick sees the process end. The made file is handed over if embed
    // did not already do so, and then the panel reloads its picture.
    if (TzovSvgPanel *panel = m_panel.data(); panel && reload) {
        if (panel->FileName().isEmpty() && !m_madeFile.isEmpty())
            m_host.inkscapeFileMade(panel, m_madeFile);
        panel->Reload(true);
    }
    m_panel.clear();
}

void InkscapeSession::endWithEditor()
{
    if (!running())
        return;
    qCInfo(lcEditor) << "the editor ends: Inkscape is asked to end too";
    // terminate sends SIGTERM on Unix and does not wait; the watch then ends without a reload.
    m_process->terminate();
    finish(false);
}

void InkscapeSession::close()
{
    if (!running())
        return;
    qCInfo(lcEditor) << "closing Inkscape, window" << m_window;
    // With a known window Inkscape is asked to close. Without X11 it is terminated. With X11 but
    // no window found yet, nothing is sent.
    if (xcb_connection_t *c = x11Connection(); c && m_window)
        sendDeleteWindow(c, xcb_window_t(m_window));
    else if (!x11Connection())
        m_process->terminate();
}
