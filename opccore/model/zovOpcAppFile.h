#pragma once
// The project's application file "Ulvenor.xml" in its Dynamic folder: the default alias
// name, the aliases (named OPC server connections) and the form and frame classes that have
// a binding file.
//
//   <OpcApplication Version="1" DefaultAliasName="zovOpcModel" [ProjectXMLPath="..."]>
//     <ListOpcAliases Name=".." OpcServerName=".." HostName=".." Separator="\" IsAllowWrite="true"
//        IsAutoConnect="true" IntervalPing="2000" IntervalBrowseRead="1000"
//        IsAutoBrowseConnect="true" UseBridge="false" BridgePort="2700"/>   (one per alias)
//     <ListOpcWidgets ClassName="TFormMain" FileName="FormMain.xml"/>       (one per class)
//   </OpcApplication>
//
// The document read is kept: attributes and children of the root that are not ours
// ("LastSelGroupRulesName" among them) are written back as they were, in the file's own
// encoding; the alias and widget elements are rebuilt on every write. A new document is
// written in UTF-8 without a declaration. Value rules are those of zovOpcXmlValues.h.

#include "opcmodel_export.h"
#include "platform/classlib/XmlFile.h"

#include <QChar>
#include <QList>
#include <QString>

#include <functional>

// The stored settings of one alias ("ListOpcAliases").
struct OPCMODEL_EXPORT TzovOpcAliasSettings {
    QString Name;          // as OPC names write it in square brackets
    QString OpcServerName; // ProgID of the server
    QString HostName;      // empty: this computer
    QChar Separator = QLatin1Char('\\');
    bool IsAllowWrite = true;
    bool IsAutoConnect = true;
    quint32 IntervalPing = 2000;       // ms between status checks
    quint32 IntervalBrowseRead = 1000; // ms between refreshes of the designer's browse dialog
    bool IsAutoBrowseConnect = true;
    bool UseBridge = false;
    quint16 BridgePort = 2700;

    bool operator==(const TzovOpcAliasSettings &) const = default;
};

// One form or frame class with a binding file ("ListOpcWidgets").
struct OPCMODEL_EXPORT TzovOpcWidgetEntry {
    QString ClassName; // with its leading "T"
    QString FileName;  // read: the stored name with the extension ".xml"; written: file name part only

    bool operator==(const TzovOpcWidgetEntry &) const = default;
};

class OPCMODEL_EXPORT TzovOpcAppFile {
public:
    // Always this name, whatever the program's executable is called.
    static QString fileNameInProject(const QString &aProjectPath);
    static QString defaultAliasName() { return QStringLiteral("zovOpcModel"); }
    // The aliases of a new project: "zovOpcModel" ("Zov.Model.1", "\") and "zovOpcTavrin"
    // ("Opc.Zov.1", ":").
    static QList<TzovOpcAliasSettings> defaultAliases();

    // Reads and parses the file. A missing, unreadable or malformed file raises
    // classlib::Exception ("Ошибка чтения файла ...") and leaves the document as it was.
    void LoadFromFile(const QString &aFileName);
    // An empty document with the root "OpcApplication".
    void New();
    bool hasDocument() const { return bool(m_file.root()); }

    // Root attributes. "Version" is required: missing or not a byte raises.
    quint8 Version() const;
    QString DefaultAliasName() const;
    QString ProjectXMLPath() const;
    void setVersion(quint8 aVersion);
    void setDefaultAliasName(const QString &aName);
    // Written only when the file has the attribute or the value is not empty.
    void setProjectXMLPath(const QString &aPath);

    // The alias elements in document order; each is handed to aAdd as soon as it is read,
    // so when a later element raises, the aliases before it have been delivered.
    void readAliases(const std::function<void(const TzovOpcAliasSettings &)> &aAdd) const;
    QList<TzovOpcAliasSettings> aliases() const;
    void writeAliases(const QList<TzovOpcAliasSettings> &aAliases);

    void readWidgets(const std::function<void(const TzovOpcWidgetEntry &)> &aAdd) const;
    QList<TzovOpcWidgetEntry> widgets() const;
    void writeWidgets(const QList<TzovOpcWidgetEntry> &aWidgets);

    // Creates the folder when missing and replaces the file atomically; raises
    // classlib::Exception when it cannot, and the old file is then untouched.
    void SaveToFile(const QString &aFileName);
    QByteArray toBytes() const { return m_file.toBytes(); }
    const QString &encoding() const { return m_file.encoding(); }
    const QString &fileName() const { return m_file.path(); }

private:
    pugi::xml_node root() const { return m_file.root(); }

    classlib::XmlFile m_file;
};
