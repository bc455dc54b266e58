#pragma once
// The registry of the component classes a project may hold: the program's eleven classes
// and the classes of the project's plug-ins, each with its class dictionary and palette
// icon. It exists only in Config mode: the editor's main window creates one and frees it
// with itself; the palette, inspector, structure tree and component naming ask it.

#include "ClassDictionary.h"

#include <QList>
#include <QMap>
#include <QString>

#include <set>

class ControlSet {
public:
    // Registers the built-in classes and their aliases (ids 1 to 11).
    ControlSet();
    // Forgets the plug-in modules still listed (without their PluginUnRegister); the
    // libraries themselves stay loaded.
    ~ControlSet();
    ControlSet(const ControlSet &) = delete;
    ControlSet &operator=(const ControlSet &) = delete;

    // Appends an entry after loading its dictionary "Dictionary_" + name. A negative icon
    // index means the id; module nullptr means the program.
    void AddClass(const QString &className, int id, int iconIndex = -1, const PluginModule *module = nullptr);
    // Appends the alias to the first entry of that class name; nothing when there is none.
    void AddAlias(const QString &className, const QString &alias);

    // Lookups take the first entry whose ClassName or one of whose Aliases equals the name
    // (letter case counts).
    std::set<QString> GetProperties(const QString &className) const;
    QMap<QString, QString> GetCaptions(const QString &className) const;
    // -1 when no entry matches.
    int GetIconIndex(const QString &className) const;
    // ClassName of the first entry with the id; empty when none.
    QString GetClassNameById(int id) const;
    // The highest id (0 for an empty list).
    int MaxId() const;

    // AddPluginToPalette for every module of the plug-in list.
    void AddPluginClasses();
    // Removes the trailing plug-in entries with their palette items and icons.
    void RemovePluginClasses();

    // What new components of the class are named after: the dictionary's short-name pair,
    // else the class name without its leading "T".
    QString shortName(const QString &className) const;

    const QList<ControlInfo> &entries() const { return m_entries; }
    const ControlInfo *find(const QString &className) const;

private:
    QList<ControlInfo> m_entries;
};

// Registers the shell's component classes for streaming: the application object, the input
// fields and the non-visual components.
void RegisterShellComponentClasses();
