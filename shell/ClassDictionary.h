#pragma once
// Class dictionaries: which properties the editor's inspector shows for a component class,
// under which captions, and the short name of new components. A dictionary is a resource of
// type "TXT" named "Dictionary_" + class name in the module that brought the class.
//
// Resources are Qt resources. A module keeps them under its own roots: the program under
// ":/ulvenor", a plug-in under the roots its library added below ":/veskp" (see Plugins.h).
// Below a root, "TXT/<name>" and "ICON/<name>.<ext>"; names match without regard to case
// and to the file extension.

#include <QByteArray>
#include <QMap>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <set>

class PluginModule;

// One registered component class.
struct ControlInfo {
    int Id = 0;
    // Index of the class's icon in the palette's image list.
    int IconIndex = 0;
    QString ClassName;
    // Further class names served by this entry (same dictionary and icon).
    QStringList Aliases;
    // Property paths the inspector shows, dotted for nested properties.
    std::set<QString> Properties;
    // Caption by property name (the last name of a path).
    QMap<QString, QString> Captions;
    // The plug-in that brought the class; nullptr for the program's own classes.
    const PluginModule *Module = nullptr;
};

// The resource roots of a module (nullptr: the program).
QStringList moduleResourceRoots(const PluginModule *module);
// The path of a module's resource of a type ("TXT", "ICON"), or empty.
QString findModuleResource(const PluginModule *module, const QString &type, const QString &name);
// An icon resource of the module at size x size pixels; null when the module has none.
QPixmap loadModuleIcon(const PluginModule *module, const QString &name, int size);

// Fills the entry's Properties and Captions from the dictionary resource of its module;
// false when the resource is missing.
bool LoadClassDictionary(ControlInfo &entry, const QString &resourceName);
// The pair parser over a dictionary's bytes: words separated by blanks, tabs and line
// breaks, taken in pairs (path, caption); an odd last path gets an empty caption.
void ParseClassDictionary(ControlInfo &entry, const QByteArray &bytes);
// Dictionary bytes are Windows-1251; a text that starts with a UTF-8 byte order mark is
// UTF-8.
QString decodeDictionaryText(const QByteArray &bytes);
