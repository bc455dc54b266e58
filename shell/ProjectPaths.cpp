#include "ProjectPaths.h"

#include "RecentProjects.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/FolderDoor.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/Services.h"
#include "platform/classlib/SettingsStore.h"
#include "platform/classlib/SystemFile.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/XmlFile.h"
#include "platform/opcda/SimulatedServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>

#include <cerrno>
#include <sys/stat.h>

namespace {

// folder + "/" + name, without doubling the separator of the root folder.
QString joinDir(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Why something stands at the project's name that is no project file (a folder, a FIFO, a
// name that cannot be looked at); empty when it is a file or nothing is there.
QString notAProjectFile(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        const int err = errno;
        return err == ENOENT ? QString()
                             : QStringLiteral("Не удалось прочитать файл проекта %1: %2")
                                   .arg(shown(path), classlib::osReason(err));
    }
    return S_ISREG(st.st_mode) ? QString()
                               : QStringLiteral("Не удалось прочитать файл проекта %1: %2")
                                     .arg(shown(path), classlib::fileKindText(st.st_mode));
}

void showError(const QString &caption, const QString &text)
{
    classlib::ui().message(classlib::MessageKind::Error, caption, text, classlib::Buttons::Ok);
}

// The template at from into name beneath the project folder's door. A copy that already holds
// the template is left alone: opening a project must not rewrite its files (a project under
// version control, or on a read-only share).
bool copyTemplate(const QString &from, const classlib::FolderDoor &door, const QString &name, QString *error)
{
    QByteArray data;
    if (!classlib::readRegularFile(from, &data, error))
        return false;
    QByteArray held;
    struct stat st {};
    if (door.stat(name, &st, nullptr, true) && st.st_size == data.size() && door.read(name, &held) && held == data)
        return true;
    return door.write(name, data, error);
}

using WidgetList = QList<QPair<QString, QString>>;

WidgetList widgetsOf(const pugi::xml_node &root)
{
    WidgetList list;
    for (pugi::xml_node e = root.child("ListOpcWidgets"); e; e = e.next_sibling("ListOpcWidgets"))
        list.append({classlib::xmlText(e.attribute("ClassName")), classlib::xmlText(e.attribute("FileName"))});
    return list;
}

bool loadApplicationFile(classlib::XmlFile &file, const QString &path)
{
    QString error;
    if (file.load(path, &error) && qstrcmp(file.root().name(), "OpcApplication") == 0)
        return true;
    if (error.isEmpty())
        error = QStringLiteral("корневой элемент не \"OpcApplication\"");
    showError(QStringLiteral("Ошибка загрузки файла"),
              QStringLiteral("Ошибка загрузки файла = ") + shown(path) + QLatin1Char('\n') + error);
    return false;
}

} // namespace

QString programDir()
{
    const QString &dir = classlib::services().project().programDir;
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
}

QString dynamicTemplateDir()
{
    return joinDir(programDir(), ProjectNames::DynamicFolder);
}

bool SetProjectFolders(const QString &folder, FolderOpening opening)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    QString dir = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    classlib::Services &services = classlib::services();
    services.closeProject();
    gProjectDir() = dir;
    gStaticDir() = joinDir(dir, ProjectNames::StaticFolder) + QLatin1Char('/');
    gDynamicDir() = joinDir(dir, ProjectNames::DynamicFolder) + QLatin1Char('/');
    gPluginsDir() = joinDir(dir, ProjectNames::PluginsFolder) + QLatin1Char('/');
    gSvgDir() = joinDir(dir, ProjectNames::SvgFolder) + QLatin1Char('/');
    gSvgPatternsDir() = gSvgDir() + ProjectNames::PatternsFolder + QLatin1Char('/');
    gListOfFormsFile() = gStaticDir() + ProjectNames::ListOfForms;
    gApplicationFile() = gStaticDir() + ProjectNames::ApplicationObject;
    if (opening != FolderOpening::NamesOnly)
        OpenProjectFolder(opening == FolderOpening::Open);
    return true;
}

void OpenProjectFolder(bool writable)
{
    if (writable)
        RefreshDynamicFolder();
    UseProjectSimulators(gProjectDir());
    classlib::services().openProject();
}

namespace {
// Whether the open project registered simulated servers of its own.
struct ProjectSimulators {
    bool registered = false;
};
} // namespace

void UseProjectSimulators(const QString &projectDir)
{
    const QList<opcda::SimulatorOptions> registered = opcda::registerProjectSimulators(projectDir);
    ProjectSimulators &state = classlib::services().state<ProjectSimulators>();
    // The next project of the same run without a file of its own gets the configured ones
    // back, not the address space of the project before.
    if (registered.isEmpty() && state.registered)
        opcda::registerConfiguredSimulators(opcda::ServerRegistry::instance());
    state.registered = !registered.isEmpty();
    for (const opcda::SimulatorOptions &s : registered) {
        // Looked at through the project folder's door, as the server will read it: a link out
        // of the folder is no address space of the project's.
        const classlib::FolderDoor door(s.projectDir);
        QString name, why;
        struct stat st {};
        int err = ENOENT;
        if (!door.relativeOf(s.addressSpaceFile, &name))
            why = QStringLiteral(" (вне папки проекта: не читается)");
        else if (!door.stat(name, &st, &err, true))
            why = err == ENOENT ? QStringLiteral(" (файл не найден)") : QStringLiteral(" (%1)").arg(door.reason(err));
        else if (!S_ISREG(st.st_mode))
            why = QStringLiteral(" (не файл)");
        classlib::logMessage(why.isEmpty() ? classlib::Severity::Info : classlib::Severity::Warning,
                             QStringLiteral("opc"),
                             QStringLiteral("Имитатор OPC сервера \"%1\": адресное пространство проекта %2%3")
                                 .arg(s.progId, shown(s.addressSpaceFile), why));
    }
}

StartChoice ChooseStartProject()
{
    // The scratch file goes to the first usable temporary folder. The system's temporary
    // folder comes before the program folder, which an installed program cannot write.
    QString tempDir;
    for (const char *name : {"TEMP", "TMP"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty() && value.size() < 1024) {
            tempDir = value;
            break;
        }
    }
    if (tempDir.isEmpty())
        tempDir = QFileInfo(QDir::tempPath()).isDir() ? QDir::tempPath() : programDir();
    gDictionaryTempFile() = QDir::cleanPath(tempDir + QStringLiteral("/Dictionary.tmp"));

    if (gConfigMode())
        return StartChoice::Proceed;

    QString project;
    for (int n = 0; n < RecentProjectCount && project.isEmpty(); ++n)
        project = ReadRecentProject(n);

    if (project.isEmpty() || !QFileInfo(project).isFile()) {
        // A store that cannot be read, or something else than a file at the project's name, is
        // why no project was found: say which file and why.
        QString problem = classlib::SettingsStore::user().readProblem();
        if (problem.isEmpty() && !project.isEmpty())
            problem = notAProjectFile(project);
        if (!classlib::ui().askYesNo(QStringLiteral("Выбор проекта"),
                                     QStringLiteral("Не найден Проект для запуска ВЕСКа.\n") +
                                         (problem.isEmpty() ? QString() : problem + QLatin1Char('\n')) +
                                         QStringLiteral("\nВыбрать проект, с которым следует работать?")))
            return StartChoice::Quit;
        project = classlib::ui().openFileName(QString(), QString(),
                                              QStringLiteral("Файл проекта (*%1)").arg(ProjectNames::ProjectExt));
        if (project.isEmpty())
            return StartChoice::Quit;
        AddRecentProject(project);
    }

    project = QDir::cleanPath(QFileInfo(project).absoluteFilePath());
    // Nothing of the folder is touched yet: a save of it cut short or at work now is seen to
    // first, by the start (TFormMain).
    if (!SetProjectFolders(QFileInfo(project).absolutePath(), FolderOpening::NamesOnly)) {
        const QString text = QStringLiteral(" Не удалось запустить ВЕСК!\n\n Проект ВЕСКа не существует:\n"
                                            " Oтсутствует файл \"%1\"\n\n"
                                            " Запустить программу в конфигурационном режиме для выбора проекта?")
                                 .arg(shown(project));
        if (!classlib::ui().askYesNo(QStringLiteral("Запуск"), text))
            return StartChoice::Quit;
        gConfigMode() = true;
    }
    return StartChoice::Proceed;
}

void RefreshDynamicFolder()
{
    RefreshDynamicFolder(dynamicTemplateDir());
}

void RefreshDynamicFolder(const QString &templateDir)
{
    if (gDynamicDir().isEmpty() || !QFileInfo(gDynamicDir()).isDir())
        return;
    const classlib::FolderDoor door(gProjectDir());
    const QFileInfoList files = QDir(templateDir).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    QStringList refused;
    for (const QFileInfo &file : files) {
        const QString name = file.fileName();
        const QString copy = ProjectNames::DynamicFolder + QLatin1Char('/') + name;
        // A symbolic link out of the project at a copy's name (or on its way) is never written
        // through: the file it names is not the project's.
        if (int err = 0; !door.resolve(copy, nullptr, &err) && (err == classlib::FolderDoor::LinkOut || err == ELOOP)) {
            // SimpleForm.xml is only ever made where the project has none, and where its name
            // leads out no lack of it can be seen: it is not one of the files refused.
            if (name != ProjectNames::SimpleForm)
                refused << door.writeFailure(copy, err);
            continue;
        }
        if (name == ProjectNames::ApplicationXml)
            MergeOpcApplicationXml(file.filePath(), joinDir(gProjectDir(), copy));
        else if (name != ProjectNames::SimpleForm || !door.exists(copy)) {
            // The project keeps its old copy; the next start tries again.
            QString error;
            if (!copyTemplate(file.filePath(), door, copy, &error))
                classlib::logMessage(classlib::Severity::Warning, QStringLiteral("shell"),
                                     QStringLiteral("Шаблон не обновлен: ") + error);
        }
    }
    if (refused.isEmpty())
        return;
    for (const QString &why : std::as_const(refused))
        classlib::logMessage(classlib::Severity::Error, QStringLiteral("shell"),
                             QStringLiteral("Шаблон не обновлен: ") + why);
    showError(QStringLiteral("Ошибка"), QStringLiteral("Шаблоны папки %1 не обновлены, файлы вне папки проекта не "
                                                       "изменены:\n")
                                                .arg(ProjectNames::DynamicFolder) +
                                            refused.join(QLatin1Char('\n')));
}

void MergeOpcApplicationXml(const QString &templateFile, const QString &projectFile)
{
    if (templateFile.isEmpty() || projectFile.isEmpty())
        return;
    // A project without the file starts from the template rather than failing every open.
    if (!QFileInfo::exists(projectFile)) {
        classlib::XmlFile probe;
        if (!loadApplicationFile(probe, templateFile))
            return;
        QByteArray data;
        QString error;
        if (!classlib::readRegularFile(templateFile, &data, &error) ||
            !classlib::writeProjectFile(projectFile, data, &error))
            showError(QStringLiteral("Ошибка сохранения файла"),
                      QStringLiteral("Ошибка сохранения файла = ") + shown(projectFile) + QLatin1Char('\n') + error);
        return;
    }

    classlib::XmlFile project;
    if (!loadApplicationFile(project, projectFile))
        return;
    classlib::XmlFile templ;
    if (!loadApplicationFile(templ, templateFile))
        return;

    const WidgetList wanted = widgetsOf(templ.root());
    if (widgetsOf(project.root()) == wanted)
        return;

    pugi::xml_node root = project.root();
    while (pugi::xml_node old = root.child("ListOpcWidgets"))
        root.remove_child(old);
    for (const auto &[className, fileName] : wanted) {
        pugi::xml_node e = root.append_child("ListOpcWidgets");
        e.append_attribute("ClassName").set_value(classlib::xmlUtf8(className).constData());
        e.append_attribute("FileName").set_value(classlib::xmlUtf8(fileName).constData());
    }
    QString error;
    if (!project.save(&error))
        showError(QStringLiteral("Ошибка сохранения файла"),
                  QStringLiteral("Ошибка сохранения файла = ") + shown(projectFile) + QLatin1Char('\n') + error);
}
