#include "tests/support/thread_seam.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace {
std::atomic<int> failures_to_come{0};
}

extern "C" int __real_pthread_create(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

extern "C" int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*body)(void *),
                                     void *argument) {
    for (int left = failures_to_come.load(); left > 0;)
        if (failures_to_come.compare_exchange_weak(left, left - 1)) return EAGAIN;
    return __real_pthread_create(thread, attributes, body, argument);
}

namespace thread_seam {

void fail_next_creations(int count) { failures_to_come.store(count); }

}  // namespace thread_seam
