#pragma once
// The typed binding of "Settings.xml": no namespace, every value an attribute.
//
//   <Settings>
//     <CommonSettings FileNamesCompatibility=".." OPCServerName=".." .../>
//     <SvgConfig BlurEnabled=".." FontAntialias=".."/>
//     <Synchronization><SyncDirs Enabled=".." .../></Synchronization>
//   </Settings>
//
// Boolean getters accept "true"/"false" in any letter case and numbers (0 is false) and
// raise classlib::Exception for a missing or other value; text getters give "" for a
// missing attribute. Setters write Booleans as "true"/"false". A document made by
// NewSettings creates missing child elements on first access; a loaded one does not, and
// reading a missing element reads missing attributes.

#include "platform/classlib/XmlFile.h"

#include <QString>

#include <memory>

// Common part of the element classes: one element, possibly absent.
class TXMLSettingsNode {
public:
    explicit TXMLSettingsNode(pugi::xml_node node) : m_node(node) {}
    pugi::xml_node node() const { return m_node; }

protected:
    bool readBool(const char *name) const;
    QString readText(const char *name) const;
    void writeBool(const char *name, bool value);
    void writeText(const char *name, const QString &value);

    pugi::xml_node m_node;
};

class TXMLSettings_CommonSettings : public TXMLSettingsNode {
public:
    using TXMLSettingsNode::TXMLSettingsNode;
    bool UseOPCServer() const { return readBool("UseOPCServer"); }
    QString OPCServerName() const { return readText("OPCServerName"); }
    QString WorkModeTagState() const { return readText("WorkModeTagState"); }
    bool RunExternApps() const { return readBool("RunExternApps"); }
    bool FileNamesCompatibility() const { return readBool("FileNamesCompatibility"); }
    bool MainWindowPanelVisible() const { return readBool("MainWindowPanelVisible"); }
    bool MainWindowDisableClose() const { return readBool("MainWindowDisableClose"); }
    bool MainWindowDisableMinimize() const { return readBool("MainWindowDisableMinimize"); }
    bool MainWindowDisableMaximize() const { return readBool("MainWindowDisableMaximize"); }
    void setUseOPCServer(bool v) { writeBool("UseOPCServer", v); }
    void setOPCServerName(const QString &v) { writeText("OPCServerName", v); }
    void setWorkModeTagState(const QString &v) { writeText("WorkModeTagState", v); }
    void setRunExternApps(bool v) { writeBool("RunExternApps", v); }
    void setFileNamesCompatibility(bool v) { writeBool("FileNamesCompatibility", v); }
    void setMainWindowPanelVisible(bool v) { writeBool("MainWindowPanelVisible", v); }
    void setMainWindowDisableClose(bool v) { writeBool("MainWindowDisableClose", v); }
    void setMainWindowDisableMinimize(bool v) { writeBool("MainWindowDisableMinimize", v); }
    void setMainWindowDisableMaximize(bool v) { writeBool("MainWindowDisableMaximize", v); }
};

class TXMLSettings_SvgConfig : public TXMLSettingsNode {
public:
    using TXMLSettingsNode::TXMLSettingsNode;
    bool BlurEnabled() const { return readBool("BlurEnabled"); }
    bool FontAntialias() const { return readBool("FontAntialias"); }
    void setBlurEnabled(bool v) { writeBool("BlurEnabled", v); }
    void setFontAntialias(bool v) { writeBool("FontAntialias", v); }
};

class TXMLSettings_Synchronization_SyncDirs : public TXMLSettingsNode {
public:
    using TXMLSettingsNode::TXMLSettingsNode;
    bool Enabled() const { return readBool("Enabled"); }
    bool LocalDirFromProject() const { return readBool("LocalDirFromProject"); }
    bool LocalDirSpecifiedManually() const { return readBool("LocalDirSpecifiedManually"); }
    QString PathToLocalDir() const { return readText("PathToLocalDir"); }
    bool RemoteDirFromModel() const { return readBool("RemoteDirFromModel"); }
    bool RemoteDirSpecifiedManually() const { return readBool("RemoteDirSpecifiedManually"); }
    QString PathToRemoteDir() const { return readText("PathToRemoteDir"); }
    QString SyncPeriod() const { return readText("SyncPeriod"); }
    bool SyncSubfolders() const { return readBool("SyncSubfolders"); }
    QString FileFilterMask() const { return readText("FileFilterMask"); }
    void setEnabled(bool v) { writeBool("Enabled", v); }
    void setLocalDirFromProject(bool v) { writeBool("LocalDirFromProject", v); }
    void setLocalDirSpecifiedManually(bool v) { writeBool("LocalDirSpecifiedManually", v); }
    void setPathToLocalDir(const QString &v) { writeText("PathToLocalDir", v); }
    void setRemoteDirFromModel(bool v) { writeBool("RemoteDirFromModel", v); }
    void setRemoteDirSpecifiedManually(bool v) { writeBool("RemoteDirSpecifiedManually", v); }
    void setPathToRemoteDir(const QString &v) { writeText("PathToRemoteDir", v); }
    void setSyncPeriod(const QString &v) { writeText("SyncPeriod", v); }
    void setSyncSubfolders(bool v) { writeBool("SyncSubfolders", v); }
    void setFileFilterMask(const QString &v) { writeText("FileFilterMask", v); }
};

class TXMLSettings_Synchronization : public TXMLSettingsNode {
public:
    TXMLSettings_Synchronization(pugi::xml_node node, bool autoCreate)
        : TXMLSettingsNode(node), m_autoCreate(autoCreate)
    {
    }
    TXMLSettings_Synchronization_SyncDirs SyncDirs() const;

private:
    bool m_autoCreate;
};

// The bound document.
class TXMLSettings {
public:
    TXMLSettings_CommonSettings CommonSettings() const;
    TXMLSettings_SvgConfig SvgConfig() const;
    TXMLSettings_Synchronization Synchronization() const;

    // Writes the document atomically; false with *error when that fails (the old file then
    // stays as it was).
    bool saveToFile(const QString &fileName, QString *error = nullptr);
    classlib::XmlFile &xml() { return m_xml; }

private:
    friend std::shared_ptr<TXMLSettings> LoadSettings(const QString &);
    friend std::shared_ptr<TXMLSettings> NewSettings();

    classlib::XmlFile m_xml;
    bool m_autoCreate = false;
};

using IXMLSettings = std::shared_ptr<TXMLSettings>;

// Opens and binds a settings file; a missing or malformed file, or a root other than
// "Settings", raises classlib::Exception.
IXMLSettings LoadSettings(const QString &fileName);
// A new document: declaration version "1.0", root "Settings", child elements created on
// first access.
IXMLSettings NewSettings();
