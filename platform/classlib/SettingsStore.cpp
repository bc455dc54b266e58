#include "SettingsStore.h"

#include "AtomicFile.h"
#include "Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cctype>
#include <cerrno>
#include <sys/stat.h>

namespace classlib {

// The INI text of the stores, read and written here rather than by QSettings: its writes trust
// a final flush they do not check, and its reads would wait on a FIFO. Keys and values are
// escaped as QSettings escapes them, so files it wrote read the same: a key path's "/" is "\"
// in the file, other characters outside [A-Za-z0-9_.-] are %XX or %UXXXX; a value with ";",
// "," or "=" or with blanks at its ends is quoted; \", \\ and the C escapes stand for
// themselves. Values are texts: an unquoted comma stays part of the text.
struct IniEntry {
    QString key; // full path, "/" between parts
    QString value;
};

namespace {

using IniEntries = QList<IniEntry>;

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
    for (const QChar qc : text) {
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
            } else {
                out += QString(qc).toUtf8();
            }
        }
    }
    if (quote || out.startsWith(' ') || out.endsWith(' '))
        out = '"' + out + '"';
    return out;
}

IniEntries parseIni(const QByteArray &bytes)
{
    IniEntries entries;
    QHash<QString, qsizetype> index;
    QString section;
    for (const QByteArray &text : bytes.split('\n')) {
        QByteArrayView line = text;
        line = line.trimmed();
        if (line.startsWith("\xEF\xBB\xBF"))
            line = line.sliced(3).trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            const qsizetype close = line.lastIndexOf(']');
            const QByteArrayView name = line.sliced(1, (close > 0 ? close : line.size()) - 1).trimmed();
            // [General] holds keys at the top; a folder really named General is [%General].
            if (name.compare("General", Qt::CaseInsensitive) == 0)
                section.clear();
            else if (name.compare("%General", Qt::CaseInsensitive) == 0)
                section = QStringLiteral("General");
            else
                section = unescapeKey(name);
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QString key = unescapeKey(line.first(eq).trimmed());
        const QString full = section.isEmpty() ? key : section + QLatin1Char('/') + key;
        const QString value = unescapeValue(line.sliced(eq + 1));
        if (const auto it = index.constFind(full); it != index.constEnd()) {
            entries[*it].value = value;
        } else {
            index.insert(full, entries.size());
            entries.append({full, value});
        }
    }
    return entries;
}

// Sections by the first part of the key path, in the order they first come; keys without a
// folder go to [General], as QSettings puts them.
QByteArray writeIni(const IniEntries &entries)
{
    QStringList sections;
    QHash<QString, QByteArray> bodies;
    for (const IniEntry &e : entries) {
        const qsizetype slash = e.key.indexOf(QLatin1Char('/'));
        const QString section = slash < 0 ? QString() : e.key.left(slash);
        const QString rest = slash < 0 ? e.key : e.key.mid(slash + 1);
        if (!bodies.contains(section))
            sections << section;
        bodies[section] += escapeKey(rest) + '=' + escapeValue(e.value) + '\n';
    }
    QByteArray out;
    for (const QString &section : sections) {
        if (!out.isEmpty())
            out += '\n';
        const QByteArray name = section.isEmpty() ? QByteArray("General")
                                : section.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0
                                    ? QByteArray("%General")
                                    : escapeKey(section);
        out += '[' + name + "]\n" + bodies.value(section);
    }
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

// The entry for the value, matching without regard to letter case; -1 when there is none.
qsizetype findValue(const IniEntries &entries, const QString &keyPath, const QString &valueName)
{
    const QStringList parts = keyParts(keyPath);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QString rest;
        if (startsWithCi(entries[i].key, parts, &rest) && rest.compare(valueName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The full key of a new value: parts of the path already stored keep their stored spelling.
QString newKey(const IniEntries &entries, const QString &keyPath, const QString &valueName)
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

SettingsStore SettingsStore::user()
{
    return SettingsStore(userFilePath(), true);
}

SettingsStore SettingsStore::machine(bool writable)
{
    return SettingsStore(machineFilePath(), writable);
}

bool SettingsStore::load(IniEntries *entries, QString *error) const
{
    entries->clear();
    struct stat st {};
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0 && errno == ENOENT)
        return true; // nothing stored yet
    QByteArray bytes;
    QString why;
    if (!readRegularFile(m_path, &bytes, &why, kMaxStoreSize)) {
        const QString text = QStringLiteral("Не удалось прочитать настройки из %1: %2")
                                 .arg(QDir::toNativeSeparators(m_path), why.section(QStringLiteral(": "), -1));
        // Reads of an unusable store find nothing; the log says why for the stores nobody asks about.
        qCWarning(lcShell).noquote() << text;
        return fail(error, text);
    }
    *entries = parseIni(bytes);
    return true;
}

QString SettingsStore::readProblem() const
{
    IniEntries entries;
    QString error;
    return load(&entries, &error) ? QString() : error;
}

bool SettingsStore::contains(const QString &keyPath, const QString &valueName) const
{
    QString v;
    return readString(keyPath, valueName, v);
}

bool SettingsStore::readString(const QString &keyPath, const QString &valueName, QString &value) const
{
    IniEntries entries;
    if (!load(&entries, nullptr))
        return false;
    const qsizetype i = findValue(entries, keyPath, valueName);
    if (i < 0)
        return false;
    value = entries[i].value;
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
    const QString shown = QDir::toNativeSeparators(m_path);
    if (!m_writable)
        return fail(error, QStringLiteral("Хранилище настроек %1 доступно только для чтения").arg(shown));
    // A store that cannot be read is not written either: the rewrite would drop what it holds.
    IniEntries entries;
    if (!load(&entries, error))
        return false;
    bool changed = false;
    for (const Change &c : changes) {
        const qsizetype i = findValue(entries, c.keyPath, c.valueName);
        if (!c.value) {
            if (i >= 0) {
                entries.removeAt(i);
                changed = true;
            }
        } else if (i < 0) {
            entries.append({newKey(entries, c.keyPath, c.valueName), *c.value});
            changed = true;
        } else if (entries[i].value != *c.value) {
            entries[i].value = *c.value;
            changed = true;
        }
    }
    // An unchanged store is not rewritten: starting and closing the program touch it only for
    // what really changed.
    if (!changed)
        return true;
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return fail(error, QStringLiteral("Не удалось создать папку для %1").arg(shown));
    QString why;
    if (!writeFileAtomically(m_path, writeIni(entries), &why))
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
    IniEntries entries;
    load(&entries, nullptr);
    const QStringList parts = keyParts(keyPath);
    QStringList out;
    for (const IniEntry &e : entries) {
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
