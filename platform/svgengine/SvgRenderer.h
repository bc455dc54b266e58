#pragma once
// Turns a document into pixels with librsvg. The static part of the drawing is rendered
// once into a base image; elements that change become separate units, each rendered from
// a small document of its own into a sprite, and the frame is the base with the sprites
// drawn over it in paint order. A later element that overlaps a unit becomes a unit too,
// so the composed frame keeps the drawing's paint order.

#include "platform/svgengine/ClockTable.h"
#include "platform/svgengine/SvgDocument.h"
#include "platform/svgengine/SvgShapePainter.h"
#include "platform/svgengine/SvgTextPainter.h"
#include "svgengine_export.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QTransform>
#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>

namespace svgengine {

struct SVGENGINE_EXPORT RenderOptions {
    bool antialias = true;
    bool fontAntialias = false;
    bool blur = true; // filter effects; off drops them for speed
};

class SVGENGINE_EXPORT SvgRenderer {
public:
    explicit SvgRenderer(SvgDocument &doc);

    void setOptions(const RenderOptions &options);
    // The frame's size, the mapping of document pixels (0 0 width height) to the frame,
    // and the colour under the drawing (transparent allowed).
    void setTarget(QSize size, const QTransform &docPxToDevice, QColor background);
    QSize size() const { return m_size; }
    QTransform docPxToDevice() const { return m_docToDevice; }
    QTransform rootToDevice() const { return m_doc.rootToDocPx() * m_docToDevice; }

    // The document was reloaded or restructured: everything is rendered anew.
    void invalidateAll();
    // What a write touched in the elements it names: a unit whose own element was only
    // given colours, or only a new caption, is read again for that alone, the rest (its
    // outline, its placement, its style) kept from its last read.
    enum Touched : quint8 {
        TouchedFill = 1,
        TouchedStroke = 2,
        TouchedPaint = TouchedFill | TouchedStroke,
        TouchedCaption = 4,
        TouchedAll = 0xFF
    };
    // These elements changed their look.
    void elementsChanged(const std::vector<pugi::xml_node> &nodes, quint8 touched = TouchedAll);
    // These elements may change later (bound to live values): they are drawn apart from
    // the base from the start, so their first change redraws nothing else.
    void declareChanging(const std::vector<pugi::xml_node> &nodes);
    // This element is about to change (called before the write): when the base holds it
    // where its box is no sure bound, its look as drawn is kept, so that its first change
    // redraws only the pixels it covered instead of the whole base.
    void aboutToChange(pugi::xml_node n);
    bool isDirty() const;

    // Brings the frame up to date and returns it; dirty receives the bounds of the change.
    const QImage &frame(QRect *dirty = nullptr);

    // Does the element paint the device point (with a pixel of tolerance)?
    bool hitsPixel(pugi::xml_node n, QPointF devicePoint) const;
    // The element's painted rectangle in device pixels, from librsvg; empty when nothing.
    QRectF inkRect(pugi::xml_node n) const;

    int unitCount() const { return int(m_units.size()); }
    // Looks drawn by Qt are shared by equal elements up to this many (8,192 unless set);
    // setting it forgets those kept.
    void setSharedLookLimit(int looks) { m_shared.setLimit(looks); }
    int sharedLookCount() const { return int(m_shared.size()); }
    int baseRenderCount() const { return m_baseRenders; }
    // Partial base renders: the tiles under an element that started changing.
    int holeRenderCount() const { return m_holeRenders; }
    // Holes whose old look was measured (its box was no sure bound), and hole areas drawn
    // by the Qt paths rather than librsvg.
    int measuredHoleCount() const { return m_measuredHoles; }
    int qtHoleBandCount() const { return m_qtHoleBands; }
    // Changes redrawn by themselves in the frame, without their tiles.
    int aloneDrawCount() const { return m_aloneDraws; }
    // Can elements be drawn apart at all? Not with blending, root compositing or style
    // rules that look at siblings: then every change redraws the whole drawing.
    bool splittable()
    {
        updateIndex(false);
        return !m_index.unsplittable;
    }
    // Sprites drawn so far by the plain-text path and by librsvg.
    int textPathRenderCount() const { return m_textPathRenders; }
    int shapePathRenderCount() const { return m_shapePathRenders; }
    int librsvgUnitRenderCount() const { return m_librsvgUnitRenders; }
    // Off: every unit goes through librsvg, plain texts and simple shapes too (for comparisons).
    void setTextPathEnabled(bool on) { m_textPathEnabled = on; }

    // The plain way: the whole text parsed and rendered at once. baseFile: the drawing's
    // file, where the pictures it refers to are looked up (none: only embedded ones).
    static QImage renderText(const QByteArray &svg, QSize size, const QTransform &docPxToDevice, QColor background,
                             const RenderOptions &options, QSizeF docSize, const QString &baseFile = QString());
    // Elements alone, each with its painted box fitted into a picture (previews of patterns).
    static std::vector<QImage> renderElementPreviews(const QByteArray &svg, const QStringList &ids, QSize size,
                                                     const QString &baseFile = QString());
    // Vector output of the whole document to a PDF page of the document's size.
    static bool renderPdf(const QByteArray &svg, const QString &fileName, QSizeF docSize, QString *error,
                          const QString &baseFile = QString());

private:
    struct CachedLook {
        QByteArray key;
        QImage sprite;
        QPoint pos;
    };
    struct Read;
    struct Unit {
        pugi::xml_node node;
        QByteArray key;                // its look as kept in its cache: librsvg's document, or Qt's placed look
        std::vector<CachedLook> cache; // looks drawn lately, the last first; empty costs nothing
        QImage sprite;
        QPoint pos;
        QRect rect;            // of the sprite at pos; empty without one
        QRectF checked;        // root-space area already checked for later overlapping elements
        QPoint shift;          // this round's whole-pixel placement of a Qt-drawn look
        QByteArray look;       // and its key without that placement (empty: librsvg draws it)
        bool inShared = false; // its sprite is kept in the shared looks, not in its own cache
        bool dirty = true;
        bool fresh = true;           // not drawn yet: what it covers was drawn by the base or another unit
        quint8 touched = TouchedAll; // what changed in it since its last read (Touched)
        int order = -1;              // its paint order
        // Its last read by the Qt paths, kept for a change that touches only part of it.
        std::unique_ptr<Read> kept;
    };
    // Sprites by 64-pixel tile of the frame, kept as units are placed and erased: each frame
    // asks which sprites meet the places of its changes, and listing every sprite of the
    // drawing each frame cost more than the answers. Unordered within a tile.
    struct SpriteTiles {
        // The unit's rect and order are copied in: a frame reads them for every sprite of
        // every tile it touches, and reading them from the units missed the cache each time.
        struct Entry {
            const Unit *unit;
            QRect rect;
            int order;
        };
        QSize size; // of the frame they were made for; another size makes them anew
        int cols = 0, rows = 0;
        std::vector<std::vector<Entry>> at;
    };
    // A unit drawn anew this frame: where its sprite was and where it is.
    struct Change {
        int order; // the unit may be gone by the time the frame is composed
        QRect before, after;
    };
    // Paint orders by area in a grid of 64 x 64 cells; boxes spanning much of the drawing,
    // and those added without a box, are always tried.
    struct BoxGrid {
        QRectF area;
        int cols = 0, rows = 0;
        std::vector<std::vector<int>> cells;
        std::vector<int> always;
        void build(const std::vector<std::pair<int, QRectF>> &boxes, const QRectF &all);
        std::vector<int> in(const QRectF &area) const; // may repeat, unsorted
        // f(order) for each, as in() lists them, without a list of its own.
        template <typename F> void visit(const QRectF &r, F f) const
        {
            for (int o : always)
                f(o);
            if (!cols || !r.intersects(area))
                return;
            const double cw = area.width() / cols, ch = area.height() / rows;
            const int x0 = std::clamp(int((r.left() - area.left()) / cw), 0, cols - 1);
            const int x1 = std::clamp(int((r.right() - area.left()) / cw), 0, cols - 1);
            const int y0 = std::clamp(int((r.top() - area.top()) / ch), 0, rows - 1);
            const int y1 = std::clamp(int((r.bottom() - area.top()) / ch), 0, rows - 1);
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    for (int o : cells[size_t(y) * cols + x])
                        f(o);
        }
    };
    // Graphic leaves by area, to find the elements drawn over a unit without a full walk.
    struct LeafIndex {
        quint64 structure = ~quint64(0);
        BoxGrid grid;
        bool styleSheets = false; // a style element: CSS may restyle any text
        bool unsplittable = false;
        // The cells are filled: a drawing never drawn (a hidden window) needs only the flags.
        bool leaves = false;
    };
    // A rendered leaf's box when the base was drawn: where it must be drawn anew once it
    // leaves the base. Unknown: its box is no sure bound (the whole base is drawn again).
    struct BaseBox {
        enum State : quint8 { None, Known, Unknown } state = None;
        QRectF box;
    };
    void snapshotBaseBoxes();
    // The look an element had in the base, kept for a first change whose box is not sure.
    struct OldLook {
        int end = 0; // of the subtree written
        QByteArray svg, id;
        double reachPx = 0; // markers: -1 anywhere
        bool wanted = false;
    };
    // Keeps the look of the subtree at order (as the base shows it now); false when none can be.
    bool keepOldLook(int order);
    // A kept look whose subtree holds order .. end, or null.
    OldLook *oldLookOver(int order, int end);
    void measureOldLooks(std::vector<QRect> &rects);
    void renderHoles(std::vector<QRect> &dirty);
    // The steps of renderHoles: the holes in device pixels, the bands of the frame they are
    // drawn in, and each band drawn by Qt or by librsvg.
    struct HoleBand;
    std::vector<QRect> holeRects(const QTransform &toDevice);
    std::vector<HoleBand> holeBands(const std::vector<QRect> &rects, bool qtPaths,
                                    const QTransform &deviceToRoot) const;
    // The band's leaves when Qt can draw them all; false sends the band to librsvg.
    bool readQtBand(HoleBand &band, const QTransform &toDevice) const;
    // The device area of the band's holes the leaf at order may reach; holeCount -1 when its
    // box is unsure (any hole).
    QRect holesReached(HoleBand &band, int order, const std::pair<int, int> *from, const std::pair<int, int> *to,
                       int *holeCount) const;
    bool drawQtBand(HoleBand &band);
    // Draws the bands that hold leaves only librsvg draws: those into sprites first.
    void drawMixedBands(std::vector<HoleBand> &bands);
    // Does the leaf drawn alone look as it does in the drawing (no group effect above it)?
    bool drawnAlone(pugi::xml_node n) const;
    void blendShapeSprite(const SimpleShape &shape, QRect frame, const QRegion &clip);
    void blendClipped(const QImage &sprite, QPoint pos, const QRegion &clip);
    void serializeBand(HoleBand &band, std::vector<char> &cloned) const;
    static bool reachesBand(const QRectF &box, const HoleBand &band);
    void drawLibrsvgBand(const HoleBand &band);
    void clearBand(const HoleBand &band);
    QImage baseRows(const HoleBand &band);
    // The base's pixels for the pool's tasks, which must not detach it: renderHoles does first.
    uchar *baseBits() const { return const_cast<uchar *>(m_base.constBits()); }
    // Draws the document over the base, within the clip rectangles when there are any.
    void drawIntoBase(const QByteArray &svg, const std::vector<QRect> &clip);
    // The flags, and with withLeaves the cells too (the boxes of every leaf, the costly part).
    void updateIndex(bool withLeaves);
    std::vector<int> leavesIn(const QRectF &area) const;
    bool insideUnit(pugi::xml_node n) const;
    bool insideUnit(int order) const; // the same, by the element's paint order
    // todo's units with, for each, the plain text or simple shape Qt draws (or neither).
    void renderSprites(const std::vector<int> &todo, const std::vector<const SimpleText *> &texts,
                       const std::vector<const SimpleShape *> &shapes);
    pugi::xml_node unitRoot(pugi::xml_node n) const;
    // lookUnchanged: the element still looks as the base shows it (declared, promoted), so
    // its old look can be read now.
    // touched: what changed in n itself, when it is a unit already.
    void addUnit(pugi::xml_node n, bool lookUnchanged, quint8 touched = TouchedAll);
    void promoteOverlapping(int order, const QTransform *deviceToRoot); // null: not invertible
    // The unit that starts at this paint order, or null: looked up for every change.
    Unit *unitAt(int order) const
    {
        return order >= 0 && size_t(order) < m_unitAt.size() ? m_unitAt[size_t(order)] : nullptr;
    }
    Unit &emplaceUnit(int order, pugi::xml_node n);
    void markDirty(int order, Unit &u, quint8 touched = TouchedAll);
    void markAllDirty(); // and forget their looks
    // Sets the unit's sprite, keeping the sprites by tile.
    void place(Unit &u, const QImage &sprite, QPoint pos);
    void spriteTilesAdd(const Unit &u, int sign); // 1 adds, -1 removes
    const SpriteTiles &spriteTiles();             // made anew for another frame size
    void eraseUnit(int order);
    void renderBase();
    void renderDirtyUnits(std::vector<QRect> &dirtyRects);
    // Redraws the changes that touch no other sprite by themselves; the others, and their
    // tiles, go to the tile composition.
    void composeChanges(std::vector<QRect> &dirty);

    SvgDocument &m_doc;
    RenderOptions m_options;
    QSize m_size;
    QTransform m_docToDevice;
    QColor m_background = Qt::white;
    std::unordered_map<int, Unit> m_units; // by paint order; found through m_unitAt
    std::vector<Unit *> m_unitAt;          // the same, indexed by paint order
    std::vector<int> m_dirty;              // units marked dirty since the last drawing (may repeat)
    std::vector<Change> m_changes;         // this frame's, of units drawn before
    std::vector<QRect> m_vacated;          // sprites of units merged into others since the last frame
    SpriteTiles m_spriteTiles;
    QImage m_base, m_frame;
    LeafIndex m_index;
    bool m_baseValid = false;
    bool m_frameValid = false;
    bool m_textPathEnabled = true;
    // Sprites drawn by Qt by their look apart from whole-pixel placement: equal captions
    // and symbols elsewhere in the drawing reuse them.
    struct SharedLook {
        QImage sprite;
        QPoint offset; // from the whole-pixel placement
    };
    // Bounded: past the limit each new look lets go of one not shown lately.
    static constexpr qsizetype mostSharedLooks = 8192;
    ClockTable<QByteArray, SharedLook> m_shared{mostSharedLooks};
    // A changed unit as read from the tree on the pool, with its look's keys and look-ups.
    struct Read {
        pugi::xml_node node;
        SimpleText st;
        SimpleShape sh;
        int kind = 0; // 0 librsvg, 1 text, 2 shape
        QByteArray shared;
        QPoint shift;
        ClockTable<QByteArray, SharedLook>::Found sharedHit; // the look drawn already elsewhere
        int cached = -1;                                     // the unit's own look drawn lately
        bool displayed = true;
        QTransform toDevice;  // the mapping it was read under
        pugi::xml_node piece; // a text's one piece of text, when it has one
    };
    std::vector<Read> m_reads;
    // The steps of renderDirtyUnits: a unit read from the tree (on the pool), a look drawn
    // before put in place (false: it must be drawn), and the looks drawn kept.
    void readUnit(Unit &u, Read &r, bool textPath, const QTransform &toDevice) const;
    // The read of a change that touched only the unit's colours or caption, from its last
    // read; false when it must be read whole.
    bool readTouched(Unit &u, Read &r, const QTransform &toDevice) const;
    bool placeKnownLook(Unit &u, const Read &r);
    void keepDrawnLooks(const std::vector<int> &drawn, const std::vector<char> &displayed);
    std::vector<BaseBox> m_baseBoxes;
    std::vector<QRectF> m_holes; // root-space areas of the base to draw anew
    bool m_anyUnknownBox = false;
    // The base's leaves by their boxes (unsure ones always tried), to find what lies under a
    // hole without a full walk.
    BoxGrid m_baseGrid;
    bool m_basePlain = false;          // only groups and graphic leaves are drawn: Qt may draw holes
    std::map<int, OldLook> m_oldLooks; // by paint order; dropped when the frame is drawn
    int m_baseRenders = 0;
    int m_holeRenders = 0;
    int m_aloneDraws = 0;
    int m_measuredHoles = 0;
    int m_qtHoleBands = 0;
    int m_textPathRenders = 0;
    int m_shapePathRenders = 0;
    int m_librsvgUnitRenders = 0;
};

} // namespace svgengine
