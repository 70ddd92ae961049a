#pragma once
// The worker pool's state and the burn worker's entry, shared by generate_sweat.cpp and
// its tests only. The engine's callers use generate_sweat.h.
#include <pthread.h>

#include <atomic>
#include <vector>

namespace worker_pool {

// The engine stop flag: one per process, for every run; cleared by every start, raised by
// every stop, on the main thread; read by every burn worker before its first pass and
// after every pass.
extern std::atomic<bool> gtfo;

// The handles of the workers that the starts since the last stop created, in start order.
// The workers are detached: the list is their record only. Main thread only.
extern std::vector<pthread_t> threads;

// The burn worker: its argument is its index in its start batch, which it does not use;
// it returns null.
void *foo(void *worker_index);

}  // namespace worker_pool
