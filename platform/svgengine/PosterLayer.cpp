#include "platform/svgengine/PosterLayer.h"
#include "platform/svgengine/PosterBook.h"
#include "platform/svgengine/SvgDocument.h"
#include "platform/svgengine/SvgEngine.h"
#include "platform/svgengine/SvgView.h"

#include "platform/classlib/Clock.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/UiServices.h"

#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>
#include <QSysInfo>

#include <algorithm>
#include <cmath>

namespace svgengine {

using posters::Poster;

namespace {

const QString kCaption = QStringLiteral("Плакаты");
// The smallest a poster is drawn; larger on a scheme of larger labels.
constexpr QSizeF kPosterSize(64, 32);
// The pictures are 240 x 120 units, their captions no smaller than 20 units.
constexpr double kPictureHeight = 120;
constexpr double kCaptionUnits = 20;
// A label covered hides more than a corner of a drawing.
constexpr int kLabelWeight = 3;

// The scale a transform gives lengths (the same both ways on a scheme).
double scaleOf(const QTransform &t)
{
    return std::sqrt(std::abs(t.determinant()));
}
constexpr double kStackStep = 10;
// Between an element's box and a poster beside it.
constexpr double kGap = 3;

QString stamp(const QDateTime &t)
{
    return t.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

// The picture of a kind, or of an unknown poster; drawn once per size.
void drawPicture(QPainter &p, const QRectF &r, const QString &kind, bool unknown)
{
    const posters::KindInfo *k = unknown ? nullptr : posters::findKind(kind);
    if (k) {
        QSvgRenderer svg(k->picture);
        if (svg.isValid()) {
            svg.render(&p, r);
            return;
        }
    }
    // An unknown poster: it still blocks, so it must not look harmless.
    p.save();
    p.setPen(QPen(QColor(200, 0, 0), 2));
    p.setBrush(QColor(255, 220, 0));
    p.drawRect(r.adjusted(1, 1, -1, -1));
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(int(r.height() * 0.6));
    p.setFont(f);
    p.setPen(QColor(200, 0, 0));
    p.drawText(r, Qt::AlignCenter, QStringLiteral("?"));
    p.restore();
}

} // namespace

PosterLayer::PosterLayer(SvgView *view) : QObject(view), m_view(view)
{
    connect(&SvgEngine::instance().posters(), &PosterBook::changed, this, [this] { m_view->update(); });
}

PosterLayer::~PosterLayer()
{
    SvgEngine::instance().posters().forget(m_view);
}

void PosterLayer::setMode(bool on)
{
    if (m_mode == on)
        return;
    m_mode = on;
    if (on) {
        m_view->setCursor(cursor());
        m_view->setFocusPolicy(Qt::StrongFocus);
        m_view->setFocus(Qt::OtherFocusReason);
    } else {
        m_view->unsetCursor();
    }
    m_view->update();
}

void PosterLayer::setSync(bool on)
{
    m_sync = on;
    rewatch();
}

void PosterLayer::setEnabledItems(const QStringList &items)
{
    m_enabled.clear();
    for (const QString &i : items)
        if (!i.trimmed().isEmpty())
            m_enabled.append(i.trimmed());
    rewatch();
}

QString PosterLayer::localFile() const
{
    const QString svg = m_view->svgFileName();
    if (svg.isEmpty())
        return {};
    QString host = QSysInfo::machineHostName();
    host.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (host.isEmpty())
        host = QStringLiteral("workstation");
    return QFileInfo(svg).absolutePath() + QStringLiteral("/Posters/") + host + QStringLiteral(".posters");
}

void PosterLayer::rewatch()
{
    const HostCallbacks &h = SvgEngine::instance().host();
    QStringList shown;
    if (h.posterElementItems)
        classlib::guarded([&] { shown = h.posterElementItems(m_view); });
    // Every named item is watched, shown here or not: a write from elsewhere meets its posters.
    const QStringList keys = m_enabled.isEmpty() ? shown : m_enabled;
    QStringList named;
    for (const QString &item : m_enabled)
        if (shown.contains(item, Qt::CaseInsensitive))
            named << item;
    SvgEngine::instance().posters().setWatched(m_view, keys, m_sync, localFile(), named);
}

void PosterLayer::check()
{
    m_elementIds.clear();
    rewatch();
    SvgEngine::instance().posters().refresh();
}

QString PosterLayer::itemOf(const QString &id) const
{
    const HostCallbacks &h = SvgEngine::instance().host();
    QString item;
    if (h.posterElementItem)
        classlib::guarded([&] { item = h.posterElementItem(m_view, id); });
    return item;
}

PosterLayer::Target PosterLayer::targetAt(QPointF widgetPos) const
{
    Target t;
    bool inv = false;
    t.at = m_view->rootToWidget().inverted(&inv).map(widgetPos);
    const QStringList ids = m_view->hitTest(widgetPos);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const QString item = itemOf(ids[i]);
        if (item.isEmpty())
            continue;
        if (!m_enabled.isEmpty() && !m_enabled.contains(item, Qt::CaseInsensitive))
            continue;
        // The poster belongs to the outermost element of that item: the whole breaker, not
        // one of its lines.
        t.item = item;
        t.elementId = ids[i];
        for (qsizetype j = i + 1; j < ids.size() && itemOf(ids[j]) == item; ++j)
            t.elementId = ids[j];
        t.seen = SvgEngine::instance().posters().state(item);
        t.wasMode = m_mode;
        break;
    }
    return t;
}

void PosterLayer::click(QPointF widgetPos, QPoint globalPos)
{
    const Target t = targetAt(widgetPos);
    if (t.item.isEmpty())
        return;
    std::unique_ptr<QMenu> menu = buildMenu(t);
    menu->exec(globalPos);
}

std::unique_ptr<QMenu> PosterLayer::buildMenu(const Target &target)
{
    auto menu = std::make_unique<QMenu>(m_view);
    PosterBook &book = SvgEngine::instance().posters();
    QAction *title = menu->addAction(QStringLiteral("Плакаты: %1").arg(target.item));
    title->setEnabled(false);
    menu->addSeparator();
    if (!book.supported(target.item)) {
        menu->addAction(QStringLiteral("Сервер не хранит плакаты этого элемента"))->setEnabled(false);
        return menu;
    }
    const posters::ItemPosters &s = target.seen;
    if (!s.known) {
        // Nothing is hung on what cannot be read: the operator is told before anything is asked.
        QAction *a = menu->addAction(QStringLiteral("Повесить плакат: нельзя, плакаты элемента неизвестны"));
        a->setObjectName(QStringLiteral("place-refused"));
        a->setEnabled(false);
    }
    QMenu *place = s.known ? menu->addMenu(QStringLiteral("Повесить плакат")) : nullptr;
    for (const posters::KindInfo &k : place ? posters::kinds() : QList<posters::KindInfo>()) {
        QImage icon(QSize(48, 24), QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        {
            QPainter ip(&icon);
            drawPicture(ip, QRectF(QPointF(0, 0), icon.size()), k.id, false);
        }
        QAction *a = place->addAction(QIcon(QPixmap::fromImage(icon)), k.caption);
        a->setObjectName(QStringLiteral("place:") + k.id);
        connect(a, &QAction::triggered, this, [this, target, id = k.id] { placePoster(target, id); });
    }
    // Removing lifts a safety measure: kept apart from the way to the kinds, below a line.
    if (!s.known || !s.posters.isEmpty())
        menu->addSeparator();
    if (s.known) {
        for (const Poster &p : s.posters) {
            QAction *a =
                menu->addAction(QStringLiteral("Снять «%1» (%2, %3)").arg(p.caption(), p.user, stamp(p.placed)));
            a->setObjectName(QStringLiteral("remove"));
            connect(a, &QAction::triggered, this, [this, target, p] { removePoster(target, &p); });
        }
    } else {
        QAction *a = menu->addAction(QStringLiteral("Снять все плакаты (плакаты неизвестны)"));
        a->setObjectName(QStringLiteral("remove-all"));
        connect(a, &QAction::triggered, this, [this, target] { removePoster(target, nullptr); });
    }
    return menu;
}

bool PosterLayer::mayAct(QString &user)
{
    if (!m_view->getOptionBool(option::PosterActionsEnabled)) {
        refuse(QStringLiteral("Действия с плакатами на этой схеме запрещены."));
        return false;
    }
    const HostCallbacks &h = SvgEngine::instance().host();
    int category = -1;
    if (h.userLogin)
        classlib::guarded([&] { category = h.userLogin(); });
    if (category >= 0 && h.userName)
        classlib::guarded([&] { user = h.userName(); });
    if (category < 0 || user.isEmpty()) {
        refuse(QStringLiteral("Пользователь не зарегистрирован: плакаты вешает и снимает только "
                              "зарегистрированный пользователь."));
        return false;
    }
    return true;
}

bool PosterLayer::placePoster(const Target &target, const QString &kind)
{
    const posters::KindInfo *k = posters::findKind(kind);
    if (!k || target.item.isEmpty())
        return false;
    if (!target.seen.known) {
        refuse(QStringLiteral("Плакат не повешен: плакаты элемента \"%1\" неизвестны (%2). Снимите все плакаты "
                              "элемента, когда сервер снова хранит их.")
                   .arg(target.item, target.seen.problem));
        return false;
    }
    const QPointer<PosterLayer> self(this);
    QString user;
    if (!mayAct(user) || !self)
        return false;
    QString comment;
    for (;;) {
        bool ok = false;
        comment = classlib::ui().textInput(
            k->caption, QStringLiteral("Комментарий (не длиннее %1 знаков):").arg(posters::kMaxComment), comment, &ok,
            m_view);
        if (!self || !ok)
            return false;
        comment = comment.trimmed();
        // A poster says why it hangs: without a reason no one can tell when it may come off.
        if (comment.isEmpty()) {
            classlib::ui().showMessage(classlib::MessageKind::Warning, kCaption,
                                       QStringLiteral("Укажите причину: комментарий не может быть пустым."));
            continue;
        }
        if (comment.size() <= posters::kMaxComment)
            break;
        classlib::ui().showMessage(
            classlib::MessageKind::Warning, kCaption,
            QStringLiteral("Комментарий длиннее %1 знаков: сократите его.").arg(posters::kMaxComment));
    }
    Poster p;
    p.kind = k->id;
    p.comment = comment;
    p.user = user.left(posters::kMaxUser);
    p.placed = classlib::dateTimeToQDateTime(classlib::appClock().now()).toUTC();
    p.element = target.elementId.left(posters::kMaxElement);
    p.at = target.at;
    // The dialogs took time: what the operator chose from must still hold.
    if (const QString why = stale(target); !why.isEmpty()) {
        refuse(QStringLiteral("Плакат не повешен: ") + why, user);
        return false;
    }
    const QString error = SvgEngine::instance().posters().place(target.item, p, &target.seen.posters);
    if (!error.isEmpty()) {
        refuse(QStringLiteral("Плакат не повешен. ") + error, user);
        return false;
    }
    return true;
}

bool PosterLayer::removePoster(const Target &target, const Poster *poster)
{
    const QPointer<PosterLayer> self(this);
    QString user;
    if (!mayAct(user) || !self)
        return false;
    const QString question =
        poster ? QStringLiteral("Снять плакат «%1» с элемента «%2»?\nПовесил: %3, %4.")
                     .arg(poster->caption(), target.item, poster->user, stamp(poster->placed))
               : QStringLiteral("Снять все плакаты с элемента «%1»?\nПлакаты элемента неизвестны: %2; кто и когда их "
                                "повесил, не известно.")
                     .arg(target.item, target.seen.problem);
    const classlib::Answer answer = classlib::ui().message(classlib::MessageKind::Question, kCaption, question,
                                                           classlib::Buttons::YesNoDefaultNo, m_view);
    if (!self || answer != classlib::Answer::Yes)
        return false;
    // The question took time: the book removes only the poster shown (the same hanging), and
    // everything only while the posters are still unknown or none.
    if (const QString why = stale(target); !why.isEmpty()) {
        refuse(QStringLiteral("Плакат не снят: ") + why, user);
        return false;
    }
    // Removing everything was offered for posters that could not be read: posters read
    // since then were never shown to the operator.
    const QString error = SvgEngine::instance().posters().remove(target.item, poster, user,
                                                                 poster || target.seen.known ? nullptr : &target.seen);
    if (!error.isEmpty()) {
        refuse(QStringLiteral("Плакат не снят. ") + error, user);
        return false;
    }
    return true;
}

QRectF PosterLayer::placeBeside(const QRectF &box, const QSizeF &size)
{
    return QRectF(QPointF(box.right() + kGap, box.top()), size);
}

QRectF PosterLayer::placeNear(const QRectF &box, QPointF centre, const QSizeF &size,
                              const std::function<int(const QRectF &)> &covered)
{
    QRectF r(centre - QPointF(size.width() / 2, size.height() / 2), size);
    if (!r.intersects(box))
        return r;
    // Off the element's box: to the side that covers least of the other elements around it,
    // and of those the shortest move.
    const QPointF moves[] = {{box.right() - r.left() + kGap, 0},
                             {-(r.right() - box.left() + kGap), 0},
                             {0, -(r.bottom() - box.top() + kGap)},
                             {0, box.bottom() - r.top() + kGap}};
    QRectF best;
    int bestCovered = 0;
    double bestMove = 0;
    for (const QPointF &m : moves) {
        const QRectF candidate = r.translated(m);
        const int c = covered ? covered(candidate) : 0;
        const double move = std::abs(m.x()) + std::abs(m.y());
        if (best.isNull() || c < bestCovered || (c == bestCovered && move < bestMove)) {
            best = candidate;
            bestCovered = c;
            bestMove = move;
        }
    }
    return best;
}

QRectF PosterLayer::elementBox(const QString &item, const QString &elementId) const
{
    QString id = elementId;
    if (id.isEmpty() || itemOf(id).compare(item, Qt::CaseInsensitive) != 0) {
        auto known = m_elementIds.find(item);
        if (known == m_elementIds.end()) {
            QString found;
            const HostCallbacks &h = SvgEngine::instance().host();
            if (h.posterElementId)
                classlib::guarded([&] { found = h.posterElementId(m_view, item); });
            known = m_elementIds.insert(item, found);
        }
        id = known.value();
    }
    const pugi::xml_node n = id.isEmpty() ? pugi::xml_node() : m_view->document().findById(id);
    if (!n)
        return {};
    return m_view->rootToWidget().mapRect(m_view->document().boundingBox(n));
}

QString PosterLayer::stale(const Target &target) const
{
    if (target.wasMode && !m_mode)
        return QStringLiteral("режим плакатов завершён.");
    const pugi::xml_node n = m_view->document().findById(target.elementId);
    if (!n || itemOf(target.elementId).compare(target.item, Qt::CaseInsensitive) != 0)
        return QStringLiteral("элемента \"%1\" больше нет на схеме.").arg(target.item);
    return {};
}

void PosterLayer::refuse(const QString &text, const QString &user) const
{
    classlib::logMessage(classlib::Severity::Warning, kCaption,
                         QStringLiteral("%1 (%2, %3)")
                             .arg(posters::oneLine(text), user.isEmpty() ? QStringLiteral("?") : user,
                                  stamp(classlib::dateTimeToQDateTime(classlib::appClock().now()))));
    classlib::ui().message(classlib::MessageKind::Warning, kCaption, text, classlib::Buttons::Ok, m_view);
}

void PosterLayer::updateLabels() const
{
    const SvgDocument &doc = m_view->document();
    // Labels are read once per picture loaded, not at each change of a colour.
    if (m_labelsRevision == doc.structureRevision())
        return;
    m_labelsRevision = doc.structureRevision();
    m_labels.clear();
    QList<double> sizes;
    for (int i = 1; i < doc.elementCount(); ++i) {
        const pugi::xml_node e = doc.elementAt(i);
        if (!SvgDocument::isNamed(e, "text") || SvgDocument::isNonRendered(e) || !doc.isDisplayed(e))
            continue;
        const QRectF box = doc.boundingBox(e);
        if (box.isEmpty())
            continue;
        m_labels.append(box);
        bool ok = false;
        const double size = SvgDocument::computedStyle(e, "font-size").remove(QStringLiteral("px")).toDouble(&ok);
        if (ok && size > 0)
            sizes.append(size * scaleOf(doc.ctm(e)));
    }
    std::sort(sizes.begin(), sizes.end());
    // The size most labels have: a title or two of large print does not count.
    m_labelSize = sizes.isEmpty() ? 0 : sizes[sizes.size() / 2];
}

QSizeF PosterLayer::posterSize() const
{
    updateLabels();
    const double label = m_labelSize * scaleOf(m_view->rootToWidget());
    const double height = std::max(kPosterSize.height(), label * kPictureHeight / kCaptionUnits);
    return QSizeF(height * kPosterSize.width() / kPosterSize.height(), height);
}

int PosterLayer::covers(const QRectF &rect, const QString &item) const
{
    updateLabels();
    int n = othersUnder(rect, item);
    // A place out of the window would be pulled back in, over whatever is there.
    if (!QRectF(m_view->rect()).contains(rect))
        n += 10 * kLabelWeight;
    const QTransform toWidget = m_view->rootToWidget();
    for (const QRectF &label : std::as_const(m_labels))
        if (toWidget.mapRect(label).intersects(rect))
            n += kLabelWeight;
    return n;
}

int PosterLayer::othersUnder(const QRectF &rect, const QString &item) const
{
    int n = 0;
    for (const double fx : {0.1, 0.5, 0.9})
        for (const double fy : {0.1, 0.5, 0.9}) {
            const QStringList ids =
                m_view->hitTest(QPointF(rect.left() + rect.width() * fx, rect.top() + rect.height() * fy));
            for (const QString &id : ids) {
                const QString other = itemOf(id);
                if (!other.isEmpty() && other.compare(item, Qt::CaseInsensitive) != 0) {
                    ++n;
                    break;
                }
            }
        }
    return n;
}

QList<PosterLayer::Drawn> PosterLayer::layout() const
{
    QList<Drawn> out;
    PosterBook &book = SvgEngine::instance().posters();
    const QTransform toWidget = m_view->rootToWidget();
    const bool attached = m_view->getOptionBool(option::PosterObjAssign);
    const QRectF visible = QRectF(m_view->rect());
    // Inside the view whenever the element is in sight: a poster at the edge of the
    // picture is not cut off.
    auto keepInSight = [&](QRectF r, const QRectF &box) {
        if (!box.intersects(visible) || r.width() > visible.width() || r.height() > visible.height())
            return r;
        r.moveLeft(std::clamp(r.left(), visible.left(), visible.right() - r.width()));
        r.moveTop(std::clamp(r.top(), visible.top(), visible.bottom() - r.height()));
        return r;
    };
    const QSizeF size = posterSize();
    for (const QString &item : book.watched(m_view)) {
        const posters::ItemPosters s = book.state(item);
        if (s.known && s.posters.isEmpty())
            continue;
        if (!s.known) {
            const QRectF box = elementBox(item, QString());
            if (!box.isValid())
                continue;
            Drawn d;
            // Off the element and its neighbours' labels, as a poster hung on it is placed.
            d.rect =
                keepInSight(placeNear(box, box.center(), size, [&](const QRectF &c) { return covers(c, item); }), box);
            d.item = item;
            d.unknown = true;
            d.problem = s.problem;
            out.append(d);
            continue;
        }
        int n = 0;
        for (const Poster &p : s.posters) {
            // A poster is drawn at its element on every view that shows the element, and on
            // no other: the place stored is that of the view it was hung on.
            const QRectF box = elementBox(item, p.element);
            if (!box.isValid())
                continue;
            QRectF r = placeBeside(box, size);
            if (!attached) {
                const QPointF at = toWidget.map(p.at);
                const QRectF near = box.adjusted(-size.width(), -size.height(), size.width(), size.height());
                if (near.contains(at))
                    r = placeNear(box, at, size, [&](const QRectF &c) { return covers(c, item); });
            }
            Drawn d;
            d.rect = keepInSight(r.translated(QPointF(n, n) * kStackStep), box);
            d.item = item;
            d.poster = p;
            out.append(d);
            ++n;
        }
    }
    return out;
}

void PosterLayer::paint(QPainter &p) const
{
    for (const Drawn &d : layout()) {
        drawPicture(p, d.rect, d.poster.kind, d.unknown || !d.poster.knownKind());
        p.setPen(QPen(QColor(40, 40, 40), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(d.rect);
    }
    if (m_mode) {
        // The frame tells the operator that clicks hang and remove posters now.
        p.setPen(QPen(QColor(230, 120, 0), 4));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(m_view->rect()).adjusted(2, 2, -2, -2));
        QFont f = p.font();
        f.setBold(true);
        p.setFont(f);
        const QString text = QStringLiteral("Режим плакатов: щелчок по элементу — меню плакатов, Esc — выход");
        const QRectF r(8, 8, p.fontMetrics().horizontalAdvance(text) + 12, p.fontMetrics().height() + 6);
        p.fillRect(r, QColor(255, 240, 200, 230));
        p.setPen(QColor(120, 60, 0));
        p.drawText(r, Qt::AlignCenter, text);
    }
}

QString PosterLayer::hintAt(QPointF widgetPos) const
{
    const QList<Drawn> all = layout();
    for (qsizetype i = all.size() - 1; i >= 0; --i) {
        const Drawn &d = all[i];
        if (!d.rect.contains(widgetPos))
            continue;
        if (d.unknown)
            return QStringLiteral("Плакаты элемента \"%1\" неизвестны: %2.\nКоманды элементу заблокированы.")
                .arg(d.item, d.problem);
        QString text = d.poster.caption();
        if (!d.poster.knownKind())
            text += QStringLiteral(" (блокирует любые команды)");
        if (!d.poster.comment.isEmpty())
            text += QStringLiteral("\nКомментарий: ") + d.poster.comment;
        text += QStringLiteral("\nПовесил: %1, %2").arg(d.poster.user, stamp(d.poster.placed));
        text += QStringLiteral("\nЭлемент: ") + d.item;
        return text;
    }
    return {};
}

QCursor PosterLayer::cursor() const
{
    QImage img(QSize(32, 32), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(0, 0, 8, 8);
        drawPicture(p, QRectF(6, 10, 26, 13), QStringLiteral("no-switch-people"), false);
    }
    return QCursor(QPixmap::fromImage(img), 0, 0);
}

} // namespace svgengine
