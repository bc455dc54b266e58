#pragma once
// A view's posters: poster mode (the cursor, a click on an element opens the poster menu),
// the posters drawn over the picture, never into the document, and their hints.

#include "platform/svgengine/Posters.h"
#include "svgengine_export.h"

#include <QCursor>
#include <QHash>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QTransform>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <pugixml.hpp>

class QMenu;
class QPainter;

namespace svgengine {

class SvgView;

class SVGENGINE_EXPORT PosterLayer : public QObject {
    Q_OBJECT
public:
    explicit PosterLayer(SvgView *view);
    ~PosterLayer() override;

    void setMode(bool on);
    bool mode() const { return m_mode; }
    void setSync(bool on);
    bool sync() const { return m_sync; }
    void setEnabledItems(const QStringList &items);
    QStringList enabledItems() const { return m_enabled; }
    // Reads the posters again and tells the book which elements this view shows.
    void check();
    // The workstation's poster file of this view's project.
    QString localFile() const;

    // What a click in poster mode at the point is about; empty item when no element there
    // takes posters.
    struct Target {
        QString elementId;
        QString item;
        QPointF at;                // root user space
        posters::ItemPosters seen; // the element's posters when the operator clicked
        bool wasMode = false;      // clicked in poster mode
    };
    Target targetAt(QPointF widgetPos) const;
    void click(QPointF widgetPos, QPoint globalPos);
    std::unique_ptr<QMenu> buildMenu(const Target &target);

    // The menu's actions; refusals and faults are told in a box. True when done.
    bool placePoster(const Target &target, const QString &kind);
    bool removePoster(const Target &target, const posters::Poster *poster);

    // Posters as drawn now, in widget coordinates.
    struct Drawn {
        QRectF rect;
        QString item;
        bool unknown = false; // the element's posters are unknown
        posters::Poster poster;
        QString problem;
        bool shortForm = false; // no room for the picture: the kind's short caption
        // No room beside the element for its posters one by one: one mark stands for them all
        // (poster is the most restrictive of them, its short form drawn with how many more).
        QList<posters::Poster> folded;
        // No room even for that: the mark shows only how many posters there are, in the most
        // restrictive kind's colours.
        bool compact = false;
    };
    // Every mark and poster of the view, placed together over the whole scheme; worked out
    // again only when the posters, the view's scale or what they keep clear of change.
    QList<Drawn> layout() const;
    void paint(QPainter &p) const;
    // Where poster mode's line of help stands, in widget coordinates, and what it reads.
    QRectF helpLine() const;
    QString helpText() const;
    QString hintAt(QPointF widgetPos) const;
    QCursor cursor() const;

    // Beside the element's top right corner (the place of an attached poster).
    static QRectF placeBeside(const QRectF &box, const QSizeF &size);
    // The places around an element's box a mark or poster of that size may take, off the box,
    // nearest first, no further off than reach.
    static QList<QRectF> placesAround(const QRectF &box, const QSizeF &size, double reach = 42);
    // The short form of a kind: its caption shortened, drawn in the kind's colours.
    static QString shortCaption(const QString &kind);
    // What a mark for several posters reads: the most restrictive kind's short form and how
    // many more there are.
    static QString foldedCaption(const QString &kind, qsizetype count);
    // A poster's size on this view now: its captions no smaller than most labels of the scheme.
    QSizeF posterSize() const;
    // How far off its element a group may stand: past its label, about two labels' height.
    double reach() const;
    // How far apart two devices' groups stand, and a group from another device's caption: well
    // over the gap between the parts of one group, so that the eye does not join them.
    static double groupGap();
    // How many layouts were worked out rather than taken from the last one.
    int placements() const { return m_placements; }
    // The view's elements whose look a binding changed: what the layout keeps clear of is read
    // again for them alone, at the next layout.
    void elementsChanged(const std::vector<pugi::xml_node> &nodes);
    // How many elements were read for what the layout keeps clear of.
    int elementsRead() const { return m_elementsRead; }

private:
    QString itemOf(const QString &id) const;
    // The element of the item on this view: the one the poster was hung on when it shows the
    // item here, else the item's outermost element; its box in widget coordinates, or an
    // invalid box when the view does not show the item.
    QRectF elementBox(const QString &item, const QString &elementId) const;
    // Still true what the operator was shown when the action was chosen; else why not.
    QString stale(const Target &target) const;
    // What the marks of an element must leave in sight, in widget coordinates: the boxes of
    // elements bound to other items and of the devices no item is bound to (not those around the
    // element itself), the scheme's labels, its wires and buses but the element's own, and its
    // drawn shapes (a transformer's windings, a panel) but those it lies on.
    struct Box {
        QRectF box;
        bool takesPosters = false;
        // A device drawn (no label, panel, button or wire), whether it takes posters or not: a
        // mark nearer to it than to its own element reads as its.
        bool device = false;
    };
    struct Around {
        QList<Box> boxes;
        QList<QRectF> labels;
        // The labels nearer to another device that takes posters than to the element: its
        // captions, which a group keeps apart from.
        QList<QRectF> captions;
        // The other labels that are not the element's own (a bus's, a panel's, a value's), which
        // a group keeps apart from too, before them rather than another device's.
        QList<QRectF> texts;
    };
    // devices: the items that take posters, whose elements a mark must not be nearer to.
    Around around(const QString &item, const QRectF &own, const QSet<QString> &devices) const;
    // What a group whose parts stand at parts would hide of that, of the marks placed already
    // and of the window's edge; whether a part of it would stand nearer to another device than
    // to its own or in line with another device's group; how near it would stand to other
    // devices' groups and captions.
    int covers(const QList<QRectF> &parts, const QRectF &own, const Around &around, const QList<QRectF> &placed) const;
    // The "?" of unknown posters and a poster's short form: about a label's height.
    double markHeight() const;
    QSizeF shortSize(const QString &caption) const;
    // The scheme's labels, the boxes of its bound elements and the labels' usual size (root
    // units): read whole when the document's elements or the bindings change, and for the
    // elements a binding changed (a caption filled, a shape shown or hidden) when it changed.
    void updateLabels() const;
    // What one element (by paint order) makes the layout keep clear of.
    struct Kept {
        enum : quint8 { Label = 1, Line = 2, Shape = 4, Bound = 8, Device = 16 };
        QRectF box; // root units
        QRectF line;
        QString item;
        double fontSize = 0;
        quint8 what = 0;
        bool operator==(const Kept &) const = default;
    };
    Kept keptOf(int order) const;
    // The lists below made again from the elements' records.
    void keptChanged() const;
    // The layout in its steps: gather each element's marks, list the ways to set a group out,
    // let each group in turn take the nearest free place that leaves the rest one each (else
    // choose its way and place by what it hides and crowds), and keep it in view.
    struct Group;
    struct Arrangement;
    struct Choice;
    struct Spot;
    QList<Drawn> place() const;
    QList<Group> gather() const;
    QList<Arrangement> arrangements(const Group &g) const;
    // The places that hide and crowd nothing beside what is placed, in the largest form that
    // has any.
    QList<Spot> freeSpots(const Group &g, const QList<QRectF> &placed) const;
    Choice choose(const Group &g, const QList<QRectF> &placed) const;
    // Its nearest free place of the largest form that leaves the rest a free place each, else
    // as choose does.
    Choice chooseFree(const Group &g, const QList<Group> &rest, const QList<QRectF> &placed) const;
    QRectF keepInView(const QRectF &box, QRectF where) const;
    // Poster mode's line of help and where it stands: along the window's top or foot, where it
    // hides least of the scheme and of the marks placed.
    std::pair<QRectF, QString> placeHelp(const QList<Drawn> &drawn) const;
    // A refused action: the box, and one line in the message log with who and when.
    void refuse(const QString &text, const QString &user = QString()) const;
    bool mayAct(QString &user);
    void rewatch();

    SvgView *m_view;
    // The element that shows an item's unknown posters, found once per check.
    mutable QHash<QString, QString> m_elementIds;
    mutable QList<QRectF> m_labels;
    // The item each label is bound to, empty for none (in the order of m_labels).
    mutable QStringList m_labelItems;
    // The scheme's wires and buses (root units).
    mutable QList<QRectF> m_lines;
    // Its drawn shapes but the backgrounds (root units).
    mutable QList<QRectF> m_shapes;
    struct Bound {
        QRectF box;   // root units
        QString item; // empty for a device no item is bound to
        bool device = false;
    };
    mutable QList<Bound> m_bound;
    mutable double m_labelSize = 0;
    mutable quint64 m_labelsRevision = ~quint64(0);
    mutable std::vector<Kept> m_kept;
    mutable QSet<int> m_pending;
    mutable quint64 m_keptRevision = 0;
    mutable int m_elementsRead = 0;
    // The last layout and what it was made from.
    struct Placed {
        bool valid = false;
        std::pair<QRectF, QString> help;
        quint64 kept = 0;
        QTransform toWidget;
        QRectF visible;
        bool attached = false;
        QList<Drawn> drawn;
    };
    mutable Placed m_placed;
    mutable int m_placements = 0;
    bool m_mode = false;
    bool m_sync = true;
    QStringList m_enabled;
};

} // namespace svgengine
