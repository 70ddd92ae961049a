#include <pthread.h>

#include "platform/foundation/foundation.h"

namespace foundation {

namespace {
void *run_body(void *body) {
    // The body, and with it the target, goes when the method returns.
    const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()> *>(body));
    (*owned)();
    return nullptr;
}
}  // namespace

bool NSThread::start() {
    if (!body_) return false;
    auto body = std::make_unique<std::function<void()>>(std::move(body_));
    body_ = nullptr;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int failed = pthread_create(&thread, &attributes, run_body, body.get());
    pthread_attr_destroy(&attributes);
    if (failed != 0) return false;
    (void)body.release();  // the new thread owns it now
    return true;
}

void NSThread::cancel() { cancelled_.store(true, std::memory_order_relaxed); }

bool NSThread::isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }

}  // namespace foundation
