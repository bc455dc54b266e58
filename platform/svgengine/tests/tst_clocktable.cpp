/*
 * Tests ClockTable, a table with a limit that evicts by a clock hand once it is full. Entries
 * marked by use() are spared once and unmarked; unmarked ones are let go. The first test replays
 * insert and use sequences on a table of three and compares the keys that survive. The second
 * churns fifty keys through four slots, checking that each value stays with its key, then checks
 * setLimit.
 */
#include "platform/svgengine/ClockTable.h"

#include <QString>
#include <functional>
#include <gtest/gtest.h>

using namespace svgengine;

namespace {

QStringList keysOf(const ClockTable<QString, int> &t, const QStringList &candidates)
{
    // Returns the candidates the table still holds, in the candidates' order, so kept lists
    // compare without depending on slot order.
    QStringList in;
    for (const QString &k : candidates)
        if (t.find(k))
            in << k;
    return in;
}

} // namespace

// Each insertion into a full table lets go of one entry: the first the hand meets that was
// not used since it last passed; used ones get another round.
TEST(ClockTable, AFullTableLetsGoOfOneEntryNotUsedLately)
{
    const QStringList all{"a", "b", "c", "d", "e", "f", "g"};
    struct Case {
        const char *name;
        std::function<void(ClockTable<QString, int> &)> steps;
        QStringList kept;
    } cases[] = {
        {"in the order they came",
         [](auto &t) {
             // Traced: a, b and c fill the three slots, d evicts a and e evicts b, leaving c, d,
             // e.
             for (const char *k : {"a", "b", "c", "d", "e"})
                 t.insert(QString::fromLatin1(k), 1);
         },
         {"c", "d", "e"}},
        {"a used entry gets another round",
         [](auto &t) {
             for (const char *k : {"a", "b", "c"})
                 t.insert(QString::fromLatin1(k), 1);
             t.use(QStringLiteral("a"));
             t.insert(QStringLiteral("d"), 1); // passes a, lets go of b
             t.insert(QStringLiteral("e"), 1); // lets go of c
         },
         {"a", "d", "e"}},
        {"a mark lasts one round only",
         [](auto &t) {
             for (const char *k : {"a", "b", "c"})
                 t.insert(QString::fromLatin1(k), 1);
             t.use(QStringLiteral("a"));
             // d clears a's mark and evicts b, e evicts c, and f now meets a unmarked and evicts
             // it. g then evicts d, leaving e, f, g.
             for (const char *k : {"d", "e", "f", "g"})
                 t.insert(QString::fromLatin1(k), 1);
         },
         {"e", "f", "g"}},
        {"all used: the hand clears them and takes the first",
         [](auto &t) {
             for (const char *k : {"a", "b", "c"})
                 t.insert(QString::fromLatin1(k), 1);
             for (const char *k : {"a", "b", "c"})
                 t.use(QString::fromLatin1(k));
             // The hand clears a, b and c in one lap, comes back to a, now unmarked, and evicts
             // it.
             t.insert(QStringLiteral("d"), 1);
         },
         {"b", "c", "d"}},
        {"a key inserted again is replaced, not added",
         [](auto &t) {
             for (const char *k : {"a", "b", "c"})
                 t.insert(QString::fromLatin1(k), 1);
             t.insert(QStringLiteral("a"), 2); // and counts as used
             // The replaced a is marked, so d passes it and evicts b.
             t.insert(QStringLiteral("d"), 1);
         },
         {"a", "c", "d"}},
        {"a look-up alone marks nothing",
         [](auto &t) {
             for (const char *k : {"a", "b", "c"})
                 t.insert(QString::fromLatin1(k), 1);
             EXPECT_TRUE(t.find(QStringLiteral("a")));
             // find leaves a unmarked, so d evicts a as in the first case.
             t.insert(QStringLiteral("d"), 1);
         },
         {"b", "c", "d"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClockTable<QString, int> t(3);
        c.steps(t);
        // Each case inserts at least four keys into three slots, so a full table must stay at
        // exactly three.
        EXPECT_EQ(keysOf(t, all), c.kept);
        EXPECT_EQ(t.size(), 3);
    }
}

TEST(ClockTable, ValuesFollowTheirKeysThroughReusedSlots)
{
    ClockTable<QString, int> t(4);
    for (int i = 0; i < 50; ++i) {
        // Every third key is marked, so the hand skips slots irregularly and keys land in reused
        // slots in a shifting order.
        t.insert(QString::number(i), i * 10);
        if (i % 3 == 0)
            t.use(QString::number(i));
        for (int k = 0; k <= i; ++k)
            if (const int *v = t.find(QString::number(k)).value) {
                ASSERT_EQ(*v, k * 10) << "key " << k << " after " << i;
            }
        ASSERT_LE(t.size(), 4);
    }
    EXPECT_EQ(*t.find(QStringLiteral("49")).value, 490);
    // A new limit starts empty; a limit of nothing still keeps the last entry.
    t.setLimit(0);
    EXPECT_EQ(t.size(), 0);
    t.insert(QStringLiteral("x"), 1);
    t.insert(QStringLiteral("y"), 2);
    // y displaces x, so a limit of zero behaves as a limit of one.
    EXPECT_EQ(t.size(), 1);
    EXPECT_EQ(*t.find(QStringLiteral("y")).value, 2);
}
