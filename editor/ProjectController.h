#pragma once
// The project's life cycle in the editor: create, open (the lock of the folder, read-only when
// another editor holds it), the project file and its run key, save and Save As, close, the
// modified mark, the recent-project menu, and the prompts and dialogs they need (the options
// and the settings of the project).
//
// Every prompt that may discard edits goes through confirmSaveModified(): "Yes" followed by
// a save that did not complete keeps the project open, whatever asked (close, exit, open,
// create).

#include "editor/session/ProjectSession.h"
#include "platform/classlib/AtomicFile.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

namespace classlib {
class FolderDoor;
}
class TDlgSettings;
class TFormConfig;
class TSettingsControl;

class ProjectController : public QObject {
    Q_OBJECT
public:
    explicit ProjectController(TFormConfig *config);

    // ---- life cycle ----
    void SetModified(bool value);
    // remember: the path joins the recent projects now; a Save As names it there only once
    // its save has succeeded.
    void SetProjectFile(const QString &path, bool remember = true);
    void OpenLastProject();
    void CloseProject();
    // Asks to save a modified open project. True when the caller may go on: no question,
    // "No", or "Yes" with a completed save. caption names the activity ("Выход", "Открыть").
    bool confirmSaveModified(const QString &caption);
    // The recent-project menu's entries (captions); "нет" disabled when none.
    void rebuildRecentMenu();
    void openRecent(const QString &path);
    // "Создать проект", "Открыть проект...", "Закрыть проект".
    void create();
    void open();
    void close();
    // Takes every window and the application object away; byUser (the shortcut alone) does
    // nothing, so that it never throws a project away.
    void clear(bool byUser);

    // ---- open and save ----
    void OpenProject(const QString &path);
    bool LoadProjectWindows(bool *reported);
    void ReadRunKey();
    bool WriteProjectFile(QString *error);
    // The save; true when every file was written and the modified mark was cleared.
    bool SaveProject();
    // Save As; false when cancelled or when the save did not complete.
    bool SaveProjectAs();
    // Where the project dialogs start: the project's folder, else the most recent one's.
    QString dialogFolder() const;
    // The project was opened while another editor held its folder: it is shown and may be
    // edited, but never saved there.
    bool readOnly() const { return m_readOnly; }

    // ---- the project's options and settings ----
    // "Параметры...": the run key.
    void editOptions();
    // The options dialog's OK: takes the text as run key; the mark is set only on a change.
    void applyRunKey(const QString &text);
    // "Настройки": the project's settings pages.
    void editSettings();

    QString ProjectFileName;
    bool Modified = false;
    bool ProjectOpen = false;
    // The project file's first line: the arguments of the test run.
    QByteArray RunKey;
    TDlgSettings *SettingsDlg = nullptr;
    TSettingsControl *SettingsStore = nullptr;

private:
    // Takes the lock of the folder of path; when another editor holds it or it cannot be
    // taken, asks whether to open read-only (caption names the activity). False (with
    // *declined, the status text): the engineer chose not to open.
    bool lockProjectFolder(const QString &path, const QString &caption, QString *declined);
    // Tells the engineer of a save cut short that the lock's taking finished or undid, and
    // offers the way out of a damaged record. False when the project may not be saved into as
    // it is (another program at work on it, a folder not writable, a record left as it was):
    // readOnlyLine, which says what the editor does then, is told with it.
    bool tellRecovery(const classlib::FolderRecovery &recovery, const QString &caption, const QString &readOnlyLine);
    // True, with the status line and the log saying so, when the program ends on a termination
    // signal: a save then writes nothing, whatever a box closed under the signal answered.
    bool saveRefusedOnSignal(const QString &folder);

    // The steps of a save, in their order.
    struct SaveRun;
    // A project opened read-only, saved once its folder is free: the folder's lock taken and its
    // cut save checked as an opening checks them. False (told) when the save may not go on.
    bool takeFolderOpenedReadOnly(const QString &folder);
    // The folders a save writes into (Static, SVG, SVG/patterns filled once from the program's
    // patterns), each made through the folder's door; a folder not made joins the one box.
    void makeSaveFolders(SaveRun &run);
    bool makeSaveFolder(SaveRun &run, const QString &name, bool *made = nullptr);
    // The files the session's transaction writes besides its documents.
    ProjectSession::SaveSteps saveSteps(SaveRun &run);
    // The transaction, and what follows it: the one box, the mark, the stale window files.
    bool writeProject(SaveRun &run);
    // The one box of every file the save did not write; after a save that completed, what was
    // saved and what was not, in the box and the status line.
    void tellNotWritten(SaveRun &run, QList<ProjectSession::WriteFailure> failures, bool saved);
    // A file a save carries from the folder the project's files are in into its own: its names
    // relative to each.
    struct CarriedFile {
        QString from;
        QString to;
    };
    // The files of the folder source that the project uses, to be carried into the folder to:
    // the pictures the windows show from beneath it (*pictures: each one's full name, to the
    // new one) with their links and the patterns beside them, the Dynamic files, the plug-ins,
    // the poster list, opcsim.ini and an address space it names beneath the folder.
    QList<CarriedFile> carriedFiles(const classlib::FolderDoor &source, const QString &to,
                                    QMap<QString, QString> *pictures) const;
    // Inside the save's transaction: each carried file read from the old folder and written to
    // the new one. False when one could not be written there; one that could not be read is told.
    bool carryFiles(SaveRun &run);
    void removeStaleWindowFiles(SaveRun &run);
    // The files already in folder at names a save of the project into it would write (its
    // windows, the application object, the list, the settings, the files carried there).
    QStringList filesAlreadyThere(const QString &folder) const;

    TFormConfig *m_config;
    bool m_readOnly = false;
    // The folder the project's files are in while the project is saved into another one (Save
    // As): the next save carries them into its folder. Empty when they are in its own.
    QString m_carryFrom;
};
