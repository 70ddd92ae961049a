// Launching the application from its real bundle with and without a display: with none
// that can be opened, the launch writes one line naming what it tried and ends with
// status 1; a platform chosen explicitly starts without any display. Each row launches in
// a child process of its own, since a process launches once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMainWindow>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/nib.h"
#include "platform/appkit/qt/QtApplication.h"

namespace {

// An X display number with no server behind it: no socket of that number exists.
std::string missingXDisplay() {
    for (int number = 5000;; ++number) {
        struct stat status {};
        if (stat(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), &status) != 0) {
            return ":" + std::to_string(number);
        }
    }
}

const std::string kMissingX = missingXDisplay();
const std::string kMissingWayland = "korvane-test-no-such-wayland-display";

// What a launch that opens a window writes last before it ends with status 0.
constexpr char kWindowShown[] = "window shown\n";

struct Row {
    const char *name;
    std::optional<std::string> platform;        // QT_QPA_PLATFORM
    std::optional<std::string> display;         // DISPLAY
    std::optional<std::string> wayland_display; // WAYLAND_DISPLAY
    int status;
    std::string stderr_text;  // the whole of it, or kWindowShown at its end
};

std::vector<Row> rows() {
    const std::string line = "korvane: no display to open the window on (";
    return {
        {"nothing_named", std::nullopt, std::nullopt, std::nullopt, 1,
         line + "neither DISPLAY nor WAYLAND_DISPLAY is set)\n"},
        {"empty_names", std::nullopt, "", "", 1, line + "neither DISPLAY nor WAYLAND_DISPLAY is set)\n"},
        {"missing_x_display", std::nullopt, kMissingX, std::nullopt, 1,
         line + "DISPLAY=" + kMissingX + " could not be opened; WAYLAND_DISPLAY is not set)\n"},
        {"missing_wayland_display", std::nullopt, std::nullopt, kMissingWayland, 1,
         line + "DISPLAY is not set; WAYLAND_DISPLAY=" + kMissingWayland + " could not be opened)\n"},
        {"explicit_platform_missing_display", "xcb", kMissingX, std::nullopt, 1,
         line + "the platform QT_QPA_PLATFORM=xcb did not start; DISPLAY=" + kMissingX +
             " could not be opened; WAYLAND_DISPLAY is not set)\n"},
        {"explicit_offscreen_platform", "offscreen", std::nullopt, std::nullopt, 0, kWindowShown},
        {"explicit_offscreen_platform_beside_a_missing_display", "offscreen", kMissingX, std::nullopt, 0,
         kWindowShown},
    };
}

void PrintTo(const Row &row, std::ostream *out) { *out << row.name; }

void setOrUnset(const char *variable, const std::optional<std::string> &value) {
    if (value) {
        setenv(variable, value->c_str(), 1);
    } else {
        unsetenv(variable);
    }
}

struct Outcome {
    int status = -1;
    std::string stderr_text;
};

// Launches in a child with the row's environment and its stderr into a pipe.
Outcome launchInChild(const Row &row) {
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDERR_FILENO);
        setOrUnset("QT_QPA_PLATFORM", row.platform);
        setOrUnset("DISPLAY", row.display);
        setOrUnset("WAYLAND_DISPLAY", row.wayland_display);
        unsetenv("XDG_SESSION_TYPE");
        const char *argv[] = {"korvane", nullptr};
        appkit::qt::launch(1, argv, appkit::qt::kMainBundle, appkit::NibClassRegistry::shared());
        bool shown = false;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *window = qobject_cast<QMainWindow *>(widget);
            shown = shown || (window != nullptr && window->objectName() == "window" && window->isVisible());
        }
        if (shown) std::fputs(kWindowShown, stderr);
        appkit::qt::terminate(shown ? 0 : 2);
    }
    close(pipe_ends[1]);
    Outcome outcome;
    char buffer[4096];
    for (ssize_t count; (count = read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
        if (count < 0) break;
        outcome.stderr_text.append(buffer, static_cast<size_t>(count));
    }
    close(pipe_ends[0]);
    int wait_status = 0;
    if (child > 0 && waitpid(child, &wait_status, 0) == child && WIFEXITED(wait_status)) {
        outcome.status = WEXITSTATUS(wait_status);
    }
    return outcome;
}

class LaunchDisplayTest : public ::testing::TestWithParam<Row> {};

TEST_P(LaunchDisplayTest, SaysWhatItTriedOrStarts) {
    const Row &row = GetParam();
    const Outcome outcome = launchInChild(row);
    EXPECT_EQ(outcome.status, row.status);
    if (row.stderr_text == kWindowShown) {
        // Qt may warn of its own before, about the platform it was asked for.
        const std::string &text = outcome.stderr_text;
        EXPECT_TRUE(text.size() >= row.stderr_text.size() &&
                    text.compare(text.size() - row.stderr_text.size(), std::string::npos, row.stderr_text) == 0)
            << text;
        EXPECT_EQ(text.find("korvane:"), std::string::npos) << text;
    } else {
        EXPECT_EQ(outcome.stderr_text, row.stderr_text);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, LaunchDisplayTest, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row> &row) { return std::string(row.param.name); });

}  // namespace
