#pragma once
// Components placed on a project window that have no look of their own at run time: the
// users component, the sound player, the shell command and the video player. In Config mode
// each shows its palette icon in a 1-pixel black frame; in Work mode it is invisible. Each
// acts when one of its "cmd_" properties is written (by a binding rule, or by the window
// reader when the file holds the value).

#include "StartedWindowState.h"
#include "platform/classlib/Controls.h"
#include "platform/classlib/Services.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

#include "components/basic/zovWavePlayer.h"

// ---- outside services the components use ----

// What the users component asks of the OPC core's users object; the OPC core sets them.
struct UsersHooks {
    // The users object's OPC name := name (Work mode); its errors reach the writer.
    std::function<void(const QString &opcName)> setAdminOpcName;
    // The logon dialog.
    std::function<void()> showLogonDialog;
};
// Registered with the services object: services().setHooks(UsersHooks{...}).

// Starting programs and opening documents: always with an argument list, never through a
// shell command line.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // False when the program cannot be started.
    // showCommand: the shell-command component's ShowType (5, a plain show, elsewhere).
    virtual bool startDetached(const QString &program, const QStringList &arguments, const QString &workingDirectory,
                               int showCommand = 5) = 0;
    // A document, folder or address with the desktop's default application.
    virtual bool openUrl(const QUrl &url) = 0;
    // A document to the default printer; false when there is no print command.
    virtual bool printDocument(const QString &path) = 0;
    // Restores and brings to the front the first top-level window whose title holds every
    // one of the texts; false when there is none.
    virtual bool raiseWindowTitled(const QStringList &texts) = 0;
};
// QProcess and QDesktopServices unless another launcher is installed.
ProcessLauncher &processLauncher();
// Another is registered with the services object: services().set<ProcessLauncher>().

// Keeps every request and answers from its flags; for headless runs and tests.
class RecordingProcessLauncher final : public ProcessLauncher {
public:
    struct Start {
        QString program;
        QStringList arguments;
        QString workingDirectory;
        int showCommand = 5;
    };
    bool startDetached(const QString &program, const QStringList &arguments, const QString &workingDirectory,
                       int showCommand = 5) override
    {
        starts.append({program, arguments, workingDirectory, showCommand});
        return startResult;
    }
    bool openUrl(const QUrl &url) override
    {
        urls.append(url);
        return openResult;
    }
    bool printDocument(const QString &path) override
    {
        prints.append(path);
        return printResult;
    }
    bool raiseWindowTitled(const QStringList &texts) override
    {
        raises.append(texts);
        return firstTitleHolding(windowTitles, texts) >= 0;
    }
    QList<Start> starts;
    QList<QUrl> urls;
    QStringList prints;
    QList<QStringList> raises;
    QStringList windowTitles; // the top-level windows raiseWindowTitled looks through
    bool printResult = true;
    bool startResult = true;
    bool openResult = true;
};

// ---- the components ----

class TNonvisualControl : public TControl {
    Q_OBJECT
public:
    explicit TNonvisualControl(QObject *owner = nullptr);

    // Index of the class's icon in the editor palette's image list.
    int IconIndex() const { return m_iconIndex; }

protected:
    // Each concrete class calls these at the end of its constructor: the icon index of its
    // class from the editor's registry, then the Config-mode icon or the Work-mode hiding.
    void takeIconIndex();
    void afterConstruction();

    int m_iconIndex = 0;

private:
    bool m_constructed = false;
};

class TUsers : public TNonvisualControl {
    Q_OBJECT
    Q_PROPERTY(QString UsersOpcName READ UsersOpcName WRITE setUsersOpcName)
    Q_PROPERTY(bool CheckRegisterUser READ CheckRegisterUser WRITE setCheckRegisterUser)
    Q_PROPERTY(bool cmd_Login READ cmd_Login WRITE setCmd_Login)
    Q_CLASSINFO("default:CheckRegisterUser", "False")
    Q_CLASSINFO("default:cmd_Login", "False")
public:
    Q_INVOKABLE explicit TUsers(QObject *owner = nullptr);

    QString UsersOpcName() const { return m_usersOpcName; }
    void setUsersOpcName(const QString &name);
    // Reads false whatever was written.
    bool CheckRegisterUser() const { return false; }
    void setCheckRegisterUser(bool) {}
    bool cmd_Login() const { return m_login; }
    void setCmd_Login(bool value);

private:
    QString m_usersOpcName;
    bool m_login = false;
};

class TSoundPlayer : public TNonvisualControl {
    Q_OBJECT
    Q_PROPERTY(QString SoundFileName READ SoundFileName WRITE setSoundFileName)
    Q_PROPERTY(bool cmd_Play READ cmd_Play WRITE setCmd_Play)
    Q_CLASSINFO("default:cmd_Play", "False")
public:
    Q_INVOKABLE explicit TSoundPlayer(QObject *owner = nullptr);

    // As stored: relative to the project folder when the file lies in it.
    QString SoundFileName() const;
    // A relative name is taken from the project folder; a name whose file does not exist is
    // dropped, and the program's alarm sound plays instead.
    void setSoundFileName(const QString &name);
    bool cmd_Play() const { return m_play; }
    // True plays in a loop, false stops.
    void setCmd_Play(bool value);

    // The local path of the sound file; empty for the alarm sound.
    QString soundFilePath() const { return m_filePath; }
    TzovWavePlayer *Player() const { return m_player; }

private:
    QString m_filePath;
    bool m_play = false;
    QPointer<TzovWavePlayer> m_player;
};

class TShellExec : public TNonvisualControl {
    Q_OBJECT
    Q_PROPERTY(QString ExecPath READ ExecPath WRITE setExecPath)
    Q_PROPERTY(QString ExecuteParams READ ExecuteParams WRITE setExecuteParams)
    Q_PROPERTY(QString MakeCurrentDir READ MakeCurrentDir WRITE setMakeCurrentDir)
    Q_PROPERTY(bool IsError READ IsError STORED false)
    Q_PROPERTY(bool cmd_Exec READ cmd_Exec WRITE setCmd_Exec)
    Q_PROPERTY(ShowTypeEnum ShowType READ ShowType WRITE setShowType)
    Q_PROPERTY(ShellOperation ShellOper READ ShellOper WRITE setShellOper)
    Q_CLASSINFO("default:cmd_Exec", "False")
    Q_CLASSINFO("default:ShowType", "sw_SHOW")
    Q_CLASSINFO("default:ShellOper", "none")
public:
    // The show commands of the started program's window, numbered as the original passed
    // them on; here the desktop decides how a new window shows.
    enum ShowTypeEnum {
        sw_HIDE,
        sw_SHOWNORMAL,
        sw_SHOWMINIMIZED,
        sw_SHOWMAXIMIZED,
        sw_SHOWNOACTIVATE,
        sw_SHOW,
        sw_MINIMIZE,
        sw_SHOWMINNOACTIVE,
        sw_SHOWNA,
        sw_RESTORE,
        sw_SHOWDEFAULT,
        sw_FORCEMINIMIZE
    };
    Q_ENUM(ShowTypeEnum)
    enum ShellOperation { none, Edit, Explore, Find, Open, Print };
    Q_ENUM(ShellOperation)

    Q_INVOKABLE explicit TShellExec(QObject *owner = nullptr);

    QString ExecPath() const { return m_execPath; }
    void setExecPath(const QString &v) { m_execPath = v; }
    QString ExecuteParams() const { return m_params; }
    void setExecuteParams(const QString &v) { m_params = v; }
    QString MakeCurrentDir() const { return m_currentDir; }
    void setMakeCurrentDir(const QString &v) { m_currentDir = v; }
    bool IsError() const { return m_isError; }
    bool cmd_Exec() const { return m_exec; }
    // Every write runs the command, whatever the value.
    void setCmd_Exec(bool value);
    ShowTypeEnum ShowType() const { return m_showType; }
    void setShowType(ShowTypeEnum v) { m_showType = v; }
    ShellOperation ShellOper() const { return m_shellOper; }
    void setShellOper(ShellOperation v) { m_shellOper = v; }

    // The verb's text ("open", ...); empty for none.
    static QString verbText(ShellOperation operation);
    // Performs the verb on the file as the desktop can: a program is started with the
    // parameters split into an argument list, a document, folder or address is opened.
    // Returns the shell's result code: above 32 on success, else 2 (file not found), 3
    // (folder not found), 11 (program cannot start) or 31 (nothing can perform the verb).
    static int execute(ShellOperation operation, const QString &file, const QString &parameters, int showCommand,
                       const QString &folder);

private:
    QString m_execPath;
    QString m_params;
    QString m_currentDir;
    bool m_isError = false;
    bool m_exec = false;
    ShowTypeEnum m_showType = sw_SHOW;
    ShellOperation m_shellOper = none;
};

class TVideoPlayer : public TNonvisualControl {
    Q_OBJECT
    Q_PROPERTY(QString VideoFileName READ VideoFileName WRITE setVideoFileName)
    Q_PROPERTY(VideoPlayerType PlayerType READ PlayerType WRITE setPlayerType)
    Q_PROPERTY(bool RunOnlyOneInstance READ RunOnlyOneInstance WRITE setRunOnlyOneInstance)
    Q_PROPERTY(bool cmd_Play READ cmd_Play WRITE setCmd_Play)
    Q_PROPERTY(int PlayerWidth READ PlayerWidth WRITE setPlayerWidth)
    Q_PROPERTY(int PlayerHeight READ PlayerHeight WRITE setPlayerHeight)
    Q_CLASSINFO("default:PlayerType", "VLC")
    Q_CLASSINFO("default:RunOnlyOneInstance", "True")
    Q_CLASSINFO("default:cmd_Play", "False")
    Q_CLASSINFO("default:PlayerWidth", "0")
    Q_CLASSINFO("default:PlayerHeight", "0")
public:
    enum VideoPlayerType { VLC, PLAYERS_COUNT };
    Q_ENUM(VideoPlayerType)

    Q_INVOKABLE explicit TVideoPlayer(QObject *owner = nullptr);

    QString VideoFileName() const { return m_videoFileName; }
    void setVideoFileName(const QString &v) { m_videoFileName = v; }
    VideoPlayerType PlayerType() const { return m_playerType; }
    void setPlayerType(VideoPlayerType v) { m_playerType = v; }
    bool RunOnlyOneInstance() const { return m_oneInstance; }
    void setRunOnlyOneInstance(bool v) { m_oneInstance = v; }
    bool cmd_Play() const { return m_play; }
    // True starts the player.
    void setCmd_Play(bool value);
    int PlayerWidth() const { return m_width; }
    void setPlayerWidth(int v) { m_width = v; }
    int PlayerHeight() const { return m_height; }
    void setPlayerHeight(int v) { m_height = v; }

    // The machine store's key of the player kind VLC; its value "Default" is the program.
    static QString PlayerRegKey() { return QStringLiteral("SOFTWARE\\VideoLAN\\VLC"); }
    // The program of a player kind: the machine store's entry, else a search of PATH.
    // False when neither names an existing program.
    bool lookupPlayer(VideoPlayerType type);
    QString playerPath(VideoPlayerType type) const { return m_playerPaths.value(int(type)); }
    // The player's arguments: height, width, the one-instance switch when it applies, then
    // the file name as one argument.
    QStringList playerArguments() const;
    // How the player names itself in its window's title, each in turn: its Russian name of
    // the other system, then its own Russian and English ones.
    static QStringList playerTitles();

private:
    QStringList m_playerPaths;
    QString m_videoFileName;
    VideoPlayerType m_playerType = VLC;
    bool m_oneInstance = true;
    bool m_play = false;
    int m_width = 0;
    int m_height = 0;
};
