/*
 * Exercises TzovListTemplate<Counted> under GoogleTest: capacity growth, ownership and freeing,
 * notifications, sorted insertion and lookup, assignment operators, the enumerator and error
 * messages. Counted tallies live instances in a static counter. The fixture resets that counter in
 * SetUp and requires it to be zero again in TearDown, so every test must end with each heap item
 * freed exactly once. RecordingList logs every notification before passing it on to the base
 * class. keys() and errorOf() turn list contents and thrown errors into plain values that the
 * tests can compare.
 */
#include "components/basic/zovListTemplate.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Counts live instances, so that every path that frees (or must not free) shows.
struct Counted {
    // Each construction adds one to alive and each destruction takes one off, so a leak leaves
    // alive positive and a double delete drives it below zero.
    explicit Counted(int aKey = 0) : key(aKey) { ++alive; }
    ~Counted() { --alive; }
    int key;
    static int alive;
};
int Counted::alive = 0;

// Three-way comparison used as the list's compare function, e.g. keys 3 and 5 give -1, 5 and 5
// give 0.
int compareKeys(Counted *a, Counted *b)
{
    return a->key < b->key ? -1 : (a->key > b->key ? 1 : 0);
}

using List = TzovListTemplate<Counted>;

// Records the notifications in order, as "+key", "-key", "x key".
class RecordingList : public List {
public:
    using List::List;
    // Empties the list in the derived destructor, while log and the Notify override still exist;
    // once the base destructor runs, virtual calls no longer reach this class.
    ~RecordingList() override { Clear(false, false); }
    QStringList log;

protected:
    void Notify(Counted *item, TListNotification action) override
    {
        // Indexed by the TListNotification value, so the order must follow the enum: the log in
        // the null-slot test shows "+" for an add, "x" for an extract and "-" for a delete.
        static const char *const marks[] = {"+", "x", "-"};
        log << QString::fromLatin1(marks[action]) + QString::number(item->key);
        List::Notify(item, action);
    }
};

// Walks the list in order and writes -1 for a null slot, so holes show in the compared vectors.
std::vector<int> keys(const List &list)
{
    std::vector<int> out;
    for (Counted *item : list)
        out.push_back(item ? item->key : -1);
    return out;
}

// Returns the message of a thrown classlib::Exception, or "<no error>" when the call returns
// normally; other exception types pass through.
QString errorOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const classlib::Exception &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

class ListTemplateTest : public ::testing::Test {
protected:
    void SetUp() override { Counted::alive = 0; }
    // A positive count means a leak and a negative one means a double delete.
    void TearDown() override { EXPECT_EQ(Counted::alive, 0) << "leaked or double-freed"; }
};

TEST_F(ListTemplateTest, CapacityGrowsInTheFixedSteps)
{
    List list;
    // Starts with the initial capacity of 0 and records a value only when it changes, so the
    // vector holds each growth step once.
    std::vector<int> seen{list.Capacity()};
    for (int i = 0; i < 118; ++i) {
        list.Add(nullptr);
        if (list.Capacity() != seen.back())
            seen.push_back(list.Capacity());
    }
    // The expected steps add 4 while the capacity is at most 8 and 16 while it is at most 64;
    // after that they add a quarter of the current capacity: 76 + 19 = 95, then 95 + 23 = 118.
    EXPECT_EQ(seen, (std::vector<int>{0, 4, 8, 12, 28, 44, 60, 76, 95, 118}));
    EXPECT_EQ(list.Count(), 118);
}

// Every way an item can leave an owning list, and whether it is freed.
TEST_F(ListTemplateTest, OwningListFreesExactlyOnDeletion)
{
    struct Case {
        const char *name;
        std::function<void(List &, Counted *b)> op;
        // Put other keeps 3 alive because 2 is freed and 9 added; Put same frees nothing.
        int aliveAfter; // of the three items (Extract hands one back, deleted by the test)
        std::vector<int> left;
    };
    const std::vector<Case> cases = {
        {"Delete(index)", [](List &l, Counted *) { l.Delete(1); }, 2, {1, 3}},
        {"Delete(item)", [](List &l, Counted *b) { l.Delete(b); }, 2, {1, 3}},
        {"Remove", [](List &l, Counted *b) { EXPECT_EQ(l.Remove(b), 1); }, 2, {1, 3}},
        {"Extract",
         [](List &l, Counted *b) {
             // Extract hands b back without freeing it, and the unique_ptr deletes it at the end
             // of the lambda, which is why 2 are alive after the case.
             std::unique_ptr<Counted> back(l.Extract(b));
             EXPECT_EQ(back.get(), b);
             EXPECT_EQ(Counted::alive, 3);
         },
         2,
         {1, 3}},
        {"Put other", [](List &l, Counted *) { l.Put(1, new Counted(9)); }, 3, {1, 9, 3}},
        {"Put same", [](List &l, Counted *b) { l.Put(1, b); }, 3, {1, 2, 3}},
        {"SetCount down", [](List &l, Counted *) { l.SetCount(1); }, 1, {1}},
        {"Clear", [](List &l, Counted *) { l.Clear(); }, 0, {}},
        {"Clear(true,true)", [](List &l, Counted *) { l.Clear(true, true); }, 0, {}},
        {"Assign laAnd",
         [](List &l, Counted *b) {
             // keep is built with the default constructor and goes out of scope inside the lambda,
             // yet b survives in l (aliveAfter 1, left {2}), so keep does not free b.
             List keep;
             keep.Add(b);
             l.Assign(&keep, laAnd);
         },
         1,
         {2}},
        {"Assign laCopy from empty",
         [](List &l, Counted *) {
             List none;
             l.Assign(&none);
         },
         0,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh owning list holding 1, 2, 3, with b as the middle item so that
        // item-based operations remove key 2.
        List list(true);
        Counted *b = nullptr;
        list.Add(new Counted(1));
        list.Add(b = new Counted(2));
        list.Add(new Counted(3));
        c.op(list, b);
        EXPECT_EQ(Counted::alive, c.aliveAfter);
        EXPECT_EQ(keys(list), c.left);
    }
    EXPECT_EQ(Counted::alive, 0); // the destructor freed what was left
}

TEST_F(ListTemplateTest, ClearKeepingItemsLeavesTheListOwning)
{
    // Stack objects: the list must not delete them, which is why Clear is called with its second
    // argument false.
    Counted a(1), b(2);
    {
        List list(true);
        list.Add(&a);
        list.Add(&b);
        // Drops both items without freeing them and resets the capacity to 0, but the list still
        // owns what it holds afterwards.
        list.Clear(true, false);
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(list.Capacity(), 0);
        EXPECT_TRUE(list.DestroyItems());
        list.Add(new Counted(3)); // freed by the destructor: still owning
        EXPECT_EQ(Counted::alive, 3);
    }
    // Only a and b are still alive: item 3 was freed by the list's destructor.
    EXPECT_EQ(Counted::alive, 2);
}

TEST_F(ListTemplateTest, NullsAreCountedButNeverNotifiedOrFreed)
{
    // Trace: the slots become [null,1], then [null,1,null,null] through SetCount, then
    // [null,null,1,null,null] through Insert; Put(1, 2) fills a null slot and logs only "+2".
    RecordingList list(true);
    list.Add(nullptr);
    list.Add(new Counted(1));
    list.SetCount(4); // new null slots, no notification
    list.Insert(0, nullptr);
    list.Put(1, new Counted(2)); // replaces a null slot: only the new item is notified
    list.Put(2, list.Get(2));    // the same pointer: nothing
    EXPECT_EQ(keys(list), (std::vector<int>{-1, 2, 1, -1, -1}));
    // Replacing item 1 logs "-1" before "+3", and the owning list frees 1.
    list.Put(2, new Counted(3)); // deleted before added
    list.Pack();
    EXPECT_EQ(keys(list), (std::vector<int>{2, 3}));
    // Pack removes the null slots but does not shrink the storage: five slots had grown it from 4
    // to 8.
    EXPECT_EQ(list.Capacity(), 8);
    const std::unique_ptr<Counted> extracted(list.Extract(list.Get(0)));
    EXPECT_EQ(list.log, QStringList({"+1", "+2", "-1", "+3", "x2"}));
    EXPECT_EQ(Counted::alive, 2); // 1 was freed when replaced, 2 was only extracted
}

TEST_F(ListTemplateTest, SortedAddPutsAnEqualItemAheadOfTheOneTheHalvingReached)
{
    // The third argument makes the list sorted, so Add places each item by compareKeys instead of
    // appending it.
    List list(true, compareKeys, true);
    std::vector<Counted *> items;
    for (int k : {30, 20, 10, 20, 20})
        items.push_back(new Counted(k));
    for (Counted *item : items)
        list.Add(item);
    EXPECT_EQ(keys(list), (std::vector<int>{10, 20, 20, 20, 30}));

    // For the search over 0..4, the middle index 2 compares equal on the first probe, so the
    // search stops there.
    Counted *reached = list.Get(2); // middle of 0..4 is equal at once
    auto *extra = new Counted(20);
    // The new equal item takes index 2, and the one the search reached moves to index 3.
    EXPECT_EQ(list.Add(extra), 2);
    EXPECT_EQ(list.Get(2), extra);
    EXPECT_EQ(list.Get(3), reached);

    Counted probe(20);
    int index = -1;
    EXPECT_TRUE(list.Find(&probe, index));
    EXPECT_EQ(index, 2);
    Counted missing(25);
    EXPECT_FALSE(list.Find(&missing, index));
    // 25 belongs after the four 20s and the extra one, before 30, so the insertion point is 5.
    EXPECT_EQ(index, 5); // the insertion point

    // Delete(item) removes an equal item, which need not be the same object...
    list.Delete(&probe);
    // The equal item Delete removed is extra, at the index Find reports; the owning list frees it,
    // while probe, a stack object, is untouched.
    EXPECT_EQ(list.IndexOf(extra), -1);
    EXPECT_EQ(list.Count(), 5);
    // ...while Remove and Extract go by identity only.
    EXPECT_EQ(list.Remove(&probe), -1);
    EXPECT_EQ(list.Extract(&probe), nullptr);
    EXPECT_EQ(list.Count(), 5);
}

TEST_F(ListTemplateTest, SortAndSortedSwitch)
{
    List list(true, compareKeys);
    const std::vector<int> input{5, 3, 9, 1, 5, 7, 2, 8, 0, 6, 4, 5};
    for (int k : input)
        list.Add(new Counted(k));
    // Sort with an explicit comparator orders the items but leaves the list unsorted.
    list.Sort([](Counted *a, Counted *b) { return compareKeys(b, a); }); // descending
    EXPECT_EQ(keys(list), (std::vector<int>{9, 8, 7, 6, 5, 5, 5, 4, 3, 2, 1, 0}));
    EXPECT_FALSE(list.Sorted());
    // Turning Sorted on reorders the items by the list's own compareKeys, here into ascending
    // order.
    list.setSorted(true);
    EXPECT_EQ(keys(list), (std::vector<int>{0, 1, 2, 3, 4, 5, 5, 5, 6, 7, 8, 9}));
    list.Exchange(0, 11); // allowed on a sorted list, no check
    EXPECT_EQ(list.First()->key, 9);
}

TEST_F(ListTemplateTest, SwitchingBackToSortedOrdersWhatWasAppended)
{
    // A sorted run with items appended after it, as a pass of adds leaves a list.
    struct Case {
        std::vector<int> run, appended;
    };
    const std::vector<Case> cases{
        {{1, 3, 5, 7}, {}},
        {{1, 3, 5, 7}, {8, 9}},             // appended after the run
        {{1, 3, 5, 7}, {0, 4, 4, 8, 2}},    // merged in
        {{2, 4}, {4, 2, 0, 6, 5, 1, 3, 9}}, // longer than the run, with equal keys
        {{}, {5, 3, 1}},
        {{9}, {8, 7, 6, 5, 4, 3, 2, 1, 0}},
    };
    for (const Case &c : cases) {
        List list(true, compareKeys);
        for (int k : c.run)
            list.Add(new Counted(k));
        // With Sorted off, Add appends at the end, so a run followed by unordered items builds up.
        list.setSorted(false);
        for (int k : c.appended)
            list.Add(new Counted(k));
        list.setSorted(true);
        std::vector<int> expected = c.run;
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        // Only the keys are compared, so the order among equal keys is not tested.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(keys(list), expected);
        EXPECT_TRUE(list.Sorted());
    }
}

TEST_F(ListTemplateTest, MoveAndExchangeOnAnUnsortedList)
{
    RecordingList list(true);
    for (int k : {0, 1, 2, 3})
        list.Add(new Counted(k));
    list.log.clear();
    // Move takes the item out of index 0 and inserts it at index 2: {0,1,2,3} becomes {1,2,0,3}.
    list.Move(0, 2);
    EXPECT_EQ(keys(list), (std::vector<int>{1, 2, 0, 3}));
    list.Move(3, 0);
    EXPECT_EQ(keys(list), (std::vector<int>{3, 1, 2, 0}));
    list.Exchange(1, 3);
    EXPECT_EQ(keys(list), (std::vector<int>{3, 0, 2, 1}));
    // Reordering sends no notifications.
    EXPECT_TRUE(list.log.isEmpty());
}

TEST_F(ListTemplateTest, ErrorsCarryTheirTextAndLeaveTheListAsItWas)
{
    // Both lists do not own their items, because the stack objects a and b are shared between
    // them.
    List list(false);
    List sorted(false, compareKeys, true);
    Counted a(1), b(2);
    list.Add(&a);
    list.Add(&b);
    sorted.Add(&a);
    sorted.Add(&b);
    List empty;
    struct Case {
        std::function<void()> op;
        const char *message;
    };
    // First on an empty list reports index 0 and Last reports -1 (Count - 1); a capacity below the
    // count of 2 is rejected, as are the large capacity and count values.
    const std::vector<Case> cases = {
        {[&] { empty.First(); }, "List index out of bounds (0)"},
        {[&] { empty.Last(); }, "List index out of bounds (-1)"},
        {[&] { list.Get(2); }, "List index out of bounds (2)"},
        {[&] { list.Put(-1, &a); }, "List index out of bounds (-1)"},
        {[&] { list.Delete(5); }, "List index out of bounds (5)"},
        {[&] { list.Exchange(0, 2); }, "List index out of bounds (2)"},
        {[&] { list.Move(0, 7); }, "List index out of bounds (7)"},
        {[&] { list.Move(9, 1); }, "List index out of bounds (9)"},
        {[&] { list.Insert(3, &a); }, "List index out of bounds (3)"},
        {[&] { list.SetCapacity(1); }, "List capacity out of bounds (1)"},
        {[&] { list.SetCapacity(134217728); }, "List capacity out of bounds (134217728)"},
        {[&] { list.SetCount(-1); }, "List count out of bounds (-1)"},
        {[&] { list.SetCount(134217728); }, "List count out of bounds (134217728)"},
        {[&] { sorted.Insert(0, &a); }, "Operation not allowed on sorted list"},
        {[&] { sorted.Move(0, 1); }, "Operation not allowed on sorted list"},
        {[&] {
             int i;
             list.Find(&a, i);
         },
         "Find failed, e.c. CompareItems = NULL"},
        {[&] { list.Sort(); }, "Find failed, e.c. CompareItems = NULL"},
        {[&] { list.setSorted(true); }, "Find failed, e.c. CompareItems = NULL"},
        {[&] { list.GetEnumerator()->Current(); }, "List index out of bounds (-1)"},
    };
    for (const Case &c : cases) {
        // Each failing call must leave both lists exactly as they were.
        EXPECT_EQ(errorOf(c.op), QString::fromLatin1(c.message));
        EXPECT_EQ(keys(list), (std::vector<int>{1, 2}));
        EXPECT_EQ(keys(sorted), (std::vector<int>{1, 2}));
    }
    // The failed setSorted(true) does not leave the list marked sorted.
    EXPECT_FALSE(list.Sorted());
}

// Own list holds a b c d; the sources hold c d e f. Membership is by identity.
TEST_F(ListTemplateTest, AssignOperators)
{
    Counted a(1), b(2), c(3), d(4), e(5), f(6);
    List listA, listB;
    for (Counted *x : {&a, &b, &c, &d})
        listA.Add(x);
    for (Counted *x : {&c, &d, &e, &f})
        listB.Add(x);
    struct Case {
        TListAssignOp op;
        std::vector<int> expected;
    };
    // laOr appends only the source items not already held; laXor keeps own-only items and then
    // source-only ones; laDestUnique gives the source-only items f then e, opposite to listB's
    // order.
    const std::vector<Case> cases = {
        {laCopy, {3, 4, 5, 6}}, {laAnd, {3, 4}},       {laOr, {1, 2, 3, 4, 5, 6}},
        {laXor, {1, 2, 5, 6}},  {laSrcUnique, {1, 2}}, {laDestUnique, {6, 5}},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(int(cs.op));
        List own;
        own.Assign(&listA);
        own.Assign(&listB, cs.op);
        EXPECT_EQ(keys(own), cs.expected);

        List other; // the three-argument form copies ListA first
        other.Add(&f);
        // The f added first is gone after the copy of listA, so the result must match the two-step
        // form.
        other.Assign(&listA, cs.op, &listB);
        EXPECT_EQ(keys(other), cs.expected);
    }
    List copy;
    copy.Assign(&listB);
    // A laCopy also takes the source's capacity.
    EXPECT_EQ(copy.Capacity(), listB.Capacity());
}

TEST_F(ListTemplateTest, CopyAssignKeepsItemsThatStayInAnOwningList)
{
    List owner(true);
    Counted *kept = new Counted(1);
    owner.Add(kept);
    owner.Add(new Counted(2));
    List view;
    view.Add(kept);

    owner.Assign(&view); // item 2 is dropped and freed, item 1 stays and must live on
    EXPECT_EQ(Counted::alive, 1);
    ASSERT_EQ(owner.Count(), 1);
    EXPECT_EQ(owner.Get(0)->key, 1);

    owner.Add(new Counted(3));
    // Assigning a list onto itself changes nothing and frees nothing.
    owner.Assign(&owner); // onto itself: unchanged
    EXPECT_EQ(keys(owner), (std::vector<int>{1, 3}));
    EXPECT_EQ(Counted::alive, 2);
}

TEST_F(ListTemplateTest, EnumeratorWalksFrontToBack)
{
    List list;
    // A fresh enumerator starts before the first item, so MoveNext on an empty list is false at
    // once.
    EXPECT_FALSE(list.GetEnumerator()->MoveNext());
    Counted a(1), b(2);
    list.Add(&a);
    list.Add(&b);
    std::vector<int> seen;
    for (auto en = list.GetEnumerator(); en->MoveNext();)
        seen.push_back(en->Current()->key);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST_F(ListTemplateTest, NoReleaseDeleterLeavesItemsAlone)
{
    Counted a(1);
    {
        // With TzovNoRelease as the deleter, even an owning list never frees: a is a stack object
        // and is still alive after Delete and after the list's destructor.
        TzovListTemplate<Counted, TzovNoRelease<Counted>> list(true);
        list.Add(&a);
        list.Delete(0);
        list.Add(&a);
    }
    EXPECT_EQ(Counted::alive, 1);
}

#ifndef QT_NO_DEBUG
TEST(ListTemplateDeathTest, OwningListRefusesToFreeAnItemItStillHolds)
{
    // Only built when QT_NO_DEBUG is not defined: deleting index 0 while the same pointer is still
    // at index 1 aborts with a message containing "still holds" instead of freeing the item.
    EXPECT_DEATH(
        {
            TzovListTemplate<Counted> list(true);
            auto *twice = new Counted(1);
            list.Add(twice);
            list.Add(twice);
            list.Delete(0);
        },
        "still holds");
}
#endif

} // namespace
