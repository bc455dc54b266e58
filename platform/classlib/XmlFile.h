#pragma once
// An XML file over pugixml that keeps its encoding: a file is read in its declared encoding
// (Windows-1251 or UTF-8), written back in the same one with its declaration kept, and a new
// file is written UTF-8 without a declaration. Saving is atomic: the old file is never lost.
// pugixml never loads DTDs or external entities, and entity references other than the five
// predefined ones and character references stay as written, so reading is safe on any input.

#include "classlibcore_export.h"
#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

namespace classlib {

class CLASSLIBCORE_EXPORT XmlFile {
public:
    // Deepest nesting of nodes a file may have; deeper files are refused when read, as no
    // real file comes near it and the program's tree walks and the writer must stay bounded.
    static constexpr int kMaxDepth = 256;

    XmlFile() = default;

    // Reads and parses path; false with *error ("... <file>: <what> (строка L, позиция C)")
    // on a missing file, an unknown encoding, broken XML or nesting deeper than kMaxDepth.
    // The document is then empty.
    bool load(const QString &path, QString *error = nullptr);
    // Parses bytes as if read from fileName (used in messages and by save()).
    bool loadFromBytes(const QByteArray &bytes, const QString &fileName, QString *error = nullptr);
    // Parses a document held as text (clipboard, strings); the encoding becomes UTF-8.
    bool loadFromString(const QString &text, QString *error = nullptr);

    // Writes to the path it was loaded from (or last saved to).
    bool save(QString *error = nullptr);
    bool saveAs(const QString &path, QString *error = nullptr);
    // The bytes save() would write.
    QByteArray toBytes() const;
    // The document as text, without declaration.
    QString toString() const;

    pugi::xml_document &document() { return m_doc; }
    const pugi::xml_document &document() const { return m_doc; }
    pugi::xml_node root() const { return m_doc.document_element(); }

    const QString &path() const { return m_path; }
    // "windows-1251" or "UTF-8" (as the declaration spells it when there is one).
    const QString &encoding() const { return m_encoding; }
    // Changes the encoding written; updates the declaration when there is one.
    void setEncoding(const QString &encoding);
    // Indentation of saved files; "\t" or blanks. Default two blanks.
    void setIndent(const QString &indent) { m_indent = indent; }
    // Empties the document (a new file: UTF-8, no declaration).
    void clear();

private:
    pugi::xml_document m_doc;
    QString m_path;
    QString m_encoding = QStringLiteral("UTF-8");
    QString m_indent = QStringLiteral("  ");
    bool m_bom = false;
};

// Levels of nesting from node down (node itself is level 1), counted without recursion;
// counting stops as soon as it passes limit, so a hostile file costs no more than that.
CLASSLIBCORE_EXPORT int xmlNestingDepth(const pugi::xml_node &node, int limit);

// The text of an attribute as QString, and back.
CLASSLIBCORE_EXPORT QString xmlText(const pugi::xml_attribute &attribute);
CLASSLIBCORE_EXPORT QString xmlText(const pugi::xml_node &node); // child_value()
CLASSLIBCORE_EXPORT QByteArray xmlUtf8(const QString &text);

} // namespace classlib
