#include "tests/support/process_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

namespace process_state {

namespace {

// The number after `key` on its line of /proc/self/status; -1 when the line is missing.
// Read without the heap, so that it holds under an address-space limit that leaves no room.
long status_field(std::string_view key) {
    char text[8192];
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t size = 0;
    for (ssize_t got; size < sizeof text - 1 && (got = read(fd, text + size, sizeof text - 1 - size)) > 0;)
        size += static_cast<size_t>(got);
    close(fd);
    text[size] = '\0';
    for (const char *line = text; *line != '\0';) {
        if (std::strncmp(line, key.data(), key.size()) == 0) return std::strtol(line + key.size(), nullptr, 10);
        const char *end = std::strchr(line, '\n');
        if (end == nullptr) break;
        line = end + 1;
    }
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
