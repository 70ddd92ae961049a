#pragma once
// What the endurance and fault runs read of their own process: its threads, its resident
// memory and its address space, from /proc/self.
#include <chrono>

namespace process_state {

// The process's thread count, the main thread included.
int threads();

// Resident memory, in KiB.
long resident_kib();

// The anonymous part of resident memory, in KiB: the heap, the stacks and other private
// mappings, without the pages of mapped files, which the kernel drops and reads back as
// memory runs short elsewhere.
long anonymous_resident_kib();

// Address space, in KiB.
long address_space_kib();

// Waits up to `limit` for the thread count to come down to `count`; gives the last count
// seen, which is `count` unless time ran out.
int wait_for_threads(int count, std::chrono::milliseconds limit);

}  // namespace process_state
