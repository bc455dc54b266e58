#include "SettingsStore.h"

#include "AtomicFile.h"
#include "Log.h"
#include "Services.h"
#include "SystemFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace classlib {

// The INI text of the stores, read and written here rather than by QSettings: its writes trust
// a final flush they do not check, and its reads would wait on a FIFO. Keys and values are
// escaped as QSettings escapes them, so files it wrote read the same: a key path's "/" is "\"
// in the file, other characters outside [A-Za-z0-9_.-] are %XX or %UXXXX; a value with ";",
// "," or "=" or with blanks at its ends is quoted; \", \\ and the C escapes stand for
// themselves. Values are texts: an unquoted comma stays part of the text.
//
// A file is also edited by hand, so a write changes only the lines of the values it changes:
// comments, lines the store does not understand, bytes that are not UTF-8 and the layout stay
// as they were, and every value that read before the write reads the same after it.
struct IniEntry {
    QString key;            // full path, "/" between parts
    QString value;          // from the last line that sets the key
    QList<qsizetype> lines; // the lines that set it, in order; none for a value not yet written
};

// A parsed file: its lines as they are, and the values they set.
struct IniDocument {
    QList<QByteArray> lines; // without their '\n'
    bool lastTerminated = true;
    QList<IniEntry> entries;               // in the order keys first come
    QHash<QString, qsizetype> exact;       // key -> entry
    QHash<QString, qsizetype> folded;      // case-folded key -> first such entry
    QHash<QString, qsizetype> insertAfter; // section -> the line new keys of it follow

    void index()
    {
        exact.clear();
        folded.clear();
        // Backwards, so that the first entry of each spelling stays in folded.
        for (qsizetype i = entries.size() - 1; i >= 0; --i) {
            exact.insert(entries[i].key, i);
            folded.insert(entries[i].key.toCaseFolded(), i);
        }
    }
};

namespace {

QString unescapeKey(QByteArrayView raw)
{
    QString out;
    QByteArray plain;
    auto flush = [&] {
        out += QString::fromUtf8(plain);
        plain.clear();
    };
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\\') {
            plain += '/';
        } else if (c == '%') {
            // %XX is a Latin-1 character, %UXXXX any other.
            const bool wide = i + 1 < raw.size() && raw[i + 1] == 'U';
            const qsizetype first = i + (wide ? 2 : 1);
            const qsizetype digits = wide ? 4 : 2;
            bool ok = first + digits <= raw.size();
            const uint code = ok ? QByteArray(raw.data() + first, digits).toUInt(&ok, 16) : 0;
            if (!ok) {
                plain += c;
                continue;
            }
            flush();
            out += QChar(char16_t(code));
            i = first + digits - 1;
        } else {
            plain += c;
        }
    }
    flush();
    return out;
}

QByteArray escapeKey(const QString &key)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const QChar qc : key) {
        const char16_t ch = qc.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
                   ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += hex[ch / 16];
            out += hex[ch % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(ch >> shift) & 0xF];
        }
    }
    return out;
}

QString unescapeValue(QByteArrayView raw)
{
    QByteArray out;
    bool quoted = false;
    qsizetype unquotedEnd = 0; // trailing blanks outside quotes are not part of the value
    qsizetype i = 0;
    while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t'))
        ++i;
    for (; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"') {
            quoted = !quoted;
            unquotedEnd = out.size();
            continue;
        }
        if (c == ';' && !quoted)
            break;
        if (c == '\\' && i + 1 < raw.size()) {
            const char e = raw[++i];
            switch (e) {
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            case 'x': {
                qsizetype j = i + 1;
                while (j < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[j])))
                    ++j;
                const uint code = QByteArray(raw.data() + i + 1, j - i - 1).toUInt(nullptr, 16);
                out += QString(QChar(char16_t(code))).toUtf8();
                i = j - 1;
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    qsizetype j = i;
                    while (j < raw.size() && j < i + 3 && raw[j] >= '0' && raw[j] <= '7')
                        ++j;
                    out += char(QByteArray(raw.data() + i, j - i).toUInt(nullptr, 8));
                    i = j - 1;
                } else {
                    out += e;
                }
            }
            unquotedEnd = out.size();
            continue;
        }
        out += c;
        if (quoted || (c != ' ' && c != '\t'))
            unquotedEnd = out.size();
    }
    out.truncate(unquotedEnd);
    QString text = QString::fromUtf8(out);
    // QSettings marks a text that starts with "@" by doubling it, and writes nothing as
    // "@Invalid()".
    if (text.startsWith(QLatin1String("@@")))
        text.remove(0, 1);
    else if (text == QLatin1String("@Invalid()"))
        text.clear();
    return text;
}

QByteArray escapeValue(const QString &value)
{
    const QString text = value.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + value : value;
    QByteArray out;
    bool quote = false;
    bool hexBefore = false; // a digit right after a \x escape would join it
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar qc = text[i];
        const char16_t ch = qc.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            quote = true;
        if (hexBefore && std::isxdigit(int(ch)) && ch < 0x80) {
            out += "\\x" + QByteArray::number(uint(ch), 16);
            continue;
        }
        hexBefore = false;
        switch (ch) {
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1F) {
                out += "\\x" + QByteArray::number(uint(ch), 16);
                hexBefore = true;
            } else if (qc.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                // A character outside the Basic Multilingual Plane is one UTF-8 sequence.
                out += QStringView(text).sliced(i, 2).toUtf8();
                ++i;
            } else {
                out += QStringView(&qc, 1).toUtf8();
            }
        }
    }
    if (quote || out.startsWith(' ') || out.endsWith(' '))
        out = '"' + out + '"';
    return out;
}

QString unescapeSection(QByteArrayView line)
{
    const qsizetype close = line.lastIndexOf(']');
    const QByteArrayView name = line.sliced(1, (close > 0 ? close : line.size()) - 1).trimmed();
    // [General] holds keys at the top; a folder really named General is [%General].
    if (name.compare("General", Qt::CaseInsensitive) == 0)
        return QString();
    if (name.compare("%General", Qt::CaseInsensitive) == 0)
        return QStringLiteral("General");
    return unescapeKey(name);
}

QByteArray sectionHeader(const QString &section)
{
    const QByteArray name = section.isEmpty() ? QByteArray("General")
                            : section.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0
                                ? QByteArray("%General")
                                : escapeKey(section);
    return '[' + name + ']';
}

IniDocument parseIni(const QByteArray &bytes)
{
    IniDocument doc;
    if (!bytes.isEmpty()) {
        doc.lines = bytes.split('\n');
        if (bytes.endsWith('\n'))
            doc.lines.removeLast();
        else
            doc.lastTerminated = false;
    }
    QString section;
    for (qsizetype n = 0; n < doc.lines.size(); ++n) {
        QByteArrayView line = doc.lines[n];
        line = line.trimmed();
        if (line.startsWith("\xEF\xBB\xBF"))
            line = line.sliced(3).trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            section = unescapeSection(line);
            doc.insertAfter.insert(section, n);
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QString key = unescapeKey(line.first(eq).trimmed());
        const QString full = section.isEmpty() ? key : section + QLatin1Char('/') + key;
        const QString value = unescapeValue(line.sliced(eq + 1));
        doc.insertAfter.insert(section, n);
        if (const auto it = doc.exact.constFind(full); it != doc.exact.constEnd()) {
            doc.entries[*it].value = value;
            doc.entries[*it].lines << n;
        } else {
            doc.exact.insert(full, doc.entries.size());
            doc.entries.append({full, value, {n}});
        }
    }
    doc.index();
    return doc;
}

// The section a new key goes to: the first part of its path; keys without a folder go to
// [General], as QSettings puts them, and so do keys with an empty first or last part, whose
// line would otherwise have no name ("a/" is "a\" there).
QString sectionOf(const QString &key)
{
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    return slash <= 0 || slash + 1 == key.size() ? QString() : key.left(slash);
}

QByteArray newLine(const IniEntry &e)
{
    const QString section = sectionOf(e.key);
    const QString rest = section.isEmpty() ? e.key : e.key.mid(section.size() + 1);
    return escapeKey(rest) + '=' + escapeValue(e.value);
}

// The line of a changed value: what came up to its "=", and the blanks after it, stay as they
// were ("Key = value" keeps its spacing).
QByteArray changedLine(const QByteArray &line, const QString &value)
{
    qsizetype start = line.indexOf('=') + 1;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
        ++start;
    QByteArray out = line.left(start) + escapeValue(value);
    if (line.endsWith('\r'))
        out += '\r';
    return out;
}

// The file after changes: the lines as they were but for the changed values (a new value
// takes the line of the one it replaces), without the lines of removed values, and new
// values after the last line of their section or in new sections at the end.
QByteArray writeIni(const IniDocument &doc, const QHash<qsizetype, QByteArray> &changed, const QSet<qsizetype> &removed)
{
    QHash<qsizetype, QList<QByteArray>> after;
    QStringList newSections;
    QHash<QString, QList<QByteArray>> newBodies;
    for (const IniEntry &e : doc.entries) {
        if (!e.lines.isEmpty())
            continue;
        const QString section = sectionOf(e.key);
        if (const auto it = doc.insertAfter.constFind(section); it != doc.insertAfter.constEnd()) {
            after[*it] << newLine(e);
        } else {
            if (!newBodies.contains(section))
                newSections << section;
            newBodies[section] << newLine(e);
        }
    }
    // New lines end as the file's first line does: a file written on Windows keeps CR LF.
    const QByteArray eol =
        !doc.lines.isEmpty() && doc.lines.first().endsWith('\r') && (doc.lines.size() > 1 || doc.lastTerminated)
            ? QByteArray("\r\n")
            : QByteArray("\n");
    QByteArray out;
    bool unterminated = false; // the last line of the file had no line end and nothing followed yet
    for (qsizetype n = 0; n < doc.lines.size(); ++n) {
        if (!removed.contains(n)) {
            out += changed.contains(n) ? changed.value(n) : doc.lines[n];
            unterminated = n + 1 == doc.lines.size() && !doc.lastTerminated;
            // A line keeps its own end (its CR is part of it); the last one gets the file's
            // when something follows it.
            out += unterminated ? eol : QByteArray("\n");
        }
        for (const QByteArray &line : after.value(n)) {
            out += line + eol;
            unterminated = false;
        }
    }
    for (const QString &section : newSections) {
        if (!out.isEmpty())
            out += eol;
        out += sectionHeader(section) + eol;
        for (const QByteArray &line : newBodies.value(section))
            out += line + eol;
        unterminated = false;
    }
    if (unterminated)
        out.chop(eol.size());
    return out;
}

QStringList keyParts(const QString &keyPath)
{
    QString k = keyPath;
    k.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return k.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

bool startsWithCi(const QString &key, const QStringList &parts, QString *rest)
{
    QString prefix = parts.join(QLatin1Char('/'));
    if (prefix.isEmpty()) {
        *rest = key;
        return true;
    }
    prefix += QLatin1Char('/');
    if (!key.startsWith(prefix, Qt::CaseInsensitive))
        return false;
    *rest = key.mid(prefix.size());
    return true;
}

QString joinKey(const QStringList &parts, const QString &valueName)
{
    return parts.isEmpty() ? valueName : parts.join(QLatin1Char('/')) + QLatin1Char('/') + valueName;
}

// The entry for the value, matching without regard to letter case; -1 when there is none.
qsizetype findValue(const IniDocument &doc, const QString &keyPath, const QString &valueName)
{
    return doc.folded.value(joinKey(keyParts(keyPath), valueName).toCaseFolded(), -1);
}

// The full key of a new value: parts of the path already stored keep their stored spelling.
QString newKey(const QList<IniEntry> &entries, const QString &keyPath, const QString &valueName)
{
    QStringList stored;
    for (const QString &part : keyParts(keyPath)) {
        QString spelled = part;
        for (const IniEntry &e : entries) {
            QString rest;
            if (!startsWithCi(e.key, stored, &rest))
                continue;
            const QString first = rest.section(QLatin1Char('/'), 0, 0);
            if (rest.contains(QLatin1Char('/')) && first.compare(part, Qt::CaseInsensitive) == 0) {
                spelled = first;
                break;
            }
        }
        stored << spelled;
    }
    stored << valueName;
    return stored.join(QLatin1Char('/'));
}

QString configHome()
{
    const QString env = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!env.isEmpty() && QDir::isAbsolutePath(env))
        return env;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString configDir()
{
    for (const QString &d : qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d))
            return d;
    return QStringLiteral("/etc/xdg");
}

// A settings file is a few kilobytes; anything near this is not one.
constexpr qint64 kMaxStoreSize = 16 << 20;

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

bool sameTime(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A file's identity, size and times.
struct FileSignature {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    explicit FileSignature(const struct stat &st)
        : device(st.st_dev), inode(st.st_ino), size(st.st_size), modified(st.st_mtim), changed(st.st_ctim)
    {
    }
    bool operator==(const FileSignature &o) const
    {
        return device == o.device && inode == o.inode && size == o.size && sameTime(modified, o.modified) &&
               sameTime(changed, o.changed);
    }
};

// A file changed within this many seconds may change again with the same signature: the file
// system's clock ticks coarsely and an inode freed by a replaced file is used again.
constexpr time_t kSettleSeconds = 2;

// The parsed stores by path, so that a read parses its file again only when it changed. A file
// whose signature is as when it was parsed, and that had settled by then, is taken as unchanged;
// one that had not is read again and its bytes compared.
class IniCache {
public:
    std::shared_ptr<const IniDocument> find(const QString &path, const FileSignature &signature)
    {
        const QMutexLocker lock(&m_mutex);
        const auto it = m_files.constFind(path);
        if (it == m_files.constEnd() || !it->settled || !(it->signature == signature))
            return nullptr;
        return it->document;
    }
    std::shared_ptr<const IniDocument> store(const QString &path, const FileSignature &signature, QByteArray bytes,
                                             bool settled)
    {
        const QMutexLocker lock(&m_mutex);
        auto it = m_files.find(path);
        if (it == m_files.end() || it->bytes != bytes) {
            ++m_parses;
            auto document = std::make_shared<const IniDocument>(parseIni(bytes));
            it = m_files.insert(path, {signature, std::move(bytes), std::move(document), settled});
        } else {
            it->signature = signature;
            it->settled = settled;
        }
        return it->document;
    }
    void forget(const QString &path)
    {
        const QMutexLocker lock(&m_mutex);
        m_files.remove(path);
    }
    qint64 parses() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_parses;
    }

private:
    struct Cached {
        FileSignature signature;
        QByteArray bytes;
        std::shared_ptr<const IniDocument> document;
        bool settled = false;
    };
    mutable QMutex m_mutex;
    QHash<QString, Cached> m_files;
    qint64 m_parses = 0;
};

// The changes made to doc, with its changed lines and the lines removed; false when they change
// nothing.
bool edit(IniDocument &doc, const QList<SettingsStore::Change> &changes, QHash<qsizetype, QByteArray> &changedLines,
          QSet<qsizetype> &removedLines)
{
    bool changed = false;
    for (const SettingsStore::Change &c : changes) {
        const qsizetype i = findValue(doc, c.keyPath, c.valueName);
        if (!c.value) {
            if (i >= 0) {
                // Every line of the key goes: an earlier one would otherwise give its value.
                for (const qsizetype line : doc.entries[i].lines)
                    removedLines.insert(line);
                doc.entries.removeAt(i);
                doc.index();
                changed = true;
            }
        } else if (i < 0) {
            const QString key = newKey(doc.entries, c.keyPath, c.valueName);
            doc.entries.append({key, *c.value, {}});
            doc.exact.insert(key, doc.entries.size() - 1);
            doc.folded.insert(key.toCaseFolded(), doc.entries.size() - 1);
            changed = true;
        } else if (doc.entries[i].value != *c.value) {
            IniEntry &e = doc.entries[i];
            e.value = *c.value;
            if (!e.lines.isEmpty())
                changedLines.insert(e.lines.last(), changedLine(doc.lines[e.lines.last()], e.value));
            changed = true;
        }
    }
    return changed;
}

// The writers of one store in several programs (the editor, Work mode, the editor's test run)
// take turns: a write holds an advisory lock on "<store>.lock" from the read it starts from to
// the rename that ends it, else a write between the two would be lost. The lock is flock(2)'s, so
// a program that dies drops it; the file goes when the lock is released, and a writer that
// locked a file removed meanwhile tries again on the new one.
class StoreLock {
public:
    StoreLock() = default;
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;
    ~StoreLock()
    {
        if (m_fd < 0)
            return;
        ::unlink(m_path.constData());
        ::close(m_fd);
    }

    // Taken within waitMs, or false with *why.
    bool take(const QString &path, qint64 waitMs, QString *why)
    {
        m_path = QFile::encodeName(path);
        const QDeadlineTimer deadline(std::max<qint64>(waitMs, 0));
        for (;;) {
            // Replaced: released and removed by its holder after this one opened it.
            const LockedFile lock = lockFileAt(path, O_RDONLY | O_CREAT, 0600);
            switch (lock.outcome) {
            case LockedFile::Locked:
                m_fd = lock.fd;
                return true;
            case LockedFile::NotOpened:
                *why = lock.err == ELOOP ? QStringLiteral("это символическая ссылка") : osReason(lock.err);
                return false;
            case LockedFile::NotRegular:
                *why = QStringLiteral("это не обычный файл");
                return false;
            case LockedFile::NotLocked:
                *why = osReason(lock.err);
                return false;
            case LockedFile::Held:
            case LockedFile::Replaced:
                break;
            }
            if (deadline.hasExpired()) {
                *why = QStringLiteral("его держит другая программа");
                return false;
            }
            // Short turns: a writer waiting longer between tries than another takes between its
            // writes would hardly ever find the lock free.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    QByteArray m_path;
    int m_fd = -1;
};

} // namespace

SettingsStore::SettingsStore(QString filePath, bool writable) : m_path(std::move(filePath)), m_writable(writable) {}

QString SettingsStore::userFilePath()
{
    return configHome() + QStringLiteral("/ZOV/Ulvenor.ini");
}

QString SettingsStore::machineFilePath()
{
    return configDir() + QStringLiteral("/ZOV/Ulvenor.ini");
}

SettingsStore SettingsStore::ofText(QString filePath, const QByteArray &text)
{
    SettingsStore store(std::move(filePath), false);
    store.m_text = std::make_shared<const IniDocument>(parseIni(text));
    return store;
}

SettingsStore SettingsStore::user()
{
    return SettingsStore(userFilePath(), true);
}

SettingsStore SettingsStore::machine(bool writable)
{
    return SettingsStore(machineFilePath(), writable);
}

std::shared_ptr<const IniDocument> SettingsStore::load(QString *error, bool fresh) const
{
    static const auto empty = std::make_shared<const IniDocument>();
    if (m_text)
        return m_text;
    struct stat st {};
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0 && errno == ENOENT)
        return empty; // nothing stored yet
    IniCache &cache = services().state<IniCache>();
    const FileSignature signature(st);
    if (auto document = fresh ? nullptr : cache.find(m_path, signature))
        return document;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const bool settled = std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec) + kSettleSeconds < now.tv_sec;
    QByteArray bytes;
    QString why;
    if (!readRegularFile(m_path, &bytes, &why, kMaxStoreSize)) {
        cache.forget(m_path);
        const QString text = QStringLiteral("Не удалось прочитать настройки из %1: %2")
                                 .arg(QDir::toNativeSeparators(m_path), why.section(QStringLiteral(": "), -1));
        // Reads of an unusable store find nothing; the log says why for the stores nobody asks about.
        qCWarning(lcShell).noquote() << text;
        fail(error, text);
        return nullptr;
    }
    return cache.store(m_path, signature, std::move(bytes), settled);
}

qint64 SettingsStore::parseCount()
{
    const IniCache *cache = services().findState<IniCache>();
    return cache ? cache->parses() : 0;
}

QString SettingsStore::readProblem() const
{
    QString error;
    return load(&error) ? QString() : error;
}

bool SettingsStore::contains(const QString &keyPath, const QString &valueName) const
{
    QString v;
    return readString(keyPath, valueName, v);
}

bool SettingsStore::readString(const QString &keyPath, const QString &valueName, QString &value) const
{
    const auto doc = load(nullptr);
    if (!doc)
        return false;
    const qsizetype i = findValue(*doc, keyPath, valueName);
    if (i < 0)
        return false;
    value = doc->entries[i].value;
    return true;
}

QString SettingsStore::readString(const QString &keyPath, const QString &valueName, const QString &defaultValue) const
{
    QString v;
    return readString(keyPath, valueName, v) ? v : defaultValue;
}

int SettingsStore::readInt(const QString &keyPath, const QString &valueName, int defaultValue) const
{
    QString v;
    if (!readString(keyPath, valueName, v))
        return defaultValue;
    bool ok = false;
    const int i = v.trimmed().toInt(&ok);
    return ok ? i : defaultValue;
}

bool SettingsStore::apply(const QList<Change> &changes, QString *error)
{
    return update([&changes](const SettingsStore &) { return changes; }, error);
}

bool SettingsStore::update(const std::function<QList<Change>(const SettingsStore &)> &make, QString *error)
{
    const QString shown = QDir::toNativeSeparators(m_path);
    if (!m_writable)
        return fail(error, QStringLiteral("Хранилище настроек %1 доступно только для чтения").arg(shown));
    auto unnamed = [&](const QList<Change> &changes) {
        return std::any_of(changes.begin(), changes.end(), [](const Change &c) { return c.valueName.isEmpty(); })
                   ? !fail(error, QStringLiteral("Не удалось записать настройки в %1: пустое имя значения").arg(shown))
                   : false;
    };
    // A store that cannot be read is not written either: the rewrite would drop what it holds.
    // An unchanged store is not rewritten, nor locked: starting and closing the program touch it
    // only for what really changed.
    const auto seen = load(error);
    if (!seen)
        return false;
    {
        const QList<Change> changes = make(*this);
        if (unnamed(changes))
            return false;
        IniDocument doc = *seen;
        QHash<qsizetype, QByteArray> changedLines;
        QSet<qsizetype> removedLines;
        if (!edit(doc, changes, changedLines, removedLines))
            return true;
    }
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return fail(error, QStringLiteral("Не удалось создать папку для %1").arg(shown));
    StoreLock lock;
    QString why;
    if (!lock.take(m_path + QStringLiteral(".lock"), services().state<SettingsLockWait>().ms, &why))
        return fail(error, QStringLiteral("Не удалось записать настройки в %1: файл блокировки %2: %3")
                               .arg(shown, QDir::toNativeSeparators(m_path + QStringLiteral(".lock")), why));
    // A writer killed during its write left its temporary beside the store for good: it goes
    // now. One being written now is held by its writer and stays.
    removeAbandonedTemporaries(QFileInfo(m_path).absolutePath());
    // Read again under the lock: the changes are made from and to the file as the last writer
    // left it.
    const auto loaded = load(error, true);
    if (!loaded)
        return false;
    const QList<Change> changes = make(*this);
    if (unnamed(changes))
        return false;
    IniDocument doc = *loaded;
    QHash<qsizetype, QByteArray> changedLines;
    QSet<qsizetype> removedLines;
    if (!edit(doc, changes, changedLines, removedLines))
        return true;
    const QByteArray bytes = writeIni(doc, changedLines, removedLines);
    // A file past the size the store reads would lose every value.
    if (bytes.size() > kMaxStoreSize)
        return fail(error, QStringLiteral("Не удалось записать настройки в %1: файл стал бы больше %2 байт")
                               .arg(shown)
                               .arg(kMaxStoreSize));
    const bool written = writeFileAtomically(m_path, bytes, &why);
    services().state<IniCache>().forget(m_path);
    if (!written)
        return fail(
            error,
            QStringLiteral("Не удалось записать настройки в %1: %2").arg(shown, why.section(QStringLiteral(": "), -1)));
    return true;
}

bool SettingsStore::writeString(const QString &keyPath, const QString &valueName, const QString &value, QString *error)
{
    return apply({{keyPath, valueName, value}}, error);
}

bool SettingsStore::writeInt(const QString &keyPath, const QString &valueName, int value, QString *error)
{
    return writeString(keyPath, valueName, QString::number(value), error);
}

bool SettingsStore::removeValue(const QString &keyPath, const QString &valueName, QString *error)
{
    return apply({{keyPath, valueName, std::nullopt}}, error);
}

QStringList SettingsStore::children(const QString &keyPath, bool folders) const
{
    const auto doc = load(nullptr);
    if (!doc)
        return {};
    const QStringList parts = keyParts(keyPath);
    QStringList out;
    for (const IniEntry &e : doc->entries) {
        QString rest;
        if (!startsWithCi(e.key, parts, &rest) || rest.contains(QLatin1Char('/')) != folders)
            continue;
        const QString name = rest.section(QLatin1Char('/'), 0, 0);
        if (!out.contains(name))
            out << name;
    }
    out.sort();
    return out;
}

QStringList SettingsStore::valueNames(const QString &keyPath) const
{
    return children(keyPath, false);
}

QStringList SettingsStore::subKeys(const QString &keyPath) const
{
    return children(keyPath, true);
}

} // namespace classlib
