/*
 * Implements the project's non-visual controls and the process launcher they share.
 * processLauncher() returns the launcher registered with the services object or a desktop one
 * built on QProcess and QDesktopServices. TNonvisualControl gives each control a fixed-size,
 * black-framed palette icon in Config mode and hides it in Work mode; each subclass constructor
 * calls takeIconIndex() before afterConstruction(), because the icon is found by that index.
 * TUsers forwards to the users hooks, TSoundPlayer loops a file or the alarm sound, TShellExec
 * turns a shell verb into launcher calls with a numeric result, and TVideoPlayer starts a player
 * found in settings or on the search path.
 */
#include "NonvisualControls.h"

#include "ComponentRegistry.h"
#include "NeighbourServices.h"
#include "ProjectPaths.h"
#include "StartedWindowState.h"

#include "components/basic/SoundChannel.h"
#include "components/basic/zovWavePlayer.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/SettingsStore.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/WinPath.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace classlib;

// ---- outside services ----

namespace {

const UsersHooks &usersHooks()
{
    return services().hooks<UsersHooks>();
}

class DesktopLauncher final : public ProcessLauncher {
public:
    bool startDetached(const QString &program, const QStringList &arguments, const QString &workingDirectory,
                       int showCommand) override
    {
        qint64 pid = 0;
        // The process id is needed to apply the show command; when the program does not start, no
        // show command is applied.
        if (!QProcess::startDetached(program, arguments, workingDirectory, &pid))
            return false;
        applyShowCommandToProcess(pid, showCommand);
        return true;
    }
    bool openUrl(const QUrl &url) override { return QDesktopServices::openUrl(url); }
    bool printDocument(const QString &path) override
    {
        // The system's print command sends the document to the default printer.
        const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
        // "--" ends lp's options, so a path that begins with '-' is still taken as a file; false
        // when lp is not on the search path. True means lp started, not that the document printed.
        return !lp.isEmpty() && QProcess::startDetached(lp, {QStringLiteral("--"), path});
    }
    bool raiseWindowTitled(const QStringList &texts) override { return ::raiseWindowTitled(texts); }
};

// The folder relative names of a project are taken from.
QString baseFolder()
{
    return gProjectDir().isEmpty() ? QDir::currentPath() : gProjectDir();
}

} // namespace

ProcessLauncher &processLauncher()
{
    // A registered launcher wins on each call, so one registered later takes over from then on;
    // the desktop one lives as long as the program.
    static DesktopLauncher desktop;
    ProcessLauncher *launcher = services().get<ProcessLauncher>();
    return launcher ? *launcher : desktop;
}

// ---- TNonvisualControl ----

TNonvisualControl::TNonvisualControl(QObject *owner) : TControl(owner)
{
    // A 48x48 default until afterConstruction() sizes the control to its icon.
    setBounds(left(), top(), 48, 48);
}

void TNonvisualControl::takeIconIndex()
{
    // The index is taken only in Config mode with an open registry; otherwise m_iconIndex stays as
    // it was.
    if (!gConfigMode())
        return;
    EditorHost *editor = editorHost();
    if (ControlSet *set = editor ? editor->controlSet() : nullptr)
        m_iconIndex = set->GetIconIndex(QString::fromLatin1(metaObject()->className()));
}

void TNonvisualControl::afterConstruction()
{
    // Runs once, so a second call adds no second image.
    if (m_constructed)
        return;
    m_constructed = true;
    // In Work mode the control is only made invisible: no image child is made.
    if (!gConfigMode()) {
        setVisibleProperty(false);
        return;
    }
    QPixmap icon;
    EditorHost *editor = editorHost();
    if (EditorPalette *palette = editor ? editor->palette() : nullptr)
        icon = palette->images().image(m_iconIndex);
    // The icon in a black frame of one pixel, at a size that cannot be changed.
    const int w = icon.width() + 2;
    const int h = icon.height() + 2;
    setBounds(left(), top(), w, h);
    constraints()->setMinWidth(w);
    constraints()->setMaxWidth(w);
    constraints()->setMinHeight(h);
    constraints()->setMaxHeight(h);
    setColor(clBlack);
    auto *image = new TImage(this);
    image->setParentControl(this);
    // The one-pixel margins let the control's black colour show around the image as its frame.
    image->margins()->setLeft(1);
    image->margins()->setTop(1);
    image->margins()->setRight(1);
    image->margins()->setBottom(1);
    image->setAlignWithMargins(true);
    image->setAlign(alClient);
    image->setStretch(true);
    image->setProportional(true);
    image->setPixmap(icon);
    setVisibleProperty(true);
}

// ---- TUsers ----

TUsers::TUsers(QObject *owner) : TNonvisualControl(owner)
{
    takeIconIndex();
    afterConstruction();
}

void TUsers::setUsersOpcName(const QString &name)
{
    m_usersOpcName = name;
    // In Config mode the name is only stored; in Work mode it also goes to the hook when one is
    // registered.
    if (!gConfigMode() && usersHooks().setAdminOpcName)
        usersHooks().setAdminOpcName(name);
}

void TUsers::setCmd_Login(bool value)
{
    m_login = value;
    // Only a true value opens the logon dialog; false is just stored.
    if (value && usersHooks().showLogonDialog)
        usersHooks().showLogonDialog();
}

// ---- TSoundPlayer ----

TSoundPlayer::TSoundPlayer(QObject *owner) : TNonvisualControl(owner)
{
    takeIconIndex();
    afterConstruction();
}

QString TSoundPlayer::SoundFileName() const
{
    // Stored relative to the project, so a project that moves keeps its sounds.
    return m_filePath.isEmpty() ? QString() : toStoredPath(m_filePath, baseFolder());
}

void TSoundPlayer::setSoundFileName(const QString &name)
{
    // A blank name, or one that does not resolve to an existing file, clears the path; setCmd_Play
    // then falls back to the alarm sound even though the player still holds its former file.
    const QString path = name.trimmed().isEmpty() ? QString() : resolveStoredPath(name, baseFolder());
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        m_filePath.clear();
        return;
    }
    m_filePath = path;
    // The player is made on the first valid file only, is owned by this control and loops.
    if (!m_player) {
        m_player = new TzovWavePlayer(this);
        m_player->setObjectName(QStringLiteral("WavePlayer"));
        m_player->SetLoop(true);
    }
    m_player->setFileName(m_filePath);
    // A sound that plays goes on with the new file.
    setCmd_Play(m_play);
}

void TSoundPlayer::setCmd_Play(bool value)
{
    m_play = value;
    if (!m_filePath.isEmpty() && m_player) {
        if (value)
            m_player->Play();
        else
            m_player->Stop();
        return;
    }
    using namespace orvel;
    // Without a file of its own, the alarm sound is played from resources, looping and
    // asynchronously, through the shared sound channel.
    if (value)
        soundChannel().play(ProjectNames::SoundAlarm, {}, SndResource | SndLoop | SndAsync);
    else
        soundChannel().stop(0);
}

// ---- TShellExec ----

TShellExec::TShellExec(QObject *owner) : TNonvisualControl(owner)
{
    takeIconIndex();
    afterConstruction();
}

QString TShellExec::verbText(ShellOperation operation)
{
    switch (operation) {
    case Edit:
        return QStringLiteral("edit");
    case Explore:
        return QStringLiteral("explore");
    case Find:
        return QStringLiteral("find");
    case Open:
        return QStringLiteral("open");
    case Print:
        return QStringLiteral("print");
    case none:
        break;
    }
    // none, or any value not listed, gives an empty verb.
    return QString();
}

int TShellExec::execute(ShellOperation operation, const QString &file, const QString &parameters, int showCommand,
                        const QString &folder)
{
    // A result above 32 means success (setCmd_Exec tests it), and 42 is the one success value
    // returned; the others are failures.
    constexpr int kDone = 42;
    constexpr int kFileNotFound = 2;
    constexpr int kPathNotFound = 3;
    constexpr int kBadFormat = 11;
    constexpr int kNoAssociation = 31;
    if (file.isEmpty())
        return kFileNotFound;

    const bool opens = operation == none || operation == Open;
    const QUrl url(file);
    const bool isAddress = url.scheme().size() > 1 && url.scheme() != QLatin1String("file");
    if (isAddress)
        return opens && processLauncher().openUrl(url) ? kDone : kNoAssociation;

    QString workingDir;
    // A given folder is resolved against the project folder and must exist as a folder.
    if (!folder.isEmpty()) {
        workingDir = resolveStoredPath(folder, baseFolder());
        if (!QFileInfo(workingDir).isDir())
            return kPathNotFound;
    }
    QString path = resolveStoredPath(file, workingDir.isEmpty() ? baseFolder() : workingDir);
    QFileInfo info(path);
    if (!info.exists()) {
        // A bare program name is looked for as the system looks for programs.
        const bool bareName = !file.contains(QLatin1Char('/')) && !file.contains(QLatin1Char('\\'));
        // Only a bare name is looked for on the search path; otherwise the result tells whether
        // the folder the file would be in exists.
        const QString found = bareName ? QStandardPaths::findExecutable(file) : QString();
        if (found.isEmpty())
            return QFileInfo(info.absolutePath()).isDir() ? kFileNotFound : kPathNotFound;
        path = found;
        info = QFileInfo(path);
    }
    // Exploring or finding shows the folder (a file's own folder); the desktop has no other
    // view for either.
    if (operation == Explore || operation == Find) {
        // Explore and Find open the folder itself, or the folder that holds the file.
        const QString folderToShow = info.isDir() ? path : info.absolutePath();
        return processLauncher().openUrl(QUrl::fromLocalFile(folderToShow)) ? kDone : kNoAssociation;
    }
    if (info.isDir()) {
        if (!opens)
            return kNoAssociation;
        return processLauncher().openUrl(QUrl::fromLocalFile(path)) ? kDone : kNoAssociation;
    }
    // Only a file that is not executable can be printed.
    if (operation == Print)
        return !info.isExecutable() && processLauncher().printDocument(path) ? kDone : kNoAssociation;
    // Executables run only for none and Open; a start that fails gives kBadFormat.
    if (info.isExecutable()) {
        if (!opens)
            return kNoAssociation;
        // The parameters become an argument list (quotes group blanks); no shell sees them.
        return processLauncher().startDetached(path, QProcess::splitCommand(parameters), workingDir, showCommand)
                   ? kDone
                   : kBadFormat;
    }
    if (!opens && operation != Edit)
        return kNoAssociation;
    // Edit, none and Open open the file with the desktop's default program.
    return processLauncher().openUrl(QUrl::fromLocalFile(path)) ? kDone : kNoAssociation;
}

void TShellExec::setCmd_Exec(bool value)
{
    // Set first, so a failing result or an exception leaves it true; only a result above 32 clears
    // it.
    m_isError = true;
    m_exec = value;
    const QString file = m_execPath.trimmed();
    try {
        const int result = execute(m_shellOper, file, m_params, int(m_showType), m_currentDir.trimmed());
        // 42 clears the error; 2, for example, shows the code in a message.
        if (result > 32) {
            m_isError = false;
            return;
        }
        ui().showMessage(MessageKind::Error, QStringLiteral("Ошибка выполнения команды"),
                         QStringLiteral("Код ошибки: %1").arg(result));
    } catch (const Exception &) {
        handleException(std::current_exception());
    } catch (...) {
        logMessage(Severity::Error, QStringLiteral("shell"),
                   QStringLiteral("%1 %2 not run: %3").arg(file, m_params, describe(std::current_exception())));
        ui().showMessage(MessageKind::Error, QStringLiteral("Ошибка выполнения"),
                         QStringLiteral("Неопознанная ошибка при выполнении команды:\n\n") + file +
                             QStringLiteral("\n\n") + m_params);
    }
}

// ---- TVideoPlayer ----

TVideoPlayer::TVideoPlayer(QObject *owner) : TNonvisualControl(owner)
{
    // One empty slot per player type, so lookupPlayer can write at int(type).
    for (int i = 0; i < PLAYERS_COUNT; ++i)
        m_playerPaths << QString();
    // In Work mode the VLC path is looked up once, at construction.
    if (!gConfigMode())
        lookupPlayer(VLC);
    takeIconIndex();
    afterConstruction();
}

bool TVideoPlayer::lookupPlayer(VideoPlayerType type)
{
    // Only VLC can be looked up; any other type gives false and leaves its slot as it was.
    if (type != VLC)
        return false;
    QString path;
    // The machine setting "Default" under PlayerRegKey() is used when it names an existing file;
    // otherwise "vlc" is looked for on the search path.
    if (!SettingsStore::machine().readString(PlayerRegKey(), QStringLiteral("Default"), path) ||
        !QFileInfo(path).isFile())
        path = QStandardPaths::findExecutable(QStringLiteral("vlc"));
    if (path.isEmpty())
        return false;
    m_playerPaths[int(type)] = path;
    return true;
}

QStringList TVideoPlayer::playerArguments() const
{
    // A height of 480 and a width of 640 give "--height=480" and "--width=640", followed by
    // "--one-instance" and the resolved video path when they apply.
    QStringList arguments{QStringLiteral("--height=%1").arg(m_height), QStringLiteral("--width=%1").arg(m_width)};
    if (m_oneInstance)
        arguments << QStringLiteral("--one-instance");
    if (!m_videoFileName.isEmpty())
        arguments << resolveStoredPath(m_videoFileName, baseFolder());
    return arguments;
}

void TVideoPlayer::setCmd_Play(bool value)
{
    m_play = value;
    // False is only stored; the player is never stopped.
    if (!value)
        return;
    const bool known = m_playerType >= 0 && m_playerType < PLAYERS_COUNT;
    // An unknown type, or a path that is not a file and cannot be looked up again, shows the
    // error.
    if (!known || (!QFileInfo(playerPath(m_playerType)).isFile() && !lookupPlayer(m_playerType))) {
        ui().showMessage(MessageKind::Error, QStringLiteral("Ошибка"), QStringLiteral("Плеер не найден."));
        return;
    }
    // A failing start of the found player shows nothing.
    if (!processLauncher().startDetached(playerPath(m_playerType), playerArguments(), QString()) || !m_oneInstance)
        return;
    // The running player took the file; its window comes to the front, restored. The player
    // names itself in its title as it was installed; the title names the file without its
    // folder.
    const QString file = m_videoFileName.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
    // Titles are tried in order until one window is raised.
    for (const QString &player : playerTitles())
        if (processLauncher().raiseWindowTitled({player, file}))
            return;
}

QStringList TVideoPlayer::playerTitles()
{
    return {QStringLiteral("Медиа-проигрыватель VLC"), QStringLiteral("Медиаплеер VLC"),
            QStringLiteral("VLC media player")};
}
