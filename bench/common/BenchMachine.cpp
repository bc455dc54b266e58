/*
 * Describes the machine a benchmark runs on and the resources the process used.
 * reportAtStartAndExit prints the processor model, the cores this process may run on and the load
 * average once. It then registers a handler that prints page faults, peak memory, CPU time and
 * involuntary context switches under the given name at normal exit. The remaining functions read
 * and format those figures from /proc, the scheduler and getrusage.
 */
#include "bench/common/BenchMachine.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <time.h>
#include <unistd.h>

namespace benchmachine {

namespace {

// Returns the first line of the file that starts with prefix, or an empty string when no line does
// or the file cannot be read.
std::string firstLineWith(const char *path, const std::string &prefix)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line;
    }
    return {};
}

std::string trimmed(const std::string &s)
{
    const auto b = s.find_first_not_of(" \t");
    const auto e = s.find_last_not_of(" \t\n");
    // A string of blanks only gives an empty result; trimming at the end also removes a newline.
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Set by reportAtStartAndExit before the exit handler can print it.
const char *g_name = "benchmark";

void printExitUsage()
{
    std::printf("%s: %s\n", g_name, usageLine(selfUsage()).c_str());
    std::fflush(stdout);
}

} // namespace

std::string machineLine()
{
    std::string model = firstLineWith("/proc/cpuinfo", "model name");
    // The model is the text after the line's colon.
    model = model.empty() ? std::string("unknown processor") : trimmed(model.substr(model.find(':') + 1));

    std::string cores;
    int usable = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        // Runs of cores as ranges: "0-7", "2,5-6".
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (!CPU_ISSET(c, &set))
                continue;
            // For the affinity set {0, 1, 2, 3, 5} this yields "0-3,5" with usable 5; c then jumps
            // to the last core of each run.
            int last = c;
            while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set))
                ++last;
            usable += last - c + 1;
            cores += (cores.empty() ? "" : ",") + std::to_string(c) + (last > c ? "-" + std::to_string(last) : "");
            c = last;
        }
    }
    std::string load;
    {
        std::ifstream in("/proc/loadavg");
        std::string a, b, c;
        if (in >> a >> b >> c)
            load = a + " " + b + " " + c;
        else
            load = "unknown";
    }
    std::ostringstream out;
    // Usable cores are those in the affinity mask; the second count is every core online.
    out << "Machine: " << model << "; " << usable << " of " << sysconf(_SC_NPROCESSORS_ONLN) << " cores available ("
        << cores << "); load average " << load;
    return out.str();
}

Usage usageOf(const rusage &u)
{
    Usage r;
    r.minorFaults = u.ru_minflt;
    r.majorFaults = u.ru_majflt;
    // ru_maxrss is in kilobytes on Linux; usageLine divides it by 1024 to get MB.
    r.peakRssKb = u.ru_maxrss;
    r.userSeconds = double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) / 1e6;
    r.systemSeconds = double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6;
    r.involuntarySwitches = u.ru_nivcsw;
    return r;
}

Usage selfUsage()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return usageOf(u);
}

std::string usageLine(const Usage &u)
{
    // snprintf truncates a line longer than the buffer instead of writing past it.
    char text[240];
    std::snprintf(text, sizeof text,
                  "page faults %ld minor, %ld major; peak RSS %.1f MB; CPU %.2f s user, %.2f s system; %ld involuntary "
                  "context switches",
                  u.minorFaults, u.majorFaults, u.peakRssKb / 1024.0, u.userSeconds, u.systemSeconds,
                  u.involuntarySwitches);
    return text;
}

// CPU time of the calling thread only, in seconds.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void reportAtStartAndExit(const char *benchmark)
{
    g_name = benchmark;
    std::printf("%s\n", machineLine().c_str());
    std::fflush(stdout);
    // atexit runs the handler on return from main or on exit(), not when the process is killed;
    // each call registers another handler.
    std::atexit(printExitUsage);
}

} // namespace benchmachine
