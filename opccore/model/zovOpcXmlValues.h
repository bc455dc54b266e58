#pragma once
// Attribute values of the core's XML files (the application file and the binding files):
// every scalar is an attribute of its element; booleans are written "true"/"false" and read
// from "true"/"false" in any letter case or from a number (0 false, anything else true);
// integers are written in decimal. A missing text attribute reads as empty. A required
// attribute that is missing, empty or does not convert raises classlib::Exception naming the
// file, the element and the attribute.

#include <QString>
#include <QtGlobal>

#include <pugixml.hpp>

namespace zovOpcXml {

QString readText(const pugi::xml_node &node, const char *name);
bool hasAttribute(const pugi::xml_node &node, const char *name);

// Required values; fileName is only used in the error message.
bool readBool(const pugi::xml_node &node, const char *name, const QString &fileName);
quint8 readUInt8(const pugi::xml_node &node, const char *name, const QString &fileName);
quint16 readUInt16(const pugi::xml_node &node, const char *name, const QString &fileName);
quint32 readUInt32(const pugi::xml_node &node, const char *name, const QString &fileName);

// Values with a fallback for a missing attribute; one that is present must convert.
bool readBool(const pugi::xml_node &node, const char *name, bool fallback, const QString &fileName);
quint16 readUInt16(const pugi::xml_node &node, const char *name, quint16 fallback, const QString &fileName);
quint32 readUInt32(const pugi::xml_node &node, const char *name, quint32 fallback, const QString &fileName);

// Set the attribute, in place when it exists, else appended after the others.
void writeText(pugi::xml_node &node, const char *name, const QString &value);
void writeBool(pugi::xml_node &node, const char *name, bool value);
void writeUInt(pugi::xml_node &node, const char *name, quint64 value);

// Removes every child element of that name.
void removeChildren(pugi::xml_node &node, const char *name);

} // namespace zovOpcXml
