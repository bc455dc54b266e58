/*
 * Binds a parameter-list XML document held by classlib::XmlFile to three handle classes:
 * TXMLDParams for the params root, TXMLDParam for each param element and TXMLDEnum for each enum
 * element under a param. Each handle holds a shared pointer to the document and a pugixml node, so
 * any handle returned by Param, Enum, Add or Insert keeps the document alive. Scalars are
 * attributes read and written through the helpers in the anonymous namespace. Those helpers throw
 * classlib::Exception naming the element and attribute when a required value is absent or will not
 * convert. A root handle comes from Getparams, which Loadparams and Newparams both end in, and
 * which checks the root or creates it.
 */
#include "opccore/model/zovParams.h"

#include "platform/classlib/Exception.h"
#include "platform/classlib/Format.h"
#include "platform/classlib/FormatSettings.h"

#include <cstring>
#include <limits>

namespace {

const char *const kRoot = "params";
const char *const kParam = "param";
const char *const kEnum = "enum";

QString elementName(const pugi::xml_node &node)
{
    return QString::fromUtf8(node.name());
}

// Never returns. An absent attribute gets the "no attribute" message; otherwise the message quotes
// the rejected text together with the attribute and element names.
[[noreturn]] void conversionError(const pugi::xml_node &node, const char *attribute, const QString &text, bool missing)
{
    if (missing)
        throw classlib::Exception(QStringLiteral("Нет атрибута \"%1\" у элемента \"%2\"")
                                      .arg(QString::fromLatin1(attribute), elementName(node)));
    throw classlib::Exception(QStringLiteral("Недопустимое значение \"%1\" атрибута \"%2\" у элемента \"%3\"")
                                  .arg(text, QString::fromLatin1(attribute), elementName(node)));
}

QString requiredText(const pugi::xml_node &node, const char *attribute)
{
    const pugi::xml_attribute a = node.attribute(attribute);
    // Only an absent attribute is reported as missing; a present one, even with empty text, goes
    // on to the converter.
    if (!a)
        conversionError(node, attribute, {}, true);
    return classlib::xmlText(a);
}

qint64 readInteger(const pugi::xml_node &node, const char *attribute, qint64 low, qint64 high)
{
    const QString text = requiredText(node, attribute);
    qint32 value = 0;
    // The trimmed text is converted, but the untrimmed text is quoted in the error. Bounds come
    // from the caller: for type, "200" converts but exceeds 127 and throws.
    if (!classlib::tryStrToInt(text.trimmed(), value) || value < low || value > high)
        conversionError(node, attribute, text, false);
    return value;
}

double readNumber(const pugi::xml_node &node, const char *attribute)
{
    const QString text = requiredText(node, attribute);
    double value = 0;
    // The process's format first; a file made under a point-decimal locale reads as well.
    if (!classlib::tryStrToFloat(text, value) &&
        !classlib::tryStrToFloat(text, value, classlib::FormatSettings::invariant()))
        conversionError(node, attribute, text, false);
    return value;
}

void writeText(pugi::xml_node &node, const char *attribute, const QString &value)
{
    // An existing attribute is overwritten where it stands and keeps its position; only a new one
    // is appended after the element's other attributes.
    pugi::xml_attribute a = node.attribute(attribute);
    if (!a)
        a = node.append_attribute(attribute);
    a.set_value(classlib::xmlUtf8(value).constData());
}

QString readText(const pugi::xml_node &node, const char *attribute)
{
    // Unlike the integer and number readers, there is no presence check here, so a missing id or
    // text is not an error.
    return classlib::xmlText(node.attribute(attribute));
}

int countChildren(const pugi::xml_node &parent, const char *name)
{
    // Counts only children with this name, so elements of other names around them never shift the
    // indices used by childAt and insertChild.
    int n = 0;
    for (pugi::xml_node c = parent.child(name); c; c = c.next_sibling(name))
        ++n;
    return n;
}

pugi::xml_node childAt(const pugi::xml_node &parent, const char *name, int index)
{
    // A negative index skips the scan, and an index at or past the count ends it; both reach the
    // throw, which quotes the list name and index.
    if (index >= 0) {
        int i = 0;
        for (pugi::xml_node c = parent.child(name); c; c = c.next_sibling(name), ++i)
            if (i == index)
                return c;
    }
    throw classlib::Exception(
        QStringLiteral("Индекс списка \"%1\" вне границ (%2)").arg(QString::fromLatin1(name)).arg(index));
}

pugi::xml_node insertChild(pugi::xml_node &parent, const char *name, int index)
{
    // An index equal to the count means append. Example: with children param, param, x and index
    // 2, the walk back from x stops at the second param, and the new param goes right after it,
    // ahead of x. With no child of that name yet, the new one goes at the parent's end.
    if (index == countChildren(parent, name)) {
        // After the last of the list, so the list stays together.
        pugi::xml_node last = parent.last_child();
        while (last && std::strcmp(last.name(), name) != 0)
            last = last.previous_sibling();
        return last ? parent.insert_child_after(name, last) : parent.append_child(name);
    }
    // Any other index inserts before the child now there; childAt throws for negative or too-large
    // indices, so nothing is inserted in that case.
    return parent.insert_child_before(name, childAt(parent, name, index));
}

} // namespace

// --- TXMLDEnum

qint32 TXMLDEnum::I() const
{
    // The full qint32 range is allowed, so only text that does not convert fails.
    return qint32(readInteger(m_node, "i", std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

void TXMLDEnum::SetI(qint32 value)
{
    writeText(m_node, "i", QString::number(value));
}
QString TXMLDEnum::Text() const
{
    return readText(m_node, "text");
}
void TXMLDEnum::SetText(const QString &value)
{
    writeText(m_node, "text", value);
}

// --- TXMLDParam

QString TXMLDParam::Id() const
{
    return readText(m_node, "id");
}
void TXMLDParam::SetId(const QString &value)
{
    writeText(m_node, "id", value);
}
qint8 TXMLDParam::Type() const
{
    // The bounds are exactly qint8's, so the narrowing cast cannot lose bits.
    return qint8(readInteger(m_node, "type", -128, 127));
}
void TXMLDParam::SetType(qint8 value)
{
    writeText(m_node, "type", QString::number(value));
}
double TXMLDParam::Min() const
{
    return readNumber(m_node, "min");
}
void TXMLDParam::SetMin(double value)
{
    // floatToStr writes in the process format, which readNumber tries first, so a value written
    // here reads back.
    writeText(m_node, "min", classlib::floatToStr(value));
}
double TXMLDParam::Max() const
{
    return readNumber(m_node, "max");
}
void TXMLDParam::SetMax(double value)
{
    writeText(m_node, "max", classlib::floatToStr(value));
}
qint8 TXMLDParam::Npoints() const
{
    return qint8(readInteger(m_node, "npoints", -128, 127));
}
void TXMLDParam::SetNpoints(qint8 value)
{
    writeText(m_node, "npoints", QString::number(value));
}

int TXMLDParam::Count() const
{
    return countChildren(m_node, kEnum);
}
TXMLDEnum TXMLDParam::Enum(int index) const
{
    return {m_document, childAt(m_node, kEnum, index)};
}
TXMLDEnum TXMLDParam::Add()
{
    // Passing Count() as the index takes insertChild's append path, after the last existing enum.
    return Insert(Count());
}
TXMLDEnum TXMLDParam::Insert(int index)
{
    return {m_document, insertChild(m_node, kEnum, index)};
}

// --- TXMLDParams

int TXMLDParams::Count() const
{
    return countChildren(m_node, kParam);
}
TXMLDParam TXMLDParams::Param(int index) const
{
    return {m_document, childAt(m_node, kParam, index)};
}
TXMLDParam TXMLDParams::Add()
{
    return Insert(Count());
}
TXMLDParam TXMLDParams::Insert(int index)
{
    return {m_document, insertChild(m_node, kParam, index)};
}

void TXMLDParams::SaveToFile(const QString &fileName) const
{
    QString error;
    // The error text filled in by saveAs becomes the exception message.
    if (!m_document->saveAs(fileName, &error))
        throw classlib::Exception(error);
}

// --- documents

IXMLDParams Loadparams(const QString &aFileName)
{
    auto document = std::make_shared<classlib::XmlFile>();
    QString error;
    // A load failure throws before Getparams, so read errors and a wrong root give different
    // messages.
    if (!document->load(aFileName, &error))
        throw classlib::Exception(error);
    return Getparams(std::move(document));
}

IXMLDParams Newparams()
{
    auto document = std::make_shared<classlib::XmlFile>();
    // The declaration is appended first, so the params root that Getparams then adds comes after
    // it.
    pugi::xml_node declaration = document->document().append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    return Getparams(std::move(document));
}

IXMLDParams Getparams(std::shared_ptr<classlib::XmlFile> aDocument)
{
    if (!aDocument)
        throw classlib::Exception(QStringLiteral("Нет XML-документа"));
    pugi::xml_node root = aDocument->root();
    // A document with no root element gets an empty params root; a root of another name is
    // refused, and the message carries both names.
    if (!root)
        root = aDocument->document().append_child(kRoot);
    else if (std::strcmp(root.name(), kRoot) != 0)
        throw classlib::Exception(QStringLiteral("Корневой элемент документа \"%1\" вместо \"%2\"")
                                      .arg(elementName(root), QString::fromLatin1(kRoot)));
    return TXMLDParams(std::move(aDocument), root);
}
