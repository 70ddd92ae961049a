// Main-thread responsiveness under load: the round trip of a call that another thread
// posts to the application's main thread and waits for (the way the information thread
// reaches the window), with the Qt event loop serving the main thread and N burn workers
// running. Prints one line of key=value figures in microseconds: the median, the 99th
// percentile and the largest round trip.
//
// Usage: main_thread_round_trip N [CALLS]   (N = 0: no burn; CALLS: 2000 by default)
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/appkit/qt/QtRunLoop.h"
#include "platform/foundation/RunLoop.h"
#include "sweat house/generate_sweat.h"

namespace {

using Clock = std::chrono::steady_clock;

double percentile(const std::vector<double> &sorted, double p) {
    const size_t index = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char **argv) {
    const int workers = argc >= 2 ? std::atoi(argv[1]) : -1;
    const long calls = argc >= 3 ? std::atol(argv[2]) : 2000;
    if (argc < 2 || argc > 3 || workers < 0 || calls < 1) {
        std::fprintf(stderr, "usage: %s N [CALLS]\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    appkit::qt::QtRunLoop loop;
    foundation::setMainRunLoop(&loop);
    if (workers > 0 && !make_it_sweat(workers)) {
        std::fprintf(stderr, "main_thread_round_trip: the workers could not all be started\n");
        return 1;
    }

    std::vector<double> round_trips_us;
    round_trips_us.reserve(static_cast<size_t>(calls));
    std::thread prober([&] {
        // The workers first fault their buffers in; the steady burn is what a user meets.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        for (long call = 0; call < calls; ++call) {
            const auto posted = Clock::now();
            foundation::performOnMainThreadAndWait([] {});
            round_trips_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - posted).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        loop.post([&application] { application.quit(); });
    });
    application.exec();
    prober.join();
    stop_sweating();

    std::sort(round_trips_us.begin(), round_trips_us.end());
    std::printf("workers=%d calls=%ld median_us=%.1f p99_us=%.1f max_us=%.1f\n", workers, calls,
                percentile(round_trips_us, 0.5), percentile(round_trips_us, 0.99), round_trips_us.back());
    return 0;
}
