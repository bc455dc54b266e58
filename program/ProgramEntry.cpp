// The program as the executable (main.cpp) loads it: the application, the services object
// and the run, with the termination signals still held until RunUlvenor installs their
// handlers.

#include "platform/classlib/Application.h"
#include "platform/classlib/Services.h"
#include "program/ProgramMain.h"

// argc lives in the executable's main for the whole run, as QApplication needs.
extern "C" __attribute__((visibility("default"))) int ulvenorProgramMain(int *argc, char **argv)
{
    classlib::Application app(*argc, argv);
    classlib::Services services;
    services.makeCurrent();
    return RunProgram();
}
