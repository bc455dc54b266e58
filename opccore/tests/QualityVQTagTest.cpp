/*
 * Tests the TzovOpcVQTag entry, checking the fields each constructor fills in. It also tests
 * TzovOpcListVQTag, checking that the list deletes its entries only when it was built to own them.
 * CountedVQTag counts live entries through a reference to a counter the test owns.
 */
#include "opccore/client/zovOpcVQTag.h"

#include <gtest/gtest.h>

namespace {

struct CountedVQTag : TzovOpcVQTag {
    // The counter must outlive every entry that holds a reference to it.
    explicit CountedVQTag(int &alive) : TzovOpcVQTag(QStringLiteral("A\\B")), m_alive(alive) { ++m_alive; }
    ~CountedVQTag() override { --m_alive; }
    int &m_alive;
};

} // namespace

TEST(QualityVQTag, ConstructorsFillTheEntry)
{
    const TzovOpcVQTag read(QStringLiteral("Sub\\Q1"));
    EXPECT_EQ(read.OpcName(), QStringLiteral("Sub\\Q1"));
    EXPECT_TRUE(read.Value().isEmpty());
    // Written unchanged, such an entry sends its value with the quality 0.
    EXPECT_TRUE(read.QualitySpecified());
    EXPECT_EQ(read.Quality(), 0);
    EXPECT_EQ(read.TimeStamp(), 0.0);
    EXPECT_EQ(read.Result(), 0);

    // The arguments are the name, the value, whether the quality is specified, and the quality.
    // Here they give QualitySpecified false and Quality 0x00C0.
    const TzovOpcVQTag write(QStringLiteral("Sub\\Q2"), classlib::Variant::fromInt(5), false, 0x00C0);
    EXPECT_EQ(write.Value(), classlib::Variant::fromInt(5));
    EXPECT_FALSE(write.QualitySpecified());
    EXPECT_EQ(write.Quality(), 0x00C0);
    EXPECT_EQ(write.TimeStamp(), 0.0);
    EXPECT_EQ(write.Result(), 0);
}

TEST(QualityVQTag, BatchOwnsItsEntriesOnlyWhenAsked)
{
    int alive = 0;
    {
        // An owning list deletes both entries when it goes out of scope, which brings the count
        // back to 0.
        TzovOpcListVQTag owning(true);
        owning.Add(new CountedVQTag(alive));
        owning.Add(new CountedVQTag(alive));
        EXPECT_FALSE(owning.Sorted());
        EXPECT_EQ(alive, 2);
    }
    EXPECT_EQ(alive, 0);

    CountedVQTag kept(alive);
    {
        TzovOpcListVQTag borrowing(false);
        // kept lives on the stack, so only a list that does not own its entries may hold it. Clear
        // and the list's destruction must leave it alive.
        borrowing.Add(&kept);
        borrowing.Clear();
    }
    EXPECT_EQ(alive, 1);
}
