/*
 * Takes archive windows out of a copied project folder. It reads the window list line by line. A
 * line that names a window is checked against that window's file, and the window is dropped when
 * the file declares an object of one of three archive classes. Dropped windows lose both their
 * file and their line, and the list is rewritten only when something was dropped.
 */
#include "platform/testing/ArchiveWindows.h"

#include "platform/testing/Files.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace testenv {

QStringList dropArchiveWindows(const QString &dir)
{
    static const QRegularExpression line(QStringLiteral("^\\s*<Forms FormName=\"([^\"]+)\" />\\s*$"));
    static const QRegularExpression archiveClass(
        QStringLiteral("^\\s*object \\w+: (TzovArcOperLog|TArchiveView|TzovArcViewX)\\s*$"),
        QRegularExpression::MultilineOption);
    const QString listFile = dir + QStringLiteral("/Static/ListOfForms.xml");
    QStringList dropped;
    QList<QByteArray> kept;
    for (const QByteArray &text : readBytes(listFile).split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(text));
        const QString window = dir + QStringLiteral("/Static/") + m.captured(1);
        // The file is decoded as Latin-1, so any byte maps to one character. A non-matching line
        // leaves `window` pointing at the folder, but `&&` keeps it from being read.
        if (m.hasMatch() && archiveClass.match(QString::fromLatin1(readBytes(window))).hasMatch()) {
            dropped << m.captured(1);
            EXPECT_TRUE(QFile::remove(window)) << window.toStdString();
            continue;
        }
        kept << text;
    }
    if (!dropped.isEmpty())
        writeBytes(listFile, kept.join('\n'));
    return dropped;
}

} // namespace testenv
