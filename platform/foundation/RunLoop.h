#pragma once
// The main thread's run loop, as far as other threads need it: a place to queue work
// that the main thread runs when it next serves its loop. The application installs one
// served by its event loop; tests install a headless one that they drive themselves.
#include <functional>

namespace foundation {

class RunLoop {
public:
    virtual ~RunLoop() = default;
    // Queues `work` for the main thread. Any thread may call it.
    virtual void post(std::function<void()> work) = 0;
};

// Records the calling thread as the main thread and `loop` as its run loop. Called once,
// before any other thread posts; `loop` must outlive every later call.
void setMainRunLoop(RunLoop *loop);

bool isMainThread();

// performSelectorOnMainThread:withObject:waitUntilDone:YES. Runs `work` inline when
// called on the main thread; otherwise queues it on the main run loop and returns once it
// has run. Called off the main thread with no run loop installed, it writes the fault to
// stderr and aborts.
void performOnMainThreadAndWait(const std::function<void()> &work);

}  // namespace foundation
