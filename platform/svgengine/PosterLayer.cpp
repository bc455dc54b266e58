#include "platform/svgengine/PosterLayer.h"
#include "platform/svgengine/PosterBook.h"
#include "platform/svgengine/SvgEngine.h"
#include "platform/svgengine/SvgView.h"

#include "platform/classlib/Clock.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/UiServices.h"

#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QSvgRenderer>
#include <QSysInfo>

namespace svgengine {

using posters::Poster;

namespace {

const QString kCaption = QStringLiteral("Плакаты");
constexpr QSizeF kPosterSize(64, 32);
constexpr double kStackStep = 10;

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
    QStringList keys = m_enabled;
    const HostCallbacks &h = SvgEngine::instance().host();
    if (keys.isEmpty() && h.posterElementItems)
        classlib::guarded([&] { keys = h.posterElementItems(m_view); });
    SvgEngine::instance().posters().setWatched(m_view, keys, m_sync, localFile());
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
    QMenu *place = menu->addMenu(QStringLiteral("Повесить плакат"));
    for (const posters::KindInfo &k : posters::kinds()) {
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
    const posters::ItemPosters s = book.state(target.item);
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
        classlib::ui().showMessage(classlib::MessageKind::Warning, kCaption,
                                   QStringLiteral("Действия с плакатами на этой схеме запрещены."));
        return false;
    }
    const HostCallbacks &h = SvgEngine::instance().host();
    int category = -1;
    if (h.userLogin)
        classlib::guarded([&] { category = h.userLogin(); });
    if (category >= 0 && h.userName)
        classlib::guarded([&] { user = h.userName(); });
    if (category < 0 || user.isEmpty()) {
        classlib::ui().showMessage(classlib::MessageKind::Warning, kCaption,
                                   QStringLiteral("Пользователь не зарегистрирован: плакаты вешает и снимает "
                                                  "только зарегистрированный пользователь."));
        return false;
    }
    return true;
}

bool PosterLayer::placePoster(const Target &target, const QString &kind)
{
    const posters::KindInfo *k = posters::findKind(kind);
    if (!k || target.item.isEmpty())
        return false;
    QString user;
    if (!mayAct(user))
        return false;
    QString comment;
    for (;;) {
        bool ok = false;
        comment = classlib::ui().textInput(
            k->caption, QStringLiteral("Комментарий (не длиннее %1 знаков):").arg(posters::kMaxComment), comment, &ok,
            m_view);
        if (!ok)
            return false;
        comment = comment.trimmed();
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
    const QString error = SvgEngine::instance().posters().place(target.item, p);
    if (!error.isEmpty()) {
        classlib::ui().showMessage(classlib::MessageKind::Error, kCaption,
                                   QStringLiteral("Плакат не повешен. ") + error);
        return false;
    }
    return true;
}

bool PosterLayer::removePoster(const Target &target, const Poster *poster)
{
    QString user;
    if (!mayAct(user))
        return false;
    const QString error = SvgEngine::instance().posters().remove(target.item, poster, user);
    if (!error.isEmpty()) {
        classlib::ui().showMessage(classlib::MessageKind::Error, kCaption, QStringLiteral("Плакат не снят. ") + error);
        return false;
    }
    return true;
}

QList<PosterLayer::Drawn> PosterLayer::layout() const
{
    QList<Drawn> out;
    PosterBook &book = SvgEngine::instance().posters();
    const QTransform toWidget = m_view->rootToWidget();
    const bool attached = m_view->getOptionBool(option::PosterObjAssign);
    for (const QString &item : book.watched(m_view)) {
        const posters::ItemPosters s = book.state(item);
        if (s.known && s.posters.isEmpty())
            continue;
        auto anchorOf = [&](const QString &elementId, QPointF at) {
            if (attached) {
                if (pugi::xml_node n = m_view->document().findById(elementId)) {
                    const QRectF box = toWidget.mapRect(m_view->document().boundingBox(n));
                    if (box.isValid())
                        return QPointF(box.right() - kPosterSize.width() / 2, box.top() - kPosterSize.height() / 2);
                }
            }
            return toWidget.map(at) - QPointF(kPosterSize.width() / 2, kPosterSize.height() / 2);
        };
        if (!s.known) {
            // Where the element is on this view: the first id of the item the host names.
            auto known = m_elementIds.find(item);
            if (known == m_elementIds.end()) {
                QString found;
                const HostCallbacks &h = SvgEngine::instance().host();
                if (h.posterElementId)
                    classlib::guarded([&] { found = h.posterElementId(m_view, item); });
                known = m_elementIds.insert(item, found);
            }
            const QString id = known.value();
            QPointF at;
            if (pugi::xml_node n = m_view->document().findById(id)) {
                const QRectF box = toWidget.mapRect(m_view->document().boundingBox(n));
                at = QPointF(box.right() - kPosterSize.width() / 2, box.top() - kPosterSize.height() / 2);
            } else {
                continue;
            }
            Drawn d;
            d.rect = QRectF(at, kPosterSize);
            d.item = item;
            d.unknown = true;
            d.problem = s.problem;
            out.append(d);
            continue;
        }
        int n = 0;
        for (const Poster &p : s.posters) {
            Drawn d;
            d.rect = QRectF(anchorOf(p.element, p.at) + QPointF(n, n) * kStackStep, kPosterSize);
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
