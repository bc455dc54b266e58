#pragma once
// The names the program writes at in a project folder (the demo's), each with a symbolic link
// out of the folder planted at it: whatever the opening or the write does, the files outside
// stay as they were, and the user is told which file.

#include "platform/testing/Files.h"
#include "platform/testing/TestEnv.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>
#include <unistd.h>

namespace linksout {

struct Case {
    const char *name; // the name in the project folder the link is planted at
    const char *tag;  // the message log's tag of the writer
    enum Link { Absolute, Relative, Chain, Folder } link;
    bool workModeOnly; // written by the poster write, which the editor never makes
};

// What the opening writes there (the template refresh of "Dynamic", the settings), and what a
// poster writes (the simulated server's state beside its address space).
inline const QList<Case> &cases()
{
    static const QList<Case> list = {
        {"Dynamic/SignalInfo.xml", "shell", Case::Absolute, false},
        {"Dynamic/Ulvenor.xml", "shell", Case::Relative, false},
        {"Dynamic/FeederRename.xml", "shell", Case::Chain, false},
        {"Dynamic", "shell", Case::Folder, false},
        {"Settings.xml", "settings", Case::Relative, false},
        {"opc-space.state", "OPC", Case::Absolute, true},
    };
    return list;
}

// The program's template folder beside a program folder of the test's own, as every opening
// refreshes the project's "Dynamic" from it.
inline void useProgramTemplates()
{
    const QString program = testenv::makeTempDir();
    testenv::copyTree(QStringLiteral(ULV_SOURCE_DIR "/program/Dynamic"), program + QStringLiteral("/Dynamic"));
    classlib::services().project().programDir = program;
}

inline QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), QFileInfo(path).isFile() ? testenv::readBytes(path) : "");
    }
    return files;
}

struct Planted {
    QString shown;   // the project's name as the user is told it
    QString outside; // the user's folder the link leads to
    QMap<QString, QByteArray> before;
    void expectUntouched() const { EXPECT_EQ(snapshot(outside), before) << shown.toStdString(); }
};

inline void symlinkAt(const QString &target, const QString &link)
{
    QFile::remove(link);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0)
        << link.toStdString();
}

// A folder of the user's beside the project holding a file the writer would change (for the
// application file, one with another widget list; for the settings, a text no settings reader
// takes), and the link to it at the case's name.
inline Planted plant(const QString &project, const Case &c)
{
    Planted p;
    p.shown = QDir::toNativeSeparators(project + QLatin1Char('/') + QString::fromUtf8(c.name));
    p.outside = QFileInfo(project).absolutePath() + QStringLiteral("/outside");
    QDir().mkpath(p.outside);
    const QString name = QString::fromUtf8(c.name);
    const QString fileName = QFileInfo(name).fileName();
    if (c.link == Case::Folder) {
        // The user's own folder of the same files, one of them older than the template.
        testenv::copyTree(project + QLatin1Char('/') + name, p.outside);
        testenv::writeBytes(p.outside + QStringLiteral("/SignalInfo.xml"), "<SignalInfo/>\n");
        QDir(project + QLatin1Char('/') + name).removeRecursively();
        symlinkAt(QStringLiteral("../outside"), project + QLatin1Char('/') + name);
        p.before = snapshot(p.outside);
        return p;
    }
    QByteArray text = "the user's own text, not the project's\n";
    if (fileName == QStringLiteral("Ulvenor.xml")) {
        text = testenv::readBytes(project + QLatin1Char('/') + name);
        QString app = QString::fromUtf8(text);
        app.remove(QRegularExpression(QStringLiteral("\\s*<ListOpcWidgets[^>]*/>")));
        text = app.toUtf8();
    }
    const QString victim = p.outside + QLatin1Char('/') + fileName;
    testenv::writeBytes(victim, text);
    const QString link = project + QLatin1Char('/') + name;
    const QString up = QString(QStringLiteral("../")).repeated(int(name.count(QLatin1Char('/'))) + 1);
    switch (c.link) {
    case Case::Absolute:
        symlinkAt(victim, link);
        break;
    case Case::Relative:
        symlinkAt(up + QStringLiteral("outside/") + fileName, link);
        break;
    case Case::Chain:
        // The link names another link in the project, which leads out.
        symlinkAt(QStringLiteral("../Static/.") + fileName, link);
        symlinkAt(QStringLiteral("../../outside/") + fileName, project + QStringLiteral("/Static/.") + fileName);
        break;
    case Case::Folder:
        break;
    }
    p.before = snapshot(p.outside);
    return p;
}

// Whether the user was told of the name: in a box (a window was involved) and in the message
// log under the writer's tag.
inline bool toldInABox(const Planted &p)
{
    for (const QString &text : testenv::recorder().messageTexts())
        if (text.contains(p.shown))
            return true;
    return false;
}

inline bool toldInTheLog(const Planted &p, const Case &c)
{
    for (const QString &text : testenv::logTexts(QString::fromUtf8(c.tag)))
        if (text.contains(p.shown))
            return true;
    return false;
}

} // namespace linksout
