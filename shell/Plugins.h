#pragma once
// Plug-in modules: shared libraries with the extension ".veskp" in the project's "Plugins"
// folder that bring component classes of their own. They are loaded by absolute path in
// both modes and never unloaded: their classes stay registered for streaming, and objects
// of those classes may outlive a project.
//
// A plug-in exports, with C linkage (all looked up by name):
//   SetOPCApplication  optional; right after loading, with the binding application object
//   SetApplication     optional; before PluginRegister, with the application object
//   PluginRegister     required; true in Config mode; registers the module's classes with
//                      classlib::ClassRegistry
//   GetPluginInfo      required by the editor; writes the class name of its component
//   GetPluginCaption   optional; writes the palette caption
//   PluginUnRegister   expected in Work mode before the program ends
// Its resources (class dictionary "TXT/Dictionary_<class>", icon "ICON/Icon_<class>.png")
// are Qt resources compiled into the library under a prefix of its own below "/veskp"; the
// roots that appear below ":/veskp" while the module loads and registers are its own.
// docs/plugins.md is the guide for plug-in writers.

#include <QFunctionPointer>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QCoreApplication;
class TzovOpcApplication;
class ControlSet;

// ---- what a plug-in exports ----

extern "C" {
typedef void (*SetOPCApplicationProc)(TzovOpcApplication *opcApplication);
typedef void (*SetApplicationProc)(QCoreApplication *application);
typedef void (*PluginRegisterProc)(bool configMode, TzovOpcApplication *opcApplication);
typedef void (*GetPluginInfoProc)(QString *className);
typedef void (*GetPluginCaptionProc)(QString *caption);
typedef void (*PluginUnRegisterProc)();
}

// ---- the host side ----

// One loaded plug-in library (or, in tests, a stand-in with its own resolver).
class PluginModule {
public:
    using Resolver = std::function<QFunctionPointer(const char *symbol)>;

    PluginModule(QString fileName, Resolver resolver, QStringList resourceRoots = {});

    const QString &fileName() const { return m_fileName; }
    // An exported function, or nullptr.
    QFunctionPointer resolve(const char *symbol) const { return m_resolver ? m_resolver(symbol) : nullptr; }
    template <typename Proc> Proc function(const char *symbol) const { return reinterpret_cast<Proc>(resolve(symbol)); }

    const QStringList &resourceRoots() const { return m_resourceRoots; }
    void setResourceRoots(const QStringList &roots) { m_resourceRoots = roots; }

private:
    QString m_fileName;
    Resolver m_resolver;
    QStringList m_resourceRoots;
};

// The modules that registered successfully, in load order (kept by the services object).
QList<PluginModule *> &PluginList();

// Loads every "*.veskp" of gPluginsDir, in name order; nothing when the folder is missing.
void LoadPlugins();
// Loads and registers one module; failures are shown in warning boxes and skip the module.
void LoadPlugin(const QString &fileName);
// Work mode: calls every listed module's PluginUnRegister. Both modes: empties the list.
void UnloadPlugins();
// Adds the module's class to the editor's palette and to the registry.
void AddPluginToPalette(ControlSet &set, const PluginModule *module);
