// The project session without widgets: random edit sequences over the demo's documents undone
// and redone, the modified mark against the saved step, the bounded stack, and the save.

#include "editor/session/ProjectSession.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/testing/Files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <pwd.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Documents = ProjectSession::Documents;
using Change = ProjectSession::Change;

const QString kList = QStringLiteral("Static/ListOfForms.xml");
const QString kApp = QStringLiteral("Static/Application");

// Every file the save writes in the demo, by path relative to the project folder.
Documents demoDocuments()
{
    const QString root = QStringLiteral(ULV_SOURCE_DIR "/examples/demo");
    Documents docs;
    for (const QString &rel : QDir(root + QStringLiteral("/Static")).entryList(QDir::Files))
        docs.insert(QStringLiteral("Static/") + rel, QByteArray());
    docs.insert(QStringLiteral("Demo.veskx"), QByteArray());
    for (auto it = docs.begin(); it != docs.end(); ++it) {
        QString why;
        EXPECT_TRUE(classlib::readRegularFile(root + QLatin1Char('/') + it.key(), &it.value(), &why))
            << why.toStdString();
    }
    return docs;
}

Documents filesUnder(const QString &folder)
{
    Documents out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        out.insert(QDir(folder).relativeFilePath(path), f.readAll());
    }
    return out;
}

QStringList windowKeys(const Documents &docs)
{
    QStringList out;
    for (const QString &key : docs.keys())
        if (key.startsWith(QLatin1String("Static/")) && key != kList && key != kApp)
            out << key;
    return out;
}

QByteArray listText(const QStringList &names)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FormList>\n";
    for (const QString &n : names)
        out += "  <Forms FormName=\"" + n.toUtf8() + "\" />\n";
    return out + "</FormList>\n";
}

// The edits an engineer makes, as they change a window's text form: a move or resize (a
// number of a geometry line), a rename, a delete (an object block), an add or a paste (a
// block before the window's end).
class Editor {
public:
    explicit Editor(quint64 seed) : m_random(seed) {}

    int pick(int n) { return int(m_random() % quint64(n)); }

    // One edit of the session's documents, as a step; the text of the step.
    void edit(ProjectSession &session)
    {
        const Documents &docs = session.documents();
        const QStringList windows = windowKeys(docs);
        QStringList names;
        for (const QString &w : windows)
            names << w.mid(7);
        Change change;
        QString text;
        switch (windows.isEmpty() ? 4 : pick(8)) {
        case 0:
        case 1: {
            // Move or resize: one geometry number.
            const QString key = windows.at(pick(int(windows.size())));
            QList<QByteArray> lines = docs.value(key).split('\n');
            static const QRegularExpression geometry(QStringLiteral("^(\\s+(Left|Top|Width|Height) = )-?\\d+\\r?$"));
            QList<int> candidates;
            for (int i = 0; i < lines.size(); ++i)
                if (geometry.match(QString::fromLatin1(lines.at(i))).hasMatch())
                    candidates << i;
            if (candidates.isEmpty())
                return;
            const int i = candidates.at(pick(int(candidates.size())));
            const auto m = geometry.match(QString::fromLatin1(lines.at(i)));
            lines[i] = m.captured(1).toLatin1() + QByteArray::number(pick(2000) - 100);
            change.insert(key, lines.join('\n'));
            text = QStringLiteral("перемещение");
            break;
        }
        case 2: {
            // Add or paste: a component block before the window's last "end".
            const QString key = windows.at(pick(int(windows.size())));
            QByteArray t = docs.value(key);
            const qsizetype end = t.lastIndexOf("end");
            if (end < 0)
                return;
            const QByteArray block = "  object Button_" + QByteArray::number(++m_serial) +
                                     ": TButton\n    Left = " + QByteArray::number(pick(500)) +
                                     "\n    Top = " + QByteArray::number(pick(500)) +
                                     "\n    Width = 75\n    Height = 25\n  end\n";
            t.insert(end, block);
            change.insert(key, t);
            text = QStringLiteral("добавление");
            break;
        }
        case 3: {
            // Delete: the last object block of a window, when it has one.
            const QString key = windows.at(pick(int(windows.size())));
            QByteArray t = docs.value(key);
            const qsizetype start = t.lastIndexOf("\n  object ");
            const qsizetype end = start < 0 ? -1 : t.indexOf("\n  end", start);
            if (end < 0)
                return;
            t.remove(start, end + 6 - start);
            change.insert(key, t);
            text = QStringLiteral("удаление");
            break;
        }
        case 4: {
            // A new window, last in the list.
            const QString name = QStringLiteral("Form_%1").arg(++m_serial);
            change.insert(QStringLiteral("Static/") + name,
                          "object " + name.toLatin1() + ": TFormSvg\n  Left = 0\n  Top = 0\nend\n");
            change.insert(kList, listText(names << name));
            text = QStringLiteral("добавление окна");
            break;
        }
        case 5: {
            // A window removed.
            const int i = pick(int(windows.size()));
            change.insert(windows.at(i), std::nullopt);
            names.removeAt(i);
            change.insert(kList, listText(names));
            text = QStringLiteral("удаление окна");
            break;
        }
        case 6: {
            // A window renamed: its file under the new name, the list naming it.
            const int i = pick(int(windows.size()));
            const QString name = QStringLiteral("Renamed_%1").arg(++m_serial);
            QByteArray t = docs.value(windows.at(i));
            t.replace("object " + names.at(i).toLatin1() + ":", "object " + name.toLatin1() + ":");
            change.insert(windows.at(i), std::nullopt);
            change.insert(QStringLiteral("Static/") + name, t);
            names[i] = name;
            change.insert(kList, listText(names));
            text = QStringLiteral("переименование");
            break;
        }
        default: {
            // An inspector edit of the application object, sometimes to what it already is.
            QByteArray t = docs.value(kApp);
            if (pick(3) != 0)
                t += "  Tag = " + QByteArray::number(pick(100)) + "\n";
            change.insert(kApp, t);
            text = QStringLiteral("изменение");
            break;
        }
        }
        // A change to what is already there is no step.
        const bool differs = !session.differences(change).isEmpty();
        ASSERT_EQ(session.record(text, change), differs);
    }

private:
    std::mt19937_64 m_random;
    int m_serial = 0;
};

// One sequence: edits, with now and then some undone and new edits made over them (the redo
// branch dropped) and a save; then everything undone and redone.
void runSequence(quint64 seed, const Documents &original)
{
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " (ULV_SESSION_SEED=" << seed << " repeats it)");
    ProjectSession session;
    session.open(QStringLiteral("/nonexistent"), original);
    Editor editor(seed);
    const int edits = 1 + editor.pick(50);
    Documents saved = original;
    for (int i = 0; i < edits; ++i) {
        if (editor.pick(10) == 0 && session.undoStack()->canUndo()) {
            const int back = 1 + editor.pick(session.undoStack()->index());
            for (int k = 0; k < back; ++k)
                session.undo();
        }
        if (editor.pick(20) == 0) {
            session.markSaved();
            saved = session.documents();
        }
        editor.edit(session);
        if (::testing::Test::HasFatalFailure())
            return;
        if (session.documents() != saved) {
            ASSERT_TRUE(session.isModified());
        }
        ASSERT_EQ(session.isModified(), session.undoStack()->cleanIndex() != session.undoStack()->index());
    }
    const Documents edited = session.documents();
    const int steps = session.undoStack()->index();
    ASSERT_LE(steps, edits);
    while (session.undoStack()->canUndo())
        session.undo();
    ASSERT_EQ(session.documents(), original);
    if (original != saved) {
        ASSERT_TRUE(session.isModified());
    }
    // Redone up to where the edits left the stack (steps undone last stay undone).
    for (int k = 0; k < steps; ++k)
        session.redo();
    ASSERT_EQ(session.documents(), edited);
}

} // namespace

TEST(ProjectSessionProperty, RandomEditSequencesUndoToTheOriginalFilesAndRedoToTheEditedOnes)
{
    const Documents original = demoDocuments();
    ASSERT_GE(windowKeys(original).size(), 2);
    if (const QByteArray one = qgetenv("ULV_SESSION_SEED"); !one.isEmpty()) {
        runSequence(one.toULongLong(), original);
        return;
    }
    for (quint64 seed = 1; seed <= 10000; ++seed) {
        runSequence(seed, original);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// The documents the session holds are the files its save writes: a demo edited, undone and
// saved over a copy of itself leaves every file as it was; redone and saved, the files of
// the edits.
TEST(ProjectSessionProperty, TheSaveOfAnUndoneSequenceWritesTheOriginalFiles)
{
    const Documents original = demoDocuments();
    for (quint64 seed : {7u, 4242u, 90001u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        QTemporaryDir dir;
        for (auto it = original.cbegin(); it != original.cend(); ++it) {
            QDir(dir.path()).mkpath(QFileInfo(dir.filePath(it.key())).path());
            ASSERT_TRUE(classlib::writeFileAtomically(dir.filePath(it.key()), it.value()));
        }
        ProjectSession session;
        session.open(dir.path(), original);
        Editor editor(seed);
        for (int i = 0; i < 40; ++i)
            editor.edit(session);
        const Documents edited = session.documents();
        while (session.undoStack()->canUndo())
            session.undo();
        QString error;
        ASSERT_TRUE(session.save({kList, QStringLiteral("Demo.veskx")}, &error)) << error.toStdString();
        EXPECT_EQ(filesUnder(dir.path()), original);
        EXPECT_FALSE(session.isModified());
        while (session.undoStack()->canRedo())
            session.redo();
        EXPECT_TRUE(session.isModified());
        ASSERT_TRUE(session.save({kList, QStringLiteral("Demo.veskx")}, &error)) << error.toStdString();
        // The editor removes the files of removed windows; the session writes what it holds.
        Documents onDisk = filesUnder(dir.path());
        for (const QString &key : onDisk.keys())
            if (!edited.contains(key))
                onDisk.remove(key);
        EXPECT_EQ(onDisk, edited);
    }
}

TEST(ProjectSession, TheModifiedMarkFollowsTheSavedStepAcrossUndoAndRedo)
{
    ProjectSession session;
    session.open(QStringLiteral("/nonexistent"), {{kApp, "a"}});
    QSignalSpy marks(&session, &ProjectSession::modifiedChanged);
    EXPECT_FALSE(session.record(QStringLiteral("ничего"), {{kApp, QByteArray("a")}}));
    EXPECT_FALSE(session.isModified());
    ASSERT_TRUE(session.record(QStringLiteral("первое"), {{kApp, QByteArray("b")}}));
    EXPECT_TRUE(session.isModified());
    session.markSaved();
    EXPECT_FALSE(session.isModified());
    // Undo works across the save, and back at the saved step the mark is gone again.
    session.undo();
    EXPECT_EQ(session.document(kApp), QByteArray("a"));
    EXPECT_TRUE(session.isModified());
    session.redo();
    EXPECT_FALSE(session.isModified());
    // A change the stack does not hold keeps the mark until the save.
    session.markChanged();
    session.undo();
    session.redo();
    EXPECT_TRUE(session.isModified());
    session.markSaved();
    EXPECT_FALSE(session.isModified());
    const QList<bool> expected{true, false, true, false, true, false};
    QList<bool> seen;
    for (const QList<QVariant> &args : marks)
        seen << args.at(0).toBool();
    EXPECT_EQ(seen, expected);
}

// Steps of one id join the last step: undone together, each document back to the text
// before the first; never into the saved step; a change taken back within them leaves none.
TEST(ProjectSession, StepsOfOneIdAreOneStepButNeverJoinTheSavedOne)
{
    const QString links = ProjectSession::StatePrefix + QStringLiteral("Dynamic/TFormSvg");
    ProjectSession session;
    session.open(QStringLiteral("/nonexistent"), {{kApp, "a"}, {links, "l0"}});
    ASSERT_TRUE(session.record(QStringLiteral("окно"), {{kApp, QByteArray("b")}}));
    ASSERT_TRUE(session.record(QStringLiteral("привязка"), {{links, QByteArray("l1")}}, 7));
    ASSERT_TRUE(session.record(QStringLiteral("привязка"), {{links, QByteArray("l2")}, {kApp, QByteArray("c")}}, 7));
    EXPECT_EQ(session.undoStack()->count(), 2);
    session.undo();
    EXPECT_EQ(session.document(links), QByteArray("l0"));
    EXPECT_EQ(session.document(kApp), QByteArray("b"));
    session.redo();
    EXPECT_EQ(session.document(links), QByteArray("l2"));

    // Another id, or the saved step on top, starts a step of its own.
    ASSERT_TRUE(session.record(QStringLiteral("привязка"), {{links, QByteArray("l3")}}, 8));
    session.markSaved();
    ASSERT_TRUE(session.record(QStringLiteral("привязка"), {{links, QByteArray("l4")}}, 8));
    EXPECT_EQ(session.undoStack()->count(), 4);
    EXPECT_TRUE(session.isModified());

    // Taken back within the same step: no step is left, and the project is as saved.
    ASSERT_TRUE(session.record(QStringLiteral("привязка"), {{links, QByteArray("l3")}}, 8));
    EXPECT_EQ(session.undoStack()->count(), 3);
    EXPECT_FALSE(session.isModified());
    EXPECT_EQ(session.document(links), QByteArray("l3"));
}

TEST(ProjectSession, UndoAndRedoSayWhichDocumentsTheyPutBack)
{
    ProjectSession session;
    session.open(QStringLiteral("/nonexistent"), {{kApp, "a"}, {QStringLiteral("Static/Main"), "m"}});
    QSignalSpy restored(&session, &ProjectSession::documentsRestored);
    ASSERT_TRUE(session.record(QStringLiteral("удаление окна"),
                               {{QStringLiteral("Static/Main"), std::nullopt}, {kApp, QByteArray("a")}}));
    // The first redo is the change the views made: nothing to put back.
    EXPECT_EQ(restored.count(), 0);
    EXPECT_FALSE(session.document(QStringLiteral("Static/Main")));
    EXPECT_EQ(session.undoStack()->undoText(), QStringLiteral("удаление окна"));
    session.undo();
    ASSERT_EQ(restored.count(), 1);
    EXPECT_EQ(restored.at(0).at(0).toStringList(), QStringList{QStringLiteral("Static/Main")});
    EXPECT_EQ(session.document(QStringLiteral("Static/Main")), QByteArray("m"));
}

TEST(ProjectSession, TheStackKeepsTheLastStepsUpToItsLimit)
{
    ProjectSession session;
    session.open(QStringLiteral("/nonexistent"), {{kApp, "0"}});
    const int total = ProjectSession::UndoLimit + 50;
    for (int i = 1; i <= total; ++i)
        ASSERT_TRUE(session.record(QStringLiteral("шаг %1").arg(i), {{kApp, QByteArray::number(i)}}));
    EXPECT_EQ(session.undoStack()->count(), ProjectSession::UndoLimit);
    while (session.undoStack()->canUndo())
        session.undo();
    EXPECT_EQ(session.document(kApp), QByteArray::number(total - ProjectSession::UndoLimit));
    // The saved state fell off the stack: the project stays modified whatever is undone.
    EXPECT_TRUE(session.isModified());
}

TEST(ProjectSession, AFileThatCannotBeWrittenLeavesEveryFileAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(classlib::writeFileAtomically(dir.filePath(QStringLiteral("Demo.veskx")), "old"));
    // A folder where the save wants a window's file.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Static/Main")));
    ProjectSession session;
    session.open(dir.path(), {{QStringLiteral("Demo.veskx"), "old"}, {QStringLiteral("Static/Main"), "m"}});
    ASSERT_TRUE(session.record(QStringLiteral("изменение"), {{QStringLiteral("Demo.veskx"), QByteArray("new")}}));
    QString error;
    EXPECT_FALSE(session.save({QStringLiteral("Demo.veskx")}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(filesUnder(dir.path()).value(QStringLiteral("Demo.veskx")), QByteArray("old"));
    EXPECT_TRUE(session.isModified());
}

// The editor's save through the session: every document that cannot be written is named
// (the window list, which names the others, is then not tried), a file another program
// changed is replaced only when the question says so, and the files the caller writes before
// and after the documents can stop it; whatever stops it, every file stays as it was.
TEST(ProjectSession, TheSaveNamesEveryFailureAndAsksBeforeReplacingAChangedFile)
{
    QTemporaryDir dir;
    const QString a = QStringLiteral("Static/A"), b = QStringLiteral("Static/B"), c = QStringLiteral("Static/C");
    Documents onDisk{{a, "a"}, {b, "b"}, {c, "c"}, {kList, "list"}, {QStringLiteral("Demo.veskx"), "project"}};
    for (auto it = onDisk.cbegin(); it != onDisk.cend(); ++it) {
        QDir(dir.path()).mkpath(QFileInfo(dir.filePath(it.key())).path());
        ASSERT_TRUE(classlib::writeFileAtomically(dir.filePath(it.key()), it.value()));
    }
    ProjectSession session;
    session.open(dir.path(), onDisk);
    session.stamps().reset(dir.path());
    ASSERT_TRUE(
        session.record(QStringLiteral("изменение"),
                       {{a, QByteArray("A")}, {b, QByteArray("B")}, {c, QByteArray("C")}, {kList, QByteArray("L")}}));
    QStringList asked;
    bool overwrite = false;
    ProjectSession::SaveSteps steps;
    steps.putLast = {kList, QStringLiteral("Demo.veskx")};
    steps.overwriteChanged = [&](const QStringList &changed) {
        asked = changed;
        return overwrite;
    };
    auto expectUnchanged = [&] {
        EXPECT_EQ(filesUnder(dir.path()), onDisk);
        EXPECT_TRUE(session.isModified());
    };

    // Folders where two windows' files go: both are named, nothing is written.
    for (const QString &key : {a, c}) {
        ASSERT_TRUE(QFile::remove(dir.filePath(key)));
        ASSERT_TRUE(QDir(dir.path()).mkpath(key));
        onDisk.remove(key);
    }
    QList<ProjectSession::WriteFailure> failures;
    QString error;
    EXPECT_FALSE(session.save(steps, &failures, &error));
    QStringList failed;
    for (const auto &f : std::as_const(failures)) {
        failed << f.key;
        EXPECT_FALSE(f.error.isEmpty()) << f.key.toStdString();
    }
    EXPECT_EQ(failed, (QStringList{a, c}));
    EXPECT_TRUE(asked.isEmpty()) << "asked before every file was written";
    expectUnchanged();
    for (const QString &key : {a, c})
        ASSERT_TRUE(QDir(dir.filePath(key)).removeRecursively());
    onDisk.insert(a, "a");
    onDisk.insert(c, "c");
    for (const QString &key : {a, c})
        ASSERT_TRUE(classlib::writeFileAtomically(dir.filePath(key), onDisk.value(key)));
    session.stamps().reset(dir.path());

    // What the caller writes before or after the documents stops the save.
    using Outcome = ProjectSession::SaveSteps::Outcome;
    struct Stop {
        const char *name;
        Outcome before;
        bool after;
        bool documentsTried;
    };
    for (const Stop &row :
         {Stop{"before stops", Outcome::Stopped, true, false}, Stop{"before failed", Outcome::Failed, true, true},
          Stop{"after failed", Outcome::Written, false, true}}) {
        SCOPED_TRACE(row.name);
        ProjectSession::SaveSteps stopped = steps;
        stopped.before = [&row] { return row.before; };
        bool afterCalled = false;
        stopped.after = [&] {
            afterCalled = true;
            return row.after;
        };
        failures.clear();
        EXPECT_FALSE(session.save(stopped, &failures, &error));
        EXPECT_TRUE(failures.isEmpty());
        // The files after the documents are tried whenever the documents were.
        EXPECT_EQ(afterCalled, row.documentsTried);
        expectUnchanged();
    }

    // Another program rewrote B: "Нет" keeps every file, "Да" writes them all.
    ASSERT_TRUE(classlib::writeFileAtomically(dir.filePath(b), "another program's"));
    onDisk.insert(b, "another program's");
    EXPECT_FALSE(session.save(steps, &failures, &error));
    EXPECT_EQ(asked, QStringList{QDir::cleanPath(dir.filePath(b))});
    expectUnchanged();
    overwrite = true;
    ASSERT_TRUE(session.save(steps, &failures, &error)) << error.toStdString();
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(filesUnder(dir.path()), session.documents());
    EXPECT_FALSE(session.isModified());
}

// The folder's lock taken, temporaries whose writer is gone (a killed save) go, in every
// folder of the project; a file of any other name stays, a temporary another program is
// writing now stays and reaches its place, and an editor that finds the folder held removes
// nothing (the holder may be saving).
TEST(ProjectLock, TakingTheFolderRemovesOnlyTheTemporariesWhoseWriterIsGone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir root(dir.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("Static")));
    const QStringList stale{QStringLiteral(".ulv0123456789abcdef.tmp"),
                            QStringLiteral("Static/.ulvfedcba9876543210.tmp")};
    const QStringList kept{QStringLiteral(".ulv0123.tmp"), QStringLiteral("Static/.ulv0123456789ABCDEF.tmp"),
                           QStringLiteral("Static/Main"), QStringLiteral("notes.tmp")};
    for (const QString &f : stale + kept) {
        QFile file(root.filePath(f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Work mode's simulated server writing its state beside the project, and a writer killed
    // with its temporary written.
    auto writer = [&dir](QProcess &p, const char *file) {
        p.start(QStringLiteral(ULV_COMMIT_HELPER),
                {QStringLiteral("stage"), dir.path(), QString::fromLatin1(file), QStringLiteral("state")});
        return p.waitForReadyRead(60000) && p.readLine().trimmed() == "staged";
    };
    QProcess live;
    QProcess killed;
    ASSERT_TRUE(writer(live, "opc-space.state"));
    ASSERT_TRUE(writer(killed, "Static/Main"));
    killed.write("kill\n");
    ASSERT_TRUE(killed.waitForFinished(60000));
    // The live writer's temporary among them.
    QStringList before = root.entryList(QDir::Files | QDir::Hidden);
    before.removeAll(stale.first());
    ASSERT_EQ(before.size(), 3);
    before << ProjectLock::FileName;
    before.sort();

    ProjectLock first;
    ASSERT_EQ(first.take(dir.path()), ProjectLock::Result::Taken);
    EXPECT_EQ(first.recovery().removed.size(), stale.size() + 1); // the killed writer's too
    // Taken again while held: what was found is not told twice.
    ASSERT_EQ(first.take(dir.path()), ProjectLock::Result::Taken);
    EXPECT_TRUE(first.recovery().removed.isEmpty());
    for (const QString &f : stale)
        EXPECT_FALSE(QFileInfo::exists(root.filePath(f))) << f.toStdString();
    for (const QString &f : kept)
        EXPECT_TRUE(QFileInfo::exists(root.filePath(f))) << f.toStdString();
    EXPECT_TRUE(QDir(root.filePath(QStringLiteral("Static")))
                    .entryList({QStringLiteral(".ulv*")}, QDir::Files | QDir::Hidden)
                    .filter(QRegularExpression(QStringLiteral("^\\.ulv[0-9a-f]{16}\\.tmp$")))
                    .isEmpty());
    QStringList after = root.entryList(QDir::Files | QDir::Hidden);
    after.sort();
    EXPECT_EQ(after, before);
    live.write("commit\n");
    ASSERT_TRUE(live.waitForFinished(60000));
    EXPECT_EQ(live.exitCode(), 0) << live.readAllStandardError().toStdString();
    QFile state(root.filePath(QStringLiteral("opc-space.state")));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    EXPECT_EQ(state.readAll(), QByteArray("state"));

    // A save of the holder in progress.
    QFile saving(root.filePath(stale.first()));
    ASSERT_TRUE(saving.open(QIODevice::WriteOnly));
    saving.close();
    ProjectLock second;
    EXPECT_EQ(second.take(dir.path()), ProjectLock::Result::Held);
    EXPECT_TRUE(QFileInfo::exists(saving.fileName()));
}

// Something else than a file at the lock's name: no editor can hold the folder, and the one
// who tries is told what stands there instead of taking the folder for one nobody can lock.
TEST(ProjectLock, AFolderLinkOrFifoAtTheLocksNameBlocksIt)
{
    struct Case {
        const char *what;
        std::function<void(const QString &lock, const QString &other)> make;
        const char *reason;
    };
    const QList<Case> cases{
        {"a folder", [](const QString &lock, const QString &) { QDir().mkpath(lock); }, "это папка"},
        {"a dangling link",
         [](const QString &lock, const QString &other) { QFile::link(other + QStringLiteral(".gone"), lock); },
         "это символическая ссылка"},
        {"a link to another file", [](const QString &lock, const QString &other) { QFile::link(other, lock); },
         "это символическая ссылка"},
        {"a FIFO", [](const QString &lock, const QString &) { ::mkfifo(QFile::encodeName(lock).constData(), 0644); },
         "это не обычный файл"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString lock = QDir(dir.path()).filePath(ProjectLock::FileName);
        const QString other = QDir(dir.path()).filePath(QStringLiteral("Settings.xml"));
        {
            QFile f(other);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("settings");
        }
        c.make(lock, other);
        for (int editor = 0; editor < 2; ++editor) {
            ProjectLock taken;
            QString why;
            EXPECT_EQ(taken.take(dir.path(), nullptr, &why), ProjectLock::Result::Blocked);
            EXPECT_FALSE(taken.held());
            EXPECT_TRUE(why.contains(lock)) << why.toStdString();
            EXPECT_TRUE(why.contains(QString::fromUtf8(c.reason))) << why.toStdString();
        }
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("settings"));
    }
}

// Two users' editors on one shared project. The lock is readable by whoever may read the
// folder, whatever the umask of the user who made it, so the second user is told who holds it.
// A lock file the second user may not open, or may not replace, is told as another user's,
// naming its owner, never taken for a folder nobody can save into; a lock left by an editor
// that is gone is taken over where the folder lets this user replace it; only a folder this
// user may not write is one nobody here can save into. A lock file with a second hard name
// (planted by another user, the other name outside the project) is never written into: it is
// made anew under the project's name where this user may replace it, told where not, and the
// other name keeps its text.
TEST(ProjectLock, AnotherUsersLockIsToldAsHeldByThatUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second user's file access needs root (setfsuid)";
    const QString me = [] {
        const struct passwd *pw = ::getpwuid(::geteuid());
        return pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::geteuid());
    }();
    enum class Left { Held, Gone, SecondName };
    struct Case {
        const char *what;
        mode_t folder;
        Left left;
        mode_t lockMode; // 0: as the first editor made it under umask 077
        ProjectLock::Result expected;
        bool named; // *why names the owner
    };
    const QList<Case> cases{
        {"held, umask 077, shared folder", 0777, Left::Held, 0, ProjectLock::Result::Held, false},
        {"held, umask 077, folder read-only to others", 0755, Left::Held, 0, ProjectLock::Result::Held, false},
        {"left unreadable by a killed editor", 0777, Left::Gone, 0600, ProjectLock::Result::Held, true},
        {"left readable by a killed editor", 0777, Left::Gone, 0644, ProjectLock::Result::Taken, false},
        {"left readable, sticky folder", 01777, Left::Gone, 0644, ProjectLock::Result::Held, true},
        {"left readable, folder read-only to others", 0755, Left::Gone, 0644, ProjectLock::Result::Unavailable, false},
        {"second hard name, shared folder", 0777, Left::SecondName, 0666, ProjectLock::Result::Taken, false},
        {"second hard name, sticky folder", 01777, Left::SecondName, 0666, ProjectLock::Result::Blocked, false},
        {"second hard name, folder read-only to others", 0755, Left::SecondName, 0666, ProjectLock::Result::Unavailable,
         false},
    };
    const QByteArray outsideText("the outside file's own text\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString lockPath = QDir(dir.path()).filePath(ProjectLock::FileName);
        const QByteArray lockName = QFile::encodeName(lockPath);
        // The folders on the way searchable by the second user.
        const QString notes = QDir(dir.path()).filePath(QStringLiteral("notes"));
        testenv::writeBytes(notes, "the first user's own");
        testenv::shareFolderBut(dir.path(), notes);
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), c.folder), 0);

        ProjectLock first;
        const mode_t old = ::umask(077);
        const ProjectLock::Result taken = first.take(dir.path());
        ::umask(old);
        ASSERT_EQ(taken, ProjectLock::Result::Taken);
        struct stat st {};
        ASSERT_EQ(::stat(lockName.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode_t(0644)) << std::oct << st.st_mode;
        if (c.left == Left::Gone) {
            // The first editor killed: its file stays, nobody holds it.
            QFile copy(lockPath);
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
            const QByteArray text = copy.readAll();
            copy.close();
            first.release();
            testenv::writeBytes(lockPath, text);
            ASSERT_EQ(::chmod(lockName.constData(), c.lockMode), 0);
        }
        // A file outside the project the second user may write, its second name at the lock's.
        QTemporaryDir outsideDir;
        ASSERT_TRUE(outsideDir.isValid());
        const QString outside = QDir(outsideDir.path()).filePath(QStringLiteral("w2.txt"));
        if (c.left == Left::SecondName) {
            first.release();
            testenv::writeBytes(outside, outsideText);
            ASSERT_EQ(::chmod(QFile::encodeName(outsideDir.path()).constData(), 0755), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(outside).constData(), c.lockMode), 0);
            ASSERT_EQ(::link(QFile::encodeName(outside).constData(), lockName.constData()), 0);
        }
        ASSERT_EQ(::stat(lockName.constData(), &st), 0);
        const ino_t inode = st.st_ino;

        ProjectLock::Holder holder;
        QString why;
        ProjectLock::Result second;
        {
            testenv::SecondUser user;
            ProjectLock other;
            second = other.take(dir.path(), &holder, &why);
            if (second == ProjectLock::Result::Taken) {
                ASSERT_EQ(::stat(lockName.constData(), &st), 0);
                EXPECT_EQ(st.st_uid, uid_t(65534)) << "the lock left behind is made anew, the second user's";
                ProjectLock third;
                EXPECT_EQ(third.take(dir.path()), ProjectLock::Result::Held);
            }
        }
        EXPECT_EQ(second, c.expected) << why.toStdString();
        if (second == ProjectLock::Result::Held) {
            EXPECT_EQ(holder.user, me);
            if (c.left == Left::Held) {
                EXPECT_EQ(holder.pid, qint64(::getpid()));
                EXPECT_TRUE(why.isEmpty()) << why.toStdString();
            }
        }
        if (c.named) {
            EXPECT_TRUE(why.contains(lockPath) && why.contains(QStringLiteral("пользователю ") + me))
                << why.toStdString();
        }
        if (c.expected != ProjectLock::Result::Taken) {
            ASSERT_EQ(::stat(lockName.constData(), &st), 0);
            EXPECT_EQ(st.st_ino, inode) << "another user's lock stays as it was";
        }
        if (c.left == Left::SecondName) {
            QFile f(outside);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), outsideText) << "the other name keeps the text it had";
            if (second == ProjectLock::Result::Taken) {
                // Taken anew and let go when the second editor ended: the project's name is free.
                EXPECT_FALSE(QFileInfo::exists(lockPath));
            }
            if (second == ProjectLock::Result::Blocked) {
                EXPECT_TRUE(why.contains(lockPath) && why.contains(QStringLiteral("второе имя"))) << why.toStdString();
            }
        }
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    }
}
