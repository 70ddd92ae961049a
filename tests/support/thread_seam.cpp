#include "tests/support/thread_seam.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace {
std::atomic<int> failures_to_come{0};
std::atomic<int> successes_before_failure{-1};
}

extern "C" int __real_pthread_create(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

extern "C" int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*body)(void *),
                                     void *argument) {
    for (int left = failures_to_come.load(); left > 0;)
        if (failures_to_come.compare_exchange_weak(left, left - 1)) return EAGAIN;
    for (int left = successes_before_failure.load(); left >= 0;)
        if (successes_before_failure.compare_exchange_weak(left, left - 1)) {
            if (left == 0) return EAGAIN;
            break;
        }
    return __real_pthread_create(thread, attributes, body, argument);
}

namespace thread_seam {

void fail_next_creations(int count) { failures_to_come.store(count); }

void fail_creation_after(int successes) { successes_before_failure.store(successes < 0 ? -1 : successes); }

}  // namespace thread_seam
