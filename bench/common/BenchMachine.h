#pragma once

// The machine a benchmark's figures come from, and what the run cost the process in page
// faults and peak memory. A figure means little without them: on a hypervisor touching new
// memory can cost several times what it does here, so the faults and the peak are what
// carries over from one machine to another.

#include <string>
#include <sys/resource.h>

namespace benchmachine {

// "Machine: <cpu model>; <n> of <m> cores available (<list>); load average <1 5 15>"
std::string machineLine();

// Minor and major page faults, peak resident set (KiB) and CPU of a getrusage result.
struct Usage {
    long minorFaults = 0;
    long majorFaults = 0;
    long peakRssKb = 0;
    double userSeconds = 0;
    double systemSeconds = 0;
    long involuntarySwitches = 0; // times the scheduler took the CPU away: the machine's load
};
Usage usageOf(const rusage &u);
Usage selfUsage();

// "page faults <minor> minor, <major> major; peak RSS <x> MB; CPU <u> s user, <s> s system;
// <n> involuntary context switches"
std::string usageLine(const Usage &u);

// CPU time of the calling thread: on a loaded machine a rate per CPU second moves less than
// one per wall-clock second (the cache and memory are still shared).
double threadCpuSeconds();

// Prints the machine line now and, when the process ends (return from main or exit), the
// process's own usage line, prefixed by the benchmark's name. Call once, first thing in main.
void reportAtStartAndExit(const char *benchmark);

} // namespace benchmachine
