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
        QPointF at; // root user space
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

private:
    QString itemOf(const QString &id) const;
    bool mayAct(QString &user);
    void rewatch();

    SvgView *m_view;
    // The element that shows an item's unknown posters, found once per check.
    mutable QHash<QString, QString> m_elementIds;
    bool m_mode = false;
    bool m_sync = true;
    QStringList m_enabled;
};

} // namespace svgengine
