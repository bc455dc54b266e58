#pragma once
// The editor's live project as the session's documents: the texts the save writes, taken from
// the live windows and the application object after each change (one step of the session's
// stack), and the live windows rebuilt from the texts that undo and redo put back.

#include "editor/session/ProjectSession.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

class TFormConfig;
class TFormSvg;
class TzovOpcWidget;

class SessionView : public QObject {
    Q_OBJECT
public:
    static const QString ApplicationKey; // "Static/Application"
    static const QString ListKey;        // "Static/ListOfForms.xml"
    static QString windowKey(const QString &name);
    // The window-class links the binding core keeps for windows of className, as session state.
    static QString bindingKey(const QString &className);
    // The links of the elements of a picture (its full file name), as session state.
    static QString pictureBindingKey(const QString &fullFileName);

    SessionView(TFormConfig *config, ProjectSession *session);

    // The session takes the project as it was opened or made (a folder may be empty: a new
    // project); the stack starts empty.
    void opened(const QString &folder);
    // One step named text, after a change of the live project. subject is what changed: only
    // its window's text is taken again (nullptr: every window's). False when nothing changed.
    // Undone or redone, the step selects what it changed: subject, or before its change was
    // (a rename) the object named by focusOf() then; without a subject, the selection.
    bool commit(const QString &text, QObject *subject = nullptr, const QString &was = QString());
    // How a step finds an object again: its window's name, and its own after a slash.
    static QString focusOf(const QObject *object);
    // Undo or redo is rebuilding the live project: what it reports is no change of the engineer's.
    bool restoring() const { return m_restoring; }
    // Before the binding core changes the links of window's class: the session holds them as
    // they are, so the step of the change can put them back.
    void keepBinding(QObject *window);
    // The session's documents brought up to the live project without a step (before a save:
    // what no command recorded still reaches the disk).
    void sync();
    // The texts of the live project: the application object, the window list, the
    // windows (subject's, all of them, or those the session does not have yet), the
    // window-class links the session holds (all: every one the core has read); the session's
    // windows that are gone, removed.
    ProjectSession::Change liveTexts(TFormSvg *only, bool all) const;
    // The pictures of moved (full file names, to the new ones) were copied there: the windows
    // name them there, their links are saved beside them, and the session and its steps keep
    // those links under the new names. An open binding designer follows.
    void moveFiles(const QMap<QString, QString> &moved);

private:
    void restore(const QStringList &keys);
    void replaceApplication(const QByteArray &text);
    void removeWindow(TFormSvg *window);
    TFormSvg *loadWindow(const QString &name, const QByteArray &text);
    QStringList listedNames(const QByteArray &list) const;

    // Links changed outside the steps are taken without a step; true when key's were.
    bool takeForeignBinding(const QString &key);
    // The binding the core keeps under a state key, or nullptr.
    TzovOpcWidget *bindingOf(const QString &key) const;
    // Every binding the core has read, by its state key.
    QMap<QString, TzovOpcWidget *> loadedBindings() const;
    // Bindings the core has read since the session last looked are held as their files have
    // them: what the first change of one (the designer's) is taken back to.
    void holdNewBindings();
    // A change of the binding designer (links only): one step, or part of the last one while
    // the designer's action goes on.
    bool commitDesigner(const QString &text, const ProjectSession::Change &texts, const ProjectSession::Focus &focus);
    QObject *focused(const QString &focus) const;
    // The open binding designer lets its window go before undo or redo rebuilds it, and
    // designs it again after; the key of what it designed.
    QString letDesignerGo();
    void designAgain(const QString &designed, QObject *selected);

    TFormConfig *m_config;
    // The links of each class as the core had them after the last step, undo or redo.
    QMap<QString, QByteArray> m_heldBindings;
    // Classes whose links are being changed by the step in hand.
    QSet<QString> m_changingBindings;
    // Classes whose links something outside the steps changed: undo and redo no longer put
    // them back whole, which would take that work away.
    QSet<QString> m_foreignBindings;
    ProjectSession *m_session;
    bool m_restoring = false;
    // The designer's action in hand: its changes up to the next turn of the event loop, and
    // the field being typed into, make one step.
    int m_designerRun = 0;
    bool m_designerTurn = false;
    QPointer<QWidget> m_designerTyping;
};
