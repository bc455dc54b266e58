/*
 * Converts pugixml nodes into SvgXmlNode records and writes those records back as XML text.
 * fromXml copies an element's name, its attributes in document order and its NodeKind when the
 * document recognises one, then recurses into element, text, CDATA and comment children. Nodes of
 * any other pugixml type are dropped on the way in. toText walks the same tree through write,
 * escaping text and attribute values as it goes.
 */
#include "platform/svgengine/SvgXmlNode.h"

#include "platform/svgengine/SvgDocument.h"
#include "platform/svgengine/SvgEngine.h"

namespace svgengine {

// Linear scan: the first attribute with the name wins, and an absent name gives a null QString.
QString SvgXmlNode::attribute(const QString &name) const
{
    for (const auto &[key, value] : attributes)
        if (key == name)
            return value;
    return QString();
}

SvgXmlNode SvgXmlNode::fromXml(pugi::xml_node n)
{
    SvgXmlNode out;
    switch (n.type()) {
    // Text-like nodes keep their content in nodeName and return before any element fields are set,
    // so their svgType stays noSvgType.
    case pugi::node_pcdata:
        out.type = Text;
        out.nodeName = QString::fromUtf8(n.value());
        return out;
    case pugi::node_cdata:
        out.type = CData;
        out.nodeName = QString::fromUtf8(n.value());
        return out;
    case pugi::node_comment:
        out.type = Comment;
        out.nodeName = QString::fromUtf8(n.value());
        return out;
    default:
        break;
    }
    out.nodeName = QString::fromUtf8(n.name());
    NodeKind kind;
    // svgType is left at noSvgType when nodeKindOf does not recognise the node.
    if (SvgDocument::nodeKindOf(n, &kind))
        out.svgType = quint8(kind);
    for (pugi::xml_attribute a : n.attributes())
        out.attributes.append({QString::fromUtf8(a.name()), QString::fromUtf8(a.value())});
    for (pugi::xml_node c : n.children())
        if (c.type() == pugi::node_element || c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata ||
            c.type() == pugi::node_comment)
            out.children.push_back(fromXml(c));
    return out;
}

namespace {

// Attribute values also escape quote, newline and tab so a reparse keeps them as they were.
// Carriage returns are escaped in both modes, so "a\rb" becomes "a&#13;b".
QString escaped(const QString &text, bool attribute)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += attribute ? QLatin1String("&quot;") : QLatin1String("\"");
            break;
        case '\n':
            out += attribute ? QLatin1String("&#10;") : QLatin1String("\n");
            break;
        case '\t':
            out += attribute ? QLatin1String("&#9;") : QLatin1String("\t");
            break;
        case '\r':
            out += QLatin1String("&#13;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

void write(QString &out, const SvgXmlNode &n)
{
    switch (n.type) {
    case SvgXmlNode::Text:
        out += escaped(n.nodeName, false);
        return;
    case SvgXmlNode::CData: {
        // A CDATA end inside the text splits it into two sections.
        QString t = n.nodeName;
        // Example: "x]]>y" is written as "<![CDATA[x]]]]><![CDATA[>y]]>", which reads back as the
        // original text.
        t.replace(QLatin1String("]]>"), QLatin1String("]]]]><![CDATA[>"));
        out += QLatin1String("<![CDATA[") + t + QLatin1String("]]>");
        return;
    }
    case SvgXmlNode::Comment: {
        QString t = n.nodeName;
        // XML forbids "--" inside a comment and a comment ending in "-", because "--->" would
        // close it early.
        t.replace(QLatin1String("--"), QLatin1String("- -"));
        if (t.endsWith(QLatin1Char('-')))
            t += QLatin1Char(' ');
        out += QLatin1String("<!--") + t + QLatin1String("-->");
        return;
    }
    default:
        break;
    }
    if (n.nodeName.isEmpty())
        return; // no element without a name
    out += QLatin1Char('<') + n.nodeName;
    for (const auto &[key, value] : n.attributes)
        out += QLatin1Char(' ') + key + QLatin1String("=\"") + escaped(value, true) + QLatin1Char('"');
    // An element with no children is written self-closed.
    if (n.children.empty()) {
        out += QLatin1String(" />");
        return;
    }
    out += QLatin1Char('>');
    for (const SvgXmlNode &c : n.children)
        write(out, c);
    out += QLatin1String("</") + n.nodeName + QLatin1Char('>');
}

} // namespace

QString SvgXmlNode::toText() const
{
    QString out;
    write(out, *this);
    return out;
}

QString SvgEngine::getSvgTextOverXmlSvgStructure(const SvgXmlNode &node)
{
    return node.toText();
}

} // namespace svgengine
