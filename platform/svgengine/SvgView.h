#pragma once
// A view: the widget that shows one SVG document, maps it to its size, renders changes
// coalesced, animates motions and turns mouse input into element events.

#include "platform/svgengine/SvgDocument.h"
#include "platform/svgengine/SvgRenderer.h"
#include "svgengine_export.h"

#include <QColor>
#include <QHash>
#include <QWidget>
#include <memory>

namespace svgengine {

class PosterLayer;

class SVGENGINE_EXPORT SvgView : public QWidget {
    Q_OBJECT
public:
    explicit SvgView(QWidget *parent = nullptr, int renderingKind = 0);
    ~SvgView() override;

    int typeRendering() const { return 0; }
    int requestedRendering() const { return m_requestedRendering; }
    void setTypeRendering(int kind) { m_requestedRendering = kind; }
    void setParentWnd(QWidget *parent);
    void setViewSize(QSize size);
    void setViewUpdatesEnabled(bool on);
    bool viewUpdatesEnabled() const { return m_updatesOn; }

    // Documents. A missing file gives an empty view and true.
    bool setSvgFileName(const QString &fileName, QString *error = nullptr);
    bool setSvgText(const QString &text, QString *error = nullptr);
    QString svgFileName() const { return m_fileName; }
    QString svgText() const { return m_doc.toText(); }
    SvgDocument &document() { return m_doc; }
    NodeTree svgStructure() const { return m_doc.nodeTree(); }

    // View properties.
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(QColor c);
    bool backgroundColorFromSource() const { return m_backgroundFromSource; }
    void setBackgroundColorFromSource(bool on);
    double scale() const;
    void setScale(double s);
    bool proportional() const { return m_proportional; }
    void setProportional(bool on);
    bool stretch() const { return m_stretch; }
    void setStretch(bool on);
    int alignment() const { return m_alignment; }
    void setAlignment(int flags);
    double minimumScale() const { return m_minScale; }
    void setMinimumScale(double s);
    double maximumScale() const { return m_maxScale; }
    void setMaximumScale(double s);
    bool minimumScaleStretch() const { return m_minScaleStretch; }
    void setMinimumScaleStretch(bool on);
    bool showOnlySceneRect() const { return m_onlySceneRect; }
    void setShowOnlySceneRect(bool on);
    bool antialiasing() const { return m_antialias; }
    void setAntialiasing(bool on);
    bool supportUserTransformed() const { return m_userTransforms; }
    void setSupportUserTransformed(bool on) { m_userTransforms = on; }
    int engineCursor() const { return m_cursor; }
    void setEngineCursor(int cursor);
    QString hint() const { return m_hint; }
    void setHint(const QString &hint) { m_hint = hint; }
    bool design() const { return m_design; }
    void setDesign(bool on);

    // Element properties.
    QString getSvgProperty(PropertyKind kind, const QString &id, bool *ok = nullptr) const;
    bool setSvgProperty(PropertyKind kind, const QString &id, const QString &value, bool applyToSubElements);
    QString listValues(PropertyKind kind, const QString &id) const { return m_doc.listValues(kind, id); }
    QString getParentNames(const QString &id) const { return m_doc.parentNames(id).join(QLatin1Char('\n')); }
    void setEmitPressButtons(const QString &id, int mask) { m_doc.setEmitButtons(id, mask); }
    int getEmitPressButtons(const QString &id) const { return m_doc.emitButtons(id); }

    // Selection and hit testing. Ids are one per line.
    void selectSvgObjects(const QString &ids);
    QStringList selection() const { return m_selection; }
    // The element under the point first, then its ancestors that have ids.
    QStringList hitTest(QPointF widgetPos);

    // Zoom and placement.
    void zoom(double factor);
    void zoomAbout(QPointF widgetPos, double factor);
    void resetZoom();
    bool centerOn(const QString &id, double scale);
    bool fitInView(const QString &id, double scale);
    bool setZValue(const QString &id, double scale, double z);
    QTransform rootToWidget() const;

    // Output: ".pdf" gives vector PDF, other names an image by suffix, an empty name the
    // default printer. allVisibleSpace: the whole drawing, else what the view shows.
    bool printView(bool allVisibleSpace, const QString &fileName, QString *error = nullptr);

    void setOptionBool(int option, bool value);
    bool getOptionBool(int option) const { return m_options.value(option, false); }

    // Motion: speed None stops it (the element returns to its place).
    bool startLinearMotionAnimation(const QString &id, MotionSpeed speed, MotionDirection direction);
    bool stopLinearMotionAnimation(const QString &id);
    void animationStep();
    bool isMoving(const QString &id) const { return m_motions.contains(id); }

    // Posters (PosterLayer.h): poster mode, synchronisation through the OPC server, the
    // items that take posters (one per line; none: every bound element).
    void activatePostersMode(bool on);
    bool postersMode() const;
    void enablePostersSync(bool on);
    bool postersSync() const;
    void checkPosters();
    void setEnabledOpcTags(const QString &tags);
    QStringList enabledOpcTags() const;
    PosterLayer &posterLayer() { return *m_posters; }

    // Elements whose properties bindings may change (ids): drawn apart from the start, so
    // the first change of one redraws nothing else. Kept for later documents of the view.
    void setChangingElements(const QStringList &ids);
    QStringList changingElements() const { return m_changing; }

    // Rendering: brings the frame up to date (at most once per change set).
    const QImage &renderFrame();
    bool needsRender() const { return m_renderer.isDirty() || m_geometryDirty; }
    int renderCount() const { return m_renders; }
    SvgRenderer &renderer() { return m_renderer; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void wheelEvent(QWheelEvent *) override;
    void leaveEvent(QEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    bool event(QEvent *) override;

private:
    void documentLoaded();
    void declareChanging();
    // The renderer told of a change to come, and of the changes made.
    void aboutToChange(pugi::xml_node n);
    void changed(const std::vector<pugi::xml_node> &nodes, quint8 touched = SvgRenderer::TouchedAll);
    void scheduleRepaint();
    void updateMapping();
    QRectF sceneRect() const;
    void updateHover(const QStringList &ids);
    pugi::xml_node firstWith(const QStringList &ids, const std::function<bool(pugi::xml_node)> &test) const;
    static int buttonBit(Qt::MouseButton b);

    SvgDocument m_doc;
    SvgRenderer m_renderer;
    QString m_fileName;
    int m_requestedRendering = 0;
    bool m_updatesOn = true;
    QColor m_background = Qt::white;
    bool m_backgroundFromSource = true;
    double m_scale = 1.0;
    bool m_proportional = true, m_stretch = true, m_minScaleStretch = true;
    int m_alignment = align::HCenter | align::VCenter;
    double m_minScale = 0.01, m_maxScale = 100.0;
    bool m_onlySceneRect = true, m_antialias = true, m_userTransforms = false;
    int m_cursor = 0;
    QString m_hint;
    bool m_design = false;
    double m_zoom = 1.0;
    QPointF m_pan;
    QTransform m_docToDevice;
    bool m_geometryDirty = true;
    bool m_repaintPending = false;
    int m_renders = 0;
    QHash<int, bool> m_options;
    QStringList m_selection;
    QStringList m_hover;
    QStringList m_lastHit;
    QStringList m_pressIds;
    Qt::MouseButton m_pressButton = Qt::NoButton;
    QPointF m_lastPos;
    QPointF m_dragStart;
    bool m_panning = false;
    bool m_goNextNode = true;
    int m_selectDepth = 0;
    QPointF m_lastSelectPos;
    struct Motion {
        MotionSpeed speed;
        MotionDirection direction;
        QPointF start;
        double travelled = 0;
        double period = 1;
    };
    QHash<QString, Motion> m_motions;
    PosterLayer *m_posters = nullptr; // a child object
    QStringList m_changing;
    // The renderer has been given the changing elements and is told of changes: from the
    // first frame of each document on.
    bool m_partsDeclared = false;
};

} // namespace svgengine
