#include "WorkHost.h"

#include "ComponentStreaming.h"
#include "ControlForm.h"
#include "ControlPanel.h"
#include "FolderWait.h"
#include "FormList.h"
#include "FrameExtents.h"
#include "LoadingWindow.h"
#include "NeighbourServices.h"
#include "Plugins.h"
#include "ProjectPaths.h"
#include "Settings.h"
#include "ShellHelpers.h"
#include "VeskApplication.h"

#include "components/svgpanel/zovSvg.h"
#include "opccore/client/zovOpcAlias.h"
#include "platform/classlib/Application.h"
#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/BoxesInFront.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/FolderDoor.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/WidgetUiServices.h"
#include "platform/svgengine/SvgEngine.h"
#include "platform/svgengine/SvgPrefetch.h"
#include "platform/system/Broadcasts.h"
#include "platform/system/InstanceLock.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QWindow>

#include <memory>

using namespace classlib;

namespace {
const QString kReadingCaption = QStringLiteral("Чтение конфигурации");
const WorkHostJournalHooks &journalHooks()
{
    return classlib::services().hooks<WorkHostJournalHooks>();
}

const QString kPosterListFile = ProjectNames::PosterList;

// Where the workstation's boxes stand among other programs' windows, for the host's life. The
// workstation's window the operator last worked in (a scheme, the control form): a box that
// names no owner stands over it while another program has the keyboard.
void placeBoxes(QObject *host)
{
    auto last = std::make_shared<QPointer<QWidget>>();
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, host, [last](QWindow *focus) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->windowHandle() == focus && w->windowType() == Qt::Window)
                *last = w;
    });
    classlib::services().setHooks(
        classlib::BoxPlacement{[] { return otherProgramsBoxFrames(); }, [last] { return last->data(); }}, host);
}

const QString kPostersTag = svgengine::posters::logTag();
// A poster list is a short text written by hand; anything larger is not one.
constexpr qint64 kMaxPosterList = 1 << 20;

QString shownLines(const QList<int> &lines)
{
    QStringList shown;
    for (int i = 0; i < lines.size() && i < 10; ++i)
        shown << QString::number(lines[i]);
    QString text = shown.join(QStringLiteral(", "));
    if (lines.size() > 10)
        text += QStringLiteral(" и ещё %1").arg(lines.size() - 10);
    return text;
}

// A line that holds no item name: bytes that are no UTF-8 text, or characters no name has.
bool isText(QByteArrayView line)
{
    if (!line.isValidUtf8())
        return false;
    for (const QChar c : QString::fromUtf8(line))
        if ((!c.isPrint() && c != QLatin1Char('\t')) || c == QChar::ReplacementCharacter)
            return false;
    return true;
}

} // namespace

void TFormMain::readPosterItems()
{
    m_posterItems.clear();
    m_posterItemLines.clear();
    const QString path = QDir(gProjectDir()).filePath(kPosterListFile);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    QByteArray bytes;
    QString error;
    // Only a regular file: a FIFO under the name would hold the start for ever.
    if (!readProjectFile(path, &bytes, &error, kMaxPosterList)) {
        const QString text = QStringLiteral("Список элементов, принимающих плакаты, не прочитан. %1. Плакаты "
                                            "принимает любой элемент, привязанный к сигналу.")
                                 .arg(error);
        classlib::logMessage(classlib::Severity::Error, kPostersTag, text);
        ui().showMessage(MessageKind::Warning, kReadingCaption, text);
        return;
    }
    QList<int> bad;
    const QList<QByteArray> lines = bytes.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (!isText(line)) {
            bad << i + 1;
            continue;
        }
        const QString item = QString::fromUtf8(line).section(QLatin1Char('#'), 0, 0).trimmed();
        if (!item.isEmpty() && !m_posterItems.contains(item, Qt::CaseInsensitive)) {
            m_posterItems << item;
            m_posterItemLines << i + 1;
        }
    }
    if (!bad.isEmpty())
        classlib::logMessage(classlib::Severity::Warning, kPostersTag,
                             QStringLiteral("Файл \"%1\", %2 %3: не текст, а повреждённые байты; пропущено.")
                                 .arg(QDir::toNativeSeparators(path),
                                      bad.size() == 1 ? QStringLiteral("строка") : QStringLiteral("строки"),
                                      shownLines(bad)));
}

void TFormMain::reportPosterItemsShownNowhere()
{
    const auto &shownOn = svgengine::SvgEngine::instance().host().posterElementItems;
    if (m_posterItems.isEmpty() || !shownOn)
        return;
    QStringList shown;
    for (const QPointer<TFormSvg> &window : std::as_const(m_windows))
        if (window)
            for (TzovSvgPanel *panel : window->findChildren<TzovSvgPanel *>())
                if (svgengine::SvgView *view = panel->HandleSvgWidget())
                    classlib::guarded([&] { shown += shownOn(view); });
    const QString path = QDir::toNativeSeparators(QDir(gProjectDir()).filePath(kPosterListFile));
    for (int i = 0; i < m_posterItems.size(); ++i)
        if (!shown.contains(m_posterItems[i], Qt::CaseInsensitive))
            classlib::logMessage(
                classlib::Severity::Warning, kPostersTag,
                QStringLiteral("Файл \"%1\", строка %2: элемента \"%3\" нет ни на одной схеме проекта.")
                    .arg(path)
                    .arg(m_posterItemLines[i])
                    .arg(m_posterItems[i]));
}

void EnablePostersSync(QObject *component, bool enable)
{
    const ComponentBase *base = componentOf(component);
    if (!base)
        return;
    const QStringList items = FormMain ? FormMain->posterItems() : QStringList();
    for (QObject *owned : base->components()) {
        if (auto *panel = qobject_cast<TzovSvgPanel *>(owned)) {
            panel->setEnabledOpcTagsForPosters(items);
            panel->EnablePostersSync(enable);
        }
    }
}

namespace {
const QString kSaveTag = QStringLiteral("Сохранение проекта");

// What the opening found of an editor's save cut short goes to the message log, and to the
// operator whenever the project on disk is not the last one saved as the editor told it.
void tellRecovery(const classlib::FolderRecovery &recovery)
{
    // An editor's save that an earlier opening undid is not on disk: told once, to whoever opens next.
    if (!recovery.earlierUndone.isEmpty()) {
        classlib::logMessage(classlib::Severity::Warning, kSaveTag, recovery.earlierUndone);
        ui().showMessage(MessageKind::Warning, kReadingCaption, recovery.earlierUndone);
    }
    if (!recovery.completed.isEmpty())
        classlib::logMessage(classlib::Severity::Warning, kSaveTag,
                             QStringLiteral("Прерванное сохранение проекта завершено: все файлы записаны."));
    if (!recovery.undone.isEmpty()) {
        const QString text = QStringLiteral("Прерванное сохранение проекта отменено: возвращены прежние файлы.");
        classlib::logMessage(classlib::Severity::Warning, kSaveTag, text);
        ui().showMessage(MessageKind::Warning, kReadingCaption, text);
    }
    for (const QString &problem : recovery.problems)
        classlib::logMessage(classlib::Severity::Error, kSaveTag, problem);
    if (recovery.damaged) {
        if (ui().message(MessageKind::Warning, kReadingCaption, classlib::setAsideQuestion(recovery), Buttons::YesNo) !=
            Answer::Yes)
            return;
        QString movedTo;
        QString why;
        // The folder the recovery looked at (its links resolved then), never what the project's
        // path names now: the set-aside opens it by that name and never through a link.
        const bool moved = classlib::setAsideInterruptedWrites(recovery.folder, &movedTo, &why);
        const QString text = moved ? classlib::setAsideDone(movedTo) : why;
        classlib::logMessage(moved ? classlib::Severity::Warning : classlib::Severity::Error, kSaveTag, text);
        ui().showMessage(moved ? MessageKind::Information : MessageKind::Error, kReadingCaption, text);
    } else if (!recovery.problems.isEmpty()) {
        ui().showMessage(MessageKind::Warning, kReadingCaption, recovery.problems.join(QLatin1Char('\n')));
    }
}
} // namespace

TFormMain::TFormMain(QObject *owner, WorkModeCore *core, TfrmLoading *loading)
    : TForm(owner), m_core(core), m_loading(loading)
{
    setName(QStringLiteral("FormMain"));
    setCaption(Title);
    Label1 = new TLabel(this);
    Label1->setName(QStringLiteral("Label1"));
    Label1->setParentControl(this);
    Label1->setCaption(NoWindowsCaption);
    Button1 = new TButton(this);
    Button1->setName(QStringLiteral("Button1"));
    Button1->setParentControl(this);
    Button1->setCaption(QStringLiteral("Выход"));
    Button1->setEventHandler(QStringLiteral("OnClick"), QStringLiteral("Button1Click"));
    FormMain = this;
    classlib::services().set<WorkModeHost>(this, this);
    classlib::services().state<classlib::BoxesInFront>().on = true;
    placeBoxes(this);

    // An editor's save cut short is finished or undone before any file of the project is read;
    // a save at work now is waited for as long as it takes (a workstation never runs a project
    // half saved), or until the operator leaves the start. The loading window says which file
    // the recovery checks.
    classlib::FolderRecovery recovery;
    const FolderWaitEnd end = checkProjectFolder(gProjectDir(), m_loading, &recovery);
    if (end == FolderWaitEnd::Left) {
        // A recovery that ran before the leave was seen is in the message log only.
        if (!recovery.earlierUndone.isEmpty())
            classlib::logMessage(classlib::Severity::Warning, kSaveTag, recovery.earlierUndone);
        if (!recovery.busy)
            for (const QString &problem : std::as_const(recovery.problems))
                classlib::logMessage(classlib::Severity::Error, kSaveTag, problem);
        if (!loadCancelled()) {
            WriteTraceLine(QStringLiteral("The start is left while the project folder is saved by another program"));
            classlib::logMessage(classlib::Severity::Warning, kSaveTag,
                                 QStringLiteral("Запуск прерван оператором: проект не загружен, пока его папку "
                                                "сохраняла другая программа."));
            terminate(1, true);
        }
        return;
    }
    tellRecovery(recovery);
    // Only now is the folder read and written: the template refresh of "Dynamic", the
    // project's simulators, its settings.
    if (!classlib::services().projectOpen())
        OpenProjectFolder();
    // The message names are fixed texts on the bus; nothing to register.
    TSettingsControl &settings = TSettingsControl::Instance();
    settings.Load(gProjectDir() + QLatin1Char('/') + ProjectNames::SettingsFile);
    if (FormControl2)
        FormControl2->ApplyKeyboardLock();
    gFileNamesCompatibility() = settings.GetFileNamesCompatibility();
    gServerHostName() = settings.GetUseOPCServer() ? settings.GetOPCServerName() : QString();
    LoadProject();
}

TFormMain::~TFormMain()
{
    if (workModeHost() == this) {
        classlib::services().set<WorkModeHost>(nullptr);
        classlib::services().state<classlib::BoxesInFront>().on = false;
    }
    if (m_core)
        m_core->setLogonHandler({});
}

void TFormMain::terminate(int code, bool runExitSequence)
{
    if (runExitSequence)
        ExitApplication();
    m_terminate = true;
    m_exitCode = code;
    // Before the loop runs this asks nothing; the entry reads terminateRequested().
    QCoreApplication::exit(code);
}

void TFormMain::LoadProject()
{
    setApplicationTitle();
    CSlowOperationAnimator busy;
    WriteTraceMarker(QStringLiteral("START"));

    if (!StartOpc()) {
        terminate(1, true);
        return;
    }
    if (loadCancelled())
        return;
    RegisterStreamClasses();
    LoadPlugins();
    if (loadCancelled())
        return;

    if (!QFileInfo(gStaticDir()).isDir()) {
        ui().showMessage(
            MessageKind::Error, kReadingCaption,
            QStringLiteral("Не найдена директория проекта= \"%1\"").arg(QDir::toNativeSeparators(gStaticDir())));
        terminate(1, true);
        return;
    }
    const QFileInfo applicationFile(gApplicationFile());
    if (!applicationFile.exists() && !applicationFile.isSymLink()) {
        // Named, so that a wrong folder or a file lost in a copy is seen at once.
        ui().showMessage(MessageKind::Error, kReadingCaption,
                         QStringLiteral("Файл с объектом приложения не существует!\n\"%1\"")
                             .arg(QDir::toNativeSeparators(applicationFile.absoluteFilePath())));
        terminate(1, true);
        return;
    }
    auto *application = new TVeskApplication(QCoreApplication::instance());
    m_application = application;
    QObject *read = nullptr;
    try {
        read = LoadComponentFromFile(gApplicationFile(), application);
    } catch (const Exception &e) {
        // A file that cannot even be opened (a FIFO, a folder): the reader's reason, then the
        // host's own box, as for a file that does not read.
        ui().showMessage(MessageKind::Error, QStringLiteral("Ошибка"), e.message());
    }
    if (qobject_cast<TVeskApplication *>(read) != application) {
        delete application;
        ui().showMessage(MessageKind::Error, kReadingCaption,
                         QStringLiteral("Объект приложения не может быть загружен!"));
        // The windows, plug-ins and core are still taken down in order before the end.
        terminate(1, true);
        return;
    }

    if (application->SingleInstance()) {
        ulvsystem::InstanceLock::Outcome outcome;
        QString error, fellBack;
        m_instanceLock =
            ulvsystem::InstanceLock::tryAcquireWithFallback(application->VeskGUID(), &outcome, &error, &fellBack);
        if (m_instanceLock && !fellBack.isEmpty())
            classlib::logMessage(classlib::Severity::Warning, QStringLiteral("shell"),
                                 QStringLiteral("Блокировка запуска взята в папке %1 (%2)")
                                     .arg(QFileInfo(m_instanceLock->filePath()).path(), fellBack));
        if (outcome == ulvsystem::InstanceLock::Outcome::HeldElsewhere) {
            ui().showMessage(MessageKind::Information, QStringLiteral("Запуск ВЕСК"),
                             QStringLiteral("ВЕСК уже запущен на этом компьютере!"));
            m_outcome = LoadOutcome::AlreadyRunning;
            terminate(1, true);
            return;
        }
        // A lock that cannot be made does not stop the workstation, as a failed mutex did not,
        // but it is never passed over in silence: a second start would not be noticed.
        if (outcome == ulvsystem::InstanceLock::Outcome::Failed && !application->VeskGUID().isEmpty()) {
            const QString text = QStringLiteral("Не удалось проверить, не запущен ли ВЕСК уже на этом компьютере (") +
                                 error + QStringLiteral("). Второй запуск проекта не будет остановлен.");
            classlib::logMessage(classlib::Severity::Error, QStringLiteral("shell"), text);
            ui().showMessage(MessageKind::Warning, QStringLiteral("Запуск ВЕСК"), text);
        }
    }

    if (loadCancelled())
        return;
    IXMLListOfForms formList;
    if (QFileInfo::exists(gListOfFormsFile())) {
        try {
            formList = LoadFormList(gListOfFormsFile());
        } catch (const Exception &e) {
            // A list that does not read (a FIFO, a folder, damage): its reader's reason, and
            // the start ends in order, never with the host half made.
            ui().showMessage(MessageKind::Error, kReadingCaption, e.message());
            terminate(1, true);
            return;
        }
        WriteTraceLine(QStringLiteral("Loaded from xml"));
    } else {
        formList = NewFormList();
        WriteTraceLine(QStringLiteral("New xml created"));
    }
    const int count = formList->Count();
    if (m_loading) {
        m_loading->SetCount(count);
        m_loading->show();
    }

    m_controlForm = FormControl2;
    if (m_controlForm)
        m_controlForm->ApplyMainWindowSettings();

    // The windows' pictures and binding files are read on worker threads while the windows
    // are made here.
    QStringList svgFiles;
    for (int i = 0; i < count; ++i)
        svgFiles += TFormSvg::SvgFilesOf(gStaticDir() + formList->Item(i).FormName());
    classlib::services().state<svgengine::SvgPrefetch>().prefetch(svgFiles);
    if (m_core)
        m_core->prefetchBindings(svgFiles);
    readPosterItems();
    // The pictures the windows cannot show are told together, once every window is read.
    TzovSvgLoadReport pictures;
    for (int i = 0; i < count && !loadCancelled(); ++i)
        loadWindow(i, formList->Item(i).FormName());
    if (m_core)
        m_core->dropPrefetchedBindings();
    classlib::services().dropState<svgengine::SvgPrefetch>();
    if (loadCancelled())
        return;
    pictures.Tell();
    if (loadCancelled())
        return;
    reportPosterItemsShownNowhere();

    TControl_Frame *panel = m_controlForm ? m_controlForm->ControlFrame : nullptr;
    if (panel)
        panel->UpdateNavigationButtons(m_mainWindow);
    AssignArchiveStorage();
    // Safety posters go to the archive's operational log as well as to the message log.
    svgengine::SvgEngine::instance().host().posterEvent =
        [application = m_application](const svgengine::posters::PosterEvent &event) {
            if (application)
                application->LogPosterEvent(event);
        };
    if (m_controlForm && journalHooks().createArchiveWindow) {
        ArchiveStorage *storage = m_application ? m_application->storage() : nullptr;
        FormArch = journalHooks().createArchiveWindow(m_controlForm, storage ? storage->component() : nullptr);
    }
    QCoreApplication::processEvents();
    formList.reset();
    // Nothing of the project is shown once the program is ending.
    if (loadCancelled())
        return;

    if (panel) {
        panel->ShowAlarmSummaryAndSubscribe();
        panel->UpdateUserCaption();
    }
    if (m_controlForm)
        m_controlForm->showMaximized();
    if (m_loading)
        m_loading->hide();

    showStartWindows();
    QCoreApplication::processEvents();

    if (CountVisibleMainWindows() == 0) {
        if (m_controlForm) {
            m_controlForm->Panel1->setCaption(NoWindowsCaption);
            m_controlForm->Panel1->setShowCaption(true);
        }
        WriteTraceLine(QStringLiteral("Main form is shown"));
    }
    if (m_core)
        m_core->setLogonHandler([self = QPointer<TFormMain>(this)] {
            if (self)
                self->OnUserLogon();
        });
    m_outcome = LoadOutcome::Loaded;
    ulvsystem::broadcaster().post(ulvsystem::MsgUlvenorLoaded, 0, 0);
}

bool TFormMain::loadCancelled()
{
    if (!classlib::endingOnSignal())
        return false;
    if (!m_loadCancelled) {
        m_loadCancelled = true;
        WriteTraceLine(QStringLiteral("The load is cancelled: the program ends on a termination signal"));
    }
    return true;
}

void TFormMain::setApplicationTitle()
{
    if (auto *app = qobject_cast<classlib::Application *>(QCoreApplication::instance()))
        app->setTitle(Title);
}

void TFormMain::showStartWindows()
{
    for (const QPointer<TFormSvg> &window : std::as_const(m_windows)) {
        if (!window)
            continue;
        window->setVisibleProperty(window->autoStart());
        // A free window has no parent to show it with; it is shown here, where it is placed.
        if (window->autoStart() && window->isWindow())
            window->show();
    }
    if (m_mainWindow) {
        m_mainWindow->setVisibleProperty(true);
        if (m_mainWindow->isWindow())
            m_mainWindow->show();
        m_mainWindow->raise();
    }
}

void TFormMain::loadWindow(int index, const QString &formName)
{
    const QString fileName = gStaticDir() + formName;
    const QFileInfo info(fileName);
    if (!info.exists() && !info.isSymLink()) {
        ui().showMessage(MessageKind::Warning, kReadingCaption,
                         QStringLiteral("Не найден файл ") + QDir::toNativeSeparators(fileName) + QStringLiteral(" !"));
        return;
    }
    // Something else under the name (a FIFO, a folder, a link to nothing) is no missing file;
    // the window is skipped the same way, and the box says what is there instead.
    if (!info.isFile()) {
        const QString what = info.isDir() ? QStringLiteral("это папка")
                             : info.exists() ? QStringLiteral("это не обычный файл (канал, сокет или устройство)")
                                             : QStringLiteral("ссылка никуда не ведёт");
        ui().showMessage(MessageKind::Warning, kReadingCaption,
                         QStringLiteral("Файл окна ") + QDir::toNativeSeparators(fileName) +
                             QStringLiteral(" не прочитан: ") + what + QStringLiteral(" !"));
        return;
    }
    if (m_loading)
        m_loading->Step(index, formName);
    WriteTraceLine(QStringLiteral("Start creating form.."));
    QObject *owner = m_controlForm ? static_cast<QObject *>(m_controlForm.data()) : this;
    auto *window = new TFormSvg(owner);
    WriteTraceMarker(QStringLiteral("new TFormSvg"));
    // A window whose file could not be read (the reader said why) is not shown half-made.
    if (!TFormSvg::LoadFromFile(window, fileName)) {
        delete window;
        return;
    }
    TFormSvg::ApplyStoredSettings(window);
    if (window->isMainForm())
        window->setPanelType(TFormSvg::tpMain);
    window->LoadedCaption = window->caption();
    if (window->panelType() == TFormSvg::tpMain) {
        m_mainWindow = window;
        if (m_controlForm) {
            m_controlForm->CurrentWindow = window;
            m_controlForm->setCaption(window->caption());
        }
    }
    if (window->panelType() != TFormSvg::tpNone && m_controlForm) {
        window->setBorderStyle(TForm::TFormBorderStyle::bsNone);
        window->setAlign(TControl::alClient);
        window->setParentControl(m_controlForm->Panel1);
        EnablePostersSync(window, true);
    }
    if (window->panelType() == TFormSvg::tpEquipment && journalHooks().createEquipmentFrame) {
        if (QWidget *frame = journalHooks().createEquipmentFrame(window)) {
            if (auto *control = qobject_cast<TControl *>(frame)) {
                control->setParentControl(window);
                control->setVisibleProperty(true);
                control->setAlign(TControl::alBottom);
            } else {
                frame->setParent(window);
                frame->show();
            }
        }
    }
    m_windows.append(window);
    if (m_core)
        m_core->addWindow(window);
    WriteTraceMarker(QStringLiteral("241"));
    QCoreApplication::processEvents();
    if (m_loading)
        m_loading->Step(index + 1, formName);
    WriteTraceMarker(QStringLiteral("244"));
}

bool TFormMain::StartOpc()
{
    if (m_core) {
        m_core->restart(gDynamicDir());
        const QList<TzovOpcAlias *> aliases = m_core->aliases();
        for (qsizetype i = aliases.size() - 1; i >= 0; --i) {
            TzovOpcAlias *alias = aliases.at(i);
            if (!gServerHostName().isEmpty()) {
                alias->setHostName(gServerHostName());
                if (!alias->Connect()) {
                    ui().showMessage(MessageKind::Error, QStringLiteral("Подключение"),
                                     QStringLiteral("Ошибка при подключении к ОРС-серверу (имя хоста : ") +
                                         alias->HostName() + QStringLiteral(")"));
                    return false;
                }
            } else {
                alias->setIsAutoConnect(true);
                alias->Connect();
            }
        }
    }
    QDir::setCurrent(programDir());
    return true;
}

void TFormMain::AssignArchiveStorage()
{
    ArchiveStorage *storage = m_application ? m_application->storage() : nullptr;
    QObject *storageComponent = storage ? storage->component() : nullptr;
    const QVariant value = QVariant::fromValue(storageComponent);
    for (const QPointer<TFormSvg> &window : std::as_const(m_windows)) {
        if (!window)
            continue;
        for (QObject *component : window->components()) {
            if (inheritsClass(component, "TzovArcViewX")) {
                component->setProperty("Storage", value);
            } else if (inheritsClass(component, "TzovArcOperLog")) {
                component->setProperty("Storage", value);
                auto *log = qobject_cast<TControl *>(component);
                if (log && log->align() == TControl::alBottom) {
                    // Dragging the bar changes the log's height.
                    auto *splitter = new TSplitter(window);
                    splitter->setName(QStringLiteral("Splitter_OperLog"));
                    splitter->setParentControl(log->parentWidget());
                    splitter->setHeight(3);
                    splitter->setAlign(TControl::alBottom);
                }
            }
        }
    }
}

void TFormMain::OnUserLogon()
{
    if (m_controlForm && m_controlForm->ControlFrame) {
        m_controlForm->ControlFrame->UpdateUserCaption();
        m_controlForm->ControlFrame->RebuildMnemoSchemeList();
        m_controlForm->ControlFrame->UpdateUsersButton();
    }
    const bool logged = m_core && m_core->userLogged();
    ulvsystem::broadcaster().post(ulvsystem::MsgOnUserLogon, 0, logged ? 1 : 0);
}

void TFormMain::zovOpcServerNotify(TzovOpcServer *alias)
{
    DefaultAliasPort *port = defaultAliasPort();
    const bool connected = port && alias && port->isConnected(alias);
    WriteTraceMarker(QStringLiteral("TFormMain::zovOpcServerNotify: OPC_Connected = %1").arg(connected ? 1 : 0));
    TControl_Frame *panel = m_controlForm ? m_controlForm->ControlFrame : nullptr;
    if (connected) {
        // The station model's load request is registered by the model itself.
        if (panel)
            panel->UpdateUserCaption();
    } else if (panel) {
        panel->RebuildMnemoSchemeList();
        panel->UpdateUsersButton();
    }
}

void TFormMain::Button1Click()
{
    ExitApplication();
}

void TFormMain::exitApplication()
{
    if (m_exitQueued || m_exitDone)
        return;
    m_exitQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { guarded([this] { ExitApplication(); }); }, Qt::QueuedConnection);
}

void TFormMain::exitOnSignal()
{
    closeModalsThen([target = QPointer<TFormMain>(this)] {
        if (target)
            target->exitApplication();
    });
}

namespace {
// The windows the control form holds besides the project windows: the journals with their
// composition frames, the signal information and feeder windows, the dialogs they made.
// Qt's parents and the class library's owners both lead to them (a free window has an owner
// and no parent); a window found is not searched further, since freeing it frees what it
// holds. Menus and tool tips are left to the widgets that keep them.
QList<QPointer<QWidget>> windowsBesides(QObject *controlForm, const QList<QPointer<TFormSvg>> &projectWindows)
{
    QSet<const QObject *> seen{controlForm};
    for (const QPointer<TFormSvg> &window : projectWindows)
        seen.insert(window.data());
    QList<QPointer<QWidget>> found;
    QList<QObject *> pending{controlForm};
    while (!pending.isEmpty()) {
        QObject *object = pending.takeFirst();
        QList<QObject *> below = object->children();
        if (const ComponentBase *component = componentOf(object))
            below += component->components();
        for (QObject *child : std::as_const(below)) {
            if (!child || seen.contains(child))
                continue;
            seen.insert(child);
            auto *widget = qobject_cast<QWidget *>(child);
            const Qt::WindowType type = widget ? widget->windowType() : Qt::Widget;
            if (widget && widget->isWindow() && type != Qt::Popup && type != Qt::ToolTip)
                found.append(widget);
            else
                pending.append(child);
        }
    }
    return found;
}
} // namespace

void TFormMain::ExitApplication()
{
    if (m_exitRunning || m_exitDone)
        return;
    m_exitRunning = true;
    delete FormArch.data();
    // They hold item tags and connection callbacks on the aliases the core's stop frees:
    // they let go first.
    if (m_controlForm) {
        for (const QPointer<QWidget> &window : windowsBesides(m_controlForm, m_windows))
            delete window.data();
    }
    if (m_core) {
        // The logoff is announced like any other before the handler goes.
        m_core->logoff();
        m_core->setLogonHandler({});
        m_core->stop();
    }
    // The windows go before the plug-ins whose classes they may hold.
    for (const QPointer<TFormSvg> &window : std::as_const(m_windows))
        delete window.data();
    m_windows.clear();
    m_mainWindow = nullptr;
    svgengine::SvgEngine::instance().host().posterEvent = nullptr;
    delete m_application.data();
    UnloadPlugins();
    m_instanceLock.reset();
    m_exitDone = true;
    m_exitRunning = false;
    hide();
    if (!m_terminate) {
        m_terminate = true;
        m_exitCode = 0;
        QCoreApplication::exit(0);
    }
}

QList<TFormSvg *> TFormMain::loadedWindows() const
{
    QList<TFormSvg *> result;
    for (const QPointer<TFormSvg> &window : m_windows) {
        if (window)
            result.append(window);
    }
    return result;
}

int TFormMain::CountOtherMainWindows(const TFormSvg *window) const
{
    if (!window)
        return 0;
    int count = 0;
    for (TFormSvg *w : loadedWindows()) {
        if (w != window && w->isVisibleProperty() &&
            (w->panelType() == TFormSvg::tpMain || w->panelType() == TFormSvg::tpMnemopnl))
            ++count;
    }
    return count;
}

int TFormMain::CountVisibleMainWindows() const
{
    int count = 0;
    for (TFormSvg *w : loadedWindows()) {
        if (w->isMainForm() && w->isVisibleProperty())
            ++count;
    }
    return count;
}

TFormSvg *TFormMain::FindOwnerWindow(QObject *component)
{
    for (QObject *o = component; o; o = ownerOf(o)) {
        if (auto *window = qobject_cast<TFormSvg *>(o))
            return window;
    }
    return nullptr;
}
