#pragma once
// The heap on transparent huge pages. A Work-mode load of a large project allocates a few
// hundred megabytes in small pieces, and on 4 KB pages every one of them is first touched
// through a page fault: about a fifth of the load's time. glibc puts its heap on huge pages
// when its "glibc.malloc.hugetlb" tunable is set, which it reads only as a process starts.
// The launcher (run.sh) sets it in the environment before it starts the program; started
// without it, the program starts itself again with the tunable set before it does anything
// else: the executable before it loads the program's libraries (program/main.cpp), the test
// host after, which costs it a second loading of them (about 0.1 s) but still pays: on 4 KB
// pages the load takes two thirds more page faults and about 0.5 s more.

#include <optional>
#include <string>

namespace ulvsystem {

// Called first in main, before any thread or object exists. Returns, doing nothing, when
// hugePageTunables says no restart, or when the restart fails; otherwise it does not
// return. The process keeps its id, its arguments and its open files.
void restartWithHugePageHeap(char **argv);

// The GLIBC_TUNABLES to restart with, from what the process has: none when the tunable is
// already given (GLIBC_TUNABLES=glibc.malloc.hugetlb=0 keeps the plain heap), when a tool
// is preloaded (a profiler or checker is not left behind by a restart), when glibc is older
// than the tunable (2.35), or when the kernel's setting (the text of
// /sys/kernel/mm/transparent_hugepage/enabled) gives huge pages to every process anyway or
// to none.
std::optional<std::string> hugePageTunables(const char *tunables, const char *preload, const char *libcVersion,
                                            const char *kernelSetting);

} // namespace ulvsystem
