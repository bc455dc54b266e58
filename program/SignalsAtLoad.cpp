// The executable's earliest code: the loader runs the pre-initialisers of the program itself
// before the static constructors of any library (Qt's, the C++ library's, fontconfig's...),
// which take most of the first tens of milliseconds of a start. The termination signals are
// held back from here, through the restart for the heap (the mask survives it) and the loading
// of the program's libraries, until the handlers are in place; before this only the loader's
// mapping and linking of the executable's own few libraries is left, where a signal still takes
// its default action. Linked into each executable of the program, never into a library: only an
// executable's pre-initialisers run.

#include "platform/system/SignalHold.h"

namespace {

void holdSignalsAtLoad(int, char **, char **)
{
    ulvsystem::holdTerminationSignals();
}

using PreInitialiser = void (*)(int, char **, char **);
__attribute__((section(".preinit_array"), used)) const PreInitialiser s_holdSignalsAtLoad = holdSignalsAtLoad;

} // namespace
