#pragma once
// Attribute values of the core's XML files (the application file and the binding files):
// every scalar is an attribute of its element; booleans are written "true"/"false" and read
// from "true"/"false" in any letter case or from a number (0 false, anything else true);
// integers are written in decimal. A missing text attribute reads as empty. A required
// attribute that is missing, empty or does not convert raises classlib::Exception naming the
// file, the element and the attribute.

#include "opcmodel_export.h"
#include <QSharedDataPointer>
#include <QString>
#include <QtGlobal>

#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include <pugixml.hpp>

struct TzovOpcPropertyDescription;

namespace zovOpcXml {

// While one is alive on a thread, readText there gives one shared string per distinct text
// instead of a copy per attribute: a binding file repeats its property names, values and
// patterns on every element. It keys on the document's own text, so it must not outlive the
// document being read; scopes nest (the inner one is used).
class OPCMODEL_EXPORT SharedTexts {
public:
    SharedTexts();
    ~SharedTexts();
    SharedTexts(const SharedTexts &) = delete;
    SharedTexts &operator=(const SharedTexts &) = delete;

    QString text(const pugi::xml_attribute &attribute);
    // One description per distinct set of parts within the scope. The parts are texts this
    // scope gave, so equal texts are one string and the strings' data tells them apart.
    QSharedDataPointer<TzovOpcPropertyDescription> description(const QString &name, const QString &nameType,
                                                               quint16 typeKind, const QString &possibleValues);
    // The innermost scope alive on this thread, or nullptr.
    static SharedTexts *current();

private:
    using DescriptionKey = std::tuple<const QChar *, const QChar *, const QChar *, quint16>;
    std::unordered_map<std::string_view, QString> m_texts;
    std::map<DescriptionKey, QSharedDataPointer<TzovOpcPropertyDescription>> m_descriptions;
    SharedTexts *m_outer;
};

OPCMODEL_EXPORT QString readText(const pugi::xml_node &node, const char *name);
OPCMODEL_EXPORT bool hasAttribute(const pugi::xml_node &node, const char *name);

// Required values; fileName is only used in the error message.
OPCMODEL_EXPORT bool readBool(const pugi::xml_node &node, const char *name, const QString &fileName);
OPCMODEL_EXPORT quint8 readUInt8(const pugi::xml_node &node, const char *name, const QString &fileName);
OPCMODEL_EXPORT quint16 readUInt16(const pugi::xml_node &node, const char *name, const QString &fileName);
OPCMODEL_EXPORT quint32 readUInt32(const pugi::xml_node &node, const char *name, const QString &fileName);

// Values with a fallback for a missing attribute; one that is present must convert.
OPCMODEL_EXPORT bool readBool(const pugi::xml_node &node, const char *name, bool fallback, const QString &fileName);
OPCMODEL_EXPORT quint16 readUInt16(const pugi::xml_node &node, const char *name, quint16 fallback,
                                   const QString &fileName);
OPCMODEL_EXPORT quint32 readUInt32(const pugi::xml_node &node, const char *name, quint32 fallback,
                                   const QString &fileName);

// Set the attribute, in place when it exists, else appended after the others.
OPCMODEL_EXPORT void writeText(pugi::xml_node &node, const char *name, const QString &value);
OPCMODEL_EXPORT void writeBool(pugi::xml_node &node, const char *name, bool value);
OPCMODEL_EXPORT void writeUInt(pugi::xml_node &node, const char *name, quint64 value);

// Removes every child element of that name.
OPCMODEL_EXPORT void removeChildren(pugi::xml_node &node, const char *name);

} // namespace zovOpcXml
