// Ulvenor: the operator workstation (Work mode) and the project editor ("/cfg").
// Every question goes to the operator: this program installs no scripted answers and
// reads no test variables (those live in the test host, program/testhost).

#include "platform/classlib/Application.h"
#include "platform/classlib/Services.h"
#include "platform/system/HugePageHeap.h"
#include "program/ProgramMain.h"

#include <csignal>

int main(int argc, char **argv)
{
    // Past a file-size limit a write then fails, and a save says so, instead of the signal
    // ending the program with the engineer's unsaved work. Set first: caches are written while
    // the application starts.
    std::signal(SIGXFSZ, SIG_IGN);
    // The termination signals are held back already, since the program was loaded
    // (SignalsAtLoad.cpp), until RunUlvenor installs their handlers.
    ulvsystem::restartWithHugePageHeap(argv);
    classlib::Application app(argc, argv);
    classlib::Services services;
    services.makeCurrent();
    return RunProgram();
}
