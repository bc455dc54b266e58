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
#include <QFontMetricsF>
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
// What a place hides: a device or another mark hides most, a label less; a place past the
// window's edge would be pulled in over whatever is there.
constexpr int kDeviceWeight = 40;
constexpr int kLabelWeight = 12;
constexpr int kEdgeWeight = 120;
// A place that hides nothing but where a poster would read as another device's: nearer to it
// than to its own element, or in line with its group. Worse than any crowding, still better
// than hiding something (twice at most).
constexpr int kMisreadWeight = 4;
// A place that hides nothing but stands too near another device's group or caption: still
// better than one that reads as another device's.
constexpr int kCrowdWeight = 1;
// Beside another device's group or caption: reads as that device's.
constexpr int kDeviceCrowdWeight = 2;
// The "?" and the short forms: about a label's height, never below this.
constexpr double kMarkHeight = 14;
// Their text, of their height.
constexpr double kMarkText = 0.7;

// Poster mode's line of help, in bold.
// Where the whole line hides part of the scheme (its title in a small window), a shorter one.
const QStringList kHelpTexts = {QStringLiteral("Режим плакатов: щелчок по элементу — меню плакатов, Esc — выход"),
                                QStringLiteral("Режим плакатов, Esc — выход"), QStringLiteral("Режим плакатов")};
QFont helpFont(QFont f)
{
    f.setBold(true);
    return f;
}

// The scale a transform gives lengths (the same both ways on a scheme).
double scaleOf(const QTransform &t)
{
    return std::sqrt(std::abs(t.determinant()));
}
// Between an element's box and a poster beside it, and between the parts of a group.
constexpr double kGap = 3;
// Between two devices' groups, and a group and another device's caption: the least height of a
// mark, several times the gap within a group.
constexpr double kGroupGap = 14;
// Two devices' groups in one column or row stand further apart still: a column goes on across a
// line's height (a mark and the gaps around it).
constexpr double kLineGap = 2 * kGroupGap;

QString stamp(const QDateTime &t)
{
    return t.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

// A poster's kind, comment, who hung it and when.
QString posterHint(const Poster &p)
{
    QString text = p.caption();
    if (!p.knownKind())
        text += QStringLiteral(" (блокирует любые команды)");
    if (!p.comment.isEmpty())
        text += QStringLiteral("\nКомментарий: ") + p.comment;
    text += QStringLiteral("\nПовесил: %1, %2").arg(p.user, stamp(p.placed));
    return text;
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

// A kind's short form: its short caption in the picture's colours, for a place too small for
// the picture.
void drawShort(QPainter &p, const QRectF &r, const QString &kind, const QString &caption)
{
    struct Colours {
        QColor fill, text;
    };
    static const QHash<QString, Colours> colours = {
        {QStringLiteral("no-switch-people"), {Qt::white, QColor(0xd4, 0, 0)}},
        {QStringLiteral("no-switch-line"), {QColor(0xd4, 0, 0), Qt::white}},
        {QStringLiteral("no-open-people"), {Qt::white, QColor(0xd4, 0, 0)}},
        {QStringLiteral("grounded"), {QColor(0, 0x50, 0xb4), Qt::white}},
        {QStringLiteral("work-here"), {QColor(0x1e, 0x8c, 0x28), Qt::white}},
        {QStringLiteral("test-danger"), {Qt::white, QColor(0xd4, 0, 0)}},
        {QStringLiteral("note"), {QColor(0xff, 0xf5, 0xa0), QColor(0x5a, 0x50, 0)}},
    };
    const Colours c = colours.value(kind, Colours{QColor(255, 220, 0), QColor(200, 0, 0)});
    p.save();
    p.setPen(QPen(c.text, 2));
    p.setBrush(c.fill);
    p.drawRect(r.adjusted(1, 1, -1, -1));
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(std::max(1, int(r.height() * kMarkText)));
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, caption);
    p.restore();
}

// A circle, a rectangle, a symbol and the like that shows: not an invisible box that only
// takes clicks.
bool isDrawnShape(pugi::xml_node e)
{
    static constexpr const char *kShapes[] = {"circle", "ellipse", "rect", "polygon", "use", "image"};
    if (std::none_of(std::begin(kShapes), std::end(kShapes),
                     [&](const char *name) { return SvgDocument::isNamed(e, name); }))
        return false;
    // Unset, a fill is black and a stroke none.
    const auto shown = [&](const char *paint, const char *opacity) {
        const QString value = SvgDocument::computedStyle(e, paint).trimmed();
        if (value.isEmpty())
            return qstrcmp(paint, "fill") == 0;
        if (value == QLatin1String("none") || value == QLatin1String("transparent"))
            return false;
        bool ok = false;
        const double o = SvgDocument::computedStyle(e, opacity).toDouble(&ok);
        return !ok || o > 0.05;
    };
    bool ok = false;
    const double opacity = SvgDocument::computedStyle(e, "opacity").toDouble(&ok);
    if (ok && opacity <= 0.05)
        return false;
    // What a symbol shows is its own; the image is drawn whatever its paint.
    if (SvgDocument::isNamed(e, "use") || SvgDocument::isNamed(e, "image"))
        return true;
    return shown("fill", "fill-opacity") || shown("stroke", "stroke-opacity");
}

} // namespace

PosterLayer::PosterLayer(SvgView *view) : QObject(view), m_view(view)
{
    connect(&SvgEngine::instance().posters(), &PosterBook::changed, this, [this] {
        m_placed.valid = false;
        m_view->update();
    });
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
    // The bindings may have changed with the scheme: which elements are bound, and to what.
    m_labelsRevision = ~quint64(0);
    m_placed.valid = false;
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

QList<QRectF> PosterLayer::placesAround(const QRectF &box, const QSizeF &size, double reach)
{
    // Right, left, above and below the box, slid along its side and moved further out in
    // steps, so that a crowded neighbourhood still leaves some place free.
    const double step = std::max(4.0, std::min(size.width(), size.height()) / 3);
    struct Candidate {
        QRectF rect;
        double distance;
    };
    std::vector<Candidate> all;
    const QPointF c = box.center();
    auto add = [&](const QRectF &r) { all.push_back({r, QLineF(c, r.center()).length()}); };
    for (double out = kGap; out <= reach; out += step) {
        const double spanY = (box.height() + size.height()) / 2;
        for (double along = 0; along <= spanY; along += step)
            for (const double dy : {along, -along}) {
                const double top = c.y() - size.height() / 2 + dy;
                add(QRectF(QPointF(box.right() + out, top), size));
                add(QRectF(QPointF(box.left() - out - size.width(), top), size));
                if (along == 0)
                    break;
            }
        const double spanX = (box.width() + size.width()) / 2;
        for (double along = 0; along <= spanX; along += step)
            for (const double dx : {along, -along}) {
                const double left = c.x() - size.width() / 2 + dx;
                add(QRectF(QPointF(left, box.top() - out - size.height()), size));
                add(QRectF(QPointF(left, box.bottom() + out), size));
                if (along == 0)
                    break;
            }
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const Candidate &x, const Candidate &y) { return x.distance < y.distance; });
    QList<QRectF> out;
    out.reserve(qsizetype(all.size()));
    for (const Candidate &x : all)
        out.append(x.rect);
    return out;
}

QString PosterLayer::shortCaption(const QString &kind)
{
    static const QHash<QString, QString> captions = {
        {QStringLiteral("no-switch-people"), QStringLiteral("НЕ ВКЛ.")},
        {QStringLiteral("no-switch-line"), QStringLiteral("НЕ ВКЛ. ЛИН.")},
        {QStringLiteral("no-open-people"), QStringLiteral("НЕ ОТКР.")},
        {QStringLiteral("grounded"), QStringLiteral("ЗАЗЕМЛ.")},
        {QStringLiteral("work-here"), QStringLiteral("РАБ. ЗДЕСЬ")},
        {QStringLiteral("test-danger"), QStringLiteral("ИСПЫТ.")},
        {QStringLiteral("note"), QStringLiteral("ЗАМЕТКА")},
    };
    return captions.value(kind, QStringLiteral("?"));
}

QString PosterLayer::foldedCaption(const QString &kind, qsizetype count)
{
    return count > 1 ? QStringLiteral("%1 +%2").arg(shortCaption(kind)).arg(count - 1) : shortCaption(kind);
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
    classlib::logMessage(classlib::Severity::Warning, posters::logTag(),
                         QStringLiteral("%1 (%2, %3)")
                             .arg(posters::oneLine(text), user.isEmpty() ? QStringLiteral("?") : user,
                                  stamp(classlib::dateTimeToQDateTime(classlib::appClock().now()))));
    classlib::ui().showRefusal(kCaption, text, m_view);
}

PosterLayer::Kept PosterLayer::keptOf(int order) const
{
    const SvgDocument &doc = m_view->document();
    const pugi::xml_node e = doc.elementAt(order);
    ++m_elementsRead;
    Kept k;
    if (SvgDocument::isNonRendered(e) || !doc.isDisplayed(e))
        return k;
    const bool text = SvgDocument::isNamed(e, "text");
    const bool line =
        SvgDocument::isNamed(e, "path") || SvgDocument::isNamed(e, "line") || SvgDocument::isNamed(e, "polyline");
    const bool shape = isDrawnShape(e);
    const char *id = e.attribute("id").value();
    if (!text && !line && !shape && !*id)
        return k;
    const QRectF box = doc.boundingBox(e);
    if (box.isEmpty())
        return k;
    k.box = box;
    // A shape wider or taller than half the scheme is a background or a band behind others.
    const QSizeF background = doc.documentRect().size() / 2;
    if (shape && box.width() <= background.width() && box.height() <= background.height())
        k.what |= Kept::Shape;
    if (line) {
        // The box allows for miter joins; a wire is straight, as thick as its stroke.
        const double width = parseLength(SvgDocument::computedStyle(e, "stroke-width"), 1);
        const double scale = scaleOf(doc.ctm(e));
        const double thin = std::min(box.width(), box.height());
        const double in = std::max(0.0, (thin - width * scale) / 2);
        if (thin - 2 * in > 0) {
            k.what |= Kept::Line;
            k.line = box.adjusted(in, in, -in, -in);
        }
    }
    if (*id) {
        k.item = itemOf(QString::fromUtf8(id));
        if (!k.item.isEmpty())
            k.what |= Kept::Bound;
    }
    // A device drawn, which a mark nearer to than to its own element reads as belonging to: a
    // symbol bound to an item, or a named group of drawn shapes no item is bound to (a current
    // transformer, a fan); not a label, a wire, a layer or band, nor a panel or a button with
    // its text, nor a group of devices.
    if (*id && !text && !(k.what & Kept::Line) && box.width() <= background.width() &&
        box.height() <= background.height()) {
        const bool group = SvgDocument::isNamed(e, "g");
        bool drawn = !group, holdsText = false, holdsBound = false;
        for (int i = order + 1; group && i < doc.subtreeEnd(order) && !holdsText && !holdsBound; ++i) {
            const pugi::xml_node n = doc.elementAt(i);
            holdsText = SvgDocument::isNamed(n, "text");
            drawn = drawn || isDrawnShape(n) || SvgDocument::isNamed(n, "path") || SvgDocument::isNamed(n, "line");
            holdsBound = k.item.isEmpty() && *n.attribute("id").value() &&
                         !itemOf(QString::fromUtf8(n.attribute("id").value())).isEmpty();
        }
        if (drawn && !holdsText && !holdsBound && (group || !k.item.isEmpty()))
            k.what |= Kept::Device;
    }
    if (text) {
        k.what |= Kept::Label;
        // The box is an estimate from the face's usual widths: a bold caption runs past it
        // (the "В" of "1 СШ 10 кВ", the "2" of "2 СШ 10 кВ" anchored at its end).
        k.box.adjust(-0.12 * box.width(), 0, 0.12 * box.width(), 0);
        bool ok = false;
        const double size = SvgDocument::computedStyle(e, "font-size").remove(QStringLiteral("px")).toDouble(&ok);
        if (ok && size > 0)
            k.fontSize = size * scaleOf(doc.ctm(e));
    }
    return k;
}

void PosterLayer::updateLabels() const
{
    const SvgDocument &doc = m_view->document();
    // Read whole once per picture loaded and bindings checked, not at each change of a colour.
    if (m_labelsRevision != doc.structureRevision()) {
        m_labelsRevision = doc.structureRevision();
        m_pending.clear();
        m_kept.assign(size_t(std::max(0, doc.elementCount())), Kept());
        for (int i = 1; i < doc.elementCount(); ++i)
            m_kept[size_t(i)] = keptOf(i);
        keptChanged();
        return;
    }
    if (m_pending.isEmpty())
        return;
    // What the bindings changed since (a caption filled, a shape shown or hidden): those
    // elements, what lies in them and what holds or shows them are read again, and the layout
    // is made again only when what it keeps clear of differs.
    bool differs = false;
    const auto again = [&](int i) {
        if (i <= 0 || size_t(i) >= m_kept.size())
            return;
        Kept k = keptOf(i);
        if (!(k == m_kept[size_t(i)])) {
            m_kept[size_t(i)] = std::move(k);
            differs = true;
        }
    };
    const QSet<int> pending = std::exchange(m_pending, {});
    for (const int i : pending) {
        if (i <= 0 || i >= doc.elementCount())
            continue;
        const pugi::xml_node n = doc.elementAt(i);
        for (int k = i; k < doc.subtreeEnd(i); ++k)
            again(k);
        for (pugi::xml_node p = n.parent(); p && p.type() == pugi::node_element; p = p.parent())
            again(doc.orderOf(p));
        for (const pugi::xml_node u : doc.usersOf(n))
            for (pugi::xml_node p = u; p && p.type() == pugi::node_element; p = p.parent())
                again(doc.orderOf(p));
    }
    if (differs)
        keptChanged();
}

void PosterLayer::keptChanged() const
{
    ++m_keptRevision;
    m_labels.clear();
    m_labelItems.clear();
    m_bound.clear();
    m_lines.clear();
    m_shapes.clear();
    QList<double> sizes;
    QList<QRectF> lines;
    for (const Kept &k : m_kept) {
        if (k.what & Kept::Shape)
            m_shapes.append(k.box);
        if (k.what & Kept::Line)
            lines.append(k.line);
        if (k.what & (Kept::Bound | Kept::Device))
            m_bound.append({k.box, k.item, bool(k.what & Kept::Device)});
        if (k.what & Kept::Label) {
            m_labels.append(k.box);
            m_labelItems.append(k.item);
            if (k.fontSize > 0)
                sizes.append(k.fontSize);
        }
    }
    std::sort(sizes.begin(), sizes.end());
    // The size most labels have: a title or two of large print does not count.
    m_labelSize = sizes.isEmpty() ? 0 : sizes[sizes.size() / 2];
    // The wires and buses: straight strokes no thicker than a label is tall.
    for (const QRectF &box : std::as_const(lines))
        if (std::min(box.width(), box.height()) <= std::max(m_labelSize, 1.0))
            m_lines.append(box);
}

void PosterLayer::elementsChanged(const std::vector<pugi::xml_node> &nodes)
{
    const SvgDocument &doc = m_view->document();
    // Read whole at the next layout anyway.
    if (m_labelsRevision != doc.structureRevision())
        return;
    for (const pugi::xml_node n : nodes)
        if (const int i = doc.orderOf(n); i > 0)
            m_pending.insert(i);
}

QSizeF PosterLayer::posterSize() const
{
    updateLabels();
    const double label = m_labelSize * scaleOf(m_view->rootToWidget());
    const double height = std::max(kPosterSize.height(), label * kPictureHeight / kCaptionUnits);
    return QSizeF(height * kPosterSize.width() / kPosterSize.height(), height);
}

double PosterLayer::groupGap()
{
    return kGroupGap;
}

double PosterLayer::reach() const
{
    updateLabels();
    // Beside the element, past its label at most, whatever the size of the group: further off,
    // on a crowded scheme drawn small, a group would read as another device's, and its short
    // forms or one mark for them all beside its own is better.
    return std::clamp(2.5 * m_labelSize * scaleOf(m_view->rootToWidget()), kMarkHeight, 3 * kMarkHeight);
}

double PosterLayer::markHeight() const
{
    updateLabels();
    return std::max(kMarkHeight, m_labelSize * scaleOf(m_view->rootToWidget()) * 1.25);
}

QSizeF PosterLayer::shortSize(const QString &caption) const
{
    const double h = markHeight();
    QFont f;
    f.setBold(true);
    f.setPixelSize(std::max(1, int(h * kMarkText)));
    return QSizeF(QFontMetricsF(f).horizontalAdvance(caption) + h * 0.6, h);
}

namespace {

// How far apart two boxes are (0 when they touch or overlap).
double gapBetween(const QRectF &a, const QRectF &b)
{
    const double dx = std::max({0.0, a.left() - b.right(), b.left() - a.right()});
    const double dy = std::max({0.0, a.top() - b.bottom(), b.top() - a.bottom()});
    return std::hypot(dx, dy);
}

bool inLine(const QRectF &a, const QRectF &b, double apart = kLineGap);

// A place taken that makes another useless to a second group: over it, in line with it or
// crowding it.
bool conflict(const QRectF &a, const QRectF &b)
{
    return a.intersects(b) || inLine(a, b) || gapBetween(a, b) < kGroupGap;
}

// Two boxes sharing a column (part of their width) or a row, less than the given distance apart
// along it: the eye reads the one as going on from the other.
bool inLine(const QRectF &a, const QRectF &b, double apart)
{
    const double across = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
    const double along = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
    return (across > 0 && -along < apart) || (along > 0 && -across < apart);
}

} // namespace

PosterLayer::Around PosterLayer::around(const QString &item, const QRectF &own, const QSet<QString> &devices) const
{
    const QTransform toWidget = m_view->rootToWidget();
    Around a;
    for (const Bound &b : std::as_const(m_bound)) {
        if (!b.item.isEmpty() && b.item.compare(item, Qt::CaseInsensitive) == 0)
            continue;
        const QRectF box = toWidget.mapRect(b.box);
        // An element around this one (a bay bound to its feeder) is no neighbour to keep clear.
        if (!box.contains(own))
            a.boxes.append({box, !b.item.isEmpty() && devices.contains(b.item), b.device});
    }
    // A bus or another device's wire; the element's own wires lead away from it and may be
    // drawn over.
    QList<QRectF> others;
    for (const QRectF &line : std::as_const(m_lines))
        if (const QRectF box = toWidget.mapRect(line); gapBetween(box, own) > kGap)
            others.append(box);
    // A panel or a bay the element lies on is no shape to keep clear.
    for (const QRectF &shape : std::as_const(m_shapes))
        if (const QRectF box = toWidget.mapRect(shape); !box.contains(own))
            others.append(box);
    // Every label but the element's own is another's caption: a group by it would read as part
    // of it. The element's own are those bound to its item or lying on it; where none is, those
    // nearer to it than to anything else (a bus's caption may stand nearer to a device below it
    // than to the bus, but then the device's own is bound). Those nearer to another device that
    // takes posters are that device's; the rest a bus's, a panel's, a value's. Only the labels a
    // group beside the element could come near count.
    const QSizeF size = posterSize();
    const double near = reach() + size.width() + size.height() + kGroupGap;
    QList<std::pair<QRectF, double>> texts;
    bool bound = false;
    for (qsizetype i = 0; i < m_labels.size(); ++i) {
        const QRectF label = toWidget.mapRect(m_labels[i]);
        a.labels.append(label);
        const double ownGap = gapBetween(label, own);
        if (ownGap > near)
            continue;
        if (m_labelItems[i].compare(item, Qt::CaseInsensitive) == 0 || own.contains(label)) {
            bound = true;
            continue;
        }
        if (std::any_of(a.boxes.cbegin(), a.boxes.cend(),
                        [&](const Box &b) { return b.takesPosters && gapBetween(label, b.box) < ownGap; }))
            a.captions.append(label);
        else
            texts.append({label, ownGap});
    }
    for (const auto &text : std::as_const(texts)) {
        const QRectF &label = text.first;
        const double ownGap = text.second;
        const auto nearer = [&](const QRectF &box) { return gapBetween(label, box) < ownGap; };
        const bool ownCaption = !bound && std::none_of(a.boxes.cbegin(), a.boxes.cend(), [&](const Box &b) {
            return nearer(b.box);
        }) && std::none_of(others.cbegin(), others.cend(), nearer);
        if (!ownCaption)
            a.texts.append(label);
    }
    a.labels.append(others);
    return a;
}

int PosterLayer::covers(const QList<QRectF> &parts, const QRectF &own, const Around &around,
                        const QList<QRectF> &placed) const
{
    QRectF rect;
    for (const QRectF &part : parts)
        rect |= part;
    int n = 0;
    // A place out of the window would be pulled back in, over whatever is there.
    if (!QRectF(m_view->rect()).contains(rect))
        n += kEdgeWeight;
    int misread = 0;
    for (const Box &b : around.boxes) {
        if (b.box.intersects(rect))
            n += kDeviceWeight;
        // A poster or mark nearer to another device than to its own element reads as that
        // one's, whether it takes posters or not: each of them, not only the group's middle (the
        // last of a column runs past a neighbour).
        else if (b.device && std::any_of(parts.cbegin(), parts.cend(), [&](const QRectF &part) {
                     return gapBetween(part, b.box) < gapBetween(part, own);
                 }))
            misread += kMisreadWeight;
    }
    for (const QRectF &label : around.labels)
        if (label.intersects(rect))
            n += kLabelWeight;
    // Closer to another device's group or caption than the group gap, the eye joins them: a
    // mark in line with "Q7 СВ-10" reads as part of it, two pairs 10 px apart as one group. By a
    // bus's or a panel's caption it reads as part of that, which is less amiss than another
    // device's: the posters are about devices.
    int crowded = 0;
    for (const QRectF &caption : around.captions)
        if (!caption.intersects(rect) && gapBetween(rect, caption) < kGroupGap)
            crowded += kDeviceCrowdWeight;
    for (const QRectF &text : around.texts)
        if (!text.intersects(rect) && gapBetween(rect, text) < kGroupGap)
            crowded += kCrowdWeight;
    // Under or beside another device's group, in its column or row, a group reads as that one's
    // continuation ("ЗАЗЕМЛ." a line under Q7's column with its left edge), however near its own
    // element, unless the gap between them is two group gaps wider than the one to its own:
    // Ф-3 QS's "НЕ ОТКР." across the bus from its disconnector, 30 px on from Q5's row, read as
    // the row's end.
    double apart = kLineGap;
    for (const QRectF &part : parts)
        apart = std::max(apart, kLineGap + gapBetween(part, own));
    for (const QRectF &r : placed) {
        if (r.intersects(rect))
            n += kDeviceWeight;
        else if (inLine(rect, r, apart))
            misread += kMisreadWeight;
        else if (gapBetween(rect, r) < kGroupGap)
            crowded += kDeviceCrowdWeight;
    }
    // However crowded, less than reading as another device's; that, less than hiding one label.
    return n + std::min(misread, 2 * kMisreadWeight) + std::min(crowded, kMisreadWeight - 1);
}

QList<PosterLayer::Drawn> PosterLayer::layout() const
{
    updateLabels();
    const QTransform toWidget = m_view->rootToWidget();
    const QRectF visible(m_view->rect());
    const bool attached = m_view->getOptionBool(option::PosterObjAssign);
    if (!m_placed.valid || m_placed.kept != m_keptRevision || m_placed.toWidget != toWidget ||
        m_placed.visible != visible || m_placed.attached != attached) {
        m_placed.drawn = place();
        m_placed.help = placeHelp(m_placed.drawn);
        m_placed.kept = m_keptRevision;
        m_placed.toWidget = toWidget;
        m_placed.visible = visible;
        m_placed.attached = attached;
        m_placed.valid = true;
        ++m_placements;
    }
    return m_placed.drawn;
}

namespace {

// Each part's place inside its group, set out in rows of the given number of columns and flush
// with the element's side of its cell; the group's size.
QSizeF setOut(QList<PosterLayer::Drawn> &parts, qsizetype columns, bool flushRight)
{
    const qsizetype rows = (parts.size() + columns - 1) / columns;
    QList<double> widths(columns, 0.0), heights(rows, 0.0);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        widths[i % columns] = std::max(widths[i % columns], parts[i].rect.width());
        heights[i / columns] = std::max(heights[i / columns], parts[i].rect.height());
    }
    QList<double> lefts;
    double right = -kGap;
    for (const double w : std::as_const(widths)) {
        lefts.append(right + kGap);
        right += w + kGap;
    }
    double top = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const qsizetype c = i % columns;
        if (i > 0 && c == 0)
            top += heights[i / columns - 1] + kGap;
        PosterLayer::Drawn &d = parts[i];
        d.rect.moveTopLeft(QPointF(flushRight ? lefts[c] + widths[c] - d.rect.width() : lefts[c], top));
    }
    return QSizeF(right, top + heights.last());
}

} // namespace

// One way to set out a group: its posters, as pictures or short forms, in rows of a given
// number of columns (one column, a grid, one row), read row by row from the first.
struct PosterLayer::Arrangement {
    // Tried in this order: each poster as its picture, each as its short form, one mark for all.
    enum Form { Pictures, ShortForms, Folded, Compact };
    QList<Drawn> parts;
    qsizetype columns = 1;
    Form form = Pictures;
    QSizeF size;
    // The parts' boxes in the group's box, flush left (right of the element) and flush right.
    QList<QRectF> flushLeft, flushRight;
    // The parts' boxes with the group at where, beside box.
    QList<QRectF> partsAt(const QRectF &where, const QRectF &box) const
    {
        QList<QRectF> out = where.right() <= box.left() ? flushRight : flushLeft;
        for (QRectF &r : out)
            r.translate(where.topLeft());
        return out;
    }
};

// A place a group may take: one of its ways there.
struct PosterLayer::Spot {
    qsizetype way = 0;
    QRectF where;
};

// What one element shows: a "?" of its unknown posters, or its posters, the blocking kinds
// first; the marks it must leave in sight; the ways it may be set out; the places it may still
// take that hide and crowd nothing.
struct PosterLayer::Group {
    QString item;
    QRectF box;
    QList<Drawn> parts;
    Around around;
    QList<Arrangement> ways;
    QList<Spot> free;
};

// The arrangement a group takes and where, with what the place hides.
struct PosterLayer::Choice {
    Arrangement arrangement;
    QRectF where;
    int covered = -1;
};

QList<PosterLayer::Drawn> PosterLayer::place() const
{
    QList<Group> groups = gather();
    for (Group &g : groups)
        g.free = freeSpots(g, {});
    // As a label placer does: each group in turn takes the nearest free place that leaves every
    // group still to choose a free place of its own, so that one with room elsewhere does not
    // take the only free place of its neighbour; each place taken is struck from the free places
    // of the groups around it before the next choice.
    QList<Drawn> out;
    QList<QRectF> placed;
    while (!groups.isEmpty()) {
        const Group g = groups.takeFirst();
        const Choice c = chooseFree(g, groups, placed);
        const QRectF where = keepInView(g.box, c.where);
        placed.append(where);
        QList<Drawn> parts = c.arrangement.parts;
        // Right of the element the posters are flush left, left of it flush right.
        setOut(parts, c.arrangement.columns, where.right() <= g.box.left());
        for (Drawn &d : parts) {
            d.rect.translate(where.topLeft());
            out.append(d);
        }
        for (Group &h : groups) {
            const qsizetype had = h.free.size();
            h.free.removeIf([&](const Spot &s) { return conflict(s.where, where); });
            // Those in a smaller form, once the larger has none left.
            if (had > 0 && h.free.isEmpty())
                h.free = freeSpots(h, placed);
        }
    }
    return out;
}

QList<PosterLayer::Group> PosterLayer::gather() const
{
    PosterBook &book = SvgEngine::instance().posters();
    const QSizeF full = posterSize();
    const QStringList watched = book.watched(m_view);
    const QSet<QString> devices(watched.begin(), watched.end());
    QList<Group> groups;
    for (const QString &item : book.shown(m_view)) {
        const posters::ItemPosters s = book.state(item);
        if (s.known && s.posters.isEmpty())
            continue;
        if (!s.known) {
            Group g;
            g.item = item;
            g.box = elementBox(item, QString());
            if (!g.box.isValid())
                continue;
            Drawn d;
            d.item = item;
            d.unknown = true;
            d.problem = s.problem;
            const double h = markHeight();
            d.rect = QRectF(0, 0, h * 1.2, h);
            g.parts.append(d);
            groups.append(g);
            continue;
        }
        // A poster is drawn at its element on every view that shows the element, and on no
        // other. Posters hung on different elements of one item go with each element; each
        // caption stays readable, the blocking kinds first.
        QList<Poster> ordered = s.posters;
        std::stable_sort(ordered.begin(), ordered.end(), [](const Poster &a, const Poster &b) {
            return (a.block() != posters::Block::None) > (b.block() != posters::Block::None);
        });
        for (const Poster &p : std::as_const(ordered)) {
            const QRectF box = elementBox(item, p.element);
            if (!box.isValid())
                continue;
            auto g = std::find_if(groups.begin(), groups.end(),
                                  [&](const Group &x) { return x.item == item && x.box == box; });
            if (g == groups.end()) {
                groups.append(Group{item, box, {}, {}, {}, {}});
                g = groups.end() - 1;
            }
            Drawn d;
            d.item = item;
            d.poster = p;
            d.rect = QRectF(QPointF(0, 0), full);
            g->parts.append(d);
        }
    }
    // A group no longer nor wider than one picture: a longer one would run past its neighbours
    // and read as theirs; it folds instead.
    const double longest = full.width();
    for (Group &g : groups) {
        g.around = around(g.item, g.box, devices);
        g.ways = arrangements(g);
        g.ways.removeIf([&](const Arrangement &a) {
            return a.form < Arrangement::Folded && std::max(a.size.width(), a.size.height()) > longest;
        });
    }
    return groups;
}

QList<PosterLayer::Arrangement> PosterLayer::arrangements(const Group &g) const
{
    // A column first, then ever wider grids up to a row, as pictures; then the same as short
    // forms. A grid as tall as a narrower one is left out: it would only take more room.
    QList<Arrangement> out;
    if (g.parts.first().unknown) {
        Arrangement a{g.parts, 1, Arrangement::Pictures, {}};
        a.size = setOut(a.parts, 1, false);
        a.flushLeft = a.flushRight = {a.parts.first().rect};
        return {a};
    }
    for (const Arrangement::Form form : {Arrangement::Pictures, Arrangement::ShortForms}) {
        QList<Drawn> parts = g.parts;
        if (form == Arrangement::ShortForms)
            for (Drawn &d : parts) {
                d.rect.setSize(shortSize(shortCaption(d.poster.kind)));
                d.shortForm = true;
            }
        qsizetype lastRows = 0;
        for (qsizetype columns = 1; columns <= parts.size(); ++columns) {
            const qsizetype rows = (parts.size() + columns - 1) / columns;
            if (rows == lastRows)
                continue;
            lastRows = rows;
            Arrangement a{parts, columns, form, {}};
            a.size = setOut(a.parts, columns, false);
            out.append(a);
        }
    }
    // Several posters with no room for them one by one: one mark of the most restrictive, the
    // list in its hint and in the poster menu; the least, its count alone.
    {
        const auto rank = [](const Drawn &d) {
            switch (d.poster.block()) {
            case posters::Block::AnyWrite:
                return 2;
            case posters::Block::SwitchOn:
            case posters::Block::SwitchOff:
                return 1;
            case posters::Block::None:
                break;
            }
            return 0;
        };
        Drawn mark = *std::max_element(g.parts.begin(), g.parts.end(),
                                       [&](const Drawn &a, const Drawn &b) { return rank(a) < rank(b); });
        for (const Drawn &d : g.parts)
            mark.folded.append(d.poster);
        mark.shortForm = true;
        if (mark.folded.size() > 1) {
            mark.rect = QRectF(QPointF(0, 0), shortSize(foldedCaption(mark.poster.kind, mark.folded.size())));
            out.append(Arrangement{{mark}, 1, Arrangement::Folded, mark.rect.size()});
        }
        // The least: as small as the "?" of unknown posters, which finds room beside every device.
        mark.compact = true;
        const QSizeF count = shortSize(QString::number(mark.folded.size()));
        mark.rect = QRectF(0, 0, std::max(count.width(), count.height() * 1.2), count.height());
        out.append(Arrangement{{mark}, 1, Arrangement::Compact, mark.rect.size()});
    }
    for (Arrangement &a : out) {
        QList<Drawn> right = a.parts;
        setOut(right, a.columns, true);
        for (qsizetype i = 0; i < a.parts.size(); ++i) {
            a.flushLeft.append(a.parts[i].rect);
            a.flushRight.append(right[i].rect);
        }
    }
    return out;
}

PosterLayer::Choice PosterLayer::chooseFree(const Group &g, const QList<Group> &rest, const QList<QRectF> &placed) const
{
    if (m_view->getOptionBool(option::PosterObjAssign))
        return choose(g, placed);
    // Its free places, the larger forms first and in each the nearest: the first that leaves
    // each group still to choose a free place of its own, rather than one that takes a
    // neighbour's last (the neighbour would then hide something or read as another's).
    QList<Spot> spots;
    const double within = reach();
    for (qsizetype w = 0; w < g.ways.size(); ++w) {
        const Arrangement &a = g.ways[w];
        for (const QRectF &r : placesAround(g.box, a.size, within))
            if (covers(a.partsAt(r, g.box), g.box, g.around, placed) == 0)
                spots.append({w, r});
    }
    std::stable_sort(spots.begin(), spots.end(), [&](const Spot &x, const Spot &y) {
        const auto fx = g.ways[x.way].form, fy = g.ways[y.way].form;
        return fx != fy ? fx < fy : gapBetween(x.where, g.box) < gapBetween(y.where, g.box);
    });
    const auto starves = [&](const QRectF &r) {
        QList<QRectF> with = placed;
        with.append(r);
        return std::any_of(rest.cbegin(), rest.cend(), [&](const Group &h) {
            return !h.free.isEmpty() &&
                   std::all_of(h.free.cbegin(), h.free.cend(), [&](const Spot &s) { return conflict(s.where, r); }) &&
                   freeSpots(h, with).isEmpty();
        });
    };
    for (const Spot &s : std::as_const(spots))
        if (!starves(s.where))
            return Choice{g.ways[s.way], s.where, 0};
    return choose(g, placed);
}

QList<PosterLayer::Spot> PosterLayer::freeSpots(const Group &g, const QList<QRectF> &placed) const
{
    QList<Spot> out;
    const double within = reach();
    for (qsizetype w = 0; w < g.ways.size(); ++w) {
        const Arrangement &a = g.ways[w];
        if (!out.isEmpty() && a.form != g.ways[out.first().way].form)
            break;
        for (const QRectF &r : placesAround(g.box, a.size, within))
            if (covers(a.partsAt(r, g.box), g.box, g.around, placed) == 0)
                out.append({w, r});
    }
    return out;
}

PosterLayer::Choice PosterLayer::choose(const Group &g, const QList<QRectF> &placed) const
{
    const bool attached = m_view->getOptionBool(option::PosterObjAssign);
    // The least hidden place of that way, nearest first; attached posters try the top right
    // corner first.
    auto best = [&](const Arrangement &a, int &covered) {
        QList<QRectF> places = placesAround(g.box, a.size, reach());
        if (attached)
            places.prepend(placeBeside(g.box, a.size));
        QRectF chosen;
        covered = -1;
        for (const QRectF &r : std::as_const(places)) {
            const int c = covers(a.partsAt(r, g.box), g.box, g.around, placed);
            if (covered < 0 || c < covered) {
                chosen = r;
                covered = c;
                if (c == 0)
                    break;
            }
        }
        return chosen;
    };
    // The pictures in whichever arrangement finds a free place nearest the element, else the
    // short forms so, else one mark for them all; only when none is free beside the element,
    // the least hidden place, the smaller form rather than the larger.
    Choice choice;
    double chosenGap = 0;
    bool any = false;
    for (const Arrangement &a : g.ways) {
        if (any && choice.covered == 0 && a.form != choice.arrangement.form)
            break;
        int covered = 0;
        const QRectF r = best(a, covered);
        const double gap = gapBetween(r, g.box);
        const bool better =
            !any || covered < choice.covered ||
            (covered == choice.covered && (covered == 0 ? gap < chosenGap : a.form > choice.arrangement.form));
        if (better) {
            choice = Choice{a, r, covered};
            chosenGap = gap;
            any = true;
        }
    }
    return choice;
}

QRectF PosterLayer::keepInView(const QRectF &box, QRectF where) const
{
    // Inside the view whenever the element is in sight: a poster at the edge of the picture is
    // not cut off.
    const QRectF visible(m_view->rect());
    if (box.intersects(visible) && where.width() <= visible.width() && where.height() <= visible.height()) {
        where.moveLeft(std::clamp(where.left(), visible.left(), visible.right() - where.width()));
        where.moveTop(std::clamp(where.top(), visible.top(), visible.bottom() - where.height()));
    }
    return where;
}

void PosterLayer::paint(QPainter &p) const
{
    for (const Drawn &d : layout()) {
        if (d.shortForm)
            drawShort(p, d.rect, d.poster.kind,
                      d.compact ? QString::number(d.folded.size())
                                : PosterLayer::foldedCaption(d.poster.kind, d.folded.size()));
        else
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
        p.setFont(helpFont(m_view->font()));
        const QRectF r = helpLine();
        p.fillRect(r, QColor(255, 240, 200, 230));
        p.setPen(QColor(120, 60, 0));
        p.drawText(r, Qt::AlignCenter, helpText());
    }
}

QRectF PosterLayer::helpLine() const
{
    layout();
    return m_placed.help.first;
}

QString PosterLayer::helpText() const
{
    layout();
    return m_placed.help.second;
}

std::pair<QRectF, QString> PosterLayer::placeHelp(const QList<Drawn> &drawn) const
{
    const QRectF shown(m_view->rect());
    const QTransform toWidget = m_view->rootToWidget();
    const auto hidden = [&](const QRectF &r) {
        int n = 0;
        for (const Bound &b : std::as_const(m_bound))
            n += toWidget.mapRect(b.box).intersects(r) ? kDeviceWeight : 0;
        for (const QList<QRectF> *kept : {&m_labels, &m_lines, &m_shapes})
            for (const QRectF &k : *kept)
                n += toWidget.mapRect(k).intersects(r) ? kLabelWeight : 0;
        for (const Drawn &d : drawn)
            n += d.rect.intersects(r) ? kDeviceWeight : 0;
        return n;
    };
    constexpr double margin = 8;
    const QFontMetricsF m(helpFont(m_view->font()));
    std::pair<QRectF, QString> best;
    int least = -1;
    // The scheme's title stands at its top, often left or centred: the line slides along the top
    // from the left corner, then along the foot, to the first place that hides nothing; where
    // none is left, the shorter lines are tried so; else the place that hides least.
    for (const QString &text : kHelpTexts) {
        const QSizeF size(m.horizontalAdvance(text) + 12, m.height() + 6);
        const double right = std::max(margin, shown.width() - margin - size.width());
        for (const double top : {margin, shown.height() - margin - size.height()})
            for (double left = margin;; left = std::min(right, left + size.height())) {
                const QRectF r(QPointF(left, std::max(margin, top)), size);
                const int n = hidden(r);
                if (least < 0 || n < least) {
                    best = {r, text};
                    least = n;
                    if (n == 0)
                        return best;
                }
                if (left >= right)
                    break;
            }
    }
    return best;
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
        if (!d.folded.isEmpty()) {
            QStringList lines{QStringLiteral("Плакаты элемента \"%1\": %2").arg(d.item).arg(d.folded.size())};
            for (const Poster &p : d.folded)
                lines << posterHint(p);
            return lines.join(QStringLiteral("\n"));
        }
        return posterHint(d.poster) + QStringLiteral("\nЭлемент: ") + d.item;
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
