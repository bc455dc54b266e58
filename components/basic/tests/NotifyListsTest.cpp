/*
 * Tests TzovListNotify1 and TzovListNotify2, observer lists that key std::function callbacks by
 * integer ids, using an empty Panel struct as the sender. Add returns a new id or takes an
 * explicit one, Remove takes an id, and RunNotify calls each set callback in id order with the
 * given arguments. The tests cover how ids are handed out, skipped empty functions, a flag shared
 * by reference, changes made to the list while it runs, destruction during a run and exceptions.
 */
#include "components/basic/zovNotifyLists.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace {

// Stand-ins for the panels' method types.
struct Panel {};
using ChangeFn = std::function<void(Panel *)>;
using SelectFn = std::function<void(Panel *, const QString &, bool &goNextNode)>;
using ChangeList = TzovListNotify1<ChangeFn>;
using SelectList = TzovListNotify2<SelectFn>;

TEST(NotifyListsTest, IdsStartAtOneAndAreNeverHandedOutTwice)
{
    ChangeList list;
    QStringList calls;
    // Each observer keeps its name by value and the calls list by reference, so the run order can
    // be checked afterwards.
    auto observer = [&](const char *name) { return [&calls, name](Panel *) { calls << name; }; };
    EXPECT_EQ(list.Add(observer("a")), 1);
    EXPECT_EQ(list.Add(observer("b")), 2);
    EXPECT_EQ(list.Add(observer("c")), 3);
    // Removing an id that is already gone, or was never given out, is a no-op, and id 2 is not
    // reused.
    list.Remove(2);
    list.Remove(2);  // twice
    list.Remove(99); // never given out
    EXPECT_EQ(list.Add(observer("d")), 4);

    list.Add(observer("x"), 3); // taken: the first subscription stays
    list.Add(observer("e"), 6); // free: placed in id order
    // An explicit id does not advance the counter, so the next automatic id is 5, and then 7
    // because 6 is taken.
    EXPECT_EQ(list.CurId(), 4);
    EXPECT_EQ(list.Add(observer("f")), 5);
    EXPECT_EQ(list.Add(observer("g")), 7); // 6 is taken by the explicit add

    Panel panel;
    list.RunNotify(&panel);
    // RunNotify goes by id, so e (id 6) runs after f (id 5) although it was added before f.
    EXPECT_EQ(calls, QStringList({"a", "c", "d", "f", "e", "g"}));
    list.Remove(6);
    EXPECT_FALSE(list.Contains(6));
    EXPECT_TRUE(list.Contains(7));
}

TEST(NotifyListsTest, UnsetMethodsAreSkippedAndTheSameMethodTwiceIsCalledTwice)
{
    ChangeList list;
    int calls = 0;
    const ChangeFn count = [&](Panel *) { ++calls; };
    // An empty function still gets an id and stays subscribed, but RunNotify skips it.
    EXPECT_EQ(list.Add(ChangeFn{}), 1);
    list.Add(count);
    list.Add(count);
    ChangeList empty;
    empty.RunNotify(nullptr);
    list.RunNotify(nullptr);
    // The same callable added twice holds two ids and is called twice.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(list.Contains(1));
}

TEST(NotifyListsTest, SelectRunSharesTheGoNextNodeFlag)
{
    SelectList list;
    bool seenBySecond = true;
    list.Add([](Panel *, const QString &ids, bool &goNext) {
        EXPECT_EQ(ids, QStringLiteral("n1\nn2"));
        goNext = false;
    });
    list.Add([&](Panel *, const QString &, bool &goNext) { seenBySecond = goNext; });
    bool goNextNode = true;
    Panel panel;
    // goNextNode goes to each callback by reference in turn, so the first callback's false reaches
    // the second and the caller.
    list.RunNotify(&panel, QStringLiteral("n1\nn2"), goNextNode);
    EXPECT_FALSE(seenBySecond);
    EXPECT_FALSE(goNextNode);
}

// Observers that change the list while it runs: each entry present at the start and still
// present when reached is called once, in id order; entries added meanwhile wait.
TEST(NotifyListsTest, ChangesDuringARun)
{
    struct Case {
        const char *name;
        // What observer "b" (id 2 of a, b, c, d) does when called.
        std::function<void(ChangeList &, QStringList &)> actionOfB;
        QStringList expectedCalls;
        int countAfter;
    };
    const std::vector<Case> cases = {
        {"removes itself", [](ChangeList &l, QStringList &) { l.Remove(2); }, {"a", "b", "c", "d"}, 3},
        {"removes the next", [](ChangeList &l, QStringList &) { l.Remove(3); }, {"a", "b", "d"}, 3},
        {"removes an earlier one", [](ChangeList &l, QStringList &) { l.Remove(1); }, {"a", "b", "c", "d"}, 3},
        {"removes all the rest",
         [](ChangeList &l, QStringList &) {
             l.Remove(3);
             l.Remove(4);
             l.Remove(1);
         },
         {"a", "b"},
         1},
        {"re-subscribes",
         [](ChangeList &l, QStringList &calls) {
             l.Remove(2);
             l.Add([&calls](Panel *) { calls << "b2"; });
         },
         {"a", "b", "c", "d"},
         4},
        {"adds another",
         [](ChangeList &l, QStringList &calls) { l.Add([&calls](Panel *) { calls << "e"; }); },
         {"a", "b", "c", "d"},
         5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChangeList list;
        QStringList calls;
        for (const char *name : {"a", "b", "c", "d"}) {
            const QString n = QString::fromLatin1(name);
            // c is the current Case, captured by reference; only observer b runs its action.
            list.Add([&, n](Panel *) {
                calls << n;
                if (n == QLatin1String("b"))
                    c.actionOfB(list, calls);
            });
        }
        list.RunNotify(nullptr);
        EXPECT_EQ(calls, c.expectedCalls);
        EXPECT_EQ(list.Count(), c.countAfter);
    }
}

// Every subscriber re-subscribing during the run (live bindings rebuilt on a reload): each
// is called exactly once, none is skipped.
TEST(NotifyListsTest, AllObserversReSubscribingAreEachCalledOnce)
{
    ChangeList list;
    QStringList calls;
    std::function<void(int &, QString)> subscribe = [&](int &id, QString name) {
        // idRef points at the caller's slot in ids, so each callback removes its current id and
        // writes the new one back into the same slot.
        id = list.Add([&, name, idRef = &id](Panel *) {
            calls << name;
            list.Remove(*idRef);
            subscribe(*idRef, name);
        });
    };
    int ids[3] = {};
    subscribe(ids[0], QStringLiteral("x"));
    subscribe(ids[1], QStringLiteral("y"));
    subscribe(ids[2], QStringLiteral("z"));
    list.RunNotify(nullptr);
    EXPECT_EQ(calls, QStringList({"x", "y", "z"}));
    EXPECT_EQ(list.Count(), 3);
    // Ids 1 to 3 become 4 to 6, and the new entries wait for the next run, so each name is logged
    // once.
    EXPECT_EQ(ids[2], 6);
}

// A method that unsubscribes itself keeps what it captured until it returns.
TEST(NotifyListsTest, SelfRemovalKeepsTheRunningMethodIntact)
{
    struct Sentinel {
        bool alive = true;
        Sentinel() = default;
        Sentinel(const Sentinel &) = default;
        // The destructor clears alive, so reading it after Remove shows whether the running
        // callback's captured copy was destroyed.
        ~Sentinel() { alive = false; }
    };
    ChangeList list;
    bool aliveAfterRemove = false;
    int id = 0;
    id = list.Add([&, sentinel = Sentinel()](Panel *) {
        list.Remove(id);
        // Read after Remove: it must still be true while the callback that removed itself is
        // running.
        aliveAfterRemove = sentinel.alive;
    });
    list.RunNotify(nullptr);
    EXPECT_TRUE(aliveAfterRemove);
    EXPECT_EQ(list.Count(), 0);
}

TEST(NotifyListsTest, ListDestroyedByAnObserverEndsTheRun)
{
    auto *list = new ChangeList;
    int later = 0;
    // The first callback deletes the list, so the run must stop without calling the second one.
    list->Add([&](Panel *) { delete list; });
    list->Add([&](Panel *) { ++later; });
    list->RunNotify(nullptr);
    EXPECT_EQ(later, 0);
}

TEST(NotifyListsTest, ExceptionFromAnObserverReachesTheCaller)
{
    ChangeList list;
    list.Add([](Panel *) { throw classlib::Exception(QStringLiteral("boom")); });
    EXPECT_THROW(list.RunNotify(nullptr), classlib::Exception);
    // The exception reaches the caller, and the observer stays subscribed.
    EXPECT_EQ(list.Count(), 1);
}

} // namespace
