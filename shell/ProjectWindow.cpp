#include "ProjectWindow.h"

#include "ComponentStreaming.h"
#include "FrameExtents.h"
#include "ProjectPaths.h"

#include "components/svgpanel/zovSvg.h"
#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/ClassRegistry.h"
#include "platform/classlib/ComponentStream.h"
#include "platform/classlib/EditorOwn.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/FolderDoor.h"
#include "platform/classlib/TextForm.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/WinPath.h"

#include <QAbstractScrollArea>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <mutex>

using namespace classlib;

// ---------------------------------------------------------------------------------------
// Seams

namespace {

bool isSchemeType(TFormSvg::TypesPanel t)
{
    return t == TFormSvg::tpMain || t == TFormSvg::tpMnemopnl;
}

} // namespace

TFormSvg *WorkModeHost::mainWindow() const
{
    for (TFormSvg *w : loadedWindows())
        if (w && w->isMainForm())
            return w;
    return nullptr;
}

int WorkModeHost::countOtherMainWindows(const TFormSvg *except) const
{
    int n = 0;
    for (TFormSvg *w : loadedWindows())
        if (w && w != except && w->isVisible() && isSchemeType(w->panelType()))
            ++n;
    return n;
}

TFormSvg *WorkModeHost::findOwnerWindow(QObject *component) const
{
    for (QObject *o = component; o; o = ownerOf(o))
        if (auto *w = qobject_cast<TFormSvg *>(o))
            return w;
    return nullptr;
}

WorkModeHost *workModeHost()
{
    return classlib::services().get<WorkModeHost>();
}
ProjectWindowEditor *projectWindowEditor()
{
    return classlib::services().get<ProjectWindowEditor>();
}
QObject *currentEventComponent()
{
    const auto &hook = classlib::services().hooks<CurrentEventComponentHook>().get;
    return hook ? hook() : nullptr;
}

QList<MonitorInfo> monitors()
{
    if (const auto &provider = classlib::services().hooks<MonitorProvider>().list)
        return provider();
    QList<MonitorInfo> out;
    QList<QScreen *> screens = QGuiApplication::screens();
    // The primary monitor is number 0, as the platform counts them.
    if (QScreen *primary = QGuiApplication::primaryScreen()) {
        screens.removeAll(primary);
        screens.prepend(primary);
    }
    for (QScreen *s : screens)
        out.append({s->geometry(), s->availableGeometry()});
    if (out.isEmpty())
        out.append({QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 768)});
    return out;
}

int effectiveMonitorIndex(int display, int monitorCount)
{
    return display < 0 || display >= monitorCount ? 0 : display;
}

QPoint placeOnMonitor(const MonitorInfo &monitor, QPoint offset, QSize windowSize)
{
    int x = offset.x();
    int y = offset.y();
    if (x >= monitor.bounds.width() || x + windowSize.width() < 1)
        x = 0;
    if (y >= monitor.bounds.height() || y + windowSize.height() < 1)
        y = 0;
    return {monitor.workArea.left() + x, monitor.workArea.top() + y};
}

QRect fitInto(const QRect &rect, const QRect &area)
{
    QRect r = rect;
    if (r.right() > area.right())
        r.moveRight(area.right());
    if (r.bottom() > area.bottom())
        r.moveBottom(area.bottom());
    if (r.left() < area.left())
        r.moveLeft(area.left());
    if (r.top() < area.top())
        r.moveTop(area.top());
    return r;
}

QPoint centreOn(const QRect &reference, QSize size)
{
    // C++ division truncates toward zero, as the class library's div does.
    return {reference.left() + reference.width() / 2 - size.width() / 2,
            reference.top() + reference.height() / 2 - size.height() / 2};
}

// ---------------------------------------------------------------------------------------
// TFormSvg

TFormSvg::TFormSvg(QObject *owner) : TForm(owner)
{
    // The form resource: an empty window; minimise is added and maximise removed.
    setCaption(QStringLiteral("FormSvg"));
    setClientWidth(748);
    setClientHeight(458);
    setPosition(poDesigned);
    setBorderIcons(TBorderIcons(biSystemMenu | biMinimize));
    setAttribute(Qt::WA_DeleteOnClose, false);

    if (gConfigMode()) {
        // The selection frame; it belongs to the window but is never streamed with it.
        m_selection = new TPanel(this);
        m_selection->setName(ProjectNames::SelectionPanel);
        classlib::markEditorOwn(m_selection);
        m_selection->setParentControl(this);
        m_selection->setVisibleProperty(false);
        m_selection->setShowCaption(false);
        m_selection->setBevelOuter(TControl::bvNone);
        m_selection->setColor(TColor(0x00D77800)); // clHotLight
        m_selection->setCursorValue(-2);           // crArrow
        m_selection->setMouseTracking(true);
        m_selection->installEventFilter(this);
    }
}

TFormSvg::~TFormSvg() = default;

void TFormSvg::SetIsMainForm(bool value)
{
    m_isMainForm = value;
    if (value)
        SetAutoStart(true);
    if (gConfigMode() && !isLoading())
        if (ProjectWindowEditor *e = projectWindowEditor())
            e->markMainWindow(this, value);
}

void TFormSvg::SetAutoStart(bool value)
{
    if (gConfigMode() && !value && m_isMainForm && !isLoading()) {
        ui().showMessage(MessageKind::Information, QString(),
                         QStringLiteral("Главное окно не может быть скрыто при старте!"));
        return;
    }
    m_autoStart = value;
}

void TFormSvg::SetTopmost(bool value)
{
    m_topmost = value;
    if (!gConfigMode() && isWindow())
        applyStayOnTop(value);
}

void TFormSvg::applyStayOnTop(bool on)
{
    if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == on)
        return;
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Changing a flag hides a top-level widget; the window must not activate or move.
    if (shown) {
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        show();
        setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
}

void TFormSvg::SetStoredBorderStyle(TFormBorderStyle value)
{
    m_storedBorderStyle = value;
    setBorderStyle(value == TFormBorderStyle::bsDialog ? TFormBorderStyle::bsSingle : value);
}

void TFormSvg::SetDisplay(int index)
{
    m_display = index;
    if (!gConfigMode() && !isLoading())
        placeOnDisplay();
}

void TFormSvg::placeOnDisplay()
{
    const QList<MonitorInfo> all = monitors();
    const MonitorInfo &m = all.at(effectiveMonitorIndex(m_display, int(all.size())));
    // Fully visible with its frame; Left and Top place the frame.
    const QRect r = fitInto(QRect(frameGeometry().topLeft(), expectedFrameSize()), m.bounds);
    setBounds(r.left(), r.top(), width(), height());
    const QPoint p = placeOnMonitor(m, QPoint(m_savedLeft, m_savedTop), size());
    // A negative offset may leave part of the window on the monitor, but never its frame's
    // left edge or title bar outside the work area.
    setBounds(std::max(p.x(), m.workArea.left()), std::max(p.y(), m.workArea.top()), width(), height());
    m_savedLeft = left();
    m_savedTop = top();
}

void TFormSvg::keepFrameInWorkArea()
{
    if (isWindow()) {
        // The work area of the monitor the frame's centre is on, else of the window's own.
        const QList<MonitorInfo> all = monitors();
        const QRect frame(QPoint(left(), top()), expectedFrameSize());
        QRect area = all.at(effectiveMonitorIndex(m_display, int(all.size()))).workArea;
        for (const MonitorInfo &m : all)
            if (m.bounds.contains(frame.center())) {
                area = m.workArea;
                break;
            }
        // A window larger than the area keeps its title bar and left edge on it.
        const QRect fitted = fitInto(frame, area);
        if (fitted.topLeft() != frame.topLeft())
            setBounds(fitted.left(), fitted.top(), width(), height());
    }
    m_savedLeft = left();
    m_savedTop = top();
}

QSize TFormSvg::expectedFrameSize()
{
    const QSize framed = frameGeometry().size();
    if (!isWindow())
        return framed;
    // A frame the window has had. Qt's frame of a hidden window may also read smaller than the
    // window, even empty, for a moment (the window manager unmapping it as it opens again on a
    // loaded machine): that frame is no frame, and would centre the window's corner.
    if (framed.width() >= width() && framed.height() >= height() && framed != size()) {
        m_frameGrowth = framed - size();
        return framed;
    }
    // Shown before: the frame it had then (the window manager may drop its announcement of a
    // window it has unmapped).
    if (m_frameGrowth.isValid() && !m_frameGrowth.isNull())
        return size() + m_frameGrowth;
    // Never shown yet: what the window manager said it will put around the window.
    const std::optional<QMargins> announced = announcedFrameExtents(this);
    if (!announced)
        return size();
    m_frameGrowth = size().grownBy(*announced) - size();
    return size() + m_frameGrowth;
}

QWidget *TFormSvg::scrollParent() const
{
    // A window placed straight in a scroll area's viewport moves with the scrolling, as a
    // child of the editor's scroll box does.
    QWidget *p = parentWidget();
    if (!p)
        return nullptr;
    if (auto *area = qobject_cast<QAbstractScrollArea *>(p->parentWidget()); area && area->viewport() == p)
        return area;
    return nullptr;
}

int TFormSvg::GetLocalLeft()
{
    const auto *area = qobject_cast<QAbstractScrollArea *>(scrollParent());
    m_localLeft = left() + (area ? area->horizontalScrollBar()->value() : 0);
    return m_localLeft;
}

void TFormSvg::SetLocalLeft(int value)
{
    m_localLeft = value;
    const auto *area = qobject_cast<QAbstractScrollArea *>(scrollParent());
    setLeft(value - (area ? area->horizontalScrollBar()->value() : 0));
}

int TFormSvg::GetLocalTop()
{
    const auto *area = qobject_cast<QAbstractScrollArea *>(scrollParent());
    m_localTop = top() + (area ? area->verticalScrollBar()->value() : 0);
    return m_localTop;
}

void TFormSvg::SetLocalTop(int value)
{
    m_localTop = value;
    const auto *area = qobject_cast<QAbstractScrollArea *>(scrollParent());
    setTop(value - (area ? area->verticalScrollBar()->value() : 0));
}

void TFormSvg::setCmdClose(bool value)
{
    m_cmdClose = value;
    if (value && !isLoading())
        close();
}

void TFormSvg::setCmdOpen(bool value)
{
    m_cmdOpen = value;
    if (value && !gConfigMode() && !isLoading())
        openInWorkMode();
}

void TFormSvg::openInWorkMode()
{
    setVisibleProperty(false);
    QObject *eventComponent = currentEventComponent();
    WorkModeHost *host = workModeHost();

    // Every placement moves the frame in one step, then keeps it inside the work area.
    auto placeAt = [this](QPoint p) {
        setBounds(p.x(), p.y(), width(), height());
        keepFrameInWorkArea();
    };
    auto centreOnWindow = [&](QWidget *ref) {
        if (!ref)
            return;
        // The reference may be embedded in the control form: its place on the screen counts,
        // not its place in its parent.
        const QRect onScreen = ref->isWindow() ? ref->geometry() : QRect(ref->mapToGlobal(QPoint(0, 0)), ref->size());
        const QPoint p = centreOn(onScreen, expectedFrameSize());
        placeAt(isWindow() ? p : parentWidget()->mapFromGlobal(p));
    };
    setPosition(poDesigned);
    switch (m_windowPosition) {
    case wpDesigned:
        break;
    case wpScreenCenter: {
        const QList<MonitorInfo> all = monitors();
        placeAt(centreOn(all.at(effectiveMonitorIndex(m_display, int(all.size()))).bounds, expectedFrameSize()));
        setPosition(poScreenCenter);
        break;
    }
    case wpDesktopCenter: {
        QRect desktop;
        for (const MonitorInfo &m : monitors())
            desktop = desktop.united(m.bounds);
        placeAt(centreOn(desktop, expectedFrameSize()));
        setPosition(poDesktopCenter);
        break;
    }
    case wpMainFormCenter:
        centreOnWindow(host ? host->mainWindow() : nullptr);
        break;
    case wpOwnerFormCenter:
        centreOnWindow(host ? host->findOwnerWindow(eventComponent) : nullptr);
        break;
    case wpCursor:
        placeAt(QCursor::pos());
        break;
    }

    if (m_windowType == wtAboveOwner && eventComponent && isWindow()) {
        TFormSvg *ownerWindow = host ? host->findOwnerWindow(eventComponent) : nullptr;
        QWidget *ownerTop = ownerWindow ? ownerWindow->window() : nullptr;
        if (ownerTop && ownerTop != this) {
            ownerTop->winId();
            winId();
            if (windowHandle() && ownerTop->windowHandle())
                windowHandle()->setTransientParent(ownerTop->windowHandle());
        }
    }
    if (m_windowType == wtOnTop && isWindow())
        applyStayOnTop(true);
    // Modal without a nested loop: the rule engine must not wait inside a write.
    if (isWindow())
        setWindowModality(m_windowType == wtModal ? Qt::ApplicationModal : Qt::NonModal);
    // Shown on top, as a window brought to the front: an embedded scheme covers the others.
    show();
    raise();
    setVisibleProperty(true);
}

bool TFormSvg::hasFixedFrame() const
{
    // Work mode frames of a single line (bsSingle, bsDialog, the tool window's) are not sized
    // by the operator; embedded windows follow their host's layout.
    if (gConfigMode() || !isWindow())
        return false;
    const TFormBorderStyle style = borderStyle();
    return style == TFormBorderStyle::bsSingle || style == TFormBorderStyle::bsDialog ||
           style == TFormBorderStyle::bsToolWindow;
}

void TFormSvg::setBounds(int left, int top, int width, int height)
{
    // A fixed frame still takes the sizes the program gives it.
    const bool fixed = hasFixedFrame() && minimumSize() == maximumSize();
    if (fixed) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    TForm::setBounds(left, top, width, height);
    if (fixed)
        setFixedSize(size());
}

void TFormSvg::showEvent(QShowEvent *event)
{
    TForm::showEvent(event);
    // Before the window manager sees the window: a frame that is not sizeable has its size
    // fixed, and offers neither sizing nor maximising.
    if (hasFixedFrame())
        setFixedSize(size());
    else if (isWindow() && !gConfigMode() && minimumSize() == maximumSize() && minimumSize() == size()) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    // FormShow: the window comes back where it was last put. A maximised window keeps its
    // state: moving it would restore it.
    if (!event->spontaneous() && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        setLeft(m_savedLeft);
        setTop(m_savedTop);
    }
}

void TFormSvg::closeEvent(QCloseEvent *event)
{
    if (gConfigMode()) {
        m_savedLeft = left();
        m_savedTop = top();
        event->ignore();
        return;
    }
    // The offset from the monitor's work area is what the next start places by.
    const QList<MonitorInfo> all = monitors();
    const MonitorInfo &m = all.at(effectiveMonitorIndex(m_display, int(all.size())));
    SetLocalLeft(left() - m.workArea.left());
    SetLocalTop(top() - m.workArea.top());
    m_savedLeft = left();
    m_savedTop = top();
    WorkModeHost *host = workModeHost();
    if (host && host->countOtherMainWindows(this) == 0) {
        event->ignore();
        host->exitApplication();
        return;
    }
    event->accept();
    setVisibleProperty(false);
}

void TFormSvg::changeEvent(QEvent *event)
{
    TForm::changeEvent(event);
    // The editor shows windows at their designed size only.
    if (gConfigMode() && event->type() == QEvent::WindowStateChange && isWindow() &&
        (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
}

// ---------------------------------------------------------------------------------------
// Files

QString TFormSvg::storedPathBase()
{
    return gFileNamesCompatibility() ? QDir::currentPath() : gProjectDir();
}

namespace {

bool isSoundPlayer(const QObject *o)
{
    return qstrcmp(o->metaObject()->className(), "TSoundPlayer") == 0;
}

QString folderWithSeparator(const QString &dir)
{
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

void collectSvgFiles(const TextFormObject &object, const QString &baseDir, QStringList &files)
{
    const ClassRegistry::Entry *entry = ClassRegistry::instance().find(object.className);
    if (entry && ClassRegistry::ancestorNames(entry->metaObject).contains(QStringLiteral("TzovSvgPanel"))) {
        const TextFormProperty *name = object.property(QStringLiteral("FileName"));
        // As MakePathsAbsolute places the file once the panel is read.
        if (name && !name->value.text().isEmpty())
            files.append(svgFullFileName(resolveStoredPath(name->value.text(), baseDir), folderWithSeparator(baseDir)));
    }
    for (const TextFormObject &child : object.children)
        collectSvgFiles(child, baseDir, files);
}

} // namespace

QStringList TFormSvg::SvgFilesOf(const QString &fileName)
{
    QStringList files;
    QByteArray bytes;
    if (!readProjectFile(fileName, &bytes))
        return files;
    try {
        collectSvgFiles(parseTextForm(bytes), storedPathBase(), files);
    } catch (const Exception &) {
        // The window's own read reports a broken file.
    }
    return files;
}

bool TFormSvg::LoadFromFile(TFormSvg *window, const QString &fileName)
{
    const QString expanded = QFileInfo(fileName).absoluteFilePath();
    const QString caption = QStringLiteral("Загрузка");
    if (gProjectDir().isEmpty() || !QFileInfo(gProjectDir()).isDir()) {
        ui().showMessage(MessageKind::Error, caption,
                         QStringLiteral("Невозможно загрузить данные. Не задан путь к файлу проекта!"));
        return false;
    }
    QByteArray bytes;
    QString why;
    if (!readProjectFile(expanded, &bytes, &why)) {
        ui().showMessage(MessageKind::Error, caption,
                         QStringLiteral("Не получается загрузить окно из файла ") + expanded + QStringLiteral(" !\n") +
                             why);
        return false;
    }
    return LoadFromText(window, bytes, expanded);
}

bool TFormSvg::LoadFromText(TFormSvg *window, const QByteArray &bytes, const QString &fileName)
{
    const QString expanded = fileName;
    const QString caption = QStringLiteral("Загрузка");
    const QString notAWindow =
        QStringLiteral("Не получается загрузить окно из файла ") + expanded + QStringLiteral(" !");
    // The root class is checked before anything is read into the window, so a text of
    // another class leaves the window as it was.
    try {
        const TextFormObject tree = parseTextForm(bytes);
        const ClassRegistry::Entry *entry = ClassRegistry::instance().find(tree.className);
        // A class no module registered reads as the reader has it for any component: its
        // error, and in Work mode the end of the program after the load.
        if (!entry) {
            ShowReadError(expanded, QStringLiteral("Класс %1 не найден").arg(tree.className));
            return false;
        }
        if (!ClassRegistry::ancestorNames(entry->metaObject).contains(QStringLiteral("TFormSvg"))) {
            ui().showMessage(MessageKind::Error, caption, notAWindow);
            return false;
        }
    } catch (const Exception &) {
        // Broken text: the reader below reports it in its own words.
    }

    QObject *result = nullptr;
    try {
        result = readComponentText(bytes, window);
    } catch (const std::exception &e) {
        const auto *ours = dynamic_cast<const Exception *>(&e);
        ShowReadError(expanded, ours ? ours->message() : QString::fromUtf8(e.what()));
        return false;
    }
    if (!result)
        return false;
    if (!qobject_cast<TFormSvg *>(result)) {
        ui().showMessage(MessageKind::Error, caption, notAWindow);
        return false;
    }
    MakePathsAbsolute(window, storedPathBase());
    return true;
}

bool TFormSvg::Save(TFormSvg *window)
{
    return SaveToFile(window, gStaticDir() + window->name());
}

bool TFormSvg::SaveToFile(TFormSvg *window, const QString &fileName)
{
    if (gProjectDir().isEmpty() || !QFileInfo(gProjectDir()).isDir()) {
        ui().showMessage(MessageKind::Error, QStringLiteral("Сохранение"),
                         QStringLiteral("Невозможно сохранить данные. Не задан путь к файлу проекта!"));
        return false;
    }
    QByteArray text;
    QString error;
    if (!SaveToText(window, &text))
        return false;
    if (!writeProjectFile(fileName, text, &error)) {
        ShowWriteError(fileName, error);
        return false;
    }
    // A leftover of an earlier failed save goes once the file is whole.
    const QString leftover = fileName + QStringLiteral(".tmp");
    removeProjectFile(leftover);
    return true;
}

bool TFormSvg::SaveToText(TFormSvg *window, QByteArray *text)
{
    // The selection frame leaves the window's components for the write.
    TPanel *frame = window->m_selection;
    QRect frameBounds;
    bool frameVisible = false;
    int frameCursor = 0;
    if (frame) {
        frameBounds = frame->geometry();
        frameVisible = frame->isVisibleProperty();
        frameCursor = frame->cursorValue();
        frame->setVisibleProperty(false);
        frame->setBounds(0, 0, 0, 0);
        frame->setCursorValue(0);
        frame->setOwner(nullptr);
    }

    window->m_modality = false;
    window->SetTopmost(false);
    window->m_storedPosition = poDefault;
    window->m_openAtCursor = false;

    auto *area = qobject_cast<QAbstractScrollArea *>(window->scrollParent());
    const int hScroll = area ? area->horizontalScrollBar()->value() : 0;
    const int vScroll = area ? area->verticalScrollBar()->value() : 0;
    if (area) {
        area->horizontalScrollBar()->setValue(0);
        area->verticalScrollBar()->setValue(0);
    }
    window->m_savedLeft = window->left();
    window->m_savedTop = window->top();
    // The stored Visible is the property; whether the editor shows the window on its tab is
    // the widget's own state, which the property does not follow (the editor shows the
    // window without setting it). Both come back after the write.
    const bool wasVisible = window->isVisibleProperty();
    const bool wasShown = !window->isHidden();
    window->setVisibleProperty(false);

    bool saved = false;
    // A project without a folder yet (never saved) keeps its names as they are.
    const bool relative = !gProjectDir().isEmpty() && QFileInfo(gProjectDir()).isDir();
    if (relative)
        MakePathsRelative(window, gProjectDir());
    try {
        *text = writeComponentText(window);
        saved = true;
    } catch (const std::exception &e) {
        const auto *ours = dynamic_cast<const Exception *>(&e);
        ui().showMessage(MessageKind::Error, QStringLiteral("Сохранение"),
                         ours ? ours->message() : QString::fromUtf8(e.what()));
    }
    if (relative)
        MakePathsAbsolute(window, gProjectDir());

    window->setVisibleProperty(wasVisible);
    if (wasShown)
        window->show();
    if (area) {
        area->horizontalScrollBar()->setValue(hScroll);
        area->verticalScrollBar()->setValue(vScroll);
    }
    if (frame) {
        frame->setOwner(window);
        frame->setGeometry(frameBounds);
        frame->setCursorValue(frameCursor);
        frame->setVisibleProperty(frameVisible);
    }
    return saved;
}

void TFormSvg::MakePathsRelative(TFormSvg *window, const QString &baseDir)
{
    const ComponentBase *base = componentOf(window);
    for (QObject *o : base->components()) {
        if (auto *panel = qobject_cast<TzovSvgPanel *>(o)) {
            if (panel->FileName().isEmpty())
                continue;
            const QString full = panel->getFullFileName();
            panel->SetFilePath(folderWithSeparator(baseDir));
            panel->LoadFromFile(toStoredPath(full, baseDir), false, true);
            panel->setNotifyIfFileNotFound(false);
        } else if (isSoundPlayer(o)) {
            const QString name = o->property("SoundFileName").toString();
            if (!name.isEmpty())
                o->setProperty("SoundFileName", toStoredPath(resolveStoredPath(name, baseDir), baseDir));
        }
    }
}

void TFormSvg::MakePathsAbsolute(TFormSvg *window, const QString &baseDir)
{
    const ComponentBase *base = componentOf(window);
    for (QObject *o : base->components()) {
        if (auto *panel = qobject_cast<TzovSvgPanel *>(o)) {
            panel->setNotifyIfFileNotFound(true);
            if (!panel->FileName().isEmpty())
                panel->LoadFromFile(resolveStoredPath(panel->FileName(), baseDir), false, true);
            panel->SetFilePath(folderWithSeparator(baseDir));
        } else if (isSoundPlayer(o)) {
            const QString name = o->property("SoundFileName").toString();
            if (!name.isEmpty())
                o->setProperty("SoundFileName", resolveStoredPath(name, baseDir));
        }
    }
}

// ---------------------------------------------------------------------------------------
// Work-mode placement

void TFormSvg::ApplyStoredSettings(TFormSvg *w)
{
    w->setBorderIcons(w->m_storedBorderIcons);
    w->setVisibleProperty(false);
    w->SetDisplay(w->m_display);
    w->setBorderStyle(w->m_storedBorderStyle);
    w->setPosition(poDesigned);
    if (w->m_windowPosition == wpScreenCenter || w->m_windowPosition == wpDesktopCenter) {
        QRect area;
        const QList<MonitorInfo> all = monitors();
        if (w->m_windowPosition == wpScreenCenter) {
            area = all.at(effectiveMonitorIndex(w->m_display, int(all.size()))).bounds;
            w->setPosition(poScreenCenter);
        } else {
            for (const MonitorInfo &m : all)
                area = area.united(m.bounds);
            w->setPosition(poDesktopCenter);
        }
        const QPoint p = centreOn(area, w->expectedFrameSize());
        w->setBounds(p.x(), p.y(), w->width(), w->height());
        w->keepFrameInWorkArea();
    }
    if (w->m_windowType == wtOnTop && w->isWindow())
        w->applyStayOnTop(true);
    w->setWindowStateValue(w->m_storedWState);
    w->setAlign(w->m_storedAlign);
    // The window manager is asked now which frame it will give a window that stays free (the
    // host embeds the schemes), so that its first opening already counts it.
    if (!gConfigMode() && w->isWindow() && w->m_panelType == tpNone && !w->m_isMainForm)
        requestFrameExtents(w);
}

// ---------------------------------------------------------------------------------------
// Selection frame

void TFormSvg::ShowSelection(TFormSvg *window, QObject *object)
{
    TPanel *frame = window->m_selection;
    if (!frame)
        return;
    if (!object) {
        frame->setVisibleProperty(false);
        return;
    }
    auto *control = qobject_cast<QWidget *>(object);
    if (!control)
        return;
    QRect r;
    if (control == window) {
        r = window->rect();
    } else {
        r = QRect(QPoint(0, 0), control->size());
        for (QWidget *w = control; w && w != window; w = w->parentWidget())
            r.translate(w->pos());
    }
    frame->setBounds(r.left() - 1, r.top() - 1, r.width() + 3, r.height() + 3);
    frame->raise();
    window->rebuildSelectionRegion();
    frame->setVisibleProperty(true);
}

bool TFormSvg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_selection && event->type() == QEvent::MouseMove) {
        const auto *me = static_cast<QMouseEvent *>(event);
        const QPoint p = me->position().toPoint();
        guarded([&] { PanelSelectionMouseMove(me->buttons(), p.x(), p.y()); });
    }
    return TForm::eventFilter(watched, event);
}

void TFormSvg::rebuildSelectionRegion()
{
    if (!m_selection)
        return;
    const QRect outer = m_selection->rect();
    m_selection->setMask(QRegion(outer).subtracted(QRegion(outer.adjusted(3, 3, -3, -3))));
}

void TFormSvg::PanelSelectionMouseMove(Qt::MouseButtons buttons, int x, int y)
{
    if (!m_selection || (m_selectionDrag && (buttons & Qt::LeftButton)))
        return;
    const int w = m_selection->width();
    const int h = m_selection->height();
    m_grabLeft = x < SelectionGrab;
    m_grabTop = y < SelectionGrab;
    m_grabRight = x >= w - SelectionGrab;
    m_grabBottom = y >= h - SelectionGrab;
    int cursor = 0;
    if ((m_grabLeft && m_grabTop) || (m_grabRight && m_grabBottom))
        cursor = -8; // crSizeNWSE
    else if ((m_grabRight && m_grabTop) || (m_grabLeft && m_grabBottom))
        cursor = -6; // crSizeNESW
    else if (m_grabLeft || m_grabRight)
        cursor = -9; // crSizeWE
    else if (m_grabTop || m_grabBottom)
        cursor = -7; // crSizeNS
    else
        return;
    m_selection->setCursorValue(cursor);
}

bool TFormSvg::ResizeSelection(TFormSvg *window, int dx, int dy)
{
    TPanel *f = window->m_selection;
    if (!f)
        return false;
    QRect r = f->geometry();
    const QRect before = r;
    if (dx != 0) {
        if (window->m_grabLeft && dx < r.width())
            r.setLeft(r.left() + dx);
        if (window->m_grabRight && dx > -r.width())
            r.setWidth(r.width() + dx);
    }
    if (dy != 0) {
        if (window->m_grabTop && dy < r.height())
            r.setTop(r.top() + dy);
        if (window->m_grabBottom && dy > -r.height())
            r.setHeight(r.height() + dy);
    }
    if (r == before)
        return false;
    f->setBounds(r.x(), r.y(), r.width(), r.height());
    window->rebuildSelectionRegion();
    return true;
}

void TFormSvg::BeginSelectionResize(TFormSvg *window)
{
    window->m_selectionDrag = true;
}

void TFormSvg::EndSelectionResize(TFormSvg *window, QWidget *control)
{
    window->m_selectionDrag = false;
    TPanel *f = window->m_selection;
    if (!f || !control)
        return;
    control->hide();
    int left = f->left() + 1;
    int top = f->top() + 1;
    for (QWidget *p = control->parentWidget(); p && p != window; p = p->parentWidget()) {
        left -= p->x();
        top -= p->y();
    }
    if (auto *c = qobject_cast<TControl *>(control))
        c->setBounds(left, top, f->width() - 3, f->height() - 3);
    else
        control->setGeometry(left, top, f->width() - 3, f->height() - 3);
    control->show();
}

// ---------------------------------------------------------------------------------------

void registerProjectWindowClasses()
{
    static std::once_flag once;
    std::call_once(once, [] { ClassRegistry::instance().registerClass<TFormSvg>(); });
}
