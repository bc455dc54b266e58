#pragma once
// An XML element handed to the host as records: its name, attributes in order, its kind in
// the node tree and its content. The pattern-choosing window hands the chosen pattern this
// way; SvgEngine::getSvgTextOverXmlSvgStructure writes it back as SVG text.

#include "svgengine_export.h"

#include <QList>
#include <QString>
#include <pugixml.hpp>
#include <utility>
#include <vector>

namespace svgengine {

struct SVGENGINE_EXPORT SvgXmlNode {
    enum Type : quint8 { Element = 1, Text = 2, CData = 3, Comment = 4 };
    static constexpr quint8 noSvgType = 255;

    QList<std::pair<QString, QString>> attributes;
    QString nodeName; // the element's name; the text itself for text, CDATA and comments
    quint8 type = Element;
    quint8 svgType = noSvgType; // NodeKind of an element the node tree shows
    std::vector<SvgXmlNode> children;

    QString attribute(const QString &name) const;
    // Elements, texts, CDATA and comments of the subtree; other nodes are left out.
    static SvgXmlNode fromXml(pugi::xml_node n);
    // The subtree as XML text, escaped; whitespace text is kept as it was.
    QString toText() const;
};

} // namespace svgengine
