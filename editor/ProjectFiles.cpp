// Opening a project folder into the editor and saving it back. Every file is written
// atomically (a temporary file renamed over the old one), so an interrupted save leaves each
// file either old or new; the modified mark stays set after any failed write.

#include "ConfigForm.h"

#include "PagesForm.h"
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

#include "opccore/live/zovOpcApplication.h"
#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/UiServices.h"

#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QUuid>

using namespace classlib;

Q_DECLARE_LOGGING_CATEGORY(lcEditor)

namespace {
const QString kProjectFilter = QStringLiteral("Файл проекта (*%1)").arg(ProjectNames::ProjectExt);
const QString kSaveCaption = QStringLiteral("Сохранение");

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

// ---------------------------------------------------------------------------------------
// Open

void TFormConfig::actionOpenExecute()
{
    CloseInkscape();
    const QString file = ui().openFileName(QStringLiteral("Открыть проект"), dialogFolder(), kProjectFilter, this);
    if (file.isEmpty())
        return;
    if (!confirmSaveModified(QStringLiteral("Открыть")))
        return;
    CloseProject();
    OpenProject(file);
}

QString TFormConfig::dialogFolder() const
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

void TFormConfig::ReadRunKey()
{
    RunKey.clear();
    QByteArray bytes;
    if (!readRegularFile(ProjectFileName, &bytes))
        return;
    const qsizetype eol = bytes.indexOf('\n');
    QByteArray line = eol < 0 ? bytes : bytes.left(eol + 1);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    RunKey = line;
}

void TFormConfig::OpenProject(const QString &path)
{
    // A stale recent entry opens nothing.
    if (!QFileInfo(path).isFile())
        return;
    SetProjectFile(path);
    ProjectOpen = true;
    SetStatusText(QStringLiteral("Открываю проект..."));
    LoadPlugins();
    if (ClassRegistry)
        ClassRegistry->AddPluginClasses();
    ReadRunKey();
    SettingsDlg->LoadSettings(QFileInfo(path).absolutePath() + QLatin1Char('/') + ProjectNames::SettingsFile);
    SelectionEnabled = 0;
    bool reported = false;
    if (LoadProjectWindows(&reported)) {
        SelectionEnabled = 1;
        EnableProjectActions(true);
        if (gOpcApplication)
            gOpcApplication->Load();
        SetModified(false);
        SetStatusText(QStringLiteral("Проект открыт"));
        // The first window shows its selection now that selecting works.
        if (!windows().isEmpty())
            SelectObject(windows().first());
        return;
    }
    SelectionEnabled = 1;
    // A window that failed to load has already said why; one message is enough.
    if (!reported)
        ui().showMessage(MessageKind::Error, QStringLiteral("Ошибка открытия проекта"),
                         QStringLiteral("Невозможно открыть проект!"));
    CloseProject();
    // Nothing is left to save, and the status still says why nothing is shown.
    SetModified(false);
    SetStatusText(NoProjectStatus);
}

bool TFormConfig::LoadProjectWindows(bool *reported)
{
    *reported = false;
    show();
    if (!QFileInfo(gStaticDir()).isDir()) {
        SetStatusText(QStringLiteral("Директория проекта не существует!"));
        return false;
    }
    if (!QFileInfo(gApplicationFile()).isFile()) {
        SetStatusText(QStringLiteral("Файл с объектом приложения не существует!"));
        return false;
    }
    QObject *loaded = nullptr;
    try {
        loaded = LoadComponentFromFile(gApplicationFile(), nullptr);
    } catch (const Exception &e) {
        qCWarning(lcEditor).noquote() << e.message();
        loaded = nullptr;
    }
    auto *app = qobject_cast<TVeskApplication *>(loaded);
    if (!app) {
        delete loaded;
        SetStatusText(QStringLiteral("Объект приложения не может быть загружен!"));
        return false;
    }
    app->setParent(this);
    app->hide();
    ApplicationObject = app;
    m_structure->AddNode(nullptr, app);

    IXMLListOfForms list;
    try {
        list = QFileInfo(gListOfFormsFile()).isFile() ? LoadFormList(gListOfFormsFile()) : NewFormList();
    } catch (const Exception &e) {
        ui().showMessage(MessageKind::Error, QStringLiteral("Чтение конфигурации"),
                         QStringLiteral("Не удалось прочитать список окон ") + gListOfFormsFile() +
                             QStringLiteral(": ") + e.message());
        *reported = true;
        return false;
    }
    m_pages->pageControl()->hide();
    for (int i = 0; i < list->Count(); ++i) {
        const QString name = list->Item(i).FormName();
        const QString path = gStaticDir() + name;
        if (!isPlainName(name) || !QFileInfo(path).isFile()) {
            ui().showMessage(MessageKind::Warning, QStringLiteral("Чтение конфигурации"),
                             QStringLiteral("Не найден файл ") + path + QStringLiteral(" !"));
            continue;
        }
        auto *window = new TFormSvg(nullptr);
        if (!TFormSvg::LoadFromFile(window, path)) {
            m_structureDock->show();
            delete window;
            *reported = true;
            return false;
        }
        window->setBounds(0, 0, window->width(), window->height());
        window->SetLocalLeft(0);
        window->SetLocalTop(0);
        window->setSavedLeft(0);
        window->setSavedTop(0);
        BindDragHandlers(window);
        WindowList.append(window);
        AttachWindowToPage(window);
        m_structure->AddNode(nullptr, window);
        window->SetIsMainForm(window->isMainForm());
    }
    m_pages->pageControl()->show();
    m_structure->RenameNode(app, QFileInfo(ProjectFileName).fileName());
    return true;
}

// ---------------------------------------------------------------------------------------
// Save

bool TFormConfig::WriteProjectFile(QString *error)
{
    return writeFileAtomically(ProjectFileName, RunKey, error);
}

bool TFormConfig::SaveProjectAs()
{
    QString file = ui().saveFileName(QStringLiteral("Сохранить проект как"), dialogFolder(), kProjectFilter, this);
    if (file.isEmpty())
        return false;
    const QFileInfo info(file);
    file = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + ProjectNames::ProjectExt;
    SetProjectFile(file);
    return SaveProject();
}

bool TFormConfig::SaveProject()
{
    if (ProjectFileName.isEmpty())
        return SaveProjectAs();
    const QString folder = QFileInfo(ProjectFileName).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        ui().showMessage(MessageKind::Error, kSaveCaption, QStringLiteral("Директория для сохранения не существует!"));
        return false;
    }
    // The project file goes first: when it cannot be written (a full disk) nothing else is
    // tried, and the box names the file and the reason, as for every file of the save.
    QString error;
    if (!WriteProjectFile(&error)) {
        ShowWriteError(ProjectFileName, error);
        return false;
    }
    QDir dir(folder);
    dir.mkpath(ProjectNames::StaticFolder);
    dir.mkpath(ProjectNames::SvgFolder);
    const QString patterns = ProjectNames::SvgFolder + QLatin1Char('/') + ProjectNames::PatternsFolder;
    if (!dir.exists(patterns) && dir.mkpath(patterns)) {
        // Filled once, from the program's patterns; nothing there is ever overwritten.
        const QDir source(programDir() + QLatin1Char('/') + ProjectNames::PatternsFolder);
        for (const QFileInfo &f : source.entryInfoList(QDir::Files)) {
            QByteArray bytes;
            QString why;
            if (!readRegularFile(f.absoluteFilePath(), &bytes, &why) ||
                !writeFileAtomically(dir.filePath(patterns + QLatin1Char('/') + f.fileName()), bytes, &why))
                qCWarning(lcEditor).noquote() << "pattern not copied:" << why;
        }
    }
    const QString staticDir = dir.filePath(ProjectNames::StaticFolder) + QLatin1Char('/');
    QSet<QString> kept;
    if (!ApplicationObject) {
        ui().showMessage(MessageKind::Error, kSaveCaption,
                         QStringLiteral("Объект <Приложение> не существует! Проект не может быть сохранен!"));
        return false;
    }
    bool complete = true;
    ApplicationObject->setVeskGUID(QUuid::createUuid().toString(QUuid::WithBraces).toUpper());
    const QString appFile = staticDir + ProjectNames::ApplicationObject;
    complete &= SaveComponentToFile(appFile, ApplicationObject);
    kept.insert(appFile);

    bool windowsWritten = true;
    IXMLListOfForms list = NewFormList();
    for (TFormSvg *w : windows()) {
        windowsWritten &= TFormSvg::SaveToFile(w, staticDir + w->objectName());
        list->Add().setFormName(w->objectName());
        kept.insert(staticDir + w->objectName());
    }
    complete &= windowsWritten;
    const QString listFile = staticDir + ProjectNames::ListOfForms;
    error.clear();
    if (!sameWindowList(listFile, list) && !list->saveToFile(listFile, &error)) {
        ShowWriteError(listFile, error);
        complete = false;
    }
    kept.insert(listFile);

    // Files of removed or renamed windows go, but only once every window is safely written:
    // a failed write must not cost the old copy too.
    if (complete) {
        // Only regular files: a pipe, socket or device in the folder was never a window the
        // editor read, and is not the editor's to remove.
        for (const QFileInfo &f : QDir(staticDir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
            if (f.isFile() && !kept.contains(f.absoluteFilePath()) && !kept.contains(staticDir + f.fileName()))
                QFile::remove(f.absoluteFilePath());
    }
    dir.mkpath(ProjectNames::DynamicFolder);
    if (gOpcApplication) {
        try {
            gOpcApplication->Save();
        } catch (const std::exception &e) {
            qCWarning(lcEditor) << "binding files not saved:" << e.what();
            ui().showMessage(MessageKind::Warning, kSaveCaption,
                             QStringLiteral("Невозможно сохранить файлы ОРС-привязок!\n") +
                                 QString::fromUtf8(e.what()));
            complete = false;
        }
    }
    const QString settings = dir.filePath(ProjectNames::SettingsFile);
    try {
        SettingsStore->Save(settings);
    } catch (const Exception &e) {
        ShowWriteError(settings, e.message());
        complete = false;
    }
    if (complete)
        SetModified(false);
    else
        SetModified(true);
    return complete;
}
