// The settings store's INI files, edited by hand: a write must keep every value that read
// before it. The input is the file; after a NUL byte, NUL-separated, the key path, value name
// and value of the write (a recent project by default).
#include "FuzzSupport.h"

#include "platform/classlib/SettingsStore.h"

#include <cstdio>
#include <cstdlib>

namespace {

// One value as read before the write: its key path, its name and the string read.
struct Read {
    QString path, name, value;
};

// Gathers readable string values depth-first, joining subkey names with '/'. It keeps at most 64
// values and visits at most 256 keys, so deeply nested or very large files stay bounded.
void collect(const classlib::SettingsStore &store, const QString &path, QList<Read> &out, int &folders)
{
    if (++folders > 256)
        return;
    for (const QString &name : store.valueNames(path)) {
        if (out.size() >= 64)
            return;
        QString value;
        if (store.readString(path, name, value))
            out.append({path, name, value});
    }
    for (const QString &sub : store.subKeys(path))
        if (out.size() < 64)
            collect(store, path.isEmpty() ? sub : path + QLatin1Char('/') + sub, out, folders);
}

[[noreturn]] void finding(const char *what, const Read &r, const QString &got)
{
    std::fprintf(stderr, "%s: [%s] %s: %s, now %s\n", what, qPrintable(r.path), qPrintable(r.name), qPrintable(r.value),
                 qPrintable(got));
    std::abort();
}

// Normalizes a key for comparison: backslashes become slashes, empty segments drop and the result
// is case-folded, so path A\B with name X and path /a/b/ with name x both give a/b/x.
QString folded(const QString &path, const QString &name)
{
    QString key = path;
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = key.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return (parts.isEmpty() ? name : parts.join(QLatin1Char('/')) + QLatin1Char('/') + name).toCaseFolded();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::beginInput();
    const QByteArray input = fuzzsupport::bytes(data, size);
    // Without a NUL, the whole input is the file and the default recent-project write is used.
    // Missing parts after a NUL become empty strings.
    const qsizetype nul = input.indexOf('\0');
    Read write{QStringLiteral("Software\\ZOV\\Ulvenor\\Projects"), QStringLiteral("LastProject_0"),
               QStringLiteral("/home/оператор/📁 Проекты/Demo.veskx")};
    if (nul >= 0) {
        const QList<QByteArray> parts = input.mid(nul + 1).split('\0');
        write.path = QString::fromUtf8(parts.value(0));
        write.name = QString::fromUtf8(parts.value(1));
        write.value = QString::fromUtf8(parts.value(2));
    }
    const QByteArray file = nul >= 0 ? input.left(nul) : input;
    const QString path = fuzzsupport::scratchFile(file, "Ulvenor.ini");
    classlib::SettingsStore store(path, true);
    QList<Read> before;
    int folders = 0;
    collect(store, QString(), before, folders);
    // When the store refuses the write, the file on disk must still hold exactly the input bytes.
    if (!store.writeString(write.path, write.name, write.value)) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || f.readAll() != file)
            finding("a failed write changed the file", write, QString());
        return 0;
    }
    QString got;
    if (!store.readString(write.path, write.name, got) || got != write.value)
        finding("the written value reads otherwise", write, got);
    // Values read before whose folded key matches the written one are skipped below, so a
    // differently cased or slashed spelling of the written key is not checked.
    const QString written = folded(write.path, write.name);
    for (const Read &r : before) {
        if (folded(r.path, r.name) == written)
            continue;
        got = QStringLiteral("<none>");
        if (!store.readString(r.path, r.name, got) || got != r.value)
            finding("a value the write did not touch changed", r, got);
    }
    return 0;
}
