#include "platform/system/HugePageHeap.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using ulvsystem::hugePageTunables;

namespace {

TEST(HugePageHeap, RestartsOnlyWhenTheHeapWouldGainAndNobodyElseDecided)
{
    const char *onRequest = "always [madvise] never\n";
    struct Case {
        const char *tunables, *preload, *libc, *kernel;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, "2.36", onRequest, "glibc.malloc.hugetlb=1"},
        {"", "", "2.36", onRequest, "glibc.malloc.hugetlb=1"},
        // Other tunables are kept.
        {"glibc.malloc.arena_max=2", nullptr, "2.36", onRequest, "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        {nullptr, nullptr, "3.0", onRequest, "glibc.malloc.hugetlb=1"},
        // Given already, as on the restarted process or by the user (0 keeps the plain heap).
        {"glibc.malloc.hugetlb=1", nullptr, "2.36", onRequest, std::nullopt},
        {"glibc.malloc.hugetlb=0", nullptr, "2.36", onRequest, std::nullopt},
        // A preloaded tool stays with the process it was loaded into.
        {nullptr, "/usr/lib/x86_64-linux-gnu/valgrind/vgpreload_memcheck-amd64-linux.so", "2.36", onRequest,
         std::nullopt},
        // A glibc without the tunable.
        {nullptr, nullptr, "2.31", onRequest, std::nullopt},
        {nullptr, nullptr, "unknown", onRequest, std::nullopt},
        {nullptr, nullptr, nullptr, onRequest, std::nullopt},
        // Every process has huge pages already, none may have them, or the setting is unknown.
        {nullptr, nullptr, "2.36", "[always] madvise never\n", std::nullopt},
        {nullptr, nullptr, "2.36", "always madvise [never]\n", std::nullopt},
        {nullptr, nullptr, "2.36", "", std::nullopt},
        {nullptr, nullptr, "2.36", nullptr, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(hugePageTunables(c.tunables, c.preload, c.libc, c.kernel), c.expected)
            << (c.tunables ? c.tunables : "-") << " / " << (c.preload ? c.preload : "-") << " / "
            << (c.libc ? c.libc : "-") << " / " << (c.kernel ? c.kernel : "-");
    }
}

} // namespace
