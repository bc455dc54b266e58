// Ulvenor: the operator workstation (Work mode) and the project editor ("/cfg").
// Every question goes to the operator: this program installs no scripted answers and
// reads no test variables (those live in the test host, program/testhost).
//
// The executable is only the program's door, linked with the C and C++ runtimes alone: the
// system's loader maps and links every library an executable names before any code of it
// runs, and a termination signal in that time takes its default action (143). Here that time
// is the runtimes' few milliseconds; the termination signals are held from the pre-initialiser
// (SignalsAtLoad.cpp) on, and the program itself (ProgramEntry.cpp: Qt, the shell, the modes
// and their 100-odd libraries) is loaded from beside the executable while they are held.

#include "platform/system/HugePageHeap.h"

#include <csignal>
#include <cstdio>
#include <dlfcn.h>

int main(int argc, char **argv)
{
    // Past a file-size limit a write then fails, and a save says so, instead of the signal
    // ending the program with the engineer's unsaved work. Set first: caches are written while
    // the application starts.
    std::signal(SIGXFSZ, SIG_IGN);
    // Before any library of the program is loaded: a restart here costs only this small file.
    ulvsystem::restartWithHugePageHeap(argv);
    // Found through the executable's run path (beside it). Every symbol is bound now, as the
    // loader did for the executable: a missing one ends the start here, not in mid-work.
    void *program = dlopen("libUlvenorProgram.so", RTLD_NOW | RTLD_GLOBAL);
    using Entry = int (*)(int *, char **);
    const auto entry = program ? reinterpret_cast<Entry>(dlsym(program, "ulvenorProgramMain")) : nullptr;
    if (!entry) {
        // No Qt here, so no logging category: the error goes where the loader's own would.
        std::fprintf(stderr, "Ulvenor: the program cannot be loaded: %s\n", dlerror());
        return 1;
    }
    return entry(&argc, argv);
}
