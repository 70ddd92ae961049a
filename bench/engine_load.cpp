// Processor utilisation and resident memory of the burn engine under full load.
// Usage: engine_load N. Burns with N workers for 15 s and prints, for each 5 s in turn, the
// utilisation (user + system time) / (wall time x processors) and the system share of the
// time used, and after 10 s the resident memory per worker. The first seconds carry the
// kernel's work of faulting crypt_out in, page by page, as the cipher passes first write
// its pages. The busy share of the whole machine, beside it, shows what other processes
// took.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "sweat house/generate_sweat.h"

namespace {

double seconds(const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

struct times {
    double wall, user, system;
    double machine_busy, machine_all;  // clock ticks of every process, from /proc/stat
};

times now() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // cpu user nice system idle iowait irq softirq steal
    std::ifstream stat("/proc/stat");
    std::string cpu;
    double ticks[8] = {};
    stat >> cpu;
    for (double &t : ticks) stat >> t;
    const double idle = ticks[3] + ticks[4];
    double all = 0;
    for (double t : ticks) all += t;
    return {wall, seconds(usage.ru_utime), seconds(usage.ru_stime), all - idle, all};
}

double resident_mib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return -1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s N\n", argv[0]);
        return 2;
    }
    const int workers = std::atoi(argv[1]);
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    const double resident_before = resident_mib();
    if (!make_it_sweat(workers)) {
        std::fprintf(stderr, "make_it_sweat(%d) failed\n", workers);
        return 1;
    }
    const times start = now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const times after_5s = now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const times after_10s = now();
    const double resident_after_10s = resident_mib();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const times after_15s = now();
    stop_sweating();

    std::printf("%d workers on %ld processors\n", workers, processors);
    const auto print_window = [processors](const char *name, const times &from, const times &to) {
        const double system = to.system - from.system;
        const double used = to.user - from.user + system;
        const double machine_busy = (to.machine_busy - from.machine_busy) / (to.machine_all - from.machine_all);
        std::printf("  %s: utilisation %.4f, system share %.2f%% (all processes: %.4f busy)\n", name,
                    used / ((to.wall - from.wall) * static_cast<double>(processors)), 100 * system / used, machine_busy);
    };
    print_window(" 0-5 s ", start, after_5s);
    print_window(" 5-10 s", after_5s, after_10s);
    print_window("10-15 s", after_10s, after_15s);
    std::printf("  resident after 10 s: %.1f MiB per worker (%.0f MiB in all)\n",
                (resident_after_10s - resident_before) / workers, resident_after_10s - resident_before);
    return 0;
}
