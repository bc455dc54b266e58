#pragma once
// ProjectSession: the one owner of an open project's state in the editor, without widgets.
// It holds the project's documents (each file the save writes, keyed by its path relative to
// the project folder, as the exact bytes the save writes), the undo stack of the changes made
// to them, the modified mark, the all-or-nothing write of the documents and the lock of the
// project folder.
//
// The editor's views (the design surface, the inspector, the structure tree) make a change on
// the live project and hand the texts of the documents it touched to record(): that is one
// step of the stack. Undo and redo put the texts of a step back and say which documents
// changed (documentsRestored); the views then rebuild what shows them from those texts. A
// step is a memento (each touched document before and after), so what an undone or redone
// project saves is byte for byte what the same edits saved without undo.

#include "editor/ProjectLock.h"

#include <QMap>
#include <QObject>
#include <QStringList>
#include <QUndoStack>

#include <functional>
#include <optional>

class ProjectSession : public QObject {
    Q_OBJECT
public:
    // Steps kept for undo; older ones are forgotten (a project save does not limit them).
    static constexpr int UndoLimit = 200;
    // Documents whose key starts with this are the editor's state kept for undo (what the
    // binding core holds in memory), not files: they are never written.
    static const QString StatePrefix; // "#"

    // A document's text, or nothing where the change removes it (a deleted window's file).
    using Text = std::optional<QByteArray>;
    using Documents = QMap<QString, QByteArray>;
    using Change = QMap<QString, Text>;

    explicit ProjectSession(QObject *parent = nullptr);
    ~ProjectSession() override;

    // A project opened from folder with its documents as they are now: an empty stack and no
    // modified mark.
    void open(const QString &folder, const Documents &documents);
    // No project: no documents, no steps; the folder's lock is released.
    void close();
    bool isOpen() const { return m_open; }
    QString folder() const { return m_folder; }
    // The project saved under another folder (Save As): the documents and steps stay.
    void setFolder(const QString &folder);
    // The documents keyed by a name in keys (to its new key) go under the new one, in the
    // session and in every step: what they name moved (a picture carried into another folder).
    void renameDocuments(const QMap<QString, QString> &keys);

    const Documents &documents() const { return m_documents; }
    Text document(const QString &key) const;
    // The documents of change that differ from the session's: what a step of it would do.
    Change differences(const Change &change) const;

    // One step: the documents of change take its texts (a missing text removes the
    // document). Nothing is pushed when no document differs; false then. A step with a
    // mergeId (not -1) joins the last step when that has the same id and is not the saved
    // one: one action that reports its changes one by one is one step.
    // focus names what the step changed, as the views find it (before and after the change):
    // undone or redone, the step tells it in restoredFocus().
    struct Focus {
        QString before;
        QString after;
    };
    bool record(const QString &text, const Change &change, int mergeId = -1, const Focus &focus = {});
    // The documents take the texts without a step: what the project is when no edit made it
    // so (a file the save rewrites with a fresh identifier). Steps recorded before keep theirs.
    void adopt(const Change &change);

    QUndoStack *undoStack() { return &m_stack; }
    void undo() { m_stack.undo(); }
    void redo() { m_stack.redo(); }

    // Changed since the last save: the stack is away from its saved step, or something the
    // stack does not hold changed (markChanged).
    bool isModified() const { return m_changedOutside || !m_stack.isClean(); }
    // A change that is no step of the stack (the project's settings, the OPC aliases): the
    // project stays modified until it is saved.
    void markChanged();
    // The project as it is now is the one on disk.
    void markSaved();

    // One document written (or staged) to its file; false with *error.
    bool writeDocument(const QString &key, QString *error) const;
    // The whole save as one transaction: every document written, or none; putLast go in
    // place after all others, in that order. On success the session is saved; else *error
    // says why (the first document that could not be written).
    bool save(const QStringList &putLast, QString *error);

    // What a save adds to the write of the documents; every part may be left empty.
    struct SaveSteps {
        // Documents the caller writes itself, or leaves as the disk has them.
        QStringList skip;
        // Files (relative to the folder) put in place after all others, in that order; those
        // that are documents are written only after every other document was.
        QStringList putLast;
        // Inside the transaction before the documents (files the session does not hold):
        // Failed lets the documents be tried so that every failure is told, Stopped ends the
        // save at once. Either way nothing reaches the disk.
        enum class Outcome { Written, Failed, Stopped };
        std::function<Outcome()> before;
        // Inside the transaction after the documents were tried (whether or not each was
        // written, unless before stopped the save), for files that stand apart from them;
        // false: nothing reaches the disk.
        std::function<bool()> after;
        // Asked with the files the save would replace that changed on disk since they were
        // read or written here (absolute paths); false: nothing reaches the disk. Without
        // it they are replaced.
        std::function<bool(const QStringList &changed)> overwriteChanged;
    };
    struct WriteFailure {
        QString key;
        QString error;
    };
    // The save of steps as one transaction. Every document is tried: each one that cannot be
    // written is in *failures; a commit that fails says why in *error. True when every file
    // is in place; the session is saved then.
    bool save(const SaveSteps &steps, QList<WriteFailure> *failures, QString *error);
    // After a save that failed: whether every file on disk is as it was before it (false only
    // when a commit could neither finish nor put the old files back).
    bool lastSaveLeftDiskUnchanged() const { return m_diskUnchanged; }

    ProjectLock &lock() { return m_lock; }
    ProjectFileStamps &stamps() { return m_stamps; }

    // While documentsRestored is told: what the step undone or redone changed, as it is now.
    QString restoredFocus() const { return m_restoredFocus; }

Q_SIGNALS:
    // Undo or redo put these documents' texts back (a key without a document now: removed).
    void documentsRestored(const QStringList &keys);
    void modifiedChanged(bool modified);

private:
    class Step;
    friend class Step;
    void put(const Change &change);
    void notifyModified();

    bool m_open = false;
    QString m_restoredFocus;
    QString m_folder;
    Documents m_documents;
    QUndoStack m_stack;
    bool m_changedOutside = false;
    bool m_lastModified = false;
    ProjectLock m_lock;
    bool m_diskUnchanged = true;
    ProjectFileStamps m_stamps;
};
