// The information thread's tick period: the time between the main thread's runs of
// updateTempGauge, which the thread asks for once a tick and waits for. Prints the median
// and the 99th percentile over a number of ticks, with the main thread idle in its run loop
// and, with --busy, while one spinning thread per processor competes with both threads.
//
// Usage: information_thread_tick [--ticks N] [--busy]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "app/FirstWindowController.h"
#include "platform/foundation/HeadlessRunLoop.h"

namespace {

using Clock = std::chrono::steady_clock;

// The main run loop, noting when each posted item begins to run.
class TimingRunLoop final : public foundation::RunLoop {
public:
    void post(std::function<void()> work) override {
        loop_.post([this, work = std::move(work)] {
            runs_.push_back(Clock::now());
            work();
        });
    }
    void serveUntil(size_t runs) {
        loop_.runUntil([&] { return runs_.size() >= runs; }, std::chrono::hours(1));
    }
    const std::vector<Clock::time_point> &runs() const { return runs_; }

private:
    foundation::HeadlessRunLoop loop_;
    std::vector<Clock::time_point> runs_;  // main thread only
};

double percentile(std::vector<double> sorted, double p) {
    const size_t index = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char **argv) {
    size_t ticks = 300;
    bool busy = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--busy") == 0) {
            busy = true;
        } else if (std::strcmp(argv[i], "--ticks") == 0 && i + 1 < argc) {
            ticks = std::max<size_t>(3, std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::fprintf(stderr, "usage: %s [--ticks N] [--busy]\n", argv[0]);
            return 2;
        }
    }

    // Process-lived, like the application's: the information thread never lets go.
    auto *loop = new TimingRunLoop;
    foundation::setMainRunLoop(loop);

    std::atomic<bool> spinning{true};
    std::vector<std::thread> load;
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    if (busy) {
        for (unsigned i = 0; i < processors; ++i)
            load.emplace_back([&spinning] {
                volatile unsigned long sink = 0;
                while (spinning.load(std::memory_order_relaxed)) sink = sink + 1;
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    auto *controller = new std::shared_ptr<FirstWindowController>(std::make_shared<FirstWindowController>());
    (*controller)->init();
    (*controller)->awakeFromNib();  // the model, so that every tick takes its model step
    loop->serveUntil(ticks + 2);    // the first tick may have begun before the model

    std::vector<double> periods;
    const auto &runs = loop->runs();
    for (size_t i = 2; i < runs.size(); ++i)
        periods.push_back(std::chrono::duration<double, std::milli>(runs[i] - runs[i - 1]).count());
    std::sort(periods.begin(), periods.end());

    spinning.store(false);
    for (auto &thread : load) thread.join();

    std::printf("tick period over %zu ticks, %s: median %.3f ms, p99 %.3f ms, min %.3f ms, max %.3f ms\n",
                periods.size(), busy ? "one spinning thread per processor" : "no load of its own, main thread idle",
                percentile(periods, 0.5), percentile(periods, 0.99), periods.front(), periods.back());
    std::fflush(stdout);
    // The information thread runs on, as in the application; end without tearing anything down.
    std::_Exit(0);
}
