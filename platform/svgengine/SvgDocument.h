#pragma once
// The document of a view: the SVG as a pugixml tree, which stays the truth. Property
// changes edit the tree; geometry here is an estimate in the root element's user space,
// good for culling and hit candidates (the renderer confirms with pixels).

#include "platform/svgengine/IdTable.h"
#include "platform/svgengine/SvgTypes.h"
#include "svgengine_export.h"

#include <QByteArray>
#include <QHash>
#include <QRectF>
#include <QSet>
#include <QTransform>
#include <functional>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace svgengine {

// The root element's preserveAspectRatio: how its viewBox is fitted into a viewport.
struct SVGENGINE_EXPORT AspectRatio {
    enum Align : quint8 { Min, Mid, Max };
    bool given = false; // the attribute is present and readable
    bool none = false;  // stretched to fill, no uniform scale
    Align x = Mid, y = Mid;
    bool slice = false; // cover the viewport instead of fitting inside it
    static AspectRatio parse(const QString &text);
    // The mapping of viewBox onto viewport.
    QTransform fit(const QRectF &viewBox, const QRectF &viewport) const;
};

class SVGENGINE_EXPORT SvgDocument {
public:
    // Deepest element nesting read; a deeper file is refused like broken XML, so that the
    // walks over the tree stay within the stack.
    static constexpr int kMaxDepth = 256;

    SvgDocument();
    // Moved whole: the tree stays where it is, so element handles stay valid.
    SvgDocument(SvgDocument &&) noexcept = default;
    SvgDocument &operator=(SvgDocument &&) noexcept = default;
    // Takes over a document read elsewhere (on another thread, say). Both revisions then
    // differ from any this document had, so nothing cached against it is taken as current.
    void adopt(SvgDocument &&other);

    // Empty text gives an empty document. Broken XML or nesting deeper than kMaxDepth: false,
    // error set, document empty.
    bool loadFromText(const QString &text, QString *error = nullptr);
    bool loadFromBytes(const QByteArray &bytes, QString *error = nullptr);
    // A missing file gives an empty document and true (the view shows nothing).
    bool loadFromFile(const QString &fileName, QString *error = nullptr);
    void clear();
    bool isEmpty() const { return !m_root; }
    // The file the document was read from (absolute), empty for a text: pictures it refers
    // to by relative names are found beside it.
    const QString &baseFile() const { return m_baseFile; }
    QString toText() const;

    pugi::xml_node root() const { return m_root; }
    pugi::xml_node findById(const QString &id) const { return m_byId.find(id); }
    NodeTree nodeTree() const;
    // The kind the node tree gives the element; false for elements that are no nodes.
    static bool nodeKindOf(pugi::xml_node n, NodeKind *kind);
    // Makes nodeTree()'s answer now, on the thread that read the document: the next
    // nodeTree() takes it, if the document has not changed meanwhile.
    void prepareNodeTree();
    // Ids of the ancestors that have one, outermost first (the root element excluded).
    QStringList parentNames(const QString &id) const;

    // Property access by kind. get: ok false when the element is missing or does not
    // have the property. set: changed receives every element whose look changed.
    QString property(PropertyKind kind, const QString &id, bool *ok) const;
    bool setProperty(PropertyKind kind, const QString &id, const QString &value, bool applyToSubElements,
                     std::vector<pugi::xml_node> *changed = nullptr);
    // The same for an element already found by its id.
    bool setProperty(PropertyKind kind, pugi::xml_node n, const QString &value, bool applyToSubElements,
                     std::vector<pugi::xml_node> *changed = nullptr);
    QString listValues(PropertyKind kind, const QString &id) const;

    int emitButtons(const QString &id) const;
    void setEmitButtons(const QString &id, int mask);
    // Element state that does not show in the drawing.
    int cursorOf(pugi::xml_node n) const;
    bool highlightOf(pugi::xml_node n) const;
    bool pressFeedbackOf(pugi::xml_node n, int buttonBit) const;
    int emitButtonsOf(pugi::xml_node n) const;
    QString hintOf(pugi::xml_node n) const;

    // Linear motion support: moves the element by (dx, dy) on top of its own transform.
    void setOffset(pugi::xml_node n, double dx, double dy);
    QPointF offsetOf(pugi::xml_node n) const;
    // Orders the element among its siblings by z (stable for equal values).
    bool setZValue(const QString &id, double z);

    // Paint order.
    int orderOf(pugi::xml_node n) const { return m_index.value(n.internal_object(), -1); }
    int subtreeEnd(int order) const { return m_end[order]; }
    int elementCount() const { return int(m_order.size()); }
    pugi::xml_node elementAt(int order) const { return m_order[order]; }
    // Use elements that render the element at this order (directly or through chains).
    std::vector<pugi::xml_node> usersOf(pugi::xml_node n) const;
    // By paint order: is the element drawn by a use element too (it or an ancestor is used)?
    std::vector<char> clonedElements() const;

    // Geometry in root user space.
    QRectF boundingBox(pugi::xml_node n) const;
    QRectF documentRect() const { return m_viewBox; } // the viewBox (or 0 0 w h)
    QSizeF intrinsicSize() const { return m_size; }   // width/height in px
    QTransform rootToDocPx() const;                   // viewBox to 0 0 w h
    AspectRatio aspectRatio() const { return m_aspect; }
    QTransform ctm(pugi::xml_node n) const; // element user space to root user space
    void invalidateGeometry(pugi::xml_node n);

    bool hasMarkersOrFilters(pugi::xml_node n) const; // in the element or below
    // Does boundingBox() surely hold everything the element paints, markers aside? Not
    // for filters, nested viewports, font-relative or percentage lengths; texts only when
    // asked (their box then needs room for another face's widths).
    bool hasExactBox(pugi::xml_node n, bool plainTexts, int depth = 0) const;
    // Is there an image in the element or below (clones followed)?
    bool drawsPicture(pugi::xml_node n, int depth = 0) const;
    // How far markers in the element or below reach out of its box (root units); 0 with
    // none, -1 when unbounded (markers that show their overflow).
    double markerReach(pugi::xml_node n) const;
    static bool isNonRendered(pugi::xml_node n); // inside defs, clipPath, mask...
    // The same answer kept per element when the tree is indexed (elements outside the
    // index are looked up the long way).
    bool nonRendered(pugi::xml_node n) const
    {
        const int i = orderOf(n);
        return i < 0 ? isNonRendered(n) : m_nonRendered[size_t(i)] != 0;
    }
    // localName(n) == name, without building a string.
    static bool isNamed(pugi::xml_node n, const char *name);
    static bool isTextContent(pugi::xml_node n); // text, tspan, flow text
    static bool isGraphicLeaf(pugi::xml_node n);
    static QString localName(pugi::xml_node n);
    bool isDisplayed(pugi::xml_node n) const; // no display:none up the chain
    // The element and its ancestors, the root last; false when one between is no plain
    // group (nested viewports, switches and links place or pick their content themselves).
    bool plainGroupChain(pugi::xml_node n, std::vector<pugi::xml_node> *chain) const;
    QString pageColor() const; // Inkscape page colour, empty when none

    // Style access: the style property wins over the presentation attribute.
    static QString styleValue(pugi::xml_node n, const char *name);
    // The same value as bytes in the tree (valid until the element is written).
    static std::string_view rawStyleValue(pugi::xml_node n, const char *name);
    static void setStyleValue(pugi::xml_node n, const char *name, const QString &value);
    // The same write through the element's parsed style, kept between writes: the style
    // attribute is not read again while its text is the one last written here. The
    // attribute is rewritten only when a declaration really changes.
    void writeStyleValue(pugi::xml_node n, const char *name, const QString &value);
    // Several in one pass over the element's attributes, and one rewrite of its style.
    struct StyleWrite {
        const char *name;
        QString value;
    };
    void writeStyleValues(pugi::xml_node n, std::initializer_list<StyleWrite> writes);
    static QString computedStyle(pugi::xml_node n, const char *name); // inherited lookup

    // Serialisation for rendering. skip: subtrees left out (the definitions in them stay,
    // in a defs block at their place); dropFilters: no filter effects.
    QByteArray serialize(const std::function<bool(pugi::xml_node)> &skip, bool dropFilters) const;
    // A document holding the given elements (in order) in their places, their ancestors'
    // attributes, the style sheets, and everything they refer to in a defs block. Element k
    // gets id "__uk"; with lookupIds and style sheets, elements keep their own ids (a batch
    // must then hold one unit) and lookupIds receives the id to draw each unit by.
    QByteArray serializeUnits(const std::vector<pugi::xml_node> &units, bool dropFilters,
                              std::vector<QByteArray> *lookupIds = nullptr) const;
    // The style elements with content, in document order.
    const std::vector<pugi::xml_node> &styleSheets() const { return m_styleSheets; }
    // The element's subtree as written: equal texts draw alike while definitions stay.
    QByteArray subtreeText(pugi::xml_node n, bool dropFilters) const;

    // The table of element properties (SvgDocument.cpp): how each is read, applied and read
    // back, and what its writes change.
    struct PropertyRules;

    quint64 revision() const { return m_revision; }
    // Changes when elements are added, removed or reordered (not on property changes).
    quint64 structureRevision() const { return m_structureRevision; }

private:
    struct ElementState {
        bool hasBase = false;
        QString baseTransform;
        QPointF centre;
        double dx = 0, dy = 0, angle = 0;
        int cursor = cursorNoChange;
        bool highlight = false, pressLeft = false, pressRight = false;
        int emitButtons = 0;
        QString lastFill, lastStroke;
        QString hint;
        bool hasHint = false;
        double z = 0;
        int siblingPos = 0;
    };
    // A style attribute split into declarations, in order, with the text it was read from
    // (or last written as): when the attribute still holds that text the split is valid.
    struct ParsedStyle {
        std::string text;
        std::vector<std::pair<std::string, std::string>> declarations;
        bool written = false; // text is the declarations in the written form
    };
    void reindex();
    // Captions: Inkscape's line elements; the pieces of one element; a caption spread over
    // the lines (more lines add copies of the last, fewer leave the rest empty).
    static bool isLine(pugi::xml_node n);
    void setCaptionPieces(pugi::xml_node n, const QString &text);
    void setCaptionLines(pugi::xml_node n, std::vector<pugi::xml_node> lines, const QString &text);
    // Whether a colour set on the clone reaches some drawn part of its original.
    bool cloneInherits(pugi::xml_node use, const char *prop) const;
    ElementState &state(pugi::xml_node n);
    const ElementState *stateOf(pugi::xml_node n) const;
    void applyTransformState(pugi::xml_node n);
    QRectF localBox(pugi::xml_node n, int depth) const;
    // Its parts: a flowed text's regions, a clone's original, a container's children.
    QRectF flowBox(pugi::xml_node n, int depth) const;
    QRectF useBox(pugi::xml_node n, int depth) const;
    QRectF containerBox(pugi::xml_node n, int depth) const;
    QRectF boxInRoot(pugi::xml_node n, int depth) const;
    void collectRefs(pugi::xml_node n, QSet<QString> &ids, bool deep) const;
    // The definition in its ancestors up to outer (up to the root when null); an ancestor
    // keeps its id where keepId says so.
    void writeWrapped(QByteArray &out, pugi::xml_node d, pugi::xml_node outer,
                      const std::function<bool(pugi::xml_node)> &keepId, bool dropFilters) const;
    // The definitions inside a subtree left out of a document, in a defs block.
    void writeDefinitionsWithin(QByteArray &out, pugi::xml_node n, bool dropFilters) const;

    // Behind a pointer so that a move leaves the tree, and every handle into it, in place.
    std::unique_ptr<pugi::xml_document> m_xml = std::make_unique<pugi::xml_document>();
    pugi::xml_node m_root;
    std::vector<pugi::xml_node> m_order;
    std::vector<int> m_end;
    std::vector<char> m_nonRendered; // by paint order
    QHash<const void *, int> m_index;
    IdTable m_byId;
    QHash<QString, std::vector<int>> m_useRefs;
    std::vector<pugi::xml_node> m_styleSheets;
    QHash<const void *, ElementState> m_state;
    QHash<const void *, ParsedStyle> m_styles;
    std::string m_styleScratch;
    mutable std::vector<QRectF> m_boxCache;
    mutable std::vector<char> m_boxValid;
    QString m_baseFile;
    QRectF m_viewBox;
    QSizeF m_size;
    AspectRatio m_aspect;
    quint64 m_revision = 0;
    quint64 m_structureRevision = 0;
    // Handed out once, and only at the revision it was made at.
    mutable std::optional<NodeTree> m_preparedTree;
    mutable quint64 m_preparedRevision = 0;
};

// Absolute units (in, cm, mm, pt, pc) in CSS pixels: 96 to the inch on every path, the
// Qt-drawn ones and librsvg's (whose own default is 90, so the engine sets it).
constexpr double pixelsPerInch = 96;

// Parses an SVG transform list; identity for empty or broken text.
SVGENGINE_EXPORT QTransform parseTransform(const QString &text);
// Length in px ("12", "12px", "9pt", "1mm"...); def when unreadable.
SVGENGINE_EXPORT double parseLength(const QString &text, double def = 0);
SVGENGINE_EXPORT double parseLength(const char *text, double def = 0);

} // namespace svgengine
