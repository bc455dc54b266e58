/*
 * Holds the open project's documents as byte texts keyed by relative path, and records each edit
 * as an undo step that stores the before and after texts of the documents it touched. record()
 * keeps only the documents that differ and pushes a Step; that first redo just stores the texts,
 * while later undos and redos put texts back and emit documentsRestored with the focus set. The
 * modified mark combines the stack's clean state with markChanged, and modifiedChanged fires only
 * when that combined value flips. save() stages every document in a FileTransaction and commits
 * only when all parts succeed.
 */
#include "ProjectSession.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/FolderDoor.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUndoCommand>

Q_LOGGING_CATEGORY(lcSession, "ulv.editor.session", QtWarningMsg)

namespace {
// The map with each key named in keys under its new name.
template <typename Map> Map renamed(const Map &map, const QMap<QString, QString> &keys)
{
    // Keys not named in keys keep their name; if two keys map to one new name, the later one in
    // map order wins because insert overwrites.
    Map out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(keys.value(it.key(), it.key()), it.value());
    return out;
}
} // namespace

// A step: the texts of the documents it touched, before and after. Its first redo is the
// change the views already made on the live project; the session only takes the texts.
class ProjectSession::Step : public QUndoCommand {
public:
    Step(ProjectSession *session, const QString &text, Change before, Change after, int mergeId, Focus focus)
        : QUndoCommand(text), m_session(session), m_before(std::move(before)), m_after(std::move(after)),
          m_mergeId(mergeId), m_focus(std::move(focus))
    {
    }
    int id() const override { return m_mergeId; }
    // The stack merges only steps of one id, and never into the saved step.
    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *later = static_cast<const Step *>(other);
        for (auto it = later->m_after.cbegin(); it != later->m_after.cend(); ++it) {
            // A document first touched by the later step takes its before text from that step,
            // while one already here keeps its older before text. The merged step therefore spans
            // the first state to the last: A to B, then B to C, gives before A and after C.
            if (!m_after.contains(it.key()))
                m_before.insert(it.key(), later->m_before.value(it.key()));
            m_after.insert(it.key(), it.value());
        }
        if (!later->m_focus.after.isEmpty())
            m_focus.after = later->m_focus.after;
        if (m_focus.before.isEmpty())
            m_focus.before = later->m_focus.before;
        // A change taken back within the same step leaves no step.
        setObsolete(m_before == m_after);
        return true;
    }
    void undo() override { restore(m_before, m_focus.before); }
    void rename(const QMap<QString, QString> &keys)
    {
        m_before = renamed(m_before, keys);
        m_after = renamed(m_after, keys);
    }
    void redo() override
    {
        // No documentsRestored is emitted on this pass, so the views do not rebuild what they
        // already show.
        if (m_first) {
            m_first = false;
            m_session->put(m_after);
            return;
        }
        restore(m_after, m_focus.after);
    }

private:
    void restore(const Change &texts, const QString &focus)
    {
        m_session->put(texts);
        // The focus is set only while the signal is delivered, so restoredFocus() is empty at any
        // other time.
        m_session->m_restoredFocus = focus;
        Q_EMIT m_session->documentsRestored(texts.keys());
        m_session->m_restoredFocus.clear();
    }
    ProjectSession *m_session;
    Change m_before;
    Change m_after;
    int m_mergeId;
    Focus m_focus;
    bool m_first = true;
};

const QString ProjectSession::StatePrefix = QStringLiteral("#");

ProjectSession::ProjectSession(QObject *parent) : QObject(parent)
{
    m_stack.setUndoLimit(UndoLimit);
    // cleanChanged covers undo and redo across the saved step, which record() and markSaved()
    // alone would not notice.
    connect(&m_stack, &QUndoStack::cleanChanged, this, [this] { notifyModified(); });
}

ProjectSession::~ProjectSession()
{
    // The steps go before the documents they write into.
    m_stack.clear();
}

void ProjectSession::open(const QString &folder, const Documents &documents)
{
    m_stack.clear();
    m_folder = QDir::cleanPath(folder);
    m_documents = documents;
    m_open = true;
    m_changedOutside = false;
    // Clearing before setClean makes the empty stack the saved state, so the project opens
    // unmodified.
    m_stack.setClean();
    notifyModified();
}

void ProjectSession::close()
{
    m_stack.clear();
    m_documents.clear();
    m_folder.clear();
    m_open = false;
    m_changedOutside = false;
    m_lock.release();
    m_stamps.clear();
    notifyModified();
}

void ProjectSession::setFolder(const QString &folder)
{
    m_folder = QDir::cleanPath(folder);
}

void ProjectSession::renameDocuments(const QMap<QString, QString> &keys)
{
    m_documents = renamed(m_documents, keys);
    // Each step is renamed in place, so a later undo or redo writes its texts under the new keys.
    for (int i = 0; i < m_stack.count(); ++i)
        static_cast<Step *>(const_cast<QUndoCommand *>(m_stack.command(i)))->rename(keys);
}

ProjectSession::Text ProjectSession::document(const QString &key) const
{
    const auto it = m_documents.constFind(key);
    if (it == m_documents.cend())
        return std::nullopt;
    return *it;
}

ProjectSession::Change ProjectSession::differences(const Change &change) const
{
    Change out;
    for (auto it = change.cbegin(); it != change.cend(); ++it)
        if (document(it.key()) != it.value())
            out.insert(it.key(), it.value());
    return out;
}

bool ProjectSession::record(const QString &text, const Change &change, int mergeId, const Focus &focus)
{
    const Change after = differences(change);
    if (after.isEmpty())
        return false;
    Change before;
    // The before texts must be read before the push, because push runs redo, which already
    // overwrites the documents with the after texts.
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        before.insert(it.key(), document(it.key()));
    qCDebug(lcSession).noquote() << "step" << text << after.keys();
    m_stack.push(new Step(this, text, before, after, mergeId, focus));
    // notifyModified signals only when the combined mark flips, so calling it after cleanChanged
    // already did emits nothing more.
    notifyModified();
    return true;
}

void ProjectSession::adopt(const Change &change)
{
    put(change);
}

void ProjectSession::put(const Change &change)
{
    for (auto it = change.cbegin(); it != change.cend(); ++it) {
        if (it.value())
            m_documents.insert(it.key(), *it.value());
        else
            m_documents.remove(it.key());
    }
}

void ProjectSession::markChanged()
{
    m_changedOutside = true;
    notifyModified();
}

void ProjectSession::markSaved()
{
    m_changedOutside = false;
    m_stack.setClean();
    notifyModified();
}

void ProjectSession::notifyModified()
{
    const bool now = isModified();
    if (now == m_lastModified)
        return;
    m_lastModified = now;
    Q_EMIT modifiedChanged(now);
}

bool ProjectSession::writeDocument(const QString &key, QString *error) const
{
    const auto it = m_documents.constFind(key);
    if (it == m_documents.cend()) {
        if (error)
            *error = QStringLiteral("Нет текста для файла %1").arg(key);
        return false;
    }
    const QDir dir(m_folder);
    const QString path = dir.filePath(key);
    // The document's folder is made beneath the project's: never through a link out of it.
    if (const QString folder = QFileInfo(key).path(); folder != QLatin1String(".")) {
        const classlib::FolderDoor door(m_folder);
        int err = 0;
        if (!door.makeFolders(folder, &err)) {
            if (error)
                *error = QStringLiteral("Не удалось создать папку %1: %2").arg(door.shown(folder), door.reason(err));
            return false;
        }
    }
    return classlib::writeFileAtomically(path, *it, error);
}

bool ProjectSession::save(const SaveSteps &steps, QList<WriteFailure> *failures, QString *error)
{
    using Outcome = SaveSteps::Outcome;
    // Reset at the start, so any save that stops before the commit reports the disk as unchanged.
    m_diskUnchanged = true;
    classlib::FileTransaction transaction(m_folder);
    // Every exit before the commit goes through here: the staged files are rolled back and the
    // save returns false.
    auto keep = [&transaction] {
        transaction.rollback();
        return false;
    };
    const Outcome before = steps.before ? steps.before() : Outcome::Written;
    if (before == Outcome::Stopped)
        return keep();
    // A Failed outcome still lets the documents be tried so that each failure is reported, but the
    // save can no longer complete.
    bool complete = before == Outcome::Written;
    auto write = [&](const QString &key) {
        QString why;
        if (writeDocument(key, &why))
            return;
        qCWarning(lcSession).noquote() << "not written:" << key << why;
        if (failures)
            failures->append({key, why});
        complete = false;
    };
    // State documents, skipped documents and putLast documents are all left out of this first
    // pass.
    for (auto it = m_documents.cbegin(); it != m_documents.cend(); ++it)
        if (!it.key().startsWith(StatePrefix) && !steps.skip.contains(it.key()) && !steps.putLast.contains(it.key()))
            write(it.key());
    // The files put last name the others: only once all of them are written.
    for (const QString &key : steps.putLast)
        if (complete && m_documents.contains(key) && !steps.skip.contains(key))
            write(key);
    // The files written after the documents stand apart from them (the bindings, the settings):
    // they are tried when a document failed too, so that every file not written is told. The
    // transaction holds them all; nothing reaches the disk unless every one is written.
    const bool afterWritten = !steps.after || steps.after();
    if (!complete || !afterWritten)
        return keep();
    if (steps.overwriteChanged) {
        // Only the files this transaction would replace are compared against the stamps taken when
        // they were read or written.
        const QStringList changed = m_stamps.changedOnDisk(transaction.targets());
        if (!changed.isEmpty() && !steps.overwriteChanged(changed))
            return keep();
    }
    const QDir dir(m_folder);
    // The putLast order is handed to the transaction, so those files are replaced last, in that
    // order, at commit.
    for (const QString &key : steps.putLast)
        transaction.putLast(dir.filePath(key));
    if (!transaction.commit(error)) {
        // A commit that fails may leave the disk partly changed; the transaction tells whether it
        // managed to put the old files back.
        m_diskUnchanged = transaction.unchangedOnDisk();
        return false;
    }
    markSaved();
    return true;
}

bool ProjectSession::save(const QStringList &putLast, QString *error)
{
    SaveSteps steps;
    steps.putLast = putLast;
    QList<WriteFailure> failures;
    if (save(steps, &failures, error))
        return true;
    // Only the first document failure is reported; when no document failed, error keeps what the
    // commit wrote.
    if (error && !failures.isEmpty())
        *error = failures.first().error;
    return false;
}
