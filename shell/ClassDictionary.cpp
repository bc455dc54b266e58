/*
 * Finds a module's resources by type and name below its roots, loads icons as square pixmaps, and
 * fills a ControlInfo's property set and caption map from a dictionary resource.
 * findModuleResource is the shared lookup that loadModuleIcon and LoadClassDictionary call before
 * they decode anything. The program's own resources must be registered before they can be found,
 * and moduleResourceRoots does that the first time the program's roots are asked for.
 */
#include "ClassDictionary.h"

#include "Plugins.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Encoding.h"
#include "platform/classlib/FolderDoor.h"
#include "platform/classlib/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QRegularExpression>

// The shell is a static library: its resources are registered by hand, once.
static void initShellResources()
{
    // A static local is initialised only once, even under concurrent first calls.
    static const bool done = [] {
        Q_INIT_RESOURCE(shelldictionaries);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

const QString kProgramRoot = QStringLiteral(":/ulvenor");

bool nameMatches(const QFileInfo &entry, const QString &name)
{
    // completeBaseName drops only the last extension. "Edit.png" matches both "Edit" and
    // "Edit.png", and "a.b.png" matches "a.b".
    return entry.fileName().compare(name, Qt::CaseInsensitive) == 0 ||
           entry.completeBaseName().compare(name, Qt::CaseInsensitive) == 0;
}

} // namespace

QStringList moduleResourceRoots(const PluginModule *module)
{
    if (module)
        return module->resourceRoots();
    initShellResources();
    return {kProgramRoot};
}

QString findModuleResource(const PluginModule *module, const QString &type, const QString &name)
{
    if (name.isEmpty())
        return QString();
    // Roots are searched in order, and entries within a type folder are sorted by name, so the
    // first match wins. If both "X.png" and "X.svg" exist, "X.png" is returned.
    for (const QString &root : moduleResourceRoots(module)) {
        const QDir dir(root + QLatin1Char('/') + type);
        if (!dir.exists())
            continue;
        for (const QFileInfo &entry : dir.entryInfoList(QDir::Files, QDir::Name))
            if (nameMatches(entry, name))
                return entry.filePath();
    }
    return QString();
}

QPixmap loadModuleIcon(const PluginModule *module, const QString &name, int size)
{
    const QString path = findModuleResource(module, QStringLiteral("ICON"), name);
    if (path.isEmpty())
        return QPixmap();
    // Icons drawn at one size serve both lists; smaller pictures are scaled up too.
    QImage image(path);
    // Formats QImage cannot load are tried once more through QIcon at the requested size.
    if (image.isNull())
        image = QIcon(path).pixmap(size, size).toImage();
    if (image.isNull())
        return QPixmap();
    // The aspect ratio is ignored: a 16×32 picture asked for at 32 becomes 32×32.
    if (image.size() != QSize(size, size))
        image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return QPixmap::fromImage(image);
}

QString decodeDictionaryText(const QByteArray &bytes)
{
    // The byte order mark is dropped so the first path does not start with U+FEFF.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    return classlib::decodeWindows1251(bytes);
}

bool LoadClassDictionary(ControlInfo &entry, const QString &resourceName)
{
    const QString path = findModuleResource(entry.Module, QStringLiteral("TXT"), resourceName);
    if (path.isEmpty())
        return false;
    QByteArray bytes;
    QString why;
    // A read failure is logged and returns false, the same as a missing resource.
    if (!classlib::readProjectFile(path, &bytes, &why)) {
        qCWarning(lcShell).noquote() << why;
        return false;
    }
    // Parsed in memory: no scratch file another process could read or replace.
    ParseClassDictionary(entry, bytes);
    return true;
}

void ParseClassDictionary(ControlInfo &entry, const QByteArray &bytes)
{
    const QStringList words =
        decodeDictionaryText(bytes).split(QRegularExpression(QStringLiteral("[ \\t\\r\\n]+")), Qt::SkipEmptyParts);
    // Words are taken two at a time, as path then caption.
    for (qsizetype i = 0; i < words.size(); i += 2) {
        const QString &path = words.at(i);
        const QString caption = i + 1 < words.size() ? words.at(i + 1) : QString();
        // A path listed twice is kept once, and a later caption for the same key replaces the
        // earlier one.
        entry.Properties.insert(path);
        // The key is the text after the last dot: "Font.Color" gives "Color", and a path with no
        // dot is its own key. A path ending in a dot gives an empty key and so no caption.
        const QString key = path.mid(path.lastIndexOf(QLatin1Char('.')) + 1);
        if (!key.isEmpty())
            entry.Captions.insert(key, caption);
    }
}
