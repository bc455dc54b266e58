// Where the "?" of unknown posters and the posters go on the demo's own main scheme, in
// process as Work mode shows it: no mark or poster covers another device's box, any label of
// the scheme or another mark, the "?" is about a label's height and sits by its device, and a
// click on a device's own box reaches that device whatever hangs around it.

#include "WorkModeFixture.h"

#include "components/svgpanel/zovSvg.h"
#include "platform/svgengine/PosterBook.h"
#include "platform/svgengine/PosterLayer.h"
#include "platform/svgengine/SvgDocument.h"
#include "platform/svgengine/SvgEngine.h"
#include "platform/svgengine/SvgView.h"
#include "platform/testing/TestEnv.h"

#include <QFile>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using svgengine::PosterLayer;
using svgengine::posters::Poster;
using svgengine::posters::writeItem;

namespace {

const QString kProgId = QStringLiteral("Test.PosterPlacement.1");

class PosterPlacement : public WorkModeOnSimulator {
protected:
    void SetUp() override
    {
        dir = copyDemoOnServer(kProgId);
        ASSERT_FALSE(dir.isEmpty());
        startWorkMode(dir, kProgId, dir + QStringLiteral("/opc-space.xml"),
                      [](QDialog *) { return int(QDialog::Rejected); });
        if (HasFatalFailure())
            return;
        for (TFormSvg *w : host->loadedWindows())
            if (auto *p = w->findChild<TzovSvgPanel *>(); p && !view)
                view = p->HandleSvgWidget();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->svgFileName().endsWith(QStringLiteral("Main.svg"))) << view->svgFileName().toStdString();
        pump(3);
        QFile list(dir + QStringLiteral("/Posters.txt"));
        ASSERT_TRUE(list.open(QIODevice::ReadOnly));
        for (const QString &line : QString::fromUtf8(list.readAll()).split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty() && !line.startsWith(QLatin1Char('#')))
                items << line.trimmed();
        ASSERT_FALSE(items.isEmpty());
    }

    QString itemOf(const QString &id) const
    {
        return svgengine::SvgEngine::instance().host().posterElementItem(view, id);
    }
    QString elementOf(const QString &item) const
    {
        return svgengine::SvgEngine::instance().host().posterElementId(view, item);
    }
    QRectF boxOf(const QString &id) const
    {
        const pugi::xml_node n = view->document().findById(id);
        return n ? view->rootToWidget().mapRect(view->document().boundingBox(n)) : QRectF();
    }
    void setPosters(const QString &item, const QString &value, quint16 quality = 0xC0)
    {
        ASSERT_EQ(device->setValue(item + QStringLiteral("\\Плакаты"), classlib::Variant::fromString(value), quality),
                  opcda::S_OK)
            << item.toStdString();
    }
    void reread()
    {
        pump(2);
        view->checkPosters();
    }

    // Everything the scheme shows that a mark must leave in sight: every element bound to an
    // item (named with it), every label, the buses, and the drawn shapes no item is bound to:
    // the transformers' windings, T1's fan, the lines' ends and the measurement panels.
    struct Thing {
        QString name;
        QString item;
        QRectF box;
        QString id;
        bool label = false;
    };
    QList<Thing> thingsInSight() const
    {
        QSet<QString> shapes = {QStringLiteral("T1_symbol"), QStringLiteral("T2_symbol"),
                                QStringLiteral("T1_fan_housing")};
        for (const char *bay : {"L1", "L2", "F1", "F2", "F3", "F4", "F5", "F6"})
            shapes << QLatin1String(bay) + QStringLiteral("_panel") << QLatin1String(bay) + QStringLiteral("_end");
        shapes << QStringLiteral("T1_panel") << QStringLiteral("T2_panel");
        QList<Thing> out;
        const svgengine::SvgDocument &doc = view->document();
        for (int i = 1; i < doc.elementCount(); ++i) {
            const pugi::xml_node e = doc.elementAt(i);
            if (svgengine::SvgDocument::isNonRendered(e) || !doc.isDisplayed(e))
                continue;
            const QString id = QString::fromUtf8(e.attribute("id").value());
            const bool label = svgengine::SvgDocument::isNamed(e, "text");
            const QString item = id.isEmpty() ? QString() : itemOf(id);
            const bool bus =
                id == QStringLiteral("B110") || id == QStringLiteral("B10_1") || id == QStringLiteral("B10_2");
            const bool shape = shapes.contains(id);
            if (!label && !bus && !shape && item.isEmpty())
                continue;
            QRectF box = view->rootToWidget().mapRect(doc.boundingBox(e));
            if (bus) {
                // As thick as drawn: its box allows for miter joins.
                const double drawn = svgengine::parseLength(svgengine::SvgDocument::computedStyle(e, "stroke-width")) *
                                     view->rootToWidget().m22();
                const double in = (box.height() - drawn) / 2;
                box.adjust(in, in, -in, -in);
            }
            if (box.isEmpty())
                continue;
            QString name = id;
            if (label)
                name = QStringLiteral("label \"%1\"").arg(QString::fromUtf8(e.child_value()).trimmed());
            if (label && name == QStringLiteral("label \"\""))
                name = QStringLiteral("label ") + id;
            if (bus)
                name = QStringLiteral("bus ") + id;
            if (shape)
                name = QStringLiteral("shape ") + id;
            // A label hides nothing for its own item only when it is no label at all.
            out.append(Thing{name, label || bus || shape ? QString() : item, box, id, label});
        }
        return out;
    }

    // No mark covers a device of another item, a label, another mark, or lies out of sight.
    void expectNothingCovered(const QList<PosterLayer::Drawn> &drawn)
    {
        const QList<Thing> things = thingsInSight();
        const QRectF shown(view->rect());
        for (qsizetype i = 0; i < drawn.size(); ++i) {
            const PosterLayer::Drawn &d = drawn[i];
            const QString what = d.item + (d.unknown ? QStringLiteral(" ?") : QStringLiteral(" ") + d.poster.kind);
            EXPECT_TRUE(shown.contains(d.rect)) << what.toStdString();
            for (const Thing &t : things)
                if (t.item.compare(d.item, Qt::CaseInsensitive) != 0) {
                    EXPECT_FALSE(d.rect.intersects(t.box)) << what.toStdString() << " covers " << t.name.toStdString()
                                                           << " (" << t.item.toStdString() << ")";
                }
            // Beside its own device: no other device that takes posters is nearer to the
            // element's marks (a column of posters is read as one).
            QRectF group;
            for (const PosterLayer::Drawn &e : drawn)
                if (e.item == d.item)
                    group |= e.rect;
            const auto gap = [](const QRectF &a, const QRectF &b) {
                const double dx = std::max({0.0, a.left() - b.right(), b.left() - a.right()});
                const double dy = std::max({0.0, a.top() - b.bottom(), b.top() - a.bottom()});
                return std::hypot(dx, dy);
            };
            const double own = gap(group, boxOf(elementOf(d.item)));
            for (const QString &other : std::as_const(items)) {
                const QString id = elementOf(other);
                if (other != d.item && !id.isEmpty()) {
                    EXPECT_LE(own, gap(group, boxOf(id)))
                        << what.toStdString() << " is nearer to " << other.toStdString();
                }
            }
            for (qsizetype j = i + 1; j < drawn.size(); ++j) {
                EXPECT_FALSE(d.rect.intersects(drawn[j].rect))
                    << what.toStdString() << " over " << drawn[j].item.toStdString();
            }
        }
    }

    // A click on the centre of a device's own box reaches that device.
    void expectClicksReachTheDevices()
    {
        for (const QString &item : std::as_const(items)) {
            const QString id = elementOf(item);
            if (id.isEmpty())
                continue;
            const QRectF box = boxOf(id);
            const QStringList hit = view->hitTest(box.center());
            ASSERT_FALSE(hit.isEmpty()) << item.toStdString();
            EXPECT_EQ(itemOf(hit.first()), item) << item.toStdString();
            for (const PosterLayer::Drawn &d : view->posterLayer().layout()) {
                EXPECT_FALSE(d.rect.contains(box.center())) << item.toStdString() << " under " << d.item.toStdString();
            }
        }
    }

    // Two devices' groups stand apart, further than the parts of one group, and none stands by a
    // caption that is not its device's own: else the eye joins them and reads the one as the
    // other's. Another device's caption never; a bus's, a panel's or a value's only where the
    // scheme is drawn so small that its device has no other place free (texts false).
    void expectGroupsApart(const QList<PosterLayer::Drawn> &drawn, bool texts)
    {
        const double apart = PosterLayer::groupGap();
        QList<Thing> labels = thingsInSight();
        labels.removeIf([](const Thing &t) { return !t.label; });
        QSet<QString> devicesLabels;
        for (const QString &item : std::as_const(items))
            devicesLabels << elementOf(item) + QStringLiteral("_label");
        const auto gap = [](const QRectF &a, const QRectF &b) {
            const double dx = std::max({0.0, a.left() - b.right(), b.left() - a.right()});
            const double dy = std::max({0.0, a.top() - b.bottom(), b.top() - a.bottom()});
            return std::hypot(dx, dy);
        };
        for (qsizetype i = 0; i < drawn.size(); ++i) {
            const PosterLayer::Drawn &d = drawn[i];
            for (qsizetype j = i + 1; j < drawn.size(); ++j) {
                if (drawn[j].item != d.item) {
                    EXPECT_GE(gap(d.rect, drawn[j].rect), apart)
                        << d.item.toStdString() << "'s group beside " << drawn[j].item.toStdString() << "'s";
                }
            }
            // Another device's caption, a bus's ("2 СШ 10 кВ" beside Ф-6's QS), a panel's ("Ф-4"),
            // a measurement's ("РПН").
            const QString ownLabel = elementOf(d.item) + QStringLiteral("_label");
            for (const Thing &t : std::as_const(labels))
                if (t.id != ownLabel && (texts || devicesLabels.contains(t.id))) {
                    EXPECT_GE(gap(d.rect, t.box), apart)
                        << d.item.toStdString() << "'s group " << PosterLayer::shortCaption(d.poster.kind).toStdString()
                        << " by " << t.name.toStdString();
                }
        }
    }

    // Poster mode's line of help hides no label (the scheme's title among them), device, drawn
    // shape or poster, and stays in the window.
    void expectHelpLineHidesNothing(const QList<PosterLayer::Drawn> &drawn)
    {
        const QRectF help = view->posterLayer().helpLine();
        EXPECT_TRUE(QRectF(view->rect()).contains(help));
        for (const Thing &t : thingsInSight()) {
            EXPECT_FALSE(help.intersects(t.box)) << "the help line covers " << t.name.toStdString();
        }
        for (const PosterLayer::Drawn &d : drawn) {
            EXPECT_FALSE(help.intersects(d.rect)) << "the help line covers " << d.item.toStdString() << "'s poster";
        }
    }

    // Every device a view draws: the element of each item it shows but a label, and each group
    // of drawn shapes no item is bound to (a current transformer, a fan), but the layers.
    struct Device {
        QString name;
        QRectF box;
    };
    static QList<Device> devicesDrawn(svgengine::SvgView *on)
    {
        const svgengine::HostCallbacks &h = svgengine::SvgEngine::instance().host();
        const svgengine::SvgDocument &doc = on->document();
        QList<Device> out;
        for (const QString &item : h.posterElementItems(on)) {
            const QString id = h.posterElementId(on, item);
            const pugi::xml_node e = id.isEmpty() ? pugi::xml_node() : doc.findById(id);
            if (e && !svgengine::SvgDocument::isNamed(e, "text") && doc.isDisplayed(e))
                out.append({item, on->rootToWidget().mapRect(doc.boundingBox(e))});
        }
        for (int i = 1; i < doc.elementCount(); ++i) {
            const pugi::xml_node e = doc.elementAt(i);
            const QString id = QString::fromUtf8(e.attribute("id").value());
            if (!svgengine::SvgDocument::isNamed(e, "g") || id.isEmpty() || e.attribute("inkscape:groupmode") ||
                !h.posterElementItem(on, id).isEmpty() ||
                e.find_node([](pugi::xml_node n) { return svgengine::SvgDocument::isNamed(n, "text"); }))
                continue;
            out.append({id, on->rootToWidget().mapRect(doc.boundingBox(e))});
        }
        return out;
    }
    static double gapOf(const QRectF &a, const QRectF &b)
    {
        const double dx = std::max({0.0, a.left() - b.right(), b.left() - a.right()});
        const double dy = std::max({0.0, a.top() - b.bottom(), b.top() - a.bottom()});
        return std::hypot(dx, dy);
    }
    // Each poster and mark, not only its group, stands nearer to its own device than to any
    // other the view draws (those that take no posters too), and none stands in line with
    // another device's group, a column's or a row's continuation less than two group gaps further
    // off than its own device.
    static void expectEachReadsAsItsOwn(svgengine::SvgView *on, const QList<PosterLayer::Drawn> &drawn)
    {
        const svgengine::HostCallbacks &h = svgengine::SvgEngine::instance().host();
        const QList<Device> devices = devicesDrawn(on);
        ASSERT_GE(devices.size(), 4);
        for (const PosterLayer::Drawn &d : drawn) {
            const QString what = d.item + QStringLiteral(" ") + PosterLayer::shortCaption(d.poster.kind) +
                                 QStringLiteral(" at %1,%2 %3x%4")
                                     .arg(d.rect.x())
                                     .arg(d.rect.y())
                                     .arg(d.rect.width())
                                     .arg(d.rect.height());
            const pugi::xml_node e = on->document().findById(h.posterElementId(on, d.item));
            ASSERT_TRUE(e) << d.item.toStdString();
            const QRectF own = on->rootToWidget().mapRect(on->document().boundingBox(e));
            const double ownGap = gapOf(d.rect, own);
            for (const Device &other : devices)
                if (other.name != d.item && !other.box.contains(own)) {
                    EXPECT_LT(ownGap, gapOf(d.rect, other.box))
                        << what.toStdString() << " is nearer to " << other.name.toStdString() << " (" << ownGap
                        << " px from its own, " << gapOf(d.rect, other.box) << " px from that)";
                }
            // Two group gaps further off than its own device.
            const double line = 2 * PosterLayer::groupGap() + ownGap;
            for (const PosterLayer::Drawn &n : drawn) {
                if (n.item == d.item)
                    continue;
                const double across = std::min(d.rect.right(), n.rect.right()) - std::max(d.rect.left(), n.rect.left());
                const double along = std::min(d.rect.bottom(), n.rect.bottom()) - std::max(d.rect.top(), n.rect.top());
                EXPECT_FALSE((across > 0 && -along < line) || (along > 0 && -across < line))
                    << what.toStdString() << " in line with " << n.item.toStdString() << "'s "
                    << PosterLayer::shortCaption(n.poster.kind).toStdString() << " at " << n.rect.x() << ","
                    << n.rect.y();
            }
        }
    }
    static Poster posterOf(const QString &kind, const QString &element, int minute)
    {
        Poster p;
        p.kind = kind;
        p.comment = QStringLiteral("бригада %1").arg(minute + 1);
        p.user = QStringLiteral("operator");
        p.placed = QDateTime(QDate(2026, 12, 15), QTime(10, minute), Qt::UTC);
        p.element = element;
        return p;
    }

    QString dir;
    svgengine::SvgView *view = nullptr;
    QStringList items;
};

} // namespace

// The server lost every element's posters (and so it is during every loss of the connection):
// a small "?" by each device, over nothing.
TEST_F(PosterPlacement, TheUnknownMarksOfEveryDeviceOfTheMainSchemeHideNothing)
{
    for (const QSize size : {QSize(1900, 960), QSize(1600, 860), QSize(1280, 700)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        view->resize(size);
        for (const QString &item : std::as_const(items))
            setPosters(item, QString(), 0);
        reread();
        const QList<PosterLayer::Drawn> drawn = view->posterLayer().layout();
        int shownItems = 0;
        for (const QString &item : std::as_const(items))
            shownItems += elementOf(item).isEmpty() ? 0 : 1;
        ASSERT_GE(shownItems, 20);
        ASSERT_EQ(drawn.size(), shownItems);
        // About the height of the scheme's labels ("Q1" is one), and by its own device.
        const double label = boxOf(elementOf(QStringLiteral("Северная\\Q1")) + QStringLiteral("_label")).height();
        for (const PosterLayer::Drawn &d : drawn) {
            EXPECT_TRUE(d.unknown);
            EXPECT_LE(d.rect.height(), 1.6 * label) << d.item.toStdString();
            const QRectF own = boxOf(elementOf(d.item));
            const double reach = 3 * d.rect.height();
            EXPECT_TRUE(own.adjusted(-reach, -reach, reach, reach).intersects(d.rect)) << d.item.toStdString();
        }
        expectNothingCovered(drawn);
        expectClicksReachTheDevices();
    }
}

// Posters hung by a click on the centre of neighbouring devices, as the operator hangs them:
// each goes where it hides nothing, or shrinks to its kind's short form; a note hung over a
// blocking poster leaves the blocking one whole.
TEST_F(PosterPlacement, PostersOnNeighbouringDevicesHideNoDeviceAndNoLabel)
{
    view->resize(1900, 960);
    for (const QString &item : std::as_const(items))
        setPosters(item, writeItem({}));
    const QStringList hung = {QStringLiteral("Северная\\Q1"), QStringLiteral("Северная\\Q2"),
                              QStringLiteral("Северная\\F2\\Q"), QStringLiteral("Северная\\F3\\Q"),
                              QStringLiteral("Северная\\Q5")};
    reread();
    for (const QString &item : hung) {
        Poster p;
        p.kind = QStringLiteral("no-switch-people");
        p.comment = QStringLiteral("бригада");
        p.user = QStringLiteral("operator");
        p.placed = QDateTime(QDate(2026, 12, 15), QTime(10, 0), Qt::UTC);
        p.element = elementOf(item);
        ASSERT_FALSE(p.element.isEmpty()) << item.toStdString();
        p.at = view->rootToWidget().inverted().map(boxOf(p.element).center());
        QList<Poster> list{p};
        if (item == hung.first()) {
            Poster note = p;
            note.kind = QStringLiteral("note");
            note.comment = QStringLiteral("заметка поверх");
            list.append(note);
        }
        setPosters(item, writeItem(list));
    }
    reread();
    const QList<PosterLayer::Drawn> drawn = view->posterLayer().layout();
    ASSERT_EQ(drawn.size(), hung.size() + 1);
    // Every poster, the note and the blocking one under it included, over nothing.
    expectNothingCovered(drawn);
    expectClicksReachTheDevices();
}

// Several posters on one element, on Q1, Q3 and Q5 at once, and on two neighbouring devices:
// the group goes where it hides no other device and no label, in a column, several columns or
// a row, as pictures or as short forms; each blocking poster drawn whole.
TEST_F(PosterPlacement, SeveralPostersOnOneElementHideNoDeviceAndNoLabel)
{
    struct Case {
        const char *name;
        QStringList hung;
        int count;
    };
    const QStringList trio = {QStringLiteral("Северная\\Q1"), QStringLiteral("Северная\\Q3"),
                              QStringLiteral("Северная\\Q5")};
    const QList<Case> cases = {
        {"four on Q1, Q3 and Q5", trio, 4},
        {"five on Q1, Q3 and Q5", trio, 5},
        {"six on Q1, Q3 and Q5", trio, 6},
        {"four on Q1 and QS1", {QStringLiteral("Северная\\QS1"), QStringLiteral("Северная\\Q1")}, 4},
        {"four on the breakers of Ф-2 and Ф-3",
         {QStringLiteral("Северная\\F2\\Q"), QStringLiteral("Северная\\F3\\Q")},
         4},
    };
    // Notes hung first and between: the blocking kinds must still come first and stay whole.
    const QStringList kinds = {QStringLiteral("note"), QStringLiteral("no-switch-people"), QStringLiteral("grounded"),
                               QStringLiteral("note"), QStringLiteral("test-danger"),      QStringLiteral("work-here")};
    for (const QSize size : {QSize(1900, 960), QSize(1600, 860)}) {
        view->resize(size);
        for (const Case &c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 at %2x%3")
                             .arg(QLatin1String(c.name))
                             .arg(size.width())
                             .arg(size.height())
                             .toStdString());
            for (const QString &item : std::as_const(items))
                setPosters(item, writeItem({}));
            for (const QString &item : c.hung) {
                QList<Poster> list;
                for (int i = 0; i < c.count; ++i) {
                    Poster p;
                    p.kind = kinds[i];
                    p.comment = QStringLiteral("бригада %1").arg(i + 1);
                    p.user = QStringLiteral("operator");
                    p.placed = QDateTime(QDate(2026, 12, 15), QTime(10, i), Qt::UTC);
                    p.element = elementOf(item);
                    ASSERT_FALSE(p.element.isEmpty()) << item.toStdString();
                    p.at = view->rootToWidget().inverted().map(boxOf(p.element).center());
                    list.append(p);
                }
                setPosters(item, writeItem(list));
            }
            reread();
            const QList<PosterLayer::Drawn> drawn = view->posterLayer().layout();
            // A mark folded for posters with no room one by one stands for all of them.
            qsizetype shown = 0;
            for (const PosterLayer::Drawn &d : drawn)
                shown += d.folded.isEmpty() ? 1 : d.folded.size();
            ASSERT_EQ(shown, c.hung.size() * c.count);
            expectNothingCovered(drawn);
            expectClicksReachTheDevices();
            // The blocking kinds lead each element's group: read first, nearest to it.
            for (const QString &item : c.hung) {
                bool note = false;
                for (const PosterLayer::Drawn &d : drawn) {
                    if (d.item != item)
                        continue;
                    const bool blocks = d.poster.block() != svgengine::posters::Block::None;
                    EXPECT_FALSE(blocks && note) << item.toStdString() << ": " << d.poster.kind.toStdString()
                                                 << " after a poster that blocks nothing";
                    note = note || !blocks;
                }
            }
        }
    }
}

// A workstation started while the server was out of reach laid its posters out while the
// labels were empty or hidden; their filling, or showing, when the server comes back is a
// change the layout follows: the posters then leave every label in sight. Only a change of
// what the layout keeps clear of makes it again: a colour or the same caption written again
// does not.
TEST_F(PosterPlacement, PostersLeaveLabelsInSightThatWereFilledOrShownAfterTheyWerePlaced)
{
    view->resize(1900, 960);
    QList<std::pair<QString, QString>> labels;
    const svgengine::SvgDocument &doc = view->document();
    for (int i = 1; i < doc.elementCount(); ++i) {
        const pugi::xml_node e = doc.elementAt(i);
        const QString id = QString::fromUtf8(e.attribute("id").value());
        if (!svgengine::SvgDocument::isNamed(e, "text") || id.isEmpty())
            continue;
        bool ok = false;
        const QString text = view->getSvgProperty(svgengine::PropertyKind::TextCaption, id, &ok);
        if (ok && !text.trimmed().isEmpty())
            labels.append({id, text});
    }
    ASSERT_GE(labels.size(), 20);
    const QStringList hung = {QStringLiteral("Северная\\Q1"), QStringLiteral("Северная\\Q2"),
                              QStringLiteral("Северная\\Q7"), QStringLiteral("Северная\\F1\\Q")};
    struct Case {
        const char *name;
        svgengine::PropertyKind kind;
        QString gone; // the labels while the server is out of reach
    };
    const QList<Case> cases = {{"captions empty", svgengine::PropertyKind::TextCaption, QString()},
                               {"labels hidden", svgengine::PropertyKind::Visible, QStringLiteral("0")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &item : std::as_const(items))
            setPosters(item, writeItem({}));
        reread();
        for (const QString &item : hung) {
            Poster p;
            p.kind = QStringLiteral("no-switch-people");
            p.comment = QStringLiteral("бригада");
            p.user = QStringLiteral("operator");
            p.placed = QDateTime(QDate(2026, 12, 15), QTime(10, 0), Qt::UTC);
            p.element = elementOf(item);
            ASSERT_FALSE(p.element.isEmpty()) << item.toStdString();
            setPosters(item, writeItem({p}));
        }
        pump(2);
        for (const auto &[id, text] : std::as_const(labels))
            ASSERT_TRUE(view->setSvgProperty(c.kind, id, c.gone, false)) << id.toStdString();
        view->checkPosters();
        ASSERT_EQ(view->posterLayer().layout().size(), hung.size());
        const int placements = view->posterLayer().placements();
        // The server is back: the bindings fill the labels in.
        for (const auto &[id, text] : std::as_const(labels))
            ASSERT_TRUE(view->setSvgProperty(
                c.kind, id, c.kind == svgengine::PropertyKind::Visible ? QStringLiteral("1") : text, false));
        const QList<PosterLayer::Drawn> drawn = view->posterLayer().layout();
        EXPECT_EQ(view->posterLayer().placements(), placements + 1);
        expectNothingCovered(drawn);
        expectClicksReachTheDevices();
        // One label written reads that label and what holds it, not the whole scheme.
        const int read = view->posterLayer().elementsRead();
        ASSERT_TRUE(view->setSvgProperty(svgengine::PropertyKind::TextCaption, labels.first().first,
                                         labels.first().second, false));
        view->posterLayer().layout();
        EXPECT_LE(view->posterLayer().elementsRead() - read, 8) << "of " << doc.elementCount();
        // Nothing the layout keeps clear of changes: the same layout.
        for (const auto &[id, text] : std::as_const(labels))
            ASSERT_TRUE(view->setSvgProperty(svgengine::PropertyKind::TextCaption, id, text, false));
        for (const auto &[id, text] : std::as_const(labels))
            ASSERT_TRUE(view->setSvgProperty(svgengine::PropertyKind::BrushColor, id, QStringLiteral("255"), false));
        EXPECT_EQ(view->posterLayer().layout().size(), hung.size());
        EXPECT_EQ(view->posterLayer().placements(), placements + 1);
    }
}

// Every device of the main scheme carries posters, at the window sizes the control form allows
// (the restored small window included): each group stands beside its own device, nearer to it
// than to any other device that takes posters, apart from other devices' groups and captions
// and, but in the restored small window, from every label not its own (a bus's, a panel's), and hides no device, label,
// bus or drawn shape. Where its posters do not fit one by one, they fold into one mark of the most restrictive kind
// with how many more, the whole list in its hint. Poster mode's line of help leaves the scheme's title and the posters
// in sight.
TEST_F(PosterPlacement, EveryDevicesPostersReadAsItsOwnAtEveryWindowSize)
{
    const QStringList kinds = {QStringLiteral("note"),          QStringLiteral("no-switch-line"),
                               QStringLiteral("grounded"),      QStringLiteral("work-here"),
                               QStringLiteral("test-danger"),   QStringLiteral("no-switch-people"),
                               QStringLiteral("no-open-people")};
    struct Case {
        const char *name;
        std::function<int(qsizetype)> count; // posters on the n-th device
    };
    const QList<Case> cases = {{"one on each", [](qsizetype) { return 1; }},
                               {"one to seven", [](qsizetype n) { return int(n % 7) + 1; }},
                               {"seven on each", [](qsizetype) { return 7; }}};
    QWidget *window = view->window();
    view->activatePostersMode(true);
    ASSERT_TRUE(view->postersMode());
    for (const QSize size : {QSize(1920, 1080), QSize(1300, 850), QSize(829, 463)}) {
        window->resize(size);
        pump(1);
        for (const Case &c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 at %2x%3 (scheme %4x%5)")
                             .arg(QLatin1String(c.name))
                             .arg(size.width())
                             .arg(size.height())
                             .arg(view->width())
                             .arg(view->height())
                             .toStdString());
            qsizetype total = 0;
            for (qsizetype n = 0; n < items.size(); ++n) {
                const QString id = elementOf(items[n]);
                QList<Poster> list;
                for (int i = 0; i < c.count(n) && !id.isEmpty(); ++i) {
                    Poster p;
                    p.kind = kinds[(n + i) % kinds.size()];
                    p.comment = QStringLiteral("бригада %1").arg(i + 1);
                    p.user = QStringLiteral("operator");
                    p.placed = QDateTime(QDate(2026, 12, 15), QTime(10, i), Qt::UTC);
                    p.element = id;
                    list.append(p);
                }
                total += list.size();
                setPosters(items[n], writeItem(list));
            }
            reread();
            const QList<PosterLayer::Drawn> drawn = view->posterLayer().layout();
            qsizetype shown = 0;
            for (const PosterLayer::Drawn &d : drawn) {
                shown += d.folded.isEmpty() ? 1 : d.folded.size();
                if (d.folded.isEmpty())
                    continue;
                // The mark reads as the most restrictive of its posters, and its hint lists them all.
                const QString hint = view->posterLayer().hintAt(d.rect.center());
                for (const Poster &p : d.folded) {
                    EXPECT_TRUE(hint.contains(p.comment)) << d.item.toStdString();
                    EXPECT_GE(int(d.poster.block() == svgengine::posters::Block::AnyWrite),
                              int(p.block() == svgengine::posters::Block::AnyWrite));
                }
            }
            EXPECT_EQ(shown, total);
            // Each part of a group close by its device: a group runs no further than a picture's
            // width past its device's neighbourhood, where free room is another device's.
            const double reach = view->posterLayer().posterSize().width() + 3 * 14;
            for (const PosterLayer::Drawn &d : drawn) {
                const QRectF own = boxOf(elementOf(d.item));
                const double dx = std::max({0.0, own.left() - d.rect.right(), d.rect.left() - own.right()});
                const double dy = std::max({0.0, own.top() - d.rect.bottom(), d.rect.top() - own.bottom()});
                EXPECT_LE(std::hypot(dx, dy), reach) << d.item.toStdString();
            }
            expectNothingCovered(drawn);
            expectGroupsApart(drawn, size.width() >= 1300);
            expectHelpLineHidesNothing(drawn);
            // Shortened only where the whole line finds no free place: the small window.
            EXPECT_TRUE(view->posterLayer().helpText().startsWith(QStringLiteral("Режим плакатов")));
            if (size.width() >= 1300) {
                EXPECT_TRUE(view->posterLayer().helpText().contains(QStringLiteral("Esc — выход")));
            }
            expectClicksReachTheDevices();
        }
    }
}

// "Не открывать! Работают люди" on every device, and more on seven of them (37 posters on 21
// devices): Ф-3's "ЗАЗЕМЛ." stood under Q7's column with its left edge, a line below it, nearer
// to Q7 than to Ф-3's breaker; at 1300x850 Ф-3 QS's "НЕ ОТКР." stood in Q5's row 30 px on from
// its "НЕ ОТКР. +6" and read as its end. Each poster and mark reads as its own device's: nearer
// to it than to any device drawn, and in line with no other device's group.
TEST_F(PosterPlacement, EachPosterOfACrowdedSchemeReadsAsItsOwnDevicesAtEveryWindowSize)
{
    const QString open = QStringLiteral("no-open-people");
    const QHash<QString, QStringList> more = {
        {QStringLiteral("Северная\\Q5"),
         {QStringLiteral("no-switch-people"), QStringLiteral("no-switch-line"), QStringLiteral("grounded"),
          QStringLiteral("work-here"), QStringLiteral("test-danger"), QStringLiteral("note")}},
        {QStringLiteral("Северная\\Q3"),
         {QStringLiteral("grounded"), QStringLiteral("work-here"), QStringLiteral("note")}},
        {QStringLiteral("Северная\\Q7"), {QStringLiteral("grounded"), QStringLiteral("work-here")}},
        {QStringLiteral("Северная\\F3\\Q"), {QStringLiteral("grounded"), QStringLiteral("note")}},
        {QStringLiteral("Северная\\F4\\Q"), {QStringLiteral("note")}},
        {QStringLiteral("Северная\\F1\\QS"), {QStringLiteral("no-switch-line")}},
        {QStringLiteral("Северная\\F2\\Q"), {QStringLiteral("test-danger")}},
    };
    qsizetype total = 0;
    for (const QString &item : std::as_const(items)) {
        const QString id = elementOf(item);
        QList<Poster> list;
        if (!id.isEmpty()) {
            list.append(posterOf(open, id, 0));
            for (const QString &kind : more.value(item))
                list.append(posterOf(kind, id, int(list.size())));
        }
        total += list.size();
        setPosters(item, writeItem(list));
    }
    ASSERT_EQ(total, 37);
    QWidget *window = view->window();
    for (const QSize size : {QSize(1920, 1080), QSize(1300, 850), QSize(829, 463)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        window->resize(size);
        pump(1);
        reread();
        const QList<PosterLayer::Drawn> drawn = view->posterLayer().layout();
        qsizetype shown = 0;
        for (const PosterLayer::Drawn &d : drawn)
            shown += d.folded.isEmpty() ? 1 : d.folded.size();
        EXPECT_EQ(shown, total);
        expectEachReadsAsItsOwn(view, drawn);
        expectNothingCovered(drawn);
        expectGroupsApart(drawn, size.width() >= 1300);
        expectClicksReachTheDevices();
    }
}

// In the feeder window the earthing switch's three posters stood beside the current
// transformer, at its height and by its circle: a device that takes no posters and no item is
// bound to is still another device the posters must not read as.
TEST_F(PosterPlacement, PostersInTheFeederWindowReadAsTheirOwnDevicesNotTheTransformers)
{
    svgengine::SvgView *feeder = nullptr;
    for (TFormSvg *w : host->loadedWindows())
        if (w->name() == QStringLiteral("Feeder1"))
            if (auto *p = w->findChild<TzovSvgPanel *>())
                feeder = p->HandleSvgWidget();
    ASSERT_NE(feeder, nullptr);
    const svgengine::HostCallbacks &h = svgengine::SvgEngine::instance().host();
    const QString open = QStringLiteral("no-open-people");
    const QHash<QString, QStringList> hung = {
        {QStringLiteral("Северная\\F1\\QS"), {open, QStringLiteral("no-switch-line")}},
        {QStringLiteral("Северная\\F1\\Q"), {open}},
        {QStringLiteral("Северная\\F1\\QSG"), {open, QStringLiteral("grounded"), QStringLiteral("note")}},
        {QStringLiteral("Северная\\F1\\QSL"), {open}},
    };
    for (const QString &item : std::as_const(items)) {
        QList<Poster> list;
        for (const QString &kind : hung.value(item))
            list.append(posterOf(kind, h.posterElementId(feeder, item), int(list.size())));
        setPosters(item, writeItem(list));
    }
    for (const QSize size : {feeder->size(), QSize(1600, 900), QSize(1000, 600)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        feeder->resize(size);
        pump(2);
        feeder->checkPosters();
        const QList<PosterLayer::Drawn> drawn = feeder->posterLayer().layout();
        qsizetype shown = 0;
        for (const PosterLayer::Drawn &d : drawn)
            shown += d.folded.isEmpty() ? 1 : d.folded.size();
        EXPECT_EQ(shown, 7);
        expectEachReadsAsItsOwn(feeder, drawn);
    }
}
