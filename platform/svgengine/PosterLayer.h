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
#include <functional>
#include <memory>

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
    };
    QList<Drawn> layout() const;
    void paint(QPainter &p) const;
    QString hintAt(QPointF widgetPos) const;
    QCursor cursor() const;

    // Where the posters of an element go on this view, in widget coordinates, given the
    // element's box there: beside the box (attached, or the stored place is not at the
    // element on this view), else at the stored place moved off the box, so that the
    // element's state stays in sight.
    static QRectF placeBeside(const QRectF &box, const QSizeF &size);
    // covered counts what of other elements a place would hide; the side hiding least wins.
    static QRectF placeNear(const QRectF &box, QPointF centre, const QSizeF &size,
                            const std::function<int(const QRectF &)> &covered = {});

private:
    QString itemOf(const QString &id) const;
    // The element of the item on this view: the one the poster was hung on when it shows the
    // item here, else the item's outermost element; its box in widget coordinates, or an
    // invalid box when the view does not show the item.
    QRectF elementBox(const QString &item, const QString &elementId) const;
    // Still true what the operator was shown when the action was chosen; else why not.
    QString stale(const Target &target) const;
    // How many of a rect's sample points show an element bound to another item.
    int othersUnder(const QRectF &rect, const QString &item) const;
    // What a poster at rect would hide: elements of other items and, weighing more, labels.
    int covers(const QRectF &rect, const QString &item) const;
    // A poster's size on this view now: its captions no smaller than most labels of the scheme.
    QSizeF posterSize() const;
    // The scheme's labels and their usual size (root units), found again when the document changes.
    void updateLabels() const;
    // A refused action: the box, and one line in the message log with who and when.
    void refuse(const QString &text, const QString &user = QString()) const;
    bool mayAct(QString &user);
    void rewatch();

    SvgView *m_view;
    // The element that shows an item's unknown posters, found once per check.
    mutable QHash<QString, QString> m_elementIds;
    mutable QList<QRectF> m_labels;
    mutable double m_labelSize = 0;
    mutable quint64 m_labelsRevision = ~quint64(0);
    bool m_mode = false;
    bool m_sync = true;
    QStringList m_enabled;
};

} // namespace svgengine
