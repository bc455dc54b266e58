#pragma once
// Where the project is: the process's mode flag and project folders, the names every part
// of the shell shares, the choice of the project at start-up and the refresh of a project's
// "Dynamic" folder from the program's template folder.
//
// A project is a folder; its project file (".veskx") lies directly in it.

#include "platform/classlib/Services.h"

#include <QString>

// ---- process globals ----

// Thin accessors onto the current services object's project locations
// (classlib::services().project()): where the project lies and how the process runs.
inline bool &gConfigMode()
{
    return classlib::services().project().configMode;
}
inline bool &gFileNamesCompatibility()
{
    return classlib::services().project().fileNamesCompatibility;
}
inline QString &gServerHostName()
{
    return classlib::services().project().serverHostName;
}
inline QString &gProjectDir()
{
    return classlib::services().project().projectDir;
}
inline QString &gStaticDir()
{
    return classlib::services().project().staticDir;
}
inline QString &gDynamicDir()
{
    return classlib::services().project().dynamicDir;
}
inline QString &gPluginsDir()
{
    return classlib::services().project().pluginsDir;
}
inline QString &gSvgDir()
{
    return classlib::services().project().svgDir;
}
inline QString &gSvgPatternsDir()
{
    return classlib::services().project().svgPatternsDir;
}
inline QString &gListOfFormsFile()
{
    return classlib::services().project().listOfFormsFile;
}
inline QString &gApplicationFile()
{
    return classlib::services().project().applicationFile;
}
inline QString &gDictionaryTempFile()
{
    return classlib::services().project().dictionaryTempFile;
}

// ---- shared names ----

namespace ProjectNames {
inline const QString ProjectExt = QStringLiteral(".veskx");
inline const QString PluginExt = QStringLiteral(".veskp");
inline const QString DictionaryPrefix = QStringLiteral("Dictionary_");
inline const QString IconPrefix = QStringLiteral("Icon_");
inline const QString DynamicFolder = QStringLiteral("Dynamic");
inline const QString StaticFolder = QStringLiteral("Static");
inline const QString PluginsFolder = QStringLiteral("Plugins");
inline const QString SvgFolder = QStringLiteral("SVG");
inline const QString PatternsFolder = QStringLiteral("patterns");
inline const QString ListOfForms = QStringLiteral("ListOfForms.xml");
inline const QString ApplicationObject = QStringLiteral("Application");
inline const QString SimpleForm = QStringLiteral("SimpleForm.xml");
inline const QString SettingsFile = QStringLiteral("Settings.xml");
// The items that take posters (Work mode), and the project's own simulated OPC servers.
inline const QString PosterList = QStringLiteral("Posters.txt");
inline const QString Simulators = QStringLiteral("opcsim.ini");
// The binding application file, whatever the executable is called.
inline const QString ApplicationXml = QStringLiteral("Ulvenor.xml");
inline const QString SoundAlarm = QStringLiteral("Sound_Alarm_1");
// Per-user store keys (the registry's HKEY_CURRENT_USER paths).
inline const QString RecentProjectsKey = QStringLiteral("Software\\ZOV\\Ulvenor\\Projects");
inline const QString RecentProjectPrefix = QStringLiteral("LastProject_");
inline const QString SavedViewKey = QStringLiteral("Software\\ZOV\\Ulvenor\\SavedView");
inline const QString InkscapeAppPathKey =
    QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\inkscape.exe");
inline const QString EditorTitle = QStringLiteral("Конструктор ВЕСКа");
inline const QString SvgPatternFile = QStringLiteral("SVGPattern.svg");
inline const QString SvgExt = QStringLiteral(".svg");
inline const QString SelectionPanel = QStringLiteral("Panel_Selection");
} // namespace ProjectNames

// ---- program folder ----

// The folder of the program file: QCoreApplication::applicationDirPath() unless set.
QString programDir();
// Another folder is set in services().project().programDir (tests, or a launcher that
// keeps its files elsewhere); an empty text goes back to the executable's folder.
// The program's template folder: programDir() + "/Dynamic".
QString dynamicTemplateDir();

// ---- project folders ----

// What SetProjectFolders does beyond naming the folders.
enum class FolderOpening {
    Open,      // and opens the project at once (OpenProjectFolder)
    ReadOnly,  // and opens it without writing into it: no template refresh
    NamesOnly, // nothing of the folder is read or written: Work mode opens it after its recovery
};

// Sets gProjectDir() and the derived globals; the services object announces the project before
// closed. Open goes on with OpenProjectFolder. False, with nothing changed, when the folder does
// not exist.
bool SetProjectFolders(const QString &folder, FolderOpening opening = FolderOpening::Open);
// The first reads and writes of the project whose folders are set: the template refresh of
// "Dynamic", the project's simulators; then the services object announces it opened. Only after
// a save of the folder cut short was finished or undone and a save at work waited for. Not
// writable (a project opened only to be read, perhaps while another editor saves it): the
// templates are not refreshed.
void OpenProjectFolder(bool writable = true);
// The project's own simulated OPC servers ("opcsim.ini" beside its folders, docs/opcda.md),
// registered before anything connects; each is written to the message log.
void UseProjectSimulators(const QString &projectDir);

enum class StartChoice {
    Proceed, // go on in the mode gConfigMode() says (the project is set in Work mode)
    Quit,    // the user refused to choose a project: end with exit code 1, before any form
};

// Sets gDictionaryTempFile(); in Work mode finds the project (recent list, else a question
// and an open dialog) and sets its folders (names only: the start opens it after the folder's
// recovery), or switches to Config mode, or asks to quit.
StartChoice ChooseStartProject();

// Copies the template folder into gDynamicDir(): the application file is merged, an existing
// "SimpleForm.xml" is kept, every other file is replaced. Nothing happens when gDynamicDir()
// does not exist. Copy failures are not reported.
void RefreshDynamicFolder();
void RefreshDynamicFolder(const QString &templateDir);

// Replaces the widget list ("ListOpcWidgets") of the project's application file by the
// template's; everything else of the project file stays. A project without the file gets a
// copy of the template. Load and save failures are shown in an error box; the save is
// atomic, and a file whose list already matches is not rewritten.
void MergeOpcApplicationXml(const QString &templateFile, const QString &projectFile);
