/*
 * Reads and writes scalar attribute values of the core's XML elements through pugixml. Readers
 * first try a fast path for the exact forms the core writes ("true"/"false", short plain decimal
 * digits). Anything else goes through the class library's variant conversion, which raises
 * classlib::Exception naming the file, the element and the attribute. A thread-local SharedTexts
 * scope, when one is alive, lets readText hand out one QString per distinct attribute text. The
 * writers set attributes in place or append them, always as UTF-8.
 */
#include "opccore/model/zovOpcXmlValues.h"

#include "opccore/model/zovOpcListSetProperties.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Variant.h"
#include "platform/classlib/VariantText.h"
#include "platform/classlib/XmlFile.h"

#include <QDir>

#include <cstring>

namespace zovOpcXml {

namespace {

// The innermost live scope on this thread. Each constructor saves the previous value in m_outer
// and each destructor restores it, so scopes must end in the reverse order they began.
thread_local SharedTexts *t_sharedTexts = nullptr;

// The forms the core writes ("true"/"false", plain decimal digits) read without making a
// string and a variant for each; anything else takes the class library's conversion below.
bool quickBool(const char *text, bool &value)
{
    // The match is exact and case-sensitive: "TRUE" or "1" returns false here and is left to the
    // slower conversion in readBool.
    if (std::strcmp(text, "true") == 0)
        value = true;
    else if (std::strcmp(text, "false") == 0)
        value = false;
    else
        return false;
    return true;
}

bool quickUInt(const char *text, quint64 max, quint64 &value)
{
    quint64 v = 0;
    int digits = 0;
    for (const char *p = text; *p; ++p, ++digits) {
        // At most 9 digits are taken, so v stays below 10^9 and cannot overflow. A tenth digit, as
        // in "4294967295", a sign, spaces or any other character falls back to the slow path.
        if (*p < '0' || *p > '9' || digits == 9)
            return false;
        v = v * 10 + quint64(*p - '0');
    }
    // Empty text, which is also what a missing attribute gives, is refused here so that convert
    // can report it. A value over max, for example "256" for a quint8, is refused too.
    if (digits == 0 || v > max)
        return false;
    value = v;
    return true;
}

// "ListOpcAliases" № 2 when the element is one of a list, else just its name.
QString describeElement(const pugi::xml_node &node)
{
    const QString name = QString::fromUtf8(node.name());
    const pugi::xml_node parent = node.parent();
    if (!parent || parent.type() == pugi::node_document)
        return QStringLiteral("\"%1\"").arg(name);
    // The position counts earlier siblings with the same name: the third "ListOpcObjs" under its
    // parent gives "\"ListOpcObjs\" № 3".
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
    // QString::arg fills the lowest-numbered placeholder first, so the attribute name goes into %3
    // even though %3 comes before %2 in the text.
    throw classlib::Exception(
        QStringLiteral("Ошибка чтения файла %1: атрибут \"%3\" элемента %2 имеет недопустимое значение \"%4\"")
            .arg(QDir::toNativeSeparators(fileName), describeElement(node), QString::fromUtf8(name), value));
}

// The class library's conversion of the attribute's text to the type asked for.
classlib::Variant convert(const pugi::xml_node &node, const char *name, quint16 type, const QString &fileName)
{
    const pugi::xml_attribute attribute = node.attribute(name);
    const QString text = classlib::xmlText(attribute);
    // A present but empty attribute gets the same "not set" message as a missing one.
    if (!attribute || text.isEmpty())
        raiseMissing(node, name, fileName);
    classlib::Variant result;
    // The text is made a string variant and then changed to the type asked for; if that fails, the
    // original text is quoted in the error.
    if (!classlib::changeType(classlib::Variant::fromString(text), type, result))
        raiseInvalid(node, name, text, fileName);
    return result;
}

} // namespace

SharedTexts::SharedTexts() : m_outer(t_sharedTexts)
{
    t_sharedTexts = this;
}

SharedTexts::~SharedTexts()
{
    t_sharedTexts = m_outer;
}

QString SharedTexts::text(const pugi::xml_attribute &attribute)
{
    // A missing attribute reads as pugixml's empty text, the same as an empty one.
    const std::string_view key(attribute.value());
    // The lookup is on the raw UTF-8 bytes, so xmlText and the QString allocation run once per
    // distinct text.
    const auto found = m_texts.find(key);
    if (found != m_texts.end())
        return found->second;
    return m_texts.emplace(key, classlib::xmlText(attribute)).first->second;
}

QSharedDataPointer<TzovOpcPropertyDescription> SharedTexts::description(const QString &name, const QString &nameType,
                                                                        quint16 typeKind, const QString &possibleValues)
{
    // The key is built from the strings' data pointers. This matches only for texts given by this
    // scope, which share storage. An equal string from elsewhere would get a separate description.
    const DescriptionKey key{name.constData(), nameType.constData(), possibleValues.constData(), typeKind};
    auto found = m_descriptions.find(key);
    if (found == m_descriptions.end()) {
        QSharedDataPointer<TzovOpcPropertyDescription> made(new TzovOpcPropertyDescription);
        made->name = name;
        made->nameType = nameType;
        made->possibleValues = possibleValues;
        made->typeKind = typeKind;
        found = m_descriptions.emplace(key, std::move(made)).first;
    }
    return found->second;
}

SharedTexts *SharedTexts::current()
{
    return t_sharedTexts;
}

QString readText(const pugi::xml_node &node, const char *name)
{
    // Without a scope, each call makes its own string.
    if (SharedTexts *shared = t_sharedTexts)
        return shared->text(node.attribute(name));
    return classlib::xmlText(node.attribute(name));
}

bool hasAttribute(const pugi::xml_node &node, const char *name)
{
    return bool(node.attribute(name));
}

bool readBool(const pugi::xml_node &node, const char *name, const QString &fileName)
{
    bool value = false;
    // The fast path handles the common case. A missing attribute reads as "", fails here, and
    // convert then raises the "not set" error.
    if (quickBool(node.attribute(name).value(), value))
        return value;
    return convert(node, name, classlib::VT_BOOL, fileName).toBool();
}

quint8 readUInt8(const pugi::xml_node &node, const char *name, const QString &fileName)
{
    quint64 value = 0;
    if (quickUInt(node.attribute(name).value(), 0xFF, value))
        return quint8(value);
    return quint8(convert(node, name, classlib::VT_UI1, fileName).toInt64());
}

quint16 readUInt16(const pugi::xml_node &node, const char *name, const QString &fileName)
{
    quint64 value = 0;
    if (quickUInt(node.attribute(name).value(), 0xFFFF, value))
        return quint16(value);
    return quint16(convert(node, name, classlib::VT_UI2, fileName).toInt64());
}

quint32 readUInt32(const pugi::xml_node &node, const char *name, const QString &fileName)
{
    quint64 value = 0;
    if (quickUInt(node.attribute(name).value(), 0xFFFFFFFF, value))
        return quint32(value);
    return quint32(convert(node, name, classlib::VT_UI4, fileName).toInt64());
}

bool readBool(const pugi::xml_node &node, const char *name, bool fallback, const QString &fileName)
{
    // The fallback applies only when the attribute is absent. A present but empty attribute still
    // raises.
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
    // An existing attribute keeps its position, so a rewritten file keeps its attribute order.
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
        // The next sibling is taken before the removal, because the removed node can no longer
        // lead to it.
        const pugi::xml_node next = child.next_sibling(name);
        node.remove_child(child);
        child = next;
    }
}

} // namespace zovOpcXml
