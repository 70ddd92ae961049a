#include "tests/support/log_capture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <sstream>

namespace log_capture {

StderrCapture::StderrCapture()
    : saved_stderr_(::dup(STDERR_FILENO)), capture_(::memfd_create("stderr-capture", MFD_CLOEXEC)) {
    ::dup2(capture_, STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
    ::dup2(saved_stderr_, STDERR_FILENO);
    ::close(saved_stderr_);
    ::close(capture_);
}

std::string StderrCapture::text() const {
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    for (ssize_t got; (got = ::pread(capture_, buffer, sizeof buffer, offset)) > 0; offset += got)
        text.append(buffer, static_cast<size_t>(got));
    return text;
}

std::vector<std::string> StderrCapture::messages() const {
    std::vector<std::string> messages;
    std::istringstream lines(text());
    for (std::string line; std::getline(lines, line);) {
        const size_t stamp_end = line.find("] ");
        messages.push_back(stamp_end == std::string::npos ? line : line.substr(stamp_end + 2));
    }
    return messages;
}

}  // namespace log_capture
