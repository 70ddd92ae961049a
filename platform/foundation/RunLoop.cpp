#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/foundation/HeadlessRunLoop.h"

namespace foundation {

namespace {
std::atomic<std::thread::id> main_thread{};
std::atomic<RunLoop *> main_loop{nullptr};
}  // namespace

void setMainRunLoop(RunLoop *loop) {
    main_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    main_loop.store(loop, std::memory_order_release);
}

bool isMainThread() { return main_thread.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

void performOnMainThreadAndWait(const std::function<void()> &work) {
    RunLoop *const loop = main_loop.load(std::memory_order_acquire);
    // With no run loop installed there is no main thread to hand the work to.
    if (loop == nullptr || isMainThread()) {
        work();
        return;
    }
    struct Completion {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    } completion;
    loop->post([&work, &completion] {
        work();
        // Signalled under the lock, so that the waiter cannot return and end `completion`
        // before this thread is done with it.
        const std::lock_guard lock(completion.mutex);
        completion.done = true;
        completion.finished.notify_one();
    });
    std::unique_lock lock(completion.mutex);
    completion.finished.wait(lock, [&completion] { return completion.done; });
}

void HeadlessRunLoop::post(std::function<void()> work) {
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    arrived_.notify_one();
}

bool HeadlessRunLoop::runOne(std::chrono::steady_clock::time_point deadline) {
    std::function<void()> work;
    {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) return false;
        work = std::move(queue_.front());
        queue_.pop_front();
    }
    work();
    served_.fetch_add(1);
    return true;
}

std::size_t HeadlessRunLoop::runFor(Duration duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    std::size_t ran = 0;
    while (std::chrono::steady_clock::now() < deadline) ran += runOne(deadline) ? 1 : 0;
    return ran;
}

bool HeadlessRunLoop::runUntil(const std::function<bool()> &done, Duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        runOne(std::min(deadline, now + std::chrono::milliseconds(1)));
    }
}

std::size_t HeadlessRunLoop::pending() {
    const std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace foundation
