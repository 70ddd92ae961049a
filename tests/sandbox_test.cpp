// The sandbox from inside the launched application (this process, launched from the real
// bundle on the X display): writes to the file system, every network socket and signals
// to a process outside fail with a permission error and nothing reaches the outside
// process; reading and Unix sockets still work; every thread of the application is inside
// the sandbox, which the launch entered while its thread was the only one; and the
// window reaches the screen drawn.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QWindow>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/appkit/nib.h"
#include "platform/appkit/qt/QtApplication.h"
#include "tests/support/process_state.h"
#include "tests/support/sandbox_probe.h"

namespace {

int threads_at_entry = -1;

}  // namespace

// The sandbox's first step is no new privileges: the thread count then is the count at
// the entry.
extern "C" int __real_prctl(int option, ...);
extern "C" int __wrap_prctl(int option, ...) {
    va_list arguments;
    va_start(arguments, option);
    unsigned long argument[4];
    for (unsigned long &each : argument) each = va_arg(arguments, unsigned long);
    va_end(arguments);
    if (option == PR_SET_NO_NEW_PRIVS) threads_at_entry = process_state::threads();
    return __real_prctl(option, argument[0], argument[1], argument[2], argument[3]);
}

namespace {

TEST(SandboxTest, TheLaunchedApplicationReachesNoNetworkNoFileWriteAndNoProcessOutside) {
    // In the build tree rather than a temporary directory: the outside process removes
    // its files, since nothing inside the sandbox can.
    sandbox_probe::Outside outside(KORVANE_TEST_SCRATCH);

    const char *argv[] = {"korvane", nullptr};
    appkit::qt::launch(1, argv, appkit::qt::kMainBundle, appkit::NibClassRegistry::shared());

    EXPECT_EQ(threads_at_entry, 1) << "the sandbox was entered after a thread had started";
    const std::vector<sandbox_probe::TaskState> tasks = sandbox_probe::taskStates();
    // At least the main thread and the window controller's information thread.
    EXPECT_GE(tasks.size(), 2u);
    for (const sandbox_probe::TaskState &task : tasks) {
        std::printf("thread %d: NoNewPrivs %d, Seccomp %d\n", task.tid, task.no_new_privs, task.seccomp);
        EXPECT_EQ(task.no_new_privs, 1) << "thread " << task.tid;
        EXPECT_EQ(task.seccomp, 2) << "thread " << task.tid;
    }

    for (const sandbox_probe::Outcome &outcome : sandbox_probe::attemptAll(outside)) {
        const char *result = outcome.error == 0 ? "went through" : std::strerror(outcome.error);
        std::printf("%-40s %s\n", outcome.attempt.c_str(), result);
        if (sandbox_probe::leftOpen(outcome.attempt)) {
            EXPECT_EQ(outcome.error, 0) << outcome.attempt << ": " << result;
        } else {
            EXPECT_TRUE(sandbox_probe::permissionError(outcome.error)) << outcome.attempt << ": " << result;
        }
    }
    const sandbox_probe::Outside::Received received = outside.finish();
    EXPECT_EQ(received.tcp_connections, 0);
    EXPECT_EQ(received.udp_bytes, 0);
    EXPECT_EQ(received.unix_connections, 2);
    EXPECT_EQ(received.signals_caught, 0);

    QMainWindow *window = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "window") window = qobject_cast<QMainWindow *>(widget);
    }
    ASSERT_NE(window, nullptr);
    // What the X server holds of the window, once it is on screen and painted.
    QElapsedTimer waited;
    waited.start();
    QSet<QRgb> colours;
    while (colours.size() < 3 && waited.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!window->windowHandle() || !window->windowHandle()->isExposed()) continue;
        const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
        colours.clear();
        for (int y = 0; y < shot.height(); y += 2) {
            for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
        }
    }
    EXPECT_GE(colours.size(), 3) << "the window on the display is blank";
}

}  // namespace

int main(int argc, char *argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    // As the application's quit does: the launched nib is never torn down.
    appkit::qt::terminate(RUN_ALL_TESTS());
}
