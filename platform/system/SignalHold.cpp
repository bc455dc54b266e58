/*
 * Adds the termination signals to the signal mask, so they stay pending until unblocked.
 */
#include "platform/system/SignalHold.h"

namespace ulvsystem {

void holdTerminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kTerminationSignals)
        sigaddset(&set, signal);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

} // namespace ulvsystem
