#pragma once
// The signals that ask the program to end, and their hold from its earliest code on. Free of
// Qt, so that the executable that holds them links nothing but the runtimes.

#include <csignal>

namespace ulvsystem {

// SIGTERM (a shutdown, `kill`), SIGHUP (the session ends), SIGINT (Ctrl+C in a terminal).
inline constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Holds the termination signals back from the program's first code until the handlers are in
// place: the start loads its libraries and makes the application before any handler could be
// installed, and a signal then would end the program by its default action. The mask and a
// pending signal survive the restart for the heap and the loading of the program's libraries;
// the handlers' installation (TerminationSignals) lets a held signal through, to be handled as
// any other.
void holdTerminationSignals();

} // namespace ulvsystem
