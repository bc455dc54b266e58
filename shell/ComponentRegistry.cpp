/*
 * Keeps ControlSet's list of component class entries in registration order. The constructor adds
 * the built-in classes first, and AddPluginClasses appends plug-in entries after them through
 * AddPluginToPalette. Every lookup scans the list from the front. RemovePluginClasses relies on
 * the plug-in entries being at the end: it removes from the back while the last entry has a
 * module. RegisterShellComponentClasses separately registers the shell's classes with the class
 * registry.
 */
#include "ComponentRegistry.h"

#include "InputFields.h"
#include "NeighbourServices.h"
#include "NonvisualControls.h"
#include "Plugins.h"
#include "ProjectPaths.h"
#include "VeskApplication.h"

#include "platform/classlib/ClassRegistry.h"

ControlSet::ControlSet()
{
    static const char *const kBuiltIn[] = {
        "TVeskApplication", "TFormSvg",     "TzovSvgPanel", "TzovArcOperLog", "TArchiveView", "TzovDateTimePanel",
        "TEditBox",         "TSoundPlayer", "TUsers",       "TVideoPlayer",   "TShellExec",
    };
    int id = 0;
    // ++id numbers the classes 1 to 11 in array order, and each one's icon index defaults to its
    // id.
    for (const char *name : kBuiltIn)
        AddClass(QString::fromLatin1(name), ++id);
    // Aliases must be added after their class; AddAlias on a name not yet added does nothing.
    AddAlias(QStringLiteral("TzovArcOperLog"), QStringLiteral("TzovArcOperLogSevIvl"));
    AddAlias(QStringLiteral("TArchiveView"), QStringLiteral("TzovArcViewX"));
    AddAlias(QStringLiteral("TEditBox"), QStringLiteral("TSpinEditBox"));
    AddAlias(QStringLiteral("TEditBox"), QStringLiteral("TDateEditBox"));
    AddAlias(QStringLiteral("TEditBox"), QStringLiteral("TTimeEditBox"));
}

ControlSet::~ControlSet()
{
    // Clears the shared plug-in list itself, not a copy.
    PluginList().clear();
}

void ControlSet::AddClass(const QString &className, int id, int iconIndex, const PluginModule *module)
{
    ControlInfo entry;
    entry.Id = id;
    // AddClass("TEditBox", 7) with the default icon index stores IconIndex 7.
    entry.IconIndex = iconIndex < 0 ? id : iconIndex;
    entry.ClassName = className;
    entry.Module = module;
    // The result is ignored: a class with no dictionary is still added, with empty Properties and
    // Captions.
    LoadClassDictionary(entry, ProjectNames::DictionaryPrefix + className);
    m_entries.append(entry);
}

void ControlSet::AddAlias(const QString &className, const QString &alias)
{
    for (ControlInfo &entry : m_entries) {
        if (entry.ClassName == className) {
            entry.Aliases.append(alias);
            return;
        }
    }
}

const ControlInfo *ControlSet::find(const QString &className) const
{
    for (const ControlInfo &entry : m_entries)
        if (entry.ClassName == className || entry.Aliases.contains(className))
            return &entry;
    return nullptr;
}

std::set<QString> ControlSet::GetProperties(const QString &className) const
{
    const ControlInfo *entry = find(className);
    // Returns a copy of the set, so callers cannot change the entry.
    return entry ? entry->Properties : std::set<QString>();
}

QMap<QString, QString> ControlSet::GetCaptions(const QString &className) const
{
    const ControlInfo *entry = find(className);
    return entry ? entry->Captions : QMap<QString, QString>();
}

int ControlSet::GetIconIndex(const QString &className) const
{
    const ControlInfo *entry = find(className);
    return entry ? entry->IconIndex : -1;
}

QString ControlSet::GetClassNameById(int id) const
{
    for (const ControlInfo &entry : m_entries)
        if (entry.Id == id)
            return entry.ClassName;
    return QString();
}

int ControlSet::MaxId() const
{
    int result = 0;
    for (const ControlInfo &entry : m_entries)
        result = qMax(result, entry.Id);
    return result;
}

void ControlSet::AddPluginClasses()
{
    // A copy: a plug-in's functions must not be able to change the list under the loop.
    const QList<PluginModule *> modules = PluginList();
    for (const PluginModule *module : modules)
        AddPluginToPalette(*this, module);
}

void ControlSet::RemovePluginClasses()
{
    EditorHost *editor = editorHost();
    // Stops at the first entry from the back with no module, so built-in entries are never
    // removed.
    while (!m_entries.isEmpty() && m_entries.last().Module) {
        // The reference stays in use for the palette and image removals, so removeLast must remain
        // the last step of each round.
        const ControlInfo &entry = m_entries.last();
        EditorPalette *palette = editor ? editor->palette() : nullptr;
        if (palette)
            palette->removeItem(entry.Id - 3);
        // Entries with icon index 0 leave both image lists untouched.
        if (entry.IconIndex != 0) {
            if (palette)
                palette->images().remove(entry.IconIndex);
            if (EditorImageList *structure = editor ? editor->structureImages() : nullptr)
                structure->remove(entry.IconIndex);
        }
        m_entries.removeLast();
    }
}

QString ControlSet::shortName(const QString &className) const
{
    const ControlInfo *entry = find(className);
    // The short name is a caption whose key is the class name itself: a dictionary pair "TEditBox
    // Edit" gives "Edit". Without such a pair, "TSpinEditBox" gives "SpinEditBox".
    if (entry && entry->Captions.contains(className))
        return entry->Captions.value(className);
    return className.startsWith(QLatin1Char('T')) ? className.mid(1) : className;
}

void RegisterShellComponentClasses()
{
    auto &registry = classlib::ClassRegistry::instance();
    registry.registerClass<TVeskApplication>();
    registry.registerClass<TEditBox>();
    registry.registerClass<TSpinEditBox>();
    registry.registerClass<TDateEditBox>();
    registry.registerClass<TTimeEditBox>();
    registry.registerClass<TUsers>();
    registry.registerClass<TSoundPlayer>();
    registry.registerClass<TShellExec>();
    registry.registerClass<TVideoPlayer>();
}
