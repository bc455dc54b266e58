/*
 * Wraps an SVG engine view in a panel control and routes the engine's callbacks back to the panel
 * that owns each view. Init creates the view, then joins the panel to a panel list sorted by view
 * handle. The engine's select, click and move callbacks use that list to find the panel by handle
 * and run its observer lists. Loading goes LoadFromFile (optionally deferred through a posted
 * event) → WmChangeFileName → CheckReload → Reload → reportLoadProblem. reportLoadProblem logs
 * each problem once, then either shows it at once or, while a TzovSvgLoadReport is alive, gathers
 * it for that report's Tell. initSvgPanels must run before panels are made, or they join no list
 * and no callback can reach them; finalizeSvgPanels undoes it.
 */
#include "components/svgpanel/zovSvg.h"

#include "components/svgpanel/zovSvgPropertyBackend.h"
#include "platform/classlib/ApplicationFace.h"
#include "platform/classlib/ClassRegistry.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/Services.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/WidgetUiServices.h"
#include "platform/classlib/WinPath.h"
#include "platform/svgengine/SvgEngine.h"
#include "platform/svgengine/SvgView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <utility>

// Custom event type that LoadFromFile posts to defer a load; event() picks it up and runs
// WmChangeFileName.
const QEvent::Type TzovSvgPanel::WmChangeFileNameEvent = QEvent::Type(QEvent::registerEventType(QEvent::User + 1));

namespace {

const QString kDialogTitle = QStringLiteral("Выберите файл SVG графики");
const QString kDialogFilter = QStringLiteral("SVG файлы (*.svg);;Все файлы (*)");
const QString kFileNotFound = QStringLiteral("Файл %1 не найден");
const QString kFileChanged = QStringLiteral("Дата файла \"%1\" изменилась. Обновить SVG-изображение?");
const QString kQuestionCaption = QStringLiteral("Вопрос");

// Non-null once initSvgPanels has done its process-wide setup, so later calls skip that part;
// finalizeSvgPanels resets it so setup can run again.
std::shared_ptr<classlib::PropertyBackend> g_backend;

// Runs an engine call that draws between the floating-point bracket.
template <typename Fn> auto bracketed(Fn &&fn)
{
    // BeginCallQt runs on construction and EndCallQt on destruction, so the end call also happens
    // when fn throws; fn's result, or void, passes straight through.
    struct Bracket {
        Bracket() { TzovSvg::BeginCallQt(); }
        ~Bracket() { TzovSvg::EndCallQt(); }
    } bracket;
    return fn();
}

QString programFolder()
{
    // Ends in a separator so a relative name can be appended directly, as svgFullFileName does.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

using classlib::applicationTitle;

// The folder part of a name with its trailing separator; empty when there is none.
QString folderPart(const QString &name)
{
    // Takes whichever separator comes last, e.g. "C:\a/b\c.svg" has '/' at 4 and '\' at 6, giving
    // "C:\a/b\"; a bare "c.svg" gives an empty folder.
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return slash < 0 ? QString() : name.left(slash + 1);
}

bool isSvgPanel(const QObject *o)
{
    // Matched by class name, so SetSvgDesign also finds panel classes that qobject_cast to
    // TzovSvgPanel cannot see.
    return CheckParentClass(o, "TzovSvgPanel");
}

// What the open load reports have gathered; there while one is alive.
struct GatheredLoadProblems {
    // Number of nested load reports alive; the state is dropped when it returns to zero.
    int depth = 0;
    // Problem texts waiting for the outermost report, kept free of duplicates by
    // reportLoadProblem.
    QStringList texts;
};

} // namespace

TzovSvgLoadReport::TzovSvgLoadReport()
{
    // The first report brings the shared state in; nested ones only raise its depth.
    ++classlib::services().state<GatheredLoadProblems>().depth;
}

TzovSvgLoadReport::~TzovSvgLoadReport()
{
    GatheredLoadProblems *gathered = classlib::services().findState<GatheredLoadProblems>();
    // Only the last report to end drops the state, and any texts still gathered go with it
    // unshown.
    if (gathered && --gathered->depth <= 0)
        classlib::services().dropState<GatheredLoadProblems>();
}

void TzovSvgLoadReport::Tell()
{
    GatheredLoadProblems *gathered = classlib::services().findState<GatheredLoadProblems>();
    // Only the outermost report (depth 1) shows anything, so a nested Tell leaves its texts for
    // the outer one.
    if (!gathered || gathered->depth != 1)
        return;
    const QString text = TakeGathered();
    // Nothing to show, or the process is ending on a signal: no message box.
    if (text.isEmpty() || classlib::endingOnSignal())
        return;
    classlib::ui().message(classlib::MessageKind::Error, applicationTitle(), text);
}

QString TzovSvgLoadReport::TakeGathered()
{
    GatheredLoadProblems *gathered = classlib::services().findState<GatheredLoadProblems>();
    if (!gathered)
        return {};
    // One problem per line; clearing the list keeps a second Tell from repeating the same texts.
    const QString text = gathered->texts.join(QLatin1Char('\n'));
    gathered->texts.clear();
    return text;
}

QString svgFullFileName(const QString &aFileName, const QString &aFilePath)
{
    // An empty name resolves to empty, which Reload treats as no file and so as no problem.
    if (aFileName.isEmpty())
        return {};
    QString base = aFilePath;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A relative or empty base is taken under the program folder, e.g. "pics\" becomes "pics/" and
    // then the cleaned "<program folder>/pics"; an absolute base goes through resolveStoredPath.
    // The file name is then resolved against that base.
    if (base.isEmpty() || !classlib::isAbsoluteStoredPath(base))
        base = QDir::cleanPath(programFolder() + base);
    else
        base = classlib::resolveStoredPath(base, QString());
    return classlib::resolveStoredPath(aFileName, base);
}

// ---- TzovSvgAlignment ----

TzovSvgAlignment::TzovSvgAlignment(TzovSvgPanel *aSvgPanel)
    : QObject(aSvgPanel), PersistentBase(this), m_svgPanel(aSvgPanel)
{
}

void TzovSvgAlignment::setHorizontal(TzovSvgAlignmentHorizontal aValue)
{
    // An unchanged value does not touch the view.
    if (m_horizontal == aValue)
        return;
    m_horizontal = aValue;
    updateSvgPanel();
}

void TzovSvgAlignment::setVertical(TzovSvgAlignmentVertical aValue)
{
    if (m_vertical == aValue)
        return;
    m_vertical = aValue;
    updateSvgPanel();
}

int TzovSvgAlignment::engineFlags() const
{
    static const int horizontal[] = {svgengine::align::Left, svgengine::align::Right, svgengine::align::HCenter};
    static const int vertical[] = {svgengine::align::Top, svgengine::align::Bottom, svgengine::align::VCenter};
    // Indexed by enum value, so the array order has to follow the enum order; e.g. horizontal 2
    // with vertical 0 gives HCenter | Top.
    return horizontal[m_horizontal] | vertical[m_vertical];
}

void TzovSvgAlignment::updateSvgPanel()
{
    // Without a panel or a view the new value is only stored.
    if (m_svgPanel)
        if (svgengine::SvgView *view = m_svgPanel->HandleSvgWidget())
            view->setAlignment(engineFlags());
}

// ---- TzovSvgPanel: life ----

TzovSvgPanel::TzovSvgPanel(QObject *aOwner) : TControl(nullptr)
{
    // All real construction, including the view and the list entry, happens in Init.
    Init(aOwner);
}

TzovSvgPanel::TzovSvgPanel(QObject *aOwner, bool aIsParent) : TControl(nullptr)
{
    // A pattern panel never shows load problems (see reportLoadProblem); it still logs them.
    fIsPattern = aIsParent;
    Init(aOwner);
}

TzovSvgPanel::TzovSvgPanel(TmpTag) : TControl(nullptr)
{
    // A temporary panel gets no view, list entry or observer lists; its destructor and
    // WmChangeFileName return at once for it.
    fAsTmp = true;
}

TzovSvgPanel *TzovSvgPanel::CreateAsTmp()
{
    return new TzovSvgPanel(TmpTag{});
}

void TzovSvgPanel::Init(QObject *aOwner)
{
    // Same value as the view gets on creation below, so setTypeRendering's equality check matches
    // the view.
    fTypeRendering = trNative;
    fListSelectObjsNotify = std::make_unique<TzovSvgListSelectObjsNotify>();
    fListChangeObjsNotify = std::make_unique<TzovSvgListChangeObjsNotify>();
    fListClickObjsNotify = std::make_unique<TzovSvgListEventsObjNotify>();
    fListMoveObjsNotify = std::make_unique<TzovSvgListEventsObjNotify>();

    svgengine::SvgEngine &engine = svgengine::SvgEngine::instance();
    // The view is made before joining the list because the list sorts and searches panels by this
    // handle.
    svgengine::SvgView *view = engine.createView(nullptr, trNative);
    fHandleSvgWidget = view;
    m_view = view;
    fSvgStructure = std::make_unique<TzovSvgStructure>(view);

    // Without a list, no engine callback can find this panel.
    TzovSvgListPanels *list = svgPanelList();
    if (list && list->Join(this))
        m_panelList = list;
    else
        qCWarning(lcPanels, "TzovSvgPanel made without a panel list (before initSvgPanels()): it is in no list");

    // Engine-wide callbacks, set again by every panel; each one finds its panel through the list
    // by view handle.
    engine.setSelectListNodes(&zovSvgSelectListNodes);
    engine.setClickListNodes([](svgengine::SvgView *v, const QString &ids, svgengine::EventKind kind) {
        // Only the low byte of the engine's event kind is kept as the panel's event type.
        zovSvgClickListNodes(v, ids, TzovTypeEvent(int(kind) & 0xFF));
    });
    engine.setMoveListNodes([](svgengine::SvgView *v, const QString &ids, svgengine::EventKind kind) {
        zovSvgMoveListNodes(v, ids, TzovTypeEvent(int(kind) & 0xFF));
    });

    // Only now the control gets its owner: the list's observer met a panel without one.
    setOwner(aOwner);
    // The view gets its parent window only after the panel has an owner.
    view->setParentWnd(this);
    // Default size of 185 by 41; setBounds also resizes the view to match.
    setBounds(0, 0, 185, 41);
    m_notifyIfFileNotFound = true;
    // At run time the base folder starts as the program folder. SetFilePath also sets
    // m_isSetFilePath, which reportLoadProblem needs before showing any message.
    if (!designing())
        SetFilePath(programFolder());
    // Created last; its constructor keeps a pointer to this panel and pushes alignment to the
    // view.
    m_alignmentImage = new TzovSvgAlignment(this);
}

TzovSvgPanel::~TzovSvgPanel()
{
    // A temporary panel owns nothing that needs releasing.
    if (fAsTmp)
        return;
    // Marks the panel as going, so SetSvgProperty refuses any further work.
    setComponentState(classlib::csDestroying, true);
    // Event subscriptions are removed while the lists still exist; the lists are reset further
    // down.
    RemoveClickObjNotify(fIdNotifyClickForEvent);
    RemoveMoveObjNotify(fIdNotifyMoveForEvent);
    // Held through guarded pointers, so deleting one that is already gone deletes null.
    delete fCheckModifiedFile.data();
    delete m_timer.data();
    // The structure is built on the view, so it goes before the view does.
    fSvgStructure.reset();
    svgengine::SvgView *view = m_view.data();
    // Cleared before destroyView, so every getter and setter called from here on sees no view.
    m_view.clear();
    if (view)
        svgengine::SvgEngine::instance().destroyView(view);

    // Found by address, so a handle that changed meanwhile leaves no freed panel listed.
    if (TzovSvgListPanels *list = m_panelList.data())
        list->Leave(this);
    // The handle is cleared only after leaving the list, which is searched by address.
    fHandleSvgWidget = nullptr;
    fListSelectObjsNotify.reset();
    fListChangeObjsNotify.reset();
    fListClickObjsNotify.reset();
    fListMoveObjsNotify.reset();
    delete m_alignmentImage;
    m_alignmentImage = nullptr;
}

bool TzovSvgPanel::designing() const
{
    // A panel counts as designing when it or its owner is in design mode.
    if (isDesigning())
        return true;
    const classlib::ComponentBase *owner = classlib::componentOf(this->owner());
    return owner && owner->isDesigning();
}

void TzovSvgPanel::loaded()
{
    // After the base class finishes loading, the panel has the size stored in the file.
    TControl::loaded();
    // Read at design time: the view takes the size the file gave.
    if (designing() && m_view)
        bracketed([&] { m_view->setViewSize(size()); });
}

bool TzovSvgPanel::event(QEvent *e)
{
    TzovSvg::BeginCallQt();
    // The deferred load posted by LoadFromFile is handled here and consumed, running through
    // classlib::guarded.
    if (e->type() == WmChangeFileNameEvent) {
        classlib::guarded([this] { WmChangeFileName(); });
        return true;
    }
    return TControl::event(e);
}

void TzovSvgPanel::resizeEvent(QResizeEvent *e)
{
    TControl::resizeEvent(e);
    if (m_view)
        bracketed([&] { m_view->setViewSize(e->size()); });
}

void TzovSvgPanel::setBounds(int left, int top, int width, int height)
{
    TControl::setBounds(left, top, width, height);
    // Resizes the view only when the sizes differ, sparing the engine a redundant call.
    if (m_view && m_view->size() != size())
        bracketed([&] { m_view->setViewSize(size()); });
}

// ---- published properties ----

bool TzovSvgPanel::IsBackgroundColorFromSource() const
{
    // Getters like this return a fixed default when there is no view, e.g. for a temporary panel.
    return m_view ? m_view->backgroundColorFromSource() : true;
}

void TzovSvgPanel::setIsBackgroundColorFromSource(bool aValue)
{
    if (m_view)
        m_view->setBackgroundColorFromSource(aValue);
}

void TzovSvgPanel::setFileName(const QString &aValue)
{
    // While the panel is being read from a window file the load runs at once; otherwise it may be
    // posted.
    LoadFromFile(aValue, !(componentState() & classlib::csReading), true);
}

double TzovSvgPanel::Scale() const
{
    // With no view the scale reads as 0.
    return m_view ? m_view->scale() : 0.0;
}

void TzovSvgPanel::setScale(double aValue)
{
    if (m_view)
        bracketed([&] { m_view->setScale(aValue); });
}

bool TzovSvgPanel::isPropertyStored(const QString &name) const
{
    // With Stretch the view fits the picture to the panel: the scale is the panel's size
    // at the moment, not a setting of the window.
    if (name == QLatin1String("Scale"))
        return !Stretch();
    // The workstation's setting reaches every panel (SetOptionGlobal); a panel that follows
    // it holds nothing of its own to store.
    const struct {
        const char *property;
        TzovSvgWOption option;
    } options[] = {{"BlurEnabled", OPT_Blur},
                   {"FontAntialiasing", OPT_FontAntialias},
                   {"PosterActionsEnabled", OPT_PosterActionsEnabled}};
    for (const auto &o : options)
        if (name == QLatin1String(o.property))
            return GetOption(o.option) != GetOptionGlobal(o.option);
    return TControl::isPropertyStored(name);
}

bool TzovSvgPanel::Proportional() const
{
    return m_view ? m_view->proportional() : true;
}

void TzovSvgPanel::setProportional(bool aValue)
{
    if (m_view)
        bracketed([&] { m_view->setProportional(aValue); });
}

bool TzovSvgPanel::Stretch() const
{
    return m_view ? m_view->stretch() : true;
}

void TzovSvgPanel::setStretch(bool aValue)
{
    if (m_view)
        bracketed([&] { m_view->setStretch(aValue); });
}

TColor TzovSvgPanel::BackgroundColor() const
{
    // With no view the colour reads as white.
    return m_view ? TzovSvg::QColorToColor(m_view->backgroundColor().rgba()) : classlib::clWhite;
}

void TzovSvgPanel::setBackgroundColor(TColor aValue)
{
    if (m_view)
        m_view->setBackgroundColor(QColor::fromRgba(TzovSvg::ColorToQColor(aValue)));
}

void TzovSvgPanel::setAutoReloadIfModified(bool aValue)
{
    fAutoReloadIfModified = aValue;
    // Auto reload and query reload exclude each other: turning one on clears the other.
    if (aValue)
        fQueryReloadIfModified = false;
    // While the panel is being read, the check waits because the base folder may not be final yet;
    // the watcher is still set up or removed below.
    if (aValue && !(componentState() & classlib::csReading))
        CheckReload(true);
    // Creates, moves or deletes the file watcher to follow the flag.
    InitCheckFolder();
}

void TzovSvgPanel::setQueryReloadIfModified(bool aValue)
{
    fQueryReloadIfModified = aValue;
    if (aValue)
        fAutoReloadIfModified = false;
}

TCursor TzovSvgPanel::Cursor() const
{
    if (!m_view)
        return cursorValue();
    // Several cursors map to one engine cursor: the one set is kept while the engine shows
    // it, so a window file reads back as it was written.
    const int engine = m_view->engineCursor();
    // When the stored cursor maps to the engine's current cursor it is returned as set; otherwise
    // the engine's cursor is mapped back.
    if (TzovSvg::CursorToQtCursor(cursorValue()) == engine)
        return cursorValue();
    return TzovSvg::QtCursorToCursor(engine);
}

void TzovSvgPanel::setCursorValue(TCursor aValue)
{
    TControl::setCursorValue(aValue);
    if (m_view)
        bracketed([&] { m_view->setEngineCursor(TzovSvg::CursorToQtCursor(aValue)); });
}

QString TzovSvgPanel::Hint() const
{
    // The view's hint is the one shown; the control's own hint is used only without a view.
    return m_view ? m_view->hint() : hint();
}

void TzovSvgPanel::setHintValue(const QString &aValue)
{
    TControl::setHint(aValue);
    if (m_view)
        bracketed([&] { m_view->setHint(aValue); });
}

void TzovSvgPanel::setTypeRendering(TzovSvgTypeRendering aValue)
{
    // An unchanged value does not reach the view.
    if (fTypeRendering == aValue)
        return;
    fTypeRendering = aValue;
    if (m_view)
        m_view->setTypeRendering(aValue);
}

bool TzovSvgPanel::Antialiasing() const
{
    return m_view ? m_view->antialiasing() : true;
}

void TzovSvgPanel::setAntialiasing(bool aValue)
{
    if (m_view)
        m_view->setAntialiasing(aValue);
}

bool TzovSvgPanel::SupportUserTransformed() const
{
    return m_view ? m_view->supportUserTransformed() : false;
}

void TzovSvgPanel::setSupportUserTransformed(bool aValue)
{
    if (m_view)
        m_view->setSupportUserTransformed(aValue);
}

bool TzovSvgPanel::IsMinimumScaleStretch() const
{
    return m_view ? m_view->minimumScaleStretch() : true;
}

void TzovSvgPanel::setIsMinimumScaleStretch(bool aValue)
{
    if (m_view)
        m_view->setMinimumScaleStretch(aValue);
}

double TzovSvgPanel::MinimumScale() const
{
    return m_view ? m_view->minimumScale() : 0.0;
}

void TzovSvgPanel::setMinimumScale(double aValue)
{
    if (m_view)
        m_view->setMinimumScale(aValue);
}

double TzovSvgPanel::MaximumScale() const
{
    return m_view ? m_view->maximumScale() : 0.0;
}

void TzovSvgPanel::setMaximumScale(double aValue)
{
    if (m_view)
        m_view->setMaximumScale(aValue);
}

bool TzovSvgPanel::ShowOnlySceneRect() const
{
    return m_view ? m_view->showOnlySceneRect() : true;
}

void TzovSvgPanel::setShowOnlySceneRect(bool aValue)
{
    if (!m_view)
        return;
    m_view->setShowOnlySceneRect(aValue);
    // The picture is reloaded from its file; a picture held in memory is not reloaded, because
    // Reload refuses memory mode.
    Reload(true);
}

void TzovSvgPanel::setIntervalUpdate(int aValue)
{
    if (aValue == m_intervalUpdate)
        return;
    m_intervalUpdate = aValue;
    // A non-zero interval holds view updates, and the timer lets them through once per tick; zero
    // turns updates on and deletes the timer.
    if (aValue != 0) {
        if (m_view)
            m_view->setViewUpdatesEnabled(false);
        // One timer per panel, created on first use and parented to the panel.
        if (!m_timer) {
            auto *timer = new QTimer(this);
            m_timer = timer;
            connect(timer, &QTimer::timeout, this, [this] {
                // Lets the gathered changes through once, then holds them again.
                if (m_view) {
                    m_view->setViewUpdatesEnabled(true);
                    m_view->setViewUpdatesEnabled(false);
                }
            });
        }
        // Restarts with the new interval; zero and negative values are handled above and below,
        // e.g. -5 here still gives 1 ms.
        m_timer->start(std::max(1, aValue));
    } else {
        if (m_view)
            m_view->setViewUpdatesEnabled(true);
        // m_timer is a guarded pointer, so it reads null after this.
        delete m_timer.data();
    }
}

void TzovSvgPanel::setOnClickSvgObjs(TzovSvgOnEventSvgObjs aValue)
{
    // The previous subscription goes first; the id stays 0 when no handler is set.
    RemoveClickObjNotify(fIdNotifyClickForEvent);
    fIdNotifyClickForEvent = 0;
    fOnClickSvgObjs = std::move(aValue);
    if (fOnClickSvgObjs)
        fIdNotifyClickForEvent = AddClickObjNotify(
            [this](TzovSvgPanel *p, const QString &ids, TzovTypeEvent kind) { DoClickSvgObjs(p, ids, kind); });
}

void TzovSvgPanel::setOnMouseMoveSvgObjs(TzovSvgOnEventSvgObjs aValue)
{
    RemoveMoveObjNotify(fIdNotifyMoveForEvent);
    fIdNotifyMoveForEvent = 0;
    fOnMouseMoveSvgObjs = std::move(aValue);
    if (fOnMouseMoveSvgObjs)
        fIdNotifyMoveForEvent = AddMoveObjNotify(
            [this](TzovSvgPanel *p, const QString &ids, TzovTypeEvent kind) { DoMouseMoveSvgObjs(p, ids, kind); });
}

void TzovSvgPanel::DoClickSvgObjs(TzovSvgPanel *aPanel, const QString &aIdObjs, TzovTypeEvent aTypeEvent)
{
    // The handler is copied, so replacing the property inside the call does not destroy the
    // function while it runs. Ids arrive newline-separated with empty parts dropped, e.g.
    // "a\n\nb\n" gives ["a", "b"].
    if (const TzovSvgOnEventSvgObjs event = fOnClickSvgObjs)
        event(aPanel, aIdObjs.split(QLatin1Char('\n'), Qt::SkipEmptyParts), aTypeEvent);
}

void TzovSvgPanel::DoMouseMoveSvgObjs(TzovSvgPanel *aPanel, const QString &aIdObjs, TzovTypeEvent aTypeEvent)
{
    if (const TzovSvgOnEventSvgObjs event = fOnMouseMoveSvgObjs)
        event(aPanel, aIdObjs.split(QLatin1Char('\n'), Qt::SkipEmptyParts), aTypeEvent);
}

bool TzovSvgPanel::Design() const
{
    return m_view && m_view->design();
}

void TzovSvgPanel::setDesign(bool aValue)
{
    if (m_view)
        bracketed([&] { m_view->setDesign(aValue); });
}

// ---- loading ----

void TzovSvgPanel::SetFilePath(const QString &aFilePath)
{
    // Set even when the path is unchanged: it is what lets load problems be shown.
    m_isSetFilePath = true;
    if (aFilePath == fFilePath)
        return;
    fFilePath = aFilePath;
    CheckReload(true);
    // Moves the file watcher to the newly resolved name.
    InitCheckFolder();
}

void TzovSvgPanel::MoveFileName(const QString &aFullFileName)
{
    // Only a panel showing a named file is renamed; the picture is not reloaded, only the resolved
    // name and the watcher follow.
    if (fFileName.isEmpty() || m_loadMode != lmFromFile)
        return;
    fFileName = aFullFileName;
    fFullFileName = getFullFileName();
    InitCheckFolder();
}

QString TzovSvgPanel::getFullFileName() const
{
    return svgFullFileName(fFileName, fFilePath);
}

void TzovSvgPanel::LoadFromFile(const QString &aFileName, bool aIsAsync, bool aIsShowErrorMsg)
{
    // The same name already loaded from a file is skipped; in memory mode the same name still
    // loads.
    if (aFileName == fFileName && m_loadMode == lmFromFile)
        return;
    fFileName = aFileName;
    m_newIsShowErrorMsg = aIsShowErrorMsg;
    // Deferred only when there is a parent widget to receive the posted event; otherwise the load
    // runs now.
    if (aIsAsync && parentWidget()) {
        QCoreApplication::postEvent(this, new QEvent(WmChangeFileNameEvent));
        return;
    }
    WmChangeFileName();
}

void TzovSvgPanel::WmChangeFileName()
{
    if (fAsTmp)
        return;
    // Observers run inside CheckReload may delete the panel, so each later step checks it is still
    // alive.
    const QPointer<TzovSvgPanel> self(this);
    CheckReload(m_newIsShowErrorMsg);
    if (!self)
        return;
    // The change event is not raised at design time.
    if (!designing())
        if (const TzovSvgPanelChange_ event = m_changeFileName)
            event(this);
    if (self)
        InitCheckFolder();
}

bool TzovSvgPanel::CheckReload(bool aIsShowErrorMsg)
{
    const QString full = getFullFileName();
    // Reloads when the resolved name changed or the shown picture came from memory; CheckReload
    // sets m_loadMode, fFullFileName and the picture together.
    if (full != fFullFileName || m_loadMode == lmFromMem) {
        m_loadMode = lmFromFile;
        fFullFileName = full;
        return Reload(aIsShowErrorMsg);
    }
    // The same file again: a problem its load could not tell yet is told now.
    reportLoadProblem(aIsShowErrorMsg);
    return false;
}

bool TzovSvgPanel::Reload(bool aIsShowErrorMsg)
{
    // A picture held in memory has no file to reload.
    if (m_loadMode == lmFromMem || !m_view)
        return false;
    const QString full = fFullFileName;
    // True only for a regular file; an empty name counts as absent.
    const bool exists = !full.isEmpty() && QFileInfo(full).isFile();
    QString error;
    const bool read = bracketed([&] { return m_view->setSvgFileName(full, &error); });
    // Selected ids belong to the previous picture, so they are dropped.
    fLastSelListIdObj.clear();
    if (fSvgStructure)
        fSvgStructure->Reload();
    const QPointer<TzovSvgPanel> self(this);
    runChangeObservers();
    // The panel was deleted by an observer; nothing more may touch it.
    if (!self)
        return exists;

    // A folder or FIFO at the name is there, only not a file: the reader's reason says so.
    const bool there = exists || (!full.isEmpty() && QFileInfo::exists(full));
    // Resetting the flags lets a new problem, even the same text, be logged and shown again.
    m_loadProblem.clear();
    m_loadProblemLogged = false;
    m_loadProblemTold = false;
    // Example: "/x/a.svg" missing gives the not-found message; a folder at that name is there,
    // fails to read, and gives the not-read message with the engine's reason.
    if (!full.isEmpty() && !there)
        m_loadProblem = kFileNotFound.arg(full);
    else if (!full.isEmpty() && !read)
        // A file that is there but cannot be read shows as empty: say why.
        m_loadProblem = QStringLiteral("Файл %1 не прочитан: %2").arg(full, error);
    reportLoadProblem(aIsShowErrorMsg);
    // Reports whether the file exists, not whether it was read.
    return exists;
}

void TzovSvgPanel::reportLoadProblem(bool aIsShowErrorMsg)
{
    // A panel being read resolves its name against a base folder its window gives only
    // once the read is over.
    if (m_loadProblem.isEmpty() || (componentState() & classlib::csReading))
        return;
    // Logged once per load, even when CheckReload calls this again.
    if (!m_loadProblemLogged) {
        m_loadProblemLogged = true;
        classlib::logMessage(classlib::Severity::Warning, QStringLiteral("svg"), m_loadProblem);
    }
    // Shown only after a base folder was set, on a non-pattern panel, when the caller asked for
    // messages and not-found messages are enabled.
    const bool tell = m_isSetFilePath && !fIsPattern && aIsShowErrorMsg && m_notifyIfFileNotFound;
    if (!tell || m_loadProblemTold)
        return;
    m_loadProblemTold = true;
    // While a load report is alive, the text joins its list, once per distinct text, and is shown
    // by Tell.
    if (GatheredLoadProblems *gathered = classlib::services().findState<GatheredLoadProblems>()) {
        if (!gathered->texts.contains(m_loadProblem))
            gathered->texts.append(m_loadProblem);
        return;
    }
    classlib::ui().message(classlib::MessageKind::Error, applicationTitle(), m_loadProblem);
}

void TzovSvgPanel::runChangeObservers()
{
    if (fListChangeObjsNotify)
        fListChangeObjsNotify->RunNotify(this);
}

void TzovSvgPanel::InitCheckFolder()
{
    if (fAutoReloadIfModified) {
        // Created on first use; on a change it calls DoChangeSvgFile.
        if (!fCheckModifiedFile)
            fCheckModifiedFile = new TzovCheckModifiedFile(this, QString(), [this](QObject *) { DoChangeSvgFile(); });
        const QString full = getFullFileName();
        // With an empty name the watcher keeps whatever name it had.
        if (!full.isEmpty())
            fCheckModifiedFile->setFileName(full);
    } else {
        // Turning auto reload off removes the watcher, so query reload gets no change calls from
        // here.
        delete fCheckModifiedFile.data();
    }
}

void TzovSvgPanel::DoChangeSvgFile()
{
    if (fAutoReloadIfModified) {
        Reload(true);
    } else if (fQueryReloadIfModified) {
        // Reloads only when the user answers Yes, and asks on each change reported.
        if (classlib::ui().message(classlib::MessageKind::Question, kQuestionCaption,
                                   kFileChanged.arg(getFullFileName()),
                                   classlib::Buttons::YesNo) == classlib::Answer::Yes)
            Reload(true);
    }
}

void TzovSvgPanel::LoadFromMemory(const QString &aSvgText)
{
    if (!m_view)
        return;
    // Clearing the names means CheckReload will see a changed name, or memory mode, and load from
    // file again.
    m_loadMode = lmFromMem;
    fFileName.clear();
    fFullFileName.clear();
    m_loadProblem.clear();
    // View updates are held while the text is set, so a half-built picture is not painted.
    LockPaint();
    QString error;
    const bool read = m_view->setSvgText(aSvgText, &error);
    UnlockPaint();
    fLastSelListIdObj.clear();
    if (fSvgStructure)
        fSvgStructure->Reload();
    runChangeObservers();
    // A failed memory load is only logged; it is never shown.
    if (!read)
        classlib::logMessage(classlib::Severity::Warning, QStringLiteral("svg"),
                             QStringLiteral("A picture held in memory was not read: ") + error);
}

bool TzovSvgPanel::SaveMemoryToFile(const QString &aSvgText, const QString &aFileName)
{
    // Static engine call: needs no view and leaves the shown picture alone.
    return svgengine::SvgEngine::saveSvgTextToFile(aSvgText, aFileName);
}

bool TzovSvgPanel::ChangeFileNameDialog()
{
    // The dialog opens in the folder of the current file, or with no folder when there is none.
    const QString chosen =
        classlib::ui().openFileName(kDialogTitle, folderPart(getFullFileName()), kDialogFilter, this);
    if (chosen.isEmpty())
        return false;
    // Compared before the load, which makes the chosen name the current one.
    const bool changed = chosen != fFileName;
    // Loaded synchronously with messages on, so the result is in place when this returns.
    LoadFromFile(chosen, false, true);
    return changed;
}

// ---- elements ----

void TzovSvgPanel::SelectSvgObjects(const QString &aId)
{
    if (m_view)
        bracketed([&] { m_view->selectSvgObjects(aId); });
}

QString TzovSvgPanel::GetSvgProperty(TzovSvgTypeProperty aTypeProperty, const QString &aElementId, bool &aOk) const
{
    // aOk stays false when there is no view or the view does not set it.
    aOk = false;
    return m_view ? m_view->getSvgProperty(svgengine::PropertyKind(aTypeProperty), aElementId, &aOk) : QString();
}

void TzovSvgPanel::SetChangingElements(const QStringList &aIds)
{
    if (m_view)
        m_view->setChangingElements(aIds);
}

bool TzovSvgPanel::SetSvgProperty(TzovSvgTypeProperty aTypeProperty, const QString &aElementId, const QVariant &aValue,
                                  bool applyForSubElemets)
{
    if (isDestroying() || !m_view)
        return false;
    QString text;
    // A colour is parsed into a TColor, converted to the engine's form and sent as a signed 32-bit
    // decimal; blank text sends colour 0.
    if (TzovSvg::IsQtColorTypeProperty(aTypeProperty)) {
        TColor color = 0;
        const QString given = aValue.toString();
        if (!given.trimmed().isEmpty() && !classlib::stringToColor(given.trimmed(), color))
            throw classlib::Exception(QStringLiteral("'%1' is not a valid integer value").arg(given));
        text = QString::number(qint32(TzovSvg::ColorToQColor(color)));
    } else if (aTypeProperty == tpCursor) {
        const QString given = aValue.toString();
        int cursor = 0;
        // A cursor is parsed and mapped to the engine's cursor; blank text sends the mapping of 0.
        if (!given.trimmed().isEmpty() && !svgCursorFromString(given, cursor))
            throw classlib::Exception(QStringLiteral("'%1' is not a valid integer value").arg(given));
        text = QString::number(TzovSvg::CursorToQtCursor(cursor));
    } else if (aValue.typeId() == QMetaType::Bool) {
        // A bool goes as the words "True" or "False", not as 1 or 0.
        text = aValue.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    } else {
        text = aValue.toString();
    }
    return m_view->setSvgProperty(svgengine::PropertyKind(aTypeProperty), aElementId, text, applyForSubElemets);
}

QString TzovSvgPanel::GetListValues(TzovSvgTypeProperty aTypeProperty, const QString &aElementId) const
{
    return m_view ? m_view->listValues(svgengine::PropertyKind(aTypeProperty), aElementId) : QString();
}

QString TzovSvgPanel::GetParentNames(const QString &aId) const
{
    return m_view ? m_view->getParentNames(aId) : QString();
}

void TzovSvgPanel::setEmitPressButtons(const QString &aElementId, TzovSvgMouseButtons aButtons)
{
    if (m_view)
        m_view->setEmitPressButtons(aElementId, int(aButtons.toInt()));
}

TzovSvgMouseButtons TzovSvgPanel::getEmitPressButtons(const QString &aElementId) const
{
    if (!m_view)
        return {};
    // Bits the engine returns beyond these five buttons are masked off.
    const int all = mbLeftButton | mbRightButton | mbMidButton | mbXButton1 | mbXButton2;
    return TzovSvgMouseButtons::fromInt(m_view->getEmitPressButtons(aElementId) & all);
}

bool TzovSvgPanel::startLinearMotionAnimation(const QString &aElementId, TzovSvgAnimationSpeed aSpeed,
                                              TzovSvgAnimationDirection aDirection)
{
    return m_view && m_view->startLinearMotionAnimation(aElementId, svgengine::MotionSpeed(aSpeed),
                                                        svgengine::MotionDirection(aDirection));
}

bool TzovSvgPanel::stopLinearMotionAnimation(const QString &aElementId)
{
    return m_view && m_view->stopLinearMotionAnimation(aElementId);
}

void TzovSvgPanel::ActivatePostersMode(bool aActivate)
{
    if (m_view)
        m_view->activatePostersMode(aActivate);
}

bool TzovSvgPanel::PostersMode() const
{
    return m_view && m_view->postersMode();
}

void TzovSvgPanel::EnablePostersSync(bool aEnable)
{
    if (m_view)
        m_view->enablePostersSync(aEnable);
}

void TzovSvgPanel::CheckPosters()
{
    if (m_view)
        m_view->checkPosters();
}

void TzovSvgPanel::setEnabledOpcTagsForPosters(const QStringList &tags)
{
    // Each tag is trimmed and the list is sent newline-joined; an empty tag stays as an empty
    // line.
    QStringList trimmed;
    for (const QString &tag : tags)
        trimmed << tag.trimmed();
    if (m_view)
        m_view->setEnabledOpcTags(trimmed.join(QLatin1Char('\n')));
}

void TzovSvgPanel::SetOption(TzovSvgWOption aOpt, bool aValue)
{
    if (m_view)
        svgengine::SvgEngine::instance().setOptionBool(m_view, int(aOpt), aValue);
}

bool TzovSvgPanel::GetOption(TzovSvgWOption aOpt) const
{
    return m_view ? svgengine::SvgEngine::instance().getOptionBool(m_view, int(aOpt)) : false;
}

bool TzovSvgPanel::CenterOn(const QString &aElementId, double aScale)
{
    return m_view && m_view->centerOn(aElementId, aScale);
}

bool TzovSvgPanel::FitInView(const QString &aElementId, double aScale)
{
    return m_view && m_view->fitInView(aElementId, aScale);
}

bool TzovSvgPanel::setZValue(const QString &aElementId, double aScale, double aZ)
{
    return m_view && m_view->setZValue(aElementId, aScale, aZ);
}

void TzovSvgPanel::Zoom(double factor)
{
    if (m_view)
        m_view->zoom(factor);
}

void TzovSvgPanel::ResetZoom()
{
    if (m_view)
        m_view->resetZoom();
}

bool TzovSvgPanel::PrintView(bool aPrintAllVisibleSpace, const QString &aOutFile)
{
    return m_view && m_view->printView(aPrintAllVisibleSpace, aOutFile);
}

void TzovSvgPanel::LockPaint()
{
    // Counted: only the first LockPaint holds updates and only the last UnlockPaint releases them,
    // e.g. Lock, Lock, Unlock leaves updates held. The IntervalUpdate timer also toggles view
    // updates.
    if (m_lockCount == 0 && m_view)
        m_view->setViewUpdatesEnabled(false);
    ++m_lockCount;
}

void TzovSvgPanel::UnlockPaint()
{
    --m_lockCount;
    if (m_lockCount == 0) {
        if (m_view)
            m_view->setViewUpdatesEnabled(true);
    } else if (m_lockCount < 0) {
        // An extra unlock is clamped back to 0 without touching the view.
        m_lockCount = 0;
    }
}

void TzovSvgPanel::EnumerationSvgNodes(const TzovSvgNodeEnumerator &aFuncEnum) const
{
    if (fSvgStructure)
        fSvgStructure->Enumerate(aFuncEnum);
}

void TzovSvgPanel::SetFocus()
{
    if (m_view)
        m_view->setFocus();
}

// ---- observers ----

int TzovSvgPanel::AddSelectObjNotify(TzovSvgSelectObjsNotify aSelectObjsNotify)
{
    // Returns 0 when there is no list, as on a temporary panel.
    return fListSelectObjsNotify ? fListSelectObjsNotify->Add(std::move(aSelectObjsNotify)) : 0;
}

void TzovSvgPanel::AddSelectObjNotify(TzovSvgSelectObjsNotify aSelectObjsNotify, int aIdNotify)
{
    // Adds the observer under the caller's own id.
    if (fListSelectObjsNotify)
        fListSelectObjsNotify->Add(std::move(aSelectObjsNotify), aIdNotify);
}

void TzovSvgPanel::RemoveSelectObjNotify(int aIdNotify)
{
    if (fListSelectObjsNotify)
        fListSelectObjsNotify->Remove(aIdNotify);
}

int TzovSvgPanel::AddChangeObjNotify(TzovSvgChangeObjsNotify aChangeObjsNotify)
{
    return fListChangeObjsNotify ? fListChangeObjsNotify->Add(std::move(aChangeObjsNotify)) : 0;
}

void TzovSvgPanel::AddChangeObjNotify(TzovSvgChangeObjsNotify aChangeObjsNotify, int aIdNotify)
{
    if (fListChangeObjsNotify)
        fListChangeObjsNotify->Add(std::move(aChangeObjsNotify), aIdNotify);
}

void TzovSvgPanel::RemoveChangeObjNotify(int aIdNotify)
{
    if (fListChangeObjsNotify)
        fListChangeObjsNotify->Remove(aIdNotify);
}

bool TzovSvgPanel::HasSelectObjNotify(int aIdNotify) const
{
    return fListSelectObjsNotify && fListSelectObjsNotify->Contains(aIdNotify);
}

bool TzovSvgPanel::HasChangeObjNotify(int aIdNotify) const
{
    return fListChangeObjsNotify && fListChangeObjsNotify->Contains(aIdNotify);
}

int TzovSvgPanel::AddClickObjNotify(TzovSvgEventObjNotify aEventObjNotify)
{
    return fListClickObjsNotify ? fListClickObjsNotify->Add(std::move(aEventObjNotify)) : 0;
}

void TzovSvgPanel::RemoveClickObjNotify(int aIdNotify)
{
    if (fListClickObjsNotify)
        fListClickObjsNotify->Remove(aIdNotify);
}

int TzovSvgPanel::AddMoveObjNotify(TzovSvgEventObjNotify aEventObjNotify)
{
    return fListMoveObjsNotify ? fListMoveObjsNotify->Add(std::move(aEventObjNotify)) : 0;
}

void TzovSvgPanel::RemoveMoveObjNotify(int aIdNotify)
{
    if (fListMoveObjsNotify)
        fListMoveObjsNotify->Remove(aIdNotify);
}

int TzovSvgPanel::ClickSubscriptionCount() const
{
    return fListClickObjsNotify ? fListClickObjsNotify->Count() : 0;
}

int TzovSvgPanel::MoveSubscriptionCount() const
{
    return fListMoveObjsNotify ? fListMoveObjsNotify->Count() : 0;
}

// ---- TzovSvgObj ----

TzovSvgObj::TzovSvgObj(TzovSvgPanel *aPanel, const TzovSvgNode *aSvgNode, QObject *parent)
    : QObject(parent), fPanel(aPanel)
{
    if (aSvgNode) {
        // Ids are copied, not the node, so the object survives a structure reload; SvgNode looks
        // the node up again each time.
        m_nodeId = aSvgNode->id;
        m_nodeIdUseLink = aSvgNode->nodeIdUseLink();
        m_linkExtFile = aSvgNode->linkExtFile();
        m_nodeIdExtLink = aSvgNode->nodeIdExtLink();
    }
}

TzovSvgNode *TzovSvgObj::SvgNode() const
{
    const TzovSvgPanel *panel = fPanel.data();
    // Null when the panel is gone, it has no structure, or the node had no id.
    if (!panel || !panel->SvgStructure() || m_nodeId.isEmpty())
        return nullptr;
    return panel->SvgStructure()->GetNodeOverNodeId(m_nodeId);
}

// ---- TzovSvgListPanels ----

TzovSvgListPanels::TzovSvgListPanels() : TzovListPanels<TzovSvgPanel>(&SortCompare, true) {}

TzovSvgListPanels *svgPanelList()
{
    return currentPanelList<TzovSvgListPanels>();
}

int TzovSvgListPanels::SortCompare(TzovSvgPanel *aItem1, TzovSvgPanel *aItem2)
{
    // A missing panel counts as handle 0 and so sorts last.
    const quintptr h1 = aItem1 ? quintptr(aItem1->HandleSvgWidget()) : 0;
    const quintptr h2 = aItem2 ? quintptr(aItem2->HandleSvgWidget()) : 0;
    // Highest handle first; compared, never subtracted, so no handle pair can overflow.
    return h2 < h1 ? -1 : (h2 > h1 ? 1 : 0);
}

TzovSvgPanel *TzovSvgListPanels::GetPanelOverHandle(svgengine::SvgView *aHandle) const
{
    if (!aHandle)
        return nullptr;
    // Halving on the handles themselves, in the list's order (highest first).
    const quintptr wanted = quintptr(aHandle);
    const auto handleOf = [](const TzovSvgPanel *p) { return p ? quintptr(p->HandleSvgWidget()) : 0; };
    // The list is sorted by descending handle, so the predicate is "greater than"; e.g. handles
    // [300, 200, 100] and wanted 200 stop at index 1. This needs each handle to stay as it was
    // when the panel joined.
    const auto it =
        std::lower_bound(begin(), end(), wanted, [&](const TzovSvgPanel *p, quintptr h) { return handleOf(p) > h; });
    // Returns null when no panel has exactly this handle.
    return it != end() && handleOf(*it) == wanted ? *it : nullptr;
}

TzovSvgPanel *TzovSvgListPanels::GetPanelOverFileName(const QString &aFileName) const
{
    // Scans from the end so the last matching panel wins; compares the name as given, not the
    // resolved path.
    for (int i = Count() - 1; i >= 0; --i) {
        TzovSvgPanel *panel = Get(i);
        if (panel && panel->FileName() == aFileName)
            return panel;
    }
    return nullptr;
}

// ---- engine callbacks ----

void zovSvgSelectListNodes(svgengine::SvgView *aView, const QString &aIds, bool &goNextNode)
{
    TzovSvgListPanels *list = svgPanelList();
    TzovSvgPanel *panel = list ? list->GetPanelOverHandle(aView) : nullptr;
    if (!panel)
        return;
    // Select observers may delete the panel; the last selection is stored only if it is still
    // alive. goNextNode goes to the observers, which may change it for the engine.
    const QPointer<TzovSvgPanel> self(panel);
    if (panel->fListSelectObjsNotify)
        panel->fListSelectObjsNotify->RunNotify(panel, aIds, goNextNode);
    if (self)
        panel->fLastSelListIdObj = aIds;
}

void zovSvgClickListNodes(svgengine::SvgView *aView, const QString &aIds, TzovTypeEvent aTypeEvent)
{
    TzovSvgListPanels *list = svgPanelList();
    TzovSvgPanel *panel = list ? list->GetPanelOverHandle(aView) : nullptr;
    if (panel && panel->fListClickObjsNotify)
        panel->fListClickObjsNotify->RunNotify(panel, aIds, aTypeEvent);
}

void zovSvgMoveListNodes(svgengine::SvgView *aView, const QString &aIds, TzovTypeEvent aTypeEvent)
{
    TzovSvgListPanels *list = svgPanelList();
    TzovSvgPanel *panel = list ? list->GetPanelOverHandle(aView) : nullptr;
    if (panel && panel->fListMoveObjsNotify)
        panel->fListMoveObjsNotify->RunNotify(panel, aIds, aTypeEvent);
}

// ---- engine-wide ----

void SetOptionGlobal(TzovSvgWOption aOpt, bool aValue)
{
    // Sets the engine's default (no view) first, then each listed panel.
    svgengine::SvgEngine::instance().setOptionBool(nullptr, int(quint16(aOpt)), aValue);
    TzovSvgListPanels *list = svgPanelList();
    if (!list)
        return;
    // Re-read on every step: a panel may go while another is set.
    for (int i = list->Count() - 1; i >= 0; --i)
        if (i < list->Count())
            if (TzovSvgPanel *panel = list->Get(i))
                panel->SetOption(aOpt, aValue);
}

bool GetOptionGlobal(TzovSvgWOption aOpt)
{
    return svgengine::SvgEngine::instance().getOptionBool(nullptr, int(quint16(aOpt)));
}

void SetSvgDesign(QWidget *wc, bool isDesign)
{
    if (!wc)
        return;
    // Works on a copy of the children list and recurses into every widget that is not a panel; a
    // panel's own children are not visited.
    const QObjectList children = wc->children();
    for (qsizetype i = children.size() - 1; i >= 0; --i) {
        auto *child = qobject_cast<QWidget *>(children[i]);
        if (!child)
            continue;
        // A panel that qobject_cast cannot see is reached by invoking setDesign by name.
        if (isSvgPanel(child)) {
            if (auto *panel = qobject_cast<TzovSvgPanel *>(child))
                panel->setDesign(isDesign);
            else
                QMetaObject::invokeMethod(child, "setDesign", Q_ARG(bool, isDesign));
        } else {
            SetSvgDesign(child, isDesign);
        }
    }
}

// ---- unit start and end ----

QStringList syncSvgFilesWithPatterns(const QStringList &aParams, const QString &aProgramFolder)
{
    QStringList passed;
    QString folder = aProgramFolder;
    // Normalised to end in '/', so the names below join directly.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // Each occurrence of the flag, in either spelling, repeats the whole sync, so a flag given
    // twice lists each file twice.
    for (qsizetype i = aParams.size() - 1; i >= 0; --i) {
        if (aParams[i] != QLatin1String("-sync-svg") && aParams[i] != QLatin1String("/sync-svg"))
            continue;
        // Regular files only, including hidden and system ones, sorted by name ignoring case.
        const QStringList entries = QDir(folder).entryList(
            {QStringLiteral("*.svg")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
        for (const QString &entry : entries) {
            const QString file = folder + entry;
            passed << file;
            QString error;
            // Straight to the engine: the bracket callbacks are not registered yet.
            if (!svgengine::SvgEngine::synchronizationWithPatterns(file, &error))
                classlib::logMessage(classlib::Severity::Warning, QStringLiteral("svg"),
                                     QStringLiteral("%1 not synchronised with the patterns: %2").arg(file, error));
        }
    }
    // Every file that was tried is returned, including those that failed.
    return passed;
}

void initSvgPanels()
{
    QStringList params = QCoreApplication::arguments();
    if (!params.isEmpty())
        params.removeFirst(); // the program itself
    // Everything after the program itself is searched for the sync flag.
    initSvgPanels(params, programFolder());
}

void initSvgPanels(const QStringList &aParams, const QString &aProgramFolder)
{
    // The process-wide part runs once until finalizeSvgPanels (the back-end marks it done);
    // every services object (one per test) gets its own list.
    if (!g_backend) {
        // Runs before the begin and end call hooks are registered, which is why the sync calls the
        // engine directly.
        syncSvgFilesWithPatterns(aParams, aProgramFolder);

        svgengine::HostCallbacks &host = svgengine::SvgEngine::instance().host();
        host.beginCall = &TzovSvg::BeginCallQt;
        host.endCall = &TzovSvg::EndCallQt;

        // Runs once with the rest of the process-wide setup.
        TzovSvg::ListSvgProps();

        classlib::ClassRegistry::instance().registerClass<TzovSvgPanel>();
        g_backend = makeSvgObjPropertyBackend();
        classlib::registerPropertyBackend(g_backend);
    }
    // Runs on every call, so each services object gets its own list of panels.
    installPanelList<TzovSvgListPanels>();
}

void finalizeSvgPanels()
{
    if (g_backend) {
        // The back-end is unregistered before the pointer is cleared, so the next initSvgPanels
        // repeats the whole setup.
        classlib::unregisterPropertyBackend(g_backend);
        g_backend.reset();
    }
    removePanelList<TzovSvgListPanels>();
}
