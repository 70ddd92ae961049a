#include "tests/support/buffer_seam.h"

#include <atomic>

extern "C" {
void *__real_calloc(size_t, size_t);
void *__real_malloc(size_t);
void __real_free(void *);
}

namespace {

std::atomic<long> live{0};
thread_local void *held[2] = {nullptr, nullptr};

void *note(void *buffer) {
    for (void *&slot : held)
        if (buffer != nullptr && slot == nullptr) {
            slot = buffer;
            live.fetch_add(1);
            break;
        }
    return buffer;
}

}  // namespace

extern "C" {

void *__wrap_calloc(size_t count, size_t size) {
    void *memory = __real_calloc(count, size);
    return count * size == buffer_seam::buffer_bytes ? note(memory) : memory;
}

void *__wrap_malloc(size_t size) {
    void *memory = __real_malloc(size);
    return size == buffer_seam::buffer_bytes ? note(memory) : memory;
}

void __wrap_free(void *pointer) {
    for (void *&slot : held)
        if (pointer != nullptr && slot == pointer) {
            slot = nullptr;
            live.fetch_sub(1);
            break;
        }
    __real_free(pointer);
}

}

namespace buffer_seam {

long live_buffers() { return live.load(); }

}  // namespace buffer_seam
