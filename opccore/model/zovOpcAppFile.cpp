/*
 * Reads and writes the application file's document, kept in an XmlFile: root attributes go through
 * the value helpers, and the alias and widget lists are repeated child elements that are rebuilt
 * on each write. Loading parses into a separate XmlFile and takes it only after the parse and the
 * root-name check pass; New starts an empty document instead. Setters and list writers work on the
 * root node, so LoadFromFile or New comes first, and SaveToFile refuses an object without a
 * document. Widget file names are stored as bare names and read back with their extension turned
 * into ".xml".
 */
#include "opccore/model/zovOpcAppFile.h"

#include "opccore/model/zovOpcXmlValues.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/FolderDoor.h"

#include <QDir>
#include <QFileInfo>

using namespace zovOpcXml;

namespace {

// Element names used for the root check and for child lookups; each list name repeats once per
// alias or widget.
const char *const kRoot = "OpcApplication";
const char *const kAliases = "ListOpcAliases";
const char *const kWidgets = "ListOpcWidgets";

bool isNameDelimiter(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':');
}

// Stored names are Windows paths: the name part follows the last "\", "/" or drive colon.
QString extractFileName(const QString &path)
{
    // Walks back from the end to just after the last delimiter: "C:\Proj\Forms\FormMain.xml" gives
    // "FormMain.xml", "C:Main.xml" gives "Main.xml", and a name with no delimiter is returned
    // whole.
    qsizetype i = path.size();
    while (i > 0 && !isNameDelimiter(path.at(i - 1)))
        --i;
    return path.mid(i);
}

QString changeFileExt(const QString &path, const QString &extension)
{
    // Scans back for a dot but stops at the first delimiter, so a dot in a folder name is never
    // taken: "Forms\Main.dfm" gives "Forms\Main.xml", "dir.v2\Main" gives "dir.v2\Main.xml", and
    // an empty name gives ".xml".
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (path.at(i) == QLatin1Char('.'))
            return path.left(i) + extension;
        if (isNameDelimiter(path.at(i)))
            break;
    }
    return path + extension;
}

} // namespace

QString TzovOpcAppFile::fileNameInProject(const QString &aProjectPath)
{
    return QDir(aProjectPath).filePath(QStringLiteral("Ulvenor.xml"));
}

QList<TzovOpcAliasSettings> TzovOpcAppFile::defaultAliases()
{
    // The first alias's name equals defaultAliasName(), so a new project's default alias is in its
    // list; fields not set here keep the struct's defaults.
    TzovOpcAliasSettings model;
    model.Name = QStringLiteral("zovOpcModel");
    model.OpcServerName = QStringLiteral("Zov.Model.1");
    model.Separator = QLatin1Char('\\');
    TzovOpcAliasSettings tavrin;
    tavrin.Name = QStringLiteral("zovOpcTavrin");
    tavrin.OpcServerName = QStringLiteral("Opc.Zov.1");
    tavrin.Separator = QLatin1Char(':');
    return {model, tavrin};
}

void TzovOpcAppFile::LoadFromFile(const QString &aFileName)
{
    // Parsed into a local XmlFile and moved into m_file only after both checks pass, which is how
    // a failed load leaves the kept document alone.
    classlib::XmlFile fresh;
    QString error;
    if (!fresh.load(aFileName, &error))
        throw classlib::Exception(
            QStringLiteral("Ошибка чтения файла %1\n%2").arg(QDir::toNativeSeparators(aFileName), error));
    // A well-formed file with another root element is refused too, and the message names both
    // roots.
    if (qstrcmp(fresh.root().name(), kRoot) != 0)
        throw classlib::Exception(QStringLiteral("Ошибка чтения файла %1\nКорневой элемент \"%2\" вместо \"%3\"")
                                      .arg(QDir::toNativeSeparators(aFileName), QString::fromUtf8(fresh.root().name()),
                                           QString::fromLatin1(kRoot)));
    m_file = std::move(fresh);
}

void TzovOpcAppFile::New()
{
    // Old content is dropped first; unlike a new binding document, only the root is appended and
    // no declaration node.
    m_file.clear();
    m_file.document().append_child(kRoot);
}

quint8 TzovOpcAppFile::Version() const
{
    return readUInt8(root(), "Version", fileName());
}

QString TzovOpcAppFile::DefaultAliasName() const
{
    return readText(root(), "DefaultAliasName");
}

QString TzovOpcAppFile::ProjectXMLPath() const
{
    return readText(root(), "ProjectXMLPath");
}

void TzovOpcAppFile::setVersion(quint8 aVersion)
{
    pugi::xml_node node = root();
    writeUInt(node, "Version", aVersion);
}

void TzovOpcAppFile::setDefaultAliasName(const QString &aName)
{
    pugi::xml_node node = root();
    writeText(node, "DefaultAliasName", aName);
}

void TzovOpcAppFile::setProjectXMLPath(const QString &aPath)
{
    // A file that never had the attribute keeps its bytes when nothing was set.
    pugi::xml_node node = root();
    // An attribute already present is overwritten even by an empty path, so clearing a stored path
    // reaches the file.
    if (!aPath.isEmpty() || hasAttribute(node, "ProjectXMLPath"))
        writeText(node, "ProjectXMLPath", aPath);
}

void TzovOpcAppFile::readAliases(const std::function<void(const TzovOpcAliasSettings &)> &aAdd) const
{
    // Only children named ListOpcAliases are visited, in document order; other children between
    // them are skipped.
    for (pugi::xml_node e = root().child(kAliases); e; e = e.next_sibling(kAliases)) {
        TzovOpcAliasSettings alias;
        // Only these two reads pass a default (false and 2700, the struct's own), so files without
        // bridge settings still load; the other attributes follow the value helpers' own rules.
        alias.UseBridge = readBool(e, "UseBridge", false, fileName());
        alias.BridgePort = readUInt16(e, "BridgePort", 2700, fileName());
        alias.Name = readText(e, "Name");
        alias.HostName = readText(e, "HostName");
        alias.OpcServerName = readText(e, "OpcServerName");
        alias.IsAllowWrite = readBool(e, "IsAllowWrite", fileName());
        alias.IsAutoConnect = readBool(e, "IsAutoConnect", fileName());
        alias.IntervalPing = readUInt32(e, "IntervalPing", fileName());
        alias.IntervalBrowseRead = readUInt32(e, "IntervalBrowseRead", fileName());
        alias.IsAutoBrowseConnect = readBool(e, "IsAutoBrowseConnect", fileName());
        // Only the first character counts; an alias without one keeps the usual "\".
        const QString separator = readText(e, "Separator");
        if (!separator.isEmpty())
            alias.Separator = separator.at(0);
        aAdd(alias);
    }
}

QList<TzovOpcAliasSettings> TzovOpcAppFile::aliases() const
{
    QList<TzovOpcAliasSettings> result;
    // When a later element raises, the partly filled list is lost along with the exception.
    readAliases([&](const TzovOpcAliasSettings &alias) { result.append(alias); });
    return result;
}

void TzovOpcAppFile::writeAliases(const QList<TzovOpcAliasSettings> &aAliases)
{
    pugi::xml_node node = root();
    // Old alias elements are removed and new ones appended, so the aliases end up after any other
    // root children, in the list's order; an empty list leaves none.
    removeChildren(node, kAliases);
    for (const TzovOpcAliasSettings &alias : aAliases) {
        pugi::xml_node e = node.append_child(kAliases);
        writeText(e, "Name", alias.Name);
        writeText(e, "OpcServerName", alias.OpcServerName);
        writeText(e, "HostName", alias.HostName);
        // Stored as a one-character text, which readAliases reads back by its first character.
        writeText(e, "Separator", QString(alias.Separator));
        writeBool(e, "IsAllowWrite", alias.IsAllowWrite);
        writeBool(e, "IsAutoConnect", alias.IsAutoConnect);
        writeUInt(e, "IntervalPing", alias.IntervalPing);
        writeUInt(e, "IntervalBrowseRead", alias.IntervalBrowseRead);
        writeBool(e, "IsAutoBrowseConnect", alias.IsAutoBrowseConnect);
        writeBool(e, "UseBridge", alias.UseBridge);
        writeUInt(e, "BridgePort", alias.BridgePort);
    }
}

void TzovOpcAppFile::readWidgets(const std::function<void(const TzovOpcWidgetEntry &)> &aAdd) const
{
    for (pugi::xml_node e = root().child(kWidgets); e; e = e.next_sibling(kWidgets))
        aAdd({readText(e, "ClassName"), changeFileExt(readText(e, "FileName"), QStringLiteral(".xml"))});
}

QList<TzovOpcWidgetEntry> TzovOpcAppFile::widgets() const
{
    QList<TzovOpcWidgetEntry> result;
    readWidgets([&](const TzovOpcWidgetEntry &widget) { result.append(widget); });
    return result;
}

void TzovOpcAppFile::writeWidgets(const QList<TzovOpcWidgetEntry> &aWidgets)
{
    pugi::xml_node node = root();
    removeChildren(node, kWidgets);
    for (const TzovOpcWidgetEntry &widget : aWidgets) {
        pugi::xml_node e = node.append_child(kWidgets);
        writeText(e, "ClassName", widget.ClassName);
        // Only the name part is stored and any folder is dropped; with the read above,
        // "C:\Proj\FormMain.pas" is written as "FormMain.pas" and read back as "FormMain.xml".
        writeText(e, "FileName", extractFileName(widget.FileName));
    }
}

void TzovOpcAppFile::SaveToFile(const QString &aFileName)
{
    const QString shown = QDir::toNativeSeparators(aFileName);
    // Checked before any folder is made, so an object without a document creates nothing on disk.
    if (!hasDocument())
        throw classlib::Exception(QStringLiteral("Ошибка записи файла %1: документ не загружен").arg(shown));
    // absolutePath resolves a relative file name against the working directory before the folders
    // are made.
    const QString folder = QFileInfo(aFileName).absolutePath();
    // Made beneath the project's folder: never through a link out of it.
    if (QString why; !classlib::makeProjectFolders(folder, &why))
        throw classlib::Exception(QStringLiteral("Ошибка записи файла %1\n%2").arg(shown, why));
    QString error;
    if (!m_file.saveAs(aFileName, &error))
        throw classlib::Exception(QStringLiteral("Ошибка записи файла %1\n%2").arg(shown, error));
}
