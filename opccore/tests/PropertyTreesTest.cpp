/*
 * Tests TzovOpcObjectProperties, which reads an object's properties into a flat list of
 * TzovOpcObjProperty nodes. Each node carries a name, a type kind, a type name, a description and
 * a parent link. The tests cover three kinds of source: components read through their Qt
 * properties, SVG elements read through the TzovOpcSvgAccess service, and schematic objects read
 * through their parameters. The fixture classes supply one case each, such as a self-reference, a
 * null object, an unowned component and an inline frame. nodes() turns the list into comparable
 * Node values with dotted full names, and expectDepthFirst checks that each child follows its
 * parent. The SVG fixture installs a fake access service in SetUp and removes it in TearDown.
 */
#include "opccore/live/zovOpcPropertyTrees.h"

#include "components/schematic/zovOrsan.h"
#include "components/svgpanel/zovSvg.h"
#include "opccore/client/zovOpcCommonHelpers.h"
#include "platform/classlib/Component.h"
#include "platform/classlib/Controls.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/PropertyPath.h"
#include "platform/schematic/Document.h"
#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QSet>
#include <gtest/gtest.h>

#include <memory>

// --- fixture classes ---------------------------------------------------------------------

// A persistent object that is not a component and holds itself.
class TTestLoop : public QObject, public classlib::PersistentBase {
    Q_OBJECT
    Q_PROPERTY(int Depth READ depth)
    Q_PROPERTY(TTestLoop *Next READ next)
public:
    // The object passes itself to PersistentBase.
    TTestLoop() : PersistentBase(this) {}
    int depth() const { return 1; }
    // Next leads back to this same object. The expected list has Loop.Next but nothing under it,
    // so the reader stops there instead of recursing forever.
    TTestLoop *next() { return this; }
};

class TTestFrame : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
public:
    using TComponent::TComponent;
    QString caption() const { return m_caption; }
    void setCaption(const QString &c) { m_caption = c; }

private:
    QString m_caption;
};

// A component with one property of each case the reader tells apart. Names are declared
// out of order and in mixed letter case so that the sort shows.
class TTestComponent : public TComponent {
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible WRITE setVisible)
    Q_PROPERTY(TFont *Font READ font CONSTANT)
    Q_PROPERTY(TComponent *PopupMenu READ popupMenu WRITE setPopupMenu)
    Q_PROPERTY(TTestFrame *Frame READ frame)
    Q_PROPERTY(TFont *EmptyFont READ emptyFont)
    Q_PROPERTY(TTestLoop *Loop READ loop)
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
public:
    // The font and the frame are created with this object as their QObject parent. The expected
    // tree expands both, but not PopupMenu, which points at a separately built component.
    explicit TTestComponent(QObject *owner = nullptr)
        : TComponent(owner), m_font(new TFont(this)), m_frame(new TTestFrame(this))
    {
        // Inline is what makes Frame expand. The AFrameIsExpandedOnlyWhenEmbedded test switches it
        // to Object and its children disappear.
        m_frame->setStreamKind(classlib::TextFormObject::Kind::Inline);
    }
    // The lowercase name sorts after every capitalised one, as the expected list shows ("Tag"
    // before "visible"), so the sort compares case-sensitively. A bool lists as tkEnumeration with
    // the type name "Boolean".
    bool visible() const { return true; }
    void setVisible(bool) {}
    TFont *font() const { return m_font; }
    TComponent *popupMenu() const { return m_popup; }
    void setPopupMenu(TComponent *p) { m_popup = p; }
    TTestFrame *frame() const { return m_frame; }
    // A null object property is still listed as a TFont class node, but with no children.
    TFont *emptyFont() const { return nullptr; }
    TTestLoop *loop() { return &m_loop; }
    QString caption() const { return QString(); }
    void setCaption(const QString &) {}

private:
    TFont *m_font;
    TTestFrame *m_frame;
    // Set from outside and not owned, so PopupMenu is listed without children.
    TComponent *m_popup = nullptr;
    TTestLoop m_loop;
};

namespace {

// A plain copy of one node, so whole lists can be compared with EXPECT_EQ.
struct Node {
    QString fullName;
    int typeKind;
    QString nameType;
    QString description;
};

// Lets gtest print the differing nodes when a comparison fails.
std::ostream &operator<<(std::ostream &os, const Node &n)
{
    return os << n.fullName.toStdString() << " kind " << n.typeKind << " type " << n.nameType.toStdString() << " desc "
              << n.description.toStdString();
}

bool operator==(const Node &a, const Node &b)
{
    return a.fullName == b.fullName && a.typeKind == b.typeKind && a.nameType == b.nameType &&
           a.description == b.description;
}

// The full name comes from the node's own name and its parent chain, for example Font.Size.
QList<Node> nodes(const TzovOpcObjectProperties &list)
{
    QList<Node> out;
    for (TzovOpcObjProperty *p : list)
        out.append({TzovOpcObjProperty::GetPropFullName(p->Name(), p->ParentProperty()), p->TypeKind(), p->NameType(),
                    p->Description()});
    return out;
}

QStringList fullNames(const TzovOpcObjectProperties &list)
{
    QStringList out;
    for (const Node &n : nodes(list))
        out << n.fullName;
    return out;
}

// Every node follows its parent, and the nodes between a parent and its child are all
// below that parent: the depth-first order the designer builds its tree from.
void expectDepthFirst(const TzovOpcObjectProperties &list)
{
    QList<TzovOpcObjProperty *> open; // the chain of ancestors of the current node
    for (TzovOpcObjProperty *p : list) {
        // Pops ancestors until the top of the chain is p's parent, or until the chain is empty.
        while (!open.isEmpty() && open.last() != p->ParentProperty())
            open.removeLast();
        if (p->ParentProperty()) {
            // If p has a parent and the chain emptied, the parent was not among the nodes still
            // open, so p is out of place.
            ASSERT_FALSE(open.isEmpty()) << p->Name().toStdString() << " does not follow its parent";
        }
        // p becomes the deepest open node, so its children must come next.
        open.append(p);
    }
}

} // namespace

// --- components ----------------------------------------------------------------------------

TEST(PropertyTreesTest, FullNamesJoinTheParentChain)
{
    TzovOpcObjProperty font(QStringLiteral("Font"), classlib::tkClass, QStringLiteral("TFont"), QString(), nullptr);
    TzovOpcObjProperty style(QStringLiteral("Style"), classlib::tkClass, QString(), QString(), &font);
    EXPECT_EQ(TzovOpcObjProperty::GetPropFullName(QStringLiteral("Size"), nullptr), QStringLiteral("Size"));
    // GetPropFullName walks ParentProperty links: Bold under Style under Font gives
    // Font.Style.Bold.
    EXPECT_EQ(TzovOpcObjProperty::GetPropFullName(QStringLiteral("Size"), &font), QStringLiteral("Font.Size"));
    EXPECT_EQ(TzovOpcObjProperty::GetPropFullName(QStringLiteral("Bold"), &style), QStringLiteral("Font.Style.Bold"));
}

TEST(PropertyTreesTest, AComponentGivesItsPropertiesSortedWithOwnedObjectsExpanded)
{
    TTestComponent component;
    TComponent popup;
    component.setPopupMenu(&popup);
    TzovOpcObjectProperties list;
    // A component's tree is sorted by name at each level, and every owned child object is expanded
    // right after its own node.
    list.ReadObjProperties(&component);

    // Font's children come from TFont's own properties, and Name and Tag come from TComponent.
    // Loop is expanded even though it is not a component, and Loop.Next is not expanded a second
    // time.
    const QList<Node> expected{
        {QStringLiteral("Caption"), classlib::tkUString, QStringLiteral("string"), {}},
        {QStringLiteral("EmptyFont"), classlib::tkClass, QStringLiteral("TFont"), {}},
        {QStringLiteral("Font"), classlib::tkClass, QStringLiteral("TFont"), {}},
        {QStringLiteral("Font.Charset"), classlib::tkInteger, QStringLiteral("TFontCharset"), {}},
        {QStringLiteral("Font.Color"), classlib::tkInteger, QStringLiteral("TColor"), {}},
        {QStringLiteral("Font.Height"), classlib::tkInteger, QStringLiteral("Integer"), {}},
        {QStringLiteral("Font.Name"), classlib::tkUString, QStringLiteral("string"), {}},
        {QStringLiteral("Font.Pitch"), classlib::tkEnumeration, QStringLiteral("TFontPitch"), {}},
        {QStringLiteral("Font.Size"), classlib::tkInteger, QStringLiteral("Integer"), {}},
        {QStringLiteral("Font.Style"), classlib::tkSet, QStringLiteral("TFontStyles"), {}},
        {QStringLiteral("Frame"), classlib::tkClass, QStringLiteral("TTestFrame"), {}},
        {QStringLiteral("Frame.Caption"), classlib::tkUString, QStringLiteral("string"), {}},
        {QStringLiteral("Frame.Name"), classlib::tkUString, QStringLiteral("string"), {}},
        {QStringLiteral("Frame.Tag"), classlib::tkInteger, QStringLiteral("Integer"), {}},
        {QStringLiteral("Loop"), classlib::tkClass, QStringLiteral("TTestLoop"), {}},
        {QStringLiteral("Loop.Depth"), classlib::tkInteger, QStringLiteral("Integer"), {}},
        {QStringLiteral("Loop.Next"), classlib::tkClass, QStringLiteral("TTestLoop"), {}},
        {QStringLiteral("Name"), classlib::tkUString, QStringLiteral("string"), {}},
        {QStringLiteral("PopupMenu"), classlib::tkClass, QStringLiteral("TComponent"), {}},
        {QStringLiteral("Tag"), classlib::tkInteger, QStringLiteral("Integer"), {}},
        {QStringLiteral("visible"), classlib::tkEnumeration, QStringLiteral("Boolean"), {}},
    };
    EXPECT_EQ(nodes(list), expected);
    expectDepthFirst(list);
}

TEST(PropertyTreesTest, AFrameIsExpandedOnlyWhenEmbedded)
{
    TTestComponent component;
    // As a standalone object the frame is listed, but not expanded.
    component.frame()->setStreamKind(classlib::TextFormObject::Kind::Object);
    TzovOpcObjectProperties list;
    list.ReadVclObjProperties(&component);
    const QStringList names = fullNames(list);
    EXPECT_TRUE(names.contains(QStringLiteral("Frame")));
    EXPECT_FALSE(names.contains(QStringLiteral("Frame.Caption")));
}

TEST(PropertyTreesTest, AFormGivesItsFontWithTheFontAsParent)
{
    TForm form;
    TzovOpcObjectProperties list;
    list.ReadObjProperties(&form);
    const QStringList names = fullNames(list);
    EXPECT_TRUE(names.contains(QStringLiteral("Font.Size")));
    EXPECT_TRUE(names.contains(QStringLiteral("Caption")));
    // Properties nested two deep in a form, such as Constraints.MaxHeight, are expanded too.
    EXPECT_TRUE(names.contains(QStringLiteral("Constraints.MaxHeight")));
    // Every Size node found must hang under Font, not at the top level.
    for (TzovOpcObjProperty *p : list)
        if (p->Name() == QLatin1String("Size")) {
            ASSERT_NE(p->ParentProperty(), nullptr);
            EXPECT_EQ(p->ParentProperty()->Name(), QStringLiteral("Font"));
        }
    // No published property appears twice.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
    expectDepthFirst(list);
}

TEST(PropertyTreesTest, ReadingAgainReplacesTheTreeAndNoObjectLeavesItEmpty)
{
    TTestFrame frame;
    TzovOpcObjectProperties list;
    // TTestFrame gives exactly Caption, Name and Tag.
    list.ReadObjProperties(&frame);
    EXPECT_EQ(fullNames(list), QStringList({QStringLiteral("Caption"), QStringLiteral("Name"), QStringLiteral("Tag")}));
    list.ReadObjProperties(&frame);
    // A second read replaces the list instead of appending, so the count stays 3.
    EXPECT_EQ(list.Count(), 3);
    list.ReadObjProperties(nullptr);
    // A null object leaves the list empty.
    EXPECT_EQ(list.Count(), 0);
}

// --- SVG elements ----------------------------------------------------------------------------

namespace {

// Answers the element "sw" for the properties named; throws for "boom" when asked to.
class FakeSvgAccess : public TzovOpcSvgAccess {
public:
    QSet<QString> answered;
    QString throwFor;
    // The throw comes before aOk is set, so a thrown name leaves aOk as the caller passed it.
    // Otherwise a property is answered only for the id "sw" and only when its name is in answered.
    QVariant getProperty(QObject *, const QString &aPropName, const QString &aSvgId, bool &aOk) override
    {
        if (aPropName == throwFor)
            throw classlib::Exception(QStringLiteral("no such SVG property"));
        aOk = aSvgId == QLatin1String("sw") && answered.contains(aPropName);
        return aOk ? QVariant(1) : QVariant();
    }
    // Writes always fail and every element counts as visible; the reader tests need neither.
    bool setProperty(QObject *, const QString &, const QString &, const QVariant &, bool) override { return false; }
    bool visible(QObject *, const QString &) override { return true; }
};

class SvgPropertyTreesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The SVG panels are set up before a panel is built. TearDown undoes the steps in reverse:
        // it removes the service, destroys the panel and then finalizes the panels.
        initSvgPanels({}, QCoreApplication::applicationDirPath());
        panel = std::make_unique<TzovSvgPanel>(nullptr);
        // Registering the fake makes element reads go to it instead of a real SVG engine.
        classlib::services().set<TzovOpcSvgAccess>(&access);
    }
    void TearDown() override
    {
        classlib::services().set<TzovOpcSvgAccess>(nullptr);
        panel.reset();
        finalizeSvgPanels();
    }
    FakeSvgAccess access;
    std::unique_ptr<TzovSvgPanel> panel;
};

} // namespace

TEST_F(SvgPropertyTreesTest, AnElementGetsTheTablePropertiesItAnswersInTableOrder)
{
    const auto &table = TzovSvg::ListSvgProps();
    // At least nine entries are needed because the test indexes up to 8.
    ASSERT_GE(table.size(), 9u);
    // Answered out of table order; the tree follows the table.
    for (int i : {8, 1, 3})
        access.answered.insert(table[i].name);

    // The properties are answered in the order 8, 1, 3, but the expected list is 1, 3, 8, because
    // reading follows the table.
    TzovSvgNode node;
    node.id = QStringLiteral("sw");
    TzovSvgObj sw(panel.get(), &node);
    TzovOpcObjectProperties list;
    list.ReadObjProperties(&sw);
    QList<Node> expected;
    for (int i : {1, 3, 8})
        expected.append({table[i].name, int(table[i].typeKind), svgTypePropertyName(table[i].typeProperty), {}});
    EXPECT_EQ(nodes(list), expected);
    for (TzovOpcObjProperty *p : list)
        EXPECT_EQ(p->ParentProperty(), nullptr);
    // The first node is table[1], whose type name must be tpOffsetLeft.
    EXPECT_EQ(list.Get(0)->NameType(), QStringLiteral("tpOffsetLeft"));

    node.id = QStringLiteral("other");
    // The fake answers only "sw", so an element with this id gets no properties, and the read
    // clears the earlier list.
    TzovSvgObj other(panel.get(), &node);
    list.ReadObjProperties(&other);
    EXPECT_EQ(list.Count(), 0);

    // An element whose panel is gone answers nothing.
    TzovSvgObj orphan(nullptr, &node);
    // A null panel gives an empty list, with no call reaching the fake.
    list.ReadObjProperties(&orphan);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(SvgPropertyTreesTest, AnEngineErrorEndsTheReadingAndKeepsWhatWasRead)
{
    const auto &table = TzovSvg::ListSvgProps();
    // The entries are read in table order: 0 and 1 are answered, 2 throws, and 5 is never reached.
    access.answered = {table[0].name, table[1].name, table[5].name};
    access.throwFor = table[2].name;
    TzovSvgNode node;
    node.id = QStringLiteral("sw");
    TzovSvgObj sw(panel.get(), &node);
    TzovOpcObjectProperties list;
    EXPECT_THROW(list.ReadObjProperties(&sw), classlib::Exception);
    // The exception leaves ReadObjProperties, but the nodes read before it stay in the list.
    EXPECT_EQ(fullNames(list), QStringList({table[0].name, table[1].name}));
}

// --- schematic objects --------------------------------------------------------------------------

TEST(PropertyTreesTest, ASchematicObjectGivesItsPublishedParameters)
{
    using schematic::ParamFlag::Array;
    using schematic::ParamFlag::Published;
    schematic::Document doc;
    schematic::Object *object = doc.addPage()->addObject(QStringLiteral("breaker"));
    schematic::Params *params = object->params();

    // Added without a flags argument, a parameter is listed, and its description is kept.
    params->add(QStringLiteral("Имя"), schematic::ParamKind::Text)->setDescription(QStringLiteral("Имя объекта"));
    // Added with flags 0, "Скрытый" is left out of the list.
    params->add(QStringLiteral("Скрытый"), schematic::ParamKind::Text, 0);
    // A Choice array of three lists as Тип[1] to Тип[3], counted from 1, with kind tkEnumeration.
    params->add(QStringLiteral("Тип"), schematic::ParamKind::Choice, Published | Array)->resizeArray(3);
    schematic::Param *phases = params->add(QStringLiteral("Фаза"), schematic::ParamKind::Float, Published | Array);
    phases->resizeArray(2);
    // Label 1 replaces the first element's index, giving Фаза[A], while the second keeps its
    // number, Фаза[2].
    phases->setLabel(1, QStringLiteral("A"));
    // A Group lists as tkClass, with its members under it as Привод.Ток and so on.
    schematic::Param *drive = params->add(QStringLiteral("Привод"), schematic::ParamKind::Group);
    drive->setDescription(QStringLiteral("Привод выключателя"));
    drive->members()->add(QStringLiteral("Ток"), schematic::ParamKind::Integer);
    // "Тайна", added with flags 2, is left out of the group's children.
    drive->members()->add(QStringLiteral("Тайна"), schematic::ParamKind::Integer, 2);
    // A multi-choice parameter lists as tkSet, and a single choice lists as tkEnumeration.
    drive->members()->add(QStringLiteral("Выбор"), schematic::ParamKind::Choice,
                          Published | schematic::ParamFlag::MultiChoice);
    params->add(QStringLiteral("Состояние"), schematic::ParamKind::Boolean);

    TzovOrsanObj orsanObj(nullptr, object);
    TzovOpcObjectProperties list;
    list.ReadObjProperties(&orsanObj);

    // Unlike a component's tree, this one keeps the order the parameters were added in, and every
    // type name is empty.
    const QList<Node> expected{
        {QStringLiteral("Имя"), classlib::tkString, {}, QStringLiteral("Имя объекта")},
        {QStringLiteral("Тип[1]"), classlib::tkEnumeration, {}, {}},
        {QStringLiteral("Тип[2]"), classlib::tkEnumeration, {}, {}},
        {QStringLiteral("Тип[3]"), classlib::tkEnumeration, {}, {}},
        {QStringLiteral("Фаза[A]"), classlib::tkFloat, {}, {}},
        {QStringLiteral("Фаза[2]"), classlib::tkFloat, {}, {}},
        {QStringLiteral("Привод"), classlib::tkClass, {}, QStringLiteral("Привод выключателя")},
        {QStringLiteral("Привод.Ток"), classlib::tkInteger, {}, {}},
        {QStringLiteral("Привод.Выбор"), classlib::tkSet, {}, {}},
        {QStringLiteral("Состояние"), classlib::tkEnumeration, {}, {}},
    };
    EXPECT_EQ(nodes(list), expected);
    expectDepthFirst(list);
}

TEST(PropertyTreesTest, ASchematicObjectThatIsGoneGivesNothing)
{
    auto doc = std::make_unique<schematic::Document>();
    schematic::Object *object = doc->addPage()->addObject(QStringLiteral("rect"));
    object->params()->add(QStringLiteral("Имя"), QStringLiteral("x"));
    TzovOrsanObj orsanObj(nullptr, object);
    // The document and its object are destroyed while the wrapper still holds the object pointer,
    // and reading must then give nothing.
    doc.reset();
    TzovOpcObjectProperties list;
    list.ReadObjProperties(&orsanObj);
    EXPECT_EQ(list.Count(), 0);
}

#include "PropertyTreesTest.moc"
