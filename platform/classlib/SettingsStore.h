#pragma once
// Settings stores in place of the registry, with the registry's key paths and value names:
// per user  "$XDG_CONFIG_HOME/ZOV/Ulvenor.ini" (HKEY_CURRENT_USER, e.g.
//           "Software\ZOV\Ulvenor\Projects" value "LastProject_0"),
// per machine "<first of $XDG_CONFIG_DIRS>/ZOV/Ulvenor.ini" (HKEY_LOCAL_MACHINE, e.g.
//           "SOFTWARE\ZOV\Fennik3" value "RootDir"); read-only for the program.
// Key paths and value names match without regard to letter case, as in the registry.

#include "classlibcore_export.h"
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace classlib {

struct IniDocument;

// How long a write waits for another program's write of the same store (state of the services
// object); a write that gets no turn in this time fails.
struct SettingsLockWait {
    qint64 ms = 5000;
};

class CLASSLIBCORE_EXPORT SettingsStore {
public:
    SettingsStore(QString filePath, bool writable);

    // The current user's store (writable) and the machine's (read-only unless asked, which
    // only tests and the installer do). Paths follow the environment at the time of the call.
    static SettingsStore user();
    static SettingsStore machine(bool writable = false);
    static QString userFilePath();
    static QString machineFilePath();
    // A read-only store of text already read (through a folder's door, say); filePath only
    // names it. Nothing is read from filePath.
    static SettingsStore ofText(QString filePath, const QByteArray &text);

    const QString &filePath() const { return m_path; }
    bool isWritable() const { return m_writable; }

    bool contains(const QString &keyPath, const QString &valueName) const;
    // False when the value is missing.
    bool readString(const QString &keyPath, const QString &valueName, QString &value) const;
    QString readString(const QString &keyPath, const QString &valueName, const QString &defaultValue = QString()) const;
    // A missing value or one that is not an integer gives defaultValue.
    int readInt(const QString &keyPath, const QString &valueName, int defaultValue = 0) const;

    // Why the store cannot be read (its file is not a regular file, cannot be opened, ...),
    // naming the file; empty when it reads or does not exist. Reads of an unreadable store
    // find nothing, and writes to it fail.
    QString readProblem() const;

    // Write and sync to disk; false with *error on a read-only store, an empty value name, a
    // lock another program holds past SettingsLockWait, or a failed write, which leaves the file
    // as it was. A write that changes nothing does not touch the file. A write holds the lock
    // file "<file>.lock" and changes the file as it is on disk under it, so writes of other
    // programs between two of this one are kept. Only the lines of the changed values change:
    // comments, lines the store does not understand, every other value, the spacing of a
    // changed line and the file's line ends stay as they were. The texts name the file and
    // give the reason after it.
    bool writeString(const QString &keyPath, const QString &valueName, const QString &value, QString *error = nullptr);
    bool writeInt(const QString &keyPath, const QString &valueName, int value, QString *error = nullptr);
    bool removeValue(const QString &keyPath, const QString &valueName, QString *error = nullptr);
    // Several writes (a value) and removals (no value) at once, in one rewrite of the file.
    struct Change {
        QString keyPath;
        QString valueName;
        std::optional<QString> value;
    };
    bool apply(const QList<Change> &changes, QString *error = nullptr);
    // Changes that depend on what is stored (a list kept in order): make reads the store and
    // gives them. Under the lock it reads the file as it is then, so a change another program
    // made meanwhile is part of what it reads rather than overwritten.
    bool update(const std::function<QList<Change>(const SettingsStore &)> &make, QString *error = nullptr);

    QStringList valueNames(const QString &keyPath) const;
    QStringList subKeys(const QString &keyPath) const;

    // How many times the stores of the current services object have parsed a file: a read
    // parses its file only when the file changed since it was parsed.
    static qint64 parseCount();

private:
    // The parsed file (an empty one when there is none), or nullptr with *error. fresh reads
    // the file even when its signature says it is unchanged.
    std::shared_ptr<const IniDocument> load(QString *error, bool fresh = false) const;
    // The value names (folders false) or sub-key names (true) right under the key path.
    QStringList children(const QString &keyPath, bool folders) const;

    QString m_path;
    bool m_writable;
    std::shared_ptr<const IniDocument> m_text; // set: the store is this text, not a file
};

} // namespace classlib
