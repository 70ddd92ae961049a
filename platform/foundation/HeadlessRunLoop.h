#pragma once
// A main run loop without a window system, for tests and benchmarks: work posted from any
// thread waits until the main thread serves the loop with runFor or runUntil.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/foundation/RunLoop.h"

namespace foundation {

class HeadlessRunLoop final : public RunLoop {
public:
    using Duration = std::chrono::steady_clock::duration;

    void post(std::function<void()> work) override;

    // Serve the loop on the main thread: run posted work, in order, as it comes.
    // runFor: until `duration` has passed; gives how many items ran.
    std::size_t runFor(Duration duration);
    // runUntil: until `done()` holds (tested at the start, after every item and every
    // millisecond) or `timeout` has passed; gives whether `done()` held.
    bool runUntil(const std::function<bool()> &done, Duration timeout);
    // How many posted items wait to run.
    std::size_t pending();
    // How many posted items have run.
    std::size_t served() const { return served_.load(); }

private:
    // Runs at most one item, waiting for one until `deadline`; true when one ran.
    bool runOne(std::chrono::steady_clock::time_point deadline);

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> queue_;
    std::atomic<std::size_t> served_{0};
};

}  // namespace foundation
