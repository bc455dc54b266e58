/*
 * Tests TzovOpcListNotify as a registry of observers keyed by integer ids. Add hands out ids
 * counting up from 1 or takes a requested id that is free, Remove frees one, and RunNotify calls
 * the set observers in id order with the sender it is given. The second test checks which
 * observers a run reaches when they remove themselves or add others while it runs.
 */
#include "opccore/model/zovOpcListNotify.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>

namespace {

TEST(OpcListNotifyTest, RegistrationOrderIdsAndSender)
{
    TzovOpcListNotify list;
    EXPECT_FALSE(list.Sorted());
    EXPECT_TRUE(list.DestroyItems());
    QObject sender;
    QStringList calls;
    auto observer = [&](const char *name) {
        return [&, name](QObject *s) {
            EXPECT_EQ(s, &sender);
            calls << QString::fromLatin1(name);
        };
    };
    EXPECT_EQ(list.Add(observer("1")), 1);
    EXPECT_EQ(list.Add(observer("2")), 2);
    EXPECT_EQ(list.Add(observer("3")), 3);
    list.Remove(2);
    EXPECT_EQ(list.Add(TNotifyEvent{}), 4); // unset: skipped, but holds its id
    list.Add(observer("2b"), 2);            // back at its place in id order
    list.Add(observer("x"), 3);             // taken: ignored
    list.RunNotify(&sender);
    EXPECT_EQ(calls, QStringList({"1", "2b", "3"}));
    // The four entries are 1, 2b, 3 and the unset 4, so an unset entry still counts, and the next
    // free id follows the highest one.
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Add(observer("5")), 5);
}

// Observers that unregister themselves, add others or go away during a run.
TEST(OpcListNotifyTest, ObserversChangingTheListDuringARun)
{
    TzovOpcListNotify list;
    QStringList calls;
    int first = 0;
    // first is assigned before any run, so the reference capture sees the id the observer must
    // remove.
    first = list.Add([&](QObject *) {
        calls << "first";
        list.Remove(first);
        list.Add([&](QObject *) { calls << "added"; });
    });
    const int second = list.Add([&](QObject *) {
        calls << "second";
        list.Remove(second);
    });
    list.Add([&](QObject *) { calls << "third"; });
    list.RunNotify(nullptr);
    EXPECT_EQ(calls, QStringList({"first", "second", "third"}));
    calls.clear();
    list.RunNotify(nullptr);
    // "added" was registered during the first run and was not reached by it; it gets id 4 and so
    // runs after third. The two self-removed observers are gone.
    EXPECT_EQ(calls, QStringList({"third", "added"}));
}

} // namespace
