#pragma once
// The main thread's run loop, served by the Qt event loop.
#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace appkit::qt {

// Work posted from any thread waits in a queue of our own, guarded by a std::mutex, and
// an eventfd wakes the event loop, which runs the queue in posting order. The hand-over
// goes through that mutex and not through Qt's event queue, whose futex-based lock the
// race detector cannot see; and no object made on one thread is freed by Qt on another.
class QtRunLoop final : public foundation::RunLoop {
public:
    // Call on the main thread once the application object exists.
    QtRunLoop();
    ~QtRunLoop() override;
    QtRunLoop(const QtRunLoop &) = delete;
    QtRunLoop &operator=(const QtRunLoop &) = delete;

    void post(std::function<void()> work) override;

private:
    void runPosted();

    int wake_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::mutex mutex_;
    std::vector<std::function<void()>> posted_;
};

}  // namespace appkit::qt
