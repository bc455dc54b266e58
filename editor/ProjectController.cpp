// Opening a project folder into the editor and saving it back. Every file is written
// atomically (a temporary file renamed over the old one), so an interrupted save leaves each
// file either old or new; the modified mark stays set after any failed write.

#include "ProjectController.h"

#include "ComponentCommands.h"
#include "ConfigForm.h"
#include "DesignSurface.h"
#include "EditorActions.h"
#include "InkscapeEditor.h"
#include "PagesForm.h"
#include "PropertiesForm.h"
#include "SmallDialogs.h"
#include "StructureForm.h"

#include "shell/ComponentRegistry.h"
#include "shell/ComponentStreaming.h"
#include "shell/FormList.h"
#include "shell/Plugins.h"
#include "shell/ProjectPaths.h"
#include "shell/RecentProjects.h"
#include "shell/Settings.h"
#include "shell/SettingsDialog.h"
#include "shell/VeskApplication.h"

#include "components/svgpanel/zovSvg.h"
#include "opccore/live/zovOpcApplication.h"
#include "opccore/model/zovOpcWidgets.h"
#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/FolderDoor.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/Services.h"
#include "platform/classlib/SettingsStore.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/WidgetUiServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <sys/stat.h>

using namespace classlib;

Q_DECLARE_LOGGING_CATEGORY(lcEditor)

namespace {
const QString kModifiedQuestion = QStringLiteral("Текущий проект был изменен. Сохранить изменения?");
const QString kProjectFilter = QStringLiteral("Файл проекта (*%1)").arg(ProjectNames::ProjectExt);
const QString kSaveCaption = QStringLiteral("Сохранение");
// What the editor does with a project whose cut save is not finished.
const QString kOpenedReadOnly = QStringLiteral("Проект открыт только для чтения.");
const QString kStaysReadOnly = QStringLiteral("Проект не сохранен: он остается открытым только для чтения.");
// A save whose check of the folder's cut save was stopped by a termination signal.
const QString kSaveCheckStopped =
    QStringLiteral("Проект не сохранен: проверка прерванного сохранения остановлена, файлы оставлены как есть");
// A save that had not begun to write when a termination signal came.
const QString kSaveEndingOnSignal =
    QStringLiteral("Проект не сохранен: программа завершается по сигналу, файлы оставлены как есть");

// What the recovery checks when the editor takes a folder's lock (to open the project, or to
// save it where it was opened read-only or into another folder), in the editor's status line:
// the file and how much is read. Between the pieces the program's events are handled (the
// window painted, a termination signal seen; the engineer's input waits), and a signal stops
// the reads: the record stays as it was for the next opening.
class OpeningStatus final : public classlib::RecoveryProgress {
public:
    explicit OpeningStatus(TFormConfig *form) : m_form(form)
    {
        classlib::services().set<classlib::RecoveryProgress>(this);
    }
    ~OpeningStatus() override { classlib::services().set<classlib::RecoveryProgress>(nullptr); }
    OpeningStatus(const OpeningStatus &) = delete;
    OpeningStatus &operator=(const OpeningStatus &) = delete;

    void checking(const QString &text) override
    {
        m_file = text;
        show(m_file);
    }
    bool read(qint64 done, qint64 total) override
    {
        constexpr qint64 MiB = qint64(1) << 20;
        constexpr qint64 RefreshMs = 250;
        const qint64 now = classlib::appClock().monotonicMs();
        if (m_shownMs < 0 || now - m_shownMs >= RefreshMs) {
            m_shownMs = now;
            show(QStringLiteral("%1. Прочитано %2 из %3 МБ")
                     .arg(m_file)
                     .arg(done / MiB)
                     .arg(std::max<qint64>(1, (total + MiB - 1) / MiB)));
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return !classlib::endingOnSignal();
    }

private:
    void show(const QString &text)
    {
        if (!m_form)
            return;
        m_form->SetStatusText(text);
        m_form->repaint();
    }
    QPointer<TFormConfig> m_form;
    QString m_file;
    qint64 m_shownMs = -1;
};

// A window list entry must name a file in the Static folder itself.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char(':'));
}
// The list on disk already names these windows in this order: it stays as it is, in its
// own encoding and layout.
bool sameWindowList(const QString &file, const IXMLListOfForms &list)
{
    if (!QFileInfo(file).isFile())
        return false;
    try {
        const IXMLListOfForms old = LoadFormList(file);
        if (old->Count() != list->Count())
            return false;
        for (int i = 0; i < list->Count(); ++i)
            if (old->Item(i).FormName() != list->Item(i).FormName())
                return false;
        return true;
    } catch (const Exception &e) {
        // Written anew in the editor's layout; say why the old one was not kept.
        logMessage(Severity::Info, QStringLiteral("editor"),
                   QStringLiteral("%1 not read, written anew: %2").arg(QDir::toNativeSeparators(file), e.message()));
        return false;
    }
}
} // namespace

ProjectController::ProjectController(TFormConfig *config) : QObject(config), m_config(config)
{
    SettingsDlg = new TDlgSettings(config);
    SettingsStore = &TSettingsControl::Instance();
    // The mark follows the session's: undone back to the saved step, the project is as saved.
    connect(config->session(), &ProjectSession::modifiedChanged, this, [this](bool value) {
        Modified = value;
        m_config->actions()->actionSave->setEnabled(value && ProjectOpen);
        m_config->SetStatusText(value ? QStringLiteral("Проект был изменен") : QString());
    });
}

// ---------------------------------------------------------------------------------------
// Open

void ProjectController::open()
{
    m_config->inkscape()->close();
    const QString file = ui().openFileName(QStringLiteral("Открыть проект"), dialogFolder(), kProjectFilter, m_config);
    if (file.isEmpty())
        return;
    if (!confirmSaveModified(QStringLiteral("Открыть")))
        return;
    CloseProject();
    OpenProject(file);
}

QString ProjectController::dialogFolder() const
{
    // The project's folder, or the most recent project's; never the folder the program
    // happened to be started from.
    if (!gProjectDir().isEmpty() && QFileInfo(gProjectDir()).isDir())
        return gProjectDir();
    if (const QString recent = ReadRecentProject(0); !recent.isEmpty()) {
        const QString folder = QFileInfo(recent).absolutePath();
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::homePath();
}

void ProjectController::ReadRunKey()
{
    RunKey.clear();
    QByteArray bytes;
    if (!readProjectFile(ProjectFileName, &bytes))
        return;
    const qsizetype eol = bytes.indexOf('\n');
    QByteArray line = eol < 0 ? bytes : bytes.left(eol + 1);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    RunKey = line;
}

void ProjectController::OpenProject(const QString &path)
{
    // A stale recent entry opens nothing.
    if (!QFileInfo(path).isFile())
        return;
    m_carryFrom.clear();
    QString declined;
    if (!lockProjectFolder(path, QStringLiteral("Открыть"), &declined)) {
        m_config->SetStatusText(declined);
        return;
    }
    SetProjectFile(path);
    ProjectOpen = true;
    m_config->SetStatusText(QStringLiteral("Открываю проект..."));
    LoadPlugins();
    if (m_config->ClassRegistry)
        m_config->ClassRegistry->AddPluginClasses();
    ReadRunKey();
    SettingsDlg->LoadSettings(QFileInfo(path).absolutePath() + QLatin1Char('/') + ProjectNames::SettingsFile);
    m_config->surface()->SelectionEnabled = 0;
    bool reported = false;
    if (LoadProjectWindows(&reported)) {
        m_config->surface()->SelectionEnabled = 1;
        m_config->actions()->EnableProjectActions(true);
        if (m_config->m_opcApplication) {
            try {
                m_config->m_opcApplication->Load();
            } catch (const Exception &e) {
                // A damaged application file ends the program: the project goes free with it,
                // so the next editor is not told it is open elsewhere.
                if (e.isExit())
                    m_config->session()->lock().release();
                throw;
            }
        }
        // What was read, as it is on disk: the yardstick of the saves to come.
        m_config->session()->stamps().reset(QFileInfo(path).absolutePath());
        m_config->sessionView()->opened(QFileInfo(path).absolutePath());
        SetModified(false);
        m_config->SetStatusText(m_readOnly ? QStringLiteral("Проект открыт только для чтения")
                                           : QStringLiteral("Проект открыт"));
        // The first window shows its selection now that selecting works.
        if (!m_config->windows().isEmpty())
            m_config->surface()->SelectObject(m_config->windows().first());
        return;
    }
    m_config->surface()->SelectionEnabled = 1;
    // A window that failed to load has already said why; one message is enough.
    if (!reported)
        ui().showMessage(MessageKind::Error, QStringLiteral("Ошибка открытия проекта"),
                         QStringLiteral("Невозможно открыть проект!"));
    CloseProject();
    // Nothing is left to save, and the status still says why nothing is shown.
    SetModified(false);
    m_config->SetStatusText(TFormConfig::NoProjectStatus);
}

bool ProjectController::LoadProjectWindows(bool *reported)
{
    *reported = false;
    m_config->show();
    if (!QFileInfo(gStaticDir()).isDir()) {
        m_config->SetStatusText(QStringLiteral("Директория проекта не существует!"));
        return false;
    }
    if (!QFileInfo(gApplicationFile()).isFile()) {
        m_config->SetStatusText(QStringLiteral("Файл с объектом приложения не существует! (\"%1\")")
                                    .arg(QDir::toNativeSeparators(QFileInfo(gApplicationFile()).absoluteFilePath())));
        return false;
    }
    QObject *loaded = nullptr;
    QString why;
    try {
        loaded = LoadComponentFromFile(gApplicationFile(), nullptr);
    } catch (const Exception &e) {
        qCWarning(lcEditor).noquote() << e.message();
        why = e.message();
        loaded = nullptr;
    }
    auto *app = qobject_cast<TVeskApplication *>(loaded);
    if (!app) {
        delete loaded;
        m_config->SetStatusText(QStringLiteral("Объект приложения не может быть загружен!"));
        // The reader's reason (a link out of the project, a file this user may not read) names
        // the file: the box says it too, not only the log.
        if (!why.isEmpty()) {
            ui().showMessage(MessageKind::Error, QStringLiteral("Ошибка открытия проекта"),
                             QStringLiteral("Невозможно открыть проект!\n") + why);
            *reported = true;
        }
        return false;
    }
    app->setParent(m_config);
    app->hide();
    m_config->ApplicationObject = app;
    m_config->structure()->AddNode(nullptr, app);

    IXMLListOfForms list;
    try {
        // Anything at the list's name is read: a pipe or a folder there is an error, not a
        // project without windows.
        list = QFileInfo::exists(gListOfFormsFile()) || QFileInfo(gListOfFormsFile()).isSymLink()
                   ? LoadFormList(gListOfFormsFile())
                   : NewFormList();
    } catch (const Exception &e) {
        ui().showMessage(MessageKind::Error, QStringLiteral("Чтение конфигурации"),
                         QStringLiteral("Не удалось прочитать список окон.\n") + e.message());
        *reported = true;
        return false;
    }
    m_config->pages()->pageControl()->hide();
    // The pictures the windows cannot show are told together, once every window is read.
    TzovSvgLoadReport pictures;
    for (int i = 0; i < list->Count(); ++i) {
        const QString name = list->Item(i).FormName();
        const QString path = gStaticDir() + name;
        if (isPlainName(name) && QFileInfo::exists(path) && !QFileInfo(path).isFile()) {
            ui().showMessage(MessageKind::Warning, QStringLiteral("Чтение конфигурации"),
                             QStringLiteral("Файл ") + path +
                                 QStringLiteral(" не является обычным файлом (это папка, канал или устройство); "
                                                "окно пропущено!"));
            continue;
        }
        if (!isPlainName(name) || !QFileInfo(path).isFile()) {
            ui().showMessage(MessageKind::Warning, QStringLiteral("Чтение конфигурации"),
                             QStringLiteral("Не найден файл ") + path + QStringLiteral(" !"));
            continue;
        }
        auto *window = new TFormSvg(nullptr);
        if (!TFormSvg::LoadFromFile(window, path)) {
            m_config->structureDock()->show();
            delete window;
            *reported = true;
            return false;
        }
        window->setBounds(0, 0, window->width(), window->height());
        window->SetLocalLeft(0);
        window->SetLocalTop(0);
        window->setSavedLeft(0);
        window->setSavedTop(0);
        m_config->commands()->BindDragHandlers(window);
        m_config->WindowList.append(window);
        m_config->commands()->AttachWindowToPage(window);
        m_config->structure()->AddNode(nullptr, window);
        window->SetIsMainForm(window->isMainForm());
    }
    m_config->pages()->pageControl()->show();
    m_config->structure()->RenameNode(app, QFileInfo(ProjectFileName).fileName());
    pictures.Tell();
    return true;
}

// ---------------------------------------------------------------------------------------
// Save

bool ProjectController::WriteProjectFile(QString *error)
{
    return writeProjectFile(ProjectFileName, RunKey, error);
}

bool ProjectController::SaveProjectAs()
{
    QString file = ui().saveFileName(QStringLiteral("Сохранить проект как"), dialogFolder(), kProjectFilter, m_config);
    if (file.isEmpty())
        return false;
    const QFileInfo info(file);
    QString folder = QDir::cleanPath(info.absolutePath());
    const ProjectLock &own = m_config->session()->lock();
    // The project's own folder reached by another path (a link on the way) is the same folder:
    // the project is saved as there, under its own lock and by the path it was opened by.
    if (own.held() && folder != own.folder() && !own.folder().isEmpty() &&
        QFileInfo(folder).canonicalFilePath() == QFileInfo(own.folder()).canonicalFilePath())
        folder = own.folder();
    file = folder + QLatin1Char('/') + info.completeBaseName() + ProjectNames::ProjectExt;
    if (folder != own.folder() || !own.held()) {
        // Another folder: another editor may be working there. Its lock is taken, and its cut
        // save checked, once, by a lock of its own; the session's lock stays on the project's
        // folder until the check has found the new one fit to save into.
        ProjectLock::Holder holder;
        ProjectLock lock;
        QString why;
        ProjectLock::Result result;
        {
            const OpeningStatus status(m_config);
            result = lock.take(folder, &holder, &why);
        }
        // A termination signal stopped the check: the folder is left as it was, for the next
        // opening, and the project stays where it is.
        if (lock.recovery().stopped) {
            qCWarning(lcEditor).noquote() << "project not saved as, the check of the folder's interrupted save was "
                                             "stopped:"
                                          << folder;
            m_config->SetStatusText(kSaveCheckStopped);
            return false;
        }
        if (result == ProjectLock::Result::Held) {
            ui().showMessage(MessageKind::Error, kSaveCaption,
                             QStringLiteral("Папка %1 занята другим редактором (%2)%3.\nПроект не сохранен.")
                                 .arg(QDir::toNativeSeparators(folder), holder.describe(),
                                      why.isEmpty() ? QString() : QStringLiteral(": ") + why));
            return false;
        }
        if (result == ProjectLock::Result::Blocked || result == ProjectLock::Result::Refused) {
            ui().showMessage(
                MessageKind::Error, kSaveCaption,
                QStringLiteral("Папку %1 нельзя заблокировать от других редакторов: %2.\nПроект не сохранен.")
                    .arg(QDir::toNativeSeparators(folder), why));
            return false;
        }
        // What the check found is told as an opening tells it; a cut save it left there (another
        // program at work, a folder not writable, a record kept) keeps the project out of it.
        const QString notSavedThere = QStringLiteral("Проект не сохранен: файлы папки %1 оставлены как есть.")
                                          .arg(QDir::toNativeSeparators(folder));
        if (!tellRecovery(lock.recovery(), kSaveCaption, notSavedThere)) {
            m_config->SetStatusText(notSavedThere);
            return false;
        }
        // A box closed under a termination signal is no go-ahead: the folder's lock goes with
        // this one, and the project stays where it is.
        if (saveRefusedOnSignal(folder))
            return false;
        // Another project's files there are not replaced unasked: the file dialog asked only
        // about the project file.
        if (const QStringList there = filesAlreadyThere(folder); !there.isEmpty()) {
            constexpr qsizetype Named = 5;
            QStringList shown;
            for (const QString &f : there.mid(0, Named))
                shown << QDir::toNativeSeparators(f);
            QString names = shown.join(QStringLiteral(", "));
            if (there.size() > Named)
                names += QStringLiteral(" и ещё %1").arg(there.size() - Named);
            const QString question =
                QStringLiteral("В папке %1 уже есть файлы другого проекта (%2).\nСохранение заменит их. Заменить?")
                    .arg(QDir::toNativeSeparators(folder), names);
            if (ui().message(MessageKind::Warning, kSaveCaption, question, Buttons::YesNoDefaultNo, m_config) !=
                Answer::Yes) {
                qCInfo(lcEditor).noquote()
                    << "project not saved as, the folder holds another project's files:" << folder;
                m_config->SetStatusText(notSavedThere);
                return false;
            }
            if (saveRefusedOnSignal(folder))
                return false;
        }
        m_config->session()->lock().takeOver(lock);
        m_readOnly = false;
        ProjectFileStamps &stamps = m_config->session()->stamps();
        stamps.reset(folder);
        // What Static already holds beyond the project's own files is another project's: a
        // later save of this one never removes it as a window of its own.
        QSet<QString> own{ProjectNames::ApplicationObject, ProjectNames::ListOfForms};
        for (TFormSvg *w : m_config->windows())
            own.insert(w->objectName());
        const QDir staticDir(folder + QLatin1Char('/') + ProjectNames::StaticFolder);
        for (const QFileInfo &f : staticDir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
            if (!own.contains(f.fileName()))
                stamps.forget(f.absoluteFilePath());
    }
    // The project's files stay in the folder they are in until a save has carried them into the
    // new one; into that folder itself nothing is carried.
    if (m_carryFrom.isEmpty() && !ProjectFileName.isEmpty())
        m_carryFrom = QDir::cleanPath(QFileInfo(ProjectFileName).absolutePath());
    if (m_carryFrom == folder)
        m_carryFrom.clear();
    SetProjectFile(file, false);
    return SaveProject();
}

QStringList ProjectController::filesAlreadyThere(const QString &folder) const
{
    QStringList names;
    for (TFormSvg *w : m_config->windows())
        names << ProjectNames::StaticFolder + QLatin1Char('/') + w->objectName();
    names << ProjectNames::StaticFolder + QLatin1Char('/') + ProjectNames::ApplicationObject
          << ProjectNames::StaticFolder + QLatin1Char('/') + ProjectNames::ListOfForms << ProjectNames::SettingsFile;
    // What the save would carry there from the folder the project's files are in.
    QString from = m_carryFrom;
    if (from.isEmpty() && !ProjectFileName.isEmpty())
        from = QDir::cleanPath(QFileInfo(ProjectFileName).absolutePath());
    if (!from.isEmpty() && from != folder) {
        const FolderDoor source(from);
        QMap<QString, QString> pictures;
        for (const CarriedFile &f : carriedFiles(source, folder, &pictures))
            names << QDir::cleanPath(f.to);
    }
    QStringList there;
    for (const QString &name : std::as_const(names)) {
        const QFileInfo f(folder + QLatin1Char('/') + name);
        if ((f.exists() || f.isSymLink()) && !there.contains(name))
            there << name;
    }
    return there;
}

bool ProjectController::lockProjectFolder(const QString &path, const QString &caption, QString *declined)
{
    m_readOnly = false;
    const QString folder = QFileInfo(QFileInfo(path).absoluteFilePath()).absolutePath();
    ProjectLock::Holder holder;
    QString why;
    QString question;
    ProjectLock::Result taken;
    {
        const OpeningStatus status(m_config);
        taken = m_config->session()->lock().take(folder, &holder, &why);
    }
    // A termination signal stopped the check of a cut save: nothing of it was changed, and the
    // project is not opened; the next opening checks it again.
    if (m_config->session()->lock().recovery().stopped) {
        qCWarning(lcEditor).noquote() << "project not opened, the check of its interrupted save was stopped:" << folder;
        m_config->session()->lock().release();
        *declined = QStringLiteral("Проект не открыт: проверка прерванного сохранения остановлена, файлы "
                                   "оставлены как есть");
        return false;
    }
    switch (taken) {
    case ProjectLock::Result::Taken:
        m_readOnly = !tellRecovery(m_config->session()->lock().recovery(), caption, kOpenedReadOnly);
        return true;
    case ProjectLock::Result::Unavailable:
        // A folder without room for the lock (read-only) cannot be saved into either; the
        // save says why when it is tried. A cut save in it is told now, and the project is
        // then only read.
        qCInfo(lcEditor).noquote() << "project folder not locked:" << why;
        m_readOnly = !tellRecovery(m_config->session()->lock().recovery(), caption, kOpenedReadOnly);
        return true;
    case ProjectLock::Result::Held:
        if (!why.isEmpty()) {
            // Another user's lock this editor may not take: that user's editor may have the
            // project open, whether or not it still runs.
            question = QStringLiteral("Проект %1 заблокирован редактором другого пользователя (%2): %3.\n"
                                      "Открыть его только для чтения?")
                           .arg(QDir::toNativeSeparators(path), holder.describe(), why);
            *declined = QStringLiteral("Проект не открыт: он заблокирован редактором другого пользователя");
            break;
        }
        question = QStringLiteral("Проект %1 уже открыт в другом редакторе (%2).\nОткрыть его только для чтения?")
                       .arg(QDir::toNativeSeparators(path), holder.describe());
        *declined = QStringLiteral("Проект не открыт: он открыт в другом редакторе");
        break;
    case ProjectLock::Result::Blocked:
    case ProjectLock::Result::Refused:
        question = QStringLiteral("Проект %1 нельзя заблокировать от других редакторов: %2.\n"
                                  "Открыть его только для чтения?")
                       .arg(QDir::toNativeSeparators(path), why);
        *declined = QStringLiteral("Проект не открыт: его нельзя заблокировать от других редакторов");
        break;
    }
    if (ui().message(MessageKind::Warning, caption, question, Buttons::YesNo, m_config) != Answer::Yes)
        return false;
    m_readOnly = true;
    // Where the file system refuses locks a cut save is still found: told, and left as it is.
    if (const classlib::FolderRecovery &recovery = m_config->session()->lock().recovery();
        !recovery.problems.isEmpty() || !recovery.earlierUndone.isEmpty())
        tellRecovery(recovery, caption, kOpenedReadOnly);
    return true;
}

bool ProjectController::tellRecovery(const classlib::FolderRecovery &recovery, const QString &caption,
                                     const QString &readOnlyLine)
{
    // The engineer learns that the project is not as the last save's status line said.
    QStringList lines;
    if (!recovery.earlierUndone.isEmpty())
        lines << recovery.earlierUndone;
    if (!recovery.completed.isEmpty())
        lines << QStringLiteral("Прерванное сохранение проекта завершено: все файлы записаны.");
    if (!recovery.undone.isEmpty())
        lines << QStringLiteral("Прерванное сохранение проекта отменено: возвращены прежние файлы.");
    if (recovery.damaged) {
        // The way out is the program's to offer: the files stay as they are, and what the
        // record named goes beside the project for recovery by hand, never deleted.
        if (!lines.isEmpty())
            ui().showMessage(MessageKind::Information, caption, lines.join(QLatin1Char('\n')));
        // Every save would be refused while the record is there: the project is only read, and
        // the engineer is told how to get out.
        const QString wayOut =
            readOnlyLine + QStringLiteral(" Чтобы сохранять проект, ответьте «Да» на вопрос о переносе записей "
                                          "сохранения (он задается при открытии и при сохранении проекта) или "
                                          "сохраните проект в другую папку.");
        if (ui().message(MessageKind::Warning, caption, classlib::setAsideQuestion(recovery), Buttons::YesNo,
                         m_config) != Answer::Yes) {
            ui().showMessage(MessageKind::Warning, caption,
                             QStringLiteral("Записи прерванного сохранения оставлены как есть. ") + wayOut);
            return false;
        }
        QString movedTo;
        QString why;
        if (classlib::setAsideInterruptedWrites(recovery.folder, &movedTo, &why)) {
            ui().showMessage(MessageKind::Information, caption, classlib::setAsideDone(movedTo));
            return true;
        }
        ui().showMessage(MessageKind::Error, caption, why + QLatin1Char('\n') + wayOut);
        return false;
    }
    lines << recovery.problems;
    // Another program at work on the folder, a folder not writable, a record that stays: a
    // save could not be all or nothing now.
    const bool writable = recovery.problems.isEmpty();
    if (!writable)
        lines << readOnlyLine;
    if (!lines.isEmpty())
        ui().showMessage(writable ? MessageKind::Information : MessageKind::Warning, caption,
                         lines.join(QLatin1Char('\n')));
    return writable;
}

bool ProjectController::saveRefusedOnSignal(const QString &folder)
{
    if (!classlib::endingOnSignal())
        return false;
    qCWarning(lcEditor).noquote() << "project not saved, the program ends on a termination signal:" << folder;
    m_config->SetStatusText(kSaveEndingOnSignal);
    return true;
}

namespace {
// The texts of a save that did not reach the disk, one file each.
QString changedFilesText(const QStringList &files, const QString &folder)
{
    QStringList shown;
    for (const QString &f : files)
        shown << QDir::toNativeSeparators(QDir(folder).relativeFilePath(f));
    return QStringLiteral("После открытия проекта на диске изменены файлы, которые сохранение перезапишет:\n") +
           shown.join(QLatin1Char('\n')) + QStringLiteral("\nПерезаписать их?");
}
} // namespace

// What one save carries from step to step: the folder it writes, the door its folders are made
// through, and every file it could not write, told in one box at its end.
struct ProjectController::SaveRun {
    explicit SaveRun(const QString &folderPath)
        : folder(folderPath), dir(folderPath), door(folderPath),
          staticDir(dir.filePath(ProjectNames::StaticFolder) + QLatin1Char('/'))
    {
    }
    QString folder;
    QDir dir;
    // The project's folders are made beneath it: a link out at a name is refused and named, never
    // made or written through.
    const FolderDoor door;
    QString staticDir;
    // The files of the save, by absolute path: what Static keeps once the save is done.
    QSet<QString> kept;
    // Every file not written: a full disk fails them all, a link out of the project refuses what
    // would lie beyond it. The windows and the application object first, then the settings.
    QList<WriteError> notWritten;
    QList<WriteError> afterNotWritten;
    QString bindingsNotSaved;
    // Saved into another folder than the one the project's files are in: that folder's door, the
    // files carried from it, the pictures among them (full names, to the new ones) and what of
    // them could not be read there.
    std::unique_ptr<FolderDoor> source;
    QList<CarriedFile> carried;
    QMap<QString, QString> pictures;
    QList<WriteError> notCarried;
};

bool ProjectController::SaveProject()
{
    if (ProjectFileName.isEmpty())
        return SaveProjectAs();
    const QString folder = QFileInfo(ProjectFileName).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        ui().showMessage(MessageKind::Error, kSaveCaption, QStringLiteral("Директория для сохранения не существует!"));
        return false;
    }
    if (m_readOnly && !takeFolderOpenedReadOnly(folder))
        return false;
    if (!m_config->ApplicationObject) {
        ui().showMessage(MessageKind::Error, kSaveCaption,
                         QStringLiteral("Объект <Приложение> не существует! Проект не может быть сохранен!"));
        return false;
    }
    // From a termination signal on nothing is written: a save not yet begun is refused here,
    // whichever road (Ctrl+S, Save As, the save on close) led to it.
    if (saveRefusedOnSignal(folder))
        return false;
    SaveRun run(folder);
    makeSaveFolders(run);
    return writeProject(run);
}

bool ProjectController::takeFolderOpenedReadOnly(const QString &folder)
{
    // The other editor may have closed the project since. Its cut save is checked as the
    // opening checks it: shown, and stopped by a termination signal.
    ProjectLock &lock = m_config->session()->lock();
    const bool heldBefore = lock.held();
    ProjectLock::Holder holder;
    QString why;
    ProjectLock::Result result;
    {
        const OpeningStatus status(m_config);
        result = lock.take(folder, &holder, &why);
    }
    if (lock.recovery().stopped) {
        // Nothing of it was changed: the record stays for the next opening, and the project
        // stays read-only; a lock this save took goes with it.
        qCWarning(lcEditor).noquote() << "project not saved, the check of its interrupted save was stopped:" << folder;
        if (!heldBefore)
            lock.release();
        m_config->SetStatusText(kSaveCheckStopped);
        return false;
    }
    if (result == ProjectLock::Result::Held || result == ProjectLock::Result::Blocked ||
        result == ProjectLock::Result::Refused) {
        const QString reason = result != ProjectLock::Result::Held ? why
                               : why.isEmpty()
                                   ? QStringLiteral("он открыт в другом редакторе (%1)").arg(holder.describe())
                                   : QStringLiteral("он заблокирован редактором другого пользователя (%1): %2")
                                         .arg(holder.describe(), why);
        ui().showMessage(
            MessageKind::Error, kSaveCaption,
            QStringLiteral("Проект открыт только для чтения: %1.\nСохраните его под другим именем.").arg(reason));
        return false;
    }
    // A cut save found again, or still, stops the save: the box said why.
    if (!tellRecovery(lock.recovery(), kSaveCaption, kStaysReadOnly)) {
        m_config->SetStatusText(kStaysReadOnly);
        return false;
    }
    // Under a termination signal the project stays read-only and nothing is written; the
    // lock this save took goes with it.
    if (saveRefusedOnSignal(folder)) {
        if (!heldBefore)
            lock.release();
        return false;
    }
    m_readOnly = false;
    SetProjectFile(ProjectFileName);
    return true;
}

bool ProjectController::makeSaveFolder(SaveRun &run, const QString &name, bool *made)
{
    int err = 0;
    if (run.door.makeFolders(name, &err, made))
        return true;
    const QString why = QStringLiteral("папка не создана: %1").arg(run.door.reason(err));
    qCWarning(lcEditor).noquote() << run.door.shown(name) << why;
    run.notWritten.append({run.door.shown(name), why});
    return false;
}

void ProjectController::makeSaveFolders(SaveRun &run)
{
    makeSaveFolder(run, ProjectNames::StaticFolder);
    const QString patterns = ProjectNames::SvgFolder + QLatin1Char('/') + ProjectNames::PatternsFolder;
    bool made = false;
    if (!makeSaveFolder(run, ProjectNames::SvgFolder) || !makeSaveFolder(run, patterns, &made) || !made)
        return;
    // Filled once, from the program's patterns; nothing there is ever overwritten.
    const QDir source(programDir() + QLatin1Char('/') + ProjectNames::PatternsFolder);
    for (const QFileInfo &f : source.entryInfoList(QDir::Files)) {
        const QString copy = patterns + QLatin1Char('/') + f.fileName();
        QByteArray bytes;
        QString why;
        if (!readProjectFile(f.absoluteFilePath(), &bytes, &why) || !run.door.write(copy, bytes, &why)) {
            qCWarning(lcEditor).noquote() << "pattern not copied:" << why;
            run.notWritten.append({run.door.shown(copy), why});
        }
    }
}

ProjectSession::SaveSteps ProjectController::saveSteps(SaveRun &run)
{
    IXMLListOfForms list = NewFormList();
    for (TFormSvg *w : m_config->windows()) {
        list->Add().setFormName(w->objectName());
        run.kept.insert(run.staticDir + w->objectName());
    }
    const QString appFile = run.staticDir + ProjectNames::ApplicationObject;
    const QString listFile = run.staticDir + ProjectNames::ListOfForms;
    run.kept.insert(appFile);
    run.kept.insert(listFile);

    ProjectSession::SaveSteps steps;
    // The application object is written from the live one with a fresh identifier. The list
    // on disk keeps its own layout while it names the same windows; the session's (read from
    // disk, or put back by an undone step) keeps its own too.
    steps.skip << SessionView::ApplicationKey;
    if (sameWindowList(listFile, list))
        steps.skip << SessionView::ListKey;
    steps.putLast << SessionView::ListKey << ProjectFileName;
    steps.before = [this, &run, appFile] {
        using Outcome = ProjectSession::SaveSteps::Outcome;
        QString error;
        if (!WriteProjectFile(&error)) {
            ui().showMessage(MessageKind::Error, kSaveCaption,
                             QStringLiteral("Невозможно сохранить файл проекта!\n") + error);
            return Outcome::Stopped;
        }
        const bool carried = carryFiles(run);
        m_config->ApplicationObject->setVeskGUID(QUuid::createUuid().toString(QUuid::WithBraces).toUpper());
        QString why;
        if (SaveComponentToFile(appFile, m_config->ApplicationObject, &why))
            return carried ? Outcome::Written : Outcome::Failed;
        run.notWritten.append({appFile, why});
        return Outcome::Failed;
    };
    // The bindings and the settings, tried whether or not a window was written: each file they
    // could not write joins the one box, after the windows.
    steps.after = [this, &run] {
        makeSaveFolder(run, ProjectNames::DynamicFolder);
        bool written = true;
        if (m_config->m_opcApplication) {
            try {
                m_config->m_opcApplication->Save();
            } catch (const std::exception &e) {
                qCWarning(lcEditor) << "binding files not saved:" << e.what();
                run.bindingsNotSaved =
                    QStringLiteral("Невозможно сохранить файлы ОРС-привязок!\n") + QString::fromUtf8(e.what());
                written = false;
            }
        }
        const QString settings = run.dir.filePath(ProjectNames::SettingsFile);
        try {
            SettingsStore->Save(settings);
        } catch (const Exception &e) {
            run.afterNotWritten.append({settings, e.message()});
            written = false;
        }
        return written;
    };
    // Nothing another program or editor changed since this editor read it is overwritten
    // unasked.
    steps.overwriteChanged = [this, folder = run.folder](const QStringList &changed) {
        return ui().message(MessageKind::Warning, kSaveCaption, changedFilesText(changed, folder),
                            Buttons::YesNoDefaultNo, m_config) == Answer::Yes;
    };
    return steps;
}

void ProjectController::tellNotWritten(SaveRun &run, QList<ProjectSession::WriteFailure> failures, bool saved)
{
    if (saved) {
        // Every file of the project is written: what was left out (a folder through a link out of
        // the project, a file of the old folder that could not be read) is told beside that.
        const QList<WriteError> left = run.notWritten + run.notCarried;
        if (left.isEmpty())
            return;
        QString text = QStringLiteral("Проект сохранен в папке %1, кроме:").arg(QDir::toNativeSeparators(run.folder));
        QStringList names;
        for (qsizetype i = 0; i < left.size(); ++i) {
            const QString shown = QDir::toNativeSeparators(left.at(i).fileName);
            if (i < kMaxNamedWriteErrors)
                text += QLatin1Char('\n') + shown + QStringLiteral(": ") + left.at(i).reason;
            QString name;
            names << (run.door.relativeOf(left.at(i).fileName, &name) ? QDir::toNativeSeparators(name) : shown);
        }
        if (left.size() > kMaxNamedWriteErrors)
            text += QStringLiteral("\nи ещё файлов: %1").arg(left.size() - kMaxNamedWriteErrors);
        ui().showMessage(MessageKind::Warning, kSaveCaption, text);
        constexpr qsizetype Named = 3;
        QString status = QStringLiteral("Проект сохранен, кроме: ") + names.mid(0, Named).join(QStringLiteral(", "));
        if (names.size() > Named)
            status += QStringLiteral(" и ещё %1").arg(names.size() - Named);
        m_config->SetStatusText(status);
        return;
    }
    // Every file that could not be written is named in one box, in the order of the windows.
    const QList<TFormSvg *> windows = m_config->windows();
    auto place = [&windows](const QString &key) {
        for (qsizetype i = 0; i < windows.size(); ++i)
            if (SessionView::windowKey(windows.at(i)->objectName()) == key)
                return i;
        return windows.size();
    };
    std::stable_sort(failures.begin(), failures.end(),
                     [&place](const auto &a, const auto &b) { return place(a.key) < place(b.key); });
    for (const ProjectSession::WriteFailure &f : std::as_const(failures))
        run.notWritten.append({run.dir.filePath(f.key), f.error});
    run.notWritten << run.afterNotWritten;
    if (run.notWritten.isEmpty() && !run.bindingsNotSaved.isEmpty())
        ui().showMessage(MessageKind::Warning, kSaveCaption, run.bindingsNotSaved);
    else
        ShowWriteErrors(run.notWritten, run.bindingsNotSaved);
}

QList<ProjectController::CarriedFile> ProjectController::carriedFiles(const FolderDoor &source, const QString &to,
                                                                      QMap<QString, QString> *pictures) const
{
    QList<CarriedFile> files;
    QSet<QString> targets;
    auto carry = [&files, &targets](const QString &from, const QString &target) {
        if (!targets.contains(target)) {
            targets.insert(target);
            files.append({from, target});
        }
    };
    // The plain files of a folder (not its sub-folders, nor a save's own files), by suffix.
    auto carryFolder = [&source, &carry](const QString &folder, const QString &suffix) {
        QStringList names;
        if (!source.list(folder, &names))
            return;
        for (const QString &n : std::as_const(names)) {
            const QString name = folder + QLatin1Char('/') + n;
            struct stat st {};
            if (classlib::isSaveFileName(n) || !n.endsWith(suffix, Qt::CaseInsensitive) ||
                !source.stat(name, &st, nullptr, true) || !S_ISREG(st.st_mode))
                continue;
            carry(name, name);
        }
    };
    const QDir target(to);
    // The pictures the windows show from beneath the folder, named there by the same relative
    // names; a picture named outside it (a shared library) stays where it is.
    for (TFormSvg *w : m_config->windows()) {
        for (TzovSvgPanel *panel : w->findChildren<TzovSvgPanel *>()) {
            const QString full = panel->getFullFileName();
            QString name;
            if (panel->FileName().isEmpty() || !source.relativeOf(full, &name))
                continue;
            pictures->insert(full, target.filePath(name));
            carry(name, name);
            QString links;
            // A picture without links has no binding file.
            if (source.relativeOf(zovOpcExistingBindingFileNameOf(full), &links) && source.exists(links))
                carry(links, target.relativeFilePath(zovOpcBindingFileNameOf(target.filePath(name))));
            const QString beside = QFileInfo(name).path();
            carryFolder(beside == QLatin1String(".") ? ProjectNames::PatternsFolder
                                                     : beside + QLatin1Char('/') + ProjectNames::PatternsFolder,
                        QString());
        }
    }
    carryFolder(ProjectNames::DynamicFolder, QString());
    carryFolder(ProjectNames::PluginsFolder, ProjectNames::PluginExt);
    for (const QString &name : {ProjectNames::PosterList, ProjectNames::Simulators})
        if (source.exists(name))
            carry(name, name);
    if (source.exists(ProjectNames::Simulators)) {
        // The address spaces opcsim.ini names relative to the folder, or by a path beneath it.
        const classlib::SettingsStore ini(source.shown(ProjectNames::Simulators), false);
        const QString key = QStringLiteral("AddressSpace");
        QStringList spaces{ini.readString(QString(), key)};
        for (const QString &group : ini.subKeys(QString()))
            spaces << ini.readString(group, key);
        for (const QString &space : std::as_const(spaces)) {
            QString name;
            if (!space.isEmpty() &&
                source.relativeOf(QDir::cleanPath(QDir(source.folder()).absoluteFilePath(space)), &name) &&
                source.exists(name))
                carry(name, name);
        }
    }
    return files;
}

bool ProjectController::carryFiles(SaveRun &run)
{
    bool written = true;
    for (const CarriedFile &f : std::as_const(run.carried)) {
        const QString target = run.dir.filePath(f.to);
        QByteArray bytes;
        QString why;
        // A file of the old folder that is gone, or cannot be read there, is not in the copy: told,
        // as the files the copy holds are.
        struct stat st {};
        int err = 0;
        if (!run.source->stat(f.from, &st, &err)) {
            // Gone, or beyond a link out of the old folder: each with its own reason.
            const QString shown = QDir::toNativeSeparators(run.source->shown(f.from));
            why = err == ENOENT ? QStringLiteral("не скопирован: файла %1 нет").arg(shown)
                                : QStringLiteral("не скопирован: %1: %2").arg(shown, run.source->reason(err));
            qCWarning(lcEditor).noquote() << "not carried into the project's new folder:" << target << why;
            run.notCarried.append({target, why});
            continue;
        }
        if (!run.source->read(f.from, &bytes, &why)) {
            why = QStringLiteral("не скопирован: ") + why;
            qCWarning(lcEditor).noquote() << "not carried into the project's new folder:" << target << why;
            run.notCarried.append({target, why});
            continue;
        }
        // Written beneath the new folder as part of the save: a link out there is refused.
        const QString folder = QFileInfo(f.to).path();
        if (folder != QLatin1String(".") && !run.door.makeFolders(folder, &err)) {
            run.notWritten.append({target, QStringLiteral("папка не создана: %1").arg(run.door.reason(err))});
            written = false;
            continue;
        }
        if (!writeProjectFile(target, bytes, &why)) {
            run.notWritten.append({target, why});
            written = false;
        }
    }
    return written;
}

bool ProjectController::writeProject(SaveRun &run)
{
    // Every file of the project goes to its temporary first; only when all of them are written
    // are they put in place, the window list and the project file last. A failure leaves every
    // file as it was, and a crash at any point leaves a list that names only written windows.
    // What the session holds is what is written; anything no step took is taken now.
    if (!m_carryFrom.isEmpty() && m_carryFrom != QDir::cleanPath(run.folder)) {
        // Saved into another folder than its files are in: the windows name the pictures they
        // carry there before their texts are taken, so each names its picture relative to the
        // new folder as it did relative to the old one.
        run.source = std::make_unique<FolderDoor>(m_carryFrom);
        run.carried = carriedFiles(*run.source, run.folder, &run.pictures);
        m_config->sessionView()->moveFiles(run.pictures);
    }
    m_config->sessionView()->sync();
    ProjectSession *session = m_config->session();
    const bool sameFolder = session->folder() == QDir::cleanPath(run.folder);
    session->setFolder(run.folder);
    const QString oldGuid = m_config->ApplicationObject->VeskGUID();
    const ProjectSession::SaveSteps steps = saveSteps(run);
    QList<ProjectSession::WriteFailure> failures;
    QString error;
    const bool saved = session->save(steps, &failures, &error);
    if (!saved) {
        tellNotWritten(run, failures, false);
        // The pictures stay where they were read from, for the next save to carry.
        QMap<QString, QString> back;
        for (auto it = run.pictures.cbegin(); it != run.pictures.cend(); ++it)
            back.insert(it.value(), it.key());
        m_config->sessionView()->moveFiles(back);
        m_config->ApplicationObject->setVeskGUID(oldGuid);
        if (!error.isEmpty())
            ui().showMessage(MessageKind::Error, kSaveCaption, error);
        // Nothing reached the disk: the saved step is where it was, and undoing back to it
        // clears the mark. A folder the project was never written to holds nothing of it.
        if (!sameFolder || !session->isModified())
            SetModified(true);
        m_config->SetStatusText(session->lastSaveLeftDiskUnchanged()
                                    ? QStringLiteral("Проект не сохранен: файлы на диске не изменены")
                                    : QStringLiteral("Проект не сохранен: часть файлов на диске заменена, прежние "
                                                     "вернуть не удалось; при следующем открытии проекта сохранение "
                                                     "будет завершено или отменено, если файлы удастся заменить"));
        return false;
    }
    // The application object as written, with its new identifier, without a step.
    session->adopt(m_config->sessionView()->liveTexts(nullptr, false));
    // Only in the folder whose files the project was read from: in another one (Save As) the
    // files are another project's, never this one's to remove.
    if (sameFolder && !run.source)
        removeStaleWindowFiles(run);
    SetModified(false);
    // A Save As names its project among the recent ones only now that it is on disk.
    AddRecentProject(ProjectFileName);
    rebuildRecentMenu();
    if (run.source) {
        // The copy stands on its own: nothing of it is read or written in the old folder any more,
        // and its own simulated servers are the ones its opcsim.ini names.
        m_carryFrom.clear();
        UseProjectSimulators(run.folder);
    }
    tellNotWritten(run, {}, true);
    return true;
}

void ProjectController::removeStaleWindowFiles(SaveRun &run)
{
    // Files of removed or renamed windows go only now that the list no longer names them. Only
    // regular files the editor knows as they are: a pipe, socket or device was never a window
    // the editor read, and a file another editor wrote since is not this one's to remove. A
    // save's own file (.ulv…) is no window either: an old file's second name left by a save
    // whose record is gone may be the only copy of that file.
    QStringList stale;
    for (const QFileInfo &f : QDir(run.staticDir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        if (f.isFile() && !classlib::isSaveFileName(f.fileName()) && !run.kept.contains(f.absoluteFilePath()) &&
            !run.kept.contains(run.staticDir + f.fileName()))
            stale << f.absoluteFilePath();
    ProjectFileStamps &stamps = m_config->session()->stamps();
    const QStringList foreign = stamps.changedOnDisk(stale);
    for (const QString &f : std::as_const(stale)) {
        if (foreign.contains(QDir::cleanPath(f))) {
            qCInfo(lcEditor).noquote() << "not removed, changed on disk by another program:" << f;
            continue;
        }
        // Removed beneath the project's folder: a name in Static is never followed out of it.
        if (run.door.remove(ProjectNames::StaticFolder + QLatin1Char('/') + QFileInfo(f).fileName()))
            stamps.remember(f);
    }
}

// ---------------------------------------------------------------------------------------
// Life cycle

void ProjectController::SetModified(bool value)
{
    // The session's mark: a change no step holds, or the project as it is on disk.
    if (value)
        m_config->session()->markChanged();
    else
        m_config->session()->markSaved();
    Modified = value;
    m_config->actions()->actionSave->setEnabled(value && ProjectOpen);
    m_config->SetStatusText(value ? QStringLiteral("Проект был изменен") : QString());
}

void ProjectController::SetProjectFile(const QString &path, bool remember)
{
    ProjectFileName = path;
    m_config->setWindowTitle(TFormConfig::Title + QStringLiteral("  -  ") + path +
                             (m_readOnly ? QStringLiteral("  (только чтение)") : QString()));
    if (path.isEmpty())
        return;
    const QString folder = QFileInfo(QFileInfo(path).absoluteFilePath()).absolutePath();
    // Opened only to be read (another editor holds it, a cut save was left as it is), the
    // folder is not written: the template refresh waits for an opening that may save.
    if (!SetProjectFolders(folder, m_readOnly ? FolderOpening::ReadOnly : FolderOpening::Open))
        ui().showMessage(MessageKind::Error, QStringLiteral("Проект"),
                         QStringLiteral("Не удалось задать директорию проекта!"));
    if (m_config->m_opcApplication)
        m_config->m_opcApplication->setProjectPath(gDynamicDir());
    if (m_config->ApplicationObject && m_config->structure())
        m_config->structure()->RenameNode(m_config->ApplicationObject, QFileInfo(path).fileName());
    if (!remember)
        return;
    AddRecentProject(path);
    rebuildRecentMenu();
}

void ProjectController::rebuildRecentMenu()
{
    if (!m_config->actions()->recentMenu())
        return;
    m_config->actions()->recentMenu()->clear();
    int added = 0;
    for (int n = 0; n < RecentProjectCount; ++n) {
        const QString path = ReadRecentProject(n);
        if (path.isEmpty())
            continue;
        QAction *a = m_config->actions()->recentMenu()->addAction(path);
        connect(a, &QAction::triggered, this, [this, path] { openRecent(path); });
        ++added;
    }
    if (added == 0)
        m_config->actions()->recentMenu()->addAction(QStringLiteral("нет"))->setEnabled(false);
}

void ProjectController::openRecent(const QString &path)
{
    if (ProjectOpen) {
        close();
        if (ProjectOpen)
            return;
    }
    OpenProject(path);
}

void ProjectController::OpenLastProject()
{
    m_config->setWindowTitle(TFormConfig::Title);
    ProjectOpen = false;
    m_config->actions()->EnableProjectActions(false);
    SetModified(false);
    rebuildRecentMenu();
    for (int n = 0; n < RecentProjectCount; ++n) {
        const QString path = ReadRecentProject(n);
        if (!path.isEmpty()) {
            OpenProject(path);
            break;
        }
    }
    m_config->activateWindow();
}

bool ProjectController::confirmSaveModified(const QString &caption)
{
    if (!ProjectOpen || !Modified)
        return true;
    switch (ui().message(MessageKind::Question, caption, kModifiedQuestion, Buttons::YesNoCancel, m_config)) {
    case Answer::Yes:
        // A save that did not complete (failed, or Save As cancelled) keeps the project.
        return SaveProject();
    case Answer::No:
        return true;
    default:
        return false;
    }
}

void ProjectController::create()
{
    m_config->inkscape()->close();
    if (ProjectOpen) {
        close();
        if (ProjectOpen)
            return;
    }
    m_carryFrom.clear();
    SetProjectFile(QString());
    ProjectOpen = true;
    m_config->actions()->EnableProjectActions(true);
    auto *app = new TVeskApplication(nullptr);
    app->setName(QStringLiteral("Project"));
    app->setParent(m_config);
    app->hide();
    m_config->ApplicationObject = app;
    m_config->structure()->AddNode(nullptr, app);
    m_config->sessionView()->opened(QString());
    m_config->commands()->NewWindow();
    if (m_config->m_opcApplication)
        m_config->m_opcApplication->LoadFromFile(dynamicTemplateDir() + QLatin1Char('/') +
                                                 ProjectNames::ApplicationXml);
    m_config->SetStatusText(QStringLiteral("Новый проект успешно создан"));
}

void ProjectController::close()
{
    m_config->inkscape()->close();
    if (!confirmSaveModified(QStringLiteral("Выход")))
        return;
    CloseProject();
}

void ProjectController::CloseProject()
{
    if (!ProjectOpen)
        return;
    if (m_config->DesignForm && m_config->DesignForm->isVisible())
        m_config->DesignForm->close();
    clear(false);
    m_carryFrom.clear();
    if (m_config->ClassRegistry)
        m_config->ClassRegistry->RemovePluginClasses();
    UnloadPlugins();
    m_config->setWindowTitle(TFormConfig::Title);
    ProjectOpen = false;
    // The folder is free for another editor again; no step is left to undo.
    m_config->session()->close();
    m_readOnly = false;
    m_config->actions()->EnableProjectActions(false);
    // The modules drop what they read from the project; the settings go back to their
    // defaults, which the settings pages then show. (A project whose folders could not be
    // set was never announced, but its settings were read all the same.)
    if (classlib::services().projectOpen())
        classlib::services().closeProject();
    else
        SettingsStore->SetDefaults();
    SettingsDlg->ResetPages();
    m_config->SetStatusText(TFormConfig::NoProjectStatus);
}

void ProjectController::clear(bool byUser)
{
    // The shortcut alone must not throw a project away.
    if (byUser)
        return;
    if (m_config->pages())
        m_config->pages()->pageControl()->hide();
    m_config->surface()->SelectionEnabled = 0;
    for (const QPointer<TFormSvg> &w : m_config->WindowList) {
        if (!w)
            continue;
        if (!m_config->pages() || !m_config->pages()->RemoveTab(w))
            delete w.data();
    }
    m_config->WindowList.clear();
    if (m_config->structure())
        m_config->structure()->ClearTree();
    m_config->surface()->clear();
    if (m_config->inspector())
        m_config->inspector()->setInspected(nullptr);
    m_config->surface()->SelectionEnabled = 1;
    delete m_config->ApplicationObject.data();
    m_config->ApplicationObject = nullptr;
    if (m_config->pages())
        m_config->pages()->pageControl()->show();
    SetModified(true);
}

void ProjectController::editOptions()
{
    TFormOptions dialog(m_config);
    dialog.EditCmdLine->setText(QString::fromLocal8Bit(RunKey));
    if (classlib::execDialog(dialog) == QDialog::Accepted)
        applyRunKey(dialog.EditCmdLine->text());
}

void ProjectController::applyRunKey(const QString &text)
{
    const QByteArray key = text.toLocal8Bit();
    if (key == RunKey)
        return;
    RunKey = key;
    SetModified(true);
}

void ProjectController::editSettings()
{
    if (classlib::execDialog(*SettingsDlg) == QDialog::Accepted)
        SetModified(true);
}
