/*
 * Converts between paths as project files store them (backslashes, maybe a drive letter) and local
 * paths with forward slashes. Reading goes through resolveStoredPath, which folds separators,
 * drops a drive letter, joins a relative path to the base folder and lets matchPathCase repair
 * letter case. Writing goes through toStoredPath, which uses isPathInside to choose a relative or
 * absolute form before toBackslashes.
 */
#include "WinPath.h"

#include <QDir>
#include <QFileInfo>

namespace classlib {

namespace {

bool hasDriveLetter(const QString &s)
{
    // Only an ASCII letter counts; QChar::isLetter alone would also accept non-Latin letters, so
    // "ж:x" stays a relative name.
    return s.size() >= 2 && s[1] == QLatin1Char(':') && s[0].unicode() < 0x80 && s[0].isLetter();
}

QString forwardSlashes(QString s)
{
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s;
}

} // namespace

bool isAbsoluteStoredPath(const QString &stored)
{
    return hasDriveLetter(stored) || stored.startsWith(QLatin1Char('\\')) || stored.startsWith(QLatin1Char('/'));
}

QString matchPathCase(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    // Relative paths, and paths that exist as spelled, come back folded without any folder being
    // listed.
    if (!clean.startsWith(QLatin1Char('/')) || QFileInfo::exists(clean))
        return clean;
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = QStringLiteral("/");
    bool lost = false; // once a segment is missing, the rest is kept as written
    for (const QString &part : parts) {
        const QString exact = QDir(current).filePath(part);
        // After a miss that folder does not exist and cannot be listed, so each later segment is
        // appended as written.
        if (lost || QFileInfo::exists(exact)) {
            current = exact;
            continue;
        }
        QDir dir(current);
        // Sorting by name makes the pick among several case variants of one name the same on every
        // run.
        const QStringList entries =
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        QString found;
        for (const QString &e : entries) {
            if (e.compare(part, Qt::CaseInsensitive) == 0) {
                found = e;
                break;
            }
        }
        if (found.isEmpty()) {
            lost = true;
            current = exact;
        } else {
            current = dir.filePath(found);
        }
    }
    return current;
}

QString resolveStoredPath(const QString &stored, const QString &baseDir)
{
    QString s = forwardSlashes(stored.trimmed());
    if (s.isEmpty())
        return QDir::cleanPath(baseDir);
    if (hasDriveLetter(s)) {
        // "C:/Data/c.svg" becomes "/Data/c.svg"; "C:x" becomes "x" and then "/x", so a
        // drive-relative path is taken from the root.
        s = s.mid(2);
        if (!s.startsWith(QLatin1Char('/')))
            s.prepend(QLatin1Char('/'));
    }
    const QString full =
        s.startsWith(QLatin1Char('/')) ? s : QDir::cleanPath(QDir(QFileInfo(baseDir).absoluteFilePath()).filePath(s));
    return matchPathCase(full);
}

QString toBackslashes(const QString &path)
{
    QString s = path;
    s.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return s;
}

bool isPathInside(const QString &path, const QString &dir)
{
    const QString p = QDir::cleanPath(forwardSlashes(path));
    QString d = QDir::cleanPath(forwardSlashes(dir));
    if (p == d)
        return true;
    if (!d.endsWith(QLatin1Char('/')))
        d += QLatin1Char('/');
    return p.startsWith(d);
}

QString toStoredPath(const QString &path, const QString &baseDir)
{
    const QString p = QDir::cleanPath(forwardSlashes(path));
    const QString base = QDir::cleanPath(forwardSlashes(baseDir));
    // The folder itself is stored absolute rather than as "."; with base "/p", "/p/SVG/a.svg" is
    // stored as "SVG\a.svg" and "/q/b.svg" as "\q\b.svg".
    if (!base.isEmpty() && p != base && isPathInside(p, base))
        return toBackslashes(QDir(base).relativeFilePath(p));
    return toBackslashes(p);
}

} // namespace classlib
