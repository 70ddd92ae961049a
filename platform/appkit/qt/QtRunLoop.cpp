#include "platform/appkit/qt/QtRunLoop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace appkit::qt {

QtRunLoop::QtRunLoop() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wake_ < 0) {
        // Without a wake-up the main thread could never run posted work, and every thread
        // that waits for it would hang: better to stop at once.
        std::perror("korvane: eventfd for the main run loop");
        std::abort();
    }
    notifier_ = std::make_unique<QSocketNotifier>(wake_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { runPosted(); });
}

QtRunLoop::~QtRunLoop() {
    notifier_.reset();
    close(wake_);
}

void QtRunLoop::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(work));
    }
    // Adds one to the counter; it cannot overflow while the main thread drains it.
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(wake_, &one, sizeof one);
}

void QtRunLoop::runPosted() {
    uint64_t count = 0;
    [[maybe_unused]] ssize_t drained = read(wake_, &count, sizeof count);
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(mutex_);
        ready.swap(posted_);
    }
    for (std::function<void()> &work : ready) work();
}

}  // namespace appkit::qt
