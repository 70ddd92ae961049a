#include "platform/mach/mach.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/mach/processor_load.h"

namespace mach {

namespace {

// Port names are opaque to their holders; these two only need to differ from each other
// and from 0, which no port has.
constexpr mach_port_t kHostPort = 0x0b03;
constexpr mach_port_t kTaskPort = 0x0203;

bool read_whole_file(const char *path, std::string &text) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

// The four counters of every "cpuN user nice system idle ..." line, in the order of
// CPU_STATE_USER, CPU_STATE_SYSTEM, CPU_STATE_IDLE, CPU_STATE_NICE. The aggregate "cpu"
// line has no number and is not a processor. False when a processor line is short.
bool parse_processor_lines(const std::string &text, std::vector<integer_t> &counters) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // A copy of its own, so that no number is read across the line's end: strtoull
        // would skip the newline as white space and take the next line's first number.
        const std::string line = text.substr(start, end - start);
        if (line.size() > 3 && line.starts_with("cpu") && std::isdigit(static_cast<unsigned char>(line[3]))) {
            char *after = nullptr;
            std::strtoul(line.c_str() + 3, &after, 10);
            unsigned long long field[4];  // user, nice, system, idle
            for (auto &value : field) {
                const char *cursor = after;
                value = std::strtoull(cursor, &after, 10);
                if (after == cursor) return false;
            }
            // The counters wrap at 32 bits, as the platform's do.
            counters.push_back(static_cast<integer_t>(static_cast<natural_t>(field[0])));
            counters.push_back(static_cast<integer_t>(static_cast<natural_t>(field[2])));
            counters.push_back(static_cast<integer_t>(static_cast<natural_t>(field[3])));
            counters.push_back(static_cast<integer_t>(static_cast<natural_t>(field[1])));
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

namespace internal {

kern_return_t processor_load_info(const char *source_path, natural_t *out_processor_count,
                                  processor_info_array_t *out_processor_info,
                                  mach_msg_type_number_t *out_processor_info_count) {
    if (out_processor_count == nullptr || out_processor_info == nullptr || out_processor_info_count == nullptr)
        return KERN_INVALID_ARGUMENT;
    std::string text;
    std::vector<integer_t> counters;
    if (!read_whole_file(source_path, text) || !parse_processor_lines(text, counters) || counters.empty())
        return KERN_FAILURE;

    // Fresh pages of their own, so that vm_deallocate can give back exactly this array.
    const size_t bytes = counters.size() * sizeof(integer_t);
    void *pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return KERN_RESOURCE_SHORTAGE;
    std::memcpy(pages, counters.data(), bytes);

    *out_processor_count = static_cast<natural_t>(counters.size() / CPU_STATE_MAX);
    *out_processor_info = static_cast<processor_info_array_t>(pages);
    *out_processor_info_count = static_cast<mach_msg_type_number_t>(counters.size());
    return KERN_SUCCESS;
}

}  // namespace internal

extern "C" {

const mach_port_t mach_task_self_ = kTaskPort;

host_t mach_host_self() { return kHostPort; }

kern_return_t host_processor_info(host_t host, processor_flavor_t flavor, natural_t *out_processor_count,
                                  processor_info_array_t *out_processor_info,
                                  mach_msg_type_number_t *out_processor_info_count) {
    if (host != kHostPort || flavor != PROCESSOR_CPU_LOAD_INFO) return KERN_INVALID_ARGUMENT;
    return internal::processor_load_info("/proc/stat", out_processor_count, out_processor_info,
                                         out_processor_info_count);
}

kern_return_t vm_deallocate(vm_map_t target_task, vm_address_t address, vm_size_t size) {
    if (target_task != kTaskPort) return KERN_INVALID_ARGUMENT;
    if (size == 0) return KERN_SUCCESS;
    // Whole pages, as the platform does: the ones that [address, address + size) touches.
    const vm_address_t page = static_cast<vm_address_t>(::sysconf(_SC_PAGESIZE));
    const vm_address_t first = address & ~(page - 1);
    if (address + size < address) return KERN_INVALID_ADDRESS;
    const vm_size_t length = ((address + size + page - 1) & ~(page - 1)) - first;
    if (::munmap(reinterpret_cast<void *>(first), length) != 0) return KERN_INVALID_ADDRESS;
    return KERN_SUCCESS;
}

}  // extern "C"

}  // namespace mach
