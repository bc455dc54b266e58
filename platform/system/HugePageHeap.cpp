/*
 * Restarts the process, once, with glibc's huge-page heap tunable added to GLIBC_TUNABLES.
 * restartWithHugePageHeap collects the environment, the glibc version and the kernel's
 * transparent-hugepage setting, and passes them to hugePageTunables, which takes no input of its
 * own. When that gives a value, the variable is set and the running executable is started again.
 * The new process finds the tunable already present and goes no further.
 */
#include "platform/system/HugePageHeap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gnu/libc-version.h>
#include <unistd.h>

namespace ulvsystem {

namespace {

constexpr const char *kTunable = "glibc.malloc.hugetlb";

std::string kernelSetting()
{
    FILE *f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (!f)
        return {};
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    return read ? std::string(line) : std::string();
}

} // namespace

std::optional<std::string> hugePageTunables(const char *tunables, const char *preload, const char *libcVersion,
                                            const char *kernelSetting)
{
    // Any mention of the tunable counts, whatever its value, so both the restarted process and an
    // explicit =0 stop here.
    if (tunables && std::strstr(tunables, kTunable))
        return std::nullopt;
    if (preload && *preload)
        return std::nullopt;
    int major = 0, minor = 0;
    // Example: "2.39" passes; "2.34" fails on its minor part; text that does not parse gives no
    // restart.
    if (!libcVersion || std::sscanf(libcVersion, "%d.%d", &major, &minor) != 2 || (major == 2 && minor < 35) ||
        major < 2)
        return std::nullopt;
    // "always [madvise] never": huge pages go to a process that asks for them.
    if (!kernelSetting || !std::strstr(kernelSetting, "[madvise]"))
        return std::nullopt;
    // Example: "glibc.malloc.check=0" becomes "glibc.malloc.check=0:glibc.malloc.hugetlb=1"; an
    // unset or empty variable gives only "glibc.malloc.hugetlb=1".
    std::string value = tunables ? tunables : "";
    if (!value.empty())
        value += ':';
    value += kTunable;
    value += "=1";
    return value;
}

void restartWithHugePageHeap(char **argv)
{
    if (!argv || !argv[0])
        return;
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    const std::optional<std::string> value =
        hugePageTunables(tunables, std::getenv("LD_PRELOAD"), gnu_get_libc_version(), kernelSetting().c_str());
    if (!value)
        return;
    // The old text is copied before setenv, because the pointer from getenv may not stay valid
    // once the variable is replaced.
    const std::string previous = tunables ? tunables : "";
    if (setenv("GLIBC_TUNABLES", value->c_str(), 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    // Not restarted: go on as we are, with the environment as it was.
    if (tunables)
        setenv("GLIBC_TUNABLES", previous.c_str(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
}

} // namespace ulvsystem
