// A writer of project files in a process of its own, for the tests of interrupted commits and
// of clean-ups that must not touch a writer at work.
//   commit <folder> <kill at> <file>=<text>... [--last <file>]... [--fail-removes <end>]...
//     stages every file (relative to folder) in one transaction, puts the --last ones last,
//     and commits, killing itself with SIGKILL just before the commit's rename number <kill
//     at> (0: never); --fail-removes fails every removal the commit makes of a file whose name
//     ends so with EIO, as a failing disk would. Exit 0 when committed, 1 when not.
//   hold <folder> <hold at> <file>=<text>... [--last <file>]...
//     the same, but before rename number <hold at> it prints "holding" and waits for a line on
//     its input (a commit at work, the folder held), then goes on.
//   stage <folder> <file> <text>
//     stages the one file, prints "staged" and waits for a line on its input: "kill" ends it
//     with SIGKILL, anything else commits. Exit 0 when committed, 1 when not.
//   recover <folder> <hold at>
//     finishes or undoes the folder's interrupted commits; before the digest check number
//     <hold at> it prints "holding" and waits for a line on its input. Prints "completed N
//     undone N problems N" and exits 0.

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Services.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

namespace {
class KillAtRename final : public classlib::WriteFaults {
public:
    KillAtRename(int at, bool hold) : m_at(at), m_hold(hold) {}
    bool failWrite(const QString &) override { return false; }
    bool failRename(const QString &) override
    {
        if (++m_count != m_at)
            return false;
        if (!m_hold)
            std::raise(SIGKILL);
        std::cout << "holding" << std::endl;
        std::string line;
        std::getline(std::cin, line);
        return false;
    }
    int failRemove(const QString &path) override
    {
        for (const QString &end : std::as_const(failRemoves))
            if (path.endsWith(end))
                return EIO;
        return 0;
    }
    QStringList failRemoves;

private:
    int m_at;
    bool m_hold;
    int m_count = 0;
};

// Holds a recovery at one digest check, as a slow disk would, until told to go on.
class HoldAtCheck final : public classlib::WriteFaults {
public:
    explicit HoldAtCheck(int at) : m_at(at) {}
    bool failWrite(const QString &) override { return false; }
    void checking(const QString &) override
    {
        if (++m_count != m_at)
            return;
        std::cout << "holding" << std::endl;
        std::string line;
        std::getline(std::cin, line);
    }

private:
    int m_at;
    int m_count = 0;
};
} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.size() >= 2 && (args.first() == QLatin1String("commit") || args.first() == QLatin1String("hold"))) {
        const QDir folder(args.at(1));
        KillAtRename faults(args.value(2).toInt(), args.first() == QLatin1String("hold"));
        classlib::services().set<classlib::WriteFaults>(&faults);
        classlib::FileTransaction t(folder.path());
        for (qsizetype i = 3; i < args.size(); ++i) {
            if (args.at(i) == QLatin1String("--last")) {
                t.putLast(folder.filePath(args.value(++i)));
                continue;
            }
            if (args.at(i) == QLatin1String("--fail-removes")) {
                faults.failRemoves << args.value(++i);
                continue;
            }
            const qsizetype eq = args.at(i).indexOf(QLatin1Char('='));
            const QString file = folder.filePath(args.at(i).left(eq));
            if (!classlib::writeFileAtomically(file, args.at(i).mid(eq + 1).toUtf8()))
                return 1;
        }
        QString error;
        if (t.commit(&error))
            return 0;
        std::cerr << error.toStdString() << std::endl;
        return 1;
    }
    if (args.size() == 4 && args.first() == QLatin1String("stage")) {
        const QDir folder(args.at(1));
        classlib::FileTransaction t(folder.path());
        if (!t.stage(folder.filePath(args.at(2)), args.at(3).toUtf8()))
            return 1;
        std::cout << "staged" << std::endl;
        std::string line;
        std::getline(std::cin, line);
        if (line == "kill")
            std::raise(SIGKILL);
        QString error;
        if (t.commit(&error))
            return 0;
        std::cerr << error.toStdString() << std::endl;
        return 1;
    }
    if (args.size() == 3 && args.first() == QLatin1String("recover")) {
        HoldAtCheck faults(args.at(2).toInt());
        classlib::services().set<classlib::WriteFaults>(&faults);
        const classlib::FolderRecovery r = classlib::finishInterruptedWrites(args.at(1));
        std::cout << "completed " << r.completed.size() << " undone " << r.undone.size() << " problems "
                  << r.problems.size() << std::endl;
        return 0;
    }
    std::cerr << "usage: commit|hold <folder> <kill/hold at> <file>=<text>... [--last <file>]... | stage <folder> "
                 "<file> <text> "
                 "| recover <folder> <hold at>"
              << std::endl;
    return 2;
}
