#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/foundation/foundation.h"
#include "tests/support/log_capture.h"

// Link seam (-Wl,--wrap=syslog): what NSLog hands to the system log.
namespace {
std::vector<std::string> system_log;
}
extern "C" void __wrap_syslog(int priority, const char *format, ...) {
    ASSERT_STREQ(format, "%s");
    va_list arguments;
    va_start(arguments, format);
    system_log.push_back(std::to_string(priority) + " " + va_arg(arguments, const char *));
    va_end(arguments);
}

namespace {

using foundation::NSLog;

// Splits "YYYY-MM-DD HH:MM:SS.mmm name[pid:tid] message" into its parts; false when the
// line does not have that shape.
struct Stamp {
    int pid = 0, tid = 0;
    std::string name, message;
};
bool parse_line(const std::string &line, Stamp &stamp) {
    int fields[7];
    int consumed = 0;
    if (std::sscanf(line.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d %n", &fields[0], &fields[1], &fields[2], &fields[3],
                    &fields[4], &fields[5], &fields[6], &consumed) != 7 ||
        consumed != 24)
        return false;
    const size_t open = line.find('[', 24);
    if (open == std::string::npos) return false;
    stamp.name = line.substr(24, open - 24);
    int tail = 0;
    if (std::sscanf(line.c_str() + open, "[%d:%d] %n", &stamp.pid, &stamp.tid, &tail) != 2 || tail == 0) return false;
    stamp.message = line.substr(open + static_cast<size_t>(tail));
    return !stamp.name.empty() && stamp.name.find(' ') == std::string::npos;
}

TEST(NSLog, WritesOneStampedLineToStandardErrorAndTheMessageToTheSystemLog) {
    struct Case {
        const char *what;
        std::string expected_message;
        void (*log)();
    };
    const Case cases[] = {
        {"own newline", "good samaritane is leaving the show", [] { NSLog("good samaritane is leaving the show\n"); }},
        {"no newline", "issue with xpc", [] { NSLog("issue with xpc"); }},
        {"arguments", "count 007 of 12.50", [] { NSLog("count %03d of %.2f\n", 7, 12.5); }},
        {"only the last newline ends the line", "two\nlines", [] { NSLog("two\nlines\n"); }},
        {"long message", std::string(1000, 'x'), [] { NSLog("%s", std::string(1000, 'x').c_str()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        system_log.clear();
        log_capture::StderrCapture capture;
        c.log();
        const std::string text = capture.text();
        Stamp stamp;
        ASSERT_TRUE(parse_line(text, stamp)) << text;
        EXPECT_EQ(stamp.name, program_invocation_short_name);
        EXPECT_EQ(stamp.pid, ::getpid());
        EXPECT_EQ(stamp.tid, ::gettid());
        EXPECT_EQ(stamp.message, c.expected_message + "\n");
        EXPECT_EQ(system_log, (std::vector<std::string>{"13 " + c.expected_message}));  // LOG_USER | LOG_NOTICE
    }
}

TEST(NSString, FormatsPrintfStyle) {
    using foundation::NSString;
    EXPECT_EQ(NSString::stringWithFormat("%03d", 7), "007");
    EXPECT_EQ(NSString::stringWithFormat("%03d", 1000), "1000");
    EXPECT_EQ(NSString::stringWithFormat("Max(%03d)", 68), "Max(068)");
    EXPECT_EQ(NSString::stringWithFormat("%s", std::string(300, 'y').c_str()), std::string(300, 'y'));
    EXPECT_EQ(NSString::stringWithFormat("%s", ""), "");
}

}  // namespace
