#include "platform/foundation/foundation.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace foundation {

namespace {

__attribute__((format(printf, 1, 0))) std::string format_string(const char *format, va_list arguments) {
    va_list measuring;
    va_copy(measuring, arguments);
    char small[256];
    const int length = std::vsnprintf(small, sizeof small, format, measuring);
    va_end(measuring);
    if (length < 0) return {};
    if (static_cast<size_t>(length) < sizeof small) return std::string(small, static_cast<size_t>(length));
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    return text;
}

// One write for the whole line where the pipe or terminal takes it, so that lines of
// different threads do not interleave.
void write_fully(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote > 0) {
            done += static_cast<size_t>(wrote);
        } else if (wrote < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

std::string local_time_stamp() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char stamp[64];
    const size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(stamp + length, sizeof stamp - length, ".%03ld", now.tv_nsec / 1'000'000);
    return stamp;
}

}  // namespace

void NSLog(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string message = format_string(format, arguments);
    va_end(arguments);
    if (!message.empty() && message.back() == '\n') message.pop_back();

    std::string line = local_time_stamp();
    line += ' ';
    line += program_invocation_short_name;
    line += '[' + std::to_string(::getpid()) + ':' + std::to_string(::gettid()) + "] ";
    line += message;
    line += '\n';
    write_fully(STDERR_FILENO, line);
    ::syslog(LOG_USER | LOG_NOTICE, "%s", message.c_str());
}

std::string NSString::stringWithFormat(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = format_string(format, arguments);
    va_end(arguments);
    return text;
}

}  // namespace foundation
