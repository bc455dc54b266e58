/*
 * Checks the rule, state, object and always-property lists of the binding model. It covers how
 * mixed set and write rules are saved to and read back from XML, and which state gives a set rule
 * its rotation and motion. It also covers how a sorted object list answers a name lookup, and how
 * AddProps merges one property list into another. The small factories build rules with fixed
 * arguments, so each rule is told apart by a single string, which ruleNames collects in list
 * order.
 */
#include "BindingTestUtil.h"

#include "opccore/model/zovOpcCoreCommon.h"
#include "opccore/model/zovOpcObjs.h"
#include "platform/classlib/XmlFile.h"

using namespace bindingtest;

namespace {

TzovOpcWriteRule *newWriteRule(int event, const QString &receive)
{
    // The receive value is the only argument that varies between write rules, so it serves as the
    // rule's name; the event number goes through GetOpcEventOverTypeEvent and every other argument
    // is the same for each rule made here.
    return new TzovOpcWriteRule(GetOpcEventOverTypeEvent(event), trOpcTag, QStringLiteral("1"), trOpcTag, receive,
                                false, 192, false, true, false);
}

TzovOpcSetRule *newSetRule(const QString &opcName)
{
    auto *rule = new TzovOpcSetRule(opcName, false, false);
    // Gives the rule one state with an empty value and the "=" comparison, so the set rule is not
    // without states.
    rule->ListSetStates()->Add(new TzovOpcSetState(false, QString(), QStringLiteral("="), 0));
    return rule;
}

QStringList ruleNames(const TzovOpcListRules &rules)
{
    QStringList names;
    for (const TzovOpcRule *rule : rules) {
        // A set rule (trSetProperty) is named by its OPC name and any other rule by its receive
        // value; the static casts hold only because these two kinds are the only ones the tests
        // put in the list.
        names.append(rule->TypeRule() == trSetProperty ? static_cast<const TzovOpcSetRule *>(rule)->OpcName()
                                                       : static_cast<const TzovOpcWriteRule *>(rule)->ReceiveValue());
    }
    return names;
}

} // namespace

TEST(BindingModel, RulesAreWrittenInRuleOrderAndReadSetRulesFirst)
{
    // The designer may hold a write rule between two set rules.
    TzovOpcListRules rules;
    rules.Add(newSetRule(QStringLiteral("s1")));
    rules.Add(newWriteRule(1, QStringLiteral("w1")));
    rules.Add(newSetRule(QStringLiteral("s2")));

    classlib::XmlFile doc;
    // The object already has a child, so the check shows that saving appends after existing
    // children rather than replacing them.
    ASSERT_TRUE(doc.loadFromString(QStringLiteral("<ListOpcObjs><Other/></ListOpcObjs>")));
    pugi::xml_node obj = doc.root();
    rules.SaveToXML(obj);
    QStringList written;
    for (pugi::xml_node n = obj.first_child(); n; n = n.next_sibling())
        written.append(QString::fromUtf8(n.name()));
    // Each rule gets its own list element in rule order, so the write rule stays between the two
    // set rules in the file.
    EXPECT_EQ(written, QStringList({"Other", "ListSetRules", "ListWriteRules", "ListSetRules"}));

    TzovOpcListRules read;
    read.LoadFromXML(obj, false);
    // Reading gathers the set rules before the write rules, whatever their order in the file.
    EXPECT_EQ(ruleNames(read), QStringList({"s1", "s2", "w1"}));

    // Pasted rules go after the existing ones, set rules first.
    read.LoadFromXML(obj, true);
    EXPECT_EQ(ruleNames(read), QStringList({"s1", "s2", "w1", "s1", "s2", "w1"}));
    // Loading with false replaces what the list holds, so the count drops back to the three rules
    // of the file.
    read.LoadFromXML(obj, false);
    EXPECT_EQ(read.Count(), 3);
}

TEST(BindingModel, RotationAndMotionAreThoseOfTheLastState)
{
    TzovOpcSetRule rule(QStringLiteral("x"), false, false);
    EXPECT_FALSE(rule.IsRotation());
    // The first state has both a rotation and a linear motion, yet the rule reports neither once a
    // second state follows, because only the last state counts.
    auto *first = new TzovOpcSetState(false, QStringLiteral("1"), QStringLiteral("="), 0);
    first->setRotation(new TzovOpcRotation);
    first->setLinearMotion(new TzovOpcLinearMotion);
    rule.ListSetStates()->Add(first);
    rule.ListSetStates()->Add(new TzovOpcSetState(false, QString(), QStringLiteral("="), 0));
    EXPECT_FALSE(rule.IsRotation());
    EXPECT_FALSE(rule.IsLinearMotion());
    rule.ListSetStates()->Last()->setRotation(new TzovOpcRotation);
    EXPECT_TRUE(rule.IsRotation());
    EXPECT_FALSE(rule.IsLinearMotion());
}

TEST(BindingModel, ObjectLookupGivesTheInsertPositionAndKeepsDuplicates)
{
    TzovOpcListObjs objs;
    for (const char *name : {"b", "d", "b", "Я", "A"})
        objs.Add(new TzovOpcObj(QString::fromUtf8(name), QString(), true, false));
    objs.Sort();
    int index = -1;
    // After Sort the case-sensitive order is A, b, b, d, Я; a miss returns null and gives the
    // insert position, so "c" lands before "d" at 3 and lowercase "a" falls between "A" and "b" at
    // 1.
    EXPECT_EQ(objs.GetOpcObjOverNameDynObj(QStringLiteral("c"), index), nullptr);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(objs.GetOpcObjOverNameDynObj(QStringLiteral("a"), index), nullptr) << "names are case-sensitive";
    EXPECT_EQ(index, 1);
    TzovOpcObj *b = objs.GetOpcObjOverNameDynObj(QStringLiteral("b"), index);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->NameObj(), QStringLiteral("b"));
    // Both "b" entries survive, so duplicates are kept and the count stays five; "Я" sorts last
    // because its code point is above every Latin letter.
    EXPECT_EQ(objs.Count(), 5);
    EXPECT_EQ(objs.Last()->NameObj(), QStringLiteral("Я"));
}

TEST(BindingModel, AddPropsTakesOverTheEntriesThatAreNotInherited)
{
    TzovOpcListSetAlwaysProps target;
    target.Add(new TzovOpcSetAlwaysProp(QStringLiteral("fill"), false, QStringLiteral("red")));
    target.Add(new TzovOpcSetAlwaysProp(QStringLiteral("stroke"), false, QStringLiteral("black")));
    TzovOpcListSetAlwaysProps source;
    source.Add(new TzovOpcSetAlwaysProp(QStringLiteral("fill"), false, QStringLiteral("blue")));
    source.Add(new TzovOpcSetAlwaysProp(QStringLiteral("opacity"), false, QStringLiteral("0.5")));
    source.Add(new TzovOpcSetAlwaysProp(QStringLiteral("stroke"), true, QStringLiteral("white")));
    source.Add(new TzovOpcSetAlwaysProp(QStringLiteral("width"), true, QStringLiteral("3")));
    // Only the source's non-inherited entries are taken: fill becomes blue and opacity is added.
    // The inherited stroke and width are skipped, so stroke keeps black and width never appears.
    target.AddProps(source);

    QStringList result;
    for (const TzovOpcSetAlwaysProp *p : target)
        result.append(p->Name() + QLatin1Char('=') + p->Value() + (p->Inherited_() ? "*" : ""));
    EXPECT_EQ(result, QStringList({"fill=blue", "opacity=0.5", "stroke=black"}));
}
