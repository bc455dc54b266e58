/*
 * Loads plug-in libraries, registers their components and adds them to the editor palette.
 * LoadPlugin keeps each library in a process-wide map keyed by canonical path and resolves its
 * exports through PluginModule. It then calls the module's setup functions and PluginRegister, and
 * appends the module to the per-project PluginList held in the services state. AddPluginToPalette
 * gives a module's class an id, icons and a caption. UnloadPlugins empties the list, but nothing
 * here unloads a library.
 */
#include "Plugins.h"

#include "opccore/live/zovOpcApplication.h"

#include "ComponentRegistry.h"
#include "NeighbourServices.h"
#include "ProjectPaths.h"

#include "platform/classlib/Services.h"
#include "platform/classlib/UiServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <map>
#include <memory>

using namespace classlib;

namespace {

const QString kLoadCaption = QStringLiteral("Загрузка внешних компонентов");
const QString kUnloadCaption = QStringLiteral("Выгрузка внешних компонентов");
// Qt resource prefix under which each plug-in's resources live in a folder of its own.
const QString kPluginResourceBase = QStringLiteral(":/veskp");

TzovOpcApplication *opcApplication()
{
    return gOpcApplication;
}

void warn(const QString &caption, const QString &text)
{
    ui().showMessage(MessageKind::Warning, caption, text);
}

// A library loaded for the rest of the process, with the module the host sees.
struct LoadedLibrary {
    std::unique_ptr<QLibrary> library;
    std::unique_ptr<PluginModule> module;
    // Set after the first registration. On a later load the module's roots already exist before
    // loading, so recomputing them would find none.
    bool resourcesKnown = false;
};

// By canonical path: opening a project again finds the module already loaded. Process-wide
// like the loaded code itself, which is never unloaded.
std::map<QString, LoadedLibrary> &loadedLibraries()
{
    static std::map<QString, LoadedLibrary> libraries;
    return libraries;
}

// The modules registered for the open project, kept by the services object.
struct RegisteredPlugins {
    // The pointers are owned by the modules in loadedLibraries, which are never freed.
    QList<PluginModule *> list;
};

// The immediate subfolders of ":/veskp", sorted by name; a library with prefix "/veskp/foo" yields
// ":/veskp/foo".
QStringList pluginResourceRoots()
{
    QStringList roots;
    const QDir base(kPluginResourceBase);
    for (const QString &name : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        roots << kPluginResourceBase + QLatin1Char('/') + name;
    return roots;
}

} // namespace

PluginModule::PluginModule(QString fileName, Resolver resolver, QStringList resourceRoots)
    : m_fileName(std::move(fileName)), m_resolver(std::move(resolver)), m_resourceRoots(std::move(resourceRoots))
{
}

QList<PluginModule *> &PluginList()
{
    return classlib::services().state<RegisteredPlugins>().list;
}

void LoadPlugins()
{
    const QDir dir(gPluginsDir());
    // An empty path must be rejected first, since a QDir built from it refers to the current
    // folder.
    if (gPluginsDir().isEmpty() || !dir.exists())
        return;
    const QStringList names =
        dir.entryList({QStringLiteral("*") + ProjectNames::PluginExt}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names)
        LoadPlugin(dir.absoluteFilePath(name));
}

void LoadPlugin(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists()) {
        warn(kLoadCaption, QStringLiteral("Не удалось найти файл ") + fileName + QStringLiteral(" !"));
        return;
    }

    // Resolves relative parts and links, so two names of one file share a single entry.
    const QString key = info.canonicalFilePath();
    auto found = loadedLibraries().find(key);
    // Snapshot taken before loading, so the roots this load adds can be told apart.
    const QStringList rootsBefore = pluginResourceRoots();
    if (found == loadedLibraries().end()) {
        auto library = std::make_unique<QLibrary>(key);
        // Nothing is stored on failure, so a later call tries the file again.
        if (!library->load()) {
            warn(kLoadCaption, QStringLiteral("Не удалось загрузить модуль ") + fileName + QStringLiteral(" ! ") +
                                   library->errorString());
            return;
        }
        // The resolver keeps the raw pointer; it stays valid because the QLibrary object is kept,
        // not moved, when its unique_ptr moves into the map.
        QLibrary *raw = library.get();
        LoadedLibrary loaded;
        loaded.module =
            std::make_unique<PluginModule>(fileName, [raw](const char *symbol) { return raw->resolve(symbol); });
        // Never unloaded: classes it registered and objects of them may outlive the project.
        loaded.library = std::move(library);
        found = loadedLibraries().emplace(key, std::move(loaded)).first;
    }
    LoadedLibrary &loaded = found->second;
    PluginModule *module = loaded.module.get();

    // The setup calls and PluginRegister run on every LoadPlugin call, including for a library
    // loaded by an earlier project.
    if (auto setOpc = module->function<SetOPCApplicationProc>("SetOPCApplication"))
        setOpc(opcApplication());
    auto pluginRegister = module->function<PluginRegisterProc>("PluginRegister");
    // Without PluginRegister the library stays loaded but the module is not listed.
    if (!pluginRegister) {
        warn(kLoadCaption,
             QStringLiteral("Не удалось выполнить функцию PluginRegister в модуле ") + fileName + QStringLiteral(" !"));
        return;
    }
    if (auto setApplication = module->function<SetApplicationProc>("SetApplication"))
        setApplication(QCoreApplication::instance());
    pluginRegister(gConfigMode(), opcApplication());

    if (!loaded.resourcesKnown) {
        // The roots a library adds while it loads and registers are its own.
        QStringList roots;
        for (const QString &root : pluginResourceRoots())
            if (!rootsBefore.contains(root))
                roots << root;
        module->setResourceRoots(roots);
        loaded.resourcesKnown = true;
    }
    PluginList().append(module);
}

void UnloadPlugins()
{
    // Iterates over a copy, so the list itself is only touched by the clear below.
    const QList<PluginModule *> modules = PluginList();
    // In Config mode the modules are not unregistered.
    if (!gConfigMode()) {
        for (const PluginModule *module : modules) {
            if (auto unregister = module->function<PluginUnRegisterProc>("PluginUnRegister"))
                unregister();
            else
                warn(kUnloadCaption, QStringLiteral("Не удалось выполнить функцию PluginUnRegister в модуле !"));
        }
    }
    PluginList().clear();
}

void AddPluginToPalette(ControlSet &set, const PluginModule *module)
{
    auto getInfo = module->function<GetPluginInfoProc>("GetPluginInfo");
    if (!getInfo) {
        warn(kLoadCaption, QStringLiteral("Не удалось выполнить функцию GetPluginInfo !"));
        return;
    }
    QString className;
    getInfo(&className);
    EditorHost *editor = editorHost();
    EditorPalette *palette = editor ? editor->palette() : nullptr;
    // With no class name or no editor palette nothing is added, silently.
    if (className.isEmpty() || !palette)
        return;

    // The new class gets the id one above the set's current highest.
    const int id = set.MaxId() + 1;
    // Falls back to icon 0 when the 48-pixel icon is missing or the image list rejects it.
    int iconIndex = 0;
    const QString iconName = ProjectNames::IconPrefix + className;
    const QPixmap large = loadModuleIcon(module, iconName, 48);
    if (!large.isNull()) {
        const int index = palette->images().add(large);
        if (index >= 0)
            iconIndex = index;
    }
    // The 16-pixel icon only goes to the structure images; its index is not kept.
    const QPixmap small = loadModuleIcon(module, iconName, 16);
    if (!small.isNull()) {
        if (EditorImageList *structure = editor->structureImages())
            structure->add(small);
    }

    QString caption = className;
    if (auto getCaption = module->function<GetPluginCaptionProc>("GetPluginCaption")) {
        QString text;
        getCaption(&text);
        // The plug-in's caption replaces the class name even when it is empty.
        caption = text;
    }
    // On failure the icons added above stay in the image lists, but the class is not added to the
    // set.
    if (!palette->addItem(caption, iconIndex)) {
        warn(kLoadCaption,
             QStringLiteral("Не удалось добавить компонент ") + className + QStringLiteral(" в палитру!"));
        return;
    }
    // The set keeps the module pointer, which stays valid because modules are never freed.
    set.AddClass(className, id, iconIndex, module);
}
