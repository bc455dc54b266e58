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

    const Documents &documents() const { return m_documents; }
    Text document(const QString &key) const;
    // The documents of change that differ from the session's: what a step of it would do.
    Change differences(const Change &change) const;

    // One step: the documents of change take its texts (a missing text removes the
    // document). Nothing is pushed when no document differs; false then. A step with a
    // mergeId (not -1) joins the last step when that has the same id and is not the saved
    // one: one action that reports its changes one by one is one step.
    bool record(const QString &text, const Change &change, int mergeId = -1);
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

    // Writes every file document under the folder (each atomically; inside an open
    // FileTransaction on the folder they are staged into it), except the keys of skip. False
    // with *error at the first one that cannot be written.
    bool writeDocuments(const QStringList &skip, QString *error) const;
    // One document written (or staged) to its file; false with *error.
    bool writeDocument(const QString &key, QString *error) const;
    // The whole save as one transaction: every document written, or none; putLast go in
    // place after all others, in that order. On success the session is saved.
    bool save(const QStringList &putLast, QString *error);

    ProjectLock &lock() { return m_lock; }
    ProjectFileStamps &stamps() { return m_stamps; }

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
    QString m_folder;
    Documents m_documents;
    QUndoStack m_stack;
    bool m_changedOutside = false;
    bool m_lastModified = false;
    ProjectLock m_lock;
    ProjectFileStamps m_stamps;
};
