/*
 * Checks the schematic Document model against a stored sample file and against small documents
 * built in code. It covers lookups through view indexes and parameter values, run-time ids,
 * parameter lists, change signalling, the visibility parameter, hit testing, and the colour and
 * number parsers. Fixture loads the sample on construction, and its byIdent helper is how most
 * tests reach named objects. Several expectations depend on the sample's contents: its idents, six
 * objects in all, a second page and the parameter values the cases quote.
 */
#include "platform/schematic/Document.h"
#include "platform/classlib/Exception.h"
#include "platform/schematic/Shapes.h"

#include <QSet>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace schematic;

namespace {

// An index name made of two parameter names joined by "+"; its keys are the two values joined the
// same way.
const QString bindingIndex = QStringLiteral("ключ_привязки+назначение_привязки");
const QString keyParam = QStringLiteral("ключ_привязки");
const QString purposeParam = QStringLiteral("назначение_привязки");

struct Fixture {
    Document doc;

    Fixture() { doc.load(QStringLiteral(ULV_TEST_DATA "/substation.xsde")); }
    // Linear search over allObjects that returns the first object with that ident, or null.
    Object *byIdent(const QString &ident)
    {
        for (Object *o : doc.allObjects())
            if (o->ident() == ident)
                return o;
        return nullptr;
    }
};

// Adds an object of the given shape with x, y, width and height stored as text parameters.
Object *addBox(Page *page, double x, double y, double w, double h, const QString &shape = shapes::rect)
{
    Object *o = page->addObject(shape);
    o->params()->add(geometry::x, QString::number(x));
    o->params()->add(geometry::y, QString::number(y));
    o->params()->add(geometry::width, QString::number(w));
    o->params()->add(geometry::height, QString::number(h));
    return o;
}

} // namespace

// Lookups compare the whole joined key exactly and case-sensitively. A key without the "+" or with
// a different second half finds nothing, while an object lacking one of the two parameters is
// found under an empty string on that side. An index may also name a single parameter or a
// different pair.
TEST(Document, FindViewIndexMatchesTheJoinedParameterValues)
{
    Fixture f;
    Object *q1 = f.byIdent(QStringLiteral("Q1"));
    Object *qs1 = f.byIdent(QStringLiteral("QS1"));
    Object *t1 = f.byIdent(QStringLiteral("T1"));
    struct Case {
        QString index;
        QString key;
        Object *expected;
    };
    const Case cases[] = {
        {bindingIndex, QStringLiteral("ПС_Северная.Q1+выключатель"), q1},
        // A missing half is empty on its side of the "+".
        {bindingIndex, QStringLiteral("ПС_Северная.QS1+"), qs1},
        {bindingIndex, QStringLiteral("+трансформатор"), t1}, // hidden objects are found too
        // Objects without a binding are not in the index.
        {bindingIndex, QStringLiteral("+"), nullptr},
        {bindingIndex, QString(), nullptr},
        {bindingIndex, QStringLiteral("ПС_Северная.Q1"), nullptr},
        {bindingIndex, QStringLiteral("ПС_Северная.Q1+отключатель"), nullptr},
        {bindingIndex, QStringLiteral("пс_северная.q1+выключатель"), nullptr},
        {QStringLiteral("CIM_ZOV"), QStringLiteral("Выключатель"), q1},
        {QStringLiteral("CIM_ZOV+имя_CIM"), QStringLiteral("+Разъединитель"), qs1},
        {QString(), QString(), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.index + QStringLiteral(" / ") + c.key).toStdString());
        EXPECT_EQ(f.doc.findViewIndex(c.index, c.key), c.expected);
    }
}

// The index follows setParamValue at once: the old key stops matching and the new one matches.
// When a second object gets the same key, the first keeps it; the second becomes findable only
// once its key differs.
TEST(Document, FindViewIndexFollowsChangesAndPrefersTheFirstObject)
{
    Fixture f;
    Object *q1 = f.byIdent(QStringLiteral("Q1"));
    const QString oldKey = QStringLiteral("ПС_Северная.Q1+выключатель");
    ASSERT_EQ(f.doc.findViewIndex(bindingIndex, oldKey), q1);

    ASSERT_TRUE(q1->setParamValue(keyParam, QStringLiteral("ПС_Южная.Q1")));
    EXPECT_EQ(f.doc.findViewIndex(bindingIndex, oldKey), nullptr);
    EXPECT_EQ(f.doc.findViewIndex(bindingIndex, QStringLiteral("ПС_Южная.Q1+выключатель")), q1);

    // A later object with the same key does not take the key over; an element is indexed.
    Object *element = f.byIdent(QStringLiteral("QS1"))->addElement(shapes::rect);
    element->params()->add(keyParam, QStringLiteral("ПС_Южная.Q1"));
    element->params()->add(purposeParam, QStringLiteral("выключатель"));
    EXPECT_EQ(f.doc.findViewIndex(bindingIndex, QStringLiteral("ПС_Южная.Q1+выключатель")), q1);
    element->setParamValue(purposeParam, QStringLiteral("привод"));
    EXPECT_EQ(f.doc.findViewIndex(bindingIndex, QStringLiteral("ПС_Южная.Q1+привод")), element);
}

// Matches come in document order, with an object before its own elements and earlier pages before
// later ones. So q1's inner element sits between q1 and the object added on the second page.
TEST(Document, FindObjectsByParamGivesDocumentOrder)
{
    Fixture f;
    Object *q1 = f.byIdent(QStringLiteral("Q1"));
    Object *inner = q1->elements().item(0);
    inner->params()->add(QStringLiteral("CIM_ZOV"), QStringLiteral("Выключатель"));
    Object *later = f.doc.pages().item(1)->addObject(shapes::rect);
    later->params()->add(QStringLiteral("CIM_ZOV"), QStringLiteral("Выключатель"));

    EXPECT_EQ(f.doc.findObjectsByParam(QStringLiteral("CIM_ZOV"), QStringLiteral("Выключатель")),
              (QList<Object *>{q1, inner, later}));
    EXPECT_TRUE(f.doc.findObjectsByParam(QStringLiteral("CIM_ZOV"), QStringLiteral("Шина")).isEmpty());
    // An empty value matches only objects that have the parameter.
    EXPECT_EQ(f.doc.findObjectsByParam(QStringLiteral("Ссылка"), QString()).size(), 1);
}

// Ids are checked across two documents loaded from the same file, so they must be unique across
// documents, not only within one.
TEST(Document, RunTimeIdsAreUniqueAndStableWhileTheDocumentLives)
{
    Fixture f;
    Fixture other;
    QSet<int> ids;
    QHash<int, Object *> byId;
    for (Fixture *fx : {&f, &other})
        for (Object *o : fx->doc.allObjects()) {
            EXPECT_FALSE(ids.contains(o->rtid())) << o->rtid();
            ids.insert(o->rtid());
            if (fx == &f)
                byId.insert(o->rtid(), o);
        }
    ASSERT_EQ(byId.size(), 6);

    // Edits, new objects and a failed reload change no id.
    Object *added = f.doc.pages().item(0)->addObject(shapes::rect);
    EXPECT_FALSE(ids.contains(added->rtid()));
    f.byIdent(QStringLiteral("Q1"))->setParamValue(QStringLiteral("состояние"), QStringLiteral("отключен"));
    // Truncated XML makes loadFromData throw, and the loop below checks that every loaded object
    // keeps its id and stays findable.
    EXPECT_THROW(f.doc.loadFromData("<xsde", QStringLiteral("x")), classlib::Exception);
    for (auto it = byId.cbegin(); it != byId.cend(); ++it) {
        EXPECT_EQ(it.value()->rtid(), it.key());
        EXPECT_EQ(f.doc.objectByRtid(it.key()), it.value());
    }
    // An id from one document finds nothing in another.
    EXPECT_EQ(other.doc.objectByRtid(byId.begin().key()), nullptr);
}

// Names are case-sensitive and unique. Index lookups outside 0 to count-1 give null, and group()
// answers only for group parameters.
TEST(Document, ParametersByName)
{
    Document doc;
    Object *o = doc.addPage()->addObject(shapes::rect);
    Params *params = o->params();
    params->add(QStringLiteral("a"), QStringLiteral("1"));
    Param *group = params->add(QStringLiteral("g"), ParamKind::Group);
    group->members()->add(QStringLiteral("m"), QStringLiteral("2"));
    Param *arr = params->add(QStringLiteral("arr"), ParamKind::Integer, ParamFlag::Published | ParamFlag::Array);

    EXPECT_THROW(params->add(QStringLiteral("a")), classlib::Exception);
    EXPECT_EQ(params->item(QStringLiteral("A")), nullptr);
    EXPECT_EQ(params->item(3), nullptr);
    EXPECT_EQ(params->item(-1), nullptr);
    EXPECT_EQ(params->group(QStringLiteral("a")), nullptr);
    EXPECT_EQ(params->group(QStringLiteral("g"))->item(QStringLiteral("m"))->value(), QStringLiteral("2"));

    // A write to a missing parameter or a group makes or changes nothing.
    EXPECT_FALSE(o->setParamValue(QStringLiteral("нет"), QStringLiteral("x")));
    // The failed write to a missing name added no parameter, so the count stays at the three added
    // above.
    EXPECT_EQ(params->count(), 3);
    EXPECT_FALSE(o->setParamValue(QStringLiteral("g"), QStringLiteral("x")));
    // found starts true, so the check proves paramValue clears it for a missing name.
    bool found = true;
    EXPECT_EQ(o->paramValue(QStringLiteral("нет"), &found), QString());
    EXPECT_FALSE(found);

    // An array takes one element per ";" part.
    EXPECT_TRUE(o->setParamValue(QStringLiteral("arr"), QStringLiteral("1;2;3")));
    // "1;2;3" yields three elements, 1-based, so index 2 holds "2".
    EXPECT_EQ(arr->arrayLength(), 3);
    EXPECT_EQ(arr->elementValue(2), QStringLiteral("2"));
    EXPECT_EQ(arr->info().arrayLength, 3);
    // Index 4 is past the three elements, so the write is refused rather than growing the array.
    EXPECT_FALSE(arr->setElementValue(4, QStringLiteral("4")));
}

// Writing the value a parameter already has emits no changed signal; one real change emits exactly
// one.
TEST(Document, ChangesAreSignalledOnlyWhenAValueChanges)
{
    Document doc;
    Object *o = doc.addPage()->addObject(shapes::rect);
    o->params()->add(names::visibility, names::visible);
    QSignalSpy spy(&doc, &Document::changed);
    o->setParamValue(names::visibility, names::visible);
    EXPECT_EQ(spy.count(), 0);
    o->setParamValue(names::visibility, names::notVisible);
    EXPECT_EQ(spy.count(), 1);
}

// Only the exact not-visible value hides an object. No parameter, an empty value, "false" and the
// not-visible text with a trailing space all leave it visible.
TEST(Document, VisibilityParameter)
{
    const struct {
        const char *value; // null: no such parameter
        bool visible;
    } cases[] = {
        {nullptr, true}, {"виден", true}, {"не_виден", false}, {"", true}, {"false", true}, {"не_виден ", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(none)");
        Document doc;
        Object *o = doc.addPage()->addObject(shapes::rect);
        if (c.value)
            o->params()->add(names::visibility, QString::fromUtf8(c.value));
        EXPECT_EQ(o->isVisible(), c.visible);
    }
}

// Later objects lie above earlier ones, and an object's elements lie above the object. objectsAt
// lists hits top first, and objectAt gives the first of them.
TEST(HitTest, TopmostFirst)
{
    Document doc;
    Page *page = doc.addPage();
    Object *back = addBox(page, 0, 0, 100, 100);
    Object *circle = addBox(page, 20, 20, 40, 40, shapes::ellipse);
    Object *front = addBox(page, 30, 30, 40, 40);
    Object *label = front->addElement(shapes::text);
    label->params()->add(geometry::x, QStringLiteral("35"));
    label->params()->add(geometry::y, QStringLiteral("35"));
    label->params()->add(geometry::width, QStringLiteral("10"));
    label->params()->add(geometry::height, QStringLiteral("10"));
    Object *hidden = addBox(page, 0, 0, 100, 100);
    hidden->params()->add(names::visibility, names::notVisible);
    Object *wire = addBox(page, 0, 90, 100, 0, shapes::line);
    // A group object with no geometry parameters; below, only its element is hit, never the group
    // itself.
    Object *bay = page->addObject(shapes::group);

    EXPECT_EQ(page->objectsAt(QPointF(40, 40)), (QList<Object *>{label, front, circle, back}));
    // (22, 22) is inside the ellipse's bounding box but outside the ellipse, so only back is hit.
    EXPECT_EQ(page->objectsAt(QPointF(22, 22)), (QList<Object *>{back})); // outside the ellipse
    // The zero-height line at y 90 is still hit two units away, at y 92.
    EXPECT_EQ(page->objectsAt(QPointF(50, 92)), (QList<Object *>{wire, back}));
    EXPECT_EQ(page->objectAt(QPointF(150, 150)), nullptr);
    EXPECT_EQ(page->objectAt(QPointF(40, 40)), label);

    // Hiding an object hides its elements from the mouse too; a group has no area.
    front->params()->add(names::visibility, names::notVisible);
    // Hiding front also removes its label from hit testing, so the next object down, circle, is
    // found.
    EXPECT_EQ(page->objectAt(QPointF(40, 40)), circle);
    // inBay has a size but no x or y parameter, yet the point (2, 2) hits it.
    Object *inBay = bay->addElement(shapes::rect);
    inBay->params()->add(geometry::width, QStringLiteral("5"));
    inBay->params()->add(geometry::height, QStringLiteral("5"));
    EXPECT_EQ(page->objectsAt(QPointF(2, 2)), (QList<Object *>{inBay, back}));
}

// parseColour takes #RRGGBB, a decimal number in 0x00BBGGRR order or a colour name, and returns
// the fallback for -1 or anything unreadable. parseNumber accepts a comma as decimal point and
// surrounding spaces, but rejects infinity.
TEST(Shapes, ColoursAndNumbers)
{
    EXPECT_EQ(parseColour(QStringLiteral("#ff0000"), Qt::black), QColor(Qt::red));
    EXPECT_EQ(parseColour(QStringLiteral("255"), Qt::black), QColor(Qt::red)); // 0x00BBGGRR
    EXPECT_EQ(parseColour(QStringLiteral("16711680"), Qt::black), QColor(Qt::blue));
    EXPECT_EQ(parseColour(QStringLiteral("yellow"), Qt::black), QColor(Qt::yellow));
    EXPECT_EQ(parseColour(QStringLiteral("-1"), Qt::black), QColor(Qt::black));
    EXPECT_EQ(parseColour(QStringLiteral("не цвет"), Qt::black), QColor(Qt::black));
    EXPECT_FALSE(parseColour(QString(), QColor()).isValid());
    EXPECT_EQ(parseNumber(QStringLiteral("2,5"), 0), 2.5);
    EXPECT_EQ(parseNumber(QStringLiteral(" 7 "), 0), 7);
    EXPECT_EQ(parseNumber(QStringLiteral("inf"), 1), 1);
    EXPECT_EQ(parseNumber(QStringLiteral("x"), 1), 1);
}
