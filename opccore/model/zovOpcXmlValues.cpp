#include "opccore/model/zovOpcXmlValues.h"

#include "platform/classlib/Exception.h"
#include "platform/classlib/Variant.h"
#include "platform/classlib/VariantText.h"
#include "platform/classlib/XmlFile.h"

#include <QDir>

namespace zovOpcXml {

namespace {

// "ListOpcAliases" № 2 when the element is one of a list, else just its name.
QString describeElement(const pugi::xml_node &node)
{
    const QString name = QString::fromUtf8(node.name());
    const pugi::xml_node parent = node.parent();
    if (!parent || parent.type() == pugi::node_document)
        return QStringLiteral("\"%1\"").arg(name);
    int index = 1;
    for (pugi::xml_node n = node.previous_sibling(node.name()); n; n = n.previous_sibling(node.name()))
        ++index;
    return QStringLiteral("\"%1\" № %2").arg(name).arg(index);
}

[[noreturn]] void raiseMissing(const pugi::xml_node &node, const char *name, const QString &fileName)
{
    throw classlib::Exception(
        QStringLiteral("Ошибка чтения файла %1: у элемента %2 не задан обязательный атрибут \"%3\"")
            .arg(QDir::toNativeSeparators(fileName), describeElement(node), QString::fromUtf8(name)));
}

[[noreturn]] void raiseInvalid(const pugi::xml_node &node, const char *name, const QString &value,
                               const QString &fileName)
{
    throw classlib::Exception(
        QStringLiteral("Ошибка чтения файла %1: атрибут \"%3\" элемента %2 имеет недопустимое значение \"%4\"")
            .arg(QDir::toNativeSeparators(fileName), describeElement(node), QString::fromUtf8(name), value));
}

// The class library's conversion of the attribute's text to the type asked for.
classlib::Variant convert(const pugi::xml_node &node, const char *name, quint16 type, const QString &fileName)
{
    const pugi::xml_attribute attribute = node.attribute(name);
    const QString text = classlib::xmlText(attribute);
    if (!attribute || text.isEmpty())
        raiseMissing(node, name, fileName);
    classlib::Variant result;
    if (!classlib::changeType(classlib::Variant::fromString(text), type, result))
        raiseInvalid(node, name, text, fileName);
    return result;
}

} // namespace

QString readText(const pugi::xml_node &node, const char *name)
{
    return classlib::xmlText(node.attribute(name));
}

bool hasAttribute(const pugi::xml_node &node, const char *name)
{
    return bool(node.attribute(name));
}

bool readBool(const pugi::xml_node &node, const char *name, const QString &fileName)
{
    return convert(node, name, classlib::VT_BOOL, fileName).toBool();
}

quint8 readUInt8(const pugi::xml_node &node, const char *name, const QString &fileName)
{
    return quint8(convert(node, name, classlib::VT_UI1, fileName).toInt64());
}

quint16 readUInt16(const pugi::xml_node &node, const char *name, const QString &fileName)
{
    return quint16(convert(node, name, classlib::VT_UI2, fileName).toInt64());
}

quint32 readUInt32(const pugi::xml_node &node, const char *name, const QString &fileName)
{
    return quint32(convert(node, name, classlib::VT_UI4, fileName).toInt64());
}

bool readBool(const pugi::xml_node &node, const char *name, bool fallback, const QString &fileName)
{
    return hasAttribute(node, name) ? readBool(node, name, fileName) : fallback;
}

quint16 readUInt16(const pugi::xml_node &node, const char *name, quint16 fallback, const QString &fileName)
{
    return hasAttribute(node, name) ? readUInt16(node, name, fileName) : fallback;
}

quint32 readUInt32(const pugi::xml_node &node, const char *name, quint32 fallback, const QString &fileName)
{
    return hasAttribute(node, name) ? readUInt32(node, name, fileName) : fallback;
}

void writeText(pugi::xml_node &node, const char *name, const QString &value)
{
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute)
        attribute = node.append_attribute(name);
    attribute.set_value(value.toUtf8().constData());
}

void writeBool(pugi::xml_node &node, const char *name, bool value)
{
    writeText(node, name, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void writeUInt(pugi::xml_node &node, const char *name, quint64 value)
{
    writeText(node, name, QString::number(value));
}

void removeChildren(pugi::xml_node &node, const char *name)
{
    for (pugi::xml_node child = node.child(name); child;) {
        const pugi::xml_node next = child.next_sibling(name);
        node.remove_child(child);
        child = next;
    }
}

} // namespace zovOpcXml
