#pragma once
// Catches what the process writes to standard error while it lives, from every thread,
// and reads it back as NSLog lines.
#include <string>
#include <vector>

namespace log_capture {

class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    // Everything written so far.
    std::string text() const;
    // The message of every line so far: what follows the stamp "date time name[pid:tid] ".
    std::vector<std::string> messages() const;

private:
    int saved_stderr_;
    int capture_;
};

}  // namespace log_capture
