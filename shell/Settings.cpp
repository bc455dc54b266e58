#include "Settings.h"

#include "SettingsXml.h"
#include "ShellHelpers.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/FolderDoor.h"
#include "platform/classlib/Format.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/VariantText.h"
#include "platform/classlib/XmlFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

// ---- SVG engine options ----

namespace {

// Fallback options store used while no port is registered with the services object; an option that
// was never set reads as false.
class BuiltInSvgOptions final : public SvgGlobalOptionsPort {
public:
    bool GetOptionGlobal(int option) const override { return m_values.value(option, false); }
    void SetOptionGlobal(int option, bool value) override { m_values.insert(option, value); }

private:
    QHash<int, bool> m_values;
};

// Runs a read of one value; a missing or wrong attribute leaves the value as it was.
template <typename Fn> void readGuarded(Fn &&fn)
{
    // Only classlib::Exception is caught and logged; any other exception passes out of the read to
    // the caller.
    try {
        fn();
    } catch (const classlib::Exception &e) {
        qCDebug(lcShell).noquote() << "Settings value kept:" << e.message();
    }
}

// The damaged file's copy, "<file>.bad" (the name stored projects know), so nothing the user
// wrote is lost; *error names the file that could not be written, and why.
bool keepBadCopy(const QString &path, const QByteArray &data, QString *error)
{
    // For example, "C:/P/Settings.xml" gives "C:/P/Settings.xml.bad"; the name is always the full
    // file name with ".bad" added, never a replaced suffix.
    const QString bad = path + QStringLiteral(".bad");
    // The copy is this program's own file. The folder's door follows a link that stays inside
    // the project, so a link at the copy's name to another project file would have the damaged
    // text written over that file: such a link is refused as a link out is.
    if (const QFileInfo link(bad); link.isSymLink()) {
        // Both paths are cleaned before comparing, and the project folder gets a trailing slash,
        // so a target in "/p/proj2" does not count as inside "/p/proj". With an empty project
        // folder the check is skipped.
        const QString project = QDir::cleanPath(classlib::services().project().projectDir);
        const QString target = QDir::cleanPath(link.symLinkTarget());
        if (!project.isEmpty() && target.startsWith(project + QLatin1Char('/'))) {
            if (error)
                *error = QStringLiteral("%1: это символическая ссылка на файл %2 в папке проекта, копия через нее "
                                        "не пишется")
                             .arg(QDir::toNativeSeparators(bad), QDir::toNativeSeparators(target));
            return false;
        }
    }
    // Any name that is not a link, and any link whose target lies outside the project folder, goes
    // to writeProjectFile, whose result becomes this function's result.
    return classlib::writeProjectFile(bad, data, error);
}

// Whether these bytes would load as settings, as LoadSettings takes them.
bool readsAsSettings(const QByteArray &data, const QString &path)
{
    classlib::XmlFile xml;
    // A parse failure and a root element with another name both count as not settings; qstrcmp
    // compares the root name exactly, letter case included.
    return xml.loadFromBytes(data, path) && qstrcmp(xml.root().name(), "Settings") == 0;
}

QString absolutePathOf(const QString &path)
{
    // The absolute, cleaned form lets the path Load recorded match the path Save is given:
    // "./Settings.xml" and "dir/../Settings.xml", taken from the same working folder, give the
    // same text.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

SvgGlobalOptionsPort &svgGlobalOptions()
{
    // The lookup runs on every call, so once a port is registered, later calls reach that port
    // instead of the built-in store.
    classlib::Services &s = classlib::services();
    if (SvgGlobalOptionsPort *port = s.get<SvgGlobalOptionsPort>())
        return *port;
    // The built-in store is made by the services object on first use and then kept there, so
    // values set before any port exists persist between calls.
    return s.state<BuiltInSvgOptions>();
}

// ---- the settings object ----

namespace {

// The settings of the open project, kept by the services object; when the project closes
// they go back to their defaults.
struct ProjectSettings {
    ProjectSettings()
    {
        // The receiver is the settings member, so the connection lasts as long as that object;
        // each projectClosed signal resets every value through SetDefaults.
        QObject::connect(&classlib::services(), &classlib::Services::projectClosed, &settings,
                         &TSettingsControl::SetDefaults);
    }
    TSettingsControl settings;
};

} // namespace

TSettingsControl &TSettingsControl::Instance()
{
    // The first call creates ProjectSettings, and with it the projectClosed connection; later
    // calls return that same object.
    return classlib::services().state<ProjectSettings>().settings;
}

TSettingsControl::TSettingsControl() : d(std::make_unique<TSettingsControlPrivate>())
{
    // These writes reach whichever options port is current, so merely constructing a
    // TSettingsControl changes engine-wide options; d->BlurEnabled keeps its default of false,
    // which matches the blur value set here.
    svgGlobalOptions().SetOptionGlobal(SvgGlobalOptionsPort::Blur, false);
    svgGlobalOptions().SetOptionGlobal(SvgGlobalOptionsPort::FontAntialias, true);
}

TSettingsControl::~TSettingsControl() = default;

void TSettingsControl::Load(const QString &path)
{
    IXMLSettings doc;
    // For a missing path, parsing is skipped and doc stays empty, so the block at the end creates
    // the file from the current values.
    if (QFileInfo::exists(path)) {
        try {
            doc = LoadSettings(path);
            // A successful parse clears ReportedUnreadable, so if this file fails later the
            // message box appears again.
            d->ReportedUnreadable.clear();
            // Read whole again: nothing damaged is left to keep.
            if (d->UnkeptDamaged == absolutePathOf(path))
                d->UnkeptDamaged.clear();
        } catch (const std::exception &) {
            // describe turns the caught exception into the single reason text used in both the log
            // and the message box.
            const QString reason = classlib::describe(std::current_exception());
            classlib::logMessage(classlib::Severity::Warning, QStringLiteral("settings"),
                                 QStringLiteral("%1 not read: %2").arg(QDir::toNativeSeparators(path), reason));
            QByteArray damaged;
            QString why;
            // The copy is tried only when the raw bytes could be read; why then holds the reason
            // from whichever of the two steps failed.
            const bool read = classlib::readProjectFile(path, &damaged, &why);
            const bool kept = read && keepBadCopy(path, damaged, &why);
            if (kept) {
                d->UnkeptDamaged.clear();
            } else {
                // Until its copy is kept no save writes over it.
                d->UnkeptDamaged = absolutePathOf(path);
                classlib::logMessage(classlib::Severity::Warning, QStringLiteral("settings"),
                                     QStringLiteral("%1 kept as it is, no copy could be made: %2")
                                         .arg(QDir::toNativeSeparators(path), why));
            }
            // ReportedUnreadable stores the path exactly as given, not in absolute form, so the
            // comparison is on that exact text.
            if (d->ReportedUnreadable != path) {
                d->ReportedUnreadable = path;
                classlib::ui().message(classlib::MessageKind::Error, QStringLiteral("Ошибка загрузки файла Настроек"),
                                       QStringLiteral("Некорретный или ошибочный файл настроек \"Settings.xml\".\n") +
                                           reason +
                                           (kept ? QString()
                                                 : QStringLiteral("\nФайл оставлен без изменений, его копия не "
                                                                  "сохранена: ") +
                                                       why),
                                       classlib::Buttons::Ok);
            }
            // Without a copy, Load stops here: the values in memory and the file stay as they are.
            // With a copy, doc is still empty, so the code falls through and Save replaces the
            // damaged file with the current values.
            if (!kept)
                return;
        }
    }
    if (!doc) {
        try {
            // Save can throw from keepDamagedBeforeSave or from the write; both are logged and
            // swallowed here, which is why Load never throws.
            Save(path);
        } catch (const classlib::Exception &e) {
            // A read-only project still runs with the values in memory.
            classlib::logMessage(classlib::Severity::Warning, QStringLiteral("settings"),
                                 QStringLiteral("Settings not saved: ") + e.message());
        }
        return;
    }

    TSettingsControlPrivate::Common_t &c = d->Common;
    const TXMLSettings_CommonSettings common = doc->CommonSettings();
    readGuarded([&] { c.UseOPCServer = common.UseOPCServer(); });
    c.OPCServerName = common.OPCServerName();
    c.WorkModeTagState = common.WorkModeTagState();
    readGuarded([&] { c.RunExternApps = common.RunExternApps(); });
    readGuarded([&] { c.FileNamesCompatibility = common.FileNamesCompatibility(); });
    readGuarded([&] { c.MainWindowPanelVisible = common.MainWindowPanelVisible(); });
    readGuarded([&] { c.MainWindowDisableClose = common.MainWindowDisableClose(); });
    readGuarded([&] { c.MainWindowDisableMinimize = common.MainWindowDisableMinimize(); });
    readGuarded([&] { c.MainWindowDisableMaximize = common.MainWindowDisableMaximize(); });

    const TXMLSettings_SvgConfig svg = doc->SvgConfig();
    // Blur and antialias go through their setters, so the engine options change together with the
    // cached BlurEnabled.
    readGuarded([&] { SetBlurEnabled(svg.BlurEnabled()); });
    readGuarded([&] { SetFontAntialias(svg.FontAntialias()); });

    TSettingsControlPrivate::Sync_t &s = d->Sync;
    const TXMLSettings_Synchronization_SyncDirs sync = doc->Synchronization().SyncDirs();
    readGuarded([&] { s.Enabled = sync.Enabled(); });
    readGuarded([&] { s.LocalDirFromProject = sync.LocalDirFromProject(); });
    readGuarded([&] { s.LocalDirSpecifiedManually = sync.LocalDirSpecifiedManually(); });
    s.PathToLocalDir = sync.PathToLocalDir();
    readGuarded([&] { s.RemoteDirFromModel = sync.RemoteDirFromModel(); });
    readGuarded([&] { s.RemoteDirSpecifiedManually = sync.RemoteDirSpecifiedManually(); });
    s.PathToRemoteDir = sync.PathToRemoteDir();
    readGuarded([&] { s.SyncSubfolders = sync.SyncSubfolders(); });
    // Both setters check their input: an all-blank mask, or a period that does not parse as a
    // time, keeps the current value.
    SetFileFilterMask(sync.FileFilterMask());
    SetSyncPeriod(sync.SyncPeriod());
}

void TSettingsControl::Save(const QString &path)
{
    // A new document is built on every save, so the written file holds only these values; nothing
    // else from the old file is carried over.
    IXMLSettings doc = NewSettings();
    const TSettingsControlPrivate::Common_t &c = d->Common;
    TXMLSettings_CommonSettings common = doc->CommonSettings();
    common.setFileNamesCompatibility(c.FileNamesCompatibility);
    common.setOPCServerName(c.OPCServerName);
    common.setRunExternApps(c.RunExternApps);
    common.setUseOPCServer(c.UseOPCServer);
    common.setWorkModeTagState(c.WorkModeTagState);
    common.setMainWindowPanelVisible(c.MainWindowPanelVisible);
    common.setMainWindowDisableClose(c.MainWindowDisableClose);
    common.setMainWindowDisableMinimize(c.MainWindowDisableMinimize);
    common.setMainWindowDisableMaximize(c.MainWindowDisableMaximize);

    TXMLSettings_SvgConfig svg = doc->SvgConfig();
    svg.setBlurEnabled(d->BlurEnabled);
    // Antialias is read back from the options port rather than from a cached field, so the file
    // gets whatever the engine holds at this moment.
    svg.setFontAntialias(GetFontAntialias());

    const TSettingsControlPrivate::Sync_t &s = d->Sync;
    TXMLSettings_Synchronization_SyncDirs sync = doc->Synchronization().SyncDirs();
    sync.setEnabled(s.Enabled);
    sync.setFileFilterMask(s.FileFilterMask);
    sync.setLocalDirFromProject(s.LocalDirFromProject);
    sync.setLocalDirSpecifiedManually(s.LocalDirSpecifiedManually);
    sync.setPathToLocalDir(s.PathToLocalDir);
    sync.setPathToRemoteDir(s.PathToRemoteDir);
    sync.setRemoteDirFromModel(s.RemoteDirFromModel);
    sync.setRemoteDirSpecifiedManually(s.RemoteDirSpecifiedManually);
    sync.setSyncPeriod(s.SyncPeriod);
    sync.setSyncSubfolders(s.SyncSubfolders);

    // The damaged-file check runs after the document is built and just before the write, so when
    // it throws, the file on disk is not touched.
    keepDamagedBeforeSave(path);
    QString error;
    // A failed write becomes classlib::Exception carrying the writer's reason text.
    if (!doc->saveToFile(path, &error))
        throw classlib::Exception(error);
}

void TSettingsControl::keepDamagedBeforeSave(const QString &path)
{
    // Only the exact path Load recorded as damaged and uncopied is checked; every other path goes
    // straight on to the write.
    if (d->UnkeptDamaged.isEmpty() || d->UnkeptDamaged != absolutePathOf(path))
        return;
    QByteArray now;
    QString why;
    if (!classlib::readProjectFile(path, &now, &why)) {
        // Nothing stands there any more: nothing to lose.
        if (const QFileInfo file(path); !file.exists() && !file.isSymLink()) {
            d->UnkeptDamaged.clear();
            return;
        }
    } else if (readsAsSettings(now, path)) {
        // Mended by hand, or this program's own save: nothing damaged is left to keep. A text
        // merely other than the one Load met (edited by hand, still broken) is kept like it.
        d->UnkeptDamaged.clear();
        return;
    } else if (keepBadCopy(path, now, &why)) {
        // A copy staged by the editor's save reaches the disk with the file itself, or not at
        // all: until the file on disk reads, the mark stays, for the damaged bytes.
        if (!classlib::writeIsStaged(path + QStringLiteral(".bad")))
            d->UnkeptDamaged.clear();
        return;
    }
    // Reached when the file exists but cannot be read, or when it still does not parse and its
    // copy fails; the throw stops Save before it writes.
    classlib::logMessage(classlib::Severity::Warning, QStringLiteral("settings"),
                         QStringLiteral("%1 kept as it is, not saved over: it is damaged and no copy could be made: %2")
                             .arg(QDir::toNativeSeparators(path), why));
    throw classlib::Exception(QStringLiteral("файл поврежден и оставлен без изменений, его копия не сохранена: ") +
                              why);
}

void TSettingsControl::SetDefaults()
{
    TSettingsControlPrivate::Common_t &c = d->Common;
    c.UseOPCServer = false;
    c.RunExternApps = false;
    c.FileNamesCompatibility = false;
    c.OPCServerName.clear();
    // The work mode and both directory modes go through their setters, so each flag pair is set
    // consistently. WorkModeTagState becomes "distance", not the struct's initial "0".
    SetWorkModeLocal(0);
    c.MainWindowPanelVisible = true;
    c.MainWindowDisableClose = false;
    c.MainWindowDisableMinimize = false;
    c.MainWindowDisableMaximize = false;
    SetBlurEnabled(false);
    SetFontAntialias(true);
    TSettingsControlPrivate::Sync_t &s = d->Sync;
    s.Enabled = false;
    s.SyncSubfolders = false;
    s.PathToLocalDir.clear();
    s.PathToRemoteDir.clear();
    SetLocalDirMode(0);
    SetRemoteDirMode(0);
    // The period and the mask also pass through their checking setters, exactly as values loaded
    // from the file do.
    SetSyncPeriod(GetDefaultSyncPeriod());
    SetFileFilterMask(GetDefaultFileFilterMask());
}

int TSettingsControl::IsWorkModeLocal() const
{
    return d->Common.WorkModeTagState == QLatin1String("local") ? 1 : 0;
}

void TSettingsControl::SetWorkModeLocal(int mode)
{
    if (mode == 0)
        d->Common.WorkModeTagState = QStringLiteral("distance");
    else if (mode == 1)
        d->Common.WorkModeTagState = QStringLiteral("local");
}

int TSettingsControl::GetLocalDirMode() const
{
    // The result is 1 only when the manual flag is set and the project flag is not; both flags
    // set, or neither, reads as 0.
    return d->Sync.LocalDirSpecifiedManually && !d->Sync.LocalDirFromProject ? 1 : 0;
}

void TSettingsControl::SetLocalDirMode(int mode)
{
    // Modes other than 0 and 1 are ignored; otherwise exactly one of the two flags ends up true.
    if (mode != 0 && mode != 1)
        return;
    d->Sync.LocalDirFromProject = mode == 0;
    d->Sync.LocalDirSpecifiedManually = mode == 1;
}

int TSettingsControl::GetRemoteDirMode() const
{
    return d->Sync.RemoteDirSpecifiedManually && !d->Sync.RemoteDirFromModel ? 1 : 0;
}

void TSettingsControl::SetRemoteDirMode(int mode)
{
    if (mode != 0 && mode != 1)
        return;
    d->Sync.RemoteDirFromModel = mode == 0;
    d->Sync.RemoteDirSpecifiedManually = mode == 1;
}

void TSettingsControl::SetSyncPeriod(const QString &text)
{
    classlib::TDateTime time = 0;
    // Only the success of the parse matters: the text is stored as given, and the parsed time is
    // discarded.
    if (classlib::tryStrToTime(text, time))
        d->Sync.SyncPeriod = text;
}

void TSettingsControl::SetFileFilterMask(const QString &text)
{
    if (!text.trimmed().isEmpty())
        d->Sync.FileFilterMask = text;
}

void TSettingsControl::SetBlurEnabled(bool value)
{
    SvgGlobalOptionsPort &options = svgGlobalOptions();
    // The port is written only when its value differs, but the cached BlurEnabled is updated on
    // every call.
    if (options.GetOptionGlobal(SvgGlobalOptionsPort::Blur) != value)
        options.SetOptionGlobal(SvgGlobalOptionsPort::Blur, value);
    d->BlurEnabled = value;
}

bool TSettingsControl::GetFontAntialias() const
{
    return svgGlobalOptions().GetOptionGlobal(SvgGlobalOptionsPort::FontAntialias);
}

void TSettingsControl::SetFontAntialias(bool value)
{
    SvgGlobalOptionsPort &options = svgGlobalOptions();
    if (options.GetOptionGlobal(SvgGlobalOptionsPort::FontAntialias) != value)
        options.SetOptionGlobal(SvgGlobalOptionsPort::FontAntialias, value);
}

void TSettingsControl::OnConnectReadWorkMode(TzovOpcServer *alias)
{
    DefaultAliasPort *port = defaultAliasPort();
    // Nothing happens without an alias and a default alias port. A negative result from
    // readFromTag, or a value that does not convert to bool, leaves the mode unchanged; true gives
    // local and false gives distance.
    if (!alias || !port)
        return;
    classlib::Variant value;
    if (port->readFromTag(QStringLiteral("Режим_Д_М"), value) < 0)
        return;
    classlib::Variant flag;
    if (classlib::changeType(value, classlib::VT_BOOL, flag))
        SetWorkModeLocal(flag.toBool() ? 1 : 0);
}

void TSettingsControl::OnDisconnectResetWorkMode(TzovOpcServer *alias)
{
    // The mode is reset only when an alias is passed; a null alias changes nothing.
    if (alias)
        SetWorkModeLocal(0);
}

void TSettingsControl::RegisterServerCallbacks()
{
    // Both lambdas capture this and pass true as the last argument; the object is also passed as
    // the first argument of each registration.
    RegisterConnectNotify(
        this, [this](TzovOpcServer *alias) { OnConnectReadWorkMode(alias); }, true);
    RegisterDisconnectNotify(
        this, [this](TzovOpcServer *alias) { OnDisconnectResetWorkMode(alias); }, true);
}
