#include "tests/support/process_state.h"

#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace process_state {

namespace {

// The number after `key` on its line of /proc/self/status; -1 when the line is missing.
long status_field(std::string_view key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key)) return std::stol(line.substr(key.size()));
    return -1;
}

}  // namespace

int threads() { return static_cast<int>(status_field("Threads:")); }

long resident_kib() { return status_field("VmRSS:"); }

long anonymous_resident_kib() { return status_field("RssAnon:"); }

long address_space_kib() { return status_field("VmSize:"); }

int wait_for_threads(int count, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int seen = threads();
    while (seen != count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        seen = threads();
    }
    return seen;
}

}  // namespace process_state
