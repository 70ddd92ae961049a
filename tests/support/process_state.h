#pragma once
// What the endurance and fault runs read of their own process: its threads, its resident
// memory and its large mappings, from /proc/self.
#include <chrono>
#include <cstddef>

namespace process_state {

// The process's thread count, the main thread included.
int threads();

// Resident memory, in KiB.
long resident_kib();

// Address space, in KiB.
long address_space_kib();

// How many buffers of `bytes` each the process has mapped: the bytes of the mappings that
// span at least `bytes`, in whole buffers. A burn worker's two buffers are each such a
// mapping for as long as the worker holds them (the kernel may merge neighbours into one).
long buffers_mapped(size_t bytes);

// Waits up to `limit` for the thread count to come down to `count`; gives the last count
// seen, which is `count` unless time ran out.
int wait_for_threads(int count, std::chrono::milliseconds limit);

}  // namespace process_state
