// Preloaded into a program by the end-to-end tests: a termination signal raised while the
// libraries' static constructors run, before any code of the executable's own objects (as a
// shutdown's SIGTERM in the first tens of milliseconds of a start).

#include <csignal>

namespace {
__attribute__((constructor)) void raiseWhileTheLibrariesLoad()
{
    std::raise(SIGTERM);
}
} // namespace
