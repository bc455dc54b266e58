#include "platform/svgengine/SvgRenderer.h"
#include "platform/classlib/AtomicFile.h"
#include "platform/svgengine/WorkTeam.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QRegion>
#include <QRegularExpression>
#include <QThread>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>

#include <cairo-pdf.h>
#include <librsvg/rsvg.h>

namespace svgengine {

namespace {

// librsvg reads the text; files it refers to are read only with a base file, and then only
// those beside it or in folders below it (librsvg's own rule; no network, no other place).
RsvgHandle *loadHandle(const QByteArray &svg, const QString &baseFile, QString *error = nullptr)
{
    GInputStream *stream = g_memory_input_stream_new_from_data(svg.constData(), svg.size(), nullptr);
    GFile *base = baseFile.isEmpty() ? nullptr : g_file_new_for_path(QFile::encodeName(baseFile).constData());
    GError *err = nullptr;
    RsvgHandle *h = rsvg_handle_new_from_stream_sync(stream, base, RSVG_HANDLE_FLAGS_NONE, nullptr, &err);
    g_object_unref(stream);
    if (base)
        g_object_unref(base);
    if (h)
        rsvg_handle_set_dpi(h, pixelsPerInch);
    if (!h && error && err)
        *error = QString::fromUtf8(err->message);
    if (err)
        g_error_free(err);
    return h;
}

// QRect's own tests are calls into the library; these run for every sprite of a frame.
inline bool meets(const QRect &a, const QRect &b)
{
    return !a.isEmpty() && !b.isEmpty() && a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() &&
           b.top() <= a.bottom();
}

inline QRect clipped(const QRect &r, const QRect &to)
{
    if (r.isEmpty() || to.isEmpty())
        return QRect();
    const QPoint tl(std::max(r.left(), to.left()), std::max(r.top(), to.top()));
    const QPoint br(std::min(r.right(), to.right()), std::min(r.bottom(), to.bottom()));
    return tl.x() <= br.x() && tl.y() <= br.y() ? QRect(tl, br) : QRect();
}

// Frames are composed, and sprites and changes found, in square tiles of this side.
constexpr int tileSide = 64;

inline int tilesAcross(int pixels)
{
    return (pixels + tileSide - 1) / tileSide;
}

// f(tile index) for each tile of a frame of the given size that r reaches, in rows; stops
// when f returns false and says whether it went through.
template <typename F> bool forEachTile(const QRect &r, QSize frame, F f)
{
    const QRect c = clipped(r, QRect(QPoint(0, 0), frame));
    if (c.isEmpty())
        return true;
    const int cols = tilesAcross(frame.width());
    for (int ty = c.top() / tileSide; ty <= c.bottom() / tileSide; ++ty)
        for (int tx = c.left() / tileSide; tx <= c.right() / tileSide; ++tx)
            if (!f(size_t(ty) * cols + tx))
                return false;
    return true;
}

// Entries by tile in one flat array: tile t's are at [first[t], first[t + 1]).
template <typename T> struct TileLists {
    std::vector<int> first;
    std::vector<T> at;
    // forTiles(item, f) calls f(tile) for each tile the item reaches.
    template <typename Items, typename ForTiles> void fill(size_t tiles, const Items &items, ForTiles forTiles)
    {
        first.assign(tiles + 1, 0);
        for (const auto &item : items)
            forTiles(item, [&](size_t t) { ++first[t + 1]; });
        for (size_t t = 0; t < tiles; ++t)
            first[t + 1] += first[t];
        at.resize(size_t(first[tiles]));
        std::vector<int> next(first.begin(), first.end() - 1);
        for (const auto &item : items)
            forTiles(item, [&](size_t t) { at[size_t(next[t]++)] = item; });
    }
};

void applyOptions(cairo_t *cr, const RenderOptions &o)
{
    cairo_set_antialias(cr, o.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_font_options_t *fo = cairo_font_options_create();
    cairo_font_options_set_antialias(fo, o.fontAntialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_set_font_options(cr, fo);
    cairo_font_options_destroy(fo);
}

cairo_matrix_t toCairo(const QTransform &t)
{
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy());
    return m;
}

// A cairo context drawing into the image (both premultiplied ARGB in native order).
struct ImagePainter {
    cairo_surface_t *surface;
    cairo_t *cr;
    explicit ImagePainter(QImage &img)
    {
        surface = cairo_image_surface_create_for_data(img.bits(), CAIRO_FORMAT_ARGB32, img.width(), img.height(),
                                                      int(img.bytesPerLine()));
        cr = cairo_create(surface);
    }
    ~ImagePainter()
    {
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
    }
};

// What an element paints, from librsvg's measure: pictures have no ink box of their own
// (nor in a group's), the logical box holds them.
QRectF paintedBox(const RsvgRectangle &ink, const RsvgRectangle &logical)
{
    QRectF box;
    if (ink.width > 0 && ink.height > 0)
        box = QRectF(ink.x, ink.y, ink.width, ink.height);
    if (logical.width > 0 && logical.height > 0)
        box |= QRectF(logical.x, logical.y, logical.width, logical.height);
    return box;
}

struct SpriteJob {
    QByteArray svg;
    QString baseFile;
    int count = 0;
    QSizeF docSize;
    QTransform docToDevice;
    QRect frameRect;
    RenderOptions options;
    std::vector<QRectF> estimates; // device rectangles to draw into; null: ask librsvg
    std::vector<QByteArray> ids;   // what each unit is drawn by
    std::vector<double> reach;     // device pixels markers reach out of a unit's box
    std::vector<QImage> sprites;
    std::vector<QPoint> positions;
};

// One librsvg job drawing each of the elements into a sprite of its own, from one small
// document. Reads the document's boxes: made on the GUI thread, run on any.
SpriteJob elementsJob(const SvgDocument &doc, const std::vector<pugi::xml_node> &nodes, const RenderOptions &options,
                      const QTransform &docToDevice, QRect frameRect)
{
    SpriteJob job;
    job.svg = doc.serializeUnits(nodes, !options.blur, &job.ids);
    job.baseFile = doc.baseFile();
    job.count = int(nodes.size());
    job.docSize = doc.intrinsicSize();
    job.docToDevice = docToDevice;
    job.frameRect = frameRect;
    job.options = options;
    const QTransform toDevice = doc.rootToDocPx() * docToDevice;
    // Our own box (generous) saves librsvg a second layout of each element; markers and
    // filters reach beyond it, so those are measured by librsvg.
    for (pugi::xml_node u : nodes) {
        const QRectF box = doc.boundingBox(u);
        const double reach = doc.markerReach(u);
        const double reachPx = reach > 0 ? toDevice.mapRect(QRectF(0, 0, reach, reach)).width() : 0;
        // librsvg measures pictures without their transforms: never asked about them.
        const bool picture = doc.drawsPicture(u);
        const bool exact = doc.hasExactBox(u, false);
        if (reach < 0)
            job.estimates.push_back(QRectF(frameRect)); // markers may paint anywhere
        else if (!box.isNull() && exact && (!options.blur || picture))
            job.estimates.push_back(
                toDevice.mapRect(box).adjusted(-2 - reachPx, -2 - reachPx, 2 + reachPx, 2 + reachPx));
        else if (picture)
            job.estimates.push_back(QRectF(frameRect));
        else
            job.estimates.push_back(QRectF());
        job.reach.push_back(reachPx);
    }
    return job;
}

// Runs on a worker thread: every unit of the batch into its own sprite.
void renderJob(SpriteJob &job)
{
    job.sprites.assign(job.count, QImage());
    job.positions.assign(job.count, QPoint());
    RsvgHandle *h = loadHandle(job.svg, job.baseFile);
    if (!h)
        return;
    const RsvgRectangle vp{0, 0, job.docSize.width(), job.docSize.height()};
    for (int k = 0; k < job.count; ++k) {
        const QByteArray id = "#" + job.ids[size_t(k)];
        QRectF dev = job.estimates[k];
        if (dev.isNull()) {
            RsvgRectangle ink, logical;
            if (!rsvg_handle_get_geometry_for_layer(h, id.constData(), &vp, &ink, &logical, nullptr))
                continue;
            const QRectF box = paintedBox(ink, logical);
            if (box.isEmpty())
                continue;
            dev = job.docToDevice.mapRect(box);
            // librsvg's ink box leaves out strokes and markers and is cut to glyph boxes:
            // room around it, the sprite is cropped to what was painted anyway.
            const double pad = 0.15 * std::max(dev.width(), dev.height()) + 4 + job.reach[size_t(k)];
            dev.adjust(-pad, -pad, pad, pad);
        }
        const QRect r = QRect(QPoint(int(std::floor(dev.left())) - 1, int(std::floor(dev.top())) - 1),
                              QPoint(int(std::ceil(dev.right())) + 1, int(std::ceil(dev.bottom())) + 1))
                            .intersected(job.frameRect);
        if (r.isEmpty())
            continue;
        QImage img(r.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            ImagePainter p(img);
            applyOptions(p.cr, job.options);
            cairo_translate(p.cr, -r.x(), -r.y());
            const cairo_matrix_t m = toCairo(job.docToDevice);
            cairo_transform(p.cr, &m);
            rsvg_handle_render_layer(h, p.cr, id.constData(), &vp, nullptr);
        }
        // Cropped to what was painted: smaller to compose, and exact for overlap checks.
        QPoint at = r.topLeft();
        if (!cropToInk(img, &at))
            continue;
        job.sprites[k] = img;
        job.positions[k] = at;
    }
    g_object_unref(h);
}

// The work team is the GUI thread's (the services object is not shared between threads):
// a renderer used on another thread runs its loops alone.
bool onTeamThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// f(0) .. f(n - 1) in chunks of grain on the work team and the calling thread; the team
// learns from the loops of each site how many helpers pay.
template <typename F> void parallelFor(const char *site, int n, int grain, F f)
{
    grain = std::max(1, grain);
    if (!onTeamThread()) {
        for (int i = 0; i < n; ++i)
            f(i);
        return;
    }
    WorkTeam::current().run((n + grain - 1) / grain,
                            [&](int c) {
                                for (int i = c * grain, end = std::min(n, i + grain); i < end; ++i)
                                    f(i);
                            },
                            site);
}

// The union of many rectangles by halves: adding them one by one to a region cost the
// square of their count.
QRegion unionOf(const QRect *rects, size_t count)
{
    if (count <= 2)
        return count == 0 ? QRegion() : count == 1 ? QRegion(rects[0]) : QRegion(rects[0]).united(rects[1]);
    const size_t half = count / 2;
    return unionOf(rects, half).united(unionOf(rects + half, count - half));
}

// x * a / 255 on each channel, rounded as the raster engine rounds it.
inline uint byteMul(uint x, uint a)
{
    uint t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

// A row of source-over without a branch per pixel, so that the compiler blends several
// pixels at once: opaque and clear pixels come out exact (x * 0 / 255 is 0, x * 255 / 255
// is x), as the raster engine's own shortcuts give them.
#pragma GCC push_options
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
void blendRow(uint *__restrict d, const uint *__restrict s, int n)
{
    for (int x = 0; x < n; ++x)
        d[x] = s[x] + byteMul(d[x], 255 - (s[x] >> 24));
}

// Are all of the row's pixels opaque? The first clear one ends the look (a text's row).
bool opaqueRow(const uint *s, int n)
{
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        uint all = s[x];
        for (int k = 1; k < 8; ++k)
            all &= s[x + k];
        if ((all >> 24) != 0xff)
            return false;
    }
    for (; x < n; ++x)
        if ((s[x] >> 24) != 0xff)
            return false;
    return true;
}
#pragma GCC pop_options

// The sprite drawn over premultiplied pixels within clip: the raster engine's source-over,
// without a painter, so that many threads may draw into one frame's separate places.
// The source's pixels in r copied into the same place of bits (of the same size and format).
void copyRect(uchar *bits, qsizetype bpl, const QImage &from, QRect r)
{
    const uchar *src = from.constBits();
    const qsizetype sbpl = from.bytesPerLine();
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memcpy(bits + y * bpl + r.left() * 4, src + y * sbpl + r.left() * 4, size_t(r.width()) * 4);
}

void blendOver(uchar *bits, qsizetype bpl, const QImage &sprite, QPoint at, QRect clip)
{
    const QRect r = QRect(at, sprite.size()).intersected(clip);
    if (r.isEmpty())
        return;
    const QImage src = sprite.format() == QImage::Format_ARGB32_Premultiplied
                           ? sprite
                           : sprite.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const uchar *sbits = src.constBits();
    const qsizetype sbpl = src.bytesPerLine();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        uint *d = reinterpret_cast<uint *>(bits + y * bpl) + r.left();
        const uint *s = reinterpret_cast<const uint *>(sbits + (y - at.y()) * sbpl) + (r.left() - at.x());
        // An opaque row (a filled shape's inside) is the sprite's own pixels: copied.
        if (opaqueRow(s, r.width()))
            std::memcpy(d, s, size_t(r.width()) * 4);
        else
            blendRow(d, s, r.width());
    }
}

// Units drawn by Qt (plain texts, simple shapes); a text the fonts cannot match is marked
// for librsvg. Items are drawn placed at whole pixel (0, 0); the shift puts the sprite in
// its place. They are read where they lie: the caller keeps them until the job is done.
struct QtJob {
    std::vector<int> members;
    std::vector<const void *> items;
    std::vector<QPoint> shifts;
    bool (*draw)(const void *item, QRect frame, QImage *sprite, QPoint *pos) = nullptr;
    QRect frameRect;
    std::vector<QImage> sprites;
    std::vector<QPoint> positions;
    std::vector<char> failed;
    bool text = false;
};

void renderQtJob(QtJob &job)
{
    const size_t n = job.items.size();
    job.sprites.assign(n, QImage());
    job.positions.assign(n, QPoint());
    job.failed.assign(n, 0);
    for (size_t k = 0; k < n; ++k) {
        job.failed[k] =
            !job.draw(job.items[k], job.frameRect.translated(-job.shifts[k]), &job.sprites[k], &job.positions[k]);
        job.positions[k] += job.shifts[k];
    }
}

template <typename Item> struct QtItem {
    int order;
    const Item *item;
    QPoint shift;
};

bool drawText(const void *item, QRect frame, QImage *sprite, QPoint *pos)
{
    return textpath::paint(*static_cast<const SimpleText *>(item), frame, sprite, pos);
}

bool drawShape(const void *item, QRect frame, QImage *sprite, QPoint *pos)
{
    shapepath::paint(*static_cast<const SimpleShape *>(item), frame, sprite, pos);
    return true;
}

// Small batches: each unit is cheap, and the pool balances them with the rest.
template <typename Item>
void addQtJobs(std::vector<QtJob> &jobs, const std::vector<QtItem<Item>> &units, QRect frameRect, int batch, bool text,
               bool (*draw)(const void *, QRect, QImage *, QPoint *))
{
    for (size_t i = 0; i < units.size(); i += size_t(batch)) {
        QtJob job;
        job.text = text;
        job.draw = draw;
        job.frameRect = frameRect;
        for (size_t k = i; k < std::min(units.size(), i + size_t(batch)); ++k) {
            job.members.push_back(units[k].order);
            job.items.push_back(units[k].item);
            job.shifts.push_back(units[k].shift);
        }
        jobs.push_back(std::move(job));
    }
}

} // namespace

SvgRenderer::SvgRenderer(SvgDocument &doc) : m_doc(doc) {}

void SvgRenderer::setOptions(const RenderOptions &options)
{
    if (options.antialias == m_options.antialias && options.fontAntialias == m_options.fontAntialias &&
        options.blur == m_options.blur)
        return;
    m_options = options;
    m_shared.clear();
    m_index.structure = ~quint64(0); // filters decide whether the drawing can be split
    m_baseValid = false;
    markAllDirty();
}

void SvgRenderer::setTarget(QSize size, const QTransform &docPxToDevice, QColor background)
{
    if (size == m_size && docPxToDevice == m_docToDevice && background == m_background)
        return;
    m_size = size;
    m_docToDevice = docPxToDevice;
    m_background = background;
    m_shared.clear();
    m_baseValid = false;
    markAllDirty();
}

SvgRenderer::Unit &SvgRenderer::emplaceUnit(int order, pugi::xml_node n)
{
    if (size_t(order) >= m_unitAt.size())
        m_unitAt.resize(std::max(size_t(order) + 1, size_t(m_doc.elementCount())), nullptr);
    // Buckets for every element up front (up to a bound): a table that grew with its units
    // rehashed them all in the frame that crossed each size.
    if (m_units.empty())
        m_units.reserve(std::min(size_t(m_doc.elementCount()), size_t(1) << 16));
    Unit &u = m_units.emplace(order, Unit()).first->second;
    u.node = n;
    u.order = order;
    m_unitAt[size_t(order)] = &u;
    m_dirty.push_back(order);
    return u;
}

void SvgRenderer::markDirty(int order, Unit &u, quint8 touched)
{
    if (!u.dirty)
        m_dirty.push_back(order);
    u.dirty = true;
    u.touched |= touched;
}

void SvgRenderer::markAllDirty()
{
    for (auto &u : m_units) {
        u.second.dirty = true;
        u.second.touched = TouchedAll;
        u.second.cache.clear();
        m_dirty.push_back(u.first);
    }
}

void SvgRenderer::place(Unit &u, const QImage &sprite, QPoint pos)
{
    const QRect rect = sprite.isNull() ? QRect() : QRect(pos, sprite.size());
    if (rect != u.rect)
        spriteTilesAdd(u, -1);
    u.sprite = sprite;
    u.pos = pos;
    if (rect != u.rect) {
        u.rect = rect;
        spriteTilesAdd(u, 1);
    }
}

const SvgRenderer::SpriteTiles &SvgRenderer::spriteTiles()
{
    if (m_spriteTiles.size != m_size) {
        const int cols = tilesAcross(m_size.width()), rows = tilesAcross(m_size.height());
        m_spriteTiles =
            SpriteTiles{m_size, cols, rows, std::vector<std::vector<SpriteTiles::Entry>>(size_t(cols) * rows)};
        for (const Unit *u : m_unitAt)
            if (u)
                spriteTilesAdd(*u, 1);
    }
    return m_spriteTiles;
}

void SvgRenderer::spriteTilesAdd(const Unit &u, int sign)
{
    forEachTile(u.rect, m_spriteTiles.size, [&](size_t t) {
        std::vector<SpriteTiles::Entry> &in = m_spriteTiles.at[t];
        if (sign > 0) {
            in.push_back({&u, u.rect, u.order});
        } else if (auto it = std::find_if(in.begin(), in.end(), [&](const auto &e) { return e.unit == &u; });
                   it != in.end()) {
            *it = in.back();
            in.pop_back();
        }
        return true;
    });
}

void SvgRenderer::eraseUnit(int order)
{
    const Unit &u = *m_unitAt[size_t(order)];
    // What it showed is drawn anew where it was.
    if (!u.rect.isEmpty())
        m_vacated.push_back(u.rect);
    spriteTilesAdd(u, -1);
    m_unitAt[size_t(order)] = nullptr;
    m_units.erase(order);
}

void SvgRenderer::invalidateAll()
{
    m_units.clear();
    m_unitAt.clear();
    m_spriteTiles = SpriteTiles();
    m_dirty.clear();
    m_vacated.clear();
    m_reads.clear();
    m_shared.clear();
    m_index = LeafIndex();
    m_holes.clear();
    m_oldLooks.clear();
    m_baseBoxes.clear();
    m_baseGrid = BoxGrid();
    m_basePlain = false;
    m_anyUnknownBox = false;
    m_baseValid = false;
    m_frameValid = false;
}

bool SvgRenderer::isDirty() const
{
    if (!m_baseValid || !m_frameValid || !m_holes.empty())
        return true;
    for (int o : m_dirty)
        if (const Unit *u = unitAt(o); u && u->dirty)
            return true;
    return false;
}

pugi::xml_node SvgRenderer::unitRoot(pugi::xml_node n) const
{
    // A unit is its own root: what would make an ancestor its root (group opacity, a
    // filter...) comes with a change of that ancestor, which merges the unit into its own.
    if (unitAt(m_doc.orderOf(n)))
        return n;
    pugi::xml_node root = m_doc.root();
    pugi::xml_node unit = n;
    // Text is laid out as a whole: a span changes its whole text element. Names and styles
    // are read as bytes: this runs for every change.
    for (pugi::xml_node p = n; p && p != root; p = p.parent())
        if (SvgDocument::isTextContent(p) && !SvgDocument::isNamed(p, "tspan") &&
            !SvgDocument::isNamed(p, "flowPara") && !SvgDocument::isNamed(p, "flowSpan") &&
            !SvgDocument::isNamed(p, "flowRegion"))
            unit = p;
    // Group opacity, filters and masks compose their whole group: it moves as one unit.
    // A switch picks one child, a clip in bounding-box units depends on all children: the
    // whole element too.
    for (pugi::xml_node p = unit.parent(); p && p != root; p = p.parent()) {
        const std::string_view op = SvgDocument::rawStyleValue(p, "opacity");
        double v = 1;
        if ((!op.empty() && value::parseNumber(QString::fromUtf8(op.data(), qsizetype(op.size())), &v) && v < 1) ||
            !SvgDocument::rawStyleValue(p, "filter").empty() || !SvgDocument::rawStyleValue(p, "mask").empty() ||
            SvgDocument::isNamed(p, "switch"))
            unit = p;
        const std::string_view clipRaw = SvgDocument::rawStyleValue(p, "clip-path");
        if (clipRaw.substr(0, 5) == "url(#") {
            const QString clip = QString::fromUtf8(clipRaw.data(), qsizetype(clipRaw.size()));
            pugi::xml_node c = m_doc.findById(clip.mid(5)
                                                  .section(QLatin1Char(')'), 0, 0)
                                                  .remove(QLatin1Char('\''))
                                                  .remove(QLatin1Char('"'))
                                                  .trimmed());
            if (c && std::strcmp(c.attribute("clipPathUnits").value(), "objectBoundingBox") == 0)
                unit = p;
        }
    }
    // Inside a unit already: that unit.
    for (pugi::xml_node p = unit; p && p != root; p = p.parent())
        if (unitAt(m_doc.orderOf(p)))
            return p;
    return unit;
}

void SvgRenderer::addUnit(pugi::xml_node n, bool lookUnchanged, quint8 touched)
{
    const int order = m_doc.orderOf(n);
    if (order < 0)
        return;
    if (Unit *u = unitAt(order)) {
        markDirty(order, *u, touched);
        return;
    }
    // Units inside the new one merge into it; what they drew is no longer in the base.
    const int end = m_doc.subtreeEnd(order);
    // Found by the index in paint order: a leaf, the common case, has no inside to look at.
    std::vector<std::pair<int, int>> inner;
    for (int k = order + 1; k < end && size_t(k) < m_unitAt.size(); ++k)
        if (m_unitAt[size_t(k)]) {
            inner.push_back({k, m_doc.subtreeEnd(k)});
            eraseUnit(k);
        }
    emplaceUnit(order, n);
    // The base must now be drawn without it: anew where it was painted. Where its box is no
    // sure bound, its look as the base shows it is measured.
    if (m_baseValid) {
        QRectF hole;
        bool known = true;
        size_t next = 0;
        for (int k = order; k < end; ++k) {
            if (next < inner.size() && k == inner[next].first) {
                k = inner[next++].second - 1;
                continue;
            }
            if (k >= int(m_baseBoxes.size()) || m_baseBoxes[k].state == BaseBox::None)
                continue;
            if (m_baseBoxes[k].state == BaseBox::Unknown)
                known = false;
            else
                hole = hole.isNull() ? m_baseBoxes[k].box : hole.united(m_baseBoxes[k].box);
        }
        if (!known) {
            OldLook *old = oldLookOver(order, end);
            if (!old && lookUnchanged && keepOldLook(order))
                old = oldLookOver(order, end);
            if (old)
                old->wanted = true;
            else
                m_baseValid = false;
        }
        if (m_baseValid && !hole.isNull())
            m_holes.push_back(hole);
    }
    // Clones of it change with it.
    for (pugi::xml_node use : m_doc.usersOf(n)) {
        if (SvgDocument::isNonRendered(use))
            continue;
        pugi::xml_node r = unitRoot(use);
        addUnit(r, lookUnchanged);
    }
}

bool SvgRenderer::keepOldLook(int order)
{
    if (m_oldLooks.count(order))
        return true;
    pugi::xml_node n = m_doc.elementAt(order);
    if (!n || m_size.isEmpty())
        return false;
    OldLook old;
    old.end = m_doc.subtreeEnd(order);
    std::vector<QByteArray> ids;
    old.svg = m_doc.serializeUnits({n}, !m_options.blur, &ids);
    if (ids.empty())
        return false;
    old.id = "#" + ids.front();
    const double reach = m_doc.markerReach(n);
    old.reachPx = reach < 0 ? -1 : reach > 0 ? rootToDevice().mapRect(QRectF(0, 0, reach, reach)).width() : 0;
    m_oldLooks.emplace(order, std::move(old));
    return true;
}

SvgRenderer::OldLook *SvgRenderer::oldLookOver(int order, int end)
{
    if (m_oldLooks.empty())
        return nullptr;
    if (auto it = m_oldLooks.find(order); it != m_oldLooks.end() && it->second.end >= end)
        return &it->second;
    // A change of a group's descendants was kept as the group's look.
    for (auto it = m_oldLooks.begin(); it != m_oldLooks.end() && it->first <= order; ++it)
        if (it->second.end >= end)
            return &it->second;
    return nullptr;
}

void SvgRenderer::aboutToChange(pugi::xml_node n)
{
    // Runs before every write: most drawings have no unsure box at all.
    if (!m_anyUnknownBox || !n || !m_baseValid || n == m_doc.root() || m_doc.nonRendered(n))
        return;
    updateIndex(false);
    if (m_index.unsplittable)
        return;
    auto keep = [this](pugi::xml_node r) {
        const int order = m_doc.orderOf(r);
        if (order < 0 || unitAt(order) || m_oldLooks.count(order))
            return;
        const int end = m_doc.subtreeEnd(order);
        for (int k = order; k < end && k < int(m_baseBoxes.size()); ++k)
            if (m_baseBoxes[size_t(k)].state == BaseBox::Unknown) {
                keepOldLook(order);
                return;
            }
    };
    const pugi::xml_node r = unitRoot(n);
    keep(r);
    // Clones show it: theirs change too.
    for (pugi::xml_node use : m_doc.usersOf(r))
        if (!SvgDocument::isNonRendered(use))
            keep(unitRoot(use));
}

void SvgRenderer::updateIndex(bool withLeaves)
{
    if (m_index.structure == m_doc.structureRevision() && (m_index.leaves || !withLeaves))
        return;
    LeafIndex ix;
    ix.structure = m_doc.structureRevision();
    ix.leaves = withLeaves;
    // The leaves a walk in paint order would try: rendered graphic leaves, a text as a whole.
    std::vector<std::pair<int, QRectF>> leaves;
    QRectF all = m_doc.documentRect();
    const int count = m_doc.elementCount();
    for (int i = 0; i < count; ++i) {
        pugi::xml_node e = m_doc.elementAt(i);
        if (SvgDocument::isNamed(e, "style"))
            ix.styleSheets = true;
        // Read without a string per element: most have no blend mode at all.
        if (!SvgDocument::rawStyleValue(e, "mix-blend-mode").empty()) {
            const QString blend = SvgDocument::styleValue(e, "mix-blend-mode");
            if (!blend.isEmpty() && blend != QLatin1String("normal"))
                ix.unsplittable = true;
        }
        if (!SvgDocument::isGraphicLeaf(e))
            continue;
        if (m_doc.nonRendered(e)) {
            i = m_doc.subtreeEnd(i) - 1;
            continue;
        }
        if (withLeaves) {
            const QRectF b = m_doc.boundingBox(e);
            if (!b.isNull()) {
                leaves.push_back({i, b});
                all |= b;
            }
        }
        if (SvgDocument::isTextContent(e))
            i = m_doc.subtreeEnd(i) - 1;
    }
    // What a unit drawn alone cannot reproduce: blending with what lies below it, the
    // root's own compositing, style rules that look at siblings or states.
    pugi::xml_node root = m_doc.root();
    if (root) {
        const QString op = SvgDocument::styleValue(root, "opacity");
        double v = 1;
        if ((!op.isEmpty() && value::parseNumber(op, &v) && v < 1) ||
            !SvgDocument::styleValue(root, "mask").isEmpty() ||
            (m_options.blur && !SvgDocument::styleValue(root, "filter").isEmpty()))
            ix.unsplittable = true;
    }
    static const QRegularExpression comments(QStringLiteral("/\\*.*?\\*/"),
                                             QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression blocks(QStringLiteral("\\{[^}]*\\}"));
    for (pugi::xml_node sheet : m_doc.styleSheets()) {
        QString selectors = QString::fromUtf8(sheet.child_value());
        selectors.remove(comments).remove(blocks);
        if (selectors.contains(QLatin1Char(':')) || selectors.contains(QLatin1Char('+')) ||
            selectors.contains(QLatin1Char('~')) || selectors.contains(QLatin1Char('@')) ||
            selectors.contains(QLatin1Char('[')))
            ix.unsplittable = true;
    }
    if (withLeaves)
        ix.grid.build(leaves, all);
    m_index = std::move(ix);
}

void SvgRenderer::BoxGrid::build(const std::vector<std::pair<int, QRectF>> &boxes, const QRectF &all)
{
    area = all;
    cols = rows = all.isEmpty() ? 0 : 64;
    cells.assign(size_t(cols) * rows, {});
    if (!cols)
        return;
    const double cw = all.width() / cols, ch = all.height() / rows;
    for (const auto &[i, b] : boxes) {
        const int x0 = std::clamp(int((b.left() - all.left()) / cw), 0, cols - 1);
        const int x1 = std::clamp(int((b.right() - all.left()) / cw), 0, cols - 1);
        const int y0 = std::clamp(int((b.top() - all.top()) / ch), 0, rows - 1);
        const int y1 = std::clamp(int((b.bottom() - all.top()) / ch), 0, rows - 1);
        if ((x1 - x0 + 1) * (y1 - y0 + 1) > 64) {
            always.push_back(i);
            continue;
        }
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                cells[size_t(y) * cols + x].push_back(i);
    }
}

std::vector<int> SvgRenderer::BoxGrid::in(const QRectF &r) const
{
    std::vector<int> out;
    visit(r, [&](int o) { out.push_back(o); });
    return out;
}

std::vector<int> SvgRenderer::leavesIn(const QRectF &area) const
{
    std::vector<int> out = m_index.grid.in(area);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool SvgRenderer::insideUnit(pugi::xml_node n) const
{
    for (pugi::xml_node p = n; p && p != m_doc.root() && p.type() == pugi::node_element; p = p.parent())
        if (unitAt(m_doc.orderOf(p)))
            return true;
    return false;
}

bool SvgRenderer::insideUnit(int order) const
{
    // The element's own order is known: only its ancestors are looked up.
    return unitAt(order) || insideUnit(m_doc.elementAt(order).parent());
}

void SvgRenderer::promoteOverlapping(int order, const QTransform *deviceToRoot)
{
    Unit *u = unitAt(order);
    if (!u)
        return;
    // What the unit painted, once drawn; before that its estimated box.
    QRectF area;
    // Its rect, not its sprite: the sprite's data is elsewhere and cold by now.
    if (!u->rect.isEmpty() && deviceToRoot) {
        area = deviceToRoot->mapRect(QRectF(u->rect));
    } else if (u->rect.isEmpty() && !u->dirty) {
        return; // paints nothing
    } else {
        area = m_doc.boundingBox(u->node);
    }
    if (area.isNull() || u->checked.contains(area))
        return;
    updateIndex(true);
    u->checked = u->checked.isNull() ? area : u->checked.united(area);
    // Elements drawn later that overlap would be hidden under the sprite: they join it on top.
    std::vector<pugi::xml_node> later;
    const int end = m_doc.subtreeEnd(order);
    for (int i : leavesIn(area)) {
        if (i < end)
            continue;
        if (insideUnit(i))
            continue;
        pugi::xml_node e = m_doc.elementAt(i);
        const QRectF b = m_doc.boundingBox(e);
        if (!b.isNull() && b.intersects(area))
            later.push_back(e);
    }
    for (pugi::xml_node e : later) {
        pugi::xml_node r = unitRoot(e);
        if (unitAt(m_doc.orderOf(r)))
            continue;
        addUnit(r, true); // checked in turn once it is drawn
    }
}

void SvgRenderer::elementsChanged(const std::vector<pugi::xml_node> &nodes, quint8 touched)
{
    updateIndex(false);
    for (pugi::xml_node n : nodes) {
        if (!n)
            continue;
        if (n == m_doc.root() || m_doc.nonRendered(n) || m_index.unsplittable) {
            // A definition may be used anywhere; a drawing that cannot be split is drawn whole.
            m_baseValid = false;
            markAllDirty();
            continue;
        }
        pugi::xml_node r = unitRoot(n);
        // Only a unit's own element tells what changed in it: a change inside it may be anything.
        const quint8 inUnit = r == n ? touched : quint8(TouchedAll);
        addUnit(r, false, inUnit);
        if (Unit *u = unitAt(m_doc.orderOf(r)))
            markDirty(m_doc.orderOf(r), *u, inUnit);
        // Clones show it: their looks change although their own text does not.
        for (pugi::xml_node use : m_doc.usersOf(r)) {
            const int uo = m_doc.orderOf(unitRoot(use));
            if (Unit *u = unitAt(uo)) {
                markDirty(uo, *u);
                u->cache.clear();
            }
        }
    }
}

void SvgRenderer::declareChanging(const std::vector<pugi::xml_node> &nodes)
{
    updateIndex(false);
    if (m_index.unsplittable)
        return;
    for (pugi::xml_node n : nodes) {
        if (!n || n == m_doc.root() || m_doc.nonRendered(n))
            continue;
        addUnit(unitRoot(n), true);
    }
}

void SvgRenderer::renderBase()
{
    m_base = QImage(m_size, QImage::Format_ARGB32_Premultiplied);
    m_base.fill(m_background.isValid() ? m_background : QColor(Qt::transparent));
    ++m_baseRenders;
    if (m_doc.isEmpty() || m_size.isEmpty()) {
        m_baseValid = true;
        return;
    }
    m_holes.clear();
    m_oldLooks.clear();
    snapshotBaseBoxes();
    const QByteArray text =
        m_doc.serialize([this](pugi::xml_node n) { return unitAt(m_doc.orderOf(n)) != nullptr; }, !m_options.blur);
    drawIntoBase(text, {});
    m_baseValid = true;
}

void SvgRenderer::drawIntoBase(const QByteArray &svg, const std::vector<QRect> &clip)
{
    RsvgHandle *h = loadHandle(svg, m_doc.baseFile());
    if (!h)
        return;
    ImagePainter p(m_base);
    applyOptions(p.cr, m_options);
    if (!clip.empty()) {
        for (const QRect &r : clip)
            cairo_rectangle(p.cr, r.x(), r.y(), r.width(), r.height());
        cairo_clip(p.cr);
    }
    const cairo_matrix_t m = toCairo(m_docToDevice);
    cairo_transform(p.cr, &m);
    const QSizeF ds = m_doc.intrinsicSize();
    const RsvgRectangle vp{0, 0, ds.width(), ds.height()};
    rsvg_handle_render_document(h, p.cr, &vp, nullptr);
    g_object_unref(h);
}

namespace {

// A circle's, an ellipse's or a rectangle's box with what its stroke really reaches: half its
// width on each side. The document's boxes allow for miter joins (twice the width with the
// default limit), which these shapes have none of, or right angles whose miter ends where
// the stroke's sides do. A hole redraws the leaves whose boxes reach it: with the allowance,
// the cells beside a hole reached it through their gaps and were drawn for nothing, gradient
// circles by librsvg. Null for any other element.
QRectF strokedShapeBox(const SvgDocument &doc, pugi::xml_node e)
{
    auto length = [&e](const char *name) { return parseLength(e.attribute(name).value()); };
    QRectF local;
    if (SvgDocument::isNamed(e, "circle")) {
        const double r = length("r");
        local = QRectF(length("cx") - r, length("cy") - r, 2 * r, 2 * r);
    } else if (SvgDocument::isNamed(e, "ellipse")) {
        if (!e.attribute("rx") || !e.attribute("ry"))
            return QRectF(); // one radius taken for the other
        const double rx = length("rx"), ry = length("ry");
        local = QRectF(length("cx") - rx, length("cy") - ry, 2 * rx, 2 * ry);
    } else if (SvgDocument::isNamed(e, "rect")) {
        local = QRectF(length("x"), length("y"), length("width"), length("height"));
    } else {
        return QRectF();
    }
    if (local.isEmpty() || !SvgDocument::computedStyle(e, "vector-effect").isEmpty())
        return QRectF();
    const QString stroke = SvgDocument::computedStyle(e, "stroke");
    if (!stroke.isEmpty() && stroke != QLatin1String("none")) {
        const double half = parseLength(SvgDocument::computedStyle(e, "stroke-width"), 1) / 2;
        local.adjust(-half, -half, half, half);
    }
    return doc.ctm(e).mapRect(local);
}

} // namespace

void SvgRenderer::snapshotBaseBoxes()
{
    const int count = m_doc.elementCount();
    m_baseBoxes.assign(size_t(count), BaseBox());
    m_anyUnknownBox = false;
    BoxGrid grid;
    bool plain = true;
    QRectF all;
    std::vector<std::pair<int, QRectF>> known;
    std::vector<int> texts; // indices into known
    for (int i = 0; i < count; ++i) {
        pugi::xml_node e = m_doc.elementAt(i);
        if (m_doc.nonRendered(e)) {
            i = m_doc.subtreeEnd(i) - 1;
            continue;
        }
        if (!SvgDocument::isGraphicLeaf(e)) {
            if (i > 0 && !SvgDocument::isNamed(e, "g"))
                plain = false;
            continue;
        }
        const bool text = SvgDocument::isTextContent(e);
        BaseBox &b = m_baseBoxes[size_t(i)];
        const double reach = m_doc.markerReach(e);
        if (reach < 0 || !m_doc.hasExactBox(e, true)) {
            b.state = BaseBox::Unknown;
            m_anyUnknownBox = true;
            grid.always.push_back(i);
        } else if (QRectF box = m_doc.boundingBox(e).adjusted(-reach, -reach, reach, reach); !box.isNull()) {
            b.state = BaseBox::Known;
            // Within the document's box, or the reading was not what it measured.
            if (const QRectF tight = reach == 0 ? strokedShapeBox(m_doc, e) : QRectF();
                !text && !tight.isNull() && box.contains(tight))
                box = tight;
            // Room for a face with other widths than the one measured.
            if (text) {
                box.adjust(-(0.15 * box.width() + box.height() / 2), -box.height() / 4,
                           0.15 * box.width() + box.height() / 2, box.height() / 4);
                texts.push_back(int(known.size()));
            }
            b.box = box;
            known.push_back({i, box});
        } else {
            grid.always.push_back(i); // no box, yet a round cap may paint a dot
        }
        if (text || !e.first_child())
            i = m_doc.subtreeEnd(i) - 1;
        else
            for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling())
                if (c.type() == pugi::node_element && !SvgDocument::isNamed(c, "title") &&
                    !SvgDocument::isNamed(c, "desc"))
                    plain = false;
    }
    // A text Qt can draw in librsvg's face has its glyph outlines for a box: the estimate's
    // room for another face made each hole reach several neighbours that paint nothing there.
    updateIndex(false);
    if (m_textPathEnabled && !m_index.styleSheets)
        parallelFor("text ink", int(texts.size()), 16, [&](int k) {
            auto &[order, box] = known[size_t(texts[size_t(k)])];
            SimpleText st;
            QRectF ink;
            if (textpath::read(m_doc, m_doc.elementAt(order), QTransform(), &st) && textpath::inkBox(st, &ink) &&
                !ink.isEmpty()) {
                // Antialiasing, and the two layouts' rounding along the line.
                const double along = 1 + 0.02 * ink.width();
                box = ink.adjusted(-along, -1, along, 1);
            }
        });
    for (const auto &[order, box] : known) {
        m_baseBoxes[size_t(order)].box = box;
        all |= box;
    }
    grid.build(known, all);
    m_baseGrid = std::move(grid);
    m_basePlain = plain;
}

void SvgRenderer::measureOldLooks(std::vector<QRect> &rects)
{
    std::vector<const OldLook *> wanted;
    for (const auto &entry : m_oldLooks)
        if (entry.second.wanted)
            wanted.push_back(&entry.second);
    if (wanted.empty())
        return;
    // Each old look is drawn as a unit's sprite would be: what it painted is the hole.
    const QRect frameRect(QPoint(0, 0), m_size);
    std::vector<SpriteJob> jobs(wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) {
        SpriteJob &job = jobs[i];
        job.svg = wanted[i]->svg;
        job.count = 1;
        job.docSize = m_doc.intrinsicSize();
        job.docToDevice = m_docToDevice;
        job.frameRect = frameRect;
        job.options = m_options;
        job.baseFile = m_doc.baseFile();
        job.ids = {wanted[i]->id.mid(1)};
        // librsvg measures pictures without their transforms: drawn over the whole frame.
        const bool picture = job.svg.contains("<image");
        job.estimates = {wanted[i]->reachPx < 0 || picture ? QRectF(frameRect) : QRectF()};
        job.reach = {std::max(0.0, wanted[i]->reachPx)};
    }
    parallelFor("librsvg sprites", int(jobs.size()), 1, [&](int i) { renderJob(jobs[size_t(i)]); });
    for (const SpriteJob &job : jobs) {
        ++m_measuredHoles;
        if (job.sprites.empty() || job.sprites.front().isNull())
            continue; // painted nothing
        const QRect d = QRect(job.positions.front(), job.sprites.front().size()).adjusted(-2, -2, 2, 2) & frameRect;
        if (!d.isEmpty())
            rects.push_back(d);
    }
}

// Many holes (elements spread over the drawing changing for the first time) are drawn in
// bands of the frame on the pool, each from what reaches its own holes.
struct SvgRenderer::HoleBand {
    QRect area;
    std::vector<QRect> rects;
    std::vector<QRectF> rootRects;
    QRectF rootBounds;
    QRect bounds;
    QRegion clip; // the holes without overlaps, for items that may reach any of them
    // What reaches the holes, in paint order, when Qt can draw all of it.
    std::vector<SimpleText> texts;
    std::vector<SimpleShape> shapes;
    // Leaves Qt cannot draw (gradients, markers, pictures...) drawn by librsvg each into a
    // sprite of its own, blended in their place in paint order: a band with a few of them
    // among plain cells no longer goes whole to librsvg, which parsed and laid out the whole
    // drawing for it.
    std::vector<int> leaves;
    std::vector<QRect> leafFrames; // the holes each reaches: all of its sprite that is used
    std::vector<QImage> leafSprites;
    std::vector<QPoint> leafPositions;
    struct Item {
        int kind, index; // 1 text, 2 shape, 3 a leaf drawn by librsvg
        QRect frame;     // the holes it may reach: a neighbour whose glyphs stay out costs no fill
        // Those holes, as indices into reached: a neighbour is drawn clipped to the few
        // holes it reaches, not to the band's many. -1: its box is unsure, any hole.
        int firstHole = 0, holeCount = -1;
    };
    std::vector<Item> items;
    std::vector<int> reached;
    bool qt = false;
    bool failed = false; // Qt could not draw it after all: librsvg draws it again
    QByteArray svg;

    // What a band read is freed on the pool, by the task that drew it.
    void release()
    {
        items = {};
        reached = {};
        texts = {};
        shapes = {};
        leaves = {};
        leafFrames = {};
        leafSprites = {};
        leafPositions = {};
    }
    // The clip of an item: the holes it reaches, overlaps united so that no pixel is
    // blended twice.
    QRegion clipOf(const Item &item)
    {
        if (item.holeCount < 0) {
            if (clip.isEmpty())
                clip = unionOf(rects.data(), rects.size());
            return clip;
        }
        if (item.holeCount == 1)
            return QRegion(rects[size_t(reached[size_t(item.firstHole)])]);
        std::vector<QRect> own;
        for (int h = 0; h < item.holeCount; ++h)
            own.push_back(rects[size_t(reached[size_t(item.firstHole + h)])]);
        return unionOf(own.data(), own.size());
    }
};

std::vector<QRect> SvgRenderer::holeRects(const QTransform &toDevice)
{
    const QRect frameRect(QPoint(0, 0), m_size);
    std::vector<QRect> rects;
    // Whole pixels around each hole, the clip then cutting no pixel in part, and one pixel
    // more for the two mappings' rounding. Each pixel of margin reaches further neighbours:
    // two made a cell's first change redraw the cells beside it through a 2 px gap, which
    // was most of the cost of first changes.
    for (const QRectF &h : m_holes) {
        const QRect d = toDevice.mapRect(h).toAlignedRect().adjusted(-1, -1, 1, 1).intersected(frameRect);
        if (!d.isEmpty())
            rects.push_back(d);
    }
    m_holes.clear();
    measureOldLooks(rects);
    return rects;
}

std::vector<SvgRenderer::HoleBand> SvgRenderer::holeBands(const std::vector<QRect> &rects, bool qtPaths,
                                                          const QTransform &deviceToRoot) const
{
    // With librsvg each band parses and lays out its own document: few holes stay one band.
    // Qt bands cost nothing of their own: they spread over the pool.
    const int threads = WorkTeam::current().threadCount();
    const int bandCount =
        qtPaths ? std::clamp(int(rects.size()) / 4, 1, std::min(threads * 2, std::max(1, m_size.height() / 16)))
                : std::clamp(int(rects.size()) / 32, 1, std::min(threads, std::max(1, m_size.height() / 64)));
    // Bands hold about as many holes each, not as many rows: first changes gathered in part
    // of the drawing left a few bands with most of the work while others had none.
    std::vector<int> edges{0}; // each band's first row, then the frame's height
    std::vector<int> centres;
    centres.reserve(rects.size());
    for (const QRect &d : rects)
        centres.push_back(d.center().y());
    std::sort(centres.begin(), centres.end());
    const int minRows = 16;
    for (int b = 1; b < bandCount; ++b) {
        const int at = std::max(centres[size_t(b) * centres.size() / size_t(bandCount)], edges.back() + minRows);
        if (at > m_size.height() - minRows)
            break;
        edges.push_back(at);
    }
    edges.push_back(m_size.height());
    const QRect frameRect(QPoint(0, 0), m_size);
    const int bandsMade = int(edges.size()) - 1;
    std::vector<HoleBand> bands(static_cast<size_t>(bandsMade));
    for (int b = 0; b < bandsMade; ++b) {
        bands[size_t(b)].area =
            QRect(0, edges[size_t(b)], m_size.width(), edges[size_t(b) + 1] - edges[size_t(b)]).intersected(frameRect);
        bands[size_t(b)].qt = qtPaths;
    }
    for (const QRect &d : rects)
        for (int b = int(std::upper_bound(edges.begin(), edges.end(), d.top()) - edges.begin()) - 1;
             b < bandsMade && edges[size_t(b)] <= d.bottom(); ++b) {
            HoleBand &band = bands[size_t(b)];
            const QRect c = d.intersected(band.area);
            if (c.isEmpty())
                continue;
            band.rects.push_back(c);
            band.bounds |= c;
            // Its own pixels, no more: boxes are sure bounds, so a neighbour whose box stays
            // out paints nothing there, and the hole's margin already allows for rounding.
            band.rootRects.push_back(deviceToRoot.mapRect(QRectF(c)));
            band.rootBounds |= band.rootRects.back();
        }
    bands.erase(std::remove_if(bands.begin(), bands.end(), [](const HoleBand &b) { return b.rects.empty(); }),
                bands.end());
    return bands;
}

QImage SvgRenderer::baseRows(const HoleBand &band)
{
    const qsizetype bpl = m_base.bytesPerLine();
    return QImage(baseBits() + band.area.top() * bpl, band.area.width(), band.area.height(), bpl,
                  QImage::Format_ARGB32_Premultiplied);
}

void SvgRenderer::clearBand(const HoleBand &band)
{
    const QColor background = m_background.isValid() ? m_background : QColor(Qt::transparent);
    QImage rows = baseRows(band);
    QPainter p(&rows);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect &r : band.rects)
        p.fillRect(r.translated(-band.area.topLeft()), background);
}

bool SvgRenderer::drawnAlone(pugi::xml_node n) const
{
    // Alone it looks as in the drawing when nothing above it composes its group as a whole.
    std::vector<pugi::xml_node> chain;
    if (!m_doc.plainGroupChain(n, &chain))
        return false;
    auto neutral = [](pugi::xml_node a, const char *name, std::string_view value) {
        const std::string_view v = SvgDocument::rawStyleValue(a, name);
        return v.empty() || v == value || v == "inherit";
    };
    for (size_t k = 1; k < chain.size(); ++k) {
        const pugi::xml_node a = chain[k];
        const std::string_view opacity = SvgDocument::rawStyleValue(a, "opacity");
        if (!(opacity.empty() || opacity == "1") || !neutral(a, "filter", "none") || !neutral(a, "clip-path", "none") ||
            !neutral(a, "mask", "none") || !neutral(a, "mix-blend-mode", "normal"))
            return false;
    }
    return true;
}

bool SvgRenderer::readQtBand(HoleBand &band, const QTransform &toDevice) const
{
    // Each hole asks the grid for the leaves near it, so a leaf is tested against the
    // holes it may reach only, not against every hole of the band.
    // Leaves drawn as units are left out at once: they are not the base's.
    std::vector<std::pair<int, int>> near; // leaf, hole
    for (size_t k = 0; k < band.rootRects.size(); ++k)
        m_baseGrid.visit(band.rootRects[k], [&](int o) {
            if (!unitAt(o))
                near.emplace_back(o, int(k));
        });
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    for (size_t first = 0; first < near.size();) {
        const int o = near[first].first;
        size_t last = first;
        while (last < near.size() && near[last].first == o)
            ++last;
        const int firstHole = int(band.reached.size());
        int holeCount = -1;
        const QRect frame = holesReached(band, o, near.data() + first, near.data() + last, &holeCount);
        first = last;
        if (frame.isEmpty())
            continue;
        pugi::xml_node n = m_doc.elementAt(o);
        if (insideUnit(o) || !m_doc.isDisplayed(n)) {
            band.reached.resize(size_t(firstHole));
            continue;
        }
        SimpleText st;
        SimpleShape sh;
        if (textpath::read(m_doc, n, toDevice, &st)) {
            band.items.push_back({1, int(band.texts.size()), frame, firstHole, holeCount});
            band.texts.push_back(std::move(st));
        } else if (shapepath::read(m_doc, n, toDevice, &sh)) {
            band.items.push_back({2, int(band.shapes.size()), frame, firstHole, holeCount});
            band.shapes.push_back(std::move(sh));
        } else if (drawnAlone(n)) {
            band.items.push_back({3, int(band.leaves.size()), frame, firstHole, holeCount});
            band.leaves.push_back(o);
            band.leafFrames.push_back(frame);
        } else {
            return false;
        }
    }
    return true;
}

QRect SvgRenderer::holesReached(HoleBand &band, int order, const std::pair<int, int> *from,
                                const std::pair<int, int> *to, int *holeCount) const
{
    const BaseBox &bb = m_baseBoxes[size_t(order)];
    if (bb.state != BaseBox::Known)
        return band.bounds; // unsure: any hole of the band
    const int firstHole = int(band.reached.size());
    QRect frame;
    for (const auto *j = from; j != to; ++j) {
        const size_t k = size_t(j->second);
        if (bb.box.intersects(band.rootRects[k])) {
            frame |= band.rects[k];
            band.reached.push_back(int(k));
        }
    }
    *holeCount = int(band.reached.size()) - firstHole;
    return frame;
}

// Qt bands draw their items straight into the base, clipped to the band's holes, in paint
// order: no sprite of their own. A shape under an opacity composes its fill and stroke apart
// first: it alone goes through a sprite.
bool SvgRenderer::drawQtBand(HoleBand &band)
{
    clearBand(band);
    QImage rows = baseRows(band);
    QPainter p(&rows);
    p.setRenderHint(QPainter::Antialiasing);
    const QTransform toRows = QTransform::fromTranslate(-band.area.left(), -band.area.top());
    for (const auto &item : band.items) {
        // Each item within the holes it reaches: one rectangle mostly, which the raster
        // engine clips at once, where the band's many holes made it clip span by span.
        const QRegion clip = band.clipOf(item);
        p.resetTransform(); // the clip is in the rows' pixels, not under the last item's transform
        if (clip.rectCount() == 1)
            p.setClipRect(clip.boundingRect().translated(-band.area.topLeft()));
        else
            p.setClipRegion(clip.translated(-band.area.topLeft()));
        if (item.kind == 1) {
            if (!textpath::draw(band.texts[size_t(item.index)], p, toRows, item.frame))
                return false; // the fonts would not give librsvg's glyphs
            continue;
        }
        if (item.kind == 3) {
            blendClipped(band.leafSprites[size_t(item.index)], band.leafPositions[size_t(item.index)], clip);
            continue;
        }
        const SimpleShape &shape = band.shapes[size_t(item.index)];
        if (!shapepath::draw(shape, p, toRows, item.frame))
            blendShapeSprite(shape, item.frame, clip);
    }
    return true;
}

void SvgRenderer::blendShapeSprite(const SimpleShape &shape, QRect frame, const QRegion &clip)
{
    QImage sprite;
    QPoint pos;
    shapepath::paint(shape, frame, &sprite, &pos);
    blendClipped(sprite, pos, clip);
}

void SvgRenderer::blendClipped(const QImage &sprite, QPoint pos, const QRegion &clip)
{
    if (sprite.isNull())
        return;
    // The clip is a region's rectangles, in rows from top to bottom: only the rows the
    // sprite spans are visited.
    const QRect at(pos, sprite.size());
    auto c =
        std::lower_bound(clip.begin(), clip.end(), at.top(), [](const QRect &r, int top) { return r.bottom() < top; });
    for (; c != clip.end() && c->top() <= at.bottom(); ++c)
        blendOver(baseBits(), m_base.bytesPerLine(), sprite, pos, *c);
}

// Bands librsvg draws: only what reaches their holes is written, unless a clone draws it
// somewhere else; groups left with nothing to draw go too.
void SvgRenderer::serializeBand(HoleBand &band, std::vector<char> &cloned) const
{
    static const QSet<QString> groups = {QStringLiteral("g"), QStringLiteral("a"), QStringLiteral("switch")};
    const int count = m_doc.elementCount();
    if (cloned.empty())
        cloned = m_doc.clonedElements();
    std::vector<char> drop(size_t(count), 0);
    for (int o = count - 1; o > 0; --o) {
        pugi::xml_node n = m_doc.elementAt(o);
        if (unitAt(o)) {
            drop[size_t(o)] = 1;
            continue;
        }
        const BaseBox::State st = o < int(m_baseBoxes.size()) ? m_baseBoxes[size_t(o)].state : BaseBox::Unknown;
        if (st == BaseBox::Known) {
            drop[size_t(o)] = !reachesBand(m_baseBoxes[size_t(o)].box, band) && !cloned[size_t(o)];
            continue;
        }
        if (st != BaseBox::None || !groups.contains(SvgDocument::localName(n)) || m_doc.nonRendered(n))
            continue;
        bool empty = true;
        for (pugi::xml_node c = n.first_child(); c && empty; c = c.next_sibling())
            if (c.type() == pugi::node_element && !drop[size_t(m_doc.orderOf(c))])
                empty = false;
        drop[size_t(o)] = empty && !cloned[size_t(o)];
    }
    band.svg = m_doc.serialize(
        [&](pugi::xml_node n) {
            const int o = m_doc.orderOf(n);
            return o > 0 && drop[size_t(o)];
        },
        !m_options.blur);
}

bool SvgRenderer::reachesBand(const QRectF &box, const HoleBand &band)
{
    if (!box.intersects(band.rootBounds))
        return false;
    return std::any_of(band.rootRects.begin(), band.rootRects.end(),
                       [&](const QRectF &r) { return box.intersects(r); });
}

void SvgRenderer::drawLibrsvgBand(const HoleBand &band)
{
    RsvgHandle *h = loadHandle(band.svg, m_doc.baseFile());
    if (!h)
        return;
    const qsizetype bpl = m_base.bytesPerLine();
    const QPoint at = band.area.topLeft();
    cairo_surface_t *surface = cairo_image_surface_create_for_data(
        baseBits() + at.y() * bpl + at.x() * 4, CAIRO_FORMAT_ARGB32, band.area.width(), band.area.height(), int(bpl));
    cairo_t *cr = cairo_create(surface);
    applyOptions(cr, m_options);
    for (const QRect &r : band.rects)
        cairo_rectangle(cr, r.x() - at.x(), r.y() - at.y(), r.width(), r.height());
    cairo_clip(cr);
    cairo_translate(cr, -at.x(), -at.y());
    const cairo_matrix_t m = toCairo(m_docToDevice);
    cairo_transform(cr, &m);
    const QSizeF docSize = m_doc.intrinsicSize();
    const RsvgRectangle vp{0, 0, docSize.width(), docSize.height()};
    rsvg_handle_render_document(h, cr, &vp, nullptr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    g_object_unref(h);
}

void SvgRenderer::drawMixedBands(std::vector<HoleBand> &bands)
{
    // The leaves' documents are made here, where the document's boxes may be read; the
    // sprites are drawn, and the bands with them, on the pool.
    std::vector<HoleBand *> mixed;
    std::vector<SpriteJob> jobs;
    const QRect frameRect(QPoint(0, 0), m_size);
    for (HoleBand &band : bands) {
        if (!band.qt || band.leaves.empty())
            continue;
        std::vector<pugi::xml_node> nodes;
        for (int o : band.leaves)
            nodes.push_back(m_doc.elementAt(o));
        jobs.push_back(elementsJob(m_doc, nodes, m_options, m_docToDevice, frameRect));
        // Only the pixels of the holes it reaches are used: librsvg draws those, without
        // measuring the leaf first.
        for (size_t k = 0; k < band.leafFrames.size(); ++k)
            jobs.back().estimates[k] = QRectF(band.leafFrames[k]);
        mixed.push_back(&band);
    }
    parallelFor("mixed bands", int(mixed.size()), 1, [&](int i) {
        HoleBand &band = *mixed[size_t(i)];
        SpriteJob &job = jobs[size_t(i)];
        renderJob(job);
        band.leafSprites = std::move(job.sprites);
        band.leafPositions = std::move(job.positions);
        job = SpriteJob();
        band.failed = !drawQtBand(band);
        band.release();
    });
}

void SvgRenderer::renderHoles(std::vector<QRect> &dirty)
{
    const QTransform toDevice = rootToDevice();
    bool inv = false;
    const QTransform back = toDevice.inverted(&inv);
    const std::vector<QRect> rects = holeRects(toDevice);
    if (rects.empty() || !inv)
        return;
    ++m_holeRenders;
    m_base.detach(); // before the pool draws into its pixels
    // Plain texts and simple shapes under plain groups are drawn by Qt, as changed units
    // are: librsvg's layout of the texts under many holes was the cost of a first change.
    const bool qtPaths = m_textPathEnabled && m_options.antialias && !m_index.styleSheets && m_basePlain;
    std::vector<HoleBand> bands = holeBands(rects, qtPaths, back);
    // The leaves under a band's holes, from the base's grid, are read on the pool as changed
    // units are; a band with anything Qt cannot draw goes to librsvg. A Qt band draws as soon
    // as it is read, in the same task: no band waits for the others' reading.
    parallelFor("hole bands", int(bands.size()), 1, [&](int i) {
        HoleBand &band = bands[size_t(i)];
        if (!band.qt)
            return;
        band.qt = readQtBand(band, toDevice);
        if (!band.qt || !band.leaves.empty())
            return;
        band.failed = !drawQtBand(band);
        band.release();
    });
    drawMixedBands(bands);
    std::vector<char> cloned;
    std::vector<HoleBand *> svgBands;
    for (HoleBand &band : bands)
        if (!band.qt) {
            serializeBand(band, cloned);
            svgBands.push_back(&band);
        }
    parallelFor("librsvg bands", int(svgBands.size()), 1, [&](int i) {
        HoleBand &band = *svgBands[size_t(i)];
        clearBand(band);
        drawLibrsvgBand(band);
        band.release();
    });
    // A band Qt could not draw after all is drawn again by librsvg.
    std::vector<HoleBand *> again;
    for (HoleBand &band : bands) {
        if (band.qt && !band.failed)
            ++m_qtHoleBands;
        if (!band.failed)
            continue;
        clearBand(band);
        serializeBand(band, cloned);
        again.push_back(&band);
    }
    parallelFor("librsvg bands again", int(again.size()), 1, [&](int i) { drawLibrsvgBand(*again[size_t(i)]); });
    dirty.insert(dirty.end(), rects.begin(), rects.end());
}

namespace {

// Qt-drawn looks are keyed without their whole-pixel placement, which the sprite's position
// takes instead; the unit's own key keeps it. The translation is kept to 1/256 of a pixel,
// so equal looks meet on equal keys.
QPoint placementFree(QTransform &t, QPointF origin)
{
    t = QTransform::fromTranslate(origin.x(), origin.y()) * t;
    const QPoint shift(int(std::floor(t.dx())), int(std::floor(t.dy())));
    const double fx = std::round((t.dx() - shift.x()) * 256) / 256, fy = std::round((t.dy() - shift.y()) * 256) / 256;
    t = QTransform(t.m11(), t.m12(), t.m21(), t.m22(), fx, fy);
    return shift;
}

// The placed key is made only for a look the unit keeps: read against its kept looks in
// place, it cost an allocation and a copy for every change.
QByteArray placed(QByteArray key, QPoint shift)
{
    const qint32 xy[2] = {shift.x(), shift.y()};
    return key.append(reinterpret_cast<const char *>(xy), sizeof xy);
}

bool isPlaced(const QByteArray &key, const QByteArray &look, QPoint shift)
{
    const qint32 xy[2] = {shift.x(), shift.y()};
    return key.size() == look.size() + qsizetype(sizeof xy) &&
           std::memcmp(key.constData(), look.constData(), size_t(look.size())) == 0 &&
           std::memcmp(key.constData() + look.size(), xy, sizeof xy) == 0;
}

} // namespace

bool SvgRenderer::readTouched(Unit &u, Read &r, const QTransform &toDevice) const
{
    Read *k = u.kept.get();
    // Ancestors that change make a unit of their own (this one merges into it), and a new
    // mapping places everything anew: the kept read holds for its element's own writes.
    // It is brought up to date in place (a failed read leaves it as it was) and copied once.
    if (!k || k->node != u.node || k->toDevice != toDevice)
        return false;
    if (u.touched == TouchedCaption && k->kind == 1) {
        if (!textpath::readCaption(u.node, k->piece, &k->st))
            return false;
        k->shared = k->st.key();
    } else if (u.touched == TouchedFill && k->kind == 2) {
        if (!shapepath::readOwnFill(u.node, &k->sh) && !shapepath::readPaint(m_doc, u.node, &k->sh))
            return false;
        k->shared = k->sh.key();
    } else if ((u.touched & ~TouchedPaint) == 0 && k->kind == 2) {
        if (!shapepath::readPaint(m_doc, u.node, &k->sh))
            return false;
        k->shared = k->sh.key();
    } else {
        return false;
    }
    r = *k;
    return true;
}

void SvgRenderer::readUnit(Unit &u, Read &r, bool textPath, const QTransform &toDevice) const
{
    if (!textPath || !readTouched(u, r, toDevice)) {
        r = Read();
        r.node = u.node;
        r.toDevice = toDevice;
        r.displayed = m_doc.isDisplayed(r.node);
        if (textPath && textpath::read(m_doc, r.node, toDevice, &r.st)) {
            // Pieces are placed from the first one's origin, which goes into the transform.
            const QPointF first = r.st.spans.empty() ? QPointF() : r.st.spans.front().origin;
            for (SimpleTextSpan &span : r.st.spans)
                span.origin -= first;
            r.shift = placementFree(r.st.toDevice, first);
            r.shared = r.st.key();
            r.piece = textpath::onePiece(r.node);
            r.kind = 1;
        } else if (textPath && shapepath::read(m_doc, r.node, toDevice, &r.sh)) {
            const QPointF first = r.sh.path.elementCount() ? QPointF(r.sh.path.elementAt(0)) : QPointF();
            r.sh.path.translate(-first);
            r.shift = placementFree(r.sh.toDevice, first);
            r.shared = r.sh.key();
            r.kind = 2;
        }
        // Kept for the next change of its colours or caption alone.
        if (r.kind == 0) {
            u.kept.reset();
        } else {
            if (!u.kept)
                u.kept = std::make_unique<Read>();
            *u.kept = r;
        }
    }
    u.touched = 0;
    // Each unit is read by one task: its own fields are written here, so the old keys are
    // released on the pool too.
    u.shift = r.shift;
    u.look = r.shared;
    if (r.shared.isEmpty())
        return;
    r.sharedHit = m_shared.find(r.shared);
    for (size_t c = 0; c < u.cache.size(); ++c)
        if (isPlaced(u.cache[c].key, r.shared, r.shift)) {
            r.cached = int(c);
            break;
        }
}

bool SvgRenderer::placeKnownLook(Unit &u, const Read &r)
{
    // A look drawn lately comes from the unit's cache: blinking alternates two looks.
    const QRect inner = QRect(QPoint(0, 0), m_size).adjusted(1, 1, -1, -1);
    int cached = -1;
    if (!u.look.isEmpty()) {
        cached = r.cached;
        const SharedLook *hit = r.sharedHit.value;
        // Only looks drawn whole (not cut by the frame's edge) are shared.
        if (hit && inner.contains(QRect(hit->offset + r.shift, hit->sprite.size())) && r.displayed) {
            m_shared.markUsed(r.sharedHit.slot);
            place(u, hit->sprite, hit->offset + r.shift);
            u.dirty = false;
            return true;
        }
    } else {
        // Definitions and clones clear the caches when they change: the subtree decides.
        u.key = "svg:" + m_doc.subtreeText(u.node, !m_options.blur);
        for (size_t c = 0; c < u.cache.size(); ++c)
            if (u.cache[c].key == u.key) {
                cached = int(c);
                break;
            }
    }
    if (cached < 0 || !r.displayed) {
        u.inShared = false;
        return false;
    }
    place(u, u.cache[size_t(cached)].sprite, u.cache[size_t(cached)].pos);
    u.dirty = false;
    return true;
}

void SvgRenderer::keepDrawnLooks(const std::vector<int> &drawn, const std::vector<char> &displayed)
{
    for (size_t i = 0; i < drawn.size(); ++i) {
        Unit &u = *unitAt(drawn[i]);
        // Hidden up the chain: nothing to draw, and nothing kept under the look's key.
        const bool shown = displayed[i] != 0;
        if (!shown)
            place(u, QImage(), u.pos);
        u.dirty = false;
        // Looks kept in the shared table are found there; the unit keeps the others
        // (librsvg's, and Qt's cut by the frame's edge), so blinking finds both looks.
        if (!shown || u.inShared)
            continue;
        if (u.cache.size() >= 3)
            u.cache.pop_back();
        if (!u.look.isEmpty())
            u.key = placed(u.look, u.shift);
        u.cache.insert(u.cache.begin(), {u.key, u.sprite, u.pos});
    }
}

void SvgRenderer::renderDirtyUnits(std::vector<QRect> &dirtyRects)
{
    std::vector<int> all, todo;
    std::vector<Unit *> allUnits;
    std::vector<int> queued;
    queued.swap(m_dirty);
    std::sort(queued.begin(), queued.end());
    queued.erase(std::unique(queued.begin(), queued.end()), queued.end());
    for (int o : queued)
        if (Unit *u = unitAt(o); u && u->dirty) {
            all.push_back(o);
            allUnits.push_back(u);
        }
    if (all.empty())
        return;
    std::vector<QRect> before(all.size());
    for (size_t i = 0; i < all.size(); ++i)
        before[i] = allUnits[i]->rect;
    // Plain texts are drawn by Qt when the view antialiases as librsvg does by default
    // and no style sheet could restyle them.
    updateIndex(false);
    const bool textPath = m_textPathEnabled && m_options.antialias && !m_index.styleSheets;
    const QTransform toDevice = rootToDevice();
    // Reading the tree is the bulk of a tick's own work: the units are read on the pool.
    // The slots are kept from the last round and emptied by the task that fills them, so
    // the last round's texts and paths are freed on the pool without a round of their own.
    if (m_reads.size() < all.size())
        m_reads.resize(all.size());
    std::vector<Read> &reads = m_reads;
    // Keys and look-ups too: nothing written to the caches until all are read.
    parallelFor("unit reads", int(all.size()), 16,
                [&](int i) { readUnit(*allUnits[size_t(i)], reads[size_t(i)], textPath, toDevice); });
    // What Qt draws is read in place from reads, which outlive the drawing.
    std::vector<const SimpleText *> textOf;
    std::vector<const SimpleShape *> shapeOf;
    std::vector<char> todoShown;
    for (size_t i = 0; i < all.size(); ++i) {
        const Read &r = reads[i];
        if (placeKnownLook(*allUnits[i], r))
            continue;
        todo.push_back(all[i]);
        todoShown.push_back(r.displayed);
        textOf.push_back(r.kind == 1 ? &r.st : nullptr);
        shapeOf.push_back(r.kind == 2 ? &r.sh : nullptr);
    }
    if (!todo.empty())
        renderSprites(todo, textOf, shapeOf);
    keepDrawnLooks(todo, todoShown);
    // A unit drawn before changes by itself; a new one (its pixels were the base's or an
    // ancestor's) has its tiles composed anew.
    for (size_t i = 0; i < all.size(); ++i) {
        Unit &u = *allUnits[i];
        if (u.fresh) {
            if (!before[i].isEmpty())
                dirtyRects.push_back(before[i]);
            if (!u.rect.isEmpty())
                dirtyRects.push_back(u.rect);
            u.fresh = false;
        } else if (before[i] != u.rect || !u.rect.isEmpty()) {
            m_changes.push_back({all[i], before[i], u.rect});
        }
    }
    bool inv = false;
    const QTransform back = toDevice.inverted(&inv);
    for (int order : all)
        promoteOverlapping(order, inv ? &back : nullptr);
}

void SvgRenderer::renderSprites(const std::vector<int> &todo, const std::vector<const SimpleText *> &texts,
                                const std::vector<const SimpleShape *> &shapes)
{
    const int threads = WorkTeam::current().threadCount();
    const QRect frameRect(QPoint(0, 0), m_size);
    std::vector<int> svgUnits;
    std::vector<QtItem<SimpleText>> textUnits;
    std::vector<QtItem<SimpleShape>> shapeUnits;
    for (size_t i = 0; i < todo.size(); ++i) {
        const QPoint shift = unitAt(todo[i])->shift;
        if (texts[i])
            textUnits.push_back({todo[i], texts[i], shift});
        else if (shapes[i])
            shapeUnits.push_back({todo[i], shapes[i], shift});
        else
            svgUnits.push_back(todo[i]);
    }

    std::vector<QtJob> qtJobs;
    addQtJobs(qtJobs, shapeUnits, frameRect, std::clamp(int(shapeUnits.size()) / (threads * 4) + 1, 1, 64), false,
              drawShape);
    addQtJobs(qtJobs, textUnits, frameRect, std::clamp(int(textUnits.size()) / (threads * 4) + 1, 1, 16), true,
              drawText);

    // The rest through librsvg: batches share one small document, each batch its own handle.
    auto svgJobsFor = [&](const std::vector<int> &units, std::vector<std::vector<int>> &members) {
        std::vector<SpriteJob> jobs;
        // Style sheets match by ids: each unit keeps its own in a document of its own.
        const int batch = m_doc.styleSheets().empty() ? std::clamp(int(units.size()) / (threads * 2) + 1, 1, 24) : 1;
        for (size_t i = 0; i < units.size(); i += size_t(batch)) {
            std::vector<pugi::xml_node> nodes;
            std::vector<int> ids;
            for (size_t k = i; k < std::min(units.size(), i + size_t(batch)); ++k) {
                ids.push_back(units[k]);
                nodes.push_back(unitAt(units[k])->node);
            }
            jobs.push_back(elementsJob(m_doc, nodes, m_options, m_docToDevice, frameRect));
            members.push_back(std::move(ids));
        }
        return jobs;
    };
    std::vector<std::vector<int>> svgMembers;
    std::vector<SpriteJob> svgJobs = svgJobsFor(svgUnits, svgMembers);

    auto run = [](std::vector<std::function<void()>> &tasks) {
        parallelFor("sprites", int(tasks.size()), 1, [&](int i) { tasks[size_t(i)](); });
    };
    std::vector<std::function<void()>> tasks;
    // librsvg batches first: they are the longest.
    for (auto &job : svgJobs)
        tasks.push_back([&job] { renderJob(job); });
    for (auto &job : qtJobs)
        tasks.push_back([&job] { renderQtJob(job); });
    run(tasks);

    auto take = [&](std::vector<SpriteJob> &jobs, std::vector<std::vector<int>> &members) {
        for (size_t b = 0; b < jobs.size(); ++b)
            for (size_t k = 0; k < members[b].size(); ++k) {
                Unit &u = *unitAt(members[b][k]);
                place(u, jobs[b].sprites[k], jobs[b].positions[k]);
                ++m_librsvgUnitRenders;
            }
    };
    take(svgJobs, svgMembers);
    std::vector<int> fallback;
    const QRect inner = frameRect.adjusted(1, 1, -1, -1);
    for (const QtJob &job : qtJobs)
        for (size_t k = 0; k < job.members.size(); ++k) {
            if (job.failed[k]) {
                fallback.push_back(job.members[k]);
                continue;
            }
            Unit &u = *unitAt(job.members[k]);
            place(u, job.sprites[k], job.positions[k]);
            ++(job.text ? m_textPathRenders : m_shapePathRenders);
            if (!u.rect.isEmpty() && inner.contains(u.rect)) {
                m_shared.insert(u.look, {u.sprite, u.pos - u.shift});
                u.inShared = true;
            }
        }
    if (!fallback.empty()) {
        // Fonts that would not give librsvg's look: librsvg draws these texts after all.
        std::vector<std::vector<int>> members;
        std::vector<SpriteJob> jobs = svgJobsFor(fallback, members);
        tasks.clear();
        for (auto &job : jobs)
            tasks.push_back([&job] { renderJob(job); });
        run(tasks);
        take(jobs, members);
    }
}

const QImage &SvgRenderer::frame(QRect *dirtyOut)
{
    std::vector<QRect> dirty;
    m_changes.clear();
    // Promotion may add units, which invalidates the base: settle units first.
    for (int guard = 0; guard < 256 && !m_dirty.empty(); ++guard)
        renderDirtyUnits(dirty);
    if (!m_baseValid) {
        renderBase();
        m_frameValid = false;
    } else if (!m_holes.empty() || !m_oldLooks.empty()) {
        renderHoles(dirty);
    }
    m_oldLooks.clear();
    if (!m_frameValid || m_frame.size() != m_size) {
        m_frame = QImage(m_size, QImage::Format_ARGB32_Premultiplied);
        dirty.assign(1, QRect(QPoint(0, 0), m_size));
        m_frameValid = true;
        m_changes.clear();
    }
    dirty.insert(dirty.end(), m_vacated.begin(), m_vacated.end());
    m_vacated.clear();
    if (!m_changes.empty() && !m_size.isEmpty())
        composeChanges(dirty);
    if (!dirty.empty() && !m_size.isEmpty()) {
        // Recomposed in tiles: each dirty tile is the base with the sprites that reach it,
        // clipped to one rectangle (a clip of many small rectangles is slow).
        const int cols = tilesAcross(m_size.width()), rows = tilesAcross(m_size.height());
        std::vector<char> marked(size_t(cols) * rows, 0);
        for (const QRect &r : dirty)
            forEachTile(r, m_size, [&](size_t t) {
                marked[t] = 1;
                return true;
            });
        // Marked tiles side by side in a row are composed as one run: each sprite is drawn
        // once per run rather than once per tile it touches. Runs are cut at eight tiles, so
        // that a frame composed anew (first changes all over it) spreads evenly over the pool
        // rather than by its few rows.
        constexpr int runTiles = 8;
        std::vector<QRect> runs;
        for (int ty = 0; ty < rows; ++ty)
            for (int tx = 0; tx < cols; ++tx) {
                if (!marked[size_t(ty) * cols + tx])
                    continue;
                const int start = tx;
                while (tx + 1 < cols && tx + 1 - start < runTiles && marked[size_t(ty) * cols + tx + 1])
                    ++tx;
                runs.push_back(QRect(start * tileSide, ty * tileSide, (tx - start + 1) * tileSide, tileSide)
                                   .intersected(QRect(QPoint(0, 0), m_size)));
            }
        // The dirty rectangles by tile: a run little of which is dirty composes only those
        // pixels (first changes spread over the drawing mark most tiles for small holes).
        std::vector<int> dirtyIndex(dirty.size());
        std::iota(dirtyIndex.begin(), dirtyIndex.end(), 0);
        TileLists<int> dirtyAt;
        dirtyAt.fill(size_t(cols) * rows, dirtyIndex, [&](int k, auto f) {
            forEachTile(dirty[size_t(k)], m_size, [&](size_t t) {
                f(t);
                return true;
            });
        });
        // Each run is composed on the pool into its own pixels of the frame: the base, then
        // the sprites of its tiles in paint order.
        const SpriteTiles &tiles = spriteTiles();
        uchar *bits = m_frame.bits();
        const qsizetype bpl = m_frame.bytesPerLine();
        parallelFor("tile runs", int(runs.size()), 1, [&](int i) {
            const QRect &run = runs[size_t(i)];
            const size_t row = size_t(run.top() / tileSide) * size_t(cols);
            std::vector<QRect> parts;
            for (int tx = run.left() / tileSide; tx <= run.right() / tileSide; ++tx)
                for (int k = dirtyAt.first[row + size_t(tx)]; k < dirtyAt.first[row + size_t(tx) + 1]; ++k)
                    if (const QRect c = dirty[size_t(dirtyAt.at[size_t(k)])].intersected(run); !c.isEmpty())
                        parts.push_back(c);
            // A piece inside another is left out; the rest may overlap, and a pixel composed
            // twice comes out the same: cheaper than their union's many small bands.
            std::sort(parts.begin(), parts.end(), [](const QRect &a, const QRect &b) {
                return qint64(a.width()) * a.height() > qint64(b.width()) * b.height();
            });
            std::vector<QRect> need;
            qint64 area = 0;
            for (const QRect &r : parts)
                if (std::none_of(need.begin(), need.end(), [&](const QRect &n) { return n.contains(r); })) {
                    need.push_back(r);
                    area += qint64(r.width()) * r.height();
                }
            std::vector<const SpriteTiles::Entry *> units;
            for (int tx = run.left() / tileSide; tx <= run.right() / tileSide; ++tx)
                for (const SpriteTiles::Entry &e : tiles.at[row + size_t(tx)])
                    if (meets(run, e.rect))
                        units.push_back(&e);
            std::sort(units.begin(), units.end(),
                      [](const SpriteTiles::Entry *a, const SpriteTiles::Entry *b) { return a->order < b->order; });
            units.erase(std::unique(units.begin(), units.end(),
                                    [](const auto *a, const auto *b) { return a->unit == b->unit; }),
                        units.end());
            // Mostly clean: each dirty piece is the base's pixels with the sprites that reach
            // it blended over, in paint order, as a change alone is.
            if (area * 2 < qint64(run.width()) * run.height()) {
                for (const QRect &r : need) {
                    copyRect(bits, bpl, m_base, r);
                    for (const SpriteTiles::Entry *e : units)
                        if (meets(e->rect, r))
                            blendOver(bits, bpl, e->unit->sprite, e->unit->pos, r);
                }
                return;
            }
            // An image of the run's own pixels: what is drawn outside it is cut by its edges.
            QImage pixels(bits + run.top() * bpl + run.left() * 4, run.width(), run.height(), bpl,
                          QImage::Format_ARGB32_Premultiplied);
            QPainter p(&pixels);
            p.translate(-run.left(), -run.top());
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(run.topLeft(), m_base, run);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            for (const SpriteTiles::Entry *e : units)
                p.drawImage(e->unit->pos, e->unit->sprite);
        });
    }
    if (dirtyOut) {
        QRect bounds;
        for (const QRect &r : dirty)
            bounds |= r;
        for (const Change &c : m_changes)
            bounds |= c.before | c.after; // alone or not
        *dirtyOut = bounds;
    }
    return m_frame;
}

void SvgRenderer::composeChanges(std::vector<QRect> &dirty)
{
    const QRect frameRect(QPoint(0, 0), m_size);
    const int cols = tilesAcross(m_size.width()), rows = tilesAcross(m_size.height());
    auto forTiles = [&](const QRect &r, auto f) { return forEachTile(r, m_size, f); };
    // The sprites by tile are kept between frames; the changes' places are listed anew.
    const size_t tiles = size_t(cols) * rows;
    const auto &sprites = spriteTiles().at;
    std::vector<int> changeIndex(m_changes.size());
    std::iota(changeIndex.begin(), changeIndex.end(), 0);
    TileLists<int> olds;
    olds.fill(tiles, changeIndex, [&](int i, auto f) {
        forTiles(m_changes[size_t(i)].before, [&](size_t t) {
            f(t);
            return true;
        });
    });
    std::vector<char> marked(tiles, 0);
    for (const QRect &r : dirty)
        forTiles(r, [&](size_t t) {
            marked[t] = 1;
            return true;
        });
    // Alone: no other sprite, and no other change's old place, meets its old or new place.
    // A unit merged into another since it changed is not.
    std::vector<char> alone(m_changes.size(), 1);
    std::vector<const Unit *> units(m_changes.size());
    for (size_t i = 0; i < m_changes.size(); ++i) {
        const Change &c = m_changes[i];
        units[i] = unitAt(c.order);
        if (!units[i]) {
            alone[i] = 0;
            continue;
        }
        for (const QRect &r : {c.before, c.after}) {
            if (r.isEmpty() || !alone[i])
                continue;
            alone[i] = forTiles(r, [&](size_t t) {
                for (const SpriteTiles::Entry &e : sprites[t])
                    if (e.unit != units[i] && meets(e.rect, r))
                        return false;
                for (int k = olds.first[t]; k < olds.first[t + 1]; ++k)
                    if (size_t(olds.at[size_t(k)]) != i && meets(m_changes[size_t(olds.at[size_t(k)])].before, r))
                        return false;
                return true;
            });
        }
    }
    // The others go to the tile composition, and a change alone in a tile composed anyway
    // goes with it: each newly marked tile sends the alone changes that reach it.
    TileLists<int> reach;
    reach.fill(tiles, changeIndex, [&](int i, auto f) {
        for (const QRect &r : {m_changes[size_t(i)].before, m_changes[size_t(i)].after})
            forTiles(r, [&](size_t t) {
                f(t);
                return true;
            });
    });
    std::vector<int> toSend;
    for (size_t i = 0; i < m_changes.size(); ++i)
        if (!alone[i])
            toSend.push_back(int(i));
    auto joinTile = [&](size_t t) {
        for (int k = reach.first[t]; k < reach.first[t + 1]; ++k)
            if (const int i = reach.at[size_t(k)]; alone[size_t(i)]) {
                alone[size_t(i)] = 0;
                toSend.push_back(i);
            }
    };
    for (size_t t = 0; t < tiles; ++t)
        if (marked[t])
            joinTile(t);
    std::vector<char> sent(m_changes.size(), 0);
    while (!toSend.empty()) {
        const size_t i = size_t(toSend.back());
        toSend.pop_back();
        if (sent[i])
            continue;
        sent[i] = 1;
        for (const QRect &r : {m_changes[i].before, m_changes[i].after}) {
            if (r.isEmpty())
                continue;
            dirty.push_back(r);
            forTiles(r, [&](size_t t) {
                if (!marked[t]) {
                    marked[t] = 1;
                    joinTile(t);
                }
                return true;
            });
        }
    }
    // What is alone is redrawn in place: the base where it was and is, its sprite over it.
    // Their places meet no other's, so they are drawn side by side on the pool.
    std::vector<size_t> own;
    for (size_t i = 0; i < m_changes.size(); ++i)
        if (alone[i])
            own.push_back(i);
    m_aloneDraws += int(own.size());
    uchar *bits = m_frame.bits();
    const qsizetype bpl = m_frame.bytesPerLine();
    parallelFor("alone draws", int(own.size()), 32, [&](int k) {
        const Change &c = m_changes[own[size_t(k)]];
        copyRect(bits, bpl, m_base, c.before.intersected(frameRect));
        // A look changed in place (a colour, a caption of the same width) is one copy.
        if (!c.before.contains(c.after))
            copyRect(bits, bpl, m_base, c.after.intersected(frameRect));
        const Unit *u = units[own[size_t(k)]];
        if (!u->sprite.isNull())
            blendOver(bits, bpl, u->sprite, u->pos, frameRect);
    });
}

QRectF SvgRenderer::inkRect(pugi::xml_node n) const
{
    if (!n || m_doc.isEmpty())
        return QRectF();
    // librsvg measures pictures without their transforms: a sure box of our own instead.
    if (m_doc.drawsPicture(n) && m_doc.hasExactBox(n, false))
        return rootToDevice().mapRect(m_doc.boundingBox(n));
    std::vector<QByteArray> ids; // style sheets may match by ids: the element keeps its own
    RsvgHandle *h = loadHandle(m_doc.serializeUnits({n}, !m_options.blur, &ids), m_doc.baseFile());
    const QByteArray id = "#" + ids.front();
    if (!h)
        return QRectF();
    const QSizeF ds = m_doc.intrinsicSize();
    const RsvgRectangle vp{0, 0, ds.width(), ds.height()};
    RsvgRectangle ink, logical;
    QRectF out;
    if (rsvg_handle_get_geometry_for_layer(h, id.constData(), &vp, &ink, &logical, nullptr))
        if (const QRectF box = paintedBox(ink, logical); !box.isEmpty())
            out = m_docToDevice.mapRect(box);
    g_object_unref(h);
    return out;
}

bool SvgRenderer::hitsPixel(pugi::xml_node n, QPointF pt) const
{
    if (!n || m_doc.isEmpty() || !m_doc.isDisplayed(n))
        return false;
    std::vector<QByteArray> ids;
    const QByteArray svg = m_doc.serializeUnits({n}, !m_options.blur, &ids);
    const QByteArray id = "#" + ids.front();
    RsvgHandle *h = loadHandle(svg, m_doc.baseFile());
    if (!h)
        return false;
    const QSizeF ds = m_doc.intrinsicSize();
    const RsvgRectangle vp{0, 0, ds.width(), ds.height()};
    bool hit = false;
    if (SvgDocument::isTextContent(n)) {
        // Glyphs have gaps; a text is hit anywhere in its painted box.
        RsvgRectangle ink, logical;
        if (rsvg_handle_get_geometry_for_layer(h, id.constData(), &vp, &ink, &logical, nullptr))
            hit =
                m_docToDevice.mapRect(QRectF(ink.x, ink.y, ink.width, ink.height)).adjusted(-1, -1, 1, 1).contains(pt);
    } else {
        QImage img(3, 3, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            ImagePainter p(img);
            cairo_translate(p.cr, -(std::floor(pt.x()) - 1), -(std::floor(pt.y()) - 1));
            const cairo_matrix_t m = toCairo(m_docToDevice);
            cairo_transform(p.cr, &m);
            rsvg_handle_render_layer(h, p.cr, id.constData(), &vp, nullptr);
        }
        for (int y = 0; y < 3 && !hit; ++y)
            for (int x = 0; x < 3 && !hit; ++x)
                hit = qAlpha(img.pixel(x, y)) > 0;
    }
    g_object_unref(h);
    return hit;
}

QImage SvgRenderer::renderText(const QByteArray &svg, QSize size, const QTransform &docPxToDevice, QColor background,
                               const RenderOptions &options, QSizeF docSize, const QString &baseFile)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(background.isValid() ? background : QColor(Qt::transparent));
    RsvgHandle *h = loadHandle(svg, baseFile);
    if (!h)
        return img;
    {
        ImagePainter p(img);
        applyOptions(p.cr, options);
        const cairo_matrix_t m = toCairo(docPxToDevice);
        cairo_transform(p.cr, &m);
        const RsvgRectangle vp{0, 0, docSize.width(), docSize.height()};
        rsvg_handle_render_document(h, p.cr, &vp, nullptr);
    }
    g_object_unref(h);
    return img;
}

std::vector<QImage> SvgRenderer::renderElementPreviews(const QByteArray &svg, const QStringList &ids, QSize size,
                                                       const QString &baseFile)
{
    std::vector<QImage> out;
    out.reserve(size_t(ids.size()));
    RsvgHandle *h = loadHandle(svg, baseFile); // once for all: a file may hold many
    for (const QString &id : ids) {
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        const QByteArray ref = '#' + id.toUtf8();
        RsvgRectangle ink{}, logical{};
        if (h && rsvg_handle_get_geometry_for_element(h, ref.constData(), &ink, &logical, nullptr) && ink.width > 0 &&
            ink.height > 0) {
            // The element's painted box, its proportions kept, in the middle of the picture.
            const double k = std::min(size.width() / ink.width, size.height() / ink.height);
            const RsvgRectangle vp{(size.width() - ink.width * k) / 2, (size.height() - ink.height * k) / 2,
                                   ink.width * k, ink.height * k};
            ImagePainter p(img);
            applyOptions(p.cr, {true, true, true});
            rsvg_handle_render_element(h, p.cr, ref.constData(), &vp, nullptr);
        }
        out.push_back(std::move(img));
    }
    if (h)
        g_object_unref(h);
    return out;
}

bool SvgRenderer::renderPdf(const QByteArray &svg, const QString &fileName, QSizeF docSize, QString *error,
                            const QString &baseFile)
{
    RsvgHandle *h = loadHandle(svg, baseFile, error);
    if (!h)
        return false;
    // Points: 72 per inch against the document's pixels.
    const double w = docSize.width() * 72 / pixelsPerInch, hgt = docSize.height() * 72 / pixelsPerInch;
    // Made in memory and then saved whole, so a full disk leaves an older PDF as it was.
    QByteArray pdf;
    const cairo_write_func_t append = [](void *closure, const unsigned char *data, unsigned int length) {
        static_cast<QByteArray *>(closure)->append(reinterpret_cast<const char *>(data), qsizetype(length));
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_surface_t *s = cairo_pdf_surface_create_for_stream(append, &pdf, w, hgt);
    bool ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
    if (ok) {
        cairo_t *cr = cairo_create(s);
        const RsvgRectangle vp{0, 0, w, hgt};
        ok = rsvg_handle_render_document(h, cr, &vp, nullptr);
        cairo_destroy(cr);
        cairo_surface_finish(s);
        ok = ok && cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
    }
    if (!ok && error)
        *error = QStringLiteral("cannot write %1").arg(fileName);
    cairo_surface_destroy(s);
    g_object_unref(h);
    return ok && classlib::writeFileAtomically(fileName, pdf, error);
}

} // namespace svgengine
