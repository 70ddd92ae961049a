#include "platform/foundation/RunLoop.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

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
    if (isMainThread()) {
        work();
        return;
    }
    RunLoop *const loop = main_loop.load(std::memory_order_acquire);
    // With no run loop installed there is no main thread to hand the work to, and running
    // it here would break the promise that it runs there: a fault of the program's set-up.
    if (loop == nullptr) {
        static constexpr char kMessage[] =
            "performOnMainThreadAndWait: no main run loop is installed; the work cannot run on the main thread\n";
        [[maybe_unused]] const ssize_t wrote = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        std::abort();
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

}  // namespace foundation
