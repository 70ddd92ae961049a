// The load a command puts on the machine: runs it in a process group of its own for a
// number of seconds, then ends the group with SIGTERM. Prints one line of key=value figures
// over the window from its start: the processor time that the group's processes used (their
// own and that of their children already waited for, from /proc/<pid>/stat), utilisation as
// that time over wall time times the processors this program may run on (which the command
// inherits), the system share of that time, and the group's resident memory at the end.
//
// Usage: load_meter SECONDS COMMAND [ARGUMENT...]
#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

struct group_usage {
    double user = 0, system = 0;  // seconds
    long resident_kib = 0;
};

// Sums the figures of every process whose process group is `group`.
group_usage usage_of(pid_t group) {
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    const long page_kib = sysconf(_SC_PAGESIZE) / 1024;
    group_usage usage;
    DIR *proc = opendir("/proc");
    if (proc == nullptr) return usage;
    while (const dirent *entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const std::string base = std::string("/proc/") + entry->d_name;
        std::ifstream stat(base + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The command name may hold spaces and parentheses: the fields follow its last ')'.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string state;
        long ppid = 0, pgrp = 0, skip = 0;
        double utime = 0, stime = 0, cutime = 0, cstime = 0;
        fields >> state >> ppid >> pgrp;
        for (int field = 6; field <= 13; ++field) fields >> skip;
        fields >> utime >> stime >> cutime >> cstime;
        if (!fields || pgrp != group) continue;
        usage.user += (utime + cutime) / tick;
        usage.system += (stime + cstime) / tick;
        std::ifstream statm(base + "/statm");
        long size = 0, resident = 0;
        if (statm >> size >> resident) usage.resident_kib += resident * page_kib;
    }
    closedir(proc);
    return usage;
}

}  // namespace

int main(int argc, char **argv) {
    const double seconds = argc >= 3 ? std::atof(argv[1]) : 0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s SECONDS COMMAND [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    const int processors = CPU_COUNT(&allowed);

    const auto began = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("load_meter: fork");
        return 1;
    }
    if (child == 0) {
        setpgid(0, 0);
        execvp(argv[2], argv + 2);
        std::perror("load_meter: exec");
        _exit(127);
    }
    setpgid(child, child);  // also here, so that the group exists before the first reading
    std::this_thread::sleep_until(began + std::chrono::duration<double>(seconds));
    int status = 0;
    // Gone before the window ended, the command measured nothing.
    if (waitpid(child, &status, WNOHANG) != 0) {
        std::fprintf(stderr, "load_meter: %s ended before %g s\n", argv[2], seconds);
        return 1;
    }
    const group_usage used = usage_of(child);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    kill(-child, SIGTERM);
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) && !(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)) {
        std::fprintf(stderr, "load_meter: %s ended abnormally\n", argv[2]);
        return 1;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "load_meter: %s exited with %d\n", argv[2], WEXITSTATUS(status));
        return 1;
    }
    const double busy = used.user + used.system;
    std::printf("wall=%.3f processors=%d user=%.2f system=%.2f utilisation=%.4f system_share=%.4f resident_kib=%ld\n",
                wall, processors, used.user, used.system, busy / (wall * processors),
                busy > 0 ? used.system / busy : 0.0, used.resident_kib);
    return 0;
}
