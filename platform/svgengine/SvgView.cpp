/*
 * Shows one SVG document in a widget and turns pointer input into engine reports. A load adopts a
 * prefetched parse or parses the file, then clears all per-document state. updateMapping lazily
 * rebuilds the document-to-widget transform whenever m_geometryDirty is set, and hands it to the
 * renderer whose frame paintEvent draws, with selection, highlight, press and poster feedback on
 * top. Property writes, motions and z changes call aboutToChange before the document changes and
 * changed or elementsChanged after it. The renderer is told about changes only once
 * m_partsDeclared is set by the first frame. Mouse events hit-test through the same mapping and
 * report ids to SvgEngine, or select them in design mode.
 */
#include "platform/svgengine/SvgView.h"
#include "platform/svgengine/PosterLayer.h"
#include "platform/svgengine/SvgEngine.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/FolderDoor.h"
#include "platform/classlib/Services.h"
#include "platform/svgengine/SvgPrefetch.h"

#include <QBuffer>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QTimer>
#include <QToolTip>
#include <cmath>
#include <optional>

namespace svgengine {

// Each option starts from the engine's global value, read with no view. The view registers with
// the engine before its poster layer is made, and the destructor deletes the layer before
// unregistering.
SvgView::SvgView(QWidget *parent, int renderingKind) : QWidget(parent), m_renderer(m_doc)
{
    m_requestedRendering = renderingKind;
    setMouseTracking(true);
    // The frame is drawn at the widget's origin, so Qt is told not to erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    SvgEngine &e = SvgEngine::instance();
    for (int opt :
         {option::Blur, option::FontAntialias, option::MksMode, option::PosterObjAssign, option::PosterActionsEnabled})
        m_options.insert(opt, e.getOptionBool(nullptr, opt));
    m_renderer.setOptions({m_antialias, m_options.value(option::FontAntialias), m_options.value(option::Blur)});
    e.registerView(this);
    m_posters = new PosterLayer(this);
}

// Poster mode cannot be on in design mode. When it ends, the hover is applied again so the cursor
// no longer comes from the poster layer.
void SvgView::activatePostersMode(bool on)
{
    m_posters->setMode(on && !m_design);
    if (!m_posters->mode())
        updateHover(m_hover);
}
bool SvgView::postersMode() const
{
    return m_posters->mode();
}
void SvgView::enablePostersSync(bool on)
{
    m_posters->setSync(on);
}
bool SvgView::postersSync() const
{
    return m_posters->sync();
}
void SvgView::checkPosters()
{
    m_posters->check();
}
void SvgView::setEnabledOpcTags(const QString &tags)
{
    // Tags come one per line; empty lines are dropped.
    m_posters->setEnabledItems(tags.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
}
QStringList SvgView::enabledOpcTags() const
{
    return m_posters->enabledItems();
}

void SvgView::keyPressEvent(QKeyEvent *ev)
{
    // Escape leaves poster mode and is consumed; every other key goes on to QWidget.
    if (m_posters->mode() && ev->key() == Qt::Key_Escape) {
        activatePostersMode(false);
        return;
    }
    QWidget::keyPressEvent(ev);
}

SvgView::~SvgView()
{
    delete m_posters;
    SvgEngine::instance().unregisterView(this);
}

void SvgView::setParentWnd(QWidget *parent)
{
    // setParent hides a widget, so the view is shown again when it has a parent.
    setParent(parent);
    if (parent)
        show();
}

// The mapping follows at once: a hidden view gets its resize event only when shown.
void SvgView::setViewSize(QSize size)
{
    resize(size);
    m_geometryDirty = true;
}

void SvgView::setViewUpdatesEnabled(bool on)
{
    // Repaints missed while updates were off are queued once, when updates come back on and
    // needsRender() says a frame is due.
    m_updatesOn = on;
    if (on && needsRender())
        scheduleRepaint();
}

bool SvgView::setSvgFileName(const QString &fileName, QString *error)
{
    m_fileName = fileName;
    bool ok = false;
    // A load of many windows has the files parsed ahead on worker threads.
    SvgPrefetch *ahead = classlib::services().findState<SvgPrefetch>();
    // When the prefetch service holds this file, its parsed document is adopted and its result
    // reported, with the error set only on failure. Otherwise the file is parsed here.
    if (std::optional<SvgPrefetch::Parsed> parsed = ahead ? ahead->take(fileName) : std::nullopt) {
        m_doc.adopt(std::move(parsed->document));
        ok = parsed->ok;
        if (error && !ok)
            *error = parsed->error;
    } else {
        ok = m_doc.loadFromFile(fileName, error);
    }
    // This runs even when loading failed, so the previous document's state is dropped either way.
    documentLoaded();
    return ok;
}

bool SvgView::setSvgText(const QString &text, QString *error)
{
    m_fileName.clear();
    const bool ok = m_doc.loadFromText(text, error);
    documentLoaded();
    return ok;
}

void SvgView::documentLoaded()
{
    // Every list of ids is cleared, since those ids need not exist in the new document.
    m_motions.clear();
    m_selection.clear();
    m_hover.clear();
    m_lastHit.clear();
    m_pressIds.clear();
    m_renderer.invalidateAll();
    // Told at the first frame: a window that stays hidden keeps no parts for its changes.
    m_partsDeclared = false;
    m_geometryDirty = true;
    scheduleRepaint();
}

void SvgView::setChangingElements(const QStringList &ids)
{
    m_changing = ids;
    declareChanging();
    scheduleRepaint();
}

void SvgView::declareChanging()
{
    // Does nothing before the first frame, because renderFrame calls it then. Ids not found are
    // skipped, and an empty result makes no call.
    if (!m_partsDeclared)
        return;
    std::vector<pugi::xml_node> nodes;
    for (const QString &id : m_changing)
        if (pugi::xml_node n = m_doc.findById(id))
            nodes.push_back(n);
    if (!nodes.empty())
        m_renderer.declareChanging(nodes);
}

// ---- view properties ----

void SvgView::setBackgroundColor(QColor c)
{
    // Each layout setter only stores its value and marks the mapping stale. updateMapping rebuilds
    // it at the next frame, hit test, zoom or scale query.
    m_background = c;
    m_geometryDirty = true;
    scheduleRepaint();
}
void SvgView::setBackgroundColorFromSource(bool on)
{
    m_backgroundFromSource = on;
    m_geometryDirty = true;
    scheduleRepaint();
}
void SvgView::setProportional(bool on)
{
    m_proportional = on;
    m_geometryDirty = true;
    scheduleRepaint();
}
void SvgView::setStretch(bool on)
{
    m_stretch = on;
    m_geometryDirty = true;
    scheduleRepaint();
}
void SvgView::setAlignment(int flags)
{
    m_alignment = flags;
    m_geometryDirty = true;
    scheduleRepaint();
}
void SvgView::setMinimumScale(double s)
{
    // A non-positive scale is ignored, but the mapping is still marked stale.
    if (s > 0)
        m_minScale = s;
    m_geometryDirty = true;
    scheduleRepaint();
}
void SvgView::setMaximumScale(double s)
{
    if (s > 0)
        m_maxScale = s;
    m_geometryDirty = true;
    scheduleRepaint();
}
void SvgView::setMinimumScaleStretch(bool on)
{
    m_minScaleStretch = on;
    m_geometryDirty = true;
    scheduleRepaint();
}
void SvgView::setShowOnlySceneRect(bool on)
{
    m_onlySceneRect = on;
    m_geometryDirty = true;
    scheduleRepaint();
}
void SvgView::setAntialiasing(bool on)
{
    m_antialias = on;
    // Antialiasing changes only how the renderer draws, not the mapping.
    m_renderer.setOptions({m_antialias, m_options.value(option::FontAntialias), m_options.value(option::Blur)});
    scheduleRepaint();
}

void SvgView::setEngineCursor(int c)
{
    m_cursor = c;
    // Other numbers are taken modulo 128, and anything past Qt's last shape becomes shape 0, the
    // arrow: 130 gives 2, the cross.
    if (c != cursorNoChange)
        setCursor(QCursor(Qt::CursorShape(c % 128 <= Qt::LastCursor ? c % 128 : 0)));
}

void SvgView::setDesign(bool on)
{
    m_design = on;
    update();
}

void SvgView::setOptionBool(int opt, bool value)
{
    m_options.insert(opt, value);
    // Only blur and font antialiasing affect the picture; other options are only stored.
    if (opt == option::Blur || opt == option::FontAntialias) {
        m_renderer.setOptions({m_antialias, m_options.value(option::FontAntialias), m_options.value(option::Blur)});
        scheduleRepaint();
    }
}

double SvgView::scale() const
{
    // The mapping is refreshed first. Only the horizontal scale is returned, which differs from
    // the vertical one when stretching without proportions.
    const_cast<SvgView *>(this)->updateMapping();
    return m_docToDevice.m11();
}

void SvgView::setScale(double s)
{
    if (s <= 0)
        return;
    m_scale = s;
    m_geometryDirty = true;
    scheduleRepaint();
}

QRectF SvgView::sceneRect() const
{
    QRectF r = m_doc.documentRect();
    // The document rect is widened by the content's bounding box unless only the scene rect is
    // shown. The result is mapped from root units to document pixels.
    if (!m_onlySceneRect && !m_doc.isEmpty()) {
        const QRectF content = m_doc.boundingBox(m_doc.root());
        if (!content.isNull())
            r = r.united(content);
    }
    return m_doc.rootToDocPx().mapRect(r);
}

void SvgView::updateMapping()
{
    if (!m_geometryDirty)
        return;
    m_geometryDirty = false;
    const AspectRatio aspect = m_doc.aspectRatio();
    // Two ways of mapping. When the drawing gives its own aspect rule and the view stretches to
    // show only the scene rect, that rule fits the viewBox into the widget. Otherwise scale and
    // placement come from the view's settings.
    if (aspect.given && m_stretch && m_onlySceneRect && !m_doc.isEmpty() && width() > 0 && height() > 0) {
        // The drawing says how its viewBox fills a viewport: the view is that viewport.
        QTransform fit = aspect.fit(m_doc.documentRect(), QRectF(0, 0, width(), height()));
        // With the minimum-scale rule and an aspect other than none, the fitted scale is clamped
        // and the viewBox is centred again. A viewBox 100 wide, fitted at 5 with a maximum of 3,
        // is drawn 300 wide with its left edge at (width - 300) / 2.
        if (m_minScaleStretch && !aspect.none) {
            const double s = std::clamp(fit.m11(), m_minScale, m_maxScale);
            if (s != fit.m11()) {
                const QRectF vb = m_doc.documentRect();
                fit = QTransform(s, 0, 0, s, (width() - vb.width() * s) / 2 - vb.x() * s,
                                 (height() - vb.height() * s) / 2 - vb.y() * s);
            }
        }
        // The fit maps root units, so it is preceded by the inverse of root-to-document pixels:
        // m_docToDevice stays a document-pixel mapping, as rootToWidget expects. Zoom scales about
        // the widget centre, and the pan is added after it. Without that inverse, the ordinary
        // path below is used.
        bool inv = false;
        const QTransform docPxToRoot = m_doc.rootToDocPx().inverted(&inv);
        if (inv) {
            const QTransform zoom(m_zoom, 0, 0, m_zoom, m_pan.x(), m_pan.y());
            m_docToDevice = docPxToRoot * fit * QTransform::fromTranslate(-width() / 2.0, -height() / 2.0) * zoom *
                            QTransform::fromTranslate(width() / 2.0, height() / 2.0);
            QColor bg = m_background;
            // The source's page colour is used, or white when it is missing or unreadable.
            if (m_backgroundFromSource) {
                const QColor page = QColor::fromString(m_doc.pageColor());
                bg = page.isValid() ? page : QColor(Qt::white);
            }
            m_renderer.setTarget(size(), m_docToDevice, bg);
            return;
        }
    }
    // Ordinary path: the scale is m_scale, or with stretch the widget size over the scene size on
    // each axis. Proportional takes the smaller of the two, then clamping applies if asked. An
    // 800×400 widget showing a 200×200 scene gives 4 and 2, or 2 and 2 when proportional.
    const QRectF s = sceneRect();
    double sx = m_scale, sy = m_scale;
    if (m_stretch && s.width() > 0 && s.height() > 0) {
        sx = width() / s.width();
        sy = height() / s.height();
        if (m_proportional)
            sx = sy = std::min(sx, sy);
        if (m_minScaleStretch) {
            sx = std::clamp(sx, m_minScale, m_maxScale);
            sy = std::clamp(sy, m_minScale, m_maxScale);
        }
    }
    sx *= m_zoom;
    sy *= m_zoom;
    // Places the scaled scene on one axis. The low flag puts its near edge at 0, the high flag
    // puts its far edge at the widget's edge, and neither centres it. The scaled scene origin is
    // subtracted so the scene's corner is what gets placed: 400 wide in 800, centred, from x 0,
    // lands at 200.
    auto place = [](int flags, int lowFlag, int highFlag, double avail, double used, double origin) {
        if (flags & lowFlag)
            return -origin;
        if (flags & highFlag)
            return avail - used - origin;
        return (avail - used) / 2 - origin;
    };
    const double ox = place(m_alignment, align::Left, align::Right, width(), s.width() * sx, s.x() * sx);
    const double oy = place(m_alignment, align::Top, align::Bottom, height(), s.height() * sy, s.y() * sy);
    m_docToDevice = QTransform(sx, 0, 0, sy, ox + m_pan.x(), oy + m_pan.y());
    QColor bg = m_background;
    if (m_backgroundFromSource) {
        const QColor page = QColor::fromString(m_doc.pageColor());
        bg = page.isValid() ? page : QColor(Qt::white);
    }
    m_renderer.setTarget(size(), m_docToDevice, bg);
}

QTransform SvgView::rootToWidget() const
{
    const_cast<SvgView *>(this)->updateMapping();
    return m_doc.rootToDocPx() * m_docToDevice;
}

// ---- rendering ----

void SvgView::scheduleRepaint()
{
    // While updates are off nothing is queued; setViewUpdatesEnabled catches up later.
    if (!m_updatesOn || m_repaintPending)
        return;
    // Under a running animation timer changes wait for its next step, so a view renders
    // at most once per tick; otherwise they are shown when the event loop is next free.
    if (SvgEngine::instance().animationDriven())
        return;
    m_repaintPending = true;
    QTimer::singleShot(0, this, [this] {
        // The flag is cleared before update(), so changes made from then on can queue another
        // repaint.
        m_repaintPending = false;
        update();
    });
}

const QImage &SvgView::renderFrame()
{
    updateMapping();
    // The first frame declares the changing elements, since declareChanging does nothing before
    // it.
    if (!m_partsDeclared) {
        m_partsDeclared = true;
        declareChanging();
    }
    ++m_renders;
    return m_renderer.frame();
}

void SvgView::paintEvent(QPaintEvent *)
{
    classlib::guarded([&] {
        QPainter p(this);
        const QImage &img = renderFrame();
        p.drawImage(0, 0, img);
        // Feedback drawn over the picture, never into it.
        auto outline = [&](const QString &id, QColor pen, QColor fill) {
            pugi::xml_node n = m_doc.findById(id);
            if (!n)
                return;
            QRectF r = m_renderer.inkRect(n);
            if (r.isEmpty())
                r = rootToWidget().mapRect(m_doc.boundingBox(n));
            p.setPen(QPen(pen, 1, Qt::DashLine));
            p.setBrush(fill);
            p.drawRect(r.adjusted(-1, -1, 1, 1));
        };
        // Design mode outlines the selection. Run mode outlines the first hovered element that has
        // a highlight, and the first pressed element with feedback for the pressed button. Posters
        // are painted last, over everything.
        if (m_design)
            for (const QString &id : m_selection)
                outline(id, QColor(0, 0, 255), QColor(Qt::transparent));
        if (!m_design) {
            pugi::xml_node hl = firstWith(m_hover, [&](pugi::xml_node n) { return m_doc.highlightOf(n); });
            if (hl)
                outline(QString::fromUtf8(hl.attribute("id").value()), QColor(255, 200, 0), QColor(255, 255, 0, 60));
            const int bit = buttonBit(m_pressButton);
            pugi::xml_node pr = firstWith(m_pressIds, [&](pugi::xml_node n) { return m_doc.pressFeedbackOf(n, bit); });
            if (pr)
                outline(QString::fromUtf8(pr.attribute("id").value()), QColor(60, 60, 60), QColor(0, 0, 0, 70));
        }
        if (!m_design)
            m_posters->paint(p);
    });
}

void SvgView::resizeEvent(QResizeEvent *)
{
    m_geometryDirty = true;
}

// ---- elements ----

QString SvgView::getSvgProperty(PropertyKind kind, const QString &id, bool *ok) const
{
    return m_doc.property(kind, id, ok);
}

bool SvgView::setSvgProperty(PropertyKind kind, const QString &id, const QString &value, bool applyToSubElements)
{
    const auto &table = propertyTable();
    // Kinds outside the table count as changing nothing.
    const quint8 changes = size_t(kind) < table.size() ? table[size_t(kind)].changes : 0;
    // Hints, cursors and press feedback change nothing in the picture.
    const bool drawn = changes != 0;
    // Found once: a binding writes every change by id.
    const pugi::xml_node n = m_doc.findById(id);
    // The renderer may need the element's look as drawn before the write.
    if (drawn)
        aboutToChange(n);
    std::vector<pugi::xml_node> nodes;
    // The structure revision is read before the write, so added line elements show up as a
    // difference after it.
    const quint64 structure = m_doc.structureRevision();
    const bool ok = m_doc.setProperty(kind, n, value, applyToSubElements, &nodes);
    if (!drawn)
        return ok;
    // A caption with more lines than its text had adds line elements: the units' places
    // in the document moved.
    if (m_doc.structureRevision() != structure)
        m_renderer.invalidateAll();
    // A gradient's stops are definitions any element may use: everything is drawn anew.
    if (ok && (changes & PropertyEntry::Definitions))
        nodes.push_back(m_doc.root());
    // Colours and captions touch only that in the elements written: the renderer reads
    // them again for that alone.
    const quint8 touched = kind == PropertyKind::BrushColor    ? SvgRenderer::TouchedFill
                           : kind == PropertyKind::PenColor    ? SvgRenderer::TouchedStroke
                           : kind == PropertyKind::TextCaption ? SvgRenderer::TouchedCaption
                                                               : SvgRenderer::TouchedAll;
    if (ok)
        changed(nodes, touched);
    return ok;
}

void SvgView::aboutToChange(pugi::xml_node n)
{
    if (m_partsDeclared)
        m_renderer.aboutToChange(n);
}

// Before the first frame the renderer has drawn nothing that a change could make stale:
// the frame draws the document as it then is.
void SvgView::changed(const std::vector<pugi::xml_node> &nodes, quint8 touched)
{
    // Before the first frame there is nothing drawn to replace, so the renderer is not told.
    if (m_partsDeclared)
        m_renderer.elementsChanged(nodes, touched);
    // A caption filled or a shape shown may be what a poster must now keep clear of.
    m_posters->elementsChanged(nodes);
    // When the scene includes the content box, a change may move its edges, so the mapping must be
    // rebuilt.
    if (!m_onlySceneRect)
        m_geometryDirty = true;
    scheduleRepaint();
}

pugi::xml_node SvgView::firstWith(const QStringList &ids, const std::function<bool(pugi::xml_node)> &test) const
{
    // Ids are tried in order. Missing ids and those failing the test are skipped, and a null node
    // means none passed.
    for (const QString &id : ids) {
        pugi::xml_node n = m_doc.findById(id);
        if (n && test(n))
            return n;
    }
    return pugi::xml_node();
}

void SvgView::selectSvgObjects(const QString &ids)
{
    // Ids come one per line, trimmed, with empty lines dropped. Only a repaint follows; nothing is
    // reported to the engine.
    m_selection = ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &s : m_selection)
        s = s.trimmed();
    update();
}

QStringList SvgView::hitTest(QPointF pos)
{
    // Returns the id of the topmost element under pos, then its ancestors' ids up to the root,
    // innermost first, skipping elements without an id. The result is empty for an empty document
    // or a mapping that cannot be inverted.
    QStringList ids;
    if (m_doc.isEmpty())
        return ids;
    updateMapping();
    bool inv = false;
    const QTransform toRoot = rootToWidget().inverted(&inv);
    if (!inv)
        return ids;
    const QPointF rp = toRoot.map(pos);
    // Topmost first: the reverse of paint order.
    for (int i = m_doc.elementCount() - 1; i > 0; --i) {
        pugi::xml_node e = m_doc.elementAt(i);
        if (!SvgDocument::isGraphicLeaf(e))
            continue;
        const QRectF b = m_doc.boundingBox(e);
        // The cheap box test, with a one-unit margin in root units, comes before the display
        // checks and the pixel test.
        if (b.isNull() || !b.adjusted(-1, -1, 1, 1).contains(rp))
            continue;
        if (SvgDocument::isNonRendered(e) || !m_doc.isDisplayed(e))
            continue;
        // Inside a text element, the text as a whole is the target.
        bool inText = false;
        for (pugi::xml_node p = e.parent(); p && p != m_doc.root(); p = p.parent())
            if (SvgDocument::isTextContent(p))
                inText = true;
        if (inText)
            continue;
        // The renderer decides whether the element covers that widget pixel, so points inside its
        // box but off its shape fall through to elements below.
        if (!m_renderer.hitsPixel(e, pos))
            continue;
        for (pugi::xml_node n = e; n && n != m_doc.root() && n.type() == pugi::node_element; n = n.parent()) {
            const QString id = QString::fromUtf8(n.attribute("id").value());
            if (!id.isEmpty())
                ids << id;
        }
        // Only the first element that passes every test is reported.
        break;
    }
    return ids;
}

int SvgView::buttonBit(Qt::MouseButton b)
{
    // Maps Qt buttons to bits of the emit-press mask; any other button gives 0.
    switch (b) {
    case Qt::LeftButton:
        return button::Left;
    case Qt::RightButton:
        return button::Right;
    case Qt::MiddleButton:
        return button::Mid;
    case Qt::XButton1:
        return button::X1;
    case Qt::XButton2:
        return button::X2;
    default:
        return 0;
    }
}

void SvgView::mousePressEvent(QMouseEvent *ev)
{
    classlib::guarded([&] {
        const QPointF pos = ev->position();
        // With user transforms on, the middle button only starts a pan; its release ends the pan
        // without a report.
        if (m_userTransforms && ev->button() == Qt::MiddleButton) {
            m_panning = true;
            m_dragStart = pos;
            return;
        }
        if (m_posters->mode() && !m_design) {
            // Poster mode: a click asks about posters and fires no rule.
            if (ev->button() == Qt::LeftButton)
                m_posters->click(pos, ev->globalPosition().toPoint());
            return;
        }
        QStringList ids = hitTest(pos);
        if (m_design) {
            // Design mode selects instead of reporting events. With goNextNode a repeated
            // click at the same place walks out from the element to its ancestors.
            if (m_goNextNode && !ids.isEmpty() && (pos - m_lastSelectPos).manhattanLength() < 3 && ids == m_lastHit)
                m_selectDepth = (m_selectDepth + 1) % ids.size();
            else
                m_selectDepth = 0;
            m_lastHit = ids;
            m_lastSelectPos = pos;
            const QStringList chosen = ids.mid(m_selectDepth);
            // The selection holds the chosen element alone, while the report lists it and its
            // ancestors.
            m_selection = chosen.isEmpty() ? QStringList() : QStringList{chosen.first()};
            m_goNextNode = SvgEngine::instance().reportSelect(this, chosen.join(QLatin1Char('\n')));
            update();
            return;
        }
        // Press ids and button are kept for press feedback and to match the release into a click.
        // Only left, right and middle presses are reported.
        m_pressIds = ids;
        m_pressButton = ev->button();
        const EventKind kind = ev->button() == Qt::LeftButton     ? EventKind::LeftDown
                               : ev->button() == Qt::RightButton  ? EventKind::RightDown
                               : ev->button() == Qt::MiddleButton ? EventKind::MidDown
                                                                  : EventKind::None;
        update();
        if (kind != EventKind::None)
            SvgEngine::instance().reportClick(this, ids.join(QLatin1Char('\n')), kind);
    });
}

void SvgView::mouseReleaseEvent(QMouseEvent *ev)
{
    classlib::guarded([&] {
        if (m_panning) {
            m_panning = false;
            return;
        }
        if (m_design || m_posters->mode())
            return;
        const QStringList ids = hitTest(ev->position());
        const EventKind up = ev->button() == Qt::LeftButton     ? EventKind::LeftUp
                             : ev->button() == Qt::RightButton  ? EventKind::RightUp
                             : ev->button() == Qt::MiddleButton ? EventKind::MidUp
                                                                : EventKind::None;
        const EventKind click = ev->button() == Qt::LeftButton     ? EventKind::LeftClick
                                : ev->button() == Qt::RightButton  ? EventKind::RightClick
                                : ev->button() == Qt::MiddleButton ? EventKind::MidClick
                                                                   : EventKind::None;
        const QStringList pressed = m_pressIds;
        // A click follows the up report only when the same button is released over the same
        // topmost element as the press. Pressing on a and releasing on b reports only the up.
        const bool same =
            m_pressButton == ev->button() && !ids.isEmpty() && !pressed.isEmpty() && ids.first() == pressed.first();
        // Press state is cleared and a repaint asked before any report, so the press feedback is
        // gone on the next frame.
        m_pressIds.clear();
        m_pressButton = Qt::NoButton;
        update();
        SvgEngine &e = SvgEngine::instance();
        if (up == EventKind::None)
            return;
        e.reportClick(this, ids.join(QLatin1Char('\n')), up);
        if (same)
            e.reportClick(this, ids.join(QLatin1Char('\n')), click);
    });
}

void SvgView::mouseDoubleClickEvent(QMouseEvent *ev)
{
    classlib::guarded([&] {
        if (m_design || m_posters->mode())
            return;
        const QStringList ids = hitTest(ev->position());
        const EventKind kind = ev->button() == Qt::LeftButton     ? EventKind::LeftDblClick
                               : ev->button() == Qt::RightButton  ? EventKind::RightDblClick
                               : ev->button() == Qt::MiddleButton ? EventKind::MidDblClick
                                                                  : EventKind::None;
        if (kind != EventKind::None)
            SvgEngine::instance().reportClick(this, ids.join(QLatin1Char('\n')), kind);
    });
}

void SvgView::mouseMoveEvent(QMouseEvent *ev)
{
    classlib::guarded([&] {
        const QPointF pos = ev->position();
        if (m_panning) {
            // The picture moves by the pointer's travel since the last move. update() is called
            // directly, so unlike scheduleRepaint it does not wait for an animation tick.
            m_pan += pos - m_dragStart;
            m_dragStart = pos;
            m_geometryDirty = true;
            update();
            return;
        }
        const QStringList ids = hitTest(pos);
        m_lastPos = pos;
        // Moves within the same elements change nothing and report nothing.
        if (ids == m_hover)
            return;
        updateHover(ids);
        // Reported when the elements under the pointer change, not on every pixel.
        if (!m_design)
            SvgEngine::instance().reportMove(this, ids.join(QLatin1Char('\n')), EventKind::None);
    });
}

void SvgView::updateHover(const QStringList &ids)
{
    // The highlight state before and after decides whether to repaint. Moving between elements
    // without highlights draws nothing new.
    const bool hadHighlight = bool(firstWith(m_hover, [&](pugi::xml_node n) { return m_doc.highlightOf(n); }));
    m_hover = ids;
    const bool hasHighlight = bool(firstWith(m_hover, [&](pugi::xml_node n) { return m_doc.highlightOf(n); }));
    pugi::xml_node withCursor = firstWith(ids, [&](pugi::xml_node n) { return m_doc.cursorOf(n) != cursorNoChange; });
    // Cursor order: the poster layer's cursor in poster mode, then the first hovered element's own
    // cursor, then a pointing hand over an element that emits buttons (outside design mode), then
    // the view's cursor, else the inherited one. Numbers past the last shape become the last shape
    // here, not the arrow.
    if (m_posters->mode())
        setCursor(m_posters->cursor());
    else if (withCursor)
        setCursor(QCursor(Qt::CursorShape(std::clamp(m_doc.cursorOf(withCursor) % 128, 0, int(Qt::LastCursor)))));
    else if (!m_design && firstWith(ids, [&](pugi::xml_node n) { return m_doc.emitButtonsOf(n) != 0; }))
        setCursor(Qt::PointingHandCursor);
    else if (m_cursor != cursorNoChange)
        setCursor(QCursor(Qt::CursorShape(std::clamp(m_cursor % 128, 0, int(Qt::LastCursor)))));
    else
        unsetCursor();
    if (hadHighlight || hasHighlight)
        update();
}

void SvgView::leaveEvent(QEvent *)
{
    // Leaving the widget clears the hover and its highlight, but reports no move.
    if (!m_hover.isEmpty())
        updateHover({});
}

void SvgView::wheelEvent(QWheelEvent *ev)
{
    if (!m_userTransforms) {
        // An ignored wheel event goes on to the parent widget.
        ev->ignore();
        return;
    }
    // A positive vertical delta zooms in by 1.25; anything else zooms out by 0.8, about the
    // pointer.
    zoomAbout(ev->position(), ev->angleDelta().y() > 0 ? 1.25 : 0.8);
}

bool SvgView::event(QEvent *ev)
{
    if (ev->type() == QEvent::ToolTip) {
        auto *he = static_cast<QHelpEvent *>(ev);
        // The poster layer's hint at the point comes first outside design mode. Then comes the
        // first hit element, innermost first, with a hint, then the view's own hint. With none the
        // tooltip is hidden, and the event is consumed either way.
        QString text = m_design ? QString() : m_posters->hintAt(he->pos());
        for (const QString &id : text.isEmpty() ? hitTest(he->pos()) : QStringList()) {
            pugi::xml_node n = m_doc.findById(id);
            if (n && !m_doc.hintOf(n).isEmpty()) {
                text = m_doc.hintOf(n);
                break;
            }
        }
        if (text.isEmpty())
            text = m_hint;
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(he->globalPos(), text, this);
        return true;
    }
    return QWidget::event(ev);
}

// ---- zoom ----

void SvgView::zoom(double factor)
{
    // Zooms about the widget centre.
    zoomAbout(QPointF(width() / 2.0, height() / 2.0), factor);
}

void SvgView::zoomAbout(QPointF c, double factor)
{
    if (factor <= 0)
        return;
    updateMapping();
    const double old = m_zoom;
    // The new zoom is clamped by the minimum and maximum scale, so k is the factor actually
    // applied.
    m_zoom = std::clamp(m_zoom * factor, m_minScale, m_maxScale);
    const double k = m_zoom / old;
    // The point under c stays under c.
    const QPointF origin(m_docToDevice.dx(), m_docToDevice.dy());
    // The origin under the old mapping gives where it must go for c to stay put. The mapping is
    // then rebuilt with the new zoom, and the pan takes up the difference. With origin 0, c 100
    // and k 2, want is 100 - 100 × 2 = -100.
    const QPointF want = c - (c - origin) * k;
    m_geometryDirty = true;
    updateMapping();
    m_pan += want - QPointF(m_docToDevice.dx(), m_docToDevice.dy());
    // Marked stale again so the next frame applies the corrected pan.
    m_geometryDirty = true;
    scheduleRepaint();
}

void SvgView::resetZoom()
{
    m_zoom = 1.0;
    m_pan = QPointF();
    m_geometryDirty = true;
    scheduleRepaint();
}

bool SvgView::centerOn(const QString &id, double s)
{
    pugi::xml_node n = m_doc.findById(id);
    if (!n)
        return false;
    // A positive s sets the zoom, clamped; 0 keeps the current zoom. The pan then moves the
    // element's box centre to the widget centre.
    if (s > 0)
        m_zoom = std::clamp(s, m_minScale, m_maxScale);
    m_geometryDirty = true;
    updateMapping();
    const QPointF centre = rootToWidget().map(m_doc.boundingBox(n).center());
    m_pan += QPointF(width() / 2.0, height() / 2.0) - centre;
    m_geometryDirty = true;
    scheduleRepaint();
    return true;
}

bool SvgView::fitInView(const QString &id, double s)
{
    pugi::xml_node n = m_doc.findById(id);
    if (!n)
        return false;
    const QRectF box = m_doc.boundingBox(n);
    if (box.isEmpty())
        return false;
    // Zoom and pan are reset so the box is measured at base scale. k is the largest zoom that fits
    // the box both ways, times s when given: a box shown 200×100 in an 800×600 widget gives min(4,
    // 6) = 4.
    m_zoom = 1.0;
    m_pan = QPointF();
    m_geometryDirty = true;
    updateMapping();
    const QRectF shown = rootToWidget().mapRect(box);
    double k = std::min(width() / shown.width(), height() / shown.height());
    if (s > 0)
        k *= s;
    m_zoom = std::clamp(k, m_minScale, m_maxScale);
    return centerOn(id, 0);
}

bool SvgView::setZValue(const QString &id, double, double z)
{
    if (!m_doc.setZValue(id, z))
        return false;
    // A new z order changes paint order, so the whole picture is drawn again.
    m_renderer.invalidateAll();
    scheduleRepaint();
    return true;
}

// ---- output ----

bool SvgView::printView(bool allVisibleSpace, const QString &fileName, QString *error)
{
    const bool blur = m_options.value(option::Blur);
    // A PDF of the whole drawing is rendered straight from the serialized document at its
    // intrinsic size, without going through an image.
    if (fileName.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) && allVisibleSpace)
        return SvgRenderer::renderPdf(m_doc.serialize(nullptr, !blur), fileName, m_doc.intrinsicSize(), error,
                                      m_doc.baseFile());
    QImage img;
    // Otherwise the image is either the whole drawing at intrinsic size on white (at least 1×1),
    // or a copy of the frame as shown.
    if (allVisibleSpace) {
        const QSizeF ds = m_doc.intrinsicSize();
        img = SvgRenderer::renderText(
            m_doc.serialize(nullptr, !blur), ds.toSize().expandedTo(QSize(1, 1)), QTransform(), Qt::white,
            {m_antialias, m_options.value(option::FontAntialias), blur}, ds, m_doc.baseFile());
    } else {
        img = renderFrame().copy();
    }
    // An empty name prints to the default printer, and a .pdf name goes through Qt's PDF output.
    // The image is scaled to the page, keeping its aspect ratio, at the top left.
    if (fileName.isEmpty() || fileName.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
        QPrinter printer(QPrinter::HighResolution);
        if (!fileName.isEmpty()) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(fileName);
        }
        QPainter p;
        if (!p.begin(&printer)) {
            if (error)
                *error = QStringLiteral("cannot print");
            return false;
        }
        const QRect page = p.viewport();
        QSize sz = img.size();
        sz.scale(page.size(), Qt::KeepAspectRatio);
        p.drawImage(QRect(QPoint(0, 0), sz), img);
        return p.end();
    }
    // Encoded in memory and saved whole, so a full disk leaves an older picture as it was.
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    // The image format follows the file's suffix.
    if (!img.save(&encoded, QFileInfo(fileName).suffix().toLatin1().constData())) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(fileName);
        return false;
    }
    return classlib::writeProjectFile(fileName, encoded.data(), error);
}

// ---- animation ----

bool SvgView::startLinearMotionAnimation(const QString &id, MotionSpeed speed, MotionDirection direction)
{
    pugi::xml_node n = m_doc.findById(id);
    if (!n)
        return false;
    // Speed None stops any running motion and reports success whenever the element exists.
    if (speed == MotionSpeed::None)
        return stopLinearMotionAnimation(id) || true;
    auto it = m_motions.find(id);
    // A running motion changes only speed and direction; its start and distance travelled are
    // kept.
    if (it != m_motions.end()) {
        it->speed = speed;
        it->direction = direction;
        return true;
    }
    Motion m;
    m.speed = speed;
    m.direction = direction;
    // The start offset is kept so that stopping can put the element back.
    m.start = m_doc.offsetOf(n);
    // The element travels one of its own lengths and starts again: a repeated pattern
    // (arrows along a pipe) then flows without a seam.
    const QRectF b = m_doc.boundingBox(n);
    const bool horizontal = direction == MotionDirection::Left || direction == MotionDirection::Right;
    // At least one unit, so the wrap loop in animationStep always ends.
    m.period = std::max(1.0, horizontal ? b.width() : b.height());
    m_motions.insert(id, m);
    return true;
}

bool SvgView::stopLinearMotionAnimation(const QString &id)
{
    auto it = m_motions.find(id);
    if (it == m_motions.end())
        return false;
    pugi::xml_node n = m_doc.findById(id);
    if (n) {
        aboutToChange(n);
        // Stopping puts the element back at its start and notifies as an ordinary change.
        m_doc.setOffset(n, it->start.x(), it->start.y());
        changed({n});
    }
    m_motions.erase(it);
    return true;
}

void SvgView::animationStep()
{
    std::vector<pugi::xml_node> moved;
    for (auto it = m_motions.begin(); it != m_motions.end(); ++it) {
        // Motions whose element is missing are skipped but kept.
        pugi::xml_node n = m_doc.findById(it.key());
        if (!n)
            continue;
        // The speed indexes this table. Distance wraps at the period: a 10-unit element at High
        // goes 8, 6, 4, 2, 0.
        static const double step[] = {0, 2, 4, 8}; // root units per tick
        it->travelled += step[int(it->speed)];
        while (it->travelled >= it->period)
            it->travelled -= it->period;
        QPointF d;
        switch (it->direction) {
        case MotionDirection::Right:
            d = QPointF(it->travelled, 0);
            break;
        case MotionDirection::Left:
            d = QPointF(-it->travelled, 0);
            break;
        case MotionDirection::Down:
            d = QPointF(0, it->travelled);
            break;
        case MotionDirection::Up:
            d = QPointF(0, -it->travelled);
            break;
        }
        // Each element is announced before its offset is written. The renderer gets one notice for
        // all moved elements, none before the first frame, and no repaint is asked here.
        aboutToChange(n);
        m_doc.setOffset(n, it->start.x() + d.x(), it->start.y() + d.y());
        moved.push_back(n);
    }
    if (!moved.empty() && m_partsDeclared)
        m_renderer.elementsChanged(moved);
}

} // namespace svgengine
