#pragma once
// The workstation settings of a project ("Settings.xml" in the project folder) and the one
// object, kept by the services object, that holds them while the program runs. Readers ask
// the object, never the file.

#include "platform/classlib/Services.h"
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class TzovOpcServer;

// The SVG engine's engine-wide options as the settings use them. The SVG panel layer
// installs the engine's; until then the values live in a built-in store.
class SvgGlobalOptionsPort : public QObject {
public:
    static constexpr int Blur = 1; // the engine's option numbers
    static constexpr int FontAntialias = 3;

    virtual bool GetOptionGlobal(int option) const = 0;
    virtual void SetOptionGlobal(int option, bool value) = 0;
};

// The port registered with the services object (services().set<SvgGlobalOptionsPort>(), not
// owned; dropped when destroyed), else the built-in store the services object keeps.
SvgGlobalOptionsPort &svgGlobalOptions();

struct TSettingsControlPrivate {
    struct Common_t {
        bool UseOPCServer = false;
        bool RunExternApps = false;
        bool FileNamesCompatibility = false;
        QString OPCServerName;
        QString WorkModeTagState = QStringLiteral("0");
        bool MainWindowPanelVisible = true;
        bool MainWindowDisableClose = false;
        bool MainWindowDisableMinimize = false;
        bool MainWindowDisableMaximize = false;
    };
    struct Sync_t {
        bool Enabled = false;
        bool LocalDirFromProject = true;
        bool LocalDirSpecifiedManually = false;
        QString PathToLocalDir;
        bool RemoteDirFromModel = true;
        bool RemoteDirSpecifiedManually = false;
        QString PathToRemoteDir;
        bool SyncSubfolders = false;
        QString SyncPeriod = QStringLiteral("00:05:00");
        QString FileFilterMask = QStringLiteral("*");
    };

    Common_t Common;
    bool BlurEnabled = false; // cache of the engine's blur option
    Sync_t Sync;
    // The settings file whose failed read was last shown: each form that loads the settings
    // would otherwise show the same box again.
    QString ReportedUnreadable;
    // A damaged settings file left as it is because its copy could not be kept, by its
    // absolute path: until the file there reads as settings or is gone, a save over it keeps
    // the text then on disk first (hand edits included) or leaves the file.
    QString UnkeptDamaged;
};

class TSettingsControl : public QObject {
public:
    // The services object's settings, made on first use; back to the defaults (SetDefaults)
    // whenever the project closes.
    static TSettingsControl &Instance();

    // A separate object with the creation values; the program uses Instance(). Creating one
    // switches the engine's blur off and its font antialiasing on.
    TSettingsControl();
    ~TSettingsControl() override;

    // Reads the file. A missing file is created from the current values. A file that cannot
    // be read is reported once (with the reason; a second Load of the same file only logs), kept as "<file>.bad" and
    // replaced by the current values; when no copy can be made it is left as it is (the box says so) and remembered.
    // Within a readable file each attribute that is missing or wrong leaves its value. A folder that cannot be
    // written leaves the file alone: the values in memory stay in use. Never throws.
    void Load(const QString &path);
    // Writes every value, atomically. Over a damaged file Load left without a copy, while the
    // file there does not read as settings, a copy of its text then is tried again first. Raises classlib::Exception
    // (the reason; the file is named by the caller) and logs when the file cannot be written or its copy cannot be
    // kept; the old file then stays as it was.
    void Save(const QString &path);
    // The values of a closed project.
    void SetDefaults();

    bool GetUseOPCServer() const { return d->Common.UseOPCServer; }
    void SetUseOPCServer(bool v) { d->Common.UseOPCServer = v; }
    QString GetOPCServerName() const { return d->Common.OPCServerName; }
    void SetOPCServerName(const QString &v) { d->Common.OPCServerName = v; }
    bool GetRunExternApps() const { return d->Common.RunExternApps; }
    void SetRunExternApps(bool v) { d->Common.RunExternApps = v; }
    bool GetFileNamesCompatibility() const { return d->Common.FileNamesCompatibility; }
    void SetFileNamesCompatibility(bool v) { d->Common.FileNamesCompatibility = v; }
    bool GetMainWindowPanelVisible() const { return d->Common.MainWindowPanelVisible; }
    void SetMainWindowPanelVisible(bool v) { d->Common.MainWindowPanelVisible = v; }
    bool GetMainWindowDisableClose() const { return d->Common.MainWindowDisableClose; }
    void SetMainWindowDisableClose(bool v) { d->Common.MainWindowDisableClose = v; }
    bool GetMainWindowDisableMinimize() const { return d->Common.MainWindowDisableMinimize; }
    void SetMainWindowDisableMinimize(bool v) { d->Common.MainWindowDisableMinimize = v; }
    bool GetMainWindowDisableMaximize() const { return d->Common.MainWindowDisableMaximize; }
    void SetMainWindowDisableMaximize(bool v) { d->Common.MainWindowDisableMaximize = v; }

    // "local" (exactly) is local; anything else, "0" and "distance" among them, is not.
    QString GetWorkModeTagState() const { return d->Common.WorkModeTagState; }
    int IsWorkModeLocal() const;
    // 0 stores "distance", 1 stores "local"; other values change nothing.
    void SetWorkModeLocal(int mode);

    bool GetSyncEnabled() const { return d->Sync.Enabled; }
    void SetSyncEnabled(bool v) { d->Sync.Enabled = v; }
    bool GetSyncSubfolders() const { return d->Sync.SyncSubfolders; }
    void SetSyncSubfolders(bool v) { d->Sync.SyncSubfolders = v; }
    QString GetPathToLocalDir() const { return d->Sync.PathToLocalDir; }
    void SetPathToLocalDir(const QString &v) { d->Sync.PathToLocalDir = v; }
    QString GetPathToRemoteDir() const { return d->Sync.PathToRemoteDir; }
    void SetPathToRemoteDir(const QString &v) { d->Sync.PathToRemoteDir = v; }
    // 1: specified manually (and not from the project/model); 0 otherwise.
    int GetLocalDirMode() const;
    void SetLocalDirMode(int mode);
    int GetRemoteDirMode() const;
    void SetRemoteDirMode(int mode);
    bool GetLocalDirFromProject() const { return d->Sync.LocalDirFromProject; }
    bool GetLocalDirSpecifiedManually() const { return d->Sync.LocalDirSpecifiedManually; }
    bool GetRemoteDirFromModel() const { return d->Sync.RemoteDirFromModel; }
    bool GetRemoteDirSpecifiedManually() const { return d->Sync.RemoteDirSpecifiedManually; }

    QString GetSyncPeriod() const { return d->Sync.SyncPeriod; }
    // Taken only when it reads as a time of day in the user's time format.
    void SetSyncPeriod(const QString &text);
    QString GetFileFilterMask() const { return d->Sync.FileFilterMask; }
    // Taken, blanks included, only when something is left after trimming blanks.
    void SetFileFilterMask(const QString &text);
    static QString GetDefaultSyncPeriod() { return QStringLiteral("00:05:00"); }
    static QString GetDefaultFileFilterMask() { return QStringLiteral("*"); }

    bool GetBlurEnabled() const { return d->BlurEnabled; }
    void SetBlurEnabled(bool value);
    bool GetFontAntialias() const;
    void SetFontAntialias(bool value);

    // Server callbacks: the work mode follows the item "Режим_Д_М" while the default alias
    // is connected and is "distance" after a disconnection.
    void OnConnectReadWorkMode(TzovOpcServer *alias);
    void OnDisconnectResetWorkMode(TzovOpcServer *alias);
    // Registers the two callbacks, each called at once when the state matches (Work mode,
    // before the forms are created).
    void RegisterServerCallbacks();

    const TSettingsControlPrivate &values() const { return *d; }

private:
    // Before a save over the damaged file left by Load: its copy kept, or classlib::Exception.
    void keepDamagedBeforeSave(const QString &path);

    std::unique_ptr<TSettingsControlPrivate> d;
};
