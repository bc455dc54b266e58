/*
 * Converts schematic documents to and from XML text using pugixml. readXsde runs a Reader that
 * parses the whole buffer and checks the root element name, its version attribute and the nesting
 * depth. The Reader then walks page, object and param elements in file order and builds matching
 * pages, objects and parameters in the target Document. Every refusal goes through Reader::fail,
 * which turns a byte offset into a line number and throws classlib::Exception. writeXsde walks the
 * same tree the other way, writing attributes in a fixed order and leaving out empty strings, the
 * Text kind and the Published flags, which are the values the reader assumes when an attribute is
 * absent.
 */
#include "platform/schematic/XsdeFormat.h"

#include "platform/classlib/Exception.h"
#include "platform/classlib/XmlFile.h"
#include "platform/schematic/Document.h"

#include <pugixml.hpp>

#include <array>
#include <sstream>
#include <string>

namespace schematic {

namespace {

// Root element name and the one format version the reader accepts; the writer stamps the same
// pair, so files it writes read back.
const char *const kRoot = "xsde";
const char *const kVersion = "1";

// Kind names as the file stores them, indexed by ParamKind.
const std::array<const char *, 9> kKindNames = {
    "unknown", "integer", "color", "choice", "float", "text", "group", "reference", "boolean",
};

// Turns the UTF-8 strings pugixml hands out into QString; pugixml gives an empty string for a
// missing attribute, so callers pass value() straight in.
QString qs(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Inverse of qs: toStdString encodes as UTF-8, the encoding writeXsde declares.
std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Parses one buffer into a Document. It keeps only a reference to the bytes, so the buffer must
// outlive the Reader; readXsde meets this by using a temporary Reader within one call.
class Reader {
public:
    Reader(const QByteArray &data, const QString &sourceName) : m_data(data), m_sourceName(sourceName) {}

    [[noreturn]] void fail(ptrdiff_t offset, const QString &cause) const
    {
        int line = 1;
        const qsizetype end = std::min<qsizetype>(qsizetype(std::max<ptrdiff_t>(offset, 0)), m_data.size());
        for (qsizetype i = 0; i < end; ++i)
            if (m_data.at(i) == '\n')
                ++line;
        throw classlib::Exception(
            QStringLiteral("Файл схемы «%1» не прочитан: строка %2: %3").arg(m_sourceName).arg(line).arg(cause));
    }

    // Uses the node's offset into the buffer, so the message points at the element that was
    // refused.
    [[noreturn]] void fail(const pugi::xml_node &node, const QString &cause) const { fail(node.offset_debug(), cause); }

    // A missing attribute gives fallback; a present one must be an integer after trimming spaces,
    // so an empty value or "1.5" raises an error instead of turning into 0.
    int intAttr(const pugi::xml_node &node, const char *name, int fallback) const
    {
        const pugi::xml_attribute a = node.attribute(name);
        if (!a)
            return fallback;
        bool ok = false;
        const int v = qs(a.value()).trimmed().toInt(&ok);
        if (!ok)
            fail(node, QStringLiteral("атрибут %1 должен быть целым числом, а не «%2»").arg(qs(name), qs(a.value())));
        return v;
    }

    // Same rules as intAttr, but for decimals, and negative values are refused as well; "0" is
    // allowed.
    double numberAttr(const pugi::xml_node &node, const char *name, double fallback) const
    {
        const pugi::xml_attribute a = node.attribute(name);
        if (!a)
            return fallback;
        bool ok = false;
        const double v = qs(a.value()).trimmed().toDouble(&ok);
        if (!ok || v < 0)
            fail(node, QStringLiteral("атрибут %1 должен быть неотрицательным числом, а не «%2»")
                           .arg(qs(name), qs(a.value())));
        return v;
    }

    // The parse and every document-level check happen before into is touched, so a refusal at that
    // stage adds nothing. Once pages are being added, read undoes nothing: a later error leaves
    // the pages already appended in into.
    void read(Document &into)
    {
        pugi::xml_document doc;
        // No whitespace conversion in attributes: texts keep their line breaks.
        const unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol;
        // parse_eol turns CR LF and lone CR into LF before attributes are stored, so multi-line
        // texts read the same whatever line endings the file had.
        const pugi::xml_parse_result result =
            doc.load_buffer(m_data.constData(), size_t(m_data.size()), options, pugi::encoding_utf8);
        // A syntax error carries the offset where parsing stopped, so the reported line points at
        // the broken spot.
        if (!result)
            fail(result.offset, qs(result.description()));
        // With no element at all, the root comes back empty with an empty name, which fails the
        // name check.
        const pugi::xml_node root = doc.document_element();
        if (std::string(root.name()) != kRoot)
            fail(root,
                 QStringLiteral("это не документ схемы (корневой элемент «%1», а не «xsde»)").arg(qs(root.name())));
        // A missing version attribute reads as an empty string and is refused like any other wrong
        // value.
        const QString version = qs(root.attribute("version").value());
        if (version != qs(kVersion))
            fail(root, QStringLiteral("версия формата «%1» не поддерживается").arg(version));
        // The depth limit is checked over the whole tree up front, which also bounds the recursion
        // in readObject and readParam.
        if (classlib::xmlNestingDepth(root, kMaxXsdeDepth) > kMaxXsdeDepth)
            fail(root, QStringLiteral("вложенность элементов глубже %1 уровней").arg(kMaxXsdeDepth));
        // Only page elements under the root are read; any other element there is passed over
        // without error, unlike inside a page.
        for (const pugi::xml_node &pageNode : root.children("page")) {
            Page *page = into.addPage(qs(pageNode.attribute("name").value()));
            // Width and height fall back to the values the new page already has.
            page->setSize(numberAttr(pageNode, "width", page->width()), numberAttr(pageNode, "height", page->height()));
            page->setBackground(qs(pageNode.attribute("background").value()));
            for (const pugi::xml_node &child : pageNode.children()) {
                // Text and comment nodes between objects are skipped; any element other than
                // object is an error.
                if (child.type() != pugi::node_element)
                    continue;
                if (std::string(child.name()) != "object")
                    fail(child, QStringLiteral("неизвестный элемент «%1» в листе").arg(qs(child.name())));
                readObject(child, page->addObject(qs(child.attribute("shape").value())));
            }
        }
    }

private:
    // Param and nested object elements may be interleaved. Each nested object becomes an element
    // of this object in file order, and anything else is refused.
    void readObject(const pugi::xml_node &node, Object *object)
    {
        object->setIdent(qs(node.attribute("ident").value()));
        for (const pugi::xml_node &child : node.children()) {
            if (child.type() != pugi::node_element)
                continue;
            const std::string name = child.name();
            if (name == "param")
                readParam(child, object->params());
            else if (name == "object")
                readObject(child, object->addElement(qs(child.attribute("shape").value())));
            else
                fail(child, QStringLiteral("неизвестный элемент «%1» в объекте").arg(qs(name.c_str())));
        }
    }

    // Compares the stored name exactly and case-sensitively with kKindNames, so a table position
    // is the enum value. A missing kind means Text, the kind writeParams leaves out.
    ParamKind kindAttr(const pugi::xml_node &node) const
    {
        const pugi::xml_attribute a = node.attribute("kind");
        if (!a)
            return ParamKind::Text;
        for (size_t i = 0; i < kKindNames.size(); ++i)
            if (std::string(a.value()) == kKindNames[i])
                return ParamKind(int(i));
        fail(node, QStringLiteral("неизвестный вид параметра «%1»").arg(qs(a.value())));
    }

    // Names must be non-empty and unique within their Params. After the common attributes, the
    // kind and flags decide which children are allowed: a group takes only param children, an
    // array only item children, and any other param none, taking its value attribute instead.
    void readParam(const pugi::xml_node &node, Params *params)
    {
        const QString name = qs(node.attribute("name").value());
        if (name.isEmpty())
            fail(node, QStringLiteral("у параметра нет имени"));
        if (params->item(name))
            fail(node, QStringLiteral("параметр «%1» повторяется").arg(name));
        const ParamKind kind = kindAttr(node);
        // Flags default to Published, the value writeParams omits.
        const int flags = intAttr(node, "flags", ParamFlag::Published);
        Param *param = params->add(name, kind, flags);
        param->setDescription(qs(node.attribute("description").value()));
        param->setListText(qs(node.attribute("list").value()));

        if (kind == ParamKind::Group) {
            for (const pugi::xml_node &child : node.children()) {
                if (child.type() != pugi::node_element)
                    continue;
                if (std::string(child.name()) != "param")
                    fail(child, QStringLiteral("в группе «%1» допустимы только параметры").arg(name));
                readParam(child, param->members());
            }
            return;
        }
        // Arrays take two passes. The first checks that every child element is an item and counts
        // them, so the array is sized once before any element is set.
        if (param->isArray()) {
            int k = 0;
            for (const pugi::xml_node &child : node.children()) {
                if (child.type() != pugi::node_element)
                    continue;
                if (std::string(child.name()) != "item")
                    fail(child, QStringLiteral("в массиве «%1» допустимы только элементы item").arg(name));
                ++k;
            }
            param->resizeArray(k);
            k = 0;
            // Elements are numbered from 1. Example: three item elements give resizeArray(3), then
            // values at indices 1, 2 and 3. A value attribute on the array node itself is not
            // read.
            for (const pugi::xml_node &child : node.children("item")) {
                ++k;
                param->setElementValue(k, qs(child.attribute("value").value()));
                param->setLabel(k, qs(child.attribute("label").value()));
            }
            return;
        }
        // A plain param may contain text or comments, but no element.
        for (const pugi::xml_node &child : node.children())
            if (child.type() == pugi::node_element)
                fail(child, QStringLiteral("у параметра «%1» не может быть вложенных элементов").arg(name));
        param->setValue(qs(node.attribute("value").value()));
    }

    const QByteArray &m_data;
    QString m_sourceName;
};

// append_attribute always adds a new attribute, so each name must be written only once per node.
void setAttr(pugi::xml_node &node, const char *name, const QString &value)
{
    node.append_attribute(name).set_value(utf8(value).c_str());
}

// Empty strings are left out. The reader turns a missing attribute back into an empty string, so
// the round trip keeps them.
void setAttrIfAny(pugi::xml_node &node, const char *name, const QString &value)
{
    if (!value.isEmpty())
        setAttr(node, name, value);
}

// Up to 15 significant digits in shortest form: 297.0 is written as "297" and 0.5 as "0.5".
QString number(double v)
{
    return QString::number(v, 'g', 15);
}

// Writes parameters in list order. Groups are tested before arrays, as in readParam, and each
// branch writes only what its kind reads back: members, item children or a value.
void writeParams(pugi::xml_node &parent, const Params &params)
{
    for (int i = 0; i < params.count(); ++i) {
        const Param *p = params.item(i);
        pugi::xml_node node = parent.append_child("param");
        setAttr(node, "name", p->name());
        // A kind value outside the name table is written as "unknown", which reads back as index
        // 0.
        if (p->kind() != ParamKind::Text) {
            const int k = int(p->kind());
            setAttr(node, "kind", qs(k >= 0 && k < int(kKindNames.size()) ? kKindNames[size_t(k)] : "unknown"));
        }
        if (p->flags() != ParamFlag::Published)
            setAttr(node, "flags", QString::number(p->flags()));
        setAttrIfAny(node, "description", p->description());
        setAttrIfAny(node, "list", p->listText());
        if (p->isGroup()) {
            writeParams(node, *p->members());
        } else if (p->isArray()) {
            // Array elements are 1-based, matching readParam.
            for (int k = 1; k <= p->arrayLength(); ++k) {
                pugi::xml_node item = node.append_child("item");
                setAttrIfAny(item, "label", p->label(k));
                setAttrIfAny(item, "value", p->elementValue(k));
            }
        } else {
            setAttrIfAny(node, "value", p->value());
        }
    }
}

// Shape is written even when empty. Parameters come before nested objects, and readObject accepts
// either order.
void writeObject(pugi::xml_node &parent, const Object &object)
{
    pugi::xml_node node = parent.append_child("object");
    setAttr(node, "shape", object.shape());
    setAttrIfAny(node, "ident", object.ident());
    writeParams(node, *object.params());
    for (int i = 0; i < object.elements().count(); ++i)
        writeObject(node, *object.elements().item(i));
}

} // namespace

void readXsde(const QByteArray &data, Document &into, const QString &sourceName)
{
    Reader(data, sourceName).read(into);
}

// Writes the XML declaration, the versioned root and one page element per document page, then
// serialises with two-space indentation as UTF-8. Width and height are always written, unlike the
// optional background.
QByteArray writeXsde(const Document &document)
{
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");
    pugi::xml_node root = doc.append_child(kRoot);
    root.append_attribute("version").set_value(kVersion);
    for (int i = 0; i < document.pages().count(); ++i) {
        const Page *page = document.pages().item(i);
        pugi::xml_node node = root.append_child("page");
        setAttr(node, "name", page->name());
        setAttr(node, "width", number(page->width()));
        setAttr(node, "height", number(page->height()));
        setAttrIfAny(node, "background", page->background());
        for (int j = 0; j < page->objects().count(); ++j)
            writeObject(node, *page->objects().item(j));
    }
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
    const std::string text = out.str();
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace schematic
